// Automation documents: the GUI programs' document objects that another program creates by ProgID, as the
// class library's CreateDispatch did. Every creation starts a new process of the class's program (the
// LocalServer32 of the class registry) and reaches its document over a private endpoint:
//
//   creator                                            program ("PATH -Automation")
//   CreateAutomationDocument --fork, fd 3 = pipe----->  CRemoteRuntime::Initialize (client settings)
//                                                       PublishAutomationDocument: adapter on 127.0.0.1,
//            <--"PID PROXY\n" on the pipe--------------  identity Document/<128 random bits>
//   facet call (Modal) --TLS, first connection------->  servant on the apartment thread
//   last reference: ObjectControl::Release ---------->  the hook: the program ends unless under user control
//
// The identity travels only through the pipe: never on the command line, in the environment or a log. The
// first connection that reaches the document is its creator's; the document answers any other as an unknown
// object, and is released when that connection closes (a dead creator is noticed within the connection
// time-out). The program runs in a session of its own as the creator's grandchild: it outlives its creator,
// and no zombie stays behind.
#pragma once

#include "Com/ClassRegistration.h"
#include "Com/HResult.h"
#include "Remote/ServerObjects.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Ice
{
class ObjectPrx;
}

namespace zp::remote
{
class CRemoteObject;

// Creator side. Starts the program of the class named by progIdOrClsidText (a ProgID or "{...}") and asks
// its document for the interface iid (facet name). object keeps the document (its last reference sends
// Release); itf is the facet's proxy. Results: CO_E_CLASSSTRING for an unknown ProgID; REGDB_E_CLASSNOTREG
// when the class has no LocalServer32; CO_E_SERVER_EXEC_FAILURE when the program cannot be started, ends
// before it answers, answers a malformed line or nothing within Zephrin.AutomationStartTimeout ms (default
// 20000) -- a started program is then ended; zp::com::ActivationErrorText says why; E_NOINTERFACE when the
// document lacks iid (the document is released). On an apartment thread the wait is modal. Needs the
// remoting run time.
HRESULT CreateAutomationDocument(std::string_view progIdOrClsidText, const std::string& iid,
                                 std::shared_ptr<CRemoteObject>* object,
                                 std::shared_ptr<Ice::ObjectPrx>* itf) noexcept;

// Program side. Serves document (its facets by interface name; the default facet is the layer's
// ObjectControl) and hands its proxy to the creator through descriptor 3, which is closed then. Call once,
// after CRemoteRuntime::Initialize, on the apartment thread. When the document is released (Release, or the
// creator's connection closes) document.destroyed runs when given; otherwise the program ends (the quit set
// by SetProgramQuit, or the message loop's Quit) unless it is under user control. E_UNEXPECTED when the
// program was not started by a creator (no descriptor 3) or a document is already published.
HRESULT PublishAutomationDocument(CObjectFacets document);

// Under user control the program outlives the release of its document (set when it shows its window).
void SetUserControl(bool userControl);
bool UserControl();
// How the release of the document ends a program under no user control (a Qt program: QCoreApplication's
// quit). Without one the apartment's message loop quits, or the process exits when it has none.
void SetProgramQuit(std::function<void()> quit);
// True while the published document is held by its creator.
bool AutomationDocumentHeld();

// Registers the class of an automation document served by the program at executablePath (LocalServer32,
// the ProgIDs with CurVer, and the "Programmable" mark), or removes that registration.
HRESULT RegisterAutomationDocument(const zp::com::ClassRegistration& registration,
                                   std::string_view executablePath);
HRESULT UnregisterAutomationDocument(const zp::com::ClassRegistration& registration);

namespace detail
{
// Ends the creator's document links (CRemoteRuntime::Uninitialize).
void ShutdownAutomation();
} // namespace detail
} // namespace zp::remote
