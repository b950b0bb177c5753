// Tags and order of the Scope's saved state, and the checks its reader applies: the record comes from
// a file, so a value outside its range is treated as missing, never applied.
#include "ScopeSavedState.h"

#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
constexpr uint16_t kTagSweepCount = 1015, kTagSweep = 1016;
}  // namespace

int WriteScopeDisplay(TaggedFile& r, const ScopeSavedDisplay& d) {
    WriteSavedFlags(r, 2, d.showButton);
    WriteSavedFields(r, {{8, d.showGrid},
                         {9, d.showStrip},
                         {11, d.showPanels},
                         {14, d.showSweepRate},
                         {15, d.applyToAll},
                         {17, d.activeIndex},
                         {18, d.timeBaseIndex},
                         {19, d.rateIndex},
                         {20, d.timeMode},
                         {21, d.xStart},
                         {22, d.xEnd},
                         {23, d.triggerLevel},
                         {24, d.triggerSlope},
                         {25, d.triggerOn},
                         {28, d.singleSweep},
                         {26, d.horizontalScaleIndex},
                         {27, d.horizontalOffset}});
    return r.GetError();
}

void ReadScopeDisplay(TaggedFile& r, ScopeSavedDisplay& d, bool* rateRead) {
    ReadSavedFlags(r, 2, d.showButton);
    ReadSavedFields(r, {{8, &d.showGrid},
                        {9, &d.showStrip},
                        {11, &d.showPanels},
                        {14, &d.showSweepRate},
                        {15, &d.applyToAll},
                        {17, &d.activeIndex},
                        {18, &d.timeBaseIndex, 0, kScopeTimeBaseCount - 1}});
    const int32_t rate = d.rateIndex;
    d.rateIndex = -1;
    ReadSavedInt(r, 19, d.rateIndex, 0, kScopeRateCount - 1);
    if (rateRead) *rateRead = d.rateIndex >= 0;
    if (d.rateIndex < 0) d.rateIndex = rate;
    ReadSavedFlag(r, 20, d.timeMode);
    // The window is taken only when its end lies beyond its start.
    double start = d.xStart, end = d.xEnd;
    ReadSavedFinites(r, 21, {&start, &end});
    if (end > start) d.xStart = start, d.xEnd = end;
    ReadSavedFields(r, {{23, &d.triggerLevel},
                        {24, &d.triggerSlope, 0, 1},
                        {25, &d.triggerOn},
                        {28, &d.singleSweep},
                        {26, &d.horizontalScaleIndex, 0, kScopeScaleCount - 1},
                        {27, &d.horizontalOffset}});
    ClearSoftReadError(r);
}

int WriteScopeInput(TaggedFile& r, const ScopeSavedInput& in, const double* sweep, uint32_t n) {
    WriteSavedFlags(r, 1002, {in.showName, in.showRun, in.option4, in.showScaleControl});
    WriteSavedFields(r, {{1007, in.lineWidth},
                         {1017, in.scaleIndex},
                         {1008, in.offset},
                         {1009, in.cursorsOn},
                         {1010, in.crossX},
                         {1011, in.crossY},
                         {1012, in.deltaOn},
                         {1013, in.deltaX},
                         {1014, in.deltaY}});
    if (n > 0 && sweep) {
        r.WriteULong(kTagSweepCount, n);
        r.WriteDoubleArray(kTagSweep, 2 * n, sweep);
    }
    return r.GetError();
}

void ReadScopeInput(TaggedFile& r, ScopeSavedInput& in) {
    ReadSavedFlags(r, 1002, {&in.showName, &in.showRun, &in.option4, &in.showScaleControl});
    ReadSavedLineWidth(r, 1007, in.lineWidth);
    ReadSavedFields(r, {{1017, &in.scaleIndex, 0, kScopeScaleCount - 1},
                        {1008, &in.offset},
                        {1009, &in.cursorsOn},
                        {1010, &in.crossX},
                        {1011, &in.crossY},
                        {1012, &in.deltaOn},
                        {1013, &in.deltaX},
                        {1014, &in.deltaY}});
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
