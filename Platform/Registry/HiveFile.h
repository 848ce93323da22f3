// One hive file shared by threads and processes: a cached tree re-read whenever the file changed, and
// updates done as read-modify-write of the whole file under the hive's lock.
#pragma once

#include "HiveKey.h"

#include "Com/Types.h"

#include <functional>
#include <mutex>
#include <string>

#include <sys/types.h>

namespace zp::reg
{
class CHiveFile
{
public:
    explicit CHiveFile(std::string path);
    CHiveFile(const CHiveFile&) = delete;
    CHiveFile& operator=(const CHiveFile&) = delete;

    const std::string& Path() const { return m_path; }

    // What a hive without a file holds: the key "Software", as every machine and user has it, so that
    // programs that open "Software" before creating their keys below it find it.
    static CHiveKey EmptyHive();

    // Runs reader on the hive as it is in the file now (a missing file is EmptyHive()). Returns the
    // reader's result, or ERROR_BADDB (corrupt: errorText names file and line), ERROR_ACCESS_DENIED or
    // ERROR_CANTREAD with errorText set, without calling reader.
    LONG Read(const std::function<LONG(const CHiveKey&)>& reader, std::string& errorText);

    // Takes the hive's lock, re-reads the file, runs writer on the tree and, when it returns ERROR_SUCCESS
    // having set changed, replaces the file atomically. A file that fails to parse is never replaced
    // (ERROR_BADDB); a file this process may not write gives ERROR_ACCESS_DENIED. When writer fails, or
    // the write does, the file is as before and the cache is dropped.
    LONG Update(const std::function<LONG(CHiveKey&, bool& changed)>& writer, std::string& errorText);

private:
    struct Identity
    {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        long long ctimeNs = 0;
        bool operator==(const Identity&) const = default;
    };
    enum class State
    {
        Unknown, // nothing cached: read the file next time
        Absent,  // no file: an empty hive
        Loaded,  // m_root is the file's content with identity m_identity
        Corrupt  // the file with identity m_identity failed to parse: m_failure
    };

    // m_mutex held. Brings m_root up to date with the file.
    LONG RefreshLocked(std::string& errorText);

    const std::string m_path;
    std::mutex m_mutex; // guards everything below, and orders this process's threads before the file lock
    State m_state = State::Unknown;
    Identity m_identity;
    CHiveKey m_root;
    LONG m_failureCode = 0;
    std::string m_failure;
};
} // namespace zp::reg
