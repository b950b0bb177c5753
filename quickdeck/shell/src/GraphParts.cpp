/*
 * Draws the pieces a time graph is put together from, and works out its time span, the sample
 * nearest a point and the slope there. The free functions hold no state; RunLine remembers the
 * samples it last drew. Grids and axes use the pen the caller has chosen into the context, while
 * the marker, and a segment given no context, go onto the window's own context, which is released
 * at the end.
 */
#include "quickdeck/shell/GraphParts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "GridValues.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/dc.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/TimeGraph.h"

using namespace platform::gui;

namespace graph_parts {

// A time equal to the span still fits: with spans of 10 and 20, a last time of 10 takes 10 and
// 10.5 takes 20. A last time of 0 takes the first.
const TimeScale* ScaleFor(double lastTime) {
    const TimeScale* scale = TimeGraph::kTimeScales;
    // Stays on the longest span however long the run.
    while (lastTime != 0 && lastTime > scale->span && scale[1].span != 0) ++scale;
    return scale;
}

void DrawValueGrid(DeviceContext* dc, const platform::Rect& plot, double min, double step, double yScale, int yOfZero) {
    screen_grid::ForEachValue(min, step, plot.top, plot.bottom, yScale, yOfZero, [&](double, int y) {
        dc->MoveTo(plot.left, y);
        dc->LineTo(plot.right, y);
    });
}

bool DrawTimeGrid(DeviceContext* dc, const platform::Rect& plot, int plotLeft, double xScale, const TimeScale& scale,
                  bool trimLabels) {
    const double step = scale.step;
    for (int k = 0;; ++k) {
        // Multiplied, not summed, so that rounding errors do not pile up along the axis.
        const double t = k * step;
        const int x = plotLeft + int(t * xScale);
        // The loop's one way out: step and xScale must be above 0, or x never passes the right
        // edge.
        if (x > plot.right) break;
        dc->MoveTo(x, plot.top);
        dc->LineTo(x, plot.bottom);
        // Steps up to 1 get one decimal, but the 0 none: a step of 0.5 gives 0, 0.5, 1.0.
        WString label(t, t != 0 && step <= 1 ? 1 : 0, false);
        if (trimLabels) label.TrimLeft();
        ScreenCanvas::DrawTextAt(dc, x - dc->GetTextExtent(label.View()).cx / 2, plot.bottom, label.View());
    }
    return step < 1;
}

void DrawTimeAxis(DeviceContext* dc, int left, int right, int y) {
    const int x = right - 10;
    dc->MoveTo(left, y);
    dc->LineTo(x, y);
    // The tip stays inside the right edge: with right at 400 the shaft ends at 390 and the head
    // reaches 397.
    const platform::Point head[] = {{x + 6, y + 1}, {x - 7, y - 5}, {x - 2, y + 1}, {x - 6, y + 7}, {x + 7, y + 1}};
    dc->Polyline(head);
}

void DrawValueAxis(DeviceContext* dc, int x, int top, int bottom) {
    const int y = top + 10;
    dc->MoveTo(x, bottom - 3);
    dc->LineTo(x, y);
    const platform::Point head[] = {{x + 1, y - 6}, {x - 5, y + 7}, {x + 1, y + 2}, {x + 7, y + 6}, {x + 1, y - 7}};
    dc->Polyline(head);
}

void DrawRunNameAndFrame(DeviceContext* dc, const platform::Rect& plot, RunSeries* run) {
    if (run) {
        const WString name = run->Name();
        ScreenCanvas::DrawTextAt(dc, plot.right - dc->GetTextExtent(name.View()).cx - 10, plot.top, name.View());
    }
    dc->FrameRect(plot, Brush::Stock(BLACK_BRUSH));
}

// Does nothing when neither a context nor a canvas is given. Afterwards the context has no clip
// region at all, so one the caller had set is gone too.
void DrawClippedLine(ScreenCanvas* canvas, DeviceContext* dc, const platform::Rect& clip, const Pen& pen,
                     platform::Point a, platform::Point b) {
    const bool own = !dc;
    if (own) dc = canvas ? canvas->AcquireWindowDC() : nullptr;
    if (!dc) return;
    dc->IntersectClipRect(clip);
    const Pen old = dc->SelectPen(pen);
    dc->MoveTo(a.x, a.y);
    dc->LineTo(b.x, b.y);
    dc->SelectPen(old);
    dc->SelectClipRgn(nullptr);
    if (own) canvas->ReleaseWindowDC();
}

namespace {

// Flattens the samples into time, value pairs, the layout RunLine::Draw steps through two at a
// time.
void KeepWindowSamples(void* context, const uint32_t*, const double* values, uint32_t count, int32_t dims) {
    auto* kept = static_cast<std::vector<double>*>(context);
    for (uint32_t k = 0; k < count; ++k, values += dims) {
        kept->push_back(values[0]);
        kept->push_back(values[1]);
    }
}

}  // namespace

void RunLine::Draw(DeviceContext* dc, const platform::Rect& clip, const Pen& pen, RunSeries& run,
                   const SampleMapping& map) {
    DataStore& store = run.Store();
    const uint32_t n = store.GetSampleCount();
    if (!dc || n < 2 || store.GetDimensionCount() != 2) return;
    // The kept samples are in data units, so a new value range needs no fresh read. A new time
    // scale does, because the thinning depends on the pixel columns. Values changed under the same
    // count go unnoticed until Forget.
    if (run_ != &run || count_ != n || xScale_ != map.xScale) {
        kept_.clear();
        // Pixel columns of 1 / xScale seconds from 0: what the mapping's truncation makes of times from 0 on.
        const double first = run.TimeAt(0), last = run.TimeAt(int(n) - 1), step = 1.0 / map.xScale;
        // At 20 pixels a second a column is 0.05 seconds. Truncation rounds times below 0 the
        // other way, so such a run is copied sample by sample instead.
        if (first >= 0 && store.WindowByColumns(0.0, last, step)) {
            store.ResendWindow(0.0, last, step, -HUGE_VAL, HUGE_VAL, 0.0, &KeepWindowSamples, &kept_);
        } else {
            constexpr uint32_t kBlock = 4096;
            kept_.resize(size_t(n) * 2);
            for (uint32_t i = 0; i < n; i += kBlock)
                if (store.GetSamples(i, std::min(kBlock, n - i), kept_.data() + size_t(i) * 2) != DataStore::kOk) {
                    // Keeps the blocks read before the failure, so the line ends early instead of
                    // running through unread zeros.
                    kept_.resize(size_t(i) * 2);
                    break;
                }
        }
        run_ = &run;
        count_ = n;
        xScale_ = map.xScale;
    }
    if (kept_.size() < 4) return;
    dc->IntersectClipRect(clip);
    const Pen old = dc->SelectPen(pen);
    platform::Point p = map.PointOf(kept_[0], kept_[1]);
    dc->MoveTo(p.x, p.y);
    for (size_t k = 2; k + 1 < kept_.size(); k += 2) {
        p = map.PointOf(kept_[k], kept_[k + 1]);
        dc->LineTo(p.x, p.y);
    }
    dc->SelectPen(old);
    dc->SelectClipRgn(nullptr);
}

// Distance is squared and in data units, not pixels: 3 seconds and 4 units away count as 25. On a
// tie the earlier sample wins; an empty run gives -1.
int NearestSample(const RunSeries& run, double time, double value) {
    int nearest = -1;
    double best = 3.4028234663852886E38;
    for (int i = 0; i < run.Count(); ++i) {
        const double dv = run.ValueAt(i) - value, dt = run.TimeAt(i) - time;
        const double d = dv * dv + dt * dt;
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

// The sample's own value plays no part: neighbours of 2 at 1 second and 8 at 3 seconds give (2 -
// 8) / (1 - 3) = 3.
double SlopeAt(const RunSeries& run, int index) {
    const int n = run.Count();
    if (index <= 0 || n < 3 || n - index < 2) return 0;
    return (run.ValueAt(index - 1) - run.ValueAt(index + 1)) / (run.TimeAt(index - 1) - run.TimeAt(index + 1));
}

void TangentEnds(double slope, platform::Point p, double xScale, double yScale, platform::Point* end1,
                 platform::Point* end2) {
    // The slope in pixels; only its size matters below, as it is squared. At 1, dx and dy are both
    // sqrt(450), truncated to 21. The direction comes from the slope's sign, with y growing down
    // the window.
    const double k = slope * yScale / xScale;
    const int dx = int(std::sqrt(900.0 / (k * k + 1)));
    const int dy = k == 0 ? 0 : int(std::sqrt(900.0 / (1 / (k * k) + 1)));
    if (slope > 0) {
        *end1 = {p.x + dx, p.y - dy};
        *end2 = {p.x - dx, p.y + dy};
    } else {
        *end1 = {p.x + dx, p.y + dy};
        *end2 = {p.x - dx, p.y - dy};
    }
}

void DrawMarker(ScreenCanvas* canvas, const platform::Rect& clip, const Pen& pen, const Marker& m) {
    DeviceContext* dc = canvas ? canvas->AcquireWindowDC() : nullptr;
    if (!dc) return;
    dc->IntersectClipRect(clip);
    // This mode inverts what lies beneath where a black pen passes, so the same marker drawn again
    // restores the window.
    const int oldRop = dc->SetROP2(R2_NOTXORPEN);
    const Pen oldPen = dc->SelectPen(pen);
    const platform::Point p = m.sample;
    dc->MoveTo(m.end1.x, m.end1.y);
    dc->LineTo(m.end2.x, m.end2.y);
    dc->MoveTo(p.x - 4, p.y);
    dc->LineTo(p.x + 4, p.y);
    dc->MoveTo(p.x, p.y - 4);
    dc->LineTo(p.x, p.y + 4);
    dc->SetROP2(R2_COPYPEN);
    if (!m.label.IsEmpty()) {
        // The label inverted onto the window, so that the second drawing takes it off again.
        const Font oldFont = dc->SelectFont(Font::Stock(DEFAULT_GUI_FONT));
        const platform::Size size = dc->GetTextExtent(m.label.View());
        dc->SelectFont(oldFont);
        if (size.cx > 0 && size.cy > 0) {
            Bitmap bitmap = Bitmap::Create(size.cx, size.cy, 32);
            DeviceContext mem = DeviceContext::ForBitmap(bitmap);
            const platform::Rect all{0, 0, size.cx, size.cy};
            mem.FillRect(all, Brush::Stock(WHITE_BRUSH));
            mem.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
            mem.SetTextColor(RGB(0, 0, 0));
            mem.SetBkMode(TRANSPARENT);
            ScreenCanvas::DrawTextAt(&mem, 0, 0, m.label.View());
            // Now white text on black: the XOR copy leaves the window alone under black and
            // inverts it under white.
            mem.InvertRect(all);
            // For a sample at row 100 and a label 13 high, the top is row 83, or 96 when below.
            dc->BitBlt(p.x + 4, m.labelBelow ? p.y - 4 : p.y - 4 - size.cy, size.cx, size.cy, &mem, 0, 0, SRCINVERT);
        }
    }
    dc->SelectPen(oldPen);
    dc->SetROP2(oldRop);
    dc->SelectClipRgn(nullptr);
    canvas->ReleaseWindowDC();
}

}  // namespace graph_parts
