// The quarter-hour grid, the graph request and its stored form, and the application's services (settings,
// connection, keep-alive, server clock), against stand-ins of the servers. No widgets.
#include "KestlingFakes.h"
#include "KestlingTestTime.h"
#include "ZpTesting.h"

#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/QuarterHour.h"

#include "ScratchHives.h"

#include "Time/SystemClock.h"
#include "Ui/RecordingUiService.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace
{
// Takes the parts as UTC. The fixtures pin the zone to UTC, so that KgText gives back the same
// parts on every machine.
CZPDateTime KgAt(int year, int month, int day, int hour, int minute, int second)
{
    const time_t t = KestlingUtc(year, month, day, hour, minute, second);
    CZPDateTime value;
    value.SetFromTimeT(&t);
    return value;
}

// Dates are compared as text, so a failure shows readable times. An invalid date becomes a word,
// because its parts mean nothing.
std::string KgText(const CZPDateTime& t)
{
    if (t.m_dtValue.GetStatus() != COleDateTime::valid)
        return "invalid";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.GetYear(), t.GetMonth(), t.GetDay(),
                  t.GetHour(), t.GetMinute(), t.GetSecond());
    return text;
}

// Changing TZ is not enough by itself: tzset makes the C library read it again.
void KgPinZone()
{
    qputenv("TZ", "UTC");
    ::tzset();
}

// This section already ends in "Settings", and the values lie in a further "Settings" key below
// it. The tests therefore open or create that second level themselves.
constexpr const char* kKgSection = "Software\\Kestrow\\Morvane Performance History\\All Versions\\Settings";
} // namespace

// ---------------------------------------------------------------------------------------------------------
class KestlingGraphs1TimeRounding : public ::testing::Test
{
protected:
    void SetUp() override { KgPinZone(); }
};

// The minute alone decides and seconds are ignored: 10:07:59 goes down to 10:00, while 10:08:00
// goes up to 10:15. Rounding up can carry over the hour and even the year, as in the row of 31
// December.
TEST_F(KestlingGraphs1TimeRounding, RoundToQuarterHourTable)
{
    struct Case
    {
        CZPDateTime in;
        const char* out;
    };
    const Case cases[] = {
        {KgAt(2026, 6, 10, 10, 7, 59), "2026-06-10 10:00:00"},
        {KgAt(2026, 6, 10, 10, 8, 0), "2026-06-10 10:15:00"},
        {KgAt(2026, 6, 10, 10, 52, 30), "2026-06-10 10:45:00"},
        {KgAt(2026, 6, 10, 10, 53, 0), "2026-06-10 11:00:00"},
        {KgAt(2026, 12, 31, 23, 58, 0), "2027-01-01 00:00:00"},
        {KgAt(2026, 6, 10, 10, 22, 59), "2026-06-10 10:15:00"},
        {KgAt(2026, 6, 10, 10, 23, 0), "2026-06-10 10:30:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, KgText(RoundToQuarterHour(c.in))) << KgText(c.in);
    // An invalid date must come back invalid instead of turning into some quarter hour.
    CZPDateTime invalid;
    invalid.m_dtValue.SetStatus(COleDateTime::invalid);
    EXPECT_EQ("invalid", KgText(RoundToQuarterHour(invalid)));
}

// Seconds are rounded to the minute first, which changes the result at the border: 10:07:30
// becomes 10:08 and then 10:15, where RoundToQuarterHour would give 10:00.
TEST_F(KestlingGraphs1TimeRounding, BeforeNowRoundsTheSecondsFirstAndNeverReachesThePresent)
{
    // At a present of 12:00 the first two values lie far enough back for the cap not to touch
    // them; only 11:55 reaches it.
    zp::time::CScopedSystemClock clock(KestlingUtc(2026, 6, 10, 12, 0, 0));
    EXPECT_EQ("2026-06-10 10:15:00", KgText(RoundToQuarterHourBeforeNow(KgAt(2026, 6, 10, 10, 7, 30))));
    EXPECT_EQ("2026-06-10 11:00:00", KgText(RoundToQuarterHourBeforeNow(KgAt(2026, 6, 10, 10, 52, 30))));
    // Five minutes before the present rounds to the present itself: the last quarter hour before it.
    EXPECT_EQ(KgText(LastQuarterHourBeforeNow()),
              KgText(RoundToQuarterHourBeforeNow(KgAt(2026, 6, 10, 11, 55, 0))));
    // The result lies strictly before the present: at 12:00 sharp it is 11:45, not 12:00.
    EXPECT_EQ("2026-06-10 11:45:00", KgText(LastQuarterHourBeforeNow()));
}

// This goes down to a quarter hour and never to the nearest one: 10:53 gives 10:45. A present
// exactly on a quarter hour gives the one before, so 10:00:00 leads back to 09:45.
TEST_F(KestlingGraphs1TimeRounding, LastQuarterHourBeforeNowTable)
{
    struct Case
    {
        int minute;
        int second;
        const char* out;
    };
    const Case cases[] = {
        {7, 10, "2026-06-10 10:00:00"}, {8, 0, "2026-06-10 10:00:00"},  {0, 0, "2026-06-10 09:45:00"},
        {15, 0, "2026-06-10 10:00:00"}, {53, 0, "2026-06-10 10:45:00"}, {52, 30, "2026-06-10 10:45:00"},
    };
    // The starting time does not matter, since each row sets the clock before it is read.
    zp::time::CScopedSystemClock clock(0);
    for (const Case& c : cases)
    {
        clock.Set(KestlingUtc(2026, 6, 10, 10, c.minute, c.second));
        EXPECT_EQ(c.out, KgText(LastQuarterHourBeforeNow())) << c.minute << ":" << c.second;
    }
}

TEST_F(KestlingGraphs1TimeRounding, DateTimeAdditions)
{
    CZPDateTime t;
    // SetFromParts returns 0 when the parts form a real date.
    EXPECT_EQ(0, t.SetFromParts(2026, 6, 10, 10, 15, 0, FALSE));
    t -= COleDateTimeSpan(0, 0, 15, 0);
    EXPECT_EQ("2026-06-10 10:00:00", KgText(t));
    // 30 February is refused, and the object becomes invalid instead of keeping its earlier value
    // of 10:00.
    EXPECT_NE(0, t.SetFromParts(2026, 2, 30, 10, 0, 0, FALSE));
    EXPECT_EQ("invalid", KgText(t));
    // The date comes from the first value and the time of day from the second, whose own date is
    // the zero day of COleDateTime. With these flags the 45 seconds are dropped.
    const CZPDateTime joined(COleDateTime(2026, 6, 3, 0, 0, 0), COleDateTime(1899, 12, 30, 17, 20, 45), TRUE,
                             FALSE);
    EXPECT_EQ("2026-06-03 17:20:00", KgText(joined));
}

// ---------------------------------------------------------------------------------------------------------
class KestlingGraphs1Request : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        ScratchHivesTest::SetUp();
        KgPinZone();
    }
    // Runs even after a failed ASSERT has left the test early, so the comma locale cannot leak
    // into the tests that follow.
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        ScratchHivesTest::TearDown();
    }
    // The caller owns the key and has to close it.
    HKEY Section() { return CreateKey(HKEY_CURRENT_USER, kKgSection); }
};

TEST_F(KestlingGraphs1Request, AFreshRegistryLeavesTheDefaults)
{
    // At 10:53 the last quarter hour is 10:45, and the times expected below follow from it.
    zp::time::CScopedSystemClock clock(KestlingUtc(2026, 6, 10, 10, 53, 0));
    CGraphRequest request;
    HKEY section = Section();
    request.LoadSettings(section);
    RegCloseKey(section);
    EXPECT_EQ(0, request.m_nGraphType);
    // Only the first statistic is on by default, so a fresh request already has one to draw.
    EXPECT_EQ((std::array<int, 7>{1, 0, 0, 0, 0, 0, 0}), request.m_bStatistic);
    EXPECT_EQ(0, request.m_nIncrement);
    EXPECT_EQ(0, request.m_nRadio);
    EXPECT_DOUBLE_EQ(5.0, request.m_dFrequency);
    // The windows: N the last quarter hour, M local midnight, Q a day before N.
    EXPECT_EQ("2026-06-10 10:45:00", KgText(request.m_twEnd));
    EXPECT_EQ("2026-06-09 10:45:00", KgText(request.m_twStart));
    EXPECT_EQ("2026-06-10 00:00:00", KgText(request.m_multiDayEnd));
    EXPECT_EQ("2026-06-09 00:00:00", KgText(request.m_multiDayStart));
    EXPECT_EQ("2026-06-09 10:45:00", KgText(request.m_dayStart));
    // The start is one day and one hour before the end. This gives a daily window from 09:45 to
    // 10:45, with the start time of day before the end time, as graph type 5 demands.
    EXPECT_EQ("2026-06-09 09:45:00", KgText(request.m_mdtwStart));
    EXPECT_EQ("2026-06-10 10:45:00", KgText(request.m_mdtwEnd));
}

TEST_F(KestlingGraphs1Request, StoredValuesAreReadAndAMissingOneLeavesItsField)
{
    HKEY section = Section();
    HKEY settings = CreateKey(section, "Settings");
    SetValue(settings, "Frequency", REG_SZ, "12.50");
    const DWORD three = 3;
    // SetValue takes its data as a string of bytes, so the number is handed over as its four raw
    // bytes.
    SetValue(settings, "Radio", REG_DWORD, std::string(reinterpret_cast<const char*>(&three), 4));
    SetValue(settings, "Maximum", REG_SZ, "1"); // not a DWORD: the field stays
    RegCloseKey(settings);
    CGraphRequest request;
    request.LoadSettings(section);
    RegCloseKey(section);
    EXPECT_DOUBLE_EQ(12.5, request.m_dFrequency);
    EXPECT_EQ(3, request.m_nRadio);
    // The stored "1" has the wrong type and must not switch the statistic on.
    EXPECT_EQ(0, request.m_bStatistic[1]);
}

// The frequency is stored as text, so it must be written and read with a decimal point whatever
// the locale. Otherwise a value saved under one locale would be misread under another.
TEST_F(KestlingGraphs1Request, SavedAndLoadedBackUnderADecimalCommaLocale)
{
    std::string error;
    const std::filesystem::path where = zp::testing::DecimalCommaLocales(m_dir / "locales", error);
    if (where.empty())
        FAIL() << error;
    // Must be set before setlocale, which looks for the locale's files in this folder.
    qputenv("LOCPATH", where.c_str());
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.UTF-8")) << "the comma locale";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    // Without this check the test could pass under a locale that writes a point, and would then
    // prove nothing.
    ASSERT_STREQ("1,50", probe) << "the locale writes a decimal comma";

    CGraphRequest request;
    request.m_dFrequency = 12.5;
    request.m_nGraphType = 1;
    request.m_bStatistic = {0, 1, 1, 0, 0, 0, 1};
    request.m_nIncrement = 2;
    request.m_nRadio = 4;
    HKEY section = Section();
    request.SaveSettings(section);
    HKEY settings = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyEx(section, "Settings", 0, KEY_READ, &settings));
    char text[32] = {};
    DWORD type = 0;
    DWORD size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueEx(settings, "Frequency", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    RegCloseKey(settings);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // The size read back is 5, one for each character, so no terminating zero was stored with the
    // text.
    EXPECT_EQ("12.50", std::string(text, size)); // without its terminating zero
    CGraphRequest back;
    back.LoadSettings(section);
    RegCloseKey(section);
    // A locale-dependent conversion would stop at the point and give 12.
    EXPECT_DOUBLE_EQ(12.5, back.m_dFrequency);
    EXPECT_EQ(1, back.m_nGraphType);
    EXPECT_EQ(request.m_bStatistic, back.m_bStatistic);
    EXPECT_EQ(2, back.m_nIncrement);
    EXPECT_EQ(4, back.m_nRadio);
    // Only the variable is undone here; the locale itself is reset in TearDown.
    qunsetenv("LOCPATH");
}

// A launch with a date opens on an hour either side of it, here 08:00 to 10:00, but the end is cut
// to the last quarter hour before 09:20, which is 09:15.
TEST_F(KestlingGraphs1Request, ADatedLaunchPlacesTheWindowAndItsFirstLoadKeepsTypeAndIncrement)
{
    zp::time::CScopedSystemClock clock(KestlingUtc(2026, 6, 10, 9, 20, 0));
    CPSVLaunchState launch;
    launch.bLaunchDate = true;
    launch.launchDate = KgAt(2026, 6, 10, 9, 0, 0);
    // The request works on the launch state it is given by address, so that object has to outlive
    // the request.
    CGraphRequest request(&launch);
    EXPECT_EQ("2026-06-10 08:00:00", KgText(request.m_twStart));
    EXPECT_EQ("2026-06-10 09:15:00", KgText(request.m_twEnd)); // the earlier of N and the launch plus an hour

    HKEY section = Section();
    CGraphRequest stored;
    stored.m_nGraphType = 3;
    stored.m_nIncrement = 1;
    stored.m_nRadio = 2;
    stored.SaveSettings(section);
    // The first load leaves type and increment at 0 so that the window set by the launch is shown
    // as meant, while the radio choice is taken from the registry.
    request.LoadSettings(section);
    EXPECT_EQ(0, request.m_nGraphType);
    EXPECT_EQ(0, request.m_nIncrement);
    EXPECT_EQ(2, request.m_nRadio);
    // The second load is an ordinary one and now takes the stored type 3 and increment 1.
    request.LoadSettings(section);
    RegCloseKey(section);
    EXPECT_EQ(3, request.m_nGraphType);
    EXPECT_EQ(1, request.m_nIncrement);
}

// The first load must count as done even when there is nothing to read. Otherwise a later load
// would still be treated as the first and skip the type and increment.
TEST_F(KestlingGraphs1Request, TheFirstLoadEndsAlsoWhenTheKeyIsMissing)
{
    CPSVLaunchState launch;
    launch.bLaunchDate = true;
    CGraphRequest request(&launch);
    request.LoadSettings(HKEY_CURRENT_USER); // no "Settings" below it
    EXPECT_FALSE(launch.bFirstLoad);
}

TEST_F(KestlingGraphs1Request, TheTimesOfEachGraphType)
{
    struct Case
    {
        int type;
        // Pointers to members let one loop check which pair of fields each type reads and writes.
        CZPDateTime CGraphRequest::*start;
        CZPDateTime CGraphRequest::*end;
    };
    // Types 0 to 2 share one window, while 3, 4 and 5 each have a pair of their own. A window set
    // for a summary is therefore also that of the detail graph.
    const Case cases[] = {
        {0, &CGraphRequest::m_twStart, &CGraphRequest::m_twEnd},
        {1, &CGraphRequest::m_twStart, &CGraphRequest::m_twEnd},
        {2, &CGraphRequest::m_twStart, &CGraphRequest::m_twEnd},
        {3, &CGraphRequest::m_dayStart, &CGraphRequest::m_dayEnd},
        {4, &CGraphRequest::m_multiDayStart, &CGraphRequest::m_multiDayEnd},
        {5, &CGraphRequest::m_mdtwStart, &CGraphRequest::m_mdtwEnd},
    };
    const CZPDateTime s = KgAt(2026, 1, 2, 3, 0, 0);
    const CZPDateTime e = KgAt(2026, 1, 2, 4, 0, 0);
    for (const Case& c : cases)
    {
        CGraphRequest request;
        request.m_nGraphType = c.type;
        request.SetStartTime(s);
        request.SetEndTime(e);
        EXPECT_EQ(KgText(s), KgText(request.*c.start)) << c.type;
        EXPECT_EQ(KgText(e), KgText(request.*c.end)) << c.type;
        // The getters must choose the same pair as the setters, or a request would not return the
        // times just set.
        EXPECT_EQ(KgText(s), KgText(request.GetStartTime())) << c.type;
        EXPECT_EQ(KgText(e), KgText(request.GetEndTime())) << c.type;
    }
    CGraphRequest other;
    // An unknown type must not write into the window of another type: the setters do nothing, and
    // the getter falls back on the shared window of types 0 to 2.
    other.m_nGraphType = 9;
    // The copy is taken before the setters run, so the loop below can tell whether a field was
    // changed.
    const CGraphRequest before = other;
    other.SetStartTime(s);
    other.SetEndTime(e);
    for (const Case& c : cases)
    {
        EXPECT_EQ(KgText(before.*c.start), KgText(other.*c.start));
        EXPECT_EQ(KgText(before.*c.end), KgText(other.*c.end));
    }
    EXPECT_EQ(KgText(other.m_twStart), KgText(other.GetStartTime()));
}

// ---------------------------------------------------------------------------------------------------------
class KestlingGraphs1Services : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        ScratchHivesTest::SetUp();
        KgPinZone();
        m_app.SetFrame(&m_frame);
        m_app.SetServerInfoSource(FakePSVServerInfo);
        // The pause between connection checks is replaced by an empty function, so the polling
        // tests do not wait.
        m_app.SetCheckPause([] {});
    }

    // The server stands above the app that is built on it, so it exists first and is destroyed
    // last.
    CFakePSVServer m_server;
    CFakePSVFrame m_frame;
    CPerformanceStatisticsViewApp m_app{m_server};
    zp::ui::CRecordingUiService m_ui;
};

// The registry holds the position in the list of steps, not the step: 10 is stored as 0, 5 as 1
// and 2 as 2. Changing that order would alter the meaning of stored values.
TEST_F(KestlingGraphs1Services, TheStepSizeIsSavedAtExitAndReadAtTheNextStart)
{
    struct Case
    {
        int step;
        DWORD index;
    };
    for (const Case& c : {Case{2, 2}, Case{5, 1}, Case{10, 0}})
    {
        {
            // The first app lives only in this block, so the second one can learn the step from
            // the registry alone.
            CFakePSVServer server;
            CPerformanceStatisticsViewApp app(server);
            app.SetRefLevelStep(c.step);
            app.ExitInstance();
        }
        HKEY settings = CreateKey(HKEY_CURRENT_USER, std::string(kKgSection) + "\\Settings");
        DWORD type = 0;
        // Starts at a value no step uses, so an index that was not filled in cannot pass for a
        // real one.
        DWORD index = 99;
        DWORD size = sizeof index;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueEx(settings, "Step Size", nullptr, &type,
                                                 reinterpret_cast<BYTE*>(&index), &size));
        RegCloseKey(settings);
        EXPECT_EQ(c.index, index) << c.step;
        CFakePSVServer server;
        CPerformanceStatisticsViewApp next(server);
        // 0 is not a step in the list, so the value expected below has to come from LoadStepSize.
        next.SetRefLevelStep(0);
        next.LoadStepSize();
        EXPECT_EQ(c.step, next.GetRefLevelStep());
    }
}

TEST_F(KestlingGraphs1Services, AStepSizeOutsideTheListReadsAsTenAndAMissingOneKeepsTheDefault)
{
    // Nothing has been stored yet, so the default of 10 remains.
    m_app.LoadStepSize();
    EXPECT_EQ(10, m_app.GetRefLevelStep());
    HKEY settings = CreateKey(HKEY_CURRENT_USER, std::string(kKgSection) + "\\Settings");
    const DWORD seven = 7;
    SetValue(settings, "Step Size", REG_DWORD, std::string(reinterpret_cast<const char*>(&seven), 4));
    RegCloseKey(settings);
    // Set to 2 first, so that the 10 below comes from reading the unknown index 7 and not from a
    // default left in place.
    m_app.SetRefLevelStep(2);
    m_app.LoadStepSize();
    EXPECT_EQ(10, m_app.GetRefLevelStep());
    EXPECT_EQ(10, m_app.GetScale());
}

TEST_F(KestlingGraphs1Services, TheServerClockIsMadeForEveryReadingAndGivesTheZeroDateWhenMissing)
{
    // The security server's clock where none can be reached (no remoting here).
    EXPECT_EQ("1899-12-30 00:00:00", KgText(m_app.ServerNow()));
    m_app.SetClockServerName("srv");
    m_app.SetServerClockFactory([](const std::string&, std::unique_ptr<IZPServerClock>*)
                                { return REGDB_E_CLASSNOTREG; });
    const CZPDateTime none = m_app.ServerNow();
    // The zero date counts as valid, so the status does not tell a caller that the clock could not
    // be read; only the value does.
    EXPECT_EQ(COleDateTime::valid, none.m_dtValue.GetStatus());
    EXPECT_EQ("1899-12-30 00:00:00", KgText(none));

    class CFixedClock final : public IZPServerClock
    {
    public:
        // Half a day in the fraction stands for noon, so a reading that lost the time of day would
        // show.
        HRESULT GetServerTime(DATE* now) override
        {
            *now = 46000.5;
            return S_OK;
        }
    };
    int made = 0;
    std::string machine;
    m_app.SetServerClockFactory(
        [&](const std::string& server, std::unique_ptr<IZPServerClock>* clock)
        {
            ++made;
            machine = server;
            *clock = std::make_unique<CFixedClock>();
            return S_OK;
        });
    EXPECT_DOUBLE_EQ(46000.5, m_app.ServerNow().m_dtValue.m_dt);
    EXPECT_DOUBLE_EQ(46000.5, m_app.ServerNow().m_dtValue.m_dt);
    // Two readings make two clocks: the object is not kept, so a factory set later takes effect at
    // the next reading.
    EXPECT_EQ(2, made);
    EXPECT_EQ("srv", machine);
}

TEST_F(KestlingGraphs1Services, TheConnectionPollsItsCheckAndThePingReachesBothObjectsAlone)
{
    // A ping before the connection must neither fail nor reach either object.
    m_app.PingServer(); // before the connection: nothing
    EXPECT_EQ(0, m_server.record.dataViewPings + m_server.record.permissionPings);
    const HRESULT connecting = static_cast<HRESULT>(0x80044023u);
    // Three answers of "still connecting" and then success make the four checks counted below.
    m_server.checkResults = {connecting, connecting, connecting, S_OK};
    m_app.SetPortUid(77);
    m_app.SetToken(4242);
    ASSERT_TRUE(m_app.ConnectToServer(77, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 4242, "P"));
    EXPECT_TRUE(m_ui.messageBoxes.empty());
    EXPECT_EQ(4, m_server.record.checks);
    ASSERT_EQ(1u, m_server.record.connects.size());
    // The pair holds the token first and the port second, the reverse of their order in
    // ConnectToServer.
    EXPECT_EQ(std::make_pair(4242L, 77L), m_server.record.connects[0]);
    EXPECT_EQ("srv", m_server.record.machine);
    m_app.PingServer();
    m_app.PingServer();
    EXPECT_EQ(2, m_server.record.dataViewPings);
    EXPECT_EQ(2, m_server.record.permissionPings);
    // Each object is made once and kept for later pings, although both were pinged twice.
    EXPECT_EQ(1, m_server.record.dataViewsMade);
    EXPECT_EQ(1, m_server.record.permissionsMade);
    m_app.ExitInstance();
    // Ending twice must disconnect only once, so the first call has to leave nothing for the
    // second to close.
    m_app.ExitInstance();
    EXPECT_EQ(1, m_server.record.disconnects);
}

// In each case the connection fails with exactly one message. The cases break at different points:
// before the server is used, when its objects are made, when connecting, and while waiting for the
// card.
TEST_F(KestlingGraphs1Services, ConnectionFailuresAreReportedAndEndTheViewer)
{
    struct Case
    {
        const char* name;
        HRESULT create;
        HRESULT connect;
        std::deque<HRESULT> checks;
        bool serverInfo;
        std::string message;
        // The frame is told to quit in every case but the missing server information, where the
        // connection is never begun.
        int quits;
    };
    const HRESULT connecting = static_cast<HRESULT>(0x80044023u);
    const Case cases[] = {
        {"no server information",
         S_OK,
         S_OK,
         {},
         false,
         "Cannot initialize Zephrin Client. Server information is missing in the registry!",
         0},
        {"no free connection",
         S_OK,
         static_cast<HRESULT>(0x80044310u),
         {},
         true,
         "The maximum number of connections has been reached.  Please try again later. ",
         1},
        {"the card never connects", S_OK, S_OK, {connecting}, true, "  Unable to connect.", 1},
        {"the server is gone",
         static_cast<HRESULT>(0x800706BAu),
         S_OK,
         {},
         true,
         "Error communcating with the server.  Check the status of the Zephrin server.",
         1},
    };
    for (const Case& c : cases)
    {
        // A fresh rig for each case starts its counters at zero, so the calls of one failure do
        // not add to those of the next.
        CFakePSVConnectRig rig(c.create, c.connect, c.checks);
        if (c.serverInfo)
            rig.app.SetServerInfoSource(FakePSVServerInfo);
        else
            rig.app.SetServerInfoSource([](const std::string&)
                                        { return std::unique_ptr<CViewerServerInfo>(); });
        zp::ui::CRecordingUiService ui;
        EXPECT_FALSE(rig.app.ConnectToServer(1, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 1, "P"))
            << c.name;
        ASSERT_EQ(1u, ui.messageBoxes.size()) << c.name;
        // The texts are compared whole, with their double, leading and trailing spaces.
        EXPECT_EQ(c.message, ui.messageBoxes[0].text) << c.name;
        EXPECT_EQ(c.quits, rig.frame.quits) << c.name;
        if (!c.serverInfo)
        {
            // Without server information the attempt ends before a data view is made.
            EXPECT_EQ(0, rig.server.record.dataViewsMade) << c.name;
        }
        if (!c.checks.empty())
        {
            // The first check is followed by kConnectChecks further ones before the app gives up,
            // which also proves that the waiting ends.
            EXPECT_EQ(1 + CPerformanceStatisticsViewApp::kConnectChecks, rig.server.record.checks) << c.name;
        }
    }
}
