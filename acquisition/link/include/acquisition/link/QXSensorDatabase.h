// The classic sensor database ("QXSensors_<language>.qkr") and the sensor objects built from one of
// its records, read from a file or from bytes (the datalogger holds the database in its own store). The
// file is a tagged record file: one nested record per sensor under tag 1, its kind byte 1 (analog) or 2
// (digital); records of other kinds are skipped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/WString.h"

class DiskFile;
class TaggedFile;

// Kinds of sensor record.
inline constexpr int kQXAnalog = 1;
inline constexpr int kQXDigital = 2;
// Sensor types with behaviour of their own.
inline constexpr int kQXTypeAnalog = 128;
inline constexpr int kQXTypeSignalOutput = 129;
inline constexpr int kQXTypeMotion = 1130;
inline constexpr int kQXTypeRotaryMotion = 1131;
// The channel of a sensor: 100 none, -1 not placed.
inline constexpr int kQXNoChannel = 100;
inline constexpr int kQXUnplaced = -1;

// What a record says of a measurement: the fields the data model's channel description takes.
struct QXSensorDescription {
    char16_t name[128];
    char16_t description[512];
    char16_t reserved[128];  // always zero, carried unchanged
    char16_t variableName[32];
    int32_t enabled;
};

// The axis of a measurement: the fields the data model's measurement description takes.
struct QXSensorAxis {
    char16_t name[128];
    char16_t units[128];
    double upperLimit;
    double lowerLimit;
    double resolution;
    int32_t kind;
};

// Anything with measurement fields (tags 9..17): a description and one axis.
class QXSensorPropertyOwner {
public:
    QXSensorPropertyOwner();
    virtual ~QXSensorPropertyOwner() = default;
    void ReadMeasurementFields(TaggedFile& record);

    QXSensorDescription description;
    int decimalPlaces = 3;
    QXSensorAxis axis;
};

struct QXSamplingRate {
    double defaultRate = 0.0;
    double lowestRate = 0.0;
    double highestRate = 0.0;
    WString label;
};

class QXSensorParameter : public QXSensorPropertyOwner {
public:
    int32_t number = 0;  // tag 2001
    double value = 0.0;
};

class QXSensorCalculation : public QXSensorPropertyOwner {
public:
    int32_t number = 0;  // tag 3001
    WString formula;
};

class QXCalibration : public QXSensorPropertyOwner {
public:
    WString inputVariable;
    double points[4] = {};  // x0, y0, x1, y1
};

class QXTimerCounter : public QXSensorPropertyOwner {
public:
    int32_t timerType = 0;
    WString definition;  // written for plug 0
};

class QXSensor {
public:
    virtual ~QXSensor() = default;

    WString name;
    WString description;
    int32_t sensorType = 0;
    int32_t iconNumber = 0;
    int32_t pictureNumber = 0;
    char16_t extraText[128] = {};  // tag 7
    WString iconModule;
    int kind = 0;
    int key = 0;
    int channel = kQXUnplaced;
    std::vector<std::unique_ptr<QXSamplingRate>> samplingRates;
    std::vector<std::unique_ptr<QXSensorParameter>> parameters;
    std::vector<std::unique_ptr<QXSensorCalculation>> calculations;
};

class QXAnalogSensor : public QXSensor {
public:
    QXSensorPropertyOwner measurement;
    double firstValue = 0.0;   // tag 4001
    double secondValue = 0.0;  // tag 4002
    int32_t gain = 0;
    std::vector<std::unique_ptr<QXCalibration>> calibrations;
};

class QXDigitalSensor : public QXSensor {
public:
    int32_t plugCount = 0;
    WString plugMeasurementName;
    WString riseText;  // '/' event
    WString fallText;  // '\' event
    int32_t riseIcon = 0;
    int32_t fallIcon = 0;
    std::vector<std::unique_ptr<QXTimerCounter>> timers;
};

// One sensor of the database index.
struct QXSensorIndexEntry {
    char16_t name[128] = {};
    WString databasePath;  // the database file, whole
    int kind = 0;
    int recordOffset = 0;  // where the sensor's record starts, counted from behind the file's mark
    char16_t iconModule[64] = {};
    int imageIndex = -1;
    int iconNumber = 0;
    int sensorType = 0;
    int offered = 0;
};
using QXSensorIndex = std::vector<std::unique_ptr<QXSensorIndexEntry>>;

// The object of the record's kind, or null for other kinds.
std::unique_ptr<QXSensor> CreateQXSensor(TaggedFile* record);
// Indexes every sensor of the database, open for reading, in file order (the data manager sorts its
// own); `path` goes into the entries. 0.
int BuildQXSensorIndex(TaggedFile& database, const WString& path, QXSensorIndex& list);
// The same over the database's bytes (the whole file, its mark included); -1 when they hold no record.
int BuildQXSensorIndex(const uint8_t* bytes, size_t size, const WString& path, QXSensorIndex& list);
void ClearQXSensorIndex(QXSensorIndex& list);
// Reads the sensor whose record starts recordOffset bytes behind the mark of `file` (open for reading);
// null when the offset lies outside the file or the record cannot be read (an index may be older than
// the file).
std::unique_ptr<QXSensor> LoadQXSensor(DiskFile& file, int recordOffset);
std::unique_ptr<QXSensor> LoadQXSensor(const uint8_t* bytes, size_t size, int recordOffset);

QXAnalogSensor* ToQXAnalogSensor(QXSensor* sensor);
QXDigitalSensor* ToQXDigitalSensor(QXSensor* sensor);
