// The workbook's clipboard formats. "CfWorkbookItemList": the saved form of a page's selected items (a
// tagged record without its mark: u32 size, u8 kind 0, then per item tag 11, a 4 x 32-bit rectangle, and
// tag 10, the item's nested record without its id), which a paste rebuilds on any page. "VeltrixDisplayItem":
// the text "<item>X<page>" naming a display item of the running program by the numbers of the item and its
// page; a paste honours it only when both are found among the live windows and items. ClipboardWriter is
// what a display item uses when it copies itself.
#pragma once
#include <cstdint>

#include "base/WString.h"
#include "platform/geometry.h"

class DisplayContainer;
class WorkbookItem;
namespace platform::gui {
class Window;
}

inline constexpr const char16_t* kWorkbookItemListFormat = u"CfWorkbookItemList";
inline constexpr const char16_t* kDisplayItemFormat = u"VeltrixDisplayItem";

// The text of a display reference, and its reading: the item among the live windows' items on pages 0 to
// pageCount-1, with *page its window; null when either is gone.
WString DisplayItemReference(const DisplayContainer* page, const WorkbookItem* item);
WorkbookItem* FindReferencedDisplayItem(const WString& text, DisplayContainer** page);

class ClipboardWriter {
public:
    // Opens the clipboard for the window and empties it; the user closes it (CloseClipboard).
    explicit ClipboardWriter(platform::gui::Window* owner);
    bool IsOpen() const { return open_; }
    // A bitmap of the rectangle (client coordinates) or of the client area less 4 pixels right and bottom.
    bool CopyWindowArea(const platform::Rect* rect);
    bool PutText(const WString& text, uint32_t format);
    // The file's text as Unicode and as ANSI text; true when the ANSI text was set.
    bool PutTextFile(const WString& path);
    bool PutDisplayItem(DisplayContainer* page, WorkbookItem* item);

    platform::gui::Window* window = nullptr;

private:
    bool open_ = false;
};
