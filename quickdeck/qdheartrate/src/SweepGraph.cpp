#include "qdheartrate/SweepGraph.h"

#include <cmath>

#include "QdHeartRateTexts.h"
#include "platform/gui/dc.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/GraphParts.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;
namespace ht = qdheartrate_texts;

namespace {

// A page holds 5 s; the plot shows 5.2 s so that the last label fits.
constexpr double kPageSeconds = 5.0;
constexpr double kPlotSecondsInverse = 0.1923076923076923;

}  // namespace

SweepGraph::SweepGraph(ScreenCanvas* canvas, const platform::Rect& rect)
    : canvas_(canvas),
      rect_(rect),
      plot_{rect.left, rect.top, rect.right, rect.bottom - 17},
      gridPen_(Pen::Create(PS_SOLID, 1, RGB(25, 100, 100))),
      dataPen_(Pen::Create(PS_SOLID, 2, RGB(0, 255, 0))),
      font_(CreateScreenFont(nullptr, 100, ht::kTextFaceDigits)) {
    plotLeft_ = plot_.left + 5;
    yOfZero_ = (rect.top + rect.bottom) / 2;
}

void SweepGraph::SetRange(double min, double max, double step) {
    min_ = min;
    max_ = max;
    step_ = step;
    Draw();
}

void SweepGraph::SetTitle(const WString& title) {
    title_ = title;
    Draw();
}

void SweepGraph::SetRun(RunSeries* run) {
    run_ = run;
    pageStart_ = 0.0;
    Draw();
}

platform::Point SweepGraph::PointOf(double time, double value) const {
    return {plotLeft_ + int((time - pageStart_) * xScale_) - 1, yOfZero_ + int(value * yScale_) - 1};
}

void SweepGraph::Draw() {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    const Font oldFont = dc->SelectFont(font_);
    const Pen oldPen = dc->SelectPen(gridPen_);
    const Brush oldBrush = dc->CurrentBrush();
    dc->SetBkMode(TRANSPARENT);
    TextMetrics tm;
    dc->GetTextMetrics(&tm);

    plot_ = {rect_.left, rect_.top, rect_.right, rect_.bottom - 17};
    dc->FillRect(plot_, Brush::Stock(BLACK_BRUSH));
    plotLeft_ = plot_.left + 5;
    xScale_ = (plot_.right - plotLeft_) * kPlotSecondsInverse;
    yScale_ = double(plot_.top - plot_.bottom) / (max_ - min_);
    if (!std::isfinite(yScale_) || yScale_ >= 0) yScale_ = -1.0;  // an empty or upside-down range
    yOfZero_ = plot_.top - int(yScale_ * max_);

    // Horizontal grid: from the step at or below the minimum up to the top.
    if (step_ > 0 && std::isfinite(step_)) {
        const double first = std::floor(min_ / step_) * step_;
        for (int k = 0; k < 100000; ++k) {
            const double v = first + k * step_;
            const int y = int(v * yScale_) + yOfZero_;
            if (y >= plot_.bottom) continue;
            if (y <= plot_.top) break;
            dc->MoveTo(plot_.left, y);
            dc->LineTo(plot_.right, y);
        }
    }

    // Seconds from the page start, labelled below the plot.
    dc->SetTextColor(RGB(0, 0, 0));
    for (int s = 0;; ++s) {
        const int x = plotLeft_ + int(s * xScale_);
        if (x > plot_.right) break;
        dc->MoveTo(x, plot_.top);
        dc->LineTo(x, plot_.bottom - 1);
        const WString label(double(s), s != 0 ? 1 : 0, false);
        ScreenCanvas::DrawTextAt(dc, x - dc->GetTextExtent(label.View()).cx / 2, plot_.bottom, label.View());
    }

    dc->SetTextColor(RGB(255, 255, 255));
    const WString caption = ScreenText(ht::kTextGraphTimeCaption);
    const int base = yOfZero_ > plot_.top + 5 && yOfZero_ < plot_.bottom - 5 ? yOfZero_ : plot_.bottom;
    ScreenCanvas::DrawTextAt(dc, plot_.right - dc->GetTextExtent(caption.View()).cx - 5, base - 2 * tm.height,
                             caption.View());
    ScreenCanvas::DrawTextAt(dc, plot_.left + 30, plot_.top, title_.View());
    graph_parts::DrawRunNameAndFrame(dc, plot_, run_);

    if (run_ && run_->Count() > 0 && run_->TimeAt(run_->Count() - 1) > pageStart_)
        for (int i = 0; i < run_->Count(); ++i) DrawSegment(dc, i);

    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
    dc->SelectFont(oldFont);
    canvas_->EndDraw(rect_);
}

int SweepGraph::AddPoint(double time, double /*value: already in the run*/) {
    if (time > pageStart_ + kPageSeconds) {
        // One page on, however far the sample lies beyond.
        pageStart_ += kPageSeconds;
        Draw();
    } else if (run_) {
        DrawSegment(nullptr, run_->Count() - 1);
    }
    return 1;
}

void SweepGraph::DrawSegment(DeviceContext* dc, int index) {
    if (!run_ || index <= 0 || index >= run_->Count()) return;
    platform::Rect clip = rect_;
    clip.Inflate(-1, -1);
    graph_parts::DrawClippedLine(canvas_, dc, clip, dataPen_,
                                 PointOf(run_->TimeAt(index - 1), run_->ValueAt(index - 1)),
                                 PointOf(run_->TimeAt(index), run_->ValueAt(index)));
}
