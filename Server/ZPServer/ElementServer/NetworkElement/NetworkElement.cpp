// The element base.
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Common/ZPDateTime.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "BRENMARSHLibRecords.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace zp::server
{
namespace
{
using zp::objectstore::Ref;
using LabelDictionary = zp::objectstore::Dictionary<os_CString>;

// Implements what all elements share: minting UIDs, converting stored dates, receiving
// notifications and passing state down the tree. Parent and child links come from the installed
// hierarchy model as UIDs, which find_element turns into elements inside the caller's transaction.
// State travels down by recursion through the children. UID minting keeps a per-path maximum in
// memory beside the stored counter, so that a rolled-back creation does not free its number. The
// hierarchy pointer and that map each have their own mutex.
DATE now_utc()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}

DATE local_to_utc(DATE value)
{
    CZPDateTime dt;
    dt.SetOleDate(value);
    dt.LocalToUtc();
    return dt.m_dtValue.m_dt;
}

// Writes the log line in two halves around the conversion, as name,old,new. At five hours behind
// UTC, 45000.5 gives "45000.500000,45000.708333". Nothing marks a value as converted, so a second
// run would shift it again.
void convert_date(std::FILE* log, const char* name, DATE& value)
{
    if (log)
        std::fprintf(log, "%s,%lf,", name, value);
    value = local_to_utc(value);
    if (log)
        std::fprintf(log, "%lf\n", value);
}

// The device event as the event table reads it.
Zephrin::Brenmarsh::my_QNBEventStc table_record(const QNBEventStc& event)
{
    Zephrin::Brenmarsh::my_QNBEventStc record;
    record.ulEventID = static_cast<int>(event.ulEventID);
    record.ulSrcUID = static_cast<int>(event.ulSrcUID);
    record.nPriority = event.nPriority;
    record.time = event.Time;
    record.uPayloadLen = static_cast<short>(event.uPayloadLen);
    // The whole ulPayload array is copied, whatever uPayloadLen says; the length travels as a
    // separate field.
    for (const ULONG word : event.ulPayload)
        record.ulPayload.push_back(static_cast<int>(word));
    return record;
}

std::mutex g_hierarchyMutex;
std::shared_ptr<IElementHierarchy> g_hierarchy;

// The highest UID minted per database file by this process: a rolled-back creation cannot take it back.
std::mutex g_mintMutex;
std::map<std::string, LONG>& highest_minted()
{
    // Built on first use. Callers hold g_mintMutex while they touch the map.
    static std::map<std::string, LONG> map;
    return map;
}

LONG highest_of(const std::string& path)
{
    std::lock_guard lock(g_mintMutex);
    const auto it = highest_minted().find(path);
    // 0 means this process has minted nothing for the path, so the stored counter alone decides.
    return it == highest_minted().end() ? 0 : it->second;
}

// Stores the highest UID minted when the counter is below it (the caller's transaction was rolled back).
void settle_uid_counter(const std::string& path)
{
    const LONG highest = highest_of(path);
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return;
    // A cheap read decides whether an update is needed at all; if the read fails, the flag stays
    // false and nothing is written.
    bool behind = false;
    (void)ZP_READ_TRANSACTION(*db, "check_uid",
                              [&](Transaction& tx) { behind = tx.RootInteger("UID").value_or(0) < highest; });
    if (behind)
        (void)ZP_UPDATE_TRANSACTION(*db, "store_uid",
                                    [&](Transaction& tx)
                                    {
                                        // Checked again inside the update, because another
                                        // creation may have raised the counter since the read.
                                        // With 42 minted and 41 stored, 42 is written; with 43
                                        // stored, the counter is left alone.
                                        if (tx.RootInteger("UID").value_or(0) < highest)
                                            tx.SetRoot("UID", std::int64_t{highest});
                                    });
    close_database(db);
}
} // namespace

ZP_REGISTER_PERSISTENT(CNetworkElement)

void set_element_hierarchy(std::shared_ptr<IElementHierarchy> hierarchy)
{
    std::lock_guard lock(g_hierarchyMutex);
    g_hierarchy = std::move(hierarchy);
}

std::shared_ptr<IElementHierarchy> element_hierarchy()
{
    std::lock_guard lock(g_hierarchyMutex);
    // Returns a copy, so the model outlives the lock and a later replacement while the caller uses
    // it.
    return g_hierarchy;
}

void CGeneralProperties::init(DATE now)
{
    m_creationDate = now;
    m_modifyDate = now;
}

void CGeneralProperties::convert_time(std::FILE* log)
{
    convert_date(log, "CGeneralProperties::m_creationDate", m_creationDate);
    convert_date(log, "CGeneralProperties::m_modifyDate", m_modifyDate);
}

// The highest severity with a nonzero count wins, whatever the size of the others: one major and
// five warnings give ALARMS_MAJOR.
_CALARM_TYPE CStatus::get_alarm_state() const
{
    if (m_criticalCount)
        return ALARMS_CRITICAL;
    if (m_majorCount)
        return ALARMS_MAJOR;
    if (m_minorCount)
        return ALARMS_MINOR;
    if (m_warningCount)
        return ALARMS_WARNING;
    return ALARMS_NONE;
}

void CStatus::convert_time(std::FILE* log)
{
    convert_date(log, "CStatus::m_lastConnected", m_lastConnected);
}

LONG mint_element_uid(const std::string& path, Ref<CAlarmSetupRoot>& setups)
{
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return 0;
    LONG uid = 0;
    bool nested = false;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(*db, "get_uid",
                                             [&](Transaction& tx)
                                             {
                                                 const auto stored = tx.RootInteger("UID").value_or(0);
                                                 // The larger of the stored counter and this
                                                 // process's maximum is the base. If 42 was minted
                                                 // and rolled back, the counter reads 41 again, yet
                                                 // the next UID is max(41, 42) + 1 = 43.
                                                 uid = static_cast<LONG>(
                                                     std::max<std::int64_t>(stored, highest_of(path)) + 1);
                                                 tx.SetRoot("UID", std::int64_t{uid});
                                                 setups = tx.RootRef<CAlarmSetupRoot>("alarmSetups");
                                                 // Noted here because the transaction is gone by the
                                                 // time the answer is needed.
                                                 nested = tx.is_nested();
                                             });
    close_database(db);
    if (FAILED(hr))
        return 0;
    {
        std::lock_guard lock(g_mintMutex);
        LONG& highest = highest_minted()[path];
        // Another thread may have recorded a higher UID since the transaction ended, so the
        // maximum must not be lowered.
        highest = std::max(highest, uid);
    }
    // Only a nested mint can still be undone by the caller's rollback, so the counter is checked
    // once the outermost transaction is over. The path is captured by value because the callback
    // runs after this function has returned.
    if (nested)
        run_after_outermost_transaction("uid:" + path, [path] { settle_uid_counter(path); });
    return uid;
}

CNetworkElement::CNetworkElement(const std::string& databasePath)
{
    // The clock is read once, so the creation, modification and last-connected dates of a new
    // element are identical.
    const DATE now = now_utc();
    m_general.init(now);
    m_status.m_lastConnected = now;
    m_statusWord = ZPS_S_NOT_CONNECTED;
    m_parentConnected = 0;
    m_lUID = mint_element_uid(databasePath, m_alarmSetups);
    m_editVersion = 1;
    std::fill(std::begin(m_alarmIds), std::end(m_alarmIds), 0);
    m_lastThresholdIndex = 0;
}

LONG CNetworkElement::handle_device_event(Transaction& tx, LONG code, void* record)
{
    switch (code)
    {
    case kElementEventCode: // an element event passed on ends here
        delete static_cast<CElementEvent*>(record);
        break;
    case kDeviceEventCode:
        // The record stays the caller's: it is only read and converted, unlike the code-1 record,
        // which is deleted.
        if (record)
            alarm_lookup(tx, table_record(*static_cast<const QNBEventStc*>(record)));
        break;
    case kAlarmGoneCode:
        forget_alarm_id(static_cast<const CAlarmNotice*>(record));
        break;
    default:
        break;
    }
    return 1;
}

void CNetworkElement::convert_time(std::FILE* log)
{
    if (log)
        std::fprintf(log, "$$$ Converting %d\n", static_cast<int>(m_lUID));
    m_general.convert_time(log);
    m_status.convert_time(log);
}

HRESULT CNetworkElement::get_connection_status() const
{
    if (m_statusWord == ZPS_S_VIA_PARENT)
        return m_parentConnected ? S_OK : ZPS_E_WAITING_ON_PARENT;
    return m_statusWord;
}

std::string CNetworkElement::get_label(Transaction& tx) const
{
    auto* labels = tx.Get(tx.RootRef<LabelDictionary>("elementLabels"));
    if (!labels)
        return {};
    return labels->Pick(m_lUID).value_or(os_CString()).str();
}

CNetworkElement* find_element(Transaction& tx, LONG uid)
{
    return tx.Pick(tx.RootRef<ElementDictionary>("networkElements"), uid);
}

CNetworkElement* CNetworkElement::get_parent(Transaction& tx)
{
    const auto hierarchy = element_hierarchy();
    LONG parent = 0;
    // A missing model and a failed parent lookup look the same to the caller: null.
    if (!hierarchy || FAILED(hierarchy->GetParent(m_lUID, parent)))
        return nullptr;
    return find_element(tx, parent);
}

LONG CNetworkElement::get_control_unit_uid(Transaction& tx, LONG defaultUid)
{
    CNetworkElement* unit = nullptr;
    switch (get_type())
    {
    case ELEMENT_JBN:
    case ELEMENT_ZDA:
    case ELEMENT_VIRTUAL_ZDA:
        unit = get_parent(tx);
        break;
    case ELEMENT_JBNPORT:
        // A port sits below a card, so its unit is two levels up. If either step finds nothing,
        // unit stays null and the default is returned.
        if (CNetworkElement* card = get_parent(tx))
            unit = card->get_parent(tx);
        break;
    default:
        break;
    }
    return unit ? unit->m_lUID : defaultUid;
}

// Recurses with propagate_parent_connected, so the whole subtree is updated depth first and each
// element stores the flag after its descendants. The recursion ends at elements for which the
// model reports no first child.
void CNetworkElement::set_parent_connected(Transaction& tx, LONG flag)
{
    propagate_parent_connected(tx, flag);
    m_parentConnected = flag;
}

void CNetworkElement::propagate_parent_connected(Transaction& tx, LONG flag)
{
    const auto hierarchy = element_hierarchy();
    if (!hierarchy)
        return;
    LONG child = 0;
    // child is both the position and the result of GetNext, so it must not be changed in the loop
    // body. Any failure code ends the walk, and children missing from the collection are skipped.
    for (HRESULT hr = hierarchy->GetFirstChild(m_lUID, child); SUCCEEDED(hr);
         hr = hierarchy->GetNext(child, child))
        if (CNetworkElement* element = find_element(tx, child))
            element->set_parent_connected(tx, flag);
}

HRESULT CNetworkElement::propagate_parent_state(Transaction& tx)
{
    const auto hierarchy = element_hierarchy();
    if (!hierarchy)
        return E_UNEXPECTED;
    LONG child = 0;
    HRESULT hr = hierarchy->GetFirstChild(m_lUID, child);
    while (SUCCEEDED(hr))
    {
        if (CNetworkElement* element = find_element(tx, child))
        {
            // The child takes "off" flags, hence the negations. An element that is enabled itself
            // but disabled by its parent has effective_enabled() 0 and passes 1, so the disabling
            // reaches further down.
            hr = element->take_parent_state(tx, !m_status.effective_enabled(), !m_status.effective_limits(),
                                            !m_status.effective_alarms());
            if (FAILED(hr))
                return hr;
        }
        hr = hierarchy->GetNext(child, child);
    }
    // The loop ends only on a failure code. ZPH_E_NO_CHILD is the normal end of the children; any
    // other code is a real error and goes to the caller.
    return hr == ZPH_E_NO_CHILD ? S_OK : hr;
}

LONG CNetworkElement::enable(Transaction& tx)
{
    // An element that is already enabled raises no event and leaves its children untouched.
    if (m_status.m_enabled)
        return 0;
    // Must be set before propagate_parent_state, which derives the children's flags from it.
    m_status.m_enabled = 1;
    auto event = std::make_unique<CElementEvent>();
    event->m_element = this;
    event->m_lUID = m_lUID;
    event->m_eventClass = 3;
    event->m_eventCode = 2;
    event->m_text = get_ip_address(tx);
    // release() hands the event to the handler, which must free it. The call is virtual, so the
    // element's own class sees the event first; the base deletes it if it is passed on.
    const LONG result = handle_device_event(tx, kElementEventCode, event.release());
    (void)propagate_parent_state(tx);
    return result;
}
} // namespace zp::server
