/*
 * Turns the 3D view's state into catalogue records and back. A save asks for a label, makes the
 * log object, captures rows and settings into the member records, then logs them; a historical
 * launch reads the same members from the catalogue and applies them to the application only once
 * all of them have arrived. Those members are shared by both directions, so each capture or
 * retrieval overwrites the last one. Raw rows are copied under the CRawData lock, while server and
 * chart-state calls run outside it.
 */
#include "Client/Quarrin/QuarrinSnapshot.h"

#include "Client/Quarrin/QuarrinServer.h"
#include "Client/Quarrin/QuarrinText.h"
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/ViewerCommon/ViewerPortReport.h"

#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <thread>

namespace
{
// The catalogue's return codes, meaningful only when the call's HRESULT succeeded. Fail gives 1
// and 30 their own messages, and RetrieveInto takes 10 as a request to ask again with more room.
constexpr long kSnapCallOk = 0;
constexpr long kSnapNoPermission = 1;
constexpr long kSnapBufferTooSmall = 10;
constexpr long kSnapLoggedOff = 30;

// Major 3 and minor 2 give "3.2".
std::string SnapRevision(const QuarrinPlanRevision& rev)
{
    return ViewerCFormat("%d.%d", rev.major, rev.minor);
}
} // namespace

CSnapshotLabel::CSnapshotLabel(QWidget* parent)
    : CViewerLabelDialog("&Snapshot Title", kLabelEdit, "ZP-3D-Monitoring-View-Help-File.chm", parent)
{
    setObjectName("QuarrinSnapshotLabel");
    setWindowTitle("Save Snapshot");
    resize(360, 90);
}

BOOL CSnapshotLabel::OnInitDialog()
{
    (void)UpdateData(FALSE);
    setFocus(); // the dialog itself, as it always had it
    return TRUE;
}

void CSnapshotLabel::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // One exchange serves both directions: OnInitDialog fills the edit from m_strLabel, OnOK reads
    // it back, with the 256-character limit passed along each time.
    dx.Text(kLabelEdit, m_strLabel, kMaxLabel);
}

void CSnapshotLabel::OnOK()
{
    // When the exchange fails the dialog stays open, so IDOK means that m_strLabel holds the
    // edit's text.
    if (UpdateData(TRUE))
        EndDialog(zp::ui::IDOK);
}

void CSnapshotLabel::OnCancel()
{
    m_bCancelled = true;
    EndDialog(zp::ui::IDCANCEL);
}

CQuarrinSnapshots::CQuarrinSnapshots(CWendle3DApp& app) : m_app(app)
{
    // The default prompt writes the caller's label only after OK. It reaches the application
    // through this, so the object must stay at its address while the prompt is in use.
    m_prompt = [this](std::string& label)
    {
        CSnapshotLabel dialog(m_app.Frame() ? m_app.Frame()->Widget() : nullptr);
        if (dialog.DoModal() != zp::ui::IDOK)
            return false;
        label = dialog.GetLabel();
        return true;
    };
    // This sleep blocks the calling thread, here the GUI thread. Only a cancelled SaveFAT runs it;
    // SaveFAP returns at once. SetCancelPause can replace it, or remove it with an empty function.
    m_cancelPause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2000)); };
}

std::string CQuarrinSnapshots::DateText(double oleDate)
{
    // Six decimals of a day keep the time to about a tenth of a second: 45000.5 becomes
    // "45000.500000", which ShowStored parses back to noon of the same day.
    return ViewerCFormat("%lf", oleDate);
}

// The return code is looked at only if hr succeeded; otherwise the step's own text is shown. The
// message box comes before PostQuit, so the user has read the reason before the program is asked
// to end. The result is always false, which lets callers write "return Fail(...)". Without a frame
// the message has no parent and no quit is posted.
bool CQuarrinSnapshots::Fail(HRESULT hr, long rc, const char* text)
{
    std::string message = text;
    if (SUCCEEDED(hr) && rc == kSnapLoggedOff)
        message = quarrin_text::kLoggedOffSnapshot;
    else if (SUCCEEDED(hr) && rc == kSnapNoPermission)
        message = quarrin_text::kNoAccessSnapshot;
    IWendle3DFrameSink* frame = m_app.Frame();
    (void)zp::ui::UiMessageBox(frame ? frame->Widget() : nullptr, message, zp::ui::MB_OK);
    if (frame)
        frame->PostQuit();
    return false;
}

// Fills m_fatLevels, m_fatProps and m_block from the view. The edge columns must go before the
// rows are read, or they would be stored as data; PrepareFAT runs at the end, after the copies are
// made, to ready the rows for display again.
void CQuarrinSnapshots::CaptureFAT()
{
    CRawData& raw = m_app.RawData();
    // 1. The rows in their plain form.
    raw.RemoveEdgeColumnsFAT();
    // The bounds keep the row loop inside the record's array: 20 traces become 15, and 0 becomes
    // 1, so the newest row is stored in any case.
    const int traces = std::clamp(m_app.GetNumTraces(), 1, static_cast<int>(kQuarrinHistory));
    {
        // The lock covers just the copying. The chart-state callback and the server's
        // GetReportData come after it, so a slow call there does not hold up another thread that
        // needs the rows.
        std::lock_guard lock(raw.Lock());
        // 2. The rows on show, 0 to n - 1 (the record has room for fifteen).
        m_fatLevels = {};
        for (int r = 0; r < traces; ++r)
            m_fatLevels.data[static_cast<std::size_t>(r)] = raw.History(r).value[1];
        // 3. The frequencies of the plain rows.
        const RawTraceRecord& newest = raw.History(0);
        // The trace information comes from the level row (index 1), but the point count from the
        // frequency row (index 0), because the count must match the frequencies stored beside the
        // levels.
        m_fatLevels.dataInfo = newest.info[1];
        m_fatLevels.dataInfo.numDataPoints = newest.info[0].numDataPoints;
        m_fatProps = {};
        m_fatProps.freq = newest.value[0];
    }
    // 4.
    m_block = m_chartState ? m_chartState() : std::vector<std::uint8_t>();
    // 5.
    const double offset = m_app.GetUnitsOffset();
    // A FAT record stores a fixed 0 here, whereas CaptureFAP stores the top of the level scale.
    m_fatProps.referenceLevel = 0.0;
    m_fatProps.scale = m_app.Level().GetStep();
    m_fatProps.date = DateText(m_app.DataTime().m_dtValue.m_dt);
    m_fatProps.startFrequency = m_app.GetStartFrequency();
    m_fatProps.stopFrequency = m_app.GetDisplayStopFrequency();
    m_fatProps.port = m_app.PortNames()[0];
    m_fatProps.isRibbon = m_app.IsRibbonMode() ? 1 : 0;
    m_fatProps.numTraces = traces;
    m_fatProps.mpv = m_app.PlanVersionText();
    m_fatProps.amplitudeUnits = offset;
    m_fatProps.uid = static_cast<int>(m_app.GetUid());
    ViewerPortReport port;
    QuarrinReportPorts& keep = m_app.ReportPorts();
    // A failed call does not stop the save: the values already in the application's report data
    // stay and are stored instead.
    if (SUCCEEDED(m_app.ServerSide().GetReportData(m_app.GetToken(), m_app.GetUid(), port)))
    {
        keep.qnbLabel = port.qnbLabel;
        keep.qnbLocation = port.qnbLocation;
        keep.portLocation = port.portLocation;
        keep.slot[0] = port.slot;
        keep.port[0] = port.port;
        keep.tpc[0] = port.testPointComp;
        // The units offset is added once, here. The stored level therefore already contains it,
        // and ApplyFAT copies it back without adding it again: 10 with an offset of 30 is stored
        // as 40 and read back as 40.
        keep.maxInput[0] = port.maxInputPower + offset;
    }
    // Without the port's data the record carries what the application held.
    keep.uid[0] = m_app.GetUid();
    m_fatProps.maxInputLevel = keep.maxInput[0];
    m_fatProps.slot = keep.slot[0];
    m_fatProps.portNumber = keep.port[0];
    m_fatProps.location = keep.qnbLabel;
    m_fatProps.address = keep.qnbLocation;
    m_fatProps.defaultLocation = keep.portLocation;
    m_fatProps.tpc = keep.tpc[0];
    // 6.
    raw.PrepareFAT();
}

// The FAP counterpart of CaptureFAT: one record whose rows are ports instead of traces over time.
// It first takes a copy of the latest data, so the rows read below belong to one record.
void CQuarrinSnapshots::CaptureFAP()
{
    CRawData& raw = m_app.RawData();
    // 1.
    raw.CopyFAPFromLatest();
    const int ports = std::clamp(m_app.Ports().numPorts, 1, static_cast<int>(kQuarrinMaxPorts));
    std::array<QuarrinPlanRevision, kQuarrinMaxPorts> revisions{};
    {
        std::lock_guard lock(raw.Lock());
        // 2. Row 0 the frequencies, rows 1 to n the ports.
        const RawTraceRecord& rec = raw.FAPRecord();
        m_fapLevels = {};
        // The loop includes the row numbered ports, since row 0 is the frequencies: three ports
        // copy rows 0 to 3, and eight fill all nine rows. Unused rows keep the zeros set above.
        for (int r = 0; r <= ports; ++r)
            m_fapLevels.level[static_cast<std::size_t>(r)] = rec.value[static_cast<std::size_t>(r)];
        m_fapLevels.freq = rec.value[0];
        m_fapLevels.dataInfo = rec.info[0];
        // Index 0 of the information belongs to the frequency row, so port i is at i + 1. The
        // revisions are copied out here because their text is made later, without the lock.
        for (int i = 0; i < ports; ++i)
            revisions[static_cast<std::size_t>(i)] = rec.info[static_cast<std::size_t>(i) + 1].monPlanRev;
    }
    // 3.
    m_block = m_chartState ? m_chartState() : std::vector<std::uint8_t>();
    // 4.
    const double offset = m_app.GetUnitsOffset();
    // Clearing the record first leaves the port entries past the current count empty, so nothing
    // from an earlier, larger save is stored with this one.
    m_fapProps = {};
    m_fapProps.referenceLevel = m_app.Level().GetTop();
    m_fapProps.scale = m_app.Level().GetStep();
    m_fapProps.date = DateText(m_app.DataTime().m_dtValue.m_dt);
    m_fapProps.startFrequency = m_app.GetStartFrequency();
    m_fapProps.stopFrequency = m_app.GetDisplayStopFrequency();
    m_fapProps.port = quarrin_text::kMultiplePorts;
    m_fapProps.isRibbon = m_app.IsRibbonMode() ? 1 : 0;
    m_fapProps.numTraces = ports;
    m_fapProps.mpv = m_app.PlanVersionText();
    m_fapProps.amplitudeUnits = offset;
    QuarrinReportPorts& keep = m_app.ReportPorts();
    for (int i = 0; i < ports; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const long uid = m_app.Ports().portID[k];
        ViewerPortReport port;
        // Ports succeed or fail one by one; a failed one keeps its earlier values in slot k. The
        // label and location are shared by all ports, so the last port that answered sets them.
        if (SUCCEEDED(m_app.ServerSide().GetReportData(m_app.GetToken(), uid, port)))
        {
            keep.qnbLabel = port.qnbLabel;
            keep.qnbLocation = port.qnbLocation;
            keep.slot[k] = port.slot;
            keep.port[k] = port.port;
            keep.tpc[k] = port.testPointComp;
            keep.maxInput[k] = port.maxInputPower + offset;
        }
        keep.uid[k] = uid;
        keep.planText[k] = SnapRevision(revisions[k]);
        m_fapProps.maxInputLevel[k] = keep.maxInput[k];
        m_fapProps.uid[k] = static_cast<int>(uid);
        m_fapProps.slot[k] = keep.slot[k];
        m_fapProps.portNumber[k] = keep.port[k];
        m_fapProps.tpc[k] = keep.tpc[k];
        m_fapProps.labels[k] = m_app.PortNames()[k];
        m_fapProps.monitoringPlan[k] = keep.planText[k];
    }
    m_fapProps.location = keep.qnbLabel;
    m_fapProps.address = keep.qnbLocation;
    // 5.
    raw.PrepareFAP();
}

// Works for both kinds of log, as they differ only in their level and property types. Each step
// runs only if the HRESULT succeeded and the code is 0, so after a failure hr and rc still
// describe the call that failed, and Fail can choose its message from them.
template <class Log, class Levels, class Props>
bool CQuarrinSnapshots::StoreInto(Log& log, const std::string& label, const Levels& levels,
                                  const Props& props)
{
    const QuarrinSnapshotHeader header{m_app.GetUid(), label, m_app.DataTime().m_dtValue.m_dt};
    const long token = m_app.GetToken();
    long rc = 0;
    HRESULT hr = log.LogSnapshot(token, header, rc);
    if (SUCCEEDED(hr) && rc == kSnapCallOk)
        hr = log.LogOCData(token, m_block, rc);
    if (SUCCEEDED(hr) && rc == kSnapCallOk)
        hr = log.LogLevels(token, levels, rc);
    if (SUCCEEDED(hr) && rc == kSnapCallOk)
        hr = log.LogProperties(token, props, rc);
    if (FAILED(hr) || rc != kSnapCallOk)
        return Fail(hr, rc, quarrin_text::kStoreSnapshotFailed);
    return true;
}

// The label is asked for first, so Cancel costs no server call and leaves the last captured
// records alone. The capture waits until the log object exists, which spares that work when the
// catalogue cannot be reached.
bool CQuarrinSnapshots::SaveFAT()
{
    std::string label;
    if (!m_prompt || !m_prompt(label))
    {
        if (m_cancelPause)
            m_cancelPause();
        return false;
    }
    zp::ui::CWaitCursor wait;
    std::unique_ptr<IQuarrinFATSnapshotLog> log;
    const HRESULT made = m_app.ServerSide().CreateFATSnapshotLog(log);
    // A success without an object is turned into E_POINTER, so that Fail is given a failed
    // HRESULT.
    if (FAILED(made) || !log)
        return Fail(FAILED(made) ? made : E_POINTER, 0, quarrin_text::kStoreSnapshotFailed);
    CaptureFAT();
    return StoreInto(*log, label, m_fatLevels, m_fatProps);
}

bool CQuarrinSnapshots::SaveFAP()
{
    std::string label;
    if (!m_prompt || !m_prompt(label))
        return false;
    zp::ui::CWaitCursor wait;
    std::unique_ptr<IQuarrinFAPSnapshotLog> log;
    const HRESULT made = m_app.ServerSide().CreateFAPSnapshotLog(log);
    if (FAILED(made) || !log)
        return Fail(FAILED(made) ? made : E_POINTER, 0, quarrin_text::kStoreSnapshotFailed);
    CaptureFAP();
    return StoreInto(*log, label, m_fapLevels, m_fapProps);
}

// Reads the parts common to both kinds, the header and then the chart bytes, before Historical
// asks for the levels and properties. The label and user reach the application as soon as the
// header is read, even if a later step fails.
template <class Log> bool CQuarrinSnapshots::RetrieveInto(Log& log, long token, long snapshotUid)
{
    long rc = 0;
    std::string label;
    std::string user;
    HRESULT hr = log.RetrieveSnapshot(token, snapshotUid, label, user, rc);
    if (FAILED(hr) || rc != kSnapCallOk)
        return Fail(hr, rc, quarrin_text::kRetrieveSnapshotFailed);
    m_app.m_strSnapshotLabel = label;
    m_app.m_strSnapshotUser = user;
    // The room doubles up to its bound: a catalogue that keeps answering "too small" ends here.
    unsigned long room = kFirstRoom;
    for (;;)
    {
        // The call may overwrite size, so it gets a copy and room stays the base for doubling.
        unsigned long size = room;
        hr = log.RetrieveOCData(token, size, m_block, rc);
        if (FAILED(hr) || rc != kSnapBufferTooSmall)
            break;
        if (room >= kMostRoom)
            return Fail(hr, 0, quarrin_text::kRetrieveSnapshotFailed);
        // The rooms run 32000, 64000 and so on to 4096000; the next doubling is cut to 4194304. If
        // that ninth request is still too small, the check above ends the loop.
        room = std::min(room * 2, kMostRoom);
    }
    if (FAILED(hr) || rc != kSnapCallOk)
        return Fail(hr, rc, quarrin_text::kRetrieveSnapshotFailed);
    return true;
}

// The server information and token are set before a log object is made, since the factory works
// with that server. The levels and properties must both be read before ApplyFAP or ApplyFAT runs,
// so a failed retrieval never leaves a half-filled chart. ShowStored comes last, with the title
// and panes.
bool CQuarrinSnapshots::Historical(bool fap, long snapshotUid, long token, const std::string& server)
{
    zp::ui::CWaitCursor wait;
    (void)m_app.BuildServerInfo(server);
    m_app.SetViewMode(fap ? 1 : 0);
    m_app.SetHistorical(true);
    m_app.SetToken(token);
    long rc = 0;
    HRESULT hr = S_OK;
    if (fap)
    {
        std::unique_ptr<IQuarrinFAPSnapshotLog> log;
        hr = m_app.ServerSide().CreateFAPSnapshotLog(log);
        if (FAILED(hr) || !log)
            return Fail(FAILED(hr) ? hr : E_POINTER, 0, quarrin_text::kRetrieveSnapshotFailed);
        if (!RetrieveInto(*log, token, snapshotUid))
            return false;
        hr = log->RetrieveLevels(token, m_fapLevels, rc);
        if (SUCCEEDED(hr) && rc == kSnapCallOk)
            hr = log->RetrieveProperties(token, m_fapProps, rc);
        if (FAILED(hr) || rc != kSnapCallOk)
            return Fail(hr, rc, quarrin_text::kRetrieveSnapshotFailed);
        ApplyFAP();
        ShowStored(m_fapProps.date, m_fapProps.mpv, m_fapProps.port);
    }
    else
    {
        std::unique_ptr<IQuarrinFATSnapshotLog> log;
        hr = m_app.ServerSide().CreateFATSnapshotLog(log);
        if (FAILED(hr) || !log)
            return Fail(FAILED(hr) ? hr : E_POINTER, 0, quarrin_text::kRetrieveSnapshotFailed);
        if (!RetrieveInto(*log, token, snapshotUid))
            return false;
        hr = log->RetrieveLevels(token, m_fatLevels, rc);
        if (SUCCEEDED(hr) && rc == kSnapCallOk)
            hr = log->RetrieveProperties(token, m_fatProps, rc);
        if (FAILED(hr) || rc != kSnapCallOk)
            return Fail(hr, rc, quarrin_text::kRetrieveSnapshotFailed);
        ApplyFAT();
        ShowStored(m_fatProps.date, m_fatProps.mpv, m_fatProps.port);
    }
    return true;
}

void CQuarrinSnapshots::ShowStored(const std::string& date, const std::string& mpv, const std::string& port)
{
    // from_chars ignores the locale, as the stored text requires. Text that cannot be parsed
    // leaves 0.0, the OLE epoch of 30 December 1899, and the launch carries on.
    double ole = 0.0;
    (void)std::from_chars(date.data(), date.data() + date.size(), ole);
    CZPDateTime when;
    when.SetOleDate(ole);
    std::string dateText;
    std::string timeText;
    (void)CZPDateTime::FormatDateOf(dateText, &when, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(timeText, &when, TRUE, TRUE);
    m_app.SetHistoricalTime(dateText, timeText);
    m_app.SetPlanVersionText(mpv);
    if (IWendle3DFrameSink* frame = m_app.Frame())
    {
        frame->SetTitle(quarrin_text::kTitlePrefix + port);
        frame->SetPaneText(0, dateText);
        frame->SetPaneText(1, timeText);
        // Only the FAT view (mode 0) has a single plan version to show in this pane; the FAP view
        // keeps one plan text per port in the report data.
        if (m_app.GetViewMode() == 0)
            frame->SetPaneText(3, mpv);
    }
}

namespace
{
// A stored row as the raw store keeps it: a point at or above the missing value is one.
void SnapPutRow(RawTraceRecord& rec, int row, const std::array<double, kQuarrinMaxPoints>& values)
{
    const auto r = static_cast<std::size_t>(row);
    rec.value[r] = values;
    // All points of the row are flagged, including those past the snapshot's point count, so no
    // flag is left over from earlier contents.
    for (int p = 0; p < kQuarrinMaxPoints; ++p)
        rec.missing[r][static_cast<std::size_t>(p)] =
            values[static_cast<std::size_t>(p)] >= kQuarrinMissingValue;
}
} // namespace

// Reverses CaptureFAT. The chart is held in batch mode from the first setting to the last, so it
// need not follow each intermediate state; an early return added in between would have to end the
// batch too.
void CQuarrinSnapshots::ApplyFAT()
{
    CRawData& raw = m_app.RawData();
    IQuarrinChart* chart = m_app.Chart();
    if (chart)
        chart->SetBatch(true);
    // 1. The grid has room for fifteen traces (and a surface needs two).
    const bool ribbon = m_fatProps.isRibbon != 0;
    // A surface record with one trace is shown with two, the second being the record's row 1; a
    // ribbon may keep one.
    const int traces = std::clamp(m_fatProps.numTraces, ribbon ? 1 : 2, static_cast<int>(kQuarrinHistory));
    m_app.SetRibbon(ribbon);
    m_app.SetNumTraces(traces);
    // The count comes from the catalogue, so it is bounded to the array size before it is used as
    // a length.
    const int n = std::clamp(static_cast<int>(m_fatLevels.dataInfo.numDataPoints), 0, kQuarrinMaxPoints);
    {
        std::lock_guard lock(raw.Lock());
        // 2.
        for (int r = 0; r < traces; ++r)
        {
            RawTraceRecord& rec = raw.HistoryEntry(r);
            // Resetting the whole entry matters because only rows 0 and 1 are written below; the
            // higher rows would otherwise keep older data.
            rec = RawTraceRecord();
            rec.info[0] = rec.info[1] = m_fatLevels.dataInfo;
            // The snapshot holds the frequencies once, so the same row is repeated in each trace's
            // record.
            SnapPutRow(rec, 0, m_fatProps.freq);
            SnapPutRow(rec, 1, m_fatLevels.data[static_cast<std::size_t>(r)]);
            rec.real.fill(1);
        }
        // 3. All n frequencies of the list.
        std::copy_n(m_fatProps.freq.begin(), kQuarrinMaxPoints, m_app.Frequencies().begin());
    }
    m_app.SetSnapshotFrequencies(n, m_fatProps.startFrequency, m_fatProps.stopFrequency);
    // 4.
    (void)m_app.Level().SetStep(m_fatProps.scale);
    raw.PrepareFAT();
    m_app.SetUnitsFromOffset(m_fatProps.amplitudeUnits);
    m_app.SetUid(m_fatProps.uid);
    // 6. The port data for the report.
    QuarrinReportPorts& keep = m_app.ReportPorts();
    // Cleared first so that no port data of an earlier view reaches the report.
    keep = {};
    keep.portLocation = m_fatProps.defaultLocation;
    keep.qnbLabel = m_fatProps.location;
    keep.qnbLocation = m_fatProps.address;
    keep.slot[0] = m_fatProps.slot;
    keep.port[0] = m_fatProps.portNumber;
    keep.uid[0] = m_fatProps.uid;
    keep.maxInput[0] = m_fatProps.maxInputLevel;
    keep.tpc[0] = m_fatProps.tpc;
    m_app.Redraw();
    m_app.Level().Auto();
    // 5.
    if (chart)
        chart->SetBatch(false);
}

// Reverses CaptureFAP, under the same batch rule as ApplyFAT. The port count is set before the
// port names and uids are filled in, and the level scale is fitted after the redraw.
void CQuarrinSnapshots::ApplyFAP()
{
    CRawData& raw = m_app.RawData();
    IQuarrinChart* chart = m_app.Chart();
    if (chart)
        chart->SetBatch(true);
    // 1. A FAP view shows one to eight ports.
    const bool ribbon = m_fapProps.isRibbon != 0;
    const int ports = std::clamp(m_fapProps.numTraces, 1, static_cast<int>(kQuarrinMaxPorts));
    m_app.SetRibbon(ribbon);
    m_app.SetNumTraces(ports);
    m_app.SetPortCount(ports);
    const int n = std::clamp(static_cast<int>(m_fapLevels.dataInfo.numDataPoints), 0, kQuarrinMaxPoints);
    {
        std::lock_guard lock(raw.Lock());
        // 2. The rows 0 to n, into the FAP record and its working copy.
        RawTraceRecord rec;
        for (int r = 0; r <= ports; ++r)
        {
            // Only the frequency row's information was stored, so it serves for every row. The
            // ports' plan revisions come back as text through monitoringPlan instead.
            rec.info[static_cast<std::size_t>(r)] = m_fapLevels.dataInfo;
            SnapPutRow(rec, r, m_fapLevels.level[static_cast<std::size_t>(r)]);
        }
        rec.real.fill(1);
        raw.FAPEntry() = rec;
        raw.HistoryEntry(0) = rec;
        // 3. All n frequencies of the list.
        std::copy_n(m_fapLevels.freq.begin(), kQuarrinMaxPoints, m_app.Frequencies().begin());
    }
    m_app.SetSnapshotFrequencies(n, m_fapProps.startFrequency, m_fapProps.stopFrequency);
    // 4.
    QuarrinReportPorts& keep = m_app.ReportPorts();
    keep = {};
    keep.qnbLabel = m_fapProps.location;
    keep.qnbLocation = m_fapProps.address;
    for (int i = 0; i < ports; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        keep.slot[k] = m_fapProps.slot[k];
        keep.port[k] = m_fapProps.portNumber[k];
        keep.tpc[k] = m_fapProps.tpc[k];
        keep.maxInput[k] = m_fapProps.maxInputLevel[k];
        keep.uid[k] = m_fapProps.uid[k];
        keep.planText[k] = m_fapProps.monitoringPlan[k];
        m_app.SetPortUid(i, m_fapProps.uid[k]);
        m_app.SetPortName(i, m_fapProps.labels[k]);
    }
    // 5.
    (void)m_app.Level().SetStep(m_fapProps.scale);
    m_app.SetUnitsFromOffset(m_fapProps.amplitudeUnits);
    raw.PrepareFAP();
    m_app.Redraw();
    m_app.Level().Auto();
    if (chart)
        chart->SetBatch(false);
}
