// UsbSerialPort: one byte written and its echo read back through a devicesim adapter at 124,800 baud,
// the reader idle before each write (the write must wake it); median milliseconds beside the bare link
// driver doing the same exchange.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "../bench_support.h"
#include "devicesim_process.h"
#include "drivers/UsbSerialPort.h"

namespace {

double Median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

driver_test::DevicesimProcess& Sim() {
    static driver_test::DevicesimProcess* sim = [] {
        auto* s = new driver_test::DevicesimProcess();
        if (!s->Start(VX_DEVICESIM)) std::abort();
        s->Send("adapter 0 box=echo baud=124800");
        return s;
    }();
    return *sim;
}

double g_referenceMs = 0;

// Reference first: the bare driver, a bulk write, then bulk reads (each held briefly when empty).
void BM_ReferenceBareDriver(benchmark::State& state) {
    Sim();
    ZarvoUSBDriver d;
    if (!d.Open(0) || !d.VendorRequestOut(18, 6, 0, nullptr, 0)) std::abort();
    const int32_t in = d.PipeQuery(1, 2, 2), out = d.PipeQuery(0, 2, 2);
    std::vector<double> ms;
    for (auto _ : state) {
        const uint8_t b = 0x5A;
        const auto t0 = bench::Clock::now();
        if (!d.WriteStream(d.GetHandle(), out, &b, 1, nullptr)) std::abort();
        uint8_t back[16];
        uint32_t got = 0;
        while (got == 0)
            if (!d.ReadStream(in, back, sizeof back, &got)) std::abort();
        ms.push_back(bench::Seconds(t0, bench::Clock::now()) * 1e3);
    }
    g_referenceMs = Median(ms);
    state.counters["median_ms"] = g_referenceMs;
}
BENCHMARK(BM_ReferenceBareDriver)->Iterations(50)->UseRealTime();

void BM_UsbSerialPortWriteThenReply(benchmark::State& state) {
    Sim();
    UsbSerialPort port(true);
    if (!port.Open(0) || !port.SetBrgDivisor(6) || !port.ResetPort()) std::abort();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        while (port.EmptyReads() <= UsbSerialPort::kIdleAfterEmptyReads)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
        const uint8_t b = 0x5A;
        const auto t0 = bench::Clock::now();
        if (!port.Write(&b, 1)) std::abort();
        uint8_t back = 0;
        int count = 0;
        if (!port.Read(&back, 1, &count, 1000) || count != 1) std::abort();
        ms.push_back(bench::Seconds(t0, bench::Clock::now()) * 1e3);
    }
    state.counters["median_ms"] = Median(ms);
    state.counters["reference_median_ms"] = g_referenceMs;
    state.counters["need_ms"] = 2;
}
BENCHMARK(BM_UsbSerialPortWriteThenReply)->Iterations(30)->UseRealTime();

}  // namespace
