// VARIANT: a value of one of the automation types, as lists and mixed records cross interfaces.
// VariantClear frees what the value owns (a BSTR, an array with everything in it); VariantCopy makes a deep
// copy. A VARIANT whose vt is VT_ARRAY alone (no element type bits) is a valid array value: the array itself
// knows what its elements are (SafeArray.h), so clearing and copying work the same whatever element bits vt
// carries. VT_BYREF values are not supported (DISP_E_BADVARTYPE).
#pragma once

#include "Bstr.h"
#include "HResult.h"

#include <string_view>

struct SAFEARRAY;

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT
{
    VARTYPE vt = VT_EMPTY;
    WORD wReserved1 = 0;
    WORD wReserved2 = 0;
    WORD wReserved3 = 0;
    union
    {
        SHORT iVal;
        LONG lVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        DATE date;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BYTE bVal;
        USHORT uiVal;
        ULONG ulVal;
        SAFEARRAY* parray;
        LONGLONG llReserved = 0;
    };
};
using VARIANTARG = VARIANT;

// Sets vt to VT_EMPTY without looking at the old content (for memory that holds no value yet).
void VariantInit(VARIANT* pvarg);
// Frees what the value owns and leaves it VT_EMPTY. DISP_E_BADVARTYPE (value untouched) for an unknown type;
// DISP_E_ARRAYISLOCKED (value untouched) when its array is locked.
HRESULT VariantClear(VARIANT* pvarg);
// Clears *pvargDest, then makes it a deep copy of *pvargSrc (BSTR and array copied). On failure *pvargDest is
// left VT_EMPTY. Copying a value onto itself is allowed and changes nothing.
HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);

namespace zp::com
{
// An owned VARIANT. Copying is deep; destruction clears.
class CVariant : public VARIANT
{
public:
    CVariant() noexcept = default;
    CVariant(const CVariant& other);
    CVariant(CVariant&& other) noexcept;
    ~CVariant();
    CVariant& operator=(const CVariant& other);
    CVariant& operator=(CVariant&& other) noexcept;

    explicit CVariant(SHORT value) noexcept;
    explicit CVariant(LONG value) noexcept;
    explicit CVariant(DOUBLE value) noexcept;
    // VT_BOOL with VARIANT_TRUE (-1) or VARIANT_FALSE.
    explicit CVariant(bool value) noexcept;
    // VT_BSTR with a copy of the text.
    explicit CVariant(std::string_view text);
    static CVariant FromDate(DATE value) noexcept;

    // Takes over a value the caller owns (an [out] VARIANT); the old value is cleared.
    void Attach(VARIANT* src) noexcept;
    // Moves the value into *dest (which must hold no value) and leaves this one empty.
    void Detach(VARIANT* dest) noexcept;
    HRESULT Clear() { return VariantClear(this); }
};
} // namespace zp::com
