// Calculated columns and groups read as the datalogger's table and graph read them, in blocks of 100
// rows, beside the same arithmetic done straight on the arrays (the least any reader can do):
// - BM_FwFormulaRows: sqrt(a^2+b^2) over a group of two user columns, one million rows (goal ≤ 150 ms);
// - BM_FwGroupMerge: two time-based columns at 1 ms and 3 ms, merged with interpolation into one million
//   rows (goal ≤ 150 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../bench_support.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"

namespace {

constexpr int kRows = 1000000;

// A sampled column of fixed rows; time based.
class TimeColumn : public fw::LoggerDataSource {
public:
    // Fills both arrays up front, so reads during timing only copy. Each x is i * step in double,
    // then rounded to float, so rounding errors do not build up as they would with repeated
    // addition.
    TimeColumn(const char16_t* name, double step, int n) {
        SetName(fw::WString(name));
        for (int i = 0; i < n; ++i) {
            x.push_back(float(i * step));
            y.push_back(float(std::sin(i * step)));
        }
    }
    std::vector<float> x, y;
    uint16_t GetCurrentRun() override { return 1; }
    bool IsSampled() override { return true; }
    bool HasRun(uint16_t) override { return true; }
    void SetXRange(float, float, float, int32_t) override {}
    fw::XRange GetXRange() override { return {}; }
    bool ListRuns(fw::GuiStringList&) override { return false; }
    fw::WString GetRunLabel(uint16_t, uint16_t) override { return {}; }
    fw::WString GetColumnName(uint16_t, uint16_t) override { return GetName(); }
    fw::WString GetColumnUnits(uint16_t, uint16_t) override { return {}; }
    bool ListLinkedSources(uint16_t, fw::GuiStringList&) override { return false; }
    bool IsTimeBased(uint16_t) override { return true; }
    // Copies up to `count` interleaved (x, y) pairs from the caller's `position` and moves
    // `position` past them; the column keeps no cursor of its own. A column of 250 rows read in
    // blocks of 100 gives 100, 100 and 50 rows, then false with got = 0. `out` needs room for 2 *
    // count floats, the row width GetColumnCount reports.
    bool ReadPoints(uint32_t& position, uint16_t, float* out, uint16_t count, uint16_t& got) override {
        got = 0;
        while (got < count && position < x.size()) {
            out[2 * got] = x[position];
            out[2 * got + 1] = y[position];
            ++got;
            ++position;
        }
        return got != 0;
    }
    int32_t GetLastIndex(uint16_t) override { return int32_t(x.size()) - 1; }
    int32_t FindIndex(uint16_t, float) override { return 0; }
    uint16_t GetColumnCount() override { return 2; }
    int32_t GetCount(uint16_t) override { return int32_t(x.size()); }
    bool GetRange(uint16_t, uint16_t, float&, float&) override { return false; }
};

// Reads every row; aborts unless there were `expected`.
double ReadAllRows(fw::LoggerDataSource& s, int columns, int expected) {
    // Each row takes `columns` floats and only its last one is summed, so row 2 of a three-column
    // group adds block[8]. A `columns` below the width the source writes would let it overrun the
    // block.
    std::vector<float> block(100 * size_t(columns));
    uint32_t position = 0;
    uint16_t got = 0;
    double sum = 0;
    int rows = 0;
    while (s.ReadPoints(position, 0, block.data(), 100, got)) {
        rows += got;
        for (uint16_t i = 0; i < got; ++i) sum += block[size_t(i) * columns + columns - 1];
    }
    // A short read would make the time look better than it is, so it ends the program. Extra rows
    // pass: the merge's fast column holds kRows + 2 points.
    if (rows < expected) {
        std::fprintf(stderr, "%d rows read, %d expected\n", rows, expected);
        std::abort();
    }
    return sum;
}

void BM_FwFormulaRows(benchmark::State& state) {
    fw::UserDataSource a, b;
    // The formula looks the columns up as [a] and [b], so the names are set before SetText.
    a.SetName(fw::WString(u"a"));
    b.SetName(fw::WString(u"b"));
    std::vector<float> va(kRows), vb(kRows);
    for (int i = 0; i < kRows; ++i) {
        va[i] = float(std::sin(i * 0.01) * 5);
        vb[i] = 0.5f + float(i % 100) * 0.1f;
        a.SetValue(uint32_t(i), va[i]);
        b.SetValue(uint32_t(i), vb[i]);
    }
    auto* f = new fw::LoggerCalculation(false, true);
    if (f->SetText(fw::WString(u"r = sqrt([a]^2+[b]^2)")) != 0) std::abort();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = bench::Clock::now();
        benchmark::DoNotOptimize(ReadAllRows(*f, 2, kRows));
        auto t1 = bench::Clock::now();
        double sum = 0;
        for (int i = 0; i < kRows; ++i) sum += std::sqrt(std::pow(double(va[i]), 2.0) + std::pow(double(vb[i]), 2.0));
        benchmark::DoNotOptimize(sum);
        auto t2 = bench::Clock::now();
        ours += bench::Seconds(t0, t1);
        ref += bench::Seconds(t1, t2);
    }
    bench::ReportAgainst(state, ours, "direct", ref);
    // `f` is never deleted by pointer here. This call comes while `a` and `b`, which the formula
    // reads, still exist.
    fw::LoggerCalculation::DeleteAll();
}
BENCHMARK(BM_FwFormulaRows)->Unit(benchmark::kMillisecond);

void BM_FwGroupMerge(benchmark::State& state) {
    // The slow column has to reach past the fast one, or the last rows would have no later point
    // to interpolate towards: its last x is 333334 * 0.003 = 1000.002, against 1000001 * 0.001 =
    // 1000.001.
    TimeColumn fast(u"Fast", 0.001, kRows + 2), slow(u"Slow", 0.003, kRows / 3 + 2);
    fw::DataSourceGroup g(20);
    g.SetMember(-2, &fast, 1, 0);
    g.SetMember(-2, &slow, 1, 0);
    if (g.mode() != 1) std::abort();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto t0 = bench::Clock::now();
        benchmark::DoNotOptimize(ReadAllRows(g, 3, kRows));
        auto t1 = bench::Clock::now();
        double sum = 0;
        // Index of the last slow point at or before t. Both columns ascend in x, so it only moves
        // forward and the reference stays one linear pass.
        size_t k = 0;
        for (size_t i = 0; i < fast.x.size(); ++i) {
            const float t = fast.x[i];
            while (k + 1 < slow.x.size() && slow.x[k + 1] <= t) ++k;
            if (k + 1 >= slow.x.size()) break;
            const float x0 = slow.x[k], x1 = slow.x[k + 1];
            // At t = 0.004, k is 1 and the weight is (0.004 - 0.003) / (0.006 - 0.003), a third of
            // the way to the next slow value.
            sum += slow.y[k] + (slow.y[k + 1] - slow.y[k]) * (t - x0) / (x1 - x0);
        }
        benchmark::DoNotOptimize(sum);
        auto t2 = bench::Clock::now();
        ours += bench::Seconds(t0, t1);
        ref += bench::Seconds(t1, t2);
    }
    bench::ReportAgainst(state, ours, "direct", ref);
}
BENCHMARK(BM_FwGroupMerge)->Unit(benchmark::kMillisecond);

}  // namespace
