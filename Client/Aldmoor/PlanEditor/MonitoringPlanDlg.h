// "Monitoring Plan - <port>" (dialog 158): the modal editor of one port's monitoring plan. The list shows
// the plan's measurements sorted by frequency with their thresholds; the menu bar in the dialog (menu 108,
// its accelerators, context menu 118) holds every plan and measurement command. Every change goes into the
// in-memory plan (CMonitoringPlan), which Save sends to the server and reloads.
//
// The port's Monitoring Plan command opens it:
//     CMonitoringPlanDlg dlg(parent);
//     dlg.m_lPortUID = uid;
//     dlg.m_strPortLabel = label;
//     dlg.DoModal(); // IDOK after Close; 3 when it could not connect or load
//
// Close with a modified plan asks to save; the dialog ends only when that save succeeded (or the user said
// No), so a refused save keeps the editor open with the changes. GUI thread.
#pragma once

#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Ui/Dialog.h"

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CListCtrlEx;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
namespace zp::remote
{
class CRemoteObject;
}

class CMonitoringPlanDlg : public zp::ui::CDialog
{
public:
    static constexpr int kEndNoPlan = 3;

    explicit CMonitoringPlanDlg(QWidget* parent = nullptr);
    ~CMonitoringPlanDlg() override;

    // Set by the caller before DoModal.
    long m_lPortUID = 0;
    std::string m_strPortLabel;

    // Works over the given interface instead of connecting to the front's port manager (not pinged).
    void SetPlanEdit(std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> pPlanEdit);
    // Decided from the session's privilege 1024 at construction; set again before DoModal.
    void SetReadOnly(BOOL bReadOnly) { m_bReadOnly = bReadOnly; }

    // The commands by id, as the menu and the accelerators run them.
    void OnCommand(UINT nID);
    bool IsCommandEnabled(UINT nID) const;
    bool IsCommandChecked(UINT nID) const;
    QAction* GetAction(UINT nID) const;
    // The list's header clicked (only the Frequency column sorts).
    void OnColumnClick(int nColumn);
    // A double click on a list item (-1 beside the items).
    void OnDoubleClick(int nItem);
    // The Enable Monitoring box clicked.
    void OnMonitoringBox();
    // A help request: the menu item's command (0 for none).
    void OnHelpRequest(UINT nMenuCommand);

    CListCtrlEx* GetList() const { return m_pList; }
    QCheckBox* GetMonitoringBox() const { return m_pMonitoring; }
    QMenuBar* GetMenuBar() const { return m_pMenuBar; }
    QMenu* GetContextMenu() const { return m_pContextMenu; }
    CMonitoringPlan& GetPlan() { return m_plan; }
    std::string GetVersionText() const;
    BOOL IsSortAscending() const { return m_bSortAscending; }
    // The slots of the list's items, in list order.
    std::vector<int> ListSlots() const;
    std::vector<int> SelectedItems() const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BOOL Connect();
    void SetupList();
    int FillList();
    void ReadHeader();
    void UpdateCommands(bool bSelected);
    void UpdateCapacity();
    void EnableCommand(UINT nID, bool bEnable);
    void SetMonitoring(long enabled);
    void SelectAndShow(int nItem);
    void AddAction(QMenu* menu, UINT nID, const char* text, const QKeySequence& key, bool bCheckable = false);

    void OnSave();
    void OnOptions();
    void OnGraph();
    void OnPlanClose();
    void OnNewMeasurement();
    void OnNewSeries();
    void OnFromHistory();
    void OnEdit();
    void EditOne(int nItem);
    void EditMany(const std::vector<int>& items);
    void OnDeleteMeasurement();
    void OnSelectAll();
    void OnInvertSelection();
    void OnToggleEnabled();
    void OnEditDefault();

    CListCtrlEx* m_pList = nullptr;
    QCheckBox* m_pMonitoring = nullptr;
    QLabel* m_pVersion = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    QMenu* m_pContextMenu = nullptr;
    std::map<UINT, QAction*> m_actions;
    std::map<UINT, QAction*> m_contextActions;
    BOOL m_bMonitoringEnabled = FALSE;
    std::string m_strCreator;
    std::string m_strLastModifier;
    std::time_t m_lastModified = 0;
    long m_lAck[5] = {};           // thresholds 1 to 4, the interval threshold
    std::vector<QPixmap> m_images; // 0 enabled, 1 disabled
    BOOL m_bReadOnly = TRUE;
    CMonitoringPlan m_plan;
    std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> m_pPlanEdit;
    DWORD m_dwPingCookie = 0;
    std::shared_ptr<zp::remote::CRemoteObject> m_pUnknown;
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
    BOOL m_bSortAscending = TRUE;
    int m_nSortColumn = 1;
};
