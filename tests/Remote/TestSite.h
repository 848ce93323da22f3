// A temporary Zephrin site for one test process: the site's CA and certificates, an IceGrid node with its
// registry on a free loopback port, the test servers deployed, and child processes to drive and kill.
#pragma once

#include "ZpTesting.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zp::remote::test
{
class CTestSite
{
public:
    // manifest: the zp-icegrid manifest lines; settings: extra lines for the site's settings file.
    CTestSite(const std::string& manifest, const std::vector<std::string>& settings,
              const std::string& transport);
    ~CTestSite();
    CTestSite(const CTestSite&) = delete;
    CTestSite& operator=(const CTestSite&) = delete;

    const std::filesystem::path& Path() const { return m_dir.path(); }
    bool Started() const { return m_started; }

private:
    zp::testing::ScratchDir m_dir;
    bool m_started = false;
};

// Runs the site script; true on exit status 0.
bool RunSiteScript(const std::vector<std::string>& args);
// The site script's certificates of a CA of the site's own, never the set the test sites share: for a
// peer of another site.
bool MakeForeignSiteCertificates(const std::string& site);

// Runs a shell command line: its exit status (-1 when it did not exit) and its output with its errors.
struct CommandResult
{
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& commandLine);

// A child process with its standard output on a pipe.
class CChildProcess
{
public:
    CChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~CChildProcess(); // kills and reaps the child when it still runs
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // The next line of output (without the newline), or nothing when none came in time or the pipe closed.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    void Signal(int signal);
    // The exit status, or nothing when the child did not end in time.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    bool m_reaped = false;
};

// Waits until the predicate holds, pumping the calling apartment if there is one; false after the limit.
template <class Predicate> bool WaitFor(Predicate predicate, std::chrono::milliseconds limit);
bool WaitForImpl(const std::function<bool()>& predicate, std::chrono::milliseconds limit);
template <class Predicate> bool WaitFor(Predicate predicate, std::chrono::milliseconds limit)
{
    return WaitForImpl(predicate, limit);
}

bool ProcessExists(pid_t pid);
} // namespace zp::remote::test
