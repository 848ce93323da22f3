// The rights every method of the card, port and modem managers asks, through the real interfaces: each
// manager's object as the server makes it, each method called on its facet, and the security server's fake
// recording what it was asked. One row per method of each interface the manager serves, with the
// permission values the method must ask in order (none: no rights check).
//
// Per row: a token granted nothing is refused with 0x80044005 after one query of the first value (no query at
// all, and no refusal, for a method without a check); for a method with two values, a token granted the first
// is asked the second and refused; a token granted exactly the row's values is asked those and not refused.
// The calls name a UID of nothing, so that a granted method ends at its lookup.
#include "ElementManagerFixture.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"

#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibAlarms.h"
#include "BRENMARSHLibAnalyzer.h"
#include "BRENMARSHLibBroadcast.h"
#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibDemod.h"
#include "BRENMARSHLibLiveData.h"
#include "BRENMARSHLibModems.h"
#include "BRENMARSHLibPerformance.h"
#include "BRENMARSHLibPing.h"
#include "BRENMARSHLibPlans.h"
#include "BRENMARSHLibUnits.h"

#include <Ice/Proxy.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using ObjectPrxPtr = std::shared_ptr<Ice::ObjectPrx>;

// Serves for every element argument in the rows, so one number decides that no lookup succeeds. A
// fixture that created an element with this UID would let the granted runs go past their lookup
// and act on it.
constexpr int kRightsNoUid = 987654; // names no element
// Token numbers must stay distinct, from each other and from those the test hands out upward from
// 9100, because Run tells queries apart by token alone. This one must never be given a grant: the
// first run of each row relies on it being refused.
constexpr LONG kRightsNone = 9001;   // granted nothing
// Queries made under this token stay out of a row's result, since Run keeps only those of the
// token under test. A helper read can therefore go ahead of the call being judged without adding
// to the values the row expects.
constexpr LONG kRightsReader = 9002; // granted every right, for the reads some rows make first
// The literal is unsigned because 0x80044005 does not fit a signed 32-bit number; the cast gives
// the negative HRESULT -2147205115, which compares equal to what a refused call returns.
constexpr HRESULT kRightsRefused = static_cast<HRESULT>(0x80044005u);

// Both steps are local: ice_facet copies the proxy with another facet name and uncheckedCast asks
// the server nothing. A wrong name or an interface the object does not serve therefore shows only
// when a method is called, which is why the test passes answers through Reached. The type and the
// name are given separately, and the compiler does not check that they belong together.
template <class Prx> std::shared_ptr<Prx> Facet(const ObjectPrxPtr& object, const char* name)
{
    return Ice::uncheckedCast<Prx>(object->ice_facet(name));
}

// VerifyAndSetAlarmSetup with the edit version now current, read by a token granted every right: a stale
// version is answered before the rights check.
int VerifyAndSetAlarmSetupCurrent(const ObjectPrxPtr& o, int token)
{
    // One proxy serves both calls, so the version read and the version sent belong to the same
    // manager's setup.
    const auto setups = Facet<B::IAlarmSetupPrx>(o, "IAlarmSetup");
    // Only version is carried on to the second call. The size and the list are there because the
    // read must have somewhere to put them, and the status of the read is dropped: the row judges
    // the answer of the set alone.
    int version = 0, size = 0;
    B::AlarmSetupSeq read;
    (void)setups->GetAlarmSetup(kRightsReader, 0, {}, version, size, read);
    // Here the row's own token goes in, not the reader's. For kRightsNone the log then holds the
    // reader's query of the read followed by (9001, 0x200), and Run reports just {0x200}. The
    // setup sent is empty, with a count of 0.
    return setups->VerifyAndSetAlarmSetup(token, version, 0, {});
}

// One expectation of the table: which object to call, what to call on it and which permission
// values must be asked. Rows hold no state and do not depend on each other's results, so the test
// can run the same row several times with different tokens.
struct RightsRow
{
    // Key into the fixture's m_objects. A value that SetUp makes no object for ends in an
    // exception from at() in Run.
    ManagerClass manager;
    // Used for the failure label and for picking out the card's firmware rows. It does not steer
    // the call: the lambda names the facet again, so the two strings have to be kept in step by
    // hand.
    const char* iface;
    // Also more than a label: the test compares it with "PSVPurge", "SetFirmwareVersion" and
    // "GetCurrentVersionNumber" to choose different expectations, so a changed spelling here
    // changes what is checked.
    const char* method;
    // An empty list and {0} mean different things. {} says that the method asks nothing, while {0}
    // is a list of one element and says that it asks once, for the value 0. Order counts, since
    // the list is compared whole with the recorded queries. The partly granted run exists just for
    // lists of two.
    std::vector<DWORD> values;
    // Gets the manager's object and the token to act as, and returns the method's status, which
    // Run takes as an HRESULT. Methods without a token parameter ignore the second argument, hence
    // the maybe_unused on every lambda.
    std::function<int(const ObjectPrxPtr&, int)> call;
};

// A well-formed port list of one port that names no element (an empty list is refused before the rights).
B::MonPorts_t MonPortsOfNothing()
{
    // The count says one port while both id lists get eight slots, so the result is numPorts 1
    // with PortID {987654, 0, 0, 0, 0, 0, 0, 0} and jbnID all zeros.
    B::MonPorts_t ports;
    ports.numPorts = 1;
    ports.jbnID.assign(8, 0);
    ports.PortID.assign(8, 0);
    // The list must have been sized by the assign above; indexing an empty sequence would be
    // undefined behaviour.
    ports.PortID[0] = kRightsNoUid;
    return ports;
}

// A method whose rights are asked with the token that PSVConnect kept (it takes none of its own): without a
// connection it is refused without a query; OutsideFaultsPerformancePurgeTest calls it connected.
bool AsksWithTheConnectionsToken(const char* method)
{
    // The std::string makes this a comparison of text; comparing the two char pointers would
    // compare addresses. The name alone decides, without the interface, so a second method called
    // PSVPurge would be treated the same way.
    return std::string(method) == "PSVPurge";
}

// The interfaces that more than one manager serves, with the same rights: their rows for one manager.
std::vector<RightsRow> AlarmSetupRows(ManagerClass manager)
{
    // The manager goes into the row and not into the lambdas, which capture nothing. The same call
    // thus works against whichever object Run hands it, and the rows can be copied and outlive
    // this function.
    return {
        {manager,
         "IAlarmSetup",
         "GetAlarmSetup",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The digit in an out variable's name, here and in the rows below, is its zero-based
             // place in the argument list: o3 is the fourth argument of GetAlarmSetup. What comes
             // back in these variables is thrown away, since the rows judge the status and the
             // queries.
             int o3{};
             int o4{};
             B::AlarmSetupSeq o5{};
             // Arguments written as a type with empty braces are zeros or empty lists. They fill
             // the signature only; a row needs a meaningful value just where the method looks at
             // an argument before it asks for the rights.
             return Facet<B::IAlarmSetupPrx>(o, "IAlarmSetup")
                 ->GetAlarmSetup(token, int{}, B::AlarmSetupSeq{}, o3, o4, o5);
         }},
        {manager,
         "IAlarmSetup",
         "SetAlarmSetup",
         {0x200},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             // The plain set takes no version to compare, so unlike VerifyAndSetAlarmSetup it
             // needs no read beforehand and the row can call it directly.
             return Facet<B::IAlarmSetupPrx>(o, "IAlarmSetup")
                 ->SetAlarmSetup(token, int{}, B::AlarmSetupSeq{});
         }},
        {manager,
         "IAlarmSetup",
         "VerifyAndSetAlarmSetup",
         {0x200},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return VerifyAndSetAlarmSetupCurrent(o, token); }},
    };
}

// The card and the ZDA manager share these rows although a granted card listing asks for more than
// {0}. The table still holds for both, because a refused caller gets no further than the first 0;
// the longer sequence of the card is put in by the test for the granted run.
std::vector<RightsRow> FirmwareUpdateRows(ManagerClass manager)
{
    return {
        {manager,
         "IFirmwareUpdate",
         "GetVersionNumbersSize",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // One of the two listing calls for which the test replaces the expected {0} by {0, 1,
             // 0} when the manager is the card's.
             int o2{};
             return Facet<B::IFirmwareUpdatePrx>(o, "IFirmwareUpdate")
                 ->GetVersionNumbersSize(token, kRightsNoUid, o2);
         }},
        {manager,
         "IFirmwareUpdate",
         "GetVersionNumbers",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The int{} passes 0 as the third argument, ahead of the two outputs. As with the
             // size query, a card row is held to {0, 1, 0} once granted and a ZDA row to {0}.
             int o3{};
             B::VersionSeq o4{};
             return Facet<B::IFirmwareUpdatePrx>(o, "IFirmwareUpdate")
                 ->GetVersionNumbers(token, kRightsNoUid, int{}, o3, o4);
         }},
        {manager,
         "IFirmwareUpdate",
         "SetFirmwareVersion",
         {0x1000},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The only row of this interface with a value other than 0. The test leaves it out of
             // the card's listing exception, so the granted run expects exactly {0x1000} for both
             // managers.
             return Facet<B::IFirmwareUpdatePrx>(o, "IFirmwareUpdate")
                 ->SetFirmwareVersion(token, kRightsNoUid, double{}, int{});
         }},
        {manager,
         "IFirmwareUpdate",
         "GetCurrentVersionNumber",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // A single stored value is asked for here, so the card has no longer sequence to
             // expect: {0} holds for both managers, and the test's exception names this method to
             // leave it out.
             double o2{};
             return Facet<B::IFirmwareUpdatePrx>(o, "IFirmwareUpdate")
                 ->GetCurrentVersionNumber(token, kRightsNoUid, o2);
         }},
    };
}

std::vector<RightsRow> PingRows(ManagerClass manager)
{
    // Ping has no token parameter, so a rights query could not carry the caller's token. The row
    // checks that the facet answers and that the answer is not a refusal.
    return {
        {manager,
         "IZephrinPingZP",
         "Ping",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IZephrinPingZPPrx>(o, "IZephrinPingZP")->Ping(); }},
    };
}

// Builds the whole table: first the interfaces that one manager serves, written out, then the
// shared ones from the helpers above. A new method needs a row here or in a helper; nothing in the
// test compares the table with the interface definitions, so a method left out goes unnoticed.
std::vector<RightsRow> RightsRows()
{
    using M = ManagerClass;
    // The order of the rows sets the order of the calls and the numbers of the tokens granted, but
    // not the outcome: each row starts from a token without rights and gets fresh ones for its
    // grants.
    std::vector<RightsRow> rows{
        // IJBNPortProperties
        {M::JBNPortManager,
         "IJBNPortProperties",
         "GetAll",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Every property group comes back in its own type, so a wrong order among o2 to o5
             // does not compile. The two trailing ints have no such protection.
             B::GENERALPROP o2{};
             B::PORTHARDWAREPROP o3{};
             B::NOTESPROP o4{};
             B::JBNSTATUSPROP o5{};
             int o6{};
             int o7{};
             return Facet<B::IJBNPortPropertiesPrx>(o, "IJBNPortProperties")
                 ->GetAll(token, kRightsNoUid, o2, o3, o4, o5, o6, o7);
         }},
        {M::JBNPortManager,
         "IJBNPortProperties",
         "SetAll",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The general properties travel both ways: a zeroed set goes in by value and another
             // comes back through o6, which is why the type appears twice.
             B::GENERALPROP o6{};
             return Facet<B::IJBNPortPropertiesPrx>(o, "IJBNPortProperties")
                 ->SetAll(token, kRightsNoUid, B::GENERALPROP{}, B::PORTHARDWAREPROP{}, B::NOTESPROP{},
                          B::JBNSTATUSPROP{}, o6);
         }},
        {M::JBNPortManager,
         "IJBNPortProperties",
         "VerifyAndSetAll",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The version sent is a plain 0, with no read ahead of it. The row still demands a
             // query of 1 and a refusal, so the rights must be settled before the version can
             // matter; the alarm setup behaves the other way round and needs its helper.
             B::GENERALPROP o7{};
             std::string o8{};
             return Facet<B::IJBNPortPropertiesPrx>(o, "IJBNPortProperties")
                 ->VerifyAndSetAll(token, kRightsNoUid, int{}, B::GENERALPROP{}, B::PORTHARDWAREPROP{},
                                   B::NOTESPROP{}, B::JBNSTATUSPROP{}, o7, o8);
         }},
        {M::JBNPortManager,
         "IJBNPortProperties",
         "GetVersionNumber",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             int o2{};
             return Facet<B::IJBNPortPropertiesPrx>(o, "IJBNPortProperties")
                 ->GetVersionNumber(token, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "IJBNPortProperties",
         "PurgePerformance",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // A purge of stored data asks the same value, 1, as the setters of this interface,
             // not the 0 of its reads. PSVPurge reaches its check with the same value by another
             // way, through the connection's token.
             int o2{};
             return Facet<B::IJBNPortPropertiesPrx>(o, "IJBNPortProperties")
                 ->PurgePerformance(token, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "IJBNPortProperties",
         "GetReportData",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Seven outputs of four types must match the signature one by one, since each binds
             // to a reference of its exact type.
             std::string o2{};
             std::string o3{};
             short o4{};
             short o5{};
             std::string o6{};
             double o7{};
             double o8{};
             return Facet<B::IJBNPortPropertiesPrx>(o, "IJBNPortProperties")
                 ->GetReportData(token, kRightsNoUid, o2, o3, o4, o5, o6, o7, o8);
         }},
        {M::JBNPortManager,
         "IJBNPortProperties",
         "GetJBNPortID",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // No token in the signature, so the outputs start at o1 and the row expects no query.
             // The caller's token never leaves the lambda.
             int o1{};
             int o2{};
             std::string o3{};
             std::string o4{};
             return Facet<B::IJBNPortPropertiesPrx>(o, "IJBNPortProperties")
                 ->GetJBNPortID(kRightsNoUid, o1, o2, o3, o4);
         }},
        // IWendleData
        {M::JBNPortManager,
         "IWendleData",
         "MVCheckConnection",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IWendleDataPrx>(o, "IWendleData")->MVCheckConnection(int{}, kRightsNoUid); }},
        {M::JBNPortManager,
         "IWendleData",
         "MVConnect",
         {0x10},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The connection rows do not build on one another. What o3 receives is dropped, and
             // the other calls of this interface pass 0 and kRightsNoUid in its place, so they run
             // without a connection whether or not this call made one.
             int o3{};
             return Facet<B::IWendleDataPrx>(o, "IWendleData")
                 ->MVConnect(token, MonPortsOfNothing(), short{5}, o3);
         }},
        {M::JBNPortManager,
         "IWendleData",
         "MVDisconnect",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IWendleDataPrx>(o, "IWendleData")->MVDisconnect(int{}, kRightsNoUid); }},
        {M::JBNPortManager,
         "IWendleData",
         "MVGetMonitoringPlan",
         {0x10},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The UID comes first and the token second, the reverse of MVConnect's habit of
             // starting with the token. Both are ints, so swapped arguments would compile; the
             // query would then be made for 987654, and the row would fail because nothing was
             // asked under its own token.
             int o4{};
             B::PlanMeasShortSeq o5{};
             return Facet<B::IWendleDataPrx>(o, "IWendleData")
                 ->MVGetMonitoringPlan(kRightsNoUid, token, B::MONITORING_PLAN_REV_TAG{}, int{}, o4, o5);
         }},
        {M::JBNPortManager,
         "IWendleData",
         "MVHaltMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IWendleDataPrx>(o, "IWendleData")->MVHaltMultTrace(int{}, kRightsNoUid); }},
        {M::JBNPortManager,
         "IWendleData",
         "MVReadTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Reads a trace without any connection behind it. The row accepts whatever error that
             // gives, as long as it is not 0x80044005 and the call reached the method.
             short o4{};
             short o5{};
             B::DoubleSeq o6{};
             B::DoubleSeq o7{};
             B::PackedValueSeq o8{};
             B::MonDataInfoSeq o9{};
             short o10{};
             return Facet<B::IWendleDataPrx>(o, "IWendleData")
                 ->MVReadTrace(int{}, kRightsNoUid, short{}, short{}, o4, o5, o6, o7, o8, o9, o10);
         }},
        {M::JBNPortManager,
         "IWendleData",
         "MVReqMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IWendleDataPrx>(o, "IWendleData")->MVReqMultTrace(int{}, kRightsNoUid, int{}); }},
        {M::JBNPortManager,
         "IWendleData",
         "MVReqSnglTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IWendleDataPrx>(o, "IWendleData")->MVReqSnglTrace(int{}, kRightsNoUid); }},
        // ISpectrumAnalyzerData
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SACheckConnection",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // From here to the end of the ISpectrumAnalyzerData rows only SAConnect takes a token
             // and asks for a right. The others pass 0 and kRightsNoUid, and are expected neither
             // to query nor to answer with the refusal code, even though no connection stands
             // behind them.
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SACheckConnection(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAConnect",
         {0x20},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The one place in this interface where rights are asked, with 0x20. DemodConnect
             // expects the same value, while MVConnect expects 0x10 and PSVConnect 0x40.
             int o3{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAConnect(token, kRightsNoUid, short{}, o3);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SADisconnect",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SADisconnect(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetConfig",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             B::SAConfig o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetConfig(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAHaltMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAHaltMultTrace(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAReadTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The trace goes into o3 as a structure and o4 takes a short beside it. Being
             // unconnected, the call serves only to show that reading asks for no right.
             B::SACramTrace o3{};
             short o4{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAReadTrace(int{}, kRightsNoUid, int{}, o3, o4);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAReqMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAReqMultTrace(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAReqSnglTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAReqSnglTrace(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutCenterFreq",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The setters of this group send a zero value. Whether zero is acceptable does not
             // matter to the row, because an error about the argument is not the refusal code.
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutCenterFreq(int{}, kRightsNoUid, double{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutDetMode",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutDetMode(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutDwellTime",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutDwellTime(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutFreqSpan",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutFreqSpan(int{}, kRightsNoUid, double{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutStartFreq",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutStartFreq(int{}, kRightsNoUid, double{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutStopFreq",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutStopFreq(int{}, kRightsNoUid, double{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutRBW",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutRBW(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutVBW",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutVBW(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutTraceMode",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutTraceMode(int{}, kRightsNoUid, short{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetTraceMode",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Getters need an output variable even though nothing reads it. Its type has to be
             // the declared one, because a short argument cannot be filled through a reference to
             // another type.
             short o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetTraceMode(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetCenterFreq",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             double o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetCenterFreq(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetFreqSpan",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             double o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetFreqSpan(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetStartFreq",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             double o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetStartFreq(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetStopFreq",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             double o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetStopFreq(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetRBW",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The getter yields a short while the row for SAPutRBW passes an int. The same holds
             // for VBW and the detector mode, so an output type cannot be copied from the matching
             // setter's row.
             short o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetRBW(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetVBW",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetVBW(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetDetMode",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetDetMode(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetDwellTime",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The dwell time is an int in both directions, unlike the short outputs of the rows
             // just above.
             int o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetDwellTime(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutTrigMode",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutTrigMode(int{}, kRightsNoUid, short{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetTrigMode",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetTrigMode(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutTrigLevel",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutTrigLevel(int{}, kRightsNoUid, double{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetTrigLevel",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             double o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetTrigLevel(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutTrigDelay",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutTrigDelay(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetTrigDelay",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             int o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetTrigDelay(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutTimeSpan",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutTimeSpan(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAGetTimeSpan",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             int o2{};
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAGetTimeSpan(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAAbortSnglTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAAbortSnglTrace(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "ISpectrumAnalyzerData",
         "SAPutRefLevel",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::ISpectrumAnalyzerDataPrx>(o, "ISpectrumAnalyzerData")
                 ->SAPutRefLevel(int{}, kRightsNoUid, double{});
         }},
        // IJBNPortManagement
        {M::JBNPortManager,
         "IJBNPortManagement",
         "AddJBNPort",
         {2, 0x400},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             // The only row with two values. Without rights the call must ask {2} and stop; with 2
             // granted it must ask {2, 0x400} and be refused at the second; with both granted it
             // asks the same two and goes on. Swapping the values in the row would fail the first
             // of these runs.
             return Facet<B::IJBNPortManagementPrx>(o, "IJBNPortManagement")
                 ->AddJBNPort(token, int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IJBNPortManagement",
         "UnlockForBackup",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IJBNPortManagementPrx>(o, "IJBNPortManagement")->UnlockForBackup(kRightsNoUid); }},
        {M::JBNPortManager,
         "IJBNPortManagement",
         "LockForBackup",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The answer of the lock is kept before the unlock runs, because the unlock has a
             // status of its own that would otherwise hide it. Unlocking here keeps a lock the
             // call may have taken from lasting into the rows that follow.
             const int locked =
                 Facet<B::IJBNPortManagementPrx>(o, "IJBNPortManagement")->LockForBackup(kRightsNoUid);
             (void)Facet<B::IJBNPortManagementPrx>(o, "IJBNPortManagement")->UnlockForBackup(kRightsNoUid);
             return locked;
         }},
        // IMonitoringPlanEdit
        {M::JBNPortManager,
         "IMonitoringPlanEdit",
         "GetLatest",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // UID before token again, as in GetVersioned and VerifyAndModify below.
             // ValidMonitoringPlan and MPGetVersionNumber, in the same interface, take the token
             // first, so the order must be looked up for each method.
             short o3{};
             int o4{};
             B::MONITORING_PLAN_HEADER_TAG o5{};
             B::PlanMeasSeq o6{};
             return Facet<B::IMonitoringPlanEditPrx>(o, "IMonitoringPlanEdit")
                 ->GetLatest(kRightsNoUid, token, short{}, o3, o4, o5, o6);
         }},
        {M::JBNPortManager,
         "IMonitoringPlanEdit",
         "GetVersioned",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The revision tag is passed zeroed. A granted caller still has to be asked for 0
             // before that tag can lead to any answer.
             short o4{};
             B::MONITORING_PLAN_HEADER_TAG o5{};
             B::PlanMeasSeq o6{};
             return Facet<B::IMonitoringPlanEditPrx>(o, "IMonitoringPlanEdit")
                 ->GetVersioned(kRightsNoUid, token, B::MONITORING_PLAN_REV_TAG{}, short{}, o4, o5, o6);
         }},
        {M::JBNPortManager,
         "IMonitoringPlanEdit",
         "VerifyAndModify",
         {0x400},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // In this interface the changing methods ask 0x400 and the reading ones 0. The same
             // 0x400 is the second value of AddJBNPort.
             return Facet<B::IMonitoringPlanEditPrx>(o, "IMonitoringPlanEdit")
                 ->VerifyAndModify(kRightsNoUid, token, int{}, B::MONITORING_PLAN_HEADER_TAG{}, short{},
                                   B::PlanMeasSeq{});
         }},
        {M::JBNPortManager,
         "IMonitoringPlanEdit",
         "GetDefault",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // A default belongs to no element, so the signature has no UID. With the right
             // granted nothing ends this call at a failed lookup, unlike the rows around it that
             // name one.
             int o1{};
             B::MONITORING_PLAN_HEADER_TAG o2{};
             B::MONITORING_PLAN_MEAS_TAG o3{};
             return Facet<B::IMonitoringPlanEditPrx>(o, "IMonitoringPlanEdit")->GetDefault(token, o1, o2, o3);
         }},
        {M::JBNPortManager,
         "IMonitoringPlanEdit",
         "SetDefault",
         {0x400},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Nor does a UID stop this call: once 0x400 is granted, the zeroed header and
             // measurement go to the manager past the rights check. Rows below must not count on a
             // particular default plan.
             return Facet<B::IMonitoringPlanEditPrx>(o, "IMonitoringPlanEdit")
                 ->SetDefault(token, B::MONITORING_PLAN_HEADER_TAG{}, B::MONITORING_PLAN_MEAS_TAG{});
         }},
        {M::JBNPortManager,
         "IMonitoringPlanEdit",
         "VerifyAndSetDefault",
         {0x400},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Sends version 0 without first asking for the current one, and after SetDefault has
             // already run. The row expects the query of 0x400 all the same.
             return Facet<B::IMonitoringPlanEditPrx>(o, "IMonitoringPlanEdit")
                 ->VerifyAndSetDefault(token, int{}, B::MONITORING_PLAN_HEADER_TAG{},
                                       B::MONITORING_PLAN_MEAS_TAG{});
         }},
        {M::JBNPortManager,
         "IMonitoringPlanEdit",
         "ValidMonitoringPlan",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // A check that changes nothing, and so a read right: the value is 0. Token first
             // here, UID second.
             return Facet<B::IMonitoringPlanEditPrx>(o, "IMonitoringPlanEdit")
                 ->ValidMonitoringPlan(token, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IMonitoringPlanEdit",
         "MPGetVersionNumber",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Two outputs of different kinds, a number and a revision tag, come back for one UID.
             int o2{};
             B::MONITORING_PLAN_REV_TAG o3{};
             return Facet<B::IMonitoringPlanEditPrx>(o, "IMonitoringPlanEdit")
                 ->MPGetVersionNumber(token, kRightsNoUid, o2, o3);
         }},
        // IPerformanceDataView
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVCheckConnection",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")->PSVCheckConnection(); }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVConnect",
         {0x40},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             // The connect names no element. PSVDisconnect follows it directly, so PSVPurge, two
             // rows on, meets the manager without a connection, which is the case its expectation
             // of a refusal without a query rests on.
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVConnect(token, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVDisconnect",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")->PSVDisconnect(); }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVPurge",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")->PSVPurge(); }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVFindDirInfoFirst",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Like the rest of the PSV calls listed with {}, this runs unconnected and must
             // answer with something other than 0x80044005. PSVPurge is the exception in that
             // respect, as it reports a missing connection with the refusal code.
             B::ArchDirInfo_t o1{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVFindDirInfoFirst(int{}, o1);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVFindDirInfoNext",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Takes one directory entry as its starting point and returns another. The row starts
             // from a zeroed entry and not from the result of PSVFindDirInfoFirst, so it can run
             // on its own.
             B::ArchDirInfo_t o1{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVFindDirInfoNext(B::ArchDirInfo_t{}, o1);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReqSumTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The request gives back a short in o3, and PSVReadSumTrace takes a short. The rows
             // do not connect the two: the read passes 0.
             short o3{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReqSumTrace(int{}, int{}, short{}, o3);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReadSumTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             B::ArchSumTrace_t o1{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReadSumTrace(short{}, o1);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReqTimeTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o5{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReqTimeTrace(int{}, int{}, int{}, short{}, double{}, o5);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReadTimeTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The result type differs for each kind of trace, so the read rows cannot share one
             // helper without making it a template.
             B::ArchTimeTrace_t o1{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReadTimeTrace(short{}, o1);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReqMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o4{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReqMultTrace(int{}, int{}, int{}, short{}, o4);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReqMultTraceNext",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Passes 0 instead of the short that PSVReqMultTrace returned, for the same
             // independence between rows.
             short o1{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReqMultTraceNext(short{}, o1);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVAbortMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")->PSVAbortMultTrace(); }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReadMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             B::ArchMultTrace_t o1{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReadMultTrace(short{}, o1);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReadMultDayTimeWindow",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             B::ArchMultDTWTrace_t o1{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReadMultDayTimeWindow(short{}, o1);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVReqMultDayTimeWindowTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Four ints come before the short here, against three in PSVReqMultTrace; since all
             // are zeros, only the count of arguments shows the difference.
             short o5{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVReqMultDayTimeWindowTrace(int{}, int{}, int{}, int{}, short{}, o5);
         }},
        {M::JBNPortManager,
         "IPerformanceDataView",
         "PSVGetMonitoringPlan",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Needs no right of its own, whereas MVGetMonitoringPlan fetches the same kind of
             // list and asks 0x10. The difference shows in the signatures: this one has no token
             // to ask with.
             int o1{};
             B::PlanMeasShortSeq o2{};
             return Facet<B::IPerformanceDataViewPrx>(o, "IPerformanceDataView")
                 ->PSVGetMonitoringPlan(B::MONITORING_PLAN_REV_TAG{}, o1, o2);
         }},
        // IBroadcastEdit
        {M::JBNPortManager,
         "IBroadcastEdit",
         "AddToBroadcast",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IBroadcastEditPrx>(o, "IBroadcastEdit")->AddToBroadcast(token, kRightsNoUid); }},
        {M::JBNPortManager,
         "IBroadcastEdit",
         "RemoveFromBroadcast",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             return Facet<B::IBroadcastEditPrx>(o, "IBroadcastEdit")
                 ->RemoveFromBroadcast(token, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IBroadcastEdit",
         "GetBroadcastProperties",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Reading asks 8 just as changing does: each row of this interface expects that
             // value, and so do the IZDABroadcast rows and PruneBroadcastList. A getter with 8 is
             // therefore no slip for the 0 found in the property interfaces.
             int o2{};
             B::BROADCASTPROP o3{};
             return Facet<B::IBroadcastEditPrx>(o, "IBroadcastEdit")
                 ->GetBroadcastProperties(token, kRightsNoUid, o2, o3);
         }},
        {M::JBNPortManager,
         "IBroadcastEdit",
         "SetBroadcastProperties",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::IBroadcastEditPrx>(o, "IBroadcastEdit")
                 ->SetBroadcastProperties(token, kRightsNoUid, B::BROADCASTPROP{});
         }},
        {M::JBNPortManager,
         "IBroadcastEdit",
         "VerifyAndSetBroadcastProperties",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Version 0 is sent as it is, so the query of 8 has to come without a current version
             // being supplied.
             return Facet<B::IBroadcastEditPrx>(o, "IBroadcastEdit")
                 ->VerifyAndSetBroadcastProperties(token, kRightsNoUid, int{}, B::BROADCASTPROP{});
         }},
        {M::JBNPortManager,
         "IBroadcastEdit",
         "GetDefaultBroadcast",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The default settings have no UID, so the outputs begin at o1 and a granted call is
             // not cut short by a lookup.
             int o1{};
             B::BROADCASTPROP o2{};
             return Facet<B::IBroadcastEditPrx>(o, "IBroadcastEdit")->GetDefaultBroadcast(token, o1, o2);
         }},
        {M::JBNPortManager,
         "IBroadcastEdit",
         "SetDefaultBroadcast",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             // With 8 granted, zeroed properties are handed over as the new default. The next row
             // then sends version 0 without reading what this call left behind.
             return Facet<B::IBroadcastEditPrx>(o, "IBroadcastEdit")
                 ->SetDefaultBroadcast(token, B::BROADCASTPROP{});
         }},
        {M::JBNPortManager,
         "IBroadcastEdit",
         "VerifyAndSetDefaultBroadcast",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::IBroadcastEditPrx>(o, "IBroadcastEdit")
                 ->VerifyAndSetDefaultBroadcast(token, int{}, B::BROADCASTPROP{});
         }},
        // IDemodulationData
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodCheckConnection",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The demodulation rows follow the analyzer's pattern: the connect asks once and the
             // remaining calls, which carry no token, ask nothing.
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodCheckConnection(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodConnect",
         {0x20},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The expected 0x20 is the value SAConnect asks as well, so a token granted for one
             // of the two passes the rights check of the other.
             int o3{};
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodConnect(token, kRightsNoUid, short{}, o3);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodDisconnect",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodDisconnect(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodReqMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodReqMultTrace(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodHaltMultTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodHaltMultTrace(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodAbortSnglTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodAbortSnglTrace(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodReqSnglTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token) {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodReqSnglTrace(int{}, kRightsNoUid);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodReadTrace",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The data structure in o3 and the short in o4 stay zeroed or get whatever the
             // unconnected call returns; neither is looked at.
             B::DemodData o3{};
             short o4{};
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodReadTrace(int{}, kRightsNoUid, int{}, o3, o4);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodGetConfig",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             B::DemodConfig o2{};
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodGetConfig(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodGetFrequency",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The frequency is an int here, whereas the analyzer's frequencies are doubles, so
             // these rows cannot be copied across without changing the type.
             int o2{};
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodGetFrequency(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodPutFrequency",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodPutFrequency(int{}, kRightsNoUid, int{});
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodGetCarrierLevel",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Carrier level, symbol rate, attenuation and mode each use a short in both the
             // getter and the setter row.
             short o2{};
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodGetCarrierLevel(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodPutCarrierLevel",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodPutCarrierLevel(int{}, kRightsNoUid, short{});
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodGetSymbolRate",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o2{};
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodGetSymbolRate(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodPutSymbolRate",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodPutSymbolRate(int{}, kRightsNoUid, short{});
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodGetAttenuation",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o2{};
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodGetAttenuation(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodPutAttenuation",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodPutAttenuation(int{}, kRightsNoUid, short{});
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodGetMode",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o2{};
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodGetMode(int{}, kRightsNoUid, o2);
         }},
        {M::JBNPortManager,
         "IDemodulationData",
         "DemodPutMode",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             return Facet<B::IDemodulationDataPrx>(o, "IDemodulationData")
                 ->DemodPutMode(int{}, kRightsNoUid, short{});
         }},
        // IJBNProperties
        {M::JBNManager,
         "IJBNProperties",
         "GetAll",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Same method name as the port's GetAll but another signature: the hardware group has
             // its own type, and one int follows the groups where the port returns two.
             B::GENERALPROP o2{};
             B::JBNHARDWAREPROP o3{};
             B::NOTESPROP o4{};
             B::JBNSTATUSPROP o5{};
             int o6{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")
                 ->GetAll(token, kRightsNoUid, o2, o3, o4, o5, o6);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "SetAll",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Only the hardware type differs from the port's SetAll; the general properties again
             // come back in the last argument.
             B::GENERALPROP o6{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")
                 ->SetAll(token, kRightsNoUid, B::GENERALPROP{}, B::JBNHARDWAREPROP{}, B::NOTESPROP{},
                          B::JBNSTATUSPROP{}, o6);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "VerifyAndSetAll",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // As with the port, version 0 goes in unread and the query of 1 is expected
             // regardless. The string in o8 is an extra output that SetAll does not have.
             B::GENERALPROP o7{};
             std::string o8{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")
                 ->VerifyAndSetAll(token, kRightsNoUid, int{}, B::GENERALPROP{}, B::JBNHARDWAREPROP{},
                                   B::NOTESPROP{}, B::JBNSTATUSPROP{}, o7, o8);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "GetVersionNumber",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             int o2{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")
                 ->GetVersionNumber(token, kRightsNoUid, o2);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "EnableAllPorts",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")->EnableAllPorts(token, kRightsNoUid); }},
        {M::JBNManager,
         "IJBNProperties",
         "GetReportData",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             std::string o2{};
             std::string o3{};
             short o4{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")
                 ->GetReportData(token, kRightsNoUid, o2, o3, o4);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "GetLiveHWProperties",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // A getter that asks 1, the value of the setters. The stored properties in this
             // interface are read with 0, and it is the live reads, this one and
             // GetLiveHWPropertiesEx, that need the higher demand. Setting the row to {0} for
             // consistency would make it fail.
             B::JBNHARDWAREPROP o2{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")
                 ->GetLiveHWProperties(token, kRightsNoUid, o2);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "GetSlotNumber",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             short o2{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")->GetSlotNumber(token, kRightsNoUid, o2);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "GetFreqRange",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The two doubles are alike in type, so their order rests on the signature alone; the
             // row does not check which is which.
             double o2{};
             double o3{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")
                 ->GetFreqRange(token, kRightsNoUid, o2, o3);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "GetModelNumber",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             std::string o2{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")->GetModelNumber(token, kRightsNoUid, o2);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "GetHardwareEx",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The stored counterpart of GetLiveHWPropertiesEx: same output type, but value 0
             // instead of 1.
             B::JBNHARDWAREEXTPROP o2{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")->GetHardwareEx(token, kRightsNoUid, o2);
         }},
        {M::JBNManager,
         "IJBNProperties",
         "GetLiveHWPropertiesEx",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             B::JBNHARDWAREEXTPROP o2{};
             return Facet<B::IJBNPropertiesPrx>(o, "IJBNProperties")
                 ->GetLiveHWPropertiesEx(token, kRightsNoUid, o2);
         }},
        // IJBNManagement
        {M::JBNManager,
         "IJBNManagement",
         "AddJBN",
         {2},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Adding a card asks for 2 and nothing more, whereas adding a port asks for 0x400
             // after it. This row therefore skips the partly granted run.
             int o4{};
             return Facet<B::IJBNManagementPrx>(o, "IJBNManagement")
                 ->AddJBN(token, kRightsNoUid, int{}, int{}, o4);
         }},
        {M::JBNManager,
         "IJBNManagement",
         "UnlockForBackup",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IJBNManagementPrx>(o, "IJBNManagement")->UnlockForBackup(kRightsNoUid); }},
        {M::JBNManager,
         "IJBNManagement",
         "LockForBackup",
         {},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Same shape as the port manager's row: keep the lock's status, release the lock,
             // then report the status that was kept.
             const int locked = Facet<B::IJBNManagementPrx>(o, "IJBNManagement")->LockForBackup(kRightsNoUid);
             (void)Facet<B::IJBNManagementPrx>(o, "IJBNManagement")->UnlockForBackup(kRightsNoUid);
             return locked;
         }},
        // IZDAProperties
        {M::ZDAManager,
         "IZDAProperties",
         "GetAll",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The status group comes before the hardware group, the other way round from the port
             // and card versions. The types catch a mix-up of groups, but not of the two ints at
             // the end.
             B::GENERALPROP o2{};
             B::ZDASTATUSPROP o3{};
             B::ZDAHARDWAREPROP o4{};
             B::NOTESPROP o5{};
             int o6{};
             int o7{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->GetAll(token, kRightsNoUid, o2, o3, o4, o5, o6, o7);
         }},
        {M::ZDAManager,
         "IZDAProperties",
         "SetAll",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // No hardware group goes in, unlike the port's and the card's SetAll, so the output
             // moves up to o5. The hardware group is written through SetTelemetry.
             B::GENERALPROP o5{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->SetAll(token, kRightsNoUid, B::GENERALPROP{}, B::ZDASTATUSPROP{}, B::NOTESPROP{}, o5);
         }},
        {M::ZDAManager,
         "IZDAProperties",
         "VerifyAndSetAll",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Returns three things besides the status: general properties, a string and a bool,
             // the last of which the port and card versions lack.
             B::GENERALPROP o6{};
             std::string o7{};
             bool o8{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->VerifyAndSetAll(token, kRightsNoUid, int{}, B::GENERALPROP{}, B::ZDASTATUSPROP{},
                                   B::NOTESPROP{}, o6, o7, o8);
         }},
        {M::ZDAManager,
         "IZDAProperties",
         "GetVersionNumber",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Gives two ints where the port's and the card's GetVersionNumber give one.
             int o2{};
             int o3{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->GetVersionNumber(token, kRightsNoUid, o2, o3);
         }},
        {M::ZDAManager,
         "IZDAProperties",
         "SetTelemetry",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             double o4{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->SetTelemetry(token, kRightsNoUid, B::ZDAHARDWAREPROP{}, std::string{}, o4);
         }},
        {M::ZDAManager,
         "IZDAProperties",
         "VerifyAndSetTelemetry",
         {1},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The version is the third argument and is sent as 0; the bool before the outputs is
             // an input, the one in o8 an output.
             double o6{};
             std::string o7{};
             bool o8{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->VerifyAndSetTelemetry(token, kRightsNoUid, int{}, B::ZDAHARDWAREPROP{}, std::string{},
                                         bool{}, o6, o7, o8);
         }},
        {M::ZDAManager,
         "IZDAProperties",
         "GetReportData",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             std::string o2{};
             std::string o3{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->GetReportData(token, kRightsNoUid, o2, o3);
         }},
        {M::ZDAManager,
         "IZDAProperties",
         "GetMasterUIDs",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             int o2{};
             int o3{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->GetMasterUIDs(token, kRightsNoUid, o2, o3);
         }},
        {M::ZDAManager,
         "IZDAProperties",
         "GetVirtualZDAs",
         {0},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // The short in front of the outputs passes 0. The row expects one query of 0 however
             // little there is to list.
             B::UidSeq o3{};
             short o4{};
             return Facet<B::IZDAPropertiesPrx>(o, "IZDAProperties")
                 ->GetVirtualZDAs(token, kRightsNoUid, short{}, o3, o4);
         }},
        // IZDAManagement
        {M::ZDAManager,
         "IZDAManagement",
         "AddZDA",
         {2},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Same single value, 2, as AddJBN; the granted run relies on kRightsNoUid to stop the
             // call from adding anything.
             int o4{};
             return Facet<B::IZDAManagementPrx>(o, "IZDAManagement")
                 ->AddZDA(token, kRightsNoUid, short{}, int{}, o4);
         }},
        {M::ZDAManager,
         "IZDAManagement",
         "PruneBroadcastList",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IZDAManagementPrx>(o, "IZDAManagement")->PruneBroadcastList(token); }},
        {M::ZDAManager,
         "IZDAManagement",
         "AddVirtualZDA",
         {2},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Both element arguments carry the UID of nothing, so the call finds no element
             // whichever of the two it looks up first.
             int o3{};
             return Facet<B::IZDAManagementPrx>(o, "IZDAManagement")
                 ->AddVirtualZDA(token, kRightsNoUid, kRightsNoUid, o3);
         }},
        // IZDABroadcast
        {M::ZDAManager,
         "IZDABroadcast",
         "GetBroadcastList",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Listing asks 8, like the removals in this interface, so a caller who may only read
             // properties with 0 is refused the list.
             B::BroadcastListSeq o3{};
             short o4{};
             return Facet<B::IZDABroadcastPrx>(o, "IZDABroadcast")
                 ->GetBroadcastList(token, kRightsNoUid, short{}, o3, o4);
         }},
        {M::ZDAManager,
         "IZDABroadcast",
         "RemoveAllBroadcast",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         { return Facet<B::IZDABroadcastPrx>(o, "IZDABroadcast")->RemoveAllBroadcast(token, kRightsNoUid); }},
        {M::ZDAManager,
         "IZDABroadcast",
         "GetVirtualBroadcast",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             B::BroadcastListSeq o3{};
             short o4{};
             return Facet<B::IZDABroadcastPrx>(o, "IZDABroadcast")
                 ->GetVirtualBroadcast(token, kRightsNoUid, short{}, o3, o4);
         }},
        {M::ZDAManager,
         "IZDABroadcast",
         "RemoveAllBroadcastComprehensive",
         {8},
         [](const ObjectPrxPtr& o, [[maybe_unused]] int token)
         {
             // Asks once, with 8, although its name promises wider reach than RemoveAllBroadcast;
             // a second query would break the comparison with {8}.
             return Facet<B::IZDABroadcastPrx>(o, "IZDABroadcast")
                 ->RemoveAllBroadcastComprehensive(token, kRightsNoUid);
         }},
    };
    // The shared interfaces, for each manager that serves them.
    for (const std::vector<RightsRow>& more :
         {AlarmSetupRows(M::JBNPortManager), PingRows(M::JBNPortManager), AlarmSetupRows(M::JBNManager),
          FirmwareUpdateRows(M::JBNManager), AlarmSetupRows(M::ZDAManager), FirmwareUpdateRows(M::ZDAManager),
          PingRows(M::ZDAManager)})
        rows.insert(rows.end(), more.begin(), more.end());
    // The loop above has added 19 rows: three alarm rows for each of three managers (9), four
    // firmware rows for the card and the ZDA (8), and one ping row for the port and the ZDA (2).
    // The card gets no ping row.
    return rows;
}

// Exports one object for each of the three managers and calls them through their proxies, so a
// call takes the same way in as a client's. SetUp has to finish before Run is used, since Run
// needs both the exported objects and the rights fake that the base fixture provides.
class OutsideFaultsManagerRightsTest : public ElementManagerTest
{
protected:
    void SetUp() override
    {
        // First, because the code below uses m_rights and makes managers inside what the base has
        // set up.
        ElementManagerTest::SetUp();
        // A failed ASSERT in the base returns only from the base's own SetUp, not from this one.
        // Without this check the managers would be made on a half-built fixture.
        if (HasFatalFailure())
            return;
        // Pairs each manager with the function that makes it. A manager named in the table of rows
        // needs an entry here, or Run finds no object for it.
        const std::pair<ManagerClass, HRESULT (*)(zp::remote::CObjectFacets&)> makers[] = {
            {ManagerClass::JBNPortManager, &make_jbn_port_manager},
            {ManagerClass::JBNManager, &make_jbn_manager},
            {ManagerClass::ZDAManager, &make_zda_manager},
        };
        for (const auto& [manager, make] : makers)
        {
            // A new, empty set of facets for each manager, because the previous one was moved away
            // on export.
            zp::remote::CObjectFacets made;
            // On failure this returns from SetUp, and the framework skips the test body but still
            // runs TearDown, which then takes back only the objects already recorded in the map.
            ASSERT_HR(S_OK, make(made));
            // The facets are moved into the export, so made must not be used after this line. What
            // the map keeps is the proxy, through which the rows pick a facet by name.
            m_objects[manager] = zp::remote::ExportObject(std::move(made));
            ASSERT_NE(nullptr, m_objects[manager]);
        }
        // Lets the alarm setup helper read the current version before each call it makes.
        m_rights.GrantAll(kRightsReader);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the objects are withdrawn while the base fixture, which they were
        // made in, is still standing.
        for (const auto& [manager, object] : m_objects)
            zp::remote::UnexportObject(object);
        ElementManagerTest::TearDown();
    }

    // The call's answer (through Modal, as the server's own code calls) and the values asked meanwhile, of
    // the token's queries only.
    std::pair<HRESULT, std::vector<DWORD>> Run(const RightsRow& row, LONG token)
    {
        // The fake's log grows over the whole test and is not cleared between runs, so the
        // position before the call marks where this call's queries begin.
        const std::size_t before = m_rights.Calls();
        // at() throws for a manager that SetUp did not export, where the [] operator would quietly
        // add a null proxy.
        const ObjectPrxPtr& object = m_objects.at(row.manager);
        // The lambda borrows the locals by reference, which holds because the answer is back
        // before Run goes on. The int returned by the row becomes the HRESULT compared below.
        const HRESULT answer = zp::remote::Modal([&] { return row.call(object, token); });
        std::vector<DWORD> asked;
        // Walks only the entries added since the mark. If the log held 10 entries and the alarm
        // set made two, entry 10 is the reader's and is skipped, while entry 11 carries the row's
        // token and gives {0x200}. The order of the queries is kept.
        for (std::size_t i = before; i < m_rights.Calls(); ++i)
            if (m_rights.Asked()[i].first == token)
                asked.push_back(m_rights.Asked()[i].second);
        // An empty list means no query under this token; it does not rule out queries made under
        // another one.
        return {answer, asked};
    }
    // Whether the call reached the method: the facet and the operation are there and the link held.
    static bool Reached(HRESULT hr)
    {
        // Guards against a hollow pass. A missing facet or operation, a failed call or bad stub
        // data would also differ from 0x80044005, so a check for "not refused" alone would accept
        // a method that was never run.
        return hr != E_NOINTERFACE && hr != zp::remote::RPC_S_PROCNUM_OUT_OF_RANGE_HR &&
               hr != RPC_S_CALL_FAILED_HR && hr != zp::remote::RPC_X_BAD_STUB_DATA_HR;
    }

    // Filled by SetUp and read by Run and TearDown. Each entry is an exported object that TearDown
    // has to withdraw.
    std::map<ManagerClass, ObjectPrxPtr> m_objects;
};

TEST_F(OutsideFaultsManagerRightsTest, EveryMethodAsksItsRightsThroughItsInterface)
{
    // Each granted run takes the next number, so no token inherits a grant from another row. Nine
    // checked rows precede AddJBNPort and use 9100 to 9108; that row takes 9109 for its partial
    // grant and 9110 for the full one.
    LONG nextToken = 9100;
    // All rows run in one test, on one set of objects. The checks are EXPECTs, so a failing row is
    // reported and the remaining rows still run.
    for (const RightsRow& row : RightsRows())
    {
        // Labels every failure in this turn, for example "IAlarmSetup.SetAlarmSetup". The manager
        // is not in the label, and that one stands for a row of each of the three.
        SCOPED_TRACE(std::string(row.iface) + "." + row.method);
        // The run without rights comes first for every row and is the only one for rows that
        // expect no query.
        const auto [noneAnswer, noneAsked] = Run(row, kRightsNone);
        // Asked even when a refusal is expected next, so that a broken link is reported as such
        // with the text of the code.
        EXPECT_TRUE(Reached(noneAnswer)) << HResultText(noneAnswer);
        if (row.values.empty())
        {
            EXPECT_TRUE(noneAsked.empty()) << "asked " << ::testing::PrintToString(noneAsked);
            // Other errors are welcome here: the methods without a check mostly run with no
            // connection or no element and have to fail somehow.
            EXPECT_NE(kRightsRefused, noneAnswer);
            // Grants cannot change a method that asks nothing, so further runs would repeat this
            // one.
            continue;
        }
        // Holds for PSVPurge too, which is why it stands before that case is split off.
        EXPECT_HR(kRightsRefused, noneAnswer);
        if (AsksWithTheConnectionsToken(row.method))
        {
            // The lambda for PSVPurge cannot pass the token on, so its value of 1 in the table is
            // not compared here; the list under this token has to be empty.
            EXPECT_TRUE(noneAsked.empty()) << "asked " << ::testing::PrintToString(noneAsked);
            // The granted runs are left out because a grant to a token the method never sees could
            // not change its answer.
            continue;
        }
        // Exactly one query: the method has to stop at the first refusal. For AddJBNPort that
        // means {2}, not {2, 0x400}. The braces make a vector holding that value; parentheses
        // would make one with that many zeros.
        EXPECT_EQ(std::vector<DWORD>{row.values.front()}, noneAsked);
        // Shows that the second right is really needed and not merely asked. A row with three
        // values would skip this and go straight to the full grant, so the condition has to grow
        // with the table.
        if (row.values.size() == 2)
        {
            // A token of its own, apart from the one granted everything below, so the two runs
            // cannot lend each other rights.
            const LONG first = nextToken++;
            m_rights.Grant(first, row.values.front());
            // Must run before the second value is granted to anyone using this token; the refusal
            // is meant to come from the second query.
            const auto [firstAnswer, firstAsked] = Run(row, first);
            EXPECT_HR(kRightsRefused, firstAnswer) << "granted only the first value";
            // Both values appear, because the recorder notes a query whether it is granted or
            // refused: {2, 0x400} for AddJBNPort.
            EXPECT_EQ(row.values, firstAsked);
        }
        // Granted the row's values and no others, so a method that also insists on some further
        // right is refused and caught here.
        const LONG exact = nextToken++;
        for (const DWORD value : row.values)
            m_rights.Grant(exact, value);
        const auto [exactAnswer, exactAsked] = Run(row, exact);
        // Success is not required. With a UID of nothing the call usually ends in an error of its
        // own, and any code but the refusal shows that the rights were enough.
        EXPECT_NE(kRightsRefused, exactAnswer) << "granted exactly its values";
        // Repeated for the granted run, since the granted call goes further into the method than
        // the refused one did.
        EXPECT_TRUE(Reached(exactAnswer)) << HResultText(exactAnswer);
        // The card's firmware listing tries the live model read (1) before the stored one (0), each with the
        // caller's token; the live read refused is no failure of the listing.
        const bool cardListing = row.manager == ManagerClass::JBNManager &&
                                 std::string(row.method) != "SetFirmwareVersion" &&
                                 std::string(row.iface) == "IFirmwareUpdate" &&
                                 std::string(row.method) != "GetCurrentVersionNumber";
        // The exception covers two rows, the card's GetVersionNumbersSize and GetVersionNumbers.
        // Their token is granted 0 alone: the first 0 passes, the live read's 1 is refused, and
        // the stored read's 0 passes again, giving {0, 1, 0}. The ZDA's rows of the same name keep
        // {0}.
        const std::vector<DWORD> expectedAsked = cardListing ? std::vector<DWORD>{0, 1, 0} : row.values;
        // Compares the whole sequence, so a query that is missing, repeated, added or out of order
        // fails the row even if the call's answer was right.
        EXPECT_EQ(expectedAsked, exactAsked);
    }
}
} // namespace
} // namespace zp::server::testing
