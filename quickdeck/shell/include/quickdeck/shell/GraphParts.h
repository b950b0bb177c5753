// What the graphs of a run over time share: the span of the time axis, its grid, labels and arrows, a
// line between two samples onto a context or straight onto the window, the sample nearest a point in
// data units, the slope and the 30-pixel tangent at a sample, and the mouse marker (tangent, cross and
// inverted label) drawn onto the window so that a second drawing takes it away again.
#pragma once
#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class RunSeries;
class ScreenCanvas;
struct TimeScale;
namespace platform::gui {
class DeviceContext;
}

namespace graph_parts {

// The first span of the time graphs' table that holds lastTime (the first for 0), the longest at most.
const TimeScale* ScaleFor(double lastTime);

// With the selected pen: a line across the plot at every label step of the scale, from x = plotLeft on,
// and below it the label, with one decimal for steps up to a second (none at 0); leading blanks taken
// off when asked. True when the labels carry decimals.
bool DrawTimeGrid(platform::gui::DeviceContext* dc, const platform::Rect& plot, int plotLeft, double xScale,
                  const TimeScale& scale, bool trimLabels);
// With the selected pen: a line across the plot at every value of the grid the gauge and the graph
// share (from the step below min upwards) whose row lies strictly inside it.
void DrawValueGrid(platform::gui::DeviceContext* dc, const platform::Rect& plot, double min, double step, double yScale,
                   int yOfZero);
// With the selected pen: the time axis from left to right - 10 at y with its arrow head, and the value
// axis at x from bottom - 3 up to top + 10 with its arrow head.
void DrawTimeAxis(platform::gui::DeviceContext* dc, int left, int right, int y);
void DrawValueAxis(platform::gui::DeviceContext* dc, int x, int top, int bottom);
// The run's name (if any) at the plot's top right, then the plot framed in black.
void DrawRunNameAndFrame(platform::gui::DeviceContext* dc, const platform::Rect& plot, RunSeries* run);

// The line from a to b (end excluded) with pen, clipped; without a context, onto the canvas's window.
void DrawClippedLine(ScreenCanvas* canvas, platform::gui::DeviceContext* dc, const platform::Rect& clip,
                     const platform::gui::Pen& pen, platform::Point a, platform::Point b);

// Where a graph puts its samples: x = plotLeft + (int)(t * xScale), y = yOfZero + (int)(v * yScale), moved
// by offset.
struct SampleMapping {
    int plotLeft = 0;
    double xScale = 1.0;
    int yOfZero = 0;
    double yScale = -1.0;
    platform::Point offset{0, 0};
    platform::Point PointOf(double t, double v) const {
        return {plotLeft + int(t * xScale) + offset.x, yOfZero + int(v * yScale) + offset.y};
    }
};
// A run drawn as a line from sample to sample: the same pixels as a line through every sample, drawn from
// each pixel column's first, lowest, highest and last sample, which the run's store finds through its
// minimum/maximum summary (a run whose times fall, are not numbers or lie before 0 is drawn sample by
// sample, read in blocks). The samples found are kept for the next drawing of the same run, sample count
// and time scale, so that a graph redrawn for another value range, title or paint reads no samples again.
class RunLine {
public:
    void Draw(platform::gui::DeviceContext* dc, const platform::Rect& clip, const platform::gui::Pen& pen,
              RunSeries& run, const SampleMapping& map);
    // The next drawing reads the run again.
    void Forget() { run_ = nullptr; }
    // Samples read from the store for the line kept now (time and value, in order).
    const std::vector<double>& Kept() const { return kept_; }

private:
    const RunSeries* run_ = nullptr;
    uint32_t count_ = 0;
    double xScale_ = 0;
    std::vector<double> kept_;
};
// The first sample with the smallest squared distance to (time, value); -1 for an empty run.
int NearestSample(const RunSeries& run, double time, double value);

// The slope at sample index from its two neighbours; 0 at either end or in a run of fewer than 3.
double SlopeAt(const RunSeries& run, int index);

// The ends of the tangent of slope through p, each half 30 pixels long on the screen.
void TangentEnds(double slope, platform::Point p, double xScale, double yScale, platform::Point* end1,
                 platform::Point* end2);

struct Marker {
    platform::Point sample;  // the cross's centre
    platform::Point end1, end2;
    WString label;
    // The label's top-left corner at (sample.x + 4, sample.y - 4); else its bottom-left corner.
    bool labelBelow = false;
};

// The marker in R2_NOTXORPEN and the label inverted, onto the window, clipped.
void DrawMarker(ScreenCanvas* canvas, const platform::Rect& clip, const platform::gui::Pen& pen, const Marker& m);

}  // namespace graph_parts
