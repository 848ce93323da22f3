// The frame placement the 2D viewers keep under their "Frame" key: the six DWORD values "Flags", "ShowCmd",
// "Left", "Right", "Top" and "Bottom", then the minimised and maximised positions as decimal texts
// "MinPositionX", "MinPositionY", "MaxPositionX" and "MaxPositionY". GUI thread only.
#pragma once

#include "Ui/WindowPlacement.h"

namespace zp::reg
{
class CRegistryKey;
}

// Reads the values in that order into placement, up to the first missing one: FALSE then (what was read
// before it is kept). The rectangle is not checked.
bool ViewerReadPlacement(const zp::reg::CRegistryKey& key, zp::ui::WINDOWPLACEMENT& placement);
