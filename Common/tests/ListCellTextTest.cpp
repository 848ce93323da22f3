// Cell texts of the report lists: fitting with "...", case-insensitive order and tooltip ids and texts.
#include "Common/ListCellText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Every character is 10 pixels wide, so a cell's room is easy to reason about; "..." is 9 pixels.
int Measure(const std::string& text)
{
    if (text == "...")
        return 9;
    int chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++chars;
    return chars * 10;
}

struct FitCase
{
    const char* name;
    const char* text;
    int cellWidth;
    bool bRight;
    const char* expected;
    int x;
};

// Boundaries: narrower than the room (left, right), exactly as wide (cut: the comparison is strict), one
// character too wide, a cell too narrow for anything (one character stays), right-aligned cut (drawn from
// the left), multi-byte characters cut whole, empty text.
const FitCase kFitCases[] = {
    {"fits left", "abc", 40, false, "abc", 0},
    {"fits right", "abc", 40, true, "abc", 6},
    {"exactly the room", "abcd", 44, false, "abc...", 0},
    {"one too wide", "abcde", 48, false, "abc...", 0},
    {"nothing fits", "abcdef", 5, false, "a...", 0},
    {"right aligned cut", "123456", 40, true, "12...", 0},
    {"multi-byte", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", 44, false, "\xc3\xa4\xc3\xb6\xc3\xbc...", 0},
    {"empty", "", 40, true, "", 36},
};

TEST(ListCellText, FitTable)
{
    for (const FitCase& c : kFitCases)
    {
        const CListCellText::Layout layout = CListCellText::Fit(c.text, c.cellWidth, c.bRight, Measure);
        EXPECT_EQ(layout.text, c.expected) << c.name;
        EXPECT_EQ(layout.x, c.x) << c.name;
    }
}

// Order ignores ASCII case only; a prefix sorts first; descending turns the sign over.
TEST(ListCellText, CompareIgnoresCase)
{
    EXPECT_LT(CListCellText::Compare("apple", "Banana", TRUE), 0);
    EXPECT_LT(CListCellText::Compare("Banana", "cherry", TRUE), 0);
    EXPECT_EQ(CListCellText::Compare("ALARM", "alarm", TRUE), 0);
    EXPECT_LT(CListCellText::Compare("port", "port 2", TRUE), 0);
    EXPECT_GT(CListCellText::Compare("apple", "Banana", FALSE), 0);
    // '_' (0x5F) lies between the upper- and lower-case letters: after lower-casing it sorts before them.
    EXPECT_LT(CListCellText::Compare("_x", "A", TRUE), 0);
}

// Tool ids pack row and column (column modulo 1024) and come apart again; id 0 is no tool.
TEST(ListCellText, ToolIds)
{
    EXPECT_EQ(CListCellText::ToolId(0, 0), 1u);
    EXPECT_EQ(CListCellText::ToolId(2, 3), (2u << 10) + 4u);
    EXPECT_EQ(CListCellText::ToolId(1, 1024), (1u << 10) + 1u);
    int row = -1, column = -1;
    ASSERT_TRUE(CListCellText::CellOfToolId(CListCellText::ToolId(63, 1023), row, column));
    EXPECT_EQ(row, 63);
    EXPECT_EQ(column, 1023);
    EXPECT_FALSE(CListCellText::CellOfToolId(0, row, column));
}

// Tooltips keep at most 80 characters, counted in whole UTF-8 characters.
TEST(ListCellText, TipTextAtMost80)
{
    EXPECT_EQ(CListCellText::TipText(std::string(80, 'x')), std::string(80, 'x'));
    EXPECT_EQ(CListCellText::TipText(std::string(81, 'x')), std::string(80, 'x'));
    std::string umlauts;
    for (int i = 0; i < 81; ++i)
        umlauts += "\xc3\xa4";
    EXPECT_EQ(CListCellText::TipText(umlauts), umlauts.substr(0, 160));
}
} // namespace
