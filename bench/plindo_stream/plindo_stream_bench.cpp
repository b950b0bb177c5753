// The frame parser and ring buffers for a 3-port stream in 4096-byte reads; the reference copies the same
// blocks with memcpy (the ceiling). USB full speed delivers 1.2 MB/s; the reader must keep far ahead.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "platform/sync.h"

namespace {

constexpr int kPorts = 3;
constexpr int kBlock = kPlindoReadBlock;

// Frames of 2-, 4- and 6-byte samples, a few samples per frame, as a device sends them.
std::vector<uint8_t> MakeStream(size_t bytes) {
    std::vector<uint8_t> s;
    uint8_t value = 0;
    for (int i = 0; s.size() < bytes; ++i) {
        int port = i % kPorts;
        int payload = (port + 1) * 2 * (1 + i % 5);
        s.insert(s.end(), {0xC3, uint8_t(port), uint8_t(payload), 0});
        for (int k = 0; k < payload; ++k) s.push_back(value++);
    }
    return s;
}

void BM_PlindoStreamSplit(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream(size_t(kBlock) * 256);
    std::unique_ptr<RingBuffer> owned[kPorts];
    RingBuffer* buffers[kPlindoMaxPorts] = {};
    for (int p = 0; p < kPorts; ++p) {
        owned[p] = std::make_unique<RingBuffer>(kPlindoRingBufferSize);
        buffers[p] = owned[p].get();
    }
    platform::Mutex mutex;
    PlindoFrameParser parser;
    std::vector<uint8_t> out(kPlindoRingBufferSize);
    int64_t bytes = 0;
    for (auto _ : state) {
        parser.Reset();  // the stream's tail is cut mid-frame: each pass starts a new stream
        for (size_t at = 0; at + kBlock <= stream.size(); at += kBlock) {
            int32_t e =
                parser.Parse(stream.data() + at, kBlock, kPorts, buffers, [&](int port, const uint8_t* b, int n) {
                    mutex.Lock(1000);
                    bool ok = buffers[port]->Write(b, n);
                    mutex.Unlock();
                    return ok ? 0 : kPlindoStreamOverrun;
                });
            if (e) state.SkipWithError("stream error");
            bytes += kBlock;
            // The UI side drains whole samples every few blocks.
            if ((at / kBlock) % 8 == 7)
                for (int p = 0; p < kPorts; ++p) {
                    int got = 0;
                    mutex.Lock(1000);
                    buffers[p]->Read(out.data(), int(out.size()), &got, (p + 1) * 2);
                    mutex.Unlock();
                    benchmark::DoNotOptimize(out.data());
                }
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlindoStreamSplit);

// Reference: the same blocks copied once with memcpy.
void BM_ReferenceMemcpy(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream(size_t(kBlock) * 256);
    std::vector<uint8_t> out(kBlock);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (size_t at = 0; at + kBlock <= stream.size(); at += kBlock) {
            std::memcpy(out.data(), stream.data() + at, kBlock);
            benchmark::DoNotOptimize(out.data());
            bytes += kBlock;
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReferenceMemcpy);

}  // namespace
