// Who may call the central server's methods that take no security token. Two forms:
//
// - own threads only: the call was made by this process on its own object (a collocated call, which has no
//   connection: Ice::Current::con is null);
// - own threads or the backup client: also a call on a connection whose TLS peer presented the site's
//   backup-client certificate (issued by the site's authority with the subject name below; the link's own
//   checks have verified the chain).
//
// Any other caller is refused with E_ACCESSDENIED, and the method does nothing:
//
//     if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreads); FAILED(hr))
//         return hr;
#pragma once

#include "Com/HResult.h"

namespace Ice
{
struct Current;
}

namespace zp::server
{
enum class TrustedCallers
{
    OwnThreads,
    OwnThreadsOrBackupClient,
};

// The common name in the subject of the site's backup-client certificate (deploy/icegrid/zp-icegrid).
inline constexpr const char* kBackupClientCommonName = "zp-site-backup-client";

// S_OK when the caller of `current` is trusted in the given form, else E_ACCESSDENIED (one log line with the
// operation and the peer).
HRESULT check_trusted_caller(const Ice::Current& current, TrustedCallers form);
} // namespace zp::server
