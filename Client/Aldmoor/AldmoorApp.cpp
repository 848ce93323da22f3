/*
 * Runs the client from start to exit: it starts the remoting layer, logs in, builds the services,
 * the document and the main window, and takes them down again in a set order. InitInstance wraps
 * StartUp, whose steps build on each other; ExitInstance undoes them, and the destructor releases
 * whatever is left. In between, the object handles the application-wide commands, whose handlers
 * look up their dialogs when they run, and holds the login session, the security token and the
 * server account. A logout is an exit with a flag set, which makes ExitInstance launch the program
 * again.
 */
#include "Client/Aldmoor/AldmoorApp.h"

#include "Client/Aldmoor/AboutDlg.h"
#include "Client/Aldmoor/Admin/AdminBroadcastSink.h"
#include "Client/Aldmoor/AlarmMessageBox.h"
#include "Client/Aldmoor/Alarms/AudibleAlarm.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/ClientRegUpdater.h"
#include "Client/Aldmoor/ClientText.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/DemodAnalyzerDriver.h"
#include "Client/Aldmoor/Events/EventViewDlg.h"
#include "Client/Aldmoor/LocateDialogs.h"
#include "Client/Aldmoor/LoginDlg.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/MapThreshold.h"
#include "Client/Aldmoor/Modems/BroadcastDefaultPropertiesDlg.h"
#include "Client/Aldmoor/OptionsDlg.h"
#include "Client/Aldmoor/PaneFactory.h"
#include "Client/Aldmoor/Reports/PageSetup.h"
#include "Client/Aldmoor/Reports/ReportAnimate.h"
#include "Client/Aldmoor/Snapshots/SavedDataDlg.h"
#include "Client/Aldmoor/SplashDlg.h"
#include "Client/Aldmoor/Tree/TreeDialogHooks.h"
#include "Client/Aldmoor/Units/QNBCmdProc.h"
#include "Common/ClientLog.h"
#include "Common/CommandLineInfoKes.h"
#include "Common/FormatMessageText.h"
#include "Common/PumpWaitingMessages.h"
#include "Common/RegistryUtil.h"
#include "Common/UiMessageBoxService.h"
#include "Common/ZPInterfaceHelper.h"
#include "Common/ZPRemoteServerClock.h"
#include "Common/ZPUIMsgFilter.h"
#include "Registry/RegistryKey.h"
#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/StartError.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"
#include "ViewerHelp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace
{
// Set by the constructor and cleared by the destructor, but only if it still names that object.
CAldmoorApp* g_pApp = nullptr;

void Message(UINT nID)
{
    zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(nID), zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}
} // namespace

CAldmoorApp::CAldmoorApp()
{
    AddAldmoorStrings();
    g_pApp = this;
    InstallClientSessionProvider(this);
    // The handler captures this, so the destructor removes it before anything else.
    SetIdleHandler([this](LONG lCount) { return OnIdle(lCount); });
    m_pMessageBoxes = std::make_unique<CUiMessageBoxService>();
    // The service is installed as a raw pointer to a member, so it has to be taken out again
    // before the member dies.
    SetMessageBoxService(m_pMessageBoxes.get());
    // A silent one without settings, so that the Silence Alarms handlers have an object before the
    // login. StartUp replaces it, which is why the handlers go through the member and do not keep
    // a pointer.
    m_pAudibleAlarm = std::make_unique<CAudibleAlarm>();
    OnCommand(ID_OPTIONS, [this] { OnOptions(); });
    OnCommand(ID_SILENCE_ALARMS, [this] { m_pAudibleAlarm->Stop(); });
    OnUpdateCommandUI(ID_SILENCE_ALARMS,
                      [this](zp::ui::CCmdUI* ui) { ui->Enable(m_pAudibleAlarm->IsPlaying()); });
    OnCommand(ID_IMPORT_QAM_DATA,
              [this] { RunImportQamData(m_demodImportLauncher, GetSecurityToken(), GetServerName()); });
    // Stays grey until InitInstance has installed the launcher.
    OnUpdateCommandUI(ID_IMPORT_QAM_DATA,
                      [this](zp::ui::CCmdUI* ui) { ui->Enable(m_demodImportLauncher ? TRUE : FALSE); });
    OnCommand(ID_DEFAULT_BROADCAST_PROPERTIES, [this] { OnDefaultProperties(); });
    OnCommand(ID_SNAPSHOTS, [this] { OnSnapshots(); });
    OnCommand(ID_EVENT_LOG, [this] { OnEventLog(); });
    OnUpdateCommandUI(ID_EVENT_LOG,
                      [this](zp::ui::CCmdUI* ui) { ui->Enable(m_pEventViewDlg ? TRUE : FALSE); });
    OnUpdateCommandUI(ID_SNAPSHOTS,
                      [this](zp::ui::CCmdUI* ui) { ui->Enable(m_pSavedDataDlg ? TRUE : FALSE); });
    OnUpdateCommandUI(ID_DEFAULT_BROADCAST_PROPERTIES,
                      [this](zp::ui::CCmdUI* ui) { ui->Enable(m_defaultPropertiesFactory ? TRUE : FALSE); });
    OnCommand(ID_APP_ABOUT, [this] { ShowAboutBox(); });
    OnCommand(ID_PAGE_SETUP,
              [this]
              {
                  if (m_pPageSetup)
                      (void)m_pPageSetup->DoModal();
              });
    OnCommand(ID_LOGOUT, [this] { OnLogout(); });
    OnCommand(ID_LOCATE_DEVICE, [this] { OnLocateDevice(); });
    OnCommand(ID_LOCATE_DEVICE_BY_NAME, [this] { OnLocateDeviceByName(); });
    for (const UINT nID : {ID_LOCATE_DEVICE, ID_LOCATE_DEVICE_BY_NAME})
        OnUpdateCommandUI(nID, [](zp::ui::CCmdUI* ui) { ui->Enable(GetLocateDialogs() != nullptr); });
    OnCommand(ID_HELP_CONTENTS, [this] { WinHelp(0); });
    OnCommand(ID_HELP_INDEX, [this] { WinHelp(0); });
    OnCommand(ID_APP_EXIT,
              [this]
              {
                  // Closing the frame, and not quitting directly, gives it the chance to save its
                  // state or to refuse.
                  if (m_pMainFrame)
                      m_pMainFrame->close();
              });
}

// Works both after ExitInstance and without it: resetting an empty pointer does nothing, and the
// runtime flag is already false if ExitInstance ended the runtime.
CAldmoorApp::~CAldmoorApp()
{
    SetIdleHandler({});
    SetMessageBoxService(nullptr);
    delete m_pLocateByNameDlg;
    delete m_pAlarmNotice; // its destroyed signal clears the pointer
    // ExitInstance normally ran; whatever it did not release goes here in the same order.
    m_pBroadcastSink.reset();
    m_pSavedDataDlg.reset();
    SetTreeEventLogRunner({});
    m_pEventViewDlg.reset();
    // The frame goes before the document, because it was built with a reference to it.
    m_pMainFrame.reset();
    // Its settings go back through the profile key, while the members that name it still live.
    m_pAudibleAlarm.reset();
    m_pDoc.reset();
    m_pCommandRouter.reset();
    m_pLoginSession.reset();
    FreeServerInfo();
    m_pingList.RemoveAll();
    // Another provider may have been installed since; only this object's own entry is removed.
    if (GetClientSessionProvider() == this)
        InstallClientSessionProvider(nullptr);
    if (m_bOwnRuntime)
        zp::remote::CRemoteRuntime::Uninitialize();
    if (g_pApp == this)
        g_pApp = nullptr;
}

// The driver object is made at the first import and kept, while its dispatch is connected for each
// import and detached afterwards. If it cannot be connected, the import ends here without a
// message of its own.
void CAldmoorApp::LaunchDemodImport(const std::string& strPath, long lToken, const std::string& strServer)
{
    if (!m_demodViewer)
        m_demodViewer = std::make_unique<CDemodAnalyzerDriver>();
    if (!m_demodViewer->CreateDispatch(zp::ui::LoadResString(IDS_DEMOD_DOCUMENT)))
        return;
    m_demodViewer->LaunchDemodAnalyzerImport(strPath, lToken, strServer);
    m_demodViewer->DetachDispatch();
}

void CAldmoorApp::OnSnapshots()
{
    if (!m_pSavedDataDlg)
        return;
    {
        // The inner block ends the wait cursor before the dialog opens.
        zp::ui::CWaitCursor wait;
        m_pSavedDataDlg->ClearPortFilter();
    }
    (void)m_pSavedDataDlg->DoModal();
}

void CAldmoorApp::OnEventLog()
{
    if (!m_pEventViewDlg)
        return;
    // The dialog object is reused, so sources added by the device tree's Event Log would otherwise
    // still filter the list when it is opened from the menu.
    m_pEventViewDlg->ClearSourceFilter();
    (void)m_pEventViewDlg->DoModal();
}

void CAldmoorApp::SetDefaultPropertiesDialog(DefaultPropertiesFactory factory)
{
    m_defaultPropertiesFactory = std::move(factory);
}

void CAldmoorApp::OnDefaultProperties()
{
    if (!m_defaultPropertiesFactory)
        return;
    std::unique_ptr<CDefaultPropertiesDialog> dialog;
    // Building the dialog can fail at the server, which the factory reports by throwing the result
    // code as a long. Other exception types pass through.
    try
    {
        zp::ui::CWaitCursor wait;
        dialog = m_defaultPropertiesFactory();
    }
    catch (long hr)
    {
        char code[32];
        std::snprintf(code, sizeof code, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                      static_cast<unsigned>(hr));
        zp::ui::UiMessageBox(nullptr,
                             FormatMessageText(zp::ui::LoadResString(IDS_NO_SERVER_INSTANCE), {code}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // A factory may also give null, and then nothing opens.
    if (dialog)
        (void)dialog->DoModal();
}

// Refreshes the frame's commands at count 0 and asks for one more call; the next count gives FALSE
// and ends the idle work. The refresh thus runs once per idle period.
BOOL CAldmoorApp::OnIdle(LONG lCount)
{
    if (lCount == 0)
    {
        if (m_pMainFrame)
            m_pMainFrame->OnIdleUpdateCmdUI();
        return TRUE;
    }
    return FALSE;
}

void CAldmoorApp::CreateCommandRouter()
{
    CCommandRouter::Services services;
    // The lambdas look at m_pLoginSession when called, so with no session the answer is FALSE and
    // not a dangling pointer.
    services.hasPrivilege = [this](long lPrivilege)
    { return m_pLoginSession ? m_pLoginSession->HasPrivilege(lPrivilege) : FALSE; };
    services.checkPrivilegeNow = [this](long lPrivilege)
    { return m_pLoginSession ? m_pLoginSession->CheckPrivilegeNow(lPrivilege) : FALSE; };
    services.securityToken = [this] { return GetSecurityToken(); };
    services.configReport = [this](const CHierarchyElementArray& selection)
    {
        // m_pCommandRouter is still unset while this lambda is being written into the services; it
        // is read only when a report is started, by which time the router exists.
        CCommandRouter& router = *m_pCommandRouter;
        const CElementCfgReportAnimate::Processors processors = {
            &router.GetProcessor(CCommandRouter::PROC_QNB), &router.GetProcessor(CCommandRouter::PROC_ZDA),
            &router.GetProcessor(CCommandRouter::PROC_JBN),
            &router.GetProcessor(CCommandRouter::PROC_JBN_PORT)};
        CElementCfgReportAnimate report;
        report.Start(processors, selection);
    };
    // Without a factory of a test, the client's own processors (the control units' so far).
    const CCommandRouter::ProcessorFactory& installed = GetCmdProcFactory();
    const CCommandRouter::ProcessorFactory clientFactory = [](CCommandRouter::Processor which)
    { return MakeClientCmdProc(which); };
    // An installed factory takes precedence over the client's own.
    m_pCommandRouter =
        std::make_unique<CCommandRouter>(std::move(services), installed ? installed : clientFactory);
}

BOOL CAldmoorApp::CreateMainWindow()
{
    // The document comes first, because the frame takes a reference to it. If the frame cannot be
    // created, it is dropped here and the document is left to the later clean-up.
    m_pDoc = std::make_unique<CAldmoorDoc>();
    m_pMainFrame = std::make_unique<CMainFrame>(*this, *m_pDoc);
    if (!m_pMainFrame->Create())
    {
        m_pMainFrame.reset();
        return FALSE;
    }
    return TRUE;
}

namespace
{
// Built at first use, so the order in which static objects are initialised does not matter. It
// belongs to the process, not to the application object.
std::unique_ptr<CLocateDialogs>& InstalledLocateDialogs()
{
    static std::unique_ptr<CLocateDialogs> dialogs;
    return dialogs;
}
} // namespace

CLocateDialogs* GetLocateDialogs()
{
    return InstalledLocateDialogs().get();
}

// Takes ownership and destroys the set installed before. Passing null uninstalls it, which greys
// the two locate commands again.
void SetLocateDialogs(std::unique_ptr<CLocateDialogs> dialogs)
{
    InstalledLocateDialogs() = std::move(dialogs);
}

void CAldmoorDoc::AddReportCommands()
{
    OnCommand(ID_SYSTEM_CONFIG_REPORT,
              [this]
              {
                  // The report is a local object, so it lasts only as long as Start runs.
                  CSysConfigReportAnimate report;
                  report.Start(m_pHierarchyView);
              });
}

// Gives FALSE when the element cannot be selected, which OnLocateDevice takes as "not found" and
// asks again.
BOOL CAldmoorDoc::SelectElement(long lUid)
{
    return GetPaneFactory().SelectElement(m_pHierarchyView, lUid);
}

// FALSE means that no handler was found here, which lets the caller grey the item. The three cases
// below answer this while the handlers exist but have nothing to open; everything else goes to the
// normal command map.
BOOL CAldmoorApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, zp::ui::AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // The locate commands have nothing to run until the tree's dialogs are installed.
    if ((nID == ID_LOCATE_DEVICE || nID == ID_LOCATE_DEVICE_BY_NAME) && nCode == zp::ui::CN_COMMAND &&
        GetLocateDialogs() == nullptr)
        return FALSE;
    // Nor Default Properties until its dialog is: the router's rule, which enables it for privilege 8, then
    // finds no handler and greys it.
    if (nID == ID_DEFAULT_BROADCAST_PROPERTIES && nCode == zp::ui::CN_COMMAND && !m_defaultPropertiesFactory)
        return FALSE;
    // Page Setup has its dialog from the start-up on.
    if (nID == ID_PAGE_SETUP && nCode == zp::ui::CN_COMMAND && !m_pPageSetup)
        return FALSE;
    return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CAldmoorApp::OnLocateDevice()
{
    CLocateDialogs* dialogs = GetLocateDialogs();
    if (dialogs == nullptr)
        return;
    zp::ui::CWaitCursor wait;
    long lUid = 0;
    // Repeats until an element is selected or the user leaves the dialog. lUid lives outside the
    // loop, so the dialog gets the last number back.
    while (dialogs->RunLocateDevice(m_pMainFrame.get(), lUid))
    {
        if (m_pDoc && m_pDoc->SelectElement(lUid))
            return;
        std::string text = "No device with ID %1!d! was found in the system. Please enter a new ID.";
        // The placeholder is five characters long, "%1!d!"; for the number 1234 the text reads "No
        // device with ID 1234 was found".
        text.replace(text.find("%1!d!"), 5, std::to_string(lUid));
        zp::ui::UiMessageBox(m_pMainFrame.get(), text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    }
}

void CAldmoorApp::OnLocateDeviceByName()
{
    // There is at most one such window: a second command brings the existing one to the front.
    if (m_pLocateByNameDlg != nullptr)
    {
        m_pLocateByNameDlg->activateWindow();
        m_pLocateByNameDlg->raise();
        return;
    }
    CLocateDialogs* dialogs = GetLocateDialogs();
    if (dialogs == nullptr)
        return;
    // The application keeps this pointer and deletes the window itself, in CloseLocateByNameDlg or
    // in the destructor.
    m_pLocateByNameDlg = dialogs->CreateLocateByName();
    if (m_pLocateByNameDlg != nullptr)
        m_pLocateByNameDlg->show();
}

void CAldmoorApp::CloseLocateByNameDlg()
{
    QWidget* dlg = m_pLocateByNameDlg;
    // Forgotten before the deletion, so that the next command makes a new window. deleteLater
    // waits for the event loop, which allows the call to come from one of the dialog's own
    // handlers.
    m_pLocateByNameDlg = nullptr;
    if (dlg != nullptr)
        dlg->deleteLater();
}

void CAldmoorApp::OnLogout()
{
    zp::ui::CWaitCursor wait;
    // Set before the close, and taken back if the frame refuses. Left set, it would make a later
    // ordinary exit start the program again.
    m_bRestartAfterExit = TRUE;
    // The frame saves its bars and placement as it closes; the modeless windows go with it, so that the
    // main loop ends and ExitInstance starts the program again.
    if (m_pMainFrame && !m_pMainFrame->close())
    {
        m_bRestartAfterExit = FALSE;
        return;
    }
    CloseLocateByNameDlg();
    if (m_pAlarmNotice != nullptr)
        m_pAlarmNotice->close();
    // Qt's main loop can go on while other windows are open, so they are closed before quit is
    // asked for.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void CAldmoorApp::ShowNewAlarmNotice()
{
    // The user's option decides about the notice only; the sound has its own settings.
    if (!m_bAlarmNotify)
        return;
    // Further alarms reuse the open notice, so a burst of them does not stack up windows.
    if (m_pAlarmNotice != nullptr)
    {
        m_pAlarmNotice->activateWindow();
        m_pAlarmNotice->setFocus();
        return;
    }
    auto* notice = new CAlarmMessageBox;
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // Sized before it is centred, because the position is worked out from the frame's size.
    notice->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        QRect frame = notice->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        notice->move(frame.topLeft());
    }
    // Forgotten when it goes (OK closes and deletes it).
    QObject::connect(notice, &QObject::destroyed,
                     [this, notice]
                     {
                         // Compared first, so that the end of an older notice cannot clear the
                         // pointer to a newer one. The lambda uses this without a context object,
                         // so the destructor deletes the notice while the application object still
                         // exists.
                         if (m_pAlarmNotice == notice)
                             m_pAlarmNotice = nullptr;
                     });
    m_pAlarmNotice = notice;
    notice->show();
    notice->activateWindow();
    notice->setFocus();
}

QWidget* CAldmoorApp::GetAlarmNotice() const
{
    return m_pAlarmNotice;
}

QWidget* CAldmoorApp::GetLocateByNameDlg() const
{
    return m_pLocateByNameDlg;
}

void CAldmoorApp::WinHelp(DWORD dwContext)
{
    (void)ShowViewerHelp(m_pMainFrame.get(), zp::ui::LoadResString(IDS_HELP_FILE), dwContext);
}

void CAldmoorApp::ShowAboutBox()
{
    CAboutDlg dlg(m_pMainFrame.get());
    (void)dlg.DoModal();
}

// Copies the current settings into the dialog and takes them back on OK. The order on OK is:
// members, registry, panes, bars, and last the audible alarm.
void CAldmoorApp::OnOptions()
{
    CAudibleAlarm& alarm = *m_pAudibleAlarm;
    COptionsDialog dlg(m_pMainFrame.get());
    dlg.m_bNotify = m_bAlarmNotify;
    dlg.m_bAlarmLabels = m_bDeviceAlarmTags;
    dlg.m_nUnits = m_units.GetUnits();
    // The dialog knows only on and off: a stored mode of 2 shows as on and is saved as 1 after OK.
    dlg.m_bViewAllAlarms = m_nAlarmMode != 0 ? TRUE : FALSE;
    // The frame has the true state, as the bars can be toggled elsewhere; the members stand in
    // while there is no frame.
    const BOOL bStatusBarShown = m_pMainFrame ? m_pMainFrame->IsStatusBarVisible() : m_bStatusBarShown;
    const BOOL bToolBarShown = m_pMainFrame ? m_pMainFrame->IsToolBarVisible() : m_bToolBarShown;
    m_bStatusBarShown = bStatusBarShown;
    dlg.m_bStatusBar = bStatusBarShown;
    dlg.m_bToolbar = bToolBarShown;
    dlg.m_bCritical = alarm.m_bCritical;
    dlg.m_bMajor = alarm.m_bMajor;
    dlg.m_bMinor = alarm.m_bMinor;
    dlg.m_bWarning = alarm.m_bWarning;
    dlg.m_nPlayMode = alarm.m_nPlayMode;
    dlg.m_strSoundFile = alarm.m_strSoundFile;
    dlg.m_strSoundDir = alarm.m_strSoundDir;
    // The dialog may call this on its own, before OK. It changes the alarm view only; m_nAlarmMode
    // and the registry follow after OK.
    dlg.m_onViewAllAlarms = [this](BOOL bAll)
    {
        if (m_pDoc)
            GetPaneFactory().SetShowAllAlarms(m_pDoc->m_pAlarmView, bAll);
    };
    if (dlg.DoModal() != zp::ui::IDOK)
        return;

    m_bStatusBarShown = dlg.m_bStatusBar;
    m_bToolBarShown = dlg.m_bToolbar;
    m_units.SetUnits(dlg.m_nUnits);
    m_nAlarmMode = dlg.m_bViewAllAlarms ? 1 : 0;
    m_bDeviceAlarmTags = dlg.m_bAlarmLabels;
    m_bAlarmNotify = dlg.m_bNotify;
    zp::reg::CRegistryKey key;
    // If the key cannot be opened, the new settings still apply to this session but are not
    // stored.
    if (GetAppSectionKey("Settings", key) == ERROR_SUCCESS)
    {
        (void)key.WriteDword("UnitsType", static_cast<DWORD>(m_units.GetUnits()));
        (void)key.WriteDword("DeviceAlarmTags", static_cast<DWORD>(m_bDeviceAlarmTags));
        (void)key.WriteDword("AlarmNotify", static_cast<DWORD>(m_bAlarmNotify));
        (void)key.WriteDword("AlarmMode", static_cast<DWORD>(m_nAlarmMode));
    }
    if (m_pDoc)
        GetPaneFactory().SetDeviceAlarmTags(m_pDoc->m_pHierarchyView, m_bDeviceAlarmTags);
    if (m_pMainFrame)
    {
        // Compared with the state before the dialog, so an unchanged bar is not touched.
        if (m_bStatusBarShown != bStatusBarShown)
            m_pMainFrame->ShowStatusBar(m_bStatusBarShown);
        if (m_bToolBarShown != bToolBarShown)
            m_pMainFrame->ShowToolBar(m_bToolBarShown);
    }
    // These go to the live object and reach the registry when it is destroyed. The folder is not
    // taken back, as it is a setting of the machine.
    alarm.m_bCritical = dlg.m_bCritical;
    alarm.m_bMajor = dlg.m_bMajor;
    alarm.m_bMinor = dlg.m_bMinor;
    alarm.m_bWarning = dlg.m_bWarning;
    alarm.m_nPlayMode = dlg.m_nPlayMode;
    alarm.m_strSoundFile = dlg.m_strSoundFile;
}

BOOL CAldmoorApp::QnbHasZda(long lUnitUid) const
{
    const auto it = m_mapQnbHasZda.find(lUnitUid);
    // A unit that is not in the map counts as having none.
    return it != m_mapQnbHasZda.end() ? it->second : FALSE;
}

CAldmoorApp* CAldmoorApp::Instance()
{
    // Null before the object is constructed and after it is destroyed.
    return g_pApp;
}

BOOL CAldmoorApp::InitInstance(int& argc, char* argv[])
{
    // Failure is assumed until the start has succeeded. StartUp sets 0 itself where it ends early
    // for a normal reason, so FALSE with exit code 0 is not an error.
    m_nExitCode = 1;
    SetDemodImportLauncher([this](const std::string& strPath, long lToken, const std::string& strServer)
                           { LaunchDemodImport(strPath, lToken, strServer); });
    // A factory installed before this call is kept; the import launcher above is replaced in any
    // case.
    if (!m_defaultPropertiesFactory)
        SetDefaultPropertiesDialog(
            [this]() -> std::unique_ptr<CDefaultPropertiesDialog>
            { return std::make_unique<CBroadcastDefaultPropertiesDlg>(m_pMainFrame.get()); });
    const BOOL bStarted = StartUp(argc, argv);
    if (bStarted)
        m_nExitCode = 0;
    return bStarted;
}

// The steps run in a fixed order, because each needs what came before: the registry key before the
// settings, the account before the login, the login before the server connections. On FALSE
// nothing is undone here, except the splash after a failed login; ExitInstance or the destructor
// releases the rest.
BOOL CAldmoorApp::StartUp(int& argc, char* argv[])
{
    // 2. The remoting run time (a test may have started it already in this process).
    if (!zp::remote::CRemoteRuntime::IsInitialized())
    {
        // The runtime is given a plain pointer to the apartment, so the apartment must outlive it;
        // ExitInstance resets it after Uninitialize.
        m_pApartment = std::make_unique<zp::remote::CQtApartment>();
        if (FAILED(
                zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                       m_pApartment.get(), zp::remote::ProcessRole::Client)))
        {
            // The remoting layer's own reason on a second line: a missing site is not a failed OLE.
            std::string text = zp::ui::LoadResString(IDS_OLE_INIT_FAILED);
            if (const std::string reason = zp::remote::LastStartError(); !reason.empty())
                text += "\n" + reason;
            zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
            return FALSE;
        }
        // Only the object that started the runtime may end it; one found running stays up.
        m_bOwnRuntime = true;
    }
    // 4, 5. The settings key; an older version's settings carried over once.
    SetVersionRegistryKey(IDS_REGISTRY_KEY);
    // Needs the two names that the line above has just set.
    CClientRegUpdater updater(m_strRegistryKey, m_strProfileName);
    (void)updater.Update();
    // 7. The command line.
    CCommandLineInfoKes cmdInfo;
    cmdInfo.ParseCommandLine(argc, argv);
    if (cmdInfo.m_nShellCommand == CCommandLineInfoKes::AppUnregister)
    {
        // The client registers no classes: there is nothing to remove.
        std::fprintf(stderr, "Aldmoor: nothing to unregister\n");
        m_nExitCode = 0;
        return FALSE;
    }
    if (cmdInfo.m_bRegisterOnly)
    {
        m_nExitCode = 0; // the settings were migrated (step 5)
        return FALSE;
    }
    // 8. The message filter of the start-up.
    CZPUIMsgFilterScope filter;
    // 9.
    m_bStatusBarShown = TRUE;
    m_bToolBarShown = TRUE;
    m_strTitle = zp::ui::LoadResString(IDS_MAIN_TITLE);
    m_bRestartAfterExit = FALSE;
    // Lasts until StartUp returns, on every path.
    zp::ui::CWaitCursor wait;
    // 10. The links are the site's TLS; the levels are kept for the proxies' blankets.
    (void)CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // 11.
    ResetClientLog();
    // 12, 13. The client's account and the server identity.
    if (!BuildServerInfo())
    {
        Message(IDS_SERVERINFO_MISSING);
        return FALSE;
    }
    // 14.
    m_pLoginSession = std::make_unique<CLoginSession>(*this);
    // 15. The login dialog and the splash.
    CLoginDlg loginDlg(*this);
    auto splash = std::make_unique<CSplashDlg>();
    splash->Create(false);
    // Painted at once, because the main event loop is not running yet and a queued update could
    // wait.
    splash->repaint();
    // 16. The login; the wait cursor gives way to the dialog while the user types.
    zp::ui::UiService().EndWaitCursor();
    const BOOL bLoggedIn = loginDlg.RunLogin(m_pLoginSession.get());
    // Balances the EndWaitCursor before the login. Without it the count would be one short when
    // the wait object ends its own.
    zp::ui::UiService().BeginWaitCursor();
    if (!bLoggedIn)
    {
        splash->DestroyWindow();
        // Leaving with Exit is a normal end.
        if (loginDlg.LeftWithExit())
            m_nExitCode = 0;
        return FALSE;
    }
    // 17.
    splash->repaint();
    // The user name is kept in lower case, the server name as the dialog gives it.
    m_strUserName = LowerCase(loginDlg.GetUserName());
    m_strServerName = loginDlg.GetServerName();
    InstallRemoteServerClock();
    // 18.
    (void)ReadSettings();
    // 19.
    CreateCommandRouter();
    // 20.
    if (!LoadThresholdNames())
        return FALSE;
    // 21. The audible alarm with the user's sound settings, before the broadcast sink; then the page setup
    // (its labels loaded now), the event log dialog and the Snapshots dialog (which connect to their servers
    // now).
    m_pAudibleAlarm = std::make_unique<CAudibleAlarm>([this](zp::reg::CRegistryKey& key)
                                                      { return GetAppSectionKey("AudibleAlarms", key); });
    // The sink gets a function and not a pointer, because the main window is created only further
    // down; until then the function gives null.
    m_pBroadcastSink = std::make_unique<CAdminBroadcastSink>([this] { return m_pMainFrame.get(); });
    m_pPageSetup = std::make_unique<CPageSetup>(*this);
    // Made once and reused by the menu command and by the tree's runner below.
    m_pEventViewDlg = std::make_unique<CEventViewDlg>();
    // The device tree's Event Log and double clicks: the sources of its selection.
    SetTreeEventLogRunner(
        [this](const std::vector<CTreeFilterSource>& sources, BOOL bFilterOn)
        {
            // The runner is a process-wide hook that can be called after the dialog has gone;
            // ExitInstance removes it before it resets the dialog.
            if (!m_pEventViewDlg)
                return;
            // The old sources go first, so that the list shows the present selection and not the
            // sum of all earlier ones.
            m_pEventViewDlg->ClearSourceFilter();
            m_pEventViewDlg->m_bFilterBySources = bFilterOn ? 1 : 0;
            for (const CTreeFilterSource& source : sources)
                m_pEventViewDlg->AddSourceFilter(source.strName, source.lUid);
            (void)m_pEventViewDlg->DoModal();
        });
    m_pSavedDataDlg = std::make_unique<CSavedDataDlg>();
    // 22. The document and the main window with its panes.
    if (!CreateMainWindow())
        return FALSE;
    // 23.
    m_pMainFrame->setWindowTitle(QString::fromStdString(m_strTitle));
    m_pMainFrame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
    // Removed only after the main window is active, so that the screen is not empty in between.
    splash->DestroyWindow();
    splash.reset();
    // 24.
    if (m_pLoginSession->IsLoggedOff())
    {
        // The session can be ended by the server while the panes are loading; the window already
        // exists then and goes with the clean-up.
        Message(IDS_LOGGED_OFF);
        return FALSE;
    }
    return TRUE;
}

int CAldmoorApp::ExitInstance()
{
    // 1. The broadcast sink (unadvised, then released). The main window (and its panes' server objects) go
    // next, as the window closed before, then the router. The audible alarm stops and writes its settings
    // as it goes; a silent one without settings stays for what still asks.
    m_pBroadcastSink.reset();
    m_pMainFrame.reset();
    // The new object is complete before the old one is destroyed by the assignment. That
    // destruction writes the sound settings through the registry names held here and stops a
    // looping sound.
    m_pAudibleAlarm = std::make_unique<CAudibleAlarm>();
    m_pSavedDataDlg.reset();
    // Removed before the dialog it opens.
    SetTreeEventLogRunner({});
    m_pEventViewDlg.reset();
    m_pDoc.reset();
    m_pCommandRouter.reset();
    // The labels reach the registry as the page setup goes.
    m_pPageSetup.reset();
    // 2.
    m_pLoginSession.reset();
    // 3.
    FreeServerInfo();
    // 4.
    m_pingList.RemoveAll();
    // 6.
    if (m_bRestartAfterExit)
        Restart();
    // 7.
    if (m_bOwnRuntime)
    {
        zp::remote::CRemoteRuntime::Uninitialize();
        // Keeps the destructor from ending the runtime a second time.
        m_bOwnRuntime = false;
    }
    m_pApartment.reset();
    return m_nExitCode;
}

// Starts the program again by a double fork: the child forks the new process, reports its id
// through a pipe and exits at once. The new process is thus no child of this one and needs no
// waiting for. If a step fails before the fork, the client simply ends without a restart.
void CAldmoorApp::Restart()
{
    std::string exe = m_strRestartExecutable;
    if (exe.empty())
    {
        std::error_code error;
        // On Linux this link names the running program's file, whatever the current directory is.
        exe = std::filesystem::read_symlink("/proc/self/exe", error).string();
        if (error)
            return;
    }
    // The new process is detached (a grandchild in a session of its own) and gets only descriptors 0 to 2:
    // the old sockets must close with this process, so that the security server ends the old session.
    int pipeFd[2];
    // Close-on-exec keeps both pipe ends out of the new program.
    if (::pipe2(pipeFd, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0)
    {
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
        {
            ::setsid();
            ::close_range(3, ~0U, 0);
            // Only the program's name is passed, so the new process does not get this one's
            // command line options.
            char* const args[] = {const_cast<char*>(exe.c_str()), nullptr};
            ::execv(exe.c_str(), args);
            ::_exit(127);
        }
        (void)!::write(pipeFd[1], &grandchild, sizeof grandchild);
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    // Stays 0 if nothing arrives.
    pid_t started = 0;
    if (child > 0)
    {
        // Only a complete id is accepted; after a short read m_nRestartedPid keeps its value.
        if (::read(pipeFd[0], &started, sizeof started) == static_cast<ssize_t>(sizeof started))
            m_nRestartedPid = started;
        // The child has to be collected or it would remain as a zombie; the wait is short, as it
        // exits right after its write.
        int status = 0;
        (void)::waitpid(child, &status, 0);
    }
    ::close(pipeFd[0]);
}

// Reads the client's account and builds the identity that remote calls use. FALSE leaves
// m_pServerInfo as it was, and the start ends with a message.
BOOL CAldmoorApp::BuildServerInfo()
{
    std::string account;
    std::string password;
    std::string errorText;
    if (FAILED(ZPInterfaceHelper::ReadServerInfoAccount(account, password, errorText)))
    {
        if (!errorText.empty())
            std::fprintf(stderr, "Aldmoor: %s\n", errorText.c_str());
        WipeSecret(password);
        return FALSE;
    }
    m_pServerInfo = std::make_unique<ServerInfo>();
    ServerInfo& info = *m_pServerInfo;
    info.strUser = std::move(account);
    info.strDomain = ".";
    info.strPassword = std::move(password);
    // A moved-from string may still hold its characters, short ones above all, as they are stored
    // inside the object and get copied.
    WipeSecret(password);
    // The identity holds plain pointers into the strings, so they are taken only after the strings
    // have reached their final place. The strings must not be changed or moved while the identity
    // is in use; the structure lives on the heap and keeps its address.
    info.identity.User = info.strUser.data();
    info.identity.UserLength = static_cast<ULONG>(info.strUser.size());
    info.identity.Domain = info.strDomain.data();
    info.identity.DomainLength = static_cast<ULONG>(info.strDomain.size());
    info.identity.Password = info.strPassword.data();
    info.identity.PasswordLength = static_cast<ULONG>(info.strPassword.size());
    // Tells the security layer that the three texts are made of single-byte characters.
    info.identity.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    info.authInfo.dwAuthnSvc = RPC_C_AUTHN_WINNT;
    info.authInfo.dwAuthzSvc = RPC_C_AUTHZ_NONE;
    info.authInfo.pwszServerPrincName = nullptr;
    info.authInfo.dwAuthnLevel = RPC_C_AUTHN_LEVEL_CONNECT;
    info.authInfo.dwImpersonationLevel = RPC_C_IMP_LEVEL_IMPERSONATE;
    info.authInfo.pAuthIdentityData = &info.identity;
    info.authInfo.dwCapabilities = EOAC_NONE;
    return TRUE;
}

void CAldmoorApp::FreeServerInfo()
{
    if (!m_pServerInfo)
        return;
    // Overwritten before the release, because freeing memory does not clear it. A second call
    // finds no structure and returns, so ExitInstance and the destructor can both call this.
    WipeSecret(m_pServerInfo->strPassword);
    WipeSecret(m_pServerInfo->strUser);
    m_pServerInfo.reset();
}

void CAldmoorApp::SetServerName(const std::string& name)
{
    // The name is kept twice; before BuildServerInfo has run, only the member takes it.
    if (m_pServerInfo)
        m_pServerInfo->strMachine = name;
    m_strServerName = name;
}

long CAldmoorApp::GetSecurityToken() const
{
    // 0 stands for no session, before the login and after ExitInstance has dropped it.
    return m_pLoginSession ? m_pLoginSession->GetToken() : 0;
}

DWORD CAldmoorApp::RegisterPingInterface(const std::string& pingIid, zp::remote::CRemoteObject* pObject)
{
    // The returned cookie is what UnregisterPingInterface needs to take the entry out again.
    return m_pingList.Register(pingIid, pObject);
}

void CAldmoorApp::UnregisterPingInterface(DWORD dwCookie)
{
    m_pingList.Unregister(dwCookie);
}

void CAldmoorApp::PingServers()
{
    NotePingPass(m_pingList.PingServers(), std::time(nullptr));
}

// Turns the results of single ping passes into one report per outage; m_strUnreachable is the
// state, empty while the server answers. Failures at 10:15:00 and 10:16:00 give one log line and a
// status text "since 10:15:00"; the next good pass logs the return and clears both.
void CAldmoorApp::NotePingPass(HRESULT hr, std::time_t now)
{
    // Only S_OK counts as success; another success code such as S_FALSE is treated as a failed
    // pass.
    if (hr == S_OK)
    {
        if (m_strUnreachable.empty())
            return;
        WriteClientLog("Server " + m_strServerName + " reachable again");
        m_strUnreachable.clear();
        if (m_pMainFrame)
            m_pMainFrame->SetMessageText("");
        return;
    }
    // The time of the first pass that failed stays until a pass succeeds.
    if (!m_strUnreachable.empty())
        return;
    std::tm local{};
    (void)::localtime_r(&now, &local);
    // The time takes eight characters and the terminator, so 16 bytes are enough.
    char since[16];
    (void)std::strftime(since, sizeof since, "%H:%M:%S", &local);
    m_strUnreachable = "Server " + m_strServerName + " not reachable since " + since;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    WriteClientLog(m_strUnreachable + " (ping: " + code + ")");
    if (m_pMainFrame)
        m_pMainFrame->SetMessageText(m_strUnreachable);
}

void CAldmoorApp::SetVersionRegistryKey(UINT nKeyStringId)
{
    // Must run before the first GetAppSectionKey, which fails while this name is empty.
    m_strRegistryKey = zp::ui::LoadResString(nKeyStringId);
    m_strProfileName = zp::ui::LoadResString(IDS_APP_TITLE) + "\\" + zp::ui::LoadResString(IDS_ALL_VERSIONS);
}

LONG CAldmoorApp::GetAppSectionKey(const std::string& section, zp::reg::CRegistryKey& key) const
{
    if (m_strRegistryKey.empty())
        return ERROR_FILE_NOT_FOUND;
    // Gives "Software\" plus the registry key, the profile name and, if named, the section. Create
    // makes a missing key, so even a first read leaves the section behind.
    std::string path = "Software\\" + m_strRegistryKey + "\\" + m_strProfileName;
    if (!section.empty())
        path += "\\" + section;
    return zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, key);
}

BOOL CAldmoorApp::ReadSettings()
{
    zp::reg::CRegistryKey key;
    // The zeros are the defaults if the key cannot be opened. The positions match the names below:
    // values[2] is "UnitsType" and goes to SetUnits.
    DWORD values[4] = {0, 0, 0, 0};
    if (GetAppSectionKey("Settings", key) == ERROR_SUCCESS)
    {
        const char* names[4] = {"DeviceAlarmTags", "AlarmNotify", "UnitsType", "AlarmMode"};
        for (int i = 0; i < 4; ++i)
            values[i] = CRegistryUtil::ReadDword(key.Handle(), names[i]);
    }
    m_bDeviceAlarmTags = static_cast<BOOL>(values[0]);
    m_bAlarmNotify = static_cast<BOOL>(values[1]);
    m_units.SetUnits(static_cast<int>(values[2]));
    m_nAlarmMode = static_cast<int>(values[3]);
    // Missing settings are no reason to stop the start, so the answer is TRUE in any case.
    return TRUE;
}

BOOL CAldmoorApp::LoadThresholdNames()
{
    // A local object, used for this one query and then dropped. If the query fails, the user gets
    // the result code in hex and the start ends.
    CMapThreshold map;
    std::array<std::string, 4> names;
    const HRESULT hr = map.GetThresholdNames(names);
    if (FAILED(hr))
    {
        char text[160];
        std::snprintf(text, sizeof text, "%s-%x\n", "Could not get the Threshold names from the server.",
                      static_cast<unsigned>(hr));
        zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return FALSE;
    }
    const std::string violation = zp::ui::LoadResString(IDS_VIOLATION);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        m_aThresholdNames[i] = names[i];
        // Built once here from the server's name, a blank and the loaded word, so a name changed
        // on the server later does not show in these two arrays by itself.
        m_aThresholdViolationNames[i] = names[i] + " " + violation;
    }
    return TRUE;
}
