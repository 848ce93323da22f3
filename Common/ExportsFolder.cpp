#include "Common/ExportsFolder.h"

std::string ExportsFolderPattern(const std::string& clientDir)
{
    // The last component named "Client": a site made inside a folder of that name is not cut there.
    std::string folder = clientDir;
    std::size_t start = 0;
    std::size_t cut = std::string::npos;
    while (start <= clientDir.size())
    {
        std::size_t end = clientDir.find('/', start);
        if (end == std::string::npos)
            end = clientDir.size();
        if (clientDir.compare(start, end - start, "Client") == 0)
            cut = start;
        start = end + 1;
    }
    if (cut != std::string::npos)
        folder = clientDir.substr(0, cut);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "Exports/" + "*.csv";
}
