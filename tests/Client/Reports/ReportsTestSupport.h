// What the report tests share: the client's site with the fake central server of tests/Yarrowfen playing
// the central server (its five class ids), the test document registered as the report program, the
// report streams it recorded (one file per report program), the fake's control facet, and streams compared
// with golden files beside the tests. Test code only.
#pragma once

#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Com/Guid.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "Server/ForwardingFront/FrontClasses.h"
#include "TestSite.h"
#include "Ui/UiService.h"

#include "Carrowmoss.h"
#include "YarrowfenTest.h"

#include <Ice/Proxy.h>

#include <QObject>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zp::client::test::reports
{
// Runs hook at every message box, then lets the service it replaced answer it; everything else goes to that
// service unchanged.
class CMessageBoxHookUi final : public zp::ui::IUiService
{
public:
    explicit CMessageBoxHookUi(std::function<void()> hook)
        : m_prev(&zp::ui::UiService()), m_hook(std::move(hook))
    {
        zp::ui::SetUiService(this);
    }
    ~CMessageBoxHookUi() override { zp::ui::SetUiService(m_prev); }
    int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, UINT type) override
    {
        if (m_hook)
            m_hook();
        return m_prev->MessageBox(parent, text, caption, type);
    }
    bool GetFileName(QWidget* parent, const zp::ui::FileDialogRequest& request, std::string& path) override
    {
        return m_prev->GetFileName(parent, request, path);
    }
    bool PrintDialog(QWidget* parent, QPrinter& printer, int minPage, int maxPage) override
    {
        return m_prev->PrintDialog(parent, printer, minPage, maxPage);
    }
    void BeginWaitCursor() override { m_prev->BeginWaitCursor(); }
    void EndWaitCursor() override { m_prev->EndWaitCursor(); }

private:
    zp::ui::IUiService* m_prev;
    std::function<void()> m_hook;
};

// The fake central server's manifest line.
inline std::string FakeCentralLine()
{
    std::string line = "Central zp_yarrowfen_fakecentral sta";
    for (const CLSID& c : {zp::front::CLSID_QNBManagerCentral, zp::front::CLSID_ZDAManagerCentral,
                           zp::front::CLSID_JBNManagerCentral, zp::front::CLSID_JBNPortManagerCentral,
                           zp::front::CLSID_SystemControllerManagerCentral})
        line += " " + StringFromGUID(c);
    return line;
}

// The test document as "Report.Document" (true when registered).
inline bool RegisterReportDocument(bool registered = true)
{
    if (!registered)
    {
        zp::com::ClassRegistration registration;
        (void)GUIDFromString(Zephrin::Carrowmoss::CLSIDReportDocument, &registration.clsid);
        const std::string versioned = Zephrin::Carrowmoss::ProgIDReportDocument + ".1";
        registration.progId = versioned;
        registration.versionIndependentProgId = Zephrin::Carrowmoss::ProgIDReportDocument;
        return SUCCEEDED(zp::remote::UnregisterAutomationDocument(registration));
    }
    const auto result = zp::remote::test::RunCommand(
        std::string("'") + ZP_TEST_DOCUMENT_EXE + "' -Regserver " +
        Zephrin::Carrowmoss::ProgIDReportDocument + " '" + Zephrin::Carrowmoss::CLSIDReportDocument + "'");
    return result.status == 0;
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The folder the test document writes its report streams to, emptied for each case.
class CReportStreams
{
public:
    explicit CReportStreams(const std::filesystem::path& dir) : m_dir(dir)
    {
        std::filesystem::create_directories(m_dir);
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", m_dir.c_str());
    }
    ~CReportStreams() { qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR"); }

    void Clear()
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir, ec))
            std::filesystem::remove(entry.path(), ec);
    }
    // Every program's stream, ordered by the time its file was first written (the pid in the name).
    std::vector<std::vector<std::string>> Streams() const
    {
        std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir, ec))
            files.emplace_back(entry.last_write_time(), entry.path());
        std::sort(files.begin(), files.end());
        std::vector<std::vector<std::string>> streams;
        for (const auto& [time, path] : files)
            streams.push_back(ReadLines(path));
        return streams;
    }
    // The pids of the report programs that wrote a stream.
    std::vector<int> Pids() const
    {
        std::vector<int> pids;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir, ec))
        {
            const std::string name = entry.path().stem().string();
            pids.push_back(std::stoi(name.substr(name.find('-') + 1)));
        }
        return pids;
    }

private:
    std::filesystem::path m_dir;
};

// The fake central server's control facet (its state is the process's, whichever object reaches it).
class CFakeCentralControl
{
public:
    HRESULT Connect()
    {
        zp::remote::RemoteQI qi{"IFakeCentral", nullptr, E_NOINTERFACE};
        HRESULT hr =
            zp::remote::CreateInstanceEx(zp::front::CLSID_ZDAManagerCentral, "localhost", 1, &qi, &m_object);
        if (SUCCEEDED(hr))
            hr = qi.hr;
        if (SUCCEEDED(hr))
            m_control = Ice::uncheckedCast<Zephrin::YarrowfenTest::IFakeCentralPrx>(qi.itf);
        return hr;
    }
    void Release()
    {
        m_control.reset();
        m_object.reset();
    }
    // Runs the call on the control facet through Modal.
    template <class F> HRESULT Do(F&& call)
    {
        return zp::remote::Modal(
            [&]
            {
                call(*m_control);
                return S_OK;
            });
    }
    std::vector<std::string> Calls()
    {
        Zephrin::YarrowfenTest::CallSeq calls;
        (void)Do([&](Zephrin::YarrowfenTest::IFakeCentralPrx& c) { calls = c.Calls(); });
        return calls;
    }
    int Count(const std::string& call)
    {
        const auto calls = Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Zephrin::YarrowfenTest::IFakeCentralPrx> m_control;
};

// The set-up of the report tests against the fake central server: the site with its report folder and the
// client run time, the test document registered with the fake's control facet connected, the application
// logged in as admin. Each step's checks fail the calling test case; the step answers false then.
class CFakeCentralReportTest : public QObject
{
protected:
    bool StartFakeCentralSite()
    {
        [&]
        {
            m_site = std::make_unique<CClientTestSite>(std::vector<std::string>{}, std::string(),
                                                       FakeCentralLine());
            QVERIFY2(m_site->Ready(), m_site->Path().c_str());
            m_streams = std::make_unique<CReportStreams>(m_site->Path() / "reports");
            QCOMPARE(StartClient(), S_OK);
        }();
        return !QTest::currentTestFailed();
    }
    bool ConnectFakeCentral()
    {
        [&]
        {
            QVERIFY(RegisterReportDocument());
            QCOMPARE(m_control.Connect(), S_OK);
        }();
        return !QTest::currentTestFailed();
    }
    bool StartAdminHarness()
    {
        [&]
        {
            m_harness = std::make_unique<CAldmoorHarness>();
            m_harness->QueueLogin({"localhost", "admin", kAdminPassword});
            QVERIFY(m_harness->Start());
        }();
        return !QTest::currentTestFailed();
    }
    void StopFakeCentralSite()
    {
        if (m_harness)
            (void)m_harness->Exit();
        m_harness.reset();
        m_control.Release();
        StopClient();
        m_streams.reset();
        m_site.reset();
    }
    template <class F> void Set(F&& call) { QCOMPARE(m_control.Do(call), S_OK); }
    CAldmoorApp& App() { return m_harness->App(); }

    std::unique_ptr<CClientTestSite> m_site;
    std::unique_ptr<CReportStreams> m_streams;
    std::unique_ptr<CAldmoorHarness> m_harness;
    CFakeCentralControl m_control;
};

// A golden stream: one line per call as the test document spells it; "<ANY>" in a line stands for any
// text without a quote (the date and time of the server's clock).
inline std::vector<std::string> Golden(const std::string& name)
{
    return ReadLines(std::filesystem::path(ZP_REPORTS_GOLDEN_DIR) / (name + ".txt"));
}

inline bool LineMatches(const std::string& pattern, const std::string& line)
{
    const auto at = pattern.find("<ANY>");
    if (at == std::string::npos)
        return pattern == line;
    const std::string head = pattern.substr(0, at);
    const std::string tail = pattern.substr(at + 5);
    if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = line.substr(head.size(), line.size() - head.size() - tail.size());
    return !middle.empty() && middle.find('"') == std::string::npos;
}

// Empty when the stream matches; else the first differing line, as "line N: expected ... got ...".
inline std::string CompareStream(const std::vector<std::string>& golden,
                                 const std::vector<std::string>& stream)
{
    for (size_t i = 0; i < std::max(golden.size(), stream.size()); ++i)
    {
        const std::string expected = i < golden.size() ? golden[i] : "<end>";
        const std::string got = i < stream.size() ? stream[i] : "<end>";
        if (i >= golden.size() || i >= stream.size() || !LineMatches(expected, got))
            return "line " + std::to_string(i + 1) + ": expected " + expected + " got " + got;
    }
    return {};
}
} // namespace zp::client::test::reports
