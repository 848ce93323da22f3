// The caller's connection and its certificate.
#include "Remote/PeerIdentity.h"

#include <Ice/Connection.h>
#include <Ice/Exception.h>
#include <IceSSL/IceSSL.h>

#include <utility>

namespace zp::remote
{
namespace
{
// Each thread has its own slot, so reads and writes need no lock.
thread_local std::shared_ptr<Ice::Connection> t_dispatchConnection;
} // namespace

std::shared_ptr<Ice::Connection> DispatchConnectionOfThread()
{
    return t_dispatchConnection;
}

// std::exchange stores the new connection and keeps the one it replaces, so scopes nest: with A
// outside and B inside, the end of B puts A back. A scope must end on the thread that made it,
// inner ones first.
CDispatchConnectionScope::CDispatchConnectionScope(std::shared_ptr<Ice::Connection> connection)
    : m_previous(std::exchange(t_dispatchConnection, std::move(connection)))
{
}

CDispatchConnectionScope::~CDispatchConnectionScope()
{
    t_dispatchConnection = std::move(m_previous);
}

bool PeerHasCommonName(const Ice::Connection& connection, const std::string& commonName)
{
    try
    {
        // Connection infos are layered, TLS over TCP, so the walk goes down until it meets the TLS
        // layer. A plain link runs out of layers and ends at the final false.
        for (auto info = connection.getInfo(); info; info = info->underlying)
            if (auto tls = std::dynamic_pointer_cast<IceSSL::ConnectionInfo>(info))
            {
                // The peer's own certificate comes first in the chain.
                if (!tls->verified || tls->certs.empty() || !tls->certs.front())
                    return false;
                // The match is partial: the subject may hold further fields beside the CN.
                return tls->certs.front()->getSubjectDN().match("CN=" + commonName);
            }
    }
    catch (const Ice::Exception&)
    {
        // a connection that is gone tells nothing about its peer
    }
    return false;
}

bool IsSiteServerPeer(const std::shared_ptr<Ice::Connection>& connection)
{
    return !connection || PeerHasCommonName(*connection, kSiteServerCommonName);
}

std::string PeerAddressOf(const std::shared_ptr<Ice::Connection>& connection)
{
    if (!connection)
        return "in process";
    try
    {
        // On a TLS link the IP layer lies beneath the TLS one, hence the same walk down.
        for (auto info = connection->getInfo(); info; info = info->underlying)
            if (auto ip = std::dynamic_pointer_cast<Ice::IPConnectionInfo>(info))
                return ip->remoteAddress;
    }
    catch (const Ice::Exception&)
    {
    }
    return "an unknown address";
}
} // namespace zp::remote
