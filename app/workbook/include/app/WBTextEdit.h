// WBTextEdit: the rich-text window of one text item on its workbook window. It creates the control, filters
// its messages so that the workbook window keeps selection and layout while the text is not being edited,
// applies character and paragraph formats, streams the text in and out as RTF or plain text, and runs the
// text's context menu (menu 346) and its commands.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "base/WString.h"
#include "platform/geometry.h"

class DisplayContainer;
class WBTextItem;
namespace platform::gui {
class DeviceContext;
class Menu;
class Window;
struct FormatRange;
}  // namespace platform::gui

// The context menu's commands.
enum WBTextCommand : int {
    kTextSize9 = 33000,
    kTextSize28 = 33003,
    kTextBold = 33010,
    kTextItalic = 33011,
    kTextUnderline = 33012,
    kTextColorFirst = 33020,
    kTextColorLast = 33035,
    kTextAlignLeft = 33040,
    kTextAlignCentre = 33041,
    kTextAlignRight = 33042,
    kTextChooseColor = 33050,
    kTextEditable = 32971,
    kTextTransparent = 32972,
    kTextStartLink = 33142,
};

class WBTextEdit {
public:
    static constexpr uint32_t kControlId = 1538;
    static constexpr uint32_t kContextMenu = 346;
    // The font sizes of 33000-33003 and the colours of 33020-33035 (COLORREF).
    static const int kSizes[4];
    static const uint32_t kColors[16];

    WBTextEdit() = default;
    virtual ~WBTextEdit();
    WBTextEdit(const WBTextEdit&) = delete;
    WBTextEdit& operator=(const WBTextEdit&) = delete;

    void Create(DisplayContainer* owner, WBTextItem* item);
    // The text window; null before creation or after it went.
    platform::gui::Window* Window() const;
    // The editor whose text window that is; null for any other window.
    static WBTextEdit* FromWindow(const platform::gui::Window* window);
    // The text window reported a change of its text (EN_CHANGE): the item is told unless the change was the
    // program's own.
    void OnTextChanged();

    void SetRect(const platform::Rect& r);
    void Show(int showCommand);
    void Redraw();
    void SetFocus();
    int GetWidth();
    void SetEditing(bool on);
    void SetEditable(bool on);
    void SetBorder(bool on);
    void SetTransparent(bool on);
    bool IsTransparent() const { return transparent; }
    void SetLinkedValue(bool on);

    // The whole text as RTF (NUL-terminated; length without the NUL in *length); null when the first
    // buffer cannot be had.
    std::unique_ptr<char[]> StreamOutRtf(uint32_t* length = nullptr);
    void StreamInRtf(const char* rtf);
    void StreamInText(const WString& text);

    void SetFont(int points);
    void SetFontResetStyle(int points);
    void SetStyle(bool bold, bool italic, bool underline);
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetColor(uint32_t color);
    int GetFontSize();
    bool IsBold();
    bool IsItalic();
    bool IsUnderline();
    void SetAlignment(int alignment);
    int GetAlignment();
    bool HasSelection();
    void SetSel(int start, int end);
    int GetTextLength();
    int FormatRange(platform::gui::FormatRange* range, bool render);
    // The size (twips) of the character at index i; 0 without a window.
    int CharSize(int i);
    // Sets the size (twips) of characters start..end-1.
    void SetRangeSize(int start, int end, int twips);

    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void Undo();
    bool CanUndo();
    bool CanPaste();

    void OnCommand(int id);
    void OnInitMenuPopup(platform::gui::Menu& menu);
    // The control reports every change of its text (EN_CHANGE to the workbook window); a change the program
    // makes itself (loading, a linked value, rendering at another scale) is made inside a Quiet scope, so that
    // only what the person typed or formatted counts as a change of the experiment.
    class Quiet {
    public:
        explicit Quiet(WBTextEdit& e) : edit_(e) { ++edit_.quiet_; }
        ~Quiet() { --edit_.quiet_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        WBTextEdit& edit_;
    };
    bool IsQuiet() const { return quiet_ > 0; }
    void ChooseColor();
    void StartLink();

    // ---- Fields ----
    uint32_t window = 0;  // the control's handle (0: none)
    int unused = 0;
    DisplayContainer* owner = nullptr;
    WBTextItem* item = nullptr;
    bool editing = false;
    std::unique_ptr<WBTextEdit> extra;  // never set here; owned
    bool transparent = false;
    bool flagA = true;
    bool flagB = false;
    bool linkedValue = false;

private:
    int quiet_ = 0;
    // The filter's answer: true passes the message on to the control.
    bool Filter(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    bool ItemOnCurrentPage() const;
    uint32_t Effects(uint32_t mask, bool* uniform);
    void SetEffect(uint32_t mask, bool on);
};
