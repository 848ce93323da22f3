// Failures of the remoting run time as the RPC HRESULTs the system's code tests for. A broken link never
// reads as success: every Ice failure becomes a failure code.
#pragma once

#include "Com/HResult.h"

#include <exception>

namespace zp::remote
{
inline constexpr HRESULT RPC_S_PROCNUM_OUT_OF_RANGE_HR = static_cast<HRESULT>(0x800706D1u);
inline constexpr HRESULT RPC_X_BAD_STUB_DATA_HR = static_cast<HRESULT>(0x800706F7u);

// The HRESULT for an exception thrown by a remote call (Ice local exceptions, the layer's own user
// exceptions, anything else). RetryLater maps to RPC_E_CALL_REJECTED: the caller has given up retrying.
HRESULT HResultFromException(std::exception_ptr error) noexcept;

// True when the exception says that the callee's message filter asked to retry later.
bool IsRetryLater(std::exception_ptr error) noexcept;
// True when the exception says that the object is gone (a server exiting while a creation arrives).
bool IsObjectGone(std::exception_ptr error) noexcept;
} // namespace zp::remote
