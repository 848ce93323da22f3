// CQNB: the element of one control unit in the central database. It owns the unit's stored settings, keeps
// the unit reachable through its connection keeper (ConnectionKeeper.h) and the connection table
// (ConnectionTable.h), reacts to the unit's online and watchdog notices through its dispatcher
// (handle_device_event), and removes its children, its pending requests and its hierarchy entry when it
// is deleted (Transaction::Delete runs the cascade in OnPersistentDelete).
#pragma once

#include "Server/ZPServer/ElementServer/Firmware/VersionNumber.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/NetworkElement/VirtualModems.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBProperties.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBUnitWork.h"

#include "Com/ComPtr.h"
#include "ObjectStore/List.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ice
{
class ObjectPrx;
}

namespace Zephrin::Brenmarsh
{
struct QNBINFO;
struct JBNINFO;
struct QNBADVANCEDPROP;
struct QNBCOMMPROP;
struct GENERALPROP;
struct QNBHARDWAREPROP;
struct NOTESPROP;
struct QNBSTATUSPROP;
struct SLOT_TABLE;
struct ZDAINFO;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
// The constant texts of the control-unit code.
inline constexpr const char* kIQNBConfigText = "IQNBConfig";
inline constexpr const char* kIQNBServiceText = "IQNBService";
inline constexpr const char* kGetPropertiesFromHardwareText = "GetPropertiesFromHardware";
inline constexpr const char* kMVME5500Text = "MVME5500";
inline constexpr const char* kModemRevisionText = "2.00";

// Device events a control unit reacts to.
inline constexpr ULONG kEventUnitOnline = 0x20001;
inline constexpr ULONG kEventSlotCheck = 0x20004;
inline constexpr ULONG kEventConfigModified = 0x20005;
inline constexpr ULONG kEventWatchdog = 0x20007;
inline constexpr ULONG kEventLinkTestFailed = 0xF0001;

// The status word of a unit removed by the add-failure check; also the take-up's failure.
inline constexpr HRESULT ZPS_E_ADD_FAILED = static_cast<HRESULT>(0x80044116u);

// The status words a new unit passes during its take-up; it ends with ZPS_S_VIA_PARENT (0x44115) or
// ZPS_E_ADD_FAILED.
inline constexpr HRESULT ZPS_S_IN_HIERARCHY = static_cast<HRESULT>(0x44111);
inline constexpr HRESULT ZPS_S_READING_PROPERTIES = static_cast<HRESULT>(0x44112);
inline constexpr HRESULT ZPS_S_READING_SLOTS = static_cast<HRESULT>(0x44113);
// Added, but a child could not be added (or the card manager or configuration object was missing).
inline constexpr HRESULT ZPS_S_CHILD_MISSING = static_cast<HRESULT>(0x44118);

// Results of the operations on a unit's children.
inline constexpr HRESULT ZPS_E_NO_MODEM_FOUND = static_cast<HRESULT>(0x80044003u); // no modem on an IO port
inline constexpr HRESULT ZPS_E_OWN_MODEM = static_cast<HRESULT>(0x80044004u);      // a virtual one refused
inline constexpr HRESULT ZPS_E_UNIT_DISABLED = static_cast<HRESULT>(0x80044024u);  // unit or master
inline constexpr HRESULT ZPS_E_SLOT_ASSIGNED = static_cast<HRESULT>(0x80044200u);  // a card is assigned
inline constexpr HRESULT ZPS_E_MODEM_PRESENT = static_cast<HRESULT>(0x80044403u);  // master modem UID set

// A pending connection request of a unit: what the element event carried, stored.
class CConnectionRequest : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CConnectionRequest, zp::objectstore::Persistent)
public:
    CConnectionRequest() = default;
    CConnectionRequest(LONG uid, USHORT eventClass, USHORT eventCode, std::string text)
        : m_lUID(uid), m_eventClass(eventClass), m_eventCode(eventCode), m_text(text)
    {
    }

    LONG m_lUID = 0;
    USHORT m_eventClass = 0;
    USHORT m_eventCode = 0;
    os_CString m_text;
    static void Describe(zp::objectstore::Builder<CConnectionRequest>& b)
    {
        b.Field("m_lUID", &CConnectionRequest::m_lUID);
        b.Field("m_eventClass", &CConnectionRequest::m_eventClass);
        b.Field("m_eventCode", &CConnectionRequest::m_eventCode);
        b.Field("m_text", &CConnectionRequest::m_text);
    }
};
using ConnectionRequestList = zp::objectstore::List<zp::objectstore::Ref<CConnectionRequest>>;

class CQNB : public CNetworkElement, public IModemHolder
{
    ZP_PERSISTENT(CQNB, CNetworkElement)
public:
    // Loading: no database work.
    explicit CQNB(zp::objectstore::LoadTag tag) : CNetworkElement(tag) {}
    // A new unit of the central database at `databasePath` (the base mints its UID).
    explicit CQNB(const std::string& databasePath);

    // --- the virtual operations ---
    // 1 when the connection table has the unit connected; 0 wakes the keeper (CONNECT_REQ).
    LONG request_connection(Transaction& tx) override;
    // Codes 1, 3, 4 and 6 after the base's handling; always 1.
    LONG handle_device_event(Transaction& tx, LONG code, void* record) override;
    LONG connection_lost(Transaction& tx) override;
    // State 0, "Connection failed trying to reach %s." to the event log, CONNECT_REQ.
    void connection_failed(Transaction& tx, const std::string& what) override;
    // The base's dates, then the calibration date.
    void convert_time(std::FILE* log) override;
    // Removes and deletes every pending request of the element's UID, from the last to the first.
    void cancel_connection_request(Transaction& tx, CNetworkElement* element) override;
    HRESULT take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                              LONG parentAlarmsOff) override;
    // The master modem's UID when the hierarchy model has it under this unit, else 0.
    LONG get_master_zda_uid(Transaction& tx, SHORT position) override;
    // The unit's label and location only.
    HRESULT get_report_data(Transaction& tx, const ElementReportData& out) override;
    LONG get_position() override { return 0; }
    std::string get_ip_address(Transaction& tx) override;
    _ELEMENTTYPE get_type() override { return ELEMENT_QNB; }

    // --- the unit's own operations ---
    // The configuration report's record of the unit.
    void get_info(Transaction& tx, Zephrin::Brenmarsh::QNBINFO* info);
    // Virtual modems at the master modem: 0x80044020 without a master modem element; 0x80044405 when all
    // its slots are taken (add), 0x80044020 when no slot held the UID (remove).
    HRESULT add_virtual_zda(Transaction& tx, LONG uid);
    HRESULT remove_virtual_zda(Transaction& tx, LONG uid);
    // The unit's clock: 0x80044024 when the unit is not effectively enabled, else 0 whatever happened. The
    // clock is set once the caller's outermost transaction has ended.
    HRESULT set_time(Transaction& tx);
    // The clock's side read in the caller's transaction: 0x80044024 when the unit is not effectively enabled.
    HRESULT set_time_begin(Transaction& tx, UnitClock& clock);
    void set_ip_address(const std::string& address) { m_comm.set_ip_address(address); }
    std::string get_serial_number() const { return m_hardware.get_serial_number(); }
    // The connection state in the table, with the event channel reconnected when it goes from 0 to 1.
    LONG set_connection_state(LONG state);
    HRESULT reconnect_events();
    // The pending connection requests (made on first use when `create`; null otherwise when none).
    ConnectionRequestList* pending_requests(Transaction& tx, bool create);
    // Marks the keeper started and starts it once the caller's outermost transaction has ended, when the
    // caller's frame kept the mark (a frame undone starts none).
    void start_keeper();

    // --- between the database and the unit (QNBHardwareSync.cpp, QNBUnitSync.cpp; the calls themselves in
    // QNBUnitWork.h). No update transaction is open while the unit is asked: each operation reads what the
    // calls need in one transaction, calls the unit outside any, and stores the outcome in a new transaction
    // that finds the unit again by its UID (0x80044020 when it has gone meanwhile). The forms that take the
    // caller's transaction run their calls once the caller's outermost transaction has ended. ---
    // What the calls need to reach the unit: the address given, else the stored one.
    UnitLink unit_link(const std::string& address = {}) const;
    // The push's values, "Pushing properties to hardware" to the event log; the calls go to the work
    // record's text.
    UnitPush push_begin(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // After the push: its result when it failed (E_FAIL: the configuration part stopped, 0x80044022: the
    // limit-event part did), else the parent state to the children and the name and state to the model.
    HRESULT push_end(Transaction& tx, const UnitPush& push);
    // The stored settings to the unit, then the cards' limit events, after the caller's outermost
    // transaction (frees the event); S_OK.
    HRESULT push_properties(Transaction& tx, CElementEvent* event);
    // The push between two transactions of the database at `path` (to `address`, the unit's stored one
    // when empty); the push_end's result.
    static HRESULT run_push(const std::string& path, LONG uid, const std::string& address);
    // The description read (the new-unit form first gives the unit the server's address, the time and the
    // UID, and connects whatever the connection table says), and what was read stored (also what came
    // before a failing call); the read's result.
    UnitDescription read_begin(bool newUnit) const;
    HRESULT read_end(Transaction& tx, const UnitDescription& read);
    // The read made inside the caller's transaction (the unit is asked while it is open).
    HRESULT get_properties_from_hardware(Transaction& tx, bool newUnit);
    // The read between two transactions of their own with that label.
    static HRESULT run_read(const std::string& path, LONG uid, bool newUnit, const TransactionLabel& label,
                            HRESULT databaseError);
    // The refresh: the read, then E_FAIL (connection lost) when it failed; else the keeper started when it
    // never was, the parent state passed on when the unit's own flags changed, the name and state to the
    // model, S_OK.
    UnitRefresh refresh_begin() const;
    HRESULT refresh_end(Transaction& tx, const UnitRefresh& refresh);
    // The refresh after the caller's outermost transaction (frees the event); S_OK.
    HRESULT refresh_from_hardware(Transaction& tx, CElementEvent* event);
    static HRESULT run_refresh(const std::string& path, LONG uid, const TransactionLabel& label,
                               HRESULT databaseError);
    // The slot check: the unit's slot table (slots 1 to slot count - 1) with each detected card type
    // assigned, then the description read; `table` holds the entries as read. A database error names the
    // frame "fix_slot_info" and answers 0x80044000.
    static HRESULT run_slot_check(const std::string& path, LONG uid, std::vector<QNBSlotInfoStc>& table);
    // The dispatcher's slot notice: the push, the slot check, then the swapped cards (run_fix_swapped_jbn).
    static void run_slot_notice(const std::string& path, LONG uid, const std::string& address);
    // The cards of slots whose detected type differs from the assigned one refresh themselves (no call of
    // the unit's own), each in frames "fix_swapped_jbn" of its own: the card read outside any transaction,
    // what it read stored, its ports' plans verified (a wide card's slot now holding a narrow card) and its
    // state passed down, in that order. The last step's result; a failed look-up ends the walk.
    static HRESULT run_fix_swapped_jbn(const std::string& path, LONG uid,
                                       const std::vector<QNBSlotInfoStc>& table);
    // The UID of the card element at that slot under this unit; E_FAIL when there is none.
    HRESULT find_card_in_slot(Transaction& tx, USHORT slot, LONG& uid);
    // One entry per slot (the count is the unit's slot count), ELEMENT_NONE where no card is filed.
    HRESULT get_jbn_list(Transaction& tx, LONG& count, std::vector<Zephrin::Brenmarsh::JBNINFO>& list);
    // The slot table as the unit reports it, one entry per slot (QNBSlotTable.cpp): each entry with the UID
    // and label of the card filed at the slot's device id. E_UNEXPECTED without the hierarchy model, a
    // configuration object or the server's address; 0x80044023 when the unit is not connected (the keeper
    // is asked to connect); 0x80044022 when the object cannot connect. `size` is the unit's slot count.
    // The cards are read in the caller's transaction (slot_table_begin), the unit after it (read_slot_table).
    HRESULT slot_table_begin(Transaction& tx, UnitSlotTable& read);
    static HRESULT read_slot_table(const UnitSlotTable& read, USHORT& size,
                                   std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& table);
    // The whole unit to the hardware: each detected card type assigned, the settings pushed, the modem and
    // the cards re-applied, the new-unit data written, an enabled unit reset (QNBUnitSync.cpp). Each
    // database step is a frame "syncqnb_to_hardware" of its own; a database error ends the synchronisation
    // with 0x80044101.
    static HRESULT run_syncqnb_to_hardware(const std::string& path, LONG uid);
    // The whole unit from the hardware: the unit, its modem, its cards and their ports refreshed (frames
    // "sync_to_hardware").
    static HRESULT run_sync_to_hardware(const std::string& path, LONG uid);
    // SNMP needs software revision 2.3 or later.
    bool is_snmp_supported() const;

    // --- the unit's software (QNBFirmware.cpp); each runs inside the caller's transaction ---
    // A single version of the firmware directory installed: 0x80044024 when the unit is not effectively
    // enabled, else install_firmware_version with a work record of the unit.
    HRESULT set_firmware_version(Transaction& tx, double revision, LONG transferFile);
    // The images of the revision (the combined image, else the kernel image and a copy of the application
    // image) sent when `transferFile` is non-zero, looked up on the unit and installed. The results of
    // QNBFirmware.h, the connection's, or the unit's own.
    HRESULT install_firmware_version(Transaction& tx, CElementEvent& record, double revision,
                                     LONG transferFile);
    // The package of the firmware directory named "ZephrinFirmwarePackage_<package>" sent and installed, then
    // the firmware status 1 to the hierarchy model. `package` must be a plain name of an existing package
    // directory, else 0x80044013 before any file is touched.
    HRESULT install_firmware_package(Transaction& tx, const std::string& package);
    // The unit's listing record of the file named exactly `name` (its file name then belongs to `info`'s
    // holder); false when the listing ends or fails first.
    static bool find_software_file(IQNBService* service, const std::string& name,
                                   QNBSoftwareFileInfoStc* info);

    // --- the unit's children (QNBChildren.cpp) ---
    // The take-up of a new unit: made with its communication settings, in the collection and as a root
    // "QNB" in the hierarchy model, its properties read from the unit, its modem and cards added, its keeper
    // started. `message` is the text for the event log (empty when there is none); `statusWord` the unit's
    // status word at the end (ZPS_S_VIA_PARENT, or ZPS_E_ADD_FAILED with the failing result); `uid` the UID
    // the unit was given (0 when none was made). It runs in frames of its own, none open while the unit or
    // a manager is called, so no frame may be open on the thread; a unit whose take-up failed is gone again,
    // with whatever children it had got, and keeps no hierarchy or collection entry.
    static HRESULT take_up(zp::objectstore::Database& db, const std::string& path,
                           const Zephrin::Brenmarsh::QNBCOMMPROP& comm, std::string& message,
                           HRESULT& statusWord, LONG& uid);
    // A frame on one unit as the caller runs it (its rights, checks and label): `op` on the unit found again
    // by UID in a transaction of its own; op's result, or the frame's.
    using UnitFrame = std::function<HRESULT(const std::function<HRESULT(Transaction&, CQNB&)>& op)>;
    // Runs `body`, which passes a state down (the unit's to its children, a card's to its ports), in frames
    // of `frame`, so that the unit calls of the elements that take the state run outside any transaction: a
    // first frame gathers them (CDeferredUnitWork: the cards' pushes, those their new state asks of their
    // ports, the routes of broadcasting ports switched off) and is undone, the calls run in the order the
    // one frame made them, and a second frame runs `body` again, the elements storing their answers. A
    // first frame that gathered nothing stays committed. The modem's push, queued with its stores, follows
    // the frame that stays, so it comes after the cards' calls as it did after the one frame. A body that
    // failed after gathering runs whole in a frame of its own, its calls inside it. The last frame's answer.
    static HRESULT pass_state_down(const UnitFrame& frame,
                                   const std::function<HRESULT(Transaction&, CQNB&)>& body);
    // A modem found on one of the unit's IO ports added through the modem manager (a client's request):
    // the unit and the manager are called between two frames.
    static HRESULT add_zda(const UnitFrame& frame, LONG& uid);
    // A frame on a slave unit and the master unit whose modem it borrows, as the caller runs it: `op` on both
    // found again by UID in a transaction of its own; op's result, or the frame's.
    using UnitPairFrame =
        std::function<HRESULT(const std::function<HRESULT(Transaction&, CQNB& slave, CQNB& master)>& op)>;
    // A virtual modem of the master's modem for the slave unit, made by the modem manager and recorded by
    // the master (add_virtual_zda) and the slave: the slave's IO ports are searched and the manager called
    // between two frames. A virtual modem that cannot be recorded is deleted again.
    static HRESULT attach_virtual_zda(const UnitPairFrame& frame, LONG& uid);
    // A card for the slot through the card manager, given the slot's device id, then labelled: the slot is
    // read and the manager called after the first frame; the label is stored in a second one (a card that
    // cannot be labelled goes again).
    static HRESULT add_jbn(const UnitFrame& frame, SHORT slotNumber, const std::string& label, LONG& uid);
    // Removes the unit's modem (a client's request): real, once the unit took its IO port's unassignment;
    // virtual, once the unit was reached. The unit is called between the frame that checks and the frame
    // that deletes the element and clears the master modem UID; a failure stores nothing.
    static HRESULT delete_zda(const UnitFrame& frame, LONG zdaUid);
    // Inside the caller's transaction (a master modem's removal): the virtual modem goes, reached or not;
    // the unit's connection test runs once the outermost frame has ended and the removal has committed.
    HRESULT drop_virtual_zda(Transaction& tx, LONG zdaUid) override;
    // Unassigns the card's slot in the unit, then deletes the card element; the other cards are told. The
    // unit is called between the frame that checks and the frame that deletes.
    static HRESULT delete_jbn(const UnitFrame& frame, LONG jbnUid);
    // Resets the unit (communication object).
    HRESULT reset_qnb(Transaction& tx);
    // The configuration report's record of the unit's modem; ZPS_E_NO_MODEM_FOUND without one.
    HRESULT get_zda_info(Transaction& tx, Zephrin::Brenmarsh::ZDAINFO& info);

    // --- the restore of a replaced unit from the database (QNBRestore.cpp), with progress notices to the
    // hierarchy model ---
    // One run of the restore of the unit of the UID in the database at `path`. No update transaction is
    // open while the unit answers: what the run needs is read in frames of its own, the unit is talked to
    // outside any, and the description read back, the modem's and the cards' re-application and the cards
    // removed and added are stored in frames of their own, each finding its element again by UID (0x80044020
    // when the unit is gone; 0x80044000 for a database error). The run's result (0 when every step
    // succeeded) also goes to the event log.
    static HRESULT run_restore(const std::string& path, LONG uid);

    // --- the property records (QNBPropertyRecords.cpp) ---
    // The disk figures' read: what the calls need (read_unit_disks asks a connected unit).
    UnitDisks disks_begin() const;
    // The records, with the disk figures the unit answered stored first.
    HRESULT get_all(Transaction& tx, const UnitDisks& disks, Zephrin::Brenmarsh::QNBADVANCEDPROP* advanced,
                    Zephrin::Brenmarsh::QNBCOMMPROP* comm, Zephrin::Brenmarsh::GENERALPROP* general,
                    Zephrin::Brenmarsh::QNBHARDWAREPROP* hardware, Zephrin::Brenmarsh::NOTESPROP* notes,
                    Zephrin::Brenmarsh::QNBSTATUSPROP* status);
    // The hardware record after a read of the unit (read_begin, read_from_unit): what was read stored; the
    // read's result.
    HRESULT live_hw_end(Transaction& tx, const UnitDescription& read,
                        Zephrin::Brenmarsh::QNBHARDWAREPROP* hardware);
    // What set_all_begin changes, as it was before.
    struct SetAllBefore
    {
        LONG editVersion = 0;
        CQNBCommProperties comm;
        os_CString lastUser;
        os_CString location;
        DATE modifyDate = 0;
        std::string label;
        LONG enabled = 0, limitsEnabled = 0, alarmsEnabled = 0, snmpEnabled = 0;
        CQNBAdvanced advanced;
        os_CString notes;
    };
    // Stores every value and readies the push (push_begin): E_INVALIDARG without a general record.
    HRESULT set_all_begin(Transaction& tx, const Zephrin::Brenmarsh::QNBADVANCEDPROP& advanced,
                          const Zephrin::Brenmarsh::QNBCOMMPROP& comm,
                          Zephrin::Brenmarsh::GENERALPROP* general,
                          const Zephrin::Brenmarsh::NOTESPROP& notes,
                          const Zephrin::Brenmarsh::QNBSTATUSPROP& status, UnitPush& push,
                          SetAllBefore& before);
    // After the push: push_end; a failed push puts the values back as they were (as the method's
    // transaction, undone on a failure, used to), all but the keeper's flag: a keeper started stays
    // started. The push's result.
    HRESULT set_all_end(Transaction& tx, const UnitPush& push, const SetAllBefore& before);
    // The frames after the push: set_all_end, the unit's state passed down to its children with their calls
    // outside the frames (pass_state_down); then WATCHDOG_MODIFIED set once when the push succeeded with a
    // new watchdog time. The last frame's answer.
    static HRESULT finish_set_all(const UnitFrame& frame, const UnitPush& push, const SetAllBefore& before);
    HRESULT set_comm(const Zephrin::Brenmarsh::QNBCOMMPROP& comm);
    std::string get_model_number() const { return m_hardware.get_model_number(); }
    std::string get_sbc_model_number() const { return m_hardware.get_sbc_model_number(); }
    // The software revision the unit last reported, as a number (read_version_number).
    double get_firmware_version_number() const
    {
        return read_version_number(m_hardware.get_software_revision());
    }

    // The stored fields, in order, after the base's.
    LONG m_keeperStarted = 1;
    USHORT m_slotCount = 0;
    CQNBAdvanced m_advanced;
    CQNBCommProperties m_comm;
    CQNBHardware m_hardware;
    zp::objectstore::Ref<ConnectionRequestList> m_pendingRequests;
    LONG m_eventSink = 0;
    LONG m_masterZdaUid = 0;
    LONG m_snmpEnabled = 0;
    os_CString m_notes; // the unit's notes text

    static void Describe(zp::objectstore::Builder<CQNB>& b)
    {
        CNetworkElement::Describe(b);
        b.Field("m_keeperStarted", &CQNB::m_keeperStarted);
        b.Field("m_slotCount", &CQNB::m_slotCount);
        b.Field("m_advanced", &CQNB::m_advanced);
        b.Field("m_comm", &CQNB::m_comm);
        b.Field("m_hardware", &CQNB::m_hardware);
        b.Field("m_pendingRequests", &CQNB::m_pendingRequests);
        b.Field("m_eventSink", &CQNB::m_eventSink);
        b.Field("m_masterZdaUid", &CQNB::m_masterZdaUid);
        b.Field("m_snmpEnabled", &CQNB::m_snmpEnabled);
        b.Field("m_notes", &CQNB::m_notes);
    }

protected:
    // The removal cascade: children, pending requests, hierarchy entry, collection entry.
    void OnPersistentDelete(Transaction& tx) override;

private:
    void store_label(Transaction& tx, const std::string& label);
    void start_notice(Transaction& tx);
    void stop_notice();
    void device_event(Transaction& tx, const QNBEventStc& event);
    void online_notice(Transaction& tx, const QNBEventStc& event);
    void add_failure_check(Transaction& tx);
    void delete_children(Transaction& tx, bool haveUpdate);
    // The modem search on the unit's IO ports of the take-up and the modem additions (QNBChildren.cpp),
    // with plain values (no transaction needed).
    static HRESULT detect_modem(const std::string& softwareRevision, const std::string& address,
                                USHORT& portNo, bool& detected);
};
} // namespace zp::server
