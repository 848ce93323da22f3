// The 3D view's commands as the main frame gives them to the application: Run and Pause, surface or
// ribbons, the reference level, the display settings of the properties dialog and the snapshot's display.
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/Quarrin/QuarrinText.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

// The request goes out first, and monitoring starts only once the manager has accepted it. A
// failed HRESULT goes to ReportError and leaves the monitoring state as it was. With no manager
// the result is false, without a message.
bool CWendle3DApp::Run()
{
    m_flags.readMode = true;
    if (!m_pManager)
        return false;
    if (const HRESULT hr = m_pManager->MVReqMultTrace(m_nConnectionId, m_lUid, kLiveInterval); FAILED(hr))
    {
        ReportError(hr, quarrin_text::kRequestFailed);
        return false;
    }
    SetMonitoring(true);
    return true;
}

// Halts the request that Run made, named by the same connection and uid. The manager's answer is
// dropped, so monitoring goes off even when the halt fails or there is no manager.
void CWendle3DApp::Pause()
{
    if (m_pManager)
        (void)m_pManager->MVHaltMultTrace(m_nConnectionId, m_lUid);
    SetMonitoring(false);
}

void CWendle3DApp::SetDisplay(bool ribbon, bool redraw)
{
    if (m_pChart)
        m_pChart->SetBatch(true);
    {
        std::lock_guard lock(m_raw.Lock());
        // Makes the next UpdateView lay the grid out again: ribbons take three chart rows per
        // trace and a surface one, so the old grid size no longer fits.
        m_bRebuild = true;
        m_bRibbon = ribbon;
        // A surface needs two rows.
        if (!ribbon && m_nNumTraces == 1)
            m_nNumTraces = 2;
    }
    if (m_nViewMode == 1)
    {
        m_raw.CopyFAPFromLatest();
        m_raw.PrepareFAP();
    }
    else
    {
        m_raw.RemoveEdgeColumnsFAT();
        m_raw.PrepareFAT();
    }
    ++m_nPreparations;
    if (redraw)
        Redraw();
    if (m_pChart)
        m_pChart->SetBatch(false);
}

void CWendle3DApp::Redraw()
{
    OnNewData();
}

void CWendle3DApp::RaiseLevel()
{
    if (m_pChart)
        m_pChart->SetBatch(true);
    m_level.SetLastDirection(0);
    m_level.Raise();
    if (m_pChart)
        m_pChart->SetBatch(false);
}

void CWendle3DApp::LowerLevel()
{
    if (m_pChart)
        m_pChart->SetBatch(true);
    m_level.SetLastDirection(1);
    m_level.Lower();
    if (m_pChart)
        m_pChart->SetBatch(false);
}

void CWendle3DApp::AutoReference()
{
    if (m_pChart)
        m_pChart->SetBatch(true);
    m_level.SetRange(CReferenceLevel::kMinRange);
    m_level.Auto();
    if (m_pChart)
        m_pChart->SetBatch(false);
}

// One more step up is allowed while the bottom would stay at or below the lowest value on show.
// With bottom -100 and step 10, a minimum of -85 allows it (-90 <= -85) and one of -95 does not.
bool CWendle3DApp::CanRaiseLevel() const
{
    return m_level.GetBottom() + m_level.GetStep() <= m_dShownMin;
}

// The same test at the other end: with top 0 and step 10, a shown maximum of -15 allows the step
// (-10 >= -15) and one of -5 does not.
bool CWendle3DApp::CanLowerLevel() const
{
    return m_level.GetTop() - m_level.GetStep() >= m_dShownMax;
}

QuarrinDisplaySettings CWendle3DApp::DisplaySettings() const
{
    QuarrinDisplaySettings s;
    s.start = m_dStartFrequency;
    // The last real point in the window, not the edge column that m_dStopFrequency may hold.
    // ApplyDisplaySettings compares with the same value, so settings handed back unchanged prepare
    // nothing.
    s.stop = GetDisplayStopFrequency();
    s.range = m_level.GetRange();
    s.stepText = m_level.GetStepText();
    s.traces = m_nNumTraces;
    return s;
}

void CWendle3DApp::ApplyDisplaySettings(const QuarrinDisplaySettings& settings, bool redraw)
{
    if (m_pChart)
        m_pChart->SetBatch(true);
    // Only a changed window prepares the data again.
    if (settings.stop != GetDisplayStopFrequency() || settings.start != m_dStartFrequency)
    {
        {
            std::lock_guard lock(m_raw.Lock());
            SetStartFrequency(settings.start);
            m_dStopFrequency = settings.stop; // as given, without the edge columns' snapping
        }
        if (m_nViewMode == 0)
        {
            m_raw.RemoveEdgeColumnsFAT();
            m_raw.PrepareFAT();
        }
        else
        {
            m_raw.CopyFAPFromLatest();
            m_raw.PrepareFAP();
        }
        ++m_nPreparations;
    }
    // Range and step go in before Auto, so that it works from the new values.
    m_level.SetRange(settings.range);
    m_level.SetStepFromText(settings.stepText);
    m_level.Auto();
    {
        std::lock_guard lock(m_raw.Lock());
        // Stored as given; SetupGrid clamps it to 1..kMaxTraces in the layout that m_bRebuild asks
        // for.
        m_nNumTraces = settings.traces;
        m_bRebuild = true;
    }
    if (redraw)
        Redraw();
    if (m_pChart)
        m_pChart->SetBatch(false);
}

// Only stores the texts; UpdateStatusInfo puts them in panes 0 and 1 when it runs with
// m_bHistorical set.
void CWendle3DApp::SetHistoricalTime(const std::string& date, const std::string& time)
{
    m_strHistDate = date;
    m_strHistTime = time;
}

void CWendle3DApp::SetUnitsFromOffset(double offset)
{
    // Both constants are exact in binary, so == holds for an offset passed on unchanged. 60.0
    // gives 2; a near miss such as 59.9 gives 0.
    SetUnitsOffset(offset == -48.75 ? 1 : offset == 60.0 ? 2 : 0);
}

void CWendle3DApp::SetSnapshotFrequencies(int points, double start, double stop)
{
    std::lock_guard lock(m_raw.Lock());
    m_nPointCount = std::clamp(points, 0, static_cast<int>(kQuarrinMaxPoints));
    m_dStartFrequency = start;
    m_dStopFrequency = stop;
    // Copies the window into the axis origins, so it has to follow both assignments.
    ResetFrequencyAxis();
    m_bRebuild = true;
}

bool CWendle3DApp::BuildServerInfo(const std::string& server)
{
    m_strServer = server;
    if (!m_pServerInfo)
        m_pServerInfo = m_serverInfoSource ? m_serverInfoSource(server) : nullptr;
    // Without the information the objects are made on the server as they are (the blanket rule's "none").
    m_server.SetServer(server, m_pServerInfo.get());
    // False when there is no source or the source gave nothing; SetServer has run in either case.
    // Ownership stays with m_pServerInfo, as m_server gets a bare pointer.
    return m_pServerInfo != nullptr;
}
