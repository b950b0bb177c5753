// Any bytes as the device settings file and as the power-down record: the loads end, what they keep obeys
// the load rules, and what is saved again loads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../FwRecordFuzz.h"
#include "fw/ui/settings.h"

namespace {
const char16_t kPath[] = u"\\fuzz.rec";

bool Same(const fw::DeviceSettings& a, const fw::DeviceSettings& b) {
    return a.name.View() == b.name.View() && a.lastExperimentPath.View() == b.lastExperimentPath.View() &&
           a.dateFormat == b.dateFormat && a.timeFormat == b.timeFormat && a.numberFormat == b.numberFormat &&
           a.autoPowerOffSeconds == b.autoPowerOffSeconds && a.backLight == b.backLight && a.contrast == b.contrast &&
           a.reserved6 == b.reserved6 && a.sensorAutoDisplay == b.sensorAutoDisplay &&
           a.startupAction == b.startupAction && a.audioSampleRate == b.audioSampleRate && a.audioBits == b.audioBits &&
           a.inputGain == b.inputGain && a.outputVolume == b.outputVolume && a.audioRoute == b.audioRoute &&
           a.audioMono == b.audioMono && a.timeZone == b.timeZone && a.daylightSaving == b.daylightSaving &&
           a.language == b.language;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        fw::FileStream s;
        fuzzsupport::RecordFile(s, data, size);
    }
    fw::DeviceSettings settings;
    if (fw::LoadSettingsFile(kPath, settings)) {
        if (settings.name.GetLength() > fw::kSettingsTextChars ||
            settings.lastExperimentPath.GetLength() > fw::kSettingsTextChars)
            std::abort();
        if (settings.autoPowerOffSeconds == 0 || settings.audioRoute == 3) std::abort();
    }
    fw::PowerDownRecord record;
    fw::LoadPowerDownFile(kPath, record);
    char16_t history[128];
    record.FormatHistory(history, 128);

    // What was kept saves and loads back unchanged (texts with a NUL inside end there).
    if (!fw::SaveSettingsFile(kPath, settings)) std::abort();
    fw::DeviceSettings back;
    if (!fw::LoadSettingsFile(kPath, back)) std::abort();
    settings.name = fw::WString(settings.name.c_str());
    settings.lastExperimentPath = fw::WString(settings.lastExperimentPath.c_str());
    if (!Same(settings, back)) std::abort();
    fw::DeletePath(kPath);
    return 0;
}
