// The database size per port of a port's plans: the embedded 250-slot working plan and one stored copy, as
// CMonitoringPlan keeps them (only the slots that differ from a fresh slot have a row), beside the same
// plans each in a dense RecordArray of 250 rows. 1,000 ports per run, committed in transactions of 100;
// each row reports bytes_per_port (pages in use after the run, less those of the empty database, per port)
// and the time to make one port with its copy. The rows differ in how many slots hold a measurement.
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlan.h"
#include "Server/ZPServer/ElementServer/MonitoringPlan/MonitoringPlanLayout.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ObjectStore/List.h"
#include "ObjectStore/RecordArray.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace zp::server
{
namespace
{
using zp::objectstore::Ref;
using DenseSlots = zp::objectstore::RecordArray<MONITORING_PLAN_MEAS_TAG>;

// A port's plan fields in the compact form.
class CBenchPort : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CBenchPort, zp::objectstore::Persistent)
public:
    Ref<MonitoringPlanList> m_planCopies;
    CMonitoringPlan m_plan{kPortPlanSlots};
    template <class B> static void Describe(B& b)
    {
        b.Field("m_planCopies", &CBenchPort::m_planCopies);
        b.Field("m_plan", &CBenchPort::m_plan);
    }
};

// The same plan with its slots in a dense record array (header, counter and count as CMonitoringPlan's).
class CDensePlan : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CDensePlan, zp::objectstore::Persistent)
public:
    std::uint32_t m_editCounter = 1;
    Ref<DenseSlots> m_measurements;
    CMonitoringPlan::PlanHeader m_header;
    std::uint32_t m_count = kPortPlanSlots;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_editCounter", &CDensePlan::m_editCounter);
        b.Field("m_measurements", &CDensePlan::m_measurements);
        b.Field("m_header", &CDensePlan::m_header);
        b.Field("m_count", &CDensePlan::m_count);
    }
};
using DensePlanList = zp::objectstore::List<Ref<CDensePlan>>;

class CDensePort : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CDensePort, zp::objectstore::Persistent)
public:
    Ref<DensePlanList> m_planCopies;
    std::uint32_t m_editCounter = 1;
    Ref<DenseSlots> m_measurements;
    CMonitoringPlan::PlanHeader m_header;
    std::uint32_t m_count = kPortPlanSlots;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_planCopies", &CDensePort::m_planCopies);
        b.Field("m_editCounter", &CDensePort::m_editCounter);
        b.Field("m_measurements", &CDensePort::m_measurements);
        b.Field("m_header", &CDensePort::m_header);
        b.Field("m_count", &CDensePort::m_count);
    }
};
} // namespace
ZP_REGISTER_PERSISTENT(CBenchPort)
ZP_REGISTER_PERSISTENT(CDensePlan)
ZP_REGISTER_PERSISTENT(CDensePort)

namespace
{
constexpr int kPorts = 1000;
constexpr int kPerTransaction = 100;

MONITORING_PLAN_MEAS_TAG measurement(std::uint16_t slot)
{
    MONITORING_PLAN_MEAS_TAG m = fresh_measurement();
    m.present = 1;
    m.measID = slot;
    m.enabled = 1;
    m.freq = 5.0 + 0.2 * slot;
    m.measLimit[0].state = 1;
    m.measLimit[0].level = 20.0;
    m.measLimit[1].state = 1;
    m.measLimit[1].level = -20.0;
    return m;
}

struct ScratchDatabase
{
    std::filesystem::path dir;
    DatabasePtr db;
    std::int64_t emptyBytes = 0;

    ScratchDatabase()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zp-bench-mp-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        dir = pattern;
        if (FAILED(create_database((dir / "plans.db").string(), 2, db)))
            throw std::runtime_error("create_database");
        emptyBytes = UsedBytes();
    }
    ~ScratchDatabase()
    {
        close_database(db);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::int64_t UsedBytes() const
    {
        const auto size = db->Size();
        return size.m_totalBytes - size.m_freeBytes;
    }
};

template <class MakePort> void RunPorts(benchmark::State& state, MakePort make)
{
    const auto slots = static_cast<std::uint16_t>(state.range(0));
    double perPort = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        ScratchDatabase scratch;
        const auto start = std::chrono::steady_clock::now();
        for (int done = 0; done < kPorts; done += kPerTransaction)
            if (FAILED(ZP_UPDATE_TRANSACTION(*scratch.db, "bench_ports",
                                             [&](Transaction& tx)
                                             {
                                                 for (int n = 0; n < kPerTransaction; ++n)
                                                     make(tx, slots);
                                             })))
                throw std::runtime_error("transaction failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        perPort = static_cast<double>(scratch.UsedBytes() - scratch.emptyBytes) / kPorts;
    }
    state.counters["bytes_per_port"] = perPort;
    state.counters["us_per_port"] = 1e6 * seconds / static_cast<double>(state.iterations()) / kPorts;
}

// Compact: the working plan embedded in the port, one copy of it stored.
void BM_CompactPortPlans(benchmark::State& state)
{
    RunPorts(state,
             [](Transaction& tx, std::uint16_t slots)
             {
                 auto* port = tx.New<CBenchPort>();
                 for (std::uint16_t s = 0; s < slots; ++s)
                     port->m_plan.set_measurement(tx, s, measurement(s));
                 port->m_plan.next_revision(tx, nullptr);
                 (void)add_plan_copy(tx, port->m_planCopies, port->m_plan);
             });
}

// Dense: the working plan's 250 rows and the copy's 250 rows.
void BM_DensePortPlans(benchmark::State& state)
{
    RunPorts(state,
             [](Transaction& tx, std::uint16_t slots)
             {
                 auto* port = tx.New<CDensePort>();
                 auto* working = tx.New<DenseSlots>(kPortPlanSlots, fresh_measurement());
                 port->m_measurements = Ref<DenseSlots>(working);
                 for (std::uint16_t s = 0; s < slots; ++s)
                     (void)working->Set(s, measurement(s));
                 auto* copy = tx.New<CDensePlan>();
                 copy->m_header = port->m_header;
                 auto* copySlots = tx.New<DenseSlots>(kPortPlanSlots, fresh_measurement());
                 copy->m_measurements = Ref<DenseSlots>(copySlots);
                 for (std::uint16_t s = 0; s < slots; ++s)
                     (void)copySlots->Set(s, working->Get(s));
                 auto* list = tx.New<DensePlanList>();
                 port->m_planCopies = Ref<DensePlanList>(list);
                 list->InsertFirst(Ref<CDensePlan>(copy));
             });
}

BENCHMARK(BM_CompactPortPlans)->Arg(0)->Arg(20)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DensePortPlans)->Arg(0)->Arg(20)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace zp::server

BENCHMARK_MAIN();
