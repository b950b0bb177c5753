/*
 * Lets the screen's parts draw into a shared back buffer and copies the finished area to the
 * window. A part calls BeginDraw, or BeginUpdate to keep the pixels already there, draws in window
 * coordinates and then calls EndDraw with the changed area. A null context from either means
 * nothing is to be drawn now.
 */
#include "quickdeck/shell/ScreenCanvas.h"

#include "datamodel/AppearanceManager.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

using namespace platform::gui;

ScreenCanvas::ScreenCanvas(Window* window, DeviceContext* backBuffer, DeviceContext* background, int originX,
                           int originY)
    : window_(window), backBuffer_(backBuffer), background_(background), originX_(originX), originY_(originY) {}

ScreenCanvas::~ScreenCanvas() = default;

DeviceContext* ScreenCanvas::BeginDraw(const platform::Rect& rect) {
    if (drawingHeld_ || !backBuffer_ || !*backBuffer_) return nullptr;
    // Shifts the origin so that window point x, y lands on buffer pixel x - originX_, y -
    // originY_. The background's source position is shifted by hand below.
    backBuffer_->SetViewportOrg({-originX_, -originY_});
    if (printing_)
        backBuffer_->FillRect(rect, Brush::Stock(WHITE_BRUSH));
    else if (background_ && *background_)
        backBuffer_->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), background_, rect.left - originX_,
                            rect.top - originY_, SRCCOPY);
    return backBuffer_;
}

DeviceContext* ScreenCanvas::BeginUpdate() {
    // Refused while printing, so callers must fall back on a full drawing.
    if (drawingHeld_ || printing_ || !backBuffer_ || !*backBuffer_) return nullptr;
    backBuffer_->SetViewportOrg({-originX_, -originY_});
    return backBuffer_;
}

void ScreenCanvas::EndDraw(const platform::Rect& rect) {
    if (!window_ || !window_->IsWindow() || !backBuffer_ || !*backBuffer_) return;
    DeviceContext dc = window_->GetDC();
    if (!dc) return;
    // Source and target share the same coordinates thanks to the origin set when drawing began.
    dc.BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), backBuffer_, rect.left, rect.top, SRCCOPY);
}

DeviceContext* ScreenCanvas::AcquireWindowDC() {
    // Fetched once and kept for repeated measuring, until ReleaseWindowDC drops it.
    if (!windowDc_ && window_ && window_->IsWindow()) windowDc_ = window_->GetDC();
    return windowDc_ ? &windowDc_ : nullptr;
}

void ScreenCanvas::ReleaseWindowDC() { windowDc_ = DeviceContext(); }

void ScreenCanvas::DrawTextInRect(DeviceContext* dc, std::u16string_view text, platform::Rect rect, uint32_t format) {
    if (!dc) return;
    if (GetAppearanceManager().IsRightToLeft()) format |= DT_RTLREADING;
    dc->DrawText(text, &rect, format);
}

void ScreenCanvas::DrawTextAt(DeviceContext* dc, int x, int y, std::u16string_view text) {
    if (!dc) return;
    if (GetAppearanceManager().IsRightToLeft())
        dc->ExtTextOut(x, y, ETO_RTLREADING, nullptr, text);
    else
        dc->TextOut(x, y, text);
}
