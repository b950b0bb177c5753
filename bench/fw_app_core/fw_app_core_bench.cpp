// Goals (Release): BM_FwIdlePass <= 2 us: the application object's idle pass when nothing is due (clock,
// snapshot, bar, taps, held keys, timers, caret, voltage sample, sampling, USB, volumes, power-off all
// checked), printed as ours_us beside floor_us, the least any idle pass does (the queue looked at and the
// tick read). BM_FwKeyToScreen <= 300 us: a key down and up on a form of twelve text fields taken from the
// queue through the application object to the form, which moves its focus and redraws, printed as ours_us
// beside draw_us, the same form's full redraw alone. Thread CPU time over batches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../bench_support.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/control.h"
#include "fw/ui/status_bar.h"
#include "fw/ui/window.h"

namespace {

void BM_FwIdlePass(benchmark::State& state) {
    fw::SetLanguageId(1033);
    fw::LoggerApp& app = fw::App();
    app.statusBar = std::make_unique<fw::StatusBar>(fw::GuiRect{0, 0, 320, int16_t(fw::StatusBar::GetHeight())}, app);
    app.autoOffSeconds = 0;
    app.OnIdle();  // the first pass finds the periodic work due; later ones find nothing
    constexpr int kBatch = 256;
    double oursSeconds = 0, floorSeconds = 0;
    fw::EventQueue& q = fw::Kernel().events;
    uint32_t sink = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        for (int k = 0; k < kBatch; ++k) app.OnIdle();
        const double b = bench::ThreadCpuSeconds();
        for (int k = 0; k < kBatch; ++k) {
            fw::GuiEvent e;
            sink += q.Get(e) ? 1u : fw::Now();
            benchmark::DoNotOptimize(sink);
        }
        const double c = bench::ThreadCpuSeconds();
        oursSeconds += b - a;
        floorSeconds += c - b;
    }
    const double n = double(state.iterations()) * kBatch;
    state.counters["ours_us"] = oursSeconds * 1e6 / n;
    state.counters["floor_us"] = floorSeconds * 1e6 / n;
    app.statusBar.reset();
}
BENCHMARK(BM_FwIdlePass);

constexpr int kFields = 12;
fw::GuiRect FieldRect(int i) { return {int16_t(4 + (i % 2) * 158), int16_t(4 + (i / 2) * 34), 154, 30}; }

void BM_FwKeyToScreen(benchmark::State& state) {
    fw::SetLanguageId(1033);
    fw::GuiWindow form;
    form.Create({0, 0, 320, int16_t(240 - fw::SoftKeyBar::GetHeight())}, false);
    for (int i = 0; i < kFields; ++i) {
        const std::u16string text = u"Measurement " + std::u16string(1, char16_t(u'A' + i));
        form.AddControl(new fw::TextField(FieldRect(i), uint16_t(i + 1), 0, text.c_str(),
                                          fw::kFieldHorizontal | fw::kFieldFocusable, &form.canvas));
    }
    form.Show();
    form.SetFocus(1);
    fw::LoggerApp& app = fw::App();
    fw::EventQueue& q = fw::Kernel().events;
    constexpr int kBatch = 16;
    double oursSeconds = 0, drawSeconds = 0;
    int k = 0;
    int64_t moves = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        for (int i = 0; i < kBatch; ++i, ++k) {
            // Down to the next field and Up back, so the focus always moves.
            const uint16_t key = k % 2 ? fw::kKeyUp : fw::kKeyDown;
            q.Post(fw::kEventKeyDown, key, 0);
            q.Post(fw::kEventKeyUp, key, 0);
            const uint16_t before = form.focusId;
            app.PumpEvents();
            moves += form.focusId != before;
        }
        const double b = bench::ThreadCpuSeconds();
        for (int i = 0; i < kBatch; ++i) form.Draw();
        const double c = bench::ThreadCpuSeconds();
        benchmark::DoNotOptimize(fw::FrameBuffer());
        oursSeconds += b - a;
        drawSeconds += c - b;
    }
    const double n = double(state.iterations()) * kBatch;
    state.counters["ours_us"] = oursSeconds * 1e6 / n;
    state.counters["draw_us"] = drawSeconds * 1e6 / n;
    state.counters["moved"] = double(moves) / n;  // the share of keys that moved the focus
    fw::CurrentWindow() = nullptr;
}
BENCHMARK(BM_FwKeyToScreen);

}  // namespace
