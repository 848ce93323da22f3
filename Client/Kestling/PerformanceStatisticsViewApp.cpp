/*
 * Runs the viewer's link to the server and its few stored settings. Connecting goes in a fixed
 * order: server information, data view, permission object, then the connect call followed by
 * polling until the server stops answering that it is still connecting. Failures after the server
 * information step meet in one report that shows a message and then quits through the frame. The
 * data view is shared with a fetch worker through a one-place slot under a mutex, while the other
 * state is used without a lock. Exit disconnects, releases the objects and writes the settings
 * back to the registry once.
 */
#include "Client/Kestling/PerformanceStatisticsViewApp.h"

#include "Client/ViewerCommon/ViewerAboutDlg.h"
#include "Client/ViewerCommon/ViewerErrorReport.h"
#include "Client/ViewerCommon/ViewerHelp.h"
#include "Client/ViewerCommon/ViewerReportSetup.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Common/ZPInterfaceHelper.h"
#include "Common/ZPRemoteServerClock.h"
#include "Common/ZPServerDateTime.h"
#include "Registry/Registry.h"
#include "Ui/UiService.h"

#include <chrono>
#include <thread>
#include <utility>

namespace
{
// The codes are written as unsigned literals with the top bit set; the cast makes them negative,
// which FAILED and the comparisons with server results depend on.
constexpr HRESULT PSVCode(std::uint32_t v)
{
    return static_cast<HRESULT>(v);
}

constexpr HRESULT kPSVNoFreeConnection = PSVCode(0x80044310);
constexpr HRESULT kPSVStillConnecting = PSVCode(0x80044023);
constexpr const char* kPSVUnableToConnect = "Unable to connect.";
constexpr const char* kPSVServerInfoMissing =
    "Cannot initialize Zephrin Client. Server information is missing in the registry!";
constexpr const char* kPSVNoPermission = "You do not have permission to launch Performance History. Please "
                                         "contact your system administrator for more information.\n";
constexpr const char* kPSVLoggedOff = "Security check failed. The administrator may have logged you off of "
                                      "the system, or your session may have timed out.\n";
constexpr const char* kPSVServerGone =
    "Error communcating with the server.  Check the status of the Zephrin server.";
constexpr const char* kPSVStepValue = "Step Size";
constexpr const char* kPSVStepKey = "Settings";
constexpr const char* kPSVChartKey = "Chart";
constexpr const char* kPSVChartValue = "Chart Properties";
// The position in this array is what the registry stores: 0 stands for 10, 1 for 5 and 2 for 2.
// Reordering it would change the meaning of values already saved.
constexpr int kPSVSteps[] = {10, 5, 2};

// The first two values of an entry bound a code range, both ends included, so 0x80044022 and
// 0x80044023 share one entry. The small positive codes near the end are not failures to FAILED, so
// callers that want them reported must compare with S_OK.
const ViewerErrorEntry kPSVErrorTable[] = {
    {PSVCode(0x80044000), PSVCode(0x80044000), "Database threw an exception.", true},
    {PSVCode(0x80044005), PSVCode(0x80044005), kPSVNoPermission, false},
    {PSVCode(0x80044009), PSVCode(0x80044009), kPSVLoggedOff, false},
    {PSVCode(0x80044016), PSVCode(0x80044016), "RPC failure.", true},
    {PSVCode(0x80044020), PSVCode(0x80044020), "Invalid UID.", true},
    {PSVCode(0x80044022), PSVCode(0x80044023), " ", true},
    {PSVCode(0x80044024), PSVCode(0x80044024), "The network element is disabled.", true},
    {PSVCode(0x80044025), PSVCode(0x80044025), "Communications error.", true},
    {PSVCode(0x80044026), PSVCode(0x80044026), "Invalid handle.", true},
    {PSVCode(0x80044028), PSVCode(0x80044028), "Invalid argument.", true},
    {PSVCode(0x80044310), PSVCode(0x80044310),
     "The maximum number of connections has been reached.  Please try again later.", true},
    {PSVCode(0x80044311), PSVCode(0x80044311), "The connection was dropped.", true},
    {PSVCode(0x80044313), PSVCode(0x80044313), "Request unavailable.", true},
    {PSVCode(0x80044316), PSVCode(0x80044316), "There is another request in process.", true},
    {PSVCode(0x80044317), PSVCode(0x80044317), "Request not made.", true},
    {PSVCode(0x80044318), PSVCode(0x80044318), "Overflow.", true},
    {PSVCode(0x800706BA), PSVCode(0x800706BB), kPSVServerGone, false, true},
    {PSVCode(0x800706BD), PSVCode(0x800706C0), kPSVServerGone, false, true},
    {1, 1, kPSVNoPermission, false},
    {2, 2, "No database exists.", true},
    {3, 3, "No collection exists.", true},
    {6, 6, "User does not exist.", true},
    {9, 9, "No such snapshot exists.", true},
    {11, 11, "Account is disabled.", true},
    {14, 14,
     "There was an error connecting to the server machine.  Please contact your system administrator.", true},
    {16, 16, "Database error.", true},
    {30, 30, kPSVLoggedOff, false},
};

// This viewer's server clock: made anew for every reading and released after it, so that nothing of it
// stays on the server between readings.
class CPSVServerClock final : public IZPServerClock
{
public:
    CPSVServerClock(std::string server, ZPServerClockFactory factory)
        : m_strServer(std::move(server)), m_factory(std::move(factory))
    {
    }
    HRESULT GetServerTime(DATE* pdtNow) override
    {
        std::unique_ptr<IZPServerClock> clock;
        // An empty factory becomes an ordinary error code here, since calling an empty
        // std::function would throw.
        const HRESULT hr = m_factory ? m_factory(m_strServer, &clock) : E_POINTER;
        if (FAILED(hr))
            return hr;
        // A factory may report success and still leave no object; this check keeps the call below
        // off a null pointer.
        if (!clock)
            return E_POINTER;
        return clock->GetServerTime(pdtNow);
    }

private:
    std::string m_strServer;
    ZPServerClockFactory m_factory;
};
} // namespace

// Only a reference to the factory is kept, so it must outlive this object. The function members
// get working defaults that the setters can replace before connecting.
CPerformanceStatisticsViewApp::CPerformanceStatisticsViewApp(IPSVServerFactory& server)
    : m_server(server),
      m_serverInfoSource([](const std::string& machine) { return CViewerServerInfo::Build(machine); }),
      m_checkPause([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }),
      m_busyClock(
          []
          {
              // A steady clock keeps the retry limit true when the machine's wall time is changed
              // during the wait.
              return std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                  .count();
          }),
      m_busyPause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      m_clockFactory(CZPRemoteServerClock::Factory())
{
}

CPerformanceStatisticsViewApp::~CPerformanceStatisticsViewApp() = default;

void CPerformanceStatisticsViewApp::SetServerInfoSource(
    std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> source)
{
    m_serverInfoSource = std::move(source);
}

std::string CPerformanceStatisticsViewApp::ErrorMessageFor(HRESULT hr, const std::string& text)
{
    return BuildViewerErrorMessage(kPSVErrorTable, hr, text).text;
}

void CPerformanceStatisticsViewApp::ReportServerError(HRESULT hr, const std::string& text)
{
    (void)zp::ui::UiMessageBox(m_pFrame ? m_pFrame->Widget() : nullptr, ErrorMessageFor(hr, text),
                               zp::ui::MB_OK);
    // The quit follows the message box, so the user has seen the reason before the event loop
    // ends.
    Quit();
}

void CPerformanceStatisticsViewApp::Quit()
{
    if (m_pFrame)
        m_pFrame->Quit();
}

BOOL CPerformanceStatisticsViewApp::ConnectToServer(long /*uid*/, const std::string& serverClassId,
                                                    const std::string& serverName, long /*token*/,
                                                    const std::string& /*label*/)
{
    // The server information is built once and kept for the keep-alive and the server clock.
    if (!m_pServerInfo)
        m_pServerInfo = m_serverInfoSource ? m_serverInfoSource(serverName) : nullptr;
    // A failed build leaves the member null, so a later call asks the source again.
    if (!m_pServerInfo)
    {
        (void)zp::ui::UiMessageBox(m_pFrame ? m_pFrame->Widget() : nullptr, kPSVServerInfoMissing,
                                   zp::ui::MB_OK);
        return FALSE;
    }
    // The factory receives a plain pointer while this object keeps ownership. This must come
    // before the creations below, which rely on the machine set here.
    m_server.SetServer(serverName, m_pServerInfo.get());
    CLSID clsid{};
    HRESULT hr = GUIDFromString(serverClassId, &clsid);
    std::unique_ptr<IPSVDataView> view;
    // A class id that does not parse skips the creation, and its error code goes into the report
    // below.
    if (SUCCEEDED(hr))
        hr = CreateWhileBusy([&] { return m_server.CreateDataView(clsid, view); });
    if (FAILED(hr) || !view)
    {
        ReportServerError(FAILED(hr) ? hr : E_POINTER, kPSVUnableToConnect);
        return FALSE;
    }
    // Ownership turns from unique to shared here, because a fetch worker may hold the view at the
    // same time as this object.
    m_pDataView = std::move(view);
    hr = CreateWhileBusy([&] { return m_server.CreatePermission(m_pPermission); });
    if (FAILED(hr) || !m_pPermission)
    {
        // Clears whatever a failed creation may have left, so that CheckLaunchPermission answers
        // E_POINTER.
        m_pPermission.reset();
        ReportServerError(FAILED(hr) ? hr : E_POINTER, kPSVUnableToConnect);
        return FALSE;
    }
    return ConnectDataView();
}

// Calls make at least once and repeats it only for the busy code; any other result, good or bad,
// is returned at once. The calling thread is blocked during the pauses.
template <typename Make> HRESULT CPerformanceStatisticsViewApp::CreateWhileBusy(Make make)
{
    // A busy server is asked again after a pause, not at once and not for ever.
    const std::int64_t start = m_busyClock();
    HRESULT hr = make();
    // The limit is tested before the pause, so the last try can start slightly after it: at
    // 179,900 ms elapsed the loop still pauses 200 ms and asks again at about 180,100 ms.
    while (hr == RPC_E_SERVERCALL_RETRYLATER && m_busyClock() - start < kBusyRetryForMs)
    {
        m_busyPause(kBusyRetryPauseMs);
        hr = make();
    }
    return hr;
}

HRESULT CPerformanceStatisticsViewApp::MarshalDataInterface()
{
    if (!m_pDataView)
        return E_POINTER;
    std::lock_guard lock(m_marshalLock);
    // An untaken hand-over is refused rather than overwritten, so two workers cannot be started on
    // a single one.
    if (m_pMarshalled)
        return E_UNEXPECTED;
    // The slot gets its own reference, so a worker that takes it keeps the view alive even after
    // ExitInstance has reset the member.
    m_pMarshalled = m_pDataView;
    return S_OK;
}

std::shared_ptr<IPSVDataView> CPerformanceStatisticsViewApp::TakeMarshalledDataView()
{
    std::lock_guard lock(m_marshalLock);
    // Emptying the slot in the same locked step makes a second take return null and lets the next
    // MarshalDataInterface succeed.
    return std::exchange(m_pMarshalled, nullptr);
}

BOOL CPerformanceStatisticsViewApp::ConnectDataView()
{
    if (!m_pDataView)
        return FALSE;
    zp::ui::CWaitCursor wait;
    HRESULT hr = m_pDataView->PSVConnect(m_lToken, m_lUid);
    // The test is for S_OK exactly, because the server also answers with positive codes: 1, for
    // example, means no permission and must reach the report.
    if (hr == S_OK)
    {
        hr = m_pDataView->PSVCheckConnection();
        // The first check is made without a pause, then up to 250 follow. With the default 100 ms
        // pause that is about 25 seconds of waiting plus the calls themselves. If the server is
        // still connecting after that, the code is negative and falls through to the report.
        for (int i = 0; hr == kPSVStillConnecting && i < kConnectChecks; ++i)
        {
            if (m_checkPause)
                m_checkPause();
            hr = m_pDataView->PSVCheckConnection();
        }
        if (hr >= 0)
            return TRUE;
    }
    // The code for no free connection has a full sentence of its own in the error table, so no
    // extra text is passed with it.
    ReportServerError(hr, hr == kPSVNoFreeConnection ? std::string() : std::string(kPSVUnableToConnect));
    return FALSE;
}

HRESULT CPerformanceStatisticsViewApp::CheckLaunchPermission(long& granted, long& code)
{
    if (!m_pPermission)
        return E_POINTER;
    return m_pPermission->CheckPermission(m_lToken, kLaunchPermission, granted, code);
}

void CPerformanceStatisticsViewApp::LoadStepSize()
{
    HKEY section = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, m_strSectionKey.c_str(), 0, KEY_READ, &section) != ERROR_SUCCESS)
        return;
    HKEY key = nullptr;
    if (RegOpenKeyEx(section, kPSVStepKey, 0, KEY_READ, &key) == ERROR_SUCCESS)
    {
        DWORD type = 0;
        DWORD index = 0;
        DWORD size = sizeof index;
        // Type and size must both match before the index is used; otherwise the current step
        // stays. A stored 1 gives 5, and an index past the table, such as 7, gives 10.
        if (RegQueryValueEx(key, kPSVStepValue, nullptr, &type, reinterpret_cast<BYTE*>(&index), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof index)
            m_nRefLevelStep = index < 3 ? kPSVSteps[index] : 10;
        RegCloseKey(key);
    }
    RegCloseKey(section);
}

void CPerformanceStatisticsViewApp::LoadSettings()
{
    // This opens and closes the section key by itself, as it can also be called alone; the section
    // is therefore opened again below for the other settings.
    LoadStepSize();
    HKEY section = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, m_strSectionKey.c_str(), 0, KEY_READ, &section) != ERROR_SUCCESS)
        return;
    LoadChartPropertiesFlag(section);
    CViewerReportSetup::ReadLabel(section, EReportSetupBuild::Kestling, m_strPrintedLabel);
    RegCloseKey(section);
}

void CPerformanceStatisticsViewApp::LoadChartPropertiesFlag(HKEY section)
{
    HKEY chart = nullptr;
    if (RegOpenKeyEx(section, kPSVChartKey, 0, KEY_READ, &chart) != ERROR_SUCCESS)
        return;
    char text[20] = {};
    DWORD type = 0;
    DWORD size = sizeof text;
    // Only the first byte is read, so a missing terminator does no harm, and the size test covers
    // an empty value. A value longer than the 20 bytes makes the query fail and leaves the flag as
    // it was.
    if (RegQueryValueEx(chart, kPSVChartValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
        ERROR_SUCCESS)
        m_bChartProperties = size > 0 && text[0] == '1';
    RegCloseKey(chart);
}

void CPerformanceStatisticsViewApp::SaveSettings()
{
    HKEY section = nullptr;
    // Creating opens an existing key or makes the missing levels of the path, so the first exit on
    // a new profile can save too.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, m_strSectionKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &section, nullptr) != ERROR_SUCCESS)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(section, kPSVStepKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) == ERROR_SUCCESS)
    {
        // Zero is the fallback: a step of 5 is stored as 1, while a step that is not in the table
        // is stored as 0 and loads as 10 next time.
        DWORD index = 0;
        for (DWORD i = 0; i < 3; ++i)
            if (kPSVSteps[i] == m_nRefLevelStep)
                index = i;
        (void)RegSetValueEx(key, kPSVStepValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index),
                            sizeof index);
        RegCloseKey(key);
    }
    CViewerReportSetup::WriteLabel(section, EReportSetupBuild::Kestling, m_strPrintedLabel);
    RegCloseKey(section);
}

void CPerformanceStatisticsViewApp::ExitInstance()
{
    // The flag is set before any work, so a repeated call neither disconnects twice nor writes the
    // settings again.
    if (m_bExited)
        return;
    m_bExited = true;
    if (m_pDataView)
        (void)m_pDataView->PSVDisconnect();
    // The disconnect needs the view, so the release comes after it. The slot is emptied next,
    // because an untaken hand-over would otherwise keep the view alive.
    m_pDataView.reset();
    (void)TakeMarshalledDataView();
    m_pPermission.reset();
    SaveSettings();
}

void CPerformanceStatisticsViewApp::PingServer()
{
    // Each object is tested separately, so a ping is harmless before the connection or after the
    // exit.
    if (m_pDataView)
        (void)m_pDataView->Ping();
    if (m_pPermission)
        (void)m_pPermission->Ping();
}

CZPDateTime CPerformanceStatisticsViewApp::ServerNow()
{
    // The wrapper gets copies of the server name and the factory, so the members stay usable for
    // the next reading.
    CZPServerDateTime clock(std::make_unique<CPSVServerClock>(m_strClockServer, m_clockFactory));
    return clock.Now();
}

std::string CPerformanceStatisticsViewApp::ServerTimeText()
{
    CZPServerDateTime clock(std::make_unique<CPSVServerClock>(m_strClockServer, m_clockFactory));
    // Date and time are formatted from this one value. Two readings around midnight could pair the
    // old date with 00:00:00 of the new day.
    const CZPDateTime now = clock.Now();
    std::string date;
    std::string time;
    (void)clock.FormatLocalDate(date, &now, TRUE);
    (void)clock.FormatLocalTime(time, &now, TRUE);
    return date + " " + time;
}

HRESULT CPerformanceStatisticsViewApp::GetReportData(ViewerPortReport& data)
{
    return m_server.GetReportData(m_lToken, m_lUid, data);
}

std::string CPerformanceStatisticsViewApp::GetHelpFilePath()
{
    // The two parts are joined without a separator, so the folder text has to end with one.
    return ViewerClientFolder() + kHelpFile;
}

void CPerformanceStatisticsViewApp::ShowHelpContents()
{
    (void)ShowViewerHelp(m_pFrame ? m_pFrame->Widget() : nullptr, kHelpFile);
}

void CPerformanceStatisticsViewApp::WinHelp(unsigned contextId)
{
    (void)ShowViewerHelp(m_pFrame ? m_pFrame->Widget() : nullptr, kHelpFile, contextId);
}

void CPerformanceStatisticsViewApp::OnAppAbout()
{
    CViewerAboutDlg about("About Performance History", "Version %d.%d", 1029, 1006,
                          m_pFrame ? m_pFrame->Widget() : nullptr);
    (void)about.DoModal();
}
