// The Brovix RAM program download through a devicesim adapter at 124,800 baud: median milliseconds of a
// whole download beside the line time of its bytes (no poll period may be spent per acknowledged record).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "../bench_support.h"
#include "brovix/BrovixInterface.h"
#include "devicesim_process.h"
#include "drivers/ByteText.h"
#include "testsupport/Sandbox.h"

namespace {

double BrovixMedian(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Bytes on the line: per sent record 0x02, the count and the count bytes, then the one-byte answer;
// then 0x03 and the 15-byte identity.
double LineTimeMs() {
    std::ifstream f(std::string(VX_BROVIX_FIRMWARE) + "/BrovixRAM.S28");
    std::stringstream text;
    text << f.rdbuf();
    const std::string s = text.str();
    const char* next = s.c_str();
    char line[256];
    size_t bytes = 1 + 15;
    while ((next = ReadTextLine(line, sizeof line, next)) != nullptr) {
        uint8_t r[brovix::kRecordBufferSize];
        if (brovix::ParseS2Record(r, line) && r[0] > 5) bytes += size_t(r[0]) + 2 + 1;
    }
    return double(bytes) * 11.0 / 124800.0 * 1e3;
}

void BM_BrovixRamDownload(benchmark::State& state) {
    testsupport::SettingsSandbox sandbox;
    driver_test::DevicesimProcess sim;
    if (!sim.Start(VX_DEVICESIM)) std::abort();
    sim.Send("adapter 0 box=brovix version=2.10");
    BrovixInterface::SetProgramFolderForTests(
        std::u16string(VX_BROVIX_FIRMWARE, VX_BROVIX_FIRMWARE + sizeof VX_BROVIX_FIRMWARE - 1));
    BrovixInterface driver;
    if (driver.Connect(0, 0) != 0) {
        state.SkipWithError("no Brovix box");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        // The rest of the last start answer goes first, as the identification after a download does.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        driver.Line().FlushInput();
        state.ResumeTiming();
        const auto t0 = bench::Clock::now();
        if (driver.DownloadRamProgram() != 0) {
            state.SkipWithError("the download failed");
            break;
        }
        ms.push_back(bench::Seconds(t0, bench::Clock::now()) * 1e3);
    }
    if (ms.empty()) return;
    const double line = LineTimeMs();
    state.counters["median_ms"] = BrovixMedian(ms);
    state.counters["line_time_ms"] = line;
    state.counters["ratio"] = BrovixMedian(ms) / line;
    state.counters["need_ratio"] = 1.5;
    BrovixInterface::SetProgramFolderForTests(u"");
}
BENCHMARK(BM_BrovixRamDownload)->Iterations(20)->UseRealTime();

}  // namespace
