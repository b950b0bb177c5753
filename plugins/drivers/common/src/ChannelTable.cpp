/*
 * Keeps the driver's measurement records in a fixed table, where a record's index is its
 * measurement id and a kind of Free marks an empty slot. A sensor is found or given a slot by kind
 * and channel, its texts and axes are filled in, and it is then announced to the host's services.
 * The host's own index comes back into the record then, and later updates and the removal are
 * addressed by it.
 */
#include "drivers/ChannelTable.h"

#include <string>

#include "datamodel/publishers/ZarvoDataServices.h"
#include "drivers/DriverModule.h"

// A pair of kind and channel has one record at most, because the search comes first. Returns -1
// when the table is full, and then isNew is left untouched.
int ChannelTable::FindOrTake(int32_t kind, int32_t channel, bool* isNew) {
    int found = Find(kind, channel);
    if (found >= 0) {
        if (isNew) *isNew = false;
        return found;
    }
    for (int i = 0; i < kDriverMeasurementCount; ++i) {
        if (records[i].kind == DriverChannelKind::Free) {
            records[i] = ChannelRecord{};
            records[i].kind = kind;
            records[i].channel = channel;
            if (isNew) *isNew = true;
            return i;
        }
    }
    return -1;
}

// isNew must not be null here, as it is read back. A record that already existed keeps its info.
int ChannelTable::Take(int32_t kind, int32_t channel, const ChannelSensorInfo* info, bool* isNew) {
    const int id = FindOrTake(kind, channel, isNew);
    if (id >= 0 && *isNew && info) records[id].info = *info;
    return id;
}

int ChannelTable::Find(int32_t kind, int32_t channel) const {
    for (int i = 0; i < kDriverMeasurementCount; ++i)
        if (records[i].kind != DriverChannelKind::Free && records[i].kind == kind && records[i].channel == channel)
            return i;
    return -1;
}

ChannelRecord* ChannelTable::Get(int id) {
    if (id < 0 || id >= kDriverMeasurementCount || records[id].kind == DriverChannelKind::Free) return nullptr;
    return &records[id];
}

const ChannelRecord* ChannelTable::Get(int id) const { return const_cast<ChannelTable*>(this)->Get(id); }

void ChannelTable::Free(int id) {
    if (id >= 0 && id < kDriverMeasurementCount) records[id] = ChannelRecord{};
}

void ChannelTable::Clear() {
    for (ChannelRecord& r : records) r = ChannelRecord{};
}

// The id must be a valid index, since it is not checked. Without services this answers 0, as a
// success would.
int32_t ChannelTable::Announce(int id, IZarvoDataServices* services) {
    return services ? services->AddMeasurement(id, &records[id].hostIndex) : 0;
}

int32_t ChannelTable::Update(int id, IZarvoDataServices* services) {
    return services ? services->UpdateMeasurement(records[id].hostIndex) : 0;
}

bool ChannelTable::Remove(int32_t kind, int32_t channel, IZarvoDataServices* services) {
    const int id = Find(kind, channel);
    if (id < 0) return false;
    // Read before Free, which resets the record and the host's index with it.
    const int32_t hostIndex = records[id].hostIndex;
    Free(id);
    if (services) services->RemoveMeasurement(hostIndex);
    return true;
}

// Cuts the text to size - 1 characters and ends it with a NUL; a null text gives an empty string.
void CopyDriverText(char16_t* out, int size, const char16_t* text) {
    if (!out || size < 1) return;
    int n = 0;
    while (text && text[n] && n < size - 1) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}

void CopyBoxText(char16_t* out, int size, const char* text) {
    std::u16string wide;
    // Through uint8_t, so that byte 0xE9 becomes U+00E9 and is not sign-extended to 0xFFE9.
    for (const char* c = text; *c; ++c) wide.push_back(char16_t(uint8_t(*c)));
    CopyDriverText(out, size, wide.c_str());
}

namespace channel_record {

void SetNames(ChannelRecord& r, unsigned name, unsigned description) {
    driver_module::CopyText(r.info.name, 128, name);
    driver_module::CopyText(r.info.description, 512, description);
}

void SetAxis(ChannelMeasurementInfo& axis, unsigned name, unsigned units, double upper, double lower, double resolution,
             int kind) {
    driver_module::CopyText(axis.name, 128, name);
    driver_module::CopyText(axis.units, 128, units);
    axis.upperLimit = upper;
    axis.lowerLimit = lower;
    axis.resolution = resolution;
    axis.kind = kind;
}

void SetTimeAxis(ChannelRecord& r, unsigned time, unsigned seconds, int kind) {
    SetAxis(r.axis1, time, seconds, 10.0, 0.0, 0.0001, kind);
}

void SetAnalogRange(ChannelMeasurementInfo& axis, int gain) {
    // A gain below 1 counts as 1. Gain 5 gives limits of 2 and -2 and a resolution of 0.001.
    const double g = gain > 1 ? gain : 1;
    axis.upperLimit = 10.0 / g;
    axis.lowerLimit = -10.0 / g;
    axis.resolution = 0.005 / g;
}

}  // namespace channel_record
