// The element tree and its updates for a bench that runs the server's code in its own process: each entry's
// parent, kept in the bench process (what the hierarchy model answers the server, without its process).
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <mutex>

namespace zp::server
{
class CBenchElementTree final : public IElementHierarchy, public IElementHierarchyUpdate
{
public:
    HRESULT GetParent(LONG uid, LONG& parent) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_parent.find(uid);
        if (found == m_parent.end())
            return E_FAIL;
        parent = found->second;
        return S_OK;
    }
    HRESULT GetFirstChild(LONG uid, LONG& child) override
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [c, p] : m_parent)
            if (p == uid)
            {
                child = c;
                return S_OK;
            }
        return kNoChild;
    }
    HRESULT GetNext(LONG uid, LONG& next) override
    {
        std::lock_guard lock(m_mutex);
        const auto self = m_parent.find(uid);
        if (self == m_parent.end())
            return kNoChild;
        for (auto it = std::next(self); it != m_parent.end(); ++it)
            if (it->second == self->second)
            {
                next = it->first;
                return S_OK;
            }
        return kNoChild;
    }
    HRESULT Add(const HierarchyEntry& e) override
    {
        std::lock_guard lock(m_mutex);
        m_parent[e.uid] = e.parent;
        return S_OK;
    }
    // An entry filed by the bench itself.
    void File(LONG uid, LONG parent)
    {
        std::lock_guard lock(m_mutex);
        m_parent[uid] = parent;
    }
    HRESULT Delete(LONG uid) override
    {
        std::lock_guard lock(m_mutex);
        m_parent.erase(uid);
        return S_OK;
    }
    HRESULT UpdateName(LONG, const std::string&) override { return S_OK; }
    std::size_t ChildCount(LONG uid)
    {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        for (const auto& [c, p] : m_parent)
            n += p == uid ? 1 : 0;
        return n;
    }
    HRESULT UpdateState(const HierarchyEntry&) override { return S_OK; }

private:
    static constexpr HRESULT kNoChild = static_cast<HRESULT>(0x80042111u);
    std::mutex m_mutex;
    std::map<LONG, LONG> m_parent;
};

} // namespace zp::server
