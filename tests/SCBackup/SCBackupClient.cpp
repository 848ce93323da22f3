// A client of the system controller's backup configuration and local backup, with the certificate its site
// settings name:
//   zp_scbackup_testclient [--Zephrin.SiteConfig=FILE] get
//   zp_scbackup_testclient [--Zephrin.SiteConfig=FILE] set [count=N] [FIELD=VALUE...]
//   zp_scbackup_testclient [--Zephrin.SiteConfig=FILE] backup LIST
// prints "hr=" and the answer as eight hex digits (the creation's failure when the object could not be made),
// then for get the record's fields, one "FIELD=VALUE" a line, and for backup "list=" and the argument as it
// came back. Fields: enabled, default, dbpath, user, domain, password, used, and day0 .. day6 as
// "year,month,dayofweek,day,hour,minute,second,ms,enabled,script" (the script last, commas and all); set
// sends N schedules (7 unless count says otherwise), those not given all zero. The site comes from ZP_SITE.
// Test code only.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include <Ice/Ice.h>

#include "BRENMARSHLibController.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace helper::scbackup_testclient
{
using namespace zp::remote;
namespace B = Zephrin::Brenmarsh;

namespace
{
std::string schedule_text(const B::BACKUPSCHEDULE& s)
{
    const B::SYSTEMTIME& t = s.m_ScheduleTime;
    std::ostringstream out;
    out << t.wYear << "," << t.wMonth << "," << t.wDayOfWeek << "," << t.wDay << "," << t.wHour << ","
        << t.wMinute << "," << t.wSecond << "," << t.wMilliseconds << "," << s.m_bEnableScheduledBackup << ","
        << s.m_bstrScript;
    return out.str();
}

B::BACKUPSCHEDULE schedule_from(const std::string& text)
{
    B::BACKUPSCHEDULE s{};
    std::vector<int> numbers;
    std::size_t at = 0;
    for (int i = 0; i < 9; ++i)
    {
        const std::size_t comma = text.find(',', at);
        numbers.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    B::SYSTEMTIME& t = s.m_ScheduleTime;
    short* parts[] = {&t.wYear, &t.wMonth,  &t.wDayOfWeek, &t.wDay,
                      &t.wHour, &t.wMinute, &t.wSecond,    &t.wMilliseconds};
    for (int i = 0; i < 8; ++i)
        *parts[i] = static_cast<short>(numbers[static_cast<std::size_t>(i)]);
    s.m_bEnableScheduledBackup = numbers[8];
    s.m_bstrScript = text.substr(std::min(at, text.size()));
    return s;
}

void print_record(const B::SCBACKUPCFGPROP& cfg)
{
    std::printf("enabled=%d\n", cfg.m_bEnableScheduledBackup);
    std::printf("default=%s\n", cfg.m_bstrDefaultBackupImagePath.c_str());
    std::printf("dbpath=%s\n", cfg.m_bstrSCDBBackupImagePath.c_str());
    std::printf("user=%s\n", cfg.m_bstrNetAccountUser.c_str());
    std::printf("domain=%s\n", cfg.m_bstrNetAccountDomain.c_str());
    std::printf("password=%s\n", cfg.m_bstrNetAccountPwd.c_str());
    std::printf("used=%d\n", cfg.m_bNetAccountUsed);
    std::printf("count=%zu\n", cfg.m_WeekDaySchedules.size());
    for (std::size_t i = 0; i < cfg.m_WeekDaySchedules.size(); ++i)
        std::printf("day%zu=%s\n", i, schedule_text(cfg.m_WeekDaySchedules[i]).c_str());
}

B::SCBACKUPCFGPROP record_from(const std::map<std::string, std::string>& fields)
{
    B::SCBACKUPCFGPROP cfg{};
    auto field = [&](const std::string& name) -> std::string
    {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    const std::string count = field("count");
    const int n = count.empty() ? 7 : std::atoi(count.c_str());
    for (int i = 0; i < n; ++i)
        cfg.m_WeekDaySchedules.push_back(schedule_from(field("day" + std::to_string(i))));
    cfg.m_bEnableScheduledBackup = std::atoi(field("enabled").c_str());
    cfg.m_bstrDefaultBackupImagePath = field("default");
    cfg.m_bstrSCDBBackupImagePath = field("dbpath");
    cfg.m_bstrNetAccountUser = field("user");
    cfg.m_bstrNetAccountDomain = field("domain");
    cfg.m_bstrNetAccountPwd = field("password");
    cfg.m_bNetAccountUsed = std::atoi(field("used").c_str());
    return cfg;
}
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    CMessageLoop loop;
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop,
                                          ProcessRole::Client)))
        return 1;
    // The command and its arguments follow the Ice options, which the runtime has taken out.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--", 0) != 0)
            args.emplace_back(argv[i]);
    const std::string command = args.empty() ? "" : args[0];
    RemoteQI qi[] = {{"ISCBackupCfg", nullptr, E_NOINTERFACE}, {"ISCBackupRestore", nullptr, E_NOINTERFACE}};
    std::shared_ptr<CRemoteObject> object;
    HRESULT hr = CreateInstanceEx(zp::server::CLSID_SystemControllerManager, {}, 2, qi, &object);
    B::SCBACKUPCFGPROP got;
    std::string list = args.size() > 1 ? args[1] : "";
    std::string listOut;
    if (SUCCEEDED(hr))
    {
        auto cfg = Ice::uncheckedCast<B::ISCBackupCfgPrx>(qi[0].itf);
        auto restore = Ice::uncheckedCast<B::ISCBackupRestorePrx>(qi[1].itf);
        hr = Modal(
            [&]() -> HRESULT
            {
                if (command == "get")
                    return cfg->GetSCBackupCfg(got);
                if (command == "set")
                {
                    std::map<std::string, std::string> fields;
                    for (std::size_t i = 1; i < args.size(); ++i)
                    {
                        const std::size_t eq = args[i].find('=');
                        if (eq != std::string::npos)
                            fields[args[i].substr(0, eq)] = args[i].substr(eq + 1);
                    }
                    return cfg->SetSCBackupCfg(record_from(fields));
                }
                if (command == "backup")
                    return restore->BackupSCDBLocally(list, listOut);
                return E_INVALIDARG;
            });
    }
    std::printf("hr=%08X\n", static_cast<unsigned>(hr));
    if (command == "get" && hr == S_OK)
        print_record(got);
    if (command == "backup")
        std::printf("list=%s\n", listOut.c_str());
    std::fflush(stdout);
    object.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::scbackup_testclient
