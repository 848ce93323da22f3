// The Virtual ZDAs page (29) of a physical modem: one row per virtual modem it serves, naming the control
// unit that holds it (the tree's table; a modem the table does not know gives no row). GUI thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <vector>

class CListCtrlEx;

class CZdaVirtualZdaListDlg : public zp::ui::CPropertyPage
{
public:
    explicit CZdaVirtualZdaListDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void AddUids(const std::vector<long>& uids) { m_uids.insert(m_uids.end(), uids.begin(), uids.end()); }

    std::vector<long> m_uids;

private:
    CListCtrlEx* m_list = nullptr;
};
