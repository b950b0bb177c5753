// Tags and order of the Digits display's saved state, and the checks its reader applies: the record
// comes from a file, so a value outside its range is treated as missing, never applied.
#include "DigitsSavedState.h"

#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
constexpr uint16_t kStatisticTags[5] = {1001, 1002, 1003, 1004, 1005};
}  // namespace

int WriteDigitsDisplay(TaggedFile& r, const SavedDigitsDisplay& d) {
    r.WriteBool(2, d.buttonIndependent);
    r.WriteBool(3, d.buttonStatistics);
    r.WriteBool(4, d.buttonHost);
    r.WriteBool(5, d.buttonRemove);
    r.WriteBool(6, d.buttonProperties);
    WriteReadoutSettings(r, d);
    return r.GetError();
}

void ReadDigitsDisplay(TaggedFile& r, SavedDigitsDisplay& d, bool* activeFound) {
    ReadSavedFlag(r, 2, d.buttonIndependent);
    ReadSavedFlag(r, 3, d.buttonStatistics);
    ReadSavedFlag(r, 4, d.buttonHost);
    ReadSavedFlag(r, 5, d.buttonRemove);
    ReadSavedFlag(r, 6, d.buttonProperties);
    ReadReadoutSettings(r, d, activeFound);
}

int WriteDigitsInput(TaggedFile& r, const SavedDigitsInput& in, const NumberFormat* formats, int formatCount) {
    for (int i = 0; i < 5; ++i) r.WriteBool(kStatisticTags[i], in.statistic[i]);
    r.WriteBool(1007, in.useDigitFont);
    r.WriteBool(1008, in.showIndependent);
    r.WriteInt(1016, in.timeNotation);
    r.WriteBool(1010, in.showSymbol);
    r.WriteBool(1011, in.showSource);
    r.WriteBool(1012, in.showRun);
    r.WriteBool(1013, in.showNames);
    r.WriteBool(1014, in.showUnits);
    for (int i = 0; formats && i < formatCount && i < kDigitsMaxMeasurements; ++i) formats[i].Save(r);
    return r.GetError();
}

void ReadDigitsInput(TaggedFile& r, SavedDigitsInput& in) {
    uint8_t statistic[5] = {};
    bool anyStatistic = false;
    for (int i = 0; i < 5; ++i) {
        bool v = false;
        if (r.ReadBool(kStatisticTags[i], &v) == 0) {
            anyStatistic = true;
            statistic[i] = v ? 1 : 0;
        }
    }
    // At most one statistic is chosen: the first set one holds.
    if (anyStatistic) {
        bool taken = false;
        for (int i = 0; i < 5; ++i) {
            in.statistic[i] = statistic[i] && !taken ? 1 : 0;
            taken = taken || statistic[i];
        }
    }
    ReadSavedFlag(r, 1007, in.useDigitFont);
    ReadSavedFlag(r, 1008, in.showIndependent);
    int32_t notation = 0;
    if (r.ReadInt(1016, &notation) == 0)
        in.timeNotation = notation >= 0 && notation < kDigitsNotationCount ? notation : 0;
    ReadSavedFlag(r, 1010, in.showSymbol);
    ReadSavedFlag(r, 1011, in.showSource);
    ReadSavedFlag(r, 1012, in.showRun);
    ReadSavedFlag(r, 1013, in.showNames);
    ReadSavedFlag(r, 1014, in.showUnits);
    ClearSoftReadError(r);
    // Older records: ten decimal counts (an array of another length is not theirs and is ignored).
    double decimals[kDigitsMaxMeasurements] = {};
    in.fromDecimals = ReadSavedDoubles(r, kDigitsDecimalsTag, decimals, kDigitsMaxMeasurements);
    ClearSoftReadError(r);
    for (int i = 0; i < kDigitsMaxMeasurements; ++i) {
        if (in.fromDecimals) {
            const double d = decimals[i];
            in.formats[i].SetNotation(NotationFixed);
            in.formats[i].SetDecimalPlaces(std::isfinite(d) && d > 0 ? int(std::fmin(d, 100.0)) : 0);
            in.formatRead[i] = true;
        } else {
            in.formatRead[i] = in.formats[i].Load(r, i + 1) == 0;
            ClearSoftReadError(r);
        }
    }
}
