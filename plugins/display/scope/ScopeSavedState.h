// The Scope's saved state as plain records: the display record, one record per input (with the last
// sweep), the tags they are written under and the checks applied when reading. Window-free, so that
// the reader can be fuzzed on its own; the display copies these records to and from its members.
#pragma once
#include <cstdint>
#include <vector>

class TaggedFile;

inline constexpr uint16_t kScopeTagInput = 1000;
inline constexpr int kScopeTimeBaseCount = 15;
inline constexpr int kScopeRateCount = 22;
inline constexpr int kScopeScaleCount = 12;

// The display's own fields, in the order they are written.
struct ScopeSavedDisplay {
    uint8_t showButton[6] = {1, 1, 1, 1, 1, 1};
    uint8_t showGrid = 1, showStrip = 1, showPanels = 1, showSweepRate = 0, applyToAll = 1;
    int32_t activeIndex = -1;
    int32_t timeBaseIndex = 0, rateIndex = 11;
    uint8_t timeMode = 1;
    double xStart = 0, xEnd = 2;
    double triggerLevel = 0;
    int32_t triggerSlope = 1;
    uint8_t triggerOn = 0, singleSweep = 0;
    int32_t horizontalScaleIndex = 9;
    double horizontalOffset = 0;
};

// One input's settings (its sweep travels beside it).
struct ScopeSavedInput {
    uint8_t showName = 1, showRun = 0, option4 = 0, showScaleControl = 1;
    int32_t lineWidth = 1, scaleIndex = 9;
    double offset = 0;
    uint8_t cursorsOn = 0;
    double crossX = 0, crossY = 0;
    uint8_t deltaOn = 0;
    double deltaX = 0, deltaY = 0;
};

// Writes the display record's fields in their order; the record's error code.
int WriteScopeDisplay(TaggedFile& record, const ScopeSavedDisplay& d);
// Reads the display record over `d`: missing tags keep what is there, and so do values outside their
// tables, slopes other than 0 and 1, non-finite numbers and a window whose end is not beyond its start.
// *rateRead (when given) tells whether tag 19 gave a rate index.
void ReadScopeDisplay(TaggedFile& record, ScopeSavedDisplay& d, bool* rateRead = nullptr);

// Writes an input's fields, then (when n > 0) the sweep count and its 2n values x0, y0, x1, y1, ...
int WriteScopeInput(TaggedFile& record, const ScopeSavedInput& in, const double* sweep, uint32_t n);
// Reads an input record over `in` with the display record's rules; the line width is held to 1..3.
void ReadScopeInput(TaggedFile& record, ScopeSavedInput& in);
// The saved sweep's sample count: 0 unless tag 1015 is there and tag 1016 holds exactly 2n doubles.
uint32_t ReadScopeSweepCount(TaggedFile& record);
// Reads the n samples counted above into out (2n doubles); false when they cannot be read.
bool ReadScopeSweep(TaggedFile& record, uint32_t n, double* out);
