// The system controller's object and the work of its methods.
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"
#include "Server/ZPServer/ElementServer/SystemController/SCBackup.h"
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerAlarm.h"

#include "Server/ZPServer/ElementServer/EventJournal/EventJournal.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/TrustedCaller.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Bstr.h"
#include "Log/Log.h"

#include "BRENMARSHLibController.h"
#include "BRENMARSHLibEvents.h"
#include "BRENMARSHLibPing.h"

#include <Ice/Current.h>

#include <algorithm>
#include <cstdlib>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;

// Builds the system controller's remote object and does the work behind most of its interfaces.
// Each servant converts between wire types and the server's own and calls a free function; those
// for events, backup configuration and backup first check who is calling, while most others pass
// on a token. Event functions open their own database transactions, and the threshold name
// functions run in the manager frame. A journal entry is consumed in the same transaction that
// handles its event, so both take effect or neither does.
constexpr HRESULT ZPS_E_THRESHOLD_NAME_MISSING = static_cast<HRESULT>(0x80044008u);
constexpr DWORD kRenameThresholds = 0x200;
constexpr const char* kVersionValue = "Version";

// The wire's record as the element code takes it; payload words beyond the five are not read.
my_QNBEventStc from_wire(const B::my_QNBEventStc& in)
{
    // The braces zero the whole record, so payload words the sender left out read as 0. Of 7 words
    // sent the first 5 are taken; of 3 sent all are taken and the last two slots stay 0.
    my_QNBEventStc event{};
    event.ulEventID = static_cast<ULONG>(in.ulEventID);
    event.ulSrcUID = static_cast<ULONG>(in.ulSrcUID);
    event.nPriority = in.nPriority;
    event.Time = in.time;
    event.uPayloadLen = static_cast<USHORT>(in.uPayloadLen);
    const std::size_t words = std::min<std::size_t>(in.ulPayload.size(), std::size(event.ulPayload));
    for (std::size_t i = 0; i < words; ++i)
        event.ulPayload[i] = static_cast<ULONG>(in.ulPayload[i]);
    return event;
}

// Runs the body in one update transaction of the central database: S_OK when it committed, S_FALSE when the
// body aborted, the frame's error otherwise (ZPS_E_DATABASE_OPEN when the database cannot be opened).
HRESULT in_transaction(const TransactionLabel& label, const std::function<void(Transaction&)>& body)
{
    // No name means there is no database to work on, which callers see as the same error as a
    // failed open.
    const char* name = get_database_name();
    if (!name)
        return ZPS_E_DATABASE_OPEN;
    DatabasePtr db;
    if (const HRESULT opened = open_database(name, false, db); FAILED(opened))
        return opened;
    // The body returns nothing, so callers carry its findings out in captured variables. An abort
    // gives S_FALSE, which a FAILED test does not catch.
    const HRESULT hr = run_transaction(*db, label, TransactionKind::Update, body);
    // Reached whether the transaction committed, aborted or failed, so each successful open has
    // its close.
    close_database(db);
    return hr;
}

// --- the servants, one per interface ---

class CSystemControllerProperties final : public B::ISystemControllerProperties
{
public:
    int GetAll(int token, std::string& serialNumber, std::string& serverVersion, const Ice::Current&) override
    {
        return get_all(token, serialNumber, serverVersion);
    }
    int GetThresholdNames(int token, B::tagThresholdNames& names, const Ice::Current&) override
    {
        std::array<std::string, kThresholdNameCount> got;
        const HRESULT hr = get_threshold_names(token, got);
        // The list is filled only for S_OK; any other result sends the client an empty list, never
        // a partial one.
        names.m_bstrNames.clear();
        if (hr == S_OK)
            names.m_bstrNames.assign(got.begin(), got.end());
        return hr;
    }
    int PutThresholdNames(int token, B::tagThresholdNames names, const Ice::Current&) override
    {
        std::array<std::string, kThresholdNameCount> given;
        // Extra names are ignored and missing ones stay empty. They are stored as such: a client
        // that sends two names sets the third and fourth to empty texts.
        for (std::size_t i = 0; i < given.size() && i < names.m_bstrNames.size(); ++i)
            given[i] = names.m_bstrNames[i];
        return put_threshold_names(token, given);
    }
};

class CProcessEvent final : public B::IProcessEvent
{
public:
    int ProcessEvent(B::my_QNBEventStc event, const Ice::Current& current) override
    {
        // Checked before the event is looked at, as these calls carry no token that could be
        // tested instead.
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreads); FAILED(hr))
            return hr;
        // An entry of 0 means that the event is not in the journal. A context value that does not
        // start with a number also reads as 0, so the event is then handled without consuming an
        // entry.
        std::int64_t entry = 0;
        if (const auto it = current.ctx.find(kJournalEntryContext); it != current.ctx.end())
            entry = std::strtoll(it->second.c_str(), nullptr, 10);
        return process_event(from_wire(event), entry);
    }
    int ProcessJournalEvents(B::JournalEventSeq events, const Ice::Current& current) override
    {
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreads); FAILED(hr))
            return hr;
        // The two lists are filled in step, because process_journal_events pairs them by index and
        // refuses lists of different lengths.
        std::vector<my_QNBEventStc> records;
        std::vector<std::int64_t> entries;
        for (const B::JournalEvent& e : events)
        {
            records.push_back(from_wire(e.event));
            entries.push_back(e.entry);
        }
        return process_journal_events(records, entries);
    }
    int ProcessBootMessage(B::my_QNBEventStc event, std::string ipAddress,
                           const Ice::Current& current) override
    {
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreads); FAILED(hr))
            return hr;
        return process_boot_message(from_wire(event), ipAddress);
    }
};

class CZephrinPing final : public B::IZephrinPingZP
{
public:
    // Needs neither a token nor the database, so an answer shows only that the server process
    // takes calls.
    int Ping(const Ice::Current&) override { return S_OK; }
};

class CConfigReport final : public B::IConfigReport
{
public:
    int GetQNBList(int token, int maxSize, int& actualSize, std::string& ipAddress, B::QNBInfoSeq& info,
                   const Ice::Current&) override
    {
        // The list and the address go straight into the client's out parameters; only the count
        // takes a detour through a LONG.
        LONG size = 0;
        const HRESULT hr = get_qnb_list(token, maxSize, size, &ipAddress, info);
        actualSize = size;
        return hr;
    }
    int GetZDAList(int token, int qnbUid, B::ZDAINFO& info, const Ice::Current&) override
    {
        return get_zda_list(token, qnbUid, info);
    }
    int GetJBNList(int token, int uid, int, B::JBNInfoSeq, int& sizeOut, B::JBNInfoSeq& infoOut,
                   const Ice::Current&) override
    {
        // The size and records the client sends are left unnamed and have no effect; count and
        // list come from get_jbn_list alone.
        LONG count = 0;
        const HRESULT hr = get_jbn_list(token, uid, count, infoOut);
        sizeOut = count;
        return hr;
    }
    int GetJBNPortList(int token, int jbnUid, B::JBNPortInfoSeq& info, const Ice::Current&) override
    {
        return get_jbn_port_list(token, jbnUid, info);
    }
};

// The configuration carries the backup account's password: it is served to the server's own threads and,
// over the site's TLS link, to the backup client only.
class CSCBackupCfgServant final : public B::ISCBackupCfg
{
public:
    int GetSCBackupCfg(B::SCBACKUPCFGPROP& cfg, const Ice::Current& current) override
    {
        // Emptied before the check, so a refused caller receives a blank record.
        cfg = B::SCBACKUPCFGPROP{};
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
            FAILED(hr))
            return hr;
        return get_sc_backup_cfg(cfg);
    }
    int SetSCBackupCfg(B::SCBACKUPCFGPROP cfg, const Ice::Current& current) override
    {
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
            FAILED(hr))
            return hr;
        return set_sc_backup_cfg(cfg);
    }
};

class CSCBackupRestore final : public B::ISCBackupRestore
{
public:
    int BackupSCDBLocally(std::string list, std::string& listOut, const Ice::Current& current) override
    {
        // The client's own text is put in place first: a refused or failed backup returns it
        // unchanged, and a successful one replaces it with the image's name.
        listOut = std::move(list);
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
            FAILED(hr))
            return hr;
        return backup_sc_db_locally(listOut);
    }
    int SyncFromQNB(int uid, const Ice::Current& current) override
    {
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
            FAILED(hr))
            return hr;
        return sync_from_qnb(uid);
    }
    int SyncToQNB(int uid, const Ice::Current& current) override
    {
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
            FAILED(hr))
            return hr;
        return sync_to_qnb(uid);
    }
};
} // namespace

// All servants are facets of one object, and clients reach each by its interface name. None of
// them has a field, so one instance can serve simultaneous calls without a lock.
HRESULT make_system_controller_manager(zp::remote::CObjectFacets& made)
{
    made.facets["ISystemControllerProperties"] = std::make_shared<CSystemControllerProperties>();
    made.facets["IConfigReport"] = std::make_shared<CConfigReport>();
    made.facets["IProcessEvent"] = std::make_shared<CProcessEvent>();
    made.facets["ISCBackupCfg"] = std::make_shared<CSCBackupCfgServant>();
    made.facets["ISCBackupRestore"] = std::make_shared<CSCBackupRestore>();
    made.facets["IZephrinPingZP"] = std::make_shared<CZephrinPing>();
    add_alarm_facets(made);
    return S_OK;
}

namespace
{
// One event's processing inside the caller's frame: its journal entry consumed (an entry gone already was
// processed before), then the element's handling.
void process_in(Transaction& tx, const my_QNBEventStc& event, std::int64_t journalEntry)
{
    // Comes first so that an event the lines below skip still uses up its entry. For an entry
    // already gone the event is dropped, which keeps a repeated delivery from being handled twice.
    if (journalEntry != 0 && !CEventJournal::consume(tx, journalEntry))
        return;
    if (event.ulEventID == kIgnoredEventId)
        return;
    // An unknown source UID is no error: the event is dropped and its entry goes with the commit.
    if (CNetworkElement* element = find_element(static_cast<LONG>(event.ulSrcUID)))
    {
        // The handler takes a pointer to a record it may change, so it gets a copy. The caller's
        // event stays intact in case the transaction body runs again.
        my_QNBEventStc record = event;
        element->handle_device_event(tx, kDeviceEventCode, &record);
    }
}
} // namespace

HRESULT process_event(const my_QNBEventStc& event, std::int64_t journalEntry)
{
    const bool ignored = event.ulEventID == kIgnoredEventId;
    // An ignored event without an entry leaves nothing to do, so no transaction is opened for it.
    // One with an entry goes on, because process_in still has to consume the entry.
    if ((ignored && journalEntry == 0) || !get_database_name())
        return S_OK;
    // A database error changes nothing for the sender: the event is simply not processed (its journal
    // entry stays for the next start). The entry goes with the processing, or not at all.
    (void)in_transaction(ZP_TX_LABEL("txn_xyzzy"),
                         [&](Transaction& tx) { process_in(tx, event, journalEntry); });
    return S_OK;
}

HRESULT process_journal_events(const std::vector<my_QNBEventStc>& events,
                               const std::vector<std::int64_t>& entries)
{
    // Each event is paired with the entry at its own index, so unequal lists are refused before
    // any entry is consumed.
    if (events.size() != entries.size())
        return E_INVALIDARG;
    if (events.empty() || !get_database_name())
        return S_OK;
    DatabasePtr db;
    if (FAILED(open_database(get_database_name(), false, db)))
        return S_OK; // as process_event: the entries stay for the next start
    // One commit for the hand-over; each event's processing nested in it as it would run alone.
    (void)process_entries_together(
        *db, events.size(), [&](Transaction& tx, std::size_t i) { process_in(tx, events[i], entries[i]); });
    close_database(db);
    // The outcome of the batch is dropped, as in process_event, so S_OK does not tell the sender
    // that the events were handled.
    return S_OK;
}

HRESULT process_boot_message(const my_QNBEventStc& event, const std::string& ipAddress)
{
    // A unit at another address is asked for its serial number between two transactions: none is open
    // while it answers.
    HRESULT result = E_UNEXPECTED;
    bool moved = false;
    // Callers see two database errors only: E_UNEXPECTED when the database could not be opened,
    // and ZPS_E_DATABASE_EXCEPTION for any other failure of the transaction.
    const auto mapped = [](HRESULT tx)
    { return tx == ZPS_E_DATABASE_OPEN ? E_UNEXPECTED : ZPS_E_DATABASE_EXCEPTION; };
    HRESULT tx = in_transaction(ZP_TX_LABEL("process_boot_message_sys_con_mgr"),
                                [&](Transaction& t)
                                {
                                    // Both results are reset because the body may run more than
                                    // once. An unknown UID, or an element that is not an
                                    // ELEMENT_QNB, returns early and leaves E_UNEXPECTED as the
                                    // answer.
                                    result = E_UNEXPECTED;
                                    moved = false;
                                    CNetworkElement* element =
                                        find_element(static_cast<LONG>(event.ulSrcUID));
                                    if (!element || element->get_type() != ELEMENT_QNB)
                                        return;
                                    // A unit that starts at its known address is treated like any
                                    // other device event, and this is the only path that ends in
                                    // S_OK.
                                    if (element->get_ip_address(t) == ipAddress)
                                    {
                                        my_QNBEventStc record = event;
                                        element->handle_device_event(t, kDeviceEventCode, &record);
                                        result = S_OK;
                                    }
                                    else
                                        moved = true;
                                });
    if (FAILED(tx))
        return mapped(tx);
    // Everything except a changed address was settled in the first transaction.
    if (!moved)
        return result;
    const std::string serial = serial_number_at(ipAddress);
    tx = in_transaction(ZP_TX_LABEL("process_boot_message_sys_con_mgr"),
                        [&](Transaction& t)
                        {
                            // The element is looked up and tested again, because while the unit
                            // was being asked it may have been removed, or another boot message
                            // may already have stored the new address.
                            CNetworkElement* element = find_element(static_cast<LONG>(event.ulSrcUID));
                            if (element && element->get_type() == ELEMENT_QNB &&
                                element->get_ip_address(t) != ipAddress)
                                take_new_boot_address(t, *element, event, ipAddress, serial);
                        });
    if (FAILED(tx))
        return mapped(tx);
    // A unit at another address is answered with E_UNEXPECTED, whether or not the second
    // transaction found something to change.
    return E_UNEXPECTED;
}

HRESULT get_threshold_names(LONG token, std::array<std::string, 4>& names)
{
    bool bRootMade = false;
    const HRESULT hr = run_manager_method(
        token, 0, ZP_TX_LABEL("get_alarm_setup_sc_mgr"),
        [&](Transaction& tx)
        {
            // Reset for a body that runs again: the root may exist by then.
            bRootMade = false;
            CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
            // The first call on a database without the root only creates it, leaves names alone
            // and reports E_UNEXPECTED after the commit. A later call finds the root and returns
            // names.
            if (!root)
            {
                (void)CAlarmSetupRoot::create(tx);
                bRootMade = true;
                return S_OK;
            }
            ThresholdNameArray* array = root->threshold_names(tx);
            if (!array)
            {
                // Reading creates the defaults on first need. The loop counts from 1 for the text
                // while the array counts from 0, so "Threshold 1" is stored at index 0 and
                // "Threshold 4" at index 3.
                array = tx.New<ThresholdNameArray>();
                for (int i = 1; i <= kThresholdNameCount; ++i)
                    array->InsertLast(os_CString("Threshold " + std::to_string(i)));
                root->set_threshold_names(array);
            }
            // An index without an entry in a shorter stored array yields an empty name.
            for (std::size_t i = 0; i < names.size(); ++i)
                names[i] = array->Retrieve(static_cast<std::int64_t>(i)).value_or(os_CString()).str();
            return S_OK;
        });
    if (FAILED(hr))
        return hr;
    // The body had to return S_OK for the new root to be committed, so the missing names are
    // reported only here.
    return bRootMade ? E_UNEXPECTED : S_OK;
}

HRESULT put_threshold_names(LONG token, const std::array<std::string, 4>& names)
{
    HRESULT result = S_OK;
    const HRESULT hr =
        run_manager_method(token, kRenameThresholds, ZP_TX_LABEL("set_alarm_setup_sc_mgr"),
                           [&](Transaction& tx)
                           {
                               result = S_OK;
                               CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
                               // With no root or no name array nothing is stored and the call
                               // succeeds; the defaults are made only by get_threshold_names.
                               ThresholdNameArray* array = root ? root->threshold_names(tx) : nullptr;
                               if (!array)
                                   return S_OK;
                               // The names that have an entry are stored all the same.
                               for (std::size_t i = 0; i < names.size(); ++i)
                                   if (!array->Replace(static_cast<std::int64_t>(i), os_CString(names[i])))
                                       result = ZPS_E_THRESHOLD_NAME_MISSING;
                               // A missing entry is carried out in result and not returned here,
                               // because a failure from the body would undo the names already
                               // replaced.
                               return S_OK;
                           });
    // A failure of the frame takes precedence, since the names were then not stored at all.
    return FAILED(hr) ? hr : result;
}

HRESULT get_all(LONG token, std::string& serialNumber, std::string& serverVersion)
{
    if (!check_rights(token, 0))
        return refusal_code();
    zp::com::CBstr mac;
    // Attach takes over the returned string and frees it at the end of the function. The serial
    // number reported to clients is thus the server's MAC address.
    mac.Attach(get_mac_address());
    serialNumber = std::string(zp::com::BstrView(mac.Get()));
    // A missing value reads as an empty version.
    std::string version;
    (void)read_server_text(kVersionValue, version);
    serverVersion = version;
    return S_OK;
}
} // namespace zp::server
