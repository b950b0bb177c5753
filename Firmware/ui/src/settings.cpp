// The device settings' and the power-down record's tagged records and their files.
#include "fw/ui/settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "fw/platform/file_save.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/tagged_record.h"
#include "platform/context.h"

namespace fw {

namespace {
// Stores the device settings and the power-down record as numbered fields in tagged files, and
// reads them back. The file functions open a stream, attach a record to it and hand a sink to the
// Load or Save method of the type. Reading goes field by field, so a missing or mistyped one does
// not stop the rest. The power-down record also keeps a ring of voltage samples, which is saved
// with the oldest first. This key's address identifies the settings within a context; its value is
// not used.
const char kSettingsKey = 0;

// The int fields by tag, in their record order; the two texts (tags 0 and 10) sit at their places.
struct IntField {
    int16_t tag;
    int32_t DeviceSettings::*field;
};
constexpr int16_t kNameTag = 0, kLastExperimentTag = 10;
// The order here is the order of writing, while reading finds fields by tag. kLastExperimentAfter
// is an index into this table, so an entry added before tag 9 means raising it too.
constexpr IntField kIntFields[] = {
    {1, &DeviceSettings::dateFormat},      {2, &DeviceSettings::timeFormat},
    {17, &DeviceSettings::numberFormat},   {3, &DeviceSettings::autoPowerOffSeconds},
    {4, &DeviceSettings::backLight},       {5, &DeviceSettings::contrast},
    {6, &DeviceSettings::reserved6},       {8, &DeviceSettings::sensorAutoDisplay},
    {9, &DeviceSettings::startupAction},   {11, &DeviceSettings::audioSampleRate},
    {12, &DeviceSettings::audioBits},      {13, &DeviceSettings::inputGain},
    {14, &DeviceSettings::outputVolume},   {15, &DeviceSettings::audioRoute},
    {16, &DeviceSettings::audioMono},      {18, &DeviceSettings::timeZone},
    {19, &DeviceSettings::daylightSaving}, {7, &DeviceSettings::language},
};
// The last experiment's path is written after the startup action (tag 9).
constexpr int kLastExperimentAfter = 8;

WString Cut(const WString& text) {
    return text.GetLength() > kSettingsTextChars ? text.Left(kSettingsTextChars) : text;
}

// Reads one record from the file through a sink that does not own it; false without a good header.
template <class Load>
bool LoadRecordFile(const char16_t* path, Load load) {
    FileStream stream;
    if (!stream.Open(path)) return false;
    // Declared after the stream and so destroyed before it, as the record works on that stream.
    FirmwareTaggedFile record;
    if (record.Attach(&stream, FirmwareTaggedFile::kModeRead, 0) != 0) return false;
    RecordSink sink(&record);
    sink.SetOwner(false);
    // What load returns is not looked at: true means the file opened and its header was good, not
    // that every field was present.
    load(sink);
    return true;
}

template <class Save>
bool SaveRecordFile(const char16_t* path, Save save) {
    return SaveWholeFile(path, kSettingsFileType, [&](FileStream& stream) {
        FirmwareTaggedFile record;
        if (record.Attach(&stream, FirmwareTaggedFile::kModeWrite, 0) != 0) return false;
        RecordSink sink(&record);
        sink.SetOwner(false);
        // A failed field write leaves before the header is finished, and SaveWholeFile is told of
        // it by the false.
        if (save(sink) != 0) return false;
        return record.FinishHeader() == 0;
    });
}
}  // namespace

// Gives the settings of the current context, so the reference should not be carried over to
// another one.
DeviceSettings& Settings() { return platform::ContextState<DeviceSettings>(&kSettingsKey); }

int DeviceSettings::Save(RecordSink& sink) const {
    FirmwareTaggedFile* f = sink.GetStore();
    if (!f) return -1;
    f->WriteString(kNameTag, name);
    for (int i = 0; i < int(std::size(kIntFields)); ++i) {
        f->WriteInt(kIntFields[i].tag, this->*kIntFields[i].field);
        if (i == kLastExperimentAfter) f->WriteString(kLastExperimentTag, lastExperimentPath);
    }
    // Single writes are not checked; the record's error is read once at the end.
    return f->GetError();
}

int DeviceSettings::Load(RecordSink& sink) {
    FirmwareTaggedFile* f = sink.GetStore();
    if (!f) return -1;
    // A field of the wrong type is skipped like a missing one; the others are still read.
    WString text;
    if (f->ReadString(kNameTag, &text) == 0) name = Cut(text);
    // Cleared after each read, so that one missing field does not count against the next.
    f->SetError(0);
    for (const IntField& field : kIntFields) {
        int32_t value = 0;
        if (f->ReadInt(field.tag, &value) == 0) this->*field.field = value;
        f->SetError(0);
    }
    // Unlike the other fields, a missing path is emptied and does not keep its old value.
    lastExperimentPath = f->ReadString(kLastExperimentTag, &text) == 0 ? Cut(text) : WString();
    f->SetError(0);
    // These two replacements also apply to values the file did not supply: a power-off time of 0
    // becomes 3600 seconds, and audio route 3 becomes 1.
    if (autoPowerOffSeconds == 0) autoPowerOffSeconds = 3600;
    if (audioRoute == 3) audioRoute = 1;
    return 0;
}

// Not const, because it first brings the record's own battery values up to date and then writes
// them.
int PowerDownRecord::Save(RecordSink& sink) {
    FirmwareTaggedFile* f = sink.GetStore();
    if (!f) return -1;
    BatteryManager& battery = Kernel().battery;
    // Must come before the two reads below, or the record would hold the gauge's earlier values.
    battery.RefreshGauge();
    batteryLevel = battery.percent;
    finalVoltage = battery.millivolts;
    f->WriteInt(2, batteryLevel);
    f->WriteHandle(0, stamp);
    f->WriteBool(4, experimentDirty);
    f->WriteBool(5, experimentSaved);
    f->WriteInt(1, reason);
    f->WriteInt(3, finalVoltage);
    int32_t ordered[kHistory];
    // writePosition_ is the next slot to overwrite and so the oldest sample. With it at 3, slot 3
    // is written first and slot 2 last.
    for (int i = 0; i < kHistory; ++i) ordered[i] = voltageHistory[(writePosition_ + i) % kHistory];
    f->WriteIntArray(6, kHistory, ordered);
    // The battery sensor's raw reading in mV. The simulated reading never changes, so waiting for one of
    // at least 1 mV would change nothing.
    measuredVoltage = int32_t(int64_t(battery.cachedReading) * 1000 / 409);
    // The scaling goes through 64 bits so the product cannot overflow: a cached reading of 818 is
    // stored as 2000.
    f->WriteInt(7, measuredVoltage);
    return f->GetError();
}

// Fields that cannot be read keep their present values, so a fresh record ends up with its
// defaults there.
int PowerDownRecord::Load(RecordSink& sink) {
    FirmwareTaggedFile* f = sink.GetStore();
    if (!f) return -1;
    int32_t value = 0;
    if (f->ReadInt(2, &value) == 0) batteryLevel = value;
    f->SetError(0);
    uint32_t handle = 0;
    if (f->ReadHandle(0, &handle) == 0) stamp = handle;
    f->SetError(0);
    bool flag = false;
    if (f->ReadBool(4, &flag) == 0) experimentDirty = flag;
    f->SetError(0);
    if (f->ReadBool(5, &flag) == 0) experimentSaved = flag;
    f->SetError(0);
    if (f->ReadInt(1, &value) == 0) reason = value;
    f->SetError(0);
    if (f->ReadInt(3, &value) == 0) finalVoltage = value;
    f->SetError(0);
    // Read into a local array first, so a failed read leaves the present history whole.
    int32_t history[kHistory] = {};
    if (f->ReadIntArray(6, kHistory, history) == 0) std::copy(std::begin(history), std::end(history), voltageHistory);
    f->SetError(0);
    if (f->ReadInt(7, &value) == 0) measuredVoltage = value;
    f->SetError(0);
    // The file holds the oldest sample first, so slot 0 is the next one to overwrite.
    writePosition_ = 0;
    return 0;
}

void PowerDownRecord::SampleVoltage(uint32_t now) {
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (now - lastSample_ < kSamplePeriodMs) return;
    lastSample_ = now;
    // The simulated device has no battery voltage: a counting sample stands in for it.
    voltageHistory[writePosition_] = int32_t(simulatedVoltage_ % 10000);
    --simulatedVoltage_;
    writePosition_ = (writePosition_ + 1) % kHistory;
}

// Writes the samples oldest first, separated by commas. The capacity counts characters including
// the terminator.
void PowerDownRecord::FormatHistory(char16_t* out, uint16_t capacity) const {
    if (!out || capacity == 0) return;
    out[0] = 0;
    size_t used = 0;
    for (int i = 0; i < kHistory; ++i) {
        char piece[24];
        const int n = std::snprintf(piece, sizeof piece, "%s%d", i ? ", " : "",
                                    int(voltageHistory[(writePosition_ + i) % kHistory]));
        // A number goes in whole or not at all. With 12 and 7 and a capacity of 5, the second
        // piece would need 2 + 3 + 1 = 6, so the text stays "12".
        if (n <= 0 || used + size_t(n) + 1 > capacity) break;
        for (int c = 0; c < n; ++c) out[used++] = char16_t(piece[c]);
        out[used] = 0;
    }
}

bool LoadSettingsFile(const char16_t* path, DeviceSettings& settings) {
    return LoadRecordFile(path, [&](RecordSink& sink) { settings.Load(sink); });
}

bool LoadPowerDownFile(const char16_t* path, PowerDownRecord& record) {
    return LoadRecordFile(path, [&](RecordSink& sink) { record.Load(sink); });
}

bool SaveSettingsFile(const char16_t* path, const DeviceSettings& settings) {
    return SaveRecordFile(path, [&](RecordSink& sink) { return settings.Save(sink); });
}

// Takes the record by non-const reference because saving refreshes its battery values.
bool SavePowerDownFile(const char16_t* path, PowerDownRecord& record) {
    return SaveRecordFile(path, [&](RecordSink& sink) { return record.Save(sink); });
}

}  // namespace fw
