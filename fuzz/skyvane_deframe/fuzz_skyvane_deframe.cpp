// The de-framing of the Skyvane stream on arbitrary arrivals: byte 0 is the sample size, byte 1 the
// caller's buffer length / 16; the rest arrives in pieces whose sizes are taken from the data itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "acquisition/link/SkyvaneSerialLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint16_t sampleSize = data[0];
    const uint32_t length = uint32_t(data[1]) * 16;
    std::vector<uint8_t> buffer(SkyvaneSerialLink::kReceiveBufferSize);
    std::vector<uint8_t> out(length);
    int32_t pending = 0;
    size_t at = 2;
    uint64_t in = 0, taken = 0;
    while (at < size) {
        size_t piece = std::min<size_t>(size - at, size_t(data[at]) + 1);
        // As a stream read: no more than the caller's length and the buffer's room, pending included.
        int32_t room = int32_t(std::min<uint32_t>(length, SkyvaneSerialLink::kReceiveBufferSize)) - pending;
        if (room <= 0) break;
        piece = std::min<size_t>(piece, size_t(room));
        std::memcpy(buffer.data() + pending, data + at, piece);
        at += piece;
        in += piece;
        int32_t count = pending + int32_t(piece);
        uint32_t got = SkyvaneSerialLink::TakeSamples(buffer.data(), &count, sampleSize, out.data(), length);
        if (got > length || got % (sampleSize ? sampleSize : 1) != 0 || count < 0 || count > pending + int32_t(piece))
            std::abort();
        // Every sample taken cost its 2-byte header too; what stays is what was not yet taken.
        taken += got + 2 * (sampleSize ? got / sampleSize : 0);
        pending = count;
    }
    if (sampleSize && taken + uint64_t(pending) != in) std::abort();
    return 0;
}
