// Window messages between threads: a model object on a server thread posts a message (id and two words)
// to a window, and the window handles it later on the GUI thread, never inside the poster's call. A window
// that takes messages derives from CMessageTarget (beside its Qt base) and overrides OnMessage.
#pragma once

#include "Com/Types.h"

#include <cstdint>
#include <mutex>

class QObject;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

namespace zp::ui
{
// Ids from WM_USER up are the programs' own.
inline constexpr UINT WM_USER = 0x0400;

class CMessageTarget
{
public:
    virtual ~CMessageTarget() = default;
    // GUI thread. Returns the message's result (ignored for posted messages).
    virtual LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) = 0;
};

// Queues the message for target, which must also be a CMessageTarget; any thread. FALSE for a null target.
// A message for a window destroyed before it is handled is dropped with the window.
BOOL PostMessage(QObject* target, UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
// Delivers the message at once; the calling thread must be the target's.
LPARAM SendMessage(QObject* target, UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);

// A window as other threads hold it: Post is safe from any thread, also while the window goes away.
// The window's owner calls Detach on the GUI thread before the window is destroyed; later posts do
// nothing. Threads keep it by shared_ptr, so it outlives the window.
class CPostTarget
{
public:
    explicit CPostTarget(QObject* target) : m_pTarget(target) {}
    // FALSE once detached.
    BOOL Post(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    void Detach();

private:
    std::mutex m_lock; // guards m_pTarget against Detach while a post is queued
    QObject* m_pTarget;
};
} // namespace zp::ui
