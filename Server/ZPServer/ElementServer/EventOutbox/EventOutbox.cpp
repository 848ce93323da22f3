#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Com/HResult.h"
#include "Log/Log.h"
#include "ObjectStore/Query.h"

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace zp::server
{
ZP_REGISTER_PERSISTENT(CEventOutboxEntry)
ZP_REGISTER_PERSISTENT(CEventOutbox)

namespace
{
using zp::objectstore::Member;
using zp::objectstore::Query;
using zp::objectstore::Ref;

constexpr const char* kOutboxArea = "server";
// A row's fixed part as the bound counts it (its columns and index entry, roughly).
constexpr std::int64_t kOutboxRowOverhead = 128;
// The most alarm steps held for one frame: the rows they hold are sent again (with their keys) when that
// frame fails or the process dies before it.
constexpr std::size_t kHeldSteps = 256;
// The most rows held for one frame when the delivery reads its held steps itself (a storm's rounds of ports
// then share a frame).
constexpr std::int64_t kHeldRows = 256;

std::atomic<std::int64_t> g_outboxLimit{std::int64_t{1024} * 1024 * 1024};
std::atomic<std::int64_t> g_outboxBytes{0};
std::mutex g_outboxWorkerMutex;
CEventOutboxWorker* g_outboxWorker = nullptr;

std::string join_names(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
    {
        if (!joined.empty())
            joined += '\n';
        joined += name;
    }
    return joined;
}

std::vector<std::string> split_names(const std::string& joined)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < joined.size())
    {
        const std::size_t end = joined.find('\n', start);
        names.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

OutboxRow row_of(const CEventOutboxEntry& e)
{
    return {e.m_llSeq,
            e.m_nKind,
            e.m_lUnit,
            e.m_lUID,
            e.m_date,
            e.m_lType,
            e.m_lLevel,
            e.m_lLatched,
            e.m_lField,
            e.m_lEventId,
            e.m_strText,
            split_names(e.m_strNames),
            outbox_sender_text(e.m_llSender)};
}

CEventOutbox* outbox_root(Transaction& tx, bool create)
{
    if (tx.FindRoot(kEventOutboxRoot))
        if (CEventOutbox* root = tx.Get(tx.RootRef<CEventOutbox>(kEventOutboxRoot)))
            return root;
    if (!create)
        return nullptr;
    auto* root = tx.New<CEventOutbox>();
    root->m_pEntries = Ref<OutboxEntryList>(tx.New<OutboxEntryList>());
    tx.SetRoot(kEventOutboxRoot, Ref<CEventOutbox>(root));
    return root;
}

// The kinds that go in the lanes after the event log's; the event log's lane takes every other kind. A new
// kind for one of those servers is one line here (the appends and the lanes' reads both follow it).
struct KindLane
{
    LONG kind;
    OutboxLane lane;
};
constexpr KindLane kKindLanes[] = {
    {OUTBOX_ALARM, OutboxLane::Alarms},
    {OUTBOX_ACK, OutboxLane::Alarms},
    {OUTBOX_SOURCE, OutboxLane::Alarms},
    {OUTBOX_MAIL, OutboxLane::Mail},
};

// The kinds a lane's read selects (for the event log's lane: the kinds it leaves out).
std::vector<LONG> lane_kinds(OutboxLane lane)
{
    std::vector<LONG> kinds;
    for (const KindLane& k : kKindLanes)
        if (lane == OutboxLane::EventLog || k.lane == lane)
            kinds.push_back(k.kind);
    return kinds;
}

zp::objectstore::Predicate lane_rows(OutboxLane lane)
{
    const auto kind = Member(&CEventOutboxEntry::m_nKind);
    return lane == OutboxLane::EventLog ? !kind.In(lane_kinds(lane)) : kind.In(lane_kinds(lane));
}

std::string lane_root_name(std::size_t lane)
{
    return std::string(kEventOutboxLaneRoot) + std::to_string(lane);
}

// The stored list of a lane's rows in their order; null when there is none and `create` is false.
OutboxEntryList* lane_list(Transaction& tx, CEventOutbox* root, std::size_t lane, bool create)
{
    if (lane == 0)
        return root ? tx.Get(root->m_pEntries) : nullptr;
    const std::string name = lane_root_name(lane);
    if (tx.FindRoot(name))
        if (OutboxEntryList* list = tx.Get(tx.RootRef<OutboxEntryList>(name)))
            return list;
    if (!create)
        return nullptr;
    auto* list = tx.New<OutboxEntryList>();
    tx.SetRoot(name, Ref<OutboxEntryList>(list));
    return list;
}

// An outbox written before the lanes held every row in the event log's list, in their written order: the
// other lanes' rows move to the front of their lists (ahead of any row written since, which has a higher
// number), in their order, once.
void move_rows_to_lanes(Transaction& tx)
{
    if (tx.FindRoot(kEventOutboxLanesRoot))
        return;
    if (CEventOutbox* root = outbox_root(tx, false))
    {
        std::array<std::vector<Ref<CEventOutboxEntry>>, kOutboxLanes> moved;
        OutboxEntryList* old = tx.Get(root->m_pEntries);
        if (old)
            for (CEventOutboxEntry* e :
                 tx.Select(Query<CEventOutboxEntry>()
                               .Where(zp::objectstore::ObjectIds().InList(root->m_pEntries) &&
                                      !lane_rows(OutboxLane::EventLog))
                               .OrderBy(&CEventOutboxEntry::m_llSeq)))
            {
                const Ref<CEventOutboxEntry> ref(e);
                moved[static_cast<std::size_t>(outbox_lane_of(e->m_nKind))].push_back(ref);
                old->Remove(ref);
            }
        for (std::size_t lane = 1; lane < kOutboxLanes; ++lane)
            if (!moved[lane].empty())
            {
                OutboxEntryList* list = lane_list(tx, root, lane, true);
                for (auto it = moved[lane].rbegin(); it != moved[lane].rend(); ++it)
                    list->InsertFirst(*it);
            }
    }
    tx.CreateRoot(kEventOutboxLanesRoot);
}

void wake_outbox_worker()
{
    std::lock_guard lock(g_outboxWorkerMutex);
    if (g_outboxWorker)
        g_outboxWorker->Wake();
}
} // namespace

OutboxLane outbox_lane_of(LONG kind)
{
    for (const KindLane& k : kKindLanes)
        if (k.kind == kind)
            return k.lane;
    return OutboxLane::EventLog;
}

std::int64_t outbox_process_sender()
{
    static const std::int64_t sender = []
    {
        std::random_device device;
        std::uniform_int_distribution<std::int64_t> draw(1, INT64_MAX);
        return draw(device);
    }();
    return sender;
}

std::string outbox_sender_text(std::int64_t sender)
{
    if (sender == 0)
        return {};
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(sender));
    return text;
}

std::int64_t outbox_row_bytes(const OutboxRow& row)
{
    std::int64_t bytes = kOutboxRowOverhead + static_cast<std::int64_t>(row.text.size());
    for (const std::string& name : row.names)
        bytes += static_cast<std::int64_t>(name.size()) + 1;
    return bytes;
}

void outbox_append(Transaction& tx, const OutboxRow& row)
{
    CEventOutbox* root = outbox_root(tx, true);
    auto* entry = tx.New<CEventOutboxEntry>();
    entry->m_llSeq = root->m_llNextSeq;
    entry->m_nKind = row.kind;
    entry->m_lUnit = row.unit;
    entry->m_lUID = row.uid;
    entry->m_date = row.date;
    entry->m_lType = row.type;
    entry->m_lLevel = row.level;
    entry->m_lLatched = row.latched;
    entry->m_lField = row.field;
    entry->m_lEventId = row.eventId;
    entry->m_strText = row.text;
    entry->m_strNames = join_names(row.names);
    entry->m_llSender = outbox_process_sender();
    lane_list(tx, root, static_cast<std::size_t>(outbox_lane_of(row.kind)), true)
        ->InsertLast(Ref<CEventOutboxEntry>(entry));
    root->m_llNextSeq = root->m_llNextSeq + 1;
    root->m_llBytes = root->m_llBytes + outbox_row_bytes(row);
    root->m_llRows = root->m_llRows + 1;
    run_after_outermost_transaction_if_kept("event_outbox_wake", [] { wake_outbox_worker(); });
}

std::vector<OutboxRow> outbox_rows(Transaction& tx, std::int64_t limit)
{
    std::vector<OutboxRow> rows;
    for (const CEventOutboxEntry* e :
         tx.Select(Query<CEventOutboxEntry>().OrderBy(&CEventOutboxEntry::m_llSeq).Limit(limit)))
        rows.push_back(row_of(*e));
    return rows;
}

std::int64_t event_outbox_limit()
{
    return g_outboxLimit.load();
}

void set_event_outbox_limit(std::int64_t bytes)
{
    g_outboxLimit = bytes;
}

std::int64_t event_outbox_bytes()
{
    return g_outboxBytes.load();
}

bool event_outbox_full()
{
    return g_outboxBytes.load() >= g_outboxLimit.load();
}

void set_event_outbox_worker(CEventOutboxWorker* worker)
{
    std::lock_guard lock(g_outboxWorkerMutex);
    g_outboxWorker = worker;
}

bool CEventOutboxWorker::Removal::empty() const
{
    for (const std::int64_t n : rows)
        if (n != 0)
            return false;
    return steps.empty();
}

void CEventOutboxWorker::Removal::add(const Removal& other)
{
    for (std::size_t lane = 0; lane < kOutboxLanes; ++lane)
    {
        rows[lane] += other.rows[lane];
        bytes[lane] += other.bytes[lane];
    }
}

CEventOutboxWorker::CEventOutboxWorker(std::string path, std::shared_ptr<IOutboxDelivery> delivery,
                                       OutboxOptions options)
    : m_path(std::move(path)), m_delivery(std::move(delivery)), m_options(options)
{
}

CEventOutboxWorker::~CEventOutboxWorker()
{
    Stop();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void CEventOutboxWorker::Start()
{
    if (m_remover.joinable())
        return;
    m_remover = std::jthread([this](std::stop_token stop) { RemoveWork(stop); });
    for (std::size_t lane = 0; lane < kOutboxLanes; ++lane)
        m_lanes[lane].thread = std::jthread([this, lane](std::stop_token stop) { Work(lane, stop); });
}

void CEventOutboxWorker::Stop()
{
    if (!m_remover.joinable())
        return;
    for (Lane& lane : m_lanes)
        lane.thread.request_stop();
    m_wake.notify_all();
    for (Lane& lane : m_lanes)
    {
        lane.thread.join();
        lane.thread = {};
    }
    // What was sent is removed before the end (once more if the remover's last try failed).
    m_remover.request_stop();
    m_removalWake.notify_all();
    m_remover.join();
    m_remover = {};
    (void)RemovePending();
    close_database(m_db);
}

void CEventOutboxWorker::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        for (Lane& lane : m_lanes)
            lane.woken = true;
    }
    m_wake.notify_all();
}

bool CEventOutboxWorker::TakeFileLock()
{
    // One process sends a database's outbox at a time: a maintenance switch run beside the server leaves
    // its rows to the server's worker instead of sending them a second time.
    if (m_lockFd >= 0)
        return true;
    const std::string lockPath = m_path + ".outbox-lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

void CEventOutboxWorker::CountFull(std::int64_t bytes)
{
    std::lock_guard lock(m_fullMutex);
    g_outboxBytes = bytes;
    const std::int64_t limit = g_outboxLimit.load();
    if (bytes < limit)
    {
        if (m_reportedFull)
            zp::log::Write(zp::log::Level::Info, kOutboxArea,
                           "the event outbox has room again (%lld of %lld bytes): unit events are taken",
                           static_cast<long long>(bytes), static_cast<long long>(limit));
        m_reportedFull = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_reportedFull && now - m_lastFullReport < m_options.fullReportInterval)
        return;
    m_reportedFull = true;
    m_lastFullReport = now;
    zp::log::Write(zp::log::Level::Error, kOutboxArea,
                   "the event outbox is full (%lld of %lld bytes): new unit events are refused until the "
                   "event log and the alarm server take what it holds",
                   static_cast<long long>(bytes), static_cast<long long>(limit));
    m_delivery->ReportFull(bytes, limit);
}

namespace
{
// The lane's rows numbered above `after` and below `before`, oldest first.
std::vector<OutboxRow> outbox_lane_rows_after(Transaction& tx, std::size_t lane, std::int64_t after,
                                              std::int64_t before, std::int64_t limit)
{
    std::vector<OutboxRow> rows;
    const auto seq = Member(&CEventOutboxEntry::m_llSeq);
    for (const CEventOutboxEntry* e :
         tx.Select(Query<CEventOutboxEntry>()
                       .Where(seq > after && seq < before && lane_rows(static_cast<OutboxLane>(lane)))
                       .OrderBy(&CEventOutboxEntry::m_llSeq)
                       .Limit(limit)))
        rows.push_back(row_of(*e));
    return rows;
}
} // namespace

HRESULT CEventOutboxWorker::open_sending_handle()
{
    // The removals (and the alarm ids stored with them) commit without waiting for the disk: such a commit
    // survives a crash of the process, and one lost with the machine's power only sends its rows again
    // (at least once, as a crash between a call and its removal does). A durable commit per alarm row,
    // behind the main thread's and the journal's, held the whole road at under a hundred events a second.
    zp::objectstore::DatabaseOptions options;
    options.m_durableCommits = false;
    std::string error;
    if (SUCCEEDED(zp::objectstore::Database::Open(m_path, zp::objectstore::OpenMode::Update, m_db, options,
                                                  &error)))
        return S_OK;
    m_db.reset();
    report_database_error("cannot open database " + m_path + ": " + error);
    return ZPS_E_DATABASE_OPEN;
}

bool CEventOutboxWorker::Prepare()
{
    std::lock_guard lock(m_prepareMutex);
    if (m_lanesReady)
        return true;
    if (!TakeFileLock())
        return false;
    if (!m_db && FAILED(open_sending_handle()))
        return false;
    // Before any lane sends: the lanes' removals take the first rows of their lists.
    if (FAILED(ZP_UPDATE_TRANSACTION(*m_db, "event_outbox_lanes",
                                     [](Transaction& tx) { move_rows_to_lanes(tx); })))
        return false;
    m_lanesReady = true;
    return true;
}

bool CEventOutboxWorker::Remove(const Removal& removal)
{
    std::int64_t left = 0;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(
        *m_db, "event_outbox_sent",
        [&](Transaction& tx)
        {
            std::int64_t removed = 0;
            std::int64_t bytes = 0;
            CEventOutbox* root = outbox_root(tx, false);
            for (std::size_t lane = 0; lane < kOutboxLanes; ++lane)
            {
                bytes += removal.bytes[lane];
                if (removal.rows[lane] > 0)
                    if (OutboxEntryList* entries = lane_list(tx, root, lane, false))
                        removed += tx.DeleteFirst(*entries, removal.rows[lane]);
            }
            if (root)
            {
                root->m_llRows = std::max<std::int64_t>(0, root->m_llRows - removed);
                root->m_llBytes =
                    root->m_llRows == 0 ? 0 : std::max<std::int64_t>(0, root->m_llBytes - bytes);
                left = root->m_llBytes;
            }
            for (const auto& step : removal.steps)
                step(tx);
        });
    if (FAILED(hr))
    {
        zp::log::Write(zp::log::Level::Error, kOutboxArea,
                       "sent rows of the event outbox could not be removed: %s", HResultText(hr).c_str());
        return false;
    }
    g_outboxBytes = left;
    return true;
}

void CEventOutboxWorker::Queue(const Removal& removal)
{
    {
        std::lock_guard lock(m_removalMutex);
        m_pending.add(removal);
    }
    m_removalWake.notify_all();
}

CEventOutboxWorker::Removal CEventOutboxWorker::TakePending(std::size_t lane)
{
    Removal taken;
    std::lock_guard lock(m_removalMutex);
    taken.rows[lane] = std::exchange(m_pending.rows[lane], 0);
    taken.bytes[lane] = std::exchange(m_pending.bytes[lane], 0);
    return taken;
}

void CEventOutboxWorker::Requeue(const Removal& removal)
{
    std::lock_guard lock(m_removalMutex);
    m_pending.add(removal);
}

bool CEventOutboxWorker::RemovePending()
{
    Removal pending;
    {
        std::lock_guard lock(m_removalMutex);
        pending = m_pending;
        m_pending = {};
    }
    if (pending.empty())
        return true;
    if (m_db && Remove(pending))
        return true;
    // Kept for the next try: the rows stay stored (and are sent again after a restart) until it succeeds.
    Requeue(pending);
    return false;
}

void CEventOutboxWorker::RemoveWork(std::stop_token stop)
{
    // The removals wait for the write lock here, away from the sending, which a busy main thread would
    // otherwise hold back: each commit of the main thread's frames wins that lock again first. One remover
    // serves every lane: the sent rows of all of them go in one frame.
    auto backoff = m_options.firstBackoff;
    for (;;)
    {
        {
            std::unique_lock lock(m_removalMutex);
            m_removalWake.wait(lock, stop, [this] { return !m_pending.empty(); });
            if (stop.stop_requested() && m_pending.empty())
                return;
        }
        if (RemovePending())
        {
            backoff = m_options.firstBackoff;
            continue;
        }
        if (stop.stop_requested())
            return;
        std::unique_lock lock(m_removalMutex);
        m_removalWake.wait_for(lock, stop, backoff, [] { return false; });
        backoff = std::min(backoff * 2, m_options.maxBackoff);
    }
}

CEventOutboxWorker::Pass CEventOutboxWorker::RunPass(std::size_t lane, bool inlineRemoval,
                                                     const std::stop_token& stop, std::int64_t before)
{
    if (!Prepare())
        return Pass::Wait;
    Lane& self = m_lanes[lane];
    std::vector<OutboxRow> rows;
    std::int64_t bytes = 0;
    std::int64_t written = 0; // the highest number written when the rows were read
    const auto batch = static_cast<std::int64_t>(m_options.batch);
    const std::int64_t after = self.sentUpTo;
    if (const HRESULT hr = ZP_READ_TRANSACTION(*m_db, "event_outbox_read",
                                               [&](Transaction& tx)
                                               {
                                                   rows.clear();
                                                   const CEventOutbox* root = outbox_root(tx, false);
                                                   bytes = root ? root->m_llBytes : 0;
                                                   written = root ? root->m_llNextSeq - 1 : 0;
                                                   if (root && root->m_llRows > 0)
                                                       rows = outbox_lane_rows_after(tx, lane, after, before,
                                                                                     batch);
                                               });
        FAILED(hr))
        return Pass::Wait;
    CountFull(bytes);
    // Rows whose alarm steps are not stored yet, with every row of the lane sent after the first of them:
    // their removal and their steps go in one frame, which is stored before an alarm row of an element they
    // name reads its field again (and at the pass's end), so that a storm of many elements costs a commit per
    // round of its elements instead of one per alarm. Held rows that are sent again (that frame failed, or
    // the process died before it) carry the same keys, which the servers answer as the first time.
    Removal held;
    std::set<LONG> heldElements;
    std::int64_t sentBeforeHeld = self.sentUpTo;
    const auto storeHeld = [&]
    {
        if (held.empty())
            return true;
        Removal removal = std::move(held);
        held = {};
        heldElements.clear();
        // The lane's rows queued before the held ones go with them (the frame removes the first rows).
        const Removal queued = TakePending(lane);
        removal.add(queued);
        const bool stored = Remove(removal);
        m_delivery->HeldStored(static_cast<OutboxLane>(lane), stored);
        if (stored)
            return true;
        Requeue(queued);
        // The held rows are sent again, with their keys.
        self.sentUpTo = sentBeforeHeld;
        return false;
    };
    const auto ending = [&](Pass pass) { return storeHeld() ? pass : Pass::Wait; };
    const bool readsHeld = m_delivery->ReadsHeldSteps();
    std::size_t at = 0;
    while (at < rows.size())
    {
        if (stop.stop_requested())
            return ending(Pass::Wait);
        // The delivery is offered the rows up to the first alarm row of an element whose id is held: that
        // one reads the field, which the held frame must store first (unless the delivery keeps it).
        const auto offered = [&]
        {
            if (readsHeld)
                return rows.size() - at;
            std::size_t end = at;
            while (end < rows.size() &&
                   !(rows[end].kind == OUTBOX_ALARM && heldElements.count(rows[end].uid) != 0))
                ++end;
            return end - at;
        };
        std::size_t count = offered();
        if (count == 0)
        {
            if (!storeHeld())
                return Pass::Wait;
            count = rows.size() - at;
        }
        // On the caller's thread (SendNow) the alarm rows go one at a time, in their order.
        if (inlineRemoval && rows[at].kind == OUTBOX_ALARM)
            count = 1;
        OutboxDelivered done =
            m_delivery->Deliver(*m_db, std::span<const OutboxRow>(rows).subspan(at, count));
        done.taken = std::min(done.taken, count);
        if (done.taken > 0)
        {
            Removal removal;
            removal.rows[lane] = static_cast<std::int64_t>(done.taken);
            for (std::size_t i = at; i < at + done.taken; ++i)
                removal.bytes[lane] += outbox_row_bytes(rows[i]);
            if (done.step || !held.empty() || inlineRemoval)
            {
                if (held.empty())
                    sentBeforeHeld = self.sentUpTo;
                held.add(removal);
                if (done.step)
                {
                    held.steps.push_back(std::move(done.step));
                    for (std::size_t i = at; i < at + done.taken; ++i)
                        if (rows[i].kind == OUTBOX_ALARM)
                            heldElements.insert(rows[i].uid);
                }
            }
            else
                Queue(removal);
            self.sentUpTo = rows[at + done.taken - 1].seq;
            at += done.taken;
            if ((inlineRemoval || held.steps.size() >= kHeldSteps || held.rows[lane] >= kHeldRows) &&
                !storeHeld())
                return Pass::Wait;
        }
        if (done.wait)
            return ending(Pass::Wait);
        if (done.taken == 0)
            return ending(Pass::Wait); // a delivery that takes nothing and does not wait would spin
    }
    if (rows.size() == m_options.batch)
        return ending(Pass::More);
    const Pass pass = ending(Pass::Empty);
    // Every row of the lane written up to the read is sent: the next read starts there, rather than walking
    // the other lanes' rows that lie between again (a lane without rows would walk them all at each pass).
    if (pass == Pass::Empty)
        self.sentUpTo = std::max(self.sentUpTo, std::min(written, before - 1));
    return pass;
}

std::int64_t CEventOutboxWorker::NextRow(std::size_t lane, std::int64_t before)
{
    std::int64_t next = 0;
    const std::int64_t after = m_lanes[lane].sentUpTo;
    const HRESULT hr = ZP_READ_TRANSACTION(
        *m_db, "event_outbox_next",
        [&](Transaction& tx)
        {
            next = 0;
            const auto seq = Member(&CEventOutboxEntry::m_llSeq);
            for (const auto& [found] : tx.SelectMembers(
                     Query<CEventOutboxEntry>()
                         .Where(seq > after && seq < before && lane_rows(static_cast<OutboxLane>(lane)))
                         .OrderBy(&CEventOutboxEntry::m_llSeq)
                         .Limit(1),
                     &CEventOutboxEntry::m_llSeq))
                next = found;
        });
    return FAILED(hr) ? -1 : next;
}

HRESULT CEventOutboxWorker::SendNow()
{
    // On one thread the lanes go in their rows' written order together (each lane's rows up to the next
    // row of another), as one order did before the lanes: a lane that must wait leaves the others going.
    if (!Prepare())
        return S_FALSE;
    // The rows there now: those that their own sending writes (a delivery's step) wait for the next call.
    std::int64_t end = 0;
    if (FAILED(ZP_READ_TRANSACTION(*m_db, "event_outbox_end",
                                   [&](Transaction& tx)
                                   {
                                       const CEventOutbox* root = outbox_root(tx, false);
                                       end = root ? root->m_llNextSeq : 0;
                                   })))
        return S_FALSE;
    std::array<bool, kOutboxLanes> waiting{};
    HRESULT result = S_OK;
    for (;;)
    {
        std::array<std::int64_t, kOutboxLanes> next{};
        std::size_t first = kOutboxLanes;
        for (std::size_t lane = 0; lane < kOutboxLanes; ++lane)
        {
            if (waiting[lane])
                continue;
            next[lane] = NextRow(lane, end);
            if (next[lane] < 0)
                return S_FALSE;
            if (next[lane] > 0 && (first == kOutboxLanes || next[lane] < next[first]))
                first = lane;
        }
        if (first == kOutboxLanes)
            return result;
        std::int64_t before = end;
        for (std::size_t lane = 0; lane < kOutboxLanes; ++lane)
            if (lane != first && next[lane] > 0)
                before = std::min(before, next[lane]);
        if (RunPass(first, true, {}, before) == Pass::Wait)
        {
            waiting[first] = true;
            result = S_FALSE;
        }
    }
}

void CEventOutboxWorker::Work(std::size_t lane, std::stop_token stop)
{
    auto backoff = m_options.firstBackoff;
    Lane& self = m_lanes[lane];
    while (!stop.stop_requested())
    {
        const Pass pass = RunPass(lane, false, stop);
        std::unique_lock lock(m_mutex);
        if (pass == Pass::More)
        {
            backoff = m_options.firstBackoff;
            continue;
        }
        if (pass == Pass::Wait)
        {
            ++m_waits;
            // A wake does not cut the back-off short: the server that did not answer is given its time.
            m_wake.wait_for(lock, stop, backoff, [] { return false; });
            backoff = std::min(backoff * 2, m_options.maxBackoff);
            self.woken = false;
            continue;
        }
        backoff = m_options.firstBackoff;
        m_wake.wait_for(lock, stop, m_options.idlePoll, [&self] { return self.woken; });
        self.woken = false;
    }
}
} // namespace zp::server
