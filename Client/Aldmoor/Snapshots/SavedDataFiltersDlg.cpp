#include "Client/Aldmoor/Snapshots/SavedDataFiltersDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/PickerFormat.h"
#include "Client/Aldmoor/Snapshots/SnapshotStrings.h"
#include "Common/CheckListBoxEx.h"
#include "Common/RegistryUtil.h"
#include "Registry/RegistryKey.h"
#include "Time/LocaleFormat.h"
#include "Ui/StringTable.h"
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

#include <charconv>
#include <cmath>

namespace
{
constexpr int IDC_FILTER_ALL_TIMES = 1346;
constexpr int IDC_FILTER_PAST = 1348;
constexpr int IDC_FILTER_PAST_COMBO = 1349;
constexpr int IDC_FILTER_RANGE = 1303;
constexpr int IDC_FILTER_START_DATE = 1194;
constexpr int IDC_FILTER_START_TIME = 1195;
constexpr int IDC_FILTER_END_DATE = 1196;
constexpr int IDC_FILTER_END_TIME = 1197;
constexpr int IDC_FILTER_ALL_TOOLS = 1340;
constexpr int IDC_FILTER_SELECTED_TOOLS = 1305;
constexpr int IDC_FILTER_TOOLS = 1343;
constexpr int IDC_FILTER_HELP = 9;

const char* const kFiltersSection = "SavedDataFilters";

QRadioButton* Radio(const zp::ui::CDialog& dlg, int nID)
{
    return static_cast<QRadioButton*>(dlg.GetDlgItem(nID));
}
} // namespace

CSavedDataFiltersDlg::CSavedDataFiltersDlg(QWidget* parent) : CDialog(parent)
{
    AddSnapshotStrings();
    setObjectName("SavedDataFiltersDlg");
    setWindowTitle("Snapshot Filters");

    // 1. The kinds table, ended by an empty entry.
    m_tools = {{zp::ui::LoadResString(IDS_KIND_SPECTRUM_ANALYZER), 4, TRUE},
               {zp::ui::LoadResString(IDS_KIND_MONITORING_VIEW), 1, TRUE},
               {zp::ui::LoadResString(IDS_KIND_3D_VIEW), 2, TRUE},
               {zp::ui::LoadResString(IDS_KIND_DEMOD_ANALYZER), 16, TRUE},
               {std::string(), 0, FALSE}};

    // The controls, in the tab order of the resource.
    auto* timeBox = new QGroupBox("Filter by Date and Time", this);
    auto* timeLayout = new QGridLayout(timeBox);
    auto* timeGroup = new QButtonGroup(this);
    auto* allTimes = new QRadioButton("Show Snapshots with All Creation &Dates and Times", timeBox);
    auto* past = new QRadioButton("Show from the &past:", timeBox);
    auto* range = new QRadioButton("Show &created after:", timeBox);
    for (auto* radio : {allTimes, past, range})
        timeGroup->addButton(radio);
    m_cbPast = new QComboBox(timeBox);
    for (const char* item : {"1 hour", "1 day", "1 week", "1 month", "6 months"})
        m_cbPast->addItem(item);
    const LOCALE_TIME_FORMATS formats = GetLocaleTimeFormats();
    auto makeDate = [&]
    {
        auto* edit = new QDateEdit(timeBox);
        edit->setDisplayFormat(PickerFormat(formats.ShortDate));
        edit->setCalendarPopup(true);
        edit->setTimeSpec(Qt::LocalTime);
        return edit;
    };
    auto makeTime = [&]
    {
        auto* edit = new QTimeEdit(timeBox);
        edit->setDisplayFormat(PickerFormat(formats.Time));
        return edit;
    };
    m_startDate = makeDate();
    m_startTime = makeTime();
    m_endDate = makeDate();
    m_endTime = makeTime();
    timeLayout->addWidget(allTimes, 0, 0, 1, 3);
    timeLayout->addWidget(past, 1, 0);
    timeLayout->addWidget(m_cbPast, 1, 1, 1, 2);
    timeLayout->addWidget(range, 2, 0);
    timeLayout->addWidget(m_startDate, 2, 1);
    timeLayout->addWidget(m_startTime, 2, 2);
    timeLayout->addWidget(new QLabel("and before:", timeBox), 3, 0, Qt::AlignRight);
    timeLayout->addWidget(m_endDate, 3, 1);
    timeLayout->addWidget(m_endTime, 3, 2);
    SetDlgItem(IDC_FILTER_ALL_TIMES, allTimes);
    SetDlgItem(IDC_FILTER_PAST, past);
    SetDlgItem(IDC_FILTER_PAST_COMBO, m_cbPast);
    SetDlgItem(IDC_FILTER_RANGE, range);
    SetDlgItem(IDC_FILTER_START_DATE, m_startDate);
    SetDlgItem(IDC_FILTER_START_TIME, m_startTime);
    SetDlgItem(IDC_FILTER_END_DATE, m_endDate);
    SetDlgItem(IDC_FILTER_END_TIME, m_endTime);

    auto* toolsBox = new QGroupBox("Filter by Tool Type", this);
    auto* toolsLayout = new QVBoxLayout(toolsBox);
    auto* toolsGroup = new QButtonGroup(this);
    auto* allTools = new QRadioButton("Show Snapshots from All &Tools", toolsBox);
    auto* selectedTools = new QRadioButton("Show Snapshots from the Tools selected &below:", toolsBox);
    toolsGroup->addButton(allTools);
    toolsGroup->addButton(selectedTools);
    m_lbTools = new CCheckListBoxEx(toolsBox);
    m_lbTools->SetDlgCtrlID(IDC_FILTER_TOOLS);
    toolsLayout->addWidget(allTools);
    toolsLayout->addWidget(selectedTools);
    toolsLayout->addWidget(m_lbTools);
    SetDlgItem(IDC_FILTER_ALL_TOOLS, allTools);
    SetDlgItem(IDC_FILTER_SELECTED_TOOLS, selectedTools);
    SetDlgItem(IDC_FILTER_TOOLS, m_lbTools);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(IDC_FILTER_HELP, help);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this,
            []
            {
                if (CAldmoorApp* app = CAldmoorApp::Instance())
                    app->WinHelp(0x20000 + 170);
            });
    for (const int nID : {IDC_FILTER_ALL_TIMES, IDC_FILTER_PAST, IDC_FILTER_RANGE})
        connect(Radio(*this, nID), &QRadioButton::clicked, this, [this, nID] { OnTimeRadio(nID); });
    for (const int nID : {IDC_FILTER_ALL_TOOLS, IDC_FILTER_SELECTED_TOOLS})
        connect(Radio(*this, nID), &QRadioButton::clicked, this, [this, nID] { OnTypesRadio(nID); });

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch();
    auto* boxes = new QVBoxLayout;
    boxes->addWidget(timeBox);
    boxes->addWidget(toolsBox);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);

    // 2. to 6. The stored filter.
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app == nullptr || app->GetAppSectionKey(kFiltersSection, key) != ERROR_SUCCESS)
        return;
    m_strToolsList = CRegistryUtil::ReadString(key.Handle(), "strToolsList");
    m_nTypesRadio = static_cast<int>(CRegistryUtil::ReadDword(key.Handle(), "nAllTypesRadio"));
    m_nTimeRadio = static_cast<int>(CRegistryUtil::ReadDword(key.Handle(), "nAllTimeRadio"));
    m_nPastValue = static_cast<int>(CRegistryUtil::ReadDword(key.Handle(), "nPastValue"));
    if (m_nTimeRadio == 1)
    {
        m_wParmsMask = static_cast<WORD>((m_wParmsMask & ~SC_PARM_ALL) | SC_PARM_PERIOD);
        m_nPeriod = PeriodOf(m_nPastValue);
        m_dtAfter = CZPDateTime::GetCurrentTime() - COleDateTimeSpan(PeriodSpanDays(m_nPastValue));
    }
    if (m_nTimeRadio == 2)
    {
        m_wParmsMask = static_cast<WORD>((m_wParmsMask & ~SC_PARM_ALL) | SC_PARM_AFTER | SC_PARM_BEFORE);
        DATE dt = 0;
        if (ParseOleDate(CRegistryUtil::ReadString(key.Handle(), "dtAfterDate"), dt))
            m_dtAfter.SetOleDate(dt);
        dt = 0;
        if (ParseOleDate(CRegistryUtil::ReadString(key.Handle(), "dtBeforeDate"), dt))
            m_dtBefore.SetOleDate(dt);
    }
    if (m_nTypesRadio == 1 && !m_strToolsList.empty())
    {
        m_wParmsMask = static_cast<WORD>((m_wParmsMask & ~SC_PARM_ALL) | SC_PARM_TYPES);
        for (const std::string& piece : SplitList(m_strToolsList))
            for (const Tool& tool : m_tools)
                if (!tool.name.empty() && tool.name == piece)
                    m_wTypeMask = static_cast<WORD>(m_wTypeMask | tool.wMask);
    }
}

double CSavedDataFiltersDlg::PeriodSpanDays(int nPastValue)
{
    switch (nPastValue)
    {
    case 0:
        return 1.0 / 24.0;
    case 1:
        return 1.0;
    case 2:
        return 7.0;
    case 3:
        return 30.0;
    default:
        return 182.0;
    }
}

int CSavedDataFiltersDlg::PeriodOf(int nPastValue)
{
    return nPastValue >= 0 && nPastValue <= 3 ? nPastValue : 4;
}

std::string CSavedDataFiltersDlg::FormatOleDate(DATE dt)
{
    // "%0.9f" without the user's decimal separator.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, dt, std::chars_format::fixed, 9);
    return std::string(text, result.ptr);
}

BOOL CSavedDataFiltersDlg::ParseOleDate(const std::string& text, DATE& dt)
{
    std::string number = text;
    while (!number.empty() && (number.front() == ' ' || number.front() == '\t'))
        number.erase(number.begin());
    // A value that a client of the older form wrote under a decimal-comma locale.
    if (const auto comma = number.find(',');
        comma != std::string::npos && number.find('.') == std::string::npos)
        number[comma] = '.';
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc() || result.ptr == number.data() || !std::isfinite(value))
        return FALSE;
    dt = value;
    return TRUE;
}

std::vector<std::string> CSavedDataFiltersDlg::SplitList(const std::string& list)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = list.find(';', start);
        pieces.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

void CSavedDataFiltersDlg::GetQueryParameters(WORD& wTypeMask, WORD& wParmsMask)
{
    if (m_nTimeRadio == 1)
        m_dtAfter = CZPDateTime::GetCurrentTime() - COleDateTimeSpan(PeriodSpanDays(m_nPastValue));
    wTypeMask = m_wTypeMask;
    wParmsMask = m_wParmsMask;
}

std::string CSavedDataFiltersDlg::GetDescription() const
{
    std::string text;
    switch (m_nTimeRadio)
    {
    case 1:
    {
        static const char* const names[5] = {"Past Hour", "Past Day", "Past Week", "Past Month",
                                             "Past 6 Months"};
        text = names[m_nPeriod >= 0 && m_nPeriod <= 4 ? m_nPeriod : 4];
        break;
    }
    case 2:
    {
        auto spell = [](const CZPDateTime& dt)
        {
            std::string date, time;
            (void)CZPDateTime::FormatDateOf(date, &dt, TRUE, TRUE);
            (void)CZPDateTime::FormatTimeOf(time, &dt, TRUE, TRUE);
            return date + " " + time;
        };
        text = spell(m_dtAfter) + "-" + spell(m_dtBefore);
        break;
    }
    default:
        text = "Show All Times";
    }
    const std::string lineEnd = zp::ui::LoadResString(IDS_FILTER_LINE_END);
    text += lineEnd;
    text += m_bPortMode ? m_strSources : std::string("Show All Sources");
    text += lineEnd;
    text += m_nTypesRadio == 0 ? std::string("Show All Snapshot Types") : m_strToolsList;
    return text;
}

void CSavedDataFiltersDlg::ClearPortFilter()
{
    m_wParmsMask = static_cast<WORD>(m_wParmsMask & ~SC_PARM_SOURCE_NAMES);
    m_strSources.clear();
    m_aUids.clear();
}

void CSavedDataFiltersDlg::AddPortFilter(long lUid, const std::string& strLabel)
{
    m_wParmsMask = static_cast<WORD>((m_wParmsMask & ~SC_PARM_ALL) | SC_PARM_SOURCE_NAMES);
    m_aUids.push_back(lUid);
    if (!m_strSources.empty())
        m_strSources += ";";
    m_strSources += strLabel;
}

void CSavedDataFiltersDlg::EnableTimeControls(bool bCombo, bool bRange)
{
    m_cbPast->setEnabled(bCombo);
    for (QWidget* w : std::initializer_list<QWidget*>{m_startDate, m_startTime, m_endDate, m_endTime})
        w->setEnabled(bRange);
}

BOOL CSavedDataFiltersDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // 1. The enabled kinds, each with its mask.
    m_lbTools->clear();
    for (const Tool& tool : m_tools)
        if (tool.bEnabled && !tool.name.empty())
        {
            const int n = m_lbTools->AddString(tool.name);
            m_lbTools->item(n)->setData(Qt::UserRole, static_cast<int>(tool.wMask));
        }
    // 3. The time radio and its controls.
    const int timeIds[3] = {IDC_FILTER_ALL_TIMES, IDC_FILTER_PAST, IDC_FILTER_RANGE};
    Radio(*this, timeIds[m_nTimeRadio >= 0 && m_nTimeRadio <= 2 ? m_nTimeRadio : 0])->setChecked(true);
    m_cbPast->setCurrentIndex(-1);
    // Outside the range mode the pickers offer the present, where a user choosing a range starts.
    const CZPDateTime now = CZPDateTime::GetCurrentTime();
    WritePair(now, m_startDate, m_startTime);
    WritePair(now, m_endDate, m_endTime);
    if (m_nTimeRadio == 1)
    {
        m_cbPast->setCurrentIndex(m_nPastValue >= 0 && m_nPastValue < m_cbPast->count() ? m_nPastValue : -1);
        EnableTimeControls(true, false);
    }
    else if (m_nTimeRadio == 2)
    {
        EnableTimeControls(false, true);
        WritePair(m_dtAfter, m_startDate, m_startTime);
        WritePair(m_dtBefore, m_endDate, m_endTime);
    }
    else
        EnableTimeControls(false, false);
    // 4. The types radio and the checked kinds.
    Radio(*this, m_nTypesRadio == 1 ? IDC_FILTER_SELECTED_TOOLS : IDC_FILTER_ALL_TOOLS)->setChecked(true);
    m_lbTools->setEnabled(m_nTypesRadio == 1);
    if (m_nTypesRadio == 1 && !m_strToolsList.empty())
    {
        const auto pieces = SplitList(m_strToolsList);
        for (int i = 0; i < m_lbTools->count(); ++i)
        {
            const std::string text = m_lbTools->item(i)->text().toStdString();
            if (std::find(pieces.begin(), pieces.end(), text) != pieces.end())
                m_lbTools->SetCheck(i, 1);
        }
    }
    return TRUE;
}

void CSavedDataFiltersDlg::OnTimeRadio(int nID)
{
    if (nID == IDC_FILTER_ALL_TIMES)
        EnableTimeControls(false, false);
    else if (nID == IDC_FILTER_PAST)
    {
        if (m_cbPast->currentIndex() < 0)
        {
            m_cbPast->setCurrentIndex(0);
            m_nPastValue = 0;
        }
        EnableTimeControls(true, false);
    }
    else
        EnableTimeControls(false, true);
}

void CSavedDataFiltersDlg::OnTypesRadio(int nID)
{
    m_lbTools->setEnabled(nID == IDC_FILTER_SELECTED_TOOLS);
}

CZPDateTime CSavedDataFiltersDlg::ReadPair(const QDateEdit* date, const QTimeEdit* time)
{
    const QDate d = date->date();
    const QTime t = time->time();
    CZPDateTime dt;
    (void)dt.SetDateAndTime(COleDateTime(d.year(), d.month(), d.day(), 0, 0, 0),
                            COleDateTime(1899, 12, 30, t.hour(), t.minute(), t.second()), TRUE, FALSE);
    return dt;
}

void CSavedDataFiltersDlg::WritePair(const CZPDateTime& dt, QDateEdit* date, QTimeEdit* time)
{
    SYSTEMTIME st{};
    if (dt.GetLocalSystemTime(&st) < 0)
        return;
    date->setDate(QDate(st.wYear, st.wMonth, st.wDay));
    time->setTime(QTime(st.wHour, st.wMinute, st.wSecond));
}

void CSavedDataFiltersDlg::OnOK()
{
    // 1. The dialog's choices; nothing of the filter changes until both checks have passed.
    const int nTimeRadio = Radio(*this, IDC_FILTER_PAST)->isChecked()    ? 1
                           : Radio(*this, IDC_FILTER_RANGE)->isChecked() ? 2
                                                                         : 0;
    const int nTypesRadio = Radio(*this, IDC_FILTER_SELECTED_TOOLS)->isChecked() ? 1 : 0;
    WORD wParmsMask = SC_PARM_ALL;
    WORD wTypeMask = 0;
    std::string strToolsList;
    CZPDateTime dtAfter = m_dtAfter, dtBefore = m_dtBefore;
    int nPastValue = m_nPastValue, nPeriod = m_nPeriod;
    // 2. The range.
    if (nTimeRadio == 2)
    {
        dtAfter = ReadPair(m_startDate, m_startTime);
        dtBefore = ReadPair(m_endDate, m_endTime);
        if (!(dtAfter < dtBefore))
        {
            zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_FILTER_AFTER_NOT_BEFORE),
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return;
        }
        wParmsMask = static_cast<WORD>((wParmsMask & ~SC_PARM_ALL) | SC_PARM_AFTER | SC_PARM_BEFORE);
    }
    // 3. The period.
    if (nTimeRadio == 1)
    {
        nPastValue = m_cbPast->currentIndex() >= 0 ? m_cbPast->currentIndex() : 0;
        dtAfter = CZPDateTime::GetCurrentTime() - COleDateTimeSpan(PeriodSpanDays(nPastValue));
        wParmsMask = static_cast<WORD>((wParmsMask & ~SC_PARM_ALL) | SC_PARM_PERIOD);
        nPeriod = PeriodOf(nPastValue);
    }
    // 4. The kinds.
    if (nTypesRadio == 1)
    {
        for (int i = 0; i < m_lbTools->count(); ++i)
            if (m_lbTools->GetCheck(i) != 0)
            {
                strToolsList += m_lbTools->item(i)->text().toStdString() + ";";
                wTypeMask = static_cast<WORD>(wTypeMask | m_lbTools->item(i)->data(Qt::UserRole).toInt());
            }
        if (strToolsList.empty())
        {
            zp::ui::UiMessageBox(this, "Select tools to filter by",
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return;
        }
        wParmsMask = static_cast<WORD>((wParmsMask & ~SC_PARM_ALL) | SC_PARM_TYPES);
    }
    // 5. Kept and stored.
    m_nTimeRadio = nTimeRadio;
    m_nTypesRadio = nTypesRadio;
    m_wParmsMask = wParmsMask;
    m_wTypeMask = wTypeMask;
    m_strToolsList = strToolsList;
    m_dtAfter = dtAfter;
    m_dtBefore = dtBefore;
    m_nPastValue = nPastValue;
    m_nPeriod = nPeriod;
    zp::reg::CRegistryKey key;
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetAppSectionKey(kFiltersSection, key) == ERROR_SUCCESS)
    {
        if (nTimeRadio == 2)
        {
            (void)CRegistryUtil::WriteString(key.Handle(), "dtBeforeDate",
                                             FormatOleDate(m_dtBefore.m_dtValue.m_dt));
            (void)CRegistryUtil::WriteString(key.Handle(), "dtAfterDate",
                                             FormatOleDate(m_dtAfter.m_dtValue.m_dt));
        }
        (void)CRegistryUtil::WriteString(key.Handle(), "strToolsList", m_strToolsList);
        (void)CRegistryUtil::WriteDword(key.Handle(), "nAllTypesRadio", static_cast<DWORD>(m_nTypesRadio));
        (void)CRegistryUtil::WriteDword(key.Handle(), "nAllTimeRadio", static_cast<DWORD>(m_nTimeRadio));
        (void)CRegistryUtil::WriteDword(key.Handle(), "nPastValue", static_cast<DWORD>(m_nPastValue));
    }
    EndDialog(zp::ui::IDOK);
}
