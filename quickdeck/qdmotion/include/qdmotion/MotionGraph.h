// The motion screen's graph: the distance of a run over time, on the time graph's table of spans, with
// a fixed zero line set by the screen. In match mode it shows one of four target curves over 10 s, keeps
// a score that falls from 100 by each sample's distance from the target, and, during a run's start
// delay, an arrow on the value axis at the current distance.
#pragma once
#include "quickdeck/shell/TimeGraph.h"

// One point of a target curve: time in seconds, distance in metres.
struct TargetPoint {
    double time;
    double distance;
};

class MotionGraph : public TimeGraph {
public:
    static constexpr int kTargets = 4;
    static constexpr int kNoArrow = 32000;

    MotionGraph(ScreenCanvas* canvas, const platform::Rect& rect);

    // The row of distance 0 (the screen's; drawing keeps it).
    void SetYOfZero(int y) { yOfZero_ = y; }
    // The sample (already in the run) at `time`: 0 when the run must end (10 s in match mode, beyond the
    // longest span otherwise), else 1 after drawing it; in match mode the score falls by its deviation.
    int AddPoint(double time, double value);
    void SetMatchMode(bool on);
    // Target 1 to 4 (another number keeps the one selected); the score recomputed; redrawn.
    void SelectTarget(int target);
    // Sample index's distance less the target's at its time (0 beyond the target's end).
    double Deviation(int index) const;
    void ComputeScore();
    void ShowPositionArrow(double value);
    void HidePositionArrow();
    // The mouse marker, as on the time graph; never in match mode.
    void TrackMarker(int x, int y);

    bool MatchMode() const { return matchMode_; }
    double Score() const { return score_; }
    int ArrowY() const { return arrowY_; }
    // The selected target's points (count of them) and its number, 0 before the first choice.
    const TargetPoint* TargetPoints() const { return target_; }
    int TargetCount() const { return targetCount_; }
    int Target() const { return targetNumber_; }

protected:
    // The run's score recomputed before it is drawn.
    void RunChanged() override;
    // In match mode the span for the target's end point, time 0: the first, 10 s.
    void ChooseScale() override;
    // From one step above the minimum, up to the top.
    void DrawValueGrid(platform::gui::DeviceContext* dc) override;
    // The target curve in match mode.
    void DrawUnderRun(platform::gui::DeviceContext* dc) override;
    // The copy to the window took the arrow away: it is shown again, so that hiding it later erases it.
    void EndPlot() override;
    WString MarkerUnits() const override;

private:
    void DrawArrow();

    platform::gui::Pen targetPen_;
    bool matchMode_ = false;
    double score_ = 0.0;
    int arrowY_ = kNoArrow;
    const TargetPoint* target_ = nullptr;
    int targetCount_ = 0;
    int targetNumber_ = 0;
};
