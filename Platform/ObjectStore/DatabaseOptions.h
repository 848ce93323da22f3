// Settings of an open database: how long a transaction waits and retries, how hard a commit holds, and how
// large the write-ahead log may grow.
#pragma once

#include <cstdint>

namespace zp::objectstore
{
struct DatabaseOptions
{
    // How often a busy or conflicting transaction body is begun again before the transaction fails with
    // "The transaction was retried more than %d times".
    int m_retryLimit = 10;
    // How long a top-level transaction waits for the write lock (or a busy reader) in all, over every
    // attempt: past it the transaction fails with the retry text above at once. A statement outside a
    // transaction (maintenance) waits as long per busy episode. On an apartment thread the wait for the write
    // lock pumps the apartment in short slices, so that the thread keeps serving (its message filter decides
    // what runs).
    int m_busyWaitMilliseconds = 5000;
    // Every commit reaches the disk before it returns (synchronous=FULL). Off, a commit survives a crash of
    // the process but may be lost with the machine's power (synchronous=NORMAL); the file stays consistent
    // either way.
    bool m_durableCommits = true;
    // Once the write-ahead log holds this much, the committing writer copies it into the database and
    // restarts it, waiting briefly for readers to leave it (overlapping readers would otherwise keep it
    // growing). Also the size a restarted log is cut back to (journal_size_limit).
    std::int64_t m_walCheckpointBytes = 4 * 1024 * 1024;
};
} // namespace zp::objectstore
