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
    : canvas_(canvas),
      rect_(rect),
      plot_(rect),
      scale_(TimeGraph::kTimeScales),
      gridPen_(Pen::Create(PS_SOLID, 1, RGB(100, 200, 200))),
      axisPen_(Pen::Create(PS_SOLID, 3, RGB(127, 127, 127))),
      dataPen_(Pen::Create(PS_SOLID, 3, RGB(255, 0, 0))),
      markerPen_(Pen::Create(PS_SOLID, 2, RGB(0, 0, 0))),
      targetPen_(Pen::Create(PS_SOLID, 5, RGB(160, 160, 160))),
      font_(CreateScreenFont(nullptr, 100, mt::kTextFaceWidgets)) {
    plotLeft_ = plot_.left + 20;
    yOfZero_ = (rect.top + rect.bottom) / 2;
}

void MotionGraph::SetRange(double min, double max, double step) {
    min_ = min;
    max_ = max;
    step_ = step;
    Draw();
}

void MotionGraph::SetRun(RunSeries* run) {
    run_ = run;
    line_.Forget();
    ComputeScore();
    Draw();
}

platform::Point MotionGraph::PointOf(double time, double value) const {
    return {plotLeft_ + int(time * xScale_), yOfZero_ + int(value * yScale_)};
}

void MotionGraph::ChooseScale() {
    // In match mode the span is the one for the target's end point, time 0: the first, 10 s.
    scale_ = graph_parts::ScaleFor(matchMode_ || !run_ || run_->Count() == 0 ? 0.0 : run_->TimeAt(run_->Count() - 1));
}

void MotionGraph::Draw() {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    HideMarker();
    ChooseScale();

    const Font oldFont = dc->SelectFont(font_);
    const Pen oldPen = dc->SelectPen(gridPen_);
    const Brush oldBrush = dc->CurrentBrush();
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    TextMetrics tm;
    dc->GetTextMetrics(&tm);

    plot_ = {rect_.left, rect_.top, rect_.right, yOfZero_ + 17};
    dc->FillRect(plot_, Brush::Stock(WHITE_BRUSH));
    plotLeft_ = plot_.left + 20;
    xScale_ = (plot_.right - plotLeft_) / (scale_->span + 0.8 * scale_->step);
    yScale_ = double(plot_.top - yOfZero_) / (max_ - min_);
    if (!std::isfinite(yScale_) || yScale_ >= 0) yScale_ = -1.0;  // an empty or upside-down range

    // Horizontal grid from one step above the minimum, up to the top.
    if (step_ > 0 && std::isfinite(step_))
        for (int k = 1; k < kMaxGridLines; ++k) {
            const int y = yOfZero_ + int((min_ + k * step_) * yScale_);
            if (y < plot_.top) break;
            dc->MoveTo(plot_.left, y);
            dc->LineTo(plot_.right, y);
        }

    // Vertical grid and time labels (no leading blanks).
    graph_parts::DrawTimeGrid(dc, plot_, plotLeft_, xScale_, *scale_, true);

    // The time axis along distance 0, always; its caption above it.
    dc->SelectPen(axisPen_);
    graph_parts::DrawTimeAxis(dc, plot_.left, plot_.right, yOfZero_ - 1);
    const WString caption = ScreenText(mt::kTextGraphTimeCaption);
    ScreenCanvas::DrawTextAt(dc, plot_.right - dc->GetTextExtent(caption.View()).cx - 5, yOfZero_ - 2 * tm.height,
                             caption.View());
    // The distance axis, pointing up.
    graph_parts::DrawValueAxis(dc, plotLeft_ - 1, plot_.top, plot_.bottom);

    const WString title = ScreenText(mt::kTextDistanceGraphTitle);
    ScreenCanvas::DrawTextAt(dc, plot_.left + 30, plot_.top, title.View());
    graph_parts::DrawRunNameAndFrame(dc, plot_, run_);

    if (matchMode_ && target_) {
        dc->SelectPen(targetPen_);
        for (int k = 1; k < targetCount_; ++k) {
            const platform::Point a = PointOf(target_[k - 1].time, target_[k - 1].distance);
            const platform::Point b = PointOf(target_[k].time, target_[k].distance);
            dc->MoveTo(a.x, a.y);
            dc->LineTo(b.x, b.y);
        }
    }
    if (run_) {
        platform::Rect clip = rect_;
        clip.Inflate(-1, -1);
        line_.Draw(dc, clip, dataPen_, *run_, {plotLeft_, xScale_, yOfZero_, yScale_, {0, 0}});
    }

    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
    dc->SelectFont(oldFont);
    canvas_->EndDraw(rect_);
    // The copy to the window took the arrow away: it is shown again, so that hiding it later erases it.
    if (arrowY_ != kNoArrow) DrawArrow();
}

int MotionGraph::AddPoint(double time, double /*value: already in the run*/) {
    if (matchMode_ && time >= scale_->span) return 0;
    if (time > scale_->span) {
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

void MotionGraph::DrawSegment(DeviceContext* dc, int index) {
    if (!run_ || index <= 0 || index >= run_->Count()) return;
    platform::Rect clip = rect_;
    clip.Inflate(-1, -1);
    graph_parts::DrawClippedLine(canvas_, dc, clip, dataPen_,
                                 PointOf(run_->TimeAt(index - 1), run_->ValueAt(index - 1)),
                                 PointOf(run_->TimeAt(index), run_->ValueAt(index)));
}

void MotionGraph::SetMatchMode(bool on) {
    if (on) {
        HideMarker();
        if (!target_) SelectTarget(1);
    }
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
    if (target_)
        while (target_[targetCount_].distance != 0) ++targetCount_;
    ComputeScore();
    Draw();
}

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
    if (arrowY_ == kNoArrow) return;
    DrawArrow();
    score_ = 100.0;
    arrowY_ = kNoArrow;
}

void MotionGraph::DrawArrow() {
    DeviceContext* dc = canvas_ ? canvas_->AcquireWindowDC() : nullptr;
    if (!dc) return;
    const Pen oldPen = dc->SelectPen(Pen::Stock(BLACK_PEN));
    const int oldRop = dc->SetROP2(R2_NOTXORPEN);
    const platform::Point triangle[] = {
        {plotLeft_, arrowY_}, {plotLeft_ - 10, arrowY_ - 10}, {plotLeft_ - 10, arrowY_ + 10}, {plotLeft_, arrowY_}};
    dc->Polyline(triangle);
    dc->SetROP2(oldRop);
    dc->SelectPen(oldPen);
    canvas_->ReleaseWindowDC();
}

void MotionGraph::TrackMarker(int x, int y) {
    if (matchMode_ || !run_ || run_->Count() == 0) return;
    if (!plot_.Contains({x, y})) {
        HideMarker();
        return;
    }
    const int nearest = graph_parts::NearestSample(*run_, (x - plotLeft_) / xScale_, (y - yOfZero_) / yScale_);
    if (markerShown) {
        if (nearest != markerSample) HideMarker();
        if (markerShown) return;
    }
    markerShown = true;
    markerSample = nearest;
    platform::Point a, b;
    const double slope = TangentAt(nearest, &a, &b);
    markerX1 = a.x;
    markerY1 = a.y;
    markerX2 = b.x;
    markerY2 = b.y;
    const WString time(run_->TimeAt(nearest), 1, false), value(run_->ValueAt(nearest), 3, false),
        slopeText(slope, 3, false);
    const WString valueWord = ScreenText(mt::kTextMarkerValue), units = ScreenText(mt::kTextMetres);
    markerLabel.FormatId(mt::kTextMarkerLabel, time.c_str(), valueWord.c_str(), value.c_str(), units.c_str(),
                         slopeText.c_str());
    DrawMarker();
}

double MotionGraph::TangentAt(int index, platform::Point* end1, platform::Point* end2) const {
    const bool inside = run_ && index >= 0 && index < run_->Count();
    const double s = run_ ? graph_parts::SlopeAt(*run_, index) : 0.0;
    graph_parts::TangentEnds(s, inside ? PointOf(run_->TimeAt(index), run_->ValueAt(index)) : platform::Point{0, 0},
                             xScale_, yScale_, end1, end2);
    return s;
}

void MotionGraph::DrawMarker() {
    if (!run_ || markerSample < 0 || markerSample >= run_->Count()) return;
    // Clipped to the widget, the label below and right of the sample.
    platform::Rect clip = rect_;
    clip.Inflate(-1, -1);
    graph_parts::DrawMarker(canvas_, clip, markerPen_,
                            {PointOf(run_->TimeAt(markerSample), run_->ValueAt(markerSample)),
                             {markerX1, markerY1},
                             {markerX2, markerY2},
                             markerLabel,
                             true});
}

void MotionGraph::HideMarker() {
    if (!markerShown) return;
    markerShown = false;
    DrawMarker();
}
