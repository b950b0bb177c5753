// BM_SampleToDisplay: samples added to a publisher reach a shown display item's counting plug-in, beside
// the same publisher feeding a plain counting subscriber (the reference); goal at least 5 M samples/s.
// BM_ResendRange: a display asks for the samples of a 1000-pixel window over 1,000,000 stored samples;
// goal at most 5 ms per call, beside one plain walk over the samples (the reference).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "../bench_support.h"
#include "../offscreen_app.h"
#include "app/DisplayItem.h"

namespace {

using bench::Clock;
using bench::Seconds;

// Both benchmarks start the offscreen application, build a publisher of two-value samples and put
// a million samples through it. The live one sends them with AddDataPoint, first to a plain
// subscriber and then to a display item that holds the counting plug-in, and checks that both
// counts equal the number sent. The range one fills a data set before the item subscribes to it,
// then times ResendRange against a block-wise read of the same store. Results come from the
// benchmarks' own clock sums, reported as counters, since the library's time also takes in other
// work.
struct Gui {
    Gui() { bench::StartOffscreenApplication(); }
};

// A plug-in that counts what it receives; every other slot answers 0.
class CountingDisplay : public IZarvoDisplay {
public:
    HRESULT QueryInterface(platform::com::REFIID, void**) override { return platform::com::E_NOINTERFACE; }
    // The count is constant because the plug-in is a plain member of HostedCounter: its lifetime
    // follows that object, and Release must never delete it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT Initialize(IZarvoDisplayServices*, IZarvoAppearanceServices*, platform::Rect*, platform::gui::Window*,
                       TaggedFile*, int32_t) override {
        return 0;
    }
    // Every input gets the id 0, so samples of several inputs could not be told apart; each
    // benchmark subscribes just one.
    HRESULT AddInput(DataHandle*, int32_t* id, int32_t) override {
        *id = 0;
        return 0;
    }
    // Reads values[1], so a record needs at least two values. The sum makes each delivery touch
    // the sample, and count is what the benchmarks check or report.
    HRESULT ReceiveData(int32_t, SampleRecord* s, int32_t) override {
        ++count;
        sum += s->values[1];
        return 0;
    }
    HRESULT RemoveInput(int32_t) override { return 0; }
    HRESULT DataHasChanged(int32_t, int32_t) override { return 0; }
    HRESULT SelectionHasChanged(int32_t, SampleRecord*, SampleRecord*, int32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    HRESULT Draw(platform::Rect*) override { return 0; }
    HRESULT SetRect(platform::Rect*) override { return 0; }
    HRESULT SetActive(int32_t) override { return 0; }
    HRESULT SetRunState(int32_t) override { return 0; }
    HRESULT MouseMove(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT MouseButton(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT MouseDoubleClick(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT KeyDown(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT OnTimer(int32_t) override { return 0; }
    HRESULT DragDrop(int32_t, int32_t, int32_t, DataDropRecord*) override { return 0; }
    HRESULT ToolBarCommand(int32_t, int32_t) override { return 0; }
    HRESULT SaveState(TaggedFile*) override { return 0; }
    HRESULT RestoreState(TaggedFile*) override { return 0; }
    HRESULT ExportData(const char16_t*) override { return 0; }
    HRESULT Render(platform::gui::DeviceContext*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT GetDefaultSize(platform::Rect*, platform::Rect*) override { return 0; }
    HRESULT GetSamplingMode(int32_t* drives, int32_t* raw) override {
        *drives = *raw = 0;
        return 0;
    }
    HRESULT SampleRateChanged(double) override { return 0; }
    HRESULT EditPreferences(TaggedFile*, IZarvoDisplayServices*) override { return 1; }
    HRESULT ReservedQuery(int32_t, int32_t) override { return 0; }
    uint64_t count = 0;
    double sum = 0;
};

// Does the same work per sample as CountingDisplay::ReceiveData, so that the gap between the two
// timings comes from the display item's path and not from the receiver.
struct CountingSubscriber : Subscriber {
    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle*, const SampleRecord* s, bool) override {
        ++count;
        sum += s->values[1];
    }
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}
    uint64_t count = 0;
    double sum = 0;
};

// The description and the dimension count are complete before Register makes the publisher known.
// The caller owns the result and must keep it alive as long as anything is subscribed to it.
std::unique_ptr<DataPublisher> Measurement() {
    auto p = std::make_unique<DataPublisher>();
    ChannelSensorInfo info{};
    info.enabled = 1;
    info.sourceKey = 1001;
    info.dimensionCount = 2;
    p->SetDimensionCount(2);
    p->SetDescription(&info);
    p->Register();
    return p;
}

// The display item with the counting plug-in, not created through a page (no window is needed).
struct HostedCounter {
    // The item holds a bare pointer to its sibling member. display is declared first, so it is
    // constructed before item and destroyed after it.
    HostedCounter() : item(nullptr, platform::Rect{0, 0, 1000, 400}) { item.plugin = &display; }
    // Takes the plug-in away before the members are destroyed, so that the item's destructor does
    // not find a plug-in it might try to shut down or release.
    ~HostedCounter() { item.plugin = nullptr; }
    CountingDisplay display;
    DisplayItem item;
};

constexpr int kSamples = 1'000'000;

// Publisher and receiver are new in each half of each iteration, so every measurement starts with
// an empty data set. Only the AddDataPoint loops count towards ours and ref.
void BM_SampleToDisplay(benchmark::State& state) {
    Gui gui;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        {
            // Whole-publisher inputs follow the data set that begins.
            auto p = Measurement();
            CountingSubscriber plain;
            plain.Subscribe(p.get(), nullptr);
            DataStore* set = nullptr;
            p->BeginDataSet(1, &set, nullptr);
            // Only the time changes in the loop, from 0 to 999.999 in steps of 0.001; the second
            // value stays 1.0, so a complete run gives a sum of 1,000,000.
            SampleRecord s{2, {0.0, 1.0}};
            const auto a = Clock::now();
            for (int i = 0; i < kSamples; ++i) {
                s.values[0] = i * 0.001;
                p->AddDataPoint(&s);
            }
            ref += Seconds(a, Clock::now());
            benchmark::DoNotOptimize(plain.sum);
            // A path that drops samples would look faster than it is, so a wrong count turns the
            // result into an error.
            if (plain.count != static_cast<uint64_t>(kSamples)) state.SkipWithError("reference lost samples");
        }
        {
            auto p = Measurement();
            HostedCounter host;
            host.item.SubscribeInput(p.get(), nullptr);
            DataStore* set = nullptr;
            p->BeginDataSet(1, &set, nullptr);
            SampleRecord s{2, {0.0, 1.0}};
            const auto a = Clock::now();
            for (int i = 0; i < kSamples; ++i) {
                s.values[0] = i * 0.001;
                p->AddDataPoint(&s);
            }
            ours += Seconds(a, Clock::now());
            if (host.display.count != static_cast<uint64_t>(kSamples)) state.SkipWithError("samples lost");
            // The input is changed to no publisher and no data set while publisher, item and
            // plug-in all still exist.
            host.item.ChangeSubscription(host.item.FindSubscription(p.get(), nullptr), nullptr, nullptr);
        }
    }
    // Three iterations make n 3,000,000; if ours adds up to 0.5 s, the counter shows 6 million
    // samples a second.
    const double n = static_cast<double>(state.iterations()) * kSamples;
    state.counters["ours_Msamples_per_s"] = n / ours / 1e6;
    state.counters["plain_subscriber_Msamples_per_s"] = n / ref / 1e6;
    state.counters["goal_Msamples_per_s"] = 5.0;
}
BENCHMARK(BM_SampleToDisplay)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ResendRange(benchmark::State& state) {
    Gui gui;
    auto p = Measurement();
    DataStore* set = nullptr;
    p->BeginDataSet(1, &set, nullptr);
    // Samples go straight into the store before the item exists, so none of them is delivered
    // live. Times run from 0 to 9999.99.
    for (int i = 0; i < kSamples; ++i) {
        SampleRecord s{2, {i * 0.01, std::sin(i * 0.001)}};
        set->AppendSample(&s);
    }
    HostedCounter host;
    // Subscribes to this one data set, not to the whole publisher, because the set has already
    // begun and is full. FindEntry must get the same pair to find the input.
    host.item.SubscribeInput(p.get(), set);
    DataHandle* input = host.item.FindEntry(p.get(), set);
    // xTo is 10,000, so each of the 1000 pixels is 10 units wide and covers about 1000 samples,
    // far more than it can show apart.
    const double xTo = kSamples * 0.01;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        // The vertical range of -1 to 1 holds the whole sine; over the 400 pixels of the item's
        // height that makes 0.005 per pixel.
        host.item.ResendRange(input, 0.0, xTo, xTo / 1000.0, -1.0, 1.0, 2.0 / 400.0);
        ours += Seconds(a, Clock::now());
        // The reference: every stored sample read once in blocks.
        const auto b = Clock::now();
        // Room for 4096 samples of two doubles, 64 KiB, kept static so that it does not sit on the
        // stack.
        static double values[2 * 4096];
        double sum = 0;
        for (uint32_t i = 0; i < kSamples; i += 4096) {
            // The last block is short: 244 full blocks cover 999,424 samples and leave 576.
            const uint32_t n = std::min<uint32_t>(4096, kSamples - i);
            set->GetSamples(i, n, values);
            // One value per block is enough to keep the reads in use; adding up every sample would
            // time arithmetic as well as GetSamples.
            sum += values[1];
        }
        benchmark::DoNotOptimize(sum);
        ref += Seconds(b, Clock::now());
    }
    host.item.ChangeSubscription(input, nullptr, nullptr);
    bench::ReportAgainst(state, ours, "block_walk", ref);
    state.counters["goal_ms"] = 5.0;
    // count runs on over all iterations, so it is divided by their number.
    state.counters["delivered_per_call"] = static_cast<double>(host.display.count) / state.iterations();
}
BENCHMARK(BM_ResendRange)->Unit(benchmark::kMillisecond);

}  // namespace
