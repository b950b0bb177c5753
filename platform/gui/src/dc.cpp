// Device contexts: state, mapping, clipping, shapes and block transfers. Text lives in text.cpp.
#include <algorithm>
#include <cstring>
#include <cmath>

#include "dc_internal.h"
#include "platform/gui/window.h"
#include "screen.h"

namespace platform::gui {
using namespace detail;

namespace detail {

// The device rectangles that drawing may touch: the surface, cut by the system region and by the
// selected clip. The list is cached and rebuilt after ClipChanged() or when the surface has
// another size. The reference points at the cache itself, so don't hold it across a call that may
// rebuild it. Without a surface the list is empty and nothing is drawn.
const std::vector<Rect>& DcState::ClipRects() {
    if (clipValid_ && surface && clipW_ == surface->width && clipH_ == surface->height) return clipRects_;
    clipRects_.clear();
    if (surface) {
        QRegion r(0, 0, surface->width, surface->height);
        if (system) r &= *system;
        if (a.clip) r &= *a.clip;
        // QRect's right() and bottom() name the last pixel, so the half-open edges are built from
        // width and height.
        for (const QRect& q : r) clipRects_.push_back({q.left(), q.top(), q.left() + q.width(), q.top() + q.height()});
        clipW_ = surface->width;
        clipH_ = surface->height;
    }
    clipValid_ = true;
    return clipRects_;
}

// Rounds halves away from zero: 50 units at 96/100 become 48. A zero denominator or equal extents
// leave the value as it is, which also spares the floating-point step in the 1:1 case.
static int Scale(int v, int num, int den) {
    if (den == 0 || num == den) return v;
    return int(std::lround(double(v) * num / den));
}

// Logical to device: subtract the window origin, scale by viewport over window extent, add the
// viewport origin. Mirroring comes last and works on pixels, so on a surface 100 wide x 0 becomes
// 99.
Point DcState::L2D(Point p) const {
    Point d{Scale(p.x - a.wOrg.x, a.vExt.cx, a.wExt.cx) + a.vOrg.x,
            Scale(p.y - a.wOrg.y, a.vExt.cy, a.wExt.cy) + a.vOrg.y};
    if (Mirrored()) d.x = surface->width - 1 - d.x;
    return d;
}

// The reverse of L2D(): mirroring was applied last there and so is undone first here.
Point DcState::D2L(Point d) const {
    if (Mirrored()) d.x = surface->width - 1 - d.x;
    return {Scale(d.x - a.vOrg.x, a.wExt.cx, a.vExt.cx) + a.wOrg.x,
            Scale(d.y - a.vOrg.y, a.wExt.cy, a.vExt.cy) + a.wOrg.y};
}

// Converts edges, not pixels. The corners are sorted afterwards, because a negative extent (y
// growing upwards) swaps top and bottom.
Rect DcState::RectL2D(const Rect& r) const {
    Point p{Scale(r.left - a.wOrg.x, a.vExt.cx, a.wExt.cx) + a.vOrg.x,
            Scale(r.top - a.wOrg.y, a.vExt.cy, a.wExt.cy) + a.vOrg.y};
    Point q{Scale(r.right - a.wOrg.x, a.vExt.cx, a.wExt.cx) + a.vOrg.x,
            Scale(r.bottom - a.wOrg.y, a.vExt.cy, a.wExt.cy) + a.vOrg.y};
    Rect d{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
    // Half-open edges mirror about the full width, without the -1 of L2D(): on a surface 100 wide,
    // 10..30 becomes 70..90, just the pixels that 10..29 map to one by one.
    if (Mirrored()) d = {surface->width - d.right, d.top, surface->width - d.left, d.bottom};
    return d;
}

// The reverse of RectL2D(): mirroring is undone first, and the result is sorted again for negative
// extents.
Rect DcState::RectD2L(const Rect& r) const {
    Rect d = r;
    if (Mirrored()) d = {surface->width - r.right, r.top, surface->width - r.left, r.bottom};
    Point p{Scale(d.left - a.vOrg.x, a.wExt.cx, a.vExt.cx) + a.wOrg.x,
            Scale(d.top - a.vOrg.y, a.wExt.cy, a.vExt.cy) + a.wOrg.y};
    Point q{Scale(d.right - a.vOrg.x, a.wExt.cx, a.vExt.cx) + a.wOrg.x,
            Scale(d.bottom - a.vOrg.y, a.wExt.cy, a.vExt.cy) + a.wOrg.y};
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

// A horizontal logical length in device pixels, never less than 1 so that a thin pen stays
// visible. With 1440 units to 96 pixels, 30 units give 2.
int DcState::WidthL2D(int w) const {
    if (a.wExt.cx == 0) return std::max(1, w);
    return std::max(1, int(std::lround(std::abs(double(w) * a.vExt.cx / a.wExt.cx))));
}

Paint DcState::SolidPaint(COLORREF c) const {
    Paint p;
    p.color = ToPixel(c);
    p.monoTarget = surface && surface->mono;
    // On a monochrome surface the colour is reduced here, once, rather than at each pixel.
    if (p.monoTarget) p.color = ToMono(p.color);
    return p;
}

// Starts from the solid colour and adds the pattern for pattern and hatch brushes. The Paint holds
// a bare pointer to the pattern's surface, so the brush must outlive it.
Paint DcState::BrushPaint(const Brush& b) const {
    Paint p = SolidPaint(b.Color());
    if (const BrushData* d = b.data().get(); d && d->pattern && (d->style == BS_PATTERN || d->style == BS_HATCHED)) {
        p.pattern = d->pattern.get();
        p.orgX = a.brushOrg.x;
        p.orgY = a.brushOrg.y;
        p.patternMono = d->pattern->mono;
        // A hatch draws its lines in the brush's own colour, a pattern brush uses the text colour;
        // both take the background colour for the rest.
        p.fg = ToPixel(d->style == BS_HATCHED ? d->color : a.text);
        p.bg = ToPixel(a.bk);
        // Only hatches leave their gaps unpainted in transparent mode; a pattern brush covers the
        // whole area.
        p.skipBg = d->style == BS_HATCHED && a.bkMode == TRANSPARENT;
    }
    return p;
}

// The paint for outlines. A pen made from a brush takes over that brush's pattern, aligned to the
// brush origin as fills are, so the two meet without a seam.
Paint DcState::PenPaint() const {
    const PenData* d = a.pen.data().get();
    if (!d) return SolidPaint(0);
    if (d->brush) {
        Brush b;
        Paint p = SolidPaint(d->color);
        p.pattern = d->brush->pattern.get();
        p.orgX = a.brushOrg.x;
        p.orgY = a.brushOrg.y;
        p.patternMono = d->brush->pattern && d->brush->pattern->mono;
        p.fg = ToPixel(d->brush->style == BS_HATCHED ? d->brush->color : a.text);
        p.bg = ToPixel(a.bk);
        return p;
    }
    return SolidPaint(d->color);
}

}  // namespace detail

// ---- Construction -----------------------------------------------------------------------------------

DeviceContext::DeviceContext() = default;
// Defaulted in this source file, where DcState is a complete type, as std::unique_ptr needs in
// order to destroy it.
DeviceContext::~DeviceContext() = default;
DeviceContext::DeviceContext(DeviceContext&&) noexcept = default;
DeviceContext& DeviceContext::operator=(DeviceContext&&) noexcept = default;
DeviceContext::DeviceContext(std::unique_ptr<DcState> st) : st_(std::move(st)) {}

// A memory context starts with a 1x1 monochrome bitmap, as in GDI. CreateCompatibleBitmap() on it
// therefore gives a monochrome bitmap until a colour one is selected.
DeviceContext DeviceContext::CreateMemory() {
    auto st = std::make_unique<DcState>();
    st->memory = true;
    st->a.bitmap = Bitmap::Create(1, 1, 1);
    st->surface = st->a.bitmap.surface();
    return DeviceContext(std::move(st));
}

DeviceContext DeviceContext::ForBitmap(const Bitmap& bmp) {
    DeviceContext dc = CreateMemory();
    // A null bitmap leaves the 1x1 monochrome one in place, so the context still has a surface.
    if (!bmp.IsNull()) dc.SelectBitmap(bmp);
    return dc;
}

DeviceContext DeviceContext::CreateDisplay() {
    auto st = std::make_unique<DcState>();
    // A one-pixel colour surface is enough for measuring text and for making compatible colour
    // bitmaps. The memory flag stays off, so SelectBitmap() refuses this context.
    st->surface = std::make_shared<Surface>(1, 1, false, kWhite);
    return DeviceContext(std::move(st));
}

Bitmap CreateCompatibleBitmap(const DeviceContext& dc, int width, int height) {
    bool mono = dc.state() && dc.state()->surface && dc.state()->surface->mono;
    return Bitmap::Create(width, height, mono ? 1 : 32);
}

Window* DeviceContext::GetWindow() const { return st_ && st_->window ? Window::FromHandle(st_->window) : nullptr; }

// ---- Objects ----------------------------------------------------------------------------------------

Pen DeviceContext::SelectPen(const Pen& p) {
    // A null pen is refused and the current one stays; the null result tells the caller that
    // nothing was replaced. SelectBrush() and SelectFont() do the same.
    if (!st_ || p.IsNull()) return {};
    return std::exchange(st_->a.pen, p);
}
Brush DeviceContext::SelectBrush(const Brush& b) {
    if (!st_ || b.IsNull()) return {};
    return std::exchange(st_->a.brush, b);
}
Font DeviceContext::SelectFont(const Font& f) {
    if (!st_ || f.IsNull()) return {};
    Font old = std::exchange(st_->a.font, f);
    // An empty font slot stands for the system font. The stock font is returned in its place,
    // because handing a null font back later would be refused and the old state could not be
    // restored.
    return old.IsNull() ? Font::Stock(SYSTEM_FONT) : old;
}
Bitmap DeviceContext::SelectBitmap(const Bitmap& b) {
    if (!st_ || !st_->memory || b.IsNull()) return {};
    Bitmap old = std::exchange(st_->a.bitmap, b);
    // The surface must follow the bitmap, and the cached clip rectangles belong to the old
    // surface, even if both have the same size.
    st_->surface = b.surface();
    st_->ClipChanged();
    return old;
}
Pen DeviceContext::CurrentPen() const { return st_ ? st_->a.pen : Pen(); }
Brush DeviceContext::CurrentBrush() const { return st_ ? st_->a.brush : Brush(); }
Font DeviceContext::CurrentFont() const {
    if (!st_) return {};
    return st_->a.font.IsNull() ? Font::Stock(SYSTEM_FONT) : st_->a.font;
}
Bitmap DeviceContext::CurrentBitmap() const { return st_ && st_->memory ? st_->a.bitmap : Bitmap(); }

// Pushes a copy of the attributes and returns the depth, counted from 1, which RestoreDC() accepts
// as its argument; 0 means failure.
int DeviceContext::SaveDC() {
    if (!st_) return 0;
    st_->saved.push_back(st_->a);
    return int(st_->saved.size());
}

bool DeviceContext::RestoreDC(int saved) {
    if (!st_) return false;
    int n = int(st_->saved.size());
    // Negative values count back from the newest entry, positive ones name a depth. With three
    // entries saved, -1 gives index 2 and 1 gives index 0; 0 gives -1 and is refused.
    int idx = saved < 0 ? n + saved : saved - 1;
    if (idx < 0 || idx >= n) return false;
    st_->a = st_->saved[size_t(idx)];
    // The restored entry is dropped together with those saved after it, so a level can be restored
    // only once.
    st_->saved.resize(size_t(idx));
    // The surface isn't among the saved attributes and has to be taken again from the restored
    // bitmap.
    if (st_->memory && !st_->a.bitmap.IsNull()) st_->surface = st_->a.bitmap.surface();
    st_->ClipChanged();
    return true;
}

// ---- Attributes -------------------------------------------------------------------------------------

int DeviceContext::SetROP2(int mode) {
    // Valid modes start at 1, so the 0 returned for a bad mode can't be mistaken for a previous
    // one.
    if (!st_ || mode < R2_BLACK || mode > R2_WHITE) return 0;
    return std::exchange(st_->a.rop2, mode);
}
int DeviceContext::GetROP2() const { return st_ ? st_->a.rop2 : 0; }
COLORREF DeviceContext::SetTextColor(COLORREF c) {
    // Only the three colour bytes are kept, so a stored colour can't equal CLR_INVALID, the answer
    // for a context without state.
    return st_ ? std::exchange(st_->a.text, c & 0xFFFFFFu) : CLR_INVALID;
}
COLORREF DeviceContext::GetTextColor() const { return st_ ? st_->a.text : CLR_INVALID; }
COLORREF DeviceContext::SetBkColor(COLORREF c) { return st_ ? std::exchange(st_->a.bk, c & 0xFFFFFFu) : CLR_INVALID; }
COLORREF DeviceContext::GetBkColor() const { return st_ ? st_->a.bk : CLR_INVALID; }
int DeviceContext::SetBkMode(int mode) {
    // Any other value is refused and the current mode stays; 0 is neither of the two modes, so it
    // marks the failure.
    if (!st_ || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(st_->a.bkMode, mode);
}
int DeviceContext::GetBkMode() const { return st_ ? st_->a.bkMode : 0; }
int DeviceContext::SetPolyFillMode(int mode) {
    if (!st_ || (mode != ALTERNATE && mode != WINDING)) return 0;
    return std::exchange(st_->a.polyFill, mode);
}
int DeviceContext::SetStretchBltMode(int mode) {
    if (!st_ || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return std::exchange(st_->a.stretch, mode);
}
uint32_t DeviceContext::SetTextAlign(uint32_t align) { return st_ ? std::exchange(st_->a.align, align) : 0xFFFFFFFFu; }
uint32_t DeviceContext::GetTextAlign() const { return st_ ? st_->a.align : 0xFFFFFFFFu; }
Point DeviceContext::SetBrushOrg(Point org) { return st_ ? std::exchange(st_->a.brushOrg, org) : Point{}; }
uint32_t DeviceContext::SetLayout(uint32_t layout) {
    if (!st_) return 0xFFFFFFFFu;
    // Only the flag changes: origins, extents and pixels already drawn stay, and the conversions
    // take the new layout into account from the next call on.
    return std::exchange(st_->a.layout, layout);
}
uint32_t DeviceContext::GetLayout() const { return st_ ? st_->a.layout : 0xFFFFFFFFu; }

// ---- Mapping ----------------------------------------------------------------------------------------

static void FixIsotropic(DcAttrs& a) {
    // Makes both axes scale alike by shrinking the viewport extent of the larger scale, keeping
    // its sign. A window of 100 x 100 on a viewport of 400 x 200 scales by 4 and 2, so the
    // viewport becomes 200 x 200. A zero extent has no scale and is left alone.
    if (a.mapMode != MM_ISOTROPIC || a.wExt.cx == 0 || a.wExt.cy == 0 || a.vExt.cx == 0 || a.vExt.cy == 0) return;
    double sx = std::abs(double(a.vExt.cx) / a.wExt.cx), sy = std::abs(double(a.vExt.cy) / a.wExt.cy);
    if (sx > sy) {
        int v = int(std::lround(std::abs(double(a.wExt.cx)) * sy));
        a.vExt.cx = a.vExt.cx < 0 ? -v : v;
    } else if (sy > sx) {
        int v = int(std::lround(std::abs(double(a.wExt.cy)) * sx));
        a.vExt.cy = a.vExt.cy < 0 ? -v : v;
    }
}

int DeviceContext::SetMapMode(int mode) {
    if (!st_ || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    DcAttrs& a = st_->a;
    int old = std::exchange(a.mapMode, mode);
    // The fixed modes set perInch logical units against 96 pixels. The negative height makes y
    // grow upwards, so RectL2D() must sort its corners.
    auto fixed = [&](int perInch) {
        a.wExt = {perInch, perInch};
        a.vExt = {96, -96};
    };
    switch (mode) {
        case MM_TEXT:
            a.wExt = {1, 1};
            a.vExt = {1, 1};
            break;
        case MM_LOMETRIC: fixed(254); break;
        case MM_HIMETRIC: fixed(2540); break;
        case MM_LOENGLISH: fixed(100); break;
        case MM_HIENGLISH: fixed(1000); break;
        case MM_TWIPS: fixed(1440); break;
        // Isotropic mode keeps the extents in force and only evens them out; anisotropic mode
        // below takes them over unchanged.
        case MM_ISOTROPIC: FixIsotropic(a); break;
        default: break;
    }
    return old;
}
int DeviceContext::GetMapMode() const { return st_ ? st_->a.mapMode : 0; }

Size DeviceContext::SetWindowExt(Size ext) {
    if (!st_) return {};
    Size old = st_->a.wExt;
    // In the other modes the extents belong to the mode, and the call is ignored though the
    // current extent is still returned. Zero extents are refused because the conversions divide by
    // them.
    if ((st_->a.mapMode == MM_ISOTROPIC || st_->a.mapMode == MM_ANISOTROPIC) && ext.cx != 0 && ext.cy != 0) {
        st_->a.wExt = ext;
        // The correction alters the viewport extent and only ever shrinks it. In isotropic mode
        // set the window extent first and the viewport extent last, or the viewport keeps a size
        // cut down for the old window extent.
        FixIsotropic(st_->a);
    }
    return old;
}
Size DeviceContext::SetViewportExt(Size ext) {
    if (!st_) return {};
    Size old = st_->a.vExt;
    if ((st_->a.mapMode == MM_ISOTROPIC || st_->a.mapMode == MM_ANISOTROPIC) && ext.cx != 0 && ext.cy != 0) {
        st_->a.vExt = ext;
        // Equal scaling may shrink the extent just set, so GetViewportExt() can answer less than
        // was asked for.
        FixIsotropic(st_->a);
    }
    return old;
}
// The origins, unlike the extents, can be set in every mapping mode.
Point DeviceContext::SetWindowOrg(Point org) { return st_ ? std::exchange(st_->a.wOrg, org) : Point{}; }
Point DeviceContext::SetViewportOrg(Point org) { return st_ ? std::exchange(st_->a.vOrg, org) : Point{}; }
Point DeviceContext::OffsetViewportOrg(int dx, int dy) {
    if (!st_) return {};
    Point old = st_->a.vOrg;
    // The offset is in device pixels and adds to the origin, so repeated calls accumulate.
    st_->a.vOrg = {old.x + dx, old.y + dy};
    return old;
}
Size DeviceContext::GetWindowExt() const { return st_ ? st_->a.wExt : Size{}; }
Size DeviceContext::GetViewportExt() const { return st_ ? st_->a.vExt : Size{}; }
Point DeviceContext::GetWindowOrg() const { return st_ ? st_->a.wOrg : Point{}; }
Point DeviceContext::GetViewportOrg() const { return st_ ? st_->a.vOrg : Point{}; }
void DeviceContext::LPtoDP(std::span<Point> pts) const {
    if (st_)
        for (Point& p : pts) p = st_->L2D(p);
}
void DeviceContext::DPtoLP(std::span<Point> pts) const {
    if (st_)
        for (Point& p : pts) p = st_->D2L(p);
}
Point DeviceContext::LPtoDP(Point p) const { return st_ ? st_->L2D(p) : p; }
Point DeviceContext::DPtoLP(Point p) const { return st_ ? st_->D2L(p) : p; }

// ---- Clipping ---------------------------------------------------------------------------------------

static int TypeOf(const QRegion& r) {
    // Counts rectangles, so an L-shaped area, which needs two, is already complex.
    return r.rectCount() == 0 ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Surface and selected clip only. The system region is left out, so the clip calls report on the
// caller's own clip; GetClipBox() adds it separately.
static QRegion Effective(DcState& st) {
    QRegion r(0, 0, st.surface ? st.surface->width : 0, st.surface ? st.surface->height : 0);
    if (st.a.clip) r &= *st.a.clip;
    return r;
}

// The region is taken in device coordinates, without the mapping that the rectangle calls below
// apply. Null removes the clip, which isn't the same as an empty region: that one blocks all
// drawing.
int DeviceContext::SelectClipRgn(const Region* rgn) {
    if (!st_) return RGN_ERROR;
    if (rgn)
        st_->a.clip = rgn->data().r;
    else
        st_->a.clip.reset();
    st_->ClipChanged();
    return TypeOf(Effective(*st_));
}

int DeviceContext::IntersectClipRect(const Rect& logical) {
    if (!st_) return RGN_ERROR;
    // Without a clip the surface's rectangle is the starting point. What gets stored is a fixed
    // region, so it doesn't grow if a larger bitmap is selected later.
    QRegion cur = st_->a.clip
                      ? *st_->a.clip
                      : QRegion(0, 0, st_->surface ? st_->surface->width : 0, st_->surface ? st_->surface->height : 0);
    Rect d = st_->RectL2D(logical);
    // An empty rectangle leaves an empty clip, and nothing can be drawn until the clip is replaced
    // or restored.
    st_->a.clip = cur.intersected(d.IsEmpty() ? QRegion() : QRegion(ToQ(d)));
    st_->ClipChanged();
    return TypeOf(Effective(*st_));
}

int DeviceContext::ExcludeClipRect(const Rect& logical) {
    if (!st_) return RGN_ERROR;
    QRegion cur = st_->a.clip
                      ? *st_->a.clip
                      : QRegion(0, 0, st_->surface ? st_->surface->width : 0, st_->surface ? st_->surface->height : 0);
    Rect d = st_->RectL2D(logical);
    // An empty rectangle removes nothing, but the clip still becomes an explicit region.
    if (!d.IsEmpty()) cur = cur.subtracted(QRegion(ToQ(d)));
    st_->a.clip = cur;
    st_->ClipChanged();
    return TypeOf(Effective(*st_));
}

// The bounding box of what can be drawn, in logical units. The returned type describes the region
// itself: two separate rectangles report complex although the box is one.
int DeviceContext::GetClipBox(Rect* logical) const {
    if (!st_) return RGN_ERROR;
    QRegion r = Effective(*st_);
    if (st_->system) r &= *st_->system;
    QRect b = r.boundingRect();
    // Width and height are added to the corner because QRect's own right and bottom are inclusive.
    Rect d = b.isEmpty() ? Rect{} : Rect{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
    if (logical) *logical = d.IsEmpty() ? Rect{} : st_->RectD2L(d);
    return TypeOf(r);
}

bool DeviceContext::PtVisible(Point logical) const {
    if (!st_) return false;
    Point d = st_->L2D(logical);
    for (const Rect& r : st_->ClipRects())
        if (r.Contains(d)) return true;
    return false;
}

// ---- Lines ------------------------------------------------------------------------------------------

namespace {

// The current pen as the drawing code needs it. The defaults describe a missing pen, for which
// PenOf() returns them untouched.
struct PenInfo {
    bool null = true;
    int width = 1;  // device pixels
    uint32_t style = PS_SOLID;
};

PenInfo PenOf(const DcState& st) {
    PenInfo pi;
    const PenData* d = st.a.pen.data().get();
    if (!d || d->Kind() == PS_NULL) return pi;
    pi.null = false;
    pi.style = d->style;
    // Widths 0 and 1 mean one device pixel at any scale; only wider pens grow with the mapping.
    pi.width = d->width <= 1 ? 1 : st.WidthL2D(d->width);
    return pi;
}

// One cosmetic (1 pixel) segment in the pen's paint fg (taken once for a whole path); the style index
// continues across segments through *index.
void ThinSegment(DcState& st, Raster& r, Point a, Point b, const PenInfo& pi, const Paint& fg, int* index) {
    // An empty dash pattern means a solid line, for which the style index doesn't matter and stays
    // as it was.
    auto dashes = DashPattern(pi.style);
    if (dashes.empty()) {
        r.ThinLine(a, b, fg);
        return;
    }
    // The gaps of a dashed line are filled with the background colour in opaque mode and left
    // alone in transparent mode.
    Paint bg = st.SolidPaint(st.a.bk);
    bool opaque = st.a.bkMode == OPAQUE;
    // The dash position goes on from the previous segment: after one that visited 10 pixels the
    // next starts at index 10, so corners don't restart the pattern.
    int base = *index;
    int steps = 0;
    WalkLine(a, b, [&](int x, int y, int i) {
        if (DashOn(dashes, base + i))
            r.Pixel(x, y, fg);
        else if (opaque)
            r.Pixel(x, y, bg);
        steps = i + 1;
    });
    *index = base + steps;
}

// The half-open box round the points, with a margin for the pen's width. At least one point is
// required, since the start values form an inverted box; StrokePath() has checked for that.
Rect PathBox(std::span<const Point> pts, int width) {
    Rect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (Point p : pts) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x + 1);
        b.bottom = std::max(b.bottom, p.y + 1);
    }
    b.Inflate(width + 2, width + 2);
    return b;
}

// Draws a device-space path with the current pen, each pixel once for wide pens.
void StrokePath(DcState& st, std::span<const Point> dev, bool closed) {
    PenInfo pi = PenOf(st);
    // A null pen is a normal case that draws nothing, not an error.
    if (pi.null || dev.empty() || !st.surface) return;
    Raster r(*st.surface, st.ClipRects(), st.a.rop2);
    if (pi.width <= 1) {
        const Paint fg = st.PenPaint();
        if (DashPattern(pi.style).empty()) {
            // Solid: no style index to carry, so a long polyline is a plain loop of lines.
            for (size_t i = 0; i + 1 < dev.size(); ++i) r.ThinLine(dev[i], dev[i + 1], fg);
            // A single point has no closing line.
            if (closed && dev.size() > 1) r.ThinLine(dev.back(), dev.front(), fg);
        } else {
            int index = 0;
            for (size_t i = 0; i + 1 < dev.size(); ++i) ThinSegment(st, r, dev[i], dev[i + 1], pi, fg, &index);
            if (closed && dev.size() > 1) ThinSegment(st, r, dev.back(), dev.front(), pi, fg, &index);
        }
    } else if (Rop2Idempotent(st.a.rop2)) {
        // Pixels the pieces share come out as if written once: no coverage mask needed.
        const Rect box = Rect::Intersect(PathBox(dev, pi.width), r.ClipBounds());
        if (box.IsEmpty()) return;
        const Paint paint = st.PenPaint();
        StrokeWide(dev, closed, pi.width, pi.style, box.top, box.bottom,
                   [&](int y, int x0, int x1) { r.Span(y, x0, x1, paint); });
    } else {
        // With operations such as XOR, a pixel where two pieces overlap would be written twice and
        // cancel itself. The pieces are therefore gathered in a mask first, which is then painted
        // in one go.
        Coverage cov(Rect::Intersect(PathBox(dev, pi.width), r.ClipBounds()));
        if (cov.Box().IsEmpty()) return;
        StrokeWide(cov, dev, closed, pi.width, pi.style);
        cov.Flush(r, st.PenPaint(), nullptr);
    }
    // Reports the area actually written, collected by the raster, rather than the whole path box.
    st.Touched(r.Dirty());
}

}  // namespace

// The position is kept in logical units and converted only when a line is drawn, so a mapping
// change in between moves the start point as well.
Point DeviceContext::MoveTo(int x, int y) {
    if (!st_) return {};
    return std::exchange(st_->a.cp, Point{x, y});
}
Point DeviceContext::GetCurrentPosition() const { return st_ ? st_->a.cp : Point{}; }

bool DeviceContext::LineTo(int x, int y) {
    if (!st_) return false;
    Point dev[2] = {st_->L2D(st_->a.cp), st_->L2D({x, y})};
    // The position advances even if the pen is null or the line is clipped away.
    st_->a.cp = {x, y};
    StrokePath(*st_, std::span<const Point>(dev, 2), false);
    return true;
}

// Neither uses nor moves the current position, in contrast to PolylineTo().
bool DeviceContext::Polyline(std::span<const Point> pts) {
    if (!st_ || pts.size() < 2) return false;
    std::vector<Point> dev(pts.begin(), pts.end());
    for (Point& p : dev) p = st_->L2D(p);
    StrokePath(*st_, dev, false);
    return true;
}

bool DeviceContext::PolylineTo(std::span<const Point> pts) {
    if (!st_ || pts.empty()) return false;
    // The path begins at the current position, so one given point is enough for a line.
    std::vector<Point> dev{st_->L2D(st_->a.cp)};
    for (Point p : pts) dev.push_back(st_->L2D(p));
    st_->a.cp = pts.back();
    StrokePath(*st_, dev, false);
    return true;
}

bool DeviceContext::Polygon(std::span<const Point> pts) {
    if (!st_ || pts.size() < 2 || !st_->surface) return false;
    std::vector<Point> dev(pts.begin(), pts.end());
    for (Point& p : dev) p = st_->L2D(p);
    // The interior goes first so that the outline lies on top of it. A hollow brush skips the
    // fill, and the outline is still drawn.
    if (st_->a.brush.Style() != BS_NULL) {
        Raster r(*st_->surface, st_->ClipRects(), st_->a.rop2);
        std::vector<PointF> c;
        for (Point p : dev) c.push_back({double(p.x), double(p.y)});
        if (st_->Mirrored())
            for (PointF& p : c) p.x += 1;  // mirrored corners keep the same pixels
        std::vector<PointF> one[1] = {c};
        Rect cb = r.ClipBounds();
        Paint paint = st_->BrushPaint(st_->a.brush);
        // The fill mode matters only where the outline crosses or overlaps itself, as in a
        // five-pointed star, whose centre stays open in ALTERNATE mode.
        ScanPolygon(one, st_->a.polyFill, cb.top, cb.bottom, [&](int y, int x0, int x1) { r.Span(y, x0, x1, paint); });
        st_->Touched(r.Dirty());
    }
    // Closing the path adds the edge from the last point to the first, so callers needn't repeat
    // the first point.
    StrokePath(*st_, dev, true);
    return true;
}

// ---- Shapes -----------------------------------------------------------------------------------------

namespace {

// Tells ShapeRow() which outline to compute for a row; the corner sizes that go with it matter for
// the rounded kind.
enum ShapeKind { kRect = 0, kEllipse = 1, kRound = 2 };

// Angular filter for arcs and pies (counter-clockwise as seen on the screen).
struct ArcFilter {
    // While off, every pixel passes, which is how full ellipses and rectangles share the code for
    // arcs.
    bool on = false;
    double cx = 0, cy = 0, start = 0, sweep = 0;
    bool Inside(int x, int y) const {
        if (!on) return true;
        // Tests the pixel's centre, hence the halves; y is negated because it grows downwards on
        // the device while the angle runs counter-clockwise.
        double ang = std::atan2(-(y + 0.5 - cy), x + 0.5 - cx);
        // Both angles lie within -pi..pi, so their difference is at least -2 pi; adding 4 pi keeps
        // fmod's argument positive and the result within 0..2 pi.
        double d = std::fmod(ang - start + 4 * M_PI, 2 * M_PI);
        return d <= sweep;
    }
};

// Cuts a row into the runs inside the angle. One row can give two runs, for example where the open
// mouth of a pie lies between them.
void SpanFiltered(Raster& r, int y, int x0, int x1, const Paint& p, const ArcFilter& f) {
    if (!f.on) {
        r.Span(y, x0, x1, p);
        return;
    }
    int s = x0;
    while (s < x1) {
        while (s < x1 && !f.Inside(s, y)) ++s;
        int e = s;
        while (e < x1 && f.Inside(e, y)) ++e;
        if (s < e) r.Span(y, s, e, p);
        s = e;
    }
}

// Fills the interior with the brush and the outline with the pen, both exactly once per pixel.
// outlineOnly: arcs (no fill).
void DrawShape(DcState& st, ShapeKind kind, Rect dev, int ew, int eh, const ArcFilter& filter, bool fill,
               bool outline) {
    if (!st.surface) return;
    // Works with two nested shapes: the brush fills the inner one and the pen covers what lies
    // between inner and outer. As the two areas don't overlap, XOR modes come out right along the
    // border.
    PenInfo pi = PenOf(st);
    Rect outer, inner;
    if (pi.null) {
        // GDI draws the interior one pixel smaller when there is no pen.
        outer = inner = {dev.left, dev.top, dev.right - 1, dev.bottom - 1};
    } else {
        int w = pi.width;
        // An inside frame grows inwards only, so the shape never leaves its rectangle however wide
        // the pen is.
        if ((pi.style & PS_STYLE_MASK) == PS_INSIDEFRAME) {
            outer = dev;
            inner = {dev.left + w, dev.top + w, dev.right - w, dev.bottom - w};
        } else {
            // Other pens are centred on the border pixels. For left 10, right 50 and a width of 3
            // the outer shape spans 9..51 and the inner one 12..48, which leaves three columns on
            // either side, round pixels 10 and 49.
            outer = {dev.left - w / 2, dev.top - w / 2, dev.right - 1 + (w + 1) / 2, dev.bottom - 1 + (w + 1) / 2};
            inner = {dev.left + (w + 1) / 2, dev.top + (w + 1) / 2, dev.right - 1 - w / 2, dev.bottom - 1 - w / 2};
        }
    }
    // The corner ellipse of the inner shape shrinks by the pen's inset on both sides, so that the
    // inner curve runs parallel to the outer one.
    int iew = ew - 2 * (inner.left - outer.left), ieh = eh - 2 * (inner.top - outer.top);
    Raster r(*st.surface, st.ClipRects(), st.a.rop2);
    Rect cb = r.ClipBounds();
    if (fill && st.a.brush.Style() != BS_NULL && !inner.IsEmpty()) {
        Paint bp = st.BrushPaint(st.a.brush);
        // Rows outside the clip's bounds are skipped up front, which keeps huge shapes cheap when
        // little of them is visible.
        for (int y = std::max(inner.top, cb.top); y < std::min(inner.bottom, cb.bottom); ++y) {
            int x0, x1;
            if (ShapeRow(kind, inner, iew, ieh, y, &x0, &x1)) SpanFiltered(r, y, x0, x1, bp, filter);
        }
    }
    if (outline && !pi.null) {
        auto dashes = DashPattern(pi.style);
        if (kind == kRect && pi.width == 1 && !dashes.empty() && !filter.on) {
            // Styled frames follow the path so dots run round the rectangle.
            st.Touched(r.Dirty());
            // The path names pixels, not edges, so the right and bottom corners lie one before the
            // half-open bounds.
            Point path[4] = {{dev.left, dev.top},
                             {dev.right - 1, dev.top},
                             {dev.right - 1, dev.bottom - 1},
                             {dev.left, dev.bottom - 1}};
            StrokePath(st, path, true);
            return;
        }
        Paint pp = st.PenPaint();
        for (int y = std::max(outer.top, cb.top); y < std::min(outer.bottom, cb.bottom); ++y) {
            int o0, o1, i0, i1;
            if (!ShapeRow(kind, outer, ew, eh, y, &o0, &o1)) continue;
            // Where the row also crosses the inner shape, the pen covers only the pieces left and
            // right of it; in the rows above and below it covers the full width.
            if (!inner.IsEmpty() && ShapeRow(kind, inner, iew, ieh, y, &i0, &i1) && i0 < i1) {
                // Rounding may let the inner row stick out past the outer one; the limits keep the
                // pen's two pieces within the outline.
                i0 = std::max(i0, o0);
                i1 = std::min(i1, o1);
                SpanFiltered(r, y, o0, i0, pp, filter);
                SpanFiltered(r, y, i1, o1, pp, filter);
            } else {
                SpanFiltered(r, y, o0, o1, pp, filter);
            }
        }
    }
    st.Touched(r.Dirty());
}

}  // namespace

bool DeviceContext::Rectangle(int l, int t, int r, int b) {
    if (!st_) return false;
    // RectL2D() sorts the corners, so they may be given in any order.
    DrawShape(*st_, kRect, st_->RectL2D({l, t, r, b}), 0, 0, {}, true, true);
    return true;
}

bool DeviceContext::RoundRect(int l, int t, int r, int b, int ew, int eh) {
    if (!st_) return false;
    Rect d = st_->RectL2D({l, t, r, b});
    // The vertical corner size is made positive because the y extent is negative in the metric and
    // inch modes.
    DrawShape(*st_, kRound, d, st_->WidthL2D(ew), std::abs(Scale(eh, st_->a.vExt.cy, st_->a.wExt.cy)), {}, true, true);
    return true;
}

bool DeviceContext::Ellipse(int l, int t, int r, int b) {
    if (!st_) return false;
    DrawShape(*st_, kEllipse, st_->RectL2D({l, t, r, b}), 0, 0, {}, true, true);
    return true;
}

// The two points only give directions from the ellipse's centre; how far away they lie doesn't
// matter.
static ArcFilter MakeArc(const DcState& st, const Rect& dev, int xs, int ys, int xe, int ye) {
    ArcFilter f;
    Point s = st.L2D({xs, ys}), e = st.L2D({xe, ye});
    f.cx = (dev.left + dev.right) / 2.0;
    f.cy = (dev.top + dev.bottom) / 2.0;
    f.start = std::atan2(-(s.y - f.cy), s.x - f.cx);
    double end = std::atan2(-(e.y - f.cy), e.x - f.cx);
    // Counter-clockwise from start to end, brought into 0..2 pi: from the right (0) to the top
    // (pi/2) is a quarter turn, from the top to the right three quarters.
    f.sweep = std::fmod(end - f.start + 4 * M_PI, 2 * M_PI);
    f.on = f.sweep > 1e-12;  // same radial: the whole ellipse
    if (st.Mirrored() && f.on) {
        // Mirroring turns the direction round: on the device the arc runs from the end radial.
        f.start = end;
        f.sweep = std::fmod(std::atan2(-(s.y - f.cy), s.x - f.cx) - end + 4 * M_PI, 2 * M_PI);
    }
    return f;
}

bool DeviceContext::Arc(int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    if (!st_) return false;
    Rect d = st_->RectL2D({l, t, r, b});
    // An arc is the outline pass of an ellipse limited by the filter, with no interior.
    DrawShape(*st_, kEllipse, d, 0, 0, MakeArc(*st_, d, xs, ys, xe, ye), false, true);
    return true;
}

bool DeviceContext::Pie(int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    if (!st_) return false;
    Rect d = st_->RectL2D({l, t, r, b});
    ArcFilter f = MakeArc(*st_, d, xs, ys, xe, ye);
    DrawShape(*st_, kEllipse, d, 0, 0, f, true, true);
    // Points on the same radial give the whole ellipse, which has no radii to draw.
    if (f.on) {
        // The two radii from the centre to the arc's ends.
        double a = d.Width() / 2.0, bb = d.Height() / 2.0;
        Point c{int(std::floor(f.cx)), int(std::floor(f.cy))};
        // The point at the start angle on the ellipse; the half taken off turns a position between
        // pixel edges into a pixel index.
        Point p1{int(std::lround(f.cx + a * std::cos(f.start) - 0.5)),
                 int(std::lround(f.cy - bb * std::sin(f.start) - 0.5))};
        double e = f.start + f.sweep;
        Point p2{int(std::lround(f.cx + a * std::cos(e) - 0.5)), int(std::lround(f.cy - bb * std::sin(e) - 0.5))};
        // One path through the centre instead of two lines, so that the radii join there and the
        // centre pixel isn't drawn separately for each.
        Point path[3] = {p1, c, p2};
        StrokePath(*st_, path, false);
    }
    return true;
}

// ---- Fills with an explicit brush and pattern operations --------------------------------------------

namespace {

// Calls fn(y, x0, x1) for every clipped span of a device rectangle.
template <class F>
void ForClipped(DcState& st, const Rect& dev, F fn) {
    // The rectangles of a QRegion don't overlap, so no pixel is visited twice; operations that
    // read the destination depend on that.
    for (const Rect& c : st.ClipRects()) {
        Rect r = Rect::Intersect(c, dev);
        if (r.IsEmpty()) continue;
        for (int y = r.top; y < r.bottom; ++y) fn(y, r.left, r.right);
    }
}

// Applies a ternary raster operation without a source, passing 0 in its place. The code is the
// operation's byte, such as 0xF0 for a plain copy of the brush.
void PatRect(DcState& st, const Rect& dev, uint8_t code, const Paint& pat) {
    if (!st.surface || dev.IsEmpty()) return;
    Rect dirty{};
    ForClipped(st, dev, [&](int y, int x0, int x1) {
        uint32_t* row = st.surface->Row(y);
        // Pixels in the gaps of a transparent hatch are passed over and keep what was there.
        for (int x = x0; x < x1; ++x)
            if (!pat.Skips(x, y)) row[x] = Rop3(code, pat.At(x, y), 0, row[x]);
        dirty = Rect::Union(dirty, {x0, y, x1, y + 1});
    });
    // One union of the rows is reported, so areas lying between separate clip rectangles may be
    // included.
    st.Touched(dirty);
}

}  // namespace

bool DeviceContext::FillRect(const Rect& rc, const Brush& brush) {
    if (!st_ || brush.IsNull()) return false;
    // A hollow brush is valid and paints nothing, which counts as success; only a null brush
    // object is a failure.
    if (brush.Style() == BS_NULL) return true;
    // The operation is fixed, so the mode set with SetROP2() has no effect on fills made here.
    PatRect(*st_, st_->RectL2D(rc), 0xF0, st_->BrushPaint(brush));
    return true;
}

bool DeviceContext::FrameRect(const Rect& rc, const Brush& brush) {
    if (!st_ || brush.IsNull()) return false;
    if (brush.Style() == BS_NULL) return true;
    Rect d = st_->RectL2D(rc);
    if (d.IsEmpty()) return true;
    Paint p = st_->BrushPaint(brush);
    // The frame is one device pixel thick at any scale, because the edges are taken after the
    // conversion.
    PatRect(*st_, {d.left, d.top, d.right, d.top + 1}, 0xF0, p);
    if (d.Height() > 1) PatRect(*st_, {d.left, d.bottom - 1, d.right, d.bottom}, 0xF0, p);
    if (d.Height() > 2) {
        // The sides leave out the top and bottom rows already painted, and a frame one pixel wide
        // gets a single side.
        PatRect(*st_, {d.left, d.top + 1, d.left + 1, d.bottom - 1}, 0xF0, p);
        if (d.Width() > 1) PatRect(*st_, {d.right - 1, d.top + 1, d.right, d.bottom - 1}, 0xF0, p);
    }
    return true;
}

bool DeviceContext::InvertRect(const Rect& rc) {
    if (!st_) return false;
    // 0x55 is the inversion of the destination and uses no brush, so an empty Paint will do.
    PatRect(*st_, st_->RectL2D(rc), 0x55, Paint{});
    return true;
}

bool DeviceContext::PatBlt(int x, int y, int w, int h, uint32_t rop) {
    if (!st_) return false;
    // The operation's byte sits in bits 16 to 23: PATCOPY, 0x00F00021, gives 0xF0.
    uint8_t code = uint8_t(rop >> 16);
    // There is no source here, so codes that need one, such as that of SRCCOPY, are refused before
    // anything is drawn.
    if (Rop3UsesSource(code)) return false;
    PatRect(*st_, st_->RectL2D({x, y, x + w, y + h}), code, st_->BrushPaint(st_->a.brush));
    return true;
}

// Inverts every other pixel along the border. Drawing the same rectangle again with the same
// mapping and clip brings the old colours back, which is how a focus mark is removed.
bool DeviceContext::DrawFocusRect(const Rect& rc) {
    if (!st_ || !st_->surface) return false;
    Rect d = st_->RectL2D(rc);
    if (d.IsEmpty()) return true;
    Rect dirty{};
    // The dots depend on the device position alone, not on the rectangle's corner, so a second
    // call meets the same pixels. The alpha bits are kept set after the inversion.
    auto row = [&](int y, int x0, int x1) {
        ForClipped(*st_, {x0, y, x1, y + 1}, [&](int yy, int a, int b) {
            uint32_t* px = st_->surface->Row(yy);
            for (int x = a; x < b; ++x)
                if (((x + yy) & 1) == 0) px[x] = ~px[x] | kOpaque;
            dirty = Rect::Union(dirty, {a, yy, b, yy + 1});
        });
    };
    row(d.top, d.left, d.right);
    if (d.Height() > 1) row(d.bottom - 1, d.left, d.right);
    // The sides run between the first and last rows only; a corner inverted twice would vanish.
    for (int y = d.top + 1; y < d.bottom - 1; ++y) {
        row(y, d.left, d.left + 1);
        if (d.Width() > 1) row(y, d.right - 1, d.right);
    }
    st_->Touched(dirty);
    return true;
}

bool DeviceContext::Draw3dRect(const Rect& rc, COLORREF topLeft, COLORREF bottomRight) {
    if (!st_) return false;
    Brush tl = Brush::CreateSolid(topLeft), br = Brush::CreateSolid(bottomRight);
    // The top and left lines stop one short, so the top-right and bottom-left corners take the
    // second colour. The lines are one logical unit thick and scale with the mapping, unlike those
    // of FrameRect().
    FillRect({rc.left, rc.top, rc.right - 1, rc.top + 1}, tl);
    FillRect({rc.left, rc.top, rc.left + 1, rc.bottom - 1}, tl);
    FillRect({rc.right - 1, rc.top, rc.right, rc.bottom}, br);
    FillRect({rc.left, rc.bottom - 1, rc.right, rc.bottom}, br);
    return true;
}

COLORREF DeviceContext::SetPixel(int x, int y, COLORREF c) {
    if (!st_ || !st_->surface) return CLR_INVALID;
    Point d = st_->L2D({x, y});
    for (const Rect& r : st_->ClipRects()) {
        if (!r.Contains(d)) continue;
        uint32_t p = ToPixel(c);
        // A monochrome surface can hold only black or white, so the colour returned below may
        // differ from the one asked for.
        if (st_->surface->mono) p = ToMono(p);
        st_->surface->Row(d.y)[d.x] = p;
        st_->Touched({d.x, d.y, d.x + 1, d.y + 1});
        return ToColorRef(p);
    }
    // A pixel outside the clip is not written, and the caller learns of it through CLR_INVALID.
    return CLR_INVALID;
}

COLORREF DeviceContext::GetPixel(int x, int y) const {
    if (!st_ || !st_->surface) return CLR_INVALID;
    Point d = st_->L2D({x, y});
    // Reading obeys the clip as well: a pixel that exists but is clipped away answers CLR_INVALID.
    for (const Rect& r : st_->ClipRects())
        if (r.Contains(d)) return ToColorRef(st_->surface->Row(d.y)[d.x]);
    return CLR_INVALID;
}

bool DeviceContext::AllPixelsAre(const Rect& rc, COLORREF c) const {
    if (!st_ || !st_->surface || rc.right <= rc.left || rc.bottom <= rc.top) return false;
    const Rect d = st_->RectL2D(rc);
    if (d.right <= d.left || d.bottom <= d.top) return false;
    // The area must lie in a single clip rectangle. One spread over two of them answers false even
    // if its pixels match, so false means "not proven", not "different".
    bool inside = false;
    for (const Rect& r : st_->ClipRects())
        if (d.left >= r.left && d.top >= r.top && d.right <= r.right && d.bottom <= r.bottom) {
            inside = true;
            break;
        }
    if (!inside) return false;
    // Compared in the surface's own order, alpha aside.
    const uint32_t want = ToPixel(c) & 0xFFFFFFu;
    for (int y = d.top; y < d.bottom; ++y) {
        const uint32_t* row = st_->surface->Row(y);
        for (int x = d.left; x < d.right; ++x)
            if ((row[x] & 0xFFFFFFu) != want) return false;
    }
    return true;
}

bool DeviceContext::DrawIcon(int x, int y, const Icon& icon) {
    if (!st_ || !st_->surface || icon.IsNull()) return false;
    Point d = st_->L2D({x, y});
    const Surface& col = *icon.color().surface();
    const Surface* mask = icon.mask().IsNull() ? nullptr : icon.mask().surface().get();
    // Only the corner goes through the mapping; the icon keeps its size in device pixels at any
    // scale.
    Rect dev{d.x, d.y, d.x + col.width, d.y + col.height};
    Rect dirty{};
    ForClipped(*st_, dev, [&](int yy, int x0, int x1) {
        uint32_t* row = st_->surface->Row(yy);
        for (int xx = x0; xx < x1; ++xx) {
            int sx = xx - d.x, sy = yy - d.y;
            // Mask pixels are ANDed with the destination: white keeps it, black clears it. Where
            // the mask is missing or too small, black applies and the icon's colour replaces what
            // was there.
            uint32_t m = (mask && sx < mask->width && sy < mask->height) ? mask->Row(sy)[sx] : kBlack;
            uint32_t c = col.Row(sy)[sx];
            // XOR puts the colour on the cleared pixels; where the mask kept the destination, a
            // black icon pixel leaves it unchanged and a white one inverts it.
            uint32_t v = ((row[xx] & m) ^ c) | kOpaque;
            row[xx] = st_->surface->mono ? ToMono(v) : v;
        }
        dirty = Rect::Union(dirty, {x0, yy, x1, yy + 1});
    });
    st_->Touched(dirty);
    return true;
}

// ---- Block transfers --------------------------------------------------------------------------------

namespace {

// Source pixel as the destination sees it (colour ↔ monochrome conversion).
struct SourceConv {
    // Both flags equal means that no conversion is needed and pixels pass through.
    bool srcMono, dstMono;
    uint32_t srcBk, dstText, dstBk;
    uint32_t operator()(uint32_t s) const {
        // White source pixels become the destination's background colour and black ones its text
        // colour, so a monochrome bitmap can be drawn in any two colours.
        if (srcMono && !dstMono) return (s & 0xFFFFFFu) ? dstBk : dstText;
        // Pixels in the source's background colour turn white, the others black. Setting that
        // colour on the source before the copy is the usual way to build a mask.
        if (!srcMono && dstMono) return (s & 0xFFFFFFu) == (srcBk & 0xFFFFFFu) ? kWhite : kBlack;
        return s;
    }
};

// The part of a source area that lies on its surface. Copied out first only when source and destination are
// the same surface; only pixels that exist are held, however large the logical area.
struct SourceCopy {
    // In the source's device coordinates; it may be smaller than the area asked for.
    Rect in;
    std::vector<uint32_t> px;
    const Surface* direct = nullptr;  // read in place: another surface than the one drawn into
    // Within one surface, a row written early could be the source of a later one, as when
    // scrolling; the copy taken first prevents that. The identity of the surfaces counts, not that
    // of the contexts.
    SourceCopy(const Surface& s, const Rect& area, const Surface* dest) : in(Rect::Intersect(area, s.Bounds())) {
        if (&s != dest) {
            direct = &s;
            return;
        }
        px.reserve(size_t(in.Width()) * size_t(in.Height()));
        for (int y = in.top; y < in.bottom; ++y) px.insert(px.end(), s.Row(y) + in.left, s.Row(y) + in.right);
    }
    // The pixel at device (x, y) of the source, or null where the area leaves the surface.
    const uint32_t* At(int x, int y) const {
        // In both modes the pixels of a row lie next to each other from the returned pointer up to
        // in.right, which the fast path of StretchBlt() uses to copy whole rows.
        if (!in.Contains({x, y})) return nullptr;
        if (direct) return direct->Row(y) + x;
        return &px[size_t(y - in.top) * size_t(in.Width()) + size_t(x - in.left)];
    }
};

}  // namespace

bool DeviceContext::StretchBlt(int x, int y, int w, int h, const DeviceContext* src, int sx, int sy, int sw, int sh,
                               uint32_t rop) {
    if (!st_ || !st_->surface) return false;
    uint8_t code = uint8_t(rop >> 16);
    bool useSrc = Rop3UsesSource(code);
    // The source context may be null only if the operation doesn't read it.
    if (useSrc && (!src || !src->st_ || !src->st_->surface)) return false;
    Rect dev = st_->RectL2D({x, y, x + w, y + h});
    if (dev.IsEmpty()) return true;
    // A negative size flips the picture on that axis; negative sizes on both sides cancel out. The
    // flips are worked out here because RectL2D() sorts the corners and loses the sign.
    bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
    // RectL2D() has only moved the target rectangle; on a mirrored surface the picture itself is
    // turned too, unless the operation or the layout asks to keep its orientation.
    if (st_->Mirrored() && !(rop & NOMIRRORBITMAP) && (st_->a.layout & LAYOUT_BITMAPORIENTATIONPRESERVED) == 0)
        flipX = !flipX;
    Paint pat = st_->BrushPaint(st_->a.brush);
    Rect dirty{};
    if (!useSrc) {
        PatRect(*st_, dev, code, pat);
        return true;
    }
    DcState& ss = *src->st_;
    // The source area is where the whole logical rectangle lies on the source's device: a single
    // converted corner would miss it on a right-to-left source (one width off) or where y grows upwards.
    Rect sdev =
        ss.RectL2D({std::min(sx, sx + sw), std::min(sy, sy + sh), std::max(sx, sx + sw), std::max(sy, sy + sh)});
    if (sdev.IsEmpty()) return true;
    int asw = sdev.Width(), ash = sdev.Height();
    const Surface& S = *ss.surface;
    SourceCopy copy(S, sdev, st_->surface.get());
    // The background of the source context decides which pixels turn white on a monochrome target;
    // the destination's own colours serve the opposite conversion.
    SourceConv conv{S.mono, st_->surface->mono, ToPixel(ss.a.bk), ToPixel(st_->a.text), ToPixel(st_->a.bk)};
    int dw = dev.Width(), dh = dev.Height();
    // A plain colour copy of equal size (a double buffer copied to its window): the source rows as they are.
    if (code == 0xCC && !flipX && !flipY && dw == asw && dh == ash && !S.mono && !st_->surface->mono) {
        ForClipped(*st_, dev, [&](int yy, int x0, int x1) {
            const int row = sdev.top + (yy - dev.top);
            // Columns that the source doesn't have are left out: with the source area starting at
            // -5 and the target at 20, copying begins at 25 and the five pixels before it keep
            // their content.
            const int a = std::max(x0, copy.in.left - sdev.left + dev.left);
            const int b = std::min(x1, copy.in.right - sdev.left + dev.left);
            if (row >= copy.in.top && row < copy.in.bottom && a < b)
                std::memcpy(st_->surface->Row(yy) + a, copy.At(sdev.left + (a - dev.left), row),
                            size_t(b - a) * sizeof(uint32_t));
            dirty = Rect::Union(dirty, {x0, yy, x1, yy + 1});
        });
        st_->Touched(dirty);
        return true;
    }
    ForClipped(*st_, dev, [&](int yy, int x0, int x1) {
        uint32_t* row = st_->surface->Row(yy);
        // Takes the nearest source row by integer division: two rows stretched to four give 0, 0,
        // 1, 1. The product is 64-bit so that large sizes don't overflow.
        int j = int(int64_t(yy - dev.top) * ash / dh);
        if (flipY) j = ash - 1 - j;
        for (int xx = x0; xx < x1; ++xx) {
            int i = int(int64_t(xx - dev.left) * asw / dw);
            if (flipX) i = asw - 1 - i;
            const uint32_t* sp = copy.At(sdev.left + i, sdev.top + j);
            // Where the area leaves the source surface the destination stays as it was.
            if (!sp) continue;
            // The source pixel is converted to the destination's kind before the operation, which
            // then combines it with the brush and the old pixel.
            uint32_t v = Rop3(code, pat.At(xx, yy), conv(*sp), row[xx]);
            row[xx] = st_->surface->mono ? ToMono(v) : v;
        }
        dirty = Rect::Union(dirty, {x0, yy, x1, yy + 1});
    });
    st_->Touched(dirty);
    return true;
}

bool DeviceContext::BitBlt(int x, int y, int w, int h, const DeviceContext* src, int sx, int sy, uint32_t rop) {
    if (!st_) return false;
    // The source rectangle has the same logical extent; a source mapped otherwise is stretched to fit.
    return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

bool DeviceContext::TransparentBlt(int x, int y, int w, int h, const DeviceContext* src, int sx, int sy, int sw, int sh,
                                   COLORREF key) {
    if (!st_ || !st_->surface || !src || !src->st_ || !src->st_->surface) return false;
    Rect dev = st_->RectL2D({x, y, x + w, y + h});
    // An empty target or a source size of zero or less draws nothing and still counts as success;
    // negative sizes don't flip here.
    if (dev.IsEmpty() || sw <= 0 || sh <= 0) return true;
    DcState& ss = *src->st_;
    const Surface& S = *ss.surface;
    // The device area of the whole logical source rectangle (see StretchBlt).
    Rect sdev = ss.RectL2D({sx, sy, sx + sw, sy + sh});
    if (sdev.IsEmpty()) return true;
    // From here on the source size is in device pixels, the unit the loops count in.
    sw = sdev.Width();
    sh = sdev.Height();
    uint32_t k = ToPixel(key);
    SourceConv conv{S.mono, st_->surface->mono, ToPixel(ss.a.bk), ToPixel(st_->a.text), ToPixel(st_->a.bk)};
    Rect dirty{};
    int dw = dev.Width(), dh = dev.Height();
    SourceCopy copy(S, sdev, st_->surface.get());
    ForClipped(*st_, dev, [&](int yy, int x0, int x1) {
        uint32_t* row = st_->surface->Row(yy);
        int j = int(int64_t(yy - dev.top) * sh / dh);
        for (int xx = x0; xx < x1; ++xx) {
            int i = int(int64_t(xx - dev.left) * sw / dw);
            const uint32_t* sp = copy.At(sdev.left + i, sdev.top + j);
            // The key is compared with the pixel as stored in the source, before any conversion
            // and without its alpha byte.
            if (!sp || (*sp & 0xFFFFFFu) == (k & 0xFFFFFFu)) continue;
            // Whatever isn't the key replaces the destination outright; neither brush nor raster
            // operation takes part.
            row[xx] = st_->surface->mono ? ToMono(conv(*sp)) : (conv(*sp) | kOpaque);
        }
        dirty = Rect::Union(dirty, {x0, yy, x1, yy + 1});
    });
    st_->Touched(dirty);
    return true;
}

bool DeviceContext::StretchDIBits(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const DibInfo& info,
                                  std::span<const uint8_t> bits, uint32_t rop) {
    // The DIB becomes a bitmap in a temporary memory context, so clipping, stretching and colour
    // conversion are those of StretchBlt().
    Bitmap b = Bitmap::FromDib(info, bits);
    if (b.IsNull()) return false;
    DeviceContext m = ForBitmap(b);
    // The source rectangle of a bottom-up DIB counts its rows from the bottom.
    if (info.height > 0) sy = info.height - sy - sh;
    // By now sy counts from the top: in a bottom-up DIB 100 rows high, sy 0 with sh 20 has become
    // 80, the lowest twenty rows.
    return StretchBlt(x, y, w, h, &m, sx, sy, sw, sh, rop);
}

bool DeviceContext::SetDIBitsToDevice(int x, int y, const DibInfo& info, std::span<const uint8_t> bits) {
    Bitmap b = Bitmap::FromDib(info, bits);
    if (b.IsNull()) return false;
    DeviceContext m = ForBitmap(b);
    // Draws the entire image. Its size is passed in logical units, so the mapping in force scales
    // it.
    return BitBlt(x, y, b.Width(), b.Height(), &m, 0, 0, SRCCOPY);
}

int DeviceContext::GetDeviceCaps(int index) const {
    if (!st_) return 0;
    // A context with its own caps function answers for itself, and none of the screen values below
    // apply.
    if (st_->caps) return st_->caps(index);
    Size scr = ScreenSize();
    switch (index) {
        case DRIVERVERSION: return 0x4000;
        case TECHNOLOGY: return DT_RASDISPLAY;
        case HORZRES: return scr.cx;
        case VERTRES: return scr.cy;
        // Millimetres from pixels: 960 pixels at 96 to the inch are 10 inches, or 254 mm.
        case HORZSIZE: return int(std::lround(scr.cx * 25.4 / kLogPixels));
        case VERTSIZE: return int(std::lround(scr.cy * 25.4 / kLogPixels));
        case BITSPIXEL: return st_->surface && st_->surface->mono ? 1 : 32;
        case PLANES: return 1;
        case NUMCOLORS: return -1;
        case ASPECTX:
        // The aspect values describe square pixels; the diagonal that follows is 36 times the root
        // of 2, about 51.
        case ASPECTY: return 36;
        case ASPECTXY: return 51;
        case LOGPIXELSX:
        case LOGPIXELSY: return kLogPixels;
        case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
        // A screen has no paper size and no unprintable margin, so these are 0, as are unknown
        // indexes.
        case PHYSICALWIDTH:
        case PHYSICALHEIGHT:
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY: return 0;
        default: return 0;
    }
}

}  // namespace platform::gui
