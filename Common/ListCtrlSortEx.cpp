/*
 * Sorts the rows of a report list in place and finds the cell under the mouse for its tooltip. A
 * header click reaches OnColumnClick, which updates the sort column and direction and calls
 * SortItems; setting or loading the order changes only those two fields, so the rows stay put
 * until the next sort. For a tooltip event the point becomes a row and column, then a tool id,
 * which is decoded again to fetch the text.
 */
#include "Common/ListCtrlSortEx.h"

#include "Common/ListCellText.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>
#include <vector>

CListCtrlSortEx::CListCtrlSortEx(QWidget* parent) : CListCtrlEx(parent)
{
    m_nSortColumn = 0;
    m_bSortAscending = TRUE;
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CListCtrlSortEx::OnColumnClick);
}

void CListCtrlSortEx::SetSortOrder(int nColumn, BOOL bAscending)
{
    m_nSortColumn = nColumn;
    m_bSortAscending = bAscending ? TRUE : FALSE;
}

void CListCtrlSortEx::SaveSettings(HKEY key) const
{
    SaveColumnWidths(key);
    WriteSortSettings(key, m_nSortColumn, m_bSortAscending);
}

void CListCtrlSortEx::LoadSettings(HKEY key)
{
    LoadColumnWidths(key);
    ReadSortSettings(key, m_nSortColumn, m_bSortAscending);
}

// The data words must equal the current row numbers, which SortItems ensures before it sorts. The
// direction is passed on to Compare, so a caller does not reverse the result itself.
int CListCtrlSortEx::CompareItems(LPARAM lParam1, LPARAM lParam2, const CListCtrlSortEx* list)
{
    // Data words are row numbers from SortItems' renumbering.
    const std::string a = list->GetItemText(static_cast<int>(lParam1), list->m_nSortColumn);
    const std::string b = list->GetItemText(static_cast<int>(lParam2), list->m_nSortColumn);
    return CListCellText::Compare(a, b, list->m_bSortAscending);
}

void CListCtrlSortEx::SortItems()
{
    const int count = GetItemCount();
    std::vector<LPARAM> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        SetItemData(i, i);
        order[static_cast<size_t>(i)] = i;
    }
    // Only the index vector is reordered here; the tree must not change meanwhile, because the
    // comparison reads its texts by row. Ascending, the texts b, a, c give the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [this](LPARAM a, LPARAM b) { return CompareItems(a, b, this) < 0; });

    QTreeWidgetItem* current = currentItem();
    QList<QTreeWidgetItem*> rows;
    for (LPARAM index : order)
        rows.append(topLevelItem(static_cast<int>(index)));
    // The selection is read while the items are still in the tree, since an item taken out no
    // longer counts as selected.
    std::vector<bool> selected;
    for (QTreeWidgetItem* row : rows)
        selected.push_back(row->isSelected());
    // takeTopLevelItem gives the item up without deleting it, so the pointers in rows stay valid
    // until addTopLevelItems hands them back.
    while (topLevelItemCount() > 0)
        takeTopLevelItem(0);
    addTopLevelItems(rows);
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setSelected(selected[static_cast<size_t>(i)]);
    // NoUpdate moves the current item alone and leaves the selection restored above as it is.
    if (current != nullptr)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

void CListCtrlSortEx::OnColumnClick(int nColumn)
{
    if (nColumn == m_nSortColumn)
        m_bSortAscending = m_bSortAscending ? FALSE : TRUE;
    else
    {
        m_nSortColumn = nColumn;
        m_bSortAscending = TRUE;
    }
    SortItems();
}

int CListCtrlSortEx::CellRectFromPoint(const QPoint& point, QRect* cellRect, int* pColumn) const
{
    if (GetView() != LVS_REPORT || GetItemCount() == 0)
        return -1;
    const QModelIndex topIndex = indexAt(QPoint(0, 0));
    const int top = topIndex.isValid() ? topIndex.row() : 0;
    const int rowHeight = qMax(1, sizeHintForRow(0));
    const int perPage = viewport()->height() / rowHeight;
    // The division drops a partly visible row, so one more is tested: height 105 with rows of 20
    // gives 5, and the loop runs from top to top + 5.
    const int last = qMin(top + perPage, GetItemCount() - 1);
    for (int row = top; row <= last; ++row)
    {
        const QRect bounds = visualItemRect(topLevelItem(row));
        if (point.y() < bounds.top() || point.y() > bounds.bottom())
            continue;
        int left = -header()->offset();
        for (int column = 0; column < header()->count(); ++column)
        {
            const int width = header()->sectionSize(column);
            // Both ends count, and the first match wins: with widths 100 and 50 and no scrolling,
            // x = 100 is column 0 and x = 101 is column 1.
            if (left <= point.x() && point.x() <= left + width)
            {
                if (cellRect != nullptr)
                    *cellRect =
                        QRect(QPoint(left, bounds.top()),
                              QPoint(qMin(left + width, viewport()->rect().right()), bounds.bottom()));
                if (pColumn != nullptr)
                    *pColumn = column;
                return row;
            }
            left += width;
        }
        return -1;
    }
    return -1;
}

int CListCtrlSortEx::OnToolHitTest(const QPoint& point, QRect* toolRect) const
{
    int column = 0;
    const int row = CellRectFromPoint(point, toolRect, &column);
    if (row < 0)
        return -1;
    return static_cast<int>(CListCellText::ToolId(row, column));
}

BOOL CListCtrlSortEx::OnToolTipText(UINT nId, std::string& text) const
{
    int row = 0;
    int column = 0;
    if (!CListCellText::CellOfToolId(nId, row, column) || !IsValidIndex(row) || column >= GetColumnCount())
        return FALSE;
    text = CListCellText::TipText(GetItemText(row, column));
    return TRUE;
}

bool CListCtrlSortEx::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return CListCtrlEx::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    QRect cell;
    const int id = OnToolHitTest(help->pos(), &cell);
    std::string text;
    // Both -1 (no cell) and 0 are turned away before the cast to unsigned. The cell rectangle
    // makes Qt hide the tip once the mouse leaves the cell.
    if (id > 0 && OnToolTipText(static_cast<UINT>(id), text) && !text.empty())
        QToolTip::showText(help->globalPos(), QString::fromStdString(text), viewport(), cell);
    else
        QToolTip::hideText();
    return true;
}
