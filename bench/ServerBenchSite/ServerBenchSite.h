// The surroundings of the central server for a bench that runs the server's code in its own process: the
// process's hives and secrets in a temporary folder of its own, the remoting layer with the main thread as
// its apartment (it serves the fakes while a method waits for them), COM, a permission fake that grants one
// token every right, and a recording event log, both in the interface cache. Everything is undone in reverse
// order when the site ends, the folder removed last.
#pragma once

#include "Remote/MessageLoop.h"

#include <Ice/Proxy.h>

#include <filesystem>
#include <memory>

namespace zp::server
{
class CServerInterfaceCache;

class CServerBenchSite
{
public:
    // `name` names the program and the folder ("zp-<name>-<pid>"); the remoting layer listens on `host`.
    CServerBenchSite(const char* name, const char* host, int grantedToken);
    ~CServerBenchSite();
    CServerBenchSite(const CServerBenchSite&) = delete;
    CServerBenchSite& operator=(const CServerBenchSite&) = delete;

    // False when a step failed; what failed is written to stderr.
    bool ok() const { return m_ok; }
    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    zp::remote::CMessageLoop m_loop;
    bool m_remote = false;
    bool m_com = false;
    bool m_ok = false;
    std::shared_ptr<Ice::ObjectPrx> m_permission;
    std::shared_ptr<Ice::ObjectPrx> m_log;
    std::unique_ptr<CServerInterfaceCache> m_cache;
};
} // namespace zp::server
