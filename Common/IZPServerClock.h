// The clock source of CZPServerDateTime: the server machine's current time.
//
// The remote implementation is the outside ServerDateTime object on the server
// (IServerDateTime::GetServerTime): created once per CZPServerDateTime, it sets its proxy security and keeps
// its entry in the application's ping list (ping interface IZephrinPingSS) for as long as it lives, removing
// it when destroyed. CZPLocalServerClock answers with this PC's clock until then, and tests pass their own.
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <memory>
#include <string>

// The outside server clock that the remote implementation activates on the server machine, and the ping
// interface it registers.
inline constexpr CLSID CLSID_ServerDateTime = MakeGuid("{153D3CF3-DBCB-11D2-A53D-00E029102EFB}");
inline constexpr IID IID_IServerDateTime = MakeGuid("{153D3CF2-DBCB-11D2-A53D-00E029102EFB}");
inline constexpr IID IID_IZephrinPingSS = MakeGuid("{267D59ED-8D45-4E00-AECA-FE2F91B48DB3}");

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
