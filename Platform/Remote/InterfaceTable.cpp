// The interface table: a map under one mutex.
#include "Remote/InterfaceTable.h"

#include <utility>

namespace zp::remote
{
// Gives out numbered cookies for two kinds of entry, a proxy or an untyped in-process object, and
// looks them up again. Both kinds draw on one counter, and the pointer left null in an entry tells
// its kind. Lookups copy the shared pointer out, so what a caller got survives a later revoke.
DWORD CInterfaceTable::RegisterInterfaceInGlobal(std::shared_ptr<Ice::ObjectPrx> proxy)
{
    std::lock_guard lock(m_mutex);
    const DWORD cookie = m_next++;
    m_entries[cookie] = Entry{std::move(proxy), nullptr};
    return cookie;
}

DWORD CInterfaceTable::RegisterInProcessInGlobal(std::shared_ptr<void> object)
{
    std::lock_guard lock(m_mutex);
    const DWORD cookie = m_next++;
    m_entries[cookie] = Entry{nullptr, std::move(object)};
    return cookie;
}

HRESULT CInterfaceTable::GetInterfaceFromGlobal(DWORD cookie, std::shared_ptr<Ice::ObjectPrx>& proxy) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(cookie);
    // An entry registered with a null proxy fails here too; on failure the caller's proxy keeps
    // its old value.
    if (it == m_entries.end() || !it->second.proxy)
        return E_INVALIDARG;
    proxy = it->second.proxy;
    return S_OK;
}

HRESULT CInterfaceTable::GetInProcessFromGlobal(DWORD cookie, std::shared_ptr<void>& object) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(cookie);
    if (it == m_entries.end() || !it->second.inProcess)
        return E_INVALIDARG;
    object = it->second.inProcess;
    return S_OK;
}

HRESULT CInterfaceTable::RevokeInterfaceFromGlobal(DWORD cookie)
{
    std::lock_guard lock(m_mutex);
    // erase returns how many entries went, 1 or 0.
    return m_entries.erase(cookie) ? S_OK : E_INVALIDARG;
}
} // namespace zp::remote
