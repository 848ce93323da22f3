// What the space bar does in a check list with multiple selection, without widgets: the caller passes
// the items' states and gets the new ones back.
#pragma once

#include <vector>

class CCheckListToggle
{
public:
    struct Item
    {
        bool bSelected = false;
        bool bChecked = false;
        bool bEnabled = true;
    };

    enum class Outcome
    {
        PassToBase,      // no caret item: the list's own handling
        DeselectedCaret, // the caret item is disabled: it lost its selection, nothing else
        ChecksChanged    // the selected items took one check state; the parent is told once
    };

    // The space bar with the caret on nCaret (-1: none). When the first selected item is checked, every
    // selected item is unchecked, else all are checked, disabled ones included; with no selected item no
    // check changes (the parent is still told).
    static Outcome OnSpace(std::vector<Item>& items, int nCaret);
};
