// A window's placement as the programs store it: flags, show command, minimized and maximized positions and
// the normal-position rectangle; and the six DWORD values that every frame keeps in its settings key. The
// minimized and maximized positions are each program's own business (they are stored as text there).
#pragma once

#include "Com/Types.h"
#include "Registry/Registry.h"

namespace zp::ui
{
inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_SHOWMINIMIZED = 2;
inline constexpr UINT SW_SHOWMAXIMIZED = 3;

struct WindowPoint
{
    LONG x = 0;
    LONG y = 0;
};

struct WindowRect
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct WINDOWPLACEMENT
{
    UINT flags = 0;
    UINT showCmd = SW_SHOWNORMAL;
    WindowPoint ptMinPosition;
    WindowPoint ptMaxPosition;
    WindowRect rcNormalPosition;
};

// Writes "Flags", "ShowCmd", "Left", "Top", "Right" and "Bottom" (REG_DWORD); TRUE when all six were
// written.
BOOL WritePlacementValues(HKEY key, const WINDOWPLACEMENT& placement);
// Reads the six values into placement; FALSE, with placement unchanged, when any is missing or not a
// 4-byte value, or when the rectangle is empty or inverted.
BOOL ReadPlacementValues(HKEY key, WINDOWPLACEMENT& placement);
} // namespace zp::ui
