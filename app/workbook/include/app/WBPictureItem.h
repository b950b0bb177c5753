// WBPictureItem: a picture on a workbook page (kind 2). It owns one PBitmap, draws it stretched to its
// rectangle (optionally with the top-left pixel's colour transparent), zooms relative to its own or the
// picture's natural size, saves the picture as a nested record and still reads the older record that
// held a BMP file. While its page shows, a bitmap made for the screen is kept for painting.
#pragma once
#include <memory>

#include "app/PBitmap.h"
#include "app/WorkbookItem.h"

class WBPictureItem : public WorkbookItem, public PagePicture {
public:
    enum Tag : uint16_t { kTagOldBitmap = 1, kTagTransparent = 2, kTagPicture = 3 };

    // Takes the picture (compressing it); none: an empty picture.
    WBPictureItem(DisplayContainer* window, const platform::Rect* rect, PBitmap* picture);
    ~WBPictureItem() override;

    void Zoom(int command);

    int Save(TaggedFile& record) override;
    int Load(TaggedFile& record, int version) override;
    int RenderTo(platform::gui::DeviceContext* dc, platform::Rect area) override;
    void Paint(const platform::Rect& invalid) override;
    void OnMouseMove(MouseEvent& event) override;
    int EditCommand(int code) override;
    bool HasSizeHandles() override { return true; }
    bool QueryB() override { return false; }
    bool QueryC() override { return false; }
    void SetVisible(bool shown) override;
    int ShowButtonMenu(platform::Point& screenPoint) override;
    // PagePicture (`transparent` lives there).
    void OnPictureCommand(int commandId) override { Zoom(commandId); }

    platform::Rect naturalRect{};
    std::unique_ptr<PBitmap> picture;
};
