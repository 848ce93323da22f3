// The device tree: the main window's left pane. It mirrors the element hierarchy of the hierarchy model
// (Pimbrookel): two sinks (IHierarchyNotify, IQNBFirmwareStatusNotify) exported by the client and advised
// on the model's connection points turn its notifications into tree items and nodes of the hierarchy table
// (HierarchyTable.h); every selection change becomes an array of CHierarchyElement records for the command
// router, whose processors give the icons, the context menu and the commands. The alarm view raises and
// lowers the alarm counts through UpdateElementAlarmAndReselect and UpdateElementAlarm.
//
// Re-entrancy: the server calls NotifyAdd makes (card model and slot, unit model) are modal, and more
// notifications arrive during them. Every notification that arrives while an addition waits is held and
// applied, in arrival order, right after the insertion, so that one about the element being added (or an
// addition below it) is never dropped; every walk over the table during which a call can intervene
// (icon refreshes that read a card's model) goes over a copy of its UIDs.
//
// Deletion: deleting an item deletes its descendants' items; their nodes lose their item at once and wait
// in the table for their own NotifyDelete, and no item work is done for them meanwhile.
//
// GUI thread only (the sinks' calls are posted to it).
#pragma once

#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Tree/TreeServerCalls.h"
#include "Common/ClientVersion.h"
#include "Common/TreeCtrlEx.h"
#include "Ui/CmdTarget.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCommandRouter;
class CHierarchyFormView;
class QMenu;
class QTreeWidgetItem;

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}

// The tree control (1042) of the view: extended selection; a right press or a key that lands on one of
// several selected items keeps the selection (left clicks and Ctrl work as usual); double clicks and the
// context menu go to the view; a double click expands or collapses only when the view did nothing with it.
class CHierarchyTreeCtrl final : public CTreeCtrlEx
{
public:
    CHierarchyTreeCtrl(CHierarchyFormView& view, QWidget* parent);

    // The item under a point of the viewport when the point is on its icon or label; else null.
    QTreeWidgetItem* HitTestItem(const QPoint& viewportPos) const;
    // The selected items in display order.
    QList<QTreeWidgetItem*> SelectedInDisplayOrder() const;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CHierarchyFormView& m_view;
};

class CHierarchyFormView final : public QWidget, public zp::ui::CCmdTarget
{
public:
    struct Options
    {
        // Connect to the hierarchy model (and load the hidden units); a test without servers feeds the
        // notifications itself.
        bool bConnect = true;
        // The card and unit reads; none: the central server through the front.
        std::unique_ptr<CTreeServerCalls> calls;
        // The router of the selection; none: the application's.
        CCommandRouter* router = nullptr;
        // The table the view writes; none: the program's (a second tree of a test keeps its own).
        CHierarchyTable* table = nullptr;
        // The user whose hidden units are loaded (a second client of a test); empty: the logged-in user.
        std::string user;
        // Units hidden from the user and the server's version when bConnect is off.
        std::vector<long> hiddenUnits;
        ZPServerVersion version{};
    };

    CHierarchyFormView(QWidget* parent, Options options);
    ~CHierarchyFormView() override;

    // The image list, the autosort setting, the whole hierarchy (SendHierarchy), the first selection.
    void OnInitialUpdate();

    // IHierarchyNotify and IQNBFirmwareStatusNotify.
    void NotifyAdd(long lUid, long lParentUid, long lType, long lOnline, long lConnected, long lEnabled,
                   long lLimits, long lBroadcast, const std::string& strName);
    void NotifyDelete(long lUid);
    void NotifyName(long lUid, const std::string& strName);
    void NotifyState(long lUid, long lOnline, long lConnected, long lEnabled, long lLimits, long lBroadcast);
    void NotifyQNBAutosort(long lNewValue);
    void NotifyQNBFirmwareStatus(long lQnbUid, long lStatus);

    // For the rest of the client.
    BOOL SelectElement(long lUid);
    long GetParentElementId(long lUid) const;
    BOOL ElementExists(long lUid) const;
    void SetDeviceAlarmTags(BOOL bShow);
    BOOL UpdateElementAlarmAndReselect(long lUid, long lSeverity, BOOL bIsAncestor);
    BOOL UpdateElementAlarm(long lUid, long lReserved, long lSeverity, BOOL bIsAncestor, BOOL bCountOwn);
    void RedrawTree();
    void RefreshElementImage(long lUid);
    void RefreshChildImages(long lUid);
    void FetchControlUnitModel(long lUid);
    void WriteSystemConfigReport();

    // The selection refresh: the selected items' records to the router.
    void OnSelectionChanged();
    // The context menu at a global point; (-1, -1): asked from the keyboard.
    void OnContextMenu(const QPoint& globalPos);
    void OnDblClk(const QPoint& viewportPos);
    // TRUE when the expansion must not happen (a double click was handled); clears the flag.
    BOOL OnItemExpanding();
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnEventLog();
    void OnSnapshots();
    void OnSelectAllPorts();

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, zp::ui::AFX_CMDHANDLERINFO* pHandlerInfo) override;

    CHierarchyTreeCtrl* Tree() const { return m_wndTree; }
    // The element's item, or null.
    QTreeWidgetItem* Item(long lUid) const;
    const CHierarchyElementArray& GetSelection() const { return m_selection; }
    BOOL IsAutosort() const { return m_bAutosort; }
    DWORD HierarchyCookie() const { return m_dwHierarchyCookie; }
    DWORD FirmwareCookie() const { return m_dwFirmwareCookie; }
    const QList<QIcon>& Images() const { return m_images; }
    // The icon index an item shows (-1: none yet).
    static int ItemImage(const QTreeWidgetItem* item);
    // Where the context menu runs (tests record the menu and its point instead of tracking it).
    using MenuRunner = std::function<void(QMenu& menu, const QPoint& globalPos)>;
    void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

private:
    struct HierarchySink;
    struct FirmwareSink;

    CCommandRouter* Router() const;
    void LoadHiddenUnits(std::string user);
    void ConnectEvents();
    void DisconnectEvents();
    // Runs a notification now, or holds it while an addition waits on the server; then applies what was
    // held.
    void Dispatch(std::function<void()> call);
    void AddNow(long lUid, long lParentUid, long lType, long lOnline, long lConnected, long lEnabled,
                long lLimits, long lBroadcast, const std::string& strName);
    void DeleteNow(long lUid);
    void NameNow(long lUid, const std::string& strName);
    void StateNow(long lUid, long lOnline, long lConnected, long lEnabled, long lLimits, long lBroadcast);
    void FirmwareStatusNow(long lQnbUid, long lStatus);
    // A card's place: after the card of the nearest lower slot still there, else after the unit's modem,
    // else first (null).
    QTreeWidgetItem* CardInsertAfter(QTreeWidgetItem* parentItem, long lUnitUid, long lCardUid, bool& bLast);
    void InsertItemAfter(QTreeWidgetItem* parentItem, QTreeWidgetItem* after, QTreeWidgetItem* item);
    void ForgetDescendantItems(QTreeWidgetItem* item);
    long DisplayedSeverity(const CHierarchyNode& node) const;
    int ImageIndexFor(const CHierarchyNode& node, long lSeverity) const;
    std::string LabelFor(const CHierarchyNode& node, long lSeverity) const;
    void SetItemImage(QTreeWidgetItem* item, int nImage);
    // Icon and label from the node by the displayed-severity rule; TRUE when the icon changed.
    bool RefreshItem(CHierarchyNode& node, bool bLabel);
    void ResortAndReselect(long lType);
    bool IsItemVisible(const CHierarchyNode& node) const;
    BOOL ChangeAlarm(long lUid, long lSeverity, BOOL bIsAncestor, bool bAdd, BOOL bCountOwn, bool bResort);
    void ShowProgressLine(const CHierarchyNode& node, bool bAdded);
    bool AtLeast(SHORT major, SHORT minor, SHORT servicePack) const;

    CHierarchyTable& m_table;
    std::unique_ptr<CTreeServerCalls> m_calls;
    CCommandRouter* m_pRouter = nullptr;
    CHierarchyTreeCtrl* m_wndTree = nullptr;
    QList<QIcon> m_images;

    std::shared_ptr<zp::remote::CRemoteObject> m_hierarchyObject;
    std::shared_ptr<Ice::ObjectPrx> m_pHierarchy;
    DWORD m_dwPingCookie = 0;
    DWORD m_dwHierarchyCookie = 0;
    DWORD m_dwFirmwareCookie = 0;
    std::shared_ptr<HierarchySink> m_hierarchySink;
    std::shared_ptr<FirmwareSink> m_firmwareSink;
    std::shared_ptr<Ice::ObjectPrx> m_sinkProxy;
    // The central server's version, read once when the view connects.
    ZPServerVersion m_version{};

    BOOL m_bAutosort = TRUE;
    BOOL m_bDeviceAlarmTags = FALSE;
    std::vector<long> m_hiddenUnits;
    QTreeWidgetItem* m_hRootItem = nullptr;
    std::map<long, std::map<short, long>> m_slotMap;
    CHierarchyElementArray m_selection;
    std::string m_strNotAvailable;

    // Additions waiting on a server call, and the notifications held meanwhile.
    int m_nAdding = 0;
    bool m_bDraining = false;
    std::deque<std::function<void()>> m_held;

    BOOL m_bDblClkHandled = FALSE;
    BOOL m_bInitialUpdateDone = FALSE;
    MenuRunner m_menuRunner;
};
