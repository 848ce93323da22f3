// The "Groups" page of the Administration sheet (dialog 263), its second page when the users-and-groups
// flag holds: the security server's groups, and New, Edit (the group sheet) and Delete (the group with its
// users). The group table mirrors the rows of the last fill; commands look the selected group up in it by
// name. Main (GUI) thread.
#pragma once

#include "Client/Aldmoor/Admin/SecurityLink.h"
#include "Ui/PropertyPage.h"

#include <string>
#include <vector>

class CListCtrlSortEx;

// A group as the groups list and the user dialog know it. Equal when the names are.
class CGenGroupInfo
{
public:
    CGenGroupInfo() = default;
    explicit CGenGroupInfo(const std::string& name) : m_strName(name) {}
    virtual ~CGenGroupInfo() = default;
    CGenGroupInfo(const CGenGroupInfo&) = default;
    CGenGroupInfo& operator=(const CGenGroupInfo&) = default;
    bool operator==(const CGenGroupInfo& other) const { return m_strName == other.m_strName; }

    short m_nId = 0;
    std::string m_strName;
    std::string m_strDescription;
    // The group's value the client does not interpret; 1 in a new record.
    long m_lPassThrough = 1;
};

class CGroupAdministrationDlg : public zp::ui::CPropertyPage
{
public:
    CGroupAdministrationDlg();
    ~CGroupAdministrationDlg() override;

    void FillGroupList();
    CListCtrlSortEx* GetGroupsListCtrl() const { return m_pList; }
    const std::vector<CGenGroupInfo>& GetGroups() const { return m_groups; }

protected:
    BOOL OnInitDialog() override;

private:
    void OnNew();
    void OnEdit();
    void OnDelete();
    void UpdateButtons();
    void SelectGroup(const std::string& name);
    const CGenGroupInfo* GroupNamed(const std::string& name) const;
    void SaveSettings();

    CListCtrlSortEx* m_pList = nullptr;
    std::vector<CGenGroupInfo> m_groups;
    CSecurityLink m_query;
    CSecurityLink m_admin;
    bool m_bSettingsLoaded = false;
};

// The users page of the page's Administration sheet refills its list and selects its row 0 (after a
// change that removed users or renamed their group).
void RefreshAdministrationUsers(const zp::ui::CPropertyPage* page);
