/*
 * Draws a button as an optional picture with a coloured glow over it. Draw picks the glow colour
 * from the latch and pointer state, paints a fading ellipse into a bitmap of its own, and blends
 * that pixel by pixel with what the canvas already shows. SetPicture swaps the picture and
 * repaints.
 */
#include "quickdeck/shell/ScreenButton.h"

#include "app/PBitmap.h"
#include "platform/gui/dc.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;

namespace {

constexpr int kGlowInset = 20;
constexpr int kGlowRings = 20;
constexpr int kGlowFade = 5;

// Brightens and never darkens: glow 0 leaves the background as it is and 255 gives white. For back
// 100 and glow 100 the result is 100 + 155 * 100 / 255 = 160.
uint8_t BlendComponent(uint8_t back, uint8_t glow) { return uint8_t(back + (255 - back) * glow / 255); }

uint8_t Fade(uint8_t c) { return c == 0 ? 0 : uint8_t(c > kGlowFade ? c - kGlowFade : 0); }

}  // namespace

COLORREF ScreenBlend(COLORREF back, COLORREF glow) {
    return RGB(BlendComponent(GetRValue(back), GetRValue(glow)), BlendComponent(GetGValue(back), GetGValue(glow)),
               BlendComponent(GetBValue(back), GetBValue(glow)));
}

ScreenButton::ScreenButton(ScreenCanvas* canvas, const platform::Rect& rect, const WString& label, int action)
    : canvas_(canvas), rect_(rect), label_(label), action_(action) {}

ScreenButton::~ScreenButton() = default;

void ScreenButton::Draw() {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    if (picture_) {
        const platform::Size size = picture_->GetSize();
        picture_->Draw(dc, {pictureX_, pictureY_, pictureX_ + size.cx, pictureY_ + size.cy}, false, false);
    }
    COLORREF glow;
    if (latching && latched)
        glow = RGB(150, 50, 150);  // a latched button stays marked whatever the pointer does
    else if (state == kHover)
        glow = RGB(100, 100, 100);
    else if (state == kPressed)
        glow = RGB(100, 0, 100);
    else
        return canvas_->EndDraw(rect_);

    const int w = rect_.Width(), h = rect_.Height();
    Bitmap glowBitmap = Bitmap::Create(w, h, 32);
    DeviceContext mem = DeviceContext::ForBitmap(glowBitmap);
    Pen pen = Pen::Create(PS_SOLID, 1, glow);
    Brush brush = Brush::CreateSolid(glow);
    Pen oldPen = mem.SelectPen(pen);
    Brush oldBrush = mem.SelectBrush(brush);
    // The inset leaves room for the rings: each grows by one pixel, so the twentieth touches the
    // bitmap's edge. A component of 100 loses 5 per ring and reaches 0 there.
    platform::Rect r{kGlowInset, kGlowInset, w - kGlowInset, h - kGlowInset};
    mem.Ellipse(r.left, r.top, r.right, r.bottom);
    // With no brush the rings are outlines only; a filled ellipse would paint over the brighter
    // ones inside it.
    mem.SelectBrush(Brush::Stock(NULL_BRUSH));
    uint8_t red = GetRValue(glow), green = GetGValue(glow), blue = GetBValue(glow);
    for (int i = 0; i < kGlowRings; ++i) {
        r = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        red = Fade(red);
        green = Fade(green);
        blue = Fade(blue);
        Pen ring = Pen::Create(PS_SOLID, 1, RGB(red, green, blue));
        mem.SelectPen(ring);
        mem.Ellipse(r.left, r.top, r.right, r.bottom);
        // Takes the ring pen out of the context before it is destroyed at the end of this pass.
        mem.SelectPen(pen);
    }
    mem.SelectPen(oldPen);
    mem.SelectBrush(oldBrush);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF back = dc->GetPixel(rect_.left + x, rect_.top + y);
            // GetPixel reports this for a point outside the clipping area, where there is no
            // background to blend.
            if (back == CLR_INVALID) continue;
            dc->SetPixel(rect_.left + x, rect_.top + y, ScreenBlend(back, glowBitmap.GetPixel(x, y)));
        }
    canvas_->EndDraw(rect_);
}

void ScreenButton::SetPicture(int number, int x, int y) {
    pictureX_ = x;
    pictureY_ = y;
    pictureNumber_ = number;
    // Dropped before loading, so number 0 or a failed load leaves the button without a picture.
    picture_.reset();
    if (number != 0) {
        const Bitmap loaded = LoadScreenPicture(unsigned(number));
        if (loaded) {
            picture_ = std::make_unique<PBitmap>();
            if (!picture_->SetFromBitmap(loaded, canvas_ ? canvas_->GetWindow() : nullptr)) picture_.reset();
        }
    }
    Draw();
}
