// Settings of an open database: how long a transaction waits and retries, and how hard a commit holds.
#pragma once

namespace zp::objectstore
{
struct DatabaseOptions
{
    // How often a busy or conflicting transaction body is begun again before the transaction fails with
    // "The transaction was retried more than %d times".
    int m_retryLimit = 10;
    // How long one attempt waits for the write lock (or a busy reader) before it counts as a retry. A writer
    // may hold the lock across a device call, so this is measured in seconds, not milliseconds.
    int m_busyWaitMilliseconds = 5000;
    // Every commit reaches the disk before it returns (synchronous=FULL). Off, a commit survives a crash of the
    // process but may be lost with the machine's power (synchronous=NORMAL); the file stays consistent either way.
    bool m_durableCommits = true;
};
} // namespace zp::objectstore
