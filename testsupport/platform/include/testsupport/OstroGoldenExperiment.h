// What testsupport/data/ostro/golden.ostro holds: the firmware saves it from a motion-sensor run with a
// sound note, a formula, a typed-in column and a text note, and the desktop's importers check what they
// read back against these values.
#pragma once
#include <cstdint>

namespace testsupport {

struct OstroGoldenExperiment {
    static constexpr const char* kPath = "testsupport/data/ostro/golden.ostro";
    static constexpr uint32_t kSamples = 40;
    static constexpr double kSamplePeriod = 0.05;
    static constexpr uint16_t kRunNumber = 1;
    static constexpr const char16_t* kRunName = u"Run #1";
    static constexpr const char16_t* kRunStart = u"03142026101500000";
    static constexpr const char16_t* kRunStop = u"03142026101502000";
    static constexpr const char16_t* kFormulaName = u"double";
    static constexpr const char16_t* kFormula = u"double = 2*3.5";
    static constexpr const char16_t* kUserColumn = u"Mass";
    static constexpr uint32_t kUserValues = 3;
    static constexpr const char16_t* kNoteText = u"turned";
    static constexpr uint32_t kNoteRow = 12;
    // The sound note: the Note key held at the run's end anchors it at the newest row.
    static constexpr uint32_t kSoundNoteRow = kSamples - 1;

    // The raw 16-bit count the sensor sends for sample i.
    static uint16_t Count(uint32_t i) { return static_cast<uint16_t>(1000 + 37 * i); }
    static double UserValue(uint32_t i) { return 0.5 + 1.25 * i; }
};

}  // namespace testsupport
