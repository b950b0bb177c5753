// The motion screen's graph: the distance of a run over time, on the time graph's table of spans, with
// a fixed zero line set by the screen. In match mode it shows one of four target curves over 10 s, keeps
// a score that falls from 100 by each sample's distance from the target, and, during a run's start
// delay, an arrow on the value axis at the current distance.
#pragma once
#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"
#include "quickdeck/shell/GraphParts.h"

class RunSeries;
class ScreenCanvas;
struct TimeScale;
namespace platform::gui {
class DeviceContext;
}

// One point of a target curve: time in seconds, distance in metres.
struct TargetPoint {
    double time;
    double distance;
};

class MotionGraph {
public:
    static constexpr int kTargets = 4;
    static constexpr int kNoArrow = 32000;

    MotionGraph(ScreenCanvas* canvas, const platform::Rect& rect);

    void SetRange(double min, double max, double step);
    // The row of distance 0 (the screen's; drawing keeps it).
    void SetYOfZero(int y) { yOfZero_ = y; }
    // The run shown (not owned), or null; its score recomputed, then redrawn.
    void SetRun(RunSeries* run);
    void Draw();
    // The sample (already in the run) at `time`: 0 when the run must end (10 s in match mode, beyond the
    // longest span otherwise), else 1 after drawing it; in match mode the score falls by its deviation.
    int AddPoint(double time, double value);
    void DrawSegment(platform::gui::DeviceContext* dc, int index);
    void SetMatchMode(bool on);
    // Target 1 to 4 (another number keeps the one selected); the score recomputed; redrawn.
    void SelectTarget(int target);
    // Sample index's distance less the target's at its time (0 beyond the target's end).
    double Deviation(int index) const;
    void ComputeScore();
    void ShowPositionArrow(double value);
    void HidePositionArrow();

    // The mouse marker, as on the time graph; never in match mode.
    void BeginTracking() { markerShown = false; }
    void TrackMarker(int x, int y);
    double TangentAt(int index, platform::Point* end1, platform::Point* end2) const;
    void DrawMarker();
    void HideMarker();

    const platform::Rect& GetRect() const { return rect_; }
    const platform::Rect& PlotRect() const { return plot_; }
    RunSeries* Run() const { return run_; }
    const TimeScale& Scale() const { return *scale_; }
    int PlotLeft() const { return plotLeft_; }
    int YOfZero() const { return yOfZero_; }
    double XScale() const { return xScale_; }
    double YScale() const { return yScale_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Step() const { return step_; }
    bool MatchMode() const { return matchMode_; }
    double Score() const { return score_; }
    int ArrowY() const { return arrowY_; }
    // The selected target's points (count of them) and its number, 0 before the first choice.
    const TargetPoint* TargetPoints() const { return target_; }
    int TargetCount() const { return targetCount_; }
    int Target() const { return targetNumber_; }
    // Where a sample lies on the window.
    platform::Point PointOf(double time, double value) const;

    bool markerShown = false;
    int markerSample = 0;
    WString markerLabel;
    int markerX1 = 0, markerY1 = 0, markerX2 = 0, markerY2 = 0;

private:
    void ChooseScale();
    void DrawArrow();

    RunSeries* run_ = nullptr;
    ScreenCanvas* canvas_;
    platform::Rect rect_;
    platform::Rect plot_;
    int plotLeft_ = 0;
    int yOfZero_ = 0;
    const TimeScale* scale_;
    double min_ = 0.0;
    double max_ = 2.0;
    double step_ = 0.2;
    double xScale_ = 1.0;
    double yScale_ = -1.0;
    platform::gui::Pen gridPen_;
    platform::gui::Pen axisPen_;
    platform::gui::Pen dataPen_;
    graph_parts::RunLine line_;
    platform::gui::Pen markerPen_;
    platform::gui::Pen targetPen_;
    platform::gui::Font font_;
    bool matchMode_ = false;
    double score_ = 0.0;
    int arrowY_ = kNoArrow;
    const TargetPoint* target_ = nullptr;
    int targetCount_ = 0;
    int targetNumber_ = 0;
};
