/*
 * Announces each key that has a virtual key code, then hands the event to the tree.
 */
#include "Common/TreeCtrlEx.h"

#include "Ui/VirtualKey.h"

#include <QKeyEvent>

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeWidget(parent) {}

void CTreeCtrlEx::keyPressEvent(QKeyEvent* event)
{
    const UINT vkey = zp::ui::VirtualKeyOf(event->key());
    if (vkey != 0)
        emit keyDownNotify(m_nID, vkey, 0);
    QTreeWidget::keyPressEvent(event);
}
