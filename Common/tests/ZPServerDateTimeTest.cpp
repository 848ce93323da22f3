// CZPServerDateTime: the server's clock behind Now and behind every null source (through the virtual table),
// the zero date when the clock is missing, fails or answers no date, the factory, and the clock's lifetime.
#include "Common/ZPServerDateTime.h"

#include "Common/ZPLocalServerClock.h"
#include "Time/TimeZone.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
const DATE kServerNow = COleDateTime(2026, 3, 31, 12, 0, 0).m_dt;

// A clock that answers what it is told and says when it is destroyed (where the remote clock drops its ping).
class CTestClock final : public IZPServerClock
{
public:
    CTestClock(HRESULT hr, DATE dt, bool* pDestroyed = nullptr) : m_hr(hr), m_dt(dt), m_pDestroyed(pDestroyed)
    {
    }
    ~CTestClock() override
    {
        if (m_pDestroyed)
            *m_pDestroyed = true;
    }
    HRESULT GetServerTime(DATE* pdtNow) override
    {
        *pdtNow = m_dt;
        return m_hr;
    }

private:
    HRESULT m_hr;
    DATE m_dt;
    bool* m_pDestroyed;
};

std::unique_ptr<IZPServerClock> Clock(HRESULT hr, DATE dt)
{
    return std::make_unique<CTestClock>(hr, dt);
}

// Installs a factory for one test and puts the previous one back.
class FactoryScope
{
public:
    explicit FactoryScope(ZPServerClockFactory factory)
        : m_previous(CZPServerDateTime::SetServerClockFactory(std::move(factory)))
    {
    }
    ~FactoryScope() { CZPServerDateTime::SetServerClockFactory(std::move(m_previous)); }

private:
    ZPServerClockFactory m_previous;
};

// Now is the server's time, valid, and leaves the object's own value; every failure gives the zero date.
TEST(ZPServerDateTime, NowFromTheServerClock)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<IZPServerClock> clock;
        DATE expected;
    } cases[] = {
        {"answers", Clock(S_OK, kServerNow), kServerNow},
        {"call fails", Clock(E_FAIL, kServerNow), 0.0},
        {"success code passes", Clock(S_FALSE, kServerNow), kServerNow},
        {"no clock", nullptr, 0.0},
        {"answer is not a number", Clock(S_OK, std::numeric_limits<double>::quiet_NaN()), 0.0},
        {"answer out of range", Clock(S_OK, 1e12), 0.0},
    };
    for (Case& c : cases)
    {
        CZPServerDateTime server(std::move(c.clock));
        server.SetOleDate(1234.5);
        const CZPDateTime now = server.Now();
        EXPECT_EQ(now.m_dtValue.GetStatus(), COleDateTime::valid) << c.name;
        EXPECT_EQ(now.m_dtValue.m_dt, c.expected) << c.name;
        EXPECT_EQ(server.m_dtValue.m_dt, 1234.5) << c.name;
    }
}

// A null source means the server's now in GetPastTime and in the inherited FormatDate and FormatTime.
TEST(ZPServerDateTime, NullSourceIsTheServersNow)
{
    CScopedTimeZoneRule zone("CET-1CEST,M3.5.0,M10.5.0/3");
    CZPServerDateTime server(Clock(S_OK, kServerNow));
    const CZPDateTime past = server.GetPastTime(3, nullptr);
    EXPECT_EQ(past.GetDay(), 1);
    EXPECT_EQ(past.GetMonth(), 3);
    EXPECT_EQ(past.GetHour(), 12);
    CZPDateTime& base = server;
    EXPECT_EQ(base.GetPastTime(1, nullptr).GetDay(), 30);
    std::string text;
    EXPECT_EQ(base.FormatDate(text, nullptr, TRUE, FALSE), 0u);
    EXPECT_EQ(text, "03/31/26");
    EXPECT_EQ(server.FormatLocalTime(text, nullptr, TRUE), 0u);
    EXPECT_EQ(text, "14:00:00");
    EXPECT_EQ(server.FormatLocalDate(text, nullptr, FALSE), 0u);
    EXPECT_EQ(text, "Tuesday March 31 2026");
}

// Without a server clock a null source formats 30 December 1899 converted to local time: still that day east
// of Greenwich, the day before west of it.
TEST(ZPServerDateTime, FailedActivationFormatsTheZeroDate)
{
    struct Case
    {
        const char* zone;
        const char* shortDate;
        const char* longDate;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "12/30/99", "Saturday December 30 1899"},
        {"EST5EDT,M3.2.0,M11.1.0", "12/29/99", "Friday December 29 1899"},
    };
    FactoryScope factory([](const std::string&, std::unique_ptr<IZPServerClock>*) { return E_FAIL; });
    for (const Case& c : cases)
    {
        CScopedTimeZoneRule zone(c.zone);
        CZPServerDateTime server("zephrin-server");
        EXPECT_FALSE(server.HasServerClock());
        std::string text;
        EXPECT_EQ(server.FormatLocalDate(text, nullptr, TRUE), 0u) << c.zone;
        EXPECT_EQ(text, c.shortDate) << c.zone;
        EXPECT_EQ(server.FormatLocalDate(text, nullptr, FALSE), 0u) << c.zone;
        EXPECT_EQ(text, c.longDate) << c.zone;
    }
}

// The factory gets the machine name; one that throws counts as failed; the default is the PC's clock.
TEST(ZPServerDateTime, Factory)
{
    {
        std::string asked;
        FactoryScope factory(
            [&asked](const std::string& server, std::unique_ptr<IZPServerClock>* ppClock)
            {
                asked = server;
                *ppClock = Clock(S_OK, kServerNow);
                return S_OK;
            });
        CZPServerDateTime server("zephrin-server");
        EXPECT_EQ(asked, "zephrin-server");
        EXPECT_EQ(server.Now().m_dtValue.m_dt, kServerNow);
    }
    {
        FactoryScope factory([](const std::string&, std::unique_ptr<IZPServerClock>*) -> HRESULT
                             { throw std::runtime_error("activation failed"); });
        CZPServerDateTime server("zephrin-server");
        EXPECT_FALSE(server.HasServerClock());
        EXPECT_EQ(server.Now().m_dtValue.m_dt, 0.0);
    }
    const time_t before = std::time(nullptr);
    CZPServerDateTime local("any");
    ASSERT_TRUE(local.HasServerClock());
    const time_t now = local.Now().GetTimeT();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));
}

// The clock lives exactly as long as its object, also when that is deleted through a CZPDateTime pointer.
TEST(ZPServerDateTime, ClockEndsWithTheObject)
{
    bool destroyed = false;
    CZPDateTime* value = new CZPServerDateTime(std::make_unique<CTestClock>(S_OK, kServerNow, &destroyed));
    EXPECT_EQ(value->Now().m_dtValue.m_dt, kServerNow);
    EXPECT_FALSE(destroyed);
    delete value;
    EXPECT_TRUE(destroyed);
}
} // namespace
