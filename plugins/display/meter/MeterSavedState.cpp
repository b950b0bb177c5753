// Tags and order of the Meter display's saved state, and the checks its reader applies: the record comes
// from a file, so a value outside its range is treated as missing, never applied.
#include "MeterSavedState.h"

#include <algorithm>
#include <cmath>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {
constexpr uint16_t kStatisticTags[4] = {1001, 1002, 1003, 1004};

// A finite double under the tag replaces `to`; anything else leaves it.
void ReadFinite(TaggedFile& r, uint16_t tag, double& to) {
    double v = 0;
    if (r.ReadDouble(tag, &v) == 0 && std::isfinite(v)) to = v;
}

void ReadPosition(TaggedFile& r, uint16_t tag, double& to) {
    double v = to;
    ReadFinite(r, tag, v);
    to = std::clamp(v, 0.0, 1.0);
}
}  // namespace

int WriteMeterDisplay(TaggedFile& r, const SavedMeterDisplay& d) {
    r.WriteBool(2, d.buttonAutoScale);
    r.WriteBool(3, d.buttonReadout);
    r.WriteBool(4, d.buttonStatistics);
    r.WriteBool(5, d.buttonHost);
    r.WriteBool(6, d.buttonRemove);
    r.WriteBool(7, d.buttonOptions);
    WriteReadoutSettings(r, d);
    return r.GetError();
}

void ReadMeterDisplay(TaggedFile& r, SavedMeterDisplay& d, bool* activeFound) {
    ReadSavedFlag(r, 2, d.buttonAutoScale);
    ReadSavedFlag(r, 3, d.buttonReadout);
    ReadSavedFlag(r, 4, d.buttonStatistics);
    ReadSavedFlag(r, 5, d.buttonHost);
    ReadSavedFlag(r, 6, d.buttonRemove);
    ReadSavedFlag(r, 7, d.buttonOptions);
    ReadReadoutSettings(r, d, activeFound);
}

int WriteMeterInput(TaggedFile& r, const SavedMeterInput& in, const NumberFormat* formats, int formatCount) {
    for (int i = 0; i < 4; ++i) r.WriteBool(kStatisticTags[i], in.statistic[i]);
    r.WriteBool(1005, in.showSymbol);
    r.WriteBool(1006, in.showSource);
    r.WriteBool(1007, in.showRun);
    r.WriteBool(1008, in.showNames);
    r.WriteBool(1009, in.showUnits);
    r.WriteBool(1010, in.showReadout);
    r.WriteInt(1023, in.timeFormat);
    r.WriteBool(1011, in.useDigitFont);
    r.WriteInt(1012, in.dialStyle);
    r.WriteDouble(1013, in.highEndAngle);
    r.WriteDouble(1014, in.lowEndAngle);
    r.WriteBool(1015, in.showScaleLabels);
    r.WriteDouble(1016, in.low);
    r.WriteDouble(1017, in.high);
    r.WriteDouble(1018, in.labelX);
    r.WriteDouble(1019, in.labelY);
    r.WriteDouble(1020, in.readoutX);
    r.WriteDouble(1021, in.readoutY);
    for (int i = 0; formats && i < formatCount && i < kMeterSavedMeasurements; ++i) formats[i].Save(r);
    return r.GetError();
}

void ReadMeterInput(TaggedFile& r, SavedMeterInput& in) {
    uint8_t statistic[4] = {};
    bool anyStatistic = false;
    for (int i = 0; i < 4; ++i) {
        bool v = false;
        if (r.ReadBool(kStatisticTags[i], &v) == 0) anyStatistic = true, statistic[i] = v ? 1 : 0;
    }
    // At most one statistic is chosen: the first set one holds.
    if (anyStatistic) {
        bool taken = false;
        for (int i = 0; i < 4; ++i) {
            in.statistic[i] = statistic[i] && !taken ? 1 : 0;
            taken = taken || statistic[i];
        }
    }
    ReadSavedFlag(r, 1005, in.showSymbol);
    ReadSavedFlag(r, 1006, in.showSource);
    ReadSavedFlag(r, 1007, in.showRun);
    ReadSavedFlag(r, 1008, in.showNames);
    ReadSavedFlag(r, 1009, in.showUnits);
    ReadSavedFlag(r, 1010, in.showReadout);
    ReadSavedInt(r, 1023, in.timeFormat, 0, kMeterTimeFormatCount - 1);
    ReadSavedFlag(r, 1011, in.useDigitFont);
    ReadSavedInt(r, 1012, in.dialStyle, 0, kMeterStyleCount - 1);
    ReadFinite(r, 1013, in.highEndAngle);
    ReadFinite(r, 1014, in.lowEndAngle);
    ReadSavedFlag(r, 1015, in.showScaleLabels);
    ReadFinite(r, 1016, in.low);
    ReadFinite(r, 1017, in.high);
    // A scale without span has no angle for its values.
    if (in.low == in.high) in.low -= 0.01, in.high += 0.01;
    ReadPosition(r, 1018, in.labelX);
    ReadPosition(r, 1019, in.labelY);
    ReadPosition(r, 1020, in.readoutX);
    ReadPosition(r, 1021, in.readoutY);
    ClearSoftReadError(r);
    double digits[kMeterSavedMeasurements] = {};
    in.fromDigits = ReadSavedDoubles(r, kMeterDigitsTag, digits, kMeterSavedMeasurements);
    ClearSoftReadError(r);
    for (int i = 0; i < kMeterSavedMeasurements; ++i) {
        if (in.fromDigits) {
            const double d = digits[i];
            in.formats[i].SetNotation(NotationFixed);
            in.formats[i].SetDecimalPlaces(std::isfinite(d) && d > 0 ? int(std::fmin(d, 100.0)) : 0);
            in.formatRead[i] = true;
        } else {
            in.formatRead[i] = in.formats[i].Load(r, i + 1) == 0;
            ClearSoftReadError(r);
        }
    }
}
