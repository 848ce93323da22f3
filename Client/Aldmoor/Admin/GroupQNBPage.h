// The "QNBs" page of the group sheet (dialog 269): every control unit of the central server in Visible or
// Hidden, moved between them; at OK the sheet takes the Hidden units' uids. Each row keeps its unit's uid
// in its key, which moves with the row when a list sorts. Main (GUI) thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <string>
#include <vector>

class CListCtrlSortEx;
class CNewGroupDlg;
struct MoveSide;

// One control unit: uid, IP address and label. Equal by uid when the right-hand uid is set, else by
// address.
class CSecGroupQNB
{
public:
    CSecGroupQNB() = default;
    CSecGroupQNB(long lUid, const std::string& label, const std::string& address)
        : m_lUid(lUid), m_strAddress(address), m_strLabel(label)
    {
    }
    explicit CSecGroupQNB(long lUid) : m_lUid(lUid) {}
    explicit CSecGroupQNB(const std::string& address) : m_strAddress(address) {}
    virtual ~CSecGroupQNB() = default;
    CSecGroupQNB(const CSecGroupQNB&) = default;
    CSecGroupQNB& operator=(const CSecGroupQNB&) = default;
    bool operator==(const CSecGroupQNB& other) const
    {
        return other.m_lUid != 0 ? m_lUid == other.m_lUid : m_strAddress == other.m_strAddress;
    }

    long m_lUid = 0;
    std::string m_strAddress;
    std::string m_strLabel;
};

class CGroupQNB : public zp::ui::CPropertyPage
{
public:
    explicit CGroupQNB(CNewGroupDlg* sheet);
    ~CGroupQNB() override;

    // The Hidden rows' uids into the sheet's record; after a failed read the loaded ones stay.
    void CollectHiddenUnits();
    CListCtrlSortEx* VisibleList() const { return m_pVisible; }
    CListCtrlSortEx* HiddenList() const { return m_pHidden; }

    BOOL m_bModified = FALSE;

protected:
    BOOL OnInitDialog() override;

private:
    void FillUnitLists();
    void AddRow(CListCtrlSortEx* list, int nItem, const std::string& label, const std::string& address,
                std::int64_t uid);
    void MoveAll(CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side);
    void MoveSelected(CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side);
    void SaveSettings();

    CNewGroupDlg* m_pGroupSheet = nullptr;
    CListCtrlSortEx* m_pVisible = nullptr;
    CListCtrlSortEx* m_pHidden = nullptr;
    std::vector<CSecGroupQNB> m_units;
    bool m_bRead = false;
    bool m_bSettingsLoaded = false;
};
