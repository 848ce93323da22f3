// Costs of the registry stand-in on the paths programs use: a read through an open key, the
// open-read-close that the client log does for every line, a write (whole-file rewrite with fsync) and
// the parse after another process changed the hive. Hives of 10 and 1000 values.
#include "Registry/HiveKey.h"
#include "Registry/HiveText.h"
#include "Registry/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{
// A scratch hive with `values` values under Software\Bench, the environment pointing at it.
class ScratchHive
{
public:
    explicit ScratchHive(int values)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zp-bench-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        // A file of its own per size, so that the process-wide hive cache starts cold for each.
        ::setenv("ZP_REG_HKLM", (m_dir / ("HKLM-" + std::to_string(values) + ".hive")).c_str(), 1);
        zp::reg::CHiveKey root;
        auto& key = root.FindOrAddSubKey("Software").FindOrAddSubKey("Bench");
        for (int i = 0; i < values; ++i)
        {
            const std::string text = "/srv/site/databases/value-" + std::to_string(i) + ".db";
            std::vector<BYTE> data(text.begin(), text.end());
            data.push_back(0);
            key.SetValue("Value" + std::to_string(i), REG_SZ, data);
        }
        m_text = zp::reg::CHiveText::Format(root, "", true);
        const std::string file = std::getenv("ZP_REG_HKLM");
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(m_text.data(), 1, m_text.size(), f);
        std::fclose(f);
    }
    ~ScratchHive()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        ::unsetenv("ZP_REG_HKLM");
    }
    const std::string& Text() const { return m_text; }

private:
    std::filesystem::path m_dir;
    std::string m_text;
};

void BM_QueryOpenKey(benchmark::State& state)
{
    ScratchHive hive(static_cast<int>(state.range(0)));
    HKEY key = nullptr;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Bench", 0, KEY_READ, &key);
    char buf[256];
    for (auto _ : state)
    {
        DWORD size = sizeof buf;
        benchmark::DoNotOptimize(
            RegQueryValueEx(key, "Value5", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size));
    }
    RegCloseKey(key);
}
BENCHMARK(BM_QueryOpenKey)->Arg(10)->Arg(1000);

void BM_OpenQueryClose(benchmark::State& state)
{
    ScratchHive hive(static_cast<int>(state.range(0)));
    char buf[256];
    for (auto _ : state)
    {
        HKEY key = nullptr;
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\bench", 0, KEY_QUERY_VALUE, &key);
        DWORD size = sizeof buf;
        benchmark::DoNotOptimize(
            RegQueryValueEx(key, "value5", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size));
        RegCloseKey(key);
    }
}
BENCHMARK(BM_OpenQueryClose)->Arg(10)->Arg(1000);

void BM_SetValue(benchmark::State& state)
{
    ScratchHive hive(static_cast<int>(state.range(0)));
    HKEY key = nullptr;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Bench", 0, KEY_ALL_ACCESS, &key);
    DWORD counter = 0;
    for (auto _ : state)
    {
        ++counter;
        benchmark::DoNotOptimize(
            RegSetValueEx(key, "Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&counter), 4));
    }
    RegCloseKey(key);
}
BENCHMARK(BM_SetValue)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ParseHive(benchmark::State& state)
{
    ScratchHive hive(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        zp::reg::CHiveKey root;
        zp::reg::CHiveTextError error;
        benchmark::DoNotOptimize(zp::reg::CHiveText::Parse(hive.Text(), root, error));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(hive.Text().size()));
}
BENCHMARK(BM_ParseHive)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
