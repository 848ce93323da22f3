// The header query and the deletion across processes: Hobrin started by IceGrid in a temporary site with the
// scripted security server, snapshots of every kind saved through their logs, and a central database of the
// test's own whose labels the label collection wrote. The selection by each clause of the mask, the array's
// shape, column types and source names, the permission outcomes, and deletion of every kind with all of its
// data.
#include "HobrinRecordsFixture.h"
#include "HobrinSiteTest.h"

#include "Server/ZPHobrin/Snapshot.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/LabelCollection/tests/LabelTestDatabase.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Common/ZPDateTime.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"
#include "Remote/VariantWire.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace zp::hobrin::test
{
namespace
{
using zp::objectstore::Query;
using zp::objectstore::RunTransaction;
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;
using zp::server::test::CSideServerSite;

constexpr int kSnapshotAll = 501;       // every right, user "alice"
constexpr int kSnapshotLoggedOff = 502; // code 30
constexpr int kSessionOnly = 503;       // bit 0 only
// No line of the site's script names this token. Its first use is answered CALL_NO_PERMISSION and
// a later one CALL_USER_NOT_LOGGED, so the order of calls with it matters.
constexpr int kSnapshotBad = 999;

// The day of the fixed times; each is exact at six decimals, so that a bound at it includes it.
constexpr DATE kDay = 45000.0;

// One row as it arrived, with the type of each cell.
struct Row
{
    // The -1 defaults make a member that a too narrow array left unfilled stand out in a
    // comparison, since the expected kinds, subtypes and UIDs are 0 or above.
    SHORT type = -1;
    std::string label, user;
    LONG source = 0, uid = -1;
    DATE time = 0;
    std::string name;
    SHORT subType = -1;
    std::vector<VARTYPE> types;
};

// The rows of a result; `columns` and `arrived` tell the array's first dimension and the type word.
std::vector<Row> RowsOf(const std::shared_ptr<Zephrin::Types::Variant>& wire, LONG* columns = nullptr,
                        VARTYPE* arrived = nullptr)
{
    std::vector<Row> rows;
    zp::com::CVariant v;
    EXPECT_HR(S_OK, zp::remote::VariantFromWire(wire, &v));
    if (arrived)
        *arrived = v.vt;
    // Returning early leaves `columns` as the caller set it. An empty vector alone thus does not
    // tell a missing array from one without rows; callers that care check `columns` and `arrived`
    // as well.
    if (!(v.vt & VT_ARRAY) || !v.parray)
        return rows;
    EXPECT_EQ(2u, SafeArrayGetDim(v.parray));
    LONG lowerColumn = -1, upperColumn = -1, lowerRow = -1, upperRow = -1;
    SafeArrayGetLBound(v.parray, 1, &lowerColumn);
    SafeArrayGetUBound(v.parray, 1, &upperColumn);
    SafeArrayGetLBound(v.parray, 2, &lowerRow);
    SafeArrayGetUBound(v.parray, 2, &upperRow);
    EXPECT_EQ(0, lowerColumn);
    EXPECT_EQ(0, lowerRow);
    // The upper bound is inclusive, so eight columns arrive as 0 to 7. The sum is a count only
    // because the lower bound was checked to be 0.
    if (columns)
        *columns = upperColumn + 1;
    // An array without rows has the upper bound -1, and the loop body does not run.
    for (LONG r = 0; r <= upperRow; ++r)
    {
        Row row;
        // The cap keeps a ninth column from falling into the default branch and overwriting
        // `subType`; the surplus still shows in `columns`.
        for (LONG c = 0; c <= upperColumn && c < 8; ++c)
        {
            // The index of the first dimension comes first: column, then row.
            const LONG index[2] = {c, r};
            zp::com::CVariant cell;
            EXPECT_HR(S_OK, SafeArrayGetElement(v.parray, index, static_cast<VARIANT*>(&cell)));
            // The switch below picks the union member by column and does not look at `vt`.
            // Recording the type here lets a test find a cell that came with another type than its
            // column should have.
            row.types.push_back(cell.vt);
            switch (c)
            {
            case 0:
                row.type = cell.iVal;
                break;
            case 1:
                row.label = std::string(zp::com::BstrView(cell.bstrVal));
                break;
            case 2:
                row.user = std::string(zp::com::BstrView(cell.bstrVal));
                break;
            case 3:
                row.source = cell.lVal;
                break;
            case 4:
                row.uid = cell.lVal;
                break;
            case 5:
                row.time = cell.date;
                break;
            case 6:
                row.name = std::string(zp::com::BstrView(cell.bstrVal));
                break;
            default:
                row.subType = cell.iVal;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Keeps the order of the rows, so comparing the result with an expected list checks the sorting as
// well as the selection.
std::vector<LONG> UidsOf(const std::vector<Row>& rows)
{
    std::vector<LONG> uids;
    for (const Row& row : rows)
        uids.push_back(row.uid);
    return uids;
}

// The arguments of one query.
struct Ask
{
    // The mask says which of the other members count: 1 the kinds in `types`, 2 and 4 the dates, 8
    // the label patterns in `source`, 16 the UIDs, 32 everything, 64 the period. The tests use
    // designated initializers, which must follow the order of declaration, so moving a member here
    // breaks them.
    short mask = 0;
    DATE start = 0, stop = 0;
    int period = 0;
    std::string source{};
    // Bits of the kinds wanted: 1 live view, 2 both 3D kinds, 4 analyzer. The tests use 8 as a bit
    // that stands for no kind.
    short types = 0;
    std::vector<int> uids{};
    // Sent apart from `uids`, so that a case can state a count above or below the number of UIDs
    // it sends.
    int uidCount = 0;
    int token = kSnapshotAll;
};

// One site serves the whole suite, while the catalogue's database, the central database and the
// SnapshotHeaders object are new for each test. Snapshot UIDs therefore start at 0 in every test,
// and the expected lists rely on that.
class HobrinSnapshotHeadersTest : public CHobrinSiteTest
{
protected:
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "UTC", 1);
        StartSite("check 501 * 1 0\nuser 501 alice\n"
                  "check 502 * 0 30\n"
                  "check 503 0 1 0\n",
                  "HobrinSnapshotHeadersTests");
    }
    static void TearDownTestSuite() { StopSite(); }
    void SetUp() override
    {
        CHobrinSiteTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this test
        // the labels would be written for a site or database that is not ready.
        if (HasFatalFailure())
            return;
        // The snapshots of SaveFixture also use source 13, which has no entry here, while 11 has
        // an entry with an empty text. The two cases differ for the label patterns but get the
        // same kind of source name, "ID 13" and "ID 11".
        WriteCentralLabels({{3, "Port A"}, {5, "Port B"}, {7, "Unit 1"}, {9, "Unit 12"}, {11, ""}});
    }

    // A fresh central database named by "database", with these labels written by the label collection.
    static void WriteCentralLabels(const std::vector<std::pair<LONG, std::string>>& labels)
    {
        const std::string central = (s_site->Path() / "ZPdatabase.db").string();
        // Has to come before the label collection is constructed: the collection is given no path,
        // and this value is what names the central database.
        ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue("database", central));
        zp::server::test::CreateLabelDatabase(central);
        if (::testing::Test::HasFatalFailure())
            return;
        zp::server::LabelCollection writer(false);
        ASSERT_TRUE(writer.is_open());
        for (const auto& [uid, label] : labels)
            writer.insert_element(uid, label);
    }

    // The test's SnapshotHeaders object, made at its first use.
    std::shared_ptr<H::ISnapshotHeadersPrx> Headers()
    {
        // Made on demand because GoogleTest builds a new fixture object for each test, and a test
        // may want its logs first. Later calls in the same test share the one object.
        if (!m_headers)
            m_headers = zp::server::test::CreateServerObject<H::ISnapshotHeadersPrx>(
                CLSID_SnapshotHeaders, "ISnapshotHeaders", m_object);
        return m_headers;
    }

    // The query's result code; its array in `wire`.
    int Retrieve(const Ask& a, std::shared_ptr<Zephrin::Types::Variant>& wire)
    {
        int result = -1;
        // Cleared so that an array from an earlier query cannot pass for this one's. The tests
        // that expect no array after a refusal depend on it.
        wire = nullptr;
        auto headers = Headers();
        // EXPECT with an explicit return, because ASSERT can be used only in functions that return
        // void.
        EXPECT_TRUE(headers);
        if (!headers)
            return result;
        // Two outcomes are kept apart: the HRESULT tells whether the call itself worked and must
        // be S_OK even for a refusal, while `result` carries the catalogue's answer, which the
        // caller judges.
        EXPECT_HR(S_OK, headers->RetrieveSnapshotHeaders(a.token, a.start, a.stop, a.period, a.source,
                                                         a.types, a.uids, a.uidCount, a.mask, wire, result));
        return result;
    }
    int Delete(int uid, int token = kSnapshotAll)
    {
        int result = -1;
        auto headers = Headers();
        EXPECT_TRUE(headers);
        if (headers)
        {
            EXPECT_HR(S_OK, headers->DeleteSnapshot(token, uid, result));
        }
        return result;
    }

    // Sets the stored times of snapshots, by UID.
    static void SetTimes(const std::map<LONG, DATE>& times)
    {
        // Writes straight into Hobrin's database from the test process. LogSnapshot sends the same
        // date for each snapshot, so the distinct times that the date and period cases need are
        // set here.
        std::shared_ptr<zp::objectstore::Database> db;
        ASSERT_HR(S_OK, zp::objectstore::Database::Open(s_database, zp::objectstore::OpenMode::Update, db));
        RunTransaction(*db, ZP_TX_LABEL("times"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           // The UIDs must already be in the dictionary, since what Pick returns
                           // is dereferenced without a test. Call this after the snapshots are
                           // saved.
                           auto* dictionary = tx.Get(FindCollection(tx)->m_pSnapshots);
                           for (const auto& [uid, time] : times)
                               tx.Get(*dictionary->Pick(uid))->m_dTime = time;
                       });
        db->Close();
    }

    // Stored objects: snapshots of every kind, blocks, dictionary entries.
    static void CountStored(std::int64_t& snapshots, std::int64_t& blocks, std::int64_t& entries)
    {
        std::shared_ptr<zp::objectstore::Database> db;
        ASSERT_HR(S_OK, zp::objectstore::Database::Open(s_database, zp::objectstore::OpenMode::ReadOnly, db));
        // The three counts are taken in one transaction and so describe one state. Objects and
        // dictionary entries are counted separately because a deletion could drop the entry and
        // leave the object or its block behind.
        RunTransaction(*db, ZP_TX_LABEL("count"), TransactionKind::ReadOnly,
                       [&](Transaction& tx)
                       {
                           snapshots = tx.Count(Query<CSnapshot>());
                           blocks = tx.Count(Query<CSnapshotBlock>());
                           entries = tx.Get(FindCollection(tx)->m_pSnapshots)->Cardinality();
                       });
        db->Close();
    }

    // Saves one snapshot of the kind with its block, (3D) levels and properties; the log stays open.
    template <class L> static void SaveFull(L& l, int source, const std::string& label);

    // The fixture: ten snapshots, UID, kind, source and time.
    //   0 live view   3 "Port A"   kDay + 0.125     5 live view  13 (no label)  now - 30 min
    //   1 FAT         5 "Port B"   kDay + 0.25      6 FAT         3             now - 2 h
    //   2 FAP         7 "Unit 1"   kDay + 0.375     7 analyzer    5             now + 1 day
    //   3 analyzer    9 "Unit 12"  kDay + 0.5       8 demod       7             -1 (not positive)
    //   4 demod      11 ""         kDay + 0.625     9 live view   3             kDay + 0.3125
    void SaveFixture()
    {
        // One log per kind is enough for ten snapshots: a further LogSnapshot on the same log
        // begins a new snapshot.
        auto wendle = OpenWendle();
        auto fat = OpenFAT();
        auto fap = OpenFAP();
        auto sa = OpenSA();
        auto demod = OpenDemod();
        const struct
        {
            int kind; // 0 live, 1 FAT, 2 FAP, 3 analyzer, 4 demod
            int source;
        } saved[] = {{0, 3}, {1, 5}, {2, 7}, {3, 9}, {4, 11}, {0, 13}, {1, 3}, {3, 5}, {4, 7}, {0, 3}};
        for (const auto& s : saved)
        {
            const std::string label = "snapshot of " + std::to_string(s.source);
            switch (s.kind)
            {
            case 0:
                ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kSnapshotAll, label, s.source));
                break;
            case 1:
                ASSERT_EQ(CALL_OK, LogSnapshot(fat, kSnapshotAll, label, s.source));
                break;
            case 2:
                ASSERT_EQ(CALL_OK, LogSnapshot(fap, kSnapshotAll, label, s.source));
                break;
            case 3:
                ASSERT_EQ(CALL_OK, LogSnapshot(sa, kSnapshotAll, label, s.source));
                break;
            default:
                ASSERT_EQ(CALL_OK, LogSnapshot(demod, kSnapshotAll, label, s.source));
            }
        }
        // Read once, so that the three relative times share one base. Snapshot 5 is set 30 minutes
        // back, which leaves half an hour for the test to run before it drops out of the past
        // hour.
        const DATE now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
        // Times are in days, so 0.5 / 24 is half an hour. The fractions added to kDay are
        // multiples of 1/16 and exact in a double, which allows comparison with ==. Snapshot 9
        // lies between 1 and 2 in time but has the highest UID, so sorting by time would show.
        SetTimes({{0, kDay + 0.125},
                  {1, kDay + 0.25},
                  {2, kDay + 0.375},
                  {3, kDay + 0.5},
                  {4, kDay + 0.625},
                  {5, now - 0.5 / 24},
                  {6, now - 2.0 / 24},
                  {7, now + 1.0},
                  {8, -1.0},
                  {9, kDay + 0.3125}});
    }

    // Declared before the proxy, so it is destroyed after it.
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<H::ISnapshotHeadersPrx> m_headers;
};

// Stores the header and one block of 4000 bytes; the deletion test sends levels and properties
// itself. The block call names no snapshot and goes to the one the log saved last, so the header
// must come first. The source seeds the block, which gives each kind different bytes.
template <class L> void HobrinSnapshotHeadersTest::SaveFull(L& l, int source, const std::string& label)
{
    ASSERT_EQ(CALL_OK, LogSnapshot(l, kSnapshotAll, label, source));
    ASSERT_EQ(CALL_OK, LogBlock(l, kSnapshotAll, Block(4000, source)));
}

// `expected` is compared only when `code` is CALL_OK. With another code the test checks instead
// that no array came back.
struct SelectionCase
{
    const char* what;
    Ask ask;
    int code = CALL_OK;
    std::vector<LONG> expected{}; // ascending snapshot UID
};

std::vector<int> ManyUids()
{
    // 3000 UIDs: sources 5 and 7 among 2998 that no snapshot has.
    std::vector<int> uids(2998);
    // Runs from 10000 to 12997, far above the sources used by the fixture.
    std::iota(uids.begin(), uids.end(), 10000);
    // The two real sources sit in the middle and at the very end, so a query that handled just the
    // first part of a long list would miss snapshots 1 and 7 or 2 and 8.
    uids.insert(uids.begin() + 1500, 5);
    uids.push_back(7);
    return uids;
}

TEST_F(HobrinSnapshotHeadersTest, EachClauseSelectsItsSnapshots)
{
    ASSERT_NO_FATAL_FAILURE(SaveFixture());
    // Clauses narrow each other. In the last case "Port*" gives sources 3 and 5, the UIDs allow 3
    // and 13, and the type allows live views, which leaves 0 and 9. Snapshot 8, whose time is not
    // positive, is found by source but is absent from mask 32 and from the period cases; 7 lies in
    // the future and is absent from the periods only. "Unit 1" does not match "Unit 12", and
    // "port*" does not match "Port A".
    const std::vector<SelectionCase> cases = {
        {"no clause", {.mask = 0}, CALL_EMPTY_QUERY_STRING},
        {"every snapshot discards the other bits",
         {.mask = 32 | 1 | 2 | 4 | 8 | 16 | 64,
          .start = kDay + 0.9,
          .stop = kDay,
          .period = 0,
          .source = "no such label",
          .types = 8,
          .uids = {99},
          .uidCount = 1},
         CALL_OK,
         {0, 1, 2, 3, 4, 5, 6, 7, 9}},
        {"a type mask with no kind", {.mask = 1, .types = 8}, CALL_EMPTY_QUERY_STRING},
        {"live views and both 3D kinds", {.mask = 1, .types = 1 | 2}, CALL_OK, {0, 1, 2, 5, 6, 9}},
        {"bounds at two snapshots' exact times, kinds filtered",
         {.mask = 1 | 2 | 4, .start = kDay + 0.25, .stop = kDay + 0.5, .types = 2 | 4},
         CALL_OK,
         {1, 2, 3}},
        {"the past hour", {.mask = 64, .period = 0}, CALL_OK, {5}},
        {"the past day", {.mask = 64, .period = 1}, CALL_OK, {5, 6}},
        {"an unknown period: everything up to now",
         {.mask = 64, .period = 7},
         CALL_OK,
         {0, 1, 2, 3, 4, 5, 6, 9}},
        {"patterns that match no label", {.mask = 8, .source = "port*;Nothing"}, CALL_EMPTY_QUERY_STRING},
        {"patterns that match no label, with dates",
         {.mask = 8 | 2 | 4, .start = 0, .stop = kDay + 100, .source = "zzz"},
         CALL_EMPTY_QUERY_STRING},
        {"two trimmed patterns", {.mask = 8, .source = " Port* ; Unit 1 "}, CALL_OK, {0, 1, 2, 6, 7, 8, 9}},
        {"an element matched by two patterns is listed once",
         {.mask = 8, .source = "Port A;Port ?"},
         CALL_OK,
         {0, 1, 6, 7, 9}},
        {"an empty text matches the empty labels", {.mask = 8, .source = ""}, CALL_OK, {4}},
        {"an empty last piece matches the empty labels too",
         {.mask = 8, .source = "Unit 12;"},
         CALL_OK,
         {3, 4}},
        {"three source UIDs", {.mask = 16, .uids = {3, 9, 13}, .uidCount = 3}, CALL_OK, {0, 3, 5, 6, 9}},
        {"no source UIDs", {.mask = 16, .uidCount = 0}, CALL_OK, {}},
        {"a count above the UIDs sent", {.mask = 16, .uids = {7, 11}, .uidCount = 5}, CALL_OK, {2, 4, 8}},
        {"a count below the UIDs sent", {.mask = 16, .uids = {7, 11}, .uidCount = 1}, CALL_OK, {2, 8}},
        {"3000 source UIDs", {.mask = 16, .uids = ManyUids(), .uidCount = 3000}, CALL_OK, {1, 2, 7, 8}},
        {"nothing matches", {.mask = 16, .uids = {99}, .uidCount = 1}, CALL_OK, {}},
        {"every clause at once",
         {.mask = 1 | 2 | 4 | 8 | 16,
          .start = kDay,
          .stop = kDay + 1,
          .source = "Port*",
          .types = 1,
          .uids = {3, 13},
          .uidCount = 2},
         CALL_OK,
         {0, 9}},
    };
    for (const SelectionCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::shared_ptr<Zephrin::Types::Variant> wire;
        // Being fatal, a wrong code ends the whole test, and the cases after it are not run.
        ASSERT_EQ(c.code, Retrieve(c.ask, wire));
        if (c.code != CALL_OK)
        {
            EXPECT_FALSE(wire) << "the array must stay as it was";
            continue;
        }
        // Starting values that the checks below reject, in case RowsOf returns before filling
        // them.
        LONG columns = -1;
        VARTYPE arrived = VT_EMPTY;
        const std::vector<Row> rows = RowsOf(wire, &columns, &arrived);
        EXPECT_EQ(VT_ARRAY | VT_VARIANT, arrived);
        EXPECT_EQ(8, columns);
        // Also checks the ascending order of UIDs, not just which snapshots were chosen.
        EXPECT_EQ(c.expected, UidsOf(rows));
    }
}

TEST_F(HobrinSnapshotHeadersTest, EveryRowCarriesItsHeaderAndItsSourceName)
{
    ASSERT_NO_FATAL_FAILURE(SaveFixture());
    std::shared_ptr<Zephrin::Types::Variant> wire;
    // Nine rows and not ten: snapshot 8 has a time that is not positive and is left out.
    ASSERT_EQ(CALL_OK, Retrieve({.mask = 32}, wire));
    const std::vector<Row> rows = RowsOf(wire);
    // Fatal, because the loop below uses the row's index in `expected`, which has nine entries.
    ASSERT_EQ(9u, rows.size());
    const std::vector<VARTYPE> types = {VT_I2, VT_BSTR, VT_BSTR, VT_I4, VT_I4, VT_DATE, VT_BSTR, VT_I2};
    // The kind arrives as 1 live view, 2 3D, 4 analyzer or 16 demod. The subtype parts the 3D
    // kinds, 1 for FAT and 2 for FAP, and is 0 for the rest. Sources 11 and 13 show the name made
    // from the UID when the label is empty or absent.
    const struct
    {
        LONG uid;
        SHORT type, subType;
        LONG source;
        const char* name;
    } expected[] = {{0, 1, 0, 3, "Port A"},  {1, 2, 1, 5, "Port B"},  {2, 2, 2, 7, "Unit 1"},
                    {3, 4, 0, 9, "Unit 12"}, {4, 16, 0, 11, "ID 11"}, {5, 1, 0, 13, "ID 13"},
                    {6, 2, 1, 3, "Port A"},  {7, 4, 0, 5, "Port B"},  {9, 1, 0, 3, "Port A"}};
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        EXPECT_EQ(types, row.types);
        EXPECT_EQ(expected[i].uid, row.uid);
        EXPECT_EQ(expected[i].type, row.type);
        EXPECT_EQ(expected[i].subType, row.subType);
        EXPECT_EQ(expected[i].source, row.source);
        EXPECT_EQ(expected[i].name, row.name);
        // The snapshot's own label, given when it was saved, is a different column from the source
        // name looked up in the central database.
        EXPECT_EQ("snapshot of " + std::to_string(row.source), row.label);
        EXPECT_EQ("alice", row.user);
    }
    EXPECT_EQ(kDay + 0.125, rows[0].time);
    // Row 8 is the snapshot with UID 9, because UID 8 is missing from the list.
    EXPECT_EQ(kDay + 0.3125, rows[8].time);
}

TEST_F(HobrinSnapshotHeadersTest, NoMatchIsAnArrayOfEightColumnsAndNoRows)
{
    std::shared_ptr<Zephrin::Types::Variant> wire;
    ASSERT_EQ(CALL_OK, Retrieve({.mask = 32}, wire)); // an empty catalogue
    LONG columns = -1;
    VARTYPE arrived = VT_EMPTY;
    EXPECT_TRUE(RowsOf(wire, &columns, &arrived).empty());
    EXPECT_EQ(VT_ARRAY | VT_VARIANT, arrived);
    EXPECT_EQ(8, columns);
    // Decoded a second time to read the row bound itself, which RowsOf does not hand out. With the
    // lower bound 0, an upper bound of -1 means a dimension of no elements.
    zp::com::CVariant v;
    ASSERT_HR(S_OK, zp::remote::VariantFromWire(wire, &v));
    ASSERT_TRUE(v.parray);
    LONG upperRow = 0;
    ASSERT_HR(S_OK, SafeArrayGetUBound(v.parray, 2, &upperRow));
    EXPECT_EQ(-1, upperRow);
}

TEST_F(HobrinSnapshotHeadersTest, ASessionIsAllEitherCallNeeds)
{
    auto wendle = OpenWendle();
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kSnapshotAll));
    std::shared_ptr<Zephrin::Types::Variant> wire;
    // Must be the first call with this token. The later Delete with it expects the other answer,
    // so swapping the two would fail the test.
    EXPECT_EQ(CALL_NO_PERMISSION, Retrieve({.mask = 32, .token = kSnapshotBad}, wire));
    EXPECT_FALSE(wire);
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Retrieve({.mask = 32, .token = kSnapshotLoggedOff}, wire));
    EXPECT_FALSE(wire);
    // The unknown token again: answered at once as not logged in, without asking the security server.
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Delete(0, kSnapshotBad));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Delete(0, kSnapshotLoggedOff));
    // Bit 0 alone lists; deleting another user's snapshot takes Administer (SiteRightsHobrinDeleteTest).
    ASSERT_EQ(CALL_OK, Retrieve({.mask = 32, .token = kSessionOnly}, wire));
    // The snapshot is still there after the two refused deletions above.
    EXPECT_EQ(1u, RowsOf(wire).size());
    // Listing and deleting are judged differently: the same token that has just listed the
    // snapshot is refused its deletion.
    EXPECT_EQ(CALL_NO_PERMISSION, Delete(0, kSessionOnly));
}

// Runs the base fixture's SetUp and helpers against a site with its own security script. The
// static SetUpTestSuite here hides the base one, and the inherited TearDownTestSuite stops the
// site.
class SiteRightsHobrinDeleteTest : public HobrinSnapshotHeadersTest
{
protected:
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "UTC", 1);
        StartSite("check 501 * 1 0\nuser 501 alice\n"
                  "check 504 0 1 0\nuser 504 bob\n"    // another user, a session only
                  "check 505 0 1 0\nuser 505 alice\n"  // the owner, a session only
                  "check 506 * 1 0\nuser 506 carol\n", // an administrator
                  "SiteRightsHobrinDeleteTests");
    }
};

// A snapshot is deleted by its owner or by a user with Administer; anyone else is refused and it stays.
TEST_F(SiteRightsHobrinDeleteTest, TheOwnerOrAnAdministratorDeletes)
{
    auto wendle = OpenWendle();
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, 501)); // 0, alice's
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, 501)); // 1, alice's
    // The rows run in order on the same two snapshots, and each begins with what the one before
    // left. Tokens 504 and 505 have the same rights and differ in the user, and 505 is not the
    // token that saved, so ownership must go by user name.
    const struct
    {
        const char* who;
        int token, uid, code;
        std::vector<LONG> left;
    } rows[] = {
        {"another user", 504, 0, CALL_NO_PERMISSION, {0, 1}},
        {"the owner", 505, 0, CALL_OK, {1}},
        {"another user again", 504, 1, CALL_NO_PERMISSION, {1}},
        {"an administrator", 506, 1, CALL_OK, {}},
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(r.code, Delete(r.uid, r.token)) << r.who;
        std::shared_ptr<Zephrin::Types::Variant> wire;
        ASSERT_EQ(CALL_OK, Retrieve({.mask = 32}, wire)) << r.who;
        // Checked after refusals too, so a deletion that reported CALL_NO_PERMISSION but still
        // removed the snapshot would be caught.
        EXPECT_EQ(r.left, UidsOf(RowsOf(wire))) << r.who;
    }
}

TEST_F(HobrinSnapshotHeadersTest, DeletingEveryKindTakesAllOfItsDataAndTheUidIsNotGivenAgain)
{
    {
        // The block scope releases the logs before anything is counted or deleted. The order of
        // saving gives UIDs 0 to 4 to the five kinds and 5 to the stopped one.
        auto wendle = OpenWendle();
        SaveFull(wendle, 3, "live");
        int result = -1;
        ASSERT_HR(S_OK, wendle.log->LogProperties(kSnapshotAll, MakeMV(), result));
        ASSERT_EQ(CALL_OK, result);
        auto fat = OpenFAT();
        SaveFull(fat, 5, "fat");
        ASSERT_HR(S_OK, fat.log->LogLevels(kSnapshotAll, MakeFATLevels(), result));
        ASSERT_EQ(CALL_OK, result);
        ASSERT_HR(S_OK, fat.log->LogProperties(kSnapshotAll, MakeFATProperties(), result));
        ASSERT_EQ(CALL_OK, result);
        auto fap = OpenFAP();
        SaveFull(fap, 7, "fap");
        ASSERT_HR(S_OK, fap.log->LogLevels(kSnapshotAll, MakeFAPLevels(), result));
        ASSERT_EQ(CALL_OK, result);
        ASSERT_HR(S_OK, fap.log->LogProperties(kSnapshotAll, MakeFAPProperties(), result));
        ASSERT_EQ(CALL_OK, result);
        auto sa = OpenSA();
        SaveFull(sa, 9, "analyzer");
        ASSERT_HR(S_OK, sa.log->LogProperties(kSnapshotAll, MakeSA(), result));
        ASSERT_EQ(CALL_OK, result);
        auto demod = OpenDemod();
        SaveFull(demod, 11, "demod");
        ASSERT_HR(S_OK, demod.log->LogProperties(kSnapshotAll, MakeDemod(), result));
        ASSERT_EQ(CALL_OK, result);
        // A saving that stopped after its header: listed, and deleted like any other.
        auto stopped = OpenFAT();
        ASSERT_EQ(CALL_OK, LogSnapshot(stopped, kSnapshotAll, "stopped", 13));
    }
    std::int64_t snapshots = -1, blocks = -1, entries = -1;
    ASSERT_NO_FATAL_FAILURE(CountStored(snapshots, blocks, entries));
    EXPECT_EQ(6, snapshots);
    // One less than the snapshots, because the stopped one saved no block.
    EXPECT_EQ(5, blocks);
    EXPECT_EQ(6, entries);
    std::shared_ptr<Zephrin::Types::Variant> wire;
    ASSERT_EQ(CALL_OK, Retrieve({.mask = 32}, wire));
    const std::vector<Row> rows = RowsOf(wire);
    ASSERT_EQ(6u, rows.size());
    EXPECT_EQ("stopped", rows[5].label);
    EXPECT_EQ("ID 13", rows[5].name);

    // Deletes in UID order, so the expected counts follow from the UID. After UID 1 there are 4
    // snapshots, 3 blocks and 4 entries; after UID 4 no block is left, and for UID 5 the max keeps
    // 4 - 5 from asking for -1.
    for (int uid = 0; uid < 6; ++uid)
    {
        SCOPED_TRACE(uid);
        EXPECT_EQ(CALL_OK, Delete(uid));
        // Repeating the deletion has to report the missing snapshot, and the counts below show
        // that it removed nothing further.
        EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, Delete(uid));
        ASSERT_NO_FATAL_FAILURE(CountStored(snapshots, blocks, entries));
        EXPECT_EQ(5 - uid, snapshots);
        EXPECT_EQ(std::max(0, 4 - uid), blocks);
        EXPECT_EQ(5 - uid, entries);
    }
    ASSERT_EQ(CALL_OK, Retrieve({.mask = 32}, wire));
    EXPECT_TRUE(RowsOf(wire).empty());

    auto wendle = OpenWendle();
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kSnapshotAll));
    ASSERT_EQ(CALL_OK, Retrieve({.mask = 32}, wire));
    // UID 6 follows the highest one given so far, although the catalogue is empty. Code that holds
    // an old UID can thus not reach a newer snapshot by it.
    EXPECT_EQ(std::vector<LONG>{6}, UidsOf(RowsOf(wire)));
}

TEST_F(HobrinSnapshotHeadersTest, ALogWhoseCurrentSnapshotWasDeletedAnswersNoSnapshot)
{
    // Two analyzer logs are open at once, each with its own current snapshot. Deleting 0 through
    // the SnapshotHeaders object leaves `sa` holding a snapshot that is gone, while `other` must
    // work on undisturbed.
    auto sa = OpenSA();
    ASSERT_EQ(CALL_OK, LogSnapshot(sa, kSnapshotAll)); // 0
    auto other = OpenSA();
    ASSERT_EQ(CALL_OK, LogSnapshot(other, kSnapshotAll)); // 1
    ASSERT_EQ(CALL_OK, LogBlock(other, kSnapshotAll, Block(100)));
    ASSERT_EQ(CALL_OK, Delete(0));

    int result = -1;
    // A log without its snapshot must refuse writing a block, reading it back and saving
    // properties, and must not create the snapshot anew. The calls themselves still succeed with
    // S_OK.
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, LogBlock(sa, kSnapshotAll, Block(10)));
    int size = 0;
    H::ByteSeq bytes;
    ASSERT_HR(S_OK, sa.log->RetrieveOCData(kSnapshotAll, 1000, size, bytes, result));
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, result);
    ASSERT_HR(S_OK, sa.log->LogProperties(kSnapshotAll, MakeSA(), result));
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, result);
    // The other snapshot kept its block.
    ASSERT_HR(S_OK, other.log->RetrieveOCData(kSnapshotAll, 1000, size, bytes, result));
    EXPECT_EQ(CALL_OK, result);
    // Block depends only on length and seed, so building it again gives the very bytes that were
    // saved.
    EXPECT_EQ(Block(100), bytes);
}
} // namespace
} // namespace zp::hobrin::test
