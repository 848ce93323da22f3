// Finding an element of the device tree: by its UID (Locate Device, 226, modal; the application repeats it
// until the tree selects the entered UID) and by a part of its name (Locate Device By Name, 276, modeless,
// one at a time): a search of the hierarchy table without regard to case, by ascending UID, whose rows'
// double click selects the element. Both select through the document's SelectElement (a test gives its
// own). CTreeLocateDialogs is what the tree installs for the application's two commands. GUI thread.
#pragma once

#include "Client/Aldmoor/LocateDialogs.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Ui/Dialog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLineEdit;
class QTreeWidget;

class CLocateDeviceDlg final : public zp::ui::CDialog
{
public:
    explicit CLocateDeviceDlg(QWidget* parent = nullptr);

    long m_lDeviceID = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    QLineEdit* m_pEdit = nullptr;
};

class CLocateDeviceByNameDlg final : public zp::ui::CDialog
{
public:
    using Selector = std::function<BOOL(long)>;
    // select: none selects through the application's document.
    explicit CLocateDeviceByNameDlg(Selector select = {}, const CHierarchyTable* pTable = nullptr);

    // Find: the search of the name field's text.
    void OnOK() override;
    // Close: the application forgets and deletes the dialog.
    void OnCancel() override;
    // The list's double click: the selected row's element.
    void OnDblClkList();

    const std::vector<std::uint32_t>& Matches() const { return m_matches; }
    QLineEdit* NameEdit() const { return m_pName; }
    QTreeWidget* List() const { return m_pList; }

protected:
    BOOL OnInitDialog() override;
    // The application shows the dialog itself: the opening runs at its first show.
    void showEvent(QShowEvent* event) override;

private:
    bool m_bOpened = false;
    Selector m_select;
    const CHierarchyTable* m_pTable;
    std::map<long, CHierarchyNode> m_tableCopy;
    std::vector<std::uint32_t> m_matches;
    QLineEdit* m_pName = nullptr;
    QTreeWidget* m_pList = nullptr;
};

// The type column's text of an element type.
std::string LocateTypeText(long lType);

class CTreeLocateDialogs final : public CLocateDialogs
{
public:
    BOOL RunLocateDevice(QWidget* parent, long& lUid) override;
    QWidget* CreateLocateByName() override;
};
