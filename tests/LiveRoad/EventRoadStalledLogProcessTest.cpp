// The event road with the event log server stopped (SIGSTOP) for 25 s while one unit's limit events come in,
// through real processes: the real event log server (Lathmere) in the site beside the other side servers'
// stand-ins, two headless Brackwater units (127.163.N.2 and 127.163.N.3). Every event that the first unit
// raised meanwhile is in the event log once it goes on, exactly once, and a SetAll of the second unit's card
// is answered while it is stopped (its time is printed; the bench gives the figure beside the baseline).
#include "LiveRoadSite.h"

#include "Server/ZPLathmere/EventRecords.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ObjectStore/Database.h"
#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class EventRoadStalledLogTest : public LiveRoadProcessTest
{
protected:
    std::vector<std::string> RealServers() const override { return {ShippedManifestLine("Lathmere")}; }
    void TearDown() override
    {
        // A stopped server cannot end: it goes on first.
        if (m_lathmere > 0)
            (void)::kill(m_lathmere, SIGCONT);
        if (m_eventSim)
        {
            (void)m_eventSim->Command("quit");
            (void)m_eventSim->Wait(5000);
            m_eventSim.reset();
        }
        LiveRoadProcessTest::TearDown();
    }

    // The events of the source in the event log's database (staged or stored: both are committed); -1 when
    // it cannot be read.
    long long Logged(int source)
    {
        std::shared_ptr<zp::objectstore::Database> db;
        std::string error;
        if (FAILED(zp::objectstore::Database::Open(m_eventDatabase, zp::objectstore::OpenMode::ReadOnly, db,
                                                   {}, &error)))
            return -1;
        long long count = -1;
        zp::objectstore::RunTransaction(
            *db, ZP_TX_LABEL("count_events"), zp::objectstore::TransactionKind::ReadOnly,
            [&](zp::objectstore::Transaction& tx)
            {
                count = tx.Count(zp::objectstore::Query<zp::lathmere::CEvent>().Where(
                    zp::objectstore::Member(&zp::lathmere::CEvent::m_lSourceID) == source));
            });
        return count;
    }
    bool LoggedReaches(int source, long long count, std::chrono::seconds within)
    {
        return zp::testing::Eventually([&] { return Logged(source) >= count; }, within);
    }
    // One limit event of the first unit's first port: its first limit set or cleared, in turn.
    void Toggle()
    {
        ASSERT_EQ("ok", m_eventSim->Command(Args("limit", kCardSlot, 0, 0, m_limitOn ? "off" : "on")));
        m_limitOn = !m_limitOn;
    }
    HRESULT SetCard(const std::shared_ptr<B::IJBNPropertiesPrx>& cards, int card, const std::string& label)
    {
        B::GENERALPROP general{0, label, "operator", "Headend 7", 0};
        B::GENERALPROP generalOut;
        B::JBNHARDWAREPROP hardware;
        B::NOTESPROP notes{"notes"};
        B::JBNSTATUSPROP status{};
        status.alarmEnable = 1;
        status.JBNEnable = 1;
        status.limitEnable = 1;
        // As a client's filter does, made again while the server asks to retry later.
        return static_cast<HRESULT>(Patiently(
            [&] { return cards->SetAll(m_token, card, general, hardware, notes, status, generalOut); }));
    }

    std::string m_eventDatabase;
    pid_t m_lathmere = 0;
    bool m_limitOn = false;
    std::unique_ptr<zp::testing::CChildProcess> m_eventSim;
};

TEST_F(EventRoadStalledLogTest, NothingIsLostAndAnotherUnitsSetAllIsAnsweredWhileTheEventLogIsStopped)
{
    zp::reg::CRegistryKey server;
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, server));
    m_eventDatabase = server.ReadString("ZPEventDatabase").value_or("");
    ASSERT_FALSE(m_eventDatabase.empty());

    // The first unit raises the events; the second's card is set meanwhile.
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.163.1.2"));
    const int eventPort = m_ports.at(0);
    m_eventSim = std::move(m_sim);
    m_card = 0;
    m_ports.clear();
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit("127.163.1.3"));
    const int otherCard = m_card;
    const bool transfer = zp::testing::Eventually(
        [&] { return m_eventSim->Command("status").find("transfer enabled") != std::string::npos; }, 60s);
    ASSERT_TRUE(transfer) << "the first unit's event transfer was never enabled: "
                          << m_eventSim->Command("status");
    auto cards = MakeAs<B::IJBNPropertiesPrx>(CLSID_JBNManager, "IJBNProperties");
    ASSERT_NE(nullptr, cards) << "the card manager's IJBNProperties";

    // The road works, and how many log entries one set and one clear make with these setups.
    const long long first = Logged(eventPort);
    ASSERT_GE(first, 0) << "the event log's database " << m_eventDatabase;
    ASSERT_NO_FATAL_FAILURE(Toggle());
    ASSERT_TRUE(LoggedReaches(eventPort, first + 1, 30s)) << "the first limit event was never logged";
    ASSERT_NO_FATAL_FAILURE(Toggle());
    std::this_thread::sleep_for(2s); // a clear's entry, if the setups log one
    const long long perPair = Logged(eventPort) - first;
    ASSERT_GE(perPair, 1);
    const auto t0 = Clock::now();
    ASSERT_HR(S_OK, SetCard(cards, otherCard, "before"));
    const double setAllBefore = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    const auto pid = m_site->Script("server " + Site() + " pid Lathmere");
    ASSERT_EQ(0, pid.status) << pid.output;
    m_lathmere = std::atoi(pid.output.c_str());
    ASSERT_GT(m_lathmere, 0) << pid.output;

    // 25 s stopped: a limit event every 250 ms, a SetAll of the other unit's card at 5 s.
    const long long before = Logged(eventPort);
    ASSERT_TRUE(zp::testing::StopProcess(m_lathmere)) << "the process did not stop";
    const auto stopped = Clock::now();
    int pairs = 0;
    double setAllStopped = -1;
    HRESULT setAllResult = E_UNEXPECTED;
    while (Clock::now() - stopped < 25s)
    {
        ASSERT_NO_FATAL_FAILURE(Toggle());
        ASSERT_NO_FATAL_FAILURE(Toggle());
        ++pairs;
        if (setAllStopped < 0 && Clock::now() - stopped > 5s)
        {
            const auto s0 = Clock::now();
            setAllResult = SetCard(cards, otherCard, "while stopped");
            setAllStopped = std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
        }
        std::this_thread::sleep_for(500ms);
    }
    const long long duringStop = Logged(eventPort);
    ASSERT_EQ(0, ::kill(m_lathmere, SIGCONT));
    const auto resumed = Clock::now();
    const long long expected = before + pairs * perPair;
    const bool all = LoggedReaches(eventPort, expected, 60s);
    const double caughtUp = std::chrono::duration<double>(Clock::now() - resumed).count();
    std::this_thread::sleep_for(3s); // nothing more comes (no entry twice)
    const long long after = Logged(eventPort);
    m_lathmere = 0;

    EXPECT_HR(S_OK, setAllResult) << "the other unit's SetAll while the event log is stopped";
    EXPECT_EQ(before, duringStop) << "nothing reached the stopped server";
    EXPECT_TRUE(all) << after - before << " of " << pairs * perPair << " entries logged after the stop";
    EXPECT_EQ(expected, after) << "every event logged once";
    std::printf(
        "event log stopped 25 s: %d set/clear pairs (%lld entries) logged %.1f s after it went on; the "
        "other unit's SetAll took %.1f ms while it was stopped, %.1f ms before\n",
        pairs, pairs * perPair, caughtUp, setAllStopped, setAllBefore);
}
} // namespace
} // namespace zp::server::test
