// The records between the data sources and the setup window, the setup diagram and the calibration
// dialog: pictures of the setup diagram with their connectors, sensor icons, and the set-up record of
// one placed sensor with its constants, calibrations and choices. In-process only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/WString.h"

class DataSource;
class CalibrationTransform;
class Publisher;

// One connector of a setup picture.
struct SetupPictureItem {
    int32_t x = 0;
    int32_t y = 0;
    int32_t kind = 0;  // 1 analog, 2 digital, 3 signal output, 4 plug-and-play sensor,
                       // 5 balance or spectrophotometer, 6 timer, 8 sound card
    int32_t channel = 0;
    int32_t sourceKey = 0;     // the sensor on it, 0 when free
    int32_t iconRect[4] = {};  // filled by the setup window with the sensor icon it draws
};

// One picture of the setup diagram.
struct SetupPicture {
    DataSource* source = nullptr;  // answers for the picture's connectors
    uint8_t plugAndPlay = 0;       // 1: the diagram never offers its connect action
    uint8_t connected = 0;         // the hardware is there
    uint8_t remoteLogging = 0;     // the diagram offers its remote-logging action
    uint8_t spare = 0;
    uint8_t datalogger = 0;    // the diagram offers the datalogger transfer
    char16_t text[128] = {};   // revision or firmware text, at most 127 characters
    int32_t bitmapNumber = 0;  // 0: none
    std::vector<SetupPictureItem> items;
    int32_t bitmapRect[4] = {};  // filled by the setup diagram: where the interface picture was drawn
    int32_t statusRect[4] = {};  // filled by the setup diagram: the status icon's box, empty when none
    // What the source says of sensors on its connectors that it cannot show (there but not recognised);
    // the diagram tells it where it would ask for sensors. Empty: nothing.
    WString note;
};

// Owns its pictures.
class SetupPictureList : public std::vector<SetupPicture*> {
public:
    SetupPictureList() = default;
    SetupPictureList(const SetupPictureList&) = delete;
    SetupPictureList& operator=(const SetupPictureList&) = delete;
    ~SetupPictureList() {
        for (SetupPicture* p : *this) delete p;
    }
};

struct SensorIconInfo {
    void* bitmap = nullptr;
    WString moduleName;  // empty: the language module
    int32_t iconNumber = 0;
};

// One entry of a source's list of sensors that can be added.
struct SensorListEntry {
    int32_t sensorType = 0;
    int32_t kind = 0;  // as SetupPictureItem::kind
    WString name;
    WString iconModule;  // the resource module of the icon; empty: the language module
    int32_t iconNumber = 0;
};
using SensorList = std::vector<SensorListEntry>;

// A constant of a placed sensor.
struct SensorConstantDef {
    WString variableName;
    int32_t index = 0;  // position among the sensor's constants
    WString name;
    WString units;
    double value = 0.0;
};

struct CalibrationPoint {
    double raw = 0.0;
    double value = 0.0;
};

// One calibrated measurement of a placed sensor.
struct SensorCalibrationDef {
    CalibrationTransform* transform = nullptr;  // the classic source's calibration
    int32_t calibrationId = 0;                  // the plug-and-play source's: the calibrated measurement's id
    WString displayName;
    WString units;  // of the calibrated output
    int32_t rawMeasurementId = 0;
    WString rawUnits;
    std::vector<CalibrationPoint> points;
    int32_t kind = 1;  // 1 or 2
};

class SensorConstantDefList : public std::vector<SensorConstantDef> {
public:
    void Clear() {
        clear();
        shrink_to_fit();
    }
};
class SensorCalibrationDefList : public std::vector<SensorCalibrationDef> {
public:
    void Clear() {
        clear();
        shrink_to_fit();
    }
};

// A choice of a plug-and-play instrument: the selected value, the values and one text per value.
struct SensorChoice {
    int32_t selected = 0;
    std::vector<int32_t> values;
    std::vector<WString> texts;
};

// What an edit of a set-up record changed: the second argument of DataManager::SampleRateChanged.
enum SetupChangeCode : int {
    kSetupChangePeriod = 1,  // sampling period (and its unit)
    kSetupChangeGain = 2,
    kSetupChangeSpeedOfSound = 3,
    kSetupChangeRotary = 4,  // linear calibration distance or divisions
    kSetupChangeConstants = 5,
    kSetupChangeCalibration = 6,   // calibration points, for every record when the calibration dialog closes
    kSetupChangeChoice = 7,        // the selected value of the first choice
    kSetupChangeTimerCommand = 8,  // the setup window's timer command button
    kSetupChangeMeasurements = 9,  // a measurement group's enabled state or chosen unit
    kSetupChangeToggle = 10,
    kSetupChangeCommand = 11,
};

// The measurements of one placed sensor that share a name (one per unit), as the measurement page shows
// them in a row: the first publisher names the group.
struct MeasurementGroup {
    WString name;
    uint8_t enabled = 0;
    std::vector<Publisher*> publishers;
    std::vector<WString> units;  // of each publisher's dimension 1, same order
};

// One placed sensor (or timer or instrument) as the property pages edit it; owned by whoever asked
// for it. A field that a source gives no value stays 0. The edit operations pass each change on at once
// (DataManager::SampleRateChanged).
struct SensorSetupRecord {
    WString name;
    WString description;
    int32_t kind = 0;       // as SetupPictureItem::kind
    int32_t setupType = 0;  // 0 general, 1 motion, 2 rotary motion, 3 signal output,
                            // 4 digital without plug measurement name, 5 timer that learns its sequence
    DataSource* source = nullptr;
    int32_t sourceKey = 0;
    uint8_t connected = 0;
    int32_t measurementIndex = -1;
    int32_t periodUnit = 0;  // 0 hertz, 1 seconds, 2 minutes, 3 hours
    double period = 0.0;     // seconds
    double shortestPeriod = 0.0;
    double longestPeriod = 0.0;
    int32_t rateDivisor = 1;
    uint8_t zeroAtStartOffered = 0;
    uint8_t zeroAtStart = 0;
    uint8_t thirdOption = 0;
    int32_t gain = 0;
    int32_t highestGain = 0;
    double speedOfSound = 0.0;
    double calibrationDistance = 0.0;
    int32_t divisions = 0;
    SensorConstantDefList constants;
    SensorCalibrationDefList calibrations;
    std::vector<SensorChoice> choices;

    // The period tables: rates 1 Hz to 250 kHz as periods, and the counts of seconds or minutes.
    static constexpr int kRateSteps = 25;
    static constexpr double kRatePeriods[kRateSteps] = {
        1,      0.5,    0.2,     0.1,    0.05,   0.04,    0.025,   0.02,     0.01,    0.005,   0.004,    0.002,   0.001,
        0.0005, 0.0004, 0.00025, 0.0002, 0.0001, 0.00005, 0.00004, 0.000025, 0.00002, 0.00001, 0.000005, 0.000004};
    static constexpr int kCountSteps = 7;
    static constexpr int kCounts[kCountSteps] = {1, 2, 5, 10, 15, 30, 60};
    // Linear calibration distances of a rotary motion sensor (index 5: the custom one's start).
    static constexpr double kLinearCalDistances[6] = {0.0798, 0.03, 0.09, 0.15, 0.175, 0.25};
    static constexpr int kDivisions[3] = {360, 1440, 4000};

    // Stores the period and the unit it shows in (hours from 3600 s, minutes from 60 s, seconds above
    // 1 s, else hertz). No change is passed on.
    void SetSamplePeriod(double seconds);
    // The period in the unit: hertz, seconds, minutes or hours.
    double GetDisplayValue() const;
    int GetDisplayValueInt() const;
    // The step of the period in its unit's table; hours: the whole hours.
    int GetRateIndex() const;
    // The highest step the rate can take.
    int GetRateIndexLimit() const;
    void SetRateIndex(int index);
    // The unit, with its starting period (1 s, 2 s, 60 s, 3600 s).
    void SetRateUnitClass(int unitClass);
    int GetGainIndex() const;
    void SetGainIndex(int index);
    void SetToggle(bool on);
    void SendCommand();
    void SetSpeedOfSound(double metresPerSecond);
    int GetLinearCalIndex() const;
    // A preset, or (index 5) the custom distance: 0.25 when coming from a preset, else `custom`.
    void SetLinearCalDistance(int index, double custom);
    int GetDivisionsIndex() const;
    void SetDivisionsPerRotation(int index);
    // 0, or the index when the sensor has no such constant.
    int SetConstantValue(int index, double value);
    // The sensor's named publishers grouped by shared name, in the order met; owned by the caller.
    std::vector<MeasurementGroup>* BuildMeasurementGroups() const;
    // Enables the group with publisher `choice` (the others off), or disables it.
    void SetEnabled(MeasurementGroup& group, bool enabled, int choice);
    // Enables the group on publisher `choice`; the other publishers hand it their subscribers.
    void Choose(MeasurementGroup& group, int choice);
    // The name and, for sensors with sampling settings, the rate (with the gain when there is a choice).
    void Describe(WString& out) const;
    // Passes a change on to the data sources and marks the experiment modified (not for the command
    // sent to the device).
    void Changed(int code);
};

// Owns its records.
class SensorSetupRecordList : public std::vector<SensorSetupRecord*> {
public:
    SensorSetupRecordList() = default;
    SensorSetupRecordList(const SensorSetupRecordList&) = delete;
    SensorSetupRecordList& operator=(const SensorSetupRecordList&) = delete;
    ~SensorSetupRecordList() {
        for (SensorSetupRecord* r : *this) delete r;
    }
};
