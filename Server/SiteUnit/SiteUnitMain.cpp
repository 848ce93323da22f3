// zp-site-unit: the site's control unit in the element model, for ./zp run and ./zp status.
//
//   zp-site-unit add ADDRESS [SLOT...] [--wait-online SECONDS]
//       the unit at ADDRESS taken up through the control-unit manager unless the model holds it already:
//       the given slots configured on the unit first (as its installer does), then AddQNB
//   zp-site-unit show ADDRESS [--wait-online SECONDS]
//       the unit as the model holds it
//
// The site is $ZP_SITE (its client settings, hives and secrets store). The program logs in as the site's
// administrator "admin" with the password of the secrets store (SecurityAdminPassword), which it never
// prints. show prints the unit, its cards with their ports and its modem; add one line of the unit.
// --wait-online waits until the model reports the unit on line. Exit status: 0 done, 1 failed (a line on
// stderr says why), 2 usage, 3 no unit at that address (show), 4 not on line within the wait.
#include "Server/SiteUnit/SiteUnit.h"

#include "Com/Apartment.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"
#include "Registry/SiteFolder.h"
#include "Remote/RemoteRuntime.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using zp::siteunit::CSiteUnit;
using zp::siteunit::CUnitView;

constexpr const char* kServerKey = "Software\\Kestrow\\YD\\Server";
constexpr const char* kAdminAccount = "admin";
constexpr const char* kAdminSecret = "SecurityAdminPassword";
constexpr int kHighestSlot = 15;
constexpr auto kChildrenWait = std::chrono::seconds(60);

int SiteUnitUsage()
{
    std::fputs("usage: zp-site-unit add ADDRESS [SLOT...] [--wait-online SECONDS]\n"
               "       zp-site-unit show ADDRESS [--wait-online SECONDS]\n",
               stderr);
    return 2;
}

int Failed(const std::string& why)
{
    std::fprintf(stderr, "zp-site-unit: %s\n", why.c_str());
    return 1;
}

void Print(const CUnitView& view)
{
    for (const std::string& line : zp::siteunit::DescribeUnit(view))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct Request
{
    std::string command;
    std::string address;
    std::vector<unsigned short> slots;
    int waitSeconds = 0;
};

bool Parse(int argc, char* argv[], Request& request)
{
    if (argc < 3)
        return false;
    request.command = argv[1];
    request.address = argv[2];
    in_addr parsed{};
    if ((request.command != "add" && request.command != "show") || inet_pton(AF_INET, argv[2], &parsed) != 1)
        return false;
    for (int i = 3; i < argc; ++i)
    {
        const std::string word = argv[i];
        char* end = nullptr;
        if (word == "--wait-online" && i + 1 < argc)
        {
            const long seconds = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || seconds < 0 || seconds > 3600)
                return false;
            request.waitSeconds = static_cast<int>(seconds);
            continue;
        }
        const long slot = std::strtol(argv[i], &end, 10);
        if (request.command != "add" || *end != '\0' || slot < 1 || slot > kHighestSlot)
            return false;
        request.slots.push_back(static_cast<unsigned short>(slot));
    }
    return true;
}

int Run(const Request& request)
{
    std::string password;
    zp::reg::CSecretStore secrets;
    if (secrets.Get(kAdminSecret, password) != ERROR_SUCCESS)
        return Failed("the administrator's password: " + secrets.ErrorText());
    CSiteUnit site;
    if (FAILED(site.Login(kAdminAccount, password)))
        return Failed(site.Why());
    password.assign(password.size(), '\0');

    CUnitView view;
    HRESULT hr = site.Find(request.address, view);
    if (FAILED(hr))
        return Failed(site.Why());
    if (hr == S_FALSE && request.command == "show")
    {
        std::fprintf(stderr, "zp-site-unit: the element model holds no unit at %s\n",
                     request.address.c_str());
        return 3;
    }
    if (hr == S_FALSE)
    {
        zp::reg::CRegistryKey server;
        std::string own = "127.0.0.1";
        if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, server) == ERROR_SUCCESS)
            own = server.ReadString("ServerIPAddress").value_or(own);
        std::printf("adding the unit at %s through the control-unit manager\n", request.address.c_str());
        std::fflush(stdout);
        int uid = 0;
        if (FAILED(site.ConfigureSlots(own, request.address, request.slots)) ||
            FAILED(site.Add(request.address, uid)))
            return Failed(site.Why());
        // The manager adds the unit's cards and their ports as it learns them: the view waits for a card per
        // configured slot.
        const auto until = std::chrono::steady_clock::now() + kChildrenWait;
        for (;;)
        {
            hr = site.Find(request.address, view);
            if (hr == S_OK && view.uid == uid && view.cards.size() >= request.slots.size())
                break;
            if (std::chrono::steady_clock::now() >= until)
                return Failed("the unit was added (uid " + std::to_string(uid) +
                              ") but the model does not show " +
                              (hr == S_OK ? "its cards" : "it: " + site.Why()));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    else if (request.command == "add")
        std::printf("the unit at %s is in the model already\n", request.address.c_str());

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(request.waitSeconds);
    while (!view.online && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (site.Find(request.address, view) != S_OK)
            return Failed("the unit left the model while waiting for it: " + site.Why());
    }
    if (request.command == "show")
        Print(view);
    else
        std::printf("the unit at %s: uid %d, %zu cards, %s\n", view.address.c_str(), view.uid,
                    view.cards.size(), view.online ? "on line" : "not on line");
    return view.online || request.waitSeconds == 0 ? 0 : 4;
}
} // namespace

int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    Request request;
    if (!Parse(argc, argv, request))
        return SiteUnitUsage();
    if (FAILED(zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::MultiThreaded,
                                                      nullptr, zp::remote::ProcessRole::Client)))
        return Failed("the remote run time did not start (see the line above)");
    int status = 1;
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    {
        status = Run(request);
        CoUninitialize();
    }
    else
        (void)Failed("the COM core did not start");
    zp::remote::CRemoteRuntime::Uninitialize();
    return status;
}
