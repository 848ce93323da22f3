// The stand-ins' site.
#include "StandInSite.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/Apartment.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "ZPSecurity.h"
#include "ZpTesting.h"

namespace zp::server::test
{
std::string StandInManifest()
{
    const std::string exe = " zp_side_standin mta ";
    return "Lathmere" + exe + StringFromGUID(CLSID_LogEvent) + "\n" + "Sedgefall" + exe +
           StringFromGUID(CLSID_AlarmManager) + "\n" + "Pimbrook" + exe + StringFromGUID(CLSID_Pimbrookel) +
           "\n" + "Nettleby" + exe + StringFromGUID(CLSID_MessageServer) + "\n";
}

void StandInTest::SetUp()
{
    m_site = std::make_unique<CBrenmarshSite>(true, StandInManifest(), ExtraSettings(), BrenmarshLine());
    ASSERT_TRUE(m_site->Ready()) << "site in " << m_site->Path();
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
    if (zp::remote::CRemoteRuntime::IsInitialized())
    {
        CoUninitialize();
        zp::remote::CRemoteRuntime::Uninitialize();
    }
    m_site.reset();
}

std::shared_ptr<Ice::ObjectPrx> StandInTest::Make(REFCLSID clsid, const std::string& iid)
{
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
    int token = 0, code = -1;
    EXPECT_HR(S_OK,
              zp::remote::Modal(
                  [&] { return login->AuthenticateLoginEx(user, password, "v2.7", version, token, code); }));
    EXPECT_EQ(0, code);
    return token;
}

bool StandInTest::Server(const std::string& action, const std::string& name)
{
    const auto result =
        m_site->Script("server " + Quoted(m_site->Path().string()) + " " + action + " " + name);
    EXPECT_EQ(0, result.status) << result.output;
    return result.status == 0;
}
} // namespace zp::server::test
