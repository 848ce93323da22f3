// A baseline server of SedgefallBench: IAlarmManager whose NewAlarm makes only the session check that
// Sedgefall's objects make (a CPermissionCheck made with the object, bit 0 asked of the security server
// through Modal, judged granted-only) and answers id 1: no database, no notification. The call and the check
// together are the remote part of a NewAlarm. The class ids come from Zephrin.ClassIds (the site's manifest).
#include "Server/SideServer/PermissionCheck.h"

#include "BareServer.h"
#include "Remote/ServerObjects.h"

#include "SEDGEFALLLib.h"

#include <Ice/Current.h>

#include <memory>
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
    zp::bench::BareServerOptions options;
    options.poolThreadsInApartment = true;
    options.siteFromManifest = true;
    return zp::bench::RunBareServer(
        argc, argv, "checked call server",
        [](CObjectFacets& made) {
            made.facets["IAlarmManager"] =
                std::make_shared<CCheckedCalls>(std::make_shared<CPermissionCheck>());
        },
        options);
}
