// The enhanced alarm view's chart window: zp::ea::CChart2D hosts the 2D chart control (Platform/Chart) as a
// child and offers what the graph modes need: series, axes, point styles, a marker with three labels that
// the operator drags along a curve between two left presses, the reference-level steps, copy. ZP_CEAChart
// adds the fitting rules of the frequency, amplitude and percentage axes and the CSV export. Groups, series
// and points are 1-based; axes 1 x (frequency), 2 left amplitude, 3 right percentage. GUI thread.
#pragma once

#include "Chart/Chart2D.h"
#include "Chart/ChartEvents.h"

#include <QWidget>

#include <string>
#include <vector>

class QResizeEvent;

// The charts' hole value on both amplitude axes.
inline constexpr double EA_CHART_HOLE = 1000000.0;
inline constexpr int EA_CHART_POINTS = 250;
inline constexpr double EA_LEFT_LIMIT_TOP = 220.0;
inline constexpr double EA_LEFT_LIMIT_BOTTOM = -220.0;

namespace zp::ea
{
// One point style as it was set (the shape as the program names it: 2, 3 or 4).
struct EAPointStyle
{
    int group = 0;
    int series = 0;
    int point = 0;
    int shape = 0;
    zp::chart::Colorref color = 0;
};

class CChart2D : public QWidget, public zp::chart::IChartEvents
{
public:
    explicit CChart2D(QWidget* parent = nullptr);
    ~CChart2D() override;

    zp::chart::CChart2D& Control() { return *m_pControl; }
    const zp::chart::CChart2D& Control() const { return *m_pControl; }

    void SuspendRedraw() { m_pControl->SetBatch(true); }
    void ResumeRedraw() { m_pControl->SetBatch(false); }

    void SetSeriesCount(int group, int count) { m_pControl->SetSeriesCount(group, count); }
    void SetPointCount(int group, int series, int count) { m_pControl->SetPointCount(group, series, count); }
    // The first count values of the 250.
    void SetXValues(int group, int series, const float* values, int count);
    void SetYValues(int group, int series, const float* values, int count);
    void SetSeriesLabel(int group, int series, const std::string& text);
    const std::string& SeriesLabel(int group, int series) const;
    void ShowSeries(int group, int series, bool shown);
    bool IsSeriesShown(int group, int series) const;
    void SetAxisTitle(int axis, const std::string& text);
    void ShowAxis(int axis, bool shown);
    void SetHeader(const std::string& text, zp::chart::Colorref color);
    void SetFooter(const std::string& text);
    void SetAxisRange(int axis, double minimum, double maximum);
    void SetAxisSpacing(int axis, double spacing);
    void SetAxisMinorSpacing(int axis, double spacing);
    void SetAxisPrecision(int axis, int decimals);
    // Recorded; the control gets the symbol code 14 for shape 2, 9 for 3 and 8 for any other.
    void SetPointStyle(int group, int series, int point, int shape, zp::chart::Colorref color);
    void ClearPointStyles(int group);
    const std::vector<EAPointStyle>& PointStyles() const { return m_pointStyles; }
    // Clears the data of both groups.
    void ClearData();

    // The marker on a series, at the valid point nearest the middle of the x axis.
    void ShowMarker(int group, int series, const std::string& yFormat, const std::string& xFormat);
    void HideMarker();
    void MoveMarker(int point);
    // After a reload: the valid point nearest the clamped marked point (lower index on ties).
    void ReplaceMarker();
    int MarkerPoint() const { return m_nMarkerPoint; }
    int MarkerSeries() const { return m_nMarkerSeries; }
    int MarkerGroup() const { return m_nMarkerGroup; }
    bool IsDragging() const { return m_bDragging; }
    // The chart label numbers of the y value, x value and title (0: not made yet).
    int LabelY() const { return m_nLabelY; }
    int LabelX() const { return m_nLabelX; }
    int LabelTitle() const { return m_nLabelTitle; }
    // Places the three labels along the bottom of the chart.
    void PlaceLabels();

    // The reference-level steps on the left axis; false when no further step that way is possible.
    void SetRefLevelStep(int step) { m_nRefStep = step; }
    int RefLevelStep() const { return m_nRefStep; }
    bool StepUp();
    bool StepDown();
    bool CanStepUp() const;
    bool CanStepDown() const;

    // The chart as a picture on the clipboard.
    bool Copy();
    virtual void Export(QWidget* parent) { (void)parent; }

    // Smallest and largest values of a group's series on the axis (holes skipped); false when none.
    bool DataRange(int axis, double& minimum, double& maximum) const;

    // Chart events (control pixels).
    void OnMouseDown(int button, int modifiers, int x, int y) override;
    void OnMouseMove(int button, int modifiers, int x, int y) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The point of the marked series whose x lies nearest the pixel column; 0 when none.
    int NearestPointAt(int x) const;
    bool IsValid(int group, int series, int point) const;
    void WriteMarkerLabels();

    zp::chart::CChart2D* m_pControl;
    int m_nMarginLeft = 0, m_nMarginRight = 0, m_nMarginTop = 40, m_nMarginBottom = 40;
    int m_nXDivisions = 6;
    int m_nYDivisions = 10;
    int m_nY2Divisions = 10;
    double m_spacing[3] = {1.0, 5.0, 2.0};
    double m_leftTop = EA_LEFT_LIMIT_TOP, m_leftBottom = EA_LEFT_LIMIT_BOTTOM;
    double m_rightTop = 0, m_rightBottom = 0;
    int m_nRefStep = 5;
    int m_nMarkerPoint = -1, m_nMarkerSeries = -1, m_nMarkerGroup = -1;
    std::string m_yFormat, m_xFormat;
    int m_nLabelY = 0, m_nLabelX = 0, m_nLabelTitle = 0;
    bool m_bDragging = false;
    zp::chart::Colorref m_headerColor = 0x00FFFFFF;
    std::vector<EAPointStyle> m_pointStyles;
};
} // namespace zp::ea

class ZP_CEAChart final : public zp::ea::CChart2D
{
public:
    explicit ZP_CEAChart(QWidget* parent = nullptr) : CChart2D(parent) {}

    // The x axis to the data's frequencies (first show of a mode), or to a chosen range.
    void FitFrequencyAxis();
    void SetFrequencyRange(double start, double stop);
    void FitPerformanceAxis();
    void FitAnalysisAxis();
    // The right axis for a percentage trace whose largest value is v.
    void SetPercentAxis(double v);
    // Asks for a file through the Ui service (in the client folder's "Exports/") and writes the CSV.
    void Export(QWidget* parent) override;
    // The CSV text as the export writes it.
    std::string CsvText() const;
    // The name the save dialog proposes.
    static std::string DefaultExportName();

private:
    void FrequencyRule(double minimum, double maximum);

    double m_analysisMargin = 2.5;
    double m_percentMargin = 5.0;
    int m_nMinorDivisions[3] = {5, 5, 5};
};
