/*
 * Saves a window placement as six separate DWORD values and reads it back through local variables,
 * so an incomplete or unusable set leaves the caller's structure as it was.
 */
#include "Ui/WindowPlacement.h"

#include "Registry/DwordValue.h"

namespace zp::ui
{
using zp::reg::ReadDwordValue;
using zp::reg::WriteDwordValue;

BOOL WritePlacementValues(HKEY key, const WINDOWPLACEMENT& placement)
{
    BOOL bAll = TRUE;
    // &= evaluates its right side even after a failure, so one failed write doesn't keep the later
    // values from being attempted.
    bAll &= WriteDwordValue(key, "Flags", placement.flags);
    bAll &= WriteDwordValue(key, "ShowCmd", placement.showCmd);
    // Coordinates can be negative, left of or above the primary screen: -8 is stored as
    // 0xFFFFFFF8, and the cast in ReadPlacementValues turns it back into -8.
    bAll &= WriteDwordValue(key, "Left", static_cast<DWORD>(placement.rcNormalPosition.left));
    bAll &= WriteDwordValue(key, "Top", static_cast<DWORD>(placement.rcNormalPosition.top));
    bAll &= WriteDwordValue(key, "Right", static_cast<DWORD>(placement.rcNormalPosition.right));
    bAll &= WriteDwordValue(key, "Bottom", static_cast<DWORD>(placement.rcNormalPosition.bottom));
    return bAll;
}

BOOL ReadPlacementValues(HKEY key, WINDOWPLACEMENT& placement)
{
    DWORD flags = 0, showCmd = 0, left = 0, top = 0, right = 0, bottom = 0;
    if (!ReadDwordValue(key, "Flags", flags) || !ReadDwordValue(key, "ShowCmd", showCmd) ||
        !ReadDwordValue(key, "Left", left) || !ReadDwordValue(key, "Right", right) ||
        !ReadDwordValue(key, "Top", top) || !ReadDwordValue(key, "Bottom", bottom))
        return FALSE;
    WindowRect rect{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                    static_cast<LONG>(bottom)};
    // A rectangle that cannot hold a window would restore an invisible one.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return FALSE;
    // Assigned only after all checks; ptMinPosition and ptMaxPosition keep the caller's values.
    placement.flags = flags;
    placement.showCmd = showCmd;
    placement.rcNormalPosition = rect;
    return TRUE;
}
} // namespace zp::ui
