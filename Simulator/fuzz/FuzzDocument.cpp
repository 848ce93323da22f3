// Fuzz target of the document reader: any bytes either load or give "Unexpected file format." without
// changing the model; what loads stores and loads again.
#include "Simulator/CBrackwaterDoc.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CBrackwaterDoc doc("127.0.0.2", "127.0.0.1",
                              std::filesystem::temp_directory_path() / "zp-fuzz-document");
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::vector<std::uint8_t> before = doc.Store();
    std::string error;
    if (FAILED(doc.Load(bytes, error)))
    {
        if (error != kUnexpectedFileFormat || doc.Store() != before)
            std::abort();
        return 0;
    }
    const std::vector<std::uint8_t> stored = doc.Store();
    if (FAILED(doc.Load(stored, error)) || doc.Store() != stored)
        std::abort();
    return 0;
}
