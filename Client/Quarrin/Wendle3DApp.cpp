// The 3D monitoring view's application object: launch, connect, the error report, idle time and exit.
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/Quarrin/QuarrinText.h"

#include "Client/ViewerCommon/ViewerReportSetup.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Common/RegistryUtil.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

// Takes the 3D view from launch through a running session to exit. LaunchWendle3D checks its input
// and calls Connect, which makes the port manager, opens the connection, waits for it, asks for
// live data and starts the live thread. That thread shares m_raw and m_flags with this object and
// leaves its read errors in m_flags for OnIdle to report. m_bOpened and m_bConnected record how
// far the connection got, and ExitInstance undoes just that much. The order matters: Attach comes
// before launch if texts and chart are to show, and the thread stops before the manager is
// released.
CWendle3DApp::CWendle3DApp(IQuarrinServerSide& server) : m_server(server)
{
    // Both pauses block the calling thread. They are tested before use, so an empty function means
    // no pause.
    m_checkPause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); };
    m_startPause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2000)); };
    m_serverInfoSource = [](const std::string& machine) { return CViewerServerInfo::Build(machine); };
    // m_raw reads the display mode, trace count, port count and frequency window back through this
    // object's IRawDataOwner side.
    m_raw.SetOwner(this);
    m_level.SetLevelSource([this] { return std::pair<double, double>{m_dMaxLevel, m_dMinLevel}; });
}

CWendle3DApp::~CWendle3DApp()
{
    // The live thread holds pointers to m_raw, m_flags and the server object, so it has to end
    // before the members go, even when ExitInstance was not called.
    m_thread.Stop();
}

void CWendle3DApp::SetServerInfoSource(
    std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> source)
{
    m_serverInfoSource = std::move(source);
}

void CWendle3DApp::Attach(IQuarrinChart& chart, IWendle3DFrameSink& frame)
{
    m_pChart = &chart;
    m_pFrame = &frame;
    m_level.SetChart(&chart);
    m_dViewOffset = m_units.GetOffset();
    m_units.SetTextSink([this](const std::string& text) { m_pFrame->SetPaneText(2, text); });
}

void CWendle3DApp::ShowMessage(const std::string& text)
{
    if (m_bExited)
        return;
    (void)zp::ui::UiMessageBox(m_pFrame ? m_pFrame->Widget() : nullptr, text, zp::ui::MB_OK);
}

void CWendle3DApp::ReportError(HRESULT hr, const std::string& text)
{
    bool serverGone = false;
    const std::string message = ErrorMessageFor(hr, text, &serverGone);
    if (serverGone)
        m_bConnected = m_bOpened = false; // exit calls the server no more
    ShowMessage(message);
    if (m_pFrame)
        m_pFrame->PostQuit();
}

void CWendle3DApp::SetViewMode(int mode)
{
    // Any mode but 1 becomes 0. The copy in m_flags is the one the live thread is given.
    m_nViewMode = mode == 1 ? 1 : 0;
    m_flags.viewMode = m_nViewMode;
}

void CWendle3DApp::SetUnitsOffset(short units)
{
    // Any value but 1 and 2 counts as dBmV.
    if (!m_units.SetUnits(units))
        (void)m_units.SetUnits(0);
}

std::string CWendle3DApp::GetUnitsText(bool levelAxis) const
{
    if (levelAxis && m_units.GetUnits() == 2)
        return "dBuV";
    return m_units.GetUnitsText();
}

HRESULT CWendle3DApp::LaunchWendle3D(long uid, const std::string& clsidText, const std::string& server,
                                     long token, const std::vector<std::string>& names,
                                     const std::vector<long>& cards, const std::vector<long>& ports,
                                     short count, short units)
{
    m_strServer = server;
    // The ports' record has room for eight, and each array must hold an entry for every port: anything
    // else creates nothing.
    if (count < 1 || count > kQuarrinMaxPorts || names.size() < static_cast<std::size_t>(count) ||
        cards.size() < static_cast<std::size_t>(count) || ports.size() < static_cast<std::size_t>(count))
    {
        // For example, a count of 3 with only two cards ends here, before any port is copied or
        // the server is called.
        ReportError(E_INVALIDARG, quarrin_text::kUnableToConnect);
        return E_INVALIDARG;
    }
    QuarrinPorts wire;
    for (int i = 0; i < count; ++i)
    {
        wire.portID[i] = ports[i];
        wire.jbnID[i] = cards[i];
        m_portNames[i] = names[i];
    }
    wire.numPorts = count;
    // PortCount() answers from m_ports, so the record is stored before Connect can start the live
    // thread.
    m_ports = wire;
    std::string title = quarrin_text::kTitlePrefix;
    if (count == 1)
    {
        title += names[0];
        SetViewMode(0);
    }
    else
    {
        title += quarrin_text::kMultiports;
        SetViewMode(1);
        // With several ports there is one trace for each, so three ports give three traces.
        // LoadSettings called after this could put the stored count back.
        m_nNumTraces = count;
    }
    if (m_pFrame)
        m_pFrame->SetTitle(title);
    SetUnitsOffset(units);
    const HRESULT hr = Connect(uid, clsidText, server, token, wire);
    // Testing against 0 rather than with FAILED also catches a positive code that the connection
    // wait may hand back without a connection.
    if (hr != 0 && m_pFrame)
        m_pFrame->PostQuit();
    return hr;
}

HRESULT CWendle3DApp::Connect(long uid, const std::string& clsidText, const std::string& server, long token,
                              const QuarrinPorts& ports)
{
    // 1. Without the server information the window stays open without data.
    m_pServerInfo = m_serverInfoSource ? m_serverInfoSource(server) : nullptr;
    if (!m_pServerInfo)
    {
        ShowMessage(quarrin_text::kServerInfoMissing);
        // Returning 0 keeps LaunchWendle3D from posting a quit. m_pManager has not been made at
        // this point.
        return 0;
    }
    // Needed before CreatePortManager, which makes its object on this server. The pointer is not
    // owning: m_pServerInfo must live until ExitInstance has set it back to null.
    m_server.SetServer(server, m_pServerInfo.get());
    // 2.
    m_lUid = uid;
    m_lToken = token;
    m_strConnectServer = server;
    m_ports = ports;
    // 3.
    if (const HRESULT hr = GUIDFromString(clsidText, &m_clsid); FAILED(hr))
    {
        ReportError(hr, quarrin_text::kUnableToConnect);
        return hr;
    }
    if (const HRESULT hr = m_server.CreatePortManager(m_clsid, m_pManager); FAILED(hr) || !m_pManager)
    {
        // A success code without a manager is turned into E_POINTER, so the caller still sees a
        // failure.
        const HRESULT failed = FAILED(hr) ? hr : E_POINTER;
        ReportError(failed, quarrin_text::kUnableToConnect);
        return failed;
    }
    // 4.
    if (const HRESULT hr = m_pManager->MVConnect(token, ports, kQueueSize, m_nConnectionId); FAILED(hr))
    {
        ReportError(hr, hr == ZPQ_E_NO_FREE_CONNECTION ? std::string() : quarrin_text::kUnableToConnect);
        return hr;
    }
    m_bOpened = true;
    // 5, 6.
    const HRESULT waited = WaitForConnection();
    // 7.
    if (!m_bConnected)
    {
        ReportError(waited, quarrin_text::kUnableToConnect);
        if (m_pFrame)
            m_pFrame->PostQuit();
        return waited;
    }
    // 8.
    if (const HRESULT hr = m_pManager->MVReqMultTrace(m_nConnectionId, uid, kLiveInterval); FAILED(hr))
    {
        // m_bConnected stays set unless the error means the server is gone, so exit still halts
        // and disconnects.
        ReportError(hr, quarrin_text::kRequestFailed);
        return hr;
    }
    // 9.
    if (m_startPause)
        m_startPause();
    // The start record copies m_clsid, m_lToken, m_lUid and the connection id, so all of them must
    // be final by now.
    SetMonitoring(true);
    return S_OK;
}

// Checks at once, then again after each pause until a deciding result comes or 15 calls are made.
// That is at most 14 pauses, about 14 seconds by default plus the calls themselves.
HRESULT CWendle3DApp::WaitForConnection()
{
    zp::ui::CWaitCursor wait;
    HRESULT hr = m_pManager->MVCheckConnection(m_nConnectionId, m_lUid);
    for (int calls = 1;
         hr != S_OK && hr != ZPQ_E_NO_FREE_CONNECTION && hr != ZPQ_E_CONNECTING && calls < kConnectChecks;
         ++calls)
    {
        if (m_checkPause)
            m_checkPause();
        hr = m_pManager->MVCheckConnection(m_nConnectionId, m_lUid);
    }
    if (hr == S_OK)
        m_bConnected = true;
    else if (hr == ZPQ_E_CONNECTING && m_connectWait)
        m_bConnected = m_connectWait(*m_pManager, m_nConnectionId, m_lUid);
    // After a successful m_connectWait this is still ZPQ_E_CONNECTING, which is why Connect tests
    // m_bConnected and not the result.
    return hr;
}

void CWendle3DApp::SetMonitoring(bool on)
{
    m_flags.monitoring = on;
    if (!on)
    {
        m_thread.Stop();
        return;
    }
    QuarrinLiveStart start;
    // The thread gets the factory and the class id instead of m_pManager, because it creates its
    // own server objects.
    start.factory = &m_server;
    start.clsid = m_clsid;
    start.token = m_lToken;
    start.connectionId = m_nConnectionId;
    start.uid = m_lUid;
    start.data = &m_raw;
    start.flags = &m_flags;
    // The callbacks hold the frame pointer as it is now, so the frame must outlive the thread, and
    // an Attach made later does not reach them.
    start.postQuit = [frame = m_pFrame]
    {
        if (frame)
            frame->PostQuit();
    };
    start.wakeIdle = [frame = m_pFrame]
    {
        if (frame)
            frame->WakeIdle();
    };
    start.clock = m_pClock;
    start.wait = m_liveWait;
    m_thread.Start(start);
}

void CWendle3DApp::OnIdle()
{
    // The exchange reads and clears in one step, so an error is reported once and one stored just
    // afterwards waits for the next idle step.
    const HRESULT hr = m_flags.lastLiveReadError.exchange(S_OK);
    if (hr != S_OK)
        ReportError(hr, std::string());
}

void CWendle3DApp::ExitInstance()
{
    {
        zp::ui::CWaitCursor wait;
        // Stops the live thread first, so that it is not reading while the connection is closed
        // below.
        SetMonitoring(false);
        if (m_pManager && (m_bConnected || m_bOpened))
        {
            // If the wait gave up after MVConnect, only m_bOpened is set: nothing is halted, but
            // the connection is still closed.
            if (m_bConnected)
                (void)m_pManager->MVHaltMultTrace(m_nConnectionId, m_lUid);
            (void)m_pManager->MVDisconnect(m_nConnectionId, m_lUid);
        }
        m_pManager.reset();
        m_bConnected = m_bOpened = false;
    }
    if (!m_strSettingsKey.empty())
    {
        HKEY settings = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, m_strSettingsKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, &settings, nullptr) == ERROR_SUCCESS)
        {
            SaveSettings(settings);
            RegCloseKey(settings);
        }
    }
    if (m_flags.noPermission)
        ShowMessage(quarrin_text::kNoPermission);
    if (m_flags.loggedOff)
        ShowMessage(quarrin_text::kLoggedOff);
    // The server object drops its pointer before the information it points to is freed.
    m_server.SetServer(std::string(), nullptr);
    m_pServerInfo.reset();
    // Set last, because ShowMessage is silent from here on and the two messages above must still
    // appear.
    m_bExited = true;
}

bool CWendle3DApp::PostUpdate()
{
    return m_pFrame && m_pFrame->PostUpdate();
}

void CWendle3DApp::LoadSettings(HKEY settings)
{
    m_level.Load(settings);
    if (m_pReportSetup)
        m_pReportSetup->LoadSettings(settings);
    HKEY key = nullptr;
    if (RegOpenKeyEx(settings, "Chart", 0, KEY_READ, &key) == ERROR_SUCCESS)
    {
        const std::string text = CRegistryUtil::ReadString(key, "Chart Properties").substr(0, 20);
        // Only the first character counts: "10" sets the flag, "01" or an empty text does not.
        m_bStoredChartStyle = !text.empty() && text[0] == '1';
        RegCloseKey(key);
    }
    if (RegOpenKeyEx(settings, "Ribbon", 0, KEY_READ, &key) == ERROR_SUCCESS)
    {
        // Accepts only a REG_DWORD of full size, so a value of another type leaves the default in
        // place.
        const auto read = [key](const char* name, DWORD& value)
        {
            DWORD type = 0;
            DWORD size = sizeof value;
            return RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                       ERROR_SUCCESS &&
                   type == REG_DWORD && size == sizeof value;
        };
        DWORD value = 0;
        // Read before Traces, whose lower limit depends on it: a stored count of 1 is taken for
        // ribbons but refused for a surface, and 16 is refused for both.
        if (read("Ribbon", value))
            m_bRibbon = value == 1;
        // The grid holds fifteen traces, and a surface needs two rows: another count keeps the default.
        if (read("Traces", value) && value <= static_cast<DWORD>(kMaxTraces) &&
            value >= (m_bRibbon ? 1u : 2u))
            m_nNumTraces = static_cast<int>(value);
        RegCloseKey(key);
    }
}

void CWendle3DApp::SaveSettings(HKEY settings) const
{
    m_level.Save(settings);
    if (m_pReportSetup)
        m_pReportSetup->SaveSettings(settings);
    HKEY key = nullptr;
    if (RegCreateKeyEx(settings, "Ribbon", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    (void)CRegistryUtil::WriteDword(key, "Ribbon", m_bRibbon ? 1 : 0);
    // With several ports the count was set from the ports at launch, so saving it would overwrite
    // the user's own choice.
    if (m_nViewMode == 0)
        (void)CRegistryUtil::WriteDword(key, "Traces", static_cast<DWORD>(m_nNumTraces));
    RegCloseKey(key);
}

void CWendle3DApp::ResetOrientation()
{
    if (!m_pChart)
        return;
    // The null check comes before this, so each batch that is opened is also closed.
    m_pChart->SetBatch(true);
    m_pChart->SetLocation(1, 15, true); // the size step left the parts automatic
    m_pChart->SetLocation(0, 12, true);
    m_pChart->SetView(45.0, 3.0, 225.0);
    m_pChart->SetBatch(false);
}

void CWendle3DApp::ResetZoom()
{
    if (!m_pChart)
        return;
    m_pChart->SetBatch(true);
    m_pChart->SetZoom(1.0, 0, 0);
    m_pChart->SetBatch(false);
}
