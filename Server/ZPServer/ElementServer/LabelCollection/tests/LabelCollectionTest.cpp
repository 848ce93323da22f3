// The label collection on a central database of the test's own: one label per UID, empty texts for what is
// not there, several labels read at once as each alone, a read-only collection that reads committed labels
// and ignores inserts, and an empty collection when the root or the database is missing.
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"

#include "LabelTestDatabase.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zp::server
{
namespace
{
// Each test works on a database in a scratch directory of its own. Name gives its path, so that a
// test can open the same file directly, past the collection.
class LabelCollectionTest : public ::testing::Test
{
protected:
    void SetUp() override { test::MakeLabelTestDatabase(m_dir.path(), Name()); }
    void TearDown() override { test::ForgetLabelTestEnvironment(); }
    std::string Name() const { return (m_dir / "ZPdatabase.db").string(); }

    zp::testing::ScratchDir m_dir;
};

TEST_F(LabelCollectionTest, InsertingTwiceLeavesTheLaterLabel)
{
    LabelCollection labels(false);
    ASSERT_TRUE(labels.is_open());
    labels.insert_element(7, "QNB one");
    labels.insert_element(7, "QNB renamed");
    // An empty label is stored like any other, yet reads the same as the unknown UID 9 below.
    labels.insert_element(8, "");
    EXPECT_EQ("QNB renamed", labels.get_element(7));
    EXPECT_EQ("", labels.get_element(8));
    EXPECT_EQ("", labels.get_element(9)); // unknown UID

    // One label under the UID in the store.
    DatabasePtr db;
    // The count is taken from the dictionary itself, because get_element returns a single text and
    // would not show a leftover second label.
    ASSERT_HR(S_OK, open_database(Name(), true, db));
    ASSERT_HR(S_OK, ZP_READ_TRANSACTION(*db, "check",
                                        [](Transaction& tx)
                                        {
                                            auto* d = tx.Get(tx.RootRef<LabelDictionary>("elementLabels"));
                                            ASSERT_NE(nullptr, d);
                                            EXPECT_EQ(1, d->Count(7));
                                        }));
}

TEST_F(LabelCollectionTest, SeveralLabelsComeInTheOrderAskedAsEachAlone)
{
    LabelCollection writer(false);
    writer.insert_element(7, "QNB one");
    writer.insert_element(7, "QNB renamed");
    writer.insert_element(3, "Card 3");
    writer.insert_element(8, "");
    LabelCollection reader(true);
    // One list covers the cases that could shift positions: unsorted UIDs, 9 unknown, 8 with an
    // empty label, and 7 asked for twice.
    const std::vector<LONG> uids{7, 9, 3, 8, 7};
    const std::vector<std::string> texts = reader.get_elements(uids);
    EXPECT_EQ((std::vector<std::string>{"QNB renamed", "", "Card 3", "", "QNB renamed"}), texts);
    // Compares the joint read with single reads, so the two paths cannot drift apart unnoticed.
    for (std::size_t i = 0; i < uids.size(); ++i)
        EXPECT_EQ(reader.get_element(uids[i]), texts[i]) << uids[i];
    EXPECT_TRUE(reader.get_elements({}).empty());
}

TEST_F(LabelCollectionTest, AReadOnlyCollectionReadsCommittedLabelsAndIgnoresInserts)
{
    LabelCollection writer(false);
    // Opened before the insert, so the read below shows that a reader sees labels committed after
    // it was opened.
    LabelCollection reader(true);
    ASSERT_TRUE(reader.is_open());
    writer.insert_element(3, "Card 3");
    EXPECT_EQ("Card 3", reader.get_element(3));
    reader.insert_element(3, "changed by a reader");
    reader.insert_element(4, "new by a reader");
    // Checked through the writer, whose view would show a change if the reader's inserts had
    // reached the database.
    EXPECT_EQ("Card 3", writer.get_element(3));
    EXPECT_EQ("", writer.get_element(4));
}

TEST_F(LabelCollectionTest, WithoutItsRootTheCollectionIsEmpty)
{
    {
        // The inner scope lets go of this handle before the collection opens the same database.
        DatabasePtr db;
        ASSERT_HR(S_OK, open_database(Name(), false, db));
        ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "drop",
                                              [](Transaction& tx) { tx.DeleteRoot("elementLabels"); }));
    }
    // The database itself opens here; it is the missing root that makes the constructor close it
    // again.
    LabelCollection labels(false);
    EXPECT_FALSE(labels.is_open());
    labels.insert_element(1, "lost");
    EXPECT_EQ("", labels.get_element(1));
    // Even an empty collection answers one text per UID, which source_names depends on when it
    // indexes the result.
    EXPECT_EQ((std::vector<std::string>{"", ""}), labels.get_elements({1, 2}));
}

TEST_F(LabelCollectionTest, WithoutItsDatabaseTheCollectionIsEmpty)
{
    zp::reg::CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
    // Points the setting at a file in a directory that was never created, so opening fails
    // although the fixture's own database still exists.
    ASSERT_EQ(ERROR_SUCCESS, key.WriteString(kDatabaseValue, (m_dir / "missing" / "none.db").string()));
    LabelCollection labels(true);
    EXPECT_FALSE(labels.is_open());
    EXPECT_EQ("", labels.get_element(0));
    // The answer is one empty text, not an empty list.
    EXPECT_EQ(std::vector<std::string>{""}, labels.get_elements({0}));
}
} // namespace
} // namespace zp::server
