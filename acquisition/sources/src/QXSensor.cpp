// Reading the classic sensor database by path; the placed sensors of the classic data source.
#include "acquisition/sources/QXSensor.h"

#include <algorithm>
#include <iterator>

#include "base/DiskFile.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/files/OpenProblem.h"
#include "VeltrixTexts.h"

// Carries sensor records from a database file into objects and keeps the placed ones in an owning
// list. BuildQXSensorIndex reads a file into index entries; an entry's path and record offset are
// enough for LoadQXSensor to open that file again and load the one record. QXSensorList then takes
// the object over and hands out raw pointers, which end with the sensor's removal. CopyAxis and
// ChannelDescription turn a record's fields into the structures the channels use.
void CopyAxis(const QXSensorPropertyOwner& owner, ChannelMeasurementInfo& out) {
    CopyText(out.name, 128, owner.axis.name);
    CopyText(out.units, 128, owner.axis.units);
    out.upperLimit = owner.axis.upperLimit;
    out.lowerLimit = owner.axis.lowerLimit;
    out.resolution = owner.axis.resolution;
    out.kind = owner.axis.kind;
}

ChannelSensorInfo ChannelDescription(const QXSensorDescription& from) {
    ChannelSensorInfo info{};
    CopyText(info.name, 128, from.name);
    CopyText(info.description, 512, from.description);
    std::copy(std::begin(from.reserved), std::end(from.reserved), info.reserved);
    CopyText(info.variableName, 32, from.variableName);
    info.enabled = from.enabled;
    return info;
}

int BuildQXSensorIndex(const WString& path, QXSensorIndex& list, WString* why) {
    TaggedFile database;
    if (database.Open(path, false, DiskFile::kOwnFile) != TaggedFile::kOk) {
        if (why) {
            // A file that opened but was refused as a tagged file still reports kOpenOk, which
            // gives the "not a sensor database" text; other values are explained as disk failures.
            const DiskFile::OpenFailure failure =
                database.GetFile() ? database.GetFile()->LastOpenFailure() : DiskFile::kOpenOther;
            *why = failure == DiskFile::kOpenOk ? LoadResString(veltrix_texts::kTextNotSensorDatabase)
                                                : OpenFailureReason(failure);
        }
        return -1;
    }
    return BuildQXSensorIndex(database, path, list);
}

std::unique_ptr<QXSensor> LoadQXSensor(const WString& path, int recordOffset) {
    DiskFile file;
    if (file.Open(path, false, false, kEncodingAnsi, DiskFile::kOwnFile) != DiskFile::kOk) return nullptr;
    return LoadQXSensor(file, recordOffset);
}

std::unique_ptr<QXSensor> LoadQXSensor(const QXSensorIndexEntry& entry) {
    return LoadQXSensor(WString(entry.databasePath), entry.recordOffset);
}

QXSensor* QXSensorList::LoadSensor(const WString& path, int recordOffset) {
    return Append(LoadQXSensor(path, recordOffset));
}

QXSensor* QXSensorList::Append(std::unique_ptr<QXSensor> sensor) {
    if (!sensor) return nullptr;
    sensors_.push_back(std::move(sensor));
    return sensors_.back().get();
}

// Null starts the walk. The last sensor and a pointer no longer in the list both give null, so a
// loop that removes its current sensor cannot go on from it.
QXSensor* QXSensorList::Next(const QXSensor* after) const {
    if (!after) return sensors_.empty() ? nullptr : sensors_.front().get();
    for (size_t i = 0; i + 1 < sensors_.size(); ++i)
        if (sensors_[i].get() == after) return sensors_[i + 1].get();
    return nullptr;
}

int QXSensorList::Remove(const QXSensor* sensor) {
    auto it = std::find_if(sensors_.begin(), sensors_.end(), [&](const auto& s) { return s.get() == sensor; });
    if (it == sensors_.end()) return -1;
    // Erasing destroys the sensor, so the caller's pointer dangles from here on.
    sensors_.erase(it);
    return 0;
}
