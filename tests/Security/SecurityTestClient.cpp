// A second client of the security server for the process tests: logs in with the user given and the password
// read from the first line of the file given (never from the command line, where `ps` shows it), prints
// "logged in", then checks its session every 50 ms and prints "ended N" with the code when the session is
// refused, and exits. Test code only; it never prints its token.
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "ZPSecurity.h"

#include <Ice/Ice.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace helper::security_testclient
{
using namespace zp::remote;
namespace S = Zephrin::Security;

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    const std::string user = argv[1];
    std::string password;
    std::ifstream passwordFile(argv[2]);
    if (!std::getline(passwordFile, password))
    {
        std::printf("no password in %s\n", argv[2]);
        return 2;
    }
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    RemoteQI login{"ILoginEx", nullptr, E_NOINTERFACE};
    RemoteQI check{"ICheckPermission", nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> loginObject, checkObject;
    int rc = 1;
    if (SUCCEEDED(CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &login, &loginObject)) &&
        SUCCEEDED(CreateInstanceEx(CLSID_SecurityPermissionCheck, {}, 1, &check, &checkObject)))
    {
        auto l = Ice::uncheckedCast<S::ILoginExPrx>(login.itf);
        auto c = Ice::uncheckedCast<S::ICheckPermissionPrx>(check.itf);
        std::string version;
        int token = 0, code = -1;
        if (SUCCEEDED(Modal(
                [&] { return l->AuthenticateLoginEx(user, password, "v2.7", version, token, code); })) &&
            code == CALL_OK)
        {
            std::printf("logged in\n");
            std::fflush(stdout);
            for (int i = 0; i < 400; ++i) // at most 20 s
            {
                int granted = 0;
                code = -1;
                if (FAILED(Modal([&] { return c->CheckPermission(token, 0, granted, code); })) ||
                    code != CALL_OK)
                {
                    std::printf("ended %d\n", code);
                    rc = 0;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        else
            std::printf("login failed %d\n", code);
    }
    std::fflush(stdout);
    loginObject.reset();
    checkObject.reset();
    CRemoteRuntime::Uninitialize();
    return rc;
}
} // namespace helper::security_testclient
