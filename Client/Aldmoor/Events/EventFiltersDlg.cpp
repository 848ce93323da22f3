#include "Client/Aldmoor/Events/EventFiltersDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/PickerFormat.h"
#include "Common/CheckListBoxEx.h"
#include "Registry/RegistryKey.h"
#include "Time/LocaleFormat.h"
#include "Ui/UiService.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cctype>

namespace
{
constexpr int IDC_EVT_FILTER_HELP = 9;
const char* const kEventFiltersSection = "EventFilters";

QRadioButton* EventFilterRadio(const zp::ui::CDialog& dlg, int nID)
{
    return static_cast<QRadioButton*>(dlg.GetDlgItem(nID));
}

std::array<std::string, 4> EventFilterViolationNames()
{
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        return app->GetThresholdViolationNames();
    return {};
}

bool EventFilterEqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

CEventFiltersDlg::CEventFiltersDlg(QWidget* parent)
    : CDialog(parent), CEventFilter(EventFilterViolationNames())
{
    setObjectName("EventFiltersDlg");
    setWindowTitle("Event Log Filters");

    auto* timeBox = new QGroupBox("Filter by Date and Time", this);
    auto* timeLayout = new QGridLayout(timeBox);
    auto* timeGroup = new QButtonGroup(this);
    auto* allTimes = new QRadioButton("Show Events with All Creation &Dates and Times", timeBox);
    auto* past = new QRadioButton("Show from the &past:", timeBox);
    auto* window = new QRadioButton("Show &created after:", timeBox);
    for (auto* radio : {allTimes, past, window})
        timeGroup->addButton(radio);
    m_cbPastTime = new QComboBox(timeBox);
    for (const char* item : {"1 hour", "1 day", "1 week", "1 month", "6 months"})
        m_cbPastTime->addItem(item);
    const LOCALE_TIME_FORMATS formats = GetLocaleTimeFormats();
    auto makeDate = [&]
    {
        auto* edit = new QDateEdit(timeBox);
        edit->setDisplayFormat(PickerFormat(formats.ShortDate));
        edit->setCalendarPopup(true);
        return edit;
    };
    auto makeTime = [&]
    {
        auto* edit = new QTimeEdit(timeBox);
        edit->setDisplayFormat(PickerFormat(formats.Time));
        return edit;
    };
    m_afterDate = makeDate();
    m_afterTime = makeTime();
    m_beforeDate = makeDate();
    m_beforeTime = makeTime();
    timeLayout->addWidget(allTimes, 0, 0, 1, 3);
    timeLayout->addWidget(past, 1, 0);
    timeLayout->addWidget(m_cbPastTime, 1, 1, 1, 2);
    timeLayout->addWidget(window, 2, 0);
    timeLayout->addWidget(m_afterDate, 2, 1);
    timeLayout->addWidget(m_afterTime, 2, 2);
    timeLayout->addWidget(new QLabel("and before:", timeBox), 3, 0, Qt::AlignRight);
    timeLayout->addWidget(m_beforeDate, 3, 1);
    timeLayout->addWidget(m_beforeTime, 3, 2);
    SetDlgItem(IDC_EVT_ALL_TIMES, allTimes);
    SetDlgItem(IDC_EVT_PAST, past);
    SetDlgItem(IDC_EVT_PAST_COMBO, m_cbPastTime);
    SetDlgItem(IDC_EVT_WINDOW, window);
    SetDlgItem(IDC_EVT_AFTER_DATE, m_afterDate);
    SetDlgItem(IDC_EVT_AFTER_TIME, m_afterTime);
    SetDlgItem(IDC_EVT_BEFORE_DATE, m_beforeDate);
    SetDlgItem(IDC_EVT_BEFORE_TIME, m_beforeTime);

    auto* typesBox = new QGroupBox("Filter by Event Type", this);
    auto* typesLayout = new QVBoxLayout(typesBox);
    auto* typesGroup = new QButtonGroup(this);
    auto* allTypes = new QRadioButton("Show Events of All &Types", typesBox);
    auto* selectedTypes = new QRadioButton("Show Events of the Types selected &below:", typesBox);
    typesGroup->addButton(allTypes);
    typesGroup->addButton(selectedTypes);
    m_lbEventTypes = new CCheckListBoxEx(typesBox);
    m_lbEventTypes->SetDlgCtrlID(IDC_EVT_TYPES);
    typesLayout->addWidget(allTypes);
    typesLayout->addWidget(selectedTypes);
    typesLayout->addWidget(m_lbEventTypes);
    SetDlgItem(IDC_EVT_ALL_TYPES, allTypes);
    SetDlgItem(IDC_EVT_SELECTED_TYPES, selectedTypes);
    SetDlgItem(IDC_EVT_TYPES, m_lbEventTypes);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(IDC_EVT_FILTER_HELP, help);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this,
            []
            {
                if (CAldmoorApp* app = CAldmoorApp::Instance())
                    app->WinHelp(0x20000 + 168);
            });
    for (const int nID : {IDC_EVT_ALL_TIMES, IDC_EVT_PAST, IDC_EVT_WINDOW})
        connect(EventFilterRadio(*this, nID), &QRadioButton::clicked, this,
                [this, nID] { OnTimeRadio(nID); });
    connect(allTypes, &QRadioButton::clicked, this, [this] { m_lbEventTypes->setEnabled(false); });
    connect(selectedTypes, &QRadioButton::clicked, this, [this] { m_lbEventTypes->setEnabled(true); });

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch();
    auto* boxes = new QVBoxLayout;
    boxes->addWidget(timeBox);
    boxes->addWidget(typesBox, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    const QRect size = MapDialogRect(0, 0, 260, 250);
    resize(size.width(), size.height());

    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetAppSectionKey(kEventFiltersSection, key) == ERROR_SUCCESS)
        Load(key.Handle());
}

void CEventFiltersDlg::EnableTimeControls(bool bCombo, bool bWindow)
{
    m_cbPastTime->setEnabled(bCombo);
    for (QWidget* w : std::initializer_list<QWidget*>{m_afterDate, m_afterTime, m_beforeDate, m_beforeTime})
        w->setEnabled(bWindow);
}

BOOL CEventFiltersDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_lbEventTypes->clear();
    for (const EventType& type : m_EventTypes)
    {
        if (!type.bInUse)
            break;
        const int n = m_lbEventTypes->AddString(type.name);
        m_lbEventTypes->item(n)->setData(Qt::UserRole, static_cast<qlonglong>(type.lFlag));
    }
    const int timeIds[3] = {IDC_EVT_ALL_TIMES, IDC_EVT_PAST, IDC_EVT_WINDOW};
    EventFilterRadio(*this, timeIds[m_nAllTimeRadio >= 0 && m_nAllTimeRadio <= 2 ? m_nAllTimeRadio : 0])
        ->setChecked(true);
    m_cbPastTime->setCurrentIndex(-1);
    // Outside the window mode the fields offer the present, where a user choosing a window starts.
    const CZPDateTime now = CZPDateTime::GetCurrentTime();
    WritePair(now, m_afterDate, m_afterTime);
    WritePair(now, m_beforeDate, m_beforeTime);
    if (m_nAllTimeRadio == 1)
    {
        m_cbPastTime->setCurrentIndex(m_nPastTime >= 0 && m_nPastTime < m_cbPastTime->count() ? m_nPastTime
                                                                                              : -1);
        EnableTimeControls(true, false);
    }
    else if (m_nAllTimeRadio == 2)
    {
        EnableTimeControls(false, true);
        WritePair(m_dtAfter, m_afterDate, m_afterTime);
        WritePair(m_dtBefore, m_beforeDate, m_beforeTime);
    }
    else
        EnableTimeControls(false, false);
    EventFilterRadio(*this, m_nAllEventsRadio != 0 ? IDC_EVT_SELECTED_TYPES : IDC_EVT_ALL_TYPES)
        ->setChecked(true);
    m_lbEventTypes->setEnabled(m_nAllEventsRadio != 0);
    if (m_nAllEventsRadio != 0)
        for (const std::string& piece : SplitList(m_strEventList))
            for (int i = 0; i < m_lbEventTypes->count(); ++i)
                if (EventFilterEqualNoCase(m_lbEventTypes->item(i)->text().toStdString(), piece))
                {
                    m_lbEventTypes->SetCheck(i, 1);
                    break;
                }
    return TRUE;
}

void CEventFiltersDlg::OnTimeRadio(int nID)
{
    if (nID == IDC_EVT_ALL_TIMES)
        EnableTimeControls(false, false);
    else if (nID == IDC_EVT_PAST)
    {
        if (m_cbPastTime->currentIndex() < 0)
            m_cbPastTime->setCurrentIndex(0);
        EnableTimeControls(true, false);
    }
    else
        EnableTimeControls(false, true);
}

CZPDateTime CEventFiltersDlg::ReadPair(const QDateEdit* date, const QTimeEdit* time)
{
    const QDate d = date->date();
    const QTime t = time->time();
    CZPDateTime dt;
    (void)dt.SetDateAndTime(COleDateTime(d.year(), d.month(), d.day(), 0, 0, 0),
                            COleDateTime(1899, 12, 30, t.hour(), t.minute(), t.second()), TRUE, FALSE);
    return dt;
}

void CEventFiltersDlg::WritePair(const CZPDateTime& dt, QDateEdit* date, QTimeEdit* time)
{
    SYSTEMTIME st{};
    if (dt.GetLocalSystemTime(&st) < 0)
        return;
    date->setDate(QDate(st.wYear, st.wMonth, st.wDay));
    time->setTime(QTime(st.wHour, st.wMinute, st.wSecond));
}

void CEventFiltersDlg::OnOK()
{
    Choices choices;
    choices.nAllTimeRadio = EventFilterRadio(*this, IDC_EVT_PAST)->isChecked()     ? 1
                            : EventFilterRadio(*this, IDC_EVT_WINDOW)->isChecked() ? 2
                                                                                   : 0;
    choices.nPastTime = m_cbPastTime->currentIndex() >= 0 ? m_cbPastTime->currentIndex() : 0;
    if (choices.nAllTimeRadio != 1)
        choices.nPastTime = m_nPastTime;
    choices.dtAfter = ReadPair(m_afterDate, m_afterTime);
    choices.dtBefore = ReadPair(m_beforeDate, m_beforeTime);
    choices.nAllEventsRadio = EventFilterRadio(*this, IDC_EVT_SELECTED_TYPES)->isChecked() ? 1 : 0;
    for (int i = 0; i < m_lbEventTypes->count(); ++i)
        if (m_lbEventTypes->GetCheck(i) != 0)
            choices.checked.emplace_back(
                m_lbEventTypes->item(i)->text().toStdString(),
                static_cast<long>(m_lbEventTypes->item(i)->data(Qt::UserRole).toLongLong()));
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    const HKEY hSection = app != nullptr && app->GetAppSectionKey(kEventFiltersSection, key) == ERROR_SUCCESS
                              ? key.Handle()
                              : nullptr;
    std::string strRefusal;
    if (!Commit(choices, hSection, strRefusal))
    {
        zp::ui::UiMessageBox(this, strRefusal, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    EndDialog(zp::ui::IDOK);
}
