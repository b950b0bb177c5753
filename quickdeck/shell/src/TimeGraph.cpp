/*
 * Plots a run's values against time, with grids, axes, a title and a marker that shows the value
 * and slope at one sample. A full draw picks a time scale from the last sample, derives the pixel
 * scales and then paints from the background up to the data line. New samples add just a segment
 * until they pass the current span, which forces a full draw. The marker is removed by drawing it
 * a second time, so it must be hidden before the scales or its own fields change.
 */
#include "quickdeck/shell/TimeGraph.h"

#include "QuickdeckTexts.h"
#include "platform/gui/dc.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/GraphParts.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;

// Spans rise in seconds, and the zero entry ends the table; LongestScale looks one entry ahead for
// it and so stops at 7200.
const TimeScale TimeGraph::kTimeScales[] = {
    {10, 0.5}, {20, 1},     {30, 2},     {60, 5},     {120, 10},   {240, 20}, {480, 30},
    {600, 60}, {1200, 120}, {1800, 120}, {3600, 240}, {7200, 480}, {0, 0},
};

namespace {

const TimeScale& LongestScale() {
    const TimeScale* s = TimeGraph::kTimeScales;
    while (s[1].span != 0) ++s;
    return *s;
}

}  // namespace

TimeGraph::TimeGraph(ScreenCanvas* canvas, const platform::Rect& rect)
    : TimeGraph(canvas, rect, {rect.left, rect.top, rect.right, rect.bottom - 17}) {
    lineShift_ = {-1, -1};
    clipToPlot_ = true;
}

TimeGraph::TimeGraph(ScreenCanvas* canvas, const platform::Rect& rect, const platform::Rect& plot)
    : RunGraph(canvas, rect, plot, 20, Pen::Create(PS_SOLID, 1, RGB(100, 200, 200)),
               Pen::Create(PS_SOLID, 3, RGB(255, 0, 0)),
               CreateScreenFont(nullptr, 100, quickdeck_texts::kTextFaceWidgets)),
      axisPen_(Pen::Create(PS_SOLID, 3, RGB(127, 127, 127))),
      markerPen_(Pen::Create(PS_SOLID, 2, RGB(0, 0, 0))) {}

void TimeGraph::SetUnits(const WString& units) {
    units_ = units;
    Draw();
}

// Without samples the time counts as 0. AddPoint and DrawPlot dereference scale_, so it has to be
// chosen before either runs.
void TimeGraph::ChooseScale() {
    scale_ = graph_parts::ScaleFor(run_ && run_->Count() > 0 ? run_->TimeAt(run_->Count() - 1) : 0.0);
}

void TimeGraph::BeginPlot() {
    // The marker goes first, while the scales it was drawn with still hold.
    HideMarker();
    ChooseScale();
}

void TimeGraph::DrawValueGrid(DeviceContext* dc) {
    graph_parts::DrawValueGrid(dc, plot_, min_, step_, yScale_, yOfZero_);
}

void TimeGraph::DrawPlot(DeviceContext* dc, const TextMetrics& tm) {
    // With a fixed zero, the plot's bottom follows the zero line, 17 pixels below it, so yOfZero_
    // must already be set here.
    if (fixedZero_) plot_ = {rect_.left, rect_.top, rect_.right, yOfZero_ + 17};
    dc->FillRect(plot_, Brush::Stock(WHITE_BRUSH));
    // Pixels per second: a plot 400 pixels wide to the right of plotLeft_ over 20 seconds gives
    // 20.
    xScale_ = (plot_.right - plotLeft_) / AxisSeconds();
    ScaleValues(fixedZero_ ? yOfZero_ : plot_.bottom, !fixedZero_);

    DrawValueGrid(dc);
    timeDecimals_ = graph_parts::DrawTimeGrid(dc, plot_, plotLeft_, xScale_, *scale_, fixedZero_);

    // The time axis along value 0 when 0 lies well inside the plot (always on a fixed zero); its caption
    // above it (or near the bottom without it).
    const WString caption = ScreenText(quickdeck_texts::kTextGraphTimeCaption);
    dc->SelectPen(axisPen_);
    int baseY = plot_.bottom;
    // With the plot from 100 to 400 and no fixed zero, the axis appears for yOfZero_ from 106 to
    // 394; nearer the edges the caption hangs from the plot's bottom instead.
    if (fixedZero_ || (yOfZero_ > plot_.top + 5 && yOfZero_ < plot_.bottom - 5)) {
        graph_parts::DrawTimeAxis(dc, plot_.left, plot_.right, yOfZero_ - 1);
        baseY = yOfZero_;
    }
    ScreenCanvas::DrawTextAt(dc, plot_.right - dc->GetTextExtent(caption.View()).cx - 5, baseY - 2 * tm.height,
                             caption.View());

    // The value axis, pointing up.
    graph_parts::DrawValueAxis(dc, plotLeft_ - 1, plot_.top, plot_.bottom);

    WString title = title_;
    if (!units_.IsEmpty()) {
        title += u" (";
        title += units_;
        title += u")";
    }
    ScreenCanvas::DrawTextAt(dc, plot_.left + 30, plot_.top, title.View());
    graph_parts::DrawRunNameAndFrame(dc, plot_, run_);

    DrawUnderRun(dc);
    if (run_) line_.Draw(dc, LineClip(), dataPen_, *run_, {plotLeft_, xScale_, yOfZero_, yScale_, lineShift_});
}

// Returns 0 for a time beyond the longest scale, drawing nothing, and 1 otherwise. The sample must
// already be in the run, because the new segment is found by the run's last index. The comparison
// is strict: on the 10 second scale a sample at 10.0 adds a segment, while one at 10.1 redraws the
// whole graph.
int TimeGraph::AddPoint(double time, double /*value: already in the run*/) {
    if (time > LongestScale().span) return 0;
    if (time > scale_->span) {
        HideMarker();
        Draw();
        return 1;
    }
    if (run_) DrawSegment(nullptr, run_->Count() - 1);
    return 1;
}

// Used both to show and to remove the marker, so it does not look at markerShown. Both calls must
// see the same run, sample, ends and label.
void TimeGraph::DrawMarker() {
    if (!run_ || markerSample < 0 || markerSample >= run_->Count()) return;
    graph_parts::DrawMarker(canvas_, LineClip(), markerPen_,
                            {PointOf(run_->TimeAt(markerSample), run_->ValueAt(markerSample)),
                             {markerX1, markerY1},
                             {markerX2, markerY2},
                             markerLabel,
                             markerLabelBelow_});
}

void TimeGraph::TrackMarker(int x, int y) {
    if (!run_ || run_->Count() == 0) return;
    if (!plot_.Contains({x, y})) {
        HideMarker();
        return;
    }
    // Turns pixels back into graph units: with plotLeft_ 50 and xScale_ 20, x = 250 is 10 seconds.
    const double t = (x - plotLeft_) / xScale_, v = (y - yOfZero_) / yScale_;
    const int nearest = graph_parts::NearestSample(*run_, t, v);
    if (markerShown) {
        // Still on the same sample, the marker stays as it is; on another one it is removed here,
        // before the fields below are overwritten.
        if (nearest != markerSample) HideMarker();
        if (markerShown) return;
    }
    if (nearest < 0) return;
    markerShown = true;
    markerSample = nearest;
    platform::Point a, b;
    const double slope = TangentAt(nearest, &a, &b);
    markerX1 = a.x;
    markerY1 = a.y;
    markerX2 = b.x;
    markerY2 = b.y;
    // A markerTimeDecimals_ of 0 or more wins; otherwise the label has one decimal if the time
    // grid used decimals, and none if not.
    const int timeDecimals = markerTimeDecimals_ >= 0 ? markerTimeDecimals_ : timeDecimals_ ? 1 : 0;
    const WString time(run_->TimeAt(nearest), timeDecimals, false);
    const WString value(run_->ValueAt(nearest), valueDecimals, false);
    const WString slopeText(slope, valueDecimals, false);
    const WString valueWord = ScreenText(quickdeck_texts::kTextMarkerValue);
    markerLabel.FormatId(quickdeck_texts::kTextMarkerLabel, time.c_str(), valueWord.c_str(), value.c_str(),
                         MarkerUnits().c_str(), slopeText.c_str());
    DrawMarker();
}

// Returns the slope at the sample and has the tangent's two ends worked out in pixels from it. An
// index outside the run puts the tangent's point at {0, 0}; without a run the slope is 0 as well.
double TimeGraph::TangentAt(int index, platform::Point* end1, platform::Point* end2) const {
    const int n = run_ ? run_->Count() : 0;
    const double s = run_ ? graph_parts::SlopeAt(*run_, index) : 0.0;
    const platform::Point p =
        n > index && index >= 0 ? PointOf(run_->TimeAt(index), run_->ValueAt(index)) : platform::Point{0, 0};
    graph_parts::TangentEnds(s, p, xScale_, yScale_, end1, end2);
    return s;
}

void TimeGraph::HideMarker() {
    // A second call must do nothing, since drawing once more would bring the marker back.
    if (!markerShown) return;
    markerShown = false;
    DrawMarker();
}
