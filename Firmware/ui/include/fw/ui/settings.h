// The device settings and the power-down record: their fields, defaults and tagged records, and the two
// settings files that hold them between runs of the firmware.
#pragma once
#include <cstdint>

#include "fw/string/wstring.h"

namespace fw {

class RecordSink;

inline constexpr char16_t kSettingsPath[] = u"\\settings\\OstroSettings";
inline constexpr char16_t kPowerDownPath[] = u"\\settings\\PowerdownInfo";
inline constexpr char16_t kLastExperimentPath[] = u"\\settings\\LastExperiment";
inline constexpr char16_t kSnapshotPath[] = u"\\snapshot\\snapshot";
// Entry type of the settings files.
inline constexpr uint32_t kSettingsFileType = 3;
// Characters the device name and the last experiment's path keep.
inline constexpr int kSettingsTextChars = 127;

struct DeviceSettings {
    WString name{u"WayvinOstro"};
    int32_t dateFormat = 2;    // 1 DD/MM/YY, 2 MM/DD/YY, 3 YY/MM/DD
    int32_t timeFormat = 2;    // 1 24-hour, 2 12-hour
    int32_t numberFormat = 1;  // 1 European, 2 Indic
    int32_t autoPowerOffSeconds = 300;
    int32_t backLight = 1;  // 1 off, 2 on, 3 and 4 on for 10 or 30 s after a key
    int32_t contrast = 0;   // -30..30
    int32_t reserved6 = 0;
    int32_t sensorAutoDisplay = 1;
    int32_t startupAction = 0;  // 1 opens the last experiment
    WString lastExperimentPath;
    int32_t audioSampleRate = 8000;
    int32_t audioBits = 8;
    int32_t inputGain = 7;
    int32_t outputVolume = 7;
    int32_t audioRoute = 1;  // 3 is the power amplifier, never restored
    int32_t audioMono = 1;
    int32_t timeZone = -1;
    int32_t daylightSaving = 2;
    int32_t language = 1033;          // the LCID of the user-interface language
    int32_t previousLanguage = 1033;  // kept for a language change the user takes back; not stored

    // The fields in their record order. The sink's error.
    int Save(RecordSink& sink) const;
    // Every field by its tag: a missing one keeps its value, except the last experiment's path, which is
    // cleared. Texts are cut to kSettingsTextChars. The sink's error.
    int Load(RecordSink& sink);
};

// The one settings record of the current firmware (defaults until a file is read).
DeviceSettings& Settings();

class PowerDownRecord {
public:
    static constexpr int kHistory = 10;
    static constexpr uint32_t kSamplePeriodMs = 5000;

    uint32_t stamp = 0;  // SystemSeconds of the power-down
    int32_t reason = 0;  // 1 user, 2 idle, 3 battery low, 4 immediate
    int32_t batteryLevel = -1;
    int32_t finalVoltage = -1;
    bool experimentDirty = false;
    bool experimentSaved = false;
    int32_t voltageHistory[kHistory] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t measuredVoltage = -1;

    // The battery's readings refreshed, then the fields; the history from its oldest entry. The sink's error.
    int Save(RecordSink& sink);
    // The same tags; the ring starts again at its first entry. The sink's error.
    int Load(RecordSink& sink);
    // One voltage sample into the ring every kSamplePeriodMs (called from every idle pass).
    void SampleVoltage(uint32_t now);
    // The history from its oldest entry, ", " between, cut before the buffer would overflow.
    void FormatHistory(char16_t* out, uint16_t capacity) const;

private:
    int writePosition_ = 0;
    uint32_t lastSample_ = 0;
    uint32_t simulatedVoltage_ = 0x7FFFFFFF;
};

// Reads one settings file into the settings (DeviceSettings) or a power-down record; false when the file
// is missing or its header is bad (the values stay as they were).
bool LoadSettingsFile(const char16_t* path, DeviceSettings& settings);
bool LoadPowerDownFile(const char16_t* path, PowerDownRecord& record);
// Writes one settings file whole; false keeps the old file.
bool SaveSettingsFile(const char16_t* path, const DeviceSettings& settings);
bool SavePowerDownFile(const char16_t* path, PowerDownRecord& record);

}  // namespace fw
