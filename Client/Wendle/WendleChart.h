// What the viewer's logic (zoom, reference level and scale, trace series) does to its chart and scroll bar,
// as one interface: the view (WendleView.h) implements it over the chart widget and a QScrollBar, the tests
// over plain values. GUI thread only.
#pragma once

#include <span>

namespace zp::chart
{
class CChart2D;
}

struct WendleRange
{
    double lo = 0.0;
    double hi = 0.0;
};

// The scroll bar's numbers, in steps of 0.005 MHz of the data range.
struct WendleScrollInfo
{
    int max = 0;
    int page = 0;
    int pos = 0;
};

// The batch hold argument of SetBatch.
enum class EWendleHold
{
    Release = 0, // clears the hold
    Keep = 1,    // leaves it
    Hold = 2,    // sets it
};

class IWendleChart
{
public:
    virtual ~IWendleChart() = default;

    // On: the chart's batch update on. Off: ended unless the hold is set (after the hold argument).
    virtual void SetBatch(bool on, EWendleHold hold = EWendleHold::Keep) = 0;

    // The frequency axis: its data range (the trace's first and last frequency) and its shown range; the
    // shown low end also moves the axis' third low bound.
    virtual WendleRange XData() const = 0;
    virtual WendleRange XShown() const = 0;
    virtual void SetXData(double lo, double hi) = 0;
    virtual void SetXShown(double lo, double hi) = 0;
    virtual void SetXTicks(double major, double minor) = 0;
    // labelPrecision: the second label precision of the axis; decimals: the labels' decimals.
    virtual void SetXPrecision(int labelPrecision, int decimals) = 0;

    // The amplitude axis.
    virtual WendleRange YShown() const = 0;
    virtual void SetYRange(double lo, double hi) = 0; // data and shown range
    // Ten divisions of scale dB: grid and major ticks every scale, minor every 0.2 x scale, no decimals.
    virtual void SetYDivisions(int scale) = 0;

    // Series 1 normal, 2 maximum hold, 3 average (group 1).
    virtual void SetSeriesPointCount(int series, int count) = 0;
    virtual void SetSeriesDisplay(int series, int display) = 0; // 1 shown, 2 hidden
    virtual void SetSeriesX(int series, std::span<const double> values) = 0;
    virtual void SetSeriesY(int series, std::span<const double> values) = 0;

    virtual WendleScrollInfo GetScrollInfo() const = 0;
    virtual void SetScrollInfo(const WendleScrollInfo& info) = 0;
    virtual void ShowScrollBar(bool show) = 0;
    virtual void EnableScrollArrows(bool left, bool right) = 0;

    // The chart widget itself, for the markers and limit lines (null: a chart of plain values, which has
    // neither).
    virtual zp::chart::CChart2D* Chart2D() { return nullptr; }
};
