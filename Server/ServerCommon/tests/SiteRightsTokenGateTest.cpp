// The gate before the security server: what it asks and what it answers itself, per client address, with a
// clock of the test's own and a scripted security server (a table of sessions and their rights).
#include "Server/ServerCommon/TokenGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using Clock = CTokenGate::Clock;

constexpr std::int32_t kViewer = 500; // a session holding bit 16 only
constexpr std::int32_t kEnded = 600;  // a session that ended

class SiteRightsTokenGateTest : public ::testing::Test
{
protected:
    SiteRightsTokenGateTest() : m_gate([this] { return m_now; }) {}

    SecurityAnswer Ask(const TokenCaller& caller, std::int32_t token, std::int32_t bit)
    {
        return m_gate.Check(caller, token, bit,
                            [this](std::int32_t t, std::int32_t b)
                            {
                                ++m_asked;
                                if (t == kEnded)
                                    return SecurityAnswer{S_OK, 0, 30};
                                if (t == kViewer && (b == 0 || b == 16))
                                    return SecurityAnswer{S_OK, 1, 0};
                                return SecurityAnswer{S_OK, 0, 1};
                            });
    }

    Clock::time_point m_now = Clock::time_point(1000h);
    CTokenGate m_gate;
    int m_asked = 0;
    const TokenCaller m_client{false, "10.0.0.9"};
    const TokenCaller m_other{false, "10.0.0.10"};
    const TokenCaller m_site{true, ""};
};

// A repeated unknown or ended token is answered "not logged in" without asking; an unknown token asked for
// another right is asked each time (it may be a session without the right).
TEST_F(SiteRightsTokenGateTest, RepeatedUnknownAndEndedTokensAreAnsweredAtOnce)
{
    const struct
    {
        const char* what;
        std::int32_t token, bit;
        std::int32_t first, repeated;
        int asked;
    } rows[] = {
        {"unknown, session check", 1234, 0, 1, 30, 1}, {"ended", kEnded, 256, 30, 30, 1},
        {"unknown, a right", 4321, 256, 1, 1, 2},      {"a session without the right", kViewer, 256, 1, 1, 2},
        {"a session with it", kViewer, 16, 0, 0, 2},
    };
    for (const auto& r : rows)
    {
        m_asked = 0;
        EXPECT_EQ(r.first, Ask(m_client, r.token, r.bit).code) << r.what;
        EXPECT_EQ(r.repeated, Ask(m_other, r.token, r.bit).code) << r.what;
        EXPECT_EQ(r.asked, m_asked) << r.what;
        m_now += kUnknownTokenMemory + 1s; // each row starts with nothing remembered
    }
}

// An address gets its budget of unknown tokens a minute, then is answered at once, across its connections;
// a known session from it is still asked; another address and the site's servers are not touched; the budget
// refills with time.
TEST_F(SiteRightsTokenGateTest, AnAddresssBudgetOfUnknownTokens)
{
    ASSERT_EQ(0, Ask(m_client, kViewer, 16).code); // known as a session from now on
    for (int i = 0; i < kRelayedTokenBudgetPerMinute; ++i)
        ASSERT_EQ(1, Ask(m_client, 10000 + i, 256).code) << i;
    m_asked = 0;
    EXPECT_EQ(30, Ask(m_client, 20000, 256).code);
    EXPECT_EQ(30, Ask(m_client, 20001, 0).code);
    EXPECT_EQ(0, m_asked) << "past the budget nothing is asked";
    EXPECT_EQ(0, Ask(m_client, kViewer, 16).code) << "a known session is asked as before";
    EXPECT_EQ(1, Ask(m_client, kViewer, 256).code);
    EXPECT_EQ(1, Ask(m_other, 20002, 256).code) << "another address has its own budget";
    EXPECT_EQ(1, Ask(m_site, 20003, 256).code) << "a site server is never counted";
    EXPECT_EQ(4, m_asked);
    m_now += 6s; // two tokens' worth of refill
    EXPECT_EQ(1, Ask(m_client, 20004, 256).code);
    EXPECT_EQ(1, Ask(m_client, 20005, 256).code);
    EXPECT_EQ(30, Ask(m_client, 20006, 256).code);
}

// A user refused a right again and again is a session, not a guesser: once half the budget is spent, bit 0
// tells so, and the address's budget stays for real unknown tokens.
TEST_F(SiteRightsTokenGateTest, ASessionRefusedARightIsNoGuesser)
{
    for (int i = 0; i < 3 * kRelayedTokenBudgetPerMinute; ++i)
        ASSERT_EQ(1, Ask(m_client, kViewer, 256).code) << i;
    EXPECT_EQ(3 * kRelayedTokenBudgetPerMinute + 1, m_asked) << "bit 0 was asked once";
    EXPECT_EQ(1, Ask(m_client, 31337, 256).code) << "an unknown token is still asked";
}

// The site's servers pass as they come: nothing is remembered for them, nothing answered in their place.
TEST_F(SiteRightsTokenGateTest, SiteServersAreAskedEveryTime)
{
    for (int i = 0; i < 3 * kRelayedTokenBudgetPerMinute; ++i)
        ASSERT_EQ(1, Ask(m_site, 777, 0).code) << i;
    EXPECT_EQ(3 * kRelayedTokenBudgetPerMinute, m_asked);
    EXPECT_EQ(30, Ask(m_site, kEnded, 0).code);
    EXPECT_EQ(0u, m_gate.Callers());
}
} // namespace
} // namespace zp::server::test
