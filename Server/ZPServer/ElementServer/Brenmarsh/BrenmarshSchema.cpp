// The central element database's migrations.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshSchema.h"

namespace zp::server
{
std::span<const zp::objectstore::Migration> BrenmarshMigrations()
{
    // Version 1 is the first stored form: nothing to migrate yet.
    return {};
}
} // namespace zp::server
