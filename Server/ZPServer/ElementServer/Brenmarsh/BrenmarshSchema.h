// The schema of the central element database: the version a new database gets and the migrations that
// EvolveDB runs on an older one (each in its own transaction). Classes that change the stored form add
// their migration here with the next version.
#pragma once

#include "ObjectStore/Database.h"

#include <span>

namespace zp::server
{
inline constexpr int kBrenmarshSchemaVersion = 2;

std::span<const zp::objectstore::Migration> BrenmarshMigrations();
} // namespace zp::server
