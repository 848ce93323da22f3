// A server clock that answers with this PC's UTC clock: the clock source while no remote server clock is
// installed, and for programs that run on the server machine itself.
#pragma once

#include "Common/IZPServerClock.h"

class CZPLocalServerClock final : public IZPServerClock
{
public:
    [[nodiscard]] HRESULT GetServerTime(DATE* pdtNow) override;

    // A factory that makes one for any machine name.
    static ZPServerClockFactory Factory();
};
