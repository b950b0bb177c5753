// The XY graph's records: tick labels, axis state, options, line and error-bar blocks, graph-wide
// settings and the layout table. Plain data; the display object owns and fills them.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/NumberFormat.h"
#include "base/WString.h"
#include "display/DisplayBase.h"
#include "display/FreeGround.h"

inline constexpr int kMaxPlotInputs = 20;
inline constexpr int kTickLabels = 40;

struct TickLabel {
    int32_t left = -1, top = -1, right = -1, bottom = -1;
    char16_t text[32] = {};
    uint8_t highlighted = 0;
    uint8_t visible = 1;
};
static_assert(sizeof(TickLabel) == 84);

struct AxisState {
    ChannelMeasurementInfo measurement{};
    double min = 0, max = 0, span = 0, scale = 0, minSpan = 0;
    platform::Rect axisRect{}, titleRect{}, titleRect2{};
    int32_t tickCount = 0, minorPerTick = 0;
    double firstTick = 0, tickStep = 0, labelDecimals = 0;
    TickLabel labels[kTickLabels];
    uint8_t primary = 0;  // draws (and lets the user grab) this axis
    uint8_t second = 0;   // X: linked graph; Y: has overlay members
    uint8_t shown = 0;
    uint8_t opposite = 0;  // X above the plot, Y right of it
    uint8_t zeroLine = 0;  // zero lies inside the other axis's range
};

// An axis may reach from near -DBL_MAX to near DBL_MAX, where max - min is no double: its arithmetic goes
// through halves, which equal the plain forms wherever those do not overflow.
inline double HalfSpan(double lo, double hi) { return hi * 0.5 - lo * 0.5; }
inline double Middle(double lo, double hi) {
    const double d = hi - lo;
    return std::isfinite(d) ? lo + d / 2 : lo * 0.5 + hi * 0.5;
}
// Pixels per unit over length pixels (0 for an empty range).
inline double PixelsPerUnit(int length, const AxisState& a) {
    if (std::isfinite(a.span)) return a.span != 0 ? length / a.span : 0;
    const double half = HalfSpan(a.min, a.max);
    return half != 0 ? (length * 0.5) / half : 0;
}
// start + n * step, where n * step alone may pass the largest double (the ticks of such an axis).
inline double Along(double start, double n, double step) {
    const double d = n * step;
    return std::isfinite(d) ? start + d : (start * 0.5 + n * (step * 0.5)) * 2;
}
// A bound moved out by a margin stays a double: it stops at the largest one.
inline double Saturated(double v) { return v > DBL_MAX ? DBL_MAX : v < -DBL_MAX ? -DBL_MAX : v; }

struct PlotOptions {
    uint8_t yTickLabels = 1, yTitleNames = 1, yTitleUnits = 1;
    int32_t timeUnit = 0;
    uint8_t xTickLabels = 1, xTitleName = 1, xTitleUnits = 1;
    uint8_t grid = 1, minorGrid = 1, gridCrosses = 0, yLabelsHorizontal = 1;
    uint8_t notesShown = 0, flag16 = 0, legendShown = 1, flag18 = 0;
    uint8_t legendFlags[6] = {0, 1, 1, 0, 1, 0};
    WString title;
    double legendX = 0.9, legendY = 0.1;
    platform::Rect legendBox{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    uint8_t autoscale = 1, growRanges = 1, growByExtending = 1, rangeIncludesOrigin = 0;
    uint8_t axisLinesFixed = 0, axesLocked = 0, equalScale = 0, flag79 = 0;
};

struct LineSettings {
    uint8_t axisShown = 0, flag1 = 0, errorBarsShown = 0, markersShown = 1, valueLabelsShown = 0, linesShown = 1;
    int32_t lineWidth = 1, tangentHalfWidth = 1, deltaMode = 0, deltaTextKind = 3;
};
static_assert(sizeof(LineSettings) == 24);

// Error kind 0 automatic (± resolution), 1 percent, 2 fixed amounts.
struct ErrorBars {
    uint8_t xErrorBars = 0, yErrorBars = 1;
    int32_t xErrorKind = 0, yErrorKind = 0;
    double xMinus = 0, xPlus = 0, yMinus = 0, yPlus = 0;
};
static_assert(sizeof(ErrorBars) == 48);

struct GraphSettings {
    int32_t panelArrangement = 0;  // 0 stacked, 1 side by side, 2 overlaid
    int32_t layoutMode = 0;
    int32_t axisSharing = 2;  // 0 none, 1 same source and Y units, 2 same Y units
    int32_t addAlongside = 1;
    uint8_t linkGraphs = 1, fastDrawing = 0;
    int32_t pickTolerance = 10;
    uint8_t colourByRun = 1, axesAtEdges = 1, titlesAtAxisEnds = 0;
};
static_assert(sizeof(GraphSettings) == 28);

struct PlotLayout {
    int32_t axesPerGraph[kMaxPlotInputs];
    int32_t members[kMaxPlotInputs][kMaxPlotInputs][kMaxPlotInputs];
    int32_t order[kMaxPlotInputs];
};

struct AnalysisPoint {
    uint8_t snapped = 0;
    int32_t sampleIndex = 0;
    double x = 0, y = 0;
    int32_t px = 0, py = 0;
};

struct TangentPoint {
    int32_t sampleIndex = 0;
    double dx = 0, dy = 0, x = 0, y = 0, angle = 0;
    int32_t px = kNotPlaced, py = 0;
};

struct SelectionBox {
    uint8_t exists = 0;
    platform::Rect rect{};
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
};

struct PreviousPoint {
    uint8_t has = 0, inRange = 0, selected = 0, labelled = 0;
    int32_t x = -1, y = -1;
    uint8_t labelAnchorSet = 0;
    int32_t labelX = -1, labelY = -1;
};

// The saved backgrounds of an input: the waiting marker, then the labels of the five overlay kinds.
namespace SavedSlot {
inline constexpr int WaitingMarker = 0, Examine = 1, XDifference = 2, YDifference = 3, Delta = 4, Tangent = 5;
}

struct PlotInput {
    DataHandle* handle = nullptr;
    int32_t index = 0;
    int32_t graph = 0;
    NumberFormat xFormat, yFormat;
    ChannelSensorInfo source{};
    int32_t fitInput = -1;
    int32_t sampleCount = 0;
    bool grewLive = false;  // live samples grew the ranges since the data last changed
    int32_t liveTop = 0;    // one past the highest index of those samples: the store holds fewer once they are gone
    WString label;
    int32_t labelHalfHeight = 0, labelHeight = 0;
    int32_t labelHalfWidth = 0;
    RunHeader run{};
    ColorEntry* colour = nullptr;
    DrawStyle* style = nullptr;
    ColorEntry runPens, silverPens;
    DrawStyle lineStyle, axisStyle;
    platform::Rect plotArea{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect graphArea{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    PlotOptions options;
    LineSettings lineSettings;
    ErrorBars errorBars;
    platform::Rect legendEntry{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    GraphNote* notes = nullptr;
    GraphNote* fitNote = nullptr;
    uint8_t drawFlags[5] = {1, 1, 1, 0, 0};
    uint8_t areaFill = 0;
    uint8_t examineActive = 0, secondPointActive = 0, tangentActive = 0;
    int32_t overlayStack[5] = {5, 5, 5, 5, 5};
    SavedBackground savedBackgrounds[6];
    AnalysisPoint point1, point2;
    TangentPoint tangent;
    SelectionBox selection;
    PreviousPoint previous;
    AxisState xAxis, yAxis;
    int32_t axisIndex = 0;
    // Where the last replay drew its lines and points, so that the legend and the fit box can keep off them.
    FreeGround drawn;
    // Columns of the samples the last replay found beyond the top and the bottom of an autoscaled Y range
    // (a range that cannot hold the data whole): each is marked at the plot's edge.
    std::vector<int> beyondTop, beyondBottom;
    // The legend (primary input) and the fit box were put on free ground by the last paint; the fit box
    // stays free to move until the user places it.
    uint8_t legendFree = 0, fitNoteFree = 0, fitNoteOnFreeGround = 0;
};
