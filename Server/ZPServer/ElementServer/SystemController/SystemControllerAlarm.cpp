// The system controller's alarm methods and their servants.
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerAlarm.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmRequests.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardPortReport.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Common/ZPDateTime.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibAlarms.h"
#include "BRENMARSHLibController.h"
#include "SEDGEFALLLib.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <atomic>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace A = Zephrin::Sedgefall;

// Carries out the alarm requests of the system controller, with servants that do little more than
// pass the wire arguments to the free functions below. Setup reads and writes share g_setupEdits,
// whose value a client hands back so that a save based on outdated setups is refused. Clearing and
// acknowledging run in steps: a read-only frame finds out whether the element still exists, the
// alarm server is called with no frame open, and a second frame updates the element if it is still
// there. For a removed element the alarm server is called directly instead.
constexpr HRESULT ZPS_E_ALARM_SERVER_UNREACHABLE = static_cast<HRESULT>(0x80044019u);
constexpr HRESULT ZPS_E_EDIT_VERSION = static_cast<HRESULT>(0x80044021u);
constexpr DWORD kEditSetups = 0x200;
constexpr DWORD kClearAlarms = 0x100;
constexpr DWORD kReadServerAddress = 0x1000;

// The successful writes of the system controller's setups since the process started.
std::atomic<LONG> g_setupEdits{0};

// How many of the client's records an index loop visits: `size`, but no more than were passed.
std::size_t records_to_visit(LONG size, std::size_t passed)
{
    // The sign is tested before the cast, because a negative LONG would turn into a huge size_t.
    // With 4 records passed, a size of 10 visits 4, a size of 2 visits 2 and a size of -1 visits
    // none.
    return size <= 0 ? 0 : std::min(static_cast<std::size_t>(size), passed);
}

// The failures of a call whose server could not be reached (rather than one that answered).
bool link_failed(HRESULT hr)
{
    // Any other failure code counts as an answer from the server, which clear_threshold_alarm does
    // not report to its caller.
    return hr == RPC_S_SERVER_UNAVAILABLE_HR || hr == RPC_S_CALL_FAILED_HR || hr == RPC_E_DISCONNECTED ||
           hr == RPC_E_TIMEOUT;
}

// Both setters end here. A null expectedVersion writes unconditionally; otherwise the version is
// compared inside the transaction body, before anything is written.
HRESULT write_setups(LONG token, const TransactionLabel& label, LONG size,
                     const std::vector<B::ALARMSETUP>& setups, const LONG* expectedVersion)
{
    // The copy is const and cut to size before the transaction starts, so each run of the body
    // writes the same records.
    const std::vector<B::ALARMSETUP> records(
        setups.begin(), setups.begin() + static_cast<std::ptrdiff_t>(records_to_visit(size, setups.size())));
    const HRESULT hr =
        run_manager_method(token, kEditSetups, label,
                           [&](Transaction& tx)
                           {
                               // A call that ran while this one waited for the rights check may have written
                               // meanwhile.
                               if (expectedVersion && *expectedVersion != alarm_setup_edit_version())
                                   return ZPS_E_EDIT_VERSION;
                               // Without a root or a setup array there is nothing to write over:
                               // the body still returns S_OK and creates neither.
                               CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
                               if (AlarmSetupArray* array = root ? root->setups_of(tx, ELEMENT_YD) : nullptr)
                                   write_alarm_setups(tx, array, records);
                               return S_OK;
                           });
    // Counted here and not in the body, since a body that runs again would count one save twice. A
    // failed write leaves the versions that clients hold valid.
    if (SUCCEEDED(hr))
        ++g_setupEdits;
    return hr;
}

// --- the servants ---

class CAlarmSetupMethods final : public B::IAlarmSetup
{
public:
    int GetAlarmSetup(int token, int size, B::AlarmSetupSeq setup, int& editVersion, int& sizeOut,
                      B::AlarmSetupSeq& setupOut, const Ice::Current&) override
    {
        LONG version = 0;
        // The client's records are filled in place and sent back, so an index without a stored
        // setup returns what the client sent. After a failure all of them come back unchanged,
        // with edit version 0.
        const HRESULT hr = get_alarm_setup(token, version, size, setup);
        editVersion = version;
        // The size is returned as it was sent; it is not the number of records filled.
        sizeOut = size;
        setupOut = std::move(setup);
        return hr;
    }
    int SetAlarmSetup(int token, int size, B::AlarmSetupSeq setup, const Ice::Current&) override
    {
        return set_alarm_setup(token, size, setup);
    }
    int VerifyAndSetAlarmSetup(int token, int editVersion, int size, B::AlarmSetupSeq setup,
                               const Ice::Current&) override
    {
        return verify_and_set_alarm_setup(token, editVersion, size, setup);
    }
};

class CAlarmClear final : public B::IAlarmClear
{
public:
    int ClearThresholdAlarm(int token, int uid, std::string user, int alarmId, const Ice::Current&) override
    {
        return clear_threshold_alarm(token, uid, user, alarmId);
    }
    int UpdateAckState(int token, int uid, int eventType, int alarmId, int ackState, std::string name,
                       int isLatched, const Ice::Current&) override
    {
        return update_ack_state(token, uid, eventType, alarmId, ackState, name, isLatched);
    }
};

class CSystemControllerPropertiesEx final : public B::ISystemControllerPropertiesEx
{
public:
    int GetServerIPAddress(int token, std::string& address, const Ice::Current&) override
    {
        return get_server_ip_address(token, address);
    }
};
} // namespace

// make_system_controller_manager calls this after entering its own facets in the same map. A name
// used in both places would replace the earlier servant, so the names must differ.
void add_alarm_facets(zp::remote::CObjectFacets& made)
{
    made.facets["IAlarmSetup"] = std::make_shared<CAlarmSetupMethods>();
    made.facets["IAlarmClear"] = std::make_shared<CAlarmClear>();
    made.facets["ISystemControllerPropertiesEx"] = std::make_shared<CSystemControllerPropertiesEx>();
}

LONG alarm_setup_edit_version()
{
    // The first version is 1, which keeps it apart from the 0 that get_alarm_setup gives on
    // failure; after three successful writes it is 4. The count lives in memory only, so it begins
    // at 1 again with each start of the process.
    return g_setupEdits.load() + 1;
}

HRESULT get_alarm_setup(LONG token, LONG& editVersion, LONG size, std::vector<B::ALARMSETUP>& setups)
{
    // Cleared first so that each failing return leaves 0.
    editVersion = 0;
    std::vector<B::ALARMSETUP> records;
    const HRESULT hr = run_manager_method(
        token, 0, ZP_TX_LABEL("get_alarm_setup_sc_mgr"),
        [&](Transaction& tx)
        {
            // A retried transaction starts again from the client's records.
            records.assign(setups.begin(), setups.begin() + static_cast<std::ptrdiff_t>(
                                                                records_to_visit(size, setups.size())));
            CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
            // Called without a root as well, with a null array, in which case the records stay as
            // the client passed them.
            read_alarm_setups(tx, root ? root->setups_of(tx, ELEMENT_YD) : nullptr, records);
            return S_OK;
        });
    if (FAILED(hr))
        return hr;
    // The caller's vector is touched only after the transaction succeeded. The copy fits, because
    // records never holds more entries than setups.
    std::copy(records.begin(), records.end(), setups.begin());
    editVersion = alarm_setup_edit_version();
    return hr;
}

HRESULT set_alarm_setup(LONG token, LONG size, const std::vector<B::ALARMSETUP>& setups)
{
    // The null version skips the comparison, so this save overwrites whatever another client
    // stored in between.
    return write_setups(token, ZP_TX_LABEL("set_alarm_setup_sc_mgr"), size, setups, nullptr);
}

HRESULT verify_and_set_alarm_setup(LONG token, LONG editVersion, LONG size,
                                   const std::vector<B::ALARMSETUP>& setups)
{
    // This early test refuses an outdated save before any frame is opened, and write_setups
    // repeats it inside the transaction. If a client read version 3 and another client then saved,
    // the current version is 4 and the save sent with 3 gets ZPS_E_EDIT_VERSION.
    if (editVersion != alarm_setup_edit_version())
        return ZPS_E_EDIT_VERSION;
    return write_setups(token, ZP_TX_LABEL("verify_set_alarm_setup_sc_mgr"), size, setups, &editVersion);
}

HRESULT clear_threshold_alarm(LONG token, LONG uid, const std::string& user, LONG alarmId)
{
    // The element's clear in steps: what it reads, the alarm server's and the event log's calls with no
    // frame open (their answers are the request's), then its notice in a frame of its own.
    bool bRemoved = false;
    // Both are filled in the first frame and used after it has closed: read when the element
    // exists, label when it was removed.
    AlarmClearRead read;
    std::string label;
    const DWORD permissions[] = {kClearAlarms};
    FrameCall first{true, token, permissions, ZP_TX_LABEL("clear_alarm_sys_con_mgr"), true, {}};
    first.kind = TransactionKind::ReadOnly;
    const HRESULT hr =
        run_frame(first,
                  [&](Transaction& tx)
                  {
                      // Set anew on each run of the body, since an earlier run may have left it
                      // true.
                      bRemoved = false;
                      if (CNetworkElement* element = find_element(uid))
                      {
                          read = read_alarm_clear(tx, *element);
                          return S_OK;
                      }
                      bRemoved = true;
                      auto* labels =
                          tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels"));
                      // Either a missing dictionary or a UID without a label gives an empty label;
                      // the alarm is cleared all the same.
                      label = labels ? labels->Pick(uid).value_or(os_CString()).str() : std::string();
                      return S_OK;
                  });
    if (FAILED(hr))
        return hr;
    if (!bRemoved)
    {
        bool tellElement = false;
        const HRESULT result = send_alarm_clear(uid, alarmId, &user, read, tellElement);
        if (tellElement)
        {
            // The element's answer stays the request's; a removal meanwhile leaves nobody to tell.
            (void)run_frame(later_step_frame(ZP_TX_LABEL("clear_alarm_notice_sys_con_mgr")),
                            [&](Transaction& tx)
                            {
                                // The element is looked up again because it may have been removed
                                // since the first frame; the earlier pointer was deliberately not
                                // kept.
                                if (CNetworkElement* element = find_element(uid))
                                    tell_alarm_cleared(tx, *element, alarmId);
                                return S_OK;
                            });
        }
        return result;
    }

    // Made after the commit: no transaction stays open across the call.
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(SLOT_ALARM_MANAGER, itf)) || !itf)
        return ZPS_E_ALARM_SERVER_UNREACHABLE;
    // The unchecked cast makes no remote call, so an object that cannot be reached first shows up
    // in UpdateAlarm below.
    auto alarms = Ice::uncheckedCast<A::IAlarmManagerPrx>(itf);
    // The values are matched to the fields by position, so their order must follow the declaration
    // of ALARMINFO.
    const A::ALARMINFO info{static_cast<int>(uid),
                            ALARMS_CLEARED,
                            label,
                            A::EVENT_PORT_LIMIT_VIOLATION,
                            CZPDateTime::GetCurrentTime().m_dtValue.m_dt,
                            0};
    // The call goes out under the server's own token; the caller's was needed only for the first
    // frame.
    const int serverToken = static_cast<int>(get_element_token());
    const HRESULT updated = zp::remote::Modal(
        [&] { return alarms->UpdateAlarm(static_cast<int>(alarmId), info, serverToken, 0); });
    // Only a broken link is reported: RPC_E_TIMEOUT becomes ZPS_E_ALARM_SERVER_UNREACHABLE, while
    // an E_INVALIDARG answered by the alarm server still gives S_OK.
    return link_failed(updated) ? ZPS_E_ALARM_SERVER_UNREACHABLE : S_OK;
}

HRESULT update_ack_state(LONG token, LONG uid, LONG eventType, LONG alarmId, LONG ackState,
                         const std::string& name, LONG isLatched)
{
    // The alarm server's acknowledgement first, with no frame open (its answer is the request's, and a
    // failed one changes nothing here, as the undone frame did), then the element's part in its frame.
    bool bRemoved = false;
    const DWORD permissions[] = {kClearAlarms};
    FrameCall first{true, token, permissions, ZP_TX_LABEL("update_ack_sys_con_mgr"), true, {}};
    first.kind = TransactionKind::ReadOnly;
    HRESULT hr = run_frame(first,
                           [&](Transaction&)
                           {
                               // This frame only settles which of the two paths to take; no
                               // element pointer leaves it.
                               bRemoved = find_element(uid) == nullptr;
                               return S_OK;
                           });
    if (FAILED(hr))
        return hr;
    if (!bRemoved)
    {
        // Must come before the element's frame: when the alarm server refuses, the function
        // returns here and the element records nothing.
        const HRESULT sent = send_ack_state(alarmId, ackState, &name);
        if (FAILED(sent))
            return sent;
        // An element removed meanwhile has nothing to record: its alarm was acknowledged all the same.
        hr = run_frame(later_step_frame(ZP_TX_LABEL("update_ack_notice_sys_con_mgr")),
                       [&](Transaction& tx)
                       {
                           if (CNetworkElement* element = find_element(uid))
                               return static_cast<HRESULT>(
                                   record_ack_state(tx, *element, eventType, alarmId, &name, isLatched));
                           return S_OK;
                       });
        // The alarm server's own success code is kept, so an S_FALSE from it reaches the caller
        // once the element's part has succeeded.
        return FAILED(hr) ? hr : sent;
    }

    // A new object of the alarm server, after the commit; the caller's token goes with the call.
    zp::remote::RemoteQI qi{"IAlarmManager", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    // Creation can fail as a whole, for the one requested interface, or by leaving the pointer
    // empty, so all three are tested before the pointer is used.
    const HRESULT made = zp::remote::CreateInstanceEx(CLSID_AlarmManager, {}, 1, &qi, &object);
    if (FAILED(made) || FAILED(qi.hr) || !qi.itf)
        return ZPS_E_NO_SUCH_ELEMENT;
    auto alarms = Ice::uncheckedCast<A::IAlarmManagerPrx>(qi.itf);
    (void)zp::remote::Modal(
        [&]
        {
            return alarms->UpdateAckState(static_cast<int>(alarmId), static_cast<int>(ackState), name,
                                          static_cast<int>(token));
        });
    // The answer to UpdateAckState was dropped, so S_OK here says that the object was made and
    // called, not that the alarm server accepted the state.
    return S_OK;
}

HRESULT get_server_ip_address(LONG token, std::string& address)
{
    // A refusal here returns a fixed code, where get_all in SystemControllerManager.cpp returns
    // refusal_code().
    if (!check_rights(token, kReadServerAddress))
    {
        // This method tells no one that the session was logged off: the flag is not left for another call.
        set_logged_off_flag(false);
        return ZPS_E_NO_PERMISSION;
    }
    zp::com::CBstr text;
    // Attach takes over the returned string, so text frees it on leaving the function.
    text.Attach(get_local_ip_address());
    address = text.Get() ? std::string(zp::com::BstrView(text.Get())) : std::string();
    return S_OK;
}

HRESULT get_jbn_port_list(LONG token, LONG jbnUid, std::vector<B::JBNPORTINFO>& ports)
{
    CardPortRecords records{};
    const HRESULT hr = run_manager_method(
        token, 0, ZP_TX_LABEL("get_jbn_port_list_sc_mgr"),
        [&](Transaction& tx)
        {
            CNetworkElement* element = nullptr;
            // The predicate limits the search to elements of type ELEMENT_JBN; any failure of the
            // lookup becomes the result of the call.
            if (const HRESULT found = lookup_element(
                    jbnUid, [](CNetworkElement& e) { return e.get_type() == ELEMENT_JBN; }, element);
                FAILED(found))
                return found;
            auto* card = dynamic_cast<ICardPortReport*>(element);
            // An element of the right type can still lack the port interface, which is answered
            // with E_NOTIMPL and not as an unknown element.
            if (!card)
                return E_NOTIMPL;
            // Emptied on each run so that nothing from an abandoned attempt is left in the
            // records.
            records = {};
            return card->collect_ports(tx, records);
        });
    // Assigned on failure as well, so the list has the same length whatever the result; when the
    // lookup failed, it holds empty records.
    ports.assign(records.begin(), records.end());
    return hr;
}
} // namespace zp::server
