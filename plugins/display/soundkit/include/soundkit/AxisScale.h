// The sound plug-ins' plot arithmetic: an axis that maps data values to pixels and back, with its tick
// outputs and the label zones the mouse can grab; rescaling an axis by dragging it; and the small
// rectangle and point functions the drawing code and the bitmap controls share.
#pragma once

#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class AxisScale {
public:
    static constexpr int kLabelZones = 25;
    struct LabelZone {
        platform::Rect rect{};
        bool active = false;
    };

    platform::Rect rect{};
    double minimum = 0, maximum = 0, span = 0;
    double scale = 0;  // pixels per data unit
    WString name, unitText;
    bool horizontal = true;
    bool wholeNumbers = false;
    bool measureLabels = false;  // label size from a sample label's width, else the font's height
    bool showName = false, drawTicks = false, drawTickLabels = false, showUnits = false, exponentFlag = false;
    // Outputs of DrawSurface::ComputeAxisTicks.
    int tickCount = 0;
    int minorDivisions = 0;
    double firstTick = 0;
    double tickStep = 0;
    double decimals = 0;
    LabelZone labelZones[kLabelZones];

    // Pixels, kept within 100 of the axis's area.
    static int ValueToX(double value, const AxisScale& axis);
    static int ValueToY(double value, const AxisScale& axis);
    static double XToValue(int x, const AxisScale& axis);
    static double YToValue(int y, const AxisScale& axis);
    static platform::Point ValueToPoint(double x, double y, const AxisScale& xAxis, const AxisScale& yAxis);
    // The new maximum that puts the grabbed value under the pointer while the fixed point (the minimum,
    // or the zero at zeroX/zeroY) stays; false, out untouched, when the pointer is off the axis.
    static bool DragScale(int x, int y, int zeroX, int zeroY, double value, const AxisScale& axis, double* out);
    static bool HitTestLabels(const AxisScale& axis, int x, int y);
};

namespace PlotGeometry {
int RectWidth(const platform::Rect& r);
int RectHeight(const platform::Rect& r);
int Midpoint(int a, int b);
platform::Point RectCenter(const platform::Rect& r);
void CenterRectOn(platform::Rect& moved, const platform::Rect& on);
int FractionToX(double fraction, const platform::Rect& r);
int FractionToY(double fraction, const platform::Rect& r);
platform::Point ClampPointToRect(const platform::Rect& r, platform::Point p);
void NormalizeRect(platform::Rect& r);
platform::gui::Region CreateInclusiveRectRegion(platform::Rect r);
void SwapInts(int& a, int& b);
}  // namespace PlotGeometry
