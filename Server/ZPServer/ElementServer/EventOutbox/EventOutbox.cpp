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

void wake_outbox_worker()
{
    std::lock_guard lock(g_outboxWorkerMutex);
    if (g_outboxWorker)
        g_outboxWorker->Wake();
}
} // namespace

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
    tx.Get(root->m_pEntries)->InsertLast(Ref<CEventOutboxEntry>(entry));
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
    if (m_thread.joinable())
        return;
    m_remover = std::jthread([this](std::stop_token stop) { RemoveWork(stop); });
    m_thread = std::jthread([this](std::stop_token stop) { Work(stop); });
}

void CEventOutboxWorker::Stop()
{
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    m_wake.notify_all();
    m_thread.join();
    m_thread = {};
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
        m_woken = true;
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

std::vector<OutboxRow> outbox_rows_after(Transaction& tx, std::int64_t after, std::int64_t limit)
{
    std::vector<OutboxRow> rows;
    for (const CEventOutboxEntry* e : tx.Select(Query<CEventOutboxEntry>()
                                                    .Where(Member(&CEventOutboxEntry::m_llSeq) > after)
                                                    .OrderBy(&CEventOutboxEntry::m_llSeq)
                                                    .Limit(limit)))
        rows.push_back(row_of(*e));
    return rows;
}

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

bool CEventOutboxWorker::Remove(const Removal& removal)
{
    std::int64_t left = 0;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(
        *m_db, "event_outbox_sent",
        [&](Transaction& tx)
        {
            std::int64_t removed = 0;
            CEventOutbox* root = outbox_root(tx, false);
            if (OutboxEntryList* entries = root ? tx.Get(root->m_pEntries) : nullptr)
                removed = tx.DeleteFirst(*entries, removal.rows);
            if (root)
            {
                root->m_llRows = std::max<std::int64_t>(0, root->m_llRows - removed);
                root->m_llBytes =
                    root->m_llRows == 0 ? 0 : std::max<std::int64_t>(0, root->m_llBytes - removal.bytes);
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

void CEventOutboxWorker::Queue(Removal removal)
{
    {
        std::lock_guard lock(m_removalMutex);
        m_pending.rows += removal.rows;
        m_pending.bytes += removal.bytes;
    }
    m_removalWake.notify_all();
}

bool CEventOutboxWorker::RemovePending()
{
    Removal pending;
    {
        std::lock_guard lock(m_removalMutex);
        pending = m_pending;
        m_pending = {};
    }
    if (pending.rows == 0)
        return true;
    if (Remove(pending))
        return true;
    // Kept for the next try: the rows stay stored (and are sent again after a restart) until it succeeds.
    std::lock_guard lock(m_removalMutex);
    m_pending.rows += pending.rows;
    m_pending.bytes += pending.bytes;
    return false;
}

void CEventOutboxWorker::RemoveWork(std::stop_token stop)
{
    // The removals wait for the write lock here, away from the sending, which a busy main thread would
    // otherwise hold back: each commit of the main thread's frames wins that lock again first.
    auto backoff = m_options.firstBackoff;
    for (;;)
    {
        {
            std::unique_lock lock(m_removalMutex);
            m_removalWake.wait(lock, stop, [this] { return m_pending.rows > 0; });
            if (stop.stop_requested() && m_pending.rows == 0)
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

CEventOutboxWorker::Pass CEventOutboxWorker::RunPass(bool inlineRemoval)
{
    if (!TakeFileLock())
        return Pass::Wait;
    if (!m_db && FAILED(open_sending_handle()))
        return Pass::Wait;
    std::vector<OutboxRow> rows;
    std::int64_t bytes = 0;
    const auto batch = static_cast<std::int64_t>(m_options.batch);
    const std::int64_t after = m_sentUpTo;
    if (const HRESULT hr = ZP_READ_TRANSACTION(*m_db, "event_outbox_read",
                                               [&](Transaction& tx)
                                               {
                                                   rows.clear();
                                                   const CEventOutbox* root = outbox_root(tx, false);
                                                   bytes = root ? root->m_llBytes : 0;
                                                   if (root && root->m_llRows > 0)
                                                       rows = outbox_rows_after(tx, after, batch);
                                               });
        FAILED(hr))
        return Pass::Wait;
    CountFull(bytes);
    // Rows whose alarm steps are not stored yet, with every row sent after the first of them: their removal
    // and their steps go in one frame, which is stored before an alarm row of an element they name reads its
    // field again (and at the pass's end), so that a storm of many elements costs a commit per round of its
    // elements instead of one per alarm. Held rows that are sent again (that frame failed, or the process
    // died before it) carry the same keys, which the servers answer as the first time.
    Removal held;
    std::set<LONG> heldElements;
    std::int64_t sentBeforeHeld = m_sentUpTo;
    const auto storeHeld = [&]
    {
        if (held.rows == 0)
            return true;
        Removal removal = std::move(held);
        held = {};
        heldElements.clear();
        // The rows queued before the held ones go with them (the frame removes the first rows).
        Removal before;
        {
            std::lock_guard lock(m_removalMutex);
            before.rows = m_pending.rows;
            before.bytes = m_pending.bytes;
            m_pending = {};
        }
        removal.rows += before.rows;
        removal.bytes += before.bytes;
        if (Remove(removal))
            return true;
        std::lock_guard lock(m_removalMutex);
        m_pending.rows += before.rows;
        m_pending.bytes += before.bytes;
        // The held rows are sent again, with their keys.
        m_sentUpTo = sentBeforeHeld;
        return false;
    };
    const auto ending = [&](Pass pass) { return storeHeld() ? pass : Pass::Wait; };
    std::size_t at = 0;
    while (at < rows.size())
    {
        if (m_thread.joinable() && m_thread.get_stop_token().stop_requested())
            return ending(Pass::Wait);
        if (rows[at].kind == OUTBOX_ALARM && heldElements.count(rows[at].uid) != 0 && !storeHeld())
            return Pass::Wait;
        OutboxDelivered done = m_delivery->Deliver(*m_db, std::span<const OutboxRow>(rows).subspan(at));
        done.taken = std::min(done.taken, rows.size() - at);
        if (done.taken > 0)
        {
            Removal removal;
            removal.rows = static_cast<std::int64_t>(done.taken);
            for (std::size_t i = at; i < at + done.taken; ++i)
                removal.bytes += outbox_row_bytes(rows[i]);
            if (done.step || held.rows > 0 || inlineRemoval)
            {
                if (held.rows == 0)
                    sentBeforeHeld = m_sentUpTo;
                held.rows += removal.rows;
                held.bytes += removal.bytes;
                if (done.step)
                {
                    held.steps.push_back(std::move(done.step));
                    heldElements.insert(rows[at].uid);
                }
            }
            else
                Queue(std::move(removal));
            m_sentUpTo = rows[at + done.taken - 1].seq;
            at += done.taken;
            if ((inlineRemoval || held.steps.size() >= kHeldSteps) && !storeHeld())
                return Pass::Wait;
        }
        if (done.wait)
            return ending(Pass::Wait);
        if (done.taken == 0)
            return ending(Pass::Wait); // a delivery that takes nothing and does not wait would spin
    }
    return ending(rows.size() == m_options.batch ? Pass::More : Pass::Empty);
}

HRESULT CEventOutboxWorker::SendNow()
{
    for (;;)
    {
        const Pass pass = RunPass(true);
        if (pass == Pass::Empty)
            return S_OK;
        if (pass == Pass::Wait)
            return S_FALSE;
    }
}

void CEventOutboxWorker::Work(std::stop_token stop)
{
    auto backoff = m_options.firstBackoff;
    while (!stop.stop_requested())
    {
        const Pass pass = RunPass(false);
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
            m_woken = false;
            continue;
        }
        backoff = m_options.firstBackoff;
        m_wake.wait_for(lock, stop, m_options.idlePoll, [this] { return m_woken; });
        m_woken = false;
    }
}
} // namespace zp::server
