// What the modem's broadcast-list dialog (249) and the two pages of its sheet share: the list of one
// modem's ports (Port, Started, Device ID, Notes; the All page first names each port's control unit), its
// fill from the front's ZDAManager (IZDABroadcast), the exchange sort, the buttons' enabling, Edit (the
// port's broadcast properties), Remove (IBroadcastEdit on the front's JBNPortManager), Remove All and the
// context menu 251; the widths and sort kept in the "BroadcastList" section. GUI thread.
#pragma once

#include "Com/HResult.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPoint;
class QPushButton;
class QWidget;
class CListCtrlEx;
class IZdaBroadcastCalls;

struct CZdaBroadcastRow
{
    std::string qnb, port, started, deviceId, notes;
    double startDate = 0;
    long lPortUid = 0;
    bool bSelected = false;
};

class CZdaBroadcastList
{
public:
    enum class Form
    {
        Dialog,
        Local,
        All,
    };
    CZdaBroadcastList(QWidget* owner, Form form, CListCtrlEx* list, QPushButton* remove, QPushButton* edit,
                      QPushButton* removeAll);
    ~CZdaBroadcastList();

    // Makes the front's object (42888 with the code on failure) and reads privilege 8.
    void Connect();
    // Columns, then the saved widths and sort.
    void InitList();
    void SaveSettings();
    // Fills the list from the server; FALSE when the owner must close (the valid flag was cleared by a
    // failed removal, or the list could not be read: its message was shown).
    BOOL Fill();
    void Sort(int nColumn, bool bToggle);
    void OnSelectionChanged();
    void Edit();
    void Remove();
    // TRUE when the removal went through (or was not asked: No).
    BOOL RemoveAll(bool* pbRemoved = nullptr);
    void ShowContextMenu(const QPoint& globalPos);
    // After a change: focus, and the first row selected or the buttons disabled when the list is empty.
    void SelectFirstOrDisable();
    bool CanEdit() const { return m_form != Form::All; }
    int ColumnCount() const { return m_form == Form::All ? 5 : 4; }

    void SetUid(long lUid) { m_lUid = lUid; }
    long GetUid() const { return m_lUid; }
    bool IsValid() const { return m_bValid; }
    bool IsReadOnly() const { return m_bReadOnly; }
    const std::vector<CZdaBroadcastRow>& Rows() const { return m_rows; }
    int SortColumn() const { return m_nSortColumn; }
    bool SortAscending() const { return m_bAscending; }
    // The owner's close after a failed fill.
    std::function<void()> closeOwner;

private:
    int FirstColumn() const { return m_form == Form::All ? 1 : 0; }
    void CollectRows();
    void WriteRows();
    int CompareRows(const CZdaBroadcastRow& a, const CZdaBroadcastRow& b, int nColumn) const;
    HRESULT ReadList(bool bVirtual, std::vector<CZdaBroadcastRow>& rows);
    int FirstSelectedRow();

    QWidget* m_owner;
    Form m_form;
    CListCtrlEx* m_list;
    QPushButton* m_remove;
    QPushButton* m_edit;
    QPushButton* m_removeAll;
    std::unique_ptr<IZdaBroadcastCalls> m_pBroadcast;
    std::vector<CZdaBroadcastRow> m_rows;
    long m_lUid = 0;
    bool m_bValid = true;
    bool m_bReadOnly = false;
    int m_nSortColumn = 0;
    bool m_bAscending = true;
};

// The port's broadcast properties dialog as Edit opens it: TRUE when it ended with OK and reported a
// change. By default the port's CBroadcastPropertiesDlg; a test may install its own (none: the default).
using ZdaBroadcastEditor = std::function<BOOL(QWidget* parent, long lPortUid, const std::string& label)>;
void SetZdaBroadcastEditor(ZdaBroadcastEditor editor);
