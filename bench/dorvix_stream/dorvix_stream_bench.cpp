// The Dorvix stream at the fastest box's fastest rate: one channel every 4 us (250,000 samples a
// second) in polls of 4092 bytes (1364 three-byte frames, one frame cut and carried between polls),
// parsed into samples handed to a sink that stores them. The goal is 2.5 million samples a second; the
// reference only copies the same bytes into the stream area (the ceiling of a poll).
// BM_DorvixStreamIntoDataManager hands the samples on as the driver does, through the host's AddSample
// into a recording run of a real data manager (publisher and data store); its reference is the parse
// into the storing sink above, measured in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "../bench_support.h"
#include "dorvix/DorvixInterface.h"
#include "dorvix/DorvixSampling.h"
#include "testsupport/DataManagerDoubles.h"

namespace {

constexpr double kGoalSamplesPerSecond = 2.5e6;

class StoringSink final : public dorvix::SampleSink {
public:
    explicit StoringSink(size_t capacity) { values.reserve(capacity); }
    void Sample(int32_t, double time, double value) override {
        if (values.size() == values.capacity()) values.clear();
        values.push_back({time, value});
    }
    struct Pair {
        double t, v;
    };
    std::vector<Pair> values;
};

void BM_DorvixParseStream(benchmark::State& state) {
    dorvix::StreamLayout layout;
    layout.analog[0] = {0, 0, 1};
    layout.analogCount = 1;
    layout.framePeriod = 0.000004;
    // A stream of frames, two bytes longer than a poll so that polls cut frames.
    std::vector<uint8_t> stream;
    for (int i = 0; stream.size() < 1u << 20; ++i) stream.insert(stream.end(), {0x10, uint8_t(i >> 8), uint8_t(i)});
    std::vector<uint8_t> area(dorvix::kStreamAreaSize);
    std::atomic<int> abort{0};
    StoringSink sink(1 << 16);
    dorvix::StreamParser parser;
    parser.Start(layout, 0);
    size_t at = 0;
    double parseSeconds = 0, copySeconds = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        const int leftover = parser.Leftover();
        const size_t n = size_t(dorvix::kUsbPollBytes - leftover);
        if (at + n > stream.size()) at = 0;
        const auto t0 = bench::Clock::now();
        std::memcpy(area.data() + dorvix::kStreamOffset + leftover, stream.data() + at, n);
        const auto t1 = bench::Clock::now();
        at += n;
        const uint32_t count = uint32_t(leftover) + uint32_t(n);
        area[0] = 0;
        area[1] = uint8_t(count >> 16);
        area[2] = uint8_t(count >> 8);
        area[3] = uint8_t(count);
        const size_t before = sink.values.size();
        parser.Parse(area.data(), true, sink, abort);
        const auto t2 = bench::Clock::now();
        samples += int64_t(sink.values.size() >= before ? sink.values.size() - before : sink.values.size());
        copySeconds += bench::Seconds(t0, t1);
        parseSeconds += bench::Seconds(t0, t2);
    }
    state.counters["samples_per_s"] = double(samples) / parseSeconds;
    state.counters["goal_samples_per_s"] = kGoalSamplesPerSecond;
    bench::ReportAgainst(state, parseSeconds, "copy_only", copySeconds);
}
BENCHMARK(BM_DorvixParseStream);

// A data manager recording a run of one measurement of a data source, on a manual clock.
struct ManagerRig {
    platform::ManualClock clock{1000};
    testsupport::ScriptedUi ui;
    testsupport::RecordingHost host;
    std::unique_ptr<DataManager> dm;
    testsupport::TestSource* source = nullptr;
    Publisher* measurement = nullptr;
    int32_t index = -1;
    ManagerRig() {
        platform::SetClock(&clock);
        SetUiServices(&ui);
        dm = std::make_unique<DataManager>();
        dm->SetHost(&host);
        source = new testsupport::TestSource(1001);
        dm->SetDataSources(nullptr, source, nullptr);
        if (source->AddMeasurement(1, &index) == 0) measurement = source->GetMeasurement(index);
    }
    ~ManagerRig() {
        dm.reset();
        SetUiServices(nullptr);
        platform::SetClock(nullptr);
    }
};

void BM_DorvixStreamIntoDataManager(benchmark::State& state) {
    dorvix::StreamLayout layout;
    layout.analog[0] = {0, 0, 1};
    layout.analogCount = 1;
    layout.framePeriod = 0.000004;
    std::vector<uint8_t> stream;
    for (int i = 0; stream.size() < 1u << 20; ++i) stream.insert(stream.end(), {0x10, uint8_t(i >> 8), uint8_t(i)});
    std::vector<uint8_t> area(dorvix::kStreamAreaSize);
    std::atomic<int> abort{0};
    ManagerRig rig;
    if (!rig.measurement || rig.dm->StartRun(false) != 0 || rig.dm->GetRunState() != kRunRecording) {
        state.SkipWithError("the run did not start");
        return;
    }
    dorvix::HostSampleSink host(rig.source);
    StoringSink reference(1 << 16);
    dorvix::StreamParser parser, referenceParser;
    parser.Start(layout, rig.index);
    referenceParser.Start(layout, 0);
    size_t at = 0;
    double ours = 0, ref = 0;
    // Fills the area as a poll of the USB queue does: the leftover stays at the front.
    auto fill = [&](dorvix::StreamParser& p, size_t from) {
        const int leftover = p.Leftover();
        const size_t n = size_t(dorvix::kUsbPollBytes - leftover);
        std::memcpy(area.data() + dorvix::kStreamOffset + leftover, stream.data() + from, n);
        const uint32_t count = uint32_t(leftover) + uint32_t(n);
        area[0] = 0;
        area[1] = uint8_t(count >> 16);
        area[2] = uint8_t(count >> 8);
        area[3] = uint8_t(count);
        return n;
    };
    for (auto _ : state) {
        if (at + dorvix::kUsbPollBytes > stream.size()) at = 0;
        const auto t0 = bench::Clock::now();
        const size_t n = fill(parser, at);
        parser.Parse(area.data(), true, host, abort);
        const auto t1 = bench::Clock::now();
        fill(referenceParser, at);
        referenceParser.Parse(area.data(), true, reference, abort);
        const auto t2 = bench::Clock::now();
        at += n;
        ours += bench::Seconds(t0, t1);
        ref += bench::Seconds(t1, t2);
    }
    const uint32_t stored = rig.measurement->GetCurrentDataSet() ? rig.measurement->GetCurrentDataSet()->GetCount() : 0;
    rig.dm->StopRun();
    state.counters["samples_per_s"] = ours > 0 ? double(stored) / ours : 0;
    state.counters["goal_samples_per_s"] = kGoalSamplesPerSecond;
    state.counters["stored"] = stored;
    bench::ReportAgainst(state, ours, "parse_only", ref);
}
BENCHMARK(BM_DorvixStreamIntoDataManager);

}  // namespace
