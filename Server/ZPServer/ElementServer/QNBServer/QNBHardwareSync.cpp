// The control unit between the database and the hardware: the stored settings pushed to the unit, the
// unit's description read back, the slot checks and the card list. Each runs inside the caller's
// transaction (the dispatcher's or the manager's) and holds it open while the unit is asked; the slot checks
// in labelled frames of their own that join it.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "ObjectStore/Dictionary.h"

#include "BRENMARSHLibRecords.h"

#include <chrono>
#include <memory>

namespace zp::server
{
namespace
{
using zp::com::CBstr;
using zp::com::ComPtr;

constexpr int kPushLogSeverity = 2;
constexpr const char* kPushingProperties = "Pushing properties to hardware";
constexpr double kSnmpRevision = 2.3;

CBstr server_address()
{
    CBstr server;
    server.Attach(get_local_ip_address());
    return server;
}

LONG utc_seconds()
{
    return static_cast<LONG>(
        std::chrono::duration_cast<std::chrono::seconds>(server_clock().Wall().time_since_epoch()).count());
}

// A text read from the unit: stored only when the read succeeded.
template <class Store> HRESULT read_text(IQNBConfig& config, HRESULT (IQNBConfig::*get)(BSTR*), Store store)
{
    CBstr value;
    const HRESULT hr = (config.*get)(&value);
    if (SUCCEEDED(hr))
        store(value.ToString());
    return hr;
}

// The children of `uid` in the hierarchy: each visited until `visit` answers false. The first-child call's
// result (the hierarchy's "no child" among them), or E_UNEXPECTED without a hierarchy.
template <class Visit> HRESULT for_each_child(LONG uid, Visit visit)
{
    const auto tree = element_hierarchy();
    if (!tree)
        return E_UNEXPECTED;
    LONG child = 0;
    const HRESULT hr = tree->GetFirstChild(uid, child);
    if (FAILED(hr))
        return hr;
    LONG next = 0;
    while (visit(child) && SUCCEEDED(tree->GetNext(child, next)))
        child = next;
    return hr;
}
} // namespace

HRESULT rewrite_slots(IQNBConfig& config, USHORT slotCount,
                      const std::function<bool(QNBSlotInfoStc&)>& change)
{
    HRESULT kept = S_OK;
    for (USHORT slot = 1; slot < slotCount; ++slot)
    {
        QNBSlotInfoStc entry{};
        if (const HRESULT hr = config.GetSlotInfo(slot, &entry); FAILED(hr))
            return hr;
        if (change(entry))
            kept = config.PutSlotInfo(slot, entry);
    }
    return kept;
}

HRESULT run_unit_frame(Transaction& tx, const TransactionLabel& label, HRESULT databaseError,
                       const std::function<HRESULT(Transaction&)>& work)
{
    DatabasePtr db;
    if (FAILED(open_database(tx.path(), false, db)))
        return databaseError;
    HRESULT result = E_UNEXPECTED;
    const HRESULT hr = run_transaction(*db, label, TransactionKind::Update,
                                       [&](Transaction& inner) { result = work(inner); });
    close_database(db);
    return FAILED(hr) ? databaseError : result;
}

bool CQNB::is_snmp_supported() const
{
    return read_version_number(m_hardware.get_software_revision()) >= kSnmpRevision;
}

void CQNB::store_label(Transaction& tx, const std::string& label)
{
    auto* labels = tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels"));
    if (!labels)
        return;
    // The label as stored already (the usual case of a read-back) is left alone: rewriting it would make
    // the transaction write, and its commit wait for the disk, for nothing.
    if (const auto stored = labels->PickAll(m_lUID); stored.size() == 1 && stored.front().str() == label)
        return;
    labels->RemoveAll(m_lUID);
    labels->Insert(m_lUID, os_CString(label));
}

HRESULT CQNB::push_properties(Transaction& tx, CElementEvent* raw)
{
    std::unique_ptr<CElementEvent> event(raw);
    const CBstr unit(event ? std::string_view(event->m_text) : std::string_view());
    if (event)
        event->m_text.clear();
    log_unit(kPushingProperties, kPushLogSeverity, m_lUID);
    const CBstr server = server_address();
    bool noReply = false;

    ComPtr<IQNBConfig> config;
    if (SUCCEEDED(make_qnb_config(config)))
    {
        if (!server.IsNull() && request_connection(tx) == 1)
        {
            if (FAILED(config->Connect(server.Get(), unit.Get())))
            {
                noReply = true;
                connection_failed(tx, kIQNBConfigText);
            }
            else
            {
                const CBstr label(get_label(tx));
                const CBstr location(m_general.m_location.str());
                const CBstr notes(m_notes.str());
                // A unit that does not answer ends the sequence; any other failure is passed over.
                const auto sent = [&](HRESULT hr)
                {
                    if (hr == DEVERR_COMM_FAILURE)
                        noReply = true;
                    return !noReply;
                };
                (void)(sent(config->PutLabel(label.Get())) && sent(config->PutLocation(location.Get())) &&
                       sent(config->PutNotes(notes.Get())) && sent(config->PutWatchDogState(1)) &&
                       sent(config->PutWatchDogInterval(m_advanced.m_watchdogTime)) &&
                       (!is_snmp_supported() || sent(config->PutSNMPEnabled(m_snmpEnabled))));
                (void)config->Disconnect();
            }
        }
        config = nullptr;
        if (noReply)
        {
            (void)connection_lost(tx);
            return E_FAIL;
        }
    }

    ComPtr<IJBN1MonEvnt> limits;
    if (SUCCEEDED(make_jbn1_mon_evnt(limits)))
    {
        if (!server.IsNull() && request_connection(tx) == 1)
        {
            if (FAILED(limits->Connect(server.Get(), unit.Get())))
            {
                noReply = true;
                connection_failed(tx, kIJBN1MonEvntText);
            }
            else
            {
                const HRESULT hr =
                    m_status.effective_limits() ? limits->EnableLimitEvents() : limits->DisableLimitEvents();
                if (hr == DEVERR_COMM_FAILURE)
                    noReply = true;
                (void)limits->Disconnect();
            }
        }
        else
        {
            noReply = true;
        }
        limits = nullptr;
    }
    if (noReply)
    {
        (void)connection_lost(tx);
        return ZPS_E_NO_CONNECTION;
    }
    const HRESULT hr = propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    return hr;
}

HRESULT CQNB::get_properties_from_hardware(Transaction& tx, bool newUnit)
{
    DescriptionRead read;
    read_description(m_comm.get_ip_address(), m_lUID, newUnit, read,
                     [&] { return !newUnit && request_connection(tx) == 0 ? ZPS_E_NOT_CONNECTED : S_OK; });
    return store_description(tx, read);
}

void CQNB::read_description(const std::string& address, LONG uid, bool newUnit, DescriptionRead& read,
                            const std::function<HRESULT()>& mayConnect)
{
    read = DescriptionRead{};
    ComPtr<IQNBConfig> config;
    HRESULT& hr = read.hr;
    hr = make_qnb_config(config);
    if (FAILED(hr))
        return;
    const CBstr unit(address);
    const CBstr server = server_address();
    if (server.IsNull())
        return;
    if (mayConnect)
        if (hr = mayConnect(); FAILED(hr))
            return;
    if (FAILED(config->Connect(server.Get(), unit.Get())))
    {
        read.connectFailed = true;
        hr = ZPS_E_NO_CONNECTION;
        return;
    }

    // The first failing call ends the reading; what was read before it stays stored.
    IQNBConfig& c = *config;
    auto& stores = read.stores;
    const auto step = [&](auto call)
    {
        if (SUCCEEDED(hr))
            hr = call();
    };
    // A text whose read succeeded, stored by `store`.
    const auto text = [&](HRESULT (IQNBConfig::*get)(BSTR*), void (*store)(CQNB&, const std::string&))
    {
        return read_text(c, get,
                         [&](const std::string& t)
                         { stores.push_back([t, store](Transaction&, CQNB& u) { store(u, t); }); });
    };
    if (newUnit)
    {
        step([&] { return c.PutSCNetworkIPAddr(server.Get()); });
        step([&] { return c.PutTime(utc_seconds()); });
        step([&] { return c.PutUID(static_cast<ULONG>(uid)); });
    }
    step(
        [&]
        {
            return text(&IQNBConfig::GetModelNo,
                        [](CQNB& u, const std::string& t) { u.m_hardware.set_model_number(t); });
        });
    step(
        [&]
        {
            return text(&IQNBConfig::GetSerialNo,
                        [](CQNB& u, const std::string& t) { u.m_hardware.set_serial_number(t); });
        });
    step(
        [&]
        {
            return text(&IQNBConfig::GetSBCModelNo,
                        [](CQNB& u, const std::string& t) { u.m_hardware.set_sbc_model_number(t); });
        });
    step(
        [&]
        {
            return text(&IQNBConfig::GetSBCFlashSize,
                        [](CQNB& u, const std::string& t) { u.m_hardware.set_flash_size(t); });
        });
    step(
        [&]
        {
            return text(&IQNBConfig::GetSBCDRAMSize,
                        [](CQNB& u, const std::string& t) { u.m_hardware.set_ram_size(t); });
        });
    step(
        [&]
        {
            return text(&IQNBConfig::GetSBCFirmwareRev,
                        [](CQNB& u, const std::string& t) { u.m_hardware.set_firmware_revision(t); });
        });
    step(
        [&]
        {
            return text(&IQNBConfig::GetSoftwareRev,
                        [](CQNB& u, const std::string& t) { u.m_hardware.set_software_revision(t); });
        });
    step(
        [&]
        {
            ULONG interval = 0;
            const HRESULT r = c.GetWatchDogInterval(&interval);
            if (SUCCEEDED(r))
                stores.push_back([interval](Transaction&, CQNB& u)
                                 { u.m_advanced.m_watchdogTime = interval; });
            return r;
        });
    step(
        [&]
        {
            USHORT disks = 0;
            HRESULT r = c.GetNumHardDisk(&disks);
            if (FAILED(r))
                return r;
            stores.push_back([disks](Transaction&, CQNB& u) { u.m_hardware.set_disk_count(disks); });
            for (USHORT i = 0; i < disks && SUCCEEDED(r); ++i)
            {
                QNBHardDiskInfoStc disk{};
                r = c.GetHardDiskInfo(i, &disk);
                if (SUCCEEDED(r))
                    stores.push_back([i, disk](Transaction&, CQNB& u) { u.m_hardware.set_disk(i, disk); });
            }
            return r;
        });
    step(
        [&]
        {
            return read_text(c, &IQNBConfig::GetLabel,
                             [&](const std::string& t)
                             { stores.push_back([t](Transaction& tx, CQNB& u) { u.store_label(tx, t); }); });
        });
    step(
        [&]
        {
            return text(&IQNBConfig::GetLocation,
                        [](CQNB& u, const std::string& t) { u.m_general.m_location = t; });
        });
    step([&] { return text(&IQNBConfig::GetNotes, [](CQNB& u, const std::string& t) { u.m_notes = t; }); });
    step(
        [&]
        {
            USHORT slots = 0;
            const HRESULT r = c.GetNumSlots(&slots);
            if (SUCCEEDED(r))
                stores.push_back([slots](Transaction&, CQNB& u) { u.m_slotCount = slots; });
            return r;
        });
    (void)c.Disconnect();
}

HRESULT CQNB::store_description(Transaction& tx, const DescriptionRead& read)
{
    if (read.connectFailed)
    {
        connection_failed(tx, kIQNBConfigText);
        return read.hr;
    }
    for (const auto& store : read.stores)
        store(tx, *this);
    return SUCCEEDED(read.hr) ? S_OK : read.hr;
}

HRESULT CQNB::refresh_from_hardware(Transaction& tx, CElementEvent* raw)
{
    std::unique_ptr<CElementEvent> event(raw);
    const LONG enabled = m_status.m_enabled;
    const LONG limits = m_status.m_limitsEnabled;
    const LONG alarms = m_status.m_alarmsEnabled;
    if (event)
        event->m_text.clear();
    if (FAILED(get_properties_from_hardware(tx, false)))
    {
        (void)connection_lost(tx);
        return E_FAIL;
    }
    if (m_keeperStarted == 0)
        start_keeper();
    if (enabled != m_status.m_enabled || limits != m_status.m_limitsEnabled ||
        alarms != m_status.m_alarmsEnabled)
        (void)propagate_parent_state(tx);
    notify_name_and_state(tx, true);
    return S_OK;
}

HRESULT CQNB::connect_config(Transaction& tx, ComPtr<IQNBConfig>& config)
{
    HRESULT hr = make_qnb_config_from_cache(config);
    if (FAILED(hr))
        return hr;
    const CBstr server = server_address();
    const CBstr unit(m_comm.get_ip_address());
    if (server.IsNull())
        return ZPS_E_NO_CONNECTION;
    if (request_connection(tx) != 1)
        return ZPS_E_NOT_CONNECTED;
    hr = config->Connect(server.Get(), unit.Get());
    if (FAILED(hr))
        connection_failed(tx, kIQNBConfigText);
    return hr;
}

HRESULT CQNB::fix_slot_info(Transaction& tx, std::vector<QNBSlotInfoStc>& table)
{
    table.clear();
    return run_unit_frame(tx, ZP_TX_LABEL("fix_slot_info"), ZPS_E_DATABASE_EXCEPTION,
                          [&](Transaction& inner)
                          {
                              table.clear();
                              ComPtr<IQNBConfig> config;
                              HRESULT hr = connect_config(inner, config);
                              if (FAILED(hr))
                                  return hr;
                              // The table holds the entries as read; a card type the unit detected in an
                              // assigned slot becomes the assigned one.
                              hr = rewrite_slots(*config, m_slotCount,
                                                 [&](QNBSlotInfoStc& entry)
                                                 {
                                                     table.push_back(entry);
                                                     if (!is_card_type(entry.usDevTypeDetected) ||
                                                         entry.usDevTypeAssigned == 0)
                                                         return false;
                                                     entry.usDevTypeAssigned = entry.usDevTypeDetected;
                                                     return true;
                                                 });
                              (void)config->Disconnect();
                              config = nullptr;
                              if (FAILED(hr))
                                  return hr;
                              hr = get_properties_from_hardware(inner, false);
                              if (FAILED(hr))
                                  connection_failed(inner, kGetPropertiesFromHardwareText);
                              return hr;
                          });
}

HRESULT CQNB::find_card_in_slot(Transaction& tx, USHORT slot, LONG& uid)
{
    uid = 0;
    if (!element_hierarchy())
        return E_UNEXPECTED;
    const HRESULT hr = for_each_child(m_lUID,
                                      [&](LONG child)
                                      {
                                          CNetworkElement* element = find_element(tx, child);
                                          if (element && element->get_type() == ELEMENT_JBN &&
                                              element->get_position() == slot)
                                              uid = child;
                                          return uid == 0;
                                      });
    if (FAILED(hr))
        return hr;
    return uid != 0 ? S_OK : E_FAIL;
}

HRESULT CQNB::fix_swapped_jbn(Transaction& tx, const std::vector<QNBSlotInfoStc>& table)
{
    return run_unit_frame(tx, ZP_TX_LABEL("fix_swapped_jbn"), ZPS_E_DATABASE_EXCEPTION,
                          [&](Transaction& inner)
                          {
                              HRESULT hr = S_OK;
                              for (const QNBSlotInfoStc& entry : table)
                              {
                                  if (!is_card_type(entry.usDevTypeDetected) ||
                                      entry.usDevTypeDetected == entry.usDevTypeAssigned)
                                      continue;
                                  LONG uid = 0;
                                  hr = find_card_in_slot(inner, entry.usDevId, uid);
                                  if (FAILED(hr))
                                      return hr;
                                  CNetworkElement* element = find_element(inner, uid);
                                  auto* card = dynamic_cast<ICardSync*>(element);
                                  if (!card)
                                      continue;
                                  LONG ports[8] = {};
                                  hr = card->get_port_uids(inner, ports);
                                  if (FAILED(hr))
                                      return hr;
                                  card->refresh_and_notify(inner);
                                  if ((entry.usDevTypeDetected == 2 || entry.usDevTypeDetected == 6) &&
                                      entry.usDevTypeAssigned == 8)
                                      for (const LONG port : ports)
                                          hr = card->verify_port_plan(inner, port);
                                  hr = element->propagate_parent_state(inner);
                              }
                              return hr;
                          });
}

HRESULT CQNB::get_jbn_list(Transaction& tx, LONG& count, std::vector<Zephrin::Brenmarsh::JBNINFO>& list)
{
    count = m_slotCount;
    list.assign(m_slotCount, Zephrin::Brenmarsh::JBNINFO{});
    for (auto& entry : list)
        entry.devType = ELEMENT_NONE;
    return for_each_child(m_lUID,
                          [&](LONG child)
                          {
                              CNetworkElement* element = find_element(tx, child);
                              auto* card = dynamic_cast<ICardSync*>(element);
                              if (card && element->get_type() == ELEMENT_JBN &&
                                  element->get_position() >= 0 && element->get_position() < count)
                                  (void)card->get_card_info(tx, list[element->get_position()]);
                              return true;
                          });
}
} // namespace zp::server
