#include "Server/ZPServer/ElementServer/ManagerFrame/TrustedCaller.h"

#include "Log/Log.h"

#include <Ice/Connection.h>
#include <Ice/Current.h>
#include <Ice/Exception.h>
#include <IceSSL/IceSSL.h>

#include <memory>
#include <string>

namespace zp::server
{
namespace
{
// The TLS layer of a connection's information, or null when the link has none.
std::shared_ptr<IceSSL::ConnectionInfo> TlsInfo(Ice::ConnectionInfoPtr info)
{
    for (; info; info = info->underlying)
        if (auto tls = std::dynamic_pointer_cast<IceSSL::ConnectionInfo>(info))
            return tls;
    return nullptr;
}

bool IsBackupClient(const Ice::Connection& connection)
{
    try
    {
        const auto tls = TlsInfo(connection.getInfo());
        if (!tls || !tls->verified || tls->certs.empty() || !tls->certs.front())
            return false;
        // The peer's own certificate comes first in the chain.
        return tls->certs.front()->getSubjectDN().match(std::string("CN=") + kBackupClientCommonName);
    }
    catch (const Ice::Exception&)
    {
        return false; // a connection that is gone tells nothing about its peer
    }
}

// The peer's address and port, for the log.
std::string Peer(const Ice::Connection& connection)
{
    try
    {
        for (auto info = connection.getInfo(); info; info = info->underlying)
            if (auto ip = std::dynamic_pointer_cast<Ice::IPConnectionInfo>(info))
                return ip->remoteAddress + ":" + std::to_string(ip->remotePort);
    }
    catch (const Ice::Exception&)
    {
    }
    return "an unknown peer";
}
} // namespace

HRESULT check_trusted_caller(const Ice::Current& current, TrustedCallers form)
{
    if (!current.con)
        return S_OK;
    if (form == TrustedCallers::OwnThreadsOrBackupClient && IsBackupClient(*current.con))
        return S_OK;
    const std::string peer = Peer(*current.con);
    zp::log::Write(zp::log::Level::Warning, "trusted callers", "refused %s from %s: not a caller of %s",
                   current.operation.c_str(), peer.c_str(),
                   form == TrustedCallers::OwnThreads ? "this server's own threads"
                                                      : "this server's own threads or the backup client");
    return E_ACCESSDENIED;
}
} // namespace zp::server
