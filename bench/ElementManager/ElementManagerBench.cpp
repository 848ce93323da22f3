// The element manager's lookup and an element's creation beside the object layer's bare operations, on one
// central database of 10,000 elements made by the initialisation, in the same run:
// - BM_FindElement: ElementManager::find_element by UID inside a read transaction (the collection's own
//   transaction joins it), against BM_BarePick: Transaction::Pick on the same dictionary in the same frame;
// - BM_CreateElement: a new element (its UID minted from root "UID"), its collection entry and its label in
//   one update transaction, against BM_BareSmallCommit: one element's member changed and committed.
// Durable commits, as the server runs.
#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zp::server
{
namespace
{
using zp::objectstore::Ref;
using zp::objectstore::RunTransaction;

// A minimal control unit.
class CBenchUnit : public CNetworkElement
{
    ZP_PERSISTENT(CBenchUnit, CNetworkElement)
public:
    explicit CBenchUnit(zp::objectstore::LoadTag tag) : CNetworkElement(tag) {}
    // Passes the path to the base. The UID is already there when construction returns: the fill
    // and BM_CreateElement read it straight after New.
    explicit CBenchUnit(const std::string& path) : CNetworkElement(path) {}
    // This override and those below it give fixed neutral answers and touch neither the
    // transaction nor the element, so they add no database work of their own.
    LONG request_connection(Transaction&) override { return 0; }
    LONG connection_lost(Transaction&) override { return 0; }
    void connection_failed(Transaction&, const std::string&) override {}
    void cancel_connection_request(Transaction&, CNetworkElement*) override {}
    HRESULT take_parent_state(Transaction&, LONG, LONG, LONG) override { return S_OK; }
    LONG get_master_zda_uid(Transaction&, SHORT) override { return 0; }
    HRESULT get_report_data(Transaction&, const ElementReportData&) override { return S_OK; }
    LONG get_position() override { return 0; }
    std::string get_ip_address(Transaction&) override { return {}; }
    _ELEMENTTYPE get_type() override { return ELEMENT_QNB; }
    // The class adds no fields, so the base's description covers all of its stored state.
    static void Describe(zp::objectstore::Builder<CBenchUnit>& b) { CNetworkElement::Describe(b); }
};
} // namespace
ZP_REGISTER_PERSISTENT(CBenchUnit)

namespace
{
// Sets both the size of the fill and the upper bound of the UIDs drawn in uids(). The lookups
// dereference their result directly, so UIDs 1 to kElements must all be in the dictionary.
constexpr int kElements = 10000;

struct Fixture
{
    std::filesystem::path dir;
    std::string path;
    DatabasePtr db;
    // Taken inside the fill's transaction but kept for later ones, where Pick resolves it against
    // the transaction then running.
    Ref<ElementDictionary> elements;
    std::unique_ptr<ElementManager> manager;

    Fixture()
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
        // it holds the real directory name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "zp-bench-em-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        dir = pattern;
        path = (dir / "ZPdatabase.db").string();
        ::unsetenv("ZP_SITE");
        ::setenv("ZP_REG_HKLM", (dir / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_SECRETS", (dir / "secrets").c_str(), 1);
        zp::reg::CRegistryKey key;
        // The path has to be in the registry before the manager is made, because its constructor
        // is given no path.
        if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key) !=
                ERROR_SUCCESS ||
            key.WriteString(kDatabaseValue, path) != ERROR_SUCCESS)
            throw std::runtime_error("registry");
        // The || stops at the first failure, so the open is tried only on a database that was
        // initialised.
        if (FAILED(initialize_central_database(path, 1)) || FAILED(open_database(path, false, db)))
            throw std::runtime_error("database");
        // One transaction covers the whole fill, so its 10,000 elements share a single commit.
        if (FAILED(ZP_UPDATE_TRANSACTION(*db, "fill",
                                         [&](Transaction& tx)
                                         {
                                             elements = tx.RootRef<ElementDictionary>("networkElements");
                                             auto* d = tx.Get(elements);
                                             for (int i = 0; i < kElements; ++i)
                                             {
                                                 auto* e = tx.New<CBenchUnit>(path);
                                                 // Keyed by the element's own UID, which is what lets
                                                 // Pick find it by that number later.
                                                 d->Insert(e->get_uid(), e);
                                             }
                                         })))
            throw std::runtime_error("fill");
        // Made after the fill, so it starts on the populated database.
        manager = std::make_unique<ElementManager>(0);
        if (!manager->collection().is_open() || !manager->labels().is_open())
            throw std::runtime_error("manager");
    }
    ~Fixture()
    {
        // Released by hand before the database closes; left to member destruction, it would
        // outlive close_database.
        manager.reset();
        close_database(db);
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture()
{
    // Built on the first call and shared by all rows until the process exits. The rows call it
    // before their loops, so the fill is not timed.
    static Fixture f;
    return f;
}

// The same pseudo-random UIDs of the first 10,000 for every row.
std::vector<LONG> uids()
{
    // The fixed seed makes every call return the same sequence, so paired rows visit the same
    // elements in the same order.
    std::mt19937 random(23);
    std::uniform_int_distribution<LONG> pick(1, kElements);
    // Drawn in advance to keep random number generation out of the timed loops, which wrap around:
    // iteration 4096 uses entry 0 again.
    std::vector<LONG> list(4096);
    for (auto& uid : list)
        uid = pick(random);
    return list;
}

void BM_FindElement(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto list = uids();
    std::size_t i = 0;
    // Summed and handed to DoNotOptimize so that the compiler cannot discard the lookups as
    // unused.
    LONG sum = 0;
    for (auto _ : state)
    {
        RunTransaction(*f.db, ZP_TX_LABEL("lookup"), TransactionKind::ReadOnly,
                       [&](Transaction&)
                       { sum += f.manager->find_element(list[i++ % list.size()])->get_uid(); });
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FindElement);

void BM_BarePick(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto list = uids();
    std::size_t i = 0;
    LONG sum = 0;
    for (auto _ : state)
    {
        // Label, transaction kind and UID list match BM_FindElement, so the difference between the
        // two rows is the cost of going through the manager.
        RunTransaction(*f.db, ZP_TX_LABEL("lookup"), TransactionKind::ReadOnly,
                       [&](Transaction& tx)
                       { sum += tx.Pick(f.elements, list[i++ % list.size()])->get_uid(); });
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_BarePick);

void BM_CreateElement(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        // Each iteration commits a further element that stays in the shared database, so the
        // collection grows while this row runs. The UIDs from uids() still refer to the original
        // fill.
        RunTransaction(*f.db, ZP_TX_LABEL("add_element"), TransactionKind::Update,
                       [&](Transaction& tx)
                       {
                           auto* e = tx.New<CBenchUnit>(f.path);
                           // Read before the two inserts because both are keyed by it; UID 10001,
                           // for example, gets the label "QNB 10001".
                           const LONG uid = e->get_uid();
                           (void)f.manager->collection().insert_element(uid, e);
                           f.manager->labels().insert_element(uid, "QNB " + std::to_string(uid));
                       });
    }
}
BENCHMARK(BM_CreateElement);

void BM_BareSmallCommit(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto list = uids();
    std::size_t i = 0;
    for (auto _ : state)
    {
        // The increment gives every commit a real change to write, confined to one existing
        // element.
        RunTransaction(*f.db, ZP_TX_LABEL("set_prop"), TransactionKind::Update,
                       [&](Transaction& tx)
                       { tx.Pick(f.elements, list[i++ % list.size()])->m_editVersion += 1; });
    }
}
BENCHMARK(BM_BareSmallCommit);
} // namespace
} // namespace zp::server

// Defines main, so it stands outside the namespaces. By default the rows run in the order they are
// registered, which puts both lookups before BM_CreateElement enlarges the database and
// BM_BareSmallCommit after it.
BENCHMARK_MAIN();
