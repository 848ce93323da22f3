// The One Freq. Time Window view (form 181, chart 1000): the chosen statistics of one frequency over the
// window against time, levels in group 1 on "y" (the level units), percentages in group 2 on "y2" (0 to 100),
// a value between two holes drawn by its statistic's lone-point series. Loads the document's trace set when
// the document announces graph type 1; chart events go to the frame's markers. GUI thread only.
#pragma once

#include "Client/Kestling/PSV2DGraphView.h"

#include <string>

struct StatisticTraceSet;

class CSingleFrequencyView final : public CPSV2DGraphView
{
public:
    static constexpr int IDD = 181;
    static constexpr int IDC_CHART = 1000;
    static constexpr double kHole = 1e308;
    static constexpr int kReadoutWidth = 375;

    CSingleFrequencyView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                         IPSVViewHost& host, QWidget* parent = nullptr);

    // IPSVGraphView: hint 1 loads the graph.
    void OnUpdate(int hint) override;
    double GetActiveRange() const override { return m_dScale; }
    int GetMinimumRange() const override { return static_cast<int>(m_dScale); }

    // CPSVGraphView
    int GraphType() const override { return PSV_ONE_FREQ_TIME_WINDOW; }
    void Zoom(int direction) override;
    void IncreaseRefLevel() override;
    void DecreaseRefLevel() override;
    void AutoReference() override;
    void OnActivateView(bool activate) override;

    void LoadGraph(const StatisticTraceSet& record);
    void SetScale(double scale);
    void ApplyReferenceLevel();
    void SetProperties(double scale, int step);
    void SetGraphProperties(int, int scale, double, double, int step) override { SetProperties(scale, step); }
    void LayoutChart(int width, int height);

    double Scale() const { return m_dScale; }
    int Step() const { return m_nStep; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double m_dScale = 10.0;
    bool m_bLevelGroupPrepared = false;
};
