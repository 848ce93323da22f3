// CQNB: the element of one control unit in the central database. It owns the unit's stored settings, keeps
// the unit reachable through its connection keeper (ConnectionKeeper.h) and the connection table
// (ConnectionTable.h), reacts to the unit's online and watchdog notices through its dispatcher
// (handle_device_event), and removes its children, its pending requests and its hierarchy entry when it
// is deleted (Transaction::Delete runs the cascade in OnPersistentDelete).
#pragma once

#include "Server/ZPServer/ElementServer/Firmware/VersionNumber.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/NetworkElement/VirtualModems.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBProperties.h"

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
    // The unit's clock: 0x80044024 when the unit is not effectively enabled, else 0 whatever happened.
    HRESULT set_time(Transaction& tx);
    // Sets the unit's clock to the current UTC seconds (event class 9, its text the unit's address).
    HRESULT put_time(Transaction& tx, CElementEvent& event);
    void set_ip_address(const std::string& address) { m_comm.set_ip_address(address); }
    std::string get_serial_number() const { return m_hardware.get_serial_number(); }
    // The connection state in the table, with the event channel reconnected when it goes from 0 to 1.
    LONG set_connection_state(LONG state);
    HRESULT reconnect_events();
    // The pending connection requests (made on first use when `create`; null otherwise when none).
    ConnectionRequestList* pending_requests(Transaction& tx, bool create);
    // Marks the keeper started and starts it once the caller's outermost transaction has ended.
    void start_keeper();

    // --- between the database and the unit (QNBHardwareSync.cpp); each operation frees its event ---
    // The stored settings to the unit, then the cards' limit events; E_FAIL when the configuration part
    // stopped (silent unit, failed connect), 0x80044022 when the limit-event part did.
    HRESULT push_properties(Transaction& tx, CElementEvent* event);
    // The unit's description into the hardware part; the new-unit form first gives the unit the server's
    // address, the time and the UID, and connects whatever the connection table says.
    HRESULT get_properties_from_hardware(Transaction& tx, bool newUnit);
    // The same read in two halves, so that no transaction is open while the unit answers: the calls made
    // with plain values (the unit's address and UID; `mayConnect`, when given, may refuse before the
    // connect), and what they read stored on the unit in a transaction of the caller's afterwards (the
    // values read before a failing call, the no-connection mark of a failed connect); the read's result.
    struct DescriptionRead
    {
        HRESULT hr = S_OK;
        bool connectFailed = false;
        std::vector<std::function<void(Transaction&, CQNB&)>> stores;
    };
    static void read_description(const std::string& address, LONG uid, bool newUnit, DescriptionRead& read,
                                 const std::function<HRESULT()>& mayConnect = {});
    HRESULT store_description(Transaction& tx, const DescriptionRead& read);
    HRESULT refresh_from_hardware(Transaction& tx, CElementEvent* event);
    // The unit's slot table (slots 1 to slot count - 1), with each detected card type assigned.
    HRESULT fix_slot_info(Transaction& tx, std::vector<QNBSlotInfoStc>& table);
    // The cards of slots whose detected type differs from the assigned one refresh themselves.
    HRESULT fix_swapped_jbn(Transaction& tx, const std::vector<QNBSlotInfoStc>& table);
    // The UID of the card element at that slot under this unit; E_FAIL when there is none.
    HRESULT find_card_in_slot(Transaction& tx, USHORT slot, LONG& uid);
    // One entry per slot (the count is the unit's slot count), ELEMENT_NONE where no card is filed.
    HRESULT get_jbn_list(Transaction& tx, LONG& count, std::vector<Zephrin::Brenmarsh::JBNINFO>& list);
    // The slot table as the unit reports it, one entry per slot (QNBSlotTable.cpp): each entry with the UID
    // and label of the card filed at the slot's device id. E_UNEXPECTED without the hierarchy model, a
    // configuration object or the server's address; 0x80044023 when the unit is not connected (the keeper
    // is asked to connect); 0x80044022 when the object cannot connect. `size` is the unit's slot count.
    HRESULT get_slot_table(Transaction& tx, USHORT& size, std::vector<Zephrin::Brenmarsh::SLOT_TABLE>& table);
    // The whole unit to the hardware: each detected card type assigned, the settings pushed, the modem and
    // the cards re-applied, the new-unit data written, an enabled unit reset (QNBUnitSync.cpp).
    HRESULT syncqnb_to_hardware(Transaction& tx);
    // The whole unit from the hardware: the unit, its modem, its cards and their ports refreshed.
    HRESULT sync_to_hardware(Transaction& tx);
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
    // A modem found on one of the unit's IO ports added through the modem manager (a client's request):
    // the unit and the manager are called between two frames.
    static HRESULT add_zda(const UnitFrame& frame, LONG& uid);
    // A virtual modem of `master`'s modem for this (slave) unit; the master records it itself
    // (add_virtual_zda).
    HRESULT attach_virtual_zda(Transaction& tx, CQNB& master, LONG& uid);
    // A card for the slot through the card manager, given the slot's device id, then labelled: the slot is
    // read and the manager called after the first frame; the label is stored in a second one (a card that
    // cannot be labelled goes again).
    static HRESULT add_jbn(const UnitFrame& frame, SHORT slotNumber, const std::string& label, LONG& uid);
    // Removes the unit's modem (real: unassigned in the unit after the element went; virtual: `force`
    // removes it also when the unit cannot be reached). The master modem UID is cleared once the modem
    // element is gone.
    HRESULT apply_zda_change(Transaction& tx, LONG zdaUid, bool force) override;
    // Unassigns the card's slot in the unit, then deletes the card element; the other cards are told. The
    // unit is called between the frame that checks and the frame that deletes.
    static HRESULT delete_jbn(const UnitFrame& frame, LONG jbnUid);
    // Resets the unit (communication object).
    HRESULT reset_qnb(Transaction& tx);
    // The configuration report's record of the unit's modem; ZPS_E_NO_MODEM_FOUND without one.
    HRESULT get_zda_info(Transaction& tx, Zephrin::Brenmarsh::ZDAINFO& info);

    // --- the restore of a replaced unit from the database (QNBRestore.cpp); inside the caller's transaction,
    // talking to the unit all along, with progress notices to the hierarchy model (restoreUpdate: an
    // IQNBRestoreUpdate proxy) ---
    // The whole restore; its result (0 when every step succeeded) also goes to the event log.
    HRESULT restore(Transaction& tx);
    // The unit's description read back on the connected object; the first failure ends it.
    HRESULT restore_read_description(IQNBConfig& config);
    // The stored settings written on the connected object; a silent unit ends it. The last call's result.
    HRESULT restore_push_settings(Transaction& tx, IQNBConfig& config);
    // One card slot of the database against the unit.
    HRESULT restore_slot(Transaction& tx, IQNBConfig& config,
                         const std::shared_ptr<Ice::ObjectPrx>& restoreUpdate,
                         const Zephrin::Brenmarsh::JBNINFO& record, USHORT slot);
    // A card for the slot's device id through the card manager, as the wizard adds one.
    HRESULT restore_add_card(Transaction& tx, USHORT slot, IQNBConfig& config, QNBSlotInfoStc& entry,
                             LONG& uid);
    // The slot's assignment cleared in the unit; the unit's cards drop what involves that position.
    HRESULT restore_clear_slot(Transaction& tx, USHORT slot, LONG position, IQNBConfig& config,
                               QNBSlotInfoStc& entry);

    // --- the property records (QNBPropertyRecords.cpp) ---
    HRESULT get_all(Transaction& tx, Zephrin::Brenmarsh::QNBADVANCEDPROP* advanced,
                    Zephrin::Brenmarsh::QNBCOMMPROP* comm, Zephrin::Brenmarsh::GENERALPROP* general,
                    Zephrin::Brenmarsh::QNBHARDWAREPROP* hardware, Zephrin::Brenmarsh::NOTESPROP* notes,
                    Zephrin::Brenmarsh::QNBSTATUSPROP* status);
    HRESULT get_live_hw_properties(Transaction& tx, Zephrin::Brenmarsh::QNBHARDWAREPROP* hardware);
    // Stores every value, then pushes them; the push's result (the values stay stored when it fails).
    HRESULT set_all(Transaction& tx, const Zephrin::Brenmarsh::QNBADVANCEDPROP& advanced,
                    const Zephrin::Brenmarsh::QNBCOMMPROP& comm, Zephrin::Brenmarsh::GENERALPROP* general,
                    const Zephrin::Brenmarsh::NOTESPROP& notes,
                    const Zephrin::Brenmarsh::QNBSTATUSPROP& status);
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
    // The configuration object from the slot-8 factory, connected to the unit.
    HRESULT connect_config(Transaction& tx, zp::com::ComPtr<IQNBConfig>& config);
    void start_notice(Transaction& tx);
    void stop_notice();
    void device_event(Transaction& tx, const QNBEventStc& event);
    void online_notice(Transaction& tx, const QNBEventStc& event);
    void reconnect(Transaction& tx);
    void add_failure_check(Transaction& tx);
    void delete_children(Transaction& tx, bool haveUpdate);
    // The take-up's and the modem additions' steps (QNBChildren.cpp).
    HRESULT detect_zda(Transaction& tx, USHORT& portNo, bool& detected);
    // The modem search on the unit's IO ports, with plain values (no transaction needed).
    static HRESULT detect_modem(const std::string& softwareRevision, const std::string& address,
                                USHORT& portNo, bool& detected);
};
} // namespace zp::server
