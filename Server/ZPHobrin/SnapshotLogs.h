// The six classes of the catalogue as the frame makes them: the five snapshot logs (each its interface facet
// and the ping) and SnapshotHeaders, whose query comes with its own interface.
#pragma once

#include "Server/SideServer/SideServerFrame.h"

#include <vector>

namespace zp::hobrin
{
std::vector<zp::server::SideServerClass> HobrinClasses();
} // namespace zp::hobrin
