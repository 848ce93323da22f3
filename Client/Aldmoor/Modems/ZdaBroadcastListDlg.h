// The single broadcast-list dialog (249) of a modem: its ports with Remove All, Edit, Remove, Close and
// Help. A failed read closes it; a failed removal closes it at the next fill. GUI thread.
#pragma once

#include "Ui/Dialog.h"

#include <memory>
#include <string>

class CListCtrlEx;
class CZdaBroadcastList;

class CZdaBroadcastListDlg : public zp::ui::CDialog
{
public:
    explicit CZdaBroadcastListDlg(QWidget* parent = nullptr);
    ~CZdaBroadcastListDlg() override;

    void SetName(const std::string& name) { m_strName = name; }
    void SetUid(long lUid);
    CZdaBroadcastList& List() { return *m_pList; }
    CListCtrlEx* ListCtrl() const { return m_list; }

protected:
    BOOL OnInitDialog() override;
    void done(int result) override;

private:
    void OnRemoveAll();
    std::string m_strName;
    CListCtrlEx* m_list = nullptr;
    std::unique_ptr<CZdaBroadcastList> m_pList;
    bool m_bSaved = false;
};
