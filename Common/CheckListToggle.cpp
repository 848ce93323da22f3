/*
 * Changes the item states it is given in place and returns which kind of change the caller has to
 * apply.
 */
#include "Common/CheckListToggle.h"

#include <cstddef>

CCheckListToggle::Outcome CCheckListToggle::OnSpace(std::vector<Item>& items, int nCaret)
{
    if (nCaret < 0 || nCaret >= static_cast<int>(items.size()))
        return Outcome::PassToBase;
    Item& caret = items[static_cast<size_t>(nCaret)];
    if (!caret.bEnabled)
    {
        caret.bSelected = false;
        return Outcome::DeselectedCaret;
    }
    const Item* first = nullptr;
    for (const Item& item : items)
        if (item.bSelected)
        {
            first = &item;
            break;
        }
    if (first != nullptr)
    {
        // Decided once, before the loop overwrites the first item: 1, 0, 1 becomes all 0, and 0, 1
        // becomes all 1.
        const bool bCheck = !first->bChecked;
        for (Item& item : items)
            if (item.bSelected)
                item.bChecked = bCheck;
    }
    return Outcome::ChecksChanged;
}
