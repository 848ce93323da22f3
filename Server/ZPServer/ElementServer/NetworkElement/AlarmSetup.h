// Alarm setups (per element kind and event kind: the alarm severity, whether the event is logged, whom to
// mail) under the root "alarmSetups", with the four threshold names; and the persistent broadcast
// properties of headend modems, whose default record is the root "broadcastDefault".
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include "Com/Types.h"
#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Ref.h"
#include "ObjectStore/Transaction.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The client records of BRENMARSHLibRecords.h, which only the sources that fill them include.
namespace Zephrin::Brenmarsh
{
struct ALARMSETUP;
struct BROADCASTPROP;
struct BROADCASTLIST;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
using zp::objectstore::Transaction;

class CAlarmSetup : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CAlarmSetup, zp::objectstore::Persistent)
public:
    using Notifications = zp::objectstore::List<os_CString>;

    CAlarmSetup() = default;
    explicit CAlarmSetup(_CALARM_TYPE alarm) : m_alarm(alarm) {}

    // The user names in order (an empty list when there is none).
    std::vector<std::string> get_notifications(Transaction& tx) const;
    // The stored names replaced by `names`, in their order.
    void set_notifications(Transaction& tx, const std::vector<std::string>& names);

    LONG m_alarm = ALARMS_NONE; // _CALARM_TYPE
    LONG m_logEvent = 1;
    zp::objectstore::Ref<Notifications> m_notifications;

    template <class B> static void Describe(B& b)
    {
        b.Field("alarm", &CAlarmSetup::m_alarm);
        b.Field("logEvent", &CAlarmSetup::m_logEvent);
        b.Field("Notifications", &CAlarmSetup::m_notifications);
    }

protected:
    void OnPersistentDelete(Transaction& tx) override;
};

using AlarmSetupArray = zp::objectstore::Array<zp::objectstore::Ref<CAlarmSetup>>;
using ThresholdNameArray = zp::objectstore::Array<os_CString>;

inline constexpr int kAlarmSetupCount = 10;
inline constexpr int kThresholdNameCount = 4;

// The setups of each element kind, index order, and the threshold names.
class CAlarmSetupRoot : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CAlarmSetupRoot, zp::objectstore::Persistent)
public:
    // The default setups and names, stored as the root "alarmSetups".
    static CAlarmSetupRoot* create(Transaction& tx);
    // The root's value, or null.
    static CAlarmSetupRoot* find(Transaction& tx);

    // The array of an element kind: the system controller's for ELEMENT_YD, the modems' for both modem
    // kinds; null for ELEMENT_NONE.
    AlarmSetupArray* setups_of(Transaction& tx, _ELEMENTTYPE type) const;
    zp::objectstore::Ref<AlarmSetupArray>* array_ref(_ELEMENTTYPE type);
    ThresholdNameArray* threshold_names(Transaction& tx) const { return tx.Get(m_thresholdNames); }
    void set_threshold_names(const zp::objectstore::Ref<ThresholdNameArray>& names)
    {
        m_thresholdNames = names;
    }

    zp::objectstore::Ref<AlarmSetupArray> m_ydSetups;
    zp::objectstore::Ref<AlarmSetupArray> m_qnbSetups;
    zp::objectstore::Ref<AlarmSetupArray> m_jbnSetups;
    zp::objectstore::Ref<AlarmSetupArray> m_portSetups;
    zp::objectstore::Ref<AlarmSetupArray> m_zdaSetups;
    zp::objectstore::Ref<ThresholdNameArray> m_thresholdNames;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_ydSetups", &CAlarmSetupRoot::m_ydSetups);
        b.Field("m_qnbSetups", &CAlarmSetupRoot::m_qnbSetups);
        b.Field("m_jbnSetups", &CAlarmSetupRoot::m_jbnSetups);
        b.Field("m_portSetups", &CAlarmSetupRoot::m_portSetups);
        b.Field("m_zdaSetups", &CAlarmSetupRoot::m_zdaSetups);
        b.Field("m_thresholdNames", &CAlarmSetupRoot::m_thresholdNames);
    }
};

// The default alarm level of each index: system controller, control unit, card, port, modem.
extern const std::array<std::array<_CALARM_TYPE, kAlarmSetupCount>, 5> kDefaultAlarmLevels;

// Client records of the alarm setups.
using ALARMSETUP = ::Zephrin::Brenmarsh::ALARMSETUP;
using BROADCASTPROP = ::Zephrin::Brenmarsh::BROADCASTPROP;
using BROADCASTLIST = ::Zephrin::Brenmarsh::BROADCASTLIST;

// The client's records from the array's setups (index below records.size(); a missing setup leaves its
// record as it is).
void read_alarm_setups(Transaction& tx, const AlarmSetupArray* setups, std::vector<ALARMSETUP>& records);
// The array's setups overwritten from the records.
void write_alarm_setups(Transaction& tx, AlarmSetupArray* setups, const std::vector<ALARMSETUP>& records);

// The broadcast record that the modem driver takes.
inline constexpr std::size_t kModemBroadcastRecordSize = 48;
using ModemBroadcastRecord = std::array<std::uint8_t, kModemBroadcastRecordSize>;

class CBroadcastProperties : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CBroadcastProperties, zp::objectstore::Persistent)
public:
    // Empty notes, dwell 100, 5 to 45, no UID, started now, edit version 1.
    CBroadcastProperties();
    CBroadcastProperties(const BROADCASTPROP& record, LONG uid, USHORT value1, USHORT value2);

    void to_record(BROADCASTPROP& record) const;
    // The label is the stored UID's when that element has one.
    void to_list_entry(Transaction& tx, BROADCASTLIST& entry) const;
    // Dwell time, notes and frequencies from the record; the edit version goes up, the start date stays.
    void assign(const BROADCASTPROP& record);
    ModemBroadcastRecord to_modem_record() const;

    os_CString m_notes;
    ULONG m_dwellTime = 100;
    SHORT m_startFreq = 5;
    SHORT m_stopFreq = 45;
    USHORT m_value1 = 0;
    USHORT m_value2 = 0;
    LONG m_lUID = 0;
    DATE m_startDate = 0;
    LONG m_editVersion = 1;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_notes", &CBroadcastProperties::m_notes);
        b.Field("m_dwellTime", &CBroadcastProperties::m_dwellTime);
        b.Field("m_startFreq", &CBroadcastProperties::m_startFreq);
        b.Field("m_stopFreq", &CBroadcastProperties::m_stopFreq);
        b.Field("m_value1", &CBroadcastProperties::m_value1);
        b.Field("m_value2", &CBroadcastProperties::m_value2);
        b.Field("m_lUID", &CBroadcastProperties::m_lUID);
        b.Field("m_startDate", &CBroadcastProperties::m_startDate);
        b.Field("m_editVersion", &CBroadcastProperties::m_editVersion);
    }
};
} // namespace zp::server
