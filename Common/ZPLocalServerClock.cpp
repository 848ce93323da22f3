// The PC's own clock as a server clock.
#include "Common/ZPLocalServerClock.h"

#include "Common/ZPDateTime.h"

#include <memory>
#include <string>

// Cannot fail except for a null pointer; the value is UTC in whole seconds, as GetCurrentTime
// gives it.
HRESULT CZPLocalServerClock::GetServerTime(DATE* pdtNow)
{
    if (!pdtNow)
        return E_POINTER;
    *pdtNow = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    return S_OK;
}

ZPServerClockFactory CZPLocalServerClock::Factory()
{
    // The machine name is ignored, and assigning destroys any clock the caller's pointer held
    // before.
    return [](const std::string&, std::unique_ptr<IZPServerClock>* ppClock) -> HRESULT
    {
        if (!ppClock)
            return E_POINTER;
        *ppClock = std::make_unique<CZPLocalServerClock>();
        return S_OK;
    };
}
