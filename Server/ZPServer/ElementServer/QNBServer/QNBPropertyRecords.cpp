// The control unit's property records as clients read and write them: filled from the stored parts (the
// disk figures refreshed from a connected unit), and stored back before the settings are pushed.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Common/ZPDateTime.h"

#include "BRENMARSHLibRecords.h"

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::com::CBstr;

// Translates between the unit's stored members and the flat records clients exchange. Reading
// starts with disks_begin, and get_all later merges the disk figures gathered in UnitDisks before
// it fills the records. Writing starts with set_all_begin, which saves the old values in
// SetAllBefore, stores the new ones and prepares a UnitPush; finish_set_all then has set_all_end
// settle the push, putting the old values back if it failed. The same SetAllBefore and UnitPush
// must go through the whole sequence.
constexpr int kSetAllLogSeverity = 2;
constexpr const char* kSettingAllProperties = "Setting all properties";
// A DATE counts days, so intervals held in seconds are divided by this: the default watchdog time
// of 3600 becomes 1/24 day, about 0.0417.
constexpr double kSecondsPerDay = 86400.0;

DATE now_date()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}

B::HARDDISKINFO disk_record(const QNBHardDiskInfoStc& disk)
{
    return {static_cast<int>(disk.ulUsedSpace), static_cast<int>(disk.ulFreeSpace),
            static_cast<int>(disk.ulCapacity)};
}

void fill_hardware(const CQNBHardware& hw, B::QNBHARDWAREPROP& out)
{
    out.calibrationDate = hw.get_calibration_date();
    out.hardDisks = hw.get_disk_count();
    // Both entries are sent whatever the count: with one disk the second is three zeros, and with
    // three disks the count says 3 but two are described.
    out.hardDiskInfo = {disk_record(hw.get_disk(0)), disk_record(hw.get_disk(1))};
    out.modelNumber = hw.get_model_number();
    out.ramSize = hw.get_ram_size();
    out.flashSize = hw.get_flash_size();
    out.SBCModelNumber = hw.get_sbc_model_number();
    out.serialNumber = hw.get_serial_number();
    out.firmwareRev = hw.get_firmware_revision();
    out.softwareRev = hw.get_software_revision();
}

void store_comm(CQNBCommProperties& stored, const B::QNBCOMMPROP& comm)
{
    stored.set_ip_address(comm.IPAddress);
    stored.set_connection_type(static_cast<_CONNECTION>(comm.connectionType));
    stored.set_comm_port(comm.commPort);
    stored.set_phone_number(comm.phoneNumber);
}
} // namespace

UnitDisks CQNB::disks_begin() const
{
    // Only the link and the count are copied here; the list of figures stays empty until the disks
    // have been read.
    UnitDisks disks;
    disks.link = unit_link();
    disks.count = m_hardware.get_disk_count();
    return disks;
}

HRESULT CQNB::get_all(Transaction& tx, const UnitDisks& disks, B::QNBADVANCEDPROP* advanced,
                      B::QNBCOMMPROP* comm, B::GENERALPROP* general, B::QNBHARDWAREPROP* hardware,
                      B::NOTESPROP* notes, B::QNBSTATUSPROP* status)
{
    // Checked before anything is touched, so one missing record leaves the other records and the
    // stored disk figures as they were.
    if (!advanced || !comm || !general || !hardware || !notes || !status)
        return E_INVALIDARG;
    comm->connectionType = m_comm.get_connection_type();
    comm->IPAddress = m_comm.get_ip_address();
    comm->commPort = m_comm.get_comm_port();
    comm->phoneNumber = m_comm.get_phone_number();

    // The disk figures read from the unit; a disk that could not be read keeps the stored figures.
    for (std::size_t i = 0; i < disks.disks.size(); ++i)
        m_hardware.set_disk(static_cast<LONG>(i), disks.disks[i]);
    // Has to follow the loop above, or the client would get the previous disk figures.
    fill_hardware(m_hardware, *hardware);

    general->creationDate = m_general.m_creationDate;
    general->label = get_label(tx);
    general->lastUser = m_general.m_lastUser.str();
    general->location = m_general.m_location.str();
    general->modifyDate = m_general.m_modifyDate;
    notes->notes = m_notes.str();

    status->alarmState = m_status.get_alarm_state();
    status->alarmEnable = m_status.m_alarmsEnabled;
    status->QNBEnable = m_status.m_enabled;
    status->limitEnable = m_status.m_limitsEnabled;
    status->parentDisabled = m_status.m_parentDisabled;
    status->parentAlarmDisable = m_status.m_parentAlarmsOff;
    status->parentLimitSuspend = m_status.m_parentLimitsOff;
    const double watchdogDays = m_advanced.m_watchdogTime / kSecondsPerDay;
    // A connected unit reports 0 as its last connection and expects the next one a watchdog
    // interval from now. Otherwise the interval counts from the last connection, so the expected
    // time may already have passed: 45000.5 with 3600 seconds gives about 45000.5417.
    if (request_connection(tx) == 1)
    {
        status->lastConnected = 0;
        status->nextConnection = now_date() + watchdogDays;
    }
    else
    {
        status->lastConnected = m_status.m_lastConnected;
        status->nextConnection = m_status.m_lastConnected + watchdogDays;
    }
    status->snmpAllowed = is_snmp_supported() ? 1 : 0;
    status->snmpEnabled = m_snmpEnabled;

    advanced->watchdogTime = static_cast<int>(m_advanced.m_watchdogTime);
    advanced->notifyMark = static_cast<int>(m_advanced.m_notifyMark);
    return S_OK;
}

HRESULT CQNB::live_hw_end(Transaction& tx, const UnitDescription& read, B::QNBHARDWAREPROP* hardware)
{
    if (!hardware)
        return E_INVALIDARG;
    // Runs first because the record is filled from the stored hardware part; on failure the
    // caller's record stays untouched.
    const HRESULT hr = read_end(tx, read);
    if (FAILED(hr))
        return hr;
    fill_hardware(m_hardware, *hardware);
    return hr;
}

HRESULT CQNB::set_all_begin(Transaction& tx, const B::QNBADVANCEDPROP& advanced, const B::QNBCOMMPROP& comm,
                            B::GENERALPROP* general, const B::NOTESPROP& notes,
                            const B::QNBSTATUSPROP& status, UnitPush& push, SetAllBefore& before)
{
    if (!general)
        return E_INVALIDARG;
    // The copy must be complete before the first change below. A setting newly changed in this
    // method also needs a place here and in set_all_end, or a failed push would leave it changed.
    before.editVersion = m_editVersion;
    before.comm = m_comm;
    before.lastUser = m_general.m_lastUser;
    before.location = m_general.m_location;
    before.modifyDate = m_general.m_modifyDate;
    before.label = get_label(tx);
    before.enabled = m_status.m_enabled;
    before.limitsEnabled = m_status.m_limitsEnabled;
    before.alarmsEnabled = m_status.m_alarmsEnabled;
    before.snmpEnabled = m_snmpEnabled;
    before.advanced = m_advanced;
    before.notes = m_notes;
    ++m_editVersion;
    log_unit(kSettingAllProperties, kSetAllLogSeverity, m_lUID);

    store_comm(m_comm, comm);
    m_general.m_lastUser = general->lastUser;
    m_general.m_location = general->location;
    // The client's modify date is ignored: the server's time is stored and handed back through the
    // same record, which is why it is not const. The creation date is not taken over either.
    general->modifyDate = now_date();
    m_general.m_modifyDate = general->modifyDate;
    store_label(tx, general->label);

    m_status.m_alarmsEnabled = status.alarmEnable;
    m_status.m_enabled = status.QNBEnable;
    m_status.m_limitsEnabled = status.limitEnable;
    // Without SNMP support the client's value is dropped and the stored one stays.
    if (is_snmp_supported())
        m_snmpEnabled = status.snmpEnabled;
    m_advanced.m_notifyMark = static_cast<ULONG>(advanced.notifyMark);
    m_advanced.m_watchdogTime = static_cast<ULONG>(advanced.watchdogTime);
    m_notes = notes.notes;

    // Started at most once while the mark is set; a failed push does not undo this.
    if (m_keeperStarted == 0)
        start_keeper();

    // Comes after all the stores because push_begin reads the settings to send from the unit's
    // members.
    push = push_begin(tx, unit_event(*this, tx, kPushEventClass, 2));
    return S_OK;
}

HRESULT CQNB::set_all_end(Transaction& tx, const UnitPush& push, const SetAllBefore& before)
{
    // The outcome decides whether the new settings stay; on success nothing more is changed here.
    const HRESULT hr = push_end(tx, push);
    if (FAILED(hr))
    {
        // The edit version goes back with the values it counted. The label is restored through the
        // transaction, as it was stored, while the rest are plain members.
        m_editVersion = before.editVersion;
        m_comm = before.comm;
        m_general.m_lastUser = before.lastUser;
        m_general.m_location = before.location;
        m_general.m_modifyDate = before.modifyDate;
        store_label(tx, before.label);
        m_status.m_enabled = before.enabled;
        m_status.m_limitsEnabled = before.limitsEnabled;
        m_status.m_alarmsEnabled = before.alarmsEnabled;
        m_snmpEnabled = before.snmpEnabled;
        m_advanced = before.advanced;
        m_notes = before.notes;
    }
    return hr;
}

HRESULT CQNB::finish_set_all(const UnitFrame& frame, const UnitPush& push, const SetAllBefore& before)
{
    // The lambda works on the unit the frame hands it. The keeper's event is set only after this
    // has succeeded and when the interval differs: 3600 changed to 7200 signals, 3600 kept does
    // not. An event that cannot be opened is skipped without changing the result.
    const HRESULT hr = pass_state_down(frame, [&](Transaction& tx, CQNB& unit)
                                       { return unit.set_all_end(tx, push, before); });
    // The time the push gave the unit: the keeper takes it over.
    if (SUCCEEDED(hr) && push.watchdogTime != before.advanced.m_watchdogTime)
        if (const NamedEventPtr modified =
                open_named_event(unit_event_name(kWatchdogModifiedEvent, push.link.uid)))
            modified->Set();
    return hr;
}

HRESULT CQNB::set_comm(const B::QNBCOMMPROP& comm)
{
    // Changes the stored values only: no push is prepared, and neither the edit version nor the
    // modify date moves.
    store_comm(m_comm, comm);
    return S_OK;
}
} // namespace zp::server
