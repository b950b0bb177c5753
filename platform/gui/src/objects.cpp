/*
 * Makes the drawing objects (pens, brushes, fonts, regions and icons) and answers system colours
 * from a fixed palette. For pens, brushes and fonts a factory fills a data block and hands it to a
 * small handle; a handle without data still answers, as a null pen or brush or a default font
 * description. Geometric pens are made from brushes and take over their colour or pattern. Regions
 * differ: each has a data block of its own, which copying duplicates, so one can be changed in
 * place without touching another.
 */
#include <algorithm>

#include "objects.h"
#include "platform/gui/gdi.h"

namespace platform::gui {
using namespace detail;

// ---- Pens -------------------------------------------------------------------------------------------

Pen Pen::Create(uint32_t style, int width, COLORREF color) {
    auto d = std::make_shared<PenData>();
    d->style = style;
    // A width of 0 or less becomes one pixel.
    d->width = std::max(1, width);
    // Only the low 24 bits are colour; whatever the top byte holds is dropped.
    d->color = color & 0xFFFFFFu;
    Pen p;
    p.d_ = std::move(d);
    return p;
}

// Takes the brush's colour, and for a patterned or hatched brush also keeps the brush data to
// paint with. An empty brush handle leaves the pen's default colour.
Pen Pen::CreateGeometric(uint32_t style, int width, const Brush& brush) {
    auto d = std::make_shared<PenData>();
    d->style = style | PS_GEOMETRIC;
    d->width = std::max(1, width);
    if (brush.data()) {
        d->color = brush.data()->color;
        if (brush.data()->style == BS_PATTERN || brush.data()->style == BS_HATCHED) d->brush = brush.data();
        // A null brush paints nothing, so the line style becomes PS_NULL while the other style
        // bits, PS_GEOMETRIC among them, stay.
        if (brush.data()->style == BS_NULL) d->style = (d->style & ~PS_STYLE_MASK) | PS_NULL;
    }
    Pen p;
    p.d_ = std::move(d);
    return p;
}

// The stock pens are made at the first call and kept. An unknown id gives an empty pen, which
// reports PS_NULL and width 0, while NULL_PEN reports width 1.
Pen Pen::Stock(int id) {
    static const Pen white = Create(PS_SOLID, 1, RGB(255, 255, 255));
    static const Pen black = Create(PS_SOLID, 1, 0);
    static const Pen null = Create(PS_NULL, 1, 0);
    switch (id) {
        case WHITE_PEN: return white;
        case BLACK_PEN: return black;
        case NULL_PEN: return null;
        default: return {};
    }
}

uint32_t Pen::Style() const { return d_ ? d_->style : PS_NULL; }
int Pen::Width() const { return d_ ? d_->width : 0; }
COLORREF Pen::Color() const { return d_ ? d_->color : 0; }

// ---- Brushes ----------------------------------------------------------------------------------------

Brush Brush::CreateSolid(COLORREF color) {
    auto d = std::make_shared<BrushData>();
    d->color = color & 0xFFFFFFu;
    Brush b;
    b.d_ = std::move(d);
    return b;
}

Brush Brush::CreateHatch(int hatch, COLORREF color) {
    auto d = std::make_shared<BrushData>();
    d->style = BS_HATCHED;
    d->hatch = hatch;
    d->color = color & 0xFFFFFFu;
    // 8×8 monochrome pattern: black (0) where the hatch lines are.
    auto s = std::make_shared<Surface>(8, 8, true, kWhite);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            // The tile repeats every 8 pixels and the lines join across its edges: a diagonal
            // leaving at (7, 7) goes on at (0, 0) of the next tile. HS_CROSS sets row 3 and column
            // 3, 15 pixels in all. An unknown hatch leaves the tile white.
            switch (hatch) {
                case HS_HORIZONTAL: on = y == 3; break;
                case HS_VERTICAL: on = x == 3; break;
                case HS_FDIAGONAL: on = x == y; break;
                case HS_BDIAGONAL: on = x == 7 - y; break;
                case HS_CROSS: on = x == 3 || y == 3; break;
                case HS_DIAGCROSS: on = x == y || x == 7 - y; break;
                default: break;
            }
            if (on) s->Row(y)[x] = kBlack;
        }
    d->pattern = std::move(s);
    Brush b;
    b.d_ = std::move(d);
    return b;
}

Brush Brush::CreatePattern(const Bitmap& pattern) {
    if (pattern.IsNull()) return {};
    auto d = std::make_shared<BrushData>();
    d->style = BS_PATTERN;
    // The brush keeps its own copy: later changes to the bitmap do not change the brush.
    d->pattern = std::make_shared<Surface>(*pattern.surface());
    // The copy also took over the original's change hook and window. Both are cleared, since the
    // brush's pixels belong to no window.
    d->pattern->changed = nullptr;
    d->pattern->window = nullptr;
    Brush b;
    b.d_ = std::move(d);
    return b;
}

// Unlike an empty handle this brush has data, and CreateGeometric tells the two apart: this one
// makes a null pen, an empty one does not.
Brush Brush::CreateNull() {
    auto d = std::make_shared<BrushData>();
    d->style = BS_NULL;
    Brush b;
    b.d_ = std::move(d);
    return b;
}

Brush Brush::Stock(int id) {
    static const Brush white = CreateSolid(RGB(255, 255, 255)), ltgray = CreateSolid(RGB(192, 192, 192)),
                       gray = CreateSolid(RGB(128, 128, 128)), dkgray = CreateSolid(RGB(64, 64, 64)),
                       black = CreateSolid(0), null = CreateNull();
    switch (id) {
        case WHITE_BRUSH: return white;
        case LTGRAY_BRUSH: return ltgray;
        case GRAY_BRUSH: return gray;
        case DKGRAY_BRUSH: return dkgray;
        case BLACK_BRUSH: return black;
        case NULL_BRUSH: return null;
        default: return {};
    }
}

int Brush::Style() const { return d_ ? d_->style : BS_NULL; }
COLORREF Brush::Color() const { return d_ ? d_->color : 0; }

// ---- Fonts ------------------------------------------------------------------------------------------

Font Font::Create(const LogFont& lf) {
    auto d = std::make_shared<FontData>();
    d->lf = lf;
    // A Windows LOGFONT holds 32 characters with the closing zero, so 31 remain for the name.
    if (d->lf.faceName.size() > 31) d->lf.faceName.resize(31);
    Font f;
    f.d_ = std::move(d);
    return f;
}

Font Font::Stock(int id) {
    auto make = [](int h, const char16_t* face) {
        LogFont lf;
        lf.height = h;
        lf.faceName = face;
        return Create(lf);
    };
    // As in GDI, a negative height is the character height and a positive one the cell height,
    // which includes the internal leading.
    static const Font gui = make(-11, u"MS Sans Serif"), system = make(16, u"Arial"), fixed = make(-13, u"Courier New");
    switch (id) {
        case DEFAULT_GUI_FONT:
        case ANSI_VAR_FONT: return gui;
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT: return system;
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT: return fixed;
        default: return {};
    }
}

// An empty font gives a default description, so callers need no check first.
LogFont Font::GetLogFont() const { return d_ ? d_->lf : LogFont{}; }

// ---- Regions ----------------------------------------------------------------------------------------

Region::Region() : d_(std::make_unique<RegionData>()) {}
Region::Region(const Rect& r) : Region() {
    if (!r.IsEmpty()) d_->r = QRegion(ToQ(r));
}
// Empty rectangles are skipped and overlapping ones merge, so Rects need not return the list given
// here.
Region Region::FromRects(std::span<const Rect> rects) {
    Region g;
    for (const Rect& r : rects)
        if (!r.IsEmpty()) g.d_->r += ToQ(r);
    return g;
}
Region::Region(const Region& o) : d_(std::make_unique<RegionData>(*o.d_)) {}
Region& Region::operator=(const Region& o) {
    if (this != &o) *d_ = *o.d_;
    return *this;
}
// The source gets the fresh, empty data block in exchange. Regions use d_ without a check, so even
// a moved-from one must have data.
Region::Region(Region&& o) noexcept : d_(std::make_unique<RegionData>()) { std::swap(d_, o.d_); }
Region& Region::operator=(Region&& o) noexcept {
    // The source is left with this region's former contents, not with an empty region.
    std::swap(d_, o.d_);
    return *this;
}
Region::~Region() = default;

// Stores the combination of `a` and `b` in this region and returns its type; RGN_COPY ignores `b`.
// XOR of a region with itself gives NULLREGION. An unknown mode returns RGN_ERROR and leaves the
// region unchanged.
int Region::Combine(const Region& a, const Region& b, int mode) {
    // The result is built apart from d_, so this region may itself be `a` or `b`.
    QRegion r;
    switch (mode) {
        case RGN_AND: r = a.d_->r.intersected(b.d_->r); break;
        case RGN_OR: r = a.d_->r.united(b.d_->r); break;
        case RGN_XOR: r = a.d_->r.xored(b.d_->r); break;
        case RGN_DIFF: r = a.d_->r.subtracted(b.d_->r); break;
        case RGN_COPY: r = a.d_->r; break;
        default: return RGN_ERROR;
    }
    d_->r = r;
    return Type();
}
void Region::Offset(int dx, int dy) { d_->r.translate(dx, dy); }
bool Region::Contains(Point p) const { return d_->r.contains(QPoint(p.x, p.y)); }
bool Region::Intersects(const Rect& r) const { return !r.IsEmpty() && d_->r.intersects(ToQ(r)); }
Rect Region::Box() const {
    QRect b = d_->r.boundingRect();
    if (b.isEmpty()) return {};
    // QRect's right() and bottom() name the last pixel inside, while Rect's edges lie one past it,
    // hence the sums: left 10 and width 5 give 15, where right() would say 14.
    return {b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
}
// Goes by the number of rectangles: an L shape needs two and is already COMPLEXREGION.
int Region::Type() const {
    int n = d_->r.rectCount();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
std::vector<Rect> Region::Rects() const {
    std::vector<Rect> out;
    for (const QRect& q : d_->r) out.push_back({q.left(), q.top(), q.left() + q.width(), q.top() + q.height()});
    return out;
}
bool Region::operator==(const Region& o) const { return d_->r == o.d_->r; }

// ---- Icons ------------------------------------------------------------------------------------------

Icon Icon::FromBitmaps(const Bitmap& color, const Bitmap& mask) {
    Icon i;
    i.color_ = color;
    i.mask_ = mask;
    return i;
}

// Makes the pixels of the key colour transparent. The key's top byte is ignored in the comparison,
// and an empty bitmap gives an empty icon.
Icon Icon::FromKeyColor(const Bitmap& color, COLORREF key) {
    Icon i;
    if (color.IsNull()) return i;
    int w = color.Width(), h = color.Height();
    // A copy, because the key pixels are blackened below and the caller's bitmap must keep them.
    i.color_ = color.Clone();
    i.mask_ = Bitmap::Create(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (color.GetPixel(x, y) == (key & 0xFFFFFFu)) {
                // A set mask pixel keeps the background under AND, and black adds nothing when the
                // colour is then combined with it, so both changes are needed for transparency.
                i.mask_.SetPixel(x, y, RGB(255, 255, 255));
                i.color_.SetPixel(x, y, 0);
            }
    return i;
}

// ---- System colours ---------------------------------------------------------------------------------

COLORREF GetSysColor(int index) {
    // Fixed values instead of the desktop's own colours, so drawing looks the same on every
    // machine. An index not listed gives black.
    switch (index) {
        case COLOR_SCROLLBAR: return RGB(212, 208, 200);
        case COLOR_BACKGROUND: return RGB(58, 110, 165);
        case COLOR_ACTIVECAPTION: return RGB(10, 36, 106);
        case COLOR_MENU: return RGB(212, 208, 200);
        case COLOR_WINDOW: return RGB(255, 255, 255);
        case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
        case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
        case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
        case COLOR_APPWORKSPACE: return RGB(128, 128, 128);
        case COLOR_HIGHLIGHT: return RGB(10, 36, 106);
        case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
        case COLOR_BTNFACE: return RGB(212, 208, 200);
        case COLOR_BTNSHADOW: return RGB(128, 128, 128);
        case COLOR_GRAYTEXT: return RGB(128, 128, 128);
        case COLOR_BTNTEXT: return RGB(0, 0, 0);
        case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
        case COLOR_3DDKSHADOW: return RGB(64, 64, 64);
        case COLOR_3DLIGHT: return RGB(212, 208, 200);
        case COLOR_INFOTEXT: return RGB(0, 0, 0);
        case COLOR_INFOBK: return RGB(255, 255, 225);
        default: return RGB(0, 0, 0);
    }
}

// Brushes for indexes 0 to 31 are made at first use and kept, which works because GetSysColor's
// answers do not change. Other indexes get a new brush on each call, black as GetSysColor has it.
Brush GetSysColorBrush(int index) {
    static Brush cache[32];
    if (index < 0 || index >= 32) return Brush::CreateSolid(GetSysColor(index));
    if (cache[index].IsNull()) cache[index] = Brush::CreateSolid(GetSysColor(index));
    return cache[index];
}

}  // namespace platform::gui
