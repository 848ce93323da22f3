// The server clock of a server machine: IZPServerClock over the security server's ServerDateTime object
// (IServerDateTime::GetServerTime), for CZPServerDateTime. InstallRemoteServerClock makes it the clock
// source of the process. While a clock lives its object is in the installed keep-alive list
// (Common/ClientSession.h) with IZephrinPingSS; a process without a provider pings nothing.
#pragma once

#include "Common/IZPServerClock.h"

#include <memory>
#include <string>

namespace zp::remote
{
class CRemoteObject;
}

namespace Zephrin::Security
{
class IServerDateTimePrx;
}

class CZPRemoteServerClock final : public IZPServerClock
{
public:
    // Creates the ServerDateTime object on the machine (empty: this one). The remoting run time must be
    // started. Failures: the activation's HRESULT.
    [[nodiscard]] static HRESULT Create(const std::string& strServer,
                                        std::unique_ptr<IZPServerClock>* ppClock);
    ~CZPRemoteServerClock() override;

    // The server's time (UTC). RPC failures as HRESULTs; made in the modal form on an apartment thread.
    [[nodiscard]] HRESULT GetServerTime(DATE* pdtNow) override;
    // The object's ping (IZephrinPingSS), for the keep-alive pass.
    [[nodiscard]] HRESULT Ping();

    // The factory that SetServerClockFactory takes.
    static ZPServerClockFactory Factory();

private:
    CZPRemoteServerClock() = default;
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Zephrin::Security::IServerDateTimePrx> m_clock;
    DWORD m_dwPingCookie = 0xFFFFFFFFu; // none
};

// Makes CZPServerDateTime read the server machine's clock through the security server from now on.
void InstallRemoteServerClock();
