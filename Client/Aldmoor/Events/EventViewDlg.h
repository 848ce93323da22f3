// The "Event Log" dialog (106): the event server's log forty events a page, newest first, filtered by the
// time, type and source choices of its filter (CEventFiltersDlg), with paging, the properties box of an
// event, the printed report and the CSV export. The application makes the one instance at start-up, which
// connects to the event server then and keeps that object (in the ping list) until exit; every showing starts
// a new retrieval at page 1 (the old one concluded). GUI thread.
#pragma once

#include "Client/Aldmoor/Events/EventFiltersDlg.h"
#include "Client/Aldmoor/Events/EventListConnection.h"
#include "Client/Aldmoor/Events/EventPages.h"
#include "Client/Aldmoor/Events/EventRows.h"
#include "Com/HResult.h"
#include "Ui/Dialog.h"

#include <string>
#include <vector>

class CListCtrlEx;
class QPlainTextEdit;
class QPushButton;

inline constexpr int IDC_EVT_LIST = 1137;
inline constexpr int IDC_EVT_APPLIED_FILTERS = 1049;
inline constexpr int IDC_EVT_SET_FILTERS = 1217;
inline constexpr int IDC_EVT_PROPERTIES = 1220;
inline constexpr int IDC_EVT_NEXT = 1234;
inline constexpr int IDC_EVT_PREV = 1233;
inline constexpr int IDC_EVT_REFRESH = 1136;
inline constexpr int IDC_EVT_PRINT = 1138;
inline constexpr int IDC_EVT_EXPORT = 1479;

class CEventViewDlg : public zp::ui::CDialog
{
public:
    // Makes the filter (which loads its stored choices) and connects to the event server; a failure shows
    // "Can not connect to Event Server  (code)" once, and every later showing ends at once.
    explicit CEventViewDlg(QWidget* parent = nullptr);
    ~CEventViewDlg() override;

    // The showing; its end stores the list's layout, turns the source mode off and concludes the retrieval.
    int DoModal() override;

    // The source filter of the next showing. The callers (the device tree's Event Log command, the
    // application's) call ClearSourceFilter, then set m_bFilterBySources and add one source per selected
    // element, then DoModal; the application's own command only clears.
    void ClearSourceFilter() { m_Filters.ClearSourceFilter(); }
    void AddSourceFilter(const std::string& strName, long lUid) { m_Filters.AddSourceFilter(strName, lUid); }
    // Nonzero: the next showing lists only the events of the sources added (by their UIDs); 0 again after
    // every showing.
    int m_bFilterBySources = 0;

    BOOL IsConnected() const { return m_connection.IsConnected(); }
    HRESULT GetConnectResult() const { return m_hrConnect; }

    // The buttons' and the list's operations.
    void OnSetFilters();
    void OnProperties();
    void OnNext();
    void OnPrev();
    void OnRefresh();
    void OnPrint();
    void OnExport();
    void OnColumnClick(int nColumn);

    CListCtrlEx* GetList() const { return m_listEvents; }
    const CEventPages& Pages() const { return m_pages; }
    // How many SendSegment calls this object made (each segment is asked for once).
    int SegmentCalls() const { return m_nSegmentCalls; }

    CEventFiltersDlg m_Filters;
    std::string m_strAppliedFilters;
    int m_nRetrievalType = 0;
    int m_nSortColumn = 2;
    BOOL m_bSortAscending = FALSE;
    std::string m_strExportDefault;
    std::string m_strExportPath;

protected:
    BOOL OnInitDialog() override;

private:
    void OnDestroy();
    // RetrieveEventList with the filter's query, then the first segment; failures shown.
    void StartRetrieval();
    // The next segment from the server; on a failure (shown) the counters go back and the page on show
    // stays.
    void RequestSegment();
    void FillEventList(const EventPage& page);
    void ShowCurrentPage();
    void ShowFilterDescription();
    void UpdateButtons();
    void Conclude();

    CEventListConnection m_connection;
    HRESULT m_hrConnect = S_OK;
    CEventPages m_pages;
    // The rows on show, in list order; each list item's data is its index here.
    std::vector<EventRow> m_rows;
    int m_nSegmentCalls = 0;
    CListCtrlEx* m_listEvents = nullptr;
    QPlainTextEdit* m_filterEdit = nullptr;
    QPushButton* m_btnNext = nullptr;
    QPushButton* m_btnPrev = nullptr;
    QPushButton* m_btnProperties = nullptr;
};
