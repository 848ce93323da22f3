#include "Variant.h"

#include "SafeArray.h"

#include <utility>

namespace
{
bool IsScalar(VARTYPE vt)
{
    switch (vt)
    {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
        return true;
    default:
        return false;
    }
}

// A scalar, VT_BSTR, or VT_ARRAY with any element bits.
bool IsSupportedVarType(VARTYPE vt)
{
    if (vt & VT_BYREF)
        return false;
    if (vt & VT_ARRAY)
        return (vt & ~(VT_ARRAY | VT_TYPEMASK)) == 0;
    return IsScalar(vt) || vt == VT_BSTR;
}
} // namespace

void VariantInit(VARIANT* pvarg)
{
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llReserved = 0;
}

HRESULT VariantClear(VARIANT* pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    if (!IsSupportedVarType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    if (pvarg->vt & VT_ARRAY)
    {
        const HRESULT hr = SafeArrayDestroy(pvarg->parray);
        if (FAILED(hr))
            return hr;
    }
    else if (pvarg->vt == VT_BSTR)
    {
        SysFreeString(pvarg->bstrVal);
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return IsSupportedVarType(pvargSrc->vt) ? S_OK : DISP_E_BADVARTYPE;
    if (!IsSupportedVarType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    // Copy into a temporary first: the source may live inside the destination's array.
    VARIANT copy;
    copy.vt = pvargSrc->vt;
    if (pvargSrc->vt & VT_ARRAY)
    {
        SAFEARRAY* array = nullptr;
        if (pvargSrc->parray)
        {
            const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &array);
            if (FAILED(hr))
                return hr;
        }
        copy.parray = array;
    }
    else if (pvargSrc->vt == VT_BSTR)
    {
        const BSTR source = pvargSrc->bstrVal;
        copy.bstrVal = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
        if (source && !copy.bstrVal)
            return E_OUTOFMEMORY;
    }
    else
    {
        copy.llReserved = pvargSrc->llReserved;
    }
    const HRESULT cleared = VariantClear(pvargDest);
    if (FAILED(cleared))
    {
        (void)VariantClear(&copy); // our own copy; the failed clear of the destination is the answer
        return cleared;
    }
    *pvargDest = copy;
    return S_OK;
}

namespace zp::com
{
CVariant::CVariant(const CVariant& other) : VARIANT()
{
    // A copy that fails (out of memory, a type no variant may hold) leaves this one empty, as the platform
    // did.
    (void)VariantCopy(this, &other);
}

CVariant::CVariant(CVariant&& other) noexcept : VARIANT(other)
{
    VariantInit(&other);
}

CVariant::~CVariant()
{
    (void)VariantClear(this); // nothing to report to from a destructor; a held value always clears
}

CVariant& CVariant::operator=(const CVariant& other)
{
    (void)VariantCopy(this, &other); // as the copy constructor: a failed copy leaves this one empty
    return *this;
}

CVariant& CVariant::operator=(CVariant&& other) noexcept
{
    if (this != &other)
        Attach(&other);
    return *this;
}

CVariant::CVariant(SHORT value) noexcept
{
    vt = VT_I2;
    iVal = value;
}

CVariant::CVariant(LONG value) noexcept
{
    vt = VT_I4;
    lVal = value;
}

CVariant::CVariant(DOUBLE value) noexcept
{
    vt = VT_R8;
    dblVal = value;
}

CVariant::CVariant(bool value) noexcept
{
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

CVariant::CVariant(std::string_view text)
{
    bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    vt = bstrVal ? VT_BSTR : VT_EMPTY;
}

CVariant CVariant::FromDate(DATE value) noexcept
{
    CVariant v;
    v.vt = VT_DATE;
    v.date = value;
    return v;
}

void CVariant::Attach(VARIANT* src) noexcept
{
    (void)VariantClear(this); // a value this class holds always clears
    static_cast<VARIANT&>(*this) = *src;
    VariantInit(src);
}

void CVariant::Detach(VARIANT* dest) noexcept
{
    *dest = static_cast<VARIANT&>(*this);
    VariantInit(this);
}
} // namespace zp::com
