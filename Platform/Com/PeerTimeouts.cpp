/*
 * Keeps one process-wide listener behind a mutex and hands it each noted address outside that
 * lock, so a listener may itself install another one.
 */
#include "Com/PeerTimeouts.h"

#include <memory>
#include <mutex>
#include <utility>

namespace zp::com
{
namespace
{
std::mutex g_listenerLock; // guards g_listener
std::shared_ptr<const PeerTimeoutListener> g_listener;
} // namespace

void SetPeerTimeoutListener(PeerTimeoutListener listener)
{
    auto made = listener ? std::make_shared<const PeerTimeoutListener>(std::move(listener)) : nullptr;
    std::lock_guard lock(g_listenerLock);
    g_listener = std::move(made);
}

void NotePeerTimeout(const std::string& address)
{
    // This extra reference keeps the function alive if another thread replaces it during the call.
    std::shared_ptr<const PeerTimeoutListener> listener;
    {
        std::lock_guard lock(g_listenerLock);
        listener = g_listener;
    }
    if (listener)
        (*listener)(address);
}
} // namespace zp::com
