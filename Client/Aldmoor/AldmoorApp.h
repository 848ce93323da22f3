// The main client's application object: everything that lives as long as the process (the server identity,
// the login session, the keep-alive list, the threshold names, the user's display settings), the start-up
// (InitInstance) and the shutdown (ExitInstance, with the restart after a logout). It is the common
// library's session provider (Common/ClientSession.h) for its whole life. Main (GUI) thread.
//
//     QApplication qapp(argc, argv);
//     CAldmoorApp app;
//     if (app.InitInstance(argc, argv))
//         qapp.exec();
//     return app.ExitInstance();
#pragma once

#include "Client/Aldmoor/ImportQamData.h"
#include "Com/Types.h"
#include "Common/ClientSession.h"
#include "Common/PingList.h"
#include "Common/UnitsOfMeasure.h"
#include "Remote/Security.h"
#include "Ui/CmdTarget.h"

#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CAdminBroadcastSink;
class CAldmoorDoc;
class CAudibleAlarm;
class CCommandRouter;
class CDemodAnalyzerDriver;
class CSavedDataDlg;
class CEventViewDlg;
class CUiMessageBoxService;
class CLoginSession;
class CMainFrame;
class CPageSetup;
class CSplashDlg;
class CLoginDlg;

namespace zp::reg
{
class CRegistryKey;
}
namespace zp::remote
{
class CQtApartment;
}

// The last target of the command routing (active view, router, document, application).
class CAldmoorApp final : public IClientSessionProvider, public zp::ui::CCmdTarget
{
public:
    CAldmoorApp();
    ~CAldmoorApp() override;
    CAldmoorApp(const CAldmoorApp&) = delete;
    CAldmoorApp& operator=(const CAldmoorApp&) = delete;

    // The application object of the process (null when none lives).
    static CAldmoorApp* Instance();

    // The start-up; FALSE ends the program (ExitInstance still runs). argv as the toolkit left it.
    BOOL InitInstance(int& argc, char* argv[]);
    // The shutdown: every member optional. The exit status: 0 after a normal end (and after "Regserver"),
    // 1 when the start-up failed.
    int ExitInstance();

    // The idle processing, run when the GUI thread's queue has emptied (and by PumpWaitingMessages):
    // count 0 updates the commands of the main window's tool bars; later counts are the program's own
    // (none yet). TRUE asks for the next count.
    BOOL OnIdle(LONG lCount);

    // The command router (made once after the login, before the main window), whose processors come from
    // the factory of CommandRouter.h.
    void CreateCommandRouter();
    CCommandRouter* GetCommandRouter() const { return m_pCommandRouter.get(); }
    // The document and the main window with its panes (not shown); FALSE when a part could not be made.
    BOOL CreateMainWindow();

    // The modem bookkeeping, keyed by element UID, which the tree fills and the processors and reports
    // read: control units that hold a modem or virtual modem, a unit's modem, modems that are enabled.
    std::map<long, BOOL> m_mapQnbHasZda;
    std::map<long, long> m_mapQnbZda;
    std::map<long, BOOL> m_mapZdaEnabled;
    // A unit missing from m_mapQnbHasZda holds no modem.
    BOOL QnbHasZda(long lUnitUid) const;

    // The Options dialog (Options command): fills it from the settings, the bars and the audible alarm; on
    // OK keeps and writes the "Settings" values, tells the panes and shows or hides the bars.
    void OnOptions();
    // The help file's page for a context (0: the default topic), through the Ui service.
    void WinHelp(DWORD dwContext);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, zp::ui::AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // The Locate Device loop: the dialog until OK names an element the tree selects, or Cancel.
    void OnLocateDevice();
    // One Locate Device By Name dialog at a time: activated when it exists, else created and shown.
    void OnLocateDeviceByName();
    // Called by that dialog when it closes: the window goes and is forgotten.
    void CloseLocateByNameDlg();
    QWidget* GetLocateByNameDlg() const;
    // Logout: the restart after the exit is set, the main window (saving its bars and placement) and the
    // modeless windows close, and the main loop ends.
    void OnLogout();
    // A new alarm arrived (the alarm list): with "AlarmNotify" on, the one New Alarm notice gets the focus,
    // or is made (topmost, centred in the work area) and shown.
    void ShowNewAlarmNotice();
    QWidget* GetAlarmNotice() const;
    // The about box, modal.
    void ShowAboutBox();
    CAudibleAlarm& GetAudibleAlarm() { return *m_pAudibleAlarm; }
    // The one Snapshots dialog (made at start-up; null before and without InitInstance). The tree's
    // Snapshots command sets its port filter before it runs it.
    CSavedDataDlg* GetSavedDataDlg() const { return m_pSavedDataDlg.get(); }
    // Snapshots (32805): every source's snapshots.
    void OnSnapshots();
    // The one event log dialog (made at start-up; null before and without InitInstance). The tree's Event
    // Log command sets its source filter (ClearSourceFilter, m_bFilterBySources, AddSourceFilter) before it
    // runs it.
    CEventViewDlg* GetEventViewDlg() const { return m_pEventViewDlg.get(); }
    // Event Log (32809): every source's events.
    void OnEventLog();

    // Import QAM Data hands the chosen file to this launcher; InitInstance installs LaunchDemodImport, a
    // test may install its own. Without one the command stays disabled.
    void SetDemodImportLauncher(DemodImportLauncher launch) { m_demodImportLauncher = std::move(launch); }
    // Starts "DemodAnalyzer.Document" (string 61459), calls its import launch and detaches from it (the
    // analyzer runs on by itself); nothing, and no message, when the program cannot be created.
    void LaunchDemodImport(const std::string& strPath, long lToken, const std::string& strServer);

    // Default Properties (32838) makes this dialog with the wait cursor and runs it modally; a dialog that
    // cannot create its server interface throws the HRESULT (as a long), which the command shows as
    // "Cannot create server instance (%1)". The device tree's issue installs it; until then the command is
    // disabled.
    class CDefaultPropertiesDialog
    {
    public:
        virtual ~CDefaultPropertiesDialog() = default;
        virtual int DoModal() = 0;
    };
    using DefaultPropertiesFactory = std::function<std::unique_ptr<CDefaultPropertiesDialog>()>;
    void SetDefaultPropertiesDialog(DefaultPropertiesFactory factory);
    void OnDefaultProperties();

    BOOL ReadSettings();
    BOOL LoadThresholdNames();
    const std::array<std::string, 4>& GetThresholdNames() const { return m_aThresholdNames; }
    const std::array<std::string, 4>& GetThresholdViolationNames() const
    {
        return m_aThresholdViolationNames;
    }

    // IClientSessionProvider
    long GetSecurityToken() const override;
    std::string GetServerName() const override { return m_strServerName; }
    CLoginSession* GetLoginSession() const override { return m_pLoginSession.get(); }
    DWORD RegisterPingInterface(const std::string& pingIid, zp::remote::CRemoteObject* pObject) override;
    void UnregisterPingInterface(DWORD dwCookie) override;
    void PingServers();
    // What a ping pass found (PingServers' result, at the time now): a pass in which a ping could not reach
    // its server shows "Server NAME not reachable since HH:MM:SS" in the main frame's first status pane and
    // in the client log; the next pass that reaches every server clears it.
    void NotePingPass(HRESULT hr, std::time_t now);
    // The pane's text while a server is not reachable; empty otherwise.
    const std::string& GetUnreachableText() const { return m_strUnreachable; }
    const CPingList& GetPingList() const { return m_pingList; }

    void SetServerName(const std::string& name);
    // The logged-in user, lower case.
    std::string GetUserName() const { return m_strUserName; }
    // The authentication information of every remote creation (the identity stays in this process).
    COAUTHINFO* GetAuthInfo() override { return m_pServerInfo ? &m_pServerInfo->authInfo : nullptr; }

    // Sets the registry key (string id) and the profile name: the application title, a backslash and
    // "All Versions".
    void SetVersionRegistryKey(UINT nKeyStringId);
    const std::string& GetRegistryKey() const { return m_strRegistryKey; }
    const std::string& GetProfileName() const { return m_strProfileName; }
    // Opens (creating it when missing) a section of the user's settings key:
    // HKCU Software\<registry key>\<profile name>\<section>.
    LONG GetAppSectionKey(const std::string& section, zp::reg::CRegistryKey& key) const;

    BOOL m_bDeviceAlarmTags = FALSE;
    BOOL m_bAlarmNotify = FALSE;
    int m_nAlarmMode = 0;
    CUnitsOfMeasure m_units;
    BOOL m_bStatusBarShown = TRUE;
    BOOL m_bToolBarShown = TRUE;
    // Set by Logout: ExitInstance starts the program again.
    BOOL m_bRestartAfterExit = FALSE;

    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
    // The report labels (Page Setup), made at start-up; null before.
    CPageSetup* GetPageSetup() const { return m_pPageSetup.get(); }
    // The broadcast listener (start-up step 21), which also sends the Broadcast page's messages; null
    // before the start-up made it and after the exit.
    CAdminBroadcastSink* GetBroadcastSink() const { return m_pBroadcastSink.get(); }
    CAldmoorDoc* GetDocument() const { return m_pDoc.get(); }
    // The executable the restart after a logout starts (the program's own, unless a test names another).
    void SetRestartExecutable(const std::string& path) { m_strRestartExecutable = path; }
    // The process id of the last restart (for tests); 0 when none.
    int GetRestartedPid() const { return m_nRestartedPid; }

private:
    struct ServerInfo
    {
        std::string strMachine;
        std::string strUser;
        std::string strDomain;
        std::string strPassword;
        COAUTH_IDENTITY identity;
        COAUTHINFO authInfo;
    };
    BOOL StartUp(int& argc, char* argv[]);
    BOOL BuildServerInfo();
    void FreeServerInfo();
    void Restart();

    std::unique_ptr<zp::remote::CQtApartment> m_pApartment;
    bool m_bOwnRuntime = false;
    std::unique_ptr<ServerInfo> m_pServerInfo;
    std::unique_ptr<CLoginSession> m_pLoginSession;
    // The common library's message boxes (server errors) go through the Ui service.
    std::unique_ptr<CUiMessageBoxService> m_pMessageBoxes;
    std::unique_ptr<CAudibleAlarm> m_pAudibleAlarm;
    DemodImportLauncher m_demodImportLauncher;
    // The analyzer's driver of the last import, detached once the launch is sent.
    std::unique_ptr<CDemodAnalyzerDriver> m_demodViewer;
    std::unique_ptr<CEventViewDlg> m_pEventViewDlg;
    std::unique_ptr<CSavedDataDlg> m_pSavedDataDlg;
    DefaultPropertiesFactory m_defaultPropertiesFactory;
    QWidget* m_pLocateByNameDlg = nullptr;
    QWidget* m_pAlarmNotice = nullptr;
    std::unique_ptr<CCommandRouter> m_pCommandRouter;
    std::unique_ptr<CPageSetup> m_pPageSetup;
    std::unique_ptr<CAdminBroadcastSink> m_pBroadcastSink;
    std::unique_ptr<CAldmoorDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::string m_strServerName;
    std::string m_strUserName;
    std::string m_strTitle;
    std::string m_strRegistryKey;
    std::string m_strProfileName;
    std::array<std::string, 4> m_aThresholdNames;
    std::array<std::string, 4> m_aThresholdViolationNames;
    CPingList m_pingList;
    std::string m_strUnreachable;
    std::string m_strRestartExecutable;
    int m_nRestartedPid = 0;
    int m_nExitCode = 0;
};
