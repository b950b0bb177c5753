// The Meter display's settings in the experiment and in the defaults for new Meters: copied between the
// inputs and the plain records of its saved state.
#include <algorithm>

#include "MeterDisplay.h"
#include "base/TaggedFile.h"

// Fills a plain record from the live members and leaves tags and order to WriteMeterDisplay. A
// setting added here has to be added to both copies in LoadDisplaySettings as well, or its saved
// value never reaches the display.
void MeterDisplay::SaveDisplaySettings(TaggedFile& record) {
    SavedMeterDisplay d;
    static_cast<SavedReadoutSettings&>(d) = SavedSettings();
    d.buttonAutoScale = buttonAutoScale, d.buttonReadout = buttonReadout, d.buttonStatistics = buttonStatistics;
    d.buttonHost = buttonHost, d.buttonRemove = buttonRemove, d.buttonOptions = buttonOptions;
    // The active input is kept as its index in inputs: with the third one active, 2 is written.
    // Without an active input, or with no inputs at all, the position is 0.
    d.activePosition = activeInput && inputCount > 0 ? int32_t(activeInput - inputs) : 0;
    WriteMeterDisplay(record, d);
}

void MeterDisplay::LoadDisplaySettings(TaggedFile& record, int& activePosition) {
    SavedMeterDisplay d;
    // The record starts from the current settings because the reader overwrites only what it finds
    // and accepts. Starting from the struct's own defaults would reset each setting that the file
    // lacks.
    static_cast<SavedReadoutSettings&>(d) = SavedSettings();
    d.buttonAutoScale = buttonAutoScale, d.buttonReadout = buttonReadout, d.buttonStatistics = buttonStatistics;
    d.buttonHost = buttonHost, d.buttonRemove = buttonRemove, d.buttonOptions = buttonOptions;
    bool found = false;
    ReadMeterDisplay(record, d, &found);
    buttonAutoScale = d.buttonAutoScale, buttonReadout = d.buttonReadout, buttonStatistics = d.buttonStatistics;
    buttonHost = d.buttonHost, buttonRemove = d.buttonRemove, buttonOptions = d.buttonOptions;
    TakeSettings(d);
    // Without a saved position the caller's value stands.
    if (found) activePosition = d.activePosition;
}

void MeterDisplay::SaveInputSettings(TaggedFile& record, MeterInput& in) {
    SavedMeterInput s;
    const MeterOptions& o = in.options;
    std::copy(std::begin(in.statistic), std::end(in.statistic), s.statistic);
    s.showSymbol = o.showSymbol, s.showSource = o.showSource, s.showRun = o.showRun, s.showNames = o.showNames;
    s.showUnits = o.showUnits, s.showReadout = o.showReadout, s.timeFormat = o.timeFormat;
    s.useDigitFont = o.useDigitFont, s.dialStyle = o.dialStyle, s.highEndAngle = o.highEndAngle;
    s.lowEndAngle = o.lowEndAngle, s.showScaleLabels = o.showScaleLabels;
    s.low = in.scales[1].low, s.high = in.scales[1].high;
    s.labelX = in.labelPositions[1][0], s.labelY = in.labelPositions[1][1];
    // The readout position has index 0, while scale and label have index 1. LoadInputSettings uses
    // the same indices, so the two must change together.
    s.readoutX = in.readoutPositions[0][0], s.readoutY = in.readoutPositions[0][1];
    WriteMeterInput(record, s, in.formats, std::clamp(in.measurementCount, 0, kMeterMeasurements));
}

void MeterDisplay::LoadInputSettings(TaggedFile& record, MeterInput& in) {
    SavedMeterInput s;
    MeterOptions& o = in.options;
    std::copy(std::begin(in.statistic), std::end(in.statistic), s.statistic);
    s.showSymbol = o.showSymbol, s.showSource = o.showSource, s.showRun = o.showRun, s.showNames = o.showNames;
    s.showUnits = o.showUnits, s.showReadout = o.showReadout, s.timeFormat = o.timeFormat;
    s.useDigitFont = o.useDigitFont, s.dialStyle = o.dialStyle, s.highEndAngle = o.highEndAngle;
    s.lowEndAngle = o.lowEndAngle, s.showScaleLabels = o.showScaleLabels;
    s.low = in.scales[1].low, s.high = in.scales[1].high;
    s.labelX = in.labelPositions[1][0], s.labelY = in.labelPositions[1][1];
    s.readoutX = in.readoutPositions[0][0], s.readoutY = in.readoutPositions[0][1];
    ReadMeterInput(record, s);
    std::copy(std::begin(s.statistic), std::end(s.statistic), in.statistic);
    // Style and angles are missing from these copies on purpose: they go through SetDialStyle
    // below, once the limits are in place.
    o.showSymbol = s.showSymbol, o.showSource = s.showSource, o.showRun = s.showRun, o.showNames = s.showNames;
    o.showUnits = s.showUnits, o.showReadout = s.showReadout, o.timeFormat = s.timeFormat;
    o.useDigitFont = s.useDigitFont, o.showScaleLabels = s.showScaleLabels;
    // Loaded limits are fixed ones, so the scale stops following the data, even if the record held
    // no limits and the current ones were kept.
    in.scales[1].low = s.low, in.scales[1].high = s.high, in.scales[1].followsData = false;
    in.labelPositions[1][0] = s.labelX, in.labelPositions[1][1] = s.labelY;
    in.readoutPositions[0][0] = s.readoutX, in.readoutPositions[0][1] = s.readoutY;
    // Formats that were not found keep what the input has. The saved arrays hold
    // kMeterSavedMeasurements entries, which kMeterMeasurements must not exceed.
    for (int i = 0; i < kMeterMeasurements; ++i)
        if (s.formatRead[i]) in.formats[i] = s.formats[i];
    // The saved limits are already in the saved style's form: the style is set again as itself. The degree
    // circle always runs from 0 to 360.
    if (s.dialStyle == DialStyle::DegreeCircle) {
        SetDialStyle(in, s.dialStyle, s.dialStyle, 0, 360);
        in.scales[1].low = 0, in.scales[1].high = 360;
    } else {
        SetDialStyle(in, s.dialStyle, s.dialStyle, s.highEndAngle, s.lowEndAngle);
    }
    // The font is not saved; it is derived again from the flag just read.
    o.valueFont = FontFor(o.useDigitFont);
}

// The position must be a valid index into inputs; it is not checked here.
void MeterDisplay::ActivateRestored(int position) {
    // The bar's options menu follows the input that becomes active.
    activeInput = &inputs[position];
    BuildToolBar();
    // Cleared again so that SetActiveInput starts from no active input, not from the one set just
    // for building the bar.
    activeInput = nullptr;
    SetActiveInput(inputs[position]);
}
