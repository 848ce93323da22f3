// The event list across processes: Lathmere started by IceGrid in a temporary site with the scripted security
// server and a central database of the test's own whose labels the label collection wrote. The selection by
// each clause, paging newest first in segments of 40 with the array's shape and column types, the labels and
// their absence, replacing and concluding results, and no result left behind by a release, a killed client
// or a killed server; and the paging of a log of 100,000 events.
#include "LathmereSiteTest.h"
#include "LathmereTestSupport.h"
#include "SideServerObjects.h"
#include "SideServerSite.h"

#include "bench/Lathmere/EventFill.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventList.h"
#include "Server/ZPLathmere/LathmereIds.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ChildProcess.h"
#include "Com/SafeArray.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/VariantWire.h"

#include "LATHMERELib.h"
#include "ZpTesting.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace zp::lathmere::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
using zp::objectstore::Ref;
using zp::objectstore::RunTransaction;
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;
using zp::remote::test::RunCommand;
using zp::remote::test::WaitFor;
using zp::server::test::CSideServerSite;
namespace L = Zephrin::Lathmere;

// Program run as a second process that holds a result of its own, so that a client can be killed
// without ending the test itself.
const std::string kListClient = kBin + "/zp_lathmere_list_client";

// The tokens stand for sessions scripted in SetUpTestSuite. The script is keyed by these numbers,
// so a change here needs the same change there.
constexpr int kAll = 101;       // every right
constexpr int kLoggedOff = 102; // code 30
// Passes the check of right 0 but is refused right 2048. It tells calls that need only a session,
// such as SendConclude, from those that need the right as well.
constexpr int kSessionOnly = 103;

// The day of the fixed events; each is exact at six decimals, so the dates come back as they were written.
constexpr DATE kDay = 45000.0;

// What a test chooses for an event. The UID is missing because AddEvents takes it from the
// collection: in a log that starts empty, the first entry gets 0, the next 1, so an entry's
// position serves as its UID in the expectations.
struct FixtureEvent
{
    DATE date;
    LONG source;
    LONG type;
    // 0 marks an external event, 1 an internal one; the retrieval argument of RetrieveEventList
    // selects between them.
    LONG internal;
};

// One row of a segment as it arrived, with the type of each cell.
struct Row
{
    LONG uid = 0;
    DATE date = 0;
    LONG source = 0;
    std::string text, type, name;
    // The VARTYPE of each cell in column order, kept because the fields above lose how the value
    // travelled.
    std::vector<VARTYPE> types;
};

// Stored events with the UIDs the collection gives, in the order given.
void AddEvents(const std::string& path, const std::vector<FixtureEvent>& events)
{
    // The test opens the log directly instead of going through the server, and all events go in
    // with one update transaction, so a reader sees either none of them or the whole set.
    std::shared_ptr<zp::objectstore::Database> db;
    ASSERT_HR(S_OK, zp::objectstore::Database::Open(path, zp::objectstore::OpenMode::Update, db));
    RunTransaction(*db, ZP_TX_LABEL("add"), TransactionKind::Update,
                   [&](Transaction& tx)
                   {
                       auto* collection = tx.Get(tx.RootRef<CEventCollection>(kEventCollectionRoot));
                       EventList* list = tx.Get(collection->m_pEvents);
                       for (const FixtureEvent& f : events)
                       {
                           auto* e = tx.New<CEvent>();
                           // The event takes the counter's value and the counter moves on in the
                           // same transaction, so a later AddEvents or the server continues
                           // without giving a UID twice.
                           e->m_lUID = collection->m_lNextUID;
                           collection->m_lNextUID = collection->m_lNextUID + 1;
                           e->m_dateLoggedDate = f.date;
                           e->m_lSourceID = f.source;
                           e->m_nTypeOfEvent = f.type;
                           e->m_bIsInternal = f.internal;
                           e->m_strDescription = "event " + std::to_string(e->m_lUID);
                           list->InsertLast(Ref<CEvent>(e));
                       }
                   });
}

// Names of the retrieval results now stored in the log's database. Each result has a root with the
// event list prefix, so the size of this list tells how many results exist, whichever process they
// belong to.
std::vector<std::string> ResultRoots(const std::string& path)
{
    std::vector<std::string> roots;
    for (const std::string& name : RootNames(path))
        if (name.rfind(kEventListRootPrefix, 0) == 0)
            roots.push_back(name);
    return roots;
}

// Unpacks a segment from its wire form into rows. The optional outputs give the variant's type and
// the column count for the test that checks the shape; other callers leave them null.
std::vector<Row> RowsOf(const std::shared_ptr<Zephrin::Types::Variant>& wire, VARTYPE* arrived = nullptr,
                        LONG* columns = nullptr)
{
    std::vector<Row> rows;
    zp::com::CVariant v;
    EXPECT_HR(S_OK, VariantFromWire(wire, &v));
    if (arrived)
        *arrived = v.vt;
    // A variant without an array gives no rows, so callers can test an empty segment by the size
    // alone. In that case the column count is left as the caller set it.
    if (!(v.vt & VT_ARRAY) || !v.parray)
        return rows;
    EXPECT_EQ(2u, SafeArrayGetDim(v.parray));
    // The bounds start at -1 so that a failed bound call shows up in the checks for 0 below, and
    // an unset upper bound makes the loop run zero times.
    LONG lower = -1, upper = -1, lowerColumn = -1, upperColumn = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    SafeArrayGetLBound(v.parray, 2, &lowerColumn);
    SafeArrayGetUBound(v.parray, 2, &upperColumn);
    EXPECT_EQ(0, lower);
    EXPECT_EQ(0, lowerColumn);
    // The upper bound is inclusive: 5 means six columns.
    if (columns)
        *columns = upperColumn + 1;
    for (LONG r = 0; r <= upper; ++r)
    {
        Row row;
        for (LONG c = 0; c <= upperColumn; ++c)
        {
            const LONG index[2] = {r, c};
            zp::com::CVariant cell;
            EXPECT_HR(S_OK, SafeArrayGetElement(v.parray, index, static_cast<VARIANT*>(&cell)));
            // The type is noted before the value is read, since the switch picks the union member
            // by column and not by vt. Comparing the noted types is what proves that the right
            // member was read.
            row.types.push_back(cell.vt);
            switch (c)
            {
            case 0:
                row.uid = cell.lVal;
                break;
            case 1:
                row.date = cell.date;
                break;
            case 2:
                row.source = cell.lVal;
                break;
            // Columns 3, 4 and 5 are the strings: description, type text and source name. A
            // further column would overwrite the name, which is why the shape test checks for six.
            default:
                (c == 3   ? row.text
                 : c == 4 ? row.type
                          : row.name) = std::string(zp::com::BstrView(cell.bstrVal));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Shares one running site among the tests of the suite, while each test gets freshly written
// central labels. The helpers create the remote handler, select all external events and page
// through a result.
class LathmereEventListTest : public CLathmereSiteTest
{
protected:
    // The time zone is set before the site starts, so that processes launched from here can
    // inherit it and dates mean the same on both sides.
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "UTC", 1);
        // Each line gives a token, the right asked for (or * for whichever is asked), the answer
        // and a code. Token 103 is granted right 0 and refused 2048 with code 0, which the server
        // reports as a missing permission; code 30 for token 102 is reported as not logged in.
        StartSite("check 101 * 1 0\n"
                  "check 102 * 0 30\n"
                  "check 103 0 1 0\n"
                  "check 103 2048 0 0\n",
                  "LathmereEventListTests");
    }
    static void TearDownTestSuite() { StopSite(); }
    void SetUp() override
    {
        CLathmereSiteTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it must be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        // Source 7 is left without a label on purpose: its events show the "ID 7" form. The names
        // also serve the pattern cases, where "Unit*" must find 3 and 40 but not 5 or 12.
        WriteCentralLabels({{3, "Unit A"}, {5, "Port A"}, {12, "Port 1"}, {40, "Unit B"}});
    }

    // A fresh central database named by "database", with these labels written by the label collection.
    void WriteCentralLabels(const std::vector<std::pair<LONG, std::string>>& labels)
    {
        const std::string central = (s_site->Path() / "ZPdatabase.db").string();
        // The registry value has to be in place before the label collection is constructed below,
        // because that constructor is given no path.
        ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue("database", central));
        zp::server::DatabasePtr db;
        ASSERT_HR(S_OK, zp::server::create_database(central, 1, db));
        // The dictionary root must exist before labels are inserted, so it is made in its own
        // transaction and the database is closed before the collection opens it.
        ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "dbinit",
                                              [](Transaction& tx)
                                              {
                                                  tx.SetRoot("elementLabels",
                                                             Ref<zp::server::LabelDictionary>(
                                                                 tx.New<zp::server::LabelDictionary>(500)));
                                              }));
        zp::server::close_database(db);
        zp::server::LabelCollection writer(false);
        ASSERT_TRUE(writer.is_open());
        for (const auto& [uid, label] : labels)
            writer.insert_element(uid, label);
    }

    // The caller's object reference owns the remote handler's lifetime: as long as it is held, the
    // result lives, and letting it go removes the result. Tests therefore keep it beside the proxy
    // even where they never use it.
    static std::shared_ptr<L::IEventListHandlerPrx> Create(std::shared_ptr<CRemoteObject>& object)
    {
        return zp::server::test::CreateServerObject<L::IEventListHandlerPrx>(CLSID_EventListHandler,
                                                                             "IEventListHandler", object);
    }

    // A new object that selected every external event: CALL_OK, the number of parts in `parts`.
    static std::shared_ptr<L::IEventListHandlerPrx> Selected(std::shared_ptr<CRemoteObject>& object,
                                                             int& parts)
    {
        // Set to a value no retrieval returns, so an output that was never written can't pass for
        // zero parts.
        parts = -1;
        auto list = Create(object);
        int result = -1;
        if (list)
        {
            EXPECT_HR(S_OK, list->RetrieveEventList(kAll, 0, 0, 0, "", 0, {}, 0, 0, 0, parts, result));
        }
        EXPECT_EQ(CALL_OK, result);
        // Null on a refusal as well as on a failed creation, so callers need a single ASSERT_TRUE
        // before they use the proxy.
        return result == CALL_OK ? list : nullptr;
    }

    // Every segment of a retrieval, then one more that must be empty; the UIDs in the order handed out.
    static std::vector<LONG> Drain(L::IEventListHandlerPrx& list, int parts)
    {
        std::vector<LONG> uids;
        // Runs parts + 1 times: for 3 parts, the rounds 0 to 2 collect rows and round 3 checks
        // that the server answers with an empty segment instead of an error.
        for (int part = 0; part <= parts; ++part)
        {
            int count = -1, result = -1;
            std::shared_ptr<Zephrin::Types::Variant> rows;
            EXPECT_HR(S_OK, list.SendSegment(kAll, count, rows, result));
            EXPECT_EQ(CALL_OK, result);
            const auto got = RowsOf(rows);
            EXPECT_EQ(static_cast<size_t>(count), got.size());
            if (part == parts)
            {
                EXPECT_EQ(0, count) << "a segment beyond the last";
            }
            for (const Row& row : got)
                uids.push_back(row.uid);
        }
        return uids;
    }
};

// One retrieval with its expected outcome. The defaults describe a permitted request without
// clauses for external events, so each case names only what differs.
struct SelectionCase
{
    const char* what;
    // Bits that switch the clauses on: 0x01 and 0x02 the date bounds, 0x04 the source text, 0x08
    // the types, 0x10 the source UIDs, 0x20 every date, 0x40 the period. An argument whose bit is
    // not set has no effect.
    short mask;
    DATE start = 0, stop = 0;
    int period = 0;
    std::string source{};
    int types = 0;
    std::vector<int> uids{};
    // Sent apart from the UIDs, so the two can disagree; the cases cover a count above and one
    // below the number sent.
    int uidCount = 0;
    // 0 selects external events, 2 both origins, and other values internal ones.
    int retrieval = 0;
    int token = kAll;
    int code = CALL_OK;
    std::vector<LONG> expected{}; // newest first
};

TEST_F(LathmereEventListTest, EachClauseSelectsItsEvents)
{
    // Events 6 and 7 lie 23 and 25 hours back, an hour to either side of the one-day limit, so the
    // time the test takes can't move one of them across it.
    const DATE now = UtcNowOleDate();
    AddEvents(m_path, {
                          {kDay + 0.125, 3, 0x1, 0},     // 0
                          {kDay + 0.25, 5, 0x4, 0},      // 1
                          {kDay + 0.375, 7, 0x8, 0},     // 2
                          {kDay + 0.5, 3, 0x1, 1},       // 3 internal
                          {kDay + 0.625, 12, 0x2, 0},    // 4
                          {kDay + 0.75, 3, 0x800, 0},    // 5
                          {now - 23.0 / 24, 5, 0x1, 0},  // 6
                          {now - 25.0 / 24, 40, 0x1, 0}, // 7
                      });
    // Ordered by date and not by UID: 6 is two hours newer than 7 and comes first, and both are
    // newer than the events of the fixed day. Event 3 is absent because it is internal.
    const std::vector<LONG> external = {6, 7, 5, 4, 2, 1, 0};
    // Empty arguments differ by clause. A type mask of 0 puts no limit on the types, no source
    // UIDs select nothing with CALL_OK, and a source text that finds no label is refused. Both
    // date bounds are inclusive: from .25 to .5 takes events 1, 2 and 3. The text " Port A ; Unit*
    // " is split at the semicolon and trimmed, giving sources 5, 3 and 40, so event 4 of source 12
    // stays out.
    const std::vector<SelectionCase> cases = {
        {.what = "nothing but the origin", .mask = 0, .expected = external},
        {.what = "every date overrides the other clauses",
         .mask = 0x20 | 0x01 | 0x02 | 0x04 | 0x08 | 0x10,
         .start = kDay + 0.9,
         .stop = kDay,
         .source = "no such label",
         .types = 0x10,
         .uids = {99},
         .uidCount = 1,
         .expected = external},
        {.what = "bounds at two events' exact dates",
         .mask = 0x01 | 0x02,
         .start = kDay + 0.25,
         .stop = kDay + 0.5,
         .retrieval = 2,
         .expected = {3, 2, 1}},
        {.what = "types 0x1 and 0x4",
         .mask = 0x08,
         .types = 0x1 | 0x4,
         .retrieval = 2,
         .expected = {6, 7, 3, 1, 0}},
        {.what = "a type mask without a flag", .mask = 0x08, .types = 0, .expected = external},
        {.what = "sources 3 and 5", .mask = 0x10, .uids = {3, 5}, .uidCount = 2, .expected = {6, 5, 1, 0}},
        {.what = "no source UIDs", .mask = 0x10, .uidCount = 0, .expected = {}},
        {.what = "a count above the UIDs sent",
         .mask = 0x10,
         .uids = {3, 12},
         .uidCount = 5,
         .expected = {5, 4, 0}},
        {.what = "a count below the UIDs sent",
         .mask = 0x10,
         .uids = {3, 12},
         .uidCount = 1,
         .expected = {5, 0}},
        {.what = "two trimmed patterns",
         .mask = 0x04,
         .source = " Port A ; Unit* ",
         .expected = {6, 7, 5, 1, 0}},
        {.what = "a pattern in the wrong case",
         .mask = 0x04,
         .source = "port*",
         .code = CALL_EMPTY_QUERY_STRING},
        {.what = "an empty source text", .mask = 0x04, .source = "", .code = CALL_EMPTY_QUERY_STRING},
        {.what = "the past day", .mask = 0x40, .period = 1, .expected = {6}},
        {.what = "an unknown period starts at 0", .mask = 0x40, .period = 9, .expected = external},
        {.what = "internal only", .mask = 0, .retrieval = 1, .expected = {3}},
        {.what = "both origins", .mask = 0, .retrieval = 2, .expected = {6, 7, 5, 4, 3, 2, 1, 0}},
        {.what = "another origin value reads as internal", .mask = 0, .retrieval = 7, .expected = {3}},
        {.what = "without the right", .mask = 0, .token = kSessionOnly, .code = CALL_NO_PERMISSION},
        {.what = "logged off", .mask = 0, .token = kLoggedOff, .code = CALL_USER_NOT_LOGGED},
    };
    // One object serves all the cases, so a refusal or an empty selection must also leave it
    // usable for the next one.
    std::shared_ptr<CRemoteObject> object;
    auto list = Create(object);
    ASSERT_TRUE(list);
    for (const SelectionCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        int parts = -1, result = -1;
        ASSERT_HR(S_OK, list->RetrieveEventList(c.token, c.start, c.stop, c.period, c.source, c.types, c.uids,
                                                c.uidCount, c.mask, c.retrieval, parts, result));
        EXPECT_EQ(c.code, result);
        // Rounds up to whole segments of 40: 8 events give 47 / 40 = 1 part, and none give 39 / 40
        // = 0. Refused requests expect no events and so 0 parts too.
        EXPECT_EQ(static_cast<int>((c.expected.size() + 39) / 40), parts);
        // No result was stored for these cases, so there is nothing to page or conclude.
        if (c.code != CALL_OK || c.expected.empty())
            continue;
        EXPECT_EQ(c.expected, Drain(*list, parts));
        // Removes the result, so that the next case can't be answered from this one's rows.
        ASSERT_HR(S_OK, list->SendConclude(kAll, result));
        EXPECT_EQ(CALL_OK, result);
    }
}

TEST_F(LathmereEventListTest, EightyFiveEventsComeInThreeSegmentsNewestFirst)
{
    // Dates fall by the half day from the oldest; equal dates, five at a time, go out in descending UID.
    std::vector<FixtureEvent> events;
    // The integer division groups the dates by five: events 80 to 84 share kDay + 8.0. Odd events
    // come from the labelled source 12, even ones from the unlabelled 7.
    for (int i = 0; i < 85; ++i)
        events.push_back({kDay + 0.5 * (i / 5), i % 2 ? 12 : 7, 0x800, 0});
    AddEvents(m_path, events);
    std::shared_ptr<CRemoteObject> object;
    int parts = -1, result = -1;
    auto list = Selected(object, parts);
    ASSERT_TRUE(list);
    ASSERT_EQ(3, parts);

    // Counts down across the segments without a reset, so a row repeated or skipped where one
    // segment ends and the next begins is noticed.
    LONG expectedUid = 84;
    for (const size_t size : {40u, 40u, 5u})
    {
        int count = -1;
        std::shared_ptr<Zephrin::Types::Variant> wire;
        ASSERT_HR(S_OK, list->SendSegment(kAll, count, wire, result));
        EXPECT_EQ(CALL_OK, result);
        VARTYPE arrived = VT_EMPTY;
        LONG columns = 0;
        const auto rows = RowsOf(wire, &arrived, &columns);
        EXPECT_EQ(VT_ARRAY | VT_VARIANT, arrived);
        EXPECT_EQ(6, columns);
        ASSERT_EQ(size, rows.size());
        EXPECT_EQ(static_cast<int>(size), count);
        for (const Row& row : rows)
        {
            // Newest first, the highest UID first among equal dates: all in all, descending UIDs.
            const LONG uid = expectedUid--;
            EXPECT_EQ(uid, row.uid);
            // Exact comparison of doubles is fine here, as multiples of half a day have an exact
            // binary form.
            EXPECT_EQ(kDay + 0.5 * (uid / 5), row.date);
            EXPECT_EQ(uid % 2 ? 12 : 7, row.source);
            EXPECT_EQ("event " + std::to_string(uid), row.text);
            EXPECT_EQ("Threshold Violation", row.type);
            EXPECT_EQ(uid % 2 ? "Port 1" : "ID 7", row.name);
            EXPECT_EQ((std::vector<VARTYPE>{VT_I4, VT_DATE, VT_I4, VT_BSTR, VT_BSTR, VT_BSTR}), row.types);
        }
    }
    // A fourth request, past the last row, is answered with CALL_OK and no rows; the result itself
    // still exists.
    int count = -1;
    std::shared_ptr<Zephrin::Types::Variant> wire;
    ASSERT_HR(S_OK, list->SendSegment(kAll, count, wire, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_EQ(0, count);
    EXPECT_TRUE(RowsOf(wire).empty());

    // GetSegment writes nothing: what went in comes back.
    const L::EventsSeq in = {{1, 2.0, 3, "d", "t", "s"}};
    L::EventsSeq out;
    int size = -1;
    result = -1;
    ASSERT_HR(S_OK, list->GetSegment(kAll, 17, in, size, out, result));
    // The size comes back as sent, 17, although the sequence holds a single event: it is not
    // recomputed from the data.
    EXPECT_EQ(17, size);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("d", out[0].DESCRIPTION);
}

TEST_F(LathmereEventListTest, WithoutTheCentralDatabaseSourcesAreNamedById)
{
    AddEvents(m_path, {{kDay, 12, 0x1, 0}, {kDay + 0.5, 3, 0x1, 0}});
    // Replaces the value SetUp wrote, before the handler is created. The next test's SetUp writes
    // it again, so the change does not leak.
    ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue(
                                 "database", (s_site->Path() / "none" / "ZPdatabase.db").string()));
    std::shared_ptr<CRemoteObject> object;
    int parts = -1, result = -1;
    auto list = Selected(object, parts);
    ASSERT_TRUE(list);
    int count = -1;
    std::shared_ptr<Zephrin::Types::Variant> wire;
    ASSERT_HR(S_OK, list->SendSegment(kAll, count, wire, result));
    EXPECT_EQ(CALL_OK, result);
    const auto rows = RowsOf(wire);
    ASSERT_EQ(2u, rows.size());
    // Source 3 comes first because its event is half a day newer. Both have labels in the database
    // SetUp wrote, so the "ID" form shows that it was not consulted.
    EXPECT_EQ("ID 3", rows[0].name);
    EXPECT_EQ("ID 12", rows[1].name);
    // A source text finds no element: nothing to select.
    ASSERT_HR(S_OK, list->RetrieveEventList(kAll, 0, 0, 0, "*", 0, {}, 0, 0x04, 0, parts, result));
    EXPECT_EQ(CALL_EMPTY_QUERY_STRING, result);
}

TEST_F(LathmereEventListTest, AMatchingRetrievalReplacesTheResultAndAnEmptyOneKeepsIt)
{
    AddEvents(m_path, {{kDay, 3, 0x1, 0}, {kDay + 0.5, 5, 0x1, 0}});
    std::shared_ptr<CRemoteObject> object;
    auto list = Create(object);
    ASSERT_TRUE(list);
    int parts = -1, result = -1;
    ASSERT_HR(S_OK, list->RetrieveEventList(kAll, 0, 0, 0, "", 0, {3}, 1, 0x10, 0, parts, result));
    ASSERT_EQ(CALL_OK, result);
    const auto first = ResultRoots(m_path);
    ASSERT_EQ(1u, first.size());

    ASSERT_HR(S_OK, list->RetrieveEventList(kAll, 0, 0, 0, "", 0, {5}, 1, 0x10, 0, parts, result));
    ASSERT_EQ(CALL_OK, result);
    EXPECT_EQ(1, parts);
    const auto second = ResultRoots(m_path);
    ASSERT_EQ(1u, second.size());
    // Still one root, but under another name: the second result was stored as a new one and the
    // first removed, not rewritten in place.
    EXPECT_NE(first, second) << "the first result's root is still there";

    // No event has source 99. The call succeeds with 0 parts, and the result of the previous
    // retrieval stays as it was.
    ASSERT_HR(S_OK, list->RetrieveEventList(kAll, 0, 0, 0, "", 0, {99}, 1, 0x10, 0, parts, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_EQ(0, parts);
    EXPECT_EQ(second, ResultRoots(m_path));
    // The kept result can still be read from its start: event 1, of source 5, followed by the
    // empty segment.
    EXPECT_EQ((std::vector<LONG>{1}), Drain(*list, 1));
}

TEST_F(LathmereEventListTest, ConcludeRemovesTheResultUnlessRefused)
{
    AddEvents(m_path, {{kDay, 3, 0x1, 0}});
    std::shared_ptr<CRemoteObject> object;
    int parts = -1, result = -1;
    auto list = Selected(object, parts);
    ASSERT_TRUE(list);
    ASSERT_EQ(1u, ResultRoots(m_path).size());

    ASSERT_HR(S_OK, list->SendConclude(kLoggedOff, result));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, result);
    EXPECT_EQ(1u, ResultRoots(m_path).size());
    // The session alone is enough.
    ASSERT_HR(S_OK, list->SendConclude(kSessionOnly, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_TRUE(ResultRoots(m_path).empty());

    int count = -1;
    std::shared_ptr<Zephrin::Types::Variant> wire;
    ASSERT_HR(S_OK, list->SendSegment(kAll, count, wire, result));
    EXPECT_EQ(CALL_NO_COLLECTION_EXISTS, result);
    EXPECT_EQ(0, count);
    // There is no result at this point either, so this answer shows that the permission is checked
    // before the collection is looked for.
    ASSERT_HR(S_OK, list->SendSegment(kSessionOnly, count, wire, result));
    EXPECT_EQ(CALL_NO_PERMISSION, result);
}

TEST_F(LathmereEventListTest, AReleasedObjectAndAKilledClientLeaveNoResult)
{
    AddEvents(m_path, {{kDay, 3, 0x1, 0}});
    {
        // The block's end drops both the proxy and the remote object, which is the release under
        // test.
        std::shared_ptr<CRemoteObject> object;
        int parts = -1;
        auto list = Selected(object, parts);
        ASSERT_TRUE(list);
        ASSERT_EQ(1u, ResultRoots(m_path).size());
    }
    // Polled, because the removal is done by the server in its own time and not within the release
    // here.
    EXPECT_TRUE(WaitFor([&] { return ResultRoots(m_path).empty(); }, 20s)) << "after the release";

    zp::testing::CChildProcess client(kListClient, {}, s_site->Path());
    ASSERT_TRUE(client.Started());
    const std::string ready = client.ReadLine(30000);
    // The prefix has ten characters, so the process id starts at index 10, where the next line
    // reads it.
    ASSERT_EQ(0u, ready.rfind("ready 1 0 ", 0)) << ready;
    const pid_t pid = static_cast<pid_t>(std::stoi(ready.substr(10)));
    ASSERT_EQ(1u, ResultRoots(m_path).size());
    // A result of this process's own stays.
    std::shared_ptr<CRemoteObject> object;
    // This second result is made before the kill, so the check afterwards tells the removal of the
    // dead client's result from a removal of all results.
    auto mine = Create(object);
    ASSERT_TRUE(mine);
    int parts = -1, result = -1;
    ASSERT_HR(S_OK, mine->RetrieveEventList(kAll, 0, 0, 0, "", 0, {}, 0, 0, 0, parts, result));
    ASSERT_EQ(2u, ResultRoots(m_path).size());
    ::kill(pid, SIGKILL);
    // SIGKILL leaves the client no chance to release anything; the server has to find out for
    // itself that it is gone, hence the longer wait.
    EXPECT_TRUE(WaitFor([&] { return ResultRoots(m_path).size() == 1; }, 60s)) << "after the kill";
    EXPECT_EQ((std::vector<LONG>{0}), Drain(*mine, 1));
}

TEST_F(LathmereEventListTest, AKilledServerLeavesNoResultAtItsNextStart)
{
    AddEvents(m_path, {{kDay, 3, 0x1, 0}});
    std::shared_ptr<CRemoteObject> object;
    int parts = -1;
    auto list = Selected(object, parts);
    ASSERT_TRUE(list);
    ASSERT_EQ(1u, ResultRoots(m_path).size());
    const auto pids = s_site->ServerPids(kServer);
    ASSERT_EQ(1u, pids.size());
    ::kill(pids[0], SIGKILL);
    // The server must be gone before the database is examined, otherwise the root seen next would
    // say nothing about what a killed server leaves.
    ASSERT_TRUE(s_site->WaitForServersGone(kServer, 10s));
    object->Detach();
    // The result outlives its server, since it is stored in the database. This also keeps the
    // final check from passing merely because the root had vanished earlier.
    EXPECT_EQ(1u, ResultRoots(m_path).size());

    std::shared_ptr<CRemoteObject> again;
    auto next = Create(again);
    ASSERT_TRUE(next);
    // Checked without waiting: the leftovers must be removed by the time the restarted server has
    // handed out its first object.
    EXPECT_TRUE(ResultRoots(m_path).empty());
}
// Paging a large log: 100,000 events stored the way the benchmarks fill a log (bench/Lathmere/EventFill.h),
// their dates rising by the minute, seven at a time.
class OutsideFaultsEventListPagingTest : public LathmereEventListTest
{
protected:
    static constexpr std::int64_t kLargeLog = 100000;
    // Integer division gives seven neighbours the same minute: events 99918 to 99924 all lie at
    // minute 14274. As 40 is no multiple of seven, segment ends fall inside such groups, here
    // between 99920 and 99919, where the order by UID has to hold across two calls.
    static DATE LargeLogDate(std::int64_t i) { return kDay + static_cast<double>(i / 7) / 1440.0; }
};

// Every segment in order: 2,500 of 40 (the cut at 40 each time, the last one full too), newest first with the
// highest UID first among equal dates, then an empty one; the conclusion removes the result.
TEST_F(OutsideFaultsEventListPagingTest, AHundredThousandEventsPageInSegmentsOfForty)
{
    zp::lathmere::bench::FillEventLog(m_path, kLargeLog, &LargeLogDate, 3);
    std::shared_ptr<CRemoteObject> object;
    int parts = -1, result = -1;
    auto list = Selected(object, parts);
    ASSERT_TRUE(list);
    // 100,000 divides evenly by 40, so 2,500 parts are expected; a part too many would show that a
    // full last segment is miscounted.
    ASSERT_EQ(kLargeLog / 40, parts);
    ASSERT_EQ(1u, ResultRoots(m_path).size());

    LONG expectedUid = kLargeLog - 1;
    int wrong = 0; // rows out of order or with the wrong fields, reported once each kind
    for (int part = 0; part < parts; ++part)
    {
        int count = -1;
        std::shared_ptr<Zephrin::Types::Variant> wire;
        ASSERT_HR(S_OK, list->SendSegment(kAll, count, wire, result)) << "segment " << part;
        ASSERT_EQ(CALL_OK, result) << "segment " << part;
        const auto rows = RowsOf(wire);
        ASSERT_EQ(40, count) << "segment " << part;
        ASSERT_EQ(40u, rows.size()) << "segment " << part;
        for (const Row& row : rows)
        {
            // Moves on even when the row is wrong, so a single bad row is counted once and does
            // not shift the expectation for the rows after it.
            const LONG uid = expectedUid--;
            // The fill spreads the events over sources 0 to 2, none of which has a label, so each
            // name takes the "ID" form.
            if (row.uid != uid || row.date != LargeLogDate(uid) || row.source != uid % 3 ||
                row.name != "ID " + std::to_string(uid % 3) || row.text != "Port 3 threshold 2 violation")
            {
                // Only the first five wrong rows are printed, while the count goes on; a general
                // fault would otherwise print up to 100,000 messages.
                if (wrong++ < 5)
                    ADD_FAILURE() << "segment " << part << ": uid " << row.uid << " (expected " << uid
                                  << "), date " << row.date << ", source " << row.source << ", name "
                                  << row.name << ", text " << row.text;
            }
        }
    }
    EXPECT_EQ(0, wrong);
    // Starting at 99,999 and falling by one per row, the counter ends at -1 after exactly 100,000
    // rows.
    EXPECT_EQ(-1, expectedUid) << "every event once";

    int count = -1;
    std::shared_ptr<Zephrin::Types::Variant> wire;
    ASSERT_HR(S_OK, list->SendSegment(kAll, count, wire, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_EQ(0, count) << "a segment beyond the last";
    EXPECT_TRUE(RowsOf(wire).empty());

    ASSERT_HR(S_OK, list->SendConclude(kAll, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_TRUE(ResultRoots(m_path).empty());
    // The same request that gave an empty segment before the conclusion is now refused, which
    // separates a result read to its end from one that no longer exists.
    ASSERT_HR(S_OK, list->SendSegment(kAll, count, wire, result));
    EXPECT_EQ(CALL_NO_COLLECTION_EXISTS, result);
}
} // namespace
} // namespace zp::lathmere::test
