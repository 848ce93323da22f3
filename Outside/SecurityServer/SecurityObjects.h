// The security server's classes as the remoting layer serves them: one maker per class id, each object with
// its interfaces and IZephrinPingSS as facets, all over one CSecurityGuard and its CSecurityStore (null when
// the database could not be opened: every call then answers CALL_NO_DATABASE_EXISTS). Objects run on the
// multithreaded pool; every call that carries a token or a password is answered asynchronously (the guard
// may delay it).
#pragma once

#include "Remote/ServerObjects.h"

#include <memory>

namespace zp::security
{
class CSecurityGuard;

// Registers the class objects of SecurityLogin, SecurityPermissionCheck, SecuritySession, SecurityQuery,
// SecurityAdmin and ServerDateTime. Call before RunServer; the guard must outlive the server run.
HRESULT RegisterSecurityClasses(std::shared_ptr<CSecurityGuard> guard);

// One object of the class (for tests that serve the classes in process). guard may be null: every call
// then answers CALL_NO_DATABASE_EXISTS.
HRESULT MakeSecurityObject(REFCLSID clsid, const std::shared_ptr<CSecurityGuard>& guard,
                           zp::remote::CObjectFacets& made);
} // namespace zp::security
