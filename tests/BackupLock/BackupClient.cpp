// A recording backup client of the central server, driven line by line on its standard input:
//   zp_backup_testclient [--Zephrin.SiteConfig=FILE]
// with the certificate the site settings name (the site comes from ZP_SITE). It makes one control-unit
// manager and answers each command with one line, results as eight hex digits:
//   get UID                      -> HR label|path|y,mo,dow,d,h,mi,s,ms|uid|ip|serial|status|scheduled
//   set UID OTHERUID PATH STATUS SCHEDULED YEAR MONTH DAY
//                                -> HR (label, address and serial number sent as "forged")
//   list                         -> HR COUNT UID...
//   lock UID | lockbad UID       -> HR (LockQNB with its heartbeat; lockbad hands an object without the
//                                   heartbeat interface)
//   unlock UID                   -> HR (UnlockQNB)
//   lockfor UID | unlockfor UID  -> HR (IQNBManagement::LockForBackup, UnlockForBackup)
//   beats                        -> how many IsAlive calls the heartbeat answered
//   mute | hang                  -> "ok"; from then on IsAlive fails, or never returns
//   quit
// Test code only.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibUnits.h"

#include <Ice/Ice.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace helper::backup_testclient
{
using namespace zp::remote;
namespace B = Zephrin::Brenmarsh;

namespace
{
enum class BeatMode
{
    Answer,
    Mute,
    Hang,
};

std::atomic<BeatMode> g_mode{BeatMode::Answer};
std::atomic<int> g_beats{0};

class CHeartBeat final : public B::IBackupHeartBeat
{
public:
    int IsAlive(const Ice::Current&) override
    {
        switch (g_mode.load())
        {
        case BeatMode::Mute:
            return E_FAIL;
        case BeatMode::Hang:
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        case BeatMode::Answer:
            break;
        }
        ++g_beats;
        return S_OK;
    }
    int GetAndClearTimeOutFlag(short, int& flag, const Ice::Current&) override
    {
        flag = 0;
        return S_OK;
    }
};

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
    return text;
}

std::string Time(const B::SYSTEMTIME& t)
{
    std::ostringstream out;
    out << t.wYear << ',' << t.wMonth << ',' << t.wDayOfWeek << ',' << t.wDay << ',' << t.wHour << ','
        << t.wMinute << ',' << t.wSecond << ',' << t.wMilliseconds;
    return out.str();
}

struct Client
{
    std::shared_ptr<B::IQNBBackupCfgPrx> cfg;
    std::shared_ptr<B::IQNBManagementPrx> management;
    std::shared_ptr<B::IBackupHeartBeatPrx> beat;

    std::string Run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        int uid = 0;
        if (command == "get")
        {
            in >> uid;
            B::QNBBACKUPCFGPROP p;
            const HRESULT hr = Modal([&] { return cfg->GetQNBBackupCfg(uid, p); });
            return Hex(hr) + " " + p.m_bstrQNBLabel + "|" + p.m_bstrBackupImagePath + "|" +
                   Time(p.m_LastBackupTime) + "|" + std::to_string(p.m_uID) + "|" + p.m_bstrIP + "|" +
                   p.m_bstrSerialNumber + "|" + std::to_string(p.m_enumLastBackupStatus) + "|" +
                   std::to_string(p.m_bEnableScheduledBackup);
        }
        if (command == "set")
        {
            B::QNBBACKUPCFGPROP p;
            short year = 0, month = 0, day = 0;
            in >> uid >> p.m_uID >> p.m_bstrBackupImagePath >> p.m_enumLastBackupStatus >>
                p.m_bEnableScheduledBackup >> year >> month >> day;
            p.m_LastBackupTime = B::SYSTEMTIME{year, month, 0, day, 0, 0, 0, 0};
            p.m_bstrQNBLabel = p.m_bstrIP = p.m_bstrSerialNumber = "forged";
            return Hex(Modal([&] { return cfg->SetQNBBackupCfg(uid, p); }));
        }
        if (command == "list")
        {
            short count = 0;
            B::UidSeq uids;
            const HRESULT hr = Modal([&] { return cfg->GetQNBList(0, count, uids); });
            std::string answer = Hex(hr) + " " + std::to_string(count);
            for (const int u : uids)
                answer += " " + std::to_string(u);
            return answer;
        }
        in >> uid;
        if (command == "lock")
            return Hex(Modal([&] { return cfg->LockQNB(uid, 0, beat); }));
        if (command == "lockbad")
        {
            const auto other = Ice::uncheckedCast<B::IBackupHeartBeatPrx>(beat->ice_facet("NoSuchInterface"));
            return Hex(Modal([&] { return cfg->LockQNB(uid, 0, other); }));
        }
        if (command == "unlock")
            return Hex(Modal([&] { return cfg->UnlockQNB(uid, 0); }));
        if (command == "lockfor")
            return Hex(Modal([&] { return management->LockForBackup(uid); }));
        if (command == "unlockfor")
            return Hex(Modal([&] { return management->UnlockForBackup(uid); }));
        if (command == "beats")
            return std::to_string(g_beats.load());
        if (command == "mute")
        {
            g_mode = BeatMode::Mute;
            return "ok";
        }
        if (command == "hang")
        {
            g_mode = BeatMode::Hang;
            return "ok";
        }
        return "unknown command: " + line;
    }
};
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    RemoteQI qis[] = {{"IQNBBackupCfg", nullptr, E_NOINTERFACE}, {"IQNBManagement", nullptr, E_NOINTERFACE}};
    std::shared_ptr<CRemoteObject> object;
    const HRESULT hr = CreateInstanceEx(zp::server::CLSID_QNBManager, {}, 2, qis, &object);
    std::printf("ready %s\n", Hex(hr).c_str());
    std::fflush(stdout);
    if (FAILED(hr))
    {
        CRemoteRuntime::Uninitialize();
        return 1;
    }
    CObjectFacets heartbeat;
    heartbeat.facets["IBackupHeartBeat"] = std::make_shared<CHeartBeat>();
    Client client{
        Ice::uncheckedCast<B::IQNBBackupCfgPrx>(qis[0].itf),
        Ice::uncheckedCast<B::IQNBManagementPrx>(qis[1].itf),
        Ice::uncheckedCast<B::IBackupHeartBeatPrx>(ExportObject(heartbeat)->ice_facet("IBackupHeartBeat"))};
    for (std::string line; std::getline(std::cin, line);)
    {
        if (line == "quit")
            break;
        std::printf("%s\n", client.Run(line).c_str());
        std::fflush(stdout);
    }
    client = Client{};
    object.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::backup_testclient
