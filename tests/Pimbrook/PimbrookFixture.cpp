/*
 * Runs Pimbrook in a temporary site and gives each test a freshly initialised database, objects
 * held by this process and recorder clients in processes of their own. StartSite has to succeed
 * first, because the database path, the command helpers and the clients all go through the shared
 * s_site. SetUp then points the server at the usual database and runs /dbinit before the test
 * body. A test changes the tree through Central, lets Client processes receive the announcements,
 * and compares them as the plain text lines that Events makes of them.
 */
#include "PimbrookFixture.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"
#include "Remote/RemoteRuntime.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <filesystem>
#include <sstream>

namespace zp::server::test
{
using zp::remote::test::CommandResult;
using zp::remote::test::RunCommand;
using zp::sideserver::test::CRecorderProcess;

CSideServerSite* PimbrookSiteTest::s_site = nullptr;

HRESULT CentralObject::Add(int uid, int parent, int type, int alarm, const std::string& name, int token) const
{
    return update->Add(token, uid, parent, type, alarm, 1, 0, 1, 0, 0, name);
}

HRESULT CentralObject::Alarm(int uid, int alarm, int token) const
{
    return update->UpdateState(token, uid, alarm, 1, 0, 1, 0, 0);
}

int CentralObject::Aggregate(int uid) const
{
    // The -9 is a value no test expects, so an output that GetState leaves untouched shows up in
    // the comparison at the caller.
    int a = -9, agg = -9, o = 0, c = 0, e = 0, l = 0, b = 0;
    EXPECT_HR(S_OK, tree->GetState(kAll, uid, a, agg, o, c, e, l, b)) << uid;
    return agg;
}

// A failed assertion leaves only this function. s_site stays set even when the site did not start,
// so SetUp can report it and StopSite still deletes it.
void PimbrookSiteTest::StartSite(CSideServerSite::Security security)
{
    const std::string manifest = "Pimbrook Pimbrook sta " + StringFromGUID(CLSID_Pimbrookel) + "\n";
    s_site = new CSideServerSite(manifest, {"Zephrin.IdleExit=5", "Zephrin.SinkTimeout=1000"}, security);
    ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
    SetDatabaseValue(DatabasePath());
    if (security == CSideServerSite::Security::Scripted)
        s_site->WriteSecurityScript("check 7 * 1 0\nuser 7 zpserver\n"
                                    "check 8 0 1 0\n");
    ASSERT_HR(S_OK, CSideServerSite::StartClient("PimbrookTests"));
}

void PimbrookSiteTest::StopSite()
{
    // StartSite may have stopped before StartClient, hence the question. The run time is closed
    // while the site still exists.
    if (zp::remote::CRemoteRuntime::IsInitialized())
        zp::remote::CRemoteRuntime::Uninitialize();
    delete s_site;
    s_site = nullptr;
}

void PimbrookSiteTest::SetUp()
{
    ASSERT_TRUE(s_site && s_site->Started()) << "no site";
    // Written again for each test, since a test may leave the value pointing at another path.
    SetDatabaseValue(DatabasePath());
    const CommandResult made = RunPimbrook("/dbinit");
    ASSERT_EQ(0, made.status) << made.output;
}

void PimbrookSiteTest::TearDown()
{
    m_objects.clear();
}

CommandResult PimbrookSiteTest::RunPimbrook(const std::string& arguments)
{
    // The arguments go to the shell as they are, so a caller quotes its own paths. The empty input
    // keeps a question from waiting for an answer.
    return RunCommand("'" ZP_PIMBROOK_BIN_DIR "/Pimbrook' " + arguments + " </dev/null");
}

std::string PimbrookSiteTest::DatabasePath()
{
    return (s_site->Path() / "databases" / "ZPPimbrookelDatabase.db").string();
}

void PimbrookSiteTest::SetDatabaseValue(const std::string& path)
{
    ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue("ZPPimbrookelDatabase", path));
}

CentralObject PimbrookSiteTest::Central()
{
    CentralObject c;
    zp::remote::RemoteQI qi{"IHierarchy", nullptr, E_NOINTERFACE};
    EXPECT_HR(S_OK, zp::remote::CreateInstanceEx(CLSID_Pimbrookel, {}, 1, &qi, &c.object));
    if (!c.object)
        return c;
    const auto base = c.object->Object();
    // Neither the facet nor the unchecked cast asks the server, so an interface that is not there
    // shows only at the first call through its proxy.
    c.tree = Ice::uncheckedCast<P::IHierarchyPrx>(base->ice_facet("IHierarchy"));
    c.update = Ice::uncheckedCast<P::IHierarchyUpdatePrx>(base->ice_facet("IHierarchyUpdate"));
    c.restore = Ice::uncheckedCast<P::IQNBRestoreUpdatePrx>(base->ice_facet("IQNBRestoreUpdate"));
    c.firmware =
        Ice::uncheckedCast<P::IQNBFirmwareStatusUpdatePrx>(base->ice_facet("IQNBFirmwareStatusUpdate"));
    c.ping = Ice::uncheckedCast<P::IZephrinPingCMPrx>(base->ice_facet("IZephrinPingCM"));
    // This copy shares ownership and keeps the object alive after the caller's copy is gone, until
    // m_objects is cleared.
    m_objects.push_back(c);
    return c;
}

std::string PimbrookSiteTest::FirmwareUpdateAs(const std::string& config, int uid, int status)
{
    const std::string site = s_site->Path().string();
    const auto result = RunCommand(
        "ZP_SITE='" + site + "' '" ZP_PIMBROOK_FIRMWARE_CLIENT "' --Zephrin.SiteConfig='" + site +
        "/icegrid/" + config + "' " + std::to_string(uid) + " " + std::to_string(status) + " </dev/null");
    std::istringstream lines(result.output);
    // Takes the first line of exactly eight upper-case hex digits, such as 80042105; the same
    // answer written with 0x has ten characters and is passed over.
    for (std::string line; std::getline(lines, line);)
        if (line.size() == 8 && line.find_first_not_of("0123456789ABCDEF") == std::string::npos)
            return line;
    return "no answer: " + result.output;
}

std::unique_ptr<CRecorderProcess> PimbrookSiteTest::Client()
{
    auto r = std::make_unique<CRecorderProcess>(s_site->Path(), ZP_PIMBROOK_RECORDER);
    EXPECT_TRUE(r->Started()) << "recorder " ZP_PIMBROOK_RECORDER " did not start";
    EXPECT_EQ("create O 0x00000000", r->Send("create O " + StringFromGUID(CLSID_Pimbrookel)));
    for (const auto& [sink, kind, point] : {std::tuple{"T", "tree", "IHierarchyNotify"},
                                            std::tuple{"F", "firmware", "IQNBFirmwareStatusNotify"},
                                            std::tuple{"R", "restore", "IQNBRestoreNotify"}})
    {
        EXPECT_EQ(std::string("sink ") + sink, r->Send(std::string("sink ") + sink + " " + kind));
        EXPECT_EQ(0u, r->Send(std::string("advise O ") + point + " " + sink)
                          .rfind(std::string("advise ") + sink + " 0x00000000", 0));
    }
    return r;
}

std::vector<std::string> Events(CRecorderProcess& client, int waitMs)
{
    std::vector<std::string> events;
    for (std::string line : client.Calls(waitMs))
    {
        if (line.rfind("call ", 0) == 0)
            line.erase(0, 5);
        // Only a last word starting with 0x is cut: "call T Ping 0x00000000" becomes "T Ping", and
        // a name with spaces stays whole.
        if (const auto space = line.rfind(' ');
            space != std::string::npos && line.compare(space + 1, 2, "0x") == 0)
            line.erase(space);
        events.push_back(line);
    }
    return events;
}
} // namespace zp::server::test
