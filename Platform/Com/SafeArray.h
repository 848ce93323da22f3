// SAFEARRAY: arrays of one or more dimensions, each with its own lower bound and element count.
//
// Dimensions and indices: dimension d (1-based, as SafeArrayGetLBound/GetUBound number them) is the d-th
// bound given at creation, and an index vector (rgIndices of PutElement/GetElement) lists the index of
// dimension 1 first, then dimension 2, and so on: the same order as the bounds at creation. Elements are
// stored column-major: dimension 1 varies fastest. So an array made with the bounds (R rows, C columns) is
// addressed as (row, column) and its data holds element (r, c) at r + c * R (zero-based), and one made with
// (C columns, R rows) is addressed as (column, row).
//
// Element types: VT_I2, VT_I4, VT_R4, VT_R8, VT_DATE, VT_BOOL, VT_ERROR, VT_UI1, VT_UI2, VT_UI4, VT_BSTR
// (each element an owned BSTR, null at first) and VT_VARIANT (each an owned VARIANT, empty at first); and
// arrays with no element type, made by SafeArrayCreateUntyped from an element size alone (raw records or
// bytes), whose elements are copied as bytes. New data is zero-filled.
//
// An array is not safe for concurrent use from several threads; callers that share one guard it themselves.
// Lock counts keep the data in place while someone holds a pointer into it: a locked array cannot be
// destroyed.
#pragma once

#include "Variant.h"

// Feature bits of fFeatures.
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080; // vt below names the element type
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_VARIANT = 0x0800;

struct SAFEARRAYBOUND
{
    ULONG cElements = 0;
    LONG lLbound = 0;
};

struct SAFEARRAY
{
    static constexpr USHORT kMaxDims = 8;

    USHORT cDims = 0;
    USHORT fFeatures = 0;
    ULONG cbElements = 0;
    ULONG cLocks = 0;
    void* pvData = nullptr;
    // Element type (VT_EMPTY for an untyped array).
    VARTYPE vt = VT_EMPTY;
    // In creation order: rgsabound[0] is dimension 1. Read them through SafeArrayGetLBound/GetUBound.
    SAFEARRAYBOUND rgsabound[kMaxDims]{};
};
using LPSAFEARRAY = SAFEARRAY*;

// Null for an unsupported element type, 0 or too many dimensions, or a size beyond memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// An array with no element type: cbElements bytes per element, copied as bytes. Null for a size of 0.
SAFEARRAY* SafeArrayCreateUntyped(ULONG cbElements, UINT cDims, const SAFEARRAYBOUND* rgsabound);
// Frees the elements (BSTRs, VARIANTs) and the array. Null is allowed. DISP_E_ARRAYISLOCKED, and nothing
// freed, while the array is locked.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// A deep copy with the same bounds, type and element size; *ppsaOut is null on failure.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// E_INVALIDARG for an untyped array.
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// nDim from 1; DISP_E_BADINDEX for a dimension the array does not have. The upper bound of an empty dimension
// is its lower bound minus 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);

// Copies pv into the element at rgIndices, freeing the element's old value. pv is: the BSTR itself for
// VT_BSTR (copied; null stays null), a VARIANT* for VT_VARIANT (deep-copied), otherwise a pointer to the
// value. DISP_E_BADINDEX for an index outside its dimension's bounds.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv);
// Copies the element at rgIndices into *pv, which the caller then owns (a new BSTR into a BSTR*, a deep copy
// into a VARIANT*, the bytes of the element otherwise). The old content of *pv is overwritten, not freed.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);

// Lock count: SafeArrayUnlock without a lock gives E_UNEXPECTED.
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and gives its data; UnaccessData unlocks.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

namespace zp::com
{
// Bytes per element of an array of element type vt, as SafeArrayCreate makes it; 0 for a type an array
// cannot hold.
ULONG SafeArrayElementSize(VARTYPE vt);
} // namespace zp::com
