// Costs of automation documents, each beside its bare counterpart, in one temporary site (TLS):
//   BM_CreateToFirstAnswer  creation by ProgID to the document's first answer (Echo), then the release
//   BM_SpawnToFirstLine     the same program started with posix_spawn until it writes one line to stdout
//   BM_DocumentCall         Echo on the document from a plain thread
//   BM_BareCall             Echo on a plain servant of the same program, on a plain communicator
// ZP_BENCH_TRANSPORT=tcp measures without TLS. Reports only; bench/Automation/README.md has the figures.
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "TestDocument.h"
#include "TestSite.h"
#include "ZpTesting.h"

#include <benchmark/benchmark.h>
#include <Ice/Communicator.h>
#include <Ice/Initialize.h>
#include <Ice/Properties.h>
#include <Ice/Proxy.h>
#include <IceSSL/OpenSSL.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Measures what an automation document adds to a bare process start and to a bare remote call.
// main builds a site in a scratch directory, registers the program under a ProgID and starts the
// client run time, in that order, since each step needs the one before. It then makes one document
// and a plain proxy into the same program, which the two call benchmarks share through globals.
// The two start benchmarks make their own document or process in each iteration.
extern char** environ;

namespace
{
using namespace zp::remote;
using ZpTest::Automation::ITestDocumentPrx;

constexpr const char* kProgId = "Zephrin.BenchDocument";
constexpr const char* kProgram = ZP_BIN_DIR "/zp-test-document";

void BM_CreateToFirstAnswer(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Declared inside the loop, so the release at the end of the body counts in the measure.
        std::shared_ptr<CRemoteObject> object;
        std::shared_ptr<Ice::ObjectPrx> itf;
        if (FAILED(CreateAutomationDocument(kProgId, "ITestDocument", &object, &itf)))
        {
            state.SkipWithError("creation failed");
            return;
        }
        auto document = Ice::uncheckedCast<ITestDocumentPrx>(itf);
        std::string answer;
        (void)Modal(
            [&]
            {
                answer = document->Echo("x");
                return S_OK;
            });
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_CreateToFirstAnswer)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SpawnToFirstLine(benchmark::State& state)
{
    std::vector<std::string> envText{"ZP_TEST_DOCUMENT_MODE=stdout-line"};
    // An inherited mode setting is left out, so the program sees only the one placed first.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ZP_TEST_DOCUMENT_MODE=", 0) != 0)
            envText.emplace_back(*e);
    // These pointers reach into the strings of envText, so they are taken only once that vector
    // has stopped growing.
    std::vector<char*> env;
    for (auto& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    static char automation[] = "-Automation";
    char* argv[] = {const_cast<char*>(kProgram), automation, nullptr};
    std::vector<pid_t> started;
    for (auto _ : state)
    {
        int out[2];
        if (::pipe(out) != 0)
        {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end; its copy of the read end is closed, as
        // only the parent reads.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, kProgram, &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent has closed its own write end by now, so a child that exits without a line
        // gives end of file instead of blocking the read. Reading single bytes stops the measure
        // at the newline; c then tells a full line from an early end.
        char c = 0;
        while (spawned == 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        {
        }
        ::close(out[0]);
        if (spawned != 0 || c != '\n')
        {
            state.SkipWithError("the program wrote no line");
            return;
        }
        // Collected here and waited for after the loop, so the programs' exit is not measured.
        started.push_back(pid);
    }
    for (const pid_t pid : started)
        ::waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_SpawnToFirstLine)->Unit(benchmark::kMillisecond)->Iterations(20);

// Keeps the shared document in use until main releases it after the benchmarks.
std::shared_ptr<CRemoteObject> g_object;
std::shared_ptr<ITestDocumentPrx> g_document;
std::shared_ptr<Ice::Communicator> g_plain;
std::shared_ptr<ITestDocumentPrx> g_bare;

void BM_DocumentCall(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string answer;
        (void)Modal(
            [&]
            {
                answer = g_document->Echo("x");
                return S_OK;
            });
        benchmark::DoNotOptimize(answer);
    }
}
// No fixed count, unlike the start benchmarks: calls are short, so the library picks the
// iterations.
BENCHMARK(BM_DocumentCall)->Unit(benchmark::kMicrosecond);

void BM_BareCall(benchmark::State& state)
{
    // Called directly, without Modal, so the difference from BM_DocumentCall includes the cost of
    // Modal.
    for (auto _ : state)
        benchmark::DoNotOptimize(g_bare->Echo("x"));
}
BENCHMARK(BM_BareCall)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zp::testing::ScratchDir site;
    const std::string path = site.path().string();
    const char* transport = std::getenv("ZP_BENCH_TRANSPORT");
    // Only the exact value "tcp" turns TLS off; unset or anything else gives "ssl".
    const std::string chosen = transport && std::string(transport) == "tcp" ? "tcp" : "ssl";
    if (!test::RunSiteScript({"certs", path}) || !test::RunSiteScript({"config", path, "4999", chosen}))
        return 1;
    ::setenv("ZP_SITE", path.c_str(), 1);
    // Runs after ZP_SITE is set, because the command inherits the environment and registers in
    // that site.
    const auto registered = test::RunCommand(std::string(kProgram) + " -Regserver " + kProgId +
                                             " '{5A0E0002-7E57-4C1A-9E11-0000000000F1}'");
    if (registered.status != 0)
    {
        std::fprintf(stderr, "%s", registered.output.c_str());
        return 1;
    }
    // Passes the program name alone, so the run time reads none of the benchmark's arguments.
    int iceArgc = 1;
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, argv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    ::setenv("ZP_TEST_DOCUMENT_BARE", "1", 1);
    // The variable is set around this creation only, so the documents BM_CreateToFirstAnswer makes
    // later are created without it.
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(CreateAutomationDocument(kProgId, "ITestDocument", &g_object, &itf)))
        return 1;
    ::unsetenv("ZP_TEST_DOCUMENT_BARE");
    g_document = Ice::uncheckedCast<ITestDocumentPrx>(itf);
    // The bare client: the run time's settings, checking the program's client certificate as the document
    // links do.
    Ice::InitializationData init;
    // A clone, so the changed trust setting does not touch the run time's own communicator.
    init.properties = CRemoteRuntime::Communicator()->getProperties()->clone();
    init.properties->setProperty("IceSSL.TrustOnly.Client", "CN=zp-site-client");
    g_plain = Ice::initialize(init);
    if (chosen == "ssl")
    {
        auto plugin = std::dynamic_pointer_cast<IceSSL::OpenSSL::Plugin>(
            g_plain->getPluginManager()->getPlugin("IceSSL"));
        // A TLS client by default expects a certificate meant for servers, and the program
        // presents a client one. OpenSSL copies the setting into each new connection, so it must
        // come before the first call.
        SSL_CTX_set_purpose(plugin->getContext(), X509_PURPOSE_SSL_CLIENT);
    }
    // The proxy travels as text and is rebuilt on the plain communicator, so its calls bypass the
    // run time.
    g_bare = Ice::uncheckedCast<ITestDocumentPrx>(g_plain->stringToProxy(g_document->BareProxy()));
    benchmark::RunSpecifiedBenchmarks();
    // Each proxy goes before what carries it: the bare one before its communicator is destroyed,
    // the document and its object before the run time ends.
    g_bare = nullptr;
    g_plain->destroy();
    g_document = nullptr;
    g_object = nullptr;
    CRemoteRuntime::Uninitialize();
    return 0;
}
