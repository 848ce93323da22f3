/*
 * Builds the dialog's widgets in code and moves their values to and from the members through
 * DoDataExchange. Start and stop are each held as a frequency and as an index into the list of
 * real frequencies: leaving an edit searches for the index, a spin moves it, and the frequency
 * shown is then read from the list. The list has to be set before the start and stop values,
 * because their setters search it at once. OnOK reads the fields again and ends the dialog only
 * when the limits hold.
 */
#include "Client/Quarrin/ConfigDialog.h"

#include "Client/Quarrin/QuarrinText.h"

#include "Client/ViewerCommon/ViewerHelp.h"

#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
std::string ConfigInt(int v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}
} // namespace

CConfigDialog::CConfigDialog(QWidget* parent)
    : CDialog(parent), m_pStart(new QLineEdit(this)), m_pStop(new QLineEdit(this)),
      m_pTraces(new QLineEdit(this)), m_pRange(new QLineEdit(this)), m_pStep(new QComboBox(this))
{
    setObjectName("QuarrinConfigDialog");
    setWindowTitle("3D Monitoring View Properties");
    m_pStep->addItems({"10", "5", "2"});
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("&Help", this);
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    const auto row = [&](int r, const char* caption, QWidget* field, QSpinBox* spin)
    {
        auto* label = new QLabel(caption, this);
        // The buddy makes the caption's & shortcut put the focus in the field.
        label->setBuddy(field);
        grid->addWidget(label, r, 0);
        grid->addWidget(field, r, 1);
        if (spin)
            grid->addWidget(spin, r, 2);
    };
    QSpinBox* startSpin = MakeSpin(IDC_START_SPIN, &CConfigDialog::OnStartSpin);
    QSpinBox* stopSpin = MakeSpin(IDC_STOP_SPIN, &CConfigDialog::OnStopSpin);
    QSpinBox* tracesSpin = MakeSpin(IDC_TRACES_SPIN, &CConfigDialog::OnTracesSpin);
    QSpinBox* rangeSpin = MakeSpin(IDC_RANGE_SPIN, &CConfigDialog::OnRangeSpin);
    row(0, "&Start Frequency (MHz):", m_pStart, startSpin);
    row(1, "St&op Frequency (MHz):", m_pStop, stopSpin);
    row(2, "Number of &Traces:", m_pTraces, tracesSpin);
    row(3, "Ran&ge (dB):", m_pRange, rangeSpin);
    row(4, "&Ref. Level Step (dB):", m_pStep, nullptr);
    grid->addWidget(ok, 0, 3);
    grid->addWidget(cancel, 1, 3);
    grid->addWidget(help, 2, 3);
    QWidget* order[] = {m_pStart, startSpin, m_pStop, stopSpin, m_pTraces, tracesSpin,
                        m_pRange, rangeSpin, m_pStep, ok,       cancel,    help};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The ids registered here are the ones DoDataExchange and OnInitDialog use to reach the
    // widgets, so a new field needs its id here as well.
    SetDlgItem(IDC_START, m_pStart);
    SetDlgItem(IDC_STOP, m_pStop);
    SetDlgItem(IDC_TRACES, m_pTraces);
    SetDlgItem(IDC_RANGE, m_pRange);
    SetDlgItem(IDC_STEP, m_pStep);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(IDC_HELP, help);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this,
            [this] { (void)ShowViewerHelp(this, "ZP-3D-Monitoring-View-Help-File.chm"); });
    // Only these two edits are watched, since only their values must land on a list entry when the
    // focus leaves.
    m_pStart->installEventFilter(this);
    m_pStop->installEventFilter(this);
}

QSpinBox* CConfigDialog::MakeSpin(int id, void (CConfigDialog::*handler)(int))
{
    // An up-down control: the up arrow notifies a delta of -1, the down arrow +1.
    auto* spin = new QSpinBox(this);
    // Zero is the rest position, with room on both sides so that either arrow can change the
    // value. Only the sign counts: a jump to 10 still gives a single step of -1.
    spin->setRange(-1000, 1000);
    spin->setValue(0);
    spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    spin->setFixedWidth(18);
    SetDlgItem(id, spin);
    connect(spin, &QSpinBox::valueChanged, this,
            [this, spin, handler](int value)
            {
                if (value == 0)
                    return;
                (this->*handler)(value > 0 ? -1 : 1);
                // Going back to zero makes the next click start from rest again; the blocker keeps
                // this reset from signalling a change of its own.
                const QSignalBlocker block(spin);
                spin->setValue(0);
            });
    return spin;
}

bool CConfigDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
    {
        if (watched == m_pStart)
            OnStartKillFocus();
        else if (watched == m_pStop)
            OnStopKillFocus();
    }
    // The base class decides whether the event goes on to the edit; the snapping above does not
    // consume it.
    return CDialog::eventFilter(watched, event);
}

void CConfigDialog::SetFrequencyLimits(double minimum, double maximum)
{
    m_dMin = minimum;
    m_dMax = maximum;
}

void CConfigDialog::SetRealFrequencies(const double* frequencies, int count)
{
    // Holds at most 500 entries: a count of 600 keeps the first 500, and a negative one gives an
    // empty list. The values must be ascending, as FindIndex stops at the first larger one.
    m_nRealCount = std::clamp(count, 0, static_cast<int>(m_real.size()));
    for (int i = 0; i < m_nRealCount; ++i)
        m_real[static_cast<std::size_t>(i)] = frequencies[i];
}

double CConfigDialog::Snap(double f)
{
    // For example 12.3456 becomes 12346.1 after the offset and scaling, is cut to 12346 and gives
    // 12.346.
    return std::trunc((f + 0.0005) * 1000.0) * 0.001;
}

// Picks the entry equal to f within 0.0001, or else the nearest one below it. With 10, 20 and 30,
// 25 gives index 1, 5 gives 0 and 35 gives 2. An empty list also gives 0, so callers must check
// the count before they use the index.
int CConfigDialog::FindIndex(double f) const
{
    if (m_nRealCount == 0 || f < m_real[0])
        return 0;
    for (int i = 0; i < m_nRealCount; ++i)
    {
        const double r = m_real[static_cast<std::size_t>(i)];
        if (std::abs(r - f) < 0.0001)
            return i;
        if (r > f)
            return std::max(i - 1, 0);
    }
    return m_nRealCount - 1;
}

void CConfigDialog::SetStartFrequency(double f)
{
    m_dStart = Snap(f);
    m_nStartIndex = FindIndex(m_dStart);
}

void CConfigDialog::SetStopFrequency(double f)
{
    m_dStop = Snap(f);
    m_nStopIndex = FindIndex(m_dStop);
}

BOOL CConfigDialog::OnInitDialog()
{
    // The chart's range replaces whatever SetRange stored earlier.
    m_nRange = m_nChartRange;
    m_pTraces->setReadOnly(m_bTracesFixed);
    // Read-only stops typing but not the setText in OnTracesSpin, so the spin has to be disabled
    // too.
    if (QWidget* spin = GetDlgItem(IDC_TRACES_SPIN))
        spin->setEnabled(!m_bTracesFixed);
    (void)UpdateData(FALSE);
    return TRUE;
}

void CConfigDialog::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Value(IDC_START, m_dStart, m_dMin, m_dMax);
    dx.Value(IDC_STOP, m_dStop, m_dMin, m_dMax);
    dx.Value(IDC_TRACES, m_nTraces);
    dx.Value(IDC_RANGE, m_nRange);
    if (dx.IsSaving())
        m_strStep = m_pStep->currentText().toStdString();
    else
    {
        // A text that is not in the list gives -1, which leaves the box with no selection.
        const int at = m_pStep->findText(QString::fromStdString(m_strStep));
        m_pStep->setCurrentIndex(at);
    }
}

bool CConfigDialog::ReadFields()
{
    return UpdateData(TRUE) != FALSE;
}

void CConfigDialog::ShowFields()
{
    (void)UpdateData(FALSE);
}

int CConfigDialog::Move(int delta) const
{
    // The move is |d|, but 1 when that would leave the list.
    const int move = std::abs(delta);
    return move >= m_nRealCount ? 1 : std::max(move, 1);
}

void CConfigDialog::OnStartKillFocus()
{
    // If the read fails or there is no list, the typed text stays as it is.
    if (!ReadFields() || m_nRealCount == 0)
        return;
    m_nStartIndex = FindIndex(m_dStart);
    // With 10, 20 and 30 in the list, a typed 27 becomes 20.
    m_dStart = Snap(m_real[static_cast<std::size_t>(m_nStartIndex)]);
    ShowFields();
}

void CConfigDialog::OnStopKillFocus()
{
    if (!ReadFields() || m_nRealCount == 0)
        return;
    m_nStopIndex = FindIndex(m_dStop);
    m_dStop = Snap(m_real[static_cast<std::size_t>(m_nStopIndex)]);
    ShowFields();
}

void CConfigDialog::OnStartSpin(int delta)
{
    // Takes over a typed value first, so that the step starts from what the edit shows.
    OnStartKillFocus();
    if (m_nRealCount == 0)
        return;
    const int move = Move(delta);
    // Up moves to a higher frequency. With five entries, index 3 goes to 4, and a further click
    // leaves it there.
    if (delta < 1 && m_nStartIndex + move <= m_nRealCount - 1)
        m_nStartIndex += move;
    else if (delta >= 1 && m_nStartIndex - move >= 0)
        m_nStartIndex -= move;
    m_dStart = Snap(m_real[static_cast<std::size_t>(m_nStartIndex)]);
    ShowFields();
}

void CConfigDialog::OnStopSpin(int delta)
{
    if (m_nRealCount == 0)
        return;
    const int move = Move(delta);
    if (delta < 1 && m_nStopIndex + move <= m_nRealCount - move)
        m_nStopIndex += move;
    else if (delta >= 1 && m_nStopIndex - move >= 0)
        m_nStopIndex -= move;
    m_dStop = Snap(m_real[static_cast<std::size_t>(m_nStopIndex)]);
    ShowFields();
}

void CConfigDialog::OnTracesSpin(int delta)
{
    int value = 0;
    if (std::sscanf(m_pTraces->text().toStdString().c_str(), "%d", &value) != 1)
        return;
    // Subtracting the delta makes the up arrow add one. A ribbon may have a single trace, the
    // other view needs two.
    value = std::clamp(value - delta, m_bRibbon ? 1 : 2, 15);
    m_pTraces->setText(QString::fromStdString(ConfigInt(value)));
}

void CConfigDialog::OnRangeSpin(int delta)
{
    int value = 0;
    if (std::sscanf(m_pRange->text().toStdString().c_str(), "%d", &value) != 1)
        return;
    if (m_nDataSpan < 40)
        m_nDataSpan = 40;
    // Each click is 5 dB, and a step outside the limits is dropped, not clamped. With a data span
    // of 62, going down from 65 would give 60, so 65 stays.
    const int next = value - 5 * delta;
    if (next >= m_nDataSpan && next >= 40 && next <= 100)
        m_pRange->setText(QString::fromStdString(ConfigInt(next)));
}

void CConfigDialog::OnOK()
{
    if (!ReadFields())
        return;
    const char* problem = nullptr;
    // Equal start and stop are accepted only when the list has exactly one frequency.
    if (m_dStart > m_dStop || (m_dStart == m_dStop && m_nRealCount != 1))
        problem = quarrin_text::kStopAboveStart;
    else if (!m_bRibbon && m_nTraces < 2)
        problem = quarrin_text::kSurfaceNeedsTwo;
    else if (m_nTraces < 1 || m_nTraces > 15)
        problem = quarrin_text::kTracesRange;
    else if (m_nRange < 40 || m_nRange > 100)
        problem = quarrin_text::kRangeRange;
    if (problem)
    {
        (void)zp::ui::UiMessageBox(this, problem, zp::ui::MB_OK);
        return;
    }
    EndDialog(zp::ui::IDOK);
}
