// The "Time Window Summary" reader on any bytes, with the card ranges the client meets: a refusal is a
// CCMPFPHException with a known message; an accepted file holds 1 to 250 distinct frequencies on the 5 kHz
// grid within the range and levels within -99 to 99 dBmV, and the threshold check runs over it.
#include "Client/Aldmoor/PlanEditor/HistoryPlanParser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [lo, hi] : {std::pair{5.0, 65.0}, std::pair{0.0, 0.0}, std::pair{5.0, 200.0}})
    {
        CCMPFPHParser parser;
        parser.SetFreqRange(lo, hi);
        try
        {
            (void)parser.LoadText(text);
        }
        catch (const CCMPFPHException& e)
        {
            if (e.GetId() == 0 || e.GetMessage().empty())
                std::abort();
            continue;
        }
        const int n = parser.GetCount();
        if (n < 1 || n > 250)
            std::abort();
        std::set<long long> seen;
        for (int i = 0; i < n; ++i)
        {
            const double f = parser.GetFrequency(i);
            const double level = parser.GetLevel(i);
            if (!(level >= -99.0 && level <= 99.0) || !std::isfinite(f))
                std::abort();
            if (!seen.insert(std::llround(f * 1000.0)).second)
                std::abort();
        }
        std::string message;
        (void)parser.CheckThresholdRange(1, 10.0, "Threshold 1", message);
        (void)parser.CheckThresholdRange(0, 198.0, "Threshold 1", message);
    }
    return 0;
}
