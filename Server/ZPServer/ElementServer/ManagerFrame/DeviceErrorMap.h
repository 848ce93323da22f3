// The map from device and driver results to the central server's own: managers apply it to the results of
// control-unit, card and headend-modem driver calls where their methods say so, never to the server's own
// codes (it would turn them into others of the family: 0x80044005 becomes 0x80044003).
#pragma once

#include "Com/HResult.h"

namespace zp::server
{
// The server's result for a device or driver result; a value the map does not list comes back unchanged.
HRESULT map_device_error(HRESULT hr);
} // namespace zp::server
