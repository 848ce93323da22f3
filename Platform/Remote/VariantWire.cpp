// VARIANT and SAFEARRAY values to and from Zephrin::Types::Variant.
#include "Remote/VariantWire.h"

#include "Com/SafeArray.h"

#include "ZpTypes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zp::remote
{
namespace
{
using WireVariant = Zephrin::Types::Variant;
using WirePtr = std::shared_ptr<WireVariant>;

// Feature bits that say what the elements are and own. ArrayFromWire takes them from the array it
// has just created instead of from the wire, so that a message cannot mark an array of integers as
// one of BSTRs.
constexpr USHORT kKindFeatures = FADF_HAVEVARTYPE | FADF_BSTR | FADF_VARIANT;
// No element sequence holds more than the wire's int counts.
constexpr std::uint64_t kMaxWireCount = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// The types whose values travel in the wire's integer fields. A type in neither this list nor
// IsRealType, and not text, a VARIANT or empty, is refused with DISP_E_BADVARTYPE when it comes as
// a single value.
bool IsIntegerType(VARTYPE vt)
{
    switch (vt)
    {
    case VT_I2:
    case VT_I4:
    case VT_BOOL:
    case VT_ERROR:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
        return true;
    default:
        return false;
    }
}

// VT_DATE belongs here because a COM date is a double.
bool IsRealType(VARTYPE vt)
{
    return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE;
}

// The element types an array can name (VT_EMPTY is the array with no element type).
bool IsArrayElementType(VARTYPE vt)
{
    return vt == VT_EMPTY || IsIntegerType(vt) || IsRealType(vt) || vt == VT_BSTR || vt == VT_VARIANT;
}

// An integer value of type vt fits when it is the signed or the unsigned reading of the type's width.
bool IntegerFits(VARTYPE vt, std::int64_t n)
{
    // The width alone decides, so VT_I2 takes -32768 to 65535: 65535 is stored as the bytes FF FF
    // and reads back as -1, while 70000 is refused.
    switch (zp::com::SafeArrayElementSize(vt))
    {
    case 1:
        return n >= INT8_MIN && n <= UINT8_MAX;
    case 2:
        return n >= INT16_MIN && n <= UINT16_MAX;
    default:
        return n >= INT32_MIN && n <= std::int64_t{UINT32_MAX};
    }
}

// Only the narrowing to VT_R4 can go out of range, and C++ leaves that conversion undefined: 1e39
// is refused, as the largest float is about 3.4e38. Infinities and NaN pass because a float can
// hold them. Lost precision is no reason to refuse.
bool RealFits(VARTYPE vt, double x)
{
    if (vt != VT_R4 || !std::isfinite(x))
        return true;
    return std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max());
}

// T decides how the bytes widen to 64 bits: FF FF gives -1 as SHORT and 65535 as USHORT. The
// memcpy avoids the alignment and aliasing rules that a cast pointer would have to meet.
template <typename T> std::int64_t Load(const BYTE* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T> void Store(BYTE* p, std::int64_t n)
{
    const T value = static_cast<T>(n); // the bit pattern of the width, for either reading
    std::memcpy(p, &value, sizeof value);
}

// An integer element (or the value of a VARIANT, whose union starts at the same bytes).
std::int64_t LoadInteger(VARTYPE vt, const BYTE* p)
{
    // The types are read with their own sign, so VARIANT_TRUE travels as -1 and a VT_ERROR of
    // 0x80004005 as -2147467259. StoreInteger turns both back into the same bits.
    switch (vt)
    {
    case VT_UI1:
        return Load<BYTE>(p);
    case VT_I2:
    case VT_BOOL:
        return Load<SHORT>(p);
    case VT_UI2:
        return Load<USHORT>(p);
    case VT_UI4:
        return Load<ULONG>(p);
    default: // VT_I4, VT_ERROR
        return Load<LONG>(p);
    }
}

// Needs no case per type, since the signed and unsigned readings of a width share their bits.
// Larger values would be cut off silently, so callers check IntegerFits first.
void StoreInteger(VARTYPE vt, std::int64_t n, BYTE* p)
{
    switch (zp::com::SafeArrayElementSize(vt))
    {
    case 1:
        Store<BYTE>(p, n);
        break;
    case 2:
        Store<USHORT>(p, n);
        break;
    default:
        Store<ULONG>(p, n);
        break;
    }
}

// A float widens to double exactly, so a finite VT_R4 value comes back unchanged when StoreReal
// narrows it again.
double LoadReal(VARTYPE vt, const BYTE* p)
{
    if (vt == VT_R4)
    {
        FLOAT value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    DOUBLE value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Callers check RealFits first, which keeps the narrowing to FLOAT within range.
void StoreReal(VARTYPE vt, double x, BYTE* p)
{
    if (vt == VT_R4)
    {
        const auto value = static_cast<FLOAT>(x);
        std::memcpy(p, &value, sizeof value);
        return;
    }
    std::memcpy(p, &x, sizeof x);
}

// Gives a VARIANT's value as plain bytes, so that single values and array elements go through the
// same load and store functions.
const BYTE* ValueBytes(const VARIANT& v)
{
    return reinterpret_cast<const BYTE*>(&v.llReserved);
}
BYTE* ValueBytes(VARIANT& v)
{
    return reinterpret_cast<BYTE*>(&v.llReserved);
}

// Holds an array's data for the time of a conversion.
class DataAccess
{
public:
    // A failed access is kept in m_hr instead of thrown. Callers must check Result() before they
    // use Bytes(), which is then not backed by a lock.
    explicit DataAccess(SAFEARRAY* psa) : m_psa(psa) { m_hr = SafeArrayAccessData(psa, &m_data); }
    ~DataAccess()
    {
        if (SUCCEEDED(m_hr))
            (void)SafeArrayUnaccessData(m_psa); // cannot fail: the constructor's access holds the lock
    }
    // A copy would end the same access twice.
    DataAccess(const DataAccess&) = delete;
    DataAccess& operator=(const DataAccess&) = delete;

    HRESULT Result() const { return m_hr; }
    BYTE* Bytes() const { return static_cast<BYTE*>(m_data); }

private:
    SAFEARRAY* m_psa;
    void* m_data = nullptr;
    HRESULT m_hr;
};

struct ArrayDeleter
{
    // Our own arrays, never left locked: the one failure (a locked array) cannot happen.
    void operator()(SAFEARRAY* psa) const { (void)SafeArrayDestroy(psa); }
};
using ArrayHolder = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

// Declared ahead because ToWire and ArrayToWire call each other for arrays of VARIANTs. The
// outermost value has depth 0, and the elements of an array have its depth plus 1.
HRESULT ToWire(const VARIANT& v, unsigned depth, WireVariant& w);

// A SAFEARRAY (not null) into w, whose vt names the array's own element type.
HRESULT ArrayToWire(SAFEARRAY* psa, unsigned depth, WireVariant& w)
{
    if (psa->cDims == 0 || psa->cDims > SAFEARRAY::kMaxDims)
        return E_INVALIDARG;
    // Without FADF_HAVEVARTYPE the vt field says nothing, so the array counts as VT_EMPTY and its
    // elements travel as raw bytes.
    const bool typed = psa->fFeatures & FADF_HAVEVARTYPE;
    const VARTYPE elementVt = typed ? psa->vt : VARTYPE{VT_EMPTY};
    if (typed && zp::com::SafeArrayElementSize(elementVt) == 0)
        return DISP_E_BADVARTYPE;
    // The loops below step by cbElements but read the width of the type. If the two differed, they
    // would read the wrong bytes.
    if (typed && psa->cbElements != zp::com::SafeArrayElementSize(elementVt))
        return E_INVALIDARG;
    // Raw bytes only: an array that owns BSTRs or VARIANTs names its element type.
    if (!typed && ((psa->fFeatures & (FADF_BSTR | FADF_VARIANT)) != 0 || psa->cbElements == 0 ||
                   psa->cbElements > kMaxWireCount))
        return E_INVALIDARG;
    // Bounds the recursion. ArrayFromWire applies the same limit, so an array nested too deep
    // fails here already instead of at the receiver.
    if (elementVt == VT_VARIANT && depth >= kMaxWireNesting)
        return E_INVALIDARG;

    // Product of the dimensions: 3 by 4 gives 12. A dimension of 0 makes it 0, and the loops below
    // then do nothing.
    std::size_t count = 1;
    w.bounds.reserve(psa->cDims);
    for (USHORT d = 0; d < psa->cDims; ++d)
    {
        const SAFEARRAYBOUND& bound = psa->rgsabound[d];
        // A larger count would turn negative in the cast to int32, and ArrayFromWire refuses
        // negative counts.
        if (bound.cElements > kMaxWireCount)
            return E_INVALIDARG;
        w.bounds.push_back({static_cast<std::int32_t>(bound.cElements), bound.lLbound});
        count *= bound.cElements; // the array exists, so its element count fits
    }
    w.vt = static_cast<std::int16_t>(VT_ARRAY | elementVt);
    w.features = static_cast<std::int16_t>(psa->fFeatures);

    // Keeps the array locked until return, the early returns for a failed element included.
    DataAccess access(psa);
    if (FAILED(access.Result()))
        return access.Result();
    const BYTE* data = access.Bytes();
    const ULONG size = psa->cbElements;
    if (IsIntegerType(elementVt))
    {
        w.integers.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            w.integers[i] = LoadInteger(elementVt, data + i * size);
    }
    else if (IsRealType(elementVt))
    {
        w.reals.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            w.reals[i] = LoadReal(elementVt, data + i * size);
    }
    else if (elementVt == VT_BSTR)
    {
        const auto* items = reinterpret_cast<const BSTR*>(data);
        w.texts.resize(count);
        // A wire string cannot be null, so this parallel list keeps a null BSTR apart from an
        // empty one.
        w.nullTexts.resize(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            w.texts[i] = std::string(com::BstrView(items[i]));
            w.nullTexts[i] = items[i] == nullptr;
        }
    }
    else if (elementVt == VT_VARIANT)
    {
        const auto* items = reinterpret_cast<const VARIANT*>(data);
        w.variants.resize(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            w.variants[i] = std::make_shared<WireVariant>();
            // A failure leaves w half filled. VariantToWire then drops it and hands out an empty
            // variant instead.
            const HRESULT hr = ToWire(items[i], depth + 1, *w.variants[i]);
            if (FAILED(hr))
                return hr;
        }
    }
    else
    {
        // The receiver needs the size to check the byte count: 5 elements of 12 bytes must arrive
        // as 60 bytes.
        w.elementSize = static_cast<std::int32_t>(size);
        w.bytes.assign(data, data + count * size);
    }
    return S_OK;
}

HRESULT ToWire(const VARIANT& v, unsigned depth, WireVariant& w)
{
    if (v.vt & VT_ARRAY)
    {
        // Lets through just VT_ARRAY and the type bits, so an array by reference (VT_BYREF) is
        // refused.
        if ((v.vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0)
            return DISP_E_BADVARTYPE;
        if (v.parray)
            return ArrayToWire(v.parray, depth, w);
        // The null array keeps the element type of its VARIANT and has no bounds.
        if (!IsArrayElementType(v.vt & VT_TYPEMASK))
            return DISP_E_BADVARTYPE;
        w.vt = static_cast<std::int16_t>(v.vt);
        return S_OK;
    }
    // The tests compare the whole vt, so a flag such as VT_BYREF on a single value matches none of
    // them and ends in DISP_E_BADVARTYPE.
    if (IsIntegerType(v.vt))
        w.integer = LoadInteger(v.vt, ValueBytes(v));
    else if (IsRealType(v.vt))
        w.real = LoadReal(v.vt, ValueBytes(v));
    else if (v.vt == VT_BSTR)
    {
        w.text = std::string(com::BstrView(v.bstrVal));
        w.nullText = v.bstrVal == nullptr;
    }
    else if (v.vt != VT_EMPTY && v.vt != VT_NULL)
        return DISP_E_BADVARTYPE;
    w.vt = static_cast<std::int16_t>(v.vt);
    return S_OK;
}

// What is left of the bytes one value may produce.
struct Budget
{
    // One Budget is passed by reference through the whole conversion, so nested arrays and their
    // texts draw on the same sum.
    std::uint64_t left = kMaxWireBytes;

    bool Take(std::uint64_t n)
    {
        // Comparing before subtracting keeps the unsigned rest from wrapping: with 10 left,
        // Take(12) fails and 10 stay.
        if (n > left)
            return false;
        left -= n;
        return true;
    }
};

HRESULT TextFromWire(bool isNull, const std::string& text, Budget& budget, BSTR* out)
{
    *out = nullptr;
    // A null text that still carries characters contradicts itself and is refused.
    if (isNull)
        return text.empty() ? S_OK : E_INVALIDARG;
    // The length is charged before the allocation, and must fit the UINT that SysAllocStringLen
    // takes.
    if (text.size() > std::numeric_limits<UINT>::max() || !budget.Take(text.size()))
        return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The counterpart of ToWire, recursive with ArrayFromWire in the same way. out must come in as
// VT_EMPTY, because a null `in` succeeds without touching it.
HRESULT FromWire(const WirePtr& in, unsigned depth, Budget& budget, VARIANT& out);

// An array of element type elementVt from w into out (VT_EMPTY, and left so on failure).
HRESULT ArrayFromWire(const WireVariant& w, VARTYPE elementVt, unsigned depth, Budget& budget, VARIANT& out)
{
    if (!IsArrayElementType(elementVt))
        return DISP_E_BADVARTYPE;
    // No bounds means the null array, as ToWire writes it. It keeps its element type.
    if (w.bounds.empty())
    {
        out.vt = static_cast<VARTYPE>(VT_ARRAY | elementVt);
        out.parray = nullptr;
        return S_OK;
    }
    // Must come before the loop, which fills a fixed array of kMaxDims bounds.
    if (w.bounds.size() > SAFEARRAY::kMaxDims)
        return E_INVALIDARG;
    if (elementVt == VT_VARIANT && depth >= kMaxWireNesting)
        return E_INVALIDARG;

    SAFEARRAYBOUND bounds[SAFEARRAY::kMaxDims];
    bool anyEmpty = false;
    for (std::size_t d = 0; d < w.bounds.size(); ++d)
    {
        // A negative count would become a huge one in the cast to ULONG.
        if (w.bounds[d].cElements < 0)
            return E_INVALIDARG;
        bounds[d] = {static_cast<ULONG>(w.bounds[d].cElements), w.bounds[d].lLbound};
        anyEmpty = anyEmpty || bounds[d].cElements == 0;
    }
    // Empty dimensions are looked for first, so that the division below cannot be by 0 and the
    // order of the bounds does not matter: 2147483647 by 2147483647 by 0 is an empty array, not an
    // overflow.
    std::uint64_t count = anyEmpty ? 0 : 1;
    for (std::size_t d = 0; d < w.bounds.size() && count != 0; ++d)
    {
        // Divides so that the product is not formed before it is known to fit. For 100000 by
        // 100000 the second round compares 100000 with 2147483647 / 100000 = 21474 and refuses.
        if (count > kMaxWireCount / bounds[d].cElements)
            return E_INVALIDARG;
        count *= bounds[d].cElements;
    }

    // The lists must hold exactly as many items as the bounds promise, as the loops below index
    // them without a check. An empty nullTexts is accepted and means that no text is null. For
    // VT_EMPTY the size comes from the wire instead.
    ULONG size = zp::com::SafeArrayElementSize(elementVt);
    bool matches = false;
    if (IsIntegerType(elementVt))
        matches = w.integers.size() == count;
    else if (IsRealType(elementVt))
        matches = w.reals.size() == count;
    else if (elementVt == VT_BSTR)
        matches = w.texts.size() == count && (w.nullTexts.empty() || w.nullTexts.size() == count);
    else if (elementVt == VT_VARIANT)
        matches = w.variants.size() == count;
    else
    {
        if (w.elementSize <= 0)
            return E_INVALIDARG;
        size = static_cast<ULONG>(w.elementSize);
        matches = w.bytes.size() == count * size;
    }
    // Charged before the array is created: 1000 VT_I4 elements take 4000 bytes. The characters of
    // BSTR elements come on top, in TextFromWire.
    if (!matches || !budget.Take(count * size))
        return E_INVALIDARG;

    const auto dims = static_cast<UINT>(w.bounds.size());
    ArrayHolder psa(elementVt == VT_EMPTY ? SafeArrayCreateUntyped(size, dims, bounds)
                                          : SafeArrayCreate(elementVt, dims, bounds));
    if (!psa)
        return E_OUTOFMEMORY;
    psa->fFeatures = static_cast<USHORT>((static_cast<USHORT>(w.features) & ~kKindFeatures) |
                                         (psa->fFeatures & kKindFeatures));
    {
        // Declared after psa and in its own block, so the lock is given back before the holder
        // destroys the array on an early return, and before the array is handed out on success.
        DataAccess access(psa.get());
        if (FAILED(access.Result()))
            return access.Result();
        BYTE* data = access.Bytes();
        if (IsIntegerType(elementVt))
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                // Has to precede the store, which would cut the value down without a sign of it.
                if (!IntegerFits(elementVt, w.integers[i]))
                    return E_INVALIDARG;
                StoreInteger(elementVt, w.integers[i], data + i * size);
            }
        }
        else if (IsRealType(elementVt))
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                if (!RealFits(elementVt, w.reals[i]))
                    return E_INVALIDARG;
                StoreReal(elementVt, w.reals[i], data + i * size);
            }
        }
        else if (elementVt == VT_BSTR)
        {
            auto* items = reinterpret_cast<BSTR*>(data);
            for (std::size_t i = 0; i < count; ++i)
            {
                const bool isNull = !w.nullTexts.empty() && w.nullTexts[i];
                const HRESULT hr = TextFromWire(isNull, w.texts[i], budget, &items[i]);
                if (FAILED(hr))
                    return hr;
            }
        }
        else if (elementVt == VT_VARIANT)
        {
            auto* items = reinterpret_cast<VARIANT*>(data);
            for (std::size_t i = 0; i < count; ++i)
            {
                // A null element pointer succeeds and leaves the item as it is. On a failure the
                // items built so far go with the array that psa destroys.
                const HRESULT hr = FromWire(w.variants[i], depth + 1, budget, items[i]);
                if (FAILED(hr))
                    return hr;
            }
        }
        else if (count != 0)
        {
            // Skipped for an empty array, where the pointers may be null; memcpy does not allow
            // that even for 0 bytes.
            std::memcpy(data, w.bytes.data(), count * size);
        }
    }
    // Set at the very end, so that a failure above leaves out as VT_EMPTY. From release() on, the
    // array belongs to out.
    out.vt = static_cast<VARTYPE>(VT_ARRAY | elementVt);
    out.parray = psa.release();
    return S_OK;
}

HRESULT FromWire(const WirePtr& in, unsigned depth, Budget& budget, VARIANT& out)
{
    if (!in)
        return S_OK;
    const auto vt = static_cast<VARTYPE>(in->vt);
    if (vt & VT_ARRAY)
    {
        if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0)
            return DISP_E_BADVARTYPE;
        return ArrayFromWire(*in, static_cast<VARTYPE>(vt & VT_TYPEMASK), depth, budget, out);
    }
    if (IsIntegerType(vt))
    {
        if (!IntegerFits(vt, in->integer))
            return E_INVALIDARG;
        StoreInteger(vt, in->integer, ValueBytes(out));
    }
    else if (IsRealType(vt))
    {
        if (!RealFits(vt, in->real))
            return E_INVALIDARG;
        StoreReal(vt, in->real, ValueBytes(out));
    }
    else if (vt == VT_BSTR)
    {
        // On failure bstrVal is null and the type is still VT_EMPTY, so the caller has no text to
        // free.
        const HRESULT hr = TextFromWire(in->nullText, in->text, budget, &out.bstrVal);
        if (FAILED(hr))
            return hr;
    }
    else if (vt != VT_EMPTY && vt != VT_NULL)
    {
        return DISP_E_BADVARTYPE;
    }
    // The type is set after the value has been checked and stored, so a refused value does not
    // leave a VARIANT that claims to hold it.
    out.vt = vt;
    return S_OK;
}
} // namespace

// When the conversion refuses v, out is still a valid, empty variant beside the failure code. When
// memory runs out, out stays null.
HRESULT VariantToWire(const VARIANT& v, std::shared_ptr<Zephrin::Types::Variant>& out)
{
    out.reset();
    try
    {
        auto w = std::make_shared<WireVariant>();
        const HRESULT hr = ToWire(v, 0, *w);
        out = SUCCEEDED(hr) ? std::move(w) : std::make_shared<WireVariant>();
        return hr;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// Builds into a local value and hands it over when complete, so the caller sees either the whole
// value or VT_EMPTY. What out held before is overwritten without being freed, so the caller must
// clear it first.
HRESULT VariantFromWire(const std::shared_ptr<Zephrin::Types::Variant>& in, VARIANT* out)
{
    if (!out)
        return E_POINTER;
    VariantInit(out);
    VARIANT value;
    Budget budget;
    const HRESULT hr = FromWire(in, 0, budget, value);
    if (FAILED(hr))
    {
        (void)VariantClear(&value); // frees what was built; the conversion's failure is what counts
        return hr;
    }
    *out = value;
    // value is not cleared here, because its text or array now belongs to out.
    return S_OK;
}
} // namespace zp::remote
