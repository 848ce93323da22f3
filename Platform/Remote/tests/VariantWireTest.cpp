// VARIANT and SAFEARRAY values through the converters and Ice's own marshalling, and the checks on what
// arrives from the wire.
// A find of fuzz/FuzzVariantWire.cpp becomes a row of RefusesMalformedWireValues, or of a round-trip test for
// a value that should cross (the wire value built with Wire(), as the target's layout comment reads the
// input), and its input a file of fuzz/corpus/variant, which CTest replays.
#include "Remote/VariantWire.h"

#include "Com/SafeArray.h"
#include "ZpTesting.h"
#include "ZpTypes.h"

#include <Ice/Communicator.h>
#include <Ice/Config.h>
#include <Ice/Initialize.h>
#include <Ice/InputStream.h>
#include <Ice/OutputStream.h>

#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
using zp::com::CBstr;
using zp::com::CVariant;
using zp::remote::VariantFromWire;
using zp::remote::VariantToWire;
using WireVariant = Zephrin::Types::Variant;
using WirePtr = std::shared_ptr<WireVariant>;

// A feature flag the COM core does not interpret; it must still cross.
constexpr USHORT kFixedSize = 0x0010;

// ---- values on the COM side -------------------------------------------------------------------------------

CVariant Scalar(VARTYPE vt, const std::function<void(VARIANT&)>& set)
{
    // The type word is written before the setter runs, so a setter fills just the union member
    // that belongs to vt.
    CVariant v;
    v.vt = vt;
    set(v);
    return v;
}

// Stores the pointer itself without copying the array, so callers hand psa over and leave it to
// the variant. With VT_EMPTY, which is 0, the type word comes out as VT_ARRAY alone.
CVariant Holding(SAFEARRAY* psa, VARTYPE vt)
{
    CVariant v;
    v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    v.parray = psa;
    return v;
}

// A 1-D array of vt from lb on, one element per value (pv as SafeArrayPutElement takes it).
template <typename T> CVariant Vector(VARTYPE vt, LONG lb, const std::vector<T>& values)
{
    SAFEARRAY* psa = SafeArrayCreateVector(vt, lb, static_cast<ULONG>(values.size()));
    EXPECT_TRUE(psa);
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Indices count from the lower bound: with lb = -3, three values land at -3, -2 and -1.
        const LONG index = lb + static_cast<LONG>(i);
        EXPECT_HR(S_OK, SafeArrayPutElement(psa, &index, &values[i]));
    }
    return Holding(psa, vt);
}

// A nullopt becomes a null BSTR while "" stays a text of length 0, so that a round trip can show
// whether the two are kept apart.
CVariant Texts(LONG lb, const std::vector<std::optional<std::string>>& values)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, lb, static_cast<ULONG>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
    {
        const LONG index = lb + static_cast<LONG>(i);
        const CBstr text = values[i] ? CBstr(std::string_view(*values[i])) : CBstr();
        // For VT_BSTR the element argument is the BSTR itself, not its address as for the other
        // types. The array gets its own copy, since text is released at the end of each turn.
        EXPECT_HR(S_OK, SafeArrayPutElement(psa, &index, text.Get()));
    }
    return Holding(psa, VT_BSTR);
}

CVariant Variants(LONG lb, const std::vector<CVariant>& values)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, lb, static_cast<ULONG>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
    {
        const LONG index = lb + static_cast<LONG>(i);
        // The element is copied together with any array it holds, so the caller's vector may go
        // away afterwards; NestedArrays relies on this.
        EXPECT_HR(S_OK, SafeArrayPutElement(psa, &index, &values[i]));
    }
    return Holding(psa, VT_VARIANT);
}

// A 2-D array made with the bounds (n0 from lb0, n1 from lb1); put(psa, {i, j}) fills element (i, j).
CVariant Table(VARTYPE vt, ULONG n0, LONG lb0, ULONG n1, LONG lb1,
               const std::function<void(SAFEARRAY*, const LONG*)>& put)
{
    const SAFEARRAYBOUND bounds[2] = {{n0, lb0}, {n1, lb1}};
    SAFEARRAY* psa = SafeArrayCreate(vt, 2, bounds);
    // The first index runs fastest, which is the storage order of a SAFEARRAY. With n0 = 4, lb0 =
    // 1, n1 = 6, lb1 = 1 the calls are (1,1), (2,1), (3,1), (4,1), (1,2) and so on, 24 in all.
    for (LONG j = lb1; j < lb1 + static_cast<LONG>(n1); ++j)
        for (LONG i = lb0; i < lb0 + static_cast<LONG>(n0); ++i)
        {
            const LONG index[2] = {i, j};
            put(psa, index);
        }
    return Holding(psa, vt);
}

// Fillers for Table: each element tells its indices (a null text in column 3 of the texts).
void PutPlaceR8(SAFEARRAY* psa, const LONG* ix)
{
    // Element (2, 3) holds 203.0, so a transposed array, which would show 302.0 there, cannot
    // pass.
    const DOUBLE x = ix[0] * 100.0 + ix[1];
    EXPECT_HR(S_OK, SafeArrayPutElement(psa, ix, &x));
}

void PutPlaceText(SAFEARRAY* psa, const LONG* ix)
{
    // The "column" is the first index here. In the 8 by 3 table from (0, 2), elements (3, 2), (3,
    // 3) and (3, 4) are null and (2, 4) is "24".
    const CBstr text = ix[0] == 3 ? CBstr() : CBstr(std::to_string(ix[0] * 10 + ix[1]));
    EXPECT_HR(S_OK, SafeArrayPutElement(psa, ix, text.Get()));
}

void PutPlaceVariant(SAFEARRAY* psa, const LONG* ix)
{
    // An odd second index gives an I4 and an even one a text, so neighbouring cells differ in
    // type: (-1, 1) is the I4 -9 and (-1, 2) the text "-1".
    const CVariant cell = ix[1] % 2 ? CVariant(LONG{ix[0] * 10 + ix[1]}) : CVariant(std::to_string(ix[0]));
    EXPECT_HR(S_OK, SafeArrayPutElement(psa, ix, &cell));
}

// The array with no element type: 12-byte records, each byte telling its place.
CVariant Records(const std::vector<SAFEARRAYBOUND>& bounds)
{
    SAFEARRAY* psa = SafeArrayCreateUntyped(12, static_cast<UINT>(bounds.size()), bounds.data());
    void* data = nullptr;
    EXPECT_HR(S_OK, SafeArrayAccessData(psa, &data));
    size_t count = 1;
    for (const auto& b : bounds)
        count *= b.cElements;
    // The pattern repeats only after 256 bytes, as 7 and 256 share no factor. The largest array
    // made here has 6 records, 72 bytes, so all its bytes differ and a shifted or swapped record
    // shows; record 1 starts with 12 * 7 + 1 = 85.
    for (size_t i = 0; i < count * 12; ++i)
        static_cast<BYTE*>(data)[i] = static_cast<BYTE>(i * 7 + 1);
    EXPECT_HR(S_OK, SafeArrayUnaccessData(psa));
    return Holding(psa, VT_EMPTY);
}

// n arrays of VARIANTs, one inside the other, around an I4.
CVariant NestedArrays(unsigned n)
{
    CVariant v(LONG{7});
    for (unsigned i = 0; i < n; ++i)
    {
        // Each turn wraps the value so far in a new one-element array, so the I4 ends up innermost
        // and n is the exact number of arrays around it; n = 0 gives the bare I4.
        std::vector<CVariant> one;
        one.push_back(std::move(v));
        v = Variants(0, one);
    }
    return v;
}

// Everything a value holds, in one line: type words, values bit for bit, null texts, bounds, features,
// element sizes and every element.
std::string Describe(const VARIANT& v);

// The length follows the quoted text, so a text cut at an embedded NUL differs from the whole one
// even where the output looks alike. A null BSTR reads null, an empty one ""/0.
std::string DescribeText(BSTR b)
{
    if (!b)
        return "null";
    return "\"" + std::string(zp::com::BstrView(b)) + "\"/" + std::to_string(SysStringLen(b));
}

std::string DescribeArray(SAFEARRAY* psa)
{
    // A variant may carry an array type word with no array behind it; this has to be settled
    // before any field is read.
    if (!psa)
        return "null array";
    std::ostringstream s;
    s << "dims=" << psa->cDims << " features=0x" << std::hex << psa->fFeatures << std::dec
      << " size=" << psa->cbElements << " vt=" << psa->vt << " bounds=";
    size_t count = 1;
    for (UINT d = 1; d <= psa->cDims; ++d)
    {
        LONG lb = 0, ub = 0;
        EXPECT_HR(S_OK, SafeArrayGetLBound(psa, d, &lb));
        EXPECT_HR(S_OK, SafeArrayGetUBound(psa, d, &ub));
        s << "[" << lb << ".." << ub << "]";
        // A dimension without elements has an upper bound one below its lower one, as in [5..4],
        // and gives 4 - 5 + 1 = 0. The count is then 0 whatever the other dimensions multiply to,
        // wrapped or not, and no element is read.
        count *= static_cast<size_t>(ub - lb + 1);
    }
    void* data = nullptr;
    EXPECT_HR(S_OK, SafeArrayAccessData(psa, &data));
    s << " elements=";
    for (size_t i = 0; i < count; ++i)
    {
        // The array's feature flags choose how elements are read, not the variant's type word.
        // Texts and variants are described by content because they hold pointers, which differ
        // between an array and its copy.
        if (psa->fFeatures & FADF_BSTR)
            s << DescribeText(static_cast<BSTR*>(data)[i]) << ",";
        else if (psa->fFeatures & FADF_VARIANT)
            s << "{" << Describe(static_cast<VARIANT*>(data)[i]) << "},";
        else
        {
            // Plain elements are compared as raw bytes, which covers the 12-byte records as well
            // and tells -0.0 from 0.0.
            for (ULONG k = 0; k < psa->cbElements; ++k)
                s << std::hex << std::setw(2) << std::setfill('0')
                  << int{static_cast<BYTE*>(data)[i * psa->cbElements + k]} << std::dec;
            s << ",";
        }
    }
    EXPECT_HR(S_OK, SafeArrayUnaccessData(psa));
    return s.str();
}

std::string Describe(const VARIANT& v)
{
    std::ostringstream s;
    s << "vt=0x" << std::hex << v.vt << std::dec << " ";
    // Arrays leave before the switch, which therefore sees bare scalar types. DescribeArray calls
    // back here for elements that are variants, so nested values are described to their full
    // depth.
    if (v.vt & VT_ARRAY)
        return s.str() + DescribeArray(v.parray);
    switch (v.vt)
    {
    case VT_BSTR:
        s << DescribeText(v.bstrVal);
        break;
    case VT_R4:
        // Hexadecimal floating output is exact; the default six decimal digits would hide a change
        // in the low bits.
        s << std::hexfloat << v.fltVal;
        break;
    case VT_R8:
    case VT_DATE:
        s << std::hexfloat << v.dblVal;
        break;
    default:
        // All eight bytes are printed, not just the member in use: an I2 fills two of them, and
        // the other six must also match after a round trip.
        s << v.llReserved; // the integer types, as the bytes of the union hold them
        break;
    }
    return s.str();
}

// ---- the wire side ----------------------------------------------------------------------------------------

WirePtr Wire(int vt, const Zephrin::Types::SafeArrayBoundSeq& bounds = {})
{
    // Each bound is written as element count, then lower bound: {{3, 0}} is one dimension of three
    // elements from 0. Nothing checks that the elements added later fit the bounds, which is what
    // lets tests build malformed values.
    auto w = std::make_shared<WireVariant>();
    w->vt = static_cast<short>(vt);
    w->bounds = bounds;
    return w;
}

// The wire counterpart of NestedArrays, built by hand because VariantToWire refuses a value nested
// beyond the limit and so could not produce the input for testing the reader.
WirePtr NestedWire(unsigned n)
{
    WirePtr w = Wire(VT_I4);
    w->integer = 7;
    for (unsigned i = 0; i < n; ++i)
    {
        WirePtr outer = Wire(VT_ARRAY | VT_VARIANT, {{1, 0}});
        outer->variants = {w};
        w = outer;
    }
    return w;
}

// Tests share one Ice communicator, created before the first test of the suite and destroyed after
// the last, because the streams need one but no test changes it.
class VariantWireConvert : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_communicator = Ice::initialize(); }
    static void TearDownTestSuite()
    {
        // Ice requires a communicator to be destroyed explicitly before its last reference is
        // dropped.
        s_communicator->destroy();
        s_communicator = nullptr;
    }

    // Marshalled and read back as the parameters of a request are.
    static WirePtr AcrossTheWire(const WirePtr& in)
    {
        Ice::OutputStream out(s_communicator);
        out.startEncapsulation();
        out.write(in);
        // Class instances can be deferred by the stream, so this must follow the last write of one
        // and come before the encapsulation is closed. The reading side mirrors it: back is
        // complete only after readPendingValues.
        out.writePendingValues();
        out.endEncapsulation();
        std::vector<Ice::Byte> bytes;
        out.finished(bytes);

        Ice::InputStream is(s_communicator, bytes);
        is.startEncapsulation();
        WirePtr back;
        is.read(back);
        is.readPendingValues();
        is.endEncapsulation();
        return back;
    }

    // VARIANT to wire, through Ice, and back.
    static HRESULT RoundTrip(const VARIANT& v, CVariant& back, WirePtr* wire = nullptr)
    {
        // A value that VariantToWire refuses returns its error before anything is marshalled. The
        // optional wire result is the sender's form, not the copy that was read back.
        WirePtr w;
        const HRESULT hr = VariantToWire(v, w);
        if (FAILED(hr))
            return hr;
        if (wire)
            *wire = w;
        return VariantFromWire(AcrossTheWire(w), &back);
    }

    static Ice::CommunicatorPtr s_communicator;
};
Ice::CommunicatorPtr VariantWireConvert::s_communicator;

struct RoundTripCase
{
    const char* name;
    CVariant value;
};

TEST_F(VariantWireConvert, EveryTypeCrossesIntact)
{
    auto fixedSize = Vector<LONG>(VT_I4, 0, {1, 2});
    // Describe prints the feature word, so losing this flag on the way makes the row fail.
    fixedSize.parray->fFeatures |= kFixedSize;
    CVariant nullArray;
    nullArray.vt = VT_ARRAY | VT_I4;
    // No elements, lower bound 3: the bounds read [3..2], and the lower bound must survive
    // although there is nothing to address.
    const SAFEARRAYBOUND none{0, 3};

    std::vector<RoundTripCase> cases;
    cases.push_back({"empty", CVariant()});
    cases.push_back({"null", Scalar(VT_NULL, [](VARIANT&) {})});
    cases.push_back({"I2 lowest", CVariant(SHORT{-32768})});
    cases.push_back({"I4", CVariant(LONG{-123456789})});
    cases.push_back({"R4", Scalar(VT_R4, [](VARIANT& v) { v.fltVal = -1.25e30f; })});
    cases.push_back({"R8", CVariant(DOUBLE{-2.5e300})});
    cases.push_back({"DATE", CVariant::FromDate(45000.75)});
    // The length is given because the literal holds a NUL: five letters, the NUL, a space and one
    // two-byte UTF-8 letter make 9. Taken as a C string it would end after 5.
    cases.push_back({"BSTR with NUL and UTF-8", CVariant(std::string_view("Pegel\0 \xC3\xBC", 9))});
    cases.push_back({"BSTR empty", CVariant(std::string_view(""))});
    cases.push_back({"BSTR null", Scalar(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; })});
    cases.push_back({"BOOL true", CVariant(true)});
    cases.push_back({"BOOL false", CVariant(false)});
    cases.push_back({"ERROR", Scalar(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; })});
    // The highest unsigned values have their top bit set, so a sign extension on either side would
    // change them.
    cases.push_back({"UI1 highest", Scalar(VT_UI1, [](VARIANT& v) { v.bVal = 255; })});
    cases.push_back({"UI2 highest", Scalar(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; })});
    cases.push_back({"UI4 highest", Scalar(VT_UI4, [](VARIANT& v) { v.ulVal = 0xFFFFFFFFu; })});
    cases.push_back({"I2 array from -3", Vector<SHORT>(VT_I2, -3, {-32768, 0, 32767})});
    cases.push_back({"I4 array from 1", Vector<LONG>(VT_I4, 1, {INT32_MIN, -1, INT32_MAX, 5})});
    // -0.0 equals 0.0 in a numeric comparison; only the byte-wise description notices a lost sign.
    cases.push_back({"R8 array from 2", Vector<DOUBLE>(VT_R8, 2, {0.5, -0.0, 1e-300})});
    cases.push_back({"R4 array", Vector<FLOAT>(VT_R4, 0, {1.5f, -3.25f})});
    cases.push_back({"DATE array", Vector<DATE>(VT_DATE, 0, {36526.5, 0.0})});
    cases.push_back({"BOOL array", Vector<VARIANT_BOOL>(VT_BOOL, 0, {VARIANT_TRUE, VARIANT_FALSE})});
    cases.push_back({"ERROR array", Vector<SCODE>(VT_ERROR, 0, {E_FAIL, S_OK})});
    cases.push_back({"UI1 array", Vector<BYTE>(VT_UI1, 0, {0, 128, 255})});
    cases.push_back({"UI2 array", Vector<USHORT>(VT_UI2, 0, {65535, 1})});
    cases.push_back({"UI4 array", Vector<ULONG>(VT_UI4, 0, {0xFFFFFFFFu, 0x80000000u})});
    cases.push_back(
        {"BSTR array with null and empty", Texts(1, {"a", std::nullopt, "", "\xC3\xA9t\xC3\xA9"})});
    cases.push_back({"2-D R8 (rows, 6) from (1, 1)", Table(VT_R8, 4, 1, 6, 1, PutPlaceR8)});
    cases.push_back({"2-D BSTR (8, n) from (0, 2) with nulls", Table(VT_BSTR, 8, 0, 3, 2, PutPlaceText)});
    cases.push_back({"2-D VARIANT (rows, 6) from (-1, 1)", Table(VT_VARIANT, 2, -1, 6, 1, PutPlaceVariant)});
    {
        // Three levels with different lower bounds: a VARIANT array from 1 holds a VARIANT array
        // from -2, which holds a BSTR array with a null text. Its neighbours are a null text, an
        // I4 array from 5 and an empty variant.
        std::vector<CVariant> inner;
        inner.push_back(CVariant(DOUBLE{3.5}));
        inner.push_back(Texts(0, {std::nullopt}));
        std::vector<CVariant> outer;
        outer.push_back(Scalar(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }));
        outer.push_back(Vector<LONG>(VT_I4, 5, {1, 2, 3}));
        outer.push_back(Variants(-2, inner));
        outer.push_back(CVariant());
        cases.push_back({"nested VARIANT arrays", Variants(1, outer)});
    }
    cases.push_back({"no element type, 12-byte element, 1-D from 5", Records({{3, 5}})});
    cases.push_back({"no element type, 12-byte element, 2-D", Records({{2, -1}, {3, 4}})});
    cases.push_back({"no element type inside VARIANTs", Variants(0, {Records({{1, 0}})})});
    cases.push_back({"feature flag the core ignores", std::move(fixedSize)});
    cases.push_back({"null array", std::move(nullArray)});
    cases.push_back({"array without elements", Holding(SafeArrayCreate(VT_I4, 1, &none), VT_I4)});
    // The deepest nesting that still crosses; the refusal tests use one level more, so together
    // they pin the limit from both sides.
    cases.push_back({"16 arrays deep", NestedArrays(zp::remote::kMaxWireNesting)});

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CVariant back;
        // A failed conversion ends the whole test, as back would hold nothing to compare; a mere
        // difference in the description lets the remaining rows run.
        ASSERT_HR(S_OK, RoundTrip(c.value, back));
        EXPECT_EQ(Describe(c.value), Describe(back));
    }
}

// The element order on the wire is the array's own (first dimension fastest), and every element comes back
// at the indices it was put at, for both shapes the callers use.
TEST_F(VariantWireConvert, TwoDimensionalArraysKeepTheirAddressing)
{
    struct Shape
    {
        const char* name;
        ULONG n0;
        LONG lb0;
        ULONG n1;
        LONG lb1;
    };
    const Shape shapes[] = {{"(rows, 6) as (row, col)", 5, 1, 6, 0}, {"(8, n) as (col, row)", 8, 1, 3, -2}};
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        // Second indices stay between -2 and 5 here, so a factor of 1000 keeps all values of a
        // table distinct: (2, 3) gives 2003 and (3, -1) gives 2999.
        const auto value = [](const LONG* ix) { return LONG{ix[0] * 1000 + ix[1]}; };
        const CVariant table = Table(VT_I4, shape.n0, shape.lb0, shape.n1, shape.lb1,
                                     [&](SAFEARRAY* psa, const LONG* ix)
                                     {
                                         const LONG x = value(ix);
                                         EXPECT_HR(S_OK, SafeArrayPutElement(psa, ix, &x));
                                     });
        CVariant back;
        WirePtr wire;
        ASSERT_HR(S_OK, RoundTrip(table, back, &wire));
        ASSERT_EQ(VT_ARRAY | VT_I4, back.vt);
        ASSERT_EQ(2u, SafeArrayGetDim(back.parray));
        ASSERT_EQ(size_t{shape.n0 * shape.n1}, wire->integers.size());
        for (LONG j = shape.lb1; j < shape.lb1 + static_cast<LONG>(shape.n1); ++j)
            for (LONG i = shape.lb0; i < shape.lb0 + static_cast<LONG>(shape.n0); ++i)
            {
                const LONG ix[2] = {i, j};
                LONG x = 0;
                ASSERT_HR(S_OK, SafeArrayGetElement(back.parray, ix, &x));
                EXPECT_EQ(value(ix), x);
                // Offset of the element with the first dimension fastest. In the (8, n) shape, (3,
                // -1) lies at (3 - 1) + (-1 + 2) * 8 = 10, so integers[10] must be 2999.
                const auto at =
                    static_cast<size_t>((i - shape.lb0) + (j - shape.lb1) * static_cast<LONG>(shape.n0));
                EXPECT_EQ(value(ix), wire->integers[at]);
            }
    }
}

// The type word of an array on the wire is the array's own: VT_ARRAY alone over an I4 array (as some callers
// send their lists) arrives as an I4 array; the array with no element type stays VT_ARRAY alone.
TEST_F(VariantWireConvert, ArrayTypeWordComesFromTheArray)
{
    CVariant loose = Vector<LONG>(VT_I4, 0, {4, 5});
    loose.vt = VT_ARRAY;
    CVariant back;
    WirePtr wire;
    ASSERT_HR(S_OK, RoundTrip(loose, back, &wire));
    EXPECT_EQ(VT_ARRAY | VT_I4, wire->vt);
    EXPECT_EQ(VT_ARRAY | VT_I4, back.vt);
    // The arrays are compared without their variants, because the type words differ on purpose:
    // 0x2000 went in and 0x2003 came out.
    EXPECT_EQ(DescribeArray(loose.parray), DescribeArray(back.parray));

    const CVariant records = Records({{2, 0}});
    ASSERT_HR(S_OK, RoundTrip(records, back, &wire));
    EXPECT_EQ(VT_ARRAY, wire->vt);
    EXPECT_EQ(12, wire->elementSize);
    EXPECT_EQ(24u, wire->bytes.size());
    EXPECT_EQ(VT_ARRAY, back.vt);
}

// Peers that build the wire form by hand: features without the element-kind flags, no null flags for the
// texts, unsigned values as their bit pattern, a null class reference.
TEST_F(VariantWireConvert, ReadsWhatPeersSend)
{
    // Two dimensions of 2 and 1 elements make two texts. With no null flags sent, both must arrive
    // as non-null, the empty one included.
    auto texts = Wire(VT_ARRAY | VT_BSTR, {{2, 0}, {1, 0}});
    texts->texts = {"x", ""};
    CVariant v;
    ASSERT_HR(S_OK, VariantFromWire(AcrossTheWire(texts), &v));
    // The features 0x180 are FADF_BSTR (0x100) and FADF_HAVEVARTYPE (0x80), set by the reader from
    // the type word as the peer sent neither. The element size 8 is that of a pointer in a 64-bit
    // build.
    EXPECT_EQ("vt=0x2008 dims=2 features=0x180 size=8 vt=8 bounds=[0..1][0..0] elements=\"x\"/1,\"\"/0,",
              Describe(v));

    auto pattern = Wire(VT_UI4);
    pattern->integer = -1;
    ASSERT_HR(S_OK, VariantFromWire(pattern, &v));
    EXPECT_EQ(0xFFFFFFFFu, v.ulVal);

    // The old type is put in first, so that VT_EMPTY afterwards proves the result was written and
    // not just left alone.
    v.vt = VT_I4;
    ASSERT_HR(S_OK, VariantFromWire(nullptr, &v));
    EXPECT_EQ(VT_EMPTY, v.vt);

    // An empty array whose other dimensions multiply beyond 64 bits, the empty one last.
    const auto empty = Wire(VT_ARRAY | VT_I4, {{0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}, {0, 5}});
    // Three counts of 2147483647 multiply to about 2 to the power of 93, yet the last count of 0
    // makes the array empty, so the value is valid and must not be refused as an overflow.
    ASSERT_HR(S_OK, VariantFromWire(empty, &v));
    EXPECT_EQ("vt=0x2003 dims=4 features=0x80 size=4 vt=3 "
              "bounds=[0..2147483646][0..2147483646][0..2147483646][5..4] "
              "elements=",
              Describe(v));
}

struct RefusalCase
{
    const char* name;
    WirePtr wire;
    HRESULT expected;
};

TEST_F(VariantWireConvert, RefusesMalformedWireValues)
{
    auto fewer = Wire(VT_ARRAY | VT_I4, {{3, 0}});
    fewer->integers = {1, 2};
    auto more = Wire(VT_ARRAY | VT_I4, {{1, 0}});
    more->integers = {1, 2};
    auto fewer2D = Wire(VT_ARRAY | VT_R8, {{2, 1}, {3, 1}});
    fewer2D->reals = {1, 2, 3, 4, 5};
    auto nullFlags = Wire(VT_ARRAY | VT_BSTR, {{2, 0}});
    nullFlags->texts = {"a", "b"};
    nullFlags->nullTexts = {false};
    auto shortRecord = Wire(VT_ARRAY, {{2, 0}});
    shortRecord->elementSize = 12;
    shortRecord->bytes.resize(23);
    // No bytes at all agree with two records of size 0, so comparing the byte count cannot catch
    // this row; the size has to be checked by itself.
    auto noRecordSize = Wire(VT_ARRAY, {{2, 0}});
    auto negativeRecordSize = Wire(VT_ARRAY, {{1, 0}});
    negativeRecordSize->elementSize = -12;
    auto negative = Wire(VT_ARRAY | VT_I4, {{-1, 0}});
    // Products that wrap to the length of the sequence beside them when counted in 32 or 64 bits.
    auto overflow32 = Wire(VT_ARRAY | VT_UI1, {{65536, 0}, {65537, 0}});
    // 65536 * 65537 is 4295032832, or 2 to the power of 32 plus 65536. Kept in 32 bits that is
    // 65536, exactly the number of integers supplied.
    overflow32->integers.resize(65536);
    // 65536 to the fourth power is 2 to the power of 64, which wraps to 0 in 64 bits and would
    // match the empty sequence.
    auto overflow64 = Wire(VT_ARRAY | VT_I2, Zephrin::Types::SafeArrayBoundSeq(4, {65536, 0}));
    auto nineDims = Wire(VT_ARRAY | VT_I4, Zephrin::Types::SafeArrayBoundSeq(9, {1, 0}));
    // Nine dimensions of one element multiply to 1, which fits this single integer, so only the
    // number of dimensions is wrong.
    nineDims->integers = {1};
    auto cycle = Wire(VT_ARRAY | VT_VARIANT, {{1, 0}});
    // The value is its own element, so a reader without a depth limit would never come to an end.
    cycle->variants = {cycle};
    auto i2TooBig = Wire(VT_I2);
    // Cut to 16 bits, 65536 would silently become 0.
    i2TooBig->integer = 65536;
    auto r4TooBig = Wire(VT_R4);
    r4TooBig->real = 1e300;
    auto nullWithText = Wire(VT_BSTR);
    nullWithText->nullText = true;
    nullWithText->text = "x";
    auto badElement = Wire(VT_ARRAY | VT_VARIANT, {{2, 0}});
    // The first element is valid and the fault sits one array further down, so the reader fails
    // with part of the result already built and must still leave an empty variant.
    badElement->variants = {Wire(VT_I4), Wire(VT_ARRAY | VT_UI1, {{1, 0}})};
    badElement->variants[1]->integers = {256};
    // One record of 1 MiB referenced 65 times: a small message that would unfold to 65 MiB.
    auto record = Wire(VT_ARRAY, {{1, 0}});
    record->elementSize = 1 << 20;
    record->bytes.resize(1 << 20);
    auto unfolding = Wire(VT_ARRAY | VT_VARIANT, {{65, 0}});
    // Ice sends a shared class instance once and restores the sharing on arrival, so the message
    // stays near 1 MiB while a converted array needs a separate copy for each of the 65 elements.
    unfolding->variants.assign(65, record);

    // The expected codes follow one rule: a type word the wire form does not know gives
    // DISP_E_BADVARTYPE, while a known type with contents that do not fit gives E_INVALIDARG.
    const RefusalCase cases[] = {
        {"fewer elements than the bounds", fewer, E_INVALIDARG},
        {"more elements than the bounds", more, E_INVALIDARG},
        {"2-D with fewer elements", fewer2D, E_INVALIDARG},
        {"null flags not one per text", nullFlags, E_INVALIDARG},
        {"record bytes not count times size", shortRecord, E_INVALIDARG},
        {"records without a size", noRecordSize, E_INVALIDARG},
        {"negative record size", negativeRecordSize, E_INVALIDARG},
        {"negative count", negative, E_INVALIDARG},
        {"product beyond 32 bits", overflow32, E_INVALIDARG},
        {"product beyond 64 bits", overflow64, E_INVALIDARG},
        {"9 dimensions", nineDims, E_INVALIDARG},
        {"17 arrays deep", NestedWire(zp::remote::kMaxWireNesting + 1), E_INVALIDARG},
        {"array holding itself", cycle, E_INVALIDARG},
        {"I2 beyond 16 bits", i2TooBig, E_INVALIDARG},
        {"R4 beyond float", r4TooBig, E_INVALIDARG},
        {"null BSTR with text", nullWithText, E_INVALIDARG},
        {"bad value deep inside", badElement, E_INVALIDARG},
        {"shared element unfolding too far", AcrossTheWire(unfolding), E_INVALIDARG},
        {"unknown scalar type", Wire(9), DISP_E_BADVARTYPE},
        {"VARIANT outside an array", Wire(VT_VARIANT), DISP_E_BADVARTYPE},
        {"by reference", Wire(VT_BYREF | VT_I4), DISP_E_BADVARTYPE},
        {"array of an unknown type", Wire(VT_ARRAY | VT_NULL, {{1, 0}}), DISP_E_BADVARTYPE},
        {"unknown flag bits", Wire(0x1003), DISP_E_BADVARTYPE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VARIANT out;
        // The output starts as the I4 5, so finding VT_EMPTY shows that a refusal resets it. A
        // plain VARIANT has no destructor, and ending empty it needs no clearing.
        out.vt = VT_I4;
        out.lVal = 5;
        EXPECT_HR(c.expected, VariantFromWire(c.wire, &out));
        EXPECT_EQ(VT_EMPTY, out.vt);
    }
    // The value holds a shared pointer to itself; without this its count would never reach zero
    // and it would leak.
    cycle->variants.clear();
}

// What the wire cannot carry is refused before it is sent, leaving an empty wire value.
TEST_F(VariantWireConvert, RefusesWhatTheWireCannotCarry)
{
    CVariant byRef;
    byRef.vt = VT_BYREF | VT_I4;
    const CVariant tooDeep = NestedArrays(zp::remote::kMaxWireNesting + 1);
    CVariant unknownNull;
    // With no array to take the element type from, the converter can judge this one only by the
    // variant's own type word.
    unknownNull.vt = VT_ARRAY | VT_NULL;
    struct Case
    {
        const char* name;
        // A reference avoids copying values that are invalid on purpose; the variants are locals
        // of the test and outlive the table.
        const VARIANT& value;
        HRESULT expected;
    };
    const Case cases[] = {
        {"by reference", byRef, DISP_E_BADVARTYPE},
        {"17 arrays deep", tooDeep, E_INVALIDARG},
        {"null array of an unknown type", unknownNull, DISP_E_BADVARTYPE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WirePtr w;
        EXPECT_HR(c.expected, VariantToWire(c.value, w));
        // The pointer goes in null, so this shows that even a refusal hands back an object, which
        // the next line needs.
        ASSERT_TRUE(w);
        EXPECT_EQ(VT_EMPTY, w->vt);
    }
    // Makes the variant an empty one again before its destructor runs, as it never had a target to
    // refer to.
    byRef.vt = VT_EMPTY;
}
} // namespace
