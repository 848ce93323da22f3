// The viewer's application (its start, the connect step with its error report, exit, the start's settings,
// the hand-over of the data view) and its KEY:VALUE command line, against stand-ins of the servers. No
// widgets; the registration switches run as the program itself.
#include "KestlingFakes.h"

#include "Client/Kestling/CommandLineInfoKes.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"

#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"
#include "ScratchHives.h"
#include "Ui/RecordingUiService.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

namespace
{
constexpr const char* kKv1Front = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKv1Clsid = "{76AD7402-98B0-11D1-B72F-00E0290ED062}";
constexpr const char* kKv1Section = "Software\\Kestrow\\Morvane Performance History\\All Versions";
constexpr const char* kKv1UnableToConnect = "Unable to connect.";

bool Kv1HasClassesKey(const std::string& path)
{
    zp::reg::CRegistryKey key;
    // Every error counts as absent, not just a key that was not found, so a false answer does not
    // say why the key could not be opened.
    return zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key) == ERROR_SUCCESS;
}

// The arguments go into a shell command without quotes: a space separates two of them, and a
// character special to the shell would need quoting by the caller.
int Kv1RunViewer(const std::string& arguments)
{
    // No display: a window would fail to open and the start with it.
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=minimal '" ZP_KESTLING_PROGRAM "' " + arguments +
        " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, from which the exit code has to be extracted. Anything
    // but a normal exit becomes -1, so it cannot pass for the 0 the tests ask for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Codes such as 0x80044310 are too large for a signed 32-bit value, so they are passed unsigned
// and cast here, which keeps the case tables free of casts.
HRESULT Kv1Code(std::uint32_t value)
{
    return static_cast<HRESULT>(value);
}

// The parse of one command line as the program runs it (argv[0] first).
LaunchParameters Kv1Parse(std::vector<std::string> args, kestling::CCommandLineInfoKes** keep = nullptr)
{
    // Both objects are static because the parser is built on params and a caller may keep a
    // pointer to it. That pointer holds until the next Kv1Parse call, which replaces the parser;
    // the returned parameters are a copy.
    static LaunchParameters params;
    static std::unique_ptr<kestling::CCommandLineInfoKes> cmd;
    params = {};
    cmd = std::make_unique<kestling::CCommandLineInfoKes>(params);
    // The program name has to go in before the pointers are collected, since inserting moves the
    // strings and would leave earlier c_str pointers dangling.
    args.insert(args.begin(), "Kestling");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    cmd->ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (keep)
        *keep = cmd.get();
    return params;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
class KestlingViewer1App : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        // The base class comes first, because the secrets path is built from m_dir.
        ScratchHivesTest::SetUp();
        qputenv("ZP_SECRETS", (m_dir / "secrets").c_str());
        m_app.SetFrame(&m_frame);
        m_app.SetServerInfoSource(FakePSVServerInfo);
        m_app.SetCheckPause([] {});
        // The same port and token that Connect passes below.
        m_app.SetPortUid(77);
        m_app.SetToken(4242);
    }
    void TearDown() override
    {
        // The variable is process-wide, so it is removed here and does not point later tests at
        // this test's directory.
        qunsetenv("ZP_SECRETS");
        ScratchHivesTest::TearDown();
    }
    BOOL Connect() { return m_app.ConnectToServer(77, kKv1Front, "srv", 4242, "P"); }

    // The server and the frame are declared before the application that uses them, so they are
    // destroyed after it.
    CFakePSVServer m_server;
    CFakePSVFrame m_frame;
    CPerformanceStatisticsViewApp m_app{m_server};
    zp::ui::CRecordingUiService m_ui;
};

TEST_F(KestlingViewer1App, RegserverAfterASlashOrADashRegistersWithoutAWindowAndUnregserverIsSilent)
{
    for (const char* argument : {"-Regserver", "/regserver", "-REGSERVER"})
    {
        ASSERT_EQ(0, Kv1RunViewer(argument)) << argument;
        EXPECT_TRUE(Kv1HasClassesKey(std::string("CLSID\\") + kKv1Clsid + "\\LocalServer32")) << argument;
        EXPECT_TRUE(Kv1HasClassesKey("PerformanceHistoryView.Document")) << argument;
        // Unregistering in every round makes the next round start without the keys; otherwise its
        // checks could pass on what the round before had left.
        ASSERT_EQ(0, Kv1RunViewer("-Unregserver")) << argument;
        EXPECT_FALSE(Kv1HasClassesKey(std::string("CLSID\\") + kKv1Clsid)) << argument;
    }
    // A KEY:VALUE switch after it (the last word): nothing registered, and the program still ends.
    ASSERT_EQ(0, Kv1RunViewer("-Regserver -NODE:5"));
    EXPECT_FALSE(Kv1HasClassesKey(std::string("CLSID\\") + kKv1Clsid));
}

TEST_F(KestlingViewer1App, TheStartPlanOfEachCommandLine)
{
    // The flags stand in the order register, end after registering, unregister, publish the
    // document, launch from the command line.
    struct Case
    {
        std::vector<std::string> args;
        bool reg, end, unregister, publish, launch;
    };
    // Order decides most of these. A later -Regserver cancels an earlier KEY:VALUE and registers;
    // a later KEY:VALUE stops the registration, but the program still ends. In the same way
    // -Automation and -NODE:2 give way to whichever comes last.
    const Case cases[] = {
        {{"-Regserver"}, true, true, false, false, false},
        {{"-TOKEN:5", "-Regserver"}, true, true, false, false, false}, // the switch clears the seen flag
        {{"-Regserver", "-NODE:5"}, false, true, false, false, false},
        {{"-Unregserver"}, false, false, true, false, false},
        {{"-Automation"}, false, false, false, true, false},
        {{"-TOKEN:1", "-NODE:2", "-IP:srv", "-QUERY:3"}, false, false, false, false, true},
        {{"-Automation", "-NODE:2"}, false, false, false, false, true},
        {{"-NODE:2", "-Automation"}, false, false, false, true, false},
        {{}, false, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        kestling::CCommandLineInfoKes* cmd = nullptr;
        const LaunchParameters params = Kv1Parse(c.args, &cmd);
        // The plan needs both results of the parse: the switches from the parser object and the
        // seen flag from the parameters.
        const CPSVStartPlan plan = PlanKestlingStart(*cmd, params);
        const std::string name = c.args.empty() ? "(none)" : c.args[0] + "...";
        EXPECT_EQ(c.reg, plan.bRegister) << name;
        EXPECT_EQ(c.end, plan.bEndAfterRegistering) << name;
        EXPECT_EQ(c.unregister, plan.bUnregister) << name;
        EXPECT_EQ(c.publish, plan.bPublishDocument) << name;
        EXPECT_EQ(c.launch, plan.bCommandLineLaunch) << name;
    }
}

TEST_F(KestlingViewer1App, AMissingPasswordShowsTheServerInformationTextAndMakesNothing)
{
    zp::reg::CSecretStore store;
    ASSERT_EQ(ERROR_SUCCESS, store.Set("Extra1", "zpclient"));
    ASSERT_EQ(ERROR_SUCCESS, store.Set("Extra2", ""));
    // This replaces the fixture's fake source, so that the connect depends on the two values just
    // stored.
    m_app.SetServerInfoSource([](const std::string& machine) { return CViewerServerInfo::Build(machine); });
    EXPECT_FALSE(Connect());
    ASSERT_EQ(1u, m_ui.messageBoxes.size());
    EXPECT_EQ("Cannot initialize Zephrin Client. Server information is missing in the registry!",
              m_ui.messageBoxes[0].text);
    // The information is checked before the server is touched: no view is created and no
    // permission object made, which is also why the exit below has nothing to disconnect.
    EXPECT_EQ(0, m_server.record.creations);
    EXPECT_EQ(0, m_server.record.permissionsMade);
    EXPECT_EQ(0, m_frame.quits); // the launch decides what follows
    m_app.ExitInstance();
    EXPECT_EQ(0, m_server.record.disconnects);
}

TEST_F(KestlingViewer1App, ABusyCreationIsAskedAgainEvery200MsForAtMost180Seconds)
{
    struct Case
    {
        const char* name;
        std::int64_t busyForMs; // -1: for ever
        bool connected;
        // One pause for each 200 ms: 1000 / 200 = 5, after which the sixth attempt succeeds, and
        // 180000 / 200 = 900 when the server stays busy.
        int pauses;
    };
    for (const Case& c : {Case{"busy for 1 s", 1000, true, 5}, Case{"busy for ever", -1, false, 900}})
    {
        CFakePSVConnectRig rig;
        rig.app.SetServerInfoSource(FakePSVServerInfo);
        // The clock starts at 5000 and not at 0, so the limit holds only if it is measured from
        // the first attempt.
        std::int64_t now = 5000;
        std::vector<int> pauses;
        rig.app.SetBusyRetryClock([&] { return now; },
                                  [&](int ms)
                                  {
                                      pauses.push_back(ms);
                                      // The pause itself moves the clock on, so three minutes of
                                      // retries pass without real waiting.
                                      now += ms;
                                  });
        // The answer is worked out anew at each creation from the current value of now, which the
        // lambda holds by reference.
        rig.server.createAnswer = [&]
        { return c.busyForMs < 0 || now - 5000 < c.busyForMs ? RPC_E_SERVERCALL_RETRYLATER : S_OK; };
        zp::ui::CRecordingUiService ui;
        EXPECT_EQ(c.connected, rig.app.ConnectToServer(77, kKv1Front, "srv", 1, "P") != FALSE) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(c.pauses), pauses.size()) << c.name;
        // all_of is also true for an empty list; the count checked just before rules that out.
        EXPECT_TRUE(std::all_of(pauses.begin(), pauses.end(), [](int ms) { return ms == 200; })) << c.name;
        if (c.connected)
        {
            EXPECT_TRUE(ui.messageBoxes.empty()) << c.name;
            EXPECT_EQ(0, rig.frame.quits) << c.name;
        }
        else
        {
            ASSERT_EQ(1u, ui.messageBoxes.size()) << c.name;
            // When the time is up, the text is built from the last busy code, so the user sees the
            // server's own reason together with the connect sentence.
            EXPECT_EQ(CPerformanceStatisticsViewApp::ErrorMessageFor(RPC_E_SERVERCALL_RETRYLATER,
                                                                     kKv1UnableToConnect),
                      ui.messageBoxes[0].text);
            EXPECT_EQ(1, rig.frame.quits) << c.name;
            EXPECT_EQ(180000, now - 5000) << c.name;
        }
    }
}

TEST_F(KestlingViewer1App, ConnectFailuresShowTheirTextAndEndTheViewer)
{
    struct Case
    {
        const char* name;
        HRESULT create;
        HRESULT connect;
        // One scripted code is enough for many checks: the case that never connects lists a single
        // entry and still makes 251 checks, the first and 250 repeats.
        std::deque<HRESULT> checks;
        std::string message;
        int checksMade;
    };
    // The cases fail at different stages: the creation, the connect call, or the checks that
    // follow a good connect. Checks are made only in the last of these, so the others expect 0.
    const Case cases[] = {
        {"no free connection",
         S_OK,
         Kv1Code(0x80044310),
         {},
         "The maximum number of connections has been reached.  Please try again later. ",
         0},
        {"no permission",
         S_OK,
         Kv1Code(0x80044005),
         {},
         "You do not have permission to launch Performance History. Please contact your system administrator "
         "for more information.\n",
         0},
        {"the card never connects", S_OK, S_OK, {Kv1Code(0x80044023)}, "  Unable to connect.", 251},
        {"the server is gone",
         Kv1Code(0x800706BA),
         S_OK,
         {},
         "Error communcating with the server.  Check the status of the Zephrin server.",
         0},
    };
    for (const Case& c : cases)
    {
        CFakePSVConnectRig rig(c.create, c.connect, c.checks);
        rig.app.SetServerInfoSource(FakePSVServerInfo);
        zp::ui::CRecordingUiService ui;
        EXPECT_FALSE(rig.app.ConnectToServer(1, kKv1Front, "srv", 1, "P")) << c.name;
        ASSERT_EQ(1u, ui.messageBoxes.size()) << c.name;
        EXPECT_EQ(c.message, ui.messageBoxes[0].text) << c.name;
        EXPECT_EQ(1, rig.frame.quits) << c.name;
        EXPECT_EQ(c.checksMade, rig.server.record.checks) << c.name;
        // Exit: a view that was made is disconnected even after its connect failed; none is not.
        rig.app.ExitInstance();
        EXPECT_EQ(FAILED(c.create) ? 0 : 1, rig.server.record.disconnects) << c.name;
    }
}

TEST_F(KestlingViewer1App, AnUnknownCodeGivesTheGenericTextWithItsNumber)
{
    // A code without a text of its own gets the general sentence and its number in hexadecimal. A
    // known one, like 0x80044000 below, gets its own sentence followed by the text passed in.
    const std::string text = CPerformanceStatisticsViewApp::ErrorMessageFor(Kv1Code(0x80049999), "Unable");
    EXPECT_EQ(0u, text.find("A message error occurred.\n")) << text;
    EXPECT_NE(std::string::npos, text.find("HRESULT = 0x80049999")) << text;
    EXPECT_EQ("Database threw an exception. Request failed.",
              CPerformanceStatisticsViewApp::ErrorMessageFor(Kv1Code(0x80044000), "Request failed."));
}

TEST_F(KestlingViewer1App, TheChartPropertiesFlagFollowsTheFirstCharacter)
{
    struct Case
    {
        const char* value; // null: no "Chart" key
        bool flag;
    };
    int section = 0;
    for (const Case& c :
         {Case{"1", true}, Case{"10", true}, Case{"0", false}, Case{"", false}, Case{nullptr, false}})
    {
        // A section of its own for each case.
        const std::string path = std::string(kKv1Section) + std::to_string(++section) + "\\Settings";
        if (c.value)
        {
            HKEY chart = CreateKey(HKEY_CURRENT_USER, path + "\\Chart");
            // The zero is appended because the string's size sets how much is stored, and REG_SZ
            // data should include its terminator.
            SetValue(chart, "Chart Properties", REG_SZ, std::string(c.value) + '\0');
            RegCloseKey(chart);
        }
        CFakePSVServer server;
        CPerformanceStatisticsViewApp app(server);
        // The path has to be set before LoadSettings, which reads from it. The application is new
        // in each round, so the flag cannot be left over from the case before.
        app.SetSectionKeyPath(path);
        app.LoadSettings();
        EXPECT_EQ(c.flag, app.GetChartPropertiesFlag()) << (c.value ? c.value : "(no key)");
    }
}

TEST_F(KestlingViewer1App, EachHandOverOfTheDataViewIsTakenByOneWorker)
{
    EXPECT_EQ(E_POINTER, m_app.MarshalDataInterface()); // no connection
    EXPECT_EQ(nullptr, m_app.TakeMarshalledDataView());
    ASSERT_TRUE(Connect());
    // The hand-over has room for one view. Marshalling fills it, a second marshal before the take
    // is refused with E_UNEXPECTED, and taking it empties it, so a second take gives null.
    EXPECT_EQ(S_OK, m_app.MarshalDataInterface());
    EXPECT_EQ(E_UNEXPECTED, m_app.MarshalDataInterface()); // the last one is still untaken
    std::shared_ptr<IPSVDataView> view;
    std::thread worker([&] { view = m_app.TakeMarshalledDataView(); });
    // The join comes before view is read here, since the other thread writes it without a lock.
    worker.join();
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(nullptr, m_app.TakeMarshalledDataView());
    // This hand-over is left untaken on purpose: the exit has to drop it, so the take after it
    // gives null.
    EXPECT_EQ(S_OK, m_app.MarshalDataInterface());
    // The worker's view stays usable after the exit released the application's.
    m_app.ExitInstance();
    EXPECT_EQ(nullptr, m_app.TakeMarshalledDataView());
    EXPECT_EQ(S_OK, view->PSVAbortMultTrace());
    // One disconnect in all, although the worker's pointer still keeps the view alive after the
    // exit.
    EXPECT_EQ(1, m_server.record.disconnects);
}

// ---------------------------------------------------------------------------------------------------------
class KestlingViewer1CmdLine : public ::testing::Test
{
};

TEST_F(KestlingViewer1CmdLine, TheDefaultsOfAMissingParameter)
{
    const LaunchParameters p = Kv1Parse({});
    EXPECT_EQ("", p.strServerName);
    EXPECT_EQ(-1, p.lToken);
    EXPECT_EQ("", p.strPortLabel);
    // The port is the exception among the numbers: it defaults to 0 where the others use -1, so a
    // missing key and -NODE:0 store the same value.
    EXPECT_EQ(0, p.lPortUid);
    EXPECT_EQ(-1, p.lUnitsOffset);
    EXPECT_EQ(-1, p.lStartTime);
    EXPECT_EQ(-1, p.lStopTime);
    EXPECT_EQ(-1, p.nGraphType);
    EXPECT_EQ(-1, p.nUpToTheSecond);
    EXPECT_EQ(-1.0, p.dSingleFreq);
    EXPECT_EQ(-1, p.nStatistics);
    EXPECT_EQ(-1, p.nIncrement);
    EXPECT_FALSE(p.bSeen);
}

TEST_F(KestlingViewer1CmdLine, EachKeyStoresItsField)
{
    // Dash and slash both introduce a key. Each entry is one argument, so the space in the label
    // stays part of the value.
    const LaunchParameters p = Kv1Parse({"-TOKEN:123456", "/NODE:77", "-IP:srv.example", "-QUERY:3",
                                         "-LABEL:Node 5", "-TIMESTART:1000", "-TIMESTOP:2000",
                                         "-UPTOTHESEC:1", "-SFTWFREQ:12.25", "-STAT:9", "-INC:3600"});
    EXPECT_EQ(123456, p.lToken);
    EXPECT_EQ(77, p.lPortUid);
    EXPECT_EQ("srv.example", p.strServerName);
    EXPECT_EQ(3, p.nGraphType);
    EXPECT_EQ("Node 5", p.strPortLabel);
    EXPECT_EQ(1000, p.lStartTime);
    EXPECT_EQ(2000, p.lStopTime);
    EXPECT_EQ(1, p.nUpToTheSecond);
    EXPECT_DOUBLE_EQ(12.25, p.dSingleFreq);
    EXPECT_EQ(9, p.nStatistics);
    EXPECT_EQ(3600, p.nIncrement);
    EXPECT_EQ(-1, p.lUnitsOffset); // no key
    EXPECT_TRUE(p.bSeen);
}

TEST_F(KestlingViewer1CmdLine, ValuesConvertAsTheCLibraryDoes)
{
    // A decimal-comma locale must not change the conversion.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    struct Case
    {
        const char* arg;
        long token;
        std::string label;
        long start;
        double freq;
        long node;
    };
    // Numbers skip leading spaces, take a sign and stop at the first other character, so "
    // -42xyz" gives -42; with no digits the result is 0, not the default -1. Only the first colon
    // separates, which keeps "a:b" whole. The lower-case key stores nothing but still sets the
    // seen flag.
    const Case cases[] = {
        {"-token:5", -1, "", -1, -1.0, 0}, // keys are case-sensitive
        {"-LABEL:a:b", -1, "a:b", -1, -1.0, 0},    {"-TIMESTART:", -1, "", 0, -1.0, 0},
        {"-SFTWFREQ:5.5", -1, "", -1, 5.5, 0},     {"-SFTWFREQ:abc", -1, "", -1, 0.0, 0},
        {"-TOKEN:  -42xyz", -42, "", -1, -1.0, 0}, {"-NODE:+12", -1, "", -1, -1.0, 12},
        {"-TOKEN:-x", 0, "", -1, -1.0, 0}, // a sign without digits ("TOKEN:-" alone reads standard input)
    };
    for (const Case& c : cases)
    {
        const LaunchParameters p = Kv1Parse({c.arg});
        EXPECT_TRUE(p.bSeen) << c.arg;
        EXPECT_EQ(c.token, p.lToken) << c.arg;
        EXPECT_EQ(c.label, p.strPortLabel) << c.arg;
        EXPECT_EQ(c.start, p.lStartTime) << c.arg;
        EXPECT_DOUBLE_EQ(c.freq, p.dSingleFreq) << c.arg;
        EXPECT_EQ(c.node, p.lPortUid) << c.arg;
    }
    // The locale belongs to the whole process. The loop uses EXPECT and not ASSERT, so a failed
    // check still gets as far as this restore.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed: the conversion ran in the C locale only";
}

TEST_F(KestlingViewer1CmdLine, TheSeenFlagFollowsTheLastSwitch)
{
    struct Case
    {
        std::vector<std::string> args;
        bool seen;
        bool registerOnly;
    };
    // A switch without a colon, such as -Embedding, clears the flag again, so the last argument
    // that is either a switch or a KEY:VALUE decides.
    const Case cases[] = {
        {{"-REGSERVER"}, false, true},
        {{"/regserver"}, false, true},
        {{"-NODE:5", "-Embedding"}, false, false},
        {{"-NODE:5", "plain"}, true, false},     // a parameter without ':' leaves it
        {{"-Embedding", "NODE:5"}, true, false}, // a parameter with ':' sets it
        {{"-NODE:5", "-NODE:6"}, true, false},
    };
    for (const Case& c : cases)
    {
        kestling::CCommandLineInfoKes* cmd = nullptr;
        const LaunchParameters p = Kv1Parse(c.args, &cmd);
        // The remainder keeps the index in range: with one argument 1 % 1 is 0 and prints it
        // twice, with two 1 % 2 is 1 and prints the second.
        EXPECT_EQ(c.seen, p.bSeen) << c.args[0] << " " << c.args[1 % c.args.size()];
        EXPECT_EQ(c.registerOnly, cmd->m_bRegisterOnly) << c.args[0];
    }
    // A key given twice keeps the later value; the standard switches still reach the common parser.
    kestling::CCommandLineInfoKes* cmd = nullptr;
    const LaunchParameters p = Kv1Parse({"-NODE:5", "-NODE:6", "-Embedding"}, &cmd);
    EXPECT_EQ(6, p.lPortUid);
    EXPECT_TRUE(cmd->m_bRunEmbedded);
}
