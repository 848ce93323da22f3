/*
 * Builds the rows of a CSV export as text and writes them through the shared CSV file class. Both
 * exports give a title, an empty line, the frequencies and then the normal, average and maximum
 * traces. The live one takes frequencies and normal levels from the last trace record; the
 * historical one takes frequencies from the chart and levels from the trace objects. The first
 * file error stops the writing and is returned.
 */
#include "Client/Wendle/WendleExport.h"

#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/Wendle/WendleApp.h"

#include "Chart/Chart2D.h"

#include <algorithm>
#include <vector>

namespace
{
std::string ExportValue(double v)
{
    return v >= kWendleMissingValue ? std::string() : ViewerCFormat("%.3f", v);
}

// "name (units)," then per value its cell and ",": a shown trace its values, a hidden one " ".
std::string ExportRow(const std::string& name, const std::vector<double>& values, std::size_t count,
                      bool shown)
{
    // For the name "A", the values {1.5} and a count of 2, a shown trace gives "A,1.500,," and a
    // hidden one "A, , ,".
    std::string line = name + ",";
    for (std::size_t p = 0; p < count; ++p)
        line +=
            (shown ? (p < values.size() ? ExportValue(values[p]) : std::string()) : std::string(" ")) + ",";
    return line;
}

int ExportWrite(const std::string& path, const std::vector<std::string>& lines)
{
    CViewerCsvFile file;
    if (const int error = file.Open(path); error != 0)
        return error;
    for (const std::string& line : lines)
        if (const int error = file.WriteLine(line); error != 0)
            return error;
    // The result of closing is the answer, so an error that shows up only then still reaches the
    // caller.
    return file.Close();
}

std::string ExportFrequencies(const std::vector<double>& freqs, std::size_t count)
{
    std::string line = "Frequency,";
    for (std::size_t p = 0; p < count && p < freqs.size(); ++p)
        line += ViewerCFormat("%.3f", freqs[p]) + ",";
    return line;
}
} // namespace

int WendleExportLive(CWendleApp& app, const std::string& path)
{
    const TraceRecord& rec = app.LastTrace();
    // Before the first live trace the record has no points, so n is 0 and each row holds its name
    // only.
    const std::size_t n = std::min<std::size_t>(rec.numPoints, kWendleMaxPoints);
    const std::string units = " (" + app.Units().GetUnitsText() + ")";
    const double offset = app.Units().GetOffset();
    std::vector<double> freqs(rec.values[0].begin(), rec.values[0].begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<double> normal;
    for (std::size_t p = 0; p < n; ++p)
    {
        const double v = rec.values[1][p];
        // A missing point keeps its mark without the offset: a negative offset could bring the sum
        // below kWendleMissingValue, and the cell would show a number instead of staying empty.
        normal.push_back(v >= kWendleMissingValue ? v : offset + v);
    }
    return ExportWrite(
        path, {"Monitoring View Data", "", ExportFrequencies(freqs, n),
               ExportRow("Normal" + units, normal, n, true),
               ExportRow("Average" + units, app.AverageTrace().Values(), n, app.AverageTrace().IsShown()),
               ExportRow("Maximum" + units, app.MaxHoldTrace().Values(), n, app.MaxHoldTrace().IsShown())});
}

int WendleExportHistorical(CWendleApp& app, const std::string& path)
{
    // The frequencies of the last of series 1, 2 and 3 that the chart shows.
    std::vector<double> freqs;
    std::size_t n = 0;
    // Without a chart widget n stays 0 and the frequency row has its name only; the trace rows are
    // still written.
    if (const zp::chart::CChart2D* chart = app.Chart() ? app.Chart()->Chart2D() : nullptr)
    {
        const auto& series = chart->GroupOf(1).series;
        for (std::size_t s = 0; s < 3 && s < series.size(); ++s)
            if (series[s].display == 1)
            {
                // The point count is held between 0 and the number of x values, so the copy stays
                // inside the array: 500 points over 400 x values give 400.
                n = std::min({static_cast<std::size_t>(std::max(series[s].points, 0)), series[s].x.size()});
                freqs.assign(series[s].x.begin(), series[s].x.begin() + static_cast<std::ptrdiff_t>(n));
            }
    }
    const std::string units = " (" + app.Units().GetUnitsText() + ")";
    const auto row = [&](const std::string& name, const CMVTrace& trace)
    {
        // The row's length is the trace's own point count, not the number of frequencies.
        return ExportRow(name + units, trace.Values(), static_cast<std::size_t>(trace.PointCount()),
                         trace.IsShown());
    };
    return ExportWrite(path, {"Monitoring View Data", "", ExportFrequencies(freqs, n),
                              row("Normal", app.NormalTrace()), row("Average", app.AverageTrace()),
                              row("Maximum", app.MaxHoldTrace())});
}
