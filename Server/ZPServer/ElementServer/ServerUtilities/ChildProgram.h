// Programs the central server runs on its machine (the database backup tool): started from an argument
// vector, never through a shell, so no text of a setting can change what runs; waited for with a limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zp::server
{
struct ProgramOutcome
{
    bool m_started = false;
    bool m_timedOut = false; // still running at the limit: stopped and reaped
    int m_exitStatus = -1;   // the exit status when the program ended by itself, else -1
    int m_signal = 0;        // the signal that ended it, else 0
    std::string m_error;     // why it could not be started or waited for

    bool succeeded() const { return m_started && !m_timedOut && m_exitStatus == 0; }
    // One line for the log: "exit status 1", "killed by signal 9", "still running after 500 s", ...
    std::string describe() const;
};

// Runs argv[0] (a path) with the arguments, standard input and output on /dev/null, standard error that of
// the server, and waits at most `limit` for it. A program still running then gets SIGTERM, SIGKILL after
// kStopGrace, and is reaped, so no child outlives the call. Blocks the calling thread.
inline constexpr std::chrono::milliseconds kStopGrace{2000};
ProgramOutcome run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit);
} // namespace zp::server
