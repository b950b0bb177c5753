// The display tool bar's button slots: adding buttons from the plug-in's records, their states, drop-down
// entries, resolving command numbers, the menus of buttons and the tips.
#include "app/DisplayButtonSlots.h"

#include "VeltrixTexts.h"
#include "widgets/LanguagePictures.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayRecords.h"
#include "platform/gui/menu.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// A plain button takes 20 plus a gap of 6, so the second one starts at 4 + 20 + 6 = 30.
constexpr int kButtonStart = 4, kButtonSide = 20, kButtonGap = 6, kWideExtra = 14, kFallbackCaptionWidth = 28;
constexpr int kMaxTip = 79;
constexpr int kDataButtonType = 3, kCurveFitButtonType = 4;

bool IsWideType(int type) { return type == 1 || type == kDataButtonType || type == kCurveFitButtonType; }

// Copies a fixed-size text field up to its first zero or up to `room` characters, so a field
// filled to the brim without a terminator is not read past its end.
WString FixedText(const char16_t* text, size_t room) {
    size_t n = 0;
    while (n < room && text[n]) ++n;
    return WString(std::u16string_view(text, n));
}

}  // namespace

int DisplayButtonSlots::Count() const {
    int n = 0;
    for (const Slot& s : slots) n += s.button ? 1 : 0;
    return n;
}

// Works on a copy of the record, finds the first free slot, creates the window and fills the slot
// last. Each early return therefore leaves the slots and nextCommand as they were.
int DisplayButtonSlots::AddButton(const ToolBarButtonRecord& given, const WString& name, Window* bar) {
    if (nextCommand > kLastDisplayCommand) return kNoCommands;
    ToolBarButtonRecord record = given;
    Bitmap normal = record.normalImage ? *record.normalImage : Bitmap();
    Bitmap disabled = record.disabledImage ? *record.disabledImage : Bitmap();
    // The host's own two buttons take their texts and picture from the language module.
    if (record.type == kDataButtonType || record.type == kCurveFitButtonType) {
        const bool data = record.type == kDataButtonType;
        // Both host buttons carry key 0, so ResolveCommand tells them apart by their type and not
        // by their key.
        record.key = 0;
        record.state = 0;
        record.reserved[0] = 0;
        const WString label =
            LoadResString(data ? veltrix_texts::kTextDataButtonName : veltrix_texts::kTextFitButtonName);
        const WString tip = LoadResString(data ? veltrix_texts::kTextDataButtonTip : veltrix_texts::kTextFitButtonTip);
        // The fields are zeroed first and at most 63 and 127 characters copied, which leaves a
        // terminator in each.
        std::fill(std::begin(record.name), std::end(record.name), u'\0');
        std::fill(std::begin(record.tip), std::end(record.tip), u'\0');
        std::copy_n(label.View().data(), std::min<size_t>(label.View().size(), 63), record.name);
        std::copy_n(tip.View().data(), std::min<size_t>(tip.View().size(), 127), record.tip);
        normal = LoadLanguageBitmap(data ? 168 : 174);
        disabled = Bitmap();
    } else {
        // Other buttons show their picture only; the name is kept for the menus.
        std::fill(std::begin(record.name), std::end(record.name), u'\0');
    }
    int free = -1;
    // x adds up the real widths of the buttons before the free slot: after buttons 20 and 68 wide
    // it is 4 + 20 + 6 + 68 + 6 = 104.
    int x = kButtonStart;
    for (int i = 0; i < kDisplayButtonSlots; ++i) {
        if (!slots[i].button) {
            free = i;
            break;
        }
        x += slots[i].button->GetWindowRect().Width() + kButtonGap;
    }
    if (free < 0) return kFull;
    auto button = std::make_unique<ToolBarButton>();
    const WString caption = FixedText(record.name, 64);
    // Created as a 20 by 20 square first; SetPos below gives the final width once the caption has
    // been measured.
    if (!button->Create(caption, WS_CHILD, Rect{x, kButtonStart, x + kButtonSide, kButtonStart + kButtonSide}, bar,
                        static_cast<uint32_t>(nextCommand), record.type, static_cast<uint32_t>(record.key)))
        return kNoWindow;
    button->SetBitmapHandles(normal, Bitmap(), Bitmap(), disabled);
    button->state = record.state;
    int width = kButtonSide;
    if (!caption.IsEmpty()) {
        DeviceContext dc = bar->GetDC();
        Font font, previous;
        GetAppearanceManager().GetFont(3, &font);
        if (!dc.IsNull() && !font.IsNull()) previous = dc.SelectFont(font);
        const platform::Size extent = dc.IsNull() ? platform::Size{} : dc.GetTextExtent(caption.View());
        // The old font goes back here because `font` is destroyed before `dc` and must no longer
        // be selected in it by then.
        if (!dc.IsNull() && !previous.IsNull()) dc.SelectFont(previous);
        // A host button whose caption is 40 wide ends up at 20 + 40 + 6 + 14 = 80; when the text
        // cannot be measured it gets 20 + 28 + 14 = 62.
        width += extent.cx > 0 ? extent.cx + kButtonGap : (IsWideType(record.type) ? kFallbackCaptionWidth : 0);
    }
    if (IsWideType(record.type)) width += kWideExtra;
    button->SetPos(nullptr, x, kButtonStart, width, kButtonSide, SWP_NOZORDER | SWP_NOACTIVATE);
    button->Show(SW_SHOWNA);
    Slot& slot = slots[free];
    slot.key = record.key;
    slot.command = nextCommand++;
    slot.button = std::move(button);
    slot.tip = FixedText(record.tip, 128);
    slot.name = name;
    return kDone;
}

// The windows are destroyed before the slots let go of their button objects. Numbering starts
// again, so a command number kept from before may later name another button.
void DisplayButtonSlots::Clear() {
    for (Slot& s : slots) {
        if (s.button && s.button->IsWindow()) s.button->Destroy();
        s = Slot{};
    }
    nextCommand = kFirstDisplayCommand;
}

int DisplayButtonSlots::SetButtonState(int key, int state, bool repaint) {
    for (Slot& s : slots)
        if (s.button && s.key == key) {
            s.button->SetState(state, WString(), repaint);
            return kDone;
        }
    return kNoKey;
}

int DisplayButtonSlots::EnableButton(int key, bool enable) {
    for (Slot& s : slots)
        if (s.button && s.key == key) {
            s.button->Enable(enable);
            s.button->Invalidate(true);
            return kDone;
        }
    return kNoKey;
}

// Entries draw their command numbers from the same counter as the buttons, so a number names
// either a button or an entry, which ResolveCommand relies on.
int DisplayButtonSlots::AddMenuItem(int key, const ToolBarMenuItemRecord& entry) {
    for (Slot& s : slots) {
        if (!s.button || s.key != key) continue;
        // Separators and entries without a command take no command number.
        int command = entry.itemId;
        if (entry.itemId > 0) {
            if (nextCommand > kLastDisplayCommand) return kNoCommands;
            command = nextCommand;
        }
        if (!s.button->AddMenuItem(FixedText(entry.text, 64), command, entry.itemId, entry.checked != 0)) return kFull;
        // The counter moves on only after the button has taken the entry, so a refused entry uses
        // up no number.
        if (entry.itemId > 0) ++nextCommand;
        return kDone;
    }
    return kNoKey;
}

int DisplayButtonSlots::CheckMenuItem(int key, int itemId, int checked) {
    for (Slot& s : slots)
        if (s.button && s.key == key) return s.button->CheckMenuItem(itemId, checked != 0) ? kDone : kNoKey;
    return kNoKey;
}

// Looks through the buttons first and then through their drop-down entries. `below` may be null;
// it is set only for a button, to its lower left corner in the parent's client coordinates.
// `*code` is written only when the answer is true.
bool DisplayButtonSlots::ResolveCommand(int command, int* code, Point* below) const {
    for (const Slot& s : slots) {
        if (!s.button || s.command != command) continue;
        const Rect r =
            s.button->GetParent() ? s.button->GetParent()->ScreenToClient(s.button->GetWindowRect()) : Rect{};
        if (below) *below = {r.left, r.bottom};
        if (s.button->type == kDataButtonType)
            *code = kDataButtonCode;
        else if (s.button->type == kCurveFitButtonType)
            *code = kCurveFitButtonCode;
        else
            *code = s.key;
        return true;
    }
    for (const Slot& s : slots) {
        if (!s.button) continue;
        const ToolBarButton::MenuItemPlace place = s.button->FindMenuItem(command);
        if (place.key > 0) {
            *code = place.key;
            return true;
        }
    }
    return false;
}

void DisplayButtonSlots::AppendButtonsToMenu(Menu& menu) const {
    for (const Slot& s : slots)
        if (s.button)
            menu.AppendMenu(MF_STRING | (s.button->state ? MF_CHECKED : 0), static_cast<uint32_t>(s.command),
                            s.name.View());
}

// A button is shown only when its right edge lies inside `width`. With three buttons 20 wide and a
// width of 60 the right edges are 24, 50 and 76, so the third is hidden.
void DisplayButtonSlots::LayoutForWidth(int width) {
    int x = kButtonStart;
    for (Slot& s : slots) {
        if (!s.button) continue;
        x += s.button->GetWindowRect().Width();
        s.button->Show(x < width ? SW_SHOWNA : SW_HIDE);
        x += kButtonGap;
    }
}

int DisplayButtonSlots::SlotAt(Point point) const {
    for (int i = 0; i < kDisplayButtonSlots; ++i) {
        const Slot& s = slots[i];
        if (!s.button || !s.button->IsVisible() || !s.button->GetParent()) continue;
        // The point is expected in the parent's client coordinates. The right and bottom edges do
        // not belong to the button.
        const Rect r = s.button->GetParent()->ScreenToClient(s.button->GetWindowRect());
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return i;
    }
    return -1;
}

// Tips are kept at up to 128 characters and cut to 79 only here; a point on no visible button
// gives an empty text.
WString DisplayButtonSlots::TipAt(Point point) const {
    const int i = SlotAt(point);
    if (i < 0) return WString();
    std::u16string_view tip = slots[i].tip.View();
    return WString(tip.substr(0, std::min<size_t>(tip.size(), kMaxTip)));
}
