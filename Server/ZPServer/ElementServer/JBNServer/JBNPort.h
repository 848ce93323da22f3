// CJBNPort: the element of one RF port of a monitor card in the central database. It holds the port's
// settings (label in the label collection, location, notes, enable flags, test-point compensation, maximum
// input power), its working monitoring plan with the stored copies the card runs (newest first), and the
// slot words of the data connections that viewers open on it (live view, analyzer, archive: 0 free,
// 0xFFFFFFFF a connect begun, any other value the key of the open driver object in its family's map).
//
// Work reaches the port through its element operations (the port manager, the card, the control unit) and
// through its notification (handle_device_event): request records of code 1 choose their handler by event
// class (RequestHandlers), device events (code 3), the start notice (code 4), alarm notices (code 5) and the
// release of its connections (code 7). Every driver object lives for one request (DriverObjects.h).
// Removal is Transaction::Delete: the cascade runs in OnPersistentDelete.
#pragma once

#include "Server/ZPServer/ElementServer/JBNServer/AnalyzerMethods.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
#include "Server/ZPServer/ElementServer/NetworkElement/BroadcastList.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildElement.h"
#include "Server/ZPServer/ElementServer/NetworkElement/PortHardware.h"
#include "Server/ZPServer/ElementServer/NetworkElement/PortPlans.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Com/Bstr.h"
#include "Com/ComPtr.h"
#include "Interfaces/Drivers/JBN1DataLib.h"
#include "ObjectStore/List.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct QNBEventStc;

namespace Zephrin::Brenmarsh
{
struct GENERALPROP;
struct PORTHARDWAREPROP;
struct NOTESPROP;
struct JBNSTATUSPROP;
struct JBNPORTINFO;
} // namespace Zephrin::Brenmarsh

template <> struct zp::objectstore::RecordTraits<JBN1MonPortStc>
{
    static constexpr const char* kName = "JBN1MonPortStc";
    template <class B> static void Describe(B& b)
    {
        b.Field("usNumPorts", &JBN1MonPortStc::usNumPorts);
        b.Field("usJBNID", &JBN1MonPortStc::usJBNID);
        b.Field("usPortID", &JBN1MonPortStc::usPortID);
    }
};

// The ports of one live connection as the viewer names them (type library record, 68 bytes): numPorts
// entries of card and port uids; the first port entry names the port that holds the connection.
struct MonPorts_t
{
    USHORT numPorts;
    LONG jbnID[8];
    LONG PortID[8];
};
static_assert(sizeof(MonPorts_t) == 68);
// One trace of a data set as the viewer receives it: the driver's record, the same layout.
using MonDataInfo_t = JBN1MonDataInfoStc;
static_assert(sizeof(MonDataInfo_t) == 24);

namespace zp::server
{
class CJBN;
struct PortPropertyPush;
struct PortHardwarePush;
struct BroadcastRouteStep;
struct PortLimitAck;
struct PlanPushCalls;
struct PlanStage;
struct PlanTakeOver;

inline constexpr int kSaConnectionSlots = 5;
inline constexpr int kLiveConnectionSlots = 10;

// The port's request classes that have a handler here (the others are ignored; later issues add theirs).
inline constexpr USHORT kPortSetupClass = 1;
inline constexpr USHORT kPortPushClass = 3;
inline constexpr USHORT kPortAckLimitClass = 6;
inline constexpr USHORT kPortRefreshClass = 7;
inline constexpr USHORT kPortHardwarePushClass = 16;
// The live connect's driver step (mv_connect_driver).
inline constexpr USHORT kPortLiveConnectClass = 5;
// The demodulator connect's driver step (demod_connect_driver).
inline constexpr USHORT kPortDemodConnectClass = 18;

// The archive connect's driver step (connect_archive) and the archive purge on the card.
inline constexpr USHORT kPortArchiveConnectClass = 8;
inline constexpr USHORT kPortArchivePurgeClass = 12;
// The monitoring plan's requests: the change push after a store, the take-over of the card's plan after a
// read-back, the full push; the refresh's own class.
inline constexpr USHORT kPortPlanPushClass = 2;
inline constexpr USHORT kPortPlanTakeOverClass = 15;
inline constexpr USHORT kPortFullPlanPushClass = 17;
inline constexpr USHORT kPortRestoreRefreshClass = 19;

// Answers of the plan operations.
inline constexpr HRESULT kPortDisabled = static_cast<HRESULT>(0x80044024u);
inline constexpr HRESULT kPlanStaleVersion = static_cast<HRESULT>(0x80044021u);
inline constexpr HRESULT kPlanRevisionMissing = static_cast<HRESULT>(0x80044312u);
inline constexpr HRESULT kNoValidPlan = static_cast<HRESULT>(0x80044314u);
inline constexpr HRESULT kNoPortAtPosition = static_cast<HRESULT>(0x80044110u);

// Answers of the live family.
inline constexpr HRESULT kLiveFirmwareTooOld = static_cast<HRESULT>(0x80044106u);
inline constexpr HRESULT kLiveNoFreeConnection = static_cast<HRESULT>(0x80044310u);
inline constexpr HRESULT kLiveNoConnection = static_cast<HRESULT>(0x80044311u);
inline constexpr HRESULT kLiveEmptyRead = static_cast<HRESULT>(0x00044315u);
// Live slot words: free, and a connect begun; any other value is a key of CJBNPort::s_liveDriverMap.
inline constexpr ULONG kLiveSlotFree = 0;
inline constexpr ULONG kLiveSlotConnecting = 0xFFFFFFFFu;

// Answers of the demodulator family.
inline constexpr HRESULT kDemodNoFreeConnection = static_cast<HRESULT>(0x80044310u);
inline constexpr HRESULT kDemodNoConnection = static_cast<HRESULT>(0x80044311u);

// The port's device events.
inline constexpr ULONG kEventLimitState = 0x30006;
inline constexpr ULONG kEventPortConfigChanged = 0x30009;
// Notification code 7: the port's connections are released (no disconnect).
inline constexpr LONG kReleaseConnectionsCode = 7;

class CJBNPort : public CChildElement, public IPortPlans, public IPortHardware
{
    ZP_PERSISTENT(CJBNPort, CChildElement)
public:
    explicit CJBNPort(zp::objectstore::LoadTag tag) : CChildElement(tag) {}
    // A new port of the central database at `databasePath` (the base mints its UID); every field at its
    // initial value, the working plan fresh.
    explicit CJBNPort(const std::string& databasePath);

    // --- the virtual operations (the unit-facing ones are CChildElement's) ---
    // Codes 1, 3, 4, 5 and 7, then the base's (a failed limit acknowledgement of code 5 skips it); 1.
    LONG handle_device_event(Transaction& tx, LONG code, void* record) override;
    HRESULT take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                              LONG parentAlarmsOff) override;
    // The parent's outputs, then the port's own (port number = position + 1); E_UNEXPECTED without a parent.
    HRESULT get_report_data(Transaction& tx, const ElementReportData& out) override;
    // The port's number on its card, 0 to 7.
    LONG get_position() override { return m_portNumber; }
    _ELEMENTTYPE get_type() override { return ELEMENT_JBNPORT; }

    // --- element operations ---
    // Registration of a new port below card `parentUid` at `portNumber` (the collection entry, the
    // hierarchy entry and the first setup) in frames, none open while the card is called: `first` runs the
    // first frame (the port made and entered; the caller's rights check), `frame` the others (the read
    // stored, the measurement setup prepared; the status word, or the port taken back when a step failed).
    // S_OK with `uid` the port's; 0x80044210 when it cannot be registered, else the first setup's result.
    // A failed registration leaves nothing of the port (`uid` 0 when none was made).
    using PortFrame = std::function<HRESULT(const std::function<HRESULT(Transaction&)>&)>;
    static HRESULT register_new_port(const PortFrame& first, const PortFrame& frame, const std::string& path,
                                     LONG portNumber, LONG parentUid, LONG& uid);
    // E_INVALIDARG when general, notes or status is null; hardware and psvTime may be null.
    HRESULT get_all(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                    Zephrin::Brenmarsh::PORTHARDWAREPROP* hardware, Zephrin::Brenmarsh::NOTESPROP* notes,
                    Zephrin::Brenmarsh::JBNSTATUSPROP* status, LONG* psvTime);
    // Stores the values and pushes them to the card (class 3); the push's result.
    HRESULT set_all(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                    const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware,
                    const Zephrin::Brenmarsh::NOTESPROP& notes,
                    const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
    // set_all's stores without the push (the log line with Logged). set_all is these, then the push.
    enum class StoreAll
    {
        Logged,
        Quiet,
    };
    HRESULT store_all(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                      const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware,
                      const Zephrin::Brenmarsh::NOTESPROP& notes,
                      const Zephrin::Brenmarsh::JBNSTATUSPROP& status, StoreAll how);
    // Whether store_all with `status` takes the port out of its modem's broadcast list (a call of the modem
    // that must come before the push).
    bool store_all_leaves_modem_list(const Zephrin::Brenmarsh::JBNSTATUSPROP& status) const;
    // Stores both hardware values and pushes them (class 16, made once the caller's frames have ended);
    // S_OK whatever the push gives.
    HRESULT set_hw_properties(Transaction& tx, const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware);
    // The same for the control-unit manager's walk of a unit's ports.
    HRESULT set_hw_properties(Transaction& tx, double testPointComp, double maxInputPower) override;
    // The configuration report's record; nothing for null.
    void get_info(Transaction& tx, Zephrin::Brenmarsh::JBNPORTINFO* info);
    // The port's settings read from the card in two halves: the calls with plain values (`newPort`: the port
    // is switched on and connected without asking the unit first; `mayConnect`, when given, may refuse
    // before the connect), and what they read stored on the port in a frame afterwards (the values read
    // before a failing call too, and the no-connection report of a failed connect); false when the read
    // failed.
    struct PortRead
    {
        bool ok = false;
        bool connectFailed = false;
        std::vector<std::function<void(Transaction&, CJBNPort&)>> stores;
    };
    static void read_port(const std::string& unitAddress, USHORT slot, USHORT port, LONG uid, bool newPort,
                          PortRead& read, const std::function<bool()>& mayConnect = {});
    bool store_port_read(Transaction& tx, const PortRead& read);
    // Clears the broadcast flag and pushes name and state.
    void leave_broadcast(Transaction& tx);
    // The first step of the port's removal from its modem's list (as the list's own removal begins it; no
    // modem: nothing for the unit to do).
    void begin_leaving_modem_list(Transaction& tx, BroadcastRouteStep& step);

    // --- the broadcast list of the unit's modem ---
    // 0x8004431a when the port is on the list already; E_UNEXPECTED without the modem or the card; else
    // the modem's answer, the flag set and pushed when the port was added.
    HRESULT add_to_broadcast(Transaction& tx);
    // 0x80044319 when the port is on no list; E_UNEXPECTED without the modem or the card; else the modem's
    // answer, the flag cleared and pushed when the entry went.
    HRESULT remove_from_broadcast(Transaction& tx);
    // 0x80044319 when the port is on no list, E_UNEXPECTED without the modem; else the modem's answer.
    HRESULT get_broadcast_properties(Transaction& tx, ULONG* version, BROADCASTPROP* properties);
    // As the read; `version` 0 skips the version check.
    HRESULT set_broadcast_properties(Transaction& tx, const BROADCASTPROP& properties, ULONG version);

    // --- handlers (each takes its request and frees it) ---
    HRESULT push_properties_to_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // The same push in three steps, so that no transaction need be open across its unit calls: push_begin
    // reads what the calls need (its failure, before any call, is the push's result); run_push makes the
    // calls, outside any transaction (false when they failed); push_end, in the transaction after them on the
    // port found again, reports failed connects, stores the values the card gave instead of ours, marks a
    // lost link and passes the state down (the push's result).
    HRESULT push_begin(Transaction& tx, std::unique_ptr<CElementEvent> event,
                       std::shared_ptr<PortPropertyPush>& push);
    static bool run_push(PortPropertyPush& push);
    HRESULT push_end(Transaction& tx, const PortPropertyPush& push);
    // The read-back from the card (class 7): made once the caller's outermost frame has ended (run_refresh);
    // S_OK.
    HRESULT refresh_from_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event);

    // --- the monitoring plan (JBNPortPlan.cpp) ---
    // 0x80044024 when the port is disabled; else the edit version, the working plan's header (with the
    // newest copy's revision written into the working plan first), size 250 and the 250 slots.
    HRESULT get_latest_plan(Transaction& tx, ULONG& editVersion, MONITORING_PLAN_HEADER_TAG& header,
                            USHORT& size, std::vector<MONITORING_PLAN_MEAS_TAG>& measurements);
    // The newest stored copy of that revision: its header, size 250 and its slots; 0x80044312 when none.
    HRESULT get_versioned_plan(Transaction& tx, const MONITORING_PLAN_REV_TAG& revision,
                               MONITORING_PLAN_HEADER_TAG& header, USHORT& size,
                               std::vector<MONITORING_PLAN_MEAS_TAG>& measurements);
    // Stores the caller's plan (reset: the working plan reset and the copies deleted first) and pushes
    // the change to the card: 0x80044024 (disabled), 0x80044021 (stale edit version, nothing changed), or
    // the push's result. `size` records of `measurements` land at their measID (250 and above ignored).
    // `staged`: the caller's split method undoes its first frame whenever that gathered calls, and the frame
    // does nothing but this store; there the slots are only worked out for the calls (written only when the
    // frame gathers nothing and may be kept).
    HRESULT store_plan(Transaction& tx, ULONG editVersion, const MONITORING_PLAN_HEADER_TAG& header,
                       USHORT size, const MONITORING_PLAN_MEAS_TAG* measurements, bool reset,
                       bool staged = false);
    // S_OK when the newest stored copy exists and is enabled; else 0x80044314.
    HRESULT valid_plan(Transaction& tx);
    // The edit version and the newest copy's revision (written into the working plan first), or the
    // working plan's own revision without a copy.
    HRESULT get_plan_version(Transaction& tx, ULONG& editVersion, MONITORING_PLAN_REV_TAG& revision);
    // The change push (class 2), the full push (class 17).
    HRESULT push_plan_changes(Transaction& tx, std::unique_ptr<CElementEvent> event);
    HRESULT push_full_plan(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // The take-over of the card's plan (class 15, through the unit the request names) and the
    // resynchronisation after the card's read-back (the class-7 read, then the take-over), asked inside the
    // caller's transaction: both run once the caller's outermost frame has ended (run_* below); S_OK.
    HRESULT take_over_card_plan(Transaction& tx, std::unique_ptr<CElementEvent> event);
    HRESULT resync_after_card_read(Transaction& tx);
    // The same in frames of their own on the database at `path`, the port found again by UID in each, none
    // open while the card is called. The take-over answers the failing call's result (the connect's
    // 0x80044023 or 0x80044022, a failed plan or limit-state read), else the first failing limit-type
    // read's, else S_OK; 0x80044020 when the port is gone, 0x80044000 on a database error. The
    // resynchronisation answers S_OK.
    static HRESULT run_take_over_card_plan(const std::string& path, LONG uid, const std::string& unitAddress);
    static HRESULT run_resync_after_card_read(const std::string& path, LONG uid);
    // The class-7 read alone in those frames, through the unit `requestUnit` names (none: the port's own
    // address, given back in `unit`): what it read stored, or the lost link marked; false when the port
    // was not read (gone, a database error).
    static bool run_refresh(const std::string& path, LONG uid, const TransactionLabel& label,
                            const std::optional<std::string>& requestUnit, std::string& unit);
    // The port refresh of the restore (up to three tries: properties, full plan, the port's uid on the
    // card) in frames of its own on the database at `path`, the port found again
    // by UID in each, none open while the card is called: the pushes gathered in a frame that is undone,
    // made, and stored again in the next; then the port's uid put on the card. 0x80044020 when the port is
    // gone.
    static HRESULT run_restore_refresh(const std::string& path, LONG uid);
    // The card initialises the port's measurement configuration, in the same frames: without its card or
    // the server's address the port's first setup counts as failed (0x80044116).
    static HRESULT run_reset_card_plan(const std::string& path, LONG uid);
    // --- live monitoring data (JBNPortLive.cpp) ---
    // Each open live connection: the key in the slot word names its driver object here (one reference).
    // Main thread only; empty at process start.
    static std::unordered_map<ULONG, zp::com::ComPtr<IJBN1MonDat>> s_liveDriverMap;
    // The key of the next successful live connect; 1 at process start.
    static ULONG s_nextLiveKey;
    // At the server's end, before the driver library goes: every live driver object released (the cards'
    // data sockets close with them).
    static void release_live_driver_objects();

    // A new live connection of `ports` with a driver queue of `queueSize` sets: the lowest free slot is
    // reserved and its index is `connectionId`, then the driver connects (class 5). E_INVALIDARG for 0 or
    // more than 8 ports, 0x80044020 when an entry names no card or no port (or the port has no card),
    // 0x80044024 disabled, 0x80044106 unit firmware 2.0 or lower, 0x80044310 no free slot; else the
    // driver step's result. Nothing stays reserved after a failure.
    HRESULT mv_connect(Transaction& tx, const MonPorts_t& ports, ULONG& connectionId, USHORT queueSize);
    // The class-5 handler: the driver object made and connected for the reserved slot of the request.
    HRESULT mv_connect_driver(Transaction& tx, std::unique_ptr<CElementEvent> event);

    // The live connect in three steps, so that no update transaction is open while the unit is called:
    // mv_connect_begin reserves the slot as mv_connect does and makes the driver object (the caller commits
    // it), live_connect_unit calls the unit outside any transaction, mv_connect_end opens the slot or frees
    // it in a new transaction (which the caller commits also when it answers a failure; run again, it keeps
    // what its first run opened), and live_connect_undo, after that transaction, closes the unit's connection
    // when the connect did not end open (the slot was freed meanwhile, or the transaction failed).
    struct LiveConnect
    {
        LONG slot = -1;
        zp::com::CBstr unitAddress;
        zp::com::CBstr serverAddress;
        JBN1MonPortStc ports{};
        USHORT queueSize = 0;
        zp::com::ComPtr<IJBN1MonDat> object;
        HRESULT connected = E_UNEXPECTED;
        ULONG key = 0;         // the slot's key once mv_connect_end opened it
        bool reported = false; // the failed connect was reported to the unit
    };
    HRESULT mv_connect_begin(Transaction& tx, const MonPorts_t& ports, ULONG& connectionId, USHORT queueSize,
                             LiveConnect& step);
    static void live_connect_unit(LiveConnect& step);
    HRESULT mv_connect_end(Transaction& tx, LiveConnect& step);
    static void live_connect_undo(LiveConnect& step, HRESULT ended);
    // The class-5 handler up to the unit call: the driver object made for the reserved slot (step.object
    // null when the slot's connect had ended already); a failure frees the slot.
    HRESULT mv_connect_prepare(Transaction& tx, std::unique_ptr<CElementEvent> event, LiveConnect& step);
    // 0x80044024 disabled; 0x80044022 a free slot (or an id above 9), 0x80044023 still connecting, S_OK open.
    HRESULT mv_check_connection(Transaction& tx, ULONG connectionId);
    // Disconnect and release of the slot's driver object (whatever Disconnect answers), the key out of the
    // map, the slot free; S_OK. 0x80044311 for an id above 9.
    HRESULT mv_disconnect(Transaction& tx, ULONG connectionId);
    // mv_disconnect without the unit call: the slot freed and its driver object handed to the caller, who
    // disconnects it once the transaction is committed (null when the slot held none).
    HRESULT mv_release(Transaction& tx, ULONG connectionId, zp::com::ComPtr<IJBN1MonDat>& object);
    // The driver calls of an open connection, mapped (map_device_error); 0x80044311 when the id names no
    // open connection. Halting works on a disabled port; the requests answer 0x80044024 there.
    // A call that timed out (0x8004200c from the driver, 0x80044016 to the caller) leaves its driver object
    // out of step: the object is released at once (its data socket and RPC connection end, so the card frees
    // the connection; no Disconnect, which would not reach the card), the slot stays open, and the next
    // request connects a new object through the connect step, with the same ports and queue size (any
    // failure of that step frees the slot, as a failed connect does). Until then a halt answers S_OK and a
    // read finds no data (0x00044315).
    HRESULT mv_halt_mult_trace(Transaction& tx, ULONG connectionId);
    // The requests in two steps, so that no update transaction is open while the unit is called:
    // mv_request_begin finds the connection's driver object (0x80044024 on a disabled port when
    // `refuseDisabled`, 0x80044311 without an open connection), the caller commits and makes the request on
    // it outside any transaction, and mv_request_end (a read transaction) maps the driver's answer. For a
    // retired connection it hands out no object but the renewal's connect step (see live_renew_end).
    HRESULT mv_request_begin(Transaction& tx, ULONG connectionId, bool refuseDisabled,
                             zp::com::ComPtr<IJBN1MonDat>& driver, LiveConnect& renewal);
    HRESULT mv_request_end(Transaction& tx, ULONG connectionId, IJBN1MonDat* driver, HRESULT answer);
    // One data set straight into the caller's buffers, which hold room for kJBN1MaxMonTraces traces. The
    // outputs are cleared first. S_OK with a set; 0x00044315 when no set came (an empty queue) or the first
    // trace has no points; a failure of the driver mapped (0x80041004, the card closed the socket:
    // 0x80044311).
    HRESULT mv_read_trace(Transaction& tx, ULONG connectionId, USHORT* numTrace, USHORT* numPoints,
                          double* base, double* step, ULONG* packed, MonDataInfo_t* info, SHORT mode,
                          USHORT* tracesInQueue);
    // The present measurements of the newest stored copy of `revision`, in slot order, as short records
    // into `records` (room for 250); `size` their count. 0x80044024 disabled, 0x80044312 no such copy (size
    // 0 then).
    HRESULT mv_get_monitoring_plan(Transaction& tx, const MONITORING_PLAN_REV_TAG& revision, LONG& size,
                                   MONITORING_PLAN_MEAS_SHORT_TAG* records);
    // Every open live connection whose port list includes card slot `slot`: halted and disconnected.
    void close_live_sessions_for_slot(Transaction& tx, USHORT slot);

    // --- the demodulator (JBNPortDemod.cpp) ---
    // Each open demodulator connection: its id names its driver object (one reference) and the uid of the
    // port that holds it. Main thread only; empty at process start.
    static std::unordered_map<ULONG, zp::com::ComPtr<IJBN3Demod>> s_demodDriverMap;
    static std::unordered_map<ULONG, LONG> s_demodPortMap;
    // The id of the next demodulator connect that gets past the port check; 1 at process start.
    static ULONG s_nextDemodKey;
    // At the server's end, before the driver library goes: every demodulator object released.
    static void release_demod_driver_objects();

    // A new demodulator connection with a driver queue of `queueSize` records: 0x80044024 disabled; else
    // the id is handed out (and used up whatever follows) and the driver step (class 18) runs.
    HRESULT demod_connect(Transaction& tx, USHORT queueSize, ULONG& connectionId);
    // The class-18 handler: 0x80044020 without a card, 0x80044012 without the server's address,
    // 0x80044022 when the unit is not connected, 0x80044310 when the card has no free connection, the
    // driver's 0x80041021 and 0x80042021 as they are and 0x80044022 for any other failure of Connect;
    // nothing enters the maps on a failure. S_OK: the id is in both maps.
    HRESULT demod_connect_driver(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // 0x80044024 disabled; 0x80044023 when the id is not this port's open connection; else S_OK.
    HRESULT demod_check_connection(Transaction& tx, ULONG connectionId);
    // Disconnect and release of this port's connection; S_OK, or 0x80044311 when the id is not this port's.
    HRESULT demod_disconnect(Transaction& tx, ULONG connectionId);
    // One driver call on this port's connection, its answer mapped (map_device_error): 0x80044311 when the
    // id is not this port's; 0x80044024 on a disabled port unless `portCheck` is false (the halt).
    // A call that timed out (0x8004200c from the driver) leaves its object out of step: it is released at
    // once (no Disconnect, which would not reach the card), the id stays open, and its next call connects
    // a new object with the same queue size and settings (a failed connect step closes the id); until
    // then the halt answers S_OK and a read finds nothing waiting.
    HRESULT demod_call(Transaction& tx, ULONG connectionId, const std::function<HRESULT(IJBN3Demod&)>& call,
                       bool portCheck = true);
    // The oldest record (mode 0) or the newest (any other mode, the queue emptied) into `record`, which is
    // cleared first; 0x00044313 when none is waiting.
    HRESULT demod_read_trace(Transaction& tx, ULONG connectionId, Jbn3DemodReturnStc* record, ULONG mode,
                             USHORT* waiting);
    // The demodulator connect in three steps, so that no update transaction is open while the unit is
    // called: demod_connect_begin hands out the id as demod_connect does and readies the driver object up to
    // its Connect (the caller commits), demod_connect_unit calls the unit outside any transaction,
    // demod_connect_end puts the id in both maps or reports the failure in a new transaction (which the
    // caller commits also when it answers a failure; run again, it keeps what its first run opened), and
    // demod_connect_undo, after that transaction, closes the unit's connection when the connect did not end
    // open. The answers are demod_connect's; until the id is in the maps a call on it answers 0x80044311.
    struct DemodConnect
    {
        ULONG id = 0;
        zp::com::CBstr unitAddress;
        zp::com::CBstr serverAddress;
        USHORT cardPosition = 0;
        USHORT portNumber = 0;
        USHORT queueSize = 0;
        zp::com::ComPtr<IJBN3Demod> object;
        HRESULT connected = E_UNEXPECTED;
        bool opened = false;   // demod_connect_end put the id in the maps
        bool reported = false; // the failed connect was reported to the unit
    };
    HRESULT demod_connect_begin(Transaction& tx, USHORT queueSize, ULONG& connectionId, DemodConnect& step);
    // The class-18 handler up to the unit call (step.object null when there is nothing to connect).
    HRESULT demod_connect_prepare(Transaction& tx, std::unique_ptr<CElementEvent> event, DemodConnect& step);
    static void demod_connect_unit(DemodConnect& step);
    HRESULT demod_connect_end(Transaction& tx, DemodConnect& step);
    static void demod_connect_undo(DemodConnect& step, HRESULT ended);
    // A retired demodulator connection's renewal: its connect step and the settings its old object held.
    struct DemodRenewStep
    {
        DemodConnect connect;
        Jbn3DemodReqStc settings{};
    };
    // demod_disconnect without the unit call: the id out of both maps and its driver object handed to the
    // caller, who disconnects it once the transaction is committed (null for a retired object).
    HRESULT demod_release(Transaction& tx, ULONG connectionId, zp::com::ComPtr<IJBN3Demod>& object);
    // A driver call in two steps: demod_request_begin makes the port check where `portCheck` asks, gets a
    // retired object's connect step ready (see demod_renew_end) or hands out the id's driver object (null
    // with S_OK when there is nothing to call: the halt of a retired object); the caller commits and calls
    // the driver outside any transaction, and demod_request_end (a read transaction) maps the answer, a
    // time-out retiring the object the call was made on.
    HRESULT demod_request_begin(Transaction& tx, ULONG connectionId, bool portCheck,
                                zp::com::ComPtr<IJBN3Demod>& driver, DemodRenewStep& renewal);
    HRESULT demod_request_end(Transaction& tx, ULONG connectionId, IJBN3Demod* driver, HRESULT answer);

    // --- the spectrum analyzer (JBNPortAnalyzer.cpp) ---
    // Each open analyzer connection: the key in the slot word names its driver object here (one
    // reference). Main thread only; empty at process start.
    static std::unordered_map<ULONG, zp::com::ComPtr<IJBN1SA>> s_saDriverMap;
    // The key of the next successful analyzer connect; 1 at process start.
    static ULONG s_nextSaKey;
    // At the server's end, before the driver library goes: every analyzer driver object released.
    static void release_sa_driver_objects();

    // A new analyzer connection with a driver queue of `numTraces` traces: 0x80044024 disabled, 0x80044106
    // unit firmware 2.0 or lower, 0x80044310 no free slot; else the lowest free slot is reserved, its index
    // written to `connectionId`, and the driver step's result comes back.
    HRESULT sa_connect(Transaction& tx, ULONG* connectionId, USHORT numTraces);
    // The driver object made and connected for the reserved slot; every failure frees the slot.
    HRESULT sa_connect_driver(Transaction& tx, LONG slot, USHORT numTraces);
    // 0x80044024 disabled; the slot word alone: 0x80044022 free (or an id above 4), 0x80044023 reserved.
    HRESULT sa_check_connection(Transaction& tx, ULONG connectionId);
    // Disconnect and release of the slot's driver object, S_OK whatever Disconnect answers; 0x80044311
    // when the slot holds no open connection. The slot ends free either way.
    HRESULT sa_disconnect(Transaction& tx, ULONG connectionId);
    // One trace into the caller's record, cleared first: S_OK with a trace, 0x00044315 when the driver
    // answered without one, a driver failure mapped (0x80041004: 0x80044311).
    HRESULT sa_read_trace(Transaction& tx, ULONG connectionId, _SAPackedTrace* trace, SHORT mode,
                          USHORT* numTraces);
    // The analyzer connect in three steps, so that no update transaction is open while the unit is called:
    // sa_connect_begin reserves the slot as sa_connect does and readies the driver object up to its Connect
    // (the caller commits; a failure frees the slot), sa_connect_unit calls the unit outside any
    // transaction, sa_connect_end opens the slot with a new key or frees it in a new transaction (which the
    // caller commits also when it answers a failure; run again, it keeps what its first run opened), and
    // sa_connect_undo, after that transaction, closes the unit's connection when the connect did not end
    // open (the slot was freed meanwhile, or the transaction failed). While the unit answers, the slot reads
    // as reserved: a read admitted meanwhile answers 0x80044311.
    struct SaConnect
    {
        LONG slot = -1;
        zp::com::CBstr unitAddress;
        zp::com::CBstr serverAddress;
        USHORT cardPosition = 0;
        USHORT portNumber = 0;
        USHORT numTraces = 0;
        zp::com::ComPtr<IJBN1SA> object;
        HRESULT connected = E_UNEXPECTED;
        ULONG key = 0;         // the slot's key once sa_connect_end opened it
        bool reported = false; // the failed connect was reported to the unit
    };
    HRESULT sa_connect_begin(Transaction& tx, ULONG* connectionId, USHORT numTraces, SaConnect& step);
    static void sa_connect_unit(SaConnect& step);
    HRESULT sa_connect_end(Transaction& tx, SaConnect& step);
    static void sa_connect_undo(SaConnect& step, HRESULT ended);
    // sa_connect_driver up to the unit call, for the reserved slot; every failure frees the slot.
    HRESULT sa_connect_prepare(Transaction& tx, LONG slot, USHORT numTraces, SaConnect& step);
    // A retired analyzer connection's renewal: its connect step and the settings its old object held.
    struct SaRenewStep
    {
        SaConnect connect;
        JBN1SAConfigStc settings{};
    };
    // sa_disconnect without the unit call: the slot freed and its driver object handed to the caller, who
    // disconnects it once the transaction is committed (null for a retired object, whose card connection
    // has ended already). The answers are sa_disconnect's.
    HRESULT sa_release(Transaction& tx, ULONG connectionId, zp::com::ComPtr<IJBN1SA>& object);
    // A pass-through call in two steps: sa_request_begin makes the port check where `portCheck` asks, gets a
    // retired object's connect step ready (see sa_renew_end) or hands out the slot's driver object (null
    // with S_OK when there is nothing to call: the halt of a retired object); the caller commits and calls
    // the driver outside any transaction, and sa_request_end (a read transaction) maps the answer, a
    // time-out retiring the object the call was made on.
    HRESULT sa_request_begin(Transaction& tx, ULONG connectionId, bool portCheck, bool halt,
                             zp::com::ComPtr<IJBN1SA>& driver, SaRenewStep& renewal);
    HRESULT sa_request_end(Transaction& tx, ULONG connectionId, IJBN1SA* driver, HRESULT answer);
    // The pass-through operations of the table: the port check where the row asks for it, the open
    // connection (0x80044311 without one), the driver's answer mapped.
#define ZP_ANALYZER_DECLARE(method, op, driver, kind, T, check, abort)                                       \
    HRESULT op(Transaction& tx, ULONG connectionId ZP_ANALYZER_PARAM(kind, T));
    ZP_ANALYZER_METHODS(ZP_ANALYZER_DECLARE)
#undef ZP_ANALYZER_DECLARE

    // --- the performance history (JBNPortArchive.cpp) ---
    // The open archive connections of all ports: the key in m_archConnection names its driver object here
    // (one reference). Main thread only; empty at process start.
    static std::unordered_map<ULONG, zp::com::ComPtr<IJBN1ArchDat>> s_archDriverMap;
    // The key of the next successful archive connect; 1 at process start.
    static ULONG s_nextArchKey;
    // At the server's end: every archive driver object released.
    static void release_arch_driver_objects();

    // 0x80044310 when a connection is open or a connect has begun; else the connect is begun and its
    // driver step (class 8) runs at once: S_OK whatever it gives, the outcome shows in m_archConnection.
    HRESULT psv_connect(Transaction& tx);
    // The class-8 handler: the driver object made, set to the card's range and connected. Every failure
    // leaves the connection word 0 (no connection): 0x80044310 the card refused, 0x80044022 a failed
    // connect, 0x80044023 the unit not connected, 0x80044012 no server address, or the creation's, the
    // card's or SetFreqRange's failure.
    HRESULT connect_archive(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // 0x80044024 disabled; 0x80044022 none, 0x80044023 a connect begun, S_OK open.
    HRESULT psv_check_connection(Transaction& tx);
    // Disconnect and release of the driver object; S_OK, or 0x80044311 when the word named no object. The
    // word ends 0 either way. No port check.
    HRESULT psv_disconnect(Transaction& tx);
    // The driver calls of the open connection, each mapped (map_device_error): 0x80044024 disabled,
    // 0x80044311 no open connection. The reads answer 0x00044315 for a complete trace that holds nothing.
    // A successful purge is logged and sets m_psvTime as purge_performance's does (0x80044018 unlogged).
    HRESULT psv_purge(Transaction& tx);
    HRESULT psv_find_dir_info_first(Transaction& tx, LONG time, JBN1ArchDirInfoStc* info);
    HRESULT psv_find_dir_info_next(Transaction& tx, JBN1ArchDirInfoStc* info);
    HRESULT psv_read_sum_trace(Transaction& tx, SHORT handle, JBN1ArchSumTraceStc* trace);
    HRESULT psv_read_time_trace(Transaction& tx, SHORT handle, JBN1ArchTimeTraceStc* trace);
    HRESULT psv_read_mult_trace(Transaction& tx, SHORT handle, JBN1ArchMultTraceStc* trace);
    HRESULT psv_read_mult_day_time_window(Transaction& tx, SHORT handle, JBN1ArchMultDTWTraceStc* trace);
    // The requests (and the purge) of the open connection in two steps, so that no update transaction is
    // open while the unit is called: arch_request_begin makes the port check and gets a retired object's
    // connect step ready (see arch_renew_end) or hands out the driver object; the caller commits and
    // calls the driver outside any transaction, and arch_request_end maps its answer, a time-out retiring
    // the object the call was made on (a read transaction will do). psv_purge_end is arch_request_end of
    // the purge, which sets m_psvTime (an update transaction; the caller logs it once that has closed).
    HRESULT arch_request_end(Transaction& tx, IJBN1ArchDat* driver, HRESULT answer);
    HRESULT psv_purge_end(Transaction& tx, IJBN1ArchDat* driver, HRESULT answer);
    // The archive connect in three steps: psv_connect_begin begins the connect as psv_connect does and
    // readies the driver object up to its Connect (the caller commits; S_OK whatever it gives, the outcome
    // shows in m_archConnection), archive_connect_unit calls the unit outside any transaction,
    // psv_connect_end opens the word with a new key or frees it in a new transaction (run again, it keeps
    // what its first run opened), and archive_connect_undo closes the unit's connection when the connect
    // did not end open. While the unit answers the word reads as a connect begun.
    struct ArchConnect
    {
        zp::com::CBstr unitAddress;
        zp::com::CBstr serverAddress;
        USHORT cardPosition = 0;
        USHORT portNumber = 0;
        zp::com::ComPtr<IJBN1ArchDat> object;
        HRESULT connected = E_UNEXPECTED;
        ULONG key = 0;         // the word's key once psv_connect_end opened it
        bool reported = false; // the failed connect was reported to the unit
    };
    HRESULT psv_connect_begin(Transaction& tx, ArchConnect& step);
    static void archive_connect_unit(ArchConnect& step);
    HRESULT psv_connect_end(Transaction& tx, ArchConnect& step);
    static void archive_connect_undo(ArchConnect& step, HRESULT ended);
    // The first step of the requests (see arch_request_end).
    HRESULT arch_request_begin(Transaction& tx, zp::com::ComPtr<IJBN1ArchDat>& driver, ArchConnect& renewal);
    // The class-8 handler up to the unit call (step.object null when a failure freed the word).
    HRESULT connect_archive_prepare(Transaction& tx, std::unique_ptr<CElementEvent> event, ArchConnect& step);
    // psv_disconnect without the unit call: the word freed and the driver object handed to the caller, who
    // disconnects it once the transaction is committed. The answers are psv_disconnect's.
    HRESULT psv_release(Transaction& tx, zp::com::ComPtr<IJBN1ArchDat>& object);
    // The purge on a driver object of its own: connect, Purge, Disconnect; after a successful Purge the
    // event logged and, with the working plan enabled, m_psvTime set. `time` gets m_psvTime whatever the
    // result. 0x80044019 no driver object, card or range; 0x80044012 no server or unit address (nothing
    // purged); 0x80044023 the unit not connected; 0x80044022 a failed connect; 0x80044018 purged but not
    // logged (m_psvTime set all the same); else Purge's status, mapped.
    HRESULT purge_performance(Transaction& tx, LONG& time);
    // The same purge in three steps, so that no update transaction is open while the unit is called:
    // purge_performance_begin readies the driver object (on its failure nothing is called and the end
    // step answers it), purge_unit connects, purges and disconnects outside any transaction, and
    // purge_performance_end reports a failed connect, records the purge and writes `time` in a new
    // transaction; the caller logs it once that has closed (data_steps::archive_purge_owes_log).
    struct ArchPurge
    {
        zp::com::ComPtr<IJBN1ArchDat> object;
        zp::com::CBstr unitAddress;
        zp::com::CBstr serverAddress;
        USHORT cardPosition = 0;
        USHORT portNumber = 0;
        HRESULT connected = E_UNEXPECTED;
        HRESULT purged = E_UNEXPECTED;
        HRESULT disconnected = E_UNEXPECTED;
        HRESULT ready = S_OK; // the begin's failure: nothing was called
    };
    HRESULT purge_performance_begin(Transaction& tx, ArchPurge& step);
    static void purge_unit(ArchPurge& step);
    HRESULT purge_performance_end(Transaction& tx, ArchPurge& step, LONG& time);
    HRESULT purge_performance_ready(Transaction& tx, ArchPurge& step);
    // The class-12 handler: the same purge; the first failure, else Purge's result.
    HRESULT purge_archive(Transaction& tx, std::unique_ptr<CElementEvent> event);

    // Disabled itself or through its card or unit.
    bool is_disabled() const
    {
        return !m_status.m_enabled || m_status.m_parentDisabled;
    }

    // A request of this port: the class and code, the unit address as its text.
    std::unique_ptr<CElementEvent> make_request(Transaction& tx, USHORT eventClass, USHORT eventCode);
    // The parent card, or null.
    CJBN* get_card(Transaction& tx);
    // Whether an outstanding threshold alarm holds the port: the legacy threshold alarm, thresholds 1 to 4
    // or the interval threshold.
    bool has_threshold_alarm() const;
    bool has_any_alarm() const;

    // IPortPlans: the newest copy stays, the others are deleted.
    std::int64_t keep_first_plan(Transaction& tx) override;

    // The stored fields, in order, after the base's.
    LONG m_reEnabled = 0;
    ULONG m_saConnection[kSaConnectionSlots] = {};
    LONG m_portNumber = 0;
    ULONG m_archConnection = 0;
    zp::objectstore::Ref<MonitoringPlanList> m_planCopies; // newest first; made with the first copy
    CMonitoringPlan m_plan{kPortPlanSlots};
    ULONG m_liveConnection[kLiveConnectionSlots] = {};
    double m_testPointComp = 0;
    double m_maxInputPower = 0;
    JBN1MonPortStc m_livePorts[kLiveConnectionSlots] = {};
    LONG m_psvTime = 0;
    os_CString m_notes; // the port's notes text (the element base has none)

    static void Describe(zp::objectstore::Builder<CJBNPort>& b)
    {
        CChildElement::Describe(b);
        b.Field("m_reEnabled", &CJBNPort::m_reEnabled);
        b.Field("m_saConnection", &CJBNPort::m_saConnection);
        b.Field("m_portNumber", &CJBNPort::m_portNumber);
        b.Field("m_archConnection", &CJBNPort::m_archConnection);
        b.Field("m_planCopies", &CJBNPort::m_planCopies);
        b.Field("m_plan", &CJBNPort::m_plan);
        b.Field("m_liveConnection", &CJBNPort::m_liveConnection);
        b.Field("m_testPointComp", &CJBNPort::m_testPointComp);
        b.Field("m_maxInputPower", &CJBNPort::m_maxInputPower);
        b.Field("m_livePorts", &CJBNPort::m_livePorts);
        b.Field("m_psvTime", &CJBNPort::m_psvTime);
        b.Field("m_notes", &CJBNPort::m_notes);
    }

protected:
    // The destruction: children told, connections closed, alarms acknowledged, out of the broadcast list,
    // pending requests dropped, copies deleted, hierarchy and collection entries removed, working plan freed.
    void OnPersistentDelete(Transaction& tx) override;

private:
    using Handler = HRESULT (CJBNPort::*)(Transaction&, std::unique_ptr<CElementEvent>);
    // The handler of a request class; null for a class without one here.
    static Handler handler_of(USHORT eventClass);

    // The first setup (class 1) asked inside a caller's frame: made once the outermost frame has ended
    // (run_first_setup, in frames of its own on the port found again by UID); S_OK.
    HRESULT first_setup(Transaction& tx, std::unique_ptr<CElementEvent> event);
    static HRESULT run_first_setup(const std::string& path, LONG uid, const std::string& unit);
    // A frame on the port of the registration or setup (the work's result).
    using PortSteps = std::function<HRESULT(const std::function<HRESULT(Transaction&, CJBNPort&)>&)>;
    // The setup's steps once the card's slot is known: the card read outside any transaction and stored with
    // the measurement setup prepared, the setup made outside, the status word stored (with `takeBack`, a
    // port whose setup failed deleted); the first failure (0x80044116 without the card or a full read).
    static HRESULT run_setup_steps(const PortSteps& on_port, const std::string& unit, bool haveCard,
                                   USHORT slot, USHORT number, LONG uid, bool takeBack);
    // The registration's steps (register_new_port).
    HRESULT begin_register(Transaction& tx, LONG portNumber, LONG parentUid);
    struct MeasurementSetup;
    bool prepare_measurement_setup(Transaction& tx, const std::string& unitAddress, MeasurementSetup& setup);
    static HRESULT run_measurement_setup(MeasurementSetup& setup);
    // Classes 16 and 6 run once the outermost frame of the thread has ended (S_OK here): the port read
    // again in a frame of its own, the card called outside any transaction, its answers (the values it kept
    // instead of ours, a lost link, failed connects) stored in the next frame.
    HRESULT push_hardware_properties(Transaction& tx, std::unique_ptr<CElementEvent> event);
    static HRESULT run_hardware_push(LONG uid, const std::string& unit);
    HRESULT hardware_push_begin(Transaction& tx, const std::string& unit, PortHardwarePush& push);
    static void run_hardware_calls(PortHardwarePush& push);
    HRESULT hardware_push_end(Transaction& tx, const PortHardwarePush& push);
    HRESULT ack_limit_on_card(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // `key` tells apart acknowledgements asked in one frame (the notices of different alarms).
    void queue_limit_ack(const std::shared_ptr<PortLimitAck>& ack, const std::string& key);
    static HRESULT run_limit_ack(PortLimitAck& ack);
    void ack_limit_end(Transaction& tx, const PortLimitAck& ack);
    HRESULT run_request(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // The change push and the full push share their steps; `full` chooses.
    // With `stage`, the working plan's slots are the stage's, not yet stored (store_plan's `staged`).
    HRESULT push_plan(Transaction& tx, std::unique_ptr<CElementEvent> event, bool full,
                      PlanStage* stage = nullptr);
    // The push's unit calls: readied in the transaction (create, the server's address, the unit check),
    // made outside any (false when they failed), or both at once where no split method gathers them.
    HRESULT plan_push_ready(Transaction& tx, const zp::com::CBstr& unit, CJBN& card,
                            const CMonitoringPlan& copy, const MONITORING_PLAN_REV_TAG& revision,
                            std::vector<JBN1MonMeasStc> measurements, PlanPushCalls& calls);
    static bool run_plan_push(PlanPushCalls& calls);
    HRESULT plan_push_calls(Transaction& tx, const zp::com::CBstr& unit, CJBN& card,
                            const CMonitoringPlan& copy, const MONITORING_PLAN_REV_TAG& revision,
                            std::vector<JBN1MonMeasStc> measurements);
    HRESULT refresh_step(Transaction& tx, USHORT eventClass);
    // The take-over's frames: what the card calls need (false: no call is made, `result` the answer), and
    // the card's plan stored with what it answered.
    bool take_over_ready(Transaction& tx, PlanTakeOver& calls);
    HRESULT take_over_store(Transaction& tx, const PlanTakeOver& calls);

    void store_label(Transaction& tx, const std::string& label);
    // The modem's list of the port's unit, or null.
    IBroadcastList* find_broadcast_list(Transaction& tx);
    // The port switched off or going: its entry removed at the modem whatever the modem answers, then the
    // flag cleared (the caller pushes).
    void leave_modem_list(Transaction& tx);
    // The same when its parent switches the port off, before the push that follows: inside a split method's
    // frames the modem's route is stopped with the gathered calls (before this port's push) and the entry
    // removed in the frame after them; elsewhere at once.
    void leave_modem_list_before_push(Transaction& tx);
    void clear_connection_slots();
    // The live slots: code 7 releases their driver objects (no disconnect); the destruction halts and
    // disconnects them first. Every slot ends free.
    void release_live_connections(bool disconnect);
    // The analyzer slots: code 7 releases their driver objects (no disconnect); the destruction halts and
    // disconnects them first. Every slot ends free.
    void release_sa_connections(bool disconnect);
    // The open driver object of an analyzer connection id, or null.
    IJBN1SA* sa_driver(ULONG connectionId) const;
    // An open analyzer slot whose driver object was released after a time-out (see sa_call).
    bool sa_retired(ULONG connectionId) const;
    // A pass-through call on the slot's object, mapped; 0x80044311 without one. A call that timed out
    // (0x8004200c from the driver) leaves the object out of step: it is released at once (no Disconnect,
    // which would not reach the card), the slot stays open, and the next call connects a new object with
    // the same trace count and settings (a failed connect step frees the slot); until then the halt
    // answers S_OK, a read 0x00044315 and a disconnect S_OK.
    HRESULT sa_call(Transaction& tx, ULONG connectionId, bool halt,
                    const std::function<HRESULT(IJBN1SA&)>& call);

    // The archive connection: code 7 releases its driver object (no disconnect); the destruction aborts a
    // series and disconnects first. The word ends 0.
    void release_arch_connection(bool disconnect);
    // The driver object of the open archive connection, or null.
    IJBN1ArchDat* arch_driver() const;
    // The open connection's driver call, after the port check and the lookup; mapped. A call that timed
    // out (0x80044016 mapped) leaves the object out of step: it is released at once (no Disconnect, which
    // would not reach the card), the connection stays open, and the next call connects a new object
    // through the connect step (whose failure frees the port); a disconnect until then answers S_OK.
    template <class Call> HRESULT arch_call(Transaction& tx, Call&& call);
    // The open driver object of a live connection id, or null.
    IJBN1MonDat* live_driver(ULONG connectionId) const;
    // An open connection whose driver object was released after a time-out (see mv_halt_mult_trace).
    bool live_driver_retired(ULONG connectionId) const;
    // A retired connection's slot reserved again and its connect step readied (the ports and queue size of
    // its first connect); a failure frees the slot.
    HRESULT live_renew_begin(Transaction& tx, ULONG connectionId, LiveConnect& renewal);
    // The driver's answer to a call on connection `connectionId` made on `object`; a time-out retires it.
    HRESULT live_call_result(ULONG connectionId, IJBN1MonDat* object, HRESULT hr);
    // The demodulator connections of this port: code 7 releases their driver objects (no disconnect);
    // the destruction halts and disconnects them first. Both maps lose them.
    void release_demod_connections(bool disconnect);
    // The driver object of a demodulator id when this port holds it, or null.
    IJBN3Demod* demod_driver(ULONG connectionId) const;
    // An id of this port whose driver object was released after a time-out (see demod_call).
    bool demod_retired(ULONG connectionId) const;
    // A retired id's connect step readied with its queue size, the settings of its old object kept; a
    // failure closes the id.
    HRESULT demod_renew_begin(Transaction& tx, ULONG connectionId, DemodRenewStep& renewal);
    void device_event(Transaction& tx, const QNBEventStc& event);
    // Notice code 5 of a port limit alarm: the base's handling, and the limit acknowledgement on the card
    // queued (what the base forgot comes back when it fails).
    LONG limit_alarm_notice(Transaction& tx, CAlarmNotice& notice);

public:
    // --- a retired driver object made anew around the unit call ---
    // The request's first transaction readies the renewal's connect step (mv_request_begin and its like)
    // and commits; the caller connects outside any transaction, then the renewal's end opens the connection
    // in a transaction of its own (committed also when it answers a failure, which leaves the connection
    // closed as a failed connect does) and hands out the new object; the connect step's undo follows it (a
    // connection closed while the unit answered: the new object is disconnected again).
    HRESULT live_renew_end(Transaction& tx, ULONG connectionId, LiveConnect& renewal,
                           zp::com::ComPtr<IJBN1MonDat>& driver);
    HRESULT sa_renew_end(Transaction& tx, ULONG connectionId, SaRenewStep& renewal,
                         zp::com::ComPtr<IJBN1SA>& driver);
    // The analyst's settings put back on a renewed object, outside any transaction.
    static void sa_put_settings(IJBN1SA& renewed, const JBN1SAConfigStc& settings);
    HRESULT demod_renew_end(Transaction& tx, ULONG connectionId, DemodRenewStep& renewal,
                            zp::com::ComPtr<IJBN3Demod>& driver);
    // The viewer's settings put back on a renewed object, outside any transaction.
    static void demod_put_settings(IJBN3Demod& renewed, const Jbn3DemodReqStc& settings);
    HRESULT arch_renew_end(Transaction& tx, ArchConnect& renewal, zp::com::ComPtr<IJBN1ArchDat>& driver);
    // arch_call for a read: a retired connection's read answers 0x00044315 (nothing) and connects nothing.
    template <class Call> HRESULT arch_read(Transaction& tx, Call&& call);
};
} // namespace zp::server
