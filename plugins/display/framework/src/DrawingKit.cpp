// The drawing kit: pens and styles, inclusive rectangles, clipping, text, buffered painting, saved
// backgrounds, inverted tracking, the drop marker, cursors and rectangle arithmetic.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <span>

#include "datamodel/ZarvoAppearanceServices.h"
#include "display/DisplayBase.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "platform/module.h"
#include "platform/resources.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {
// Inclusive rectangle to the window system's right/bottom-exclusive form.
Rect Gdi(const Rect& r) { return {r.left, r.top, r.right + 1, r.bottom + 1}; }
// A negative d shrinks the rectangle, which is how the tracking code undoes its own growth.
void Grow(Rect& r, int d) { r.left -= d, r.top -= d, r.right += d, r.bottom += d; }
// Right and bottom are excluded here, although the drawing methods treat rectangles as inclusive.
bool PtIn(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

// ---------------------------------------------------------------- colours, pens and styles

void DisplayBase::FreeTempPens() {
    // ownsTempPens is set only by SetPenWidth when it had to build pens, so calls without such
    // pens do nothing.
    if (!ownsTempPens) return;
    tempPens_[0] = Pen();
    tempPens_[1] = Pen();
    ownsTempPens = false;
}

// Puts the style's pen in all three width slots, so a later SetPenWidth of 1 to 3 keeps the style.
// The members are set even without a dc, and the rectangle methods pick them up later. The raster
// operation stays on the dc until another style is selected, which is why the tracking code
// returns to defaultLineStyle each time.
void DisplayBase::SelectDrawStyle(const DrawStyle& style) {
    FreeTempPens();
    for (Pen& p : linePens) p = style.pen;
    lineFramePen = style.framePen;
    if (!dc) return;
    dc->SelectPen(style.pen);
    dc->SetROP2(style.rasterOp);
    dc->SetBkMode(style.background == 0 ? OPAQUE : TRANSPARENT);
}

// Also sets the text colour of the dc. The pens are remembered before the dc check, so a colour
// chosen without a dc still counts for later drawing.
void DisplayBase::SelectLineColor(const ColorEntry& e) {
    FreeTempPens();
    lineColor = e.color;
    for (int i = 0; i < 3; ++i) linePens[i] = e.pens[i];
    lineFramePen = e.framePen;
    lineBrush = e.brush;
    if (!dc) return;
    dc->SetTextColor(e.color);
    dc->SelectPen(e.pens[0]);
    dc->SelectBrush(e.brush);
}

// Selects its pen and brush into the dc in place of those of the line colour. The line members
// stay untouched, and DrawRectangle selects them again from there. The colour also becomes the
// background behind opaque text.
void DisplayBase::SelectFillColor(const ColorEntry& e) {
    fillColor = e.color;
    fillPen = e.pens[0];
    fillFramePen = e.framePen;
    fillBrush = e.brush;
    if (!dc) return;
    dc->SelectPen(e.pens[0]);
    dc->SelectBrush(e.brush);
    dc->SetBkColor(e.color);
}

void DisplayBase::SelectTextColor(const ColorEntry& e) {
    if (dc) dc->SetTextColor(e.color);
}

void DisplayBase::SetPenWidth(int width) {
    if (width < 1) width = 1;
    // Widths 1 to 3 use the ready pen at index width - 1. A larger width, or an empty slot, gets
    // pens built in lineColor.
    if (width <= 3 && !linePens[width - 1].IsNull()) {
        FreeTempPens();
        if (dc) dc->SelectPen(linePens[width - 1]);
        return;
    }
    Pen solid = Pen::Create(PS_SOLID, width, lineColor);
    // The inside-frame pen keeps a thick outline within the rectangle instead of centring it on
    // the edge.
    Pen frame = Pen::Create(PS_INSIDEFRAME, width, lineColor);
    linePens[0] = solid;
    lineFramePen = frame;
    if (dc) dc->SelectPen(solid);
    // The earlier temporary pens go only after the new one is selected.
    tempPens_[0] = solid;
    tempPens_[1] = frame;
    ownsTempPens = true;
}

// Falls back to a stock pen or brush when creation fails, so drawing goes on in black or light
// grey.
void DisplayBase::CreatePenSet(ColorEntry& e) {
    for (int w = 1; w <= 3; ++w) {
        e.pens[w - 1] = Pen::Create(PS_SOLID, w, e.color);
        if (e.pens[w - 1].IsNull()) e.pens[w - 1] = Pen::Stock(BLACK_PEN);
    }
    e.framePen = Pen::Create(PS_INSIDEFRAME, 1, e.color);
    if (e.framePen.IsNull()) e.framePen = Pen::Stock(BLACK_PEN);
    e.brush = Brush::CreateSolid(e.color);
    if (e.brush.IsNull()) e.brush = Brush::Stock(LTGRAY_BRUSH);
}

// Stock objects are selected first, because GDI does not delete a pen or brush that is still
// selected in a device context.
void DisplayBase::DeletePenSet(ColorEntry& e) {
    if (dc) {
        dc->SelectPen(Pen::Stock(BLACK_PEN));
        dc->SelectBrush(Brush::Stock(NULL_BRUSH));
    }
    for (Pen& p : e.pens) p = Pen();
    e.framePen = Pen();
    e.brush = Brush();
}

// ---------------------------------------------------------------- rectangles and clipping

void DisplayBase::DrawRectangle(const Rect& r) {
    if (!dc) return;
    if (!lineFramePen.IsNull()) dc->SelectPen(lineFramePen);
    // A missing brush draws the rectangle hollow. DrawRectangle uses the line members,
    // FillRectangle the fill members.
    dc->SelectBrush(lineBrush.IsNull() ? Brush::Stock(NULL_BRUSH) : lineBrush);
    dc->Rectangle(Gdi(r));
}

void DisplayBase::FrameRectangle(const Rect& r) {
    if (!dc) return;
    if (!lineFramePen.IsNull()) dc->SelectPen(lineFramePen);
    // The hollow brush leaves the interior alone, so that with an inverting style only the outline
    // changes.
    dc->SelectBrush(Brush::Stock(NULL_BRUSH));
    dc->Rectangle(Gdi(r));
}

void DisplayBase::FillRectangle(const Rect& r) {
    if (!dc) return;
    if (!fillFramePen.IsNull()) dc->SelectPen(fillFramePen);
    dc->SelectBrush(fillBrush.IsNull() ? Brush::Stock(NULL_BRUSH) : fillBrush);
    dc->Rectangle(Gdi(r));
}

void DisplayBase::SetClipRect(const Rect& r) {
    if (!dc) return;
    Rect device = Gdi(r);
    // Clip regions are in device units while r is in logical ones. The corners are sorted after
    // the conversion, since a mapping with an upward y axis turns top and bottom round.
    if (mappedOutput) {
        Point corners[2] = {device.TopLeft(), device.BottomRight()};
        dc->LPtoDP(corners);
        device = {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                  std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    }
    Region region(device);
    dc->SelectClipRgn(&region);
}

// The clip never becomes empty. For an area from 0 to 100 and a rectangle from 150 to 200, both x
// values clamp to 100 and one column of pixels remains.
void DisplayBase::ClipToRectInside(const Rect& area, const Rect& r) {
    Rect c = r;
    ClampRectCorners(area, c);
    SetClipRect(c);
}

Region DisplayBase::CreateRectRegion(const Rect& r) { return Region(Gdi(r)); }

// ---------------------------------------------------------------- text

void DisplayBase::ApplyAppearance(int fontType) {
    // Sets the dc up for text of one font type and stores its metrics in fontHeight, fontAscent
    // and fontDescent. Measuring and centring rely on this having run for the font in question.
    if (!dc) return;
    dc->SetBkMode(OPAQUE);
    SelectFillColor(background);
    if (appearance) {
        Font font;
        if (appearance->GetFont(uint32_t(fontType), &font) == 0 && !font.IsNull()) {
            // The reduced font is made once per font type and kept until SetTextShrink changes the
            // factor. If it cannot be made, the full-size font is used.
            const bool shrunk = textShrink_ < 1 && fontType >= 0 && fontType < int(std::size(shrunkFonts_));
            if (shrunk && shrunkFonts_[fontType].IsNull()) {
                LogFont lf = font.GetLogFont();
                lf.height = int(std::lround(lf.height * textShrink_));
                // A height of 0 would ask GDI for its default size, so very small results become
                // one unit high.
                if (lf.height == 0) lf.height = -1;
                shrunkFonts_[fontType] = Font::Create(lf);
            }
            dc->SelectFont(shrunk && !shrunkFonts_[fontType].IsNull() ? shrunkFonts_[fontType] : font);
        }
        // Starting values for the case that the appearance does not supply a metric.
        int16_t h = 15, a = 12, d = 3;
        appearance->GetFontHeight(uint32_t(fontType), &h);
        appearance->GetFontAscent(uint32_t(fontType), &a);
        appearance->GetFontDescent(uint32_t(fontType), &d);
        fontHeight = int(std::lround(h * textShrink_)), fontAscent = int(std::lround(a * textShrink_)),
        fontDescent = int(std::lround(d * textShrink_));
    }
    // Text is placed by its baseline at the current position, and each output moves that position
    // to the end of the text, so consecutive pieces join up.
    dc->SetTextAlign(TA_BASELINE | TA_UPDATECP);
}

// Factors outside 0 to 1, NaN included, mean full size. The cached fonts belong to the old factor
// and are dropped when it changes.
void DisplayBase::SetTextShrink(double factor) {
    const double f = factor > 0 && factor < 1 ? factor : 1.0;
    if (f == textShrink_) return;
    textShrink_ = f;
    for (Font& font : shrunkFonts_) font = Font();
}

// Needs no dc and leaves the stored metrics alone. Without an appearance the height is 0.
int DisplayBase::AppearanceFontHeight(int fontType) const {
    int16_t h = 0;
    if (appearance) appearance->GetFontHeight(uint32_t(fontType), &h);
    return int(std::lround(h * textShrink_));
}

int DisplayBase::AppearanceFontAscent(int fontType) const {
    int16_t a = 0;
    if (appearance) appearance->GetFontAscent(uint32_t(fontType), &a);
    return int(std::lround(a * textShrink_));
}

// Measures with the font now selected in the dc, so ApplyAppearance has to come first. The result
// is at least 1, even for empty text or without a dc.
int DisplayBase::GetTextWidth(const WString& text) const {
    if (text.IsEmpty() || !dc) return 1;
    int w = dc->GetTextExtent(text.View()).cx;
    return w > 0 ? w : 1;
}

// Returns the text whole if it fits, otherwise its longest start followed by an ellipsis, and an
// empty string if even the ellipsis is too wide.
WString DisplayBase::FitTextToWidth(const WString& text, int width) const {
    if (text.IsEmpty() || GetTextWidth(text) <= width) return text;
    const WString ellipsis(u"\u2026");
    if (GetTextWidth(ellipsis) > width) return WString();
    // The longest start that fits with the "…" after it (widths grow with the length).
    int low = 0, high = text.GetLength() - 1;
    // Binary search for the number of characters kept. For 8 characters of which 5 fit, it tries 4
    // (fits), 6 (too wide) and 5 (fits). The middle is rounded up, because with low 4 and high 5 a
    // middle of 4 would never end the loop. A result of 0 leaves the ellipsis alone.
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        WString t = text.Left(mid);
        t += ellipsis;
        if (GetTextWidth(t) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    WString fitted = text.Left(low);
    fitted += ellipsis;
    return fitted;
}

// Text 40 wide between 10 and 110 starts at 10 + 50 - 20 = 40. Text too long for the space starts
// at its beginning instead of before it, so the overflow is at the end. The vertical case uses the
// fontHeight left by the last ApplyAppearance.
int DisplayBase::CenteredTextPos(int start, int end, const WString& text, bool vertical) const {
    int size = vertical ? fontHeight : GetTextWidth(text);
    int pos = start + (end - start) / 2 - size / 2;
    return pos < start ? start : pos;
}

int DisplayBase::AdvanceByTextWidth(int position, const WString& text, bool forward) const {
    int w = GetTextWidth(text);
    return forward ? position + w : position - w;
}

// Writes at the dc's current position, so the caller moves there first. ApplyAppearance copes with
// a missing dc itself, which is why the check may follow it.
void DisplayBase::OutputText(const WString& text) {
    ApplyAppearance(16);
    if (!dc) return;
    Point cp = dc->GetCurrentPosition();
    dc->ExtTextOut(cp.x, cp.y, rightToLeft == 1 ? ETO_RTLREADING : 0, nullptr, text.View());
}

// ---------------------------------------------------------------- double-buffered painting

void DisplayBase::PaintOffscreen(bool begin, const Rect* area) {
    // One method for three tasks. Without an area the buffer is released, whatever begin says;
    // with begin false drawing goes back to the saved dc; with begin true dc is redirected into
    // the buffer.
    if (!area) {
        if (offscreenBitmap) {
            // The original bitmap goes back into the memory dc first, because GDI does not delete
            // a bitmap that is still selected.
            offscreenDC.SelectBitmap(offscreenOldBitmap);
            offscreenBitmap = Bitmap();
        }
        offscreenWidth = offscreenHeight = 0;
        return;
    }
    if (!begin) {
        offscreenActive = false;
        dc = savedDC;
        return;
    }
    savedDC = dc;
    offscreenRect = *area;
    // The buffer starts at the window's origin, not at the area, so drawing code uses the same
    // coordinates in both. An area from 50 to 300 therefore needs a width of 300.
    int w = area->right, h = area->bottom;
    // The buffer is replaced only when it is too small; smaller areas reuse it.
    if (offscreenBitmap && (offscreenWidth < w || offscreenHeight < h)) {
        offscreenDC.SelectBitmap(offscreenOldBitmap);
        offscreenBitmap = Bitmap();
        offscreenWidth = offscreenHeight = 0;
    }
    if (!offscreenBitmap && w >= 2 && h >= 2 && offscreenDC) {
        // The screen supplies the colour format. A new memory dc holds a monochrome bitmap, and
        // one made to match it would lose the colours.
        DeviceContext screen = DeviceContext::CreateDisplay();
        Bitmap bmp = CreateCompatibleBitmap(screen, w, h);
        if (bmp) {
            offscreenOldBitmap = offscreenDC.SelectBitmap(bmp);
            offscreenBitmap = bmp;
            offscreenWidth = w;
            offscreenHeight = h;
        }
    }
    // Without a buffer dc stays as it was, and painting goes straight to the original target.
    offscreenActive = bool(offscreenBitmap);
    if (offscreenActive) dc = &offscreenDC;
}

void DisplayBase::PaintOffscreenIfNeeded(bool begin, const Rect* area) {
    // Skips the closing call when no buffer became active, as dc was then never redirected. A call
    // without an area always goes through.
    if (begin || offscreenActive || !area) PaintOffscreen(begin, area);
}

// Copies the area given to the last PaintOffscreen, at equal coordinates on both sides. It has to
// run before the buffer is released.
void DisplayBase::CopyBufferToWindow() {
    if (!hostWindow || !offscreenBitmap) return;
    DeviceContext window = hostWindow->GetDC();
    const Rect& r = offscreenRect;
    window.BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, &offscreenDC, r.left, r.top, SRCCOPY);
}

// ---------------------------------------------------------------- saved backgrounds

void DisplayBase::InitSavedBackground(SavedBackground& rec) { rec = SavedBackground{}; }

// Returns 1 only when the bitmap cannot be created. 0 also covers the cases with nothing to save,
// such as mapped output or an area outside the visible part, so rec.saved is what tells whether
// there is a copy.
int DisplayBase::SaveBackground(SavedBackground& rec, const Rect& visible) {
    if (mappedOutput || !dc) return 0;
    Rect in{std::max(rec.area.left, visible.left), std::max(rec.area.top, visible.top),
            std::min(rec.area.right, visible.right), std::min(rec.area.bottom, visible.bottom)};
    if (in.right < in.left || in.bottom < in.top) return 0;
    // The rectangles here are inclusive, hence the + 1: an area from 10 to 19 is 10 pixels wide.
    int w = in.right - in.left + 1, h = in.bottom - in.top + 1;
    if (rec.bitmap.IsNull() || rec.bitmapWidth < w || rec.bitmapHeight < h) {
        // Twice the needed size leaves room for the record to grow without a new bitmap.
        Bitmap bmp = CreateCompatibleBitmap(*dc, 2 * w, 2 * h);
        if (bmp.IsNull()) return 1;
        rec.bitmap = bmp;
        rec.bitmapWidth = 2 * w;
        rec.bitmapHeight = 2 * h;
    }
    Bitmap old = backgroundDC.SelectBitmap(rec.bitmap);
    // The top left pixel of the bitmap stands for the corner of rec.area, even when that corner is
    // not visible. RestoreBackground copies from 0, 0 on that assumption.
    backgroundDC.BitBlt(in.left - rec.area.left, in.top - rec.area.top, w, h, dc, in.left, in.top, SRCCOPY);
    backgroundDC.SelectBitmap(old);
    rec.saved = true;
    return 0;
}

void DisplayBase::RestoreBackground(SavedBackground& rec) {
    if (!rec.saved || !dc || rec.bitmap.IsNull()) return;
    int w = std::min(rec.area.right - rec.area.left + 1, rec.bitmapWidth);
    int h = std::min(rec.area.bottom - rec.area.top + 1, rec.bitmapHeight);
    Bitmap old = backgroundDC.SelectBitmap(rec.bitmap);
    dc->BitBlt(rec.area.left, rec.area.top, w, h, &backgroundDC, 0, 0, SRCCOPY);
    backgroundDC.SelectBitmap(old);
    // Each saved copy is put back once; another restore does nothing until the next
    // SaveBackground.
    rec.saved = false;
}

// ---------------------------------------------------------------- dragging and tracking

void DisplayBase::DrawInvertedFrame(const Rect& r) {
    // The tracking methods erase a frame by drawing it a second time at the same place. That needs
    // an inverting raster operation in invertStyle and an unchanged rectangle and clip between the
    // two calls.
    SelectDrawStyle(invertStyle);
    FrameRectangle(r);
    SelectDrawStyle(defaultLineStyle);
}

// Opens a drag: the frame is drawn one pixel outside r and clipped to lim. MoveTrackingRect may
// follow any number of times, and DrawTrackingRect ends the drag by erasing the frame and taking
// the extra pixel off again.
void DisplayBase::BeginTracking(const Rect& r, const Rect& lim) {
    trackRect = r;
    limits = lim;
    SetClipRect(lim);
    Grow(trackRect, 1);
    DrawInvertedFrame(trackRect);
}

// Erases the old frame, moves it within the limits and draws it anew. The distance is added to the
// rectangle as already moved, and dragOrigin is not advanced here: with an origin left at 10,
// calls with 15 and 18 would move it by 5 and then by another 8.
void DisplayBase::MoveTrackingRect(int x, int y) {
    DrawInvertedFrame(trackRect);
    trackRect.Offset(x - dragOrigin.x, y - dragOrigin.y);
    MoveRectInside(trackRect, limits);
    DrawInvertedFrame(trackRect);
}

void DisplayBase::DrawTrackingRect() {
    DrawInvertedFrame(trackRect);
    Grow(trackRect, -1);
}

// hitCode uses the codes of HitTestRectEdge and decides which edges follow the pointer.
void DisplayBase::BeginResizeTracking(const Rect& r, const Rect& lim, int hitCode) {
    BeginTracking(r, lim);
    trackHandle = hitCode;
}

// Moves only the edges that belong to the handle. Edges may cross and pass the limits here; the
// clip merely hides what lies outside. Codes without a case leave the size as it is.
void DisplayBase::ResizeTrackingRect(int x, int y) {
    DrawInvertedFrame(trackRect);
    int dx = x - dragOrigin.x, dy = y - dragOrigin.y;
    Rect& t = trackRect;
    switch (trackHandle) {
        case RectHit::TopLeft: t.left += dx, t.top += dy; break;
        case RectHit::TopRight: t.right += dx, t.top += dy; break;
        case RectHit::BottomRight: t.right += dx, t.bottom += dy; break;
        case RectHit::BottomLeft: t.left += dx, t.bottom += dy; break;
        case RectHit::MidLeft: t.left += dx; break;
        case RectHit::MidRight: t.right += dx; break;
        case RectHit::MidTop: t.top += dy; break;
        case RectHit::MidBottom: t.bottom += dy; break;
        default: break;
    }
    DrawInvertedFrame(trackRect);
}

void DisplayBase::EndResizeTracking() {
    DrawInvertedFrame(trackRect);
    Grow(trackRect, -1);
    // An edge dragged past its opposite leaves the rectangle reversed, for example left 80 and
    // right 40; the swap gives callers 40 and 80.
    if (trackRect.top > trackRect.bottom) std::swap(trackRect.top, trackRect.bottom);
    if (trackRect.left > trackRect.right) std::swap(trackRect.left, trackRect.right);
}

// Drawing the same two points again erases the line, so rubberLine may change only between such a
// pair of calls.
void DisplayBase::DrawRubberLine() {
    SelectDrawStyle(invertStyle);
    if (dc) {
        dc->MoveTo(rubberLine[0].x, rubberLine[0].y);
        dc->LineTo(rubberLine[1].x, rubberLine[1].y);
    }
    SelectDrawStyle(defaultLineStyle);
}

// Tests the corners first, then the middle handles, then the sides, because the zones overlap.
// With a tolerance of 3 and a corner at 0, 0, the point 2, 1 lies on the top side as well, but
// counts as the corner. On a very small rectangle the earlier test wins.
int DisplayBase::HitTestRectEdge(const Rect& r, int tol, int x, int y) {
    if (!PtIn({r.left - tol, r.top - tol, r.right + tol, r.bottom + tol}, x, y)) return RectHit::Outside;
    // The zone is half open: around 100 with a tolerance of 3 it covers 97 to 102.
    auto near = [&](int cx, int cy) { return PtIn({cx - tol, cy - tol, cx + tol, cy + tol}, x, y); };
    if (near(r.left, r.top)) return RectHit::TopLeft;
    if (near(r.right, r.top)) return RectHit::TopRight;
    if (near(r.right, r.bottom)) return RectHit::BottomRight;
    if (near(r.left, r.bottom)) return RectHit::BottomLeft;
    int mx = Midpoint(r.left, r.right), my = Midpoint(r.top, r.bottom);
    if (near(mx, r.bottom)) return RectHit::MidBottom;
    if (near(mx, r.top)) return RectHit::MidTop;
    if (near(r.left, my)) return RectHit::MidLeft;
    if (near(r.right, my)) return RectHit::MidRight;
    if (PtIn({r.left, r.top - tol, r.right, r.top + tol}, x, y)) return RectHit::Top;
    if (PtIn({r.left, r.bottom - tol, r.right, r.bottom + tol}, x, y)) return RectHit::Bottom;
    if (PtIn({r.right - tol, r.top, r.right + tol, r.bottom}, x, y)) return RectHit::Right;
    if (PtIn({r.left - tol, r.top, r.left + tol, r.bottom}, x, y)) return RectHit::Left;
    return RectHit::Inside;
}

// ---------------------------------------------------------------- drop-target marker

void DisplayBase::MoveMarker(const Rect& r) {
    // An unchanged position returns early, which avoids flicker while the pointer moves within one
    // target.
    if (r == markerRect) return;
    EraseMarker();
    // EraseMarker sets a clip and a line style of its own, so the clip and style for the new
    // marker have to come after it.
    Rect clip = r;
    Grow(clip, 2);
    SetClipRect(clip);
    SelectDrawStyle(invertDotStyle);
    FrameRectangle(r);
    markerRect = r;
}

void DisplayBase::EraseMarker() {
    // kNotPlaced in top means that no marker is on screen. Otherwise the marker is drawn over
    // itself to remove it.
    if (markerRect.top != kNotPlaced) {
        Rect clip = markerRect;
        Grow(clip, 2);
        SetClipRect(clip);
        SelectDrawStyle(invertDotStyle);
        FrameRectangle(markerRect);
    }
    // Resetting the rectangle lets MoveMarker draw again at the same place, and makes a second
    // erase harmless.
    markerRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    SelectDrawStyle(defaultLineStyle);
}

// ---------------------------------------------------------------- cursor and pointer

namespace {
// Gives a null cursor when the resource is missing or cannot be read; the callers then keep the
// shape now shown.
Cursor LoadModuleCursor(int number) {
    std::span<const uint8_t> bytes =
        platform::modules::LoadCursorBytes(DisplayBase::LanguageModule(), uint32_t(number));
    if (bytes.empty()) return Cursor();
    Point hot{};
    Icon image = Icon::ReadIco(bytes, "cursor", 32, nullptr, &hot);
    if (image.IsNull()) return Cursor();
    return Cursor::FromImage(image, hot);
}
}  // namespace

// The number 0 means no change. Only one earlier shape is remembered: after 5 and then 7,
// RestoreCursor loads 5. The number is recorded even if its cursor could not be loaded.
void DisplayBase::SetCursorShape(int number) {
    if (number == 0) return;
    previousCursor = currentCursor;
    Cursor c = LoadModuleCursor(number);
    if (!c.IsNull()) SetCursor(c);
    currentCursor = number;
}

void DisplayBase::RestoreCursor(int x, int y) {
    Cursor c = LoadModuleCursor(previousCursor);
    if (!c.IsNull()) SetCursor(c);
    SetPointerPos(x, y);
}

// Takes client coordinates of the host window, while the system call wants screen coordinates.
void DisplayBase::SetPointerPos(int x, int y) {
    if (!hostWindow) return;
    Point p = hostWindow->ClientToScreen(Point{x, y});
    SetCursorPos(p.x, p.y);
}

// ---------------------------------------------------------------- geometry

int DisplayBase::RectWidth(const Rect& r) { return std::abs(r.right - r.left); }
int DisplayBase::RectHeight(const Rect& r) { return std::abs(r.bottom - r.top); }

void DisplayBase::MoveRectTo(Rect& r, int x, int y) {
    int w = r.right - r.left, h = r.bottom - r.top;
    r = {x, y, x + w, y + h};
}

void DisplayBase::SetRectSize(Rect& r, int width, int height) {
    r.right = r.left + width;
    r.bottom = r.top + height;
}

// The shift rounds down for negative differences too: a difference of -3 gives -2, where a
// division by 2 would give -1.
Point DisplayBase::RectCenter(const Rect& r) {
    return {r.left + ((r.right - r.left) >> 1), r.top + ((r.bottom - r.top) >> 1)};
}

// Draws a triangle with its tip on the edge and its base 7 pixels away and 10 wide. When up is set
// the base lies at the larger y, so the tip points upwards. The dc parameter hides the member of
// the same name.
void DisplayBase::DrawEdgeMark(DeviceContext& dc, int x, int edge, bool up) {
    const int base = up ? edge + 7 : edge - 7;
    const Point arrow[4] = {{x, edge}, {x + 5, base}, {x - 5, base}, {x, edge}};
    dc.Polygon(std::span<const Point>(arrow, 4));
}

void DisplayBase::DrawSideEdgeMark(DeviceContext& dc, int y, int edge, bool left) {
    const int base = left ? edge + 7 : edge - 7;
    const Point arrow[4] = {{edge, y}, {base, y + 5}, {base, y - 5}, {edge, y}};
    dc.Polygon(std::span<const Point>(arrow, 4));
}

// Right and bottom count as inside. With a reversed rectangle the left and top limits win, as they
// are applied last.
void DisplayBase::ClampPointToRect(const Rect& r, Point& p) {
    p.x = std::max(r.left, std::min(p.x, r.right));
    p.y = std::max(r.top, std::min(p.y, r.bottom));
}

// Clamps the two corners separately, so the rectangle is cut to the area, whereas MoveRectInside
// keeps its size.
void DisplayBase::ClampRectCorners(const Rect& area, Rect& r) {
    Point a = r.TopLeft(), b = r.BottomRight();
    ClampPointToRect(area, a);
    ClampPointToRect(area, b);
    r = {a.x, a.y, b.x, b.y};
}

// Shifts without resizing: 80 to 120 in an area from 0 to 100 becomes 60 to 100. Left and top are
// corrected last, so a rectangle larger than the area lines up there and sticks out at the right
// or bottom.
void DisplayBase::MoveRectInside(Rect& r, const Rect& area) {
    if (r.right > area.right) r.Offset(area.right - r.right, 0);
    if (r.bottom > area.bottom) r.Offset(0, area.bottom - r.bottom);
    if (r.left < area.left) r.Offset(area.left - r.left, 0);
    if (r.top < area.top) r.Offset(0, area.top - r.top);
}

void DisplayBase::SwapInts(int& a, int& b) { std::swap(a, b); }

// Returns the new value of the flag.
bool DisplayBase::ToggleFlag(bool& flag) { return flag = !flag; }

// ---------------------------------------------------------------- dialog support

platform::modules::DialogTemplate* LoadDialogTemplate(unsigned id) {
    auto* tpl = new platform::modules::DialogTemplate();
    // Returns null when the dialog cannot be loaded. Otherwise the caller owns the template and
    // gives it back through FreeDialogTemplate.
    if (!platform::modules::LoadDialog(DisplayBase::LanguageModule(), id, tpl)) {
        delete tpl;
        return nullptr;
    }
    return tpl;
}

void FreeDialogTemplate(platform::modules::DialogTemplate* tpl) { delete tpl; }

namespace {
// Enables or disables (and shows or hides) a control of a dialog by number; false when it is missing.
bool SetDlgItemState(Window* dialog, int id, bool enable, int show) {
    Window* item = dialog ? dialog->GetDlgItem(uint32_t(id)) : nullptr;
    if (!item) return false;
    item->Enable(enable);
    // A negative show leaves the visibility alone, which is what the plain enable and disable
    // calls pass.
    if (show >= 0) item->Show(show);
    return true;
}
}  // namespace

bool EnableDlgItem(Window* dialog, int id) { return SetDlgItemState(dialog, id, true, -1); }
bool DisableDlgItem(Window* dialog, int id) { return SetDlgItemState(dialog, id, false, -1); }
// Hiding also disables the control and showing enables it, so a control that was disabled before
// comes back enabled.
bool HideDlgItem(Window* dialog, int id) { return SetDlgItemState(dialog, id, false, SW_HIDE); }
bool ShowDlgItem(Window* dialog, int id) { return SetDlgItemState(dialog, id, true, SW_SHOW); }
