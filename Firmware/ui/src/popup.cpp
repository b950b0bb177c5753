// Popups: placement above the soft-key bar, their buttons as soft keys and as Esc and Enter, text and
// number entry, the progress bar, and the message boxes.
#include "fw/ui/popup.h"

#include <algorithm>
#include <memory>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "platform/context.h"

namespace fw {

namespace {
constexpr uint16_t kMessageEditorId = 100;
constexpr uint16_t kInputEditorId = 1;
constexpr uint16_t kUnderConstructionIcon = 2012;

int Font5Height() { return GetFontHeightById(5); }
// The room between the status bar and the soft-key bar.
int SpaceBetweenBars() { return kLcdHeight - SoftKeyBar::GetHeight() - LoggerApp::StatusBarHeight(); }

// Takes the margin off all four sides: 100 by 40 inset by 5 is 90 by 30. There is no floor, so a
// rectangle smaller than twice the margin gets a negative size.
GuiRect Inset(const GuiRect& r, int by) {
    return {int16_t(r.x + by), int16_t(r.y + by), int16_t(r.width - 2 * by), int16_t(r.height - 2 * by)};
}
}  // namespace

// ---- PopupWindow

PopupWindow::PopupWindow(const char16_t* t, uint16_t h, uint16_t b) : height(h), buttons(b) {
    title = t ? t : u"";
    frameStyle = 2;
    focusMode = 1;
}

// The popup spans the screen's width and its bottom edge rests on the soft-key bar. On a screen
// 240 high with a bar of 20, a height of 100 starts at y 120. Two values of height are codes and
// are turned into pixels before the limit is applied.
GuiRect PopupWindow::PlacedRect() const {
    int h = height;
    if (h == kPopupFullHeight)
        h = SpaceBetweenBars();
    else if (h == kPopupDefaultHeight)
        h = 4 * Font5Height();
    // A popup taller than the room between the bars would leave the screen at the top.
    h = std::min(h, SpaceBetweenBars());
    return {0, int16_t(kLcdHeight - h - SoftKeyBar::GetHeight()), kLcdWidth, int16_t(h)};
}

// Returns once the nested event loop ends, with the id given to EndModal. If the window cannot be
// created the answer is 0, which callers that compare with a button take as not confirmed.
int16_t PopupWindow::DoModal() {
    if (!Create(PlacedRect(), true)) return 0;
    Show();
    App().RunEventLoop();
    return result;
}

// The table fixes the order of the soft keys, whatever the order of the bits. Derived popups add
// their controls first and then call this.
bool PopupWindow::OnCreate() {
    if (menu || buttons == 0) return true;
    menu = new GuiMenu;
    const struct {
        uint16_t bit;
        unsigned text;
    } keys[] = {{kButtonOk, texts::kTextOk},
                {kButtonYes, texts::kTextYes},
                {kButtonNo, texts::kTextNo},
                {kButtonCancel, texts::kTextCancel}};
    // The item's id is the button's bit, so OnMenuCommand can hand it on as the popup's result
    // unchanged.
    for (const auto& k : keys)
        if (buttons & k.bit) menu->AddItem(k.bit, GetUiText(k.text));
    return true;
}

bool PopupWindow::OnMenuCommand(uint16_t id, bool) {
    EndModal(int16_t(id));
    return true;
}

// Takes the same path as the soft key, so a class that overrides OnMenuCommand handles both. False
// tells the caller to try its next choice.
bool PopupWindow::Choose(uint16_t bit) {
    if (!(buttons & bit)) return false;
    OnMenuCommand(bit, false);
    return true;
}

// Esc takes the first button present of Cancel, No, OK and Yes, so a box with OK alone closes on
// it and returns kButtonOk. HandlePowerDown relies on Esc to close an open popup before it goes
// on. Enter tries OK, then Yes, and is used up even if the popup has neither.
bool PopupWindow::OnKeyUp(uint16_t key) {
    if (GuiWindow::OnKeyUp(key)) return true;
    if (key == kKeyEsc) {
        if (!Choose(kButtonCancel) && !Choose(kButtonNo) && !Choose(kButtonOk)) Choose(kButtonYes);
        return true;
    }
    if (key == kKeyEnter) {
        if (!Choose(kButtonOk)) Choose(kButtonYes);
        return true;
    }
    return false;
}

// With a font 10 high, 5 narrow rows, a title and an extra of 3, the height is 5 * 12 + 6 + 15 =
// 81, as long as the limit is not lower.
int ComputePopupHeight(int rows, bool withTitle, bool wideRows, int extra) {
    const int f1 = GetFontHeightById(1);
    int h = rows * (f1 + (wideRows ? 4 : 2)) + 2 * extra;
    if (withTitle) h += f1 + 5;
    return std::min(h, 230 - SoftKeyBar::GetHeight() - LoggerApp::StatusBarHeight());
}

// ---- TextInputPopup

TextInputPopup::TextInputPopup(const char16_t* t, uint16_t h, uint16_t b, int16_t style, int16_t font)
    : PopupWindow(t, h, b), editorStyle(style), editorFont(font) {
    focusMode = 3;
}

// The edit that was active is put aside in savedEditor, and a null one does not overwrite an
// earlier value. Input modes belong to the app, not to the popup, so they are set on every
// creation. numericPopup must be set by then, which NumberInputPopup does in its constructor.
bool TextInputPopup::OnCreate() {
    const GuiRect r = Inset(GetClientRect(), inset);
    if (TextEditControl* had = SetActiveTextEdit(nullptr)) savedEditor = had;
    LoggerApp& app = App();
    // A right-aligned editor starts with digits, and multi-tap goes off only if the popup is
    // numeric as well.
    if (editorStyle & kEditRight) {
        app.digitsFirst = true;
        app.multiTapEnabled = !numericPopup;
    } else {
        app.digitsFirst = false;
        app.multiTapEnabled = true;
        app.SetShiftMode(0);
    }
    editor =
        new TextEditControl(r, kInputEditorId, initialText.c_str(), uint16_t(editorStyle), editorFont, false, &canvas);
    AddControl(editor);
    return PopupWindow::OnCreate();
}

// OnCreate left no edit active; the new editor becomes the active one here, after it has the
// focus.
bool TextInputPopup::OnActivate() {
    SetFocus(kInputEditorId);
    if (editor) {
        editor->SetState(kStatePressed);
        SetActiveTextEdit(editor);
        editor->Draw();
    }
    return true;
}

// Restores the values OnCreate uses for an editor without kEditRight, so number entry does not
// leave digits first for the rest of the app.
bool TextInputPopup::OnClose() {
    if (numericPopup) {
        LoggerApp& app = App();
        app.digitsFirst = false;
        app.multiTapEnabled = true;
    }
    return true;
}

// Unlike in PopupWindow, Esc never falls back to OK or Yes, so it cannot accept what was typed.
// Both keys are taken before the window and its editor see them.
bool TextInputPopup::OnKeyUp(uint16_t key) {
    if (key == kKeyEsc) {
        Choose(kButtonCancel);
        Choose(kButtonNo);
        return true;
    }
    if (key == kKeyEnter) {
        if (!Choose(kButtonOk)) Choose(kButtonYes);
        return true;
    }
    return GuiWindow::OnKeyUp(key);
}

// Before the window is created there is no editor and the text is dropped; initialText is what
// OnCreate puts in.
void TextInputPopup::SetEditorText(const char16_t* t) {
    if (editor) editor->SetText(t, false, false, true);
}

// The number hook reads this after DoModal has returned, so the editor has to outlive the modal
// loop.
WString TextInputPopup::GetText() const { return editor ? editor->text : WString(); }

// The height is three font lines with a title and two without: 30 or 20 for a font 10 high.
NumberInputPopup::NumberInputPopup(const char16_t* t, double value, int decimals, uint16_t b, int16_t style,
                                   int16_t font)
    : TextInputPopup(t, uint16_t(GetFontHeightById(font) * ((t && *t) ? 3 : 2)), b, style, font) {
    numericPopup = 1;
    initialText.SetDouble(value, decimals, false);
}

double NumberInputPopup::GetValue() const { return GetText().ToDouble(); }

// ---- ProgressPopup

ProgressPopup::ProgressPopup() : PopupWindow(u"", 0, kButtonCancel) {}

// Does not block: it shows the window, pumps events once and returns to the caller, who does the
// work and reports through SetProgress. False means no window. A cancel during that first pump
// still returns true and shows up as false from the next SetProgress.
bool ProgressPopup::Begin(const char16_t* t, const char16_t* m) {
    // No real percentage is -1, so the first step draws the bar even at 0 percent, and Draw leaves
    // the bar out until then.
    lastPercent = -1;
    result = 0;
    ended_ = false;
    title = t ? t : u"";
    message = m ? m : u"";
    height = uint16_t(6 * Font5Height());
    buttons = kButtonCancel;
    focusMode = 1;
    frameStyle = 2;
    if (!Create(PlacedRect(), true)) return false;
    Show();
    if (!App().PumpEvents()) ended_ = true;
    return true;
}

bool ProgressPopup::OnCreate() {
    const int f5 = Font5Height();
    GuiRect r = Inset(GetClientRect(), 5);
    // Leaves the lowest two text lines free for the bar.
    r.height = int16_t(r.height - 2 * f5);
    status = new TextEditControl(r, kMessageEditorId, message.c_str(), kEditStyleMessage, 5, false, &canvas);
    AddControl(status);
    return PopupWindow::OnCreate();
}

void ProgressPopup::DrawBar() {
    const int fh = canvas.GetFontHeight();
    GuiRect bar = Inset(GetClientRect(), 5);
    bar.y = int16_t(bar.y + 3 * fh);
    bar.height = int16_t(fh);
    canvas.SetPenColor(3);
    canvas.DrawRect(bar);
    const GuiRect inner = Inset(bar, 1);
    // A count past the total must not paint beyond the frame. At 50 percent a bar 202 wide has 200
    // inside its frame and fills 100 of them. The rest is cleared, so the bar can also shrink.
    const int p = std::clamp(lastPercent, 0, 100);
    const int filled = (bar.width - 2) * p / 100;
    canvas.FillRect({inner.x, inner.y, int16_t(filled), inner.height});
    if (p < 100) {
        canvas.SetPenColor(0);
        canvas.FillRect({int16_t(inner.x + filled), inner.y, int16_t(inner.width - filled), inner.height});
    }
}

void ProgressPopup::Draw() {
    GuiWindow::Draw();
    if (lastPercent >= 0) DrawBar();
}

bool ProgressPopup::SetProgress(int32_t n, const char16_t* statusText) {
    if (ended_) return false;
    count = n;
    // A total the caller forgot to set counts as one step.
    const int64_t p = int64_t(n) * 100 / std::max<int32_t>(total, 1);
    // Many steps fall on the same percentage, and these skip the drawing. A new status text waits
    // with them until the percentage changes.
    if (p != lastPercent) {
        if (statusText && status) status->SetText(statusText, false, false, true);
        lastPercent = int32_t(p);
        DrawBar();
    }
    // Events are pumped on every call, drawn or not, so Cancel works during long runs of small
    // steps. A false result tells the caller to stop, and later calls return false at once.
    if (!App().PumpEvents()) ended_ = true;
    return !ended_;
}

// A popup still open is ended and the events pumped once more, so that the closing is carried out
// before this returns. A second call finds ended_ set and does nothing.
bool ProgressPopup::Close() {
    if (!ended_ && owner) {
        EndModal(kButtonCancel);
        App().PumpEvents();
    }
    ended_ = true;
    return true;
}

// ---- MessagePopup

MessagePopup::MessagePopup(const char16_t* m, uint16_t b, uint16_t icon) : PopupWindow(u"", 0, b), iconId(icon) {
    message = m ? m : u"";
    focusMode = 3;
    if (icon) {
        height = uint16_t(4 * Font5Height() + 48);
        return;
    }
    // Tall enough for every line as the font wraps it: the frame takes 5 pixels on each side (none below)
    // and the text box 5 more inside it. A box taller than the room between the bars scrolls.
    constexpr int kTextWidth = kLcdWidth - 20, kFrameAndBox = 15;
    TextEditControl probe({0, 0, kTextWidth, kLcdHeight}, 0, message.c_str(), kEditStyleMessage, 5, false, nullptr);
    const int needed = probe.LineCount() * probe.lineHeight + 2 * TextEditControl::DefaultInsetY() + kFrameAndBox;
    if (needed > 4 * Font5Height()) height = uint16_t(needed);
}

// Null until OnActivate has added the text, and for good when the message is empty.
TextEditControl* MessagePopup::Text() const {
    return dynamic_cast<TextEditControl*>(children.FindById(kMessageEditorId));
}

bool MessagePopup::OnKeyDown(uint16_t key, uint16_t repeat) {
    TextEditControl* text = Text();
    if (!text || (key != kKeyUp && key != kKeyDown)) return PopupWindow::OnKeyDown(key, repeat);
    // Up and Down scroll a message longer than its box by a line.
    const int last = std::max(0, text->LineCount() - text->linesPerPage);
    const int top = std::clamp(text->topLine + (key == kKeyDown ? 1 : -1), 0, last);
    if (top != text->topLine) {
        text->topLine = int16_t(top);
        text->Draw();
    }
    return true;
}

bool MessagePopup::OnActivate() {
    if (message.IsEmpty()) return true;
    GuiRect r = Inset(GetClientRect(), 5);
    // Draw puts the icon three lines down, so the text is held to three lines of height.
    if (iconId) r.height = int16_t(3 * Font5Height());
    AddControl(new TextEditControl(r, kMessageEditorId, message.c_str(), kEditStyleMessage, 5, true, &canvas));
    SetFocus(kMessageEditorId);
    return true;
}

void MessagePopup::Draw() {
    GuiWindow::Draw();
    if (iconId) canvas.DrawBitmap(iconId, 5, 3 * Font5Height(), false, false, 3);
}

// ---- One-call message boxes

int16_t ShowMessageV(uint16_t b, const char16_t* format, va_list args) {
    // Sized to the formatted text: paths and the user's texts may be long.
    WString text;
    text.FormatV(format ? format : u"", args);
    MessagePopup p(text.c_str(), b, 0);
    return p.DoModal();
}

// The arguments after "..." cannot be passed on as they are, so each box wraps them in a va_list,
// which va_end must close before the return. The first argument is a format: a text from the user
// belongs behind "%s".
#define VX_FW_MESSAGE_BOX(name, bits)                       \
    int16_t name(const char16_t* format, ...) {             \
        va_list args;                                       \
        va_start(args, format);                             \
        const int16_t r = ShowMessageV(bits, format, args); \
        va_end(args);                                       \
        return r;                                           \
    }
VX_FW_MESSAGE_BOX(ShowMessageOkF, kButtonOk)
VX_FW_MESSAGE_BOX(ShowMessageF, kButtonOk | kButtonCancel)
VX_FW_MESSAGE_BOX(ShowMessageYesNoF, kButtonYes | kButtonNo)
VX_FW_MESSAGE_BOX(ShowMessageYesNoCancelF, kButtonYes | kButtonNo | kButtonCancel)
#undef VX_FW_MESSAGE_BOX

void ShowUnderConstruction() {
    MessagePopup p(GetUiText(texts::kTextUnderConstruction), kButtonOk, kUnderConstructionIcon);
    p.DoModal();
}

// ---- The platform's entries

namespace {
// Only the address serves as the key to the state; the value is not read.
const char kHookProgressKey = 0;
struct HookProgress {
    std::unique_ptr<ProgressPopup> popup;
};
HookProgress& HookState() { return platform::ContextState<HookProgress>(&kHookProgressKey); }

// The text is shown as it stands, with no formatting, so percent signs in it are harmless.
int HookMessage(uint16_t b, const char16_t* text) {
    MessagePopup p(text, b, 0);
    return p.DoModal();
}
bool HookBeginProgress(const char16_t* t, const char16_t* text, int32_t total) {
    HookProgress& h = HookState();
    // One popup is held at a time, so one left from an unfinished run is closed before it is
    // replaced.
    if (h.popup) h.popup->Close();
    h.popup = std::make_unique<ProgressPopup>();
    h.popup->total = total;
    if (h.popup->Begin(t, text)) return true;
    // Without a window the popup is dropped, and HookStepProgress then answers true, so the work
    // can go on with no bar.
    h.popup.reset();
    return false;
}
bool HookStepProgress(int32_t n, const char16_t* status) {
    HookProgress& h = HookState();
    return !h.popup || h.popup->SetProgress(n, status);
}
void HookEndProgress() {
    HookProgress& h = HookState();
    if (!h.popup) return;
    // Close pumps events for the window, so the popup must still exist at that point and is freed
    // afterwards.
    h.popup->Close();
    h.popup.reset();
}
}  // namespace

void InstallPopupHooks() {
    PlatformHooks& hooks = Kernel().hooks;
    hooks.showMessage = HookMessage;
    hooks.beginProgress = HookBeginProgress;
    hooks.stepProgress = HookStepProgress;
    hooks.endProgress = HookEndProgress;
    hooks.showBatteryDebugScreen = [] { BatteryDebugPopup().DoModal(); };
}

}  // namespace fw
