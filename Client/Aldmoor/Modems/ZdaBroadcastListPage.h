// The broadcast-list sheet of a physical modem in a "QNB2" unit (server 2.7.0 or later): "Broadcast List -
// %1" with the pages Local Nodes (the modem's own ports) and All Nodes (with the ports of the units it
// serves through its virtual modems, and the QNB column; no Edit). A page fills again every time it
// becomes active; a failed read or, after a failed removal, the next fill ends the sheet. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"
#include "Ui/PropertySheet.h"

#include <memory>
#include <string>

class CListCtrlEx;
class QPushButton;
class CZdaBroadcastList;

class CZdaBroadcastListPage : public zp::ui::CPropertyPage
{
public:
    ~CZdaBroadcastListPage() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    // The page's kind of list: Local true, All false.
    virtual bool CanEdit() const = 0;
    // Fills the list (the All page: its own, then the virtual list); FALSE ends the sheet.
    virtual BOOL Refresh();
    virtual void RemoveAll();

    void SetUid(long lUid);
    CZdaBroadcastList& List() { return *m_pList; }
    CListCtrlEx* ListCtrl() const { return m_list; }

protected:
    CZdaBroadcastListPage(const std::string& caption, bool bAll);

private:
    void EndSheet();
    CListCtrlEx* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_removeAll = nullptr;
    std::unique_ptr<CZdaBroadcastList> m_pList;
};

class CZdaBroadcastListLocalPage final : public CZdaBroadcastListPage
{
public:
    CZdaBroadcastListLocalPage();
    bool CanEdit() const override { return true; }
};

class CZdaBroadcastListAllPage final : public CZdaBroadcastListPage
{
public:
    CZdaBroadcastListAllPage();
    bool CanEdit() const override { return false; }
};

class CZdaEditBroadcastPropertySheetDlg : public zp::ui::CPropertySheet
{
public:
    explicit CZdaEditBroadcastPropertySheetDlg(const std::string& titlePattern, QWidget* parent = nullptr);

    void SetName(const std::string& name) { m_strName = name; }
    void SetUid(long lUid) { m_lUid = lUid; }
    int DoModal() override;

    CZdaBroadcastListLocalPage& LocalPage() { return *m_pLocal; }
    CZdaBroadcastListAllPage& AllPage() { return *m_pAll; }

private:
    std::string m_strName;
    std::string m_strTitlePattern;
    CZdaBroadcastListLocalPage* m_pLocal;
    CZdaBroadcastListAllPage* m_pAll;
    long m_lUid = 0;
};
