// The event log's plain classes without widgets or servers: the filter state read from and written to its
// section, its refusals, its query parameters and texts, the source list of any length, the stored window
// under a decimal-comma locale; segments read and refused; the paging state and its cache; the row texts
// with the threshold names; the export's fields and lines. TZ and LC_ALL pinned.
#include "Client/Aldmoor/Events/EventFilter.h"
#include "Client/Aldmoor/Events/EventPages.h"
#include "Client/Aldmoor/Events/EventRows.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Registry/RegistryKey.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QtGlobal>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

namespace
{
// The order matters: the first name stands for threshold 1, so "Threshold 2 Violation" becomes
// "High Violation" and threshold 3 "Surge Violation". Reordering the names breaks the expected
// texts and the expected type flags below.
const ThresholdViolationNames kEventLogNames = {"Low Violation", "High Violation", "Surge Violation",
                                                "Ingress Violation"};

// Pins the zone and the locale, and gives every case a scratch user hive with an "EventFilters" key.
class EventLogHive
{
public:
    // The environment is set before a key is opened, since Section opens its key on first use. As
    // a fixture member this object is built before the test body runs.
    EventLogHive()
    {
        // tzset makes the C library take up the new TZ value; setting the variable alone may leave
        // an earlier zone in force.
        qputenv("TZ", "UTC");
        ::tzset();
        // Number texts need a decimal point here; the case about the decimal comma switches the
        // locale itself and comes back to "C".
        std::setlocale(LC_ALL, "C");
        // Both hive paths lie in this case's own scratch directory, so choices stored by one case
        // are not read by the next.
        qputenv("ZP_REG_HKCU", (m_dir / "HKCU.hive").c_str());
        qputenv("ZP_REG_HKLM", (m_dir / "HKLM.hive").c_str());
    }
    // The variables go first, then the members in reverse order: the key is closed before the
    // scratch directory that holds its hive is destroyed. TZ and the locale stay pinned.
    ~EventLogHive()
    {
        qunsetenv("ZP_REG_HKCU");
        qunsetenv("ZP_REG_HKLM");
    }
    zp::reg::CRegistryKey& Section()
    {
        if (!m_key.IsOpen())
            (void)zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, "Software\\EventLogTest\\EventFilters",
                                                KEY_ALL_ACCESS, m_key);
        return m_key;
    }

private:
    zp::testing::ScratchDir m_dir;
    // Declared after m_dir so that it is destroyed before it; keep this order.
    zp::reg::CRegistryKey m_key;
};

// The filter's state that a refused OK must leave alone.
struct EventFilterSnapshot
{
    WORD mask;
    long types;
    int timeRadio, eventsRadio, period, past;
    DATE after, before;
    std::string list;
    // The dates are compared exactly, without a tolerance: a refused Commit must not assign them
    // at all, so even a rounding difference would count as a change.
    bool operator==(const EventFilterSnapshot&) const = default;
};
// The values are matched to the members by position. Two neighbours of one type, such as the
// period and the past time, can be swapped without a compile error, so a new member needs the same
// place in both lists.
EventFilterSnapshot SnapshotOf(const CEventFilter& f)
{
    return {f.m_nParmsMask,  f.m_lTypeMask, f.m_nAllTimeRadio,          f.m_nAllEventsRadio,
            f.m_nTimePeriod, f.m_nPastTime, f.m_dtAfter.m_dtValue.m_dt, f.m_dtBefore.m_dtValue.m_dt,
            f.m_strEventList};
}

// A short printable name of a case text (the test names CTest shows).
std::string EventLogCaseName(const std::string& text)
{
    std::string name;
    // The cast is needed because isalnum is undefined for a negative char. "Port 1, east" becomes
    // "Port_1__east".
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // An empty case text, as in the export table, would otherwise print as nothing.
    return name.empty() ? std::string("empty") : name;
}

// A DATE counts days, so the difference of two such values is a number of days and its fraction
// the time of day.
double EventLogNow()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}
} // namespace

// The stored section as the constructor reads it.
struct StoredFilterCase
{
    const char* name;
    // Writes values into a section that is still empty; a value it leaves out tests the default
    // that Load takes for it.
    std::function<void(zp::reg::CRegistryKey&)> store; // null: no section at all
    WORD mask;
    long types;
    int period;
    // A whole number of days before now, such as 7.0 for the past week; a negative value skips the
    // check of the start.
    double daysBack; // -1: the start is not set from a period
    const char* description;
};
void PrintTo(const StoredFilterCase& c, std::ostream* os)
{
    *os << EventLogCaseName(c.name);
}

class AldmoorEventLogFilters : public ::testing::TestWithParam<StoredFilterCase>
{
protected:
    // A new fixture object is built for every parameter, so each stored case begins with an empty
    // hive.
    EventLogHive m_hive;
};

TEST_P(AldmoorEventLogFilters, StoredChoicesAreRead)
{
    const StoredFilterCase& c = GetParam();
    CEventFilter filter(kEventLogNames);
    if (c.store)
    {
        // The values must be in the key before Load runs, because the checks look at what Load
        // derived from them.
        c.store(m_hive.Section());
        filter.Load(m_hive.Section().Handle());
    }
    else
        filter.Load(nullptr);
    EXPECT_EQ(filter.m_nParmsMask, c.mask);
    EXPECT_EQ(filter.m_lTypeMask, c.types);
    EXPECT_EQ(filter.m_nTimePeriod, c.period);
    if (c.daysBack >= 0)
    {
        // One second is 1/86400 of a day, so the tolerance is five seconds. Load took its own
        // current time a little earlier than this line does, and the two cannot be equal.
        EXPECT_NEAR(EventLogNow() - filter.m_dtAfter.m_dtValue.m_dt, c.daysBack, 1.0 / 86400 * 5);
    }
    EXPECT_EQ(filter.BuildFilterDescription(), c.description);
}

// The mask is 0x20 while nothing restricts the query; a past time gives 0x40 instead and selected
// types give 0x08. Stored past time 7 is turned into period 4, 182 days back. In the renamed case
// "Fan Failure" gives 0x10 and "High Violation" 0x400000, while the unknown piece gives no flag
// yet stays in the description. With the types radio set but no list, the mask remains 0x20 and
// the description's last line is empty: the text follows the radio, the mask follows the list.
INSTANTIATE_TEST_SUITE_P(
    , AldmoorEventLogFilters,
    ::testing::Values(
        StoredFilterCase{"NoSection", nullptr, 0x20, 0, 0, -1,
                         "Show All Times \r\nShow All Sources \r\nShow All Event Types"},
        StoredFilterCase{"PastTimeSevenIsSixMonths",
                         [](zp::reg::CRegistryKey& k)
                         {
                             (void)k.WriteDword("nAllTimeRadio", 1);
                             (void)k.WriteDword("nPastTime", 7);
                         },
                         0x40, 0, 4, 182.0, "Past 6 Months \r\nShow All Sources \r\nShow All Event Types"},
        StoredFilterCase{"PastWeek",
                         [](zp::reg::CRegistryKey& k)
                         {
                             (void)k.WriteDword("nAllTimeRadio", 1);
                             (void)k.WriteDword("nPastTime", 2);
                         },
                         0x40, 0, 2, 7.0, "Past Week \r\nShow All Sources \r\nShow All Event Types"},
        // A threshold renamed since the list was stored: that piece sets no flag.
        StoredFilterCase{"RenamedThresholdSetsNoFlag",
                         [](zp::reg::CRegistryKey& k)
                         {
                             (void)k.WriteDword("nAllEventsRadio", 1);
                             (void)k.WriteString("strEventList",
                                                 "Fan Failure;Threshold 2 Old Violation;High Violation");
                         },
                         0x08, 0x10 | 0x400000, 0, -1,
                         "Show All Times \r\nShow All Sources \r\nFan Failure;Threshold 2 Old Violation;High "
                         "Violation"},
        StoredFilterCase{"SelectedTypesRadioWithoutList",
                         [](zp::reg::CRegistryKey& k) { (void)k.WriteDword("nAllEventsRadio", 1); }, 0x20, 0,
                         0, -1, "Show All Times \r\nShow All Sources \r\n"}),
    [](const ::testing::TestParamInfo<StoredFilterCase>& p) { return std::string(p.param.name); });

class AldmoorEventLogFilterCommit : public ::testing::Test
{
protected:
    EventLogHive m_hive;
};

// A window with after = before, and selected types with none checked, are refused; the filter in memory
// and the section stay as they were (a Cancel after the refusal keeps the old filter).
TEST_F(AldmoorEventLogFilterCommit, RefusalsLeaveTheFilterAsItWas)
{
    (void)m_hive.Section().WriteDword("nAllTimeRadio", 1);
    (void)m_hive.Section().WriteDword("nPastTime", 2);
    (void)m_hive.Section().WriteDword("nAllEventsRadio", 1);
    (void)m_hive.Section().WriteString("strEventList", "Fan Failure");
    // The stored choices differ from the defaults in both time and types, so a refusal that reset
    // the filter would show up as well as one that took over the new choices.
    CEventFilter filter(kEventLogNames);
    filter.Load(m_hive.Section().Handle());
    const EventFilterSnapshot before = SnapshotOf(filter);

    struct Refusal
    {
        std::function<void(CEventFilter::Choices&)> make;
        const char* text;
    };
    // Taken once and used for both ends, so that after equals before exactly; two calls could
    // differ and make a valid window.
    const CZPDateTime instant = CZPDateTime::GetCurrentTime();
    const Refusal refusals[] = {
        {[&](CEventFilter::Choices& c)
         {
             c.nAllTimeRadio = 2;
             c.dtAfter = instant;
             c.dtBefore = instant;
         },
         "After date must be less than Before date"},
        {[&](CEventFilter::Choices& c)
         {
             c.nAllTimeRadio = 0;
             // The list of checked types stays empty, which is the reason for this refusal; all
             // times is chosen so that the window check cannot refuse first.
             c.nAllEventsRadio = 1;
         },
         "Select Events To Filter By!"},
    };
    for (const Refusal& r : refusals)
    {
        // Fresh choices for each refusal, so the equal dates of the first do not carry over into
        // the second.
        CEventFilter::Choices choices;
        r.make(choices);
        std::string refusal;
        EXPECT_FALSE(filter.Commit(choices, m_hive.Section().Handle(), refusal));
        EXPECT_EQ(refusal, r.text);
        EXPECT_EQ(SnapshotOf(filter), before);
    }
    EXPECT_EQ(m_hive.Section().ReadDword("nAllTimeRadio"), std::optional<DWORD>(1));
    EXPECT_EQ(m_hive.Section().ReadString("strEventList"), std::optional<std::string>("Fan Failure"));
    // The first refused choice had a window, so a date value in the section would mean that Commit
    // wrote before it had finished checking.
    EXPECT_FALSE(m_hive.Section().ReadString("dtAfterDate").has_value());
}

// Checked types with all times: mask 0x08, the OR of the flags, the names in list order; stored.
TEST_F(AldmoorEventLogFilterCommit, CheckedTypesWithAllTimes)
{
    CEventFilter filter(kEventLogNames);
    CEventFilter::Choices choices;
    choices.nAllEventsRadio = 1;
    // A type may carry more than one flag: "Online/Offline" has 0x6, two bits. Together the three
    // give 0x80000E.
    choices.checked = {{"Hardware Failure", 0x8}, {"Surge Violation", 0x800000}, {"Online/Offline", 0x6}};
    std::string refusal;
    ASSERT_TRUE(filter.Commit(choices, m_hive.Section().Handle(), refusal));
    EXPECT_EQ(filter.m_nParmsMask, 0x08);
    EXPECT_EQ(filter.m_lTypeMask, 0x8 | 0x800000 | 0x6);
    EXPECT_EQ(filter.m_strEventList, "Hardware Failure;Surge Violation;Online/Offline");
    EXPECT_EQ(m_hive.Section().ReadString("strEventList"),
              std::optional<std::string>("Hardware Failure;Surge Violation;Online/Offline"));
    EXPECT_EQ(m_hive.Section().ReadDword("nAllEventsRadio"), std::optional<DWORD>(1));
    // A second filter starts without the choices in memory, so its type mask can come only from
    // the stored names, looked up again against the threshold names.
    CEventFilter reread(kEventLogNames);
    reread.Load(m_hive.Section().Handle());
    EXPECT_EQ(reread.m_lTypeMask, filter.m_lTypeMask);
    EXPECT_EQ(reread.m_nParmsMask, 0x08);
}

// Two sources: the filter's text mask; the viewer in source mode sends the UIDs (0x10) without 0x04 and 0x20
// and names the sources; out of source mode the text goes as the mask says. 3,001 sources are all kept and
// sent.
TEST_F(AldmoorEventLogFilterCommit, SourcesAndTheSourceMode)
{
    CEventFilter filter(kEventLogNames);
    filter.AddSourceFilter("A", 11);
    filter.AddSourceFilter("B", 12);
    // Masking with 0x24 checks two bits at once: 0x04 is set by the first source and 0x20, the
    // mark of an unrestricted query, is gone.
    EXPECT_EQ(filter.m_nParmsMask & 0x24, 0x04);
    EXPECT_EQ(filter.m_strSources, "A;B");
    // The first argument switches source mode on; the second is passed through as the retrieval
    // type.
    EventQuery query = filter.MakeQuery(TRUE, 2);
    EXPECT_EQ(query.wParmsMask, 0x10);
    EXPECT_EQ(query.uids, (std::vector<long>{11, 12}));
    EXPECT_EQ(query.strSources, "A;B");
    EXPECT_EQ(query.nRetrievalType, 2);
    EXPECT_EQ(filter.BuildFilterDescription(), "Show All Times \r\nA;B \r\nShow All Event Types");
    // MakeQuery also remembers the mode: the description takes no argument, yet after this call it
    // no longer names the sources. A caller must therefore build the query before it asks for the
    // text.
    query = filter.MakeQuery(FALSE, 0);
    EXPECT_EQ(query.wParmsMask, 0x04);
    EXPECT_EQ(filter.BuildFilterDescription(),
              "Show All Times \r\nShow All Sources \r\nShow All Event Types");

    // Without this the uids 11 and 12 would still lead the list and the count below would be
    // 3,003.
    filter.ClearSourceFilter();
    EXPECT_TRUE(filter.m_strSources.empty());
    for (long uid = 1; uid <= 3001; ++uid)
        filter.AddSourceFilter("P" + std::to_string(uid), uid);
    query = filter.MakeQuery(TRUE, 0);
    // The size is asserted first, since back() on an empty vector is undefined.
    ASSERT_EQ(query.uids.size(), 3001u);
    EXPECT_EQ(query.uids.back(), 3001);
}

// The window written while the process writes a decimal comma is stored with a point and reads back equal.
TEST_F(AldmoorEventLogFilterCommit, WindowUnderDecimalCommaLocale)
{
    zp::testing::ScratchDir scratch;
    std::string error;
    const std::filesystem::path locales = zp::testing::DecimalCommaLocales(scratch.path(), error);
    ASSERT_FALSE(locales.empty()) << error;
    // LOCPATH has to be set before setlocale, which looks there for the locale's files.
    qputenv("LOCPATH", locales.c_str());
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE locale does not load";
    // Proves that the comma is really in force; otherwise the case could pass without testing
    // anything. The text is kept and compared later.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%0.1f", 1.5);
    const std::string shown = probe;

    CEventFilter filter(kEventLogNames);
    CEventFilter::Choices choices;
    choices.nAllTimeRadio = 2;
    choices.dtAfter.SetOleDate(46203.123456789);
    choices.dtBefore.SetOleDate(46204.987654321);
    std::string refusal;
    const BOOL bCommitted = filter.Commit(choices, m_hive.Section().Handle(), refusal);
    CEventFilter reread(kEventLogNames);
    // The reading happens under the comma locale too, so both directions are covered: a parser
    // that follows the locale would stop at the point and lose the fraction.
    reread.Load(m_hive.Section().Handle());
    const auto stored = m_hive.Section().ReadString("dtAfterDate");
    // Restored before the checks, because a failed ASSERT leaves the function at once and would
    // hand the comma locale to the next case.
    std::setlocale(LC_ALL, "C");
    qunsetenv("LOCPATH");

    EXPECT_EQ(shown, "1,5");
    ASSERT_TRUE(bCommitted);
    EXPECT_EQ(filter.m_nParmsMask, 0x03);
    EXPECT_EQ(stored, std::optional<std::string>("46203.123456789"));
    EXPECT_EQ(reread.m_nParmsMask, 0x03);
    // 1e-9 of a day is less than a tenth of a millisecond, so nine stored decimals must survive
    // the round trip.
    EXPECT_NEAR(reread.m_dtAfter.m_dtValue.m_dt, 46203.123456789, 1e-9);
    EXPECT_NEAR(reread.m_dtBefore.m_dtValue.m_dt, 46204.987654321, 1e-9);
}

namespace
{
struct EventLogCell
{
    // Tells which of the following members counts. Initialisers are positional, so a date is
    // written {VT_DATE, 0, date} with the long skipped.
    VARTYPE vt;
    long l = 0;
    double d = 0;
    const char* text = "";
};
using EventLogCells = std::vector<std::array<EventLogCell, 6>>;

std::array<EventLogCell, 6> GoodEventCells(long uid, DATE date, const char* text)
{
    // A row that the parser accepts: id, date, a number and three texts. The refusal cases copy it
    // and spoil a single cell, so that cell alone explains the result.
    return {{{VT_I4, uid},
             {VT_DATE, 0, date},
             {VT_I4, 900},
             {VT_BSTR, 0, 0, text},
             {VT_BSTR, 0, 0, "Fan Failure"},
             {VT_BSTR, 0, 0, "Port 1"}}};
}

// A segment array of the given cells with bounds (rows, fields).
SAFEARRAY* EventLogArray(const EventLogCells& rows, ULONG nFields = 6, UINT nDims = 2)
{
    SAFEARRAYBOUND bounds[2];
    bounds[0].cElements = static_cast<ULONG>(rows.size());
    bounds[1].cElements = nFields;
    // With nDims 1 only the first bound is used, which gives a plain list of rows without fields.
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, nDims, bounds);
    // A one-dimensional array is left unfilled, because the two indexes below would not fit it.
    // The limit of 6 keeps f inside the row's cells if more fields are asked for.
    for (std::size_t r = 0; r < rows.size() && nDims == 2; ++r)
        for (ULONG f = 0; f < nFields && f < 6; ++f)
        {
            const EventLogCell& c = rows[r][f];
            // Starts empty in each pass, so a cell with another type tag is stored as an empty
            // variant.
            zp::com::CVariant v;
            if (c.vt == VT_I4)
                v = zp::com::CVariant(static_cast<LONG>(c.l));
            else if (c.vt == VT_DATE)
                v = zp::com::CVariant::FromDate(c.d);
            else if (c.vt == VT_BSTR)
                v = zp::com::CVariant(std::string_view(c.text));
            else if (c.vt == VT_R8)
                v = zp::com::CVariant(c.d);
            // Row first, then field, as in the bounds. SafeArrayPutElement stores a copy, so v may
            // be destroyed at the end of the pass.
            const LONG index[2] = {static_cast<LONG>(r), static_cast<LONG>(f)};
            (void)SafeArrayPutElement(array, index, static_cast<VARIANT*>(&v));
        }
    // The caller owns the array and has to destroy it.
    return array;
}
} // namespace

struct SegmentCase
{
    const char* name;
    std::function<SAFEARRAY*()> make;
    // Set on the variant independently of the array, so a case can pair a null pointer with an
    // array type or leave out the element type.
    VARTYPE vt;
    // The number of events announced to the parser, which has to agree with the rows in the array.
    long count;
    bool ok;
};
void PrintTo(const SegmentCase& c, std::ostream* os)
{
    *os << EventLogCaseName(c.name);
}

class AldmoorEventLogSegments : public ::testing::TestWithParam<SegmentCase>
{
};

TEST_P(AldmoorEventLogSegments, ShapeAndFieldTypesAreChecked)
{
    const SegmentCase& c = GetParam();
    VARIANT segment;
    segment.vt = c.vt;
    segment.parray = c.make();
    EventPage page;
    // The comparison turns the BOOL into a bool, so that it can be compared with the expected
    // value.
    EXPECT_EQ(ParseEventSegment(segment, c.count, page) != FALSE, c.ok);
    if (c.ok)
    {
        EXPECT_EQ(static_cast<long>(page.events.size()), c.count);
    }
    else
    {
        // A refused segment must not leave events behind that a caller could show as a page.
        EXPECT_TRUE(page.events.empty());
    }
    // The parser leaves the array to its caller. Destroying it also clears the variants inside and
    // their strings; the cases with a null pointer have nothing to release.
    if (segment.parray != nullptr)
        (void)SafeArrayDestroy(segment.parray);
}

// A bare VT_ARRAY is accepted, and so is an array without rows when the count is 0. "NotAnArray"
// and "NullArray" also give count 0, so their refusal comes from the type or the pointer and not
// from a count that differs. "CountDiffers" announces two events for one row.
INSTANTIATE_TEST_SUITE_P(
    , AldmoorEventLogSegments,
    ::testing::Values(
        SegmentCase{
            "TwoRows",
            [] {
                return EventLogArray({GoodEventCells(7, 46000.5, "a"), GoodEventCells(6, 46000.25, "b")});
            },
            VT_ARRAY | VT_VARIANT, 2, true},
        SegmentCase{"ElementTypeLeftOutOfTheTypeWord",
                    [] { return EventLogArray({GoodEventCells(7, 46000.5, "a")}); }, VT_ARRAY, 1, true},
        SegmentCase{"NoRows", [] { return EventLogArray({}); }, VT_ARRAY | VT_VARIANT, 0, true},
        SegmentCase{"CountDiffers", [] { return EventLogArray({GoodEventCells(7, 46000.5, "a")}); },
                    VT_ARRAY | VT_VARIANT, 2, false},
        SegmentCase{"FiveFields", [] { return EventLogArray({GoodEventCells(7, 46000.5, "a")}, 5); },
                    VT_ARRAY | VT_VARIANT, 1, false},
        SegmentCase{"OneDimension", [] { return EventLogArray({GoodEventCells(7, 46000.5, "a")}, 6, 1); },
                    VT_ARRAY | VT_VARIANT, 1, false},
        SegmentCase{"NotAnArray", [] { return static_cast<SAFEARRAY*>(nullptr); }, VT_I4, 0, false},
        SegmentCase{"NullArray", [] { return static_cast<SAFEARRAY*>(nullptr); }, VT_ARRAY | VT_VARIANT, 0,
                    false},
        SegmentCase{"DateAsDouble",
                    []
                    {
                        auto cells = GoodEventCells(7, 46000.5, "a");
                        // The same number as before, but tagged as a double: the field's type is
                        // checked, not whether its value would convert.
                        cells[1] = {VT_R8, 0, 46000.5};
                        return EventLogArray({cells});
                    },
                    VT_ARRAY | VT_VARIANT, 1, false},
        SegmentCase{"IdAsText",
                    []
                    {
                        auto cells = GoodEventCells(7, 46000.5, "a");
                        cells[0] = {VT_BSTR, 0, 0, "7"};
                        return EventLogArray({cells});
                    },
                    VT_ARRAY | VT_VARIANT, 1, false}),
    [](const ::testing::TestParamInfo<SegmentCase>& p) { return std::string(p.param.name); });

// Open, Next, Next, Prev, Next on four segments: three fetched, Prev and the last Next from the cache; a
// failed fetch takes both counters back.
TEST(AldmoorEventLogPaging, EachSegmentIsFetchedOnce)
{
    CEventPages pages;
    pages.Reset(4);
    int nFetches = 0;
    // The order of calls a viewer needs: ask the cache first, and only on a miss begin a fetch and
    // add its page.
    auto next = [&]
    {
        if (pages.NextFromCache())
            return;
        pages.BeginFetch();
        ++nFetches;
        EventPage page;
        page.events.resize(1);
        // BeginFetch has already moved the current page on, so the new page's number becomes the
        // event's id and later shows which page Current returns.
        page.events[0].lUid = pages.CurrentPage();
        pages.AddFetched(std::move(page));
    };
    next(); // the opening
    EXPECT_EQ(pages.CurrentPage(), 1);
    EXPECT_FALSE(pages.CanPrev());
    next();
    next();
    // Back from 3 to 2. The following next() finds page 3 in the cache, so the fetch count stays
    // at 3.
    EXPECT_TRUE(pages.Prev());
    EXPECT_EQ(pages.Current()->events[0].lUid, 2);
    next();
    EXPECT_EQ(pages.Current()->events[0].lUid, 3);
    EXPECT_EQ(nFetches, 3);
    EXPECT_EQ(pages.PagesFetched(), 3);
    EXPECT_TRUE(pages.CanNext());
    // Moves to page 4 before any data has arrived; FetchFailed must undo that, or the viewer would
    // stand on a page it does not have.
    pages.BeginFetch();
    pages.FetchFailed();
    EXPECT_EQ(pages.CurrentPage(), 3);
    EXPECT_EQ(pages.PagesFetched(), 3);
    EXPECT_EQ(pages.Current()->events[0].lUid, 3);
    // After the failure page 4 is fetched normally. It is the last of four, so there is no next
    // page.
    next();
    EXPECT_FALSE(pages.CanNext());
    EXPECT_TRUE(pages.CanPrev());
    // A new query without segments drops the cached pages too, so Current has nothing to point to.
    pages.Reset(0);
    EXPECT_FALSE(pages.CanNext());
    EXPECT_EQ(pages.Current(), nullptr);
}

struct TypeTextCase
{
    const char* type;
    const char* description;
    const char* expected;
};
void PrintTo(const TypeTextCase& c, std::ostream* os)
{
    *os << EventLogCaseName(c.type);
}

class AldmoorEventLogRows : public ::testing::TestWithParam<TypeTextCase>
{
};

TEST_P(AldmoorEventLogRows, TypeTextWithTheCurrentThresholdNames)
{
    EventRecord event;
    event.strType = GetParam().type;
    event.strDescription = GetParam().description;
    EXPECT_EQ(EventTypeText(event, kEventLogNames), GetParam().expected);
}

// The type must match exactly: with a trailing blank it stays as it is. For "Alarm Cleared" the
// text after the description's last colon is added, without leading blanks, so "Port 3: cleared.
// Alarm Type: Threshold 3 Violation" yields "Surge Violation". Without a colon the whole
// description is added. Other types ignore the description.
INSTANTIATE_TEST_SUITE_P(
    , AldmoorEventLogRows,
    ::testing::Values(TypeTextCase{"Threshold 2 Violation", "Port 3 above 2", "High Violation"},
                      TypeTextCase{"Threshold 4 Violation", "", "Ingress Violation"},
                      TypeTextCase{"Alarm Cleared", "Port 3: cleared. Alarm Type: Threshold 3 Violation",
                                   "Alarm Cleared - Surge Violation"},
                      TypeTextCase{"Alarm Cleared", "  cleared without kind",
                                   "Alarm Cleared - cleared without kind"},
                      TypeTextCase{"Alarm Cleared", "x:   Fan", "Alarm Cleared - Fan"},
                      TypeTextCase{"Threshold 2 Violation ", "", "Threshold 2 Violation "},
                      TypeTextCase{"Fan Failure", "Alarm Type: Threshold 1 Violation", "Fan Failure"}));

TEST(AldmoorEventLogRowTexts, ThresholdNamesInTheDescription)
{
    // The text is changed in place, and whatever follows the threshold's name is cut off, here "
    // (was 3 dB)".
    std::string text = "Port 2 cleared. Alarm Type: Threshold 1 Violation (was 3 dB)";
    ApplyThresholdNames(text, kEventLogNames);
    EXPECT_EQ(text, "Port 2 cleared. Alarm Type: Low Violation");
    text = "nothing to replace";
    ApplyThresholdNames(text, kEventLogNames);
    EXPECT_EQ(text, "nothing to replace");
}

// Rows newest first; rows of one date keep the server's order and each its event's index.
TEST(AldmoorEventLogRowTexts, SortIsStableAndKeepsTheIndex)
{
    EventPage page;
    // Entries 1 and 2 share a date, which is the tie that the sort must leave in order.
    const DATE dates[] = {46000.25, 46000.5, 46000.5, 46000.75};
    for (int i = 0; i < 4; ++i)
    {
        EventRecord e;
        // The id and the source name both contain the index, so a row can be traced back to its
        // event after sorting.
        e.lUid = 10 + i;
        e.dtDate = dates[i];
        e.strType = "Fan Failure";
        e.strSourceName = "S" + std::to_string(i);
        page.events.push_back(e);
    }
    const auto rows = MakeEventRows(page, kEventLogNames);
    ASSERT_EQ(rows.size(), 4u);
    std::vector<int> order;
    for (const EventRow& row : rows)
    {
        order.push_back(row.nIndex);
        // Column 3 holds the id and column 1 the source. Both must belong to the event that nIndex
        // points to, or a selected row would open the wrong one.
        EXPECT_EQ(row.texts[3], std::to_string(10 + row.nIndex));
        EXPECT_EQ(row.texts[1], "S" + std::to_string(row.nIndex));
    }
    // 46000.75 comes first, then the two at 46000.5 in their original order, then 46000.25.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));
}

struct ExportFieldCase
{
    const char* text;
    const char* field;
};
void PrintTo(const ExportFieldCase& c, std::ostream* os)
{
    *os << EventLogCaseName(c.text);
}

class AldmoorEventLogExportLines : public ::testing::TestWithParam<ExportFieldCase>
{
};

TEST_P(AldmoorEventLogExportLines, FieldAsASpreadsheetReadsIt)
{
    EXPECT_EQ(EventExportField(GetParam().text), GetParam().field);
}

// A comma or a quote puts the field in quotes, with inner quotes doubled. A leading =, +, - or @
// gets an apostrophe, since a spreadsheet would read it as a formula; the minus inside "a-b" is
// left alone. The apostrophe is added before the quoting, so "=a,b" has it inside the quotes.
INSTANTIATE_TEST_SUITE_P(, AldmoorEventLogExportLines,
                         ::testing::Values(ExportFieldCase{"Port 1", "Port 1"},
                                           ExportFieldCase{"Port 1, east", "\"Port 1, east\""},
                                           ExportFieldCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                                           ExportFieldCase{"=1+1", "'=1+1"}, ExportFieldCase{"-x", "'-x"},
                                           ExportFieldCase{"+x", "'+x"},
                                           ExportFieldCase{"@SUM(A1)", "'@SUM(A1)"},
                                           ExportFieldCase{"=a,b", "\"'=a,b\""},
                                           ExportFieldCase{"a-b", "a-b"}, ExportFieldCase{"", ""}));

TEST(AldmoorEventLogExportLine, SixFieldsInOrder)
{
    EventRecord event;
    event.lUid = 42;
    event.dtDate = 46010.5; // 2025-12-19 12:00 UTC
    event.strSourceName = "Port 1, east";
    event.strType = "Alarm Cleared";
    // The line break would split the record, so it becomes " -" in the export.
    event.strDescription = "a\r\nb. Alarm Type: Threshold 2 Violation";
    // Date and time are formatted by the same functions with the same flags, so the expected line
    // does not fix a date format.
    std::string date, time;
    CZPDateTime when;
    when.SetOleDate(event.dtDate);
    (void)CZPDateTime::FormatDateOf(date, &when, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &when, TRUE, TRUE);
    // The type field shows the current threshold name, while the description keeps "Threshold 2
    // Violation" as the server sent it.
    EXPECT_EQ(EventExportLine(event, kEventLogNames), "42,\"Port 1, east\",Alarm Cleared - High Violation," +
                                                          date + "," + time +
                                                          ",a -b. Alarm Type: Threshold 2 Violation");
    // A title, an empty line and the column names, in the order in which EventExportLine writes
    // its fields.
    EXPECT_EQ(EventExportHeaderLines(),
              (std::vector<std::string>{"EventLog Export File", "",
                                        "Event ID,Source,Event Type,Date,Time,Description"}));
}
