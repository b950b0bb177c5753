// Printing a workbook page of 40 items (20 text items, 20 pictures of 160 x 120) to a PDF file, the whole
// document from StartDoc to EndDoc (goal: 1 s or less). The reference prints the same sheet with the 40
// rectangles merely filled, so the ratio shows what the items' own rendering costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../bench_support.h"
#include "../gui_bench_support.h"
#include "app/DisplayContainer.h"
#include "app/WBPictureItem.h"
#include "app/WBTextItem.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "platform/gui/application.h"
#include "platform/gui/print.h"
#include "platform/gui/window.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"

namespace {

using bench::Clock;
using bench::Seconds;
using namespace platform::gui;

using Gui = bench::BenchGui;

testsupport::TempFolder g_out("bench-print");

// Returns a new picture that differs with the seed. The colour parts wrap at 256: seed 29 gives a
// blue of 261, stored as 5.
PBitmap* Picture(int seed) {
    Bitmap b = Bitmap::Create(160, 120, 32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) b.SetPixel(x, y, RGB(uint8_t(x + seed), uint8_t(y * 2), uint8_t(seed * 9)));
    auto* p = new PBitmap;
    p->SetFromBitmap(b, nullptr);
    return p;
}

// Frame, page and items are built once, before the loop, so the timing covers printing alone.
void BM_PrintPageOf40Items(benchmark::State& state) {
    static Gui gui;
    Window frame;
    CreateParams cp;
    cp.style = WS_OVERLAPPEDWINDOW;
    cp.rect = {0, 0, 820, 640};
    frame.Create(cp);
    auto* page = new DisplayContainer;
    // The page is never deleted in this function: with auto-delete set, that is left to the window
    // layer when the frame is destroyed.
    page->SetAutoDelete(true);
    page->CreateView(&frame, {0, 0, 800, 600});
    page->clientRect = {0, 0, 800, 600};
    for (int i = 0; i < kMaxPageItems; ++i) {
        // Eight columns by five rows: item 39 is in column 7, row 4, at x = 685, y = 460, and ends
        // at 765, 550, inside the 800 x 600 client area.
        const int x = 20 + (i % 8) * 95, y = 20 + (i / 8) * 110;
        const platform::Rect r{x, y, x + 80, y + 90};
        // Odd items are pictures and even ones texts, which gives 20 of each.
        if (i % 2)
            page->PlaceNewItem(new WBPictureItem(page, &r, Picture(i)));
        else
            page->PlaceNewItem(new WBTextItem(page, &r, u"Temperature of the left beaker, run 1"));
    }
    const std::u16string pdf = (g_out / "page.pdf").u16string();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            // The inner block ends the device context before the clock is read, so its release
            // counts towards the print. The reference below is bracketed the same way.
            DeviceContext dc = CreatePrinterDC(false);
            StartDoc(dc, {u"bench", pdf});
            StartPage(dc);
            PrintInfo info;
            info.curPage = 1;
            page->OnPrint(dc, &info);
            EndPage(dc);
            EndDoc(dc);
        }
        auto t1 = Clock::now();
        {
            DeviceContext dc = CreatePrinterDC(false);
            StartDoc(dc, {u"bench", pdf});
            StartPage(dc);
            for (int i = 0; i < kMaxPageItems; ++i) {
                // Fixed positions on the sheet, not computed from the page's layout: item 39 is
                // filled from 2060, 1580 to 2290, 1840.
                const int x = 100 + (i % 8) * 280, y = 300 + (i / 8) * 320;
                dc.FillRect({x, y, x + 230, y + 260}, Brush::CreateSolid(RGB(90, 140, 220)));
            }
            EndPage(dc);
            EndDoc(dc);
        }
        auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
    }
    // Both times are sums over the same iterations.
    bench::ReportAgainst(state, ours, "filled_sheet", ref);
    state.counters["goal_ms"] = 1000;
    frame.Destroy();
}
BENCHMARK(BM_PrintPageOf40Items)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
