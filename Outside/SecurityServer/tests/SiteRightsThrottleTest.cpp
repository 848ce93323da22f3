// The login throttle and the token budget as the site review found them wanting: a right password from an
// address whose guesses wait (an existing account without failures in a row is checked at once), failures
// that outlive a restart of the server (kept in the security database), and unknown tokens counted per
// address across connections (a new connection every few guesses is delayed as one).
#include "Outside/SecurityServer/LoginThrottle.h"
#include "Outside/SecurityServer/SecurityGuard.h"
#include "Outside/SecurityServer/SecurityPaths.h"
#include "Outside/SecurityServer/TokenGuessLimiter.h"

#include "SecurityFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
// The failures in a row go to the security database as they change; a throttle made after a restart (a new
// guard over the same database) holds the next attempt as long as the first would have, from the time of the
// last failure; a success removes the account's record.
class SiteRightsThrottleStoreTest : public SecurityFixture
{
};

TEST_F(SiteRightsThrottleStoreTest, FailuresOutliveARestart)
{
    std::shared_ptr<CSecurityStore> store(std::move(m_store));
    const auto persist = [store](const std::string& key, int failures,
                                 std::chrono::system_clock::time_point t) {
        store->SaveThrottle({key, failures, std::chrono::duration<double>(t.time_since_epoch()).count()});
    };
    const TimePoint t0 = std::chrono::steady_clock::now();
    {
        CLoginThrottle before;
        before.SetPersist(persist);
        TimePoint at;
        for (int i = 0; i < 6; ++i)
        {
            ASSERT_TRUE(before.Admit("admin", "10.0.0.8", t0, at, true));
            before.Done("admin", "10.0.0.8", true, t0);
        }
    }
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto records = store->LoadThrottle(now, 900);
    ASSERT_EQ(2u, records.size());
    CLoginThrottle after;
    for (const auto& r : records)
    {
        EXPECT_EQ(6, r.failures) << r.key;
        after.Restore(r.key, r.failures, 0s, t0);
    }
    TimePoint at;
    ASSERT_TRUE(after.Admit("admin", "10.0.0.9", t0, at, true));
    EXPECT_EQ(t0 + CLoginThrottle::DelayAfter(6), at) << "the account's failures, after the restart";
    after.SetPersist(persist);
    after.Done("admin", "10.0.0.9", false, at);
    ASSERT_TRUE(after.Admit("olga", "10.0.0.8", t0, at, false));
    EXPECT_EQ(t0 + CLoginThrottle::DelayAfter(6), at) << "the address's failures, after the restart";
    after.Done("olga", "10.0.0.8", false, t0);
    // The success removed the account's record; the address's stays (a success does not clear it), and a
    // record older than the quarter of an hour is dropped.
    const auto left = store->LoadThrottle(now, 900);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ("peer 10.0.0.8", left.front().key);
    EXPECT_TRUE(store->LoadThrottle(now + 901, 900).empty());
    EXPECT_TRUE(store->LoadThrottle(now, 900).empty()) << "the old record was removed";

    // The guard reads them back when it is made (the server's start).
    for (int i = 0; i < 6; ++i)
        store->SaveThrottle({"account admin", 6, now});
    CSecurityGuard guard(store);
    EXPECT_EQ(1u, store->LoadThrottle(now, 900).size());
}

// Unknown tokens from one address across connections share its budget: a guesser that opens a new
// connection every 20 guesses is delayed as one; another address keeps its own.
TEST(SiteRightsTokenBudget, AnAddresssConnectionsShareItsBudget)
{
    CTokenGuessLimiter limiter;
    const TimePoint t0 = TimePoint(1000h);
    std::vector<std::shared_ptr<int>> connections;
    int delayed = 0;
    for (int i = 0; i < 5 * kTokenBudgetPerMinute; ++i)
    {
        if (i % kTokenBudgetPerMinute == 0)
            connections.push_back(std::make_shared<int>(i));
        delayed += limiter.Unknown(connections.back(), t0, "10.0.0.9").m_delayed ? 1 : 0;
    }
    EXPECT_EQ(4 * kTokenBudgetPerMinute, delayed);
    EXPECT_FALSE(limiter.Unknown(std::make_shared<int>(99), t0, "10.0.0.10").m_delayed);
}
// Passwords of blanks only are refused like short ones (by ChangePassword and zp-security passwd alike).
TEST(SiteRightsPassword, BlanksOnlyAreRefused)
{
    const struct
    {
        const char* password;
        bool refused;
    } rows[] = {
        {"        ", true}, {"\t\t\t\t\t\t\t\t", true}, {" \n \n \n \n", true}, {"  pass  word  ", false},
        {"short", true},    {"longenough", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.refused, CSecurityStore::IsTooShortPassword(r.password)) << "\"" << r.password << "\"";
}
// A site made by ./zp run carries its mark; the cheap test hash refuses to work there (the tool and the
// server ask this), found from the site's folder or from its security database's path.
TEST(SiteRightsRunSite, TheMarkOfASiteOfZpRun)
{
    zp::testing::ScratchDir dir;
    const auto site = dir.path() / "site";
    std::filesystem::create_directories(site / "icegrid");
    EXPECT_FALSE(IsRunSite(site));
    EXPECT_FALSE(IsRunSiteDatabase(site / "databases" / "ZPSecurity.db"));
    std::ofstream(site / kRunSiteMark).flush();
    EXPECT_TRUE(IsRunSite(site));
    EXPECT_TRUE(IsRunSiteDatabase(site / "databases" / "ZPSecurity.db"));
    EXPECT_FALSE(IsRunSite({}));
}
} // namespace
} // namespace zp::security::testing
