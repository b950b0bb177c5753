// The picture item: painting, rendering for print and copies, zoom commands, the record (and the older
// record with a BMP file), the copy of what the screen shows and the picture's context menu.
#include "app/WBPictureItem.h"

#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/ShellUtilities.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "platform/gui/dc.h"
#include "platform/gui/menu.h"

namespace gui = platform::gui;
using platform::Rect;

namespace {
// ShowButtonMenu loads this resource from the language module and pops up its first submenu.
constexpr uint32_t kPictureMenu = 348;
}

// Takes ownership of pic. A null pic is replaced by a new PBitmap, so the other methods use
// picture without testing it.
WBPictureItem::WBPictureItem(DisplayContainer* window, const Rect* r, PBitmap* pic)
    : WorkbookItem(window, r ? *r : Rect{}) {
    kind = kPictureItemKind;
    if (r) naturalRect = {0, 0, r->Width(), r->Height()};
    transparent = false;
    picture.reset(pic ? pic : new PBitmap);
    if (pic) picture->Compress();
}

WBPictureItem::~WBPictureItem() = default;

// The top left corner stays in place and just rect changes; repainting is left to the caller.
// Commands 33121 to 33124 scale the current size and add up when repeated, while 33125 to 33131
// set a multiple of naturalRect and give the same result each time.
void WBPictureItem::Zoom(int command) {
    const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const int W = naturalRect.Width(), H = naturalRect.Height();
    int nr = r, nb = b;
    switch (command) {
        // Multiplying before dividing keeps the rounding small: l = 20 and r = 125 give 1155 / 10
        // = 115, so the right edge moves to 135.
        case 33121: nr = l + (11 * r - 11 * l) / 10, nb = t + (11 * b - 11 * t) / 10; break;
        case 33122: nr = 2 * r - l, nb = 2 * b - t; break;
        // This does not undo the step up: a width of 100 grows to 110 and then shrinks to 99.
        case 33123: nr = l + (9 * r - 9 * l) / 10, nb = t + (9 * b - 9 * t) / 10; break;
        case 33124: nr = l + (r - l) / 2, nb = t + (b - t) / 2; break;
        case 33125: nr = l + W / 4, nb = t + H / 4; break;
        case 33126: nr = l + W / 2, nb = t + H / 2; break;
        case 33127: nr = l + 3 * W / 4, nb = t + 3 * H / 4; break;
        case 33128: nr = l + W, nb = t + H; break;
        case 33129: nr = l + 2 * W, nb = t + 2 * H; break;
        case 33130: nr = l + 3 * W, nb = t + 3 * H; break;
        case 33131: nr = l + 4 * W, nb = t + 4 * H; break;
        default: return;
    }
    rect.right = nr;
    rect.bottom = nb;
}

// The picture goes into a record of its own, which is then embedded under kTagPicture. If that
// fails, the transparency flag has already been written, so the caller must heed the error.
int WBPictureItem::Save(TaggedFile& record) {
    record.WriteBool(kTagTransparent, transparent);
    TaggedFile nested;
    int error = nested.Create(0, false);
    if (error == 0) error = picture->Save(nested);
    if (error == 0) record.WriteRecord(kTagPicture, nested);
    if (error != 0) return error;
    return record.GetError();
}

int WBPictureItem::Load(TaggedFile& record, int) {
    bool t = false;
    if (record.ReadBool(kTagTransparent, &t) == 0) transparent = t;
    // A missing flag keeps the current value, and its error must not reach the GetError test at
    // the end.
    record.SetError(0);
    TaggedFile* nested = nullptr;
    if (record.ReadRecord(kTagPicture, &nested) == 0 && nested) {
        const int error = picture->Load(*nested);
        delete nested;
        if (error != 0) return error;
    } else {
        // The older record: a BMP file.
        delete nested;
        record.SetError(0);
        DibImage image;
        if (record.ReadBitmap(kTagOldBitmap, &image) != 0) return -1;
        gui::DibInfo dib;
        dib.width = image.width;
        dib.height = image.height;
        dib.bitCount = image.bitCount;
        dib.compression = image.compression;
        // The colour table follows the 40-byte header. A shorter info block starts the loop at its
        // own end, so no colours are read.
        const size_t tableAt = image.info.size() >= 40 ? 40 : image.info.size();
        // Bytes 10 20 30 00 (hex) become 0x302010; the fourth byte is dropped, and an incomplete
        // last entry is ignored.
        for (size_t at = tableAt; at + 4 <= image.info.size() && dib.colors.size() < image.colorCount; at += 4)
            dib.colors.push_back(uint32_t(image.info[at]) | uint32_t(image.info[at + 1]) << 8 |
                                 uint32_t(image.info[at + 2]) << 16);
        // With BI_BITFIELDS the values after the header are channel masks, so the first three
        // entries read serve as masks too.
        if (image.compression == gui::BI_BITFIELDS)
            for (int k = 0; k < 3 && k < int(dib.colors.size()); ++k) dib.masks[k] = dib.colors[size_t(k)];
        gui::Bitmap bitmap = gui::Bitmap::FromDib(dib, image.bits);
        if (bitmap.IsNull() || !picture->SetFromBitmap(bitmap, container)) return -1;
        picture->Compress();
    }
    // The zoom commands measure from the loaded picture's own size, not from the rectangle given
    // to the constructor.
    const platform::Size s = picture->GetSize();
    naturalRect = {0, 0, s.cx, s.cy};
    return record.GetError() == TaggedFile::kNoTag ? 0 : record.GetError();
}

// The cached bitmap is made for the window's device context, so it is dropped before drawing to dc
// and rebuilt afterwards, provided there was one and the window still exists.
int WBPictureItem::RenderTo(gui::DeviceContext* dc, Rect area) {
    const bool cached = picture->cachedBitmap != nullptr;
    if (cached) picture->FreeCachedBitmap();
    picture->Draw(dc, area, true, transparent);
    if (cached && container && container->IsWindow()) {
        gui::DeviceContext screen = container->GetDC();
        picture->CacheBitmap(&screen);
    }
    return 0;
}

void WBPictureItem::Paint(const Rect&) {
    if (!container || !container->IsWindow()) return;
    gui::DeviceContext dc = container->GetDC();
    picture->Draw(&dc, rect, true, transparent);
}

void WBPictureItem::OnMouseMove(MouseEvent&) { gui::SetCursor(gui::Cursor::System(gui::IDC_ARROW)); }

int WBPictureItem::EditCommand(int code) {
    if (code == kEditCopy && container && container->IsWindow()) CopyWindowToClipboard(container, &rect);
    return 0;
}

// Hiding frees the cached bitmap and showing rebuilds it; showing twice does no extra work.
void WBPictureItem::SetVisible(bool shown) {
    if (!shown) {
        picture->FreeCachedBitmap();
        return;
    }
    if (picture->cachedBitmap || !container || !container->IsWindow()) return;
    gui::DeviceContext dc = container->GetDC();
    picture->CacheBitmap(&dc);
}

int WBPictureItem::ShowButtonMenu(platform::Point& screenPoint) {
    gui::Menu menu = gui::Menu::Load(LanguageResources::Instance().GetLanguageModule(), kPictureMenu);
    if (!menu) return 0;
    // The menu's commands go to the child frame, or to the container when there is no frame.
    gui::Window* owner = container ? static_cast<gui::Window*>(container->GetChildFrame()) : nullptr;
    if (!owner) owner = container;
    gui::TrackPopupMenu(menu.GetSubMenu(0), gui::TPM_LEFTBUTTON, screenPoint.x, screenPoint.y, owner);
    return 0;
}
