// The six classes of the catalogue as the frame makes them: the five snapshot logs (each its interface facet
// and the ping) and SnapshotHeaders (the header query and the ping).
#pragma once

#include "Server/SideServer/SideServerFrame.h"

#include <vector>

namespace zp::hobrin
{
std::vector<zp::server::SideServerClass> HobrinClasses();
} // namespace zp::hobrin
