// Goal (Release): BM_FwWindowRedraw <= 150 us: a full-screen window with twelve text fields and the
// soft-key bar drawn to the last pixel (the window's Draw, then the bar). It prints ours_us beside
// canvas_us, the same fills and texts drawn straight on a canvas without windows, controls or menus, as
// thread CPU time over batches, so other work on a shared machine does not count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "../bench_support.h"
#include "fw/ui/app.h"
#include "fw/ui/control.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"

namespace {

constexpr int kFields = 12;

fw::GuiRect FieldRect(int i) { return {int16_t(4 + (i % 2) * 158), int16_t(4 + (i / 2) * 34), 154, 30}; }

std::u16string FieldText(int i) { return u"Measurement " + std::u16string(1, char16_t(u'A' + i)); }

// The same pixels without the toolkit: the client filled, the fields' texts with their flags, four keys.
void DrawDirect(fw::GuiCanvas& c, const fw::SoftKeyBar& bar, const char16_t* const* keys) {
    c.SetPenColor(0);
    c.FillRect({0, 0, 320, int16_t(240 - fw::SoftKeyBar::GetHeight())});
    for (int i = 0; i < kFields; ++i) {
        c.SetTextColor(3), c.SetBackColor(1), c.SetPenColor(2);
        c.DrawText(FieldText(i).c_str(), FieldRect(i), 0x5112);
    }
    for (int k = 0; k < 4; ++k) {
        c.SetTextColor(3), c.SetBackColor(1), c.SetPenColor(2);
        c.DrawText(keys[k], bar.KeyRect(k), 0x5112);
    }
}

void BM_FwWindowRedraw(benchmark::State& state) {
    fw::SetLanguageId(1033);
    fw::GuiWindow w;
    w.menu = new fw::GuiMenu;
    const char16_t* keys[4] = {u"Graph", u"Table", u"Calculator", u"Sensors"};
    for (int k = 0; k < 4; ++k) w.menu->AddItem(uint16_t(100 + k), keys[k]);
    w.Create({0, 0, 320, int16_t(240 - fw::SoftKeyBar::GetHeight())}, false);
    for (int i = 0; i < kFields; ++i)
        w.AddControl(new fw::TextField(FieldRect(i), uint16_t(i + 1), 0, FieldText(i).c_str(),
                                       fw::kFieldHorizontal | fw::kFieldFocusable, &w.canvas));
    w.Show();
    fw::LoggerApp& app = fw::App();
    fw::GuiCanvas direct;
    direct.ShareBuffer(fw::ScreenCanvas());
    direct.font = fw::ScreenCanvas().font;
    direct.SetClipRect({0, 0, 320, 240});
    constexpr int kBatch = 16;
    double oursSeconds = 0, directSeconds = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        for (int k = 0; k < kBatch; ++k) {
            w.Draw();
            app.RedrawSoftKeyBar();
        }
        const double b = bench::ThreadCpuSeconds();
        for (int k = 0; k < kBatch; ++k) DrawDirect(direct, app.softKeyBar, keys);
        const double c = bench::ThreadCpuSeconds();
        benchmark::DoNotOptimize(direct.data);
        oursSeconds += b - a;
        directSeconds += c - b;
    }
    const double n = double(state.iterations()) * kBatch;
    state.counters["ours_us"] = oursSeconds * 1e6 / n;
    state.counters["canvas_us"] = directSeconds * 1e6 / n;
    state.counters["ratio"] = oursSeconds / directSeconds;
    fw::CurrentWindow() = nullptr;
}
BENCHMARK(BM_FwWindowRedraw);

}  // namespace
