// Fuzz target of the POSIX TZ rule reader (the TZ variable and the rule of a zone file): any text either
// parses or leaves the zone as it was with a reason; a rule that parses gives calendar dates in every year.
#include "ZoneChecks.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CPosixTimeZone zone;
    std::string error;
    if (!CPosixTimeZone::Parse(text, &zone, &error))
    {
        if (error.empty() || !zone.GetText().empty())
            std::abort();
        return 0;
    }
    zp::fuzz::CheckZone(zone);
    return 0;
}
