// The children of a window: the control base that a window hands keys, pointer events and drawing to, and
// the text field, which serves as label, push button, editable field and drop-down field.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fw/graphics/canvas.h"

namespace fw {

// Control kinds.
enum : int16_t { kKindTextField = 1, kKindTextEdit = 2, kKindFormList = 4, kKindTabControl = 6 };

// Control states: 0 plain, 1 and 2 normal, 3 focused, 4 pressed or editing.
enum : int32_t { kStatePlain = 0, kStateNormal = 2, kStateFocused = 3, kStatePressed = 4 };

class GuiControl {
public:
    GuiRect rect;
    uint16_t id = 0;
    int16_t kind = 0;
    uint8_t focusable = 0;
    uint8_t disabled = 0;
    int32_t state = kStateNormal;
    GuiCanvas* canvas = nullptr;

    GuiControl(const GuiRect& rect, uint16_t id, int16_t kind, GuiCanvas* canvas);
    explicit GuiControl(uint16_t id);
    GuiControl(const GuiControl&) = delete;
    GuiControl& operator=(const GuiControl&) = delete;

    virtual ~GuiControl() = default;
    virtual void Draw() {}
    virtual void SetText(const char16_t*) {}
    virtual bool OnKeyDown(uint16_t, uint16_t) { return false; }
    virtual bool OnKeyUp(uint16_t) { return false; }
    virtual bool OnKeyHeld(uint16_t, uint16_t) { return false; }
    virtual bool OnChar(char16_t, bool) { return false; }
    virtual bool OnPointerDown(int16_t, int16_t, uint16_t) { return false; }
    virtual bool OnPointerUp(int16_t, int16_t) { return false; }
    virtual bool OnPointerMove(int16_t, int16_t) { return false; }
    virtual bool CanLoseFocus() { return true; }
    virtual void SetRect(const GuiRect& r) { rect = r; }
    virtual int32_t GetState() { return state; }
    virtual void SetState(int32_t s);
    virtual void SetCanvas(GuiCanvas* c) { canvas = c; }

protected:
    // The canvas to draw on: on the first draw the current window's; null (and nothing kept) while no
    // window is current.
    GuiCanvas* DrawingCanvas();
};

// Style word bits of a text field.
enum : uint16_t {
    kFieldHorizontal = 0x2,
    kFieldEditable = 0x4,
    kFieldFocusable = 0x8,
    kFieldRight = 0x10,
    kFieldGreyText = 0x20,
    kFieldNoMultiTap = 0x40,
};

class TextField;
class TextEditControl;

// An edit offered to a field's change handlers: a handler may reject it.
struct FieldChange {
    std::u16string text;
    bool reject = false;
};
using FieldChangeHandler = void (*)(void* context, TextField* field, FieldChange* change);

class TextField : public GuiControl {
public:
    struct ChangeSlot {
        void* context = nullptr;
        FieldChangeHandler callback = nullptr;  // null: a free slot
    };
    std::vector<ChangeSlot> changeHandlers;
    const ChangeSlot* handlerCursor = nullptr;  // the handler being called
    std::u16string text;
    int16_t variant = 0;  // 2: text 20 pixels in; 4: drop-down; others plain
    int16_t pressPoint[2] = {0, 0};
    // The in-place editor while one is open.
    TextEditControl* editor = nullptr;
    uint8_t styleBit0 = 0, styleBit1 = 0, styleBit2 = 0, styleBit4 = 0, styleBit6 = 0, styleBit7 = 0;
    int32_t plainTextColor = 3;

    TextField(const GuiRect& rect, uint16_t id, int16_t variant, const char16_t* text, uint16_t style,
              GuiCanvas* canvas);
    ~TextField() override;

    void Draw() override;
    void SetText(const char16_t* t) override { text = t ? t : u""; }
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool OnPointerMove(int16_t x, int16_t y) override;
    void SetCanvas(GuiCanvas* c) override;

    const char16_t* GetText() const { return text.c_str(); }
    // The DrawText flags for the field's variant, style and state.
    uint32_t TextFlags() const;
    // Opens the in-place editor over the field with its text selected; it takes the caret.
    bool OpenEditor();
    // Closes the editor; committing offers its text to the change handlers first.
    bool CloseEditor(bool commit);
    // Puts the pair in the first free slot; a full table is rebuilt with the used pairs first and two free
    // slots after them.
    void AddChangeHandler(FieldChangeHandler callback, void* context);
    // Offers an edited text to the change handlers in order; takes it over unless one rejected it.
    bool OfferChange(const char16_t* edited);

private:
    bool Contains(int x, int y) const {
        return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
    }
};

}  // namespace fw
