#include "Client/Kestling/SingleFrequencyView.h"

#include "Client/Kestling/ChartMarkers.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/StatisticTraceSet.h"

#include "Chart/Chart2D.h"
#include "Common/ZPDateTime.h"

#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <cmath>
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
    return code <= 2 ? code + 1 : code - 2;
}
int SfvLoneSeries(int code)
{
    return code <= 2 ? code + 4 : code + 2;
}

std::string SfvTimeOf(long t)
{
    const time_t value = t;
    CZPDateTime dt;
    dt.SetFromTimeT(&value);
    std::string text;
    (void)CZPDateTime::FormatTimeOf(text, &dt, FALSE, TRUE);
    return text;
}

std::string SfvUnitText(double offset)
{
    if (offset == -48.75)
        return "dBm";
    if (offset == 60.0)
        return "dBuV";
    return "dBmV";
}

std::string SfvAppKey(const CPerformanceStatisticsViewApp& app)
{
    // The style keys live under the profile's "Settings" section, which the holder adds.
    const std::string& section = app.SectionKeyPath();
    const std::size_t cut = section.rfind('\\');
    return cut == std::string::npos ? section : section.substr(0, cut);
}
} // namespace

CSingleFrequencyView::CSingleFrequencyView(CPerformanceStatisticsViewApp& app,
                                           CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host,
                                           QWidget* parent)
    : CPSVGraphView(parent), m_app(app), m_doc(doc), m_host(host),
      m_style(EChartBuild::History, SfvAppKey(app)), m_pChart(new zp::chart::CChart2D(this))
{
    setObjectName("CSingleFrequencyView");
    m_pChart->setObjectName("Chart");
    m_pChart->SetEventHandler(this);
    m_pChart->SetSeriesCount(1, 8);
    m_pChart->SetSeriesCount(2, 8);
    m_pChart->SetHoleValue(1, kHole);
    m_pChart->SetHoleValue(2, kHole);
}

CSingleFrequencyView::~CSingleFrequencyView()
{
    m_pChart->SetEventHandler(nullptr);
}

CChartMarkers* CSingleFrequencyView::Markers() const
{
    return m_host.GetChartMarkers();
}

void CSingleFrequencyView::BatchOn()
{
    m_pChart->SetBatch(true);
}

void CSingleFrequencyView::BatchOff()
{
    m_pChart->SetBatch(false);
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
        SetChartFeatureSwitches(*m_pChart);
        const int bindings[][3] = {{519, 16, 0}, {519, 4, 0},  {519, 8, 0}, {513, 8, 0},
                                   {513, 4, 0},  {256, 0, 82}, {512, 20, 0}};
        for (const auto& b : bindings)
            m_pChart->RemoveBinding(b[0], b[1], b[2]);
        m_bFirstActivation = 0;
    }
    if (CChartMarkers* markers = Markers())
    {
        // Over times, main and delta on series 7 and 8 of group 1.
        markers->SetChartGroup(1);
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
    m_bPercentSeries = false;
    m_bLevelSeries = false;
    m_bLevelGroupPrepared = false;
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
    m_dDataMax = -200.0;
    m_dDataMin = 200.0;
    m_strStartDate = r.strStartDate;
    m_strEndDate = r.strStopDate;

    m_pChart->ClearValueLabels(Axis::X);
    if (points)
    {
        const auto t = [&](int i) { return static_cast<double>(first.times[static_cast<std::size_t>(i)]); };
        const double spacing = (t(n - 1) - t(0)) * 12 * 0.001;
        int last = 0;
        for (int i = 0; i < n; ++i)
        {
            std::string text = " ";
            if (i == n - 1 || i == 0 || (t(i) - t(last) > spacing && t(n - 1) - t(i) > spacing))
            {
                text = SfvTimeOf(first.times[static_cast<std::size_t>(i)]);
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
        const auto missing = [&](int i)
        { return i < 0 || i >= n || e.y[static_cast<std::size_t>(i)] >= kHole; };
        for (int i = 0; i < n; ++i)
        {
            const auto p = static_cast<std::size_t>(i);
            x[p] = static_cast<double>(e.times[p]);
            double v = e.y[p];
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

    CZPDateTime now = CZPDateTime::GetCurrentTime();
    std::string date;
    std::string time;
    (void)CZPDateTime::FormatDateOf(date, &now, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &now, FALSE, TRUE);
    m_host.SetStatusPane(0, date);
    m_host.SetStatusPane(1, time);
    m_host.SetStatusPane(2, r.strMPVersion);
    m_strPlanVersion = r.strRevision;

    m_pChart->SetAxisShown(Axis::Y, m_bLevelSeries);
    m_pChart->SetAxisShown(Axis::Y2, m_bPercentSeries);
    m_pChart->SetAxisTitle(Axis::Y, SfvUnitText(m_dLevelOffset));
    SetScale(m_dScale);
    AutoReference();
    if (m_style.m_bLoaded)
        m_style.Apply(*m_pChart);
    else
        m_style.ResetChart(*m_pChart, 0, PSV_ONE_FREQ_TIME_WINDOW);
    const auto& names = m_doc.GetThresholdNames();
    for (int s = 1; s <= 4; ++s)
        m_pChart->SetLegendText(2, s, "% Exceeding " + names[static_cast<std::size_t>(s - 1)]);
    BatchOff();
}

void CSingleFrequencyView::SetScale(double scale)
{
    m_dScale = scale;
    const double top = m_pChart->AxisOf(Axis::Y).max;
    m_pChart->SetGridSpacing(Axis::Y, scale);
    m_pChart->SetTickSpacing(Axis::Y, scale);
    m_pChart->SetDecimals(Axis::Y, 0);
    m_pChart->SetMinorSpacing(Axis::Y, scale * 0.2);
    m_pChart->SetAxisMin(Axis::Y, top - 8 * scale);
    m_pChart->SetAxisSwitch(Axis::X, true);
}

void CSingleFrequencyView::ApplyReferenceLevel()
{
    const int s = static_cast<int>(m_dScale);
    if (m_dRefLevel > 220.0)
        m_dRefLevel = 220.0;
    else if (m_dRefLevel < -220 + 8 * s)
        m_dRefLevel = -220 + 8 * s;
    m_pChart->SetAxisMax(Axis::Y, m_dRefLevel);
    m_pChart->SetAxisMin(Axis::Y, m_dRefLevel - 8 * s);
    m_pChart->SetAxisMax(Axis::Y2, 100);
    m_pChart->SetAxisMin(Axis::Y2, 0);
}

void CSingleFrequencyView::AutoReference()
{
    const int s = static_cast<int>(m_dScale);
    if (s == 0)
        return;
    // "> 0" here; the summary view rounds up from "≥ 0".
    const double t = m_dDataMax > 0 ? m_dDataMax + s : m_dDataMax;
    m_dRefLevel = static_cast<double>(static_cast<int>(std::trunc(t)) / s * s);
    ApplyReferenceLevel();
}

void CSingleFrequencyView::IncreaseRefLevel()
{
    BatchOn();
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

BOOL CSingleFrequencyView::CanIncreaseRefLevel()
{
    return m_pChart->AxisOf(Axis::Y).min - m_nStep <= m_dDataMax ? TRUE : FALSE;
}

BOOL CSingleFrequencyView::CanDecreaseRefLevel()
{
    return m_pChart->AxisOf(Axis::Y).max + m_nStep >= m_dDataMin ? TRUE : FALSE;
}

void CSingleFrequencyView::SetProperties(double scale, int step)
{
    m_nStep = step;
    m_dScale = scale;
    SetScale(scale);
}

void CSingleFrequencyView::ResetZoom()
{
    (void)m_pChart->InteractionStep(10, 0, 0);
}

void CSingleFrequencyView::Zoom(int direction)
{
    const zp::chart::Rect area = m_pChart->ChartArea();
    const int cx = (area.left + area.width) / 2;
    const int cy = (area.top + area.height) / 2;
    const int d = area.height / 8;
    const int y = direction == 0 ? cy + d : cy - d;
    (void)m_pChart->InteractionStep(1, cx, cy);
    (void)m_pChart->InteractionStep(4, cx, cy);
    (void)m_pChart->InteractionStep(4, cx, y);
    (void)m_pChart->InteractionStep(2, cx, y);
}

void CSingleFrequencyView::LayoutChart(int width, int height)
{
    BatchOn();
    m_pChart->setGeometry(0, 0, width, height);
    const zp::chart::Rect area = m_pChart->ChartArea();
    m_pChart->SetChartArea({area.left, area.top, width - 8, height - 8});
    zp::chart::Margins margins;
    margins.left = 75;
    margins.right = 200;
    margins.top = 75;
    margins.bottom = 75;
    m_pChart->SetPlotMargins(margins);
    const bool wide = width > kReadoutWidth;
    if (CChartMarkers* markers = Markers())
    {
        if (markers->GetMarkerTrace(CChartMarkers::kMain) != kPSVNoTrace)
        {
            for (int label : {2, 3, 1})
                m_pChart->SetLabelShown(label, wide);
            m_pChart->SetLabelShown(7, wide && markers->GetSelectedMarker() == CChartMarkers::kMain);
        }
        if (markers->GetMarkerTrace(CChartMarkers::kDelta) != kPSVNoTrace)
        {
            for (int label : {5, 6, 4})
                m_pChart->SetLabelShown(label, wide);
            m_pChart->SetLabelShown(8, wide && markers->GetSelectedMarker() == CChartMarkers::kDelta);
        }
    }
    else if (!wide)
        for (int label = 1; label <= 8; ++label)
            m_pChart->SetLabelShown(label, false);
    for (int label : {2, 5})
    {
        const zp::chart::Label2D* l = m_pChart->LabelOf(label);
        m_pChart->SetLabelPosition(label, width / 2, l ? l->y : 0, l ? l->anchor : 0);
    }
    for (int label : {3, 6})
    {
        const zp::chart::Label2D* l = m_pChart->LabelOf(label);
        m_pChart->SetLabelPosition(label, width - 100, l ? l->y : 0, l ? l->anchor : 0);
    }
    BatchOff();
}

void CSingleFrequencyView::LoadChartStyle(int graphType)
{
    m_style.Load(graphType);
}

void CSingleFrequencyView::SaveChartStyle(int graphType)
{
    m_style.ReadFromChart(*m_pChart);
    m_style.Save(graphType);
}

void CSingleFrequencyView::ResetChartStyle()
{
    m_style.ResetChart(*m_pChart, 0, PSV_ONE_FREQ_TIME_WINDOW);
}

void CSingleFrequencyView::OnMouseDown(int button, int modifiers, int x, int y)
{
    if (CChartMarkers* markers = Markers())
        markers->OnChartMouseDown(button, modifiers, x, y);
}

void CSingleFrequencyView::OnMouseMove(int button, int modifiers, int x, int y)
{
    if (CChartMarkers* markers = Markers())
        markers->OnChartMouseMove(button, modifiers, x, y);
}

void CSingleFrequencyView::OnDblClick()
{
    if (CChartMarkers* markers = Markers())
        markers->OnChartClick();
}

void CSingleFrequencyView::OnKeyDown(int& key, int /*modifiers*/)
{
    if (CChartMarkers* markers = Markers())
        markers->OnChartKeyDown(key);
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
    LayoutChart(width(), height());
}
