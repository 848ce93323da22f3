/*
 * Shows a plan's thresholds as coloured symbols over frequency and lets the user switch each
 * threshold on and off. The constructor builds the widgets; OnInitDialog styles the ten series,
 * scales the axes and has m_data fill in the points. SetPlan and SetFreqRange therefore have to be
 * called before the dialog is initialised, since plan and range are read only there. Later clicks
 * go through OnShowThreshold and change the display alone, without reading the plan again.
 */
#include "Client/Aldmoor/PlanEditor/MPGraphDlg.h"

#include "Chart/Chart2D.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The pairs' colours: enabled points full, disabled points dim, one hue per threshold.
constexpr zp::chart::Colorref kGraphColours[5][2] = {{0x000000FF, 0x00000080},
                                                     {0x0000FFFF, 0x00008080},
                                                     {0x0000FF00, 0x00008000},
                                                     {0x00FF00FF, 0x00800080},
                                                     {0x00FFFF00, 0x00808000}};
} // namespace

CMPGraphDlg::CMPGraphDlg(QWidget* parent) : CDialog(parent)
{
    setWindowTitle("Monitoring Plan Threshold Graph");
    m_pChart = new zp::chart::CChart2D(this);
    m_pChart->setMinimumSize(560, 340);
    SetDlgItem(IDC_GRAPH_CHART, m_pChart);
    auto* boxes = new QHBoxLayout;
    const char* texts[5] = {"Threshold &1", "Threshold &2", "Threshold &3", "Threshold &4",
                            "&Interval Threshold"};
    const int ids[5] = {IDC_GRAPH_SHOW_1, IDC_GRAPH_SHOW_2, IDC_GRAPH_SHOW_3, IDC_GRAPH_SHOW_4,
                        IDC_GRAPH_SHOW_INTERVAL};
    for (int k = 0; k < 5; ++k)
    {
        m_pBoxes[k] = new QCheckBox(texts[k], this);
        m_pBoxes[k]->setChecked(true);
        SetDlgItem(ids[k], m_pBoxes[k]);
        boxes->addWidget(m_pBoxes[k]);
        // Qt emits clicked for the user's action but not for setChecked, so the setChecked in
        // OnShowThreshold does not call back into it.
        connect(m_pBoxes[k], &QCheckBox::clicked, this, [this, k] { OnShowThreshold(k + 1); });
    }
    auto* close = new QPushButton("Close", this);
    auto* help = new QPushButton("Help", this);
    SetDlgItem(zp::ui::IDOK, close);
    connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(help, &QPushButton::clicked, this, [] { PlanEditorHelp(kPlanHelpDialogBase + IDD_PLAN_GRAPH); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pChart, 1);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
}

CMPGraphDlg::~CMPGraphDlg() = default;

BOOL CMPGraphDlg::OnInitDialog()
{
    const CUnitsOfMeasure units = PlanEditorUnits();
    // The Y axis spans -99 to 99 dBmV converted to the display unit, the same conversion Fill
    // applies to the points.
    double lo = -99.0, hi = 99.0;
    units.FromDBmV(&lo);
    units.FromDBmV(&hi);
    m_pChart->SetBatch(true);
    m_pChart->SetSeriesCount(1, CMPGraphData::kSeries);
    for (int s = 1; s <= CMPGraphData::kSeries; ++s)
    {
        zp::chart::LineStyle line;
        line.pattern = zp::chart::kPatternNone;
        m_pChart->SetLineStyle(1, s, line);
        zp::chart::SymbolStyle symbol;
        symbol.shape = s % 2 == 1 ? 12 : 10; // filled circle enabled, open circle disabled
        symbol.size = 5;
        // Series 6, for example, gives row 2 and column 1: threshold 3 in its dim colour, with the
        // open circle since 6 is even.
        symbol.color = kGraphColours[(s - 1) / 2][(s - 1) % 2];
        m_pChart->SetSymbolStyle(1, s, symbol);
    }
    m_pChart->SetAxisMax(zp::chart::Axis::Y, hi);
    m_pChart->SetAxisMin(zp::chart::Axis::Y, lo);
    m_pChart->SetAxisMax(zp::chart::Axis::X, m_dMaxFreq);
    m_pChart->SetAxisMin(zp::chart::Axis::X, m_dMinFreq);
    m_pChart->SetAxisTitle(zp::chart::Axis::X, "MHz");
    m_pChart->SetAxisTitle(zp::chart::Axis::Y, units.GetUnitsText());
    m_pChart->SetBatch(false);
    // Fill opens and closes a batch of its own, so it runs after the one above has ended.
    m_data.Attach(m_pChart);
    m_data.SetPlan(m_pPlan);
    m_data.SetUnits(units);
    m_data.Fill();
    const auto names = PlanEditorThresholdNames();
    // Only the first four boxes take configured names; the interval threshold keeps the text from
    // the constructor.
    for (int k = 0; k < 4; ++k)
        m_pBoxes[k]->setText(QString::fromStdString(names[static_cast<size_t>(k)]));
    return TRUE;
}

void CMPGraphDlg::OnShowThreshold(int nThreshold)
{
    if (nThreshold < 1 || nThreshold > 5)
        return;
    // The flag, not the box, holds the state: it is flipped first and the box is then set to
    // match, so a call from code keeps both in step as well.
    BOOL& bShow = m_bShow[nThreshold - 1];
    bShow = !bShow;
    m_pBoxes[nThreshold - 1]->setChecked(bShow != FALSE);
    m_data.ShowThreshold(bShow, nThreshold);
}
