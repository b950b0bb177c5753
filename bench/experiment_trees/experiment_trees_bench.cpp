// BM_FillDataTree: the experiment window's data tree rebuilt for 200 publishers with 100 data sets each,
// by source (arg 1031) and by run (arg 1032); goal at most 100 ms per rebuild (it rebuilds on every
// experiment change). The reference is the same number of items inserted into a bare tree control.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "../bench_support.h"
#include "../gui_bench_support.h"
#include "app/ExperimentWindow.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int kPublishers = 200;
constexpr int kDataSets = 100;

struct Experiment {
    Experiment() {
        GetAppearanceManager().Initialize();
        for (int i = 0; i < kPublishers; ++i) {
            auto* p = new DataPublisher();
            ChannelSensorInfo info{};
            const std::u16string n = u"Measurement " + std::u16string(1, char16_t(u'A' + i % 26));
            std::copy(n.begin(), n.end(), info.name);
            info.enabled = 1;
            info.sourceKey = 3;
            info.dimensionCount = 2;
            p->SetDimensionCount(2);
            p->SetDescription(&info);
            p->Register();
            dm.AddPublisher(p);
            if (i == 0) {
                owner = p;
                for (uint32_t run = 1; run <= kDataSets; ++run) {
                    DataStore* set = nullptr;
                    p->BeginDataSet(run, &set, nullptr);
                }
            } else {
                // Each data set keeps a page file open: the others show the first one's data sets, so
                // that the 20,000 tree items do not need 20,000 open files.
                p->SetBorrowing(1);
                p->BorrowDataSets(owner, nullptr, nullptr);
            }
        }
        dm.SetLastRunNumber(kDataSets);
        platform::gui::CreateParams cp;
        cp.style = platform::gui::WS_OVERLAPPEDWINDOW;
        cp.rect = {0, 0, 300, 800};
        frame.Create(cp);
        frame.CreateContents();
        bare.CreateControl(&frame, 2000, u"", platform::gui::WS_CHILD | platform::gui::TVS_HASLINES, 0,
                           {0, 0, 200, 600});
    }
    bench::BenchGui gui;
    DataManager dm;
    Publisher* owner = nullptr;
    ExpFrameWindow frame;
    platform::gui::TreeView bare;
};

Experiment& Shared() {
    static Experiment* e = new Experiment;
    return *e;
}

void BM_FillDataTree(benchmark::State& state) {
    Experiment& e = Shared();
    e.frame.OnViewMode(uint32_t(state.range(0)));
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        e.frame.FillDataTree();
        const auto t1 = Clock::now();
        // The reference: as many items inserted into a bare tree, no pictures.
        e.bare.DeleteAllItems();
        for (int i = 0; i < kPublishers; ++i) {
            platform::gui::HTREEITEM root = e.bare.InsertItem(u"Measurement");
            for (int j = 0; j < kDataSets; ++j) e.bare.InsertItem(u"Run", root);
        }
        const auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
    }
    if (e.frame.sections[0].tree->GetCount() != kPublishers * (kDataSets + 1) &&
        e.frame.sections[0].tree->GetCount() != kDataSets * (kPublishers + 1))
        state.SkipWithError("the tree lost items");
    bench::ReportAgainst(state, ours, "bare_tree", ref);
}
BENCHMARK(BM_FillDataTree)->Arg(1031)->Arg(1032)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
