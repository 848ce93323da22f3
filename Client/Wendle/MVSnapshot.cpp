/*
 * Stores the view as a catalogue entry and turns such an entry back into a view. Save gathers a
 * header, the chart's bytes and a properties record before it opens the log, then sends the three
 * in that order. Retrieve reads them in the same order and touches the chart, the panes and the
 * settings only after all three have arrived. The traces are then refilled from the loaded chart,
 * so the chart must be loaded before them. Catalogue errors and a chart that cannot be loaded
 * leave through Fail.
 */
#include "Client/Wendle/MVSnapshot.h"

#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/Wendle/WendleApp.h"
#include "Client/Wendle/WendleServer.h"
#include "Client/Wendle/WendleText.h"

#include "Client/ViewerCommon/LimitLines.h"

#include "Chart/Chart2D.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <charconv>

namespace
{
// Return codes that come beside the HRESULT; they are looked at only when the HRESULT itself is a
// success.
constexpr long kSnapshotCallOk = 0;
constexpr long kSnapshotNoPermission = 1;
constexpr long kSnapshotBufferTooSmall = 10;
constexpr long kSnapshotLoggedOff = 30;
} // namespace

CMVSnapshotLabel::CMVSnapshotLabel(QWidget* parent)
    : CViewerLabelDialog("&Label:", kLabelEdit, "ZP-Monitoring-View-Help-File.chm", parent)
{
    setObjectName("MVSnapshotLabel");
    setWindowTitle("Save Snapshot As");
    resize(360, 90);
}

BOOL CMVSnapshotLabel::OnInitDialog()
{
    (void)UpdateData(FALSE);
    return TRUE;
}

void CMVSnapshotLabel::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(kLabelEdit, m_strLabel, kMaxLabel);
}

// When the transfer fails, the dialog stays open and the user can correct the label.
void CMVSnapshotLabel::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(zp::ui::IDOK);
}

CMVSnapshot::CMVSnapshot(CWendleApp& app) : m_app(app)
{
    // The default prompt captures this, so it must not be used after this object is gone. It
    // writes the label only after OK; Cancel leaves the caller's string as it was.
    m_prompt = [this](std::string& label)
    {
        CMVSnapshotLabel dialog(m_app.Frame() ? m_app.Frame()->Widget() : nullptr);
        if (dialog.DoModal() != zp::ui::IDOK)
            return false;
        label = dialog.m_strLabel;
        return true;
    };
}

std::string CMVSnapshot::DateText(double oleDate)
{
    // Six decimals of a day: 45000.5 becomes "45000.500000", and the last digit is worth about
    // 0.09 seconds. Retrieve reads the text back with from_chars, which expects a decimal point
    // whatever the locale.
    return ViewerCFormat("%lf", oleDate);
}

// The two special messages need a successful HRESULT, since rc says nothing about a call that
// failed as such; otherwise the caller's text is shown. The message box comes before the request
// to quit. The result is false in every case, so callers can return it directly.
bool CMVSnapshot::Fail(HRESULT hr, long rc, const char* text)
{
    std::string message = text;
    if (SUCCEEDED(hr) && rc == kSnapshotLoggedOff)
        message = wendle_text::kLoggedOffSnapshot;
    else if (SUCCEEDED(hr) && rc == kSnapshotNoPermission)
        message = wendle_text::kNoAccessSnapshot;
    (void)zp::ui::UiMessageBox(m_app.Frame() ? m_app.Frame()->Widget() : nullptr, message, zp::ui::MB_OK);
    if (m_app.Frame())
        m_app.Frame()->PostQuit();
    return false;
}

bool CMVSnapshot::Save()
{
    // 1.
    std::string label;
    // The label is asked for before anything is collected, so Cancel leaves with no server call
    // made and no member changed.
    if (!m_prompt || !m_prompt(label))
        return false;
    // 2.
    zp::ui::CWaitCursor wait;
    IWendleFrameSink* frame = m_app.Frame();
    // 3.
    WendleSnapshotProperties props;
    if (CLimitLines* limits = m_app.Limits())
        limits->CopyToSnapshot(props.limits);
    // 4. The chart's state as its bytes.
    std::vector<std::uint8_t> block;
    if (m_app.Chart() && m_app.Chart()->Chart2D())
    {
        const QByteArray state = m_app.Chart()->Chart2D()->SaveState();
        block.assign(state.begin(), state.end());
    }
    // 5.
    props.scale = m_app.Scale().GetScale();
    props.referenceLevel = m_app.Level().GetLevel();
    props.averageTraceCount = m_app.AverageCount();
    // The two zoom states are stored as 1 or 0, and Retrieve turns them back with a test against
    // 0.
    props.maximumSpan = m_app.Zoom().IsFullRange() ? 1 : 0;
    props.minimumSpan = m_app.Zoom().IsZoomInLimit() ? 1 : 0;
    if (CTraceMarkers* markers = m_app.Markers())
    {
        WendleMarkersRecord record;
        markers->CopyToSnapshot(record);
        props.activeMarker = record.activeMarker;
        props.graphFrequency = record.graphFrequency;
        props.point = record.point;
    }
    props.amplitudeUnits = m_app.Units().GetUnits();
    if (frame)
    {
        props.alarmState = frame->PaneText(0);
        props.testPointCompensation = frame->PaneText(2);
        props.mpv = frame->PaneText(4);
        props.title = frame->Title();
    }
    props.date = DateText(m_app.TraceTime().m_dtValue.m_dt);
    props.uid = static_cast<int>(m_app.PortUid());
    // 6. Without the port's data the snapshot carries empty texts and zeros.
    WendlePortReport port;
    if (FAILED(m_app.ServerSide().GetReportData(m_app.Token(), m_app.PortUid(), port)))
        port = WendlePortReport();
    // The port's data go into the members as well as the record, so this object and the stored
    // properties agree.
    m_strQnbLabel = props.location = port.qnbLabel;
    m_strQnbLocation = props.address = port.qnbLocation;
    m_nSlot = port.slot;
    m_nPort = port.port;
    props.slot = port.slot;
    props.portNumber = port.port;
    m_strPortLocation = props.defaultLocation = port.portLocation;
    // Stored with the offset of the units on show already added, which is why the report of a
    // historical view must not add it again.
    m_dMaxInputLevel = props.maxInputLevel = port.maxInputPower + m_app.Units().GetOffset();
    // 7.
    WendleSnapshotHeader header;
    header.sourceId = m_app.PortUid();
    header.label = label;
    header.time = m_app.TraceTime().m_dtValue.m_dt;
    // 8.
    std::unique_ptr<IWendleSnapshotLog> log;
    HRESULT hr = m_app.ServerSide().CreateSnapshotLog(log);
    // Success without an object is treated as an error too, with E_POINTER, so log is not used
    // while null.
    if (FAILED(hr) || !log)
        return Fail(FAILED(hr) ? hr : E_POINTER, 0, wendle_text::kSaveSnapshotFailed);
    const long token = m_app.Token();
    long rc = 0;
    // Each of the three calls is made only when the one before it returned both a successful
    // HRESULT and code 0.
    hr = log->LogSnapshot(token, header, rc);
    if (FAILED(hr) || rc != kSnapshotCallOk)
        return Fail(hr, rc, wendle_text::kSaveSnapshotFailed);
    hr = log->LogOCData(token, block, rc);
    if (FAILED(hr) || rc != kSnapshotCallOk)
        return Fail(hr, rc, wendle_text::kSaveSnapshotFailed);
    hr = log->LogProperties(token, props, rc);
    if (FAILED(hr) || rc != kSnapshotCallOk)
        return Fail(hr, rc, wendle_text::kSaveSnapshotFailed);
    return true;
}

bool CMVSnapshot::Retrieve(long snapshotUid, long token, const std::string& /*server*/)
{
    zp::ui::CWaitCursor wait;
    std::unique_ptr<IWendleSnapshotLog> log;
    HRESULT hr = m_app.ServerSide().CreateSnapshotLog(log);
    if (FAILED(hr) || !log)
        return Fail(FAILED(hr) ? hr : E_POINTER, 0, wendle_text::kRetrieveSnapshotFailed);
    long rc = 0;
    std::string label;
    std::string user;
    hr = log->RetrieveSnapshot(token, snapshotUid, label, user, rc);
    if (FAILED(hr) || rc != kSnapshotCallOk)
        return Fail(hr, rc, wendle_text::kRetrieveSnapshotFailed);
    // Copied from locals only now, so a failed call leaves the previous label and user in place.
    m_strLabel = label;
    m_strUser = user;
    // The room doubles up to its bound: a catalogue that keeps answering "too small" ends here.
    std::vector<std::uint8_t> block;
    unsigned long room = kFirstRoom;
    for (;;)
    {
        // A fresh copy for each request, so room keeps its own count even if the call writes to
        // size. Room runs 20000, 40000 and so on up to 2560000, then 4194304, where min cuts
        // 5120000 down: nine requests at most.
        unsigned long size = room;
        hr = log->RetrieveOCData(token, size, block, rc);
        // Any answer but "too small" ends the loop, good or bad; the check after the loop tells
        // them apart.
        if (FAILED(hr) || rc != kSnapshotBufferTooSmall)
            break;
        if (room >= kMostRoom)
            return Fail(hr, 0, wendle_text::kRetrieveSnapshotFailed);
        room = std::min(room * 2, kMostRoom);
    }
    if (FAILED(hr) || rc != kSnapshotCallOk)
        return Fail(hr, rc, wendle_text::kRetrieveSnapshotFailed);
    WendleSnapshotProperties props;
    hr = log->RetrieveProperties(token, props, rc);
    if (FAILED(hr) || rc != kSnapshotCallOk)
        return Fail(hr, rc, wendle_text::kRetrieveSnapshotFailed);

    // 6.
    IWendleChart* chart = m_app.Chart();
    IWendleFrameSink* frame = m_app.Frame();
    if (chart)
        chart->SetBatch(true);
    // An empty block skips the load and leaves the chart's present state; it does not count as a
    // failure.
    if (chart && chart->Chart2D() && !block.empty() &&
        !chart->Chart2D()->LoadState(
            QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()))))
    {
        // The batch opened above has to be closed on this way out too, before the message appears.
        chart->SetBatch(false);
        return Fail(E_FAIL, 0, wendle_text::kRetrieveSnapshotFailed);
    }
    if (frame)
    {
        frame->ShowNormalLower();
        frame->SetTitle(props.title);
    }
    m_app.Scale().SetScale(props.scale);
    m_app.Level().SetLevel(props.referenceLevel);
    m_app.SetAverageCount(props.averageTraceCount);
    m_app.Zoom().SetFlags(props.maximumSpan != 0, props.minimumSpan != 0);
    m_app.Zoom().UpdateScrollBar(); // the stored chart's shown range
    (void)m_app.Units().SetUnitsFrom(static_cast<std::uint16_t>(props.amplitudeUnits));
    m_app.SetPortUid(props.uid);
    m_app.SetToken(token);
    m_dMaxInputLevel = props.maxInputLevel;
    m_strPortLocation = props.defaultLocation;
    m_strQnbLabel = props.location;
    m_strQnbLocation = props.address;
    m_nSlot = static_cast<short>(props.slot);
    m_nPort = static_cast<short>(props.portNumber);
    // A text that cannot be parsed leaves 0.0, which as an OLE date is 30 December 1899.
    double ole = 0.0;
    (void)std::from_chars(props.date.data(), props.date.data() + props.date.size(), ole);
    CZPDateTime when;
    when.SetOleDate(ole);
    m_app.SetTraceTime(when);
    if (frame)
    {
        // Panes 0 and 1 are formatted anew from the stored date, while panes 2 and 4 take their
        // stored texts.
        std::string date;
        std::string time;
        (void)CZPDateTime::FormatDateOf(date, &when, TRUE, TRUE);
        (void)CZPDateTime::FormatTimeOf(time, &when, FALSE, TRUE);
        frame->SetPaneText(0, date);
        frame->SetPaneText(1, time);
        frame->SetPaneText(2, props.testPointCompensation);
        frame->SetPaneText(4, props.mpv);
    }
    if (CTraceMarkers* markers = m_app.Markers())
        markers->SetFromSnapshot({props.activeMarker, props.graphFrequency, props.point});
    // Must follow LoadState, because each trace copies its values from the chart's series. The
    // cast gives the list a single element type, without which the loop would not compile.
    for (CMVTrace* trace :
         {&m_app.NormalTrace(), static_cast<CMVTrace*>(&m_app.AverageTrace()), &m_app.MaxHoldTrace()})
        trace->ReloadFromChart();
    if (CLimitLines* limits = m_app.Limits())
        limits->CopyFromSnapshot(props.limits);
    // From here on the report takes the port's data from this object instead of asking the server.
    m_app.SetHistorical(true);
    // No live trace will come to end start-up's hold: the snapshot is drawn now.
    if (chart)
        chart->SetBatch(false, EWendleHold::Release);
    return true;
}
