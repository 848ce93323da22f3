// The enhanced-alarm data object against scripted stand-ins of the alarm server's EnhancedAlarm object and
// the security server's permission check: connect, the permission answers, the busy retries on an injected
// clock, the ten-record cache, reload, delete and the limits on what the server claims.
#include "Client/Fellgrave/EAAlarmData.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "ScratchHives.h"

#include "Ui/RecordingUiService.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Script and record in one: the tests set the answers here and read the counters back. All the
// fakes refer to the same log, so the counts run on when a new Connect creates new server objects.
struct FgServerLog
{
    int permissionCreations = 0;
    int alarmCreations = 0;
    int listCalls = 0;
    int dataCalls = 0;
    int pingsAS = 0;
    int pingsSS = 0;
    std::vector<std::uint32_t> deleted;
    std::vector<std::uint32_t> askedIds;
    std::deque<HRESULT> permissionCreate; // answers of the creations, then S_OK
    std::deque<HRESULT> listAnswers;      // answers of GetThresholdList, then S_OK
    HRESULT permissionHr = S_OK;
    long granted = 1;
    long code = 0;
    HRESULT dataHr = S_OK;
    // Claimed and sent numbers are separate so that a test can let the server announce more than
    // it delivers.
    std::uint16_t claimedFreqs = 3;
    std::size_t sentFreqs = 3;
    std::uint32_t claimedCount = 2;
    // Each entry is alarm id, alarm type, start time and stop time, so alarm 8 has type 1 and runs
    // from 300 to 400.
    std::vector<ZP_CEAThresholdList> list{{7, 0, 100, 200}, {8, 1, 300, 400}};
};

class FgFakeAlarm final : public IEAEnhancedAlarm
{
public:
    explicit FgFakeAlarm(FgServerLog& log) : m_log(log) {}
    HRESULT GetThresholdList(long, long, const std::uint32_t ids[4], std::uint32_t& count,
                             std::vector<ZP_CEAThresholdList>& list) override
    {
        ++m_log.listCalls;
        m_log.askedIds.assign(ids, ids + 4);
        HRESULT hr = S_OK;
        // Each call uses up one scripted answer; with an empty queue the call succeeds. A test for
        // endless failure must therefore queue more answers than the code under test can ask for.
        if (!m_log.listAnswers.empty())
        {
            hr = m_log.listAnswers.front();
            m_log.listAnswers.pop_front();
        }
        // As long as the answer is a failure, the caller's list and count stay as they were.
        if (SUCCEEDED(hr))
        {
            list = m_log.list;
            count = m_log.claimedCount;
        }
        return hr;
    }
    // The points are filled in before dataHr is returned, so a scripted failure still comes with a
    // complete-looking answer that the caller has to ignore.
    HRESULT GetThresholdData(std::uint32_t alarmId, std::uint16_t, ZP_CEAThresholdAnswer& answer) override
    {
        ++m_log.dataCalls;
        answer.usNumFreqs = m_log.claimedFreqs;
        answer.usNumScans = 4;
        for (std::size_t i = 0; i < m_log.sentFreqs; ++i)
        {
            ZP_CEAThresholdPoint p;
            p.usFrequency = static_cast<std::uint16_t>(1000 + i);
            // The alarm id doubles as the threshold, which makes the records of different alarms
            // distinguishable.
            p.nThreshold = static_cast<std::int16_t>(alarmId);
            answer.points.push_back(p);
        }
        return m_log.dataHr;
    }
    HRESULT DeleteEnhancedAlarm(std::uint32_t alarmId) override
    {
        m_log.deleted.push_back(alarmId);
        return S_OK;
    }
    HRESULT Ping() override
    {
        ++m_log.pingsAS;
        return S_OK;
    }

private:
    FgServerLog& m_log;
};

class FgFakePermission final : public IEAPermission
{
public:
    explicit FgFakePermission(FgServerLog& log) : m_log(log) {}
    HRESULT CheckPermission(long, long bit, long& granted, long& code) override
    {
        // Checked on each query, so any test that reaches the permission check also pins the
        // permission bit asked for.
        EXPECT_EQ(0x80, bit);
        if (FAILED(m_log.permissionHr))
            return m_log.permissionHr;
        granted = m_log.granted;
        code = m_log.code;
        return S_OK;
    }
    HRESULT Ping() override
    {
        ++m_log.pingsSS;
        return S_OK;
    }

private:
    FgServerLog& m_log;
};

class FgFakeFactory final : public IEAServerFactory
{
public:
    explicit FgFakeFactory(FgServerLog& log) : m_log(log) {}
    void SetServer(const std::string& machine, CViewerServerInfo*) override { this->machine = machine; }
    HRESULT CreatePermission(std::unique_ptr<IEAPermission>& made) override
    {
        ++m_log.permissionCreations;
        // A scripted S_OK falls through and makes the object like an empty queue does; only a
        // failure ends the call early.
        if (!m_log.permissionCreate.empty())
        {
            const HRESULT hr = m_log.permissionCreate.front();
            m_log.permissionCreate.pop_front();
            if (FAILED(hr))
                return hr;
        }
        made = std::make_unique<FgFakePermission>(m_log);
        return S_OK;
    }
    HRESULT CreateEnhancedAlarm(std::unique_ptr<IEAEnhancedAlarm>& made) override
    {
        ++m_log.alarmCreations;
        made = std::make_unique<FgFakeAlarm>(m_log);
        return S_OK;
    }
    std::string machine;

private:
    FgServerLog& m_log;
};

// Runs the data object against the fakes, with posted messages collected in a vector and message
// boxes recorded. Time is simulated: a sleep only advances the counters, so waits of minutes take
// no real time.
class Fellgrave1AlarmData : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        ScratchHivesTest::SetUp();
        m_data = std::make_unique<ZP_CEAAlarmData>(m_factory);
        m_data->SetServerInfoSource([](const std::string&) { return std::make_unique<CViewerServerInfo>(); });
        m_data->SetPoster([this](UINT msg) { posted.push_back(msg); });
        m_data->SetClock([this] { return m_now; },
                         [this](int ms)
                         {
                             m_sleptMs += ms;
                             m_nowMs += ms;
                             // Whole seconds on top of the start value: five sleeps of 200 ms give
                             // 1000 ms and a clock of 1000001. The value is recomputed from
                             // m_nowMs, so a direct change of m_now lasts only until the next
                             // sleep.
                             m_now = 1000000 + m_nowMs / 1000;
                         });
    }
    void TearDown() override
    {
        // Destroyed while the scratch hives still exist and before the members that its callbacks
        // refer to.
        m_data.reset();
        ScratchHivesTest::TearDown();
    }
    HRESULT Connect()
    {
        const std::uint32_t ids[4] = {1, 2, 3, 4};
        return m_data->Connect("zephrin", 55, 1, ids, 99);
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : ui.messageBoxes)
            texts.push_back(box.text);
        return texts;
    }

    zp::ui::CRecordingUiService ui;
    FgServerLog log;
    FgFakeFactory m_factory{log};
    std::unique_ptr<ZP_CEAAlarmData> m_data;
    std::vector<UINT> posted;
    time_t m_now = 1000000;
    long long m_nowMs = 0;
    long long m_sleptMs = 0;
};

// The four ids must arrive in order, and a plain success shows no box and posts nothing.
TEST_F(Fellgrave1AlarmData, ConnectReadsTheListWithTheIds)
{
    ASSERT_EQ(S_OK, Connect());
    EXPECT_EQ("zephrin", m_factory.machine);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4}), log.askedIds);
    ASSERT_EQ(2u, m_data->ThresholdList().size());
    EXPECT_EQ(8u, m_data->ThresholdList()[1].ulAlarmId);
    EXPECT_TRUE(ui.messageBoxes.empty());
    EXPECT_TRUE(posted.empty());
}

TEST_F(Fellgrave1AlarmData, PermissionAnswers)
{
    struct Case
    {
        long granted, code;
        std::string text;
        bool loggedOff;
    };
    // In the first case the permission is granted and yet refused, because code 30 outranks it.
    // The other two differ only in the code, which selects the text when the permission is not
    // granted.
    const Case cases[] = {
        {1, 30,
         "The administrator has logged you off the system. Please exit the application and log back in. ",
         true},
        {0, 0,
         "You do not have access to this command. Please contact your system administrator for more "
         "information.",
         false},
        {0, 7, "Unknown ObjectStore error", false},
    };
    for (const Case& c : cases)
    {
        ui.messageBoxes.clear();
        posted.clear();
        // Connect checks the permission too, so it gets a good answer first; the refusing one is
        // set only afterwards, to hit the load alone. A new data object per case starts with a
        // clear logged-off flag.
        log.granted = 1;
        log.code = 0;
        m_data = std::make_unique<ZP_CEAAlarmData>(m_factory);
        m_data->SetServerInfoSource([](const std::string&) { return std::make_unique<CViewerServerInfo>(); });
        m_data->SetPoster([this](UINT msg) { posted.push_back(msg); });
        ASSERT_EQ(S_OK, Connect());
        log.granted = c.granted;
        log.code = c.code;
        EXPECT_EQ(E_FAIL, m_data->LoadThresholdData(7, 0));
        EXPECT_EQ(std::vector<std::string>{c.text}, Texts());
        EXPECT_EQ(std::vector<UINT>{EA_WM_CLOSE}, posted);
        EXPECT_EQ(c.loggedOff, m_data->m_bLoggedOff);
        // The log is shared by the three cases, so zero here means that none of them got as far as
        // asking for data.
        EXPECT_EQ(0, log.dataCalls);
    }
    // In connect the refusal quits.
    posted.clear();
    // Uses the answers left by the last case, granted 0 and code 7; the same refusal now posts the
    // quit message instead of the close message.
    EXPECT_EQ(E_FAIL, Connect());
    EXPECT_EQ(std::vector<UINT>{EA_WM_QUIT}, posted);
}

TEST_F(Fellgrave1AlarmData, NegativePermissionResult)
{
    // Outside connect: the message and E_FAIL, the program goes on.
    ASSERT_EQ(S_OK, Connect());
    log.permissionHr = static_cast<HRESULT>(0x800706BA);
    EXPECT_EQ(E_FAIL, m_data->DeleteAlarm(7));
    EXPECT_EQ(std::vector<std::string>{"DCOM Failure 800706ba"}, Texts());
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(log.deleted.empty());
    // In connect it refuses as well (its answers would be undefined).
    EXPECT_EQ(E_FAIL, Connect());
    EXPECT_EQ(std::vector<UINT>{EA_WM_QUIT}, posted);
    // One alarm object exists from the first Connect; the second was refused at the permission
    // check and must not have created another.
    EXPECT_EQ(0, log.alarmCreations - 1);
}

TEST_F(Fellgrave1AlarmData, BusyListIsRetriedFor180Seconds)
{
    // More answers than can be used: at 200 ms a pause, 180 seconds allow 900 pauses and thus 901
    // calls, so the script cannot run dry into a success.
    for (int i = 0; i < 2000; ++i)
        log.listAnswers.push_back(EA_E_RETRYLATER);
    EXPECT_EQ(EA_E_RETRYLATER, Connect());
    EXPECT_GE(m_sleptMs, 180000);
    // The wait may overshoot the limit by one pause at most.
    EXPECT_LT(m_sleptMs, 180000 + 200 + 1);
    EXPECT_EQ(1 + 180000 / 200, log.listCalls);
}

TEST_F(Fellgrave1AlarmData, BusySecurityServerIsAskedAgainAfterPauses)
{
    // Five refusals and a success make six creations with five pauses between them, 5 * 200 = 1000
    // ms.
    for (int i = 0; i < 5; ++i)
        log.permissionCreate.push_back(EA_E_RETRYLATER);
    EXPECT_EQ(S_OK, Connect());
    EXPECT_EQ(6, log.permissionCreations);
    EXPECT_EQ(1000, m_sleptMs);

    // Busy for ever: given up after 180 s with the message and the quit.
    posted.clear();
    for (int i = 0; i < 2000; ++i)
        log.permissionCreate.push_back(EA_E_RETRYLATER);
    EXPECT_EQ(EA_E_RETRYLATER, Connect());
    EXPECT_EQ(std::vector<std::string>{"Could not contact the Security Server!"}, Texts());
    EXPECT_EQ(std::vector<UINT>{EA_WM_QUIT}, posted);
}

TEST_F(Fellgrave1AlarmData, MissingServerInfoCreatesNothing)
{
    m_data->SetServerInfoSource(nullptr); // the real reading, from an empty registry
    EXPECT_EQ(EA_E_NO_SERVER_INFO, Connect());
    EXPECT_EQ(0, log.permissionCreations);
    EXPECT_EQ(0, log.alarmCreations);
}

// Alarm 7 and the nine alarms 100 to 108 fill the ten slots. Each later load moves the clock by a
// second, so last-use times are distinct and alarm 7 is the oldest when alarm 200 arrives.
TEST_F(Fellgrave1AlarmData, CacheOfTenByLastUse)
{
    ASSERT_EQ(S_OK, Connect());
    ASSERT_EQ(S_OK, m_data->LoadThresholdData(7, 0));
    ASSERT_EQ(S_OK, m_data->LoadThresholdData(7, 0));
    EXPECT_EQ(1, log.dataCalls) << "the same alarm twice";
    // Kept to compare slots, not contents: the address stays the same while the record in it is
    // replaced by that of alarm 200.
    ZP_CEAAlarmRecord* first = m_data->CurrentRecord();
    for (std::uint32_t id = 100; id < 109; ++id)
    {
        m_now += 1;
        ASSERT_EQ(S_OK, m_data->LoadThresholdData(id, 0));
    }
    // One fetch for alarm 7 and nine for 100 to 108; the repeated load of 7 came from the cache.
    EXPECT_EQ(10, log.dataCalls);
    m_now += 1;
    ASSERT_EQ(S_OK, m_data->LoadThresholdData(200, 0));
    EXPECT_EQ(first, m_data->CurrentRecord()) << "the eleventh takes the slot used longest ago";
    EXPECT_EQ(200u, first->scan.ulAlarmId);

    ASSERT_EQ(S_OK, m_data->ReloadThresholdList(55, 0));
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 0, 0}), log.askedIds);
    // Alarms 200 and 105 were both cached before the reload, so two new fetches prove that the
    // reload emptied the cache.
    const int before = log.dataCalls;
    ASSERT_EQ(S_OK, m_data->LoadThresholdData(200, 0));
    ASSERT_EQ(S_OK, m_data->LoadThresholdData(105, 0));
    EXPECT_EQ(before + 2, log.dataCalls) << "every alarm fetched again after a reload";
}

TEST_F(Fellgrave1AlarmData, ServerCountsAreNotTrustedBeyondWhatArrived)
{
    log.claimedCount = 5; // two entries sent
    ASSERT_EQ(S_OK, Connect());
    EXPECT_EQ(2u, m_data->ThresholdList().size());
    // Claim and delivery agree here, so only the client's own limit can bring 300 down to 250.
    log.claimedFreqs = 300;
    log.sentFreqs = 300;
    ASSERT_EQ(S_OK, m_data->LoadThresholdData(7, 0));
    EXPECT_EQ(250, m_data->CurrentRecord()->scan.usNumFreqs);
    EXPECT_EQ(250, m_data->CurrentRecord()->analysis.Count());
    // Now the claim is below that limit but above the 20 points sent, and the smaller number has
    // to win.
    log.claimedFreqs = 200;
    log.sentFreqs = 20;
    ASSERT_EQ(S_OK, m_data->LoadThresholdData(8, 1));
    EXPECT_EQ(20, m_data->CurrentRecord()->analysis.Count());
}

// Both failures come back unchanged to the caller, but a record that is gone is passed on silently
// while the other code also brings up a box.
TEST_F(Fellgrave1AlarmData, LoadFailures)
{
    ASSERT_EQ(S_OK, Connect());
    log.dataHr = EA_E_RECORD_GONE;
    EXPECT_EQ(EA_E_RECORD_GONE, m_data->LoadThresholdData(7, 0));
    EXPECT_TRUE(ui.messageBoxes.empty());
    log.dataHr = static_cast<HRESULT>(0x80010108);
    EXPECT_EQ(static_cast<HRESULT>(0x80010108), m_data->LoadThresholdData(8, 1));
    EXPECT_EQ(std::vector<std::string>{"DCOM Failure 80010108"}, Texts());
}

// One Ping of the data object has to reach both servers, once each.
TEST_F(Fellgrave1AlarmData, DeleteAndPing)
{
    ASSERT_EQ(S_OK, Connect());
    EXPECT_EQ(S_OK, m_data->DeleteAlarm(8));
    EXPECT_EQ(std::vector<std::uint32_t>{8}, log.deleted);
    m_data->Ping();
    EXPECT_EQ(1, log.pingsAS);
    EXPECT_EQ(1, log.pingsSS);
}
} // namespace
