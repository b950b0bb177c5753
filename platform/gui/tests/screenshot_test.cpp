// A test window with text, shapes and a bitmap, saved as a PNG in the build tree for a look by eye.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/gui/loop.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// Paints a window with fonts, pens, brushes and a bitmap, then compares a few captured pixels with
// known colours and writes a PNG. The test fills the bitmap before it creates the window, because
// painting reads it. Running the loop until idle delivers WM_PAINT, whose handler passes its
// device context to the drawing routine. The focus frame is drawn afterwards through a separate
// context, so that this painting cannot cover it, and the saving and the capture come last.
class Demo : public Window {
public:
    Bitmap picture;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg != WM_PAINT) return DefWindowProc(msg, wp, lp);
        PaintStruct ps;
        DeviceContext dc = BeginPaint(&ps);
        Draw(dc);
        EndPaint(ps);
        return 0;
    }
    void Draw(DeviceContext& dc) {
        LogFont lf;
        lf.faceName = u"Arial";
        lf.height = -16;
        lf.weight = FW_BOLD;
        dc.SelectFont(Font::Create(lf));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 128));
        dc.TextOut(10, 8, u"Veltrix drawing layer");
        lf.weight = FW_NORMAL;
        lf.height = -13;
        lf.faceName = u"Times New Roman";
        dc.SelectFont(Font::Create(lf));
        dc.SetTextColor(0);
        Rect box{10, 32, 190, 100};
        dc.DrawText(u"Formatted text wraps inside its rectangle, word by word, like this.", &box, DT_WORDBREAK);
        dc.FrameRect({9, 31, 191, 101}, Brush::CreateSolid(RGB(160, 160, 160)));
        lf.faceName = u"Courier New";
        // Escapement counts tenths of a degree, so 900 turns the text by 90 degrees and it runs
        // upwards from its starting point.
        lf.escapement = 900;
        dc.SelectFont(Font::Create(lf));
        dc.TextOut(200, 150, u"Y title");

        dc.SelectPen(Pen::Create(PS_SOLID, 2, RGB(200, 0, 0)));
        dc.SelectBrush(Brush::CreateSolid(RGB(255, 230, 150)));
        dc.Rectangle(220, 10, 300, 60);
        dc.SelectBrush(Brush::CreateHatch(HS_DIAGCROSS, RGB(0, 120, 0)));
        dc.Ellipse(310, 10, 390, 60);
        dc.SelectPen(Pen::Create(PS_SOLID, 1, RGB(0, 0, 200)));
        dc.SelectBrush(Brush::CreateSolid(RGB(180, 200, 255)));
        dc.RoundRect(220, 70, 300, 120, 16, 16);
        Point tri[] = {{345, 70}, {390, 120}, {310, 120}};
        dc.Polygon(tri);
        dc.SelectPen(Pen::Create(PS_DOT, 1, 0));
        dc.MoveTo(10, 130);
        dc.LineTo(190, 130);
        dc.SelectPen(Pen::Create(PS_SOLID, 3, RGB(0, 150, 150)));
        Point wave[] = {{10, 180}, {40, 150}, {70, 190}, {100, 145}, {130, 185}, {160, 155}, {190, 175}};
        dc.Polyline(wave);
        dc.SelectPen(Pen::Create(PS_SOLID, 1, RGB(120, 0, 120)));
        // The start point lies to the right and the end point to the left of the centre (260,
        // 165). Going counterclockwise, the Win32 default, this gives the upper half of the
        // ellipse.
        dc.Arc(220, 130, 300, 200, 300, 165, 220, 165);
        DeviceContext mem = DeviceContext::ForBitmap(picture);
        dc.BitBlt(320, 135, picture.Width(), picture.Height(), &mem, 0, 0, SRCCOPY);
        for (int x = 10; x < 190; x += 10) dc.SetPixel(x, 200, RGB(0xC8, 0xC8, 0xC8));
    }
};

}  // namespace

TEST(GuiScreenshot, WindowWithTextShapesAndBitmap) {
    Demo w;
    w.picture = Bitmap::Create(60, 60, 32);
    // The channels stay within a byte: at x = y = 59 they are 236, 236 and 137. Pixel (10, 10)
    // becomes RGB(40, 40, 235).
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) w.picture.SetPixel(x, y, RGB(x * 4, y * 4, 255 - x * 2));
    WindowClass c;
    c.background = Brush::Stock(WHITE_BRUSH);
    CreateParams p;
    p.windowClass = &c;
    p.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    p.rect = {50, 50, 450, 260};
    p.title = u"Screenshot";
    ASSERT_TRUE(w.Create(p));
    platform::gui::testing::RunUntilIdle();
    // Drawing outside paint handling shows too: an inverted focus frame round everything.
    {
        DeviceContext dc = w.GetDC();
        dc.DrawFocusRect({2, 2, 398, 208});
    }
    std::string path = std::string(VX_GUI_TEST_OUT) + "/screenshot.png";
    // A PNG left by an earlier run would satisfy the fopen check below, so it is deleted first.
    std::remove(path.c_str());
    ASSERT_TRUE(platform::gui::testing::SaveWindowPng(&w, path));
    Bitmap shot = w.Capture();
    // The blit starts at (320, 135), so (330, 145) shows bitmap pixel (10, 10).
    EXPECT_EQ(shot.GetPixel(330, 145), w.picture.GetPixel(10, 10));  // the bitmap
    EXPECT_EQ(shot.GetPixel(260, 35), RGB(255, 230, 150));           // rectangle fill
    // The frame is dotted: it inverts alternate pixels, so on the white background (2, 2) turns
    // black while its neighbour (3, 2) stays white.
    EXPECT_EQ(shot.GetPixel(2, 2), RGB(0, 0, 0));                    // focus frame, inverted white
    EXPECT_EQ(shot.GetPixel(3, 2), RGB(255, 255, 255));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}
