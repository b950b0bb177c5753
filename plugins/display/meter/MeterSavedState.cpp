// Tags and order of the Meter display's saved state, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "MeterSavedState.h"

#include <algorithm>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

int WriteMeterDisplay(TaggedFile& r, const SavedMeterDisplay& d) {
    WriteSavedFlags(
        r, 2, {d.buttonAutoScale, d.buttonReadout, d.buttonStatistics, d.buttonHost, d.buttonRemove, d.buttonOptions});
    WriteReadoutSettings(r, d);
    return r.GetError();
}

void ReadMeterDisplay(TaggedFile& r, SavedMeterDisplay& d, bool* activeFound) {
    ReadSavedFlags(
        r, 2,
        {&d.buttonAutoScale, &d.buttonReadout, &d.buttonStatistics, &d.buttonHost, &d.buttonRemove, &d.buttonOptions});
    ReadReadoutSettings(r, d, activeFound);
}

int WriteMeterInput(TaggedFile& r, const SavedMeterInput& in, const NumberFormat* formats, int formatCount) {
    WriteSavedFlags(r, 1001, in.statistic);
    WriteSavedFlags(r, 1005, {in.showSymbol, in.showSource, in.showRun, in.showNames, in.showUnits, in.showReadout});
    r.WriteInt(1023, in.timeFormat);
    r.WriteBool(1011, in.useDigitFont);
    r.WriteInt(1012, in.dialStyle);
    WriteSavedDoubles(r, 1013, {in.highEndAngle, in.lowEndAngle});
    r.WriteBool(1015, in.showScaleLabels);
    WriteSavedDoubles(r, 1016, {in.low, in.high, in.labelX, in.labelY, in.readoutX, in.readoutY});
    WriteSavedFormats(r, formats, formatCount);
    return r.GetError();
}

void ReadMeterInput(TaggedFile& r, SavedMeterInput& in) {
    ReadSavedChoice(r, 1001, in.statistic);
    ReadSavedFlags(r, 1005,
                   {&in.showSymbol, &in.showSource, &in.showRun, &in.showNames, &in.showUnits, &in.showReadout});
    ReadSavedInt(r, 1023, in.timeFormat, 0, kMeterTimeFormatCount - 1);
    ReadSavedFlag(r, 1011, in.useDigitFont);
    ReadSavedInt(r, 1012, in.dialStyle, 0, kMeterStyleCount - 1);
    ReadSavedFinites(r, 1013, {&in.highEndAngle, &in.lowEndAngle});
    ReadSavedFlag(r, 1015, in.showScaleLabels);
    ReadSavedFinites(r, 1016, {&in.low, &in.high});
    // A scale without span has no angle for its values.
    if (in.low == in.high) in.low -= 0.01, in.high += 0.01;
    // The label and readout positions are kept inside the cell.
    ReadSavedFinites(r, 1018, {&in.labelX, &in.labelY, &in.readoutX, &in.readoutY});
    for (double* v : {&in.labelX, &in.labelY, &in.readoutX, &in.readoutY}) *v = std::clamp(*v, 0.0, 1.0);
    ClearSoftReadError(r);
    in.fromDigits = ReadReadoutFormats(r, kMeterDigitsTag, in.formats, in.formatRead);
}
