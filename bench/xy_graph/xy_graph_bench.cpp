// The XY graph through Plotcast.so in the test host, 800 x 600, one input, lines only unless named:
// BM_XyRepaint, a Draw of a noisy 1 kHz tone at 48 kS/s, beside drawing every sample (the reference);
// 10^7 samples beside 10^6; markers on and X against Y beside lines. BM_XyLive48k: polls of 480
// samples through a live source, the store and ReceiveData, with 10^6 samples of history beside 10^3.
// BM_XyLoopInSmallArea: a noisy loop of 10^6 samples X against Y in about 100 x 100 pixels beside a plain
// Bresenham walk of its segments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "Plotcast.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/gui/testing.h"
#include "testsupport/Sandbox.h"

namespace {

using bench::Clock;
using bench::Seconds;

bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_PLOTCAST_MODULE);
    return gui;
}

// Two far corners fit the ranges to +-8 by +-6, so that the noisy loop of radius 1 around the middle
// stays inside about 100 x 100 pixels; twenty turns over a million samples.
void LoopSample(uint32_t i, std::mt19937& rng, std::normal_distribution<double>& noise, double* x, double* y) {
    if (i < 2) {
        *x = i == 0 ? -8.0 : 8.0, *y = i == 0 ? -6.0 : 6.0;
        return;
    }
    const double a = 2 * M_PI * 20 * i / 1e6;
    *x = std::cos(a) + noise(rng);
    *y = std::sin(a) + noise(rng);
}

// A graph of one live source: `history` samples of the tone (X time, or X against Y) stored before the
// graph shows it, the ranges fitted to them.
struct Graph {
    Graph(uint32_t history, bool xAgainstY, bool markers, bool smallLoop = false)
        : live(u"Tone", u"Time", u"s", u"Voltage", u"V"), loop(smallLoop) {
        TheGui();
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 800, 600});
        host->Create(CLSID_Plotcast);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0, 0.05);
        for (uint32_t i = 0; i < history; ++i) Add(i, rng, noise, xAgainstY);
        live.SetDisplay(host->display());
        int32_t& id = input;
        host->display()->AddInput(live.handle(), &id, 0);
        host->display()->DataHasChanged(id, 1);
        // Lines only unless markers are asked for. No slot sets the point style yet (the settings dialog
        // and saved state do): the module's object is the class compiled here from the same sources.
        auto* graph = static_cast<Plotcast*>(host->display());
        graph->inputs[id].lineSettings.markersShown = markers ? 1 : 0;
        graph->inputs[id].options.legendShown = 0;
        count = history;
    }
    void Add(uint32_t i, std::mt19937& rng, std::normal_distribution<double>& noise, bool xAgainstY) {
        const double t = i / 48000.0, w = 2 * M_PI * 1000 * t;
        if (loop) {
            double x = 0, y = 0;
            LoopSample(i, rng, noise, &x, &y);
            live.AddSample(x, y);
        } else if (xAgainstY)
            live.AddSample(std::sin(w) + noise(rng), std::sin(w + 1.0) + noise(rng));
        else
            live.AddSample(t, std::sin(w) + noise(rng));
    }
    // A Draw of the whole window; *resent (when given) adds the samples resent for it.
    double Repaint(bool everySample, uint64_t* resent = nullptr) {
        const uint64_t before = host->services().resentSamples;
        host->services().resendEverySample = everySample;
        platform::Rect all{0, 0, 800, 600};
        const auto t0 = Clock::now();
        host->Paint(all);
        const double s = Seconds(t0, Clock::now());
        if (resent) *resent += host->services().resentSamples - before;
        return s;
    }
    display_test::LiveSource live;
    bool loop = false;
    int32_t input = -1;
    std::unique_ptr<display_test::DisplayHost> host;
    uint32_t count = 0;
};

// The floor for lines between points: a plain Bresenham walk of the segments between all of them (end
// points excluded) into a bitmap of the graph's size, in CPU time of this thread.
double BresenhamFloor(const std::vector<platform::Point>& pts, std::vector<uint32_t>& bitmap, int w, int h) {
    const double c0 = bench::ThreadCpuSeconds();
    for (size_t i = 1; i < pts.size(); ++i) {
        int x = pts[i - 1].x, y = pts[i - 1].y;
        const int x1 = pts[i].x, y1 = pts[i].y;
        const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y), sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        int err = dx + dy;
        while (x != x1 || y != y1) {
            if (unsigned(x) < unsigned(w) && unsigned(y) < unsigned(h)) bitmap[size_t(y) * w + x] = 0xFF0000;
            const int e2 = 2 * err;
            if (e2 >= dy) err += dy, x += sx;
            if (e2 <= dx) err += dx, y += sy;
        }
    }
    benchmark::ClobberMemory();
    return bench::ThreadCpuSeconds() - c0;
}

// The graph's stored samples as the pixels it draws them at.
std::vector<platform::Point> PixelPoints(Graph& g) {
    auto* graph = static_cast<Plotcast*>(g.host->display());
    DataStore* store = g.live.store();
    std::vector<platform::Point> pts(store ? store->GetSampleCount() : 0);
    SampleRecord s{};
    for (uint32_t i = 0; i < pts.size(); ++i)
        if (store->GetSample(i, &s) == 0) graph->ValueToPoint(pts[i], s.values[0], s.values[1], graph->inputs[g.input]);
    return pts;
}

void Repaint(benchmark::State& state, bool xAgainstY, bool markers) {
    const uint32_t n = uint32_t(state.range(0));
    Graph g(n, xAgainstY, markers);
    // The reference: every sample drawn (10^6), or the same walk over 10^6 samples (for 10^7), or lines
    // only (for markers and X against Y).
    std::unique_ptr<Graph> other;
    if (n > 1'000'000 || markers || xAgainstY) other = std::make_unique<Graph>(1'000'000, false, false);
    const char* refName = other ? (n > 1'000'000 ? "ref_walk_1e6" : "ref_lines_1e6") : "ref_every_sample";
    g.Repaint(false);
    // X against Y: beside it the floor of its lines, in CPU time as ours is then.
    std::vector<platform::Point> pts;
    std::vector<uint32_t> bitmap;
    if (xAgainstY) pts = PixelPoints(g), bitmap.assign(size_t(800) * 600, 0);
    double ours = 0, ref = 0, oursCpu = 0, floor = 0;
    uint64_t resent = 0;
    for (auto _ : state) {
        const double c0 = bench::ThreadCpuSeconds();
        const double s = g.Repaint(false, &resent);
        oursCpu += bench::ThreadCpuSeconds() - c0;
        ours += s;
        ref += other ? other->Repaint(false) : g.Repaint(true);
        if (xAgainstY) floor += BresenhamFloor(pts, bitmap, 800, 600);
        state.SetIterationTime(s);
    }
    bench::ReportAgainst(state, ours, refName, ref);
    state.counters["ours_cpu_ms"] = oursCpu * 1e3 / double(state.iterations());
    state.counters["resent_per_paint"] = double(resent) / double(state.iterations());
    if (xAgainstY) {
        // Goal: at most 2 x the floor.
        state.counters["ref_bresenham_floor_ms"] = floor * 1e3 / double(state.iterations());
        state.counters["ratio_floor"] = oursCpu / floor;
    }
}

void BM_XyRepaint(benchmark::State& state) { Repaint(state, false, false); }

void BM_XyRepaintMarkers(benchmark::State& state) { Repaint(state, false, true); }
void BM_XyRepaintXAgainstY(benchmark::State& state) { Repaint(state, true, false); }
BENCHMARK(BM_XyRepaint)
    ->Arg(1000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_XyRepaintMarkers)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_XyRepaintXAgainstY)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// X against Y, a noisy loop of 10^6 samples inside about 100 x 100 pixels: our repaint beside the floor,
// a plain Bresenham walk of the segments between all samples (end points excluded) into a bitmap of the
// graph's size, both in CPU time. Goal: at most 2 x the floor and at most 20 ms.
void BM_XyLoopInSmallArea(benchmark::State& state) {
    constexpr uint32_t kLoop = 1'000'000;
    Graph g(kLoop, true, false, true);
    g.Repaint(false);
    auto* graph = static_cast<Plotcast*>(g.host->display());
    const std::vector<platform::Point> pts = PixelPoints(g);
    constexpr int kW = 800, kH = 600;
    std::vector<uint32_t> bitmap(size_t(kW) * kH);
    double ours = 0, ref = 0;
    uint64_t resent = 0, skipped = 0;
    // Both in CPU time of this thread: on a loaded machine the waiting for a core is not ours.
    for (auto _ : state) {
        graph->cover.skipped = 0;
        const double c0 = bench::ThreadCpuSeconds();
        g.Repaint(false, &resent);
        skipped += graph->cover.skipped;
        const double s = bench::ThreadCpuSeconds() - c0;
        ours += s;
        ref += BresenhamFloor(pts, bitmap, kW, kH);
        state.SetIterationTime(s);
    }
    bench::ReportAgainst(state, ours, "ref_bresenham_floor", ref);
    state.counters["goal_ms"] = 20;
    state.counters["resent_per_paint"] = double(resent) / double(state.iterations());
    // Segments left out because every pixel of their box was already the line's colour.
    state.counters["skipped_per_paint"] = double(skipped) / double(state.iterations());
}
BENCHMARK(BM_XyLoopInSmallArea)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One poll: 480 samples through the source, then the window's pending work (repaints when a range grew).
double Poll(Graph& g, std::mt19937& rng, std::normal_distribution<double>& noise) {
    const auto t0 = Clock::now();
    for (int k = 0; k < 480; ++k) g.Add(g.count++, rng, noise, false);
    platform::gui::testing::RunUntilIdle();
    return Seconds(t0, Clock::now());
}

void BM_XyLive48k(benchmark::State& state) {
    Graph big(1'000'000, false, false), small(1'000, false, false);
    big.host->display()->SetRunState(1);
    small.host->display()->SetRunState(1);
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0, 0.05);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const double s = Poll(big, rng, noise);
        ours += s;
        ref += Poll(small, rng, noise);
        state.SetIterationTime(s);
    }
    bench::ReportAgainst(state, ours, "ref_history_1e3", ref);
    state.SetItemsProcessed(int64_t(state.iterations()) * 480);
}
BENCHMARK(BM_XyLive48k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1000);

}  // namespace

// BM_XyShiftToOrigin: the key z on 100,000 entered samples (editable data: every sample read and
// written back through the host, each write telling the graph that the data changed), beside the
// same reads and writes made on the data set directly (the reference).
struct EnteredData {
    explicit EnteredData(uint32_t n) {
        ChannelSensorInfo info{};
        WString(u"Entered").CopyTo(info.name, 128);
        info.enabled = 1;
        info.dimensionCount = 2;
        info.editable = 1;
        info.sourceKey = SourceKey::EnteredData;
        publisher.SetDescription(&info);
        publisher.SetDimensionCount(2);
        for (int d = 0; d < 2; ++d) {
            ChannelMeasurementInfo m{};
            WString(d == 0 ? u"X" : u"Y").CopyTo(m.name, 128);
            m.upperLimit = 10, m.lowerLimit = -2, m.resolution = 0.001;
            publisher.SetDimension(d, &m);
        }
        publisher.BeginDataSet(1, &store, nullptr);
        for (uint32_t i = 0; i < n; ++i) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = 1 + i * 0.01, s.values[1] = std::sin(i * 0.001);
            publisher.AddDataPoint(&s);
        }
        handle = DataHandle{&publisher, store, 0};
    }
    DataPublisher publisher;
    DataStore* store = nullptr;
    DataHandle handle{};
};

void BM_XyShiftToOrigin(benchmark::State& state) {
    TheGui();
    const uint32_t n = uint32_t(state.range(0));
    EnteredData data(n), plain(n);
    display_test::DisplayHost host(platform::Rect{0, 0, 800, 600});
    host.Create(CLSID_Plotcast);
    int32_t id = -1;
    host.display()->AddInput(&data.handle, &id, 0);
    data.handle.inputId = id;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        host.display()->KeyDown(0, u'z', 0);
        const double s = Seconds(t0, Clock::now());
        ours += s;
        state.SetIterationTime(s);
        t0 = Clock::now();
        SampleRecord first{};
        plain.store->GetSample(0, &first);
        for (uint32_t i = 0; i < n; ++i) {
            SampleRecord r{};
            plain.store->GetSample(i, &r);
            r.values[0] -= first.values[0], r.values[1] -= first.values[1];
            plain.store->SetSample(i, &r);
        }
        ref += Seconds(t0, Clock::now());
    }
    bench::ReportAgainst(state, ours, "ref_store_writes", ref);
    host.Destroy();
}
BENCHMARK(BM_XyShiftToOrigin)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
