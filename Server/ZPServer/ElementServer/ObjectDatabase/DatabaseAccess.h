// Opening, creating and maintaining the central server's databases by path name, with the server's result
// codes and its message texts. Most operations open the database at their start and close it at their end;
// the store pools connections, so that costs little.
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/ObjectDatabaseResults.h"

#include "ObjectStore/Database.h"

#include <memory>
#include <span>
#include <string>

namespace zp::server
{
using DatabasePtr = std::shared_ptr<zp::objectstore::Database>;

// Opens for update, or read-only in multi-version mode (the reader sees committed data and never blocks
// the writer). On failure `db` is null and the result is ZPS_E_DATABASE_OPEN; the reason is reported to the
// database error sink with the path.
[[nodiscard]] HRESULT open_database(const std::string& path, bool readOnly, DatabasePtr& db);
// DBINIT: a new empty database at `path` with file mode 0664, replacing an existing file, at the server's
// current schema version. ZPS_E_DATABASE_OPEN when it cannot be made.
[[nodiscard]] HRESULT create_database(const std::string& path, int schemaVersion, DatabasePtr& db);
// Forgets the handle; a null handle is fine.
void close_database(DatabasePtr& db);

// CompactDB: the database rewritten without its free space. S_OK, ZPS_E_DATABASE_OPEN or
// ZPS_E_DATABASE_EXCEPTION.
[[nodiscard]] HRESULT compact_database(const std::string& path);
// EvolveDB: the migrations above the stored schema version, in order. S_OK when the database was evolved,
// S_FALSE when no evolution was needed, ZPS_E_DATABASE_OPEN or ZPS_E_DATABASE_EXCEPTION (the database stays
// at the last version that was reached).
[[nodiscard]] HRESULT evolve_database(const std::string& path,
                                      std::span<const zp::objectstore::Migration> migrations);
// An online backup image of the committed state (the system controller's local backup).
[[nodiscard]] HRESULT backup_database(const std::string& path, const std::string& image);
} // namespace zp::server
