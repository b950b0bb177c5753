// The simulator window's paint of the LCD at every timer firing, whole: the frame unpacked with the
// pointer layer ORed in, the contrast's greys, the blit and the large screen's doubled copy. Beside it a
// plain copy of the 76,800 pixel bytes. Goal: at most 1 ms of the 100 ms between firings.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../bench_support.h"
#include "../offscreen_app.h"
#include "fw/platform/kernel.h"
#include "ostro/SimulatorDlg.h"
#include "platform/context.h"
#include "platform/gui/controls.h"
#include "platform/module.h"

namespace {

void BM_DrawScreen(benchmark::State& state) {
    bench::StartOffscreenApplication();
    platform::ProcessContext context;
    platform::modules::Module* module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU);
    if (!module) {
        state.SkipWithError("no language module");
        return;
    }
    {
        ostro::CSimulatorDlg dlg(module, [] {});
        dlg.CreateModeless();
        // Argument 1: with the large screen's doubled copy (the whole paint); 0: the LCD alone.
        dlg.CheckDlgButton(ostro::CSimulatorDlg::kIdLargeScreen,
                           state.range(0) ? platform::gui::BST_CHECKED : platform::gui::BST_UNCHECKED);
        dlg.Send(platform::gui::WM_COMMAND, ostro::CSimulatorDlg::kIdLargeScreen, 0);
        uint8_t* fb = fw::FrameBuffer();
        for (uint32_t i = 0; i < fw::kFrameBufferBytes; ++i) fb[i] = uint8_t(i * 37);
        std::memset(fw::PointerLayer(), 0x0C, fw::kPointerLayerBytes);
        fw::Kernel().inputs.pointerLayerShown = true;
        fw::Kernel().inputs.pointerLayerRow = 100;
        dlg.Send(platform::gui::WM_MOUSEMOVE, 0, platform::gui::MAKELPARAM(200, 100));  // over the LCD
        std::vector<uint8_t> from(ostro::kLcdWidth * ostro::kLcdHeight, 1), to(from.size());
        double ours = 0, ref = 0;
        for (auto _ : state) {
            auto t0 = bench::Clock::now();
            platform::gui::DeviceContext dc = dlg.ScreenView()->GetDC();
            dlg.DrawScreen(dc, 0, 0);
            ours += bench::Seconds(t0, bench::Clock::now());
            t0 = bench::Clock::now();
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
            ref += bench::Seconds(t0, bench::Clock::now());
        }
        bench::ReportAgainst(state, ours, "memcpy", ref);
        dlg.Destroy();
    }
    platform::modules::FreeModule(module);
}
BENCHMARK(BM_DrawScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
