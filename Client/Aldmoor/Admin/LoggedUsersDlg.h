// The sessions logged in to the security server (dialog 264, from the users page), and their end: Kick-Off
// ends the selected sessions, Kick-Off/Disable also disables their accounts. Each row keeps its session id
// in the row's key, which moves with the row when the list sorts. Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Ui/Dialog.h"

class CListCtrlSortEx;

class CLoggedUsersDlg : public zp::ui::CDialog
{
public:
    explicit CLoggedUsersDlg(QWidget* parent = nullptr);
    ~CLoggedUsersDlg() override;

    CListCtrlSortEx* GetList() const { return m_pList; }

protected:
    BOOL OnInitDialog() override;

private:
    void FillList();
    void UpdateButtons();
    void KickOff(int disable);

    CListCtrlSortEx* m_pList = nullptr;
    CSecurityLink m_query;
    CSecurityLink m_admin;
    bool m_bSettingsLoaded = false;
};
