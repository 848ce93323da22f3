#include "Ui/WindowPlacement.h"

#include <cstring>

namespace zp::ui
{
namespace
{
BOOL WriteDword(HKEY key, const char* name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                   ERROR_SUCCESS
               ? TRUE
               : FALSE;
}

BOOL ReadDword(HKEY key, const char* name, DWORD& value)
{
    DWORD type = 0;
    BYTE data[4] = {};
    DWORD size = sizeof data;
    if (RegQueryValueEx(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS || size != sizeof data)
        return FALSE;
    std::memcpy(&value, data, sizeof value);
    return TRUE;
}
} // namespace

BOOL WritePlacementValues(HKEY key, const WINDOWPLACEMENT& placement)
{
    BOOL bAll = TRUE;
    bAll &= WriteDword(key, "Flags", placement.flags);
    bAll &= WriteDword(key, "ShowCmd", placement.showCmd);
    bAll &= WriteDword(key, "Left", static_cast<DWORD>(placement.rcNormalPosition.left));
    bAll &= WriteDword(key, "Top", static_cast<DWORD>(placement.rcNormalPosition.top));
    bAll &= WriteDword(key, "Right", static_cast<DWORD>(placement.rcNormalPosition.right));
    bAll &= WriteDword(key, "Bottom", static_cast<DWORD>(placement.rcNormalPosition.bottom));
    return bAll;
}

BOOL ReadPlacementValues(HKEY key, WINDOWPLACEMENT& placement)
{
    DWORD flags = 0, showCmd = 0, left = 0, top = 0, right = 0, bottom = 0;
    if (!ReadDword(key, "Flags", flags) || !ReadDword(key, "ShowCmd", showCmd) ||
        !ReadDword(key, "Left", left) || !ReadDword(key, "Right", right) || !ReadDword(key, "Top", top) ||
        !ReadDword(key, "Bottom", bottom))
        return FALSE;
    WindowRect rect{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                    static_cast<LONG>(bottom)};
    // A rectangle that cannot hold a window would restore an invisible one.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return FALSE;
    placement.flags = flags;
    placement.showCmd = showCmd;
    placement.rcNormalPosition = rect;
    return TRUE;
}
} // namespace zp::ui
