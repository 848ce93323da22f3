// A program started by a test with its standard input and output on pipes: send a command line, read the
// answer line, wait for the exit. The destructor ends a process still running (SIGTERM, then SIGKILL).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zp::testing
{
class CChildProcess
{
public:
    // Starts exe with args in dir; with bMergeStderr its standard error goes to the same pipe as its output.
    CChildProcess(const std::string& exe, const std::vector<std::string>& args,
                  const std::filesystem::path& dir, bool bMergeStderr = true);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The next output line, waiting at most nTimeoutMs; empty at the end or on the time-out.
    std::string ReadLine(int nTimeoutMs = 10000);
    // Writes one line and returns the next output line (waiting at most nTimeoutMs for it).
    std::string Command(const std::string& line, int nTimeoutMs = 10000);
    // The exit status (128 + signal when killed), or -1 when the process did not end in time.
    int Wait(int nTimeoutMs);

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    bool m_bExited = false;
    std::string m_buffer;
};

// Stops the process (SIGSTOP) and waits until every one of its threads has stopped. The signal only starts
// the stop: one thread takes it and then stops the others, and until then a busy thread goes on answering.
// False when the signal could not be sent or the threads had not all stopped within the time-out.
bool StopProcess(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(30));
} // namespace zp::testing
