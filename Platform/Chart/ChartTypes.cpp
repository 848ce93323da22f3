/*
 * Converts the charts' stored colour numbers to Qt colours and back, makes pens from line styles,
 * and tells gaps from real data values.
 */
#include "Chart/ChartTypes.h"

#include <QColor>
#include <QPen>

#include <cmath>

namespace zp::chart
{
QColor ToQColor(Colorref c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

Colorref FromQColor(const QColor& c)
{
    return Colorref(c.red()) | (Colorref(c.green()) << 8) | (Colorref(c.blue()) << 16);
}

QPen PenOf(const LineStyle& style)
{
    if (style.pattern == kPatternNone || style.width < 0)
        return QPen(Qt::NoPen);
    QPen pen(ToQColor(style.color));
    pen.setWidth(style.width);
    switch (style.pattern)
    {
    case 3:
        pen.setStyle(Qt::DashLine);
        break;
    case 4:
        pen.setStyle(Qt::DotLine);
        break;
    case 5:
        pen.setStyle(Qt::DashDotLine);
        break;
    case 6:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    case 7:
        // Dash lengths count in pen widths: at width 2 this draws 16 pixels and skips 8.
        pen.setDashPattern({8.0, 4.0});
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    return pen;
}

bool IsHole(double v, double hole)
{
    if (!std::isfinite(v))
        return true;
    if (v == hole)
        return true;
    // With hole 1e308 a value of 1.5e308 is a gap; with hole 32767 a value of 40000 is data.
    return hole >= 1e300 && v >= hole;
}
} // namespace zp::chart
