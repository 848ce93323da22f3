// The keeper's parts in this process: the named events and their wait on the server clock, the connection
// table's request, the keeper registry, and the hardware part's disk entries and calibration date.
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBProperties.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <future>

namespace zp::server
{
namespace
{
using namespace std::chrono_literals;

class ConnectionKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override { set_server_clock(&m_clock); }
    void TearDown() override { set_server_clock(nullptr); }
    CTestServerClock m_clock;
};

// The first event that is set wins, whatever the order of setting; set before the wait counts too.
TEST_F(ConnectionKeeperTest, WaitForAnyAnswersTheFirstSetEvent)
{
    const std::array<NamedEventPtr, 3> events{create_named_event("A_1"), create_named_event("B_1"),
                                              create_named_event("C_1")};
    events[2]->Set();
    events[1]->Set();
    EXPECT_EQ(1, wait_for_any(events, 59000ms));
    events[1]->Reset();
    EXPECT_EQ(2, wait_for_any(events, 59000ms));
    events[2]->Reset();

    auto waiting = std::async(std::launch::async, [&] { return wait_for_any(events, 59000ms); });
    ASSERT_TRUE(m_clock.AwaitWaiters(1, 10s));
    EXPECT_TRUE(set_named_event("A_1"));
    EXPECT_EQ(0, waiting.get());

    events[0]->Reset();
    waiting = std::async(std::launch::async, [&] { return wait_for_any(events, 59000ms); });
    ASSERT_TRUE(m_clock.AwaitWaiters(1, 10s));
    m_clock.Advance(58999ms);
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(100ms));
    m_clock.Advance(1ms);
    EXPECT_EQ(kWaitTimedOut, waiting.get());
}

// An event nobody holds cannot be opened or set; a second creation opens the one held.
TEST_F(ConnectionKeeperTest, NamedEventsLiveWhileSomebodyHoldsThem)
{
    EXPECT_FALSE(set_named_event(unit_event_name(kConnectRequestEvent, 77)));
    {
        const auto held = create_named_event(unit_event_name(kConnectRequestEvent, 77));
        EXPECT_EQ("CONNECT_REQ_77", held->name());
        EXPECT_EQ(held, create_named_event("CONNECT_REQ_77"));
        EXPECT_TRUE(set_unit_event(kConnectRequestEvent, 77));
        EXPECT_TRUE(held->IsSet());
    }
    EXPECT_EQ(nullptr, open_named_event("CONNECT_REQ_77"));
}

// A unit looked up is 0 at first; the keeper's request sets CONNECT_REQ only while it is 0.
TEST_F(ConnectionKeeperTest, TheKeepersRequestWakesOnlyADisconnectedUnit)
{
    const auto request = create_named_event(unit_event_name(kConnectRequestEvent, 78));
    EXPECT_EQ(0, lookup_connection_state(78));
    EXPECT_EQ(0, get_connection_state_and_request(78));
    EXPECT_TRUE(request->IsSet());
    request->Reset();
    store_connection_state(78, 1);
    EXPECT_EQ(1, get_connection_state_and_request(78));
    EXPECT_FALSE(request->IsSet());
}

// Ended keepers are joined without waiting for a running one; the stop joins the rest.
TEST_F(ConnectionKeeperTest, TheRegistryJoinsEndedKeepersAndWaitsOnlyAtTheStop)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    start_keeper_thread([] {});
    start_keeper_thread([released] { released.wait(); });
    ASSERT_TRUE(zp::testing::Eventually([] { return running_keeper_threads() == 1; }, 10s));
    join_ended_keeper_threads(); // returns although one still runs
    EXPECT_EQ(1u, running_keeper_threads());
    release.set_value();
    join_all_keeper_threads();
    EXPECT_EQ(0u, running_keeper_threads());
}

// Disk entries exist below the disk count and within the two stored; the calibration date's conversion
// writes its old and new value.
TEST_F(ConnectionKeeperTest, HardwarePartDiskEntriesAndCalibrationDate)
{
    CQNBHardware hardware;
    hardware.set_disk(0, {1, 2, 3});
    EXPECT_EQ(0u, hardware.get_disk(0).ulCapacity) << "no disk counted yet";
    hardware.set_disk_count(3);
    hardware.set_disk(0, {1, 2, 3});
    hardware.set_disk(1, {4, 5, 6});
    hardware.set_disk(2, {7, 8, 9});
    EXPECT_EQ(6u, hardware.get_disk(1).ulCapacity);
    EXPECT_EQ(0u, hardware.get_disk(2).ulUsedSpace) << "only two are stored";
    hardware.set_disk_count(1);
    EXPECT_EQ(0u, hardware.get_disk(1).ulFreeSpace);

    ::setenv("TZ", "UTC+2", 1);
    ::tzset();
    hardware.m_calibrationDate = 45000.5;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* log = ::open_memstream(&text, &size);
    hardware.convert_time(log);
    std::fclose(log);
    EXPECT_STREQ("CQNBHardware::m_calibrationDate,45000.500000,45000.583333\n", text);
    std::free(text);
    ::unsetenv("TZ");
}
} // namespace
} // namespace zp::server
