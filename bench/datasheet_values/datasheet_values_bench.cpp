// Raw 2-byte sample records through MeasurementDefinition::DecodeRaw -> Publish -> the data services'
// AddSample into a running data manager, with one dependent rate-of-change measurement. The reference,
// measured in the same run, hands the same values to AddSample directly (no decoding, no function):
// the data model's own share of the cost. Full-speed USB carries about 600,000 such records a second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "acquisition/sources/MeasurementDefinition.h"
#include "testsupport/DataManagerDoubles.h"

namespace {

// Builds a recording run per iteration, feeds it the same prepared bytes by one of two routes, and
// compares the stored counts with what the input must yield. Run holds the shared frame and takes
// the route as a callable, so set-up, checks and teardown are the same for both and stay outside
// the timed part. At this period the records span 500 simulated seconds.
constexpr uint32_t kRecords = 5'000'000;
constexpr double kPeriod = 0.0001;

// Holds one data manager with its doubles and two linked definitions. raw keeps the address of
// rate, so a Rig must not be copied or moved once built. The clock is declared before the timers
// because they are constructed from it.
struct Rig {
    platform::ManualClock clock{1000};
    testsupport::ScriptedUi ui;
    testsupport::RecordingHost host;
    testsupport::ManualTimers timers{clock};
    testsupport::TestPage page;
    std::unique_ptr<DataManager> dm;
    testsupport::TestSource* source = nullptr;
    int32_t rawIndex = -1, rateIndex = -1;
    MeasurementDefinition raw, rate;

    Rig() {
        // The clock and the UI services are installed globally before the data manager is created,
        // and the destructor removes them only after it is gone.
        platform::SetClock(&clock);
        SetUiServices(&ui);
        dm = std::make_unique<DataManager>();
        dm->SetHost(&host);
        dm->SetTimerHost(&timers);
        dm->AddDisplayContainer(&page);
        source = new testsupport::TestSource(1001);
        dm->SetDataSources(nullptr, source, nullptr);
        source->AddMeasurement(1, &rawIndex);
        source->AddMeasurement(2, &rateIndex);
        raw.id = 1;
        raw.index = rawIndex;
        raw.conversion = 1;
        raw.rawSize = 2;
        raw.sampled = 1;
        rate.id = 2;
        rate.index = rateIndex;
        rate.function = 5;
        rate.sourceCount = 1;
        rate.sourceIds[0] = 1;
        // The chain is joined before LinkSources gets its head; rate names its source by id 1,
        // which is raw's id.
        raw.next = &rate;
        rate.LinkSources(&raw);
    }
    ~Rig() {
        dm.reset();
        SetUiServices(nullptr);
        platform::SetClock(nullptr);
    }
    // Gives 0 when the measurement or its current data set does not exist, so a run that stored
    // nothing fails the count check instead of crashing.
    uint32_t Stored(int32_t index) {
        DataStore* d = source->GetMeasurement(index) ? source->GetMeasurement(index)->GetCurrentDataSet() : nullptr;
        return d ? d->GetSampleCount() : 0;
    }
};

std::vector<uint8_t> RawRecords() {
    std::vector<uint8_t> bytes(2 * size_t{kRecords});
    for (uint32_t i = 0; i < kRecords; ++i) {
        // The subtraction wraps in unsigned arithmetic and the cast brings it back to -10000 to
        // 9999. Record 0 is -10000, or 0xD8F0, stored low byte first as F0 D8.
        int16_t v = static_cast<int16_t>((i * 37) % 20000 - 10000);
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return bytes;
}

template <typename Feed>
void Run(benchmark::State& state, Feed feed) {
    // Built before the loop, so making the 10 million bytes is not timed.
    static const std::vector<uint8_t> records = RawRecords();
    uint32_t raw = 0, rate = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        if (rig->dm->StartRun(false) != 0 || rig->dm->GetRunState() != kRunRecording) {
            state.SkipWithError("the run did not start");
            return;
        }
        state.ResumeTiming();
        feed(*rig, records);
        state.PauseTiming();
        // The counts must be read before the rig, and the data sets reached through it, are torn
        // down.
        raw = rig->Stored(rig->rawIndex);
        rate = rig->Stored(rig->rateIndex);
        rig->ui.answers = {1};
        rig->dm->StopRun();
        rig.reset();
        state.ResumeTiming();
        // The first record has no predecessor to form a rate with, hence one rate fewer than raw
        // values.
        if (raw != kRecords || rate != kRecords - 1) {
            state.SkipWithError("the values did not reach both data stores");
            return;
        }
    }
    state.counters["raw stored"] = raw;
    state.counters["rates stored"] = rate;
    state.counters["USB records/s"] = 600000;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

void BM_DecodeRawWithRateOfChange(benchmark::State& state) {
    Run(state, [](Rig& rig, const std::vector<uint8_t>& records) {
        IZarvoDataServices* services = rig.source;
        // Each call passes one 2-byte record with its own time; the rate has no call here, since
        // it has to come out of the link between the definitions.
        for (uint32_t i = 0; i < kRecords; ++i)
            rig.raw.DecodeRaw(records.data() + 2 * size_t{i}, 2, i * kPeriod, kPeriod, services);
    });
}

// Reference: the same two values per record straight into AddSample.
void BM_AddSampleReference(benchmark::State& state) {
    Run(state, [](Rig& rig, const std::vector<uint8_t>& records) {
        IZarvoDataServices* services = rig.source;
        SampleRecord s{};
        s.valueCount = 2;
        double previous = 0;
        for (uint32_t i = 0; i < kRecords; ++i) {
            // Joins low and high byte; the cast to int16_t restores the sign, so F0 D8 becomes
            // -10000 again.
            int16_t v = static_cast<int16_t>(records[2 * size_t{i}] | (records[2 * size_t{i} + 1] << 8));
            s.values[0] = i * kPeriod;
            s.values[1] = v;
            services->AddSample(rig.rawIndex, &s);
            if (i > 0) {
                // Reuses the record, so the rate carries the time of the newer sample. From -10000
                // to -9963 it is 37 / 0.0001, about 370000.
                s.values[1] = (v - previous) / kPeriod;
                services->AddSample(rig.rateIndex, &s);
            }
            previous = v;
        }
    });
}

BENCHMARK(BM_DecodeRawWithRateOfChange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AddSampleReference)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
