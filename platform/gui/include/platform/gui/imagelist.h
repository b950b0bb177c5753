// Image lists: a row of equally sized images (16 × 16, 32 × 32, ...) with optional masks, drawn by index.
// Controls (list view, tree view, tab control) show images from an attached list, which they share and do
// not own: an ImageList is a shared handle like the drawing objects, copying it shares the list.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/geometry.h"
#include "platform/gui/gdi.h"

namespace platform::gui {

class DeviceContext;

// Creation flags (ILC_COLOR* choose the colour depth the images are reduced to; all are stored as 32-bit
// colour here, which shows the same pixels for 16-bit and deeper images).
inline constexpr uint32_t ILC_MASK = 0x0001, ILC_COLOR = 0x0000, ILC_COLORDDB = 0x00FE, ILC_COLOR4 = 0x0004,
                          ILC_COLOR8 = 0x0008, ILC_COLOR16 = 0x0010, ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020,
                          ILC_MIRROR = 0x2000;
// Drawing styles.
inline constexpr uint32_t ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001, ILD_MASK = 0x0010, ILD_IMAGE = 0x0020,
                          ILD_BLEND25 = 0x0002, ILD_BLEND50 = 0x0004, ILD_FOCUS = ILD_BLEND25,
                          ILD_SELECTED = ILD_BLEND50, ILD_BLEND = ILD_BLEND50;
// "No colour": a transparent background, or the default blend colour.
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFFu, CLR_DEFAULT = 0xFF000000u;

class ImageList {
public:
    ImageList() = default;  // null
    // An empty list of cx × cy images; initial and grow are capacity hints (kept for reporting only).
    static ImageList Create(int cx, int cy, uint32_t flags, int initial, int grow);

    bool IsNull() const { return !d_; }
    explicit operator bool() const { return bool(d_); }
    int GetImageCount() const;
    Size GetImageSize() const;
    uint32_t GetFlags() const;
    bool HasMask() const;

    // Adds the images of a bitmap (its width divided by the image width, at least one image; a narrower or
    // lower bitmap is placed at the top left on black). With ILC_MASK, mask (monochrome, 1 = transparent)
    // gives the transparent pixels; a null mask makes every pixel opaque. Returns the index of the first
    // image added, or -1.
    int Add(const Bitmap& image, const Bitmap& mask);
    // The same with a key colour: with ILC_MASK, pixels of that colour become transparent (and black in the
    // image); a list without a mask keeps the pixels as they are.
    int Add(const Bitmap& image, COLORREF maskColor);
    // Adds an icon, scaled to the image size when it differs. Returns the index or -1.
    int AddIcon(const Icon& icon);
    // Replaces image i; false when i is out of range.
    bool Replace(int i, const Bitmap& image, const Bitmap& mask);
    bool ReplaceIcon(int i, const Icon& icon);
    // Removes image i; -1 removes all.
    bool Remove(int i);

    // Background colour used by ILD_NORMAL in masked pixels; CLR_NONE (the default) draws transparently.
    // Returns the previous colour.
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const;

    // Draws image i with its top-left corner at pt (logical units of dc). ILD_TRANSPARENT always draws
    // masked; ILD_NORMAL fills masked pixels with the background colour unless that is CLR_NONE;
    // ILD_SELECTED / ILD_FOCUS blend the image 50 % / 25 % with the highlight colour; ILD_MASK draws the mask.
    bool Draw(DeviceContext& dc, int i, Point pt, uint32_t style) const;
    // The image and its mask as an icon (null when i is out of range).
    Icon GetIcon(int i) const;
    // A copy of image i's colour pixels and its mask (null bitmaps when out of range; no mask without ILC_MASK).
    Bitmap GetImageBitmap(int i) const;
    Bitmap GetMaskBitmap(int i) const;

    bool operator==(const ImageList& o) const { return d_ == o.d_; }
    struct Data;

private:
    std::shared_ptr<Data> d_;
};

}  // namespace platform::gui
