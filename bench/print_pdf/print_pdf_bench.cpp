// One A4 page of text and shapes printed to PDF (goal: at most 250 ms). The reference is drawing the same
// page into a bitmap without printing, so the difference is what the PDF costs. A second page holds a graph
// of 2,000 samples with their markers (symbol-font characters, printed as filled shapes).
#include <benchmark/benchmark.h>

#include <cmath>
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

void DrawMarkerPage(DeviceContext& dc) {
    LogFont lf;
    lf.height = -40;
    lf.faceName = u"VeltrixSymbol";
    Font f = Font::Create(lf);
    dc.SelectFont(f);
    dc.SetTextAlign(TA_BASELINE);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(220, 0, 0));
    Pen p = Pen::Create(PS_SOLID, 3, RGB(220, 0, 0));
    dc.SelectPen(p);
    for (int i = 0; i < 2000; ++i) {
        const int x = 200 + i, y = 1700 - int(std::lround(1200 * std::sin(i / 150.0)));
        if (i == 0)
            dc.MoveTo(x, y);
        else
            dc.LineTo(x, y);
        dc.TextOut(x, y, u"@");
        dc.MoveTo(x, y);
    }
}

void PrintPage(benchmark::State& state, void (*draw)(DeviceContext&)) {
    testsupport::TempFolder folder("bench-print");
    const auto file = folder / "print.pdf";
    for (auto _ : state) {
        DeviceContext dc = CreatePrinterDC();
        StartDoc(dc, {u"bench", file.u16string()});
        StartPage(dc);
        draw(dc);
        EndPage(dc);
        EndDoc(dc);
    }
}

void BM_PrintGraphWithMarkersToPdf(benchmark::State& state) { PrintPage(state, DrawMarkerPage); }

// The reference: the same page drawn into an A4 bitmap at 300 dpi, nothing printed.
void DrawOnBitmapPage(benchmark::State& state, void (*draw)(DeviceContext&)) {
    for (auto _ : state) {
        Bitmap page = Bitmap::Create(2480, 3508, 32);
        DeviceContext dc = DeviceContext::ForBitmap(page);
        dc.PatBlt(0, 0, 2480, 3508, WHITENESS);
        draw(dc);
    }
}

void BM_ReferenceDrawGraphWithMarkersOnly(benchmark::State& state) { DrawOnBitmapPage(state, DrawMarkerPage); }

void BM_PrintA4PageToPdf(benchmark::State& state) { PrintPage(state, DrawPage); }

void BM_ReferenceDrawPageOnly(benchmark::State& state) { DrawOnBitmapPage(state, DrawPage); }

}  // namespace

BENCHMARK(BM_PrintA4PageToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDrawPageOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintGraphWithMarkersToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDrawGraphWithMarkersOnly)->Unit(benchmark::kMillisecond);

// Text needs the application object (fonts).
int main(int argc, char** argv) {
    bench::StartOffscreenApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
