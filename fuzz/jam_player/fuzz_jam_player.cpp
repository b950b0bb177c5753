// Runs arbitrary text as a JTAG program (its PROGRAM and VERIFY actions) against devicesim's TAP model.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "acquisition/link/JamPlayer.h"
#include "devicesim/firmware_target.h"

namespace {

class FuzzJam : public CJAM {
public:
    int JtagIo(int tms, int tdi, int) override { return tap.Clock(tms, tdi); }
    int JtagVector(int count, const uint8_t* tms, const uint8_t* tdi, uint8_t* tdo) override {
        for (int i = 0; i < count; ++i) {
            const bool out = tap.Clock(tms[i / 8] >> (i % 8) & 1, tdi[i / 8] >> (i % 8) & 1);
            if (tdo) tdo[i / 8] = uint8_t(out ? tdo[i / 8] | (1u << (i % 8)) : tdo[i / 8] & ~(1u << (i % 8)));
        }
        return 0;
    }
    void Delay(uint32_t) override {}
    devicesim::JtagTap tap;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzJam jam;
    jam.SetVectorMode(size % 2 == 0);
    // The TAP model and the instrumented build make each unit of work slow; a smaller limit keeps every
    // input well inside the search's time-out, and the limit's own path is what is searched.
    jam.SetWorkLimit(1u << 20);
    jam.RunText(text, "PROGRAM");
    jam.RunText(text, "VERIFY");
    return 0;
}
