// A workbook page of 40 items in layout mode, 800 x 600: BM_LayoutRepaint repaints it with all 40 items
// selected (bands around each, the first strong), as every arrow-key move does, beside the same page
// painted outside layout mode (the items alone, the reference). The goal is 5 ms per repaint.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../bench_support.h"
#include "../gui_bench_support.h"
#include "app/DisplayContainer.h"
#include "widgets/LanguagePictures.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "platform/gui/application.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "testsupport/Sandbox.h"

namespace {

using bench::Clock;
using bench::Seconds;
using namespace platform::gui;

// An item that fills its rectangle, as a picture does.
struct FilledItem : WorkbookItem {
    FilledItem(DisplayContainer* page, const platform::Rect& r) : WorkbookItem(page, r) { kind = kPictureItemKind; }
    int Save(TaggedFile&) override { return 0; }
    int Load(TaggedFile&, int) override { return 0; }
    void Paint(const platform::Rect& r) override {
        DeviceContext dc = container->GetDC();
        dc.FillRect(r, brush);
    }
    Brush brush = Brush::CreateSolid(RGB(90, 140, 220));
};

using Gui = bench::BenchGui;

Gui& TheGui() {
    static Gui gui;
    return gui;
}

struct Page {
    Page() {
        TheGui();
        CreateParams cp;
        cp.style = WS_OVERLAPPEDWINDOW;
        cp.rect = {0, 0, 820, 640};
        frame.Create(cp);
        page = new DisplayContainer;
        page->SetAutoDelete(true);
        page->CreateView(&frame, {0, 0, 800, 600});
        page->clientRect = {0, 0, 800, 600};
        for (int i = 0; i < kMaxPageItems; ++i) {
            const int x = 20 + (i % 8) * 95, y = 20 + (i / 8) * 110;
            page->PlaceNewItem(new FilledItem(page, {x, y, x + 70, y + 80}));
        }
        page->layoutMode = true;
        for (int i = 0; i < kMaxPageItems; ++i) page->SelectItem(page->currentPage->items[i], false);
        frame.Show(SW_SHOW);
    }
    ~Page() { frame.Destroy(); }
    void Repaint() {
        page->Invalidate(true);
        page->Update();
    }
    Window frame;
    DisplayContainer* page = nullptr;
};

void BM_LayoutRepaint(benchmark::State& state) {
    Page p;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        p.page->layoutMode = true;
        auto t0 = Clock::now();
        p.Repaint();
        auto t1 = Clock::now();
        p.page->layoutMode = false;
        p.Repaint();
        auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
    }
    bench::ReportAgainst(state, ours, "ref_items_only", ref);
    state.counters["goal_ms"] = 5;
    // 1 when the bands were drawn with the language module's patterns (not the plain fallback).
    state.counters["patterns"] = LoadLanguageBitmap(349).IsNull() ? 0 : 1;
}
BENCHMARK(BM_LayoutRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
