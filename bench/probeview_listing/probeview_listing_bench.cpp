// A plug-in folder of 500 modules (128 KiB each, the version block near the end) listed as the tool
// lists it, each module's version read from its file. Goal: at most 200 ms. The reference, measured in
// the same run, reads the same files whole and does nothing else: the floor the listing stands on.
#include <benchmark/benchmark.h>

#include <string>

#include "../bench_support.h"
#include "platform/file.h"
#include "probeview/Inspector.h"
#include "probeview_fixtures.h"
#include "testsupport/TempFolder.h"

namespace {

constexpr int kModules = 500;

void BM_ListingWithVersions(benchmark::State& state) {
    testsupport::TempFolder home("pvbench");
    const std::string padding(128 * 1024, '\x5A');
    for (int i = 0; i < kModules; ++i)
        probeview_test::PlaceFile(home.path() / "Plugins" / ("Module" + std::to_string(i) + ".so"),
                                  padding + probeview_test::VersionBlock(u"3.1." + std::u16string(1, u'0' + i % 10)));
    probeview_test::FixedMachine machine;
    machine.home = home.path();
    probeview::Inspector inspector(machine);
    inspector.category = probeview::kFolder;
    inspector.detail = probeview::kPluginFolder;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto a = bench::Clock::now();
        probeview::ListFacts list;
        inspector.Fill(list);
        auto b = bench::Clock::now();
        size_t bytes = 0;
        for (int i = 0; i < kModules; ++i) {
            std::string content;
            (void)platform::ReadWholeFile(home.path() / "Plugins" / ("Module" + std::to_string(i) + ".so"), 1 << 26,
                                          &content);
            bytes += content.size();
        }
        auto c = bench::Clock::now();
        if (list.rows.size() != kModules || list.rows[0].size() != 2) state.SkipWithError("listing incomplete");
        benchmark::DoNotOptimize(bytes);
        ours += bench::Seconds(a, b);
        ref += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "read_files", ref);
}
BENCHMARK(BM_ListingWithVersions)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
