/*
 * Holds the central database's path name for the whole process, behind a flag that Init sets after
 * a successful read. The free functions forward to one static object, made on first use.
 */
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Registry/Registry.h"

namespace zp::server
{
HRESULT CServerGlobals::Init()
{
    if (m_initialised.load())
        return ZPS_E_ALREADY_INITIALIZED;
    std::string name;
    const LONG read = read_server_text(kDatabaseValue, name);
    if (read != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(read));
    m_databaseName = std::move(name);
    // Set last, so that a thread that sees the flag also sees the finished name.
    m_initialised.store(true);
    return S_OK;
}

HRESULT CServerGlobals::Cleanup()
{
    return m_initialised.load() ? S_OK : ZPS_E_NOT_INITIALIZED;
}

const char* CServerGlobals::DatabaseName() const
{
    return m_initialised.load() ? m_databaseName.c_str() : nullptr;
}

CServerGlobals& server_globals()
{
    static CServerGlobals globals;
    return globals;
}

HRESULT server_globals_init()
{
    return server_globals().Init();
}

HRESULT server_globals_cleanup()
{
    return server_globals().Cleanup();
}

const char* get_database_name()
{
    return server_globals().DatabaseName();
}
} // namespace zp::server
