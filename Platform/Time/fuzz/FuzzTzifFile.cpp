// Fuzz target of the TZif zone-file reader, as the time-zone model reads a file: its footer rule, then the
// rule itself. A damaged file gives a reason, never a read past its bytes.
#include "Time/TzifFile.h"
#include "ZoneChecks.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string rule;
    std::string error;
    if (!ReadTzifFooter(bytes, &rule, &error))
    {
        if (error.empty() || !rule.empty())
            std::abort();
        return 0;
    }
    if (rule.empty() || rule.find('\n') != std::string::npos)
        std::abort();
    CPosixTimeZone zone;
    if (CPosixTimeZone::Parse(rule, &zone, &error))
        zp::fuzz::CheckZone(zone);
    return 0;
}
