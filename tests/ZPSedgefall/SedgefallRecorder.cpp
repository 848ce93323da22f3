// The recorder client with the alarm server's sink and calls:
//   sink SINK alarms             a recording IAlarmUpdate sink; its lines:
//                                "NewAlarm|UpdateAlarm|ActiveAlarm ID UID ACK REQUIRED CURRENT HIGHEST
//                                SOURCE", "DeleteAlarm ID UID EVENT", "UpdateSource UID NAME", "Ping"
//   sendactive OBJ TOKEN      -> sendactive HR
//   security OBJ TOKEN        -> security HR
//   ping OBJ                  -> ping HR
// and the commands of Recorder.h. Test code only.
#include "Remote/Modal.h"

#include "Recorder.h"
#include "SEDGEFALLLib.h"

#include <Ice/Ice.h>

#include <memory>
#include <string>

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

class CAlarmSink final : public A::IAlarmUpdate
{
public:
    explicit CAlarmSink(std::shared_ptr<CSinkBehaviour> b) : m_b(std::move(b)) {}
    int NewAlarm(A::ALARMDISPLAYINFO d, const Ice::Current&) override
    {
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
};

std::shared_ptr<A::IAlarmManagerPrx> Manager(const std::shared_ptr<Ice::ObjectPrx>& object)
{
    return Ice::uncheckedCast<A::IAlarmManagerPrx>(object->ice_facet("IAlarmManager"));
}
} // namespace

int main(int argc, char* argv[])
{
    RegisterSinkKind("alarms", "IAlarmUpdate", [](auto b) { return std::make_shared<CAlarmSink>(b); });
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
