// CJBN: the element of one monitor card in the central database, below its control unit and above its
// ports. It keeps a copy of the card's configuration (label in the label collection, location, notes, the
// enable flags, the hardware part CJBNHardware), reads it from the card through IJBN1Cfg, pushes changed
// values back, adds the card's ports through the server's own port manager when the card is added, assigns
// and frees the card's slot on the control unit through IQNBConfig, and fills the card rows of the
// configuration report.
//
// Work reaches the card through its element operations (the card manager, the control unit) and through its
// notification (handle_device_event): request records of code 1 choose their handler by event class, device
// events 0x30003 and 0x30004 push or read back. Every driver object lives for one request (DriverObjects.h).
// Removal is Transaction::Delete: the destruction runs in OnPersistentDelete (never in a C++ destructor).
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/CardPortReport.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildElement.h"
#include "Server/ZPServer/ElementServer/NetworkElement/PortHardware.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct QNBEventStc;

namespace zp::server
{
struct CardPropertyPush;
struct CardFirmwareStep;
} // namespace zp::server

namespace Zephrin::Brenmarsh
{
struct GENERALPROP;
struct JBNHARDWAREPROP;
struct JBNHARDWAREEXTPROP;
struct NOTESPROP;
struct JBNSTATUSPROP;
struct JBNINFO;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
inline constexpr int kJBNFirmwareRevisions = 5;
// The most ports a card has (every port array of the card holds this many).
inline constexpr USHORT kCardMaxPorts = kCardPortCount;

// The card's request classes.
inline constexpr USHORT kCardSetupClass = 1;
inline constexpr USHORT kCardPushClass = 3;
inline constexpr USHORT kCardReadBackClass = 7;
inline constexpr USHORT kCardFirmwareClass = 10;
inline constexpr USHORT kCardRestoreClass = 19;

// The card's answers.
inline constexpr HRESULT kCardSetupFailed = static_cast<HRESULT>(0x80044116u);   // also its status word
inline constexpr HRESULT kCardNotRegistered = static_cast<HRESULT>(0x80044210u); // hierarchy, manager, slot
inline constexpr HRESULT kCardNoPortElement = static_cast<HRESULT>(0x80044020u); // resync: uid names no port
inline constexpr HRESULT kCardFirmwareBusy = static_cast<HRESULT>(0x8004101Du);  // upgrade in progress

// The card's device events.
inline constexpr ULONG kEventCardConfigError = 0x30003;
inline constexpr ULONG kEventCardConfigModified = 0x30004;

// The card's hardware description as read from the card.
struct CJBNHardware
{
    DATE m_calibrationDate = 0;
    DATE m_calibrationDueDate = 0;
    // 0 main firmware, 1 DSP, 2 demodulator, 3 FPGA, 4 auxiliary.
    os_CString m_firmwareRevisions[kJBNFirmwareRevisions];
    double m_maxFrequency = 0;
    double m_minFrequency = 0;
    os_CString m_modelNumber;
    os_CString m_serialNumber;

    std::string get_model_number() const { return m_modelNumber.str(); }
    void set_model_number(const std::string& text) { m_modelNumber = text; }
    std::string get_serial_number() const { return m_serialNumber.str(); }
    void set_serial_number(const std::string& text) { m_serialNumber = text; }
    // An index other than 1 to 4 names the main firmware revision.
    std::string get_firmware_revision(int index) const;
    void set_firmware_revision(int index, const std::string& text);
    // Both dates from local time to UTC, with the old and new value of each written to the log (may be null):
    // "CJBNHardware::m_calibrationDate,%lf," then "%lf\n", and the same for m_calibrationDueDate.
    void convert_time(std::FILE* log);

    template <class B> static void Describe(B& b)
    {
        b.Field("m_calibrationDate", &CJBNHardware::m_calibrationDate);
        b.Field("m_calibrationDueDate", &CJBNHardware::m_calibrationDueDate);
        b.Field("m_firmwareRevisions", &CJBNHardware::m_firmwareRevisions);
        b.Field("m_maxFrequency", &CJBNHardware::m_maxFrequency);
        b.Field("m_minFrequency", &CJBNHardware::m_minFrequency);
        b.Field("m_modelNumber", &CJBNHardware::m_modelNumber);
        b.Field("m_serialNumber", &CJBNHardware::m_serialNumber);
    }
};

// The OLE date (UTC) of a count of seconds since 1 January 1970 UTC, as the card gives its calibration dates.
DATE card_seconds_to_date(LONG seconds);

// How the card has the monitoring plan of one of its ports verified and stored again (the port manager's
// plan helper, which the card's library cannot reach itself). The process that runs the element managers
// sets it; without one, verify_port_plan answers E_NOTIMPL.
using PortPlanVerifier = std::function<HRESULT(LONG portUid)>;
void set_port_plan_verifier(PortPlanVerifier verifier);

// How the card's first setup adds its ports: the server's own port manager's AddJBNPort(token, port index,
// card uid), called in the add's transaction on the same thread. The process that runs the element managers
// sets it; without one, the port manager of interface-cache slot 15 is asked.
using CardPortAdder = std::function<HRESULT(LONG token, LONG portIndex, LONG cardUid)>;
void set_card_port_adder(CardPortAdder adder);

class CJBN : public CChildElement, public ICardSync, public ICardPortReport, public ICardModelNumber
{
    ZP_PERSISTENT(CJBN, CChildElement)
public:
    explicit CJBN(zp::objectstore::LoadTag tag) : CChildElement(tag) {}
    // A new card of the central database at `databasePath` (the base mints its UID); `slot` is stored as
    // given (add_to_system stores it again).
    CJBN(const std::string& databasePath, LONG slot);

    // --- the virtual operations (the unit-facing ones are CChildElement's) ---
    // Code 1: classes 1, 3 and 7 run their handler (a failure is answered at once); code 3: 0x30003 pushes,
    // 0x30004 reads back; then the base's handling, whose result is the answer.
    LONG handle_device_event(Transaction& tx, LONG code, void* record) override;
    // The base's dates, then the hardware part's.
    void convert_time(std::FILE* log) override;
    // Stores the three values; pushes (class 3, no uid) only when a value changed that one of the card's
    // own flags depends on; else 0.
    HRESULT take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                              LONG parentAlarmsOff) override;
    // The parent's outputs, then the slot number; E_UNEXPECTED without a parent.
    HRESULT get_report_data(Transaction& tx, const ElementReportData& out) override;
    LONG get_position() override { return m_slotNumber; }
    _ELEMENTTYPE get_type() override { return ELEMENT_JBN; }

    // --- adding a card (the card manager, on a newly constructed element) ---
    // Registers the card below unit `parentUid` in `slot`: collection entry, hierarchy entry ("JBN"), first
    // setup (card read with the setup flag, at most eight ports through the server's own port manager),
    // slot assignment. S_OK; a failure is undone step by step (0x80044210, 0x80044116, the slot's failure).
    HRESULT add_to_system(Transaction& tx, LONG parentUid, LONG slot, LONG viaWizard);
    // The same add in steps, so that the card manager calls the unit outside its frames: the entries
    // (begin_add), the card read (read_card, then store_card_read in a frame), the ports
    // (add_card_ports: each in the port manager's own frame), the rest of the first setup (finish_setup,
    // given the ports' result) and the slot on the unit (assign_slot_on_unit); a failed add takes its
    // entries back (undo_add) and frees the slot (release_slot_on_unit).
    HRESULT begin_add(Transaction& tx, LONG parentUid, LONG slot, LONG viaWizard);
    void undo_add(Transaction& tx);
    HRESULT finish_setup(Transaction& tx, HRESULT added);
    static HRESULT add_card_ports(USHORT count, LONG cardUid);
    static HRESULT assign_slot_on_unit(const std::string& unitAddress, LONG slot, LONG cardUid);
    static HRESULT release_slot_on_unit(const std::string& unitAddress, LONG slot, LONG cardUid);
    // What a read of the card found, as the steps that store it on the card; the read's result (the values
    // read before a failing call are stored too). `mayConnect`, when given, may refuse before the connect.
    struct CardRead
    {
        HRESULT hr = S_OK;
        std::vector<std::function<void(Transaction&, CJBN&)>> stores;
        std::optional<std::string> model; // the model number, once the card gave it
    };
    static void read_card(const std::string& unitAddress, LONG slot, LONG uid, bool setup, CardRead& read,
                          const std::function<HRESULT()>& mayConnect = {});
    HRESULT store_card_read(Transaction& tx, const CardRead& read);
    // The read without the setup flag in three steps, so that no transaction is open while the card
    // answers: begin_card_read, in a transaction, reads where it goes and asks for the unit's connection;
    // run_card_read reads the card outside any; store_card_read stores `read` in the next (the values read
    // before a failing call too).
    struct CardReadCall
    {
        std::string unitAddress;
        LONG slot = 0;
        LONG uid = 0;
        bool unitConnected = false;
        CardRead read;
    };
    void begin_card_read(Transaction& tx, const std::string& unitAddress, CardReadCall& call);
    static void run_card_read(CardReadCall& call);
    USHORT get_number_of_ports() const { return m_numberOfPorts; }

    // --- the property records (the card manager) ---
    // E_INVALIDARG when a pointer is null.
    HRESULT get_all(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                    Zephrin::Brenmarsh::JBNHARDWAREPROP* hardware, Zephrin::Brenmarsh::NOTESPROP* notes,
                    Zephrin::Brenmarsh::JBNSTATUSPROP* status);
    // Stores last user, location, label, notes and the three flags, sets the modify date (also in
    // `general`) and pushes (class 3, no uid): the push's result. The hardware record is not used.
    // E_INVALIDARG when general is null.
    HRESULT set_all(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                    const Zephrin::Brenmarsh::JBNHARDWAREPROP& hardware,
                    const Zephrin::Brenmarsh::NOTESPROP& notes,
                    const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
    // set_all's stores without the push (the log line with `log`): set_all is these, then the push.
    HRESULT store_all(Transaction& tx, Zephrin::Brenmarsh::GENERALPROP* general,
                      const Zephrin::Brenmarsh::NOTESPROP& notes,
                      const Zephrin::Brenmarsh::JBNSTATUSPROP& status, bool log);
    // Reads the card back (no setup flag), then fills the record from the stored values; the read's failure
    // (the record is filled all the same). E_INVALIDARG for null.
    HRESULT get_live_hardware(Transaction& tx, Zephrin::Brenmarsh::JBNHARDWAREPROP* hardware);
    // The same for the four further revisions.
    HRESULT get_live_hardware_ex(Transaction& tx, Zephrin::Brenmarsh::JBNHARDWAREEXTPROP* hardware);
    // The stored values only.
    HRESULT get_hardware(Zephrin::Brenmarsh::JBNHARDWAREPROP* hardware) const;
    HRESULT get_hardware_ex(Zephrin::Brenmarsh::JBNHARDWAREEXTPROP* hardware) const;
    // E_INVALIDARG for a null pointer.
    HRESULT get_freq_range(double* minimum, double* maximum) const;
    HRESULT get_model_number(std::string* model) override;
    // The main firmware revision as a decimal number ("." the separator whatever the locale).
    double get_firmware_version_number() const;
    // Installs card firmware `revision`, sending the file first when `transfer` is set (JBNFirmware.cpp).
    HRESULT set_firmware_version(Transaction& tx, double revision, LONG transfer);
    // The same installation in three steps (CardFirmwareStep, JBNFirmware.h), so that no transaction is
    // open while the card answers: begin_firmware_version checks (in service, the unit's connection) and
    // reads what the calls need; run_firmware reads the card's model, chooses the file and installs it,
    // outside any transaction; end_firmware, on the card found again, reports a failed connect and, when
    // the installation succeeded, stores the card read (a failed one stores nothing).
    void begin_firmware_version(Transaction& tx, double revision, LONG transfer, CardFirmwareStep& step);
    static void run_firmware(CardFirmwareStep& step);
    HRESULT end_firmware(Transaction& tx, const CardFirmwareStep& step);

    // --- what the control unit asks (ICardSync, ICardPortReport) ---
    // The configuration report's record; nothing for null.
    void get_info(Transaction& tx, Zephrin::Brenmarsh::JBNINFO* info);
    HRESULT get_card_info(Transaction& tx, Zephrin::Brenmarsh::JBNINFO& info) override;
    // Each child port's record at its position (0 to 7); absent positions stay as passed. The result of
    // the first GetFirstChild, or the hierarchy's failure when it cannot be had.
    HRESULT collect_ports(Transaction& tx, CardPortRecords& ports) override;
    // Each child port's uid at its position (0 to 7); the same walk and result.
    HRESULT get_port_uids(Transaction& tx, LONG (&uids)[8]) override;
    void set_label(Transaction& tx, const std::string& label) override;
    // The card read back (result ignored) and its name and state pushed: the read's values taken here,
    // the card read by the steps' calls, stored and reported by their store.
    CardCallSteps refresh_and_notify_steps(Transaction& tx) override;
    // The plan of one of this card's ports, through the process's verifier; 0x80044020 for a uid that names
    // no port of this card (checked in `tx`).
    std::function<HRESULT()> verify_port_plan_work(Transaction& tx, LONG portUid) override;
    // The restore's work: run_reset_port_plans and run_restore_reapply of this card.
    std::function<HRESULT()> refresh_ports_work(Transaction& tx) override;
    std::function<HRESULT()> reapply_work(Transaction& tx,
                                          std::shared_ptr<Ice::ObjectPrx> restoreSink) override;
    // Each port below the number of ports resets its plan on the card, each in frames of its own
    // (CJBNPort::run_reset_card_plan); the first failure, else S_OK (also when the card is gone).
    static HRESULT run_reset_port_plans(LONG uid);
    // The class-19 push, read back and port refresh, up to three attempts while it fails, each in frames of
    // its own (run_push_and_resync_ports). `restoreSink`: the restore's IQNBRestoreUpdate proxy, may be null.
    static HRESULT run_restore_reapply(LONG uid, const std::shared_ptr<Ice::ObjectPrx>& restoreSink);
    // The ports drop their live sessions that include `slot` (close_slot_sessions).
    void notify_children(Transaction& tx, LONG slot) override;
    void close_slot_sessions(Transaction& tx, USHORT slot);

    // --- handlers (each takes its request and frees it) ---
    HRESULT first_setup(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // Class 3: the push of state, uid (when `writeUid`), label and notes with the read-back of refused
    // values.
    HRESULT push_properties_to_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event, bool writeUid);
    // The same push in three steps, so that no transaction need be open across its unit calls: push_begin
    // reads what the calls need (its failure, before any call, is the push's result); run_push makes the
    // calls, outside any transaction (false when they failed); push_end, in the transaction after them on the
    // card found again, reports a failed connect, stores the values the card gave instead of ours, marks a
    // lost link and passes the state down (the push's result).
    HRESULT push_begin(Transaction& tx, std::unique_ptr<CElementEvent> event, bool writeUid,
                       std::shared_ptr<CardPropertyPush>& push);
    static bool run_push(CardPropertyPush& push);
    HRESULT push_end(Transaction& tx, const CardPropertyPush& push);
    // Class 7: the read-back on request, once the outermost transaction has ended (run_refresh); S_OK.
    HRESULT refresh_from_hardware(Transaction& tx, std::unique_ptr<CElementEvent> event);
    // The read-back in its steps: refresh_begin reads where the read goes and the card's own flags before
    // it; the card is read outside any transaction (run_card_read); refresh_end stores what it gave, passes
    // a changed state down and reports name and state (`last`: the frame that stays, which also marks a
    // failed read's link lost). 0x80044022 when the read failed.
    struct CardRefresh
    {
        CardReadCall call;
        LONG alarmsEnabled = 0;
        LONG enabled = 0;
        LONG limitsEnabled = 0;
    };
    void refresh_begin(Transaction& tx, const std::string& unitAddress, CardRefresh& refresh);
    HRESULT refresh_end(Transaction& tx, const CardRefresh& refresh, bool last);
    // The read-back of card `uid` in frames of its own (0x80044020 when the card is gone), the ports'
    // pushes that a changed state asks made outside any transaction between the last two.
    static HRESULT run_refresh(LONG uid, const std::string& unitAddress);
    // The push of a configuration error (class 3, no uid) in frames of its own, with the ports' pushes
    // that the state asks gathered and made after the card's, outside any transaction.
    static HRESULT run_event_push(LONG uid);
    // A push of `eventClass` (with the uid when `writeUid`) in those frames; run_event_push is the one of
    // class 3 without the uid.
    static HRESULT run_card_push(LONG uid, USHORT eventClass, bool writeUid);
    // One attempt of the push (with the uid), the read-back and each port's refresh
    // (CJBNPort::run_restore_refresh) for a request of `eventClass`: the push's failure, the read's, the
    // first failing port's refresh, else 0x80044020 when a position below the card's number of ports has
    // no port, else the last port's result. Each position's port is announced to `restoreSink` (when given)
    // before its refresh, outside any transaction.
    static HRESULT run_push_and_resync_ports(LONG uid, USHORT eventClass,
                                             const std::shared_ptr<Ice::ObjectPrx>& restoreSink);

    // --- shared steps ---
    // Reads the card into the database (with `setup`: no unit check, PutState(1), PutUID at the end).
    HRESULT read_card_config(Transaction& tx, const std::string& unitAddress, bool setup);
    // The card's slot on its unit: assigned after a successful first setup, freed on removal.
    HRESULT assign_slot(Transaction& tx);
    HRESULT release_slot(Transaction& tx);
    // The removal's release of the slot: read here, the unit told once the outermost transaction has
    // ended, and only when the card is gone from the database by then (a removal undone keeps its slot).
    void queue_slot_release(Transaction& tx);
    // A request of this card: the class and code, the unit address as its text.
    std::unique_ptr<CElementEvent> make_request(Transaction& tx, USHORT eventClass, USHORT eventCode);
    // Enabled itself and its unit not disabled.
    bool is_in_service() const { return m_status.effective_enabled() != 0; }

    // The stored fields, in order, after the base's.
    LONG m_slotNumber = 0;
    USHORT m_numberOfPorts = 0;
    CJBNHardware m_hardware;
    LONG m_viaWizard = 0;
    os_CString m_notes; // the card's notes text (the element base has none)

    static void Describe(zp::objectstore::Builder<CJBN>& b)
    {
        CChildElement::Describe(b);
        b.Field("m_slotNumber", &CJBN::m_slotNumber);
        b.Field("m_numberOfPorts", &CJBN::m_numberOfPorts);
        b.Field("m_hardware", &CJBN::m_hardware);
        b.Field("m_viaWizard", &CJBN::m_viaWizard);
        b.Field("m_notes", &CJBN::m_notes);
    }

protected:
    // The destruction: slot freed (queue_slot_release), parent-connected cleared, the unit drops the card's
    // alarms, alarms acknowledged, children deleted (the walk stops at a child that can be neither destroyed
    // nor removed), hierarchy entry and collection entry removed.
    void OnPersistentDelete(Transaction& tx) override;

private:
    void store_label(Transaction& tx, const std::string& label);
    void device_event(Transaction& tx, const QNBEventStc& event);
    // The first setup's ports: 0 to the number of ports less one, at most eight.
    HRESULT add_ports(Transaction& tx);
    void delete_children(Transaction& tx);
};
} // namespace zp::server
