// The report program across processes: two creations of "Report.Document" at once in a temporary site, each
// poured with a full report, one printed, one published; headless printing ("PdfFolder") writes the PDFs,
// both programs end by themselves and leave no file in the temporary folder.
#include "Com/ClassRegistry.h"
#include "Common/TempFileName.h"
#include "Registry/Registry.h"
#include "Remote/Automation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "Carrowmoss.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <QColor>
#include <QImage>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using namespace zp::remote;
using namespace zp::remote::test;
using namespace std::chrono_literals;
using Zephrin::Carrowmoss::IReportDocumentPrx;

// ZP_BIN_DIR is a string literal, joined to the program's name at compile time. The same path
// serves the check that the program is built and the command that registers it.
constexpr const char* kReportProgram = ZP_BIN_DIR "/Carrowmoss";

// SetUp saves this as template21.rtf, and the test asks for it with the number 21, so the two must
// change together. The row between ***table*** and ***endtable*** has three ***column*** places
// for the three AddCell calls of a row, and the two ***image*** places match the two images Pour
// adds.
const char* const kProcessTemplate = R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Liberation Sans;}}
{\header\pard\qc\fs16 ***header***\par}{\footer\pard\qc\fs16 ***footer***\par}
\pard\qc\fs32\b ***name***\b0\par
\pard\fs20 ***rawtext***\par
***table***\trowd\trgaph60\cellx3000\cellx6000\cellx9000\pard\intbl ***column***\cell\pard\intbl ***column***\cell\pard\intbl ***column***\cell\intbl\row\pard ***endtable***
\pard\par ***image***\par ***image***\par}
)";

// Reads through the stream buffer to the end instead of asking for the size first, because files
// under /proc give their size as 0. A file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line in /proc looks like "1234 (name) S ...". The name may hold blanks and brackets itself,
// so the last ')' is sought, and the state letter stands two characters after it. A process that
// is gone gives an empty text and counts as ended. So does a zombie ('Z'), which has finished but
// stays listed until its parent collects it.
bool Running(pid_t pid)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Creates the key if it is missing. The size handed to the registry counts the terminating null,
// hence size() + 1: "abc" is stored as 4 bytes.
void SetString(HKEY root, const std::string& path, const std::string& name, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                            &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(key);
}

// The site, the registration and the remote runtime are set up once for the suite. The folders,
// the template and the two registry values are made anew for each test.
class CarrowmossProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(fs::exists(kReportProgram)) << kReportProgram << " is not built";
        // Set in this process's own environment, so that programs started from here inherit it and
        // need no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        s_site = new CTestSite("", {}, "ssl");
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        // Must come before the registration below, which runs as a child process and sees the site
        // only through its inherited environment.
        qputenv("ZP_SITE", s_site->Path().c_str());
        const auto registered = RunCommand(std::string(kReportProgram) + " -Regserver");
        ASSERT_EQ(0, registered.status) << registered.output;
        s_loop = new CMessageLoop();
        // argv takes pointers to writable characters, so the name is an array and not a literal.
        // Both arrays are static so that the pointers stay valid after this function returns.
        static char arg0[] = "CarrowmossProcessTests";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, s_loop,
                                                   ProcessRole::Client));
    }
    static void TearDownTestSuite()
    {
        // The reverse of the set-up: the runtime was given the loop, so it ends before the loop is
        // deleted, and the site goes last.
        CRemoteRuntime::Uninitialize();
        delete s_loop;
        delete s_site;
    }
    void SetUp() override
    {
        fs::create_directories(m_dir / "tmp");
        fs::create_directories(m_dir / "pdf");
        fs::create_directories(m_dir / "templates");
        // The test lists this folder at the end to see that no file stayed behind.
        qputenv("TMPDIR", (m_dir / "tmp").c_str());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any program can read it.
        std::ofstream(m_dir / "templates" / "template21.rtf", std::ios::binary) << kProcessTemplate;
        SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\kestrow\\YD\\Client", "TemplateDir",
                  (m_dir / "templates").string());
        SetString(HKEY_CURRENT_USER, "Software\\Kestrow\\Carrowmoss\\All Versions", "PdfFolder",
                  (m_dir / "pdf").string());
    }
    void TearDown() override
    {
        for (const pid_t pid : m_pids)
            if (Running(pid))
                ::kill(pid, SIGKILL); // what a failed test left behind
        // Keeps later code in this process from using this test's folder.
        qunsetenv("TMPDIR");
    }

    // A report poured in: title, header, footer, text, a 3-column table of 40 rows, two images.
    void Pour(const std::shared_ptr<IReportDocumentPrx>& report, const std::string& name)
    {
        std::vector<std::string> images;
        for (const QColor colour : {QColor(Qt::darkGreen), QColor(Qt::darkMagenta)})
        {
            const std::string path = GetTempFileNameString("img");
            ASSERT_FALSE(path.empty());
            QImage image(200, 80, QImage::Format_RGB32);
            image.fill(colour);
            // The format is named, so it does not depend on the path's suffix.
            ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
            images.push_back(path);
        }
        // The checks in the lambda are EXPECT and not ASSERT: ASSERT leaves with a plain return,
        // which does not compile in a function that returns a result code.
        ASSERT_HR(S_OK, Modal(
                            [&]
                            {
                                EXPECT_TRUE(report->InitReport());
                                report->AddTitle(name);
                                EXPECT_TRUE(report->AddHeader("Header of " + name));
                                EXPECT_TRUE(report->AddFooter("Footer of " + name));
                                EXPECT_TRUE(report->AddFormattedCell(name));
                                EXPECT_TRUE(report->AddTextBlock("Text block of " + name));
                                EXPECT_TRUE(report->StartTable());
                                // Row 1 reads "Row 1", "Port 1", "3 dB"; row 40 reads "Row 40",
                                // "Port 0", "120 dB". The test looks for the first and last row,
                                // so the bounds belong together with its expected texts.
                                for (int row = 1; row <= 40; ++row)
                                {
                                    EXPECT_TRUE(report->StartRow());
                                    EXPECT_TRUE(report->AddCell("Row " + std::to_string(row)));
                                    EXPECT_TRUE(report->AddCell("Port " + std::to_string(row % 8)));
                                    EXPECT_TRUE(report->AddCell(std::to_string(row * 3) + " dB"));
                                    EXPECT_TRUE(report->EndRow());
                                }
                                EXPECT_TRUE(report->EndTable());
                                for (const std::string& image : images)
                                    EXPECT_TRUE(report->AddImage(image));
                                EXPECT_TRUE(report->EndData());
                                return S_OK;
                            }));
    }

    static CTestSite* s_site;
    static CMessageLoop* s_loop;
    zp::testing::ScratchDir m_dir;
    // Filled by the test from the names of the PDFs and read by TearDown, so it is empty until
    // both PDFs are there.
    std::set<pid_t> m_pids;
};
CTestSite* CarrowmossProcessTest::s_site = nullptr;
CMessageLoop* CarrowmossProcessTest::s_loop = nullptr;

TEST_F(CarrowmossProcessTest, TwoReportsAtOncePrintHeadlessAndLeaveNoFile)
{
    std::shared_ptr<CRemoteObject> objects[2];
    std::shared_ptr<IReportDocumentPrx> reports[2];
    // Both documents are created before either is filled, so that the two exist at the same time.
    for (int k = 0; k < 2; ++k)
    {
        std::shared_ptr<Ice::ObjectPrx> itf;
        ASSERT_HR(S_OK, CreateAutomationDocument(Zephrin::Carrowmoss::ProgIDReportDocument, "IReportDocument",
                                                 &objects[k], &itf));
        // The unchecked cast asks the remote side nothing. It relies on the interface name passed
        // to the creation above.
        reports[k] = Ice::uncheckedCast<IReportDocumentPrx>(itf);
    }
    Pour(reports[0], "Printed report");
    Pour(reports[1], "Published report");
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            reports[0]->JustPrint(21);
                            EXPECT_TRUE(reports[1]->PublishReport(21));
                            return S_OK;
                        }));
    // The proxies and then the objects are let go before the waits below, which expect the
    // programs to end by themselves.
    reports[0].reset();
    reports[1].reset();
    objects[0].reset();
    objects[1].reset();

    std::vector<fs::path> pdfs;
    ASSERT_TRUE(zp::testing::Eventually(
        [&]
        {
            // The lambda runs again at each poll. Without clearing, one file seen in two polls
            // would count as two.
            pdfs.clear();
            for (const auto& entry : fs::directory_iterator(m_dir / "pdf"))
                pdfs.push_back(entry.path());
            return pdfs.size() == 2;
        },
        20s));
    // A reference to the member, so that TearDown can still end these processes if a later check
    // fails.
    std::set<pid_t>& pids = m_pids;
    for (const fs::path& pdf : pdfs)
    {
        const std::string name = pdf.filename().string(); // Report-<pid>-1.pdf
        ASSERT_EQ(0u, name.rfind("Report-", 0)) << name;
        // stoi stops at the first character that is no digit: "Report-1234-1.pdf" gives
        // "1234-1.pdf" from position 7, and so 1234.
        pids.insert(std::stoi(name.substr(7)));
    }
    // A set holds equal numbers once, so two PDFs from one process would give a size of 1 here.
    EXPECT_EQ(2u, pids.size()) << "two processes";
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            for (const pid_t pid : pids)
                if (Running(pid))
                    return false;
            return true;
        },
        10s))
        << "both programs end";
    // Qt may keep its runtime folder there; no file of the report stays.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_dir / "tmp"))
        if (!entry.is_directory())
            left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << "data, output and image files are gone; left: "
                              << ::testing::PrintToString(left);

    std::string texts;
    for (const fs::path& pdf : pdfs)
    {
        const auto text = RunCommand("pdftotext -layout '" + pdf.string() + "' -");
        ASSERT_EQ(0, text.status) << text.output;
        const std::string& out = text.output;
        size_t at = 0;
        // The blank after "Row 1" keeps "Row 10" from matching. Each search starts where the last
        // text was found, and a missing text leaves the position alone so that the rest is still
        // checked.
        for (const char* expected : {"Header of", "report", "Text block of", "Row 1 ", "Row 40", "Footer of"})
        {
            const size_t found = out.find(expected, at);
            EXPECT_NE(std::string::npos, found) << expected << " in order in " << out;
            at = found == std::string::npos ? at : found;
        }
        texts += out;
        const char* shots = std::getenv("ZP_SCREENSHOT_DIR");
        const std::string folder = shots != nullptr ? shots : ZP_SHOTS;
        fs::create_directories(folder);
        // The folder is listed in no fixed order, so the content tells which PDF was printed and
        // which published.
        const bool printed = out.find("Printed report") != std::string::npos;
        RunCommand("pdftoppm -png -r 50 '" + pdf.string() + "' '" + folder + "/CarrowmossProcess" +
                   (printed ? "Printed" : "Published") + "'");
    }
    EXPECT_NE(std::string::npos, texts.find("Printed report"));
    EXPECT_NE(std::string::npos, texts.find("Published report"));
}
} // namespace
