// The firmware's modal dialogs: a framed window across the screen's width directly above the soft-key bar,
// with a title bar and up to four soft-key buttons (OK, Yes, No, Cancel), run in a nested event loop. Text
// and number entry, a progress bar the caller drives while it works, and the one-call message boxes.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "fw/string/wstring.h"
#include "fw/ui/text_edit.h"
#include "fw/ui/window.h"

namespace fw {

// Button bits, which are also the answers.
enum : uint16_t { kButtonOk = 1, kButtonYes = 2, kButtonNo = 4, kButtonCancel = 8 };
// Heights with a meaning: the whole space between the bars, and four lines of font 5.
inline constexpr uint16_t kPopupFullHeight = 0xFFFF;
inline constexpr uint16_t kPopupDefaultHeight = 0;

class PopupWindow : public GuiWindow {
public:
    uint16_t height = 0;
    uint16_t buttons = 0;

    PopupWindow(const char16_t* title, uint16_t height, uint16_t buttons);

    // Shows the popup and runs the loop until a button ends it; its answer (0 when it cannot be created).
    int16_t DoModal();
    bool OnCreate() override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnKeyUp(uint16_t key) override;

protected:
    // Chooses a button the popup has; false when it has not.
    bool Choose(uint16_t bit);
    // The popup's rectangle for its height: the screen's width, directly above the soft-key bar.
    GuiRect PlacedRect() const;
};

// The height of a popup of `rows` rows (wide rows 4 pixels apart, else 2), with a title bar and `extra`
// pixels above and below, kept clear of the status and soft-key bars.
int ComputePopupHeight(int rows, bool withTitle, bool wideRows, int extra);

class TextInputPopup : public PopupWindow {
public:
    TextEditControl* editor = nullptr;  // child 1
    WString initialText;
    int16_t inset = 4;
    int16_t editorStyle = 0;
    int16_t editorFont = 1;
    uint8_t numericPopup = 0;

    TextInputPopup(const char16_t* title, uint16_t height, uint16_t buttons, int16_t style, int16_t font);

    bool OnCreate() override;
    bool OnActivate() override;
    bool OnClose() override;
    bool OnKeyUp(uint16_t key) override;
    void SetEditorText(const char16_t* t);
    WString GetText() const;
};

class NumberInputPopup : public TextInputPopup {
public:
    NumberInputPopup(const char16_t* title, double value, int decimals, uint16_t buttons, int16_t style, int16_t font);
    double GetValue() const;
};

class ProgressPopup : public PopupWindow {
public:
    int32_t lastPercent = -1;
    int32_t total = 0;
    int32_t count = 0;
    WString message;
    TextEditControl* status = nullptr;  // child 100

    ProgressPopup();

    bool Begin(const char16_t* title, const char16_t* message);
    // Moves the bar to `n` of the total and lets waiting events run; false once the user cancelled.
    bool SetProgress(int32_t n, const char16_t* statusText);
    bool Close();

    bool OnCreate() override;
    void Draw() override;

private:
    void DrawBar();
    bool ended_ = false;
};

class MessagePopup : public PopupWindow {
public:
    WString message;
    uint16_t iconId = 0;

    MessagePopup(const char16_t* message, uint16_t buttons, uint16_t icon);

    bool OnActivate() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    void Draw() override;
    // The text box of the message (null before the popup shows).
    TextEditControl* Text() const;
};

// The battery manager's service screen: its soft keys toggle charge enable and the charger; while it is open
// the gauge update draws its lines over it.
class BatteryDebugPopup : public PopupWindow {
public:
    enum : uint16_t { kCommandToggleChargeEnable = 10001, kCommandToggleCharger = 10002 };

    BatteryDebugPopup();

    // Runs the screen with the battery manager's debug flag set.
    int16_t DoModal();
    bool OnCreate() override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
};

// The one-call message boxes: the answer is the chosen button bit.
int16_t ShowMessageV(uint16_t buttons, const char16_t* format, va_list args);
int16_t ShowMessageOkF(const char16_t* format, ...);
int16_t ShowMessageF(const char16_t* format, ...);
int16_t ShowMessageYesNoF(const char16_t* format, ...);
int16_t ShowMessageYesNoCancelF(const char16_t* format, ...);
void ShowUnderConstruction();

// Fills the platform's message and progress entries with these popups (one progress popup at a time), and
// its battery service screen.
void InstallPopupHooks();

}  // namespace fw
