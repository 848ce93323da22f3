// The exclusive lock that serialises writers of one file (a hive or the secrets store) across processes.
#pragma once

#include <string>

namespace zp::reg
{
// Holds flock(LOCK_EX) on "<file>.lock" for its lifetime.
//
// Why flock() on a lock file of its own:
// - Not classic POSIX record locks (fcntl F_SETLK): they belong to the process, and closing ANY descriptor of
//   the file, anywhere in the process (a reader that opened the hive to parse it, a library, a child's
//   cleanup), silently drops every record lock the process holds on it. Two writers would then interleave
//   their read-modify-write and one write would be lost. flock() locks belong to the open file description
//   and go only when the descriptor that took them (and its duplicates) is closed.
// - Not the data file itself: writers replace it by rename(), so a lock on it would guard the old inode.
// - Opened afresh for every lock: a descriptor inherited across fork() shares its open file description,
//   so parent and child would both "hold" one lock and exclude nothing.
class CHiveLock
{
public:
    CHiveLock() = default;
    ~CHiveLock();
    CHiveLock(const CHiveLock&) = delete;
    CHiveLock& operator=(const CHiveLock&) = delete;

    // Blocks until the lock is held. Returns 0, or the errno of the failed open (the lock file is created
    // with the given mode if missing) or flock.
    int Acquire(const std::string& dataFile, unsigned mode);
    void Release();

private:
    int m_fd = -1;
};
} // namespace zp::reg
