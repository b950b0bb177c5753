// The progress window of long operations: a topmost pop-up (390 × 130, centred) with a caption showing
// the percentage, the operation's text, a smooth bar and a Cancel button. In its modal state it
// disables the main window and captures the mouse; PumpMessages handles a few waiting messages per call
// and notices Esc and clicks on Cancel, which set the cancelled flag.
#pragma once
#include <cstdint>
#include <string>

#include "base/WString.h"
#include "platform/gui/loop.h"
#include "platform/gui/window.h"

inline constexpr int kProgressWidth = 390;
inline constexpr int kProgressHeight = 130;
inline constexpr uint32_t kProgressBarId = 100;
inline constexpr uint32_t kProgressTextId = 101;
inline constexpr uint32_t kProgressCancelId = 2;  // IDCANCEL
inline constexpr int kProgressPumpLimit = 10;
inline constexpr int kProgressTextRoom = 511;

class CProgressWnd : public platform::gui::Window {
public:
    // Constructs it without a window; the owner is the main window (may be null).
    explicit CProgressWnd(platform::gui::Window* mainWindow);
    ~CProgressWnd() override;

    // Makes the window when there is none, disables the main window, shows itself, captures the mouse
    // and sets the application-starting cursor. 1, or 0 when the window cannot be made.
    int BeginModalState(const WString& caption, bool smoothBar);
    void SetRange(int low, int high, int step);
    // Shows the text literally (at most 511 characters).
    void SetText(const WString& text);
    // Shows the window again when hidden; a new percentage goes to the caption and the bar. Answers the
    // percentage.
    int UpdateCaption(int position);
    // Handles at most 10 waiting messages; Esc (when allowed) or a click released on Cancel cancels.
    void PumpMessages(bool escAllowed = true);
    // Sets the cancelled flag, hides the window and brings the main window to the foreground.
    void Cancel();
    bool IsCancelled() const { return cancelled_; }
    bool IsModal() const { return modal_; }
    // Hidden around a message box (the mouse is released meanwhile), then shown again.
    void HideForMessage();
    void ShowAfterMessage();

    int LastPercent() const { return lastPercent_; }
    const WString& CaptionText() const { return caption_; }
    platform::gui::Window* Bar() const;
    platform::gui::Window* CancelButton() const;

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

private:
    bool CreateWindowNow(bool smoothBar);
    // Whether a message, looked at before it is handled, cancels.
    bool IsCancelMessage(const platform::gui::Msg& m, bool escAllowed) const;
    void EndModalState();
    platform::gui::Window* MainWindow() const;

    uint32_t main_;  // by handle: the main window may go first
    WString caption_;
    int low_ = 0;
    int high_ = 100;
    int step_ = 1;
    int lastPercent_ = -1;
    bool cancelled_ = false;
    bool modal_ = false;
};
