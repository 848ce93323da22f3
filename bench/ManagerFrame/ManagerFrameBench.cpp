// The managers' method frame in process, beside the transaction it wraps:
//   BM_CheckedElementMethod    run_element_method of a checked port method (IJBNPortProperties.GetAll): the
//                              rights asked of a permission fake that answers from memory, the central
//                              database opened, one update transaction with the port looked up by UID, its
//                              kind and its connection status (through its card) checked, an operation that
//                              reads the port's location
//   BM_BareLookupTransaction   the same database opened, the same update transaction with the lookup by UID
//                              and the same operation, nothing else
// On a central database with one unit, kCards stand-in cards and 8 ports on each (connected through their
// parent), the port taken in turn; durable commits. The permission fake is an object of this process reached
// through the interface cache, as the security server would be; its calls are collocated.
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/MessageLoop.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"
#include "ZPSecurity.h"

#include "ElementStandIns.h"

#include <benchmark/benchmark.h>
#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace zp::server;
using zp::server::testing::CStandInCard;
using zp::server::testing::CStandInPort;
using zp::server::testing::CStandInUnit;

constexpr int kCards = 125;
constexpr LONG kToken = 101;

// The security server's permission check answered from memory: the bench's token has every right.
class CBenchPermission final : public Zephrin::Security::ICheckPermission
{
public:
    void CheckPermissionAsync(int token, int, std::function<void(int, int, int)> response,
                              std::function<void(std::exception_ptr)>, const Ice::Current&) override
    {
        const bool granted = token == kToken;
        response(S_OK, granted ? 1 : 0, granted ? CALL_OK : CALL_NO_PERMISSION);
    }
};

std::vector<LONG> g_ports;
std::size_t g_next = 0;

LONG NextPort()
{
    const LONG uid = g_ports[g_next];
    g_next = (g_next + 1) % g_ports.size();
    return uid;
}

// The operation of both rows: the port's location read.
HRESULT ReadLocation(CNetworkElement& element, std::string& location)
{
    location = element.m_general.m_location.str();
    return S_OK;
}

void BM_CheckedElementMethod(benchmark::State& state)
{
    std::string location;
    for (auto _ : state)
    {
        const HRESULT hr = run_element_method(ManagerClass::JBNPortManager, "IJBNPortProperties", "GetAll",
                                              kToken, ZP_TX_LABEL("bench_jbn_port_mgr"), NextPort(),
                                              [&](Transaction&, CNetworkElement& element)
                                              { return ReadLocation(element, location); });
        if (hr != S_OK)
        {
            state.SkipWithError("the checked method failed");
            return;
        }
    }
}
BENCHMARK(BM_CheckedElementMethod)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareLookupTransaction(benchmark::State& state)
{
    std::string location;
    for (auto _ : state)
    {
        const LONG uid = NextPort();
        DatabasePtr db;
        HRESULT result = E_UNEXPECTED;
        HRESULT hr = open_database(get_database_name(), false, db);
        if (SUCCEEDED(hr))
            hr = run_transaction(*db, ZP_TX_LABEL("bench_jbn_port_mgr"),
                                 zp::objectstore::TransactionKind::Update,
                                 [&](Transaction& tx)
                                 {
                                     CNetworkElement* element = find_element(tx, uid);
                                     result = element ? ReadLocation(*element, location) : E_FAIL;
                                 });
        close_database(db);
        if (hr != S_OK || result != S_OK)
        {
            state.SkipWithError("the lookup transaction failed");
            return;
        }
    }
}
BENCHMARK(BM_BareLookupTransaction)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The settings in a hive of the bench's own, a fresh central database with the unit, its cards and their
// ports (in the collection and the hierarchy stand-in), the permission fake granting the token everything.
bool Prepare(const std::filesystem::path& dir)
{
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "ZPdatabase.db").string();
    ::unsetenv("ZP_SITE");
    ::setenv("ZP_REG_HKLM", (dir / "HKLM.hive").c_str(), 1);
    ::setenv("ZP_REG_HKCU", (dir / "HKCU.hive").c_str(), 1);
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key) != ERROR_SUCCESS ||
        key.WriteString(kDatabaseValue, path) != ERROR_SUCCESS || FAILED(server_globals_init()) ||
        FAILED(initialize_central_database(path, 1)))
        return false;
    auto hierarchy = std::make_shared<zp::server::testing::CStandInHierarchy>();
    set_element_hierarchy(hierarchy);
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return false;
    const HRESULT hr =
        ZP_UPDATE_TRANSACTION(*db, "bench_file_elements",
                              [&](Transaction& tx)
                              {
                                  g_ports.clear();
                                  hierarchy->Clear();
                                  auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                  auto file = [&](CNetworkElement* element, LONG parent)
                                  {
                                      if (parent)
                                      {
                                          element->m_statusWord = ZPS_S_VIA_PARENT;
                                          element->m_parentConnected = 1;
                                          hierarchy->Add(element->get_uid(), parent);
                                      }
                                      elements->Insert(element->get_uid(), element);
                                      return element->get_uid();
                                  };
                                  const LONG unit = file(tx.New<CStandInUnit>(path), 0);
                                  for (int c = 0; c < kCards; ++c)
                                  {
                                      const LONG card = file(tx.New<CStandInCard>(path, c % 15 + 1), unit);
                                      for (int p = 1; p <= 8; ++p)
                                          g_ports.push_back(file(tx.New<CStandInPort>(path, p), card));
                                  }
                              });
    close_database(db);
    return SUCCEEDED(hr) && !g_ports.empty();
}
} // namespace

int main(int argc, char** argv)
{
    // The main thread is the remoting layer's single-threaded apartment: it serves the permission fake while
    // the frame waits for its answer.
    zp::remote::CMessageLoop loop;
    {
        static char arg0[] = "ManagerFrameBench";
        static char arg1[] = "--Zephrin.Endpoints=tcp -h 127.0.78.9";
        static char arg2[] = "--Zephrin.Transport=tcp";
        static char* remoteArgv[] = {arg0, arg1, arg2, nullptr};
        int remoteArgc = 3;
        if (FAILED(zp::remote::CRemoteRuntime::Initialize(remoteArgc, remoteArgv,
                                                          zp::remote::ApartmentModel::SingleThreaded, &loop,
                                                          zp::remote::ProcessRole::Server)))
        {
            std::fprintf(stderr, "bench: the remoting layer did not start\n");
            return 1;
        }
        zp::remote::CRemoteRuntime::ActivateAdapter();
    }
    zp::remote::CObjectFacets facets;
    facets.facets["ICheckPermission"] = std::make_shared<CBenchPermission>();
    const auto permission = zp::remote::ExportObject(std::move(facets));
    auto cache = std::make_unique<CServerInterfaceCache>(
        std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
            {SLOT_CHECK_PERMISSION, permission->ice_facet("ICheckPermission")}});
    set_interface_cache(cache.get());

    const auto dir =
        std::filesystem::temp_directory_path() / ("zp-managerframe-bench-" + std::to_string(::getpid()));
    const bool ready = Prepare(dir);
    // The frame must reach the element: one call checked before the rows.
    std::string location;
    if (!ready || run_element_method(ManagerClass::JBNPortManager, "IJBNPortProperties", "GetAll", kToken,
                                     ZP_TX_LABEL("bench_jbn_port_mgr"), g_ports.front(),
                                     [&](Transaction&, CNetworkElement& element)
                                     { return ReadLocation(element, location); }) != S_OK)
    {
        std::fprintf(stderr, "bench: the database or the checked method could not be made ready in %s\n",
                     dir.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    set_interface_cache(nullptr);
    cache.reset();
    zp::remote::UnexportObject(permission);
    set_element_hierarchy(nullptr);
    (void)server_globals_cleanup();
    zp::remote::CRemoteRuntime::Uninitialize();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
