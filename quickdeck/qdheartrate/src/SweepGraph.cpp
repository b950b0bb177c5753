/*
 * Draws the signal's run page by page, with timeOrigin_ as the start of the page shown. A new
 * sample within the page adds one segment to what is already on the window; a sample beyond it
 * moves the origin and redraws everything through DrawPlot. Samples are read from the run, so each
 * must be stored there before AddPoint is called.
 */
#include "qdheartrate/SweepGraph.h"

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
// 1 / 5.2: a plot 520 px wide gets 100 px per second.
constexpr double kPlotSecondsInverse = 0.1923076923076923;

}  // namespace

SweepGraph::SweepGraph(ScreenCanvas* canvas, const platform::Rect& rect)
    : RunGraph(canvas, rect, {rect.left, rect.top, rect.right, rect.bottom - 17}, 5,
               Pen::Create(PS_SOLID, 1, RGB(25, 100, 100)), Pen::Create(PS_SOLID, 2, RGB(0, 255, 0)),
               CreateScreenFont(nullptr, 100, ht::kTextFaceDigits)) {
    yOfZero_ = (rect.top + rect.bottom) / 2;
    // A sample at the page start is drawn at plotLeft_ - 1.
    pointShift_ = {-1, -1};
}

void SweepGraph::DrawPlot(DeviceContext* dc, const TextMetrics& tm) {
    dc->FillRect(plot_, Brush::Stock(BLACK_BRUSH));
    xScale_ = (plot_.right - plotLeft_) * kPlotSecondsInverse;
    ScaleValues(plot_.bottom, true);

    graph_parts::DrawValueGrid(dc, plot_, min_, step_, yScale_, yOfZero_);

    // Seconds from the page start, labelled below the plot.
    for (int s = 0;; ++s) {
        // With 595 px to the right of plotLeft_, a second takes about 114.4 px: label 5 lands at
        // 572, and 6 would land at 686, past the edge, which ends the loop.
        const int x = plotLeft_ + int(s * xScale_);
        if (x > plot_.right) break;
        dc->MoveTo(x, plot_.top);
        dc->LineTo(x, plot_.bottom - 1);
        const WString label(double(s), s != 0 ? 1 : 0, false);
        ScreenCanvas::DrawTextAt(dc, x - dc->GetTextExtent(label.View()).cx / 2, plot_.bottom, label.View());
    }

    dc->SetTextColor(RGB(255, 255, 255));
    const WString caption = ScreenText(ht::kTextGraphTimeCaption);
    // The caption sits above the zero line if that is more than 5 px inside the plot, else above
    // the bottom edge.
    const int base = yOfZero_ > plot_.top + 5 && yOfZero_ < plot_.bottom - 5 ? yOfZero_ : plot_.bottom;
    ScreenCanvas::DrawTextAt(dc, plot_.right - dc->GetTextExtent(caption.View()).cx - 5, base - 2 * tm.height,
                             caption.View());
    ScreenCanvas::DrawTextAt(dc, plot_.left + 30, plot_.top, title_.View());
    graph_parts::DrawRunNameAndFrame(dc, plot_, run_);

    if (run_ && run_->Count() > 0 && run_->TimeAt(run_->Count() - 1) > timeOrigin_)
        for (int i = 0; i < run_->Count(); ++i) DrawSegment(dc, i);
}

int SweepGraph::AddPoint(double time, double /*value: already in the run*/) {
    // Strictly more: on the first page a sample at 5.0 stays and 5.01 turns. From page start 5,
    // one at 17.3 turns to 10.
    if (time > timeOrigin_ + kPageSeconds) {
        // One page on, however far the sample lies beyond.
        timeOrigin_ += kPageSeconds;
        Draw();
    } else if (run_) {
        DrawSegment(nullptr, run_->Count() - 1);
    }
    return 1;
}
