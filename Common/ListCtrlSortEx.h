// A report list that sorts by a click on a column header (case-insensitive texts; a second click on the
// sort column turns the direction over) and shows every cell's text as its tooltip (at most 80
// characters). It keeps its widths, sort column and direction in the owner's registry key. Sorting
// renumbers the rows' data words, so owners of a sortable list keep no data of their own in them.
#pragma once

#include "Common/ListCtrlEx.h"

#include <string>

class CListCtrlSortEx : public CListCtrlEx
{
public:
    explicit CListCtrlSortEx(QWidget* parent = nullptr);

    int GetSortColumn() const { return m_nSortColumn; }
    BOOL IsSortAscending() const { return m_bSortAscending; }
    void SetSortOrder(int nColumn, BOOL bAscending);

    // Column widths, then "SortColumn" and "SortAscending".
    void SaveSettings(HKEY key) const;
    void LoadSettings(HKEY key);

    // Numbers the data words 0, 1, ... and sorts the rows by the sort column. Rows whose texts compare
    // equal keep their order.
    void SortItems();
    // The sort order of two rows given by their data words.
    static int CompareItems(LPARAM lParam1, LPARAM lParam2, const CListCtrlSortEx* list);
    // A click on a header: the sort column turns over, another column becomes the sort column,
    // ascending. Then the rows are sorted.
    void OnColumnClick(int nColumn);

    // The row under a point of the viewport (-1: none, or not the report view), the cell's rectangle and
    // its column. A point on the border of two columns belongs to the left one.
    int CellRectFromPoint(const QPoint& point, QRect* cellRect, int* pColumn) const;
    // The tool id of the cell under the point, or -1.
    int OnToolHitTest(const QPoint& point, QRect* toolRect) const;
    // The tooltip text of a tool id; FALSE for id 0 or a cell that no longer exists.
    BOOL OnToolTipText(UINT nId, std::string& text) const;

protected:
    bool viewportEvent(QEvent* event) override;
};
