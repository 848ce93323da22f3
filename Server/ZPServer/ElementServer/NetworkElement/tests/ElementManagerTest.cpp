// The initialisation of a central database and the removal of elements.
#include "ElementTestFixture.h"

#include <cstdio>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zp::server::testing
{
namespace
{
using ElementManagerTest = ElementDatabaseTest;

// Over an existing file: a fresh database with mode 0664 and every root.
TEST_F(ElementManagerTest, InitialisationReplacesTheFile)
{
    Add<CStandInUnit>(0);
    close_database(m_db);
    ASSERT_HR(S_OK, initialize_central_database(Name(), 1));
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(Name().c_str(), &st));
    EXPECT_EQ(0664u, st.st_mode & 0777);
    ASSERT_HR(S_OK, open_database(Name(), true, m_db));
    EXPECT_HR(S_OK,
              ZP_READ_TRANSACTION(
                  *m_db, "check",
                  (
                      [](Transaction& tx)
                      {
                          EXPECT_EQ(0, tx.RootInteger("UID"));
                          for (const char* root : {"elementLabels", "networkElements", "alarmSetups",
                                                   "timeConverted", "broadcastDefault", "mpDefaultRoot"})
                              EXPECT_TRUE(tx.FindRoot(root)) << root;
                          EXPECT_EQ(0,
                                    tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Cardinality());
                      })));
}

// A folder that cannot hold the file (a plain file stands in its path): the open failure, for root too.
TEST_F(ElementManagerTest, InitialisationWhereTheFileCannotBeMade)
{
    const auto notAFolder = m_dir / "notAFolder";
    {
        std::FILE* f = std::fopen(notAFolder.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fclose(f);
    }
    EXPECT_HR(ZPS_E_DATABASE_OPEN, initialize_central_database((notAFolder / "ZPdatabase.db").string(), 1));
}

// A removed card ran its cascade and is gone; letting a loaded element go deletes nothing.
TEST_F(ElementManagerTest, RemovalIsThePersistentDelete)
{
    const LONG unit = Add<CStandInUnit>(0);
    const LONG card = Add<CStandInCard>(unit, 2);
    CStandInCard::s_removals = 0;
    EXPECT_HR(S_OK, With(card, [](Transaction&, CNetworkElement& e) { EXPECT_EQ(2, e.get_position()); }));
    EXPECT_EQ(0, CStandInCard::s_removals);
    EXPECT_HR(S_OK, With(card, [](Transaction& tx, CNetworkElement& e) { tx.Delete(&e); }));
    EXPECT_EQ(1, CStandInCard::s_removals);
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "check",
                                        [&](Transaction& tx)
                                        {
                                            EXPECT_EQ(nullptr, find_element(tx, card));
                                            EXPECT_NE(nullptr, find_element(tx, unit));
                                        }));
}
} // namespace
} // namespace zp::server::testing
