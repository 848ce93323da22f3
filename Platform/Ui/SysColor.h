// The system colours the controls are written against (COLOR_3DFACE, COLOR_WINDOWTEXT, ...), taken from
// the application's palette, and COLORREF values (0x00bbggrr) to and from QColor.
#pragma once

#include "Com/Types.h"

#include <QColor>

using COLORREF = DWORD;

namespace zp::ui
{
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}

inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_3DFACE = 15;
inline constexpr int COLOR_3DSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_3DHILIGHT = 20;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;

// The colour of a system colour index in the application's palette; black for an unknown index.
QColor GetSysColor(int nIndex);

inline QColor ColorFromRef(COLORREF colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}
inline COLORREF RefFromColor(const QColor& colour)
{
    return RGB(static_cast<BYTE>(colour.red()), static_cast<BYTE>(colour.green()),
               static_cast<BYTE>(colour.blue()));
}
} // namespace zp::ui
