// Security blankets and sink connections of the client's interface pointers, with their trace lines in the
// client log, and the client's configured account. Main (apartment) thread; no locks.
//
// Blankets: a pointer that answers IClientSecurity is queried and set through it; any other pointer (every
// proxy of the remoting layer) travels on the site's TLS link, whose blanket is the process's own level, and
// its blanket is set through CoSetProxyBlanket, which keeps the link as the site set it up.
#pragma once

#include "Com/Interfaces.h"
#include "Remote/Security.h"

#include <memory>
#include <string>

namespace ZPInterfaceHelper
{
// The proxy's blanket, the failing query's HRESULT, or (level NONE) the query's S_OK with nothing set.
// Otherwise the application's service, authorisation, principal, impersonation, identity and capabilities
// with the proxy's own level; the result is the set's.
HRESULT SetProxyBlanket(IUnknown* pProxy, COAUTHINFO* pAuthInfo);

// Advises the sink on the source's point for iid, setting the blanket on each pointer on the way. TRUE with
// the cookie when connected. With bKeepSinkRef FALSE the caller's reference to the sink passes to the
// connection.
BOOL ConnectionAdvise(IUnknown* pSource, COAUTHINFO* pAuthInfo, REFIID iid, IUnknown* pSink,
                      BOOL bKeepSinkRef, DWORD* pdwCookie);
// Unadvises the cookie; TRUE when disconnected. With bKeepSinkRef FALSE the caller gets its reference back.
BOOL ConnectionUnadvise(IUnknown* pSource, REFIID iid, IUnknown* pSink, BOOL bKeepSinkRef, DWORD dwCookie,
                        COAUTHINFO* pAuthInfo);

// The same for an object of another process (a proxy of the remoting layer) with the same trace lines: the
// point is found through the object's facet "IConnectionPointContainer" by the outgoing interface's name
// ("IHierarchyNotify"); the sink is an object this process exports (zp::remote::ExportObject), which the
// server calls back over this process's connection.
HRESULT SetProxyBlanket(const std::shared_ptr<Ice::ObjectPrx>& proxy, COAUTHINFO* pAuthInfo);
BOOL ConnectionAdvise(const std::shared_ptr<Ice::ObjectPrx>& source, COAUTHINFO* pAuthInfo,
                      const std::string& iid, const std::shared_ptr<Ice::ObjectPrx>& sink, DWORD* pdwCookie);
BOOL ConnectionUnadvise(const std::shared_ptr<Ice::ObjectPrx>& source, const std::string& iid, DWORD dwCookie,
                        COAUTHINFO* pAuthInfo);

// The value of HKEY_LOCAL_MACHINE keyPath (at most 255 bytes), empty when missing.
std::string GetLocalMachineRegString(const std::string& keyPath, const std::string& valueName);

// The client's account for its remote identity: the secrets "Extra1" (account) and "Extra2" (password)
// of the site's secrets store. Never in the registry, never logged. S_OK with both; E_FAIL when either is
// missing or empty or the store cannot be read (the client then refuses to start); the store's error text
// goes to errorText (it never holds a value).
HRESULT ReadServerInfoAccount(std::string& account, std::string& password, std::string& errorText);
} // namespace ZPInterfaceHelper
