// A recorder client (Recorder.h) as a test drives it: one command, its answer line, and the sinks' call lines
// that came on the way. Test code only.
#pragma once

#include "ChildProcess.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zp::sideserver::test
{
class CRecorderProcess
{
public:
    // Starts the recorder (the site comes from ZP_SITE); Started() says whether it answered.
    explicit CRecorderProcess(const std::filesystem::path& dir, const std::string& exe = ZP_EVENTS_RECORDER);

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Sends one command and answers its line (empty when none came in time); the call lines read meanwhile
    // are kept for Calls.
    std::string Send(const std::string& command, int timeoutMs = 15000);
    // The call lines ("call SINK ...") received so far, after waiting waitMs for more; taken.
    std::vector<std::string> Calls(int waitMs = 100);
    // The same once at least `count` call lines have come (waiting at most timeoutMs for them, then waitMs
    // for more): for calls that travel through other processes, whose time a loaded machine stretches.
    std::vector<std::string> CallsOnceThere(std::size_t count, int timeoutMs = 15000, int waitMs = 300);

    // SIGKILL or SIGSTOP: a dead client. SIGCONT lets it go on.
    void Signal(int signal) const;

private:
    zp::testing::CChildProcess m_process;
    pid_t m_pid = -1;
    std::vector<std::string> m_calls;
};
} // namespace zp::sideserver::test
