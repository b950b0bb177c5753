// The stream frame parser on arbitrary bytes in arbitrary read splits, for 1 to 10 ports. Byte 0
// chooses the port count, byte 1 the buffer size, byte 2 seeds the split lengths. Nothing written may
// exceed what came in, and an error must stop the parse for good.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "acquisition/link/PlindoDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    int ports = 1 + data[0] % 10;
    int capacity = 16 + data[1] * 4;
    uint32_t seed = data[2];
    data += 3;
    size -= 3;
    std::vector<std::unique_ptr<RingBuffer>> owned;
    RingBuffer* buffers[kPlindoMaxPorts] = {};
    for (int p = 0; p < ports; ++p) {
        if (p % 3 == 2) continue;  // some ports without a buffer
        owned.push_back(std::make_unique<RingBuffer>(capacity));
        buffers[p] = owned.back().get();
    }
    PlindoFrameParser parser;
    size_t taken = 0, stored = 0;
    int32_t error = 0;
    while (taken < size && !error) {
        seed = seed * 1103515245u + 12345u;
        size_t n = std::min<size_t>(size - taken, 1 + (seed >> 16) % 4096);
        error = parser.Parse(data + taken, int(n), ports, buffers, [&](int port, const uint8_t* b, int count) {
            if (port < 0 || port >= ports || !buffers[port] || count <= 0) std::abort();
            int written = 0;
            bool ok = buffers[port]->Write(b, count, &written);
            stored += size_t(written);
            return ok ? 0 : kPlindoStreamOverrun;
        });
        taken += n;
        if (parser.state < 0 || parser.state > 4 || parser.remaining < 0) std::abort();
    }
    if (stored > size) std::abort();
    size_t held = 0;
    for (auto& b : owned) held += size_t(b->GetCount());
    if (held != stored) std::abort();
    return 0;
}
