// A baseline server of SedgefallBench: IAlarmManager whose NewAlarm makes only the session check that
// Sedgefall's objects make (a CPermissionCheck made with the object, bit 0 asked of the security server
// through Modal, judged granted-only) and answers id 1: no database, no notification. The call and the check
// together are the remote part of a NewAlarm. The class ids come from Zephrin.ClassIds (the site's manifest).
#include "Server/SideServer/PermissionCheck.h"

#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "Com/Apartment.h"

#include "SEDGEFALLLib.h"

#include <Ice/Ice.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace
{
using namespace zp::remote;
namespace A = Zephrin::Sedgefall;
using zp::server::CPermissionCheck;

constexpr int kNoPermission = static_cast<int>(0x80042205);

class CCheckedCalls final : public A::IAlarmManager
{
public:
    explicit CCheckedCalls(std::shared_ptr<CPermissionCheck> check) : m_check(std::move(check)) {}

    int NewAlarm(A::ALARMINFO, int token, int& id, const Ice::Current&) override
    {
        id = 0;
        if (!Session(token))
            return kNoPermission;
        id = 1;
        return S_OK;
    }
    int UpdateAlarm(int, A::ALARMINFO, int token, int, const Ice::Current&) override { return Answer(token); }
    int SendActiveAlarms(int token, const Ice::Current&) override { return Answer(token); }
    int UpdateSourceName(int, std::string, int token, const Ice::Current&) override { return Answer(token); }
    int UpdateAckState(int, int, std::string, int token, const Ice::Current&) override
    {
        return Answer(token);
    }
    int UpdateSecurity(int, const Ice::Current&) override { return S_OK; }

private:
    bool Session(int token) const
    {
        return m_check->CheckSession(token, zp::server::kGrantedOnlyPermissionRule) ==
               zp::server::PermissionOutcome::Granted;
    }
    int Answer(int token) const { return Session(token) ? S_OK : kNoPermission; }

    std::shared_ptr<CPermissionCheck> m_check;
};
} // namespace

int main(int argc, char* argv[])
{
    // As the side-server frame does: each pool thread enters the multithreaded apartment.
    CRemoteRuntime::SetPoolThreadHooks([] { (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); },
                                       [] { CoUninitialize(); });
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Server)))
    {
        std::fprintf(stderr, "checked call server: start failed\n");
        return 1;
    }
    if (const std::string site = CRemoteRuntime::Setting("Zephrin.Site");
        !site.empty() && std::getenv("ZP_SITE") == nullptr)
        ::setenv("ZP_SITE", site.c_str(), 0);
    std::istringstream ids(CRemoteRuntime::Setting("Zephrin.ClassIds"));
    for (std::string text; ids >> text;)
    {
        CLSID clsid;
        if (FAILED(GUIDFromString(text, &clsid)) ||
            FAILED(CoRegisterClassObject(
                clsid,
                [](CObjectFacets& made)
                {
                    made.facets["IAlarmManager"] =
                        std::make_shared<CCheckedCalls>(std::make_shared<CPermissionCheck>());
                    return S_OK;
                },
                nullptr)))
            std::fprintf(stderr, "checked call server: cannot register %s\n", text.c_str());
    }
    RunServer(nullptr);
    CRemoteRuntime::Uninitialize();
    return 0;
}
