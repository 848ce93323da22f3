// The spectrum analyzer of the port manager in the element managers' fixture: a control unit (firmware
// 2.30 unless a test says otherwise) with a card in slot 3 and real port elements, the port manager's
// ISpectrumAnalyzerData methods of one or more manager objects, and the fake JBN1SA of the recording fake
// drivers (settings kept, scripted traces); for a setting that must reach the real driver, the real JBN1
// library against the scriptable test unit on 127.113.0.x.
#include "DataFamilyFixture.h"
#include "FakeAnalyzerDriver.h"
#include "FakeDrivers.h"
#include "ModalWaitSupport.h"
#include "PortTestSupport.h"

#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerAnalyzer.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerLive.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/JBN1/tests/JBN1DataTestSupport.h"
#include "Drivers/TestUnit/CTestDataPusher.h"
#include "Drivers/TestUnit/CTestUnit.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1SASVR.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibAnalyzer.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::testing::FakeAnalyzerDriver;
using zp::testing::FakeDrivers;

// SetUp grants this token the full set of rights and the Connect helper passes it, so a connect
// made through the helper is not refused for lack of permission.
constexpr LONG kAnalyst = 411;
constexpr LONG kAnalyzerStranger = 412; // no rights
constexpr HRESULT kAnalyzerNoPermission = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kAnalyzerNoServerAddress = static_cast<HRESULT>(0x80044012u);
// Two calls give this code. SAConnect gives it when the driver refuses the queue or fails at the
// card, and SACheckConnection gives it for an id whose slot holds no connection. The data calls
// answer such an id with kAnalyzerNoOpenConnection instead.
constexpr HRESULT kAnalyzerConnectFailed = static_cast<HRESULT>(0x80044022u);
// SADisconnect answers this when the manager object does not remember the id. SACheckConnection
// uses the same code for a slot that is merely reserved by a connect under way.
constexpr HRESULT kAnalyzerNotYours = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kAnalyzerDisabled = static_cast<HRESULT>(0x80044024u);
constexpr HRESULT kBadSetting = static_cast<HRESULT>(0x80044028u);
constexpr HRESULT kAnalyzerOldFirmware = static_cast<HRESULT>(0x80044106u);
constexpr HRESULT kAnalyzerNoFreeSlot = static_cast<HRESULT>(0x80044310u);
constexpr HRESULT kAnalyzerNoOpenConnection = static_cast<HRESULT>(0x80044311u);
// The severity bit is clear, so SUCCEEDED() holds for this code. An empty read therefore counts as
// a success, and a caller has to compare the exact value to tell it from S_OK.
constexpr HRESULT kAnalyzerEmptyRead = static_cast<HRESULT>(0x00044315u);
constexpr HRESULT kMultRunning = static_cast<HRESULT>(0x80044316u);
constexpr HRESULT kNoMultRunning = static_cast<HRESULT>(0x80044317u);
constexpr const char* kAnalyzerConnectCall = "IJBN1SA.Connect";
constexpr const char* kAnalyzerDisconnectCall = "IJBN1SA.Disconnect";
constexpr const char* kAnalyzerHaltCall = "IJBN1SA.HaltMultTrace";

// One manager object of a viewer: its state, its analyzer and its live methods.
struct Analyst
{
    // The state comes first because members are built in declaration order and both sa and live
    // are constructed from *state. They share the one state, so a connect made through live also
    // changes what sa remembers. It is a shared pointer because the facets are handed the same
    // state.
    std::shared_ptr<CPortManagerState> state = std::make_shared<CPortManagerState>();
    CAnalyzerData sa{*state};
    CLiveData live{*state};
};

// Builds one unit, one card and two ports for the tests. A port's connection slot holds 0 when
// free, 0xFFFFFFFF while a connect has it reserved, and otherwise the key of the driver object in
// CJBNPort::s_saDriverMap. The id a client receives is the index of the slot, not that key.
class AnalyzerDataTest : public DataFamilyTest
{
protected:
    void SetUp() override
    {
        DataFamilyTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // test the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        m_rights.GrantAll(kAnalyst);
        register_analyzer_data_close();
        // The counter is read through a free function and not from this fixture, so its value
        // before the first connect is kept and OpenCount() reports the difference. Connections
        // counted earlier then do not shift the numbers a test expects.
        m_openBefore = open_analyzer_data_connections();

        m_unit = AddUnit();
        SetUnitFirmware("2.30");
        // ConnectPassesTheCardToTheDriver expects these values at the driver: the limits as
        // "5,65", the model as "JBN1", and the slot, the last argument here, as 3.
        m_card = AddElement<CJBN>(
            m_unit,
            [](CJBN& c)
            {
                c.m_hardware.set_model_number("JBN1");
                c.m_hardware.m_minFrequency = 5;
                c.m_hardware.m_maxFrequency = 65;
            },
            3);
        for (LONG n = 0; n < 2; ++n)
            m_ports.push_back(AddDataPort(m_card, n));
    }
    // Empty close handlers replace those of both families before the base class tears down. The
    // live family is included because an Analyst also carries live methods and one test opens a
    // live connection.
    void TearDown() override
    {
        register_family_close(PortFamily::Analyzer, {});
        register_family_close(PortFamily::Live, {});
        DataFamilyTest::TearDown();
    }
    // The two maps are static members of CJBNPort, so they outlive the port elements. Without the
    // clearing, a driver object left by one test would still be there in the next.
    void ReleaseDriverObjects() override
    {
        CJBNPort::s_saDriverMap.clear();
        CJBNPort::s_liveDriverMap.clear();
    }
    // Copies the slots out inside a transaction, so the result is a snapshot that two calls can
    // compare. If the transaction fails, the array stays zero and looks free to AllFree(), but the
    // EXPECT_HR has then already marked the test as failed.
    std::array<ULONG, kSaConnectionSlots> Slots(LONG uid)
    {
        std::array<ULONG, kSaConnectionSlots> slots{};
        EXPECT_HR(S_OK, WithPort(uid,
                                 [&](Transaction&, CJBNPort& p) {
                                     std::copy(std::begin(p.m_saConnection), std::end(p.m_saConnection),
                                               slots.begin());
                                 }));
        return slots;
    }
    // A reserved slot holds 0xFFFFFFFF and so counts as taken. The check therefore also catches a
    // failed connect that left its reservation behind.
    static bool AllFree(const std::array<ULONG, kSaConnectionSlots>& slots)
    {
        return std::all_of(slots.begin(), slots.end(), [](ULONG w) { return w == 0; });
    }
    std::pair<HRESULT, ULONG> Connect(Analyst& analyst, LONG port, USHORT numTraces = 10)
    {
        // Starts with a value that is no slot index, so an id that SAConnect did not write cannot
        // pass for slot 0.
        ULONG id = 0xABCD;
        const HRESULT hr = analyst.sa.SAConnect(kAnalyst, port, numTraces, id);
        return {hr, id};
    }
    // The real JBN1 library for JBN1SA against the test unit on `address`.
    void StartUnit(const char* address) { DataFamilyTest::StartUnit(address, "JBN1SASVR"); }
    long OpenCount() const { return open_analyzer_data_connections() - m_openBefore; }

    std::vector<LONG> m_ports;
    long m_openBefore = 0;
};

// --- connect ---

TEST_F(AnalyzerDataTest, ConnectNeedsUnitFirmwareAboveTwo)
{
    struct Case
    {
        const char* firmware;
        HRESULT expected;
    };
    // The limit itself is refused: 2.0 is too old and 2.01 is enough. A firmware text that is not
    // a number gets the same refusal as an old version.
    for (const Case& c :
         {Case{"2.0", kAnalyzerOldFirmware}, Case{"2.01", S_OK}, Case{"abc", kAnalyzerOldFirmware}})
    {
        SCOPED_TRACE(c.firmware);
        SetUnitFirmware(c.firmware);
        Analyst analyst;
        const auto [hr, id] = Connect(analyst, m_ports[0]);
        EXPECT_HR(c.expected, hr);
        if (SUCCEEDED(hr))
        {
            EXPECT_HR(S_OK, analyst.sa.SADisconnect(id, m_ports[0]));
        }
        EXPECT_TRUE(AllFree(Slots(m_ports[0])));
        // This holds for the refused cases too: a connect that fails on the firmware still leaves
        // the analyzer family marked as used in the object's state.
        EXPECT_TRUE(analyst.state->used(PortFamily::Analyzer));
    }
    // Of the three cases only 2.01 gets as far as the driver, so the firmware is judged before the
    // driver is asked to connect.
    EXPECT_EQ(1u, FakeDrivers::Count(kAnalyzerConnectCall));
}

TEST_F(AnalyzerDataTest, ConnectPassesTheCardToTheDriver)
{
    Analyst analyst;
    // Port 1 and a queue of 7 differ from each other and from slot 3, so arguments passed in the
    // wrong order would show up in the recorded call.
    ASSERT_HR(S_OK, Connect(analyst, m_ports[1], 7).first);
    EXPECT_EQ((std::vector<std::string>{"5,65"}), FakeDrivers::ArgsOf("IJBN1SA.SetFreqRange"));
    EXPECT_EQ((std::vector<std::string>{"JBN1"}), FakeDrivers::ArgsOf("IJBN1SA.SetModelNumber"));
    const auto args = FakeDrivers::ArgsOf(kAnalyzerConnectCall);
    ASSERT_EQ(1u, args.size());
    // Card slot 3, port 1, queue 7 at the end; the two addresses first.
    EXPECT_NE(std::string::npos, args[0].rfind(",3,1,7"));
    EXPECT_EQ(1, OpenCount());
}

TEST_F(AnalyzerDataTest, FiveConnectionsPerPortAndAFreedSlotGetsANewKey)
{
    // One object more than a port has slots. Ids are handed out from the lowest free slot, so the
    // five connects get 0 to 4 and the sixth finds nothing. That refusal leaves the slots as they
    // were, and the driver's connect count stays at 5.
    std::vector<Analyst> analysts(6);
    for (ULONG n = 0; n < 5; ++n)
    {
        const auto [hr, id] = Connect(analysts[n], m_ports[0]);
        ASSERT_HR(S_OK, hr);
        EXPECT_EQ(n, id);
    }
    const auto before = Slots(m_ports[0]);
    EXPECT_HR(kAnalyzerNoFreeSlot, Connect(analysts[5], m_ports[0]).first);
    EXPECT_EQ(before, Slots(m_ports[0]));
    EXPECT_EQ(5u, FakeDrivers::Count(kAnalyzerConnectCall));
    EXPECT_EQ(5u, FakeAnalyzerDriver::Alive());

    ASSERT_HR(S_OK, analysts[0].sa.SADisconnect(0, m_ports[0]));
    const auto [hr, id] = Connect(analysts[5], m_ports[0]);
    ASSERT_HR(S_OK, hr);
    EXPECT_EQ(0u, id);
    // The id 0 is used again but the key in the slot is new. A key kept from the closed connection
    // therefore does not match the driver object of its successor. The open count is back at 5:
    // five connects, one disconnect, one connect.
    EXPECT_NE(before[0], Slots(m_ports[0])[0]);
    EXPECT_EQ(5, OpenCount());
}

TEST_F(AnalyzerDataTest, DriverRefusalsFreeTheSlot)
{
    struct Case
    {
        const char* name;
        HRESULT scripted; // S_OK: the fake's own answer for the queue of 4
        USHORT numTraces;
        HRESULT expected;
        bool reported;
    };
    const Case cases[] = {
        {"queue below five", S_OK, 4, kAnalyzerConnectFailed, true},
        {"card has no free analyzer", static_cast<HRESULT>(0x80041002u), 10, kAnalyzerNoFreeSlot, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the scripted failure and the recorded calls of the case before. The event list is
        // emptied as well, so FailureReported() judges this case alone.
        FakeDrivers::Reset();
        m_log->events.clear();
        // The report of the case before marked the unit as not connected.
        store_connection_state(m_unit, 1);
        if (c.scripted != S_OK)
            FakeDrivers::Fail(kAnalyzerConnectCall, c.scripted);
        Analyst analyst;
        EXPECT_HR(c.expected, Connect(analyst, m_ports[0], c.numTraces).first);
        // A card without a free analyzer is an ordinary refusal and is not reported, while the
        // refused queue is reported as a failure of the driver. In both cases the slot, the driver
        // object and the remembered connection are given up again.
        EXPECT_EQ(c.reported, FailureReported("IJBN1SA"));
        EXPECT_TRUE(AllFree(Slots(m_ports[0])));
        EXPECT_EQ(0u, FakeAnalyzerDriver::Alive());
        EXPECT_FALSE(analyst.state->is_connected());
        EXPECT_HR(kAnalyzerConnectFailed, analyst.sa.SACheckConnection(0, m_ports[0]));
    }
    EXPECT_TRUE(CJBNPort::s_saDriverMap.empty());
    EXPECT_EQ(0, OpenCount());
}

TEST_F(AnalyzerDataTest, NoCardOrNoServerAddressFreesTheSlotAndTheObject)
{
    // This port has no parent card, but it is enabled and marked as connected through its parent.
    // The connect therefore gets past those conditions and is refused for the missing card.
    const LONG orphan = AddElement<CJBNPort>(0,
                                             [](CJBNPort& p)
                                             {
                                                 p.m_status.m_enabled = 1;
                                                 p.m_statusWord = ZPS_S_VIA_PARENT;
                                                 p.m_parentConnected = 1;
                                             });
    Analyst analyst;
    EXPECT_HR(static_cast<HRESULT>(0x80044020u), Connect(analyst, orphan).first);
    EXPECT_TRUE(AllFree(Slots(orphan)));

    // A text that is no address makes the connect fail before the driver's Connect is called,
    // which is why the count below is 0. The slot and the driver object made by then still have to
    // be given back.
    SetServerAddress("no address");
    EXPECT_HR(kAnalyzerNoServerAddress, Connect(analyst, m_ports[0]).first);
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_EQ(0u, FakeDrivers::Count(kAnalyzerConnectCall));
    EXPECT_EQ(0u, FakeAnalyzerDriver::Alive());
    EXPECT_FALSE(analyst.state->is_connected());
}

// --- disconnect ---

TEST_F(AnalyzerDataTest, DisconnectOnlyThroughTheObjectThatRemembersTheId)
{
    Analyst owner;
    Analyst other;
    const ULONG id = Connect(owner, m_ports[0]).second;
    EXPECT_HR(kAnalyzerNotYours, other.sa.SADisconnect(id, m_ports[0]));
    // Shows that the refused disconnect of the other object left the connection open. The owner's
    // own disconnect then makes it forget the id, so its second attempt is answered like a
    // stranger's and the driver sees a single Disconnect.
    EXPECT_HR(S_OK, owner.sa.SACheckConnection(id, m_ports[0]));
    EXPECT_HR(S_OK, owner.sa.SADisconnect(id, m_ports[0]));
    EXPECT_HR(kAnalyzerNotYours, owner.sa.SADisconnect(id, m_ports[0]));
    EXPECT_EQ(1u, FakeDrivers::Count(kAnalyzerDisconnectCall));
    EXPECT_EQ(0u, FakeAnalyzerDriver::Alive());
    EXPECT_EQ(0, OpenCount());
}

// A state remembers one connection for both families. The live connect replaces the remembered id
// 1 by 0, so SADisconnect(1) is refused, although slot 1 is still open and SACheckConnection,
// which goes by the slot, answers S_OK.
TEST_F(AnalyzerDataTest, ALiveConnectAfterwardsIsWhatTheObjectRemembers)
{
    Analyst analyst;
    // Slot 1 for the analyzer, so that the live connection's id 0 differs from it.
    Analyst first;
    ASSERT_HR(S_OK, Connect(first, m_ports[0]).first);
    const ULONG saId = Connect(analyst, m_ports[0]).second;
    ASSERT_EQ(1u, saId);
    MonPorts_t ports{};
    ports.numPorts = 1;
    ports.jbnID[0] = m_card;
    ports.PortID[0] = m_ports[0];
    ULONG liveId = 99;
    ASSERT_HR(S_OK, analyst.live.MVConnect(kAnalyst, ports, 10, liveId));
    ASSERT_EQ(0u, liveId);
    EXPECT_HR(kAnalyzerNotYours, analyst.sa.SADisconnect(saId, m_ports[0]));
    EXPECT_HR(S_OK, analyst.sa.SACheckConnection(saId, m_ports[0]));
}

// --- the read ---

TEST_F(AnalyzerDataTest, ReadTraceAnswersByThePointsOfWhatTheDriverWrote)
{
    Analyst analyst;
    const ULONG id = Connect(analyst, m_ports[0]).second;

    // An empty queue: the caller's stale record is not taken for a trace.
    _SAPackedTrace trace = FakeAnalyzerDriver::MakeTrace(500, 99);
    USHORT waiting = 77;
    // Both the waiting count and the point count of the record are reset on an empty queue: 77
    // becomes 0 and the 500 points become 0. Zero points are what turns the driver's success into
    // the empty-read code.
    EXPECT_HR(kAnalyzerEmptyRead, analyst.sa.SAReadTrace(id, m_ports[0], &trace, 0, &waiting));
    EXPECT_EQ(0, waiting);
    EXPECT_EQ(0, trace.nDataValid);
    EXPECT_EQ(0, trace.nNumDataPnts);

    FakeAnalyzerDriver::Queue(FakeAnalyzerDriver::MakeTrace(500, 30));
    FakeAnalyzerDriver::Queue(FakeAnalyzerDriver::MakeTrace(201, 31));
    // With 1 as the fourth argument the newer of the two queued traces comes back, 201 points at
    // centre 31. The waiting count is 2, so it includes the trace just handed out.
    EXPECT_HR(S_OK, analyst.sa.SAReadTrace(id, m_ports[0], &trace, 1, &waiting));
    EXPECT_EQ(2, waiting);
    EXPECT_EQ(201, trace.nNumDataPnts);
    EXPECT_EQ(31, trace.Config.dwCenterFreq);

    // A failed read stays a failure, whatever the record holds.
    FakeDrivers::Fail("IJBN1SA.ReadTrace", static_cast<HRESULT>(0x80041004u));
    // The record still holds the 201 points of the read before, so an answer judged by the points
    // alone would be S_OK. The driver's failure has to be looked at first.
    EXPECT_HR(kAnalyzerNoOpenConnection, analyst.sa.SAReadTrace(id, m_ports[0], &trace, 0, &waiting));
}

TEST_F(AnalyzerDataTest, ReadTraceOverTheWire)
{
    Analyst analyst;
    const ULONG id = Connect(analyst, m_ports[0]).second;
    zp::remote::CObjectFacets made;
    add_analyzer_data_facet(made, analyst.state);
    // The servant is taken from the facet map by name and called directly with an empty
    // Ice::Current. What is tested is the conversion between the driver's records and the Ice
    // types, without a network in between.
    auto servant = std::dynamic_pointer_cast<B::ISpectrumAnalyzerData>(made.facets["ISpectrumAnalyzerData"]);
    ASSERT_NE(nullptr, servant);
    FakeAnalyzerDriver::Queue(FakeAnalyzerDriver::MakeTrace(500, 30));
    B::SACramTrace trace;
    short waiting = 0;
    EXPECT_HR(S_OK,
              servant->SAReadTrace(static_cast<int>(id), m_ports[0], 0, trace, waiting, Ice::Current{}));
    EXPECT_EQ(1, waiting);
    EXPECT_EQ(500, trace.nNumDataPnts);
    EXPECT_EQ(30, trace.Config.dwCenterFreq);
    // Two points share one packed value, so 500 points arrive as 250 values. The last one is
    // checked to show that the array was copied to its end.
    ASSERT_EQ(250u, trace.ulPackedVals.size());
    EXPECT_EQ(249, trace.ulPackedVals[249]);

    EXPECT_HR(S_OK, servant->SAPutCenterFreq(static_cast<int>(id), m_ports[0], 42.5, Ice::Current{}));
    double centre = 0;
    EXPECT_HR(S_OK, servant->SAGetCenterFreq(static_cast<int>(id), m_ports[0], centre, Ice::Current{}));
    EXPECT_EQ(42.5, centre);
    B::SAConfig config;
    EXPECT_HR(S_OK, servant->SAGetConfig(static_cast<int>(id), m_ports[0], config, Ice::Current{}));
    EXPECT_EQ(42.5, config.dwCenterFreq);
}

// --- the settings and requests ---

TEST_F(AnalyzerDataTest, TheRealDriverRefusesANotANumberCentre)
{
    StartUnit("127.113.0.2");
    Analyst analyst;
    const auto [hr, id] = Connect(analyst, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    ASSERT_HR(S_OK, analyst.sa.SAPutCenterFreq(id, m_ports[0], 30));
    // NaN compares false with both limits, so a check for "below the minimum or above the maximum"
    // would let it through. The refusal must also leave the stored setting alone: the centre read
    // back is still 30.
    EXPECT_HR(kBadSetting,
              analyst.sa.SAPutCenterFreq(id, m_ports[0], std::numeric_limits<double>::quiet_NaN()));
    double centre = 0;
    EXPECT_HR(S_OK, analyst.sa.SAGetCenterFreq(id, m_ports[0], &centre));
    EXPECT_EQ(30.0, centre);
    EXPECT_HR(S_OK, analyst.sa.SADisconnect(id, m_ports[0]));
}

TEST_F(AnalyzerDataTest, CodesPassTheirLowSixteenBits)
{
    Analyst analyst;
    const ULONG id = Connect(analyst, m_ports[0]).second;
    // The upper half of a code is dropped and does not make the call fail: 0x10002 reaches the
    // driver as 2, 0x20003 as 3 and 0x30001 as 1. Reading the setting back gives the shortened
    // value.
    EXPECT_HR(S_OK, analyst.sa.SAPutDetMode(id, m_ports[0], 0x10002));
    EXPECT_HR(S_OK, analyst.sa.SAPutRBW(id, m_ports[0], 0x20003));
    EXPECT_HR(S_OK, analyst.sa.SAPutVBW(id, m_ports[0], 0x30001));
    EXPECT_EQ((std::vector<std::string>{"2"}), FakeDrivers::ArgsOf("IJBN1SA.PutDetMode"));
    EXPECT_EQ((std::vector<std::string>{"3"}), FakeDrivers::ArgsOf("IJBN1SA.PutRBW"));
    EXPECT_EQ((std::vector<std::string>{"1"}), FakeDrivers::ArgsOf("IJBN1SA.PutVBW"));
    SHORT rbw = 0;
    EXPECT_HR(S_OK, analyst.sa.SAGetRBW(id, m_ports[0], &rbw));
    EXPECT_EQ(3, rbw);
    FakeDrivers::Fail("IJBN1SA.PutCenterFreq", static_cast<HRESULT>(0x80041001u));
    EXPECT_HR(kBadSetting, analyst.sa.SAPutCenterFreq(id, m_ports[0], 9999));
}

TEST_F(AnalyzerDataTest, RepeatedTraceRequestsAreMapped)
{
    Analyst analyst;
    const ULONG id = Connect(analyst, m_ports[0]).second;
    // A halt with nothing running is an error of its own, and a single trace is refused while a
    // repeated one runs. The sequence goes through both states, so the same two calls are seen
    // once refused and once accepted.
    EXPECT_HR(kNoMultRunning, analyst.sa.SAHaltMultTrace(id, m_ports[0]));
    EXPECT_HR(S_OK, analyst.sa.SAReqMultTrace(id, m_ports[0], 250000));
    EXPECT_HR(kMultRunning, analyst.sa.SAReqSnglTrace(id, m_ports[0]));
    EXPECT_HR(S_OK, analyst.sa.SAHaltMultTrace(id, m_ports[0]));
    EXPECT_HR(S_OK, analyst.sa.SAReqSnglTrace(id, m_ports[0]));
    EXPECT_EQ((std::vector<std::string>{"250000"}), FakeDrivers::ArgsOf("IJBN1SA.ReqMultTrace"));
}

TEST_F(AnalyzerDataTest, ADisabledPortStillHaltsButTakesNoSetting)
{
    Analyst analyst;
    const ULONG id = Connect(analyst, m_ports[0]).second;
    ASSERT_HR(S_OK, analyst.sa.SAReqMultTrace(id, m_ports[0], 1000));
    // The port is disabled while a repeated trace runs. Settings and the connection check are
    // refused from here on without reaching the driver, but halt and disconnect must still work,
    // or the trace could not be stopped nor the slot freed.
    ASSERT_HR(S_OK, WithPort(m_ports[0], [](Transaction&, CJBNPort& p) { p.m_status.m_enabled = 0; }));
    EXPECT_HR(kAnalyzerDisabled, analyst.sa.SAPutCenterFreq(id, m_ports[0], 30));
    EXPECT_HR(kAnalyzerDisabled, analyst.sa.SACheckConnection(id, m_ports[0]));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1SA.PutCenterFreq"));
    EXPECT_HR(S_OK, analyst.sa.SAHaltMultTrace(id, m_ports[0]));
    EXPECT_EQ(1u, FakeDrivers::Count(kAnalyzerHaltCall));
    EXPECT_HR(S_OK, analyst.sa.SADisconnect(id, m_ports[0]));
}

TEST_F(AnalyzerDataTest, IdsThatNameNoOpenConnection)
{
    Analyst analyst;
    ASSERT_HR(S_OK, Connect(analyst, m_ports[0]).first);
    // Slot 0 is the open one. Ids 1 and 4 name free slots, 5 is the first index past the five
    // slots, and 0xFFFFFFFF would be far outside the array, so it has to be refused before it is
    // used as an index.
    for (const ULONG id : {1u, 4u, 5u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(id);
        double centre = 0;
        EXPECT_HR(kAnalyzerNoOpenConnection, analyst.sa.SAGetCenterFreq(id, m_ports[0], &centre));
        EXPECT_HR(kAnalyzerConnectFailed, analyst.sa.SACheckConnection(id, m_ports[0]));
    }
    // A reserved slot: a connect under way.
    ASSERT_HR(S_OK,
              WithPort(m_ports[0], [](Transaction&, CJBNPort& p) { p.m_saConnection[2] = 0xFFFFFFFFu; }));
    EXPECT_HR(kAnalyzerNotYours, analyst.sa.SACheckConnection(2, m_ports[0]));
    EXPECT_HR(kAnalyzerNoOpenConnection, analyst.sa.SAReqSnglTrace(2, m_ports[0]));
}

// --- the closes ---

TEST_F(AnalyzerDataTest, ReleaseNotificationDropsTheObjectsWithoutDisconnect)
{
    Analyst analyst;
    const ULONG id = Connect(analyst, m_ports[0]).second;
    ASSERT_EQ(1, OpenCount());
    // The notification lets go of the driver objects without a Disconnect call. The slots and the
    // open count must be cleared in the same step, or later calls would look for an object that is
    // gone.
    ASSERT_HR(S_OK, WithPort(m_ports[0], [](Transaction& tx, CJBNPort& p)
                             { (void)p.handle_device_event(tx, kReleaseConnectionsCode, nullptr); }));
    EXPECT_EQ(0u, FakeAnalyzerDriver::Alive());
    EXPECT_EQ(0u, FakeDrivers::Count(kAnalyzerDisconnectCall));
    EXPECT_TRUE(CJBNPort::s_saDriverMap.empty());
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_HR(kAnalyzerNoOpenConnection, analyst.sa.SAReqSnglTrace(id, m_ports[0]));
    EXPECT_HR(kAnalyzerConnectFailed, analyst.sa.SACheckConnection(id, m_ports[0]));
    // The object still remembers the id, so this gets past the ownership check and fails at the
    // empty slot. That is why the answer is not kAnalyzerNotYours.
    EXPECT_HR(kAnalyzerNoOpenConnection, analyst.sa.SADisconnect(id, m_ports[0]));
    EXPECT_EQ(0, OpenCount());
}

TEST_F(AnalyzerDataTest, FinalReleaseAfterConnectHaltsAndDisconnects)
{
    Analyst analyst;
    ASSERT_HR(S_OK, Connect(analyst, m_ports[0]).first);
    // Empties the record so that Methods() lists just the calls of the release. The halt has to
    // come before the disconnect, and it is sent although no repeated trace was requested.
    FakeDrivers::Reset();
    analyst.state->final_release();
    EXPECT_EQ((std::vector<std::string>{kAnalyzerHaltCall, kAnalyzerDisconnectCall}), FakeDrivers::Methods());
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_EQ(0, OpenCount());
    EXPECT_EQ(0u, FakeAnalyzerDriver::Alive());
}

TEST_F(AnalyzerDataTest, DestructionHaltsAndDisconnects)
{
    Analyst analyst;
    ASSERT_HR(S_OK, Connect(analyst, m_ports[0]).first);
    FakeDrivers::Reset();
    // Deleting the port element closes its connections too. The slots went with the port and
    // cannot be read afterwards, so the static driver map and the count of live fakes are checked
    // instead.
    ASSERT_HR(S_OK, WithPort(m_ports[0], [](Transaction& tx, CJBNPort& p) { tx.Delete(&p); }));
    EXPECT_EQ(1u, FakeDrivers::Count(kAnalyzerHaltCall));
    EXPECT_EQ(1u, FakeDrivers::Count(kAnalyzerDisconnectCall));
    EXPECT_TRUE(CJBNPort::s_saDriverMap.empty());
    EXPECT_EQ(0u, FakeAnalyzerDriver::Alive());
}

// --- the read during the main thread's modal wait ---

TEST_F(AnalyzerDataTest, AReadIsAnsweredWhileTheMainThreadWaitsAndAConnectRetriesLater)
{
    Analyst analyst;
    const auto [hr, id] = Connect(analyst, m_ports[1]);
    ASSERT_HR(S_OK, hr);
    FakeAnalyzerDriver::Queue(FakeAnalyzerDriver::MakeTrace(500, 30));

    // The slow event log on a communicator of its own; the unit logs its connection failure there.
    const SlowLogSite logSite("127.113.0.9", m_permissionObject->ice_facet("ICheckPermission"),
                              m_cache.get());
    const auto& slow = logSite.log;

    // The viewer's reading manager object, served here as a client sees it.
    Analyst reader;
    // The reading object did not make the connection. A read goes by the port and the slot id and
    // does not ask who remembers them, so the id from the other object works here.
    zp::remote::CObjectFacets made;
    add_analyzer_data_facet(made, reader.state);
    const ServedFacets served(std::move(made), "ISpectrumAnalyzerData");
    ASSERT_NE(nullptr, served.object);
    // An unchecked cast makes no remote call, whereas a checked one would ask the server for the
    // type before the test has begun its wait.
    const auto sa =
        Ice::uncheckedCast<B::ISpectrumAnalyzerDataPrx>(served.object->ice_facet("ISpectrumAnalyzerData"));
    const auto& filter = served.filter;
    ASSERT_HR(S_OK, served.registered);

    struct Read
    {
        HRESULT hr = E_FAIL;
        B::SACramTrace trace;
        short waiting = 9;
    };
    Read good, failed;
    HRESULT connectResult = E_FAIL;
    std::thread viewer(
        [&]
        {
            // Holds the calls back until the main thread is inside the slow log. If that does not
            // happen, the results keep their E_FAIL and the expectations below fail.
            if (!slow->WaitEntered())
                return;
            const auto read = [&](int connection, Read& r) {
                r.hr = zp::remote::Modal(
                    [&] { return sa->SAReadTrace(connection, m_ports[1], 0, r.trace, r.waiting); });
            };
            read(static_cast<int>(id), good);
            read(4, failed);
            // Refused while the main thread waits, so let the log go once the refusal is seen.
            std::thread release = ReleaseOnceJudged(*slow, *filter, "SAConnect");
            int connection = 0;
            connectResult = zp::remote::Modal(
                [&] { return sa->SAConnect(kAnalyzerStranger, m_ports[0], 10, connection); });
            release.join();
        });

    // The main thread's connect fails at the card; the unit's report waits on the slow log meanwhile.
    FakeDrivers::Fail(kAnalyzerConnectCall, static_cast<HRESULT>(0x80042004u));
    Analyst waiting;
    EXPECT_HR(kAnalyzerConnectFailed, Connect(waiting, m_ports[0]).first);
    slow->Release();
    viewer.join();

    EXPECT_HR(S_OK, good.hr);
    EXPECT_EQ(500, good.trace.nNumDataPnts);
    EXPECT_EQ(1, good.waiting);
    EXPECT_HR(kAnalyzerNoOpenConnection, failed.hr);
    // The refused connect ran after the wait (and was refused its rights), or gave up retrying.
    EXPECT_TRUE(connectResult == kAnalyzerNoPermission || connectResult == RPC_E_CALL_REJECTED)
        << HResultText(connectResult);
    const auto judged = filter->Judged();
    // A retried connect can be judged more than once, so there may be further entries and the
    // first three are compared. The verdict is 0 for the two reads that were let through,
    // including the one with the bad id, and 2 for the refused connect.
    ASSERT_GE(judged.size(), 3u);
    EXPECT_EQ("SAReadTrace 0", judged[0]);
    EXPECT_EQ("SAReadTrace 0", judged[1]);
    EXPECT_EQ("SAConnect 2", judged[2]);
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
}

// A call that timed out leaves the driver object out of step: it is released at once (the card's data
// connection ends, no Disconnect), the slot stays open, and the next call connects a new object that
// keeps the analyst's settings.
class SilentUnitAnalyzerRenewTest : public NoUnitCallInUpdateTransaction<AnalyzerDataTest>
{
protected:
    void TearDown() override
    {
        // The timeout is set by a free function and not per driver object, so it would otherwise
        // stay short for the tests that follow.
        zp::driver::SetCallTimeoutForTesting(0);
        NoUnitCallInUpdateTransaction<AnalyzerDataTest>::TearDown();
    }
};

TEST_F(SilentUnitAnalyzerRenewTest, ATimedOutObjectIsReleasedAndTheNextCallConnectsANewOne)
{
    constexpr const char* kSilentCard = "127.121.0.40";
    StartUnit(kSilentCard);
    zp::driver::SetCallTimeoutForTesting(2);
    Analyst analyst;
    const auto [hr, id] = Connect(analyst, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    JBN1ConnectReqStc request{};
    // The connect request recorded by the unit tells which port the driver listens on for the
    // card's data. The pusher connects there in the card's place, so the test can see that
    // connection close.
    ASSERT_TRUE(zp::qnb::testing::LastArgs(m_testUnit, "JBN1SASVR", JBN1SASVR_SAConnect, &request));
    CTestDataPusher card;
    ASSERT_TRUE(card.Connect("127.0.0.1", request.usSocketPort, kSilentCard));
    ASSERT_HR(S_OK, analyst.sa.SAPutCenterFreq(id, m_ports[0], 30));

    m_testUnit.Silent("JBN1SASVR", JBN1SASVR_SAReqMultTrace);
    EXPECT_HR(static_cast<HRESULT>(0x80044016u), analyst.sa.SAReqMultTrace(id, m_ports[0], 250000));
    EXPECT_TRUE(card.WaitPeerClosed());
    EXPECT_TRUE(CJBNPort::s_saDriverMap.empty());
    // The slot outlives its driver object: the map is empty, yet the connection counts as open.
    // The read and the halt that follow succeed without a driver object and do not create one.
    EXPECT_HR(S_OK, analyst.sa.SACheckConnection(id, m_ports[0]));
    _SAPackedTrace trace{};
    USHORT waiting = 0;
    EXPECT_HR(kAnalyzerEmptyRead, analyst.sa.SAReadTrace(id, m_ports[0], &trace, 0, &waiting));
    EXPECT_HR(S_OK, analyst.sa.SAHaltMultTrace(id, m_ports[0]));
    EXPECT_EQ(0u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_SADisconnect));

    m_testUnit.Answer("JBN1SASVR", JBN1SASVR_SAReqMultTrace, 0);
    ASSERT_HR(S_OK, analyst.sa.SAReqMultTrace(id, m_ports[0], 250000));
    // The first connect and the renewal make two, so of the calls since the timeout the trace
    // request alone renewed the object. The id is unchanged, and the centre of 30 set on the old
    // object is found on the new one.
    EXPECT_EQ(2u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_SAConnect));
    EXPECT_EQ(1u, CJBNPort::s_saDriverMap.size());
    double centre = 0;
    EXPECT_HR(S_OK, analyst.sa.SAGetCenterFreq(id, m_ports[0], &centre));
    EXPECT_EQ(30.0, centre);
    // The new object sends a connect request of its own, so the port is taken from the latest
    // request before the card connects again.
    ASSERT_TRUE(zp::qnb::testing::LastArgs(m_testUnit, "JBN1SASVR", JBN1SASVR_SAConnect, &request));
    ASSERT_TRUE(card.Connect("127.0.0.1", request.usSocketPort, kSilentCard));

    EXPECT_HR(S_OK, analyst.sa.SADisconnect(id, m_ports[0]));
    // One disconnect in total, the one for the renewed object; the object that timed out was
    // dropped without it.
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_SADisconnect));
    EXPECT_TRUE(CJBNPort::s_saDriverMap.empty());
    EXPECT_EQ(0, OpenCount());
    EXPECT_TRUE(card.WaitPeerClosed());
}

// No unit call of an analyst's road runs inside an update transaction: the connect, the settings, the
// requests and the disconnect commit what they write before the unit is called and store its answer after,
// and the unit sees each call once.
using SilentUnitAnalyzerTransactionTest = AnalyzerDataTest;

TEST_F(SilentUnitAnalyzerTransactionTest, TheUnitIsCalledOutsideEveryUpdateTransaction)
{
    StartUnit("127.127.0.10");
    // The count so far is kept and compared at the end, so what other code added before this test
    // does not matter.
    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    Analyst analyst;
    const auto [hr, id] = Connect(analyst, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    ASSERT_EQ(1u, CJBNPort::s_saDriverMap.size());
    // Ties the two records together: the value stored in the slot is the key under which the
    // driver object is found.
    EXPECT_EQ(CJBNPort::s_saDriverMap.begin()->first, Slots(m_ports[0])[id]);
    EXPECT_EQ(1, OpenCount());
    JBN1ConnectReqStc request{};
    ASSERT_TRUE(zp::qnb::testing::LastArgs(m_testUnit, "JBN1SASVR", JBN1SASVR_SAConnect, &request));

    ASSERT_HR(S_OK, analyst.sa.SAPutCenterFreq(id, m_ports[0], 30));
    double centre = 0;
    EXPECT_HR(S_OK, analyst.sa.SAGetCenterFreq(id, m_ports[0], &centre));
    EXPECT_EQ(30.0, centre);
    EXPECT_HR(kBadSetting,
              analyst.sa.SAPutCenterFreq(id, m_ports[0], std::numeric_limits<double>::quiet_NaN()));
    ASSERT_HR(S_OK, analyst.sa.SAReqMultTrace(id, m_ports[0], 250000));
    _SAPackedTrace trace{};
    USHORT waiting = 0;
    // No card has connected to send data, so the queue is empty even though a repeated trace was
    // requested.
    EXPECT_HR(kAnalyzerEmptyRead, analyst.sa.SAReadTrace(id, m_ports[0], &trace, 0, &waiting));
    EXPECT_HR(S_OK, analyst.sa.SAHaltMultTrace(id, m_ports[0]));
    EXPECT_HR(S_OK, analyst.sa.SADisconnect(id, m_ports[0]));

    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_SAConnect));
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_SAReqMultTrace));
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_SADisconnect));
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_TRUE(CJBNPort::s_saDriverMap.empty());
    EXPECT_EQ(0, OpenCount());
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call ran inside an update transaction";
}
} // namespace
} // namespace zp::server::testing
