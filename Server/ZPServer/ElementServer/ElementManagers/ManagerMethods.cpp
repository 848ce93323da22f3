// The managers' method table.
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

#include <cstdlib>

namespace zp::server
{
namespace
{
using M = ManagerClass;
using K = MethodKind;

// Keeps the kind and the rights of the managers' methods in one constant table and runs element
// methods by it. frame_call turns a row into a frame call; run_element_method adds the element's
// lookup, type check and status check and runs the operation in one frame.
// run_split_element_method uses two frames with the unit calls between them: the first gathers
// what is to be called, the second stores the outcome for good. The rights, the backup lock and
// the connection status are asked in the first frame only, so the second must not be run without
// it.
constexpr ManagerMethod Row(M m, std::string_view iface, std::string_view method, K kind)
{
    return {m, iface, method, kind, {}, 0};
}
// A value of 0 still counts as one value: GetAll with 0 has count 1, so frame_call turns the
// rights check on and asks for 0. The overload without a value leaves count 0 and so asks nothing
// at all.
constexpr ManagerMethod Row(M m, std::string_view iface, std::string_view method, K kind, DWORD value)
{
    return {m, iface, method, kind, {value, 0}, 1};
}
// The two values are asked in the order given: AddJBNPort asks 2, then 0x400.
constexpr ManagerMethod Row(M m, std::string_view iface, std::string_view method, K kind, DWORD first,
                            DWORD second)
{
    return {m, iface, method, kind, {first, second}, 2};
}

constexpr M P = M::JBNPortManager;
constexpr M C = M::JBNManager;
constexpr M Z = M::ZDAManager;
constexpr K E = K::CheckedElement;
constexpr K N = K::CheckedNoStatus;
constexpr K I = K::ConnectionId;
constexpr K L = K::ManagerLevel;
constexpr K T = K::NoTransaction;

// A "*" row covers the methods of its interface that have no row of their own, and here each such
// row is a ConnectionId one without rights. A new method of IWendleData that needs a permission
// must therefore get its own row, as MVGetMonitoringPlan has; otherwise it is run without a rights
// check. Where a row appears twice, both copies must be changed together, since the search returns
// the first exact match.
constexpr ManagerMethod kMethods[] = {
    // The port manager.
    Row(P, "IJBNPortProperties", "GetAll", E, 0),
    Row(P, "IJBNPortProperties", "GetReportData", E, 0),
    Row(P, "IJBNPortProperties", "GetVersionNumber", E, 0),
    Row(P, "IJBNPortProperties", "SetAll", E, 1),
    Row(P, "IJBNPortProperties", "VerifyAndSetAll", E, 1),
    Row(P, "IJBNPortProperties", "PurgePerformance", E, 1),
    Row(P, "IJBNPortProperties", "GetJBNPortID", I),
    Row(P, "IWendleData", "MVConnect", E, 0x10),
    Row(P, "IWendleData", "MVGetMonitoringPlan", N, 0x10),
    Row(P, "IWendleData", "*", I),
    Row(P, "IPerformanceDataView", "PSVConnect", E, 0x40),
    Row(P, "IPerformanceDataView", "PSVPurge", N, 1),
    Row(P, "IPerformanceDataView", "*", I),
    Row(P, "ISpectrumAnalyzerData", "SAConnect", E, 0x20),
    Row(P, "ISpectrumAnalyzerData", "*", I),
    Row(P, "IDemodulationData", "DemodConnect", E, 0x20),
    Row(P, "IDemodulationData", "*", I),
    Row(P, "IJBNPortManagement", "AddJBNPort", L, 2, 0x400),
    Row(P, "IJBNPortManagement", "LockForBackup", T),
    Row(P, "IJBNPortManagement", "UnlockForBackup", T),
    Row(P, "IMonitoringPlanEdit", "GetLatest", E, 0),
    Row(P, "IMonitoringPlanEdit", "GetVersioned", E, 0),
    Row(P, "IMonitoringPlanEdit", "MPGetVersionNumber", E, 0),
    Row(P, "IMonitoringPlanEdit", "ValidMonitoringPlan", E, 0),
    Row(P, "IMonitoringPlanEdit", "GetDefault", L, 0),
    Row(P, "IMonitoringPlanEdit", "VerifyAndModify", E, 0x400),
    Row(P, "IMonitoringPlanEdit", "SetDefault", L, 0x400),
    Row(P, "IMonitoringPlanEdit", "VerifyAndSetDefault", L, 0x400),
    Row(P, "IPerformanceDataView", "PSVConnect", E, 0x40),
    Row(P, "IPerformanceDataView", "*", I),
    Row(P, "IAlarmSetup", "GetAlarmSetup", L, 0),
    Row(P, "IAlarmSetup", "SetAlarmSetup", L, 0x200),
    Row(P, "IAlarmSetup", "VerifyAndSetAlarmSetup", L, 0x200),
    Row(P, "IBroadcastEdit", "*", E, 8),
    Row(P, "IDemodulationData", "DemodConnect", E, 0x20),
    Row(P, "IDemodulationData", "*", I),
    Row(P, "IZephrinPingZP", "Ping", T),
    // The card manager.
    Row(C, "IJBNProperties", "GetAll", E, 0),
    Row(C, "IJBNProperties", "GetReportData", E, 0),
    Row(C, "IJBNProperties", "GetSlotNumber", E, 0),
    Row(C, "IJBNProperties", "GetFreqRange", E, 0),
    Row(C, "IJBNProperties", "GetModelNumber", E, 0),
    Row(C, "IJBNProperties", "GetVersionNumber", E, 0),
    Row(C, "IJBNProperties", "GetHardwareEx", E, 0),
    Row(C, "IJBNProperties", "SetAll", E, 1),
    Row(C, "IJBNProperties", "VerifyAndSetAll", E, 1),
    Row(C, "IJBNProperties", "EnableAllPorts", E, 1),
    Row(C, "IJBNProperties", "GetLiveHWProperties", E, 1),
    Row(C, "IJBNProperties", "GetLiveHWPropertiesEx", E, 1),
    Row(C, "IJBNManagement", "AddJBN", L, 2),
    Row(C, "IJBNManagement", "LockForBackup", T),
    Row(C, "IJBNManagement", "UnlockForBackup", T),
    Row(C, "IAlarmSetup", "GetAlarmSetup", L, 0),
    Row(C, "IAlarmSetup", "SetAlarmSetup", L, 0x200),
    Row(C, "IAlarmSetup", "VerifyAndSetAlarmSetup", L, 0x200),
    Row(C, "IFirmwareUpdate", "GetCurrentVersionNumber", E, 0),
    Row(C, "IFirmwareUpdate", "GetVersionNumbers", T, 0),
    Row(C, "IFirmwareUpdate", "GetVersionNumbersSize", T, 0),
    Row(C, "IFirmwareUpdate", "SetFirmwareVersion", E, 0x1000),
    // The modem manager.
    Row(Z, "IZDAProperties", "GetAll", E, 0),
    Row(Z, "IZDAProperties", "GetReportData", E, 0),
    Row(Z, "IZDAProperties", "GetVersionNumber", E, 0),
    Row(Z, "IZDAProperties", "GetMasterUIDs", E, 0),
    Row(Z, "IZDAProperties", "GetVirtualZDAs", E, 0),
    Row(Z, "IZDAProperties", "SetAll", E, 1),
    Row(Z, "IZDAProperties", "SetTelemetry", E, 1),
    Row(Z, "IZDAProperties", "VerifyAndSetAll", E, 1),
    Row(Z, "IZDAProperties", "VerifyAndSetTelemetry", E, 1),
    Row(Z, "IZDAManagement", "AddZDA", L, 2),
    Row(Z, "IZDAManagement", "AddVirtualZDA", L, 2),
    Row(Z, "IZDAManagement", "PruneBroadcastList", L, 8),
    Row(Z, "IAlarmSetup", "GetAlarmSetup", L, 0),
    Row(Z, "IAlarmSetup", "SetAlarmSetup", L, 0x200),
    Row(Z, "IAlarmSetup", "VerifyAndSetAlarmSetup", L, 0x200),
    Row(Z, "IFirmwareUpdate", "GetCurrentVersionNumber", E, 0),
    Row(Z, "IFirmwareUpdate", "GetVersionNumbers", T, 0),
    Row(Z, "IFirmwareUpdate", "GetVersionNumbersSize", T, 0),
    Row(Z, "IFirmwareUpdate", "SetFirmwareVersion", E, 0x1000),
    Row(Z, "IZDABroadcast", "GetBroadcastList", E, 8),
    Row(Z, "IZDABroadcast", "RemoveAllBroadcast", E, 8),
    Row(Z, "IZDABroadcast", "RemoveAllBroadcastComprehensive", E, 8),
    Row(Z, "IZDABroadcast", "GetVirtualBroadcast", E, 8),
    Row(Z, "IZephrinPingZP", "Ping", T),
};
} // namespace

std::span<const ManagerMethod> manager_methods()
{
    return kMethods;
}

const ManagerMethod* find_manager_method(ManagerClass manager, std::string_view iface,
                                         std::string_view method)
{
    // The "*" row is only remembered while the search goes on, so an exact row wins wherever it
    // stands in the table. PSVPurge finds its own row with value 1, while another method of
    // IPerformanceDataView without a row falls back to "*".
    const ManagerMethod* any = nullptr;
    for (const ManagerMethod& row : kMethods)
    {
        if (row.manager != manager || row.iface != iface)
            continue;
        if (row.method == method)
            return &row;
        if (row.method == "*")
            any = &row;
    }
    return any;
}

FrameCall frame_call(ManagerClass manager, std::string_view iface, std::string_view method, LONG token,
                     const TransactionLabel& label, bool abortOnFailure)
{
    const ManagerMethod* row = find_manager_method(manager, iface, method);
    if (!row)
        std::abort(); // a method without a row is a programming error
    FrameCall call;
    // It is the count that decides, not the value: a row asking only for 0 is checked too.
    call.checkRights = row->count > 0;
    call.token = token;
    // The span points into the row in kMethods, which lives as long as the program, so the call
    // may outlast this function.
    call.permissions = row->permissions();
    call.label = label;
    call.abortOnFailure = abortOnFailure;
    return call;
}

bool is_kind_of(ManagerClass manager, CNetworkElement& element)
{
    const _ELEMENTTYPE type = element.get_type();
    switch (manager)
    {
    case ManagerClass::JBNManager:
        return type == ELEMENT_JBN;
    case ManagerClass::JBNPortManager:
        return type == ELEMENT_JBNPORT;
    case ManagerClass::ZDAManager:
        break;
    }
    // The modem manager serves two element types, so a virtual modem passes the same lookup as a
    // real one.
    return type == ELEMENT_ZDA || type == ELEMENT_VIRTUAL_ZDA;
}

HRESULT run_element_method(ManagerClass manager, std::string_view iface, std::string_view method, LONG token,
                           const TransactionLabel& label, LONG uid,
                           const std::function<HRESULT(Transaction&, CNetworkElement&)>& op,
                           const ElementMethodOptions& options)
{
    FrameCall call = frame_call(manager, iface, method, token, label, options.abortOnFailure);
    call.backupLock = options.backupLock;
    call.kind = options.kind;
    // The pointer needs no test: frame_call above has already aborted the process if the method
    // has no row.
    const MethodKind kind = find_manager_method(manager, iface, method)->kind;
    ElementTarget target;
    target.uid = uid;
    target.isKind = [manager](CNetworkElement& element) { return is_kind_of(manager, element); };
    // Only CheckedElement rows ask for the connection status. PSVPurge, a CheckedNoStatus row,
    // thus also works on an element that would fail that check, and so do the ConnectionId
    // methods.
    target.status = kind == MethodKind::CheckedElement ? StatusCheck::NotConnected : StatusCheck::Off;
    target.version = options.version;
    return run_element_frame(call, target, op);
}

HRESULT check_edit_version(CNetworkElement& element, const LONG* version, std::string* lastUser)
{
    // A null version skips the comparison, for callers that set without verifying. If the caller
    // read version 7 and the element is now at 8, the edit is refused and the last user's name is
    // handed out; the test is for any difference, not only for a higher number.
    if (version && *version != element.get_version_number())
    {
        if (lastUser)
            *lastUser = element.m_general.m_lastUser.str();
        return ZPS_E_STALE_VERSION;
    }
    // An empty name tells the caller that nobody came in between, whatever the string held before.
    if (lastUser)
        lastUser->clear();
    return S_OK;
}

HRESULT run_split_element_method(ManagerClass manager, std::string_view iface, std::string_view method,
                                 LONG token, const TransactionLabel& label, LONG uid,
                                 const std::function<HRESULT(Transaction&, CNetworkElement&)>& before,
                                 const std::function<bool()>& calls,
                                 const std::function<HRESULT(Transaction&, CNetworkElement&)>& after,
                                 const std::function<HRESULT(Transaction&, CNetworkElement&)>& whole,
                                 const ElementMethodOptions& options)
{
    // Declared outside both frames, since the work gathered in the first is run after it and
    // replayed in the second.
    CDeferredUnitWork children;
    bool ready = false;
    const HRESULT hr = run_element_method(
        manager, iface, method, token, label, uid,
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            // The frame may run this operation again when its transaction is retried, so a result
            // left by an earlier run must not count.
            ready = false;
            children.begin_gathering();
            const HRESULT read = before(tx, element);
            children.end_phase();
            // A failure after children gathered work: their stores would stay without their calls.
            if (FAILED(read) && children.empty())
                return read;
            // The children's gathered work cannot be used once the read has failed, so the method
            // is marked to run as a whole. The failure itself is not returned; the answer comes
            // from `whole`.
            if (FAILED(read))
                children.set_whole();
            ready = true;
            tx.Abort(); // what `before` stored is only for the calls to read
        },
        options);
    // Here ready is false if the frame refused the call before the operation ran, or if `before`
    // failed with nothing gathered. In both cases hr is the answer and no unit has been called.
    // Once ready is true, hr is no longer looked at.
    if (!ready)
        return hr;

    // The element is looked up afresh by uid, and its kind checked again, because the one seen in
    // the first frame may have gone or changed while no transaction was open. Of the options only
    // abortOnFailure and the version output are carried over; the backup lock is not asked a
    // second time.
    FrameCall call = later_step_frame(label);
    call.abortOnFailure = options.abortOnFailure;
    ElementTarget target;
    target.uid = uid;
    target.isKind = [manager](CNetworkElement& element) { return is_kind_of(manager, element); };
    target.status = StatusCheck::Off;
    target.version = options.version;
    // This must be tested before calls() is run: `whole` makes the unit calls itself, and they
    // would otherwise go out twice.
    if (children.whole())
        return run_element_frame(call, target, whole);
    // If calls() answers false, the children's work is left out but `after` still runs. It must
    // therefore find out for itself that the calls failed and return that failure.
    if (calls())
        children.run();
    return run_element_frame(call, target,
                             [&](Transaction& tx, CNetworkElement& element)
                             {
                                 // The phase is begun and ended inside the operation, so a retried
                                 // transaction replays from a phase of its own.
                                 children.begin_replaying();
                                 const HRESULT result = after(tx, element);
                                 children.end_phase();
                                 return result;
                             });
}
} // namespace zp::server
