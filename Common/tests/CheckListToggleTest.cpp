// The space bar of a multiple-selection check list, as a table of item states before and after.
#include "Common/CheckListToggle.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Item = CCheckListToggle::Item;
using Outcome = CCheckListToggle::Outcome;

// Items written as strings: S selected, C checked, D disabled, "-" none of them.
std::vector<Item> Parse(std::initializer_list<const char*> specs)
{
    std::vector<Item> items;
    for (std::string row : specs)
        items.push_back({row.find('S') != std::string::npos, row.find('C') != std::string::npos,
                         row.find('D') == std::string::npos});
    return items;
}

struct Case
{
    const char* name;
    std::vector<Item> before;
    int caret;
    Outcome outcome;
    std::vector<Item> after;
};

bool Same(const std::vector<Item>& a, const std::vector<Item>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].bSelected != b[i].bSelected || a[i].bChecked != b[i].bChecked ||
            a[i].bEnabled != b[i].bEnabled)
            return false;
    return true;
}
} // namespace

// Cases: three selected with the first checked (all unchecked), first unchecked (all checked, a disabled
// selected one included), disabled caret (only its selection goes), no caret (the base handles it), no
// selection (nothing changes, parent still told), unselected items keep their checks.
TEST(CheckListToggle, SpaceTable)
{
    const Case cases[] = {
        {"first checked", Parse({"SC", "S", "SC", "C"}), 0, Outcome::ChecksChanged,
         Parse({"S", "S", "S", "C"})},
        {"first unchecked", Parse({"S", "SCD", "S", "-"}), 2, Outcome::ChecksChanged,
         Parse({"SC", "SCD", "SC", "-"})},
        {"disabled caret", Parse({"SC", "SD", "S"}), 1, Outcome::DeselectedCaret, Parse({"SC", "D", "S"})},
        {"no caret", Parse({"SC", "S"}), -1, Outcome::PassToBase, Parse({"SC", "S"})},
        {"no selection", Parse({"C", "-"}), 1, Outcome::ChecksChanged, Parse({"C", "-"})},
    };
    for (const Case& c : cases)
    {
        std::vector<Item> items = c.before;
        EXPECT_EQ(CCheckListToggle::OnSpace(items, c.caret), c.outcome) << c.name;
        EXPECT_TRUE(Same(items, c.after)) << c.name;
    }
}
