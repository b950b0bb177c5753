// A long run opened in a full-screen program: a 2-hour run of 10^6 samples in the program's own .qd file
// opened (OpenDocument: the file read, the screen set up for its run) and the screen's first paint (goal:
// at most twice the reference and at most 100 ms in Release), beside the per-pixel-column minimum/maximum
// walk over the same samples of the opened run, read from its store in blocks (the least that drawing the
// run from every sample reads). Measured in the same run, after a short run was opened once (what the
// program does once whatever it opens is not counted); the walk is timed the second time, over pages
// already mapped. Also printed: file_read_ms, the file read into its content alone, paint_ms, the first
// paint alone, and what an open that keeps the run in a page file cannot go below: bytes_read_ms, the
// file's bytes read and nothing more, bytes_written_ms, as many bytes written to a fresh temporary file,
// and short_paint_ms, the screen painted with a short run. ratio_floors_walk: ours beside the three floors
// and the walk together (goal: at most 1.3), also in this thread's processor time (the *_cpu figures).
// Quickdeck's also refuses two files of 2 GiB that are no sound full-screen file (another first field; the
// signature and kind followed by zeros), beside the first 64 KiB of each read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "../gui_bench_support.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/gdi.h"
#include "base/TaggedFile.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/TimeGraph.h"
#include "testsupport/TempFolder.h"
#if defined(VX_OPEN_QUICKDECK)
#include "quickdeck/shell/QuickdeckGenericFrame.h"
using Frame = QuickdeckGenericFrame;
constexpr const char16_t* kProgram = u"Quickdeck";
constexpr int32_t kSensor = 136, kMeasurement = 0;
constexpr const char* kSheet = "Temperature.sds";
#elif defined(VX_OPEN_QDTEMPERATURE)
#include "qdtemperature/QdTemperatureFrame.h"
using Frame = QdTemperatureFrame;
constexpr const char16_t* kProgram = u"QdTemperature";
constexpr int32_t kSensor = 136, kMeasurement = 0;
constexpr const char* kSheet = "Temperature.sds";
#elif defined(VX_OPEN_QDHEARTRATE)
#include "qdheartrate/QdHeartRateFrame.h"
using Frame = QdHeartRateFrame;
constexpr const char16_t* kProgram = u"QdHeartRate";
constexpr int32_t kSensor = 148, kMeasurement = 2;
constexpr const char* kSheet = "HeartRate.sds";
#else
#include "qdmotion/MotionGraph.h"
#include "qdmotion/QdMotionFrame.h"
using Frame = QdMotionFrame;
constexpr const char16_t* kProgram = u"QdMotion";
constexpr int32_t kSensor = 1130, kMeasurement = 1;
constexpr const char* kSheet = "MotionSensor.sds";
#endif

using namespace platform::gui;

namespace {

constexpr int kSamples = 1000000;
constexpr double kSeconds = 7200;

// The program's file: its sensor with the staged datasheet and one run of the measurement the time graph
// shows, a slow wave with noise and a spike now and then.
void WriteRun(const std::filesystem::path& path, int samples) {
    QuickdeckContent content;
    content.programKind = Frame::kProgramKind;
    QuickdeckSensor& sensor = content.sensors.emplace_back();
    sensor.sensorId = kSensor;
    QuickdeckMeasurement& m = sensor.measurements.emplace_back();
    m.measurementId = kMeasurement;
    auto store = std::make_unique<DataStore>(0, 2);
    store->Open(true, nullptr);
    store->SetName(WString(u"Run 1"));
    SampleRecord s{};
    s.valueCount = 2;
    uint32_t noise = 1;
    for (int i = 0; i < samples; ++i) {
        noise = noise * 1103515245u + 12345u;
        s.values[0] = i * kSeconds / samples;
        s.values[1] =
            20 + 5 * std::sin(s.values[0] / 600) + double(noise >> 16 & 255) / 256 + (noise % 50021 == 0 ? 15 : 0);
        store->AppendSample(&s);
    }
    m.runs.push_back(std::move(store));
    const std::string sheet = testsupport::ReadFile(std::filesystem::path(VX_DATASHEET_DIR) / kSheet);
    content.sheet = QuickdeckDataSheet{1, std::vector<uint8_t>(sheet.begin(), sheet.end())};
    QuickdeckFile::Save(WString(std::u16string_view(path.u16string())), content);
}

// Each pixel column's lowest and highest value over every sample of the run, read in blocks.
double ColumnWalk(RunSeries& run, double xScale, int columns) {
    std::vector<double> lo(size_t(columns) + 1, HUGE_VAL), hi(size_t(columns) + 1, -HUGE_VAL);
    std::vector<double> block(4096 * 2);
    DataStore& store = run.Store();
    const uint32_t n = store.GetSampleCount();
    for (uint32_t i = 0; i < n; i += 4096) {
        const uint32_t count = std::min<uint32_t>(4096, n - i);
        store.GetSamples(i, count, block.data());
        for (uint32_t k = 0; k < count; ++k) {
            const size_t c = size_t(std::clamp(int(block[2 * k] * xScale), 0, columns));
            lo[c] = std::min(lo[c], block[2 * k + 1]);
            hi[c] = std::max(hi[c], block[2 * k + 1]);
        }
    }
    double sum = 0;
    for (size_t c = 0; c < lo.size(); ++c) sum += lo[c] + hi[c];
    return sum;
}

void BM_OpenLongRun(benchmark::State& state) {
    static bench::BenchGui gui(kProgram);
    testsupport::TempFolder dir;
    const std::filesystem::path file = dir.path() / "long.qd", shortFile = dir.path() / "short.qd";
    WriteRun(file, kSamples);
    WriteRun(shortFile, 100);
    Frame frame;
    frame.CreateFullScreen(kProgram, Icon());
    // What the program does once whatever it opens (its fonts, the sensor's datasheet, the first paint) is
    // done before: a short run opened and painted first.
    frame.OpenDocument(WString(std::u16string_view(shortFile.u16string())));
    frame.Invalidate(false);
    frame.Update();
    double ours = 0, walk = 0, sink = 0, paint = 0, oursCpu = 0, walkCpu = 0;
    bool shown = true;
    for (auto _ : state) {
        const double aCpu = bench::ThreadCpuSeconds();
        auto a = bench::Clock::now();
        shown = frame.OpenDocument(WString(std::u16string_view(file.u16string()))) && shown;
        auto p = bench::Clock::now();
        frame.Invalidate(false);
        frame.Update();
        auto b = bench::Clock::now();
        oursCpu += bench::ThreadCpuSeconds() - aCpu;
        paint += bench::Seconds(p, b);
        RunSeries* run = frame.Session().CurrentRun();
        shown = run && run->Count() == kSamples && shown;
        // The reference walks pages the system already maps for the program (its first touch of each
        // page is not counted, whether or not the paint touched them).
        if (run) sink += ColumnWalk(*run, frame.Graph().XScale(), 800);
        const double wCpu = bench::ThreadCpuSeconds();
        auto w = bench::Clock::now();
        if (run) sink += ColumnWalk(*run, frame.Graph().XScale(), 800);
        auto c = bench::Clock::now();
        walkCpu += bench::ThreadCpuSeconds() - wCpu;
        ours += bench::Seconds(a, b);
        walk += bench::Seconds(w, c);
    }
    // Where the time goes: the file read into its content alone.
    double read = 0;
    for (int i = 0; i < 3; ++i) {
        QuickdeckContent content;
        auto a = bench::Clock::now();
        QuickdeckFile::Load(WString(std::u16string_view(file.u16string())), Frame::kProgramKind, -1, &content);
        read += bench::Seconds(a, bench::Clock::now());
    }
    state.counters["file_read_ms"] = read * 1e3 / 3;
    // What no open that keeps the run in a page file can go below: the file's bytes read into memory and
    // nothing more, as many bytes written to a fresh file, and the screen's paint with a short run
    // (everything on it but the long line).
    double bytes = 0, written = 0, screen = 0, floorsCpu = 0;
    // Into a buffer whose pages are already the process's (the first touch of fresh pages is not counted).
    std::vector<char> buffer(std::filesystem::file_size(file));
    for (int i = -1; i < 3; ++i) {
        const double aCpu = bench::ThreadCpuSeconds();
        auto a = bench::Clock::now();
        std::FILE* f = std::fopen(file.c_str(), "rb");
        const size_t got = f ? std::fread(buffer.data(), 1, buffer.size(), f) : 0;
        if (f) std::fclose(f);
        if (i >= 0) bytes += bench::Seconds(a, bench::Clock::now());
        if (i >= 0) floorsCpu += bench::ThreadCpuSeconds() - aCpu;
        benchmark::DoNotOptimize(got);
    }
    // The same bytes written into a fresh file of the temporary folder in 64 KB pieces, as a store writes
    // its page file (the run's samples, interleaved, take as many bytes).
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path pages = dir.path() / "pages.tmp";
        std::FILE* f = std::fopen(pages.c_str(), "wb");
        const double aCpu = bench::ThreadCpuSeconds();
        auto a = bench::Clock::now();
        for (size_t at = 0; f && at < buffer.size(); at += 65536)
            std::fwrite(buffer.data() + at, 1, std::min<size_t>(65536, buffer.size() - at), f);
        if (f) std::fflush(f);
        written += bench::Seconds(a, bench::Clock::now());
        floorsCpu += bench::ThreadCpuSeconds() - aCpu;
        if (f) std::fclose(f);
        std::filesystem::remove(pages);
    }
    frame.OpenDocument(WString(std::u16string_view(shortFile.u16string())));
    for (int i = 0; i < 3; ++i) {
        const double aCpu = bench::ThreadCpuSeconds();
        auto a = bench::Clock::now();
        frame.Invalidate(false);
        frame.Update();
        screen += bench::Seconds(a, bench::Clock::now());
        floorsCpu += bench::ThreadCpuSeconds() - aCpu;
    }
    state.counters["bytes_read_ms"] = bytes * 1e3 / 3;
    state.counters["bytes_written_ms"] = written * 1e3 / 3;
    state.counters["file_mb"] = double(buffer.size()) / (1 << 20);
    state.counters["short_paint_ms"] = screen * 1e3 / 3;
    state.counters["paint_ms"] = paint * 1e3 / double(state.iterations());
    benchmark::DoNotOptimize(sink);
    if (!shown) state.SkipWithError("the run was not opened");
    bench::ReportAgainst(state, ours, "ref_column_walk", walk);
    // The goal's measure: ours beside the three floors and the walk together, in real time and, as a
    // loaded machine takes the processor away at any moment, in this thread's processor time.
    const double n = double(state.iterations());
    const double floors = (bytes + written + screen) / 3;
    state.counters["ratio_floors_walk"] = (ours / n) / (floors + walk / n);
    state.counters["ours_cpu_ms"] = oursCpu * 1e3 / n;
    state.counters["floors_walk_cpu_ms"] = (floorsCpu / 3 + walkCpu / n) * 1e3;
    state.counters["ratio_floors_walk_cpu"] = (oursCpu / n) / (floorsCpu / 3 + walkCpu / n);
}

#if defined(VX_OPEN_QUICKDECK)
// A file of 2 GiB (a hole on the disk) refused by the program's open: one that begins with another first field
// than the signature, and one whose signature and kind are followed by zeros, each refused at its first bytes
// (goal: within a second), beside what no open can go below: the file's first 64 KiB read.
void BM_RefuseHugeFile(benchmark::State& state) {
    testsupport::TempFolder dir;
    constexpr uint64_t kHuge = uint64_t(2) << 30;
    const auto put = [&](const char* name, const std::string& fields) {
        const std::filesystem::path p = dir.path() / name;
        std::string bytes("\xFF\xFE", 2);
        const uint32_t total = uint32_t(kHuge - 2);
        for (int i = 0; i < 4; ++i) bytes.push_back(char(total >> (8 * i)));
        bytes.push_back('\0');
        bytes += fields;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        std::filesystem::resize_file(p, kHuge);
        return p;
    };
    const auto field = [](uint16_t type, uint16_t tag, const std::string& data) {
        std::string f;
        for (int i = 0; i < 4; ++i) f.push_back(char(data.size() >> (8 * i)));
        f += {char(type), char(type >> 8), char(tag), char(tag >> 8)};
        return f + data;
    };
    std::string signature;
    for (char16_t c : std::u16string(u"Zarvo Snap Deck!")) signature += {char(c), char(c >> 8)};
    signature += std::string(2, '\0');
    const std::string kind("\x41\x54\x89\x00", 4);
    const std::filesystem::path foreign = put("foreign.qd", field(3, 5, kind)),
                                zeros = put("zeros.qd", field(10, 1, signature) + field(3, 2, kind));
    double ours = 0, ref = 0;
    bool refused = true;
    std::vector<char> block(65536);
    for (auto _ : state) {
        for (const std::filesystem::path& p : {foreign, zeros}) {
            auto a = bench::Clock::now();
            TaggedFile root;
            QuickdeckContent content;
            QuickdeckProblem why;
            refused = QuickdeckFile::Open(root, WString(std::u16string_view(p.u16string())), Frame::kProgramKind, -1,
                                          &content, &why) != QuickdeckFile::kOk &&
                      refused;
            auto b = bench::Clock::now();
            std::FILE* f = std::fopen(p.c_str(), "rb");
            const size_t got = f ? std::fread(block.data(), 1, block.size(), f) : 0;
            if (f) std::fclose(f);
            auto c = bench::Clock::now();
            benchmark::DoNotOptimize(got);
            ours += bench::Seconds(a, b);
            ref += bench::Seconds(b, c);
        }
    }
    if (!refused) state.SkipWithError("a huge file was not refused");
    bench::ReportAgainst(state, ours, "ref_first_64k_read", ref);
}
#endif

}  // namespace

BENCHMARK(BM_OpenLongRun)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
#if defined(VX_OPEN_QUICKDECK)
BENCHMARK(BM_RefuseHugeFile)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
