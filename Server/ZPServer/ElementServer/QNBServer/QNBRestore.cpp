// The restore of a replaced control unit from the database: the unit's settings written back, its modem
// and its cards re-applied, and its card slots reconciled with the cards the database knows, with progress
// notices to the hierarchy model and one entry in the event log at the end. No update transaction is open
// while the unit answers: a run reads what it needs in frames of its own, talks to the unit outside any,
// and stores what the unit answered (the description read back), has the modem re-apply its configuration
// and removes and adds cards in frames of their own, each finding the unit or the element again by UID; the
// cards' port refresh and re-application are handed out in a read frame and run outside any, the cards
// calling their hardware between frames of their own. Each frame commits, as the one transaction of a run
// used to, also after a failure.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ModemSync.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/ObjectDatabaseResults.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBUnitWork.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "Com/Bstr.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibRecords.h"
#include "LATHMERELib.h"
#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <chrono>
#include <cstdio>
#include <optional>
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

CNetworkElement* card_element(Transaction& tx, LONG uid)
{
    CNetworkElement* element = uid != 0 ? find_element(tx, uid) : nullptr;
    return element && element->get_type() == ELEMENT_JBN ? element : nullptr;
}

// The unit's description as the run reads it back; what was read before a failing call is kept and stored.
struct RestoreDescription
{
    std::optional<std::string> serialNumber, flashSize, ramSize, softwareRevision;
    std::optional<USHORT> diskCount;
    std::vector<QNBHardDiskInfoStc> disks; // the disks read, in order from 0
};

// On the connected object: serial number, flash and memory sizes, software revision, the disk count and
// each disk; the first failure ends it.
HRESULT read_description(IQNBConfig& config, RestoreDescription& read)
{
    HRESULT hr = read_unit_text(config, &IQNBConfig::GetSerialNo, read.serialNumber);
    if (SUCCEEDED(hr))
        hr = read_unit_text(config, &IQNBConfig::GetSBCFlashSize, read.flashSize);
    if (SUCCEEDED(hr))
        hr = read_unit_text(config, &IQNBConfig::GetSBCDRAMSize, read.ramSize);
    if (SUCCEEDED(hr))
        hr = read_unit_text(config, &IQNBConfig::GetSoftwareRev, read.softwareRevision);
    if (FAILED(hr))
        return hr;
    USHORT disks = 0;
    if (hr = config.GetNumHardDisk(&disks); FAILED(hr))
        return hr;
    read.diskCount = disks;
    for (USHORT i = 0; i < disks; ++i)
    {
        QNBHardDiskInfoStc disk{};
        if (hr = config.GetHardDiskInfo(i, &disk); FAILED(hr))
            return hr;
        read.disks.push_back(disk);
    }
    return hr;
}

void store_description(CQNB& unit, const RestoreDescription& read)
{
    CQNBHardware& hw = unit.m_hardware;
    if (read.serialNumber)
        hw.set_serial_number(*read.serialNumber);
    if (read.flashSize)
        hw.set_flash_size(*read.flashSize);
    if (read.ramSize)
        hw.set_ram_size(*read.ramSize);
    if (read.softwareRevision)
        hw.set_software_revision(*read.softwareRevision);
    if (read.diskCount)
        hw.set_disk_count(*read.diskCount);
    for (USHORT i = 0; i < read.disks.size(); ++i)
        hw.set_disk(i, read.disks[i]); // keeps the first two
}

// On the connected object, with the values push_properties writes (push_begin read them); a unit that does
// not answer ends the sequence, any other failure is passed over. The last call's result.
HRESULT push_settings(IQNBConfig& config, const UnitPush& settings)
{
    const CBstr label(settings.label);
    const CBstr location(settings.location);
    const CBstr notes(settings.notes);
    HRESULT last = S_OK;
    const auto sent = [&](HRESULT hr)
    {
        last = hr;
        return hr != DEVERR_COMM_FAILURE;
    };
    (void)(sent(config.PutLabel(label.Get())) && sent(config.PutLocation(location.Get())) &&
           sent(config.PutNotes(notes.Get())) && sent(config.PutWatchDogState(1)) &&
           sent(config.PutWatchDogInterval(settings.watchdogTime)) &&
           (!settings.snmpSupported || sent(config.PutSNMPEnabled(settings.snmpEnabled))));
    return last;
}

// One run of the restore: the unit, the connected configuration object and the progress interface.
class RestoreRun
{
public:
    RestoreRun(const std::string& path, LONG uid) : m_path(path), m_uid(uid) {}

    HRESULT run();

private:
    // A frame of its own on the unit found again (0x80044020 when it is gone); a database error is
    // 0x80044000. The frame commits whatever the body answers.
    HRESULT on_unit(TransactionKind kind, const std::function<HRESULT(Transaction&, CQNB&)>& body)
    {
        return in_unit_frame(m_path, m_uid, ZP_TX_LABEL("restore_qnb"), ZPS_E_DATABASE_EXCEPTION, kind, body);
    }
    HRESULT talk(const CBstr& server);
    HRESULT restore_slot(const B::JBNINFO& record, USHORT slot);
    // The work a card hands out in a read frame (`notCard` when the UID names no card), run outside any.
    // `anyKind`: any element of the UID, else only a card element (nothing to do for another, S_OK).
    HRESULT card_work(LONG uid, bool anyKind, HRESULT notCard,
                      const std::function<std::function<HRESULT()>(Transaction&, ICardSync&)>& hand_out);
    HRESULT reapply_card(LONG card);
    HRESULT clear_slot(USHORT slot, LONG position, QNBSlotInfoStc& entry, LONG card);
    HRESULT add_card(USHORT slot, QNBSlotInfoStc& entry, LONG& uid);

    std::string m_path;
    LONG m_uid;
    UnitLink m_link;
    std::string m_model;
    USHORT m_slotCount = 0;
    LONG m_masterUid = 0;
    std::vector<B::JBNINFO> m_cards;
    std::vector<bool> m_filed; // per slot: its record names a card element
    std::shared_ptr<Ice::ObjectPrx> m_update;
    ComPtr<IQNBConfig> m_config;
};

HRESULT RestoreRun::run()
{
    // 1. What the run needs of the database: the unit's link, model, slot count, master modem, card list.
    HRESULT result = on_unit(TransactionKind::ReadOnly,
                             [&](Transaction& tx, CQNB& unit)
                             {
                                 m_link = unit.unit_link();
                                 m_model = unit.m_hardware.get_model_number();
                                 m_slotCount = unit.m_slotCount;
                                 m_masterUid = unit.m_masterZdaUid;
                                 LONG count = 0;
                                 m_cards.clear();
                                 (void)unit.get_jbn_list(tx, count, m_cards);
                                 m_filed.assign(m_cards.size(), false);
                                 for (std::size_t slot = 0; slot < m_cards.size(); ++slot)
                                     m_filed[slot] = card_element(tx, m_cards[slot].uid) != nullptr;
                                 return S_OK;
                             });
    if (FAILED(result))
        return result;

    // 2. The progress interface and a configuration object of the cache's.
    const HRESULT haveUpdate = get_interface(SLOT_QNB_RESTORE_UPDATE, m_update);
    const HRESULT haveConfig = make_qnb_config_from_cache(m_config);
    if (FAILED(haveUpdate) || !m_update || FAILED(haveConfig) || !m_config)
    {
        result = (FAILED(haveUpdate) ? haveUpdate : (m_update ? S_OK : E_NOINTERFACE)) | haveConfig;
        return SUCCEEDED(result) ? E_UNEXPECTED : result;
    }

    // 3. Connected when the connection table has the unit connected (else the keeper is asked).
    CBstr server;
    server.Attach(get_local_ip_address());
    const CBstr unit(m_link.storedAddress);
    if (unit_request_connection(m_link) != 1)
        return ZPS_E_NOT_CONNECTED;
    if (FAILED(m_config->Connect(server.Get(), unit.Get())))
    {
        unit_connection_failed(m_link, kIQNBConfigText);
        return ZPS_E_NO_CONNECTION;
    }
    result = talk(server);
    (void)m_config->Disconnect();
    return result;
}

HRESULT RestoreRun::talk(const CBstr& server)
{
    IQNBConfig& c = *m_config;
    task_begin(m_update, m_uid, m_uid);
    CBstr model;
    HRESULT hr = c.GetModelNo(&model);
    if (FAILED(hr))
        return hr;
    if (model.ToString() != m_model)
        return ZPS_E_RESTORE_MODEL;
    USHORT slots = 0;
    if (hr = c.GetNumSlots(&slots); FAILED(hr))
        return hr;
    if (slots != m_slotCount)
        return ZPS_E_RESTORE_SLOTS;

    // Every card filed in a slot that detects a card refreshes its port elements.
    for (USHORT slot = 0; slot < m_cards.size(); ++slot)
    {
        if (!m_filed[slot])
            continue;
        QNBSlotInfoStc entry{};
        if (hr = c.GetSlotInfo(slot, &entry); FAILED(hr))
            return hr;
        if (!is_card_type(entry.usDevTypeDetected))
            continue;
        if (hr = card_work(m_cards[slot].uid, false, S_OK,
                           [](Transaction& tx, ICardSync& card) { return card.refresh_ports_work(tx); });
            FAILED(hr))
            return hr;
    }

    if (hr = c.PutSCNetworkIPAddr(server.Get()); FAILED(hr))
        return hr;
    if (hr = c.PutTime(unit_utc_seconds()); FAILED(hr))
        return hr;
    if (hr = c.PutUID(static_cast<ULONG>(m_uid)); FAILED(hr))
        return hr;
    // The description read back is stored (what came before a failing call too). A successful read is
    // followed by the settings, read in that frame ("Pushing properties to hardware" logged), with SNMP as
    // the revision just read allows it.
    RestoreDescription read;
    const HRESULT described = read_description(c, read);
    UnitPush settings;
    hr = on_unit(TransactionKind::Update,
                 [&](Transaction& tx, CQNB& unit)
                 {
                     store_description(unit, read);
                     if (SUCCEEDED(described))
                         settings = unit.push_begin(tx, nullptr);
                     return S_OK;
                 });
    if (FAILED(described))
        return described;
    if (FAILED(hr))
        return hr;
    if (hr = push_settings(c, settings); FAILED(hr))
        return hr;

    // The master modem re-applies its configuration and its broadcast setting in a frame of its own.
    if (m_masterUid != 0)
    {
        task_begin(m_update, m_uid, m_masterUid);
        bool known = false;
        hr = on_unit(TransactionKind::Update,
                     [&](Transaction& tx, CQNB&)
                     {
                         known = false;
                         CNetworkElement* modem = find_element(tx, m_masterUid);
                         if (!modem ||
                             (modem->get_type() != ELEMENT_ZDA && modem->get_type() != ELEMENT_VIRTUAL_ZDA))
                             return S_OK;
                         known = true;
                         auto* sync = dynamic_cast<IModemSync*>(modem);
                         if (!sync)
                             return S_OK;
                         if (const HRESULT applied = sync->connect_with_request_3(tx); FAILED(applied))
                             return applied;
                         return sync->connect_for_broadcast(tx);
                     });
        if (FAILED(hr))
            return hr;
        if (known)
            status_update(m_update, m_uid, m_masterUid, 0, 0);
    }

    for (USHORT slot = 1; slot < m_cards.size(); ++slot)
    {
        const B::JBNINFO record = m_cards[slot];
        if (record.devType != ELEMENT_JBN && record.devType != ELEMENT_NONE)
            continue;
        if (hr = restore_slot(record, slot); FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT
RestoreRun::card_work(LONG uid, bool anyKind, HRESULT notCard,
                      const std::function<std::function<HRESULT()>(Transaction&, ICardSync&)>& hand_out)
{
    // The card hands out its work in a read frame; the work runs outside any, in frames of its own.
    std::function<HRESULT()> work;
    const HRESULT hr =
        on_unit(TransactionKind::ReadOnly,
                [&](Transaction& tx, CQNB&)
                {
                    work = nullptr;
                    CNetworkElement* element =
                        anyKind ? (uid != 0 ? find_element(tx, uid) : nullptr) : card_element(tx, uid);
                    if (!element)
                        return anyKind ? ZPS_E_NO_SUCH_ELEMENT : S_OK;
                    auto* card = dynamic_cast<ICardSync*>(element);
                    if (!card)
                        return notCard;
                    work = hand_out(tx, *card);
                    return S_OK;
                });
    if (FAILED(hr) || !work)
        return hr;
    return work();
}

HRESULT RestoreRun::reapply_card(LONG card)
{
    return card_work(card, true, E_NOINTERFACE,
                     [this](Transaction& tx, ICardSync& sync) { return sync.reapply_work(tx, m_update); });
}

HRESULT RestoreRun::clear_slot(USHORT slot, LONG position, QNBSlotInfoStc& entry, LONG card)
{
    entry.usDevTypeAssigned = 0;
    // The card is gone from the slot or replaced whatever the unit answers: its element goes all the same.
    (void)m_config->PutSlotInfo(slot, entry);
    // The unit's cards drop what involves the position; when the walk could begin, the card goes (its
    // ports and hierarchy entries with it).
    return on_unit(TransactionKind::Update,
                   [&](Transaction& tx, CQNB&)
                   {
                       const auto tree = element_hierarchy();
                       if (!tree)
                           return E_NOINTERFACE;
                       LONG child = 0;
                       const HRESULT first = tree->GetFirstChild(m_uid, child);
                       if (FAILED(first))
                           return first;
                       for (LONG next = 0;; child = next)
                       {
                           if (CNetworkElement* element = card_element(tx, child))
                               if (auto* sync = dynamic_cast<ICardSync*>(element))
                                   sync->notify_children(tx, position);
                           if (FAILED(tree->GetNext(child, next)))
                               break;
                       }
                       if (CNetworkElement* element = card_element(tx, card))
                           tx.Delete(element);
                       return first;
                   });
}

HRESULT RestoreRun::add_card(USHORT slot, QNBSlotInfoStc& entry, LONG& uid)
{
    uid = 0;
    if (const HRESULT hr = m_config->GetSlotInfo(slot, &entry); FAILED(hr))
        return hr;
    // The card manager's frames are its own.
    const auto addJbn = card_manager();
    if (!addJbn)
        return E_NOINTERFACE;
    return addJbn(get_element_token(), m_uid, entry.usDevId, 1, uid);
}

HRESULT RestoreRun::restore_slot(const B::JBNINFO& record, USHORT slot)
{
    // The record's element as the database has it now: nothing to do for one that is not a card.
    bool card = false;
    LONG position = 0;
    if (record.uid != 0)
    {
        const HRESULT found = on_unit(TransactionKind::ReadOnly,
                                      [&](Transaction& tx, CQNB&)
                                      {
                                          CNetworkElement* element = card_element(tx, record.uid);
                                          card = element != nullptr;
                                          position = element ? element->get_position() : 0;
                                          return S_OK;
                                      });
        if (FAILED(found))
            return found;
        if (!card)
            return S_OK;
    }
    task_begin(m_update, m_uid, record.uid);
    QNBSlotInfoStc entry{};
    HRESULT hr = m_config->GetSlotInfo(slot, &entry);
    if (FAILED(hr))
        return hr;
    const USHORT detected = entry.usDevTypeDetected;

    if (record.devType == ELEMENT_JBN && card)
    {
        const auto cardSlot = static_cast<USHORT>(position);
        const std::string model = record.modelNumber;
        if (detected == kDetectedNothing)
            return clear_slot(slot, position, entry, record.uid);
        if (model == "JBN1" || model == "JBN2")
        {
            status_update(m_update, m_uid, record.uid, entry.usDevTypeAssigned, detected);
            entry.usDevTypeAssigned = detected;
            (void)m_config->PutSlotInfo(cardSlot, entry);
            return reapply_card(record.uid);
        }
        if (model == "JBN3" && detected == kTypeJbn3Wide)
        {
            entry.usDevTypeAssigned = kTypeJbn3Wide;
            status_update(m_update, m_uid, record.uid, kTypeJbn3Wide, kTypeJbn3Wide);
            const HRESULT put = m_config->PutSlotInfo(cardSlot, entry);
            return put | reapply_card(record.uid);
        }
        if (model == "JBN3" && (detected == 2 || detected == 6))
        {
            if (hr = clear_slot(slot, position, entry, record.uid); FAILED(hr))
                return hr;
            LONG made = 0;
            hr = add_card(slot, entry, made);
            if (SUCCEEDED(hr))
                status_update(m_update, m_uid, made, kTypeJbn3Wide, detected);
            return hr;
        }
        return hr;
    }
    if (record.devType == ELEMENT_NONE && is_card_type(detected))
    {
        LONG made = 0;
        hr = add_card(slot, entry, made);
        if (SUCCEEDED(hr))
            status_update(m_update, m_uid, made, 0, entry.usDevTypeAssigned);
    }
    return hr;
}
} // namespace

HRESULT CQNB::run_restore(const std::string& path, LONG uid)
{
    const HRESULT result = RestoreRun(path, uid).run();
    char text[96];
    std::snprintf(text, sizeof text, kRestoreCompleted, static_cast<unsigned>(result));
    log_unit_event(text, Zephrin::Lathmere::EVENT_INTERNAL_EVENT, uid);
    return result;
}
} // namespace zp::server
