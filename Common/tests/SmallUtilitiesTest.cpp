// SplitString, SpinDoubleValue and FormatMessageText: pieces kept or dropped, stepping with rounding and
// bounds, and inserts placed into message texts.
#include "Common/FormatMessageText.h"
#include "Common/SpinDoubleValue.h"
#include "Common/SplitString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Pieces = std::vector<std::string>;

struct SplitCase
{
    const char* name;
    const char* text;
    const char* delimiter;
    BOOL keepEmpty;
    Pieces expected;
};

// Boundaries: empty pieces in the middle, at the start and at the end (the trailing one never kept), an
// empty text, a text without delimiter, a delimiter of two characters, the empty delimiter meaning ",",
// blanks kept untrimmed and a delimiter longer than the text.
const SplitCase kSplitCases[] = {
    {"empty middle dropped", "a,,b,", ",", FALSE, {"a", "b"}},
    {"empty middle kept, trailing never", "a,,b,", ",", TRUE, {"a", "", "b"}},
    {"leading empty kept", ",a", ",", TRUE, {"", "a"}},
    {"leading empty dropped", ",a", ",", FALSE, {"a"}},
    {"only delimiters kept", ",,", ",", TRUE, {"", ""}},
    {"only delimiters dropped", ",,", ",", FALSE, {}},
    {"two-character delimiter", "a;;b", ";;", FALSE, {"a", "b"}},
    {"single of a double delimiter", "a;b;;c", ";;", FALSE, {"a;b", "c"}},
    {"empty text", "", ",", TRUE, {}},
    {"no delimiter", "abc", ",", FALSE, {"abc"}},
    {"empty delimiter is comma", "x,y", "", FALSE, {"x", "y"}},
    {"blanks untrimmed", " a , b ", ",", FALSE, {" a ", " b "}},
    {"delimiter longer than text", "ab", "abc", FALSE, {"ab"}},
};

// Each text splits into its pieces.
TEST(SplitStringTest, Pieces)
{
    for (const SplitCase& c : kSplitCases)
    {
        SCOPED_TRACE(c.name);
        Pieces pieces;
        SplitString(c.text, c.delimiter, pieces, c.keepEmpty);
        EXPECT_EQ(c.expected, pieces);
    }
}

// Pieces are appended to what the array already holds.
TEST(SplitStringTest, AppendsToArray)
{
    Pieces pieces{"old"};
    SplitString("a,b", ",", pieces, FALSE);
    EXPECT_EQ((Pieces{"old", "a", "b"}), pieces);
}

struct SpinCase
{
    const char* name;
    int delta;
    double value, lower, upper, step;
    double expected;
};

// Boundaries: one step up and down, rounding half away from zero on both signs, the upper and the lower
// bound, crossed bounds (the lower wins), and a zero step (no stepping, only bounds).
const SpinCase kSpinCases[] = {
    {"up from 2.4", -1, 2.4, 0, 10, 0.5, 3.0},
    {"up past the upper bound", -1, 9.9, 0, 10, 0.5, 10.0},
    {"down from -2.4", 1, -2.4, -10, 10, 0.5, -3.0},
    {"half rounds up", 0, 0.25, -10, 10, 0.5, 0.5},
    {"negative half rounds down", 0, -0.25, -10, 10, 0.5, -0.5},
    {"below the lower bound", 1, 0.2, 0, 10, 0.5, 0.0},
    {"crossed bounds: lower wins", 0, 5.0, 8, 2, 1.0, 8.0},
    {"zero step keeps the value", -1, 3.3, 0, 10, 0.0, 3.3},
    {"zero step still bounded", -1, 30.0, 0, 10, 0.0, 10.0},
};

// Each spin gives its value.
TEST(SpinDoubleValueTest, Steps)
{
    for (const SpinCase& c : kSpinCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.expected, SpinDoubleValue(c.delta, c.value, c.lower, c.upper, c.step));
    }
}

struct FormatCase
{
    const char* name;
    const char* format;
    const char* expected;
};

// Boundaries: inserts out of order and repeated, an insert number past the inserts given, two-digit
// numbers, "%%" and "%n", a "%" at the end and before other characters, and an insert holding "%1" (it is
// not read again).
TEST(FormatMessageTextTest, Inserts)
{
    const FormatCase cases[] = {
        {"in order", "Restoring %1 of %2", "Restoring port 3 of QNB"},
        {"out of order, repeated", "%2-%1-%2", "QNB-port 3-QNB"},
        {"missing insert is empty", "[%3]", "[]"},
        {"two digits", "%10|%11", "|"},
        {"percent and newline", "100%% done%nnext", "100% done\nnext"},
        {"percent at the end", "50%", "50%"},
        {"percent before a letter", "%x %0", "%x %0"},
        {"insert is not reformatted", "<%4>", "<%1>"},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, FormatMessageText(c.format, {"port 3", "QNB", "", "%1"}));
    }
}
} // namespace
