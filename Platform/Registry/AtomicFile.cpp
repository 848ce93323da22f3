/*
 * Replaces or reads whole files through a chain of system calls that report 0 or an errno. In the
 * replacement one error code runs through the steps: once it is set, the later ones are skipped,
 * but the descriptor is still closed and the temporary file removed. The read and write loops
 * start again when a signal interrupts them.
 */
#include "AtomicFile.h"

#include "FileFaults.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zp::reg
{
namespace
{
// Together with the pid this keeps threads that write the same path at once off each other's
// temporary file, which O_EXCL would refuse to open.
std::atomic<unsigned> g_tempCounter{0};

int WriteAllTo(int fd, std::string_view data)
{
    while (!data.empty())
    {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write may take only part: if 4 of 10 bytes went out, the next round offers the other
        // 6.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int SyncFolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return errno;
    const int rc = ::fsync(dfd) == 0 ? 0 : errno;
    ::close(dfd);
    return rc;
}
} // namespace

int WriteFileAtomically(const std::string& path, std::string_view data, std::optional<mode_t> exactMode)
{
    const std::string temp =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(g_tempCounter.fetch_add(1));
    // Each step may be failed by the test shim (CFileFaults) as if the OS had failed it.
    int rc = CFileFaults::Check();
    const int fd = rc ? -1
                      : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                               exactMode ? S_IRUSR | S_IWUSR : 0666);
    if (fd < 0)
        return rc ? rc : errno;
    // Created for the owner alone, the file gets its final mode before any data goes in; fchmod
    // ignores the umask.
    if (exactMode && (rc = CFileFaults::Check()) == 0 && ::fchmod(fd, *exactMode) != 0)
        rc = errno;
    if (rc == 0 && (rc = CFileFaults::Check()) == 0)
        rc = WriteAllTo(fd, data);
    if (rc == 0 && (rc = CFileFaults::Check()) == 0 && ::fsync(fd) != 0)
        rc = errno;
    // Drawn before the close but applied after it, so that an injected failure does not leak the
    // descriptor.
    const int closeFault = rc == 0 ? CFileFaults::Check() : 0;
    if (::close(fd) != 0 && rc == 0)
        rc = errno;
    if (rc == 0)
        rc = closeFault;
    if (rc == 0 && (rc = CFileFaults::Check()) == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        rc = errno;
    if (rc != 0)
    {
        ::unlink(temp.c_str());
        return rc;
    }
    // The rename is done; a failed folder sync only weakens durability against a power cut.
    (void)SyncFolderOf(path);
    return 0;
}

// On an error data keeps the bytes read up to then.
int ReadAll(int fd, std::string& data)
{
    data.clear();
    char buf[16384];
    for (;;)
    {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

std::string ErrnoText(int err)
{
    char buf[256];
    // GNU strerror_r returns the text, which may or may not be buf.
    return ::strerror_r(err, buf, sizeof buf);
}
} // namespace zp::reg
