// The text box: wrapping, the one caret and its saved copies, editing, the selection, scrolling and drawing.
#include "fw/ui/text_edit.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fw/graphics/uitext.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/window.h"
#include "platform/context.h"

namespace fw {

namespace {
// It is the address of this object that identifies the state, not its value.
const char kCaretKey = 0;

// There is one live caret for all editors. The active editor works on it directly; the others keep
// their own copy in savedCaret until they become active.
struct CaretGlobals {
    CaretState caret;
    TextEditControl* active = nullptr;
    bool keyboardOpen = false;
    KeyboardPopupFn keyboard = nullptr;
    // Where the caret was last drawn (to erase it there), and its height.
    int16_t drawnX = -1, drawnY = -1, drawnHeight = 0;
    // True while the caret's inverted pixels stand on drawnOn at the place noted above. It must be
    // cleared whenever those pixels are overwritten, or the next erase would itself leave a line
    // behind.
    bool onScreen = false;
    GuiCanvas* drawnOn = nullptr;
};

CaretGlobals& Globals() { return platform::ContextState<CaretGlobals>(&kCaretKey); }

// DrawLine flags by alignment and line count.
constexpr uint32_t kLineLeftMulti = 0x0C, kLineLeftSingle = 0x14, kLineRightMulti = 0x48, kLineRightSingle = 0x50;

bool Arabic() { return LanguageId() == kArabicLanguage; }

// The blink request lives in the kernel: the tick sets it on the shell's thread.
uint8_t TakeBlinkDue() { return Kernel().blinkDue.exchange(0, std::memory_order_relaxed); }

// The shift mode is changed first because it affects the flags read below. The blink request is
// fetched from the kernel, since the live one is kept there and not in the caret.
void SaveInto(CaretState& s) {
    LoggerApp& app = App();
    // Saving ends a one-character shift.
    app.SetShiftMode(2);
    s = Globals().caret;
    s.blinkDue = Kernel().blinkDue.load(std::memory_order_relaxed);
    s.capsLock = (app.shiftFlags & 0x1) != 0;
    s.digitsFirst = app.digitsFirst;
    s.digitsOnly = app.digitsFirst && !app.multiTapEnabled;
}

// The inverse of SaveInto. With digits first, multi-tap comes back unless the saved state was
// digits only; otherwise it is switched on.
void RestoreFrom(const CaretState& s) {
    Globals().caret = s;
    Kernel().blinkDue.store(s.blinkDue, std::memory_order_relaxed);
    LoggerApp& app = App();
    app.SetShiftMode(s.capsLock ? 1 : 0);
    app.digitsFirst = s.digitsFirst != 0;
    app.multiTapEnabled = s.digitsFirst ? !s.digitsOnly : true;
}
}  // namespace

CaretState& GlobalCaret() { return Globals().caret; }
TextEditControl* GetActiveTextEdit() { return Globals().active; }
void SetKeyboardPopup(KeyboardPopupFn fn) { Globals().keyboard = fn; }
void SetCaretEnabled(bool on) { Globals().caret.enabled = on; }

// The old editor is dealt with while it is still the active one: DrawCaret does nothing for any
// other, and the live caret still holds its position. Then the new editor's copy becomes the live
// caret. Returns the editor that was active before, which may be null.
TextEditControl* SetActiveTextEdit(TextEditControl* e) {
    CaretGlobals& g = Globals();
    TextEditControl* prev = g.active;
    if (prev == e) return prev;
    if (prev) {
        prev->DrawCaret(false);
        SaveInto(prev->savedCaret);
    }
    g.active = e;
    if (e) RestoreFrom(e->savedCaret);
    return prev;
}

// The pointer is cleared before the delete, so nothing can reach the dying editor through it. The
// caret is forgotten, not erased from the screen.
void DeleteActiveTextEdit() {
    CaretGlobals& g = Globals();
    TextEditControl* e = g.active;
    g.active = nullptr;
    g.onScreen = false;
    delete e;
}

void DeleteTextEdit(TextEditControl* e) {
    if (e && e == Globals().active)
        DeleteActiveTextEdit();
    else
        delete e;
}

void BlinkCaret() {
    CaretGlobals& g = Globals();
    // The order of the tests matters: taking the request also clears it, so it is left pending
    // while there is no editor or the caret is switched off.
    if (!g.active || !g.caret.enabled || !TakeBlinkDue()) return;
    g.caret.shown = !g.caret.shown;
    g.active->DrawCaret(g.caret.shown != 0);
}

// Wraps the text in a temporary editor of the full width and measures its lines. The result keeps
// the position of r and does not exceed its size; text too large for it stays cut.
GuiRect FitTextRect(const GuiRect& r, const char16_t* t, int16_t font) {
    TextEditControl probe(r, 0, t, kEditStyleMessage, font, false, nullptr);
    int widest = 0;
    for (int i = 0; i < probe.LineCount(); ++i) {
        const std::u16string line(probe.text.c_str() + probe.LineStart(i), probe.LineLength(i));
        GuiCanvas c;
        c.SelectFont(font);
        widest = std::max<int>(widest, c.TextWidth(line.c_str()));
    }
    GuiRect out = r;
    out.width = int16_t(std::min<int>(r.width, widest + 2 * probe.leftInset));
    out.height = int16_t(std::min<int>(r.height, 2 * probe.topInset + probe.LineCount() * probe.lineHeight));
    return out;
}

// ---- TextEditControl

TextEditControl::TextEditControl(const GuiRect& r, uint16_t i, const char16_t* t, uint16_t style, int16_t f,
                                 bool drawNow, GuiCanvas* c)
    : GuiControl(r, i, kKindTextEdit, c), font(f) {
    framed = (style & kEditFramed) != 0;
    lightBack = (style & kEditLightBack) != 0;
    rightAligned = (style & kEditRight) != 0;
    singleLine = (style & kEditSingleLine) != 0;
    readOnly = (style & kEditReadOnly) != 0;
    measure_.SelectFont(font);
    lineHeight = int16_t(measure_.GetFontHeight());
    // The style flags and the line height have to be known before SetRect, which derives the
    // insets and the page size from them, and the rectangle before SetText, which wraps to its
    // width.
    SetRect(r);
    // A new editor starts with the caret at 0 (its text may select all below).
    if (!GetActiveTextEdit()) Globals().caret.position = 0;
    SetText(t, true, false, drawNow);
    // The entry mode in force now is the one this editor gets back when it takes the caret.
    const LoggerApp& app = App();
    savedCaret.capsLock = (app.shiftFlags & 0x1) != 0;
    savedCaret.digitsFirst = app.digitsFirst;
    savedCaret.digitsOnly = app.digitsFirst && !app.multiTapEnabled;
}

// An active editor signs itself off, so that the blinking does not go on through a dead pointer.
TextEditControl::~TextEditControl() {
    CaretGlobals& g = Globals();
    if (g.active == this) {
        g.active = nullptr;
        g.onScreen = false;
    }
}

bool TextEditControl::IsActive() const { return Globals().active == this; }
// Gives the live caret or the saved copy, so the methods below work in both cases. The reference
// must not be kept across a change of the active editor, as it would then point to the wrong one.
CaretState& TextEditControl::Caret() { return IsActive() ? Globals().caret : savedCaret; }
const CaretState& TextEditControl::Caret() const { return IsActive() ? Globals().caret : savedCaret; }
uint16_t TextEditControl::CaretPosition() const { return Caret().position; }

// Does not wrap the text anew. A box too low for one line with the normal inset gets the smaller
// one: at height 15 and line height 12, 11 pixels are too few but 13 suffice. The page size is at
// least 1, which GetPageCount needs as a divisor.
void TextEditControl::SetRect(const GuiRect& r) {
    rect = r;
    if (singleLine) {
        topInset = 0;
        linesPerPage = 1;
        return;
    }
    topInset = 2;
    if (lineHeight > 0 && r.height - 2 * topInset < lineHeight) topInset = 1;
    linesPerPage = int16_t(lineHeight > 0 ? std::max(1, (r.height - 2 * topInset) / lineHeight) : 1);
}

// Each entry holds the line's start in the low 16 bits and its length in the high 16: start 6 and
// length 2 give 0x00020006. The blanks and the line break that end a line are skipped and belong
// to no line's length.
void TextEditControl::Layout() {
    lines.clear();
    const char16_t* s = text.c_str();
    const int n = text.GetLength();
    const int width = rect.width - 2 * leftInset;
    int at = 0;
    while (at < n) {
        const int count = measure_.WrapPoint(s + at, width);
        int next = at + count;
        while (next < n && (s[next] == u' ' || s[next] == u'\t')) ++next;
        // One break character is taken per line, so a second one in a row begins a line of its
        // own.
        if (next < n && (s[next] == u'\n' || s[next] == u'\r')) ++next;
        if (next == at) break;  // nothing fits: the rest is not shown
        lines.push_back(uint32_t(at & 0xFFFF) | uint32_t(count & 0xFFFF) << 16);
        at = next;
    }
    // The empty text is one empty line, and so is what follows a final line feed: the caret rests there.
    if (lines.empty() || s[n - 1] == u'\n' || s[n - 1] == u'\r') lines.push_back(uint32_t(n & 0xFFFF));
}

int TextEditControl::LineOf(int position) const {
    int line = 0;
    for (int i = 0; i < LineCount(); ++i)
        if (LineStart(i) <= position) line = i;
    return line;
}

// The selection runs from the anchor to the caret, and an anchor of -1 means none. Selecting all
// therefore puts the caret at the end. The text is wrapped before the caret's line is looked up,
// and scrolled before its pixel is worked out.
void TextEditControl::SetText(const char16_t* t, bool selectAll, bool scroll, bool redraw) {
    text = std::u16string_view(t ? t : u"");
    Layout();
    CaretState& c = Caret();
    extending = 0;
    if (selectAll && !text.IsEmpty()) {
        anchor = 0;
        anchorLine = 0;
        c.position = uint16_t(text.GetLength());
    } else {
        anchor = -1;
        c.position = 0;
    }
    c.line = uint16_t(LineOf(c.position));
    topLine = 0;
    if (scroll) ScrollToCaret();
    UpdateCaretPixel();
    if (redraw) Draw();
}

// Changes the text alone: the caller must wrap it again and put the caret right. It needs 0 <=
// from <= to, with from inside the text.
void TextEditControl::DeleteRange(int from, int to) {
    std::u16string s = text.ToU16();
    s.erase(size_t(from), size_t(to - from));
    text = std::u16string_view(s);
}

// A selection is replaced. It has to go before the position is read, because deleting it moves the
// caret to its start.
void TextEditControl::InsertText(const char16_t* t, bool scroll) {
    if (anchor >= 0) DeleteBack(0);
    CaretState& c = Caret();
    const std::u16string add(t ? t : u"");
    const int at = std::min<int>(c.position, text.GetLength());
    std::u16string s = text.ToU16();
    s.insert(size_t(at), add);
    text = std::u16string_view(s);
    Layout();
    SetCaret(at + int(add.size()));
    if (scroll) ScrollToCaret();
    Draw();
}

void TextEditControl::InsertChar(char16_t ch) {
    const char16_t one[2] = {ch, 0};
    InsertText(one, true);
}

// With a selection the count is ignored and the selection is deleted. Without one, nothing happens
// if fewer than count characters stand before the caret.
void TextEditControl::DeleteBack(int count) {
    CaretState& c = Caret();
    if (anchor >= 0) {
        const int from = std::min<int>(anchor, c.position), to = std::max<int>(anchor, c.position);
        DeleteRange(from, std::min(to, text.GetLength()));
        anchor = -1;
        extending = 0;
        c.position = uint16_t(from);
    } else {
        if (count <= 0 || c.position < count) return;
        DeleteRange(c.position - count, c.position);
        c.position = uint16_t(c.position - count);
    }
    Layout();
    SetCaret(c.position);
    ScrollToCaret();
    Draw();
}

void TextEditControl::SetCaret(int position) {
    CaretState& c = Caret();
    position = std::clamp(position, 0, text.GetLength());
    bool redraw = false;
    if (!extending) {
        if (anchor >= 0) redraw = true;
        anchor = -1;
    } else {
        if (anchor < 0) {
            // The anchor is fixed once, at the place the caret is leaving, and stays there for
            // further moves. Going from 4 to 9 selects 4 to 9; going on to 2 selects 2 to 4.
            anchor = int16_t(c.position);
            anchorLine = int16_t(c.line);
        }
        redraw = true;
    }
    c.position = uint16_t(position);
    c.line = uint16_t(LineOf(position));
    // Makes a blink due at once, so that BlinkCaret can show the caret at its new place without
    // waiting for the tick.
    if (IsActive()) Kernel().blinkDue.store(1, std::memory_order_relaxed);
    c.blinkDue = 1;
    UpdateCaretPixel();
    // The selection is drawn inverted while the editor is in the pressed state, so in other states
    // its change needs no redraw.
    if (redraw && state == kStatePressed) Draw();
}

// Codes from -4 to -1 are moves: back one, forward one, to the end, to the start. Anything else is
// a position, which SetCaret clamps to the text.
void TextEditControl::MoveCaret(int code) {
    switch (code) {
        case -4: SetCaret(Caret().position - 1); break;
        case -3: SetCaret(Caret().position + 1); break;
        case -2: SetCaret(text.GetLength()); break;
        case -1: SetCaret(0); break;
        default: SetCaret(code); break;
    }
}

int TextEditControl::LineWidth(int line, int count) {
    // The cap keeps a caret that stands in the skipped blanks at the line's visible end. The count
    // must not be negative.
    const std::u16string s(text.c_str() + LineStart(line), size_t(std::min<int>(count, LineLength(line))));
    return measure_.TextWidth(s.c_str());
}

int TextEditControl::IndexAtX(int line, int x) {
    const int start = LineStart(line), n = LineLength(line);
    int best = start, bestDist = 1 << 30;
    for (int k = 0; k <= n; ++k) {
        // The nearest gap between characters wins, and the earlier one on a tie: with widths 0, 6
        // and 12, an x of 9 gives the gap at 6.
        const int dist = std::abs(LineWidth(line, k) - x);
        if (dist < bestDist) best = start + k, bestDist = dist;
    }
    return best;
}

int TextEditControl::HitTest(int x, int y) {
    const int row = lineHeight > 0 ? (y - rect.y - topInset) / lineHeight + topLine : 0;
    if (row >= LineCount()) return text.GetLength();
    const int line = std::max(0, row);
    int px = x - rect.x - leftInset;
    // A right-aligned line is measured from its right end. With the box at 0, 100 wide, an inset
    // of 2 and a line of 40, a tap at 68 lies 40 - (98 - 68) = 10 into the line.
    if (rightAligned) px = LineWidth(line, LineLength(line)) - (rect.x + rect.width - leftInset - x);
    return IndexAtX(line, px);
}

bool TextEditControl::ScrollToCaret() {
    SetRect(rect);
    const int16_t old = topLine;
    const int line = Caret().line;
    if (LineCount() <= linesPerPage)
        topLine = 0;
    else if (line >= topLine + linesPerPage)
        topLine = int16_t(line - linesPerPage + 1);
    else if (line < topLine)
        topLine = int16_t(line);
    return topLine != old;
}

int TextEditControl::GetPageCount() const { return (LineCount() + linesPerPage - 1) / linesPerPage; }

void TextEditControl::ScrollToPage(int page) { topLine = int16_t(std::min(page * linesPerPage, LineCount())); }

// Depends on topLine and the wrapped lines, so it has to run after either changes. Without a valid
// line the pixel is -1, which DrawCaret does not draw.
void TextEditControl::UpdateCaretPixel() {
    CaretState& c = Caret();
    if (c.line >= LineCount()) {
        c.x = c.y = -1;
        return;
    }
    const int offset = LineWidth(c.line, c.position - LineStart(c.line));
    int x = rect.x + leftInset + offset;
    if (rightAligned || Arabic())
        x = rect.x + rect.width - leftInset - (LineWidth(c.line, LineLength(c.line)) - offset);
    c.x = int16_t(x);
    c.y = int16_t((c.line - topLine) * lineHeight + rect.y + topInset + (topInset == 0 ? 1 : 0));
}

void TextEditControl::DrawCaret(bool on) {
    CaretGlobals& g = Globals();
    if (!IsActive()) return;
    GuiCanvas* cv = DrawingCanvas();
    if (!cv) return;
    CaretState& c = g.caret;
    // Inverting the same line twice restores what was below it, so every drawing must be matched
    // by exactly one erase at the same place and height.
    auto xorAt = [&](int x, int y, int h) {
        if (x < 0 || y < 0 || h < 2) return;
        cv->SetPenColor(3);
        cv->InvertLine(x, y + 1, x, y + h - 1);
    };
    const bool moved = g.onScreen && (g.drawnX != c.x || g.drawnY != c.y || g.drawnOn != cv);
    if (g.onScreen && (moved || !on)) {
        // On another canvas the old caret is not erased, just forgotten, because its pixels are
        // not on this one.
        if (g.drawnOn == cv) xorAt(g.drawnX, g.drawnY, g.drawnHeight);
        g.onScreen = false;
    }
    if (on && !g.onScreen && c.line >= topLine && c.line < topLine + linesPerPage) {
        xorAt(c.x, c.y, lineHeight);
        g.drawnX = c.x, g.drawnY = c.y, g.drawnHeight = lineHeight, g.drawnOn = cv;
        g.onScreen = true;
        c.drawnPosition = c.position;
    }
}

void TextEditControl::DrawLine(GuiCanvas& c, const char16_t* line, const GuiRect& r, uint32_t flags) {
    c.DrawText(line, r, flags);
}

void TextEditControl::Draw() {
    GuiCanvas* cv = DrawingCanvas();
    if (!cv) return;
    GuiCanvas& c = *cv;
    int pen = 3, back = lightBack ? 1 : 0, ink = 3;
    if (state == kStateFocused) {
        pen = 3, back = 2, ink = 0;
    } else if (state == kStatePressed) {
        pen = 2, back = 0, ink = 3;
    }
    c.SetPenColor(pen);
    c.SetBackColor(back);
    c.SetTextColor(ink);
    c.EraseRect(rect);
    GuiRect area = rect;
    if (framed) {
        if (frameKind == 2)
            c.DrawBevel(rect, 2, 3);
        else
            c.DrawRect(rect);
        if (singleLine) {
            area.y = int16_t(area.y + 1);
            area.height = int16_t(area.height - 2);
        }
    }
    const GuiRect inner{int16_t(area.x + leftInset), int16_t(area.y + topInset), int16_t(area.width - 2 * leftInset),
                        int16_t(area.height - 2 * topInset)};
    // Text and selection are clipped to the inner area so that an overlong line does not run over
    // the frame.
    c.ToDeviceRect(inner);
    c.SelectFont(font);
    const uint32_t flags = rightAligned ? (singleLine ? kLineRightSingle : kLineRightMulti)
                                        : (singleLine ? kLineLeftSingle : kLineLeftMulti);
    const CaretState& caret = Caret();
    const int selFrom = anchor >= 0 ? std::min<int>(anchor, caret.position) : 0;
    const int selTo = anchor >= 0 ? std::max<int>(anchor, caret.position) : 0;
    const int16_t lineRectHeight = singleLine ? inner.height : lineHeight;
    for (int i = topLine; i < LineCount() && i < topLine + linesPerPage; ++i) {
        const GuiRect lr{inner.x, int16_t(inner.y + (i - topLine) * lineHeight), inner.width, lineRectHeight};
        const std::u16string s(text.c_str() + LineStart(i), LineLength(i));
        DrawLine(c, s.c_str(), lr, flags);
        // While editing the selected part of each line is shown inverted.
        if (state != kStatePressed || selFrom == selTo) continue;
        // The part of the selection on this line. A selection of 4 to 9 on a line from 0 to 6
        // inverts 4 to 6, and the rest falls to the next line.
        const int a = std::max<int>(selFrom, LineStart(i)), b = std::min<int>(selTo, LineStart(i) + LineLength(i));
        if (a >= b) continue;
        const int x0 = LineWidth(i, a - LineStart(i)), x1 = LineWidth(i, b - LineStart(i));
        int left = inner.x + x0;
        if (rightAligned) left = inner.x + inner.width - LineWidth(i, LineLength(i)) + x0;
        c.InvertRect({int16_t(left), lr.y, int16_t(x1 - x0), lineHeight});
    }
    c.SelectFont(1);
    UpdateCaretPixel();
    if (IsActive()) {
        // Erasing the box has wiped the caret. If it still counted as shown, the next DrawCaret
        // would invert its old place and leave a stray line; with shown at 0 the next blink draws
        // it.
        Globals().onScreen = false;
        Globals().caret.shown = 0;
    }
    c.ResetClip();
}

bool TextEditControl::OnKeyDown(uint16_t key, uint16_t) {
    if (readOnly) return false;
    if (key == kKeyBackspace) {
        DeleteBack(1);
        return true;
    }
    if (key == kKeyNote) {
        CaretGlobals& g = Globals();
        // The key is claimed even when no keyboard can open, and the flag keeps a second one from
        // opening on top of the first.
        if (!IsActive() || g.keyboardOpen || !g.keyboard) return true;
        g.keyboardOpen = true;
        // The keyboard may use the live caret and entry mode itself, so both are saved before it
        // runs and restored before the typed text goes in at the caret.
        SaveInto(savedCaret);
        WString typed;
        const int r = g.keyboard(typed);
        RestoreFrom(savedCaret);
        g.keyboardOpen = false;
        if (r == 1) InsertText(typed.c_str(), true);
        SetState(kStatePressed);
        Draw();
        return true;
    }
    if (state != kStatePressed) return false;
    uint16_t k = key;
    // In Arabic the two keys change places, so that the caret moves the way the arrow points.
    if (Arabic() && (k == kKeyLeft || k == kKeyRight)) k = k == kKeyLeft ? kKeyRight : kKeyLeft;
    CaretState& c = Caret();
    switch (k) {
        case kKeyLeft:
            if (c.position > 0) SetCaret(c.position - 1);
            break;
        case kKeyRight:
            if (c.position < text.GetLength())
                SetCaret(c.position + 1);
            else if (anchor >= 0)
                SetCaret(c.position);
            break;
        case kKeyUp: MoveVertically(-1); break;
        case kKeyDown: MoveVertically(1); break;
        default: return false;
    }
    // SetCaret redraws when the selection changes; a move that merely scrolls has to be drawn
    // here.
    if (ScrollToCaret()) Draw();
    return true;
}

// Keeps the caret's horizontal place as nearly as the new line allows. That place is taken from
// the current position each time, so crossing a short line loses the original column. Up from the
// first line goes to the start of the text and Down from the last to its end.
void TextEditControl::MoveVertically(int step) {
    CaretState& c = Caret();
    const int to = c.line + step;
    if (to < 0) {
        SetCaret(0);
    } else if (to >= LineCount()) {
        SetCaret(text.GetLength());
    } else {
        const int x = LineWidth(c.line, c.position - LineStart(c.line));
        SetCaret(IndexAtX(to, x));
    }
}

bool TextEditControl::OnKeyHeld(uint16_t key, uint16_t) {
    if (readOnly || state != kStatePressed || (key != kKeyLeft && key != kKeyRight)) return false;
    return OnKeyDown(key, 1);
}

bool TextEditControl::OnKeyUp(uint16_t) { return !readOnly; }

bool TextEditControl::OnChar(char16_t ch, bool replace) {
    if (readOnly) return false;
    // Multi-tap entry replaces the letter it put before the caret.
    if (replace && anchor < 0) DeleteBack(1);
    InsertChar(ch);
    return true;
}

// The first tap activates the editor and leaves caret and selection alone, so text selected in
// full can be typed over at once. Later taps place the caret.
bool TextEditControl::OnPointerDown(int16_t x, int16_t y, uint16_t) {
    if (readOnly) return false;
    if (state != kStatePressed) {
        SetState(kStatePressed);
        SetActiveTextEdit(this);
        Draw();
        return true;
    }
    // Extending is off for the first call, so the tap drops the old selection, and on afterwards,
    // so that dragging selects from the tapped place.
    extending = 0;
    SetCaret(HitTest(x, y));
    extending = 1;
    return true;
}

bool TextEditControl::OnPointerMove(int16_t x, int16_t y) {
    if (readOnly) return false;
    if (extending) SetCaret(HitTest(x, y));
    return true;
}

bool TextEditControl::OnPointerUp(int16_t, int16_t) {
    if (readOnly) return false;
    extending = 0;
    // A drag that ends where it began leaves an empty selection, which is removed so that the next
    // key does not treat it as one to delete.
    if (anchor >= 0 && anchor == Caret().position) {
        anchor = -1;
        Draw();
    }
    return true;
}

}  // namespace fw
