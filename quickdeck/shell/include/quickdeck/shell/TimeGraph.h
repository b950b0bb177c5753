// The time graph of the full-screen programs: one run of one measurement as a red line over time. The
// time axis takes the first span of a fixed table that holds the run's last time; the vertical range is
// set from outside. While a run is recorded each new segment goes straight onto the window. A screen
// with its own graph of a run over time derives from it and draws its own parts on top.
#pragma once
#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"
#include "quickdeck/shell/GraphParts.h"
#include "quickdeck/shell/RunGraph.h"

struct TimeScale {
    double span;  // seconds; 0 ends the table
    double step;  // label step in seconds
};

class TimeGraph : public RunGraph {
public:
    // The spans in order, ending with a span of 0.
    static const TimeScale kTimeScales[];

    TimeGraph(ScreenCanvas* canvas, const platform::Rect& rect);

    void SetUnits(const WString& units);
    // The sample (already in the run) at `time`: 0 when it lies beyond the longest span (the caller stops
    // the run), else 1, after the new segment is drawn or the graph redrawn on a longer span.
    int AddPoint(double time, double value);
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

    const TimeScale& Scale() const { return *scale_; }
    // Seconds the time axis covers: the span and 0.8 of a step.
    double AxisSeconds() const { return scale_->span + 0.8 * scale_->step; }
    bool TimeDecimals() const { return timeDecimals_; }
    const WString& Units() const { return units_; }

    int valueDecimals = 0;  // the measurement's; a screen's marker text may use it
    bool markerShown = false;
    int markerSample = 0;
    WString markerLabel;
    int markerX1 = 0, markerY1 = 0, markerX2 = 0, markerY2 = 0;

protected:
    TimeGraph(ScreenCanvas* canvas, const platform::Rect& rect, const platform::Rect& plot);

    void BeginPlot() override;
    void DrawPlot(platform::gui::DeviceContext* dc, const platform::gui::TextMetrics& tm) override;
    void RunChanged() override { line_.Forget(); }
    // The span for the run's last time.
    virtual void ChooseScale();
    // The value grid, with the grid pen chosen.
    virtual void DrawValueGrid(platform::gui::DeviceContext* dc);
    // What a screen draws below the run's line.
    virtual void DrawUnderRun(platform::gui::DeviceContext* /*dc*/) {}
    // The units in the marker's text.
    virtual WString MarkerUnits() const { return units_; }

    const TimeScale* scale_ = kTimeScales;
    // The row of 0 is the screen's (not moved by the range): the plot ends 17 pixels below it, the time
    // axis always lies along it and the time labels lose their leading blanks.
    bool fixedZero_ = false;
    // Decimals of the marker's time: -1 as the time labels have them.
    int markerTimeDecimals_ = -1;
    bool markerLabelBelow_ = false;

private:
    WString units_;
    bool timeDecimals_ = false;
    platform::gui::Pen axisPen_;
    graph_parts::RunLine line_;
    platform::gui::Pen markerPen_;
};
