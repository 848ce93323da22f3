// The central database as a maintenance switch holds it: the process globals initialised, the database (its
// registry name) open for update, and both ended again at the end of the scope. When the database cannot
// be opened the console shows "Sorry-unable to open database" under the switch's caption.
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"

#include "Com/HResult.h"

namespace zp::server
{
class CMaintenanceConsole;

class CMaintenanceDatabase
{
public:
    CMaintenanceDatabase(CMaintenanceConsole& console, const char* caption);
    ~CMaintenanceDatabase();
    CMaintenanceDatabase(const CMaintenanceDatabase&) = delete;
    CMaintenanceDatabase& operator=(const CMaintenanceDatabase&) = delete;

    bool Opened() const { return m_db != nullptr; }
    // S_OK when opened; otherwise the failure of the settings or ZPS_E_DATABASE_OPEN.
    HRESULT Result() const { return m_result; }
    const DatabasePtr& Handle() const { return m_db; }

private:
    DatabasePtr m_db;
    HRESULT m_result = S_OK;
};
} // namespace zp::server
