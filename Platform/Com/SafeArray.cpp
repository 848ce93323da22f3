/*
 * Builds arrays as two heap blocks, a descriptor with the bounds and a zero-filled data block, and
 * moves elements in and out by value. Every creation path ends in Allocate, which checks the
 * dimensions and the total size before memory is taken. The feature bits set at creation then
 * decide how elements are copied and freed: as owned strings, as owned variants or as plain bytes.
 * Index vectors are turned into addresses in one place, ElementAt, which PutElement and GetElement
 * share. The lock count is consulted by SafeArrayDestroy, so a pointer from SafeArrayAccessData
 * stays valid until the matching unlock.
 */
#include "SafeArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// The 65535th nested lock still succeeds; the next one is refused with E_UNEXPECTED.
constexpr ULONG kMaxLocks = 65535;

bool HoldsBstrs(const SAFEARRAY* psa)
{
    return psa->fFeatures & FADF_BSTR;
}
bool HoldsVariants(const SAFEARRAY* psa)
{
    return psa->fFeatures & FADF_VARIANT;
}

// The number of elements, or false when it or its size in bytes does not fit. An empty dimension makes the
// array empty whatever the others hold and wherever it stands.
bool CountElements(const SAFEARRAY* psa, std::size_t* count)
{
    // Zero is looked for before multiplying, because the product of the other dimensions could
    // overflow first: three dimensions of 4294967295 elements followed by an empty one must give
    // 0, not a failure.
    for (USHORT d = 0; d < psa->cDims; ++d)
        if (psa->rgsabound[d].cElements == 0)
        {
            *count = 0;
            return true;
        }
    std::size_t n = 1;
    for (USHORT d = 0; d < psa->cDims; ++d)
    {
        const std::size_t c = psa->rgsabound[d].cElements;
        // Dividing the limit tests the product before it is formed, so n never wraps.
        if (c != 0 && n > std::numeric_limits<std::size_t>::max() / c)
            return false;
        n *= c;
    }
    // The size in bytes may take up at most half the range of size_t. With a 64-bit size_t and
    // 8-byte elements, the largest accepted count is 2^60 - 1.
    if (psa->cbElements != 0 && n > std::numeric_limits<std::size_t>::max() / 2 / psa->cbElements)
        return false;
    *count = n;
    return true;
}

std::size_t ElementCount(const SAFEARRAY* psa)
{
    std::size_t n = 0;
    (void)CountElements(psa, &n); // a null or malformed array counts 0
    return n;
}

// Makes a descriptor with no locks and zeroed data, or returns null with nothing left allocated.
// The caller's feature bits must fit vt and cbElements, since later code casts the data by those
// bits alone.
SAFEARRAY* Allocate(VARTYPE vt, USHORT features, ULONG cbElements, UINT cDims,
                    const SAFEARRAYBOUND* rgsabound)
{
    // The upper limit protects the fixed rgsabound array in the descriptor and also makes the
    // narrowing of cDims to USHORT lossless.
    if (cDims == 0 || cDims > SAFEARRAY::kMaxDims || !rgsabound || cbElements == 0)
        return nullptr;
    auto* psa = new (std::nothrow) SAFEARRAY;
    if (!psa)
        return nullptr;
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = features;
    psa->cbElements = cbElements;
    psa->vt = vt;
    for (UINT d = 0; d < cDims; ++d)
        psa->rgsabound[d] = rgsabound[d];
    std::size_t count = 0;
    if (!CountElements(psa, &count))
    {
        delete psa;
        return nullptr;
    }
    // One byte at least, so that pvData is never null for a live array.
    psa->pvData = std::calloc(count ? count : 1, cbElements);
    if (!psa->pvData)
    {
        delete psa;
        return nullptr;
    }
    return psa;
}

// The element at rgIndices, or null when an index lies outside its dimension.
void* ElementAt(SAFEARRAY* psa, const LONG* rgIndices)
{
    std::size_t offset = 0;
    std::size_t stride = 1;
    // Dimension 1 has stride 1, and each later stride is the product of the counts before it. With
    // 3 rows and 4 columns, both counted from 1, the indices (2, 3) give 1 * 1 + 2 * 3 = element
    // 7.
    for (USHORT d = 0; d < psa->cDims; ++d)
    {
        const SAFEARRAYBOUND& bound = psa->rgsabound[d];
        // The subtraction is done in 64 bits because a large index minus a negative lower bound
        // does not fit a LONG. An empty dimension refuses every index, as none is below 0
        // elements.
        const std::int64_t index = std::int64_t{rgIndices[d]} - bound.lLbound;
        if (index < 0 || index >= std::int64_t{bound.cElements})
            return nullptr;
        offset += static_cast<std::size_t>(index) * stride;
        stride *= bound.cElements;
    }
    return static_cast<BYTE*>(psa->pvData) + offset * psa->cbElements;
}

// Frees what the elements own; the data block stays.
void ClearElements(SAFEARRAY* psa)
{
    const std::size_t count = ElementCount(psa);
    if (HoldsBstrs(psa))
    {
        auto* items = static_cast<BSTR*>(psa->pvData);
        for (std::size_t i = 0; i < count; ++i)
        {
            SysFreeString(items[i]);
            // The slot is nulled so that the block, which outlives this call, holds no dangling
            // string.
            items[i] = nullptr;
        }
    }
    else if (HoldsVariants(psa))
    {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        for (std::size_t i = 0; i < count; ++i)
            (void)VariantClear(&items[i]); // clearing a variant the array owns only frees its value
    }
}
} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound)
{
    const ULONG size = zp::com::SafeArrayElementSize(vt);
    // A size of 0 is how SafeArrayElementSize reports a type that an array cannot hold.
    if (size == 0)
        return nullptr;
    USHORT features = FADF_HAVEVARTYPE;
    // These bits mark elements that own memory. Without them strings and variants would be copied
    // as raw bytes, and two arrays would then free the same value.
    if (vt == VT_BSTR)
        features |= FADF_BSTR;
    if (vt == VT_VARIANT)
        features |= FADF_VARIANT;
    return Allocate(vt, features, size, cDims, rgsabound);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    const SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

SAFEARRAY* SafeArrayCreateUntyped(ULONG cbElements, UINT cDims, const SAFEARRAYBOUND* rgsabound)
{
    // With no feature bits the elements are plain bytes to every function here, and
    // SafeArrayGetVartype refuses the array.
    return Allocate(VT_EMPTY, 0, cbElements, cDims, rgsabound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa)
        return S_OK;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // The elements go first: clearing them needs both the data block and the bounds in the
    // descriptor.
    ClearElements(psa);
    std::free(psa->pvData);
    delete psa;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut)
        return E_POINTER;
    *ppsaOut = nullptr;
    if (!psa)
        return E_INVALIDARG;
    // The copy starts unlocked even when the source is locked. Its zeroed elements read as null
    // strings or empty variants, so a copy that fails halfway can be destroyed like a complete
    // one.
    SAFEARRAY* copy = Allocate(psa->vt, psa->fFeatures, psa->cbElements, psa->cDims, psa->rgsabound);
    if (!copy)
        return E_OUTOFMEMORY;
    const std::size_t count = ElementCount(psa);
    if (HoldsBstrs(psa))
    {
        auto* from = static_cast<BSTR*>(psa->pvData);
        auto* to = static_cast<BSTR*>(copy->pvData);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (!from[i])
                continue;
            // The length is passed explicitly, so text with embedded NULs is copied whole.
            to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
            if (!to[i])
            {
                (void)SafeArrayDestroy(copy); // our own half-made copy; the allocation failure is the answer
                return E_OUTOFMEMORY;
            }
        }
    }
    else if (HoldsVariants(psa))
    {
        auto* from = static_cast<VARIANT*>(psa->pvData);
        auto* to = static_cast<VARIANT*>(copy->pvData);
        for (std::size_t i = 0; i < count; ++i)
        {
            const HRESULT hr = VariantCopy(&to[i], &from[i]);
            if (FAILED(hr))
            {
                (void)SafeArrayDestroy(copy);
                return hr;
            }
        }
    }
    else
    {
        std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
    }
    *ppsaOut = copy;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa)
{
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa)
{
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    // An untyped array has a vt of VT_EMPTY, which must not be reported as a real element type.
    if (!(psa->fFeatures & FADF_HAVEVARTYPE))
        return E_INVALIDARG;
    *pvt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[nDim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& bound = psa->rgsabound[nDim - 1];
    // Computed in 64 bits, since the sum can pass the LONG range: a lower bound of 2147483647 with
    // 2 elements gives 2147483648 and so DISP_E_OVERFLOW. A lower bound of 1 with 5 elements gives
    // 5.
    const std::int64_t upper = std::int64_t{bound.lLbound} + bound.cElements - 1;
    if (upper > std::numeric_limits<LONG>::max())
        return DISP_E_OVERFLOW;
    *plUbound = static_cast<LONG>(upper);
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv)
{
    // A null pv is not refused yet, because for a string array it is a valid value, the null BSTR.
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    void* element = ElementAt(psa, rgIndices);
    if (!element)
        return DISP_E_BADINDEX;
    if (HoldsBstrs(psa))
    {
        const auto source = static_cast<BSTR>(const_cast<void*>(pv));
        // The new string is made before the old one is freed. A failed allocation thus leaves the
        // element unchanged, and an element may be assigned its own string.
        BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
        if (source && !copy)
            return E_OUTOFMEMORY;
        auto* slot = static_cast<BSTR*>(element);
        SysFreeString(*slot);
        *slot = copy;
        return S_OK;
    }
    if (!pv)
        return E_INVALIDARG;
    if (HoldsVariants(psa))
    {
        // Copy first, so that a failed copy leaves the element as it was.
        VARIANT copy;
        const HRESULT hr = VariantCopy(&copy, static_cast<const VARIANT*>(pv));
        if (FAILED(hr))
            return hr;
        auto* slot = static_cast<VARIANT*>(element);
        // When the slot cannot be cleared, the new value is dropped. Otherwise the assignment
        // below hands the copy's contents to the array, so the local must not be cleared after it.
        const HRESULT cleared = VariantClear(slot);
        if (FAILED(cleared))
        {
            (void)VariantClear(&copy); // our own copy; the failed clear of the slot is the answer
            return cleared;
        }
        *slot = copy;
        return S_OK;
    }
    // Here memmove allows pv to point into the array's own data, even at this very element.
    std::memmove(element, pv, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv)
{
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    void* element = ElementAt(psa, rgIndices);
    if (!element)
        return DISP_E_BADINDEX;
    if (HoldsBstrs(psa))
    {
        const BSTR source = *static_cast<BSTR*>(element);
        BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
        if (source && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(pv) = copy;
        return S_OK;
    }
    if (HoldsVariants(psa))
    {
        auto* dest = static_cast<VARIANT*>(pv);
        // VariantCopy clears its destination first, so the caller's variant, possibly
        // uninitialised, must be made empty; otherwise stray bytes could be freed as a value.
        VariantInit(dest);
        return VariantCopy(dest, static_cast<VARIANT*>(element));
    }
    std::memmove(pv, element, psa->cbElements);
    return S_OK;
}

// Locks nest, and each needs its own SafeArrayUnlock. A lock does not stop elements from being
// read or replaced.
HRESULT SafeArrayLock(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks >= kMaxLocks)
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    // If the lock fails, *ppvData is left untouched and no SafeArrayUnaccessData is due.
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr))
        return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa)
{
    return SafeArrayUnlock(psa);
}

namespace zp::com
{
// The creation functions for typed arrays take their stride from here, so a type added to this
// switch becomes creatable at once. One that owns memory also needs a feature bit and its own
// branches for copying and clearing.
ULONG SafeArrayElementSize(VARTYPE vt)
{
    switch (vt)
    {
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_R8:
    case VT_DATE:
        return 8;
    case VT_BSTR:
        // The element is the string pointer, not the text, so the size follows the platform's
        // pointer width.
        return sizeof(BSTR);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}
} // namespace zp::com
