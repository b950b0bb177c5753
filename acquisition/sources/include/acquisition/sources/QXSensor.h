// The classic sensor database read by path, and the placed sensors of the classic data source. The
// reader itself is the link library's (QXSensorDatabase.h).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/link/QXSensorDatabase.h"
#include "base/WString.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/store/Records.h"

// Indexes every sensor of the database file in file order. -1 when the file cannot be opened or is no
// database (*why, when given, says which in the user's words), else 0. The database is read as the program's
// own file: another user's in a folder others can write is refused.
int BuildQXSensorIndex(const WString& path, QXSensorIndex& list, WString* why = nullptr);
// Reopens a sensor from its index entry; null when the file or the record cannot be read.
std::unique_ptr<QXSensor> LoadQXSensor(const QXSensorIndexEntry& entry);
std::unique_ptr<QXSensor> LoadQXSensor(const WString& path, int recordOffset);
// Name, units and the numbers of the axis into a measurement description; its number format is left alone.
void CopyAxis(const QXSensorPropertyOwner& owner, ChannelMeasurementInfo& out);
// A channel description holding the record's name, description, variable name and enabled flag.
ChannelSensorInfo ChannelDescription(const QXSensorDescription& from);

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
    bool Build(const WString& databasePath, WString* why = nullptr) override {
        ClearQXSensorIndex(entries);
        return BuildQXSensorIndex(databasePath, entries, why) == 0;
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
