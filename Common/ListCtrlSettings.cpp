#include "Common/ListCtrlSettings.h"

#include <cstring>

namespace
{
bool ReadDword(HKEY key, const std::string& name, DWORD& value)
{
    BYTE data[4] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS ||
        size != sizeof data)
        return false;
    std::memcpy(&value, data, sizeof value);
    return true;
}

void WriteDword(HKEY key, const std::string& name, DWORD value)
{
    // A settings write that fails costs the user only the layout of one list.
    RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
} // namespace

std::string CListCtrlSettings::ColumnValueName(int nColumn)
{
    return "Column" + std::to_string(nColumn);
}

void CListCtrlSettings::SaveColumnWidths(HKEY key, const std::vector<int>& widths)
{
    for (size_t i = 0; i < widths.size(); ++i)
        WriteDword(key, ColumnValueName(static_cast<int>(i)), static_cast<DWORD>(widths[i]));
}

std::vector<int> CListCtrlSettings::LoadColumnWidths(HKEY key, int nMaxColumns)
{
    std::vector<int> widths;
    for (int i = 0; i < nMaxColumns; ++i)
    {
        DWORD value = 0;
        if (!ReadDword(key, ColumnValueName(i), value))
            break;
        widths.push_back(static_cast<int>(value & 0xFFFF));
    }
    return widths;
}

void CListCtrlSettings::ReadSortSettings(HKEY key, int& nSortColumn, BOOL& bAscending)
{
    DWORD value = 0;
    if (ReadDword(key, "SortColumn", value))
        nSortColumn = static_cast<int>(value);
    if (ReadDword(key, "SortAscending", value))
        bAscending = value != 0 ? TRUE : FALSE;
}

void CListCtrlSettings::WriteSortSettings(HKEY key, int nSortColumn, BOOL bAscending)
{
    WriteDword(key, "SortColumn", static_cast<DWORD>(nSortColumn));
    WriteDword(key, "SortAscending", bAscending ? 1u : 0u);
}
