// Drawing a picture of the store: reading picture files into it, making a bitmap of its rows (decoded
// first when compressed), and drawing a bitmap scaled or with its top-left colour transparent through
// two masks, as the page and the printer need it.
#include <vector>

#include "app/PBitmap.h"
#include "datamodel/AppearanceManager.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/picturefile.h"
#include "platform/gui/window.h"

namespace gui = platform::gui;

namespace {

// Describes the rows as uncompressed, so it fits only what GetRows delivers, not the stored bits
// of a coded picture.
gui::DibInfo DibOf(const PBitmapInfo& info) {
    gui::DibInfo dib;
    dib.width = info.bmiHeader.biWidth;
    dib.height = info.bmiHeader.biHeight;
    dib.bitCount = info.bmiHeader.biBitCount;
    dib.compression = gui::BI_RGB;
    dib.colors = info.bmiColors;
    return dib;
}

}  // namespace

bool PBitmap::LoadFromFile(const WString& path) {
    gui::Bitmap bitmap = gui::ReadPictureFile(path.ToUtf8());
    if (bitmap.IsNull()) return false;
    return SetFromBitmap(bitmap, nullptr);
}

// Has the system convert the bitmap to 1 or 24 bits, whatever depth it came with, and stores the
// resulting rows plain. SetRows then applies the store's limits, so a side over 4096 gives false.
bool PBitmap::SetFromBitmap(const gui::Bitmap& bitmap, gui::Window*) {
    if (bitmap.IsNull()) return false;
    gui::DibInfo dib;
    dib.width = bitmap.Width();
    dib.height = bitmap.Height();  // bottom-up rows, as the system reads them
    dib.bitCount = bitmap.IsMonochrome() ? 1 : 24;
    std::vector<uint8_t> rows;
    if (!bitmap.GetDib(dib, rows)) return false;
    PBitmapInfoHeader h;
    h.biWidth = dib.width;
    h.biHeight = dib.height;
    h.biBitCount = dib.bitCount;
    h.biSizeImage = uint32_t(rows.size());
    // At 24 bits a count of 0 makes ColorEntries answer 0, so SetRows stores no colour table.
    h.biClrUsed = dib.bitCount <= 8 ? uint32_t(dib.colors.size()) : 0;
    // SetRows copies by the header's size, so the rows must match the layout exactly: 5 x 2 at 24
    // bits is 16 * 2 = 32 bytes.
    if (rows.size() != gui::DibInfo::Stride(dib.width, dib.bitCount) * size_t(dib.height)) return false;
    return SetRows(h, dib.colors, rows.data());
}

std::unique_ptr<gui::Bitmap> PBitmap::CreateGdiBitmap(gui::DeviceContext*) const {
    std::vector<uint8_t> rows;
    if (!header || !GetRows(rows)) return nullptr;
    gui::Bitmap b = gui::Bitmap::FromDib(DibOf(*header), rows);
    if (b.IsNull()) return nullptr;
    return std::make_unique<gui::Bitmap>(std::move(b));
}

// When no bitmap can be made the cache is left empty, and Draw tries again on its own at each
// call.
void PBitmap::CacheBitmap(gui::DeviceContext* dc) {
    std::unique_ptr<gui::Bitmap> b = CreateGdiBitmap(dc);
    cachedBitmap = b ? std::shared_ptr<gui::Bitmap>(std::move(b)) : nullptr;
}

void PBitmap::FreeCachedBitmap() { cachedBitmap.reset(); }

bool PBitmap::Draw(gui::DeviceContext* dc, const platform::Rect& r, bool stretch, bool transparent) {
    if (!dc) return false;
    // Owns a bitmap made just for this call and must outlive the drawing below. Without a cached
    // bitmap, a coded picture is decoded at every draw.
    std::unique_ptr<gui::Bitmap> temporary;
    const gui::Bitmap* b = cachedBitmap.get();
    if (!b) {
        temporary = CreateGdiBitmap(dc);
        b = temporary.get();
    }
    if (!b) return false;
    DrawBitmap(dc, b, r.left, r.top, r.Width(), r.Height(), transparent, stretch);
    return true;
}

void DrawBitmap(gui::DeviceContext* dc, const gui::Bitmap* bitmap, int x, int y, int width, int height,
                bool transparent, bool stretch) {
    if (!dc || !bitmap || bitmap->IsNull()) return;
    const int bw = bitmap->Width(), bh = bitmap->Height();
    // Only both being 0 selects the bitmap's own size; a single 0 is kept as given.
    if (width == 0 && height == 0) {
        width = bw;
        height = bh;
    }
    const bool rtl = GetAppearanceManager().IsRightToLeft();
    // In a right-to-left layout the memory contexts are set back to layout 0, so the steps between
    // them are not mirrored. NOMIRRORBITMAP then keeps the picture from being flipped when it
    // reaches a mirrored dc.
    auto plain = [&](gui::DeviceContext& mem) {
        if (rtl) GetAppearanceManager().SetLayout(mem, 0);
    };
    const uint32_t copy = rtl ? (gui::SRCCOPY | gui::NOMIRRORBITMAP) : gui::SRCCOPY;
    gui::DeviceContext picture = gui::DeviceContext::CreateMemory();
    picture.SelectBitmap(*bitmap);
    plain(picture);
    if (!transparent) {
        if (stretch) {
            // The context belongs to the caller, so its former stretch mode is put back.
            const int old = dc->SetStretchBltMode(gui::COLORONCOLOR);
            dc->StretchBlt(x, y, width, height, &picture, 0, 0, bw, bh, copy);
            dc->SetStretchBltMode(old);
        } else {
            // Without stretching, the whole bitmap is drawn at its own size and width and height
            // play no part.
            dc->BitBlt(x, y, bw, bh, &picture, 0, 0, copy);
        }
        return;
    }
    // The working bitmaps below are created at this size, so it must be positive.
    if (width <= 0 || height <= 0) return;
    const gui::COLORREF key = bitmap->GetPixel(0, 0);
    // The picture at its drawn size.
    gui::DeviceContext front = gui::DeviceContext::CreateMemory();
    // Made to match dc, not front: a new memory context holds a one-bit bitmap, and matching that
    // would lose the colours.
    front.SelectBitmap(gui::CreateCompatibleBitmap(*dc, width, height));
    plain(front);
    if (stretch) {
        // COLORONCOLOR drops pixels instead of blending them, so key-coloured pixels keep the
        // exact colour the mask looks for.
        front.SetStretchBltMode(gui::COLORONCOLOR);
        front.StretchBlt(0, 0, width, height, &picture, 0, 0, bw, bh, gui::SRCCOPY);
    } else {
        front.BitBlt(0, 0, width, height, &picture, 0, 0, gui::SRCCOPY);
    }
    // Mask: 1 where the picture has the key colour; and its inverse.
    gui::DeviceContext mask = gui::DeviceContext::CreateMemory();
    mask.SelectBitmap(gui::Bitmap::Create(width, height, 1));
    // Copying colour to one bit turns pixels of the source's background colour into 1 and all
    // others into 0, so this must come before the copy into mask.
    front.SetBkColor(key);
    mask.BitBlt(0, 0, width, height, &front, 0, 0, gui::SRCCOPY);
    gui::DeviceContext inverse = gui::DeviceContext::CreateMemory();
    inverse.SelectBitmap(gui::Bitmap::Create(width, height, 1));
    inverse.BitBlt(0, 0, width, height, &mask, 0, 0, gui::NOTSRCCOPY);
    // What lies beneath, kept where the mask is set.
    gui::DeviceContext back = gui::DeviceContext::CreateMemory();
    back.SelectBitmap(gui::CreateCompatibleBitmap(*dc, width, height));
    plain(back);
    back.BitBlt(0, 0, width, height, dc, x, y, gui::SRCCOPY);
    // Copying one bit to colour paints 0 as the text colour and 1 as the background colour. With
    // black and white, the AND keeps the background where the mask is 1 and blacks out the rest.
    back.SetTextColor(gui::RGB(0, 0, 0));
    back.SetBkColor(gui::RGB(255, 255, 255));
    back.BitBlt(0, 0, width, height, &mask, 0, 0, gui::SRCAND);
    // Replaces the key colour set for the mask; otherwise the 1 bits of inverse would tint the
    // picture instead of keeping it.
    front.SetTextColor(gui::RGB(0, 0, 0));
    front.SetBkColor(gui::RGB(255, 255, 255));
    front.BitBlt(0, 0, width, height, &inverse, 0, 0, gui::SRCAND);
    // At each pixel one side is now black, so OR yields the other: the background at key pixels,
    // the picture elsewhere.
    back.BitBlt(0, 0, width, height, &front, 0, 0, gui::SRCPAINT);
    dc->BitBlt(x, y, width, height, &back, 0, 0, copy);
}
