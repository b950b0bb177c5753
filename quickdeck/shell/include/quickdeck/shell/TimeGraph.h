// The time graph of the full-screen programs: one run of one measurement as a red line over time. The
// time axis takes the first span of a fixed table that holds the run's last time; the vertical range is
// set from outside. While a run is recorded each new segment goes straight onto the window.
#pragma once
#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"
#include "quickdeck/shell/GraphParts.h"

class RunSeries;
class ScreenCanvas;
namespace platform::gui {
class DeviceContext;
}

struct TimeScale {
    double span;  // seconds; 0 ends the table
    double step;  // label step in seconds
};

class TimeGraph {
public:
    // The spans in order, ending with a span of 0.
    static const TimeScale kTimeScales[];

    TimeGraph(ScreenCanvas* canvas, const platform::Rect& rect);

    void SetRange(double min, double max, double step);
    void SetTitle(const WString& title);
    void SetUnits(const WString& units);
    // The run shown (not owned), or null; redraws.
    void SetRun(RunSeries* run);
    void Draw();
    // The sample (already in the run) at `time`: 0 when it lies beyond the longest span (the caller stops
    // the run), else 1, after the new segment is drawn or the graph redrawn on a longer span.
    int AddPoint(double time, double value);
    // The line from sample index - 1 to sample index; without a context, onto the window.
    void DrawSegment(platform::gui::DeviceContext* dc, int index);
    // Drawn twice, the marker is gone again.
    void DrawMarker();
    void HideMarker();
    // Tracking the mouse: the marker state forgotten without erasing; the marker at the sample nearest
    // the point (in data units), with its time, value and slope; hidden outside the plot.
    void BeginTracking() { markerShown = false; }
    void TrackMarker(int x, int y);
    // The slope at sample index (from its two neighbours; 0 at either end) and the ends of its tangent,
    // each half 30 pixels long.
    double TangentAt(int index, platform::Point* end1, platform::Point* end2) const;

    const platform::Rect& GetRect() const { return rect_; }
    const platform::Rect& PlotRect() const { return plot_; }
    RunSeries* Run() const { return run_; }
    const TimeScale& Scale() const { return *scale_; }
    // Seconds the time axis covers: the span and 0.8 of a step.
    double AxisSeconds() const { return scale_->span + 0.8 * scale_->step; }
    int PlotLeft() const { return plotLeft_; }
    int YOfZero() const { return yOfZero_; }
    double XScale() const { return xScale_; }
    double YScale() const { return yScale_; }
    bool TimeDecimals() const { return timeDecimals_; }
    const WString& Title() const { return title_; }
    const WString& Units() const { return units_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Step() const { return step_; }
    platform::Point PointOf(double time, double value) const;

    int valueDecimals = 0;  // the measurement's; a screen's marker text may use it
    bool markerShown = false;
    int markerSample = 0;
    WString markerLabel;
    int markerX1 = 0, markerY1 = 0, markerX2 = 0, markerY2 = 0;

private:
    void ChooseScale();

    RunSeries* run_ = nullptr;
    ScreenCanvas* canvas_;
    platform::Rect rect_;
    platform::Rect plot_;
    int plotLeft_ = 0;
    int yOfZero_ = 0;
    const TimeScale* scale_ = kTimeScales;
    double min_ = 0.0;
    double max_ = 40.0;
    double step_ = 2.0;
    WString title_;
    WString units_;
    bool timeDecimals_ = false;
    double xScale_ = 1.0;
    double yScale_ = -1.0;
    platform::gui::Pen gridPen_;
    platform::gui::Pen axisPen_;
    platform::gui::Pen dataPen_;
    graph_parts::RunLine line_;
    platform::gui::Pen markerPen_;
    platform::gui::Font font_;
};
