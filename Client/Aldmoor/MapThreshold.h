// The four threshold names of the central server (ISystemControllerProperties on the forwarding front's
// SystemControllerManager, with the session's token). The connection is made on first use and kept, in the
// keep-alive list, until the object goes.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <array>
#include <memory>
#include <string>

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}

class CMapThreshold
{
public:
    CMapThreshold();
    virtual ~CMapThreshold();
    CMapThreshold(const CMapThreshold&) = delete;
    CMapThreshold& operator=(const CMapThreshold&) = delete;

    // Connects when not connected (its failure is the result).
    HRESULT GetThresholdNames(std::array<std::string, 4>& names);
    // E_UNEXPECTED when not connected; a refused write is also shown (ReportServerError).
    HRESULT PutThresholdNames(const std::array<std::string, 4>& names);
    bool IsConnected() const { return m_pProperties != nullptr; }

private:
    HRESULT Connect();

    std::shared_ptr<Ice::ObjectPrx> m_pProperties;
    DWORD m_dwCookie = 0;
    std::shared_ptr<zp::remote::CRemoteObject> m_pUnknown;
};
