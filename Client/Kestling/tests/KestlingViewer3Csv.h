// The export of a 3D graph read back as a spreadsheet reads it (ViewerFileReadBack.h), and the numbers of its
// cells, parsed in the C locale. Test code only (the export suite and the process test of
// KestlingViewer3Tests).
#pragma once

#include "Client/ViewerCommon/tests/ViewerFileReadBack.h"
#include "Client/ViewerCommon/ViewerCsv.h"

#include <charconv>
#include <optional>
#include <string>
#include <system_error>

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
