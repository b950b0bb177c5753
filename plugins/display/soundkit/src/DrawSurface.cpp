// The shared colour and style table, the drawing surface's painting operations and the sound plug-ins'
// common base.
#include "soundkit/DrawSurface.h"

#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/gui/window.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// Indexed by soundkit::Color, so the order must follow that enum. A COLORREF holds blue, green,
// red from the high byte down, which makes 0x0000FF red.
constexpr COLORREF kColorValues[soundkit::kColorCount] = {
    0xFFFFFF, 0x000000, 0x404040, 0xC0C0C0, 0x0000FF, 0x000080, 0x00FFFF, 0x008080, 0x00FF00,
    0x008000, 0xFFFF00, 0x808000, 0xFF0000, 0x800000, 0xFF00FF, 0x800080, 0x00FFFF, 0xFFFFFF,
    0x000000, 0xF0F0F0, 0xC8C8C8, 0x646464, 0xFFFFFF, 0xF0F0F0, 0x000000, 0x787878};

struct StyleSpec {
    uint32_t penStyle;
    int width;
    int rasterOp;
    COLORREF color;
};
// Indexed by soundkit::Style, in the same order. R2_NOT inverts the pixels under the line and
// ignores the pen colour, so drawing the same line twice restores what was there.
constexpr StyleSpec kStyleSpecs[soundkit::kStyleCount] = {
    {PS_SOLID, 1, R2_COPYPEN, 0x000000}, {PS_SOLID, 1, R2_COPYPEN, 0x646464}, {PS_SOLID, 1, R2_COPYPEN, 0xC8C8C8},
    {PS_SOLID, 1, R2_NOT, 0x000000},     {PS_DOT, 1, R2_NOT, 0x000000},       {PS_DOT, 1, R2_NOT, 0x000000},
    {PS_SOLID, 7, R2_COPYPEN, 0x00FFFF}};

// One table per plug-in module (each module links its own copy of the kit).
struct SharedTable {
    // Live surfaces in this module. The table is filled when this leaves zero and emptied when it
    // returns to zero.
    int instances = 0;
    ColorEntry colors[soundkit::kColorCount];
    DrawStyle styles[soundkit::kStyleCount];
    // A plain pointer that the table neither retains nor releases; whoever sets it must clear it
    // before the services go away.
    IZarvoAppearanceServices* appearance = nullptr;
    int16_t rightToLeft = 0;
};

SharedTable& Table() {
    static SharedTable table;
    return table;
}

// Colours are made before styles because the normal style shares the black entry's pen.
void BuildTable(SharedTable& t) {
    for (int i = 0; i < soundkit::kColorCount; ++i) {
        t.colors[i].color = kColorValues[i];
        DisplayBase::CreatePenSet(t.colors[i]);
    }
    for (int i = 0; i < soundkit::kStyleCount; ++i) {
        const StyleSpec& s = kStyleSpecs[i];
        DrawStyle& d = t.styles[i];
        d.width = d.frameWidth = s.width;
        d.rasterOp = s.rasterOp;
        d.background = s.penStyle == PS_DOT ? 1 : 0;  // a dotted style draws its gaps transparent
        d.color = s.color;
        d.pen = i == soundkit::StyleNormal ? t.colors[soundkit::ColorBlack].pens[0]
                                           : Pen::Create(s.penStyle, s.width, s.color);
        d.framePen = Pen::Create(PS_INSIDEFRAME, s.width, s.color);
    }
}

// GDI's rectangles leave out their right and bottom edges; ours include them.
Rect Inclusive(const Rect& r) { return {r.left, r.top, r.right + 1, r.bottom + 1}; }

}  // namespace

// ---- The shared table ------------------------------------------------------------------------------------

ColorEntry& DrawSurface::SharedColor(int color) { return Table().colors[color]; }
// The table itself lasts as long as the module, but the pens in an entry exist just while at least
// one surface does. The index goes straight into the array and must be a Style value.
DrawStyle& DrawSurface::SharedStyle(int style) { return Table().styles[style]; }
int DrawSurface::InstanceCount() { return Table().instances; }
void DrawSurface::SetAppearanceServices(IZarvoAppearanceServices* services) { Table().appearance = services; }
IZarvoAppearanceServices* DrawSurface::GetAppearanceServices() { return Table().appearance; }
void DrawSurface::SetRightToLeft(bool on) { Table().rightToLeft = on ? 1 : 0; }

void DrawSurface::TakeAppearance(IZarvoAppearanceServices* services) {
    SetAppearanceServices(services);
    // Reset before the null test, so that losing the services also returns the module to left to
    // right.
    SetRightToLeft(false);
    if (!services) return;
    int16_t rtl = 0;
    services->GetRightToLeft(&rtl);
    SetRightToLeft(rtl != 0);
}
bool DrawSurface::IsRightToLeft() { return Table().rightToLeft == 1; }

// The memory DC is made once and kept for the surface's lifetime; PaintOffscreen gives it a bitmap
// when one is needed.
DrawSurface::DrawSurface() {
    SharedTable& t = Table();
    if (t.instances == 0) BuildTable(t);
    ++t.instances;
    bufferDC = DeviceContext::CreateMemory();
    bufferDC.SetTextAlign(soundkit::kTextAlign);
}

DrawSurface::~DrawSurface() {
    // Locked so that DeletePenSet has a DC, when there is a window, from which to deselect the
    // shared pens. A window pointer that is set must therefore still be valid here.
    LockDC();
    SharedTable& t = Table();
    if (--t.instances == 0) {
        for (ColorEntry& e : t.colors) DeletePenSet(e);
        for (DrawStyle& s : t.styles) s.pen = s.framePen = Pen();
    }
    UnlockDC();
    // The buffer and a window DC still held go with their handles.
}

void DrawSurface::LockDC() {
    // Just the outermost lock fetches a DC. The count rises even without a window, so every LockDC
    // needs its UnlockDC.
    if (++lockCount != 1) return;
    if (window) {
        windowDC = window->GetDC();
        current = windowDC ? &windowDC : nullptr;
        // A DC fresh from the window may carry default alignment, while the text code relies on
        // the baseline and the moving current position.
        if (current) current->SetTextAlign(soundkit::kTextAlign);
    }
}

void DrawSurface::UnlockDC() {
    if (lockCount == 0 || --lockCount != 0) return;
    // Cleared before the window DC is let go, so current never points at an emptied one. A buffer
    // or a DC given by the owner stays in place.
    if (current == &windowDC) current = nullptr;
    windowDC = DeviceContext();
}

// ---- Colours and styles ---------------------------------------------------------------------------------

void DrawSurface::SelectCurrentPen(const Pen& pen) {
    if (current) current->SelectPen(pen);
}

// The pens and brush are remembered even without a DC, so that later SetPenWidth and
// FrameRectangle calls can use them. With a DC, the text colour changes along with the line
// colour.
void DrawSurface::SelectLineColor(const ColorEntry& e) {
    lineColor = e.color;
    for (int w = 0; w < 3; ++w) linePens[w] = e.pens[w];
    framePen = e.framePen;
    lineBrush = e.brush;
    temporaryPens = false;  // the surface's own pens go with their last handle
    if (!current) return;
    current->SetTextColor(e.color);
    current->SelectPen(e.pens[0]);
    current->SelectBrush(e.brush);
}

// This also puts the fill colour's pen into the DC, so lines drawn next take that colour until a
// line colour, style or pen width is selected. The colour becomes the text background too.
void DrawSurface::SelectFillColor(const ColorEntry& e) {
    fillColor = e.color;
    fillPen = e.pens[0];
    fillFramePen = e.framePen;
    fillBrush = e.brush;
    if (!current) return;
    current->SelectPen(e.pens[0]);
    current->SelectBrush(e.brush);
    current->SetBkColor(e.color);
}

void DrawSurface::SelectTextColor(const ColorEntry& e) {
    if (current) current->SetTextColor(e.color);
}

void DrawSurface::SelectDrawStyle(const DrawStyle& s) {
    // All three width places get the style's pen, so SetPenWidth with 1 to 3 keeps the style
    // instead of changing the thickness.
    for (Pen& p : linePens) p = s.pen;
    framePen = s.framePen;
    temporaryPens = false;
    if (!current) return;
    current->SelectPen(s.pen);
    // The raster operation and background mode stay in the DC after a later SelectLineColor;
    // selecting another style is what replaces them.
    current->SetROP2(s.rasterOp);
    current->SetBkMode(s.background ? TRANSPARENT : OPAQUE);
}

void DrawSurface::SetPenWidth(int width) {
    width = std::max(width, 1);
    // A temporary pen holds the width-1 place; the entry's pens of widths 2 and 3 stay in theirs.
    if (width <= 3 && !(width == 1 && temporaryPens)) {
        SelectCurrentPen(linePens[width - 1]);
        return;
    }
    linePens[0] = Pen::Create(PS_SOLID, width, lineColor);
    framePen = Pen::Create(PS_INSIDEFRAME, width, lineColor);
    temporaryPens = true;
    SelectCurrentPen(linePens[0]);
}

void DrawSurface::DeletePenSet(ColorEntry& e) {
    // GDI does not delete an object that is selected into a DC, so stock objects, which need no
    // deleting, take the places first.
    if (current) {
        current->SelectPen(Pen::Stock(BLACK_PEN));
        current->SelectBrush(Brush::Stock(NULL_BRUSH));
    }
    for (Pen& p : e.pens) p = Pen();
    e.framePen = Pen();
    e.brush = Brush();
}

// ---- Rectangles and frames -------------------------------------------------------------------------------

void DrawSurface::FrameRectangle(const Rect& r) {
    if (!current) return;
    // The PS_INSIDEFRAME pen keeps a thick outline within the rectangle, and the null brush leaves
    // the interior untouched. Both old objects go back afterwards.
    Pen oldPen = current->SelectPen(framePen);
    Brush oldBrush = current->SelectBrush(Brush::Stock(NULL_BRUSH));
    current->Rectangle(Inclusive(r));
    current->SelectPen(oldPen);
    current->SelectBrush(oldBrush);
}

void DrawSurface::FillRectangle(const Rect& r) {
    if (!current) return;
    // Rectangle draws its border with the pen, so the fill colour's own frame pen is selected;
    // another pen would leave an edge in a different colour.
    Pen oldPen = current->SelectPen(fillFramePen);
    Brush oldBrush = current->SelectBrush(fillBrush);
    current->Rectangle(Inclusive(r));
    current->SelectPen(oldPen);
    current->SelectBrush(oldBrush);
}

// Each edge one pixel wide, drawn to one pixel past its far corner so both ends are in.
void DrawSurface::Draw3DFrame(Rect r, int kind) {
    if (!current) return;
    auto ring = [&](int topLeft, int bottomRight) {
        // The lambda shrinks the shared r before it draws, so each call lies one pixel further in:
        // for 0..10 the first ring runs along 1 and 9, the second along 2 and 8.
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        SelectLineColor(SharedColor(topLeft));
        current->MoveTo(r.left, r.top);
        current->LineTo(r.right + 1, r.top);
        current->MoveTo(r.left, r.top);
        current->LineTo(r.left, r.bottom + 1);
        // Drawn second, so the bottom and right colour wins at the top right and bottom left
        // corners. It also remains the surface's line colour afterwards.
        SelectLineColor(SharedColor(bottomRight));
        current->MoveTo(r.right, r.bottom);
        current->LineTo(r.right, r.top - 1);
        current->MoveTo(r.right, r.bottom);
        current->LineTo(r.left - 1, r.bottom);
    };
    using namespace soundkit;
    if (kind == kSunken) {
        ring(Color3DShadow, Color3DHighlight);
        ring(Color3DDarkShadow, Color3DLight);
    } else if (kind == kRaised) {
        ring(Color3DHighlight, Color3DDarkShadow);
        ring(Color3DLight, Color3DShadow);
    } else if (kind == kEtched) {
        // Made one pixel smaller so that the second rectangle, shifted by one, still ends on the
        // given edge: 0..10 gives a shadow at 0..9 and a light one at 1..10.
        r.right -= 1;
        r.bottom -= 1;
        SelectDrawStyle(SharedStyle(StyleEtchShadow));
        FrameRectangle(r);
        r.Offset(1, 1);
        SelectDrawStyle(SharedStyle(StyleEtchLight));
        FrameRectangle(r);
    }
}

void DrawSurface::SetClipRect(const Rect& r) {
    if (!current) return;
    Point a = r.TopLeft(), b = r.BottomRight();
    // Clip regions are in device units, while drawing coordinates are logical under a mapping such
    // as a printer's, so the corners are converted first.
    if (mappingActive) {
        a = current->LPtoDP(a);
        b = current->LPtoDP(b);
    }
    // The extra pixel is added after the conversion so that it is one device unit. The DC copies
    // the region, which may therefore go at the end of the function, and it replaces any earlier
    // clip.
    Region clip(Rect{a.x, a.y, b.x + 1, b.y + 1});
    current->SelectClipRgn(&clip);
}

void DrawSurface::ClipToRectInside(const Rect& bounds, Rect r) {
    DisplayBase::ClampRectCorners(bounds, r);
    SetClipRect(r);
}

// ---- Text --------------------------------------------------------------------------------------------------

void DrawSurface::ApplyAppearance(int fontType) {
    // Cleared first, so that without a DC the font getters answer 0 rather than the figures of an
    // earlier font.
    metrics = TextMetrics{};
    if (!current) return;
    current->SetBkMode(OPAQUE);
    SelectFillColor(SharedColor(soundkit::ColorTextBackground));
    Font font;
    if (IZarvoAppearanceServices* a = GetAppearanceServices()) a->GetFont(static_cast<uint32_t>(fontType), &font);
    // Without services or a font from them, the DC keeps the font it has, and the metrics below
    // describe that one.
    if (!font.IsNull()) current->SelectFont(font);
    current->SetTextAlign(soundkit::kTextAlign);
    if (!current->GetTextMetrics(&metrics) || metrics.ascent < 0 || metrics.descent < 0) {
        metrics.ascent = 0;
        metrics.descent = 0;
    }
}

// A text's width in a DC; 1 for an empty text, no DC or a failed measure.
static int MeasuredWidth(const DeviceContext* dc, std::u16string_view text) {
    // The answer is at least 1, so it can be used as a divisor, as the tick computation does with
    // label widths.
    if (text.empty() || !dc || !*dc) return 1;
    const int w = dc->GetTextExtent(text).cx;
    return w > 0 ? w : 1;
}

int DrawSurface::GetTextWidth(std::u16string_view text) const { return MeasuredWidth(current, text); }

int DrawSurface::GetStringWidth(const WString& text, const DeviceContext& dc) {
    return MeasuredWidth(&dc, std::u16string_view(text.c_str(), static_cast<size_t>(text.GetLength())));
}

void DrawSurface::DrawString(const WString& text) {
    // This also replaces the surface's metrics and fill colour and sets an opaque background,
    // which is why the transparent mode is set after it.
    ApplyAppearance(16);
    if (!current) return;
    current->SetBkMode(TRANSPARENT);
    // Under TA_UPDATECP, GDI starts at the current position and moves it to the end of the text.
    // The caller sets the start with MoveTo, and successive strings follow one another.
    const Point at = current->GetCurrentPosition();
    const std::u16string_view s(text.c_str(), static_cast<size_t>(text.GetLength()));
    if (IsRightToLeft())
        current->ExtTextOut(at.x, at.y, ETO_RTLREADING, nullptr, s);
    else
        current->TextOut(at.x, at.y, s);
}

// ---- Off-screen painting ----------------------------------------------------------------------------------

void DrawSurface::PaintOffscreen(bool begin, const Rect* r) {
    if (!r) {
        // The bitmap is taken out of the memory DC before its handle is dropped, since GDI cannot
        // delete a selected bitmap.
        bufferDC.SelectBitmap(Bitmap());
        bufferBitmap = Bitmap();
        bufferWidth = bufferHeight = 0;
        return;
    }
    if (begin) {
        // A second begin while already painting into the buffer must not record the buffer as the
        // DC to return to.
        if (current != &bufferDC) savedWindowDC = current;
        bufferedRect = *r;
        // The buffer starts at the window's origin, so the same coordinates serve both. An area
        // from 100,50 to 300,200 needs 300 by 200 pixels, and a large enough buffer is reused.
        if (r->right > bufferWidth || r->bottom > bufferHeight) {
            bufferBitmap = Bitmap();
            bufferWidth = bufferHeight = 0;
            buffering = false;
            if (r->right >= 2 && r->bottom >= 2) {
                // A display DC is used because a new memory DC holds a monochrome bitmap, and one
                // made compatible with it would be monochrome too.
                DeviceContext display = DeviceContext::CreateDisplay();
                bufferBitmap = CreateCompatibleBitmap(display, r->right, r->bottom);
                if (!bufferBitmap.IsNull()) {
                    bufferDC.SelectBitmap(bufferBitmap);
                    bufferWidth = r->right;
                    bufferHeight = r->bottom;
                    buffering = true;
                }
            }
        } else {
            buffering = !bufferBitmap.IsNull();
        }
        if (buffering) current = &bufferDC;
    } else {
        buffering = false;
    }
    // Ending, or a buffer that could not be made, sends drawing back to the saved DC, so painting
    // then goes there directly. Ending does not copy the picture; CopyBufferToWindow does.
    if (!buffering) current = savedWindowDC;
}

void DrawSurface::PaintOffscreenIfNeeded(bool begin, const Rect* r) {
    // An end without buffering is ignored, so it cannot put an old saved DC back into current. A
    // null rectangle still gets through and frees the buffer.
    if (begin || buffering || !r) PaintOffscreen(begin, r);
}

void DrawSurface::CopyBufferToWindow() {
    if (!window || bufferBitmap.IsNull()) return;
    // It fetches its own DC, so no lock is needed. Just the rectangle of the last begin is copied,
    // from the same coordinates in the buffer.
    DeviceContext dc = window->GetDC();
    if (!dc) return;
    const Rect& r = bufferedRect;
    dc.BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, &bufferDC, r.left, r.top, SRCCOPY);
}

// ---- The plug-ins' base ---------------------------------------------------------------------------------------

SoundPluginBase::SoundPluginBase() {
    // Bitmaps and dialogs come from the module's language module, loaded once and kept.
    DisplayBase::EnsureLanguageModule();
}

void SoundPluginBase::SetCursorShape(int cursorId) {
    if (cursorId == 0) return;
    // The fallback in case the system cursor cannot be loaded; the pointer's shape is then left
    // alone.
    currentCursor = savedCursor;
    Cursor c = Cursor::System(cursorId);
    if (!c.IsNull()) {
        SetCursor(c);
        currentCursor = cursorId;
    }
}

platform::com::HRESULT SoundPluginBase::RenderInto(IZarvoDisplay& display, DrawSurface& surface, DeviceContext* target,
                                                   Rect area, Rect current) {
    if (!target) return 0;
    // Locked before the target is put in, so a LockDC made during the drawing just raises the
    // count and does not replace the target with the window's DC.
    surface.LockDC();
    DeviceContext* own = surface.CurrentDC();
    surface.SetCurrentDC(target);
    // Called after the switch, so that the print font and its metrics belong to the target and are
    // in place when the display is laid out.
    surface.ApplyAppearance(15);
    display.SetRect(&area);
    surface.mappingActive = true;
    display.Draw(&area);
    surface.mappingActive = false;
    // The own DC returns before the second layout, so that text is measured for the window again,
    // and before UnlockDC, which clears current just when it points at the window DC.
    surface.SetCurrentDC(own);
    display.SetRect(&current);
    surface.UnlockDC();
    return 0;
}

platform::com::HRESULT SoundPluginBase::DefaultSize(Rect* preferred, Rect* minimum) {
    // Either pointer may be null when the host wants just the other size.
    if (preferred) *preferred = {0, 0, 630, 380};
    if (minimum) *minimum = {0, 0, 320, 190};
    return 0;
}

platform::com::HRESULT SoundPluginBase::SamplingMode(bool drives, int32_t* drivesSampling, int32_t* wantsRawSignal) {
    if (drivesSampling) *drivesSampling = drives ? 1 : 0;
    if (wantsRawSignal) *wantsRawSignal = 0;
    return 0;
}
