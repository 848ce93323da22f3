/*
 * Takes a snapshot of a folder's regular files into a sorted vector and hands the entries out one
 * per call through a cursor, so a change on disk shows only after the next FindFirst. Install is
 * static and shares nothing with that listing: it checks a requested name, then either writes a
 * one-line file or tests that the name exists.
 */
#include "Simulator/CFirmwareFolder.h"

#include "Interfaces/Device/DeviceStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <system_error>

HRESULT CFirmwareFolder::FindFirst(const std::filesystem::path& folder, FileInfo& info)
{
    m_files.clear();
    m_next = 0;
    // The error_code overloads keep a missing folder from throwing: the loop does not run, and
    // FindNext answers for the empty list.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        struct stat st
        {
        };
        // stat follows links, so a link to a regular file is listed under the link's own name.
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

HRESULT CFirmwareFolder::Install(const std::filesystem::path& folder, std::string_view name, bool& bCreate)
{
    bCreate = false;
    if (name.empty() || name.size() >= 255 || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.find("..") != std::string_view::npos)
        return DEVERR_BAD_ARGUMENT;
    bCreate = name.back() == '~';
    if (bCreate)
        name.remove_suffix(1);
    // Tested again because removing the tilde can leave nothing ("~") or the folder itself (".~").
    if (name.empty() || name == ".")
        return DEVERR_BAD_ARGUMENT;
    const std::filesystem::path path = folder / std::string(name);
    if (bCreate)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return DEVERR_BAD_ARGUMENT;
        const std::string line = " " + std::filesystem::absolute(path).string() + "\n";
        const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        return ok ? S_OK : DEVERR_BAD_ARGUMENT;
    }
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 ? S_OK : DEVERR_BAD_ARGUMENT;
}
