// What the viewers' tests read back of the files a viewer or a program it started wrote: the bytes, the
// lines, the files of a folder whose names start alike, and an export for other tools (ViewerCsv.h) as a
// spreadsheet reads it: the byte-order mark, one row per CR LF line, cells split at ",". Header only (the
// viewers' test programs include it). Test code only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// The file's bytes as written; empty when it cannot be read.
inline std::string ViewerFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a text file (without their LF).
inline std::vector<std::string> ViewerTextLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The files of the folder whose names start with prefix (every file for an empty one); none when the folder
// cannot be read.
inline std::vector<std::filesystem::path> ViewerFilesStarting(const std::filesystem::path& folder,
                                                              const std::string& prefix)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(entry.path());
    return files;
}

// The cells of a line split at "," (an empty line is one empty cell).
inline std::vector<std::string> ViewerCsvCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (;;)
    {
        const std::size_t comma = line.find(',', from);
        cells.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return cells;
}

struct CViewerCsvReadBack
{
    bool bom = false;
    bool crlfOnly = true; // every line ended by CR LF, no lone CR or LF
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines; // the rows' texts
};

// The mark taken off when it is there; a last line without CR LF is a row too (and clears crlfOnly).
inline CViewerCsvReadBack ViewerReadCsv(const std::string& path)
{
    CViewerCsvReadBack csv;
    std::string bytes = ViewerFileBytes(path);
    csv.bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    if (csv.bom)
        bytes.erase(0, 3);
    std::size_t at = 0;
    while (at < bytes.size())
    {
        const std::size_t end = bytes.find("\r\n", at);
        const std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos || line.find_first_of("\r\n") != std::string::npos)
            csv.crlfOnly = false;
        csv.lines.push_back(line);
        csv.rows.push_back(ViewerCsvCells(line));
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    return csv;
}
