// Ice exceptions to HRESULTs.
#include "Remote/RemoteError.h"

#include "ZpRemote.h"

#include <Ice/Exception.h>
#include <Ice/LocalException.h>

#include <new>
#include <string>
#include <string_view>

namespace zp::remote
{
namespace
{
// Slice type ids, compared with the text in which UnknownUserException names the exception it
// stands for.
constexpr std::string_view kRetryLaterId = "::Zephrin::Remote::RetryLater";
constexpr std::string_view kCallRejectedId = "::Zephrin::Remote::CallRejected";
} // namespace

// Rethrows the exception to sort it by type. Handlers are tried from the top, so the derived Ice
// types must stay above LocalException and UserException; moved below them, they would all read as
// RPC_S_CALL_FAILED_HR.
HRESULT HResultFromException(std::exception_ptr error) noexcept
{
    // Rethrowing a null exception_ptr is undefined, so null is answered before the try.
    if (!error)
        return E_UNEXPECTED;
    try
    {
        std::rethrow_exception(error);
    }
    catch (const Zephrin::Remote::RetryLater&)
    {
        return RPC_E_CALL_REJECTED;
    }
    catch (const Zephrin::Remote::CallRejected&)
    {
        return RPC_E_CALL_REJECTED;
    }
    catch (const Ice::UnknownUserException& e)
    {
        // A user exception the operation does not declare: the layer's filter answers arrive this way.
        if (e.unknown == kRetryLaterId || e.unknown == kCallRejectedId)
            return RPC_E_CALL_REJECTED;
        return RPC_S_CALL_FAILED_HR;
    }
    catch (const Ice::FacetNotExistException&)
    {
        // The object exists but lacks this facet. Facets stand for interfaces, so this is the
        // remote form of a failed QueryInterface.
        return E_NOINTERFACE;
    }
    catch (const Ice::OperationNotExistException&)
    {
        return RPC_S_PROCNUM_OUT_OF_RANGE_HR;
    }
    catch (const Ice::ObjectNotExistException&)
    {
        return RPC_E_DISCONNECTED;
    }
    catch (const Ice::InvocationTimeoutException&)
    {
        return RPC_E_TIMEOUT;
    }
    catch (const Ice::CommunicatorDestroyedException&)
    {
        return CO_E_NOTINITIALIZED;
    }
    catch (const Ice::SecurityException&)
    {
        return E_ACCESSDENIED;
    }
    catch (const Ice::ConnectFailedException&)
    { // refused and timed-out connects included
        return RPC_S_SERVER_UNAVAILABLE_HR;
    }
    catch (const Ice::ConnectTimeoutException&)
    {
        // Needs its own handler: Ice derives it from TimeoutException, not from
        // ConnectFailedException.
        return RPC_S_SERVER_UNAVAILABLE_HR;
    }
    catch (const Ice::NoEndpointException&)
    { // a server that could not be started
        return RPC_S_SERVER_UNAVAILABLE_HR;
    }
    catch (const Ice::NotRegisteredException&)
    {
        return RPC_S_SERVER_UNAVAILABLE_HR;
    }
    catch (const Ice::DNSException&)
    {
        return RPC_S_SERVER_UNAVAILABLE_HR;
    }
    catch (const Ice::MarshalException&)
    {
        return RPC_X_BAD_STUB_DATA_HR;
    }
    catch (const Ice::LocalException&)
    { // lost and closed connections, unknown exceptions, protocol errors
        return RPC_S_CALL_FAILED_HR;
    }
    catch (const Ice::UserException&)
    {
        return RPC_S_CALL_FAILED_HR;
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_FAIL;
    }
}

// Tells RetryLater from CallRejected, which the HRESULT cannot, as both map to
// RPC_E_CALL_REJECTED. The error must not be null.
bool IsRetryLater(std::exception_ptr error) noexcept
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const Zephrin::Remote::RetryLater&)
    {
        return true;
    }
    catch (const Ice::UnknownUserException& e)
    {
        // The undeclared form counts too, but only with the RetryLater id; a rejected call gives
        // false.
        return e.unknown == kRetryLaterId;
    }
    catch (...)
    {
        return false;
    }
}

// Wider than RPC_E_DISCONNECTED: a lost, closed or refused connection counts as well, though
// HResultFromException gives those other codes. The error must not be null.
bool IsObjectGone(std::exception_ptr error) noexcept
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const Ice::ObjectNotExistException&)
    {
        return true;
    }
    catch (const Ice::ConnectionLostException&)
    {
        return true;
    }
    catch (const Ice::CloseConnectionException&)
    {
        return true;
    }
    catch (const Ice::ConnectionRefusedException&)
    {
        // Only a refusal counts among the failed connects; a connect that timed out falls through
        // to false.
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace zp::remote
