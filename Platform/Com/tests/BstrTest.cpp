// BSTR: the null BSTR against the empty text (lengths, comparisons, copies), embedded NULs, UTF-8 lengths.
#include "Com/Bstr.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace
{
using zp::com::CBstr;

// Lengths and terminators of what the allocation calls make.
TEST(ComBstr, AllocationTable)
{
    // The rows own their BSTRs, which are allocated while the table is built; the loop frees each
    // one after its checks. The checks are EXPECT and not ASSERT, so a failing row still reaches
    // its free.
    struct Case
    {
        const char* name;
        BSTR bstr;
        bool isNull;
        UINT length;
    };
    // Lengths are bytes, not characters: "dB\xC2\xB5V" shows four characters but takes 1 + 1 + 2 +
    // 1 = 5 bytes.
    const Case cases[] = {
        {"null text", SysAllocString(nullptr), true, 0},
        {"empty text", SysAllocString(""), false, 0},
        {"empty with length", SysAllocStringLen("", 0), false, 0},
        {"null source of 3 bytes", SysAllocStringLen(nullptr, 3), false, 3},
        {"plain text", SysAllocString("QNB4"), false, 4},
        {"UTF-8 counts bytes", SysAllocString("dB\xC2\xB5V"), false, 5},
        {"embedded NUL", SysAllocStringLen("a\0b", 3), false, 3},
    };
    for (const Case& c : cases)
    {
        // Null and empty both report length 0, so only the pointer tells them apart.
        EXPECT_EQ(c.bstr == nullptr, c.isNull) << c.name;
        EXPECT_EQ(SysStringLen(c.bstr), c.length) << c.name;
        EXPECT_EQ(SysStringByteLen(c.bstr), c.length) << c.name;
        if (c.bstr)
        {
            EXPECT_EQ(c.bstr[c.length], '\0') << c.name << ": terminated after its bytes";
        }
        SysFreeString(c.bstr);
    }
    SysFreeString(nullptr);
}

TEST(ComBstr, EmbeddedBytesSurvive)
{
    // The length is passed explicitly because a search for the terminator would stop after the
    // first byte.
    BSTR b = SysAllocStringLen("a\0b", 3);
    EXPECT_EQ(zp::com::BstrView(b), std::string_view("a\0b", 3));
    SysFreeString(b);
    // With no source to copy from, the block comes back filled with zero bytes.
    BSTR zeros = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(zp::com::BstrView(zeros), std::string_view("\0\0\0", 3));
    SysFreeString(zeros);
}

// CBstr keeps null and empty apart through copies, moves and comparisons.
TEST(ComBstr, NullAndEmptyStayApart)
{
    const CBstr null;
    const CBstr empty("");
    const CBstr text("Port 1");
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(null.Length(), 0u);
    EXPECT_EQ(empty.Length(), 0u);

    struct Case
    {
        const char* name;
        // The references avoid copies, which would test the copy constructor as well. The
        // temporary in the last row lives as long as the table, because brace initialisation of an
        // aggregate extends it.
        const CBstr& a;
        const CBstr& b;
        bool equal;
    };
    // A null character pointer makes a null BSTR, while a default string_view makes an empty one
    // although its data pointer is null too.
    const CBstr nullAgain(static_cast<LPCOLESTR>(nullptr));
    const CBstr emptyAgain(std::string_view{});
    const Case cases[] = {
        {"null, null", null, nullAgain, true},       {"empty, empty", empty, emptyAgain, true},
        {"null, empty", null, empty, false},         {"empty, text", empty, text, false},
        {"text, text", text, CBstr("Port 1"), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    }
    // A string_view cannot express null, so a null CBstr equals no view, not even an empty one.
    EXPECT_FALSE(null == std::string_view(""));
    EXPECT_TRUE(empty == std::string_view(""));

    CBstr nullCopy = null;
    CBstr emptyCopy = empty;
    EXPECT_TRUE(nullCopy.IsNull());
    EXPECT_FALSE(emptyCopy.IsNull());
    EXPECT_NE(emptyCopy.Get(), empty.Get()) << "a copy is a new BSTR";
    BSTR out = empty.Copy();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SysStringLen(out), 0u);
    SysFreeString(out);
    EXPECT_EQ(null.Copy(), nullptr);

    CBstr moved = std::move(emptyCopy);
    EXPECT_FALSE(moved.IsNull());
    // The source ends up null, not empty, although it held an empty text before the move.
    EXPECT_TRUE(emptyCopy.IsNull());
}

// Attach, Detach and & as [out] parameters use them.
TEST(ComBstr, OutParameters)
{
    // Stands for a callee that overwrites its [out] parameter without looking at the old content,
    // so releasing that content is up to the caller's side.
    auto produce = [](BSTR* out)
    {
        *out = SysAllocString("label");
        return S_OK;
    };
    CBstr value("old");
    EXPECT_HR(S_OK, produce(&value)); // & frees "old" first
    EXPECT_TRUE(value == std::string_view("label"));
    // Detach passes ownership to raw. Nothing frees raw here because Attach gives it back to
    // value, whose destructor releases it.
    BSTR raw = value.Detach();
    EXPECT_TRUE(value.IsNull());
    value.Attach(raw);
    EXPECT_EQ(value.ToString(), "label");
}
} // namespace
