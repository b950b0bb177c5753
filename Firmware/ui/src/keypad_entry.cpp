// Multi-tap text from the keypad, its pending character and its time-out, and the keep prompt's popup.
#include "fw/ui/keypad_entry.h"

#include <cmath>

#include "base/NumberFormat.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/group.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/text_edit.h"

namespace fw {

namespace {
// The groups of keys 12..27 (lower case, capitals): texts of the language, the operators fixed.
struct KeyGroup {
    // Ids of the two language texts; they go unread when fixed is set.
    unsigned lower, capitals;
    const char16_t* fixed;
};
// Indexed by key code minus kFirstTapKey, so the order of the entries must follow the key codes.
constexpr KeyGroup kGroups[kTapKeyCount] = {
    {texts::kTextN0651, texts::kTextN0652, nullptr},
    {texts::kTextN1pqrs, texts::kTextN1pqrs646, nullptr},
    {texts::kTextN2tuv, texts::kTextN2tuv648, nullptr},
    {texts::kTextN3wxyz, texts::kTextN3wxyz650, nullptr},
    {texts::kTextN4ghi, texts::kTextN4ghi640, nullptr},
    {texts::kTextN5jkl, texts::kTextN5jkl642, nullptr},
    {texts::kTextN6mno, texts::kTextN6mno644, nullptr},
    {texts::kTextN7, texts::kTextN7634, nullptr},
    {texts::kTextN8abc, texts::kTextN8abc636, nullptr},
    {texts::kTextN9def, texts::kTextN9def638, nullptr},
    {0, 0, u"*"},
    {0, 0, u"/"},
    {0, 0, u"+"},
    {0, 0, u"-"},
    {texts::kTextSymbol655, texts::kTextSymbol656, nullptr},
    {texts::kTextE, texts::kTextE654, nullptr},
};

bool IsOperatorKey(uint16_t k) { return k >= kKeyMultiply && k <= kKeyMinus; }

constexpr uint16_t kNumLockIcon = 1022;
constexpr uint16_t kKeepIcon = 1007;
constexpr int16_t kKeepFont = 5;
}  // namespace

KeypadEntry::~KeypadEntry() = default;

// Reads the texts in the language of the moment. MultiTapKey calls this just while the first group
// is empty, so a change of language needs another call.
void KeypadEntry::BuildMultiTapTables() {
    for (int i = 0; i < kTapKeyCount; ++i) {
        const KeyGroup& g = kGroups[i];
        lowerKeys[i] = g.fixed ? g.fixed : GetUiText(g.lower);
        capitalKeys[i] = g.fixed ? g.fixed : GetUiText(g.capitals);
    }
}

// Turns a key press into a character event. A first tap picks a starting place in the key's group;
// further taps before the deadline go on through the group and replace the pending character.
bool KeypadEntry::MultiTapKey(uint16_t key) {
    if (key < kFirstTapKey || key > kLastTapKey) return false;
    if (lowerKeys[0].IsEmpty()) BuildMultiTapTables();
    LoggerApp& app = App();
    const bool cycles = app.multiTapEnabled || key == kKeyPoint;
    // A nonzero deadline means a character is still pending, so the same key after the pause
    // starts afresh instead of replacing.
    const bool repeat = tapDeadline != 0 && key == lastTapKey && cycles;
    if (repeat) {
        ++tapIndex;
    } else {
        if (IsOperatorKey(key))
            tapIndex = 0;
        else if (key == kKeyPoint)
            tapIndex = app.digitsFirst ? 0 : 2;
        else
            tapIndex = app.digitsFirst ? 0 : 1;
        // Flag 0x4 says a character was already posted under flag 0x2, so the shift mode is
        // changed before a new character picks its group. A repeat skips this and stays in the
        // same case.
        if (app.shiftFlags & 0x4) app.SetShiftMode(2);
    }
    if (cycles) {
        // The character stays pending (the caret holds still) until the pause.
        SetCaretEnabled(false);
        tapDeadline = Now() + kMultiTapMs;
        // Zero means nothing pending, so a sum that wraps round to exactly 0 is moved to 1.
        if (tapDeadline == 0) tapDeadline = 1;
    } else {
        SetCaretEnabled(true);
        tapDeadline = 0;
    }
    const WString& group = ((app.shiftFlags & 0x1) ? capitalKeys : lowerKeys)[key - kFirstTapKey];
    lastTapKey = key;
    const int length = group.GetLength();
    char16_t ch = 0;
    if (IsOperatorKey(key)) {
        // Operators have one character and nothing to cycle through, so the pending state set
        // above is ended at once.
        ch = length ? group[0] : 0;
        SetCaretEnabled(true);
        tapDeadline = 0;
    } else if (key == kKeyPoint && !app.multiTapEnabled) {
        // With multi-tap off the point key swaps between its group's first two characters; the
        // length test covers a shorter group.
        ch = (tapIndex & 1) < length ? group[tapIndex & 1] : 0;
    } else {
        // The remainder makes the taps go round: in a group of 4 starting at place 1, they give
        // places 1, 2, 3, 0 and then 1 again.
        ch = length ? group[tapIndex % length] : 0;
    }
    if (ch == 0) return false;
    // The character is the next event: the keys already waiting behind its key (a quick Enter on the keypad)
    // come after it, as they were pressed.
    Kernel().events.PostNext(kEventCharacter, ch, repeat ? 1 : 0);
    if (app.shiftFlags & 0x2) app.shiftFlags |= 0x4;
    return true;
}

void KeypadEntry::CheckTapTimeout(uint32_t now) {
    // The signed difference stays right when the millisecond counter wraps: with the deadline at
    // 0x10 and now at 0xFFFFFFF0 it is -32, so the time has not come yet.
    if (tapDeadline == 0 || int32_t(now - tapDeadline) < 0) return;
    tapDeadline = 0;
    SetCaretEnabled(true);
    LoggerApp& app = App();
    if (app.shiftFlags & 0x2) app.SetShiftMode(2);
}

// Answers true also when there is nothing to ask, and false just when the popup was not confirmed.
// The index moves on after OK alone, so a cancelled entry is asked for again at the same row.
bool KeypadEntry::RunKeepPrompt() {
    UserDataSource* column = KeyboardSource();
    if (!column || KeepRowWord() != -1) return true;
    KeepValuePopup popup(column, uint32_t(keepIndex));
    if (popup.DoModal() != kButtonOk) return false;
    ++keepIndex;
    return true;
}

// ---- KeepValuePopup

KeepValuePopup::KeepValuePopup(UserDataSource* c, uint32_t r)
    : TextInputPopup(u"", uint16_t(3 * GetFontHeightById(kKeepFont)), kButtonOk | kButtonCancel,
                     (!c || c->IsText(1)) ? kEditStyleText : kEditStyleNumber, kKeepFont),
      column(c),
      row(r) {
    // A null column is let through here with an empty title; OnCreate then refuses to open the
    // popup.
    if (c) {
        if (c->GetUnits().IsEmpty())
            title = c->GetName();
        else
            title.Format(GetUiText(texts::kTextSymbol564), c->GetName().c_str(), c->GetUnits().c_str());
    }
    icon = kKeepIcon;
}

KeepValuePopup::~KeepValuePopup() = default;

bool KeepValuePopup::OnCreate() {
    if (!column) return false;
    if (!column->IsText(1)) numericPopup = 1;
    if (!TextInputPopup::OnCreate()) return false;
    if (!menu) menu = new GuiMenu;
    menu->AddItem(kCommandNumLock, GetUiText(texts::kTextNumLock), kNumLockIcon);
    return true;
}

bool KeepValuePopup::OnClose() { return TextInputPopup::OnClose(); }

void KeepValuePopup::ShowNumLock(bool on) {
    if (!menu) return;
    if (on)
        menu->SetItemFlags(kCommandNumLock, kItemHighlighted);
    else
        menu->ClearItemFlags(kCommandNumLock, kItemHighlighted);
    // The menu is handed over again after its flag changed, and the bar redrawn, so that the
    // highlight shows at once.
    App().SetSoftKeyMenu(menu);
    App().RedrawSoftKeyBar();
}

bool KeepValuePopup::OnActivate() {
    WString value;
    if (column->IsText(1)) {
        value = column->GetEntryText(row);
    } else {
        const float entry = column->GetEntryValue(row);
        ::NumberFormat format = column->GetNumberFormat(1);
        format.SetValueOnly(double(entry));
        // NaN marks a row without a value, and the editor then starts empty.
        if (!std::isnan(entry)) value = format.FormatText();
        ShowNumLock(true);
    }
    SetEditorText(value.c_str());
    TextInputPopup::OnActivate();
    if (editor && !value.IsEmpty()) editor->SetText(value.c_str(), true, false, true);
    return true;
}

bool KeepValuePopup::OnMenuCommand(uint16_t id, bool flag) {
    LoggerApp& app = App();
    if (id == kCommandNumLock) {
        // Num lock counts as on when digits come first and multi-tap is off; any other mix of the
        // two turns it on. Both flags belong to the app, so they outlast this popup.
        const bool on = !app.digitsFirst || app.multiTapEnabled;
        app.digitsFirst = on;
        app.multiTapEnabled = !on;
        ShowNumLock(on);
        return true;
    }
    if (id == kButtonOk) return Confirm();
    return TextInputPopup::OnMenuCommand(id, flag);
}

// Stores the text and closes the popup. Each path returns true, so the answer does not tell
// whether the popup closed: declining the question below leaves it open.
bool KeepValuePopup::Confirm() {
    const WString text = GetText();
    if (column->IsText(1)) {
        column->SetText(row, text.c_str());
        EndModal(kButtonOk);
        return true;
    }
    bool bad = false, exponent = false;
    int decimals = 0;
    const double value = text.ParseDouble(&bad, &decimals, &exponent);
    if (bad) {
        // Text that is no number can be kept as text if the user agrees; the keypad then goes over
        // to letters for the entries that follow.
        if (ShowMessageF(GetUiText(texts::kTextTreatThisColumnAs)) != kButtonOk) {
            Draw();
            return true;
        }
        column->SetText(row, text.c_str());
        LoggerApp& app = App();
        app.digitsFirst = false;
        app.multiTapEnabled = true;
        EndModal(kButtonOk);
        return true;
    }
    // The column's format grows to show what was typed: an exponent, or more decimals.
    ::NumberFormat format = column->GetNumberFormat(1);
    const int notation = format.GetNotation();
    bool widened = false;
    if (exponent && notation != NotationScientific && notation != NotationEngineering) {
        format.SetNotation(NotationScientific);
        widened = true;
    } else if (!exponent && notation == NotationFixed && decimals > format.GetDecimalPlaces()) {
        // Places are added but never taken away: 2.125 typed in a fixed column with 2 places
        // raises it to 3, while 2.1 changes nothing.
        format.SetDecimalPlaces(decimals);
        widened = true;
    }
    if (widened) column->SetNumberFormat(format, 1);
    // The column stores a float, so about 7 significant digits of what was typed are kept.
    column->SetValue(row, float(value));
    EndModal(kButtonOk);
    return true;
}

bool KeepValuePopup::OnChar(char16_t ch, bool replace) {
    if (ch == u'=') return Confirm();
    return TextInputPopup::OnChar(ch, replace);
}

}  // namespace fw
