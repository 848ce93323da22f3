// The event outbox of the central server: the calls to the event log, the notification server and the
// alarm server that an element's event handling makes are written as rows inside the caller's frame, so
// they commit or vanish with it (a frame begun again writes them once), and after the commit the worker
// sends them, removing a row only once its server has taken it. Each server has a lane of its own (a thread
// that sends its rows oldest first): a silent or missing server makes its lane wait and try again with a
// bounded back-off, while the other lanes go on; no lane drops a row for that, holds the write lock across a
// call or waits on the main thread.
#pragma once

#include "Com/Types.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Transaction.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zp::server
{
using zp::objectstore::Transaction;

// What a row asks of which server.
enum OutboxKind : LONG
{
    OUTBOX_LOG = 1,    // ILogEvent::LogEvent(date, uid, text, type)
    OUTBOX_MAIL = 2,   // IMessageServer::SendMessageToRelevantUsers(unit, names, text)
    OUTBOX_ALARM = 3,  // the alarm step of an event on the element's alarm-id field
    OUTBOX_ACK = 4,    // IAlarmManager::UpdateAckState(field = alarm id, level = state, text = name)
    OUTBOX_SOURCE = 5, // IAlarmManager::UpdateSourceName(uid, text = the element's label)
};

// The lanes: one per server, each sent in the order its rows were written. A server that recognises a
// repeat by the highest row number it took (the event log) must be reached through one lane only. Which kind
// goes in which lane is the table kKindLanes of EventOutbox.cpp.
enum class OutboxLane : int
{
    EventLog = 0, // OUTBOX_LOG, and any kind not named below
    Alarms = 1,   // OUTBOX_ALARM, OUTBOX_ACK, OUTBOX_SOURCE
    Mail = 2,     // OUTBOX_MAIL
};
inline constexpr std::size_t kOutboxLanes = 3;
OutboxLane outbox_lane_of(LONG kind);

// One stored row. The root "eventOutbox" holds the sequence counter and the rows' size.
class CEventOutboxEntry : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CEventOutboxEntry, zp::objectstore::Persistent)
public:
    std::int64_t m_llSeq = 0;
    LONG m_nKind = 0;
    LONG m_lUnit = 0;  // the control unit of the element (mail)
    LONG m_lUID = 0;   // the element
    DATE m_date = 0;   // the event's time (log, alarm)
    LONG m_lType = 0;  // event-log type, or alarm event type
    LONG m_lLevel = 0; // alarm level, or acknowledge state
    LONG m_lLatched = 0;
    LONG m_lField = 0;           // alarm-id field, or the alarm id to acknowledge
    LONG m_lEventId = 0;         // the device event's id (the alarm step of a threshold clear)
    std::string m_strText;       // log description, mail message, alarm source, acknowledging name
    std::string m_strNames;      // mail addressees, one per line
    std::int64_t m_llSender = 0; // the writing process's identity: with m_llSeq, the row's key

    static void Describe(zp::objectstore::Builder<CEventOutboxEntry>& b)
    {
        b.Field("m_llSeq", &CEventOutboxEntry::m_llSeq);
        b.Field("m_nKind", &CEventOutboxEntry::m_nKind);
        b.Field("m_lUnit", &CEventOutboxEntry::m_lUnit);
        b.Field("m_lUID", &CEventOutboxEntry::m_lUID);
        b.Field("m_date", &CEventOutboxEntry::m_date);
        b.Field("m_lType", &CEventOutboxEntry::m_lType);
        b.Field("m_lLevel", &CEventOutboxEntry::m_lLevel);
        b.Field("m_lLatched", &CEventOutboxEntry::m_lLatched);
        b.Field("m_lField", &CEventOutboxEntry::m_lField);
        b.Field("m_lEventId", &CEventOutboxEntry::m_lEventId);
        b.Field("m_strText", &CEventOutboxEntry::m_strText);
        b.Field("m_strNames", &CEventOutboxEntry::m_strNames);
        b.Field("m_llSender", &CEventOutboxEntry::m_llSender);
        b.Index(&CEventOutboxEntry::m_llSeq);
    }
};

using OutboxEntryList = zp::objectstore::List<zp::objectstore::Ref<CEventOutboxEntry>>;

class CEventOutbox : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CEventOutbox, zp::objectstore::Persistent)
public:
    // The event log lane's rows in their order, so that the sent ones go in a few set-based statements
    // (DeleteFirst); the other lanes' lists are roots of their own (kEventOutboxLaneRoot). An outbox of a
    // build before the lanes held every row here: the worker's first pass moves the other lanes' rows out.
    zp::objectstore::Ref<OutboxEntryList> m_pEntries;
    std::int64_t m_llNextSeq = 1;
    std::int64_t m_llBytes = 0; // the rows' size as the bound counts it
    std::int64_t m_llRows = 0;

    static void Describe(zp::objectstore::Builder<CEventOutbox>& b)
    {
        b.Field("m_pEntries", &CEventOutbox::m_pEntries);
        b.Field("m_llNextSeq", &CEventOutbox::m_llNextSeq);
        b.Field("m_llBytes", &CEventOutbox::m_llBytes);
        b.Field("m_llRows", &CEventOutbox::m_llRows);
    }
};

inline constexpr const char* kEventOutboxRoot = "eventOutbox";
// "eventOutboxLane1", "eventOutboxLane2": the lists of the lanes after the event log's, in their order.
inline constexpr const char* kEventOutboxLaneRoot = "eventOutboxLane";
// Present once the rows of an outbox written before the lanes are in their lanes' lists.
inline constexpr const char* kEventOutboxLanesRoot = "eventOutboxLanes";
// DWORD of the server key: the outbox's bound in MB (1,024 by default).
inline constexpr const char* kEventOutboxLimitValue = "EventOutboxLimitMB";

// A row as the code writes and sends it.
struct OutboxRow
{
    std::int64_t seq = 0; // given by outbox_append
    LONG kind = 0;
    LONG unit = 0;
    LONG uid = 0;
    DATE date = 0;
    LONG type = 0;
    LONG level = 0;
    LONG latched = 0;
    LONG field = 0;
    LONG eventId = 0;
    std::string text;
    std::vector<std::string> names;
    std::string sender{}; // set when read: the key's sender (empty for a row written without one)
};

// The key of a row as its calls carry it (Interfaces/Slice/CallKey.h): the identity of the process that
// wrote it with the row's number. Both are stable across restarts of the sender; a process draws its
// identity at random once, so rows of a database restored from a backup, or made anew, never take the key
// of a row sent before.
std::int64_t outbox_process_sender();
std::string outbox_sender_text(std::int64_t sender);

// What a row counts against the bound.
std::int64_t outbox_row_bytes(const OutboxRow& row);

// Writes the row in the caller's transaction, after every row written before it; once the outermost frame
// is kept, the process's worker is woken.
void outbox_append(Transaction& tx, const OutboxRow& row);

// The rows waiting, oldest first, at most `limit` (tests and the worker).
std::vector<OutboxRow> outbox_rows(Transaction& tx, std::int64_t limit);

// The bound of the process's outbox (from the registry value, or as a test sets it) and its fullness as the
// worker last counted it. event_outbox_full is cheap and answers on any thread: an event source refuses new
// unit events (does not acknowledge them) while it is true. What the outbox holds is kept.
std::int64_t event_outbox_limit();
void set_event_outbox_limit(std::int64_t bytes);
std::int64_t event_outbox_bytes();
bool event_outbox_full();

// What a delivery made of the first rows it was offered.
struct OutboxDelivered
{
    std::size_t taken = 0;                  // the first rows done with: their servers took them (or refused
                                            // them for good, which the delivery has logged)
    std::function<void(Transaction&)> step; // runs in the frame that removes them (an alarm id stored)
    bool wait = false;                      // a server did not answer or could not store: try again later
};

// How the rows reach their servers (the element base's side servers; tests give their own).
class IOutboxDelivery
{
public:
    virtual ~IOutboxDelivery() = default;
    // Sends a prefix of `rows` (at least the first unless it must wait). The rows are of one lane, in their
    // order; the lanes' threads call at the same time, each one call at a time. `db` is the worker's own
    // handle on the database, for short frames of the delivery's own; none may stay open across a call.
    virtual OutboxDelivered Deliver(zp::objectstore::Database& db, std::span<const OutboxRow> rows) = 0;
    // Once a minute while the outbox is full (after the log line): an internal event, where it can.
    virtual void ReportFull(std::int64_t /*bytes*/, std::int64_t /*limit*/) {}
    // True for a delivery that keeps what its held steps will store and reads that itself for the rows after
    // them: it is then offered alarm rows of elements whose steps are held, and the held frame is stored
    // only after 256 rows or at the pass's end. HeldStored tells it, on that lane's thread, that the lane's
    // held frame was stored (true) or failed (false: the held rows are sent again); either way what it kept
    // for that lane is now the database's.
    virtual bool ReadsHeldSteps() const { return false; }
    virtual void HeldStored(OutboxLane /*lane*/, bool /*stored*/) {}
};

struct OutboxOptions
{
    std::size_t batch = 512; // rows of a lane read per pass
    std::chrono::milliseconds firstBackoff{100};
    std::chrono::milliseconds maxBackoff{5000};
    std::chrono::milliseconds idlePoll{1000}; // rows another process wrote are found this late
    std::chrono::seconds fullReportInterval{60};
};

class CEventOutboxWorker
{
public:
    CEventOutboxWorker(std::string path, std::shared_ptr<IOutboxDelivery> delivery,
                       OutboxOptions options = {});
    ~CEventOutboxWorker();
    CEventOutboxWorker(const CEventOutboxWorker&) = delete;
    CEventOutboxWorker& operator=(const CEventOutboxWorker&) = delete;

    // The lanes' threads; Stop finishes the calls in hand and joins them (rows not sent stay).
    void Start();
    void Stop();
    void Wake();

    // Passes on the calling thread (no worker thread running), in the rows' written order over the lanes,
    // until every lane's rows are sent or wait. S_OK when the outbox is empty, S_FALSE when a row waits.
    HRESULT SendNow();
    // How many passes had to wait for a server, over the lanes (tests and benchmarks).
    std::int64_t Waits() const { return m_waits.load(); }

private:
    enum class Pass
    {
        Empty,
        More,
        Wait,
    };
    // Sent rows waiting to be removed (the first of each lane's stored list) and the steps of their frame.
    struct Removal
    {
        std::array<std::int64_t, kOutboxLanes> rows{};
        std::array<std::int64_t, kOutboxLanes> bytes{};
        std::vector<std::function<void(Transaction&)>> steps;
        bool empty() const;
        void add(const Removal& other);
    };
    struct Lane
    {
        std::int64_t sentUpTo = 0; // the last row sent in this process (its removal may still be pending)
        bool woken = false;
        std::jthread thread;
    };
    // A pass over the lane's rows numbered below `before`.
    Pass RunPass(std::size_t lane, bool inlineRemoval, const std::stop_token& stop,
                 std::int64_t before = INT64_MAX);
    // The number of the lane's next row to send below `before`, 0 for none, -1 when it could not be read.
    std::int64_t NextRow(std::size_t lane, std::int64_t before);
    bool Prepare();
    HRESULT open_sending_handle();
    void Work(std::size_t lane, std::stop_token stop);
    void RemoveWork(std::stop_token stop);
    bool Remove(const Removal& removal);
    void Queue(const Removal& removal);
    Removal TakePending(std::size_t lane);
    void Requeue(const Removal& removal);
    bool RemovePending();
    bool TakeFileLock();
    void CountFull(std::int64_t bytes);

    std::string m_path;
    std::shared_ptr<IOutboxDelivery> m_delivery;
    OutboxOptions m_options;
    std::mutex m_prepareMutex; // the file lock, the handle, the first pass's move of an old outbox's rows
    std::shared_ptr<zp::objectstore::Database> m_db;
    int m_lockFd = -1;
    bool m_lanesReady = false;
    std::mutex m_fullMutex;
    std::chrono::steady_clock::time_point m_lastFullReport{};
    bool m_reportedFull = false;

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::array<Lane, kOutboxLanes> m_lanes;
    std::atomic<std::int64_t> m_waits{0};

    std::mutex m_removalMutex;
    std::condition_variable_any m_removalWake;
    Removal m_pending; // rows and bytes only: steps are removed inline
    std::jthread m_remover;
};

// The worker that outbox_append wakes (the central server's; null: none).
void set_event_outbox_worker(CEventOutboxWorker* worker);
} // namespace zp::server
