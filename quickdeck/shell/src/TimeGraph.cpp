#include "quickdeck/shell/TimeGraph.h"

#include <algorithm>
#include <cmath>

#include "GridValues.h"
#include "QuickdeckTexts.h"
#include "platform/gui/dc.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;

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
    : canvas_(canvas),
      rect_(rect),
      plot_{rect.left, rect.top, rect.right, rect.bottom - 17},
      gridPen_(Pen::Create(PS_SOLID, 1, RGB(100, 200, 200))),
      axisPen_(Pen::Create(PS_SOLID, 3, RGB(127, 127, 127))),
      dataPen_(Pen::Create(PS_SOLID, 3, RGB(255, 0, 0))),
      markerPen_(Pen::Create(PS_SOLID, 2, RGB(0, 0, 0))),
      font_(CreateScreenFont(nullptr, 100, quickdeck_texts::kTextFaceWidgets)) {
    plotLeft_ = plot_.left + 20;
}

void TimeGraph::SetRange(double min, double max, double step) {
    min_ = min;
    max_ = max;
    step_ = step;
    Draw();
}

void TimeGraph::SetTitle(const WString& title) {
    title_ = title;
    Draw();
}

void TimeGraph::SetUnits(const WString& units) {
    units_ = units;
    Draw();
}

void TimeGraph::SetRun(RunSeries* run) {
    run_ = run;
    Draw();
}

platform::Point TimeGraph::PointOf(double time, double value) const {
    return {plotLeft_ + int(time * xScale_), yOfZero_ + int(value * yScale_)};
}

void TimeGraph::ChooseScale() {
    const double last = run_ && run_->Count() > 0 ? run_->TimeAt(run_->Count() - 1) : 0.0;
    scale_ = kTimeScales;
    // Stays on the longest span however long the run.
    while (last != 0 && last > scale_->span && scale_[1].span != 0) ++scale_;
}

void TimeGraph::Draw() {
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
    dc->FillRect(plot_, Brush::Stock(WHITE_BRUSH));

    plotLeft_ = plot_.left + 20;
    xScale_ = (plot_.right - plotLeft_) / AxisSeconds();
    yScale_ = double(plot_.top - plot_.bottom) / (max_ - min_);
    if (!std::isfinite(yScale_) || yScale_ >= 0) yScale_ = -1.0;  // an empty or upside-down range
    yOfZero_ = plot_.top - int(max_ * yScale_);

    screen_grid::ForEachValue(min_, step_, plot_.top, plot_.bottom, yScale_, yOfZero_, [&](double, int y) {
        dc->MoveTo(plot_.left, y);
        dc->LineTo(plot_.right, y);
    });

    // Vertical grid and time labels.
    const double step = scale_->step;
    timeDecimals_ = step < 1;
    for (int k = 0;; ++k) {
        const double t = k * step;
        const int x = plotLeft_ + int(t * xScale_);
        if (x > plot_.right) break;
        dc->MoveTo(x, plot_.top);
        dc->LineTo(x, plot_.bottom);
        const WString label(t, t != 0 && step <= 1 ? 1 : 0, false);
        ScreenCanvas::DrawTextAt(dc, x - dc->GetTextExtent(label.View()).cx / 2, plot_.bottom, label.View());
    }

    // The time axis along value 0 when 0 lies well inside the plot; its caption above it (or near the
    // bottom without it).
    WString caption;
    caption.LoadString(quickdeck_texts::kTextGraphTimeCaption);
    dc->SelectPen(axisPen_);
    int baseY = plot_.bottom;
    if (yOfZero_ > plot_.top + 5 && yOfZero_ < plot_.bottom - 5) {
        const int x = plot_.right - 10, y = yOfZero_ - 1;
        dc->MoveTo(plot_.left, y);
        dc->LineTo(x, y);
        const platform::Point head[] = {{x + 6, y + 1}, {x - 7, y - 5}, {x - 2, y + 1}, {x - 6, y + 7}, {x + 7, y + 1}};
        dc->Polyline(head);
        baseY = yOfZero_;
    }
    ScreenCanvas::DrawTextAt(dc, plot_.right - dc->GetTextExtent(caption.View()).cx - 5, baseY - 2 * tm.height,
                             caption.View());

    // The value axis, pointing up.
    {
        const int x = plotLeft_ - 1, y = plot_.top + 10;
        dc->MoveTo(x, plot_.bottom - 3);
        dc->LineTo(x, y);
        const platform::Point head[] = {{x + 1, y - 6}, {x - 5, y + 7}, {x + 1, y + 2}, {x + 7, y + 6}, {x + 1, y - 7}};
        dc->Polyline(head);
    }

    WString title = title_;
    if (!units_.IsEmpty()) {
        title += u" (";
        title += units_;
        title += u")";
    }
    ScreenCanvas::DrawTextAt(dc, plot_.left + 30, plot_.top, title.View());
    if (run_) {
        const WString name = run_->Name();
        ScreenCanvas::DrawTextAt(dc, plot_.right - dc->GetTextExtent(name.View()).cx - 10, plot_.top, name.View());
    }
    dc->FrameRect(plot_, Brush::Stock(BLACK_BRUSH));

    if (run_)
        for (int i = 1; i < run_->Count(); ++i) DrawSegment(dc, i);

    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
    dc->SelectFont(oldFont);
    canvas_->EndDraw(rect_);
}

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

void TimeGraph::DrawSegment(DeviceContext* dc, int index) {
    if (!run_ || index <= 0 || index >= run_->Count()) return;
    const bool own = !dc;
    if (own) dc = canvas_ ? canvas_->AcquireWindowDC() : nullptr;
    if (!dc) return;
    platform::Rect clip = plot_;
    clip.Inflate(-1, -1);
    dc->IntersectClipRect(clip);
    const Pen old = dc->SelectPen(dataPen_);
    const platform::Point a = PointOf(run_->TimeAt(index - 1), run_->ValueAt(index - 1));
    const platform::Point b = PointOf(run_->TimeAt(index), run_->ValueAt(index));
    dc->MoveTo(a.x - 1, a.y - 1);
    dc->LineTo(b.x - 1, b.y - 1);
    dc->SelectPen(old);
    dc->SelectClipRgn(nullptr);
    if (own) canvas_->ReleaseWindowDC();
}

void TimeGraph::DrawMarker() {
    if (!run_ || markerSample < 0 || markerSample >= run_->Count() || !canvas_) return;
    DeviceContext* dc = canvas_->AcquireWindowDC();
    if (!dc) return;
    platform::Rect clip = plot_;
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
    if (!markerLabel.IsEmpty()) {
        // The label inverted onto the window, so that the second drawing takes it off again.
        const Font oldFont = dc->SelectFont(Font::Stock(DEFAULT_GUI_FONT));
        const platform::Size size = dc->GetTextExtent(markerLabel.View());
        dc->SelectFont(oldFont);
        if (size.cx > 0 && size.cy > 0) {
            Bitmap bitmap = Bitmap::Create(size.cx, size.cy, 32);
            DeviceContext mem = DeviceContext::ForBitmap(bitmap);
            const platform::Rect all{0, 0, size.cx, size.cy};
            mem.FillRect(all, Brush::Stock(WHITE_BRUSH));
            mem.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
            mem.SetTextColor(RGB(0, 0, 0));
            mem.SetBkMode(TRANSPARENT);
            ScreenCanvas::DrawTextAt(&mem, 0, 0, markerLabel.View());
            mem.InvertRect(all);
            dc->BitBlt(p.x + 4, p.y - 4 - size.cy, size.cx, size.cy, &mem, 0, 0, SRCINVERT);
        }
    }
    dc->SelectPen(oldPen);
    dc->SetROP2(oldRop);
    dc->SelectClipRgn(nullptr);
    canvas_->ReleaseWindowDC();
}

void TimeGraph::TrackMarker(int x, int y) {
    if (!run_ || run_->Count() == 0) return;
    if (!plot_.Contains({x, y})) {
        HideMarker();
        return;
    }
    const double t = (x - plotLeft_) / xScale_, v = (y - yOfZero_) / yScale_;
    int nearest = -1;
    double best = 3.4028234663852886E38;
    for (int i = 0; i < run_->Count(); ++i) {
        const double dv = run_->ValueAt(i) - v, dt = run_->TimeAt(i) - t;
        const double d = dv * dv + dt * dt;
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    if (markerShown) {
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
    const WString time(run_->TimeAt(nearest), timeDecimals_ ? 1 : 0, false);
    const WString value(run_->ValueAt(nearest), valueDecimals, false);
    const WString slopeText(slope, valueDecimals, false);
    WString valueWord;
    valueWord.LoadString(quickdeck_texts::kTextMarkerValue);
    markerLabel.FormatId(quickdeck_texts::kTextMarkerLabel, time.c_str(), valueWord.c_str(), value.c_str(),
                         units_.c_str(), slopeText.c_str());
    DrawMarker();
}

double TimeGraph::TangentAt(int index, platform::Point* end1, platform::Point* end2) const {
    const int n = run_ ? run_->Count() : 0;
    double s = 0;
    if (index > 0 && n >= 3 && n - index >= 2)
        s = (run_->ValueAt(index - 1) - run_->ValueAt(index + 1)) / (run_->TimeAt(index - 1) - run_->TimeAt(index + 1));
    const platform::Point p =
        n > index && index >= 0 ? PointOf(run_->TimeAt(index), run_->ValueAt(index)) : platform::Point{0, 0};
    const double k = s * yScale_ / xScale_;
    const int dx = int(std::sqrt(900.0 / (k * k + 1)));
    const int dy = k == 0 ? 0 : int(std::sqrt(900.0 / (1 / (k * k) + 1)));
    if (s > 0) {
        *end1 = {p.x + dx, p.y - dy};
        *end2 = {p.x - dx, p.y + dy};
    } else {
        *end1 = {p.x + dx, p.y + dy};
        *end2 = {p.x - dx, p.y - dy};
    }
    return s;
}

void TimeGraph::HideMarker() {
    if (!markerShown) return;
    markerShown = false;
    DrawMarker();
}
