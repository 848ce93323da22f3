// CMonitoringPlan: a monitoring plan in the central database (a port's working plan, embedded in the port;
// a stored copy the card runs, in the port's list of copies; the default plan under "mpDefaultRoot"), the
// revision rules, the measurements the card must be told, and the short list of a copy.
//
// Storage: the plan's row holds the header, the edit counter and the slot count; its slots live in a sparse
// record map that holds only the slots that differ from a fresh slot (a fresh slot costs nothing, a plan
// with only fresh slots has no map at all), while every operation sees `count` slots. Every operation that
// touches slots runs inside the caller's transaction and is undone with it; the plan must belong to that
// transaction (loaded, created or embedded in an object loaded in it).
#pragma once

#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlanRecords.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Ref.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zp::objectstore
{
template <class R> class RecordMap;
template <class V> class List;
} // namespace zp::objectstore

namespace zp::server
{
using Transaction = zp::objectstore::Transaction;

class CMonitoringPlan : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CMonitoringPlan, zp::objectstore::Persistent)

public:
    using SlotMap = zp::objectstore::RecordMap<MONITORING_PLAN_MEAS_TAG>;

    // The persistent form of MONITORING_PLAN_HEADER_TAG.
    struct PlanHeader
    {
        struct VersionNumber
        {
            std::uint16_t m_major = 0;
            std::uint16_t m_minor = 0;
            template <class B> static void Describe(B& b)
            {
                b.Field("m_major", &VersionNumber::m_major);
                b.Field("m_minor", &VersionNumber::m_minor);
            }
        };
        VersionNumber m_version;
        std::int32_t m_enabled = 0;
        std::int32_t m_createDate = 0;
        os_CString m_createUser;
        std::int32_t m_lastModifiedDate = 0;
        os_CString m_lastModifiedUser;
        std::int32_t m_ackRequired[5] = {1, 1, 1, 1, 1};

        template <class B> static void Describe(B& b)
        {
            b.Field("m_version", &PlanHeader::m_version);
            b.Field("m_enabled", &PlanHeader::m_enabled);
            b.Field("m_createDate", &PlanHeader::m_createDate);
            b.Field("m_createUser", &PlanHeader::m_createUser);
            b.Field("m_lastModifiedDate", &PlanHeader::m_lastModifiedDate);
            b.Field("m_lastModifiedUser", &PlanHeader::m_lastModifiedUser);
            b.Field("m_ackRequired", &PlanHeader::m_ackRequired);
        }
    };

    // A fresh plan of `count` slots (the edit counter 1, a fresh header, every slot fresh). It allocates
    // nothing in the database: embed it (a port's working plan: kPortPlanSlots) or create it with tx.New.
    explicit CMonitoringPlan(std::uint32_t count = 0);
    // A stored copy of `source` (tx.New<CMonitoringPlan>(tx, source)): its slot count, slots and header; the
    // edit counter 1.
    CMonitoringPlan(Transaction& tx, const CMonitoringPlan& source);
    // Two plans never share slots: copy with copy_from.
    CMonitoringPlan(const CMonitoringPlan&) = delete;
    CMonitoringPlan& operator=(const CMonitoringPlan&) = delete;

    // This plan becomes a copy of `source`: slot count (and room), slots and header; the edit counter 1.
    void copy_from(Transaction& tx, const CMonitoringPlan& source);
    // Every slot, the header and the edit counter back to the defaults; the slot count stays.
    void reset(Transaction& tx);
    // Frees the slots: an embedded plan calls it from its owner's removal code (a stored plan does it in
    // its own, through Transaction::Delete).
    void destroy(Transaction& tx);

    // All eleven header words; the user names are stored as text (null as empty).
    void set_header(const MONITORING_PLAN_HEADER_TAG& header);
    // Fills `header`; each user name is a new BSTR that the receiver frees (free_header_strings).
    void get_header(MONITORING_PLAN_HEADER_TAG& header) const;
    const PlanHeader& header() const { return m_header; }
    void set_version(const MONITORING_PLAN_REV_TAG& version);
    MONITORING_PLAN_REV_TAG get_version() const;
    // The revision as users see it: "%d.%d".
    std::string version_text() const;
    bool enabled() const { return m_header.m_enabled != 0; }

    // Copies the record into slot `index`; an index at or beyond the slot count changes nothing.
    void set_measurement(Transaction& tx, std::uint32_t index, const MONITORING_PLAN_MEAS_TAG& m);
    // set_measurement of each of the `n` records into the slot its measID names, in order (a later record
    // for a slot wins), written in one pass.
    void set_measurements(Transaction& tx, const MONITORING_PLAN_MEAS_TAG* records, std::size_t n);
    // A copy of slot `index`; at or beyond the slot count a cleared (all-zero) record.
    MONITORING_PLAN_MEAS_TAG get_measurement(Transaction& tx, std::uint32_t index) const;
    MONITORING_PLAN_MEAS_SHORT_TAG get_short_measurement(Transaction& tx, std::uint32_t index) const;
    // Every slot up to the slot count, in index order (one read of the stored slots).
    std::vector<MONITORING_PLAN_MEAS_TAG> measurements(Transaction& tx) const;

    std::uint32_t count() const { return m_count; }
    // The slots the plan was made with; the slot count never exceeds it.
    std::uint32_t capacity() const { return m_capacity; }
    // Sets the slot count without touching the slots; false (nothing changed) beyond the capacity.
    bool set_count(std::uint32_t count);

    // The edit counter starts at 1; clients see it plus 1. A store of the plan counts one up.
    std::uint32_t edit_counter() const { return m_editCounter; }
    void increment_edit_counter() { ++m_editCounter; }

    // The revision under which this working plan goes to the card, with `previous` the newest stored copy
    // (null: none). No copy: own major + 1, minor 0, the creator becomes the last editor, both dates now.
    // A slot whose present, enabled or frequency differs: previous major + 1, minor 0. Another field of a
    // slot differs: own major, previous minor + 1. Nothing differs (the header takes no part): the previous
    // revision.
    void next_revision(Transaction& tx, const CMonitoringPlan* previous);
    // The measurements the card must be told, in slot order: without `previous` every present slot; with it
    // every slot that differs from the same slot of the copy. A removed slot (free now and differing in
    // present, frequency or a setting) first gets enabled 0 in this plan, so the card switches it off; a slot
    // that is not present goes out under its own index (a slot freed back to a fresh one has id 0).
    std::vector<JBN1MonMeasStc> changed_card_measurements(Transaction& tx, const CMonitoringPlan* previous);
    // Every present slot, in slot order.
    std::vector<JBN1MonMeasStc> all_card_measurements(Transaction& tx) const;
    // A push's two steps: next_revision, then all_card_measurements when `full`, else
    // changed_card_measurements; the slots of this plan and of `previous` are read once for both.
    std::vector<JBN1MonMeasStc>
    next_revision_and_card_measurements(Transaction& tx, const CMonitoringPlan* previous, bool full);
    // A store worked out without writing it (a split method's first frame, undone once its calls are
    // gathered): `slots` becomes what measurements() answers after set_measurements of the same records,
    // each slot as its row reads back. False when a record would not read back as it is (NaN): that store
    // must be written.
    bool staged_measurements(Transaction& tx, const MONITORING_PLAN_MEAS_TAG* records, std::size_t n,
                             std::vector<MONITORING_PLAN_MEAS_TAG>& slots) const;
    // Whether the records' measIDs name every slot up to the slot count (then a store of them sets every
    // slot, whatever was stored).
    bool names_every_slot(const MONITORING_PLAN_MEAS_TAG* records, std::size_t n) const;
    // next_revision_and_card_measurements over staged slots: `mine` changes as the stored slots would, and
    // each slot the removal rule switches off is added to `disabled` instead of being stored.
    std::vector<JBN1MonMeasStc>
    next_revision_and_card_measurements(Transaction& tx, const CMonitoringPlan* previous, bool full,
                                        std::vector<MONITORING_PLAN_MEAS_TAG>& mine,
                                        std::vector<std::uint32_t>& disabled);
    // The short form of every present slot, in ascending slot order (at most the slot count).
    std::vector<MONITORING_PLAN_MEAS_SHORT_TAG> short_list(Transaction& tx) const;

    // How many slots hold a row of their own (those that differ from a fresh slot).
    std::size_t stored_slot_count(Transaction& tx) const;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_editCounter", &CMonitoringPlan::m_editCounter);
        b.Field("m_measurements", &CMonitoringPlan::m_measurements);
        b.Field("m_header", &CMonitoringPlan::m_header);
        b.Field("m_count", &CMonitoringPlan::m_count);
        b.Field("m_capacity", &CMonitoringPlan::m_capacity);
    }

protected:
    void OnPersistentDelete(Transaction& tx) override;

private:
    using Slots = std::vector<MONITORING_PLAN_MEAS_TAG>;
    // next_revision and changed_card_measurements over slots read already (this plan's and the copy's).
    void next_revision(const Slots& mine, const Slots& theirs, const CMonitoringPlan& previous);
    // A removed slot's switch-off is stored, or noted in `disabled` when that is given.
    std::vector<JBN1MonMeasStc> changed_card_measurements(Transaction& tx, Slots& mine, const Slots& theirs,
                                                          std::vector<std::uint32_t>* disabled = nullptr);
    static std::vector<JBN1MonMeasStc> present_card_measurements(const Slots& mine);

    SlotMap* slots(Transaction& tx) const;
    SlotMap& slots_for_write(Transaction& tx);

    std::uint32_t m_editCounter = 1;
    zp::objectstore::Ref<SlotMap> m_measurements; // null while every slot is fresh
    PlanHeader m_header;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
};

// The stored copies of a port's working plan, newest first; the newest is the plan on the card. The list is
// made when the first copy is stored.
using MonitoringPlanList = zp::objectstore::List<zp::objectstore::Ref<CMonitoringPlan>>;

// The newest stored copy, or null.
CMonitoringPlan* newest_plan_copy(Transaction& tx, const zp::objectstore::Ref<MonitoringPlanList>& copies);
// Every stored copy, newest first.
std::vector<CMonitoringPlan*> plan_copies(Transaction& tx,
                                          const zp::objectstore::Ref<MonitoringPlanList>& copies);
// A full push or a take-over: a new copy of `working` in front of the older ones. The new copy.
CMonitoringPlan* add_plan_copy(Transaction& tx, zp::objectstore::Ref<MonitoringPlanList>& copies,
                               const CMonitoringPlan& working);
// A change push: every stored copy deleted, one new copy of `working` stored. The new copy.
CMonitoringPlan* replace_plan_copies(Transaction& tx, zp::objectstore::Ref<MonitoringPlanList>& copies,
                                     const CMonitoringPlan& working);
// A plan reset, the port's removal: every stored copy deleted, the list left empty. How many went.
std::int64_t delete_plan_copies(Transaction& tx, const zp::objectstore::Ref<MonitoringPlanList>& copies);

// The root of the default plan (a one-slot plan: the default analyzer settings and the template of new
// plans).
inline constexpr const char* kDefaultPlanRoot = "mpDefaultRoot";
// Creates the root with a fresh one-slot plan; false (nothing changed) when it exists.
bool create_default_plan(Transaction& tx);
// The default plan, or null when the database has none.
CMonitoringPlan* default_plan(Transaction& tx);
} // namespace zp::server
