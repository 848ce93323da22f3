// The stand-ins' site.
#include "StandInSite.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/Apartment.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "ZPSecurity.h"
#include "ZpTesting.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace zp::server::test
{
namespace
{
// Brings up a temporary site for a test, joins it as a client and takes both down again. The side
// servers' manifest is settled first, one line per server, and the site starts from it. The
// databases of the real servers are made next, and only then does the test process initialize the
// remote runtime and COM. Objects the test makes are held in m_objects, so teardown runs the other
// way: objects, COM, runtime, site. Login and Patiently make their server calls inside Modal.
std::string FirstWord(const std::string& line)
{
    // Without a space find gives npos, so the whole line is the word; an empty line gives an empty
    // one.
    return line.substr(0, line.find(' '));
}
} // namespace

std::string StandInManifest(const std::vector<std::string>& real)
{
    const std::string exe = " zp_side_standin mta ";
    const std::pair<std::string, CLSID> standIns[] = {{"Lathmere", CLSID_LogEvent},
                                                      {"Sedgefall", CLSID_AlarmManager},
                                                      {"Pimbrook", CLSID_Pimbrookel},
                                                      {"Nettleby", CLSID_MessageServer}};
    std::string manifest;
    for (const auto& [name, clsid] : standIns)
    {
        std::string line = name + exe + StringFromGUID(clsid);
        // The search does not stop at a match, so of two lines with one name the later wins. A
        // line whose name is none of the four is dropped without a word.
        for (const auto& r : real)
            if (FirstWord(r) == name)
                line = r;
        manifest += line + "\n";
    }
    return manifest;
}

std::string ShippedManifestLine(const std::string& server)
{
    std::ifstream in(ZP_SERVERS_MANIFEST);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && FirstWord(line) == server)
            return line;
    // A manifest that cannot be opened yields no lines and ends here too. The failure is not
    // fatal, so the caller goes on with an empty line.
    ADD_FAILURE() << "no line of " << server << " in " << ZP_SERVERS_MANIFEST;
    return {};
}

void StandInTest::SetUp()
{
    const auto real = RealServers();
    // The virtual hooks are asked here and not in a constructor, so a derived test's overrides
    // take effect.
    m_site = std::make_unique<CBrenmarshSite>(true, SideManifest(), ExtraSettings(), BrenmarshLine());
    ASSERT_TRUE(m_site->Ready()) << "site in " << m_site->Path();
    for (const auto& line : real)
    {
        // NAME EXECUTABLE ...: the database of the site's hive, made as ./zp run makes it.
        std::istringstream words(line);
        std::string name, executable;
        words >> name >> executable;
        // The empty input gives a program that asks for something end of file, instead of leaving
        // the test waiting.
        const auto made =
            zp::remote::test::RunCommand(Quoted(kBin + "/" + executable) + " -DBINIT </dev/null");
        ASSERT_EQ(0, made.status) << executable << " -DBINIT: " << made.output;
    }
    static char arg0[] = "StandInTests";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    ASSERT_HR(S_OK,
              zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::MultiThreaded,
                                                     nullptr, zp::remote::ProcessRole::Client));
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
}

void StandInTest::TearDown()
{
    m_objects.clear();
    // TearDown also runs after a failed assertion in SetUp, when the runtime may not have been
    // initialized yet.
    if (zp::remote::CRemoteRuntime::IsInitialized())
    {
        CoUninitialize();
        zp::remote::CRemoteRuntime::Uninitialize();
    }
    m_site.reset();
}

std::shared_ptr<Ice::ObjectPrx> StandInTest::Make(REFCLSID clsid, const std::string& iid)
{
    // The query starts with a null interface, so a failed creation that leaves it alone returns
    // null, which MakeAs passes on.
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    EXPECT_HR(S_OK, zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &object)) << iid;
    if (object)
        m_objects.push_back(object);
    return qi.itf;
}

std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> StandInTest::Control(REFCLSID clsid)
{
    return MakeAs<Zephrin::StandIn::IStandInControlPrx>(clsid, "IStandInControl");
}

int StandInTest::Login(const std::string& user, const std::string& password)
{
    auto login = MakeAs<Zephrin::Security::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx");
    std::string version;
    // The code starts at -1, so a call that never fills it in fails the check for 0 below.
    int token = 0, code = -1;
    EXPECT_HR(S_OK,
              zp::remote::Modal(
                  [&] { return login->AuthenticateLoginEx(user, password, "v2.7", version, token, code); }));
    EXPECT_EQ(0, code);
    return token;
}

int StandInTest::Patiently(const std::function<int()>& call)
{
    // Starting as E_PENDING lets the first attempt in without a pause. A hundred refusals cost 99
    // pauses of 100 ms, about 9.9 s besides the calls; any other result, a failure included, ends
    // the loop at once.
    int hr = E_PENDING;
    for (int attempt = 0; attempt < 100 && hr == E_PENDING; ++attempt)
    {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)zp::remote::Modal(
            [&]
            {
                hr = call();
                // Modal is told S_OK whatever happened; the call's own result leaves through hr.
                return S_OK;
            });
    }
    return hr;
}

bool StandInTest::Server(const std::string& action, const std::string& name)
{
    const auto result =
        m_site->Script("server " + Quoted(m_site->Path().string()) + " " + action + " " + name);
    EXPECT_EQ(0, result.status) << result.output;
    return result.status == 0;
}
} // namespace zp::server::test
