// VARIANT: copy and clear of scalars, BSTRs and arrays (deep copies, nothing leaked or freed twice), the
// array value whose vt carries no element type, and types that are refused.
#include "Com/SafeArray.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

namespace
{
using zp::com::CBstr;
using zp::com::CVariant;

// A 2-D array of VARIANTs holding BSTRs and numbers, as the event list sends its segments.
SAFEARRAY* MakeSegment()
{
    const SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
    for (LONG row = 0; row < 2; ++row)
    {
        const LONG uid[2] = {row, 0};
        const CVariant uidValue(static_cast<LONG>(100 + row));
        EXPECT_HR(S_OK, SafeArrayPutElement(psa, uid, &uidValue));
        const LONG when[2] = {row, 1};
        const CVariant date = CVariant::FromDate(45000.5 + row);
        EXPECT_HR(S_OK, SafeArrayPutElement(psa, when, &date));
        const LONG text[2] = {row, 2};
        const CVariant description(std::string_view(row ? "Card removed" : "Card inserted"));
        EXPECT_HR(S_OK, SafeArrayPutElement(psa, text, &description));
    }
    return psa;
}

// Each scalar kind copies by value and clears to VT_EMPTY.
TEST(ComVariant, ScalarTable)
{
    struct Case
    {
        const char* name;
        CVariant value;
        VARTYPE vt;
    };
    const Case cases[] = {
        {"empty", CVariant(), VT_EMPTY},
        {"I2", CVariant(static_cast<SHORT>(-3)), VT_I2},
        {"I4", CVariant(static_cast<LONG>(0x12345678)), VT_I4},
        {"R8", CVariant(-48.75), VT_R8},
        {"DATE", CVariant::FromDate(25569.0), VT_DATE},
        {"BOOL true", CVariant(true), VT_BOOL},
        {"BOOL false", CVariant(false), VT_BOOL},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.value.vt, c.vt) << c.name;
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_HR(S_OK, VariantCopy(&copy, &c.value)) << c.name;
        EXPECT_EQ(copy.vt, c.vt) << c.name;
        EXPECT_EQ(copy.llReserved, c.value.llReserved) << c.name;
        EXPECT_HR(S_OK, VariantClear(&copy)) << c.name;
        EXPECT_EQ(copy.vt, VT_EMPTY) << c.name;
    }
    EXPECT_EQ(CVariant(true).boolVal, VARIANT_TRUE);
    EXPECT_EQ(VARIANT_TRUE, -1);
}

// A BSTR value is copied, not shared; a null BSTR value stays null.
TEST(ComVariant, BstrCopyIsDeep)
{
    CVariant original(std::string_view("Headend 7"));
    CVariant copy = original;
    ASSERT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, original.bstrVal);
    EXPECT_EQ(zp::com::BstrView(copy.bstrVal), "Headend 7");
    EXPECT_HR(S_OK, original.Clear());
    EXPECT_EQ(zp::com::BstrView(copy.bstrVal), "Headend 7") << "the copy outlives the original";

    VARIANT nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    CVariant nullCopy;
    ASSERT_HR(S_OK, VariantCopy(&nullCopy, &nullText));
    EXPECT_EQ(nullCopy.vt, VT_BSTR);
    EXPECT_EQ(nullCopy.bstrVal, nullptr);

    // Copy onto a value that holds a BSTR frees that BSTR first (a leak would show under the sanitizer).
    ASSERT_HR(S_OK, VariantCopy(&copy, &nullCopy));
    EXPECT_EQ(copy.bstrVal, nullptr);
    // Onto itself: nothing changes.
    CVariant self(std::string_view("same"));
    BSTR before = self.bstrVal;
    EXPECT_HR(S_OK, VariantCopy(&self, &self));
    EXPECT_EQ(self.bstrVal, before);
}

// An array value (VARIANT elements holding BSTRs) copies deeply, whether vt names the element type or not.
TEST(ComVariant, ArrayCopyIsDeepWithOrWithoutElementType)
{
    for (VARTYPE vt : {VARTYPE(VT_ARRAY | VT_VARIANT), VARTYPE(VT_ARRAY)})
    {
        CVariant segment;
        segment.vt = vt;
        segment.parray = MakeSegment();
        ASSERT_NE(segment.parray, nullptr);

        CVariant copy = segment;
        ASSERT_EQ(copy.vt, vt);
        ASSERT_NE(copy.parray, segment.parray);
        EXPECT_HR(S_OK, segment.Clear());

        const LONG index[2] = {1, 2};
        CVariant text;
        ASSERT_HR(S_OK, SafeArrayGetElement(copy.parray, index, &text));
        ASSERT_EQ(text.vt, VT_BSTR);
        EXPECT_EQ(zp::com::BstrView(text.bstrVal), "Card removed");
        const LONG date[2] = {0, 1};
        CVariant when;
        ASSERT_HR(S_OK, SafeArrayGetElement(copy.parray, date, &when));
        EXPECT_EQ(when.vt, VT_DATE);
        EXPECT_EQ(when.date, 45000.5);
    }
}

// Arrays inside arrays: a VARIANT element that holds an array of BSTRs.
TEST(ComVariant, NestedArrays)
{
    SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 0, 4);
    for (LONG i = 0; i < 4; ++i)
        ASSERT_HR(S_OK, SafeArrayPutElement(names, &i, CBstr(std::string_view("Threshold")).Get()));
    CVariant inner;
    inner.vt = VT_ARRAY | VT_BSTR;
    inner.parray = names;
    SAFEARRAY* outer = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    const LONG zero = 0;
    ASSERT_HR(S_OK, SafeArrayPutElement(outer, &zero, &inner));
    CVariant holder;
    holder.vt = VT_ARRAY | VT_VARIANT;
    holder.parray = outer;
    CVariant copy = holder;
    CVariant element;
    ASSERT_HR(S_OK, SafeArrayGetElement(copy.parray, &zero, &element));
    EXPECT_EQ(element.vt, VT_ARRAY | VT_BSTR);
    EXPECT_NE(element.parray, names);
}

// Types outside the supported set are refused and the values are left alone.
TEST(ComVariant, RefusedTypes)
{
    struct Case
    {
        const char* name;
        VARTYPE vt;
    };
    const Case cases[] = {
        {"by reference", VT_BYREF | VT_I4},
        {"unknown type number", 0x0FFF},
        {"array with stray bits", VT_ARRAY | 0x8000},
    };
    for (const Case& c : cases)
    {
        VARIANT v;
        v.vt = c.vt;
        v.llReserved = 0x1234;
        EXPECT_HR(DISP_E_BADVARTYPE, VariantClear(&v)) << c.name;
        EXPECT_EQ(v.vt, c.vt) << c.name;
        CVariant dest(static_cast<LONG>(5));
        EXPECT_HR(DISP_E_BADVARTYPE, VariantCopy(&dest, &v)) << c.name;
        EXPECT_EQ(dest.vt, VT_I4) << c.name;
        v.vt = VT_EMPTY;
    }
}

// A variant whose array is locked is not cleared.
TEST(ComVariant, LockedArrayIsNotCleared)
{
    CVariant v;
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 4);
    ASSERT_HR(S_OK, SafeArrayLock(v.parray));
    EXPECT_HR(DISP_E_ARRAYISLOCKED, VariantClear(&v));
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
    EXPECT_HR(S_OK, SafeArrayUnlock(v.parray));
}

// Attach takes over an [out] value; Detach hands one out; moves leave the source empty.
TEST(ComVariant, AttachDetachMove)
{
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BSTR;
    out.bstrVal = SysAllocString("from a callee");
    CVariant owner(static_cast<LONG>(1));
    owner.Attach(&out);
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_EQ(owner.vt, VT_BSTR);
    CVariant moved = std::move(owner);
    EXPECT_EQ(owner.vt, VT_EMPTY);
    VARIANT handed;
    moved.Detach(&handed);
    EXPECT_EQ(moved.vt, VT_EMPTY);
    EXPECT_EQ(zp::com::BstrView(handed.bstrVal), "from a callee");
    EXPECT_HR(S_OK, VariantClear(&handed));
}
} // namespace
