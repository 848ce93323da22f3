// Alarm setups and broadcast properties.
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"

#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

#include "BRENMARSHLibRecords.h"
#include "Common/ZPDateTime.h"
#include "ObjectStore/Dictionary.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace zp::server
{
// Creates, finds and edits the stored alarm setups, and converts them and the broadcast properties
// to and from the client's records. CAlarmSetupRoot::create builds the whole tree and stores it as
// a root; later requests reach it through find, pick an element kind's array with setups_of, and
// copy it with read_alarm_setups or write_alarm_setups, which match setups to records by index.
// Work on stored objects runs in the caller's transaction. Broadcast properties are separate from
// that tree: they are filled from a client record and given out as a client record, a list entry
// or the modem driver's bytes.
ZP_REGISTER_PERSISTENT(CAlarmSetup)
ZP_REGISTER_PERSISTENT(CAlarmSetupRoot)
ZP_REGISTER_PERSISTENT(CBroadcastProperties)

namespace
{
using zp::objectstore::Ref;

// Writes the value low byte first whatever the host's byte order: the 16-bit 0x0102 at offset 2
// gives r[2] = 0x02 and r[3] = 0x01. T fixes how many bytes are written, so callers name it
// explicitly. The index is not checked, so at + sizeof(T) must stay within the record.
template <class T> void put_le(ModemBroadcastRecord& r, std::size_t at, T value)
{
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = 0; i < sizeof(T); ++i)
            r[at + i] = bytes[sizeof(T) - 1 - i];
    else
        for (std::size_t i = 0; i < sizeof(T); ++i)
            r[at + i] = bytes[i];
}
} // namespace

// Rows are matched by position with the list of arrays in CAlarmSetupRoot::create, and columns
// become the setup indexes, so reordering either changes which events raise which alarm.
const std::array<std::array<_CALARM_TYPE, kAlarmSetupCount>, 5> kDefaultAlarmLevels{{
    // system controller
    {ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE,
     ALARMS_NONE, ALARMS_NONE},
    // control unit
    {ALARMS_NONE, ALARMS_CRITICAL, ALARMS_CRITICAL, ALARMS_NONE, ALARMS_NONE, ALARMS_WARNING, ALARMS_CRITICAL,
     ALARMS_CRITICAL, ALARMS_NONE, ALARMS_NONE},
    // card
    {ALARMS_WARNING, ALARMS_CRITICAL, ALARMS_CRITICAL, ALARMS_CRITICAL, ALARMS_WARNING, ALARMS_NONE,
     ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE},
    // port
    {ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_MAJOR,
     ALARMS_NONE, ALARMS_NONE},
    // modem
    {ALARMS_NONE, ALARMS_CRITICAL, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE, ALARMS_NONE,
     ALARMS_NONE, ALARMS_NONE, ALARMS_NONE},
}};

std::vector<std::string> CAlarmSetup::get_notifications(Transaction& tx) const
{
    std::vector<std::string> names;
    if (auto* list = tx.Get(m_notifications))
        for (const os_CString& name : list->Values())
            names.push_back(name.str());
    return names;
}

void CAlarmSetup::set_notifications(Transaction& tx, const std::vector<std::string>& names)
{
    // The list is made on the first write and reused afterwards. Clearing it first makes this a
    // replacement; empty `names` leave an empty list, which reads back the same as no list.
    Notifications* list = tx.Get(m_notifications);
    if (!list)
    {
        list = tx.New<Notifications>();
        m_notifications = list;
    }
    list->Clear();
    for (const std::string& name : names)
        list->InsertLast(os_CString(name));
}

void CAlarmSetup::OnPersistentDelete(Transaction& tx)
{
    // The list is a separate persistent object that belongs to this setup alone, so it goes when
    // the setup goes.
    tx.Delete(m_notifications);
}

CAlarmSetupRoot* CAlarmSetupRoot::create(Transaction& tx)
{
    auto* root = tx.New<CAlarmSetupRoot>();
    // Same order as the rows of kDefaultAlarmLevels, since one index serves both.
    Ref<AlarmSetupArray>* arrays[] = {&root->m_ydSetups, &root->m_qnbSetups, &root->m_jbnSetups,
                                      &root->m_portSetups, &root->m_zdaSetups};
    for (std::size_t kind = 0; kind < std::size(arrays); ++kind)
    {
        auto* array = tx.New<AlarmSetupArray>();
        // Each entry gets its own setup, 5 x 10 = 50 in all, with logging on and no notification
        // list yet.
        for (const _CALARM_TYPE level : kDefaultAlarmLevels[kind])
            array->InsertLast(tx.New<CAlarmSetup>(level));
        *arrays[kind] = array;
    }
    auto* names = tx.New<ThresholdNameArray>();
    for (int i = 1; i <= kThresholdNameCount; ++i)
    {
        char text[32];
        std::snprintf(text, sizeof text, "Threshold %d", i);
        names->InsertLast(os_CString(text));
    }
    root->m_thresholdNames = names;
    // An existing root is not looked for here; a caller that wants to keep stored setups has to
    // try find first.
    tx.SetRoot("alarmSetups", Ref<CAlarmSetupRoot>(root));
    return root;
}

CAlarmSetupRoot* CAlarmSetupRoot::find(Transaction& tx)
{
    return tx.Get(tx.RootRef<CAlarmSetupRoot>("alarmSetups"));
}

// Returns the address of the reference, not the array, so that a caller can also put another array
// in its place. Both modem kinds share one reference, so a change for one applies to the other.
Ref<AlarmSetupArray>* CAlarmSetupRoot::array_ref(_ELEMENTTYPE type)
{
    switch (type)
    {
    case ELEMENT_YD:
        return &m_ydSetups;
    case ELEMENT_QNB:
        return &m_qnbSetups;
    case ELEMENT_JBN:
        return &m_jbnSetups;
    case ELEMENT_JBNPORT:
        return &m_portSetups;
    case ELEMENT_ZDA:
    case ELEMENT_VIRTUAL_ZDA:
        return &m_zdaSetups;
    default:
        return nullptr;
    }
}

AlarmSetupArray* CAlarmSetupRoot::setups_of(Transaction& tx, _ELEMENTTYPE type) const
{
    // The cast lets the const lookup share array_ref's switch; the reference is only read here.
    auto* ref = const_cast<CAlarmSetupRoot*>(this)->array_ref(type);
    return ref ? tx.Get(*ref) : nullptr;
}

void read_alarm_setups(Transaction& tx, const AlarmSetupArray* setups, std::vector<ALARMSETUP>& records)
{
    if (!setups)
        return;
    // The caller sizes `records` beforehand, and that size decides how many setups are read.
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const auto ref = setups->Retrieve(static_cast<std::int64_t>(i));
        CAlarmSetup* setup = ref ? tx.Get(*ref) : nullptr;
        if (!setup)
            continue;
        ALARMSETUP& record = records[i];
        record.logEvent = setup->m_logEvent;
        record.alarm = setup->m_alarm;
        const auto names = setup->get_notifications(tx);
        // Set even when there are no names, so notifySize, not the length of notify, tells how
        // many entries count.
        record.notifySize = static_cast<int>(names.size());
        if (names.empty())
            continue; // the client's list stays as it was
        record.notify.clear();
        for (const std::string& name : names)
            record.notify.push_back(::Zephrin::Brenmarsh::ADDRESS_INFO{name});
    }
}

void write_alarm_setups(Transaction& tx, AlarmSetupArray* setups, const std::vector<ALARMSETUP>& records)
{
    if (!setups)
        return;
    // Only setups that exist are overwritten; a record without one is skipped and no setup is
    // added.
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const auto ref = setups->Retrieve(static_cast<std::int64_t>(i));
        CAlarmSetup* setup = ref ? tx.Get(*ref) : nullptr;
        if (!setup)
            continue;
        const ALARMSETUP& record = records[i];
        setup->m_logEvent = record.logEvent;
        setup->m_alarm = record.alarm;
        std::vector<std::string> names;
        // The smaller of notifySize and the list's length counts, with a negative size taken as 0:
        // size 5 with two names stores two, size -1 stores none. Entries that read_alarm_setups
        // left in notify beside a size of 0 are thus not stored.
        const std::size_t count = std::min<std::size_t>(
            static_cast<std::size_t>(std::max(record.notifySize, 0)), record.notify.size());
        for (std::size_t n = 0; n < count; ++n)
            names.push_back(record.notify[n].bstrUserName);
        setup->set_notifications(tx, names);
    }
}

CBroadcastProperties::CBroadcastProperties() : m_startDate(CZPDateTime::GetCurrentTime().m_dtValue.m_dt) {}

// The record's own startDate is not used; the start is the time of construction.
CBroadcastProperties::CBroadcastProperties(const BROADCASTPROP& record, LONG uid, USHORT value1,
                                           USHORT value2)
    : m_notes(record.notes), m_dwellTime(static_cast<ULONG>(record.dwellTime)), m_startFreq(record.startFreq),
      m_stopFreq(record.stopFreq), m_value1(value1), m_value2(value2), m_lUID(uid),
      m_startDate(CZPDateTime::GetCurrentTime().m_dtValue.m_dt), m_editVersion(1)
{
}

void CBroadcastProperties::to_record(BROADCASTPROP& record) const
{
    record.startFreq = m_startFreq;
    record.stopFreq = m_stopFreq;
    record.dwellTime = static_cast<int>(m_dwellTime);
    record.notes = m_notes.str();
    record.startDate = m_startDate;
}

void CBroadcastProperties::to_list_entry(Transaction& tx, BROADCASTLIST& entry) const
{
    entry.label.clear();
    // The label is looked up only while the element can be found, so a label still stored for a
    // missing element is not shown. An element without a label gives an empty string.
    if (find_element(tx, m_lUID))
        if (auto* labels = tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels")))
            entry.label = labels->Pick(m_lUID).value_or(os_CString()).str();
    entry.startDate = m_startDate;
    entry.uid = m_lUID;
    entry.notes = m_notes.str();
}

void CBroadcastProperties::assign(const BROADCASTPROP& record)
{
    m_dwellTime = static_cast<ULONG>(record.dwellTime);
    m_notes = record.notes;
    m_startFreq = record.startFreq;
    m_stopFreq = record.stopFreq;
    // Goes up on every call, even when the record changes nothing. The UID and the two values stay
    // as constructed.
    ++m_editVersion;
}

ModemBroadcastRecord CBroadcastProperties::to_modem_record() const
{
    // Zero-filled because bytes 12 to 15 and 44 to 47 are not written below. The first gap puts
    // the two doubles on 8-byte offsets, 16 and 24; the second fills the record up to its 48
    // bytes.
    ModemBroadcastRecord r{};
    put_le<std::uint16_t>(r, 0, m_value1);
    put_le<std::uint16_t>(r, 2, m_value2);
    put_le<std::uint32_t>(r, 4, 0);
    // The default dwell time of 100 becomes the bytes 64 00 00 00 (hex) at offsets 8 to 11.
    put_le<std::uint32_t>(r, 8, m_dwellTime);
    put_le<double>(r, 16, static_cast<double>(m_startFreq));
    put_le<double>(r, 24, static_cast<double>(m_stopFreq));
    put_le<std::uint32_t>(r, 32, 1);
    put_le<std::uint32_t>(r, 36, 3);
    put_le<std::uint32_t>(r, 40, 2);
    return r;
}
} // namespace zp::server
