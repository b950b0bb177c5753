// The Meter display through Meter.so in the test host, 600 x 400: BM_MeterRedraw, one live sample of an
// input with three dials drawn (faces, needles and the time readout, through the off-screen buffer), beside
// the Digits display drawing the same sample of the same input in the same size (the reference). Goal: one
// redraw within 1 ms, so that twenty inputs redrawn five times a second take under a tenth of a core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "DigitDisplay.h"
#include "MeterDisplay.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/gui/testing.h"

namespace {

using bench::Clock;
using bench::Seconds;

bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_METER_MODULE);
    static const bool digits = [] {
        std::string error;
        return platform::com::CallModuleRegistration(VX_DIGITS_MODULE, false, &error);
    }();
    (void)digits;
    return gui;
}

constexpr int kRedraws = 200;

// One display of the class in the host with the input added, recording; each ReceiveData 200 ms after the
// last is drawn.
struct LiveDisplay {
    LiveDisplay(const platform::com::CLSID& clsid, display_test::StoredSource& source, platform::ManualClock& clock)
        : clock_(clock) {
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 600, 400});
        host->Create(clsid);
        int32_t id = -1;
        host->display()->AddInput(&source.handle, &id, 1);
        source.handle.inputId = id;
        platform::Rect all{0, 0, 600, 400};
        host->Paint(all);
        platform::gui::testing::RunUntilIdle();
        host->display()->SetRunState(1);
    }
    ~LiveDisplay() {
        host->display()->SetRunState(0);
        host->Destroy();
    }
    // kRedraws samples, each drawn; the seconds they took.
    double Redraw(int32_t& index) {
        IZarvoDisplay* d = host->display();
        SampleRecord s{};
        s.valueCount = 4;
        const auto t0 = Clock::now();
        for (int k = 0; k < kRedraws; ++k, ++index) {
            clock_.Advance(200);
            s.values[0] = index * 0.2;
            for (int v = 1; v < 4; ++v) s.values[v] = -2 + (index * (v + 3) % 120) * 0.1;
            d->ReceiveData(0, &s, index);
        }
        return Seconds(t0, Clock::now());
    }
    std::unique_ptr<display_test::DisplayHost> host;
    platform::ManualClock& clock_;
};

void BM_MeterRedraw(benchmark::State& state) {
    TheGui();
    platform::ManualClock clock{10000};
    platform::SetClock(&clock);
    const std::vector<display_test::Axis> axes = {
        {u"Time", u"s", 0.01, 1}, {u"Voltage", u"V"}, {u"Current", u"A"}, {u"Temperature", u"C"}};
    display_test::StoredSource meterSource(u"Probe", axes), digitsSource(u"Probe", axes);
    double ours = 0, ref = 0;
    int32_t index = 0, refIndex = 0;
    {
        LiveDisplay meter(CLSID_MeterDisplay, meterSource, clock);
        LiveDisplay digits(CLSID_DigitDisplay, digitsSource, clock);
        for (auto _ : state) {
            const double sec = meter.Redraw(index);
            ours += sec;
            state.SetIterationTime(sec / kRedraws);
            ref += digits.Redraw(refIndex);
        }
    }
    // Milliseconds per redraw.
    bench::ReportAgainst(state, ours / kRedraws, "ref_digits_redraw", ref / kRedraws);
    platform::SetClock(nullptr);
}
BENCHMARK(BM_MeterRedraw)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(10);

}  // namespace
