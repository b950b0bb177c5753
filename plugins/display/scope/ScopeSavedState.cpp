// Tags and order of the Scope's saved state, and the checks its reader applies: the record comes from
// a file, so a value outside its range is treated as missing, never applied.
#include "ScopeSavedState.h"

#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
// Shared by the writer and both sweep readers, which have to agree on them.
constexpr uint16_t kTagSweepCount = 1015, kTagSweep = 1016;
}  // namespace

// The tag numbers identify the fields and must match those in ReadScopeDisplay. A new field needs
// a number not yet used in this record, as reusing one would misread existing files.
int WriteScopeDisplay(TaggedFile& r, const ScopeSavedDisplay& d) {
    WriteSavedFlags(r, 2, d.showButton);
    WriteSavedFields(
        r, {SavedOut(8, d.showGrid), SavedOut(9, d.showStrip), SavedOut(11, d.showPanels),
            SavedOut(14, d.showSweepRate), SavedOut(15, d.applyToAll), SavedOut(17, d.activeIndex),
            SavedOut(18, d.timeBaseIndex), SavedOut(19, d.rateIndex), SavedOut(20, d.timeMode), SavedOut(21, d.xStart),
            SavedOut(22, d.xEnd), SavedOut(23, d.triggerLevel), SavedOut(24, d.triggerSlope), SavedOut(25, d.triggerOn),
            SavedOut(28, d.singleSweep), SavedOut(26, d.horizontalScaleIndex), SavedOut(27, d.horizontalOffset)});
    return r.GetError();
}

// The caller fills d with its defaults first, since a field that is missing or out of range leaves
// the value already there.
void ReadScopeDisplay(TaggedFile& r, ScopeSavedDisplay& d, bool* rateRead) {
    ReadSavedFlags(r, 2, d.showButton);
    ReadSavedFields(r, {SavedIn(8, &d.showGrid), SavedIn(9, &d.showStrip), SavedIn(11, &d.showPanels),
                        SavedIn(14, &d.showSweepRate), SavedIn(15, &d.applyToAll), SavedIn(17, &d.activeIndex),
                        SavedIn(18, &d.timeBaseIndex, 0, kScopeTimeBaseCount - 1)});
    const int32_t rate = d.rateIndex;
    // The -1 serves as a marker, as no accepted index is negative. If d came in with 7 and the
    // file has no usable rate, rateRead becomes false and 7 is put back; a stored 3 gives true and
    // 3.
    d.rateIndex = -1;
    ReadSavedInt(r, 19, d.rateIndex, 0, kScopeRateCount - 1);
    if (rateRead) *rateRead = d.rateIndex >= 0;
    if (d.rateIndex < 0) d.rateIndex = rate;
    ReadSavedFlag(r, 20, d.timeMode);
    // The window is taken only when its end lies beyond its start.
    double start = d.xStart, end = d.xEnd;
    ReadSavedFinites(r, 21, {&start, &end});
    if (end > start) d.xStart = start, d.xEnd = end;
    ReadSavedFields(r, {SavedIn(23, &d.triggerLevel), SavedIn(24, &d.triggerSlope, 0, 1), SavedIn(25, &d.triggerOn),
                        SavedIn(28, &d.singleSweep), SavedIn(26, &d.horizontalScaleIndex, 0, kScopeScaleCount - 1),
                        SavedIn(27, &d.horizontalOffset)});
    // Optional fields may be absent, and this keeps such a read from counting as a failure of the
    // record.
    ClearSoftReadError(r);
}

// The sweep holds n points of two doubles each, so the array must contain 2 * n values. With no
// points or a null pointer, neither sweep tag is written.
int WriteScopeInput(TaggedFile& r, const ScopeSavedInput& in, const double* sweep, uint32_t n) {
    WriteSavedFlags(r, 1002, {in.showName, in.showRun, in.option4, in.showScaleControl});
    WriteSavedFields(r, {SavedOut(1007, in.lineWidth), SavedOut(1017, in.scaleIndex), SavedOut(1008, in.offset),
                         SavedOut(1009, in.cursorsOn), SavedOut(1010, in.crossX), SavedOut(1011, in.crossY),
                         SavedOut(1012, in.deltaOn), SavedOut(1013, in.deltaX), SavedOut(1014, in.deltaY)});
    if (n > 0 && sweep) {
        r.WriteULong(kTagSweepCount, n);
        r.WriteDoubleArray(kTagSweep, 2 * n, sweep);
    }
    return r.GetError();
}

// As with the display record, in must hold usable defaults on entry. The scale index is limited so
// that it cannot reach the closing -1.0 entry of the table.
void ReadScopeInput(TaggedFile& r, ScopeSavedInput& in) {
    ReadSavedFlags(r, 1002, {&in.showName, &in.showRun, &in.option4, &in.showScaleControl});
    ReadSavedLineWidth(r, 1007, in.lineWidth);
    ReadSavedFields(r, {SavedIn(1017, &in.scaleIndex, 0, kScopeScaleCount - 1), SavedIn(1008, &in.offset),
                        SavedIn(1009, &in.cursorsOn), SavedIn(1010, &in.crossX), SavedIn(1011, &in.crossY),
                        SavedIn(1012, &in.deltaOn), SavedIn(1013, &in.deltaX), SavedIn(1014, &in.deltaY)});
    ClearSoftReadError(r);
}

// Gives the number of points only if the stored array really has that size, so a caller can
// allocate by it; 0 means there is no usable sweep.
uint32_t ReadScopeSweepCount(TaggedFile& r) {
    int64_t n = 0;
    uint32_t count = 0;
    // The upper limit also keeps 2 * n within 32 bits when ReadScopeSweep computes it.
    if (r.ReadInteger(kTagSweepCount, &n) == 0 && n > 0 && n <= INT32_MAX) {
        TaggedFieldEntry e;
        // A point takes two doubles of 8 bytes, so 100 points must occupy 1600 bytes. The product
        // is formed in 64 bits so that a large count cannot wrap round to a matching length.
        if (r.FindField(kTagSweep, 1, &e) == 0 && e.type == kTfDoubleArray && uint64_t(e.length) == uint64_t(n) * 16)
            count = uint32_t(n);
    }
    ClearSoftReadError(r);
    return count;
}

// The buffer must have room for 2 * n doubles, with n taken from ReadScopeSweepCount. Zero points,
// a null buffer or a failed read give false.
bool ReadScopeSweep(TaggedFile& r, uint32_t n, double* out) {
    const bool ok = n > 0 && out && r.ReadDoubleArray(kTagSweep, out, 2 * n) == 0;
    ClearSoftReadError(r);
    return ok;
}
