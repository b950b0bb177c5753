// One A4 page of text and shapes printed to PDF (goal: at most 250 ms). The reference is drawing the same
// page into a bitmap without printing, so the difference is what the PDF costs.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "../offscreen_app.h"
#include "platform/gui/print.h"

#include "testsupport/TempFolder.h"

using namespace platform::gui;

namespace {

void DrawPage(DeviceContext& dc) {
    LogFont lf;
    lf.height = -42;
    lf.faceName = u"Liberation Sans";
    Font f = Font::Create(lf);
    dc.SelectFont(f);
    for (int line = 0; line < 60; ++line)
        dc.TextOut(200, 200 + line * 50, u"Temperature of the left beaker 21.5 \u00b0C, pressure 1013 hPa, run 12");
    Brush b = Brush::CreateSolid(RGB(200, 220, 255));
    dc.SelectBrush(b);
    for (int i = 0; i < 20; ++i) dc.Rectangle(200 + i * 100, 3300 - i * 40, 280 + i * 100, 3400);
    for (int i = 0; i < 50; ++i) {
        dc.MoveTo(200 + i * 40, 3200);
        dc.LineTo(240 + i * 40, 3100 - (i % 7) * 20);
    }
}

void BM_PrintA4PageToPdf(benchmark::State& state) {
    testsupport::TempFolder folder("bench-print");
    const auto file = folder / "print.pdf";
    for (auto _ : state) {
        DeviceContext dc = CreatePrinterDC();
        StartDoc(dc, {u"bench", file.u16string()});
        StartPage(dc);
        DrawPage(dc);
        EndPage(dc);
        EndDoc(dc);
    }
}

void BM_ReferenceDrawPageOnly(benchmark::State& state) {
    for (auto _ : state) {
        Bitmap page = Bitmap::Create(2480, 3508, 32);
        DeviceContext dc = DeviceContext::ForBitmap(page);
        dc.PatBlt(0, 0, 2480, 3508, WHITENESS);
        DrawPage(dc);
    }
}

}  // namespace

BENCHMARK(BM_PrintA4PageToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDrawPageOnly)->Unit(benchmark::kMillisecond);

// Text needs the application object (fonts).
int main(int argc, char** argv) {
    bench::StartOffscreenApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
