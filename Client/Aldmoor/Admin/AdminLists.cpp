/*
 * Builds the list controls of administration pages and moves rows between two of them.
 * BuildListWithButtons lays out one list with a column of buttons, while BuildMoveLists lays out a
 * pair with four buttons and hands each click a source, a target and a MoveSide naming the buttons
 * to switch. A page's callback can then pass these on to MoveAllRows or MoveSelectedRows with its
 * own copyRow. Controls are registered on the page by id and found again by that id, so an id must
 * be unique on its page. LoadListSettings and SaveListSettings must be given the same section name
 * for a list to get back what it saved.
 */
#include "Client/Aldmoor/Admin/AdminLists.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Common/ListCtrlSortEx.h"
#include "Registry/RegistryKey.h"
#include "Ui/PropertyPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

void LoadListSettings(CListCtrlSortEx* list, const char* section)
{
    zp::reg::CRegistryKey key;
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        if (app->GetAppSectionKey(section, key) == ERROR_SUCCESS)
            list->LoadSettings(key.Handle());
}

void SaveListSettings(const CListCtrlSortEx* list, const char* section)
{
    zp::reg::CRegistryKey key;
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        if (app->GetAppSectionKey(section, key) == ERROR_SUCCESS)
            list->SaveSettings(key.Handle());
}

// The returned list is a child of the page, which deletes it; the caller only borrows the pointer.
CListCtrlSortEx* BuildListWithButtons(zp::ui::CPropertyPage* page, int nList,
                                      std::initializer_list<ListButton> buttons)
{
    auto* layout = new QHBoxLayout(page);
    auto* list = new CListCtrlSortEx(page);
    list->setObjectName(QString::number(nList));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    page->SetDlgItem(nList, list);
    layout->addWidget(list, 1);
    auto* column = new QVBoxLayout;
    for (const ListButton& entry : buttons)
    {
        auto* button = new QPushButton(entry.text, page);
        button->setObjectName(QString::number(entry.nID));
        // In a dialog Qt makes push buttons auto-default, and Enter could then click one of them.
        button->setAutoDefault(false);
        page->SetDlgItem(entry.nID, button);
        column->addWidget(button);
    }
    // The stretch takes the spare height, which keeps the buttons at the top of the column.
    column->addStretch(1);
    layout->addLayout(column);
    // Each connection stores its own copy of the action, so the initializer list may end with the
    // call. The page as context drops the connection when the page is destroyed.
    for (const ListButton& entry : buttons)
        QObject::connect(static_cast<QPushButton*>(page->GetDlgItem(entry.nID)), &QPushButton::clicked, page,
                         entry.action);
    return list;
}

void BuildMoveLists(zp::ui::CPropertyPage* page, const MoveListIds& ids, const char* leftLabel,
                    const char* rightLabel, bool bHeaderHidden, CListCtrlSortEx*& left,
                    CListCtrlSortEx*& right, const MoveRows& moveAll, const MoveRows& moveSelected)
{
    auto* layout = new QGridLayout(page);
    // Both lists come from this one lambda, so they differ only in their id. Extended selection
    // lets several rows go in one move.
    auto makeList = [page, bHeaderHidden](int nID)
    {
        auto* list = new CListCtrlSortEx(page);
        list->setObjectName(QString::number(nID));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (bHeaderHidden)
            list->setHeaderHidden(true);
        page->SetDlgItem(nID, list);
        return list;
    };
    left = makeList(ids.nLeft);
    right = makeList(ids.nRight);
    layout->addWidget(new QLabel(leftLabel, page), 0, 0);
    layout->addWidget(new QLabel(rightLabel, page), 0, 2);
    layout->addWidget(left, 1, 0);
    layout->addWidget(right, 1, 2);
    auto* buttons = new QVBoxLayout;
    // This stretch and the equal one after the buttons centre them vertically between the lists.
    buttons->addStretch(1);
    const std::pair<int, const char*> texts[] = {
        {ids.nAllRight, ">>"}, {ids.nRightOne, ">"}, {ids.nLeftOne, "<"}, {ids.nAllLeft, "<<"}};
    for (const auto& [nID, text] : texts)
    {
        auto* button = new QPushButton(text, page);
        button->setObjectName(QString::number(nID));
        button->setAutoDefault(false);
        page->SetDlgItem(nID, button);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons, 1, 1);
    // Source and target swap with the direction. After everything went right, ">>" and ">" go off
    // and "<<" and "<" come on; toLeft names the same four ids the other way round.
    const MoveSide toRight{ids.nAllRight, ids.nRightOne, ids.nAllLeft, ids.nLeftOne};
    const MoveSide toLeft{ids.nAllLeft, ids.nLeftOne, ids.nAllRight, ids.nRightOne};
    auto button = [page](int nID) { return static_cast<QPushButton*>(page->GetDlgItem(nID)); };
    CListCtrlSortEx* pLeft = left;
    CListCtrlSortEx* pRight = right;
    // The lambdas copy the list pointers, the MoveSide and the std::function, so nothing refers to
    // this function's parameters after it returns.
    QObject::connect(button(ids.nAllRight), &QPushButton::clicked, page,
                     [=] { moveAll(pLeft, pRight, toRight); });
    QObject::connect(button(ids.nAllLeft), &QPushButton::clicked, page,
                     [=] { moveAll(pRight, pLeft, toLeft); });
    QObject::connect(button(ids.nRightOne), &QPushButton::clicked, page,
                     [=] { moveSelected(pLeft, pRight, toRight); });
    QObject::connect(button(ids.nLeftOne), &QPushButton::clicked, page,
                     [=] { moveSelected(pRight, pLeft, toLeft); });
}

void MoveAllRows(zp::ui::CPropertyPage* page, CListCtrlSortEx* source, CListCtrlSortEx* target,
                 const MoveSide& side, const std::function<void(int nItem)>& copyRow)
{
    // Going down keeps the indexes still to come valid, since a deletion shifts only the rows
    // below it: three rows are handled as 2, 1, 0. The copy must come before the deletion because
    // copyRow gets only the index.
    for (int i = source->GetItemCount() - 1; i >= 0; --i)
    {
        copyRow(i);
        source->DeleteItem(i);
    }
    page->GetDlgItem(side.nTargetAll)->setEnabled(true);
    page->GetDlgItem(side.nTargetOne)->setEnabled(true);
    page->GetDlgItem(side.nSourceAll)->setEnabled(false);
    page->GetDlgItem(side.nSourceOne)->setEnabled(false);
    if (target->GetNextSelectedItem(-1) < 0)
        target->SelectItem(0);
}

bool MoveSelectedRows(zp::ui::CPropertyPage* page, CListCtrlSortEx* source, CListCtrlSortEx* target,
                      const MoveSide& side, const std::function<void(int nItem)>& copyRow)
{
    const int nFirst = source->GetNextSelectedItem(-1);
    if (nFirst < 0)
        return false;
    // The indexes are gathered before anything changes, so copying and deleting don't disturb the
    // walk through the selection.
    std::vector<int> selected;
    for (int i = nFirst; i >= 0; i = source->GetNextSelectedItem(i))
        selected.push_back(i);
    for (int i : selected)
        copyRow(i);
    // Deleting from the highest index down keeps the collected ones right: with rows 1 and 3
    // selected, 3 goes first and 1 still names the same row.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        source->DeleteItem(*it);
    page->GetDlgItem(side.nTargetAll)->setEnabled(true);
    page->GetDlgItem(side.nTargetOne)->setEnabled(true);
    // Clears what selection is left, so that it doesn't add to the row selected next.
    source->clearSelection();
    const int count = source->GetItemCount();
    // Of five rows, moving 1 and 3 leaves three, and row 1 is selected, formerly row 2. Moving 3
    // and 4 also leaves three, but 3 is now past the end, so the last row, 2, is selected.
    if (count > 0)
        source->SelectItem(nFirst < count ? nFirst : count - 1);
    else
    {
        page->GetDlgItem(side.nSourceAll)->setEnabled(false);
        page->GetDlgItem(side.nSourceOne)->setEnabled(false);
    }
    if (target->GetNextSelectedItem(-1) < 0)
        target->SelectItem(0);
    return true;
}
