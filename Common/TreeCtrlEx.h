// The device tree's control: every key pressed in it, also with Alt held (which the tree alone keeps to
// itself), reaches the tree's owner as a key-down notification before the tree handles it.
#pragma once

#include "Com/Types.h"

#include <QTreeWidget>

class CTreeCtrlEx : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CTreeCtrlEx(QWidget* parent = nullptr);

    void SetDlgCtrlID(int nID) { m_nID = nID; }
    int GetDlgCtrlID() const { return m_nID; }

signals:
    // TVN_KEYDOWN: control id, virtual key, flags (0).
    void keyDownNotify(int nControlId, UINT nVKey, UINT nFlags);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_nID = 0;
};
