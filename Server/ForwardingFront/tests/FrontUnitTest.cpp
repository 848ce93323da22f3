// The front's pieces in one process: its message filter and retry limit, its switches, its object map, its
// registration keys, and its service module's texts and installation messages.
#include "Server/ForwardingFront/FrontClasses.h"
#include "Server/ForwardingFront/FrontMessageFilter.h"
#include "Server/ForwardingFront/FrontRegistration.h"
#include "Server/ForwardingFront/FrontService.h"
#include "Server/ForwardingFront/YarrowfenMain.h"
#include "Server/ServerCommon/MaintenanceConsole.h"

#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zp::front
{
namespace
{
using zp::reg::CRegistryKey;

// A private machine hive for the test.
class YarrowfenFrontTest : public ::testing::Test
{
protected:
    // With ZP_SITE cleared, a service module left on its default control finds no site and starts
    // no script. The two hive variables point the registry at files in m_dir, away from the
    // machine's own settings.
    void SetUp() override
    {
        ::unsetenv("ZP_SITE");
        ::setenv("ZP_REG_HKLM", (m_dir / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_REG_HKCU", (m_dir / "HKCU.hive").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ZP_REG_HKLM");
        ::unsetenv("ZP_REG_HKCU");
    }
    // A failed ASSERT in here returns from this helper only; the calling test records the failure
    // and goes on.
    static void SetRetryLimit(DWORD seconds)
    {
        CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, key));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteDword("FrontRetryLimit", seconds));
    }
    // Reads under HKEY_CLASSES_ROOT; an empty name asks for the key's default value. A missing key
    // gives nullopt, which the tests use to check that a registration is gone.
    static std::optional<std::string> Value(const std::string& path, const std::string& name)
    {
        CRegistryKey key;
        if (CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key) != ERROR_SUCCESS)
            return std::nullopt;
        return key.ReadString(name);
    }
    zp::testing::ScratchDir m_dir;
};

TEST_F(YarrowfenFrontTest, TheFilterHandlesEveryCallAndRetriesAfter101MsUpToTheLimit)
{
    // The limit is in milliseconds and bears only on outgoing calls that were turned away: the
    // incoming calls below carry a tick of 5000, past the limit, and must still be handled.
    CFrontMessageFilter filter(2000);
    const zp::remote::INTERFACEINFO info{"IWendleData", "MVConnect"};
    for (DWORD type : {zp::remote::CALLTYPE_TOPLEVEL, zp::remote::CALLTYPE_NESTED,
                       zp::remote::CALLTYPE_TOPLEVEL_CALLPENDING})
        EXPECT_EQ(zp::remote::SERVERCALL_ISHANDLED, filter.HandleInComingCall(type, 5000, &info));
    EXPECT_EQ(zp::remote::PENDINGMSG_WAITNOPROCESS, filter.MessagePending(0, 0));
    struct Case
    {
        DWORD tick;
        DWORD answer;
    };
    // The answer is the wait in milliseconds before the next try, and 0xFFFFFFFF gives the call
    // up. The limit itself is already too late: 1999 ms elapsed still gives 101, 2000 gives up.
    for (const Case& c : {Case{0, 101}, Case{1999, 101}, Case{2000, 0xFFFFFFFFu}, Case{600000, 0xFFFFFFFFu}})
        EXPECT_EQ(c.answer, filter.RetryRejectedCall(c.tick, zp::remote::REJECT_RETRYLATER)) << c.tick;
}

TEST_F(YarrowfenFrontTest, TheRetryLimitComesFromTheServerKeyWith180SecondsAsDefault)
{
    EXPECT_EQ(180000u, ReadRetryLimitMs());
    SetRetryLimit(2);
    EXPECT_EQ(2000u, ReadRetryLimitMs());
    // Zero counts as no setting: it gives the default, 180 * 1000 = 180000, and not a limit of no
    // time at all.
    SetRetryLimit(0);
    EXPECT_EQ(180000u, ReadRetryLimitMs());
    // The largest DWORD times 1000 would not fit in 32 bits; the result is held at 86400000 ms,
    // which is 24 hours.
    SetRetryLimit(0xFFFFFFFFu);
    EXPECT_EQ(86400000u, ReadRetryLimitMs());
}

TEST_F(YarrowfenFrontTest, ASwitchCountsOnlyAsTheLastArgument)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* handled; // "" when the program serves
    };
    // Both '-' and '/' introduce a switch, and case does not matter. "-Service" followed by
    // "-RegServer" yields RegServer because only the last argument is looked at. The Ice option
    // ends in "/RegServer" but does not start as a switch, so the program must serve.
    const std::vector<Case> cases{
        {{"-RegServer"}, "RegServer"},
        {{"/unregserver"}, "UnregServer"},
        {{"-Service"}, "Service"},
        {{"/RegServer", "x"}, ""},
        {{"-Service", "-RegServer"}, "RegServer"},
        {{}, ""},
        {{"--Ice.Config=/tmp/RegServer"}, ""},
    };
    const zp::server::CSwitchScanner scanner(YarrowfenSwitches());
    for (const Case& c : cases)
    {
        const auto scan = scanner.Scan(c.args);
        const std::string handled = scan.switches.empty() ? "" : std::string(scan.switches.front().name);
        EXPECT_EQ(c.handled, handled) << ::testing::PrintToString(c.args);
        EXPECT_EQ(handled.empty(), scan.serve);
    }
}

TEST_F(YarrowfenFrontTest, EachClassAnswersItsMapWithThePingAndNoBackupInterfaces)
{
    // A set drops repeats, so the count of 5 at the end stands for five different class ids.
    std::set<std::string> ids;
    for (const FrontClass& c : ForwardingClasses())
    {
        ids.insert(StringFromGUID(c.clsid));
        EXPECT_NE(c.clsid, c.twin);
        // The set exposes a repeated interface through the size check. With the ping and the
        // twin's interfaces all found and the size equal to the twin's count plus one, there is no
        // room for an interface that neither side names.
        std::set<std::string_view> answered(c.interfaces.begin(), c.interfaces.end());
        EXPECT_EQ(c.interfaces.size(), answered.size()) << c.name;
        EXPECT_TRUE(answered.count(kPingInterface)) << c.name;
        // Every twin interface is answered; the ping is the only one of the front's own.
        for (std::string_view iid : c.twinInterfaces)
            EXPECT_TRUE(answered.count(iid)) << c.name << " " << iid;
        EXPECT_EQ(c.twinInterfaces.size() + 1, answered.size()) << c.name;
        for (std::string_view missing : {"IQNBBackupCfg", "ISCBackupCfg", "ISCBackupRestore",
                                         "IBackupHeartBeat", "IConnectionPointContainer"})
            EXPECT_FALSE(answered.count(missing)) << c.name;
    }
    EXPECT_EQ(5u, ids.size());
}

TEST_F(YarrowfenFrontTest, RegServerWritesTheCentralProgIdsWithTheFrontsClassIdsAndUnregServerRemovesThem)
{
    CFrontService service;
    std::vector<std::string> actions;
    // This control records each action and reports success without running the site script, so the
    // lists compared below show which steps were asked for and in what order.
    service.SetServiceControl(
        [&](std::string_view action)
        {
            actions.emplace_back(action);
            return ServiceControlResult::Done;
        });
    std::ostringstream errors;
    std::istringstream input;
    zp::server::CMaintenanceConsole console(errors, input, false);

    EXPECT_EQ(AppIdState::Missing, ReadAppIdState());
    ASSERT_EQ(S_OK, RegisterFront(service, console, RegistrationKind::Service, "/opt/zp/Yarrowfen"));
    // A service registration removes before it installs, so registering again over an existing
    // service starts from none.
    EXPECT_EQ((std::vector<std::string>{"remove", "install"}), actions);
    EXPECT_EQ(AppIdState::Service, ReadAppIdState());
    const std::string appId = "AppID\\{5D9C0FE1-4C92-11D1-8019-00E029058E5A}";
    EXPECT_EQ("Yarrowfen", Value(appId, "LocalService").value_or(""));
    EXPECT_EQ("-Service", Value(appId, "ServiceParameters").value_or(""));
    EXPECT_EQ("{5D9C0FE1-4C92-11D1-8019-00E029058E5A}", Value("AppID\\Yarrowfen.EXE", "AppID").value_or(""));
    for (const char* progId :
         {"QNBManager.QNBManager.1", "ZDAManager.ZDAManager", "JBNManager.JBNManager.1",
          "JBNPortManager.JBNPortManager.1", "SystemControllerManager.SystemControllerManager",
          "MessageFilter.MessageFilter.1"})
    {
        // The list mixes versioned and version-independent program ids; both forms must lead to
        // one of the front's class ids. The message filter's id is compared by itself, beside the
        // forwarding table.
        CLSID clsid{};
        EXPECT_EQ(S_OK, zp::remote::CLSIDFromText(progId, &clsid)) << progId;
        const bool front = clsid == CLSID_MessageFilterFwd ||
                           std::any_of(ForwardingClasses().begin(), ForwardingClasses().end(),
                                       [&](const FrontClass& c) { return c.clsid == clsid; });
        EXPECT_TRUE(front) << progId;
    }
    EXPECT_EQ("/opt/zp/Yarrowfen",
              Value("CLSID\\{E1E1F603-5464-11D1-B74D-00A0C909E2DC}\\LocalServer32", "").value_or(""));

    // RegServer after Service: the service removed, "LocalService" gone.
    actions.clear();
    // The hive still holds the service registration here, so this checks the change from one kind
    // to the other: the old "LocalService" value has to go, as it marks the application id as a
    // service.
    ASSERT_EQ(S_OK, RegisterFront(service, console, RegistrationKind::LocalServer, "/opt/zp/Yarrowfen"));
    EXPECT_EQ((std::vector<std::string>{"remove"}), actions);
    EXPECT_EQ(AppIdState::LocalServer, ReadAppIdState());
    EXPECT_FALSE(Value(appId, "LocalService"));

    actions.clear();
    ASSERT_EQ(S_OK, UnregisterFront(service, console));
    EXPECT_EQ((std::vector<std::string>{"remove"}), actions);
    EXPECT_EQ(AppIdState::Missing, ReadAppIdState());
    CLSID clsid{};
    EXPECT_NE(S_OK, zp::remote::CLSIDFromText("QNBManager.QNBManager.1", &clsid));
    EXPECT_FALSE(Value("TypeLib\\{C45FD866-904A-11D2-9898-00E029058FCF}\\1.0", ""));
    // One console took part in all three runs, so a message from any of them would show up here.
    EXPECT_TRUE(errors.str().empty()) << errors.str();
}

TEST_F(YarrowfenFrontTest, InstallationFailuresSayWhatTheNodeAnswered)
{
    struct Case
    {
        ServiceControlResult answer;
        bool service; // Service (install after remove) or UnregServer (remove)
        const char* message;
        HRESULT result;
    };
    const std::vector<Case> cases{
        {ServiceControlResult::NoManager, true, "Yarrowfen: Couldn't open service manager\n", E_FAIL},
        {ServiceControlResult::NotChanged, true, "Yarrowfen: Couldn't create service\n", E_FAIL},
        {ServiceControlResult::NoService, false, "Yarrowfen: Couldn't open service\n", S_OK},
        {ServiceControlResult::NotChanged, false, "Yarrowfen: Service could not be deleted\n", S_OK},
    };
    for (const Case& c : cases)
    {
        CFrontService service;
        // In the service cases the removal that comes first succeeds, so the answer under test
        // reaches the install step and the message must come from there. The unregister cases get
        // the answer on the removal itself.
        service.SetServiceControl(
            [&](std::string_view action)
            { return c.service && action == "remove" ? ServiceControlResult::Done : c.answer; });
        std::ostringstream errors;
        std::istringstream input;
        zp::server::CMaintenanceConsole console(errors, input, false);
        const HRESULT hr = c.service
                               ? RegisterFront(service, console, RegistrationKind::Service, "/x/Yarrowfen")
                               : UnregisterFront(service, console);
        // A failed install makes the registration return E_FAIL, while a failed removal leaves the
        // unregistration at S_OK and only the message tells of it.
        EXPECT_EQ(c.result, hr);
        EXPECT_EQ(c.message, errors.str());
        // A failed installation still registers the classes.
        if (c.service)
        {
            EXPECT_TRUE(Value("CLSID\\{7088CEE2-5043-11D1-B74D-00A0C909E2DC}", ""));
        }
    }
}

TEST_F(YarrowfenFrontTest, AServiceWritesItsTextsToSyslogAndStderrALocalServerToStdout)
{
    CFrontService service;
    std::vector<std::string> syslog;
    service.SetSyslogSink([&](std::string_view ident, std::string_view text)
                          { syslog.push_back(std::string(ident) + "|" + std::string(text)); });
    service.SetRunningAsService(true);
    ::testing::internal::CaptureStderr();
    service.LogServiceEvent("Service %s", "stopped");
    // The buffer of 256 holds 255 characters and the terminator, so 400 are cut to 255. Both
    // outputs get the same cut text, but only the stream gets a line end.
    service.LogServiceEvent("%s", std::string(400, 'x').c_str());
    EXPECT_EQ("Service stopped\n" + std::string(255, 'x') + "\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ((std::vector<std::string>{"Yarrowfen|Service stopped", "Yarrowfen|" + std::string(255, 'x')}),
              syslog);

    service.SetRunningAsService(false);
    ::testing::internal::CaptureStdout();
    service.LogServiceEvent("Service started");
    EXPECT_EQ("Service started\n", ::testing::internal::GetCapturedStdout());
    // Still the two entries from before: outside a service nothing goes to syslog.
    EXPECT_EQ(2u, syslog.size());
}
} // namespace
} // namespace zp::front
