/*
 * Sets up and drives a 2D level chart: the free functions keep no state and work on the chart they
 * are given, and CPSV2DGraphView calls some of them with its own step and data limits. The view
 * registers itself as the chart's event handler when built and withdraws when destroyed. In
 * between, mouse and key events run from the chart through the view to the chart markers, which
 * the host hands out and which may be absent.
 */
#include "Client/Kestling/History2DChart.h"

#include "Client/Kestling/ChartMarkers.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PSV2DGraphView.h"
#include "Client/Kestling/PSVGraphView.h"

#include "Chart/Chart2D.h"
#include "Client/ViewerCommon/ChartProperty.h"
#include "Common/ZPDateTime.h"

#include <cmath>

namespace history2d
{
using zp::chart::Axis;

std::string TimeText(long t)
{
    // SetFromTimeT takes the address of a time_t, and a long need not have the same size, so the
    // value is copied first.
    const time_t value = t;
    CZPDateTime dt;
    dt.SetFromTimeT(&value);
    std::string text;
    (void)CZPDateTime::FormatTimeOf(text, &dt, FALSE, TRUE);
    return text;
}

std::string UnitText(double offset)
{
    // The exact comparisons rely on -48.75 and 60.0 being exact doubles; any other offset, even
    // one off by a rounding error, gives dBmV.
    if (offset == -48.75)
        return "dBm";
    if (offset == 60.0)
        return "dBuV";
    return "dBmV";
}

std::string StyleKey(const CPerformanceStatisticsViewApp& app)
{
    const std::string& section = app.SectionKeyPath();
    // A key "A\B\Settings" gives "A\B"; one without a backslash comes back whole.
    const std::size_t cut = section.rfind('\\');
    return cut == std::string::npos ? section : section.substr(0, cut);
}

void SetUpChart(zp::chart::CChart2D& chart, zp::chart::IChartEvents* handler, int series, double hole)
{
    chart.setObjectName("Chart");
    chart.SetEventHandler(handler);
    chart.SetSeriesCount(1, series);
    chart.SetSeriesCount(2, series);
    chart.SetHoleValue(1, hole);
    chart.SetHoleValue(2, hole);
}

void RemoveHistoryBindings(zp::chart::CChart2D& chart)
{
    SetChartFeatureSwitches(chart);
    const int bindings[][3] = {{519, 16, 0}, {519, 4, 0},  {519, 8, 0}, {513, 8, 0},
                               {513, 4, 0},  {256, 0, 82}, {512, 20, 0}};
    for (const auto& b : bindings)
        chart.RemoveBinding(b[0], b[1], b[2]);
}

void ApplyScale(zp::chart::CChart2D& chart, double scale, double minor)
{
    // The top is the fixed point: with a top of 20 and a scale of 10 the bottom becomes -60.
    const double top = chart.AxisOf(Axis::Y).max;
    chart.SetGridSpacing(Axis::Y, scale);
    chart.SetTickSpacing(Axis::Y, scale);
    chart.SetDecimals(Axis::Y, 0);
    chart.SetMinorSpacing(Axis::Y, minor);
    chart.SetAxisMin(Axis::Y, top - 8 * scale);
    chart.SetAxisSwitch(Axis::X, true);
}

void ApplyReferenceLevel(zp::chart::CChart2D& chart, double& refLevel, int scale)
{
    // Corrects the caller's own refLevel. The lower limit leaves room for eight divisions above
    // -220: with a scale of 10 it is -140.
    if (refLevel > 220.0)
        refLevel = 220.0;
    else if (refLevel < -220 + 8 * scale)
        refLevel = -220 + 8 * scale;
    chart.SetAxisMax(Axis::Y, refLevel);
    chart.SetAxisMin(Axis::Y, refLevel - 8 * scale);
    chart.SetAxisMax(Axis::Y2, 100);
    chart.SetAxisMin(Axis::Y2, 0);
}

double AutoReferenceLevel(double dataMax, int scale, bool zeroRoundsUp)
{
    const bool up = zeroRoundsUp ? dataMax >= 0 : dataMax > 0;
    // Integer division drops the remainder towards zero, so only a positive maximum needs a step
    // added first. With a scale of 10, 13.7 becomes 23.7 and gives 20, while -13.7 gives -10 as it
    // is. A maximum of 0 gives 10 or 0, depending on zeroRoundsUp. The scale must not be 0.
    const double t = up ? dataMax + scale : dataMax;
    return static_cast<double>(static_cast<int>(std::trunc(t)) / scale * scale);
}

bool CanIncreaseRefLevel(zp::chart::CChart2D& chart, int step, double dataMax)
{
    return chart.AxisOf(Axis::Y).min - step <= dataMax;
}

bool CanDecreaseRefLevel(zp::chart::CChart2D& chart, int step, double dataMin)
{
    return chart.AxisOf(Axis::Y).max + step >= dataMin;
}

void ResetZoom(zp::chart::CChart2D& chart)
{
    (void)chart.InteractionStep(10, 0, 0);
}

void Zoom(zp::chart::CChart2D& chart, int direction)
{
    const zp::chart::Rect area = chart.ChartArea();
    const int cx = (area.left + area.width) / 2;
    const int cy = (area.top + area.height) / 2;
    // The zoom is played as an interaction that starts at cy and ends an eighth of the area's
    // height away, 50 pixels for a height of 400.
    const int d = area.height / 8;
    const int y = direction == 0 ? cy + d : cy - d;
    (void)chart.InteractionStep(1, cx, cy);
    (void)chart.InteractionStep(4, cx, cy);
    (void)chart.InteractionStep(4, cx, y);
    (void)chart.InteractionStep(2, cx, y);
}

void PlaceChart(zp::chart::CChart2D& chart, int width, int height, int left, int right)
{
    // The size only: the area's top stays under the header, whose second line comes with the load.
    chart.SetChartAreaSize(width - 8, height - 8);
    zp::chart::Margins margins;
    margins.left = left;
    margins.right = right;
    margins.top = 75;
    margins.bottom = 75;
    chart.SetPlotMargins(margins);
    chart.SetLegendTop(height - 8 - 100);
}

void ShowMarkerReadouts(zp::chart::CChart2D& chart, const CChartMarkers& markers, bool wide)
{
    // A marker without a trace keeps its labels as they are; nothing is hidden for it here. Labels
    // 7 and 8 also need their marker to be the selected one, so one call shows at most one of
    // them.
    if (markers.GetMarkerTrace(CChartMarkers::kMain) != kPSVNoTrace)
    {
        for (int label : {2, 3, 1})
            chart.SetLabelShown(label, wide);
        chart.SetLabelShown(7, wide && markers.GetSelectedMarker() == CChartMarkers::kMain);
    }
    if (markers.GetMarkerTrace(CChartMarkers::kDelta) != kPSVNoTrace)
    {
        for (int label : {5, 6, 4})
            chart.SetLabelShown(label, wide);
        chart.SetLabelShown(8, wide && markers.GetSelectedMarker() == CChartMarkers::kDelta);
    }
}

void PositionReadouts(zp::chart::CChart2D& chart, int width)
{
    for (int label : {2, 5})
    {
        // Only x is to change, but SetLabelPosition takes all three values, so y and the anchor
        // are read back from the label.
        const zp::chart::Label2D* l = chart.LabelOf(label);
        chart.SetLabelPosition(label, width / 2, l ? l->y : 0, l ? l->anchor : 0);
    }
    for (int label : {3, 6})
    {
        const zp::chart::Label2D* l = chart.LabelOf(label);
        chart.SetLabelPosition(label, width - 100, l ? l->y : 0, l ? l->anchor : 0);
    }
}

void ShowLoadStatus(IPSVViewHost& host, const std::string& planVersion)
{
    CZPDateTime now = CZPDateTime::GetCurrentTime();
    std::string date;
    std::string time;
    (void)CZPDateTime::FormatDateOf(date, &now, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &now, FALSE, TRUE);
    host.SetStatusPane(0, date);
    host.SetStatusPane(1, time);
    host.SetStatusPane(2, planVersion);
}

void SetExceedingLegends(zp::chart::CChart2D& chart, const std::array<std::string, 4>& names)
{
    // Series count from 1 and names from 0, so series 1 takes names[0].
    for (int s = 1; s <= 4; ++s)
        chart.SetLegendText(2, s, "% Exceeding " + names[static_cast<std::size_t>(s - 1)]);
}
} // namespace history2d

CPSV2DGraphView::CPSV2DGraphView(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                                 IPSVViewHost& host, const char* name, int series, double hole,
                                 QWidget* parent)
    : CPSVGraphView(parent), m_app(app), m_doc(doc), m_host(host), m_pChart(new zp::chart::CChart2D(this)),
      m_style(EChartBuild::History, history2d::StyleKey(app))
{
    setObjectName(name);
    history2d::SetUpChart(*m_pChart, this, series, hole);
}

CPSV2DGraphView::~CPSV2DGraphView()
{
    // The chart is a child of this view and is deleted only after this body has run, so it must
    // not keep a handler that is already gone.
    m_pChart->SetEventHandler(nullptr);
}

void CPSV2DGraphView::OnFrameActivation(bool active)
{
    if (active)
        OnActivateView(true);
    else if (CChartMarkers* markers = Markers())
        markers->OnFrameDeactivated();
}

CChartMarkers* CPSV2DGraphView::Markers() const
{
    // Asked anew at each use and may be null, so the callers test it.
    return m_host.GetChartMarkers();
}

void CPSV2DGraphView::BatchOn()
{
    m_pChart->SetBatch(true);
}

void CPSV2DGraphView::BatchOff()
{
    m_pChart->SetBatch(false);
}

void CPSV2DGraphView::ResetZoom()
{
    history2d::ResetZoom(*m_pChart);
}

BOOL CPSV2DGraphView::CanIncreaseRefLevel()
{
    return history2d::CanIncreaseRefLevel(*m_pChart, m_nStep, m_dDataMax) ? TRUE : FALSE;
}

BOOL CPSV2DGraphView::CanDecreaseRefLevel()
{
    return history2d::CanDecreaseRefLevel(*m_pChart, m_nStep, m_dDataMin) ? TRUE : FALSE;
}

void CPSV2DGraphView::LoadChartStyle(int graphType)
{
    m_style.Load(graphType);
}

void CPSV2DGraphView::SaveChartStyle(int graphType)
{
    // The chart's present look goes into the holder first; otherwise Save would write what the
    // holder had before.
    m_style.ReadFromChart(*m_pChart);
    m_style.Save(graphType);
}

void CPSV2DGraphView::ResetChartStyle()
{
    m_style.ResetChart(*m_pChart, 0, GraphType());
}

void CPSV2DGraphView::OnMouseDown(int button, int modifiers, int x, int y)
{
    if (CChartMarkers* markers = Markers())
        markers->OnChartMouseDown(button, modifiers, x, y);
}

void CPSV2DGraphView::OnMouseMove(int button, int modifiers, int x, int y)
{
    if (CChartMarkers* markers = Markers())
        markers->OnChartMouseMove(button, modifiers, x, y);
}

void CPSV2DGraphView::OnDblClick()
{
    if (CChartMarkers* markers = Markers())
        markers->OnChartClick();
}

void CPSV2DGraphView::OnKeyDown(int& key, int /*modifiers*/)
{
    if (CChartMarkers* markers = Markers())
        markers->OnChartKeyDown(key);
}
