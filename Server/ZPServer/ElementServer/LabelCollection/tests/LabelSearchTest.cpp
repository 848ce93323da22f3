// The label search: the wildcard matcher on a table of cases (a pattern that would backtrack exponentially
// included), and the search over a central database of the test's own with labels written by the collection:
// ascending UIDs, case, gaps, no database, and a reader that a writer's open transaction does not block.
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"

#include "LabelTestDatabase.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::server
{
namespace
{
struct MatchCase
{
    const char* pattern;
    std::string text;
    bool match;
};

TEST(LabelSearchMatchTest, PatternsMatchWholeTexts)
{
    const std::vector<MatchCase> cases = {
        {"*", "", true},
        {"*", "abc", true},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"abc", "ABC", false},
        {"ab?", "ab", false},
        {"ab?", "abc", true},
        {"*?", "", false},
        {"*?", "x", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"?*?", "ab", true},
        {"?*?", "a", false},
        // A later "*" must be able to take what an earlier try gave up.
        {"*ab*ab", "xabyabab", true},
        {"a*?b", "ab", false},
        {"a*?b", "axb", true},
        {"**", "", true},
        {"Port *", "Port 1", true},
        {"port*", "Port 1", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(c.match, match_pattern(c.pattern, c.text))
            << '"' << c.pattern << "\" on \"" << c.text << '"';
}

TEST(LabelSearchMatchTest, ManyStarsOnALongTextReturnAtOnce)
{
    // Recursive backtracking would take exponential time here.
    auto matched = std::async(std::launch::async,
                              [] { return match_pattern("*a*a*a*a*a*a*a*a*b", std::string(200, 'a')); });
    ASSERT_EQ(std::future_status::ready, matched.wait_for(std::chrono::seconds(20)));
    EXPECT_FALSE(matched.get());
    EXPECT_TRUE(match_pattern("*a*a*a*a*a*a*a*a*b", std::string(200, 'a') + "b"));
}

class LabelSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::MakeLabelTestDatabase(m_dir.path(), Name());
        if (HasFatalFailure())
            return;
        LabelCollection writer(false);
        ASSERT_TRUE(writer.is_open());
        // Inserted out of order, with gaps; 900000 is the highest UID.
        for (const auto& [uid, label] : std::vector<std::pair<LONG, std::string>>{
                 {900000, "Port 9"}, {12, "Port 1"}, {3, "Unit A"}, {40, "port 4"}, {7, ""}, {25, "Port 25"}})
            writer.insert_element(uid, label);
    }
    void TearDown() override { test::ForgetLabelTestEnvironment(); }
    std::string Name() const { return (m_dir / "ZPdatabase.db").string(); }

    zp::testing::ScratchDir m_dir;
};

TEST_F(LabelSearchTest, FindsAscendingUidsCaseSensitively)
{
    LabelCollection labels(true);
    ASSERT_TRUE(labels.is_open());
    EXPECT_EQ((std::vector<LONG>{12, 25, 900000}), labels.search("Port *"));
    EXPECT_EQ((std::vector<LONG>{40}), labels.search("port*"));
    EXPECT_EQ((std::vector<LONG>{3, 7, 12, 25, 40, 900000}), labels.search("*"));
    EXPECT_EQ((std::vector<LONG>{7}), labels.search(""));
    EXPECT_EQ((std::vector<LONG>{900000}), labels.search("Port 9"));
    EXPECT_EQ((std::vector<LONG>{12, 40, 900000}), labels.search("?ort ?"));
    EXPECT_TRUE(labels.search("Port").empty());
}

TEST_F(LabelSearchTest, WithoutTheCentralDatabaseTheSearchIsEmpty)
{
    test::WriteDatabaseValue((m_dir / "missing" / "none.db").string());
    LabelCollection labels(true);
    EXPECT_FALSE(labels.is_open());
    EXPECT_TRUE(labels.search("*").empty());
}

TEST_F(LabelSearchTest, AWriterHoldingItsTransactionDoesNotBlockASearch)
{
    // The writer opens an update transaction, stores a label and waits inside it until the search is done.
    std::mutex mutex;
    std::condition_variable changed;
    bool written = false, searched = false;
    std::thread writer(
        [&]
        {
            DatabasePtr db;
            ASSERT_HR(S_OK, open_database(Name(), false, db));
            (void)ZP_UPDATE_TRANSACTION(*db, "insert_element",
                                        [&](Transaction& tx)
                                        {
                                            auto* d = tx.Get(tx.RootRef<LabelDictionary>("elementLabels"));
                                            d->Insert(50, os_CString("Port 50"));
                                            std::unique_lock lock(mutex);
                                            written = true;
                                            changed.notify_all();
                                            changed.wait_for(lock, std::chrono::seconds(30),
                                                             [&] { return searched; });
                                        });
        });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return written; }));
    }
    LabelCollection labels(true);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<LONG> found = labels.search("Port *"); // the committed labels only
    const auto waited = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard lock(mutex);
        searched = true;
    }
    changed.notify_all();
    writer.join();
    EXPECT_EQ((std::vector<LONG>{12, 25, 900000}), found);
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the search waited for the writer";
    EXPECT_EQ((std::vector<LONG>{12, 25, 50, 900000}), labels.search("Port *"));
}
} // namespace
} // namespace zp::server
