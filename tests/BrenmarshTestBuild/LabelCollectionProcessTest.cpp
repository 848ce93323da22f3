// The labels across processes: the central server (its test build) writes them, a read-only collection in
// this process reads the committed ones while the server's write transaction is open, never waits for it,
// and its inserts change nothing.
#include "ProbeClass.h"
#include "StandInSite.h"

#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ZpTesting.h"

#include "FilterProbe.h"

namespace zp::server::test
{
namespace
{
namespace P = Zephrin::FilterProbe;

class LabelCollectionTest : public StandInTest
{
protected:
    std::string BrenmarshLine() const override
    {
        return "Brenmarsh BrenmarshTestBuild sta " + StringFromGUID(CLSID_FilterProbe);
    }
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        // The central database with its label root, named by the site's server key for both processes.
        const std::string db = (m_site->Path() / "ZPdatabase.db").string();
        DatabasePtr made;
        ASSERT_HR(S_OK, create_database(db, 1, made));
        ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*made, "dbinit",
                                              [](Transaction& tx) {
                                                  tx.SetRoot("elementLabels",
                                                             zp::objectstore::Ref<LabelDictionary>(
                                                                 tx.New<LabelDictionary>(500)));
                                              }));
        close_database(made);
        const auto set = zp::remote::test::RunCommand(Quoted(kBin + "/zp-reg") + " set " +
                                                      Quoted(std::string("HKLM\\") + kServerKey) + " " +
                                                      kDatabaseValue + " sz " + Quoted(db));
        ASSERT_EQ(0, set.status) << set.output;
        m_probe = MakeAs<P::IFilterProbePrx>(CLSID_FilterProbe, "IFilterProbe");
        ASSERT_NE(nullptr, m_probe) << "the probe class of BrenmarshTestBuild";
    }

    std::shared_ptr<P::IFilterProbePrx> m_probe;
};

TEST_F(LabelCollectionTest, AReadOnlyCollectionInASecondProcessReadsWhileTheServerWrites)
{
    m_probe->InsertLabel(1, "Card 1");
    m_probe->InsertLabel(2, "QNB 2");
    m_probe->InsertLabel(1, "Card 1 renamed");

    LabelCollection reader(true);
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ("Card 1 renamed", reader.get_element(1));
    EXPECT_EQ("QNB 2", reader.get_element(2));
    EXPECT_EQ("", reader.get_element(3));

    // The server's write transaction stays open: the reader sees what was committed before it, at once.
    ASSERT_TRUE(m_probe->HoldLabel(3, "held"));
    ASSERT_TRUE(m_probe->HoldLabel(3, "again") == false) << "one held transaction at a time";
    EXPECT_EQ("", reader.get_element(3));
    EXPECT_EQ("Card 1 renamed", reader.get_element(1));
    reader.insert_element(4, "from the reader");
    reader.insert_element(2, "overwritten by the reader");
    EXPECT_HR(S_OK, m_probe->CommitHeldLabel());

    EXPECT_EQ("held", reader.get_element(3));
    EXPECT_EQ("held", m_probe->GetLabel(3));
    // The reader's inserts changed nothing, in either process.
    reader.insert_element(5, "from the reader");
    for (LONG uid : {4, 5})
    {
        EXPECT_EQ("", reader.get_element(uid)) << uid;
        EXPECT_EQ("", m_probe->GetLabel(uid)) << uid;
    }
    EXPECT_EQ("QNB 2", reader.get_element(2));
    EXPECT_EQ("QNB 2", m_probe->GetLabel(2));
}
} // namespace
} // namespace zp::server::test
