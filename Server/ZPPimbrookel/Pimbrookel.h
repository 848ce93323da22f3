// The hierarchy model's one class, Pimbrookel: the tree's reads and replay (IHierarchy), its changes with the
// aggregate alarm states (IHierarchyUpdate), the restore and firmware relays, the ping, and its three
// connection points. Every live object is in one registry, through which a change made through any object is
// announced to the sinks of every object.
//
// The server is single-threaded: every call runs on the main thread, and a call to a sink is modal, so other
// incoming calls run while it waits. Hence no transaction is ever open across an outgoing call: a method does
// its database work, commits, and only then announces what it changed, in the order it was made. A fan-out
// walks a snapshot of the registry that holds a reference on each object, so objects made or released by
// calls during the walk neither disturb it nor are destroyed under it.
#pragma once

#include "Com/HResult.h"
#include "Remote/ServerObjects.h"

#include <cstdint>

namespace zp::server::pimbrook
{
// The hierarchy model's answers.
inline constexpr HRESULT HIER_E_NOT_FOUND = static_cast<HRESULT>(0x80042101u);
inline constexpr HRESULT HIER_E_NO_DATABASE = static_cast<HRESULT>(0x80042102u);
inline constexpr HRESULT HIER_E_EXISTS = static_cast<HRESULT>(0x80042104u);
inline constexpr HRESULT HIER_E_NO_PERMISSION = static_cast<HRESULT>(0x80042105u);
inline constexpr HRESULT HIER_E_NO_CHECKER = static_cast<HRESULT>(0x80042106u);
inline constexpr HRESULT HIER_E_HAS_CHILDREN = static_cast<HRESULT>(0x80042110u);
inline constexpr HRESULT HIER_E_END_OF_WALK = static_cast<HRESULT>(0x80042111u);

inline constexpr const char* kDatabaseValue = "ZPPimbrookelDatabase";

// The class object's maker: a new Pimbrookel with its facets.
HRESULT MakePimbrookel(zp::remote::CObjectFacets& made);

// Objects in the live-object registry (diagnostics).
std::size_t LiveObjectCount();
} // namespace zp::server::pimbrook
