// What LiveDataBench's main file lends the rows of its other source files: the element managers' fixture,
// the temporary site's settings, the viewer's plain communicator, the server's address and the scripted
// units' port-mapper port (both process-wide), and port manager objects served on the apartment. Each part
// registers itself once (a static of its file); its Begin runs on the main thread, the server's apartment,
// after the main file's elements are filed and before any row runs, and its End there after the last row.
#pragma once

#include "ElementManagerFixture.h"

#include <benchmark/benchmark.h>
#include <Ice/Communicator.h>
#include <Ice/Proxy.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::bench
{
// The element managers' fixture as the bench uses it: set up once, its helpers open.
class CLiveBenchFixture final : public zp::server::testing::ElementManagerTest
{
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    bool Failed() const { return HasFailure(); }
    using ElementManagerTest::AddElement;
    using ElementManagerTest::AddUnit;
    using ElementManagerTest::m_rights;
    using ElementManagerTest::With;
};

struct CLiveBenchWorld
{
    CLiveBenchFixture& fixture;
    std::filesystem::path site;
    Ice::CommunicatorPtr client;
    const char* server;
    std::uint16_t portMapperPort;
    LONG viewerToken;
    // A new JBNPortManager object served on the apartment, as the viewer's communicator reaches it (no facet
    // chosen); null when it could not be made.
    std::function<std::shared_ptr<Ice::ObjectPrx>()> servePortManager;
};

struct CLiveBenchPart
{
    std::string name;
    std::function<bool(CLiveBenchWorld&)> begin;
    std::function<void()> end;
};

std::vector<CLiveBenchPart>& LiveBenchParts();
// For a static of the part's file: `const bool registered = AddLiveBenchPart({...});`
bool AddLiveBenchPart(CLiveBenchPart part);
// The median, 99th percentile and maximum of samples in microseconds, as the latency rows' counters.
inline void ReportLatencies(benchmark::State& state, std::vector<double> us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    const auto at = [&](double q)
    { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
}

} // namespace zp::bench
