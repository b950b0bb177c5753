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
    // The used record with that id, or null (ids outside 0..63, free records).
    ChannelRecord* Get(int id);
    const ChannelRecord* Get(int id) const;
    // Frees the record (its contents go back to the empty state).
    void Free(int id);
    void Clear();

    ChannelRecord records[kDriverMeasurementCount];
};

// Copies a NUL-terminated text into a buffer of `size` characters (at most size - 1 and a NUL).
void CopyDriverText(char16_t* out, int size, const char16_t* text);
