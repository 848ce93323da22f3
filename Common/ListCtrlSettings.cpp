#include "Common/ListCtrlSettings.h"

#include "Registry/DwordValue.h"

// Writes are not checked: one that fails costs the user only the layout of one list.
using zp::reg::ReadDwordValue;
using zp::reg::WriteDwordValue;

std::string CListCtrlSettings::ColumnValueName(int nColumn)
{
    return "Column" + std::to_string(nColumn);
}

void CListCtrlSettings::SaveColumnWidths(HKEY key, const std::vector<int>& widths)
{
    // A width that cannot be stored only costs the user the layout at the next start.
    for (size_t i = 0; i < widths.size(); ++i)
        (void)WriteDwordValue(key, ColumnValueName(static_cast<int>(i)).c_str(),
                              static_cast<DWORD>(widths[i]));
}

std::vector<int> CListCtrlSettings::LoadColumnWidths(HKEY key, int nMaxColumns)
{
    std::vector<int> widths;
    for (int i = 0; i < nMaxColumns; ++i)
    {
        DWORD value = 0;
        if (!ReadDwordValue(key, ColumnValueName(i).c_str(), value))
            break;
        widths.push_back(static_cast<int>(value & 0xFFFF));
    }
    return widths;
}

void CListCtrlSettings::ReadSortSettings(HKEY key, int& nSortColumn, BOOL& bAscending)
{
    DWORD value = 0;
    if (ReadDwordValue(key, "SortColumn", value))
        nSortColumn = static_cast<int>(value);
    if (ReadDwordValue(key, "SortAscending", value))
        bAscending = value != 0 ? TRUE : FALSE;
}

void CListCtrlSettings::WriteSortSettings(HKEY key, int nSortColumn, BOOL bAscending)
{
    // As the widths: a lost sort setting only costs the user the order at the next start.
    (void)WriteDwordValue(key, "SortColumn", static_cast<DWORD>(nSortColumn));
    (void)WriteDwordValue(key, "SortAscending", bAscending ? 1u : 0u);
}
