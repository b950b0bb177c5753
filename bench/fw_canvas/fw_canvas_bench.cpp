// Goals (Release): BM_FwCanvasText40 <= 20 us, BM_FwCanvasTextArabic40 <= 60 us, BM_FwCanvasLine (320-pixel
// diagonal) <= 1.5 us, BM_FwCanvasFillScreen <= 5 us, BM_FwCanvasFlushLayer (full screen) <= 10 us. Each
// prints ours_us beside plain_us: a loop without clipping, fonts or layers that writes the same bytes. Both
// are thread CPU time over batches of calls, so that other work on a shared machine does not count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "fw/graphics/canvas.h"

namespace {

struct Screen {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(fw::kLcdBytes, 0);
    fw::GuiCanvas canvas;
    Screen() {
        fw::SetLanguageId(1033);
        canvas.Attach(bytes.data(), fw::kLcdWidth, fw::kLcdHeight);
        canvas.SetClipRect({0, 0, fw::kLcdWidth, fw::kLcdHeight});
    }
};

// Times batches of ours() and plain() and reports microseconds a call of each.
template <class Ours, class Plain>
void Measure(benchmark::State& state, const std::vector<uint8_t>& image, Ours ours, Plain plain) {
    constexpr int kBatch = 32;
    double oursSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        for (int k = 0; k < kBatch; ++k) ours();
        const double b = bench::ThreadCpuSeconds();
        for (int k = 0; k < kBatch; ++k) plain();
        const double c = bench::ThreadCpuSeconds();
        benchmark::DoNotOptimize(image.data());
        oursSeconds += b - a;
        plainSeconds += c - b;
    }
    const double n = double(state.iterations()) * kBatch;
    state.counters["ours_us"] = oursSeconds * 1e6 / n;
    state.counters["plain_us"] = plainSeconds * 1e6 / n;
    state.counters["ratio"] = oursSeconds / plainSeconds;
}

// The reference for text: every pixel of count glyph cells of w x h set through a mask, no font look-up.
void PlainCells(uint8_t* image, int count, int w, int h) {
    for (int g = 0; g < count; ++g)
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const int x = (g * w + c) % fw::kLcdWidth, y = r;
                uint8_t& b = image[y * fw::kLcdStride + x / 4];
                b = uint8_t((b & ~fw::kPixelMask[x & 3]) | (((g + r + c) & 1 ? 0xFF : 0) & fw::kPixelMask[x & 3]));
            }
}

void TextBench(benchmark::State& state, const char16_t* text, uint16_t lcid) {
    Screen s;
    fw::SetLanguageId(lcid);
    s.canvas.SelectFont(1);
    const int glyphs = int(std::char_traits<char16_t>::length(text)), rows = s.canvas.GetFontHeight();
    Measure(
        state, s.bytes,
        [&] {
            s.canvas.DrawText(text, {0, 0, 320, 20}, fw::kTextLeft);
        },
        [&] { PlainCells(s.bytes.data(), glyphs, 8, rows); });
    fw::SetLanguageId(1033);
}

void BM_FwCanvasText40(benchmark::State& state) { TextBench(state, u"The quick brown fox jumps over a lazy do", 1033); }
BENCHMARK(BM_FwCanvasText40);

void BM_FwCanvasTextArabic40(benchmark::State& state) {
    // 40 characters of Arabic words, digits and spaces, shaped and reordered on every call.
    TextBench(state,
              u"\u0645\u0644\u0641\u0627\u062A \u0627\u0644\u0628\u064A\u0627\u0646\u0627\u062A 123 "
              u"\u0627\u0644\u0645\u0633\u062A\u0634\u0639\u0631\u0627\u062A \u0627\u0644\u062C\u062F\u0648\u0644 "
              u"\u0644\u0627 \u0646\u0639",
              3073);
}
BENCHMARK(BM_FwCanvasTextArabic40);

void BM_FwCanvasLine(benchmark::State& state) {
    Screen s;
    Measure(
        state, s.bytes, [&] { s.canvas.DrawLine(0, 0, 319, 239); },
        [&] {
            for (int x = 0; x < 319; ++x) {
                const int y = x * 239 / 319;
                uint8_t& px = s.bytes[size_t(y * fw::kLcdStride + x / 4)];
                px = uint8_t(px | fw::kPixelMask[x & 3]);
            }
        });
}
BENCHMARK(BM_FwCanvasLine);

void BM_FwCanvasFillScreen(benchmark::State& state) {
    Screen s;
    int color = 0;
    Measure(
        state, s.bytes,
        [&] {
            s.canvas.SetPenColor(++color);
            s.canvas.FillRect({0, 0, fw::kLcdWidth, fw::kLcdHeight});
        },
        [&] { std::memset(s.bytes.data(), (++color & 3) * 85, s.bytes.size()); });
}
BENCHMARK(BM_FwCanvasFillScreen);

void BM_FwCanvasFlushLayer(benchmark::State& state) {
    Screen s;
    fw::DrawLayer* layer = s.canvas.CreateLayer({0, 0, fw::kLcdWidth, fw::kLcdHeight});
    const std::vector<uint8_t> copy(fw::kLcdBytes, 0x55);
    Measure(
        state, s.bytes,
        [&] {
            s.canvas.SelectLayer(layer);
            s.canvas.FlushLayer(true);
        },
        [&] { std::memcpy(s.bytes.data(), copy.data(), copy.size()); });
    delete layer;
}
BENCHMARK(BM_FwCanvasFlushLayer);

}  // namespace
