// The recorder client with the hierarchy model's sinks and calls:
//   sink SINK tree | firmware | restore     a sink of IHierarchyNotify, IQNBFirmwareStatusNotify or
//                                           IQNBRestoreNotify
//   send OBJ TOKEN                -> send HR                  IHierarchy::SendHierarchy
//   ping OBJ                      -> ping HR                  IZephrinPingCM::Ping
//   failadd OBJ UID HR            -> failadd                  the tree sinks answer HR to NotifyAdd(UID, ...)
//   onadd OBJ UID TOKEN TARGET ALARM -> onadd                 the next NotifyAdd(UID, ...) a tree sink gets
//                                                             first calls UpdateState(TOKEN, TARGET, ALARM,
//                                                             1, 0, 1, 0, 0) on OBJ (line "call SINK
//                                                             reentered HR")
//   own OBJ SINK                  -> own HR                   a second object of the class, held apart, with
//                                                             the tree sink SINK advised on it
//   releaseon OBJ UID             -> releaseon                the next NotifyAdd(UID, ...) a tree sink gets
//                                                             first releases that second object ("call SINK
//                                                             released")
//   sink SINK events              a sink of the connection-point tests' ITestEvents (the benchmark's
//   baseline) advisebare OBJ SINK COUNT     -> advisebare HR            ITestEventSource::AdviseBare(SINK),
//   COUNT times
// and the commands of Recorder.h. Test code only.
#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteConnectionPoint.h"

#include "PIMBROOKLib.h"
#include "Recorder.h"
#include "SideServerEventsTest.h"

#include <Ice/Ice.h>

#include <map>
#include <memory>
#include <string>

namespace helper::pimbrook_recorder
{
namespace
{
using namespace zp::sideserver::test;
using zp::remote::Modal;
namespace P = Zephrin::Pimbrook;

// Maps a UID to the answer for NotifyAdd. Every tree sink shares it. Nothing erases an entry, so
// it holds for each later add of that UID until another failadd overwrites it.
std::map<int, HRESULT> g_failAdd; // apartment thread only
// One armed UpdateState call: uid is the add that triggers it, the other fields are what the call
// needs. The proxy is made when the command runs, so the callback has no object to look up.
struct Reentry
{
    int uid = 0;
    int target = 0;
    std::shared_ptr<P::IHierarchyUpdatePrx> update;
    int token = 0;
    int alarm = 0;
};
// A single slot, null when nothing is armed. A second onadd before the trigger replaces the first.
std::unique_ptr<Reentry> g_onAdd;
std::shared_ptr<zp::remote::CRemoteObject> g_own; // the second object of "own"
// Keeps its value after a release. The check on g_own in NotifyAdd stops a second release while no
// second object is held.
int g_releaseOn = -1;

// Puts a space before each value, so the result can follow a method name directly: "NotifyDelete"
// + Join({7}) gives "NotifyDelete 7". An empty list gives an empty text.
std::string Join(std::initializer_list<int> values)
{
    std::string text;
    for (const int v : values)
        text += " " + std::to_string(v);
    return text;
}

// Each method reports its call through the shared behaviour object and returns what Called
// answers. Only NotifyAdd can do more: call back into the server, release the second object, or
// replace the answer.
class CTreeSink final : public P::IHierarchyNotify
{
public:
    explicit CTreeSink(std::shared_ptr<CSinkBehaviour> b) : m_b(std::move(b)) {}
    int NotifyAdd(int uid, int parentUid, int type, int alarm, int agg, int online, int connected,
                  int enabled, int limits, int broadcast, std::string name, const Ice::Current&) override
    {
        // The re-entrant call and the release come before the add itself is reported, so their
        // lines precede the NotifyAdd line.
        if (g_onAdd && g_onAdd->uid == uid)
        {
            // Moving the request out empties g_onAdd before the call. A NotifyAdd for the same UID
            // that arrives during UpdateState therefore does not call again, and the local pointer
            // keeps the proxy and arguments alive until the call returns.
            const auto reentry = std::move(g_onAdd);
            const HRESULT hr = Modal(
                [&] {
                    return reentry->update->UpdateState(reentry->token, reentry->target, reentry->alarm, 1, 0,
                                                        1, 0, 0);
                });
            // The result of the nested call is only reported; it does not change what this
            // NotifyAdd answers.
            m_b->Called("reentered " + HexHResult(hr));
        }
        // Drops the reference while the server's NotifyAdd is still waiting for its answer, which
        // is the situation releaseon sets up. Without an object from own, the UID match does
        // nothing.
        if (g_own && g_releaseOn == uid)
        {
            g_own.reset();
            m_b->Called("released");
        }
        const HRESULT hr = m_b->Called(
            "NotifyAdd" +
            Join({uid, parentUid, type, alarm, agg, online, connected, enabled, limits, broadcast}) + " " +
            name);
        // Looked up after Called, so a refused add is still reported. After failadd with UID 10
        // and 80004005, the add of 10 is recorded and then answered with 80004005; other UIDs get
        // the answer from Called.
        const auto fail = g_failAdd.find(uid);
        return fail != g_failAdd.end() ? fail->second : hr;
    }
    int NotifyDelete(int uid, const Ice::Current&) override
    {
        return m_b->Called("NotifyDelete" + Join({uid}));
    }
    int NotifyName(int uid, std::string name, const Ice::Current&) override
    {
        return m_b->Called("NotifyName" + Join({uid}) + " " + name);
    }
    int NotifyState(int uid, int alarm, int agg, int online, int connected, int enabled, int limits,
                    int broadcast, const Ice::Current&) override
    {
        return m_b->Called("NotifyState" +
                           Join({uid, alarm, agg, online, connected, enabled, limits, broadcast}));
    }
    int NotifyQNBAutosort(int value, const Ice::Current&) override
    {
        return m_b->Called("NotifyQNBAutosort" + Join({value}));
    }
    int Ping(const Ice::Current&) override { return m_b->Called("Ping"); }

private:
    std::shared_ptr<CSinkBehaviour> m_b;
};

class CFirmwareSink final : public P::IQNBFirmwareStatusNotify
{
public:
    explicit CFirmwareSink(std::shared_ptr<CSinkBehaviour> b) : m_b(std::move(b)) {}
    int NotifyQNBFirmwareStatus(int uid, int status, const Ice::Current&) override
    {
        return m_b->Called("NotifyQNBFirmwareStatus" + Join({uid, status}));
    }

private:
    std::shared_ptr<CSinkBehaviour> m_b;
};

class CRestoreSink final : public P::IQNBRestoreNotify
{
public:
    explicit CRestoreSink(std::shared_ptr<CSinkBehaviour> b) : m_b(std::move(b)) {}
    int QNBRestoreTaskBegin(int src, int task, const Ice::Current&) override
    {
        return m_b->Called("QNBRestoreTaskBegin" + Join({src, task}));
    }
    int QNBRestoreJBNStatus(int src, int jbn, short start, short end, const Ice::Current&) override
    {
        // The two shorts widen to int without narrowing, so they may stand in the braced list
        // beside the ints.
        return m_b->Called("QNBRestoreJBNStatus" + Join({src, jbn, start, end}));
    }

private:
    std::shared_ptr<CSinkBehaviour> m_b;
};

class CEventsSink final : public ZpSideEventsTest::ITestEvents
{
public:
    explicit CEventsSink(std::shared_ptr<CSinkBehaviour> b) : m_b(std::move(b)) {}
    int OnTestEvent(int n, const Ice::Current&) override { return m_b->Called("OnTestEvent" + Join({n})); }

private:
    std::shared_ptr<CSinkBehaviour> m_b;
};

// The cast is unchecked and contacts no server, so an object lacking the facet shows up as a
// failure of the first call, not here. The object must not be null.
template <class Prx> std::shared_ptr<Prx> As(const std::shared_ptr<Ice::ObjectPrx>& object, const char* facet)
{
    return Ice::uncheckedCast<Prx>(object->ice_facet(facet));
}
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    // Sink kinds and commands are all registered before RunRecorder is entered at the end of Main.
    // A new one belongs above that call.
    RegisterSinkKind("tree", "IHierarchyNotify", [](auto b) { return std::make_shared<CTreeSink>(b); });
    RegisterSinkKind("firmware", "IQNBFirmwareStatusNotify",
                     [](auto b) { return std::make_shared<CFirmwareSink>(b); });
    RegisterSinkKind("restore", "IQNBRestoreNotify",
                     [](auto b) { return std::make_shared<CRestoreSink>(b); });
    RegisterCommand("send",
                    [](CommandArgs& args)
                    {
                        // A missing or non-numeric token leaves 0, and the call is still made with
                        // it.
                        int token = 0;
                        args.in >> token;
                        auto tree = As<P::IHierarchyPrx>(args.object, "IHierarchy");
                        return "send " + HexHResult(Modal([&] { return tree->SendHierarchy(token); }));
                    });
    RegisterCommand("ping",
                    [](CommandArgs& args)
                    {
                        auto ping = As<P::IZephrinPingCMPrx>(args.object, "IZephrinPingCM");
                        return "ping " + HexHResult(Modal([&] { return ping->Ping(); }));
                    });
    RegisterCommand("onadd",
                    [](CommandArgs& args)
                    {
                        // The object comes first, as for every object command.
                        auto reentry = std::make_unique<Reentry>();
                        // The text order differs from the order of the fields: "10 5 0 3" after
                        // the object means UID 10, token 5, target 0, alarm 3.
                        args.in >> reentry->uid >> reentry->token >> reentry->target >> reentry->alarm;
                        reentry->update = As<P::IHierarchyUpdatePrx>(args.object, "IHierarchyUpdate");
                        g_onAdd = std::move(reentry);
                        return std::string("onadd");
                    });
    RegisterCommand("failadd",
                    [](CommandArgs& args)
                    {
                        // "failadd OBJ UID HR"
                        int uid = 0;
                        // Read as text because the value is hexadecimal.
                        std::string hr;
                        args.in >> uid >> hr;
                        // Parsed as unsigned since a failure code such as 80004005 does not fit a
                        // positive 32-bit int; the cast then gives the negative HRESULT. Text
                        // without hex digits makes std::stoul throw. The object of the command
                        // plays no part: the entry counts for all tree sinks.
                        g_failAdd[uid] = static_cast<HRESULT>(std::stoul(hr, nullptr, 16));
                        return std::string("failadd");
                    });
    RegisterCommand("own",
                    [](CommandArgs& args)
                    {
                        std::string name;
                        args.in >> name;
                        std::shared_ptr<zp::remote::CRemoteObject> object;
                        // Each later step runs only if the one before succeeded, so object and
                        // point are used only once they have been set, and the first failure is
                        // what the command answers.
                        HRESULT hr = zp::remote::CreateInstanceEx(CLSID_Pimbrookel, {}, 0, nullptr, &object);
                        std::unique_ptr<zp::remote::CRemoteConnectionPoint> point;
                        if (SUCCEEDED(hr))
                            hr = zp::remote::CRemoteConnectionPoint::Find(object->Object(),
                                                                          "IHierarchyNotify", point);
                        DWORD cookie = 0;
                        if (SUCCEEDED(hr))
                            hr = point->Advise(args.sink(name), &cookie);
                        // Kept only once the sink is advised. After a failure the new object goes
                        // away with this local pointer and an earlier g_own stays; after a success
                        // the earlier one is replaced.
                        if (SUCCEEDED(hr))
                            g_own = object;
                        return "own " + HexHResult(hr);
                    });
    RegisterSinkKind("events", "ITestEvents", [](auto b) { return std::make_shared<CEventsSink>(b); });
    RegisterCommand("advisebare",
                    [](CommandArgs& args)
                    {
                        std::string name;
                        // Stays 1 when the command names no count. A count of 0 makes no call and
                        // answers S_OK.
                        int count = 1;
                        args.in >> name >> count;
                        auto source =
                            As<ZpSideEventsTest::ITestEventSourcePrx>(args.object, "ITestEventSource");
                        auto sink = args.sink(name);
                        HRESULT hr = S_OK;
                        // Passes the same sink proxy each time and stops at the first failure:
                        // with a count of 3 and a failing second call, two calls are made and that
                        // failure is answered.
                        for (int i = 0; i < count && SUCCEEDED(hr); ++i)
                            hr = Modal([&] { return source->AdviseBare(sink); });
                        return "advisebare " + HexHResult(hr);
                    });
    RegisterCommand("releaseon",
                    [](CommandArgs& args)
                    {
                        // May come before or after own, because NotifyAdd compares both the UID
                        // and g_own only when an add arrives.
                        args.in >> g_releaseOn;
                        return std::string("releaseon");
                    });
    return RunRecorder(argc, argv);
}
} // namespace helper::pimbrook_recorder
