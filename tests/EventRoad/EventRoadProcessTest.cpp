// Unit events from the simulated units to the event log and the alarm server through real processes: two
// headless Brackwater units taken up by Brenmarsh, each raising and clearing limit 0 of every port of its
// card as fast as the host acknowledges (the simulator's `storm`), and the recording stand-ins of the event
// log and the alarm server. A port's events alternate (raised, cleared, raised, ...), so the order of its
// calls at the stand-ins shows a lost, repeated or reordered event.
#include "LiveRoadSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Interfaces/Slice/SideServerClasses.h"

#include "BRENMARSHLibCards.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kViolation1 = 0x200000; // the event-log type of a threshold 1 violation
constexpr int kThresholdClear = 0x4000000;
constexpr int kPorts = 8;

// The simulator's storm answer: "ok storm ports P rounds R events N acked M".
struct StormAnswer
{
    int ports = -1;
    int events = -1;
    int acked = -1;
    std::string line;
};

StormAnswer ParseStorm(const std::string& line)
{
    StormAnswer a;
    a.line = line;
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(ports (\d+) rounds \d+ events (\d+) acked (\d+))")))
    {
        a.ports = std::stoi(m[1]);
        a.events = std::stoi(m[2]);
        a.acked = std::stoi(m[3]);
    }
    return a;
}

// How many of the storm's first n events were the port's (rounds of every port raised, then every port
// cleared).
int EventsOfPort(int n, int port)
{
    const int round = 2 * kPorts;
    const int rest = n % round;
    return 2 * (n / round) + (port < rest ? 1 : 0) + (port < rest - kPorts ? 1 : 0);
}

int NumberAfter(const std::string& args, const std::string& key)
{
    const auto at = args.find(key + "=");
    return at == std::string::npos ? 0 : std::atoi(args.c_str() + at + key.size() + 1);
}

// Per port UID, the event-log types of its LogEvent calls and the alarm operations of its calls, in order.
struct PortCalls
{
    std::map<int, std::vector<int>> logged;
    std::map<int, std::vector<std::string>> alarmed;
    int answeredAsFirst = 0; // keyed calls the stand-ins had taken before (sent again after a restart)
};

class EventRoadProcessTest : public LiveRoadProcessTest
{
protected:
    void TearDown() override
    {
        for (auto& sim : m_unitSims)
            if (sim)
            {
                (void)sim->Command("quit");
                (void)sim->Wait(5000);
            }
        m_unitSims.clear();
        LiveRoadProcessTest::TearDown();
    }

    // Both units taken up, each with its card's eight ports; their event transfer enabled.
    void TakeUpTwoUnits(const std::string& first, const std::string& second)
    {
        for (const std::string& address : {first, second})
        {
            ASSERT_NO_FATAL_FAILURE(TakeUpUnit(address));
            ASSERT_EQ(m_ports.size(), static_cast<std::size_t>(kPorts));
            m_unitPorts.push_back(m_ports);
            m_unitSims.push_back(std::move(m_sim));
            m_ports.clear();
            m_card = 0;
        }
        for (auto& sim : m_unitSims)
        {
            const bool transfer = zp::testing::Eventually(
                [&] { return sim->Command("status").find("transfer enabled") != std::string::npos; }, 60s);
            ASSERT_TRUE(transfer) << "event transfer never enabled: " << sim->Command("status");
        }
        m_log = Control(CLSID_LogEvent);
        m_alarms = Control(CLSID_AlarmManager);
        ASSERT_NE(nullptr, m_log);
        ASSERT_NE(nullptr, m_alarms);
        // The stand-ins' objects outlive a restart of Brenmarsh (a stand-in ends with its last object).
        m_standIns.assign(m_objects.end() - 2, m_objects.end());
    }

    // A storm of that many seconds from both units at once; each answer parsed.
    std::vector<StormAnswer> StormBoth(int seconds, const std::function<void()>& meanwhile = {})
    {
        std::vector<std::string> lines(m_unitSims.size());
        std::vector<std::thread> storms;
        for (std::size_t u = 0; u < m_unitSims.size(); ++u)
            storms.emplace_back(
                [&, u]
                { lines[u] = m_unitSims[u]->Command(Args("storm", seconds), (seconds + 120) * 1000); });
        if (meanwhile)
            meanwhile();
        for (auto& s : storms)
            s.join();
        std::vector<StormAnswer> answers;
        for (const auto& line : lines)
            answers.push_back(ParseStorm(line));
        return answers;
    }

    // The stand-ins' calls since the last ClearCalls, read on from where the last read ended.
    PortCalls Recorded()
    {
        constexpr int kPart = 2000;
        for (;;)
        {
            const auto part = m_log->CallsFrom(m_logRead, kPart);
            m_logRead += static_cast<int>(part.size());
            for (const auto& c : part)
                if (c.operation == "LogEvent")
                    m_calls.logged[NumberAfter(c.args, " source")].push_back(NumberAfter(c.args, " type"));
                else if (c.operation.ends_with(" repeated"))
                    ++m_calls.answeredAsFirst;
            if (part.size() < kPart)
                break;
        }
        for (;;)
        {
            const auto part = m_alarms->CallsFrom(m_alarmRead, kPart);
            m_alarmRead += static_cast<int>(part.size());
            for (const auto& c : part)
                if (c.operation == "NewAlarm" || c.operation == "UpdateAlarm")
                    m_calls.alarmed[NumberAfter(c.args, "uid")].push_back(c.operation);
                else if (c.operation.ends_with(" repeated"))
                    ++m_calls.answeredAsFirst;
            if (part.size() < kPart)
                break;
        }
        return m_calls;
    }
    void ClearCalls()
    {
        m_log->ClearCalls();
        m_alarms->ClearCalls();
        m_logRead = m_alarmRead = 0;
        m_calls = {};
    }

    // Waits until every port has at least its share of the first n events of its unit's storm logged, and as
    // many alarmed; the calls then. The wait ends early when no call came for `stall` (the road stopped), and
    // in any case after `limit`: a busy machine slows the road, which then still moves.
    PortCalls WaitForCalls(const std::vector<int>& perUnit, std::chrono::seconds limit,
                           std::chrono::seconds stall = 90s)
    {
        PortCalls calls;
        std::size_t seen = 0;
        auto lastProgress = Clock::now();
        const auto enough = [&]
        {
            calls = Recorded();
            std::size_t total = 0;
            for (const auto& [uid, types] : calls.logged)
                total += types.size();
            for (const auto& [uid, ops] : calls.alarmed)
                total += ops.size();
            if (total > seen)
            {
                seen = total;
                lastProgress = Clock::now();
            }
            for (std::size_t u = 0; u < m_unitPorts.size(); ++u)
                for (int p = 0; p < kPorts; ++p)
                {
                    const int uid = m_unitPorts[u][p];
                    const auto want = static_cast<std::size_t>(EventsOfPort(perUnit[u], p));
                    // The event log and the alarm server are sent to in lanes of their own: events resent
                    // after a kill may reach one before the other, so wait until both have taken as many.
                    if (calls.logged[uid].size() < want ||
                        calls.alarmed[uid].size() != calls.logged[uid].size())
                        return false;
                }
            return true;
        };
        // The record grows by tens of thousands of calls: read it once a second.
        for (const auto until = Clock::now() + limit;
             !enough() && Clock::now() < until && Clock::now() - lastProgress < stall;)
            std::this_thread::sleep_for(1s);
        return calls;
    }

    // Every port's calls alternate raised and cleared from a raise on (nothing lost, repeated or out of
    // order), and hold at least `least` and at most `most` events of its unit's storm. `repeats` calls of
    // the event log and as many of the alarm server, over all ports, may repeat the call before them.
    void ExpectAlternating(const PortCalls& calls, const std::vector<int>& least,
                           const std::vector<int>& most, int repeats = 0)
    {
        int logRepeats = 0, alarmRepeats = 0;
        for (std::size_t u = 0; u < m_unitPorts.size(); ++u)
            for (int p = 0; p < kPorts; ++p)
            {
                const int uid = m_unitPorts[u][p];
                const auto logged = WithoutRepeats(
                    calls.logged.count(uid) ? calls.logged.at(uid) : std::vector<int>{}, logRepeats);
                const auto alarmed = WithoutRepeats(calls.alarmed.count(uid) ? calls.alarmed.at(uid)
                                                                             : std::vector<std::string>{},
                                                    alarmRepeats);
                const std::string where = "unit " + std::to_string(u) + " port " + std::to_string(p);
                EXPECT_GE(logged.size(), static_cast<std::size_t>(EventsOfPort(least[u], p))) << where;
                EXPECT_LE(logged.size(), static_cast<std::size_t>(EventsOfPort(most[u], p))) << where;
                EXPECT_EQ(alarmed.size(), logged.size()) << where;
                for (std::size_t i = 0; i < logged.size(); ++i)
                    if (logged[i] != (i % 2 == 0 ? kViolation1 : kThresholdClear))
                    {
                        ADD_FAILURE() << where << ": logged call " << i << " of " << logged.size()
                                      << " has type 0x" << std::hex << logged[i];
                        break;
                    }
                for (std::size_t i = 0; i < alarmed.size(); ++i)
                    if (alarmed[i] != (i % 2 == 0 ? "NewAlarm" : "UpdateAlarm"))
                    {
                        ADD_FAILURE() << where << ": alarm call " << i << " of " << alarmed.size() << " is "
                                      << alarmed[i];
                        break;
                    }
            }
        EXPECT_LE(logRepeats, repeats) << "event-log calls repeated";
        EXPECT_LE(alarmRepeats, repeats) << "alarm-server calls repeated";
        m_repeats = logRepeats + alarmRepeats;
    }
    // The calls without those equal to the one before them (counted).
    template <class T> static std::vector<T> WithoutRepeats(const std::vector<T>& calls, int& repeats)
    {
        std::vector<T> kept;
        for (const T& call : calls)
            if (!kept.empty() && kept.back() == call)
                ++repeats;
            else
                kept.push_back(call);
        return kept;
    }

    std::vector<std::vector<int>> m_unitPorts;
    std::vector<std::unique_ptr<zp::testing::CChildProcess>> m_unitSims;
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_log;
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_alarms;
    std::vector<std::shared_ptr<zp::remote::CRemoteObject>> m_standIns;
    int m_logRead = 0;
    int m_alarmRead = 0;
    PortCalls m_calls;
    int m_repeats = 0;
};

// 30 s of limit events from every port of two units at the rate the host acknowledges them: every event is
// acknowledged, logged and alarmed, in order per port.
TEST_F(EventRoadProcessTest, AStormFromEveryPortOfTwoUnitsIsLoggedAndAlarmedInOrder)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpTwoUnits("127.157.1.2", "127.157.1.3"));
    ClearCalls();
    const auto t0 = Clock::now();
    const auto storms = StormBoth(30);
    const double stormSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<int> events;
    for (const auto& s : storms)
    {
        ASSERT_EQ(s.ports, kPorts) << s.line;
        EXPECT_EQ(s.acked, s.events) << "the host left events unacknowledged: " << s.line;
        events.push_back(s.events);
    }
    const PortCalls calls = WaitForCalls(events, 900s);
    const double drainedSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ExpectAlternating(calls, events, events);
    std::printf("storm of %.1f s: %d and %d events acknowledged (%.0f/s together); all logged and alarmed "
                "after %.1f s\n",
                stormSeconds, events[0], events[1], (events[0] + events[1]) / stormSeconds, drainedSeconds);
}

// Brenmarsh killed (SIGKILL) in the middle of a storm from both units: once IceGrid has started it again,
// every event the units had acknowledged is logged and alarmed exactly once, in order per port.
TEST_F(EventRoadProcessTest, AfterAKillInTheMiddleOfAStormEveryAcknowledgedEventIsLoggedOnce)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpTwoUnits("127.157.2.2", "127.157.2.3"));
    ClearCalls();
    int killed = 0;
    const auto storms = StormBoth(20,
                                  [&]
                                  {
                                      std::this_thread::sleep_for(8s);
                                      killed = m_site->ServerPid();
                                      if (killed != 0)
                                          (void)::kill(static_cast<pid_t>(killed), SIGKILL);
                                  });
    ASSERT_NE(0, killed) << "no Brenmarsh to kill";
    std::vector<int> acked, events;
    for (const auto& s : storms)
    {
        ASSERT_EQ(s.ports, kPorts) << s.line;
        EXPECT_GT(s.acked, 0) << s.line;
        EXPECT_LT(s.acked, s.events) << "the kill came after the storm: " << s.line;
        acked.push_back(s.acked);
        events.push_back(s.events);
    }
    // The next creation starts Brenmarsh again, which replays its journal.
    ASSERT_TRUE(zp::testing::Eventually([&] { return m_site->ServerPid() != killed; }, 30s));
    ForgetServerObjects();
    m_objects.insert(m_objects.end(), m_standIns.begin(), m_standIns.end());
    ASSERT_NE(nullptr, MakeAs<B::IJBNPortPropertiesPrx>(CLSID_JBNPortManager, "IJBNPortProperties"));
    const PortCalls calls = WaitForCalls(acked, 900s);
    // The outbox sends the rows it had sent and not yet removed at the kill again, with their keys: the
    // stand-ins (as the real servers) answer those as the first and record no second call.
    ExpectAlternating(calls, acked, events, 0);
    std::size_t logged = 0;
    for (const auto& [uid, types] : calls.logged)
        logged += types.size();
    std::printf("killed after 8 s of a storm: %d and %d of %d and %d events acknowledged; %zu logged after "
                "the restart; %d calls sent again after the restart answered as the first\n",
                acked[0], acked[1], events[0], events[1], logged, calls.answeredAsFirst);
}
} // namespace
} // namespace zp::server::test
