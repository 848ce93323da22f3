/*
 * Builds the Options dialog in code and moves its settings between public members and controls.
 * The constructor registers each control under a numeric id, and the other methods reach the
 * buttons through those ids. OnInitDialog copies the members into the controls and fills the sound
 * list from a folder; OnOK copies them back, and closes the dialog only if a sound file is
 * selected.
 */
#include "Client/Aldmoor/OptionsDlg.h"

#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace
{
// The position in the unit and play arrays is the stored value: choosing the radio button with id
// 1078 gives m_nUnits 2. Reordering an array changes what saved settings mean.
constexpr int kOptionsUnitIds[3] = {1073, 1076, 1078};
// Same order as the severity texts and the member lists in OnInitDialog and ReadControls:
// critical, major, minor, warning. All four have to be changed together.
constexpr int kOptionsSeverityIds[4] = {1061, 1064, 1066, 1071};
constexpr int kOptionsPlayIds[3] = {1054, 1052, 1057};
constexpr int IDC_OPTIONS_SOUND = 1048;
constexpr int IDC_OPTIONS_NOTIFY = 1069;
constexpr int IDC_OPTIONS_TOOLBAR = 1044;
constexpr int IDC_OPTIONS_STATUSBAR = 1083;
constexpr int IDC_OPTIONS_ALARM_LABELS = 1070;
constexpr int IDC_OPTIONS_ALL_ALARMS = 1045;

std::string LowerText(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII file names can give where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

COptionsDialog::COptionsDialog(QWidget* parent) : CDialog(parent)
{
    setObjectName("OptionsDlg");
    setWindowTitle("Options");

    auto* unitsBox = new QGroupBox("Units of Measure", this);
    auto* unitsLayout = new QHBoxLayout(unitsBox);
    unitsLayout->addWidget(new QLabel("Amplitude:", unitsBox));
    const char* unitTexts[3] = {"&dBmV", "d&Bm", "dBµ&V"};
    auto* unitGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i)
    {
        auto* radio = new QRadioButton(QString::fromUtf8(unitTexts[i]), unitsBox);
        unitGroup->addButton(radio);
        unitsLayout->addWidget(radio);
        SetDlgItem(kOptionsUnitIds[i], radio);
    }

    auto* alarmsBox = new QGroupBox("When new alarms arrive", this);
    auto* alarmsLayout = new QGridLayout(alarmsBox);
    alarmsLayout->addWidget(new QLabel("For Alarms:", alarmsBox), 0, 0);
    const char* severityTexts[4] = {"&Critical", "&Major", "Mi&nor", "&Warning"};
    for (int i = 0; i < 4; ++i)
    {
        auto* check = new QCheckBox(severityTexts[i], alarmsBox);
        // Column 0 holds the row's label, so the four checks take columns 1 to 4; the sound list
        // below spans the same four.
        alarmsLayout->addWidget(check, 0, i + 1);
        SetDlgItem(kOptionsSeverityIds[i], check);
    }
    auto* soundLabel = new QLabel("&Play Sound:", alarmsBox);
    m_pSound = new QComboBox(alarmsBox);
    soundLabel->setBuddy(m_pSound);
    SetDlgItem(IDC_OPTIONS_SOUND, m_pSound);
    alarmsLayout->addWidget(soundLabel, 1, 0);
    alarmsLayout->addWidget(m_pSound, 1, 1, 1, 4);
    const char* playTexts[3] = {"Neve&r", "&Once", "&Until Silenced"};
    // A group of its own makes the play choices exclude one another independently of the unit
    // choices.
    auto* playGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i)
    {
        auto* radio = new QRadioButton(playTexts[i], alarmsBox);
        playGroup->addButton(radio);
        alarmsLayout->addWidget(radio, 2, i + 1);
        SetDlgItem(kOptionsPlayIds[i], radio);
    }
    auto* notify = new QCheckBox("Notification dialog bo&x", alarmsBox);
    SetDlgItem(IDC_OPTIONS_NOTIFY, notify);
    alarmsLayout->addWidget(notify, 3, 0, 1, 5);

    auto* viewBox = new QGroupBox("View", this);
    auto* viewLayout = new QVBoxLayout(viewBox);
    const struct
    {
        int nID;
        const char* text;
    } viewChecks[3] = {{IDC_OPTIONS_TOOLBAR, "&Toolbar"},
                       {IDC_OPTIONS_STATUSBAR, "&Status Bar"},
                       {IDC_OPTIONS_ALARM_LABELS, "Device &Alarm Labels"}};
    for (const auto& c : viewChecks)
    {
        auto* check = new QCheckBox(c.text, viewBox);
        viewLayout->addWidget(check);
        SetDlgItem(c.nID, check);
    }
    auto* listBox = new QGroupBox("Alarm List", this);
    auto* listLayout = new QVBoxLayout(listBox);
    auto* allAlarms = new QCheckBox("V&iew All Alarms", listBox);
    listLayout->addWidget(allAlarms);
    SetDlgItem(IDC_OPTIONS_ALL_ALARMS, allAlarms);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* lower = new QHBoxLayout;
    lower->addWidget(viewBox);
    lower->addWidget(listBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(unitsBox);
    layout->addWidget(alarmsBox);
    layout->addLayout(lower);
    layout->addLayout(buttons);
}

// Gives null for an id that is unregistered or not a button. Callers use the result unchecked, so
// each id they pass must be registered in the constructor.
QAbstractButton* COptionsDialog::Button(int nID) const
{
    return qobject_cast<QAbstractButton*>(GetDlgItem(nID));
}

std::vector<std::string> COptionsDialog::ListWaveFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: the list is then
    // empty, or holds what was read before the error.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        const std::string lower = LowerText(name);
        // The length test must precede the compare, as size() - 4 would wrap for shorter names.
        // "Alarm.WAV" becomes "alarm.wav", 9 characters, and the compare starts at 5.
        if (name.empty() || name[0] == '.' || lower.size() < 4 ||
            lower.compare(lower.size() - 4, 4, ".wav") != 0)
            continue;
        // A separate error code, so that one entry whose type cannot be read is skipped without
        // ending the loop.
        std::error_code statError;
        if (!it->is_regular_file(statError))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b)
              {
                  const std::string la = LowerText(a), lb = LowerText(b);
                  // Names equal but for case are ordered by their exact bytes, which keeps the
                  // order fixed: "A.wav" comes before "a.wav".
                  return la != lb ? la < lb : a < b;
              });
    return names;
}

BOOL COptionsDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // An out-of-range value is clamped to the nearest choice, and OK then stores the clamped one:
    // 7 selects the third button and comes back as 2.
    Button(kOptionsUnitIds[std::clamp(m_nUnits, 0, 2)])->setChecked(true);
    const BOOL severities[4] = {m_bCritical, m_bMajor, m_bMinor, m_bWarning};
    for (int i = 0; i < 4; ++i)
        Button(kOptionsSeverityIds[i])->setChecked(severities[i] != FALSE);
    Button(kOptionsPlayIds[std::clamp(m_nPlayMode, 0, 2)])->setChecked(true);
    Button(IDC_OPTIONS_NOTIFY)->setChecked(m_bNotify != FALSE);
    Button(IDC_OPTIONS_TOOLBAR)->setChecked(m_bToolbar != FALSE);
    Button(IDC_OPTIONS_STATUSBAR)->setChecked(m_bStatusBar != FALSE);
    Button(IDC_OPTIONS_ALARM_LABELS)->setChecked(m_bAlarmLabels != FALSE);
    Button(IDC_OPTIONS_ALL_ALARMS)->setChecked(m_bViewAllAlarms != FALSE);

    m_pSound->clear();
    for (const std::string& name : ListWaveFiles(m_strSoundDir))
        m_pSound->addItem(QString::fromStdString(name));
    // MatchFixedString ignores case here, so a stored name that differs only in case is still
    // found. Otherwise the first file is selected, or -1 if there are none, which OnOK refuses.
    const int current = m_pSound->findText(QString::fromStdString(m_strSoundFile), Qt::MatchFixedString);
    m_pSound->setCurrentIndex(current >= 0 ? current : (m_pSound->count() > 0 ? 0 : -1));
    return TRUE;
}

void COptionsDialog::ReadControls()
{
    // With no button checked the member keeps its earlier value.
    for (int i = 0; i < 3; ++i)
        if (Button(kOptionsUnitIds[i])->isChecked())
            m_nUnits = i;
    BOOL* severities[4] = {&m_bCritical, &m_bMajor, &m_bMinor, &m_bWarning};
    for (int i = 0; i < 4; ++i)
        *severities[i] = Button(kOptionsSeverityIds[i])->isChecked() ? TRUE : FALSE;
    for (int i = 0; i < 3; ++i)
        if (Button(kOptionsPlayIds[i])->isChecked())
            m_nPlayMode = i;
    m_bNotify = Button(IDC_OPTIONS_NOTIFY)->isChecked() ? TRUE : FALSE;
    m_bToolbar = Button(IDC_OPTIONS_TOOLBAR)->isChecked() ? TRUE : FALSE;
    m_bStatusBar = Button(IDC_OPTIONS_STATUSBAR)->isChecked() ? TRUE : FALSE;
    m_bAlarmLabels = Button(IDC_OPTIONS_ALARM_LABELS)->isChecked() ? TRUE : FALSE;
    m_bViewAllAlarms = Button(IDC_OPTIONS_ALL_ALARMS)->isChecked() ? TRUE : FALSE;
}

void COptionsDialog::OnOK()
{
    // The members are overwritten even if the dialog then stays open, so after a later Cancel they
    // may no longer hold the caller's values.
    ReadControls();
    // Runs on each press of OK, ahead of the sound check, so a refused OK has already switched the
    // list.
    if (m_onViewAllAlarms)
        m_onViewAllAlarms(m_bViewAllAlarms);
    // Applies in every play mode, including "Never".
    if (m_pSound->currentIndex() < 0)
    {
        zp::ui::UiMessageBox(this, "Please select a Play Sound File.",
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        m_strSoundFile.clear();
        return;
    }
    m_strSoundFile = m_pSound->currentText().toStdString();
    CDialog::OnOK();
}
