// One axis of a graph: the value-to-pixel mapping, tick positions and label decimals, tick labels, grid,
// title layout, and the range arithmetic of zoom and scale/move. The view sets its pixel geometry; the
// range comes from autoscale, live autoscroll, zoom and loaded graphs.
#pragma once
#include <cstdint>

#include "base/NumberFormat.h"
#include "fw/graphics/canvas.h"
#include "fw/string/wstring.h"

namespace fw {

class GuiWindow;
class RecordSink;

inline constexpr int kMaxTicks = 20;

// Axis unit states of a time axis.
enum : int32_t { kUnitNone = 0, kUnitMilliseconds = 1, kUnitSeconds = 2 };

class GraphAxis {
public:
    bool horizontal = true;
    GuiWindow* window = nullptr;
    GuiCanvas* canvas = nullptr;
    float origin = 0;
    float minimum = -1.0f;
    float span = 10.0f;
    ::NumberFormat numberFormat;
    GuiRect dataArea;
    GuiRect labelBand;
    int16_t pixelStart = 0;
    uint16_t pixelLength = 100;
    float scale = 10.0f;
    float firstTick = 0;
    float tickStep = 1.0f;
    uint16_t tickCount = 0;
    uint16_t minorDivisions = 5;
    uint16_t decimals = 0;
    int16_t tickOffsets[kMaxTicks] = {};
    int16_t dragPixel = 0;
    int16_t dragZeroPixel = 0;
    float dragMinimum = 0;
    float dragSpan = 0;
    uint16_t bandThickness = 0;
    uint16_t titleWidth = 0, titleStart = 0, unitsWidth = 0;
    WString title, units;
    bool unitsChoosable = true;
    bool timeAxis = false;
    int32_t unitState = kUnitNone;
    bool unitChanged = false;
    // The row height the labels are drawn in (the view's shared row height).
    int16_t rowHeight = 11;

    // Defaults: X −1 .. 9 as a time axis in seconds; Y −0.5 .. 2.5.
    void Reset();
    // Sets the visible range. A span that is 0 or not finite becomes a finite span around the value, and
    // a range that is not finite at all falls back to the defaults: no axis ever divides by 0.
    void SetRange(float newMinimum, float newSpan);
    // Sets the pixel geometry; the scale follows.
    void SetPixels(int16_t start, uint16_t length);
    void UpdateScale();

    int ValueToPixel(float v) const;
    float PixelToValue(int p) const;
    int LabelWidth(float min, float range) const;
    void ComputeTicks();
    void DrawTickLabels(bool frame, bool allowMilliseconds);
    void DrawGrid(const GraphAxis& other, bool originLines);
    void LayoutTitle();
    float DisplayValue(float v, bool raw) const;
    float SnapToMinorTick(float v, bool up) const;
    void CopyRange(const GraphAxis& other);
    void BeginDrag(int p);
    void DragMove(int p);
    void DragScale(int p);
    void ZoomStep(int direction);
    void ZoomToPixels(int p1, int p2);

    // The tick label text of value v under the current ticks and unit state.
    WString TickLabel(float v, bool allowMilliseconds);

    // The axis record (origin, minimum, span as doubles; graph_state.cpp). A stored range the axis cannot
    // work with (not finite, a span not above 0 or lost in the rounding of its values) leaves its own.
    int Save(RecordSink& sink) const;
    int Load(RecordSink& sink);
};

}  // namespace fw
