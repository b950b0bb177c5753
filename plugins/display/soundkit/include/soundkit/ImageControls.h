// Controls the sound plug-ins draw themselves inside the host's window instead of making child windows:
// buttons made of bitmap images, and draggable handles joined by a line to a point of a graph with a
// text label. The owner creates them, forwards the host's mouse calls, asks them to draw inside its own
// painting and reads their state. Images come from the plug-in's language module by id.
#pragma once

#include <cstdint>

#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "soundkit/DrawSurface.h"

namespace platform::modules {
struct Module;
}
namespace platform::gui {
class Window;
}

class ImageControl {
public:
    ImageControl();
    virtual ~ImageControl() = default;
    ImageControl(const ImageControl&) = delete;
    ImageControl& operator=(const ImageControl&) = delete;

    virtual void SetPosition(int x, int y) = 0;
    // The host's mouse arguments: button 1 = left, down 1 = pressed, key flags bit 0 = left button held.
    virtual bool MouseButton(int button, int down, int keyFlags, int x, int y) = 0;
    virtual bool HitTest(int x, int y) = 0;
    virtual bool MouseMove(int keyFlags, int x, int y) = 0;
    virtual void Draw(platform::gui::DeviceContext& dc) = 0;

    void Invalidate();
    void Enable();
    void Disable();
    void Show();
    void Hide();
    bool IsEnabled() const { return enabled; }
    bool IsHidden() const { return hidden; }
    bool IsHover() const { return hover; }
    bool IsArmed() const { return armed; }
    const platform::Rect& Area() const { return area; }

    static platform::gui::Bitmap LoadBitmapResource(const platform::modules::Module* module, uint16_t id);
    static void DrawBitmap(platform::gui::DeviceContext& dc, const platform::gui::Bitmap& image, COLORREF key,
                           bool transparent, int x, int y);
    // Pixels of the key colour leave the target as it was (on a raster display; printers get a plain copy).
    static void DrawBitmapTransparent(platform::gui::DeviceContext& dc, const platform::gui::Bitmap& image, int x,
                                      int y, COLORREF key);

protected:
    // The images asked for (id 0 = none) from the module's language module; true when one did not load.
    static bool LoadImages(const uint16_t ids[4], platform::gui::Bitmap images[4], COLORREF keys[4], bool transparent,
                           int* width, int* height);

    DrawSurface surface;
    platform::gui::Window* owner = nullptr;
    bool enabled = true;
    bool hidden = true;
    bool hover = false;
    bool armed = true;  // the hover image may show; cleared by a click until the pointer leaves
    platform::Rect area{0, 0, 10, 10};
};

class ImageButton : public ImageControl {
public:
    // 0 toggles on release, 1 toggles on press, 2 pushes (reports a click on release).
    static constexpr int kToggleOnRelease = 0, kToggleOnPress = 1, kPush = 2;

    bool Create(uint16_t downImage, uint16_t upImage, uint16_t hoverImage, uint16_t disabledImage, bool transparent,
                int mode, platform::gui::Window* ownerWindow);
    void SetPosition(int x, int y) override;
    int Bottom() const { return area.bottom; }
    void SetDown(bool on);
    bool IsDown() const { return down; }
    bool IsPressed() const { return pressed; }
    bool MouseButton(int button, int down, int keyFlags, int x, int y) override;
    bool HitTest(int x, int y) override;
    bool MouseMove(int keyFlags, int x, int y) override;
    void Draw(platform::gui::DeviceContext& dc) override;

private:
    enum { kDown, kUp, kHover, kDisabled };
    int width = 10, height = 10;
    bool transparent = false;
    bool down = false;
    int mode = kToggleOnRelease;
    bool pressed = false;
    COLORREF keys[4] = {};
    platform::gui::Bitmap images[4];
};

class DragHandle : public ImageControl {
public:
    static constexpr int kHorizontal = 0, kVertical = 1;
    // Where the handle sits: right or left of a horizontal line, above or below a vertical one.
    static constexpr int kRight = 0, kLeft = 1, kAbove = 2, kBelow = 3;

    DragHandle();
    ~DragHandle() override = default;
    bool Create(uint16_t dragImage, uint16_t normalImage, uint16_t hoverImage, uint16_t disabledImage, int orientation,
                int side, int offsetX, int offsetY, bool transparent, platform::gui::Window* ownerWindow);
    void SetLine(int x1, int y1, int x2, int y2);
    void SetPosition(int x, int y) override;
    platform::Point GetDragPosition(platform::Point* out) const;
    void SetLabel(const WString& text) { label = text; }
    const WString& Label() const { return label; }
    void ShowLabel(bool on) { labelShown = on; }
    bool IsDragging() const { return dragging; }
    const platform::Rect& HandleRect() const { return handleRect; }
    bool MouseButton(int button, int down, int keyFlags, int x, int y) override;
    bool HitTest(int x, int y) override;
    bool MouseMove(int keyFlags, int x, int y) override;
    void Draw(platform::gui::DeviceContext& dc) override;

private:
    enum { kDrag, kNormal, kHoverImage, kDisabledImage };
    int width = 10, height = 10;
    bool transparent = false;
    COLORREF keys[4] = {};
    platform::gui::Bitmap images[4];
    int orientation = kHorizontal;
    int side = kRight;
    bool dragging = false;
    platform::Point handleOffset{0, 0};
    platform::Point grabOffset{0, 0};
    platform::Rect handleRect{};
    platform::Point lineStart{0, 10}, lineEnd{10, 10};
    platform::Point lastPointer{0, 0};
    platform::Point savedEnd{0, 0};
    platform::Point dragPosition{0, 0};
    bool labelShown = true;
    WString label;
};
