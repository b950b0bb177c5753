// A bitmap of the language module in a borderless top-most window centred on the screen: the start-up
// splash (closed by its timer, a key or a click), the about box (no timer) and the second picture that
// Ctrl+D on either opens. Over the splash and about picture it writes the program's product name from
// its version block. The object deletes itself when it closes; a hidden owner keeps it off the task bar.
#pragma once
#include <cstdint>
#include <memory>

#include "base/WString.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

inline constexpr int kSplashBitmap = 240;
inline constexpr int kSplashSecondBitmap = 30036;
inline constexpr int kSplashTimeoutMs = 2500;
inline constexpr unsigned kProgramIcon = 128;

class CSplashWnd : public platform::gui::Window {
public:
    CSplashWnd(int bitmapId, int timeoutMs);
    ~CSplashWnd() override;

    // Makes and shows the windows; FALSE (nothing shown) when the bitmap cannot be loaded.
    bool Show();
    // The about box: bitmap 240 without time-out, titled text 10574. Null when it cannot be shown.
    static CSplashWnd* ShowAboutBox();
    // The newest splash window still open, or null.
    static CSplashWnd* Current();

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    int bitmapId;
    int timeoutMs;
    uintptr_t timerId = 0;
    platform::gui::Bitmap bitmap;
    std::unique_ptr<platform::gui::Window> owner;
    bool captionMode = false;
    WString caption;

private:
    // Kills the timer, destroys the owner (and with it this window) and deletes the object.
    void Close();
    void Paint();
    bool HandleInput(uint32_t msg, platform::gui::WPARAM wParam);
    platform::gui::WindowClass class_;
    bool closing_ = false;
    bool deleting_ = false;
};
