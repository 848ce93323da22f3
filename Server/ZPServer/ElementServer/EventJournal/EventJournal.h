// The event journal: the central server stores each unit event here before the unit is acknowledged, and
// the element consumes the event's entry in the same update transaction that processes it, so that a crash
// keeps both or neither. Appends from every unit go to one writer thread that commits them in batches (one
// durable commit per batch, however many listeners wait on it).
//
// Exactly once: a unit sends one event at a time and waits for its acknowledgement, so at most its last
// event can be stored and not acknowledged; a resend of it (same sequence number, same content) is known
// by the unit's last entry and answered as stored without a second entry. A unit that counts from 1 again
// after a reboot sends other content under an old number and is stored as new. The driver's own offline
// event has no number and is always stored.
//
// Bound: the journal holds at most settings.maxBytes / kEntryBytes entries; past that new events are
// refused (kJournalFull, so not acknowledged) and the oldest are kept. New events are refused the same way
// while the event outbox is full (event_outbox_full): what the road cannot take on is not acknowledged.
#pragma once

#include "Interfaces/Drivers/QNBLib.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zp::objectstore
{
class Database;
class Transaction;
} // namespace zp::objectstore

namespace zp::server
{
// DWORD under the server key: the journal's bound in bytes (1 GB when absent or 0).
inline constexpr const char* kEventJournalBytesValue = "EventJournalBytes";
inline constexpr std::uint64_t kDefaultEventJournalBytes = 1ull << 30;
// What one entry is counted as on disk (its row, its object row and its index entry, with room to spare).
inline constexpr std::uint64_t kEntryBytes = 256;
// The key of the ProcessEvent call's context that names the event's journal entry.
inline constexpr const char* kJournalEntryContext = "zp-journal-entry";
// The answer to an event the full journal refused (the COM code of a full medium).
inline constexpr HRESULT kJournalFull = static_cast<HRESULT>(0x80030070);

struct EventJournalSettings
{
    std::uint64_t maxBytes = kDefaultEventJournalBytes;
    // How long an append waits for its batch's commit; the unit waits 10 s for the acknowledgement.
    std::chrono::milliseconds storeWait{5000};
    std::size_t maxBatch = 2000;
};

// The bound of the registry value (its default when absent or 0).
std::uint64_t read_event_journal_bytes();

struct JournalEntry
{
    std::int64_t entry = 0;
    LONG unitUID = 0;
    std::int64_t seqNum = -1;
    QNBEventStc event{};
};

class CEventJournal
{
public:
    CEventJournal(std::string databasePath, EventJournalSettings settings = {});
    ~CEventJournal();
    CEventJournal(const CEventJournal&) = delete;
    CEventJournal& operator=(const CEventJournal&) = delete;

    // Opens the database, reads the units' last numbers and the entries' count and starts the writer. S_OK
    // or the database's failure.
    [[nodiscard]] HRESULT open();
    // Stops the writer; appends still waiting fail. Called by the destructor.
    void close();

    // Stores one event of a unit and returns once its batch committed: S_OK with its entry number, S_FALSE
    // for a resend of the unit's last event (already stored: the entry it was stored as when that was since
    // open, else 0, an entry the replay hands on), kJournalFull, or a failure (the
    // database's, or E_UNEXPECTED when closed or when the commit did not come within storeWait). Any
    // thread; appends of one thread keep their order.
    [[nodiscard]] HRESULT append(LONG unitUID, std::optional<ULONG> seqNum, const QNBEventStc& event,
                                 std::int64_t& entry);

    // The entries after `after` up to `through` in order, at most `max` of them (the replay reads in chunks).
    [[nodiscard]] HRESULT read(std::int64_t after, std::int64_t through, std::size_t max,
                               std::vector<JournalEntry>& out);
    // The last entry stored before open: what a restart replays.
    std::int64_t last_entry_at_open() const { return m_lastAtOpen; }
    // Entries held now.
    std::int64_t entries() const { return m_count.load(); }
    std::int64_t max_entries() const { return m_maxEntries; }
    // Batches committed since open (each one durable commit).
    std::int64_t commits() const { return m_commits.load(); }
    // True at most once a minute while the journal refuses events: the time for a notice.
    bool full_notice_due();

    // Inside the processing frame: removes the entry; false when it is not there (already handled).
    static bool consume(zp::objectstore::Transaction& tx, std::int64_t entry);
    // One entry fewer (a consuming frame committed).
    void note_consumed() { --m_count; }

private:
    struct Pending;
    void write_loop();
    void commit(std::vector<std::shared_ptr<Pending>>& batch);

    struct LastTaken
    {
        std::int64_t seqNum = -1;
        std::int64_t digest = 0;
        std::int64_t entry = 0; // the entry it was stored as since open; 0: before
    };

    const std::string m_path;
    const EventJournalSettings m_settings;
    const std::int64_t m_maxEntries;
    std::shared_ptr<zp::objectstore::Database> m_db;
    std::int64_t m_lastAtOpen = 0;
    std::atomic<std::int64_t> m_count{0};
    std::atomic<std::int64_t> m_commits{0};

    // The writer's alone.
    std::map<LONG, LastTaken> m_units;
    std::int64_t m_nextEntry = 1;

    std::mutex m_lock; // the queue, the stop flag, the notice clock
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Pending>> m_queue;
    bool m_bStop = false;
    bool m_bRunning = false; // the writer runs: appends are taken
    std::optional<std::chrono::steady_clock::time_point> m_lastNotice;
    std::thread m_writer;
};

// The process's journal (null: none, the sinks then keep events in memory only, as tests without a
// database do). Set before the sinks connect, cleared after they ended.
void set_event_journal(std::shared_ptr<CEventJournal> journal);
std::shared_ptr<CEventJournal> event_journal();

// Several entries processed in one update frame of the database (one durable commit for all of them): the
// work of each entry, in the order given, in a frame nested in it (a savepoint), so that an entry whose
// work fails or aborts is undone alone and the others are kept. When the outer frame itself fails (its
// commit, a busy database past its limit, an error that leaves no savepoint to undo), each entry's work runs
// again in a frame of its own, in the same order: what the failed frame had done is gone, so nothing is
// done twice. `work(tx, i)` consumes entry i itself. S_OK once every entry was offered.
HRESULT process_entries_together(zp::objectstore::Database& db, std::size_t count,
                                 const std::function<void(zp::objectstore::Transaction&, std::size_t)>& work);

// A digest of what an event says (identifies a resend).
std::int64_t event_digest(const QNBEventStc& event);
} // namespace zp::server
