// Value and pixel conversions, the data extents of inputs and axes, range classification about zero,
// and equal scaling of both axes.
#include <cfloat>
#include <cmath>

#include "Plotcast.h"

namespace {
constexpr int kOutside = 100;  // pixels a far value may land beyond the plot

// Truncates toward zero, or clamps to lo/hi; NaN counts as below the plot.
int Clamped(double p, int lo, int hi) {
    if (std::isnan(p)) return lo - kOutside;
    if (p > hi + kOutside) return hi + kOutside;
    if (p < lo - kOutside) return lo - kOutside;
    return int(p);
}

// A pixel without the clamp still has to fit an int.
int Unclamped(double p) {
    if (std::isnan(p)) return INT32_MIN;
    if (p >= double(INT32_MAX)) return INT32_MAX;
    if (p <= double(INT32_MIN)) return INT32_MIN;
    return int(p);
}
}  // namespace

int Plotcast::XToPixel(double x, const PlotInput& in) const {
    const platform::Rect& r = in.plotArea;
    return Clamped((x - in.xAxis.min) * in.xAxis.scale + r.left, r.left, r.right);
}

int Plotcast::YToPixel(double y, const PlotInput& in) const {
    const platform::Rect& r = in.plotArea;
    return Clamped(r.bottom - (y - in.yAxis.min) * in.yAxis.scale, r.top, r.bottom);
}

int Plotcast::XToPixelUnclamped(double x, const PlotInput& in) const {
    return Unclamped((x - in.xAxis.min) * in.xAxis.scale + in.plotArea.left);
}

int Plotcast::YToPixelUnclamped(double y, const PlotInput& in) const {
    return Unclamped(in.plotArea.bottom - (y - in.yAxis.min) * in.yAxis.scale);
}

double Plotcast::PixelToX(int px, const PlotInput& in) const {
    if (px >= in.plotArea.right) return in.xAxis.max;
    if (px <= in.plotArea.left || in.xAxis.scale == 0) return in.xAxis.min;
    return (px - in.plotArea.left) / in.xAxis.scale + in.xAxis.min;
}

double Plotcast::PixelToY(int py, const PlotInput& in) const {
    if (py <= in.plotArea.top) return in.yAxis.max;
    if (py >= in.plotArea.bottom || in.yAxis.scale == 0) return in.yAxis.min;
    return (in.plotArea.bottom - py) / in.yAxis.scale + in.yAxis.min;
}

void Plotcast::ValueToPoint(platform::Point& out, double x, double y, const PlotInput& in) const {
    out.x = XToPixel(x, in);
    out.y = YToPixel(y, in);
}

bool Plotcast::InputExtent(PlotInput& in, Extent& e) {
    if (IsCurveFitWithData(in)) return false;
    if (in.options.rangeIncludesOrigin)
        e = {0, 0, 0, 0};
    else
        e = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    bool contributed = false;
    if (in.sampleCount > 0 && services && in.handle) {
        DataStatistics sx{}, sy{};
        const int selected = in.selection.exists ? 1 : 0;
        if (services->GetStatistics(in.handle, 0, selected, &sx) != 0 ||
            services->GetStatistics(in.handle, 1, selected, &sy) != 0) {
            e = {-1, 1, -1, 1};
        } else {
            e.x0 = std::fmin(e.x0, sx.minimum), e.x1 = std::fmax(e.x1, sx.maximum);
            e.y0 = std::fmin(e.y0, sy.minimum), e.y1 = std::fmax(e.y1, sy.maximum);
            contributed = true;
        }
    }
    auto merge = [&](double x, double y) {
        e.x0 = std::fmin(e.x0, x), e.x1 = std::fmax(e.x1, x);
        e.y0 = std::fmin(e.y0, y), e.y1 = std::fmax(e.y1, y);
        contributed = true;
    };
    if (in.examineActive) {
        merge(in.point1.x, in.point1.y);
        if (in.secondPointActive) merge(in.point2.x, in.point2.y);
    }
    if (in.tangentActive) merge(in.tangent.x, in.tangent.y);
    if (!contributed) {
        if (in.xAxis.measurement.kind == 1)
            e.x0 = -2, e.x1 = 10;
        else
            e.x0 = in.xAxis.measurement.lowerLimit, e.x1 = in.xAxis.measurement.upperLimit;
        e.y0 = in.yAxis.measurement.lowerLimit, e.y1 = in.yAxis.measurement.upperLimit;
    } else if (in.areaFill) {
        e.y0 = std::fmin(e.y0, 0), e.y1 = std::fmax(e.y1, 0);
    }
    return contributed;
}

bool Plotcast::AxisExtent(PlotInput& in, Extent& e) {
    e = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    bool any = false;
    const int* members = layout.members[in.graph][in.axisIndex];
    for (int k = 0; k < kMaxPlotInputs && members[k] >= 0 && members[k] < inputCount; ++k) {
        Extent m{};
        if (!InputExtent(inputs[members[k]], m)) continue;
        any = true;
        e.x0 = std::fmin(e.x0, m.x0), e.x1 = std::fmax(e.x1, m.x1);
        e.y0 = std::fmin(e.y0, m.y0), e.y1 = std::fmax(e.y1, m.y1);
    }
    return any;
}

namespace {
Plotcast::RangeClass Classify(double min, double max) {
    const double span = max - min;
    if (min >= 0 && max > 0) return {0, min == 0 ? 1 : max / min, 0};
    if (min < 0 && max > 0) {
        double neg = std::fabs(min / span), pos = max / span;
        return {pos >= neg ? 2 : 3, pos, neg};
    }
    return {1, 0, max == 0 ? 1 : min / max};
}
}  // namespace

void Plotcast::ClassifyRanges(PlotInput& in, RangeClass& x, RangeClass& y) {
    Extent e{};
    if (!AxisExtent(in, e)) InputExtent(in, e);
    in.xAxis.min = e.x0, in.xAxis.max = e.x1, in.xAxis.span = e.x1 - e.x0;
    in.yAxis.min = e.y0, in.yAxis.max = e.y1, in.yAxis.span = e.y1 - e.y0;
    x = Classify(e.x0, e.x1);
    y = Classify(e.y0, e.y1);
}

void Plotcast::EqualizeScales(PlotInput& in) {
    if (!in.options.equalScale) return;
    const int w = in.plotArea.right - in.plotArea.left, h = in.plotArea.bottom - in.plotArea.top;
    if (in.xAxis.scale <= 0 || in.yAxis.scale <= 0) return;
    if (in.xAxis.scale >= in.yAxis.scale) {
        const double centre = in.xAxis.min + in.xAxis.span / 2;
        in.xAxis.scale = in.yAxis.scale;
        in.xAxis.span = w / in.xAxis.scale;
        in.xAxis.min = centre - in.xAxis.span / 2, in.xAxis.max = centre + in.xAxis.span / 2;
    } else {
        const double centre = in.yAxis.min + in.yAxis.span / 2;
        in.yAxis.scale = in.xAxis.scale;
        in.yAxis.span = h / in.yAxis.scale;
        in.yAxis.min = centre - in.yAxis.span / 2, in.yAxis.max = centre + in.yAxis.span / 2;
    }
    CheckRanges(in);
}
