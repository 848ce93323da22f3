// The export of a 3D graph read back as a spreadsheet reads it: the byte-order mark, one row per CR LF line,
// cells split at ","; and the numbers of its cells, parsed in the C locale. Test code only (the export suite
// and the process test of KestlingViewer3Tests).
#pragma once

#include "Client/ViewerCommon/ViewerCsv.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

struct CKv3Csv
{
    bool bom = false;
    bool crlfOnly = true; // every line ended by CR LF, no lone CR or LF
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines; // the rows' texts
};

inline std::string Kv3FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline CKv3Csv Kv3ReadCsv(const std::string& path)
{
    CKv3Csv csv;
    std::string bytes = Kv3FileBytes(path);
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
        csv.rows.push_back(cells);
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    return csv;
}

// A cell's number (none: empty or not a number as a whole).
inline std::optional<double> Kv3Number(const std::string& cell)
{
    double value = 0;
    const auto result = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (cell.empty() || result.ec != std::errc{} || result.ptr != cell.data() + cell.size())
        return std::nullopt;
    return value;
}

// What a value reads back as once written with "%g".
inline double Kv3AsWritten(double value)
{
    return Kv3Number(ViewerCFormat("%g", value)).value_or(0.0);
}
