// Running a program of the server's machine with a time limit.
#include "Server/ZPServer/ElementServer/ServerUtilities/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Starts a program, watches it up to a time limit, stops it with signals if it overstays and then
// collects its status. Watching never reaps: the ended child stays a zombie until reap(), so its
// pid cannot pass to another process while signals may still be sent. The outcome is filled in
// along the way, and its text is built from those fields.
extern char** environ;

namespace zp::server
{
namespace
{
// A descriptor that becomes readable when the process ends (pidfd), or -1 on a kernel without them.
int open_process_fd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until the child ends or the time has passed; true when it ended (not yet reaped).
bool wait_for_end(pid_t pid, int pidfd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (pidfd >= 0)
        {
            pollfd p{pidfd, POLLIN, 0};
            // A deadline already passed gives 0, one last look; a negative timeout would make poll
            // wait without limit.
            const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            const int n = ::poll(&p, 1, timeout);
            if (n > 0)
                return true;
            if (n == 0)
                return false;
            // After an interrupting signal the loop recomputes the time left from the fixed
            // deadline, so signals do not lengthen the wait.
            if (errno != EINTR)
                return false;
            continue;
        }
        // Without a pidfd the child is checked about every 5 ms. WNOWAIT leaves the status for
        // reap(). With WNOHANG, waitid also returns 0 when nothing has ended, and the zeroed
        // si_pid tells that case apart.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        if (left.count() <= 0)
            return false;
        ::usleep(5000);
    }
}

void reap(pid_t pid, ProgramOutcome& outcome)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
        {
            outcome.m_error = std::string("cannot wait for the program: ") + std::strerror(errno);
            return;
        }
    if (WIFEXITED(status))
        outcome.m_exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.m_signal = WTERMSIG(status);
}
} // namespace

std::string ProgramOutcome::describe() const
{
    if (!m_started)
        return "not started: " + m_error;
    // Tested before the signal, because a program stopped at the limit normally carries signal 15
    // or 9 as well.
    if (m_timedOut)
        return "still running at the time limit, stopped";
    if (m_signal != 0)
        return "ended by signal " + std::to_string(m_signal);
    if (!m_error.empty())
        return m_error;
    return "exit status " + std::to_string(m_exitStatus);
}

ProgramOutcome run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    ProgramOutcome outcome;
    if (argv.empty())
    {
        outcome.m_error = "no program named";
        return outcome;
    }
    // The pointers borrow the strings of argv, which outlive the spawn; the array must end with a
    // null pointer.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The child starts with the default signal mask and dispositions, whatever the server's threads block.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and the default set stored above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0)
    {
        outcome.m_error = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return outcome;
    }
    outcome.m_started = true;
    const int pidfd = open_process_fd(pid);
    if (!wait_for_end(pid, pidfd, limit))
    {
        outcome.m_timedOut = true;
        ::kill(pid, SIGTERM);
        // With a limit of 500 ms, SIGKILL follows at about 2500 ms if SIGTERM has not ended the
        // program.
        if (!wait_for_end(pid, pidfd, kStopGrace))
            ::kill(pid, SIGKILL);
    }
    if (pidfd >= 0)
        ::close(pidfd);
    reap(pid, outcome);
    return outcome;
}
} // namespace zp::server
