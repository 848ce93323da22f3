// The alarm list under a flood: 10,000 ActiveAlarm notifications (four thresholds on each of 2,500 ports of
// a tree of 25 units x 10 cards x 10 ports) fed to the alarm view in one-row and in all-alarms mode, beside
// the same number of bare CAlarmTable::Add calls plus bare row appends to the list's model; then the 10,000
// deleted (all-alarms mode), with the time per deletion near 10,000 rows and near 1,000 rows. Offscreen, in
// process, no servers (the tree without its hierarchy model, its card reads answered by a fake).
#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/Alarms/AlarmTable.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Tree/TreeServerCalls.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kAlarmBenchUnits = 25;
constexpr int kAlarmBenchCards = 10;
constexpr int kAlarmBenchPorts = 10;
constexpr int kAlarmBenchPerPort = 4;

class CAlarmBenchCalls final : public CTreeServerCalls
{
public:
    HRESULT GetCardModel(long, std::string& strModel) override
    {
        strModel = "JBN1";
        return S_OK;
    }
    HRESULT GetSlotNumber(long lUid, short& nSlot) override
    {
        nSlot = static_cast<short>((lUid / 100) % 100);
        return S_OK;
    }
    HRESULT GetUnitModel(long, std::string& strModel) override
    {
        strModel = "QNB";
        return S_OK;
    }
};

// The tree of the whole run, built once.
struct AlarmBenchTree
{
    std::unique_ptr<CCommandRouter> router;
    std::unique_ptr<CHierarchyFormView> view;
    std::vector<long> ports;

    AlarmBenchTree()
    {
        CCommandRouter::Services services;
        services.hasPrivilege = [](long) { return TRUE; };
        services.checkPrivilegeNow = services.hasPrivilege;
        services.securityToken = [] { return 1L; };
        router = std::make_unique<CCommandRouter>(std::move(services),
                                                  [](CCommandRouter::Processor) { return nullptr; });
        CHierarchyFormView::Options options;
        options.bConnect = false;
        options.calls = std::make_unique<CAlarmBenchCalls>();
        options.router = router.get();
        options.version = {2, 7, 0};
        view = std::make_unique<CHierarchyFormView>(nullptr, std::move(options));
        view->OnInitialUpdate();
        view->NotifyAdd(1, 1, ELEMENT_SYSTEM, 1, 1, 1, 0, 0, "System");
        for (int u = 1; u <= kAlarmBenchUnits; ++u)
        {
            const long unit = u * 10000L;
            view->NotifyAdd(unit, 1, ELEMENT_QNB, 1, 1, 1, 0, 0, "Unit " + std::to_string(u));
            for (int c = 1; c <= kAlarmBenchCards; ++c)
            {
                const long card = unit + c * 100L;
                view->NotifyAdd(card, unit, ELEMENT_JBN, 1, 1, 1, 0, 0, "JBN " + std::to_string(c));
                for (int p = 1; p <= kAlarmBenchPorts; ++p)
                {
                    view->NotifyAdd(card + p, card, ELEMENT_JBN_PORT, 1, 1, 1, 0, 0,
                                    "JBN " + std::to_string(c) + " Port " + std::to_string(p));
                    ports.push_back(card + p);
                }
            }
        }
    }
};

AlarmBenchTree& BenchTree()
{
    static AlarmBenchTree tree;
    return tree;
}

// Four alarms per port, the ports in turn, severities rising within a port.
const std::vector<CAlarmNode>& BenchAlarms()
{
    static const std::vector<CAlarmNode> alarms = []
    {
        static const char* names[6] = {"None", "Cleared", "Warning", "Minor", "Major", "Critical"};
        std::vector<CAlarmNode> nodes;
        long id = 1;
        for (int k = 0; k < kAlarmBenchPerPort; ++k)
            for (const long port : BenchTree().ports)
            {
                CAlarmNode node;
                node.m_lAlarmId = id++;
                node.m_lUID = port;
                node.m_nCurrentType = 2 + k;
                node.m_nHighestType = 2 + k;
                node.m_strCurrentType = names[2 + k];
                node.m_strHighestType = names[2 + k];
                node.m_strSource = "JBN Port " + std::to_string(port);
                node.m_strEvent = "Threshold " + std::to_string(k + 1) + " Violation";
                node.m_nEvent = 25 + k;
                node.m_lAckRequired = 1;
                node.m_AlarmTime.SetOleDate(46000.0 + static_cast<double>(id) / 86400.0);
                nodes.push_back(node);
            }
        return nodes;
    }();
    return alarms;
}

double AlarmBenchThreadMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

std::unique_ptr<CAlarmFormListView> BenchView(int nAllAlarms)
{
    CAlarmFormListView::Options options;
    options.bConnect = false;
    options.tree = BenchTree().view.get();
    options.nAllAlarms = nAllAlarms;
    options.counts = [](int, int, int, int) {};
    auto view = std::make_unique<CAlarmFormListView>(nullptr, std::move(options));
    view->OnInitialUpdate();
    return view;
}

// The tree's counts go back to none outside the measure.
void ClearBenchView(std::unique_ptr<CAlarmFormListView>& view)
{
    const std::vector<CAlarmNode>& alarms = BenchAlarms();
    for (const CAlarmNode& node : alarms)
        view->RemoveAlarm(node.m_lAlarmId, node.m_lUID);
    view.reset();
}

void BM_ViewActiveAlarms(benchmark::State& state)
{
    const int nAll = static_cast<int>(state.range(0));
    const std::vector<CAlarmNode>& alarms = BenchAlarms();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto view = BenchView(nAll);
        state.ResumeTiming();
        for (const CAlarmNode& node : alarms)
            view->ActiveAlarm(node);
        QApplication::processEvents();
        state.PauseTiming();
        state.counters["rows"] = view->List().GetItemCount();
        ClearBenchView(view);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(alarms.size()));
}
BENCHMARK(BM_ViewActiveAlarms)->ArgName("all")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareAddAndAppend(benchmark::State& state)
{
    const std::vector<CAlarmNode>& alarms = BenchAlarms();
    const std::array<QString, CAlarmListModel::kColumns> texts{
        QString(), "Required", "Critical", "JBN 2 Port 1", "Threshold 1 Violation", "12/10/25 12:00:00", "1"};
    for (auto _ : state)
    {
        CAlarmTable table;
        CAlarmListModel model;
        for (const CAlarmNode& node : alarms)
        {
            (void)table.Add(node);
            model.AppendRow(node.m_lAlarmId, 0, texts, node.m_AlarmTime);
        }
        QApplication::processEvents();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(alarms.size()));
}
BENCHMARK(BM_BareAddAndAppend)->Unit(benchmark::kMillisecond)->Iterations(5);

// Where the view's time goes beside the bare appends: the row's time text alone (local time, the locale's
// short date and the time with seconds) for the same 10,000 alarms.
void BM_RowTimeTexts(benchmark::State& state)
{
    const std::vector<CAlarmNode>& alarms = BenchAlarms();
    for (auto _ : state)
        for (const CAlarmNode& node : alarms)
            benchmark::DoNotOptimize(CAlarmListCtrlEx::TimeText(node));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(alarms.size()));
}
BENCHMARK(BM_RowTimeTexts)->Unit(benchmark::kMillisecond)->Iterations(5);

// The device tree's share of the view's work: the 10,000 alarms' states raised in the tree alone
// (UpdateElementAlarmAndReselect, as the view calls it), put back outside the measure.
void BM_TreeAlarmStates(benchmark::State& state)
{
    const std::vector<CAlarmNode>& alarms = BenchAlarms();
    CHierarchyFormView& tree = *BenchTree().view;
    for (auto _ : state)
    {
        for (const CAlarmNode& node : alarms)
            if (tree.UpdateElementAlarmAndReselect(node.m_lUID, node.m_nCurrentType, FALSE))
                tree.RedrawTree();
        state.PauseTiming();
        for (const CAlarmNode& node : alarms)
            (void)tree.UpdateElementAlarm(node.m_lUID, 0, node.m_nCurrentType, FALSE, TRUE);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(alarms.size()));
}
BENCHMARK(BM_TreeAlarmStates)->Unit(benchmark::kMillisecond)->Iterations(5);

// All alarms deleted in a shuffled order; the mean time of the 200 deletions from 10,000 rows down and of the
// 200 from 1,000 rows down (CPU time of the thread).
void BM_ViewDeleteAlarms(benchmark::State& state)
{
    const std::vector<CAlarmNode>& alarms = BenchAlarms();
    std::vector<CAlarmNode> order = alarms;
    std::mt19937 random(81);
    std::shuffle(order.begin(), order.end(), random);
    double atTenThousand = 0;
    double atThousand = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto view = BenchView(1);
        for (const CAlarmNode& node : alarms)
            view->ActiveAlarm(node);
        state.ResumeTiming();
        const size_t total = order.size();
        for (size_t i = 0; i < total; ++i)
        {
            const size_t rows = total - i;
            const bool bTimed = (rows <= 10000 && rows > 9800) || (rows <= 1000 && rows > 800);
            // The thread's CPU time: a shared machine's load does not enter the per-deletion figures.
            const double start = AlarmBenchThreadMicros();
            view->DeleteAlarm(order[i].m_lAlarmId, order[i].m_lUID);
            if (bTimed)
                (rows > 5000 ? atTenThousand : atThousand) += (AlarmBenchThreadMicros() - start) / 200.0;
        }
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_delete_at_10000"] = atTenThousand / static_cast<double>(state.iterations());
    state.counters["us_per_delete_at_1000"] = atThousand / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ViewDeleteAlarms)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    (void)BenchTree();
    (void)BenchAlarms();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The tree goes while the application lives.
    BenchTree().view.reset();
    GetHierarchyTable().Clear();
    return 0;
}
