// QdMotion in match mode: one distance sample on the screen (gauge with the object and the next wave,
// digits, message, the motion graph's newest segment and the score; goal: at most 250 us) beside the
// gauge's and the digits' rectangles restored and copied. Measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "../bench_support.h"
#include "../gui_bench_support.h"
#include "platform/gui/gdi.h"
#include "qdmotion/MotionGraph.h"
#include "qdmotion/PositionGauge.h"
#include "qdmotion/QdMotionFrame.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenReadouts.h"

using namespace platform::gui;

namespace {

void BM_MotionMatchSample(benchmark::State& state) {
    static bench::BenchGui gui(u"QdMotion");
    QdMotionFrame frame;
    frame.CreateFullScreen(u"QdMotion", Icon());
    frame.OnSensorStatus(0);
    frame.DoAction(QdMotionFrame::kTarget3);
    MotionGraph& graph = frame.Graph();
    PositionGauge& gauge = frame.Gauge();
    gauge.SetRunning(true);
    auto run = std::make_unique<RunSeries>(WString(u"Run 1"));
    graph.SetRun(run.get());
    double ours = 0, plain = 0;
    int i = 0;
    for (auto _ : state) {
        // 20 samples a second, inside the 10 s of a match run; then a new run.
        const int k = ++i % 199;
        if (k == 0) {
            state.PauseTiming();
            run = std::make_unique<RunSeries>(WString(u"Run 1"));
            graph.SetRun(run.get());
            state.ResumeTiming();
        }
        const double t = k * 0.05, v = 1.0 + 0.6 * std::sin(t);
        run->Add(t, v);
        auto a = bench::Clock::now();
        // What the screen does with a sample past the start delay.
        gauge.SetValue(v);
        frame.Digits().SetValue(v);
        if (!frame.Message().Text().IsEmpty()) frame.Message().SetText(WString());
        graph.HidePositionArrow();
        graph.AddPoint(t, v);
        frame.ScoreDigits().SetValue(graph.Score());
        auto b = bench::Clock::now();
        for (const platform::Rect& r : {gauge.GetRect(), frame.Digits().GetRect()}) {
            frame.Canvas().BeginDraw(r);
            frame.Canvas().EndDraw(r);
        }
        auto c = bench::Clock::now();
        ours += bench::Seconds(a, b);
        plain += bench::Seconds(b, c);
    }
    graph.SetRun(nullptr);
    gauge.SetRunning(false);
    bench::ReportAgainst(state, ours, "ref_rectangles_copied", plain);
}

}  // namespace

BENCHMARK(BM_MotionMatchSample)->Unit(benchmark::kMicrosecond);
