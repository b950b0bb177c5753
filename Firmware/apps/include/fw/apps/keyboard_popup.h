// The on-screen keyboard: a modal popup with three rows of character keys under a multi-line text field.
// The arrow keys move a highlight over the keys and Enter types the highlighted key; Up from the top row
// hands the arrows to the field's caret until Down comes back. OK hands the typed text to the editor that
// opened the popup (any editable text box, on the Note key).
#pragma once
#include <cstdint>

#include "fw/string/wstring.h"
#include "fw/ui/popup.h"

namespace fw {

class TextEditControl;

class KeyboardPopup : public PopupWindow {
public:
    enum : uint16_t { kFieldId = 100, kCommandSelect = 100 };
    static constexpr int kLayoutCount = 3;

    int32_t rowHeight = 0;
    int32_t textAreaHeight = 0;  // the band of the text field above the keys
    uint32_t currentRow = 0;
    uint32_t currentColumn = 0;
    int32_t layout = 0;  // 0 lower case, 1 upper case, 2 Arabic
    bool keyboardMode = true;
    TextEditControl* field = nullptr;  // owned by the control list
    WString text;                      // set when the popup ends with OK

    KeyboardPopup();

    bool OnCreate() override;
    bool OnActivate() override;
    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;

    WString GetText() const { return text; }
    // The key's character in the current layout; a row past the last is the last row, a column past the
    // row's keys its last key.
    char16_t CharAt(uint32_t row, uint32_t column) const;
    // The key's rectangle in client coordinates (row and column clamped as CharAt does) and its character.
    GuiRect GetKeyRect(uint32_t row, uint32_t column, char16_t* ch = nullptr) const;
    void DrawKey(uint32_t row, uint32_t column, bool highlighted);
};

// Runs the keyboard for the text box that asked for it: 1 with the typed text after OK.
int RunKeyboardPopup(WString& out);
// Makes the keyboard the one every editable text box opens.
void RegisterKeyboardPopup();

}  // namespace fw
