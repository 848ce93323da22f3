/*
 * Draws the tree's icons in code instead of loading bitmaps. A resource number is looked up in a
 * fixed table that gives a shape and a look; the look picks the fill colour, the shape is painted
 * with it, and the broadcast and firmware marks go on top. Coordinates are in a 24 by 24 square
 * whatever the screen's scaling. Nothing is cached here, so each lookup that succeeds paints a new
 * icon.
 */
#include "Client/Aldmoor/Tree/TreeIcons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <array>

namespace
{
constexpr int kTreeIconSize = 24;

// Values outside 2 to 5, including the 0 of an element without alarms, get the green of the
// default case.
QColor SeverityColour(long lSeverity)
{
    switch (lSeverity)
    {
    case 5:
        return QColor(220, 30, 30);
    case 4:
        return QColor(240, 130, 20);
    case 3:
        return QColor(235, 210, 30);
    case 2:
        return QColor(60, 140, 230);
    default:
        return QColor(40, 170, 70);
    }
}

// Ties a resource number to what is drawn for it. The look's values are, in order, severity, grey,
// broadcast and firmware, so {5, false, true, false} is a critical element with the broadcast
// arcs.
struct TreeIconRow
{
    UINT nResourceId;
    TreeIconKind kind;
    TreeIconLook look;
};

// The icon resources the processors name. The system node: 159 critical, 160 major, 161 minor, 127 none,
// 164 warning. Each device processor's issue adds its own rows.
constexpr std::array kTreeIconRows = {
    TreeIconRow{159, TreeIconKind::System, {5, false, false, false}},
    TreeIconRow{160, TreeIconKind::System, {4, false, false, false}},
    TreeIconRow{161, TreeIconKind::System, {3, false, false, false}},
    TreeIconRow{127, TreeIconKind::System, {0, false, false, false}},
    TreeIconRow{164, TreeIconKind::System, {2, false, false, false}},
    // Control units: 129, 131, 132, 117, 133 live; 135, 137, 140, 119, 141 grey; 287 firmware.
    TreeIconRow{129, TreeIconKind::ControlUnit, {5, false, false, false}},
    TreeIconRow{131, TreeIconKind::ControlUnit, {4, false, false, false}},
    TreeIconRow{132, TreeIconKind::ControlUnit, {3, false, false, false}},
    TreeIconRow{117, TreeIconKind::ControlUnit, {0, false, false, false}},
    TreeIconRow{133, TreeIconKind::ControlUnit, {2, false, false, false}},
    TreeIconRow{135, TreeIconKind::ControlUnit, {5, true, false, false}},
    TreeIconRow{137, TreeIconKind::ControlUnit, {4, true, false, false}},
    TreeIconRow{140, TreeIconKind::ControlUnit, {3, true, false, false}},
    TreeIconRow{119, TreeIconKind::ControlUnit, {0, true, false, false}},
    TreeIconRow{141, TreeIconKind::ControlUnit, {2, true, false, false}},
    TreeIconRow{287, TreeIconKind::ControlUnit, {0, false, false, true}},
    // Ports: 143, 145, 147, 149, 121 live and 244, 245, 246, 247, 248 broadcast; 150, 151, 152, 153, 123
    // grey.
    TreeIconRow{143, TreeIconKind::Port, {5, false, false, false}},
    TreeIconRow{244, TreeIconKind::Port, {5, false, true, false}},
    TreeIconRow{145, TreeIconKind::Port, {4, false, false, false}},
    TreeIconRow{245, TreeIconKind::Port, {4, false, true, false}},
    TreeIconRow{147, TreeIconKind::Port, {3, false, false, false}},
    TreeIconRow{246, TreeIconKind::Port, {3, false, true, false}},
    TreeIconRow{121, TreeIconKind::Port, {0, false, false, false}},
    TreeIconRow{248, TreeIconKind::Port, {0, false, true, false}},
    TreeIconRow{149, TreeIconKind::Port, {2, false, false, false}},
    TreeIconRow{247, TreeIconKind::Port, {2, false, true, false}},
    TreeIconRow{150, TreeIconKind::Port, {5, true, false, false}},
    TreeIconRow{151, TreeIconKind::Port, {4, true, false, false}},
    TreeIconRow{152, TreeIconKind::Port, {3, true, false, false}},
    TreeIconRow{123, TreeIconKind::Port, {0, true, false, false}},
    TreeIconRow{153, TreeIconKind::Port, {2, true, false, false}},
};

void DrawShape(QPainter& painter, TreeIconKind kind, const QColor& fill)
{
    // Outline and details are darker shades of the fill, so one colour sets the whole icon and a
    // shape stays readable in grey as well as in a severity colour.
    painter.setPen(QPen(fill.darker(170), 1.2));
    painter.setBrush(fill);
    switch (kind)
    {
    case TreeIconKind::System:
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        painter.setPen(QPen(fill.darker(200), 1));
        // A line through the middle and a narrow ellipse of full height turn the circle into a
        // globe.
        painter.drawLine(QPointF(3, 12), QPointF(21, 12));
        painter.drawEllipse(QRectF(8, 3, 8, 18));
        break;
    case TreeIconKind::ControlUnit:
        painter.drawRoundedRect(QRectF(2, 6, 20, 12), 2, 2);
        painter.setBrush(fill.darker(160));
        // Four slots, each 2 wide and 4 apart, start at x = 5, 9, 13 and 17 and so stay inside the
        // body, which spans 2 to 22.
        for (int i = 0; i < 4; ++i)
            painter.drawRect(QRectF(5 + i * 4, 9, 2, 6));
        break;
    case TreeIconKind::Card:
    case TreeIconKind::CardJbn3:
        painter.drawRect(QRectF(7, 2, 10, 20));
        painter.setBrush(fill.darker(160));
        painter.drawRect(QRectF(9, 5, 6, 3));
        // The two card kinds share body and label; three white lines tell this one apart.
        if (kind == TreeIconKind::CardJbn3)
        {
            painter.setPen(QPen(Qt::white, 1.5));
            painter.drawLine(QPointF(9, 12), QPointF(15, 12));
            painter.drawLine(QPointF(9, 15), QPointF(15, 15));
            painter.drawLine(QPointF(9, 18), QPointF(15, 18));
        }
        break;
    case TreeIconKind::Port:
        painter.drawEllipse(QRectF(5, 5, 14, 14));
        painter.setBrush(fill.darker(180));
        painter.drawEllipse(QRectF(10, 10, 4, 4));
        break;
    case TreeIconKind::Modem:
    case TreeIconKind::VirtualModem:
        // The dashed outline is the only difference from a plain modem, and the pen must be
        // changed before the body is drawn.
        if (kind == TreeIconKind::VirtualModem)
            painter.setPen(QPen(fill.darker(170), 1.2, Qt::DashLine));
        painter.drawRoundedRect(QRectF(3, 7, 18, 10), 4, 4);
        painter.setBrush(fill.darker(160));
        painter.drawEllipse(QRectF(15, 10, 3, 3));
        break;
    }
}
} // namespace

QIcon DrawTreeIcon(TreeIconKind kind, const TreeIconLook& look)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    // The pixmap gets real device pixels while painting stays in logical units: at a ratio of 1.5
    // it is 36 pixels wide, but x still runs from 0 to 24. Without a screen the ratio is 1.
    QPixmap pixmap(static_cast<int>(kTreeIconSize * ratio), static_cast<int>(kTreeIconSize * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Grey wins over severity, so 135 (severity 5) and 119 (severity 0) get the same fill.
    const QColor fill = look.bGrey ? QColor(150, 150, 150) : SeverityColour(look.lSeverity);
    DrawShape(painter, kind, fill);
    if (look.bBroadcast)
    {
        // Two arcs at the top right: the element is on a broadcast list.
        painter.setPen(QPen(QColor(30, 30, 140), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so 90 * 16 is a quarter turn, from three
        // o'clock to twelve. Both rectangles are centred on (18, 4), which makes the arcs
        // concentric with radii 4 and 7.
        painter.drawArc(QRectF(14, 0, 8, 8), 0, 90 * 16);
        painter.drawArc(QRectF(11, -3, 14, 14), 0, 90 * 16);
    }
    if (look.bFirmware)
    {
        // A down arrow at the bottom left: a firmware load is under way.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(120, 40, 160));
        QPainterPath arrow;
        arrow.moveTo(1, 14);
        arrow.lineTo(9, 14);
        arrow.lineTo(5, 22);
        arrow.closeSubpath();
        painter.drawPath(arrow);
    }
    // Painting has to end before the pixmap is handed to the icon, since a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

// The first row with the number decides; a number without a row gives a null icon. For example,
// 287 gives a control unit in the no-alarm green with the firmware arrow.
QIcon TreeIconForResource(UINT nResourceId)
{
    for (const TreeIconRow& row : kTreeIconRows)
        if (row.nResourceId == nResourceId)
            return DrawTreeIcon(row.kind, row.look);
    return {};
}
