// The event list in process: the source text's patterns and the date rounding, a retrieval refused while the
// purge runs, staged events left out, events purged while listed in a result, and the result removed when the
// object goes.
#include "LathmereTestSupport.h"

#include "Server/ZPLathmere/EventList.h"
#include "Server/ZPLathmere/EventListHandlerObject.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/SafeArray.h"
#include "ObjectStore/Transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zp::lathmere::test
{
namespace
{
using zp::objectstore::RunTransaction;
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;

TEST(LathmereEventListPatternTest, TheSourceTextSplitsAtSemicolonsAndIsTrimmed)
{
    // An empty text gives no pattern at all, while blanks alone give one empty pattern. A
    // semicolon always separates two patterns, so "Port A;" ends with an empty one.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"Port 1", {"Port 1"}},
        {" Port A ; Unit* ", {"Port A", "Unit*"}},
        {"Port A;", {"Port A", ""}},
        {";", {"", ""}},
        {" \t", {""}},
        {"a;;b", {"a", "", "b"}},
    };
    for (const auto& [text, patterns] : cases)
        EXPECT_EQ(patterns, SourcePatterns(text)) << '"' << text << '"';
}

TEST(LathmereEventListPatternTest, DatesAreRoundedToSixDecimals)
{
    // The seventh decimal, a 7, rounds the sixth up from 6 to 7. A value with few decimals comes
    // back unchanged, and 0.0000004 is under half of the last place kept and becomes 0.
    EXPECT_EQ(45000.123457, RoundedAsPercentF(45000.1234567));
    EXPECT_EQ(45000.25, RoundedAsPercentF(45000.25));
    EXPECT_EQ(0.0, RoundedAsPercentF(0.0000004));
}

class LathmereEventListObjectTest : public ::testing::Test
{
protected:
    // Each call to the check is granted, so the tests see only the list's own codes. The other two
    // functions capture this, so a handler must not outlive its test.
    std::shared_ptr<CEventListHandlerObject> Handler()
    {
        return std::make_shared<CEventListHandlerObject>(
            [](std::int32_t, std::int32_t) { return static_cast<std::int32_t>(CALL_OK); },
            [this] { return m_fixture.Path(); }, [this] { return m_purging.load(); });
    }
    std::vector<std::string> ResultRoots() const
    {
        std::vector<std::string> roots;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        for (const std::string& name : RootNames(m_fixture.Path()))
            if (name.rfind(kEventListRootPrefix, 0) == 0)
                roots.push_back(name);
        return roots;
    }
    // The UIDs of the next segment; its announced count in `count`.
    std::vector<LONG> Segment(CEventListHandlerObject& handler, int& count, std::int32_t& code)
    {
        VARIANT rows;
        VariantInit(&rows);
        code = handler.Segment(1, count, rows);
        std::vector<LONG> uids;
        // When no array comes back the list of UIDs stays empty, and the tests tell the reason
        // from the code.
        if (rows.vt == VT_ARRAY)
        {
            // The upper bound is the last index, not a count, so the loop includes it; the start
            // value of -1 gives no rows if the call leaves it alone.
            LONG upper = -1;
            SafeArrayGetUBound(rows.parray, 1, &upper);
            for (LONG r = 0; r <= upper; ++r)
            {
                // Row first, then column; column 0 of each row holds the event's UID.
                const LONG index[2] = {r, 0};
                VARIANT cell;
                VariantInit(&cell);
                SafeArrayGetElement(rows.parray, index, &cell);
                uids.push_back(cell.lVal);
                // SafeArrayGetElement hands out a copy that belongs to the caller, so each cell is
                // cleared on its own, apart from the array itself.
                VariantClear(&cell);
            }
        }
        VariantClear(&rows);
        return uids;
    }

    CEventDatabaseFixture m_fixture;
    // Read by the handler at the time of the call, so a test can switch the purge on and off for
    // one and the same handler.
    std::atomic<bool> m_purging{false};
};

TEST_F(LathmereEventListObjectTest, WhileThePurgeRunsTheRetrievalIsRefused)
{
    AddStoredEvents(m_fixture.Path(), {45000.0});
    auto handler = Handler();
    EventListFilter all;
    // The -1 shows that a refused retrieval still writes its out: it must come back as 0.
    int parts = -1;
    m_purging = true;
    EXPECT_EQ(CALL_PURGING_GOING_ON, handler->Retrieve(1, all, parts));
    EXPECT_EQ(0, parts);
    m_purging = false;
    EXPECT_EQ(CALL_OK, handler->Retrieve(1, all, parts));
    EXPECT_EQ(1, parts);
}

TEST_F(LathmereEventListObjectTest, EventsPurgedWhileListedAreSkippedAndTheSegmentIsCut)
{
    std::vector<DATE> dates;
    // Fifty events, one a day, get the UIDs 0 to 49, so the oldest has the lowest UID.
    for (int i = 0; i < 50; ++i)
        dates.push_back(45000.0 + i);
    AddStoredEvents(m_fixture.Path(), dates);
    auto handler = Handler();
    int parts = -1;
    ASSERT_EQ(CALL_OK, handler->Retrieve(1, EventListFilter{}, parts));
    // A segment lists up to 40 events here, so 50 need two: one of 40 and one of 10.
    ASSERT_EQ(2, parts);

    // The purge takes the 15 oldest events: the first segment (49 to 10) loses five, the second all ten.
    std::shared_ptr<zp::objectstore::Database> db;
    ASSERT_HR(S_OK, zp::objectstore::Database::Open(m_fixture.Path(), zp::objectstore::OpenMode::Update, db));
    RunTransaction(*db, ZP_TX_LABEL("purge"), TransactionKind::Update,
                   [](Transaction& tx)
                   {
                       auto* collection = tx.Get(tx.RootRef<CEventCollection>(kEventCollectionRoot));
                       // The collection is kept oldest first, so deleting from the front takes the
                       // UIDs 0 to 14.
                       EXPECT_EQ(15, tx.DeleteFirst(*tx.Get(collection->m_pEvents), 15));
                   });
    int count = -1;
    std::int32_t code = -1;
    std::vector<LONG> expected(35);
    // Counts down from 49 to 15, the 35 events of the first segment that are left. The gap is not
    // filled up from the second segment.
    std::generate(expected.begin(), expected.end(), [n = 49]() mutable { return n--; });
    EXPECT_EQ(expected, Segment(*handler, count, code));
    EXPECT_EQ(CALL_OK, code);
    EXPECT_EQ(35, count);
    // The UIDs 9 to 0 are all gone, yet the segment is still delivered, empty and with CALL_OK.
    EXPECT_TRUE(Segment(*handler, count, code).empty());
    EXPECT_EQ(0, count);
    EXPECT_EQ(CALL_OK, code);
    // Asking once more after the last segment is no error either.
    EXPECT_TRUE(Segment(*handler, count, code).empty());
    EXPECT_EQ(CALL_OK, code);
}

// Events still staged (not yet stored, no UID of their own) are not listed, whatever the clauses select.
TEST_F(LathmereEventListObjectTest, StagedEventsAreNotListed)
{
    AddStoredEvents(m_fixture.Path(), {45000.0, 45001.0});
    AddStagedEvents(m_fixture.Path(), {"staged a", "staged b"});
    // Makes sure that the staged events are really there; otherwise the list would be right for
    // the wrong reason.
    ASSERT_EQ(2u, StagedEvents(m_fixture.Path()).size());
    auto handler = Handler();
    int parts = -1;
    ASSERT_EQ(CALL_OK, handler->Retrieve(1, EventListFilter{}, parts));
    EXPECT_EQ(1, parts);
    int count = -1;
    std::int32_t code = -1;
    // Newest first: UID 1 has the later date, 45001.
    EXPECT_EQ((std::vector<LONG>{1, 0}), Segment(*handler, count, code));
    EXPECT_EQ(2, count);
}

TEST_F(LathmereEventListObjectTest, DroppingTheObjectRemovesItsResult)
{
    AddStoredEvents(m_fixture.Path(), {45000.0, 45001.0});
    auto handler = Handler();
    int parts = -1;
    ASSERT_EQ(CALL_OK, handler->Retrieve(1, EventListFilter{}, parts));
    // Kept as a copy, since the handler forgets the name of its root when it drops the result.
    const auto root = handler->ResultRoot();
    ASSERT_TRUE(root);
    // Exactly one result root exists, and it is the one the handler names.
    EXPECT_EQ(std::vector<std::string>{*root}, ResultRoots());
    handler->Drop();
    EXPECT_FALSE(handler->ResultRoot());
    EXPECT_TRUE(ResultRoots().empty());
    int count = -1;
    std::int32_t code = -1;
    EXPECT_TRUE(Segment(*handler, count, code).empty());
    // A dropped result is reported as missing, unlike a segment whose events were purged, which is
    // empty with CALL_OK.
    EXPECT_EQ(CALL_NO_COLLECTION_EXISTS, code);
}
} // namespace
} // namespace zp::lathmere::test
