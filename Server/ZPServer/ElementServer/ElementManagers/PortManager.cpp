// The port manager: the object's state and final release, the port properties and the port management.
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerArchive.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerServants.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PlanUtilities.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortFamilyFrame.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceLabel.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Com/Bstr.h"
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibBroadcast.h"
#include "BRENMARSHLibCards.h"

#include <Ice/Current.h>

#include <array>
#include <atomic>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using M = ManagerClass;

// Carries out the port manager's property, management and broadcast methods. Port methods run as
// work inside a transaction frame that looks the port up by its uid. Where the card or the modem
// is involved, the work is split: a frame that checks and prepares, the remote call with no
// transaction open, and a frame that stores the outcome. The servants near the end convert between
// wire and manager types and share one CPortManagerState per object, which ends through
// final_release on the main apartment.
constexpr const char* kPortPropertiesFacet = "IJBNPortProperties";
constexpr const char* kPortManagementFacet = "IJBNPortManagement";
constexpr const char* kBroadcastEditFacet = "IBroadcastEdit";
constexpr int kPortAddAttempts = 3;
constexpr ULONG kLastPortOfCard = 7; // a card has eight ports, 0 to 7

// Indexed by the family's value; None's slot stays empty because register_family_close turns it
// away. The local static is built on the first call, so a registration made while other files'
// globals are being initialised finds the table ready.
std::array<FamilyClose, 5>& port_family_closes()
{
    static std::array<FamilyClose, 5> closes;
    return closes;
}

// Counts the states that went through final_release, once each however often it is called.
std::atomic<long> g_portManagerReleases{0};

// The value itself indexes the table of closes, while m_used takes the value less one because None
// has no flag: the family of value 1 uses closes[1] and m_used[0].
std::size_t port_family_index(PortFamily family)
{
    return static_cast<std::size_t>(family);
}

// Null for an element of another type, which the property methods answer with
// ZPS_E_NO_SUCH_ELEMENT.
CJBNPort* port_as_jbn_port(CNetworkElement& element)
{
    return dynamic_cast<CJBNPort*>(&element);
}

void clear_general_record(B::GENERALPROP& general)
{
    general = B::GENERALPROP{};
}

// A read: a failure has nothing to undo; the version output where the method has one.
ElementMethodOptions port_read_options(LONG* version = nullptr)
{
    ElementMethodOptions options;
    options.abortOnFailure = false;
    options.version = version;
    return options;
}

// A write of the port: the ports' backup lock first; a failure undoes what was stored.
ElementMethodOptions port_write_options(LONG uid)
{
    ElementMethodOptions options;
    options.backupLock = backup_lock_check(BackupLockKind::Ports, uid);
    return options;
}
// SetAll and VerifyAndSetAll (with the version it was given and the last user's output). The stores are
// made once to read the push from (that frame is undone), the card is called outside any transaction, and
// the stores are made again with the card's answers in the next frame. A port switched off while it
// broadcasts leaves its modem's list first: the modem's route is stopped before the card is called, and
// the entry goes (whatever the modem answered, the port's flag is cleared) with the stores of the next
// frame, so that a failed push leaves both as they were.
HRESULT port_store_and_push(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                            B::GENERALPROP& general, const B::PORTHARDWAREPROP& hardware,
                            const B::NOTESPROP& notes, const B::JBNSTATUSPROP& status,
                            const LONG* versionNumber, std::string* lastUser)
{
    // These three carry the work from step to step: the first frame fills them, the call uses them
    // with no transaction open, and the last frame finishes them. The call dereferences `push`
    // unchecked, so it relies on push_begin having set it.
    std::shared_ptr<PortPropertyPush> push;
    bool leaving = false;
    BroadcastRouteStep leave;
    return run_split_element_method(
        M::JBNPortManager, kPortPropertiesFacet, method, token, label, uid,
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            // The first frame may be run again, so what an earlier try decided is reset; otherwise
            // a port that stopped broadcasting meanwhile would still be taken off the modem's
            // list.
            leaving = false;
            CJBNPort* port = port_as_jbn_port(element);
            if (!port)
                return ZPS_E_NO_SUCH_ELEMENT;
            // A stale version ends the method here, before the modem or the card is called. SetAll
            // passes null for both arguments, having no version to compare.
            if (const HRESULT stale = check_edit_version(*port, versionNumber, lastUser); FAILED(stale))
                return stale;
            if (port->store_all_leaves_modem_list(status))
            {
                leaving = true;
                port->begin_leaving_modem_list(tx, leave);
                // Off the list already: the stores below make no modem call of their own.
                port->m_status.m_broadcast = 0;
            }
            // store_all takes a writable record. The trial pass gets a copy, so whatever it writes
            // does not reach `general`, which the last frame needs as the caller sent it.
            B::GENERALPROP scratch = general;
            if (const HRESULT hr =
                    port->store_all(tx, &scratch, hardware, notes, status, CJBNPort::StoreAll::Logged);
                FAILED(hr))
                return hr;
            return port->push_begin(tx, port->make_request(tx, kPortPushClass, 2), push);
        },
        [&]
        {
            if (leaving)
                CZDA::run_broadcast_change(leave);
            return CJBNPort::run_push(*push);
        },
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CJBNPort* port = port_as_jbn_port(element);
            if (!port)
                return ZPS_E_NO_SUCH_ELEMENT;
            if (leaving)
            {
                // The modem's answer is not the method's; a copy, so that a retried frame ends it again.
                BroadcastRouteStep left = leave;
                (void)CZDA::end_broadcast_change(tx, left);
                // The first frame's clearing of this flag was undone with that frame, so it is
                // cleared again before store_all, which would otherwise meet a port still marked
                // as broadcasting.
                port->m_status.m_broadcast = 0;
            }
            if (const HRESULT hr =
                    port->store_all(tx, &general, hardware, notes, status, CJBNPort::StoreAll::Quiet);
                FAILED(hr))
                return hr;
            return port->push_end(tx, *push);
        },
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            // The undivided alternative: one frame, with set_all in place of the separate steps.
            CJBNPort* port = port_as_jbn_port(element);
            return port ? port->set_all(tx, &general, hardware, notes, status) : ZPS_E_NO_SUCH_ELEMENT;
        },
        port_write_options(uid));
}
} // namespace

HRESULT run_port_method(std::string_view iface, std::string_view method, LONG token,
                        const TransactionLabel& label, LONG uid, const data_steps::PortStep& op,
                        const ElementMethodOptions& options)
{
    return run_element_method(
        ManagerClass::JBNPortManager, iface, method, token, label, uid,
        // The frame has checked the kind: an element of the port manager is a CJBNPort.
        [&](Transaction& tx, CNetworkElement& element) { return op(tx, static_cast<CJBNPort&>(element)); },
        options);
}

data_steps::PortFrame port_frame(std::string_view iface, std::string_view method, LONG token,
                                 const TransactionLabel& label, LONG uid)
{
    // The returned frame outlives this call, so everything is captured by copy: the label as an
    // object, the two names as views onto their text.
    return [=](const data_steps::PortStep& step, bool abortOnFailure, TransactionKind kind)
    { return run_port_method(iface, method, token, label, uid, step, step_options(abortOnFailure, kind)); };
}

void register_family_close(PortFamily family, FamilyClose close)
{
    if (family == PortFamily::None)
        return;
    // A second registration for the same family replaces the first.
    port_family_closes()[port_family_index(family)] = std::move(close);
}

long port_manager_releases()
{
    return g_portManagerReleases.load();
}

// --- the object's state ---

CPortManagerState::CPortManagerState() = default;
// Destroying the state closes nothing; an open connection is closed by final_release, which has to
// run before the last reference goes.
CPortManagerState::~CPortManagerState() = default;

void CPortManagerState::begin_connect(PortFamily family)
{
    // Marked apart from connected(), so used() tells that an opening was begun, not that it
    // succeeded.
    if (family != PortFamily::None)
        m_used[port_family_index(family) - 1] = 1;
}

void CPortManagerState::connected(PortFamily family, LONG uid, LONG connectionId)
{
    // One connection is remembered, the latest: opening a second family overwrites the uid, id and
    // family of the first.
    m_connected = 1;
    m_uid = uid;
    m_connection = connectionId;
    m_lastFamily = family;
}

void CPortManagerState::disconnected(PortFamily family)
{
    // The end of an earlier family leaves the newer connection alone: after family 1 and then
    // family 2 connected, ending 1 keeps m_connected set, and final_release still closes 2.
    if (family == m_lastFamily)
        m_connected = 0;
}

bool CPortManagerState::used(PortFamily family) const
{
    // None is tested first because it has no flag, the index being one less than the family's
    // value.
    return family != PortFamily::None && m_used[port_family_index(family) - 1] != 0;
}

void CPortManagerState::final_release()
{
    if (m_released)
        return;
    // Set before the close runs, so a release that re-enters from it returns at once instead of
    // closing twice.
    m_released = true;
    // The family is the one of the connection this object opened last, remembered with it: the used flags
    // stay set for every family ever opened here and cannot tell.
    if (m_connected && m_lastFamily != PortFamily::None)
        if (const FamilyClose& close = port_family_closes()[port_family_index(m_lastFamily)])
            close(*this);
    // Cleared after the close, which is handed the state and can still read the connection it has
    // to end.
    m_connected = 0;
    planStep = nullptr;
    // Gives up the state's share of the plan utilities; a facet that shares them can keep them
    // alive longer.
    planUtilities.reset();
    ++g_portManagerReleases;
}

// --- IJBNPortProperties ---

HRESULT CPortManager::GetAll(LONG token, LONG uid, B::GENERALPROP& general, B::PORTHARDWAREPROP& hardware,
                             B::NOTESPROP& notes, B::JBNSTATUSPROP& status, LONG& psvTime,
                             LONG& versionNumber)
{
    // Cleared first, so a call refused by the frame returns empty records and not the caller's old
    // values. The version is not set here: it is filled through the output named in
    // port_read_options.
    clear_general_record(general);
    hardware = B::PORTHARDWAREPROP{};
    notes = B::NOTESPROP{};
    status = B::JBNSTATUSPROP{};
    psvTime = 0;
    return run_element_method(
        M::JBNPortManager, kPortPropertiesFacet, "GetAll", token, ZP_TX_LABEL("get_prop_jbn_port_mgr"), uid,
        [&](Transaction& tx, CNetworkElement& element)
        {
            CJBNPort* port = port_as_jbn_port(element);
            return port ? port->get_all(tx, &general, &hardware, &notes, &status, &psvTime)
                        : ZPS_E_NO_SUCH_ELEMENT;
        },
        port_read_options(&versionNumber));
}

HRESULT CPortManager::SetAll(LONG token, LONG uid, B::GENERALPROP& general,
                             const B::PORTHARDWAREPROP& hardware, const B::NOTESPROP& notes,
                             const B::JBNSTATUSPROP& status)
{
    return port_store_and_push("SetAll", token, ZP_TX_LABEL("set_prop_jbn_port_mgr"), uid, general, hardware,
                               notes, status, nullptr, nullptr);
}

HRESULT CPortManager::VerifyAndSetAll(LONG token, LONG uid, LONG versionNumber, B::GENERALPROP& general,
                                      const B::PORTHARDWAREPROP& hardware, const B::NOTESPROP& notes,
                                      const B::JBNSTATUSPROP& status, std::string& lastUser)
{
    lastUser.clear();
    return port_store_and_push("VerifyAndSetAll", token, ZP_TX_LABEL("verify_set_prop_jbn_port_mgr"), uid,
                               general, hardware, notes, status, &versionNumber, &lastUser);
}

HRESULT CPortManager::GetVersionNumber(LONG token, LONG uid, LONG& versionNumber)
{
    // The work is empty; the version comes from the frame, which fills the output named in the
    // options.
    return run_element_method(
        M::JBNPortManager, kPortPropertiesFacet, "GetVersionNumber", token,
        ZP_TX_LABEL("get_version_number_jbn_port_mgr"), uid,
        [](Transaction&, CNetworkElement&) { return S_OK; }, port_read_options(&versionNumber));
}

HRESULT CPortManager::GetReportData(LONG token, LONG uid, std::string& qnbLabel, std::string& qnbLocation,
                                    SHORT& slotNumber, SHORT& portNumber, std::string& portLocation,
                                    double& testPointComp, double& maxInputPower)
{
    qnbLabel.clear();
    qnbLocation.clear();
    slotNumber = 0;
    portNumber = 0;
    portLocation.clear();
    testPointComp = 0;
    maxInputPower = 0;
    return run_element_method(
        M::JBNPortManager, kPortPropertiesFacet, "GetReportData", token,
        ZP_TX_LABEL("get_report_data_jbn_port_mgr"), uid,
        [&](Transaction& tx, CNetworkElement& element)
        {
            // The outputs go in as one aggregate, matched to its members by position, so their
            // order here must follow that of the type.
            return element.get_report_data(tx, {&qnbLabel, &qnbLocation, &slotNumber, &portNumber,
                                                &portLocation, &testPointComp, &maxInputPower});
        },
        port_read_options());
}

// Takes no token, so 0 is passed to the frame. Port and card are both given as positions. The
// unit's address is read through the card, which is why a port without a parent is refused.
HRESULT CPortManager::GetJBNPortID(LONG uid, LONG& cardId, LONG& portId, std::string& serverAddress,
                                   std::string& unitAddress)
{
    const auto clearAll = [&]
    {
        cardId = 0;
        portId = 0;
        serverAddress.clear();
        unitAddress.clear();
    };
    clearAll();
    const HRESULT hr = run_element_method(
        M::JBNPortManager, kPortPropertiesFacet, "GetJBNPortID", 0, ZP_TX_LABEL("get_jbnport_id"), uid,
        [&](Transaction& tx, CNetworkElement& element) -> HRESULT
        {
            CNetworkElement* card = element.get_parent(tx);
            if (!card)
                return ZPS_E_NO_SUCH_ELEMENT;
            portId = element.get_position();
            cardId = card->get_position();
            zp::com::CBstr own;
            // Attach takes over the string that get_local_ip_address returns, so `own` frees it at
            // the end of the block.
            own.Attach(get_local_ip_address());
            serverAddress = own.ToString();
            unitAddress = card->get_ip_address(tx);
            return S_OK;
        },
        port_read_options());
    // The work may have filled some outputs before the frame failed, so all four are cleared
    // again.
    if (FAILED(hr))
        clearAll();
    return hr;
}

// --- IJBNPortManagement ---

HRESULT CPortManager::AddJBNPort(LONG token, ULONG hardwareId, LONG parentUid)
{
    // Past the card's eight ports the number would index beyond the card's port arrays.
    if (hardwareId > kLastPortOfCard)
        return E_INVALIDARG;
    // A std::string cannot be built from null, so a missing database name becomes an empty path.
    const char* name = get_database_name();
    const std::string path = name ? name : "";
    const FrameCall call = frame_call(M::JBNPortManager, kPortManagementFacet, "AddJBNPort", token,
                                      ZP_TX_LABEL("add_jbn_port_to_mgr"));
    // The frames after the first: the rights were checked once.
    FrameCall later = call;
    later.checkRights = false;
    // Both wrappers hold `call` and `later` by reference, so they are good for the length of this
    // method and must not be kept beyond it.
    const CJBNPort::PortFrame first = [&](const std::function<HRESULT(Transaction&)>& work)
    { return run_frame(call, work); };
    const CJBNPort::PortFrame frame = [&](const std::function<HRESULT(Transaction&)>& work)
    { return run_frame(later, work); };
    // Each attempt calls the card outside the frames; a failed one leaves nothing, so that the next
    // attempt's port is the only one there.
    HRESULT result = E_UNEXPECTED;
    // Each pass registers a new port and gives it its plan, and success of both ends the loop.
    // After a failed plan the port is deleted and the next pass starts over, so three failing
    // plans end with the third failure as the answer.
    for (int attempt = 0; attempt < kPortAddAttempts; ++attempt)
    {
        // Zero until register_new_port assigns one; after a failure this tells whether the attempt
        // got as far as a port.
        LONG uid = 0;
        // The rights are checked once, in the first attempt's first frame.
        result = CJBNPort::register_new_port(attempt == 0 ? first : frame, frame, path,
                                             static_cast<LONG>(hardwareId), parentUid, uid);
        if (FAILED(result))
        {
            // Out of memory, or a frame that refused the call (its rights): no further attempt.
            if (uid == 0)
                break;
            // Reached only with a uid, so the first attempt got past the frame that checks the
            // rights; that is why the later attempts may use frames without the check.
            continue;
        }
        // The port's first plan, in the plan utilities' own frames.
        result = m_state->planStep ? m_state->planStep(uid) : S_OK;
        if (SUCCEEDED(result))
            break;
        (void)run_frame(later,
                        [&](Transaction& tx)
                        {
                            // A port that is already gone needs no deleting. The cleanup's own
                            // result is dropped, so `result` keeps the plan's failure.
                            if (CNetworkElement* port = find_element(tx, uid))
                                tx.Delete(port);
                            return S_OK;
                        });
    }
    return result;
}

// --- IBroadcastEdit ---

namespace
{
HRESULT run_broadcast_method(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                             const std::function<HRESULT(Transaction&, CJBNPort&)>& op, bool write)
{
    ElementMethodOptions options = write ? port_write_options(uid) : port_read_options();
    return run_element_method(
        M::JBNPortManager, kBroadcastEditFacet, method, token, label, uid,
        [&](Transaction& tx, CNetworkElement& element)
        {
            CJBNPort* port = port_as_jbn_port(element);
            return port ? op(tx, *port) : ZPS_E_NO_SUCH_ELEMENT;
        },
        options);
}

// A change of the port's broadcast entry in three steps (BroadcastRouteStep): `check` and the modem's begin
// in the method's frame (the rights, the port looked up, its backup lock), the route call outside any
// transaction, then the modem's end and, when it succeeded, `stored` on the port in a frame of its own (no
// rights asked again). A port without its modem answers E_UNEXPECTED.
HRESULT run_broadcast_change(std::string_view method, LONG token, const TransactionLabel& label, LONG uid,
                             BroadcastRouteStep& step,
                             const std::function<HRESULT(Transaction&, CJBNPort&)>& check,
                             const std::function<void(Transaction&, CJBNPort&)>& stored)
{
    const HRESULT begun = run_broadcast_method(
        method, token, label, uid,
        [&](Transaction& tx, CJBNPort& port) -> HRESULT
        {
            // `check` runs first because it may fill fields of `step`, as AddToBroadcast does with
            // the two route values, and the modem is given that step next.
            if (const HRESULT hr = check(tx, port); FAILED(hr))
                return hr;
            const LONG modemUid = port.get_master_zda_uid(tx, 0);
            // A uid of 0, a uid with no element and an element that is not a CZDA all come out as
            // null here.
            auto* modem = modemUid != 0 ? dynamic_cast<CZDA*>(find_element(tx, modemUid)) : nullptr;
            if (!modem)
                return E_UNEXPECTED;
            modem->begin_broadcast_change(tx, step);
            // A refusal before the unit call is the answer, with nothing stored.
            return step.unitCall ? S_OK : step.answer;
        },
        true);
    // Without a unit call the frame's answer stands, be it success or refusal, and neither the end
    // step nor `stored` runs.
    if (FAILED(begun) || !step.unitCall)
        return begun;
    CZDA::run_broadcast_change(step);
    return run_frame(later_step_frame(label),
                     [&](Transaction& tx) -> HRESULT
                     {
                         const HRESULT hr = CZDA::end_broadcast_change(tx, step);
                         if (FAILED(hr))
                             return hr;
                         // Looked up again, since the pointer of the first frame belonged to a
                         // transaction that has ended. A port deleted in the meantime is passed
                         // over, and the modem's result is still the answer.
                         CNetworkElement* element = find_element(tx, uid);
                         if (CJBNPort* port = element ? port_as_jbn_port(*element) : nullptr)
                             stored(tx, *port);
                         return hr;
                     });
}

// The default object of the broadcast entries, or null without the root.
CBroadcastProperties* broadcast_default(Transaction& tx)
{
    return tx.Get(tx.RootRef<CBroadcastProperties>("broadcastDefault"));
}

HRESULT run_default_broadcast(std::string_view method, LONG token, const TransactionLabel& label,
                              const std::function<HRESULT(CBroadcastProperties&)>& op)
{
    const FrameCall call = frame_call(M::JBNPortManager, kBroadcastEditFacet, method, token, label);
    return run_frame(call,
                     [&](Transaction& tx)
                     {
                         CBroadcastProperties* defaults = broadcast_default(tx);
                         // A database without the root gives ZPS_E_ROOT_MISSING, which
                         // VerifyAndSetDefaultBroadcast turns into another code.
                         return defaults ? op(*defaults) : ZPS_E_ROOT_MISSING;
                     });
}
} // namespace

HRESULT CPortManager::AddToBroadcast(LONG token, LONG uid)
{
    BroadcastRouteStep step;
    step.kind = BroadcastRouteStep::Kind::Add;
    step.portUid = uid;
    return run_broadcast_change(
        "AddToBroadcast", token, ZP_TX_LABEL("add_bcast_jbn_port_mgr"), uid, step,
        [&](Transaction& tx, CJBNPort& port) -> HRESULT
        {
            if (!port.request_connection(tx))
                return ZPS_E_NOT_CONNECTED;
            // A port already marked as broadcasting is refused before the modem is asked, so a
            // repeated add makes no second route.
            if (port.m_status.m_broadcast)
                return ZPS_E_ROUTE_EXISTS;
            CNetworkElement* card = port.get_parent(tx);
            if (!card)
                return E_UNEXPECTED;
            // The route's two values are the card's position and the port's number, cut to 16
            // bits. They must be in `step` before run_broadcast_change hands it to the modem.
            step.value1 = static_cast<USHORT>(card->get_position());
            step.value2 = static_cast<USHORT>(port.m_portNumber);
            return S_OK;
        },
        [](Transaction& tx, CJBNPort& port)
        {
            // Runs after the modem's end step has succeeded, so the flag and the notice do not get
            // ahead of the route.
            port.m_status.m_broadcast = 1;
            port.notify_name_and_state(tx, true);
        });
}

HRESULT CPortManager::RemoveFromBroadcast(LONG token, LONG uid)
{
    BroadcastRouteStep step;
    step.kind = BroadcastRouteStep::Kind::Remove;
    step.portUid = uid;
    return run_broadcast_change(
        "RemoveFromBroadcast", token, ZP_TX_LABEL("remove_bcast_jbn_port_mgr"), uid, step,
        [](Transaction& tx, CJBNPort& port) -> HRESULT
        {
            if (!port.m_status.m_broadcast)
                return ZPS_E_NOT_BROADCASTING;
            // The card itself is not used here; a port without one is refused as in
            // AddToBroadcast.
            return port.get_parent(tx) ? S_OK : E_UNEXPECTED;
        },
        [](Transaction& tx, CJBNPort& port) { port.leave_broadcast(tx); });
}

HRESULT CPortManager::GetBroadcastProperties(LONG token, LONG uid, ULONG& version, B::BROADCASTPROP& prop)
{
    // 0 stays in place when the frame refuses the call before the port is read.
    version = 0;
    return run_broadcast_method(
        "GetBroadcastProperties", token, ZP_TX_LABEL("get_bcast_jbn_port_mgr"), uid,
        [&](Transaction& tx, CJBNPort& port) { return port.get_broadcast_properties(tx, &version, &prop); },
        false);
}

namespace
{
// The plain set and the verifying set differ in the version put into the step, 0 for the plain
// one. A port that is not broadcasting is refused before the modem is asked. The last function is
// empty because the port's own broadcast flag does not change.
HRESULT change_broadcast_properties(std::string_view method, const TransactionLabel& label, LONG token,
                                    LONG uid, ULONG version, const B::BROADCASTPROP& prop)
{
    BroadcastRouteStep step;
    step.kind = BroadcastRouteStep::Kind::Modify;
    step.portUid = uid;
    step.version = version;
    // The step holds a copy of its own, so the record does not depend on the caller's argument
    // during the route call.
    step.properties = std::make_shared<const B::BROADCASTPROP>(prop);
    return run_broadcast_change(
        method, token, label, uid, step,
        [](Transaction&, CJBNPort& port)
        { return port.m_status.m_broadcast ? S_OK : ZPS_E_NOT_BROADCASTING; },
        [](Transaction&, CJBNPort&) {});
}
} // namespace

HRESULT CPortManager::SetBroadcastProperties(LONG token, LONG uid, const B::BROADCASTPROP& prop)
{
    return change_broadcast_properties("SetBroadcastProperties", ZP_TX_LABEL("set_bcast_jbn_port_mgr"), token,
                                       uid, 0, prop);
}

HRESULT CPortManager::VerifyAndSetBroadcastProperties(LONG token, LONG uid, ULONG version,
                                                      const B::BROADCASTPROP& prop)
{
    return change_broadcast_properties("VerifyAndSetBroadcastProperties",
                                       ZP_TX_LABEL("verify_set_bcast_jbn_port_mgr"), token, uid, version,
                                       prop);
}

HRESULT CPortManager::GetDefaultBroadcast(LONG token, ULONG& version, B::BROADCASTPROP& prop)
{
    version = 0;
    return run_default_broadcast("GetDefaultBroadcast", token, ZP_TX_LABEL("get_default_bcast_jbn_port_mgr"),
                                 [&](CBroadcastProperties& defaults)
                                 {
                                     // The counter is given out as it is, without the plus one of
                                     // the default plan's version, and
                                     // VerifyAndSetDefaultBroadcast compares it the same way: a
                                     // counter of 5 is matched by 5.
                                     version = static_cast<ULONG>(defaults.m_editVersion);
                                     defaults.to_record(prop);
                                     return S_OK;
                                 });
}

HRESULT CPortManager::SetDefaultBroadcast(LONG token, const B::BROADCASTPROP& prop)
{
    return run_default_broadcast("SetDefaultBroadcast", token, ZP_TX_LABEL("set_bcast_default_jbn_port_mgr"),
                                 [&](CBroadcastProperties& defaults)
                                 {
                                     // Stored without a look at the version: of two editors the
                                     // later one wins.
                                     defaults.assign(prop);
                                     return S_OK;
                                 });
}

HRESULT CPortManager::VerifyAndSetDefaultBroadcast(LONG token, ULONG version, const B::BROADCASTPROP& prop)
{
    const HRESULT hr = run_default_broadcast("VerifyAndSetDefaultBroadcast", token,
                                             ZP_TX_LABEL("verify_set_bcast_default_jbn_port_mgr"),
                                             [&](CBroadcastProperties& defaults)
                                             {
                                                 // Compared in the same transaction as the store, so
                                                 // no other change can slip in after the check.
                                                 if (version != static_cast<ULONG>(defaults.m_editVersion))
                                                     return ZPS_E_VERSION_MISMATCH;
                                                 defaults.assign(prop);
                                                 return S_OK;
                                             });
    // With no default object no version can match, so the missing root is reported as a mismatch;
    // the other two default methods return the root's code as it is.
    return hr == ZPS_E_ROOT_MISSING ? ZPS_E_VERSION_MISMATCH : hr;
}

HRESULT CPortManager::LockForBackup(LONG unitUid)
{
    // Affects the writes whose options come from port_write_options and the plan store of the plan
    // utilities, which both ask for the lock of the Ports kind. No token is taken and no frame is
    // run.
    set_backup_lock(BackupLockKind::Ports, {true, unitUid});
    return S_OK;
}

HRESULT CPortManager::UnlockForBackup(LONG)
{
    // Any uid lifts the lock.
    set_backup_lock(BackupLockKind::Ports, {false, 0});
    return S_OK;
}

// --- the facets ---

namespace
{
class CPortPropertiesServant final
    : public CLabelledPropertiesServant<B::IJBNPortProperties, CPortManager, B::PORTHARDWAREPROP>
{
public:
    explicit CPortPropertiesServant(std::shared_ptr<CPortManagerState> state)
        : CLabelledPropertiesServant(std::move(state))
    {
    }

    int GetAll(int token, int uid, B::GENERALPROP& general, B::PORTHARDWAREPROP& hardware,
               B::NOTESPROP& notes, B::JBNSTATUSPROP& status, int& psvTime, int& versionNumber,
               const Ice::Current&) override
    {
        // The manager writes LONG where the wire has int. The version starts at 0 here because the
        // manager's GetAll does not clear it, so 0 goes out when the frame stops before filling
        // it.
        LONG time = 0;
        LONG version = 0;
        const HRESULT hr = m_manager.GetAll(token, uid, general, hardware, notes, status, time, version);
        psvTime = time;
        versionNumber = version;
        return hr;
    }
    int PurgePerformance(int token, int uid, int& time, const Ice::Current&) override
    {
        // Starts from the value passed in, so a purge that does not write it hands the same value
        // back. The purge goes to the performance view, not through m_manager.
        LONG out = time;
        const HRESULT hr = CPerformanceDataView::PurgePerformance(token, uid, out);
        time = out;
        return hr;
    }
    int GetReportData(int token, int uid, std::string& qnbLabel, std::string& qnbLocation, short& slotNumber,
                      short& portNumber, std::string& portLocation, double& testPointComp,
                      double& maxInputPower, const Ice::Current&) override
    {
        return m_manager.GetReportData(token, uid, qnbLabel, qnbLocation, slotNumber, portNumber,
                                       portLocation, testPointComp, maxInputPower);
    }
    int GetJBNPortID(int uid, int& cardId, int& portId, std::string& serverAddress, std::string& unitAddress,
                     const Ice::Current&) override
    {
        LONG card = 0;
        LONG port = 0;
        const HRESULT hr = m_manager.GetJBNPortID(uid, card, port, serverAddress, unitAddress);
        cardId = card;
        portId = port;
        return hr;
    }
};

class CPortManagementServant final : public CBackupLockServant<B::IJBNPortManagement, CPortManager>
{
public:
    explicit CPortManagementServant(std::shared_ptr<CPortManagerState> state)
        : CBackupLockServant(std::move(state))
    {
    }

    int AddJBNPort(int token, int hardwareId, int parentUid, const Ice::Current&) override
    {
        // A negative id turns into a huge unsigned number, -1 into 4294967295, and is refused by
        // the manager's check against port 7.
        return m_manager.AddJBNPort(token, static_cast<ULONG>(hardwareId), parentUid);
    }
};

class CBroadcastEditServant final : public B::IBroadcastEdit
{
public:
    explicit CBroadcastEditServant(std::shared_ptr<CPortManagerState> state) : m_manager(std::move(state)) {}

    int AddToBroadcast(int token, int uid, const Ice::Current&) override
    {
        return m_manager.AddToBroadcast(token, uid);
    }
    int RemoveFromBroadcast(int token, int uid, const Ice::Current&) override
    {
        return m_manager.RemoveFromBroadcast(token, uid);
    }
    int GetBroadcastProperties(int token, int uid, int& version, B::BROADCASTPROP& prop,
                               const Ice::Current&) override
    {
        // Versions are ULONG in the manager and int on the wire. The casts both ways keep the
        // bits, so a version read here can be sent back unchanged to the verifying method.
        ULONG current = 0;
        const HRESULT hr = m_manager.GetBroadcastProperties(token, uid, current, prop);
        version = static_cast<int>(current);
        return hr;
    }
    int SetBroadcastProperties(int token, int uid, B::BROADCASTPROP prop, const Ice::Current&) override
    {
        return m_manager.SetBroadcastProperties(token, uid, prop);
    }
    int VerifyAndSetBroadcastProperties(int token, int uid, int version, B::BROADCASTPROP prop,
                                        const Ice::Current&) override
    {
        return m_manager.VerifyAndSetBroadcastProperties(token, uid, static_cast<ULONG>(version), prop);
    }
    int GetDefaultBroadcast(int token, int& version, B::BROADCASTPROP& prop, const Ice::Current&) override
    {
        ULONG current = 0;
        const HRESULT hr = m_manager.GetDefaultBroadcast(token, current, prop);
        version = static_cast<int>(current);
        return hr;
    }
    int SetDefaultBroadcast(int token, B::BROADCASTPROP prop, const Ice::Current&) override
    {
        return m_manager.SetDefaultBroadcast(token, prop);
    }
    int VerifyAndSetDefaultBroadcast(int token, int version, B::BROADCASTPROP prop,
                                     const Ice::Current&) override
    {
        return m_manager.VerifyAndSetDefaultBroadcast(token, static_cast<ULONG>(version), prop);
    }

private:
    CPortManager m_manager;
};

// The final release on the main apartment: at once when the run time ends the object there (a Release),
// else queued for it (a link that closed or went silent is reported on a thread of the run time).
void port_release_on_apartment(const std::shared_ptr<CPortManagerState>& state)
{
    // Without an apartment there is no thread to hand the release to, so it runs at once. The
    // queued forms copy the shared pointer, which keeps the state alive until its release has run.
    zp::remote::CApartment* apartment = zp::remote::CRemoteRuntime::Apartment();
    if (!apartment || apartment->IsApartmentThread())
    {
        state->final_release();
        return;
    }
    // Outside any outgoing call of the main thread, as window work, so that it never runs nested in a frame.
    if (auto* loop = dynamic_cast<zp::remote::CMessageLoop*>(apartment))
        loop->PostMessage([state] { state->final_release(); });
    else
        apartment->Post([state] { state->final_release(); });
}
} // namespace

std::shared_ptr<CPortManagerState> make_port_manager_state()
{
    auto state = std::make_shared<CPortManagerState>();
    state->planUtilities = std::make_shared<ServerMonitoringPlanUtilities>();
    // The step holds the utilities weakly, so it does not by itself keep them alive after
    // final_release lets them go.
    state->planStep =
        [utilities = std::weak_ptr<ServerMonitoringPlanUtilities>(state->planUtilities)](LONG uid)
    {
        // A strong reference for the length of the call. Once the utilities are gone the step
        // fails with E_UNEXPECTED, which AddJBNPort treats like any failed plan: it deletes the
        // port.
        const auto held = utilities.lock();
        return held ? held->verify_and_modify(uid) : E_UNEXPECTED;
    };
    return state;
}

void add_port_manager_facets(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state)
{
    // The three facets share one state, so AddJBNPort finds the plan step that
    // make_port_manager_state put there.
    made.facets[kPortPropertiesFacet] = std::make_shared<CPortPropertiesServant>(state);
    made.facets[kPortManagementFacet] = std::make_shared<CPortManagementServant>(state);
    made.facets[kBroadcastEditFacet] = std::make_shared<CBroadcastEditServant>(state);
    // The callback's copy keeps the state alive until the callback itself is dropped, even when
    // the facets have gone first.
    made.destroyed = [state] { port_release_on_apartment(state); };
}
} // namespace zp::server
