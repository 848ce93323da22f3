// One open listing of a firmware folder (find first, find next), as the unit's and the modem's service
// programs give it: regular files only, in name order, each with its last-write time and size.
#pragma once

#include "Com/HResult.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class CFirmwareFolder
{
public:
    struct FileInfo
    {
        std::string strName;
        std::uint32_t ulTime = 0; // seconds since 1970
        std::uint32_t ulSize = 0;
    };

    // Lists folder afresh and answers its first file; DEVERR_ARCHIVE_INDEX (0x8004100e) when it has none
    // (also when the folder does not exist).
    HRESULT FindFirst(const std::filesystem::path& folder, FileInfo& info);
    // The next file of the open listing; DEVERR_ARCHIVE_INDEX when there is none (or no listing is open).
    HRESULT FindNext(FileInfo& info);

    // An install request for a file of folder. The name comes off the network, so it must stay a plain
    // name inside that folder: no separators, no "." or "..", not empty and shorter than the 255-character
    // field. A trailing "~" asks for that file (without the tilde) to be created or emptied, and it
    // receives one line: a blank, its full path and a line end; bCreate tells that such a request was
    // made. The file is opened without following a link, so a link placed in the folder cannot carry the
    // write outside it. Otherwise the named file must exist. DEVERR_BAD_ARGUMENT for a bad name, a failed
    // write or a missing file.
    static HRESULT Install(const std::filesystem::path& folder, std::string_view name, bool& bCreate);

private:
    std::vector<FileInfo> m_files;
    std::size_t m_next = 0;
};
