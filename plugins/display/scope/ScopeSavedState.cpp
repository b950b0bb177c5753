// Tags and order of the Scope's saved state, and the checks its reader applies: the record comes from
// a file, so a value outside its range is treated as missing, never applied.
#include "ScopeSavedState.h"

#include <algorithm>
#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
constexpr uint16_t kTagSweepCount = 1015, kTagSweep = 1016;
}  // namespace

int WriteScopeDisplay(TaggedFile& r, const ScopeSavedDisplay& d) {
    for (int i = 0; i < 6; ++i) r.WriteBool(uint16_t(2 + i), d.showButton[i]);
    r.WriteBool(8, d.showGrid);
    r.WriteBool(9, d.showStrip);
    r.WriteBool(11, d.showPanels);
    r.WriteBool(14, d.showSweepRate);
    r.WriteBool(15, d.applyToAll);
    r.WriteInt(17, d.activeIndex);
    r.WriteInt(18, d.timeBaseIndex);
    r.WriteInt(19, d.rateIndex);
    r.WriteBool(20, d.timeMode);
    r.WriteDouble(21, d.xStart);
    r.WriteDouble(22, d.xEnd);
    r.WriteDouble(23, d.triggerLevel);
    r.WriteInt(24, d.triggerSlope);
    r.WriteBool(25, d.triggerOn);
    r.WriteBool(28, d.singleSweep);
    r.WriteInt(26, d.horizontalScaleIndex);
    r.WriteDouble(27, d.horizontalOffset);
    return r.GetError();
}

void ReadScopeDisplay(TaggedFile& r, ScopeSavedDisplay& d, bool* rateRead) {
    for (int i = 0; i < 6; ++i) ReadSavedFlag(r, uint16_t(2 + i), d.showButton[i]);
    ReadSavedFlag(r, 8, d.showGrid);
    ReadSavedFlag(r, 9, d.showStrip);
    ReadSavedFlag(r, 11, d.showPanels);
    ReadSavedFlag(r, 14, d.showSweepRate);
    ReadSavedFlag(r, 15, d.applyToAll);
    ReadSavedInt(r, 17, d.activeIndex, INT32_MIN, INT32_MAX);
    ReadSavedInt(r, 18, d.timeBaseIndex, 0, kScopeTimeBaseCount - 1);
    const int32_t rate = d.rateIndex;
    d.rateIndex = -1;
    ReadSavedInt(r, 19, d.rateIndex, 0, kScopeRateCount - 1);
    if (rateRead) *rateRead = d.rateIndex >= 0;
    if (d.rateIndex < 0) d.rateIndex = rate;
    ReadSavedFlag(r, 20, d.timeMode);
    double start = d.xStart, end = d.xEnd;
    ReadSavedFinite(r, 21, start);
    ReadSavedFinite(r, 22, end);
    if (end > start) d.xStart = start, d.xEnd = end;
    ReadSavedFinite(r, 23, d.triggerLevel);
    ReadSavedInt(r, 24, d.triggerSlope, 0, 1);
    ReadSavedFlag(r, 25, d.triggerOn);
    ReadSavedFlag(r, 28, d.singleSweep);
    ReadSavedInt(r, 26, d.horizontalScaleIndex, 0, kScopeScaleCount - 1);
    ReadSavedFinite(r, 27, d.horizontalOffset);
    ClearSoftReadError(r);
}

int WriteScopeInput(TaggedFile& r, const ScopeSavedInput& in, const double* sweep, uint32_t n) {
    r.WriteBool(1002, in.showName);
    r.WriteBool(1003, in.showRun);
    r.WriteBool(1004, in.option4);
    r.WriteBool(1005, in.showScaleControl);
    r.WriteInt(1007, in.lineWidth);
    r.WriteInt(1017, in.scaleIndex);
    r.WriteDouble(1008, in.offset);
    r.WriteBool(1009, in.cursorsOn);
    r.WriteDouble(1010, in.crossX);
    r.WriteDouble(1011, in.crossY);
    r.WriteBool(1012, in.deltaOn);
    r.WriteDouble(1013, in.deltaX);
    r.WriteDouble(1014, in.deltaY);
    if (n > 0 && sweep) {
        r.WriteULong(kTagSweepCount, n);
        r.WriteDoubleArray(kTagSweep, 2 * n, sweep);
    }
    return r.GetError();
}

void ReadScopeInput(TaggedFile& r, ScopeSavedInput& in) {
    ReadSavedFlag(r, 1002, in.showName);
    ReadSavedFlag(r, 1003, in.showRun);
    ReadSavedFlag(r, 1004, in.option4);
    ReadSavedFlag(r, 1005, in.showScaleControl);
    int32_t width = 0;
    if (r.ReadInt(1007, &width) == 0) in.lineWidth = std::clamp(width, 1, 3);
    ReadSavedInt(r, 1017, in.scaleIndex, 0, kScopeScaleCount - 1);
    ReadSavedFinite(r, 1008, in.offset);
    ReadSavedFlag(r, 1009, in.cursorsOn);
    ReadSavedFinite(r, 1010, in.crossX);
    ReadSavedFinite(r, 1011, in.crossY);
    ReadSavedFlag(r, 1012, in.deltaOn);
    ReadSavedFinite(r, 1013, in.deltaX);
    ReadSavedFinite(r, 1014, in.deltaY);
    ClearSoftReadError(r);
}

uint32_t ReadScopeSweepCount(TaggedFile& r) {
    int64_t n = 0;
    uint32_t count = 0;
    if (r.ReadInteger(kTagSweepCount, &n) == 0 && n > 0 && n <= INT32_MAX) {
        TaggedFieldEntry e;
        if (r.FindField(kTagSweep, 1, &e) == 0 && e.type == kTfDoubleArray && uint64_t(e.length) == uint64_t(n) * 16)
            count = uint32_t(n);
    }
    ClearSoftReadError(r);
    return count;
}

bool ReadScopeSweep(TaggedFile& r, uint32_t n, double* out) {
    const bool ok = n > 0 && out && r.ReadDoubleArray(kTagSweep, out, 2 * n) == 0;
    ClearSoftReadError(r);
    return ok;
}
