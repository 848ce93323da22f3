// The clock source of CZPServerDateTime: the server machine's current time.
//
// The remote implementation is the outside ServerDateTime object on the server
// (IServerDateTime::GetServerTime): created once per CZPServerDateTime, it sets its proxy security and keeps
// its entry in the application's ping list (ping interface IZephrinPingSS) for as long as it lives, removing
// it when destroyed. CZPLocalServerClock answers with this PC's clock until then, and tests pass their own.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <memory>
#include <string>

class IZPServerClock
{
public:
    virtual ~IZPServerClock() = default;
    // The server's current date and time as an OLE automation date in UTC. Called on the thread that owns the
    // CZPServerDateTime.
    [[nodiscard]] virtual HRESULT GetServerTime(DATE* pdtNow) = 0;
};

// Makes the clock of a server machine; a failed HRESULT (or no clock) means the server clock is not
// available.
using ZPServerClockFactory =
    std::function<HRESULT(const std::string& strServer, std::unique_ptr<IZPServerClock>* ppClock)>;
