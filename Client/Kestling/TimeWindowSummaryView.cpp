/*
 * Draws the document's trace set as curves over frequency: LoadGraph sets the axes and labels,
 * copies each valid trace into its chart series, then applies scale, reference level, limit lines
 * and style. OnActivateView copies the offset, scale and step from the application, and the other
 * methods work from these copies. LoadGraph and SetFrequencyRange leave the largest level in
 * m_dDataMax, from which AutoReference derives the reference level. ApplyReferenceLevel and the
 * limit lines' SetLimitsVisible return with the chart's batch on, so a BatchOff has to follow for
 * each.
 */
#include "Client/Kestling/TimeWindowSummaryView.h"

#include "Client/Kestling/ChartMarkers.h"
#include "Client/Kestling/History2DChart.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/StatisticTraceSet.h"
#include "Client/Kestling/TraceFetchDialogs.h"

#include "Chart/Chart2D.h"
#include "Client/ViewerCommon/LimitLines.h"
#include "Ui/CmdTarget.h"

#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
using zp::chart::Axis;
} // namespace

CTimeWindowSummaryView::CTimeWindowSummaryView(CPerformanceStatisticsViewApp& app,
                                               CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host,
                                               QWidget* parent)
    : CPSV2DGraphView(app, doc, host, "CTimeWindowSummaryView", 4, kHole, parent)
{
    m_pLimits = std::make_unique<CLimitLines>(EChartBuild::History, *m_pChart,
                                              [chart = m_pChart](bool on) { chart->SetBatch(on); });
    // A callback rather than a value, so a call made after OnActivateView gets the new offset.
    m_pLimits->SetOffsetSource([this] { return m_dLevelOffset; });
    m_pLimits->SetDocumentPlan(
        [this]
        {
            // GetPlan is null until a plan has been stored; the limit lines then get an empty
            // plan. Otherwise they get a copy, which a later fetch cannot change.
            const auto* fetch =
                dynamic_cast<const CTWSGetDataDialog*>(m_doc.FetchDialog(PSV_TIME_WINDOW_SUMMARY));
            const std::vector<LimitPlanPoint>* plan = fetch ? fetch->GetPlan() : nullptr;
            return plan ? *plan : std::vector<LimitPlanPoint>{};
        });

    OnCommand(ID_THRESHOLDS_DISPLAY, [this] { OnThresholdsDisplay(); });
    OnCommand(ID_THRESHOLDS_ALL, [this] { OnThresholdsAll(); });
    for (int line = 1; line <= CLimitLines::kLines; ++line)
        OnCommand(ID_THRESHOLDS_ALL + static_cast<UINT>(line),
                  [this, line] { m_pLimits->ShowLimitLineSeries(line, !m_pLimits->IsLineOn(line)); });
    // The update rules of the menu's positions: Display 0, All 1, the five lines 2 to 6.
    OnUpdateCommandUI(ID_THRESHOLDS_DISPLAY,
                      [this](zp::ui::CCmdUI* ui)
                      {
                          ui->SetCheck(m_pLimits->IsDisplayed() ? 1 : 0);
                          ui->Enable(m_bLevelSeries ? TRUE : FALSE);
                      });
    OnUpdateCommandUI(
        ID_THRESHOLDS_ALL,
        [this](zp::ui::CCmdUI* ui) {
            // This command only switches lines on, so it is greyed once none is off.
            ui->Enable(m_pLimits->IsDisplayed() && m_bLevelSeries && !m_pLimits->AllLinesOn() ? TRUE : FALSE);
        });
    for (int line = 1; line <= CLimitLines::kLines; ++line)
        OnUpdateCommandUI(ID_THRESHOLDS_ALL + static_cast<UINT>(line),
                          [this, line](zp::ui::CCmdUI* ui)
                          {
                              ui->SetCheck(m_pLimits->IsLineOn(line) ? 1 : 0);
                              ui->Enable(m_pLimits->IsDisplayed() && m_bLevelSeries ? TRUE : FALSE);
                          });
}

// Here, where the limit lines are a complete type.
CTimeWindowSummaryView::~CTimeWindowSummaryView() = default;

// Takes over the application's offset, scale and step; deactivation changes nothing. The curves
// are not redrawn here, so they keep the offset they were loaded with until the next LoadGraph.
void CTimeWindowSummaryView::OnActivateView(bool activate)
{
    if (!activate)
        return;
    m_dLevelOffset = m_app.GetLevelOffset();
    m_nScale = m_app.GetScale();
    m_nStep = m_app.GetRefLevelStep();
    if (m_bFirstActivation)
    {
        history2d::RemoveHistoryBindings(*m_pChart);
        m_bFirstActivation = 0;
    }
    if (CChartMarkers* markers = Markers())
    {
        // Over frequencies, main and delta on series 4 and 15 of group 1.
        markers->SetChartGroup(1);
        markers->SetMarkerSeries(CChartMarkers::kMain, 4);
        markers->SetMarkerSeries(CChartMarkers::kDelta, 15);
        markers->SetXMode(0);
    }
}

void CTimeWindowSummaryView::OnUpdate(int hint)
{
    if (hint == PSV_TIME_WINDOW_SUMMARY)
        LoadGraph(m_doc.GetStatisticTraceSet());
}

// Replaces the chart's content, also when the set is empty: the extremes and flags are then reset
// and both vertical axes hidden. The scale is applied before AutoReference, which computes from
// it.
void CTimeWindowSummaryView::LoadGraph(const StatisticTraceSet& r)
{
    const int count = std::clamp(r.nCount, 0, kPSVStatisticTraces);
    const int n = std::clamp(r.nPoints, 0, kPSVTracePoints);
    const bool points = count > 0 && n > 0;
    const StatisticTrace& first = r.traces[0];
    if (points)
    {
        m_doc.m_dStartFrequency = first.x[0];
        m_doc.m_dStopFrequency = first.x[static_cast<std::size_t>(n - 1)];
    }
    m_bLevelSeries = false;
    m_bPercentSeries = false;
    m_bFirstGroupPrepared = false;
    // The extremes start crossed, so the first level between -200 and 200 becomes both. With no
    // levels they stay crossed, and AutoReference works from -200.
    m_dDataMax = -200.0;
    m_dDataMin = 200.0;
    BatchOn();
    m_pChart->SetAxisShown(Axis::X, true);
    if (points)
    {
        const StatisticTrace& last = r.traces[static_cast<std::size_t>(count - 1)];
        m_pChart->SetAxisMax(Axis::X, last.x[static_cast<std::size_t>(std::clamp(last.nPoints, 1, n) - 1)]);
        m_pChart->SetAxisMin(Axis::X, first.x[0]);
    }
    m_strStartDate = r.strStartDate;
    m_strEndDate = r.strStopDate;
    m_pChart->SetHeader(r.strStartDate + " " + m_host.GetStartTimeText() + " - " + r.strStopDate + " " +
                        m_host.GetEndTimeText());

    m_pChart->ClearValueLabels(Axis::X);
    // Thins out the labels of a long axis: 100 points are labelled at every 6th, which makes 17
    // labels. Below 30 points every one is labelled.
    const int every = n < 15 ? 1 : n / 15;
    for (int i = 0; points && i < n; i += every)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2lf", first.x[static_cast<std::size_t>(i)]);
        m_pChart->AddValueLabel(Axis::X, first.x[static_cast<std::size_t>(i)], text);
    }

    m_pChart->SetAxisMax(Axis::Y2, 100);
    m_pChart->SetAxisMin(Axis::Y2, 0);
    for (int group = 1; group <= 2; ++group)
    {
        m_pChart->SetSeriesCount(group, 4);
        for (int s = 1; s <= 4; ++s)
            m_pChart->SetDisplay(group, s, 2);
    }

    for (int k = 0; k < count; ++k)
    {
        const StatisticTrace& e = r.traces[static_cast<std::size_t>(k)];
        if (!e.bValid || e.nCode < 0 || e.nCode > 6)
            continue;
        const bool level = e.nCode <= 2;
        const int m = std::clamp(e.nPoints, 0, kPSVTracePoints);
        std::vector<double> x(e.x.begin(), e.x.begin() + m);
        std::vector<double> y(static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i)
        {
            const auto p = static_cast<std::size_t>(i);
            double v = e.y[p];
            // A hole must stay exactly kHole, so it gets no offset, and it is kept out of the
            // maximum below. The minimum needs no such test, as 1e308 is above its start value.
            if (v >= kHole)
                v = kHole;
            else if (level)
                v += m_dLevelOffset;
            y[p] = v;
            if (level)
            {
                if (v < m_dDataMin)
                    m_dDataMin = v;
                if (v > m_dDataMax && v < kHole)
                    m_dDataMax = v;
            }
        }
        const int group = level ? 1 : 2;
        // Codes 0 to 2 go to series 1 to 3 of group 1, codes 3 to 6 to series 1 to 4 of group 2.
        // Maximum (1) becomes group 1, series 2; code 5 becomes group 2, series 3.
        const int series = level ? e.nCode + 1 : e.nCode - 2;
        m_pChart->SetPointCount(group, series, m);
        if (level)
        {
            m_bLevelSeries = true;
            m_bFirstGroupPrepared = true;
        }
        else
        {
            m_bPercentSeries = true;
            // A percentage that comes before any level sets up group 1 as well, with one point in
            // its first series, so the group is prepared even when only percentages are loaded.
            if (!m_bFirstGroupPrepared)
            {
                m_pChart->SetPointCount(1, 1, 1);
                m_pChart->SetSeriesCount(1, 4);
                for (int s = 1; s <= 3; ++s)
                    m_pChart->SetDisplay(1, s, 2);
                m_bFirstGroupPrepared = true;
            }
        }
        m_pChart->SetXArray(group, series, x);
        m_pChart->SetYArray(group, series, y);
        m_pChart->SetDisplay(group, series, 1);
    }

    m_strPlanVersion = r.strRevision;
    history2d::ShowLoadStatus(m_host, r.strMPVersion);

    m_pChart->SetAxisTitle(Axis::Y, history2d::UnitText(m_dLevelOffset));
    m_pChart->SetAxisShown(Axis::Y, m_bLevelSeries);
    m_pChart->SetAxisShown(Axis::Y2, m_bPercentSeries);
    SetScale(m_nScale);
    AutoReference();
    // Repeats the current on or off state, now that group 1 has been set back to four series.
    m_pLimits->SetLimitsVisible(m_pLimits->IsDisplayed());
    BatchOff(); // the limit lines leave their batch on
    if (m_style.m_bLoaded)
        m_style.Apply(*m_pChart);
    else
        m_style.ResetChart(*m_pChart, 0, PSV_TIME_WINDOW_SUMMARY);
    history2d::SetExceedingLegends(*m_pChart, m_doc.GetThresholdNames());
    BatchOff(); // AutoReference's
    BatchOff();
}

// The scale is kept as a whole number, so 7.9 becomes 7, and the chart also gets a fifth of it, 2
// for a scale of 10. The reference level is not touched.
void CTimeWindowSummaryView::SetScale(double scale)
{
    m_nScale = static_cast<int>(scale);
    history2d::ApplyScale(*m_pChart, m_nScale, m_nScale * 0.2f);
}

// Each call needs one BatchOff afterwards; AutoReference passes that duty on to its own caller.
void CTimeWindowSummaryView::ApplyReferenceLevel()
{
    BatchOn(); // left on for the caller
    history2d::ApplyReferenceLevel(*m_pChart, m_dRefLevel, m_nScale);
}

// A scale of 0 leaves the reference level as it is. Otherwise the level follows from m_dDataMax,
// so the extremes must be up to date before the call.
void CTimeWindowSummaryView::AutoReference()
{
    if (m_nScale == 0)
        return;
    // "≥ 0" here; the single-frequency view rounds up from "> 0" only.
    m_dRefLevel = history2d::AutoReferenceLevel(m_dDataMax, m_nScale, true);
    ApplyReferenceLevel();
}

// Moves the level up by one step: 10 with a step of 5 becomes 15. The two BatchOff calls answer
// this method's own BatchOn and the one left on by ApplyReferenceLevel.
void CTimeWindowSummaryView::IncreaseRefLevel()
{
    BatchOn();
    m_dRefLevel += m_nStep;
    ApplyReferenceLevel();
    BatchOff();
    BatchOff();
}

void CTimeWindowSummaryView::DecreaseRefLevel()
{
    BatchOn();
    m_dRefLevel -= m_nStep;
    ApplyReferenceLevel();
    BatchOff();
    BatchOff();
}

void CTimeWindowSummaryView::SetProperties(double scale, double start, double stop, int step)
{
    m_nStep = step;
    m_nScale = static_cast<int>(scale);
    BatchOn();
    SetScale(m_nScale);
    SetFrequencyRange(start, stop);
    BatchOff();
}

// Stores the range in the document and on the axis, then computes the extremes of the levels anew
// for the next AutoReference. With no points loaded the range still changes, and the extremes stay
// at their crossed start values.
void CTimeWindowSummaryView::SetFrequencyRange(double start, double stop)
{
    m_doc.m_dStartFrequency = start;
    m_doc.m_dStopFrequency = stop;
    m_pChart->SetAxisMax(Axis::X, stop);
    m_pChart->SetAxisMin(Axis::X, start);
    m_dDataMin = 200.0;
    m_dDataMax = -200.0;
    const StatisticTraceSet& r = m_doc.GetStatisticTraceSet();
    const int n = std::clamp(r.nPoints, 0, kPSVTracePoints);
    if (n <= 0)
        return;
    const StatisticTrace& first = r.traces[0];
    // Finds the first point not below start: with points at 50, 60 and 70 and a start of 55 it is
    // 1. If all lie below, i1 ends at n and the loop over the levels does not run.
    int i1 = 0;
    while (i1 < n && first.x[static_cast<std::size_t>(i1)] < start)
        ++i1;
    int i2 = 0;
    while (i2 < n - 1 && first.x[static_cast<std::size_t>(i2)] < stop)
        ++i2;
    for (int k = 0; k < std::clamp(r.nCount, 0, kPSVStatisticTraces); ++k)
    {
        const StatisticTrace& e = r.traces[static_cast<std::size_t>(k)];
        // Percentages are left out, as the extremes serve the level axis only.
        if (!e.bValid || e.nCode < 0 || e.nCode > 2)
            continue;
        for (int i = i1; i < i2 && i < e.nPoints; ++i)
        {
            const double raw = e.y[static_cast<std::size_t>(i)];
            // The same hole and offset rule as in LoadGraph, so that both give extremes in the
            // displayed unit.
            const double v = raw >= kHole ? kHole : raw + m_dLevelOffset;
            if (v < m_dDataMin)
                m_dDataMin = v;
            if (v > m_dDataMax && v < kHole)
                m_dDataMax = v;
        }
    }
}

void CTimeWindowSummaryView::Zoom(int direction)
{
    if (direction != 0 && direction != 1)
        return;
    history2d::Zoom(*m_pChart, direction);
}

void CTimeWindowSummaryView::OnThresholdsDisplay()
{
    // SetLimitsVisible leaves the chart's batch on; the BatchOff after it ends that.
    m_pLimits->SetLimitsVisible(!m_pLimits->IsDisplayed());
    BatchOff();
}

void CTimeWindowSummaryView::OnThresholdsAll()
{
    for (int line = 1; line <= CLimitLines::kLines; ++line)
        if (!m_pLimits->IsLineOn(line))
            m_pLimits->ShowLimitLineSeries(line, true);
}

void CTimeWindowSummaryView::LayoutChart(int width, int height)
{
    BatchOn();
    m_pChart->setGeometry(0, 0, width, height);
    m_pChart->raise();
    history2d::PlaceChart(*m_pChart, width, height, 55, 150);
    if (CChartMarkers* markers = Markers())
        history2d::ShowMarkerReadouts(*m_pChart, *markers, width > kReadoutWidth);
    history2d::PositionReadouts(*m_pChart, width);
    BatchOff();
}

void CTimeWindowSummaryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutChart(width(), height());
}

void CTimeWindowSummaryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    LayoutChart(width(), height());
}
