// Carrowmoss, the report program: started by a creation of "Report.Document" ("-Automation"), or by hand
// with "-Regserver" / "-Unregserver". It registers its document at every start, migrates its settings, and
// ends by itself after the preview or the print job.
#include "Client/Carrowmoss/MainFrame.h"
#include "Client/Carrowmoss/ReportDoc.h"
#include "Client/Carrowmoss/ReportDocument.h"
#include "Client/Carrowmoss/ReportSettings.h"
#include "Client/Carrowmoss/ReportView.h"

#include "Com/ClassRegistry.h"
#include "Common/CommandLineInfoKes.h"
#include "Registry/SiteFolder.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/StartError.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "Carrowmoss.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace
{
constexpr const char* kReportOleInitFailed =
    "OLE initialization failed.  Make sure that the OLE libraries are "
    "the correct version.";

// Identity of the automation document, built in one place so that registering and unregistering
// work on the same class id and ProgIDs.
zp::com::ClassRegistration ReportRegistration()
{
    zp::com::ClassRegistration registration;
    (void)GUIDFromString(Zephrin::Carrowmoss::CLSIDReportDocument, &registration.clsid);
    registration.description = "Report Document";
    // The versioned ProgID is the plain one plus ".1", so "Report.Document" gives
    // "Report.Document.1". Being static, the joined text outlives the return of this function.
    static const std::string versioned = Zephrin::Carrowmoss::ProgIDReportDocument + ".1";
    registration.progId = versioned;
    registration.versionIndependentProgId = Zephrin::Carrowmoss::ProgIDReportDocument;
    return registration;
}

} // namespace

int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    CCommandLineInfoKes cmd;
    cmd.ParseCommandLine(argc, argv);
    // Runs before the switches are acted on, so even a start that only registers or unregisters
    // migrates the settings.
    carrowmoss::MigrateReportSettings();
    std::error_code ec;
    // The overload with an error code does not throw; if the link cannot be read, the path is
    // empty.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // Must come before the registration below, which would otherwise put the entries straight
    // back.
    if (cmd.m_nShellCommand == CCommandLineInfoKes::AppUnregister && !cmd.m_bRegisterOnly)
    {
        (void)zp::remote::UnregisterAutomationDocument(ReportRegistration()); // silently
        return 0;
    }
    // Registration at every start.
    if (const HRESULT hr = zp::remote::RegisterAutomationDocument(ReportRegistration(), self); FAILED(hr))
    {
        std::fprintf(stderr, "Carrowmoss: registration failed: %s (%s)\n", HResultText(hr).c_str(),
                     zp::com::ActivationErrorText().c_str());
        // A failed registration is fatal only when registering was the whole task; an automated
        // start reports it and goes on.
        if (cmd.m_bRegisterOnly)
            return 1;
    }
    if (cmd.m_bRegisterOnly)
        return 0;
    // Checked after registration, so a plain start by hand still registers the document, then ends
    // with 2 before any Qt object exists.
    if (!cmd.m_bRunAutomated)
    {
        std::fprintf(stderr, "Carrowmoss: started by a creation of Report.Document (-Automation), or with "
                             "-Regserver / -Unregserver\n");
        return 2;
    }
    // Declared ahead of the apartment and the window, so it is destroyed after both; widgets need
    // a living QApplication.
    QApplication qapp(argc, argv);
    zp::remote::CQtApartment apartment;
    if (FAILED(zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                      &apartment, zp::remote::ProcessRole::Client)))
    {
        std::string text = kReportOleInitFailed;
        if (const std::string reason = zp::remote::LastStartError(); !reason.empty())
            text += "\n" + reason;
        std::fprintf(stderr, "Carrowmoss: %s\n", text.c_str());
        return 1;
    }
    // Declared outside the block, because the block's end destroys the document facets, report,
    // view and frame, in that order, while the runtime is still initialized.
    int status = 0;
    {
        carrowmoss::CMainFrame frame;
        // The program closes through the message loop, never from inside a call that is still running.
        const auto closeProgram = [&] { QTimer::singleShot(0, &qapp, [] { QCoreApplication::exit(0); }); };
        carrowmoss::CReportView view(frame, closeProgram);
        view.SetPdfFolder(carrowmoss::ReportPdfFolder());
        view.SetOnPreviewShown([] { zp::remote::SetUserControl(true); });
        carrowmoss::CReportDoc doc;
        // The report reaches the window and the view only through these three hooks: set the
        // caption, show the report, close the program. They capture by reference, so the report is
        // declared after the objects they use.
        doc.SetHooks({[&](const std::string& caption)
                      { frame.setWindowTitle(QString::fromStdString(caption)); },
                      [&](const std::string& path, const std::vector<std::string>& images, bool hasImages)
                      { view.ShowReport(path, images, hasImages); },
                      closeProgram});
        frame.SetPrintCommand([&] { view.PrintHidden(); });
        frame.SetPrintSetupCommand([&] { view.PrintSetup(); });
        frame.SetOnClose([&] { view.EndPreview(); });
        // Set before publishing, so a quit request finds a handler as soon as clients can reach
        // the document. An empty function replaces it after the loop, and it is cleared once the
        // runtime is down.
        zp::remote::SetProgramQuit([] { QCoreApplication::exit(0); });
        zp::remote::CObjectFacets document;
        document.facets["IReportDocument"] = carrowmoss::MakeReportDocument(doc, view);
        // On failure the message loop is skipped and the exit code becomes 1, but the cleanup
        // below still runs.
        if (const HRESULT hr = zp::remote::PublishAutomationDocument(document); FAILED(hr))
        {
            std::fprintf(stderr, "Carrowmoss: the document could not be published: %s\n",
                         HResultText(hr).c_str());
            status = 1;
        }
        else
            (void)qapp.exec();
        // A release that arrives after the program ended itself (a print job) has nothing more to end.
        zp::remote::SetProgramQuit([] {});
        doc.DeleteFiles(); // also when the loop ended another way
    }
    zp::remote::CRemoteRuntime::Uninitialize();
    zp::remote::SetProgramQuit(nullptr);
    return status;
}
