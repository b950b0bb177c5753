// The Table display through Table.so in the test host.
// BM_TableRepaint: 20 columns of 3 measurements (time and two values), each on a data set of 10^6
// samples (one data set shared by the 20 handles), scrolled to the middle, 40 visible rows: one full
// Draw, beside the reference of reading and formatting the same 2,400 visible cells without drawing.
// BM_TableRepaintNewRows: the same, but before every Draw each column is scrolled to rows no column has
// shown yet (column i a page after column i - 1): every time text is new to the window layer (the two value
// measurements repeat every 977 and 313 samples).
// BM_TableLive: 4 columns recording 10 kS/s each with the statistics area shown, one simulated second
// (40,000 samples stored and handed to ReceiveData, the host's window painting what is invalid 60
// times a second), beside the same samples stored without a display.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../bench_support.h"
#include "../display_bench_support.h"
#include "TableDisplay.h"
#include "base/WString.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "platform/clock.h"
#include "platform/gui/testing.h"

namespace {

using bench::Clock;
using bench::Seconds;

bench::DisplayBenchGui& TheGui() {
    static bench::DisplayBenchGui gui(VX_TABLE_MODULE);
    return gui;
}

// A publisher of three measurements (time and two values) with one data set of `samples` samples.
struct ThreeMeasurements {
    explicit ThreeMeasurements(uint32_t samples) {
        ChannelSensorInfo info{};
        WString(u"Probe").CopyTo(info.name, 128);
        info.enabled = 1;
        info.dimensionCount = 3;
        publisher.SetDescription(&info);
        publisher.SetDimensionCount(3);
        const char16_t* names[3] = {u"Time", u"Voltage", u"Current"};
        for (int d = 0; d < 3; ++d) {
            ChannelMeasurementInfo m{};
            WString(names[d]).CopyTo(m.name, 128);
            WString(d == 0 ? u"s" : u"V").CopyTo(m.units, 128);
            m.upperLimit = 10, m.lowerLimit = -2, m.resolution = 0.001;
            m.kind = d == 0 ? 1 : 0;
            publisher.SetDimension(d, &m);
        }
        publisher.BeginDataSet(1, &store, nullptr);
        for (uint32_t i = 0; i < samples; ++i) Add(i);
    }
    void Add(uint32_t i) {
        SampleRecord s{};
        s.valueCount = 3;
        s.values[0] = i * 0.0001, s.values[1] = 1.0 + (i % 977) * 0.001, s.values[2] = (i % 313) * -0.01;
        publisher.AddDataPoint(&s);
    }
    DataPublisher publisher;
    DataStore* store = nullptr;
};

void Repaint(benchmark::State& state, bool newRows) {
    TheGui();
    constexpr int kColumns = 20;
    constexpr uint32_t kSamples = 1000000;
    ThreeMeasurements data(kSamples);
    // 40 rows of the appearance font's row height below the header lines.
    platform::Rect all{0, 0, 2400, 880};
    auto host = std::make_unique<display_test::DisplayHost>(all);
    host->Create(CLSID_TableDisplay);
    host->display()->SetRect(&all);
    host->services().logSampleReads = false;
    std::vector<DataHandle> handles(kColumns, DataHandle{&data.publisher, data.store, 0});
    for (int i = 0; i < kColumns; ++i) {
        int32_t id = -1;
        host->display()->AddInput(&handles[i], &id, 1);
        handles[i].inputId = id;
    }
    auto* table = dynamic_cast<TableDisplay*>(host->display());
    for (int i = 0; i < kColumns && table; ++i) table->SetFirstRow(table->columns[i], kSamples / 2);
    const int visible = table ? table->columns[0].visibleRows : 0;
    host->Paint(all);
    host->display()->Draw(&all);
    double ours = 0, ref = 0;
    uint32_t first = kSamples / 2;
    for (auto _ : state) {
        host->log().clear();
        if (newRows && table) {
            first += uint32_t(kColumns * visible);
            for (int i = 0; i < kColumns; ++i) table->SetFirstRow(table->columns[i], first + uint32_t(i * visible));
        }
        auto t0 = Clock::now();
        host->display()->Draw(&all);
        const double sec = Seconds(t0, Clock::now());
        ours += sec;
        state.SetIterationTime(sec);
        // The reference: the same cells read and formatted, nothing drawn.
        NumberFormat format;
        WString text;
        t0 = Clock::now();
        SampleRecord s{};
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < visible; ++r) {
                data.store->GetSample(first + uint32_t((newRows ? c * visible : 0) + r), &s);
                for (int m = 0; m < 3; ++m) format.FormatValue(text, s.values[m]);
            }
        ref += Seconds(t0, Clock::now());
    }
    bench::ReportAgainst(state, ours, "ref_read_and_format", ref);
    state.counters["visible_rows"] = visible;
    host->Destroy();
}
void BM_TableRepaint(benchmark::State& state) { Repaint(state, false); }
void BM_TableRepaintNewRows(benchmark::State& state) { Repaint(state, true); }
BENCHMARK(BM_TableRepaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_TableRepaintNewRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_TableLive(benchmark::State& state) {
    TheGui();
    constexpr int kColumns = 4;
    constexpr int kRate = 10000;
    platform::ManualClock clock{10000};
    platform::SetClock(&clock);
    auto host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 600, 400});
    host->Create(CLSID_TableDisplay);
    host->services().logSampleReads = false;
    std::vector<std::unique_ptr<ThreeMeasurements>> sources, plain;
    std::vector<DataHandle> handles;
    handles.reserve(kColumns);
    for (int i = 0; i < kColumns; ++i) {
        sources.push_back(std::make_unique<ThreeMeasurements>(0));
        plain.push_back(std::make_unique<ThreeMeasurements>(0));
        handles.push_back(DataHandle{&sources.back()->publisher, sources.back()->store, 0});
        int32_t id = -1;
        host->display()->AddInput(&handles.back(), &id, 1);
        handles.back().inputId = id;
    }
    IZarvoDisplay* d = host->display();
    d->ToolBarCommand(11, 0);  // statistics shown
    d->SetRunState(1);
    host->Paint(host->displayRect());
    double ours = 0, ref = 0;
    uint32_t index = 0;
    for (auto _ : state) {
        SampleRecord s{};
        s.valueCount = 3;
        auto t0 = Clock::now();
        for (int k = 0; k < kRate; ++k, ++index) {
            for (int i = 0; i < kColumns; ++i) {
                sources[size_t(i)]->Add(index);
                sources[size_t(i)]->store->GetSample(index, &s);
                d->ReceiveData(i, &s, int32_t(index));
            }
            if (k % 10 == 9) clock.Advance(1);
            if (k % 160 == 159) platform::gui::testing::RunUntilIdle();  // the host paints 60 times a second
        }
        const double sec = Seconds(t0, Clock::now());
        ours += sec;
        state.SetIterationTime(sec);
        t0 = Clock::now();
        for (int k = 0; k < kRate; ++k)
            for (auto& p : plain) p->Add(index + uint32_t(k));
        ref += Seconds(t0, Clock::now());
    }
    d->SetRunState(0);
    bench::ReportAgainst(state, ours, "ref_store_appends", ref);
    state.SetItemsProcessed(int64_t(state.iterations()) * kColumns * kRate);
    host->Destroy();
    platform::SetClock(nullptr);
}
BENCHMARK(BM_TableLive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
