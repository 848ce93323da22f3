// The 3D view's only view: the 3D chart filling the client area, carrying out what the view's logic asks of
// it (IQuarrinChart), with the chart style kept in the registry. Needs OpenGL. GUI thread only.
#pragma once

#include "Client/Quarrin/QuarrinChart.h"

#include "Client/ViewerCommon/3DChartProperty.h"

#include <QWidget>

namespace zp::chart
{
class CChart3D;
}

class CWendle3DView final : public QWidget, public IQuarrinChart
{
public:
    static constexpr const char* kAppKey = "Software\\Kestrow\\Morvane 3D Monitoring View\\All Versions";

    explicit CWendle3DView(QWidget* parent = nullptr);
    ~CWendle3DView() override;

    zp::chart::CChart3D& Chart() { return *m_pChart; }
    C3DChartProperty& ChartStyle() { return m_style; }
    // The initial update's style step: the stored style applied, otherwise the built-in one set.
    void ApplyStartupStyle();
    // "Reset Chart Properties": the built-in style.
    void ResetChartProperties();
    // Closing: the chart's style read back and stored.
    void SaveChartStyle();

    // IQuarrinChart
    void SetBatch(bool on) override;
    void SetDataMode(int mode) override;
    void SetHoleValue(double hole) override;
    void SetGridSize(int rows, int columns) override;
    void SetColumnSpacing(int column, double spacing) override;
    bool SetValues(std::span<const double> columnMajor) override;
    void ClearColumnLabels() override;
    void AddColumnLabel(const std::string& text, int column) override;
    void SetAxisMin(int axis, double v) override;
    void SetAxisMax(int axis, double v) override;
    double AxisMin(int axis) const override;
    double AxisMax(int axis) const override;
    void SetAxisTitle(int axis, const std::string& text) override;
    int AxisFontSize(int axis) const override;
    void ClearValueLabels(int axis) override;
    void AddValueLabel(int axis, double value, const std::string& text) override;
    bool AddLevel(double level) override;
    bool RemoveLevel(double level) override;
    void SetView(double tilt, double perspective, double turn) override;
    void SetZoom(double magnification, double x, double y) override;
    void SetLocation(int part, int value, bool automatic) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Fit(int width, int height);

    zp::chart::CChart3D* m_pChart;
    C3DChartProperty m_style;
};
