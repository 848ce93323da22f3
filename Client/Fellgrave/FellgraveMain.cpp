// Fellgrave, the enhanced alarm view of one port: registers its document at every start; started by a
// client's automation launch ("-Automation"), or by "/RegServer" or "-RegServer" alone to register only.
#include "Client/Fellgrave/EADocServant.h"
#include "Client/Fellgrave/EADocument.h"
#include "Client/Fellgrave/EADrivers.h"
#include "Client/Fellgrave/EAGraphView.h"
#include "Client/Fellgrave/EAMainFrame.h"
#include "Client/Fellgrave/FellgraveCommandLine.h"
#include "Client/Fellgrave/RemoteEAServer.h"

#include "Common/ZPUIMsgFilter.h"

#include "Com/ClassRegistry.h"
#include "Registry/SiteFolder.h"
#include "Remote/Automation.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/Security.h"
#include "Remote/StartError.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "Fellgrave.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <strings.h>

namespace
{
constexpr const char* kEaOleInitFailed =
    "OLE initialization failed.  Make sure that the OLE libraries are the "
    "correct version.";

// Collects the class identity under which the document is registered. The versioned ProgID is the
// plain one with ".1" appended.
zp::com::ClassRegistration FellgraveRegistration()
{
    zp::com::ClassRegistration registration;
    (void)GUIDFromString(Zephrin::Fellgrave::CLSIDFellgrave, &registration.clsid);
    registration.description = "ZPEnha Document";
    static const std::string versioned = Zephrin::Fellgrave::ProgIDFellgrave + ".1";
    registration.progId = versioned;
    registration.versionIndependentProgId = Zephrin::Fellgrave::ProgIDFellgrave;
    return registration;
}

void FellgraveOnSignal(int)
{
    QCoreApplication::exit(0);
}
} // namespace

int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Registered at every start, so that the class registry names this build.
    std::error_code ec;
    // The error_code overload does not throw; when the link cannot be read, self is an empty
    // string and the registration is still attempted.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // A failed registration is only reported on stderr and does not stop the start.
    if (const HRESULT hr = zp::remote::RegisterAutomationDocument(FellgraveRegistration(), self); FAILED(hr))
        std::fprintf(stderr, "Fellgrave: registration failed: %s\n", HResultText(hr).c_str());
    // Decided before QApplication exists, so a register-only start needs no display and no remote
    // runtime.
    if (EAIsRegisterOnly(args))
        return 0;
    // The switch counts only as the sole argument; with a second argument beside it the start is
    // an ordinary one and shows the window.
    const bool automated = args.size() == 1 && strcasecmp(args[0].c_str(), "-Automation") == 0;

    // Must exist before the runtime is started, because the failure path below already opens a
    // message box. QApplication removes the options it knows from argv, which does not touch args,
    // copied earlier.
    QApplication qapp(argc, argv);
    zp::remote::CQtApartment apartment;
    if (FAILED(zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                      &apartment, zp::remote::ProcessRole::Client)))
    {
        std::string text = kEaOleInitFailed;
        if (const std::string reason = zp::remote::LastStartError(); !reason.empty())
            text += "\n" + reason;
        std::fprintf(stderr, "Fellgrave: %s\n", text.c_str());
        (void)zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK);
        return 1;
    }
    (void)CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // The inner block bounds the lifetime of the server, launcher, document and frame: all of them
    // are gone before Uninitialize ends the runtime they work on.
    int status = 0;
    {
        CRemoteEAServer server;
        CEADriverLauncher launcher;
        ZP_CEADoc doc(server, launcher);
        auto* graphs = new ZP_CEAGraphView(doc);
        auto frame = std::make_unique<ZP_CEAMainFrame>(
            doc, graphs, [graphs](int command) { return graphs->OnCommand(command); });
        // Frame and graph view need each other, so the second half of the link is made here, once
        // both exist. The lambda holds a plain pointer that is valid only until frame.reset()
        // below.
        graphs->SetMenu([frame = frame.get()](int command)
                        { return frame->FindCommand(static_cast<UINT>(command)); });
        std::signal(SIGTERM, FellgraveOnSignal);
        std::signal(SIGINT, FellgraveOnSignal);
        zp::remote::SetProgramQuit([] { QCoreApplication::exit(0); });
        // No busy dialogs; the wait cursor stays while an outgoing call waits.
        CZPUIMsgFilterScope filter;
        bool run = true;
        if (automated)
        {
            // An automation start publishes the document instead of showing the window here. If
            // publishing fails, the event loop is skipped and the exit status is 1, but the
            // clean-up below still runs.
            zp::remote::CObjectFacets document;
            document.facets["IFellgrave"] = MakeFellgraveDocument(doc, *frame);
            if (const HRESULT hr = zp::remote::PublishAutomationDocument(document); FAILED(hr))
            {
                std::fprintf(stderr, "Fellgrave: the document could not be published: %s\n",
                             HResultText(hr).c_str());
                status = 1;
                run = false;
            }
        }
        else
        {
            frame->ApplyPlacement();
            frame->show();
        }
        if (run)
            (void)qapp.exec();
        // The quit paths are taken off before the frame is destroyed, and the frame goes before
        // the document it was built on.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        zp::remote::SetProgramQuit(nullptr);
        frame.reset();
    }
    zp::remote::CRemoteRuntime::Uninitialize();
    return status;
}
