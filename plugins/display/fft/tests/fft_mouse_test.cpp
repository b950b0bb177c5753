// The pointer over the FFT display: the hit test, dragging tick labels and axis lines, the zoom box, the
// rate arrows and the offset controls.
#include <string>

#include "fft_test_support.h"
#include "platform/gui/testing.h"

namespace fft_test {
namespace {

using platform::Point;
using platform::Rect;

class FftMouse : public FFTFixture {
protected:
    void SetUp() override {
        FFTFixture::SetUp();
        ASSERT_EQ(Add(tone), 0);
        Paint();  // the labels are placed when drawn
    }
    const FFTLabel* Label(const FFTAxis& axis) const {
        for (const FFTLabel& l : axis.labels)
            if (l.shown) return &l;
        return nullptr;
    }
    void Press(int x, int y) { fft->MouseButton(1, 1, 0, x, y); }
    void Move(int x, int y) { fft->MouseMove(0, x, y); }
    void Release(int x, int y) { fft->MouseButton(1, 0, 0, x, y); }
    Source tone{u"Tone", kTime, kVoltage, Sampled(512, 2500, Tone)};
};

TEST_F(FftMouse, HitTestFindsEachElement) {
    const Rect& fa = fft->frequency.area;
    const Rect& aa = fft->amplitude.area;
    const FFTLabel* fl = Label(fft->frequency);
    const FFTLabel* al = Label(fft->amplitude);
    ASSERT_NE(fl, nullptr);
    ASSERT_NE(al, nullptr);
    const FFTInput& in = fft->inputs[0];
    struct Case {
        const char* what;
        Point at;
        int kind, shape;
    } cases[] = {
        {"frequency axis line", {(fa.left + fa.right) / 2, fa.top + 3}, 1, 14},
        {"amplitude axis line", {aa.right - 4, (aa.top + aa.bottom) / 2}, 2, 16},
        {"frequency label", DisplayBase::RectCenter(fl->rect), 3, 14},
        {"amplitude label", DisplayBase::RectCenter(al->rect), 4, 16},
        {"rate up", DisplayBase::RectCenter(fft->rateUp), 12, 7},
        {"rate down", DisplayBase::RectCenter(fft->rateDown), 12, 8},
        {"amplitude area", {aa.left + 1, aa.top + 1}, 0, 17},
        {"offset up", DisplayBase::RectCenter(in.legendUp), 13, 3},
        {"offset down", DisplayBase::RectCenter(in.legendDown), 13, 4},
        {"offset box", DisplayBase::RectCenter(in.legendBox), 13, 5},
        {"legend entry", {in.legend.left + 3, in.legend.top + 3}, 13, 0},
        {"plot", DisplayBase::RectCenter(fft->plotArea), 5, 20},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fft->HitTest(0, c.at.x, c.at.y)) << c.what;
        EXPECT_EQ(fft->hitKind, c.kind) << c.what;
        EXPECT_EQ(fft->hitShape, c.shape) << c.what;
    }
    EXPECT_FALSE(fft->HitTest(0, fft->displayArea.right + 5, 10));
    // Locked labels and axis lines are not hit.
    fft->frequency.flags[3] = fft->frequency.flags[4] = true;
    ASSERT_TRUE(fft->HitTest(0, cases[2].at.x, cases[2].at.y));
    EXPECT_EQ(fft->hitKind, 0);
    // Not driving while a run records: the rate arrows are not hit.
    fft->drivesSampling = false;
    fft->runState = 1;
    ASSERT_TRUE(fft->HitTest(0, cases[4].at.x, cases[4].at.y));
    EXPECT_NE(fft->hitKind, 12);
}

TEST_F(FftMouse, AFrequencyLabelDraggedPastHalfTheRateStopsThereWithOneBeep) {
    fft->frequency.maximum = 400;
    fft->Layout();
    Paint();
    const FFTLabel* l = Label(fft->frequency);
    ASSERT_NE(l, nullptr);
    const Point at = DisplayBase::RectCenter(l->rect);
    Press(at.x, at.y);
    ASSERT_EQ(fft->dragMode, 3);
    for (int x = at.x; x > fft->plotArea.left - 20; x -= 10) Move(x, at.y);
    Release(fft->plotArea.left, at.y);
    EXPECT_DOUBLE_EQ(fft->frequency.maximum, fft->sampleRate / 2);
    EXPECT_EQ(fft->beeps, 1);
}

TEST_F(FftMouse, TheAmplitudeAxisPannedBelowZeroStartsAtZeroWithOneBeep) {
    const Rect& aa = fft->amplitude.area;
    const int y = (aa.top + aa.bottom) / 2;
    const double range = fft->amplitude.maximum - fft->amplitude.minimum;
    Press(aa.right, y);
    ASSERT_EQ(fft->dragMode, 2);
    for (int k = 1; k <= 5; ++k) Move(aa.right, y - 20 * k);
    Release(aa.right, y - 100);
    EXPECT_EQ(fft->amplitude.minimum, 0);
    EXPECT_DOUBLE_EQ(fft->amplitude.maximum, range);
    EXPECT_EQ(fft->beeps, 1);
}

TEST_F(FftMouse, ZoomBoxesAboveTenPixelsZoomInTenRepaints) {
    const Point c = DisplayBase::RectCenter(fft->plotArea);
    const double maximum = fft->frequency.maximum;
    Press(c.x, c.y);
    Move(c.x + 10, c.y + 30);
    Release(c.x + 10, c.y + 30);
    EXPECT_EQ(fft->frequency.maximum, maximum);  // 10 x 30: no zoom
    const int draws = fft->drawCount;
    const double left = fft->XToFrequency(c.x), right = fft->XToFrequency(c.x + 11);
    Press(c.x, c.y);
    Move(c.x + 11, c.y + 11);
    Release(c.x + 11, c.y + 11);
    EXPECT_EQ(fft->drawCount - draws, 10);
    EXPECT_NEAR(fft->frequency.minimum, left, 1e-9);
    EXPECT_NEAR(fft->frequency.maximum, right, 1e-9);
    EXPECT_EQ(fft->dragMode, 0);
}

// The zoom box is drawn solid and inverting: every pixel of its edge turns to its inverse while it is shown
// (a dotted box inverted every other one), and drawing it again brings the plot back.
TEST_F(FftMouse, TheZoomBoxIsASolidInvertedFrame) {
    const Point c = DisplayBase::RectCenter(fft->plotArea);
    platform::gui::testing::RunUntilIdle();
    const platform::gui::Bitmap before = window->GetBackingImage();
    Press(c.x - 40, c.y - 30);
    Move(c.x + 40, c.y + 30);
    const platform::gui::Bitmap shown = window->GetBackingImage();
    const Rect box = fft->zoomBox;
    ASSERT_EQ(box.right - box.left, 80);
    int inverted = 0, edge = 0;
    for (int x = box.left; x <= box.right; ++x)
        for (const int y : {box.top, box.bottom}) {
            ++edge;
            inverted += shown.GetPixel(x, y) == (~before.GetPixel(x, y) & 0xFFFFFFu);
        }
    EXPECT_EQ(inverted, edge);
    Release(c.x + 40, c.y + 30);
}

TEST_F(FftMouse, RateArrowsAndOffsetControls) {
    log.clear();
    const Point up = DisplayBase::RectCenter(fft->rateUp);
    Press(up.x, up.y);
    Release(up.x, up.y);
    EXPECT_EQ(Logged("svc:SetSampleRate(4000)"), 1);
    fft->MouseDoubleClick(0x40, up.x, up.y);  // the second click of a double click steps once more
    EXPECT_EQ(Logged("svc:SetSampleRate(4000)"), 2);
    const FFTInput& in = fft->inputs[0];
    const double tenth = 0.1 * (fft->amplitude.maximum - fft->amplitude.minimum);
    const Point raise = DisplayBase::RectCenter(in.legendUp), lower = DisplayBase::RectCenter(in.legendDown);
    Press(raise.x, raise.y);
    Release(raise.x, raise.y);
    EXPECT_DOUBLE_EQ(in.offset, tenth);
    for (int i = 0; i < 2; ++i) {
        Press(lower.x, lower.y);
        Release(lower.x, lower.y);
    }
    EXPECT_EQ(in.offset, 0);  // never below 0
    const Point plot = DisplayBase::RectCenter(fft->plotArea);
    fft->MouseDoubleClick(0x40, plot.x, plot.y);  // nothing
    EXPECT_EQ(Logged("svc:SetSampleRate"), 2);
}

}  // namespace
}  // namespace fft_test

namespace fft_test {
namespace {

class FftSmartTool : public FftMouse {
protected:
    static bool SamePixels(const platform::gui::Bitmap& a, const platform::gui::Bitmap& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
        return true;
    }
    FFTInput& In() { return fft->inputs[0]; }
};

TEST_F(FftSmartTool, OnOutsideThePlotSitsOnItsEdgeAndDrawnAndErasedLeavesThePixels) {
    platform::gui::testing::RunUntilIdle();
    const platform::gui::Bitmap before = window->GetBackingImage();
    platform::gui::SetCursorPos(-50, -50);
    fft->ToolBarCommand(11, 0);
    ASSERT_TRUE(In().firstMarker);
    EXPECT_EQ(In().markerPixels[0].x, fft->plotArea.left);
    EXPECT_EQ(In().markerPixels[0].y, fft->plotArea.top);
    EXPECT_EQ((services.buttonStates[11]), 1);
    // Moved inside and painted as the host repaints after the command: the pixels with the tool.
    fft->LockDC();  // as the slots that call them do
    fft->dragMode = 6;
    const Point c = DisplayBase::RectCenter(fft->plotArea);
    fft->DragMarker(In(), c.x, c.y);
    fft->dragMode = 0;
    fft->UnlockDC();
    Paint();
    const platform::gui::Bitmap withTool = window->GetBackingImage();
    EXPECT_FALSE(SamePixels(withTool, before));
    // A second point far from it: every element drawn, then erased again.
    fft->LockDC();
    fft->PlaceSecondMarker(In(), c.x + 80, c.y - 60);
    EXPECT_TRUE(In().backgrounds[0].saved);
    EXPECT_TRUE(In().backgrounds[1].saved);  // both difference texts shown
    EXPECT_TRUE(In().backgrounds[2].saved);
    EXPECT_FALSE(SamePixels(window->GetBackingImage(), withTool));
    platform::gui::testing::SaveWindowPng(window.get(), std::string(VX_FFT_TEST_OUT) + "/fft_smart_tool.png");
    fft->FinishSecondMarker(In());
    EXPECT_TRUE(SamePixels(window->GetBackingImage(), withTool));
    fft->EraseMarkers(In());
    EXPECT_TRUE(SamePixels(window->GetBackingImage(), before));
    fft->DrawMarkers(In());
    fft->UnlockDC();
    EXPECT_TRUE(SamePixels(window->GetBackingImage(), withTool));
    fft->ToolBarCommand(11, 0);
    EXPECT_FALSE(In().firstMarker);
    EXPECT_TRUE(SamePixels(window->GetBackingImage(), before));
}

TEST_F(FftSmartTool, DifferenceTextsNeedRoomAndModeSevenMovesAcrossOnly) {
    platform::gui::SetCursorPos(200, 100);
    fft->ToolBarCommand(11, 0);
    const Point p = In().markerPixels[0];
    fft->LockDC();
    fft->PlaceSecondMarker(In(), p.x + 5, p.y + 8);  // closer than a text's width and a font's height
    EXPECT_TRUE(In().backgrounds[0].saved);
    EXPECT_FALSE(In().backgrounds[1].saved);
    EXPECT_FALSE(In().backgrounds[2].saved);
    fft->FinishSecondMarker(In());
    fft->UnlockDC();
    // A press on the vertical line away from the point, then a diagonal drag: only x follows.
    const int y = p.y + 30 < fft->plotArea.bottom ? p.y + 30 : p.y - 30;
    Press(p.x, y);
    ASSERT_EQ(fft->dragMode, 7);
    Move(p.x + 25, y + 15);
    Release(p.x + 25, y + 15);
    EXPECT_EQ(In().markerPixels[0].x, p.x + 25);
    EXPECT_EQ(In().markerPixels[0].y, p.y);
    EXPECT_NEAR(In().markerValues[0], fft->XToFrequency(p.x + 25), 1e-9);
    // Dragged at its centre the cross-hair stands for the pointer: hidden until the release.
    const Point q = In().markerPixels[0];
    Press(q.x, q.y);
    ASSERT_EQ(fft->dragMode, 6);
    EXPECT_EQ(platform::gui::ShowCursor(true), 0);  // it was hidden: -1
    platform::gui::ShowCursor(false);
    Release(q.x, q.y);
    EXPECT_EQ(platform::gui::ShowCursor(false), -1);  // shown again: 0
    platform::gui::ShowCursor(true);
}

}  // namespace
}  // namespace fft_test

namespace fft_test {
namespace {

TEST_F(FftSmartTool, ArrowKeysMoveTheFrontPointByOnePixel) {
    platform::gui::SetCursorPos(200, 100);
    fft->ToolBarCommand(11, 0);
    Paint();
    const Point p = In().markerPixels[0];
    const double range = fft->frequency.maximum - fft->frequency.minimum;
    fft->KeyDown(0x27, 0, 0);
    fft->KeyDown(0x28, 0, 0);
    EXPECT_EQ(In().markerPixels[0].x, p.x + 1);
    EXPECT_EQ(In().markerPixels[0].y, p.y + 1);
    EXPECT_EQ(fft->frequency.maximum - fft->frequency.minimum, range);  // the axis stays
}

}  // namespace
}  // namespace fft_test
