/*
 * Takes and drops an exclusive flock on a lock file beside the data file; the open descriptor in
 * m_fd stands for the lock.
 */
#include "HiveLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zp::reg
{
CHiveLock::~CHiveLock()
{
    Release();
}

int CHiveLock::Acquire(const std::string& dataFile, unsigned mode)
{
    Release();
    const std::string lockFile = dataFile + ".lock";
    const int fd =
        ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0)
        return errno;
    while (::flock(fd, LOCK_EX) != 0)
    {
        // A signal only interrupts the wait, so the loop asks again.
        if (errno != EINTR)
        {
            // Saved first, since close() may overwrite errno.
            const int err = errno;
            ::close(fd);
            return err;
        }
    }
    m_fd = fd;
    return 0;
}

void CHiveLock::Release()
{
    if (m_fd >= 0)
    {
        ::close(m_fd); // drops the flock
        m_fd = -1;
    }
}
} // namespace zp::reg
