// The sound plug-ins' drawing kit: the shared table's life, pens, inclusive rectangles, 3-D frames,
// off-screen painting, and the axis arithmetic (ticks, pixels, drag rescaling, geometry).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "datamodel/AppearanceManager.h"
#include "platform/gui/dc.h"
#include "soundkit/AxisScale.h"
#include "soundkit/DrawSurface.h"

using namespace platform::gui;
using platform::Rect;

namespace {

// A surface drawing into a white bitmap, with the host's appearance services.
struct Canvas {
    Canvas(int w = 60, int h = 40) : bitmap(Bitmap::Create(w, h, 32)), dc(DeviceContext::ForBitmap(bitmap)) {
        static bool fonts = [] {
            GetAppearanceManager().Initialize();
            return true;
        }();
        (void)fonts;
        DrawSurface::SetAppearanceServices(&GetAppearanceManager());
        dc.FillRect({0, 0, w, h}, Brush::CreateSolid(0xFFFFFF));
        surface.SetCurrentDC(&dc);
    }
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) n += bitmap.GetPixel(x, y) == c;
        return n;
    }
    Bitmap bitmap;
    DeviceContext dc;
    DrawSurface surface;
};

TEST(SoundKitTable, TheLastSurfaceFreesTheSharedPensOnce) {
    ASSERT_EQ(DrawSurface::InstanceCount(), 0);
    auto first = std::make_unique<DrawSurface>();
    DrawSurface second;
    EXPECT_EQ(DrawSurface::InstanceCount(), 2);
    const ColorEntry& red = DrawSurface::SharedColor(soundkit::ColorRed);
    EXPECT_EQ(red.color, 0x0000FFu);
    EXPECT_EQ(red.pens[2].Width(), 3);
    EXPECT_EQ(DrawSurface::SharedColor(soundkit::Color3DShadow).color, 0x787878u);
    // The normal style borrows black's width-1 pen; the highlight is 7 pixels of yellow.
    EXPECT_TRUE(DrawSurface::SharedStyle(soundkit::StyleNormal).pen ==
                DrawSurface::SharedColor(soundkit::ColorBlack).pens[0]);
    EXPECT_EQ(DrawSurface::SharedStyle(soundkit::StyleHighlight).pen.Width(), 7);
    EXPECT_EQ(DrawSurface::SharedStyle(soundkit::StyleInvertDotted).rasterOp, R2_NOT);
    first.reset();
    EXPECT_FALSE(red.pens[0].IsNull());  // still there for the second surface
    EXPECT_EQ(DrawSurface::InstanceCount(), 1);
}

TEST(SoundKitTable, AfterTheLastSurfaceNothingIsLeft) {
    { DrawSurface only; }
    for (int c = 0; c < soundkit::kColorCount; ++c) {
        EXPECT_TRUE(DrawSurface::SharedColor(c).pens[0].IsNull()) << c;
        EXPECT_TRUE(DrawSurface::SharedColor(c).brush.IsNull()) << c;
    }
    EXPECT_TRUE(DrawSurface::SharedStyle(soundkit::StyleHighlight).pen.IsNull());
}

TEST(SoundKitSurface, PensRectanglesAndFrames) {
    Canvas c;
    DrawSurface& s = c.surface;
    s.SelectLineColor(DrawSurface::SharedColor(soundkit::ColorBlue));
    s.SetPenWidth(0);
    EXPECT_TRUE(c.dc.CurrentPen() == DrawSurface::SharedColor(soundkit::ColorBlue).pens[0]);
    s.SetPenWidth(5);
    EXPECT_TRUE(s.HasTemporaryPens());
    EXPECT_EQ(c.dc.CurrentPen().Width(), 5);
    s.SetPenWidth(1);  // the width-1 place is taken: a new temporary pen
    EXPECT_TRUE(s.HasTemporaryPens());
    s.SelectLineColor(DrawSurface::SharedColor(soundkit::ColorRed));
    EXPECT_FALSE(s.HasTemporaryPens());

    // (10, 10, 20, 20) covers 11 x 11 pixels.
    s.SelectFillColor(DrawSurface::SharedColor(soundkit::ColorGreen));
    s.FillRectangle({10, 10, 20, 20});
    EXPECT_EQ(c.Count(0x00FF00), 121);
    EXPECT_EQ(c.bitmap.GetPixel(20, 20), 0x00FF00u);
    EXPECT_EQ(c.bitmap.GetPixel(21, 20), 0xFFFFFFu);

    // A sunken frame: shadow outside at the top left, highlight at the bottom right, dark shadow within.
    Canvas f;
    f.dc.FillRect({0, 0, 60, 40}, Brush::CreateSolid(0x00FF00));
    f.surface.Draw3DFrame({0, 0, 30, 20}, soundkit::kSunken);
    EXPECT_EQ(f.bitmap.GetPixel(1, 1), 0x787878u);
    EXPECT_EQ(f.bitmap.GetPixel(29, 19), 0xFFFFFFu);
    EXPECT_EQ(f.bitmap.GetPixel(2, 2), 0x000000u);
    EXPECT_EQ(f.bitmap.GetPixel(28, 18), 0xF0F0F0u);
    EXPECT_EQ(f.bitmap.GetPixel(0, 0), 0x00FF00u);
    // Any other kind draws nothing.
    Canvas n;
    n.surface.Draw3DFrame({0, 0, 30, 20}, 3);
    EXPECT_EQ(n.Count(0xFFFFFF), 60 * 40);

    EXPECT_EQ(c.surface.GetTextWidth(u""), 1);
    EXPECT_GT(c.surface.GetTextWidth(u"Hz"), 1);
}

TEST(SoundKitSurface, TheOffscreenBufferOnlyGrows) {
    Canvas c;
    DrawSurface& s = c.surface;
    const Rect tiny{0, 0, 1, 30};
    s.PaintOffscreen(true, &tiny);  // right edge 1: straight to the window
    EXPECT_FALSE(s.IsBuffering());
    EXPECT_EQ(s.CurrentDC(), &c.dc);
    s.PaintOffscreen(false, &tiny);

    const Rect big{5, 5, 50, 30};
    s.PaintOffscreen(true, &big);
    ASSERT_TRUE(s.IsBuffering());
    EXPECT_NE(s.CurrentDC(), &c.dc);
    EXPECT_EQ(s.BufferWidth(), 50);
    EXPECT_EQ(s.BufferHeight(), 30);
    const Bitmap kept = s.BufferBitmap();
    s.PaintOffscreen(false, &big);
    EXPECT_EQ(s.CurrentDC(), &c.dc);

    const Rect smaller{0, 0, 20, 10};
    s.PaintOffscreen(true, &smaller);
    EXPECT_TRUE(s.BufferBitmap() == kept);
    s.PaintOffscreen(false, &smaller);
    const Rect larger{0, 0, 55, 35};
    s.PaintOffscreen(true, &larger);
    EXPECT_FALSE(s.BufferBitmap() == kept);
    EXPECT_EQ(s.BufferBitmap().Width(), 55);
    EXPECT_EQ(s.BufferBitmap().Height(), 35);
    s.PaintOffscreenIfNeeded(false, &larger);
    s.PaintOffscreenIfNeeded(false, nullptr);  // frees the buffer
    EXPECT_EQ(s.BufferWidth(), 0);
    EXPECT_TRUE(s.BufferBitmap().IsNull());
}

AxisScale Axis(double min, double max, Rect r, bool horizontal = true) {
    AxisScale a;
    a.rect = r;
    a.minimum = min;
    a.maximum = max;
    a.span = max - min;
    a.horizontal = horizontal;
    a.scale = (horizontal ? r.right - r.left : r.bottom - r.top) / a.span;
    return a;
}

TEST(SoundKitAxis, TicksFollowTheSpanAndTheRoomForLabels) {
    Canvas c;
    struct Row {
        double span;
        int length;
        bool whole;
        int ticks, minor;
        double step, decimals;
    };
    int16_t fontHeight = 0;
    GetAppearanceManager().GetFontHeight(16, &fontHeight);
    ASSERT_GT(fontHeight, 0);
    // With labels of the font's height, (length / 2) / height ticks fit, within 3..20.
    const int room12 = 2 * 12 * fontHeight;
    const Row rows[] = {
        {7.3, room12, false, 8, 5, 1.0, 1},                // s = 73, e = -1: steps 1, 2 and 5 give too many
        {7.3, 2 * 40 * fontHeight, false, 15, 5, 0.5, 1},  // at most 20: step 5 fits
        {100, room12, false, 11, 5, 10.0, 0},              // s = 10, e = 1
        {0.0042, room12, false, 9, 5, 0.0005, 4},          // s = 42, e = -4
        {0.5, room12, true, 2, 5, 0.01, 0},                // whole numbers, span below the first step
        {3e-12, room12, false, 7, 5, 5e-13, 8},            // decimals stop at 8
    };
    for (const Row& r : rows) {
        AxisScale a = Axis(0, r.span, {0, 0, r.length, 10});
        a.wholeNumbers = r.whole;
        c.surface.ComputeAxisTicks(a, 16, &c.dc);
        EXPECT_EQ(a.tickCount, r.ticks) << r.span;
        EXPECT_EQ(a.minorDivisions, r.minor) << r.span;
        EXPECT_NEAR(a.tickStep, r.step, r.step * 1e-9) << r.span;
        EXPECT_EQ(a.decimals, r.decimals) << r.span;
    }
    // A span of 0 counts as the smallest double: the exponent stops at -305 with s = 100.
    AxisScale zero = Axis(0, 1, {0, 0, 100, 10});
    zero.span = 0;
    c.surface.ComputeAxisTicks(zero, 16, &c.dc);
    EXPECT_EQ(zero.decimals, 8);
    EXPECT_NEAR(zero.tickStep, 50e-305, 1e-310);
    // A 60-pixel axis with labels measured as wide as a sample label allows at least 3 ticks.
    AxisScale narrow = Axis(-3, 4.3, {0, 0, 60, 10});
    narrow.measureLabels = true;
    c.surface.ComputeAxisTicks(narrow, 16, &c.dc);
    EXPECT_LE(std::floor(73 / (narrow.tickStep * 10)), 3);
    EXPECT_EQ(narrow.firstTick, std::floor(-3 / narrow.tickStep) * narrow.tickStep);
}

TEST(SoundKitAxis, PixelsDragsAndGeometry) {
    const AxisScale x = Axis(0, 10, {100, 0, 300, 50});
    EXPECT_EQ(AxisScale::ValueToX(5, x), 200);
    EXPECT_EQ(AxisScale::ValueToX(1e300, x), 400);  // right + 100, no overflow
    EXPECT_EQ(AxisScale::ValueToX(-1e300, x), 0);
    EXPECT_EQ(AxisScale::ValueToX(std::numeric_limits<double>::quiet_NaN(), x), 0);
    EXPECT_DOUBLE_EQ(AxisScale::XToValue(150, x), 2.5);
    const AxisScale y = Axis(-1, 1, {0, 0, 10, 200}, false);
    EXPECT_EQ(AxisScale::ValueToY(0, y), 100);
    EXPECT_DOUBLE_EQ(AxisScale::YToValue(50, y), 0.5);

    double out = -7;
    EXPECT_FALSE(AxisScale::DragScale(99, 10, 0, 0, 5, x, &out));
    EXPECT_EQ(out, -7);
    // The value 5 grabbed and pulled to the middle of the axis: the maximum becomes 10 again; to a
    // quarter, 20.
    ASSERT_TRUE(AxisScale::DragScale(200, 10, 0, 0, 5, x, &out));
    EXPECT_DOUBLE_EQ(out, 10);
    ASSERT_TRUE(AxisScale::DragScale(150, 10, 0, 0, 5, x, &out));
    EXPECT_DOUBLE_EQ(out, 20);
    // On the fixed point nothing changes; a grab at the minimum itself cannot rescale.
    ASSERT_TRUE(AxisScale::DragScale(100, 10, 0, 0, 5, x, &out));
    EXPECT_EQ(out, 10);
    ASSERT_TRUE(AxisScale::DragScale(150, 10, 0, 0, 0, x, &out));
    EXPECT_EQ(out, 10);
    // A vertical axis around zero: 0.5 pulled up to the top becomes the maximum.
    ASSERT_TRUE(AxisScale::DragScale(5, 0, 0, 100, 0.5, y, &out));
    EXPECT_DOUBLE_EQ(out, 0.5);
    ASSERT_TRUE(AxisScale::DragScale(5, 150, 0, 100, 0.5, y, &out));  // below zero: shrinks towards it
    EXPECT_DOUBLE_EQ(out, 100 / (y.scale * 0.5));
    const AxisScale positive = Axis(1, 2, {0, 0, 10, 200}, false);
    ASSERT_TRUE(AxisScale::DragScale(5, 20, 0, 100, 1.5, positive, &out));
    EXPECT_EQ(out, 2);

    AxisScale labels = x;
    labels.labelZones[3] = {{10, 10, 20, 20}, true};
    labels.labelZones[4] = {{30, 10, 40, 20}, false};
    EXPECT_TRUE(AxisScale::HitTestLabels(labels, 20, 20));
    EXPECT_FALSE(AxisScale::HitTestLabels(labels, 35, 15));

    const Rect r{10, 20, 30, 40};
    EXPECT_EQ(PlotGeometry::ClampPointToRect(r, {30, 40}), (platform::Point{30, 40}));
    EXPECT_EQ(PlotGeometry::ClampPointToRect(r, {35, 17}), (platform::Point{30, 20}));
    EXPECT_EQ(PlotGeometry::Midpoint(3, -4), 0);
    EXPECT_EQ(PlotGeometry::FractionToX(0.5, r), 20);
    EXPECT_EQ(PlotGeometry::FractionToY(2, r), 40);
    EXPECT_EQ(PlotGeometry::FractionToY(-1, r), 20);
    Rect moved{0, 0, 4, 4};
    PlotGeometry::CenterRectOn(moved, r);
    EXPECT_EQ(moved, (Rect{18, 28, 22, 32}));
    Rect flipped{30, 40, 10, 20};
    PlotGeometry::NormalizeRect(flipped);
    EXPECT_EQ(flipped, r);
    EXPECT_EQ(PlotGeometry::CreateInclusiveRectRegion(r).Box(), (Rect{10, 20, 31, 41}));
}

}  // namespace
