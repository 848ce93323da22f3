// Who is calling: the connection of the incoming call a thread dispatches, and whether its TLS peer is one of
// the site's own servers. The site's processes present the server certificate (issued by the site's
// authority, subject common name kSiteServerCommonName); client programs present the client certificate,
// which cannot be taken for it. A call without a connection (the process called an object of its own, or
// the thread serves no call at all) is the process itself.
#pragma once

#include <memory>
#include <string>

namespace Ice
{
class Connection;
}

namespace zp::remote
{
// The common name in the subject of the site's server certificate (deploy/icegrid/zp-icegrid).
inline constexpr const char* kSiteServerCommonName = "zp-site-server";

// The connection of the incoming call the calling thread dispatches (also across the calls an apartment
// serves while it waits); null outside a dispatch and for a collocated call.
std::shared_ptr<Ice::Connection> DispatchConnectionOfThread();

// True when the connection's TLS peer presented a certificate whose chain the link verified and whose
// subject has the common name. False for a plain link or one that is gone.
bool PeerHasCommonName(const Ice::Connection& connection, const std::string& commonName);

// True for the process itself (no connection) or a peer with the site's server certificate.
bool IsSiteServerPeer(const std::shared_ptr<Ice::Connection>& connection);

// The peer's address ("10.0.0.5"), or "in process" without a connection.
std::string PeerAddressOf(const std::shared_ptr<Ice::Connection>& connection);

// For the dispatch code: makes `connection` the calling thread's dispatch connection while it lives.
class CDispatchConnectionScope
{
public:
    explicit CDispatchConnectionScope(std::shared_ptr<Ice::Connection> connection);
    ~CDispatchConnectionScope();
    CDispatchConnectionScope(const CDispatchConnectionScope&) = delete;
    CDispatchConnectionScope& operator=(const CDispatchConnectionScope&) = delete;

private:
    std::shared_ptr<Ice::Connection> m_previous;
};
} // namespace zp::remote
