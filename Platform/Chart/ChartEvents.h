// What a chart tells its program: mouse and key input (control pixels, the button as its flag 1 left,
// 2 right, 0x10 middle, modifiers as flags), and the built-in zoom box. Every handler has a default that
// does nothing, so a program overrides what it needs.
#pragma once

namespace zp::chart
{
struct ZoomBounds
{
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0, y2Min = 0, y2Max = 0;
};

class IChartEvents
{
public:
    virtual ~IChartEvents() = default;
    virtual void OnMouseDown(int /*button*/, int /*modifiers*/, int /*x*/, int /*y*/) {}
    virtual void OnMouseUp(int /*button*/, int /*modifiers*/, int /*x*/, int /*y*/) {}
    virtual void OnMouseMove(int /*button*/, int /*modifiers*/, int /*x*/, int /*y*/) {}
    virtual void OnDblClick() {}
    // The virtual-key code; setting it to 0 keeps the chart's built-in reaction away.
    virtual void OnKeyDown(int& /*key*/, int /*modifiers*/) {}
    virtual void OnStartZoom(bool& /*veto*/) {}
    // The box as the shown ranges it will set; the handler may change them or veto the zoom.
    virtual void OnZoom(ZoomBounds& /*bounds*/, bool& /*veto*/) {}
    virtual void OnEndZoom() {}
};
} // namespace zp::chart
