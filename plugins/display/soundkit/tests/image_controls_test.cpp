// The kit's bitmap buttons and drag handles: their mouse rules, the handle's geometry and the
// transparent bitmap copy.
#include <gtest/gtest.h>

#include "platform/gui/dc.h"
#include "soundkit/ImageControls.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// No language module in these tests: the images asked for are missing (reported), the controls keep
// their 10 x 10 size and work all the same.
TEST(SoundKitButton, HiddenUntilShownThenEachModeFollowsItsRule) {
    ImageButton b;
    EXPECT_TRUE(b.Create(301, 302, 303, 0, false, ImageButton::kPush, nullptr));  // images missing: reported
    EXPECT_EQ(b.Area(), (Rect{10, 10, 20, 20}));
    EXPECT_FALSE(b.HitTest(15, 15));
    EXPECT_FALSE(b.MouseButton(1, 1, 0, 15, 15));
    b.Show();
    ASSERT_TRUE(b.HitTest(15, 15));

    // Push: press and release inside report a click, down stays false.
    EXPECT_FALSE(b.MouseButton(1, 1, 1, 15, 15));
    EXPECT_TRUE(b.IsPressed());
    EXPECT_TRUE(b.MouseButton(1, 0, 0, 15, 15));
    EXPECT_FALSE(b.IsDown());
    // After a click the hover image waits until the pointer has left once.
    EXPECT_TRUE(b.MouseMove(0, 16, 16));
    EXPECT_FALSE(b.IsArmed());
    EXPECT_FALSE(b.MouseMove(0, 40, 40));
    EXPECT_TRUE(b.IsArmed());
    // Pressed, then dragged out: the release is no click.
    b.MouseButton(1, 1, 1, 15, 15);
    b.MouseMove(1, 40, 40);
    EXPECT_FALSE(b.IsPressed());
    EXPECT_FALSE(b.MouseButton(1, 0, 0, 40, 40));

    // Toggle on press: every press inside flips and reports; releases report nothing.
    ImageButton t;
    t.Create(0, 0, 0, 0, false, ImageButton::kToggleOnPress, nullptr);
    t.Show();
    EXPECT_TRUE(t.MouseButton(1, 1, 1, 12, 12));
    EXPECT_TRUE(t.IsDown());
    EXPECT_FALSE(t.MouseButton(1, 0, 0, 12, 12));
    EXPECT_TRUE(t.MouseButton(1, 1, 1, 12, 12));
    EXPECT_FALSE(t.IsDown());

    // Toggle on release; a disabled button ignores the mouse.
    ImageButton r;
    r.Create(0, 0, 0, 0, false, ImageButton::kToggleOnRelease, nullptr);
    r.Show();
    EXPECT_FALSE(r.MouseButton(1, 1, 1, 12, 12));
    EXPECT_FALSE(r.IsDown());
    EXPECT_TRUE(r.MouseButton(1, 0, 0, 12, 12));
    EXPECT_TRUE(r.IsDown());
    r.Disable();
    EXPECT_FALSE(r.MouseButton(1, 1, 1, 12, 12));
    EXPECT_TRUE(r.IsDown());
}

TEST(SoundKitHandle, GeometryDragsAndAbandonedDrags) {
    DragHandle h;
    EXPECT_EQ(h.Label(), WString(u"TEST"));
    EXPECT_FALSE(h.Create(0, 0, 0, 0, DragHandle::kHorizontal, DragHandle::kRight, 0, 5, false, nullptr));
    h.SetLine(50, 100, 150, 100);
    EXPECT_EQ(h.Area(), (Rect{48, 90, 162, 110}));
    EXPECT_EQ(h.HandleRect(), (Rect{150, 95, 160, 105}));
    h.Show();

    // A drag on the handle follows the pointer from where it grabbed.
    EXPECT_FALSE(h.MouseButton(1, 1, 1, 152, 98));
    ASSERT_TRUE(h.IsDragging());
    EXPECT_TRUE(h.MouseMove(1, 162, 90));
    Point p;
    EXPECT_EQ(h.GetDragPosition(&p), (Point{160, 92}));
    EXPECT_FALSE(h.MouseMove(1, 162, 90));  // nowhere new
    // Released away from the handle: abandoned, back at the end point where it began.
    EXPECT_TRUE(h.MouseButton(1, 0, 0, 300, 300));
    EXPECT_FALSE(h.IsDragging());
    EXPECT_EQ(h.GetDragPosition(&p), (Point{150, 100}));

    // Moving the line moves its end with it.
    h.SetPosition(60, 110);
    EXPECT_EQ(h.GetDragPosition(&p), (Point{160, 110}));
    DragHandle v;
    v.Create(0, 0, 0, 0, DragHandle::kVertical, DragHandle::kAbove, 5, 0, false, nullptr);
    v.SetLine(20, 100, 20, 40);
    EXPECT_EQ(v.Area(), (Rect{10, 28, 30, 102}));
}

TEST(SoundKitBitmaps, TheKeyColourLeavesTheTargetAsItWas) {
    Bitmap image = Bitmap::Create(4, 4, 32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) image.SetPixel(x, y, (x + y) % 2 ? 0x0000FF : 0xFFFFFF);
    Bitmap target = Bitmap::Create(10, 10, 32);
    DeviceContext dc = DeviceContext::ForBitmap(target);
    dc.FillRect({0, 0, 10, 10}, Brush::CreateSolid(0x00FF00));
    ImageControl::DrawBitmapTransparent(dc, image, 3, 3, image.GetPixel(0, 0));
    EXPECT_EQ(target.GetPixel(3, 3), 0x00FF00u);  // key: untouched
    EXPECT_EQ(target.GetPixel(4, 3), 0x0000FFu);
    EXPECT_EQ(target.GetPixel(6, 6), 0x00FF00u);
    EXPECT_EQ(target.GetPixel(7, 7), 0x00FF00u);          // outside the image
    ImageControl::DrawBitmap(dc, image, 0, false, 0, 0);  // plain copy
    EXPECT_EQ(target.GetPixel(0, 0), 0xFFFFFFu);
}

}  // namespace
