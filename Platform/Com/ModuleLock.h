// The lock count of one module (a shared library or a program): live objects of its classes and LockServer(TRUE)
// calls of its class factories. DllCanUnloadNow answers from it.
//
// Each shared library and each program has its own count: the variable has hidden visibility, so the dynamic
// linker never merges the copies that every module compiles from this header.
#pragma once

#include "Types.h"

#include <atomic>

namespace zp::com
{
namespace detail
{
[[gnu::visibility("hidden")]] inline std::atomic<LONG> g_moduleLockCount{0};
} // namespace detail

// Any thread. Both return the new count.
inline LONG ModuleLock() { return ++detail::g_moduleLockCount; }
inline LONG ModuleUnlock() { return --detail::g_moduleLockCount; }
inline LONG ModuleLockCount() { return detail::g_moduleLockCount.load(); }
} // namespace zp::com
