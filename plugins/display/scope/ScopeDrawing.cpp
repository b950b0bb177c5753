// The Scope's layout and painting: the trace area with its grid and traces, the trigger strip on its
// left, the input panels on its right, the strip below with the time base (or the XY controls) and the
// sampling rate, and the arrow buttons.
#include <algorithm>
#include <span>
#include <cmath>
#include <string>
#include <vector>

#include "DisplayTexts.h"
#include "ScopeDisplay.h"
#include "ScopeTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "display/DisplayCore.h"

namespace st = scope_texts;
namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// Splits the display into rectangles and paints the Scope from them. MeasureColumns finds the text
// widths, Layout uses them to place each part and to set the pixel scales, and Draw then paints
// the parts that meet the area asked for. A part that is not shown holds an off-screen rectangle,
// which both the painting and the hit test pass over. The drawing methods share the current clip:
// each part calls ClipTo first, and TextAt measures its text against the room set there. Tests
// whether two placed rectangles overlap, shared edges included.
bool Meets(const Rect& a, const Rect& b) {
    return a.left != kNotPlaced && b.left != kNotPlaced && a.left <= b.right && b.left <= a.right &&
           a.top <= b.bottom && b.top <= a.bottom;
}
}  // namespace

// ---------------------------------------------------------------- number texts

WString ScopeDisplay::FormatMilli(double x) {
    // The limits lie just under 1 ms and 0.1 ms so that those round values fall on the coarser
    // side: 0.001 gives 1, 0.0005 gives 0.5 and 0.00005 gives 0.05.
    const int decimals = x > 0.00099 ? 0 : x > 0.000099 ? 1 : 2;
    return WString(x * 1000, decimals, true);
}

WString ScopeDisplay::FormatScale(double x) {
    // A value equal to a limit takes the finer format, so each step keeps its first significant
    // digit: 1 needs no decimals, 0.5 takes one, 0.05 two and 0.005 three.
    const int decimals = x > 0.5 ? 0 : x > 0.05 ? 1 : x > 0.005 ? 2 : 3;
    return WString(x, decimals, false);
}

WString ScopeDisplay::FormatOffset(double x) {
    const double a = std::fabs(x);
    // One decimal more than FormatScale for the same size, judged without the sign: -0.25 takes
    // two. Anything of 0.0005 or less, zero included, gets none, so a tiny remainder left by
    // adding and subtracting steps does not show as a row of digits.
    const int decimals = a > 0.5 ? 1 : a > 0.05 ? 2 : a > 0.005 ? 3 : a > 0.0005 ? 4 : 0;
    return WString(x, decimals, false);
}

WString ScopeDisplay::PerDivisionLabel(const WString& units) {
    WString out = units;
    out += LoadText(st::kTextPerDivision);
    return out;
}

WString ScopeDisplay::RateText(double rate) { return WString(rate, 0, true); }

// ---------------------------------------------------------------- layout

void ScopeDisplay::MeasureColumns() {
    // Widths depend on the font, so the appearance is applied before any text is measured. Layout
    // reads the columns found here and does not measure them itself, so this has to run first and
    // again after a change of font or language.
    ApplyAppearance(15);
    // Takes the widest of the fixed label and every table entry as it would be written, plus 10
    // pixels of air. The tables end at a negative entry; without one the loop would run past the
    // end.
    auto widest = [&](std::initializer_list<WString> first, auto each, const double* table) {
        int w = 0;
        for (const WString& t : first) w = std::max(w, GetTextWidth(t));
        for (int i = 0; table[i] >= 0; ++i) w = std::max(w, GetTextWidth(each(table[i])));
        return w + 10;
    };
    rateColumn = widest({LoadText(st::kTextRateLabel)}, RateText, kRateTable);
    timeBaseColumn =
        widest({PerDivisionLabel(LoadText(display_texts::kTextMillisecondsName))}, FormatMilli, kTimeBaseTable);
    scaleColumn = widest({PerDivisionLabel(LoadText(st::kTextVolts))}, FormatMilli, kScaleTable);
    // Offsets are measured at a tenth of each scale, where they need more decimals: a scale of 2
    // is measured as the text for 0.2, which FormatOffset writes with two decimals.
    offsetColumn = widest(
        {LoadText(st::kTextOffsetLabel)}, [](double v) { return FormatOffset(v * 0.1); }, kScaleTable);
    panelWidth = scaleColumn + 29 + offsetColumn;
}

// The trace area starts as nearly the whole display and each visible part takes its share from one
// edge. The order matters: the strips and panels are placed from the edges left by the earlier
// steps, and the pixel scales come from what remains at the end.
void ScopeDisplay::Layout() {
    ApplyAppearance(15);
    traceArea = GrownRect(displayArea, -8);
    triggerStrip = stripArea = kScopeOffScreen;
    for (Rect& r : stripControls) r = kScopeOffScreen;
    if (showButton[1]) traceArea.left += 13;
    // The panels keep their place however narrow the window: the trace gives way to them, down to nothing.
    panelsPlaced = showPanels;
    if (panelsPlaced) traceArea.right = std::max(traceArea.left, traceArea.right - (8 + panelWidth));
    // The strip holds two rows of text, so it is 36 pixels high with the fallback font height of
    // 15. It is cut from the trace area after the panels, so it ends at the trace's right edge and
    // DrawStrip has to widen it to write below the panels.
    if (showStrip) {
        int16_t h = 15;
        if (appearance) appearance->GetFontHeight(15, &h);
        stripArea = traceArea;
        stripArea.top = stripArea.bottom - (2 * h + 6);
        traceArea.bottom = std::max(traceArea.top, stripArea.top - 3);
    }
    // Placed only now so that it ends level with the shortened trace. With the display's left edge
    // at 0 the trace begins at 21 and the strip runs from 5 to 18, leaving a gap of 3.
    if (showButton[1]) triggerStrip = {traceArea.left - 16, traceArea.top, traceArea.left - 3, traceArea.bottom};
    // The mark has no place until DrawTriggerMark works it out again, so the hit test cannot find
    // it at its former position.
    triggerMark = kScopeOffScreen;
    // At least one panel is laid out, so a Scope without inputs still shows an empty one. The
    // loops below index inputs by this count, so inputCount has to stay within kScopeInputs.
    panelCount = std::max(inputCount, 1);
    xRange = xEnd - xStart;
    // Pixels per horizontal unit: a span of 0.1 s across 500 pixels gives 5000 pixels per second.
    // xStart and xEnd must differ, since their distance is the divisor.
    xScale = (traceArea.right - traceArea.left) / xRange;

    int height = 60, widestUnits = 0;
    for (int k = 0; k < panelCount; ++k) {
        const ScopeInput& in = inputs[k];
        if (in.showName && in.showRun && in.source.name[0] && in.runHeader.name[0]) height = 78;
        widestUnits = std::max(widestUnits, GetTextWidth(PerDivisionLabel(WString(in.measurements[1].units))));
    }
    // Goes through every input slot and not just those in use, so that the rectangles of an input
    // that was removed or is no longer shown are taken away too.
    for (int k = 0; k < kScopeInputs; ++k) {
        ScopeInput& in = inputs[k];
        if (!panelsPlaced || k >= panelCount) {
            in.panel = kScopeOffScreen;
            for (Rect& r : in.panelControls) r = kScopeOffScreen;
            continue;
        }
        const int L = traceArea.right + 8, top = traceArea.top + k * (height + 3);
        in.panel = {L, top, L + panelWidth, top + height};
        // The arrows start after the widest units text of all the panels, so they stand in one
        // column from panel to panel.
        const int R = in.panel.right, B = in.panel.bottom, x1 = L + 17 + widestUnits;
        // The order is scale up, scale down, offset up, offset down, offset reset. HitTest reports
        // the index plus one and StepOnRelease acts on that number, so the three have to change
        // together. The reset box sits in the 10 pixel gap between the offset arrows with 2 pixels
        // clear on each side.
        in.panelControls[0] = {x1, B - 33, x1 + 12, B - 21};
        in.panelControls[1] = {x1, B - 15, x1 + 12, B - 3};
        in.panelControls[2] = {R - 11, B - 31, R - 3, B - 23};
        in.panelControls[3] = {R - 11, B - 13, R - 3, B - 5};
        in.panelControls[4] = {R - 10, B - 21, R - 4, B - 15};
    }
    if (showStrip) {
        const int y = (stripArea.top + stripArea.bottom) / 2, xm = (stripArea.left + stripArea.right) / 2;
        if (timeMode) {
            // The arrows stand on either side of a time base text centred in the strip, the right
            // one first. The other strip controls stay off screen in this mode.
            const int c = timeBaseColumn;
            stripControls[0] = {xm + c / 2, y - 5, xm + c / 2 + 10, y + 5};
            stripControls[1] = {xm - c / 2 - 10, y - 5, xm - c / 2, y + 5};
        } else {
            // With panels, half the rate column to the right of the panel's middle, so that the
            // rate text, which ends where these arrows begin, is centred below the panel. Without
            // panels the arrows end at the strip's right edge.
            const int xr = panelsPlaced ? (inputs[0].panel.left + inputs[0].panel.right) / 2 + rateColumn / 2
                                        : stripArea.right - 12;
            // The groups are placed from right to left. The offset group ends before the rate
            // column and never beyond the trace, and the scale arrows follow to the left of the
            // offset text.
            const int xo = std::min(xr - rateColumn, traceArea.right);
            const int xs = xo - 11 - offsetColumn;
            stripControls[0] = {xs - 15, y - 15, xs - 3, y - 3};
            stripControls[1] = {xs - 15, y + 3, xs - 3, y + 15};
            stripControls[2] = {xo - 11, y - 13, xo - 3, y - 5};
            stripControls[3] = {xo - 11, y + 5, xo - 3, y + 13};
            stripControls[4] = {xo - 10, y - 3, xo - 4, y + 3};
            stripControls[5] = {xr, y - 15, xr + 12, y - 3};
            stripControls[6] = {xr, y + 3, xr + 12, y + 15};
        }
    }
    // Comes last because the vertical scale needs the final height of the trace area. The cursor
    // points are brought up to date only after both scales are known.
    for (int k = 0; k < panelCount; ++k) {
        ScopeInput& in = inputs[k];
        in.yScale = (traceArea.bottom - traceArea.top) / in.range;
        UpdateCursorPoints(in);
    }
}

// ---------------------------------------------------------------- primitives

void ScopeDisplay::ClipTo(const Rect& r) {
    // TextAt checks against this room, so a part that writes text without calling ClipTo first
    // would be judged by the room of the part drawn before it.
    textRoom = r;
    // During Draw the clip is also kept within the area being painted, so a partial repaint leaves
    // the rest alone. Outside Draw, as when the trigger mark is dragged, the rectangle is used as
    // it is.
    if (painting)
        ClipToRectInside(paintArea, r);
    else
        SetClipRect(r);
}

void ScopeDisplay::Line(int x0, int y0, int x1, int y1) {
    if (!dc) return;
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
}

// The position is the left end of the baseline: the text's box reaches from the font's ascent
// above y to its descent below. Widths are taken in the current font, so the appearance must be
// applied beforehand.
void ScopeDisplay::TextAt(int x, int y, const WString& text) {
    if (!dc || text.IsEmpty()) return;
    // Written whole or not at all: a text wider than its room (a name left of the strip's controls in a
    // narrow window) is left out rather than cut.
    const Rect box{x, y - GetFontAscent(), x + GetTextWidth(text), y + GetFontDescent()};
    if (textRoom.left != kNotPlaced && (box.left < textRoom.left || box.right > textRoom.right + 1)) return;
    // The boxes are gathered only while Draw runs, which empties the list at its start. Texts left
    // out for lack of room do not enter it.
    if (painting) textsWritten.push_back(box);
    dc->MoveTo(x, y);
    dc->ExtTextOut(x, y, rightToLeft == 1 ? gui::ETO_RTLREADING : 0, nullptr, text.View());
}

void ScopeDisplay::TextCentred(int left, int right, int y, const WString& text) {
    // Between 100 and 200 a text 40 wide starts at 130. One wider than the column spreads equally
    // to both sides, and TextAt decides whether the room allows it.
    TextAt(left + (right - left) / 2 - GetTextWidth(text) / 2, y, text);
}

void ScopeDisplay::TextEndingAt(int right, int y, const WString& text) { TextAt(right - GetTextWidth(text), y, text); }

void ScopeDisplay::DrawVerticalArrow(const Rect& r, bool up, bool active) {
    // An arrow that Layout did not place is passed over here, so callers need not ask first.
    if (!dc || r.left == kNotPlaced) return;
    const int mid = (r.left + r.right) / 2;
    const Point pts[3] = {
        {mid, up ? r.top : r.bottom}, {r.left, up ? r.bottom : r.top}, {r.right, up ? r.bottom : r.top}};
    SelectLineColor(black);
    SelectFillColor(active ? black : lightPens);
    dc->SelectPen(black.pens[0]);
    dc->Polygon(pts);
    dc->SetBkColor(0xFFFFFF);
}

void ScopeDisplay::DrawHorizontalArrow(const Rect& r, bool right, bool active) {
    if (!dc || r.left == kNotPlaced) return;
    const int mid = (r.top + r.bottom) / 2;
    const Point pts[3] = {
        {right ? r.right : r.left, mid}, {right ? r.left : r.right, r.top}, {right ? r.left : r.right, r.bottom}};
    SelectLineColor(black);
    SelectFillColor(active ? black : lightPens);
    dc->SelectPen(black.pens[0]);
    dc->Polygon(pts);
    dc->SetBkColor(0xFFFFFF);
}

// ---------------------------------------------------------------- painting

ScopeDisplay::HRESULT ScopeDisplay::Draw(Rect* area) {
    if (suspendDrawing) return 0;
    LockDC();
    const Rect asked = area ? *area : displayArea;
    // The off-screen buffer serves only whole-sweep drawing in a window. When rendering, or when
    // samples are drawn as they arrive, the painting goes straight to the device context.
    const bool buffered = !rendering && wholeSweep && hostWindow;
    if (buffered) PaintOffscreenIfNeeded(true, &asked);
    // ClipTo and TextAt depend on these two, so they are set before the first part is drawn. The
    // painting flag is cleared again at the end, whether or not there was a device context.
    paintArea = GrownRect(asked, 1);
    painting = true;
    textsWritten.clear();
    if (dc) {
        SetClipRect(paintArea);
        textRoom = displayArea;
        SelectFillColor(white);
        SelectLineColor(white);
        FillRectangle(paintArea);
        ApplyAppearance(15);
        DrawStrip();
        for (int k = 0; k < panelCount && k < kScopeInputs; ++k)
            if (Meets(inputs[k].panel, paintArea)) DrawInputPanel(inputs[k]);
        if (showButton[1] && Meets(triggerStrip, paintArea)) DrawTriggerMark();
        if (Meets(traceArea, paintArea)) {
            DrawGrid();
            for (int i = 0; i < inputCount; ++i) {
                ScopeInput& in = inputs[i];
                if (ShowsFillingSweep(in))
                    DrawTrace(in, in.FillOf(), in.FillCountOf());
                else
                    DrawLastSweep(in);
            }
            // A second loop, so that the cursors lie over the traces of all inputs and not just
            // their own. The backgrounds saved under them date from before this repaint, so those
            // that meet the painted area are reset before the cursors are drawn again.
            for (int k = 0; k < panelCount && k < kScopeInputs; ++k) {
                ScopeInput& in = inputs[k];
                for (SavedBackground& b : in.backgrounds)
                    if (Meets(b.area, paintArea)) ResetSavedBackground(b);
                if (in.cursorsOn) DrawCursors(in);
            }
        }
        CountSweep();
    }
    // The finished picture reaches the window in one copy, before the second call ends the
    // buffering. If no buffer became active, the drawing has already gone to its target.
    if (buffered && IsOffscreenActive()) CopyBufferToWindow();
    if (buffered) PaintOffscreenIfNeeded(false, &asked);
    painting = false;
    UnlockDC();
    return 0;
}

void ScopeDisplay::DrawGrid() {
    if (!dc) return;
    ClipTo(TraceAreaGrown());
    SelectFillColor(white);
    SelectLineColor(white);
    FillRectangle(traceArea);
    const Rect& t = traceArea;
    auto pen = [&](const ColorEntry& e) { dc->SelectPen(e.pens[0]); };
    dc->SetROP2(gui::R2_COPYPEN);
    if (!showGrid) {
        pen(lightPens);
        // The hollow brush leaves the white just filled as it is. GDI rectangles leave out their
        // right and bottom edges, hence the added 1 for both.
        dc->SelectBrush(gui::Brush::Stock(gui::NULL_BRUSH));
        dc->Rectangle(t.left, t.top, t.right + 1, t.bottom + 1);
        return;
    }
    pen(lightPens);
    // The end lies one pixel past the edge because GDI's LineTo does not draw its end point.
    Line(t.left, t.top, t.left, t.bottom + 1);
    for (int k = 1; k <= 9; ++k) {
        // Nine inner lines make ten divisions, the fifth darker as the middle. Time is counted
        // forward from xStart, so at 0.01 s per division from 0 the middle line stands at 0.05 s.
        // In XY mode the lines are counted back from xEnd in steps of the horizontal scale.
        const double x = timeMode ? xStart + k * SecondsPerDivision() : xEnd - k * kScaleTable[horizontalScaleIndex];
        const int px = XToPixel(x);
        pen(k == 5 ? greyPens : lightPens);
        Line(px, t.top, px, t.bottom + 1);
    }
    pen(lightPens);
    Line(t.right, t.top, t.right, t.bottom + 1);
    Line(t.left, t.top, t.right + 1, t.top);
    const ScopeInput& first = inputs[0];
    // The horizontal lines follow the first input, whatever the others are set to. The index is
    // held within the table.
    const double perDivision = kScaleTable[std::clamp(first.scaleIndex, 0, kScopeScaleCount - 1)];
    for (int k = 1; k <= 9; ++k) {
        // The offset is left out here while DrawTrace adds it, so a change of offset moves the
        // trace over a grid that stands still. With a top of 5 and a scale of 1, the darker line
        // is at 0.
        const int py = YToPixel(first.top - k * perDivision, first);
        pen(k == 5 ? greyPens : lightPens);
        Line(t.left, py, t.right + 1, py);
    }
    pen(lightPens);
    Line(t.left, t.bottom, t.right + 1, t.bottom);
}

void ScopeDisplay::DrawTrace(ScopeInput& in, const std::vector<SweepSample>& buffer, int count, double shift) {
    if (!dc || count <= 0) return;
    ClipTo({traceArea.left, traceArea.top, traceArea.right, traceArea.bottom + 1});
    SelectLineColor(in.colour);
    SetPenWidth(in.lineWidth);
    dc->SetROP2(gui::R2_COPYPEN);
    // The horizontal offset belongs to XY mode only, whereas the caller's shift counts in both
    // modes.
    const double dx = (timeMode ? 0 : horizontalOffset) + shift;
    auto at = [&](int i) {
        const SweepSample& s = buffer[size_t(i)];
        return Point{XToPixel(s.x + dx), YToPixel(s.y + in.offset, in)};
    };
    std::vector<Point> points;
    if (drawEverySample) {
        points.reserve(size_t(count));
        for (int i = 0; i < count; ++i) points.push_back(at(i));
    } else {
        // The samples of one pixel column reduce to its first, lowest, highest and last point (the lowest
        // and highest in the order they came): the line covers the same pixels as through every sample.
        points.reserve(size_t(std::min(count, 4 * (traceArea.right - traceArea.left + 203))));
        // Each round takes the run of neighbouring samples that fall in one pixel column and
        // continues at the first sample outside it. An XY trace that returns to a column later
        // starts a new run there, so its path is kept.
        for (int i = 0; i < count;) {
            const Point first = at(i);
            Point low = first, high = first, last = first;
            int lowAt = i, highAt = i;
            int j = i + 1;
            for (; j < count; ++j) {
                const Point p = at(j);
                if (p.x != first.x) break;
                if (p.y < low.y) low = p, lowAt = j;
                if (p.y > high.y) high = p, highAt = j;
                last = p;
            }
            points.push_back(first);
            if (j - i > 1) {
                // Pixel rows of 10, 40, 5 and 20 in one column give all four points in that order,
                // because the highest row came before the lowest. Rows of 10, 20 and 30 give just
                // 10 and 30, since a point in the same row as the one before it is dropped.
                const bool lowFirst = lowAt < highAt;
                for (const Point& p : {lowFirst ? low : high, lowFirst ? high : low, last})
                    if (p.y != points.back().y) points.push_back(p);
                if (points.back().y != last.y || points.back().x != last.x) points.push_back(last);
            }
            i = j;
        }
    }
    // Polyline needs at least two points, so a single one is given twice.
    if (points.size() == 1) points.push_back(points[0]);
    dc->Polyline(points);
    DrawOffScaleMarks(in, buffer, count, shift);
}

void ScopeDisplay::DrawOffScaleMarks(ScopeInput& in, const std::vector<SweepSample>& buffer, int count, double shift) {
    // Pixels can be turned back into values only with a positive scale, which a trace area without
    // height does not have. The form of the test also turns away a scale that is not a number.
    if (!dc || count <= 0 || !(in.yScale > 0)) return;
    const double top = PixelToY(traceArea.top, in), bottom = PixelToY(traceArea.bottom, in);
    const double dx = (timeMode ? 0 : horizontalOffset) + shift;
    // The newest sample beyond each edge.
    int above = -1, below = -1;
    for (int i = 0; i < count && i < int(buffer.size()); ++i) {
        // Compared as drawn, with the offset added, because the question is whether the sample is
        // out of sight. Later hits replace earlier ones, which leaves the newest.
        const double y = buffer[size_t(i)].y + in.offset;
        if (y > top) above = i;
        if (y < bottom) below = i;
    }
    for (const int i : {above, below}) {
        if (i < 0) continue;
        const bool up = i == above;
        const SweepSample& sample = buffer[size_t(i)];
        WString text;
        NumberFormat format = in.formats[1];
        // The text gives the measured value without the offset, so it does not change when the
        // user moves the trace.
        format.FormatValue(text, sample.y);
        if (in.measurements[1].units[0]) text += WString(u" ") + WString(in.measurements[1].units);
        ClipTo({traceArea.left, traceArea.top, traceArea.right, traceArea.bottom + 1});
        ApplyAppearance(15);
        const int w = GetTextWidth(text);
        // Keeps the mark and the text beside it inside the trace. With edges at 0 and 400 and a
        // text 50 wide, x stays between 6 and 338 and the text ends at 396 at the latest. The
        // inner max serves narrow areas: std::clamp needs an upper limit that is not below the
        // lower one.
        const int x = std::clamp(XToPixel(sample.x + dx), traceArea.left + 6,
                                 std::max(traceArea.left + 6, traceArea.right - 12 - w));
        const int edge = up ? traceArea.top + 1 : traceArea.bottom - 1;
        SelectLineColor(in.colour);
        SelectFillColor(in.colour);
        SetPenWidth(1);
        DrawEdgeMark(*dc, x, edge, up);
        // On the plot's white, so that no grid line runs through the value.
        SelectTextColor(in.colour);
        dc->SetBkMode(gui::OPAQUE);
        dc->SetBkColor(white.color);
        TextAt(x + 8, up ? edge + GetFontAscent() : edge - GetFontDescent() - 1, text);
    }
}

bool ScopeDisplay::ShowsFillingSweep(const ScopeInput& in) const {
    // Drawn sample by sample, or stopped: the sweep the run ended in holds the last samples taken (the source's
    // stop may still hand some over), though it is not whole. A sweep just begun (one sample, a dot) leaves the
    // last whole sweep in sight.
    return (!wholeSweep || runState != DisplayRunState::Recording) && in.FillCountOf() > 1;
}

void ScopeDisplay::DrawLastSweep(ScopeInput& in) {
    DrawTrace(in, in.Shown(), in.ShownCount(), timeMode ? shownShift : 0);
}

// Adds one line to the picture without a repaint, using whatever clip is set. When the sweep holds
// no samples yet there is nothing to join, so only lastPoint is set; otherwise the line would run
// across from the end of the former sweep.
void ScopeDisplay::DrawNewSegment(double x, double y, ScopeInput& in) {
    if (!dc) return;
    SelectLineColor(in.colour);
    SetPenWidth(in.lineWidth);
    const Point p = ValueToPoint(timeMode ? x : x + horizontalOffset, y + in.offset, in);
    if (in.FillCount() > 0 && (p.x != in.lastPoint.x || p.y != in.lastPoint.y))
        Line(in.lastPoint.x, in.lastPoint.y, p.x, p.y);
    in.lastPoint = p;
}

void ScopeDisplay::FramePanel(const Rect& r, bool active) {
    if (!dc) return;
    dc->SelectPen((active ? black : palePens).pens[0]);
    dc->SelectBrush(gui::Brush::Stock(gui::NULL_BRUSH));
    dc->Rectangle(r.left, r.top, r.right + 1, r.bottom + 1);
}

// The name a panel writes: the source's (in XY mode the measurement's), named apart from an earlier panel's
// that would read alike (one data set shown twice read "Level" in both).
std::u16string ScopeDisplay::PanelName(const ScopeInput& in) const {
    auto name = [this](const ScopeInput& p) {
        return std::u16string(timeMode ? p.source.name : p.measurements[1].name);
    };
    auto run = [](const ScopeInput& p) { return p.showRun ? std::u16string(p.runHeader.name) : std::u16string(); };
    const int count = std::clamp(panelCount, 1, kScopeInputs);
    // The index comes from the address, so the input has to be an element of inputs. One beyond
    // the panels shown gets its plain name.
    const int at = int(&in - inputs);
    if (at < 0 || at >= count) return name(in);
    // Only the panels up to this one take part, so a later panel cannot change the names above it.
    // The run text is joined to the name for the comparison: two equal names with different
    // visible runs already read apart and need no number.
    const std::vector<std::u16string> texts = NameApart(size_t(at + 1), [&](size_t k, int number) {
        const ScopeInput& p = inputs[k];
        return NumberedName(name(p), number) + u'\n' + run(p);
    });
    const std::u16string& text = texts.back();
    return text.substr(0, text.find(u'\n'));
}

void ScopeDisplay::DrawInputPanel(ScopeInput& in) {
    if (!panelsPlaced || !dc || in.panel.left == kNotPlaced) return;
    const Rect& p = in.panel;
    ClipTo(GrownRect(p, 1));
    ApplyAppearance(in.source.editable != 0 ? 19 : 15);
    const int a = GetFontAscent();
    SelectFillColor(white);
    SelectLineColor(white);
    FillRectangle(p);
    dc->SetBkMode(gui::TRANSPARENT);
    dc->SetTextColor(0);
    // Without a data handle the panel is still drawn, but its arrows are filled pale.
    const bool present = in.handle != nullptr;
    // Half the ascent is taken off here and added again for the text, so the name's baseline is
    // always 18 pixels below the top and the colour sample runs through the middle of the letters.
    // With an ascent of 12 the sample is at 12.
    int y = p.top - a / 2 + 18;
    if (in.showName || in.showRun) {
        SelectLineColor(in.colour);
        SetPenWidth(in.lineWidth);
        Line(p.left + 5, y, p.left + 20, y);
        dc->SetTextColor(0);
        if (in.showName) {
            const WString name(PanelName(in).c_str());
            if (!name.IsEmpty()) TextCentred(p.left + 25, p.right, y + a / 2, name);
        }
        if (in.showRun) {
            y += 18;
            const WString run(in.runHeader.name);
            if (!run.IsEmpty()) TextCentred(p.left, p.right, y + a / 2, run);
        }
        y += 5 + a / 2;
        dc->SelectPen(lightPens.pens[0]);
        Line(p.left, y, p.right, y);
        const int divider = in.panelControls[0].right + 4;
        Line(divider, y, divider, p.bottom);
    }
    dc->SetTextColor(0);
    if (in.showScaleControl) {
        const Rect &up = in.panelControls[0], &down = in.panelControls[1];
        const int ym = (up.bottom + down.top) / 2;
        DrawVerticalArrow(up, true, present);
        DrawVerticalArrow(down, false, present);
        dc->SelectPen(black.pens[0]);
        Line(up.left + 3, ym, up.right - 2, ym);
        dc->SetTextColor(0);
        TextCentred(p.left, up.left, ym - 1, FormatScale(kScaleTable[in.scaleIndex]));
        const WString units(in.measurements[1].units);
        if (!units.IsEmpty()) TextCentred(p.left, up.left, ym + a, PerDivisionLabel(units));
    }
    const Rect &oUp = in.panelControls[2], &oDown = in.panelControls[3], &reset = in.panelControls[4];
    const int yo = (oUp.bottom + oDown.top) / 2;
    DrawVerticalArrow(oUp, true, present);
    DrawVerticalArrow(oDown, false, present);
    dc->SelectPen(black.pens[0]);
    dc->SelectBrush(gui::Brush::Stock(gui::NULL_BRUSH));
    dc->Rectangle(reset.left, reset.top, reset.right + 1, reset.bottom + 1);
    dc->SetTextColor(0);
    TextEndingAt(oUp.left - 3, yo - 1, FormatOffset(in.offset));
    TextEndingAt(oUp.left - 3, yo + a, LoadText(st::kTextOffsetLabel));
    FramePanel(p, &in == activeInput);
}

void ScopeDisplay::DrawStrip() {
    if (!showStrip || !dc || stripArea.left == kNotPlaced) return;
    Rect strip = stripArea;
    // The sampling rate is written below the first panel, beyond the strip's own right edge, so
    // the clip has to reach that far or TextAt would leave it out.
    if (panelsPlaced) strip.right = inputs[0].panel.right;
    if (!Meets(strip, paintArea)) return;
    ClipTo(strip);
    ApplyAppearance(15);
    const int a = GetFontAscent();
    const int y = (stripArea.top + stripArea.bottom) / 2;
    dc->SetBkMode(gui::TRANSPARENT);
    if (timeMode) {
        const int left = panelsPlaced ? inputs[0].panel.left : stripArea.right - rateColumn;
        const int right = panelsPlaced ? inputs[0].panel.right : stripArea.right;
        // The grey sampling rate only where it leaves the time base and its arrows clear (a narrow window).
        if (panelsPlaced || stripControls[0].right + 4 <= left) {
            dc->SetTextColor(0xC8C8C8);
            TextCentred(left, right, y - 1, RateText(sampleRate));
            TextCentred(left, right, y + a, LoadText(st::kTextRateLabel));
        }
        dc->SetTextColor(0);
        const Rect &r = stripControls[0], &l = stripControls[1];
        TextCentred(l.right, r.left, y - 1, FormatMilli(SecondsPerDivision()));
        TextCentred(l.right, r.left, y + a, PerDivisionLabel(LoadText(display_texts::kTextMillisecondsName)));
        DrawHorizontalArrow(r, true, true);
        DrawHorizontalArrow(l, false, true);
    } else {
        const Rect &up = stripControls[5], &down = stripControls[6];
        dc->SetTextColor(0x646464);
        TextCentred(up.left - rateColumn, up.left, y - 1, RateText(sampleRate));
        TextCentred(up.left - rateColumn, up.left, y + a, LoadText(st::kTextRateLabel));
        DrawVerticalArrow(up, true, true);
        DrawVerticalArrow(down, false, true);
        dc->SelectPen(black.pens[0]);
        Line(up.left + 3, y, up.right - 2, y);
        // Comes after the rate and its arrows because it narrows the clip and the text room to the
        // strip itself, which ends at the trace.
        DrawHorizontalControls();
    }
}

void ScopeDisplay::DrawHorizontalControls() {
    if (!dc) return;
    ClipTo(stripArea);
    ApplyAppearance(15);
    const int a = GetFontAscent();
    const int y = (stripArea.top + stripArea.bottom) / 2;
    // The horizontal axis has no input of its own: its name and units come from the first input's
    // measurement 0.
    const ScopeInput& first = inputs[0];
    const Rect &sUp = stripControls[0], &sDown = stripControls[1], &oUp = stripControls[2], &oDown = stripControls[3],
               &reset = stripControls[4];
    dc->SetBkMode(gui::TRANSPARENT);
    dc->SetTextColor(0);
    const WString name(first.showRun ? first.runHeader.name : first.measurements[0].name);
    const int scaleLeft = sUp.left - scaleColumn;
    TextEndingAt(scaleLeft - 4, y + a / 2, name);
    if (first.showScaleControl) {
        DrawVerticalArrow(sUp, true, true);
        DrawVerticalArrow(sDown, false, true);
        dc->SelectPen(black.pens[0]);
        Line(sUp.left + 3, y, sUp.right - 2, y);
        dc->SetTextColor(0);
        TextCentred(scaleLeft, sUp.left, y - 1, FormatScale(kScaleTable[horizontalScaleIndex]));
        TextCentred(scaleLeft, sUp.left, y + a, PerDivisionLabel(WString(first.measurements[0].units)));
    }
    DrawVerticalArrow(oUp, true, true);
    DrawVerticalArrow(oDown, false, true);
    dc->SelectPen(black.pens[0]);
    dc->SelectBrush(gui::Brush::Stock(gui::NULL_BRUSH));
    dc->Rectangle(reset.left, reset.top, reset.right + 1, reset.bottom + 1);
    dc->SetTextColor(0);
    TextEndingAt(oUp.left - 3, y - 1, FormatOffset(horizontalOffset));
    TextEndingAt(oUp.left - 3, y + a, LoadText(st::kTextOffsetLabel));
    dc->SelectPen(lightPens.pens[0]);
    Line(scaleLeft - 2, stripArea.top, scaleLeft - 2, stripArea.bottom);
    Line(sUp.right + 4, stripArea.top, sUp.right + 4, stripArea.bottom);
    FramePanel(stripArea, true);
}

void ScopeDisplay::DrawTriggerMark() {
    if (!dc || triggerStrip.left == kNotPlaced) return;
    const ScopeInput& active = activeInput ? *activeInput : inputs[0];
    ClipTo(GrownRect(triggerStrip, 1));
    SelectFillColor(white);
    SelectLineColor(white);
    // The whole strip is wiped because this is also called during a drag, without a repaint, when
    // the former mark is still there.
    FillRectangle(triggerStrip);
    // The level is drawn with the active input's offset, so it stays with that trace. A level out
    // of sight holds the mark at the nearer end of the strip, where it can still be taken hold of.
    const int y = std::clamp(YToPixel(active.offset + triggerLevel, active), triggerStrip.top, triggerStrip.bottom);
    dc->SetROP2(gui::R2_COPYPEN);
    dc->SelectPen((triggerOn ? black : lightPens).pens[0]);
    Line(triggerStrip.left, y, triggerStrip.right + 1, y);
    const int mid = (triggerStrip.left + triggerStrip.right) / 2;
    // The tip lies on the level and the base 7 pixels below it for slope 1, above it otherwise, so
    // the triangle points up or down. At y 100 with slope 1 the mark covers 100 to 107, and
    // HitTest looks for it there.
    const int base = triggerSlope == 1 ? y + 7 : y - 7;
    triggerMark = {triggerStrip.left, std::min(y, base), triggerStrip.right, std::max(y, base)};
    const Point pts[3] = {{mid, y}, {triggerStrip.left + 1, base}, {triggerStrip.right - 1, base}};
    SelectFillColor(triggerOn ? active.colour : lightPens);
    dc->SelectPen(black.pens[0]);
    dc->Polygon(pts);
    dc->SetBkColor(0xFFFFFF);
}
