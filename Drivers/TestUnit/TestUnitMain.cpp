// zp-device-testunit: the scriptable test unit as a process of its own, for tests that run several units
// (and the host) side by side.
//
//   zp-device-testunit ADDRESS PORTMAPPERPORT [--notify HOST UID] PROGRAM... [PROGRAM:PROC=STATUS]...
//
// Serves the named programs on ADDRESS behind its own port mapper (port 0: one the system chooses), prints
// "ready <port-mapper port>" on a line of its own, optionally sends the host its online notice
// (QNBONLINESVR::OnlineNotify through the host's port mapper at the same port), and runs until its standard
// input ends, so that it never outlives the test that started it. Exit status 0, or 1 on a bad command line
// or a failed start.
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBONLINESVR.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: zp-device-testunit ADDRESS PORTMAPPERPORT [--notify HOST UID] PROGRAM... "
                         "[PROGRAM:PROC=STATUS]...\n");
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    const char* address = argv[1];
    const long pmPort = std::strtol(argv[2], nullptr, 10);
    if (pmPort < 0 || pmPort > 65535)
        return Usage();
    std::string notifyHost;
    unsigned long notifyUid = 0;
    std::vector<std::string> programs;
    struct Status
    {
        std::string program;
        std::uint32_t proc;
        std::uint32_t status;
    };
    std::vector<Status> statuses;
    for (int i = 3; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--notify" && i + 2 < argc)
        {
            notifyHost = argv[++i];
            notifyUid = std::strtoul(argv[++i], nullptr, 0);
            continue;
        }
        const auto colon = arg.find(':');
        const auto equals = arg.find('=');
        if (colon == std::string::npos)
            programs.push_back(arg);
        else if (equals != std::string::npos && equals > colon)
            statuses.push_back(
                {arg.substr(0, colon),
                 static_cast<std::uint32_t>(std::strtoul(arg.c_str() + colon + 1, nullptr, 0)),
                 static_cast<std::uint32_t>(std::strtoul(arg.c_str() + equals + 1, nullptr, 0))});
        else
            return Usage();
    }
    if (programs.empty())
        return Usage();

    CTestUnit unit;
    std::vector<const char*> names;
    for (const auto& p : programs)
        names.push_back(p.c_str());
    const HRESULT hr = unit.Start(address, static_cast<std::uint16_t>(pmPort), names);
    if (FAILED(hr))
    {
        std::fprintf(stderr, "zp-device-testunit: cannot serve on %s (0x%08X)\n", address,
                     static_cast<unsigned>(hr));
        return 1;
    }
    for (const auto& s : statuses)
        unit.Answer(s.program.c_str(), s.proc, s.status);
    std::printf("ready %u\n", static_cast<unsigned>(unit.PortMapperPort()));
    std::fflush(stdout);

    if (!notifyHost.empty())
    {
        CLIENT* host =
            zp::device::CreateDeviceClient(notifyHost.c_str(), QNBONLINESVR, 1, unit.PortMapperPort(), 5);
        if (host)
        {
            QNBOnlineNotifyStc notice{};
            std::strncpy(notice.szIPAddr, address, sizeof notice.szIPAddr - 1);
            notice.ulUID = static_cast<u_int>(notifyUid);
            u_int answer = 0;
            qnbonlinesvr_onlinenotify_1(&notice, &answer, host);
            clnt_destroy(host);
        }
    }

    char sink[64];
    while (::read(STDIN_FILENO, sink, sizeof sink) > 0)
    {
    }
    unit.Stop();
    return 0;
}
