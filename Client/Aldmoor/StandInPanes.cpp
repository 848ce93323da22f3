#include "Client/Aldmoor/StandInPanes.h"

#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Reports/ReportAnimate.h"
#include "Common/ClientLog.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "PIMBROOKLib.h"

#include <Ice/Ice.h>

#include <QHeaderView>
#include <QTreeWidget>

#include <cstdio>

namespace P = Zephrin::Pimbrook;

namespace
{
std::unique_ptr<CPaneFactory>& Factory()
{
    static std::unique_ptr<CPaneFactory> factory = std::make_unique<CStandInPaneFactory>();
    return factory;
}

std::string FormatHr(HRESULT hr)
{
    char text[32];
    std::snprintf(text, sizeof text, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                  static_cast<unsigned>(hr));
    return text;
}
} // namespace

CPaneFactory& GetPaneFactory()
{
    return *Factory();
}

void SetPaneFactory(std::unique_ptr<CPaneFactory> factory)
{
    Factory() = factory ? std::move(factory) : std::make_unique<CStandInPaneFactory>();
}

QWidget* CStandInPaneFactory::CreateHierarchyPane(CMainFrame& /*frame*/, CAldmoorDoc& /*doc*/,
                                                  QWidget* parent)
{
    return new CHierarchyStandInPane(parent);
}

void CStandInPaneFactory::WriteSystemConfigReport(QWidget* /*hierarchyPane*/)
{
    WriteTreeSystemConfigReport();
}

QWidget* CStandInPaneFactory::CreateAlarmPane(CMainFrame& frame, CAldmoorDoc& /*doc*/, QWidget* parent)
{
    return new CAlarmStandInPane(frame, parent);
}

// The IHierarchyNotify sink; its calls run on the GUI thread. It outlives the pane only as an exported
// object whose pane pointer is cleared.
struct CHierarchyStandInPane::Sink final : public P::IHierarchyNotify
{
    CHierarchyStandInPane* pane = nullptr;

    int NotifyAdd(int uid, int parentUid, int, int, int, int, int, int, int, int, std::string name,
                  const Ice::Current&) override
    {
        if (pane != nullptr)
            pane->NotifyAdd(uid, parentUid, name);
        return S_OK;
    }
    int NotifyDelete(int uid, const Ice::Current&) override
    {
        if (pane != nullptr)
            pane->NotifyDelete(uid);
        return S_OK;
    }
    int NotifyName(int uid, std::string name, const Ice::Current&) override
    {
        if (pane != nullptr)
            pane->NotifyName(uid, name);
        return S_OK;
    }
    int NotifyState(int, int, int, int, int, int, int, int, const Ice::Current&) override { return S_OK; }
    int NotifyQNBAutosort(int, const Ice::Current&) override { return S_OK; }
    int Ping(const Ice::Current&) override { return S_OK; }
};

CHierarchyStandInPane::CHierarchyStandInPane(QWidget* parent) : QWidget(parent)
{
    setObjectName("HierarchyPane");
    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName(QString::number(IDC_TREE));
    m_pTree->setHeaderHidden(true);
    ConnectEvents();
}

CHierarchyStandInPane::~CHierarchyStandInPane()
{
    if (m_sink)
        m_sink->pane = nullptr;
    if (m_hierarchyObject)
    {
        if (m_dwHierarchyCookie != 0)
            (void)ZPInterfaceHelper::ConnectionUnadvise(m_pHierarchy, "IHierarchyNotify", m_dwHierarchyCookie,
                                                        GetClientAuthInfo());
        UnregisterPingInterface(m_dwPingCookie);
    }
    if (m_sinkProxy)
        zp::remote::UnexportObject(m_sinkProxy);
}

void CHierarchyStandInPane::ConnectEvents()
{
    zp::remote::RemoteQI qi{"IHierarchy", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_Pimbrookel, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(
            this, FormatMessageText(zp::ui::LoadResString(IDS_HIERARCHY_NO_CREATE), {FormatHr(hr)}),
            zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    m_hierarchyObject = object;
    m_pHierarchy = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pHierarchy, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    m_dwPingCookie = RegisterPingInterface("IZephrinPingCM", object.get());

    m_sink = std::make_shared<Sink>();
    m_sink->pane = this;
    zp::remote::CObjectFacets facets;
    facets.facets["IHierarchyNotify"] = m_sink;
    m_sinkProxy = zp::remote::ExportObject(facets);
    WriteClientLog("Advising on hierarchy event sink");
    DWORD cookie = 0;
    const BOOL bAdvised =
        ZPInterfaceHelper::ConnectionAdvise(m_pHierarchy, GetClientAuthInfo(), "IHierarchyNotify",
                                            m_sinkProxy->ice_facet("IHierarchyNotify"), &cookie);
    WriteClientLog("Advise on hierarchy event sink complete");
    if (!bAdvised)
    {
        m_dwHierarchyCookie = 0;
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_HIERARCHY_NO_ADVISE),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    m_dwHierarchyCookie = cookie;
    // The tree comes as a replay of NotifyAdd calls to this client's sink.
    const auto tree = Ice::uncheckedCast<P::IHierarchyPrx>(m_pHierarchy);
    const int token = static_cast<int>(GetSecurityToken());
    (void)zp::remote::Modal([&] { return tree->SendHierarchy(token); });
}

QTreeWidgetItem* CHierarchyStandInPane::Item(int uid) const
{
    const auto it = m_items.find(uid);
    return it == m_items.end() ? nullptr : it->second;
}

void CHierarchyStandInPane::NotifyAdd(int uid, int parentUid, const std::string& name)
{
    if (Item(uid) != nullptr)
    {
        NotifyName(uid, name);
        return;
    }
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(name)));
    item->setData(0, Qt::UserRole, uid);
    if (QTreeWidgetItem* parent = Item(parentUid))
    {
        parent->addChild(item);
        parent->setExpanded(true);
    }
    else
        m_pTree->addTopLevelItem(item);
    m_items[uid] = item;
}

void CHierarchyStandInPane::Forget(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
    m_items.erase(item->data(0, Qt::UserRole).toInt());
}

void CHierarchyStandInPane::NotifyDelete(int uid)
{
    QTreeWidgetItem* item = Item(uid);
    if (item == nullptr)
        return;
    Forget(item);
    delete item;
}

void CHierarchyStandInPane::NotifyName(int uid, const std::string& name)
{
    if (QTreeWidgetItem* item = Item(uid))
        item->setText(0, QString::fromStdString(name));
}

CAlarmStandInPane::CAlarmStandInPane(CMainFrame& frame, QWidget* parent) : QWidget(parent)
{
    setObjectName("AlarmPane");
    auto* list = new QTreeWidget(this);
    list->setObjectName(QString::number(IDC_ALARM_LIST));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"Severity", "Element", "Alarm", "Time"});
    frame.SetAlarmCountsText(0, 0, 0, 0);
}
