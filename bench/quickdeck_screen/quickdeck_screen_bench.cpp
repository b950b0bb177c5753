// A button's glow on the full-screen canvas (goal: at most 5 ms). The reference is the same button
// drawn plain: the background restored under it and the rectangle copied to the window.
#include <benchmark/benchmark.h>

#include "../bench_support.h"
#include "../offscreen_app.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenCanvas.h"

using namespace platform::gui;

namespace {

void BM_ButtonGlow(benchmark::State& state) {
    bench::StartOffscreenApplication();
    Window window;
    CreateParams p;
    p.style = WS_POPUP;
    p.rect = {0, 0, 800, 600};
    window.Create(p);
    Bitmap backgroundBitmap = Bitmap::Create(800, 600, 32);
    Bitmap bufferBitmap = Bitmap::Create(800, 600, 32);
    DeviceContext background = DeviceContext::ForBitmap(backgroundBitmap);
    DeviceContext buffer = DeviceContext::ForBitmap(bufferBitmap);
    background.PatBlt(0, 0, 800, 600, WHITENESS);
    ScreenCanvas canvas(&window, &buffer, &background, 0, 0);
    ScreenButton button(&canvas, {300, 250, 420, 340}, WString(u"Start"), 0);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        auto a = bench::Clock::now();
        button.state = ScreenButton::kHover;
        button.Draw();
        auto b = bench::Clock::now();
        button.state = ScreenButton::kNormal;
        button.Draw();
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        plain += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "ref_plain_button", plain);
}

}  // namespace

BENCHMARK(BM_ButtonGlow)->Unit(benchmark::kMillisecond);
