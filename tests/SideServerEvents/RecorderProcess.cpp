/*
 * Drives a recorder child process for a test, separating the answers to commands from the call
 * lines that arrive in between. Send returns the answer and stores other lines in m_calls; Calls
 * and CallsOnceThere read further lines, then hand over the stored ones and leave the list empty.
 */
#include "RecorderProcess.h"

#include "ChildProcess.h"

#include <signal.h>

#include <chrono>

#include <string_view>
#include <utility>

namespace zp::sideserver::test
{
namespace
{
bool IsCall(std::string_view line)
{
    return line.rfind("call ", 0) == 0;
}
} // namespace

CRecorderProcess::CRecorderProcess(const std::filesystem::path& dir, const std::string& exe)
    : m_process(exe, {}, dir, false)
{
    if (!m_process.Started())
        return;
    const std::string line = Send("pid");
    if (line.rfind("pid ", 0) == 0)
        m_pid = static_cast<pid_t>(std::stol(line.substr(4)));
}

// An answer starts with the command's own first word or with "error ". An empty line from the
// process ends the wait and is returned as is. timeoutMs applies to each further read, not to the
// whole wait.
std::string CRecorderProcess::Send(const std::string& command, int timeoutMs)
{
    const std::string word = command.substr(0, command.find(' '));
    std::string line = m_process.Command(command);
    for (;;)
    {
        if (line.empty())
            return line;
        if (!IsCall(line) && (line.rfind(word, 0) == 0 || line.rfind("error ", 0) == 0))
            return line;
        if (IsCall(line))
            m_calls.push_back(line);
        else
            m_calls.push_back("unexpected: " + line); // shows in the calls a test checks
        line = m_process.ReadLine(timeoutMs);
    }
}

std::vector<std::string> CRecorderProcess::Calls(int waitMs)
{
    for (std::string line; !(line = m_process.ReadLine(waitMs)).empty();)
        m_calls.push_back(line);
    return std::exchange(m_calls, {});
}

std::vector<std::string> CRecorderProcess::CallsOnceThere(std::size_t count, int timeoutMs, int waitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reads in short slices so that the deadline is checked even when nothing arrives. The closing
    // Calls then waits once more, so calls beyond count show up too.
    while (m_calls.size() < count && std::chrono::steady_clock::now() < until)
        if (std::string line = m_process.ReadLine(100); !line.empty())
            m_calls.push_back(std::move(line));
    return Calls(waitMs);
}

void CRecorderProcess::Signal(int signal) const
{
    // For kill, a pid of 0 or below means a group of processes or all of them, not one child.
    if (m_pid <= 0)
        return;
    // A stopped recorder must be stopped in all its threads before the test goes on (see StopProcess).
    if (signal == SIGSTOP)
        (void)zp::testing::StopProcess(m_pid);
    else
        ::kill(m_pid, signal);
}
} // namespace zp::sideserver::test
