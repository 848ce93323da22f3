// The recorder client with the alarm server's sink and calls:
//   sink SINK alarms             a recording IAlarmUpdate sink; its lines:
//                                "NewAlarm|UpdateAlarm|ActiveAlarm ID UID ACK REQUIRED CURRENT HIGHEST
//                                SOURCE", "DeleteAlarm ID UID EVENT", "UpdateSource UID NAME", "Ping"
//   sendactive OBJ TOKEN      -> sendactive HR
//   security OBJ TOKEN        -> security HR
//   ping OBJ                  -> ping HR
//   sink SINK stamped            as "alarms", and each NewAlarm's arrival time (CLOCK_MONOTONIC) is kept
//   stamps OBJ                -> stamps ID:NANOSECONDS...    the kept arrivals of every stamped sink, taken
//   sink SINK events             a sink of the connection-point tests' ITestEvents, for the benchmark's bare
//   calls advisebare OBJ SINK       -> advisebare HR               ITestEventSource::AdviseBare on an
//   attached object
// and the commands of Recorder.h. Test code only.
#include "Remote/Modal.h"

#include "Recorder.h"
#include "SEDGEFALLLib.h"
#include "SideServerEventsTest.h"

#include <Ice/Ice.h>

#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace helper::sedgefall_recorder
{
namespace
{
using namespace zp::sideserver::test;
using zp::remote::Modal;
namespace A = Zephrin::Sedgefall;

std::string Text(const A::ALARMDISPLAYINFO& d)
{
    return std::to_string(d.ID) + " " + std::to_string(d.UID) + " " + std::to_string(d.ACK) + " " +
           std::to_string(d.ACK_REQUIRED) + " " + std::to_string(d.CURRENT_TYPE) + " " +
           std::to_string(d.HIGHEST_TYPE) + " " + d.SOURCE;
}

// The arrivals of NewAlarm at the stamped sinks: the id and the monotonic clock's nanoseconds, which the
// benchmark compares with the times NewAlarm returned in its own process.
std::mutex g_stampMutex;
std::vector<std::pair<int, std::int64_t>> g_stamps;

std::int64_t MonotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class CAlarmSink final : public A::IAlarmUpdate
{
public:
    CAlarmSink(std::shared_ptr<CSinkBehaviour> b, bool stamped) : m_b(std::move(b)), m_stamped(stamped) {}
    int NewAlarm(A::ALARMDISPLAYINFO d, const Ice::Current&) override
    {
        if (m_stamped)
        {
            const auto now = MonotonicNanoseconds();
            std::lock_guard lock(g_stampMutex);
            g_stamps.emplace_back(d.ID, now);
        }
        return m_b->Called("NewAlarm " + Text(d));
    }
    int UpdateAlarm(A::ALARMDISPLAYINFO d, const Ice::Current&) override
    {
        return m_b->Called("UpdateAlarm " + Text(d));
    }
    int ActiveAlarm(A::ALARMDISPLAYINFO d, const Ice::Current&) override
    {
        return m_b->Called("ActiveAlarm " + Text(d));
    }
    int DeleteAlarm(int id, int uid, int event, const Ice::Current&) override
    {
        return m_b->Called("DeleteAlarm " + std::to_string(id) + " " + std::to_string(uid) + " " +
                           std::to_string(event));
    }
    int UpdateAck(int id, int, int, std::string, int, const Ice::Current&) override
    {
        return m_b->Called("UpdateAck " + std::to_string(id));
    }
    int UpdateSource(int uid, std::string name, const Ice::Current&) override
    {
        return m_b->Called("UpdateSource " + std::to_string(uid) + " " + name);
    }
    int Ping(const Ice::Current&) override { return m_b->Called("Ping"); }

private:
    std::shared_ptr<CSinkBehaviour> m_b;
    bool m_stamped;
};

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

std::shared_ptr<A::IAlarmManagerPrx> Manager(const std::shared_ptr<Ice::ObjectPrx>& object)
{
    return Ice::uncheckedCast<A::IAlarmManagerPrx>(object->ice_facet("IAlarmManager"));
}
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    RegisterSinkKind("alarms", "IAlarmUpdate", [](auto b) { return std::make_shared<CAlarmSink>(b, false); });
    RegisterSinkKind("stamped", "IAlarmUpdate", [](auto b) { return std::make_shared<CAlarmSink>(b, true); });
    RegisterSinkKind("events", "ITestEvents", [](auto b) { return std::make_shared<CEventsSink>(b); });
    RegisterCommand("advisebare",
                    [](CommandArgs& args)
                    {
                        std::string name;
                        args.in >> name;
                        auto sink = args.sink(name);
                        auto source = Ice::uncheckedCast<ZpSideEventsTest::ITestEventSourcePrx>(
                            args.object->ice_facet("ITestEventSource"));
                        return "advisebare " + HexHResult(Modal([&] { return source->AdviseBare(sink); }));
                    });
    RegisterCommand("stamps",
                    [](CommandArgs&)
                    {
                        std::vector<std::pair<int, std::int64_t>> taken;
                        {
                            std::lock_guard lock(g_stampMutex);
                            taken.swap(g_stamps);
                        }
                        std::string line = "stamps";
                        for (const auto& [id, ns] : taken)
                            line += " " + std::to_string(id) + ":" + std::to_string(ns);
                        return line;
                    });
    RegisterCommand("sendactive",
                    [](CommandArgs& args)
                    {
                        int token = 0;
                        args.in >> token;
                        return "sendactive " +
                               HexHResult(
                                   Modal([&] { return Manager(args.object)->SendActiveAlarms(token); }));
                    });
    RegisterCommand("security",
                    [](CommandArgs& args)
                    {
                        int token = 0;
                        args.in >> token;
                        return "security " +
                               HexHResult(Modal([&] { return Manager(args.object)->UpdateSecurity(token); }));
                    });
    RegisterCommand("ping",
                    [](CommandArgs& args)
                    {
                        auto ping = Ice::uncheckedCast<A::IZephrinPingASPrx>(
                            args.object->ice_facet("IZephrinPingAS"));
                        return "ping " + HexHResult(Modal([&] { return ping->Ping(); }));
                    });
    return RunRecorder(argc, argv);
}
} // namespace helper::sedgefall_recorder
