// The port's monitoring plan: reading and storing it, the change push and the full push to the card, the
// take-over of the plan a card already runs, the port refresh, the resynchronisation after a card's
// read-back and the card-plan reset.
#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"
#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPortInternal.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeferredUnitWork.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Common/ZPDateTime.h"
#include "Log/Log.h"
#include "ObjectStore/List.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibRecords.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zp::server
{
using zp::com::CBstr;

namespace
{
constexpr LONG kPlanChangeEventType = 0x8000000; // EVENT_TYPE_MP_CHANGE
constexpr int kPlanLimits = 5;

std::int32_t plan_now()
{
    return static_cast<std::int32_t>(std::time(nullptr));
}

bool same_revision(const MONITORING_PLAN_REV_TAG& a, const MONITORING_PLAN_REV_TAG& b)
{
    return a.majorRevNumber == b.majorRevNumber && a.minorRevNumber == b.minorRevNumber;
}

// The slots of a plan as the editor receives them: exactly 250 records.
std::vector<MONITORING_PLAN_MEAS_TAG> editor_slots(Transaction& tx, const CMonitoringPlan& plan)
{
    std::vector<MONITORING_PLAN_MEAS_TAG> slots = plan.measurements(tx);
    slots.resize(kPortPlanSlots, MONITORING_PLAN_MEAS_TAG{});
    return slots;
}

// The entry of a successful push in the event log: a row of the event outbox, written in the push's frame and
// sent once it is kept (nobody acts on the log's answer), so no call waits on the event log in the frame.
void log_plan_change(Transaction& tx, LONG uid, const std::string& text)
{
    outbox_append(tx, OutboxRow{0,
                                OUTBOX_LOG,
                                0,
                                uid,
                                CZPDateTime::GetCurrentTime().m_dtValue.m_dt,
                                kPlanChangeEventType,
                                0,
                                0,
                                0,
                                0,
                                text,
                                {}});
}

// The records of a store that are written. A free record naming a slot that a present record of the same
// array fills is left out: an editor sending back all 250 slots as it read them sends each free slot with
// the id 0 of a fresh slot, and those records must not free the measurement in slot 0.
std::vector<MONITORING_PLAN_MEAS_TAG> records_for_store(const MONITORING_PLAN_MEAS_TAG* records, USHORT size,
                                                        std::uint32_t slots)
{
    std::vector<bool> filled(slots, false);
    for (USHORT i = 0; records && i < size; ++i)
        if (records[i].present != 0 && records[i].measID < slots)
            filled[records[i].measID] = true;
    std::vector<MONITORING_PLAN_MEAS_TAG> kept;
    kept.reserve(size);
    for (USHORT i = 0; records && i < size; ++i)
        if (records[i].present != 0 || records[i].measID >= slots || !filled[records[i].measID])
            kept.push_back(records[i]);
    return kept;
}

std::string plan_change_text(const std::string& user, const std::string& label,
                             const MONITORING_PLAN_REV_TAG& from, const MONITORING_PLAN_REV_TAG& to)
{
    std::string text = "User: " + user + "\r\nLabel: " + label + "\r\n";
    char versions[96];
    std::snprintf(versions, sizeof versions, "Old Version: %d.%d\r\nNew Version: %d.%d", from.majorRevNumber,
                  from.minorRevNumber, to.majorRevNumber, to.minorRevNumber);
    return text + versions;
}
} // namespace

// --- reading ---

HRESULT CJBNPort::get_latest_plan(Transaction& tx, ULONG& editVersion, MONITORING_PLAN_HEADER_TAG& header,
                                  USHORT& size, std::vector<MONITORING_PLAN_MEAS_TAG>& measurements)
{
    if (is_disabled())
        return kPortDisabled;
    if (CMonitoringPlan* newest = newest_plan_copy(tx, m_planCopies))
        m_plan.set_version(newest->get_version());
    editVersion = m_plan.edit_counter() + 1;
    m_plan.get_header(header);
    measurements = editor_slots(tx, m_plan);
    size = static_cast<USHORT>(kPortPlanSlots);
    return S_OK;
}

HRESULT CJBNPort::get_versioned_plan(Transaction& tx, const MONITORING_PLAN_REV_TAG& revision,
                                     MONITORING_PLAN_HEADER_TAG& header, USHORT& size,
                                     std::vector<MONITORING_PLAN_MEAS_TAG>& measurements)
{
    for (CMonitoringPlan* copy : plan_copies(tx, m_planCopies))
        if (copy && same_revision(copy->get_version(), revision))
        {
            copy->get_header(header);
            measurements = editor_slots(tx, *copy);
            size = static_cast<USHORT>(kPortPlanSlots);
            return S_OK;
        }
    return kPlanRevisionMissing;
}

HRESULT CJBNPort::valid_plan(Transaction& tx)
{
    const CMonitoringPlan* newest = newest_plan_copy(tx, m_planCopies);
    return newest && newest->enabled() ? S_OK : kNoValidPlan;
}

HRESULT CJBNPort::get_plan_version(Transaction& tx, ULONG& editVersion, MONITORING_PLAN_REV_TAG& revision)
{
    if (CMonitoringPlan* newest = newest_plan_copy(tx, m_planCopies))
        m_plan.set_version(newest->get_version());
    editVersion = m_plan.edit_counter() + 1;
    revision = m_plan.get_version();
    return S_OK;
}

// --- storing ---

// A store's slots worked out but not written (store_plan's `staged`): what set_measurements would store,
// and the slots that the push's removal rule switches off.
struct PlanStage
{
    std::vector<MONITORING_PLAN_MEAS_TAG> kept;
    std::vector<MONITORING_PLAN_MEAS_TAG> slots;
    std::vector<std::uint32_t> disabled;
    // The slots were stored already (a store that names every slot): only the switch-offs are left.
    bool written = false;

    // The frame may be kept after all: the store as the unstaged form makes it.
    void write(Transaction& tx, CMonitoringPlan& plan) const
    {
        plan.set_measurements(tx, kept.data(), kept.size());
        for (const std::uint32_t i : disabled)
            plan.set_measurement(tx, i, slots[i]);
    }
};

HRESULT CJBNPort::store_plan(Transaction& tx, ULONG editVersion, const MONITORING_PLAN_HEADER_TAG& header,
                             USHORT size, const MONITORING_PLAN_MEAS_TAG* measurements, bool reset,
                             bool staged)
{
    if (is_disabled())
        return kPortDisabled;
    if (reset)
    {
        m_plan.reset(tx);
        (void)delete_plan_copies(tx, m_planCopies);
    }
    if (editVersion != m_plan.edit_counter() + 1)
        return kPlanStaleVersion;

    MONITORING_PLAN_HEADER_TAG stored = header;
    stored.lastModifiedDate = plan_now();
    m_plan.set_header(stored);
    std::vector<MONITORING_PLAN_MEAS_TAG> kept = records_for_store(measurements, size, m_plan.count());
    // The first frame of a split store only gathers the card's calls and is undone: its slots are not
    // written (a port's 241 to 250 rows), unless a record would not read back as it is. A store that names
    // every slot knows them all once written: the push reads none of them back.
    const bool gatheringOnly = staged && CDeferredUnitWork::gathering() && !CDeferredUnitWork::replaying();
    std::optional<PlanStage> stage;
    if (gatheringOnly || m_plan.names_every_slot(kept.data(), kept.size()))
    {
        stage.emplace();
        if (m_plan.staged_measurements(tx, kept.data(), kept.size(), stage->slots))
            stage->kept = kept;
        else
            stage.reset();
    }
    if (!stage || !gatheringOnly)
    {
        m_plan.set_measurements(tx, kept.data(), kept.size());
        if (stage)
            stage->written = true;
    }

    const HRESULT hr =
        push_plan(tx, make_request(tx, kPortPlanPushClass, 1), false, stage ? &*stage : nullptr);
    m_plan.increment_edit_counter();
    return hr;
}

// --- the pushes ---

HRESULT CJBNPort::push_plan_changes(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    return push_plan(tx, std::move(event), false);
}

HRESULT CJBNPort::push_full_plan(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    return push_plan(tx, std::move(event), true);
}

// The unit calls of a plan push (steps 4 to 9) as plain values, and their answer.
struct PlanPushCalls
{
    CDriverObject<IJBN1MonCfg> config;
    UnitCallLink link;
    CBstr unit;
    USHORT slot = 0;
    USHORT port = 0;
    SHORT state = 0;
    std::array<SHORT, kPlanLimits> limitTypes{};
    JBN1MonPlanRevStc revision{};
    std::vector<JBN1MonMeasStc> measurements;
    HRESULT result = S_OK;
};

HRESULT CJBNPort::plan_push_ready(Transaction& tx, const CBstr& unit, CJBN& card, const CMonitoringPlan& copy,
                                  const MONITORING_PLAN_REV_TAG& revision,
                                  std::vector<JBN1MonMeasStc> measurements, PlanPushCalls& calls)
{
    HRESULT hr = calls.config.create();
    // Without the server's own address the card cannot reach back: no card call is made and the push
    // fails like any other, so that the database stays equal to the card.
    if (SUCCEEDED(hr) && !calls.link.read(tx, *this))
        hr = ZPS_E_NO_SERVER_IP_ADDRESS;
    calls.unit = unit;
    calls.slot = static_cast<USHORT>(card.get_position());
    calls.port = static_cast<USHORT>(m_portNumber);
    calls.state = static_cast<SHORT>(copy.header().m_enabled);
    for (int k = 0; k < kPlanLimits; ++k)
        calls.limitTypes[static_cast<std::size_t>(k)] = static_cast<SHORT>(copy.header().m_ackRequired[k]);
    calls.revision = JBN1MonPlanRevStc{revision.majorRevNumber, revision.minorRevNumber};
    calls.measurements = std::move(measurements);
    return hr;
}

bool CJBNPort::run_plan_push(PlanPushCalls& calls)
{
    HRESULT hr = calls.config.connect_outside(calls.link, calls.unit.Get(), calls.slot, calls.port);
    if (SUCCEEDED(hr))
        hr = calls.config->PutMonState(calls.state);
    for (USHORT k = 0; SUCCEEDED(hr) && k < kPlanLimits; ++k)
        hr = calls.config->PutLimitType(k, calls.limitTypes[k]);
    if (SUCCEEDED(hr) && !calls.measurements.empty())
        hr = calls.config->PutMeasConfig(calls.revision, static_cast<USHORT>(calls.measurements.size()),
                                         calls.measurements.data());
    calls.config.release();
    calls.result = hr;
    return SUCCEEDED(hr);
}

HRESULT CJBNPort::plan_push_calls(Transaction& tx, const CBstr& unit, CJBN& card, const CMonitoringPlan& copy,
                                  const MONITORING_PLAN_REV_TAG& revision,
                                  std::vector<JBN1MonMeasStc> measurements)
{
    PlanPushCalls calls;
    if (const HRESULT hr = plan_push_ready(tx, unit, card, copy, revision, std::move(measurements), calls);
        FAILED(hr))
        return hr;
    (void)run_plan_push(calls);
    calls.link.report(tx, *this);
    return calls.result;
}

HRESULT CJBNPort::push_plan(Transaction& tx, std::unique_ptr<CElementEvent> event, bool full,
                            PlanStage* stage)
{
    const CBstr unit(event ? std::string_view(event->m_text) : std::string_view());
    event.reset();

    // 1. The revisions and what the card must be told.
    const std::string editor = m_plan.header().m_lastModifiedUser.str();
    const MONITORING_PLAN_REV_TAG oldRevision = m_plan.get_version();
    CMonitoringPlan* previous = newest_plan_copy(tx, m_planCopies);
    std::vector<JBN1MonMeasStc> card =
        stage ? m_plan.next_revision_and_card_measurements(tx, previous, full, stage->slots, stage->disabled)
              : m_plan.next_revision_and_card_measurements(tx, previous, full);
    const MONITORING_PLAN_REV_TAG newRevision = m_plan.get_version();
    if (stage && stage->written)
    {
        // The switch-offs of removed slots, stored as the unstaged form stores them.
        for (const std::uint32_t i : stage->disabled)
            m_plan.set_measurement(tx, i, stage->slots[i]);
        stage = nullptr;
    }

    // 2. The new copy in front; a change push replaces the others, noting the limits whose
    // acknowledgement has just been switched on.
    std::array<bool, kPlanLimits> newlyAcknowledged{};
    CMonitoringPlan* copy = nullptr;
    const auto make_copy = [&]
    {
        // A staged store whose frame may be kept after all is written first, as it would have been.
        if (stage)
        {
            stage->write(tx, m_plan);
            stage = nullptr;
        }
        if (full)
            copy = add_plan_copy(tx, m_planCopies, m_plan);
        else
        {
            for (const CMonitoringPlan* old : plan_copies(tx, m_planCopies))
                for (int k = 0; old && k < kPlanLimits; ++k)
                    if (old->header().m_ackRequired[k] == 0 && m_plan.header().m_ackRequired[k] != 0)
                        newlyAcknowledged[static_cast<std::size_t>(k)] = true;
            copy = replace_plan_copies(tx, m_planCopies, m_plan);
        }
    };
    // A split method's first frame is undone once its calls are gathered, and the calls read only the
    // header, which the copy takes from the working plan: that frame copies the plan's slots only when it
    // gathers nothing (no card, a push that fails here), since such a frame may be kept.
    auto* replaying = CDeferredUnitWork::replaying();
    auto* gathering = CDeferredUnitWork::gathering();
    if (!gathering || replaying)
        make_copy();

    // 3. The card.
    CJBN* parent = get_card(tx);
    if (!parent)
    {
        if (!copy)
            make_copy(); // nothing gathered: the frame may be the one kept
        return full ? S_OK : E_FAIL;
    }

    // 4. to 9. The card's plan object, connected, told the state, the limit types and the measurements:
    // inside a split method's frames gathered, made after the first frame, and answered in the next (whose
    // steps 1 and 2 above have stored the same again).
    HRESULT hr = S_OK;
    if (const auto made = replaying ? replaying->take<PlanPushCalls>(m_lUID) : nullptr)
    {
        made->link.report(tx, *this);
        hr = made->result;
    }
    else if (gathering)
    {
        auto calls = std::make_shared<PlanPushCalls>();
        hr = plan_push_ready(tx, unit, *parent, copy ? *copy : m_plan, newRevision, std::move(card), *calls);
        if (SUCCEEDED(hr))
        {
            gathering->add(m_lUID, calls, [calls] { return run_plan_push(*calls); });
            return S_OK;
        }
        if (!copy)
            make_copy();
    }
    else
        hr = plan_push_calls(tx, unit, *parent, *copy, newRevision, std::move(card));

    // 10. A failed push takes its copy back and leaves the working plan's revision as it was.
    if (FAILED(hr))
    {
        if (auto* list = tx.Get(m_planCopies))
            if (const auto first = list->RemoveFirst())
                if (CMonitoringPlan* made = tx.Get(*first))
                    tx.Delete(made);
        m_plan.set_version(oldRevision);
        // (Without an address of its own the server never reached the unit: its link is not in doubt.)
        if (hr != ZPS_E_NO_SERVER_IP_ADDRESS)
            (void)connection_lost(tx);
        return hr;
    }

    // What steps 12 and 13 need, read before the outgoing calls.
    const bool copyEnabled = copy->enabled();

    // 11. The event log. The card runs the new revision now; the entry waits in the outbox while the event
    // log cannot be reached and never undoes the store.
    log_plan_change(tx, m_lUID, plan_change_text(editor, get_label(tx), oldRevision, newRevision));

    // 12. Alarms of limits that now need acknowledgement are cleared.
    for (int k = 0; k < kPlanLimits; ++k)
        if (newlyAcknowledged[static_cast<std::size_t>(k)] && m_alarmIds[ALARM_ID_THRESHOLD_1 + k] != 0)
        {
            Zephrin::Brenmarsh::my_QNBEventStc cleared;
            cleared.ulEventID = static_cast<int>(kEventThresholdClear);
            cleared.ulSrcUID = m_lUID;
            cleared.nPriority = 1;
            cleared.time = plan_now();
            cleared.uPayloadLen = 2;
            cleared.ulPayload = {k, 0, 0, 0, 0};
            alarm_lookup(tx, cleared);
        }

    // 13. The performance history starts with the first enabled plan.
    if (copyEnabled && m_psvTime == 0)
        m_psvTime = plan_now();
    return S_OK;
}

// --- the take-over ---

// The take-over's card calls as plain values: what the connect needs and what the port held, read in the
// frame before them; what the card answered, for the frame after them.
struct PlanTakeOver
{
    CDriverObject<IJBN1MonCfg> config;
    UnitCallLink link;
    CBstr unit;
    USHORT slot = 0;
    USHORT port = 0;
    // The port's plan as the first frame found it.
    bool valid = false;
    MONITORING_PLAN_REV_TAG held{};
    ULONG editCounter = 0;
    std::size_t copies = 0;
    // The card's plan, read into cleared records: the percentile never travels, so it reads 0.
    bool taken = false; // read whole and to be taken over
    MONITORING_PLAN_REV_TAG revision{};
    USHORT returned = 0;
    std::vector<JBN1MonMeasStc> records;
    SHORT limitState = 0;
    std::array<SHORT, kPlanLimits> limitTypes{};
    HRESULT result = S_OK;
};

HRESULT in_port_frame(const std::string& path, LONG uid, const TransactionLabel& label, TransactionKind kind,
                      const std::function<HRESULT(Transaction&, CJBNPort&)>& body)
{
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return ZPS_E_DATABASE_EXCEPTION;
    HRESULT result = ZPS_E_NO_SUCH_ELEMENT;
    const HRESULT hr = run_transaction(*db, label, kind,
                                       [&](Transaction& tx)
                                       {
                                           result = ZPS_E_NO_SUCH_ELEMENT;
                                           if (auto* port = dynamic_cast<CJBNPort*>(find_element(tx, uid)))
                                               result = body(tx, *port);
                                       });
    close_database(db);
    return FAILED(hr) ? ZPS_E_DATABASE_EXCEPTION : result;
}

namespace
{

// Steps 3 to 6 on the card, outside any transaction; the object is disconnected and released at the end.
void run_take_over_calls(PlanTakeOver& calls)
{
    struct Released
    {
        CDriverObject<IJBN1MonCfg>& config;
        ~Released() { config.release(); }
    } released{calls.config};
    if (const HRESULT hr = calls.config.connect_outside(calls.link, calls.unit.Get(), calls.slot, calls.port);
        FAILED(hr))
    {
        calls.result = hr;
        return;
    }

    // 3.
    JBN1MonPlanRevStc cardRevision{};
    calls.records.assign(kPortPlanSlots, JBN1MonMeasStc{});
    if (const HRESULT hr = calls.config->GetMeasConfig(&cardRevision, &calls.returned, calls.records.data());
        FAILED(hr))
    {
        calls.result = hr;
        return;
    }
    calls.returned = std::min<USHORT>(calls.returned, static_cast<USHORT>(kPortPlanSlots));
    calls.revision = MONITORING_PLAN_REV_TAG{cardRevision.uMajorRevNo, cardRevision.uMinorRevNo};

    // 4. and 5. No plan on the card, or the one the port already has.
    if (calls.revision.majorRevNumber == 0 && calls.revision.minorRevNumber == 0)
        return;
    if (calls.valid && same_revision(calls.held, calls.revision))
        return;

    // 6. The card's states; a limit type that cannot be read keeps the fresh value 1.
    if (const HRESULT hr = calls.config->GetLimitState(&calls.limitState); FAILED(hr))
    {
        calls.result = hr;
        return;
    }
    for (USHORT k = 0; k < kPlanLimits; ++k)
    {
        SHORT type = 1;
        const HRESULT hr = calls.config->GetLimitType(k, &type);
        if (FAILED(hr))
        {
            if (SUCCEEDED(calls.result))
                calls.result = hr;
            type = 1;
        }
        calls.limitTypes[k] = type;
    }
    calls.taken = true;
}
} // namespace

bool CJBNPort::take_over_ready(Transaction& tx, PlanTakeOver& calls)
{
    // 1. and 2.
    calls.valid = SUCCEEDED(valid_plan(tx));
    calls.held = m_plan.get_version();
    calls.editCounter = m_plan.edit_counter();
    calls.copies = plan_copies(tx, m_planCopies).size();
    CJBN* parent = get_card(tx);
    if (!parent)
        return false;
    if (const HRESULT created = calls.config.create(); FAILED(created))
    {
        calls.result = created;
        return false;
    }
    // Without the server's own address the take-over does nothing.
    if (!calls.link.read(tx, *this))
        return false;
    calls.slot = static_cast<USHORT>(parent->get_position());
    calls.port = static_cast<USHORT>(m_portNumber);
    return true;
}

HRESULT CJBNPort::take_over_store(Transaction& tx, const PlanTakeOver& calls)
{
    calls.link.report(tx, *this);
    if (!calls.taken)
        return calls.result;
    // A plan stored or pushed while the card was read is newer than what the card answered: it stays.
    if (m_plan.edit_counter() != calls.editCounter || !same_revision(m_plan.get_version(), calls.held) ||
        plan_copies(tx, m_planCopies).size() != calls.copies)
        return calls.result;

    // The header from the card's states.
    MONITORING_PLAN_HEADER_TAG header = fresh_header();
    for (std::size_t k = 0; k < kPlanLimits; ++k)
        header.ackRequired[k] = calls.limitTypes[k];
    header.version = calls.revision;
    header.enabled = calls.limitState;
    header.createDate = header.lastModifiedDate = plan_now();
    const CBstr restore("Restore");
    header.createUserID = restore.Get();
    header.lastModifiedUserID = restore.Get();

    // 7. The slots: all fresh again (the edit counter stays), every enabled measurement at its own id;
    // the plan keeps its 250 slots whatever order the card answers in.
    m_plan.destroy(tx);
    (void)m_plan.set_count(kPortPlanSlots);
    m_plan.set_header(header);
    for (USHORT i = 0; i < calls.returned; ++i)
        if (calls.records[i].nEnabled != 0)
            m_plan.set_measurement(tx, calls.records[i].uMeasID, from_card_measurement(calls.records[i]));

    // 8. The copy the card runs.
    (void)add_plan_copy(tx, m_planCopies, m_plan);
    return calls.result;
}

HRESULT CJBNPort::run_take_over_card_plan(const std::string& path, LONG uid, const std::string& unitAddress)
{
    const TransactionLabel label = ZP_TX_LABEL("take_over_card_plan");
    PlanTakeOver calls;
    calls.unit = CBstr(unitAddress);
    bool ready = false;
    const HRESULT read = in_port_frame(path, uid, label, TransactionKind::ReadOnly,
                                       [&](Transaction& tx, CJBNPort& port)
                                       {
                                           calls.result = S_OK;
                                           ready = port.take_over_ready(tx, calls);
                                           return S_OK;
                                       });
    if (FAILED(read))
        return read;
    if (!ready)
        return calls.result;
    run_take_over_calls(calls);
    return in_port_frame(path, uid, label, TransactionKind::Update,
                         [&](Transaction& tx, CJBNPort& port) { return port.take_over_store(tx, calls); });
}

HRESULT CJBNPort::take_over_card_plan(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    std::string unit = event ? std::move(event->m_text) : std::string();
    event.reset();
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    run_after_outermost_transaction("plan_take_over:" + std::to_string(uid),
                                    [path, uid, unit] { (void)run_take_over_card_plan(path, uid, unit); });
    return S_OK;
}

// --- refresh, resynchronisation, reset ---

bool CJBNPort::run_refresh(const std::string& path, LONG uid, const TransactionLabel& label,
                           const std::optional<std::string>& requestUnit, std::string& unit)
{
    // What the calls need, the card read outside any transaction, what it read stored (or the lost link)
    // after.
    unit = requestUnit.value_or(std::string());
    bool haveCard = false;
    bool unitConnected = false;
    USHORT slot = 0;
    USHORT number = 0;
    if (FAILED(in_port_frame(path, uid, label, TransactionKind::ReadOnly,
                             [&](Transaction& tx, CJBNPort& port)
                             {
                                 if (!requestUnit)
                                     unit = port.get_ip_address(tx);
                                 CJBN* card = port.get_card(tx);
                                 haveCard = card != nullptr;
                                 if (card)
                                 {
                                     slot = static_cast<USHORT>(card->get_position());
                                     number = static_cast<USHORT>(port.m_portNumber);
                                     unitConnected = port.request_connection(tx) != 0;
                                 }
                                 return S_OK;
                             })))
        return false;
    PortRead read;
    if (haveCard)
        read_port(unit, slot, number, uid, false, read, [&] { return unitConnected; });
    (void)in_port_frame(path, uid, label, TransactionKind::Update,
                        [&](Transaction& tx, CJBNPort& port)
                        {
                            if (!haveCard || !port.store_port_read(tx, read))
                                (void)port.connection_lost(tx);
                            else
                                port.notify_name_and_state(tx, true);
                            return S_OK;
                        });
    return true;
}

HRESULT CJBNPort::run_resync_after_card_read(const std::string& path, LONG uid)
{
    // The class-7 read, each request carrying the unit's address; then the take-over.
    std::string unit;
    if (run_refresh(path, uid, ZP_TX_LABEL("resync_after_card_read"), std::nullopt, unit))
        (void)run_take_over_card_plan(path, uid, unit);
    return S_OK;
}

HRESULT CJBNPort::resync_after_card_read(Transaction& tx)
{
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    run_after_outermost_transaction("port_resync:" + std::to_string(uid),
                                    [path, uid] { (void)run_resync_after_card_read(path, uid); });
    return S_OK;
}

HRESULT CJBNPort::refresh_step(Transaction& tx, USHORT eventClass)
{
    if (const HRESULT hr = push_properties_to_hardware(tx, make_request(tx, eventClass, 2)); FAILED(hr))
        return hr;
    if (const HRESULT hr = push_full_plan(tx, make_request(tx, eventClass, 1)); FAILED(hr))
        return hr;
    CJBN* parent = get_card(tx);
    if (!parent)
        return kNoPortAtPosition;
    const CBstr unit(get_ip_address(tx));
    CDriverObject<IJBN1Cfg> config;
    if (const HRESULT created = config.create(); FAILED(created))
        return created;
    if (const HRESULT hr =
            config.connect(tx, *this, ConnectRule{}, unit.Get(), static_cast<USHORT>(parent->get_position()));
        FAILED(hr))
        return hr;
    return config->PutPortUID(static_cast<USHORT>(m_portNumber), static_cast<ULONG>(m_lUID));
}

namespace
{
// One call of the port's on its card outside any transaction: where it goes, read in the frame before it,
// and the failed connect to report in the frame after it.
struct PortCardTarget
{
    CBstr unit;
    USHORT slot = 0;
    USHORT port = 0;
    UnitCallLink link;
};

// The port's card and the unit's address into `target`; false without the card or the server's address.
bool read_card_target(Transaction& tx, CJBNPort& port, PortCardTarget& target)
{
    CJBN* card = port.get_card(tx);
    if (!card || !target.link.read(tx, port))
        return false;
    target.unit = CBstr(port.get_ip_address(tx));
    target.slot = static_cast<USHORT>(card->get_position());
    target.port = static_cast<USHORT>(port.m_portNumber);
    return true;
}

// A failed connect of the call reported to the port, in a frame of its own.
void report_card_target(const std::string& path, LONG uid, const TransactionLabel& label,
                        PortCardTarget& target)
{
    if (target.link.failedConnects.empty())
        return;
    (void)in_port_frame(path, uid, label, TransactionKind::Update,
                        [&](Transaction& tx, CJBNPort& port)
                        {
                            target.link.report(tx, port);
                            return S_OK;
                        });
}
} // namespace

HRESULT CJBNPort::run_restore_refresh(const std::string& path, LONG uid)
{
    const TransactionLabel label = ZP_TX_LABEL("refresh_port");
    const auto pushes = [](Transaction& tx, CJBNPort& port)
    {
        if (const HRESULT hr =
                port.push_properties_to_hardware(tx, port.make_request(tx, kPortRestoreRefreshClass, 2));
            FAILED(hr))
            return hr;
        return port.push_full_plan(tx, port.make_request(tx, kPortRestoreRefreshClass, 1));
    };
    const auto attempt = [&]() -> HRESULT
    {
        // The property and plan pushes: gathered in a frame that is undone, made outside any transaction, and
        // stored again with the card's answers in the next. Pushes that cannot be split run in one frame.
        CDeferredUnitWork calls;
        bool gathered = false;
        HRESULT hr = in_port_frame(path, uid, label, TransactionKind::Update,
                                   [&](Transaction& tx, CJBNPort& port) -> HRESULT
                                   {
                                       gathered = false;
                                       calls.begin_gathering();
                                       (void)pushes(tx, port);
                                       calls.end_phase();
                                       gathered = true;
                                       tx.Abort();
                                   });
        if (!gathered)
            return hr;
        if (calls.whole())
            return in_port_frame(path, uid, label, TransactionKind::Update,
                                 [](Transaction& tx, CJBNPort& port)
                                 { return port.refresh_step(tx, kPortRestoreRefreshClass); });
        calls.run();
        PortCardTarget target;
        bool ready = false;
        hr = in_port_frame(path, uid, label, TransactionKind::Update,
                           [&](Transaction& tx, CJBNPort& port)
                           {
                               ready = false;
                               calls.begin_replaying();
                               const HRESULT pushed = pushes(tx, port);
                               calls.end_phase();
                               if (FAILED(pushed))
                                   return pushed;
                               if (!port.get_card(tx))
                                   return kNoPortAtPosition;
                               target = PortCardTarget{};
                               ready = read_card_target(tx, port, target);
                               return ready ? S_OK : ZPS_E_NO_SERVER_IP_ADDRESS;
                           });
        if (FAILED(hr) || !ready)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        // The port's uid on the card.
        CDriverObject<IJBN1Cfg> config;
        if (hr = config.create(); FAILED(hr))
            return hr;
        hr = config.connect_outside(target.link, target.unit.Get(), target.slot);
        if (SUCCEEDED(hr))
            hr = config->PutPortUID(target.port, static_cast<ULONG>(uid));
        config.release();
        report_card_target(path, uid, label, target);
        return hr;
    };
    HRESULT hr = S_OK;
    for (int tries = 0; tries < 3; ++tries)
        if (hr = attempt(); SUCCEEDED(hr))
            break;
    return hr;
}

HRESULT CJBNPort::run_reset_card_plan(const std::string& path, LONG uid)
{
    const TransactionLabel label = ZP_TX_LABEL("reset_card_plan");
    PortCardTarget target;
    bool ready = false;
    const HRESULT found = in_port_frame(path, uid, label, TransactionKind::Update,
                                        [&](Transaction& tx, CJBNPort& port)
                                        {
                                            target = PortCardTarget{};
                                            ready = read_card_target(tx, port, target);
                                            if (!ready)
                                                port.m_statusWord = kPortFirstSetupFailed;
                                            return ready ? S_OK : kPortFirstSetupFailed;
                                        });
    if (!ready)
        return found;
    CDriverObject<IJBN1MonCfg> config;
    HRESULT hr = config.create();
    if (FAILED(hr))
        return hr;
    hr = config.connect_outside(target.link, target.unit.Get(), target.slot, target.port);
    if (SUCCEEDED(hr))
        hr = config->InitMeasConfig();
    config.release();
    report_card_target(path, uid, label, target);
    return hr;
}
} // namespace zp::server
