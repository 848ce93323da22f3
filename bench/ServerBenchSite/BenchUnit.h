// One control unit for a bench that runs the server's element code in its own process: the server's
// settings (database, server address, the unit's port-mapper port, the service account), a fresh central
// database in the bench's folder with the unit filed (its address, keeper started) and marked connected, the
// driver libraries registered in the bench's hives, and the element tree of the process (the unit a root of
// it) with the server's own token.
#pragma once

#include "bench/ServerBenchSite/BenchElementTree.h"

#include "Com/Types.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace zp::server
{
struct BenchUnitSettings
{
    const char* serverAddress = nullptr;
    const char* unitAddress = nullptr;
    std::uint16_t portMapper = 0;
    LONG token = 0;
    std::vector<const char*> driverModules;
};

// The unit's uid; 0 when a step failed (what failed is written to stderr).
LONG file_bench_unit(const std::filesystem::path& dir, const BenchUnitSettings& settings,
                     const std::shared_ptr<CBenchElementTree>& tree);
// The element tree and the token of the process given back.
void release_bench_unit();
} // namespace zp::server
