// The hand-written durable event log of the benchmarks (WAL, synchronous=FULL): each staged row is inserted
// in its own commit under one lock (as the queue lock) and a worker moves the staged rows into the event
// table with the counter in one commit per wake.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace zp::lathmere::bench
{
// Stores rows durably in two steps: Stage commits a row to the staged table and sets pending, then
// the Work thread moves whatever is staged into events. The queue mutex serialises the database
// work of both sides, while signalMutex guards the three flags; the two are not held together, so
// callers can go on signalling during a move. WaitUntilIdle returns once no move is pending or
// running.
struct CHandLog
{
    sqlite3* staging = nullptr;
    sqlite3* worker = nullptr;
    sqlite3_stmt* insert = nullptr;
    std::mutex queue;
    std::mutex signalMutex;
    std::condition_variable signal;
    bool pending = false;
    bool stop = false;
    bool busy = false;
    std::thread thread;

    static sqlite3* Open(const std::string& path)
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_busy_timeout(db, 5000);
        // The synchronous setting belongs to a connection, not to the file, so both connections
        // have to come through here.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        return db;
    }
    explicit CHandLog(const std::string& path)
    {
        std::filesystem::remove(path);
        staging = Open(path);
        sqlite3_exec(
            staging,
            "CREATE TABLE staged (id INTEGER PRIMARY KEY, date REAL, internal INTEGER, source INTEGER, "
            "type INTEGER, text TEXT);"
            "CREATE TABLE events (id INTEGER PRIMARY KEY, date REAL, internal INTEGER, source INTEGER, "
            "uid INTEGER, type INTEGER, text TEXT);"
            "CREATE INDEX events_date ON events(date); CREATE INDEX events_source ON events(source);"
            "CREATE TABLE counter (next INTEGER); INSERT INTO counter VALUES (0);",
            nullptr, nullptr, nullptr);
        // Needs the staged table to exist already, since SQLite resolves table names when it
        // prepares a statement.
        sqlite3_prepare_v2(staging,
                           "INSERT INTO staged (date, internal, source, type, text) VALUES (?,0,?,?,?)", -1,
                           &insert, nullptr);
        worker = Open(path);
        thread = std::thread([this] { Work(); });
    }
    ~CHandLog()
    {
        {
            std::lock_guard lock(signalMutex);
            stop = true;
        }
        signal.notify_all();
        // Work returns only when nothing is pending, so rows signalled before the stop are still
        // moved. The join has to come before the handles that Work uses are closed.
        thread.join();
        sqlite3_finalize(insert);
        sqlite3_close(staging);
        sqlite3_close(worker);
    }
    void Stage(double date, int source, const char* text, int type)
    {
        {
            std::lock_guard lock(queue);
            sqlite3_exec(staging, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_double(insert, 1, date);
            sqlite3_bind_int(insert, 2, source);
            sqlite3_bind_int(insert, 3, type);
            // SQLITE_STATIC makes no copy, so text must stay valid until the insert has been
            // stepped.
            sqlite3_bind_text(insert, 4, text, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(staging, "COMMIT", nullptr, nullptr, nullptr);
        }
        {
            std::lock_guard lock(signalMutex);
            pending = true;
        }
        signal.notify_all();
    }
    void Work()
    {
        std::unique_lock lock(signalMutex);
        for (;;)
        {
            signal.wait(lock, [this] { return pending || stop; });
            if (!pending && stop)
                return;
            // Cleared before the move, so a row signalled while it runs causes another pass. That
            // pass may find staged empty if the row was already taken; it then adds nothing to
            // events or the counter.
            pending = false;
            busy = true;
            lock.unlock();
            {
                std::lock_guard q(queue);
                // A row's uid is the counter plus the number of staged rows before it: with next =
                // 10, three rows get 10, 11 and 12, and next becomes 13. The order matters, as the
                // insert reads the old counter and the update counts rows that the delete then
                // removes.
                sqlite3_exec(worker,
                             "BEGIN IMMEDIATE;"
                             "INSERT INTO events (date, internal, source, uid, type, text) "
                             "SELECT date, internal, source, (SELECT next FROM counter) + "
                             "(SELECT count(*) FROM staged s2 WHERE s2.id < staged.id), type, text "
                             "FROM staged ORDER BY id;"
                             "UPDATE counter SET next = next + (SELECT count(*) FROM staged);"
                             "DELETE FROM staged; COMMIT;",
                             nullptr, nullptr, nullptr);
            }
            lock.lock();
            busy = false;
            // Work and WaitUntilIdle wait on the same condition variable, hence notify_all.
            signal.notify_all();
        }
    }
    void WaitUntilIdle()
    {
        std::unique_lock lock(signalMutex);
        signal.wait(lock, [this] { return !pending && !busy; });
    }
};
} // namespace zp::lathmere::bench
