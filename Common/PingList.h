// The client's keep-alive list: every server object the client made, pinged through its ping interface
// (a facet with the one method Ping) on every pass, so that the servers keep the objects and the session.
// Entries keep their order; cookies count up from 0. The list holds no reference: an owner registers an
// object after creating it and unregisters it before releasing it. Main (GUI) thread.
//
// Each ping is one Modal call bounded by the site setting Zephrin.Client.PingTimeout (ms, default 10000), so
// the window keeps painting while a server is slow and a dead one costs one time-out per pass. An object
// without the ping interface, or one that does not answer, stays listed; a pass tells whether a ping could
// not reach its server (a transport failure, not a code a server answered), so that the client can show it.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <string>
#include <vector>

namespace zp::remote
{
class CRemoteObject;
}

class CPingList
{
public:
    struct Entry
    {
        DWORD dwCookie = 0;
        zp::remote::CRemoteObject* pObject = nullptr;
        std::string strPingIid;
    };

    DWORD Register(const std::string& pingIid, zp::remote::CRemoteObject* pObject);
    // Removes the first entry with the cookie; an unknown cookie changes nothing.
    void Unregister(DWORD dwCookie);
    // One pass over the entries, in order, to the end of the list as it is at each step. S_OK, or the first
    // failure of the pass by which a ping did not reach its server (IsUnreachableCode).
    HRESULT PingServers();
    // The codes of a call that never reached its server: refused, reset, lost or timed out.
    static bool IsUnreachableCode(HRESULT hr);
    // Forgets every entry (at exit); the objects are their owners'.
    void RemoveAll() { m_entries.clear(); }

    const std::vector<Entry>& Entries() const { return m_entries; }
    // The bound of one ping in milliseconds (the setting, read once per pass).
    static int PingTimeout();

private:
    std::vector<Entry> m_entries;
    DWORD m_nNextPingCookie = 0;
};
