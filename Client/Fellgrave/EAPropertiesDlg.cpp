/*
 * Lets the user pick a start and stop frequency from a list and two analysis sensitivities, and
 * hands them to the view on OK. OnInitDialog loads the values, UpdateData moves them between
 * members and controls through DoDataExchange, and the snap and step methods tie the two edits to
 * m_nStartIndex and m_nStopIndex. Those indexes limit each other: the start is searched below the
 * stop, the stop from the start upwards. The settings, the document and the charts are changed in
 * OnOK alone.
 */
#include "Client/Fellgrave/EAPropertiesDlg.h"

#include "Client/Fellgrave/EAChart.h"
#include "Client/Fellgrave/EAGraphView.h"
#include "Client/Fellgrave/EAPeakLabelSettings.h"

#include "Ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// The up-down control beside an edit: each arrow reports its step (+1 up, -1 down).
class CEaSpinButton final : public QWidget
{
public:
    // The handlers hold their own copies of step and delta, because the constructor's parameters
    // are gone by the time an arrow is clicked.
    CEaSpinButton(QWidget* parent, std::function<void(int)> step) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int delta : {1, -1})
        {
            auto* arrow = new QToolButton(this);
            arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
            arrow->setFixedSize(16, 11);
            arrow->setObjectName(delta > 0 ? "up" : "down");
            connect(arrow, &QToolButton::clicked, this, [step, delta] { step(delta); });
            layout->addWidget(arrow);
        }
    }
    // The range is only recorded here: the arrows report their step whatever it says, and
    // StepStart and StepStop do the clamping.
    void SetRange(int lower, int upper)
    {
        m_nLower = lower;
        m_nUpper = upper;
    }
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }

private:
    int m_nLower = 0;
    int m_nUpper = 0;
};

std::string EaProperty3f(float v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    return text;
}

std::string EaPropertyG(float v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// Both values are widened before the subtraction, so the difference is not rounded to float and
// two close distances are not taken for a tie.
double EaPropertyDistance(float a, float b)
{
    return std::fabs(static_cast<double>(a) - static_cast<double>(b));
}
} // namespace

ZP_CEAPropertiesDlg::ZP_CEAPropertiesDlg(ZP_CEAGraphView& view) : CDialog(&view), m_view(view)
{
    setWindowTitle("Properties");
    auto* layout = new QVBoxLayout(this);

    auto* frequencies = new QGroupBox("Frequencies", this);
    auto* grid = new QGridLayout(frequencies);
    m_pStart = new QLineEdit(frequencies);
    m_pStop = new QLineEdit(frequencies);
    auto* startSpin = new CEaSpinButton(frequencies, [this](int delta) { StepStart(delta); });
    auto* stopSpin = new CEaSpinButton(frequencies, [this](int delta) { StepStop(delta); });
    auto* startLabel = new QLabel("&Start Frequency (MHz):", frequencies);
    auto* stopLabel = new QLabel("St&op Frequency (MHz):", frequencies);
    startLabel->setBuddy(m_pStart);
    stopLabel->setBuddy(m_pStop);
    grid->addWidget(startLabel, 0, 0);
    grid->addWidget(m_pStart, 0, 1);
    grid->addWidget(startSpin, 0, 2);
    grid->addWidget(stopLabel, 1, 0);
    grid->addWidget(m_pStop, 1, 1);
    grid->addWidget(stopSpin, 1, 2);
    layout->addWidget(frequencies);

    // The amplitude step is kept but not offered: its label and group stay hidden with it.
    auto* amplitude = new QGroupBox("Amplitude", this);
    auto* stepRow = new QHBoxLayout(amplitude);
    m_pStep = new QComboBox(amplitude);
    m_pStep->addItems({"10", "5", "2", "1"});
    auto* stepLabel = new QLabel("&Ref. Level Step (dB):", amplitude);
    stepLabel->setBuddy(m_pStep);
    stepRow->addWidget(stepLabel);
    stepRow->addWidget(m_pStep);
    layout->addWidget(amplitude);
    amplitude->hide();

    auto* analysis = new QGroupBox("Analysis Graph", this);
    auto* sliders = new QGridLayout(analysis);
    auto* save = new QCheckBox("Save Values:", analysis);
    save->setLayoutDirection(Qt::RightToLeft);
    m_pSensitivity = new QSlider(Qt::Horizontal, analysis);
    m_pEdgeSensitivity = new QSlider(Qt::Horizontal, analysis);
    for (QSlider* slider : {m_pSensitivity, m_pEdgeSensitivity})
    {
        slider->setTickPosition(QSlider::TicksBelow);
        // The default page step of 10 would cross the whole 0 to 8 range at one click beside the
        // handle.
        slider->setPageStep(1);
    }
    sliders->addWidget(save, 0, 0, 1, 2, Qt::AlignLeft);
    sliders->addWidget(new QLabel("Peak Labelling Sensitivity:", analysis), 1, 0);
    sliders->addWidget(m_pSensitivity, 1, 1);
    sliders->addWidget(new QLabel("Severity Trace Sensitivity:", analysis), 2, 0);
    sliders->addWidget(m_pEdgeSensitivity, 2, 1);
    layout->addWidget(analysis);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    buttons->addStretch();
    for (QPushButton* button : {ok, cancel, help})
        buttons->addWidget(button);
    layout->addLayout(buttons);

    // OnInitDialog finds the spins again by these ids and casts them to CEaSpinButton unchecked,
    // so both spin ids must stay bound to that class.
    SetDlgItem(EA_IDC_START, m_pStart);
    SetDlgItem(EA_IDC_START_SPIN, startSpin);
    SetDlgItem(EA_IDC_STOP, m_pStop);
    SetDlgItem(EA_IDC_STOP_SPIN, stopSpin);
    SetDlgItem(EA_IDC_REF_STEP, m_pStep);
    SetDlgItem(EA_IDC_SENSITIVITY, m_pSensitivity);
    SetDlgItem(EA_IDC_EDGE_SENSITIVITY, m_pEdgeSensitivity);
    SetDlgItem(EA_IDC_SAVE, save);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(EA_IDC_HELP, help);
    m_pStart->installEventFilter(this);
    m_pStop->installEventFilter(this);
}

// m_list is a bare pointer that is neither copied nor freed here, so the array must stay valid
// while the dialog uses it. With an m_nCount of 0 both indexes stay at 0, and snapping and
// stepping return early.
BOOL ZP_CEAPropertiesDlg::OnInitDialog()
{
    m_view.Settings().Get(m_list, m_nCount, m_fStart, m_fStop, m_nRefStep);
    const ZP_CEAPeakLabelSettings& peaks = m_view.Doc().AlarmData().PeakLabelSettings();
    m_bSave = peaks.m_bSave;
    m_nSensitivity = peaks.m_nSensitivity;
    m_nEdgeSensitivity = peaks.m_nEdgeSensitivity;
    for (int id : {EA_IDC_START_SPIN, EA_IDC_STOP_SPIN})
        static_cast<CEaSpinButton*>(GetDlgItem(id))->SetRange(0, m_nCount - 1);
    // Both sliders clamp to this range: a stored 12 is shown as 8, and OK then reads back 8.
    m_pSensitivity->setRange(0, 8);
    m_pEdgeSensitivity->setRange(0, 8);
    UpdateData(FALSE);
    // The indexes first span the whole list, whatever range was loaded; the snaps narrow them to
    // what the edits say.
    m_nStartIndex = 0;
    m_nStopIndex = m_nCount > 0 ? m_nCount - 1 : 0;
    return TRUE;
}

void ZP_CEAPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    if (!dx.IsSaving())
    {
        m_pStart->setText(QString::fromStdString(EaPropertyG(m_fStart)));
        m_pStop->setText(QString::fromStdString(EaPropertyG(m_fStop)));
        m_pSensitivity->setValue(m_nSensitivity);
        m_pEdgeSensitivity->setValue(m_nEdgeSensitivity);
        dx.Check(EA_IDC_SAVE, m_bSave);
        // A step that is not among the offered entries falls back to the first one: 3 shows "10",
        // and OK then takes 10, because saving reads the text back.
        const int found = m_pStep->findText(QString::number(m_nRefStep), Qt::MatchExactly);
        m_pStep->setCurrentIndex(found >= 0 ? found : 0);
        return;
    }
    // The numbers go into locals first, so a field that fails leaves all the members, the flag and
    // the sensitivities included, as they were.
    double start = m_fStart, stop = m_fStop;
    dx.Value(EA_IDC_START, start);
    dx.Value(EA_IDC_STOP, stop);
    if (dx.Failed())
        return;
    m_fStart = static_cast<float>(start);
    m_fStop = static_cast<float>(stop);
    dx.Check(EA_IDC_SAVE, m_bSave);
    m_nSensitivity = m_pSensitivity->value();
    m_nEdgeSensitivity = m_pEdgeSensitivity->value();
    m_nRefStep = std::atoi(m_pStep->currentText().toStdString().c_str());
}

// Both texts must parse before either member is stored, so one bad text changes neither. Snapping
// one edit therefore also needs a valid number in the other.
bool ZP_CEAPropertiesDlg::ReadFrequencies()
{
    double start = 0, stop = 0;
    if (!zp::ui::ParseReal(m_pStart->text().toStdString(), start) ||
        !zp::ui::ParseReal(m_pStop->text().toStdString(), stop))
        return false;
    m_fStart = static_cast<float>(start);
    m_fStop = static_cast<float>(stop);
    return true;
}

// Looks for the nearest frequency from index 0 up to, but not including, m_nStopIndex; the strict
// comparison keeps the lower index on a tie. With 50, 56 and 62 in the list and the stop at index
// 2, a typed 53 is 3 away from both 50 and 56 and becomes "50.000". With the stop at index 0 or 1
// the result is index 0.
void ZP_CEAPropertiesDlg::SnapStart()
{
    // A text that is no number waits for OK, which says so once.
    if (m_nCount <= 0 || !ReadFrequencies())
        return;
    int best = 0;
    for (int i = 1; i < m_nStopIndex; ++i)
        if (EaPropertyDistance(m_list[i], m_fStart) < EaPropertyDistance(m_list[best], m_fStart))
            best = i;
    m_nStartIndex = best;
    m_fStart = m_list[best];
    m_pStart->setText(QString::fromStdString(EaProperty3f(m_fStart)));
}

// The search begins at m_nStartIndex, so the stop cannot land below the start. With 50, 56 and 62
// and the start at index 0, a typed 59 is 3 away from both 56 and 62 and becomes "62.000".
void ZP_CEAPropertiesDlg::SnapStop()
{
    if (m_nCount <= 0 || !ReadFrequencies())
        return;
    // The last frequency wins a tie; otherwise the lowest index with the smallest distance.
    int best = m_nCount - 1;
    for (int i = std::max(m_nStartIndex, 0); i < m_nCount; ++i)
        if (EaPropertyDistance(m_list[i], m_fStop) < EaPropertyDistance(m_list[best], m_fStop))
            best = i;
    m_nStopIndex = best;
    m_fStop = m_list[best];
    m_pStop->setText(QString::fromStdString(EaProperty3f(m_fStop)));
}

// Snaps first, so that the step counts from the text as typed even when the edit has not lost the
// focus. The step itself changes only the index and the text; m_fStart follows when the edits are
// next read.
void ZP_CEAPropertiesDlg::StepStart(int delta)
{
    SnapStart();
    if (m_nCount <= 0)
        return;
    m_nStartIndex = std::clamp(m_nStartIndex + delta, 0, m_nStopIndex);
    m_pStart->setText(QString::fromStdString(EaProperty3f(m_list[m_nStartIndex])));
}

void ZP_CEAPropertiesDlg::StepStop(int delta)
{
    SnapStop();
    if (m_nCount <= 0)
        return;
    // The start index is the lower limit, so stepping down ends where the two meet; at a limit the
    // same value is shown again.
    m_nStopIndex = std::clamp(m_nStopIndex + delta, m_nStartIndex, m_nCount - 1);
    m_pStop->setText(QString::fromStdString(EaProperty3f(m_list[m_nStopIndex])));
}

bool ZP_CEAPropertiesDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A focus lost while the dialog is ending is ignored, since OnOK snaps both edits by itself.
    if (event->type() == QEvent::FocusOut && !IsEnding())
    {
        if (watched == m_pStart)
            SnapStart();
        else if (watched == m_pStop)
            SnapStop();
    }
    // The event is passed on, so that the edit still handles its own loss of focus.
    return CDialog::eventFilter(watched, event);
}

void ZP_CEAPropertiesDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // Enter can trigger OK while an edit still has the focus, so the texts are snapped here too.
    // The start goes first, because SnapStop searches from the new m_nStartIndex.
    SnapStart();
    SnapStop();
    ZP_CEAChart* current = m_view.CurrentChart();
    // Must be matched by ResumeRedraw on the same chart below; a return added in between would
    // leave it suspended.
    if (current != nullptr)
        current->SuspendRedraw();
    ZP_CEAPeakLabelSettings& peaks = m_view.Doc().AlarmData().PeakLabelSettings();
    // Set comes first in the condition, so the sensitivities are stored even when there is no
    // analysis graph to reload.
    if (peaks.Set(m_bSave, m_nSensitivity, m_nEdgeSensitivity) && m_view.Analysis() != nullptr)
    {
        m_view.Doc().InvalidateAnalysis(1);
        m_view.Analysis()->Reload();
        if (m_view.Current() == m_view.Analysis())
            m_view.Analysis()->Show(true);
    }
    if (m_view.Settings().Set(m_fStart, m_fStop, m_nRefStep) && m_view.Performance() != nullptr)
        for (ZP_CEAGraphMode* mode : {m_view.Performance(), m_view.Analysis()})
        {
            mode->Chart()->SetRefLevelStep(m_nRefStep);
            mode->Chart()->SetFrequencyRange(m_fStart, m_fStop);
        }
    if (current != nullptr)
        current->ResumeRedraw();
    m_view.UpdateCommands();
    EndDialog(zp::ui::IDOK);
}
