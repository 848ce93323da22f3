// The alarm view's commands, their update rules and the double click; the application's outside world of
// the commands (MakeApplicationAlarmCommandCalls).
#include "Client/Aldmoor/Alarms/AlarmCommandCalls.h"
#include "Client/Aldmoor/Alarms/AlarmDetailsDlg.h"
#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibAlarms.h"

#include <Ice/Proxy.h>

#include <cstring>
#include <utility>
#include <vector>

namespace
{
constexpr CLSID kAckSystemControllerManager = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");
// The front's port manager as the viewers take it (the text StringFromCLSID gives).
constexpr const char* kAckPortManagerText = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
// Two failures for which AcknowledgeAlarm has a text of its own. The values have the top bit set
// and do not fit a signed 32-bit number as they stand, hence the casts.
constexpr HRESULT kAckNoAccess = static_cast<HRESULT>(0x80044005);
constexpr HRESULT kAckLoggedOff = static_cast<HRESULT>(0x80044009);

constexpr long kAlarmCmdPrivilegeHistory = 64;
constexpr long kAlarmCmdPrivilegeEnhanced = 128;
constexpr long kAlarmCmdPrivilegeBroadcast = 8;
constexpr long kAlarmCmdPrivilegeEventLog = 2048;

// Binds the commands to the running application. Session, application and document are looked up
// at each call, so the object holds no pointer that a logout or shutdown could leave behind.
class CApplicationAlarmCommandCalls final : public IAlarmCommandCalls
{
public:
    BOOL HasPrivilege(long lPrivilege) override
    {
        // No session counts as no privilege, so the commands that ask are off before login.
        CLoginSession* session = GetLoginSession();
        return session != nullptr && session->HasPrivilege(lPrivilege) ? TRUE : FALSE;
    }

    HRESULT UpdateAckState(long lUid, long lEventType, long lAlarmId, long lLatched, bool& bReached) override
    {
        // The GUI thread is the client's apartment already: nothing to initialise for this one call.
        bReached = false;
        // The interface result starts as E_NOINTERFACE and is read separately below: the object
        // may be created although it does not offer IAlarmClear, and both results must be good
        // before the proxy is used.
        zp::remote::RemoteQI qi{"IAlarmClear", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        HRESULT hr =
            zp::remote::CreateInstanceEx(kAckSystemControllerManager, GetServerName(), 1, &qi, &object);
        if (SUCCEEDED(hr))
            hr = qi.hr;
        if (FAILED(hr))
            return hr;
        // Set before the server is asked. From here on a failure is the server's answer, which
        // AcknowledgeAlarm reports; the returns above leave it false and the caller passes over
        // them.
        bReached = true;
        (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
        // The unchecked cast asks the server nothing; the interface was already obtained by name
        // above.
        const auto clear = Ice::uncheckedCast<Zephrin::Brenmarsh::IAlarmClearPrx>(qi.itf);
        const int token = static_cast<int>(GetSecurityToken());
        CAldmoorApp* app = CAldmoorApp::Instance();
        const std::string user = app != nullptr ? app->GetUserName() : std::string();
        // The lambda takes the locals by reference, which holds because Modal hands back the
        // call's result before this method returns. The literal 1 is the acknowledgement state,
        // and the latched value goes last, after the user name.
        return zp::remote::Modal(
            [&]
            {
                return clear->UpdateAckState(token, static_cast<int>(lUid), static_cast<int>(lEventType),
                                             static_cast<int>(lAlarmId), 1, user, static_cast<int>(lLatched));
            });
    }

    BOOL SelectElement(long lUid) override
    {
        CAldmoorApp* app = CAldmoorApp::Instance();
        return app != nullptr && app->GetDocument() != nullptr ? app->GetDocument()->SelectElement(lUid)
                                                               : FALSE;
    }

    BOOL GetJbnFreqRange(long lPortUid, double& dMin, double& dMax) override
    {
        // The leading :: is needed: without it the name would find this method itself and recurse
        // without end.
        return ::GetJbnFreqRange(lPortUid, dMin, dMax);
    }

    bool LaunchHistory(const PerformanceHistoryLaunch& launch) override
    {
        return LaunchPerformanceHistory(launch);
    }

    bool LaunchEnhanced(const EnhancedAlarmLaunch& launch) override
    {
        return LaunchEnhancedAlarmView(launch);
    }
};
} // namespace

int IAlarmCommandCalls::RunDialog(zp::ui::CDialog& dialog)
{
    return dialog.DoModal();
}

std::shared_ptr<IAlarmCommandCalls> MakeApplicationAlarmCommandCalls()
{
    return std::make_shared<CApplicationAlarmCommandCalls>();
}

// Builds the array in three stages: create, fill under access, then hand over. *out is made empty
// first and gets its type and pointer at the very end, so after a failure the caller holds an
// empty VARIANT that can be cleared like a filled one.
HRESULT MakeEnhancedAlarmIds(const long ids[4], VARIANT* out)
{
    if (out == nullptr)
        return E_POINTER;
    VariantInit(out);
    // Four elements with the lower bound 0. The array has no element type, so the element size
    // must be given to the create call.
    SAFEARRAYBOUND bound{4, 0};
    SAFEARRAY* array = SafeArrayCreateUntyped(sizeof(std::int32_t), 1, &bound);
    if (array == nullptr)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &data);
    if (SUCCEEDED(hr))
    {
        for (int i = 0; i < 4; ++i)
        {
            // Narrowed to 32 bits because long has 64 bits on some platforms while the array's
            // elements are 4 bytes wide. The third id (i = 2) therefore lands at byte offset 8.
            const auto id = static_cast<std::int32_t>(ids[i]);
            std::memcpy(static_cast<char*>(data) + i * sizeof id, &id, sizeof id);
        }
        hr = SafeArrayUnaccessData(array);
    }
    // Reached when either the access or its release failed. The array does not belong to *out yet,
    // so it must be destroyed here or it would leak.
    if (FAILED(hr))
    {
        (void)SafeArrayDestroy(array);
        return hr;
    }
    out->vt = VT_ARRAY;
    out->parray = array;
    return S_OK;
}

namespace
{
std::array<std::string, 4> AlarmCmdThresholdNames()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? app->GetThresholdNames() : std::array<std::string, 4>{};
}

// The names that mark a threshold violation. Without an application object they come from the
// string table, where the four ids must follow one another: i = 3 reads IDS_ALARM_EV_THRESHOLD_1 +
// 3.
std::array<std::string, 4> AlarmCmdViolationNames()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app != nullptr)
        return app->GetThresholdViolationNames();
    std::array<std::string, 4> names;
    for (UINT i = 0; i < 4; ++i)
        names[i] = zp::ui::LoadResString(IDS_ALARM_EV_THRESHOLD_1 + i);
    return names;
}

short AlarmCmdUnits()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? static_cast<short>(app->m_units.GetUnits()) : short{0};
}
} // namespace

// The wider of the two name tests: the four violation names and two fixed texts. It decides
// whether a port history is offered, here and in the Alarm Properties box. The comparison is
// exact, so case and spaces count.
BOOL IsAlarmViolationEvent(const std::string& strEvent)
{
    for (const std::string& name : AlarmCmdViolationNames())
        if (strEvent == name)
            return TRUE;
    return strEvent == zp::ui::LoadResString(IDS_ALARM_EV_INTERVAL) ||
                   strEvent == zp::ui::LoadResString(IDS_ALARM_THRESHOLD_VIOLATION)
               ? TRUE
               : FALSE;
}

BOOL CAlarmFormListView::IsViolationEvent(const std::string& strEvent) const
{
    return IsAlarmViolationEvent(strEvent);
}

// The narrower test, for the enhanced view: just the four names. An event with one of the two
// fixed texts passes IsViolationEvent but fails here, so it can have a history and still no
// enhanced view.
BOOL CAlarmFormListView::IsThresholdViolationName(const std::string& strEvent) const
{
    for (const std::string& name : AlarmCmdViolationNames())
        if (strEvent == name)
            return TRUE;
    return FALSE;
}

// The id is read back from the text of column 6, so that column must hold the plain number; a text
// that does not start with a number gives 0.
long CAlarmFormListView::RowAlarmId(int nRow) const
{
    return std::atol(m_list->GetItemText(nRow, 6).c_str());
}

// Finds the first selected row's alarm in the table. The result is null without a selection, and
// also when the table no longer holds the alarm; in that second case *pRow has been set already,
// so callers must test the node and not the row. The pointer leads into the alarm table and should
// not be kept across a call that can let a DeleteAlarm in.
CAlarmNode* CAlarmFormListView::FirstSelectedAlarm(int* pRow)
{
    const std::vector<int> rows = m_list->SelectedRows();
    if (rows.empty())
        return nullptr;
    if (pRow != nullptr)
        *pRow = rows.front();
    const long lAlarmId = RowAlarmId(rows.front());
    CAlarmNode* node = nullptr;
    if (!m_alarmTable.FindAlarm(lAlarmId, m_alarmTable.GetElementOfAlarm(m_list->GetItemData(rows.front())),
                                &node))
        return nullptr;
    return node;
}

// Selects the row again after a command that took the focus away, since the list drops its
// selection then. The range check covers a list that became shorter while a box was open; the row
// number is not tied to the alarm, so another alarm may stand there by now.
void CAlarmFormListView::ReselectRow(int nRow)
{
    if (nRow < 0 || nRow >= m_list->GetItemCount() || m_list->selectionModel() == nullptr)
        return;
    m_list->selectionModel()->select(m_list->model()->index(nRow, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Connects each command id to its handler and to the rule that switches it on or off. The rules
// read the selection when they run, so they follow it without being told. The constructor must
// have set m_calls before a rule runs.
void CAlarmFormListView::AddAlarmCommands()
{
    OnCommand(32808, [this] { OnProperties(); });
    OnCommand(32783, [this] { OnClearAlarm(); });
    OnCommand(32849, [this] { OnClearNode(); });
    OnCommand(32810, [this] { OnLocateSource(); });
    OnCommand(32829, [this] { OnViewHistory(); });
    OnCommand(32848, [this] { OnEnhancedAlarmsView(); });

    const auto exactlyOne = [this](zp::ui::CCmdUI* pCmdUI)
    { pCmdUI->Enable(m_list->SelectedRows().size() == 1 ? TRUE : FALSE); };
    OnUpdateCommandUI(32808, exactlyOne);
    OnUpdateCommandUI(32810, exactlyOne);
    // The privilege was read once in the constructor, so this rule asks the session nothing.
    // Several rows may be selected, unlike with Properties and Locate Source.
    const auto canClear = [this](zp::ui::CCmdUI* pCmdUI)
    { pCmdUI->Enable(m_bCanClearAlarms && !m_list->SelectedRows().empty() ? TRUE : FALSE); };
    OnUpdateCommandUI(32783, canClear);
    OnUpdateCommandUI(32849, canClear);
    OnUpdateCommandUI(32829,
                      [this](zp::ui::CCmdUI* pCmdUI)
                      {
                          const std::vector<int> rows = m_list->SelectedRows();
                          // The order of the tests matters: rows[0] may be read once the count is
                          // known to be 1, and the session is asked last.
                          pCmdUI->Enable(rows.size() == 1 &&
                                                 IsViolationEvent(m_list->GetItemText(rows[0], 4)) &&
                                                 m_calls->HasPrivilege(kAlarmCmdPrivilegeHistory)
                                             ? TRUE
                                             : FALSE);
                      });
    OnUpdateCommandUI(32848,
                      [this](zp::ui::CCmdUI* pCmdUI)
                      {
                          const std::vector<int> rows = m_list->SelectedRows();
                          // Several rows or a missing privilege settle the matter. What remains is
                          // no row or one row.
                          if (rows.size() > 1 || !m_calls->HasPrivilege(kAlarmCmdPrivilegeEnhanced))
                          {
                              pCmdUI->Enable(FALSE);
                              return;
                          }
                          BOOL bEnable = TRUE;
                          // The event and the required acknowledgement are tested for an alarm not
                          // yet acknowledged; otherwise the command stays on. A node that is not
                          // null also proves that a row is selected, which makes rows[0] valid.
                          CAlarmNode* node = FirstSelectedAlarm();
                          if (node != nullptr && node->m_lAck == 0)
                              bEnable = IsThresholdViolationName(m_list->GetItemText(rows[0], 4)) &&
                                                node->m_lAckRequired != 0
                                            ? TRUE
                                            : FALSE;
                          pCmdUI->Enable(bEnable);
                      });
    // Default Properties and Event Log: the view only withholds them; where the privilege is held the
    // targets after it decide (a command nobody handles stays off).
    const auto privilegeOrOn = [this](long lPrivilege)
    {
        // The privilege is captured by value because the returned handler is kept and runs long
        // after this call has ended.
        return [this, lPrivilege](zp::ui::CCmdUI* pCmdUI)
        {
            if (m_calls->HasPrivilege(lPrivilege))
                pCmdUI->ContinueRouting();
            else
                pCmdUI->Enable(FALSE);
        };
    };
    OnUpdateCommandUI(32838, privilegeOrOn(kAlarmCmdPrivilegeBroadcast));
    OnUpdateCommandUI(32809, privilegeOrOn(kAlarmCmdPrivilegeEventLog));
}

// Opens the enhanced view for an unacknowledged threshold alarm that needs an acknowledgement, if
// the user holds the privilege, and Properties for the other unacknowledged ones. An acknowledged
// alarm, or a double click without a selection, does nothing.
void CAlarmFormListView::OnDblClk()
{
    int nRow = -1;
    CAlarmNode* node = FirstSelectedAlarm(&nRow);
    if (node == nullptr || node->m_lAck != 0)
        return;
    if (IsThresholdViolationName(m_list->GetItemText(nRow, 4)) &&
        m_calls->HasPrivilege(kAlarmCmdPrivilegeEnhanced) && node->m_lAckRequired != 0)
        OnEnhancedAlarmsView();
    else
        OnProperties();
}

void CAlarmFormListView::OnLocateSource()
{
    CAlarmNode* node = FirstSelectedAlarm();
    if (node != nullptr)
        (void)m_calls->SelectElement(node->m_lUID);
}

// Acknowledges one alarm and tells the caller whether to go on with the next. FALSE means the
// server refused and the user has seen why; the loops then stop, so a lost login gives one message
// and not one for each alarm.
BOOL CAlarmFormListView::AcknowledgeAlarm(long lUid, long lAlarmId, long lEventType, long lLatched)
{
    bool bReached = false;
    const HRESULT hr = m_calls->UpdateAckState(lUid, lEventType, lAlarmId, lLatched, bReached);
    // A front that cannot be reached ends this acknowledgement only.
    if (!bReached)
        return TRUE;
    if (SUCCEEDED(hr))
        return TRUE;
    if (hr == kAckNoAccess)
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_ALARM_NO_ACCESS),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else if (hr == kAckLoggedOff)
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_ALARM_LOGGED_OFF),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    else
        ReportServerError(hr);
    return FALSE;
}

// Acknowledges the selected alarms one by one. No row is removed here: a row goes when the
// server's DeleteAlarm comes back through the sink.
void CAlarmFormListView::OnClearAlarm()
{
    if (!isVisible())
        return;
    std::vector<std::pair<long, long>> alarms; // alarm id, element UID
    for (const int nRow : m_list->SelectedRows())
        alarms.emplace_back(RowAlarmId(nRow), m_alarmTable.GetElementOfAlarm(m_list->GetItemData(nRow)));
    // The list changes only with the server's DeleteAlarm, which may arrive during a call: the pairs are
    // taken first.
    for (const auto& [lAlarmId, lUid] : alarms)
    {
        // Tested before each alarm, because the connection can go during the previous call. A view
        // set up without a connection (bConnect false) has no manager from the start and must not
        // stop here.
        if (!m_pAlarmManager && m_options.bConnect)
            break;
        if (!AcknowledgeAlarm(lUid, lAlarmId, m_alarmTable.GetEventType(lAlarmId, lUid),
                              m_alarmTable.GetAckRequired(lAlarmId, lUid)))
            break;
    }
}

// Acknowledges all alarms the table holds for the elements of the selected rows, including those
// without a row of their own when the list shows one alarm for each element.
void CAlarmFormListView::OnClearNode()
{
    if (!isVisible())
        return;
    std::vector<long> elements;
    for (const int nRow : m_list->SelectedRows())
        elements.push_back(m_alarmTable.GetElementOfAlarm(m_list->GetItemData(nRow)));
    for (const long lUid : elements)
    {
        // Asked when the element's turn comes, since earlier calls may have let deletions in. An
        // unknown element gives -1, which must be skipped: cast to size_t it would ask for an
        // enormous vector.
        const int nCount = m_alarmTable.GetAlarmCount(lUid);
        if (nCount == -1)
            continue;
        std::vector<long> ids(static_cast<size_t>(nCount));
        m_alarmTable.GetAlarmIds(lUid, ids.data());
        for (const long lAlarmId : ids)
        {
            if (!m_pAlarmManager && m_options.bConnect)
                return;
            // A refusal leaves both loops, so the remaining elements are not tried either.
            if (!AcknowledgeAlarm(lUid, lAlarmId, m_alarmTable.GetEventType(lAlarmId, lUid),
                                  m_alarmTable.GetAckRequired(lAlarmId, lUid)))
                return;
        }
    }
}

// Copies what the box shows out of the row and the node before the box runs. Sink calls may delete
// the alarm while it is open, so afterwards the node is not touched and just the row number is
// used.
void CAlarmFormListView::OnProperties()
{
    CAlarmDetailsDlg dialog(this, m_calls.get());
    int nRow = -1;
    CAlarmNode* node = FirstSelectedAlarm(&nRow);
    if (node == nullptr)
        return;
    dialog.m_strId = m_list->GetItemText(nRow, 6);
    dialog.m_strCreation = m_list->GetItemText(nRow, 5);
    dialog.m_strEvent = m_list->GetItemText(nRow, 4);
    dialog.m_strHighest = m_list->GetItemText(nRow, 2);
    dialog.m_strSource = m_list->GetItemText(nRow, 3);
    dialog.m_lUID = node->m_lUID;
    dialog.m_AlarmTime = node->m_AlarmTime;
    dialog.m_EndTime = node->m_EndTime;
    (void)m_calls->RunDialog(dialog);
    ReselectRow(nRow);
}

void CAlarmFormListView::OnViewHistory()
{
    zp::ui::CWaitCursor wait;
    int nRow = -1;
    CAlarmNode* node = FirstSelectedAlarm(&nRow);
    if (node == nullptr)
        return;
    PerformanceHistoryLaunch launch;
    launch.lUID = node->m_lUID;
    launch.strServerClassId = kAckPortManagerText;
    launch.strServer = GetServerName();
    launch.lToken = GetSecurityToken();
    launch.strLabel = m_list->GetItemText(nRow, 3);
    launch.nUnits = AlarmCmdUnits();
    launch.bWithDates = true;
    // The period starts when the alarm was raised. AddAlarm gives each stored alarm a default end
    // time, so dtStop carries that default and no time of clearing.
    launch.dtStart = node->m_AlarmTime.m_dtValue.m_dt;
    launch.dtStop = node->m_EndTime.m_dtValue.m_dt;
    launch.thresholdNames = AlarmCmdThresholdNames();
    (void)m_calls->GetJbnFreqRange(node->m_lUID, launch.dStartFreq, launch.dStopFreq);
    if (!m_calls->LaunchHistory(launch))
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_ALARM_NO_PHV_DISPATCH),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}

// Collects the launch from the row, the node and the session, and starts the viewer without
// waiting for it to close. Unlike the history, this takes the ids of the element's threshold
// alarms and not just the selected one.
void CAlarmFormListView::OnEnhancedAlarmsView()
{
    zp::ui::CWaitCursor wait;
    int nRow = -1;
    CAlarmNode* node = FirstSelectedAlarm(&nRow);
    if (node == nullptr)
        return;
    EnhancedAlarmLaunch launch;
    launch.lToken = GetSecurityToken();
    launch.strServer = GetServerName();
    launch.strLabel = m_list->GetItemText(nRow, 3);
    launch.lPortUid = node->m_lUID;
    m_alarmTable.GetThresholdAlarmIds(m_alarmTable.GetElementOfAlarm(m_list->GetItemData(nRow)), launch.ids);
    launch.nUnits = AlarmCmdUnits();
    launch.thresholdNames = AlarmCmdThresholdNames();
    (void)m_calls->GetJbnFreqRange(node->m_lUID, launch.dStartFreq, launch.dStopFreq);
    // Nothing is shown when the viewer cannot be started.
    (void)m_calls->LaunchEnhanced(launch);
    ReselectRow(nRow);
}
