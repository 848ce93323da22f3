// The security call forms: checked, kept, and left to the site's TLS.
#include "Remote/Security.h"

#include <atomic>
#include <mutex>

namespace
{
std::mutex g_mutex; // guards the three below
// Turns true only once levels have passed the check, so a call refused with E_INVALIDARG can be
// repeated with valid ones.
bool g_initialised = false;
DWORD g_authnLevel = RPC_C_AUTHN_LEVEL_DEFAULT;
DWORD g_impLevel = RPC_C_IMP_LEVEL_DEFAULT;

// DWORD is unsigned, so upper bounds are enough: 0 (default) passes for both, while an
// authentication level of 7 or an impersonation level of 5 fails.
bool ValidLevels(DWORD authnLevel, DWORD impLevel)
{
    return authnLevel <= RPC_C_AUTHN_LEVEL_PKT_PRIVACY && impLevel <= RPC_C_IMP_LEVEL_DELEGATE;
}
} // namespace

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD dwAuthnLevel, DWORD dwImpLevel, void*, DWORD,
                             void*)
{
    // Checked before the flag, so a second call with a bad level gets E_INVALIDARG, not
    // RPC_E_TOO_LATE.
    if (!ValidLevels(dwAuthnLevel, dwImpLevel))
        return E_INVALIDARG;
    std::lock_guard lock(g_mutex);
    if (g_initialised)
        return RPC_E_TOO_LATE;
    g_initialised = true;
    g_authnLevel = dwAuthnLevel;
    g_impLevel = dwImpLevel;
    return S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD, DWORD, LPOLESTR, DWORD dwAuthnLevel, DWORD dwImpLevel,
                          void*, DWORD)
{
    if (!pProxy || !ValidLevels(dwAuthnLevel, dwImpLevel))
        return E_INVALIDARG;
    // Nothing is stored: the process levels stay as CoInitializeSecurity left them.
    return S_OK;
}

namespace zp::remote
{
HRESULT CoSetProxyBlanket(const std::shared_ptr<Ice::ObjectPrx>& proxy, DWORD, DWORD, LPOLESTR,
                          DWORD dwAuthnLevel, DWORD dwImpLevel, void*, DWORD)
{
    if (!proxy || !ValidLevels(dwAuthnLevel, dwImpLevel))
        return E_INVALIDARG;
    return S_OK;
}

// Locks separately from ProcessImpersonationLevel, so reading both is not one snapshot.
DWORD ProcessAuthenticationLevel()
{
    std::lock_guard lock(g_mutex);
    return g_authnLevel;
}

DWORD ProcessImpersonationLevel()
{
    std::lock_guard lock(g_mutex);
    return g_impLevel;
}

void ResetProcessSecurityForTests()
{
    std::lock_guard lock(g_mutex);
    // Lets the next CoInitializeSecurity succeed again.
    g_initialised = false;
    g_authnLevel = RPC_C_AUTHN_LEVEL_DEFAULT;
    g_impLevel = RPC_C_IMP_LEVEL_DEFAULT;
}
} // namespace zp::remote
