#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"

#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Events/EventStrings.h"
#include "Common/ListCellText.h"
#include "Common/ListCtrlSettings.h"
#include "Ui/StringTable.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int kAlarmIconLeft = 3;   // the icon's place from the row's left edge
constexpr int kAlarmTextLeft = 2;   // a cell's text from the cell's left edge
constexpr int kAlarmTextTop = 1;    // and from its top
constexpr int kAlarmImageRoom = 19; // column 0's text and the focus rectangle start here with icons
constexpr int kAlarmIconSize = 16;
constexpr size_t kAlarmMaxCellChars = 256;

QString AlarmQ(const std::string& text)
{
    return QString::fromStdString(text);
}

bool AlarmRowBefore(const CAlarmListModel::Row& row, std::uint64_t slot)
{
    return row.slot < slot;
}
} // namespace

// ---- model ----

CAlarmListModel::CAlarmListModel(QObject* parent) : QAbstractTableModel(parent) {}

int CAlarmListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CAlarmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant CAlarmListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return row.texts[static_cast<size_t>(index.column())];
    if (role == Qt::DecorationRole && index.column() == 0 && row.nImage >= 0 && row.nImage < m_images.size())
        return m_images[row.nImage];
    if (role == Qt::UserRole)
        return QVariant::fromValue<qlonglong>(row.lAlarmId);
    return {};
}

QVariant CAlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return m_headings[static_cast<size_t>(section)];
    return {};
}

void CAlarmListModel::AppendRow(long lAlarmId, int nImage, std::array<QString, kColumns> texts)
{
    const int nRow = static_cast<int>(m_rows.size());
    beginInsertRows({}, nRow, nRow);
    m_rows.push_back({lAlarmId, nImage, std::move(texts), m_nextSlot});
    m_slots[lAlarmId] = m_nextSlot++;
    endInsertRows();
}

int CAlarmListModel::RowOfId(long lAlarmId) const
{
    const auto it = m_slots.find(lAlarmId);
    if (it == m_slots.end())
        return -1;
    const auto row = std::lower_bound(m_rows.begin(), m_rows.end(), it->second, AlarmRowBefore);
    return row != m_rows.end() && row->slot == it->second ? static_cast<int>(row - m_rows.begin()) : -1;
}

bool CAlarmListModel::ReplaceRow(long lOldAlarmId, long lAlarmId, int nImage,
                                 std::array<QString, kColumns> texts)
{
    const int nRow = RowOfId(lOldAlarmId);
    if (nRow < 0)
        return false;
    Row& row = m_rows[static_cast<size_t>(nRow)];
    m_slots.erase(lOldAlarmId);
    m_slots[lAlarmId] = row.slot;
    row.lAlarmId = lAlarmId;
    row.nImage = nImage;
    row.texts = std::move(texts);
    emit dataChanged(index(nRow, 0), index(nRow, kColumns - 1));
    return true;
}

bool CAlarmListModel::DeleteRow(long lAlarmId)
{
    const int nRow = RowOfId(lAlarmId);
    if (nRow < 0)
        return false;
    beginRemoveRows({}, nRow, nRow);
    m_rows.erase(m_rows.begin() + nRow);
    m_slots.erase(lAlarmId);
    endRemoveRows();
    return true;
}

void CAlarmListModel::SetText(int nRow, int nColumn, const QString& text)
{
    if (nRow < 0 || nRow >= static_cast<int>(m_rows.size()) || nColumn < 0 || nColumn >= kColumns)
        return;
    m_rows[static_cast<size_t>(nRow)].texts[static_cast<size_t>(nColumn)] = text;
    emit dataChanged(index(nRow, nColumn), index(nRow, nColumn));
}

void CAlarmListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_slots.clear();
    m_nextSlot = 0;
    endResetModel();
}

void CAlarmListModel::Sort(const std::function<bool(const Row&, const Row&)>& less)
{
    emit layoutAboutToBeChanged();
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
    m_nextSlot = 0;
    for (Row& row : m_rows)
    {
        row.slot = m_nextSlot++;
        m_slots[row.lAlarmId] = row.slot;
    }
    emit layoutChanged();
}

// ---- delegate ----

QString CAlarmRowDelegate::CellText(const QFontMetrics& metrics, const QString& text, int cellWidth)
{
    const std::string first = CListCellText::FirstChars(text.toStdString(), kAlarmMaxCellChars);
    const CListCellText::Layout layout =
        CListCellText::Fit(first, cellWidth, false,
                           [&metrics](const std::string& part)
                           { return metrics.horizontalAdvance(QString::fromStdString(part)); });
    return QString::fromStdString(layout.text);
}

void CAlarmRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const bool bSelected = (option.state & QStyle::State_Selected) != 0;
    const QPalette& palette = option.palette;
    const QColor text = bSelected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QColor back = bSelected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    painter->save();
    painter->fillRect(option.rect, back);
    QRect cell = option.rect;
    if (index.column() == 0)
    {
        const QVariant icon = index.data(Qt::DecorationRole);
        const auto* model = dynamic_cast<const CAlarmListModel*>(index.model());
        const bool bImages = model != nullptr && !model->Images().isEmpty();
        if (icon.canConvert<QIcon>())
        {
            // A selected row's icon is blended with the highlight.
            painter->setOpacity(bSelected ? 0.5 : 1.0);
            icon.value<QIcon>().paint(painter, QRect(option.rect.left() + kAlarmIconLeft, option.rect.top(),
                                                     kAlarmIconSize, kAlarmIconSize));
            painter->setOpacity(1.0);
        }
        if (bImages)
            cell.setLeft(option.rect.left() + kAlarmImageRoom);
    }
    const QString shown = CellText(option.fontMetrics, index.data(Qt::DisplayRole).toString(), cell.width());
    painter->setClipRect(cell);
    painter->setPen(text);
    painter->setFont(option.font);
    painter->drawText(cell.adjusted(kAlarmTextLeft, kAlarmTextTop, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                      shown);
    painter->restore();
}

// ---- control ----

CAlarmListCtrlEx::CAlarmListCtrlEx(QWidget* parent) : QTreeView(parent)
{
    AddAlarmStrings();
    setObjectName(QString::number(IDC_ALARM_LIST_CTRL));
    m_model = new CAlarmListModel(this);
    setModel(m_model);
    setItemDelegate(new CAlarmRowDelegate(this));
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    for (int i = 0; i < 4; ++i)
        m_violationNames[static_cast<size_t>(i)] = zp::ui::LoadResString(IDS_EVENT_THRESHOLD_1 + i);
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        const auto& names = app->GetThresholdViolationNames();
        for (size_t i = 0; i < names.size(); ++i)
            if (!names[i].empty())
                m_violationNames[i] = names[i];
    }
}

std::string CAlarmListCtrlEx::AckText(const CAlarmNode& node)
{
    if (node.m_lAckRequired == 0)
        return zp::ui::LoadResString(IDS_ALARM_NOT_REQUIRED);
    return zp::ui::LoadResString(node.m_lAck != 0 ? IDS_ALARM_ACKED : IDS_ALARM_REQUIRED);
}

std::string CAlarmListCtrlEx::EventText(const CAlarmNode& node) const
{
    for (int i = 0; i < 4; ++i)
        if (node.m_strEvent == zp::ui::LoadResString(IDS_EVENT_THRESHOLD_1 + i))
            return m_violationNames[static_cast<size_t>(i)];
    return node.m_strEvent;
}

std::string CAlarmListCtrlEx::TimeText(const CAlarmNode& node)
{
    std::string date;
    std::string time;
    (void)CZPDateTime::FormatDateOf(date, &node.m_AlarmTime, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &node.m_AlarmTime, TRUE, TRUE);
    return date + " " + time;
}

std::array<QString, CAlarmListModel::kColumns> CAlarmListCtrlEx::RowTexts(const CAlarmNode& node) const
{
    char id[24];
    std::snprintf(id, sizeof id, "%ld", node.m_lAlarmId);
    return {QString(),
            AlarmQ(AckText(node)),
            AlarmQ(node.m_strHighestType),
            AlarmQ(node.m_strSource),
            AlarmQ(EventText(node)),
            AlarmQ(TimeText(node)),
            QString::fromLatin1(id)};
}

void CAlarmListCtrlEx::InsertAlarmRow(const CAlarmNode& node, int nImage)
{
    m_model->AppendRow(node.m_lAlarmId, nImage, RowTexts(node));
}

void CAlarmListCtrlEx::ReplaceAlarmRow(long lOldAlarmId, const CAlarmNode& node, int nImage)
{
    (void)m_model->ReplaceRow(lOldAlarmId, node.m_lAlarmId, nImage, RowTexts(node));
    if (isVisible())
        viewport()->update();
}

void CAlarmListCtrlEx::DeleteAlarmRow(long lAlarmId)
{
    (void)m_model->DeleteRow(lAlarmId);
}

std::string CAlarmListCtrlEx::GetItemText(int nRow, int nColumn) const
{
    if (nRow < 0 || nRow >= GetItemCount() || nColumn < 0 || nColumn >= CAlarmListModel::kColumns)
        return {};
    return m_model->At(nRow).texts[static_cast<size_t>(nColumn)].toStdString();
}

void CAlarmListCtrlEx::SetItemText(int nRow, int nColumn, const std::string& text)
{
    m_model->SetText(nRow, nColumn, AlarmQ(text));
}

std::vector<int> CAlarmListCtrlEx::SelectedRows() const
{
    std::vector<int> rows;
    if (selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CAlarmListCtrlEx::AddColumn(const std::string& heading, int nColumn, int nWidth)
{
    if (nColumn < 0 || nColumn >= CAlarmListModel::kColumns)
        return;
    m_headings[static_cast<size_t>(nColumn)] = AlarmQ(heading);
    m_model->SetHeadings(m_headings);
    emit m_model->headerDataChanged(Qt::Horizontal, nColumn, nColumn);
    if (nWidth > 0)
        setColumnWidth(nColumn, nWidth);
}

BOOL CAlarmListCtrlEx::GetColumnWidth(int nColumn, int& nWidth) const
{
    if (nColumn < 0 || nColumn >= m_model->columnCount())
        return FALSE;
    nWidth = columnWidth(nColumn);
    return TRUE;
}

void CAlarmListCtrlEx::LoadColumnWidths(HKEY key)
{
    const std::vector<int> widths = CListCtrlSettings::LoadColumnWidths(key, m_model->columnCount());
    for (size_t i = 0; i < widths.size(); ++i)
        setColumnWidth(static_cast<int>(i), widths[i]);
}

void CAlarmListCtrlEx::SaveColumnWidths(HKEY key) const
{
    std::vector<int> widths;
    for (int i = 0; i < m_model->columnCount(); ++i)
        widths.push_back(columnWidth(i));
    CListCtrlSettings::SaveColumnWidths(key, widths);
}

void CAlarmListCtrlEx::ReadSortSettings(HKEY key, int& nSortColumn, BOOL& bAscending)
{
    CListCtrlSettings::ReadSortSettings(key, nSortColumn, bAscending);
}

void CAlarmListCtrlEx::WriteSortSettings(HKEY key, int nSortColumn, BOOL bAscending)
{
    CListCtrlSettings::WriteSortSettings(key, nSortColumn, bAscending);
}

void CAlarmListCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                               const QModelIndex& index) const
{
    QTreeView::drawRow(painter, options, index);
    if (hasFocus() && currentIndex().isValid() && currentIndex().row() == index.row())
    {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = options.rect;
        if (!m_model->Images().isEmpty())
            focus.rect.setLeft(options.rect.left() + kAlarmImageRoom);
        focus.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
}

void CAlarmListCtrlEx::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    if (m_onKillFocus)
        m_onKillFocus();
}
