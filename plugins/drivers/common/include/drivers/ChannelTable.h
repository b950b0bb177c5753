// The channel table every driver keeps: 64 records, whose indexes are the measurement ids the host
// passes back. A record is found or taken by its (kind, channel) pair.
#pragma once
#include <cstdint>

#include "datamodel/publishers/IZarvoInterfaceDriver.h"

struct ChannelRecord {
    int32_t kind = DriverChannelKind::Free;
    int32_t channel = 0;
    ChannelSensorInfo info{};
    ChannelMeasurementInfo axis1{};  // the independent variable (time)
    ChannelMeasurementInfo axis2{};  // the measured quantity
    int32_t hostIndex = -1;          // what IZarvoDataServices::AddMeasurement answered
};

class ChannelTable {
public:
    // The record of the pair (*isNew false), else the first free record, which takes the pair (*isNew
    // true); -1 when none is free.
    int FindOrTake(int32_t kind, int32_t channel, bool* isNew);
    // The record of the pair, or -1; an asking lookup takes nothing.
    int Find(int32_t kind, int32_t channel) const;
    // FindOrTake for an adding slot: a record newly taken holds the host's description (when given).
    int Take(int32_t kind, int32_t channel, const ChannelSensorInfo* info, bool* isNew);
    // The used record with that id, or null (ids outside 0..63, free records).
    ChannelRecord* Get(int id);
    const ChannelRecord* Get(int id) const;
    // Frees the record (its contents go back to the empty state).
    void Free(int id);
    void Clear();

    // Tells the host of a new record (the host's index kept in it) or of a changed one; 0 without
    // services.
    int32_t Announce(int id, IZarvoDataServices* services);
    int32_t Update(int id, IZarvoDataServices* services);
    // Frees the record of the pair and tells the host; false when there was none.
    bool Remove(int32_t kind, int32_t channel, IZarvoDataServices* services);

    ChannelRecord records[kDriverMeasurementCount];
};

// Copies a NUL-terminated text into a buffer of `size` characters (at most size - 1 and a NUL).
void CopyDriverText(char16_t* out, int size, const char16_t* text);
// The same for a box's 8-bit text (names, revisions): each byte one character.
void CopyBoxText(char16_t* out, int size, const char* text);

// The parts of a record every driver fills alike. Text ids are those of the driver's language module.
namespace channel_record {
// The name and description of the measurement.
void SetNames(ChannelRecord& r, unsigned name, unsigned description);
// An axis: its name and units, limits, resolution and kind.
void SetAxis(ChannelMeasurementInfo& axis, unsigned name, unsigned units, double upper, double lower, double resolution,
             int kind);
// The time axis of a sampled record: 0..10 s in steps of 0.1 ms.
void SetTimeAxis(ChannelRecord& r, unsigned time, unsigned seconds, int kind = 1);
// An analog input's range at a gain: +-10 V / gain in steps of 5 mV / gain. A gain below 1 counts as
// 1 (it would divide by zero or turn the range over).
void SetAnalogRange(ChannelMeasurementInfo& axis, int gain);
}  // namespace channel_record
