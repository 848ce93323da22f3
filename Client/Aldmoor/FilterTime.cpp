/*
 * Carries a time filter between its three forms: the controls on screen, instants, and decimal
 * text in the settings. In the box, Show puts a stored choice into the controls, OnRadio keeps the
 * enabled state in step with the user's clicks, and the getters read the choice back when the
 * dialog wants it. The free functions turn a period index into a start instant and store or load
 * the window. The box finds its radios through the dialog's ids, so these must stay registered as
 * the constructor leaves them.
 */
#include "Client/Aldmoor/FilterTime.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/PickerFormat.h"
#include "Common/CheckListBoxEx.h"
#include "Common/RegistryUtil.h"
#include "Time/LocaleFormat.h"
#include "Ui/Dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace
{
CZPDateTime FilterReadPair(const QDateEdit* date, const QTimeEdit* time)
{
    const QDate d = date->date();
    const QTime t = time->time();
    // 1899-12-30 is day zero of an OLE date, so the second argument holds just the time of day:
    // 18:00:00 is 0.75.
    CZPDateTime dt;
    (void)dt.SetDateAndTime(COleDateTime(d.year(), d.month(), d.day(), 0, 0, 0),
                            COleDateTime(1899, 12, 30, t.hour(), t.minute(), t.second()), TRUE, FALSE);
    return dt;
}

void FilterWritePair(const CZPDateTime& dt, QDateEdit* date, QTimeEdit* time)
{
    SYSTEMTIME st{};
    // Without a local time for dt the pickers keep what they show; in Show that is the present,
    // written just before.
    if (dt.GetLocalSystemTime(&st) < 0)
        return;
    date->setDate(QDate(st.wYear, st.wMonth, st.wDay));
    // Milliseconds are not carried over, so an instant shown here and read back by FilterReadPair
    // is cut to the whole second.
    time->setTime(QTime(st.wHour, st.wMinute, st.wSecond));
}
} // namespace

double FilterPastSpanDays(int nPast)
{
    switch (nPast)
    {
    case 0:
        // Spans count in days, so an hour is 1/24, about 0.0417.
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

CZPDateTime FilterPastStart(int nPast)
{
    return CZPDateTime::GetCurrentTime() - COleDateTimeSpan(FilterPastSpanDays(nPast));
}

int FilterPeriodOf(int nPast)
{
    // An index outside 0 to 3, such as -1 or 7, gives 4, in line with the 182 days
    // FilterPastSpanDays uses for it.
    return nPast >= 0 && nPast <= 3 ? nPast : 4;
}

std::string FilterFormatOleDate(DATE dt)
{
    char text[64];
    // Nine decimals of a day resolve about 0.09 milliseconds: 45000.5 becomes "45000.500000000".
    // OLE dates up to the year 9999 have at most seven digits before the point, so the buffer is
    // ample.
    const auto result = std::to_chars(text, text + sizeof text, dt, std::chars_format::fixed, 9);
    return std::string(text, result.ptr);
}

BOOL FilterParseOleDate(const std::string& text, DATE& dt)
{
    std::string number = text;
    // std::from_chars skips no leading blanks and would find no number behind them.
    while (!number.empty() && (number.front() == ' ' || number.front() == '\t'))
        number.erase(number.begin());
    // "45000,5" is read as 45000.5. A text that also has a point keeps its comma, and the number
    // then ends there: "1,234.5" gives 1.
    if (const auto comma = number.find(',');
        comma != std::string::npos && number.find('.') == std::string::npos)
        number[comma] = '.';
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars accepts "inf" and "nan", which isfinite turns away. Text after the number is
    // ignored, and dt is written only on success, so a caller's value survives a FALSE.
    if (result.ec != std::errc() || result.ptr == number.data() || !std::isfinite(value))
        return FALSE;
    dt = value;
    return TRUE;
}

void FilterLoadWindow(HKEY hSection, CZPDateTime& dtAfter, CZPDateTime& dtBefore)
{
    DATE dt = 0;
    if (FilterParseOleDate(CRegistryUtil::ReadString(hSection, "dtAfterDate"), dt))
        dtAfter.SetOleDate(dt);
    dt = 0;
    if (FilterParseOleDate(CRegistryUtil::ReadString(hSection, "dtBeforeDate"), dt))
        dtBefore.SetOleDate(dt);
}

void FilterStoreWindow(HKEY hSection, const CZPDateTime& dtAfter, const CZPDateTime& dtBefore)
{
    (void)CRegistryUtil::WriteString(hSection, "dtBeforeDate", FilterFormatOleDate(dtBefore.m_dtValue.m_dt));
    (void)CRegistryUtil::WriteString(hSection, "dtAfterDate", FilterFormatOleDate(dtAfter.m_dtValue.m_dt));
}

// The loop ends at the piece that has no ";" after it, so there is one piece more than there are
// separators: "a;;b" gives "a", "" and "b", and an empty list gives one empty piece.
std::vector<std::string> FilterSplitList(const std::string& list)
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

// The widgets all have a Qt parent, the box or the dialog, so the returned pointers are not the
// caller's to delete. The caller still has to place pBox in a layout.
FilterListBox MakeFilterListBox(zp::ui::CDialog& dlg, const char* title, const char* allText,
                                const char* selectedText, int nAllId, int nSelectedId, int nListId)
{
    FilterListBox made;
    made.pBox = new QGroupBox(title, &dlg);
    auto* layout = new QVBoxLayout(made.pBox);
    auto* group = new QButtonGroup(&dlg);
    auto* all = new QRadioButton(allText, made.pBox);
    auto* selected = new QRadioButton(selectedText, made.pBox);
    group->addButton(all);
    group->addButton(selected);
    CCheckListBoxEx* list = made.pList = new CCheckListBoxEx(made.pBox);
    list->SetDlgCtrlID(nListId);
    layout->addWidget(all);
    layout->addWidget(selected);
    layout->addWidget(list);
    dlg.SetDlgItem(nAllId, all);
    dlg.SetDlgItem(nSelectedId, selected);
    dlg.SetDlgItem(nListId, list);
    // Qt emits clicked for the user's clicks but not for setChecked, so a dialog that checks a
    // radio in code must set the list's enabled state itself.
    QObject::connect(all, &QRadioButton::clicked, &dlg, [list] { list->setEnabled(false); });
    QObject::connect(selected, &QRadioButton::clicked, &dlg, [list] { list->setEnabled(true); });
    return made;
}

QVBoxLayout* MakeFilterButtons(zp::ui::CDialog& dlg, int nHelpId, int nDialogId,
                               const std::function<void()>& onOK, const std::function<void()>& onCancel)
{
    auto* ok = new QPushButton("OK", &dlg);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", &dlg);
    auto* help = new QPushButton("Help", &dlg);
    dlg.SetDlgItem(zp::ui::IDOK, ok);
    dlg.SetDlgItem(zp::ui::IDCANCEL, cancel);
    dlg.SetDlgItem(nHelpId, help);
    // The connection keeps its own copy of the callback, so the caller's std::function may go
    // after this call; what it captured must last as long as the dialog.
    QObject::connect(ok, &QPushButton::clicked, &dlg, onOK);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, onCancel);
    // The id is captured by value because the click comes after this function has returned.
    QObject::connect(help, &QPushButton::clicked, &dlg,
                     [nDialogId]
                     {
                         if (CAldmoorApp* app = CAldmoorApp::Instance())
                             app->WinHelp(0x20000 + nDialogId);
                     });
    // The layout has no parent yet; the caller takes it over by adding it to the dialog's layout.
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch();
    return buttons;
}

CFilterTimeBox::CFilterTimeBox(zp::ui::CDialog& dlg, const char* allTimesText, const Ids& ids,
                               std::function<void()> onPastDefaulted)
    : m_dlg(dlg), m_ids(ids), m_onPastDefaulted(std::move(onPastDefaulted))
{
    // The controls, in the tab order of the resource.
    m_box = new QGroupBox("Filter by Date and Time", &dlg);
    auto* layout = new QGridLayout(m_box);
    auto* group = new QButtonGroup(&dlg);
    auto* allTimes = new QRadioButton(allTimesText, m_box);
    auto* past = new QRadioButton("Show from the &past:", m_box);
    auto* window = new QRadioButton("Show &created after:", m_box);
    for (auto* radio : {allTimes, past, window})
        group->addButton(radio);
    m_cbPast = new QComboBox(m_box);
    // The row order must match the cases of FilterPastSpanDays, because PastIndex hands the row
    // number on as the period index: row 0 is 1/24 day, row 4 is 182 days.
    for (const char* item : {"1 hour", "1 day", "1 week", "1 month", "6 months"})
        m_cbPast->addItem(item);
    const LOCALE_TIME_FORMATS formats = GetLocaleTimeFormats();
    auto makeDate = [&]
    {
        auto* edit = new QDateEdit(m_box);
        edit->setDisplayFormat(PickerFormat(formats.ShortDate));
        edit->setCalendarPopup(true);
        edit->setTimeSpec(Qt::LocalTime);
        return edit;
    };
    auto makeTime = [&]
    {
        auto* edit = new QTimeEdit(m_box);
        edit->setDisplayFormat(PickerFormat(formats.Time));
        return edit;
    };
    m_afterDate = makeDate();
    m_afterTime = makeTime();
    m_beforeDate = makeDate();
    m_beforeTime = makeTime();
    layout->addWidget(allTimes, 0, 0, 1, 3);
    layout->addWidget(past, 1, 0);
    layout->addWidget(m_cbPast, 1, 1, 1, 2);
    layout->addWidget(window, 2, 0);
    layout->addWidget(m_afterDate, 2, 1);
    layout->addWidget(m_afterTime, 2, 2);
    layout->addWidget(new QLabel("and before:", m_box), 3, 0, Qt::AlignRight);
    layout->addWidget(m_beforeDate, 3, 1);
    layout->addWidget(m_beforeTime, 3, 2);
    // Show and Radio look the three radios up by these ids and cast them to QRadioButton, so the
    // ids must be distinct and stay bound to these controls.
    dlg.SetDlgItem(ids.nAllTimes, allTimes);
    dlg.SetDlgItem(ids.nPast, past);
    dlg.SetDlgItem(ids.nPastCombo, m_cbPast);
    dlg.SetDlgItem(ids.nWindow, window);
    dlg.SetDlgItem(ids.nAfterDate, m_afterDate);
    dlg.SetDlgItem(ids.nAfterTime, m_afterTime);
    dlg.SetDlgItem(ids.nBeforeDate, m_beforeDate);
    dlg.SetDlgItem(ids.nBeforeTime, m_beforeTime);
    // The init capture copies the id, since a C++17 lambda cannot capture a structured binding by
    // name. The handlers also hold this, so the box object must keep its address and live as long
    // as the dialog can deliver clicks.
    for (auto [radio, nID] : {std::pair{allTimes, ids.nAllTimes}, {past, ids.nPast}, {window, ids.nWindow}})
        QObject::connect(radio, &QRadioButton::clicked, &dlg, [this, nID = nID] { OnRadio(nID); });
}

void CFilterTimeBox::Enable(bool bCombo, bool bWindow)
{
    m_cbPast->setEnabled(bCombo);
    for (QWidget* w : std::initializer_list<QWidget*>{m_afterDate, m_afterTime, m_beforeDate, m_beforeTime})
        w->setEnabled(bWindow);
}

void CFilterTimeBox::OnRadio(int nID)
{
    if (nID == m_ids.nAllTimes)
        Enable(false, false);
    else if (nID == m_ids.nPast)
    {
        // Show leaves the list without a selection unless it shows a valid period. A click that
        // finds a selection keeps it and runs no callback.
        if (m_cbPast->currentIndex() < 0)
        {
            m_cbPast->setCurrentIndex(0);
            // The callback is optional, and calling an empty std::function would throw
            // std::bad_function_call.
            if (m_onPastDefaulted)
                m_onPastDefaulted();
        }
        Enable(true, false);
    }
    else
        Enable(false, true);
}

void CFilterTimeBox::Show(int nRadio, int nPast, const CZPDateTime& dtAfter, const CZPDateTime& dtBefore)
{
    const int timeIds[3] = {m_ids.nAllTimes, m_ids.nPast, m_ids.nWindow};
    // An nRadio outside 0 to 2 checks the all-times radio, matching the last branch below.
    // setChecked does not reach OnRadio, so each branch calls Enable itself.
    static_cast<QRadioButton*>(m_dlg.GetDlgItem(timeIds[nRadio >= 0 && nRadio <= 2 ? nRadio : 0]))
        ->setChecked(true);
    m_cbPast->setCurrentIndex(-1);
    // Outside the window mode the pickers offer the present, where a user choosing a window starts.
    const CZPDateTime now = CZPDateTime::GetCurrentTime();
    FilterWritePair(now, m_afterDate, m_afterTime);
    FilterWritePair(now, m_beforeDate, m_beforeTime);
    if (nRadio == 1)
    {
        // With five periods, 0 to 4 select a row; 5 or -1 leaves the list without a selection.
        m_cbPast->setCurrentIndex(nPast >= 0 && nPast < m_cbPast->count() ? nPast : -1);
        Enable(true, false);
    }
    else if (nRadio == 2)
    {
        Enable(false, true);
        FilterWritePair(dtAfter, m_afterDate, m_afterTime);
        FilterWritePair(dtBefore, m_beforeDate, m_beforeTime);
    }
    else
        Enable(false, false);
}

int CFilterTimeBox::Radio() const
{
    auto checked = [this](int nID) { return static_cast<QRadioButton*>(m_dlg.GetDlgItem(nID))->isChecked(); };
    // All times is the fallback, so 0 also comes back when no radio is checked.
    return checked(m_ids.nPast) ? 1 : checked(m_ids.nWindow) ? 2 : 0;
}

int CFilterTimeBox::PastIndex() const
{
    return m_cbPast->currentIndex() >= 0 ? m_cbPast->currentIndex() : 0;
}

CZPDateTime CFilterTimeBox::After() const
{
    return FilterReadPair(m_afterDate, m_afterTime);
}

CZPDateTime CFilterTimeBox::Before() const
{
    return FilterReadPair(m_beforeDate, m_beforeTime);
}
