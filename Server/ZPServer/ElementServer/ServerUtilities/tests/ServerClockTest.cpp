// The server clock: a wait ends when it is woken (at once) or when its clock has passed the deadline; the
// test clock passes it only when the test moves it.
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <future>

namespace zp::server
{
namespace
{
using namespace std::chrono_literals;

// 2026-12-17 23:30:00 UTC.
const IServerClock::WallTime kLateEvening = std::chrono::system_clock::from_time_t(1797550200);

// A wait of `timeout` on another thread; its future gives the wait's answer.
std::future<bool> WaitOnThread(IServerClock& clock, CClockEvent& event, std::chrono::milliseconds timeout)
{
    return std::async(std::launch::async, [&clock, &event, timeout] { return clock.Wait(event, timeout); });
}

TEST(ServerClockTest, TestClockWaitEndsOnlyWhenMovedPastItsDeadline)
{
    CTestServerClock clock(kLateEvening);
    CClockEvent event;
    auto wait = WaitOnThread(clock, event, 60000ms);
    ASSERT_TRUE(clock.AwaitWaiters(1, 10s));

    clock.Advance(59999ms);
    // Still waiting one millisecond of the clock before its deadline, however long the test takes.
    EXPECT_EQ(std::future_status::timeout, wait.wait_for(50ms));
    EXPECT_EQ(1u, clock.Waiters());

    clock.Advance(1ms);
    ASSERT_EQ(std::future_status::ready, wait.wait_for(10s));
    EXPECT_FALSE(wait.get());
    EXPECT_EQ(0u, clock.Waiters());
    EXPECT_EQ(kLateEvening + 60000ms, clock.Wall());
}

TEST(ServerClockTest, TestClockWaitEndsAtOnceWhenWoken)
{
    CTestServerClock clock(kLateEvening);
    const auto start = clock.Monotonic();
    CClockEvent event;
    auto wait = WaitOnThread(clock, event, 3600000ms);
    ASSERT_TRUE(clock.AwaitWaiters(1, 10s));

    event.Set();
    ASSERT_EQ(std::future_status::ready, wait.wait_for(10s));
    EXPECT_TRUE(wait.get());
    EXPECT_EQ(start, clock.Monotonic()) << "the clock did not move";

    // An event set before the wait ends it at once; a reset one waits again.
    EXPECT_TRUE(clock.Wait(event, 3600000ms));
    event.Reset();
    auto again = WaitOnThread(clock, event, 10ms);
    ASSERT_TRUE(clock.AwaitWaiters(1, 10s));
    clock.Advance(10ms);
    ASSERT_EQ(std::future_status::ready, again.wait_for(10s));
    EXPECT_FALSE(again.get());
}

// Two threads on one clock with different deadlines: a move ends only the waits whose deadline it reached.
TEST(ServerClockTest, TestClockMoveEndsOnlyTheWaitsItReached)
{
    CTestServerClock clock(kLateEvening);
    CClockEvent first, second;
    auto shortWait = WaitOnThread(clock, first, 1000ms);
    auto longWait = WaitOnThread(clock, second, 5000ms);
    ASSERT_TRUE(clock.AwaitWaiters(2, 10s));

    clock.Advance(1000ms);
    ASSERT_EQ(std::future_status::ready, shortWait.wait_for(10s));
    EXPECT_FALSE(shortWait.get());
    EXPECT_EQ(std::future_status::timeout, longWait.wait_for(50ms));

    second.Set();
    ASSERT_EQ(std::future_status::ready, longWait.wait_for(10s));
    EXPECT_TRUE(longWait.get());
}

TEST(ServerClockTest, SetWallMovesNeitherMonotonicTimeNorWaits)
{
    CTestServerClock clock(kLateEvening);
    const auto monotonic = clock.Monotonic();
    CClockEvent event;
    auto wait = WaitOnThread(clock, event, 1000ms);
    ASSERT_TRUE(clock.AwaitWaiters(1, 10s));

    clock.SetWall(kLateEvening + 24h);
    EXPECT_EQ(kLateEvening + 24h, clock.Wall());
    EXPECT_EQ(monotonic, clock.Monotonic());
    EXPECT_EQ(std::future_status::timeout, wait.wait_for(50ms));
    event.Set();
    EXPECT_TRUE(wait.get());
}

TEST(ServerClockTest, SystemClockWaitEndsWhenWokenOrTimedOut)
{
    CSystemServerClock clock;
    CClockEvent event;
    EXPECT_FALSE(clock.Wait(event, 10ms));

    auto wait = WaitOnThread(clock, event, 3600000ms);
    event.Set();
    ASSERT_EQ(std::future_status::ready, wait.wait_for(10s)) << "woken long before its hour";
    EXPECT_TRUE(wait.get());
}

TEST(ServerClockTest, ProcessClockIsReplaceable)
{
    EXPECT_NE(nullptr, dynamic_cast<CSystemServerClock*>(&server_clock()));
    CTestServerClock clock(kLateEvening);
    set_server_clock(&clock);
    EXPECT_EQ(&clock, &server_clock());
    EXPECT_EQ(kLateEvening, server_clock().Wall());
    set_server_clock(nullptr);
    EXPECT_NE(nullptr, dynamic_cast<CSystemServerClock*>(&server_clock()));
}

TEST(ServerClockTest, LocalDayOfMonthFollowsTheTimeZone)
{
    EXPECT_EQ(17, local_day_of_month(kLateEvening)); // the tests run in UTC
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
    EXPECT_EQ(18, local_day_of_month(kLateEvening)); // 00:30 the next day
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}
} // namespace
} // namespace zp::server
