// The recorder client with the notification server's broadcast sinks and calls:
//   sink SINK message          a sink of IMessageOut ("call SINK SendMessage TEXT", "call SINK Ping")
//   broadcast OBJ TOKEN [TEXT] -> broadcast HR RESULT   IBroadcastMessage::SendBroadcast ("\n" in TEXT
//                                                       sends a line break)
//   ping OBJ                   -> ping HR               IZephrinPingNS::Ping
//   sink SINK events           a sink of the connection-point tests' ITestEvents ("call SINK OnTestEvent N"),
//                              for the broadcast benchmark's bare calls
//   advisebare OBJ SINK        -> advisebare HR         ITestEventSource::AdviseBare on an attached object of
//                                                       the events test server
// and the commands of Recorder.h. Test code only.
#include "Remote/Modal.h"

#include "NETTLEBYLib.h"
#include "Recorder.h"
#include "SideServerEventsTest.h"

#include <Ice/Ice.h>

#include <memory>
#include <string>

namespace helper::nettleby_recorder
{
namespace
{
using namespace zp::sideserver::test;
using zp::remote::Modal;
namespace N = Zephrin::Nettleby;

class CMessageSink final : public N::IMessageOut
{
public:
    explicit CMessageSink(std::shared_ptr<CSinkBehaviour> b) : m_b(std::move(b)) {}
    int SendMessage(std::string text, const Ice::Current&) override
    {
        // One line per call: line breaks of the text are written as \n.
        std::string line;
        for (const char c : text)
            line += c == '\n' ? std::string("\\n") : std::string(1, c);
        return m_b->Called("SendMessage " + line);
    }
    int Ping(const Ice::Current&) override { return m_b->Called("Ping"); }

private:
    std::shared_ptr<CSinkBehaviour> m_b;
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
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    RegisterSinkKind("message", "IMessageOut", [](auto b) { return std::make_shared<CMessageSink>(b); });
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
    RegisterCommand("broadcast",
                    [](CommandArgs& args)
                    {
                        int token = 0;
                        args.in >> token;
                        std::string text;
                        std::getline(args.in, text);
                        if (!text.empty() && text[0] == ' ')
                            text.erase(0, 1);
                        for (std::size_t at = 0; (at = text.find("\\n", at)) != std::string::npos; ++at)
                            text.replace(at, 2, "\n");
                        auto broadcast = Ice::uncheckedCast<N::IBroadcastMessagePrx>(
                            args.object->ice_facet("IBroadcastMessage"));
                        int result = -1;
                        const HRESULT hr =
                            Modal([&] { return broadcast->SendBroadcast(token, text, result); });
                        return "broadcast " + HexHResult(hr) + " " + std::to_string(result);
                    });
    RegisterCommand("ping",
                    [](CommandArgs& args)
                    {
                        auto ping = Ice::uncheckedCast<N::IZephrinPingNSPrx>(
                            args.object->ice_facet("IZephrinPingNS"));
                        return "ping " + HexHResult(Modal([&] { return ping->Ping(); }));
                    });
    return RunRecorder(argc, argv);
}
} // namespace helper::nettleby_recorder
