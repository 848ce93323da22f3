// The live monitoring data of the port manager in the element managers' fixture: a control unit (firmware
// 2.30 unless a test says otherwise) with cards in slots 3 and 5 and real port elements, the port manager's
// IWendleData methods of one or more manager objects, the fake JBN1MonDat of the recording fake drivers
// (scripted data sets), and for the unit that goes silent and the road of a pushed set the real driver
// against the scriptable test unit on 127.109.0.x with a pusher playing the card's data socket.
#include "DataFamilyFixture.h"
#include "FakeDrivers.h"
#include "FakeLiveDriver.h"
#include "ModalWaitSupport.h"
#include "PortTestSupport.h"

#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerLive.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionKeeper.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"

#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/JBN1/tests/JBN1DataTestSupport.h"
#include "Drivers/TestUnit/CTestDataPusher.h"
#include "Drivers/TestUnit/CTestUnit.h"
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1MONDATASVR.h"
#include "Remote/Apartment.h"
#include "Remote/MessageFilter.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibLiveData.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::testing::FakeDrivers;
using zp::testing::FakeLiveDriver;

constexpr LONG kLiveViewer = 401;
constexpr LONG kStranger = 402; // no rights
constexpr HRESULT kNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kNoServerAddress = static_cast<HRESULT>(0x80044012u);
constexpr HRESULT kNoPermission = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kCommFailure = static_cast<HRESULT>(0x80044016u);
constexpr HRESULT kConnectFailed = static_cast<HRESULT>(0x80044022u);
constexpr HRESULT kLiveNotYours = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kDisabled = static_cast<HRESULT>(0x80044024u);
constexpr HRESULT kOldFirmware = static_cast<HRESULT>(0x80044106u);
constexpr HRESULT kNoFreeSlot = static_cast<HRESULT>(0x80044310u);
constexpr HRESULT kNoOpenConnection = static_cast<HRESULT>(0x80044311u);
constexpr HRESULT kNoSuchRevision = static_cast<HRESULT>(0x80044312u);
constexpr HRESULT kEmptyRead = static_cast<HRESULT>(0x00044315u);
constexpr const char* kConnectCall = "IJBN1MonDat.Connect";
constexpr const char* kDisconnectCall = "IJBN1MonDat.Disconnect";
constexpr const char* kHaltCall = "IJBN1MonDat.HaltMultTrace";

// One manager object of a viewer: its state and its live methods.
struct Viewer
{
    std::shared_ptr<CPortManagerState> state = std::make_shared<CPortManagerState>();
    CLiveData live{*state};
};

// What one MVReadTrace gave, in buffers of room for nine traces.
struct ReadOut
{
    HRESULT hr = E_FAIL;
    USHORT numTrace = 77;
    USHORT numPoints = 77;
    USHORT waiting = 77;
    std::array<double, 9> base{};
    std::array<double, 9> step{};
    std::vector<ULONG> packed = std::vector<ULONG>(9 * 250, 0);
    std::array<MonDataInfo_t, 9> info{};
};

// What one MVReadTrace gave over the wire.
struct WireRead
{
    HRESULT hr = E_FAIL;
    short traces = 9;
    short points = 9;
    short waiting = 9;
    B::DoubleSeq base;
    B::DoubleSeq step;
    B::PackedValueSeq packed;
    B::MonDataInfoSeq info;
};

class LiveDataTest : public DataFamilyTest
{
protected:
    void SetUp() override
    {
        DataFamilyTest::SetUp();
        if (HasFatalFailure())
            return;
        m_rights.GrantAll(kLiveViewer);
        register_live_data_close();
        m_openBefore = open_live_data_connections();

        m_unit = AddUnit();
        SetUnitFirmware("2.30");
        m_card = AddElement<CJBN>(
            m_unit, [](CJBN& c) { c.m_hardware.set_model_number("JBN1"); }, 3);
        m_otherCard = AddElement<CJBN>(
            m_unit, [](CJBN& c) { c.m_hardware.set_model_number("JBN1"); }, 5);
        for (LONG n = 0; n < 8; ++n)
            m_ports.push_back(AddLivePort(m_card, n));
        m_otherPort = AddLivePort(m_otherCard, 1);
    }
    void TearDown() override
    {
        register_family_close(PortFamily::Live, {});
        DataFamilyTest::TearDown();
    }
    void ReleaseDriverObjects() override { CJBNPort::s_liveDriverMap.clear(); }

    LONG AddLivePort(LONG card, LONG number, const std::function<void(CJBNPort&)>& set = {})
    {
        return AddDataPort(card, number, set);
    }
    std::array<ULONG, kLiveConnectionSlots> Slots(LONG uid)
    {
        std::array<ULONG, kLiveConnectionSlots> slots{};
        EXPECT_HR(S_OK, WithPort(uid,
                                 [&](Transaction&, CJBNPort& p) {
                                     std::copy(std::begin(p.m_liveConnection), std::end(p.m_liveConnection),
                                               slots.begin());
                                 }));
        return slots;
    }
    static bool AllFree(const std::array<ULONG, kLiveConnectionSlots>& slots)
    {
        return std::all_of(slots.begin(), slots.end(), [](ULONG w) { return w == 0; });
    }

    // The ports of a connection: (card uid, port uid) pairs, the first the port that holds it.
    static MonPorts_t Ports(const std::vector<std::pair<LONG, LONG>>& entries)
    {
        MonPorts_t ports{};
        ports.numPorts = static_cast<USHORT>(entries.size());
        for (std::size_t k = 0; k < entries.size() && k < 8; ++k)
        {
            ports.jbnID[k] = entries[k].first;
            ports.PortID[k] = entries[k].second;
        }
        return ports;
    }
    std::pair<HRESULT, ULONG> Connect(Viewer& viewer, const MonPorts_t& ports, USHORT queueSize = 10)
    {
        ULONG id = 0xABCD;
        const HRESULT hr = viewer.live.MVConnect(kLiveViewer, ports, queueSize, id);
        return {hr, id};
    }
    std::pair<HRESULT, ULONG> Connect(Viewer& viewer, LONG port, USHORT queueSize = 10)
    {
        return Connect(viewer, Ports({{m_card, port}}), queueSize);
    }
    static ReadOut Read(Viewer& viewer, ULONG id, LONG uid, SHORT mode)
    {
        ReadOut out;
        out.hr =
            viewer.live.MVReadTrace(id, uid, &out.numTrace, &out.numPoints, out.base.data(), out.step.data(),
                                    out.packed.data(), out.info.data(), mode, &out.waiting);
        return out;
    }
    // The facets of a new manager object over `state`, and its IWendleData servant.
    static zp::remote::CObjectFacets LiveFacets(const std::shared_ptr<CPortManagerState>& state)
    {
        zp::remote::CObjectFacets made;
        add_live_data_facet(made, state);
        return made;
    }
    static std::shared_ptr<B::IWendleData> Servant(const std::shared_ptr<CPortManagerState>& state)
    {
        return std::dynamic_pointer_cast<B::IWendleData>(LiveFacets(state).facets["IWendleData"]);
    }
    // A read through the servant with room for 8 traces, as a viewer that knows no better asks.
    static WireRead ReadWire(B::IWendleData& servant, int id, LONG uid, short mode)
    {
        WireRead r;
        r.hr = servant.MVReadTrace(id, uid, 8, mode, r.traces, r.points, r.base, r.step, r.packed, r.info,
                                   r.waiting, Ice::Current{});
        return r;
    }
    // --- the real driver against the test unit ---
    // The real JBN1 library for JBN1MonDat against the test unit on `address`.
    void StartUnit(const char* address, int timeoutSeconds = 0)
    {
        DataFamilyTest::StartUnit(address, "JBN1MONDATASVR", timeoutSeconds);
    }
    // The pusher on the data socket the last connect named.
    void AttachPusher()
    {
        for (const auto& request : m_testUnit.Requests())
            if (request.strProgram == "JBN1MONDATASVR" && request.ulProc == JBN1MONDATASVR_Connect)
            {
                JBN1MonConnectReqStc connect{};
                ASSERT_TRUE(CTestUnit::DecodeArgs(request, &connect));
                m_socketPort = connect.usSocketPort;
            }
        ASSERT_NE(0, m_socketPort);
        ASSERT_TRUE(m_pusher.Connect("127.0.0.1", m_socketPort, m_unitAddress.c_str()));
    }
    // One trace record pushed and acknowledged; card 0 is the frequency trace.
    void Push(std::uint32_t seq, std::uint16_t card, std::uint16_t port, double base)
    {
        std::uint16_t codes[3] = {1, 2, 3};
        std::uint32_t words[250] = {};
        const std::size_t count = zp::device::PackTraceCodes(codes, 3, words);
        JBN1MonDataTraceMsgStc message{};
        message.ulSeqNum = seq;
        message.usJBNID = card;
        message.usPortID = port;
        message.MonPlanRev = {3, 1};
        message.dwBase = base;
        message.dwStep = 0.005;
        message.usNumPnts = 3;
        message.ulPackedVals.ulPackedVals_len = static_cast<u_int>(count);
        message.ulPackedVals.ulPackedVals_val = words;
        const auto acked = zp::jbn1::testing::PushAndAck(
            m_pusher, CTestDataPusher::Frame(
                          0, CTestDataPusher::Body(ZP_XDRPROC(xdr_JBN1MonDataTraceMsgStc), &message)));
        ASSERT_EQ(std::optional<std::uint32_t>(seq), acked);
    }

    // The data connections counted open since the test began.
    long OpenCount() const { return open_live_data_connections() - m_openBefore; }
    bool FailureReported() { return DataFamilyTest::FailureReported("IJBN1MonDat"); }

    LONG m_otherCard = 0;
    std::vector<LONG> m_ports;
    LONG m_otherPort = 0;
    long m_openBefore = 0;
    std::uint16_t m_socketPort = 0;
};

// --- connect ---

TEST_F(LiveDataTest, ConnectNeedsUnitFirmwareAboveTwo)
{
    struct Case
    {
        const char* firmware;
        HRESULT expected;
    };
    for (const Case& c : {Case{"2.0", kOldFirmware}, Case{"2.01", S_OK}, Case{"abc", kOldFirmware}})
    {
        SCOPED_TRACE(c.firmware);
        SetUnitFirmware(c.firmware);
        Viewer viewer;
        const auto [hr, id] = Connect(viewer, m_ports[0]);
        EXPECT_HR(c.expected, hr);
        if (SUCCEEDED(hr))
        {
            EXPECT_HR(S_OK, viewer.live.MVDisconnect(id, m_ports[0]));
        }
        EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    }
    EXPECT_EQ(1u, FakeDrivers::Count(kConnectCall));
}

TEST_F(LiveDataTest, TenConnectionsPerPortAndAFreedIdIsTakenAgain)
{
    std::vector<Viewer> viewers(11);
    for (ULONG n = 0; n < 10; ++n)
    {
        const auto [hr, id] = Connect(viewers[n], m_ports[0]);
        ASSERT_HR(S_OK, hr);
        EXPECT_EQ(n, id);
    }
    EXPECT_EQ(10, OpenCount());
    EXPECT_HR(kNoFreeSlot, Connect(viewers[10], m_ports[0]).first);
    EXPECT_EQ(10u, FakeDrivers::Count(kConnectCall));

    EXPECT_HR(S_OK, viewers[4].live.MVDisconnect(4, m_ports[0]));
    EXPECT_EQ(9, OpenCount());
    const auto [hr, id] = Connect(viewers[10], m_ports[0]);
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(4u, id);
    for (std::size_t n = 0; n < viewers.size(); ++n)
    {
        if (n == 4)
            continue;
        const auto remembered = static_cast<ULONG>(viewers[n].state->remembered_connection());
        EXPECT_HR(S_OK, viewers[n].live.MVDisconnect(remembered, m_ports[0]));
    }
    EXPECT_EQ(0, OpenCount());
    EXPECT_TRUE(CJBNPort::s_liveDriverMap.empty());
}

TEST_F(LiveDataTest, AFailedDriverConnectFreesTheSlot)
{
    struct Case
    {
        const char* name;
        HRESULT driver; // what Connect answers (S_OK: the unit is not connected)
        HRESULT expected;
        bool reported;
    };
    const Case cases[] = {
        {"card has no free connection", static_cast<HRESULT>(0x80041002u), kNoFreeSlot, false},
        {"another failure", static_cast<HRESULT>(0x80042004u), kConnectFailed, true},
        {"unit not connected", S_OK, kConnectFailed, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        m_log->events.clear();
        store_connection_state(m_unit, c.driver == S_OK ? 0 : 1);
        if (c.driver != S_OK)
            FakeDrivers::Fail(kConnectCall, c.driver);
        Viewer viewer;
        EXPECT_HR(c.expected, Connect(viewer, m_ports[0]).first);
        EXPECT_EQ(c.reported, FailureReported());
        EXPECT_EQ(c.driver == S_OK ? 0u : 1u, FakeDrivers::Count(kConnectCall));
        EXPECT_TRUE(AllFree(Slots(m_ports[0])));
        EXPECT_EQ(0u, FakeLiveDriver::Alive());
        EXPECT_FALSE(viewer.state->is_connected());
        EXPECT_HR(kConnectFailed, viewer.live.MVCheckConnection(0, m_ports[0]));
    }
    EXPECT_EQ(0, OpenCount());
}

TEST_F(LiveDataTest, NoCardOrNoServerAddressAnswersAndFreesTheSlot)
{
    const LONG orphan = AddElement<CJBNPort>(0,
                                             [](CJBNPort& p)
                                             {
                                                 p.m_status.m_enabled = 1;
                                                 p.m_statusWord = ZPS_S_VIA_PARENT;
                                                 p.m_parentConnected = 1;
                                             });
    Viewer viewer;
    EXPECT_HR(kNoSuchElement, Connect(viewer, orphan).first);
    EXPECT_TRUE(AllFree(Slots(orphan)));

    SetServerAddress("no address");
    EXPECT_HR(kNoServerAddress, Connect(viewer, m_ports[0]).first);
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_EQ(0u, FakeDrivers::Count(kConnectCall));
    EXPECT_EQ(0u, FakeLiveDriver::Alive());
    EXPECT_FALSE(viewer.state->is_connected());
}

TEST_F(LiveDataTest, PortListEntriesMustNameCardsAndPorts)
{
    Viewer viewer;
    EXPECT_HR(kNoSuchElement, Connect(viewer, Ports({{m_card, m_ports[0]}, {m_ports[1], m_ports[1]}})).first);
    EXPECT_HR(kNoSuchElement, Connect(viewer, Ports({{m_card, m_ports[0]}, {m_card, m_card}})).first);
    EXPECT_HR(kNoSuchElement, Connect(viewer, Ports({{m_card, m_ports[0]}, {m_card, 999999}})).first);
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_EQ(0u, FakeDrivers::Count(kConnectCall));

    // The card is asked for the positions of the entries.
    ASSERT_HR(S_OK, Connect(viewer, Ports({{m_card, m_ports[2]}, {m_otherCard, m_otherPort}})).first);
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1,127.0.81.250,2:3/2;5/1,10"},
              FakeDrivers::ArgsOf(kConnectCall));
}

TEST_F(LiveDataTest, PortCountsOutsideOneToEightAndIdsAboveNine)
{
    Viewer viewer;
    for (const USHORT count : {USHORT{0}, USHORT{9}})
    {
        MonPorts_t ports = Ports({{m_card, m_ports[0]}});
        ports.numPorts = count;
        ULONG id = 0;
        EXPECT_HR(E_INVALIDARG, viewer.live.MVConnect(kLiveViewer, ports, 10, id)) << count;
    }
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_EQ(0u, FakeLiveDriver::Alive() + FakeDrivers::Count(kConnectCall));

    EXPECT_HR(kNoOpenConnection, Read(viewer, 12, m_ports[0], 0).hr);
    EXPECT_HR(kConnectFailed, viewer.live.MVCheckConnection(12, m_ports[0]));
    EXPECT_HR(kNoOpenConnection, viewer.live.MVHaltMultTrace(12, m_ports[0]));
    EXPECT_HR(kNoOpenConnection, viewer.live.MVReqMultTrace(12, m_ports[0], 200000));
}

TEST_F(LiveDataTest, ADriverStepForASlotNoLongerConnectingChangesNothing)
{
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    const ULONG key = Slots(m_ports[0])[id];
    ASSERT_NE(0u, key);
    // Requests of the driver step that arrive late (notification code 1): for the open slot and a free one.
    for (const LONG slot : {static_cast<LONG>(id), LONG{5}})
        ASSERT_HR(S_OK,
                  WithPort(m_ports[0],
                           [&](Transaction& tx, CJBNPort& p)
                           {
                               auto request = p.make_request(tx, kPortLiveConnectClass, 3);
                               request->m_connectionId = slot;
                               request->m_numPorts = 1;
                               request->m_queueSize = 10;
                               EXPECT_EQ(1, p.handle_device_event(tx, kElementEventCode, request.release()));
                           }));
    const auto slots = Slots(m_ports[0]);
    EXPECT_EQ(key, slots[id]);
    EXPECT_EQ(0u, slots[5]);
    EXPECT_EQ(1u, FakeDrivers::Count(kConnectCall));
    EXPECT_EQ(1u, FakeLiveDriver::Alive());
    EXPECT_HR(S_OK, viewer.live.MVCheckConnection(id, m_ports[0]));
}

// --- disconnect ---

TEST_F(LiveDataTest, DisconnectOfAnIdThisObjectDidNotOpenLeavesTheConnection)
{
    Viewer owner;
    Viewer other;
    const auto [hr, id] = Connect(owner, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    EXPECT_HR(kLiveNotYours, other.live.MVDisconnect(id, m_ports[0]));
    EXPECT_HR(S_OK, other.live.MVCheckConnection(id, m_ports[0]));
    EXPECT_EQ(0u, FakeDrivers::Count(kDisconnectCall));
    EXPECT_EQ(1, OpenCount());

    EXPECT_HR(S_OK, owner.live.MVDisconnect(id, m_ports[0]));
    EXPECT_HR(kLiveNotYours, owner.live.MVDisconnect(id, m_ports[0])); // closed already
    EXPECT_EQ(1u, FakeDrivers::Count(kDisconnectCall));
    EXPECT_EQ(0u, FakeLiveDriver::Alive());
}

// --- reads ---

TEST_F(LiveDataTest, ReadBeforeDataIsEmptyAndAClosedSocketFails)
{
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[0]);
    ASSERT_HR(S_OK, hr);

    // Over the wire: the reply carries no trace.
    const auto servant = Servant(std::make_shared<CPortManagerState>());
    const WireRead empty = ReadWire(*servant, static_cast<int>(id), m_ports[0], 1);
    EXPECT_HR(kEmptyRead, empty.hr);
    EXPECT_EQ(0, empty.traces);
    EXPECT_EQ(0, empty.points);
    EXPECT_EQ(0, empty.waiting);
    EXPECT_TRUE(empty.base.empty() && empty.step.empty() && empty.packed.empty() && empty.info.empty());

    // A caller's first record that claims points is not read: the records are cleared first.
    ReadOut out;
    out.info[0].nNumDataPnts = 500;
    out.hr = viewer.live.MVReadTrace(id, m_ports[0], &out.numTrace, &out.numPoints, out.base.data(),
                                     out.step.data(), out.packed.data(), out.info.data(), 0, &out.waiting);
    EXPECT_HR(kEmptyRead, out.hr);
    EXPECT_EQ(0, out.info[0].nNumDataPnts);

    // The card closed the data socket: a failure, whatever the records hold.
    FakeLiveDriver::Queue(FakeLiveDriver::MakeSet(2, 0, 1));
    FakeDrivers::Fail("IJBN1MonDat.ReadTrace", static_cast<HRESULT>(0x80041004u));
    EXPECT_HR(kNoOpenConnection, Read(viewer, id, m_ports[0], 0).hr);
}

TEST_F(LiveDataTest, ASecondManagerObjectReadsWithTheFirstOnesId)
{
    Viewer main;
    Viewer reader;
    const auto [hr, id] = Connect(main, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    EXPECT_HR(S_OK, reader.live.MVReqMultTrace(id, m_ports[0], 200000));
    EXPECT_EQ(std::vector<std::string>{"200000"}, FakeDrivers::ArgsOf("IJBN1MonDat.ReqMultTrace"));
    FakeLiveDriver::Queue(FakeLiveDriver::MakeSet(2, 7, 4));
    const ReadOut out = Read(reader, id, m_ports[0], 1);
    EXPECT_HR(S_OK, out.hr);
    EXPECT_EQ(2, out.numTrace);
    EXPECT_EQ(7, out.numPoints);
    EXPECT_DOUBLE_EQ(5.0, out.base[1]);
    EXPECT_EQ(4000u + 250u + 3u, out.packed[250 + 3]);
    EXPECT_EQ(4, out.info[0].MonPlanRev.uMinorRevNo);
}

TEST_F(LiveDataTest, ReadModeZeroTakesTheOldestAndAnyOtherTheNewest)
{
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    for (int tag = 1; tag <= 3; ++tag)
        FakeLiveDriver::Queue(FakeLiveDriver::MakeSet(2, 5, tag));

    const ReadOut oldest = Read(viewer, id, m_ports[0], 0);
    EXPECT_HR(S_OK, oldest.hr);
    EXPECT_DOUBLE_EQ(1.0, oldest.base[0]);
    EXPECT_EQ(3, oldest.waiting);
    const ReadOut newest = Read(viewer, id, m_ports[0], 1);
    EXPECT_HR(S_OK, newest.hr);
    EXPECT_DOUBLE_EQ(3.0, newest.base[0]);
    EXPECT_EQ(2, newest.waiting);
    EXPECT_EQ(0u, FakeLiveDriver::Queued());
    EXPECT_HR(kEmptyRead, Read(viewer, id, m_ports[0], 1).hr);
}

TEST_F(LiveDataTest, AnEightPortConnectionReadsNineTracesFrequencyFirst)
{
    std::vector<std::pair<LONG, LONG>> entries;
    for (const LONG port : m_ports)
        entries.emplace_back(m_card, port);
    const auto state = std::make_shared<CPortManagerState>();
    const auto servant = Servant(state);
    B::MonPorts_t wire;
    wire.numPorts = 8;
    for (const auto& [card, port] : entries)
    {
        wire.jbnID.push_back(card);
        wire.PortID.push_back(port);
    }
    int id = -1;
    ASSERT_HR(S_OK, servant->MVConnect(kLiveViewer, wire, 10, id, Ice::Current{}));
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1,127.0.81.250,8:3/0;3/1;3/2;3/3;3/4;3/5;3/6;3/7,10"},
              FakeDrivers::ArgsOf(kConnectCall));

    FakeLiveDriver::Queue(FakeLiveDriver::MakeSet(9, 500, 2));
    // The caller's count (8) is not read.
    const WireRead r = ReadWire(*servant, id, m_ports[0], 0);
    EXPECT_HR(S_OK, r.hr);
    EXPECT_EQ(9, r.traces);
    EXPECT_EQ(500, r.points);
    ASSERT_EQ(9u, r.base.size());
    ASSERT_EQ(9u * 250u, r.packed.size());
    ASSERT_EQ(9u, r.info.size());
    EXPECT_EQ(0, r.info[0].jbnID); // the frequency trace
    EXPECT_EQ(0, r.info[0].PortID);
    EXPECT_EQ(8, r.info[8].PortID);
    EXPECT_EQ(2000 + 8 * 250 + 249, r.packed[8 * 250 + 249]);
    EXPECT_DOUBLE_EQ(10.0, r.base[8]);
    EXPECT_EQ(1, r.waiting);
    EXPECT_HR(S_OK, servant->MVDisconnect(id, m_ports[0], Ice::Current{}));
}

// --- requests ---

TEST_F(LiveDataTest, HaltReachesTheDriverOfADisabledPortWhileRequestsAreRefused)
{
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    ASSERT_HR(S_OK, WithPort(m_ports[0], [](Transaction&, CJBNPort& p) { p.m_status.m_enabled = 0; }));
    EXPECT_HR(S_OK, viewer.live.MVHaltMultTrace(id, m_ports[0]));
    EXPECT_EQ(1u, FakeDrivers::Count(kHaltCall));
    EXPECT_HR(kDisabled, viewer.live.MVReqMultTrace(id, m_ports[0], 200000));
    EXPECT_HR(kDisabled, viewer.live.MVReqSnglTrace(id, m_ports[0]));
    EXPECT_HR(kDisabled, viewer.live.MVCheckConnection(id, m_ports[0]));
    EXPECT_EQ(0u, FakeDrivers::Count("IJBN1MonDat.ReqMultTrace") +
                      FakeDrivers::Count("IJBN1MonDat.ReqSnglTrace"));
    // The read and the disconnect need no enabled port either.
    EXPECT_HR(kEmptyRead, Read(viewer, id, m_ports[0], 0).hr);
    EXPECT_HR(S_OK, viewer.live.MVDisconnect(id, m_ports[0]));
}

TEST_F(LiveDataTest, DriverRequestFailuresAreMapped)
{
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    FakeDrivers::Fail("IJBN1MonDat.ReqSnglTrace", static_cast<HRESULT>(0x8004100Au));
    EXPECT_HR(static_cast<HRESULT>(0x80044316u), viewer.live.MVReqSnglTrace(id, m_ports[0]));
    FakeDrivers::Fail(kHaltCall, static_cast<HRESULT>(0x8004200Cu));
    EXPECT_HR(kCommFailure, viewer.live.MVHaltMultTrace(id, m_ports[0]));
}

// --- the plan list ---

TEST_F(LiveDataTest, MonitoringPlanListsThePresentSlotsOfTheRevision)
{
    // Two stored copies: 3.1 with slots 9, 2 and 5 present (set in that order), then 3.2 newest with one.
    ASSERT_HR(S_OK, WithPort(m_ports[0],
                             [](Transaction& tx, CJBNPort& p)
                             {
                                 for (const std::uint16_t slot : {9, 2, 5})
                                 {
                                     MONITORING_PLAN_MEAS_TAG m = fresh_measurement();
                                     m.present = 1;
                                     m.measID = slot;
                                     m.enabled = 1;
                                     m.freq = 10.0 + slot;
                                     m.measLimit[1].level = slot;
                                     p.m_plan.set_measurement(tx, slot, m);
                                 }
                                 p.m_plan.set_version({3, 1});
                                 add_plan_copy(tx, p.m_planCopies, p.m_plan);
                                 MONITORING_PLAN_MEAS_TAG other = fresh_measurement();
                                 other.present = 1;
                                 other.measID = 7;
                                 p.m_plan.set_measurement(tx, 7, other);
                                 p.m_plan.set_version({3, 2});
                                 add_plan_copy(tx, p.m_planCopies, p.m_plan);
                             }));
    Viewer viewer;
    std::vector<MONITORING_PLAN_MEAS_SHORT_TAG> records(250);
    LONG size = 77;
    EXPECT_HR(kNoSuchRevision,
              viewer.live.MVGetMonitoringPlan(m_ports[0], kLiveViewer, {4, 0}, size, records.data()));
    EXPECT_EQ(0, size);

    EXPECT_HR(S_OK, viewer.live.MVGetMonitoringPlan(m_ports[0], kLiveViewer, {3, 1}, size, records.data()));
    ASSERT_EQ(3, size);
    EXPECT_DOUBLE_EQ(12.0, records[0].freq);
    EXPECT_DOUBLE_EQ(15.0, records[1].freq);
    EXPECT_DOUBLE_EQ(19.0, records[2].freq);
    EXPECT_DOUBLE_EQ(9.0, records[2].measLimit[1].level);

    // Over the wire, and refused: an empty list.
    const auto servant = Servant(std::make_shared<CPortManagerState>());
    int count = 77;
    B::PlanMeasShortSeq plan;
    EXPECT_HR(S_OK, servant->MVGetMonitoringPlan(m_ports[0], kLiveViewer, {3, 2}, 250, count, plan,
                                                 Ice::Current{}));
    EXPECT_EQ(4, count);
    ASSERT_EQ(4u, plan.size());
    EXPECT_EQ(4u, plan[0].measLimit.size());
    EXPECT_EQ(1u, plan[0].archLimit.size());
    EXPECT_HR(kNoPermission,
              servant->MVGetMonitoringPlan(m_ports[0], kStranger, {3, 2}, 250, count, plan, Ice::Current{}));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(plan.empty());
}

// --- the closes ---

TEST_F(LiveDataTest, StartFreesEverySlotAndReleaseLetsTheObjectsGoWithoutDisconnect)
{
    ASSERT_HR(S_OK, WithPort(m_ports[1],
                             [](Transaction& tx, CJBNPort& p)
                             {
                                 for (ULONG& w : p.m_liveConnection)
                                     w = 4711;
                                 p.m_liveConnection[0] = kLiveSlotConnecting;
                                 (void)p.handle_device_event(tx, kStartNoticeCode, nullptr);
                             }));
    EXPECT_TRUE(AllFree(Slots(m_ports[1])));

    Viewer first;
    Viewer second;
    const ULONG a = Connect(first, m_ports[0]).second;
    const ULONG b = Connect(second, m_ports[0]).second;
    ASSERT_EQ(2u, FakeLiveDriver::Alive());
    ASSERT_HR(S_OK, WithPort(m_ports[0], [](Transaction& tx, CJBNPort& p)
                             { (void)p.handle_device_event(tx, kReleaseConnectionsCode, nullptr); }));
    EXPECT_EQ(0u, FakeLiveDriver::Alive());
    EXPECT_EQ(0u, FakeDrivers::Count(kDisconnectCall));
    EXPECT_TRUE(CJBNPort::s_liveDriverMap.empty());
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_HR(kNoOpenConnection, Read(first, a, m_ports[0], 0).hr);
    EXPECT_HR(kNoOpenConnection, Read(second, b, m_ports[0], 0).hr);
}

TEST_F(LiveDataTest, AFreedCardSlotClosesTheConnectionsThatIncludeIt)
{
    const LONG otherPort2 = AddLivePort(m_otherCard, 2);
    Viewer onCard3;
    Viewer acrossCards;
    Viewer onCard5;
    ASSERT_HR(S_OK, Connect(onCard3, Ports({{m_card, m_ports[0]}})).first);
    ASSERT_HR(S_OK, Connect(acrossCards, Ports({{m_otherCard, m_otherPort}, {m_card, m_ports[1]}})).first);
    ASSERT_HR(S_OK, Connect(onCard5, Ports({{m_otherCard, otherPort2}})).first);

    // The unit tells each of its cards that slot 3 was freed.
    for (const LONG card : {m_card, m_otherCard})
        ASSERT_HR(S_OK, With(card, [](Transaction& tx, CNetworkElement& e)
                             { dynamic_cast<CJBN&>(e).notify_children(tx, 3); }));
    EXPECT_EQ(2u, FakeDrivers::Count(kHaltCall));
    EXPECT_EQ(2u, FakeDrivers::Count(kDisconnectCall));
    EXPECT_EQ(1u, FakeLiveDriver::Alive());
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_TRUE(AllFree(Slots(m_otherPort)));
    EXPECT_HR(S_OK, onCard5.live.MVCheckConnection(0, otherPort2));
}

TEST_F(LiveDataTest, FinalReleaseAfterConnectHaltsAndDisconnects)
{
    Viewer viewer;
    ASSERT_HR(S_OK, Connect(viewer, m_ports[0]).first);
    viewer.state->final_release();
    EXPECT_EQ((std::vector<std::string>{kConnectCall, kHaltCall, kDisconnectCall}), FakeDrivers::Methods());
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_EQ(0, OpenCount());
    EXPECT_EQ(0u, FakeLiveDriver::Alive());
}

TEST_F(LiveDataTest, DestructionHaltsAndDisconnects)
{
    Viewer viewer;
    ASSERT_HR(S_OK, Connect(viewer, m_ports[0]).first);
    ASSERT_HR(S_OK, WithPort(m_ports[0], [](Transaction& tx, CJBNPort& p) { tx.Delete(&p); }));
    EXPECT_EQ(1u, FakeDrivers::Count(kHaltCall));
    EXPECT_EQ(1u, FakeDrivers::Count(kDisconnectCall));
    EXPECT_TRUE(CJBNPort::s_liveDriverMap.empty());
}

// --- the real driver against the test unit ---

TEST_F(LiveDataTest, APushedSetReachesTheViewerThroughTheRealDriver)
{
    StartUnit("127.109.0.2");
    Viewer viewer;
    Viewer reader;
    const auto [hr, id] = Connect(viewer, m_ports[2]);
    ASSERT_HR(S_OK, hr);
    AttachPusher();
    EXPECT_HR(S_OK, viewer.live.MVReqMultTrace(id, m_ports[2], 200000));
    EXPECT_HR(kEmptyRead, Read(reader, id, m_ports[2], 1).hr);
    Push(1, 0, 0, 5.0);
    Push(2, 3, 2, -20.0);
    // Every record before the fence is in the driver's queue once the fence is acknowledged.
    ASSERT_TRUE(zp::jbn1::testing::Fence(m_pusher));
    const ReadOut out = Read(reader, id, m_ports[2], 1);
    EXPECT_HR(S_OK, out.hr);
    EXPECT_EQ(2, out.numTrace);
    EXPECT_EQ(3, out.numPoints);
    EXPECT_DOUBLE_EQ(5.0, out.base[0]);
    EXPECT_DOUBLE_EQ(-20.0, out.base[1]);
    EXPECT_EQ(2, out.info[1].usPortID);
    EXPECT_EQ(1, out.waiting);
    EXPECT_HR(S_OK, viewer.live.MVHaltMultTrace(id, m_ports[2]));
    EXPECT_HR(S_OK, viewer.live.MVDisconnect(id, m_ports[2]));
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1MONDATASVR", JBN1MONDATASVR_Disconnect));
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
}

TEST_F(LiveDataTest, ASilentUnitTimesOutAndTheDisconnectStillFreesEverything)
{
    StartUnit("127.109.0.3", 3);
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[0]);
    ASSERT_HR(S_OK, hr);
    AttachPusher();
    ASSERT_EQ(1u, CJBNPort::s_liveDriverMap.size());
    ASSERT_EQ(1, OpenCount());

    m_testUnit.Silent("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace);
    EXPECT_HR(kCommFailure, viewer.live.MVReqMultTrace(id, m_ports[0], 200000));
    EXPECT_HR(S_OK, viewer.live.MVDisconnect(id, m_ports[0]));
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
    EXPECT_TRUE(CJBNPort::s_liveDriverMap.empty());
    EXPECT_EQ(0, OpenCount());
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
}
// The live data socket takes only the card's unit: a peer on another loopback address that connects
// before the unit is closed at once; the unit's connection that follows is taken and its traces flow.
class SilentUnitLiveViewSocketTest : public LiveDataTest
{
};

TEST_F(SilentUnitLiveViewSocketTest, AStrangerIsClosedAndTheUnitsTracesFlow)
{
    StartUnit("127.121.0.21");
    Viewer viewer;
    Viewer reader;
    const auto [hr, id] = Connect(viewer, m_ports[1]);
    ASSERT_HR(S_OK, hr);
    ASSERT_HR(S_OK, viewer.live.MVReqMultTrace(id, m_ports[1], 200000));
    for (const auto& request : m_testUnit.Requests())
        if (request.strProgram == "JBN1MONDATASVR" && request.ulProc == JBN1MONDATASVR_Connect)
        {
            JBN1MonConnectReqStc connect{};
            ASSERT_TRUE(CTestUnit::DecodeArgs(request, &connect));
            CTestDataPusher stranger;
            ASSERT_TRUE(stranger.Connect("127.0.0.1", connect.usSocketPort, "127.121.9.9"));
            EXPECT_TRUE(stranger.WaitPeerClosed());
        }
    EXPECT_HR(kEmptyRead, Read(reader, id, m_ports[1], 1).hr);

    AttachPusher();
    Push(1, 0, 0, 5.0);
    Push(2, 3, 1, -20.0);
    ASSERT_TRUE(zp::jbn1::testing::Fence(m_pusher));
    const ReadOut out = Read(reader, id, m_ports[1], 1);
    EXPECT_HR(S_OK, out.hr);
    EXPECT_EQ(2, out.numTrace);
    EXPECT_DOUBLE_EQ(-20.0, out.base[1]);
    EXPECT_HR(S_OK, viewer.live.MVDisconnect(id, m_ports[1]));
}

// A call that timed out leaves its driver object out of step (later calls fail at once, its Disconnect never
// reaches the card): the object is released at once, so that the card's data connection ends and the
// card's connection is free again, and the viewer's next request connects a new one with the same ports.
class SilentUnitRenewTest : public NoUnitCallInUpdateTransaction<LiveDataTest>
{
};

TEST_F(SilentUnitRenewTest, ATimedOutObjectIsReleasedAndTheNextRequestConnectsANewOne)
{
    StartUnit("127.121.0.20", 2);
    Viewer viewer;
    Viewer reader;
    const auto [hr, id] = Connect(viewer, m_ports[0], 7);
    ASSERT_HR(S_OK, hr);
    AttachPusher();
    ASSERT_EQ(1u, CJBNPort::s_liveDriverMap.size());
    const ULONG firstKey = CJBNPort::s_liveDriverMap.begin()->first;

    m_testUnit.Silent("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace);
    EXPECT_HR(kCommFailure, viewer.live.MVReqMultTrace(id, m_ports[0], 200000));
    // Released: the card sees its data connection end; the viewer's connection stays open.
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
    EXPECT_TRUE(CJBNPort::s_liveDriverMap.empty());
    EXPECT_HR(S_OK, viewer.live.MVCheckConnection(id, m_ports[0]));
    EXPECT_HR(kEmptyRead, Read(reader, id, m_ports[0], 1).hr);
    EXPECT_HR(S_OK, viewer.live.MVHaltMultTrace(id, m_ports[0]));
    EXPECT_EQ(0u, m_testUnit.CountOf("JBN1MONDATASVR", JBN1MONDATASVR_Disconnect));
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1MONDATASVR", JBN1MONDATASVR_Connect));
    EXPECT_EQ(1, OpenCount());

    // The card answers again: the next request makes and connects a new object, and traces flow.
    m_testUnit.Answer("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace, 0);
    EXPECT_HR(S_OK, viewer.live.MVReqMultTrace(id, m_ports[0], 200000));
    EXPECT_EQ(2u, m_testUnit.CountOf("JBN1MONDATASVR", JBN1MONDATASVR_Connect));
    ASSERT_EQ(1u, CJBNPort::s_liveDriverMap.size());
    EXPECT_NE(firstKey, CJBNPort::s_liveDriverMap.begin()->first);
    AttachPusher();
    Push(1, 0, 0, 5.0);
    Push(2, 3, 0, -20.0);
    ASSERT_TRUE(zp::jbn1::testing::Fence(m_pusher));
    const ReadOut out = Read(reader, id, m_ports[0], 1);
    EXPECT_HR(S_OK, out.hr);
    EXPECT_EQ(2, out.numTrace);
    EXPECT_DOUBLE_EQ(-20.0, out.base[1]);
    EXPECT_EQ(1, OpenCount());

    EXPECT_HR(S_OK, viewer.live.MVDisconnect(id, m_ports[0]));
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1MONDATASVR", JBN1MONDATASVR_Disconnect));
    EXPECT_TRUE(CJBNPort::s_liveDriverMap.empty());
    EXPECT_EQ(0, OpenCount());
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
}

// --- the read during the main thread's modal wait ---

TEST_F(LiveDataTest, AReadIsAnsweredWhileTheMainThreadWaitsAndAConnectRetriesLater)
{
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[1]);
    ASSERT_HR(S_OK, hr);
    FakeLiveDriver::Queue(FakeLiveDriver::MakeSet(2, 9, 6));

    // The slow event log on a communicator of its own; the unit logs its connection failure there.
    const SlowLogSite logSite("127.109.0.4", m_permissionObject->ice_facet("ICheckPermission"),
                              m_cache.get());
    const auto& slow = logSite.log;

    // The viewer's other manager object, served here as a client sees it.
    const auto readerState = std::make_shared<CPortManagerState>();
    const ServedFacets served(LiveFacets(readerState), "IWendleData");
    ASSERT_NE(nullptr, served.object);
    const auto live = Ice::uncheckedCast<B::IWendleDataPrx>(served.object->ice_facet("IWendleData"));
    const auto& filter = served.filter;
    ASSERT_HR(S_OK, served.registered);

    WireRead good;
    WireRead failed;
    HRESULT connectResult = E_FAIL;
    std::thread reader(
        [&]
        {
            if (!slow->WaitEntered())
                return;
            const auto read = [&](int connection, WireRead& r)
            {
                r.hr = zp::remote::Modal(
                    [&]
                    {
                        return live->MVReadTrace(connection, m_ports[1], 8, 0, r.traces, r.points, r.base,
                                                 r.step, r.packed, r.info, r.waiting);
                    });
            };
            read(static_cast<int>(id), good);
            read(7, failed);
            // Refused while the main thread waits, so let the log go once the refusal is seen.
            std::thread release = ReleaseOnceJudged(*slow, *filter, "MVConnect");
            B::MonPorts_t ports{1, {m_card}, {m_ports[2]}};
            int connection = 0;
            connectResult =
                zp::remote::Modal([&] { return live->MVConnect(kStranger, ports, 10, connection); });
            release.join();
        });

    // The main thread's connect fails at the card; the unit's report waits on the slow log meanwhile.
    FakeDrivers::Fail(kConnectCall, static_cast<HRESULT>(0x80042004u));
    Viewer waiting;
    EXPECT_HR(kConnectFailed, Connect(waiting, m_ports[0]).first);
    slow->Release();
    reader.join();

    EXPECT_HR(S_OK, good.hr);
    EXPECT_EQ(2, good.traces);
    EXPECT_HR(kNoOpenConnection, failed.hr);
    // The refused connect ran after the wait (and was refused its rights), or gave up retrying.
    EXPECT_TRUE(connectResult == kNoPermission || connectResult == RPC_E_CALL_REJECTED)
        << HResultText(connectResult);
    const auto judged = filter->Judged();
    ASSERT_GE(judged.size(), 3u);
    EXPECT_EQ("MVReadTrace 0", judged[0]);
    EXPECT_EQ("MVReadTrace 0", judged[1]);
    EXPECT_EQ("MVConnect 2", judged[2]);
    EXPECT_TRUE(AllFree(Slots(m_ports[0])));
}

// --- a card that does not answer beside the main thread's other work ---

using SilentUnitLiveDataTest = LiveDataTest;

// While a push request waits on a card that does not answer, the main thread serves what its filter admits:
// the viewer's reads of that very connection over the wire every 200 ms (each answered with the set pushed
// before it), a connect over the wire is told to retry later and is done once the request has ended, and a
// writer on another thread commits at once. No unit call of the whole road ran inside an update transaction.
TEST_F(SilentUnitLiveDataTest, ReadsWritesAndRetriesRunWhileAPushMeetsASilentCard)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kSilentSeconds = 6;
    StartUnit("127.122.0.30", kSilentSeconds);
    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[2]);
    ASSERT_HR(S_OK, hr);
    AttachPusher();

    const auto readerState = std::make_shared<CPortManagerState>();
    const ServedFacets served(LiveFacets(readerState), "IWendleData");
    ASSERT_NE(nullptr, served.object);
    const auto live = Ice::uncheckedCast<B::IWendleDataPrx>(served.object->ice_facet("IWendleData"));
    const auto& filter = served.filter;
    ASSERT_HR(S_OK, served.registered);

    m_testUnit.Silent("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace);
    std::atomic<bool> waiting{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> done{false};
    HRESULT disconnected = E_UNEXPECTED;
    std::vector<std::pair<HRESULT, double>> reads; // during the wait: answer, milliseconds
    HRESULT connectDuring = E_UNEXPECTED;
    HRESULT connectAfter = E_UNEXPECTED;
    HRESULT written = E_UNEXPECTED;
    double writeMs = -1;
    int connection = -1;
    std::thread side(
        [&]
        {
            while (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the request is in flight
            // A writer elsewhere, as a connection keeper: the write lock is free.
            auto t0 = Clock::now();
            written = With(m_otherPort, [](Transaction&, CNetworkElement&) {});
            writeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            B::MonPorts_t ports{1, {m_card}, {m_ports[3]}};
            connectDuring =
                zp::remote::Modal([&] { return live->MVConnect(kLiveViewer, ports, 10, connection); });
            for (std::uint32_t seq = 1; !ended && seq < 200; seq += 2)
            {
                Push(seq, 0, 0, 5.0);
                Push(seq + 1, 3, 2, -20.0);
                if (!zp::jbn1::testing::Fence(m_pusher))
                    break;
                WireRead r;
                t0 = Clock::now();
                r.hr = zp::remote::Modal(
                    [&]
                    {
                        return live->MVReadTrace(static_cast<int>(id), m_ports[2], 8, 0, r.traces, r.points,
                                                 r.base, r.step, r.packed, r.info, r.waiting);
                    });
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (!ended)
                    reads.emplace_back(r.traces == 2 ? r.hr : E_UNEXPECTED, ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            while (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            connectAfter =
                zp::remote::Modal([&] { return live->MVConnect(kLiveViewer, ports, 10, connection); });
            if (SUCCEEDED(connectAfter))
                disconnected = zp::remote::Modal([&] { return live->MVDisconnect(connection, m_ports[3]); });
            done = true;
        });
    waiting = true;
    const auto t0 = Clock::now();
    EXPECT_HR(kCommFailure, viewer.live.MVReqMultTrace(id, m_ports[2], 200000));
    const auto pushSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ended = true;
    // The side thread's last calls need this apartment, idle as between two calls of its clients.
    for (const auto until = Clock::now() + std::chrono::seconds(30); !done && Clock::now() < until;)
        zp::remote::CApartment::Current()->PumpFor(std::chrono::milliseconds(20));
    side.join();

    EXPECT_GE(pushSeconds, kSilentSeconds - 1.0) << "the request did not wait for the card";
    EXPECT_HR(S_OK, written);
    // A held write lock would keep the writer for the rest of the card's time-out.
    EXPECT_LT(writeMs, 2000.0);
    EXPECT_HR(RPC_E_CALL_REJECTED, connectDuring) << "a connect during the wait is told to retry later";
    EXPECT_HR(S_OK, connectAfter) << "the connect once the wait is over";
    ASSERT_GE(reads.size(), 10u) << "a read every 200 ms during the wait";
    double slowest = 0;
    for (const auto& [answer, ms] : reads)
    {
        EXPECT_HR(S_OK, answer);
        slowest = std::max(slowest, ms);
    }
    // Each read waits on the main thread only as long as the call in hand; blocked, it would wait out the
    // card's time-out. Generous for a loaded machine.
    EXPECT_LT(slowest, 1500.0) << reads.size() << " reads";
    std::printf("reads during the wait: %zu, slowest %.1f ms; writer %.1f ms\n", reads.size(), slowest,
                writeMs);
    const auto judged = filter->Judged();
    EXPECT_NE(judged.end(), std::find(judged.begin(), judged.end(), "MVReadTrace 0"));
    EXPECT_NE(judged.end(), std::find(judged.begin(), judged.end(), "MVConnect 2"));

    m_testUnit.Answer("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace, 0);
    EXPECT_HR(S_OK, disconnected);
    EXPECT_HR(S_OK, viewer.live.MVDisconnect(id, m_ports[2]));
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call ran inside an update transaction";
}

using SilentUnitKeeperTest = LiveDataTest;

// While a push request waits on a card that does not answer, the connection keeper of another unit starts:
// its first transaction and link test run at once (the unit is marked connected within a second), a write to
// that unit as the property operation makes it (a new watchdog time, with WATCHDOG_MODIFIED set) commits at
// once, and no unit call of the whole road ran inside an update transaction.
TEST_F(SilentUnitKeeperTest, AnotherUnitsKeeperRunsAtOnceWhileAPushMeetsASilentCard)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kSilentSeconds = 6;
    constexpr const char* kOtherUnit = "127.130.0.31";
    StartUnit("127.130.0.30", kSilentSeconds);
    ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) << zp::com::ActivationErrorText();
    // The other unit answers the link test and its event channel on the same port mapper port.
    CTestUnit other;
    ASSERT_HR(S_OK, other.Start(kOtherUnit, m_testUnit.PortMapperPort(), {"QNBSERVICESVR", "QNBEVTSVR"}));
    const LONG otherUnit = AddUnit(kOtherUnit);
    const LONG sink = create_sink();
    ASSERT_HR(S_OK, With(otherUnit, [&](Transaction&, CNetworkElement& e)
                         { dynamic_cast<CQNB&>(e).m_eventSink = sink; }));
    store_connection_state(otherUnit, 0);

    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    Viewer viewer;
    const auto [hr, id] = Connect(viewer, m_ports[2]);
    ASSERT_HR(S_OK, hr);
    AttachPusher();
    m_testUnit.Silent("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace);
    std::atomic<bool> waiting{false};
    std::atomic<bool> ended{false};
    double keeperMs = -1;
    double writeMs = -1;
    HRESULT written = E_UNEXPECTED;
    bool duringTheWait = false;
    std::thread side(
        [&]
        {
            while (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the request is in flight
            auto t0 = Clock::now();
            start_connection_keeper(otherUnit);
            if (zp::testing::Eventually([&] { return lookup_connection_state(otherUnit) == 1; },
                                        std::chrono::seconds(20)))
                keeperMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            t0 = Clock::now();
            written = With(otherUnit, [](Transaction&, CNetworkElement& e)
                           { dynamic_cast<CQNB&>(e).m_advanced.m_watchdogTime = 1800; });
            writeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            (void)set_unit_event(kWatchdogModifiedEvent, otherUnit);
            duringTheWait = !ended;
        });
    waiting = true;
    const auto t0 = Clock::now();
    EXPECT_HR(kCommFailure, viewer.live.MVReqMultTrace(id, m_ports[2], 200000));
    const auto pushSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ended = true;
    side.join();
    (void)set_unit_event(kShutdownEvent, otherUnit);
    join_all_keeper_threads();
    (void)disconnect_sink(sink);
    (void)unadvise_sink(sink);

    EXPECT_GE(pushSeconds, kSilentSeconds - 1.0) << "the request did not wait for the card";
    EXPECT_TRUE(duringTheWait) << "the keeper and the write were through only after the card's time-out";
    EXPECT_GE(keeperMs, 0) << "the other unit's keeper never marked it connected";
    // Held behind the wait, the keeper and the writer would take the rest of the card's time-out. Generous
    // for a loaded machine.
    EXPECT_LT(keeperMs, 2000.0);
    EXPECT_HR(S_OK, written);
    EXPECT_LT(writeMs, 2000.0);
    std::printf("during the silent card's wait: the other unit's keeper connected it after %.1f ms, its "
                "write committed in %.1f ms\n",
                keeperMs, writeMs);

    m_testUnit.Answer("JBN1MONDATASVR", JBN1MONDATASVR_MonDataReqMultiTrace, 0);
    EXPECT_HR(S_OK, viewer.live.MVDisconnect(id, m_ports[2]));
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call ran inside an update transaction";
}
} // namespace
} // namespace zp::server::testing
