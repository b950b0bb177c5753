// Reading and writing about 10 MB of generated rich text (goal: at least 50 MB/s for read + write).
// The reference is a single pass that copies the bytes and counts control characters: the floor any
// RTF reader has to pay.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "platform/richtext/rtf.h"

using namespace platform::richtext;

namespace {

// Generated once and kept, so both benchmarks work on the same bytes and the generation stays
// outside their timed loops.
const std::string& Source() {
    static const std::string rtf = [] {
        Document d;
        d.paragraphs.clear();
        // Braces, a tab and characters beyond ASCII are mixed in, so that escapes are exercised as
        // well as plain text.
        const std::u16string words[] = {u"Temperature ", u"of the ",  u"left beaker ", u"rose to 21.5 \u00b0C ",
                                        u"caf\u00e9 ",   u"{brace} ", u"\u03a9 ohm ",  u"pressure\t"};
        size_t size = 0;
        // The limit applies to the document's text length, checked after each whole paragraph; the
        // RTF made from it also carries the markup.
        for (int p = 0; size < (10u << 20); ++p) {
            Paragraph para;
            para.align = Align(p % 3);
            // Neighbouring runs always differ, at least in their face, so each needs a format
            // change. Sizes go from 200 to 280 twips, that is 10 to 14 points, and only run 5 uses
            // the explicit colour.
            for (int r = 0; r < 8; ++r) {
                CharFormat f;
                f.bold = r % 3 == 0;
                f.italic = r % 4 == 1;
                f.sizeTwips = 200 + 20 * (r % 5);
                f.face = r % 2 ? "Arial" : "Times New Roman";
                f.autoColor = r % 6 != 5;
                f.color = 0x0000C0;
                std::u16string text;
                // The start shifts with paragraph and run: paragraph 0, run 1 takes words 1 to 7,
                // then 0 to 4.
                for (int w = 0; w < 12; ++w) text += words[(p + r + w) % 8];
                para.runs.push_back(TextRun{text, f});
            }
            d.paragraphs.push_back(std::move(para));
            size = d.TextLength();
        }
        return WriteRtf(d);
    }();
    return rtf;
}

void BM_RtfReadWrite(benchmark::State& state) {
    const std::string& in = Source();
    for (auto _ : state) {
        Document d;
        bool ok = ReadRtf(in, d).ok;
        std::string out = WriteRtf(d);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    // The input size is counted once per iteration, though it is both read and written, so the
    // rate covers the pair.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_ReferenceCopyAndScan(benchmark::State& state) {
    const std::string& in = Source();
    for (auto _ : state) {
        std::string copy = in;
        // Backslash and the two braces are the characters that carry RTF's syntax.
        auto n = std::count_if(copy.begin(), copy.end(), [](char c) { return c == '\\' || c == '{' || c == '}'; });
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

}  // namespace

BENCHMARK(BM_RtfReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCopyAndScan)->Unit(benchmark::kMillisecond);
