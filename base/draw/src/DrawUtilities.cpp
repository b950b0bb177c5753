// Drawing helpers: text measurement, transparent and mirrored bitmaps, bitmap files and bitmaps read
// from tagged files.
#include "base/DrawUtilities.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/TaggedFile.h"
#include "base/WString.h"
#include "platform/bytes.h"

using platform::LoadLe32;

namespace gui = platform::gui;
using platform::Point;
using platform::Size;

namespace {

// A memory context on the bitmap that draws in plain device pixels: no mirroring, black text colour and
// white background, so that monochrome masks turn into black and white.
gui::DeviceContext PlainContext(const gui::Bitmap& bmp) {
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(bmp);
    dc.SetLayout(0);
    dc.SetTextColor(gui::RGB(0, 0, 0));
    dc.SetBkColor(gui::RGB(255, 255, 255));
    return dc;
}

// Decodes 4- or 8-bit run-length data (bottom-up rows) into 8-bit indices, one byte per pixel, rows
// padded to 4 bytes. Pixels the data skips keep index 0. Empty when the data runs past its end.
std::vector<uint8_t> DecodeRle(const std::vector<uint8_t>& src, int32_t width, int32_t height, bool rle4) {
    const size_t stride = (size_t(width) + 3) & ~size_t(3);
    std::vector<uint8_t> out(stride * size_t(height), 0);
    int64_t x = 0, y = 0;
    auto put = [&](uint8_t index) {
        if (x < width && y < height) out[size_t(y) * stride + size_t(x)] = index;
        ++x;
    };
    size_t i = 0;
    while (y < height && i + 1 < src.size()) {
        const uint8_t count = src[i], value = src[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count; ++k) put(rle4 ? uint8_t((k & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of bitmap
                return out;
            case 2:  // move right and up
                if (i + 2 > src.size()) return {};
                x += src[i];
                y += src[i + 1];
                i += 2;
                break;
            default: {  // a run of literal pixels, padded to 16 bits
                const size_t bytes = rle4 ? (size_t(value) + 1) / 2 : value;
                if (i + bytes > src.size()) return {};
                for (int k = 0; k < value; ++k)
                    put(rle4 ? uint8_t((k & 1) ? src[i + k / 2] & 0x0F : src[i + k / 2] >> 4) : src[i + k]);
                i += bytes + (bytes & 1);
                break;
            }
        }
    }
    return out;
}

// Largest run-length image decoded: the drawing layer makes no larger bitmap anyway.
constexpr int32_t kMaxRleSide = 32767;
constexpr int64_t kMaxRlePixels = int64_t(1) << 26;

// Copies the logical area (x, y, lw, lh) of dc into the first w × h pixels of work, pixel for pixel as
// they lie on the device. A right-to-left context is read by the area's device position with its
// mirroring switched off: the drawing layer reads a mirrored source from the wrong edge.
void CopyArea(gui::DeviceContext& dc, int x, int y, int lw, int lh, gui::DeviceContext& work, int w, int h) {
    // The area as it appears on the device: a mirrored destination is read without turning it round.
    work.StretchBlt(0, 0, w, h, &dc, x, y, lw, lh, gui::SRCCOPY | gui::NOMIRRORBITMAP);
}

}  // namespace

int TextWidth(const WString& text, const gui::DeviceContext& dc) {
    return std::max(1, dc.GetTextExtent(text.View()).cx);
}

int TextHeight(const WString& text, const gui::DeviceContext& dc) {
    return std::max(1, dc.GetTextExtent(text.View()).cy);
}

// The classic mask technique: a monochrome mask marks the transparent pixels, the destination area is
// cut out where the bitmap is opaque, the bitmap where it is transparent, and the two are merged in a
// work bitmap that is copied to the destination in one go. The bitmap is cut in a colour copy of its
// own, so it is never changed, and a monochrome bitmap is matched against the transparent colour too
// (a monochrome-to-monochrome copy would ignore the background colour and make white transparent).
void DrawTransparentBitmap(gui::DeviceContext& dc, const gui::Bitmap& bitmap, int x, int y, gui::COLORREF transparent) {
    if (dc.IsNull() || bitmap.IsNull()) return;
    const int w = bitmap.Width(), h = bitmap.Height();
    // The bitmap's size in the destination's logical units.
    const Point a = dc.DPtoLP(Point{0, 0}), b = dc.DPtoLP(Point{w, h});
    const int lw = std::abs(b.x - a.x), lh = std::abs(b.y - a.y);
    if (lw == 0 || lh == 0) return;

    gui::Bitmap image = gui::Bitmap::Create(w, h, 32);
    gui::Bitmap mask = gui::Bitmap::Create(w, h, 1);
    gui::Bitmap inverse = gui::Bitmap::Create(w, h, 1);
    gui::Bitmap work = gui::CreateCompatibleBitmap(dc, w, h);
    if (image.IsNull() || mask.IsNull() || inverse.IsNull() || work.IsNull()) return;
    gui::DeviceContext src = PlainContext(bitmap);
    gui::DeviceContext imageDc = PlainContext(image);
    gui::DeviceContext maskDc = PlainContext(mask);
    gui::DeviceContext inverseDc = PlainContext(inverse);
    gui::DeviceContext workDc = PlainContext(work);

    imageDc.BitBlt(0, 0, w, h, &src, 0, 0, gui::SRCCOPY);
    // Transparent pixels become 1 in the mask, the rest 0; the inverse the other way round.
    imageDc.SetBkColor(transparent);
    maskDc.BitBlt(0, 0, w, h, &imageDc, 0, 0, gui::SRCCOPY);
    imageDc.SetBkColor(gui::RGB(255, 255, 255));
    inverseDc.BitBlt(0, 0, w, h, &maskDc, 0, 0, gui::NOTSRCCOPY);

    CopyArea(dc, x, y, lw, lh, workDc, w, h);
    workDc.BitBlt(0, 0, w, h, &maskDc, 0, 0, gui::SRCAND);
    imageDc.BitBlt(0, 0, w, h, &inverseDc, 0, 0, gui::SRCAND);
    workDc.BitBlt(0, 0, w, h, &imageDc, 0, 0, gui::SRCPAINT);
    // A right-to-left destination places the bitmap mirrored but must not turn it round.
    dc.StretchBlt(x, y, lw, lh, &workDc, 0, 0, w, h, gui::SRCCOPY | gui::NOMIRRORBITMAP);
}

bool MirrorBitmap(const gui::Bitmap& bitmap, bool vertical, bool horizontal) {
    if (bitmap.IsNull()) return false;
    const int w = bitmap.Width(), h = bitmap.Height();
    gui::DeviceContext src = PlainContext(bitmap);
    gui::Bitmap copy = gui::CreateCompatibleBitmap(src, w, h);
    if (copy.IsNull()) return false;
    gui::DeviceContext copyDc = PlainContext(copy);
    if (src.GetDeviceCaps(gui::RASTERCAPS) & gui::RC_STRETCHBLT) {
        // A negative source extent reads backwards over the span sx + sw .. sx (sx itself excluded), so
        // a whole-bitmap flip starts at the width or height, not one pixel inside it.
        copyDc.StretchBlt(0, 0, w, h, &src, horizontal ? w : 0, vertical ? h : 0, horizontal ? -w : w,
                          vertical ? -h : h, gui::SRCCOPY);
    } else {
        copyDc.BitBlt(0, 0, w, h, &src, 0, 0, gui::SRCCOPY);
    }
    return src.BitBlt(0, 0, w, h, &copyDc, 0, 0, gui::SRCCOPY);
}

bool CreateDibHeader(const gui::Bitmap& bitmap, DibInfo& out) {
    if (bitmap.IsNull()) return false;
    return CreateDibHeader(bitmap.Width(), bitmap.Height(), 1, static_cast<uint16_t>(bitmap.BitsPerPixel()), out);
}

bool SaveDibToFile([[maybe_unused]] const gui::DeviceContext& dc, const char16_t* path, DibInfo& info,
                   const gui::Bitmap& bitmap) {
    if (bitmap.IsNull() || !path) return false;
    DibInfoHeader& h = info.header;
    // The block must describe this bitmap: a mismatch would write a header that lies about the bits.
    if (h.width != bitmap.Width() || std::llabs(static_cast<long long>(h.height)) != bitmap.Height() ||
        h.compression != gui::BI_RGB)
        return false;
    gui::DibInfo layout;
    layout.height = h.height;
    layout.bitCount = h.bitCount;
    std::vector<uint8_t> bits;
    if (!bitmap.GetDib(layout, bits)) return false;
    if (h.sizeImage == 0) h.sizeImage = static_cast<uint32_t>(bits.size());
    if (h.sizeImage != bits.size()) return false;
    // The colour table of the fetched bits; entries they do not use stay black.
    const uint32_t colors = DibColorCount(h);
    if (layout.colors.size() > colors) return false;
    if (info.colors.size() < colors) info.colors.resize(colors, 0);
    for (uint32_t i = 0; i < colors; ++i) info.colors[i] = i < layout.colors.size() ? layout.colors[i] & 0xFFFFFFu : 0;
    return SaveDibToFile(path, info, bits.data(), bits.size());
}

gui::Bitmap BitmapFromDibImage(const DibImage& image) {
    const std::vector<uint8_t>& info = image.info;
    if (info.size() < kDibInfoHeaderSize) return {};
    const uint32_t headerSize = LoadLe32(info.data());
    if (headerSize < kDibInfoHeaderSize || headerSize > info.size()) return {};

    gui::DibInfo layout;
    layout.width = image.width;
    layout.height = image.height;
    layout.bitCount = image.bitCount;
    layout.compression = image.compression;
    if (image.bitCount <= 8) {
        if (image.colorCount > 256 || headerSize + uint64_t(image.colorCount) * 4 > info.size()) return {};
        for (uint32_t i = 0; i < image.colorCount; ++i)
            layout.colors.push_back(LoadLe32(&info[headerSize + 4 * i]) & 0xFFFFFFu);
    } else if (image.compression == gui::BI_BITFIELDS) {
        // The three masks follow a plain 40-byte header; larger headers hold them at the same place.
        if (info.size() < kDibInfoHeaderSize + 12) return {};
        for (int i = 0; i < 3; ++i) layout.masks[i] = LoadLe32(&info[kDibInfoHeaderSize + 4 * size_t(i)]);
    }

    gui::Bitmap bmp;
    if (image.compression == gui::BI_RLE8 || image.compression == gui::BI_RLE4) {
        const bool rle4 = image.compression == gui::BI_RLE4;
        // Run-length data is stored bottom-up only, and a bitmap of this size must be one we can make.
        if (image.bitCount != (rle4 ? 4 : 8) || image.width <= 0 || image.height <= 0) return {};
        if (image.width > kMaxRleSide || image.height > kMaxRleSide ||
            int64_t(image.width) * image.height > kMaxRlePixels)
            return {};
        std::vector<uint8_t> indices = DecodeRle(image.bits, image.width, image.height, rle4);
        if (indices.empty()) return {};
        layout.bitCount = 8;
        layout.compression = gui::BI_RGB;
        bmp = gui::Bitmap::FromDib(layout, indices);
    } else {
        bmp = gui::Bitmap::FromDib(layout, image.bits);
    }
    if (bmp.IsNull()) return {};
    gui::SetBitmapDimension(bmp,
                            Size{image.width, static_cast<int32_t>(std::llabs(static_cast<long long>(image.height)))});
    return bmp;
}
