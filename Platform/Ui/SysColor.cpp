/*
 * Translates system colour indexes into roles of the application's palette. The palette is fetched
 * anew on each call, so a palette change shows in the next result, while a QColor kept by a caller
 * stays as it was. An index without a case gives black.
 */
#include "Ui/SysColor.h"

#include <QGuiApplication>
#include <QPalette>

namespace zp::ui
{
QColor GetSysColor(int nIndex)
{
    const QPalette palette = QGuiApplication::palette();
    switch (nIndex)
    {
    case COLOR_WINDOW:
        return palette.color(QPalette::Base);
    case COLOR_WINDOWTEXT:
        return palette.color(QPalette::WindowText);
    // A factor of 104 divides the brightness by 1.04, so a value of 240 drops to about 231.
    case COLOR_INACTIVEBORDER:
        // The palette has no border colours: the inactive window colour is the nearest in meaning.
        return palette.color(QPalette::Inactive, QPalette::Window).darker(104);
    case COLOR_HIGHLIGHT:
        return palette.color(QPalette::Highlight);
    case COLOR_HIGHLIGHTTEXT:
        return palette.color(QPalette::HighlightedText);
    case COLOR_3DFACE:
        return palette.color(QPalette::Button);
    case COLOR_3DSHADOW:
        return palette.color(QPalette::Dark);
    // Names the Disabled group explicitly; without it the lookup would use the palette's current
    // group.
    case COLOR_GRAYTEXT:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case COLOR_3DHILIGHT:
        return palette.color(QPalette::Light);
    case COLOR_INFOTEXT:
        return palette.color(QPalette::ToolTipText);
    case COLOR_INFOBK:
        return palette.color(QPalette::ToolTipBase);
    default:
        return QColor(Qt::black);
    }
}
} // namespace zp::ui
