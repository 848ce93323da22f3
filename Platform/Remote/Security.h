// Process and proxy security in the call forms the system's code uses. What they mean here: every link of a
// site is TLS with the site's certificate authority (or plain TCP when the site says so), set up by the run
// time from the site's settings; a peer without a certificate of that authority reaches nothing. The levels
// given are checked and kept, but they cannot lower the site's protection, and the identity of a COAUTHINFO
// is not sent anywhere (the certificate is the caller's identity), so no account or password travels.
#pragma once

#include "Com/Interfaces.h"

#include <memory>

namespace Ice
{
class ObjectPrx;
}

inline constexpr DWORD RPC_C_AUTHN_NONE = 0;
inline constexpr DWORD RPC_C_AUTHN_WINNT = 10;
inline constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFFu;
inline constexpr DWORD RPC_C_AUTHZ_NONE = 0;

inline constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_CONNECT = 2;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_PKT = 4;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_INTEGRITY = 5;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;

inline constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
inline constexpr DWORD RPC_C_IMP_LEVEL_ANONYMOUS = 1;
inline constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
inline constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr DWORD RPC_C_IMP_LEVEL_DELEGATE = 4;

inline constexpr DWORD EOAC_NONE = 0;
inline constexpr ULONG SEC_WINNT_AUTH_IDENTITY_ANSI = 1;

inline constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119u);

struct COAUTH_IDENTITY
{
    LPOLESTR User = nullptr;
    ULONG UserLength = 0;
    LPOLESTR Domain = nullptr;
    ULONG DomainLength = 0;
    LPOLESTR Password = nullptr;
    ULONG PasswordLength = 0;
    ULONG Flags = 0;
};

struct COAUTHINFO
{
    DWORD dwAuthnSvc = RPC_C_AUTHN_DEFAULT;
    DWORD dwAuthzSvc = RPC_C_AUTHZ_NONE;
    LPOLESTR pwszServerPrincName = nullptr;
    DWORD dwAuthnLevel = RPC_C_AUTHN_LEVEL_DEFAULT;
    DWORD dwImpersonationLevel = RPC_C_IMP_LEVEL_DEFAULT;
    COAUTH_IDENTITY* pAuthIdentityData = nullptr;
    DWORD dwCapabilities = EOAC_NONE;
};

// Once per process, before the first remote call: E_INVALIDARG for a level outside the platform's range,
// RPC_E_TOO_LATE for a second call; the other arguments are not used.
HRESULT CoInitializeSecurity(void* pSecDesc, LONG cAuthSvc, void* asAuthSvc, void* pReserved1,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList, DWORD dwCapabilities,
                             void* pReserved3);

// The blanket of one proxy: E_INVALIDARG for a null proxy or a level outside the range, else S_OK. A blanket
// without authentication (the side servers' fallback after 0x800706D3) is accepted and changes nothing: that
// failure does not arise on these links.
HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc, LPOLESTR pServerPrincName,
                          DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthInfo, DWORD dwCapabilities);

namespace zp::remote
{
HRESULT CoSetProxyBlanket(const std::shared_ptr<Ice::ObjectPrx>& proxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                          LPOLESTR pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthInfo,
                          DWORD dwCapabilities);

// The levels given to CoInitializeSecurity (RPC_C_AUTHN_LEVEL_DEFAULT / RPC_C_IMP_LEVEL_DEFAULT before).
DWORD ProcessAuthenticationLevel();
DWORD ProcessImpersonationLevel();
// For tests: forgets the process's CoInitializeSecurity.
void ResetProcessSecurityForTests();
} // namespace zp::remote
