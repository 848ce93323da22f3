// The device tree's load of a large site: 100 units x 15 cards x 8 ports (13 601 elements with the system
// node) announced to the view as the hierarchy model's SendHierarchy announces them, the card reads
// (model, slot) answered by a counting fake at once; beside it the same announcements into a bare counting
// sink plus as many bare QTreeWidget insertions under their parents. Offscreen, in process.
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Tree/TreeServerCalls.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int kTreeBenchUnits = 100;
constexpr int kTreeBenchCards = 15;
constexpr int kTreeBenchPorts = 8;

struct TreeBenchElement
{
    long uid;
    long parent;
    long type;
    std::string name;
};

// Parents before children, cards in slot order reversed (the worst case of the card placement).
const std::vector<TreeBenchElement>& TreeBenchSite()
{
    static const std::vector<TreeBenchElement> site = []
    {
        std::vector<TreeBenchElement> elements{{1, 1, ELEMENT_SYSTEM, "System"}};
        for (int u = 1; u <= kTreeBenchUnits; ++u)
        {
            const long unit = u * 1000;
            elements.push_back({unit, 1, ELEMENT_QNB, "Unit " + std::to_string(kTreeBenchUnits + 1 - u)});
            for (int s = kTreeBenchCards; s >= 1; --s)
            {
                const long card = unit + s * 10;
                elements.push_back({card, unit, ELEMENT_JBN, "Card " + std::to_string(s)});
                for (int p = 1; p <= kTreeBenchPorts; ++p)
                    elements.push_back(
                        {card + p - 1 + 100000000, card, ELEMENT_JBN_PORT, "Port " + std::to_string(p)});
            }
        }
        return elements;
    }();
    return site;
}

class CCountingTreeCalls final : public CTreeServerCalls
{
public:
    explicit CCountingTreeCalls(long& reads) : m_reads(reads) {}
    HRESULT GetCardModel(long, std::string& strModel) override
    {
        ++m_reads;
        strModel = "JBN2";
        return S_OK;
    }
    HRESULT GetSlotNumber(long lUid, short& nSlot) override
    {
        ++m_reads;
        nSlot = static_cast<short>((lUid % 1000) / 10);
        return S_OK;
    }
    HRESULT GetUnitModel(long, std::string& strModel) override
    {
        strModel = "QNB2";
        return S_OK;
    }

private:
    long& m_reads;
};

void BM_TreeLoad(benchmark::State& state)
{
    long reads = 0;
    for (auto _ : state)
    {
        // The previous load's table goes outside the measure (the bare load keeps no table).
        state.PauseTiming();
        GetHierarchyTable().Clear();
        state.ResumeTiming();
        CCommandRouter router(CCommandRouter::Services{});
        CHierarchyFormView::Options options;
        options.bConnect = false;
        options.calls = std::make_unique<CCountingTreeCalls>(reads);
        options.router = &router;
        options.version = {2, 7, 0};
        CHierarchyFormView view(nullptr, std::move(options));
        view.resize(300, 800);
        view.show();
        view.OnInitialUpdate();
        for (const TreeBenchElement& e : TreeBenchSite())
            view.NotifyAdd(e.uid, e.parent, e.type, 1, 1, 1, 0, 0, e.name);
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.Tree()->topLevelItemCount());
    }
    state.counters["elements"] = static_cast<double>(TreeBenchSite().size());
    state.counters["card_reads_per_load"] =
        static_cast<double>(reads) / static_cast<double>(state.iterations());
    GetHierarchyTable().Clear();
}
BENCHMARK(BM_TreeLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        long count = 0;
        auto sink = [&count](const TreeBenchElement&) { ++count; };
        QTreeWidget tree;
        tree.resize(300, 800);
        tree.show();
        std::map<long, QTreeWidgetItem*> items;
        for (const TreeBenchElement& e : TreeBenchSite())
        {
            sink(e);
            auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(e.name)));
            if (e.uid == e.parent)
                tree.addTopLevelItem(item);
            else
                items.at(e.parent)->addChild(item);
            items[e.uid] = item;
        }
        QApplication::processEvents();
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_BareLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
