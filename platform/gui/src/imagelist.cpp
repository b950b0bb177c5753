// Image lists: each image is kept as its own colour bitmap (masked pixels black) plus a monochrome mask.
// Drawing composes the image over a copy of the destination, so every style goes through one path.
#include "platform/gui/imagelist.h"

#include <algorithm>
#include <vector>

#include "platform/gui/dc.h"
#include "surface.h"

namespace platform::gui {
using namespace detail;

// Every image has exactly cx × cy pixels, which lets Draw and ReplaceIcon index colour and mask
// with the same loops and no bounds checks.
struct ImageList::Data {
    int cx = 16, cy = 16;
    uint32_t flags = 0;
    int initial = 0, grow = 0;
    COLORREF bk = CLR_NONE;
    struct Image {
        Bitmap color;  // cx × cy, 32-bit
        Bitmap mask;   // cx × cy, monochrome, white = transparent; null without ILC_MASK
    };
    std::vector<Image> images;

    // Copies a cx × cy cell of src starting at sx (missing pixels black); the mask likewise (missing: opaque).
    Image Cut(const Surface* src, const Surface* mask, int sx, bool keyed, uint32_t key) const {
        Image im;
        im.color = Bitmap::Create(cx, cy, 32);
        Surface& c = *im.color.surface();
        Surface* m = nullptr;
        // With no mask surface m stays null, and the loop below then leaves all pixels opaque.
        if (flags & ILC_MASK) {
            im.mask = Bitmap::Create(cx, cy, 1);
            m = im.mask.surface().get();
        }
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x) {
                uint32_t p = kBlack;
                // The cell may reach past the source on the right or at the bottom, so each pixel
                // is checked.
                if (src && sx + x < src->width && y < src->height) p = src->Row(y)[sx + x] | kOpaque;
                bool transparent = false;
                // A key colour takes precedence over a mask bitmap. The comparisons ignore the top
                // byte, which holds no colour.
                if (keyed)
                    transparent = (p & 0xFFFFFFu) == (key & 0xFFFFFFu);
                else if (mask && sx + x < mask->width && y < mask->height)
                    transparent = (mask->Row(y)[sx + x] & 0xFFFFFFu) == 0xFFFFFFu;
                // Without ILC_MASK there is nothing to make transparent: the pixels stay as given.
                if (m) {
                    m->Row(y)[x] = transparent ? kWhite : kBlack;
                    if (transparent) p = kBlack;
                }
                c.Row(y)[x] = p;
            }
        return im;
    }
};

namespace {

// Icon scaled (nearest pixel) to w × h.
Icon ScaleIcon(const Icon& icon, int w, int h) {
    Size s = icon.GetSize();
    // At equal size the icon itself is returned, so a caller that edits pixels must clone first.
    if (s.cx == w && s.cy == h) return icon;
    Bitmap c = Bitmap::Create(w, h, 32), m = Bitmap::Create(w, h, 1);
    const Surface& sc = *icon.color().surface();
    const Surface* sm = icon.mask().IsNull() ? nullptr : icon.mask().surface().get();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Going from 32 to 16 pixels, x = 5 reads column 10; from 16 to 32 it reads column 2.
            // As x stays below w, the result stays inside the source.
            int sx = x * s.cx / w, sy = y * s.cy / h;
            c.surface()->Row(y)[x] = sc.Row(sy)[sx];
            m.surface()->Row(y)[x] = sm && sx < sm->width && sy < sm->height ? sm->Row(sy)[sx] : kBlack;
        }
    return Icon::FromBitmaps(c, m);
}

// Mixes each channel by whole percent, rounding down. With 200 and 100 at 25 percent the result is
// (200 * 75 + 100 * 25) / 100 = 175. The result is always opaque.
uint32_t Blend(uint32_t p, uint32_t with, int percent) {
    auto ch = [&](int shift) {
        int a = int((p >> shift) & 0xFF), b = int((with >> shift) & 0xFF);
        return uint32_t((a * (100 - percent) + b * percent) / 100) << shift;
    };
    return kOpaque | ch(16) | ch(8) | ch(0);
}

}  // namespace

ImageList ImageList::Create(int cx, int cy, uint32_t flags, int initial, int grow) {
    ImageList l;
    // A size out of range gives a null list. The other methods test d_ and answer such a list with
    // 0, -1, false or an empty result.
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return l;
    l.d_ = std::make_shared<Data>();
    l.d_->cx = cx;
    l.d_->cy = cy;
    l.d_->flags = flags;
    l.d_->initial = std::max(0, initial);
    l.d_->grow = std::max(0, grow);
    return l;
}

int ImageList::GetImageCount() const { return d_ ? int(d_->images.size()) : 0; }
Size ImageList::GetImageSize() const { return d_ ? Size{d_->cx, d_->cy} : Size{0, 0}; }
uint32_t ImageList::GetFlags() const { return d_ ? d_->flags : 0; }
bool ImageList::HasMask() const { return d_ && (d_->flags & ILC_MASK); }

// Cuts a strip into cells from left to right and returns the index of the first. With 16-pixel
// cells, a strip 50 wide gives 3 and the last 2 columns are dropped; one 10 wide still gives 1,
// filled up with black.
int ImageList::Add(const Bitmap& image, const Bitmap& mask) {
    if (!d_ || image.IsNull()) return -1;
    int n = std::max(1, image.Width() / d_->cx);
    int first = int(d_->images.size());
    const Surface* m = mask.IsNull() ? nullptr : mask.surface().get();
    for (int i = 0; i < n; ++i) d_->images.push_back(d_->Cut(image.surface().get(), m, i * d_->cx, false, 0));
    return first;
}

int ImageList::Add(const Bitmap& image, COLORREF maskColor) {
    if (!d_ || image.IsNull()) return -1;
    int n = std::max(1, image.Width() / d_->cx);
    int first = int(d_->images.size());
    for (int i = 0; i < n; ++i)
        d_->images.push_back(d_->Cut(image.surface().get(), nullptr, i * d_->cx, true, maskColor));
    return first;
}

// Appends an empty slot for ReplaceIcon to fill, and takes it away again on failure, so the list
// never keeps an image without bitmaps.
int ImageList::AddIcon(const Icon& icon) {
    if (!d_ || icon.IsNull()) return -1;
    d_->images.emplace_back();
    if (!ReplaceIcon(int(d_->images.size()) - 1, icon)) {
        d_->images.pop_back();
        return -1;
    }
    return int(d_->images.size()) - 1;
}

// Uses only the first cell of the bitmap, however wide it is. The other indexes are unaffected.
bool ImageList::Replace(int i, const Bitmap& image, const Bitmap& mask) {
    if (!d_ || i < 0 || i >= int(d_->images.size()) || image.IsNull()) return false;
    d_->images[size_t(i)] = d_->Cut(image.surface().get(), mask.IsNull() ? nullptr : mask.surface().get(), 0, false, 0);
    return true;
}

bool ImageList::ReplaceIcon(int i, const Icon& icon) {
    if (!d_ || i < 0 || i >= int(d_->images.size()) || icon.IsNull()) return false;
    Icon s = ScaleIcon(icon, d_->cx, d_->cy);
    Data::Image im;
    // Cloned because the loop below rewrites the pixels in place, and s can be the caller's own
    // icon.
    im.color = s.color().Clone();
    Surface& c = *im.color.surface();
    const Surface& m = *s.mask().surface();
    if (d_->flags & ILC_MASK) im.mask = s.mask().Clone();
    // An icon draws as (dst AND mask) XOR colour; stored for masked drawing, where a transparent pixel is
    // black. Without a mask the icon is drawn over the background colour (white when none is set).
    uint32_t under = d_->bk == CLR_NONE ? kWhite : ToPixel(d_->bk);
    for (int y = 0; y < d_->cy; ++y)
        for (int x = 0; x < d_->cx; ++x) {
            bool transparent = (m.Row(y)[x] & 0xFFFFFFu) == 0xFFFFFFu;
            uint32_t p = c.Row(y)[x];
            if (d_->flags & ILC_MASK)
                c.Row(y)[x] = transparent ? kBlack : (p | kOpaque);
            else
                c.Row(y)[x] = transparent ? ((under ^ p) | kOpaque) : (p | kOpaque);
        }
    d_->images[size_t(i)] = im;
    return true;
}

// An index of -1 empties the list. Removing a single image moves all later ones down by one, so
// indexes kept elsewhere must be adjusted.
bool ImageList::Remove(int i) {
    if (!d_) return false;
    if (i == -1) {
        d_->images.clear();
        return true;
    }
    if (i < 0 || i >= int(d_->images.size())) return false;
    d_->images.erase(d_->images.begin() + i);
    return true;
}

// With CLR_NONE, masked pixels let the destination show through in Draw; any other colour fills
// them unless ILD_TRANSPARENT is given.
COLORREF ImageList::SetBkColor(COLORREF c) {
    if (!d_) return CLR_NONE;
    COLORREF old = d_->bk;
    d_->bk = c;
    return old;
}
COLORREF ImageList::GetBkColor() const { return d_ ? d_->bk : CLR_NONE; }

bool ImageList::Draw(DeviceContext& dc, int i, Point pt, uint32_t style) const {
    if (!d_ || dc.IsNull() || i < 0 || i >= int(d_->images.size())) return false;
    const Data::Image& im = d_->images[size_t(i)];
    int cx = d_->cx, cy = d_->cy;
    // Work on a copy of what lies beneath, then put the cell back in one transfer.
    Bitmap cell = Bitmap::Create(cx, cy, 32);
    DeviceContext cdc = DeviceContext::ForBitmap(cell);
    // The copy supplies the pixels that stay visible where the image is transparent.
    cdc.BitBlt(0, 0, cx, cy, &dc, pt.x, pt.y, SRCCOPY);
    Surface& out = *cell.surface();
    const Surface& col = *im.color.surface();
    const Surface* mask = im.mask.IsNull() ? nullptr : im.mask.surface().get();
    bool transparentDraw = (style & ILD_TRANSPARENT) || d_->bk == CLR_NONE;
    uint32_t bk = d_->bk == CLR_NONE ? kWhite : ToPixel(d_->bk);
    // When both blend bits are set, the 50 percent one wins.
    int blend = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
    uint32_t hl = ToPixel(GetSysColor(COLOR_HIGHLIGHT));
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            bool masked = mask && (mask->Row(y)[x] & 0xFFFFFFu) == 0xFFFFFFu;
            uint32_t& d = out.Row(y)[x];
            // Shows the mask itself, white for transparent and black for opaque, and leaves out
            // background and blending. An image without a mask comes out all black.
            if (style & ILD_MASK) {
                d = masked ? kWhite : kBlack;
                continue;
            }
            if (masked) {
                if (!transparentDraw) d = bk;
                continue;
            }
            // Blending mixes in the highlight colour, and only for opaque pixels, so the
            // surroundings of a selected image are not tinted.
            uint32_t p = col.Row(y)[x] | kOpaque;
            d = blend ? Blend(p, hl, blend) : p;
        }
    return dc.BitBlt(pt.x, pt.y, cx, cy, &cdc, 0, 0, SRCCOPY);
}

// Icon and bitmaps are handed out as clones, so changing them doesn't alter the list. An image
// without a mask gets a new monochrome bitmap in its place.
Icon ImageList::GetIcon(int i) const {
    if (!d_ || i < 0 || i >= int(d_->images.size())) return {};
    const Data::Image& im = d_->images[size_t(i)];
    Bitmap mask = im.mask.IsNull() ? Bitmap::Create(d_->cx, d_->cy, 1) : im.mask.Clone();
    return Icon::FromBitmaps(im.color.Clone(), mask);
}

Bitmap ImageList::GetImageBitmap(int i) const {
    if (!d_ || i < 0 || i >= int(d_->images.size())) return {};
    return d_->images[size_t(i)].color.Clone();
}

Bitmap ImageList::GetMaskBitmap(int i) const {
    // A null bitmap means either a bad index or an image stored without a mask.
    if (!d_ || i < 0 || i >= int(d_->images.size()) || d_->images[size_t(i)].mask.IsNull()) return {};
    return d_->images[size_t(i)].mask.Clone();
}

}  // namespace platform::gui
