// The central server at the security server: its own login with the service account at start-up, the token
// it keeps for the process, and the report of a removed control unit.
//
// The account is the pair of secrets ZPServerAccount and ZPServerPassword in the site's secrets store; the
// password is never logged or shown, nor is the token. Any failure leaves the token 0: the server runs on
// and passes 0 where it passes its token.
#pragma once

#include "Com/HResult.h"

#include <string>

namespace zp::server
{
// The client version the central server logs in with.
inline constexpr const char* kServerClientVersion = "v2.7";

// server_login: creates SecurityLogin (ILoginEx) on this machine, keeps the object until server_logout,
// and logs in. S_OK when the login succeeded (the token is then non-zero); otherwise the failure (the
// secrets missing, the security server unreachable, or E_ACCESSDENIED for a refused login) and token 0.
// Apartment thread or plain thread; outgoing calls go through Modal.
HRESULT server_login();
// The server's token: 0 before a login and after a failed one.
long get_server_token();
// Releases the login object (which ends the server's session) and forgets the token.
void server_logout();

// The removal report of a control unit: ISecurityAdmin::QNBRemoved with the server token, the unit's uid
// in both of its places. The result is the call's, for the log; callers do not act on it.
HRESULT report_qnb_removed(long qnbUID);
} // namespace zp::server
