/*
 * Holds what a graph of a run needs whatever its plot looks like: the scaling from time and value
 * to pixels, the clip area and the frame of a repaint. Draw prepares the device context and leaves
 * the contents to BeginPlot, DrawPlot and EndPlot. The setters store their value and call Draw, so
 * a change shows at once unless the canvas is holding drawing back.
 */
#include "quickdeck/shell/RunGraph.h"

#include <cmath>
#include <utility>

#include "platform/gui/dc.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/GraphParts.h"
#include "quickdeck/shell/ScreenCanvas.h"

using namespace platform::gui;

RunGraph::RunGraph(ScreenCanvas* canvas, const platform::Rect& rect, const platform::Rect& plot, int plotInset,
                   Pen gridPen, Pen dataPen, Font font)
    : canvas_(canvas),
      rect_(rect),
      plot_(plot),
      plotLeft_(plot.left + plotInset),
      gridPen_(std::move(gridPen)),
      dataPen_(std::move(dataPen)),
      font_(std::move(font)) {}

RunGraph::~RunGraph() = default;

void RunGraph::SetRange(double min, double max, double step) {
    min_ = min;
    max_ = max;
    step_ = step;
    Draw();
}

platform::Point RunGraph::PointOf(double time, double value) const {
    return {plotLeft_ + int((time - timeOrigin_) * xScale_) + pointShift_.x,
            yOfZero_ + int(value * yScale_) + pointShift_.y};
}

void RunGraph::SetTitle(const WString& title) {
    title_ = title;
    Draw();
}

void RunGraph::SetRun(RunSeries* run) {
    run_ = run;
    RunChanged();
    Draw();
}

// The scale is negative because y grows downwards. With the plot's top at 100, bottom at 300 and a
// range of -10 to 10, it is -200 / 20 = -10 pixels per unit, and zero lies at 100 + 100 = 200.
void RunGraph::ScaleValues(int bottom, bool placeZero) {
    yScale_ = double(plot_.top - bottom) / (max_ - min_);
    if (!std::isfinite(yScale_) || yScale_ >= 0) yScale_ = -1.0;  // an empty or upside-down range
    if (placeZero) yOfZero_ = plot_.top - int(max_ * yScale_);
}

platform::Rect RunGraph::LineClip() const {
    platform::Rect clip = clipToPlot_ ? plot_ : rect_;
    clip.Inflate(-1, -1);
    return clip;
}

void RunGraph::Draw() {
    if (canvas_ && canvas_->DrawingHeld()) return;
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    // Reached only once there is a device context, so BeginPlot and EndPlot run as a pair or not
    // at all.
    BeginPlot();
    const Font oldFont = dc->SelectFont(font_);
    const Pen oldPen = dc->SelectPen(gridPen_);
    const Brush oldBrush = dc->CurrentBrush();
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    TextMetrics tm;
    dc->GetTextMetrics(&tm);
    DrawPlot(dc, tm);
    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
    dc->SelectFont(oldFont);
    canvas_->EndDraw(rect_);
    EndPlot();
}

// Draws the line that ends at point index, so index 0 has none and is ignored.
void RunGraph::DrawSegment(DeviceContext* dc, int index) {
    if (!run_ || index <= 0 || index >= run_->Count()) return;
    const platform::Point a = PointOf(run_->TimeAt(index - 1), run_->ValueAt(index - 1));
    const platform::Point b = PointOf(run_->TimeAt(index), run_->ValueAt(index));
    graph_parts::DrawClippedLine(canvas_, dc, LineClip(), dataPen_, {a.x + lineShift_.x, a.y + lineShift_.y},
                                 {b.x + lineShift_.x, b.y + lineShift_.y});
}
