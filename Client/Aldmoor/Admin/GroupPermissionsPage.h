// The "Permissions" page of the group sheet (dialog 267): the fifteen privileges split into Available and
// Assigned, moved between them with ">", "<", ">>" and "<<". At OK the sheet asks it for the mask. The
// group with id 1 shows its privileges with every move disabled. Main (GUI) thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <string>
#include <vector>

class CListCtrlSortEx;
class CNewGroupDlg;
struct MoveSide;

// One privilege: its bit of the permission mask and its label. Equal when the labels are.
class CSecPermission
{
public:
    CSecPermission() = default;
    CSecPermission(long lBit, const std::string& label) : m_lBit(lBit), m_strLabel(label) {}
    explicit CSecPermission(const std::string& label) : m_strLabel(label) {}
    virtual ~CSecPermission() = default;
    CSecPermission(const CSecPermission&) = default;
    CSecPermission& operator=(const CSecPermission&) = default;
    bool operator==(const CSecPermission& other) const { return m_strLabel == other.m_strLabel; }

    long m_lBit = 0;
    std::string m_strLabel;
};

class CGroupPermissionsPage : public zp::ui::CPropertyPage
{
public:
    explicit CGroupPermissionsPage(CNewGroupDlg* sheet);

    // The OR of the Assigned entries' bits into the sheet's record.
    void CollectPermissionMask();
    CListCtrlSortEx* AvailableList() const { return m_pAvailable; }
    CListCtrlSortEx* AssignedList() const { return m_pAssigned; }
    // The privileges in the order the page builds them.
    static std::vector<CSecPermission> PrivilegeTable();

    BOOL m_bModified = FALSE;

protected:
    BOOL OnInitDialog() override;

private:
    void FillPermissionLists();
    void MoveAll(CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side);
    void MoveSelected(CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side);

    CNewGroupDlg* m_pGroupSheet = nullptr;
    CListCtrlSortEx* m_pAvailable = nullptr;
    CListCtrlSortEx* m_pAssigned = nullptr;
    std::vector<CSecPermission> m_privileges;
};
