// The Dorvix box's stream is outside input: the parser takes any bytes, in polls of any size with a cut
// frame carried to the next poll (serial and USB), or as whole blocks with any flag and count (SCSI),
// without reading or writing outside the 8192-byte area, and every sample it hands on is finite and
// goes to a record of the run.
// Byte 0 chooses the frame lists, byte 1 the form (bit 0: SCSI blocks) and seeds the poll sizes; the rest
// is the stream.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dorvix/DorvixSampling.h"

namespace {

class CheckingSink final : public dorvix::SampleSink {
public:
    void Sample(int32_t target, double time, double value) override {
        if (target < 0 || target > 20 || !std::isfinite(time) || !std::isfinite(value)) std::abort();
    }
};

dorvix::StreamLayout LayoutOf(uint8_t choice) {
    dorvix::StreamLayout l;
    for (int s = 0; s < 5; ++s)
        if (choice & (1 << s)) l.analog[l.analogCount++] = {s, s, (choice & 0x80) ? 100 : 1};
    if (choice & 0x20) l.digital[l.digitalCount++] = {10, false};
    if (choice & 0x40) {
        l.digital[l.digitalCount++] = {-1, true};
        l.digital[l.digitalCount++] = {11, false};
    }
    l.framePeriod = 0.001;
    l.basePeriod = 100;
    l.stateMask = 0x0F;
    for (int p = 0; p < 4; ++p) l.stateTarget[p] = 12 + p;
    for (int p = 0; p < 3; ++p) l.echoTarget[p] = 16 + p;
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    dorvix::StreamParser parser;
    parser.Start(LayoutOf(data[0]), 0);
    const bool scsi = data[1] & 1;
    unsigned seed = data[1] >> 1;
    data += 2;
    size -= 2;
    std::vector<uint8_t> area(dorvix::kStreamAreaSize);
    std::atomic<int> abort{0};
    CheckingSink sink;
    size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        if (scsi) {
            // A block as the box sends it: flag, count and stream bytes straight from the input.
            const size_t n = std::min(size - at, size_t(dorvix::kScsiBlockSize));
            std::memset(area.data(), 0, dorvix::kScsiBlockSize);
            std::memcpy(area.data(), data + at, n);
            at += n;
            if (parser.Parse(area.data(), false, sink, abort) != 0) break;
            continue;
        }
        const int leftover = parser.Leftover();
        if (leftover < 0 || leftover >= 64) std::abort();
        const size_t room = size_t(dorvix::kUsbPollBytes - leftover);
        const size_t n = std::min<size_t>({size - at, room, size_t(seed % 97 + 1)});
        std::memcpy(area.data() + dorvix::kStreamOffset + leftover, data + at, n);
        at += n;
        const uint32_t count = uint32_t(leftover) + uint32_t(n);
        area[0] = 0;
        area[1] = uint8_t(count >> 16);
        area[2] = uint8_t(count >> 8);
        area[3] = uint8_t(count);
        if (parser.Parse(area.data(), true, sink, abort) != 0) break;
    }
    return 0;
}
