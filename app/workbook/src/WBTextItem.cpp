// The text item: its record (RTF, and the older plain-text record), activation, edit commands and
// rendering into a foreign device context with the run sizes scaled to the target.
#include "app/WBTextItem.h"

#include <algorithm>
#include <vector>

#include "app/DisplayContainer.h"
#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "platform/gui/dc.h"
#include "platform/gui/richedit.h"
#include "platform/text.h"

namespace gui = platform::gui;
using platform::Rect;

// The control must exist before the format calls below, which do nothing without it. A null or
// empty text leaves the control as Create set it up.
WBTextItem::WBTextItem(DisplayContainer* window, const Rect* r, const char16_t* text)
    : WorkbookItem(window, r ? *r : Rect{}) {
    kind = kTextItemKind;
    // Code 2 is right alignment and 0 is left, as in WBTextEdit::SetAlignment.
    alignment = GetAppearanceManager().IsRightToLeft() ? 2 : 0;
    editable = false;
    edit = std::make_unique<WBTextEdit>();
    edit->Create(window, this);
    // With nothing selected yet, 13 points become the control's default format, set before the
    // text arrives.
    edit->SetFontResetStyle(13);
    edit->SetBorder(false);
    if (r) edit->SetRect(*r);
    if (text && *text) edit->StreamInText(WString(text));
}

WBTextItem::~WBTextItem() = default;

// Code 1 and unknown codes give 9 points.
int WBTextItem::OldSizePoints(int code) {
    switch (code) {
        case 2: return 13;
        case 3: return 18;
        case 4: return 28;
        default: return 9;
    }
}

void WBTextItem::SetText(const WString& text) { edit->StreamInText(text); }

// Sets the flag that is saved with the item. SetActive calls the control's SetEditable instead,
// which leaves this flag alone.
void WBTextItem::SetEditable(bool on) {
    editable = on;
    edit->SetEditable(on);
    if (container && container->IsWindow()) container->InvalidateRect(&rect, true);
}

int WBTextItem::Save(TaggedFile& record) {
    uint32_t length = 0;
    std::unique_ptr<char[]> rtf = edit->StreamOutRtf(&length);
    // When StreamOutRtf returns null, length is still 0 and a field without bytes is written.
    record.WriteBytes(kTagRtf, length, rtf ? rtf.get() : "");
    record.WriteLong(kTagRtfLength, int32_t(length));
    record.WriteBool(kTagEditable, editable);
    record.WriteBool(kTagTransparent, edit->IsTransparent());
    return record.GetError();
}

int WBTextItem::Load(TaggedFile& record, int) {
    WBTextEdit::Quiet quiet(*edit);
    int error = 0;
    TaggedFieldEntry entry;
    // The presence of the RTF field decides between the two record forms.
    if (record.FindField(kTagRtf, 1, &entry) == 0) {
        // The stored byte count says nothing the field does not: the field's own length is read.
        int64_t stated = 0;
        record.ReadInteger(kTagRtfLength, &stated);
        // Checked before the buffer is allocated, so a damaged length cannot ask for a huge block.
        if (entry.length > kMaxTextBytes) return TaggedFile::kNoMemory;
        // The extra byte holds the NUL that StreamInRtf needs to find the end.
        std::vector<char> rtf(size_t(entry.length) + 1, '\0');
        uint32_t count = 0;
        error = record.ReadBytes(kTagRtf, rtf.data(), entry.length, 1, &count);
        rtf[std::min<size_t>(count, entry.length)] = '\0';
        edit->StreamInRtf(rtf.data());
    } else {
        record.SetError(0);
        int64_t length = 0, align = 0, size = 0;
        for (auto [tag, value] :
             {std::pair{kTagOldLength, &length}, std::pair{kTagOldAlignment, &align}, std::pair{kTagOldSize, &size}}) {
            // An older record must have all three numbers; the first that cannot be read ends the
            // load with its error.
            const int e = record.ReadInteger(tag, value);
            if (e != 0) return e;
        }
        TaggedFieldEntry textEntry;
        std::string ansi;
        if (record.FindField(kTagOldText, 1, &textEntry) == 0) {
            // Here a text that is too long is cut off, whereas the RTF form is refused.
            const uint32_t n = std::min<uint32_t>(textEntry.length, kMaxTextBytes);
            ansi.assign(n, '\0');
            uint32_t count = 0;
            error = record.ReadBytes(kTagOldText, ansi.data(), n, 1, &count);
            ansi.resize(std::min<uint32_t>(count, n));
            // The text stops at its first NUL, as 8-bit text does.
            ansi.resize(std::min(ansi.size(), ansi.find('\0')));
        }
        const std::u16string text = platform::ToWide(ansi, platform::kAnsiCodePage);
        edit->StreamInText(WString(text));
        // The format calls act on the selection, so the loaded text is selected first and the
        // selection is dropped again at the end.
        edit->SetSel(0, int(text.size()));
        alignment = align >= 0 && align <= 2 ? int(align) : 0;
        edit->SetAlignment(alignment);
        edit->SetFontResetStyle(OldSizePoints(int(size)));
        edit->SetSel(0, 0);
    }
    bool flag = false;
    if (record.ReadBool(kTagEditable, &flag) == 0) editable = flag;
    edit->SetEditable(editable);
    edit->SetEditing(false);
    flag = false;
    // A missing transparency flag means false, while a missing editable flag above keeps the
    // current value.
    record.ReadBool(kTagTransparent, &flag);
    edit->SetTransparent(flag);
    // Optional fields that were not found must not leave an error behind; a failed read of the
    // text is still returned through error.
    record.SetError(0);
    return error;
}

// Rewrites the font heights for the target and leaves the text that way; RenderTo restores it from
// its RTF copy.
void WBTextItem::ScaleRuns(int screenDpi, int targetHeight, int itemHeight) {
    if (itemHeight <= 0) return;
    const int n = edit->GetTextLength();
    std::vector<int> sizes(size_t(std::max(n, 0)));
    // Sizes are gathered before the first change, so that neighbours of equal size can be set
    // together as one run.
    for (int i = 0; i < n; ++i) sizes[size_t(i)] = edit->CharSize(i);
    for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && sizes[size_t(end)] == sizes[size_t(start)]) ++end;
        const int64_t t = sizes[size_t(start)];
        // With 260 twips, 96 dpi, a target height of 200 and an item height of 100, this gives 346
        // after the dpi step and then 692. The 64-bit product cannot overflow at such steps.
        edit->SetRangeSize(start, end, int(t * screenDpi / 72 * targetHeight / itemHeight));
        start = end;
    }
}

int WBTextItem::RenderTo(gui::DeviceContext* dc, Rect area) {
    gui::Window* w = edit->Window();
    if (!dc || !w) return 0;
    int screenDpi = 96;
    {
        gui::DeviceContext screen = w->GetDC();
        screenDpi = screen.GetDeviceCaps(gui::LOGPIXELSY);
    }
    const int horzRes = dc->GetDeviceCaps(gui::HORZRES), vertRes = dc->GetDeviceCaps(gui::VERTRES);
    // At least 1, because both values are divisors below.
    const int dpiX = std::max(1, dc->GetDeviceCaps(gui::LOGPIXELSX)),
              dpiY = std::max(1, dc->GetDeviceCaps(gui::LOGPIXELSY));
    // The text is scaled for the target and put back as it was: no change of the experiment.
    WBTextEdit::Quiet quiet(*edit);
    const int mapMode = dc->GetMapMode();
    const platform::Size windowExt = dc->GetWindowExt(), viewportExt = dc->GetViewportExt();
    // MM_TEXT makes one logical unit one device pixel while the text is drawn.
    dc->SetMapMode(gui::MM_TEXT);
    gui::FormatRange fr;
    fr.hdc = dc;
    fr.hdcTarget = dc;
    // The range is given in twips, with 20 to one unit of area: a right edge of 300 becomes 6000.
    fr.rc = {area.left * 20, area.top * 20, area.right * 20, area.bottom * 20};
    fr.rcPage = {0, 0, horzRes / dpiX * 1440, vertRes / dpiY * 1440};
    fr.chrg = {0, -1};
    uint32_t length = 0;
    // The copy must be taken before ScaleRuns changes the sizes.
    std::unique_ptr<char[]> saved = edit->StreamOutRtf(&length);
    ScaleRuns(screenDpi, area.Height(), rect.Height());
    // Drops what the control has cached for an earlier device; the call after drawing does the
    // same for dc.
    edit->FormatRange(nullptr, false);
    edit->FormatRange(&fr, true);
    edit->FormatRange(nullptr, false);
    if (saved) edit->StreamInRtf(saved.get());
    // The mode comes first, since the extents can be set just in the scalable modes.
    dc->SetMapMode(mapMode);
    dc->SetWindowExt(windowExt);
    dc->SetViewportExt(viewportExt);
    if (editable) dc->FrameRect(area, gui::Brush::CreateSolid(gui::RGB(0, 0, 0)));
    return 0;
}

void WBTextItem::OnResized() { edit->SetRect(rect); }

void WBTextItem::Paint(const Rect&) { edit->Redraw(); }

bool WBTextItem::OnButtonDown(MouseEvent&) {
    if (editable) edit->SetFocus();
    return false;
}

// A key that reaches the item through the page changes no text (typing goes to the text window, whose changes
// count through OnTextChanged): it marks nothing.
void WBTextItem::OnKeyDown(KeyEvent&) {}

// Reached through WBTextEdit::OnTextChanged, which holds back changes made under a quiet guard.
void WBTextItem::OnTextChanged() { DisplayContainer::MarkChanged(); }

int WBTextItem::EditCommand(int code) {
    // Outside layout mode a text that is not editable refuses every command, copying included.
    if (!(container && container->layoutMode) && !editable) return 0;
    switch (code) {
        case kEditCut: edit->Cut(); break;
        case kEditCopy: edit->Copy(); break;
        case kEditPaste: edit->Paste(); break;
        case kEditClear: edit->Clear(); break;
        case kEditUndo: edit->Undo(); break;
        case kEditSelectAll: edit->SetSel(0, -1); break;
        default: return 0;
    }
    // What changed the text (cut, paste, clear, undo) the text window reports itself.
    return 0;
}

// In layout mode an active text can be edited whatever its own flag says; otherwise the flag
// decides. The flag itself is not changed, so deactivating restores the control from it.
void WBTextItem::SetActive(bool active) {
    bool editing = false;
    if (container && container->layoutMode) {
        if (active) {
            edit->SetEditable(true);
            edit->SetEditing(true);
            editing = true;
        } else {
            edit->SetEditable(editable);
        }
    } else {
        edit->SetEditable(editable);
        if (active && editable) {
            edit->SetEditing(true);
            editing = true;
        }
    }
    if (!editing) {
        edit->SetEditing(false);
        // Without editing the focus goes back to the page, so that keys no longer reach the text
        // window.
        if (container && container->IsWindow()) container->SetFocus();
    }
}

void WBTextItem::SetVisible(bool shown) {
    if (shown) {
        // Showing the text lifts the block on typing that a linked value had set.
        edit->SetLinkedValue(false);
        edit->SetBorder(editable);
        edit->Show(gui::SW_SHOW);
    } else {
        edit->Show(gui::SW_HIDE);
    }
}

int WBTextItem::QueryD() { return edit->Window() ? edit->GetWidth() : 0; }
