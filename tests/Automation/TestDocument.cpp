// zp-test-document: a document program for the automation tests (Qt; offscreen in tests). Started with
// "-Automation" it publishes a document with ITestDocument and one recording facet per document interface
// of the system; every call of a recording facet becomes one line "IFacet.Operation(arg, ...)" appended to
// the file that ZP_TEST_DOCUMENT_LOG names. The report document's calls (IReportDocument) go instead, when
// ZP_TEST_DOCUMENT_REPORT_DIR names a folder, to "report-PID.txt" there: one stream per process.
// ZP_TEST_DOCUMENT_MODE makes a bad start: "exit-before-line", "no-line", "malformed-line",
// "exit-after-line". "-Regserver PROGID CLSID" registers the program under the ProgID (and "PROGID.1" with
// CurVer), "-Unregserver PROGID CLSID" removes that. Test code only.
#include "Common/CommandLineInfoKes.h"
#include "Remote/Automation.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/VariantWire.h"

#include "Com/Guid.h"
#include "Com/Variant.h"

#include "Carrowmoss.h"
#include "Fellgrave.h"
#include "Kestling.h"
#include "SpectrumAnalyzer.h"
#include "TestDocument.h"
#include "Tolvane.h"
#include "VariantSpelling.h"
#include "Wendle.h"
#include "Wendle3D.h"

#include <Ice/Ice.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

using namespace zp::remote;
using zp::test::Quote;
using zp::test::SpellDouble;
using zp::test::SpellVariant;

namespace
{
// Made by the first ShowWindow call. A QWidget must not outlive the QApplication, so main resets
// this pointer once the event loop has ended, instead of leaving it to static destruction.
std::unique_ptr<QWidget> g_window;
// Set by main before the bare adapter is activated and before the document is published, and not
// changed after that. It stays empty unless ZP_TEST_DOCUMENT_BARE is set.
std::string g_bareProxy;

// Opens the log anew for each line and closes it at the end of the statement, so the line has left
// the stream's buffer by the time the recorded call returns to its caller. With the variable unset
// or empty nothing is written, and a log that cannot be opened is passed over silently.
void Record(const std::string& line)
{
    static std::mutex mutex;
    const char* path = std::getenv("ZP_TEST_DOCUMENT_LOG");
    if (!path || !*path)
        return;
    // Keeps lines of different threads whole within this process only. Append mode puts the writes
    // at the end of the file, so a second process with the same log adds to it and does not
    // overwrite it.
    std::lock_guard lock(mutex);
    std::ofstream(path, std::ios::app) << line << "\n";
}

// The report document's stream: its own file per process when asked, else the common log.
void RecordReport(const std::string& line)
{
    // Read again at each call, and an empty value counts as unset.
    const char* dir = std::getenv("ZP_TEST_DOCUMENT_REPORT_DIR");
    if (!dir || !*dir)
    {
        Record(line);
        return;
    }
    // A mutex apart from the one in Record, because this branch writes to a different file.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // With the folder "out" and process 4711 the stream is "out/report-4711.txt". The folder has
    // to exist already: opening the stream creates the file but no directories.
    const auto path = std::filesystem::path(dir) / ("report-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path, std::ios::app) << line << "\n";
}

// The servant the tests steer the process with. It keeps no state of its own and works on g_window
// and g_bareProxy, so the instance on the published document and the one on the bare adapter act
// on the same window.
class CTestDocument final : public ZpTest::Automation::ITestDocument
{
public:
    std::string Echo(std::string text, const Ice::Current&) override { return text; }

    // A value that VariantFromWire refuses comes back as a null pointer, not as an exception.
    std::shared_ptr<Zephrin::Types::Variant> EchoVariant(std::shared_ptr<Zephrin::Types::Variant> value,
                                                         const Ice::Current&) override
    {
        // Through the COM core's VARIANT and back, as a program takes it.
        VARIANT v;
        // Gives the VARIANT a valid empty state, so that the VariantClear below, which runs on
        // both paths, is also correct after a failed conversion.
        VariantInit(&v);
        std::shared_ptr<Zephrin::Types::Variant> back;
        if (SUCCEEDED(VariantFromWire(value, &v)))
            (void)VariantToWire(v, back);
        (void)VariantClear(&v);
        return back;
    }

    // The same number that RecordReport puts in its file name, so a test can find the stream of
    // the process it talks to.
    int Pid(const Ice::Current&) override { return static_cast<int>(::getpid()); }

    // Widgets may be used only on the thread of the QApplication. This method relies on being
    // called there, which a test can check with OnGuiThread. The widget is made once: closing only
    // hides it, and a later call shows the same one again.
    void ShowWindow(const Ice::Current&) override
    {
        if (!g_window)
            g_window = std::make_unique<QWidget>();
        g_window->setWindowTitle("Test Document");
        g_window->show();
        SetUserControl(true);
    }

    // Ends the program even when no window was ever shown. The widget object itself stays until
    // main resets g_window.
    void CloseWindow(const Ice::Current&) override
    {
        if (g_window)
            g_window->close();
        // Run from the event loop, so this method has returned before the loop is told to stop and
        // main starts to take the runtime down.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    }

    // Blocks the very thread that serves the call. On the GUI thread this means that for the given
    // time no event and no other call is handled there; zero or a negative number returns at once.
    void Stall(int ms, const Ice::Current&) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    // The code becomes the result of exec in main and so the exit code of the process: Quit(7)
    // ends it with 7 after the normal teardown, while the quit() in CloseWindow gives 0. The timer
    // lets this call return first.
    void Quit(int code, const Ice::Current&) override
    {
        QTimer::singleShot(0, [code] { QCoreApplication::exit(code); });
    }

    // The application object belongs to the thread that made it, here the one that runs main, so
    // the comparison tells whether the call was brought to that thread.
    bool OnGuiThread(const Ice::Current&) override
    {
        return QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    // One text per open descriptor, number and target, such as "0 /dev/null". The order is the one
    // the directory gives, so a caller that compares two lists must not count on it.
    ZpTest::Automation::TextSeq Descriptors(const Ice::Current&) override
    {
        ZpTest::Automation::TextSeq out;
        std::error_code ec;
        // Walking the directory needs a descriptor too, which shows up in the list. If the
        // directory cannot be opened, the error code makes the loop empty and the answer has no
        // entries.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        {
            // A link that cannot be read leaves an empty target, and the descriptor is still
            // listed with its number.
            std::error_code linkError;
            const auto target = std::filesystem::read_symlink(entry.path(), linkError);
            out.push_back(entry.path().filename().string() + " " + target.string());
        }
        return out;
    }

    std::string BareProxy(const Ice::Current&) override { return g_bareProxy; }
};

// Records the calls of the performance history viewer's document.
class CRecordingPerformanceView final : public Zephrin::Kestling::IPerformanceStatisticsView
{
public:
    // Numbers are written plain and strings go through Quote, in the order of the signature. The
    // arguments 12, cid, srv, 5, P"1, 1 give IPerformanceStatisticsView.LaunchPSV(12, "cid",
    // "srv", 5, "P\"1", 1).
    void LaunchPSV(int uid, std::string classId, std::string server, int token, std::string label,
                   short units, const Ice::Current&) override
    {
        Record("IPerformanceStatisticsView.LaunchPSV(" + std::to_string(uid) + ", " + Quote(classId) + ", " +
               Quote(server) + ", " + std::to_string(token) + ", " + Quote(label) + ", " +
               std::to_string(units) + ")");
    }
    // The two doubles are written as numbers, not as calendar dates: 45000.25 stays 45000.25, so a
    // test can compare exactly what the call carried.
    void LaunchWithDates(int uid, std::string classId, std::string server, int token, std::string label,
                         double start, double stop, short units, const Ice::Current&) override
    {
        Record("IPerformanceStatisticsView.LaunchWithDates(" + std::to_string(uid) + ", " + Quote(classId) +
               ", " + Quote(server) + ", " + std::to_string(token) + ", " + Quote(label) + ", " +
               SpellDouble(start) + ", " + SpellDouble(stop) + ", " + std::to_string(units) + ")");
    }
    // A null pointer for the names is recorded as Variant(null), so a call without them still
    // leaves its line.
    void LaunchPSVWithThreshNames(int uid, std::string classId, std::string server, int token,
                                  std::string label, short units,
                                  std::shared_ptr<Zephrin::Types::Variant> names,
                                  const Ice::Current&) override
    {
        Record("IPerformanceStatisticsView.LaunchPSVWithThreshNames(" + std::to_string(uid) + ", " +
               Quote(classId) + ", " + Quote(server) + ", " + std::to_string(token) + ", " + Quote(label) +
               ", " + std::to_string(units) + ", " + SpellVariant(names) + ")");
    }
    // The dates stand before the units and the names come last, as in the signature; a test that
    // builds the expected line has to keep that order.
    void LaunchWithDatesAndThreshNames(int uid, std::string classId, std::string server, int token,
                                       std::string label, double start, double stop, short units,
                                       std::shared_ptr<Zephrin::Types::Variant> names,
                                       const Ice::Current&) override
    {
        Record("IPerformanceStatisticsView.LaunchWithDatesAndThreshNames(" + std::to_string(uid) + ", " +
               Quote(classId) + ", " + Quote(server) + ", " + std::to_string(token) + ", " + Quote(label) +
               ", " + SpellDouble(start) + ", " + SpellDouble(stop) + ", " + std::to_string(units) + ", " +
               SpellVariant(names) + ")");
    }
    // Other recorders have an operation of this name too, and only the interface name in front
    // tells their lines apart.
    void SetFreqRange(double start, double stop, const Ice::Current&) override
    {
        Record("IPerformanceStatisticsView.SetFreqRange(" + SpellDouble(start) + ", " + SpellDouble(stop) +
               ")");
    }
};

// Records the calls of the live spectrum viewer's document.
class CRecordingWendle final : public Zephrin::Wendle::IWendle
{
public:
    // Here the token comes before the server, whereas the launch calls of this interface have the
    // server first.
    void WendleHistorical(int uid, int token, std::string server, const Ice::Current&) override
    {
        Record("IWendle.WendleHistorical(" + std::to_string(uid) + ", " + std::to_string(token) + ", " +
               Quote(server) + ")");
    }
    void LaunchWendle(int uid, std::string classId, std::string server, int token, std::string label,
                      int card, short unused, short units, const Ice::Current&) override
    {
        Record("IWendle.LaunchWendle(" + LaunchArgs(uid, classId, server, token, label, card, unused, units) +
               ")");
    }
    // The line is that of LaunchWendle with the names added at the end, under its own operation
    // name.
    void LaunchMVWithThreshNames(int uid, std::string classId, std::string server, int token,
                                 std::string label, int card, short unused, short units,
                                 std::shared_ptr<Zephrin::Types::Variant> names, const Ice::Current&) override
    {
        Record("IWendle.LaunchMVWithThreshNames(" +
               LaunchArgs(uid, classId, server, token, label, card, unused, units) + ", " +
               SpellVariant(names) + ")");
    }
    void MVHistoricalWithThreshNames(int uid, int token, std::string server,
                                     std::shared_ptr<Zephrin::Types::Variant> names,
                                     const Ice::Current&) override
    {
        Record("IWendle.MVHistoricalWithThreshNames(" + std::to_string(uid) + ", " + std::to_string(token) +
               ", " + Quote(server) + ", " + SpellVariant(names) + ")");
    }

private:
    // Spells the eight arguments that both launch calls share, without parentheses, so that the
    // caller can close the list or add to it. The argument named unused is recorded like the
    // others, which lets a test see what a client sends in it.
    static std::string LaunchArgs(int uid, const std::string& classId, const std::string& server, int token,
                                  const std::string& label, int card, short unused, short units)
    {
        return std::to_string(uid) + ", " + Quote(classId) + ", " + Quote(server) + ", " +
               std::to_string(token) + ", " + Quote(label) + ", " + std::to_string(card) + ", " +
               std::to_string(unused) + ", " + std::to_string(units);
    }
};

// Records the calls of the 3D monitoring view's document.
class CRecordingWendle3D final : public Zephrin::Wendle3D::IWendle3D
{
public:
    void FATMV3DHistorical(int uid, int token, std::string server, const Ice::Current&) override
    {
        Record("IWendle3D.FATMV3DHistorical(" + std::to_string(uid) + ", " + std::to_string(token) + ", " +
               Quote(server) + ")");
    }
    void FAPMV3DHistorical(int uid, int token, std::string server, const Ice::Current&) override
    {
        Record("IWendle3D.FAPMV3DHistorical(" + std::to_string(uid) + ", " + std::to_string(token) + ", " +
               Quote(server) + ")");
    }
    // The three arrays are spelled independently, and count is written as it was sent: it is not
    // compared with the number of elements in them.
    void LaunchWendle3D(int uid, std::string classId, std::string server, int token,
                        std::shared_ptr<Zephrin::Types::Variant> names,
                        std::shared_ptr<Zephrin::Types::Variant> cards,
                        std::shared_ptr<Zephrin::Types::Variant> ports, short count, short units,
                        const Ice::Current&) override
    {
        Record("IWendle3D.LaunchWendle3D(" + std::to_string(uid) + ", " + Quote(classId) + ", " +
               Quote(server) + ", " + std::to_string(token) + ", " + SpellVariant(names) + ", " +
               SpellVariant(cards) + ", " + SpellVariant(ports) + ", " + std::to_string(count) + ", " +
               std::to_string(units) + ")");
    }
};

// Records the calls of the demodulation analyzer's document.
class CRecordingDemodAnalyzer final : public Zephrin::Tolvane::IDemodAnalyzer
{
public:
    // The units stand before the port name here, the other way round than units and label in
    // LaunchPSV.
    void LaunchDemodAnalyzer(int uid, std::string classId, std::string server, int token, short units,
                             std::string portName, const Ice::Current&) override
    {
        Record("IDemodAnalyzer.LaunchDemodAnalyzer(" + std::to_string(uid) + ", " + Quote(classId) + ", " +
               Quote(server) + ", " + std::to_string(token) + ", " + std::to_string(units) + ", " +
               Quote(portName) + ")");
    }
    void LaunchDemodAnalyzerSnapshot(int uid, int token, std::string server, const Ice::Current&) override
    {
        Record("IDemodAnalyzer.LaunchDemodAnalyzerSnapshot(" + std::to_string(uid) + ", " +
               std::to_string(token) + ", " + Quote(server) + ")");
    }
    // Quote doubles each backslash, so the path C:\a.dat appears in the log as "C:\\a.dat".
    void LaunchDemodAnalyzerImport(std::string path, int token, std::string server,
                                   const Ice::Current&) override
    {
        Record("IDemodAnalyzer.LaunchDemodAnalyzerImport(" + Quote(path) + ", " + std::to_string(token) +
               ", " + Quote(server) + ")");
    }
    // The bounds are neither checked nor sorted: a lowest value above the highest is recorded just
    // as it came.
    void SetFreqRange(double lowest, double highest, const Ice::Current&) override
    {
        Record("IDemodAnalyzer.SetFreqRange(" + SpellDouble(lowest) + ", " + SpellDouble(highest) + ")");
    }
    void SetJBNModelNumber(std::string model, const Ice::Current&) override
    {
        Record("IDemodAnalyzer.SetJBNModelNumber(" + Quote(model) + ")");
    }
};

// Records the calls of the outside spectrum analyzer viewer's document.
class CRecordingSpectrumAnalyzer final : public Zephrin::SpectrumAnalyzer::ISpectrumAnalyzer
{
public:
    // As with LaunchDemodAnalyzer, the units come before the text argument at the end.
    void Launch(int uid, std::string classId, std::string server, int token, short units, std::string label,
                const Ice::Current&) override
    {
        Record("ISpectrumAnalyzer.Launch(" + std::to_string(uid) + ", " + Quote(classId) + ", " +
               Quote(server) + ", " + std::to_string(token) + ", " + std::to_string(units) + ", " +
               Quote(label) + ")");
    }
    void LaunchSnapshot(int uid, int token, std::string server, const Ice::Current&) override
    {
        Record("ISpectrumAnalyzer.LaunchSnapshot(" + std::to_string(uid) + ", " + std::to_string(token) +
               ", " + Quote(server) + ")");
    }
    void SetFreqRange(double start, double stop, const Ice::Current&) override
    {
        Record("ISpectrumAnalyzer.SetFreqRange(" + SpellDouble(start) + ", " + SpellDouble(stop) + ")");
    }
    void SetModelNumber(std::string model, const Ice::Current&) override
    {
        Record("ISpectrumAnalyzer.SetModelNumber(" + Quote(model) + ")");
    }
};

// Records the calls of the enhanced alarm view's document.
class CRecordingFellgrave final : public Zephrin::Fellgrave::IFellgrave
{
public:
    // The token leads and the uid is fourth, unlike in the other recorders. existOnly is an int,
    // so it appears as a number and not as true or false.
    void Run(int token, std::string server, std::string label, int uid,
             std::shared_ptr<Zephrin::Types::Variant> ids, int existOnly, short units,
             const Ice::Current&) override
    {
        Record("IFellgrave.Run(" + std::to_string(token) + ", " + Quote(server) + ", " + Quote(label) + ", " +
               std::to_string(uid) + ", " + SpellVariant(ids) + ", " + std::to_string(existOnly) + ", " +
               std::to_string(units) + ")");
    }
    // The names follow the units at the very end, so the line begins with the same arguments as
    // that of Run.
    void RunWithThreshNames(int token, std::string server, std::string label, int uid,
                            std::shared_ptr<Zephrin::Types::Variant> ids, int existOnly, short units,
                            std::shared_ptr<Zephrin::Types::Variant> names, const Ice::Current&) override
    {
        Record("IFellgrave.RunWithThreshNames(" + std::to_string(token) + ", " + Quote(server) + ", " +
               Quote(label) + ", " + std::to_string(uid) + ", " + SpellVariant(ids) + ", " +
               std::to_string(existOnly) + ", " + std::to_string(units) + ", " + SpellVariant(names) + ")");
    }
    void SetFreqRange(double start, double stop, const Ice::Current&) override
    {
        Record("IFellgrave.SetFreqRange(" + SpellDouble(start) + ", " + SpellDouble(stop) + ")");
    }
};

// Records the calls of the report program's document; every BOOL method answers TRUE, as the program's
// record methods do.
class CRecordingReport final : public Zephrin::Carrowmoss::IReportDocument
{
public:
    // No report state is kept: a cell outside a table or an EndRow without a StartRow is recorded
    // and answered like any other call. Whether the sequence makes sense is left to the test that
    // reads the stream.
    bool AddCell(std::string text, const Ice::Current&) override { return Text("AddCell", text); }
    bool AddHeader(std::string text, const Ice::Current&) override { return Text("AddHeader", text); }
    bool AddFooter(std::string text, const Ice::Current&) override { return Text("AddFooter", text); }
    bool AddTextBlock(std::string text, const Ice::Current&) override { return Text("AddTextBlock", text); }
    bool AddImage(std::string path, const Ice::Current&) override { return Text("AddImage", path); }
    bool StartTable(const Ice::Current&) override { return Bare("StartTable"); }
    bool StartRow(const Ice::Current&) override { return Bare("StartRow"); }
    bool EndRow(const Ice::Current&) override { return Bare("EndRow"); }
    bool EndTable(const Ice::Current&) override { return Bare("EndTable"); }
    bool EndData(const Ice::Current&) override { return Bare("EndData"); }
    bool InitReport(const Ice::Current&) override { return Bare("InitReport"); }
    // Takes a number, which neither Text nor Bare can spell, so the line is built here.
    bool PublishReport(short number, const Ice::Current&) override
    {
        RecordReport("IReportDocument.PublishReport(" + std::to_string(number) + ")");
        return true;
    }
    void JustPrint(short number, const Ice::Current&) override
    {
        RecordReport("IReportDocument.JustPrint(" + std::to_string(number) + ")");
    }
    bool AddFormattedCell(std::string text, const Ice::Current&) override
    {
        return Text("AddFormattedCell", text);
    }
    // This operation and the two below have no result in the interface, so the helper's TRUE is
    // dropped.
    void AddTitle(std::string title, const Ice::Current&) override { (void)Text("AddTitle", title); }
    void StartRepeat(const Ice::Current&) override { (void)Bare("StartRepeat"); }
    void EndRepeat(const Ice::Current&) override { (void)Bare("EndRepeat"); }

private:
    // The operation name is passed by hand and is all that identifies the call in the stream, so
    // it has to equal the name of the calling method. AddCell with the text a"b gives
    // IReportDocument.AddCell("a\"b").
    static bool Text(const char* operation, const std::string& text)
    {
        RecordReport(std::string("IReportDocument.") + operation + "(" + Quote(text) + ")");
        return true;
    }
    // Keeps the empty parentheses, so calls without arguments have the same form as the others:
    // IReportDocument.StartTable().
    static bool Bare(const char* operation)
    {
        RecordReport(std::string("IReportDocument.") + operation + "()");
        return true;
    }
};

// Works for both switches. The result is the exit code: 2 for wrong arguments, 1 when the
// registration or its removal fails, 0 on success. main calls it before Qt and the remote runtime
// are started, so nothing in here may rely on either.
int Register(const CCommandLineInfoKes& cmd, bool remove)
{
    if (cmd.m_params.size() != 2)
    {
        std::fprintf(stderr, "zp-test-document: -Regserver PROGID CLSID\n");
        return 2;
    }
    CLSID clsid{};
    if (FAILED(GUIDFromString(cmd.m_params[1], &clsid)))
    {
        std::fprintf(stderr, "zp-test-document: %s is no class id\n", cmd.m_params[1].c_str());
        return 2;
    }
    // For the ProgID "Zp.Test" the class is registered as "Zp.Test.1", and "Zp.Test" becomes the
    // name without a version.
    const std::string versioned = cmd.m_params[0] + ".1";
    zp::com::ClassRegistration registration;
    registration.clsid = clsid;
    registration.description = "Zephrin test document";
    registration.progId = versioned;
    registration.versionIndependentProgId = cmd.m_params[0];
    std::error_code ec;
    // The kernel's link gives the absolute path of the running program, whatever the working
    // directory or argv[0] was. Only registering uses it; a removal needs just the registration
    // record.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const HRESULT hr =
        remove ? UnregisterAutomationDocument(registration) : RegisterAutomationDocument(registration, self);
    if (FAILED(hr))
        std::fprintf(stderr, "zp-test-document: registration failed: %s\n", HResultText(hr).c_str());
    return FAILED(hr) ? 1 : 0;
}

void Sleep(std::chrono::seconds s)
{
    std::this_thread::sleep_for(s);
}
} // namespace

// Goes from the cheap decisions to the costly ones: registration, the check for -Automation, the
// bad starts, then Qt, the runtime and the document. Exit code 1 means a failed registration,
// runtime start or publishing, 2 a wrong command line, 3 and 4 are bad starts, and otherwise the
// code comes from the event loop.
int main(int argc, char* argv[])
{
    CCommandLineInfoKes cmd;
    cmd.ParseCommandLine(argc, argv);
    // The second argument is false for registering and true for removing; if both were set,
    // registering would win.
    if (cmd.m_bRegisterOnly || cmd.m_nShellCommand == CCommandLineInfoKes::AppUnregister)
        return Register(cmd, !cmd.m_bRegisterOnly);
    if (!cmd.m_bRunAutomated)
    {
        std::fprintf(stderr, "zp-test-document: runs only as a document (-Automation)\n");
        return 2;
    }
    // A std::string must not be made from a null pointer, hence the test. A mode that no branch
    // below knows leads to a normal start.
    const std::string mode = std::getenv("ZP_TEST_DOCUMENT_MODE") ? std::getenv("ZP_TEST_DOCUMENT_MODE") : "";
    if (mode == "exit-before-line")
        return 3;
    // The process stays alive but silent for two minutes, so whoever started it sees neither a
    // line nor an early end and has to give up by its own time limit.
    if (mode == "no-line")
    {
        Sleep(std::chrono::seconds(120));
        return 0;
    }
    if (mode == "malformed-line")
    {
        const char text[] = "12 not a proxy\n";
        // Written straight to descriptor 3 without a buffer, so the line is out before the sleep.
        // The array has 16 bytes with its terminating null; 15 are sent, the last of them the
        // newline.
        [[maybe_unused]] const ssize_t n = ::write(3, text, sizeof text - 1);
        Sleep(std::chrono::seconds(120));
        return 0;
    }

    QApplication app(argc, argv);
    int exitCode = 0;
    {
        // Lives in an inner block, so it is destroyed before the QApplication. The runtime gets
        // its address, and therefore each way out of the block after a successful Initialize calls
        // Uninitialize first.
        CQtApartment apartment;
        if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &apartment,
                                              ProcessRole::Client)))
            return 1;
        // One more mode: the runtime comes up, but the only line goes to standard output and no
        // document is published. The flush sends it before the teardown, as output to a pipe is
        // otherwise held back in the buffer.
        if (mode == "stdout-line")
        {
            std::printf("ready\n");
            std::fflush(stdout);
            CRemoteRuntime::Uninitialize();
            return 0;
        }
        // Set before publishing, so that it is in place before a first caller can reach the
        // document. It only stops the event loop and leaves the teardown to the end of main.
        SetProgramQuit([] { QCoreApplication::quit(); });
        std::shared_ptr<Ice::Communicator> bare;
        // The variable only has to exist; an empty value switches this on as well.
        if (std::getenv("ZP_TEST_DOCUMENT_BARE"))
        {
            Ice::InitializationData init;
            // A copy of the runtime's properties, so the second communicator starts with the same
            // settings but owns its set.
            init.properties = CRemoteRuntime::Communicator()->getProperties()->clone();
            bare = Ice::initialize(init);
            // Bound to the loopback host and without a port, so the system picks a free one. The
            // proxy string made below carries the port that was really chosen.
            auto adapter = bare->createObjectAdapterWithEndpoints(
                "Bare", CRemoteRuntime::Setting("Zephrin.Transport", "ssl") + " -h 127.0.0.1");
            g_bareProxy = bare->proxyToString(
                adapter->add(std::make_shared<CTestDocument>(), Ice::stringToIdentity("bare")));
            // The same identity with a facet name: a client that has the bare proxy gets to this
            // servant by asking for the facet.
            adapter->addFacet(std::make_shared<CRecordingReport>(), Ice::stringToIdentity("bare"),
                              "IReportDocument");
            // Activated last, since requests are held back until then and so find both servants in
            // place.
            adapter->activate();
        }
        CObjectFacets document;
        // The key is the facet name that clients ask for. For the recorders it is also the prefix
        // of their lines, so the two have to be kept equal.
        document.facets["ITestDocument"] = std::make_shared<CTestDocument>();
        document.facets["IPerformanceStatisticsView"] = std::make_shared<CRecordingPerformanceView>();
        document.facets["IWendle"] = std::make_shared<CRecordingWendle>();
        document.facets["IWendle3D"] = std::make_shared<CRecordingWendle3D>();
        document.facets["IDemodAnalyzer"] = std::make_shared<CRecordingDemodAnalyzer>();
        document.facets["ISpectrumAnalyzer"] = std::make_shared<CRecordingSpectrumAnalyzer>();
        document.facets["IReportDocument"] = std::make_shared<CRecordingReport>();
        document.facets["IFellgrave"] = std::make_shared<CRecordingFellgrave>();
        if (const HRESULT hr = PublishAutomationDocument(document); FAILED(hr))
        {
            std::fprintf(stderr, "zp-test-document: cannot publish: %s\n", HResultText(hr).c_str());
            CRemoteRuntime::Uninitialize();
            return 1;
        }
        // Reached only after publishing succeeded. Each process adds one line, so the number of
        // lines tells how many documents were really started.
        if (const char* starts = std::getenv("ZP_TEST_DOCUMENT_STARTS"); starts && *starts)
            std::ofstream(starts, std::ios::app) << "started\n";
        // The document has been published, but the process leaves without running the event loop,
        // so a client is left with a proxy to a program that is gone.
        if (mode == "exit-after-line")
        {
            CRemoteRuntime::Uninitialize();
            return 4;
        }
        // Returns after CloseWindow, Quit or the handler given to SetProgramQuit has stopped the
        // loop.
        exitCode = QApplication::exec();
        g_window.reset();
        // An Ice communicator has to be destroyed explicitly before its last reference goes; this
        // also stops its adapter from taking calls.
        if (bare)
            bare->destroy();
        CRemoteRuntime::Uninitialize();
    }
    return exitCode;
}
