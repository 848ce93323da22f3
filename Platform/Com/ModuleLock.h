// The lock count of one module (a shared library or a program): live objects of its classes and
// LockServer(TRUE) calls of its class factories. DllCanUnloadNow answers from it.
//
// Each shared library and each program has its own count: what this header declares has hidden visibility, so
// the dynamic linker never merges the copies that every module compiles from it.
#pragma once

#include "Types.h"

#include <atomic>

// The functions are hidden as well as the variable: a hidden variable reached through an exported inline
// function would still be shared, because the dynamic linker binds every module's calls to one copy of that
// function. (Class templates stay visible: a hidden base would make every class built on it warn. Their
// instantiations are per class, and each class lives in one module, so their calls reach that module's own
// functions here.)
#pragma GCC visibility push(hidden)
namespace zp::com
{
namespace detail
{
inline std::atomic<LONG> g_moduleLockCount{0};
} // namespace detail

// Any thread. Both return the new count.
inline LONG ModuleLock()
{
    return ++detail::g_moduleLockCount;
}
inline LONG ModuleUnlock()
{
    return --detail::g_moduleLockCount;
}
inline LONG ModuleLockCount()
{
    return detail::g_moduleLockCount.load();
}
} // namespace zp::com
#pragma GCC visibility pop
