/*
 * Keeps the alarm list in step with the alarm server. Connecting creates the server's manager
 * object, exports a sink and registers it; the sink's calls end in AddAlarm and RemoveAlarm, which
 * change the alarm table, the list rows, the tree's element states and the four severity counts
 * together. The table holds all accepted alarms, while the list shows either all of them or one
 * for each element. OnInitialUpdate must follow construction, as it makes the columns and asks for
 * the active alarms. A timer pings the server, and Reload starts afresh when the sink was switched
 * off.
 */
#include "Client/Aldmoor/Alarms/AlarmFormListView.h"

#include "Client/Aldmoor/Alarms/AlarmCommandCalls.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/Alarms/AlarmReport.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/Alarms/AudibleAlarm.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Common/ClientLog.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ZPInterfaceHelper.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "SEDGEFALLLib.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <map>

namespace
{
namespace AS = Zephrin::Sedgefall;

// Two minutes between pings.
constexpr int kAlarmPingMs = 120000;

// Gives the code as hexadecimal for messages. The cast to unsigned keeps a failure, which is
// negative, in its usual form, such as 0x80004005.
std::string AlarmHr(HRESULT hr)
{
    char text[32];
    std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(hr));
    return text;
}

// Turns the server's record into the table's node. The end time and the shown mark are not in the
// record; AddAlarm sets them.
CAlarmNode AlarmNodeOf(const AS::ALARMDISPLAYINFO& info)
{
    CAlarmNode node;
    node.m_lAlarmId = info.ID;
    node.m_lAck = info.ACK;
    node.m_lAckRequired = info.ACK_REQUIRED;
    node.m_strAckBy = info.ACK_BY;
    node.m_strSource = info.SOURCE;
    node.m_strCurrentType = info.CURRENT_DISPLAY_TYPE;
    node.m_strHighestType = info.HIGHEST_DISPLAY_TYPE;
    node.m_strEvent = info.EVENT_DISPLAY_TYPE;
    node.m_nCurrentType = info.CURRENT_TYPE;
    node.m_nHighestType = info.HIGHEST_TYPE;
    node.m_AlarmTime.SetOleDate(info.ALARMTIME);
    node.m_lUID = info.UID;
    node.m_nEvent = info.EVENT;
    return node;
}

// The list's icons in image order: critical, major, minor, warning, any other severity.
QList<QIcon> AlarmSeverityIcons()
{
    const QColor colours[5] = {QColor(0xd0, 0x10, 0x10), QColor(0xf0, 0x80, 0x10), QColor(0xf0, 0xd0, 0x20),
                               QColor(0x30, 0x90, 0xe0), QColor(0x90, 0x90, 0x90)};
    QList<QIcon> icons;
    for (const QColor& colour : colours)
    {
        QPixmap pixmap(16, 16);
        // A new pixmap has undefined contents, so the area around the circle must be cleared
        // first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour.darker(160), 1));
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        icons.push_back(QIcon(pixmap));
    }
    return icons;
}
} // namespace

// The exported sink: its calls run on the GUI thread; it outlives the view only with the pointer cleared.
struct CAlarmFormListView::AlarmSink final : public AS::IAlarmUpdate
{
    // Set on connecting and cleared as the first step of disconnecting. A call that comes in after
    // that finds null and is answered with S_OK without effect.
    CAlarmFormListView* view = nullptr;

    int NewAlarm(AS::ALARMDISPLAYINFO info, const Ice::Current&) override
    {
        if (view != nullptr)
            view->NewAlarm(AlarmNodeOf(info));
        return S_OK;
    }
    // Changes to an existing alarm are accepted but not shown, and the same goes for UpdateAck
    // below; the list changes through new, active, deleted and renamed alarms.
    int UpdateAlarm(AS::ALARMDISPLAYINFO, const Ice::Current&) override { return S_OK; }
    int ActiveAlarm(AS::ALARMDISPLAYINFO info, const Ice::Current&) override
    {
        if (view != nullptr)
            view->ActiveAlarm(AlarmNodeOf(info));
        return S_OK;
    }
    int DeleteAlarm(int id, int uid, int, const Ice::Current&) override
    {
        if (view != nullptr)
            view->DeleteAlarm(id, uid);
        return S_OK;
    }
    int UpdateAck(int, int, int, std::string, int, const Ice::Current&) override { return S_OK; }
    int UpdateSource(int uid, std::string name, const Ice::Current&) override
    {
        if (view != nullptr)
            view->UpdateSource(uid, name);
        return S_OK;
    }
    int Ping(const Ice::Current&) override { return S_OK; }
};

// Builds the pane and its command routing, then connects. m_tree is read from m_options because
// the options parameter has been moved from by then.
CAlarmFormListView::CAlarmFormListView(QWidget* parent, Options options)
    : QWidget(parent), m_options(std::move(options)), m_tree(m_options.tree)
{
    AddAlarmStrings();
    setObjectName("AlarmPane");
    m_list = new CAlarmListCtrlEx(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    CAldmoorApp* app = CAldmoorApp::Instance();
    // A value of 0 or more in the options decides; a negative one leaves it to the application's
    // setting. So -1 with an alarm mode of 0 gives one row for each element, and 1 gives all
    // alarms whatever the mode.
    m_bAllAlarms = m_options.nAllAlarms >= 0 ? (m_options.nAllAlarms != 0 ? TRUE : FALSE)
                                             : (app != nullptr && app->m_nAlarmMode != 0 ? TRUE : FALSE);
    // The selection goes when the list loses the focus, which is why the commands that open a box
    // or viewer select their row again.
    m_list->m_onKillFocus = [this]
    {
        if (m_list->selectionModel() != nullptr)
            m_list->selectionModel()->clear();
    };
    connect(m_list->header(), &QHeaderView::sectionClicked, this,
            [this](int nColumn) { OnColumnClick(nColumn); });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { (void)OnContextMenu(m_list->viewport()->mapToGlobal(pos)); });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { OnDblClk(); });
    // Must be set before the privilege is asked below and before the command rules use it.
    m_calls = m_options.calls ? m_options.calls : MakeApplicationAlarmCommandCalls();
    // Asked once: a privilege granted later reaches the list with the next login.
    m_bCanClearAlarms = m_calls->HasPrivilege(256) ? TRUE : FALSE;
    m_report = std::make_unique<CAlarmReport>();
    AddAlarmCommands();
    // Commands the view does not handle go on to the target from the options, or else to the
    // document.
    if (m_options.nextTarget != nullptr)
        SetNextCmdTarget(m_options.nextTarget);
    else if (app != nullptr && app->GetDocument() != nullptr)
        SetNextCmdTarget(app->GetDocument());
    // Connecting comes last because sink calls can arrive during it, and they need the list, the
    // tree and the options in place.
    if (m_options.bConnect)
        (void)ConnectAlarmManager();
}

// Saves the column widths and sorting while the list still exists, then takes leave of the server.
// If the registry key cannot be opened the settings are not saved, without a message.
CAlarmFormListView::~CAlarmFormListView()
{
    zp::reg::CRegistryKey key;
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        if (app->GetAppSectionKey("AlarmListCtrl", key) == ERROR_SUCCESS)
        {
            m_list->SaveColumnWidths(key.Handle());
            CAlarmListCtrlEx::WriteSortSettings(key.Handle(), m_nSortColumn, m_bSortAscending);
        }
    DisconnectAlarmManager();
}

// Returns TRUE once the manager object exists, even if registering the sink failed: the user is
// told, the cookie stays 0, and the active alarms can still be asked for.
BOOL CAlarmFormListView::ConnectAlarmManager()
{
    zp::remote::RemoteQI qi{"IAlarmManager", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_AlarmManager, GetServerName(), 1, &qi, &object);
    // The object can be created and still lack the interface, so both results are checked.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this,
                             FormatMessageText(zp::ui::LoadResString(IDS_ALARM_NO_CREATE), {AlarmHr(hr)}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        m_dwAdviseCookie = 0;
        return FALSE;
    }
    m_alarmObject = object;
    m_pAlarmManager = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pAlarmManager, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    // Made once and used again after a reload; a second timer or connection would double the
    // pings.
    if (m_pingTimer == nullptr)
    {
        m_pingTimer = new QTimer(this);
        m_pingTimer->setInterval(kAlarmPingMs);
        connect(m_pingTimer, &QTimer::timeout, this, [this] { (void)PingAlarmManager(); });
    }
    m_pingTimer->start();

    // The sink must point to this view and be exported before the advise call, which hands its
    // proxy to the server; calls may come in from that moment.
    m_sink = std::make_shared<AlarmSink>();
    m_sink->view = this;
    zp::remote::CObjectFacets facets;
    facets.facets["IAlarmUpdate"] = m_sink;
    m_sinkProxy = zp::remote::ExportObject(facets);
    WriteClientLog("Advising on alarm event sink");
    DWORD cookie = 0;
    const BOOL bAdvised =
        ZPInterfaceHelper::ConnectionAdvise(m_pAlarmManager, GetClientAuthInfo(), "IAlarmUpdate",
                                            m_sinkProxy->ice_facet("IAlarmUpdate"), &cookie);
    WriteClientLog("Advise on alarm event sink complete");
    // A cookie of 0 tells DisconnectAlarmManager that there is nothing to unadvise.
    m_dwAdviseCookie = bAdvised ? cookie : 0;
    if (!bAdvised)
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_ALARM_NO_ADVISE),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    return TRUE;
}

// Takes the connection down in a fixed order. The sink is cut off from the view first, because the
// remote calls that follow can still let alarms in. The manager is released after the unadvise,
// which needs it, and the sink is withdrawn last. Each step tests its own member, so a second
// call, or one without a connection, does no harm.
void CAlarmFormListView::DisconnectAlarmManager()
{
    if (m_sink)
        m_sink->view = nullptr;
    if (m_pingTimer != nullptr)
        m_pingTimer->stop();
    if (m_pAlarmManager)
    {
        const auto manager = Ice::uncheckedCast<AS::IAlarmManagerPrx>(m_pAlarmManager);
        // The server forgets the token it keeps for this object.
        (void)zp::remote::Modal([&] { return manager->UpdateSecurity(0); });
        if (m_dwAdviseCookie != 0 &&
            !ZPInterfaceHelper::ConnectionUnadvise(m_pAlarmManager, "IAlarmUpdate", m_dwAdviseCookie,
                                                   GetClientAuthInfo()))
            WriteClientLog("Unadvising the alarm event sink failed");
        m_dwAdviseCookie = 0;
        m_pAlarmManager.reset();
        m_alarmObject.reset();
    }
    if (m_sinkProxy)
    {
        zp::remote::UnexportObject(m_sinkProxy);
        m_sinkProxy.reset();
    }
    m_sink.reset();
}

// Asks the server, with the session's token, to send the active alarms. Without a manager it gives
// E_POINTER.
HRESULT CAlarmFormListView::SendActiveAlarms()
{
    if (!m_pAlarmManager)
        return E_POINTER;
    const auto manager = Ice::uncheckedCast<AS::IAlarmManagerPrx>(m_pAlarmManager);
    const int token = static_cast<int>(GetSecurityToken());
    return zp::remote::Modal([&] { return manager->SendActiveAlarms(token); });
}

// Sets up the list, then fills it. The column numbers are used throughout the alarm commands and
// in SortList (2 highest severity, 3 source, 4 event, 5 time, 6 id), so the order cannot change on
// its own. The columns must exist before their saved widths are loaded.
void CAlarmFormListView::OnInitialUpdate()
{
    m_list->SetImages(AlarmSeverityIcons());
    m_list->AddColumn(zp::ui::LoadResString(IDS_ALARM_COL_STATUS), 0, 45);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ALARM_COL_ACK), 1, 65);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ALARM_COL_HIGHEST), 2, 55);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ALARM_COL_SOURCE), 3, 100);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ALARM_COL_EVENT), 4, 90);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ALARM_COL_TIME), 5, 115);
    m_list->AddColumn(zp::ui::LoadResString(IDS_ALARM_COL_ID), 6, 45);
    zp::reg::CRegistryKey key;
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        if (app->GetAppSectionKey("AlarmListCtrl", key) == ERROR_SUCCESS)
        {
            m_list->LoadColumnWidths(key.Handle());
            CAlarmListCtrlEx::ReadSortSettings(key.Handle(), m_nSortColumn, m_bSortAscending);
        }
    ShowCounts();
    if (m_pAlarmManager)
    {
        const HRESULT hr = SendActiveAlarms();
        if (FAILED(hr))
            zp::ui::UiMessageBox(this,
                                 FormatMessageText(zp::ui::LoadResString(IDS_ALARM_NO_VIEW), {AlarmHr(hr)}),
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        // Sorts the rows that have arrived by now, by the column and direction read from the
        // registry.
        SortList();
    }
}

HRESULT CAlarmFormListView::PingAlarmManager()
{
    // The timer starts before the advise call, so a ping can fall due in the middle of a reload.
    // Without this test it could start a second reload inside the first.
    if (!m_pAlarmManager || m_bReloading)
        return S_OK;
    const auto ping = Ice::uncheckedCast<AS::IZephrinPingASPrx>(m_pAlarmManager->ice_facet("IZephrinPingAS"));
    const HRESULT hr = zp::remote::Modal([&] { return ping->Ping(); });
    // This one answer leads to a reload; other failures are returned, and the timer's call ignores
    // them.
    if (hr == ALARM_E_CLIENT_SWITCHED_OFF)
    {
        WriteClientLog("The alarm server switched the alarm sink off: advising again");
        Reload();
    }
    return hr;
}

void CAlarmFormListView::Reload()
{
    m_bReloading = true;
    // Everything the view showed goes (the tree's states and the counts with it), then a fresh object,
    // sink and active list: what was lost while switched off comes back with the active alarms.
    DisconnectAlarmManager();
    // The pairs are copied first because RemoveAlarm changes the table this loop walks through.
    std::vector<std::pair<long, long>> alarms;
    for (const auto& [lUid, nodes] : m_alarmTable.Elements())
        for (const CAlarmNode& node : nodes)
            alarms.emplace_back(node.m_lAlarmId, lUid);
    // Removing the alarms one by one, not just emptying the list, also brings the tree's states
    // and the counts back.
    for (const auto& [lAlarmId, lUid] : alarms)
        RemoveAlarm(lAlarmId, lUid);
    if (ConnectAlarmManager())
    {
        const HRESULT hr = SendActiveAlarms();
        if (FAILED(hr))
            WriteClientLog("Reloading the active alarms failed: " + AlarmHr(hr));
    }
    m_bReloading = false;
}

void CAlarmFormListView::NewAlarm(const CAlarmNode& node)
{
    // Only an alarm that was added sounds: a repeated NewAlarm of an id the element holds changes nothing.
    if (AddAlarm(node) != AddResult::Added)
        return;
    // The highest severity decides, not the current one. The notice appears when the audible
    // alarm's answer is true.
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr && app->GetAudibleAlarm().OnNewAlarm(node.m_nHighestType))
        app->ShowNewAlarmNotice();
}

// Takes in an alarm that was already active. It makes no sound and shows no notice, so connecting
// to a server with many alarms stays quiet.
void CAlarmFormListView::ActiveAlarm(const CAlarmNode& node)
{
    (void)AddAlarm(node);
}

void CAlarmFormListView::DeleteAlarm(long lAlarmId, long lUid)
{
    RemoveAlarm(lAlarmId, lUid);
}

// Renames the source in the table and in the rows. When the list shows one alarm for each element
// the others have no row, and FindAlarmRow's negative result skips them.
void CAlarmFormListView::UpdateSource(long lUid, const std::string& strName)
{
    m_alarmTable.RenameSource(lUid, strName);
    const int nCount = m_alarmTable.GetAlarmCount(lUid);
    if (nCount <= 0)
        return;
    std::vector<long> ids(static_cast<size_t>(nCount));
    m_alarmTable.GetAlarmIds(lUid, ids.data());
    for (const long lAlarmId : ids)
    {
        const int nRow = m_list->FindAlarmRow(lAlarmId);
        if (nRow >= 0)
            m_list->SetItemText(nRow, 3, strName);
    }
}

// Takes an alarm into the table, the list, the tree and the counts. An element the tree does not
// know is ignored, and an id the element already holds changes nothing, so an alarm sent twice is
// counted once.
CAlarmFormListView::AddResult CAlarmFormListView::AddAlarm(const CAlarmNode& source)
{
    if (!m_tree || !m_tree->ElementExists(source.m_lUID))
        return AddResult::Ignored;
    CAlarmNode node = source;
    node.m_EndTime = CZPDateTime();
    node.m_bShown = 0;
    // The table comes first: the tests below look at it with the new alarm included, so "at most
    // one" means that the new alarm is the element's only one.
    if (!m_alarmTable.Add(node))
        return AddResult::AlreadyThere;
    const int nImage = GetSeverityImage(node.m_nCurrentType);
    if (m_bAllAlarms)
        m_list->InsertAlarmRow(node, nImage);
    else if (m_alarmTable.HasAtMostOneAlarm(node.m_lUID))
    {
        m_list->InsertAlarmRow(node, nImage);
        m_alarmTable.SetShownAlarm(node.m_lUID, node.m_lAlarmId);
    }
    else if (m_alarmTable.IsMostSevere(node))
    {
        // A copy, taken before the mark moves to the new alarm. If severity 3 is shown and a 5
        // arrives, the row of the 3 becomes the row of the 5. An alarm that is not the most severe
        // gets no row but stays in the table.
        const CAlarmNode shown = m_alarmTable.GetShownAlarm(node.m_lUID);
        m_list->ReplaceAlarmRow(shown.m_lAlarmId, node, nImage);
        m_alarmTable.SetShownAlarm(node.m_lUID, node.m_lAlarmId);
    }
    if (m_tree->UpdateElementAlarmAndReselect(node.m_lUID, node.m_nCurrentType, FALSE))
        m_tree->RedrawTree();
    // Counts the alarm whether or not it has a row, so the totals do not depend on the list's
    // mode.
    IncrementCount(node.m_nCurrentType);
    ShowCounts();
    return AddResult::Added;
}

// The reverse of AddAlarm. An alarm the table does not hold is passed over, so a repeated deletion
// cannot lower the counts twice.
void CAlarmFormListView::RemoveAlarm(long lAlarmId, long lUid)
{
    if (!m_alarmTable.FindAlarm(lAlarmId, lUid, nullptr))
        return;
    // Removed before a replacement is picked, so the pick cannot return the alarm that is going.
    // The copy keeps its severity and shown mark for the steps below.
    const CAlarmNode removed = m_alarmTable.Remove(lAlarmId, lUid);
    int nNewSeverity = 0;
    if (m_bAllAlarms)
        m_list->DeleteAlarmRow(lAlarmId);
    else
    {
        CAlarmNode* pick = nullptr;
        // With one row for each element, a successor is needed when the alarm that goes was the
        // shown one; it takes over that row.
        if (removed.m_bShown != 0 && m_alarmTable.PickShownAlarm(lUid, &pick))
        {
            nNewSeverity = pick->m_nCurrentType;
            m_list->ReplaceAlarmRow(lAlarmId, *pick, GetSeverityImage(pick->m_nCurrentType));
        }
        else
            m_list->DeleteAlarmRow(lAlarmId);
    }
    if (m_tree && m_tree->UpdateElementAlarm(lUid, nNewSeverity, removed.m_nCurrentType, FALSE, TRUE))
        m_tree->RedrawTree();
    // Uses the current severity, the same field AddAlarm counted, so the two balance.
    DecrementCount(removed.m_nCurrentType);
    ShowCounts();
}

// Switches between all alarms and one for each element by building the rows again from the table.
// The alarms themselves stay the same, so the counts and the tree need no change.
void CAlarmFormListView::RebuildAlarmList(BOOL bAllAlarms)
{
    m_bAllAlarms = bAllAlarms;
    m_list->DeleteAllItems();
    for (const auto& [lUid, nodes] : m_alarmTable.Elements())
    {
        if (m_bAllAlarms)
        {
            for (const CAlarmNode& node : nodes)
                m_list->InsertAlarmRow(node, GetSeverityImage(node.m_nCurrentType));
            continue;
        }
        CAlarmNode* pick = nullptr;
        if (m_alarmTable.PickShownAlarm(lUid, &pick))
            m_list->InsertAlarmRow(*pick, GetSeverityImage(pick->m_nCurrentType));
    }
}

// Gives the position in AlarmSeverityIcons: severity 5 is image 0, 4 is 1, 3 is 2, 2 is 3, and
// anything else is 4. The two must be changed together.
int CAlarmFormListView::GetSeverityImage(int nSeverity)
{
    switch (nSeverity)
    {
    case 5:
        return 0;
    case 4:
        return 1;
    case 3:
        return 2;
    case 2:
        return 3;
    default:
        return 4;
    }
}

void CAlarmFormListView::IncrementCount(int nSeverity)
{
    // Severities outside 2 to 5 are not counted. DecrementCount must leave out the same ones, or
    // the totals would drift.
    switch (nSeverity)
    {
    case 5:
        ++m_nCritical;
        break;
    case 4:
        ++m_nMajor;
        break;
    case 3:
        ++m_nMinor;
        break;
    case 2:
        ++m_nWarning;
        break;
    default:
        break;
    }
}

void CAlarmFormListView::DecrementCount(int nSeverity)
{
    switch (nSeverity)
    {
    case 5:
        --m_nCritical;
        break;
    case 4:
        --m_nMajor;
        break;
    case 3:
        --m_nMinor;
        break;
    case 2:
        --m_nWarning;
        break;
    default:
        break;
    }
}

void CAlarmFormListView::ShowCounts()
{
    // The callback is optional; calling an empty one would throw.
    if (m_options.counts)
        m_options.counts(m_nCritical, m_nMajor, m_nMinor, m_nWarning);
}

void CAlarmFormListView::Counts(int& nCritical, int& nMajor, int& nMinor, int& nWarning) const
{
    nCritical = m_nCritical;
    nMajor = m_nMajor;
    nMinor = m_nMinor;
    nWarning = m_nWarning;
}

void CAlarmFormListView::SortList()
{
    // The column may come from the registry, so a value out of range leaves the rows as they are.
    if (m_nSortColumn < 0 || m_nSortColumn >= CAlarmListModel::kColumns)
        return;
    const int nColumn = m_nSortColumn;
    const BOOL bAscending = m_bSortAscending;
    m_list->Model().Sort(
        [this, nColumn, bAscending](const CAlarmListModel::Row& a, const CAlarmListModel::Row& b)
        {
            int nResult = 0;
            // Times are compared as dates from the table, since the displayed text need not sort
            // in time order. An alarm missing from the table counts as the default date.
            if (nColumn == 5)
            {
                CAlarmNode* na = nullptr;
                CAlarmNode* nb = nullptr;
                (void)m_alarmTable.FindAlarm(a.lAlarmId, m_alarmTable.GetElementOfAlarm(a.lAlarmId), &na);
                (void)m_alarmTable.FindAlarm(b.lAlarmId, m_alarmTable.GetElementOfAlarm(b.lAlarmId), &nb);
                const CZPDateTime ta = na != nullptr ? na->m_AlarmTime : CZPDateTime();
                const CZPDateTime tb = nb != nullptr ? nb->m_AlarmTime : CZPDateTime();
                nResult = ta < tb ? -1 : (tb < ta ? 1 : 0);
            }
            else if (nColumn == 6)
                nResult = a.lAlarmId < b.lAlarmId ? -1 : (a.lAlarmId > b.lAlarmId ? 1 : 0);
            else
            {
                // The status column sorts by the text of column 2, the highest severity. Ids,
                // handled above, compare as numbers: 9 comes before 10, which text order would
                // reverse.
                const int nText = nColumn == 0 ? 2 : nColumn;
                nResult = a.texts[static_cast<size_t>(nText)].compare(b.texts[static_cast<size_t>(nText)],
                                                                      Qt::CaseInsensitive);
            }
            // Equal rows give false in both directions, as a sort requires; simply negating the
            // ascending result would break that.
            return bAscending ? nResult < 0 : nResult > 0;
        });
}

// A click on the sorted column turns the direction round; another column starts ascending. With
// column 5 ascending, clicking 5 gives descending, and then clicking 3 sorts by source, ascending.
void CAlarmFormListView::OnColumnClick(int nColumn)
{
    if (nColumn == m_nSortColumn)
        m_bSortAscending = m_bSortAscending ? FALSE : TRUE;
    else
    {
        m_nSortColumn = nColumn;
        m_bSortAscending = TRUE;
    }
    SortList();
}

const std::vector<UINT>& CAlarmFormListView::ContextMenuCommands()
{
    // The menu's order; 0 stands for a separator. Each other id needs a text in OnContextMenu,
    // where at() throws for a missing one.
    static const std::vector<UINT> commands = {32810, 32829, 32783, 32849, 0, 32848, 32808};
    return commands;
}

// Shows the menu for the selected rows and runs the choice. FALSE means that nothing was selected
// and no menu appeared.
BOOL CAlarmFormListView::OnContextMenu(const QPoint& globalPos)
{
    if (m_list->SelectedRows().empty())
        return FALSE;
    static const std::map<UINT, const char*> texts = {
        {32810, "&Locate Source"}, {32829, "&View History"},         {32783, "Clear &Alarm"},
        {32849, "Clear &Node"},    {32848, "En&hanced Alarms View"}, {32808, "&Properties\tAlt+Enter"}};
    QMenu menu(this);
    menu.setObjectName("AlarmContextMenu");
    for (const UINT nID : ContextMenuCommands())
    {
        if (nID == 0)
        {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf8(texts.at(nID)));
        action->setData(static_cast<int>(nID));
    }
    // Runs after the entries carry their ids and before the menu opens, so each entry shows the
    // state its update rule gives now.
    zp::ui::UpdateMenuCommands(menu, *this);
    // A keyboard request (no mouse position) opens the menu at the view's top left, 5 pixels in.
    const QPoint at = globalPos.x() == -1 && globalPos.y() == -1 ? mapToGlobal(QPoint(5, 5)) : globalPos;
    QAction* chosen = menu.exec(at);
    // Closing the menu without a choice gives null. Otherwise the id stored with the entry takes
    // the normal command route.
    if (chosen != nullptr)
        (void)RouteCommand(static_cast<UINT>(chosen->data().toInt()));
    return TRUE;
}
