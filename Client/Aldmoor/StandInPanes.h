// The two panes of the main window until their own issues replace them (and delete this file):
// - the alarm pane: an empty alarm list that sets zero counts;
// - the hierarchy pane: creates Pimbrookel (IHierarchy) on the server, enters it into the keep-alive list
//   (IZephrinPingCM), advises its IHierarchyNotify sink and asks for the tree (SendHierarchy); every element
//   announced is put under its parent, deletions and renames follow.
#pragma once

#include "Client/Aldmoor/PaneFactory.h"

#include "Com/Types.h"

#include <QWidget>

#include <map>
#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class QTreeView;

namespace zp::remote
{
class CRemoteObject;
}
namespace Ice
{
class ObjectPrx;
}

class CStandInPaneFactory final : public CPaneFactory
{
public:
    QWidget* CreateHierarchyPane(CMainFrame& frame, CAldmoorDoc& doc, QWidget* parent) override;
    QWidget* CreateAlarmPane(CMainFrame& frame, CAldmoorDoc& doc, QWidget* parent) override;
    void WriteSystemConfigReport(QWidget* hierarchyPane) override;
};

class CHierarchyStandInPane final : public QWidget
{
public:
    explicit CHierarchyStandInPane(QWidget* parent);
    ~CHierarchyStandInPane() override;

    // The sink's events.
    void NotifyAdd(int uid, int parentUid, const std::string& name);
    void NotifyDelete(int uid);
    void NotifyName(int uid, const std::string& name);

    QTreeWidget* Tree() const { return m_pTree; }
    // The tree item of an element, or null.
    QTreeWidgetItem* Item(int uid) const;
    DWORD HierarchyCookie() const { return m_dwHierarchyCookie; }

private:
    struct Sink;
    void ConnectEvents();
    void Forget(QTreeWidgetItem* item);

    QTreeWidget* m_pTree = nullptr;
    std::map<int, QTreeWidgetItem*> m_items;
    std::shared_ptr<zp::remote::CRemoteObject> m_hierarchyObject;
    std::shared_ptr<Ice::ObjectPrx> m_pHierarchy;
    DWORD m_dwPingCookie = 0;
    DWORD m_dwHierarchyCookie = 0;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<Ice::ObjectPrx> m_sinkProxy;
};

class CAlarmStandInPane final : public QWidget
{
public:
    CAlarmStandInPane(CMainFrame& frame, QWidget* parent);
};
