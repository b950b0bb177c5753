// Goals (Release): BM_FwGraphReplotRun/100000 <= 40 ms (1,000,000 points <= 400 ms): autoscale, then idle
// steps until the view is no longer busy; BM_FwGraphLiveStep <= 2 ms: the idle steps of 100 ms of
// simulated time while two measurements are sampled at 10 kHz in "Two Measurements". Each prints ours_ms
// beside plain_ms: the same points read in blocks of 32 and mapped to one pixel each, without layers,
// skipping, markers or lines. BM_FwGraphFitPass <= 150 ms: the Linear Fit over 1,000,000 points, all three
// passes run through idle steps, beside plain_ms: the same three passes in one loop over the points read in
// blocks of 32. Thread CPU time, the tick injected.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../bench_support.h"
#include "fw/apps/graph_view.h"
#include "fw/measurement/data_source.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"

namespace {

volatile uint32_t gTick = 0;

// A run held in memory, x growing with the index as a sampled measurement's time does.
class MemorySource : public fw::LoggerDataSource {
public:
    MemorySource() { kind_ = fw::kSourceSensor; }
    std::vector<float> xs, ys;
    void Add(float x, float y) {
        xs.push_back(x);
        ys.push_back(y);
    }
    uint16_t GetCurrentRun() override { return 1; }
    bool IsSampled() override { return true; }
    bool HasRun(uint16_t run) override { return run == 1; }
    void SetXRange(float, float, float, int32_t) override {}
    fw::XRange GetXRange() override { return {}; }
    bool ListRuns(fw::GuiStringList&) override { return false; }
    fw::WString GetRunLabel(uint16_t, uint16_t) override { return fw::WString(u"Run #1"); }
    fw::WString GetColumnName(uint16_t c, uint16_t) override { return fw::WString(c ? u"Voltage" : u"Time"); }
    fw::WString GetColumnUnits(uint16_t c, uint16_t) override { return fw::WString(c ? u"V" : u"s"); }
    bool ListLinkedSources(uint16_t, fw::GuiStringList&) override { return false; }
    bool ReadPoints(uint32_t& position, uint16_t, float* rows, uint16_t count, uint16_t& got) override {
        got = 0;
        while (got < count && position < xs.size()) {
            rows[2 * got] = xs[position];
            rows[2 * got + 1] = ys[position];
            ++got;
            ++position;
        }
        return got != 0;
    }
    int32_t GetLastIndex(uint16_t) override { return int32_t(xs.size()) - 1; }
    int32_t FindIndex(uint16_t, float x) override {
        if (xs.empty()) return 0;
        const size_t i = size_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
        return int32_t(std::min(i, xs.size() - 1));
    }
    uint16_t GetColumnCount() override { return 2; }
    int32_t GetCount(uint16_t) override { return int32_t(xs.size()); }
    bool GetRange(uint16_t column, uint16_t, float& min, float& max) override {
        const std::vector<float>& v = column ? ys : xs;
        if (v.empty()) return false;
        auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        min = *lo;
        max = *hi;
        return true;
    }
};

float Noise(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1u << 24) - 0.5f;
}

struct Page {
    fw::GuiWindow window;
    fw::GraphView view{true};
    Page() {
        fw::SetLanguageId(1033);
        fw::SetTickSource(&gTick);
        window.Create({0, 0, 320, int16_t(240 - fw::SoftKeyBar::GetHeight())}, false);
        window.Show();
        view.Attach(&window);
        view.CreateLayers(view.rect);
        view.OnActivate();
    }
    void Idle() {
        gTick = gTick + 1;
        view.OnIdle();
    }
};

// The reference: the same points read in blocks and mapped to a pixel each, straight into bytes.
void PlainPlot(MemorySource& s, uint32_t from, const fw::GraphAxis& x, const fw::GraphAxis& y, uint8_t* image) {
    float rows[64];
    uint32_t position = from;
    uint16_t got = 0;
    while (s.ReadPoints(position, 1, rows, 32, got))
        for (uint16_t i = 0; i < got; ++i) {
            const int px = std::clamp(x.ValueToPixel(rows[2 * i]), 0, fw::kLcdWidth - 1);
            const int py = std::clamp(y.ValueToPixel(rows[2 * i + 1]), 0, fw::kLcdHeight - 1);
            image[py * fw::kLcdStride + px / 4] |= fw::kPixelMask[px & 3];
        }
}

void BM_FwGraphReplotRun(benchmark::State& state) {
    const int n = int(state.range(0));
    Page page;
    MemorySource s;
    uint32_t seed = 1;
    for (int i = 0; i < n; ++i) s.Add(float(i) * 1e-3f, 2.5f + 2 * std::sin(float(i) * 6e-5f) + 0.1f * Noise(seed));
    page.view.SetPaneSource(0, page.view.panes[0].yAxis, &s, false);
    std::vector<uint8_t> image(fw::kLcdBytes, 0);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        page.view.InvalidateBase();
        page.view.AutoScale(true);
        while (page.view.IsBusy()) page.Idle();
        page.Idle();
        const double b = bench::ThreadCpuSeconds();
        PlainPlot(s, 0, *page.view.panes[0].xAxis, *page.view.panes[0].yAxis, image.data());
        const double c = bench::ThreadCpuSeconds();
        benchmark::DoNotOptimize(image.data());
        ours += b - a;
        plain += c - b;
    }
    bench::ReportAgainst(state, ours, "plain", plain);
}
BENCHMARK(BM_FwGraphReplotRun)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FwGraphLiveStep(benchmark::State& state) {
    double ours = 0, plain = 0;
    std::vector<uint8_t> image(fw::kLcdBytes, 0);
    double read = 0;  // points the view took from the two sources during the 100 ms
    for (auto _ : state) {
        state.PauseTiming();
        Page page;
        MemorySource a, b;
        // One second already sampled, so that the 100 ms measured are a steady state, not the first scroll.
        uint32_t seed = 7, sample = 0;
        auto addSamples = [&](uint32_t count) {
            for (uint32_t k = 0; k < count; ++k, ++sample) {
                const float t = float(sample) * 1e-4f;
                a.Add(t, std::sin(t * 6.0f) + 0.05f * Noise(seed));
                b.Add(t, 2 + std::cos(t * 4.0f) + 0.05f * Noise(seed));
            }
        };
        addSamples(10000);
        page.view.SetPaneSource(0, page.view.panes[0].yAxis, &a, false);
        page.view.SetGraphMode(fw::kGraphTwoMeasurements, false, false);
        page.view.SetPaneSource(1, page.view.panes[1].yAxis, &b, false);
        page.view.OnSamplingStarted();
        page.view.AutoScale(true);
        while (page.view.IsBusy()) page.Idle();
        const uint32_t from = sample;
        const uint32_t before = page.view.panes[0].nextIndex + page.view.panes[1].nextIndex;
        state.ResumeTiming();
        const double t0 = bench::ThreadCpuSeconds();
        for (int ms = 0; ms < 100; ++ms) {
            addSamples(10);
            page.Idle();
        }
        const double t1 = bench::ThreadCpuSeconds();
        read += double(page.view.panes[0].nextIndex + page.view.panes[1].nextIndex - before);
        PlainPlot(a, from, *page.view.panes[0].xAxis, *page.view.panes[0].yAxis, image.data());
        PlainPlot(b, from, *page.view.panes[0].xAxis, *page.view.panes[1].yAxis, image.data());
        const double t2 = bench::ThreadCpuSeconds();
        benchmark::DoNotOptimize(image.data());
        ours += t1 - t0;
        plain += t2 - t1;
    }
    bench::ReportAgainst(state, ours, "plain", plain);
    state.counters["points"] = read / double(state.iterations());
}
BENCHMARK(BM_FwGraphLiveStep)->Unit(benchmark::kMillisecond);

// The reference fit: sums, centred sums and residuals over the points read in blocks, in three loops.
double PlainFit(MemorySource& s, uint32_t n) {
    float rows[64];
    double sx = 0, sy = 0, sxx = 0, sxy = 0, sse = 0;
    auto each = [&](auto&& f) {
        uint32_t position = 0;
        uint16_t got = 0;
        while (position < n && s.ReadPoints(position, 1, rows, 32, got))
            for (uint16_t i = 0; i < got; ++i) f(double(rows[2 * i]), double(rows[2 * i + 1]));
    };
    each([&](double x, double y) {
        sx += x;
        sy += y;
    });
    const double mean = sx / n;
    each([&](double x, double y) {
        sxx += (x - mean) * (x - mean);
        sxy += (x - mean) * y;
    });
    const double slope = sxy / sxx, intercept = (sy - slope * sx) / n;
    each([&](double x, double y) { sse += (y - intercept - slope * x) * (y - intercept - slope * x); });
    return sse;
}

void BM_FwGraphFitPass(benchmark::State& state) {
    const uint32_t n = 1000000;
    Page page;
    MemorySource s;
    uint32_t seed = 3;
    for (uint32_t i = 0; i < n; ++i) s.Add(float(i) * 1e-3f, 1 + 0.5f * float(i) * 1e-3f + 0.1f * Noise(seed));
    fw::GraphView& view = page.view;
    view.SetPaneSource(0, view.panes[0].yAxis, &s, false);
    view.AutoScale(true);
    while (view.IsBusy()) page.Idle();
    view.SetTool(fw::kToolLinearFit, false);
    view.MoveCursor(0, view.active->cursorA);
    view.MoveCursor(n - 1, view.active->cursorB);
    while (view.IsBusy()) page.Idle();
    double ours = 0, plain = 0, sse = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        view.StartStatistics();
        while (view.IsBusy()) page.Idle();
        const double b = bench::ThreadCpuSeconds();
        sse = PlainFit(s, n);
        const double c = bench::ThreadCpuSeconds();
        benchmark::DoNotOptimize(sse);
        ours += b - a;
        plain += c - b;
    }
    if (view.stats.n != n) state.SkipWithError("the fit did not cover the run");
    bench::ReportAgainst(state, ours, "plain", plain);
}
BENCHMARK(BM_FwGraphFitPass)->Unit(benchmark::kMillisecond);

}  // namespace
