// What the administration lists share: their widths and sort kept in a section of the client's settings,
// and, for the group sheet's Permissions and QNBs pages, two lists side by side with the ">>", ">", "<" and
// "<<" buttons between them and the buttons' enabling and selection after a move (how a row is copied and
// sorted stays each page's own). Main (GUI) thread.
#pragma once

#include <functional>
#include <initializer_list>

class CListCtrlSortEx;
namespace zp::ui
{
class CPropertyPage;
}

// The list's widths and sort from, and into, the client's settings section of that name (nothing without
// the application or the section).
void LoadListSettings(CListCtrlSortEx* list, const char* section);
void SaveListSettings(const CListCtrlSortEx* list, const char* section);

// One button of a list's column: its id, its text and what a click does.
struct ListButton
{
    int nID = 0;
    const char* text = nullptr;
    std::function<void()> action;
};

// The page's layout of one list (single selection) with its buttons in a column beside it, each click
// running the button's action.
CListCtrlSortEx* BuildListWithButtons(zp::ui::CPropertyPage* page, int nList,
                                      std::initializer_list<ListButton> buttons);

// The controls of one page: its lists and its four buttons.
struct MoveListIds
{
    int nLeft = 0;
    int nRight = 0;
    int nAllRight = 0;
    int nRightOne = 0;
    int nLeftOne = 0;
    int nAllLeft = 0;
};

// The buttons of one move: the pair on the source's side and the pair on the target's side.
struct MoveSide
{
    int nSourceAll = 0;
    int nSourceOne = 0;
    int nTargetAll = 0;
    int nTargetOne = 0;
};

using MoveRows = std::function<void(CListCtrlSortEx* source, CListCtrlSortEx* target, const MoveSide& side)>;

// The page's layout: the two lists under their labels (extended selection, headers hidden when asked),
// the buttons between them; ">>" and "<<" call moveAll, ">" and "<" moveSelected.
void BuildMoveLists(zp::ui::CPropertyPage* page, const MoveListIds& ids, const char* leftLabel,
                    const char* rightLabel, bool bHeaderHidden, CListCtrlSortEx*& left,
                    CListCtrlSortEx*& right, const MoveRows& moveAll, const MoveRows& moveSelected);

// Every source row, last to first: copyRow(i) puts row i into the target, then it leaves the source. The
// target's buttons on, the source's off; the target's first row selected when none is.
void MoveAllRows(zp::ui::CPropertyPage* page, CListCtrlSortEx* source, CListCtrlSortEx* target,
                 const MoveSide& side, const std::function<void(int nItem)>& copyRow);

// The selected source rows, in order: copyRow(i) puts each into the target, then they leave the source; the
// source's selection stays at the first moved row's place (its buttons off once it is empty), the target's
// first row selected when none is. False when nothing was selected.
bool MoveSelectedRows(zp::ui::CPropertyPage* page, CListCtrlSortEx* source, CListCtrlSortEx* target,
                      const MoveSide& side, const std::function<void(int nItem)>& copyRow);
