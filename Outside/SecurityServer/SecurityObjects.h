// The security server's classes as the remoting layer serves them: one maker per class id, each object with
// its interfaces and IZephrinPingSS as facets, all over one CSecurityStore (null when the database could not
// be opened: every call then answers CALL_NO_DATABASE_EXISTS). Objects run on the multithreaded pool.
#pragma once

#include "Remote/ServerObjects.h"

#include <memory>

namespace zp::security
{
class CSecurityStore;

// Registers the class objects of SecurityLogin, SecurityPermissionCheck, SecuritySession, SecurityQuery,
// SecurityAdmin and ServerDateTime. Call before RunServer; the store must outlive the server run.
HRESULT RegisterSecurityClasses(std::shared_ptr<CSecurityStore> store);

// One object of the class (for tests that serve the classes in process).
HRESULT MakeSecurityObject(REFCLSID clsid, const std::shared_ptr<CSecurityStore>& store,
                           zp::remote::CObjectFacets& made);
} // namespace zp::security
