// The file counts as changed when any of device, inode, size, mtime or ctime (in nanoseconds) differs from
// the copy read; writers rename a new file in, which changes the inode as well.
#include "HiveFile.h"

#include "AtomicFile.h"
#include "HiveLock.h"
#include "HiveText.h"
#include "Registry.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace zp::reg
{
namespace
{
long long Nanoseconds(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool IsPermissionError(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}
} // namespace

CHiveKey CHiveFile::EmptyHive()
{
    CHiveKey root;
    root.FindOrAddSubKey("Software");
    return root;
}

CHiveFile::CHiveFile(std::string path) : m_path(std::move(path)) {}

LONG CHiveFile::RefreshLocked(std::string& errorText)
{
    struct stat st
    {
    };
    if (::stat(m_path.c_str(), &st) != 0)
    {
        const int err = errno;
        if (err == ENOENT)
        {
            if (m_state != State::Absent)
                m_root = EmptyHive();
            m_state = State::Absent;
            return ERROR_SUCCESS;
        }
        m_state = State::Unknown;
        errorText = "cannot read the hive " + m_path + ": " + ErrnoText(err);
        return IsPermissionError(err) ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    Identity id{st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    if ((m_state == State::Loaded || m_state == State::Corrupt) && id == m_identity)
    {
        if (m_state == State::Loaded)
            return ERROR_SUCCESS;
        errorText = m_failure;
        return m_failureCode;
    }

    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        const int err = errno;
        m_state = State::Unknown;
        if (err == ENOENT) // replaced between stat and open: try once more from the start
            return RefreshLocked(errorText);
        errorText = "cannot read the hive " + m_path + ": " + ErrnoText(err);
        return IsPermissionError(err) ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    // The identity of what we actually read, in case a writer renamed a new file in after our stat.
    if (::fstat(fd, &st) == 0)
        id = Identity{st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    std::string text;
    const int readErr = ReadAll(fd, text);
    ::close(fd);
    if (readErr != 0)
    {
        m_state = State::Unknown;
        errorText = "cannot read the hive " + m_path + ": " + ErrnoText(readErr);
        return ERROR_CANTREAD;
    }

    CHiveKey root;
    CHiveTextError parseError;
    m_identity = id;
    if (!CHiveText::Parse(text, root, parseError))
    {
        m_root.Clear();
        m_state = State::Corrupt;
        m_failureCode = ERROR_BADDB;
        m_failure = m_path + ":" + std::to_string(parseError.line) + ": " + parseError.message +
                    " (the hive file is left as it is; correct it by hand)";
        // Said once per state of the file, so that a program that only sees missing settings shows why.
        std::fprintf(stderr, "zp registry: %s\n", m_failure.c_str());
        errorText = m_failure;
        return m_failureCode;
    }
    m_root = std::move(root);
    m_state = State::Loaded;
    return ERROR_SUCCESS;
}

LONG CHiveFile::Read(const std::function<LONG(const CHiveKey&)>& reader, std::string& errorText)
{
    std::lock_guard guard(m_mutex);
    const LONG rc = RefreshLocked(errorText);
    if (rc != ERROR_SUCCESS)
        return rc;
    return reader(m_root);
}

LONG CHiveFile::Update(const std::function<LONG(CHiveKey&, bool& changed)>& writer, std::string& errorText)
{
    std::lock_guard guard(m_mutex);
    const auto slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0)
    {
        std::error_code ec;
        std::filesystem::create_directories(m_path.substr(0, slash), ec);
    }
    CHiveLock lock;
    if (const int err = lock.Acquire(m_path, 0666); err != 0)
    {
        errorText = "cannot lock the hive " + m_path + " (" + m_path + ".lock): " + ErrnoText(err);
        return IsPermissionError(err) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    }
    if (const LONG rc = RefreshLocked(errorText); rc != ERROR_SUCCESS)
        return rc;
    // rename() would replace a file we may not write; its own permissions decide.
    if (m_state == State::Loaded && ::faccessat(AT_FDCWD, m_path.c_str(), W_OK, AT_EACCESS) != 0)
    {
        const int err = errno;
        errorText = "cannot write the hive " + m_path + ": " + ErrnoText(err);
        return IsPermissionError(err) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    }

    bool changed = false;
    const LONG rc = writer(m_root, changed);
    if (rc != ERROR_SUCCESS)
    {
        m_state = State::Unknown; // the writer may have changed part of the tree
        return rc;
    }
    if (!changed)
        return ERROR_SUCCESS;

    std::optional<mode_t> mode;
    struct stat st
    {
    };
    if (m_state == State::Loaded && ::stat(m_path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    const std::string text = CHiveText::Format(m_root, "", true);
    if (const int err = WriteFileAtomically(m_path, text, mode); err != 0)
    {
        m_state = State::Unknown;
        errorText = "cannot write the hive " + m_path + ": " + ErrnoText(err);
        return IsPermissionError(err) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    }
    if (::stat(m_path.c_str(), &st) == 0)
    {
        m_identity =
            Identity{st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
        m_state = State::Loaded;
    }
    else
        m_state = State::Unknown;
    return ERROR_SUCCESS;
}
} // namespace zp::reg
