// Brackwater as a process: two simulators on two addresses answer independently; a host killed with
// kill -9 in mid-session connects again after ResetConnections; the document through save and --document;
// card state and plans across runs, and live traces to a host with the console line of a refused ninth.
#include "SimTestSupport.h"

#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1CFGSVR.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"
#include "Interfaces/Device/JBN1MONPLANSVR.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/QNBCOMMSVR.h"
#include "Interfaces/Device/QNBSERVICESVR.h"
#include "Interfaces/Device/ZDACFGSVR.h"
#include "Interfaces/Device/ZDAROUTESVR.h"

#include "ChildProcess.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// A port that is free on both addresses (for a port mapper on each); 0 when none was found.
std::uint16_t FreeSimulatorPortOn(const char* a, const char* b)
{
    // Each try takes a port the system picks on the first address and asks for the same number on
    // the second; if it is taken there, the next try starts with a new one. The sockets are closed
    // before returning, so the port is found free but not reserved.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        // On success the descriptor comes back open and the caller closes it; on failure the pair
        // is -1 and 0.
        auto bindOn = [](const char* address, std::uint16_t port)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            ::inet_pton(AF_INET, address, &addr.sin_addr);
            socklen_t len = sizeof addr;
            // With port 0 the system chooses, so the number has to be read back with getsockname;
            // it is in network order until ntohs.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            {
                ::close(fd);
                return std::pair{-1, std::uint16_t{0}};
            }
            return std::pair{fd, ntohs(addr.sin_port)};
        };
        const auto [fdA, port] = bindOn(a, 0);
        if (fdA < 0)
            continue;
        // With one address a second bind to the same port would collide with the socket still open
        // here, so the first bind is proof enough.
        if (std::strcmp(a, b) == 0)
        {
            ::close(fdA);
            return port;
        }
        const auto [fdB, portB] = bindOn(b, port);
        ::close(fdA);
        if (fdB >= 0)
        {
            ::close(fdB);
            return port;
        }
    }
    return 0;
}

// One Brackwater process with its standard input and output on pipes.
class CBrackwaterProcess : public zp::testing::CChildProcess
{
public:
    CBrackwaterProcess(const std::vector<std::string>& args, const std::filesystem::path& dir)
        : CChildProcess(ZP_BRACKWATER, args, dir)
    {
    }
};

// With --boot the unit goes on line by itself and says so in its first output line, which the
// tests read before they create a client.
std::vector<std::string> Args(const char* address, std::uint16_t pmPort, const std::filesystem::path& dir)
{
    return {"--headless",        "--boot",
            "--address",         address,
            "--portmapper-port", std::to_string(pmPort),
            "--firmware",        (dir / "Firmware").string()};
}

CLIENT* Client(const char* address, std::uint32_t program, std::uint16_t pmPort)
{
    // May return null, which the callers check; a client that was made is theirs to release with
    // clnt_destroy.
    return zp::device::CreateDeviceClient(address, program, 1, pmPort, 5);
}

u_int Call(enum clnt_stat (*stub)(void*, u_int*, CLIENT*), CLIENT* c)
{
    // A status no test expects, so a reply that leaves it untouched passes neither for success (0)
    // nor for a refusal.
    u_int status = 0xDEAD;
    EXPECT_EQ(stub(nullptr, &status, c), RPC_SUCCESS);
    return status;
}

std::string Label(CLIENT* c)
{
    QNBRetString40Stc r{};
    EXPECT_EQ(qnbcfgsvr_getlabel_1(nullptr, &r, c), RPC_SUCCESS);
    return r.szValue;
}
} // namespace

// Two simulators on two addresses with one port-mapper port: a change on one is not seen on the other.
TEST(SimulatorProcess, TwoSimulatorsAnswerIndependently)
{
    const char* a = "127.0.0.52";
    const char* b = "127.0.0.53";
    const std::uint16_t pmPort = FreeSimulatorPortOn(a, b);
    ASSERT_NE(pmPort, 0);
    // Each process has its own directory. The directories are declared before the processes and so
    // are destroyed after them.
    zp::testing::ScratchDir dirA, dirB;
    CBrackwaterProcess simA(Args(a, pmPort, dirA.path()), dirA.path());
    CBrackwaterProcess simB(Args(b, pmPort, dirB.path()), dirB.path());
    // rfind with position 0 matches only at the start of the line, so this is a prefix test.
    // Reading the line also holds the test back until the unit is on line.
    ASSERT_EQ(simA.ReadLine().rfind("ok on line at 127.0.0.52", 0), 0u);
    ASSERT_EQ(simB.ReadLine().rfind("ok on line at 127.0.0.53", 0), 0u);

    CLIENT* cfgA = Client(a, QNBCFGSVR, pmPort);
    CLIENT* cfgB = Client(b, QNBCFGSVR, pmPort);
    ASSERT_NE(cfgA, nullptr);
    ASSERT_NE(cfgB, nullptr);
    // The stub takes a pointer to a non-const string, though sending it only reads the characters;
    // hence the cast.
    DeviceString label = const_cast<char*>("Unit A");
    u_int status = 1;
    ASSERT_EQ(qnbcfgsvr_putlabel_1(&label, &status, cfgA), RPC_SUCCESS);
    EXPECT_EQ(Label(cfgA), "Unit A");
    // Only A was given a label, so B must still show the one it started with.
    EXPECT_EQ(Label(cfgB), "Brackwater");
    EXPECT_EQ(Call(qnbcfgsvr_connect_1, cfgA), 0u);
    EXPECT_EQ(Call(qnbcfgsvr_connect_1, cfgB), 0u); // B's flag is its own
    QNBRetString20Stc addr{};
    ASSERT_EQ(qnbcfgsvr_getqnbnetworkipaddr_1(nullptr, &addr, cfgB), RPC_SUCCESS);
    EXPECT_STREQ(addr.szValue, "127.0.0.53");
    clnt_destroy(cfgA);
    clnt_destroy(cfgB);
    EXPECT_EQ(simA.Command("quit"), "ok");
    EXPECT_EQ(simA.Wait(5000), 0);
}

// A host that held the unit's and the modem's connections dies with kill -9: its marks stay (a second
// host is refused) until ResetConnections, after which the new host connects to all of them.
TEST(SimulatorProcess, HostKilledMidSessionConnectsAfterReset)
{
    const char* a = "127.0.0.54";
    const std::uint16_t pmPort = FreeSimulatorPortOn(a, a);
    ASSERT_NE(pmPort, 0);
    zp::testing::ScratchDir dir;
    CBrackwaterProcess sim(Args(a, pmPort, dir.path()), dir.path());
    ASSERT_EQ(sim.ReadLine().rfind("ok on line", 0), 0u);
    // Two of the rows below call the modem's programs, so the modem is set as detected before the
    // host connects.
    ASSERT_EQ(sim.Command("modem detected 1"), "ok");

    using Stub = enum clnt_stat (*)(void*, u_int*, CLIENT*);
    // The child and the parent walk the same table, so the connections tried again are exactly
    // those the dead host held.
    struct Row
    {
        const char* name;
        std::uint32_t program;
        Stub connect;
    };
    const Row rows[] = {{"unit configuration", QNBCFGSVR, qnbcfgsvr_connect_1},
                        {"unit service", QNBSERVICESVR, qnbservicesvr_connect_1},
                        {"modem configuration", ZDACFGSVR, zdacfgsvr_cfgconnect_1},
                        {"modem routes", ZDAROUTESVR, zdaroutesvr_routeconnect_1}};
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0)
    {
        ::alarm(20);
        // The child leaves by _exit or by a signal, never by returning: otherwise it would run the
        // destructors of its copies of the parent's objects, the simulator's among them, and carry
        // on as a second test run.
        for (const Row& row : rows)
        {
            CLIENT* c = Client(a, row.program, pmPort);
            u_int status = 1;
            if (!c || row.connect(nullptr, &status, c) != RPC_SUCCESS || status != 0)
                ::_exit(2);
        }
        ::raise(SIGKILL); // dies in mid-session, its clients still open
    }
    int status = 0;
    // Waiting here makes sure that the first host is dead before the second one tries to connect.
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    // Only SIGKILL counts. Exit code 2 means that a connect failed, and a child that hung is ended
    // by SIGALRM after 20 seconds; both stop the test here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the first host failed: " << status;

    std::vector<CLIENT*> clients;
    for (const Row& row : rows)
    {
        // These clients stay open over the reset, so the later success comes from the cleared
        // marks and not from new RPC connections.
        clients.push_back(Client(a, row.program, pmPort));
        ASSERT_NE(clients.back(), nullptr) << row.name;
        EXPECT_EQ(Call(row.connect, clients.back()), 0x80041002u) << row.name;
    }
    CLIENT* comm = Client(a, QNBCOMMSVR, pmPort);
    ASSERT_NE(comm, nullptr);
    // The reset goes through a program that is not in the table, so it needs no connection that
    // the dead host still holds.
    EXPECT_EQ(Call(qnbcommsvr_resetconnections_1, comm), 0u);
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(Call(rows[i].connect, clients[i]), 0u) << rows[i].name << " after the reset";
    for (CLIENT* c : clients)
        clnt_destroy(c);
    clnt_destroy(comm);
}

// The document through the headless control: saved, opened at the next start; a corrupt document stops
// the start with "Unexpected file format.".
TEST(SimulatorProcess, DocumentAcrossRuns)
{
    const char* a = "127.0.0.55";
    const std::uint16_t pmPort = FreeSimulatorPortOn(a, a);
    ASSERT_NE(pmPort, 0);
    zp::testing::ScratchDir dir;
    const std::string doc = (dir / "unit.qnb").string();
    {
        // Started without --boot, the unit stays offline, as the status below confirms; the
        // commands and the save work in that state. The block ends this process before the next
        // one takes the same address and port.
        CBrackwaterProcess sim({"--headless", "--address", a, "--portmapper-port", std::to_string(pmPort)},
                               dir.path());
        EXPECT_EQ(sim.Command("uid 3141"), "ok");
        EXPECT_EQ(sim.Command("slot 4 detected 8"), "ok");
        // The refused value must leave the slot as it was: the next run reads 8 from the document,
        // not 7.
        EXPECT_EQ(sim.Command("slot 4 detected 7").rfind("error:", 0), 0u);
        EXPECT_EQ(sim.Command("save " + doc), "ok");
        EXPECT_EQ(sim.Command("status").rfind("ok offline", 0), 0u);
    }
    {
        std::vector<std::string> args = Args(a, pmPort, dir.path());
        args.insert(args.end(), {"--document", doc});
        CBrackwaterProcess sim(args, dir.path());
        ASSERT_EQ(sim.ReadLine().rfind("ok on line", 0), 0u);
        CLIENT* cfg = Client(a, QNBCFGSVR, pmPort);
        ASSERT_NE(cfg, nullptr);
        QNBRetULongStc uid{};
        ASSERT_EQ(qnbcfgsvr_getuid_1(nullptr, &uid, cfg), RPC_SUCCESS);
        EXPECT_EQ(uid.ulValue, 3141u);
        QNBRetSlotInfoStc slot{};
        u_short n = 4;
        ASSERT_EQ(qnbcfgsvr_getslotinfo_1(&n, &slot, cfg), RPC_SUCCESS);
        EXPECT_EQ(slot.usDevTypeDetected, 8);
        clnt_destroy(cfg);
    }
    // Leaves exactly 100 bytes of the document that has just opened without trouble, so the
    // changed length alone accounts for the refusal.
    std::filesystem::resize_file(doc, 100);
    std::vector<std::string> args = Args(a, pmPort, dir.path());
    args.insert(args.end(), {"--document", doc});
    CBrackwaterProcess broken(args, dir.path());
    // The error takes the place of the on line message as the first line; it is searched for
    // anywhere in the line, so text before it does not matter. The process then ends by itself
    // with code 1.
    EXPECT_NE(broken.ReadLine().find("Unexpected file format."), std::string::npos);
    EXPECT_EQ(broken.Wait(5000), 1);
}

// The card state, port states and a plan go into the document and come back with --document; the live
// traces of the reopened unit reach a host, and a ninth connection is refused with its console line.
TEST(SimulatorProcess, CardStateAndLiveTracesAcrossRuns)
{
    const char* a = "127.0.0.56";
    const std::uint16_t pmPort = FreeSimulatorPortOn(a, a);
    ASSERT_NE(pmPort, 0);
    zp::testing::ScratchDir dir;
    const std::string doc = (dir / "cards.qnb").string();
    {
        CBrackwaterProcess sim(Args(a, pmPort, dir.path()), dir.path());
        ASSERT_EQ(sim.ReadLine().rfind("ok on line", 0), 0u);
        EXPECT_EQ(sim.Command("enableall 7"), "ok");
        EXPECT_EQ(sim.Command("history 7 0 0"), "ok");
        CLIENT* cfg = Client(a, JBN1CFGSVR, pmPort);
        CLIENT* plan = Client(a, JBN1MONPLANSVR, pmPort);
        ASSERT_NE(cfg, nullptr);
        ASSERT_NE(plan, nullptr);
        u_int r = 1;
        // Card 7 is put in state 1; the second run must read the same 1 back from the document.
        JBN1PutStateStc state{7, 1};
        ASSERT_EQ(jbn1cfgsvr_putstate_1(&state, &r, cfg), RPC_SUCCESS);
        EXPECT_EQ(r, 0u);
        // Zeroed first, so the fields not set below go out as zeros.
        JBN1MonMeasXdrStc meas[2] = {};
        meas[0].uMeasID = 4;
        meas[0].nEnabled = 1;
        // Deliberately off a round value: after the save and the reopening the plan must hold
        // exactly 27.0.
        meas[0].dwFreq = 27.0013;
        meas[1].uMeasID = 9;
        meas[1].nEnabled = 1;
        meas[1].dwFreq = 40.0;
        // All eight ports of the card, numbered from 0, get the same two measurements under major
        // revision 3. The count and pointer in the request refer to the local array, which has to
        // live until the call returns.
        for (u_short p = 0; p < 8; ++p)
        {
            JBN1PortStateStc mon{7, p, 1};
            ASSERT_EQ(jbn1monplansvr_monplanputmonstate_1(&mon, &r, plan), RPC_SUCCESS);
            JBN1PutMeasConfigStc put{7, p, {3, 1}, {2, meas}};
            ASSERT_EQ(jbn1monplansvr_monplanputmeasconfig_1(&put, &r, plan), RPC_SUCCESS);
            EXPECT_EQ(r, 0u);
        }
        clnt_destroy(cfg);
        clnt_destroy(plan);
        // Saved while the process still runs; the end of the block then frees the address and port
        // for the second one.
        EXPECT_EQ(sim.Command("save " + doc), "ok");
    }
    std::vector<std::string> args = Args(a, pmPort, dir.path());
    args.insert(args.end(), {"--document", doc});
    CBrackwaterProcess sim(args, dir.path());
    ASSERT_EQ(sim.ReadLine().rfind("ok on line", 0), 0u);
    CLIENT* cfg = Client(a, JBN1CFGSVR, pmPort);
    CLIENT* plan = Client(a, JBN1MONPLANSVR, pmPort);
    CLIENT* mon = Client(a, JBN1MONDATASVR, pmPort);
    ASSERT_NE(cfg, nullptr);
    ASSERT_NE(plan, nullptr);
    ASSERT_NE(mon, nullptr);
    u_short card = 7;
    JBN1RetShortStc st{};
    ASSERT_EQ(jbn1cfgsvr_getstate_1(&card, &st, cfg), RPC_SUCCESS);
    EXPECT_EQ(st.nValue, 1);
    // Port 5 stands for the eight, which were all set alike; the same id serves for its state and
    // for its plan.
    JBN1PortIdStc id{7, 5};
    ASSERT_EQ(jbn1cfgsvr_getportstate_1(&id, &st, cfg), RPC_SUCCESS);
    EXPECT_EQ(st.nValue, 1);
    // Must start zeroed: XDR decoding allocates the measurement array only where it finds a null
    // pointer. The array belongs to the caller until xdr_free, after the last look at its
    // elements.
    JBN1RetMeasConfigStc got{};
    ASSERT_EQ(jbn1monplansvr_monplangetmeasconfig_1(&id, &got, plan), RPC_SUCCESS);
    EXPECT_EQ(got.MonPlanRev.uMajorRevNo, 3u);
    ASSERT_EQ(got.Meas.Meas_len, 2u);
    EXPECT_EQ(got.Meas.Meas_val[0].uMeasID, 4u);
    EXPECT_EQ(got.Meas.Meas_val[0].dwFreq, 27.0);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_JBN1RetMeasConfigStc), reinterpret_cast<char*>(&got));

    // One host more than the unit accepts, each listening on a port of its own, so that the
    // connections differ.
    std::vector<std::unique_ptr<CFakeDataHost>> hosts;
    for (int i = 0; i < 9; ++i)
        hosts.push_back(std::make_unique<CFakeDataHost>());
    // Asks for the traces of all eight ports of card 7 to be sent to the given local port, and
    // returns the unit's status so that the caller can expect either success or a refusal.
    auto connect = [&](std::uint16_t port)
    {
        JBN1MonConnectReqStc req{};
        std::strcpy(req.szIPAddr, "127.0.0.1");
        req.usSocketPort = port;
        req.usNumPorts = 8;
        for (u_short p = 0; p < 8; ++p)
            req.Ports[p] = {7, p};
        u_int status = 0xDEAD;
        EXPECT_EQ(jbn1mondatasvr_connect_1(&req, &status, mon), RPC_SUCCESS);
        return status;
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(connect(hosts[i]->Port()), 0u) << i;
    // The ninth gets the same status as a connect refused because another host holds the
    // connection.
    EXPECT_EQ(connect(hosts[8]->Port()), 0x80041002u);
    // This line comes unasked on the output that also carries the command answers, so it is read
    // here, ahead of the answer to quit.
    EXPECT_EQ(sim.ReadLine(), "Too many connections already in use....Sorry");
    // The request names the host by its data port, so the traces go to the first of the eight
    // connected hosts.
    JBN1MonDataReqStc req{hosts[0]->Port(), 0, 0};
    u_int status = 1;
    ASSERT_EQ(jbn1mondatasvr_mondatareqsngltrace_1(&req, &status, mon), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
    // Nine messages: the first is decoded below as the frequency list, which leaves eight, one for
    // each connected port.
    const std::vector<ReceivedData> traces = hosts[0]->WaitFor(9);
    ASSERT_EQ(traces.size(), 9u);
    JBN1MonDataTraceMsgStc freq{};
    ASSERT_TRUE(zp::device::DecodeBody(reinterpret_cast<xdrproc_t>(xdr_JBN1MonDataTraceMsgStc),
                                       traces[0].body.data(), traces[0].body.size(), &freq));
    // Two points, one for each measurement in the plan. Were the list repeated for each port, it
    // would hold 16.
    EXPECT_EQ(freq.usNumPnts, 2); // 27.0 and 40.0 MHz, shared by the eight ports
    // Decoding may have allocated memory inside the message, so it is released once the count has
    // been checked.
    zp::device::FreeBody(reinterpret_cast<xdrproc_t>(xdr_JBN1MonDataTraceMsgStc), &freq);
    clnt_destroy(cfg);
    clnt_destroy(plan);
    clnt_destroy(mon);
    EXPECT_EQ(sim.Command("quit"), "ok");
    EXPECT_EQ(sim.Wait(10000), 0);
}
