// The fake port manager of the enhanced-alarm tests: serves the central server's class JBNPortManager with
// IJBNPortProperties and answers GetJBNPortID from the line a test writes to <site>/portmanager-script.txt
// (read at every call):
//
//   answer HRESULT CARD PORT SYSTEM_CONTROLLER UNIT [DELAY_MS]
//
// (without a script: S_OK, card 1, port 1, 127.0.0.1, 127.0.0.1). Every call is appended to
// <site>/portmanager-calls.txt ("GetJBNPortID UID"). The other methods answer E_NOTIMPL. Test code only.
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibCards.h"

#include <Ice/Ice.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace helper::sedgefall_portmanager
{
namespace
{
using namespace zp::remote;
namespace B = Zephrin::Brenmarsh;

// The SedgefallPortManager line of the site manifest that SedgefallEnhancedAlarmTest writes
// carries the same id. Change both together, or activation of the class no longer leads to this
// process.
constexpr CLSID kCLSID_JBNPortManager = MakeGuid("{D3DFA510-92D1-11D2-856D-00E029212621}");

// Set in Main before the class is registered and only read afterwards, so the calls use it without
// a lock.
std::string g_site;
// Keeps the log lines and script reads of concurrent calls apart.
std::mutex g_mutex;

class CPortProperties final : public B::IJBNPortProperties
{
public:
    int GetAll(int, int, B::GENERALPROP&, B::PORTHARDWAREPROP&, B::NOTESPROP&, B::JBNSTATUSPROP&, int&, int&,
               const Ice::Current&) override
    {
        return E_NOTIMPL;
    }
    int SetAll(int, int, B::GENERALPROP, B::PORTHARDWAREPROP, B::NOTESPROP, B::JBNSTATUSPROP, B::GENERALPROP&,
               const Ice::Current&) override
    {
        return E_NOTIMPL;
    }
    int VerifyAndSetAll(int, int, int, B::GENERALPROP, B::PORTHARDWAREPROP, B::NOTESPROP, B::JBNSTATUSPROP,
                        B::GENERALPROP&, std::string&, const Ice::Current&) override
    {
        return E_NOTIMPL;
    }
    int GetVersionNumber(int, int, int&, const Ice::Current&) override { return E_NOTIMPL; }
    int PurgePerformance(int, int, int&, const Ice::Current&) override { return E_NOTIMPL; }
    int GetReportData(int, int, std::string&, std::string&, short&, short&, std::string&, double&, double&,
                      const Ice::Current&) override
    {
        return E_NOTIMPL;
    }
    int GetJBNPortID(int uid, int& card, int& port, std::string& systemController, std::string& unit,
                     const Ice::Current&) override
    {
        // Kept as text because a script may give the result in decimal or in hex. This and the
        // next lines are the defaults: a script line that ends early leaves them standing for the
        // words it lacks, so the usual line without DELAY_MS gives no delay.
        std::string hr = "0";
        int delayMs = 0;
        card = 1;
        port = 1;
        systemController = unit = "127.0.0.1";
        {
            std::lock_guard lock(g_mutex);
            std::ofstream(g_site + "/portmanager-calls.txt", std::ios::app) << "GetJBNPortID " << uid << "\n";
            std::ifstream in(g_site + "/portmanager-script.txt");
            std::string line;
            if (std::getline(in, line))
            {
                std::istringstream words(line);
                std::string kind;
                words >> kind >> hr >> card >> port >> systemController >> unit >> delayMs;
            }
        }
        // The lock is released by now, so two delayed calls wait side by side.
        // TwoConcurrentFetchesStoreTheRecordsOnce needs this to have both fetches under way
        // together.
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Base 0 accepts both "0" and "0x8001010A". The latter is 2147549450, too large for an
        // int, so it is parsed as unsigned long and cast, which keeps the bit pattern a caller
        // compares as an HRESULT.
        return static_cast<int>(std::stoul(hr, nullptr, 0));
    }
};
} // namespace

// The role's main (tests/Helpers/README.md).
int Main(int argc, char* argv[])
{
    if (const HRESULT hr = CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                                      ProcessRole::Server);
        FAILED(hr))
    {
        std::fprintf(stderr, "fake port manager: start failed: %s\n", HResultText(hr).c_str());
        return 1;
    }
    // Must precede the registration below: a call that came in earlier would log to a path without
    // the site.
    g_site = CRemoteRuntime::Setting("Zephrin.Site", ".");
    (void)CoRegisterClassObject(
        kCLSID_JBNPortManager,
        [](CObjectFacets& made)
        {
            made.facets["IJBNPortProperties"] = std::make_shared<CPortProperties>();
            return S_OK;
        },
        nullptr);
    RunServer(nullptr);
    CRemoteRuntime::Uninitialize();
    return 0;
}
} // namespace helper::sedgefall_portmanager
