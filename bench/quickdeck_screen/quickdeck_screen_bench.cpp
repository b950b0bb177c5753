// The full-screen screen's drawing. A button's glow (goal: at most 5 ms) beside the same button drawn
// plain: the background restored under it and the rectangle copied to the window. One sample of the
// current measurement on the generic screen (goal: at most 250 us, so that 1000 samples a second take a
// quarter of the window thread) beside the gauge's and the digits' rectangles restored and copied. A full paint of
// the generic screen (goal: at most 10 ms) beside the copy of its back buffer to the window alone.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../bench_support.h"
#include "../gui_bench_support.h"
#include "../offscreen_app.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/QuickdeckGenericFrame.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"

using namespace platform::gui;

namespace {

// An 800 x 600 window over a white background and its back buffer, the canvas at origin (0, 0).
struct BenchScreen {
    BenchScreen() {
        CreateParams p;
        p.style = WS_POPUP;
        p.rect = {0, 0, 800, 600};
        window.Create(p);
        background.PatBlt(0, 0, 800, 600, WHITENESS);
    }
    Window window;
    Bitmap backgroundBitmap = Bitmap::Create(800, 600, 32);
    Bitmap bufferBitmap = Bitmap::Create(800, 600, 32);
    DeviceContext background = DeviceContext::ForBitmap(backgroundBitmap);
    DeviceContext buffer = DeviceContext::ForBitmap(bufferBitmap);
    ScreenCanvas canvas{&window, &buffer, &background, 0, 0};
};

void BM_ButtonGlow(benchmark::State& state) {
    bench::StartOffscreenApplication();
    BenchScreen screen;
    ScreenCanvas& canvas = screen.canvas;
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

void BM_OneSample(benchmark::State& state) {
    static bench::BenchGui gui(u"Quickdeck");
    BenchScreen screen;
    ScreenCanvas& canvas = screen.canvas;
    // The generic screen's places.
    const platform::Rect gaugeRect{20, 97, 125, 494}, graphRect{126, 97, 788, 494}, messageRect{150, 60, 651, 80},
        digitsRect{20, 520, 402, 580};
    ColumnGauge gauge(&canvas, gaugeRect);
    TimeGraph graph(&canvas, graphRect);
    MessageLabel message(&canvas, messageRect, MessageLabel::kLeft);
    DigitsReadout digits(&canvas, digitsRect);
    gauge.SetRange(-10.2, 10.2, 1.0);
    graph.SetRange(-10.2, 10.2, 1.0);
    digits.SetUnits(WString(u"V"));
    digits.SetDecimals(2);
    digits.SetRange(-10.2, 10.2);
    RunSeries run(WString(u"Run 1"));
    run.Add(0, 0);
    graph.SetRun(&run);
    double ours = 0, plain = 0;
    int i = 0;
    for (auto _ : state) {
        // Times stay inside the first span, so that every sample draws one segment.
        const double t = (++i % 9000) * 0.001, v = 8 * std::sin(t * 3);
        run.Add(t, v);
        auto a = bench::Clock::now();
        gauge.SetValue(v);
        digits.SetValue(v);
        if (!message.Text().IsEmpty()) message.SetText(WString());  // as the generic screen clears it
        graph.AddPoint(t, v);
        auto b = bench::Clock::now();
        for (const platform::Rect& r : {gaugeRect, digitsRect}) {
            canvas.BeginDraw(r);
            canvas.EndDraw(r);
        }
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        plain += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "ref_rectangles_copied", plain);
}

void BM_GenericScreenPaint(benchmark::State& state) {
    static bench::BenchGui gui(u"Quickdeck");
    QuickdeckGenericFrame frame;
    frame.CreateFullScreen(u"Quickdeck", Icon());
    const platform::Rect area = frame.Area();
    double ours = 0, copy = 0;
    for (auto _ : state) {
        auto a = bench::Clock::now();
        frame.Invalidate(false);
        frame.Update();
        auto b = bench::Clock::now();
        DeviceContext dc = frame.GetDC();
        DeviceContext buffer = DeviceContext::ForBitmap(frame.BackBuffer());
        dc.BitBlt(area.left, area.top, 800, 600, &buffer, 0, 0, SRCCOPY);
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        copy += bench::Seconds(b, c);
    }
    bench::ReportAgainst(state, ours, "ref_back_buffer_copy", copy);
}

}  // namespace

BENCHMARK(BM_ButtonGlow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenericScreenPaint)->Unit(benchmark::kMillisecond);
