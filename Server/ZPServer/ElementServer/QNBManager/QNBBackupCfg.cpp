// The backup client's side of the control-unit manager: the stored backup settings, the list of connected
// units, the server-wide lock and the heartbeat.
#include "Server/ZPServer/ElementServer/QNBManager/QNBBackupCfg.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/TrustedCaller.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NECollection.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibUnits.h"

#include <Ice/Current.h>
#include <Ice/Object.h>
#include <Ice/Proxy.h>

#include <chrono>

namespace zp::server
{
// Serves the remote interface through which the backup client reads and writes per-unit settings,
// lists connected units, and takes or ends the backup lock. Each servant method checks the caller
// first and then calls the matching qnb_ function. Settings live in the database and are handled
// in update frames guarded by a busy flag, while the lock lives in one in-memory state that a
// timer watches by asking the client whether it is alive. Reading a unit's settings creates its
// record, so a write succeeds only after such a read. Remote calls made under Modal can let other
// calls in, so state is checked again or copied around them.
ZP_REGISTER_PERSISTENT(CQNBBackupCfg)

namespace
{
namespace B = Zephrin::Brenmarsh;

// Answered by qnb_get_backup_list when the database opened but the collection has no element
// dictionary, which keeps that case apart from a failed open or a failed transaction.
constexpr HRESULT ZPS_E_BACKUP_NO_DICTIONARY = static_cast<HRESULT>(0x80044008u);

// The server-wide state of the backup lock (main thread only).
struct BackupLockState
{
    bool locked = false;
    LONG uid = 0;
    // Set by qnb_lock_qnb and cleared by qnb_unlock_qnb; qnb_lock_for_backup and
    // qnb_unlock_for_backup leave it alone.
    std::shared_ptr<B::IBackupHeartBeatPrx> beat;
    bool busy = false; // a GetQNBBackupCfg or SetQNBBackupCfg runs
};

// The state is a function-local static, built on first use with no lock, unit 0 and no heartbeat.
BackupLockState& backup_state()
{
    static BackupLockState state;
    return state;
}

// The busy flag for one backup-configuration call: ZPS_E_BACKUP_CFG_BUSY while another one runs.
template <class F> HRESULT while_busy(F&& work)
{
    // A plain bool is enough because the state belongs to one thread: the flag can be found set
    // only by a call that arrives while an earlier one is still inside its work.
    BackupLockState& state = backup_state();
    if (state.busy)
        return ZPS_E_BACKUP_CFG_BUSY;
    state.busy = true;
    // The destructor resets the flag on every way out, including an exception from the work;
    // otherwise all later settings calls would answer busy. It is declared after the busy test, so
    // a refused call does not clear the flag of the running one.
    struct Clear
    {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{state.busy};
    return work();
}

// Gives null both for an unknown UID and for an element of another type, so callers need only one
// test.
CQNB* control_unit(Transaction& tx, LONG uid)
{
    CNetworkElement* element = find_element(tx, uid);
    return element && element->get_type() == ELEMENT_QNB ? dynamic_cast<CQNB*>(element) : nullptr;
}

// A linear search by unit UID that skips references that resolve to null. The first match wins;
// qnb_get_backup_cfg keeps one record per unit by searching here before it adds one.
CQNBBackupCfg* settings_of(Transaction& tx, BackupConfigList& list, LONG uid)
{
    for (const auto& ref : list.Values())
        if (CQNBBackupCfg* cfg = tx.Get(ref); cfg && cfg->m_unitUid == uid)
            return cfg;
    return nullptr;
}

// The frame carries no token and no permissions, since the servant has already checked the caller
// by other means.
FrameCall backup_frame(const TransactionLabel& label)
{
    return FrameCall{false, 0, {}, label, true, {}};
}

// The lock's calls on the process's port and card managers (made by activation, as any client makes
// them); a manager that cannot be made is passed over, and their answers do not matter.
template <class Prx> void tell_manager(REFCLSID clsid, const char* facet, bool lock, LONG uid)
{
    // The result starts as E_NOINTERFACE, so an entry that activation leaves unfilled counts as a
    // failure in the test below.
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    if (FAILED(zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &object)) || FAILED(qi.hr) || !qi.itf)
    {
        zp::log::Write(zp::log::Level::Warning, "backup", "no %s for the backup lock", facet);
        return;
    }
    // An unchecked cast asks the remote side nothing; the facet was already requested by name in
    // the activation above.
    const auto manager = Ice::uncheckedCast<Prx>(qi.itf);
    (void)zp::remote::Modal([&]
                            { return lock ? manager->LockForBackup(uid) : manager->UnlockForBackup(uid); });
}

void tell_managers(bool lock, LONG uid)
{
    tell_manager<B::IJBNPortManagementPrx>(CLSID_JBNPortManager, "IJBNPortManagement", lock, uid);
    tell_manager<B::IJBNManagementPrx>(CLSID_JBNManager, "IJBNManagement", lock, uid);
}

// Null when the current apartment is not a message loop, or when there is none; the timer
// functions then do nothing.
zp::remote::CMessageLoop* main_loop()
{
    return dynamic_cast<zp::remote::CMessageLoop*>(zp::remote::CApartment::Current());
}

void stop_heartbeat_timer()
{
    if (auto* loop = main_loop())
        loop->KillTimer(kBackupHeartbeatTimer);
}

// One tick: a client that does not answer loses its lock, through a control-unit manager of its own as
// any caller would end it.
void backup_heartbeat_timer_proc()
{
    // A copy of the shared pointer, because an unlock that runs while IsAlive is awaited resets
    // the stored one. A missing heartbeat is treated like a dead client.
    const auto beat = backup_state().beat;
    const HRESULT alive = beat ? zp::remote::Modal([&] { return beat->IsAlive(); }) : E_UNEXPECTED;
    if (SUCCEEDED(alive))
        return;
    zp::log::Write(zp::log::Level::Warning, "backup",
                   "the backup client's heartbeat failed (%08X): unlocking", static_cast<unsigned>(alive));
    zp::remote::RemoteQI qi{"IQNBBackupCfg", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    // If the manager cannot be made, the tick ends with the lock, the heartbeat and the timer left
    // as they are.
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_QNBManager, {}, 1, &qi, &object)) || FAILED(qi.hr) ||
        !qi.itf)
        return;
    // UnlockQNB ignores both arguments, so the zeros name no unit; qnb_unlock_qnb takes the UID
    // from the lock state and also stops this timer.
    const auto cfg = Ice::uncheckedCast<B::IQNBBackupCfgPrx>(qi.itf);
    (void)zp::remote::Modal([&] { return cfg->UnlockQNB(0, 0); });
}

void start_heartbeat_timer()
{
    auto* loop = main_loop();
    if (!loop)
        return;
    const int period =
        zp::remote::CRemoteRuntime::SettingAsInt(kBackupHeartbeatSetting, kBackupHeartbeatDefaultMs);
    // A configured period of zero or less becomes 1 ms, so the timer never gets a non-positive
    // interval; with no setting, the default gives one tick a minute.
    loop->SetTimer(kBackupHeartbeatTimer, std::chrono::milliseconds(period > 0 ? period : 1),
                   backup_heartbeat_timer_proc);
}

// Fills the record by position, so the array must keep the SYSTEMTIME order in which the day of
// the week comes before the day: index 2 is the weekday and index 3 the day of the month.
B::SYSTEMTIME to_record(const USHORT (&time)[8])
{
    auto f = [&](int i) { return static_cast<short>(time[i]); };
    return B::SYSTEMTIME{f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)};
}

void from_record(const B::SYSTEMTIME& t, USHORT (&time)[8])
{
    // Must list the fields in the same order as to_record reads them, or a time would change on
    // its way through the database. The casts between short and USHORT keep the bits, so 65535
    // becomes -1 in the record and 65535 again when stored.
    const short fields[8] = {t.wYear, t.wMonth,  t.wDayOfWeek, t.wDay,
                             t.wHour, t.wMinute, t.wSecond,    t.wMilliseconds};
    for (int i = 0; i < 8; ++i)
        time[i] = static_cast<USHORT>(fields[i]);
}

class CQNBBackupCfgServant final : public B::IQNBBackupCfg
{
public:
    int GetQNBBackupCfg(int uid, B::QNBBACKUPCFGPROP& cfg, const Ice::Current& current) override
    {
        // Cleared before the access check, so a refused caller gets an empty record.
        cfg = B::QNBBACKUPCFGPROP{};
        return trusted(current, [&] { return qnb_get_backup_cfg(uid, cfg); });
    }
    int SetQNBBackupCfg(int uid, B::QNBBACKUPCFGPROP cfg, const Ice::Current& current) override
    {
        return trusted(current, [&] { return qnb_set_backup_cfg(uid, cfg); });
    }
    int GetQNBList(short, short& count, B::UidSeq& uids, const Ice::Current& current) override
    {
        count = 0;
        uids.clear();
        return trusted(current,
                       [&]
                       {
                           // The list is collected as LONG and then copied into the interface's
                           // own sequence type, also on failure, when it is empty.
                           std::vector<LONG> found;
                           const HRESULT hr = qnb_get_backup_list(count, found);
                           uids.assign(found.begin(), found.end());
                           return hr;
                       });
    }
    int LockQNB(int uid, int, std::shared_ptr<B::IBackupHeartBeatPrx> beat,
                const Ice::Current& current) override
    {
        return trusted(current,
                       [&]
                       {
                           // The heartbeat is bound to the caller's connection inside the trusted
                           // call, so nothing is bound for a caller who is refused. The interface
                           // type is not verified here; qnb_lock_qnb asks the client itself.
                           const auto bound = Ice::uncheckedCast<B::IBackupHeartBeatPrx>(
                               zp::remote::BindSinkToCaller(beat, current));
                           return qnb_lock_qnb(uid, bound);
                       });
    }
    int UnlockQNB(int, int, const Ice::Current& current) override
    {
        return trusted(current, [] { return qnb_unlock_qnb(); });
    }

private:
    // None of these methods takes a token: only the server's own threads and the backup client call them.
    template <class F> static HRESULT trusted(const Ice::Current& current, F&& work)
    {
        // The check's own failure code goes back to the caller, and the work does not run at all.
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
            FAILED(hr))
            return hr;
        return work();
    }
};
} // namespace

// Reading also creates: a unit without settings gets a record with the class defaults, and the
// list itself is made on first use. This is why the call needs an update frame and why it must
// come before qnb_set_backup_cfg for a new unit.
HRESULT qnb_get_backup_cfg(LONG uid, B::QNBBACKUPCFGPROP& cfg)
{
    return while_busy(
        [&]
        {
            return run_frame(backup_frame(ZP_TX_LABEL("get_qnb_backup_cfg")),
                             [&](Transaction& tx)
                             {
                                 cfg = B::QNBBACKUPCFGPROP{};
                                 // Tested before the list is touched, so an unknown UID leaves no
                                 // record behind.
                                 CQNB* unit = control_unit(tx, uid);
                                 if (!unit)
                                     return ZPS_E_BACKUP_NO_UNIT;
                                 auto* list = tx.Get(tx.RootRef<BackupConfigList>(kBackupConfigRoot));
                                 if (!list)
                                 {
                                     list = tx.New<BackupConfigList>(kBackupConfigExpectedSize);
                                     tx.SetRoot(kBackupConfigRoot,
                                                zp::objectstore::Ref<BackupConfigList>(list));
                                 }
                                 CQNBBackupCfg* stored = settings_of(tx, *list, uid);
                                 if (!stored)
                                 {
                                     stored = tx.New<CQNBBackupCfg>();
                                     // The UID is the key settings_of searches by; without it the
                                     // next read would not find this record and would add another.
                                     stored->m_unitUid = uid;
                                     list->InsertLast(zp::objectstore::Ref<CQNBBackupCfg>(stored));
                                 }
                                 // Label, address and serial number come from the unit on each
                                 // call, so they follow its present state, while the other fields
                                 // come from the stored record.
                                 cfg.m_bstrQNBLabel = unit->get_label(tx);
                                 cfg.m_bstrBackupImagePath = stored->m_backupImagePath.str();
                                 cfg.m_LastBackupTime = to_record(stored->m_lastBackupTime);
                                 cfg.m_uID = stored->m_unitUid;
                                 cfg.m_bstrIP = unit->get_ip_address(tx);
                                 cfg.m_bstrSerialNumber = unit->get_serial_number();
                                 cfg.m_enumLastBackupStatus = stored->m_lastBackupStatus;
                                 cfg.m_bEnableScheduledBackup = stored->m_enableScheduledBackup;
                                 return S_OK;
                             });
        });
}

// Changes an existing record only. A missing unit, a missing list and a missing record all give
// ZPS_E_NO_SUCH_ELEMENT.
HRESULT qnb_set_backup_cfg(LONG uid, const B::QNBBACKUPCFGPROP& cfg)
{
    return while_busy(
        [&]
        {
            return run_frame(backup_frame(ZP_TX_LABEL("get_qnb_backup_cfg")),
                             [&](Transaction& tx)
                             {
                                 if (!control_unit(tx, uid))
                                     return ZPS_E_NO_SUCH_ELEMENT;
                                 auto* list = tx.Get(tx.RootRef<BackupConfigList>(kBackupConfigRoot));
                                 CQNBBackupCfg* stored = list ? settings_of(tx, *list, uid) : nullptr;
                                 if (!stored)
                                     return ZPS_E_NO_SUCH_ELEMENT;
                                 // The unit's UID, label, address and serial number are the unit's own.
                                 from_record(cfg.m_LastBackupTime, stored->m_lastBackupTime);
                                 stored->m_lastBackupStatus = cfg.m_enumLastBackupStatus;
                                 stored->m_enableScheduledBackup = cfg.m_bEnableScheduledBackup;
                                 stored->m_backupImagePath = cfg.m_bstrBackupImagePath;
                                 return S_OK;
                             });
        });
}

// Opens its own collection and reads it in a read-only transaction. With three control units whose
// connection statuses are 0, 1 and 0, it returns the first and third UIDs and a count of 2.
HRESULT qnb_get_backup_list(SHORT& count, std::vector<LONG>& uids)
{
    count = 0;
    uids.clear();
    NECollection collection;
    const char* name = get_database_name();
    if (!name || !collection.initialize(name))
        return ZPS_E_DATABASE_OPEN;
    // Holds the outcome found inside the transaction, whose body returns nothing; the
    // transaction's own HRESULT is kept apart in tx.
    HRESULT result = S_OK;
    const HRESULT tx =
        run_transaction(*collection.database(), ZP_TX_LABEL("check_qnb_backup"), TransactionKind::ReadOnly,
                        [&](Transaction& t)
                        {
                            // Reset at the start of the body, so that a repeated run would neither
                            // keep an old error nor list a unit twice.
                            result = S_OK;
                            uids.clear();
                            ElementDictionary* elements = collection.dictionary(t);
                            if (!elements)
                            {
                                result = ZPS_E_BACKUP_NO_DICTIONARY;
                                return;
                            }
                            elements->ForEach(
                                [&](std::int32_t, const zp::objectstore::Ref<CNetworkElement>& ref)
                                {
                                    CNetworkElement* e = t.Get(ref);
                                    if (e && e->get_type() == ELEMENT_QNB && e->get_connection_status() == 0)
                                        uids.push_back(e->get_uid());
                                    return true;
                                });
                        });
    collection.close();
    // A failed transaction takes precedence over result, and UIDs gathered before the failure are
    // dropped so that no partial list goes out.
    if (FAILED(tx))
    {
        uids.clear();
        return ZPS_E_DATABASE_EXCEPTION;
    }
    if (FAILED(result))
        uids.clear();
    count = static_cast<SHORT>(uids.size());
    return result;
}

// Takes the lock in steps: check for a held lock, verify the heartbeat with the client, check
// again, start the watch, tell the port and card managers, and record the lock last.
HRESULT qnb_lock_qnb(LONG uid, const std::shared_ptr<B::IBackupHeartBeatPrx>& beat)
{
    BackupLockState& state = backup_state();
    // One unit at a time: a second lock answers success and changes nothing.
    if (state.locked)
        return S_OK;
    if (!beat)
        return E_UNEXPECTED;
    // A remote question to the client, so it can fail or take time; a proxy of another type and a
    // failed call both end as E_UNEXPECTED.
    const HRESULT isBeat = zp::remote::Modal(
        [&] { return beat->ice_isA(B::IBackupHeartBeat::ice_staticId()) ? S_OK : E_NOINTERFACE; });
    if (FAILED(isBeat))
        return E_UNEXPECTED;
    // A lock taken meanwhile (while the client was asked) stays as it is.
    if (state.locked)
        return S_OK;
    // Stored before the timer starts, because a tick that finds no heartbeat unlocks.
    state.beat = beat;
    start_heartbeat_timer();
    tell_managers(true, uid);
    return qnb_lock_for_backup(uid);
}

// Ends whatever lock is held, whichever unit it names. Without a lock the UID is 0, and the call
// still runs through and answers S_OK.
HRESULT qnb_unlock_qnb()
{
    // Stopped first, so that no new tick asks the client or starts a second unlock while the
    // managers are being told.
    stop_heartbeat_timer();
    const LONG uid = backup_state().uid;
    tell_managers(false, uid);
    (void)qnb_unlock_for_backup(backup_state().uid);
    backup_state().beat = nullptr;
    return S_OK;
}

// Records the lock without looking for one already held; that test is made in qnb_lock_qnb. Called
// directly, it starts no heartbeat and tells no manager.
HRESULT qnb_lock_for_backup(LONG uid)
{
    BackupLockState& state = backup_state();
    state.locked = true;
    state.uid = uid;
    // Passes the UID on outside this state as well; the two must change together, with 0 standing
    // for no lock.
    set_backup_locked_uid(uid);
    return S_OK;
}

HRESULT qnb_unlock_for_backup(LONG uid)
{
    BackupLockState& state = backup_state();
    // Only the UID that holds the lock releases it: with unit 7 locked, a call for unit 5 changes
    // nothing and still answers S_OK.
    if (uid == state.uid)
    {
        state.locked = false;
        state.uid = 0;
        set_backup_locked_uid(0);
    }
    return S_OK;
}

std::shared_ptr<Ice::Object> make_qnb_backup_cfg_servant()
{
    return std::make_shared<CQNBBackupCfgServant>();
}
} // namespace zp::server
