// The device tree's load of a large site: 100 units x 15 cards x 8 ports (13 601 elements with the system
// node), the card reads (model, slot) answered by a counting fake at once, offscreen:
// - in process: the announcements fed to the view as its sink receives them, beside a bare counting sink
//   plus as many bare QTreeWidget insertions under their parents;
// - on the client test site: the same site written into the real hierarchy model as the central server
//   writes it, then the view's SendHierarchy (across processes, into its exported sink), beside a bare
//   exported sink that inserts bare QTreeWidget items.
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Tree/TreeServerCalls.h"

#include "BenchClientSite.h"
#include "Common/ZPInterfaceHelper.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"

#include "PIMBROOKLib.h"

#include <benchmark/benchmark.h>
#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
// Times how a device tree fills from one generated list of elements, first within the process and
// then through a real hierarchy model. The in-process pair walks the list directly; the other pair
// has the model send it back, so WriteTreeBenchSite must have filled the model first. Both sides
// of a pair get the same elements and window size, which leaves the view's own work as the
// difference. The token and the model's proxies are globals set in main's prepare step and
// released before the site stops.
constexpr int kTreeBenchUnits = 100;
constexpr int kTreeBenchCards = 15;
constexpr int kTreeBenchPorts = 8;

// One announcement. A uid equal to its parent marks the root, as in {1, 1}, and the bare loads
// place it at the top level by that test.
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
    // Built on the first call and kept: 1 + 100 + 100 x 15 + 100 x 15 x 8 = 13,601 elements.
    // WriteTreeBenchSite makes that first call before the benchmarks run, so building the list is
    // in no measured time.
    static const std::vector<TreeBenchElement> site = []
    {
        std::vector<TreeBenchElement> elements{{1, 1, ELEMENT_SYSTEM, "System"}};
        for (int u = 1; u <= kTreeBenchUnits; ++u)
        {
            // Units step by 1000 and cards by 10, which leaves room for 8 ports below the next
            // card. Unit 2, slot 15 is card 2150 with ports 100002150 to 100002157. GetSlotNumber
            // decodes these steps, so the two change together.
            const long unit = u * 1000;
            // Names run against the uids: unit 1000 is "Unit 100" and unit 100000 is "Unit 1".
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

// Answers the view within the process, so no server round trip enters the measure. It counts into
// the caller's variable, which must outlive the view that takes this object.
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
        // The remainder drops the unit and the division the last digit: 2150 % 1000 = 150, then
        // 150 / 10 = slot 15.
        nSlot = static_cast<short>((lUid % 1000) / 10);
        return S_OK;
    }
    HRESULT GetUnitModel(long, std::string& strModel) override
    {
        // Not counted, so the counter holds card reads only.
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
        // The view gets a plain pointer to the router, so the router is declared first and
        // destroyed after it. Both go at the end of the loop body, which puts their teardown in
        // the measured time, as with the bare tree.
        CCommandRouter router(CCommandRouter::Services{});
        CHierarchyFormView::Options options;
        // The announcements come from the loop below, so the view is told not to connect.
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
        // Qt handles the events queued during the load here, inside the measure; otherwise that
        // work would be missing from the figure.
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.Tree()->topLevelItemCount());
    }
    state.counters["elements"] = static_cast<double>(TreeBenchSite().size());
    // The counter adds up over all iterations, so it is divided to give the reads of one load.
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
        // Finds a parent's item by uid. The pointers are borrowed, as the tree owns its items, and
        // at() below throws for an unknown parent, so the list must keep parents before children.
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
namespace TP = Zephrin::Pimbrook;

// Admin's token on the client test site.
long g_treeToken = 0;
// Holds the created object during the run. The proxy beside it is for the IHierarchyUpdate facet;
// IHierarchy is reached from it by facet name.
std::shared_ptr<zp::remote::CRemoteObject> g_hierarchyObject;
std::shared_ptr<Ice::ObjectPrx> g_hierarchy;

// The site into the hierarchy model, as the central server writes it; the system node is the model's own.
bool WriteTreeBenchSite()
{
    zp::remote::RemoteQI qi{"IHierarchyUpdate", nullptr, E_NOINTERFACE};
    // The creation and the request for the facet report separately, so both results are checked.
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_Pimbrookel, "localhost", 1, &qi, &g_hierarchyObject)) ||
        FAILED(qi.hr))
        return false;
    g_hierarchy = qi.itf;
    const auto update = Ice::uncheckedCast<TP::IHierarchyUpdatePrx>(g_hierarchy);
    const auto tree = Ice::uncheckedCast<TP::IHierarchyPrx>(g_hierarchy->ice_facet("IHierarchy"));
    const int token = static_cast<int>(g_treeToken);
    // The model's root has its own uid, which replaces the list's uid 1: the system element is
    // skipped and unit 1000 is added under the uid returned here.
    int system = 0;
    if (FAILED(zp::remote::Modal([&] { return tree->GetFirstRoot(token, system); })))
        return false;
    const auto start = std::chrono::steady_clock::now();
    for (const TreeBenchElement& e : TreeBenchSite())
    {
        if (e.type == ELEMENT_SYSTEM)
            continue;
        const int parent = e.parent == 1 ? system : static_cast<int>(e.parent);
        // The first failed Add ends the writing and makes the prepare step fail, so no benchmark
        // runs on a partly filled model.
        if (FAILED(zp::remote::Modal(
                [&]
                {
                    return update->Add(token, static_cast<int>(e.uid), parent, static_cast<int>(e.type), 0, 1,
                                       1, 1, 0, 0, e.name);
                })))
            return false;
    }
    std::fprintf(stderr, "tree bench: %zu elements written in %lld ms\n", TreeBenchSite().size() - 1,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count()));
    return true;
}

void BM_TreeSendHierarchy(benchmark::State& state)
{
    long reads = 0;
    // Outside the loop because each view points to it and its count is read after the last view is
    // gone. It is separate from the table BM_TreeLoad clears.
    CHierarchyTable table;
    for (auto _ : state)
    {
        state.PauseTiming();
        table.Clear();
        state.ResumeTiming();
        CCommandRouter router(CCommandRouter::Services{});
        CHierarchyFormView::Options options;
        options.calls = std::make_unique<CCountingTreeCalls>(reads);
        options.router = &router;
        options.table = &table;
        CHierarchyFormView view(nullptr, std::move(options));
        view.resize(300, 800);
        view.show();
        // Nothing here calls NotifyAdd: the elements must reach the view from the model, during
        // this call or the event processing after it.
        view.OnInitialUpdate();
        QApplication::processEvents();
        // A load that lost elements would look faster than it is. The expected 13,601 includes the
        // model's own root.
        if (table.GetCount() != static_cast<int>(TreeBenchSite().size()))
            state.SkipWithError("the tree is not whole");
    }
    state.counters["elements"] = static_cast<double>(table.GetCount());
    state.counters["card_reads_per_load"] =
        static_cast<double>(reads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TreeSendHierarchy)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bare sink: counts the announcements and puts each under its parent in a bare tree.
struct CBareTreeSink final : public TP::IHierarchyNotify
{
    // Borrowed, and used unchecked by NotifyAdd, so it is set before the sink is advised and the
    // widget must outlive the registration.
    QTreeWidget* tree = nullptr;
    std::map<int, QTreeWidgetItem*> items;
    long count = 0;

    int NotifyAdd(int uid, int parentUid, int, int, int, int, int, int, int, int, std::string name,
                  const Ice::Current&) override
    {
        ++count;
        auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(name)));
        const auto parent = items.find(parentUid);
        // A parent not seen yet puts the item at the top level, where BM_BareLoad would throw.
        if (uid == parentUid || parent == items.end())
            tree->addTopLevelItem(item);
        else
            parent->second->addChild(item);
        items[uid] = item;
        return S_OK;
    }
    int NotifyDelete(int, const Ice::Current&) override { return S_OK; }
    int NotifyName(int, std::string, const Ice::Current&) override { return S_OK; }
    int NotifyState(int, int, int, int, int, int, int, int, const Ice::Current&) override { return S_OK; }
    int NotifyQNBAutosort(int, const Ice::Current&) override { return S_OK; }
    int Ping(const Ice::Current&) override { return S_OK; }
};

void BM_BareSendHierarchy(benchmark::State& state)
{
    const auto tree = Ice::uncheckedCast<TP::IHierarchyPrx>(g_hierarchy->ice_facet("IHierarchy"));
    const int token = static_cast<int>(g_treeToken);
    for (auto _ : state)
    {
        QTreeWidget widget;
        widget.resize(300, 800);
        widget.show();
        auto sink = std::make_shared<CBareTreeSink>();
        sink->tree = &widget;
        zp::remote::CObjectFacets facets;
        facets.facets["IHierarchyNotify"] = sink;
        const auto proxy = zp::remote::ExportObject(facets);
        // Identifies this registration; the same value is needed to end it.
        DWORD cookie = 0;
        (void)ZPInterfaceHelper::ConnectionAdvise(g_hierarchy, nullptr, "IHierarchyNotify",
                                                  proxy->ice_facet("IHierarchyNotify"), &cookie);
        (void)zp::remote::Modal([&] { return tree->SendHierarchy(token); });
        QApplication::processEvents();
        (void)ZPInterfaceHelper::ConnectionUnadvise(g_hierarchy, "IHierarchyNotify", cookie, nullptr);
        // The registration ends before the object is withdrawn, and both before the widget is
        // destroyed at the end of the body, because the sink writes into that widget.
        zp::remote::UnexportObject(proxy);
        // The results of the advise and of SendHierarchy are dropped above, so this check reports
        // their failure: without a registration the count stays 0.
        if (sink->count != static_cast<long>(TreeBenchSite().size()))
            state.SkipWithError("the bare sink is not whole");
    }
}
BENCHMARK(BM_BareSendHierarchy)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    using namespace zp::client::test;
    // The prepare step runs whichever benchmarks are selected, so even the in-process pair starts
    // only after the model is written.
    return RunClientBenchmarks(
        argc, argv,
        [](CBenchClientSite& bench)
        {
            // Set first, since WriteTreeBenchSite sends this token with its calls.
            g_treeToken = bench.Token();
            return WriteTreeBenchSite();
        },
        []
        {
            // Also runs when the writing stopped early; resetting an empty pointer does nothing.
            g_hierarchy.reset();
            g_hierarchyObject.reset();
        });
}
