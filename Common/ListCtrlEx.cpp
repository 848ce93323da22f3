/*
 * Presents a QTreeWidget as a flat list addressed by row and column index, and paints the rows
 * itself. Texts live in the tree items; a row's data word, image index and key sit on column 0
 * under separate roles, and column formats sit on the header item. Painting runs from drawRow to
 * DrawItem, which asks LayoutRow for the cells; LayoutRow has CListCellText shorten and align each
 * text to the current column width. Widths and sort settings go through CListCtrlSettings, under a
 * key the caller supplies.
 */
#include "Common/ListCtrlEx.h"

#include "Common/ListCellText.h"
#include "Common/ListCtrlSettings.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <memory>

namespace
{
// Space kept at the left of the first cell while images are set; pixmaps are not scaled to it.
constexpr int kImageWidth = 16;
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kFormatRole = Qt::UserRole + 2;
constexpr int kKeyRole = Qt::UserRole + 3;
} // namespace

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view then takes one height for every row instead of asking for each, so rows must not
    // differ in height.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnCount(0);
    header()->setStretchLastSection(false);
    // LayoutRow adds up widths in index order, so columns dragged to other places would no longer
    // match their headings.
    header()->setSectionsMovable(false);
    // A column may be dragged down to nothing, as users hide the columns they do not read.
    header()->setMinimumSectionSize(0);
}

BOOL CListCtrlEx::AddColumn(const std::string& heading, int nColumn, int nWidth, int nSubItem, UINT nMask,
                            int nFormat)
{
    (void)nSubItem; // the sub-item of a column is its index here: rows keep one text per column
    if (nColumn < 0)
        return FALSE;
    const int at = qMin(nColumn, columnCount());
    // The tree model appends columns only: texts from the insertion point move one column right. The
    // row's data word and image stay on column 0.
    const int count = columnCount();
    setColumnCount(count + 1);
    // The header item is shifted together with the rows, as it holds the headings and formats.
    QList<QTreeWidgetItem*> items{headerItem()};
    for (int i = 0; i < topLevelItemCount(); ++i)
        items.append(topLevelItem(i));
    for (QTreeWidgetItem* item : items)
    {
        // Goes from right to left so that each value is copied before it is overwritten. Inserting
        // at 1 into three columns moves 2 to 3, then 1 to 2, and leaves 1 free.
        for (int c = count; c > at; --c)
        {
            item->setText(c, item->text(c - 1));
            item->setData(c, kFormatRole, item->data(c - 1, kFormatRole));
            item->setData(c, Qt::TextAlignmentRole, item->data(c - 1, Qt::TextAlignmentRole));
        }
        item->setText(at, QString());
    }
    // Widths belong to the header's sections, not to the items, so they are moved separately.
    for (int c = count; c > at; --c)
        setColumnWidth(c, columnWidth(c - 1));
    const QString text = (nMask & LVCF_TEXT) ? QString::fromStdString(heading) : QString();
    headerItem()->setText(at, text);
    // LayoutRow reads this format to align the cells; the alignment set next is for the heading.
    headerItem()->setData(at, kFormatRole, (nMask & LVCF_FMT) ? nFormat : LVCFMT_LEFT);
    headerItem()->setTextAlignment(at, (nFormat & LVCFMT_RIGHT) ? Qt::AlignRight | Qt::AlignVCenter
                                                                : Qt::AlignLeft | Qt::AlignVCenter);
    // The default is the heading's width plus 15 pixels, and it stays when nWidth is 0 or
    // negative.
    setColumnWidth(at, fontMetrics().horizontalAdvance(QString::fromStdString(heading)) + 15);
    if (nWidth >= 1)
        setColumnWidth(at, nWidth);
    return TRUE;
}

BOOL CListCtrlEx::SetColumnWidth(int nColumn, int nWidth)
{
    if (nColumn < 0 || nColumn >= columnCount() || nWidth < 0)
        return FALSE;
    setColumnWidth(nColumn, nWidth);
    return TRUE;
}

int CListCtrlEx::GetColumnFormat(int nColumn) const
{
    if (nColumn < 0 || nColumn >= columnCount())
        return LVCFMT_LEFT;
    return headerItem()->data(nColumn, kFormatRole).toInt();
}

int CListCtrlEx::InsertItem(int nItem, const std::string& text)
{
    // An index out of range is clamped: with three rows, 10 appends at 3 and -1 inserts at 0.
    // Callers should use the returned index for later calls on the row.
    const int at = qBound(0, nItem, GetItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(text));
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    // An unset role would read as 0 and show the first image, so "no image" is stored as -1.
    item->setData(0, kImageRole, -1);
    // The tree owns the item from here on.
    insertTopLevelItem(at, item);
    return at;
}

BOOL CListCtrlEx::SetItemText(int nItem, int nSubItem, const std::string& text)
{
    // topLevelItem gives null for an index outside the list, which serves as the row range check
    // here and in the other row methods.
    QTreeWidgetItem* item = topLevelItem(nItem);
    // Column 0 is accepted even before any column has been added.
    if (item == nullptr || nSubItem < 0 || nSubItem >= qMax(1, columnCount()))
        return FALSE;
    item->setText(nSubItem, QString::fromStdString(text));
    return TRUE;
}

std::string CListCtrlEx::GetItemText(int nItem, int nSubItem) const
{
    const QTreeWidgetItem* item = topLevelItem(nItem);
    return item != nullptr ? item->text(nSubItem).toStdString() : std::string();
}

BOOL CListCtrlEx::SetItemData(int nItem, LPARAM data)
{
    QTreeWidgetItem* item = topLevelItem(nItem);
    if (item == nullptr)
        return FALSE;
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    return TRUE;
}

LPARAM CListCtrlEx::GetItemData(int nItem) const
{
    const QTreeWidgetItem* item = topLevelItem(nItem);
    return item != nullptr ? static_cast<LPARAM>(item->data(0, kDataRole).toLongLong()) : 0;
}

BOOL CListCtrlEx::SetItemKey(int nItem, std::int64_t key)
{
    QTreeWidgetItem* item = topLevelItem(nItem);
    if (item == nullptr)
        return FALSE;
    item->setData(0, kKeyRole, QVariant::fromValue<qlonglong>(key));
    return TRUE;
}

std::int64_t CListCtrlEx::GetItemKey(int nItem) const
{
    const QTreeWidgetItem* item = topLevelItem(nItem);
    // A key that was never set is an invalid QVariant, which converts to 0.
    return item != nullptr ? static_cast<std::int64_t>(item->data(0, kKeyRole).toLongLong()) : 0;
}

BOOL CListCtrlEx::DeleteItem(int nItem)
{
    // Taking the item out of the tree passes its ownership to this method, hence the delete below.
    QTreeWidgetItem* item = takeTopLevelItem(nItem);
    if (item == nullptr)
        return FALSE;
    delete item;
    return TRUE;
}

int CListCtrlEx::GetNextSelectedItem(int nStart) const
{
    // The search starts after nStart, so passing back the last result walks the selection. After
    // deleting row r, pass r - 1, because the next row has moved up to r.
    for (int i = qMax(0, nStart + 1); i < GetItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            return i;
    return -1;
}

BOOL CListCtrlEx::SelectItem(int nItem)
{
    QTreeWidgetItem* item = topLevelItem(nItem);
    if (item == nullptr)
        return FALSE;
    // Adds to the selection; rows already selected stay selected, which SelectAll relies on.
    item->setSelected(true);
    return TRUE;
}

BOOL CListCtrlEx::SelectAll()
{
    for (int i = 0; IsValidIndex(i); ++i)
        if (!SelectItem(i))
            return FALSE;
    return TRUE;
}

void CListCtrlEx::SetSmallImageList(const std::vector<QPixmap>& images)
{
    m_images = images;
    // Replacing the images changes no item, so the repaint has to be requested.
    viewport()->update();
}

BOOL CListCtrlEx::SetItemImage(int nItem, int nImage)
{
    QTreeWidgetItem* item = topLevelItem(nItem);
    if (item == nullptr)
        return FALSE;
    // The index is not checked against the list here; DrawItem ignores one outside it, so images
    // may be assigned before the list is set.
    item->setData(0, kImageRole, nImage);
    return TRUE;
}

void CListCtrlEx::SaveColumnWidths(HKEY key) const
{
    std::vector<int> widths;
    for (int i = 0; i < columnCount(); ++i)
        widths.push_back(columnWidth(i));
    CListCtrlSettings::SaveColumnWidths(key, widths);
}

void CListCtrlEx::LoadColumnWidths(HKEY key)
{
    // Add the columns first, since their count limits how many widths are read. Columns without a
    // stored width keep their present one.
    const std::vector<int> widths = CListCtrlSettings::LoadColumnWidths(key, columnCount());
    for (size_t i = 0; i < widths.size(); ++i)
        setColumnWidth(static_cast<int>(i), widths[i]);
}

void CListCtrlEx::ReadSortSettings(HKEY key, int& nSortColumn, BOOL& bAscending)
{
    CListCtrlSettings::ReadSortSettings(key, nSortColumn, bAscending);
}

void CListCtrlEx::WriteSortSettings(HKEY key, int nSortColumn, BOOL bAscending) const
{
    CListCtrlSettings::WriteSortSettings(key, nSortColumn, bAscending);
}

std::vector<CListCtrlEx::CellDrawing> CListCtrlEx::LayoutRow(int nItem, const QRect& itemRect) const
{
    std::vector<CellDrawing> cells;
    const QFontMetrics metrics = fontMetrics();
    const auto measure = [&metrics](const std::string& text)
    { return metrics.horizontalAdvance(QString::fromStdString(text)); };
    // The image space narrows only the first cell: for a row at 0 and a first column of 100, the
    // cell runs from 16 to 100 and the next one starts at 100.
    int left = itemRect.left() + (m_images.empty() ? 0 : kImageWidth);
    int right = itemRect.left();
    for (int column = 0; column < columnCount(); ++column)
    {
        // The first cell runs from the row's left edge to that edge plus the column's width; each further
        // cell follows the previous one.
        if (column == 0)
            right = itemRect.left() + columnWidth(0);
        else
        {
            left = right;
            right = left + columnWidth(column);
        }
        // Fit measures again for each character it drops, so the cap also bounds that work for
        // very long texts.
        const std::string text =
            CListCellText::FirstChars(GetItemText(nItem, column), CListCellText::kMaxCellChars);
        const CListCellText::Layout layout =
            CListCellText::Fit(text, right - left, (GetColumnFormat(column) & LVCFMT_RIGHT) != 0, measure);
        // QRect includes its second point, hence right - 1. The 2 added to x leaves 2 pixels free
        // on both sides: in a cell from 100 to 150, a right-aligned text 20 wide starts at 128 and
        // ends at 148.
        cells.push_back({QRect(QPoint(left, itemRect.top()), QPoint(right - 1, itemRect.bottom())),
                         layout.text, left + layout.x + 2});
    }
    return cells;
}

void CListCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    const QTreeWidgetItem* item = itemFromIndex(index);
    // The cast is there because Qt's indexOfTopLevelItem takes a non-const pointer; it does not
    // change the item.
    const int nItem = item != nullptr ? indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
    if (nItem < 0)
        return;
    const bool bSelected = item->isSelected();
    // Only rows are compared, so the frame surrounds the whole row whichever column is current.
    const bool bFocus = currentIndex().row() == index.row() && hasFocus();
    // The row starts at the view's scrolled origin, so that the cells line up with the header.
    QRect itemRect = option.rect;
    itemRect.setLeft(-header()->offset());
    DrawItem(painter, nItem, itemRect, bSelected, bFocus);
}

void CListCtrlEx::DrawItem(QPainter* painter, int nItem, const QRect& itemRect, bool bSelected,
                           bool bFocus) const
{
    const QPalette& pal = palette();
    const QColor text = bSelected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    const QColor back = bSelected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
    // Paired with restore at the end, so this row's pen and clipping do not carry over to the
    // next.
    painter->save();
    const QTreeWidgetItem* item = topLevelItem(nItem);
    const int image = item->data(0, kImageRole).toInt();
    if (!m_images.empty() && image >= 0 && image < static_cast<int>(m_images.size()))
    {
        // Selected rows show their image blended with the selection colour.
        painter->drawPixmap(itemRect.topLeft(), m_images[static_cast<size_t>(image)]);
        if (bSelected)
        {
            QColor blend = back;
            blend.setAlphaF(0.5);
            painter->fillRect(QRect(itemRect.topLeft(), m_images[static_cast<size_t>(image)].size()), blend);
        }
    }
    const int ascent = painter->fontMetrics().ascent();
    for (const CellDrawing& cell : LayoutRow(nItem, itemRect))
    {
        // The first cell's fill starts after the image space, so it does not wipe out an image up
        // to 16 pixels wide drawn before it.
        painter->fillRect(cell.cell, back);
        // Keeps a text that is still too wide after Fit from running into the next cell.
        painter->setClipRect(cell.cell);
        painter->setPen(text);
        // drawText takes the baseline, not the top: with a cell top of 40 and an ascent of 12 it
        // is at 53.
        painter->drawText(cell.x, cell.cell.top() + 1 + ascent, QString::fromStdString(cell.text));
        painter->setClipping(false);
    }
    if (bFocus)
    {
        // Drawn last, as the cell backgrounds would otherwise cover the frame.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = itemRect.adjusted(m_images.empty() ? 0 : kImageWidth, 0, 0, 0);
        focus.backgroundColor = back;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
    painter->restore();
}
