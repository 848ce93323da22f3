// Fuzz target of the hive text parser (hive files and imports are edited by hand): any bytes either parse
// or give an error with its line; what parses writes back and reads again to the same text.
#include "Registry/HiveKey.h"
#include "Registry/HiveText.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

using namespace zp::reg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CHiveKey root;
    CHiveTextError error;
    if (!CHiveText::Parse(text, root, error))
    {
        if (error.line <= 0 || error.message.empty())
            std::abort();
        return 0;
    }
    for (const bool withHeader : {false, true})
    {
        const std::string formatted = CHiveText::Format(root, "", withHeader);
        CHiveKey again;
        if (!CHiveText::Parse(formatted, again, error) ||
            CHiveText::Format(again, "", withHeader) != formatted)
            std::abort();
    }
    return 0;
}
