// Reads the signal generator's item of an experiment file made of arbitrary bytes, then writes what it
// read and reads that back: the values must survive unchanged and stay in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/TaggedFile.h"
#include "toolwindows/SignalGeneratorSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, static_cast<uint32_t>(size)) != 0) return 0;
    SignalGeneratorSettings s;
    if (ReadSignalGeneratorItem(record, s) != 0) return 0;
    if (s.waveform < 0 || s.waveform > kDcLevelWaveform) std::abort();
    if (!std::isfinite(s.frequency) || !std::isfinite(s.amplitude) || !std::isfinite(s.level)) std::abort();
    TaggedFile copy;
    if (copy.Create(12, false) != 0 || WriteSignalGeneratorItem(copy, s) != 0) std::abort();
    uint32_t n = 0;
    std::unique_ptr<uint8_t[]> bytes = copy.ReadAll(&n);
    TaggedFile again;
    if (again.OpenMemory(bytes.get(), n) != 0) std::abort();
    SignalGeneratorSettings back;
    if (ReadSignalGeneratorItem(again, back) != 0) std::abort();
    if (back.waveform != s.waveform || back.frequency != s.frequency || back.amplitude != s.amplitude ||
        back.level != s.level || back.amplitudeStepIndex != s.amplitudeStepIndex ||
        back.frequencyStepIndex != s.frequencyStepIndex || back.expanded != s.expanded || back.automatic != s.automatic)
        std::abort();
    return 0;
}
