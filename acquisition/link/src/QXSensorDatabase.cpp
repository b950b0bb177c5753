// Reading the classic sensor database.
#include "acquisition/link/QXSensorDatabase.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>

#include "base/DiskFile.h"
#include "base/TaggedFile.h"

namespace {

constexpr uint16_t kTagDatabaseSensor = 1;
// Length of the header in front of a record's data. The index subtracts it to get from the data
// back to the record's start, and LoadQXSensor requires that many bytes to be present.
constexpr int kHeaderSize = 5;

// A text field cut to limit characters (no limit: the whole text); a missing field leaves it as is.
void ReadTextField(TaggedFile& record, uint16_t tag, WString& out, int limit = -1, int occurrence = 1) {
    // Read into a local first, so that out changes only on success. The error is cleared because
    // an absent field is normal in these records.
    WString text;
    if (record.ReadString(tag, text, occurrence) != TaggedFile::kOk) {
        record.SetError(0);
        return;
    }
    out = limit >= 0 && text.GetLength() > limit ? text.Left(limit) : text;
}

// The limit is chars - 1 to leave room for the terminator. Unlike ReadTextField, a missing field
// does not keep the old contents: the empty local text is copied over them.
void ReadTextBuffer(TaggedFile& record, uint16_t tag, char16_t* buffer, int chars) {
    WString text;
    ReadTextField(record, tag, text, chars - 1);
    CopyText(buffer, chars, text.c_str());
}

template <typename T>
void ReadSheetNumber(TaggedFile& record, uint16_t tag, T* value) {
    int r;
    // Decided at compile time, so the integer readers are never instantiated for a double.
    if constexpr (std::is_same_v<T, double>) {
        r = record.ReadDouble(tag, value);
    } else {
        r = record.ReadInt(tag, value);
        // An integer may be stored in either of two widths; a type mismatch on the first reader is
        // retried with the other before the field is given up.
        if (r == TaggedFile::kTypeMismatch) {
            record.SetError(0);
            r = record.ReadLong(tag, value);
        }
    }
    if (r != TaggedFile::kOk) record.SetError(0);
}

// Calls read(child) for occurrences 1, 2, ... of a nested tag until one is missing or unreadable.
template <typename Read>
void ForEachNested(TaggedFile& record, uint16_t tag, Read read) {
    for (int occurrence = 1;; ++occurrence) {
        TaggedFile* raw = nullptr;
        if (record.ReadRecord(tag, &raw, occurrence) != TaggedFile::kOk) {
            record.SetError(0);
            return;
        }
        // Takes ownership of the child, which is freed as soon as read returns. The callback must
        // copy what it needs and keep no reference to the record.
        std::unique_ptr<TaggedFile> child(raw);
        read(*child);
    }
}

}  // namespace

QXSensorPropertyOwner::QXSensorPropertyOwner() : description{}, axis{} {}

// Reads the tags 9 to 17 that parameters, calculations, calibrations, timers and the analog
// measurement have in common. Nested items carry them in their own child record, the analog
// measurement in the sensor record itself.
void QXSensorPropertyOwner::ReadMeasurementFields(TaggedFile& record) {
    ReadTextBuffer(record, 9, description.name, 128);
    ReadTextBuffer(record, 10, description.description, 512);
    ReadTextBuffer(record, 11, description.variableName, 32);
    ReadSheetNumber(record, 17, &description.enabled);
    ReadSheetNumber(record, 12, &axis.lowerLimit);
    ReadSheetNumber(record, 13, &axis.upperLimit);
    ReadTextBuffer(record, 14, axis.units, 128);
    ReadSheetNumber(record, 15, &axis.resolution);
    ReadSheetNumber(record, 16, &decimalPlaces);
    // The axis name has no tag of its own; it repeats the measurement name and so must be copied
    // after tag 9 has been read.
    CopyText(axis.name, 128, description.name);
}

// Builds a sensor from one record: the record's kind selects the class, then come the common
// fields, the nested lists and the fields of that class. Returns null for a null record or an
// unknown kind. Absent fields do not make it fail.
std::unique_ptr<QXSensor> CreateQXSensor(TaggedFile* record) {
    if (!record) return nullptr;
    TaggedFile& r = *record;
    std::unique_ptr<QXSensor> sensor;
    const int kind = r.GetKind();
    if (kind == kQXAnalog)
        sensor = std::make_unique<QXAnalogSensor>();
    else if (kind == kQXDigital)
        sensor = std::make_unique<QXDigitalSensor>();
    else
        return nullptr;
    // Must be set before the ToQX casts further down, which go by this value to pick the
    // class-specific part.
    sensor->kind = kind;

    ReadTextField(r, 2, sensor->name);
    ReadTextField(r, 3, sensor->description);
    ReadSheetNumber(r, 4, &sensor->sensorType);
    ReadSheetNumber(r, 5, &sensor->iconNumber);
    ReadSheetNumber(r, 6, &sensor->pictureNumber);
    ReadTextBuffer(r, 7, sensor->extraText, 128);
    ReadTextField(r, 8, sensor->iconModule);

    ForEachNested(r, 1000, [&](TaggedFile& c) {
        auto rate = std::make_unique<QXSamplingRate>();
        ReadSheetNumber(c, 1001, &rate->defaultRate);
        ReadSheetNumber(c, 1002, &rate->lowestRate);
        ReadSheetNumber(c, 1003, &rate->highestRate);
        ReadTextField(c, 1004, rate->label);
        sensor->samplingRates.push_back(std::move(rate));
    });
    ForEachNested(r, 2000, [&](TaggedFile& c) {
        auto p = std::make_unique<QXSensorParameter>();
        p->ReadMeasurementFields(c);
        ReadSheetNumber(c, 2001, &p->number);
        ReadSheetNumber(c, 2002, &p->value);
        sensor->parameters.push_back(std::move(p));
    });
    ForEachNested(r, 3000, [&](TaggedFile& c) {
        auto calc = std::make_unique<QXSensorCalculation>();
        calc->ReadMeasurementFields(c);
        ReadSheetNumber(c, 3001, &calc->number);
        ReadTextField(c, 3002, calc->formula);
        sensor->calculations.push_back(std::move(calc));
    });

    if (auto* analog = ToQXAnalogSensor(sensor.get())) {
        analog->measurement.ReadMeasurementFields(r);
        ReadSheetNumber(r, 4001, &analog->firstValue);
        ReadSheetNumber(r, 4002, &analog->secondValue);
        ReadSheetNumber(r, 4003, &analog->gain);
        ForEachNested(r, 5000, [&](TaggedFile& c) {
            auto cal = std::make_unique<QXCalibration>();
            cal->ReadMeasurementFields(c);
            ReadTextField(c, 5001, cal->inputVariable);
            // Read into a local array so that a failed or partial read leaves the calibration's
            // own points as they were constructed.
            double points[4];
            if (c.ReadDoubleArray(5002, points, 4) == TaggedFile::kOk)
                std::copy(points, points + 4, cal->points);
            else
                c.SetError(0);
            analog->calibrations.push_back(std::move(cal));
        });
    } else if (auto* digital = ToQXDigitalSensor(sensor.get())) {
        ReadSheetNumber(r, 6001, &digital->plugCount);
        ReadTextField(r, 6006, digital->plugMeasurementName);
        ReadTextField(r, 6002, digital->riseText);
        ReadTextField(r, 6003, digital->fallText);
        ReadSheetNumber(r, 6004, &digital->riseIcon);
        ReadSheetNumber(r, 6005, &digital->fallIcon);
        ForEachNested(r, 7000, [&](TaggedFile& c) {
            auto timer = std::make_unique<QXTimerCounter>();
            timer->ReadMeasurementFields(c);
            ReadSheetNumber(c, 7001, &timer->timerType);
            ReadTextField(c, 7002, timer->definition);
            digital->timers.push_back(std::move(timer));
        });
    }
    return sensor;
}

int BuildQXSensorIndex(TaggedFile& database, const WString& path, QXSensorIndex& list) {
    // Length of the byte order mark of the database file, 0 without one. Offsets are stored
    // without it, and LoadQXSensor adds the mark of the file it is given.
    const int mark = database.GetFile() ? database.GetFile()->BomSize() : 0;
    // Entries are collected here and appended to list only after the scan, so existing entries
    // stay in front.
    QXSensorIndex added;
    for (int occurrence = 1;; ++occurrence) {
        TaggedFile* raw = nullptr;
        if (database.ReadRecord(kTagDatabaseSensor, &raw, occurrence) != TaggedFile::kOk) break;
        std::unique_ptr<TaggedFile> record(raw);
        std::unique_ptr<QXSensor> sensor = CreateQXSensor(record.get());
        // A record of unknown kind gets no entry, but the scan goes on with the next occurrence.
        if (!sensor) continue;
        auto entry = std::make_unique<QXSensorIndexEntry>();
        CopyText(entry->name, 128, sensor->name.c_str());
        entry->databasePath = path;
        entry->kind = sensor->kind;
        // The nested record's own mark starts it; the offset counts from behind the file's mark.
        const int ownMark = record->GetFile() ? record->GetFile()->BomSize() : 0;
        // With a file mark of 3, an own mark of 3 and data starting at 111, the offset is 111 - 3
        // - 5 - 3 = 100. LoadQXSensor adds the file mark again and opens the record at 103.
        entry->recordOffset = static_cast<int>(record->GetDataStart()) - ownMark - kHeaderSize - mark;
        CopyText(entry->iconModule, 64, sensor->iconModule.c_str());
        entry->iconNumber = sensor->iconNumber;
        entry->sensorType = sensor->sensorType;
        entry->offered = 1;
        added.push_back(std::move(entry));
    }
    // File order: the data manager sorts its index for the choosers.
    for (auto& e : added) list.push_back(std::move(e));
    return 0;
}

namespace {

// The database's bytes in a temporary file without a mark of its own, at its start.
bool PutQXDatabaseBytes(const uint8_t* bytes, size_t size, DiskFile& file) {
    // Write takes a 32-bit length, so a larger block is refused rather than cut short by the cast.
    if (!bytes || size > UINT32_MAX) return false;
    if (file.Open(WString(), true, true, kEncodingAnsi) != DiskFile::kOk) return false;
    if (size > 0 && file.Write(bytes, static_cast<uint32_t>(size)) != DiskFile::kOk) return false;
    // Rewinds after writing, because the readers start at the current position.
    return file.Seek(0, DiskFile::Begin) == 0;
}

}  // namespace

// Indexes a database held in memory through a temporary file, so offsets come out as they would
// for the same bytes on disk. Returns -1, with list untouched, when the bytes cannot be staged or
// opened.
int BuildQXSensorIndex(const uint8_t* bytes, size_t size, const WString& path, QXSensorIndex& list) {
    DiskFile file;
    if (!PutQXDatabaseBytes(bytes, size, file)) return -1;
    // Opened as a database file is: its mark read where the file starts.
    TaggedFile database;
    if (database.OpenNested(file) != TaggedFile::kOk) return -1;
    return BuildQXSensorIndex(database, path, list);
}

// The list owns its entries, so pointers to them are invalid after this call.
void ClearQXSensorIndex(QXSensorIndex& list) { list.clear(); }

// Opens a single record without scanning the database. Needs a file whose mark has already been
// detected, since recordOffset counts from behind it. Returns null for any offset or record it
// cannot use.
std::unique_ptr<QXSensor> LoadQXSensor(DiskFile& file, int recordOffset) {
    // The offset comes from an index that may be older than the file: check it before moving.
    const int64_t position = static_cast<int64_t>(recordOffset) + file.BomSize();
    // The 64-bit position keeps the sums from overflowing, and the whole record header has to lie
    // inside the file.
    if (recordOffset < 0 || position + kHeaderSize > static_cast<int64_t>(file.GetSize())) return nullptr;
    if (file.Seek(position, DiskFile::Begin) != position) return nullptr;
    TaggedFile record;
    if (record.OpenNested(file) != TaggedFile::kOk) return nullptr;
    return CreateQXSensor(&record);
}

std::unique_ptr<QXSensor> LoadQXSensor(const uint8_t* bytes, size_t size, int recordOffset) {
    DiskFile file;
    if (!PutQXDatabaseBytes(bytes, size, file)) return nullptr;
    // The temporary file was opened as plain ANSI, so a mark at the start of the bytes has to be
    // detected before BomSize can account for it.
    file.DetectEncoding();
    if (file.GetError() != 0) return nullptr;
    return LoadQXSensor(file, recordOffset);
}

// The static_cast relies on CreateQXSensor pairing this kind with this class. Null or any other
// kind gives null, so callers can test the result directly.
QXAnalogSensor* ToQXAnalogSensor(QXSensor* sensor) {
    return sensor && sensor->kind == kQXAnalog ? static_cast<QXAnalogSensor*>(sensor) : nullptr;
}

QXDigitalSensor* ToQXDigitalSensor(QXSensor* sensor) {
    return sensor && sensor->kind == kQXDigital ? static_cast<QXDigitalSensor*>(sensor) : nullptr;
}
