// A right password from an address whose guesses wait: an existing account without failures in a row is
// checked at once, whatever the address's queue; accounts with failures and names no account has are held
// behind it as before.
#include "Outside/SecurityServer/LoginThrottle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zp::security::testing
{
namespace
{
using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(SiteRightsLoginThrottle, ACleanAccountIsNotHeldBehindItsAddresssGuesses)
{
    CLoginThrottle throttle;
    const TimePoint t0 = TimePoint(1000h);
    const std::string peer = "10.0.0.7";
    TimePoint at;
    // Four failures at "victim" from the address, then four more attempts waiting: the address is full.
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(throttle.Admit("victim", peer, t0, at, true));
        throttle.Done("victim", peer, true, t0);
    }
    for (int i = 0; i < kWaitingPerFailingPeer; ++i)
        ASSERT_TRUE(throttle.Admit("victim", peer, t0, at, true)) << i;

    const struct
    {
        const char* what;
        const char* account;
        bool exists;
        bool admitted;
        bool atOnce;
    } rows[] = {
        {"an existing account without failures", "admin", true, true, true},
        {"the guessed account", "victim", true, false, false},
        {"a name no account has", "nobody", false, false, false},
    };
    for (const auto& r : rows)
    {
        const bool admitted = throttle.Admit(r.account, peer, t0, at, r.exists);
        EXPECT_EQ(r.admitted, admitted) << r.what;
        if (admitted)
        {
            EXPECT_EQ(r.atOnce, at == t0) << r.what;
            throttle.Done(r.account, peer, false, t0);
        }
    }

    // Once the clean account fails too, it waits behind the address like the others.
    ASSERT_TRUE(throttle.Admit("admin", peer, t0, at, true));
    throttle.Done("admin", peer, true, t0);
    EXPECT_FALSE(throttle.Admit("admin", peer, t0, at, true));
    // The clean attempts are bounded all the same: never more than kWaitingPerPeer of one address.
    CLoginThrottle fresh;
    for (int i = 0; i < kWaitingPerPeer; ++i)
        ASSERT_TRUE(fresh.Admit("admin", peer, t0, at, true)) << i;
    EXPECT_FALSE(fresh.Admit("admin", peer, t0, at, true));
}
} // namespace
} // namespace zp::security::testing
