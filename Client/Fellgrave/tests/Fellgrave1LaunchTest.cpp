// The two viewer launches on real automation documents: the recording test document registered in a
// temporary site as "PerformanceHistoryView.Document" and, in its turn, as "SpectrumAnalyzer.Document"; this
// process is the single-threaded creator, as the program is.
#include "FellgraveFakes.h"

#include "Client/Fellgrave/EADrivers.h"

#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"
#include "Ui/RecordingUiService.h"

#include "Kestling.h"
#include "SpectrumAnalyzer.h"
#include "TestObjects.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
using namespace zp::remote;
using namespace zp::remote::test;

// ZP_BIN_DIR is a string literal, joined to the program name at compile time.
constexpr const char* kFgDocumentProgram = ZP_BIN_DIR "/zp-test-document";

// A file that does not exist gives an empty vector, which the test of the silent launch relies on
// when nothing has been logged.
std::vector<std::string> FgLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the document program so that it registers itself under the given ids; true means exit
// status 0. The child inherits this environment, so ZP_SITE must be set before the call. The
// quotes pass the braced class id through the shell as one literal word.
bool FgRegister(const std::string& progId, const std::string& clsid)
{
    const std::string command =
        std::string(kFgDocumentProgram) + " -Regserver " + progId + " '" + clsid + "'";
    return std::system(command.c_str()) == 0;
}

// Fixture that lets the document launch viewers through the real launcher, with a recording
// program answering in their place. The site, the message loop and the runtime live for the whole
// suite; the log directory and the document are new for each test. A registration made by one test
// therefore stays in the site for those after it.
class Fellgrave1Launch : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The started document programs are Qt programs without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        s_site = new CTestSite("TestA zp_remote_testserver sta " + StringFromGUID(CLSID_TestA) + "\n",
                               {"Zephrin.IdleExit=5"}, "ssl");
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        // Has to come before the registration, which runs as a child process and finds the site
        // through this variable.
        qputenv("ZP_SITE", s_site->Path().c_str());
        ASSERT_TRUE(FgRegister(Zephrin::Kestling::ProgIDPerformanceHistoryView,
                               Zephrin::Kestling::CLSIDPerformanceHistoryView));
        s_loop = new CMessageLoop();
        // Static storage keeps the argument text and the pointer array valid after set-up returns.
        static char arg0[] = "Fellgrave1Launch";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        ASSERT_EQ(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, s_loop,
                                                   ProcessRole::Client));
    }
    static void TearDownTestSuite()
    {
        // The runtime was given the loop, so it is shut down before the loop is deleted, and the
        // site goes last.
        CRemoteRuntime::Uninitialize();
        delete s_loop;
        delete s_site;
        qunsetenv("ZP_SITE");
    }
    void SetUp() override
    {
        // The log lies in the test's own scratch directory, so a test reads only its own calls.
        qputenv("ZP_TEST_DOCUMENT_LOG", (m_dir / "calls.log").c_str());
        qputenv("ZP_TEST_DOCUMENT_TAG", "Fellgrave1Launch");
        // A document without server information reports that in a message box, and the tests
        // require that there are none.
        m_doc.AlarmData().SetServerInfoSource([](const std::string&)
                                              { return std::make_unique<CViewerServerInfo>(); });
        m_site.list = {{5, 0, 1, 2}};
        m_doc.SetFreqRange(5, 65);
        FgNames names({"Minor", "Major", "Critical", "Ingress"});
        ASSERT_EQ(S_OK,
                  m_doc.RunWithThreshNames(9, "zephrin", "Node 1 Port 1", 55, nullptr, 1, 1, &names.value));
    }
    void TearDown() override
    {
        qunsetenv("ZP_TEST_DOCUMENT_LOG");
        qunsetenv("ZP_TEST_DOCUMENT_TAG");
    }

    static CTestSite* s_site;
    static CMessageLoop* s_loop;
    zp::testing::ScratchDir m_dir;
    zp::ui::CRecordingUiService m_ui;
    FgFakeSite m_site;
    // The order of these members matters: the factory refers to the site, and the document to the
    // factory and the launcher. Members are built in this order and destroyed in reverse, so the
    // document goes first.
    FgSiteFactory m_factory{m_site};
    CEADriverLauncher m_launcher;
    ZP_CEADoc m_doc{m_factory, m_launcher};
};

CTestSite* Fellgrave1Launch::s_site = nullptr;
CMessageLoop* Fellgrave1Launch::s_loop = nullptr;

TEST_F(Fellgrave1Launch, PerformanceHistorySendsTheRangeThenTheLaunch)
{
    ASSERT_TRUE(m_doc.OnCommand(EA_CMD_PERFORMANCE_HISTORY));
    // The names arrive as an automation array: 0x2008 is VT_ARRAY | VT_BSTR, and [0:4] shows four
    // elements from index 0.
    const std::vector<std::string> expected = {
        "IPerformanceStatisticsView.SetFreqRange(5, 65)",
        "IPerformanceStatisticsView.LaunchPSVWithThreshNames(55, \"{E1E1F603-5464-11D1-B74D-00A0C909E2DC}\", "
        "\"zephrin\", 9, \"Node 1 Port 1\", 1, "
        "Variant(vt=0x2008, [0:4], \"Minor\", \"Major\", \"Critical\", \"Ingress\"))",
    };
    EXPECT_EQ(expected, FgLines(m_dir / "calls.log"));
    EXPECT_TRUE(m_ui.messageBoxes.empty());
}

TEST_F(Fellgrave1Launch, SpectrumAnalyzerSilentWhenMissingThenCalled)
{
    // The analyzer is not registered yet. The command still counts as handled, and the user sees
    // nothing.
    ASSERT_TRUE(m_doc.OnCommand(EA_CMD_SPECTRUM_ANALYZER));
    EXPECT_TRUE(FgLines(m_dir / "calls.log").empty());
    EXPECT_TRUE(m_ui.messageBoxes.empty());

    // Registered while the document is alive, so the next command must look the program up again
    // and not remember the first miss.
    ASSERT_TRUE(FgRegister(Zephrin::SpectrumAnalyzer::ProgIDSpectrumAnalyzer,
                           Zephrin::SpectrumAnalyzer::CLSIDSpectrumAnalyzer));
    ASSERT_TRUE(m_doc.OnCommand(EA_CMD_SPECTRUM_ANALYZER));
    const std::vector<std::string> expected = {
        "ISpectrumAnalyzer.SetFreqRange(5, 65)",
        "ISpectrumAnalyzer.Launch(55, \"{E1E1F603-5464-11D1-B74D-00A0C909E2DC}\", \"zephrin\", 9, 1, "
        "\"Node 1 Port 1\")",
    };
    // The whole log is compared, which also proves that the first attempt left no line behind.
    EXPECT_EQ(expected, FgLines(m_dir / "calls.log"));
    EXPECT_TRUE(m_ui.messageBoxes.empty());
}
} // namespace
