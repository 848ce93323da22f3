// The live viewer's application object: connect, live data, the error report, idle time and exit.
#include "Client/Wendle/WendleApp.h"

#include "Client/Wendle/IntervalMaxTrace.h"
#include "Client/Wendle/MVSnapshot.h"
#include "Client/Wendle/WendleText.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/ViewerCommon/ViewerReportSetup.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Com/Guid.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
// Formats one floating-point value; the format must hold exactly one matching conversion. The
// buffer takes 63 characters plus the terminator, so a result of 70 characters comes back as its
// first 63.
std::string WendleFormat(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}
// The same for two ints, used for the major and minor number of a plan revision; the 63-character
// limit applies here too.
std::string WendleFormat(const char* format, int a, int b)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}
} // namespace

// The snapshot and the recorder exist from here on, so they are used without a null test. Traces,
// scale, level and zoom come with Attach, the port manager with Connect.
CWendleApp::CWendleApp(IWendleServerSide& server)
    : m_server(server), m_pSnapshot(std::make_unique<CMVSnapshot>(*this)),
      m_pRecorder(std::make_unique<CIntervalMaxTrace>())
{
    // The wait between two connection checks in WaitForConnection: one second, blocking the
    // calling thread.
    m_checkPause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); };
    m_serverInfoSource = [](const std::string& machine) { return CViewerServerInfo::Build(machine); };
}

CWendleApp::~CWendleApp()
{
    // The live thread was given pointers to m_server, m_buffer and m_flags, so it must end before
    // the members are destroyed.
    m_thread.Stop();
}

// Replaces the default source set in the constructor. It takes effect at the next lookup; an empty
// function counts as no server information.
void CWendleApp::SetServerInfoSource(
    std::function<std::unique_ptr<CViewerServerInfo>(const std::string&)> source)
{
    m_serverInfoSource = std::move(source);
}

// Builds the chart-side objects and wires them together. It must come before ApplyStartupChart,
// Run and the settings calls, which use the traces, scale and level without a null test.
void CWendleApp::Attach(IWendleChart& chart, IWendleFrameSink& frame)
{
    m_pChart = &chart;
    m_pFrame = &frame;
    // Zoom, scale and level refer to each other. The level takes the scale in its constructor; the
    // other links can be set only once all three exist.
    m_pZoom = std::make_unique<CChartZoom>(chart);
    m_pScale = std::make_unique<CMVScale>(chart);
    m_pLevel = std::make_unique<CMVReferenceLevel>(chart, *m_pScale);
    m_pScale->SetLevelObject(m_pLevel.get());
    m_pZoom->SetLevelObjects(m_pLevel.get(), m_pScale.get());
    m_pNormal = std::make_unique<CMVTrace>(CMVTrace::Normal, chart);
    m_pMaxHold = std::make_unique<CMVTrace>(CMVTrace::MaximumHold, chart);
    m_pAverage = std::make_unique<CMVAverageTrace>(chart);
    // A count given to SetAverageCount before the traces existed reaches the average trace here.
    m_pAverage->SetCount(m_nAverageCount);
    for (CMVTrace* trace : {m_pNormal.get(), m_pMaxHold.get(), static_cast<CMVTrace*>(m_pAverage.get())})
    {
        trace->SetZoom(m_pZoom.get());
        // The offset is asked for through the lambda instead of being stored, so a change of units
        // is seen at the next call.
        trace->SetOffsetSource([this] { return m_units.GetOffset(); });
        // Hiding the trace that carries the markers switches both off.
        trace->SetMarkerOffHook(
            [this](int kind)
            {
                // The test against the marker's trace leaves the marker alone when some other
                // trace is hidden.
                if (m_pMarkers && m_pMarkers->MarkerTrace() == kind)
                    m_pMarkers->SetMarker(kind, CTraceMarkers::Marker, false);
            });
    }
    // Markers and limit lines need the chart widget itself. Without one both pointers stay null,
    // which is why their later uses test them first.
    if (zp::chart::CChart2D* widget = chart.Chart2D())
    {
        m_pMarkers = std::make_unique<CTraceMarkers>(
            *widget, chart,
            [this](int trace) -> CMVTrace*
            {
                switch (trace)
                {
                case CMVTrace::Average:
                    return m_pAverage.get();
                case CMVTrace::Normal:
                    return m_pNormal.get();
                case CMVTrace::MaximumHold:
                    return m_pMaxHold.get();
                default:
                    // Trace number 0 stands for no trace and, like any unknown number, gives null.
                    return nullptr;
                }
            },
            [this] { return m_units.GetUnitsText(); }, [this] { return m_singlePoint && m_singlePoint(); });
        m_pLimits = std::make_unique<CLimitLines>(EChartBuild::Spectrum, *widget,
                                                  [this](bool on) { m_pChart->SetBatch(on); });
        // A hold here is the same kind that ApplyStartupChart takes; its release must go through
        // the matching Release call, not a plain SetBatch(false).
        m_pLimits->SetBatchHold(
            [this](bool hold)
            {
                if (hold)
                    m_pChart->SetBatch(true, EWendleHold::Hold);
                else
                    m_pChart->SetBatch(false, EWendleHold::Release);
            });
        m_pLimits->SetOffsetSource([this] { return m_units.GetOffset(); });
        m_pLimits->SetErrorReport([this](HRESULT hr) { ReportError(hr, std::string()); });
        m_pLimits->SetPlanSource(
            [this](LimitPlanRevision revision, std::vector<LimitPlanPoint>& plan)
            {
                // No manager exists before Connect has made one, and the snapshot path makes none
                // here, so the plan request fails with E_POINTER.
                if (!m_pManager)
                    return E_POINTER;
                return m_pManager->MVGetMonitoringPlan(m_lUid, m_lToken, {revision.major, revision.minor},
                                                       CLimitLines::kPlanCapacity, plan);
            });
        // Switching the display on in a live view draws the plan of the trace at hand.
        m_pLimits->SetHeldTrace(
            [this](LimitPlanRevision& revision)
            {
                // A historical view has no live trace to take a revision from, and neither has a
                // live view whose buffer is still empty; both return false.
                if (m_bHistorical)
                    return false;
                TraceRecord rec;
                if (!m_buffer.Get(rec))
                    return false;
                revision = {rec.info[1].monPlanRev.major, rec.info[1].monPlanRev.minor};
                return true;
            });
    }
    m_pLevel->SetMaximaSource(
        [this]
        {
            // The order is average, normal, maximum hold. The array starts at zero, so an entry
            // that MaxInView does not write reads 0.0.
            std::array<double, 3> maxima{};
            (void)m_pAverage->MaxInView(maxima[0]);
            (void)m_pNormal->MaxInView(maxima[1]);
            (void)m_pMaxHold->MaxInView(maxima[2]);
            return maxima;
        });
    // Pane 3 belongs to the units text; OnTraceReady fills panes 0, 1, 2 and 4.
    m_units.SetTextSink([this](const std::string& text) { m_pFrame->SetPaneText(3, text); });
    m_buffer.SetPoster([this] { return m_pFrame->PostTraceReady(); });
}

// Reapplies the current scale, level and trace visibility to the chart, so that settings loaded
// earlier show. It needs Attach first.
void CWendleApp::ApplyStartupChart()
{
    // This hold outlasts the plain SetBatch(false) at the end. OnTraceReady releases it after the
    // first trace.
    m_pChart->SetBatch(true, EWendleHold::Hold);
    m_pScale->SetScale(m_pScale->GetScale());
    m_pLevel->SetLevel(m_pLevel->GetLevel());
    if (m_pMarkers)
    {
        for (int which : {CTraceMarkers::Marker, CTraceMarkers::Delta})
            m_pMarkers->SetLineForm(which);
        m_pMarkers->SetMarker(0, CTraceMarkers::Marker, false);
        m_pMarkers->SetMarker(0, CTraceMarkers::Delta, false);
    }
    for (CMVTrace* trace : {m_pNormal.get(), m_pMaxHold.get(), static_cast<CMVTrace*>(m_pAverage.get())})
        trace->Show(trace->IsShown());
    // Stays frozen until the first live trace has been drawn.
    m_pChart->SetBatch(false);
}

// Shows nothing once ExitInstance has finished. Before Attach there is no frame, and the box gets
// a null parent.
void CWendleApp::ShowMessage(const std::string& text)
{
    if (m_bExited)
        return;
    (void)zp::ui::UiMessageBox(m_pFrame ? m_pFrame->Widget() : nullptr, text, zp::ui::MB_OK);
}

// Every error reported here ends the viewer: the user sees the message, then the frame is asked to
// quit. Callers still have to return by themselves, since the quit is only posted.
void CWendleApp::ReportError(HRESULT hr, const std::string& text)
{
    bool serverGone = false;
    const std::string message = ErrorMessageFor(hr, text, &serverGone);
    if (serverGone)
        m_bConnected = false; // exit calls the server no more
    ShowMessage(message);
    if (m_pFrame)
        m_pFrame->PostQuit();
}

HRESULT CWendleApp::LaunchWendle(long uid, const std::string& clsidText, const std::string& server,
                                 long token, const std::string& label, long card, short ignored, short units)
{
    if (m_pFrame)
        m_pFrame->SetTitle(std::string(wendle_text::kTitlePrefix) + label);
    m_strServer = server;
    const HRESULT hr = Connect(uid, clsidText, server, token, card, ignored, label, units);
    // Any code other than 0 quits, including success codes such as S_FALSE, which
    // WaitForConnection can hand back when no connection came about.
    if (hr != 0 && m_pFrame)
        m_pFrame->PostQuit();
    return hr;
}

// Makes the port manager, connects, waits for the server and starts live data. Each failing step
// reports and returns its code; what was made before it stays in place for ExitInstance to undo.
HRESULT CWendleApp::Connect(long uid, const std::string& clsidText, const std::string& server, long token,
                            long card, short /*ignored*/, const std::string& label, short units)
{
    // 1. The server information; without it the objects are made on this machine.
    m_pServerInfo = m_serverInfoSource ? m_serverInfoSource(server) : nullptr;
    if (!m_pServerInfo)
        ShowMessage(wendle_text::kServerInfoMissing);
    m_server.SetServer(m_pServerInfo ? server : std::string(), m_pServerInfo.get());
    // 2.
    m_lUid = uid;
    m_strLabel = label;
    m_lCard = card;
    m_lToken = token;
    m_strClsid = clsidText;
    (void)m_units.SetUnits(units);
    // 3. A text that is no class id makes nothing.
    if (const HRESULT hr = GUIDFromString(clsidText, &m_clsid); FAILED(hr))
    {
        ReportError(hr, wendle_text::kConnectionFailed);
        return hr;
    }
    // 4, 5.
    if (const HRESULT hr = m_server.CreatePortManager(m_clsid, m_pManager); FAILED(hr) || !m_pManager)
    {
        // A call that succeeds but yields no manager is turned into E_POINTER, so the caller does
        // not take it for success.
        const HRESULT failed = FAILED(hr) ? hr : E_POINTER;
        ReportError(failed, wendle_text::kConnectionFailed);
        return failed;
    }
    // 6.
    WendlePorts ports;
    ports.card = static_cast<int>(card);
    ports.port = static_cast<int>(uid);
    if (const HRESULT hr = m_pManager->MVConnect(token, ports, kQueueSize, m_nConnectionId); FAILED(hr))
    {
        ReportError(hr, hr == ZPW_E_NO_FREE_CONNECTION ? std::string() : wendle_text::kConnectionFailed);
        return hr;
    }
    // 7.
    const HRESULT waited = WaitForConnection();
    // The flag decides, not the returned code: when m_connectWait completes the connection, waited
    // still holds ZPW_E_CONNECTING.
    if (m_bConnected)
    {
        // 8.
        SetMonitoring(true);
        if (const HRESULT hr = m_pManager->MVReqMultTrace(m_nConnectionId, uid, kLiveInterval); FAILED(hr))
        {
            // The reading thread is already running at this point; the quit posted by ReportError
            // leads to its stop on exit.
            ReportError(hr, wendle_text::kUnableToRequest);
            return hr;
        }
        return 0;
    }
    // 9. Exit still disconnects.
    ReportError(waited, wendle_text::kConnectionFailed);
    m_bConnected = true;
    if (m_pFrame)
        m_pFrame->PostQuit();
    return waited;
}

// Opens a stored snapshot without connecting to a port. Server information from an earlier call is
// kept and not looked up again.
bool CWendleApp::WendleHistorical(long snapshotUid, long token, const std::string& server)
{
    if (m_pFrame)
        m_pFrame->SetTitle(wendle_text::kTitlePrefix);
    m_strServer = server;
    if (!m_pServerInfo)
    {
        m_pServerInfo = m_serverInfoSource ? m_serverInfoSource(server) : nullptr;
        if (!m_pServerInfo)
            ShowMessage(wendle_text::kServerInfoMissing);
        m_server.SetServer(m_pServerInfo ? server : std::string(), m_pServerInfo.get());
    }
    m_lToken = token;
    return m_pSnapshot->Retrieve(snapshotUid, token, server);
}

// Checks at once, then up to kConnectChecks calls in all with a pause before each repeat: a limit
// of 5 would give at most 5 checks and 4 pauses. S_OK, no free connection and still connecting end
// the loop early; any other code is tried again.
HRESULT CWendleApp::WaitForConnection()
{
    zp::ui::CWaitCursor wait;
    HRESULT hr = m_pManager->MVCheckConnection(m_nConnectionId, m_lUid);
    for (int calls = 1;
         hr != S_OK && hr != ZPW_E_NO_FREE_CONNECTION && hr != ZPW_E_CONNECTING && calls < kConnectChecks;
         ++calls)
    {
        if (m_checkPause)
            m_checkPause();
        hr = m_pManager->MVCheckConnection(m_nConnectionId, m_lUid);
    }
    if (hr == S_OK)
        m_bConnected = true;
    else if (hr == ZPW_E_CONNECTING && m_connectWait)
        m_bConnected = m_connectWait(*m_pManager, m_nConnectionId, m_lUid);
    return hr;
}

// Starts or stops the thread that reads live traces. The flag is also what ExitInstance reads to
// decide whether the server must be told to halt.
void CWendleApp::SetMonitoring(bool on)
{
    m_flags.monitoring = on;
    if (!on)
    {
        m_thread.Stop();
        return;
    }
    // The thread gets the factory and class id, not m_pManager. Buffer and flags are passed by
    // address and shared with this object, so they must outlive the thread.
    WendleLiveStart start;
    start.factory = &m_server;
    start.clsid = m_clsid;
    start.token = m_lToken;
    start.connectionId = m_nConnectionId;
    start.uid = m_lUid;
    start.buffer = &m_buffer;
    start.flags = &m_flags;
    // The frame pointer is copied into the lambda, so the thread does not read m_pFrame; a frame
    // attached later is not seen until the next start.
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

// Resumes live data after Pause. Read mode and the traces' active state are set even when there is
// no manager and the result is FALSE.
BOOL CWendleApp::Run()
{
    m_flags.readMode = true;
    for (CMVTrace* trace : {m_pNormal.get(), m_pMaxHold.get(), static_cast<CMVTrace*>(m_pAverage.get())})
        trace->SetActive(true);
    if (!m_pManager)
        return FALSE;
    if (const HRESULT hr = m_pManager->MVReqMultTrace(m_nConnectionId, m_lUid, kLiveInterval); FAILED(hr))
    {
        ReportError(hr, wendle_text::kUnableToRequest);
        return FALSE;
    }
    // Cleared before the thread starts; otherwise OnTraceReady would discard the first new traces.
    m_bHalted = false;
    SetMonitoring(true);
    return TRUE;
}

// The server is halted first. If that fails, the thread keeps running and m_bHalted stays false.
BOOL CWendleApp::Pause()
{
    if (!m_pManager)
        return FALSE;
    if (const HRESULT hr = m_pManager->MVHaltMultTrace(m_nConnectionId, m_lUid); FAILED(hr))
    {
        ReportError(hr, wendle_text::kRequestFailed);
        return FALSE;
    }
    // Set before the thread stops, so a trace notification still waiting in the message queue
    // draws nothing.
    m_bHalted = true;
    SetMonitoring(false);
    return TRUE;
}

// Runs on the notification posted through the buffer's poster and takes one record through traces,
// recorder, markers and status panes. When halted or with all three traces hidden, none of these
// is touched.
void CWendleApp::OnTraceReady()
{
    TraceRecord rec;
    (void)m_buffer.Get(rec);
    // The message boxes below can dispatch further notifications while this call is still open.
    // Those return here, so updates do not nest.
    if (m_bBusy)
        return;
    m_bBusy = true;
    if (!m_bHalted && AnyTraceShown())
    {
        m_pChart->SetBatch(true);
        // The result is kept until the chart is out of its batch, so that the error box does not
        // appear over a frozen chart.
        HRESULT limits = S_OK;
        if (m_pLimits && m_pLimits->IsDisplayed())
            limits =
                m_pLimits->UpdateLimitLines({rec.info[1].monPlanRev.major, rec.info[1].monPlanRev.minor});
        // Hidden traces are not updated; maximum hold, for example, misses the records that arrive
        // while it is hidden.
        if (m_pAverage->IsShown())
            m_pAverage->Update(rec);
        if (m_pMaxHold->IsShown())
            m_pMaxHold->Update(rec);
        if (m_pNormal->IsShown())
            m_pNormal->Update(rec);
        if (m_pRecorder->IsRecording())
            m_pRecorder->AddTrace(rec, m_units.GetOffset());
        // Comes after the trace updates because the read-outs take their level from the marker's
        // trace.
        if (m_pMarkers && m_pMarkers->MarkerTrace() != 0)
        {
            m_pMarkers->UpdateReadouts();
            m_pMarkers->UpdateMarkerColour(m_pMarkers->MarkerTrace());
        }
        if (m_bFirstTracePending)
        {
            // The level is chosen from the maxima of the traces, so they must already hold this
            // first record.
            m_pLevel->AutoLevel();
            if (m_pLimits && m_pLimits->IsDisplayed())
                m_pLimits->SetLimitsVisible(true);
            m_pChart->SetBatch(false, EWendleHold::Release);
            // Storing the first revision here keeps the comparison below from reporting the first
            // trace as a change of plan.
            m_revision = rec.info[1].monPlanRev;
            m_bRevisionKnown = true;
            m_bFirstTracePending = false;
        }
        m_pChart->SetBatch(false);
        if (m_traceDrawn)
            m_traceDrawn(*m_pNormal);
        m_traceTime = CZPDateTime::GetCurrentTime();
        m_lastTrace = rec;
        std::string date;
        std::string time;
        (void)CZPDateTime::FormatDateOf(date, &m_traceTime, TRUE, TRUE);
        (void)CZPDateTime::FormatTimeOf(time, &m_traceTime, FALSE, TRUE);
        const WendleTraceInfo& info = rec.info[1];
        m_pFrame->SetPaneText(0, date);
        m_pFrame->SetPaneText(1, time);
        m_pFrame->SetPaneText(2, std::string(wendle_text::kTpc) +
                                     WendleFormat(wendle_text::kTpcFormat, info.testPointComp) +
                                     wendle_text::kDb);
        m_pFrame->SetPaneText(
            4, std::string(wendle_text::kPlanVersion) +
                   WendleFormat(wendle_text::kRevisionFormat, info.monPlanRev.major, info.monPlanRev.minor));
        // Going from revision 3.1 to 3.2 stores 3.2 before the message, so the next record with
        // 3.2 gives no second message.
        if (!(info.monPlanRev == m_revision))
        {
            m_revision = info.monPlanRev;
            // Another plan: the recording's points no longer match its header.
            if (m_pRecorder->IsRecording())
                m_pRecorder->Stop();
            ShowMessage(wendle_text::kPlanChanged);
        }

        if (FAILED(limits))
            ReportError(limits, std::string());
    }
    m_bBusy = false;
}

bool CWendleApp::AnyTraceShown() const
{
    return (m_pNormal && m_pNormal->IsShown()) || (m_pMaxHold && m_pMaxHold->IsShown()) ||
           (m_pAverage && m_pAverage->IsShown());
}

void CWendleApp::SetAverageCount(int count)
{
    m_nAverageCount = count;
    if (m_pAverage)
        m_pAverage->SetCount(count);
}

// The exchange fetches the thread's last read error and resets it in one step, so the same error
// is not reported again at the next idle call.
void CWendleApp::OnIdle()
{
    const HRESULT hr = m_flags.lastLiveReadError.exchange(S_OK);
    if (hr != S_OK)
        ReportError(hr, std::string());
}

void CWendleApp::PingServer()
{
    if (m_pManager)
        (void)m_pManager->Ping();
}

// Shuts down in a fixed order: thread, server connection, recording, settings, final messages,
// server information.
void CWendleApp::ExitInstance()
{
    // Must be read before SetMonitoring clears it. After Pause it is false, and the halt already
    // sent is not repeated.
    const bool monitoring = m_flags.monitoring;
    {
        zp::ui::CWaitCursor wait;
        SetMonitoring(false);
        if (m_bConnected && m_pManager)
        {
            if (monitoring)
                (void)m_pManager->MVHaltMultTrace(m_nConnectionId, m_lUid);
            // The manager is released here only after a successful disconnect; otherwise it stays
            // until the object is destroyed.
            if (SUCCEEDED(m_pManager->MVDisconnect(m_nConnectionId, m_lUid)))
                m_pManager.reset();
        }
        m_bConnected = false;
    }
    if (m_pRecorder->IsRecording())
        m_pRecorder->Stop();
    // Without a key name nothing is saved. RegCreateKeyEx opens the key or creates it, and a
    // failure skips saving silently.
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
        ShowMessage(wendle_text::kNoPermission);
    if (m_flags.loggedOff)
        ShowMessage(wendle_text::kLoggedOff);
    // The server side was given the raw pointer to the server information, so it must let go
    // before the object is deleted.
    m_server.SetServer(std::string(), nullptr);
    m_pServerInfo.reset();
    // Set last, because ShowMessage is silent from then on and the two messages above would be
    // lost.
    m_bExited = true;
}

void CWendleApp::LoadSettings(HKEY settings)
{
    m_pScale->Load(settings);
    m_pLevel->Load(settings);
    m_pNormal->Load(settings);
    m_pMaxHold->Load(settings);
    m_pAverage->LoadSettings(settings);
    // The stored count replaces the one held here, so both agree if the traces are attached again.
    m_nAverageCount = m_pAverage->GetCount();
    if (m_pReportSetup)
        m_pReportSetup->LoadSettings(settings);
    if (m_pLimits)
        m_pLimits->LoadLimits(settings);
}

// Writes the same objects that LoadSettings reads. Report setup and limit lines are optional and
// leave their stored values untouched when absent.
void CWendleApp::SaveSettings(HKEY settings) const
{
    m_pLevel->Save(settings);
    m_pScale->Save(settings);
    m_pNormal->Save(settings);
    m_pMaxHold->Save(settings);
    m_pAverage->SaveSettings(settings);
    if (m_pReportSetup)
        m_pReportSetup->SaveSettings(settings);
    if (m_pLimits)
        m_pLimits->SaveLimits(settings);
}
