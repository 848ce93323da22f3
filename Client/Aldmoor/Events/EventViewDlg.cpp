/*
 * Runs the event log window over one server connection, which is made in the constructor and
 * released in the destructor. Each showing goes through OnInitDialog to StartRetrieval, which
 * learns the number of pages, and RequestSegment, which fetches one page into m_pages.
 * ShowCurrentPage then draws the page through FillEventList. The list, m_rows and the current page
 * of m_pages have to agree, because OnProperties goes from one to the next. Conclude ends a
 * retrieval on the server before a refresh starts another and when the showing ends.
 */
#include "Client/Aldmoor/Events/EventViewDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CallError.h"
#include "Client/Aldmoor/Events/EventExport.h"
#include "Client/Aldmoor/Events/EventReport.h"
#include "Client/Aldmoor/Events/EventStrings.h"
#include "Client/Aldmoor/Events/EventViewDetails.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ListCtrlEx.h"
#include "Common/RegistryUtil.h"
#include "Common/ReportServerError.h"
#include "Common/ZPInterfaceHelper.h"
#include "Registry/RegistryKey.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
constexpr int IDC_EVT_VIEW_HELP = 9;
const char* const kEventListSection = "EventListCtrl";

// Asked of the application at each use, so a renamed threshold shows with the next page drawn or
// box opened. Without an application the four names are empty.
ThresholdViolationNames EventViewViolationNames()
{
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        return app->GetThresholdViolationNames();
    return {};
}

void EventViewMessage(QWidget* parent, const std::string& text)
{
    zp::ui::UiMessageBox(parent, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}
} // namespace

CEventViewDlg::CEventViewDlg(QWidget* parent) : CDialog(parent)
{
    AddEventStrings();
    setObjectName("EventViewDlg");
    setWindowTitle("Event Log");

    m_listEvents = new CListCtrlEx(this);
    m_listEvents->setObjectName("EventList");
    // Qt must not reorder the items itself: the rows arrive sorted by date, and a header click
    // only changes the stored sort in OnColumnClick.
    m_listEvents->setSortingEnabled(false);
    SetDlgItem(IDC_EVT_LIST, m_listEvents);
    auto* filterLabel = new QLabel("&Applied Filters:", this);
    m_filterEdit = new QPlainTextEdit(this);
    m_filterEdit->setReadOnly(true);
    m_filterEdit->setFixedHeight(MapDialogRect(0, 0, 0, 30).height());
    filterLabel->setBuddy(m_filterEdit);
    SetDlgItem(IDC_EVT_APPLIED_FILTERS, m_filterEdit);
    auto* setFilters = new QPushButton("&Set Filters", this);
    m_btnProperties = new QPushButton("&Properties", this);
    m_btnPrev = new QPushButton("Pre&v", this);
    m_btnNext = new QPushButton("&Next", this);
    auto* refresh = new QPushButton("&Refresh", this);
    auto* print = new QPushButton("&Print", this);
    auto* exportButton = new QPushButton("E&xport", this);
    auto* close = new QPushButton("&Close", this);
    close->setDefault(true);
    auto* help = new QPushButton("Help", this);
    SetDlgItem(IDC_EVT_SET_FILTERS, setFilters);
    SetDlgItem(IDC_EVT_PROPERTIES, m_btnProperties);
    SetDlgItem(IDC_EVT_PREV, m_btnPrev);
    SetDlgItem(IDC_EVT_NEXT, m_btnNext);
    SetDlgItem(IDC_EVT_REFRESH, refresh);
    SetDlgItem(IDC_EVT_PRINT, print);
    SetDlgItem(IDC_EVT_EXPORT, exportButton);
    SetDlgItem(zp::ui::IDOK, close);
    SetDlgItem(IDC_EVT_VIEW_HELP, help);
    connect(setFilters, &QPushButton::clicked, this, [this] { OnSetFilters(); });
    connect(m_btnProperties, &QPushButton::clicked, this, [this] { OnProperties(); });
    connect(m_btnPrev, &QPushButton::clicked, this, [this] { OnPrev(); });
    connect(m_btnNext, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(print, &QPushButton::clicked, this, [this] { OnPrint(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
    connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(help, &QPushButton::clicked, this,
            []
            {
                if (CAldmoorApp* app = CAldmoorApp::Instance())
                    app->WinHelp(0x20000 + 106);
            });
    connect(m_listEvents, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_btnProperties->setEnabled(m_listEvents->GetNextSelectedItem(-1) >= 0); });
    connect(m_listEvents, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*, int) { OnProperties(); });
    // With Qt's sorting off the header has to be made clickable here, or sectionClicked would not
    // be emitted.
    m_listEvents->header()->setSectionsClickable(true);
    connect(m_listEvents->header(), &QHeaderView::sectionClicked, this,
            [this](int nColumn) { OnColumnClick(nColumn); });

    auto* pageButtons = new QHBoxLayout;
    for (QPushButton* b : {setFilters, m_btnProperties, m_btnPrev, m_btnNext, refresh, print, exportButton})
        pageButtons->addWidget(b);
    pageButtons->addStretch();
    pageButtons->addWidget(close);
    pageButtons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_listEvents, 1);
    layout->addWidget(filterLabel);
    layout->addWidget(m_filterEdit);
    layout->addLayout(pageButtons);
    const QRect size = MapDialogRect(0, 0, 340, 220);
    resize(size.width(), size.height());

    // 1. The connection, once for the run.
    m_hrConnect = m_connection.Connect(GetServerName(), TRUE);
    // The result is kept in m_hrConnect for GetConnectResult. The dialog is not on show yet, so
    // the message gets no parent.
    if (FAILED(m_hrConnect))
    {
        char code[32];
        std::snprintf(code, sizeof code, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                      static_cast<unsigned>(m_hrConnect));
        EventViewMessage(nullptr, FormatMessageText(zp::ui::LoadResString(IDS_EVENT_NO_SERVER), {code}));
    }
}

CEventViewDlg::~CEventViewDlg()
{
    m_connection.Release();
}

int CEventViewDlg::DoModal()
{
    const int nResult = CDialog::DoModal();
    // Runs however the dialog was closed, and only after it has closed: a refresh or an export
    // during the showing still reads m_bFilterBySources, which OnDestroy clears.
    OnDestroy();
    return nResult;
}

BOOL CEventViewDlg::OnInitDialog()
{
    zp::ui::CWaitCursor wait;
    // 3.1.
    CDialog::OnInitDialog();
    m_listEvents->DeleteAllItems();
    // The one object is shown many times, so the columns of the last showing are removed before
    // the four are added again below.
    m_listEvents->setColumnCount(0);
    m_rows.clear();
    m_pages.Reset(0);
    if (!m_connection.IsConnected())
    {
        // No columns have been added at this point, and OnDestroy relies on that to leave the
        // stored widths alone.
        EndDialog(0);
        return TRUE;
    }
    // 3.2.
    const struct
    {
        UINT nText;
        int nWidth;
    } columns[4] = {{IDS_EVENT_COL_TYPE, 150},
                    {IDS_EVENT_COL_SOURCE, 103},
                    {IDS_EVENT_COL_DATE, 111},
                    {IDS_EVENT_COL_ID, 55}};
    for (int i = 0; i < 4; ++i)
        (void)m_listEvents->AddColumn(zp::ui::LoadResString(columns[i].nText), i, columns[i].nWidth);
    (void)m_listEvents->SetColumnWidth(0, 150);
    m_btnPrev->setEnabled(false);
    m_btnProperties->setEnabled(false);
    m_nSortColumn = 2;
    m_bSortAscending = FALSE;
    m_nRetrievalType = 0;
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        zp::reg::CRegistryKey key;
        if (app->GetAppSectionKey(kEventListSection, key) == ERROR_SUCCESS)
        {
            // The columns must exist before their stored widths are applied, so this follows the
            // AddColumn loop and replaces the default widths.
            m_listEvents->LoadColumnWidths(key.Handle());
            CListCtrlEx::ReadSortSettings(key.Handle(), m_nSortColumn, m_bSortAscending);
        }
        zp::reg::CRegistryKey settings;
        if (app->GetAppSectionKey("Settings", settings) == ERROR_SUCCESS)
            m_nRetrievalType = static_cast<int>(CRegistryUtil::ReadDword(settings.Handle(), "LogViewLevel"));
    }
    // 3.3. to 3.5.
    StartRetrieval();
    return TRUE;
}

// The callers empty the list first. When the call fails or the filter matches no pages, nothing is
// drawn here and the list stays empty.
void CEventViewDlg::StartRetrieval()
{
    const EventQuery query = m_Filters.MakeQuery(m_bFilterBySources, m_nRetrievalType);
    ShowFilterDescription();
    int nParts = 0, nResult = 0;
    const HRESULT hr = m_connection.Retrieve(GetSecurityToken(), query, nParts, nResult);
    // The old pages go before the result is looked at, so a failed call leaves nothing to page
    // through.
    m_pages.Reset(0);
    if (FAILED(hr))
        ReportServerError(hr);
    else if (nResult != 0)
        ShowCallError(nResult, this);
    else
    {
        // The page count must be set before the first segment is requested, as RequestSegment
        // works on the counters of m_pages.
        m_pages.Reset(nParts);
        if (nParts > 0)
            RequestSegment();
    }
    UpdateButtons();
}

void CEventViewDlg::RequestSegment()
{
    // BeginFetch has to be followed by exactly one of AddFetched, when the page is good, and
    // FetchFailed, when it is not; otherwise the page counters would not match the pages held.
    m_pages.BeginFetch();
    EventPage page;
    int nResult = 0;
    BOOL bShapeOk = TRUE;
    // Counted before the call, so a request that fails is counted too.
    ++m_nSegmentCalls;
    const HRESULT hr = m_connection.SendSegment(GetSecurityToken(), page, nResult, bShapeOk);
    // Three things can go wrong separately: the call itself (hr), the server's own return code
    // (nResult) and the layout of the page (bShapeOk). The messages below test them in that order,
    // since the later values mean little when an earlier one failed.
    if (SUCCEEDED(hr) && nResult == 0 && bShapeOk)
    {
        m_pages.AddFetched(std::move(page));
        ShowCurrentPage();
        return;
    }
    m_pages.FetchFailed();
    if (FAILED(hr))
        ReportServerError(hr);
    else if (nResult != 0)
        ShowCallError(nResult, this);
    else
        EventViewMessage(this, zp::ui::LoadResString(IDS_EVENT_BAD_SEGMENT));
    // The page on show before the request stays.
    ShowCurrentPage();
}

void CEventViewDlg::ShowCurrentPage()
{
    if (const EventPage* page = m_pages.Current())
        FillEventList(*page);
    else
    {
        m_listEvents->DeleteAllItems();
        m_rows.clear();
    }
    // Done after the list is filled, because emptying it also drops the selection on which the
    // Properties button depends.
    UpdateButtons();
}

void CEventViewDlg::FillEventList(const EventPage& page)
{
    // 4.1. to 4.4.: the rows newest first, each keeping its event's index in the page.
    m_listEvents->DeleteAllItems();
    // m_rows is replaced together with the items, and each item's data is its index in m_rows. A
    // row in turn holds the event's index in the page: if the newest event is events[7], item 0
    // has data 0 and m_rows[0].nIndex is 7.
    m_rows = MakeEventRows(page, EventViewViolationNames());
    for (std::size_t i = 0; i < m_rows.size(); ++i)
    {
        const EventRow& row = m_rows[i];
        const int nItem = m_listEvents->InsertItem(static_cast<int>(i), row.texts[0]);
        for (int c = 1; c < 4; ++c)
            (void)m_listEvents->SetItemText(nItem, c, row.texts[c]);
        (void)m_listEvents->SetItemData(nItem, static_cast<LPARAM>(i));
    }
    // MakeEventRows sorts by date, newest first, so the stored sort is set to match: column 2,
    // descending.
    m_nSortColumn = 2;
    m_bSortAscending = FALSE;
}

void CEventViewDlg::UpdateButtons()
{
    m_btnNext->setEnabled(m_pages.CanNext());
    m_btnPrev->setEnabled(m_pages.CanPrev());
    m_btnProperties->setEnabled(m_listEvents->GetNextSelectedItem(-1) >= 0);
}

void CEventViewDlg::ShowFilterDescription()
{
    m_strAppliedFilters = m_Filters.BuildFilterDescription();
    // The lines end in "\r\n" as the filter words them; the edit breaks lines at "\n".
    m_filterEdit->setPlainText(QString::fromStdString(m_strAppliedFilters).replace("\r\n", "\n"));
}

void CEventViewDlg::OnNext()
{
    // Checked here as well as through the button's state, since OnNext is public and can be called
    // directly.
    if (!m_pages.CanNext())
        return;
    zp::ui::CWaitCursor wait;
    m_listEvents->DeleteAllItems();
    m_rows.clear();
    // A page fetched before is shown again without a server call. After pages 1 to 3 and two steps
    // back, Next brings up 2 and then 3 while m_nSegmentCalls stays at 3.
    if (m_pages.NextFromCache())
        ShowCurrentPage();
    else
        RequestSegment();
}

void CEventViewDlg::OnPrev()
{
    // Prev itself moves to the page before and returns false if there is none. Pages behind the
    // current one have been fetched already, so no segment is requested.
    if (!m_pages.Prev())
        return;
    m_listEvents->DeleteAllItems();
    m_rows.clear();
    ShowCurrentPage();
}

void CEventViewDlg::Conclude()
{
    // The server is told only when a retrieval with pages is open. The reset makes a second call
    // harmless: it finds 0 parts and sends nothing.
    if (m_pages.Parts() > 0)
        m_connection.SendConclude(GetSecurityToken());
    m_pages.Reset(0);
}

void CEventViewDlg::OnRefresh()
{
    zp::ui::CWaitCursor wait;
    m_listEvents->DeleteAllItems();
    m_rows.clear();
    // The old retrieval has to be concluded before the new one starts, because StartRetrieval
    // resets m_pages and the part count that Conclude tests would be lost.
    Conclude();
    StartRetrieval();
}

void CEventViewDlg::OnSetFilters()
{
    // A cancelled filter dialog leaves the list and its retrieval as they are.
    if (m_Filters.DoModal() != zp::ui::IDOK)
        return;
    ShowFilterDescription();
    OnRefresh();
}

void CEventViewDlg::OnProperties()
{
    const int nItem = m_listEvents->GetNextSelectedItem(-1);
    const EventPage* page = m_pages.Current();
    // A double click also leads here, so the Properties button being disabled is not enough to
    // rule out an empty selection or a missing page.
    if (nItem < 0 || page == nullptr)
        return;
    const auto nRow = static_cast<std::size_t>(m_listEvents->GetItemData(nItem));
    // Both steps are checked before use: the item's data as an index into m_rows, and the row's
    // nIndex as an index into the page's events.
    if (nRow >= m_rows.size() || m_rows[nRow].nIndex >= static_cast<int>(page->events.size()))
        return;
    const EventRow& row = m_rows[nRow];
    CEventViewDetails details(this);
    details.m_strCreated = row.texts[2];
    details.m_strSource = row.texts[1];
    details.m_strType = row.texts[0];
    // The description comes from the page's event, as the row does not hold it. The row's type
    // text is passed along because it decides whether threshold names are put in.
    details.m_strDescription = EventDetailsDescription(page->events[static_cast<std::size_t>(row.nIndex)],
                                                       row.texts[0], EventViewViolationNames());
    (void)details.DoModal();
    (void)m_listEvents->SelectItem(nItem);
}

void CEventViewDlg::OnColumnClick(int nColumn)
{
    // The stored sort changes; the rows stay as they are.
    if (nColumn == m_nSortColumn)
        m_bSortAscending = !m_bSortAscending;
    else
    {
        // A new column starts ascending and a second click on it turns the order round. From
        // column 2 descending, a click on column 0 gives 0 ascending, and another gives 0
        // descending.
        m_nSortColumn = nColumn;
        m_bSortAscending = TRUE;
    }
}

void CEventViewDlg::OnPrint()
{
    std::vector<std::array<std::string, 4>> rows;
    // The texts are read back from the list, so the report holds the page on show, in list order,
    // while the export below fetches the events anew.
    for (int i = 0; i < m_listEvents->GetItemCount(); ++i)
        rows.push_back({m_listEvents->GetItemText(i, 0), m_listEvents->GetItemText(i, 1),
                        m_listEvents->GetItemText(i, 2), m_listEvents->GetItemText(i, 3)});
    std::string strTimes, strSources, strTypes;
    m_Filters.GetReportFilterTexts(strTimes, strSources, strTypes);
    std::string strTitle;
    // The title stays empty when there is no application or no page setup.
    if (CAldmoorApp* app = CAldmoorApp::Instance(); app != nullptr && app->GetPageSetup() != nullptr)
        strTitle = app->GetPageSetup()->GetEventReportTitle();
    CEventReport report;
    report.GenerateReport(rows, strTimes, strSources, strTypes, GetServerName(), strTitle);
}

void CEventViewDlg::OnExport()
{
    // 1. The proposed name.
    m_strExportDefault = EventExportProposedName(
        ZPInterfaceHelper::GetLocalMachineRegString("SOFTWARE\\Kestrow\\YD\\Client", "ZephrinClientDir"));
    // 2. The file.
    zp::ui::FileDialogRequest request;
    request.bOpen = false;
    request.fileName = m_strExportDefault;
    request.defaultExt = zp::ui::LoadResString(IDS_EVENT_EXPORT_EXT);
    request.filter = zp::ui::LoadResString(IDS_EVENT_EXPORT_FILTER);
    request.bOverwritePrompt = true;
    std::string path;
    // On cancel nothing is exported, and m_strExportPath keeps the path of the export before.
    if (!zp::ui::UiService().GetFileName(this, request, path))
        return;
    m_strExportPath = path;
    // 3. Every event of the filter, on a connection of its own.
    EventExportOutcome outcome;
    {
        // The block ends the wait cursor before any of the messages below opens.
        zp::ui::CWaitCursor wait;
        outcome = ExportEventLog(path, GetServerName(), GetSecurityToken(),
                                 m_Filters.MakeQuery(m_bFilterBySources, m_nRetrievalType),
                                 EventViewViolationNames());
    }
    switch (outcome.kind)
    {
    case EventExportOutcome::Written:
        break;
    case EventExportOutcome::NoServer:
        EventViewMessage(this, zp::ui::LoadResString(IDS_EVENT_EXPORT_NO_SERVER));
        break;
    case EventExportOutcome::CallFailed:
        ReportServerError(outcome.hr);
        break;
    case EventExportOutcome::ReturnCode:
        ShowCallError(outcome.nCode, this);
        break;
    case EventExportOutcome::BadSegment:
        EventViewMessage(this, zp::ui::LoadResString(IDS_EVENT_BAD_SEGMENT));
        break;
    case EventExportOutcome::WriteFailed:
        EventViewMessage(this,
                         FormatMessageText(zp::ui::LoadResString(IDS_EVENT_EXPORT_WRITE_FAILED), {path}));
        break;
    }
}

void CEventViewDlg::OnDestroy()
{
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        zp::reg::CRegistryKey key;
        // Without columns the showing ended before the list was set up, for want of a connection;
        // saving then would store a layout that was never on show.
        if (m_listEvents->GetColumnCount() > 0 &&
            app->GetAppSectionKey(kEventListSection, key) == ERROR_SUCCESS)
        {
            m_listEvents->SaveColumnWidths(key.Handle());
            m_listEvents->WriteSortSettings(key.Handle(), m_nSortColumn, m_bSortAscending);
        }
    }
    // The source filter holds for one showing, so a caller must set it again before the next
    // DoModal.
    m_bFilterBySources = 0;
    Conclude();
    m_listEvents->DeleteAllItems();
    m_rows.clear();
}
