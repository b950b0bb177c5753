// The text link: its record (the linked item's id), resolving the id after a load, and moving the linked
// text item onto the link's rectangle while the link's page shows.
#include "app/WBTextLinkItem.h"

#include "app/DisplayContainer.h"
#include "app/WBTextItem.h"
#include "base/TaggedFile.h"

using platform::Rect;

// The link keeps its target twice: as an id, which is what the record stores, and as a pointer,
// which ResolveLinks finds again from the id once the container's items are loaded. Showing the
// link lends its rectangle to the text item, whose own rectangle waits in savedRect until the link
// is hidden. Painting and printing are passed on to the linked item.
WBTextLinkItem::WBTextLinkItem(DisplayContainer* window, const Rect& r, WorkbookItem* textItem)
    : WorkbookItem(window, r) {
    kind = kTextLinkItemKind;
    SetLinkedText(textItem);
}

void WBTextLinkItem::SetLinkedText(WorkbookItem* textItem) {
    linkedItem = textItem;
    if (textItem) linkedId = textItem->id;
}

WBTextItem* WBTextLinkItem::Text() const { return dynamic_cast<WBTextItem*>(linkedItem); }

int WBTextLinkItem::Save(TaggedFile& record) {
    record.WriteInt(kTagLinkedId, linkedId);
    return 0;
}

int WBTextLinkItem::Load(TaggedFile& record, int) {
    int32_t v = 0;
    // A record without the id leaves linkedId as it was, and the error is cleared below so that
    // the load still succeeds.
    if (record.ReadInt(kTagLinkedId, &v) == 0) linkedId = v;
    record.SetError(0);
    return 0;
}

int WBTextLinkItem::RenderTo(platform::gui::DeviceContext* dc, Rect area) {
    if (!linkedItem) return 0;
    const Rect own = linkedItem->rect;
    linkedItem->rect = rect;
    linkedItem->OnResized();
    linkedItem->RenderTo(dc, area);
    linkedItem->rect = own;
    linkedItem->OnResized();
    return 0;
}

void WBTextLinkItem::OnResized() {
    if (WBTextItem* text = Text()) {
        text->rect = rect;
        text->OnResized();
    }
}

void WBTextLinkItem::Paint(const Rect& invalid) {
    if (linkedItem) linkedItem->Paint(invalid);
}

void WBTextLinkItem::SetVisible(bool shown) {
    WBTextItem* text = Text();
    if (!text) return;
    if (shown) {
        // Saved only while savedRect is empty, so a second show in a row does not replace the
        // text's own rectangle with the link's.
        if (text->savedRect.left == 0 && text->savedRect.right == 0) text->savedRect = text->rect;
        text->rect = rect;
    } else if (text->savedRect.left != 0 || text->savedRect.right != 0) {
        text->rect = text->savedRect;
        text->savedRect = Rect{};
    }
    text->OnResized();
    text->SetVisible(shown);
    text->edit->SetLinkedValue(shown);
}

void WBTextLinkItem::ResolveLinks() { linkedItem = container ? container->FindItemById(linkedId) : nullptr; }
