// The port element: construction, the virtual operations, registration and first setup, the read from the
// card, the property records, the notifications and the destruction.
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPortInternal.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNShared.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Common/ZPDateTime.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "ObjectStore/Dictionary.h"

#include "BRENMARSHLibRecords.h"

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace zp::server
{
using zp::com::CBstr;

// Keeps one port of a card in the central database in step with the card itself. Card calls of the
// first setup run outside transactions: a read gathers its values as small store functions, a
// later frame applies them, and the measurement setup follows the same prepare, call, store
// pattern. Edits and changes of the parent's state are stored first and then pushed through a
// request, whose class picks the handler from one table. Broadcasting is recorded twice, in
// m_broadcast and on the modem's list, so paths that end it must deal with both. Destruction
// closes connections first and removes the port's entries afterwards.
ZP_REGISTER_PERSISTENT(CJBNPort)

namespace
{
namespace B = Zephrin::Brenmarsh;

// The two ends of an inclusive range: a gone alarm whose event type lies from 24 to 29 goes to
// limit_alarm_notice, see handle_device_event.
constexpr LONG kPortEventLimitViolation = 24;    // EVENT_PORT_LIMIT_VIOLATION
constexpr LONG kPortEventIntervalThreshold = 29; // EVENT_PORT_LIMIT_VIOLATION_THRESH_5
constexpr const char* kHierarchyPortName = "JBNPort";

DATE port_now_utc()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}

// Turns a port's own setting and the parent's "off" flag into the 0 or 1 the driver takes. Any
// nonzero own value counts as on: own 1 with parentOff 0 gives 1, own 1 with parentOff 1 gives 0.
SHORT effective_flag(LONG own, LONG parentOff)
{
    return own && !parentOff ? 1 : 0;
}
} // namespace

CJBNPort::CJBNPort(const std::string& databasePath) : CChildElement(databasePath) {}

// --- the virtual operations ---

HRESULT CJBNPort::get_report_data(Transaction& tx, const ElementReportData& out)
{
    CNetworkElement* parent = get_parent(tx);
    if (!parent)
        return E_UNEXPECTED;
    // The parent fills its outputs first. The port's own are written even when that fails, so a
    // caller must go by the result and not by which outputs changed.
    const HRESULT hr = parent->get_report_data(tx, out);
    if (out.testPointComp)
        *out.testPointComp = m_testPointComp;
    if (out.maxInputPower)
        *out.maxInputPower = m_maxInputPower;
    // The port number is stored from 0 and reported from 1: stored 0 is shown as 1, stored 7 as 8.
    if (out.portNumber)
        *out.portNumber = static_cast<SHORT>(m_portNumber + 1);
    if (out.portLocation)
        *out.portLocation = m_general.m_location.str();
    return hr;
}

// Takes over the parent's three flags and pushes to the card only when the change matters to this
// port. The new values are stored before anything is decided, because the push works on the stored
// state.
HRESULT CJBNPort::take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                                    LONG parentAlarmsOff)
{
    const LONG oldDisabled = m_status.m_parentDisabled;
    const LONG oldLimitsOff = m_status.m_parentLimitsOff;
    const LONG oldAlarmsOff = m_status.m_parentAlarmsOff;
    m_status.m_parentDisabled = parentDisabled;
    m_status.m_parentLimitsOff = parentLimitsOff;
    m_status.m_parentAlarmsOff = parentAlarmsOff;
    const bool disabledChanged = oldDisabled != parentDisabled;
    const bool limitsChanged = oldLimitsOff != parentLimitsOff;
    if (!disabledChanged && !limitsChanged && oldAlarmsOff == parentAlarmsOff)
        return S_OK;

    // Marks a port that comes back into effect: the parent's block went away and the port's own
    // flag is on. With oldDisabled 1, parentDisabled 0 and m_enabled 1 the mark is set; with
    // m_enabled 0 the port stays off and nothing is marked.
    if ((oldDisabled && !parentDisabled && m_status.m_enabled) ||
        (oldAlarmsOff && !parentAlarmsOff && m_status.m_alarmsEnabled))
        m_reEnabled = 1;
    // A port that its parent disables must not go on broadcasting, and it leaves the modem's list
    // before the push below.
    if (!oldDisabled && parentDisabled && m_status.m_broadcast)
        leave_modem_list_before_push(tx);
    // A change of the alarm flag has no term of its own here: alarms switched off by the parent
    // cause no push by themselves, alarms switched on again do so through m_reEnabled. A mark
    // still set from earlier also leads to a push.
    if ((m_status.m_enabled && disabledChanged) || (m_status.m_limitsEnabled && limitsChanged) || m_reEnabled)
        return push_properties_to_hardware(tx, make_request(tx, kPortPushClass, 2));
    return S_OK;
}

// --- requests ---

std::unique_ptr<CElementEvent> CJBNPort::make_request(Transaction& tx, USHORT eventClass, USHORT eventCode)
{
    return make_element_request(tx, *this, eventClass, eventCode);
}

// Looks the request class up in a fixed table and gives nullptr for a class without a handler,
// which run_request treats as nothing to do. A new entry needs the array size raised with it, as
// surplus entries do not compile.
CJBNPort::Handler CJBNPort::handler_of(USHORT eventClass)
{
    static constexpr std::array<std::pair<USHORT, Handler>, 12> kHandlers{{
        {kPortSetupClass, &CJBNPort::first_setup},
        {kPortPlanPushClass, &CJBNPort::push_plan_changes},
        {kPortPlanTakeOverClass, &CJBNPort::take_over_card_plan},
        {kPortFullPlanPushClass, &CJBNPort::push_full_plan},
        {kPortPushClass, &CJBNPort::push_properties_to_hardware},
        {kPortAckLimitClass, &CJBNPort::ack_limit_on_card},
        {kPortRefreshClass, &CJBNPort::refresh_from_hardware},
        {kPortHardwarePushClass, &CJBNPort::push_hardware_properties},
        {kPortLiveConnectClass, &CJBNPort::mv_connect_driver},
        {kPortDemodConnectClass, &CJBNPort::demod_connect_driver},
        {kPortArchiveConnectClass, &CJBNPort::connect_archive},
        {kPortArchivePurgeClass, &CJBNPort::purge_archive},
    }};
    for (const auto& [cls, handler] : kHandlers)
        if (cls == eventClass)
            return handler;
    return nullptr;
}

// Runs a request and takes ownership of it: the handler receives it, and a request of an unknown
// class is freed here on return and answered with S_OK, like a null one.
HRESULT CJBNPort::run_request(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    if (!event)
        return S_OK;
    // The class is read before the request is moved into the handler; afterwards the pointer here
    // is empty.
    const Handler handler = handler_of(event->m_eventClass);
    return handler ? (this->*handler)(tx, std::move(event)) : S_OK;
}

// Null when the port has no parent or its parent is not a card, so callers must test the result
// before they ask for the slot.
CJBN* CJBNPort::get_card(Transaction& tx)
{
    return dynamic_cast<CJBN*>(get_parent(tx));
}

// Tests one separate alarm field and then a run of fields with both ends included. The loop counts
// through the ALARM_ID values, so it depends on the threshold fields staying next to each other in
// that numbering.
bool CJBNPort::has_threshold_alarm() const
{
    if (m_alarmIds[ALARM_ID_THRESHOLD_VIOLATION] != 0)
        return true;
    for (int field = ALARM_ID_THRESHOLD_1; field <= ALARM_ID_INTERVAL_THRESHOLD; ++field)
        if (m_alarmIds[field] != 0)
            return true;
    return false;
}

bool CJBNPort::has_any_alarm() const
{
    for (const LONG id : m_alarmIds)
        if (id != 0)
            return true;
    return false;
}

// --- registration and first setup ---

HRESULT CJBNPort::begin_register(Transaction& tx, LONG portNumber, LONG parentUid)
{
    // The hierarchy is obtained before anything is changed, so a failure here leaves nothing to
    // undo.
    const auto update = element_hierarchy_update();
    if (!update)
    {
        log_port("Unable to add JBNPort", 0, m_lUID);
        return kPortNotRegistered;
    }
    m_portNumber = portNumber;
    // All the work is in the condition: RemoveFirst takes one entry out each time and gives an
    // empty result once the collection is empty, which ends the loop.
    if (auto* copies = tx.Get(m_planCopies))
        while (copies->RemoveFirst())
        {
        }
    clear_connection_slots();

    auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
    if (elements)
        elements->Insert(m_lUID, this);
    if (FAILED(update->Add(element_hierarchy_entry(*this, parentUid, ELEMENT_JBNPORT, kHierarchyPortName))))
    {
        log_port("Unable to add JBN Port to hierarchy", 0, m_lUID);
        // Nothing stays behind: the collection entry made above goes again.
        if (elements)
            elements->RemoveAll(m_lUID);
        return kPortNotRegistered;
    }
    return S_OK;
}

// The measurement setup of a new port on its card, prepared in a frame and made outside it.
struct CJBNPort::MeasurementSetup
{
    // A failure found before the card is called, and the status word it leaves.
    HRESULT hr = S_OK;
    // Goes into the port's m_statusWord in the last frame of the setup. It starts with the value
    // that a successful setup leaves.
    HRESULT statusWord = ZPS_S_VIA_PARENT;
    zp::com::ComPtr<IJBN1MonCfg> config;
    CBstr server;
    CBstr unit;
    USHORT slot = 0;
    USHORT port = 0;
    // Worked out inside the frame, because the port object is not available while the card is
    // being called.
    SHORT limitState = 0;
};

// Copies everything the driver calls need out of the port and its card. True means that `setup` is
// complete and run_measurement_setup may be called; on false, setup.hr holds the failure and
// setup.statusWord the value to store.
bool CJBNPort::prepare_measurement_setup(Transaction& tx, const std::string& unitAddress,
                                         MeasurementSetup& setup)
{
    // Done before the checks, so name and state are reported even when the setup cannot go on.
    notify_name_and_state(tx, true);
    CJBN* card = get_card(tx);
    if (!card)
    {
        setup.hr = kPortFirstSetupFailed;
        setup.statusWord = kPortFirstSetupFailed;
        return false;
    }
    // This failure keeps the driver's own code as the result and leaves ZPS_S_VIA_PARENT as the
    // status word, whereas the other failures here put kPortFirstSetupFailed into both.
    if (const HRESULT created = make_driver_object(setup.config); FAILED(created))
    {
        setup.hr = created;
        setup.statusWord = ZPS_S_VIA_PARENT;
        return false;
    }
    setup.server.Attach(get_local_ip_address());
    if (setup.server.IsNull())
    {
        setup.hr = kPortFirstSetupFailed;
        setup.statusWord = kPortFirstSetupFailed;
        return false;
    }
    // Asked last, so that no connection is requested when the card, the driver object or the
    // server's address is missing.
    if (!request_connection(tx))
    {
        setup.hr = kPortFirstSetupFailed;
        setup.statusWord = kPortFirstSetupFailed;
        return false;
    }
    setup.unit = CBstr(unitAddress);
    setup.slot = static_cast<USHORT>(card->get_position());
    setup.port = static_cast<USHORT>(m_portNumber);
    setup.limitState = effective_flag(m_status.m_limitsEnabled, m_status.m_parentLimitsOff);
    return true;
}

// Makes the card calls with nothing but `setup`, so it needs no transaction. It must only run
// after prepare_measurement_setup returned true, because setup.config is used without a test.
// Whatever call fails, the caller sees kPortFirstSetupFailed; a success code is passed on as the
// driver gave it.
HRESULT CJBNPort::run_measurement_setup(MeasurementSetup& setup)
{
    // The first failure in call order, else the last call's own code.
    IJBN1MonCfg& config = *setup.config;
    HRESULT hr = config.Connect(setup.server.Get(), setup.unit.Get(), setup.slot, setup.port);
    if (FAILED(hr))
        hr = ZPS_E_NO_CONNECTION;
    else
    {
        hr = config.InitMeasConfig();
        if (SUCCEEDED(hr))
            hr = config.PutLimitState(setup.limitState);
        (void)config.Disconnect();
    }
    // Releases the driver object here, before the last frame opens, and not when `setup` goes out
    // of scope.
    setup.config = nullptr;
    if (FAILED(hr))
    {
        setup.statusWord = kPortFirstSetupFailed;
        return kPortFirstSetupFailed;
    }
    setup.statusWord = ZPS_S_VIA_PARENT;
    return hr;
}

// Only queues the setup. The S_OK says nothing about its outcome, which shows later in the port's
// status word.
HRESULT CJBNPort::first_setup(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    // Asked inside the caller's frame: made once the outermost frame has ended.
    std::string unit = event ? std::move(event->m_text) : std::string();
    event.reset();
    // Path, uid and unit address are copied into the queued work, which must not use `this`: it
    // runs after the transaction that this object belongs to.
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    run_after_outermost_transaction("port_setup:" + std::to_string(uid),
                                    [path, uid, unit] { (void)run_first_setup(path, uid, unit); });
    return S_OK;
}

// The queued form of the first setup: a read-only frame fetches the slot and port number, then the
// shared steps run with takeBack false, so a port whose setup fails stays in the database with its
// status word.
HRESULT CJBNPort::run_first_setup(const std::string& path, LONG uid, const std::string& unit)
{
    const TransactionLabel label = ZP_TX_LABEL("first_setup_jbn_port");
    bool haveCard = false;
    USHORT slot = 0;
    USHORT number = 0;
    // A failure of this frame ends the setup before the card is called. Without a card the slot
    // keeps its 0, and haveCard stops the later steps from using it.
    if (const HRESULT hr = in_port_frame(path, uid, label, TransactionKind::ReadOnly,
                                         [&](Transaction& tx, CJBNPort& port)
                                         {
                                             CJBN* card = port.get_card(tx);
                                             haveCard = card != nullptr;
                                             if (card)
                                                 slot = static_cast<USHORT>(card->get_position());
                                             number = static_cast<USHORT>(port.m_portNumber);
                                             return S_OK;
                                         });
        FAILED(hr))
        return hr;
    // Each later step receives the port from a frame of its own, so no pointer to it is held
    // across the card calls.
    const PortSteps on_port = [&](const std::function<HRESULT(Transaction&, CJBNPort&)>& work)
    { return in_port_frame(path, uid, label, TransactionKind::Update, work); };
    return run_setup_steps(on_port, unit, haveCard, slot, number, uid, false);
}

// The setup shared by run_first_setup and register_new_port. The result is the first failure met:
// the storing frame's, then the preparation's or the measurement setup's, and last that of the
// final frame.
HRESULT CJBNPort::run_setup_steps(const PortSteps& on_port, const std::string& unit, bool haveCard,
                                  USHORT slot, USHORT number, LONG uid, bool takeBack)
{
    // The read from the card (a new port: no unit check), stored in a frame that prepares the measurement
    // setup; the setup made outside; the status word (or the port taken back) in the last frame.
    PortRead read;
    if (haveCard)
        read_port(unit, slot, number, uid, true, read);
    MeasurementSetup setup;
    bool prepared = false;
    HRESULT hr = on_port(
        [&](Transaction& tx, CJBNPort& port)
        {
            // The captured values are reset on entry because a frame may run again; what an undone
            // run left behind would otherwise pass for the result of this one.
            prepared = false;
            setup = MeasurementSetup{};
            // store_port_read runs for a failed read too and keeps the values that were read
            // before the failure; only its answer decides whether the setup goes on.
            if (!haveCard || !port.store_port_read(tx, read))
            {
                setup.hr = kPortFirstSetupFailed;
                setup.statusWord = kPortFirstSetupFailed;
                // The failure travels in setup.hr and not in the frame's result, so that the frame
                // itself ends normally and keeps what was stored.
                return S_OK;
            }
            prepared = port.prepare_measurement_setup(tx, unit, setup);
            return S_OK;
        });
    // For example, without a card the frame gives S_OK and setup.hr is kPortFirstSetupFailed;
    // `prepared` is then false and the card is not called.
    HRESULT result = FAILED(hr) ? hr : setup.hr;
    if (SUCCEEDED(hr) && prepared)
        result = run_measurement_setup(setup);
    // Runs after a failure as well, since it is the step that records the status word or takes the
    // port back.
    hr = on_port(
        [&](Transaction& tx, CJBNPort& port)
        {
            port.m_statusWord = setup.statusWord;
            // The attempt leaves nothing: the port's destruction takes its hierarchy and collection entries.
            if (takeBack && FAILED(result))
                tx.Delete(&port);
            return S_OK;
        });
    // A failure of the last frame is reported only when nothing failed earlier, so it never hides
    // the original cause.
    if (SUCCEEDED(result) && FAILED(hr))
        result = hr;
    return result;
}

// Creates and registers a port and then sets it up at once, not queued. The creation runs in the
// frame given as `first`, the later steps in `frame`. With takeBack true a failed setup deletes
// the port again.
HRESULT CJBNPort::register_new_port(const PortFrame& first, const PortFrame& frame, const std::string& path,
                                    LONG portNumber, LONG parentUid, LONG& uid)
{
    uid = 0;
    LONG id = 0;
    std::string unit;
    bool haveCard = false;
    USHORT slot = 0;
    HRESULT hr = first(
        [&](Transaction& tx)
        {
            id = 0;
            haveCard = false;
            auto* port = tx.New<CJBNPort>(path);
            if (!port || port->get_uid() == 0)
                return ZPS_E_NO_MEMORY;
            // Taken before the registration, so that a port whose registration fails can still be
            // named to the caller.
            id = port->get_uid();
            if (const HRESULT begun = port->begin_register(tx, portNumber, parentUid); FAILED(begun))
            {
                // Deletion runs OnPersistentDelete, which copes with entries that begin_register
                // has already removed.
                tx.Delete(port);
                return begun;
            }
            // The request serves only to get the unit's address from its text; it is not run and
            // is freed at the end of this statement.
            if (auto request = port->make_request(tx, kPortSetupClass, 3))
                unit = request->m_text;
            if (CJBN* card = port->get_card(tx))
            {
                haveCard = true;
                slot = static_cast<USHORT>(card->get_position());
            }
            return S_OK;
        });
    if (FAILED(hr))
    {
        // A port that was constructed and then deleted is still named in `uid`. A caller must
        // therefore judge by the result and not by a nonzero uid.
        uid = hr == ZPS_E_NO_MEMORY && id == 0 ? 0 : id;
        return hr;
    }
    uid = id;
    // The port found again by UID; E_UNEXPECTED when it is gone.
    const PortSteps on_port = [&](const std::function<HRESULT(Transaction&, CJBNPort&)>& work)
    {
        return frame(
            [&](Transaction& tx)
            {
                auto* port = dynamic_cast<CJBNPort*>(find_element(tx, id));
                return port ? work(tx, *port) : E_UNEXPECTED;
            });
    };
    return run_setup_steps(on_port, unit, haveCard, slot, static_cast<USHORT>(portNumber), id, true);
}

// Applies a finished read to the port in the order in which the values were read. The stores run
// even when the read broke off, and the return value tells whether it was complete.
bool CJBNPort::store_port_read(Transaction& tx, const PortRead& read)
{
    // Reported here because read_port works without a port object or a transaction and can only
    // note the failure.
    if (read.connectFailed)
        connection_failed(tx, DriverClass<IJBN1Cfg>::name);
    for (const auto& store : read.stores)
        store(tx, *this);
    return read.ok;
}

// Reads the port's settings from the card without touching the port: each value becomes a store
// function for store_port_read. The read stops at the first failing call; what was gathered until
// then stays in `read`, and read.ok is true only when the last call succeeded.
void CJBNPort::read_port(const std::string& unitAddress, USHORT slot, USHORT port, LONG uid, bool newPort,
                         PortRead& read, const std::function<bool()>& mayConnect)
{
    read = PortRead{};
    auto& stores = read.stores;
    zp::com::ComPtr<IJBN1Cfg> config;
    if (FAILED(make_driver_object(config)))
        return;
    CBstr server;
    server.Attach(get_local_ip_address());
    if (server.IsNull())
        return;
    // A refusal returns with connectFailed still false, so store_port_read does not report it as a
    // failed connection.
    if (mayConnect && !mayConnect())
        return;
    const CBstr unit(unitAddress);
    if (FAILED(config->Connect(server.Get(), unit.Get(), slot)))
    {
        read.connectFailed = true;
        return;
    }
    // Disconnected whatever the reading's end.
    struct Connected
    {
        IJBN1Cfg& config;
        ~Connected() { (void)config.Disconnect(); }
    } connected{*config};

    // A new port is switched on and its state is not read back. E_FAIL only stands for "nothing
    // was written" and leads an existing port to the reading of its state below.
    HRESULT hr = newPort ? config->PutPortState(port, 1) : E_FAIL;
    if (!newPort || FAILED(hr))
    {
        // A card that does not answer ends the read. After another failure of the write, the state
        // the card really has is read instead.
        if (hr == kCardNoAnswer)
            return;
        SHORT state = 0;
        if (FAILED(config->GetPortState(port, &state)))
            return;
        // Only 0 and 1 change the port; with another value m_enabled stays as stored.
        if (state == 0)
            stores.push_back(
                [](Transaction& tx, CJBNPort& p)
                {
                    p.m_status.m_enabled = 0;
                    // Only a port on the list has an entry at its modem (a new port has none).
                    if (p.m_status.m_broadcast)
                        p.leave_modem_list(tx);
                });
        else if (state == 1)
            stores.push_back([](Transaction&, CJBNPort& p) { p.m_status.m_enabled = 1; });
    }

    CBstr text;
    if (FAILED(config->GetPortNotes(port, &text)))
        return;
    // Each store keeps its own copy, because `text`, and `value` further down, are filled again by
    // the next call while the stores run only later.
    stores.push_back([t = text.ToString()](Transaction&, CJBNPort& p) { p.m_notes = t; });
    if (FAILED(config->GetPortLabel(port, &text)))
        return;
    stores.push_back([t = text.ToString()](Transaction& tx, CJBNPort& p) { p.store_label(tx, t); });
    if (FAILED(config->GetPortLocation(port, &text)))
        return;
    stores.push_back([t = text.ToString()](Transaction&, CJBNPort& p) { p.m_general.m_location = t; });
    double value = 0;
    if (FAILED(config->GetPortTestPntComp(port, &value)))
        return;
    stores.push_back([value](Transaction&, CJBNPort& p) { p.m_testPointComp = value; });
    if (FAILED(config->GetPortMaxInputPower(port, &value)))
        return;
    stores.push_back([value](Transaction&, CJBNPort& p) { p.m_maxInputPower = value; });
    // Written last, so the card is given the port's uid only after all the readings above have
    // succeeded.
    read.ok = SUCCEEDED(config->PutPortUID(port, static_cast<ULONG>(uid)));
}

// --- the property records ---

HRESULT CJBNPort::get_all(Transaction& tx, B::GENERALPROP* general, B::PORTHARDWAREPROP* hardware,
                          B::NOTESPROP* notes, B::JBNSTATUSPROP* status, LONG* psvTime)
{
    // `hardware` and `psvTime` may be null and are then skipped; the other three records are
    // required, and nothing is filled when one is missing.
    if (!general || !notes || !status)
        return E_INVALIDARG;
    fill_general_record(tx, *this, *general);
    if (hardware)
    {
        hardware->testPointComp = m_testPointComp;
        hardware->maxInputPower = m_maxInputPower;
    }
    notes->notes = m_notes.str();
    fill_status_record(*this, *status);
    if (psvTime)
        *psvTime = m_psvTime;
    return S_OK;
}

// Stores and then pushes. When the store is refused nothing is pushed; otherwise the result is the
// push's, and the stored values are there even if the push fails.
HRESULT CJBNPort::set_all(Transaction& tx, B::GENERALPROP* general, const B::PORTHARDWAREPROP& hardware,
                          const B::NOTESPROP& notes, const B::JBNSTATUSPROP& status)
{
    if (const HRESULT hr = store_all(tx, general, hardware, notes, status, StoreAll::Logged); FAILED(hr))
        return hr;
    return push_properties_to_hardware(tx, make_request(tx, kPortPushClass, 2));
}

// Tells beforehand, from the record to be stored, whether store_all will take the port off the
// modem's list. The condition must stay the same as the one in store_all.
bool CJBNPort::store_all_leaves_modem_list(const B::JBNSTATUSPROP& status) const
{
    return m_status.m_enabled && !status.JBNEnable && m_status.m_broadcast;
}

// Stores an edit without calling the card. A null `general` is refused before anything is changed.
HRESULT CJBNPort::store_all(Transaction& tx, B::GENERALPROP* general, const B::PORTHARDWAREPROP& hardware,
                            const B::NOTESPROP& notes, const B::JBNSTATUSPROP& status, StoreAll how)
{
    if (!general)
        return E_INVALIDARG;
    // Counted up for each edit made here or in set_hw_properties, including one that stores the
    // same values again.
    ++m_editVersion;
    if (how == StoreAll::Logged)
        log_port("Setting all properties", 2, m_lUID);

    m_testPointComp = hardware.testPointComp;
    m_maxInputPower = hardware.maxInputPower;
    m_general.m_lastUser = general->lastUser;
    m_general.m_location = general->location;
    m_notes = notes.notes;
    m_general.m_modifyDate = port_now_utc();
    // The caller's record gets the new date too, so that it matches what was stored.
    general->modifyDate = m_general.m_modifyDate;
    store_label(tx, general->label);

    // The old flags are kept because the decisions below depend on the change from old to new.
    const LONG wasEnabled = m_status.m_enabled;
    const LONG wasAlarms = m_status.m_alarmsEnabled;
    m_status.m_alarmsEnabled = status.alarmEnable;
    m_status.m_enabled = status.JBNEnable;
    m_status.m_limitsEnabled = status.limitEnable;

    // Only the change from enabled to disabled takes the port off the list; a port that was
    // disabled before is left alone.
    if (wasEnabled && !m_status.m_enabled && m_status.m_broadcast)
        leave_modem_list(tx);
    // A flag that goes on marks the port only if the parent allows it. With alarms going from 0 to
    // 1 and m_parentAlarmsOff 0 the mark is set; with m_parentAlarmsOff 1 it is left to
    // take_parent_state, once the parent lifts its block.
    if ((!wasEnabled && m_status.m_enabled && !m_status.m_parentDisabled) ||
        (!wasAlarms && m_status.m_alarmsEnabled && !m_status.m_parentAlarmsOff))
        m_reEnabled = 1;
    return S_OK;
}

HRESULT CJBNPort::set_hw_properties(Transaction& tx, double testPointComp, double maxInputPower)
{
    return set_hw_properties(tx, B::PORTHARDWAREPROP{testPointComp, maxInputPower});
}

// Stores the two values and pushes them, but drops the push's result: S_OK means stored, not
// accepted by the card.
HRESULT CJBNPort::set_hw_properties(Transaction& tx, const B::PORTHARDWAREPROP& hardware)
{
    ++m_editVersion;
    log_port("Setting HW properties", 2, m_lUID);
    m_testPointComp = hardware.testPointComp;
    m_maxInputPower = hardware.maxInputPower;
    (void)push_hardware_properties(tx, make_request(tx, kPortHardwarePushClass, 2));
    return S_OK;
}

// Fills the port's report record with the effective flags, in which the parent's state is counted,
// and not with the port's own settings. A null record is ignored.
void CJBNPort::get_info(Transaction& tx, B::JBNPORTINFO* info)
{
    if (!info)
        return;
    info->enabled = m_status.effective_enabled();
    info->thresholds = m_status.effective_limits();
    info->alarms = m_status.effective_alarms();
    // Without a plan copy, `monitoring` and `monPlanRev` keep what the caller put there.
    if (CMonitoringPlan* newest = newest_plan_copy(tx, m_planCopies))
    {
        info->monitoring = newest->header().m_enabled;
        info->monPlanRev = newest->version_text();
    }
    info->label = get_label(tx);
    info->location = m_general.m_location.str();
    info->testPointComp = m_testPointComp;
    info->maxInputPower = m_maxInputPower;
    info->uid = m_lUID;
}

// Clears only the port's own side and reports it. The entry on the modem's list must already be
// gone, as in remove_from_broadcast.
void CJBNPort::leave_broadcast(Transaction& tx)
{
    m_status.m_broadcast = 0;
    notify_name_and_state(tx, true);
}

void CJBNPort::store_label(Transaction& tx, const std::string& label)
{
    store_element_label(tx, m_lUID, label);
}

// Null when there is no modem (uid 0), when its element is not found or when it keeps no broadcast
// list.
IBroadcastList* CJBNPort::find_broadcast_list(Transaction& tx)
{
    const LONG modem = get_master_zda_uid(tx, 0);
    return modem != 0 ? dynamic_cast<IBroadcastList*>(find_element(tx, modem)) : nullptr;
}

// Takes the port off the list without fail: the list's answer is ignored and the flag is cleared
// even when no modem is found. remove_from_broadcast, in contrast, keeps the flag when the list
// refuses. Name and state are not reported here.
void CJBNPort::leave_modem_list(Transaction& tx)
{
    if (IBroadcastList* list = find_broadcast_list(tx))
        (void)list->remove_from_broadcast(tx, m_lUID);
    m_status.m_broadcast = 0;
}

// Readies the removal for a call outside the transaction. The step is CZDA's own, hence the cast
// to that class and not to the list interface. Without a modem the step holds just its kind and
// the port's uid.
void CJBNPort::begin_leaving_modem_list(Transaction& tx, BroadcastRouteStep& step)
{
    step = BroadcastRouteStep{};
    step.kind = BroadcastRouteStep::Kind::Remove;
    step.portUid = m_lUID;
    const LONG modemUid = get_master_zda_uid(tx, 0);
    if (auto* modem = modemUid != 0 ? dynamic_cast<CZDA*>(find_element(tx, modemUid)) : nullptr)
        modem->begin_broadcast_change(tx, step);
}

// Takes the port off the list in one of three ways: while work is being gathered, the modem call
// is deferred; while it is being replayed, the deferred step is finished; otherwise, the entry is
// removed directly.
void CJBNPort::leave_modem_list_before_push(Transaction& tx)
{
    // A split method's frames: the removal readied in the first (the modem's route is stopped outside any
    // transaction, before this port's push), the entry removed in the second.
    if (auto* deferred = CDeferredUnitWork::gathering())
    {
        // Shared between the deferred work and its function, so that the replaying frame finds in
        // the same object what the modem call left there.
        auto step = std::make_shared<BroadcastRouteStep>();
        begin_leaving_modem_list(tx, *step);
        m_status.m_broadcast = 0;
        deferred->add(m_lUID, step,
                      [step]
                      {
                          // The modem's answer is not the push's: the walk goes on.
                          CZDA::run_broadcast_change(*step);
                          return true;
                      });
        return;
    }
    // When no step was deferred for this port, control falls through to the direct removal below.
    if (auto* deferred = CDeferredUnitWork::replaying())
        if (const auto step = deferred->take<BroadcastRouteStep>(m_lUID))
        {
            // A copy, so that a retried frame ends it again.
            BroadcastRouteStep left = *step;
            (void)CZDA::end_broadcast_change(tx, left);
            m_status.m_broadcast = 0;
            return;
        }
    leave_modem_list(tx);
}

HRESULT CJBNPort::add_to_broadcast(Transaction& tx)
{
    if (m_status.m_broadcast)
        return ZPS_E_ROUTE_EXISTS;
    IBroadcastList* list = find_broadcast_list(tx);
    CNetworkElement* card = get_parent(tx);
    if (!list || !card)
        return E_UNEXPECTED;
    // The modem gets the port number as stored, counted from 0, together with the card's slot.
    const HRESULT hr = list->add_to_broadcast(tx, m_lUID, static_cast<USHORT>(m_portNumber),
                                              static_cast<USHORT>(card->get_position()));
    // The flag follows the list: it is set only once the list has accepted the port, so a refusal
    // leaves the port unchanged.
    if (SUCCEEDED(hr))
    {
        m_status.m_broadcast = 1;
        notify_name_and_state(tx, true);
    }
    return hr;
}

HRESULT CJBNPort::remove_from_broadcast(Transaction& tx)
{
    if (!m_status.m_broadcast)
        return ZPS_E_NOT_BROADCASTING;
    IBroadcastList* list = find_broadcast_list(tx);
    if (!list || !get_parent(tx))
        return E_UNEXPECTED;
    // If the list refuses, m_broadcast stays set and the removal can be asked for again.
    const HRESULT hr = list->remove_from_broadcast(tx, m_lUID);
    if (SUCCEEDED(hr))
        leave_broadcast(tx);
    return hr;
}

HRESULT CJBNPort::get_broadcast_properties(Transaction& tx, ULONG* version, BROADCASTPROP* properties)
{
    // The properties live on the modem's list and the port keeps no copy. A port marked as
    // broadcasting whose modem cannot be found answers E_UNEXPECTED.
    if (!m_status.m_broadcast)
        return ZPS_E_NOT_BROADCASTING;
    IBroadcastList* list = find_broadcast_list(tx);
    return list ? list->get_broadcast_properties(tx, m_lUID, version, properties) : E_UNEXPECTED;
}

HRESULT CJBNPort::set_broadcast_properties(Transaction& tx, const BROADCASTPROP& properties, ULONG version)
{
    if (!m_status.m_broadcast)
        return ZPS_E_NOT_BROADCASTING;
    IBroadcastList* list = find_broadcast_list(tx);
    return list ? list->set_broadcast_properties(tx, m_lUID, version, properties) : E_UNEXPECTED;
}

// Only sets the keys to 0, which means a free slot, and releases nothing. Where connections may be
// open, they must be released first, since their keys are lost here.
void CJBNPort::clear_connection_slots()
{
    for (ULONG& slot : m_saConnection)
        slot = 0;
    for (ULONG& slot : m_liveConnection)
        slot = 0;
    m_archConnection = 0;
}

// --- notifications ---

LONG CJBNPort::handle_device_event(Transaction& tx, LONG code, void* record)
{
    // Cases that end in `break` go on to the base's handling; requests and the port's own limit
    // notices return before it.
    switch (code)
    {
    case kElementEventCode:
        // The request is the port's to free (the base would free it unread).
        (void)run_request(tx, std::unique_ptr<CElementEvent>(static_cast<CElementEvent*>(record)));
        // Returns without the base, because the record has already been freed by its handler or by
        // run_request.
        return 1;
    case kDeviceEventCode:
        if (record)
            device_event(tx, *static_cast<const QNBEventStc*>(record));
        break;
    case kStartNoticeCode:
        // Keys of an earlier run name nothing in this process's maps.
        clear_connection_slots();
        break;
    case kAlarmGoneCode:
        // Takes only notices with a nonzero flag and an event type from 24 to 29; a notice of type
        // 23 or 30 goes to the base.
        if (auto* notice = static_cast<CAlarmNotice*>(record);
            notice && notice->m_flag != 0 && notice->m_eventType >= kPortEventLimitViolation &&
            notice->m_eventType <= kPortEventIntervalThreshold)
            return limit_alarm_notice(tx, *notice);
        break;
    case kReleaseConnectionsCode:
        // The live, analyzer, demodulator and archive objects are released without a disconnect; every slot
        // ends free.
        release_live_connections(false);
        release_demod_connections(false);
        release_sa_connections(false);
        release_arch_connection(false);
        clear_connection_slots();
        break;
    default:
        break;
    }
    return CNetworkElement::handle_device_event(tx, code, record);
}

// Takes over changes that the card reports: a limit state is stored directly and not pushed back,
// a changed configuration leads to a refresh from the card.
void CJBNPort::device_event(Transaction& tx, const QNBEventStc& event)
{
    if (event.ulEventID == kEventLimitState)
    {
        // An event without payload counts as 0 and so switches the limits off; a word other than 0
        // or 1 changes nothing.
        const ULONG word = event.uPayloadLen > 0 ? event.ulPayload[0] : 0;
        if (word == 0 || word == 1)
            m_status.m_limitsEnabled = static_cast<LONG>(word);
    }
    else if (event.ulEventID == kEventPortConfigChanged)
        (void)refresh_from_hardware(tx, make_request(tx, kPortRefreshClass, 2));
}

// --- plans ---

std::int64_t CJBNPort::keep_first_plan(Transaction& tx)
{
    // Gives 0 when the port has no collection of plan copies.
    auto* copies = tx.Get(m_planCopies);
    return copies ? keep_first_plan_of(tx, *copies) : 0;
}

// --- destruction ---

void CJBNPort::OnPersistentDelete(Transaction& tx)
{
    // The order matters below: the connections are released while their keys still exist, and the
    // port leaves the modem's list while it is still in the hierarchy and the collection.
    set_parent_connected(tx, 0);
    // Open live, analyzer, demodulator and archive connections are halted, disconnected and released.
    release_live_connections(true);
    release_demod_connections(true);
    release_sa_connections(true);
    release_arch_connection(true);
    clear_connection_slots();
    (void)ack_all_alarms(tx);
    if (m_status.m_broadcast)
        leave_modem_list(tx);
    cancel_connection_request(tx, this);
    // The plans are objects of their own and must be deleted one by one before the collection that
    // names them; an entry whose plan can no longer be had is skipped.
    if (auto* copies = tx.Get(m_planCopies))
    {
        while (const auto copy = copies->RemoveFirst())
            if (CMonitoringPlan* plan = tx.Get(*copy))
                tx.Delete(plan);
        tx.Delete(copies);
    }
    if (auto update = element_hierarchy_update())
        (void)update->Delete(m_lUID);
    // The entry goes whether or not an element manager runs: one left behind would name a deleted object.
    if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
        elements->RemoveAll(m_lUID);
    m_plan.destroy(tx);
}
} // namespace zp::server
