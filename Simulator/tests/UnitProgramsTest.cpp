// The control unit's and the modem's programs over RPC, against an in-process simulator through the
// generated client stubs: the answers of the procedures, the null and unknown procedures, connection
// flags and their reset, and concurrent clients on several programs at once.
#include "SimTestSupport.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/QNBCOMMSVR.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Interfaces/Device/QNBRCYSVR.h"
#include "Interfaces/Device/QNBSERVICESVR.h"
#include "Interfaces/Device/ZDACFGSVR.h"
#include "Interfaces/Device/ZDAROUTESVR.h"
#include "Interfaces/Device/ZDASERVICESVR.h"

#include "Interfaces/Device/DeviceRpcClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Each test runs against its own simulator inside the test process, with one TCP client for each
// program the fixture names, so nothing carries over from one test to the next. Within a test the
// calls share the simulator's state, and their order matters: puts come before the gets that read
// them, and limits are filled before the refusal is expected. Two results are kept apart
// throughout: RPC_SUCCESS says that the call was answered, while the status word in the reply says
// whether the device accepted it. Where no procedure can set or show a state, a test goes to the
// model through sim.Doc().
constexpr u_int kBadArgument = 0x80041001, kRouteLimit = 0x80041014, kRouteExists = 0x80041015;

// The members are the variables the fixture fills before a test and destroys after it. A test that
// destroys a client itself has to put a new one into the same member, as
// OverLongTextArgumentIsRefused does.
struct SimPrograms : CSimProgramsTest
{
    CLIENT* cfg = nullptr;
    CLIENT* comm = nullptr;
    CLIENT* svc = nullptr;
    CLIENT* rcy = nullptr;
    CLIENT* zcfg = nullptr;
    CLIENT* zroute = nullptr;
    CLIENT* zsvc = nullptr;
    // The base class is constructed before these members are initialised, so it may only store
    // their addresses here. The null initialisers run afterwards, and SetUp then writes the
    // clients; clients made in the base constructor would be overwritten with null.
    SimPrograms()
        : CSimProgramsTest({{&cfg, QNBCFGSVR},
                            {&comm, QNBCOMMSVR},
                            {&svc, QNBSERVICESVR},
                            {&rcy, QNBRCYSVR},
                            {&zcfg, ZDACFGSVR},
                            {&zroute, ZDAROUTESVR},
                            {&zsvc, ZDASERVICESVR}})
    {
    }
};

// Puts one text and returns the device status. The stub wants a non-const pointer although the
// argument is only encoded from it; the call is synchronous, so the caller's string outlives its
// use. A failed call shows as 0xDEAD rather than as a false 0.
u_int PutText(enum clnt_stat (*stub)(DeviceString*, u_int*, CLIENT*), CLIENT* c, const std::string& text)
{
    return SimCall(stub, c, DeviceString(const_cast<char*>(text.c_str())));
}
} // namespace

// The identity texts of a new unit, and puts that the gets answer back (cut to the result fields).
TEST_F(SimPrograms, UnitTexts)
{
    struct Row
    {
        const char* name;
        std::string expected;
        std::string actual;
    };
    // All the gets run while this table is built, before the first put below, so the rows see the
    // defaults of a new unit. The std::string members copy each text out of a result record that
    // is gone at the end of its expression.
    const Row rows[] = {
        {"model", "QNB5", SimCall(qnbcfgsvr_getmodelno_1, cfg).szValue},
        {"serial", "0000001", SimCall(qnbcfgsvr_getserialno_1, cfg).szValue},
        {"SBC model", "MVME2700", SimCall(qnbcfgsvr_getsbcmodelno_1, cfg).szValue},
        {"flash", "9 MB", SimCall(qnbcfgsvr_getsbcflashsize_1, cfg).szValue},
        {"DRAM", "32 MB", SimCall(qnbcfgsvr_getsbcdramsize_1, cfg).szValue},
        {"SBC firmware", "2.10", SimCall(qnbcfgsvr_getsbcfirmwarerev_1, cfg).szValue},
        {"software", "2.10", SimCall(qnbcfgsvr_getsoftwarerev_1, cfg).szValue},
        {"service software", "2.10", SimCall(qnbservicesvr_getsoftwarerev_1, svc).szValue},
        {"label", "Brackwater", SimCall(qnbcfgsvr_getlabel_1, cfg).szValue},
        {"notes", "Zephrin Kestrow Brackwater Model SQNB5", SimCall(qnbcfgsvr_getnotes_1, cfg).szValue},
        {"network address", "127.0.0.2", SimCall(qnbcfgsvr_getqnbnetworkipaddr_1, cfg).szValue},
        {"SC address", "127.0.0.1", SimCall(qnbcfgsvr_getscnetworkipaddr_1, cfg).szValue},
        {"SC gateway", "", SimCall(qnbcfgsvr_getscgatewayipaddr_1, cfg).szValue},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.name;

    // Cutting is no error: 60 characters are accepted with status 0, and 39 come back, which with
    // the terminator fill a 40-character field.
    EXPECT_EQ(PutText(qnbcfgsvr_putlabel_1, cfg, std::string(60, 'x')), 0u);
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getlabel_1, cfg).szValue), std::string(39, 'x'));
    EXPECT_EQ(PutText(qnbcfgsvr_putserialno_1, cfg, "S-42"), 0u);
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getserialno_1, cfg).szValue), "S-42");
    EXPECT_EQ(PutText(qnbcfgsvr_putlocation_1, cfg, "Rack 7"), 0u);
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getlocation_1, cfg).szValue), "Rack 7");
    EXPECT_EQ(PutText(qnbcfgsvr_putnotes_1, cfg, "n"), 0u);
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getnotes_1, cfg).szValue), "n");
    // This changes the address the unit reports, not the one it listens on: the calls that follow
    // still reach it through the same client on 127.0.0.2.
    EXPECT_EQ(PutText(qnbcfgsvr_putqnbnetworkipaddr_1, cfg, "10.0.0.7"), 0u);
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getqnbnetworkipaddr_1, cfg).szValue), "10.0.0.7");
    EXPECT_EQ(PutText(qnbcfgsvr_putscgatewayipaddr_1, cfg, "10.0.0.254"), 0u);
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getscgatewayipaddr_1, cfg).szValue), "10.0.0.254");
    EXPECT_EQ(PutText(qnbservicesvr_qnbclean_1, svc, "/"), 0u);
}

// Numbers, slots, I/O ports, disks, phone entries and the frozen clock.
TEST_F(SimPrograms, UnitTables)
{
    EXPECT_EQ(SimCall(qnbcfgsvr_getnumharddisk_1, cfg).usValue, 1);
    EXPECT_EQ(SimCall(qnbcfgsvr_getnumslots_1, cfg).usValue, 16);
    EXPECT_EQ(SimCall(qnbcfgsvr_getnumioports_1, cfg).usValue, 5);

    QNBRetHardDiskInfoStc disk{};
    u_short index = 0;
    ASSERT_EQ(qnbcfgsvr_getharddiskinfo_1(&index, &disk, cfg), RPC_SUCCESS);
    EXPECT_EQ(disk.ulCapacity, 3500u);
    // The bound is the table of 16 entries, not the disk count of 1 read above: index 15 would
    // still be answered, and 16 is the first one refused. The refusal travels in the record, so
    // the call itself succeeds.
    index = 16;
    ASSERT_EQ(qnbcfgsvr_getharddiskinfo_1(&index, &disk, cfg), RPC_SUCCESS);
    EXPECT_EQ(disk.ulReturn, kBadArgument);

    QNBPutSlotInfoStc put{};
    put.uSlotNo = 3;
    // With this flag set the unit fills in the VME address itself. The put leaves the address at
    // 0, so the 24576 (0x6000) read back for slot 3 can only come from the default configuration.
    put.usDefaultVMECfg = 1;
    put.usDevTypeAssigned = 8;
    u_int status = 0;
    ASSERT_EQ(qnbcfgsvr_putslotinfo_1(&put, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
    QNBRetSlotInfoStc slot{};
    u_short n = 3;
    ASSERT_EQ(qnbcfgsvr_getslotinfo_1(&n, &slot, cfg), RPC_SUCCESS);
    EXPECT_EQ(slot.ulVMEAddr, 24576u);
    EXPECT_EQ(slot.usDevTypeAssigned, 8);
    put.uSlotNo = 16;
    ASSERT_EQ(qnbcfgsvr_putslotinfo_1(&put, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(status, kBadArgument);

    QNBRetIoPortInfoStc io{};
    // I/O ports are numbered from 1 to 5 while their device ids start at 0, so port 5 answers id 4
    // and port 0 is out of range.
    n = 5;
    ASSERT_EQ(qnbcfgsvr_getioportinfo_1(&n, &io, cfg), RPC_SUCCESS);
    EXPECT_EQ(io.ulReturn, 0u);
    EXPECT_EQ(io.PortInfo.PortNo, 5u);
    EXPECT_EQ(io.PortInfo.usDevId, 4);
    n = 0;
    ASSERT_EQ(qnbcfgsvr_getioportinfo_1(&n, &io, cfg), RPC_SUCCESS);
    EXPECT_EQ(io.ulReturn, kBadArgument);
    QNBIoPortInfoXdrStc ioPut{2, 1, 1, 0, 0, 3, 2};
    ASSERT_EQ(qnbcfgsvr_putioportinfo_1(&ioPut, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(status, kBadArgument); // not detected yet

    // The unit has a single phone entry of its own, so the id 9 sent here selects nothing and the
    // get answers 0. For the SC phones below, the same field is the index into a table of 128
    // entries.
    QNBPhoneAddrStc phone{9, "5550000", "10.9.9.9"};
    ASSERT_EQ(qnbcfgsvr_putqnbphoneaddr_1(&phone, &status, cfg), RPC_SUCCESS);
    const QNBRetPhoneAddrStc own = SimCall(qnbcfgsvr_getqnbphoneaddr_1, cfg);
    EXPECT_EQ(own.uPhoneID, 0u); // whatever id the put carried
    EXPECT_STREQ(own.szPhoneNo, "5550000");
    phone.uPhoneID = 127;
    ASSERT_EQ(qnbcfgsvr_putscphoneaddr_1(&phone, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
    QNBRetPhoneAddrStc sc{};
    n = 127;
    ASSERT_EQ(qnbcfgsvr_getscphoneaddr_1(&n, &sc, cfg), RPC_SUCCESS);
    // The reply carries the index that was asked for. In the model the id stored in entry 127
    // stays 0 after a put, as BoundsOfIndexesAndTexts shows, so the two must not be confused.
    EXPECT_EQ(sc.uPhoneID, 127u);
    EXPECT_STREQ(sc.szIPAddr, "10.9.9.9");
    phone.uPhoneID = 128;
    ASSERT_EQ(qnbcfgsvr_putscphoneaddr_1(&phone, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(status, kBadArgument);
    n = 128;
    ASSERT_EQ(qnbcfgsvr_getscphoneaddr_1(&n, &sc, cfg), RPC_SUCCESS);
    EXPECT_EQ(sc.ulReturn, kBadArgument);

    short state = 1;
    ASSERT_EQ(qnbcfgsvr_putwatchdogstate_1(&state, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(SimCall(qnbcfgsvr_getwatchdogstate_1, cfg).nValue, 1);
    u_int seconds = 60;
    ASSERT_EQ(qnbcfgsvr_putwatchdoginterval_1(&seconds, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(SimCall(qnbcfgsvr_getwatchdoginterval_1, cfg).ulValue, 60u);
    // The clock is set to a small fixed value first, because two equal reads then show both that
    // the put was taken and that no time is added between them.
    u_int clock = 1000;
    ASSERT_EQ(qnbcfgsvr_puttime_1(&clock, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(SimCall(qnbcfgsvr_gettime_1, cfg).ulValue, 1000u);
    EXPECT_EQ(SimCall(qnbcfgsvr_gettime_1, cfg).ulValue, 1000u); // the clock does not advance
    EXPECT_EQ(SimCall(qnbcfgsvr_qnbsyncconfig_1, cfg), 0u);
    u_int secs = 5;
    ASSERT_EQ(qnbcommsvr_resetqnb_1(&secs, &status, comm), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
}

// Procedure 0 of every program answers empty; QNBCFGSVR 44 and an unknown number answer PROC_UNAVAIL.
TEST_F(SimPrograms, NullAndUnknownProcedures)
{
    // Procedure 0 and the refused numbers are called through clnt_call directly, which needs its
    // own time limit: five seconds for each call.
    const timeval limit{5, 0};
    for (CLIENT* c : {cfg, comm, svc, rcy, zcfg, zroute, zsvc})
        EXPECT_EQ(clnt_call(c, 0, ZP_XDRPROC(xdr_void), nullptr, ZP_XDRPROC(xdr_void), nullptr, limit),
                  RPC_SUCCESS);
    // The result is there to complete the call. A refused procedure sends no result to decode, so
    // the value is not looked at.
    short value = 0;
    EXPECT_EQ(clnt_call(cfg, 44, ZP_XDRPROC(xdr_void), nullptr, ZP_XDRPROC(xdr_short),
                        reinterpret_cast<caddr_t>(&value), limit),
              RPC_PROCUNAVAIL);
    EXPECT_EQ(clnt_call(zroute, 99, ZP_XDRPROC(xdr_void), nullptr, ZP_XDRPROC(xdr_void), nullptr, limit),
              RPC_PROCUNAVAIL);
    // The connection still serves after the refusals.
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getmodelno_1, cfg).szValue), "QNB5");
}

// Connect twice, then ResetConnections: the unit's, the service's and the modem's three connections all
// take a host again.
TEST_F(SimPrograms, ConnectTwiceThenReset)
{
    // A refused connect must not occupy the connection: the first connect to the modem's
    // configuration in the loop below still has to answer 0.
    EXPECT_EQ(SimCall(zdacfgsvr_cfgconnect_1, zcfg), kBadArgument); // the modem is not detected yet
    {
        // The model is shared with the threads that serve the programs, hence the lock. The scope
        // ends before the next RPC call, since a handler that needs the lock would otherwise wait
        // for this thread while this thread waits for its answer.
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_qnb.SetModemDetected(true);
    }
    struct Row
    {
        const char* name;
        enum clnt_stat (*connect)(void*, u_int*, CLIENT*);
        enum clnt_stat (*disconnect)(void*, u_int*, CLIENT*);
        CLIENT* client;
    };
    const Row rows[] = {{"unit configuration", qnbcfgsvr_connect_1, qnbcfgsvr_disconnect_1, cfg},
                        {"unit service", qnbservicesvr_connect_1, qnbservicesvr_disconnect_1, svc},
                        {"modem configuration", zdacfgsvr_cfgconnect_1, zdacfgsvr_cfgdisconnect_1, zcfg},
                        {"modem routes", zdaroutesvr_routeconnect_1, zdaroutesvr_routedisconnect_1, zroute},
                        {"modem service", zdaservicesvr_svcconnect_1, zdaservicesvr_svcdisconnect_1, zsvc}};
    // Both connects come from the same client, so a connection counts as taken whoever holds it;
    // the holder gets no second one. The rows are independent of each other: taking the unit's
    // configuration leaves its service free.
    for (const Row& row : rows)
    {
        EXPECT_EQ(SimCall(row.connect, row.client), 0u) << row.name;
        EXPECT_EQ(SimCall(row.connect, row.client), kTooMany) << row.name;
    }
    // One call to the communication program clears the connections of all five rows, although they
    // belong to other programs.
    EXPECT_EQ(SimCall(qnbcommsvr_resetconnections_1, comm), 0u);
    for (const Row& row : rows)
        EXPECT_EQ(SimCall(row.connect, row.client), 0u) << row.name << " after the reset";
    // Disconnect frees each one as well.
    for (const Row& row : rows)
    {
        // The loop above has just taken every connection again, so each row starts occupied here.
        // Without a working disconnect the following connect would answer kTooMany instead of 0.
        EXPECT_EQ(SimCall(row.disconnect, row.client), 0u) << row.name;
        EXPECT_EQ(SimCall(row.connect, row.client), 0u) << row.name << " after Disconnect";
    }
}

// PutUID clears the modem's telemetry frequency, level and broadcast state; the modem's own values.
TEST_F(SimPrograms, ModemConfiguration)
{
    // The telemetry values are first set to something other than 0, since otherwise the zeros
    // expected after PutUID would prove nothing.
    u_int status = 0;
    double freq = 48.25;
    ASSERT_EQ(zdacfgsvr_puttelemetryfreq_1(&freq, &status, zcfg), RPC_SUCCESS);
    EXPECT_EQ(SimCall(zdacfgsvr_gettelemetryfreq_1, zcfg).dValue, 48.25);
    u_int level = 33;
    ASSERT_EQ(zdacfgsvr_puttelemetrylevel_1(&level, &status, zcfg), RPC_SUCCESS);
    u_short broadcast = 1;
    ASSERT_EQ(zdacfgsvr_putbroadcaststate_1(&broadcast, &status, zcfg), RPC_SUCCESS);
    EXPECT_EQ(SimCall(zdacfgsvr_getbroadcaststate_1, zcfg).sValue, 1);
    // This put goes to the unit's program, yet the values it clears are read through the modem's:
    // both programs work on the same model.
    u_int uid = 1234;
    ASSERT_EQ(qnbcfgsvr_putuid_1(&uid, &status, cfg), RPC_SUCCESS);
    EXPECT_EQ(SimCall(qnbcfgsvr_getuid_1, cfg).ulValue, 1234u);
    EXPECT_EQ(SimCall(zdacfgsvr_gettelemetryfreq_1, zcfg).dValue, 0.0);
    EXPECT_EQ(SimCall(zdacfgsvr_gettelemetrylevel_1, zcfg).ulValue, 0u);
    EXPECT_EQ(SimCall(zdacfgsvr_getbroadcaststate_1, zcfg).sValue, 0);

    uid = 77;
    ASSERT_EQ(zdacfgsvr_putuid_1(&uid, &status, zcfg), RPC_SUCCESS);
    EXPECT_EQ(SimCall(zdacfgsvr_getuid_1, zcfg).ulValue, 77u);
    u_short state = 0;
    ASSERT_EQ(zdacfgsvr_putstate_1(&state, &status, zcfg), RPC_SUCCESS);
    EXPECT_EQ(SimCall(zdacfgsvr_getstate_1, zcfg).sValue, 0);
    EXPECT_STREQ(SimCall(zdacfgsvr_getserialno_1, zcfg).szValue, "987654321");
    EXPECT_STREQ(SimCall(zdacfgsvr_getfwrev_1, zcfg).szValue, "2.10");
    EXPECT_STREQ(SimCall(zdacfgsvr_getmodelnumber_1, zcfg).szValue, "ZDA1");
    EXPECT_STREQ(SimCall(zdacfgsvr_getlabel_1, zcfg).szValue, "ZDA1 Default Label");
    EXPECT_EQ(PutText(zdacfgsvr_putlabel_1, zcfg, "Head 1"), 0u);
    EXPECT_STREQ(SimCall(zdacfgsvr_getlabel_1, zcfg).szValue, "Head 1");
    EXPECT_EQ(PutText(zdacfgsvr_putnotes_1, zcfg, "N"), 0u);
    EXPECT_STREQ(SimCall(zdacfgsvr_getnotes_1, zcfg).szValue, "N");
    EXPECT_EQ(PutText(zdacfgsvr_putlocation_1, zcfg, "L"), 0u);
    EXPECT_STREQ(SimCall(zdacfgsvr_getlocation_1, zcfg).szValue, "L");
    EXPECT_STREQ(SimCall(zdaservicesvr_getfwrev_1, zsvc).szValue, "2.10");
    EXPECT_STREQ(SimCall(zdaservicesvr_getbootfwrev_1, zsvc).szValue, "2.10");
    // The modem's install answers 0 although no ZDA1 folder exists yet, and the listing right
    // after it still finds no file. A missing folder is answered like an empty one.
    ZDAInstallFwStc install{1, "ZDA1_2_20.ext"};
    ASSERT_EQ(zdaservicesvr_installfw_1(&install, &status, zsvc), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(SimCall(zdaservicesvr_findswfilefirst_1, zsvc).ulReturn, kNoFile);
    std::filesystem::create_directories(sim.Firmware() / "ZDA1");
    {
        // The stream is a temporary that closes at the end of the statement, so both bytes are on
        // disk before the listing reports a size of 2.
        std::ofstream(sim.Firmware() / "ZDA1" / "ZDA1_2_20.ext") << "fw";
    }
    const ZDARetFileInfoStc first = SimCall(zdaservicesvr_findswfilefirst_1, zsvc);
    EXPECT_EQ(first.ulReturn, 0u);
    EXPECT_STREQ(first.szFileName, "ZDA1_2_20.ext");
    EXPECT_EQ(first.usMajorRev, 1);
    EXPECT_EQ(first.ulSize, 2u);
    EXPECT_EQ(SimCall(zdaservicesvr_findswfilenext_1, zsvc).ulReturn, kNoFile);
}

// Routes over the network: the fifth of a card and the sixteenth overall are refused, a port twice too;
// GetParams answers the stored values with port UID 0; GetRoutingList is always empty.
TEST_F(SimPrograms, ModemRoutes)
{
    u_int status = 0;
    // Requests one route with fixed parameters and returns the device status. It writes the
    // enclosing status variable, so a later check of that variable sees the last route's answer
    // unless another call comes between.
    auto route = [&](u_short card, u_short port)
    {
        ZDARouteParmsStc p{card, port, 999, 1500, 5.0, 42.0, 1, 2, 3};
        EXPECT_EQ(zdaroutesvr_route_1(&p, &status, zroute), RPC_SUCCESS);
        return status;
    };
    EXPECT_EQ(route(3, 5), 0u);
    EXPECT_EQ(route(3, 5), kRouteExists);
    // With port 5 already routed, ports 0 to 2 bring card 3 to its four routes, so port 7 is the
    // fifth and is refused.
    for (u_short p = 0; p < 3; ++p)
        EXPECT_EQ(route(3, p), 0u);
    EXPECT_EQ(route(3, 7), kRouteLimit);
    // Cards 4 and 5 take four routes each and card 6 takes three: 4 + 4 + 4 + 3 = 15, a full
    // table. Card 9 is then refused although it has no route yet, with the same code as the limit
    // for one card.
    for (u_short card = 4; card <= 6; ++card)
        for (u_short p = 0; p < 4 && (card < 6 || p < 3); ++p)
            EXPECT_EQ(route(card, p), 0u) << card << "/" << p;
    EXPECT_EQ(route(9, 0), kRouteLimit);

    ZDARoutePortStc which{3, 5};
    ZDARetRouteParmsStc params{};
    ASSERT_EQ(zdaroutesvr_getparams_1(&which, &params, zroute), RPC_SUCCESS);
    EXPECT_EQ(params.ulReturn, 0u);
    // Route sent 999 as its third value, just before the dwell, and it does not come back: the
    // port UID is answered as 0, while the dwell, stop frequency and RBW return as sent.
    EXPECT_EQ(params.Parms.ulPortUID, 0u);
    EXPECT_EQ(params.Parms.ulDwell, 1500u);
    EXPECT_EQ(params.Parms.dStopFreq, 42.0);
    EXPECT_EQ(params.Parms.nRBW, 3);
    ZDARouteParmsStc modify{3, 5, 0, 2000, 6.0, 40.0, 0, 0, 1};
    ASSERT_EQ(zdaroutesvr_modifyparms_1(&modify, &status, zroute), RPC_SUCCESS);
    ASSERT_EQ(zdaroutesvr_getparams_1(&which, &params, zroute), RPC_SUCCESS);
    EXPECT_EQ(params.Parms.ulDwell, 2000u);

    // The list is requested while 15 routes are stored, so its count of 0 is the procedure's fixed
    // answer and not the sign of an empty table.
    const ZDARetRoutingListStc list = SimCall(zdaroutesvr_getroutinglist_1, zroute);
    EXPECT_EQ(list.ulReturn, 0u);
    EXPECT_EQ(list.usCount, 0);
    EXPECT_EQ(list.ulList[0], 0u);

    // Stopping one route brings the table from 15 to 14, which is what lets card 9, refused above,
    // in now.
    ASSERT_EQ(zdaroutesvr_stoproute_1(&which, &status, zroute), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(route(9, 0), 0u);
    EXPECT_EQ(SimCall(zdaroutesvr_removeall_1, zroute), 0u);
    // The count is read from the model because GetRoutingList answers 0 in any case and could not
    // show that the routes are gone.
    EXPECT_EQ(sim.Doc().m_qnb.m_zda.m_usRouteCount, 0);
}

// The software service: listing and install over the network, with the file-name rules.
TEST_F(SimPrograms, UnitSoftwareService)
{
    // A new firmware folder already holds the JBN1 directory, but the listing takes regular files
    // only and so finds nothing.
    EXPECT_EQ(SimCall(qnbservicesvr_findswfilefirst_1, svc).ulReturn, kNoFile);
    u_int status = 0;
    QNBSoftwareFileNameStc name{"new.bin~"};
    ASSERT_EQ(qnbservicesvr_installsoftware_1(&name, &status, svc), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
    const QNBRetSoftwareFileInfoStc first = SimCall(qnbservicesvr_findswfilefirst_1, svc);
    EXPECT_EQ(first.ulReturn, 0u);
    EXPECT_STREQ(first.szFileName, "new.bin");
    EXPECT_EQ(SimCall(qnbservicesvr_findswfilenext_1, svc).ulReturn, kNoFile);
    ASSERT_EQ(qnbservicesvr_installsoftware_1(&name, &status, svc), RPC_SUCCESS);
    // Without the tilde the name must belong to an existing file. It is accepted here because the
    // installs above created new.bin.
    std::strcpy(name.szFileName, "new.bin");
    ASSERT_EQ(qnbservicesvr_installsoftware_1(&name, &status, svc), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
    std::strcpy(name.szFileName, "../escape~");
    ASSERT_EQ(qnbservicesvr_installsoftware_1(&name, &status, svc), RPC_SUCCESS);
    EXPECT_EQ(status, kBadArgument);
    // The name fills the whole array, so its end is given by the field's size alone; a reader that
    // looked for a terminator would run past it.
    std::memset(name.szFileName, 'a', sizeof name.szFileName); // no terminator at all
    ASSERT_EQ(qnbservicesvr_installsoftware_1(&name, &status, svc), RPC_SUCCESS);
    EXPECT_EQ(status, kBadArgument);
    // The parent of the firmware folder is where "../escape" would have landed, so the refusal is
    // checked on disk as well as by its status.
    EXPECT_FALSE(std::filesystem::exists(sim.Firmware().parent_path() / "escape"));
}

// Backup and restore: fixed answers; the simulator keeps no backup data.
TEST_F(SimPrograms, BackupAndRestore)
{
    for (auto stub : {qnbrcysvr_connect_1, qnbrcysvr_disconnect_1, qnbrcysvr_resetqnbchangelist_1})
        EXPECT_EQ(SimCall(stub, rcy), 0u);
    const QNBRetBackupBeginStc begin = SimCall(qnbrcysvr_beginqnbbackup_1, rcy);
    EXPECT_EQ(begin.ulReturn, 0u);
    EXPECT_EQ(begin.uCookie, 0u);
    EXPECT_EQ(SimCall(qnbrcysvr_beginqnbrestore_1, rcy).uCookie, 0u);
    // The second call answers the same file again: there is no position that moves on and no end
    // of the list, so a client looping until the files run out would not stop.
    for (int i = 0; i < 2; ++i)
    {
        const QNBRetBackupFileInfoStc file = SimCall(qnbrcysvr_backupfile_1, rcy);
        EXPECT_STREQ(file.FileInfo.szPath, "/DOS1/PerfHistory");
        EXPECT_STREQ(file.FileInfo.szFileName, "Default.dat");
    }
    // The status starts at 1 so that the first 0 has to come from the reply. The cookie is the 0
    // that both begin procedures gave out.
    u_int cookie = 0, status = 1;
    for (auto stub : {qnbrcysvr_endqnbbackup_1, qnbrcysvr_abortqnbbackup_1, qnbrcysvr_endqnbrestore_1,
                      qnbrcysvr_abortqnbrestore_1})
    {
        ASSERT_EQ(stub(&cookie, &status, rcy), RPC_SUCCESS);
        EXPECT_EQ(status, 0u);
    }
    QNBBackupFileStc restore{"/DOS1", "x"};
    ASSERT_EQ(qnbrcysvr_restorefile_1(&restore, &status, rcy), RPC_SUCCESS);
    EXPECT_EQ(status, 0u);
}

// Several clients at once on the unit's and the modem's programs (served by two threads with loops of
// their own): every answer is the right one and none is lost.
TEST_F(SimPrograms, ConcurrentClientsOnSeveralPrograms)
{
    // Even threads call the unit and odd ones the modem, three each, which makes 600 calls to
    // either program.
    constexpr int kThreads = 6, kCalls = 200;
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                const bool unit = t % 2 == 0;
                // Each thread has a client of its own, because a client handle carries one call at
                // a time and its replies would mix if threads shared it.
                CLIENT* c = sim.Client(unit ? QNBCFGSVR : ZDACFGSVR);
                if (!c)
                {
                    ++failed;
                    return;
                }
                for (int i = 0; i < kCalls; ++i)
                {
                    if (unit)
                    {
                        // The record is made anew for each call, so the text of an earlier reply
                        // cannot pass for the right answer to this one.
                        QNBRetString40Stc r{};
                        if (qnbcfgsvr_getmodelno_1(nullptr, &r, c) != RPC_SUCCESS)
                            ++failed;
                        else if (std::string(r.szValue) != "QNB5")
                            ++wrong;
                    }
                    else
                    {
                        ZDARetString40Stc r{};
                        if (zdacfgsvr_getmodelnumber_1(nullptr, &r, c) != RPC_SUCCESS)
                            ++failed;
                        else if (std::string(r.szValue) != "ZDA1")
                            ++wrong;
                    }
                }
                clnt_destroy(c);
            });
    // Meanwhile clients come and go on a third program.
    for (int i = 0; i < 20; ++i)
    {
        CLIENT* c = sim.Client(QNBRCYSVR);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(SimCall(qnbrcysvr_backupfile_1, c).FileInfo.szFileName, "Default.dat");
        clnt_destroy(c);
    }
    // The threads use the counters by reference, so they must end before the counters are read and
    // go out of scope.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
}

// A peer that sends bytes that are no RPC call loses its connection; the thread's other clients and
// later connections are served as before.
TEST_F(SimPrograms, GarbageOnAConnectionDropsOnlyThatConnection)
{
    // The raw socket below needs the program's TCP port, which is looked up through the
    // simulator's own port mapper.
    const std::uint16_t port =
        zp::device::LookUpDeviceProgramPort("127.0.0.2", QNBCFGSVR, 1, sim.App().PortMapperPort(), 5);
    ASSERT_NE(port, 0);
    for (int round = 0; round < 3; ++round)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The first word is a record mark: the top bit says last fragment and the rest gives its
        // length, 8, so "not an r" is the record and "pc call" is left over. The mark contains
        // zero bytes, so the length sent is taken from sizeof, less the terminator: 19 bytes.
        const char garbage[] = "\x80\x00\x00\x08not an rpc call"; // one last fragment of 8 bytes
        ASSERT_GT(::send(fd, garbage, sizeof garbage - 1, MSG_NOSIGNAL), 0);
        pollfd p{fd, POLLIN, 0};
        char buffer[64];
        // The wait is bounded, so a unit that kept the connection open would fail the test after
        // five seconds instead of hanging it in recv.
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        // An orderly close gives 0 and a reset gives -1; a reset is possible when the peer closes
        // with bytes still unread, so both count as closed.
        EXPECT_LE(::recv(fd, buffer, sizeof buffer, 0), 0); // closed by the unit
        ::close(fd);
        // This client was connected before the garbage arrived, so its answer shows that older
        // connections survive. The next round's connect shows that new ones are still taken.
        EXPECT_STREQ(SimCall(qnbcfgsvr_getmodelno_1, cfg).szValue, "QNB5");
    }
}

// A free text longer than any field is refused as undecodable and changes nothing; a text the fields cut
// is taken.
TEST_F(SimPrograms, OverLongTextArgumentIsRefused)
{
    // Two different limits meet in this test: 5000 characters still decode and are cut to the 1023
    // the notes hold, while the 70000 below do not get as far as the procedure.
    EXPECT_EQ(PutText(qnbcfgsvr_putnotes_1, cfg, std::string(5000, 'n')), 0u);
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getnotes_1, cfg).szValue), std::string(1023, 'n'));
    const std::string huge(70000, 'x');
    // The stub is called directly because PutText expects the call to go through, and here the
    // refusal is the RPC status itself.
    DeviceString s = const_cast<char*>(huge.c_str());
    u_int status = 0;
    EXPECT_EQ(qnbcfgsvr_putlabel_1(&s, &status, cfg), RPC_CANTDECODEARGS);
    // The label is read back over a new connection, so the check does not depend on the one that
    // carried the refused call. The new client goes into the member because the fixture destroys
    // what it finds there.
    clnt_destroy(cfg);
    cfg = sim.Client(QNBCFGSVR);
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(std::string(SimCall(qnbcfgsvr_getlabel_1, cfg).szValue), "Brackwater");
}

// The programs answer over UDP as well, on the transports' own ports.
TEST_F(SimPrograms, AnswersOverUdp)
{
    struct Row
    {
        std::uint32_t program;
        std::uint16_t port;
        const char* model;
    };
    const Row rows[] = {{QNBCFGSVR, sim.App().UnitUdpPort(), "QNB5"},
                        {ZDACFGSVR, sim.App().ModemUdpPort(), "ZDA1"}};
    for (const Row& row : rows)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(row.port);
        ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
        // With RPC_ANYSOCK the library opens a socket of its own and closes it again in
        // clnt_destroy.
        int sock = RPC_ANYSOCK;
        // The one second is the wait before an unanswered datagram is sent again; the limit of
        // five seconds below covers the whole call, so a lost packet does not fail the test.
        CLIENT* c = clntudp_create(&addr, row.program, 1, timeval{1, 0}, &sock);
        ASSERT_NE(c, nullptr) << row.model;
        // Both model records have the status word and a 40-character field.
        QNBRetString40Stc r{};
        const timeval limit{5, 0};
        // The model number is procedure 1 of the unit's program and 15 of the modem's. Calling by
        // number lets one loop and one decoder serve both.
        ASSERT_EQ(clnt_call(c, row.program == QNBCFGSVR ? 1 : 15, ZP_XDRPROC(xdr_void), nullptr,
                            ZP_XDRPROC(xdr_QNBRetString40Stc), reinterpret_cast<caddr_t>(&r), limit),
                  RPC_SUCCESS)
            << row.model;
        EXPECT_STREQ(r.szValue, row.model);
        clnt_destroy(c);
    }
}
