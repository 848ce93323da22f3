// The table behind the server's interface cache (the Global Interface Table's part): proxies, which any
// thread may use as they are, and in-process class factories, registered once and handed to any thread.
#pragma once

#include "Com/HResult.h"

#include <map>
#include <memory>
#include <mutex>

namespace Ice
{
class ObjectPrx;
}

namespace zp::remote
{
class CInterfaceTable
{
public:
    // A non-zero cookie for the entry.
    DWORD RegisterInterfaceInGlobal(std::shared_ptr<Ice::ObjectPrx> proxy);
    DWORD RegisterInProcessInGlobal(std::shared_ptr<void> object);

    // E_INVALIDARG for a cookie that is not (or no longer) registered, or of the other kind.
    HRESULT GetInterfaceFromGlobal(DWORD cookie, std::shared_ptr<Ice::ObjectPrx>& proxy) const;
    HRESULT GetInProcessFromGlobal(DWORD cookie, std::shared_ptr<void>& object) const;
    HRESULT RevokeInterfaceFromGlobal(DWORD cookie);

private:
    struct Entry
    {
        std::shared_ptr<Ice::ObjectPrx> proxy;
        std::shared_ptr<void> inProcess;
    };
    mutable std::mutex m_mutex; // guards m_entries and m_next
    std::map<DWORD, Entry> m_entries;
    DWORD m_next = 1;
};
} // namespace zp::remote
