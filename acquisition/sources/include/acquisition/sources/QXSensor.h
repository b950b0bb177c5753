// The classic sensor database ("QXSensors_<language>.qkr") and the sensor objects built from one of
// its records. The file is a tagged record file: one nested record per sensor under tag 1, its kind
// byte 1 (analog) or 2 (digital); records of other kinds are skipped.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/WString.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/store/Records.h"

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

// Anything with measurement fields (tags 9..17): a description and one axis.
class QXSensorPropertyOwner {
public:
    QXSensorPropertyOwner();
    virtual ~QXSensorPropertyOwner() = default;
    void ReadMeasurementFields(TaggedFile& record);
    // Name, units and the numbers of the axis; the caller's number format is left alone.
    void CopyAxis(ChannelMeasurementInfo& out) const;

    ChannelSensorInfo description;
    int decimalPlaces = 3;
    ChannelMeasurementInfo axis;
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
    char16_t databasePath[512] = {};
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
// Indexes every sensor of the database in file order (the data manager sorts its own). -1 when the file
// cannot be opened, else 0.
int BuildQXSensorIndex(const WString& path, QXSensorIndex& list);
void ClearQXSensorIndex(QXSensorIndex& list);
// Reopens a sensor from its index entry; null when the file or the record cannot be read.
std::unique_ptr<QXSensor> LoadQXSensor(const QXSensorIndexEntry& entry);
std::unique_ptr<QXSensor> LoadQXSensor(const WString& path, int recordOffset);

QXAnalogSensor* ToQXAnalogSensor(QXSensor* sensor);
QXDigitalSensor* ToQXDigitalSensor(QXSensor* sensor);

// The placed sensors of the classic data source, in placement order; owns them.
class QXSensorList {
public:
    // Loads one sensor and appends it; null when it cannot be read.
    QXSensor* LoadSensor(const WString& path, int recordOffset);
    QXSensor* Append(std::unique_ptr<QXSensor> sensor);
    // The sensor after the given one: the first for null, null after the last.
    QXSensor* Next(const QXSensor* after) const;
    // Deletes the sensor; -1 when it is not in the list.
    int Remove(const QXSensor* sensor);
    int GetCount() const { return static_cast<int>(sensors_.size()); }
    void Clear() { sensors_.clear(); }

private:
    std::vector<std::unique_ptr<QXSensor>> sensors_;
};

// The classic sensor index as the plug-in loader uses it for the sensor icons.
class QXSensorIconIndex : public SensorIconIndex {
public:
    bool Build(const WString& databasePath) override {
        ClearQXSensorIndex(entries);
        return BuildQXSensorIndex(databasePath, entries) == 0;
    }
    int GetCount() override { return static_cast<int>(entries.size()); }
    WString GetModuleName(int entry) override { return Valid(entry) ? WString(entries[entry]->iconModule) : WString(); }
    uint16_t GetIconId(int entry) override {
        return Valid(entry) ? static_cast<uint16_t>(entries[entry]->iconNumber) : uint16_t{0};
    }
    int GetSensorType(int entry) override { return Valid(entry) ? entries[entry]->sensorType : 0; }
    void SetImageIndex(int entry, int index) override {
        if (Valid(entry)) entries[entry]->imageIndex = index;
    }

    QXSensorIndex entries;

private:
    bool Valid(int entry) const { return entry >= 0 && entry < static_cast<int>(entries.size()); }
};
