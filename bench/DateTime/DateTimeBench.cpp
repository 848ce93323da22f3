// Costs of the date-time paths that servers run per event: the bias lookup (zone read afresh at every call,
// from a rule put in place or from TZ and its zone file), local conversion, texts and time_t.
// Run: DateTimeBench [--benchmark_filter=...]. The zone file case needs /usr/share/zoneinfo/Europe/Berlin.
#include "Common/ZPDateTime.h"

#include "Time/TimeZone.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
constexpr const char* kRule = "CET-1CEST,M3.5.0,M10.5.0/3";

SYSTEMTIME Instant()
{
    SYSTEMTIME st{};
    st.wYear = 2026;
    st.wMonth = 7;
    st.wDay = 15;
    st.wHour = 12;
    return st;
}

void BM_BiasFromRule(benchmark::State& state)
{
    CScopedTimeZoneRule zone(kRule);
    const SYSTEMTIME st = Instant();
    for (auto _ : state)
        benchmark::DoNotOptimize(CZPDateTime::GetTimeZoneBias(st, FALSE));
}
BENCHMARK(BM_BiasFromRule);

// TZ names a zone file: each call reads TZ and compares the file's identity with the cached one.
void BM_BiasFromZoneFile(benchmark::State& state)
{
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    const SYSTEMTIME st = Instant();
    for (auto _ : state)
        benchmark::DoNotOptimize(CZPDateTime::GetTimeZoneBias(st, FALSE));
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
}
BENCHMARK(BM_BiasFromZoneFile);

void BM_LocalToUtc(benchmark::State& state)
{
    CScopedTimeZoneRule zone(kRule);
    const COleDateTime local(2026, 7, 15, 12, 0, 0);
    for (auto _ : state)
    {
        CZPDateTime value(local, TRUE);
        benchmark::DoNotOptimize(value.m_dtValue.m_dt);
    }
}
BENCHMARK(BM_LocalToUtc);

// The central server's event-time text: local long date and local time with seconds.
void BM_FormatEventTime(benchmark::State& state)
{
    CScopedTimeZoneRule zone(kRule);
    const CZPDateTime value(COleDateTime(2026, 7, 15, 12, 0, 0), FALSE);
    std::string date;
    std::string time;
    for (auto _ : state)
    {
        CZPDateTime::FormatDateOf(date, &value, FALSE, TRUE);
        CZPDateTime::FormatTimeOf(time, &value, TRUE, TRUE);
        benchmark::DoNotOptimize(date.data());
        benchmark::DoNotOptimize(time.data());
    }
}
BENCHMARK(BM_FormatEventTime);

void BM_GetTimeT(benchmark::State& state)
{
    const CZPDateTime value(COleDateTime(2038, 1, 19, 3, 14, 8), FALSE);
    for (auto _ : state)
        benchmark::DoNotOptimize(value.GetTimeT());
}
BENCHMARK(BM_GetTimeT);
} // namespace

BENCHMARK_MAIN();
