/*
 * Fills a window placement from the registry in two passes, first the numeric values and then the
 * positions kept as text. Each pass pairs an array of field pointers with an array of value names
 * by index.
 */
#include "Client/ViewerCommon/ViewerPlacement.h"

#include "Registry/RegistryKey.h"

#include <cstdlib>

bool ViewerReadPlacement(const zp::reg::CRegistryKey& key, zp::ui::WINDOWPLACEMENT& placement)
{
    // The order is left, right, top, bottom and must match names below. The casts store the bits
    // unchanged: 0xFFFFFFF6 lands in a signed 32-bit field as -10.
    DWORD* dwords[] = {reinterpret_cast<DWORD*>(&placement.flags),
                       reinterpret_cast<DWORD*>(&placement.showCmd),
                       reinterpret_cast<DWORD*>(&placement.rcNormalPosition.left),
                       reinterpret_cast<DWORD*>(&placement.rcNormalPosition.right),
                       reinterpret_cast<DWORD*>(&placement.rcNormalPosition.top),
                       reinterpret_cast<DWORD*>(&placement.rcNormalPosition.bottom)};
    const char* names[] = {"Flags", "ShowCmd", "Left", "Right", "Top", "Bottom"};
    for (int i = 0; i < 6; ++i)
    {
        const auto value = key.ReadDword(names[i]);
        if (!value)
            return false;
        *dwords[i] = *value;
    }
    LONG* points[] = {&placement.ptMinPosition.x, &placement.ptMinPosition.y, &placement.ptMaxPosition.x,
                      &placement.ptMaxPosition.y};
    const char* pointNames[] = {"MinPositionX", "MinPositionY", "MaxPositionX", "MaxPositionY"};
    for (int i = 0; i < 4; ++i)
    {
        // Only a missing value fails. strtol reads "-8" as -8, and text without a leading number
        // as 0.
        const auto text = key.ReadString(pointNames[i]);
        if (!text)
            return false;
        *points[i] = static_cast<LONG>(std::strtol(text->c_str(), nullptr, 10));
    }
    return true;
}
