// WBTextLinkItem: a text item shown on another page of the same workbook window (kind 4). While the link's
// page shows, the text item's window moves onto the link's rectangle (its own rectangle kept as its saved
// rectangle) and cannot be typed into; when that page is left the text goes back. Painting, printing and
// sizing of the link are done by the text item in the link's rectangle.
#pragma once
#include "app/WorkbookItem.h"

class WBTextItem;

class WBTextLinkItem : public WorkbookItem, public PageTextLink {
public:
    static constexpr uint16_t kTagLinkedId = 1;

    WBTextLinkItem(DisplayContainer* window, const platform::Rect& rect, WorkbookItem* textItem);

    int Save(TaggedFile& record) override;
    int Load(TaggedFile& record, int version) override;
    int RenderTo(platform::gui::DeviceContext* dc, platform::Rect area) override;
    void OnResized() override;
    void Paint(const platform::Rect& invalid) override;
    bool HasSizeHandles() override { return true; }
    bool QueryB() override { return false; }
    bool QueryC() override { return false; }
    void SetVisible(bool shown) override;
    bool IsLinkedTo(WorkbookItem* other) override { return other && other == linkedItem; }
    void ResolveLinks() override;

    // PageTextLink.
    WorkbookItem* LinkedText() override { return linkedItem; }
    void SetLinkedText(WorkbookItem* textItem) override;

    WorkbookItem* linkedItem = nullptr;
    int linkedId = 0;

private:
    WBTextItem* Text() const;
};
