// The layout a report list keeps between runs, in a registry key that its owner opens: "Column%d" (width
// of column %d in pixels), "SortColumn" and "SortAscending" (1 or 0), all REG_DWORD.
#pragma once

#include "Com/Types.h"
#include "Registry/Registry.h"

#include <string>
#include <vector>

class CListCtrlSettings
{
public:
    // "Column0", "Column1", ...
    static std::string ColumnValueName(int nColumn);

    // Writes one "Column%d" per width.
    static void SaveColumnWidths(HKEY key, const std::vector<int>& widths);
    // Reads "Column0" upward and stops at the first missing value, so a gap ends the list. Each width is
    // the low 16 bits of its value. At most nMaxColumns values are read.
    static std::vector<int> LoadColumnWidths(HKEY key, int nMaxColumns);

    // Reads both values; a missing one leaves its argument unchanged.
    static void ReadSortSettings(HKEY key, int& nSortColumn, BOOL& bAscending);
    static void WriteSortSettings(HKEY key, int nSortColumn, BOOL bAscending);
};
