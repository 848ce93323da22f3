// Fuzz target of the backup image reader: any bytes either read back as a table whose entries lie inside
// the bytes, or give a reason; nothing is read outside them.
#include "Outside/DbBackup/DbBackupImage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<zp::dbbackup::ImageEntry> entries;
    std::string error;
    if (zp::dbbackup::read_image_bytes(bytes, entries, error))
    {
        for (const auto& entry : entries)
            if (entry.m_offset > size || entry.m_size > size - entry.m_offset)
                std::abort();
    }
    else if (error.empty())
        std::abort();
    return 0;
}
