// Goal (Release): BM_FwFormListRedraw <= 150 us: a form list of ten visible rows (a group, a choice row, a
// stepper row and plain numbers) with rows hidden above and below, so both arrow cells are drawn. It prints
// ours_us beside canvas_us, the same row fills, labels, value texts and bitmaps drawn straight on a canvas
// without rows, fields or the tree, as thread CPU time over batches, so other work on a shared machine
// does not count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "../bench_support.h"
#include "fw/ui/app.h"
#include "fw/ui/form_list.h"
#include "fw/ui/window.h"

namespace {

constexpr int kRows = 14;
const fw::FormChoice kOffOn[] = {{u"Off", 0, 0}, {u"On", 0, 1}, {u"", 0, 0}};

std::u16string Label(int i) { return u"Row " + std::u16string(1, char16_t(u'A' + i)); }

// The same pixels without the list: each row erased, its label and its value drawn, the two arrows.
void DrawDirect(fw::GuiCanvas& c, int rows, int rowHeight) {
    for (int i = 0; i < rows; ++i) {
        const int16_t y = int16_t(i * (rowHeight + 2));
        c.SetBackColor(0);
        c.SetTextColor(3);
        c.EraseRect({0, y, 320, int16_t(rowHeight)});
        c.DrawText(Label(i).c_str(), {0, y, 160, int16_t(rowHeight)}, fw::kTextVCenter | fw::kTextLeft);
        c.SetBackColor(1);
        c.SetPenColor(2);
        c.DrawText(u"42", {162, y, 158, int16_t(rowHeight)}, 0x5110 | fw::kTextRightFixed);
    }
    c.DrawBitmap(1035, 200, 226, false, false, 3);
    c.DrawBitmap(1036, 280, 226, false, false, 3);
}

void BM_FwFormListRedraw(benchmark::State& state) {
    fw::SetLanguageId(1033);
    fw::GuiWindow w;
    w.Create({0, 0, 320, int16_t(240 - fw::SoftKeyBar::GetHeight())}, false);
    w.Show();
    static int32_t values[kRows] = {};
    const int rowHeight = fw::ScreenCanvas().GetFontHeight() + 2;
    // Eleven rows' room: ten rows and the arrow band.
    auto* list = new fw::FormList({0, 0, 320, int16_t(11 * (rowHeight + 2))}, 1, u"", nullptr, &w.canvas);
    w.AddControl(list);
    auto* group = new fw::FormItem(100, u"Sensor");
    auto* choice = new fw::FormItem(101, u"Power");
    choice->BindInteger(&values[0], kOffOn, 0, 0, 0, false);
    group->AddChild(choice);
    auto* stepper = new fw::FormItem(102, u"Gain");
    values[1] = 5;
    stepper->BindInteger(&values[1], nullptr, 1, 10, 1, false);
    group->AddChild(stepper);
    list->AddItem(group);
    for (int i = 2; i < kRows; ++i) {
        auto* row = new fw::FormItem(uint16_t(i), Label(i).c_str());
        values[i] = 42;
        row->BindInteger(&values[i], nullptr, 0, 0, 0, false);
        list->AddItem(row);
    }
    list->firstRow = 1;
    list->SelectRow(2, false);
    fw::GuiCanvas direct;
    direct.ShareBuffer(fw::ScreenCanvas());
    direct.font = fw::ScreenCanvas().font;
    direct.SetClipRect({0, 0, 320, 240});
    bench::CompareInBatches(
        state, 16, [&] { list->Draw(); }, "canvas",
        [&] {
            DrawDirect(direct, 10, rowHeight);
            benchmark::DoNotOptimize(direct.data);
        });
    fw::CurrentWindow() = nullptr;
}
BENCHMARK(BM_FwFormListRedraw);

}  // namespace
