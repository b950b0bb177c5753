// Goals (Release): BM_FwTableScroll <= 300 us: one scroll step of a four-column table (time, two sensor
// columns of one run, a typed-in column) over 1,000,000 rows with its redraw, by one row and by the held
// key's jump of (rows - visible) / 20; beside cells_ms: the same rows read straight from the two columns
// and their cells drawn. BM_FwTableStatistics <= 150 ms: all five statistics of the 1,000,000 rows through
// the idle steps, beside plain_ms: the same values read in 128-value pieces and summed in one loop.
// Thread CPU time, the tick injected.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../bench_support.h"
#include "fw/apps/table_app.h"
#include "fw/measurement/group.h"
#include "fw/platform/event_queue.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"

namespace {

constexpr int kRows = 1000000;
volatile uint32_t gTableTick = 0;

// A sampled column held in memory: x = row / 100 s, y from the row, read by position as a run file is.
class ArraySource : public fw::LoggerDataSource {
public:
    explicit ArraySource(float scale) : values_(kRows) {
        kind_ = fw::kSourceSensor;
        for (int i = 0; i < kRows; ++i) values_[size_t(i)] = scale * float(i % 1000);
    }
    uint16_t GetCurrentRun() override { return 1; }
    bool IsSampled() override { return true; }
    bool HasRun(uint16_t run) override { return run == 1; }
    void SetXRange(float, float, float, int32_t) override {}
    fw::XRange GetXRange() override { return {}; }
    bool ListRuns(fw::GuiStringList&) override { return false; }
    fw::WString GetRunLabel(uint16_t, uint16_t) override { return fw::WString(u"Run #1"); }
    fw::WString GetColumnName(uint16_t, uint16_t) override { return fw::WString(u"Value"); }
    fw::WString GetColumnUnits(uint16_t, uint16_t) override { return fw::WString(u"V"); }
    bool ListLinkedSources(uint16_t, fw::GuiStringList&) override { return false; }
    bool IsTimeBased(uint16_t) override { return true; }
    bool ReadPoints(uint32_t& position, uint16_t, float* rows, uint16_t count, uint16_t& got) override {
        got = 0;
        while (got < count && position < uint32_t(kRows)) {
            rows[2 * got] = float(position) / 100;
            rows[2 * got + 1] = values_[position];
            ++got;
            ++position;
        }
        return got != 0;
    }
    int32_t GetLastIndex(uint16_t) override { return kRows - 1; }
    int32_t FindIndex(uint16_t, float x) override { return int32_t(x * 100); }
    uint16_t GetColumnCount() override { return 2; }
    int32_t GetCount(uint16_t) override { return kRows; }
    bool HasDirectRows() override { return true; }  // rows by position, like a run file
    bool GetRange(uint16_t, uint16_t, float& min, float& max) override {
        min = 0;
        max = 1000;
        return true;
    }

private:
    std::vector<float> values_;
};

struct TableSetting {
    ArraySource a{0.5f}, b{2.0f};
    fw::TableApp table;
    TableSetting() {
        fw::SetLanguageId(1033);
        fw::SetTickSource(&gTableTick);
        fw::ScreenCanvas().SelectFont(1);
        fw::CurrentWindow() = &table;
        table.Create(fw::AppClientRect(), false);
        fw::TableView& v = *table.view;
        v.SetColumnCount(4);
        v.SetColumnSource(1, &a, 1, -2);
        v.SetColumnSource(2, &b, 1, -2);
        table.OnMenuCommand(fw::kTableNewColumn, false);
        v.EndEdit();
        fw::UserDataSource* typed = fw::UserDataSources().back();
        for (uint32_t i = 0; i < 100; ++i) typed->SetValue(i, float(i));
        table.OnMenuCommand(fw::kTableShowTime, false);
        v.mode = fw::kTableBrowse;
    }
    ~TableSetting() {
        while (!fw::UserDataSources().empty()) delete fw::UserDataSources().back();
        fw::CurrentWindow() = nullptr;
    }
};

// The reference for one screen: the visible rows read from the two columns and their cells drawn.
void DrawCells(TableSetting& s, uint32_t top) {
    fw::TableView& v = *s.table.view;
    float rows[2 * 16];
    for (ArraySource* source : {&s.a, &s.b}) {
        uint32_t at = top;
        uint16_t got = 0;
        source->ReadPoints(at, 1, rows, v.visibleRows, got);
        for (int i = 0; i < got; ++i) v.DrawCell(rows[2 * i + 1], i, 1, nullptr, false);
    }
}

void BM_FwTableScroll(benchmark::State& state) {
    TableSetting s;
    fw::TableView& v = *s.table.view;
    const bool held = state.range(0) != 0;
    double ours = 0, cells = 0;
    for (auto _ : state) {
        if (int64_t(v.topRow) + v.visibleRows + 60000 > kRows) v.topRow = 0;
        const double a = bench::ThreadCpuSeconds();
        if (held)
            s.table.OnKeyHeld(fw::kKeyDown, 8000);
        else
            s.table.OnKeyDown(fw::kKeyDown, 0);
        const double b = bench::ThreadCpuSeconds();
        DrawCells(s, v.topRow);
        const double c = bench::ThreadCpuSeconds();
        ours += b - a;
        cells += c - b;
    }
    bench::ReportAgainst(state, ours, "cells", cells);
}
BENCHMARK(BM_FwTableScroll)->Arg(0)->Arg(1)->ArgNames({"held"})->Unit(benchmark::kMicrosecond);

void BM_FwTableStatistics(benchmark::State& state) {
    TableSetting s;
    fw::TableView& v = *s.table.view;
    double ours = 0, plain = 0;
    for (auto _ : state) {
        const double a = bench::ThreadCpuSeconds();
        v.statistics = 0;
        s.table.OnMenuCommand(fw::kTableShowAll, false);
        while (v.statsRunning) s.table.OnIdle();
        const double b = bench::ThreadCpuSeconds();
        double sum = 0, squares = 0, low = 1e30, high = -1e30;
        float rows[128];
        for (ArraySource* source : {&s.a, &s.b}) {
            uint32_t at = 0;
            uint16_t got = 0;
            while (source->ReadPoints(at, 1, rows, 64, got))
                for (int i = 0; i < got; ++i) {
                    const double x = rows[2 * i + 1];
                    sum += x;
                    squares += x * x;
                    low = std::min(low, x);
                    high = std::max(high, x);
                }
        }
        benchmark::DoNotOptimize(sum + squares + low + high);
        const double c = bench::ThreadCpuSeconds();
        ours += b - a;
        plain += c - b;
    }
    bench::ReportAgainst(state, ours, "plain", plain);
}
BENCHMARK(BM_FwTableStatistics)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
