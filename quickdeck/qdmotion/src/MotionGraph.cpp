#include "qdmotion/MotionGraph.h"

#include <cmath>

#include "QdMotionTexts.h"
#include "platform/gui/dc.h"
#include "quickdeck/QuickdeckSession.h"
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
    ComputeScore();
    Draw();
}

platform::Point MotionGraph::PointOf(double time, double value) const {
    return {plotLeft_ + int(time * xScale_), yOfZero_ + int(value * yScale_)};
}

void MotionGraph::ChooseScale() {
    // In match mode the span is the one for the target's end point, time 0: the first, 10 s.
    const double last = matchMode_ || !run_ || run_->Count() == 0 ? 0.0 : run_->TimeAt(run_->Count() - 1);
    scale_ = TimeGraph::kTimeScales;
    while (last != 0 && last > scale_->span && scale_[1].span != 0) ++scale_;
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

    // Vertical grid and time labels.
    const double step = scale_->step;
    timeDecimals_ = step < 1;
    for (int k = 0;; ++k) {
        const double t = k * step;
        const int x = plotLeft_ + int(t * xScale_);
        if (x > plot_.right) break;
        dc->MoveTo(x, plot_.top);
        dc->LineTo(x, plot_.bottom);
        WString label(t, t != 0 && step <= 1 ? 1 : 0, false);
        label.TrimLeft();
        ScreenCanvas::DrawTextAt(dc, x - dc->GetTextExtent(label.View()).cx / 2, plot_.bottom, label.View());
    }

    // The time axis along distance 0, always; its caption above it.
    dc->SelectPen(axisPen_);
    {
        const int x = plot_.right - 10, y = yOfZero_ - 1;
        dc->MoveTo(plot_.left, y);
        dc->LineTo(x, y);
        const platform::Point head[] = {{x + 6, y + 1}, {x - 7, y - 5}, {x - 2, y + 1}, {x - 6, y + 7}, {x + 7, y + 1}};
        dc->Polyline(head);
    }
    const WString caption = ScreenText(mt::kTextGraphTimeCaption);
    ScreenCanvas::DrawTextAt(dc, plot_.right - dc->GetTextExtent(caption.View()).cx - 5, yOfZero_ - 2 * tm.height,
                             caption.View());
    // The distance axis, pointing up.
    {
        const int x = plotLeft_ - 1, y = plot_.top + 10;
        dc->MoveTo(x, plot_.bottom - 3);
        dc->LineTo(x, y);
        const platform::Point head[] = {{x + 1, y - 6}, {x - 5, y + 7}, {x + 1, y + 2}, {x + 7, y + 6}, {x + 1, y - 7}};
        dc->Polyline(head);
    }

    const WString title = ScreenText(mt::kTextDistanceGraphTitle);
    ScreenCanvas::DrawTextAt(dc, plot_.left + 30, plot_.top, title.View());
    if (run_) {
        const WString name = run_->Name();
        ScreenCanvas::DrawTextAt(dc, plot_.right - dc->GetTextExtent(name.View()).cx - 10, plot_.top, name.View());
    }
    dc->FrameRect(plot_, Brush::Stock(BLACK_BRUSH));

    if (matchMode_ && target_) {
        dc->SelectPen(targetPen_);
        for (int k = 1; k < targetCount_; ++k) {
            const platform::Point a = PointOf(target_[k - 1].time, target_[k - 1].distance);
            const platform::Point b = PointOf(target_[k].time, target_[k].distance);
            dc->MoveTo(a.x, a.y);
            dc->LineTo(b.x, b.y);
        }
    }
    if (run_)
        for (int i = 1; i < run_->Count(); ++i) DrawSegment(dc, i);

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
    const bool own = !dc;
    if (own) dc = canvas_ ? canvas_->AcquireWindowDC() : nullptr;
    if (!dc) return;
    platform::Rect clip = rect_;
    clip.Inflate(-1, -1);
    dc->IntersectClipRect(clip);
    const Pen old = dc->SelectPen(dataPen_);
    const platform::Point a = PointOf(run_->TimeAt(index - 1), run_->ValueAt(index - 1));
    const platform::Point b = PointOf(run_->TimeAt(index), run_->ValueAt(index));
    dc->MoveTo(a.x, a.y);
    dc->LineTo(b.x, b.y);
    dc->SelectPen(old);
    dc->SelectClipRgn(nullptr);
    if (own) canvas_->ReleaseWindowDC();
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
    const double t = (x - plotLeft_) / xScale_, v = (y - yOfZero_) / yScale_;
    int nearest = 0;
    double best = 3.4028234663852886E38;
    for (int i = 0; i < run_->Count(); ++i) {
        const double d =
            (run_->ValueAt(i) - v) * (run_->ValueAt(i) - v) + (run_->TimeAt(i) - t) * (run_->TimeAt(i) - t);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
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
    const int n = run_ ? run_->Count() : 0;
    const bool inside = index > 0 && n >= 3 && n - index >= 2;
    const double s = inside ? (run_->ValueAt(index - 1) - run_->ValueAt(index + 1)) /
                                  (run_->TimeAt(index - 1) - run_->TimeAt(index + 1))
                            : 0.0;
    const platform::Point p =
        index >= 0 && index < n ? PointOf(run_->TimeAt(index), run_->ValueAt(index)) : platform::Point{0, 0};
    // Half a tangent is 30 pixels long whatever its slope on the screen.
    const double k = s * yScale_ / xScale_;
    const int dx = int(std::sqrt(900.0 / (k * k + 1)));
    const int dy = k == 0 ? 0 : int(std::sqrt(900.0 / (1 / (k * k) + 1)));
    const int up = s > 0 ? -dy : dy;
    *end1 = {p.x + dx, p.y + up};
    *end2 = {p.x - dx, p.y - up};
    return s;
}

void MotionGraph::DrawMarker() {
    if (!run_ || markerSample < 0 || markerSample >= run_->Count() || !canvas_) return;
    DeviceContext* dc = canvas_->AcquireWindowDC();
    if (!dc) return;
    platform::Rect clip = rect_;
    clip.Inflate(-1, -1);
    dc->IntersectClipRect(clip);
    const int oldRop = dc->SetROP2(R2_NOTXORPEN);
    const Pen oldPen = dc->SelectPen(markerPen_);
    const platform::Point p = PointOf(run_->TimeAt(markerSample), run_->ValueAt(markerSample));
    dc->MoveTo(markerX1, markerY1);
    dc->LineTo(markerX2, markerY2);
    dc->MoveTo(p.x - 4, p.y);
    dc->LineTo(p.x + 4, p.y);
    dc->MoveTo(p.x, p.y - 4);
    dc->LineTo(p.x, p.y + 4);
    dc->SetROP2(R2_COPYPEN);
    // The label inverted onto the window, its top-left corner beside the sample: drawn twice, it is gone.
    const Font labelFont = Font::Stock(DEFAULT_GUI_FONT);
    const Font oldFont = dc->SelectFont(labelFont);
    const platform::Size size = markerLabel.IsEmpty() ? platform::Size{0, 0} : dc->GetTextExtent(markerLabel.View());
    dc->SelectFont(oldFont);
    if (size.cx > 0 && size.cy > 0) {
        Bitmap picture = Bitmap::Create(size.cx, size.cy, 32);
        DeviceContext mem = DeviceContext::ForBitmap(picture);
        const platform::Rect whole{0, 0, size.cx, size.cy};
        mem.FillRect(whole, Brush::Stock(WHITE_BRUSH));
        mem.SelectFont(labelFont);
        mem.SetBkMode(TRANSPARENT);
        mem.SetTextColor(RGB(0, 0, 0));
        ScreenCanvas::DrawTextAt(&mem, 0, 0, markerLabel.View());
        mem.InvertRect(whole);
        dc->BitBlt(p.x + 4, p.y - 4, size.cx, size.cy, &mem, 0, 0, SRCINVERT);
    }
    dc->SelectPen(oldPen);
    dc->SetROP2(oldRop);
    dc->SelectClipRgn(nullptr);
    canvas_->ReleaseWindowDC();
}

void MotionGraph::HideMarker() {
    if (!markerShown) return;
    markerShown = false;
    DrawMarker();
}
