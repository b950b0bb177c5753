// The firmware's text box: wide text wrapped into lines, a selection, page-wise scrolling and editing from
// the keypad, the PC keyboard and the on-screen keyboard. The firmware has one caret: only the active
// editor owns it; every other editor keeps a saved copy and gets it back when it becomes active again.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/graphics/canvas.h"
#include "fw/string/wstring.h"
#include "fw/ui/control.h"

namespace fw {

// The caret's state: the firmware's globals while an editor is active, the editor's saved copy otherwise.
struct CaretState {
    uint16_t position = 0;
    uint8_t blinkDue = 0;
    uint8_t shown = 0;  // the blink phase
    uint8_t enabled = 1;
    uint16_t drawnPosition = 0xFFFF;
    uint16_t line = 0;
    int16_t x = -1, y = -1;
    uint8_t digitsFirst = 0;
    uint8_t digitsOnly = 0;
    uint8_t capsLock = 0;
};

// Style word bits.
enum : uint16_t {
    kEditFramed = 0x1,
    kEditLightBack = 0x2,
    kEditRight = 0x4,
    kEditSingleLine = 0x8,
    kEditReadOnly = 0x10,
};
// The style words the firmware uses.
enum : uint16_t { kEditStyleText = 1, kEditStyleNumber = 5, kEditStyleMessage = 16 };

class TextEditControl : public GuiControl {
public:
    WString text;
    std::vector<uint32_t> lines;  // low 16 bits start, high 16 bits length
    int16_t anchor = -1;
    int16_t anchorLine = 0;
    uint8_t extending = 0;
    int16_t leftInset = 3;
    int16_t topInset = 2;
    int16_t font = 1;
    int16_t lineHeight = 0;
    int16_t linesPerPage = 1;
    int16_t topLine = 0;
    uint8_t framed = 0, lightBack = 0, rightAligned = 0, singleLine = 0, readOnly = 0;
    int32_t frameKind = 1;
    CaretState savedCaret;

    TextEditControl(const GuiRect& rect, uint16_t id, const char16_t* text, uint16_t style, int16_t font, bool drawNow,
                    GuiCanvas* canvas);
    ~TextEditControl() override;

    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnKeyHeld(uint16_t key, uint16_t ms) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool OnPointerMove(int16_t x, int16_t y) override;
    void SetRect(const GuiRect& r) override;
    // Its own operations.
    virtual void InsertChar(char16_t ch);
    virtual void DeleteBack(int count);
    virtual void DrawLine(GuiCanvas& c, const char16_t* line, const GuiRect& r, uint32_t flags);
    virtual void Layout();
    virtual void SetCaret(int position);

    void SetText(const char16_t* t) override { SetText(t, false, false, true); }
    void SetText(const char16_t* t, bool selectAll, bool scroll, bool redraw);
    void InsertText(const char16_t* t, bool scroll);
    // -4 one left, -3 one right, -2 to the end, -1 to the start, else that position.
    void MoveCaret(int code);
    int HitTest(int x, int y);
    bool ScrollToCaret();
    int GetPageCount() const;
    void ScrollToPage(int page);
    const char16_t* GetText() const { return text.c_str(); }
    // The caret's position: the globals while this editor is active, else its saved copy.
    uint16_t CaretPosition() const;
    int LineCount() const { return int(lines.size()); }
    uint16_t LineStart(int i) const { return uint16_t(lines[size_t(i)] & 0xFFFF); }
    uint16_t LineLength(int i) const { return uint16_t(lines[size_t(i)] >> 16); }
    static int DefaultInsetX() { return 3; }
    static int DefaultInsetY() { return 2; }

    // The caret's pixel (window coordinates) from its position; (-1, -1) when its line is not laid out.
    void UpdateCaretPixel();
    void DrawCaret(bool on);

private:
    CaretState& Caret();
    const CaretState& Caret() const;
    int LineOf(int position) const;
    int LineWidth(int line, int count);
    int IndexAtX(int line, int x);
    void DeleteRange(int from, int to);
    void MoveVertically(int step);
    bool IsActive() const;
    GuiCanvas measure_;
};

// The editor that owns the caret (null when none).
TextEditControl* GetActiveTextEdit();
// Makes `e` (or none) the owner of the caret; answers the previous owner. The previous one saves the
// caret into itself, the new one restores its own.
TextEditControl* SetActiveTextEdit(TextEditControl* e);
void DeleteActiveTextEdit();
// Owners delete their editors through this, so the active pointer never dangles.
void DeleteTextEdit(TextEditControl* e);
// Called on every idle pass: the active editor's caret blinks when the tick asked for it.
void BlinkCaret();
// The application holds the caret still while a multi-tap character is pending.
void SetCaretEnabled(bool on);
// The live caret globals (for the application and tests).
CaretState& GlobalCaret();
// Shrinks a rectangle to the wrapped size of a text in a font.
GuiRect FitTextRect(const GuiRect& r, const char16_t* text, int16_t font);

// The on-screen keyboard that key 29 runs on the active editor: registered by the applications; it
// answers 1 (OK) with the text to insert. None registered: the key does nothing.
using KeyboardPopupFn = int (*)(WString& out);
void SetKeyboardPopup(KeyboardPopupFn fn);

}  // namespace fw
