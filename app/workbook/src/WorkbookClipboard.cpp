// Copying and pasting workbook items: the item list record, the display reference, the page's paste
// priority and its enabling, and the clipboard writer of display items.
#include "app/WorkbookClipboard.h"

#include <cstring>
#include <string>

#include "VeltrixTexts.h"
#include "app/DisplayContainer.h"
#include "app/ShellUtilities.h"
#include "app/WorkbookItemList.h"
#include "base/DiskFile.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/UiServices.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/dc.h"
#include "platform/gui/window.h"

using namespace platform::gui;
using platform::Rect;

namespace {

// Items travel through the clipboard in two private forms. A selection becomes a list record with
// the rectangle and the saved fields of its items, from which new items are built on the current
// page. A single display becomes a text of two addresses, which is looked up among the live
// windows when it is pasted. Paste takes the window's mode first and then the first format
// present, in a fixed order. ClipboardWriter opens and empties the clipboard when it is
// constructed, and its other methods then add formats to it.
constexpr uint32_t kListDeleteButton = 32857;

// Reads a decimal number from the start of the text: its value and where it stopped.
uintptr_t LeadingNumber(std::u16string_view text, size_t* used) {
    uintptr_t value = 0;
    size_t i = 0;
    // For 12X34 the value goes from 1 to 12 and the loop stops at index 2, the X. A text that does
    // not begin with a digit gives 0 with used 0, which the caller takes as no number.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
    if (used) *used = i;
    return value;
}

}  // namespace

// ---- Display references ----

WString DisplayItemReference(const DisplayContainer* page, const WorkbookItem* item) {
    // An item at address 4096 on a window at address 8192 gives 4096X8192. The text means
    // something only within this process and while both objects live.
    const std::string text =
        std::to_string(reinterpret_cast<uintptr_t>(item)) + "X" + std::to_string(reinterpret_cast<uintptr_t>(page));
    return WString(std::u16string(text.begin(), text.end()));
}

WorkbookItem* FindReferencedDisplayItem(const WString& text, DisplayContainer** pageOut) {
    *pageOut = nullptr;
    const std::u16string_view t = text.View();
    size_t used = 0;
    const uintptr_t itemNumber = LeadingNumber(t, &used);
    const size_t x = t.find(u'X');
    if (used == 0 || x == std::u16string_view::npos) return nullptr;
    // Without digits after the X this is 0, which equals no live window's address, so the search
    // ends with nothing found.
    const uintptr_t pageNumber = LeadingNumber(t.substr(x + 1), &used);
    // Only addresses of live windows and items are ever used: a text from another run finds nothing.
    for (DisplayContainer* page = NextPageWindow(nullptr); page; page = NextPageWindow(page)) {
        if (reinterpret_cast<uintptr_t>(page) != pageNumber) continue;
        // The window's numbered pages are searched, not its background page, and an item with the
        // right address must also be a PageDisplay.
        for (int p = 0; p < page->pageCount; ++p)
            for (int i = 0; page->pages[p] && i < page->pages[p]->count; ++i)
                if (reinterpret_cast<uintptr_t>(page->pages[p]->items[i]) == itemNumber &&
                    dynamic_cast<PageDisplay*>(page->pages[p]->items[i])) {
                    *pageOut = page;
                    return page->pages[p]->items[i];
                }
    }
    return nullptr;
}

// ---- The item list ----

std::unique_ptr<uint8_t[]> DisplayContainer::CopySelectionRecord(uint32_t* size) {
    *size = 0;
    if (selectionCount == 0) return nullptr;
    TaggedFile list;
    if (list.Create(0, false) != 0) return nullptr;
    for (int i = 0; i < selectionCount; ++i) {
        WorkbookItem* item = selection[i];
        // An item that cannot save itself contributes neither field.
        TaggedFile itemRecord;
        if (itemRecord.Create(static_cast<uint8_t>(item->GetKind()), false) != 0 || item->Save(itemRecord) != 0 ||
            TaggedFile::IsSticky(itemRecord.GetError()))
            continue;
        const int32_t values[4] = {item->rect.left, item->rect.top, item->rect.right, item->rect.bottom};
        // Written after the item has saved itself and just before its record, so that rectangles
        // and records stay paired in the list.
        list.WriteArray32(kPageTagItemRect, 4, values);
        list.WriteRecord(kPageTagItem, itemRecord);
    }
    // A list whose own writes failed is dropped whole; a partial one never reaches the clipboard.
    if (TaggedFile::IsSticky(list.GetError())) return nullptr;
    return list.ReadAll(size);
}

void DisplayContainer::PasteItemRecord(const uint8_t* block, uint32_t size) {
    // The list may come from another program: a block that is no list changes nothing.
    bool cleared = false;
    // Runs once, before the first pasted item, so that the pasted items replace the old selection.
    // It waits until then because a block that cannot be read must leave the selection alone.
    auto clearSelection = [&] {
        if (cleared) return;
        SelectItem(nullptr, true);
        selectionCount = 0;
        EnableToolbarCommand(kListDeleteButton, false);
        cleared = true;
    };
    auto paste = [&](int kind, const Rect& rect, TaggedFile& record) {
        clearSelection();
        // A full page is the one case answered with false. Kinds that are not pasted, and items
        // that cannot be made or loaded, are passed over with true.
        if (!currentPage || currentPage->count >= kMaxPageItems) {
            if (UiServices* ui = GetUiServices())
                ui->ShowMessageById(veltrix_texts::kTextPageFull, kMessageError, nullptr, nullptr);
            return false;
        }
        if (kind < kDisplayItemKind || kind > kMovieItemKind) return true;  // text links are not pasted
        WorkbookItem* item = MakeItemOfKind(kind, rect);
        if (!item) return true;
        // The item is loaded before it enters the page's list, so a failed load needs no more than
        // the delete.
        if (item->Load(record, 0) != 0) {
            delete item;
            return true;
        }
        currentPage->items[currentPage->count++] = item;
        item->OnResized();
        item->SetVisible(true);
        if (selectionCount < kMaxPageItems) {
            selection[selectionCount++] = item;
            if (layoutMode) EnableToolbarCommand(kListDeleteButton, true);
        }
        activeItem = nullptr;
        return true;
    };
    if (!ReadWorkbookItemList(block, size, paste)) return;
    // Clears the old selection for a readable list from which paste was not called; after a call
    // to paste it does nothing.
    clearSelection();
    MarkChanged();
    Repaint();
}

bool DisplayContainer::CopySelectionToClipboard() {
    uint32_t size = 0;
    // The record is made before the clipboard is opened, so an empty selection or a failed list
    // leaves the clipboard untouched.
    std::unique_ptr<uint8_t[]> bytes = CopySelectionRecord(&size);
    if (!bytes) return false;
    // The clipboard is not emptied: what other formats hold stays.
    if (!OpenClipboard(nullptr)) return false;
    const uint32_t format = RegisterClipboardFormat(kWorkbookItemListFormat);
    const bool put = format != 0 && SetClipboardData(format, Block(bytes.get(), bytes.get() + size));
    CloseClipboard();
    return put;
}

bool DisplayContainer::CanPaste() {
    if (displayWindow && WindowKey() != -1) return false;
    // Layout mode answers true without looking at the clipboard. Paste may then find no format it
    // knows and add nothing.
    if (layoutMode) return true;
    auto* text = dynamic_cast<PageText*>(activeItem);
    return text && text->IsEditable() && IsClipboardFormatAvailable(CF_TEXT);
}

void DisplayContainer::Paste() {
    const Cursor previous = SetCursor(Cursor::System(IDC_WAIT));
    if (displayWindow && WindowKey() != -1) {
        Publisher* publisher = nullptr;
        DataStore* dataSet = nullptr;
        if (PasteClipboardAsDataFile(0, &publisher, &dataSet) == 0 && dataSet) AddPublisherData(publisher, dataSet);
    } else if (!layoutMode) {
        auto* text = dynamic_cast<PageText*>(activeItem);
        // Outside layout mode no items are added here: the text goes into the active text item,
        // provided that it is being edited.
        if (text && text->IsEditable() && IsClipboardFormatAvailable(CF_TEXT)) activeItem->EditCommand(kEditPaste);
    } else if (std::optional<Block> list = GetClipboardData(RegisterClipboardFormat(kWorkbookItemListFormat))) {
        // The first format present decides. A list that turns out to be unreadable is not followed
        // by a try of the reference, the bitmap or the text.
        PasteItemRecord(list->data(), static_cast<uint32_t>(list->size()));
    } else if (std::optional<Block> reference = GetClipboardData(RegisterClipboardFormat(kDisplayItemFormat))) {
        DisplayContainer* source = nullptr;
        // The result is null when the source item or its window has been closed since the copy,
        // and then nothing is added.
        WorkbookItem* item = FindReferencedDisplayItem(WString(TextFromBlock(CF_UNICODETEXT, *reference)), &source);
        if (auto* display = dynamic_cast<PageDisplay*>(item)) {
            AddDisplayItem(display->GetClassIdText(), display->displayTypeIndex, 0, 0, false, false, nullptr, item);
            NextCascadePosition();
        }
    } else if (IsClipboardFormatAvailable(CF_BITMAP)) {
        WorkbookItemFactory* factory = GetWorkbookItemFactory();
        WorkbookItem* item =
            factory ? factory->MakePictureFromBitmap(this, GetClipboardBitmap(), cascadeX, cascadeY) : nullptr;
        // A missing factory and a bitmap that could not be turned into an item both end in the
        // same message.
        if (!item) {
            if (UiServices* ui = GetUiServices())
                ui->ShowMessageById(veltrix_texts::kTextPictureNotMade, kMessageError, nullptr, nullptr);
        } else {
            MoveClearOfItems(item);
            if (PlaceNewItem(item)) {
                item->SetVisible(true);
                SelectItem(item, true);
                MarkChanged();
            }
        }
        NextCascadePosition();
    } else if (IsClipboardFormatAvailable(CF_TEXT)) {
        // An active text item receives the text itself; otherwise a new text item is made first,
        // and the command below goes to whichever item is active after that.
        if (!dynamic_cast<PageText*>(activeItem)) {
            AddTextItem(nullptr, cascadeX, cascadeY, false);
            NextCascadePosition();
        }
        if (activeItem) activeItem->EditCommand(kEditPaste);
    }
    SetCursor(previous);
}

// ---- Clipboard writer ----

ClipboardWriter::ClipboardWriter(Window* owner) : window(owner) {
    open_ = OpenClipboard(owner);
    // Emptied once, here, so that several formats put by the same writer stand side by side. If
    // the open fails, open_ stays false and the other methods refuse.
    if (open_) EmptyClipboard();
}

bool ClipboardWriter::CopyWindowArea(const Rect* rect) {
    if (!open_ || !window || !window->IsWindow()) return false;
    Rect r = rect ? *rect : window->GetClientRect();
    if (!rect) {
        // Without a rectangle the copy is the client area less 4 at the right and bottom: 300 by
        // 200 becomes 296 by 196. A given rectangle is used as it is.
        r.right -= 4;
        r.bottom -= 4;
    }
    if (r.Width() <= 0 || r.Height() <= 0) return false;
    const Bitmap shown = window->Capture();
    DeviceContext source = DeviceContext::CreateMemory();
    source.SelectBitmap(shown);
    DeviceContext target = DeviceContext::CreateMemory();
    // Made compatible with the source context, which already holds the captured bitmap. As in GDI,
    // a fresh memory context would offer just a monochrome format.
    Bitmap copy = CreateCompatibleBitmap(source, r.Width(), r.Height());
    if (copy.IsNull()) return false;
    const Bitmap old = target.SelectBitmap(copy);
    target.BitBlt(0, 0, r.Width(), r.Height(), &source, r.left, r.top, SRCCOPY);
    // The copy is taken out of the context before the clipboard gets it, since a bitmap should not
    // be handed over while it is still selected.
    target.SelectBitmap(old);
    return SetClipboardBitmap(copy);
}

bool ClipboardWriter::PutText(const WString& text, uint32_t format) {
    return open_ && SetClipboardData(format, UnicodeTextBlock(text.View()));
}

bool ClipboardWriter::PutTextFile(const WString& path) {
    if (!open_) return false;
    DiskFile file;
    WString text;
    // The file is read completely before anything is put, so a read failure adds no format.
    if (file.Open(path, false, false, kEncodingAnsi) != DiskFile::kOk || file.ReadAllText(text) != 0) return false;
    SetClipboardData(CF_UNICODETEXT, UnicodeTextBlock(text.View()));
    return SetClipboardData(CF_TEXT, AnsiTextBlock(text.View()));
}

bool ClipboardWriter::PutDisplayItem(DisplayContainer* page, WorkbookItem* item) {
    const uint32_t format = RegisterClipboardFormat(kDisplayItemFormat);
    // PutText stores UTF-16 under the registered format, which is why Paste decodes the reference
    // as CF_UNICODETEXT.
    return format != 0 && PutText(DisplayItemReference(page, item), format);
}
