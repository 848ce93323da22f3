// CZDA: the element of one headend modem in the central database, below its control unit. A real modem
// (type 5) sits on one of the unit's IO ports and carries that port as its device id; a virtual modem (type
// 6, device id 0) stands for another unit's use of a master unit's real modem. The element keeps a copy of
// the modem's configuration (label in the label collection, location, notes, the enable and broadcast
// flags, the hardware part CZDAHardware with the telemetry), reads it from the modem, pushes changes as
// pending bits, writes the telemetry, installs firmware, keeps the modem's broadcast list and fills the
// modem row of the configuration report. Every contact with the modem goes through the outside modem
// driver's IZDAConfig, IZDARoute and IZDAService (ZDADriverObjects.h), one object per operation.
//
// Work reaches the modem through its element operations (the modem manager, the control unit) and through
// its notification (handle_device_event): request records of code 1 choose their handler by event class,
// device event 0x40002 reads the modem back. Removal is Transaction::Delete: the destruction runs in
// OnPersistentDelete (never in a C++ destructor).
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/BroadcastList.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildElement.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ModemReport.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ModemSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/VirtualModems.h"

#include "ObjectStore/List.h"
#include "ObjectStore/Ref.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QNBEventStc;

namespace Zephrin::Brenmarsh
{
struct GENERALPROP;
struct NOTESPROP;
struct ZDASTATUSPROP;
struct ZDAHARDWAREPROP;
struct ZDAINFO;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
// The virtual-modem slots of a real modem.
inline constexpr int kZdaVirtualSlots = 14;

// The modem's request classes.
inline constexpr USHORT kZdaFirstConnectionClass = 1;
inline constexpr USHORT kZdaPushClass = 3;
inline constexpr USHORT kZdaReadBackClass = 7;
inline constexpr USHORT kZdaFirmwareClass = 10;
// The codes of the modem's own requests: the first connection of a new modem, every other request.
inline constexpr USHORT kZdaFirstConnectionCode = 3;
inline constexpr USHORT kZdaRequestCode = 2;

// The modem's device event "configuration changed".
inline constexpr ULONG kEventZdaConfigChanged = 0x40002;

// The pending-push bits.
inline constexpr USHORT kZdaPendingLocation = 0x0001;
inline constexpr USHORT kZdaPendingLabel = 0x0002;
inline constexpr USHORT kZdaPendingNotes = 0x0004;
inline constexpr USHORT kZdaPendingEnable = 0x0008;
inline constexpr USHORT kZdaPendingBroadcast = 0x0010;
inline constexpr USHORT kZdaPendingAll = 0x001F;
inline constexpr USHORT kZdaPendingTexts = kZdaPendingLocation | kZdaPendingLabel | kZdaPendingNotes;

// The modem's answers besides those of the managers (ManagerFrame/ManagerResults.h).
inline constexpr HRESULT ZPS_E_ZDA_SETUP_FAILED = static_cast<HRESULT>(0x80044116u); // also its status word
inline constexpr HRESULT ZPS_E_ZDA_NO_PARENT = static_cast<HRESULT>(0x80044210u);    // IO port assignment
inline constexpr HRESULT ZPS_E_ZDA_ADD_FAILED = static_cast<HRESULT>(0x80044410u);
inline constexpr HRESULT ZPS_E_ZDA_IN_SERVICE = static_cast<HRESULT>(0x80044024u); // also: firmware refused
inline constexpr HRESULT ZPS_E_ZDA_TOO_MANY = static_cast<HRESULT>(0x80044014u);
inline constexpr HRESULT ZPS_S_ZDA_BROADCAST_REFUSED = static_cast<HRESULT>(0x00044404);
inline constexpr HRESULT ZPS_S_ZDA_TELEMETRY_UNCHANGED = static_cast<HRESULT>(0x00044029);

// The modem's firmware files in the server's firmware directory: "ZDA1_<revision>.ext" (ZDA1_2_50.ext).
inline constexpr std::string_view kZdaFirmwarePrefix = "ZDA1_";

// The modem's hardware description as read from the modem, and its telemetry.
struct CZDAHardware
{
    double m_telemetryFrequency = 0;
    ULONG m_telemetryLevel = 0;
    os_CString m_modelNumber;
    os_CString m_serialNumber;
    os_CString m_firmwareRevision;
    ULONG m_telemetryVersion = 0; // raised by 1 with each stored telemetry change

    std::string get_model_number() const { return m_modelNumber.str(); }
    void set_model_number(const std::string& text) { m_modelNumber = text; }
    std::string get_serial_number() const { return m_serialNumber.str(); }
    void set_serial_number(const std::string& text) { m_serialNumber = text; }
    std::string get_firmware_revision() const { return m_firmwareRevision.str(); }
    void set_firmware_revision(const std::string& text) { m_firmwareRevision = text; }

    template <class B> static void Describe(B& b)
    {
        b.Field("m_telemetryFrequency", &CZDAHardware::m_telemetryFrequency);
        b.Field("m_telemetryLevel", &CZDAHardware::m_telemetryLevel);
        b.Field("m_modelNumber", &CZDAHardware::m_modelNumber);
        b.Field("m_serialNumber", &CZDAHardware::m_serialNumber);
        b.Field("m_firmwareRevision", &CZDAHardware::m_firmwareRevision);
        b.Field("m_telemetryVersion", &CZDAHardware::m_telemetryVersion);
    }
};

using BroadcastList = zp::objectstore::List<zp::objectstore::Ref<CBroadcastProperties>>;

// The route object of one change of the broadcast list (ZDABroadcast.cpp).
class CModemRouteCall;

// The configuration object of one telemetry change (ZDAPush.cpp).
class CModemConfigCall;

// A telemetry change in three steps: begun in a transaction (which values differ from the stored ones), the
// puts outside any transaction, what the modem took stored in the next transaction.
struct TelemetryStep
{
    LONG modemUid = 0;
    bool unitCall = false;
    HRESULT answer = S_OK;
    bool putFrequency = false;
    double frequency = 0;
    bool putLevel = false;
    ULONG level = 0;
    HRESULT frequencyPut = S_OK;
    HRESULT levelPut = S_OK;
    std::shared_ptr<CModemConfigCall> call;
};

struct ModemRoutesStep;
struct VirtualRemovals;

// The service object of one firmware installation (ZDAFirmware.cpp).
class CModemServiceCall;

// A firmware installation in three steps: begun in a transaction (the file, the unit's connection), the
// modem's service calls outside any transaction, a lost connection reported in the next transaction.
struct FirmwareStep
{
    LONG modemUid = 0;
    bool unitCall = false;
    HRESULT answer = S_OK;
    std::string unitAddress;
    USHORT deviceId = 0;
    std::string name; // the file's name as the modem lists it
    std::string path; // its full path in the firmware directory
    bool transfer = false;
    bool connectFailed = false;
    bool commFailure = false;
    std::shared_ptr<CModemServiceCall> call;
};

// A push of the pending bits in three steps: planned in a transaction (the route removal, the values of
// the pending bits as the modem is to take them), the modem's calls outside any (the routes removed first,
// then the puts, each refused value read back), the outcome stored in the next transaction (the bits
// pushed cleared, the values read back, the route removal's outcome).
struct PushStep
{
    LONG modemUid = 0;
    std::string unitAddress;
    bool telemetry = false;
    bool realModem = true;
    // Before the puts: the modem's pending route removal.
    bool routeRemoval = false;
    std::shared_ptr<ModemRoutesStep> removal;
    // The configuration object: `early` is the answer when it could not be readied (no calls then);
    // `earlyNotify` when that answer also tells the name and state; `earlyLost` when it marks the link
    // lost.
    bool unitCall = false;
    HRESULT early = S_OK;
    bool earlyNotify = false;
    bool earlyLost = false;
    // A refused enable whose read-back says "off" removes the routes of the virtual modems it switches off
    // and the modem's own: readied with the push, removed after its calls (offRemoved), applied at its end.
    std::shared_ptr<VirtualRemovals> offVirtual;
    std::shared_ptr<ModemRoutesStep> offRemoval;
    bool offRemoved = false;
    // The values to put.
    USHORT pending = 0;
    SHORT enabled = 0;
    SHORT broadcast = 0;
    std::string label;
    std::string notes;
    std::string location;
    double telemetryFrequency = 0;
    ULONG telemetryLevel = 0;
    LONG uid = 0;
    // The outcome.
    bool connectFailed = false;
    bool commFailure = false;
    HRESULT last = S_OK;
    USHORT pushed = 0; // the bits that reached the modem (or were read back)
    HRESULT enabledRead = E_FAIL, broadcastRead = E_FAIL, labelRead = E_FAIL, notesRead = E_FAIL,
            locationRead = E_FAIL; // a read-back's result, S_OK with its value below
    SHORT enabledValue = 0;
    SHORT broadcastValue = 0;
    std::string labelValue;
    std::string notesValue;
    std::string locationValue;
    std::shared_ptr<CModemConfigCall> call;
};

// The removal of a modem's routes as a whole, or the prune of its old entries, run in the same three steps:
// begun in a transaction (what the calls need), the unit called outside any, the list emptied or pruned in
// the next transaction on the modem found again by uid.
struct ModemRoutesStep
{
    enum class Kind
    {
        RemoveAll,     // remove_all_broadcast
        Comprehensive, // remove_all_broadcast_comprehensive
        Prune,         // prune_broadcast_list
    };
    struct PruneEntry
    {
        LONG portUid = 0;
        USHORT value1 = 0;
        USHORT value2 = 0;
        bool stopped = false;
    };
    Kind kind = Kind::RemoveAll;
    bool alwaysClear = false;
    LONG modemUid = 0;
    bool withVirtual = false; // the modem lends itself to virtual modems
    HRESULT answer = S_OK;
    HRESULT connected = S_OK; // the route object's preparation and connection
    std::vector<PruneEntry> prune;
    std::shared_ptr<CModemRouteCall> call;
};

// The route removals of the virtual modems that a master's change switches off: gathered while the change
// is planned (each begun), run outside any transaction, then applied when the change is stored.
struct VirtualRemovals
{
    bool apply = false; // false: gather
    std::vector<ModemRoutesStep> steps;
};

// One change of a modem's broadcast list whose route call runs outside any transaction: begun in one
// transaction (the checks, and the values the call needs), the unit called outside any (run), ended in the
// next on the modem found again by its uid (the entry stored or removed, a failed connection reported).
// Plain values only: nothing in it points into a transaction.
struct BroadcastRouteStep
{
    enum class Kind
    {
        Add,
        Remove,
        Modify,
    };
    Kind kind = Kind::Add;
    LONG modemUid = 0;
    LONG portUid = 0;
    // The answer so far; `unitCall` is set when begin left work for the unit.
    HRESULT answer = S_OK;
    bool unitCall = false;
    // After a successful Connect: the answer in place of the route call (a missing list or entry, a stale
    // version), as the checks that followed the connection answered.
    HRESULT afterConnect = S_OK;
    // Add: the new entry's values; Remove and Modify: the entry's card slot and port (value1, value2).
    std::string notes;
    ULONG dwellTime = 0;
    SHORT startFreq = 0;
    SHORT stopFreq = 0;
    USHORT value1 = 0;
    USHORT value2 = 0;
    DATE startDate = 0;
    // Modify: the version the caller read (0: no check) and the new properties.
    ULONG version = 0;
    std::shared_ptr<const BROADCASTPROP> properties;
    ModemBroadcastRecord record{};
    std::shared_ptr<CModemRouteCall> call;
};

// The driver objects of one take-up (ZDAConnect.cpp).
class CModemTakeUpCalls;

// The take-up of a new modem (the modem manager's AddZDA and AddVirtualZDA) and the first connection of
// a modem, in steps whose unit calls run outside any transaction: each begin_* and end_* runs in a
// transaction (the end_* ones on the modem found again by uid: E_UNEXPECTED when it is gone), each run_*
// outside any. A failed step ends the take-up, whose entries undo_take_up then takes out again. Plain
// values only: nothing in it points into a transaction.
struct ModemTakeUpStep
{
    LONG modemUid = 0;
    bool realModem = true;
    USHORT deviceId = 0;
    std::string unitAddress; // the unit's address as the requests carry it
    // A virtual modem: its unit's modem told the master's address first (the error-mapped answer).
    LONG masterUnitUid = 0;
    std::string masterAddress;
    HRESULT master = S_OK;
    // The first read: every call made, and what was read up to the first failing call.
    bool readDone = false;
    bool stateSet = false; // PutUid and PutState(1) went through
    std::optional<std::string> label, location, notes, firmwareRevision, modelNumber, serialNumber;
    std::optional<double> telemetryFrequency;
    std::optional<ULONG> telemetryLevel;
    // The route step: the routes a new modem starts without.
    HRESULT routes = S_OK;
    std::shared_ptr<CModemTakeUpCalls> calls;
};

class CZDA : public CChildElement,
             public IVirtualModemSlots,
             public IModemReport,
             public IModemSync,
             public IBroadcastList
{
    ZP_PERSISTENT(CZDA, CChildElement)
public:
    explicit CZDA(zp::objectstore::LoadTag tag) : CChildElement(tag) {}
    // A new modem of the central database at `databasePath` (the base mints its UID): an empty broadcast
    // list of its own and the reference to the default broadcast properties (root "broadcastDefault").
    CZDA(Transaction& tx, const std::string& databasePath);

    // --- the virtual operations (the unit-facing ones are CChildElement's) ---
    // Code 1: class 1 the first connection (a failure is answered at once), 3 the push without telemetry,
    // 7 the read-back, 10 the firmware installation (these three queued for the end of the caller's
    // outermost frame); code 3: event 0x40002 reads back (queued too); then the base's handling, whose
    // result is the answer. The time conversion is the base's (the modem has no dates of
    // its own).
    LONG handle_device_event(Transaction& tx, LONG code, void* record) override;
    // Stores the three values (the limit value is not used); when the modem is enabled and parent-disabled
    // changed: route removal pending when the parent became disabled, the enable bit and the push, which
    // runs once the caller's outermost frame has ended, and only when the caller's frame kept what it
    // stored (queue_push). S_OK: the push's outcome is not the caller's, so a parent's state passed down
    // goes on to the next child whatever the modem answers.
    HRESULT take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                              LONG parentAlarmsOff) override;
    // The modem's own uid when `position` is its device id; otherwise the parent's answer.
    LONG get_master_zda_uid(Transaction& tx, SHORT position) override;
    // The parent's outputs; E_UNEXPECTED without a parent.
    HRESULT get_report_data(Transaction& tx, const ElementReportData& out) override;
    LONG get_position() override { return m_deviceId; }
    _ELEMENTTYPE get_type() override { return m_deviceId != 0 ? ELEMENT_ZDA : ELEMENT_VIRTUAL_ZDA; }

    // --- adding a modem (the modem manager, on a newly constructed element; ModemTakeUpStep) ---
    // A real modem: collection entry, hierarchy entry ("ZDA") below `parentUid`, then the first read
    // readied. 0x80044410 (nothing entered) when the hierarchy model or the element manager is missing or
    // the hierarchy refuses the entry. The first connection follows, then the IO port (assign_io_port).
    HRESULT begin_add(Transaction& tx, LONG parentUid, USHORT deviceId, LONG addedByOperator,
                      ModemTakeUpStep& step);
    // A virtual modem below `unitUid`, standing for the modem of control unit `masterUnitUid`: its enable
    // and broadcast flags copied, the entries made, and the call that tells the unit's modem its master's
    // address readied. 0x80044410 when the master is no control unit with a modem or the hierarchy refuses
    // the entry (nothing entered). Then run_master, end_master and the first connection.
    HRESULT begin_add_virtual(Transaction& tx, LONG unitUid, LONG masterUnitUid, ModemTakeUpStep& step);
    static void run_master(ModemTakeUpStep& step);
    // The master's call reported (a failed Connect); its error-mapped failure, else the first read readied.
    static HRESULT end_master(Transaction& tx, ModemTakeUpStep& step);
    // The IO port of the modem assigned (type 3) on the control unit at `unitAddress` (null: the modem has
    // no parent, 0x80044210) through IQNBConfig; outside any transaction.
    static HRESULT assign_io_port(const std::string* unitAddress, LONG modemUid);
    // A failed take-up: the hierarchy and collection entries taken out and the element destroyed.
    static void undo_take_up(Transaction& tx, LONG modemUid);
    // The first connection's steps: the read readied (no unit check) with the unit's address; the reads;
    // what was read stored (0x80044116, also the status word, when a call failed; a failed Connect
    // reported) and the route object readied; the routes removed; name and state, status 0x44115 and
    // parent-connected (added by an operator) stored, and the route step's result.
    void begin_first_read(Transaction& tx, const std::string& unitAddress, ModemTakeUpStep& step);
    static void run_first_read(ModemTakeUpStep& step);
    static HRESULT end_first_read(Transaction& tx, ModemTakeUpStep& step);
    static void run_first_routes(ModemTakeUpStep& step);
    static HRESULT end_first_connection(Transaction& tx, ModemTakeUpStep& step);

    // --- the property records (the modem manager) ---
    // Each record may be null and is then skipped; S_OK.
    HRESULT get_all(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                    Zephrin::Brenmarsh::ZDASTATUSPROP* status, Zephrin::Brenmarsh::ZDAHARDWAREPROP* hardware,
                    Zephrin::Brenmarsh::NOTESPROP* notes);
    // Stores the changes as pending bits and pushes them without telemetry: the push's result, else S_OK;
    // 0x44404 when a broadcast change was refused (telemetry not set) and nothing else failed. `general`
    // may be null; its modify date is set when given.
    HRESULT set_all(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                    const Zephrin::Brenmarsh::ZDASTATUSPROP& status,
                    const Zephrin::Brenmarsh::NOTESPROP& notes);
    ULONG get_telemetry_version_number() const { return m_hardware.m_telemetryVersion; }
    // Writes the changed telemetry frequency (0.0001 or more apart) and level to the modem and stores what
    // the modem took: S_OK with the version raised, `lastUser` stored (empty for null) and the modify date
    // in `modifyDate` (may be null); 0x44029 when nothing needed writing; else the mapped failure.
    HRESULT set_telemetry(Transaction& tx, const Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware,
                          DATE* modifyDate, const std::string* lastUser);
    // set_telemetry in its three steps (TelemetryStep); end finds the modem again by uid (E_UNEXPECTED when
    // it is gone) and answers as set_telemetry does.
    void begin_telemetry(Transaction& tx, const Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware,
                         TelemetryStep& step);
    static void run_telemetry(TelemetryStep& step);
    static HRESULT end_telemetry(Transaction& tx, TelemetryStep& step, DATE* modifyDate,
                                 const std::string* lastUser);
    // The firmware revision text as a decimal number ("." the separator whatever the locale).
    double get_firmware_version_number() const;
    // Installs modem firmware `revision`, sending the file first when `transfer` is set: 0x80044024 while
    // the modem is in service, else the installation's result (0x80044013 for a file that is missing or
    // that the modem does not list).
    HRESULT set_firmware_version(Transaction& tx, double revision, USHORT transfer);

    // Stores (or replaces) the modem's label in the label collection.
    void set_label(Transaction& tx, const std::string& label) { store_label(tx, label); }

    // --- what the control unit asks ---
    // The configuration report's record; nothing for null.
    void get_info(Transaction& tx, Zephrin::Brenmarsh::ZDAINFO* info);
    HRESULT get_zda_info(Transaction& tx, Zephrin::Brenmarsh::ZDAINFO& info) override;
    // The unit's synchronisation: a class-3 request re-applies the configuration (the pending bits pushed
    // without telemetry), a class-7 request reads the modem back, as the same requests do through the
    // notification: queued for the end of the caller's outermost frame, S_OK.
    HRESULT connect_with_request_3(Transaction& tx) override;
    HRESULT connect_with_request_7(Transaction& tx);
    // The broadcast bit set and pushed without telemetry: the modem's broadcast setting re-applied (queued,
    // after a push queued before it; S_OK).
    HRESULT connect_for_broadcast(Transaction& tx) override;
    // Every pending bit (the texts only for a virtual modem), pushed with telemetry and uid; at most three
    // attempts while the push fails, each with the unit's address read anew.
    HRESULT push_all_to_device(Transaction& tx);

    // --- the virtual-modem slots ---
    bool add_virtual_zda(LONG uid) override;
    LONG remove_virtual_zda(LONG uid) override;
    bool has_virtual_zdas() const;
    // The uids of the occupied slots in slot order; `count` is set to 0 first. 0x80044014 when a further
    // uid would exceed `capacity` (the uids copied so far stay), else S_OK. E_INVALIDARG for null pointers.
    HRESULT get_virtual_zdas(SHORT capacity, LONG* uids, SHORT* count) const;
    // The master control unit of a virtual modem, or null.
    CNetworkElement* get_master_unit(Transaction& tx);

    // --- states ---
    // Stores the enabled flag; each virtual modem in the slots takes it (its routes removed when it is
    // switched off) and pushes its state. With `removals` the routes' removal is gathered (the steps begun)
    // or its gathered outcome applied, instead of calling the units here.
    void set_enabled_state(Transaction& tx, LONG state, VirtualRemovals* removals = nullptr);
    // Stores the broadcast flag; each virtual modem takes it and pushes its state.
    void set_broadcast_state(Transaction& tx, LONG state);
    // Enabled itself and its unit not disabled.
    bool is_in_service() const { return m_status.effective_enabled() != 0; }

    // --- the broadcast list ---
    // Every route off the modem, then the list emptied (each port's broadcast flag cleared and pushed).
    // Without `alwaysClear` a modem that cannot be reached keeps its list (0x80044016 for 0x8004200c, else
    // the failure; a refused removal the mapped failure); with it the list is emptied in every case (the
    // removal of the routes is best effort) and the answer is S_OK.
    HRESULT remove_all_broadcast(Transaction& tx, bool alwaysClear);
    // Empties the list without contacting the modem.
    void clear_broadcast_list(Transaction& tx);
    // 0x80044400 while out of service; the connection's failure (0x80044016 for a modem that does not
    // answer); else the route's mapped result, the entry appended only when the route was made.
    HRESULT add_to_broadcast(Transaction& tx, LONG portUid, USHORT portNumber, USHORT cardSlot) override;
    // 0x80044003 without the port's entry; a refused StopRoute keeps the entry (mapped result).
    HRESULT remove_from_broadcast(Transaction& tx, LONG portUid) override;
    HRESULT get_broadcast_properties(Transaction& tx, LONG portUid, ULONG* version,
                                     BROADCASTPROP* properties) override;
    // 0x80044021 for a stale non-zero version; a refused ModifyRoute leaves the entry as it was. The start
    // date always stays.
    HRESULT set_broadcast_properties(Transaction& tx, LONG portUid, ULONG version,
                                     const BROADCASTPROP& properties) override;
    // The list in order; `actual` is set to 0 first. 0x80044014 (nothing copied) when the list holds more
    // than `maxSize` entries (a negative size counts as 0).
    HRESULT get_broadcast_list(Transaction& tx, SHORT maxSize, std::vector<BROADCASTLIST>& out,
                               SHORT* actual);
    // The lists of the virtual modems in slot order, each read whole; 0x80044014 when the next list would
    // exceed `maxSize` (the entries appended so far stay).
    HRESULT get_virtual_broadcast(Transaction& tx, SHORT maxSize, std::vector<BROADCASTLIST>& out,
                                  SHORT* actual);
    // Each entry a whole day old or more (days truncated) stopped and removed, its port's flag cleared and
    // pushed; a modem that does not answer keeps the rest of its list, another refusal keeps that entry.
    // The connection's failure when the modem cannot be reached (nothing pruned), else S_OK.
    HRESULT prune_broadcast_list(Transaction& tx);
    // Every route of the modem and of its virtual modems removed in one call, then all their lists
    // emptied; a failure clears nothing.
    HRESULT remove_all_broadcast_comprehensive(Transaction& tx);
    // The entries in list order (none without a list).
    std::vector<CBroadcastProperties*> broadcast_entries(Transaction& tx);
    // The three steps of one change of the list (BroadcastRouteStep): begin on this modem in a transaction,
    // run outside any, end in the next transaction (the modem found again by uid; a modem gone meanwhile
    // answers E_UNEXPECTED, as a port without its modem does). The answers are those of add_to_broadcast,
    // remove_from_broadcast and set_broadcast_properties, which run the three steps in one transaction.
    void begin_routes_change(Transaction& tx, ModemRoutesStep& step);
    static void run_routes_change(ModemRoutesStep& step);
    static HRESULT end_routes_change(Transaction& tx, ModemRoutesStep& step);
    void begin_broadcast_change(Transaction& tx, BroadcastRouteStep& step);
    static void run_broadcast_change(BroadcastRouteStep& step);
    static HRESULT end_broadcast_change(Transaction& tx, BroadcastRouteStep& step);

    // --- steps (each request is the handler's and freed by it) ---
    // The requests asked inside a caller's frame (the notification's work records, the unit's
    // synchronisation, a parent's state): queued to run once the outermost frame has ended, committed or
    // not (a parent's state: only when kept), in the order asked; each in frames of its own on the modem
    // found again by uid (nothing when it is gone), the modem called outside any transaction. A request
    // queued twice in one frame runs once. The push of the pending bits without telemetry (class 3); with
    // `broadcast` the broadcast bit is set first, in the push's own frame. `forStores`: the push is for bits
    // the caller's frame stores (a parent's state), so it goes when that frame does not keep its work (an
    // undone frame that is run again asks it once more; run_after_outermost_transaction_if_kept).
    void queue_push(Transaction& tx, bool broadcast, bool forStores = false);
    // Class 7 (also 0x40002 and the unit's read-backs): the modem read back.
    void queue_read_back(Transaction& tx, std::string unitAddress);
    // Class 10: the installation of the request's revision and transfer flag.
    void queue_firmware(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // The queued work: the push's, the read-back's or the installation's result; ZPS_E_NO_SUCH_ELEMENT
    // when the modem is gone, ZPS_E_DATABASE_EXCEPTION when a frame failed.
    static HRESULT run_push_request(const std::string& path, LONG uid, bool broadcast);
    // The read-back: what was read stored, in the order of the reads, then name and state to the hierarchy
    // model and the alarm server; 0x80044022 (the unit's link marked lost) when a read failed. A modem that
    // reads back "off" has its routes removed (and those of its virtual modems switched off with it), as
    // the push does.
    static HRESULT run_read_back(const std::string& path, LONG uid, const std::string& unitAddress);
    static HRESULT run_firmware_request(const std::string& path, LONG uid, const CElementEvent& request);
    // Class 1: the first connection's steps in the caller's transaction: read with PutUid and PutState(1)
    // first (0x80044116, also the status word, when it fails), every route removed, status 0x44115,
    // parent-connected when added by an operator; the route step's result.
    HRESULT first_connection(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // Class 3: the pending route removal, then each pending bit pushed in the order enable, broadcast,
    // label, notes, location (a refused value read back); with `telemetry` the telemetry and the uid.
    // 0x80044022 (the unit's link marked lost) after a communication failure, which keeps that bit and the
    // later ones; else the last driver call's result.
    HRESULT push_changes(Transaction& tx, std::unique_ptr<CElementEvent> event, bool telemetry);
    // push_changes in its three steps (PushStep); end finds the modem again by uid (E_UNEXPECTED when it is
    // gone) and answers as push_changes does.
    void begin_push(Transaction& tx, std::unique_ptr<CElementEvent> event, bool telemetry, PushStep& step);
    static void run_push(PushStep& step);
    static HRESULT end_push(Transaction& tx, PushStep& step);
    // set_all's stores without its push: the answer so far (S_OK, or 0x44404 for a refused broadcast
    // change). The virtual modems that the change switches off have their routes removed as `removals`
    // says (set_enabled_state).
    HRESULT set_all_store(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                          const Zephrin::Brenmarsh::ZDASTATUSPROP& status,
                          const Zephrin::Brenmarsh::NOTESPROP& notes, VirtualRemovals* removals = nullptr);
    // The installation of a request's revision (m_firmwareRevision, "%.2f") and transfer flag in three
    // steps (FirmwareStep); end reports the lost connection to the modem found again by uid and answers the
    // installation's result.
    void begin_firmware(Transaction& tx, std::unique_ptr<CElementEvent> event, FirmwareStep& step);
    static void run_firmware(FirmwareStep& step);
    static HRESULT end_firmware(Transaction& tx, FirmwareStep& step);
    // set_firmware_version's begin: 0x80044024 while the modem is in service, else begin_firmware.
    void begin_firmware_version(Transaction& tx, double revision, USHORT transfer, FirmwareStep& step);
    // A request of this modem: the class and code, the unit address as its text.
    std::unique_ptr<CElementEvent> make_request(Transaction& tx, USHORT eventClass, USHORT eventCode);

    // The stored fields, in order, after the base's.
    CZDAHardware m_hardware;
    USHORT m_deviceId = 0;
    LONG m_pendingRouteRemoval = 0;
    LONG m_addedByOperator = 0;
    zp::objectstore::Ref<BroadcastList> m_broadcastList;
    zp::objectstore::Ref<CBroadcastProperties> m_broadcastDefault;
    USHORT m_pendingPush = 0;
    LONG m_virtualZdas[kZdaVirtualSlots] = {};
    zp::objectstore::Ref<CNetworkElement> m_masterUnit;
    os_CString m_notes; // the modem's notes text (the element base has none)

    static void Describe(zp::objectstore::Builder<CZDA>& b)
    {
        CChildElement::Describe(b);
        b.Field("m_hardware", &CZDA::m_hardware);
        b.Field("m_deviceId", &CZDA::m_deviceId);
        b.Field("m_pendingRouteRemoval", &CZDA::m_pendingRouteRemoval);
        b.Field("m_addedByOperator", &CZDA::m_addedByOperator);
        b.Field("m_broadcastList", &CZDA::m_broadcastList);
        b.Field("m_broadcastDefault", &CZDA::m_broadcastDefault);
        b.Field("m_pendingPush", &CZDA::m_pendingPush);
        b.Field("m_virtualZdas", &CZDA::m_virtualZdas);
        b.Field("m_masterUnit", &CZDA::m_masterUnit);
        b.Field("m_notes", &CZDA::m_notes);
    }

protected:
    // The destruction: parent-connected cleared, every route removed with the list emptied in any case,
    // alarms acknowledged, the parent drops the modem's alarm entries, hierarchy entry and collection
    // entry removed, the broadcast list destroyed.
    void OnPersistentDelete(Transaction& tx) override;

private:
    void store_label(Transaction& tx, const std::string& label);
    // The destruction's own calls: the unit's modem forgets its master (a virtual modem; best effort), then
    // every route removed. Read here, run once the outermost transaction has ended (in that order) and only
    // when the deletion committed (a deletion rolled back keeps the modem and its routes), a failed route
    // connection then reported to the unit in a transaction of its own.
    void queue_destruction_calls(Transaction& tx);
    void device_event(Transaction& tx, const QNBEventStc& event);
    // The entry of the port, or null.
    CBroadcastProperties* find_broadcast_entry(Transaction& tx, LONG portUid);
    // The entries of the list destroyed one by one from the front, each port's flag cleared and pushed.
    void empty_broadcast_list(Transaction& tx);
};

// True when `element` is not null and its type is 5 or 6.
bool is_zda_element(CNetworkElement* element);
} // namespace zp::server
