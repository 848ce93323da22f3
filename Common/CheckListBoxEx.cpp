/*
 * Adapts QListWidget to a check list whose states are the numbers 0, 1 and 2, with an item's
 * disabled mark kept in a data role rather than in Qt's enabled flag. A plain space key copies
 * every row's state into CCheckListToggle, and the outcome decides what is written back. An index
 * without an item is ignored by the setters and read as 0 or FALSE by the getters.
 */
#include "Common/CheckListBoxEx.h"

#include "Common/CheckListToggle.h"

#include <QKeyEvent>

#include <memory>
#include <vector>

namespace
{
constexpr int kDisabledRole = Qt::UserRole + 10;
} // namespace

CCheckListBoxEx::CCheckListBoxEx(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

int CCheckListBoxEx::AddString(const std::string& text)
{
    auto* item = new QListWidgetItem(QString::fromStdString(text), this);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return row(item);
}

void CCheckListBoxEx::SetCheck(int nIndex, int nCheck)
{
    // Any number other than 0 and 1 gives the partial state, which GetCheck reports as 2.
    if (QListWidgetItem* it = item(nIndex))
        it->setCheckState(nCheck == 0 ? Qt::Unchecked : nCheck == 1 ? Qt::Checked : Qt::PartiallyChecked);
}

int CCheckListBoxEx::GetCheck(int nIndex) const
{
    const QListWidgetItem* it = item(nIndex);
    if (it == nullptr)
        return 0;
    return it->checkState() == Qt::Checked ? 1 : it->checkState() == Qt::PartiallyChecked ? 2 : 0;
}

void CCheckListBoxEx::Enable(int nIndex, BOOL bEnabled)
{
    QListWidgetItem* it = item(nIndex);
    if (it == nullptr)
        return;
    // Kept selectable (Qt's selection skips disabled items), only the user's check click goes.
    it->setData(kDisabledRole, bEnabled ? QVariant() : QVariant(true));
    it->setFlags(bEnabled ? it->flags() | Qt::ItemIsUserCheckable : it->flags() & ~Qt::ItemIsUserCheckable);
    it->setForeground(bEnabled ? palette().brush(QPalette::Text)
                               : palette().brush(QPalette::Disabled, QPalette::Text));
}

BOOL CCheckListBoxEx::IsEnabled(int nIndex) const
{
    const QListWidgetItem* it = item(nIndex);
    // An item never passed to Enable has no mark, which reads as false and so counts as enabled.
    return it != nullptr && !it->data(kDisabledRole).toBool() ? TRUE : FALSE;
}

BOOL CCheckListBoxEx::GetSel(int nIndex) const
{
    const QListWidgetItem* it = item(nIndex);
    return it != nullptr && it->isSelected() ? TRUE : FALSE;
}

void CCheckListBoxEx::SetSel(int nIndex, BOOL bSelect)
{
    if (QListWidgetItem* it = item(nIndex))
        it->setSelected(bSelect != FALSE);
}

void CCheckListBoxEx::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier)
    {
        QListWidget::keyPressEvent(event);
        return;
    }
    std::vector<CCheckListToggle::Item> items(static_cast<size_t>(count()));
    // A partially checked row is passed as unchecked, so when it comes first in the selection,
    // space checks the whole selection.
    for (int i = 0; i < count(); ++i)
        items[static_cast<size_t>(i)] = {GetSel(i) != FALSE, GetCheck(i) == 1, IsEnabled(i) != FALSE};
    const int caret = currentItem() != nullptr ? currentRow() : -1;
    switch (CCheckListToggle::OnSpace(items, caret))
    {
    case CCheckListToggle::Outcome::PassToBase:
        QListWidget::keyPressEvent(event);
        return;
    case CCheckListToggle::Outcome::DeselectedCaret:
        SetSel(caret, FALSE);
        event->accept();
        return;
    case CCheckListToggle::Outcome::ChecksChanged:
        // Rows outside the selection are not written: the bool cannot carry a partial state, which
        // would be lost.
        for (int i = 0; i < count(); ++i)
            if (items[static_cast<size_t>(i)].bSelected)
                SetCheck(i, items[static_cast<size_t>(i)].bChecked ? 1 : 0);
        event->accept();
        // Sent after the loop, so a directly connected slot reads the final checks of all rows.
        emit checkChange(m_nID, CLBN_CHKCHANGE);
        return;
    }
}
