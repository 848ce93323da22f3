// The restore of a replaced control unit from the database: the unit's settings written back, its modem
// and its cards re-applied, and its card slots reconciled with the cards the database knows, with progress
// notices to the hierarchy model and one entry in the event log at the end.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ModemSync.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibRecords.h"
#include "LATHMERELib.h"
#include "PIMBROOKLib.h"

#include <Ice/Ice.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::com::CBstr;
using zp::com::ComPtr;

inline constexpr HRESULT ZPS_E_RESTORE_MODEL = static_cast<HRESULT>(0x80044140u);
inline constexpr HRESULT ZPS_E_RESTORE_SLOTS = static_cast<HRESULT>(0x80044141u);
constexpr const char* kRestoreCompleted = "QNB Restore completed with exit code %x";
constexpr const char* kRestorePushing = "Pushing properties to hardware";
constexpr int kRestorePushSeverity = 2;
constexpr USHORT kDetectedNothing = 0;
constexpr USHORT kTypeJbn3Wide = 8;

using RestoreUpdatePrx = Zephrin::Pimbrook::IQNBRestoreUpdatePrx;

// The progress notices, always with the server's token; a notice that fails changes nothing.
void task_begin(const std::shared_ptr<Ice::ObjectPrx>& update, LONG unit, LONG task)
{
    const auto prx = Ice::uncheckedCast<RestoreUpdatePrx>(update);
    (void)zp::remote::Modal([&] { return prx->QNBRestoreTaskBeginUpdate(get_element_token(), unit, task); });
}

void status_update(const std::shared_ptr<Ice::ObjectPrx>& update, LONG unit, LONG element, USHORT start,
                   USHORT end)
{
    const auto prx = Ice::uncheckedCast<RestoreUpdatePrx>(update);
    (void)zp::remote::Modal(
        [&]
        {
            return prx->QNBRestoreJBNStatusUpdate(get_element_token(), unit, element,
                                                  static_cast<short>(start), static_cast<short>(end));
        });
}

LONG restore_utc_seconds()
{
    return static_cast<LONG>(
        std::chrono::duration_cast<std::chrono::seconds>(server_clock().Wall().time_since_epoch()).count());
}

template <class Store>
HRESULT restore_read_text(IQNBConfig& config, HRESULT (IQNBConfig::*get)(BSTR*), Store store)
{
    CBstr value;
    const HRESULT hr = (config.*get)(&value);
    if (SUCCEEDED(hr))
        store(value.ToString());
    return hr;
}

CNetworkElement* card_element(Transaction& tx, LONG uid)
{
    CNetworkElement* element = uid != 0 ? find_element(tx, uid) : nullptr;
    return element && element->get_type() == ELEMENT_JBN ? element : nullptr;
}

std::string card_model(const B::JBNINFO& record)
{
    return record.modelNumber;
}
} // namespace

HRESULT CQNB::restore_read_description(IQNBConfig& config)
{
    CQNBHardware& hw = m_hardware;
    HRESULT hr =
        restore_read_text(config, &IQNBConfig::GetSerialNo, [&](auto t) { hw.set_serial_number(t); });
    if (SUCCEEDED(hr))
        hr = restore_read_text(config, &IQNBConfig::GetSBCFlashSize, [&](auto t) { hw.set_flash_size(t); });
    if (SUCCEEDED(hr))
        hr = restore_read_text(config, &IQNBConfig::GetSBCDRAMSize, [&](auto t) { hw.set_ram_size(t); });
    if (SUCCEEDED(hr))
        hr = restore_read_text(config, &IQNBConfig::GetSoftwareRev,
                               [&](auto t) { hw.set_software_revision(t); });
    if (FAILED(hr))
        return hr;
    USHORT disks = 0;
    hr = config.GetNumHardDisk(&disks);
    if (FAILED(hr))
        return hr;
    hw.set_disk_count(disks);
    for (USHORT i = 0; i < disks; ++i)
    {
        QNBHardDiskInfoStc disk{};
        hr = config.GetHardDiskInfo(i, &disk);
        if (FAILED(hr))
            return hr;
        hw.set_disk(i, disk); // keeps the first two
    }
    return hr;
}

HRESULT CQNB::restore_push_settings(Transaction& tx, IQNBConfig& config)
{
    log_unit(kRestorePushing, kRestorePushSeverity, m_lUID);
    const CBstr label(get_label(tx));
    const CBstr location(m_general.m_location.str());
    const CBstr notes(m_notes.str());
    HRESULT last = S_OK;
    // A unit that does not answer ends the sequence; any other failure is passed over.
    const auto sent = [&](HRESULT hr)
    {
        last = hr;
        return hr != DEVERR_COMM_FAILURE;
    };
    (void)(sent(config.PutLabel(label.Get())) && sent(config.PutLocation(location.Get())) &&
           sent(config.PutNotes(notes.Get())) && sent(config.PutWatchDogState(1)) &&
           sent(config.PutWatchDogInterval(m_advanced.m_watchdogTime)) &&
           (!is_snmp_supported() || sent(config.PutSNMPEnabled(m_snmpEnabled))));
    return last;
}

HRESULT CQNB::restore_add_card(Transaction&, USHORT slot, IQNBConfig& config, QNBSlotInfoStc& entry,
                               LONG& uid)
{
    uid = 0;
    if (const HRESULT hr = config.GetSlotInfo(slot, &entry); FAILED(hr))
        return hr;
    const auto addJbn = card_manager();
    if (!addJbn)
        return E_NOINTERFACE;
    return addJbn(get_element_token(), m_lUID, entry.usDevId, 1, uid);
}

HRESULT CQNB::restore_clear_slot(Transaction& tx, USHORT slot, LONG position, IQNBConfig& config,
                                 QNBSlotInfoStc& entry)
{
    entry.usDevTypeAssigned = 0;
    // The card is gone from the slot or replaced whatever the unit answers: its element goes all the same.
    (void)config.PutSlotInfo(slot, entry);
    const auto tree = element_hierarchy();
    if (!tree)
        return E_NOINTERFACE;
    LONG child = 0;
    const HRESULT first = tree->GetFirstChild(m_lUID, child);
    if (FAILED(first))
        return first;
    for (LONG next = 0;; child = next)
    {
        if (CNetworkElement* element = find_element(tx, child); element && element->get_type() == ELEMENT_JBN)
            if (auto* card = dynamic_cast<ICardSync*>(element))
                card->notify_children(tx, position);
        if (FAILED(tree->GetNext(child, next)))
            break;
    }
    return first;
}

HRESULT CQNB::restore_slot(Transaction& tx, IQNBConfig& config, const std::shared_ptr<Ice::ObjectPrx>& update,
                           const B::JBNINFO& record, USHORT slot)
{
    CNetworkElement* element = record.uid != 0 ? find_element(tx, record.uid) : nullptr;
    if (record.uid != 0 && (!element || element->get_type() != ELEMENT_JBN))
        return S_OK;
    task_begin(update, m_lUID, record.uid);
    QNBSlotInfoStc entry{};
    HRESULT hr = config.GetSlotInfo(slot, &entry);
    if (FAILED(hr))
        return hr;
    const USHORT detected = entry.usDevTypeDetected;

    if (record.devType == ELEMENT_JBN && element)
    {
        auto* card = dynamic_cast<ICardSync*>(element);
        const LONG position = element->get_position();
        const auto cardSlot = static_cast<USHORT>(position);
        std::shared_ptr<Ice::ObjectPrx> sink = update;
        const std::string model = card_model(record);
        if (detected == kDetectedNothing)
        {
            hr = restore_clear_slot(tx, slot, position, config, entry);
            if (SUCCEEDED(hr))
                tx.Delete(element); // its ports and hierarchy entries go with it
            return hr;
        }
        if (model == "JBN1" || model == "JBN2")
        {
            status_update(update, m_lUID, record.uid, entry.usDevTypeAssigned, detected);
            entry.usDevTypeAssigned = detected;
            (void)config.PutSlotInfo(cardSlot, entry);
            return card ? card->raise_port_event_19(tx, &sink) : E_NOINTERFACE;
        }
        if (model == "JBN3" && detected == kTypeJbn3Wide)
        {
            entry.usDevTypeAssigned = kTypeJbn3Wide;
            status_update(update, m_lUID, record.uid, kTypeJbn3Wide, kTypeJbn3Wide);
            const HRESULT put = config.PutSlotInfo(cardSlot, entry);
            const HRESULT applied = card ? card->raise_port_event_19(tx, &sink) : E_NOINTERFACE;
            return put | applied;
        }
        if (model == "JBN3" && (detected == 2 || detected == 6))
        {
            hr = restore_clear_slot(tx, slot, position, config, entry);
            if (FAILED(hr))
                return hr;
            tx.Delete(element);
            LONG made = 0;
            hr = restore_add_card(tx, slot, config, entry, made);
            if (SUCCEEDED(hr))
                status_update(update, m_lUID, made, kTypeJbn3Wide, detected);
            return hr;
        }
        return hr;
    }
    if (record.devType == ELEMENT_NONE && is_card_type(detected))
    {
        LONG made = 0;
        hr = restore_add_card(tx, slot, config, entry, made);
        if (SUCCEEDED(hr))
            status_update(update, m_lUID, made, 0, entry.usDevTypeAssigned);
    }
    return hr;
}

HRESULT CQNB::restore(Transaction& tx)
{
    HRESULT result = S_OK;
    std::shared_ptr<Ice::ObjectPrx> update;
    const HRESULT haveUpdate = get_interface(SLOT_QNB_RESTORE_UPDATE, update);
    ComPtr<IQNBConfig> config;
    const HRESULT haveConfig = make_qnb_config_from_cache(config);
    if (FAILED(haveUpdate) || !update || FAILED(haveConfig) || !config)
    {
        result = (FAILED(haveUpdate) ? haveUpdate : (update ? S_OK : E_NOINTERFACE)) | haveConfig;
        if (SUCCEEDED(result))
            result = E_UNEXPECTED;
    }
    else
    {
        CBstr server;
        server.Attach(get_local_ip_address());
        const CBstr unit(m_comm.get_ip_address());
        bool connected = false;
        if (request_connection(tx) == 1)
        {
            if (FAILED(config->Connect(server.Get(), unit.Get())))
            {
                connection_failed(tx, kIQNBConfigText);
                result = ZPS_E_NO_CONNECTION;
            }
            else
            {
                connected = true;
            }
        }
        else
        {
            result = ZPS_E_NOT_CONNECTED;
        }

        if (connected)
        {
            IQNBConfig& c = *config;
            const auto steps = [&]() -> HRESULT
            {
                task_begin(update, m_lUID, m_lUID);
                CBstr model;
                HRESULT hr = c.GetModelNo(&model);
                if (FAILED(hr))
                    return hr;
                if (model.ToString() != m_hardware.get_model_number())
                    return ZPS_E_RESTORE_MODEL;
                USHORT slots = 0;
                if (hr = c.GetNumSlots(&slots); FAILED(hr))
                    return hr;
                if (slots != m_slotCount)
                    return ZPS_E_RESTORE_SLOTS;

                LONG count = 0;
                std::vector<B::JBNINFO> cards;
                (void)get_jbn_list(tx, count, cards);
                for (USHORT slot = 0; slot < cards.size(); ++slot)
                {
                    CNetworkElement* element = card_element(tx, cards[slot].uid);
                    if (!element)
                        continue;
                    QNBSlotInfoStc entry{};
                    if (hr = c.GetSlotInfo(slot, &entry); FAILED(hr))
                        return hr;
                    if (!is_card_type(entry.usDevTypeDetected))
                        continue;
                    if (auto* card = dynamic_cast<ICardSync*>(element))
                        if (hr = card->refresh_ports(tx); FAILED(hr))
                            return hr;
                }

                if (hr = c.PutSCNetworkIPAddr(server.Get()); FAILED(hr))
                    return hr;
                if (hr = c.PutTime(restore_utc_seconds()); FAILED(hr))
                    return hr;
                if (hr = c.PutUID(static_cast<ULONG>(m_lUID)); FAILED(hr))
                    return hr;
                if (hr = restore_read_description(c); FAILED(hr))
                    return hr;
                if (hr = restore_push_settings(tx, c); FAILED(hr))
                    return hr;

                if (m_masterZdaUid != 0)
                {
                    task_begin(update, m_lUID, m_masterZdaUid);
                    CNetworkElement* modem = find_element(tx, m_masterZdaUid);
                    if (modem &&
                        (modem->get_type() == ELEMENT_ZDA || modem->get_type() == ELEMENT_VIRTUAL_ZDA))
                    {
                        if (auto* sync = dynamic_cast<IModemSync*>(modem))
                        {
                            if (hr = sync->connect_with_request_3(tx); FAILED(hr))
                                return hr;
                            if (hr = sync->connect_for_broadcast(tx); FAILED(hr))
                                return hr;
                        }
                        status_update(update, m_lUID, m_masterZdaUid, 0, 0);
                    }
                }

                for (USHORT slot = 1; slot < cards.size(); ++slot)
                {
                    const B::JBNINFO record = cards[slot];
                    if (record.devType != ELEMENT_JBN && record.devType != ELEMENT_NONE)
                        continue;
                    if (hr = restore_slot(tx, c, update, record, slot); FAILED(hr))
                        return hr;
                }
                return S_OK;
            };
            result = steps();
            (void)config->Disconnect();
        }
    }
    config = nullptr;
    update = nullptr;

    char text[96];
    std::snprintf(text, sizeof text, kRestoreCompleted, static_cast<unsigned>(result));
    log_unit_event(text, Zephrin::Lathmere::EVENT_INTERNAL_EVENT, m_lUID);
    return result;
}
} // namespace zp::server
