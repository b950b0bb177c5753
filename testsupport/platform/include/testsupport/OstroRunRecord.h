// The run held by testsupport/data/ostro/run_record.bin: the firmware writes it from these samples, and
// the desktop's readers check what they read back against them.
#pragma once
#include <cstdint>

namespace testsupport {

struct OstroRunRecord {
    static constexpr const char* kPath = "testsupport/data/ostro/run_record.bin";
    static constexpr uint32_t kSamples = 20000;
    static constexpr uint16_t kRunNumber = 1;
    static constexpr uint32_t kKey = (4u << 16) | 2;  // sensor 4, measurement 2
    static constexpr float kTimeOffset = 0.5f;
    static constexpr uint16_t kMapId = 3;  // a linear child: scale 2, offset -1
    static constexpr float kMapScale = 2, kMapOffset = -1;

    static float Time(uint32_t i) { return static_cast<float>(i) * 0.01f; }
    static float Value(uint32_t i) { return static_cast<float>(i % 400) * 0.125f - 20.0f; }
};

}  // namespace testsupport
