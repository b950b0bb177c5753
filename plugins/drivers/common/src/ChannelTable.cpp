#include "drivers/ChannelTable.h"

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

void CopyDriverText(char16_t* out, int size, const char16_t* text) {
    if (!out || size < 1) return;
    int n = 0;
    while (text && text[n] && n < size - 1) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}
