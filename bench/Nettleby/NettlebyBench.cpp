// The cost of a notice and of a broadcast through Nettleby (run by IceGrid in a temporary site with the
// scripted security server):
//   Notice10       SendMessage to 10 address-book entries, until the SMTP sink has written the mail
//   BareCurl10     the same message text to the same 10 recipients, sent by plain libcurl calls in this
//                  process, until the sink has written it
//   Broadcast20    SendBroadcast made by this process on a BroadcastMessage object of its own (no sinks):
//                  Nettleby calls the one sink of each of 20 recorder clients, one after the other
//   Bare20         beside it, like for like: one call by this process into a single-threaded server in the
//                  same site (the events test server's BareCalls), which makes 20 plain calls to a sink of
//                  each of the same 20 recorder clients, one after the other, each over that client's own
//                  connection, through Modal as Nettleby's calls are
//   Broadcast20FromAClient  SendBroadcast from one of the 20 clients (its command pipe's round trip included)
#include "Server/ZPNettleby/NettlebyIds.h"
#include "Server/ZPNettleby/SMTPMailer.h"

#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "EventSourceObject.h"
#include "NETTLEBYLib.h"
#include "RecorderProcess.h"
#include "SideServerEventsTest.h"
#include "SideServerSite.h"
#include "SmtpSinkProcess.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <Ice/Proxy.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::nettleby;
namespace N = Zephrin::Nettleby;

// Prepare adds this many address-book entries to g_keys, and SendMessage is given the same number
// as its count, so the two have to stay equal.
constexpr int kRecipients = 10;
constexpr int kClients = 20;
const std::string kText = "QNB 12 is offline\r\nSeverity: major\r\n";

std::unique_ptr<zp::testing::CSmtpSinkProcess> g_sink;
std::filesystem::path g_sinkFolder;
// Number of the last mail waited for, shared by both mail benchmarks. Each mail sent has to be
// matched by one NextMail call; an unmatched mail would leave a file behind that satisfies the
// next wait at once and spoils the timing.
int g_mails = 0;
std::shared_ptr<N::IMessageServerPrx> g_messages;
N::AddressInfoSeq g_keys;
// Make puts the object behind each proxy here, so objects stay referenced while the benchmarks use
// their proxies. The list is emptied in main before the runtime is shut down.
std::vector<std::shared_ptr<CRemoteObject>> g_objects;
std::vector<std::unique_ptr<zp::sideserver::test::CRecorderProcess>> g_clients;
std::shared_ptr<N::IBroadcastMessagePrx> g_broadcast;
std::shared_ptr<ZpSideEventsTest::ITestEventSourcePrx> g_bare;

// Waits until the sink has written its next mail.
bool NextMail()
{
    char name[32];
    // The counter is raised before it is used, so the first mail awaited is mail-0001.txt and the
    // second mail-0002.txt.
    std::snprintf(name, sizeof name, "mail-%04d.txt", ++g_mails);
    const auto file = g_sinkFolder / name;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(file))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The poll interval is part of the measured time, at least 200 microseconds whenever the
        // file is not there on the first look. Both mail benchmarks wait this way, so they stay
        // comparable.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Upload callback for libcurl. The user pointer is a pair of the text and the offset already sent;
// each call copies the next piece and moves the offset on. With a text of 1000 bytes and a buffer
// of 600, the calls return 600, 400 and then 0, and the 0 tells libcurl that the mail is complete.
size_t Read(char* buffer, size_t size, size_t count, void* user)
{
    auto* text = static_cast<std::pair<const std::string*, size_t>*>(user);
    const size_t n = std::min(size * count, text->first->size() - text->second);
    std::memcpy(buffer, text->first->data() + text->second, n);
    text->second += n;
    return n;
}

void BM_Notice10(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Starts at a failing value, so a call that succeeds without setting rc is still counted
        // as an error.
        int rc = -1;
        // NextMail comes last in the condition: when the call fails no mail is awaited, and the
        // mail counter does not advance.
        if (FAILED(Modal([&] { return g_messages->SendMessage(101, kRecipients, g_keys, kText, rc); })) ||
            rc != 0 || !NextMail())
        {
            state.SkipWithError("the notice failed");
            return;
        }
    }
}

void BM_BareCurl10(benchmark::State& state)
{
    // The mailer and recipient list are built once, outside the timed loop. The message text is
    // made inside it, so composing the mail counts towards the bare send.
    CSMTPMailer mail;
    mail.SetSender("donotreply@example.test");
    mail.SetHostName("bench");
    mail.SetSubject("Event Notification");
    mail.SetBody(kText);
    std::vector<MailRecipient> recipients;
    for (int i = 0; i < kRecipients; ++i)
        recipients.push_back({"Recipient " + std::to_string(i), "r" + std::to_string(i) + "@example.test"});
    // For SMTP, libcurl takes the path of the URL as the name to announce in its greeting, here
    // "bench".
    const std::string url = "smtp://127.0.0.1:" + std::to_string(g_sink->Port()) + "/bench";
    for (auto _ : state)
    {
        const std::string text = mail.MessageText(recipients);
        // A new handle for each mail means that every iteration opens its own SMTP connection; a
        // handle kept across iterations could reuse the connection and measure less work.
        CURL* curl = curl_easy_init();
        curl_slist* rcpt = nullptr;
        for (const auto& r : recipients)
            rcpt = curl_slist_append(rcpt, ("<" + r.address + ">").c_str());
        // Holds a pointer to text and the read offset, so it is made anew at offset 0 for each
        // mail and must outlive curl_easy_perform.
        std::pair<const std::string*, size_t> upload{&text, 0};
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<donotreply@example.test>");
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, Read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        const CURLcode code = curl_easy_perform(curl);
        // libcurl does not copy the recipient list, so it may be freed only after the transfer has
        // finished.
        curl_slist_free_all(rcpt);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK || !NextMail())
        {
            state.SkipWithError("the bare send failed");
            return;
        }
    }
}

void BM_Broadcast20(benchmark::State& state)
{
    for (auto _ : state)
    {
        int result = -1;
        if (FAILED(Modal([&] { return g_broadcast->SendBroadcast(101, "bench", result); })) || result != 0)
        {
            state.SkipWithError("the broadcast failed");
            return;
        }
    }
}

void BM_Bare20(benchmark::State& state)
{
    for (auto _ : state)
        if (FAILED(Modal([&] { return g_bare->BareCalls(1); })))
        {
            state.SkipWithError("the bare calls failed");
            return;
        }
}

void BM_Broadcast20FromAClient(benchmark::State& state)
{
    // The reply is tested only for its beginning: rfind with position 0 matches at the start or
    // not at all, and whatever follows the two zero results is ignored.
    for (auto _ : state)
        if (g_clients[0]->Send("broadcast O 101 bench").rfind("broadcast 0x00000000 0", 0) != 0)
        {
            state.SkipWithError("the broadcast failed");
            return;
        }
}
// Much of the work happens in other processes, so these benchmarks are timed by the wall clock;
// the CPU time of this process would leave that work out.
BENCHMARK(BM_Notice10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurl10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Broadcast20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Bare20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Broadcast20FromAClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Creates an object of the class and returns its proxy for one facet, or null on failure. The cast
// is unchecked, so nothing here verifies that Prx and the facet name belong together; the caller
// must pair them correctly.
template <class Prx> std::shared_ptr<Prx> Make(REFCLSID clsid, const std::string& facet)
{
    RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    std::shared_ptr<CRemoteObject> object;
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &object)) || !qi.itf)
        return nullptr;
    g_objects.push_back(object);
    return Ice::uncheckedCast<Prx>(qi.itf);
}

// Sets up everything the benchmarks use and returns false at the first step found to fail. The
// order matters: the database path is in the registry before Nettleby runs with -DBINIT, and the
// sink is running before its port goes into the mail settings.
bool Prepare(const std::filesystem::path& site)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, key) !=
            ERROR_SUCCESS ||
        key.WriteString(kNotificationDatabaseValue, (site / "databases" / "ZPNotification.db").string()) !=
            ERROR_SUCCESS)
        return false;
    // The single quotes keep a program path with spaces in one piece for the shell.
    if (std::system("'" ZP_NETTLEBY_BIN_DIR "/Nettleby' -DBINIT") != 0)
        return false;
    g_sinkFolder = site / "smtp";
    g_sink = std::make_unique<zp::testing::CSmtpSinkProcess>(g_sinkFolder);
    if (g_sink->Port() == 0)
        return false;
    auto book = Make<N::IAddressListServerPrx>(CLSID_AddressListServer, "IAddressListServer");
    auto settings = Make<N::IMailServerPropertiesPrx>(CLSID_MailServerProperties, "IMailServerProperties");
    g_messages = Make<N::IMessageServerPrx>(CLSID_NettlebyMessageServer, "IMessageServer");
    if (!book || !settings || !g_messages)
        return false;
    int rc = -1;
    if (FAILED(settings->SetProperties(101, {"127.0.0.1", "example.test", static_cast<short>(g_sink->Port())},
                                       rc)))
        return false;
    for (int i = 0; i < kRecipients; ++i)
    {
        N::ADDRESS_INFO info;
        if (FAILED(book->AddAddress(
                101, {"Recipient " + std::to_string(i), "r" + std::to_string(i) + "@example.test"}, info,
                rc)))
            return false;
        // The returned entries are kept in order of creation, as the recipient keys that
        // BM_Notice10 sends to.
        g_keys.push_back(info);
    }
    g_broadcast = Make<N::IBroadcastMessagePrx>(CLSID_BroadcastMessage, "IBroadcastMessage");
    // This has to remain the last Make call before bareObject is read, because that line takes the
    // newest entry of g_objects to be this object.
    g_bare = Make<ZpSideEventsTest::ITestEventSourcePrx>(zp::sideserver::test::CLSID_EventSourceSta,
                                                         "ITestEventSource");
    if (!g_broadcast || !g_bare)
        return false;
    const std::string bareObject = g_objects.back()->Object()->ice_toString();
    for (int i = 0; i < kClients; ++i)
    {
        auto client = std::make_unique<zp::sideserver::test::CRecorderProcess>(site, ZP_NETTLEBY_RECORDER);
        // The chain stops at the first unexpected reply. Each client first gets a broadcast object
        // of its own with sink S advised on it, then attaches to the shared event source and
        // advises sink B there. One client can thus be reached by both the broadcast and the bare
        // calls.
        if (!client->Started() ||
            client->Send("create O " + StringFromGUID(CLSID_BroadcastMessage)) != "create O 0x00000000" ||
            client->Send("sink S message") != "sink S" ||
            client->Send("advise O IMessageOut S").rfind("advise S 0x00000000", 0) != 0 ||
            client->Send("attach E " + bareObject) != "attach E 0x00000000" ||
            client->Send("sink B events") != "sink B" ||
            client->Send("advisebare E B") != "advisebare 0x00000000" || client->Send("quiet") != "quiet")
            return false;
        g_clients.push_back(std::move(client));
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // One line per server, with the class ids it provides after "sta". Each class id that Make is
    // called with must appear here.
    const std::string manifest =
        "Nettleby Nettleby sta " + StringFromGUID(CLSID_BroadcastMessage) + " " +
        StringFromGUID(CLSID_AddressListServer) + " " + StringFromGUID(CLSID_NettlebyMessageServer) + " " +
        StringFromGUID(CLSID_MailServerProperties) + "\n" + "EventsSta zp_sideserver_events_server sta " +
        StringFromGUID(zp::sideserver::test::CLSID_EventSourceSta) + "\n";
    zp::server::test::CSideServerSite site(manifest, {"Zephrin.IdleExit=30"});
    if (!site.Started())
        return 1;
    site.WriteSecurityScript("check 101 * 1 0\n");
    // The runtime gets an argument list with just the program name, so the benchmark options in
    // argv are left for benchmark::Initialize.
    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    if (!Prepare(site.Path()))
    {
        std::fprintf(stderr, "bench: set-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Clients, proxies and objects are released while the runtime is still up, and only then is it
    // uninitialized. The site is a local of main and is destroyed after all of these.
    g_clients.clear();
    g_messages.reset();
    g_broadcast.reset();
    g_bare.reset();
    g_objects.clear();
    g_sink.reset();
    CRemoteRuntime::Uninitialize();
    return 0;
}
