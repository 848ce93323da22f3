// The guard's limits without a network: the unknown-token budget per connection, the delays of failed
// logins per account and per peer, the bound on hashes running at once, and the log lines of logins.
#include "Outside/SecurityServer/SecurityGuard.h"
#include "Outside/SecurityServer/DelayQueue.h"
#include "Outside/SecurityServer/LoginThrottle.h"
#include "Outside/SecurityServer/SecurityObjects.h"
#include "Outside/SecurityServer/TokenGuessLimiter.h"

#include "Log/Log.h"
#include "SecurityFixture.h"
#include "ZPSecurity.h"

#include <Ice/Current.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <future>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ratio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zp::security::testing
{
namespace
{
namespace S = Zephrin::Security;
using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A connection's unknown tokens, one row per boundary: the budget given at full speed, the first one past it,
// the growing and serialised delays (pipelined guesses wait in a line), the refill after a quiet minute, and
// the close at the hard limit.
TEST(TokenGuessLimiter, BudgetDelaysAndClose)
{
    CTokenGuessLimiter limiter;
    auto connection = std::make_shared<int>(1);
    auto other = std::make_shared<int>(2);
    const TimePoint t0 = TimePoint(1000h);
    std::vector<CTokenGuessLimiter::Verdict> v;
    for (int i = 0; i < kTokenBudgetPerMinute + 80; ++i)
        v.push_back(limiter.Unknown(connection, t0));
    for (int i = 0; i < kTokenBudgetPerMinute; ++i)
        EXPECT_FALSE(v[static_cast<size_t>(i)].m_delayed) << "within the budget: " << i + 1;
    EXPECT_TRUE(v[kTokenBudgetPerMinute].m_delayed);
    EXPECT_TRUE(v[kTokenBudgetPerMinute].m_burstBegins);
    EXPECT_EQ(t0 + kTokenDelayStep, v[kTokenBudgetPerMinute].m_answerAt) << "the 21st";
    EXPECT_FALSE(v[kTokenBudgetPerMinute + 1].m_burstBegins);
    EXPECT_EQ(t0 + 3 * kTokenDelayStep, v[kTokenBudgetPerMinute + 1].m_answerAt)
        << "the 22nd waits for the 21st";
    // The 100th: 80 beyond the budget, answered after 50 ms x (1 + 2 + ... + 80).
    EXPECT_TRUE(v[99].m_delayed);
    EXPECT_EQ(t0 + kTokenDelayStep * (80 * 81 / 2), v[99].m_answerAt);
    EXPECT_FALSE(v[99].m_close);
    EXPECT_FALSE(limiter.Unknown(other, t0).m_delayed) << "another connection has its own budget";

    // After the answers went out and a quiet while, the budget is back.
    for (int i = kTokenBudgetPerMinute; i < 100; ++i)
        limiter.Answered(connection.get());
    const auto later = limiter.Unknown(connection, t0 + 6min);
    EXPECT_FALSE(later.m_delayed) << "refilled";

    // The hard limit: more than kTokenPendingLimit answers waiting closes the connection.
    auto flood = std::make_shared<int>(3);
    CTokenGuessLimiter::Verdict last;
    int closedAt = 0;
    for (int i = 1; i <= kTokenBudgetPerMinute + kTokenPendingLimit + 5 && !last.m_close; ++i)
    {
        last = limiter.Unknown(flood, t0);
        closedAt = i;
    }
    EXPECT_TRUE(last.m_close);
    EXPECT_TRUE(last.m_closeBegins);
    EXPECT_EQ(kTokenBudgetPerMinute + kTokenPendingLimit + 1, closedAt);
    // Requests read before the close still arrive: each is refused again (no fresh budget, no second line),
    // also once its waiting answers went out and a quiet while passed.
    for (int i = 0; i < kTokenPendingLimit; ++i)
        limiter.Answered(flood.get());
    for (const auto at : {t0, t0 + 10min})
    {
        const auto after = limiter.Unknown(flood, at);
        EXPECT_TRUE(after.m_close);
        EXPECT_FALSE(after.m_closeBegins);
        EXPECT_FALSE(after.m_delayed);
    }
    EXPECT_FALSE(limiter.Unknown(std::make_shared<int>(4), t0).m_close) << "a new connection has its budget";

    // A connection that is gone is forgotten.
    const std::size_t before = limiter.Tracked();
    connection.reset();
    EXPECT_EQ(before - 1, limiter.Tracked());
}

// Delayed work runs at its time; Hasten runs one owner's waiting work at once and in its order, and leaves
// the rest waiting.
TEST(DelayQueue, HastenRunsOneOwnersWorkNow)
{
    CDelayQueue queue;
    std::mutex mutex;
    std::vector<int> ran;
    auto note = [&](int n)
    {
        return [&, n]
        {
            std::lock_guard lock(mutex);
            ran.push_back(n);
        };
    };
    const int owner = 0, other = 0;
    const auto now = CDelayQueue::Clock::now();
    queue.Post(now + 1h, note(2), &owner);
    queue.Post(now + 2h, note(3), &owner);
    queue.Post(now + 1h, note(9), &other);
    queue.Post(now + 30min, note(1), &owner);
    queue.Post(now, note(0));
    queue.Hasten(&owner);
    queue.Hasten(nullptr);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (queue.Waiting() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(mutex);
    ASSERT_EQ(4u, ran.size());
    std::vector<int> owners;
    std::copy_if(ran.begin(), ran.end(), std::back_inserter(owners), [](int n) { return n != 0; });
    EXPECT_EQ((std::vector<int>{1, 2, 3}), owners) << "the owner's work in its own order";
    EXPECT_NE(ran.end(), std::find(ran.begin(), ran.end(), 0)) << "due work ran as well";
    EXPECT_EQ(1u, queue.Waiting()) << "the other owner's work still waits";
}

// The delay after n failures in a row: free typing errors, then doubling from 250 ms up to the cap.
TEST(LoginThrottle, DelayAfterFailures)
{
    const struct
    {
        int failures;
        std::chrono::milliseconds delay;
    } rows[] = {{0, 0ms},   {1, 0ms},    {2, 0ms},    {3, 250ms},
                {4, 500ms}, {7, 4000ms}, {8, 8000ms}, {1000, 8000ms}};
    for (const auto& r : rows)
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::steady_clock::duration>(r.delay),
                  CLoginThrottle::DelayAfter(r.failures))
            << r.failures << " failures";
}

// Failures on an account delay the next attempt on it from any peer; failures of a peer delay its attempts on
// any account; a success forgets the account's failures but not the peer's; a quarter of an hour forgets
// both; a failing peer may have only a few attempts waiting.
TEST(LoginThrottle, PerAccountAndPerPeer)
{
    CLoginThrottle throttle;
    const TimePoint t0 = TimePoint(1000h);
    TimePoint at;
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(throttle.Admit("admin", "10.0.0.1", t0, at));
        throttle.Done("admin", "10.0.0.1", true, t0);
    }
    const auto fifth = CLoginThrottle::DelayAfter(5);
    ASSERT_TRUE(throttle.Admit("admin", "10.0.0.2", t0, at));
    EXPECT_EQ(t0 + fifth, at) << "the account's failures, from another peer";
    throttle.Done("admin", "10.0.0.2", false, t0 + fifth);
    ASSERT_TRUE(throttle.Admit("admin", "10.0.0.2", t0 + fifth, at));
    EXPECT_EQ(t0 + fifth, at) << "a success forgot the account's failures";
    throttle.Done("admin", "10.0.0.2", false, t0 + fifth);
    ASSERT_TRUE(throttle.Admit("olga", "10.0.0.1", t0, at));
    EXPECT_EQ(t0 + fifth, at) << "the peer's failures, on another account";
    throttle.Done("olga", "10.0.0.1", false, t0);
    ASSERT_TRUE(throttle.Admit("olga", "10.0.0.1", t0 + 1s, at));
    EXPECT_EQ(t0 + fifth, at) << "a success does not forget the peer's failures";
    throttle.Done("olga", "10.0.0.1", false, t0 + 1s);
    ASSERT_TRUE(throttle.Admit("olga", "10.0.0.1", t0 + kFailuresForgotten + 1s, at));
    EXPECT_EQ(t0 + kFailuresForgotten + 1s, at) << "forgotten after a quiet quarter of an hour";
    throttle.Done("olga", "10.0.0.1", false, t0 + kFailuresForgotten + 1s);

    // A failing peer: kWaitingPerFailingPeer attempts wait, the next is refused; the others are not.
    for (int i = 0; i < kFreeFailures; ++i)
    {
        ASSERT_TRUE(throttle.Admit("", "10.0.0.3", t0, at));
        throttle.Done("", "10.0.0.3", true, t0);
    }
    for (int i = 0; i < kWaitingPerFailingPeer; ++i)
        EXPECT_TRUE(throttle.Admit("x", "10.0.0.3", t0, at)) << i;
    EXPECT_FALSE(throttle.Admit("x", "10.0.0.3", t0, at));
    EXPECT_TRUE(throttle.Admit("x", "10.0.0.4", t0, at));
}

// Many logins at once at the production cost: never more than kConcurrentHashes hashes run at a time, every
// login is answered, and each gets a log line with its outcome and never its password.
TEST_F(SecurityFixture, ConcurrentLoginsHashAFewAtATime)
{
    m_store.reset();
    SecurityOptions options;
    options.m_cost = HashCost::Interactive;
    std::unique_ptr<CSecurityStore> opened;
    ASSERT_HR(S_OK, CSecurityStore::Open(m_path, options, opened, nullptr));
    auto guard = std::make_shared<CSecurityGuard>(std::shared_ptr<CSecurityStore>(std::move(opened)));
    zp::remote::CObjectFacets login;
    ASSERT_HR(S_OK, MakeSecurityObject(CLSID_SecurityLogin, guard, login));
    auto itf = std::dynamic_pointer_cast<S::ILogin>(login.facets.at("ILogin"));
    zp::log::CCapture capture;
    ResetHashesRunningPeak();
    constexpr int kLogins = 12;
    std::vector<std::promise<int>> answers(kLogins);
    for (int i = 0; i < kLogins; ++i)
        itf->AuthenticateLoginAsync(
            "admin", i % 2 ? "adminpass" : "wrongpass",
            [&answers, i](int, int, int code) { answers[i].set_value(code); }, nullptr, Ice::Current());
    for (int i = 0; i < kLogins; ++i)
    {
        auto f = answers[static_cast<size_t>(i)].get_future();
        ASSERT_EQ(std::future_status::ready, f.wait_for(120s)) << i;
        EXPECT_EQ(i % 2 ? CALL_OK : CALL_NO_PERMISSION, f.get()) << i;
    }
    EXPECT_LE(HashesRunningPeak(), kConcurrentHashes);
    EXPECT_GE(HashesRunningPeak(), 2) << "the pool runs hashes side by side";
    EXPECT_EQ(static_cast<size_t>(kLogins / 2),
              capture.Count({"info", "security", "login of admin", "accepted"}));
    EXPECT_EQ(static_cast<size_t>(kLogins / 2),
              capture.Count({"warning", "security", "login of admin", "wrong password"}));
    EXPECT_EQ(0u, capture.Count({"adminpass"}));
    EXPECT_EQ(0u, capture.Count({"wrongpass"}));
}
} // namespace
} // namespace zp::security::testing
