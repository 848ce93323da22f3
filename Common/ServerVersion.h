// The central server's version as its forwarding front reports it (ISystemControllerProperties::GetAll on
// SystemControllerManager, on the server machine chosen at login), so that the client switches features on
// only for servers new enough. Every call asks the server anew; a server that cannot be asked reads 0.0 SP0.
// Main (GUI) thread: the calls are modal.
#pragma once

#include "Com/Types.h"
#include "Common/ClientVersion.h"

// bNoToken: asks with the token -1 instead of the session's (before the login).
ZPServerVersion GetServerVersion(BOOL bNoToken);
BOOL IsServerVersionAtLeast(SHORT major, SHORT minor, SHORT servicePack);

// For tests: a version that GetServerVersion answers instead of asking the server (the old-server branches
// of the client on a site whose central server announces a newer one); null asks the server again.
void SetServerVersionOverride(const ZPServerVersion* pVersion);
