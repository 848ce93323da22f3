// What the report lists show in a cell, without widgets: the text cut with "..." to fit its room, where it
// starts, the order of two texts when sorting, and the tool ids and texts of cell tooltips.
#pragma once

#include "Com/Types.h"

#include <functional>
#include <string>

class CListCellText
{
public:
    // Width of a text in pixels in the list's font.
    using Measure = std::function<int(const std::string&)>;

    struct Layout
    {
        std::string text; // what is drawn
        int x = 0;        // where it starts, from the cell's left edge (the drawing adds 2 more)
        bool bCut = false;
    };

    // Fits a cell text into a cell cellWidth pixels wide. The room is cellWidth - 4. A text narrower than
    // the room is drawn whole, at the right (room - width) for a right-aligned column, else at 0. Any other
    // text drops characters from its end while it and "..." are wider than the room and more than one
    // character is left, then ends in "..." and starts at 0, also in a right-aligned column. Characters
    // are whole UTF-8 sequences.
    static Layout Fit(const std::string& text, int cellWidth, bool bRightAligned, const Measure& measure);

    // The order of two texts: byte order after lower-casing ASCII letters (<0, 0, >0), turned over when
    // descending.
    static int Compare(const std::string& a, const std::string& b, BOOL bAscending);

    // Tool id of a cell tooltip: (row << 10) + (column mod 1024) + 1. Rows beyond what fits give 0 (no
    // tool).
    static UINT ToolId(int nRow, int nColumn);
    // Row and column of a tool id; FALSE for id 0.
    static BOOL CellOfToolId(UINT nId, int& nRow, int& nColumn);

    // The longest text a cell draws and the longest tooltip text, in characters.
    static constexpr size_t kMaxCellChars = 255;
    static constexpr size_t kMaxTipChars = 80;
    // The first nMaxChars characters of the text (whole UTF-8 sequences).
    static std::string FirstChars(const std::string& text, size_t nMaxChars);
    static std::string TipText(const std::string& text) { return FirstChars(text, kMaxTipChars); }
};
