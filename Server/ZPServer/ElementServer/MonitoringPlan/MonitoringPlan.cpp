// CMonitoringPlan and the stored copies of a port's plan.
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"

#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlanLayout.h"

#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "ObjectStore/List.h"
#include "ObjectStore/RecordMap.h"
#include "ObjectStore/Transaction.h"

#include <ctime>

namespace zp::server
{
// Keeps a monitoring plan as a header plus a sparse map of slots, and works out from it the
// revision and the measurements that go to the card. Writes drop fresh slots from the map and
// reads fill them in again, so the comparison code sees full slot vectors. A push compares the
// working plan with a stored copy, first to set the version and then to build the card list. The
// free functions at the end keep the copies in a list, newest in front, and look after the default
// plan.
ZP_REGISTER_PERSISTENT(CMonitoringPlan)

namespace
{
// Field by field and exact: a slot stored with any value of its own keeps a row.
bool is_fresh_slot(const MONITORING_PLAN_MEAS_TAG& m)
{
    static const MONITORING_PLAN_MEAS_TAG fresh = fresh_measurement();
    // A NaN in a floating-point field is unequal to everything, so such a slot counts as not fresh
    // and keeps its row.
    if (m.present != fresh.present || m.measID != fresh.measID || m.enabled != fresh.enabled ||
        m.percentile != fresh.percentile || m.freq != fresh.freq || m.dwellTime != fresh.dwellTime ||
        m.rbw != fresh.rbw || m.vbw != fresh.vbw || m.detMode != fresh.detMode)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        const auto& x = m.measLimit[i];
        const auto& y = fresh.measLimit[i];
        if (x.state != y.state || x.relationalOp != y.relationalOp || x.level != y.level ||
            x.time != y.time || x.numViolations != y.numViolations || x.resetTime != y.resetTime)
            return false;
    }
    const auto& x = m.archLimit[0];
    const auto& y = fresh.archLimit[0];
    return x.state == y.state && x.statID == y.statID && x.relationalOp == y.relationalOp &&
           x.level == y.level;
}

// Differs in what makes the card switch a removed measurement off.
bool settings_differ(const MONITORING_PLAN_MEAS_TAG& a, const MONITORING_PLAN_MEAS_TAG& b)
{
    // Limits take no part here: a free slot that differs only in its limits is not switched off.
    // Frequency goes through plan_values_equal, the other settings are compared exactly.
    return a.present != b.present || !plan_values_equal(a.freq, b.freq) || a.measID != b.measID ||
           a.enabled != b.enabled || a.percentile != b.percentile || a.dwellTime != b.dwellTime ||
           a.rbw != b.rbw || a.vbw != b.vbw || a.detMode != b.detMode;
}

BSTR header_text(const os_CString& text)
{
    // The length is passed explicitly, so the copy does not stop at an embedded null character.
    // Empty text gives an allocated BSTR of length zero, not a null pointer.
    return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.length()));
}
} // namespace

CMonitoringPlan::CMonitoringPlan(std::uint32_t count) : m_count(count), m_capacity(count) {}

CMonitoringPlan::CMonitoringPlan(Transaction& tx, const CMonitoringPlan& source)
{
    copy_from(tx, source);
}

void CMonitoringPlan::copy_from(Transaction& tx, const CMonitoringPlan& source)
{
    // Copying a plan onto itself must stop here, since the next step would delete the very slots
    // that are to be copied.
    if (&source == this)
        return;
    destroy(tx);
    // A source whose map has become empty through erasing is treated like one without a map, so
    // the copy gets no map either.
    if (const SlotMap* from = source.slots(tx); from && from->Count() > 0)
        slots_for_write(tx).CopyFrom(*from);
    m_header = source.m_header;
    m_count = source.m_count;
    m_capacity = source.m_capacity;
    m_editCounter = 1;
}

void CMonitoringPlan::reset(Transaction& tx)
{
    destroy(tx);
    m_header = PlanHeader{};
    m_editCounter = 1;
}

void CMonitoringPlan::destroy(Transaction& tx)
{
    // With no map there is nothing to free, which makes a repeated call harmless.
    if (m_measurements.is_null())
        return;
    (void)tx.Delete(m_measurements);
    // The reference must be cleared with the delete: slots() would otherwise look up the deleted
    // map, and slots_for_write() would not make a new one.
    m_measurements = {};
}

void CMonitoringPlan::OnPersistentDelete(Transaction& tx)
{
    // The map is an object of its own in the store, so deleting the plan's row has to take it
    // along.
    destroy(tx);
}

void CMonitoringPlan::set_header(const MONITORING_PLAN_HEADER_TAG& header)
{
    m_header.m_version = {header.version.majorRevNumber, header.version.minorRevNumber};
    m_header.m_enabled = header.enabled;
    m_header.m_createDate = header.createDate;
    m_header.m_createUser = zp::com::BstrView(header.createUserID);
    m_header.m_lastModifiedDate = header.lastModifiedDate;
    m_header.m_lastModifiedUser = zp::com::BstrView(header.lastModifiedUserID);
    for (int i = 0; i < 5; ++i)
        m_header.m_ackRequired[i] = header.ackRequired[i];
}

void CMonitoringPlan::get_header(MONITORING_PLAN_HEADER_TAG& header) const
{
    // The two user pointers in the caller's header are overwritten without being freed, so it must
    // not hold strings that still need freeing.
    header.version = get_version();
    header.enabled = m_header.m_enabled;
    header.createDate = m_header.m_createDate;
    header.createUserID = header_text(m_header.m_createUser);
    header.lastModifiedDate = m_header.m_lastModifiedDate;
    header.lastModifiedUserID = header_text(m_header.m_lastModifiedUser);
    for (int i = 0; i < 5; ++i)
        header.ackRequired[i] = m_header.m_ackRequired[i];
}

void CMonitoringPlan::set_version(const MONITORING_PLAN_REV_TAG& version)
{
    m_header.m_version = {version.majorRevNumber, version.minorRevNumber};
}

MONITORING_PLAN_REV_TAG CMonitoringPlan::get_version() const
{
    return {m_header.m_version.m_major, m_header.m_version.m_minor};
}

std::string CMonitoringPlan::version_text() const
{
    return std::to_string(m_header.m_version.m_major) + "." + std::to_string(m_header.m_version.m_minor);
}

void CMonitoringPlan::set_measurement(Transaction& tx, std::uint32_t index, const MONITORING_PLAN_MEAS_TAG& m)
{
    if (index >= m_count)
        return;
    // Only a record that differs from a fresh slot may create the map. A fresh one erases the
    // slot's row if there is a map, and otherwise has nothing to do because a missing row already
    // reads as fresh.
    if (!is_fresh_slot(m))
        slots_for_write(tx).Put(index, m);
    else if (SlotMap* map = slots(tx))
        (void)map->Erase(index);
}

void CMonitoringPlan::set_measurements(Transaction& tx, const MONITORING_PLAN_MEAS_TAG* records,
                                       std::size_t n)
{
    // One by one, a fresh record erases its slot only once the plan has a map; a map made for this batch
    // holds only what the batch put, so erasing throughout gives the same slots.
    std::vector<std::pair<std::size_t, const MONITORING_PLAN_MEAS_TAG*>> batch;
    batch.reserve(n);
    // Becomes true once one record needs a row, and so decides whether a map may be created for
    // this batch.
    bool stores = false;
    for (std::size_t i = 0; records && i < n; ++i)
    {
        const std::uint32_t index = records[i].measID;
        if (index >= m_count)
            continue;
        const bool fresh = is_fresh_slot(records[i]);
        stores = stores || !fresh;
        // A null pointer marks a slot to erase. The other entries point into the caller's array,
        // which therefore has to stay alive until PutEach has run.
        batch.emplace_back(index, fresh ? nullptr : &records[i]);
    }
    if (stores)
        slots_for_write(tx).PutEach(batch);
    else if (SlotMap* map = slots(tx); map && !batch.empty())
        map->PutEach(batch);
}

MONITORING_PLAN_MEAS_TAG CMonitoringPlan::get_measurement(Transaction& tx, std::uint32_t index) const
{
    // An index out of range gives an all-zero record, while a slot in range without a row gives a
    // fresh one. Callers must not take the two for the same.
    if (index >= m_count)
        return MONITORING_PLAN_MEAS_TAG{};
    if (const SlotMap* map = slots(tx))
        if (auto stored = map->Find(index))
            return *stored;
    return fresh_measurement();
}

MONITORING_PLAN_MEAS_SHORT_TAG CMonitoringPlan::get_short_measurement(Transaction& tx,
                                                                      std::uint32_t index) const
{
    return short_measurement(get_measurement(tx, index));
}

std::vector<MONITORING_PLAN_MEAS_TAG> CMonitoringPlan::measurements(Transaction& tx) const
{
    // Starting from fresh slots means only the stored rows need reading. Rows beyond a lowered
    // slot count get a null target from the callback and do not appear in the result.
    std::vector<MONITORING_PLAN_MEAS_TAG> all(m_count, fresh_measurement());
    // Each stored slot is read straight into its place (every column of a row is read).
    if (const SlotMap* map = slots(tx))
        map->ReadEach([&](std::size_t index) { return index < all.size() ? &all[index] : nullptr; });
    return all;
}

bool CMonitoringPlan::set_count(std::uint32_t count)
{
    // Lowering the count hides rows but does not delete them. With capacity 10 and a row in slot
    // 8, set_count(5) hides that row and set_count(10) brings it back with its old values.
    if (count > m_capacity)
        return false;
    m_count = count;
    return true;
}

void CMonitoringPlan::next_revision(Transaction& tx, const CMonitoringPlan* previous)
{
    if (!previous)
    {
        // The first push of a plan at 0.0 gives 1.0. The cast keeps the number in 16 bits, so
        // 65535 is followed by 0.
        m_header.m_version = {static_cast<std::uint16_t>(m_header.m_version.m_major + 1), 0};
        // The last editor has to be set in the header before this call, as it is taken over as the
        // creator.
        m_header.m_createUser = m_header.m_lastModifiedUser;
        const auto now = static_cast<std::int32_t>(std::time(nullptr));
        m_header.m_createDate = now;
        m_header.m_lastModifiedDate = now;
        return;
    }
    next_revision(measurements(tx), previous->measurements(tx), *previous);
}

void CMonitoringPlan::next_revision(const Slots& mine, const Slots& theirs, const CMonitoringPlan& previous)
{
    const PlanHeader::VersionNumber before = previous.m_header.m_version;
    bool minorChange = false;
    // The loop runs over this plan's slots only. A slot past the end of the copy is compared with
    // an all-zero record, not with a fresh one.
    for (std::size_t i = 0; i < mine.size(); ++i)
    {
        const MONITORING_PLAN_MEAS_TAG other = i < theirs.size() ? theirs[i] : MONITORING_PLAN_MEAS_TAG{};
        if (!measurement_major_fields_equal(mine[i], other))
        {
            // One major difference settles the result, so the search ends here. It counts on from
            // the copy's major number: a copy at 3.4 gives 4.0, whatever this plan's own version
            // is.
            m_header.m_version = {static_cast<std::uint16_t>(before.m_major + 1), 0};
            return;
        }
        // A minor difference is only remembered, because a later slot may still call for a major
        // step.
        minorChange = minorChange || !measurements_equal(mine[i], other);
    }
    // With this plan at 3.2 and the copy at 3.4, a minor change gives 3.5. Creator and dates stay
    // as they are when there is a copy.
    if (minorChange)
        m_header.m_version = {m_header.m_version.m_major, static_cast<std::uint16_t>(before.m_minor + 1)};
    else
        m_header.m_version = before;
}

std::vector<JBN1MonMeasStc> CMonitoringPlan::changed_card_measurements(Transaction& tx,
                                                                       const CMonitoringPlan* previous)
{
    if (!previous)
        return all_card_measurements(tx);
    // Needs a variable of its own because the overload changes the slots it is given.
    auto mine = measurements(tx);
    return changed_card_measurements(tx, mine, previous->measurements(tx));
}

std::vector<JBN1MonMeasStc> CMonitoringPlan::changed_card_measurements(Transaction& tx, Slots& mine,
                                                                       const Slots& theirs,
                                                                       std::vector<std::uint32_t>* disabled)
{
    std::vector<JBN1MonMeasStc> changed;
    for (std::uint32_t i = 0; i < mine.size(); ++i)
    {
        MONITORING_PLAN_MEAS_TAG& m = mine[i];
        const MONITORING_PLAN_MEAS_TAG other = i < theirs.size() ? theirs[i] : MONITORING_PLAN_MEAS_TAG{};
        // This comparison decides what is sent; settings_differ below decides only whether a free
        // slot is switched off first.
        if (measurements_equal(m, other))
            continue;
        // Applies to a slot that is free now but still has enabled set. Setting it to 0 in the
        // vector affects both the card record built below and what the caller sees afterwards.
        if (!m.present && settings_differ(m, other) && m.enabled != 0)
        {
            m.enabled = 0;
            // With a list given, the plan's rows stay untouched and the caller gets the slot
            // index. Otherwise the change is stored at once, under index i because a freed slot's
            // measID may be 0; the loop reads from its own vector, so this write does not disturb
            // it.
            if (disabled)
                disabled->push_back(i);
            else
                set_measurement(tx, i, m);
        }
        // Must come after the switch-off, or the card would be sent the old enabled value.
        JBN1MonMeasStc card = to_card_measurement(m);
        // A slot freed back to a fresh slot has id 0: the card must switch off this slot's measurement.
        if (!m.present)
            card.uMeasID = static_cast<USHORT>(i);
        changed.push_back(card);
    }
    return changed;
}

std::vector<JBN1MonMeasStc> CMonitoringPlan::all_card_measurements(Transaction& tx) const
{
    // A fresh slot is never present: the present ones are all among the stored slots.
    std::vector<JBN1MonMeasStc> all;
    // The index check leaves out rows that a lowered slot count has hidden.
    if (const SlotMap* map = slots(tx))
        for (const auto& [index, m] : map->Entries())
            if (index < m_count && m.present)
                all.push_back(to_card_measurement(m));
    return all;
}

std::vector<JBN1MonMeasStc> CMonitoringPlan::present_card_measurements(const Slots& mine)
{
    // Works on slots read already, so it also serves staged slots that differ from the stored
    // rows.
    std::vector<JBN1MonMeasStc> all;
    for (const MONITORING_PLAN_MEAS_TAG& m : mine)
        if (m.present)
            all.push_back(to_card_measurement(m));
    return all;
}

std::vector<JBN1MonMeasStc>
CMonitoringPlan::next_revision_and_card_measurements(Transaction& tx, const CMonitoringPlan* previous,
                                                     bool full)
{
    // Without a copy there is nothing to compare, so `full` makes no difference.
    if (!previous)
    {
        next_revision(tx, nullptr);
        return all_card_measurements(tx);
    }
    auto mine = measurements(tx);
    const auto theirs = previous->measurements(tx);
    // The revision has to come first, as the next step may set enabled to 0 in `mine`. Take a free
    // slot, enabled in both plans, where only rbw differs: a copy at 3.4 calls for a minor step,
    // but after the switch-off enabled would differ too and force 4.0.
    next_revision(mine, theirs, *previous);
    return full ? present_card_measurements(mine) : changed_card_measurements(tx, mine, theirs);
}

bool CMonitoringPlan::names_every_slot(const MONITORING_PLAN_MEAS_TAG* records, std::size_t n) const
{
    // Marks the slots already seen, so that a repeated measID counts once. With three slots, the
    // ids 0, 1, 1 give a count of 2 and false, while 2, 0, 1 give true. A plan without slots is
    // fully named by an empty batch.
    std::vector<bool> named(m_count, false);
    std::size_t count = 0;
    for (std::size_t i = 0; records && i < n; ++i)
        if (const std::uint32_t index = records[i].measID; index < m_count && !named[index])
        {
            named[index] = true;
            ++count;
        }
    return count == m_count;
}

bool CMonitoringPlan::staged_measurements(Transaction& tx, const MONITORING_PLAN_MEAS_TAG* records,
                                          std::size_t n, std::vector<MONITORING_PLAN_MEAS_TAG>& slots) const
{
    // As set_measurements: each record at its measID in order (a later one wins), a fresh record frees its
    // slot (which then reads as fresh), any other is kept as its row would give it back. Records that name
    // every slot leave nothing of the stored slots to read.
    if (names_every_slot(records, n))
        slots.assign(m_count, fresh_measurement());
    else
        slots = measurements(tx);
    const auto& layout = zp::objectstore::LayoutOf<MONITORING_PLAN_MEAS_TAG>();
    for (std::size_t i = 0; records && i < n; ++i)
    {
        const std::uint32_t index = records[i].measID;
        if (index >= m_count)
            continue;
        // A fresh record skips the conversion below and leaves this value as it is, which frees
        // the slot.
        MONITORING_PLAN_MEAS_TAG stored = fresh_measurement();
        // On false, `slots` already holds the base slots and any earlier records, so the caller
        // must discard it.
        if (!is_fresh_slot(records[i]) &&
            !zp::objectstore::collection::RecordsImage(layout, &records[i], &stored))
            return false;
        slots[index] = stored;
    }
    return true;
}

std::vector<JBN1MonMeasStc>
CMonitoringPlan::next_revision_and_card_measurements(Transaction& tx, const CMonitoringPlan* previous,
                                                     bool full, std::vector<MONITORING_PLAN_MEAS_TAG>& mine,
                                                     std::vector<std::uint32_t>& disabled)
{
    // As the stored form: no copy reads no slots of its own (every present slot goes to the card).
    if (!previous)
    {
        // Here `disabled` stays untouched, since without a copy no slot counts as removed.
        next_revision(tx, nullptr);
        return present_card_measurements(mine);
    }
    const auto theirs = previous->measurements(tx);
    next_revision(mine, theirs, *previous);
    // Indexes are appended to `disabled` without clearing it first, and a full push adds none.
    return full ? present_card_measurements(mine) : changed_card_measurements(tx, mine, theirs, &disabled);
}

std::vector<MONITORING_PLAN_MEAS_SHORT_TAG> CMonitoringPlan::short_list(Transaction& tx) const
{
    std::vector<MONITORING_PLAN_MEAS_SHORT_TAG> list;
    // Slots without a row are fresh and so not present, which is why the rows alone are enough.
    if (const SlotMap* map = slots(tx))
        for (const auto& [index, m] : map->Entries())
            if (index < m_count && m.present)
                list.push_back(short_measurement(m));
    return list;
}

std::size_t CMonitoringPlan::stored_slot_count(Transaction& tx) const
{
    // Rows hidden by a lowered slot count are included.
    const SlotMap* map = slots(tx);
    return map ? map->Count() : 0;
}

CMonitoringPlan::SlotMap* CMonitoringPlan::slots(Transaction& tx) const
{
    return m_measurements.is_null() ? nullptr : tx.Get(m_measurements);
}

CMonitoringPlan::SlotMap& CMonitoringPlan::slots_for_write(Transaction& tx)
{
    // Call this only when a row is about to be written, since it creates the map if there is none.
    if (SlotMap* map = slots(tx))
        return *map;
    SlotMap* map = tx.New<SlotMap>();
    // Storing the reference in the plan lets later slots() calls find the new map.
    m_measurements = zp::objectstore::Ref<SlotMap>(map);
    return *map;
}

CMonitoringPlan* newest_plan_copy(Transaction& tx, const zp::objectstore::Ref<MonitoringPlanList>& copies)
{
    const MonitoringPlanList* list = copies.is_null() ? nullptr : tx.Get(copies);
    if (!list)
        return nullptr;
    // Position 0 is the newest because add_plan_copy inserts at the front. An empty list, as
    // delete_plan_copies leaves it, gives null.
    const auto first = list->Retrieve(0);
    return first ? tx.Get(*first) : nullptr;
}

std::vector<CMonitoringPlan*> plan_copies(Transaction& tx,
                                          const zp::objectstore::Ref<MonitoringPlanList>& copies)
{
    std::vector<CMonitoringPlan*> found;
    if (const MonitoringPlanList* list = copies.is_null() ? nullptr : tx.Get(copies))
        for (const auto& ref : list->Values())
            if (CMonitoringPlan* plan = tx.Get(ref))
                found.push_back(plan);
    return found;
}

CMonitoringPlan* add_plan_copy(Transaction& tx, zp::objectstore::Ref<MonitoringPlanList>& copies,
                               const CMonitoringPlan& working)
{
    MonitoringPlanList* list = copies.is_null() ? nullptr : tx.Get(copies);
    if (!list)
    {
        list = tx.New<MonitoringPlanList>();
        // The caller's own reference is set here, so the new list stays attached to its owner.
        copies = zp::objectstore::Ref<MonitoringPlanList>(list);
    }
    // The copy gets its own slot map, so later edits of `working` do not reach it.
    CMonitoringPlan* copy = tx.New<CMonitoringPlan>(tx, working);
    list->InsertFirst(zp::objectstore::Ref<CMonitoringPlan>(copy));
    return copy;
}

CMonitoringPlan* replace_plan_copies(Transaction& tx, zp::objectstore::Ref<MonitoringPlanList>& copies,
                                     const CMonitoringPlan& working)
{
    (void)delete_plan_copies(tx, copies);
    // The emptied list is used again. `working` must not be one of the stored copies, as those are
    // deleted before it is read.
    return add_plan_copy(tx, copies, working);
}

std::int64_t delete_plan_copies(Transaction& tx, const zp::objectstore::Ref<MonitoringPlanList>& copies)
{
    MonitoringPlanList* list = copies.is_null() ? nullptr : tx.Get(copies);
    if (!list)
        return 0;
    std::int64_t deleted = 0;
    // The IsDeleted check keeps a plan already deleted in this transaction from being deleted and
    // counted again. Deleting a plan also frees its slots through OnPersistentDelete.
    for (const auto& ref : list->Values())
        if (CMonitoringPlan* plan = tx.Get(ref); plan && !tx.IsDeleted(plan))
        {
            tx.Delete(plan);
            ++deleted;
        }
    // Clearing the list drops the references to the deleted plans; the list object stays for the
    // next copy.
    list->Clear();
    return deleted;
}

bool create_default_plan(Transaction& tx)
{
    // An existing default plan is left alone, so calling this again does not lose its settings.
    if (tx.FindRoot(kDefaultPlanRoot))
        return false;
    tx.SetRoot(kDefaultPlanRoot, zp::objectstore::Ref<CMonitoringPlan>(tx.New<CMonitoringPlan>(1u)));
    return true;
}

CMonitoringPlan* default_plan(Transaction& tx)
{
    const auto ref = tx.RootRef<CMonitoringPlan>(kDefaultPlanRoot);
    return ref.is_null() ? nullptr : tx.Get(ref);
}
} // namespace zp::server
