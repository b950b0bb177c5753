/*
 * Draws a sensor's name and picture inside one rectangle of a canvas. A new sensor replaces the
 * name and icon, refits the font and then redraws, in that order, because drawing uses the font as
 * last fitted. Icons built from 16 x 16 bit patterns are black on white, so that ANDing them onto
 * the panel darkens only the shape and keeps the background.
 */
#include "quickdeck/shell/SensorPanel.h"

#include <algorithm>
#include <utility>

#include "QuickdeckTexts.h"
#include "platform/gui/dc.h"
#include "platform/gui/window.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;

SensorIcon::SensorIcon(Window* window) : window_(window) {}

void SensorIcon::SetBitmap(Bitmap bitmap) { bitmap_ = std::move(bitmap); }

bool SensorIcon::FromMonochrome16(std::span<const uint8_t> bits, int width, int height) {
    // Cleared first, so a rejected pattern or a failed creation leaves no earlier picture to be
    // drawn.
    bitmap_ = Bitmap();
    if (bits.size() < 32 || width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    Bitmap mono = Bitmap::Create(16, 16, 1);
    for (int row = 0; row < 16; ++row) {
        // The picture stores each row's bytes the other way round.
        const unsigned pixels = unsigned(bits[size_t(row) * 2 + 1]) << 8 | bits[size_t(row) * 2];
        // Bit 15 is the leftmost pixel: the bytes 0x01, 0x80 make 0x8001, which sets the two outer
        // pixels of the row.
        for (int x = 0; x < 16; ++x)
            mono.SetPixel(x, row, (pixels >> (15 - x)) & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
    DeviceContext display = DeviceContext::CreateDisplay();
    Bitmap icon = CreateCompatibleBitmap(display, width, height);
    if (!icon) return false;
    DeviceContext src = DeviceContext::ForBitmap(mono);
    DeviceContext dst = DeviceContext::ForBitmap(icon);
    // Inverts while scaling: set bits, white in mono, turn black, and clear bits turn white, which
    // SRCAND leaves see-through.
    dst.StretchBlt(0, 0, width, height, &src, 0, 0, 16, 16, NOTSRCCOPY);
    bitmap_ = std::move(icon);
    return bool(bitmap_);
}

void SensorIcon::DrawMasked(DeviceContext* dc, int x, int y, int width, int height) {
    if (!bitmap_) return;
    DeviceContext own;
    if (!dc) {
        if (!window_) return;
        own = window_->GetDC();
        dc = &own;
    }
    if (!*dc) return;
    DeviceContext mem = DeviceContext::ForBitmap(bitmap_);
    dc->BitBlt(x, y, width, height, &mem, 0, 0, SRCAND);
}

SensorPanel::SensorPanel(ScreenCanvas* canvas, const platform::Rect& rect)
    : rect_(rect), canvas_(canvas), name_(u"No Sensor") {
    FitFont();
}

SensorPanel::~SensorPanel() = default;

void SensorPanel::FitFont() {
    if (!font_.IsNull() && name_.View() == fittedName_.View()) return;
    DeviceContext display = DeviceContext::CreateDisplay();
    const Font old = display.CurrentFont();
    const ScreenFonts fonts(&display, quickdeck_texts::kTextFaceWidgets);
    // Keeps the first size, from 10 points down, whose text is narrower than the rectangle. The
    // break at 1 accepts that size even if the name is still too wide, and stops points_ from
    // reaching 0.
    for (points_ = 10; points_ >= 1; --points_) {
        font_ = fonts.Make(points_ * 10);
        display.SelectFont(font_);
        if (display.GetTextExtent(name_.View()).cx < rect_.Width() || points_ == 1) break;
    }
    display.SelectFont(old);
    fittedName_ = name_;
}

// Takes ownership of icon and gives up the previous one; null leaves the panel with a name only.
void SensorPanel::SetSensor(const WString& name, SensorIcon* icon) {
    name_ = name;
    icon_.reset(icon);
    FitFont();
    Draw();
}

void SensorPanel::Draw() {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    const Font old = dc->SelectFont(font_);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(TRANSPARENT);
    TextMetrics tm;
    dc->GetTextMetrics(&tm);
    const int width = dc->GetTextExtent(name_.View()).cx;
    ScreenCanvas::DrawTextAt(dc, rect_.left + (rect_.Width() - width) / 2, rect_.bottom - (tm.height + 6),
                             name_.View());
    if (icon_) icon_->DrawMasked(dc, rect_.left + (rect_.Width() - 32) / 2, rect_.top + 9, 32, 32);
    dc->SelectFont(old);
    canvas_->EndDraw(rect_);
}
