// The process-wide message filter slot.
#include "Remote/MessageFilter.h"

#include "Com/HResult.h"

#include <mutex>
#include <utility>

namespace zp::remote
{
namespace
{
// Swaps and reads one shared pointer under a mutex; readers get their own copy, so a filter
// replaced during its use lives until that use ends.
std::mutex g_filterMutex; // guards g_filter
std::shared_ptr<IMessageFilter> g_filter;
} // namespace

HRESULT CoRegisterMessageFilter(std::shared_ptr<IMessageFilter> filter,
                                std::shared_ptr<IMessageFilter>* previous)
{
    std::lock_guard lock(g_filterMutex);
    // Must come before the move below overwrites the slot.
    if (previous)
        *previous = g_filter;
    g_filter = std::move(filter);
    return S_OK;
}

std::shared_ptr<IMessageFilter> CurrentMessageFilter()
{
    std::lock_guard lock(g_filterMutex);
    return g_filter;
}
} // namespace zp::remote
