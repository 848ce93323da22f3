// SiteRunBench: a cold ./zp run on an existing site (the node, the services, the simulator booted from its
// saved state, the unit found in the model) until the unit is on line, beside the IceGrid node alone
// (started with the site's application and stopped) in the same run. Whole processes; addresses
// 127.123.200.x.
//
//   build/bin/SiteRunBench [--runs N]
//
// Progress goes to stderr, the rows to stdout; the status is 0 when every run brought the unit on line.
#include "FreePort.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr const char* kServerAddress = "127.123.200.1";
constexpr const char* kUnitAddress = "127.123.200.2";

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Timed
{
    int status = -1;
    double toLine = -1; // seconds until the first output line holding the mark (-1: none)
    double toEnd = -1;  // seconds until the command ended
    std::string text;
};

// Runs the command, timing its end and its first line that holds mark.
Timed Time(const std::string& command, const std::string& mark = {})
{
    Timed timed;
    const auto start = Clock::now();
    FILE* pipe = ::popen(("(" + command + ") 2>&1 </dev/null").c_str(), "r");
    if (!pipe)
        return timed;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe))
    {
        timed.text += line;
        if (!mark.empty() && timed.toLine < 0 && std::string(line).find(mark) != std::string::npos)
            timed.toLine = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const int status = ::pclose(pipe);
    timed.toEnd = std::chrono::duration<double>(Clock::now() - start).count();
    timed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return timed;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
} // namespace

int main(int argc, char* argv[])
{
    int runs = 5;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
        {
            std::fprintf(stderr, "usage: SiteRunBench [--runs N]\n");
            return 2;
        }
    char pattern[] = "/tmp/zp-siterun-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string site = std::string(pattern) + "/site";
    const std::string top = ZP_SOURCE, build = ZP_BUILD;
    const std::uint16_t registry = zp::testing::FreePortOn(kServerAddress);
    const std::uint16_t portMapper = zp::testing::FreePortOn(kServerAddress);
    const std::string env =
        "cd " + Quoted(top) + " && env ZP_SITE=" + Quoted(site) + " ZP_BUILD_DIR=" + Quoted(build) +
        " ZP_REGISTRY_PORT=" + std::to_string(registry) + " ZP_SITE_HOST=" + kServerAddress +
        " ZP_SERVER_ADDRESS=" + kServerAddress + " ZP_SIM_ADDRESS=" + kUnitAddress +
        " ZP_PORTMAPPER_PORT=" + std::to_string(portMapper) + " ";
    const std::string run = env + "deploy/zp-run-site " + Quoted(top) + " " + Quoted(build);
    const std::string stop = env + "./zp stop";
    const std::string script = env + "deploy/icegrid/zp-icegrid ";
    const std::string onLine = "the unit at " + std::string(kUnitAddress) + ": uid";

    std::fprintf(stderr, "SiteRunBench: making the site in %s\n", site.c_str());
    const Timed first = Time(run, onLine);
    int status = 0;
    if (first.status != 0 || first.toLine < 0)
    {
        std::fprintf(stderr, "SiteRunBench: the first ./zp run failed:\n%s\n", first.text.c_str());
        status = 1;
    }
    (void)Time(stop);
    std::vector<double> node, unit, whole;
    for (int r = 0; status == 0 && r < runs; ++r)
    {
        const Timed bare = Time(script + "start " + Quoted(site));
        (void)Time(script + "stop " + Quoted(site));
        const Timed cold = Time(run, onLine);
        (void)Time(stop);
        if (bare.status != 0 || cold.status != 0 || cold.toLine < 0)
        {
            std::fprintf(stderr, "SiteRunBench: run %d failed:\n%s\n%s\n", r + 1, bare.text.c_str(),
                         cold.text.c_str());
            status = 1;
            break;
        }
        std::fprintf(stderr,
                     "SiteRunBench: run %d: node alone %.2f s, unit on line %.2f s, ./zp run %.2f s\n", r + 1,
                     bare.toEnd, cold.toLine, cold.toEnd);
        node.push_back(bare.toEnd);
        unit.push_back(cold.toLine);
        whole.push_back(cold.toEnd);
    }
    if (status == 0)
    {
        std::printf("first ./zp run (new site) to unit on line: %.2f s\n", first.toLine);
        std::printf("cold ./zp run to unit on line: median %.2f s, max %.2f s (%d runs)\n", Median(unit),
                    Max(unit), runs);
        std::printf("cold ./zp run to its end (the table printed): median %.2f s, max %.2f s\n",
                    Median(whole), Max(whole));
        std::printf("baseline: the IceGrid node alone with the application: median %.2f s, max %.2f s\n",
                    Median(node), Max(node));
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return status;
}
