// Ice failures as the RPC HRESULTs the system tests for: every failure is a failure code.
#include "Remote/RemoteError.h"

#include "ZpRemote.h"
#include "ZpTesting.h"

#include <Ice/Identity.h>
#include <Ice/LocalException.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace
{
// Checks how a failure held in an exception_ptr becomes an HRESULT, and how two predicates
// classify it. One test walks a table of exceptions and compares the answer of
// HResultFromException with each row's code. The other gives IsRetryLater and IsObjectGone one
// exception to accept and one to refuse. The exceptions are built in place, so no communicator,
// server or link has to be started.
struct ErrorCase
{
    const char* name;
    // An exception_ptr keeps the concrete type of what was thrown, so one table can hold Ice, user
    // and standard exceptions, which share no more than a distant base.
    std::exception_ptr error;
    HRESULT expected;
};

// Boundaries: the filter's answers (declared or not), missing object/facet/operation, links that cannot be
// made versus links lost during a call, time-outs, TLS refusals, anything else.
TEST(RemoteError, MapsEachFailureToItsCode)
{
    const Ice::Identity id{"x", "o"};
    // An undeclared user exception carries only its type id as a string:
    // "::Zephrin::Remote::RetryLater" must give the same code as the declared exception, while
    // "::Foo" falls to the general call failure.
    const ErrorCase cases[] = {
        {"retry later", std::make_exception_ptr(Zephrin::Remote::RetryLater()), RPC_E_CALL_REJECTED},
        {"retry later undeclared",
         std::make_exception_ptr(
             Ice::UnknownUserException(__FILE__, __LINE__, "::Zephrin::Remote::RetryLater")),
         RPC_E_CALL_REJECTED},
        {"other undeclared user exception",
         std::make_exception_ptr(Ice::UnknownUserException(__FILE__, __LINE__, "::Foo")),
         RPC_S_CALL_FAILED_HR},
        {"no facet",
         std::make_exception_ptr(Ice::FacetNotExistException(__FILE__, __LINE__, id, "IFoo", "op")),
         E_NOINTERFACE},
        {"no object", std::make_exception_ptr(Ice::ObjectNotExistException(__FILE__, __LINE__, id, "", "op")),
         RPC_E_DISCONNECTED},
        {"no operation",
         std::make_exception_ptr(Ice::OperationNotExistException(__FILE__, __LINE__, id, "", "op")),
         zp::remote::RPC_S_PROCNUM_OUT_OF_RANGE_HR},
        {"connection refused",
         std::make_exception_ptr(Ice::ConnectionRefusedException(__FILE__, __LINE__, 111)),
         RPC_S_SERVER_UNAVAILABLE_HR},
        {"no endpoint", std::make_exception_ptr(Ice::NoEndpointException(__FILE__, __LINE__, "x")),
         RPC_S_SERVER_UNAVAILABLE_HR},
        {"connection lost", std::make_exception_ptr(Ice::ConnectionLostException(__FILE__, __LINE__, 104)),
         RPC_S_CALL_FAILED_HR},
        {"unknown local", std::make_exception_ptr(Ice::UnknownLocalException(__FILE__, __LINE__, "x")),
         RPC_S_CALL_FAILED_HR},
        {"invocation time-out", std::make_exception_ptr(Ice::InvocationTimeoutException(__FILE__, __LINE__)),
         RPC_E_TIMEOUT},
        {"security", std::make_exception_ptr(Ice::SecurityException(__FILE__, __LINE__, "no cert")),
         E_ACCESSDENIED},
        {"marshal", std::make_exception_ptr(Ice::MarshalException(__FILE__, __LINE__, "bad")),
         zp::remote::RPC_X_BAD_STUB_DATA_HR},
        {"std exception", std::make_exception_ptr(std::runtime_error("x")), E_FAIL},
    };
    for (const auto& c : cases)
    {
        // The rows share one assertion line, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_HR(c.expected, zp::remote::HResultFromException(c.error));
    }
}

// The refused exceptions are near misses: CallRejected comes from the same module as RetryLater
// but does not invite a retry, and a missing endpoint does not prove that the object is gone.
TEST(RemoteError, RecognisesRetryLaterAndGoneObjects)
{
    EXPECT_TRUE(zp::remote::IsRetryLater(std::make_exception_ptr(Zephrin::Remote::RetryLater())));
    EXPECT_FALSE(zp::remote::IsRetryLater(std::make_exception_ptr(Zephrin::Remote::CallRejected())));
    EXPECT_TRUE(zp::remote::IsObjectGone(std::make_exception_ptr(
        Ice::ObjectNotExistException(__FILE__, __LINE__, Ice::Identity{"x", ""}, "", ""))));
    EXPECT_FALSE(
        zp::remote::IsObjectGone(std::make_exception_ptr(Ice::NoEndpointException(__FILE__, __LINE__, ""))));
}
} // namespace
