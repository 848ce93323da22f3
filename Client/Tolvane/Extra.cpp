#include "Client/Tolvane/Extra.h"

#include "Client/Tolvane/ConstellationGraph.h"
#include "Client/Tolvane/StripChart.h"

#include "Chart/Chart2D.h"

namespace
{
using zp::chart::Axis;
using zp::chart::Colorref;

constexpr Colorref kExtraWhite = 0x00FFFFFF;
constexpr Colorref kExtraBlack = 0x00000000;

// The paper's backgrounds and border, shared by both kinds of chart (steps 1 to 4).
void ExtraPaperBackground(zp::chart::CChart2D& c)
{
    const zp::chart::Chart2DModel& m = c.Model();
    c.SetBorderType(0);
    c.SetInterior(kExtraWhite, m.interiorFg);
    c.SetChartAreaInterior(kExtraWhite, kExtraBlack);
    c.SetPlotAreaInterior(kExtraWhite, c.Model().plotAreaFg);
}

void ExtraWidth(zp::chart::CChart2D& c, int width)
{
    const QRect g = c.geometry();
    c.setGeometry(g.left(), g.top(), width, g.height());
}
} // namespace

CExtra::CExtra(CDemodAnalyzerDoc& doc, QWidget* parent) : CDialog(parent), m_doc(doc)
{
    setObjectName("TolvaneReportCharts");
    const auto chart = [this](int id, const QRect& rect)
    {
        auto* c = new zp::chart::CChart2D(this);
        c->setObjectName(QString("Chart%1").arg(id));
        c->setGeometry(rect);
        SetDlgItem(id, c);
        return c;
    };
    // The form's design sizes; the state the report loads replaces what the charts start with.
    m_pStrip = chart(1039, MapDialogRect(1, 184, 527, 125));
    m_pFirst = chart(1000, MapDialogRect(7, 7, 183, 175));
    m_pSecond = chart(1001, MapDialogRect(190, 7, 183, 175));
    CStripChart::ApplyDesign(*m_pStrip);
    CConstellationGraph::ApplyDesign(*m_pFirst);
    CConstellationGraph::ApplyDesign(*m_pSecond);
    const QRect all = MapDialogRect(0, 0, 529, 311);
    resize(all.size());
}

zp::chart::CChart2D* CExtra::Chart(int id) const
{
    return id == 1039 ? m_pStrip : id == 1000 ? m_pFirst : id == 1001 ? m_pSecond : nullptr;
}

bool CExtra::LoadStripChart(const std::string& dataFile, const std::string& chartFile)
{
    const bool state = m_pStrip->LoadStateFile(chartFile);
    const bool data = m_pStrip->LoadGroupFile(1, dataFile);
    return state && data;
}

bool CExtra::LoadConstellation(short which, const std::string& dataFile, const std::string& chartFile)
{
    zp::chart::CChart2D& c = which == 1 ? *m_pFirst : *m_pSecond;
    const bool state = c.LoadStateFile(chartFile);
    const bool data = c.LoadGroupFile(1, dataFile);
    return state && data;
}

void CExtra::PrepareStripChartImage()
{
    zp::chart::CChart2D& c = *m_pStrip;
    c.SetBatch(true);
    ExtraPaperBackground(c);
    // The two axis titles, then the packet, MER and level scales.
    c.SetLabelColor(CStripChart::kMerTitle, kExtraBlack);
    c.SetLabelColor(CStripChart::kLevelTitle, kExtraBlack);
    for (int n = CStripChart::kPacket0; n <= CStripChart::kLev0 + 6; ++n)
        c.SetLabelColor(n, kExtraBlack);
    if (c.SeriesCount(1) >= 3)
    {
        zp::chart::LineStyle marker = c.GroupOf(1).series[2].line;
        marker.color = kExtraBlack;
        c.SetLineStyle(1, 3, marker);
    }
    for (Axis a : {Axis::X, Axis::Y, Axis::Y2})
    {
        zp::chart::LineStyle grid = c.AxisOf(a).grid;
        grid.color = kExtraBlack;
        c.SetGridLine(a, grid);
    }
    ExtraWidth(c, kStripWidth);
    {
        // Only its label layout is wanted: the loaded state stays.
        CStripChart layout(m_doc);
        layout.Bind(&c);
        layout.LayoutLabels();
    }
    c.SetBatch(false);
}

void CExtra::PrepareConstellationImage(short which)
{
    zp::chart::CChart2D& c = which == 1 ? *m_pFirst : *m_pSecond;
    c.SetBatch(true);
    ExtraPaperBackground(c);
    ExtraWidth(c, kConstellationWidth);
    c.SetLabelColor(CConstellationGraph::kTitleLabel, kExtraBlack);
    // The chart area 10 pixels from the left edge, its height the control's (the screen chart's size may
    // differ), and the title with it: the title is a label centred over the area.
    zp::chart::Rect area = c.ChartArea();
    area.left = 10;
    area.height = std::max(c.height() - area.top, 1);
    c.SetChartArea(area);
    c.SetLabelPosition(CConstellationGraph::kTitleLabel, area.left + area.width / 2, area.top + 3, 1);
    if (c.SeriesCount(1) >= 2)
    {
        zp::chart::SymbolStyle latest = c.GroupOf(1).series[1].symbol;
        latest.color = kExtraBlack;
        c.SetSymbolStyle(1, 2, latest);
    }
    c.SetBatch(false);
}
