// The demodulator of the port manager in the element managers' fixture: a control unit with JBN3 cards in
// slots 3 and 5 and real port elements, the port manager's IDemodulationData methods of one or more manager
// objects, and the fake JBN3Demod of the recording fake drivers (scripted records).
#include "DataFamilyFixture.h"
#include "FakeDemodDriver.h"
#include "FakeDrivers.h"

#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerDemod.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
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

#include "BRENMARSHLibDemod.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::testing::FakeDemodDriver;
using zp::testing::FakeDrivers;

// The caller's id on each connect; SetUp grants it every right, so a refusal in these tests comes
// from the connection's state and not from a missing permission.
constexpr LONG kDemodAnalyst = 501;
constexpr HRESULT kDemodNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kDemodNoServerAddress = static_cast<HRESULT>(0x80044012u);
constexpr HRESULT kDemodConnectFailed = static_cast<HRESULT>(0x80044022u);
constexpr HRESULT kNotYours = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kDemodDisabled = static_cast<HRESULT>(0x80044024u);
constexpr HRESULT kNoFreeConnection = static_cast<HRESULT>(0x80044310u);
constexpr HRESULT kUnknownId = static_cast<HRESULT>(0x80044311u);
// Unlike the codes above, this one has the severity bit clear, so SUCCEEDED() holds for it. A
// reader that tests only for failure would take an empty read for a record, which is why the tests
// compare the exact value.
constexpr HRESULT kNothingWaiting = static_cast<HRESULT>(0x00044313u);
// These strings are the keys under which the fake drivers record and script a call, interface
// name, dot, method name. They have to match to the letter, or a count stays at zero and a
// scripted failure does not happen.
constexpr const char* kDemodConnectCall = "IJBN3Demod.Connect";
constexpr const char* kDemodDisconnectCall = "IJBN3Demod.Disconnect";
constexpr const char* kDemodHaltCall = "IJBN3Demod.HaltMultiTrace";

// One manager object of the demodulation analyzer: its state and its demodulator methods.
struct DemodAnalyst
{
    // The state must stay declared before the demodulator methods: members are built in the order
    // of declaration, and the next one is built from `*state`. They are destroyed in reverse, so
    // the methods go before the state.
    std::shared_ptr<CPortManagerState> state = std::make_shared<CPortManagerState>();
    CDemodData demod{*state};
};

// A method of an open connection, as the table tests call it.
using IdMethod = std::function<HRESULT(CDemodData&, ULONG, LONG)>;
struct NamedMethod
{
    // Names the row in a failure's trace, and lets a test single out the method that answers with
    // a code of its own.
    const char* name;
    IdMethod call;
};

// A getter's row (a value of its type to fill) and a setter's row with the value it puts.
template <class T> IdMethod Getter(HRESULT (CDemodData::*get)(ULONG, LONG, T*))
{
    // The value is a throwaway that lives for the one call; the row reports only the HRESULT,
    // which is what the refusal tests compare.
    return [get](CDemodData& d, ULONG id, LONG uid)
    {
        T v{};
        return (d.*get)(id, uid, &v);
    };
}
// type_identity_t keeps `value` out of the deduction, so T comes from the setter's signature alone
// and the literal converts to it. Were both deduced, an int literal such as 100 for a SHORT
// parameter would give two different types and not compile.
template <class T> IdMethod Putter(HRESULT (CDemodData::*put)(ULONG, LONG, T), std::type_identity_t<T> value)
{
    return [put, value](CDemodData& d, ULONG id, LONG uid) { return (d.*put)(id, uid, value); };
}

// The methods that refuse an unknown id and a disabled port in the same way. DemodHaltMultTrace
// and DemodDisconnect are left out because they still work on a disabled port, and the tests call
// them by themselves. The setters' values lie inside the accepted ranges (100 of 6000, 10 of 50),
// so a refusal cannot be blamed on the value.
std::vector<NamedMethod> IdMethods()
{
    return {
        {"DemodCheckConnection",
         [](CDemodData& d, ULONG id, LONG uid) { return d.DemodCheckConnection(id, uid); }},
        {"DemodReqMultTrace",
         [](CDemodData& d, ULONG id, LONG uid) { return d.DemodReqMultTrace(id, uid, 500); }},
        {"DemodAbortSnglTrace",
         [](CDemodData& d, ULONG id, LONG uid) { return d.DemodAbortSnglTrace(id, uid); }},
        {"DemodReqSnglTrace", [](CDemodData& d, ULONG id, LONG uid) { return d.DemodReqSnglTrace(id, uid); }},
        {"DemodReadTrace",
         [](CDemodData& d, ULONG id, LONG uid)
         {
             auto record = std::make_unique<Jbn3DemodReturnStc>();
             USHORT waiting = 0;
             return d.DemodReadTrace(id, uid, record.get(), 0, &waiting);
         }},
        {"DemodGetConfig", Getter(&CDemodData::DemodGetConfig)},
        {"DemodGetFrequency", Getter(&CDemodData::DemodGetFrequency)},
        {"DemodPutFrequency", Putter(&CDemodData::DemodPutFrequency, 1)},
        {"DemodGetCarrierLevel", Getter(&CDemodData::DemodGetCarrierLevel)},
        {"DemodPutCarrierLevel", Putter(&CDemodData::DemodPutCarrierLevel, 100)},
        {"DemodGetSymbolRate", Getter(&CDemodData::DemodGetSymbolRate)},
        {"DemodPutSymbolRate", Putter(&CDemodData::DemodPutSymbolRate, 2)},
        {"DemodGetAttenuation", Getter(&CDemodData::DemodGetAttenuation)},
        {"DemodPutAttenuation", Putter(&CDemodData::DemodPutAttenuation, 10)},
        {"DemodGetMode", Getter(&CDemodData::DemodGetMode)},
        {"DemodPutMode", Putter(&CDemodData::DemodPutMode, 1)},
    };
}

// Holds two independent connections' worth of elements: port 2 of the card in slot 3 and port 1 of
// the card in slot 5. A test closes or breaks one of them and looks at the other to see that it
// was left alone.
class DemodulationDataTest : public DataFamilyTest
{
protected:
    void SetUp() override
    {
        DataFamilyTest::SetUp();
        // A fatal assertion in the base's SetUp returns from that function only. Without this
        // check the elements would be added to a half-built fixture.
        if (HasFatalFailure())
            return;
        m_rights.GrantAll(kDemodAnalyst);
        // Hooks the demodulator's close into the manager state, so that a final release halts and
        // disconnects what is open. TearDown puts an empty close back.
        register_demod_data_close();
        // Taken before the test's first connect. Tests look at the difference from this value, so
        // a count left over from earlier tests in the process does not matter.
        m_openBefore = open_demod_data_connections();

        m_unit = AddUnit();
        // Each element is added under the id of the one before it, so the order is unit, card,
        // port. The closing 3 is the card's slot, which comes back as the third argument of the
        // driver's Connect.
        m_card = AddElement<CJBN>(
            m_unit, [](CJBN& c) { c.m_hardware.set_model_number("JBN3"); }, 3);
        m_otherCard = AddElement<CJBN>(
            m_unit, [](CJBN& c) { c.m_hardware.set_model_number("JBN3"); }, 5);
        m_port = AddDemodPort(m_card, 2);
        m_otherPort = AddDemodPort(m_otherCard, 1);
    }
    void TearDown() override
    {
        // Done before the base's TearDown, which takes away the interface cache and the recorders,
        // so that the family's close no longer runs once they are gone.
        register_family_close(PortFamily::Demodulator, {});
        DataFamilyTest::TearDown();
    }
    // The base calls this after the pusher closes and before the test unit stops. The driver maps
    // are static members of the port class, so entries left in them would reach the next test and
    // break its checks that the maps are empty.
    void ReleaseDriverObjects() override { CJBNPort::release_demod_driver_objects(); }
    // The real JBN1 library for JBN3Demod against the test unit (the card's analyzer program) on `address`.
    void StartUnit(const char* address) { DataFamilyTest::StartUnit(address, "JBN1SASVR"); }

    LONG AddDemodPort(LONG card, LONG number) { return AddDataPort(card, number); }
    std::pair<HRESULT, ULONG> Connect(DemodAnalyst& analyst, LONG port, USHORT queueSize = 10)
    {
        // A recognisable start value: a refused connect must leave the caller's id as it was, and
        // a zero could not show that.
        ULONG id = 0xABCD;
        const HRESULT hr = analyst.demod.DemodConnect(kDemodAnalyst, port, queueSize, id);
        return {hr, id};
    }
    // Connections opened by this test and not yet closed, not the process's total.
    long OpenCount() const { return open_demod_data_connections() - m_openBefore; }
    bool FailureReported() { return DataFamilyTest::FailureReported("IJBN3Demod"); }
    // The IDemodulationData servant of a new manager object over `state`.
    static std::shared_ptr<B::IDemodulationData> Servant(const std::shared_ptr<CPortManagerState>& state)
    {
        // The facet map is a local that ends with the call; the shared pointer returned keeps the
        // servant alive. A facet of another type gives null, which the caller has to check.
        zp::remote::CObjectFacets made;
        add_demod_data_facet(made, state);
        return std::dynamic_pointer_cast<B::IDemodulationData>(made.facets["IDemodulationData"]);
    }

    LONG m_otherCard = 0;
    LONG m_port = 0;
    LONG m_otherPort = 0;
    long m_openBefore = 0;
};

// --- connect ---

TEST_F(DemodulationDataTest, IdsComeFromOneCounterAndARefusedConnectUsesItsId)
{
    DemodAnalyst first;
    DemodAnalyst second;
    DemodAnalyst refused;
    DemodAnalyst last;
    const auto [hr1, n] = Connect(first, m_port);
    ASSERT_HR(S_OK, hr1);
    const auto [hr2, next] = Connect(second, m_otherPort);
    ASSERT_HR(S_OK, hr2);
    // Different ports and different manager objects draw from the same counter, so the second
    // connect gets the next number.
    EXPECT_EQ(n + 1, next);
    // The recorded arguments are the server's address, the unit's address, the card's slot, the
    // port's number and the queue size: slot 3 with port 2, then slot 5 with port 1.
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1,127.0.81.250,3,2,10", "127.0.0.1,127.0.81.250,5,1,10"}),
              FakeDrivers::ArgsOf(kDemodConnectCall));

    FakeDrivers::Fail(kDemodConnectCall, static_cast<HRESULT>(0x80041002u));
    EXPECT_HR(kNoFreeConnection, Connect(refused, m_port).first);
    // Removes the scripted failure, so the next connect succeeds. The connections already open
    // stay, as the count of three below shows.
    FakeDrivers::Reset();
    const auto [hr4, after] = Connect(last, m_port);
    ASSERT_HR(S_OK, hr4);
    // The refused attempt took n + 2 although it opened nothing, so this connect gets n + 3. Ids
    // are therefore not a count of connections and may have gaps.
    EXPECT_EQ(n + 3, after);
    EXPECT_EQ(3, OpenCount());
    EXPECT_EQ(3u, CJBNPort::s_demodDriverMap.size());
    EXPECT_EQ(m_otherPort, CJBNPort::s_demodPortMap.at(next));
}

TEST_F(DemodulationDataTest, AFailedConnectRecordsAndCountsNothing)
{
    // A port under element 0 has no card. It is enabled and marked as connected through its
    // parent, which leaves the missing card as the reason for the refusal.
    const LONG orphan = AddElement<CJBNPort>(0,
                                             [](CJBNPort& p)
                                             {
                                                 p.m_status.m_enabled = 1;
                                                 p.m_statusWord = ZPS_S_VIA_PARENT;
                                                 p.m_parentConnected = 1;
                                             });
    struct Case
    {
        const char* name;
        HRESULT driver; // what Connect answers (S_OK: it is not reached)
        HRESULT expected;
        bool reported;
    };
    // The first three rows are refused before the driver is called. In the others the driver
    // answers: a card with no free connection gets its own code and no log entry, two codes reach
    // the caller unchanged, and any other failure shown here becomes kDemodConnectFailed; those
    // last three are logged.
    const Case cases[] = {
        {"no card", S_OK, kDemodNoSuchElement, false},
        {"no server address", S_OK, kDemodNoServerAddress, false},
        {"unit not connected", S_OK, kDemodConnectFailed, false},
        {"card has no free connection", static_cast<HRESULT>(0x80041002u), kNoFreeConnection, false},
        {"passed on", static_cast<HRESULT>(0x80041021u), static_cast<HRESULT>(0x80041021u), true},
        {"passed on too", static_cast<HRESULT>(0x80042021u), static_cast<HRESULT>(0x80042021u), true},
        {"another failure", static_cast<HRESULT>(0x80042004u), kDemodConnectFailed, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        m_log->events.clear();
        // The address and the connection state outlast an iteration, so both are set in every one;
        // otherwise the fault of one row would decide the result of the next.
        SetServerAddress(std::string(c.name) == "no server address" ? "no address" : "127.0.0.1");
        store_connection_state(m_unit, std::string(c.name) == "unit not connected" ? 0 : 1);
        if (c.driver != S_OK)
            FakeDrivers::Fail(kDemodConnectCall, c.driver);
        DemodAnalyst analyst;
        const auto [hr, id] = Connect(analyst, std::string(c.name) == "no card" ? orphan : m_port);
        EXPECT_HR(c.expected, hr);
        EXPECT_EQ(0xABCDu, id);
        EXPECT_EQ(c.reported, FailureReported());
        // S_OK in the table means that the driver must not be reached, so the count is 0 for those
        // rows and exactly 1 for the rest, with no second attempt after a failure.
        EXPECT_EQ(c.driver == S_OK ? 0u : 1u, FakeDrivers::Count(kDemodConnectCall));
        EXPECT_TRUE(CJBNPort::s_demodDriverMap.empty());
        EXPECT_TRUE(CJBNPort::s_demodPortMap.empty());
        // The driver object made for the attempt must be gone as well, not just missing from the
        // maps.
        EXPECT_EQ(0u, FakeDemodDriver::Alive());
        EXPECT_FALSE(analyst.state->is_connected());
        // The state keeps two separate facts: a failed connect leaves it marked as having used the
        // demodulator, yet not connected.
        EXPECT_TRUE(analyst.state->used(PortFamily::Demodulator));
    }
    EXPECT_EQ(0, OpenCount());
}

// --- ids ---

TEST_F(DemodulationDataTest, DisconnectWithAnotherObjectsIdLeavesTheConnectionOpen)
{
    DemodAnalyst owner;
    DemodAnalyst other;
    const ULONG id = Connect(owner, m_port).second;
    // The second object needs a connection of its own, so that the refusal below is about whose id
    // it is and not about an object without any connection.
    ASSERT_HR(S_OK, Connect(other, m_otherPort).first);
    // Id and port belong together here; the only thing wrong is the manager object that asks. The
    // refusal must come before the driver, since a Disconnect there would end the owner's
    // connection.
    EXPECT_HR(kNotYours, other.demod.DemodDisconnect(id, m_port));
    EXPECT_HR(S_OK, owner.demod.DemodCheckConnection(id, m_port));
    EXPECT_EQ(0u, FakeDrivers::Count(kDemodDisconnectCall));

    EXPECT_HR(S_OK, owner.demod.DemodDisconnect(id, m_port));
    // The first disconnect took the id away from its object, so a repeat is refused and sends
    // nothing more: the driver's count stays at 1.
    EXPECT_HR(kNotYours, owner.demod.DemodDisconnect(id, m_port));
    EXPECT_HR(kNotYours, owner.demod.DemodCheckConnection(id, m_port));
    EXPECT_EQ(1u, FakeDrivers::Count(kDemodDisconnectCall));
    // The one left is the other object's connection.
    EXPECT_EQ(1, OpenCount());
}

TEST_F(DemodulationDataTest, AnIdCountsOnlyWithThePortThatHoldsIt)
{
    DemodAnalyst owner;
    const ULONG id = Connect(owner, m_port).second;
    FakeDrivers::Reset();
    for (const NamedMethod& m : IdMethods())
    {
        SCOPED_TRACE(m.name);
        // The check answers whether the caller has this connection, hence its own code; the others
        // look for the id on the port and report it as unknown.
        const HRESULT expected = std::string(m.name) == "DemodCheckConnection" ? kNotYours : kUnknownId;
        // Two ways to miss: a valid id with the wrong port, then the right port with an id that
        // was not handed out, as this test connects only once.
        EXPECT_HR(expected, m.call(owner.demod, id, m_otherPort));
        EXPECT_HR(expected, m.call(owner.demod, id + 100, m_port));
    }
    EXPECT_HR(kUnknownId, owner.demod.DemodHaltMultTrace(id, m_otherPort));
    // The object's own id with another port is not its connection.
    EXPECT_HR(kNotYours, owner.demod.DemodDisconnect(id, m_otherPort));
    // The calls were cleared after the connect, so an empty list shows that each mismatch was
    // turned away before it reached the driver.
    EXPECT_TRUE(FakeDrivers::Calls().empty());
    EXPECT_HR(S_OK, owner.demod.DemodCheckConnection(id, m_port));
    EXPECT_EQ(1, OpenCount());
}

TEST_F(DemodulationDataTest, ADisabledPortHaltsAndDisconnectsAndRefusesTheRest)
{
    DemodAnalyst analyst;
    const ULONG id = Connect(analyst, m_port).second;
    ASSERT_HR(S_OK, WithPort(m_port, [](Transaction&, CJBNPort& p) { p.m_status.m_enabled = 0; }));
    // Drops the recorded Connect, so that the later comparison lists exactly the halt and the
    // disconnect.
    FakeDrivers::Reset();
    for (const NamedMethod& m : IdMethods())
    {
        SCOPED_TRACE(m.name);
        EXPECT_HR(kDemodDisabled, m.call(analyst.demod, id, m_port));
    }
    DemodAnalyst late;
    EXPECT_HR(kDemodDisabled, Connect(late, m_port).first);
    EXPECT_TRUE(FakeDrivers::Calls().empty());
    // Ending a connection must still work on a disabled port. If these two were refused like the
    // rest, disabling a port would leave its driver object and its open count behind.
    EXPECT_HR(S_OK, analyst.demod.DemodHaltMultTrace(id, m_port));
    EXPECT_HR(S_OK, analyst.demod.DemodDisconnect(id, m_port));
    EXPECT_EQ((std::vector<std::string>{kDemodHaltCall, kDemodDisconnectCall}), FakeDrivers::Methods());
    EXPECT_TRUE(CJBNPort::s_demodDriverMap.empty());
    EXPECT_EQ(0, OpenCount());
}

// --- settings and records ---

TEST_F(DemodulationDataTest, SettingsPassThroughAndOutOfRangeValuesAreRefusedUnchanged)
{
    DemodAnalyst analyst;
    const ULONG id = Connect(analyst, m_port).second;
    // 6000 and 50 are accepted and one more of each is refused. The reads below return 6000 and
    // 50, so a refused value does not overwrite the one before it.
    ASSERT_HR(S_OK, analyst.demod.DemodPutCarrierLevel(id, m_port, 6000));
    ASSERT_HR(S_OK, analyst.demod.DemodPutAttenuation(id, m_port, 50));
    EXPECT_HR(E_INVALIDARG, analyst.demod.DemodPutCarrierLevel(id, m_port, 6001));
    EXPECT_HR(E_INVALIDARG, analyst.demod.DemodPutAttenuation(id, m_port, 51));
    SHORT level = 0;
    USHORT attenuation = 0;
    EXPECT_HR(S_OK, analyst.demod.DemodGetCarrierLevel(id, m_port, &level));
    EXPECT_HR(S_OK, analyst.demod.DemodGetAttenuation(id, m_port, &attenuation));
    EXPECT_EQ(6000, level);
    EXPECT_EQ(50, attenuation);

    ASSERT_HR(S_OK, analyst.demod.DemodPutFrequency(id, m_port, 33'000'000));
    ASSERT_HR(S_OK, analyst.demod.DemodReqMultTrace(id, m_port, 250));
    Jbn3DemodReqStc config{};
    // The configuration gathers what separate calls set: the frequency from its setter, and the
    // interval from the 250 passed with the request for repeated bursts.
    EXPECT_HR(S_OK, analyst.demod.DemodGetConfig(id, m_port, &config));
    EXPECT_EQ(33'000'000u, config.frequency);
    EXPECT_EQ(250u, config.interval);

    // A driver failure is mapped: repeated bursts already requested.
    FakeDrivers::Fail("IJBN3Demod.ReqMultTrace", static_cast<HRESULT>(0x8004100Au));
    EXPECT_HR(static_cast<HRESULT>(0x80044316u), analyst.demod.DemodReqMultTrace(id, m_port, 250));
}

TEST_F(DemodulationDataTest, ReadTraceWithNothingWaitingAndTheOldestOrTheNewest)
{
    DemodAnalyst analyst;
    const ULONG id = Connect(analyst, m_port).second;
    auto record = std::make_unique<Jbn3DemodReturnStc>();
    // Non-zero values are put in first, so the zeros checked after the empty read show that the
    // call clears both outputs and does not leave the previous record standing.
    record->mer = 77;
    USHORT waiting = 9;
    EXPECT_HR(kNothingWaiting, analyst.demod.DemodReadTrace(id, m_port, record.get(), 0, &waiting));
    EXPECT_EQ(0, record->mer);
    EXPECT_EQ(0, waiting);

    for (int tag = 1; tag <= 3; ++tag)
        FakeDemodDriver::Queue(FakeDemodDriver::MakeRecord(tag));
    // Another manager object reads with the id (the analyzer's collection thread).
    DemodAnalyst reader;
    // With 0 the oldest record comes out. `waiting` counts the queue before the read, this record
    // included, so it is 3 and records 2 and 3 remain.
    EXPECT_HR(S_OK, reader.demod.DemodReadTrace(id, m_port, record.get(), 0, &waiting));
    EXPECT_EQ(1u, record->ulMsgSeqNum);
    EXPECT_EQ(3, waiting);
    // With 1 the newest record comes out and the older ones are dropped: record 3 is returned,
    // record 2 is lost, and the queue ends empty.
    EXPECT_HR(S_OK, reader.demod.DemodReadTrace(id, m_port, record.get(), 1, &waiting));
    EXPECT_EQ(3u, record->ulMsgSeqNum);
    // The fake derives its fields from the tag, here 3: mer is 3000 + 3, the last constellation
    // entry is -3 and the last equalizer entry 3 * 3. Checking the last entries shows that the
    // arrays were copied to their end.
    EXPECT_EQ(3003, record->mer);
    EXPECT_EQ(-3, record->constellationData.constellationData[511]);
    EXPECT_EQ(9, record->eqData.eqData[63]);
    EXPECT_EQ(0u, FakeDemodDriver::Queued());
}

TEST_F(DemodulationDataTest, TheFacetCarriesTheWholeRecord)
{
    const auto state = std::make_shared<CPortManagerState>();
    const auto servant = Servant(state);
    ASSERT_NE(nullptr, servant);
    // Slice has no unsigned integer types, so ids, counts and 16-bit words pass through the
    // servant as signed values.
    int id = 0;
    // The servant is called directly with an empty Ice::Current, so this covers the conversion
    // between the driver's record and the Ice structure, without a network in between.
    ASSERT_HR(S_OK, servant->DemodConnect(kDemodAnalyst, m_port, 10, id, Ice::Current{}));
    FakeDemodDriver::Queue(FakeDemodDriver::MakeRecord(7));
    B::DemodData data;
    short waiting = 0;
    EXPECT_HR(S_OK, servant->DemodReadTrace(id, m_port, 0, data, waiting, Ice::Current{}));
    EXPECT_EQ(1, waiting);
    EXPECT_EQ(7, data.ulMsgSeqNum);
    EXPECT_EQ(3007, data.mer);
    EXPECT_EQ(0x11223344, data.macAddressLow);
    ASSERT_EQ(512u, data.constellationData.data.size());
    EXPECT_EQ(512, data.constellationData.length);
    EXPECT_EQ(-7, data.constellationData.data[511]);
    ASSERT_EQ(512u, data.fftData.data.size());
    EXPECT_EQ(14, data.fftData.data[511]);
    ASSERT_EQ(64u, data.eqData.data.size());
    EXPECT_EQ(21, data.eqData.data[63]);
    EXPECT_HR(kNothingWaiting, servant->DemodReadTrace(id, m_port, 0, data, waiting, Ice::Current{}));
    // An empty read clears the values but keeps the arrays at their full 512 entries, so a client
    // may index them without looking at the result first.
    EXPECT_EQ(0, data.mer);
    EXPECT_EQ(512u, data.constellationData.data.size());

    // 65535 attenuation comes back as the 16-bit word it is.
    ASSERT_HR(S_OK, servant->DemodPutAttenuation(id, m_port, -1, Ice::Current{}));
    short attenuation = 0;
    EXPECT_HR(S_OK, servant->DemodGetAttenuation(id, m_port, attenuation, Ice::Current{}));
    EXPECT_EQ(static_cast<USHORT>(65535), static_cast<USHORT>(attenuation));
}

// A retired id is made anew in steps around the unit's connect; an id closed while the unit answers stays
// closed: the renewal's end enters nothing and the new object is disconnected again.
TEST_F(DemodulationDataTest, ARenewalWhoseIdClosedMeanwhileDisconnectsTheNewObject)
{
    struct Case
    {
        const char* name;
        std::function<void(DemodAnalyst&, ULONG)> close;
    };
    const std::vector<Case> cases = {
        {"the release notice",
         [this](DemodAnalyst&, ULONG)
         {
             ASSERT_HR(S_OK,
                       WithPort(m_port, [](Transaction& tx, CJBNPort& p)
                                { (void)p.handle_device_event(tx, kReleaseConnectionsCode, nullptr); }));
         }},
        {"the analyst's disconnect", [this](DemodAnalyst& analyst, ULONG id)
         { EXPECT_HR(S_OK, analyst.demod.DemodDisconnect(id, m_port)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        DemodAnalyst analyst;
        const auto [hr, id] = Connect(analyst, m_port);
        ASSERT_HR(S_OK, hr);
        // Sets the scene: this failure makes the port drop its driver object, so none is alive,
        // while the id itself stays open and waits for a renewal.
        FakeDrivers::Fail("IJBN3Demod.ReqMultTrace", static_cast<HRESULT>(0x8004200Cu));
        EXPECT_HR(static_cast<HRESULT>(0x80044016u), analyst.demod.DemodReqMultTrace(id, m_port, 100));
        ASSERT_EQ(0u, FakeDemodDriver::Alive());

        // The steps of a renewal are taken by hand here, because the close has to fall between the
        // beginning and the end, which a single request would not allow.
        CJBNPort::DemodRenewStep renewal;
        zp::com::ComPtr<IJBN3Demod> driver;
        // Starts as a failure so that a lambda that did not run cannot pass for success;
        // WithPort's own result says only that the transaction went through.
        HRESULT begun = E_FAIL;
        ASSERT_HR(S_OK, WithPort(m_port, [&](Transaction& tx, CJBNPort& p)
                                 { begun = p.demod_request_begin(tx, id, true, driver, renewal); }));
        ASSERT_HR(S_OK, begun);
        // The beginning prepares a new object but hands out no driver yet, because that object is
        // not connected. Until the end has entered it, the id does not pass the connection check
        // either.
        ASSERT_TRUE(renewal.connect.object);
        EXPECT_FALSE(driver);
        EXPECT_HR(kNotYours, analyst.demod.DemodCheckConnection(id, m_port));

        c.close(analyst, id);
        // Runs between the two transactions, since it waits for the unit. The port may change in
        // that time, so the end has to look the id up again.
        CJBNPort::demod_connect_unit(renewal.connect);
        HRESULT ended = E_FAIL;
        ASSERT_HR(S_OK, WithPort(m_port, [&](Transaction& tx, CJBNPort& p)
                                 { ended = p.demod_renew_end(tx, id, renewal, driver); }));
        EXPECT_HR(kUnknownId, ended);
        EXPECT_FALSE(driver);
        // Given the failed result, this disconnects the object that the unit has just accepted;
        // without it the card would keep a connection that no id refers to.
        CJBNPort::demod_connect_undo(renewal.connect, ended);
        // Lets go of the last references to the new object. While `renewal` holds them, the count
        // of living objects below could not be zero.
        renewal = {};
        EXPECT_EQ(2u, FakeDrivers::Count(kDemodConnectCall));
        // Two connects but one disconnect: it belongs to the new object. The retired one was
        // dropped earlier without a Disconnect.
        EXPECT_EQ(1u, FakeDrivers::Count(kDemodDisconnectCall));
        EXPECT_EQ(0u, FakeDemodDriver::Alive());
        EXPECT_EQ(0u, CJBNPort::s_demodPortMap.count(id));
        EXPECT_HR(kNotYours, analyst.demod.DemodCheckConnection(id, m_port));
    }
}

// --- the closes ---

TEST_F(DemodulationDataTest, ReleaseNotificationLetsThePortsObjectsGoWithoutDisconnect)
{
    DemodAnalyst mine;
    DemodAnalyst other;
    const ULONG id = Connect(mine, m_port).second;
    const ULONG kept = Connect(other, m_otherPort).second;
    ASSERT_EQ(2u, FakeDemodDriver::Alive());
    ASSERT_HR(S_OK, WithPort(m_port, [](Transaction& tx, CJBNPort& p)
                             { (void)p.handle_device_event(tx, kReleaseConnectionsCode, nullptr); }));
    // Only the notified port's object is gone; the one on the other card lives on.
    EXPECT_EQ(1u, FakeDemodDriver::Alive());
    EXPECT_EQ(0u, FakeDrivers::Count(kDemodDisconnectCall));
    EXPECT_EQ(0u, CJBNPort::s_demodPortMap.count(id));
    EXPECT_HR(kUnknownId, mine.demod.DemodReqSnglTrace(id, m_port));
    EXPECT_HR(kNotYours, mine.demod.DemodCheckConnection(id, m_port));
    EXPECT_HR(S_OK, other.demod.DemodCheckConnection(kept, m_otherPort));
    // The object's connection is over all the same: one data connection counted less.
    EXPECT_HR(kUnknownId, mine.demod.DemodDisconnect(id, m_port));
    EXPECT_FALSE(mine.state->is_connected());
    EXPECT_EQ(1, OpenCount());
}

TEST_F(DemodulationDataTest, FinalReleaseAndDestructionHaltAndDisconnect)
{
    DemodAnalyst released;
    ASSERT_HR(S_OK, Connect(released, m_port).first);
    // The halt comes before the disconnect, and both go to the driver although the analyst called
    // neither method.
    released.state->final_release();
    EXPECT_EQ((std::vector<std::string>{kDemodConnectCall, kDemodHaltCall, kDemodDisconnectCall}),
              FakeDrivers::Methods());
    EXPECT_EQ(0, OpenCount());
    EXPECT_EQ(0u, FakeDemodDriver::Alive());

    // Starts the record afresh, so the second list holds only the calls of the connection whose
    // port is deleted.
    FakeDrivers::Reset();
    DemodAnalyst deleted;
    ASSERT_HR(S_OK, Connect(deleted, m_otherPort).first);
    // Deleting the port element closes its connections in the same order as a final release, and
    // takes them out of both static maps.
    ASSERT_HR(S_OK, WithPort(m_otherPort, [](Transaction& tx, CJBNPort& p) { tx.Delete(&p); }));
    EXPECT_EQ((std::vector<std::string>{kDemodConnectCall, kDemodHaltCall, kDemodDisconnectCall}),
              FakeDrivers::Methods());
    EXPECT_TRUE(CJBNPort::s_demodDriverMap.empty());
    EXPECT_TRUE(CJBNPort::s_demodPortMap.empty());
}
// --- the real driver against the test unit ---

TEST_F(DemodulationDataTest, ARecordTheCardPushesReachesTheAnalyzerThroughTheRealDriver)
{
    StartUnit("127.114.0.2");
    DemodAnalyst analyst;
    const auto [hr, id] = Connect(analyst, m_port, 5);
    ASSERT_HR(S_OK, hr);
    JBN1ConnectReqStc request{};
    // Reads back what the unit received. The request holds the port of the driver's listening
    // socket, which the pusher needs to play the card.
    ASSERT_TRUE(zp::qnb::testing::LastArgs(m_testUnit, "JBN1SASVR", JBN1SASVR_DemodConnect, &request));
    EXPECT_EQ(3, request.usJBNID);
    EXPECT_EQ(2, request.usPortID);
    ASSERT_TRUE(m_pusher.Connect("127.0.0.1", request.usSocketPort, m_unitAddress.c_str()));

    ASSERT_HR(S_OK, analyst.demod.DemodReqMultTrace(id, m_port, 500));
    // The result is number 1 with four constellation points; the acknowledgement must name that
    // same number.
    ASSERT_EQ(std::optional<std::uint32_t>(1),
              zp::jbn1::testing::PushAndAck(m_pusher, zp::jbn1::testing::DemodResultMessage(1, 4)));
    // The receive thread acknowledges a result before it queues it: the fence's acknowledgement comes
    // after the queueing.
    ASSERT_TRUE(zp::jbn1::testing::Fence(m_pusher));
    auto record = std::make_unique<Jbn3DemodReturnStc>();
    USHORT waiting = 0;
    // Another manager object reads, as the analyzer's collection thread does.
    DemodAnalyst reader;
    ASSERT_HR(S_OK, reader.demod.DemodReadTrace(id, m_port, record.get(), 0, &waiting));
    EXPECT_EQ(1, waiting);
    EXPECT_EQ(1u, record->ulMsgSeqNum);
    EXPECT_EQ(355, record->mer);
    EXPECT_EQ(0xA1B2C3D4u, record->macAddressLow);
    // Only the four points that were sent are filled: entry 3 holds 4, and entry 4, past the data,
    // is zero.
    EXPECT_EQ(4u, record->constellationData.dataLength);
    EXPECT_EQ(4, record->constellationData.constellationData[3]);
    EXPECT_EQ(0, record->constellationData.constellationData[4]);
    EXPECT_HR(kNothingWaiting, reader.demod.DemodReadTrace(id, m_port, record.get(), 0, &waiting));

    EXPECT_HR(S_OK, analyst.demod.DemodHaltMultTrace(id, m_port));
    EXPECT_HR(S_OK, analyst.demod.DemodDisconnect(id, m_port));
    EXPECT_TRUE(CJBNPort::s_demodDriverMap.empty());
    EXPECT_EQ(0, OpenCount());
}

// A call that timed out leaves the driver object out of step: it is released at once (the card's data
// connection ends, no Disconnect), the id stays open, and the next request connects a new object that
// keeps the analyst's settings; results flow again.
class SilentUnitDemodRenewTest : public NoUnitCallInUpdateTransaction<DemodulationDataTest>
{
protected:
    void TearDown() override
    {
        // The base puts the time-out back only after it has released the driver objects and
        // stopped the unit. Doing it first lets those last calls run with the driver's own
        // time-out.
        zp::driver::SetCallTimeoutForTesting(0);
        NoUnitCallInUpdateTransaction<DemodulationDataTest>::TearDown();
    }
};

TEST_F(SilentUnitDemodRenewTest, ATimedOutObjectIsReleasedAndTheNextRequestConnectsANewOne)
{
    StartUnit("127.121.0.30");
    // Must follow StartUnit, which sets the time-out to 0 and so would undo it. Two seconds bound
    // the wait for the unit that goes silent below.
    zp::driver::SetCallTimeoutForTesting(2);
    DemodAnalyst analyst;
    const auto [hr, id] = Connect(analyst, m_port, 5);
    ASSERT_HR(S_OK, hr);
    JBN1ConnectReqStc request{};
    ASSERT_TRUE(zp::qnb::testing::LastArgs(m_testUnit, "JBN1SASVR", JBN1SASVR_DemodConnect, &request));
    ASSERT_TRUE(m_pusher.Connect("127.0.0.1", request.usSocketPort, m_unitAddress.c_str()));
    // Set on the first driver object, so that reading it back later shows that the renewed object
    // took the setting over.
    ASSERT_HR(S_OK, analyst.demod.DemodPutFrequency(id, m_port, 33'000'000));

    // From here on the unit leaves this one call unanswered, so the request ends by its time-out.
    m_testUnit.Silent("JBN1SASVR", JBN1SASVR_DemodReqMultTrace);
    EXPECT_HR(static_cast<HRESULT>(0x80044016u), analyst.demod.DemodReqMultTrace(id, m_port, 500));
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
    // The driver map and the port map part ways here: the object is gone from the first, while the
    // id still passes the check.
    EXPECT_TRUE(CJBNPort::s_demodDriverMap.empty());
    EXPECT_HR(S_OK, analyst.demod.DemodCheckConnection(id, m_port));
    auto record = std::make_unique<Jbn3DemodReturnStc>();
    USHORT waiting = 0;
    // Without a driver object a read finds nothing waiting and a halt succeeds. Neither connects a
    // new object; that is left to the next request.
    EXPECT_HR(kNothingWaiting, analyst.demod.DemodReadTrace(id, m_port, record.get(), 0, &waiting));
    EXPECT_HR(S_OK, analyst.demod.DemodHaltMultTrace(id, m_port));
    EXPECT_EQ(0u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_DemodDisconnect));

    m_testUnit.Answer("JBN1SASVR", JBN1SASVR_DemodReqMultTrace, 0);
    // This single call renews the connection and then makes the request, which brings the unit's
    // count of connects to 2.
    ASSERT_HR(S_OK, analyst.demod.DemodReqMultTrace(id, m_port, 500));
    EXPECT_EQ(2u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_DemodConnect));
    ULONG frequency = 0;
    EXPECT_HR(S_OK, analyst.demod.DemodGetFrequency(id, m_port, &frequency));
    EXPECT_EQ(33'000'000u, frequency);
    // The new object listens on a socket of its own, so its port is taken from the latest connect;
    // the old socket was closed with the old object.
    ASSERT_TRUE(zp::qnb::testing::LastArgs(m_testUnit, "JBN1SASVR", JBN1SASVR_DemodConnect, &request));
    ASSERT_TRUE(m_pusher.Connect("127.0.0.1", request.usSocketPort, m_unitAddress.c_str()));
    ASSERT_EQ(std::optional<std::uint32_t>(1),
              zp::jbn1::testing::PushAndAck(m_pusher, zp::jbn1::testing::DemodResultMessage(1, 4)));
    // The driver acknowledges a result before it queues it: the fence's acknowledgement says it is queued.
    ASSERT_TRUE(zp::jbn1::testing::Fence(m_pusher));
    ASSERT_HR(S_OK, analyst.demod.DemodReadTrace(id, m_port, record.get(), 0, &waiting));
    EXPECT_EQ(1u, record->ulMsgSeqNum);

    EXPECT_HR(S_OK, analyst.demod.DemodDisconnect(id, m_port));
    // Two connects and one disconnect: the timed-out object ended without telling the unit, and
    // only its successor is disconnected in the regular way.
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_DemodDisconnect));
    EXPECT_TRUE(CJBNPort::s_demodDriverMap.empty());
    EXPECT_TRUE(CJBNPort::s_demodPortMap.empty());
    EXPECT_EQ(0, OpenCount());
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
}

// No unit call of a viewer's road runs inside an update transaction: the connect, the settings, the
// requests and the disconnect commit what they write before the unit is called and store its answer after;
// a result the card pushes reaches the read.
using SilentUnitDemodTransactionTest = DemodulationDataTest;

TEST_F(SilentUnitDemodTransactionTest, TheUnitIsCalledOutsideEveryUpdateTransaction)
{
    StartUnit("127.127.0.20");
    // The counter runs for the whole process, so the test keeps its value from before the connect
    // and expects the same at the end.
    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    DemodAnalyst analyst;
    const auto [hr, id] = Connect(analyst, m_port, 5);
    ASSERT_HR(S_OK, hr);
    // The unit's answer has been stored by the time the connect returns: the driver is entered
    // under its id and the connection is counted.
    EXPECT_EQ(1u, CJBNPort::s_demodDriverMap.count(id));
    EXPECT_EQ(1, OpenCount());
    JBN1ConnectReqStc request{};
    ASSERT_TRUE(zp::qnb::testing::LastArgs(m_testUnit, "JBN1SASVR", JBN1SASVR_DemodConnect, &request));
    ASSERT_TRUE(m_pusher.Connect("127.0.0.1", request.usSocketPort, m_unitAddress.c_str()));

    ASSERT_HR(S_OK, analyst.demod.DemodPutFrequency(id, m_port, 33'000'000));
    ULONG frequency = 0;
    EXPECT_HR(S_OK, analyst.demod.DemodGetFrequency(id, m_port, &frequency));
    EXPECT_EQ(33'000'000u, frequency);
    ASSERT_HR(S_OK, analyst.demod.DemodReqMultTrace(id, m_port, 500));
    ASSERT_EQ(std::optional<std::uint32_t>(1),
              zp::jbn1::testing::PushAndAck(m_pusher, zp::jbn1::testing::DemodResultMessage(1, 4)));
    ASSERT_TRUE(zp::jbn1::testing::Fence(m_pusher));
    auto record = std::make_unique<Jbn3DemodReturnStc>();
    USHORT waiting = 0;
    ASSERT_HR(S_OK, analyst.demod.DemodReadTrace(id, m_port, record.get(), 0, &waiting));
    EXPECT_EQ(1u, record->ulMsgSeqNum);
    EXPECT_HR(S_OK, analyst.demod.DemodHaltMultTrace(id, m_port));
    EXPECT_HR(S_OK, analyst.demod.DemodDisconnect(id, m_port));

    // One of each shows that every step reached the unit exactly once, with no repeated call and
    // no renewal along the way.
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_DemodConnect));
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_DemodReqMultTrace));
    EXPECT_EQ(1u, m_testUnit.CountOf("JBN1SASVR", JBN1SASVR_DemodDisconnect));
    EXPECT_TRUE(CJBNPort::s_demodDriverMap.empty());
    EXPECT_TRUE(CJBNPort::s_demodPortMap.empty());
    EXPECT_EQ(0, OpenCount());
    EXPECT_TRUE(m_pusher.WaitPeerClosed());
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a unit call ran inside an update transaction";
}
} // namespace
} // namespace zp::server::testing
