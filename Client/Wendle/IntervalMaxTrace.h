// The interval maximum recorder: for every minute, the maximum of each point over the minute's live traces,
// appended as one line to a CSV file, for at most two days (2880 minutes since its first line, and 2880
// counted intervals). One object for the process, owned by the application; the frame's timer 1 drives it
// every 60 s. GUI thread only.
//
// A point without a value never holds a maximum, and a point that had no value all minute writes an empty
// cell. The count of intervals starts again at every Start.
#pragma once

#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/Wendle/WendleTypes.h"

#include "Common/ZPDateTime.h"

#include <array>
#include <functional>
#include <string>

class QWidget;

// What the header and the lines name.
struct WendleRecordingPort
{
    std::string label;
    long uid = 0;
    std::string unitsText;
};

class CIntervalMaxTrace
{
public:
    static constexpr int kMaxIntervals = 2880;
    static constexpr double kNoMaximum = -1.7e308;

    CIntervalMaxTrace();
    virtual ~CIntervalMaxTrace();

    // Seams: the clock of the lines (default the PC's, CZPDateTime::GetCurrentTime) and the port named.
    void SetClock(std::function<CZPDateTime()> clock) { m_clock = std::move(clock); }
    void SetPortSource(std::function<WendleRecordingPort()> source) { m_port = std::move(source); }

    // Start Recording: the save dialog (through the Ui service) in folder; TRUE when the file is open and the
    // recording runs. A file that cannot be opened is reported and nothing starts.
    bool Start(QWidget* parent, const std::string& folder);
    // The command's rule: a live request that is not halted, a live view, no recording.
    bool CanStart(bool halted, bool historical) const { return !halted && !historical && !m_bRecording; }
    bool IsRecording() const { return m_bRecording; }
    // One live trace of the minute (the level units' offset added).
    void AddTrace(const TraceRecord& rec, double offset);
    int IntervalsCounted() const { return m_nIntervals; }
    void CountInterval() { ++m_nIntervals; }
    // The minute's line (nothing when no trace came); a file error is reported and stops the recording.
    void WriteInterval();
    void ResetMaxima();
    void Stop();

    const std::string& Path() const { return m_file.Path(); }

private:
    void FileFailed(int error);

    std::array<double, kWendleMaxPoints> m_maxima{};
    std::array<double, kWendleMaxPoints> m_freqs{};
    int m_nPoints = 0;
    int m_nTraces = 0;
    int m_nIntervals = 0;
    CZPDateTime m_start;
    bool m_bFirstTrace = false;
    bool m_bHeaderPending = false;
    bool m_bRecording = false;
    QWidget* m_pParent = nullptr;
    CViewerCsvFile m_file;
    std::function<CZPDateTime()> m_clock;
    std::function<WendleRecordingPort()> m_port;
};
