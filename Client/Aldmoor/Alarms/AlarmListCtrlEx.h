// The alarm list (control 1009): seven columns (Status icon, Ack, Highest, Source, Event, Time, ID), one row
// per shown alarm, the alarm id as each row's data. Rows are kept by a model of our own and found by alarm id
// through a map kept with them (a row's place is a binary search over the rows' insertion order), so that
// appending, replacing and deleting a row costs the same with 10 rows or 10,000. The rows are drawn by
// CAlarmRowDelegate: the icon 3 pixels in, each cell's text 2 pixels in and 1 down, cut with "..." keeping
// one character at least; the view draws the focus rectangle 19 pixels in. Column widths and the sort live
// in the registry key the owner opens ("Column%d", "SortColumn", "SortAscending"). GUI thread only.
#pragma once

#include "Client/Aldmoor/Alarms/AlarmNode.h"

#include "Com/Types.h"
#include "Registry/Registry.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CAlarmListModel final : public QAbstractTableModel
{
public:
    static constexpr int kColumns = 7;
    static constexpr int kTimeColumn = 5;
    struct Row
    {
        long lAlarmId = 0;
        int nImage = -1;
        // The time column's text is made when it is first read (shown, sorted, asked): the local time's
        // formatting is most of what a row costs, and a flood of alarms shows only a screenful of them.
        mutable std::array<QString, kColumns> texts;
        std::uint64_t slot = 0; // insertion order; ascending over the rows
        CZPDateTime alarmTime;
        mutable bool bTimeText = false;
    };

    explicit CAlarmListModel(QObject* parent = nullptr);
    ~CAlarmListModel() override;
    CAlarmListModel(const CAlarmListModel&) = delete;
    CAlarmListModel& operator=(const CAlarmListModel&) = delete;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetHeadings(const std::array<QString, kColumns>& headings) { m_headings = headings; }
    void SetImages(QList<QIcon> images) { m_images = std::move(images); }
    const QList<QIcon>& Images() const { return m_images; }

    // The texts of every column but the time's, which comes from the alarm time.
    void AppendRow(long lAlarmId, int nImage, std::array<QString, kColumns> texts,
                   const CZPDateTime& alarmTime);
    // FALSE when no row shows the old id (nothing changes then).
    bool ReplaceRow(long lOldAlarmId, long lAlarmId, int nImage, std::array<QString, kColumns> texts,
                    const CZPDateTime& alarmTime);
    // A cell's text (the time's made on first need).
    const QString& Text(int nRow, int nColumn) const;
    // The time column's text of an instant: local time, the locale's short date and the time with seconds.
    static QString TimeText(const CZPDateTime& alarmTime);
    bool DeleteRow(long lAlarmId);
    // The row of an alarm id, -1 when none shows it.
    int RowOfId(long lAlarmId) const;
    void SetText(int nRow, int nColumn, const QString& text);
    void Clear();
    // Orders the rows by less (stable); the new order is the insertion order from then on.
    void Sort(const std::function<bool(const Row&, const Row&)>& less);
    const Row& At(int nRow) const { return *m_rows[static_cast<size_t>(nRow)]; }

private:
    // Each row on its own (owned here), so that a deletion moves plain pointers: one memmove, not a loop of
    // row or smart-pointer moves.
    std::vector<Row*> m_rows;
    std::unordered_map<long, std::uint64_t> m_slots; // alarm id -> its row's slot
    std::uint64_t m_nextSlot = 0;
    std::array<QString, kColumns> m_headings;
    QList<QIcon> m_images;
};

// Draws a cell as the owner-drawn list did: see the header comment.
class CAlarmRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The text a cell of that width shows in the font: cut with "..." to fit the width less 4 pixels,
    // keeping one character at least (at most 256 characters are looked at).
    static QString CellText(const QFontMetrics& metrics, const QString& text, int cellWidth);
};

class CAlarmListCtrlEx final : public QTreeView
{
public:
    explicit CAlarmListCtrlEx(QWidget* parent = nullptr);

    // The row texts of a record (also what the tests read): Ack by latch and acknowledgement, the event
    // with the current threshold violation names, the time in local time with the short date.
    static std::string AckText(const CAlarmNode& node);
    std::string EventText(const CAlarmNode& node) const;
    static std::string TimeText(const CAlarmNode& node);
    // The current names of the four threshold violations (the application's, else the default texts).
    void SetThresholdViolationNames(const std::array<std::string, 4>& names) { m_violationNames = names; }

    void InsertAlarmRow(const CAlarmNode& node, int nImage);
    // Rewrites the row of the old id with the record; redraws the visible list, found or not.
    void ReplaceAlarmRow(long lOldAlarmId, const CAlarmNode& node, int nImage);
    void DeleteAlarmRow(long lAlarmId);
    void DeleteAllItems() { m_model->Clear(); }
    int GetItemCount() const { return m_model->rowCount(); }
    std::string GetItemText(int nRow, int nColumn) const;
    long GetItemData(int nRow) const { return m_model->At(nRow).lAlarmId; }
    int GetItemImage(int nRow) const { return m_model->At(nRow).nImage; }
    int FindAlarmRow(long lAlarmId) const { return m_model->RowOfId(lAlarmId); }
    void SetItemText(int nRow, int nColumn, const std::string& text);
    // The selected rows, top to bottom.
    std::vector<int> SelectedRows() const;

    void AddColumn(const std::string& heading, int nColumn, int nWidth);
    // FALSE when the column does not exist.
    BOOL GetColumnWidth(int nColumn, int& nWidth) const;
    void LoadColumnWidths(HKEY key);
    void SaveColumnWidths(HKEY key) const;
    static void ReadSortSettings(HKEY key, int& nSortColumn, BOOL& bAscending);
    static void WriteSortSettings(HKEY key, int nSortColumn, BOOL bAscending);

    CAlarmListModel& Model() { return *m_model; }
    void SetImages(QList<QIcon> images) { m_model->SetImages(std::move(images)); }

    // Called when the list loses the focus (the view deselects every row).
    std::function<void()> m_onKillFocus;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                 const QModelIndex& index) const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::array<QString, CAlarmListModel::kColumns> RowTexts(const CAlarmNode& node) const;

    CAlarmListModel* m_model = nullptr;
    std::array<QString, CAlarmListModel::kColumns> m_headings;
    std::array<std::string, 4> m_defaultViolationNames; // the event texts 46195 to 46198
    std::array<std::string, 4> m_violationNames;
};
