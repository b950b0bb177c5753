// The drawing surface the full-screen widgets share: widgets draw in window coordinates into the
// frame's back buffer over the background picture, and copy only their own rectangle to the window.
#pragma once
#include <string_view>

#include "platform/geometry.h"
#include "platform/gui/dc.h"

namespace platform::gui {
class Window;
}

class ScreenCanvas {
public:
    // The frame's window, its back buffer and background picture (memory contexts it keeps), and the
    // area's top-left corner in window coordinates (negative when the window is smaller).
    ScreenCanvas(platform::gui::Window* window, platform::gui::DeviceContext* backBuffer,
                 platform::gui::DeviceContext* background, int originX, int originY);
    ~ScreenCanvas();
    ScreenCanvas(const ScreenCanvas&) = delete;
    ScreenCanvas& operator=(const ScreenCanvas&) = delete;

    // The back buffer with rect restored (the background under it, or white while printing), or null
    // without one.
    platform::gui::DeviceContext* BeginDraw(const platform::Rect& rect);
    // The back buffer with the origin set and nothing restored, for a widget that redraws a part of its
    // own last drawing; null without one or while printing.
    platform::gui::DeviceContext* BeginUpdate();
    // Copies rect from the back buffer to the window.
    void EndDraw(const platform::Rect& rect);
    // The window's context, made on first use and kept until ReleaseWindowDC.
    platform::gui::DeviceContext* AcquireWindowDC();
    void ReleaseWindowDC();

    // Text in a rectangle or at a point on any context (a printer's too), read right to left when the
    // appearance says so.
    static void DrawTextInRect(platform::gui::DeviceContext* dc, std::u16string_view text, platform::Rect rect,
                               uint32_t format);
    static void DrawTextAt(platform::gui::DeviceContext* dc, int x, int y, std::u16string_view text);

    void SetOrigin(int x, int y) {
        originX_ = x;
        originY_ = y;
    }
    int OriginX() const { return originX_; }
    int OriginY() const { return originY_; }
    void SetPrinting(bool printing) { printing_ = printing; }
    bool IsPrinting() const { return printing_; }
    // While held, the widgets leave their drawing to the next paint, which draws everything (BeginDraw and
    // BeginUpdate give no context): a file opened sets a graph's run, range and texts and each gauge and
    // readout one after the other, and the screen is drawn once.
    void HoldDrawing(bool hold) { drawingHeld_ = hold; }
    bool DrawingHeld() const { return drawingHeld_; }
    platform::gui::Window* GetWindow() const { return window_; }
    platform::gui::DeviceContext* BackBuffer() const { return backBuffer_; }

private:
    platform::gui::Window* window_;
    platform::gui::DeviceContext* backBuffer_;
    platform::gui::DeviceContext* background_;
    platform::gui::DeviceContext windowDc_;
    int originX_;
    int originY_;
    bool printing_ = false;
    bool drawingHeld_ = false;
};
