// The modem manager: the modem properties, the modem management, the modem firmware, and the object's facets.
#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/ElementManagers/FirmwareUpdateServant.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/NewDeviceLog.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceLabel.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "BRENMARSHLibBroadcast.h"
#include "BRENMARSHLibModems.h"

#include <Ice/Current.h>

#include <algorithm>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr const char* kModemPropertiesFacet = "IZDAProperties";
constexpr const char* kModemManagementFacet = "IZDAManagement";
constexpr const char* kModemFirmwareFacet = "IFirmwareUpdate";
constexpr const char* kModemBroadcastFacet = "IZDABroadcast";
constexpr int kModemAddAttempts = 3;

// A read: a failure has nothing to undo; the version output where the method has one.
ElementMethodOptions modem_read_options(LONG* version = nullptr)
{
    ElementMethodOptions options;
    options.abortOnFailure = false;
    options.version = version;
    return options;
}

// One modem method of the interface through the frame, the modem found for `op`. A write (the default
// options) aborts when the modem answers a failure, so that nothing of the call stays stored.
HRESULT run_modem_method(std::string_view iface, std::string_view method, LONG token,
                         const TransactionLabel& label, LONG uid,
                         const std::function<HRESULT(Transaction&, CZDA&)>& op,
                         const ElementMethodOptions& options = {})
{
    return run_element_method(
        ManagerClass::ZDAManager, iface, method, token, label, uid,
        [&](Transaction& tx, CNetworkElement& element)
        {
            CZDA* modem = dynamic_cast<CZDA*>(&element);
            return modem ? op(tx, *modem) : ZPS_E_NO_SUCH_ELEMENT;
        },
        options);
}

// A modem method whose unit calls run outside any transaction: `begin` in the method's frame (the rights,
// the modem looked up and its status checked; a failure is the answer and undoes what it stored), `unit`
// outside any transaction, then `end` in a frame of its own (no rights asked again), which finds the modem
// again by uid and stores the outcome.
HRESULT run_split_modem_method(std::string_view iface, std::string_view method, LONG token,
                               const TransactionLabel& label, LONG uid,
                               const std::function<HRESULT(Transaction&, CZDA&)>& begin,
                               const std::function<void()>& unit,
                               const std::function<HRESULT(Transaction&)>& end,
                               const ElementMethodOptions& options = {})
{
    if (const HRESULT hr = run_modem_method(iface, method, token, label, uid, begin, options); FAILED(hr))
        return hr;
    unit();
    return run_frame(later_step_frame(label), end);
}

// The removal of a modem's routes or the prune of its list in the three steps of ModemRoutesStep.
HRESULT run_routes_method(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                          ModemRoutesStep::Kind kind)
{
    ModemRoutesStep step;
    step.kind = kind;
    return run_split_modem_method(
        kModemBroadcastFacet, method, token, label, uid,
        [&](Transaction& tx, CZDA& modem)
        {
            modem.begin_routes_change(tx, step);
            return S_OK;
        },
        [&] { CZDA::run_routes_change(step); },
        [&](Transaction& tx) { return CZDA::end_routes_change(tx, step); });
}

// A write whose version is compared before the connection status: the frame without its status check;
// `verify` runs first and its failure is the answer, then the status (0x80044010 for anything but S_OK),
// then `write`. A failure undoes what was stored.
HRESULT run_verified_modem_write(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                                 const std::function<HRESULT(CZDA&)>& verify,
                                 const std::function<HRESULT(Transaction&, CZDA&)>& write)
{
    const FrameCall call = frame_call(ManagerClass::ZDAManager, kModemPropertiesFacet, method, token, label);
    ElementTarget target;
    target.uid = uid;
    target.isKind = [](CNetworkElement& element) { return is_kind_of(ManagerClass::ZDAManager, element); };
    target.status = StatusCheck::Off;
    return run_element_frame(call, target,
                             [&](Transaction& tx, CNetworkElement& element) -> HRESULT
                             {
                                 CZDA* modem = dynamic_cast<CZDA*>(&element);
                                 if (!modem)
                                     return ZPS_E_NO_SUCH_ELEMENT;
                                 if (const HRESULT hr = verify(*modem); FAILED(hr))
                                     return hr;
                                 if (element.get_connection_status() != S_OK)
                                     return ZPS_E_WAITING_ON_PARENT;
                                 return write(tx, *modem);
                             });
}
} // namespace

// --- IZDAProperties ---

HRESULT CZDAManager::GetAll(LONG token, LONG uid, B::GENERALPROP* general, B::ZDASTATUSPROP* status,
                            B::ZDAHARDWAREPROP* hardware, B::NOTESPROP* notes, LONG& versionNumber,
                            LONG& telemetryVersionNumber)
{
    versionNumber = 0;
    telemetryVersionNumber = 0;
    return run_modem_method(
        kModemPropertiesFacet, "GetAll", token, ZP_TX_LABEL("get_prop_zda_mgr"), uid,
        [&](Transaction& tx, CZDA& modem)
        {
            const HRESULT hr = modem.get_all(tx, general, status, hardware, notes);
            telemetryVersionNumber = static_cast<LONG>(modem.get_telemetry_version_number());
            return hr;
        },
        modem_read_options(&versionNumber));
}

namespace
{
// The first step's own answer when it planned a push: its transaction is rolled back (nothing of the plan
// is stored) and the method goes on. Never an answer of the method.
constexpr HRESULT kPushPlanned = static_cast<HRESULT>(0xA004FFF1u);

// What SetAll and VerifyAndSetAll carry from their first step to their last.
struct ModemSetAll
{
    VirtualRemovals removals;
    PushStep push;
};

// The first step of SetAll on the modem: the stores made and the push planned on them, all rolled back
// (kPushPlanned); or, when nothing is to be pushed, the stores kept and their answer.
HRESULT plan_set_all(Transaction& tx, CZDA& modem, ModemSetAll& work, B::GENERALPROP* general,
                     const B::ZDASTATUSPROP& status, const B::NOTESPROP& notes)
{
    work = ModemSetAll{};
    const HRESULT result = modem.set_all_store(tx, general, status, notes, &work.removals);
    if (modem.m_pendingPush == 0)
        return result;
    modem.begin_push(tx, modem.make_request(tx, kZdaPushClass, kZdaRequestCode), false, work.push);
    return kPushPlanned;
}

// The calls of the plan outside any transaction (the virtual modems' routes first, as the change switches
// them off before the push), then the stores made again with the outcome in a transaction of their own.
HRESULT finish_set_all(const TransactionLabel& label, LONG uid, ModemSetAll& work, B::GENERALPROP* general,
                       const B::ZDASTATUSPROP& status, const B::NOTESPROP& notes)
{
    for (ModemRoutesStep& step : work.removals.steps)
        CZDA::run_routes_change(step);
    CZDA::run_push(work.push);
    work.removals.apply = true;
    return run_frame(later_step_frame(label),
                     [&](Transaction& tx) -> HRESULT
                     {
                         auto* modem = dynamic_cast<CZDA*>(find_element(tx, uid));
                         if (!modem)
                             return E_UNEXPECTED;
                         const HRESULT result =
                             modem->set_all_store(tx, general, status, notes, &work.removals);
                         const HRESULT pushed = CZDA::end_push(tx, work.push);
                         return FAILED(pushed) || result == S_OK ? pushed : result;
                     });
}
} // namespace

HRESULT CZDAManager::SetAll(LONG token, LONG uid, B::GENERALPROP* general, const B::ZDASTATUSPROP& status,
                            const B::NOTESPROP& notes)
{
    const TransactionLabel label = ZP_TX_LABEL("set_prop_zda_mgr");
    ModemSetAll work;
    const HRESULT hr = run_modem_method(kModemPropertiesFacet, "SetAll", token, label, uid,
                                        [&](Transaction& tx, CZDA& modem)
                                        { return plan_set_all(tx, modem, work, general, status, notes); });
    if (hr != kPushPlanned)
        return hr;
    return finish_set_all(label, uid, work, general, status, notes);
}

HRESULT CZDAManager::VerifyAndSetAll(LONG token, LONG uid, LONG versionNumber, B::GENERALPROP* general,
                                     const B::ZDASTATUSPROP& status, const B::NOTESPROP& notes,
                                     std::optional<std::string>& lastUser)
{
    lastUser.reset();
    const TransactionLabel label = ZP_TX_LABEL("verify_set_prop_zda_mgr");
    ModemSetAll work;
    const HRESULT hr = run_verified_modem_write(
        "VerifyAndSetAll", token, label, uid,
        [&](CZDA& modem) -> HRESULT
        {
            if (versionNumber != modem.get_version_number())
            {
                // Someone else changed the modem since the caller read it: who, and nothing stored.
                lastUser = modem.m_general.m_lastUser.str();
                return ZPS_E_STALE_VERSION;
            }
            lastUser = std::string();
            return S_OK;
        },
        [&](Transaction& tx, CZDA& modem) { return plan_set_all(tx, modem, work, general, status, notes); });
    if (hr != kPushPlanned)
        return hr;
    return finish_set_all(label, uid, work, general, status, notes);
}

HRESULT CZDAManager::GetVersionNumber(LONG token, LONG uid, LONG& versionNumber, LONG& telemetryVersionNumber)
{
    telemetryVersionNumber = 0;
    return run_modem_method(
        kModemPropertiesFacet, "GetVersionNumber", token, ZP_TX_LABEL("get_version_number_zda_mgr"), uid,
        [&](Transaction&, CZDA& modem)
        {
            telemetryVersionNumber = static_cast<LONG>(modem.get_telemetry_version_number());
            return S_OK;
        },
        modem_read_options(&versionNumber));
}

HRESULT CZDAManager::SetTelemetry(LONG token, LONG uid, const B::ZDAHARDWAREPROP& hardware,
                                  const std::string& lastUser, DATE& modifyDate)
{
    modifyDate = 0;
    TelemetryStep step;
    return run_split_modem_method(
        kModemPropertiesFacet, "SetTelemetry", token, ZP_TX_LABEL("set_telem_prop_zda_mgr"), uid,
        [&](Transaction& tx, CZDA& modem)
        {
            modem.begin_telemetry(tx, hardware, step);
            return step.unitCall ? S_OK : step.answer;
        },
        [&] { CZDA::run_telemetry(step); },
        [&](Transaction& tx) { return CZDA::end_telemetry(tx, step, &modifyDate, &lastUser); });
}

HRESULT CZDAManager::VerifyAndSetTelemetry(LONG token, LONG uid, LONG versionNumber,
                                           const B::ZDAHARDWAREPROP& hardware, DATE& modifyDate,
                                           std::optional<std::string>& lastUser)
{
    modifyDate = 0;
    TelemetryStep step;
    const HRESULT begun = run_verified_modem_write(
        "VerifyAndSetTelemetry", token, ZP_TX_LABEL("verify_set_prop_zda_mgr"), uid,
        [&](CZDA& modem) -> HRESULT
        {
            if (static_cast<ULONG>(versionNumber) != modem.get_telemetry_version_number())
            {
                lastUser = modem.m_general.m_lastUser.str();
                return ZPS_E_STALE_VERSION;
            }
            return S_OK;
        },
        [&](Transaction& tx, CZDA& modem)
        {
            modem.begin_telemetry(tx, hardware, step);
            return step.unitCall ? S_OK : step.answer;
        });
    if (FAILED(begun))
        return begun;
    CZDA::run_telemetry(step);
    return run_frame(later_step_frame(ZP_TX_LABEL("verify_set_prop_zda_mgr")), [&](Transaction& tx)
                     { return CZDA::end_telemetry(tx, step, &modifyDate, lastUser ? &*lastUser : nullptr); });
}

HRESULT CZDAManager::GetReportData(LONG token, LONG uid, std::string& qnbLabel, std::string& qnbLocation)
{
    qnbLabel.clear();
    qnbLocation.clear();
    return run_modem_method(
        kModemPropertiesFacet, "GetReportData", token, ZP_TX_LABEL("get_report_data_zda_mgr"), uid,
        [&](Transaction& tx, CZDA& modem) {
            return modem.get_report_data(tx, {&qnbLabel, &qnbLocation});
        },
        modem_read_options());
}

HRESULT CZDAManager::GetVirtualZDAs(LONG token, LONG uid, SHORT maxSize, std::vector<LONG>& virtuals,
                                    SHORT& actual)
{
    actual = 0;
    virtuals.clear();
    const SHORT room = std::max<SHORT>(maxSize, 0);
    return run_modem_method(
        kModemPropertiesFacet, "GetVirtualZDAs", token, ZP_TX_LABEL("get_virtual_zdas_zda_mgr"), uid,
        [&](Transaction&, CZDA& modem)
        {
            // Never a null array, also for no room: the modem tells "no room" from "no array".
            std::vector<LONG> uids(static_cast<std::size_t>(std::max<SHORT>(room, 1)));
            SHORT count = 0;
            const HRESULT hr = modem.get_virtual_zdas(room, uids.data(), &count);
            count = std::clamp<SHORT>(count, 0, room);
            virtuals.assign(uids.begin(), uids.begin() + count);
            actual = count;
            return hr;
        },
        modem_read_options());
}

HRESULT CZDAManager::GetMasterUIDs(LONG token, LONG uid, LONG& masterQNB, LONG& masterZDA)
{
    masterQNB = 0;
    masterZDA = 0;
    return run_modem_method(
        kModemPropertiesFacet, "GetMasterUIDs", token, ZP_TX_LABEL("get_master_zda_mgr"), uid,
        [&](Transaction& tx, CZDA& modem)
        {
            CNetworkElement* master =
                modem.get_type() == ELEMENT_VIRTUAL_ZDA ? modem.get_master_unit(tx) : nullptr;
            if (master && master->get_type() == ELEMENT_QNB)
            {
                masterQNB = master->get_uid();
                masterZDA = master->get_master_zda_uid(tx, 0);
            }
            return S_OK;
        },
        modem_read_options());
}

// --- IZDAManagement ---

namespace
{
// One step of a take-up in a frame of its own (no rights asked again); a failure aborts it.
HRESULT take_up_frame(const TransactionLabel& label, const std::function<HRESULT(Transaction&)>& step)
{
    return run_frame(later_step_frame(label), step);
}

// The take-up's first connection after its first read was readied: the reads and the routes' removal
// outside any transaction, each outcome stored in a frame of its own. For a real modem the IO port
// follows, assigned on its unit outside any transaction. The first failure is the answer.
HRESULT finish_take_up(const TransactionLabel& label, ModemTakeUpStep& step)
{
    CZDA::run_first_read(step);
    HRESULT hr = take_up_frame(label, [&](Transaction& tx) { return CZDA::end_first_read(tx, step); });
    if (FAILED(hr))
        return hr;
    CZDA::run_first_routes(step);
    bool hasParent = false;
    std::string unitAddress;
    hr = take_up_frame(label,
                       [&](Transaction& tx)
                       {
                           const HRESULT connected = CZDA::end_first_connection(tx, step);
                           if (CNetworkElement* modem = find_element(tx, step.modemUid))
                           {
                               hasParent = modem->get_parent(tx) != nullptr;
                               unitAddress = modem->get_ip_address(tx);
                           }
                           return connected;
                       });
    if (FAILED(hr) || !step.realModem)
        return hr;
    return CZDA::assign_io_port(hasParent ? &unitAddress : nullptr, step.modemUid);
}

// A failed take-up: its entries taken out and the element destroyed in a frame of its own (whose end
// runs the destruction's calls).
void undo_take_up(const TransactionLabel& label, LONG modemUid)
{
    (void)take_up_frame(label,
                        [&](Transaction& tx)
                        {
                            CZDA::undo_take_up(tx, modemUid);
                            return S_OK;
                        });
}
} // namespace

HRESULT CZDAManager::AddZDA(LONG token, LONG parentUid, USHORT deviceId, LONG viaWizard, LONG& zdaId)
{
    zdaId = 0;
    const char* name = get_database_name();
    const std::string path = name ? name : "";
    const TransactionLabel label = ZP_TX_LABEL("add_zda_to_mgr");
    FrameCall call = frame_call(ManagerClass::ZDAManager, kModemManagementFacet, "AddZDA", token, label);
    // Each attempt registers a new element in a frame of its own, calls the modem and the unit outside any
    // transaction, and stores each outcome in the next frame; a failed attempt is taken out again (its
    // destruction's calls run after that frame) before the next one starts afresh.
    LONG added = 0;
    bool attempted = false;
    HRESULT hr = E_UNEXPECTED;
    for (int attempt = 0; attempt < kModemAddAttempts; ++attempt)
    {
        ModemTakeUpStep step;
        bool ran = false;
        bool registered = false;
        hr = run_frame(call,
                       [&](Transaction& tx)
                       {
                           ran = true;
                           registered = false;
                           CZDA* modem = tx.New<CZDA>(tx, path);
                           if (!modem || modem->get_uid() == 0)
                               return ZPS_E_NO_MEMORY;
                           const HRESULT begun = modem->begin_add(tx, parentUid, deviceId, viaWizard, step);
                           if (FAILED(begun))
                           {
                               // Its destruction takes back whatever the attempt registered.
                               tx.Delete(modem);
                               return begun;
                           }
                           registered = true;
                           return S_OK;
                       });
        // The rights are checked once, in the first attempt's frame.
        call = later_step_frame(label);
        // The rights refused or the database closed: nothing was attempted, nothing to tell.
        if (!ran && !attempted)
            return hr;
        attempted = true;
        if (!ran)
            break;
        if (hr == ZPS_E_NO_MEMORY)
            break;
        if (!registered || FAILED(hr))
            continue;
        hr = finish_take_up(label, step);
        if (SUCCEEDED(hr))
        {
            added = step.modemUid;
            break;
        }
        undo_take_up(label, step.modemUid);
    }
    if (added != 0)
        zdaId = added;
    // Once every attempt has ended, so that the entry never waits on an open transaction.
    if (attempted)
        log_new_device_event(parentUid, added != 0 ? kModemAddedText : kModemAddFailedText);
    return added != 0 ? S_OK : hr;
}

HRESULT CZDAManager::AddVirtualZDA(LONG token, LONG masterUnitUid, LONG unitUid, LONG& zdaId)
{
    zdaId = 0;
    const char* name = get_database_name();
    const std::string path = name ? name : "";
    const TransactionLabel label = ZP_TX_LABEL("add_virtual_zda_to_mgr");
    const FrameCall call =
        frame_call(ManagerClass::ZDAManager, kModemManagementFacet, "AddVirtualZDA", token, label);
    // The element registered in the method's frame; the unit's modem told its master, then the first
    // connection, outside any transaction with each outcome stored in a frame of its own; a failure takes
    // the element out again.
    ModemTakeUpStep step;
    bool registered = false;
    HRESULT hr = run_frame(call,
                           [&](Transaction& tx)
                           {
                               registered = false;
                               CZDA* modem = tx.New<CZDA>(tx, path);
                               if (!modem || modem->get_uid() == 0)
                                   return ZPS_E_NO_MEMORY;
                               const HRESULT begun =
                                   modem->begin_add_virtual(tx, unitUid, masterUnitUid, step);
                               if (FAILED(begun))
                               {
                                   tx.Delete(modem);
                                   return begun;
                               }
                               registered = true;
                               return S_OK;
                           });
    if (FAILED(hr) || !registered)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    CZDA::run_master(step);
    hr = take_up_frame(label, [&](Transaction& tx) { return CZDA::end_master(tx, step); });
    if (SUCCEEDED(hr))
        hr = finish_take_up(label, step);
    if (FAILED(hr))
    {
        undo_take_up(label, step.modemUid);
        return hr;
    }
    zdaId = step.modemUid;
    return hr;
}

HRESULT CZDAManager::PruneBroadcastList(LONG token)
{
    const FrameCall call = frame_call(ManagerClass::ZDAManager, kModemManagementFacet, "PruneBroadcastList",
                                      token, ZP_TX_LABEL("prune_bcast_zda_mgr"));
    // What each modem's prune needs is read in one transaction; each modem is then pruned on its own, its
    // route calls outside any transaction and its list changed in a transaction of its own.
    std::vector<ModemRoutesStep> steps;
    const HRESULT hr = run_frame(call,
                                 [&](Transaction& tx)
                                 {
                                     steps.clear();
                                     auto* elements =
                                         tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                     if (!elements)
                                         return ZPS_E_ROOT_MISSING;
                                     for (const auto& [uid, ref] : elements->Entries())
                                         if (auto* modem = dynamic_cast<CZDA*>(tx.Get(ref)))
                                         {
                                             ModemRoutesStep& step = steps.emplace_back();
                                             step.kind = ModemRoutesStep::Kind::Prune;
                                             modem->begin_routes_change(tx, step);
                                         }
                                     return S_OK;
                                 });
    if (FAILED(hr))
        return hr;
    for (ModemRoutesStep& step : steps)
    {
        CZDA::run_routes_change(step);
        (void)run_frame(later_step_frame(ZP_TX_LABEL("prune_bcast_zda_mgr")),
                        [&](Transaction& tx)
                        {
                            (void)CZDA::end_routes_change(tx, step);
                            return S_OK;
                        });
    }
    return S_OK;
}

// --- IZDABroadcast ---

HRESULT CZDAManager::GetBroadcastList(LONG token, LONG uid, SHORT maxSize, std::vector<BROADCASTLIST>& list,
                                      SHORT& actual)
{
    actual = 0;
    list.clear();
    return run_modem_method(
        kModemBroadcastFacet, "GetBroadcastList", token, ZP_TX_LABEL("get_bcast_list_zda_mgr"), uid,
        [&](Transaction& tx, CZDA& modem) { return modem.get_broadcast_list(tx, maxSize, list, &actual); },
        modem_read_options());
}

HRESULT CZDAManager::RemoveAllBroadcast(LONG token, LONG uid)
{
    return run_routes_method("RemoveAllBroadcast", token, ZP_TX_LABEL("remove_all_bcast_zda_mgr"), uid,
                             ModemRoutesStep::Kind::RemoveAll);
}

HRESULT CZDAManager::GetVirtualBroadcast(LONG token, LONG uid, SHORT maxSize,
                                         std::vector<BROADCASTLIST>& list, SHORT& actual)
{
    actual = 0;
    list.clear();
    FrameCall call = frame_call(ManagerClass::ZDAManager, kModemBroadcastFacet, "GetVirtualBroadcast", token,
                                ZP_TX_LABEL("get_virtual_bcast_zda_mgr"));
    call.abortOnFailure = false;
    return run_frame(call,
                     [&](Transaction& tx)
                     {
                         auto* modem = dynamic_cast<CZDA*>(find_element(tx, uid));
                         if (!modem || !is_zda_element(modem))
                             return E_UNEXPECTED;
                         if (FAILED(modem->get_connection_status()))
                             return ZPS_E_WAITING_ON_PARENT;
                         return modem->get_virtual_broadcast(tx, maxSize, list, &actual);
                     });
}

HRESULT CZDAManager::RemoveAllBroadcastComprehensive(LONG token, LONG uid)
{
    return run_routes_method("RemoveAllBroadcastComprehensive", token,
                             ZP_TX_LABEL("remove_all_comp_bcast_zda_mgr"), uid,
                             ModemRoutesStep::Kind::Comprehensive);
}

// --- IFirmwareUpdate ---

HRESULT CZDAManager::firmware_files(LONG token, std::vector<std::string>& names)
{
    names.clear();
    const ManagerMethod* row =
        find_manager_method(ManagerClass::ZDAManager, kModemFirmwareFacet, "GetVersionNumbers");
    if (!check_rights(token, row->values[0]))
        return refusal_code();
    names = device_firmware_files(read_firmware_directory(), kZdaFirmwarePrefix);
    return names.empty() ? ZPS_E_FIRMWARE_FILE_NOT_FOUND : S_OK;
}

HRESULT CZDAManager::GetVersionNumbersSize(LONG token, LONG, LONG& size)
{
    size = 0;
    std::vector<std::string> names;
    const HRESULT hr = firmware_files(token, names);
    if (SUCCEEDED(hr))
        size = static_cast<LONG>(names.size());
    return hr;
}

HRESULT CZDAManager::GetVersionNumbers(LONG token, LONG, LONG& size, std::vector<double>& versions)
{
    std::vector<std::string> names;
    // A failed listing leaves no name: size 0, no revision.
    const HRESULT listed = firmware_files(token, names);
    const HRESULT fitted = firmware_versions_within(names, size, versions);
    return FAILED(listed) ? listed : fitted;
}

HRESULT CZDAManager::SetFirmwareVersion(LONG token, LONG uid, double revision, LONG transferFile)
{
    FirmwareStep step;
    return run_split_modem_method(
        kModemFirmwareFacet, "SetFirmwareVersion", token, ZP_TX_LABEL("set_firmware_ver_zda_mgr"), uid,
        [&](Transaction& tx, CZDA& modem)
        {
            modem.begin_firmware_version(tx, revision, static_cast<USHORT>(transferFile & 0xFFFF), step);
            return step.unitCall ? S_OK : step.answer;
        },
        [&] { CZDA::run_firmware(step); }, [&](Transaction& tx) { return CZDA::end_firmware(tx, step); });
}

HRESULT CZDAManager::GetCurrentVersionNumber(LONG token, LONG uid, double& currentVersion)
{
    currentVersion = 0.0;
    return run_modem_method(
        kModemFirmwareFacet, "GetCurrentVersionNumber", token, ZP_TX_LABEL("get_current_ver_num_zda_mgr"),
        uid,
        [&](Transaction&, CZDA& modem)
        {
            currentVersion = modem.get_firmware_version_number();
            return S_OK;
        },
        modem_read_options());
}

// --- the facets ---

namespace
{
class CModemPropertiesServant final : public B::IZDAProperties
{
public:
    int GetAll(int token, int uid, B::GENERALPROP& general, B::ZDASTATUSPROP& status,
               B::ZDAHARDWAREPROP& hardware, B::NOTESPROP& notes, int& versionNumber,
               int& telemetryVersionNumber, const Ice::Current&) override
    {
        LONG version = 0;
        LONG telemetryVersion = 0;
        const HRESULT hr =
            m_manager.GetAll(token, uid, &general, &status, &hardware, &notes, version, telemetryVersion);
        versionNumber = version;
        telemetryVersionNumber = telemetryVersion;
        return hr;
    }
    int SetAll(int token, int uid, B::GENERALPROP general, B::ZDASTATUSPROP status, B::NOTESPROP notes,
               B::GENERALPROP& generalOut, const Ice::Current&) override
    {
        return set_with_checked_label(general, generalOut,
                                      [&] { return m_manager.SetAll(token, uid, &general, status, notes); });
    }
    int VerifyAndSetAll(int token, int uid, int versionNumber, B::GENERALPROP general,
                        B::ZDASTATUSPROP status, B::NOTESPROP notes, B::GENERALPROP& generalOut,
                        std::string& lastUser, bool& lastUserNull, const Ice::Current&) override
    {
        std::optional<std::string> user;
        const HRESULT hr = set_with_checked_label(
            general, generalOut,
            [&]
            { return m_manager.VerifyAndSetAll(token, uid, versionNumber, &general, status, notes, user); });
        lastUserNull = !user;
        lastUser = user.value_or(std::string());
        return hr;
    }
    int GetVersionNumber(int token, int uid, int& versionNumber, int& telemetryVersionNumber,
                         const Ice::Current&) override
    {
        LONG version = 0;
        LONG telemetryVersion = 0;
        const HRESULT hr = m_manager.GetVersionNumber(token, uid, version, telemetryVersion);
        versionNumber = version;
        telemetryVersionNumber = telemetryVersion;
        return hr;
    }
    int SetTelemetry(int token, int uid, B::ZDAHARDWAREPROP hardware, std::string lastUser,
                     double& modifyDate, const Ice::Current&) override
    {
        DATE date = 0;
        const HRESULT hr = m_manager.SetTelemetry(token, uid, hardware, lastUser, date);
        modifyDate = date;
        return hr;
    }
    int VerifyAndSetTelemetry(int token, int uid, int versionNumber, B::ZDAHARDWAREPROP hardware,
                              std::string lastUser, bool lastUserNull, double& modifyDate,
                              std::string& lastUserOut, bool& lastUserOutNull, const Ice::Current&) override
    {
        std::optional<std::string> user;
        if (!lastUserNull)
            user = std::move(lastUser);
        DATE date = 0;
        const HRESULT hr = m_manager.VerifyAndSetTelemetry(token, uid, versionNumber, hardware, date, user);
        modifyDate = date;
        lastUserOutNull = !user;
        lastUserOut = user.value_or(std::string());
        return hr;
    }
    int GetReportData(int token, int uid, std::string& qnbLabel, std::string& qnbLocation,
                      const Ice::Current&) override
    {
        return m_manager.GetReportData(token, uid, qnbLabel, qnbLocation);
    }
    int GetMasterUIDs(int token, int uid, int& masterQNB, int& masterZDA, const Ice::Current&) override
    {
        LONG qnb = 0;
        LONG zda = 0;
        const HRESULT hr = m_manager.GetMasterUIDs(token, uid, qnb, zda);
        masterQNB = qnb;
        masterZDA = zda;
        return hr;
    }
    int GetVirtualZDAs(int token, int uid, short maxSize, B::UidSeq& virtuals, short& actual,
                       const Ice::Current&) override
    {
        std::vector<LONG> uids;
        SHORT count = 0;
        const HRESULT hr = m_manager.GetVirtualZDAs(token, uid, maxSize, uids, count);
        virtuals.assign(uids.begin(), uids.end());
        actual = count;
        return hr;
    }

private:
    CZDAManager m_manager;
};

class CModemManagementServant final : public B::IZDAManagement
{
public:
    int AddZDA(int token, int parentUid, short deviceId, int viaWizard, int& zdaId,
               const Ice::Current&) override
    {
        LONG added = 0;
        const HRESULT hr =
            m_manager.AddZDA(token, parentUid, static_cast<USHORT>(deviceId), viaWizard, added);
        zdaId = added;
        return hr;
    }
    int PruneBroadcastList(int token, const Ice::Current&) override
    {
        return m_manager.PruneBroadcastList(token);
    }
    int AddVirtualZDA(int token, int masterUnitUid, int unitUid, int& zdaId, const Ice::Current&) override
    {
        LONG added = 0;
        const HRESULT hr = m_manager.AddVirtualZDA(token, masterUnitUid, unitUid, added);
        zdaId = added;
        return hr;
    }

private:
    CZDAManager m_manager;
};

class CModemBroadcastServant final : public B::IZDABroadcast
{
public:
    int GetBroadcastList(int token, int uid, short maxSize, B::BroadcastListSeq& list, short& actual,
                         const Ice::Current&) override
    {
        SHORT count = 0;
        const HRESULT hr = m_manager.GetBroadcastList(token, uid, maxSize, list, count);
        actual = count;
        return hr;
    }
    int RemoveAllBroadcast(int token, int uid, const Ice::Current&) override
    {
        return m_manager.RemoveAllBroadcast(token, uid);
    }
    int GetVirtualBroadcast(int token, int uid, short maxSize, B::BroadcastListSeq& list, short& actual,
                            const Ice::Current&) override
    {
        SHORT count = 0;
        const HRESULT hr = m_manager.GetVirtualBroadcast(token, uid, maxSize, list, count);
        actual = count;
        return hr;
    }
    int RemoveAllBroadcastComprehensive(int token, int uid, const Ice::Current&) override
    {
        return m_manager.RemoveAllBroadcastComprehensive(token, uid);
    }

private:
    CZDAManager m_manager;
};

} // namespace

void add_modem_manager_facets(zp::remote::CObjectFacets& made)
{
    made.facets[kModemPropertiesFacet] = std::make_shared<CModemPropertiesServant>();
    made.facets[kModemManagementFacet] = std::make_shared<CModemManagementServant>();
    made.facets[kModemFirmwareFacet] = std::make_shared<CFirmwareUpdateServant<CZDAManager>>();
    made.facets[kModemBroadcastFacet] = std::make_shared<CModemBroadcastServant>();
}
} // namespace zp::server
