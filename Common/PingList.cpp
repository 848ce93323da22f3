// The keep-alive list.
#include "Common/PingList.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include <Ice/Config.h>
#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <cstdint>

DWORD CPingList::Register(const std::string& pingIid, zp::remote::CRemoteObject* pObject)
{
    const DWORD cookie = m_nNextPingCookie++;
    m_entries.push_back(Entry{cookie, pObject, pingIid});
    return cookie;
}

void CPingList::Unregister(DWORD dwCookie)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& e) { return e.dwCookie == dwCookie; });
    if (it != m_entries.end())
        m_entries.erase(it);
}

int CPingList::PingTimeout()
{
    const int ms = zp::remote::CRemoteRuntime::IsInitialized()
                       ? zp::remote::CRemoteRuntime::SettingAsInt("Zephrin.Client.PingTimeout", 10000)
                       : 10000;
    return ms > 0 ? ms : 10000;
}

bool CPingList::IsUnreachableCode(HRESULT hr)
{
    const auto code = static_cast<std::uint32_t>(hr);
    return code == 0x800706BAu || code == 0x800706BBu || (code >= 0x800706BDu && code <= 0x800706C0u) ||
           hr == RPC_E_TIMEOUT;
}

HRESULT CPingList::PingServers()
{
    const int timeout = PingTimeout();
    HRESULT unreachable = S_OK;
    // By index: the wait of a ping runs timers and sinks, which may register or unregister entries.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        const Entry& entry = m_entries[i];
        if (entry.pObject == nullptr || !entry.pObject->Object())
            continue;
        // The proxy is taken before the call: the owner may release the object while the ping waits.
        const auto ping =
            entry.pObject->Object()->ice_facet(entry.strPingIid)->ice_invocationTimeout(timeout);
        // An object without the facet answers FacetNotExist and is skipped; only a ping that did not reach
        // its server counts.
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                const std::vector<Ice::Byte> in;
                std::vector<Ice::Byte> out;
                (void)ping->ice_invoke("Ping", Ice::OperationMode::Normal, in, out);
                return S_OK;
            });
        if (unreachable == S_OK && IsUnreachableCode(hr))
            unreachable = hr;
    }
    return unreachable;
}
