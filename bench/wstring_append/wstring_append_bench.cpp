// Building a text of 10^8 characters from 100-character pieces: WString beside std::u16string.
#include <benchmark/benchmark.h>

#include <string>

#include "base/WString.h"

namespace {

constexpr int kPiece = 100;
// A multiple of kPiece, so 1,000,000 appends land exactly on it; otherwise the loops would
// overshoot and the length check would fail.
constexpr int kTotal = 100000000;

// The static string is built once and keeps the returned pointer valid for later calls.
const char16_t* Piece() {
    static const std::u16string piece(kPiece, u'x');
    return piece.c_str();
}

void AppendWString(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh string each time, so growth from empty is part of what is measured.
        WString s;
        for (int done = 0; done < kTotal; done += kPiece) s.Append(Piece());
        benchmark::DoNotOptimize(s.c_str());
        if (s.GetLength() != kTotal) state.SkipWithError("wrong length");
    }
    state.SetItemsProcessed(state.iterations() * kTotal);
}

void AppendU16String(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s;
        for (int done = 0; done < kTotal; done += kPiece) s.append(Piece());
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kTotal);
}

}  // namespace

BENCHMARK(AppendWString)->Unit(benchmark::kMillisecond);
BENCHMARK(AppendU16String)->Unit(benchmark::kMillisecond);
