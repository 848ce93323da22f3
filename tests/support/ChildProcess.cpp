/*
 * Runs a child program on two pipes and talks to it line by line. The constructor forks and keeps
 * the parent's pipe ends; Command writes a line and reads the answer through ReadLine, which keeps
 * bytes beyond the line in m_buffer for the next call. Wait collects the exit and sets m_bExited,
 * which the destructor reads to decide whether to send signals. StopProcess works on any pid and
 * relies on Linux's /proc to see when all threads have stopped.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace zp::testing
{
// When a pipe or the fork fails, Started() stays false. A program that cannot be run shows only
// later, as exit status 127 from Wait, because the fork itself succeeded.
CChildProcess::CChildProcess(const std::string& exe, const std::vector<std::string>& args,
                             const std::filesystem::path& dir, bool bMergeStderr)
{
    // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 0, 1
    // and 2 do not carry the flag and stay open.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0)
    {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    // Everything the child needs is built before fork: only async-signal-safe calls after it.
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0)
    {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (bMergeStderr)
            ::dup2(out[1], 2);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed on this side by now; a write end kept open here would stop
    // ReadLine from ever seeing the end of the output.
    m_in = in[1];
    m_out = out[0];
}

CChildProcess::~CChildProcess()
{
    // A child already collected must not be signalled: its pid may belong to another process by
    // then.
    if (m_pid > 0 && !m_bExited)
    {
        ::kill(m_pid, SIGTERM);
        (void)Wait(5000); // m_bExited says whether it ended
        if (!m_bExited)
        {
            ::kill(m_pid, SIGKILL);
            (void)Wait(5000);
        }
    }
    if (m_in >= 0)
        ::close(m_in);
    if (m_out >= 0)
        ::close(m_out);
}

std::string CChildProcess::ReadLine(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;)
    {
        // The buffer is searched before any waiting, so a line that came along with an earlier one
        // is returned at once.
        if (const auto eol = m_buffer.find('\n'); eol != std::string::npos)
        {
            std::string line = m_buffer.substr(0, eol);
            m_buffer.erase(0, eol + 1);
            return line;
        }
        // Worked out again each round, so output arriving in pieces does not stretch the time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{m_out, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char chunk[512];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string CChildProcess::Command(const std::string& line, int nTimeoutMs)
{
    const std::string text = line + "\n";
    if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return {};
    return ReadLine(nTimeoutMs);
}

int CChildProcess::Wait(int nTimeoutMs)
{
    // Tries every 20 ms and at least once, even with a time-out of 0.
    for (int waited = 0; waited <= nTimeoutMs; waited += 20)
    {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_bExited = true;
            // A child ended by SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}
namespace
{
// Whether every thread of the process is stopped ("T" in /proc/PID/task/TID/stat); false when the process is
// gone or a thread cannot be read.
bool all_threads_stopped(pid_t pid)
{
    std::error_code error;
    const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return false;
    // A listing without threads must not count as stopped.
    bool any = false;
    for (const auto& task : tasks)
    {
        std::ifstream in(task.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The state follows the command name, which is in parentheses and may hold any character.
        const auto close = stat.rfind(')');
        // In "7 (a) b) T 1" the last parenthesis is at index 7 and the state at 9.
        if (close == std::string::npos || close + 2 >= stat.size())
            return false;
        const char state = stat[close + 2];
        if (state != 'T' && state != 't')
            return false;
        any = true;
    }
    return any;
}
} // namespace

bool StopProcess(pid_t pid, std::chrono::milliseconds timeout)
{
    // For kill, 0 and negative numbers mean process groups, so they are refused before the signal.
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (all_threads_stopped(pid))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
} // namespace zp::testing
