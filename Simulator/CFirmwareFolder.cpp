#include "Simulator/CFirmwareFolder.h"

#include "Interfaces/Device/DeviceStatus.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

HRESULT CFirmwareFolder::FindFirst(const std::filesystem::path& folder, FileInfo& info)
{
    m_files.clear();
    m_next = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        struct stat st
        {
        };
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        m_files.push_back({it->path().filename().string(), static_cast<std::uint32_t>(st.st_mtime),
                           static_cast<std::uint32_t>(st.st_size)});
    }
    std::sort(m_files.begin(), m_files.end(),
              [](const FileInfo& a, const FileInfo& b) { return a.strName < b.strName; });
    return FindNext(info);
}

HRESULT CFirmwareFolder::FindNext(FileInfo& info)
{
    if (m_next >= m_files.size())
        return DEVERR_ARCHIVE_INDEX;
    info = m_files[m_next++];
    return S_OK;
}
