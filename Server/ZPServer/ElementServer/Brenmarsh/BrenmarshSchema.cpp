// The central element database's migrations.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshSchema.h"

#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"

namespace zp::server
{
std::span<const zp::objectstore::Migration> BrenmarshMigrations()
{
    // Version 1 is the first stored form. Version 2 adds the default monitoring plan under "mpDefaultRoot"
    // (a database made since DBINIT gave it the root already keeps its plan).
    static const zp::objectstore::Migration migrations[] = {
        {2, "v2_default_plan_root", [](zp::objectstore::Transaction& tx) { (void)create_default_plan(tx); }},
    };
    return migrations;
}
} // namespace zp::server
