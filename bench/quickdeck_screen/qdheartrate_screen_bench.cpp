// QdHeartRate's pulse signal: one signal sample on the screen (the sweep graph's newest segment onto the
// window, the beat check, and for a beat the sound started and the heart's frames stepped; goal: at most
// 100 us, so that a 500 Hz signal takes at most 5 % of the window thread) beside a plain line of the same
// length drawn onto the window alone. Measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../bench_support.h"
#include "../gui_bench_support.h"
#include "datamodel/store/Records.h"
#include "platform/devices/sound.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "qdheartrate/QdHeartRateFrame.h"
#include "qdheartrate/SweepGraph.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/ScreenCanvas.h"

using namespace platform::gui;

namespace {

void BM_HeartRateSignalSample(benchmark::State& state) {
    static bench::BenchGui gui(u"QdHeartRate");
    platform::devices::SimulatedSound sound;
    platform::devices::SetSoundBackend(&sound);
    {
        QdHeartRateFrame frame;
        frame.CreateFullScreen(u"QdHeartRate", Icon());
        SweepGraph& sweep = frame.Sweep();
        RunSeries run(WString(u"Run 1"));
        sweep.SetRun(&run);
        const Pen pen = Pen::Create(PS_SOLID, 2, RGB(0, 255, 0));
        double ours = 0, plain = 0;
        int i = 0;
        for (auto _ : state) {
            // 500 Hz, a beat a second: a sharp peak through the threshold on a low baseline.
            const double t = (++i % 2500) * 0.002, phase = std::fmod(t, 1.0);
            const double v = phase < 0.05 ? 40 + 3000 * phase : 40;
            if (i % 2500 == 0) sweep.SetRun(&run);  // a new sweep every 5 s of signal
            run.Add(t, v);
            SampleRecord sample{};
            sample.valueCount = 2;
            sample.values[0] = t;
            sample.values[1] = v;
            auto a = bench::Clock::now();
            frame.OnSample(QdHeartRateFrame::kSignal, &sample);
            auto b = bench::Clock::now();
            DeviceContext* dc = frame.Canvas().AcquireWindowDC();
            const Pen old = dc->SelectPen(pen);
            const platform::Point p = sweep.PointOf(t, v), q = sweep.PointOf(t - 0.002, 40);
            dc->MoveTo(q.x, q.y);
            dc->LineTo(p.x, p.y);
            dc->SelectPen(old);
            frame.Canvas().ReleaseWindowDC();
            auto c = bench::Clock::now();
            ours += bench::Seconds(a, b);
            plain += bench::Seconds(b, c);
        }
        sweep.SetRun(nullptr);
        bench::ReportAgainst(state, ours, "ref_plain_line", plain);
    }
    platform::devices::SetSoundBackend(nullptr);
}

}  // namespace

BENCHMARK(BM_HeartRateSignalSample)->Unit(benchmark::kMicrosecond);
