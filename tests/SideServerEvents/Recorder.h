// The recorder client: a client process that a test drives through its standard input, one command a line,
// and that answers one line a command on its standard output (the first word is the command's). It creates
// objects by class id, exports recording sinks, advises them on the objects' connection points, makes the
// calls of the commands and prints every call its sinks receive ("call SINK METHOD ARGS 0xHRESULT": every
// line of a sink starts with "call "). A sink can be told to stall, to answer a given HRESULT, or to unadvise
// a connection inside its next call. Killed (SIGKILL) or stopped (SIGSTOP) it plays a dead client. Test code
// only.
//
// Commands (OBJ, SINK: names the test chooses; POINT: an outgoing interface; HR: hex):
//   create OBJ CLSID           -> create OBJ HR               the object, kept until release or exit
//   proxy OBJ                  -> proxy OBJ TEXT              the object's proxy as text
//   attach OBJ TEXT            -> attach OBJ HR               an object another client created
//   release OBJ                -> release OBJ
//   sink SINK KIND             -> sink SINK                   a recording sink of a kind (RegisterSinkKind)
//   advise OBJ POINT SINK|null -> advise SINK HR COOKIE       through CRemoteConnectionPoint, as a client
//   unadvise OBJ POINT COOKIE  -> unadvise HR
//   enum OBJ POINT             -> enum HR SINK:COOKIE...      ("?" for a sink of another process)
//   answer SINK HR [COUNT]     -> answer SINK                 the next COUNT calls answer HR (0 or none: all)
//   stall SINK MS              -> stall SINK                  each call waits MS first
//   inside SINK unadvise OBJ POINT COOKIE -> inside SINK      the next call unadvises first (and prints
//                                                             "call SINK unadvise HR")
//   quiet                      -> quiet                       no more call lines
//   pid                        -> pid N
//   exit
// Calls of the objects' own interfaces are commands each server's test adds (RegisterCommand).
#pragma once

#include "Com/HResult.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace Ice
{
class Object;
class ObjectPrx;
} // namespace Ice

namespace zp::sideserver::test
{
// What a recording sink does with each call; its servants call Called and answer what it returns.
class CSinkBehaviour
{
public:
    virtual ~CSinkBehaviour() = default;
    // text: "METHOD ARGS"; prints the call line and answers S_OK or the HRESULT the test set.
    virtual HRESULT Called(const std::string& text) = 0;
};

// A sink kind: the facet (interface) name and its recording servant.
using SinkMaker = std::function<std::shared_ptr<Ice::Object>(std::shared_ptr<CSinkBehaviour>)>;
void RegisterSinkKind(const std::string& kind, const std::string& facet, SinkMaker make);

// A command on an object: the object's proxy, the rest of the line and the recorder's sinks by name (the
// exported object; throws for an unknown name); answers the output line.
struct CommandArgs
{
    std::shared_ptr<Ice::ObjectPrx> object;
    std::istringstream& in;
    std::function<std::shared_ptr<Ice::ObjectPrx>(const std::string& name)> sink;
};
using ObjectCommand = std::function<std::string(CommandArgs& args)>;
// "NAME OBJ ARGS..." runs command on the object named OBJ.
void RegisterCommand(const std::string& name, ObjectCommand command);

// "0x8004020A"
std::string HexHResult(HRESULT hr);

// Runs the recorder: the run time as a single-threaded client, the commands until exit or the end of input.
int RunRecorder(int argc, char* argv[]);
} // namespace zp::sideserver::test
