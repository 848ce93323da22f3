/*
 * Keeps a form's controls in proportion as it is resized, and supplies two small dialogs. Init
 * must run first, while the form still has its design layout: it records margins and each panel
 * control's distance from the panel edge. OnSize then derives a new edge from the form's width and
 * places the panel, the constellation charts and the strip chart from those records. The dialogs
 * build their widgets in code and register them under ids, so that data exchange and lookups can
 * find them.
 */
#include "Client/Tolvane/FormLayout.h"

#include "Client/Tolvane/TolvaneText.h"
#include "Client/ViewerCommon/ViewerHelp.h"

#include "Ui/DataExchange.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace
{
// The panel controls in the order they are registered.
std::vector<int> LayoutPanelIds()
{
    std::vector<int> ids = {1007, 1008, 1011, 1009, 1012, 1010, 1013,
                            1014, 1015, 1018, 1016, 1019, 1017, 1020};
    for (int id = 1021; id <= 1037; ++id)
        ids.push_back(id);
    ids.push_back(1038);
    return ids;
}
} // namespace

// Can be called again: the old registrations are dropped first. A null form leaves the helper
// idle, since OnSize returns at once without one.
void CLayoutHelper::Init(QWidget* form, ControlLookup controls)
{
    m_pForm = form;
    m_controls = std::move(controls);
    m_infos.clear();
    if (!form)
        return;
    const QRect client = form->rect();
    // QRect::right() is left + width - 1, so one is added to get the true edge. A form 800 pixels
    // wide has right() 799 and an edge of 800.
    const int right = client.right() + 1;
    const int bottom = client.bottom() + 1;
    if (QWidget* second = Control(kSecondChart))
    {
        // The panel starts where the second chart ends. With a form 800 wide and that chart ending
        // at 560, the edge is 560 and the margin 240.
        m_nPanelEdge = second->geometry().right() + 1;
        m_nPanelMargin = right - m_nPanelEdge;
    }
    if (QWidget* first = Control(kFirstChart))
        m_nFirstChartLeft = first->geometry().left();
    if (QWidget* strip = Control(kStripChart))
    {
        const QRect g = strip->geometry();
        m_nStripLeft = g.left();
        m_nStripTop = g.top();
        m_nStripBottomMargin = bottom - (g.bottom() + 1);
        m_nStripRightMargin = right - (g.right() + 1);
    }
    // Must follow the measuring of the panel edge, because AddControl stores each control's offset
    // from it.
    for (int id : LayoutPanelIds())
        AddControl(id);
}

void CLayoutHelper::AddControl(int id)
{
    QWidget* w = Control(id);
    if (!w)
        return;
    // The whole rectangle is kept as well as the offset, so that later moves preserve the design's
    // top, width and height.
    m_infos.push_back({id, w->geometry().left() - m_nPanelEdge, w->geometry()});
}

void CLayoutHelper::OnSize()
{
    if (!m_pForm)
        return;
    const QRect client = m_pForm->rect();
    const int right = client.right() + 1;
    const int bottom = client.bottom() + 1;
    // The margin stays constant and the edge moves: with a margin of 240, a form widened to 1000
    // puts the edge at 760. A form narrower than the margin gives 0, not a negative edge.
    m_nPanelEdge = std::max(right - m_nPanelMargin, 0);
    for (ControlInfo& info : m_infos)
        if (QWidget* w = Control(info.id))
        {
            const int left = m_nPanelEdge + info.offset;
            info.rect.moveLeft(left);
            w->setGeometry(info.rect);
            w->update();
        }
    // isHidden() reports an explicit hide, whereas isVisible() would also be false while the form
    // itself is not yet shown and would pick the wrong layout.
    QWidget* second = Control(kSecondChart);
    if (second && !second->isHidden())
        LayoutTwoGraphs();
    else
        LayoutOneGraph();
    if (QWidget* strip = Control(kStripChart))
    {
        // A chart that would end above its top or left of its left has no visible area.
        int b = bottom - m_nStripBottomMargin;
        // Both ends are held at the strip's own left and top, so a form that is too small gives a
        // width or height of 0, not a negative one.
        int r = right - m_nStripRightMargin;
        if (b < m_nStripTop)
            b = m_nStripTop;
        if (r < m_nStripLeft)
            r = m_nStripLeft;
        strip->setGeometry(m_nStripLeft, m_nStripTop, r - m_nStripLeft, b - m_nStripTop);
        strip->update();
    }
}

// The first chart takes all the width up to the panel edge; its left, top and height are
// unchanged.
void CLayoutHelper::LayoutOneGraph()
{
    if (QWidget* first = Control(kFirstChart))
    {
        const QRect g = first->geometry();
        first->setGeometry(g.left(), g.top(), std::max(m_nPanelEdge - g.left(), 0), g.height());
        first->update();
    }
}

// Splits the width left of the panel between both charts, serving the first one before the second.
// With 200 pixels the widths are 200 and 0, with 400 they are 274 and 126, and with 600 each gets
// 300. An odd width leaves one pixel unused at the panel's edge.
void CLayoutHelper::LayoutTwoGraphs()
{
    QWidget* first = Control(kFirstChart);
    QWidget* second = Control(kSecondChart);
    if (!first || !second)
        return;
    const int l = first->geometry().left();
    // Negative when the panel edge lies left of the first chart; both widths are then 0.
    const int a = m_nPanelEdge - l;
    int w1 = 0, w2 = 0;
    if (a < 0)
        w1 = w2 = 0;
    else if (a <= kMinGraphWidth)
        w1 = a;
    else if (a < 2 * kMinGraphWidth)
    {
        w1 = kMinGraphWidth;
        w2 = a - kMinGraphWidth;
    }
    else
        w1 = w2 = a / 2;
    const QRect g1 = first->geometry();
    const QRect g2 = second->geometry();
    first->setGeometry(l, g1.top(), w1, g1.height());
    // A graph without width stays at its left edge.
    const int left2 = w2 > 0 ? l + w1 : g2.left();
    second->setGeometry(left2, g2.top(), w2, g2.height());
    first->update();
    second->update();
}

CSnapshotLabel::CSnapshotLabel(QWidget* parent) : zp::ui::CDialog(parent)
{
    setWindowTitle("Snapshot Label");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(this);
    auto* label = new QLabel("&Label:", this);
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("&Help", this);
    ok->setDefault(true);
    buttons->addStretch(1);
    for (QPushButton* b : {ok, cancel, help})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // The ids link the widgets to DoDataExchange, which addresses the edit by kLabelEdit.
    SetDlgItem(kLabelEdit, edit);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(57670, help);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    QObject::connect(help, &QPushButton::clicked, this,
                     [this] { (void)ShowViewerHelp(this, tolvane_text::kHelpFile); });
    resize(360, 90);
}

// Copies m_strLabel into the edit, so a label assigned before the dialog opens appears as the
// initial text.
BOOL CSnapshotLabel::OnInitDialog()
{
    (void)UpdateData(FALSE);
    return TRUE;
}

void CSnapshotLabel::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // One line serves both directions, filling the edit and reading it back, so the length limit
    // is stated once.
    dx.Text(kLabelEdit, m_strLabel, kMaxLabel);
}

void CSnapshotLabel::OnOK()
{
    // The dialog ends only if the transfer succeeds; otherwise it stays open with the user's text.
    if (UpdateData(TRUE))
        EndDialog(zp::ui::IDOK);
}

CModelessMessageDlg::CModelessMessageDlg(QWidget* parent) : zp::ui::CDialog(parent)
{
    setWindowTitle("<Title>");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel("<Message>", this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addStretch(1);
    layout->addLayout(row);
    SetDlgItem(kMessageText, text);
    SetDlgItem(zp::ui::IDOK, ok);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
}

// Replaces the placeholder text set by the constructor with the message stored by Open.
BOOL CModelessMessageDlg::OnInitDialog()
{
    if (auto* text = qobject_cast<QLabel*>(GetDlgItem(kMessageText)))
        text->setText(QString::fromStdString(m_strMessage));
    return TRUE;
}

void CModelessMessageDlg::Open(const std::string& title, const std::string& message)
{
    // The message must be stored before Create, because OnInitDialog reads it when the window is
    // set up.
    setWindowTitle(QString::fromStdString(title));
    m_strMessage = message;
    (void)Create(true);
}
