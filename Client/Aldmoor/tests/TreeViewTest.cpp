// The device tree without servers: the hierarchy table and its rules, the system node's processor, the
// view fed with the hierarchy model's notifications as its sinks receive them (card and unit reads from a
// fake that can send more notifications during a read, as a modal call lets them arrive), its commands,
// mouse and keys, and the locate dialogs.
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Tree/LocateDeviceDlg.h"
#include "Client/Aldmoor/Tree/TreeDialogHooks.h"
#include "Client/Aldmoor/Tree/TreeIds.h"
#include "Client/Aldmoor/Tree/TreeServerCalls.h"
#include "Client/Aldmoor/Tree/YDCmdProc.h"
#include "Common/AnimateDialogMgr.h"
#include "Ui/CmdTarget.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The server's reads, from tables; onSlotRead runs inside a slot read, as notifications do during a
// modal call.
class CFakeTreeCalls final : public CTreeServerCalls
{
public:
    std::map<long, short> slotOf;
    std::map<long, std::string> models;
    std::function<void(long)> onSlotRead;
    int nCardReads = 0;

    HRESULT GetCardModel(long lUid, std::string& strModel) override
    {
        ++nCardReads;
        return Model(lUid, strModel);
    }
    HRESULT GetSlotNumber(long lUid, short& nSlot) override
    {
        ++nCardReads;
        if (onSlotRead)
            onSlotRead(lUid);
        const auto it = slotOf.find(lUid);
        if (it == slotOf.end())
            return E_FAIL;
        nSlot = it->second;
        return S_OK;
    }
    HRESULT GetUnitModel(long lUid, std::string& strModel) override { return Model(lUid, strModel); }

private:
    HRESULT Model(long lUid, std::string& strModel)
    {
        const auto it = models.find(lUid);
        if (it == models.end())
            return E_FAIL;
        strModel = it->second;
        return S_OK;
    }
};

constexpr long kTreeSystem = 1;

// The port processor as far as the tree's double click needs it: it records the commands it runs.
class CRecordingPortProc final : public CCmdProc
{
public:
    explicit CRecordingPortProc(std::vector<UINT>& ran)
    {
        OnCommand(ID_MONITORING_VIEW, [&ran] { ran.push_back(ID_MONITORING_VIEW); });
    }
    void SetSelection(const CHierarchyElementArray& selection) override
    {
        CopyElementsOfType(selection, m_selection, ELEMENT_JBN_PORT);
    }

private:
    CHierarchyElementArray m_selection;
};

// A router whose session holds the given privileges, and a view on it without servers.
struct TreeRig
{
    std::set<long> privileges{2, 2048};
    std::vector<UINT> portCommands;
    std::unique_ptr<CCommandRouter> router;
    CFakeTreeCalls* calls = nullptr;
    std::unique_ptr<CHierarchyFormView> view;

    explicit TreeRig(std::vector<long> hidden = {})
    {
        GetHierarchyTable().Clear();
        CCommandRouter::Services services;
        services.hasPrivilege = [this](long p) { return privileges.count(p) ? TRUE : FALSE; };
        services.checkPrivilegeNow = services.hasPrivilege;
        services.securityToken = [] { return 77L; };
        router = std::make_unique<CCommandRouter>(
            std::move(services),
            [this](CCommandRouter::Processor which) -> std::unique_ptr<CCmdProc>
            {
                if (which != CCommandRouter::PROC_JBN_PORT)
                    return nullptr;
                return std::make_unique<CRecordingPortProc>(portCommands);
            });
        CHierarchyFormView::Options options;
        options.bConnect = false;
        auto fake = std::make_unique<CFakeTreeCalls>();
        calls = fake.get();
        options.calls = std::move(fake);
        options.router = router.get();
        options.hiddenUnits = std::move(hidden);
        options.version = {2, 7, 0};
        view = std::make_unique<CHierarchyFormView>(nullptr, std::move(options));
        view->resize(400, 600);
        view->Tree()->resize(400, 600);
        view->OnInitialUpdate();
        view->NotifyAdd(kTreeSystem, kTreeSystem, ELEMENT_SYSTEM, 1, 1, 1, 0, 0, "System");
    }
    ~TreeRig()
    {
        view.reset();
        GetHierarchyTable().Clear();
    }
    void Add(long uid, long parent, long type, const std::string& name, long enabled = 1)
    {
        view->NotifyAdd(uid, parent, type, 1, 1, enabled, 0, 0, name);
    }
    // A unit with a modem and cards in the slots given, each card with nPorts ports (uids unit*100 + ...).
    void AddUnit(long unit, const std::string& name, std::vector<short> cardSlots, int nPorts)
    {
        Add(unit, kTreeSystem, ELEMENT_QNB, name);
        for (short slot : cardSlots)
        {
            const long card = unit * 100 + slot * 10;
            calls->slotOf[card] = slot;
            Add(card, unit, ELEMENT_JBN, name + " card " + std::to_string(slot));
            for (int p = 1; p <= nPorts; ++p)
                Add(card + p, card, ELEMENT_JBN_PORT,
                    name + " port " + std::to_string(slot) + "." + std::to_string(p));
        }
    }
    QTreeWidgetItem* Item(long uid) const { return view->Item(uid); }
    QStringList Children(long uid) const
    {
        QStringList texts;
        QTreeWidgetItem* item = Item(uid);
        for (int i = 0; item != nullptr && i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }
    void Select(std::vector<long> uids)
    {
        view->Tree()->clearSelection();
        for (long uid : uids)
            Item(uid)->setSelected(true);
        if (!uids.empty())
            view->Tree()->setCurrentItem(Item(uids.front()), 0, QItemSelectionModel::NoUpdate);
    }
    QPoint Centre(long uid) const
    {
        QTreeWidgetItem* item = Item(uid);
        const QRect rect = view->Tree()->visualItemRect(item);
        return QPoint(rect.left() + 30, rect.center().y());
    }
    BOOL Enabled(UINT nID) const
    {
        QAction action;
        action.setData(nID);
        zp::ui::CCmdUI ui(&action);
        ui.DoUpdate(*view);
        return action.isEnabled() ? TRUE : FALSE;
    }
};

CHierarchyNode TreeNode(long uid, long parent, long type)
{
    CHierarchyNode node;
    node.m_lUID = uid;
    node.m_lParentUID = parent;
    node.m_lType = type;
    node.m_strName = "n" + std::to_string(uid);
    return node;
}

struct FilterCall
{
    std::vector<CTreeFilterSource> sources;
    BOOL bOn = FALSE;
};
} // namespace

class AldmoorTreeViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AddTreeStrings(); }

    // The table: a second insert keeps the first node, erasing an absent UID changes nothing, lookups of
    // absent UIDs leave the pointer alone, iteration goes by UID.
    void tableKeepsTheFirstNodeAndIteratesByUid()
    {
        CHierarchyTable table;
        CHierarchyNode first = TreeNode(30, 1, ELEMENT_QNB);
        first.m_lOnlineState = 7;
        table.Insert(first);
        CHierarchyNode second = TreeNode(30, 1, ELEMENT_QNB);
        second.m_strName = "second";
        table.Insert(second);
        table.Insert(TreeNode(10, 1, ELEMENT_QNB));
        table.Insert(TreeNode(20, 1, ELEMENT_QNB));
        QCOMPARE(table.GetCount(), 3);
        CHierarchyNode* node = nullptr;
        QVERIFY(table.Lookup(30, node));
        QCOMPARE(node->m_strName, std::string("n30"));
        QCOMPARE(node->m_lOnlineState, 7L);
        table.Erase(99);
        QCOMPARE(table.GetCount(), 3);
        CHierarchyNode* untouched = node;
        QVERIFY(!table.Lookup(99, untouched));
        QCOMPARE(untouched, node);
        std::vector<long> order;
        for (const auto& entry : table)
            order.push_back(entry.first);
        QCOMPARE(order, (std::vector<long>{10, 20, 30}));
        table.Erase(20);
        QVERIFY(!table.Contains(20));
    }

    // A record's firmware status comes from the unit: its own, a card's unit's, a port's card's unit's;
    // 0 when an ancestor is missing. The parent model goes to cards and modems only.
    void recordsFromNodes()
    {
        CHierarchyTable table;
        CHierarchyNode unit = TreeNode(2, 1, ELEMENT_QNB);
        unit.m_lFirmwareStatus = 1;
        unit.m_strModel = "QNB2";
        table.Insert(TreeNode(1, 1, ELEMENT_SYSTEM));
        table.Insert(unit);
        table.Insert(TreeNode(3, 2, ELEMENT_JBN));
        table.Insert(TreeNode(4, 3, ELEMENT_JBN_PORT));
        table.Insert(TreeNode(5, 2, ELEMENT_ZDA));
        table.Insert(TreeNode(6, 2, ELEMENT_VIRTUAL_ZDA));
        table.Insert(TreeNode(7, 99, ELEMENT_JBN_PORT)); // its card is missing
        table.Insert(TreeNode(8, 99, ELEMENT_JBN));      // its unit is missing
        struct Case
        {
            long uid;
            long firmware;
            const char* parentModel;
        };
        const Case cases[] = {{1, 0, ""},     {2, 1, ""},     {3, 1, "QNB2"}, {4, 1, ""},
                              {5, 1, "QNB2"}, {6, 1, "QNB2"}, {7, 0, ""},     {8, 0, ""}};
        for (const Case& c : cases)
        {
            const CHierarchyElement e = BuildHierarchyElement(table, *table.Find(c.uid));
            QCOMPARE(e.GetFirmwareStatus(), static_cast<DWORD>(c.firmware));
            QCOMPARE(e.GetParentModel(), std::string(c.parentModel));
            QCOMPARE(e.GetUid(), static_cast<DWORD>(c.uid));
        }
        const CHierarchyElement system = BuildHierarchyElement(table, *table.Find(1));
        QCOMPARE(system.GetParentUid(), 1L);
        QCOMPARE(BuildHierarchyElement(table, *table.Find(2)).GetModel(), std::string("QNB2"));
    }

    void copyElementsOfTypeKeepsOrder()
    {
        CHierarchyElementArray all;
        for (const auto& [uid, type] : std::vector<std::pair<long, long>>{{5, 3}, {2, 1}, {9, 3}, {4, 3}})
        {
            CHierarchyElement e;
            e.SetUid(uid);
            e.SetType(type);
            all.push_back(e);
        }
        CHierarchyElementArray ports(3);
        CCmdProc::CopyElementsOfType(all, ports, ELEMENT_JBN_PORT);
        QCOMPARE(ports.size(), size_t(3));
        QCOMPARE(ports[0].GetUid(), 5u);
        QCOMPARE(ports[1].GetUid(), 9u);
        QCOMPARE(ports[2].GetUid(), 4u);
    }

    // The counts: severities 2 to 5 count, others change nothing, nothing goes below 0.
    void alarmCounts()
    {
        CAlarmCounts counts{};
        ChangeAlarmCount(counts, 4, true);
        ChangeAlarmCount(counts, 5, true);
        QCOMPARE(SeverityOfCounts(counts), 5L);
        ChangeAlarmCount(counts, 5, false);
        QCOMPARE(SeverityOfCounts(counts), 4L);
        // A de-escalated alarm (severity 0) added or removed changes no count.
        ChangeAlarmCount(counts, 0, true);
        ChangeAlarmCount(counts, 0, false);
        ChangeAlarmCount(counts, 1, false);
        QCOMPARE(counts, (CAlarmCounts{0, 0, 1, 0}));
        // A removal at 0 stays 0.
        ChangeAlarmCount(counts, 3, false);
        QCOMPARE(counts[1], std::uint16_t(0));
        QCOMPARE(SeverityOfCounts(CAlarmCounts{1, 0, 0, 0}), 2L);
        QCOMPARE(SeverityOfCounts(CAlarmCounts{}), 0L);
    }

    // The system node's icons: 5 -> 0, 4 -> 1, 3 -> 2, 0 -> 3, 2 -> 4, 7 -> 7; five icons, drawn.
    void systemImageTable()
    {
        const std::pair<long, int> cases[] = {{5, 0}, {4, 1}, {3, 2}, {0, 3}, {2, 4}, {7, 7}};
        for (const auto& [severity, index] : cases)
            QCOMPARE(CYDCmdProc::ImageIndexOfSeverity(severity), index);
        CYDCmdProc proc([](long) { return TRUE; });
        QList<QIcon> images;
        proc.LoadImages(images);
        QCOMPARE(images.size(), 5);
        for (const QIcon& icon : images)
            QVERIFY(!icon.isNull());
    }

    // The system node with a unit selected: only New Headend Controller, Snapshots and Event Log pass
    // the system processor; New Headend Controller needs privilege 2 and the system node.
    void systemEnableTable()
    {
        std::set<long> privileges{2, 2048};
        CYDCmdProc proc([&](long p) { return privileges.count(p) ? TRUE : FALSE; });
        CHierarchyElement system, unit;
        system.SetType(ELEMENT_SYSTEM);
        unit.SetType(ELEMENT_QNB);
        proc.SetSelection({unit, system});
        QCOMPARE(proc.GetSelection().size(), size_t(1));
        std::vector<UINT> passed;
        for (const UINT nID : CCommandRouter::UpdateCommandIds())
            if (proc.IsCommandEnabled(nID))
                passed.push_back(nID);
        QCOMPARE(passed, (std::vector<UINT>{32801, 32805, 32809}));
        privileges = {};
        QVERIFY(!proc.IsCommandEnabled(ID_NEW_QNB));
        QVERIFY(!proc.IsCommandEnabled(ID_EVENT_LOG));
        QVERIFY(proc.IsCommandEnabled(ID_SNAPSHOTS));
        privileges = {2};
        proc.SetSelection({unit});
        QVERIFY(!proc.IsCommandEnabled(ID_NEW_QNB));
        QVERIFY(proc.IsCommandEnabled(ID_PROPERTIES));
    }

    // The system node's context menu (122), with the frame's texts and shortcuts.
    void systemContextMenu()
    {
        CYDCmdProc proc([](long) { return TRUE; });
        QMenu menu;
        proc.AppendContextMenu(menu);
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << (action->isSeparator() ? QString("-")
                                            : action->text() + "/" + action->data().toString());
        QCOMPARE(texts, (QStringList{"A&dministration/32784", "&New Headend Controller/32801", "-",
                                     "&Configure Alarms/32786", "-", "&Event Log\tCtrl+E/32809", "-",
                                     "&Properties\tAlt+Enter/32808"}));
    }

    // Autosort: beta, Alpha, gamma show as Alpha, beta, gamma; a rename moves the unit; with autosort off
    // a rename keeps its place and a new unit goes last.
    void autosortOrdersUnits()
    {
        TreeRig rig;
        rig.Add(10, kTreeSystem, ELEMENT_QNB, "beta");
        rig.Add(11, kTreeSystem, ELEMENT_QNB, "Alpha");
        rig.Add(12, kTreeSystem, ELEMENT_QNB, "gamma");
        QCOMPARE(rig.Children(kTreeSystem), (QStringList{"Alpha", "beta", "gamma"}));
        rig.Select({10});
        rig.view->NotifyName(11, "zeta");
        QCOMPARE(rig.Children(kTreeSystem), (QStringList{"beta", "gamma", "zeta"}));
        QVERIFY(rig.Item(10)->isSelected());
        rig.view->NotifyQNBAutosort(0);
        rig.view->NotifyName(10, "omega");
        rig.Add(13, kTreeSystem, ELEMENT_QNB, "aardvark");
        QCOMPARE(rig.Children(kTreeSystem), (QStringList{"omega", "gamma", "zeta", "aardvark"}));
        rig.view->NotifyQNBAutosort(1);
        QCOMPARE(rig.Children(kTreeSystem), (QStringList{"aardvark", "gamma", "omega", "zeta"}));
    }

    // An unknown parent adds nothing; a hidden unit and everything below it are not shown; a second
    // announcement keeps the first.
    void unknownParentsAndHiddenUnits()
    {
        TreeRig rig({20});
        rig.Add(30, 999, ELEMENT_QNB, "orphan");
        QVERIFY(!rig.view->ElementExists(30));
        rig.AddUnit(20, "hidden", {2}, 2);
        rig.AddUnit(21, "shown", {2}, 2);
        for (long uid : {20L, 2020L, 2021L, 2022L})
            QVERIFY(!rig.view->ElementExists(uid));
        QVERIFY(rig.view->ElementExists(2122));
        QCOMPARE(rig.view->GetParentElementId(2122), 2120L);
        QCOMPARE(rig.view->GetParentElementId(2020), -1L);
        rig.Add(21, kTreeSystem, ELEMENT_QNB, "again");
        QCOMPARE(rig.Children(kTreeSystem), (QStringList{"shown"}));
    }

    // Cards announced in slots 7, 2, 5 show as modem, 2, 5, 7; the modem bookkeeping follows.
    void cardsBySlotAfterTheModem()
    {
        TreeRig rig;
        rig.Add(40, kTreeSystem, ELEMENT_QNB, "unit");
        rig.Add(41, 40, ELEMENT_ZDA, "modem");
        for (const auto& [uid, slot] : std::vector<std::pair<long, short>>{{47, 7}, {42, 2}, {45, 5}})
        {
            rig.calls->slotOf[uid] = slot;
            rig.Add(uid, 40, ELEMENT_JBN, "card " + std::to_string(slot));
        }
        rig.calls->slotOf[43] = 3;
        rig.Add(43, 40, ELEMENT_JBN, "card 3");
        rig.Add(48, 40, ELEMENT_JBN, "no slot"); // its slot cannot be read: last
        QCOMPARE(rig.Children(40), (QStringList{"modem", "card 2", "card 3", "card 5", "card 7", "no slot"}));
    }

    // Notifications that arrive while an addition waits on the server are applied after it, in order:
    // a rename of the card being added and its first port.
    void notificationsDuringAnAdditionAreHeld()
    {
        TreeRig rig;
        rig.Add(50, kTreeSystem, ELEMENT_QNB, "unit");
        rig.calls->slotOf[51] = 2;
        rig.calls->models[51] = "JBN3";
        rig.calls->onSlotRead = [&](long uid)
        {
            if (uid != 51)
                return;
            rig.calls->onSlotRead = nullptr;
            rig.view->NotifyName(51, "card renamed");
            rig.Add(52, 51, ELEMENT_JBN_PORT, "port 1");
            rig.view->NotifyState(52, 1, 1, 0, 0, 0);
            QVERIFY(!rig.view->ElementExists(51));
        };
        rig.Add(51, 50, ELEMENT_JBN, "card");
        QVERIFY(rig.Item(51) != nullptr && rig.Item(52) != nullptr);
        QCOMPARE(rig.Item(51)->text(0), QString("card renamed"));
        QCOMPARE(rig.Item(52)->parent(), rig.Item(51));
        const CHierarchyNode* port = GetHierarchyTable().Find(52);
        QCOMPARE(port->m_lEnabledState, 0L);
        QCOMPARE(GetHierarchyTable().Find(51)->m_strModel, std::string("JBN3"));
    }

    // A deleted card takes its ports' items; their later renames and deletions change nothing.
    void deletedCardLeavesNoStaleItems()
    {
        TreeRig rig;
        rig.AddUnit(6, "unit", {2}, 3);
        rig.Select({621});
        QCOMPARE(rig.view->GetSelection().size(), size_t(1));
        rig.view->NotifyDelete(620);
        QVERIFY(rig.view->GetSelection().empty());
        QVERIFY(rig.view->ElementExists(621));
        QVERIFY(rig.Item(621) == nullptr);
        rig.view->NotifyName(621, "renamed");
        rig.view->NotifyState(622, 0, 0, 0, 0, 0);
        QVERIFY(!rig.view->UpdateElementAlarmAndReselect(623, 5, FALSE));
        rig.view->NotifyQNBFirmwareStatus(6, 1);
        QVERIFY(!rig.view->SelectElement(621));
        // A port announced under the deleted card has no place.
        rig.Add(625, 620, ELEMENT_JBN_PORT, "late");
        QVERIFY(!rig.view->ElementExists(625));
        for (long uid : {621L, 622L, 623L})
            rig.view->NotifyDelete(uid);
        QVERIFY(!rig.view->ElementExists(621));
        QCOMPARE(rig.Children(6), QStringList());
    }

    // The alarm counts of the view: a port's alarm shows on its collapsed unit, an expanded unit shows its
    // own; a severity-0 removal clears nothing (the counts of other alarms stay).
    void alarmsShowUpTheTree()
    {
        TreeRig rig;
        rig.view->SetDeviceAlarmTags(TRUE);
        rig.AddUnit(7, "unit", {2}, 1);
        QVERIFY(rig.view->UpdateElementAlarmAndReselect(721, 5, FALSE)); // the system node shows it
        rig.view->UpdateElementAlarmAndReselect(721, 4, FALSE);
        QCOMPARE(rig.Item(7)->text(0), QString("unit (Critical Alarm)"));
        QCOMPARE(rig.Item(721)->text(0), QString("unit port 2.1 (Critical Alarm)"));
        rig.view->UpdateElementAlarm(721, 0, 0, FALSE, TRUE);
        QCOMPARE(rig.Item(kTreeSystem)->text(0), QString("System (Critical Alarm)"));
        rig.view->UpdateElementAlarm(721, 0, 5, FALSE, TRUE);
        QCOMPARE(rig.Item(7)->text(0), QString("unit (Major Alarm)"));
        rig.Item(7)->setExpanded(true);
        QCOMPARE(rig.Item(7)->text(0), QString("unit"));
        rig.view->UpdateElementAlarm(721, 0, 4, FALSE, TRUE);
        rig.view->UpdateElementAlarm(721, 0, 4, FALSE, TRUE);
        const CHierarchyNode* port = GetHierarchyTable().Find(721);
        QCOMPARE(port->m_nOwnAlarms, (CAlarmCounts{}));
        QCOMPARE(GetHierarchyTable().Find(kTreeSystem)->m_nTotalAlarms, (CAlarmCounts{}));
        rig.view->SetDeviceAlarmTags(FALSE);
    }

    // A firmware status reaches the records of the unit's elements, and the router greys every command.
    void firmwareStatusGreysCommands()
    {
        TreeRig rig;
        rig.AddUnit(8, "unit", {2}, 2);
        rig.Select({821, 820});
        QVERIFY(rig.Enabled(ID_PROPERTIES) == FALSE); // two selected
        rig.Select({821});
        QVERIFY(rig.Enabled(ID_SNAPSHOTS));
        rig.view->NotifyQNBFirmwareStatus(8, 1);
        QCOMPARE(rig.view->GetSelection().front().GetFirmwareStatus(), 1u);
        for (const UINT nID : CCommandRouter::UpdateCommandIds())
            QVERIFY2(!rig.Enabled(nID), std::to_string(nID).c_str());
        rig.view->NotifyQNBFirmwareStatus(8, 0);
        QCOMPARE(rig.view->GetSelection().front().GetFirmwareStatus(), 0u);
        QVERIFY(rig.Enabled(ID_SNAPSHOTS));
    }

    // A right press on one of three selected ports keeps the three; a left click selects one; the menu
    // key opens the menu 5 pixels right of and below the view's corner.
    void rightClickKeepsTheSelection()
    {
        TreeRig rig;
        rig.AddUnit(9, "unit", {2}, 3);
        rig.view->show();
        rig.Item(9)->setExpanded(true);
        rig.Item(920)->setExpanded(true);
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        rig.Select({921, 922, 923});
        QCOMPARE(rig.view->GetSelection().size(), size_t(3));
        QPoint menuAt;
        int nMenuItems = -1;
        rig.view->SetMenuRunner(
            [&](QMenu& menu, const QPoint& at)
            {
                menuAt = at;
                nMenuItems = static_cast<int>(menu.actions().size());
            });
        QTest::mousePress(rig.view->Tree()->viewport(), Qt::RightButton, {}, rig.Centre(922));
        QTest::mouseRelease(rig.view->Tree()->viewport(), Qt::RightButton, {}, rig.Centre(922));
        QCOMPARE(rig.view->GetSelection().size(), size_t(3));
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0),
                              rig.view->Tree()->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(rig.view->Tree(), &key);
        QCOMPARE(menuAt, rig.view->mapToGlobal(QPoint(5, 5)));
        QCOMPARE(nMenuItems, 0); // the port processor's menu comes with its issue
        rig.Select({kTreeSystem});
        QApplication::sendEvent(rig.view->Tree(), &key);
        QCOMPARE(nMenuItems, 8);
        rig.Select({921, 922, 923});
        QTest::keyClick(rig.view->Tree(), Qt::Key_Down);
        QCOMPARE(rig.view->GetSelection().size(), size_t(3));
        QTest::mouseClick(rig.view->Tree()->viewport(), Qt::LeftButton, {}, rig.Centre(922));
        QCOMPARE(rig.view->GetSelection().size(), size_t(1));
        QCOMPARE(rig.view->GetSelection().front().GetUid(), 922u);
    }

    // Double clicks: a disabled port opens nothing and does not expand, an enabled one its live view; a card
    // opens the event log on that card and keeps its expansion; the system node neither opens nor
    // collapses.
    void doubleClicks()
    {
        TreeRig rig;
        std::vector<FilterCall> eventLogs;
        SetTreeEventLogRunner(
            [&](const std::vector<CTreeFilterSource>& s, BOOL b) {
                eventLogs.push_back({s, b});
            });
        rig.AddUnit(3, "unit", {2}, 1);
        rig.Add(3299, 320, ELEMENT_JBN_PORT, "disabled port", 0);
        rig.view->show();
        rig.Item(3)->setExpanded(true);
        rig.Item(320)->setExpanded(true);
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        rig.Select({3299});
        QTest::mouseDClick(rig.view->Tree()->viewport(), Qt::LeftButton, {}, rig.Centre(3299));
        QVERIFY(eventLogs.empty());
        QVERIFY(rig.portCommands.empty());
        QVERIFY(rig.Item(320)->isExpanded());
        // An enabled port opens its live view (the port processor's command).
        rig.Select({321});
        QTest::mouseDClick(rig.view->Tree()->viewport(), Qt::LeftButton, {}, rig.Centre(321));
        QCOMPARE(rig.portCommands, (std::vector<UINT>{ID_MONITORING_VIEW}));
        QTest::mouseDClick(rig.view->Tree()->viewport(), Qt::LeftButton, {}, rig.Centre(320));
        QCOMPARE(eventLogs.size(), size_t(1));
        QCOMPARE(eventLogs[0].sources.size(), size_t(1));
        QCOMPARE(eventLogs[0].sources[0].lUid, 320L);
        QCOMPARE(eventLogs[0].sources[0].strName, std::string("unit card 2"));
        QCOMPARE(eventLogs[0].bOn, TRUE);
        QVERIFY(rig.Item(320)->isExpanded());
        QTest::mouseDClick(rig.view->Tree()->viewport(), Qt::LeftButton, {}, rig.Centre(kTreeSystem));
        QVERIFY(rig.Item(kTreeSystem)->isExpanded());
        QCOMPARE(eventLogs.size(), size_t(1));
        // Beside the label: nothing opens and the tree does what it does.
        const QRect row = rig.view->Tree()->visualItemRect(rig.Item(3));
        QTest::mouseDClick(rig.view->Tree()->viewport(), Qt::LeftButton, {},
                           QPoint(row.right() - 2, row.center().y()));
        QCOMPARE(eventLogs.size(), size_t(1));
        SetTreeEventLogRunner({});
    }

    // Event Log and Snapshots of the selection: two ports filter on both; a port with its card turns the
    // port filter off; without an event log dialog the tree's Event Log is disabled.
    void eventLogAndSnapshotsFilters()
    {
        TreeRig rig;
        std::vector<FilterCall> eventLogs, snapshots;
        SetTreeSnapshotsRunner(
            [&](const std::vector<CTreeFilterSource>& s, BOOL b) {
                snapshots.push_back({s, b});
            });
        rig.AddUnit(4, "unit", {2}, 2);
        rig.Select({421});
        QVERIFY(!rig.Enabled(ID_EVENT_LOG));
        SetTreeEventLogRunner(
            [&](const std::vector<CTreeFilterSource>& s, BOOL b) {
                eventLogs.push_back({s, b});
            });
        rig.Select({421, 422});
        QVERIFY(rig.Enabled(ID_EVENT_LOG));
        QVERIFY(rig.view->RouteCommand(ID_SNAPSHOTS));
        QVERIFY(rig.view->RouteCommand(ID_EVENT_LOG));
        rig.Select({421, 420});
        QVERIFY(rig.view->RouteCommand(ID_SNAPSHOTS));
        QCOMPARE(snapshots.size(), size_t(2));
        QCOMPARE(snapshots[0].bOn, TRUE);
        QCOMPARE(snapshots[0].sources.size(), size_t(2));
        QCOMPARE(snapshots[0].sources[1].lUid, 422L);
        QCOMPARE(snapshots[1].bOn, FALSE);
        QCOMPARE(snapshots[1].sources.size(), size_t(1)); // the card is listed in display order, first
        QCOMPARE(eventLogs.size(), size_t(1));
        QCOMPARE(eventLogs[0].sources[0].strName, std::string("unit port 2.1"));
        QCOMPARE(eventLogs[0].bOn, TRUE);
        rig.privileges = {};
        QVERIFY(!rig.Enabled(ID_EVENT_LOG));
        SetTreeEventLogRunner({});
        SetTreeSnapshotsRunner({});
    }

    // Select All Ports on a unit with two cards selects their sixteen ports and not the unit; greyed for a
    // card or two units.
    void selectAllPorts()
    {
        TreeRig rig;
        rig.AddUnit(5, "unit", {2, 3}, 8);
        rig.AddUnit(6, "other", {2}, 8);
        rig.Select({5});
        QVERIFY(rig.Enabled(ID_SELECT_ALL_PORTS));
        QVERIFY(rig.view->RouteCommand(ID_SELECT_ALL_PORTS));
        const CHierarchyElementArray& selection = rig.view->GetSelection();
        QCOMPARE(selection.size(), size_t(16));
        for (const CHierarchyElement& e : selection)
            QCOMPARE(e.GetType(), static_cast<DWORD>(ELEMENT_JBN_PORT));
        QCOMPARE(selection.front().GetUid(), 521u);
        QCOMPARE(selection.back().GetUid(), 538u);
        rig.Select({520});
        QVERIFY(!rig.Enabled(ID_SELECT_ALL_PORTS));
        rig.Select({5, 6});
        QVERIFY(!rig.Enabled(ID_SELECT_ALL_PORTS));
        rig.Select({});
        QVERIFY(rig.Enabled(ID_SELECT_ALL_PORTS));
    }

    // Locate by name: "port" finds Port, PORT and port by ascending UID; a single space finds the names
    // with a space; a virtual modem's type is "None"; a double click selects the row's element; UIDs
    // above 2^31 show unsigned and read back.
    void locateByName()
    {
        TreeRig rig;
        rig.Add(70, kTreeSystem, ELEMENT_QNB, "unit");
        rig.Add(-5, 70, ELEMENT_VIRTUAL_ZDA, "VirtualModem");
        rig.calls->slotOf[72] = 1;
        rig.Add(72, 70, ELEMENT_JBN, "card");
        rig.Add(75, 72, ELEMENT_JBN_PORT, "PORT five");
        rig.Add(73, 72, ELEMENT_JBN_PORT, "Port three");
        rig.Add(74, 72, ELEMENT_JBN_PORT, "the port");
        zp::ui::CRecordingUiService ui;
        std::vector<long> selected;
        CLocateDeviceByNameDlg dlg(
            [&](long uid)
            {
                selected.push_back(uid);
                return rig.view->SelectElement(uid);
            });
        dlg.show();
        dlg.NameEdit()->setText("port");
        dlg.OnOK();
        QCOMPARE(dlg.Matches(), (std::vector<std::uint32_t>{73, 74, 75}));
        QCOMPARE(dlg.List()->topLevelItem(0)->text(1), QString("JBN Port"));
        QCOMPARE(dlg.List()->topLevelItem(2)->text(2), QString("PORT five"));
        dlg.NameEdit()->setText(" ");
        dlg.OnOK();
        QCOMPARE(dlg.Matches(), (std::vector<std::uint32_t>{73, 74, 75}));
        dlg.NameEdit()->setText("virtual");
        dlg.OnOK();
        QCOMPARE(dlg.List()->topLevelItem(0)->text(0), QString("4294967291"));
        QCOMPARE(dlg.List()->topLevelItem(0)->text(1), QString("None"));
        dlg.List()->topLevelItem(0)->setSelected(true);
        dlg.OnDblClkList();
        QCOMPARE(selected, (std::vector<long>{-5}));
        QCOMPARE(rig.view->GetSelection().front().GetUid(), static_cast<DWORD>(-5));
        zp::ui::testing::SaveScreenshot(&dlg, "AldmoorTree-locate-by-name");
        QVERIFY(ui.messageBoxes.empty());
        dlg.NameEdit()->setText("nothing like it");
        dlg.OnOK();
        dlg.NameEdit()->setText("");
        dlg.OnOK();
        QCOMPARE(ui.messageBoxes.size(), size_t(2));
        QCOMPARE(ui.messageBoxes[0].text,
                 std::string("No devices with Name like nothing like it were found in the "
                             "system. Please enter a new Name."));
        QCOMPARE(ui.messageBoxes[1].text, std::string("Please enter some text in the device name to search"));
        QCOMPARE(LocateTypeText(ELEMENT_ZDA), std::string("Corrant Modem"));
        QCOMPARE(LocateTypeText(ELEMENT_SYSTEM), std::string("None"));
    }

    // Locate Device: the entered UID, 0 included; Cancel gives FALSE.
    void locateById()
    {
        CTreeLocateDialogs dialogs;
        long lUid = 12;
        QTimer::singleShot(0,
                           []
                           {
                               auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                               QVERIFY(dlg != nullptr);
                               auto* edit = dlg->findChild<QLineEdit*>(QString::number(IDC_LOCATE_DEVICE_ID));
                               QCOMPARE(edit->selectedText(), QString("12"));
                               edit->setText("0");
                               zp::ui::testing::SaveScreenshot(dlg, "AldmoorTree-locate-device");
                               dlg->accept();
                           });
        QVERIFY(dialogs.RunLocateDevice(nullptr, lUid));
        QCOMPARE(lUid, 0L);
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        QVERIFY(!dialogs.RunLocateDevice(nullptr, lUid));
    }

    // Without a reachable hierarchy model (no client run time here): 46010 with the code, no sink, an empty
    // tree, and the client runs on; the hidden units cannot be asked either (46239).
    void noHierarchyObject()
    {
        GetHierarchyTable().Clear();
        zp::ui::CRecordingUiService ui;
        CCommandRouter::Services services;
        CCommandRouter router(std::move(services));
        CHierarchyFormView::Options options;
        options.router = &router;
        options.calls = std::make_unique<CFakeTreeCalls>();
        CHierarchyFormView view(nullptr, std::move(options));
        view.OnInitialUpdate();
        QCOMPARE(view.HierarchyCookie(), DWORD(0));
        QCOMPARE(view.Tree()->topLevelItemCount(), 0);
        QCOMPARE(ui.messageBoxes.size(), size_t(2));
        QVERIFY(ui.messageBoxes[0].text.rfind("There was an error connecting to the server machine.", 0) ==
                0);
        QVERIFY2(ui.messageBoxes[1].text.rfind("Communications Hierarchy can not CreateInstance ( 0x", 0) ==
                     0,
                 ui.messageBoxes[1].text.c_str());
    }

    // The progress echo: every added element but a port writes its line; units and cards are noted.
    void progressEcho()
    {
        TreeRig rig;
        CAnimateDialogMgr progress;
        progress.SetHierarchyProgress(FALSE);
        rig.Add(60, kTreeSystem, ELEMENT_QNB, "new unit");
        QCOMPARE(progress.m_lAddedQnbUID, 60L);
        QCOMPARE(progress.GetDialog().GetStatusText(), std::string("Adding new unit"));
        rig.calls->slotOf[61] = 1;
        rig.Add(61, 60, ELEMENT_JBN, "new card");
        QCOMPARE(progress.m_lAddedJbnUID, 61L);
        rig.Add(62, 61, ELEMENT_JBN_PORT, "new port");
        QCOMPARE(progress.GetDialog().GetStatusText(), std::string("Adding new card"));
        rig.view->NotifyName(62, "port renamed");
        QCOMPARE(progress.GetDialog().GetStatusText(), std::string("Adding port renamed"));
        progress.ClearHierarchyProgress();
    }
};

ZP_QTEST_SUITE(AldmoorTreeView, AldmoorTreeViewTest)
#include "TreeViewTest.moc"
