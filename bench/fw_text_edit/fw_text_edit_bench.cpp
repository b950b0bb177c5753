// Goal (Release): BM_FwTextEditLayout <= 200 us: a text box's layout of 2000 characters of words and a few
// line feeds. It prints ours_us beside canvas_us, the same lines found with the canvas's fitting function
// in a bare loop (no editor, no line table), as thread CPU time over batches, so other work on a shared
// machine does not count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "../bench_support.h"
#include "fw/graphics/canvas.h"
#include "fw/ui/text_edit.h"

namespace {

std::u16string SampleText() {
    const char16_t* words[] = {u"temperature", u"of", u"the", u"probe", u"rose", u"to", u"31.5", u"degrees", u"after"};
    std::u16string s;
    for (int i = 0; s.size() < 2000; ++i) {
        s += words[i % 9];
        s += (i % 40 == 39) ? u'\n' : u' ';
    }
    s.resize(2000);
    return s;
}

int BareLines(const fw::GuiCanvas& c, const std::u16string& s, int width) {
    int lines = 0;
    size_t at = 0;
    while (at < s.size()) {
        size_t next = at + size_t(c.WrapPoint(s.c_str() + at, width));
        while (next < s.size() && (s[next] == u' ' || s[next] == u'\t')) ++next;
        if (next < s.size() && (s[next] == u'\n' || s[next] == u'\r')) ++next;
        if (next == at) break;
        ++lines;
        at = next;
    }
    return lines;
}

void BM_FwTextEditLayout(benchmark::State& state) {
    fw::SetLanguageId(1033);
    const std::u16string text = SampleText();
    fw::TextEditControl editor({0, 0, 300, 200}, 1, text.c_str(), fw::kEditStyleMessage, 5, false, nullptr);
    fw::GuiCanvas bare;
    bare.SelectFont(5);
    const int width = 300 - 2 * fw::TextEditControl::DefaultInsetX();
    int lines = 0;
    bench::CompareInBatches(
        state, 8, [&] { editor.Layout(); }, "canvas",
        [&] {
            lines = BareLines(bare, text, width);
            benchmark::DoNotOptimize(lines);
        });
    state.counters["lines"] = editor.LineCount();
}
BENCHMARK(BM_FwTextEditLayout);

}  // namespace
