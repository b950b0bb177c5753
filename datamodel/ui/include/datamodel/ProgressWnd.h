// The progress window of long operations: a top-most pop-up with a caption showing the title and the
// percentage, the operation's message (painted beside picture 218 on the light yellow background), a
// progress bar (control 12) and a Cancel button (control 10). In its modal state it disables the main
// window and holds the mouse capture; PumpMessages handles a few waiting messages per call and notices
// Esc and releases on Cancel, which cancel.
#pragma once
#include <cstdint>
#include <string>

#include "base/WString.h"
#include "platform/gui/gdi.h"
#include "platform/gui/loop.h"
#include "platform/gui/window.h"

inline constexpr int kProgressWidth = 390;
inline constexpr int kProgressHeight = 130;
inline constexpr uint32_t kProgressBarId = 12;
inline constexpr uint32_t kProgressCancelId = 10;
inline constexpr int kProgressPumpLimit = 10;
inline constexpr int kProgressTextRoom = 511;
inline constexpr int kProgressMessageLines = 4;
inline constexpr unsigned kProgressPicture = 218;

class CProgressWnd : public platform::gui::Window {
public:
    // Constructs it without a window; the owner is the main window (may be null).
    explicit CProgressWnd(platform::gui::Window* mainWindow);
    ~CProgressWnd() override;

    // Makes the window (owned by parent, else the main window), its bar and Cancel button, lays them out
    // for four lines, centres and shows it.
    bool Create(platform::gui::Window* parent, const WString& title, bool smooth);
    // Makes the window when there is none, disables the main window, shows itself, captures the mouse
    // and sets the busy cursor. False when the window cannot be made.
    bool BeginModalState(const WString& title, bool smooth);
    void SetRange(int lower, int upper, int step);
    // Shows the window; a new percentage, (position - lower) × 100 / (upper - lower), goes to the
    // caption "<title> [n%]" and the bar. Answers the percentage.
    int SetPos(int position);
    // The message, shown as it stands (a "%" in a file name is no format), at most 511 characters.
    void SetText(const WString& text);
    // Handles at most 10 waiting messages; Esc (when allowed) or a release on Cancel cancels.
    void PumpMessages(bool escAllowed = true);
    // Sets the cancelled flag, hides the window and brings the main window to the foreground.
    void Cancel();
    // Hide only when visible; show without activating only when hidden.
    void Hide();
    void Show();
    using platform::gui::Window::SetPos;
    using platform::gui::Window::Show;
    bool IsCancelled() const { return cancelled_; }
    bool IsModal() const { return modal_; }
    // Hidden around a message box (the mouse is released meanwhile), then shown again.
    void HideForMessage();
    void ShowAfterMessage();

    int Percent() const { return percent_; }
    const WString& Title() const { return title_; }
    const WString& Message() const { return message_; }
    const platform::Rect& TextRect() const { return textRect_; }
    platform::gui::Window* Bar() const;
    platform::gui::Window* CancelButton() const;

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

private:
    // Places text, button and bar for `lines` lines of text `width` wide and sizes the window to them.
    void Layout(int lines, int width);
    void Paint();
    // Whether a message, looked at before it is handled, cancels.
    bool IsCancelMessage(const platform::gui::Msg& m, bool escAllowed) const;
    void EndModalState();
    platform::gui::Window* MainWindow() const;

    uint32_t main_;  // by handle: the main window may go first
    WString title_;
    WString cancelCaption_;
    WString message_;
    platform::gui::Font font_;
    platform::Rect textRect_{};
    bool cancelled_ = false;
    bool modal_ = false;
    int position_ = 0;
    int percent_ = 0;
    int step_ = 1;
    int upper_ = 100;
    int lower_ = 0;
    int messageLines_ = kProgressMessageLines;
};
