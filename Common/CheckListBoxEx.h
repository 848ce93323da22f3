// A check list with multiple selection whose space bar checks or unchecks the whole selection at once
// (CCheckListToggle decides) and tells its owner through checkChange, once per key.
#pragma once

#include "Com/Types.h"

#include <QListWidget>

#include <string>

inline constexpr UINT CLBN_CHKCHANGE = 40;

class CCheckListBoxEx : public QListWidget
{
    Q_OBJECT

public:
    explicit CCheckListBoxEx(QWidget* parent = nullptr);

    int AddString(const std::string& text);
    void SetCheck(int nIndex, int nCheck);
    int GetCheck(int nIndex) const;
    // A disabled item can be selected but not checked by the user; it is drawn grey.
    void Enable(int nIndex, BOOL bEnabled = TRUE);
    BOOL IsEnabled(int nIndex) const;
    BOOL GetSel(int nIndex) const;
    void SetSel(int nIndex, BOOL bSelect = TRUE);
    void SetDlgCtrlID(int nID) { m_nID = nID; }
    int GetDlgCtrlID() const { return m_nID; }

signals:
    // The owner's CLBN_CHKCHANGE with the control id.
    void checkChange(int nControlId, UINT nCode);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_nID = 0;
};
