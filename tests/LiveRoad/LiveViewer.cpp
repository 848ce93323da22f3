// A viewer of live port data for the process tests, as the live spectrum view reads it: one single-threaded
// apartment whose every remote call goes through Modal, the security server's login, port managers made by
// class id and asked for IWendleData, and reads every 200 ms on a timer of the apartment's loop.
//
//   zp_live_testviewer [--Zephrin.SiteConfig=FILE] [--class {CLSID}]
//
// The class defaults to the central server's JBNPortManager (--class names another, such as the front's).
// Commands come one a line on standard input; each answers one line that begins with the HRESULT as eight hex
// digits (a line "error: ..." for a command it does not know):
//
//   login USER PASSWORD                    HR TOKEN (the login object is kept: it holds the session)
//   make NAME                              HR (a new port manager object, kept under NAME)
//   release NAME                           HR (the object let go)
//   connect NAME QUEUE CARD PORT [...]     HR ID (MVConnect of up to eight card and port UIDs)
//   request NAME ID UID INTERVAL           HR (MVReqMultTrace)
//   halt|check|disconnect NAME ID UID      HR (MVHaltMultTrace, MVCheckConnection, MVDisconnect)
//   plan NAME UID MAJOR MINOR              HR SIZE (MVGetMonitoringPlan)
//   read NAME ID UID MODE                  a read line (below)
//   watch NAME ID UID SECONDS              a read line every 200 ms for that long, the first with mode 1 and
//                                          the others with mode 0, then "end READS"
//
// A read line: "HR traces=T points=P queued=Q info=C/P/N/MAJOR.MINOR,... base=B,... step=S,... plan=HR
// plansize=N", where info lists the traces' info records (card slot, port, points, plan revision) and plan
// and plansize are the answer of MVGetMonitoringPlan for the revision of the last trace and its record count,
// asked once per revision as the view does.
// The end of input ends the program. Test code only.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Remote/Activation.h"
#include "Remote/MessageFilter.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include <Ice/Ice.h>

#include "BRENMARSHLibLiveData.h"
#include "ZPSecurity.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace helper::live_testviewer
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace zp::remote;
using namespace std::chrono_literals;

// The room a read gives the driver: the frequency trace and eight port traces.
constexpr short kTraceRoom = 9;
constexpr auto kReadInterval = 200ms;
constexpr unsigned kWatchTimer = 1;

// A call that the server refuses while its main thread waits on an outgoing call ("retry later") is made
// again every 100 ms for up to 20 s, as the clients' own filters do; every incoming call is taken.
class CRetryingFilter final : public IMessageFilter
{
public:
    static constexpr DWORD kRetryForMs = 20000;
    static constexpr DWORD kRetryAfterMs = 100;

    DWORD HandleInComingCall(DWORD, DWORD, const INTERFACEINFO*) override { return SERVERCALL_ISHANDLED; }
    DWORD RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType) override
    {
        return dwRejectType == REJECT_RETRYLATER && dwTickCount < kRetryForMs ? kRetryAfterMs
                                                                              : static_cast<DWORD>(-1);
    }
    DWORD MessagePending(DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
    return text;
}

class CViewer
{
public:
    CViewer(CMessageLoop& loop, REFCLSID clsid) : m_loop(loop), m_clsid(clsid) {}

    // One command line; its answer is printed (a watch prints its lines from the timer).
    void Run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::vector<std::string> args;
        for (std::string word; in >> word;)
            args.push_back(word);
        if (command.empty())
            return;
        if (command == "login" && args.size() == 2)
            return Login(args[0], args[1]);
        if (command == "make" && args.size() == 1)
            return Make(args[0]);
        if (command == "release" && args.size() == 1)
        {
            m_managers.erase(args[0]);
            return Answer(Hex(S_OK));
        }
        auto* manager = args.empty() ? nullptr : Find(args[0]);
        if (!manager)
            return Answer("error: no object " + (args.empty() ? std::string() : args[0]));
        const auto number = [&](std::size_t i) { return i < args.size() ? std::atoi(args[i].c_str()) : 0; };
        const auto& itf = manager->data;
        if (command == "connect" && args.size() >= 4 && args.size() % 2 == 0)
            return Connect(itf, static_cast<short>(number(1)), args);
        if (command == "request" && args.size() == 4)
            return Answer(Hex(Modal([&] { return itf->MVReqMultTrace(number(1), number(2), number(3)); })));
        if (command == "halt" && args.size() == 3)
            return Answer(Hex(Modal([&] { return itf->MVHaltMultTrace(number(1), number(2)); })));
        if (command == "check" && args.size() == 3)
            return Answer(Hex(Modal([&] { return itf->MVCheckConnection(number(1), number(2)); })));
        if (command == "disconnect" && args.size() == 3)
            return Answer(Hex(Modal([&] { return itf->MVDisconnect(number(1), number(2)); })));
        if (command == "plan" && args.size() == 4)
        {
            int size = 0;
            const HRESULT hr =
                Plan(*manager, number(1),
                     B::MONITORING_PLAN_REV_TAG{static_cast<short>(number(2)), static_cast<short>(number(3))},
                     size);
            return Answer(Hex(hr) + " " + std::to_string(size));
        }
        if (command == "read" && args.size() == 4)
            return Answer(Read(*manager, number(1), number(2), static_cast<short>(number(3))));
        if (command == "watch" && args.size() == 4)
            return Watch(args[0], number(1), number(2), std::chrono::seconds(number(3)));
        Answer("error: unknown command: " + line);
    }

private:
    struct PlanRead
    {
        HRESULT hr = S_FALSE;
        int size = 0;
    };
    struct Manager
    {
        std::shared_ptr<CRemoteObject> object;
        std::shared_ptr<B::IWendleDataPrx> data;
        std::map<std::pair<int, int>, PlanRead> plans; // the plan read of each revision seen
    };

    static void Answer(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    Manager* Find(const std::string& name)
    {
        const auto found = m_managers.find(name);
        return found == m_managers.end() ? nullptr : &found->second;
    }

    void Login(const std::string& user, const std::string& password)
    {
        RemoteQI qi{"ILoginEx", nullptr, E_NOINTERFACE};
        HRESULT hr = CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &qi, &m_login);
        int token = 0;
        if (SUCCEEDED(hr))
        {
            auto login = Ice::uncheckedCast<Zephrin::Security::ILoginExPrx>(qi.itf);
            std::string version;
            int code = -1;
            hr = Modal([&]
                       { return login->AuthenticateLoginEx(user, password, "v2.7", version, token, code); });
            if (SUCCEEDED(hr) && code != 0)
                hr = E_ACCESSDENIED;
        }
        m_token = token;
        Answer(Hex(hr) + " " + std::to_string(token));
    }

    void Make(const std::string& name)
    {
        RemoteQI qi{"IWendleData", nullptr, E_NOINTERFACE};
        Manager made;
        const HRESULT hr = CreateInstanceEx(m_clsid, {}, 1, &qi, &made.object);
        if (SUCCEEDED(hr))
        {
            made.data = Ice::uncheckedCast<B::IWendleDataPrx>(qi.itf);
            m_managers[name] = std::move(made);
        }
        Answer(Hex(hr));
    }

    // connect NAME QUEUE CARD PORT ...: the pairs from args[2] on.
    void Connect(const std::shared_ptr<B::IWendleDataPrx>& itf, short queue,
                 const std::vector<std::string>& args)
    {
        B::MonPorts_t ports;
        ports.numPorts = static_cast<short>((args.size() - 2) / 2);
        ports.jbnID.assign(8, 0);
        ports.PortID.assign(8, 0);
        for (std::size_t k = 0; k < static_cast<std::size_t>(ports.numPorts) && k < 8; ++k)
        {
            ports.jbnID[k] = std::atoi(args[2 + 2 * k].c_str());
            ports.PortID[k] = std::atoi(args[3 + 2 * k].c_str());
        }
        int id = -1;
        const HRESULT hr = Modal([&] { return itf->MVConnect(m_token, ports, queue, id); });
        Answer(Hex(hr) + " " + std::to_string(id));
    }

    HRESULT Plan(Manager& manager, int uid, const B::MONITORING_PLAN_REV_TAG& revision, int& size)
    {
        B::PlanMeasShortSeq records;
        size = 0;
        constexpr int kPlanRoom = 250;
        return Modal(
            [&]
            { return manager.data->MVGetMonitoringPlan(uid, m_token, revision, kPlanRoom, size, records); });
    }

    std::string Read(Manager& manager, int id, int uid, short mode)
    {
        short traces = 0, points = 0, queued = 0;
        B::DoubleSeq base, step;
        B::PackedValueSeq packed;
        B::MonDataInfoSeq info;
        const HRESULT hr = Modal(
            [&]
            {
                return manager.data->MVReadTrace(id, uid, kTraceRoom, mode, traces, points, base, step,
                                                 packed, info, queued);
            });
        std::ostringstream line;
        line << Hex(hr) << " traces=" << traces << " points=" << points << " queued=" << queued << " info=";
        const std::size_t shown = std::min<std::size_t>(info.size(), traces > 0 ? traces : 0);
        for (std::size_t t = 0; t < shown; ++t)
            line << (t ? "," : "") << static_cast<unsigned short>(info[t].jbnID) << "/"
                 << static_cast<unsigned short>(info[t].PortID) << "/"
                 << static_cast<unsigned short>(info[t].numDataPoints) << "/"
                 << static_cast<unsigned short>(info[t].monPlanRev.uMajorRevNo) << "."
                 << static_cast<unsigned short>(info[t].monPlanRev.uMinorRevNo);
        line << " base=";
        for (std::size_t t = 0; t < shown && t < base.size(); ++t)
            line << (t ? "," : "") << base[t];
        line << " step=";
        for (std::size_t t = 0; t < shown && t < step.size(); ++t)
            line << (t ? "," : "") << step[t];
        // The view fetches the plan of each revision it has not seen yet.
        PlanRead plan;
        if (hr == S_OK && shown > 1)
        {
            const auto& last = info[1].monPlanRev; // the first port's trace, as every reader of the view
            const std::pair<int, int> key{static_cast<unsigned short>(last.uMajorRevNo),
                                          static_cast<unsigned short>(last.uMinorRevNo)};
            auto known = manager.plans.find(key);
            if (known == manager.plans.end())
            {
                PlanRead read;
                read.hr = Plan(manager, uid, B::MONITORING_PLAN_REV_TAG{last.uMajorRevNo, last.uMinorRevNo},
                               read.size);
                known = manager.plans.emplace(key, read).first;
            }
            plan = known->second;
        }
        line << " plan=" << Hex(plan.hr) << " plansize=" << plan.size;
        return line.str();
    }

    // Reads on the loop's timer, as the view's live thread waits 200 ms between its reads.
    void Watch(const std::string& name, int id, int uid, std::chrono::seconds duration)
    {
        const auto until = std::chrono::steady_clock::now() + duration;
        auto reads = std::make_shared<int>(0);
        const auto tick = [this, name, id, uid, until, reads]
        {
            Manager* manager = Find(name);
            if (!manager || std::chrono::steady_clock::now() >= until)
            {
                m_loop.KillTimer(kWatchTimer);
                Answer("end " + std::to_string(*reads));
                return;
            }
            Answer(Read(*manager, id, uid, *reads == 0 ? 1 : 0));
            ++*reads;
        };
        tick();
        m_loop.SetTimer(kWatchTimer, kReadInterval, tick);
    }

    CMessageLoop& m_loop;
    CLSID m_clsid;
    std::shared_ptr<CRemoteObject> m_login;
    int m_token = 0;
    std::map<std::string, Manager> m_managers;
};
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    CMessageLoop loop;
    if (FAILED(CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop,
                                          ProcessRole::Client)))
        return 1;
    CLSID clsid = zp::server::CLSID_JBNPortManager;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--class" && FAILED(CLSIDFromText(argv[i + 1], &clsid)))
        {
            std::fprintf(stderr, "zp_live_testviewer: no class %s\n", argv[i + 1]);
            CRemoteRuntime::Uninitialize();
            return 2;
        }
    (void)CoRegisterMessageFilter(std::make_shared<CRetryingFilter>());
    {
        CViewer viewer(loop, clsid);
        // Standard input is read on a thread of its own; each line runs on the apartment as window work.
        std::thread input(
            [&]
            {
                for (std::string line; std::getline(std::cin, line);)
                    loop.PostMessage([&viewer, line] { viewer.Run(line); });
                loop.Quit();
            });
        loop.Run();
        input.join();
    }
    (void)CoRegisterMessageFilter(nullptr);
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::live_testviewer
