/*
 * Turns the traces held by the app into lines of comma-separated text and writes them to a file.
 * ExportQuarrinView picks the writer by view mode and by live or historical data, and the four
 * public writers share one body per mode. Each body builds its lines while it holds the raw
 * store's lock, then releases the lock and hands the lines to ExportWriteLines, so the disk is not
 * touched under the lock.
 */
#include "Client/Quarrin/QuarrinExport.h"

#include "Client/Quarrin/QuarrinText.h"
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/ViewerCommon/ViewerCsv.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
// Bounds a stored count before it limits an index: -5 gives 0, which leaves a line with its
// heading and no values, and a count above kQuarrinMaxPoints gives kQuarrinMaxPoints.
int ExportCount(int n)
{
    return std::clamp(n, 0, static_cast<int>(kQuarrinMaxPoints));
}

std::string ExportFrequencyLine(const double* freq, int n)
{
    std::string line = "Frequency,";
    // Two points 5.0 and 5.1 give "Frequency,5.000,5.100,".
    for (int p = 0; p < n; ++p)
        line += ViewerCFormat("%.3f", freq[p]) + ",";
    return line;
}

// The levels of one row: empty for a missing value, else level + offset in the format.
std::string ExportLevels(const RawTraceRecord& rec, int row, int n, double offset, const char* format,
                         bool flags)
{
    std::string line;
    const auto r = static_cast<std::size_t>(row);
    for (int p = 0; p < n; ++p)
    {
        const auto k = static_cast<std::size_t>(p);
        const double v = rec.value[r][k];
        // The missing test looks at the stored value, before the offset is added. The comma is
        // still written so that later levels stay under their frequencies: 1.5, missing, 2 with
        // offset 10 and "%.3f" give "11.500,,12.000,".
        if (v >= kQuarrinMissingValue || (flags && rec.missing[r][k] == 1))
            line += ",";
        else
            line += ViewerCFormat(format, v + offset) + ",";
    }
    return line;
}

int ExportWriteLines(const std::string& path, const std::vector<std::string>& lines)
{
    CViewerCsvFile file;
    if (const int error = file.Open(path); error != 0)
        return error;
    // The first failed line ends the writing, and its error is the answer.
    for (const std::string& line : lines)
        if (const int error = file.WriteLine(line); error != 0)
            return error;
    // Closing can fail as well, for instance when buffered data does not reach the disk, so its
    // result is the answer for the whole file.
    return file.Close();
}

std::string ExportUnits(const CWendle3DApp& app)
{
    return app.GetUnitsText(true);
}

int ExportFAT(CWendle3DApp& app, const std::string& path, bool historical)
{
    std::vector<std::string> lines;
    {
        // rec refers into the store, so it may be used only inside this block.
        std::lock_guard lock(app.RawData().Lock());
        const RawTraceRecord& rec = app.RawData().History(0);
        const int nf = ExportCount(rec.info[0].numDataPoints);
        // Row 0 holds the frequencies and row 1 the levels, each with its own count; a historical
        // trace uses the count of row 0 for both.
        const int nl = ExportCount(historical ? rec.info[0].numDataPoints : rec.info[1].numDataPoints);
        lines = {historical ? quarrin_text::kHistoricalDataTitle : quarrin_text::kDataTitle, "",
                 ExportFrequencyLine(rec.value[0].data(), nf),
                 "Amplitude (" + ExportUnits(app) + ")," +
                     ExportLevels(rec, 1, nl, app.GetUnitsOffset(), "%f", true)};
    }
    return ExportWriteLines(path, lines);
}

int ExportFAP(CWendle3DApp& app, const std::string& path, bool historical)
{
    std::vector<std::string> lines;
    {
        std::lock_guard lock(app.RawData().Lock());
        const RawTraceRecord& fap = app.RawData().FAPRecord();
        const int ports = std::clamp(app.Ports().numPorts, 0, static_cast<int>(kQuarrinMaxPorts));
        int nf = 0;
        int nl = 0;
        lines = {historical ? quarrin_text::kHistoricalDataTitle : quarrin_text::kDataTitle, ""};
        if (historical)
        {
            // A historical record takes its frequencies from the app and its count from the newest
            // history record, not from the FAP record as the live case does.
            nf = nl = ExportCount(app.RawData().History(0).info[0].numDataPoints);
            lines.push_back(ExportFrequencyLine(app.Frequencies().data(), nf));
        }
        else
        {
            nf = ExportCount(fap.info[0].numDataPoints);
            nl = ExportCount(fap.info[1].numDataPoints);
            lines.push_back(ExportFrequencyLine(fap.value[0].data(), nf));
        }
        // Row 0 of the FAP record is the frequencies, so port i has its levels in row i + 1.
        for (int i = 0; i < ports; ++i)
            lines.push_back(app.PortNames()[static_cast<std::size_t>(i)] + " (" + ExportUnits(app) + ")," +
                            ExportLevels(fap, i + 1, nl, app.GetUnitsOffset(), "%.3f", true));
    }
    return ExportWriteLines(path, lines);
}
} // namespace

int ExportFATData(CWendle3DApp& app, const std::string& path)
{
    return ExportFAT(app, path, false);
}

int ExportFATHistoricalData(CWendle3DApp& app, const std::string& path)
{
    return ExportFAT(app, path, true);
}

int ExportFAPData(CWendle3DApp& app, const std::string& path)
{
    return ExportFAP(app, path, false);
}

int ExportFAPHistoricalData(CWendle3DApp& app, const std::string& path)
{
    return ExportFAP(app, path, true);
}

int ExportQuarrinView(CWendle3DApp& app, const std::string& path)
{
    const bool historical = app.IsHistorical();
    switch (app.GetViewMode())
    {
    case 0:
        return historical ? ExportFATHistoricalData(app, path) : ExportFATData(app, path);
    case 1:
        return historical ? ExportFAPHistoricalData(app, path) : ExportFAPData(app, path);
    default:
        // No file is opened here, so one that already exists at path stays as it is.
        return 0;
    }
}
