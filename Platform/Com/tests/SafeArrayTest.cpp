// SAFEARRAY: bounds, the index order of both ways callers lay out 2-D arrays, bad indices, locks, element
// types.
#include "Com/SafeArray.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using zp::com::CVariant;

// Bounds of 1-D and 2-D arrays with lower bounds other than 0, and of an empty dimension.
TEST(ComSafeArray, BoundsTable)
{
    struct Case
    {
        const char* name;
        // Each pair is the element count, then the lower bound, so {65536, 1} covers the indices 1
        // to 65536.
        std::vector<SAFEARRAYBOUND> bounds;
    };
    const Case cases[] = {
        {"vector from 0", {{4, 0}}},
        {"vector from 1", {{65536, 1}}},
        {"negative lower bound", {{3, -2}}},
        {"empty vector", {{0, 0}}},
        {"rows and columns", {{40, 0}, {6, 0}}},
        {"2-D from 1", {{3, 1}, {5, 1}}},
        // No elements, whichever dimension is the empty one, though the others multiply beyond 64 bits.
        {"empty first of 4-D", {{0, 0}, {0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}}},
        {"empty last of 4-D", {{0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}, {0, 0}}},
    };
    for (const Case& c : cases)
    {
        // Three counts of 0x7FFFFFFF multiply to about 2 to the 93rd, so the case with its zero
        // last succeeds only if the size calculation lets the empty dimension win over the
        // overflow before it.
        SAFEARRAY* psa = SafeArrayCreate(VT_R8, static_cast<UINT>(c.bounds.size()), c.bounds.data());
        ASSERT_NE(psa, nullptr) << c.name;
        EXPECT_EQ(SafeArrayGetDim(psa), c.bounds.size()) << c.name;
        EXPECT_EQ(SafeArrayGetElemsize(psa), sizeof(double)) << c.name;
        // Dimensions are numbered from 1 in these calls while the bounds vector starts at 0, hence
        // the d - 1 below.
        for (UINT d = 1; d <= c.bounds.size(); ++d)
        {
            // No case has 99 as a bound, so a call that returned S_OK without writing its output
            // would be noticed.
            LONG lower = 99;
            LONG upper = 99;
            EXPECT_HR(S_OK, SafeArrayGetLBound(psa, d, &lower)) << c.name;
            EXPECT_HR(S_OK, SafeArrayGetUBound(psa, d, &upper)) << c.name;
            EXPECT_EQ(lower, c.bounds[d - 1].lLbound) << c.name << " dimension " << d;
            // The upper bound is inclusive: {3, -2} gives -2 + 3 - 1 = 0, and the empty {0, 0}
            // gives -1, one below its lower bound. The cast keeps the sum signed, since the count
            // is an unsigned type.
            EXPECT_EQ(upper, c.bounds[d - 1].lLbound + LONG(c.bounds[d - 1].cElements) - 1) << c.name;
        }
        LONG unused = 0;
        // Valid dimension numbers run from 1 to the dimension count, so 0 and count + 1 are the
        // nearest wrong ones.
        EXPECT_HR(DISP_E_BADINDEX, SafeArrayGetLBound(psa, 0, &unused)) << c.name;
        EXPECT_HR(DISP_E_BADINDEX, SafeArrayGetUBound(psa, UINT(c.bounds.size()) + 1, &unused)) << c.name;
        EXPECT_HR(S_OK, SafeArrayDestroy(psa));
    }
}

TEST(ComSafeArray, CreationRefusals)
{
    const SAFEARRAYBOUND bound{4, 0};
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
    // The element type must be a plain one; the array flag describes a VARIANT that holds an
    // array, not an element.
    EXPECT_EQ(SafeArrayCreate(VT_I4 | VT_ARRAY, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreateUntyped(0, 1, &bound), nullptr);
    // The element count alone, (2^32 - 1) squared, still fits in 64 bits. It is the multiplication
    // by the size of a VARIANT that overflows, so checking only the product of the counts would
    // miss this case.
    const SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
}

// Element (r, c) of an R x C array made with the bounds (R rows, C columns) and addressed as (row, column),
// as the event list does, lies at r + c * R: the first index varies fastest.
TEST(ComSafeArray, RowsFirstIndexOrder)
{
    constexpr LONG kRows = 40;
    constexpr LONG kColumns = 6;
    const SAFEARRAYBOUND bounds[2] = {{kRows, 0}, {kColumns, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(psa, nullptr);
    for (LONG r = 0; r < kRows; ++r)
        for (LONG c = 0; c < kColumns; ++c)
        {
            const LONG index[2] = {r, c};
            // With c below 100 every pair gives a different value, so a raw element tells which
            // row and column it came from.
            const LONG value = r * 100 + c;
            ASSERT_HR(S_OK, SafeArrayPutElement(psa, index, &value));
        }
    LONG* data = nullptr;
    // Access takes a lock as well as giving the pointer, so the matching unaccess has to come
    // before the destroy.
    ASSERT_HR(S_OK, SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)));
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 100) << "row varies fastest";
    EXPECT_EQ(data[kRows], 1) << "next column after a full row run";
    // Offset 39 + 5 * 40 = 239 is the last of the 240 elements and holds 39 * 100 + 5 = 3905.
    EXPECT_EQ(data[39 + 5 * kRows], 3905);
    EXPECT_HR(S_OK, SafeArrayUnaccessData(psa));
    const LONG last[2] = {39, 5};
    LONG value = 0;
    EXPECT_HR(S_OK, SafeArrayGetElement(psa, last, &value));
    EXPECT_EQ(value, 3905);
    EXPECT_HR(S_OK, SafeArrayDestroy(psa));
}

// The snapshot catalogue's layout: bounds (8 columns, n rows), addressed as (column, row), VARIANT elements.
TEST(ComSafeArray, ColumnsFirstIndexOrder)
{
    constexpr LONG kColumns = 8;
    constexpr LONG kRows = 3;
    const SAFEARRAYBOUND bounds[2] = {{kColumns, 0}, {kRows, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(psa, nullptr);
    for (LONG row = 0; row < kRows; ++row)
        for (LONG column = 0; column < kColumns; ++column)
        {
            // The index follows the order of the bounds, so here the column comes first. The
            // storage rule is the same as for rows first; only the meaning of the two dimensions
            // is exchanged.
            const LONG index[2] = {column, row};
            const CVariant value(static_cast<LONG>(row * 10 + column));
            ASSERT_HR(S_OK, SafeArrayPutElement(psa, index, &value));
        }
    const LONG index[2] = {7, 2};
    CVariant got;
    ASSERT_HR(S_OK, SafeArrayGetElement(psa, index, &got));
    EXPECT_EQ(got.vt, VT_I4);
    EXPECT_EQ(got.lVal, 27);
    VARIANT* data = nullptr;
    ASSERT_HR(S_OK, SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)));
    EXPECT_EQ(data[1].lVal, 1) << "column varies fastest";
    // Offset 8 is column 0 of row 1, whose value is 1 * 10 + 0.
    EXPECT_EQ(data[kColumns].lVal, 10);
    EXPECT_HR(S_OK, SafeArrayUnaccessData(psa));
    EXPECT_HR(S_OK, SafeArrayDestroy(psa));
}

// Indices just outside each bound of each dimension give DISP_E_BADINDEX and change nothing.
TEST(ComSafeArray, BadIndexTable)
{
    const SAFEARRAYBOUND bounds[2] = {{3, 1}, {5, -1}}; // rows 1..3, columns -1..3
    SAFEARRAY* psa = SafeArrayCreate(VT_I2, 2, bounds);
    ASSERT_NE(psa, nullptr);
    struct Case
    {
        const char* name;
        LONG row;
        LONG column;
        HRESULT expected;
    };
    // A swapped pair is refused only when it leaves the bounds: (3, 1) is also a valid row and
    // column, while (-1, 3) fails on its row.
    const Case cases[] = {
        {"first element", 1, -1, S_OK},
        {"last element", 3, 3, S_OK},
        {"row below lower bound", 0, 0, DISP_E_BADINDEX},
        {"row one past the last", 4, 0, DISP_E_BADINDEX},
        {"column below lower bound", 1, -2, DISP_E_BADINDEX},
        {"column one past the last", 1, 4, DISP_E_BADINDEX},
        {"indices swapped", 3, 1, S_OK},
        {"swapped out of range", -1, 3, DISP_E_BADINDEX},
    };
    for (const Case& c : cases)
    {
        const LONG index[2] = {c.row, c.column};
        const SHORT value = 7;
        EXPECT_HR(c.expected, SafeArrayPutElement(psa, index, &value)) << c.name;
        // Starting from -1 rather than 7 shows that a refused read leaves the caller's variable
        // untouched.
        SHORT read = -1;
        EXPECT_HR(c.expected, SafeArrayGetElement(psa, index, &read)) << c.name;
        EXPECT_EQ(read, SUCCEEDED(c.expected) ? 7 : -1) << c.name;
    }
    EXPECT_HR(S_OK, SafeArrayDestroy(psa));
}

// A locked array cannot be destroyed; unlocking more than locked is refused.
TEST(ComSafeArray, LockedArrayIsNotDestroyed)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(psa, nullptr);
    const LONG index = 1;
    // For BSTR elements the put takes the BSTR itself, not its address; the get takes the address
    // of one. The array keeps its own copy, so the temporary may go at the end of this statement.
    ASSERT_HR(S_OK, SafeArrayPutElement(psa, &index, zp::com::CBstr("kept").Get()));
    void* data = nullptr;
    ASSERT_HR(S_OK, SafeArrayAccessData(psa, &data));
    // Locks are counted. Access made the count 1 and this makes it 2, so one unlock still leaves
    // the array locked, the unaccess below brings it to 0, and a further unlock is refused.
    ASSERT_HR(S_OK, SafeArrayLock(psa));
    EXPECT_HR(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(psa));
    EXPECT_HR(S_OK, SafeArrayUnlock(psa));
    EXPECT_HR(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(psa));
    EXPECT_STREQ(static_cast<BSTR*>(data)[1], "kept") << "the data survives a refused destroy";
    EXPECT_HR(S_OK, SafeArrayUnaccessData(psa));
    EXPECT_HR(E_UNEXPECTED, SafeArrayUnlock(psa));
    EXPECT_HR(S_OK, SafeArrayDestroy(psa));
    EXPECT_HR(S_OK, SafeArrayDestroy(nullptr));
}

// BSTR elements: copies in and out, null stays null, replacing frees the old text.
TEST(ComSafeArray, BstrElements)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 4);
    ASSERT_NE(psa, nullptr);
    VARTYPE vt = VT_EMPTY;
    EXPECT_HR(S_OK, SafeArrayGetVartype(psa, &vt));
    EXPECT_EQ(vt, VT_BSTR);
    // The empty text and the null pointer must stay distinguishable, although BSTR users commonly
    // treat both as empty.
    const char* names[] = {"Threshold 1", "", "Threshold 3", nullptr};
    for (LONG i = 0; i < 4; ++i)
    {
        zp::com::CBstr name(names[i]);
        ASSERT_HR(S_OK, SafeArrayPutElement(psa, &i, name.Get()));
    }
    const LONG first = 0;
    ASSERT_HR(S_OK, SafeArrayPutElement(psa, &first, zp::com::CBstr("Threshold 1b").Get())); // replaces
    for (LONG i = 0; i < 4; ++i)
    {
        zp::com::CBstr got;
        ASSERT_HR(S_OK, SafeArrayGetElement(psa, &i, &got));
        EXPECT_EQ(got.IsNull(), names[i] == nullptr) << i;
        if (names[i])
        {
            EXPECT_EQ(got.ToString(), i == 0 ? "Threshold 1b" : names[i]);
        }
    }
    SAFEARRAY* copy = nullptr;
    ASSERT_HR(S_OK, SafeArrayCopy(psa, &copy));
    // The original goes first, so the read below succeeds only if the copy has its own strings.
    EXPECT_HR(S_OK, SafeArrayDestroy(psa));
    const LONG second = 1;
    zp::com::CBstr got;
    ASSERT_HR(S_OK, SafeArrayGetElement(copy, &second, &got));
    EXPECT_FALSE(got.IsNull()) << "the empty text stays empty, not null, in a copy";
    EXPECT_HR(S_OK, SafeArrayDestroy(copy));
}

// An array with no element type: made from its element size, copied as bytes, no vartype to report.
TEST(ComSafeArray, UntypedRecords)
{
    struct Record
    {
        LONG id;
        DOUBLE level;
    };
    // Indices run from 1 to 3, so 3 is the last record and 0, tried on the copy below, is out of
    // range. The copy must therefore carry over the lower bound too.
    const SAFEARRAYBOUND bound{3, 1};
    SAFEARRAY* psa = SafeArrayCreateUntyped(sizeof(Record), 1, &bound);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetElemsize(psa), sizeof(Record));
    // A value other than VT_EMPTY shows that the refused call does not write its output.
    VARTYPE vt = VT_I2;
    EXPECT_HR(E_INVALIDARG, SafeArrayGetVartype(psa, &vt));
    EXPECT_EQ(vt, VT_I2);
    const LONG index = 3;
    const Record written{42, -12.5};
    ASSERT_HR(S_OK, SafeArrayPutElement(psa, &index, &written));
    SAFEARRAY* copy = nullptr;
    ASSERT_HR(S_OK, SafeArrayCopy(psa, &copy));
    Record read{};
    ASSERT_HR(S_OK, SafeArrayGetElement(copy, &index, &read));
    EXPECT_EQ(read.id, 42);
    // -12.5 has an exact binary form and the record is copied as bytes, so exact comparison is
    // right here.
    EXPECT_EQ(read.level, -12.5);
    const LONG zero = 0;
    EXPECT_HR(DISP_E_BADINDEX, SafeArrayGetElement(copy, &zero, &read));
    EXPECT_HR(S_OK, SafeArrayDestroy(copy));
    EXPECT_HR(S_OK, SafeArrayDestroy(psa));
}

// New arrays hold zeros (null BSTRs, empty VARIANTs) and the scalar element sizes are the platform's.
TEST(ComSafeArray, ElementSizesAndZeroFill)
{
    struct Case
    {
        VARTYPE vt;
        UINT size;
    };
    const Case cases[] = {{VT_I2, 2},
                          {VT_I4, 4},
                          {VT_R4, 4},
                          {VT_R8, 8},
                          {VT_DATE, 8},
                          {VT_BOOL, 2},
                          {VT_UI1, 1},
                          {VT_UI4, 4},
                          {VT_BSTR, sizeof(BSTR)},
                          {VT_VARIANT, sizeof(VARIANT)}};
    for (const Case& c : cases)
    {
        SAFEARRAY* psa = SafeArrayCreateVector(c.vt, 0, 5);
        ASSERT_NE(psa, nullptr) << c.vt;
        EXPECT_EQ(SafeArrayGetElemsize(psa), c.size) << c.vt;
        const auto* bytes = static_cast<const BYTE*>(psa->pvData);
        // All bytes zero covers each type at once: a null BSTR is a zero pointer, and VT_EMPTY is
        // 0, so a zeroed VARIANT is an empty one.
        for (UINT i = 0; i < 5 * c.size; ++i)
            ASSERT_EQ(bytes[i], 0) << c.vt;
        EXPECT_HR(S_OK, SafeArrayDestroy(psa));
    }
}
} // namespace
