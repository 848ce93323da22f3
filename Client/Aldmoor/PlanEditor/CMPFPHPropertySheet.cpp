/*
 * Runs the wizard around one parser and one settings object, both held by the sheet. The file page
 * loads the export into the parser first, because the later pages check their deltas against the
 * loaded levels. Each threshold page validates its input on Next and writes its own entry of
 * m_settings; the interval page does the same on Finish. GeneratePlan then gives the collected
 * settings to the parser, so it belongs after a finished run.
 */
#include "Client/Aldmoor/PlanEditor/CMPFPHPropertySheet.h"

#include "Client/Aldmoor/Events/EventExport.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/PlanEditor/PlanSpinEdit.h"
#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Common/NewLabel.h"
#include "Common/ZPInterfaceHelper.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// COLORREF holds blue in the high byte, then green, then red: the text is pure blue on a dark cyan
// ground.
constexpr COLORREF kWizardStepText = 0xff0000;
constexpr COLORREF kWizardStepBack = 0x7f7f00;

// The dialog ids of one threshold page. An edit and its spin button have separate ids, because
// data exchange addresses the edit alone.
struct WizardThresholdIds
{
    int group, enable, delta, deltaSpin, follows, triggers, n, nSpin, x, xSpin, y, ySpin;
};
// One row per threshold, indexed by m_nThreshold. The values are matched to the fields by
// position, so reordering the struct means reordering every row.
constexpr WizardThresholdIds kWizardThresholdIds[4] = {
    {1578, 1489, 1504, 1505, 1506, 1507, 1518, 1521, 1519, 1522, 1520, 1523},
    {1579, 1491, 1510, 1511, 1509, 1508, 1524, 1527, 1525, 1528, 1526, 1529},
    {1492, 1494, 1512, 1513, 1514, 1516, 1530, 1531, 1532, 1533, 1534, 1535},
    {1490, 1493, 1497, 1501, 1515, 1503, 1540, 1541, 1536, 1537, 1538, 1539},
};
// Indexed by the page's step: 0 is the file page, 1 to 4 the thresholds and 5 the interval page.
constexpr int kWizardStepIds[6] = {1580, 1596, 1595, 1594, 1593, 1583};
// Names used in the refusal messages; the group titles come from PlanEditorThresholdNames instead.
constexpr UINT kWizardFixedNames[4] = {IDS_PLAN_THRESHOLD_1, IDS_PLAN_THRESHOLD_2, IDS_PLAN_THRESHOLD_3,
                                       IDS_PLAN_THRESHOLD_4};

// The order of the texts matters: the pages read the choice back as an index, where 0 means
// "Above" in the combos that offer it.
QComboBox* WizardCombo(QWidget* parent, std::initializer_list<const char*> texts)
{
    auto* combo = new QComboBox(parent);
    for (const char* t : texts)
        combo->addItem(t);
    return combo;
}

void WizardMessage(QWidget* owner, const std::string& text)
{
    (void)zp::ui::UiMessageBox(owner, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION,
                               zp::ui::LoadResString(IDS_HISTPLAN_PARSE_ERROR));
}
} // namespace

QPixmap HistoryWizardWatermark()
{
    // A spectrum over the return band with a threshold line above it, in the wizard's colours.
    QPixmap pixmap(150, 220);
    QPainter painter(&pixmap);
    QLinearGradient back(0, 0, 0, 220);
    back.setColorAt(0.0, QColor(0, 96, 128));
    back.setColorAt(1.0, QColor(0, 32, 64));
    painter.fillRect(pixmap.rect(), back);
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF trace;
    // 31 points from x = 10 to x = 139. Every seventh point, starting at i = 3, is lifted by 35
    // pixels to form a peak; y grows downwards, so lifting subtracts.
    for (int i = 0; i <= 30; ++i)
    {
        const double x = 10 + i * 4.3;
        const double y = 150 - 25 * std::abs(std::sin(i * 0.7)) - (i % 7 == 3 ? 35 : 0);
        trace << QPointF(x, y);
    }
    painter.setPen(QPen(QColor(255, 220, 0), 2));
    painter.drawPolyline(trace);
    painter.setPen(QPen(QColor(255, 80, 80), 2, Qt::DashLine));
    painter.drawLine(QPointF(10, 95), QPointF(140, 95));
    painter.setPen(QColor(220, 240, 255));
    painter.drawText(QRectF(0, 170, 150, 40), Qt::AlignCenter, "Plan from\nHistory");
    return pixmap;
}

// Builds the frame shared by the six pages. Derived constructors may use Body() even in their
// initialiser lists, since this base is complete by then, and each of them gives the body its own
// layout.
CCMPFPHPage::CCMPFPHPage(CCMPFPHPropertySheet* pSheet, const std::string& caption, int nStep)
    : CPropertyPage(caption), m_pWizard(pSheet), m_pBody(new QWidget(this))
{
    auto* left = new QVBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(HistoryWizardWatermark());
    left->addWidget(picture);
    const char* steps[6] = {"File Selection",        "Configure Threshold 1", "Configure Threshold 2",
                            "Configure Threshold 3", "Configure Threshold 4", "Configure Interval Threshold"};
    for (int i = 0; i < 6; ++i)
    {
        // Only the page's own step gets the coloured label and a dialog id; the other five are
        // plain labels.
        if (i == nStep)
        {
            m_pStepLabel = new CNewLabel(steps[i], SS_LEFT, this);
            m_pStepLabel->SetTextColor(kWizardStepText).SetBkColor(kWizardStepBack);
            // The last step's text comes from the string table and replaces the one in the array.
            if (i == 5)
                m_pStepLabel->SetText(zp::ui::LoadResString(IDS_HISTPLAN_INTERVAL_STEP));
            SetDlgItem(kWizardStepIds[i], m_pStepLabel);
            left->addWidget(m_pStepLabel);
        }
        else
            left->addWidget(new QLabel(steps[i], this));
    }
    left->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(m_pBody, 1);
}

CCMPFPHFileSelectPage::CCMPFPHFileSelectPage(CCMPFPHPropertySheet* pSheet)
    : CCMPFPHPage(pSheet, "File Selection", 0), m_pPath(new QLineEdit(Body()))
{
    auto* browse = new QPushButton("&Browse", Body());
    SetDlgItem(1576, m_pPath);
    SetDlgItem(1577, browse);
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(
        new QLabel("Select the Performance History file (a \"Time Window Summary\" export):", Body()));
    auto* row = new QHBoxLayout;
    row->addWidget(m_pPath, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_pPath, &QLineEdit::textEdited, this, [this] { OnPathEdited(); });
}

BOOL CCMPFPHFileSelectPage::OnSetActive()
{
    // Without a loaded file neither Back nor Next is offered; Next returns when a path is typed or
    // browsed to.
    GetSheet()->SetWizardButtons(m_bLoaded ? zp::ui::PSWIZB_NEXT : 0);
    return TRUE;
}

// A typed path is not read until Next. The flag must drop here, because the sheet's LoadFile
// returns TRUE at once while it is set and the new file would never be read. The signal is
// textEdited, which setText does not raise, so OnBrowse can fill the box without coming through
// here.
void CCMPFPHFileSelectPage::OnPathEdited()
{
    m_bLoaded = FALSE;
    GetSheet()->SetWizardButtons(m_pPath->text().isEmpty() ? 0 : zp::ui::PSWIZB_NEXT);
}

void CCMPFPHFileSelectPage::OnBrowse()
{
    zp::ui::FileDialogRequest request;
    request.bOpen = true;
    request.title = zp::ui::LoadResString(IDS_HISTPLAN_BROWSE_TITLE);
    request.filter = zp::ui::LoadResString(IDS_HISTPLAN_FILTER);
    request.fileName = EventExportProposedName(
        ZPInterfaceHelper::GetLocalMachineRegString("SOFTWARE\\Kestrow\\YD\\Client", "ZephrinClientDir"));
    std::string path;
    if (!zp::ui::UiService().GetFileName(this, request, path))
        return;
    // Cleared before the load for the same reason: otherwise the sheet would skip the chosen file.
    m_bLoaded = FALSE;
    // Put back if the load is refused. The flag stays FALSE then, so Next reads the old file
    // again, which is needed because the failed load may have overwritten the parser's cells.
    const QString old = m_pPath->text();
    m_pPath->setText(QString::fromStdString(path));
    if (m_pWizard->LoadFile(path))
    {
        m_bLoaded = TRUE;
        GetSheet()->SetWizardButtons(zp::ui::PSWIZB_NEXT);
    }
    else
        m_pPath->setText(old);
}

// Returns -2 when the file is refused, after LoadFile has shown why, and -1 once a file is loaded.
// A file already loaded by OnBrowse is not read twice.
int CCMPFPHFileSelectPage::OnWizardNext()
{
    if (!m_bLoaded)
    {
        if (!m_pWizard->LoadFile(m_pPath->text().toStdString()))
            return -2;
        m_bLoaded = TRUE;
    }
    return -1;
}

// nThreshold counts from 0 while the caption and the step count from 1, as step 0 is the file
// page: nThreshold 2 gives "Threshold 3" at step 3.
CCMPFPHThresholdPage::CCMPFPHThresholdPage(CCMPFPHPropertySheet* pSheet, int nThreshold)
    : CCMPFPHPage(pSheet, "Threshold " + std::to_string(nThreshold + 1), nThreshold + 1),
      m_nThreshold(nThreshold), m_pGroup(new QGroupBox(Body())), m_pEnable(new QCheckBox("Enable", m_pGroup)),
      m_pDelta(new CPlanSpinEdit(m_pGroup)), m_pFollows(WizardCombo(m_pGroup, {"Above", "Below"})),
      m_pTriggers(WizardCombo(m_pGroup, {"Above", "Below"})), m_pN(new CPlanSpinEdit(m_pGroup)),
      m_pX(new CPlanSpinEdit(m_pGroup)), m_pY(new CPlanSpinEdit(m_pGroup))
{
    const WizardThresholdIds& ids = kWizardThresholdIds[nThreshold];
    SetDlgItem(ids.group, m_pGroup);
    SetDlgItem(ids.enable, m_pEnable);
    SetDlgItem(ids.delta, m_pDelta->Edit());
    SetDlgItem(ids.deltaSpin, m_pDelta->Spin());
    SetDlgItem(ids.follows, m_pFollows);
    SetDlgItem(ids.triggers, m_pTriggers);
    SetDlgItem(ids.n, m_pN->Edit());
    SetDlgItem(ids.nSpin, m_pN->Spin());
    SetDlgItem(ids.x, m_pX->Edit());
    SetDlgItem(ids.xSpin, m_pX->Spin());
    SetDlgItem(ids.y, m_pY->Edit());
    SetDlgItem(ids.ySpin, m_pY->Spin());
    // The rows read as sentences around the controls; the last two say "N in a row, OR X out of
    // Y".
    auto* grid = new QGridLayout(m_pGroup);
    grid->addWidget(m_pEnable, 0, 0, 1, 4);
    grid->addWidget(new QLabel("Enter the dB delta level:", m_pGroup), 1, 0);
    grid->addWidget(m_pDelta, 1, 1);
    grid->addWidget(new QLabel("Threshold line follows", m_pGroup), 2, 0);
    grid->addWidget(m_pFollows, 2, 1);
    grid->addWidget(new QLabel("trace line AND", m_pGroup), 2, 2);
    grid->addWidget(new QLabel("Threshold triggers", m_pGroup), 3, 0);
    grid->addWidget(m_pTriggers, 3, 1);
    grid->addWidget(new QLabel("the threshold level AND", m_pGroup), 3, 2);
    grid->addWidget(new QLabel("The level is exceeded", m_pGroup), 4, 0);
    grid->addWidget(m_pN, 4, 1);
    grid->addWidget(new QLabel("in a row, OR", m_pGroup), 4, 2);
    grid->addWidget(m_pX, 5, 1);
    grid->addWidget(new QLabel("out of", m_pGroup), 5, 2);
    grid->addWidget(m_pY, 5, 3);
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(m_pGroup);
    layout->addStretch();
    // clicked comes only from the user, not from setChecked, so OnInitDialog has to call
    // EnableControls itself.
    connect(m_pEnable, &QCheckBox::clicked, this, [this] { EnableControls(); });
}

BOOL CCMPFPHThresholdPage::OnInitDialog()
{
    m_pGroup->setTitle(QString::fromStdString(PlanEditorThresholdNames()[static_cast<size_t>(m_nThreshold)]));
    m_pFollows->setCurrentIndex(0);
    m_pTriggers->setCurrentIndex(0);
    for (CPlanSpinEdit* e : {m_pN, m_pX, m_pY})
        e->SetStepping(0, 1000, 1, 0);
    // 198 is the widest delta that can pass the range check: a level of -99 followed from above
    // reaches 99.
    m_pDelta->SetStepping(0.0, 198.0, 0.25, 2);
    // Puts the members into the controls, the check box included, before EnableControls reads that
    // box.
    UpdateData(FALSE);
    EnableControls();
    return TRUE;
}

BOOL CCMPFPHThresholdPage::OnSetActive()
{
    GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
    return TRUE;
}

// Greys the whole group except the check box, which must stay usable to turn the threshold on
// again. Only direct children are set; Qt passes the disabled state on to the widgets inside them.
void CCMPFPHThresholdPage::EnableControls()
{
    const bool bOn = m_pEnable->isChecked();
    for (QWidget* w : m_pGroup->findChildren<QWidget*>())
        if (w != m_pEnable && w->parentWidget() == m_pGroup)
            w->setEnabled(bOn);
}

// Moves the check box and the four numbers between members and controls. The combos are not
// exchanged here; OnWizardNext reads them directly.
void CCMPFPHThresholdPage::DoDataExchange(zp::ui::CDataExchange& dx)
{
    const WizardThresholdIds& ids = kWizardThresholdIds[m_nThreshold];
    bool bEnabled = m_bEnabled != FALSE;
    dx.Check(ids.enable, bEnabled);
    m_bEnabled = bEnabled ? TRUE : FALSE;
    if (!dx.IsSaving())
    {
        m_pDelta->Edit()->setText(QString::fromStdString(PlanEditorNumber(m_dDelta, 2)));
        m_pN->Edit()->setText(QString::number(m_nN));
        m_pX->Edit()->setText(QString::number(m_nX));
        m_pY->Edit()->setText(QString::number(m_nY));
        return;
    }
    // The numbers of a disabled threshold are not parsed, so unusable text in a greyed field
    // cannot block Next. The members keep their earlier values.
    if (!m_bEnabled)
        return;
    dx.Value(ids.delta, m_dDelta, 0.0, 198.0);
    dx.Value(ids.n, m_nN, 0, 1000);
    dx.Value(ids.x, m_nX, 0, 1000);
    dx.Value(ids.y, m_nY, 0, 1000);
}

// Validates the page and stores it, returning -2 on a refusal and -1 otherwise. The settings are
// written only after the last check, so a refused page leaves the earlier entry as it was.
int CCMPFPHThresholdPage::OnWizardNext()
{
    CMPFPHThresholdSetting& setting = m_pWizard->m_settings.thresholds[m_nThreshold];
    if (!UpdateData(TRUE))
        return -2;
    if (!m_bEnabled)
    {
        // Only the flag changes; the other fields may be stale, and plan generation skips the
        // entry.
        setting.enabled = 0;
        return -1;
    }
    const std::string name = zp::ui::LoadResString(kWizardFixedNames[m_nThreshold]);
    const BOOL bAbove = m_pFollows->currentIndex() == 0 ? TRUE : FALSE;
    // Tests the delta against every loaded level, so one point out of range refuses the page. The
    // sheet has already shown the message.
    if (!m_pWizard->CheckThresholdRange(bAbove, m_dDelta, name))
        return -2;
    // X exceedances out of Y cannot have X above Y: 3 out of 3 passes, 4 out of 3 is refused.
    if (m_nX > m_nY)
    {
        char text[256];
        std::snprintf(text, sizeof text, zp::ui::LoadResString(IDS_HISTPLAN_X_ABOVE_Y).c_str(), name.c_str());
        (void)zp::ui::UiMessageBox(this, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return -2;
    }
    setting.delta = m_dDelta;
    setting.followsAbove = bAbove ? 1 : 0;
    setting.triggerAbove = m_pTriggers->currentIndex() == 0 ? 1 : 0;
    setting.x = m_nX;
    setting.y = m_nY;
    setting.n = m_nN;
    setting.enabled = 1;
    return -1;
}

// Has the same build as a threshold page, but with a statistic instead of the counts, and with its
// ids written out because there is only one such page.
CCMPFPHIntervalThresholdPage::CCMPFPHIntervalThresholdPage(CCMPFPHPropertySheet* pSheet)
    : CCMPFPHPage(pSheet, "Interval Threshold", 5)
{
    auto* group = new QGroupBox("Interval Threshold", Body());
    m_pEnable = new QCheckBox("Enable", group);
    m_pDelta = new CPlanSpinEdit(group);
    m_pFollows = WizardCombo(group, {"Above", "Below"});
    // The index is stored as the statistic: 0 average, 1 maximum, 2 minimum. Reordering the texts
    // changes what the plan receives.
    m_pStatistic = WizardCombo(group, {"Average", "Maximum", "Minimum"});
    m_pTriggers = WizardCombo(group, {"Above", "Below"});
    SetDlgItem(1495, group);
    SetDlgItem(1517, m_pEnable);
    SetDlgItem(1496, m_pDelta->Edit());
    SetDlgItem(1498, m_pDelta->Spin());
    SetDlgItem(1499, m_pFollows);
    SetDlgItem(1500, m_pStatistic);
    SetDlgItem(1502, m_pTriggers);
    auto* grid = new QGridLayout(group);
    grid->addWidget(m_pEnable, 0, 0, 1, 3);
    grid->addWidget(new QLabel("Enter the dB delta level:", group), 1, 0);
    grid->addWidget(m_pDelta, 1, 1);
    grid->addWidget(new QLabel("Threshold line follows", group), 2, 0);
    grid->addWidget(m_pFollows, 2, 1);
    grid->addWidget(new QLabel("trace line AND", group), 2, 2);
    grid->addWidget(new QLabel("Threshold triggers when the", group), 3, 0);
    grid->addWidget(m_pStatistic, 3, 1);
    grid->addWidget(new QLabel("is", group), 3, 2);
    grid->addWidget(m_pTriggers, 4, 1);
    grid->addWidget(new QLabel("the threshold level", group), 4, 2);
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(group);
    layout->addWidget(new QLabel(
        "Click 'Finish' to generate a monitoring plan based on the parameters you have specified.", Body()));
    layout->addStretch();
    connect(m_pEnable, &QCheckBox::clicked, this, [this] { EnableControls(); });
}

BOOL CCMPFPHIntervalThresholdPage::OnInitDialog()
{
    m_pFollows->setCurrentIndex(0);
    m_pStatistic->setCurrentIndex(0);
    m_pTriggers->setCurrentIndex(0);
    m_pDelta->SetStepping(0.0, 198.0, 0.25, 2);
    // As on the threshold pages, the check box must be set from its member before EnableControls
    // looks at it.
    UpdateData(FALSE);
    EnableControls();
    return TRUE;
}

BOOL CCMPFPHIntervalThresholdPage::OnSetActive()
{
    // The last page, so Finish stands in place of Next.
    GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_FINISH);
    return TRUE;
}

void CCMPFPHIntervalThresholdPage::EnableControls()
{
    const bool bOn = m_pEnable->isChecked();
    // Lists the four controls by name, so the labels stay enabled here, unlike on the threshold
    // pages.
    for (QWidget* w : {static_cast<QWidget*>(m_pDelta), static_cast<QWidget*>(m_pFollows),
                       static_cast<QWidget*>(m_pStatistic), static_cast<QWidget*>(m_pTriggers)})
        w->setEnabled(bOn);
}

void CCMPFPHIntervalThresholdPage::DoDataExchange(zp::ui::CDataExchange& dx)
{
    bool bEnabled = m_bEnabled != FALSE;
    dx.Check(1517, bEnabled);
    m_bEnabled = bEnabled ? TRUE : FALSE;
    if (!dx.IsSaving())
    {
        m_pDelta->Edit()->setText(QString::fromStdString(PlanEditorNumber(m_dDelta, 2)));
        return;
    }
    // The delta is parsed only when the threshold is enabled; otherwise the member keeps its last
    // value.
    if (m_bEnabled)
        dx.Value(1496, m_dDelta, 0.0, 198.0);
}

// The counterpart of OnWizardNext, but answering with a BOOL: FALSE refuses the finish, and the
// setting is then left unchanged.
BOOL CCMPFPHIntervalThresholdPage::OnWizardFinish()
{
    CMPFPHIntervalSetting& setting = m_pWizard->m_settings.interval;
    if (!UpdateData(TRUE))
        return FALSE;
    if (!m_bEnabled)
    {
        setting.enabled = 0;
        return TRUE;
    }
    const BOOL bAbove = m_pFollows->currentIndex() == 0 ? TRUE : FALSE;
    if (!m_pWizard->CheckThresholdRange(bAbove, m_dDelta, zp::ui::LoadResString(IDS_PLAN_INTERVAL_THRESHOLD)))
        return FALSE;
    setting.delta = m_dDelta;
    setting.followsAbove = bAbove ? 1 : 0;
    // currentIndex is -1 with nothing selected, which would turn into 65535 as an unsigned short;
    // the clamp makes it 0, the average.
    setting.statistic = static_cast<unsigned short>(std::max(0, m_pStatistic->currentIndex()));
    setting.triggerAbove = m_pTriggers->currentIndex() == 0 ? 1 : 0;
    setting.enabled = 1;
    return TRUE;
}

// The comma expression registers the editor's strings before the title is loaded. It sits in the
// base initialiser because that runs ahead of the page members, whose constructors load strings
// too. The pages are declared before m_pParser and so are built before it: their constructors may
// keep the sheet's pointer but must not load or check anything through it.
CCMPFPHPropertySheet::CCMPFPHPropertySheet(QWidget* parent, int iSelectPage)
    : CPropertySheet((AddPlanEditorStrings(), zp::ui::LoadResString(IDS_HISTPLAN_WIZARD)), parent,
                     iSelectPage),
      m_filePage(this), m_threshold1Page(this), m_threshold2Page(this), m_threshold3Page(this),
      m_threshold4Page(this), m_intervalPage(this), m_pParser(std::make_unique<CCMPFPHParser>())
{
    // The order has to match the step numbers the pages pass to their base, or the highlighted
    // step would be wrong.
    AddPage(&m_filePage);
    AddPage(&m_threshold1Page);
    AddPage(&m_threshold2Page);
    AddPage(&m_threshold3Page);
    AddPage(&m_threshold4Page);
    AddPage(&m_intervalPage);
    SetWizardMode();
}

CCMPFPHPropertySheet::~CCMPFPHPropertySheet() = default;

BOOL CCMPFPHPropertySheet::OnInitDialog()
{
    // Gives the parser the range before any page can load a file; the frequency line is checked
    // against it.
    m_pParser->SetFreqRange(m_dMinFreq, m_dMaxFreq);
    // Runs before the loop, which can hide only labels that exist by then. The loop takes direct
    // children alone, so the pages' own labels stay visible.
    const BOOL bResult = CPropertySheet::OnInitDialog();
    // The pages hide the wizard's header: each shows its step in the list at its left instead.
    for (QLabel* header : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        header->hide();
    return bResult;
}

BOOL CCMPFPHPropertySheet::LoadFile(const std::string& path)
{
    // Relies on the file page clearing its flag whenever the path changes; the path argument is
    // not compared with the loaded one.
    if (m_filePage.IsLoaded())
        return TRUE;
    try
    {
        return m_pParser->LoadFile(path);
    }
    catch (const CCMPFPHException& e)
    {
        // Only the parser's own refusals become a message; other exceptions pass through to the
        // caller.
        WizardMessage(this, e.GetText());
        return FALSE;
    }
}

BOOL CCMPFPHPropertySheet::CheckThresholdRange(BOOL bFollowsAbove, double delta, const std::string& name)
{
    std::string message;
    if (m_pParser->CheckThresholdRange(bFollowsAbove, delta, name, message))
        return TRUE;
    WizardMessage(this, message);
    return FALSE;
}

// The plan is changed in place and is complete before the message appears.
void CCMPFPHPropertySheet::GeneratePlan(CMonitoringPlan& plan)
{
    m_pParser->GeneratePlan(m_settings, plan);
    (void)zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_HISTPLAN_GENERATED), zp::ui::MB_OK);
}
