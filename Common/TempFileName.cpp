/*
 * Finds the temporary folder and creates uniquely named empty files in it.
 */
#include "Common/TempFileName.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <vector>

std::string GetUserTempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    // The size test keeps a lone "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string GetTempFileNameString(const std::string& prefix)
{
    std::string name = GetUserTempFolder() + "/" + prefix.substr(0, 3) + "XXXXXX";
    // mkstemp writes the unique part over the X characters, so it needs a writable, terminated
    // copy.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkstemp creates the file with mode 0600 and fails rather than take an existing name.
    const int fd = mkstemp(buffer.data());
    if (fd < 0)
        return {};
    // Only the descriptor is closed; the file stays for the caller.
    close(fd);
    return std::string(buffer.data());
}
