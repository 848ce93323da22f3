// The Snapshots dialog (172): the snapshots of the catalogue (Hobrin's SnapshotHeaders), filtered by time,
// kind and source port (CSavedDataFiltersDlg), sorted by a column, deleted, and opened in the viewer that
// made them. The application makes the one instance at start-up, which connects to the catalogue then and
// keeps that object (in the ping list) until exit; every opening queries afresh. GUI thread.
#pragma once

#include "Client/Aldmoor/DemodAnalyzerDriver.h"
#include "Client/Aldmoor/Snapshots/SavedDataFiltersDlg.h"
#include "Client/Aldmoor/SpectrumAnalyzerDriver.h"
#include "Client/Aldmoor/Wendle3DDriver.h"
#include "Client/Aldmoor/WendleDriver.h"
#include "Com/HResult.h"
#include "Com/Variant.h"
#include "Common/ZPDateTime.h"
#include "Ui/Dialog.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CListCtrlEx;
class QPlainTextEdit;
class QPushButton;

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}

class CSavedDataDlg : public zp::ui::CDialog
{
public:
    // Makes the filter (which loads its settings) and connects to the catalogue (ConnectHeaders).
    explicit CSavedDataDlg(QWidget* parent = nullptr);
    ~CSavedDataDlg() override;

    int DoModal() override;

    // The port filter of the next opening (the tree's Snapshots command; the application's clears it).
    void ClearPortFilter() { m_filters.ClearPortFilter(); }
    void AddPortFilter(long lUid, const std::string& strLabel) { m_filters.AddPortFilter(lUid, strLabel); }
    BOOL IsConnected() const { return m_pHeaders != nullptr; }
    // What the connection at construction answered.
    HRESULT GetConnectResult() const { return m_hrConnect; }

    // List only the ports added with AddPortFilter; FALSE again after every closing.
    BOOL m_bPortMode = FALSE;
    // TRUE shows the greatest value first; stored as "SortAscending".
    BOOL m_bGreatestFirst = FALSE;
    CSavedDataFiltersDlg m_filters;
    int m_nSortColumn = 0;
    std::string m_strFilterText;
    // The last query's header array, as it came.
    zp::com::CVariant m_varHeaders;

    // The list's operations (the buttons and the list's notices run them).
    BOOL FillList();
    void SortList(int nColumn, BOOL bToggle);
    void OpenSnapshot(int nItem);
    void OnView();
    void OnDelete();
    void OnSetFilters();
    CListCtrlEx* GetList() const { return m_list; }

protected:
    BOOL OnInitDialog() override;

private:
    void ConnectHeaders();
    void OnDestroy();
    void ShowFilterText();
    void UpdateButtons();
    // The header array's cell (column, row); VT_EMPTY when missing.
    zp::com::CVariant Cell(LONG nColumn, LONG nRow) const;
    LONG RowCount() const;
    int RowOfItem(int nItem) const;
    void SelectOnly(int nItem);

    CWendle3DDriver m_wendle3D;
    CWendleDriver m_wendle;
    CSpectrumAnalyzerDriver m_spectrumAnalyzer;
    CDemodAnalyzerDriver m_demodAnalyzer;
    std::shared_ptr<Ice::ObjectPrx> m_pHeaders;
    DWORD m_dwHeadersPing = 0;
    std::shared_ptr<zp::remote::CRemoteObject> m_pHeadersUnknown;
    HRESULT m_hrConnect = S_OK;
    std::vector<std::unique_ptr<CZPDateTime>> m_aTimes;
    std::map<const CZPDateTime*, LONG> m_mapTimeToRow;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnView = nullptr;
    QPlainTextEdit* m_filterEdit = nullptr;
    CListCtrlEx* m_list = nullptr;
};
