// CZPServerDateTime: the server machine's clock behind CZPDateTime.
#include "Common/ZPServerDateTime.h"

#include "Common/ZPLocalServerClock.h"
#include "Time/VariantTime.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace
{
struct FactoryState
{
    std::mutex mutex;
    ZPServerClockFactory factory = CZPLocalServerClock::Factory();
};

FactoryState& Factories()
{
    static FactoryState state;
    return state;
}

std::unique_ptr<IZPServerClock> MakeClock(const std::string& strServer)
{
    ZPServerClockFactory factory;
    {
        FactoryState& state = Factories();
        std::lock_guard lock(state.mutex);
        factory = state.factory;
    }
    std::unique_ptr<IZPServerClock> pClock;
    try
    {
        if (FAILED(factory(strServer, &pClock)))
            pClock.reset();
    }
    catch (...)
    {
        // A factory that throws counts as one that failed: the object lives on without a clock.
        pClock.reset();
    }
    return pClock;
}
} // namespace

CZPServerDateTime::CZPServerDateTime(const std::string& strServer) : m_pServerClock(MakeClock(strServer)) {}

CZPServerDateTime::CZPServerDateTime(std::unique_ptr<IZPServerClock> pClock)
    : m_pServerClock(std::move(pClock))
{
}

CZPServerDateTime::~CZPServerDateTime() = default;

CZPDateTime CZPServerDateTime::Now()
{
    CZPDateTime now;
    DATE dtServer = 0.0;
    std::int64_t seconds = 0;
    // An answer that is no date (not a number, out of range) from the peer is treated as a failed call.
    if (m_pServerClock && SUCCEEDED(m_pServerClock->GetServerTime(&dtServer)) &&
        zp::time::OleDateToSeconds(dtServer, &seconds))
        now.SetOleDate(dtServer);
    return now;
}

DWORD CZPServerDateTime::FormatLocalDate(std::string& strDate, const CZPDateTime* pSource, BOOL bShortDate)
{
    return FormatDate(strDate, pSource, bShortDate, TRUE);
}

DWORD CZPServerDateTime::FormatLocalTime(std::string& strTime, const CZPDateTime* pSource, BOOL bWithSeconds)
{
    return FormatTime(strTime, pSource, bWithSeconds, TRUE);
}

ZPServerClockFactory CZPServerDateTime::SetServerClockFactory(ZPServerClockFactory factory)
{
    FactoryState& state = Factories();
    std::lock_guard lock(state.mutex);
    ZPServerClockFactory previous = std::move(state.factory);
    state.factory = factory ? std::move(factory) : CZPLocalServerClock::Factory();
    return previous;
}
