// A fake central server for the front's tests: the five central class ids, each object with a few real
// interfaces of the central server's library (IJBNPortProperties, IWendleData, IZDAManagement,
// IProcessEvent; for the client's reports IConfigReport, ISystemControllerProperties and
// IMonitoringPlanEdit, answered from the records a test sets) and the control facet IFakeCentral. It records
// every call and release, and its message filter asks calls to retry later when the test says. "-RegServer"
// registers its classes under the central server's ProgIDs; without a switch it serves, single-threaded, as
// the central server does.
#include "Server/ForwardingFront/FrontClasses.h"

#include "Com/ClassRegistration.h"
#include "Remote/MessageFilter.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibController.h"
#include "BRENMARSHLibEvents.h"
#include "BRENMARSHLibLiveData.h"
#include "BRENMARSHLibModems.h"
#include "BRENMARSHLibPing.h"
#include "BRENMARSHLibPlans.h"
#include "YarrowfenTest.h"

#include <Ice/Ice.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace helper::yarrowfen_fakecentral
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace T = Zephrin::YarrowfenTest;
using namespace zp::front;

std::mutex g_mutex; // guards the state below (the apartment is one thread; the filter runs on it too)
// Holds three kinds of entries in the order they happen: "Interface.Operation" for a call that
// ran, the same after "refused " for one the filter turned away, and "released " with a class
// name.
std::vector<std::string> g_calls;
std::map<std::string, int> g_refusals; // operation -> calls still to refuse (-1: all)
std::map<std::string, int> g_delays;   // operation -> ms
// One interface id that objects made from now on go without. Objects that already exist keep
// theirs, and a second LeaveOut replaces the first.
std::string g_leaveOut;

// The report records of the current test case.
struct FakeAnswer
{
    // Starting from a failure means that a record the test did not set answers E_FAIL and not an
    // empty success. Methods that find no record for a uid use the same value through a fresh
    // FakeAnswer.
    int answer = static_cast<int>(0x80004005u); // E_FAIL until set
};
struct FakeUnits : FakeAnswer
{
    // Tells whether SetUnits has run since the last Clear; until then GetQNBList gives no list.
    bool set = false;
    std::string address;
    B::QNBInfoSeq units;
};
struct FakeModem : FakeAnswer
{
    B::ZDAINFO modem;
};
struct FakeCards : FakeAnswer
{
    // Answered as it was set and not computed from cards, so a test can name more slots than it
    // fills.
    int slotCount = 0;
    B::JBNInfoSeq cards;
};
struct FakePorts : FakeAnswer
{
    B::JBNPortInfoSeq ports;
};
struct FakeController : FakeAnswer
{
    std::string serial;
    std::string version;
};
struct FakePort : FakeAnswer
{
    B::GENERALPROP general;
};
struct FakePlan : FakeAnswer
{
    B::MONITORING_PLAN_HEADER_TAG header;
    B::PlanMeasSeq measurements;
};
FakeUnits g_units;
// Modems and cards are keyed by the unit's uid, ports by the card's uid, and port properties and
// plans by the port's uid. Units and controller exist once.
std::map<int, FakeModem> g_modems;
std::map<int, FakeCards> g_cards;
std::map<int, FakePorts> g_ports;
FakeController g_controller;
std::map<int, FakePort> g_portProps;
std::map<int, FakePlan> g_plans;

// Logs the call and then applies the delay set for its operation. It takes g_mutex, which is not
// recursive, so a method must call it before locking that mutex itself.
void Record(const std::string& call)
{
    int delay = 0;
    {
        std::lock_guard lock(g_mutex);
        g_calls.push_back(call);
        // Delays are looked up by the name after the dot: "IZDAManagement.AddZDA" gives "AddZDA".
        // Operations of the same name share one delay, so one for "GetAll" holds for both the port
        // and the controller properties.
        if (auto it = g_delays.find(call.substr(call.find('.') + 1)); it != g_delays.end())
            delay = it->second;
    }
    // Waits with the mutex already released. The apartment can serve other calls meanwhile, and
    // those lock the same mutex on this same thread.
    if (delay > 0)
        (void)zp::remote::PumpWhile(
            [delay]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                return S_OK;
            });
}

// Turns calls away before they reach a servant, by the counts in g_refusals, so a caller's retries
// can be tested without the methods knowing.
class CFakeFilter final : public zp::remote::IMessageFilter
{
public:
    DWORD HandleInComingCall(DWORD, DWORD, const zp::remote::INTERFACEINFO* info) override
    {
        // The control facet and Ice's built-in operations such as ice_ping pass at all times, so a
        // test can still steer the fake while every other operation is refused. A call without
        // information passes too.
        if (!info || info->iid == "IFakeCentral" || info->operation.starts_with("ice_"))
            return zp::remote::SERVERCALL_ISHANDLED;
        std::lock_guard lock(g_mutex);
        auto it = g_refusals.find(std::string(info->operation));
        if (it == g_refusals.end() || it->second == 0)
            return zp::remote::SERVERCALL_ISHANDLED;
        // A count of 2 refuses two calls, going to 1 and then to 0, after which calls pass. A
        // negative count is not lowered and refuses until it is changed or cleared.
        if (it->second > 0)
            --it->second;
        // Logged here because a refused call does not reach its method, where Record would have
        // noted it.
        g_calls.push_back("refused " + std::string(info->iid) + "." + std::string(info->operation));
        return zp::remote::SERVERCALL_RETRYLATER;
    }
    // As in COM, this value means that a call of this process's own that was rejected is given up
    // and not tried again.
    DWORD RetryRejectedCall(DWORD, DWORD) override { return 0xFFFFFFFFu; }
    DWORD MessagePending(DWORD, DWORD) override { return zp::remote::PENDINGMSG_WAITNOPROCESS; }
};

// This facet sits on each fake object, but what it sets is shared by the whole process. A test can
// therefore steer all five classes through the control of a single object.
class CControl final : public T::IFakeCentral
{
public:
    // Goes by the operation's name without its interface, so equal names in different interfaces
    // share the count. A later call replaces the count, and 0 ends the refusals.
    void Refuse(std::string operation, int count, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_refusals[operation] = count;
    }
    void Delay(std::string operation, int ms, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_delays[operation] = ms;
    }
    void LeaveOut(std::string iid, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_leaveOut = iid;
    }
    // Returns a copy of the log up to now. The control's own methods do not call Record, so asking
    // does not change the log.
    T::CallSeq Calls(const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        return g_calls;
    }
    // Brings all shared state back to its start, the records included. Objects still alive are not
    // touched: one released later adds its "released" entry to the emptied log.
    void Clear(const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_calls.clear();
        g_refusals.clear();
        g_delays.clear();
        g_leaveOut.clear();
        g_units = {};
        g_modems.clear();
        g_cards.clear();
        g_ports.clear();
        g_controller = {};
        g_portProps.clear();
        g_plans.clear();
    }
    // The list reaches a caller just when the answer is not negative; with a failure set here,
    // GetQNBList returns the code and leaves its out values empty.
    void SetUnits(int answer, std::string address, B::QNBInfoSeq units, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_units.set = true;
        g_units.answer = answer;
        g_units.address = std::move(address);
        g_units.units = std::move(units);
    }
    void SetModem(int unitUid, int answer, B::ZDAINFO modem, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        // The index operator makes the record at the first call for a uid; a second call
        // overwrites it. The other setters with a uid work the same way.
        g_modems[unitUid].answer = answer;
        g_modems[unitUid].modem = std::move(modem);
    }
    void SetCards(int unitUid, int answer, int slotCount, B::JBNInfoSeq cards, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_cards[unitUid].answer = answer;
        g_cards[unitUid].slotCount = slotCount;
        g_cards[unitUid].cards = std::move(cards);
    }
    void SetPorts(int cardUid, int answer, B::JBNPortInfoSeq ports, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_ports[cardUid].answer = answer;
        g_ports[cardUid].ports = std::move(ports);
    }
    void SetController(int answer, std::string serial, std::string version, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_controller.answer = answer;
        g_controller.serial = std::move(serial);
        g_controller.version = std::move(version);
    }
    void SetPort(int portUid, int answer, B::GENERALPROP general, const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_portProps[portUid].answer = answer;
        g_portProps[portUid].general = std::move(general);
    }
    void SetPlan(int portUid, int answer, B::MONITORING_PLAN_HEADER_TAG header, B::PlanMeasSeq measurements,
                 const Ice::Current&) override
    {
        std::lock_guard lock(g_mutex);
        g_plans[portUid].answer = answer;
        g_plans[portUid].header = std::move(header);
        g_plans[portUid].measurements = std::move(measurements);
    }
    int Pid(const Ice::Current&) override { return static_cast<int>(::getpid()); }
};

// Port 13 answers a failure, with out values all the same; every other port its own values.
class CPortProperties final : public B::IJBNPortProperties
{
public:
    // A record set for the port wins over the built-in values, for port 13 as well. Then just the
    // general part comes from the test and the other parts are emptied.
    int GetAll(int securityToken, int uid, B::GENERALPROP& general, B::PORTHARDWAREPROP& hardware,
               B::NOTESPROP& notes, B::JBNSTATUSPROP& status, int& psvTime, int& versionNumber,
               const Ice::Current&) override
    {
        Record("IJBNPortProperties.GetAll");
        {
            std::lock_guard lock(g_mutex);
            if (auto it = g_portProps.find(uid); it != g_portProps.end())
            {
                general = it->second.general;
                hardware = {};
                notes = {};
                status = {};
                psvTime = versionNumber = 0;
                return it->second.answer;
            }
        }
        // The values are built from the arguments, so a test can see that both arrived: uid 7 with
        // token 5 gives 45007.25, "port 7" and "user 5". The location holds a two-byte UTF-8
        // character to check that text survives the way.
        general = {45000.25 + uid, "port " + std::to_string(uid), "user " + std::to_string(securityToken),
                   "rack \xc3\xa4 " + std::to_string(uid), 45001.5};
        hardware = {-1.5, 12.25};
        // The length is given because the text holds a zero byte: 6 + 1 + 6 + 1 + 3 = 17 bytes.
        // Without it the string would stop after 13.
        notes = {std::string("line 1\nline 2\0end", 17)};
        status = {4, 1, 0, 1, 0, 1, uid};
        psvTime = uid * 10;
        // Has the top bit set, so it is a negative int; it shows whether the value passes through
        // with its bits unchanged.
        versionNumber = static_cast<int>(0x80000001u);
        return uid == 13 ? static_cast<int>(0x80044024u) : 0;
    }
    // Gives the properties back as they came and stores nothing, so a following GetAll answers as
    // before.
    int SetAll(int, int, B::GENERALPROP general, B::PORTHARDWAREPROP, B::NOTESPROP, B::JBNSTATUSPROP,
               B::GENERALPROP& generalOut, const Ice::Current&) override
    {
        Record("IJBNPortProperties.SetAll");
        generalOut = general;
        return 0;
    }
    int VerifyAndSetAll(int, int, int, B::GENERALPROP general, B::PORTHARDWAREPROP, B::NOTESPROP,
                        B::JBNSTATUSPROP, B::GENERALPROP& generalOut, std::string& lastUser,
                        const Ice::Current&) override
    {
        Record("IJBNPortProperties.VerifyAndSetAll");
        generalOut = general;
        lastUser = "fake";
        return 0;
    }
    int GetVersionNumber(int, int uid, int& versionNumber, const Ice::Current&) override
    {
        Record("IJBNPortProperties.GetVersionNumber");
        // Port 7 answers 8, so the value shows which port was asked for. It has no connection with
        // the version number GetAll gives.
        versionNumber = uid + 1;
        return 0;
    }
    int PurgePerformance(int, int, int& time, const Ice::Current&) override
    {
        Record("IJBNPortProperties.PurgePerformance");
        time = 0;
        return 0;
    }
    int GetReportData(int, int, std::string& qnbLabel, std::string& qnbLocation, short& slotNumber,
                      short& portNumber, std::string& portLocation, double& testPointComp,
                      double& maxInputPower, const Ice::Current&) override
    {
        Record("IJBNPortProperties.GetReportData");
        qnbLabel = qnbLocation = portLocation = "";
        slotNumber = portNumber = 0;
        testPointComp = maxInputPower = 0;
        return 0;
    }
    int GetJBNPortID(int, int& pJBNID, int& pJBNPortID, std::string& sc, std::string& qnb,
                     const Ice::Current&) override
    {
        Record("IJBNPortProperties.GetJBNPortID");
        pJBNID = pJBNPortID = 0;
        sc = qnb = "127.0.0.1";
        return 0;
    }
};

// A live connection that answers full data sets: 8 traces of 500 points, 8 x 250 words.
class CWendleData final : public B::IWendleData
{
public:
    int MVCheckConnection(int, int, const Ice::Current&) override { return Answer("MVCheckConnection"); }
    int MVConnect(int, B::MonPorts_t, short, int& connectionID, const Ice::Current&) override
    {
        // The same id for every connection; no list of open ones is kept, so the other methods do
        // not check the id they get.
        connectionID = 3;
        return Answer("MVConnect");
    }
    int MVDisconnect(int, int, const Ice::Current&) override { return Answer("MVDisconnect"); }
    int MVGetMonitoringPlan(int, int, B::MONITORING_PLAN_REV_TAG, int, int& size, B::PlanMeasShortSeq&,
                            const Ice::Current&) override
    {
        size = 0;
        return Answer("MVGetMonitoringPlan");
    }
    int MVHaltMultTrace(int, int, const Ice::Current&) override { return Answer("MVHaltMultTrace"); }
    int MVReadTrace(int connectionID, int, short numTrace, short, short& numTraceOut, short& numPoints,
                    B::DoubleSeq& base, B::DoubleSeq& step, B::PackedValueSeq& packed,
                    B::MonDataInfoSeq& info, short& numTraces, const Ice::Current&) override
    {
        Record("IWendleData.MVReadTrace");
        // At most 8 traces are given: a request for 3 gets 3 traces and 750 words, a request for
        // 20 gets 8 traces and 2000 words.
        const int n = std::min<int>(numTrace, 8);
        numTraceOut = static_cast<short>(n);
        numPoints = 500;
        base.assign(static_cast<size_t>(n), -60.0);
        step.assign(static_cast<size_t>(n), 0.1);
        // 250 words carry the 500 points of one trace, two points to a word.
        packed.resize(static_cast<size_t>(n) * 250);
        // A fixed pattern that differs from word to word, so lost or shifted data shows. The cast
        // keeps the low 32 bits, and word 0 is the connection id itself. The same request gives
        // the same words each time.
        for (size_t i = 0; i < packed.size(); ++i)
            packed[i] = static_cast<int>(i * 2654435761u) ^ connectionID;
        info.assign(static_cast<size_t>(n), B::MonDataInfo_t{500, 2, 5, -1.5, {1, 2}});
        numTraces = 1;
        // Not 0, yet a success as an HRESULT because its top bit is clear, so a caller that takes
        // every value but 0 for a failure shows up here.
        return 0x00044313;
    }
    int MVReqMultTrace(int, int, int, const Ice::Current&) override { return Answer("MVReqMultTrace"); }
    int MVReqSnglTrace(int, int, const Ice::Current&) override { return Answer("MVReqSnglTrace"); }

private:
    static int Answer(const char* operation)
    {
        Record(std::string("IWendleData.") + operation);
        return 0;
    }
};

class CZDAManagement final : public B::IZDAManagement
{
public:
    int AddZDA(int, int, short, int, int& zdaID, const Ice::Current&) override
    {
        Record("IZDAManagement.AddZDA");
        // Differs from the 78 of AddVirtualZDA, so the id alone tells which of the two methods was
        // reached.
        zdaID = 77;
        return 0;
    }
    int PruneBroadcastList(int, const Ice::Current&) override
    {
        Record("IZDAManagement.PruneBroadcastList");
        return 0;
    }
    int AddVirtualZDA(int, int, int, int& zdaID, const Ice::Current&) override
    {
        Record("IZDAManagement.AddVirtualZDA");
        zdaID = 78;
        return 0;
    }
};

class CProcessEvent final : public B::IProcessEvent
{
public:
    int ProcessEvent(B::my_QNBEventStc event, const Ice::Current&) override
    {
        Record("IProcessEvent.ProcessEvent");
        // A source uid of 0 gives a test its way to a failing call; events with another uid
        // succeed.
        return event.ulSrcUID == 0 ? static_cast<int>(0x80044000u) : 0;
    }
    int ProcessBootMessage(B::my_QNBEventStc, std::string, const Ice::Current&) override
    {
        Record("IProcessEvent.ProcessBootMessage");
        return 0;
    }
    int ProcessJournalEvents(B::JournalEventSeq, const Ice::Current&) override
    {
        Record("IProcessEvent.ProcessJournalEvents");
        return 0;
    }
};

// The client's configuration report, from the records of the case.
class CConfigReport final : public B::IConfigReport
{
public:
    int GetQNBList(int, int maxSize, int& actualSize, std::string& address, B::QNBInfoSeq& info,
                   const Ice::Current&) override
    {
        Record("IConfigReport.GetQNBList");
        // Locked after Record, which takes the same mutex itself and may serve other calls during
        // a delay. The other methods that read records keep this order.
        std::lock_guard lock(g_mutex);
        // The out values are emptied first, so both early returns below leave a size of 0 and no
        // list.
        actualSize = 0;
        address.clear();
        info.clear();
        if (!g_units.set || g_units.answer < 0)
            return g_units.answer;
        // A list that does not fit is refused whole and not cut: three units with a maxSize of 2
        // give this failure and no units.
        if (static_cast<int>(g_units.units.size()) > maxSize)
            return static_cast<int>(0x80044014u);
        address = g_units.address;
        info = g_units.units;
        actualSize = static_cast<int>(info.size());
        return g_units.answer;
    }
    int GetZDAList(int, int uid, B::ZDAINFO& info, const Ice::Current&) override
    {
        Record("IConfigReport.GetZDAList");
        std::lock_guard lock(g_mutex);
        const auto it = g_modems.find(uid);
        info = it != g_modems.end() ? it->second.modem : B::ZDAINFO{};
        return it != g_modems.end() ? it->second.answer : FakeAnswer{}.answer;
    }
    // Works on the list the caller sends in: its length is the room available, and it goes back
    // with the same length. For a unit without a record it returns unchanged, with a size of 0 and
    // the default failure.
    int GetJBNList(int, int uid, int, B::JBNInfoSeq room, int& sizeOut, B::JBNInfoSeq& infoOut,
                   const Ice::Current&) override
    {
        Record("IConfigReport.GetJBNList");
        std::lock_guard lock(g_mutex);
        const auto it = g_cards.find(uid);
        if (it == g_cards.end())
        {
            sizeOut = 0;
            infoOut = std::move(room);
            return FakeAnswer{}.answer;
        }
        // The caller's room, each slot the case names filled in.
        infoOut = std::move(room);
        // Stops at the shorter of the two lists. With 3 cards and room for 16, the first 3 entries
        // are replaced and the other 13 stay as the caller sent them.
        for (size_t s = 0; s < it->second.cards.size() && s < infoOut.size(); ++s)
            infoOut[s] = it->second.cards[s];
        // The slot count the test set, whatever number of entries was copied above.
        sizeOut = it->second.slotCount;
        return it->second.answer;
    }
    int GetJBNPortList(int, int uid, B::JBNPortInfoSeq& info, const Ice::Current&) override
    {
        Record("IConfigReport.GetJBNPortList");
        std::lock_guard lock(g_mutex);
        const auto it = g_ports.find(uid);
        info = it != g_ports.end() ? it->second.ports : B::JBNPortInfoSeq{};
        return it != g_ports.end() ? it->second.answer : FakeAnswer{}.answer;
    }
};

class CControllerProperties final : public B::ISystemControllerProperties
{
public:
    int GetAll(int, std::string& serial, std::string& version, const Ice::Current&) override
    {
        Record("ISystemControllerProperties.GetAll");
        std::lock_guard lock(g_mutex);
        // Before SetController has run, these are empty strings and the answer is the default
        // failure.
        serial = g_controller.serial;
        version = g_controller.version;
        return g_controller.answer;
    }
    int GetThresholdNames(int, B::tagThresholdNames& names, const Ice::Current&) override
    {
        Record("ISystemControllerProperties.GetThresholdNames");
        names = {};
        return 0;
    }
    int PutThresholdNames(int, B::tagThresholdNames, const Ice::Current&) override
    {
        Record("ISystemControllerProperties.PutThresholdNames");
        return 0;
    }
};

// A port's latest plan from the records of the case; the rest of the interface is not served.
class CPlanEdit final : public B::IMonitoringPlanEdit
{
public:
    // Cuts a plan that is longer than the caller's size, unlike GetQNBList, which refuses. The
    // edit version is 1 with or without a record.
    int GetLatest(int uid, int, short size, short& sizeOut, int& editVersion,
                  B::MONITORING_PLAN_HEADER_TAG& header, B::PlanMeasSeq& measurements,
                  const Ice::Current&) override
    {
        Record("IMonitoringPlanEdit.GetLatest");
        std::lock_guard lock(g_mutex);
        editVersion = 1;
        const auto it = g_plans.find(uid);
        if (it == g_plans.end())
        {
            sizeOut = 0;
            header = {};
            measurements.clear();
            return FakeAnswer{}.answer;
        }
        header = it->second.header;
        measurements = it->second.measurements;
        // Shortens the copy and not the record. Ten measurements with a size of 4 give the first
        // four and a sizeOut of 4, under the answer that was set; a negative size gives none.
        if (static_cast<int>(measurements.size()) > size)
            measurements.resize(static_cast<size_t>(std::max<short>(size, 0)));
        sizeOut = static_cast<short>(measurements.size());
        return it->second.answer;
    }
    int GetVersioned(int, int, B::MONITORING_PLAN_REV_TAG, short, short& sizeOut,
                     B::MONITORING_PLAN_HEADER_TAG&, B::PlanMeasSeq&, const Ice::Current&) override
    {
        sizeOut = 0;
        return NotServed("GetVersioned");
    }
    int VerifyAndModify(int, int, int, B::MONITORING_PLAN_HEADER_TAG, short, B::PlanMeasSeq,
                        const Ice::Current&) override
    {
        return NotServed("VerifyAndModify");
    }
    int GetDefault(int, int&, B::MONITORING_PLAN_HEADER_TAG&, B::MONITORING_PLAN_MEAS_TAG&,
                   const Ice::Current&) override
    {
        return NotServed("GetDefault");
    }
    int SetDefault(int, B::MONITORING_PLAN_HEADER_TAG, B::MONITORING_PLAN_MEAS_TAG,
                   const Ice::Current&) override
    {
        return NotServed("SetDefault");
    }
    int VerifyAndSetDefault(int, int, B::MONITORING_PLAN_HEADER_TAG, B::MONITORING_PLAN_MEAS_TAG,
                            const Ice::Current&) override
    {
        return NotServed("VerifyAndSetDefault");
    }
    int ValidMonitoringPlan(int, int, const Ice::Current&) override
    {
        return NotServed("ValidMonitoringPlan");
    }
    int MPGetVersionNumber(int, int, int&, B::MONITORING_PLAN_REV_TAG&, const Ice::Current&) override
    {
        return NotServed("MPGetVersionNumber");
    }

private:
    // The call is still logged, and can be delayed, before it is turned down, so a test sees that
    // it arrived even though it was not served.
    static int NotServed(const char* operation)
    {
        Record(std::string("IMonitoringPlanEdit.") + operation);
        return static_cast<int>(0x80004001u); // E_NOTIMPL
    }
};

class CPing final : public B::IZephrinPingZP
{
public:
    int Ping(const Ice::Current&) override
    {
        Record("IZephrinPingZP.Ping");
        return 0;
    }
};

struct FakeClass
{
    const char* name;
    CLSID clsid;
    const char* progId;
    const char* versionIndependentProgId;
};

const std::vector<FakeClass>& FakeClasses()
{
    // Static, because Main hands each class's maker a reference to its entry, and that has to stay
    // valid for as long as objects can be made.
    static const std::vector<FakeClass> classes{
        {"QNBManager", CLSID_QNBManagerCentral, "QNBManager.QNBManager.1", "QNBManager.QNBManager"},
        {"ZDAManager", CLSID_ZDAManagerCentral, "ZDAManager.ZDAManager.1", "ZDAManager.ZDAManager"},
        {"JBNManager", CLSID_JBNManagerCentral, "JBNManager.JBNManager.1", "JBNManager.JBNManager"},
        {"JBNPortManager", CLSID_JBNPortManagerCentral, "JBNPortManager.JBNPortManager.1",
         "JBNPortManager.JBNPortManager"},
        {"SystemControllerManager", CLSID_SystemControllerManagerCentral,
         "SystemControllerManager.SystemControllerManager.1",
         "SystemControllerManager.SystemControllerManager"},
    };
    return classes;
}

// Gives one object its facets by the class's name. QNBManager and JBNManager match none of the
// branches and get just the control and the ping facet.
HRESULT MakeFake(const FakeClass& fake, zp::remote::CObjectFacets& made)
{
    std::string leaveOut;
    {
        std::lock_guard lock(g_mutex);
        // Copied under the lock so that the facets can be made without holding it.
        leaveOut = g_leaveOut;
    }
    auto add = [&](const std::string& iid, std::shared_ptr<Ice::Object> servant)
    {
        if (iid != leaveOut)
            made.facets[iid] = std::move(servant);
    };
    // Set directly and not through add, so LeaveOut cannot remove the control and the test keeps
    // its hold on the fake.
    made.facets["IFakeCentral"] = std::make_shared<CControl>();
    add("IZephrinPingZP", std::make_shared<CPing>());
    const std::string name = fake.name;
    if (name == "JBNPortManager")
    {
        add("IJBNPortProperties", std::make_shared<CPortProperties>());
        add("IWendleData", std::make_shared<CWendleData>());
        add("IMonitoringPlanEdit", std::make_shared<CPlanEdit>());
    }
    else if (name == "ZDAManager")
        add("IZDAManagement", std::make_shared<CZDAManagement>());
    else if (name == "SystemControllerManager")
    {
        add("IProcessEvent", std::make_shared<CProcessEvent>());
        add("IConfigReport", std::make_shared<CConfigReport>());
        add("ISystemControllerProperties", std::make_shared<CControllerProperties>());
    }
    // Notes the end of the object in the call log, such as "released ZDAManager". The name is
    // captured by value, because the local one is gone by then.
    made.destroyed = [name]
    {
        std::lock_guard lock(g_mutex);
        g_calls.push_back("released " + name);
    };
    return S_OK;
}

// The role's link beside the helpers' program (the program itself would start as no role).
std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink writes no closing zero, so the count it returns has to be used as the length of the
    // text.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    const std::string program(buffer, static_cast<std::size_t>(n));
    // The system names the program itself and not the link it was started by, so the last part is
    // replaced: "/x/bin/helpers" becomes "/x/bin/zp_yarrowfen_fakecentral".
    return program.substr(0, program.rfind('/') + 1) + "zp_yarrowfen_fakecentral";
}
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    // Registers the classes and ends without starting the remote run time. The first failure ends
    // it with 1, and the classes registered before it stay registered.
    if (argc == 2 && std::strcmp(argv[1], "-RegServer") == 0)
    {
        const std::string path = ExecutablePath();
        for (const FakeClass& fake : FakeClasses())
        {
            zp::com::ClassRegistration registration;
            registration.clsid = fake.clsid;
            registration.description = fake.name;
            registration.progId = fake.progId;
            registration.versionIndependentProgId = fake.versionIndependentProgId;
            if (FAILED(zp::com::RegisterLocalServer(registration, path)))
                return 1;
        }
        return 0;
    }
    zp::remote::CMessageLoop loop;
    if (FAILED(zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                      &loop, zp::remote::ProcessRole::Server)))
        return 1;
    (void)zp::remote::CoRegisterMessageFilter(std::make_shared<CFakeFilter>());
    // The filter is in place before the first class is registered, so even the first call goes
    // through it. The captured reference points into the static list of classes and so stays valid
    // while the server runs.
    for (const FakeClass& fake : FakeClasses())
        (void)zp::remote::CoRegisterClassObject(
            fake.clsid, [&fake](zp::remote::CObjectFacets& made) { return MakeFake(fake, made); }, nullptr);
    zp::remote::RunServer(&loop);
    (void)zp::remote::CoRegisterMessageFilter(nullptr);
    // Comes last: the filter is taken out while the run time is still up.
    zp::remote::CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::yarrowfen_fakecentral
