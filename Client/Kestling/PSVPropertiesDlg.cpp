/*
 * Runs the New Graph dialog: a CGraphRequest is shown in the controls, edited, checked and stored.
 * The constructor builds the controls, and OnInitDialog then loads the request, unless it was
 * preset, and hands over to ApplyLayout, which shows and enables what the chosen graph type needs.
 * While the user edits, picker times are brought to quarter hours with the help of m_prevStartTime
 * and m_prevEndTime. Edits mostly stay in the controls until ControlsToRequest copies them back,
 * so code that redraws from m_request must call it first or lose them. OnOK makes that copy, runs
 * the checks on the request and saves it before closing.
 */
#include "Client/Kestling/PSVPropertiesDlg.h"

#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/QuarterHour.h"

#include "Time/LocaleFormat.h"
#include "Time/OleDateTimeSpan.h"
#include "Ui/DataExchange.h"
#include "Ui/UiService.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <langinfo.h>

namespace
{
// Control ids of dialog 111.
constexpr int IDC_NG_GRAPH_TYPE = 1264;
constexpr int IDC_NG_FREQ_LABEL = 1004;
constexpr int IDC_NG_FREQUENCY = 1002;
constexpr int IDC_NG_FREQ_SPIN = 1366;
constexpr int IDC_NG_START_DATE = 1063;
constexpr int IDC_NG_START_TIME = 1067;
constexpr int IDC_NG_END_DATE = 1071;
constexpr int IDC_NG_END_TIME = 1075;
constexpr int IDC_NG_INCREMENT_LABEL = 1005;
constexpr int IDC_NG_INCREMENT = 1104;
constexpr int IDC_NG_UP_TO_SECOND = 1384;
constexpr int IDC_NG_HELP = 57670;
// The two id tables, m_radios, m_checks and m_bStatistic share one index: 0 to 2 are average,
// maximum and minimum, 3 to 6 the four thresholds. A reordering must be made in all of them
// together.
constexpr int kNgRadioIds[kPSVStatistics] = {1202, 1204, 1206, 1212, 1214, 1216, 1218};
constexpr int kNgCheckIds[kPSVStatistics] = {1262, 1263, 1118, 1131, 1136, 1140, 1143};
constexpr const char* kNgRadioTexts[3] = {"A&verage", "&Maximum", "Mi&nimum"};
constexpr const char* kNgCheckTexts[3] = {"A&verage", "&Maximum", "Mi&nimum"};
constexpr int kNgIncrementDay = 2;
// Indexed by the position in the increment combo, so the order must match its items "15 Min", "1
// Hour", "1 Day", and kNgIncrementDay must stay the index of the 1440 entry.
constexpr int kNgIncrementMinutes[3] = {15, 60, 1440};
constexpr int kNgMaxPoints = 500;
constexpr int kNgMaxRibbons = 97;
// The message names 25 days: the check takes the limit it names.
constexpr int kNgMaxDays = 25;
constexpr double kNgFrequencyStep = 0.005;

const COleDateTimeSpan kNgOneDay(1, 0, 0, 0);

// Rebuilds the time with its seconds set to 0, so 10:07:42 becomes 10:07:00. CheckSize needs this
// because an Up to the Second end is the current time, while picker values have no seconds.
CZPDateTime NgWithoutSeconds(const CZPDateTime& t)
{
    CZPDateTime r;
    (void)r.SetFromParts(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), 0, FALSE);
    return r;
}

// Gives the local wall-clock value, the one the pickers show; minutes and calendar days are
// compared on it.
COleDateTime NgLocal(const CZPDateTime& t)
{
    COleDateTime local;
    t.GetLocalOleDateTime(&local);
    return local;
}
} // namespace

// QTimeEdit emits timeChanged from inside its stepBy, so the flag is set around that call.
// TimeStep reads it through IsStepping to tell an arrow step from typing.
void CPSVTimePicker::stepBy(int steps)
{
    m_bStepping = true;
    QTimeEdit::stepBy(steps);
    m_bStepping = false;
}

// A narrow pair of arrows beside the frequency edit. It holds no number of its own: a step is
// passed to the callback, which reads and rewrites the edit.
CPSVFrequencySpin::CPSVFrequencySpin(std::function<void(int)> step, QWidget* parent)
    : QAbstractSpinBox(parent), m_step(std::move(step))
{
    setFixedWidth(18);
    setFocusPolicy(Qt::TabFocus);
}

// One click up arrives as 1 and leaves as -1; OnFrequencyStep subtracts the delta, so the
// frequency rises by one step.
void CPSVFrequencySpin::stepBy(int steps)
{
    // The up-down's delta runs against its arrows (the up arrow's delta is -1).
    if (m_step)
        m_step(-steps);
}

// The dialog keeps references to the application and the document, so both must outlive it. The
// request gets the address of the application's launch state, not a copy, and so sees later
// changes to it. The controls are created here, before DoModal.
CPSVPropertiesDlg::CPSVPropertiesDlg(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc,
                                     QWidget* parent)
    : CDialog(parent), m_app(app), m_doc(doc), m_request(&app.LaunchState())
{
    setObjectName("NewGraphDialog");
    setWindowTitle("New Graph");
    BuildControls();
}

// Finds out whether the locale uses a 12-hour clock by formatting the current time and searching
// the text for a day-half marker. A text such as "3:07 PM" gives "hh:mm AP", and "15:07" gives
// "H:mm".
std::string CPSVPropertiesDlg::TimeFormatForLocale()
{
    std::string now;
    const CZPDateTime current = CZPDateTime::GetCurrentTime();
    (void)CZPDateTime::FormatTimeOf(now, &current, FALSE, TRUE);
    const std::string am = nl_langinfo(AM_STR);
    const std::string pm = nl_langinfo(PM_STR);
    // The empty tests matter: a 24-hour locale can have empty AM and PM strings, and find on an
    // empty string succeeds at position 0, which would report a marker that is not there.
    const bool marker = now.find("AM") != std::string::npos || now.find("PM") != std::string::npos ||
                        (!am.empty() && now.find(am) != std::string::npos) ||
                        (!pm.empty() && now.find(pm) != std::string::npos);
    return marker ? "hh:mm AP" : "H:mm";
}

// Creates the controls, lays them out, registers them under their dialog ids and connects the
// signals last. Qt deletes the widgets with their parent, so nothing is freed by hand.
void CPSVPropertiesDlg::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);

    m_pGraphType = new QComboBox(this);
    m_pGraphType->addItems({"Time Window Summary", "One Freq. Time Window", "Time Window Detail", "24 Hour",
                            "Multi-Day", "Multi-Day Time Window"});
    auto* typeLabel = new QLabel("&Graph Type:", this);
    typeLabel->setBuddy(m_pGraphType);
    grid->addWidget(typeLabel, 0, 0);
    grid->addWidget(m_pGraphType, 0, 1, 1, 3);

    m_pFreqLabel = new QLabel("&Freq. (MHz):", this);
    m_pFrequency = new QLineEdit(this);
    m_pFreqSpin = new CPSVFrequencySpin([this](int delta) { OnFrequencyStep(delta); }, this);
    m_pFreqLabel->setBuddy(m_pFrequency);
    auto* freqRow = new QHBoxLayout;
    freqRow->setSpacing(0);
    freqRow->addWidget(m_pFrequency);
    freqRow->addWidget(m_pFreqSpin);
    grid->addWidget(m_pFreqLabel, 1, 0);
    grid->addLayout(freqRow, 1, 1);

    m_pStartDate = new QDateEdit(this);
    m_pStartDate->setCalendarPopup(true);
    m_pStartTime = new CPSVTimePicker(this);
    m_pEndDate = new QDateEdit(this);
    m_pEndDate->setCalendarPopup(true);
    m_pEndTime = new CPSVTimePicker(this);
    for (CPSVTimePicker* picker : {m_pStartTime, m_pEndTime})
        picker->setWrapping(true); // the minutes wrap within the hour, as the stepping expects
    grid->addWidget(new QLabel("Start Date:", this), 2, 0);
    grid->addWidget(m_pStartDate, 2, 1);
    grid->addWidget(new QLabel("Start Time:", this), 2, 2);
    grid->addWidget(m_pStartTime, 2, 3);
    grid->addWidget(new QLabel("End Date:", this), 3, 0);
    grid->addWidget(m_pEndDate, 3, 1);
    grid->addWidget(new QLabel("End Time:", this), 3, 2);
    grid->addWidget(m_pEndTime, 3, 3);

    m_pIncrementLabel = new QLabel("&Increment:", this);
    m_pIncrement = new QComboBox(this);
    m_pIncrement->addItems({"15 Min", "1 Hour", "1 Day"});
    m_pIncrementLabel->setBuddy(m_pIncrement);
    m_pUpToSecond = new QCheckBox("Up to the Second ", this);
    grid->addWidget(m_pIncrementLabel, 4, 0);
    grid->addWidget(m_pIncrement, 4, 1);
    grid->addWidget(m_pUpToSecond, 4, 2, 1, 2);

    auto* statistics = new QGroupBox("Statistics", this);
    auto* statLayout = new QVBoxLayout(statistics);
    // The radios and the check boxes each on a panel of their own (one is shown at a time): levels in the
    // first column, the thresholds in the second.
    m_pRadioPanel = new QWidget(statistics);
    m_pCheckPanel = new QWidget(statistics);
    auto* radioGrid = new QGridLayout(m_pRadioPanel);
    auto* checkGrid = new QGridLayout(m_pCheckPanel);
    for (QGridLayout* panelGrid : {radioGrid, checkGrid})
        panelGrid->setContentsMargins(0, 0, 0, 0);
    statLayout->addWidget(m_pRadioPanel);
    statLayout->addWidget(m_pCheckPanel);
    statLayout->addStretch();
    auto* radioGroup = new QButtonGroup(this);
    for (int i = 0; i < kPSVStatistics; ++i)
    {
        const std::size_t s = static_cast<std::size_t>(i);
        // The doubled percent sign keeps the literal one apart from the %1 place marker until arg
        // has run. For i = 3 the text becomes "% Time Beyond Threshold &1". These threshold texts
        // stand until OnInitDialog puts in the document's names.
        const QString radioText = i < 3
                                      ? QString(kNgRadioTexts[i])
                                      : QString("%% Time Beyond Threshold &%1").arg(i - 2).replace("%%", "%");
        const QString checkText = i < 3 ? QString(kNgCheckTexts[i])
                                        : QString("%% Exceeding Threshold &%1").arg(i - 2).replace("%%", "%");
        m_radios[s] = new QRadioButton(radioText, m_pRadioPanel);
        m_checks[s] = new QCheckBox(checkText, m_pCheckPanel);
        radioGroup->addButton(m_radios[s], i);
        // Index 1 lands in row 1 of the first column, index 4 in row 1 of the second.
        const int row = i < 3 ? i : i - 3;
        const int column = i < 3 ? 0 : 1;
        radioGrid->addWidget(m_radios[s], row, column);
        checkGrid->addWidget(m_checks[s], row, column);
        SetDlgItem(kNgRadioIds[i], m_radios[s]);
        SetDlgItem(kNgCheckIds[i], m_checks[s]);
        // The clicked signal comes from the user's action and not from setChecked, so filling the
        // boxes from the request does not write back into it.
        connect(m_checks[s], &QCheckBox::clicked, this,
                [this, s](bool checked) { m_request.m_bStatistic[s] = checked ? 1 : 0; });
    }
    m_pRadioPanel->hide();
    top->addWidget(statistics);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    top->addLayout(buttons);

    SetDlgItem(IDC_NG_GRAPH_TYPE, m_pGraphType);
    SetDlgItem(IDC_NG_FREQ_LABEL, m_pFreqLabel);
    SetDlgItem(IDC_NG_FREQUENCY, m_pFrequency);
    SetDlgItem(IDC_NG_FREQ_SPIN, m_pFreqSpin);
    SetDlgItem(IDC_NG_START_DATE, m_pStartDate);
    SetDlgItem(IDC_NG_START_TIME, m_pStartTime);
    SetDlgItem(IDC_NG_END_DATE, m_pEndDate);
    SetDlgItem(IDC_NG_END_TIME, m_pEndTime);
    SetDlgItem(IDC_NG_INCREMENT_LABEL, m_pIncrementLabel);
    SetDlgItem(IDC_NG_INCREMENT, m_pIncrement);
    SetDlgItem(IDC_NG_UP_TO_SECOND, m_pUpToSecond);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(IDC_NG_HELP, help);

    // The tab order of the resource.
    QList<QWidget*> order = {m_pGraphType, m_pFrequency, m_pFreqSpin,  m_pStartDate, m_pStartTime,
                             m_pEndDate,   m_pEndTime,   m_pIncrement, m_pUpToSecond};
    for (QRadioButton* radio : m_radios)
        order.push_back(radio);
    for (QCheckBox* check : m_checks)
        order.push_back(check);
    order.append({ok, cancel, help});
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Connected after the combos are filled: adding the first item changes the current index from
    // -1 to 0 and would otherwise run the handlers while the dialog is still being built.
    connect(m_pGraphType, &QComboBox::currentIndexChanged, this, [this] { OnGraphTypeChange(); });
    connect(m_pIncrement, &QComboBox::currentIndexChanged, this, [this] { OnIncrementChange(); });
    connect(m_pStartTime, &QTimeEdit::timeChanged, this, [this] { OnStartTimeChange(); });
    connect(m_pEndTime, &QTimeEdit::timeChanged, this, [this] { OnEndTimeChange(); });
    // editingFinished comes when the picker loses the focus and also on Enter, so a typed time is
    // rounded in both cases.
    connect(m_pStartTime, &QTimeEdit::editingFinished, this, [this] { OnStartTimeKillFocus(); });
    connect(m_pEndTime, &QTimeEdit::editingFinished, this, [this] { OnEndTimeKillFocus(); });
    connect(m_pStartDate, &QDateEdit::editingFinished, this, [this] { OnStartDateKillFocus(); });
    // clicked rather than toggled, because ApplyLayout and OnIncrementChange clear this box with
    // setChecked and must not start OnUpToTheSecond by doing so.
    connect(m_pUpToSecond, &QCheckBox::clicked, this, [this] { OnUpToTheSecond(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
}

// The steps depend on their order: the request must be complete before it is shown, the end time
// must be rounded before ApplyLayout shows the request's times again, and the previous times are
// read from the finished pickers.
BOOL CPSVPropertiesDlg::OnInitDialog()
{
    // 1. The stored request, unless the command line preset it.
    if (!m_bPreset)
    {
        HKEY section = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, m_app.SectionKeyPath().c_str(), 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &section, nullptr) == ERROR_SUCCESS)
        {
            // If the key cannot be opened, this is skipped and the request keeps the values it
            // already has.
            m_request.LoadSettings(section);
            RegCloseKey(section);
        }
    }
    // 2.
    const QString format = QString::fromStdString(TimeFormatForLocale());
    m_pStartTime->setDisplayFormat(format);
    m_pEndTime->setDisplayFormat(format);
    // 3.
    const auto& names = m_doc.GetThresholdNames();
    // The four names go to indexes 3 to 6, behind the three level statistics, so the document must
    // supply at least four.
    for (int i = 0; i < 4; ++i)
    {
        const QString name = QString::fromStdString(names[static_cast<std::size_t>(i)]);
        m_radios[static_cast<std::size_t>(3 + i)]->setText("% Time Beyond " + name);
        m_checks[static_cast<std::size_t>(3 + i)]->setText("% Exceeding " + name);
    }
    // 4.
    RequestToControls();
    // RequestToControls leaves the end pickers alone; this call fills them and also puts the
    // rounded end into the request.
    RoundEndOfRequest();
    // 5.
    for (QWidget* picker :
         std::initializer_list<QWidget*>{m_pStartDate, m_pStartTime, m_pEndDate, m_pEndTime})
    {
        picker->show();
        picker->setEnabled(true);
    }
    // 6.
    ApplyLayout();
    // 7.
    m_prevStartTime = PickerValue(m_pStartDate, m_pStartTime);
    m_prevEndTime = PickerValue(m_pEndDate, m_pEndTime);
    // Set after ApplyLayout, which clears m_bUpToSecond for layouts that do not allow it, such as
    // 24 Hour; set earlier, the box could show a stale tick.
    m_pUpToSecond->setChecked(m_bUpToSecond);
    // The preset serves one run: the next time the dialog opens it loads the stored request again.
    m_bPreset = FALSE;
    return TRUE;
}

// Copies the request into the controls, apart from the end time. A graph type or increment outside
// its list, as a stored or command-line value may be, selects the first entry.
void CPSVPropertiesDlg::RequestToControls()
{
    // Without the blockers, setting the indexes would run OnGraphTypeChange or OnIncrementChange
    // while the other controls still hold old values.
    const QSignalBlocker blockType(m_pGraphType);
    const QSignalBlocker blockIncrement(m_pIncrement);
    m_pGraphType->setCurrentIndex(
        m_request.m_nGraphType >= 0 && m_request.m_nGraphType < kPSVGraphTypes ? m_request.m_nGraphType : 0);
    for (int i = 0; i < kPSVStatistics; ++i)
        m_checks[static_cast<std::size_t>(i)]->setChecked(
            m_request.m_bStatistic[static_cast<std::size_t>(i)] != 0);
    m_dFrequency = m_request.m_dFrequency;
    ShowFrequency();
    m_pIncrement->setCurrentIndex(
        m_request.m_nIncrement >= 0 && m_request.m_nIncrement < 3 ? m_request.m_nIncrement : 0);
    m_nRadio = m_request.m_nRadio;
    if (m_nRadio >= 0 && m_nRadio < kPSVStatistics)
        m_radios[static_cast<std::size_t>(m_nRadio)]->setChecked(true);
    ShowValue(m_pStartDate, m_pStartTime, m_request.GetStartTime());
}

// Rounds the end in the request as well as in the pickers, so a later ShowTimes does not bring
// back the unrounded value.
void CPSVPropertiesDlg::RoundEndOfRequest()
{
    const CZPDateTime end = RoundToQuarterHour(m_request.GetEndTime());
    m_request.SetEndTime(end);
    ShowValue(m_pEndDate, m_pEndTime, end);
}

// Shows a time in a pair of pickers, in local time and without seconds. An invalid value leaves
// both as they were.
void CPSVPropertiesDlg::ShowValue(QDateEdit* datePicker, QTimeEdit* timePicker, const CZPDateTime& value)
{
    const COleDateTime local = NgLocal(value);
    if (local.GetStatus() != COleDateTime::valid)
        return;
    // Blocked so that timeChanged does not lead back into TimeStep. The handlers therefore get no
    // notice, and a caller that moves a picker has to update the matching previous time itself.
    const QSignalBlocker blockDate(datePicker);
    const QSignalBlocker blockTime(timePicker);
    datePicker->setDate(QDate(local.GetYear(), local.GetMonth(), local.GetDay()));
    timePicker->setTime(QTime(local.GetHour(), local.GetMinute()));
}

// Joins the two pickers into one time. The clock part is put on 30 December 1899, day zero of OLE
// dates, so it adds hours and minutes but no days; seconds are 0.
CZPDateTime CPSVPropertiesDlg::PickerValue(QDateEdit* datePicker, QTimeEdit* timePicker) const
{
    const QDate date = datePicker->date();
    const QTime time = timePicker->time();
    return CZPDateTime(COleDateTime(date.year(), date.month(), date.day(), 0, 0, 0),
                       COleDateTime(1899, 12, 30, time.hour(), time.minute(), 0), TRUE, TRUE);
}

// Overwrites the pickers from the request, so picker edits not yet copied by ControlsToRequest are
// replaced.
void CPSVPropertiesDlg::ShowTimes()
{
    ShowValue(m_pStartDate, m_pStartTime, m_request.GetStartTime());
    ShowValue(m_pEndDate, m_pEndTime, m_request.GetEndTime());
    m_prevStartTime = m_request.GetStartTime();
    m_prevEndTime = m_request.GetEndTime();
}

void CPSVPropertiesDlg::ShowCheckBoxes(bool checkBoxes)
{
    m_pCheckPanel->setVisible(checkBoxes);
    m_pRadioPanel->setVisible(!checkBoxes);
    for (int i = 0; i < kPSVStatistics; ++i)
    {
        m_checks[static_cast<std::size_t>(i)]->setVisible(checkBoxes);
        m_checks[static_cast<std::size_t>(i)]->setEnabled(checkBoxes);
        m_radios[static_cast<std::size_t>(i)]->setVisible(!checkBoxes);
        m_radios[static_cast<std::size_t>(i)]->setEnabled(!checkBoxes);
    }
}

// Fits the dialog to the graph type in the combo. The type goes into the request first, because
// the request's times depend on it and ShowTimes reads them next.
void CPSVPropertiesDlg::ApplyLayout()
{
    m_request.m_nGraphType = m_pGraphType->currentIndex();
    ShowTimes();
    const int type = m_request.m_nGraphType;
    // The cases below move the increment combo. Unblocked, a move to "1 Day" in One Freq. Time
    // Window would run OnStartTimeKillFocus and replace the end time just shown with the start
    // time.
    const QSignalBlocker blockIncrement(m_pIncrement);
    const bool frequencyShown = type == PSV_ONE_FREQ_TIME_WINDOW;
    m_pFrequency->setVisible(frequencyShown);
    m_pFreqSpin->setVisible(frequencyShown);
    m_pFreqLabel->setText(frequencyShown ? "Frequency:" : " ");
    // These two types can plot several statistics at once and use the check boxes; the others take
    // one, by radio button. CheckStatistics tests for the same two types.
    ShowCheckBoxes(type == PSV_TIME_WINDOW_SUMMARY || type == PSV_ONE_FREQ_TIME_WINDOW);
    // Disabling also clears the tick and the flag; a tick left on a disabled box would still make
    // ControlsToRequest take the current time as the end. Enabling leaves the tick as it is.
    const auto upToSecond = [this](bool enabled)
    {
        if (!enabled)
        {
            m_pUpToSecond->setChecked(false);
            m_bUpToSecond = FALSE;
        }
        m_pUpToSecond->setEnabled(enabled);
    };
    switch (type)
    {
    case PSV_TIME_WINDOW_SUMMARY:
        m_pIncrement->hide();
        m_pIncrementLabel->setText(" ");
        for (QWidget* picker :
             std::initializer_list<QWidget*>{m_pStartDate, m_pStartTime, m_pEndDate, m_pEndTime})
            picker->setEnabled(true);
        upToSecond(true);
        break;
    case PSV_ONE_FREQ_TIME_WINDOW:
    case PSV_TIME_WINDOW_DETAIL:
    {
        m_pIncrement->show();
        m_pIncrement->setEnabled(true);
        // Brings back the request's increment, since 24 Hour and the multi-day types leave the
        // combo on their own fixed entry.
        m_pIncrement->setCurrentIndex(
            m_request.m_nIncrement >= 0 && m_request.m_nIncrement < 3 ? m_request.m_nIncrement : 0);
        m_pIncrementLabel->setText(type == PSV_ONE_FREQ_TIME_WINDOW ? "&Increment:" : "Increment:");
        // With whole-day steps the end time follows the start time, so its picker is disabled, and
        // an end at the current moment is not offered.
        const bool day = m_pIncrement->currentIndex() == kNgIncrementDay;
        m_pStartDate->setEnabled(true);
        m_pStartTime->setEnabled(true);
        m_pEndDate->setEnabled(true);
        m_pEndTime->setEnabled(!day);
        upToSecond(!day);
        break;
    }
    // The end is derived here: OnStartDateKillFocus sets the end date one day after the start and
    // OnStartTimeKillFocus copies the time. A start of 5 March 09:00 gives an end of 6 March
    // 09:00, so both end pickers are disabled.
    case PSV_24_HOUR:
        m_pIncrement->show();
        m_pIncrement->setCurrentIndex(1);
        m_pIncrement->setEnabled(false);
        m_pIncrementLabel->setText("Increment:");
        m_pStartDate->setEnabled(true);
        m_pStartTime->setEnabled(true);
        m_pEndDate->setEnabled(false);
        m_pEndTime->setEnabled(false);
        upToSecond(false);
        break;
    // Just the two dates can be edited for this type.
    case PSV_MULTI_DAY:
        m_pIncrement->show();
        m_pIncrement->setCurrentIndex(kNgIncrementDay);
        m_pIncrement->setEnabled(false);
        m_pIncrementLabel->setText("Increment:");
        m_pStartDate->setEnabled(true);
        m_pStartTime->setEnabled(false);
        m_pEndDate->setEnabled(true);
        m_pEndTime->setEnabled(false);
        upToSecond(false);
        break;
    default: // Multi Day Time Window
        m_pIncrement->show();
        m_pIncrement->setCurrentIndex(kNgIncrementDay);
        m_pIncrement->setEnabled(false);
        m_pIncrementLabel->setText("&Increment:");
        for (QWidget* picker :
             std::initializer_list<QWidget*>{m_pStartDate, m_pStartTime, m_pEndDate, m_pEndTime})
            picker->setEnabled(true);
        upToSecond(false);
        break;
    }
}

void CPSVPropertiesDlg::OnGraphTypeChange()
{
    ApplyLayout();
}

// Reached by the user's choice, as the code's own changes to the combo are made with its signals
// blocked.
void CPSVPropertiesDlg::OnIncrementChange()
{
    const int type = m_pGraphType->currentIndex();
    if (m_pIncrement->currentIndex() == kNgIncrementDay)
    {
        // Called directly for its second half, which copies the start time to the end time so that
        // the range is a whole number of days.
        if (type == PSV_ONE_FREQ_TIME_WINDOW || type == PSV_TIME_WINDOW_DETAIL || type == PSV_24_HOUR)
            OnStartTimeKillFocus();
        m_pEndTime->setEnabled(false);
        if (type == PSV_ONE_FREQ_TIME_WINDOW || type == PSV_TIME_WINDOW_DETAIL)
            m_pEndDate->setEnabled(true);
        m_pUpToSecond->setChecked(false);
        m_bUpToSecond = FALSE;
        m_pUpToSecond->setEnabled(false);
    }
    else
    {
        m_pUpToSecond->setEnabled(true);
        // While the box is ticked the end is the current time, so the end time picker stays
        // disabled.
        if (!m_pUpToSecond->isChecked())
            m_pEndTime->setEnabled(true);
    }
}

// Turns the picker's one-minute arrow step into a quarter-hour step, using the minute shown before
// it. Up from 10:15 the picker reports 10:16, which becomes 10:30; down from 10:00 it wraps to
// 10:59, which becomes 10:45.
void CPSVPropertiesDlg::TimeStep(CPSVTimePicker* picker, QDateEdit* datePicker, CZPDateTime& previous)
{
    // Typing (the edit state): the value is rounded when the picker loses the focus.
    if (!picker->IsStepping())
        return;
    const QTime now = picker->time();
    const int newMinute = now.minute();
    const int previousMinute = NgLocal(previous).GetMinute();
    // An equal minute means that another part, such as the hour, was stepped; it stands as the
    // picker has it. The previous value need not follow, since just its minute is used.
    if (newMinute == previousMinute)
        return;
    int minute = previousMinute;
    if (newMinute < previousMinute)
    {
        if (previousMinute == 15)
            minute = 0;
        else if (previousMinute == 30)
            minute = 15;
        else if (previousMinute == 45)
            minute = 30;
    }
    else if (newMinute == 59)
        minute = 45; // wrapped below 00
    else if (previousMinute == 0)
        minute = 15;
    else if (previousMinute == 15)
        minute = 30;
    else if (previousMinute == 30)
        minute = 45;
    else if (previousMinute == 45)
        minute = 0; // the hour stays: the picker's minutes wrap within it
    const QDate date = datePicker->date();
    const CZPDateTime value(COleDateTime(date.year(), date.month(), date.day(), 0, 0, 0),
                            COleDateTime(1899, 12, 30, now.hour(), minute, 0), TRUE, TRUE);
    // ShowValue blocks the signals, so this correction does not count as another step. The new
    // value then becomes the base for the next one.
    ShowValue(datePicker, picker, value);
    previous = value;
}

void CPSVPropertiesDlg::OnStartTimeChange()
{
    TimeStep(m_pStartTime, m_pStartDate, m_prevStartTime);
}

void CPSVPropertiesDlg::OnEndTimeChange()
{
    TimeStep(m_pEndTime, m_pEndDate, m_prevEndTime);
}

// Rounds the start to the quarter hour. Where the range must be whole days, that is a one-day
// increment or the 24 Hour type, it then gives the end the same clock time.
void CPSVPropertiesDlg::OnStartTimeKillFocus()
{
    const CZPDateTime rounded = RoundToQuarterHour(PickerValue(m_pStartDate, m_pStartTime));
    ShowValue(m_pStartDate, m_pStartTime, rounded);
    m_prevStartTime = rounded;
    const int type = m_pGraphType->currentIndex();
    if (((type == PSV_ONE_FREQ_TIME_WINDOW || type == PSV_TIME_WINDOW_DETAIL) &&
         m_pIncrement->currentIndex() == kNgIncrementDay) ||
        type == PSV_24_HOUR)
    {
        // With the signal blocked, OnEndTimeChange does not run, so m_prevEndTime is set by hand
        // below.
        const QSignalBlocker block(m_pEndTime);
        m_pEndTime->setTime(m_pStartTime->time());
        m_prevEndTime = PickerValue(m_pEndDate, m_pEndTime);
    }
}

void CPSVPropertiesDlg::OnEndTimeKillFocus()
{
    const CZPDateTime rounded = RoundToQuarterHour(PickerValue(m_pEndDate, m_pEndTime));
    ShowValue(m_pEndDate, m_pEndTime, rounded);
    m_prevEndTime = rounded;
}

// Keeps the 24 Hour range one day long. addDays carries over month ends: 31 January gives 1
// February.
void CPSVPropertiesDlg::OnStartDateKillFocus()
{
    if (m_pGraphType->currentIndex() != PSV_24_HOUR)
        return;
    const QSignalBlocker block(m_pEndDate);
    m_pEndDate->setDate(m_pStartDate->date().addDays(1));
}

// Fifteen significant digits hide the binary remainder of a sum of 0.005 steps, so the edit shows
// 100.01 and not a long tail of digits.
void CPSVPropertiesDlg::ShowFrequency()
{
    m_pFrequency->setText(QString::number(m_dFrequency, 'g', 15));
}

// Takes the edit's text into m_dFrequency. Text that is not a number brings up a message and
// changes nothing, so ControlsToRequest goes on with the last good value.
bool CPSVPropertiesDlg::ReadFrequency()
{
    double value = 0;
    if (!zp::ui::ParseReal(m_pFrequency->text().toStdString(), value))
    {
        Message(zp::ui::ParseRealMessage());
        return false; // the previous frequency stays
    }
    m_dFrequency = value;
    return true;
}

// Steps from the number in the edit, or from the last good one if the text does not parse; no
// message is shown here.
void CPSVPropertiesDlg::OnFrequencyStep(int delta)
{
    double value = 0;
    double f = zp::ui::ParseReal(m_pFrequency->text().toStdString(), value) ? value : m_dFrequency;
    // First rounds to the 0.005 grid, then moves one step. From 100.003 with a delta of -1, the
    // rounding gives 100.005 and the step 100.010.
    f = std::round(f / kNgFrequencyStep) * kNgFrequencyStep - delta * kNgFrequencyStep;
    // Held to the same two limits that CheckFrequency tests, so stepping cannot leave the accepted
    // range.
    if (f > m_dFreqHigh)
        f = m_dFreqHigh;
    if (f < m_dFreqLow)
        f = m_dFreqLow;
    m_dFrequency = f;
    ShowFrequency();
}

// The controls are copied to the request first, because clearing the tick leads to ApplyLayout,
// which refills the pickers from the request and would drop unsaved edits.
void CPSVPropertiesDlg::OnUpToTheSecond()
{
    ControlsToRequest();
    m_bUpToSecond = m_pUpToSecond->isChecked();
    if (m_bUpToSecond)
    {
        m_pEndDate->setEnabled(false);
        m_pEndTime->setEnabled(false);
    }
    else
    {
        ApplyLayout();
        // The request's end now comes from the pickers again; it is rounded and shown, and the
        // previous end is brought in line for the next arrow step.
        RoundEndOfRequest();
        m_prevEndTime = m_request.GetEndTime();
    }
}

// Copies the controls into the request. The graph type must come first, since the start and end
// set at the bottom are stored for the type the request has at that moment.
void CPSVPropertiesDlg::ControlsToRequest()
{
    m_request.m_nGraphType = m_pGraphType->currentIndex();
    for (int i = 0; i < kPSVStatistics; ++i)
        m_request.m_bStatistic[static_cast<std::size_t>(i)] =
            m_checks[static_cast<std::size_t>(i)]->isChecked() ? 1 : 0;
    m_request.m_nIncrement = m_pIncrement->currentIndex();
    // If no radio is checked, m_nRadio keeps its earlier value.
    for (int i = 0; i < kPSVStatistics; ++i)
        if (m_radios[static_cast<std::size_t>(i)]->isChecked())
            m_nRadio = i;
    m_request.m_nRadio = m_nRadio;
    (void)ReadFrequency();
    m_request.m_dFrequency = m_dFrequency;
    m_request.SetStartTime(PickerValue(m_pStartDate, m_pStartTime));
    // With Up to the Second the end is the moment of this call, seconds included, and the end
    // pickers are ignored.
    m_request.SetEndTime(m_pUpToSecond->isChecked() ? CZPDateTime::GetCurrentTime()
                                                    : PickerValue(m_pEndDate, m_pEndTime));
}

void CPSVPropertiesDlg::Message(const std::string& text)
{
    (void)zp::ui::UiMessageBox(this, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}

// Stops at the first failure, so at most one date message appears. Equal start and end are refused
// too.
bool CPSVPropertiesDlg::CheckDates()
{
    const CZPDateTime s = m_request.GetStartTime();
    const CZPDateTime e = m_request.GetEndTime();
    const CZPDateTime n = CZPDateTime::GetCurrentTime();
    if (s >= e)
    {
        Message("End date must be greater than start date.");
        return false;
    }
    // Compares the time of day as well as the date: an end later today is refused. An Up to the
    // Second end was taken earlier, in ControlsToRequest, and so passes.
    if (e > n)
    {
        Message("Dates beyond today's date are not allowed.");
        return false;
    }
    if (m_request.m_nGraphType == PSV_MULTI_DAY_TIME_WINDOW)
    {
        const COleDateTime ls = NgLocal(s);
        const COleDateTime le = NgLocal(e);
        // Minutes since local midnight, so the clock times compare without their dates. 08:00 to
        // 17:30 is 480 to 1050 and passes; 22:00 to 06:00 is 1320 to 360 and is refused.
        const int startMinutes = ls.GetHour() * 60 + ls.GetMinute();
        const int endMinutes = le.GetHour() * 60 + le.GetMinute();
        if (startMinutes == endMinutes)
        {
            Message("For Multi-Day Time Window graphs, start time and end time must be different.");
            return false;
        }
        if (ls.GetYear() == le.GetYear() && ls.GetMonth() == le.GetMonth() && ls.GetDay() == le.GetDay())
        {
            Message("For Multi-Day Time Window graphs, start date must be less than end date.");
            return false;
        }
        if (startMinutes > endMinutes)
        {
            Message("For Multi-Day Time Window graphs, end time must be greater than start time.");
            return false;
        }
    }
    return true;
}

// The radio types pass at once, as their single choice is not held in these flags.
bool CPSVPropertiesDlg::CheckStatistics()
{
    if (m_request.m_nGraphType != PSV_TIME_WINDOW_SUMMARY &&
        m_request.m_nGraphType != PSV_ONE_FREQ_TIME_WINDOW)
        return true;
    for (int flag : m_request.m_bStatistic)
        if (flag)
            return true;
    Message("Please select at least one statistic.");
    return false;
}

// Estimates from the length of the range and the increment how many points or ribbons the graph
// would have, and refuses too large a request. An increment index outside the table counts as 15
// minutes.
bool CPSVPropertiesDlg::CheckSize()
{
    const CZPDateTime s = NgWithoutSeconds(m_request.GetStartTime());
    const CZPDateTime e = NgWithoutSeconds(m_request.GetEndTime());
    const double days = (e - s).GetTotalDays();
    const int index = m_request.m_nIncrement >= 0 && m_request.m_nIncrement < 3 ? m_request.m_nIncrement : 0;
    const int increment = kNgIncrementMinutes[index];
    // The small addition keeps a whole number of minutes whole: an hour held as a fraction of a
    // day may come out just under 60, and trunc would make it 59.
    const double minutes = std::trunc(days * 1440.0 + 5.787037037037037e-06);
    switch (m_request.m_nGraphType)
    {
    case PSV_TIME_WINDOW_SUMMARY:
    case PSV_ONE_FREQ_TIME_WINDOW:
        // Five days at 15 minutes are 7200 minutes or 480 points and pass; six days give 576 and
        // are refused.
        if (std::trunc((minutes + 0.5) / increment + 0.5) > kNgMaxPoints)
        {
            Message(
                "Your request could result in a complex graph containing more than 500 data points. Please "
                "specify a shorter period of time and/or a larger increment.");
            return false;
        }
        return true;
    case PSV_MULTI_DAY:
    case PSV_MULTI_DAY_TIME_WINDOW:
        // Days are rounded to the nearest whole number, so 25.4 days count as 25 and pass, while
        // 25.5 count as 26 and do not.
        if (std::trunc(days + 0.5) > kNgMaxDays)
        {
            Message("Please specify a period of no more than 25 days. Your request could result in a complex "
                    "graph containing more than 96 ribbons.");
            return false;
        }
        return true;
    case PSV_TIME_WINDOW_DETAIL:
    case PSV_24_HOUR:
    {
        // Up to the Second adds one ribbon. A full day at 15 minutes makes 96, or 97 with the
        // tick, which still passes; a quarter hour more with the tick makes 98 and is refused.
        const double ribbons = std::trunc(minutes / increment + 0.5) + (m_pUpToSecond->isChecked() ? 1 : 0);
        if (ribbons > kNgMaxRibbons)
        {
            Message("Please specify a shorter period of time and/or a larger increment. Your request could "
                    "result "
                    "in a complex graph containing more than 96 ribbons.");
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// Tested for the one type that shows the frequency field; both limits belong to the range.
bool CPSVPropertiesDlg::CheckFrequency()
{
    if (m_request.m_nGraphType != PSV_ONE_FREQ_TIME_WINDOW)
        return true;
    if (m_request.m_dFrequency >= m_dFreqLow && m_request.m_dFrequency <= m_dFreqHigh)
        return true;
    char text[128];
    std::snprintf(text, sizeof text, "The frequency is out of %.1fMHz - %.1fMHz range.", m_dFreqLow,
                  m_dFreqHigh);
    Message(text);
    return false;
}

// The checks read m_request, so the controls are copied into it before they run.
void CPSVPropertiesDlg::OnOK()
{
    ControlsToRequest();
    m_bUpToSecond = m_pUpToSecond->isChecked();
    // Every check runs and shows its own message.
    const bool dates = CheckDates();
    const bool statistics = CheckStatistics();
    const bool size = CheckSize();
    const bool frequency = CheckFrequency();
    // The dialog stays open after a failed check. The request already holds the new values by
    // then, but they are not saved.
    if (!(dates && statistics && size && frequency))
        return;
    HKEY section = nullptr;
    // If the key cannot be opened, the settings are not stored, yet the dialog still closes with
    // OK and the graph can run.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, m_app.SectionKeyPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &section, nullptr) == ERROR_SUCCESS)
    {
        m_request.SaveSettings(section);
        RegCloseKey(section);
    }
    EndDialog(zp::ui::IDOK);
}

// The flag tells Launch to leave the current request alone; Launch resets it before DoModal, so a
// cancel does not carry over to the next run. Changes already made to m_request are not undone
// here.
void CPSVPropertiesDlg::OnCancel()
{
    m_bCancelled = TRUE;
    EndDialog(zp::ui::IDCANCEL);
}

void CPSVPropertiesDlg::OnHelp()
{
    m_app.WinHelp(kHelpContext);
}

// F1 is handled here and not passed on; other keys go to the base class.
void CPSVPropertiesDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1)
    {
        OnHelp();
        return;
    }
    CDialog::keyPressEvent(event);
}
