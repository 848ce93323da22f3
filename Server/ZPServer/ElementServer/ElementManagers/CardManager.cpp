// The card manager: the card properties, the card management, the card firmware, and the object's facets.
#include "Server/ZPServer/ElementServer/ElementManagers/CardManager.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/ElementManagers/FirmwareUpdateServant.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerServants.h"
#include "Server/ZPServer/ElementServer/ElementManagers/NewDeviceLog.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNFirmware.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceLabel.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "BRENMARSHLibCards.h"

#include <Ice/Current.h>

#include <cstdio>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using M = ManagerClass;

constexpr const char* kCardPropertiesFacet = "IJBNProperties";
constexpr const char* kCardManagementFacet = "IJBNManagement";
constexpr const char* kCardFirmwareFacet = "IFirmwareUpdate";
constexpr int kCardAddAttempts = 3;
constexpr HRESULT kCardDeviceNoAnswer = static_cast<HRESULT>(0x8004200Cu);

CJBN* element_as_card(CNetworkElement& element)
{
    return dynamic_cast<CJBN*>(&element);
}

// A read: a failure has nothing to undo; the version output where the method has one.
ElementMethodOptions card_read_options(LONG* version = nullptr)
{
    ElementMethodOptions options;
    options.abortOnFailure = false;
    options.version = version;
    return options;
}

// A write of the card: the cards' backup lock first; a failure undoes what was stored.
ElementMethodOptions card_write_options(LONG uid)
{
    ElementMethodOptions options;
    options.backupLock = backup_lock_check(BackupLockKind::Cards, uid);
    return options;
}

// One card method of the interface through the frame, the card found for `op`.
HRESULT run_card_method(std::string_view iface, std::string_view method, LONG token,
                        const TransactionLabel& label, LONG uid,
                        const std::function<HRESULT(Transaction&, CJBN&)>& op,
                        const ElementMethodOptions& options)
{
    return run_element_method(
        M::JBNManager, iface, method, token, label, uid,
        [&](Transaction& tx, CNetworkElement& element)
        {
            CJBN* card = element_as_card(element);
            return card ? op(tx, *card) : ZPS_E_NO_SUCH_ELEMENT;
        },
        options);
}

// Only the live reads answer a card that does not answer as the manager's own code.
HRESULT live_read_result(HRESULT hr)
{
    return hr == kCardDeviceNoAnswer ? ZPS_E_CARD_NO_ANSWER : hr;
}

// GetLiveHWProperties and GetLiveHWPropertiesEx: the card read outside any transaction, between the
// method's frame (which reads where the read goes) and a frame that stores what the card gave (also when the
// read failed part way, as before) and fills the record from the stored values.
HRESULT card_live_read(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                       const std::function<HRESULT(CJBN&)>& fill,
                       const std::function<HRESULT(Transaction&, CJBN&)>& whole)
{
    CJBN::CardReadCall read;
    return live_read_result(run_split_element_method(
        M::JBNManager, kCardPropertiesFacet, method, token, label, uid,
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            if (!card)
                return ZPS_E_NO_SUCH_ELEMENT;
            card->begin_card_read(tx, card->get_ip_address(tx), read);
            return S_OK;
        },
        [&]
        {
            CJBN::run_card_read(read);
            return true;
        },
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            if (!card)
                return ZPS_E_NO_SUCH_ELEMENT;
            const HRESULT hr = card->store_card_read(tx, read.read);
            (void)fill(*card);
            return hr;
        },
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            return card ? whole(tx, *card) : ZPS_E_NO_SUCH_ELEMENT;
        },
        card_read_options()));
}

// The event-log entry of an add that failed in every attempt (type "new device", source the unit).
void log_card_add_failure(LONG parentUid, ULONG slotNumber)
{
    char text[96];
    std::snprintf(text, sizeof text, kCardAddFailedText, static_cast<int>(slotNumber));
    log_new_device_event(parentUid, text);
}
// SetAll and VerifyAndSetAll (with the version it was given and the last user's output).
HRESULT card_store_and_push(std::string_view iface, std::string_view method, LONG token,
                            const TransactionLabel& label, LONG uid, B::GENERALPROP& general,
                            const B::NOTESPROP& notes, const B::JBNSTATUSPROP& status,
                            const LONG* versionNumber, std::string* lastUser)
{
    // The stores are made once to read the push from (that frame is undone), the card is called outside
    // any transaction, and the stores are made again with the card's answers in the next frame.
    std::shared_ptr<CardPropertyPush> push;
    return run_split_element_method(
        M::JBNManager, iface, method, token, label, uid,
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            if (!card)
                return ZPS_E_NO_SUCH_ELEMENT;
            if (const HRESULT stale = check_edit_version(*card, versionNumber, lastUser); FAILED(stale))
                return stale;
            B::GENERALPROP scratch = general;
            if (const HRESULT hr = card->store_all(tx, &scratch, notes, status, true); FAILED(hr))
                return hr;
            if (const HRESULT hr =
                    card->push_begin(tx, card->make_request(tx, kCardPushClass, 2), false, push);
                FAILED(hr))
                return hr;
            // The ports gather the pushes that the card's new state asks of them.
            (void)card->propagate_parent_state(tx);
            return S_OK;
        },
        [&] { return CJBN::run_push(*push); },
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            if (!card)
                return ZPS_E_NO_SUCH_ELEMENT;
            if (const HRESULT hr = card->store_all(tx, &general, notes, status, false); FAILED(hr))
                return hr;
            return card->push_end(tx, *push);
        },
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            return card ? card->set_all(tx, &general, {}, notes, status) : ZPS_E_NO_SUCH_ELEMENT;
        },
        card_write_options(uid));
}
} // namespace

// --- IJBNProperties ---

HRESULT CCardManager::GetAll(LONG token, LONG uid, B::GENERALPROP& general, B::JBNHARDWAREPROP& hardware,
                             B::NOTESPROP& notes, B::JBNSTATUSPROP& status, LONG& versionNumber)
{
    general = B::GENERALPROP{};
    hardware = B::JBNHARDWAREPROP{};
    notes = B::NOTESPROP{};
    status = B::JBNSTATUSPROP{};
    return run_card_method(
        kCardPropertiesFacet, "GetAll", token, ZP_TX_LABEL("get_prop_jbn_mgr"), uid,
        [&](Transaction& tx, CJBN& card) { return card.get_all(tx, &general, &hardware, &notes, &status); },
        card_read_options(&versionNumber));
}

HRESULT CCardManager::SetAll(LONG token, LONG uid, B::GENERALPROP& general, const B::JBNHARDWAREPROP&,
                             const B::NOTESPROP& notes, const B::JBNSTATUSPROP& status)
{
    return card_store_and_push(kCardPropertiesFacet, "SetAll", token, ZP_TX_LABEL("set_prop_jbn_mgr"), uid,
                               general, notes, status, nullptr, nullptr);
}

HRESULT CCardManager::VerifyAndSetAll(LONG token, LONG uid, LONG versionNumber, B::GENERALPROP& general,
                                      const B::JBNHARDWAREPROP&, const B::NOTESPROP& notes,
                                      const B::JBNSTATUSPROP& status, std::string& lastUser)
{
    lastUser.clear();
    return card_store_and_push(kCardPropertiesFacet, "VerifyAndSetAll", token,
                               ZP_TX_LABEL("verify_set_prop_jbn_mgr"), uid, general, notes, status,
                               &versionNumber, &lastUser);
}

HRESULT CCardManager::GetVersionNumber(LONG token, LONG uid, LONG& versionNumber)
{
    return run_card_method(
        kCardPropertiesFacet, "GetVersionNumber", token, ZP_TX_LABEL("get_version_number_jbn_mgr"), uid,
        [](Transaction&, CJBN&) { return S_OK; }, card_read_options(&versionNumber));
}

HRESULT CCardManager::EnableAllPorts(LONG token, LONG uid)
{
    // The walk: the result is the last enable's; it ends at the first failure. The ports' pushes are
    // gathered in the first walk (undone), made outside any transaction, and answered in the second.
    const auto walk = [&](Transaction& tx, CNetworkElement& card) -> HRESULT
    {
        if (!card.request_connection(tx))
            return ZPS_E_NOT_CONNECTED;
        const auto tree = element_hierarchy();
        if (!tree)
            return E_UNEXPECTED;
        HRESULT result = E_UNEXPECTED;
        LONG child = 0;
        for (HRESULT hr = tree->GetFirstChild(uid, child); SUCCEEDED(hr); hr = tree->GetNext(child, child))
        {
            CNetworkElement* element = find_element(tx, child);
            if (!element)
                continue;
            result = element->enable(tx);
            if (FAILED(result))
                break;
        }
        return result;
    };
    return run_split_element_method(
        M::JBNManager, kCardPropertiesFacet, "EnableAllPorts", token, ZP_TX_LABEL("enable_all_ports_jbn_mgr"),
        uid, walk, [] { return true; }, walk, walk, card_read_options());
}

HRESULT CCardManager::GetReportData(LONG token, LONG uid, std::string& qnbLabel, std::string& qnbLocation,
                                    SHORT& slotNumber)
{
    qnbLabel.clear();
    qnbLocation.clear();
    slotNumber = 0;
    return run_card_method(
        kCardPropertiesFacet, "GetReportData", token, ZP_TX_LABEL("get_report_data_jbn_mgr"), uid,
        [&](Transaction& tx, CJBN& card) {
            return card.get_report_data(tx, {&qnbLabel, &qnbLocation, &slotNumber});
        },
        card_read_options());
}

HRESULT CCardManager::GetLiveHWProperties(LONG token, LONG uid, B::JBNHARDWAREPROP& hardware)
{
    hardware = B::JBNHARDWAREPROP{};
    return card_live_read(
        "GetLiveHWProperties", token, ZP_TX_LABEL("get_prop_jbn_mgr"), uid,
        [&](CJBN& card) { return card.get_hardware(&hardware); },
        [&](Transaction& tx, CJBN& card) { return card.get_live_hardware(tx, &hardware); });
}

HRESULT CCardManager::GetSlotNumber(LONG token, LONG uid, SHORT& slotNumber)
{
    // Any element that has a slot answers it (a port its card's): no kind check, no status check.
    const FrameCall call = frame_call(M::JBNManager, kCardPropertiesFacet, "GetSlotNumber", token,
                                      ZP_TX_LABEL("get_report_data_jbn_mgr"), false);
    ElementTarget target;
    target.uid = uid;
    target.status = StatusCheck::Off;
    return run_element_frame(call, target,
                             [&](Transaction& tx, CNetworkElement& element)
                             {
                                 std::string label;
                                 std::string location;
                                 return element.get_report_data(tx, {&label, &location, &slotNumber});
                             });
}

HRESULT CCardManager::GetFreqRange(LONG token, LONG uid, double& minFreq, double& maxFreq)
{
    return run_card_method(
        kCardPropertiesFacet, "GetFreqRange", token, ZP_TX_LABEL("get_prop_jbn_mgr"), uid,
        [&](Transaction&, CJBN& card) { return card.get_freq_range(&minFreq, &maxFreq); },
        card_read_options());
}

HRESULT CCardManager::GetModelNumber(LONG token, LONG uid, std::string& modelNumber)
{
    modelNumber.clear();
    return run_card_method(
        kCardPropertiesFacet, "GetModelNumber", token, ZP_TX_LABEL("get_prop_jbn_mgr"), uid,
        [&](Transaction&, CJBN& card) { return card.get_model_number(&modelNumber); }, card_read_options());
}

HRESULT CCardManager::GetHardwareEx(LONG token, LONG uid, B::JBNHARDWAREEXTPROP& hardwareEx)
{
    hardwareEx = B::JBNHARDWAREEXTPROP{};
    return run_card_method(
        kCardPropertiesFacet, "GetHardwareEx", token, ZP_TX_LABEL("get_hardware_ex_jbn_mgr"), uid,
        [&](Transaction&, CJBN& card) { return card.get_hardware_ex(&hardwareEx); }, card_read_options());
}

HRESULT CCardManager::GetLiveHWPropertiesEx(LONG token, LONG uid, B::JBNHARDWAREEXTPROP& hardwareEx)
{
    hardwareEx = B::JBNHARDWAREEXTPROP{};
    return card_live_read(
        "GetLiveHWPropertiesEx", token, ZP_TX_LABEL("get_live_prop_ex_jbn_mgr"), uid,
        [&](CJBN& card) { return card.get_hardware_ex(&hardwareEx); },
        [&](Transaction& tx, CJBN& card) { return card.get_live_hardware_ex(tx, &hardwareEx); });
}

// --- IJBNManagement ---

HRESULT CCardManager::AddJBN(LONG token, LONG parentUid, ULONG slotNumber, LONG viaWizard, LONG& uid)
{
    // A unit being backed up takes no new card, whoever asks; the output is left as it came.
    if (const BackupLockState lock = backup_lock(BackupLockKind::Cards);
        lock.locked && lock.unit == parentUid)
        return ZPS_E_CARD_ADD_LOCKED;
    uid = 0;
    const char* name = get_database_name();
    const std::string path = name ? name : "";
    const FrameCall call =
        frame_call(M::JBNManager, kCardManagementFacet, "AddJBN", token, ZP_TX_LABEL("add_jbn_to_mgr"));
    // The frames after the first: the rights were checked once.
    FrameCall later = call;
    later.checkRights = false;
    // The card found again by UID in a frame of its own (an error of the frame, or E_UNEXPECTED when the
    // card is gone).
    const auto on_card = [&](LONG card, const std::function<HRESULT(Transaction&, CJBN&)>& work)
    {
        return run_frame(later,
                         [&](Transaction& tx)
                         {
                             auto* element = dynamic_cast<CJBN*>(find_element(tx, card));
                             return element ? work(tx, *element) : E_UNEXPECTED;
                         });
    };
    // Each attempt calls the unit (the card read, the slot) and the port manager outside its frames; a
    // failed attempt takes back what it registered and frees the slot before the next one starts afresh.
    LONG added = 0;
    HRESULT hr = E_UNEXPECTED;
    bool refused = false;
    for (int attempt = 0; attempt < kCardAddAttempts; ++attempt)
    {
        LONG card = 0;
        std::string unitAddress;
        std::string parentAddress;
        bool hasParent = false;
        bool registered = false;
        // The rights are checked once, in the first attempt's first frame.
        hr = run_frame(attempt == 0 ? call : later,
                       [&](Transaction& tx)
                       {
                           card = 0;
                           registered = false;
                           CJBN* made = tx.New<CJBN>(path, static_cast<LONG>(slotNumber));
                           if (!made || made->get_uid() == 0)
                               return ZPS_E_NO_MEMORY;
                           card = made->get_uid();
                           const HRESULT begun =
                               made->begin_add(tx, parentUid, static_cast<LONG>(slotNumber), viaWizard);
                           if (FAILED(begun))
                           {
                               tx.Delete(made);
                               return begun;
                           }
                           registered = true;
                           if (auto request = made->make_request(tx, kCardSetupClass, 3))
                               unitAddress = request->m_text;
                           if (CNetworkElement* unit = made->get_parent(tx))
                           {
                               hasParent = true;
                               parentAddress = unit->get_ip_address(tx);
                           }
                           return S_OK;
                       });
        if (!registered)
        {
            // A refusal of the frame itself (rights, database) ends the add.
            if (hr == ZPS_E_NO_MEMORY || card == 0)
            {
                refused = hr != ZPS_E_NO_MEMORY;
                break;
            }
            continue;
        }

        CJBN::CardRead read;
        CJBN::read_card(unitAddress, static_cast<LONG>(slotNumber), card, true, read);
        USHORT ports = 0;
        hr = on_card(card,
                     [&](Transaction& tx, CJBN& c)
                     {
                         if (FAILED(c.store_card_read(tx, read)))
                         {
                             c.m_statusWord = kCardSetupFailed;
                             return kCardSetupFailed;
                         }
                         ports = c.get_number_of_ports();
                         return S_OK;
                     });
        if (SUCCEEDED(hr))
        {
            const HRESULT portsAdded = CJBN::add_card_ports(ports, card);
            hr = on_card(card, [&](Transaction& tx, CJBN& c) { return c.finish_setup(tx, portsAdded); });
        }
        if (SUCCEEDED(hr))
            hr = hasParent ? CJBN::assign_slot_on_unit(parentAddress, static_cast<LONG>(slotNumber), card)
                           : kCardNotRegistered;
        if (SUCCEEDED(hr))
        {
            added = card;
            break;
        }
        // Its destruction frees the slot and takes back whatever the attempt registered (its ports too).
        (void)on_card(card,
                      [](Transaction& tx, CJBN& c)
                      {
                          c.undo_add(tx);
                          return S_OK;
                      });
        if (hasParent)
            (void)CJBN::release_slot_on_unit(parentAddress, static_cast<LONG>(slotNumber), card);
        (void)on_card(card,
                      [](Transaction& tx, CJBN& c)
                      {
                          tx.Delete(&c);
                          return S_OK;
                      });
    }
    const bool everyAttemptFailed = added == 0 && !refused;
    if (added != 0)
        uid = added;
    else if (everyAttemptFailed)
        // Once every attempt has ended, so that the entry never waits on an open transaction.
        log_card_add_failure(parentUid, slotNumber);
    return added != 0 ? S_OK : hr;
}

HRESULT CCardManager::LockForBackup(LONG unitUid)
{
    set_backup_lock(BackupLockKind::Cards, {true, unitUid});
    return S_OK;
}

HRESULT CCardManager::UnlockForBackup(LONG)
{
    // Any uid lifts the lock.
    set_backup_lock(BackupLockKind::Cards, {false, 0});
    return S_OK;
}

// --- IFirmwareUpdate ---

HRESULT CCardManager::firmware_files(LONG token, LONG uid, std::vector<std::string>& names)
{
    names.clear();
    const ManagerMethod* row = find_manager_method(M::JBNManager, kCardFirmwareFacet, "GetVersionNumbers");
    if (!check_rights(token, row->values[0]))
        return refusal_code();
    const std::string directory = read_firmware_directory();
    // The model as the card reports it; a caller without the right of the live read (or a card that does
    // not answer) gets the stored one.
    std::string model;
    B::JBNHARDWAREPROP hardware;
    if (SUCCEEDED(GetLiveHWProperties(token, uid, hardware)))
        model = hardware.modelNumber;
    else if (const HRESULT hr = GetModelNumber(token, uid, model); FAILED(hr))
        return hr;
    const std::string prefix = card_firmware_prefix(model);
    if (prefix.empty())
        return ZPS_E_FIRMWARE_FILE_NOT_FOUND;
    names = device_firmware_files(directory, prefix);
    return names.empty() ? ZPS_E_FIRMWARE_FILE_NOT_FOUND : S_OK;
}

HRESULT CCardManager::GetVersionNumbersSize(LONG token, LONG uid, LONG& size)
{
    size = 0;
    std::vector<std::string> names;
    const HRESULT hr = firmware_files(token, uid, names);
    if (SUCCEEDED(hr))
        size = static_cast<LONG>(names.size());
    return hr;
}

HRESULT CCardManager::GetVersionNumbers(LONG token, LONG uid, LONG& size, std::vector<double>& versions)
{
    std::vector<std::string> names;
    // A failed listing leaves no name: size 0, no revision.
    const HRESULT listed = firmware_files(token, uid, names);
    const HRESULT fitted = firmware_versions_within(names, size, versions);
    return FAILED(listed) ? listed : fitted;
}

HRESULT CCardManager::SetFirmwareVersion(LONG token, LONG uid, double revision, LONG transferFile)
{
    // The checks in the method's frame; the card read, the transfer and the installation outside any
    // transaction; the read stored in the next frame only when the installation succeeded.
    CardFirmwareStep step;
    return run_split_element_method(
        M::JBNManager, kCardFirmwareFacet, "SetFirmwareVersion", token,
        ZP_TX_LABEL("set_firmware_ver_jbn_mgr"), uid,
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            if (!card)
                return ZPS_E_NO_SUCH_ELEMENT;
            card->begin_firmware_version(tx, revision, transferFile, step);
            return step.unitCall ? S_OK : step.answer;
        },
        [&]
        {
            CJBN::run_firmware(step);
            return true;
        },
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            return card ? card->end_firmware(tx, step) : ZPS_E_NO_SUCH_ELEMENT;
        },
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBN* card = element_as_card(element);
            return card ? card->set_firmware_version(tx, revision, transferFile) : ZPS_E_NO_SUCH_ELEMENT;
        },
        card_write_options(uid));
}

HRESULT CCardManager::GetCurrentVersionNumber(LONG token, LONG uid, double& currentVersion)
{
    currentVersion = 0.0;
    return run_card_method(
        kCardFirmwareFacet, "GetCurrentVersionNumber", token, ZP_TX_LABEL("get_current_ver_num_jbn_mgr"), uid,
        [&](Transaction&, CJBN& card)
        {
            currentVersion = card.get_firmware_version_number();
            return S_OK;
        },
        card_read_options());
}

// --- the facets ---

namespace
{
class CCardPropertiesServant final
    : public CLabelledPropertiesServant<B::IJBNProperties, CCardManager, B::JBNHARDWAREPROP>
{
public:
    int GetAll(int token, int uid, B::GENERALPROP& general, B::JBNHARDWAREPROP& hardware, B::NOTESPROP& notes,
               B::JBNSTATUSPROP& status, int& versionNumber, const Ice::Current&) override
    {
        LONG version = 0;
        const HRESULT hr = m_manager.GetAll(token, uid, general, hardware, notes, status, version);
        versionNumber = version;
        return hr;
    }
    int EnableAllPorts(int token, int uid, const Ice::Current&) override
    {
        return m_manager.EnableAllPorts(token, uid);
    }
    int GetReportData(int token, int uid, std::string& qnbLabel, std::string& qnbLocation, short& slotNumber,
                      const Ice::Current&) override
    {
        return m_manager.GetReportData(token, uid, qnbLabel, qnbLocation, slotNumber);
    }
    int GetLiveHWProperties(int token, int uid, B::JBNHARDWAREPROP& hardware, const Ice::Current&) override
    {
        return m_manager.GetLiveHWProperties(token, uid, hardware);
    }
    int GetSlotNumber(int token, int uid, short& slotNumber, const Ice::Current&) override
    {
        return m_manager.GetSlotNumber(token, uid, slotNumber);
    }
    int GetFreqRange(int token, int uid, double& minFreq, double& maxFreq, const Ice::Current&) override
    {
        minFreq = 0;
        maxFreq = 0;
        return m_manager.GetFreqRange(token, uid, minFreq, maxFreq);
    }
    int GetModelNumber(int token, int uid, std::string& modelNumber, const Ice::Current&) override
    {
        return m_manager.GetModelNumber(token, uid, modelNumber);
    }
    int GetHardwareEx(int token, int uid, B::JBNHARDWAREEXTPROP& hardwareEx, const Ice::Current&) override
    {
        return m_manager.GetHardwareEx(token, uid, hardwareEx);
    }
    int GetLiveHWPropertiesEx(int token, int uid, B::JBNHARDWAREEXTPROP& hardwareEx,
                              const Ice::Current&) override
    {
        return m_manager.GetLiveHWPropertiesEx(token, uid, hardwareEx);
    }
};

class CCardManagementServant final : public CBackupLockServant<B::IJBNManagement, CCardManager>
{
public:
    int AddJBN(int token, int parentUid, int slotNumber, int viaWizard, int& uid,
               const Ice::Current&) override
    {
        LONG added = 0;
        const HRESULT hr =
            m_manager.AddJBN(token, parentUid, static_cast<ULONG>(slotNumber), viaWizard, added);
        uid = added;
        return hr;
    }
};

} // namespace

void add_card_manager_facets(zp::remote::CObjectFacets& made)
{
    made.facets[kCardPropertiesFacet] = std::make_shared<CCardPropertiesServant>();
    made.facets[kCardManagementFacet] = std::make_shared<CCardManagementServant>();
    made.facets[kCardFirmwareFacet] = std::make_shared<CFirmwareUpdateServant<CCardManager>>();
}
} // namespace zp::server
