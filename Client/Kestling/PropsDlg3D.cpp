// The graph properties dialog: its controls by graph type and statistic kind, the frequency snapping, the
// three spins and the checks and apply of OK.
#include "Client/Kestling/PropsDlg3D.h"

#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/PSVGraphView.h"
#include "Client/Kestling/PSVPropertiesDlg.h"

#include "Chart/Chart2D.h"
#include "Chart/Chart3D.h"
#include "Ui/DataExchange.h"
#include "Ui/UiService.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int kPd3Values[] = {10, 5, 2}; // both lists: entry 0 = 10, 1 = 5, 2 = 2
// The limits of the 3D range: the spin ignores a step that would leave them, while OK pulls the
// value back to the nearer one.
constexpr int kPd3MinRange = 40;
constexpr int kPd3MaxRange = 100;

bool Pd3Is2D(int graphType)
{
    return graphType == PSV_TIME_WINDOW_SUMMARY || graphType == PSV_ONE_FREQ_TIME_WINDOW;
}

// The edit with its spin beside it.
QHBoxLayout* Pd3EditRow(QLineEdit* edit, QWidget* spin)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(edit);
    row->addWidget(spin);
    return row;
}

// Focus loss of an edit runs its handler.
class CPd3FocusWatch final : public QObject
{
public:
    CPd3FocusWatch(QObject* parent, std::function<void()> onLeave)
        : QObject(parent), m_onLeave(std::move(onLeave))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter runs before the watched edit handles the event, so the handler sees the text as
        // it was when the focus left.
        if (event->type() == QEvent::FocusOut && m_onLeave)
            m_onLeave();
        // The base class answers false, which lets the edit still process its own loss of focus.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onLeave;
};

// A spin step of a frequency index over count entries: up (d > 0) lowers it, down raises it, by |d| where
// that fits and else by one (where one fits).
int Pd3SpinIndex(int index, int d, int count)
{
    int s = std::abs(d);
    if (d > 0)
    {
        // With index 3, d = 2 gives 1; d = 5 does not fit, so one step is taken and gives 2. At
        // index 0 even one step fails and the index stays.
        if (s > index)
            s = 1;
        if (index - s >= 0)
            index -= s;
    }
    else
    {
        // With 10 entries and index 8, d = -3 exceeds the one entry left and becomes a single step
        // to 9. With no entries index 0 stays 0, as neither test lets it move.
        if (s > count - 1 - index)
            s = 1;
        if (index + s <= count - 1)
            index += s;
    }
    return index;
}
} // namespace

CPropsDlg3D::CPropsDlg3D(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                         IPropsDlg3DHost& host, QWidget* parent)
    : CDialog(parent), m_app(app), m_doc(doc), m_host(host)
{
    setObjectName("GraphPropertiesDialog");
    // A starting title; OnInitDialog sets it again for the graph type on each opening.
    setWindowTitle("3D Graph Properties");
    BuildControls();
}

void CPropsDlg3D::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    top->addLayout(groups);

    auto* frequencies = new QGroupBox("Frequencies", this);
    auto* fGrid = new QGridLayout(frequencies);
    m_pStartLabel = new QLabel("&Start Frequency (MHz):", frequencies);
    m_pStart = new QLineEdit(frequencies);
    m_pStartSpin = new CPSVFrequencySpin([this](int d) { OnDeltaPosStart(d); }, frequencies);
    m_pStopLabel = new QLabel("St&op Frequency (MHz):", frequencies);
    m_pStop = new QLineEdit(frequencies);
    m_pStopSpin = new CPSVFrequencySpin([this](int d) { OnDeltaPosStop(d); }, frequencies);
    // The buddy makes the "&" letter of a label move the focus to its edit.
    m_pStartLabel->setBuddy(m_pStart);
    m_pStopLabel->setBuddy(m_pStop);
    fGrid->addWidget(m_pStartLabel, 0, 0);
    fGrid->addLayout(Pd3EditRow(m_pStart, m_pStartSpin), 0, 1);
    fGrid->addWidget(m_pStopLabel, 1, 0);
    fGrid->addLayout(Pd3EditRow(m_pStop, m_pStopSpin), 1, 1);
    groups->addWidget(frequencies);

    m_pAmplitude = new QGroupBox("Amplitude", this);
    auto* aGrid = new QGridLayout(m_pAmplitude);
    m_pRangeLabel = new QLabel("Range (dB):", m_pAmplitude);
    m_pRange = new QLineEdit(m_pAmplitude);
    m_pRangeSpin = new CPSVFrequencySpin([this](int d) { OnDeltaPosRange(d); }, m_pAmplitude);
    m_pScale = new QComboBox(m_pAmplitude);
    m_pStepLabel = new QLabel("&Ref. Level Step (dB):", m_pAmplitude);
    m_pStepList = new QComboBox(m_pAmplitude);
    // Both lists are filled from one array in one order, so EntryValue can turn a position in
    // either of them into its value.
    for (QComboBox* list : {m_pScale, m_pStepList})
        for (int value : kPd3Values)
            list->addItem(QString::number(value));
    m_pStepLabel->setBuddy(m_pStepList);
    // The scale list takes the range edit's place (the 2D graphs show the one, the 3D graphs the other).
    auto* rangeRow = Pd3EditRow(m_pRange, m_pRangeSpin);
    rangeRow->addWidget(m_pScale);
    aGrid->addWidget(m_pRangeLabel, 0, 0);
    aGrid->addLayout(rangeRow, 0, 1);
    aGrid->addWidget(m_pStepLabel, 1, 0);
    aGrid->addWidget(m_pStepList, 1, 1);
    groups->addWidget(m_pAmplitude);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    ok->setDefault(true);
    for (QPushButton* button : {ok, cancel, help})
        buttons->addWidget(button);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this, [this] { m_app.WinHelp(0x20000 + IDD); });

    // Each watcher is a child of the edit it watches, so Qt deletes the two together.
    m_pStart->installEventFilter(new CPd3FocusWatch(m_pStart, [this] { OnKillFocusStart(); }));
    m_pStop->installEventFilter(new CPd3FocusWatch(m_pStop, [this] { OnKillFocusStop(); }));

    // Registers the controls under the ids by which DoDataExchange, Reject and OnOK reach them, so
    // a control left out here cannot be found later.
    SetDlgItem(IDC_START, m_pStart);
    SetDlgItem(IDC_STOP, m_pStop);
    SetDlgItem(IDC_START_SPIN, m_pStartSpin);
    SetDlgItem(IDC_STOP_SPIN, m_pStopSpin);
    SetDlgItem(IDC_RANGE, m_pRange);
    SetDlgItem(IDC_RANGE_SPIN, m_pRangeSpin);
    SetDlgItem(IDC_STEP, m_pStepList);
    SetDlgItem(IDC_RANGE_LABEL, m_pRangeLabel);
    SetDlgItem(IDC_START_LABEL, m_pStartLabel);
    SetDlgItem(IDC_STOP_LABEL, m_pStopLabel);
    SetDlgItem(IDC_SCALE, m_pScale);
    SetDlgItem(IDC_STEP_LABEL, m_pStepLabel);
    SetDlgItem(IDC_AMPLITUDE, m_pAmplitude);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(57670, help);
}

void CPropsDlg3D::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // UpdateData(TRUE) reads the edits into these members and UpdateData(FALSE) writes them back.
    // The two lists are not part of this; OnInitDialog and OnOK handle them by hand.
    dx.Value(IDC_START, m_dStart);
    dx.Value(IDC_STOP, m_dStop);
    dx.Value(IDC_RANGE, m_nRange);
}

double CPropsDlg3D::Entry(int index) const
{
    // A missing list or an index outside it gives 0.0, so callers need no check of their own.
    return m_pFreqList && index >= 0 && index < m_nFreqCount ? m_pFreqList[index] : 0.0;
}

int CPropsDlg3D::FindFrequencyIndex(double f) const
{
    if (!m_pFreqList || m_nFreqCount <= 0)
        return 0;
    // Needs an ascending list and picks the entry at or below f, not the nearest. With 5, 10, 15:
    // 12 gives index 1, 14.9 also 1, 3 gives 0 and 99 gives 2.
    for (int i = 0; i < m_nFreqCount; ++i)
    {
        // Handles a value below the first entry, for which the i - 1 further down would be -1.
        if (m_pFreqList[0] > f)
            return 0;
        // The tolerance keeps a value just short of an entry from dropping to the one below:
        // 9.99995 still finds 10.
        if (std::fabs(m_pFreqList[i] - f) < 0.0001)
            return i;
        if (m_pFreqList[i] > f)
            return i - 1;
    }
    return m_nFreqCount - 1;
}

void CPropsDlg3D::SetFromDocument(const CPerformanceStatisticsViewDoc& doc, int refLevelStep, int graphType)
{
    // The count and the list have to be set before the two frequencies, because those setters
    // search the list at once for their index.
    SetFrequencyCount(doc.GetFrequencyCount(graphType));
    if (graphType == PSV_ONE_FREQ_TIME_WINDOW)
        return;
    SetFrequencyList(doc.GetFrequencyArray(graphType));
    SetStartFrequency(doc.m_dStartFrequency);
    SetStopFrequency(doc.m_dStopFrequency);
    SetStepSize(refLevelStep);
    SetMinimumRange(doc.GetMinimumRange(graphType));
}

void CPropsDlg3D::SetStartFrequency(double f)
{
    // Keeps f as given while the index points to the entry found for it, so the two may differ
    // until SnapStart aligns them.
    m_dStart = f;
    m_nStartIndex = FindFrequencyIndex(f);
}

void CPropsDlg3D::SetStopFrequency(double f)
{
    m_dStop = f;
    m_nStopIndex = FindFrequencyIndex(f);
}

int CPropsDlg3D::SetGraphType(int graphType)
{
    // Stored before DoModal, since OnInitDialog arranges the controls by it. The call returns when
    // the dialog has ended, with DoModal's answer.
    m_nGraphType = graphType;
    return DoModal();
}

int CPropsDlg3D::StepEntry(int value)
{
    // The value 5 gives entry 1; a value that is not in the list falls back to entry 0, which is
    // 10.
    for (int i = 0; i < 3; ++i)
        if (kPd3Values[i] == value)
            return i;
    return 0;
}

int CPropsDlg3D::EntryValue(int entry, int unchanged)
{
    // A list without a selection reports -1, and the old value is then kept.
    return entry >= 0 && entry < 3 ? kPd3Values[entry] : unchanged;
}

BOOL CPropsDlg3D::OnInitDialog()
{
    m_bCancelled = 0;
    (void)UpdateData(FALSE);
    // The scale list is restored by the position kept from the last OK, the step list by looking
    // up its value.
    m_pScale->setCurrentIndex(m_nScaleChoice);
    m_pStepList->setCurrentIndex(StepEntry(m_nStep));

    const CGraphRequest& request = m_host.ShownRequest();
    const int type = m_nGraphType;
    // Both frequency edits with their spins: a span of frequencies.
    const auto showSpan = [this]
    {
        m_pStart->setEnabled(true);
        m_pStop->setEnabled(true);
        m_pStop->show();
        m_pStartSpin->show();
        m_pStopSpin->show();
        m_pStartLabel->setText("&Start Frequency (MHz):");
        m_pStopLabel->setText("St&op Frequency (MHz):");
    };
    // An earlier opening for another type may have left controls hidden, disabled or renamed, so
    // both branches also show and enable what they need.
    if (Pd3Is2D(type))
    {
        setWindowTitle("2D Graph Properties");
        m_pRangeLabel->setText("Scale (dB/Div):");
        m_pStepLabel->setText("Ref Level Step (dB):");
        m_pRange->setEnabled(false);
        m_pRange->hide();
        m_pRangeSpin->setEnabled(false);
        m_pRangeSpin->hide();
        m_pScale->show();
        m_pAmplitude->setTitle("Amplitude");
        // The dB lists only while a dB series is asked for.
        const bool dB = request.m_bStatistic[0] || request.m_bStatistic[1] || request.m_bStatistic[2];
        m_pScale->setEnabled(dB);
        m_pStepList->setEnabled(dB);
        if (type == PSV_TIME_WINDOW_SUMMARY)
        {
            showSpan();
        }
        else
        {
            // Puts the frequency of the traces in the start edit, which is locked for this type;
            // the last UpdateData below makes it visible.
            m_dStart = m_doc.GetStatisticTraceSet().dFrequency;
            m_pStartSpin->hide();
            m_pStopSpin->hide();
            m_pStart->setEnabled(false);
            m_pStop->setEnabled(false);
            m_pStop->hide();
            m_pStartLabel->setText("&Single Frequency (MHz):");
            m_pStopLabel->setText(" ");
        }
    }
    else
    {
        setWindowTitle("3D Graph Properties");
        m_pRange->setEnabled(true);
        m_pRange->show();
        m_pRangeSpin->setEnabled(true);
        m_pRangeSpin->show();
        m_pScale->setEnabled(false);
        m_pScale->hide();
        m_pStepList->setEnabled(true);
        showSpan();
        // Statistics 0 to 2 are measured in dB; any other is a share of time or samples above a
        // threshold, hence the percent labels.
        if (request.m_nRadio >= 0 && request.m_nRadio <= 2)
        {
            m_pRangeLabel->setText("Range (dB):");
            m_pStepLabel->setText("Ref Level Step (dB):");
            m_pAmplitude->setTitle("Amplitude");
        }
        else
        {
            m_pRangeLabel->setText("Range (%):");
            m_pStepLabel->setText("Ref Level Step (%):");
            m_pAmplitude->setTitle("% Exceeding Threshold");
        }
    }
    // A one-frequency opening does not use up the first show, so the next type with a span still
    // starts with its full data. Later openings keep the span set before.
    if (type != PSV_ONE_FREQ_TIME_WINDOW && m_bFirstShow)
    {
        // The first opening shows the whole span of the data.
        m_bFirstShow = 0;
        SetStopFrequency(m_doc.GetStopFrequency(type));
        SetStartFrequency(m_doc.GetStartFrequency(type));
        // The document gets the same span, because SetFromDocument reads it from there and would
        // otherwise bring back the older values.
        m_doc.m_dStartFrequency = m_dStart;
        m_doc.m_dStopFrequency = m_dStop;
    }
    // Cuts off the fraction, so 59.9 shows as 59. The range comes anew from the view at each
    // opening, and the second UpdateData shows what changed since the first.
    m_nRange = static_cast<int>(std::trunc(m_doc.GetActiveRange(type)));
    (void)UpdateData(FALSE);
    return TRUE;
}

void CPropsDlg3D::SnapStart()
{
    // Replaces the value by a list entry: with 5, 10, 15 a typed 12 becomes 10 and the index 1.
    // Without a list the value becomes 0.0.
    m_nStartIndex = FindFrequencyIndex(m_dStart);
    m_dStart = Entry(m_nStartIndex);
}

void CPropsDlg3D::SnapStop()
{
    m_nStopIndex = FindFrequencyIndex(m_dStop);
    m_dStop = Entry(m_nStopIndex);
}

void CPropsDlg3D::OnKillFocusStart()
{
    // The one-frequency type has no list, so a snap would turn its value into 0.0. Nothing is
    // snapped either while the dialog is closing or when the text cannot be read.
    if (m_nGraphType == PSV_ONE_FREQ_TIME_WINDOW || IsEnding() || !UpdateData(TRUE))
        return;
    SnapStart();
    (void)UpdateData(FALSE);
}

void CPropsDlg3D::OnKillFocusStop()
{
    if (m_nGraphType == PSV_ONE_FREQ_TIME_WINDOW || IsEnding() || !UpdateData(TRUE))
        return;
    SnapStop();
    (void)UpdateData(FALSE);
}

void CPropsDlg3D::OnDeltaPosRange(int d)
{
    if (!UpdateData(TRUE))
        return;
    // One step is 5, and a positive d lowers the range: from 60, d = 1 gives 55 and d = -1 gives
    // 65.
    if (m_nRange - 5 * d > 0)
    {
        if (m_nMinRange < kPd3MinRange)
            m_nMinRange = kPd3MinRange;
        const int r = m_nRange - 5 * d;
        // A step past a limit is dropped whole, not shortened: from 45, d = 2 would give 35, so 45
        // stays. The minimum asked by the view may be stricter than 40.
        if (r >= m_nMinRange && r >= kPd3MinRange && r <= kPd3MaxRange)
            m_nRange = r;
    }
    (void)UpdateData(FALSE);
}

void CPropsDlg3D::OnDeltaPosStart(int d)
{
    if (!UpdateData(TRUE))
        return;
    // Finds the index for the text now in the edit, so the step starts there: with 5, 10, 15 a
    // typed 12 snaps to 10, and d = 1 then leads to 5.
    SnapStart();
    m_nStartIndex = Pd3SpinIndex(m_nStartIndex, d, m_nFreqCount);
    m_dStart = Entry(m_nStartIndex);
    (void)UpdateData(FALSE);
}

void CPropsDlg3D::OnDeltaPosStop(int d)
{
    if (!UpdateData(TRUE))
        return;
    m_nStopIndex = Pd3SpinIndex(m_nStopIndex, d, m_nFreqCount);
    m_dStop = Entry(m_nStopIndex);
    (void)UpdateData(FALSE);
}

void CPropsDlg3D::Reject(int id, const std::string& message)
{
    (void)zp::ui::UiMessageBox(this, message, zp::ui::MB_OK);
    // An id that belongs to no line edit gives null; the message has then been shown and the focus
    // stays.
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
    if (!edit)
        return;
    edit->setFocus();
    // With the text selected, the next key typed replaces the rejected value.
    edit->selectAll();
}

void CPropsDlg3D::OnOK()
{
    // A snap still owed to the edit that has the focus runs before the values are read.
    QWidget* focused = focusWidget();
    if (focused == m_pStart)
        OnKillFocusStart();
    else if (focused == m_pStop)
        OnKillFocusStop();
    if (QWidget* ok = GetDlgItem(zp::ui::IDOK))
        ok->setFocus();
    // Text that cannot be read ends OK here, with the dialog still open and nothing applied.
    if (!UpdateData(TRUE))
        return;
    m_nScaleChoice = m_pScale->currentIndex();
    const int type = m_nGraphType;
    if (type != PSV_ONE_FREQ_TIME_WINDOW)
    {
        // The small tolerance forgives rounding: against a first entry of 5, a start of 4.999995
        // passes and 4.9 is rejected.
        if (m_doc.GetStartFrequency(type) - m_dStart > 0.00001)
            return Reject(IDC_START, "Start frequency is out of range.");
        if (m_dStop - m_doc.GetStopFrequency(type) > 0.00001)
            return Reject(IDC_STOP, "Stop frequency is out of range.");
        // Equal values are refused as well, which snapping can cause: with 5, 10, 15 a start of 12
        // and a stop of 14 both become 10.
        if (m_dStop <= m_dStart)
            return Reject(IDC_STOP, "Stop frequency must be greater than start frequency.");
    }
    // Unlike the frequencies, the range is corrected without a message: 120 becomes 100 and 25
    // becomes 40.
    if (m_nRange >= kPd3MaxRange)
        m_nRange = kPd3MaxRange;
    else if (m_nRange < kPd3MinRange)
        m_nRange = kPd3MinRange;
    m_nStep = EntryValue(m_pStepList->currentIndex(), m_nStep);
    m_nScale = EntryValue(m_pScale->currentIndex(), m_nScale);

    // Without a view for this type nothing is drawn anew, but the settings below are still stored.
    if (CPSVGraphView* view = m_host.GraphView(type))
    {
        zp::chart::CChart2D* chart2D = view->Chart2D();
        zp::chart::CChart3D* chart3D = view->Chart3D();
        // Each chart that exists is in batch mode while the properties change. Both pointers are
        // fetched once, so the batch ends on the charts where it began.
        if (chart2D)
            chart2D->SetBatch(true);
        if (chart3D)
            chart3D->SetBatch(true);
        // The summary graph takes its span from the list by index, the other types the plain
        // values; for one frequency there is no list and Entry would give 0.0.
        if (type == PSV_TIME_WINDOW_SUMMARY)
            view->SetGraphProperties(m_nRange, m_nScale, Entry(m_nStartIndex), Entry(m_nStopIndex), m_nStep);
        else
            view->SetGraphProperties(m_nRange, m_nScale, m_dStart, m_dStop, m_nStep);
        if (chart3D)
            chart3D->SetBatch(false);
        if (chart2D)
            chart2D->SetBatch(false);
    }
    // The 3D graphs hide the scale list, so their OK leaves the stored scale alone. Both values
    // have to reach the application before SaveSettings.
    if (Pd3Is2D(type))
        m_app.SetScale(m_nScale);
    m_app.SetRefLevelStep(m_nStep);
    // "Step Size": the entry of the step list, as the start reads it.
    m_app.SaveSettings();
    EndDialog(zp::ui::IDOK);
}

void CPropsDlg3D::OnCancel()
{
    // The flag holds until the next OnInitDialog clears it. The view and the saved settings stay
    // as they were, since OnOK alone passes values on to them.
    m_bCancelled = 1;
    EndDialog(zp::ui::IDCANCEL);
}
