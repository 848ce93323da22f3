// The system configuration report of a large site, each beside its bare counterpart, in the client's test
// site with the fake central server of tests/Yarrowfen as the central server (99 units, each with 15 cards
// of 8 ports) and the test document as the report program:
//   BM_SystemReport  CHierarchyReport::WriteSystemConfigReport on the Qt apartment: the server's answers
//                    through the front, the document created, the whole stream sent, published
//   BM_BareStream    the same stream of calls (as the first report recorded it) sent by a bare Ice client
//                    from a plain thread to a plain servant of the same program, one call after the other
// Reports only; bench/Aldmoor/README.md has the figures.
#include "BenchClientSite.h"
#include "ClientTestSite.h"
#include "ReportsTestSupport.h"

#include "Client/Aldmoor/Reports/HierarchyReport.h"
#include "Common/ClientSession.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibRecords.h"
#include "Carrowmoss.h"
#include "TestDocument.h"

#include <benchmark/benchmark.h>
#include <Ice/Communicator.h>
#include <Ice/Initialize.h>
#include <Ice/Properties.h>
#include <Ice/Proxy.h>
#include <IceSSL/OpenSSL.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QApplication>

#include <cstdio>
#include <thread>

namespace
{
using namespace zp::client::test;
using namespace zp::client::test::reports;
namespace B = Zephrin::Brenmarsh;
namespace T = Zephrin::YarrowfenTest;

constexpr int kBenchUnits = 99;
constexpr int kBenchCards = 15;

std::unique_ptr<CReportStreams> g_streams;
std::vector<std::string> g_stream;
std::shared_ptr<Zephrin::Carrowmoss::IReportDocumentPrx> g_bare;

void BM_SystemReport(benchmark::State& state)
{
    for (auto _ : state)
    {
        g_streams->Clear();
        CHierarchyReport report;
        report.WriteSystemConfigReport();
    }
    const auto streams = g_streams->Streams();
    if (streams.size() != 1 || streams[0].empty() || streams[0].back() != "IReportDocument.PublishReport(20)")
    {
        state.SkipWithError("no complete report");
        return;
    }
    g_stream = streams[0];
    state.counters["calls"] = static_cast<double>(g_stream.size());
}
BENCHMARK(BM_SystemReport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The text of a recorded argument ("..." with \ and " escaped).
std::string Unquote(const std::string& args)
{
    std::string text;
    for (size_t i = 1; i + 1 < args.size(); ++i)
    {
        if (args[i] == '\\' && i + 2 < args.size())
            ++i;
        text += args[i];
    }
    return text;
}

void SendBare(const std::string& line)
{
    const auto open = line.find('(');
    const std::string op = line.substr(8, open - 8);
    const std::string args = line.substr(open + 1, line.size() - open - 2);
    auto& r = *g_bare;
    if (op == "AddCell")
        (void)r.AddCell(Unquote(args));
    else if (op == "AddHeader")
        (void)r.AddHeader(Unquote(args));
    else if (op == "AddFooter")
        (void)r.AddFooter(Unquote(args));
    else if (op == "AddTextBlock")
        (void)r.AddTextBlock(Unquote(args));
    else if (op == "AddTitle")
        r.AddTitle(Unquote(args));
    else if (op == "StartTable")
        (void)r.StartTable();
    else if (op == "StartRow")
        (void)r.StartRow();
    else if (op == "EndRow")
        (void)r.EndRow();
    else if (op == "EndTable")
        (void)r.EndTable();
    else if (op == "StartRepeat")
        r.StartRepeat();
    else if (op == "EndRepeat")
        r.EndRepeat();
    else if (op == "EndData")
        (void)r.EndData();
    else if (op == "InitReport")
        (void)r.InitReport();
    else if (op == "PublishReport")
        (void)r.PublishReport(static_cast<short>(std::stoi(args)));
}

void BM_BareStream(benchmark::State& state)
{
    if (g_stream.empty() || !g_bare)
    {
        state.SkipWithError("no recorded stream");
        return;
    }
    for (auto _ : state)
    {
        std::thread sender(
            []
            {
                for (const auto& line : g_stream)
                    SendBare(line);
            });
        sender.join();
    }
    state.counters["calls"] = static_cast<double>(g_stream.size());
}
BENCHMARK(BM_BareStream)->Unit(benchmark::kMillisecond)->Iterations(3);

// The site's records: 99 units, each with 15 cards of 8 ports.
bool SetLargeSite(CFakeCentralControl& control)
{
    B::QNBInfoSeq units;
    for (int u = 1; u <= kBenchUnits; ++u)
        units.push_back(
            B::QNBINFO{1, 1, 1, "Unit " + std::to_string(u), "Hub", "SN", "Rev", "10.1.0.1", "", u});
    HRESULT hr = control.Do([&](T::IFakeCentralPrx& c) { c.SetUnits(0, "10.0.0.1", units); });
    for (int u = 1; u <= kBenchUnits && SUCCEEDED(hr); ++u)
    {
        B::JBNInfoSeq cards(16, B::JBNINFO{4, "", 0, 0, 0, "", 0.0, "", "", 0});
        for (int s = 1; s <= kBenchCards; ++s)
            cards[static_cast<size_t>(s)] =
                B::JBNINFO{2, "JBN2", 1, 1, 1, "Card " + std::to_string(s), 73000.0, "CSN", "C", u * 100 + s};
        hr = control.Do([&](T::IFakeCentralPrx& c) { c.SetCards(u, 0, 16, cards); });
        for (int s = 1; s <= kBenchCards && SUCCEEDED(hr); ++s)
        {
            B::JBNPortInfoSeq ports;
            for (int p = 1; p <= 8; ++p)
                ports.push_back(
                    B::JBNPORTINFO{1, 1, 1, 1, "Port " + std::to_string(p), "Node", 0.5, 3.0, "1.0", p});
            hr = control.Do([&](T::IFakeCentralPrx& c) { c.SetPorts(u * 100 + s, 0, ports); });
        }
    }
    return SUCCEEDED(hr);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    auto site =
        std::make_unique<CClientTestSite>(std::vector<std::string>{}, std::string(), FakeCentralLine());
    if (!site->Ready())
        return 1;
    g_streams = std::make_unique<CReportStreams>(site->Path() / "reports");
    if (FAILED(StartClient()) || !RegisterReportDocument())
        return 1;
    // The client's session as the report reads it: the site's server, token 0 (the fake checks none).
    CBenchClientSession session;
    InstallClientSessionProvider(&session);
    CFakeCentralControl control;
    if (FAILED(control.Connect()) || !SetLargeSite(control))
        return 1;
    // The bare servant of a document program of its own, reached from a plain communicator that checks the
    // program's client certificate as the document links do.
    ::setenv("ZP_TEST_DOCUMENT_BARE", "1", 1);
    std::shared_ptr<zp::remote::CRemoteObject> bareDocument;
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(zp::remote::CreateAutomationDocument(Zephrin::Carrowmoss::ProgIDReportDocument,
                                                    "ITestDocument", &bareDocument, &itf)))
        return 1;
    ::unsetenv("ZP_TEST_DOCUMENT_BARE");
    std::string bareProxy;
    (void)zp::remote::Modal(
        [&]
        {
            bareProxy = Ice::uncheckedCast<ZpTest::Automation::ITestDocumentPrx>(itf)->BareProxy();
            return S_OK;
        });
    Ice::InitializationData init;
    init.properties = zp::remote::CRemoteRuntime::Communicator()->getProperties()->clone();
    init.properties->setProperty("IceSSL.TrustOnly.Client", "CN=zp-site-client");
    auto plain = Ice::initialize(init);
    if (auto plugin = std::dynamic_pointer_cast<IceSSL::OpenSSL::Plugin>(
            plain->getPluginManager()->getPlugin("IceSSL")))
        SSL_CTX_set_purpose(plugin->getContext(), X509_PURPOSE_SSL_CLIENT);
    g_bare = Ice::uncheckedCast<Zephrin::Carrowmoss::IReportDocumentPrx>(plain->stringToProxy(bareProxy),
                                                                         "IReportDocument");
    benchmark::RunSpecifiedBenchmarks();
    g_bare = nullptr;
    plain->destroy();
    bareDocument.reset();
    control.Release();
    InstallClientSessionProvider(nullptr);
    StopClient();
    g_streams.reset();
    site.reset();
    return 0;
}
