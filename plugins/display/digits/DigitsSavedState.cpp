// Tags and order of the Digits display's saved state, and the checks its reader applies: the record
// comes from a file, so a value outside its range is treated as missing, never applied.
#include "DigitsSavedState.h"

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

int WriteDigitsDisplay(TaggedFile& r, const SavedDigitsDisplay& d) {
    WriteSavedFlags(r, 2, {d.buttonIndependent, d.buttonStatistics, d.buttonHost, d.buttonRemove, d.buttonProperties});
    WriteReadoutSettings(r, d);
    return r.GetError();
}

void ReadDigitsDisplay(TaggedFile& r, SavedDigitsDisplay& d, bool* activeFound) {
    ReadSavedFlags(r, 2,
                   {&d.buttonIndependent, &d.buttonStatistics, &d.buttonHost, &d.buttonRemove, &d.buttonProperties});
    ReadReadoutSettings(r, d, activeFound);
}

int WriteDigitsInput(TaggedFile& r, const SavedDigitsInput& in, const NumberFormat* formats, int formatCount) {
    WriteSavedFlags(r, 1001, in.statistic);
    WriteSavedFlags(r, 1007, {in.useDigitFont, in.showIndependent});
    r.WriteInt(1016, in.timeNotation);
    WriteSavedFlags(r, 1010, {in.showSymbol, in.showSource, in.showRun, in.showNames, in.showUnits});
    WriteSavedFormats(r, formats, formatCount);
    return r.GetError();
}

void ReadDigitsInput(TaggedFile& r, SavedDigitsInput& in) {
    ReadSavedChoice(r, 1001, in.statistic);
    ReadSavedFlags(r, 1007, {&in.useDigitFont, &in.showIndependent});
    int32_t notation = 0;
    if (r.ReadInt(1016, &notation) == 0)
        in.timeNotation = notation >= 0 && notation < kDigitsNotationCount ? notation : 0;
    ReadSavedFlags(r, 1010, {&in.showSymbol, &in.showSource, &in.showRun, &in.showNames, &in.showUnits});
    ClearSoftReadError(r);
    // Older records: ten decimal counts (an array of another length is not theirs and is ignored).
    in.fromDecimals = ReadReadoutFormats(r, kDigitsDecimalsTag, in.formats, in.formatRead);
}
