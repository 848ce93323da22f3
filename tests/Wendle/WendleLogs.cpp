/*
 * Parses the two line-based logs into WendlePoints and compares the results. Lines that do not
 * parse in full are skipped. The order check moves forward through the pushed records, compares
 * values exactly and leaves the times aside.
 */
#include "WendleLogs.h"

#include <fstream>
#include <sstream>

namespace zp::server::test
{
std::vector<WendlePoints> PushedRecords(const std::string& path, int portNumber)
{
    std::vector<WendlePoints> records;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        double seconds = 0, fbase = 0, fstep = 0, base = 0, step = 0;
        int card = 0, port = 0;
        std::size_t n = 0;
        words >> seconds >> card >> port >> fbase >> fstep >> base >> step >> n;
        if (!words || port != portNumber || n == 0 || n > 500)
            continue;
        // All n raw X values come first, then the n raw Y values, so point p pairs raw[p] with
        // raw[n + p].
        std::vector<unsigned> raw(2 * n);
        for (auto& r : raw)
            words >> r;
        if (!words)
            continue;
        WendlePoints record;
        record.seconds = seconds;
        for (std::size_t p = 0; p < n; ++p)
        {
            // With fstep 0.5 and fbase 100, a raw 10 becomes 105. The result is later compared
            // exactly, so a different order of arithmetic could break a match.
            record.x.push_back(raw[p] == 65535 ? 1e308 : raw[p] * fstep + fbase);
            record.y.push_back(raw[n + p] == 65535 ? 1e308 : raw[n + p] * step + base);
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<WendlePoints> DrawnTraces(const std::string& path)
{
    std::vector<WendlePoints> traces;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        double seconds = 0;
        int n = 0;
        words >> seconds >> n;
        WendlePoints trace;
        trace.seconds = seconds;
        for (int p = 0; p < n; ++p)
        {
            double x = 0, y = 0;
            words >> x >> y;
            trace.x.push_back(x);
            trace.y.push_back(y);
        }
        if (words)
            traces.push_back(std::move(trace));
    }
    return traces;
}

std::string DrawnOutOfPushOrder(const std::vector<WendlePoints>& drawn,
                                const std::vector<WendlePoints>& pushed)
{
    std::size_t next = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i)
    {
        // Starts one record back when the last match is drawn again: after record 4, next is 5,
        // and a repeat matches at 4. Pushed records may be skipped, but an older one is not found
        // again.
        std::size_t k = next > 0 && pushed[next - 1].SameValues(drawn[i]) ? next - 1 : next;
        while (k < pushed.size() && !pushed[k].SameValues(drawn[i]))
            ++k;
        if (k == pushed.size())
            return "drawn trace " + std::to_string(i) + " of " + std::to_string(drawn.size()) + " (" +
                   std::to_string(drawn[i].x.size()) + " points) is no pushed record from record " +
                   std::to_string(next > 0 ? next - 1 : 0) + " of " + std::to_string(pushed.size());
        next = k + 1;
    }
    return {};
}
} // namespace zp::server::test
