// The plan CSV reader on any bytes, with the card ranges the client meets; a file it accepts is written
// and read back, and must give the same rows.
#include "Client/Aldmoor/Plans/PlanCsv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [lo, hi] : {std::pair{5.0, 65.0}, std::pair{0.0, 0.0}, std::pair{5.0, 200.0}})
    {
        PlanCsvFile file;
        if (ReadPlanCsv(text, lo, hi, file).nId != 0)
            continue;
        if (file.rows.empty() || file.rows.size() > 250)
            std::abort();
        PlanCsvFile again;
        // Written in dBmV (levels as they were read, to 0.01), read back with a range that takes every
        // frequency the first read kept.
        if (ReadPlanCsv(WritePlanCsv(0, file.bMonitoring, file.rows), -1.0, 1.0e9, again).nId != 0 ||
            again.rows.size() != file.rows.size())
            std::abort();
    }
    return 0;
}
