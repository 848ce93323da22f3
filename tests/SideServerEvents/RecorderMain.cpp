// The recorder client with the connection-point tests' sinks and calls:
//   sink SINK events | other   a sink of ITestEvents, or one that serves only IOtherEvents
//   fire OBJ N                 -> fire HR MS                       ITestEventSource::Fire, MS its time
//   fireall OBJ N              -> fireall HR MS HR...              ITestEventSource::FireAll
//   advisebare OBJ SINK        -> advisebare HR                    ITestEventSource::AdviseBare
//   bare OBJ N                 -> bare HR MS                       ITestEventSource::BareCalls
//   counters OBJ               -> counters HR LIVE SINKS SYNCCALLS PID
// and the commands of Recorder.h. Test code only.
#include "Remote/Modal.h"

#include "Recorder.h"
#include "SideServerEventsTest.h"

#include <Ice/Ice.h>

#include <chrono>
#include <memory>
#include <string>

namespace helper::sideserver_events_recorder
{
namespace
{
using namespace zp::sideserver::test;
using zp::remote::Modal;

class CEventsSink final : public ZpSideEventsTest::ITestEvents
{
public:
    explicit CEventsSink(std::shared_ptr<CSinkBehaviour> b) : m_b(std::move(b)) {}
    int OnTestEvent(int n, const Ice::Current&) override
    {
        return m_b->Called("OnTestEvent " + std::to_string(n));
    }

private:
    std::shared_ptr<CSinkBehaviour> m_b;
};

class COtherSink final : public ZpSideEventsTest::IOtherEvents
{
public:
    explicit COtherSink(std::shared_ptr<CSinkBehaviour> b) : m_b(std::move(b)) {}
    int OnOther(int n, const Ice::Current&) override { return m_b->Called("OnOther " + std::to_string(n)); }

private:
    std::shared_ptr<CSinkBehaviour> m_b;
};

std::shared_ptr<ZpSideEventsTest::ITestEventSourcePrx> Source(const std::shared_ptr<Ice::ObjectPrx>& object)
{
    return Ice::uncheckedCast<ZpSideEventsTest::ITestEventSourcePrx>(object->ice_facet("ITestEventSource"));
}

// "NAME HR MS" for one timed call.
template <class Call> std::string Timed(const std::string& name, Call&& call)
{
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = Modal(call);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    return name + " " + HexHResult(hr) + " " + std::to_string(ms);
}
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    RegisterSinkKind("events", "ITestEvents", [](auto b) { return std::make_shared<CEventsSink>(b); });
    RegisterSinkKind("other", "IOtherEvents", [](auto b) { return std::make_shared<COtherSink>(b); });
    RegisterCommand("fire",
                    [](CommandArgs& args)
                    {
                        int n = 0;
                        args.in >> n;
                        return Timed("fire", [&] { return Source(args.object)->Fire(n); });
                    });
    RegisterCommand("fireall",
                    [](CommandArgs& args)
                    {
                        int n = 0;
                        args.in >> n;
                        ZpSideEventsTest::HResultSeq results;
                        std::string line =
                            Timed("fireall", [&] { return Source(args.object)->FireAll(n, results); });
                        for (const int hr : results)
                            line += " " + HexHResult(hr);
                        return line;
                    });
    RegisterCommand("advisebare",
                    [](CommandArgs& args)
                    {
                        std::string name;
                        args.in >> name;
                        auto sink = args.sink(name);
                        return "advisebare " +
                               HexHResult(Modal([&] { return Source(args.object)->AdviseBare(sink); }));
                    });
    RegisterCommand("bare",
                    [](CommandArgs& args)
                    {
                        int n = 0;
                        args.in >> n;
                        return Timed("bare", [&] { return Source(args.object)->BareCalls(n); });
                    });
    RegisterCommand("counters",
                    [](CommandArgs& args)
                    {
                        int live = 0, sinks = 0, sync = 0, pid = 0;
                        const HRESULT hr =
                            Modal([&] { return Source(args.object)->Counters(live, sinks, sync, pid); });
                        return "counters " + HexHResult(hr) + " " + std::to_string(live) + " " +
                               std::to_string(sinks) + " " + std::to_string(sync) + " " + std::to_string(pid);
                    });
    return RunRecorder(argc, argv);
}
} // namespace helper::sideserver_events_recorder
