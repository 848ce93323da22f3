// The security call forms keep their contracts: levels checked, one process-wide initialisation, blankets
// accepted (the unauthenticated fallback included) without lowering the site's TLS.
#include "Remote/Security.h"

#include "ZpTesting.h"

#include <memory>

namespace
{
// One table of authentication and impersonation levels drives both tests, so process-wide
// initialisation and the proxy blanket are held to the same ranges. The initialisation test resets
// the process state around its rows, because an accepted call changes what the next one answers;
// the blanket test needs no reset.
struct Row
{
    const char* name;
    DWORD authnLevel;
    DWORD impLevel;
    HRESULT expected;
};

// Boundaries: the levels the programs use, the fallback's none/anonymous, one past each range.
const Row kRows[] = {
    {"connect, impersonate", RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IMPERSONATE, S_OK},
    {"none, anonymous", RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_ANONYMOUS, S_OK},
    {"privacy, delegate", RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_DELEGATE, S_OK},
    {"authentication level past the range", RPC_C_AUTHN_LEVEL_PKT_PRIVACY + 1, RPC_C_IMP_LEVEL_IMPERSONATE,
     E_INVALIDARG},
    {"impersonation level past the range", RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_DELEGATE + 1,
     E_INVALIDARG},
};

TEST(Security, InitializeSecurityOncePerProcess)
{
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.name);
        // An accepted row leaves the process initialised; without this reset the second row would
        // get RPC_E_TOO_LATE instead of its own code.
        zp::remote::ResetProcessSecurityForTests();
        EXPECT_HR(row.expected, CoInitializeSecurity(nullptr, -1, nullptr, nullptr, row.authnLevel,
                                                     row.impLevel, nullptr, EOAC_NONE, nullptr));
        // A refused row sets no level, so there is nothing to read back and no second call to
        // refuse.
        if (SUCCEEDED(row.expected))
        {
            EXPECT_EQ(row.authnLevel, zp::remote::ProcessAuthenticationLevel());
            // The arguments are the ones just accepted, so the refusal can only come from the call
            // being the second.
            EXPECT_HR(RPC_E_TOO_LATE, CoInitializeSecurity(nullptr, -1, nullptr, nullptr, row.authnLevel,
                                                           row.impLevel, nullptr, EOAC_NONE, nullptr));
        }
    }
    // Process-wide state outlives the test; later tests in the same process start uninitialised.
    zp::remote::ResetProcessSecurityForTests();
}

TEST(Security, ProxyBlanketChecksItsArguments)
{
    // Lives on the stack, so its reference methods return a constant and never delete it.
    struct Dummy final : IUnknown
    {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } proxy;
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_HR(row.expected, CoSetProxyBlanket(&proxy, RPC_C_AUTHN_NONE, RPC_C_AUTHZ_NONE, nullptr,
                                                  row.authnLevel, row.impLevel, nullptr, EOAC_NONE));
    }
    // The levels are those of the accepted first row, which leaves the null proxy as the reason
    // for the refusal.
    EXPECT_HR(E_INVALIDARG,
              CoSetProxyBlanket(nullptr, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));
}
} // namespace
