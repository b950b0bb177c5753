// The sensor panel of the full-screen programs: the sensor's name under its 32 × 32 icon. The icon is
// drawn from the sensor's 16 × 16 monochrome picture, ANDed onto what lies beneath.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class ScreenCanvas;
namespace platform::gui {
class DeviceContext;
class Window;
}  // namespace platform::gui

class SensorIcon {
public:
    explicit SensorIcon(platform::gui::Window* window);

    void SetBitmap(platform::gui::Bitmap bitmap);
    // 16 rows of 16 pixels, each row's two bytes swapped, set bits drawn black: stretched to width ×
    // height. Whether the bitmap exists.
    bool FromMonochrome16(std::span<const uint8_t> bits, int width, int height);
    // Copies the bitmap with SRCAND at (x, y); without a context, onto the icon's window.
    void DrawMasked(platform::gui::DeviceContext* dc, int x, int y, int width, int height);

    const platform::gui::Bitmap& GetBitmap() const { return bitmap_; }

private:
    platform::gui::Window* window_;
    platform::gui::Bitmap bitmap_;
};

class SensorPanel {
public:
    SensorPanel(ScreenCanvas* canvas, const platform::Rect& rect);
    virtual ~SensorPanel();

    // The name and the icon (taken over; null for none); fits the font again and redraws.
    virtual void SetSensor(const WString& name, SensorIcon* icon);
    virtual void Draw();

    const platform::Rect& GetRect() const { return rect_; }
    const WString& Name() const { return name_; }
    SensorIcon* Icon() const { return icon_.get(); }
    // The largest size from 10 points down at which the name is narrower than the panel; 1 at the least.
    int FontPoints() const { return points_; }

protected:
    void FitFont();

    platform::Rect rect_;
    ScreenCanvas* canvas_;
    WString name_;
    std::unique_ptr<SensorIcon> icon_;
    platform::gui::Font font_;
    int points_ = 10;
    WString fittedName_;  // the name font_ was fitted to (a sensor shown again keeps its font)
};
