/*
 * Draws a run's distance over time and scores it against a target curve. The base graph holds the
 * run and the scale and calls the overrides here for the grid, the curve and the end of a plot. A
 * new run, target or mode has the score computed over the whole run, while AddPoint lowers it
 * sample by sample. The arrow is not part of the plot: it is inverted straight onto the window,
 * and arrowY_ remembers its row so that the same drawing can erase it.
 */
#include "qdmotion/MotionGraph.h"

#include <cmath>

#include "QdMotionTexts.h"
#include "platform/gui/dc.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/GraphParts.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"
#include "quickdeck/shell/TimeGraph.h"

using namespace platform::gui;
namespace mt = qdmotion_texts;

namespace {

// The four targets, each closed by the end point (0, 0).
constexpr TargetPoint kTargetCurves[MotionGraph::kTargets][7] = {
    {{0, 0.5}, {2, 0.5}, {8, 1.8}, {10, 1.8}, {0, 0}},
    {{0, 0.5}, {2, 0.5}, {4, 1.1}, {6, 1.1}, {8, 1.8}, {10, 1.8}, {0, 0}},
    {{0, 0.5}, {2, 0.5}, {5, 1.8}, {7, 1.8}, {9, 1.0}, {10, 1.0}, {0, 0}},
    {{0, 0.5}, {2, 0.5}, {4, 1.4}, {6, 0.8}, {8, 1.8}, {10, 1.8}, {0, 0}},
};

// A horizontal grid of more lines than this is a range no screen sets.
constexpr int kMaxGridLines = 10000;

}  // namespace

MotionGraph::MotionGraph(ScreenCanvas* canvas, const platform::Rect& rect)
    : TimeGraph(canvas, rect, rect), targetPen_(Pen::Create(PS_SOLID, 5, RGB(160, 160, 160))) {
    yOfZero_ = (rect.top + rect.bottom) / 2;
    max_ = 2.0;
    step_ = 0.2;
    title_ = ScreenText(mt::kTextDistanceGraphTitle);
    fixedZero_ = true;
    valueDecimals = 3;
    markerTimeDecimals_ = 1;
    markerLabelBelow_ = true;
}

void MotionGraph::RunChanged() {
    TimeGraph::RunChanged();
    ComputeScore();
}

WString MotionGraph::MarkerUnits() const { return ScreenText(mt::kTextMetres); }

void MotionGraph::ChooseScale() {
    if (matchMode_)
        scale_ = graph_parts::ScaleFor(0.0);
    else
        TimeGraph::ChooseScale();
}

void MotionGraph::DrawValueGrid(DeviceContext* dc) {
    // Rows shrink upwards, so the loop ends at the first line above the plot; the cap ends it if
    // the scale gives rows that never get there.
    if (step_ > 0 && std::isfinite(step_))
        for (int k = 1; k < kMaxGridLines; ++k) {
            const int y = yOfZero_ + int((min_ + k * step_) * yScale_);
            if (y < plot_.top) break;
            dc->MoveTo(plot_.left, y);
            dc->LineTo(plot_.right, y);
        }
}

void MotionGraph::DrawUnderRun(DeviceContext* dc) {
    if (!matchMode_ || !target_) return;
    dc->SelectPen(targetPen_);
    for (int k = 1; k < targetCount_; ++k) {
        const platform::Point a = PointOf(target_[k - 1].time, target_[k - 1].distance);
        const platform::Point b = PointOf(target_[k].time, target_[k].distance);
        dc->MoveTo(a.x, a.y);
        dc->LineTo(b.x, b.y);
    }
}

void MotionGraph::EndPlot() {
    if (arrowY_ != kNoArrow) DrawArrow();
}

int MotionGraph::AddPoint(double time, double /*value: already in the run*/) {
    // A sample at exactly 10 s already ends a match run, and it is neither drawn here nor taken
    // off the score.
    if (matchMode_ && time >= scale_->span) return 0;
    if (time > scale_->span) {
        // A span of 0 closes the table, so no wider one is left. Otherwise the whole graph is
        // drawn again on a wider span, this sample included.
        if (scale_[1].span == 0) return 0;
        HideMarker();
        Draw();
        return 1;
    }
    if (!run_) return 1;
    DrawSegment(nullptr, run_->Count() - 1);
    if (matchMode_) {
        score_ -= std::fabs(Deviation(run_->Count() - 1));
        if (score_ < 0) score_ = 0;
    }
    return 1;
}

void MotionGraph::SetMatchMode(bool on) {
    if (on) {
        HideMarker();
        if (!target_) SelectTarget(1);
    }
    // The score depends on the mode, so it is computed after the mode is set, even if SelectTarget
    // has just computed it.
    matchMode_ = on;
    ComputeScore();
    Draw();
}

void MotionGraph::SelectTarget(int target) {
    if (target >= 1 && target <= kTargets) {
        target_ = kTargetCurves[target - 1];
        targetNumber_ = target;
    }
    targetCount_ = 0;
    // Stops at the closing point, so no real point of a curve may have distance 0. Target 1 gives
    // 4.
    if (target_)
        while (target_[targetCount_].distance != 0) ++targetCount_;
    ComputeScore();
    Draw();
}

// Interpolates between j, the first point at or after t, and k, the last at or before it. On
// target 1 at 5 s these are (8, 1.8) and (2, 0.5), so the target is 0.5 + 1.3 * 3 / 6 = 1.15 and a
// sample of 1.4 deviates by 0.25.
double MotionGraph::Deviation(int index) const {
    if (!run_ || !target_ || targetCount_ == 0) return 0;
    const double t = run_->TimeAt(index), v = run_->ValueAt(index);
    int j = 0;
    while (j < targetCount_ && !(t <= target_[j].time)) ++j;
    if (j == targetCount_) return 0;  // beyond the target's end
    int k = j;
    while (k > 0 && !(target_[k].time <= t)) --k;
    const TargetPoint& a = target_[k];
    const TargetPoint& b = target_[j];
    // At a point's own time k equals j, and interpolating would divide 0 by 0.
    const double distance =
        k == j ? b.distance : a.distance + (b.distance - a.distance) * (t - a.time) / (b.time - a.time);
    return v - distance;
}

void MotionGraph::ComputeScore() {
    score_ = 0;
    if (!matchMode_ || !run_ || run_->Count() == 0) return;
    double sum = 0;
    for (int i = 0; i < run_->Count(); ++i) sum += std::fabs(Deviation(i));
    score_ = sum <= 100 ? 100 - sum : 0;
}

void MotionGraph::ShowPositionArrow(double value) {
    const int y = yOfZero_ + int(value * yScale_);
    if (y == arrowY_) return;
    HidePositionArrow();
    arrowY_ = y;
    DrawArrow();
}

void MotionGraph::HidePositionArrow() {
    // The frame calls this for each kept sample, so with no arrow shown the running score must
    // stay as it is.
    if (arrowY_ == kNoArrow) return;
    DrawArrow();
    score_ = 100.0;
    arrowY_ = kNoArrow;
}

void MotionGraph::DrawArrow() {
    DeviceContext* dc = canvas_ ? canvas_->AcquireWindowDC() : nullptr;
    if (!dc) return;
    const Pen oldPen = dc->SelectPen(Pen::Stock(BLACK_PEN));
    // A black pen in this mode inverts the pixels, so a second drawing at the same row restores
    // them.
    const int oldRop = dc->SetROP2(R2_NOTXORPEN);
    const platform::Point triangle[] = {
        {plotLeft_, arrowY_}, {plotLeft_ - 10, arrowY_ - 10}, {plotLeft_ - 10, arrowY_ + 10}, {plotLeft_, arrowY_}};
    dc->Polyline(triangle);
    dc->SetROP2(oldRop);
    dc->SelectPen(oldPen);
    canvas_->ReleaseWindowDC();
}

void MotionGraph::TrackMarker(int x, int y) {
    if (!matchMode_) TimeGraph::TrackMarker(x, y);
}
