/*
 * Keeps the highest level of each point over an interval and appends it to a CSV file as one row.
 * Start opens the file and clears the maxima, AddTrace folds traces in, and WriteInterval writes
 * the row. WriteInterval leaves the maxima alone, so ResetMaxima must follow it before the next
 * interval's traces. The first trace after Start fixes the columns for the whole file.
 */
#include "Client/Wendle/IntervalMaxTrace.h"

#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <algorithm>

namespace
{
constexpr const char* kRecordingFilter = "Comma Delimited Format (*.csv) | *.csv ||";
} // namespace

CIntervalMaxTrace::CIntervalMaxTrace() : m_clock([] { return CZPDateTime::GetCurrentTime(); })
{
    m_maxima.fill(kNoMaximum);
}

CIntervalMaxTrace::~CIntervalMaxTrace() = default;

bool CIntervalMaxTrace::Start(QWidget* parent, const std::string& folder)
{
    m_pParent = parent;
    m_bHeaderPending = true;
    zp::ui::FileDialogRequest request;
    request.bOpen = false;
    request.defaultExt = "csv";
    request.fileName = folder + "*.csv";
    request.filter = kRecordingFilter;
    request.bOverwritePrompt = true;
    std::string path;
    if (!zp::ui::UiService().GetFileName(parent, request, path))
        return false;
    // The file first: a recording that cannot write never starts.
    if (const int error = m_file.Open(path); error != 0)
    {
        (void)m_file.Close();
        (void)zp::ui::UiMessageBox(parent, ViewerFileErrorText(error, path),
                                   zp::ui::MB_OK | zp::ui::MB_ICONERROR);
        return false;
    }
    ResetMaxima();
    m_nIntervals = 0;
    m_bFirstTrace = true;
    m_bRecording = true;
    return true;
}

void CIntervalMaxTrace::AddTrace(const TraceRecord& rec, double offset)
{
    ++m_nTraces;
    if (m_bFirstTrace)
    {
        // The clamp keeps a record's point count inside the fixed arrays. Count and frequencies
        // are taken once, because the header names them once.
        m_nPoints = std::clamp(static_cast<int>(rec.numPoints), 0, kWendleMaxPoints);
        for (int i = 0; i < m_nPoints; ++i)
            m_freqs[static_cast<std::size_t>(i)] = rec.values[0][static_cast<std::size_t>(i)];
        m_bFirstTrace = false;
    }
    // A shorter later trace updates only its own points and a longer one is cut off, so the
    // columns still match the header.
    const int points = std::min(m_nPoints, static_cast<int>(rec.numPoints));
    for (int i = 0; i < points; ++i)
    {
        const double raw = rec.values[1][static_cast<std::size_t>(i)];
        // The test is on the raw level, since adding a negative offset first could bring the
        // missing marker below its threshold.
        if (raw >= kWendleMissingValue)
            continue;
        const double v = offset + raw;
        double& maximum = m_maxima[static_cast<std::size_t>(i)];
        if (v > maximum)
            maximum = v;
    }
}

void CIntervalMaxTrace::ResetMaxima()
{
    m_maxima.fill(kNoMaximum);
    m_nTraces = 0;
}

void CIntervalMaxTrace::WriteInterval()
{
    // With no trace the header stays pending too, as its frequencies come from the first trace.
    if (!m_bRecording || m_nTraces == 0)
        return;
    const CZPDateTime now = m_clock();
    if (m_bHeaderPending)
    {
        m_bHeaderPending = false;
        m_start = now;
        const WendleRecordingPort port = m_port ? m_port() : WendleRecordingPort();
        // The leading comma leaves the first column to the date and time of the rows below.
        std::string frequencies = ",";
        for (int i = 0; i < m_nPoints; ++i)
            frequencies += ViewerCFormat("%2lf", m_freqs[static_cast<std::size_t>(i)]) + ",";
        for (const std::string& line :
             {port.label, ViewerCFormat("%ld", port.uid), "Units: " + port.unitsText, frequencies})
            if (const int error = m_file.WriteLine(line); error != 0)
                return FileFailed(error);
    }
    const double days = (now - m_start).GetTotalDays();
    // 5.787e-6 days is about half a second, so a slightly early tick still counts: 59.6 s gives
    // 1.0017, hence minute 1.
    const int minutes = static_cast<int>((days + 5.787e-6) * 1440.0);
    if (minutes >= kMaxIntervals)
    {
        Stop();
        return;
    }
    std::string date;
    std::string time;
    (void)CZPDateTime::FormatDateOf(date, &now, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &now, FALSE, TRUE);
    std::string line = date + " " + time + " (" + ViewerCFormat("%d", m_nTraces) + "),";
    for (int i = 0; i < m_nPoints; ++i)
    {
        const double maximum = m_maxima[static_cast<std::size_t>(i)];
        // A point without a maximum adds just its comma, so later cells keep their columns.
        if (maximum > kNoMaximum && maximum < kWendleMissingValue)
            line += ViewerCFormat("%g", maximum);
        line += ",";
    }
    if (int error = m_file.WriteLine(line); error != 0 || (error = m_file.Flush()) != 0)
        FileFailed(error);
}

void CIntervalMaxTrace::FileFailed(int error)
{
    const std::string path = m_file.Path();
    // Cleared before the message box, so a WriteInterval call while the box is open returns at
    // once.
    m_bRecording = false;
    (void)m_file.Close();
    (void)zp::ui::UiMessageBox(m_pParent, ViewerFileErrorText(error, path),
                               zp::ui::MB_OK | zp::ui::MB_ICONERROR);
}

void CIntervalMaxTrace::Stop()
{
    if (!m_bRecording)
        return;
    m_bRecording = false;
    if (const int error = m_file.Close(); error != 0)
        (void)zp::ui::UiMessageBox(m_pParent, ViewerFileErrorText(error, m_file.Path()),
                                   zp::ui::MB_OK | zp::ui::MB_ICONERROR);
}
