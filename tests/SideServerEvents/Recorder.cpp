/*
 * Runs a command interpreter on the apartment thread while a second thread reads standard input.
 * RunRecorder posts each line to the message loop, CRecorder::Run executes it against the objects
 * and sinks held by name, and the answer or the exception's text is printed. Incoming events end
 * in CRecordingSink::Called, which prints through the same Print. The registries of sink kinds and
 * commands have no lock, and an entry must be registered before a line uses it.
 */
#include "Recorder.h"

#include "Remote/Activation.h"
#include "Remote/MessageLoop.h"
#include "Remote/RemoteConnectionPoint.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include <Ice/Communicator.h>
#include <Ice/Proxy.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zp::sideserver::test
{
namespace
{
using namespace zp::remote;

std::mutex g_printMutex;
bool g_quiet = false; // apartment thread only

// Text and newline go out in one write under the lock, so lines don't mix. The flush is needed
// because stdout is fully buffered on a pipe, and the reader would otherwise wait for an answer
// still in the buffer.
void Print(const std::string& line)
{
    std::lock_guard lock(g_printMutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct SinkKind
{
    std::string facet;
    SinkMaker make;
};
// The map is a local static, built on first use, so registering works at any point of program
// start, static initialization included.
std::map<std::string, SinkKind>& SinkKinds()
{
    static std::map<std::string, SinkKind> kinds;
    return kinds;
}
std::map<std::string, ObjectCommand>& Commands()
{
    static std::map<std::string, ObjectCommand> commands;
    return commands;
}

// Goes through unsigned long because a failure such as 8004020A is too large for a positive int.
// The prefix 0x is optional; text that is not hex throws, which Run turns into an error line.
HRESULT ParseHResult(const std::string& text)
{
    return static_cast<HRESULT>(std::stoul(text, nullptr, 16));
}

// Every call reaches it on the apartment thread, as the commands run.
class CRecordingSink final : public CSinkBehaviour
{
public:
    explicit CRecordingSink(std::string name) : m_name(std::move(name)) {}

    HRESULT Called(const std::string& text) override
    {
        // The work is taken out before it runs, so it happens once, and a call that arrives while
        // it is still running does not start it again. Its line is printed even after quiet.
        if (auto inside = std::exchange(m_inside, nullptr))
            Print("call " + m_name + " unadvise " + HexHResult(inside()));
        // Sleeps on the apartment thread itself, so commands and other sinks' calls wait as well.
        if (m_stallMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_stallMs));
        HRESULT hr = S_OK;
        // With a count of 2, the next two calls answer m_answer and the third answers S_OK again.
        // A count of -1 is never decremented, so it lasts until the next Answer.
        if (m_answerLeft != 0)
        {
            hr = m_answer;
            if (m_answerLeft > 0)
                --m_answerLeft;
        }
        if (!g_quiet)
            Print("call " + m_name + " " + text + " " + HexHResult(hr));
        return hr;
    }

    void Answer(HRESULT hr, int count)
    {
        m_answer = hr;
        m_answerLeft = count > 0 ? count : -1;
    }
    void Stall(int ms) { m_stallMs = ms; }
    void Inside(std::function<HRESULT()> work) { m_inside = std::move(work); }

private:
    const std::string m_name;
    HRESULT m_answer = S_OK;
    int m_answerLeft = 0; // -1: every call
    int m_stallMs = 0;
    std::function<HRESULT()> m_inside;
};

struct Object
{
    std::shared_ptr<CRemoteObject> owner; // null for an attached object
    std::shared_ptr<Ice::ObjectPrx> proxy;
};
struct Sink
{
    std::shared_ptr<CRecordingSink> behaviour;
    std::shared_ptr<Ice::ObjectPrx> proxy;
};

class CRecorder
{
public:
    explicit CRecorder(CMessageLoop& loop) : m_loop(loop) {}

    // A failed command costs one error line, not the process: an unknown name, for example, prints
    // "error advise no object x" and the next command runs as usual.
    void Run(const std::string& line)
    {
        std::istringstream in(line);
        std::string word;
        in >> word;
        try
        {
            Print(Command(word, in));
        }
        catch (const std::exception& e)
        {
            Print("error " + word + " " + e.what());
        }
    }

    // Needs the run time still up, since it releases the owned objects and unexports the sinks;
    // RunRecorder therefore calls it before Uninitialize.
    void Clear()
    {
        m_objects.clear();
        for (auto& [name, sink] : m_sinks)
            UnexportObject(sink.proxy);
        m_sinks.clear();
    }

private:
    std::string Command(const std::string& word, std::istringstream& in)
    {
        std::string a, b, c;
        if (word == "create")
        {
            in >> a >> b;
            CLSID clsid;
            HRESULT hr = CLSIDFromText(b, &clsid);
            std::shared_ptr<CRemoteObject> object;
            if (SUCCEEDED(hr))
                hr = CreateInstanceEx(clsid, {}, 0, nullptr, &object);
            if (SUCCEEDED(hr))
                m_objects[a] = Object{object, object->Object()};
            return "create " + a + " " + HexHResult(hr);
        }
        if (word == "proxy")
        {
            in >> a;
            return "proxy " + a + " " + Find(a).proxy->ice_toString();
        }
        if (word == "attach")
        {
            in >> a;
            // Takes the whole rest of the line, because a proxy's text contains spaces; std::ws
            // first skips the blank after the name.
            std::getline(in >> std::ws, b);
            auto proxy = CRemoteRuntime::Communicator()->stringToProxy(b);
            const HRESULT hr = AttachCallbacks(proxy);
            if (SUCCEEDED(hr))
                m_objects[a] = Object{nullptr, proxy};
            return "attach " + a + " " + HexHResult(hr);
        }
        if (word == "release")
        {
            in >> a;
            m_objects.erase(a);
            return "release " + a;
        }
        if (word == "sink")
        {
            in >> a >> b;
            const auto kind = SinkKinds().find(b);
            if (kind == SinkKinds().end())
                return "error sink unknown kind " + b;
            auto behaviour = std::make_shared<CRecordingSink>(a);
            CObjectFacets facets;
            facets.facets[kind->second.facet] = kind->second.make(behaviour);
            auto proxy = ExportObject(std::move(facets));
            m_names[proxy->ice_getIdentity().name] = a;
            m_sinks[a] = Sink{behaviour, proxy};
            return "sink " + a;
        }
        if (word == "advise")
        {
            in >> a >> b >> c;
            // The word null passes a null sink on to Advise, so a test can see how the point
            // answers it.
            std::shared_ptr<Ice::ObjectPrx> sink = c == "null" ? nullptr : FindSink(c).proxy;
            std::unique_ptr<CRemoteConnectionPoint> point;
            HRESULT hr = CRemoteConnectionPoint::Find(Find(a).proxy, b, point);
            DWORD cookie = 0;
            if (SUCCEEDED(hr))
                hr = point->Advise(sink, &cookie);
            return "advise " + c + " " + HexHResult(hr) + " " + std::to_string(cookie);
        }
        if (word == "unadvise")
        {
            DWORD cookie = 0;
            in >> a >> b >> cookie;
            return "unadvise " + HexHResult(Unadvise(Find(a).proxy, b, cookie));
        }
        if (word == "enum")
        {
            in >> a >> b;
            std::unique_ptr<CRemoteConnectionPoint> point;
            HRESULT hr = CRemoteConnectionPoint::Find(Find(a).proxy, b, point);
            std::vector<CRemoteConnectionPoint::Connection> connections;
            if (SUCCEEDED(hr))
                hr = point->EnumConnections(connections);
            std::string line = "enum " + HexHResult(hr);
            for (const auto& connection : connections)
            {
                // A connection without a sink, or with an identity this process did not export,
                // shows as "?". Two connections may thus print as "enum 0x00000000 s1:1 ?:2".
                const auto name =
                    connection.sink ? m_names.find(connection.sink->ice_getIdentity().name) : m_names.end();
                line += " " + (name == m_names.end() ? std::string("?") : name->second) + ":" +
                        std::to_string(connection.cookie);
            }
            return line;
        }
        if (word == "answer")
        {
            int count = 0;
            in >> a >> b >> count;
            FindSink(a).behaviour->Answer(ParseHResult(b), count);
            return "answer " + a;
        }
        if (word == "stall")
        {
            int ms = 0;
            in >> a >> ms;
            FindSink(a).behaviour->Stall(ms);
            return "stall " + a;
        }
        if (word == "inside")
        {
            std::string what, obj, point;
            DWORD cookie = 0;
            in >> a >> what >> obj >> point >> cookie;
            if (what != "unadvise")
                return "error inside " + what;
            // Looked up now rather than in the later call: an unknown object fails this command,
            // and the stored work keeps its own copy of the proxy, so it outlasts a release of the
            // object.
            auto proxy = Find(obj).proxy;
            FindSink(a).behaviour->Inside([proxy, point, cookie] { return Unadvise(proxy, point, cookie); });
            return "inside " + a;
        }
        if (word == "quiet")
        {
            g_quiet = true;
            return "quiet";
        }
        if (word == "pid")
            return "pid " + std::to_string(::getpid());
        if (word == "exit")
        {
            m_loop.Quit();
            return "exit";
        }
        // Reached only when no built-in word matched, so a registered command cannot replace a
        // built-in one. Its first argument must name a known object, or Find throws before the
        // command runs. The arguments refer to the stream by reference and are valid only during
        // the call.
        const auto command = Commands().find(word);
        if (command == Commands().end())
            return "error unknown command " + word;
        in >> a;
        CommandArgs args{Find(a).proxy, in, [this](const std::string& name) { return FindSink(name).proxy; }};
        return command->second(args);
    }

    // Looks the point up afresh by interface name, so no point object has to be kept between
    // commands. Being static, it can run from a sink's stored work without a pointer to the
    // recorder.
    static HRESULT Unadvise(const std::shared_ptr<Ice::ObjectPrx>& object, const std::string& iid,
                            DWORD cookie)
    {
        std::unique_ptr<CRemoteConnectionPoint> point;
        HRESULT hr = CRemoteConnectionPoint::Find(object, iid, point);
        return SUCCEEDED(hr) ? point->Unadvise(cookie) : hr;
    }

    // The reference points into the map and is valid until that entry is erased or the map
    // cleared.
    const Object& Find(const std::string& name) const
    {
        const auto found = m_objects.find(name);
        if (found == m_objects.end())
            throw std::runtime_error("no object " + name);
        return found->second;
    }
    const Sink& FindSink(const std::string& name) const
    {
        const auto found = m_sinks.find(name);
        if (found == m_sinks.end())
            throw std::runtime_error("no sink " + name);
        return found->second;
    }

    CMessageLoop& m_loop;
    std::map<std::string, Object> m_objects;
    std::map<std::string, Sink> m_sinks;
    std::map<std::string, std::string> m_names; // sink identity -> sink name
};
} // namespace

void RegisterSinkKind(const std::string& kind, const std::string& facet, SinkMaker make)
{
    SinkKinds()[kind] = SinkKind{facet, std::move(make)};
}

void RegisterCommand(const std::string& name, ObjectCommand command)
{
    Commands()[name] = std::move(command);
}

std::string HexHResult(HRESULT hr)
{
    // Needs 11 characters: the prefix, eight digits and the terminator. The cast shows a negative
    // HRESULT as its bit pattern, so -2147220982 becomes 0x8004020A.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

int RunRecorder(int argc, char* argv[])
{
    CMessageLoop loop;
    if (const HRESULT hr = CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, &loop,
                                                      ProcessRole::Client);
        FAILED(hr))
    {
        std::fprintf(stderr, "recorder: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    CRecorder recorder(loop);
    // Commands run as window work: one after the other, never inside another command's call, while the
    // sinks' calls run whenever the apartment pumps.
    std::thread input(
        [&]
        {
            for (std::string line; std::getline(std::cin, line);)
            {
                // The line is copied into the work, since the reader goes on to overwrite its own
                // while the work is still queued.
                loop.PostMessage([&recorder, line] { recorder.Run(line); });
                // Stops reading at once; otherwise this thread could block in getline on an input
                // that stays open, and the join below would not return.
                if (line == "exit")
                    return;
            }
            // End of input ends the recorder like exit does, so it does not outlive a test that
            // closes the pipe.
            loop.PostMessage([&loop] { loop.Quit(); });
        });
    loop.Run();
    recorder.Clear();
    CRemoteRuntime::Uninitialize();
    input.join();
    return 0;
}
} // namespace zp::sideserver::test
