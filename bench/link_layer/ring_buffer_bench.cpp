// Channel ring buffer: a reader thread's 4096-byte writes and the UI side's whole-sample reads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "acquisition/link/RingBuffer.h"

namespace {

constexpr int kCapacity = 262144;
constexpr int kBlock = 4096;
constexpr int kUnit = 6;

void BM_RingBufferWriteRead(benchmark::State& state) {
    RingBuffer ring(kCapacity);
    std::vector<uint8_t> in(kBlock, 0x5A), out(kBlock);
    for (auto _ : state) {
        int written = 0, read = 0;
        ring.Write(in.data(), kBlock, &written);
        ring.Read(out.data(), kBlock, &read, kUnit);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_RingBufferWriteRead);

// Reference: the same traffic one byte at a time through Put and Get.
void BM_ReferenceBytewise(benchmark::State& state) {
    RingBuffer ring(kCapacity);
    std::vector<uint8_t> in(kBlock, 0x5A), out(kBlock);
    for (auto _ : state) {
        for (uint8_t b : in) ring.Put(b);
        int n = ring.GetCount() - ring.GetCount() % kUnit;
        for (int i = 0; i < n; ++i) ring.Get(&out[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_ReferenceBytewise);

// Reference: two plain copies of the block, the ceiling.
void BM_ReferenceMemcpy(benchmark::State& state) {
    std::vector<uint8_t> in(kBlock, 0x5A), mid(kBlock), out(kBlock);
    for (auto _ : state) {
        std::memcpy(mid.data(), in.data(), kBlock);
        std::memcpy(out.data(), mid.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_ReferenceMemcpy);

}  // namespace
