// The connection-point tests' class: ITestEventSource with the point ITestEvents. Test code only.
#pragma once

#include "Com/Guid.h"
#include "Remote/ServerObjects.h"

namespace zp::sideserver::test
{
// Served by the single-threaded and the multithreaded test server.
inline constexpr CLSID CLSID_EventSourceSta = MakeGuid("{7B3C0001-5E1D-4A8E-B6A2-0000000000E1}");
inline constexpr CLSID CLSID_EventSourceMta = MakeGuid("{7B3C0001-5E1D-4A8E-B6A2-0000000000E2}");

HRESULT MakeEventSource(zp::remote::CObjectFacets& made);
} // namespace zp::sideserver::test
