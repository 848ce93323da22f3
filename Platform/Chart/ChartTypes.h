// Value types shared by the 2D and 3D charts: colours as the registry forms keep them (0x00BBGGRR), line and
// symbol styles with the numeric codes the viewers store, and the input codes of the programs' event
// handlers.
#pragma once

#include <cstdint>
#include <string>

class QColor;
class QPen;

namespace zp::chart
{
using Colorref = std::uint32_t; // 0x00BBGGRR

QColor ToQColor(Colorref c);
Colorref FromQColor(const QColor& c);

// Line pattern codes: 1 none, 2 solid, 3 dash, 4 dot, 5 dash-dot, 6 dash-dot-dot, 7 long dash; any other
// number is kept as written and drawn solid.
inline constexpr int kPatternNone = 1;
inline constexpr int kPatternSolid = 2;
// Symbol shape codes: 1 none, 2 dot, 3 box, 4 triangle, 5 diamond, 6 star, 7 inverted triangle, 8 cross,
// 9 plus, 10 circle, 11 square, 12 filled circle, 13 filled diamond, 14 filled triangle; others are kept and
// drawn as dots.
inline constexpr int kShapeNone = 1;
inline constexpr int kShapeDot = 2;

struct LineStyle
{
    int pattern = kPatternSolid;
    int width = 1;
    Colorref color = 0x00FFFFFF;
    bool operator==(const LineStyle&) const = default;
};

struct SymbolStyle
{
    int shape = kShapeNone;
    int size = 3;
    Colorref color = 0x00FFFFFF;
    bool operator==(const SymbolStyle&) const = default;
};

// The pen of a line style; Qt::NoPen for pattern 1 or width below 0.
QPen PenOf(const LineStyle& style);

// Window messages, modifier flags and buttons as the programs name built-in bindings and read events.
inline constexpr int kMsgKeyDown = 0x100;
inline constexpr int kMsgMouseMove = 0x200;
inline constexpr int kMsgLeftDown = 0x201;
inline constexpr int kMsgRightDown = 0x204;
inline constexpr int kMsgMiddleDown = 0x207;
inline constexpr int kFlagLeft = 0x01;
inline constexpr int kFlagRight = 0x02;
inline constexpr int kFlagShift = 0x04;
inline constexpr int kFlagControl = 0x08;
inline constexpr int kFlagMiddle = 0x10;

struct Binding
{
    int message = 0;
    int modifiers = 0;
    int key = 0;
    auto operator<=>(const Binding&) const = default;
};

// A text of the chart (header, footer, label) split at "\n" when drawn.
struct TextStyle
{
    std::string text;
    Colorref color = 0x00FFFFFF;
    bool shown = true;
    bool operator==(const TextStyle&) const = default;
};

// True when a value is a gap: not finite, equal to the hole value, or at or above a hole value of 1e300
// and more (the history viewer's "1e308 or more").
bool IsHole(double v, double hole);
} // namespace zp::chart
