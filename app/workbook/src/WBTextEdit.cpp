// The text item's rich-text window: creation on the workbook window, the message filter, streams,
// formats, clipboard commands and the context menu.
#include "app/WBTextEdit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "app/DisplayContainer.h"
#include "app/WBTextItem.h"
#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "platform/context.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"
#include "platform/gui/richedit.h"
#include "platform/text.h"

namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

// Point sizes in the order of the menu ids from kTextSize9 on; OnCommand and OnInitMenuPopup both
// index by the distance from that id.
const int WBTextEdit::kSizes[4] = {9, 13, 18, 28};
// The values have red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue. The order must
// match the menu ids from kTextColorFirst on.
const uint32_t WBTextEdit::kColors[16] = {0x000000, 0xFFFFFF, 0x7F7F7F, 0x0000FF, 0x00FF00, 0xFF0000,
                                          0x00FFFF, 0xFF00FF, 0xFFFF00, 0x3F3F3F, 0x00007F, 0x007F00,
                                          0x7F0000, 0x007F7F, 0x7F007F, 0x7F7F00};

namespace {

// Placed in dwError before a stream starts, and returned by RtfOut to stop the stream when its
// buffer cannot grow.
constexpr uint32_t kStreamStartError = uint32_t(-7);

// The growing 8-bit buffer of a stream out.
struct RtfSink {
    // RtfOut relies on length being less than capacity and on a NUL standing at data[length].
    std::unique_ptr<char[]> data;
    uint32_t capacity = 0;
    uint32_t length = 0;
};

// The control calls this once per block of RTF; a nonzero result ends the stream.
uint32_t RtfOut(uintptr_t cookie, uint8_t* buf, int32_t cb, int32_t* pcb) {
    auto* sink = reinterpret_cast<RtfSink*>(cookie);
    const uint32_t block = cb > 0 ? uint32_t(cb) : 0;
    // One byte is kept back for the NUL. With capacity 16 and length 10 there are 5 bytes free, so
    // a block of 6 makes the buffer grow. The subtraction is unsigned and would wrap if capacity
    // were 0.
    if (sink->capacity - sink->length - 1 < block) {
        // Either size is enough for the block and the NUL: capacity 16 and a block of 100 give
        // 117, while a block of 6 gives 32. The sum is done in 64 bits so that the limit test
        // below sees the true size.
        const uint64_t grown =
            sink->capacity < block ? uint64_t(sink->capacity) + block + 1 : uint64_t(sink->capacity) * 2;
        if (grown > UINT32_MAX - 1) return kStreamStartError;
        std::unique_ptr<char[]> bigger(new (std::nothrow) char[size_t(grown)]);
        if (!bigger) return kStreamStartError;
        // The extra byte carries the NUL along.
        std::memcpy(bigger.get(), sink->data.get(), sink->length + 1);
        sink->data = std::move(bigger);
        sink->capacity = uint32_t(grown);
    }
    std::memcpy(sink->data.get() + sink->length, buf, block);
    sink->length += block;
    // Ending the text after each block lets the result go straight to StreamInRtf, which measures
    // it with strlen.
    sink->data[sink->length] = '\0';
    *pcb = int32_t(block);
    return 0;
}

// A read position in memory it does not own; the text must outlive the EM_STREAMIN call that uses
// it.
struct Source {
    const uint8_t* at;
    size_t left;
    bool wide;
};

// Hands out the next piece of the source. Once nothing is left it reports 0 bytes, which tells the
// control that the stream has ended.
uint32_t StreamSource(uintptr_t cookie, uint8_t* buf, int32_t cb, int32_t* pcb) {
    auto* src = reinterpret_cast<Source*>(cookie);
    size_t n = std::min(src->left, size_t(cb > 0 ? cb : 0));
    // A request for 4095 bytes gets at most 4094, and the rest waits for the next call.
    if (src->wide) n &= ~size_t(1);  // whole UTF-16 units
    std::memcpy(buf, src->at, n);
    src->at += n;
    src->left -= n;
    *pcb = int32_t(n);
    return 0;
}

// Each text window's editor, by the window's handle.
std::unordered_map<uint32_t, WBTextEdit*>& Editors() {
    // The address of key, not its value, names this map among the context's states.
    static const char key = 0;
    return platform::ContextState<std::unordered_map<uint32_t, WBTextEdit*>>(&key);
}

}  // namespace

// The editor leaves the map first, so FromWindow cannot return it any more. The message filter
// captures this and must be gone before Destroy, which itself sends messages.
WBTextEdit::~WBTextEdit() {
    if (window) Editors().erase(window);
    if (gui::Window* w = Window()) {
        w->SetMessageFilter(nullptr);
        w->Destroy();
    }
}

// Gives null when Create made no control; the methods that talk to the control test for that and
// then do nothing or return a default.
gui::Window* WBTextEdit::Window() const { return window ? gui::Window::FromHandle(window) : nullptr; }

WBTextEdit* WBTextEdit::FromWindow(const gui::Window* w) {
    if (!w) return nullptr;
    auto& editors = Editors();
    const auto at = editors.find(w->Handle());
    return at == editors.end() ? nullptr : at->second;
}

// Changes made while quiet_ is nonzero, such as loading a text or scaling it for a print, do not
// reach the item and so do not mark the experiment as changed.
void WBTextEdit::OnTextChanged() {
    if (quiet_ == 0 && item) item->OnTextChanged();
}

// Owner and item are set even when the page has no window; the object then stays without a
// control.
void WBTextEdit::Create(DisplayContainer* page, WBTextItem* textItem) {
    owner = page;
    item = textItem;
    if (!page || !page->IsWindow()) return;
    // The window class has to be registered before a control of that class can be created.
    gui::RegisterRichEditClass();
    const uint32_t ex = GetAppearanceManager().IsRightToLeft() ? gui::WS_EX_RTLREADING : 0;
    const uint32_t style = gui::WS_CHILD | gui::WS_VISIBLE | gui::WS_VSCROLL | gui::ES_MULTILINE | gui::ES_AUTOVSCROLL |
                           gui::ES_WANTRETURN;
    gui::Control* c = gui::CreateControl(gui::RICHEDIT_CLASS, page, kControlId, u"", style, ex, Rect{5, 5, 105, 55});
    if (!c) return;
    window = c->Handle();
    Editors()[window] = this;
    StreamInRtf("");
    // Change notifications are requested after the first stream in, so that setting up the control
    // reports nothing.
    c->Send(gui::EM_SETEVENTMASK, 0, gui::ENM_CHANGE);
    // Filter answers whether the control may have the message, while this callback answers whether
    // it has been dealt with, hence the reversed results.
    c->SetMessageFilter([this](uint32_t msg, gui::WPARAM wp, gui::LPARAM lp, gui::LRESULT* result) {
        if (Filter(msg, wp, lp)) return false;
        *result = 0;
        return true;
    });
}

bool WBTextEdit::ItemOnCurrentPage() const {
    return owner && owner->currentPage && owner->FindPageOfItem(item) == owner->currentPage;
}

// Returns true to let the control handle the message and false to swallow it. Mouse buttons also
// go to the page, so that an item can be selected and moved through its text window.
bool WBTextEdit::Filter(uint32_t msg, uintptr_t wp, intptr_t lp) {
    gui::Window* w = Window();
    if (!w || !owner) return true;
    // Converts from the control's client coordinates to the page's. The coordinates are read as
    // signed values, since they can be negative while the mouse is captured.
    auto toPage = [&](gui::LPARAM l) {
        Point p{gui::GET_X_LPARAM(l), gui::GET_Y_LPARAM(l)};
        gui::Window::MapPoints(w, owner, std::span<Point>(&p, 1));
        return p;
    };
    switch (msg) {
        case gui::WM_PAINT: return true;
        // Outside editing the control does not get to set its own text cursor.
        case gui::WM_SETCURSOR: return editing;
        case gui::WM_LBUTTONDOWN: {
            const Point p = toPage(lp);
            MouseEvent e{p.x, p.y, int(wp)};
            owner->HandleLeftButtonDown(e);
            // Read after the page has handled the click: if that activates the item, editing is on
            // by now and the same click also places the caret.
            return editing;
        }
        case gui::WM_LBUTTONUP: {
            const Point p = toPage(lp);
            MouseEvent e{p.x, p.y, int(wp)};
            owner->HandleLeftButtonUp(e);
            return true;
        }
        case gui::WM_MOUSEMOVE: return true;
        case gui::WM_LBUTTONDBLCLK: return editing && ItemOnCurrentPage();
        case gui::WM_RBUTTONDOWN: {
            // An item that is not on the current page gets no menu, and the click is swallowed.
            if (!ItemOnCurrentPage()) return false;
            if (owner->layoutMode || (item && item->editable)) {
                gui::Menu menu = gui::Menu::Load(LanguageResources::Instance().GetLanguageModule(), kContextMenu);
                if (menu) {
                    const Point screen = gui::GetCursorPos();
                    // The control itself owns the menu, so WM_INITMENUPOPUP and WM_COMMAND come
                    // back through this filter.
                    gui::TrackPopupMenu(menu.GetSubMenu(0), gui::TPM_RIGHTBUTTON, screen.x, screen.y, w);
                }
            }
            return editing;
        }
        // Typed characters are held back outside editing and also while the text shows a linked
        // value.
        case gui::WM_CHAR: return editing && !linkedValue;
        case gui::WM_COMMAND: OnCommand(int(gui::LOWORD(wp))); return false;
        case gui::WM_INITMENUPOPUP: {
            gui::Menu menu = gui::Menu::FromHandle(uint32_t(wp));
            if (menu) OnInitMenuPopup(menu);
            return false;
        }
        default: return true;
    }
}

void WBTextEdit::SetRect(const Rect& r) {
    if (gui::Window* w = Window()) w->SetPos(nullptr, r.left, r.top, r.Width(), r.Height(), gui::SWP_NOZORDER);
}

void WBTextEdit::Show(int cmd) {
    if (gui::Window* w = Window()) w->Show(cmd);
}

void WBTextEdit::Redraw() {
    // RDW_UPDATENOW paints before the call returns, and RDW_FRAME includes the border.
    if (gui::Window* w = Window()) w->RedrawWindow(nullptr, gui::RDW_INVALIDATE | gui::RDW_FRAME | gui::RDW_UPDATENOW);
}

void WBTextEdit::SetFocus() {
    if (gui::Window* w = Window()) w->SetFocus();
}

int WBTextEdit::GetWidth() {
    gui::Window* w = Window();
    // The client width leaves out the border and the scroll bar.
    return w ? w->GetClientRect().Width() + 1 : 0;
}

void WBTextEdit::SetEditing(bool on) {
    // The focus moves before the flag changes, so messages sent during SetFocus are still filtered
    // by the old state. Switching off leaves the focus alone; WBTextItem::SetActive hands it back
    // to the page.
    if (on) SetFocus();
    editing = on;
}

// Changes the control alone, not the item's editable flag, which lets SetActive open a text for a
// while without altering what is saved.
void WBTextEdit::SetEditable(bool on) {
    gui::Window* w = Window();
    if (!w) return;
    SetBorder(on);
    // A changed border style takes effect once SWP_FRAMECHANGED makes the window work out its
    // frame again.
    w->SetPos(nullptr, 0, 0, 0, 0, gui::SWP_NOMOVE | gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_FRAMECHANGED);
    w->Send(gui::EM_SETREADONLY, on ? 0 : 1);
}

void WBTextEdit::SetBorder(bool on) {
    if (gui::Window* w = Window()) w->ModifyStyle(on ? 0 : gui::WS_BORDER, on ? gui::WS_BORDER : 0);
}

void WBTextEdit::SetTransparent(bool on) {
    transparent = on;
    if (gui::Window* w = Window()) w->ModifyStyleEx(on ? 0 : gui::WS_EX_TRANSPARENT, on ? gui::WS_EX_TRANSPARENT : 0);
}

void WBTextEdit::SetLinkedValue(bool on) {
    linkedValue = on;
    if (gui::Window* w = Window()) w->Invalidate(true);
}

// Returns the whole text as RTF ending in a NUL, in a buffer the caller owns. Without a window or
// memory for the first 16 bytes it returns null and leaves length untouched.
std::unique_ptr<char[]> WBTextEdit::StreamOutRtf(uint32_t* length) {
    gui::Window* w = Window();
    if (!w) return nullptr;
    RtfSink sink;
    sink.data.reset(new (std::nothrow) char[16]);
    if (!sink.data) return nullptr;
    // The capacity must start above 0 for the free-space test in RtfOut.
    sink.capacity = 16;
    sink.data[0] = '\0';
    gui::EditStream es;
    es.dwCookie = reinterpret_cast<uintptr_t>(&sink);
    es.dwError = kStreamStartError;
    es.pfnCallback = RtfOut;
    // The message returns when the stream has finished, so sink and es can live on the stack.
    w->Send(gui::EM_STREAMOUT, gui::SF_RTF, reinterpret_cast<gui::LPARAM>(&es));
    if (length) *length = sink.length;
    return std::move(sink.data);
}

// Replaces the whole text. The RTF must end in a NUL, since its length is measured here.
void WBTextEdit::StreamInRtf(const char* rtf) {
    gui::Window* w = Window();
    if (!w || !rtf) return;
    Quiet quiet(*this);
    Source src{reinterpret_cast<const uint8_t*>(rtf), std::strlen(rtf), false};
    gui::EditStream es;
    es.dwCookie = reinterpret_cast<uintptr_t>(&src);
    es.dwError = kStreamStartError;
    es.pfnCallback = StreamSource;
    w->Send(gui::EM_STREAMIN, gui::SF_RTF, reinterpret_cast<gui::LPARAM>(&es));
}

void WBTextEdit::StreamInText(const WString& text) {
    gui::Window* w = Window();
    if (!w) return;
    Quiet quiet(*this);
    const std::u16string_view v = text.View();
    // The source counts bytes, two for each UTF-16 unit: three units make 6 bytes.
    Source src{reinterpret_cast<const uint8_t*>(v.data()), v.size() * 2, true};
    gui::EditStream es;
    es.dwCookie = reinterpret_cast<uintptr_t>(&src);
    es.dwError = kStreamStartError;
    es.pfnCallback = StreamSource;
    w->Send(gui::EM_STREAMIN, gui::SF_TEXT | gui::SF_UNICODE, reinterpret_cast<gui::LPARAM>(&es));
}

// ---- Formats ----

namespace {
// With a selection a format applies to that alone; without one it becomes the control's default
// format. Callers that want existing text changed must select it first.
uint32_t Target(WBTextEdit& e) { return e.HasSelection() ? gui::SCF_SELECTION : gui::SCF_DEFAULT; }
}  // namespace

void WBTextEdit::SetFont(int points) {
    gui::Window* w = Window();
    if (!w) return;
    gui::CharFormatA cf;
    cf.dwMask = gui::CFM_SIZE | gui::CFM_FACE;
    // Heights are in twips, 20 to the point: 13 points are 260.
    cf.yHeight = points * 20;
    char16_t face[256] = {};
    GetAppearanceManager().GetFontFaceName(8, face);
    const std::string ansi = platform::FromWide(std::u16string_view(face), platform::kAnsiCodePage);
    // The face name field holds 32 bytes; copying at most 31 leaves room for the NUL.
    std::memcpy(cf.szFaceName, ansi.data(), std::min<size_t>(ansi.size(), 31));
    w->Send(gui::EM_SETCHARFORMAT, Target(*this), reinterpret_cast<gui::LPARAM>(&cf));
}

void WBTextEdit::SetFontResetStyle(int points) {
    SetFont(points);
    SetStyle(false, false, false);
}

void WBTextEdit::SetStyle(bool bold, bool italic, bool underline) {
    gui::Window* w = Window();
    if (!w) return;
    gui::CharFormatA cf;
    // Naming all three attributes in the mask switches off those whose flag is false.
    cf.dwMask = gui::CFM_BOLD | gui::CFM_ITALIC | gui::CFM_UNDERLINE;
    cf.dwEffects = (bold ? gui::CFE_BOLD : 0) | (italic ? gui::CFE_ITALIC : 0) | (underline ? gui::CFE_UNDERLINE : 0);
    w->Send(gui::EM_SETCHARFORMAT, Target(*this), reinterpret_cast<gui::LPARAM>(&cf));
}

void WBTextEdit::SetEffect(uint32_t mask, bool on) {
    gui::Window* w = Window();
    if (!w) return;
    gui::CharFormatA cf;
    cf.dwMask = mask;
    // The mask and effect bits of bold, italic and underline have the same values, so the mask can
    // serve as the effect.
    cf.dwEffects = on ? mask : 0;
    w->Send(gui::EM_SETCHARFORMAT, Target(*this), reinterpret_cast<gui::LPARAM>(&cf));
}

void WBTextEdit::SetBold(bool on) { SetEffect(gui::CFM_BOLD, on); }
void WBTextEdit::SetItalic(bool on) { SetEffect(gui::CFM_ITALIC, on); }
void WBTextEdit::SetUnderline(bool on) { SetEffect(gui::CFM_UNDERLINE, on); }

void WBTextEdit::SetColor(uint32_t color) {
    gui::Window* w = Window();
    if (!w) return;
    gui::CharFormatA cf;
    cf.dwMask = gui::CFM_COLOR;
    cf.crTextColor = color;
    w->Send(gui::EM_SETCHARFORMAT, Target(*this), reinterpret_cast<gui::LPARAM>(&cf));
}

// For a selection the control clears the mask bit of an attribute that varies within it; uniform
// reports whether the bit survived.
uint32_t WBTextEdit::Effects(uint32_t mask, bool* uniform) {
    gui::Window* w = Window();
    *uniform = false;
    if (!w) return 0;
    gui::CharFormatA cf;
    w->Send(gui::EM_GETCHARFORMAT, gui::SCF_SELECTION, reinterpret_cast<gui::LPARAM>(&cf));
    *uniform = (cf.dwMask & mask) != 0;
    return cf.dwEffects & mask;
}

int WBTextEdit::GetFontSize() {
    gui::Window* w = Window();
    if (!w) return 0;
    gui::CharFormatA cf;
    w->Send(gui::EM_GETCHARFORMAT, gui::SCF_SELECTION, reinterpret_cast<gui::LPARAM>(&cf));
    // A selection of mixed sizes has no CFM_SIZE bit and is reported as 9.
    return (cf.dwMask & gui::CFM_SIZE) ? cf.yHeight / 20 : 9;
}

bool WBTextEdit::IsBold() {
    bool uniform = false;
    return Effects(gui::CFM_BOLD, &uniform) && uniform;
}
bool WBTextEdit::IsItalic() {
    bool uniform = false;
    return Effects(gui::CFM_ITALIC, &uniform) && uniform;
}
bool WBTextEdit::IsUnderline() {
    bool uniform = false;
    return Effects(gui::CFM_UNDERLINE, &uniform) && uniform;
}

// Aligns the whole text, not just the selected paragraphs: everything is selected for the moment
// and the user's selection is put back afterwards. Codes other than 1 and 2 mean left.
void WBTextEdit::SetAlignment(int alignment) {
    gui::Window* w = Window();
    if (!w) return;
    gui::CharRange saved;
    w->Send(gui::EM_EXGETSEL, 0, reinterpret_cast<gui::LPARAM>(&saved));
    SetSel(0, -1);
    gui::ParaFormat pf;
    pf.dwMask = gui::PFM_ALIGNMENT;
    pf.wAlignment = alignment == 1 ? gui::PFA_CENTER : alignment == 2 ? gui::PFA_RIGHT : gui::PFA_LEFT;
    w->Send(gui::EM_SETPARAFORMAT, 0, reinterpret_cast<gui::LPARAM>(&pf));
    w->Send(gui::EM_EXSETSEL, 0, reinterpret_cast<gui::LPARAM>(&saved));
}

int WBTextEdit::GetAlignment() {
    gui::Window* w = Window();
    if (!w) return 0;
    gui::ParaFormat pf;
    w->Send(gui::EM_GETPARAFORMAT, 0, reinterpret_cast<gui::LPARAM>(&pf));
    return pf.wAlignment == gui::PFA_CENTER ? 1 : pf.wAlignment == gui::PFA_RIGHT ? 2 : 0;
}

bool WBTextEdit::HasSelection() {
    gui::Window* w = Window();
    if (!w) return false;
    gui::CharRange r;
    w->Send(gui::EM_EXGETSEL, 0, reinterpret_cast<gui::LPARAM>(&r));
    return r.cpMin != r.cpMax;
}

// A range of 0 to -1 selects the whole text.
void WBTextEdit::SetSel(int start, int end) {
    gui::Window* w = Window();
    if (!w) return;
    gui::CharRange r{start, end};
    w->Send(gui::EM_EXSETSEL, 0, reinterpret_cast<gui::LPARAM>(&r));
}

int WBTextEdit::GetTextLength() {
    gui::Window* w = Window();
    if (!w) return 0;
    gui::GetTextLengthEx g;
    return int(w->Send(gui::EM_GETTEXTLENGTHEX, reinterpret_cast<gui::WPARAM>(&g), 0));
}

// Without render the text is just measured. A null range makes the control drop what it has cached
// for a device.
int WBTextEdit::FormatRange(gui::FormatRange* range, bool render) {
    gui::Window* w = Window();
    if (!w) return 0;
    return int(w->Send(gui::EM_FORMATRANGE, render ? 1 : 0, reinterpret_cast<gui::LPARAM>(range)));
}

// Returns the height in twips of one character. It moves the selection and does not restore it.
int WBTextEdit::CharSize(int i) {
    gui::Window* w = Window();
    if (!w) return 0;
    SetSel(i, i + 1);
    gui::CharFormatA cf;
    w->Send(gui::EM_GETCHARFORMAT, gui::SCF_SELECTION, reinterpret_cast<gui::LPARAM>(&cf));
    return cf.yHeight;
}

void WBTextEdit::SetRangeSize(int start, int end, int twips) {
    gui::Window* w = Window();
    // An empty selection would set the format for text typed next instead of changing a range.
    if (!w || end <= start) return;
    Quiet quiet(*this);
    SetSel(start, end);
    gui::CharFormatA cf;
    cf.dwMask = gui::CFM_SIZE;
    cf.yHeight = twips;
    w->Send(gui::EM_SETCHARFORMAT, gui::SCF_SELECTION, reinterpret_cast<gui::LPARAM>(&cf));
}

// ---- Edit operations ----

void WBTextEdit::Cut() {
    if (gui::Window* w = Window()) w->Send(gui::WM_CUT);
}
void WBTextEdit::Copy() {
    if (gui::Window* w = Window()) w->Send(gui::WM_COPY);
}
void WBTextEdit::Paste() {
    if (gui::Window* w = Window()) w->Send(gui::WM_PASTE);
}
void WBTextEdit::Clear() {
    if (gui::Window* w = Window()) w->Send(gui::WM_CLEAR);
}
void WBTextEdit::Undo() {
    if (gui::Window* w = Window()) w->Send(gui::EM_UNDO);
}
bool WBTextEdit::CanUndo() {
    gui::Window* w = Window();
    return w && w->Send(gui::EM_CANUNDO) != 0;
}
bool WBTextEdit::CanPaste() {
    gui::Window* w = Window();
    // Asks about Unicode text in particular, so a clipboard holding just a picture does not enable
    // Paste.
    return w && w->Send(gui::EM_CANPASTE, gui::CF_UNICODETEXT) != 0;
}

// ---- The context menu ----

void WBTextEdit::OnCommand(int id) {
    if (id >= kTextSize9 && id <= kTextSize28) {
        // The third size id, for example, picks kSizes[2], which is 18 points.
        SetFont(kSizes[id - kTextSize9]);
    } else if (id == kTextBold) {
        // A partly bold selection counts as not bold, so the first use makes it bold throughout
        // and the second clears it.
        SetBold(!IsBold());
    } else if (id == kTextItalic) {
        SetItalic(!IsItalic());
    } else if (id == kTextUnderline) {
        SetUnderline(!IsUnderline());
    } else if (id >= kTextColorFirst && id <= kTextColorLast) {
        SetColor(kColors[id - kTextColorFirst]);
    } else if (id >= kTextAlignLeft && id <= kTextAlignRight) {
        // The ids run left, centre, right, giving the codes 0, 1 and 2 that SetAlignment takes.
        SetAlignment(id - kTextAlignLeft);
    } else if (id == kTextChooseColor) {
        ChooseColor();
    } else if (id == kTextEditable) {
        // The item's own flags are saved with it but are no text: the control does not report them.
        if (item) item->SetEditable(!item->editable);
        DisplayContainer::MarkChanged();
    } else if (id == kTextTransparent) {
        SetTransparent(!transparent);
        // The page is repainted as well, because it shows through a transparent text.
        if (owner && owner->IsWindow()) owner->Invalidate(true);
        DisplayContainer::MarkChanged();
    } else if (id == kTextStartLink) {
        StartLink();
    } else if (id == 57634) {
        // The same numbers are enabled or greyed in OnInitMenuPopup; both places must agree.
        Copy();
    } else if (id == 57635) {
        Cut();
    } else if (id == 57637) {
        Paste();
    } else if (id == 57643) {
        Undo();
    } else if (id == 32831) {
        Clear();
    }
}

void WBTextEdit::OnInitMenuPopup(gui::Menu& menu) {
    const bool layout = owner && owner->layoutMode;
    const bool editable = item && item->editable;
    const int size = GetFontSize();
    const int alignment = GetAlignment();
    const bool selection = HasSelection();
    auto check = [&](uint32_t id, bool on) { menu.CheckMenuItem(id, on ? gui::MF_CHECKED : gui::MF_UNCHECKED); };
    auto enable = [&](uint32_t id, bool on) { menu.EnableMenuItem(id, on ? gui::MF_ENABLED : gui::MF_GRAYED); };
    // A size outside the list, such as 12, leaves the four entries unchecked.
    for (int i = 0; i < 4; ++i) check(uint32_t(kTextSize9 + i), size == kSizes[i]);
    check(kTextBold, IsBold());
    check(kTextItalic, IsItalic());
    check(kTextUnderline, IsUnderline());
    for (int i = 0; i < 3; ++i) check(uint32_t(kTextAlignLeft + i), alignment == i);
    enable(32831, selection);
    enable(57634, selection);
    enable(57635, selection);
    enable(57637, CanPaste());
    enable(57643, CanUndo());
    // Outside layout mode these entries are taken out. The menu is loaded anew for each right
    // click, so the removal does not last.
    if (!layout) {
        for (uint32_t id : {uint32_t(kTextEditable), uint32_t(kTextTransparent), uint32_t(kTextStartLink)})
            menu.RemoveMenu(id, gui::MF_BYCOMMAND);
        return;
    }
    check(kTextEditable, editable);
    check(kTextTransparent, transparent);
    if (editable) enable(kTextTransparent, false);
    // Layout mode was taken from owner, so owner is not null here.
    enable(kTextStartLink, owner->selectionCount == 1);
}

void WBTextEdit::ChooseColor() {
    gui::ColorDialogRequest request;
    request.owner = owner;
    // The custom colours are static: they last between calls and are shared by the text windows.
    static uint32_t custom[16] = {};
    request.customColors = custom;
    uint32_t chosen = 0;
    if (gui::ChooseColor(request, &chosen)) SetColor(chosen);
}

void WBTextEdit::StartLink() {
    if (owner && item) owner->BeginTextLink(item);
}
