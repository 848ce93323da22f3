// What the viewers' report tests share that hand their reports to the recording test document registered as
// "Report.Document": the temporary site and the client run time the document programs need
// (CViewerReportDocumentSite, its streams folder "reports" in ZP_TEST_DOCUMENT_REPORT_DIR), and the lines a
// stream is expected to hold, one a call. Header only (the viewers' test programs include it). QtTest only:
// Start checks with QtTest's macros, so call it from initTestCase. Test code only.
#pragma once

#include "Com/Guid.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"

#include "TestObjects.h"
#include "TestSite.h"

#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The stream's line of a call with one text: IReportDocument.NAME("TEXT"), quotes and backslashes escaped.
inline std::string ViewerStreamCall(const char* name, const std::string& text)
{
    std::string quoted;
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return std::string("IReportDocument.") + name + "(\"" + quoted + "\")";
}

// The stream's line of a call without arguments.
inline std::string ViewerStreamBare(const char* name)
{
    return std::string("IReportDocument.") + name + "()";
}

using ViewerStreamRows = std::vector<std::pair<std::string, std::string>>;

// The lines of a table of two-cell rows.
inline void ViewerStreamTable(std::vector<std::string>& out, const ViewerStreamRows& rows)
{
    out.push_back(ViewerStreamBare("StartTable"));
    for (const auto& [a, b] : rows)
    {
        out.push_back(ViewerStreamBare("StartRow"));
        out.push_back(ViewerStreamCall("AddCell", a));
        out.push_back(ViewerStreamCall("AddCell", b));
        out.push_back(ViewerStreamBare("EndRow"));
    }
    out.push_back(ViewerStreamBare("EndTable"));
}

// The site (ZP_SITE) with the test servers, the streams folder and the client run time on a Qt apartment.
class CViewerReportDocumentSite
{
public:
    // program: the test program's name, as its run time's first argument.
    void Start(const char* program)
    {
        m_site = std::make_unique<zp::remote::test::CTestSite>(
            "TestA zp_remote_testserver sta " + StringFromGUID(zp::remote::test::CLSID_TestA) + "\n",
            std::vector<std::string>{"Zephrin.IdleExit=5"}, "ssl");
        QVERIFY2(m_site->Started(), m_site->Path().c_str());
        qputenv("ZP_SITE", m_site->Path().c_str());
        m_streams = m_site->Path() / "reports";
        std::filesystem::create_directories(m_streams);
        qputenv("ZP_TEST_DOCUMENT_REPORT_DIR", m_streams.c_str());
        m_apartment = std::make_unique<zp::remote::CQtApartment>();
        m_program = program;
        m_argv[0] = m_program.data();
        int argc = 1;
        QCOMPARE(zp::remote::CRemoteRuntime::Initialize(argc, m_argv,
                                                        zp::remote::ApartmentModel::SingleThreaded,
                                                        m_apartment.get(), zp::remote::ProcessRole::Client),
                 S_OK);
    }

    // The run time ended before the site.
    void Stop()
    {
        if (zp::remote::CRemoteRuntime::IsInitialized())
            zp::remote::CRemoteRuntime::Uninitialize();
        m_apartment.reset();
        qunsetenv("ZP_TEST_DOCUMENT_REPORT_DIR");
        m_site.reset();
        qunsetenv("ZP_SITE");
    }

    const std::filesystem::path& Path() const { return m_site->Path(); }
    // Where the document programs write their streams, one file a program.
    const std::filesystem::path& Streams() const { return m_streams; }

private:
    std::unique_ptr<zp::remote::test::CTestSite> m_site;
    std::unique_ptr<zp::remote::CQtApartment> m_apartment;
    std::filesystem::path m_streams;
    // The run time may keep its arguments for the process's life.
    std::string m_program;
    char* m_argv[2] = {nullptr, nullptr};
};
