// Report lists that draw their own rows: full-row selection, over-long cell texts cut with "...", right-
// aligned columns, an optional small image per row, and column widths kept in the registry. Rows and
// columns are addressed by index as the system's dialogs do; each row carries one data word.
#pragma once

#include "Com/Types.h"
#include "Registry/Registry.h"

#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <vector>

using LPARAM = std::intptr_t;

// Column mask and format flags of AddColumn.
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
// Views of a list; only the report view shows columns and cell tooltips.
inline constexpr DWORD LVS_ICON = 0x0000;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SMALLICON = 0x0002;
inline constexpr DWORD LVS_LIST = 0x0003;

class CListCtrlEx : public QTreeWidget
{
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);

    // Columns. A column exists when its index is below the column count.
    BOOL AddColumn(const std::string& heading, int nColumn, int nWidth = -1, int nSubItem = -1,
                   UINT nMask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, int nFormat = LVCFMT_LEFT);
    int GetColumnCount() const { return columnCount(); }
    int GetColumnWidth(int nColumn) const { return columnWidth(nColumn); }
    BOOL SetColumnWidth(int nColumn, int nWidth);
    int GetColumnFormat(int nColumn) const;

    // Rows.
    int InsertItem(int nItem, const std::string& text);
    BOOL SetItemText(int nItem, int nSubItem, const std::string& text);
    std::string GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemData(int nItem, LPARAM data);
    LPARAM GetItemData(int nItem) const;
    // A value of the owner's that stays with its row whatever sorting does to the data word (0 unset).
    BOOL SetItemKey(int nItem, std::int64_t key);
    std::int64_t GetItemKey(int nItem) const;
    BOOL DeleteItem(int nItem);
    void DeleteAllItems() { clear(); }
    int GetItemCount() const { return topLevelItemCount(); }

    BOOL IsValidIndex(int nItem) const { return nItem >= 0 && nItem < GetItemCount(); }
    // The next selected row after nStart (-1: from the first); -1 when there is none.
    int GetNextSelectedItem(int nStart) const;
    BOOL SelectItem(int nItem);
    BOOL SelectAll();

    // Small images: one pixmap per image index, drawn at the row's left; the first column starts 16
    // pixels further right while a list is set.
    void SetSmallImageList(const std::vector<QPixmap>& images);
    BOOL SetItemImage(int nItem, int nImage);

    void SetView(DWORD dwView) { m_dwView = dwView; }
    DWORD GetView() const { return m_dwView; }

    // Widths of every column as "Column%d"; reading stops at the first missing value.
    void SaveColumnWidths(HKEY key) const;
    void LoadColumnWidths(HKEY key);
    static void ReadSortSettings(HKEY key, int& nSortColumn, BOOL& bAscending);
    void WriteSortSettings(HKEY key, int nSortColumn, BOOL bAscending) const;

    // The text and position one cell is drawn with (for the drawing and for tests).
    struct CellDrawing
    {
        QRect cell;
        std::string text;
        int x = 0; // where the text starts (2 pixels right of the layout's x)
    };
    std::vector<CellDrawing> LayoutRow(int nItem, const QRect& itemRect) const;

protected:
    // Owner drawing of one row.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    virtual void DrawItem(QPainter* painter, int nItem, const QRect& itemRect, bool bSelected,
                          bool bFocus) const;

    int m_nSortColumn = -1;
    BOOL m_bSortAscending = TRUE;

private:
    std::vector<QPixmap> m_images;
    DWORD m_dwView = LVS_REPORT;
};
