// The list layout values in a scratch registry key: widths with a gap, low 16 bits, sort settings.
#include "Common/ListCtrlSettings.h"

#include "ScratchHives.h"

#include <string>
#include <vector>

namespace
{
class ListCtrlSettingsTest : public ScratchHivesTest
{
};

// Widths of columns 0 and 2 without 1: only column 0 is read; the high half of a value is ignored.
TEST_F(ListCtrlSettingsTest, WidthsStopAtTheFirstGap)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kestrow\\Test\\List");
    const DWORD wide = 0x00050078; // 120 in the low half
    SetValue(key, "Column0", REG_DWORD, std::string(reinterpret_cast<const char*>(&wide), 4));
    CListCtrlSettings::SaveColumnWidths(key, {});
    const DWORD third = 80;
    SetValue(key, "Column2", REG_DWORD, std::string(reinterpret_cast<const char*>(&third), 4));
    EXPECT_EQ(CListCtrlSettings::LoadColumnWidths(key, 8), std::vector<int>{120});

    CListCtrlSettings::SaveColumnWidths(key, {50, 60, 70});
    EXPECT_EQ(CListCtrlSettings::LoadColumnWidths(key, 8), (std::vector<int>{50, 60, 70}));
    EXPECT_EQ(CListCtrlSettings::LoadColumnWidths(key, 2), (std::vector<int>{50, 60}));
    RegCloseKey(key);
}

// Sort settings come back; missing values leave the arguments as they were.
TEST_F(ListCtrlSettingsTest, SortSettings)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kestrow\\Test\\Sort");
    int column = 3;
    BOOL ascending = FALSE;
    CListCtrlSettings::ReadSortSettings(key, column, ascending);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(ascending, FALSE);
    CListCtrlSettings::WriteSortSettings(key, 2, FALSE);
    column = 0;
    ascending = TRUE;
    CListCtrlSettings::ReadSortSettings(key, column, ascending);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(ascending, FALSE);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValue(key, "SortColumn"));
    CListCtrlSettings::WriteSortSettings(key, 1, TRUE);
    RegDeleteValue(key, "SortColumn");
    column = 9;
    CListCtrlSettings::ReadSortSettings(key, column, ascending);
    EXPECT_EQ(column, 9);
    EXPECT_EQ(ascending, TRUE);
    RegCloseKey(key);
}
} // namespace
