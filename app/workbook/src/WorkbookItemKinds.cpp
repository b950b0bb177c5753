// The factory of the text, picture, movie and text-link items.
#include "app/WorkbookItemKinds.h"

#include "VeltrixTexts.h"
#include "app/DisplayContainer.h"
#include "app/WBMovieItem.h"
#include "app/WBPictureItem.h"
#include "app/WBTextItem.h"
#include "app/WBTextLinkItem.h"

using platform::Rect;

// Kinds not handled here go on to the chained factory. For a picture the bitmap comes first,
// because its size gives the item's rectangle, and a bitmap that cannot be read or converted gives
// null instead of an item. The caller receives a newly allocated item that is not yet in the
// page's list.
WorkbookItem* WorkbookItemKinds::MakeItem(int kind, DisplayContainer* page, const Rect& rect) {
    switch (kind) {
        case kTextItemKind: return new WBTextItem(page, &rect, nullptr);
        case kPictureItemKind: return new WBPictureItem(page, &rect, nullptr);
        case kMovieItemKind: return new WBMovieItem(page, &rect, WString());
        // Made without a target: Load brings the id and ResolveLinks then finds the item.
        case kTextLinkItemKind: return new WBTextLinkItem(page, rect, nullptr);
        default: return ChainedItemFactory::MakeItem(kind, page, rect);
    }
}

WorkbookItem* WorkbookItemKinds::MakePictureFromFile(DisplayContainer* page, const WString& path, int x, int y,
                                                     unsigned* message) {
    auto picture = std::make_unique<PBitmap>();
    if (!picture->LoadFromFile(path)) {
        if (message) *message = veltrix_texts::kTextPictureNotRead;
        return nullptr;
    }
    const platform::Size s = picture->GetSize();
    // A bitmap of 200 by 100 placed at 10, 20 gives the rectangle 10, 20, 210, 120.
    const Rect r{x, y, x + s.cx, y + s.cy};
    // The item takes over the bitmap here; on the early return above, the unique_ptr frees it.
    return new WBPictureItem(page, &r, picture.release());
}

WorkbookItem* WorkbookItemKinds::MakePictureFromBitmap(DisplayContainer* page, const platform::gui::Bitmap& bitmap,
                                                       int x, int y) {
    auto picture = std::make_unique<PBitmap>();
    if (!picture->SetFromBitmap(bitmap, page)) return nullptr;
    const platform::Size s = picture->GetSize();
    const Rect r{x, y, x + s.cx, y + s.cy};
    return new WBPictureItem(page, &r, picture.release());
}

WorkbookItem* WorkbookItemKinds::MakeMovie(DisplayContainer* page, const WString& path, int x, int y) {
    // The movie is not opened here to learn its size, so the item starts at the placeholder's.
    const Rect r{x, y, x + WBMovieItem::kPlaceholderWidth, y + WBMovieItem::kPlaceholderHeight};
    return new WBMovieItem(page, &r, path);
}
