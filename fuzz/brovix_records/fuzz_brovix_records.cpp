// The Brovix box's records, set-up replies and upload blocks are outside input. The record parser takes
// any bytes split into polls of any size, carrying an unfinished record to the next poll as the driver
// does, never reads outside what it is given, never keeps more than one record's bytes, and every sample
// it hands on is finite. Byte 0 chooses the channels, byte 1 live or upload, byte 2 seeds the poll sizes;
// the rest is the stream, and is also read as a set-up reply and an upload block.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brovix/BrovixProtocol.h"
#include "recording_services.h"

namespace {

class CheckingBrovixServices : public driver_test::RecordingServices {
public:
    int32_t AddSample(int32_t, const SampleRecord* s) override {
        if (s->valueCount != 2 || !std::isfinite(s->values[0]) || !std::isfinite(s->values[1])) std::abort();
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CheckingBrovixServices services;
    if (size < 3) return 0;
    brovix::StreamLayout l;
    const uint8_t pick = data[0];
    l.analogCount = pick & 3;
    for (int i = 0; i < 3; ++i) {
        l.analogIndex[i] = i;
        l.analogGain[i] = (pick >> (2 + i)) & 1 ? 10 : 1;
    }
    l.dualPlug = (pick & 0x20) != 0;
    l.digitalCount = l.dualPlug ? 2 : (pick >> 6) % 3;
    l.echo = (data[1] & 2) != 0;
    l.timerIndex[0] = 5;
    l.period = 0.01;
    l.periodCount = 100;
    l.upload = (data[1] & 1) != 0;
    const int recordLength = brovix::RecordLength(l);

    brovix::StreamState state;
    std::atomic<int> stop{0};
    std::vector<uint8_t> area;
    uint32_t seed = data[2];
    size_t pos = 3;
    while (pos < size) {
        seed = seed * 1103515245u + 12345u;
        const size_t n = std::min(size - pos, size_t(seed >> 16) % 41);
        area.insert(area.end(), data + pos, data + pos + n);
        pos += n;
        // An exact-size copy, so that a read past the end is caught.
        std::vector<uint8_t> held(area);
        const brovix::ParseOutcome o = brovix::ParseRecords(held.data(), int(held.size()), l, state, &services, &stop);
        if (o.used < 0 || o.used > int(held.size())) std::abort();
        area.erase(area.begin(), area.begin() + o.used);
        if (o.result == brovix::kInvalidData || o.result == brovix::kOverflow) area.clear();
        if (o.result == 0 && int(area.size()) >= std::max(recordLength, 7)) std::abort();
    }

    // The same bytes as a set-up reply and as an upload block.
    const uint8_t* reply = data + 3;
    const size_t rest = size - 3;
    if (rest >= 2) {
        const int n = brovix::SetupReplyLength(reply);
        if (n > brovix::kSetupSize + 1) std::abort();
        if (n > 0 && size_t(n) <= rest - 2) {
            std::vector<uint8_t> block(reply + 2, reply + 2 + n);
            (void)brovix::SetupChecksum(reply, block.data(), n);
        }
    }
    if (rest >= 1) {
        std::vector<uint8_t> block(reply, reply + rest);
        (void)brovix::BlockReplyOk(block.data(), int(block.size()), int(block.size()) - 1);
    }
    return 0;
}
