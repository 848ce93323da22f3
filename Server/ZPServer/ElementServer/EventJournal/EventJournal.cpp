// The event journal's writer and its batches.
#include "Server/ZPServer/ElementServer/EventJournal/EventJournal.h"
#include "Server/ZPServer/ElementServer/EventJournal/JournalRecords.h"
#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ObjectStore/Query.h"

#include <algorithm>
#include <set>

namespace zp::server
{
// CJournalEvent is one stored event and is deleted once consumed. CJournalUnit keeps the last
// numbered event taken from a unit and stays behind, so a resend is still recognized after its
// event row is gone or the journal has been reopened.
ZP_REGISTER_PERSISTENT(CJournalEvent)
ZP_REGISTER_PERSISTENT(CJournalUnit)

using zp::objectstore::Member;
using zp::objectstore::Query;

namespace
{
constexpr auto kNoticeInterval = std::chrono::minutes(1);

// Guards the pointer alone, not the journal behind it, which has its own lock.
std::mutex g_journalLock;
std::shared_ptr<CEventJournal> g_journal;

// Copies just the event's own fields; commit() fills in the entry number, the unit and the
// sequence number.
void to_row(const QNBEventStc& e, CJournalEvent& row)
{
    row.m_llEventID = e.ulEventID;
    row.m_llSrcUID = e.ulSrcUID;
    row.m_llPriority = e.nPriority;
    row.m_llTime = e.Time;
    row.m_llPayloadLen = e.uPayloadLen;
    row.m_llPayload0 = e.ulPayload[0];
    row.m_llPayload1 = e.ulPayload[1];
    row.m_llPayload2 = e.ulPayload[2];
    row.m_llPayload3 = e.ulPayload[3];
    row.m_llPayload4 = e.ulPayload[4];
}

JournalEntry from_row(const CJournalEvent& row)
{
    JournalEntry out;
    out.entry = row.m_llEntry;
    out.unitUID = static_cast<LONG>(row.m_llUnitUID);
    out.seqNum = row.m_llSeqNum;
    QNBEventStc& e = out.event;
    e.ulEventID = static_cast<ULONG>(row.m_llEventID);
    e.ulSrcUID = static_cast<ULONG>(row.m_llSrcUID);
    e.nPriority = static_cast<LONG>(row.m_llPriority);
    e.Time = static_cast<LONG>(row.m_llTime);
    // The payload array has five words, so a stored length outside 0 to 5 is brought into range: 9
    // becomes 5 and -1 becomes 0. A reader that trusts the length then stays inside the array.
    e.uPayloadLen = static_cast<USHORT>(std::clamp<std::int64_t>(row.m_llPayloadLen, 0, 5));
    const std::int64_t words[5] = {row.m_llPayload0, row.m_llPayload1, row.m_llPayload2, row.m_llPayload3,
                                   row.m_llPayload4};
    for (int i = 0; i < 5; ++i)
        e.ulPayload[i] = static_cast<ULONG>(words[i]);
    return out;
}
} // namespace

// One append() waiting for its commit, shared by the caller and the writer thread. Shared
// ownership is needed because the caller may time out and leave while the writer still works on
// it. The writer fills in result and entry first and then sets done under m_lock; the caller reads
// them only after seeing done.
struct CEventJournal::Pending
{
    LONG unitUID = 0;
    // Empty for an event without a number, which is stored without any check for a resend.
    std::optional<ULONG> seqNum;
    QNBEventStc event{};
    std::int64_t digest = 0;
    bool done = false;
    HRESULT result = E_UNEXPECTED;
    std::int64_t entry = 0;
};

std::uint64_t read_event_journal_bytes()
{
    const std::optional<DWORD> value = read_server_dword(kEventJournalBytesValue);
    // A setting of 0 counts as not set, so it cannot shrink the journal to nothing.
    return value && *value != 0 ? *value : kDefaultEventJournalBytes;
}

// The digest is stored and compared again after a restart, so the fields, their order and their
// widths must stay as they are, or a resend would pass for a new event.
std::int64_t event_digest(const QNBEventStc& e)
{
    // FNV-1a over the fields in order.
    std::uint64_t h = 1469598103934665603ull;
    // Feeds in eight bytes with the lowest first, so the result does not depend on the byte order
    // of the machine.
    const auto mix = [&h](std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
        {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(e.ulEventID);
    mix(e.ulSrcUID);
    // Going through the unsigned 32-bit type avoids sign extension: -1 is mixed as 0xFFFFFFFF and
    // not as 64 set bits.
    mix(static_cast<std::uint32_t>(e.nPriority));
    mix(static_cast<std::uint32_t>(e.Time));
    mix(e.uPayloadLen);
    // All words count, including those past uPayloadLen.
    for (const ULONG word : e.ulPayload)
        mix(word);
    return static_cast<std::int64_t>(h);
}

// The byte limit becomes a fixed number of entries, at least one even when maxBytes is smaller
// than a single entry.
CEventJournal::CEventJournal(std::string databasePath, EventJournalSettings settings)
    : m_path(std::move(databasePath)), m_settings(settings),
      m_maxEntries(static_cast<std::int64_t>(std::max<std::uint64_t>(settings.maxBytes / kEntryBytes, 1)))
{
}

CEventJournal::~CEventJournal()
{
    // The writer must be joined before the members go: destroying a thread that is still joinable
    // ends the process.
    close();
}

// Rebuilds the state held in memory from the database and then starts the writer. The writer comes
// last because it uses that state without a lock.
HRESULT CEventJournal::open()
{
    if (const HRESULT hr = open_database(m_path, false, m_db); FAILED(hr))
        return hr;
    std::map<LONG, LastTaken> units;
    std::int64_t count = 0;
    std::int64_t last = 0;
    const HRESULT hr = run_transaction(
        *m_db, ZP_TX_LABEL("open_event_journal"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            units.clear();
            for (const CJournalUnit* unit : tx.Select(Query<CJournalUnit>()))
                units[static_cast<LONG>(unit->m_llUnitUID)] = {unit->m_llLastSeqNum, unit->m_llLastDigest};
            count = tx.Count(Query<CJournalEvent>());
            last = 0;
            // The highest entry still stored. In an empty journal last stays 0 and numbering
            // starts at 1, which leaves 0 free to mean "no entry".
            for (const CJournalEvent* row :
                 tx.Select(Query<CJournalEvent>()
                               .OrderBy(&CJournalEvent::m_llEntry, zp::objectstore::Order::Descending)
                               .Limit(1)))
                last = row->m_llEntry;
        });
    if (FAILED(hr))
    {
        close_database(m_db);
        return hr;
    }
    // No lock is needed for these, as the writer does not run yet. Afterwards m_units and
    // m_nextEntry are used by the writer thread alone.
    m_units = std::move(units);
    m_count = count;
    m_lastAtOpen = last;
    m_nextEntry = last + 1;
    std::lock_guard lock(m_lock);
    m_bStop = false;
    m_bRunning = true;
    m_writer = std::thread([this] { write_loop(); });
    return S_OK;
}

void CEventJournal::close()
{
    std::thread writer;
    {
        std::lock_guard lock(m_lock);
        m_bStop = true;
        m_bRunning = false;
        // Taken out under the lock but joined outside it, since the writer needs the lock to
        // finish. A second close() finds nothing to join.
        writer = std::move(m_writer);
    }
    m_wake.notify_all();
    if (writer.joinable())
        writer.join();
    {
        std::lock_guard lock(m_lock);
        // Appends that no batch has picked up are answered now, so their callers need not wait out
        // the time limit.
        for (const auto& pending : m_queue)
        {
            pending->done = true;
            pending->result = E_UNEXPECTED;
        }
        m_queue.clear();
    }
    m_done.notify_all();
    // Comes after the join, because a last batch may still have been committing.
    close_database(m_db);
}

// Hands the event to the writer and blocks until its batch is committed. S_OK means newly stored,
// S_FALSE a resend of the unit's last event, and kJournalFull that it was refused for lack of
// room; other codes mean it was not confirmed as stored.
HRESULT CEventJournal::append(LONG unitUID, std::optional<ULONG> seqNum, const QNBEventStc& event,
                              std::int64_t& entry)
{
    entry = 0;
    auto pending = std::make_shared<Pending>();
    pending->unitUID = unitUID;
    pending->seqNum = seqNum;
    pending->event = event;
    pending->digest = event_digest(event);
    std::unique_lock lock(m_lock);
    // Checked under the same lock as the push, so nothing can join the queue after close() has
    // emptied it.
    if (!m_bRunning)
        return E_UNEXPECTED;
    m_queue.push_back(pending);
    m_wake.notify_one();
    // A commit that does not come in time leaves the event unacknowledged; should it commit later, the
    // unit's resend of it is known as its last event.
    if (!m_done.wait_for(lock, m_settings.storeWait, [&] { return pending->done; }))
        return E_UNEXPECTED;
    entry = pending->entry;
    return pending->result;
}

void CEventJournal::write_loop()
{
    for (;;)
    {
        std::vector<std::shared_ptr<Pending>> batch;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_bStop || !m_queue.empty(); });
            // Stopping goes before a queue that still has events; close() answers those.
            if (m_bStop)
                return;
            // What exceeds the batch limit stays queued and is taken in the next round without
            // waiting.
            const std::size_t n = std::min(m_queue.size(), m_settings.maxBatch);
            batch.assign(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
        }
        // Runs without the lock, so new appends can queue up during the database write and share
        // the next commit.
        commit(batch);
        {
            std::lock_guard lock(m_lock);
            // Set under the lock, so a caller cannot miss the change between testing done and
            // going to sleep.
            for (const auto& pending : batch)
                pending->done = true;
        }
        // All callers wait on one condition, so each is woken to look at its own event.
        m_done.notify_all();
    }
}

// Stores a batch in one transaction and gives each event its own result. It works on local copies
// that replace the members only after the commit, so a failed or repeated run leaves no trace in
// memory.
void CEventJournal::commit(std::vector<std::shared_ptr<Pending>>& batch)
{
    std::map<LONG, LastTaken> units;
    std::int64_t next = 0;
    std::int64_t added = 0;
    // The body may run again on a busy database: it starts from the committed state each time.
    const HRESULT hr = run_transaction(
        *m_db, ZP_TX_LABEL("append_event_journal"), TransactionKind::Update,
        [&](Transaction& tx)
        {
            units = m_units;
            next = m_nextEntry;
            added = 0;
            std::set<LONG> touched;
            // The outbox of the event calls is full too: an event taken now could not go on to the event log
            // and the alarm server, so it is refused (not acknowledged) and stays on its unit.
            const std::int64_t room = event_outbox_full() ? 0 : m_maxEntries - m_count.load();
            for (const auto& p : batch)
            {
                p->entry = 0;
                if (p->seqNum)
                {
                    // Looks in the local copy, which earlier events of this batch have already
                    // updated, so a duplicate within the batch is found too.
                    const auto it = units.find(p->unitUID);
                    // Number and digest must both match. A unit that starts counting anew may use
                    // the same number for a different event, and that one has to be stored.
                    if (it != units.end() && it->second.seqNum == static_cast<std::int64_t>(*p->seqNum) &&
                        it->second.digest == p->digest)
                    {
                        p->result = S_FALSE;
                        p->entry = it->second.entry;
                        continue;
                    }
                }
                // With a limit of 100 and 98 entries stored, room is 2 and the third new event is
                // refused. Resends are answered above and use no room, so they are recognized even
                // when the journal is full.
                if (added >= room)
                {
                    p->result = kJournalFull;
                    continue;
                }
                auto* row = tx.New<CJournalEvent>();
                to_row(p->event, *row);
                row->m_llEntry = next;
                row->m_llUnitUID = p->unitUID;
                // -1 marks an event without a number; it cannot clash with a real one, which is
                // unsigned.
                row->m_llSeqNum = p->seqNum ? static_cast<std::int64_t>(*p->seqNum) : -1;
                p->entry = next++;
                p->result = S_OK;
                ++added;
                if (p->seqNum)
                {
                    units[p->unitUID] = {static_cast<std::int64_t>(*p->seqNum), p->digest, p->entry};
                    touched.insert(p->unitUID);
                }
            }
            // One write for each unit, however many of its events are in the batch, since just the
            // last one is remembered.
            for (const LONG uid : touched)
            {
                const auto found = tx.Select(
                    Query<CJournalUnit>().Where(Member(&CJournalUnit::m_llUnitUID) == uid).Limit(1));
                CJournalUnit* unit = found.empty() ? tx.New<CJournalUnit>() : found.front();
                unit->m_llUnitUID = uid;
                unit->m_llLastSeqNum = units[uid].seqNum;
                unit->m_llLastDigest = units[uid].digest;
            }
        });
    // A success code other than S_OK counts as not committed too, so no caller takes its event for
    // stored.
    if (hr != S_OK)
    {
        for (const auto& p : batch)
        {
            p->entry = 0;
            p->result = FAILED(hr) ? hr : E_UNEXPECTED;
        }
        return;
    }
    m_units = std::move(units);
    m_nextEntry = next;
    // Added and not assigned, because consume() may lead to the count being lowered in the
    // meantime.
    m_count += added;
    ++m_commits;
}

// Gives entries above after, up to and including through, in rising order and at most max of them.
// For after 10 and through 13 that is 11, 12 and 13, less any already consumed.
HRESULT CEventJournal::read(std::int64_t after, std::int64_t through, std::size_t max,
                            std::vector<JournalEntry>& out)
{
    out.clear();
    if (!m_db)
        return E_UNEXPECTED;
    return ZP_READ_TRANSACTION(*m_db, "read_event_journal",
                               [&](Transaction& tx)
                               {
                                   out.clear();
                                   const auto rows =
                                       tx.Select(Query<CJournalEvent>()
                                                     .Where(Member(&CJournalEvent::m_llEntry) > after &&
                                                            Member(&CJournalEvent::m_llEntry) <= through)
                                                     .OrderBy(&CJournalEvent::m_llEntry)
                                                     .Limit(static_cast<std::int64_t>(max)));
                                   for (const CJournalEvent* row : rows)
                                       out.push_back(from_row(*row));
                               });
}

// Answers true at most once per interval, the first time at once. A true answer starts the next
// interval, so the caller should then give the notice. Test and update share one lock, so two
// threads cannot both get true.
bool CEventJournal::full_notice_due()
{
    std::lock_guard lock(m_lock);
    const auto now = std::chrono::steady_clock::now();
    if (m_lastNotice && now - *m_lastNotice < kNoticeInterval)
        return false;
    m_lastNotice = now;
    return true;
}

// Deletes the entry in the caller's transaction, so the deletion is kept or undone together with
// the caller's work. False means the entry is already gone, and its event should not be handled
// again.
bool CEventJournal::consume(Transaction& tx, std::int64_t entry)
{
    const auto rows =
        tx.Select(Query<CJournalEvent>().Where(Member(&CJournalEvent::m_llEntry) == entry).Limit(1));
    if (rows.empty())
        return false;
    tx.Delete(rows.front());
    // Counted once the frame that consumed it is kept.
    run_after_outermost_transaction_if_kept("event-journal-consumed-" + std::to_string(entry),
                                            []
                                            {
                                                // The journal is looked up when the hook runs, since
                                                // it may have been replaced or cleared by then.
                                                if (const auto journal = event_journal())
                                                    journal->note_consumed();
                                            });
    return true;
}

// Tries all entries inside one outer transaction and falls back to one transaction each if that
// fails. The work for an entry can therefore run more than once, so its effects must go through
// the transaction. S_OK comes back even when single entries fail.
HRESULT process_entries_together(zp::objectstore::Database& db, std::size_t count,
                                 const std::function<void(Transaction&, std::size_t)>& work)
{
    // Each entry's own frame: a failure of its work is its frame's alone (the frame logs it).
    const auto one = [&](std::size_t i)
    { (void)ZP_UPDATE_TRANSACTION(db, "journal_entry", [&](Transaction& tx) { work(tx, i); }); };
    if (count == 1)
    {
        one(0);
        return S_OK;
    }
    const HRESULT together = ZP_UPDATE_TRANSACTION(db, "journal_entries",
                                                   [&](Transaction&)
                                                   {
                                                       for (std::size_t i = 0; i < count; ++i)
                                                           one(i);
                                                   });
    if (together == S_OK)
        return S_OK;
    // The outer transaction was not kept, so each entry is done again by itself and one that fails
    // no longer holds back the rest.
    for (std::size_t i = 0; i < count; ++i)
        one(i);
    return S_OK;
}

void set_event_journal(std::shared_ptr<CEventJournal> journal)
{
    std::lock_guard lock(g_journalLock);
    g_journal = std::move(journal);
}

std::shared_ptr<CEventJournal> event_journal()
{
    // The caller gets its own reference, which keeps the journal alive even if another one is set
    // meanwhile. It may be null.
    std::lock_guard lock(g_journalLock);
    return g_journal;
}
} // namespace zp::server
