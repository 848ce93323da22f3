/*
 * Draws the statistics of one frequency over time, with levels on the Y axis and percentages on
 * Y2. Activation fetches level offset, scale and step from the application, and an update with the
 * matching hint makes LoadGraph rebuild the chart from the document's trace set. LoadGraph also
 * finds the highest level, from which AutoReference derives the reference level that the increase
 * and decrease commands then move. Activation should come before the update, because LoadGraph
 * uses the offset and scale fetched there.
 */
#include "Client/Kestling/SingleFrequencyView.h"

#include "Client/Kestling/ChartMarkers.h"
#include "Client/Kestling/History2DChart.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/StatisticTraceSet.h"

#include "Chart/Chart2D.h"

#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
using zp::chart::Axis;

// Line and lone-point series of a statistic: Average to Minimum in group 1 (1-3, 4-6), the four
// percentages in group 2 (1-4, 5-8).
int SfvGroup(int code)
{
    return code <= 2 ? 1 : 2;
}
int SfvLineSeries(int code)
{
    // Code 2 gives series 3 of group 1, and code 3 starts again at series 1 in group 2. The lone
    // series follow after the lines: 6 for code 2 and 5 for code 3.
    return code <= 2 ? code + 1 : code - 2;
}
int SfvLoneSeries(int code)
{
    return code <= 2 ? code + 4 : code + 2;
}
} // namespace

CSingleFrequencyView::CSingleFrequencyView(CPerformanceStatisticsViewApp& app,
                                           CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host,
                                           QWidget* parent)
    : CPSV2DGraphView(app, doc, host, "CSingleFrequencyView", 8, kHole, parent)
{
}

void CSingleFrequencyView::OnActivateView(bool activate)
{
    if (!activate)
        return;
    m_dLevelOffset = m_app.GetLevelOffset();
    m_dScale = m_app.GetScale();
    m_nStep = m_app.GetRefLevelStep();
    if (m_bFirstActivation)
    {
        history2d::RemoveHistoryBindings(*m_pChart);
        m_bFirstActivation = 0;
    }
    if (CChartMarkers* markers = Markers())
    {
        // Over times, main and delta on series 7 and 8 of group 1.
        markers->SetChartGroup(1);
        // Series 7 and 8 lie beyond the 1 to 6 that the level traces use in this group, so markers
        // and data don't overwrite each other.
        markers->SetMarkerSeries(CChartMarkers::kMain, 7);
        markers->SetMarkerSeries(CChartMarkers::kDelta, 8);
        markers->SetXMode(1);
    }
}

void CSingleFrequencyView::OnUpdate(int hint)
{
    if (hint == PSV_ONE_FREQ_TIME_WINDOW)
        LoadGraph(m_doc.GetStatisticTraceSet());
}

void CSingleFrequencyView::LoadGraph(const StatisticTraceSet& r)
{
    const int count = std::clamp(r.nCount, 0, kPSVStatisticTraces);
    const int n = std::clamp(r.nPoints, 0, kPSVTracePoints);
    // The view is loaded repeatedly, so the flags must forget which kinds of trace the last load
    // had.
    m_bPercentSeries = false;
    m_bLevelSeries = false;
    m_bLevelGroupPrepared = false;
    // Paired with the BatchOff at the end; an early return added in between would have to call it
    // too.
    BatchOn();
    m_pChart->SetAxisShown(Axis::X, true);
    // A trace without points (or none) has no first and last time: the header and an empty chart.
    const bool points = count > 0 && n > 0;
    const StatisticTrace& first = r.traces[0];
    if (points)
    {
        const StatisticTrace& last = r.traces[static_cast<std::size_t>(count - 1)];
        m_pChart->SetAxisMax(Axis::X, static_cast<double>(last.times[static_cast<std::size_t>(n - 1)]));
        m_pChart->SetAxisMin(Axis::X, static_cast<double>(first.times[0]));
    }
    // Reversed start values, so the first level found replaces both. Without any level trace the
    // maximum stays at -200, and AutoReference works from that.
    m_dDataMax = -200.0;
    m_dDataMin = 200.0;
    m_strStartDate = r.strStartDate;
    m_strEndDate = r.strStopDate;

    m_pChart->ClearValueLabels(Axis::X);
    if (points)
    {
        const auto t = [&](int i) { return static_cast<double>(first.times[static_cast<std::size_t>(i)]); };
        // Labels need a gap of more than 1.2% of the span. With a span of 86400 and points 900
        // apart the gap is 1036.8, so every second point gets its time and the others a blank.
        // First and last are always labelled, and points too near the last are left blank.
        const double spacing = (t(n - 1) - t(0)) * 12 * 0.001;
        int last = 0;
        for (int i = 0; i < n; ++i)
        {
            std::string text = " ";
            if (i == n - 1 || i == 0 || (t(i) - t(last) > spacing && t(n - 1) - t(i) > spacing))
            {
                text = history2d::TimeText(first.times[static_cast<std::size_t>(i)]);
                last = i;
            }
            m_pChart->AddValueLabel(Axis::X, t(i), text);
        }
    }

    char frequency[64];
    std::snprintf(frequency, sizeof frequency, "%.3lf", r.dFrequency);
    m_pChart->SetHeader(r.strStartDate + " " + m_host.GetStartTimeText() + " - " + r.strStopDate + " " +
                        m_host.GetEndTimeText() + "\n" + frequency + " MHz");

    m_pChart->SetAxisMax(Axis::Y2, 100);
    m_pChart->SetAxisMin(Axis::Y2, 0);
    m_pChart->SetSeriesCount(1, 8);
    m_pChart->SetSeriesCount(2, 8);
    // Mode 2 hides a series and mode 1, set below, shows it. Hiding them first keeps traces of an
    // earlier load from staying on the chart when the new set lacks them.
    for (int s = 1; s <= 7; ++s)
        m_pChart->SetDisplay(1, s, 2);
    for (int s = 1; s <= 8; ++s)
        m_pChart->SetDisplay(2, s, 2);

    std::vector<double> x(static_cast<std::size_t>(n));
    std::vector<double> y(static_cast<std::size_t>(n));
    std::vector<double> z(static_cast<std::size_t>(n));
    for (int k = 0; k < count; ++k)
    {
        const StatisticTrace& e = r.traces[static_cast<std::size_t>(k)];
        if (!e.bValid || e.nCode < 0 || e.nCode > 6)
            continue;
        const bool level = e.nCode <= 2;
        // Tests the raw values, before any offset. Positions outside the trace count as missing,
        // so a first or last point can be a lone one too.
        const auto missing = [&](int i)
        { return i < 0 || i >= n || e.y[static_cast<std::size_t>(i)] >= kHole; };
        for (int i = 0; i < n; ++i)
        {
            const auto p = static_cast<std::size_t>(i);
            x[p] = static_cast<double>(e.times[p]);
            double v = e.y[p];
            // A hole must not get the offset: a negative one would push it below kHole and it
            // would be drawn as a real level.
            if (v >= kHole)
                v = kHole;
            else if (level)
                v += m_dLevelOffset;
            y[p] = v;
            if (level)
            {
                if (v > m_dDataMax && v < kHole)
                    m_dDataMax = v;
                if (v < m_dDataMin)
                    m_dDataMin = v;
            }
            // A value with no neighbour on either side gives a line nothing to connect, so it also
            // goes into the lone-point series: hole, 5, hole keeps the 5, while 5, 6, hole keeps
            // neither.
            z[p] = v < kHole && missing(i - 1) && missing(i + 1) ? v : kHole;
        }
        const int group = SfvGroup(e.nCode);
        const std::pair<int, const std::vector<double>*> drawn[] = {{SfvLineSeries(e.nCode), &y},
                                                                    {SfvLoneSeries(e.nCode), &z}};
        for (const auto& [series, values] : drawn)
        {
            m_pChart->SetPointCount(group, series, n);
            m_pChart->SetXArray(group, series, x);
            m_pChart->SetYArray(group, series, *values);
            m_pChart->SetDisplay(group, series, 1);
        }
        if (level)
        {
            m_bLevelSeries = true;
            m_bLevelGroupPrepared = true;
        }
        else
        {
            m_bPercentSeries = true;
            // Runs only if no level trace came before, as it would otherwise cut series 1 to one
            // point and hide the levels already loaded. A level trace that comes later shows its
            // own series again.
            if (!m_bLevelGroupPrepared)
            {
                // The level group's placeholder: one hidden point.
                m_pChart->SetPointCount(1, 1, 1);
                m_pChart->SetSeriesCount(1, 8);
                for (int s = 1; s <= 6; ++s)
                    m_pChart->SetDisplay(1, s, 2);
                m_bLevelGroupPrepared = true;
            }
        }
    }

    history2d::ShowLoadStatus(m_host, r.strMPVersion);
    m_strPlanVersion = r.strRevision;

    m_pChart->SetAxisShown(Axis::Y, m_bLevelSeries);
    m_pChart->SetAxisShown(Axis::Y2, m_bPercentSeries);
    m_pChart->SetAxisTitle(Axis::Y, history2d::UnitText(m_dLevelOffset));
    // The scale has to be in place before AutoReference, which reads m_dScale.
    SetScale(m_dScale);
    AutoReference();
    if (m_style.m_bLoaded)
        m_style.Apply(*m_pChart);
    else
        m_style.ResetChart(*m_pChart, 0, PSV_ONE_FREQ_TIME_WINDOW);
    history2d::SetExceedingLegends(*m_pChart, m_doc.GetThresholdNames());
    BatchOff();
}

void CSingleFrequencyView::SetScale(double scale)
{
    m_dScale = scale;
    history2d::ApplyScale(*m_pChart, scale, scale * 0.2);
}

void CSingleFrequencyView::ApplyReferenceLevel()
{
    history2d::ApplyReferenceLevel(*m_pChart, m_dRefLevel, static_cast<int>(m_dScale));
}

void CSingleFrequencyView::AutoReference()
{
    // The scale is cut to a whole number, so anything below 1 gives 0 and the reference level
    // stays as it was.
    const int s = static_cast<int>(m_dScale);
    if (s == 0)
        return;
    // "> 0" here; the summary view rounds up from "≥ 0".
    m_dRefLevel = history2d::AutoReferenceLevel(m_dDataMax, s, false);
    ApplyReferenceLevel();
}

void CSingleFrequencyView::IncreaseRefLevel()
{
    BatchOn();
    // The shift lasts until the next LoadGraph, where AutoReference sets the level anew. With a
    // step of 10, a level of -20 becomes -10.
    m_dRefLevel += m_nStep;
    ApplyReferenceLevel();
    BatchOff();
}

void CSingleFrequencyView::DecreaseRefLevel()
{
    BatchOn();
    m_dRefLevel -= m_nStep;
    ApplyReferenceLevel();
    BatchOff();
}

// Changes scale and step but doesn't recompute the reference level, so one moved by hand is kept.
// The new step counts from the next increase or decrease.
void CSingleFrequencyView::SetProperties(double scale, int step)
{
    m_nStep = step;
    m_dScale = scale;
    SetScale(scale);
}

void CSingleFrequencyView::Zoom(int direction)
{
    history2d::Zoom(*m_pChart, direction);
}

void CSingleFrequencyView::LayoutChart(int width, int height)
{
    BatchOn();
    m_pChart->setGeometry(0, 0, width, height);
    history2d::PlaceChart(*m_pChart, width, height, 75, 200);
    const bool wide = width > kReadoutWidth;
    // With markers, the readouts follow the width in both directions. Without them, labels 1 to 8
    // are hidden when the view is narrow and not touched when it is wide.
    if (CChartMarkers* markers = Markers())
        history2d::ShowMarkerReadouts(*m_pChart, *markers, wide);
    else if (!wide)
        for (int label = 1; label <= 8; ++label)
            m_pChart->SetLabelShown(label, false);
    history2d::PositionReadouts(*m_pChart, width);
    BatchOff();
}

void CSingleFrequencyView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_pChart->setGeometry(0, 0, width(), height());
    m_pChart->raise();
    LayoutChart(width(), height());
}

void CSingleFrequencyView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A view can be shown again without a change of size and so without a resize event, hence the
    // layout is repeated here.
    LayoutChart(width(), height());
}
