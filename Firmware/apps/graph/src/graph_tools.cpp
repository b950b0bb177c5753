// The graph's analysis tools: choosing a tool, placing and moving its cursors, the statistics between the
// cursors computed a chunk per idle step (extremes, mean, σ, least-squares line, area), the slope at the
// data cursor, and turning a fitted line into a calculator formula.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// Keeps each pane's tool, its two cursors and one shared set of running statistics in step. A tool
// change or a cursor move in the active pane leads to StartStatistics, which clears the sums and
// marks the passes the tool needs. RunStatisticsPass then takes one chunk per call until no pass
// is pending, and the readouts and the calculator formula are computed from those sums. Because
// the sums describe the active pane alone, moving a cursor in the other pane does not restart
// them.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
// The immediate fit runs at most this many chunks; a longer run is refused rather than fitted in part.
constexpr int kImmediateFitChunks = 10;

bool IsStatisticsTool(int32_t tool) { return tool == kToolLinearFit || tool == kToolStatistics || tool == kToolArea; }

// Leaves the cursor on no point. PlaceToolCursors relies on this: MoveCursor ignores a move to the
// index a cursor already has, so without clearing first an unchanged index would skip the redraw
// and the note lookup.
void ClearCursor(GraphCursor& c) {
    c.index = kNoIndex;
    c.x = c.y = 3.4e38f;
}

}  // namespace

bool GraphView::IsTwoCursorTool(int32_t tool) {
    return tool == kToolLinearFit || tool == kToolStatistics || tool == kToolDelta || tool == kToolArea;
}

void GraphView::OnTriggerToolLeft() { DisarmTrigger(); }

// Choosing the tool a pane already has switches it off. An index outside 0 and 1 means the active
// pane, but the Trigger tool belongs to pane 0 whatever was asked for.
void GraphView::SetTool(int32_t tool, bool refreshNow, int pane) {
    GraphPane* p = pane >= 0 && pane < 2 ? &panes[pane] : active;
    if (tool == kToolTrigger) p = &panes[0];
    const int32_t old = p->tool;
    if (tool == old) {
        if (IsStatisticsTool(old)) stats = Statistics{};
        tool = kToolNone;
    }
    // While a scope recording runs, only the Trigger tool or no tool can be chosen; the return
    // comes before any cursor or tool has changed.
    if (scopeMode && sampling && tool != kToolTrigger && tool != kToolNone) return;
    if (tool == kToolTrigger && active != &panes[0]) SelectPane(0);
    // This must run before p->tool is overwritten: in scope mode DisarmTrigger reconfigures the
    // sensors, and ConfigureTriggerSampling does nothing unless pane 0 still holds the Trigger
    // tool.
    if (old == kToolTrigger && tool != kToolTrigger) OnTriggerToolLeft();
    const bool isActive = p == active;
    const int oldRows = ReadoutRows(old);
    // The cursors are placed while p->tool is still the old tool, because PlaceToolCursors
    // compares the two to see whether a second cursor is being added.
    PlaceToolCursors(tool, false, p->index);
    p->tool = tool;
    // A different number of readout rows changes the space left for the plot, so the layout is
    // redone; otherwise a redraw of the tools or the data layer is enough.
    if (oldRows != ReadoutRows(tool) && isActive) {
        InvalidateBase();
        Layout(rect);
    } else if ((old == kToolDerivative) != (tool == kToolDerivative)) {
        InvalidateBase();  // the derivative trace belongs to the data layer
    } else {
        InvalidateTools(false);
    }
    p->cursorA.icon = tool == kToolDelta ? 1053 : 1009;
    if (isActive) {
        readoutFlags |= kReadoutStale | 3;
        // The start made during cursor placement still saw the old tool, so the statistics are
        // started again now that the new one is stored.
        StartStatistics();
        UpdateMenuState();
        // The Tools key shows the tool's icon.
        if (window && window->menu && window->menu == App().softKeyBar.menu) App().RedrawSoftKeyBar();
    }
    if (refreshNow) Refresh();
}

// Works with signed positions d for A and e for B, where a position outside F to L means "choose a
// place". Positions already in view are kept, so changing tools does not lose the user's point.
// With reset, A is sent towards the right end and B towards the left.
void GraphView::PlaceToolCursors(int32_t tool, bool reset, int pane) {
    GraphPane& p = pane >= 0 && pane < 2 ? panes[pane] : *active;
    GraphCursor& a = p.cursorA;
    GraphCursor& b = p.cursorB;
    auto asSigned = [](uint32_t i) { return i == kNoIndex ? int64_t(-1) : int64_t(i); };
    int64_t d = asSigned(a.index), e = asSigned(b.index);
    ClearCursor(a);
    ClearCursor(b);
    const int64_t F = p.firstVisibleIndex, L = p.lastIndex;
    const bool two = IsTwoCursorTool(tool);
    auto inside = [&](int64_t i) { return i >= F && i <= L; };
    if (reset) {
        d = L + 1;
        e = std::max<int64_t>(F - 1, 0);
    } else if (two && !IsTwoCursorTool(p.tool)) {
        // Going from one cursor to two, B takes the side of A with more room. With F = 0 and L =
        // 100, A at 20 gives e = 101, which is out of view and is replaced by the right candidate;
        // A at 70 gives e = 0, which is in view, so B stays on the first point.
        if (inside(d))
            e = d - F < (L - F) / 2 ? L + 1 : std::max<int64_t>(F - 1, 0);
        else
            e = 0;
    }
    // One-cursor tools keep both cursors on the same point, the middle of the visible range if A
    // was out of view.
    if (!two) {
        if (!inside(d))
            d = e = (F + L) / 2;
        else
            e = d;
    } else if (!inside(d) || !inside(e)) {
        // Candidates a tenth of the axis in from the right end of the visible data.
        const GraphAxis& X = *p.xAxis;
        const int T = (X.pixelStart + X.pixelLength) / 10;
        const int64_t count = p.source && p.run ? p.source->GetCount(p.run) : 0;
        auto indexAt = [&](int pixel) -> int64_t {
            return p.source && p.run ? std::max(0, p.source->FindIndex(p.run, X.PixelToValue(pixel))) : 0;
        };
        int64_t right = L;
        // Only when the run goes on beyond the visible part is the right candidate drawn in from
        // the edge; otherwise it is the last visible point itself.
        if (count - 1 > L) right = indexAt(X.pixelStart + X.pixelLength - T);
        GraphCursor probe;
        probe.pane = &p;
        // The probe finds the pixel where the right candidate really lies, so the left one is
        // measured from that point and not from the edge.
        const int rightPixel = probe.MoveTo(uint32_t(right), xIsLabel) ? X.ValueToPixel(probe.x) : X.pixelStart;
        int64_t left = indexAt(rightPixel - T);
        // The left candidate is the largest of three indices. With an axis from pixel 20 and 300
        // long, T is 32; a right cursor at pixel 288 asks for pixel 256, and the floor at pixel 68
        // matters only when the right cursor is close to the start.
        left = std::max(left, indexAt(X.pixelStart + int(1.5 * T)));
        left = std::max(left, F);
        // The order of the positions is read before either is replaced, so A and B keep their
        // sides when one or both get a candidate.
        const bool aLeftOfB = d < e;
        if (!inside(d)) d = aLeftOfB ? left : right;
        if (!inside(e)) e = aLeftOfB ? right : left;
    }
    MoveCursor(uint32_t(std::max<int64_t>(d, 0)), a);
    MoveCursor(uint32_t(std::max<int64_t>(e, 0)), b);
    if (&p == active) StartStatistics();
}

void GraphView::CursorsToEnds(bool fromRun) {
    GraphPane& p = *active;
    if (!fromRun) {
        PlaceToolCursors(p.tool, true);
        return;
    }
    const uint32_t last = p.lastIndex;
    MoveCursor(last, p.cursorA);
    MoveCursor(p.tool == kToolDelta ? last : p.firstVisibleIndex, p.cursorB);
}

// A move to the current index, or to kNoIndex, does nothing. Any other move drops the selected
// note marker and asks for new labels and notes, even when the cursor cannot be put on the point.
void GraphView::MoveCursor(uint32_t index, GraphCursor& cursor) {
    if (index == kNoIndex || cursor.index == index) return;
    noteDeadlineSet = false;
    if (selectedMarker) SelectNoteMarker(nullptr);
    InvalidateTools(false);
    labelDirty |= 0xFF;
    notesRequest = true;
    GraphPane& p = cursor.pane ? *cursor.pane : *active;
    if (!cursor.MoveTo(index, xIsLabel)) {
        cursorRequest |= 15;
        readoutFlags |= kReadoutStale | 2;
        return;
    }
    if (!cursor.visible && p.tool == kToolNone) return;
    // A point with a note sets a deadline 500 ms ahead; each further move clears it at the top, so
    // sweeping quickly across notes keeps postponing it.
    if (p.runNotes && p.runNotes->FindNote(index)) {
        noteDeadlineSet = true;
        noteDeadline = CurrentTick() + 500;
    }
    cursorRequest |= 15;
    if (p.tool != kToolNone && &p == active) {
        readoutFlags |= kReadoutStale | 3;
        StartStatistics();
    }
}

// Following is switched off first, as the user now decides where the cursors are. Both indices are
// copied beforehand because the first move overwrites B.
void GraphView::SwapCursors() {
    followNewest = cursorFollow = false;
    GraphPane& p = *active;
    const uint32_t a = p.cursorA.index, b = p.cursorB.index;
    MoveCursor(a, p.cursorB);
    MoveCursor(b, p.cursorA);
}

uint32_t GraphView::NearestPointIndex(int x, int y) {
    GraphPane& p = *active;
    if (!p.source || !p.run) return kNoIndex;
    // A group is searched among the points as plotted, by squared pixel distance; 64-bit
    // arithmetic keeps the squares from overflowing, and the first of equally near points wins.
    if (p.source->kind() == kSourceGroup) {
        uint32_t best = kNoIndex;
        int64_t bestD = INT64_MAX;
        for (const PlottedPoint& q : points) {
            const int64_t dx = q.x - x, dy = q.y - y;
            if (dx * dx + dy * dy < bestD) {
                bestD = dx * dx + dy * dy;
                best = q.index;
            }
        }
        return best;
    }
    const GraphAxis& X = *p.xAxis;
    const GraphAxis& Y = *p.yAxis;
    const double xv = X.PixelToValue(x), yv = Y.PixelToValue(y);
    const int32_t count = p.source->GetCount(p.run);
    if (count <= 0) return kNoIndex;
    // Points within the tolerance of the nearest x are told apart by y.
    const double tolerance = double(X.span) / 2 / double(p.source->GetLastIndex(p.run) + 1);
    const int32_t at = std::clamp(p.source->FindIndex(p.run, float(xv)), 0, count - 1);
    // At most 33 points are read, 16 on each side of the one found by x, so a tap costs the same
    // however long the run is.
    constexpr int32_t kReach = 16;
    const int32_t first = std::max(0, at - kReach);
    float rows[2 * (2 * kReach + 1)];
    uint32_t position = uint32_t(first);
    uint16_t got = 0;
    if (!p.source->ReadPoints(position, p.run, rows, uint16_t(std::min(2 * kReach + 1, count - first)), got) || !got)
        return kNoIndex;
    // Two scans are needed: the first finds the smallest x distance, the second compares y among
    // the points within the tolerance of it.
    double nearestX = 1e300;
    for (uint16_t i = 0; i < got; ++i) {
        const double px = xIsLabel ? double(first + i + 1) : double(rows[2 * i]);
        nearestX = std::min(nearestX, std::fabs(px - xv));
    }
    uint32_t best = kNoIndex;
    double bestY = 1e300;
    for (uint16_t i = 0; i < got; ++i) {
        const double px = xIsLabel ? double(first + i + 1) : double(rows[2 * i]);
        if (std::fabs(px - xv) > nearestX + tolerance) continue;
        const double dy = std::fabs(double(rows[2 * i + 1]) - yv);
        if (dy < bestY) {
            bestY = dy;
            best = uint32_t(first + i);
        }
    }
    return best;
}

// Tools without statistics just get cleared sums. The range runs from the lower to the higher
// cursor index, both included, so it does not matter which cursor is on the left.
void GraphView::StartStatistics() {
    const int32_t tool = active->tool;
    stats = Statistics{};
    if (!IsStatisticsTool(tool)) return;
    stats.pass[0] = true;
    if (tool == kToolLinearFit) stats.pass[1] = stats.pass[2] = true;
    readoutFlags |= kReadoutStale;
    const uint32_t a = active->cursorA.index, b = active->cursorB.index;
    stats.start = stats.current = std::min(a, b);
    stats.end = std::max(a, b);
}

// Does one chunk of the first pending pass and returns whether there was work. Pass 0 gathers
// extremes, sums and area, pass 1 the slope and intercept, pass 2 the residuals; each needs the
// complete result of the one before.
bool GraphView::RunStatisticsPass() {
    if (!StatisticsPending()) return false;
    Statistics& s = stats;
    GraphPane& p = *active;
    const int pass = s.pass[0] ? 0 : s.pass[1] ? 1 : 2;
    float rows[2 * kPointsPerStep];
    uint32_t position = s.current;
    uint16_t got = 0;
    const uint32_t want = std::min<uint32_t>(kPointsPerStep, s.end - s.current + 1);
    if (p.source && s.current <= s.end) p.source->ReadPoints(position, p.run, rows, uint16_t(want), got);
    got = std::min<uint16_t>(got, uint16_t(want));
    bool finished = got == 0;
    // A read that yields nothing ends every pass, so a run shorter than the cursor range cannot
    // keep the idle work going forever.
    if (finished) s.pass[0] = s.pass[1] = s.pass[2] = false;
    const double mean = s.n ? s.sumX / double(s.n) : 0;
    for (uint16_t i = 0; i < got; ++i) {
        const double x = xIsLabel ? double(s.current + i + 1) : double(rows[2 * i]);
        const double y = rows[2 * i + 1];
        if (pass == 0) {
            s.xMin = std::min(s.xMin, x);
            s.yMin = std::min(s.yMin, y);
            s.xMax = std::max(s.xMax, x);
            s.yMax = std::max(s.yMax, y);
            if (s.n > 0) {
                // Trapezoids with the width taken as positive, so x running backwards still adds
                // area while negative y subtracts. From (0, 2) to (3, 4) adds 3 * 6 / 2 = 9.
                s.area += std::fabs(x - s.previousX) * (s.previousY + y) / 2;
            } else {
                s.originX = x;
                s.originY = y;
            }
            ++s.n;
            s.sumX += x;
            s.sumY += y;
            // Sums about the first point stay small for readings with a large offset; squaring the
            // raw values would lose the small differences that the deviation and r depend on.
            const double dx = x - s.originX, dy = y - s.originY;
            s.sumDX += dx;
            s.sumDY += dy;
            s.sumDXX += dx * dx;
            s.sumDYY += dy * dy;
            s.sumDXY += dx * dy;
            s.previousX = x;
            s.previousY = y;
        } else if (pass == 1) {
            s.sxx += (x - mean) * (x - mean);
            // y needs no mean of its own, since the deviations of x add up to zero. Points (1, 3),
            // (2, 5), (3, 7) give sxx = 2 and sxy = -3 + 0 + 7 = 4, so the slope is 2 and the
            // intercept (15 - 2 * 6) / 3 = 1.
            s.sxy += (x - mean) * y;
        } else {
            const double r = y - s.intercept - s.slope * x;
            s.sse += r * r;
        }
    }
    s.current += got;
    if (!finished && s.current > s.end) {
        s.pass[pass] = false;
        // Every pass reads the same range, so the position goes back to the start for the next
        // one.
        s.current = s.start;
        // With a single point, or all x equal, no line exists; slope and intercept are left as
        // they were.
        if (pass == 1 && s.sxx != 0 && s.n > 1) {
            s.slope = s.sxy / s.sxx;
            s.intercept = (s.sumY - s.slope * s.sumX) / double(s.n);
        }
        finished = !StatisticsPending();
    }
    if (finished) {
        InvalidateTools(false);
        readoutFlags |= kReadoutStale;
    }
    return true;
}

// The sample form, dividing by n - 1. For y = 1, 2, 3 the offsets from the first point are 0, 1,
// 2, giving (5 - 9 / 3) / 2 = 1. The clamp keeps a rounding error below zero away from the square
// root.
double GraphView::Statistics::StandardDeviation() const {
    if (n < 2) return 0;
    const double m = double(n);
    return std::sqrt(std::max(0.0, (sumDYY - sumDY * sumDY / m) / (m - 1)));
}

// Needs all three passes, as the squared residuals come from the last one. The standard error s
// divides by n - 2 and is 0 for two points, which a line meets exactly, whereas mse divides by n.
GraphView::FitQuality GraphView::ComputeFitQuality() const {
    FitQuality q;
    const Statistics& s = stats;
    if (s.n < 2 || s.sxx == 0) return q;
    const double n = double(s.n);
    q.s = s.n >= 3 ? std::sqrt(std::max(0.0, s.sse / (n - 2))) : 0;
    q.slopeError = q.s * std::sqrt(1 / s.sxx);
    q.interceptError = q.s * std::sqrt((s.sumX * s.sumX / (n * s.sxx) + 1) / n);
    // r does not change when the points move, so the sums about the first point serve. Rounding can leave
    // a tiny negative product for constant data: it counts as 0.
    const double product = (n * s.sumDYY - s.sumDY * s.sumDY) * (n * s.sumDXX - s.sumDX * s.sumDX);
    const double root = product > 0 ? std::sqrt(product) : 0;
    q.r = root == 0 ? 1.0 : (n * s.sumDXY - s.sumDY * s.sumDX) / root;
    q.mse = s.sse / n;
    return q;
}

// Takes the line through the neighbours of cursor A rather than a fit. In a run of 5 points, A at
// 2 uses points 1 and 3, A at 0 uses 0 and 1, and A at 4 uses 3 and 4.
GraphView::SlopeKind GraphView::SlopeAtCursor(double& slope) {
    slope = 0;
    GraphPane& p = *active;
    const int64_t count = p.source && p.run ? p.source->GetCount(p.run) : 0;
    if (count < 2) return kSlopeZero;
    const int64_t a = std::min<int64_t>(p.cursorA.index, count - 1);
    // The neighbours of A; at the first point A and the next; at the last the run's last two.
    int64_t first = a == 0 ? 0 : a - 1;
    int64_t last = a == 0 ? 1 : a + 1;
    if (last > count - 1) {
        last = count - 1;
        first = count - 2;
    }
    float rows[6];
    uint32_t position = uint32_t(first);
    uint16_t got = 0;
    if (!p.source->ReadPoints(position, p.run, rows, uint16_t(last - first + 1), got) || got < 2) return kSlopeZero;
    const int k = got - 1;
    const double x0 = xIsLabel ? double(first) : double(rows[0]);
    const double xk = xIsLabel ? double(first + k) : double(rows[2 * k]);
    const double y0 = rows[1], yk = rows[2 * k + 1];
    // Equal y is tested before equal x, so two identical points count as flat, not vertical.
    if (y0 == yk) return kSlopeZero;
    if (x0 == xk) return kSlopeInfinite;
    slope = (yk - y0) / (xk - x0);
    return kSlopeValue;
}

bool GraphView::CreateCalculationFromFit() {
    GraphPane& p = *active;
    if (!p.source) return false;
    if (p.tool != kToolLinearFit) {
        // The fit over the whole run, at once and bounded.
        const int32_t old = p.tool;
        // StartStatistics looks at the pane's tool, so the pane briefly becomes a linear fit and
        // gets its own tool back after the loop.
        p.tool = kToolLinearFit;
        const int32_t count = p.run ? p.source->GetCount(p.run) : 0;
        p.cursorA.MoveTo(0, xIsLabel);
        p.cursorB.MoveTo(uint32_t(std::max(0, count - 1)), xIsLabel);
        StartStatistics();
        // The limit covers all three passes together: with full chunks a run of 3 chunks takes 9
        // calls and succeeds, while one of 4 would need 12 and is refused.
        for (int i = 0; i < kImmediateFitChunks && StatisticsPending(); ++i) RunStatisticsPass();
        p.tool = old;
    }
    // A flat line has no inverse: it is refused like an unfinished fit.
    if (StatisticsPending() || stats.n < 2 || stats.sxx == 0 || stats.slope == 0) {
        if (p.tool != kToolLinearFit) StartStatistics();
        ShowMessageOkF(u"%s", GetUiText(texts::kTextCouldNotCalculateLinear));
        return false;
    }
    // Copied out because StartStatistics, which gives the pane's own tool its statistics back,
    // clears them.
    const double slope = stats.slope, intercept = stats.intercept;
    if (p.tool != kToolLinearFit) StartStatistics();
    const WString name = GetUiText(texts::kTextLinearFitCal);
    // An earlier calculation of the same name is reused, so repeating the command updates it
    // instead of adding another.
    LoggerCalculation* calc = nullptr;
    for (LoggerDataSource* s : LoggerDataSource::ListByKind(kSourceCalculation))
        if (s->GetName() == name) {
            calc = dynamic_cast<LoggerCalculation*>(s);
            if (calc) break;
        }
    if (!calc) calc = new LoggerCalculation(false, true);
    WString formula;
    // The fit gives y from x, but the calculation needs x from a measured y. For y = 2x - 4 it is
    // 0.5 * y + 2, so a reading of 6 gives 5; the units are therefore those of column 0.
    formula.Format(u"%s = %.5f*[%s (%s)]+%.5f", name.c_str(), 1 / slope, p.source->GetColumnName(1, p.run).c_str(),
                   p.source->GetColumnUnits(1, p.run).c_str(), -intercept / slope);
    calc->SetText(formula);
    calc->SetUnits(p.source->GetColumnUnits(0, p.run));
    ::NumberFormat three;
    three.SetNotation(NotationFixed);
    three.SetDecimalPlaces(3);
    calc->SetNumberFormat(three, 1);
    // A Beer's law scan shows the concentration it reads (the calculation) beside the absorbance.
    if (spectro.scanMode == kScanBeersLaw && p.source->kind() == kSourceGroup) {
        if (App().IsSampling()) App().StopSamplingNow();
        App().ShowDigits({static_cast<DataSourceGroup*>(p.source)->GetMember(1), calc});
        return true;
    }
    App().ShowCalculator();
    return true;
}

}  // namespace fw
