// The 3D chart as the view's logic drives it: the numbered operations of the control that the view update,
// the grid hand-over and the reference level use (Chart/Chart3D.h carries them out; the tests record them).
// Axis 1 rows, 2 columns (frequency), 3 values (level); rows and columns 1-based. GUI thread only.
#pragma once

#include <span>
#include <string>

class IQuarrinChart
{
public:
    virtual ~IQuarrinChart() = default;
    virtual void SetBatch(bool on) = 0;
    virtual void SetDataMode(int mode) = 0;
    virtual void SetHoleValue(double hole) = 0;
    virtual void SetGridSize(int rows, int columns) = 0;
    virtual void SetColumnSpacing(int column, double spacing) = 0;
    // rows x columns values, column-major.
    virtual bool SetValues(std::span<const double> columnMajor) = 0;
    virtual void ClearColumnLabels() = 0;
    virtual void AddColumnLabel(const std::string& text, int column) = 0;
    virtual void SetAxisMin(int axis, double v) = 0;
    virtual void SetAxisMax(int axis, double v) = 0;
    virtual double AxisMin(int axis) const = 0;
    virtual double AxisMax(int axis) const = 0;
    virtual void SetAxisTitle(int axis, const std::string& text) = 0;
    virtual int AxisFontSize(int axis) const = 0;
    virtual void ClearValueLabels(int axis) = 0;
    virtual void AddValueLabel(int axis, double value, const std::string& text) = 0;
    virtual bool AddLevel(double level) = 0;
    virtual bool RemoveLevel(double level) = 0;
    virtual void SetView(double tilt, double perspective, double turn) = 0;
    virtual void SetZoom(double magnification, double x, double y) = 0;
    // Location parts 0 left, 1 top, 2 width, 3 height.
    virtual void SetLocation(int part, int value, bool automatic) = 0;
};
