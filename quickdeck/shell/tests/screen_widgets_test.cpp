// The full-screen drawing surface and the drawn button: background restored under a widget's rectangle
// at the area's origin, only that rectangle copied to the window, and the button's glow.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace platform::gui;

constexpr int kAreaW = 800, kAreaH = 600;

// A background whose every pixel tells its position, and a back buffer of the area's size.
struct Surfaces {
    Bitmap backgroundBitmap = Bitmap::Create(kAreaW, kAreaH, 32);
    Bitmap bufferBitmap = Bitmap::Create(kAreaW, kAreaH, 32);
    DeviceContext background = DeviceContext::ForBitmap(backgroundBitmap);
    DeviceContext buffer = DeviceContext::ForBitmap(bufferBitmap);

    Surfaces() {
        for (int y = 0; y < kAreaH; ++y)
            for (int x = 0; x < kAreaW; ++x) backgroundBitmap.SetPixel(x, y, Colour(x, y));
    }
    static COLORREF Colour(int x, int y) { return RGB(uint8_t(x), uint8_t(y), uint8_t(40 + (x / 256) * 60)); }
};

TEST(ScreenBlend, ComponentsBlendWithTruncation) {
    struct Case {
        COLORREF back, glow, want;
    } cases[] = {
        {RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)},
        {RGB(0, 0, 0), RGB(150, 50, 150), RGB(150, 50, 150)},        // black takes the glow
        {RGB(255, 255, 255), RGB(100, 0, 100), RGB(255, 255, 255)},  // white stays white
        {RGB(100, 200, 37), RGB(100, 50, 0), RGB(160, 210, 37)},  // 155 × 100 / 255 = 60.8 → 60; 55 × 50 / 255 → 10
        {RGB(1, 254, 128), RGB(255, 1, 254), RGB(255, 254, 254)},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenBlend(c.back, c.glow), c.want) << std::hex << c.back << " " << c.glow;
}

TEST(ScreenCanvas, RestoresTheBackgroundAtTheOriginAndCopiesOnlyTheRectangle) {
    Surfaces s;
    Window window;
    CreateParams p;
    p.style = WS_POPUP;
    p.rect = {0, 0, 640, 480};
    ASSERT_TRUE(window.Create(p));
    // A window smaller than the area: the area starts above and left of it.
    ScreenCanvas canvas(&window, &s.buffer, &s.background, -80, -60);
    const platform::Rect rect{100, 50, 140, 70};
    DeviceContext* dc = canvas.BeginDraw(rect);
    ASSERT_EQ(dc, &s.buffer);
    // Window (100, 50) is the area's (180, 110); outside the rectangle the buffer stays black.
    EXPECT_EQ(s.bufferBitmap.GetPixel(180, 110), Surfaces::Colour(180, 110));
    EXPECT_EQ(s.bufferBitmap.GetPixel(219, 129), Surfaces::Colour(219, 129));
    EXPECT_EQ(s.bufferBitmap.GetPixel(220, 110), RGB(0, 0, 0));
    EXPECT_EQ(s.bufferBitmap.GetPixel(179, 110), RGB(0, 0, 0));
    dc->SetPixel(101, 51, RGB(1, 2, 3));  // widgets draw in window coordinates
    EXPECT_EQ(s.bufferBitmap.GetPixel(181, 111), RGB(1, 2, 3));
    canvas.EndDraw(rect);
    const Bitmap shown = window.GetBackingImage();
    EXPECT_EQ(shown.GetPixel(100, 50), Surfaces::Colour(180, 110));
    EXPECT_EQ(shown.GetPixel(101, 51), RGB(1, 2, 3));
    EXPECT_EQ(shown.GetPixel(139, 69), Surfaces::Colour(219, 129));
    EXPECT_NE(shown.GetPixel(140, 50), Surfaces::Colour(220, 110));
    EXPECT_NE(shown.GetPixel(100, 70), Surfaces::Colour(180, 130));

    // While printing the rectangle is white, whatever lies beneath.
    canvas.SetPrinting(true);
    canvas.BeginDraw(rect);
    EXPECT_EQ(s.bufferBitmap.GetPixel(180, 110), RGB(255, 255, 255));
    EXPECT_EQ(s.bufferBitmap.GetPixel(219, 129), RGB(255, 255, 255));

    // Without a back buffer nothing is drawn.
    DeviceContext none;
    ScreenCanvas empty(&window, &none, &s.background, 0, 0);
    EXPECT_EQ(empty.BeginDraw(rect), nullptr);
}

TEST(ScreenButton, GlowsByStateAndLatch) {
    Surfaces s;
    ScreenCanvas canvas(nullptr, &s.buffer, &s.background, 0, 0);
    const platform::Rect rect{200, 100, 300, 180};
    ScreenButton button(&canvas, rect, WString(u"Start"), 0);
    const int cx = 250, cy = 140;
    auto buttonPixels = [&] {
        Bitmap part = Bitmap::Create(rect.Width(), rect.Height(), 32);
        for (int y = 0; y < rect.Height(); ++y)
            for (int x = 0; x < rect.Width(); ++x)
                part.SetPixel(x, y, s.bufferBitmap.GetPixel(rect.left + x, rect.top + y));
        return part;
    };

    // States other than hover and pressed show the background as it is.
    for (int state : {0, 1, 4}) {
        button.state = state;
        button.Draw();
        EXPECT_EQ(s.bufferBitmap.GetPixel(cx, cy), Surfaces::Colour(cx, cy)) << state;
    }
    struct Case {
        int state, latching, latched;
        COLORREF glow;
        const char* golden;
    } cases[] = {
        {ScreenButton::kHover, 0, 0, RGB(100, 100, 100), "hover"},
        {ScreenButton::kPressed, 0, 0, RGB(100, 0, 100), "pressed"},
        {ScreenButton::kNormal, 1, 1, RGB(150, 50, 150), "latched"},
        {ScreenButton::kHover, 0, 1, RGB(100, 100, 100), "hover"},  // latched alone does not mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        button.state = c.state;
        button.latching = c.latching;
        button.latched = c.latched;
        button.Draw();
        // The middle takes the full glow; the corners lie beyond the rings and keep the background.
        EXPECT_EQ(s.bufferBitmap.GetPixel(cx, cy), ScreenBlend(Surfaces::Colour(cx, cy), c.glow));
        EXPECT_EQ(s.bufferBitmap.GetPixel(rect.left, rect.top), Surfaces::Colour(rect.left, rect.top));
        EXPECT_EQ(s.bufferBitmap.GetPixel(rect.right - 1, rect.bottom - 1),
                  Surfaces::Colour(rect.right - 1, rect.bottom - 1));
        // Drawn again, the glow is laid over the background anew, not over the last glow.
        const Bitmap first = buttonPixels();
        button.Draw();
        const Bitmap second = buttonPixels();
        std::string a, b;
        testsupport::TempFolder temp;
        ASSERT_TRUE(first.SavePng((temp.path() / "a.png").string()));
        ASSERT_TRUE(second.SavePng((temp.path() / "b.png").string()));
        a = testsupport::ReadFile(temp.path() / "a.png");
        b = testsupport::ReadFile(temp.path() / "b.png");
        EXPECT_EQ(a, b);
        EXPECT_TRUE(testsupport::MatchesGoldenBytes(
            a, std::string("quickdeck/shell/tests/goldens/button_") + c.golden + ".png"));
    }
}

}  // namespace
