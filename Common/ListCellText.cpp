/*
 * Works out how a list cell's text is shortened, compared and numbered for tooltips. Widths come
 * from the caller's measure function, so fitting follows the font that function uses. Characters
 * are told apart by skipping UTF-8 continuation bytes (10xxxxxx), which keeps cuts between whole
 * characters.
 */
#include "Common/ListCellText.h"

#include <climits>

namespace
{
// Start of the last UTF-8 character of a non-empty text.
size_t LastCharStart(const std::string& text)
{
    size_t pos = text.size() - 1;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
        --pos;
    return pos;
}

size_t CharCount(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

CListCellText::Layout CListCellText::Fit(const std::string& text, int cellWidth, bool bRightAligned,
                                         const Measure& measure)
{
    const int room = cellWidth - 4;
    Layout layout;
    const int width = measure(text);
    // The test is strict: in a 100-pixel cell the room is 96, so a text 96 wide is already cut,
    // while one 60 wide is drawn whole, at 36 when right-aligned.
    if (width < room)
    {
        layout.text = text;
        layout.x = bRightAligned ? room - width : 0;
        return layout;
    }
    static const std::string kEllipsis = "...";
    const int ellipsisWidth = measure(kEllipsis);
    std::string cut = text;
    // The last character is kept even if it does not fit with the dots, so the result can be wider
    // than a very narrow cell.
    while (!cut.empty() && measure(cut) + ellipsisWidth > room && CharCount(cut) > 1)
        cut.erase(LastCharStart(cut));
    layout.text = cut + kEllipsis;
    layout.x = 0;
    layout.bCut = true;
    return layout;
}

int CListCellText::Compare(const std::string& a, const std::string& b, BOOL bAscending)
{
    int result = 0;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n && result == 0; ++i)
    {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        result = ca < cb ? -1 : ca > cb ? 1 : 0;
    }
    if (result == 0 && a.size() != b.size())
        result = a.size() < b.size() ? -1 : 1;
    return bAscending ? result : -result;
}

UINT CListCellText::ToolId(int nRow, int nColumn)
{
    if (nRow < 0 || nColumn < 0 || nRow >= static_cast<int>((UINT_MAX >> 10) - 1))
        return 0;
    // The added 1 keeps id 0 free for "no tool". Row 2, column 3 gives 2048 + 3 + 1 = 2052, and
    // CellOfToolId takes the 1 off before splitting it again.
    return (static_cast<UINT>(nRow) << 10) + (static_cast<UINT>(nColumn) % 1024u) + 1u;
}

BOOL CListCellText::CellOfToolId(UINT nId, int& nRow, int& nColumn)
{
    if (nId == 0)
        return FALSE;
    nRow = static_cast<int>((nId - 1) >> 10);
    nColumn = static_cast<int>((nId - 1) & 0x3FF);
    return TRUE;
}

std::string CListCellText::FirstChars(const std::string& text, size_t nMaxChars)
{
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++chars > nMaxChars)
            return text.substr(0, i);
    }
    return text;
}
