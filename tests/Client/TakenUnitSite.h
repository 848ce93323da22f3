// The set-up that the viewers' process tests share on the client's test site: the site, the client run time,
// admin's session and one headless simulated unit taken up as an operator does (CClientTestSite::TakeUpUnit)
// with monitoring on for its card's first port; and the look-ups of a viewer program such a test starts.
// QtTest only: Start and Stop check with QtTest's macros, so call them from initTestCase and cleanupTestCase
// (a failed check fails initTestCase, and the test functions are not run). Header only, so that the client
// test support library links nothing more for the programs that do not include it. Test code only.
#pragma once

#include "ClientTestSite.h"

#include <QCoreApplication>
#include <QTest>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zp::client::test
{
class CTakenUnitSite
{
public:
    // beforeBoot: the simulator's lines before its boot ("history 2 0 1"); accounts: the further accounts
    // too (MakeAccounts: oper, a disabled account, one without a password).
    void Start(const std::string& address, const std::vector<std::string>& beforeBoot, bool accounts)
    {
        m_site = std::make_unique<CClientTestSite>();
        QVERIFY2(m_site->Ready(), "the client's test site");
        QCOMPARE(StartClient(), S_OK);
        if (accounts)
            QVERIFY(m_site->MakeAccounts());
        m_admin = LoginAs("admin", kAdminPassword);
        QCOMPARE(m_admin.code, 0);
        QVERIFY2(m_site->TakeUpUnit(address, beforeBoot, m_unit), "the unit taken up");
        QVERIFY2(CClientTestSite::SwitchMonitoringOn(m_admin.token, m_unit.ports[0]),
                 "monitoring on for port 0");
    }

    // Admin's session ended before the client run time, the site (with its simulated unit) last.
    void Stop()
    {
        m_admin = {};
        StopClient();
        m_site.reset();
    }

    CClientTestSite& Site() { return *m_site; }
    const CTestSession& Admin() const { return m_admin; }
    const CClientTestSite::CTakenUnit& Unit() const { return m_unit; }
    // The port that monitors: the first of the card (port 0).
    int Port() const { return m_unit.ports.empty() ? 0 : m_unit.ports[0]; }

private:
    std::unique_ptr<CClientTestSite> m_site;
    CTestSession m_admin;
    CClientTestSite::CTakenUnit m_unit;
};

// The process whose environment holds the marker (the program this test started, which runs in a session
// of its own), 0 when none.
inline pid_t ProgramWithMarker(const std::string& marker)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    pid_t found = 0;
    while (dirent* entry = ::readdir(proc))
    {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == ::getpid())
            continue;
        std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ");
        std::stringstream text;
        text << environ.rdbuf();
        if (text.str().find(marker) != std::string::npos)
        {
            found = pid;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// The whole file (a started program's message log); empty when there is none.
inline std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls done until it holds (true) or the limit has passed (false), the GUI thread's events processed
// meanwhile (the client run time's calls and callbacks run there).
template <typename F> bool EventuallyWithEvents(F done, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until)
    {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}
} // namespace zp::client::test
