// The four 3D graph views of one design (Time Window Detail, 24 Hour, Multi Day, Multi Day Time Window): a
// form with one 3D chart that shows the document's multi-trace set of its graph type as ribbons (three grid
// rows per trace: two of values, one gap), with the frequency and trace labels, the amplitude axis snapped to
// the reference level step, one contour level per step and the two-line header. The views differ only by the
// rows of the kind table in History3DView.cpp. GUI thread only.
//
//   created (empty) ──OnUpdate(own graph type): RefreshGraph──> filled
//   filled ──reference level, zoom, orientation, ApplyProperties──> filled (axis state kept between fills)
#pragma once

#include "Client/Kestling/PSVGraphView.h"

#include "Client/ViewerCommon/3DChartProperty.h"

#include <array>
#include <string>
#include <vector>

class CGetDataDialog;
class CPerformanceStatisticsViewApp;
struct CHistory3DKind;

class CHistory3DView : public CPSVGraphView
{
public:
    static constexpr int IDC_CHART = 1001;
    static constexpr int kMaxContourLevels = 200;
    // The frequency axis' value of the template that SetFrequencyLabels spaces its labels by.
    static constexpr int kFrequencySpacingValue = 118;

    CHistory3DView(int graphType, CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                   IPSVViewHost& host, QWidget* parent = nullptr);
    ~CHistory3DView() override;

    // IPSVGraphView: hint = the graph type fetched.
    void OnUpdate(int hint) override;
    double GetActiveRange() const override { return m_nAmplitudeSpan; }
    int GetMinimumRange() const override { return m_nAmplitudeRange; }

    // CPSVGraphView
    int GraphType() const override;
    zp::chart::CChart3D* Chart3D() override { return m_pChart; }
    void Zoom(int direction) override;
    void ResetZoom() override;
    void ResetOrientation() override;
    void IncreaseRefLevel() override;
    void DecreaseRefLevel() override;
    void AutoReference() override;
    BOOL CanIncreaseRefLevel() override;
    BOOL CanDecreaseRefLevel() override;
    BOOL IsDataPresent() const override { return m_bDataPresent; }
    void LoadChartStyle(int graphType) override;
    void SaveChartStyle(int graphType) override;
    void ResetChartStyle() override;
    void OnActivateView(bool activate) override;
    std::string GetMPVersionText() const override { return m_strMPVersion; }
    std::string GetStartDateText() const override { return m_strStartDate; }
    std::string GetEndDateText() const override { return m_strEndDate; }

    // The whole chart rebuilt from the data object (inside one batch).
    void RefreshGraph(const CGetDataDialog& data);
    // OK of the 3D properties dialog.
    void ApplyProperties(int range, double start, double stop, int step);
    void SetGraphProperties(int range, int, double start, double stop, int step) override
    {
        ApplyProperties(range, start, stop, step);
    }
    void ShowFrequencyRange(double start, double stop);
    int FindFrequencyColumn(double frequency) const;
    void ResetChartLocation();

    // The state the operations leave (tests and the properties dialog).
    int AxisTop() const { return m_nTop; }
    int AxisBottom() const { return m_nBottom; }
    int AmplitudeRange() const { return m_nAmplitudeRange; }
    int AmplitudeSpan() const { return m_nAmplitudeSpan; }
    double DataMaximum() const { return m_dDataMax; }
    double DataMinimum() const { return m_dDataMin; }
    int RefLevelStep() const { return m_nStep; }
    std::vector<int> ContourLevels() const;
    C3DChartProperty& ChartStyle() { return m_style; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LoadGraph(int rows, int columns, const CGetDataDialog& data);
    void SetRowLabels(int rows, const CGetDataDialog& data);
    void SetFrequencyLabels(int first, int last);
    void ApplyAmplitudeAxis();
    void SetContourLevels(int top, int bottom);
    void SetAmplitudeLabels();
    void UpdateStatusBar(const std::string& mpVersion);
    std::string FirstHeaderLine(const CGetDataDialog& data) const;
    double ShownValue(double stat) const;
    double Frequency(int column) const;
    const CGetDataDialog* Data() const;
    void BatchOn();
    void BatchOff();

    const CHistory3DKind& m_kind;
    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;
    IPSVViewHost& m_host;

    std::string m_strEndDate;
    int m_bPercentage = 0;
    double m_dDataMax = -220.0;
    double m_dDataMin = 220.0;
    std::string m_strMPVersion;
    std::string m_strStartDate;
    int m_nStep = 10;
    double m_dUnitsOffset = 0;
    C3DChartProperty m_style;
    int m_nContourLevels = 0;
    int m_nColumns = 0;
    int m_nAmplitudeSpan = 0;
    int m_nAmplitudeRange = 40;
    std::array<int, kMaxContourLevels> m_levels{};
    int m_nBottom = 0;
    int m_nTop = 0;
    double m_dFreqAxisMax = 0;
    double m_dFreqAxisMin = 0;
    double m_dPrevStop = 0;
    double m_dPrevStart = 0;
    double m_dStop = 0;
    double m_dStart = 0;
    std::vector<double> m_freq; // the frequencies of trace 0 at the last fill (MHz)
    zp::chart::CChart3D* m_pChart;
    int m_bFirstActivation = 1;
    bool m_bDataPresent = false;
};

// The views of graph types 2 to 5.
class CTimeWindowDetailView final : public CHistory3DView
{
public:
    static constexpr int IDD = 182;
    CTimeWindowDetailView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                          IPSVViewHost& host, QWidget* parent = nullptr);
};

class C24HourView final : public CHistory3DView
{
public:
    static constexpr int IDD = 183;
    C24HourView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host,
                QWidget* parent = nullptr);
};

class CMultiDayView final : public CHistory3DView
{
public:
    static constexpr int IDD = 184;
    CMultiDayView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host,
                  QWidget* parent = nullptr);
};

class CMultiDayTimeWindowView final : public CHistory3DView
{
public:
    static constexpr int IDD = 185;
    CMultiDayTimeWindowView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                            IPSVViewHost& host, QWidget* parent = nullptr);
};
