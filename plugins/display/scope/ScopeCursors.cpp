// The Scope's measurement cursors: a crosshair with its coordinate label and a delta point with the
// two difference lines and labels, per input, drawn inverted so that drawing them again erases them.
#include <algorithm>
#include <cstdlib>

#include "ScopeDisplay.h"
#include "platform/gui/window.h"

namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {
WString FormattedValue(NumberFormat format, double v) {
    WString s;
    format.FormatValue(s, v);
    return s;
}
// Shared edges count as inside, so a label box that ends exactly on the trace area's border is
// still drawn.
bool Within(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}
}  // namespace

// Place 0 of the order is the front and 3 marks an empty place. Element 0 is the crosshair, 1 the
// horizontal difference line and 2 the vertical one, each with its label.
void ScopeDisplay::ResetCursorOrder(ScopeInput& in) {
    std::fill(std::begin(in.cursorOrder), std::end(in.cursorOrder), 3);
    if (in.cursorsOn) in.cursorOrder[0] = 0;
    if (in.deltaOn) in.cursorOrder[1] = 1, in.cursorOrder[2] = 2;
}

// Moves e to place 0 and shifts those before it back by one: {1, 2, 0, 3, 3} with e = 0 becomes
// {0, 1, 2, 3, 3}. An element that is not in the order leaves it unchanged.
void ScopeDisplay::BringCursorElementToFront(ScopeInput& in, int e) {
    int at = 0;
    while (at < 5 && in.cursorOrder[at] != e) ++at;
    if (at == 5) return;
    for (int i = at; i > 0; --i) in.cursorOrder[i] = in.cursorOrder[i - 1];
    in.cursorOrder[0] = e;
}

// Takes the first empty place and then moves the element to the front. With no empty place left,
// nothing is added.
void ScopeDisplay::AddCursorElement(ScopeInput& in, int e) {
    for (int& place : in.cursorOrder)
        if (place == 3) {
            place = e;
            BringCursorElementToFront(in, e);
            return;
        }
}

void ScopeDisplay::RemoveCursorElement(ScopeInput& in, int e) {
    int at = 0;
    while (at < 5 && in.cursorOrder[at] != e) ++at;
    if (at == 5) return;
    // Closes the gap so that the empty places stay together at the end: removing 1 from {0, 1, 2,
    // 3, 3} gives {0, 2, 3, 3, 3}. The bound at < 4 keeps the look at the next place inside the
    // array.
    for (; at < 4 && in.cursorOrder[at + 1] != 3; ++at) in.cursorOrder[at] = in.cursorOrder[at + 1];
    in.cursorOrder[at] = 3;
}

void ScopeDisplay::ShowCursors(ScopeInput& in) {
    // The cursors start at the mouse if it is over the trace area, otherwise, or without a host
    // window, at the area's centre.
    Point p = RectCenter(traceArea);
    if (hostWindow) {
        const Point at = hostWindow->ScreenToClient(gui::GetCursorPos());
        if (at.x >= traceArea.left && at.x <= traceArea.right && at.y >= traceArea.top && at.y <= traceArea.bottom)
            p = at;
    }
    in.crossPoint = p;
    in.crossX = PixelToX(p.x), in.crossY = PixelToY(p.y, in);
    in.deltaOn = false;
    in.deltaX = in.deltaY = 0;
    in.cursorsOn = true;
    EraseCursors(in);
    AddCursorElement(in, 0);
    DrawCursors(in);
}

void ScopeDisplay::HideCursors(ScopeInput& in) {
    // Must come before the flags are cleared and the points unplaced: EraseCursors does nothing
    // once cursorsOn is false, and the painters need the old points to invert the same pixels
    // again.
    EraseCursors(in);
    in.cursorsOn = in.deltaOn = false;
    for (int e = 0; e < 3; ++e) RemoveCursorElement(in, e);
    // Unplacing x is enough, since the painters test x alone for kNotPlaced.
    in.crossPoint.x = in.deltaPoint.x = kNotPlaced;
}

void ScopeDisplay::ShowDeltaCursor(ScopeInput& in, int x, int y) {
    in.deltaOn = true;
    in.deltaX = PixelToX(x), in.deltaY = DataValueAt(y, in);
    in.deltaPoint = {x, y};
    EraseCursors(in);
    // The crosshair is erased at this point, so the order may change. Starting from {0, 3, 3, 3,
    // 3}, the two additions give {2, 1, 0, 3, 3}, which puts the difference lines in front of the
    // crosshair.
    AddCursorElement(in, 1);
    AddCursorElement(in, 2);
    DrawCursors(in);
}

void ScopeDisplay::HideDeltaCursor(ScopeInput& in) {
    // Erased while deltaOn is still set, because EraseCursors passes over the difference elements
    // once it is off.
    EraseCursors(in);
    RemoveCursorElement(in, 1);
    RemoveCursorElement(in, 2);
    in.deltaOn = false;
    DrawCursors(in);
}

void ScopeDisplay::DrawCursors(ScopeInput& in) {
    if (!dc || !in.cursorsOn) return;
    ClipTo(traceArea);
    // Paints from back to front, so place 0 comes last and lies on top. Within an element the
    // label comes first: its background is then saved without the element's own lines, which are
    // inverted over it afterwards.
    for (int i = 4; i >= 0; --i) {
        const int e = in.cursorOrder[i];
        if (e == 0 && in.cursorsOn) {
            DrawCrosshairLabel(in);
            // The flag is tested again because CursorLabel switches it off when the label's
            // background cannot be saved.
            if (in.cursorsOn) DrawCrosshair(in);
        } else if (e == 1 && in.deltaOn) {
            DrawDeltaXLabel(in);
            if (in.deltaOn) DrawDeltaXMark(in);
        } else if (e == 2 && in.deltaOn) {
            DrawDeltaYLabel(in);
            if (in.deltaOn) DrawDeltaYMark(in);
        }
    }
    SelectDrawStyle(defaultLineStyle);
}

void ScopeDisplay::EraseCursors(ScopeInput& in) {
    if (!dc || !in.cursorsOn) return;
    ClipTo(traceArea);
    // Undoes DrawCursors in exact reverse: front to back, and lines before label. A saved
    // background may contain parts of the elements behind it, so any other order would put back
    // pixels of an element that is already erased. The points and the order must be unchanged
    // since the drawing.
    for (int i = 0; i < 5; ++i) {
        const int e = in.cursorOrder[i];
        if (e == 0) {
            DrawCrosshair(in);
            RestoreBackground(in.backgrounds[0]);
        } else if ((e == 1 || e == 2) && in.deltaOn) {
            if (e == 1)
                DrawDeltaXMark(in);
            else
                DrawDeltaYMark(in);
            RestoreBackground(in.backgrounds[e]);
        }
    }
    SelectDrawStyle(defaultLineStyle);
}

void ScopeDisplay::DragCursor(ScopeInput& in, int x, int y) {
    // Modes 2 and 5 hold y, so the point moves only sideways; modes 3 and 6 hold x, so it moves
    // only up and down. Modes 1 and 4 move the crosshair and the delta point freely.
    if (dragMode == 2) y = in.crossPoint.y;
    if (dragMode == 3) x = in.crossPoint.x;
    if (dragMode == 5) y = in.deltaPoint.y;
    if (dragMode == 6) x = in.deltaPoint.x;
    if (in.cursorsOn) MoveCursorPoint(in, x, y);
}

void ScopeDisplay::MoveCursorPoint(ScopeInput& in, int x, int y) {
    // Erasing comes before the point changes, as the painters read the point from the input.
    EraseCursors(in);
    Point p{x, y};
    ClampPointToRect(traceArea, p);
    if (dragMode >= 1 && dragMode <= 3) {
        in.crossPoint = p;
        in.crossX = PixelToX(p.x), in.crossY = DataValueAt(p.y, in);
    } else if (dragMode >= 4 && dragMode <= 6) {
        in.deltaPoint = p;
        in.deltaX = PixelToX(p.x), in.deltaY = DataValueAt(p.y, in);
    }
    DrawCursors(in);
}

void ScopeDisplay::UpdateCursorPoints(ScopeInput& in) {
    if (!in.cursorsOn) return;
    // Backgrounds saved at the old places must not be put back after the window or scale has
    // changed. The points are then worked out anew from the stored data values, with the offset
    // added because those values are kept without it.
    for (SavedBackground& b : in.backgrounds) ResetSavedBackground(b);
    in.crossPoint = ValueToPoint(in.crossX, in.crossY + in.offset, in);
    in.deltaPoint = ValueToPoint(in.deltaX, in.deltaY + in.offset, in);
}

// ---------------------------------------------------------------- element painters

void ScopeDisplay::DrawCrosshair(ScopeInput& in) {
    const Point p = in.crossPoint;
    if (!dc || p.x == kNotPlaced) return;
    SelectDrawStyle(invertStyle);
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
            // Four corner brackets, 7 pixels out from the point, with strokes running inwards. The
            // vertical stroke starts one pixel past the corner, since a corner inverted twice
            // would vanish.
            const int cx = p.x + 7 * sx, cy = p.y + 7 * sy;
            Line(cx, cy, cx - 4 * sx, cy);
            Line(cx, cy - sy, cx, cy - 4 * sy);
        }
    SelectDrawStyle(cursorStyles[0]);
    const Rect& t = traceArea;
    // The four arms leave a gap of 3 pixels around the point. An arm with no room left is skipped:
    // with the left edge at 0, a point at x = 3 gets no left arm.
    if (p.x - 3 > t.left) Line(p.x - 3, p.y, t.left - 1, p.y);
    if (p.x + 3 < t.right - 1) Line(p.x + 3, p.y, t.right - 1, p.y);
    if (p.y - 3 > t.top) Line(p.x, p.y - 3, p.x, t.top - 1);
    if (p.y + 3 < t.bottom - 1) Line(p.x, p.y + 3, p.x, t.bottom - 1);
}

void ScopeDisplay::DrawDeltaXMark(ScopeInput& in) {
    const Point c = in.crossPoint, d = in.deltaPoint;
    if (!dc || d.x == kNotPlaced || c.x == kNotPlaced || d.x == c.x) return;
    // dir points from the delta point towards the crosshair. With d.x = 100 and c.x = 150 the line
    // runs from 102 to 150, and the arrowhead has its tip at 102 and its barbs at 107. The second
    // barb stops at 103, beside the tip, so that the tip is not inverted twice.
    const int dir = c.x > d.x ? 1 : -1;
    SelectDrawStyle(cursorStyles[1]);
    Line(d.x + 2 * dir, d.y, c.x, d.y);
    if (std::abs(c.x - d.x) > 12) {
        SelectDrawStyle(invertStyle);
        Line(d.x + 2 * dir + 5 * dir, d.y - 3, d.x + 2 * dir, d.y);
        Line(d.x + 2 * dir + 5 * dir, d.y + 3, d.x + 2 * dir + dir, d.y + 1);
    }
}

void ScopeDisplay::DrawDeltaYMark(ScopeInput& in) {
    const Point c = in.crossPoint, d = in.deltaPoint;
    if (!dc || d.x == kNotPlaced || c.x == kNotPlaced || d.y == c.y) return;
    const int dir = c.y > d.y ? 1 : -1;
    SelectDrawStyle(cursorStyles[1]);
    Line(d.x, d.y + 2 * dir, d.x, c.y);
    // An arrowhead is drawn only when the points are more than 12 pixels apart; a shorter line
    // stays plain.
    if (std::abs(c.y - d.y) > 12) {
        SelectDrawStyle(invertStyle);
        Line(d.x - 3, d.y + 2 * dir + 5 * dir, d.x, d.y + 2 * dir);
        Line(d.x + 3, d.y + 2 * dir + 5 * dir, d.x + 1, d.y + 2 * dir + dir);
    }
}

// A label's box is saved, then the text drawn opaque in the input's colour; false when the box could
// not be saved (the caller switches its element off).
void ScopeDisplay::CursorLabel(ScopeInput& in, int which, const WString& text, Rect box) {
    SavedBackground& b = in.backgrounds[which];
    // Two pixels more than the text's box on every side are saved and later restored.
    b.area = {box.left - 2, box.top - 2, box.right + 2, box.bottom + 2};
    if (SaveBackground(b, traceArea) != 0) {
        if (which == 0) {
            in.cursorsOn = false;
            in.crossPoint.x = kNotPlaced;
        } else {
            // Both difference elements hang on this one flag, so both backgrounds are dropped even
            // if one save failed. EraseCursors will now pass over a line already drawn, so the
            // repaint of the trace area has to remove it.
            in.deltaOn = false;
            InitSavedBackground(in.backgrounds[1]);
            InitSavedBackground(in.backgrounds[2]);
            in.deltaPoint = {kNotPlaced, kNotPlaced};
        }
        InvalidateRect(TraceAreaGrown());
        return;
    }
    dc->SetBkMode(gui::OPAQUE);
    dc->SetBkColor(0xFFFFFF);
    dc->SetTextColor(in.colour.color);
    // The box's top lies one ascent above the baseline, so adding the ascent gives the baseline
    // back.
    TextAt(box.left, box.top + GetFontAscent(), text);
}

void ScopeDisplay::DrawCrosshairLabel(ScopeInput& in) {
    const Point p = in.crossPoint;
    if (!dc || p.x == kNotPlaced) return;
    ApplyAppearance(15);
    ClipTo(traceArea);
    const WString text =
        FormatValuePair(FormattedValue(in.formats[0], in.crossX), FormattedValue(in.formats[1], in.crossY));
    const int w = GetTextWidth(text), a = GetFontAscent(), d = GetFontDescent(), h = GetFontHeight();
    // The label goes above and to the right of the point, and changes side where it would leave
    // the area. With the right edge at 400, a point at x = 350 and a width of 80, 362 + 80 is too
    // far, so left becomes 258.
    int base = p.y - 6;
    if (base - a < traceArea.top) base = std::min(p.y + h + 6, traceArea.bottom - d);
    int left = p.x + 12;
    if (left + w > traceArea.right) left = std::max(traceArea.left, p.x - 12 - w);
    CursorLabel(in, 0, text, {left, base - a, left + w, base + d});
}

void ScopeDisplay::DrawDeltaXLabel(ScopeInput& in) {
    const Point c = in.crossPoint, d = in.deltaPoint;
    if (!dc || d.x == kNotPlaced || c.x == kNotPlaced) return;
    ApplyAppearance(15);
    ClipTo(traceArea);
    const WString text = FormattedValue(in.formats[0], in.deltaX - in.crossX);
    const int w = GetTextWidth(text), a = GetFontAscent(), desc = GetFontDescent();
    // No label if the line is too short to hold it with 6 pixels to spare, or if the delta point's
    // height is outside the trace area, which a change of scale can cause.
    if (w + 6 >= std::abs(d.x - c.x) || d.y < traceArea.top || d.y > traceArea.bottom) return;
    // The crosshair's x is limited to the area, so the label is centred on the part of the line
    // that can be seen. It goes on the side of the line away from the crosshair.
    const int cx = std::clamp(c.x, traceArea.left, traceArea.right);
    int left = std::clamp((d.x + cx) / 2 - w / 2, traceArea.left, std::max(traceArea.left, traceArea.right - w));
    int top = d.y > c.y ? d.y + 3 : d.y - 3 - a - desc;
    if (top + a + desc > traceArea.bottom) top = d.y - 3 - a - desc;
    const Rect box{left, top, left + w, top + a + desc};
    if (!Within(box, traceArea)) return;
    CursorLabel(in, 1, text, box);
}

void ScopeDisplay::DrawDeltaYLabel(ScopeInput& in) {
    const Point c = in.crossPoint, d = in.deltaPoint;
    if (!dc || d.x == kNotPlaced || c.x == kNotPlaced) return;
    ApplyAppearance(15);
    ClipTo(traceArea);
    const WString text = FormattedValue(in.formats[1], in.deltaY - in.crossY);
    const int w = GetTextWidth(text), a = GetFontAscent(), desc = GetFontDescent(), h = GetFontHeight();
    if (h + 4 >= std::abs(d.y - c.y)) return;
    int left = d.x + 4;
    if (left + w > traceArea.right) left = d.x - 4 - w;
    // Centred on the height between the two points: for 100 and 200 with a text 16 high, the top
    // is 142.
    const int top = (d.y + c.y) / 2 - (a + desc) / 2;
    const Rect box{left, top, left + w, top + a + desc};
    // A label that would be cut at the edge is left out whole; its line is still drawn.
    if (!Within(box, traceArea)) return;
    CursorLabel(in, 2, text, box);
}
