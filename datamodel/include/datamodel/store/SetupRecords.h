// The records between the data sources and the setup window, the setup diagram and the calibration
// dialog: pictures of the setup diagram with their connectors, sensor icons, and the set-up record of
// one placed sensor with its constants, calibrations and choices. In-process only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/WString.h"

class DataSource;
class CalibrationTransform;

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

// One placed sensor (or timer or instrument) as the property pages edit it; owned by whoever asked
// for it. A field that a source gives no value stays 0.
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
