// The examine point, the second point and the tangent drawn over a finished graph and taken away again,
// in-process: byte-identical windows after ending them in reverse, snapping, stepping, the arrow heads,
// the tangent at the ends of the data, label placement at the plot's edges, and a failed background save.
#include <cmath>
#include <string>

#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "plotcast_test_support.h"

namespace plotcast_test {
namespace {

using platform::Rect;
namespace gui = platform::gui;

class XyOverlay : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        std::vector<std::pair<double, double>> v;
        for (int i = 0; i <= 40; ++i) v.push_back({i * 0.25, 5 + 4 * std::sin(i * 0.3)});
        source = std::make_unique<Source>(u"Probe", kTime, kTemperature, v);
        ASSERT_EQ(Add(*source), 0);
        in = &graph->inputs[0];
        in->options.legendShown = 0;
        graph->AutoScale(*in);
    }
    gui::Bitmap Paint(const std::string& name = {}) {
        Rect all{0, 0, 550, 300};
        graph->Draw(&all);
        gui::testing::RunUntilIdle();
        if (!name.empty()) {
            EXPECT_TRUE(
                gui::testing::SaveWindowPng(window.get(), std::string(VX_PLOTCAST_TEST_OUT) + "/xy_" + name + ".png"));
        }
        return window->GetBackingImage();
    }
    static bool Same(const gui::Bitmap& a, const gui::Bitmap& b) {
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 550; ++x)
                if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
        return true;
    }
    void PointerAt(int x, int y) {
        const platform::Point s = window->ClientToScreen(platform::Point{x, y});
        gui::SetCursorPos(s.x, s.y);
    }
    std::unique_ptr<Source> source;
    PlotInput* in = nullptr;
};

TEST_F(XyOverlay, EndedInReverseTheToolsLeaveTheWindowAsItWas) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE("deltaMode " + std::to_string(mode));
        in->lineSettings.deltaMode = mode;
        in->lineSettings.deltaTextKind = mode == 0 ? 3 : 1;
        const auto before = Paint();
        const Rect& p = in->plotArea;
        PointerAt(p.left + (p.right - p.left) * 2 / 3, p.top + (p.bottom - p.top) / 2);
        graph->StartExamine(*in);
        ASSERT_EQ(in->examineActive, 1);
        graph->StartSecondPoint(*in, p.left + (p.right - p.left) / 3, p.top + (p.bottom - p.top) / 4);
        PointerAt(p.left + (p.right - p.left) / 5, p.top + (p.bottom - p.top) / 2);
        graph->StartTangent(*in);
        ASSERT_EQ(in->tangentActive, 1);
        EXPECT_EQ(in->overlayStack[0], 4);  // the newest on top
        // The tangent rescales its axes: the repaint draws the overlays again over the new graph.
        const auto shown = Paint("overlays_mode" + std::to_string(mode));
        EXPECT_FALSE(Same(before, shown));
        graph->EndTangent(*in);
        graph->EndSecondPoint(*in);
        graph->EndExamine(*in);
        EXPECT_EQ(in->overlayStack[0], 5);
        EXPECT_TRUE(Same(before, window->GetBackingImage()));
    }
}

TEST_F(XyOverlay, StartingOutsideThePlotTakesItsCentre) {
    Paint();
    PointerAt(2, 2);
    graph->StartExamine(*in);
    const platform::Point c = DisplayBase::RectCenter(in->plotArea);
    EXPECT_EQ(in->point1.px, c.x);
    EXPECT_EQ(in->point1.py, c.y);
}

TEST_F(XyOverlay, SnappingSteppingAndTheReadoutColour) {
    Paint();
    PointerAt(2, 2);
    graph->StartExamine(*in);
    // Near sample 12: snapped to it; far from every sample: not.
    const double x12 = 12 * 0.25, y12 = 5 + 4 * std::sin(12 * 0.3);
    graph->SetPoint1(*in, x12 + 0.01, y12 + 0.05);
    EXPECT_EQ(in->point1.snapped, 1);
    EXPECT_EQ(in->point1.sampleIndex, 12);
    EXPECT_EQ(in->point1.x, x12);
    graph->SetPoint1(*in, x12, y12 + 3);
    EXPECT_EQ(in->point1.snapped, 0);
    EXPECT_EQ(in->point1.y, y12 + 3);
    // Steps stop at the first and last sample.
    graph->SetPoint1(*in, x12, y12);
    graph->StepPoint1(*in, 1);
    EXPECT_EQ(in->point1.sampleIndex, 13);
    EXPECT_EQ(in->point1.x, 13 * 0.25);
    graph->StepPoint1(*in, 1000);
    EXPECT_EQ(in->point1.sampleIndex, 40);
    graph->StepPoint1(*in, -1000);
    EXPECT_EQ(in->point1.sampleIndex, 0);
    // A step to the same place draws nothing again.
    const auto still = window->GetBackingImage();
    graph->StepPoint1(*in, -1);
    EXPECT_TRUE(Same(still, window->GetBackingImage()));
}

TEST_F(XyOverlay, ArrowHeadBeyondTwelvePixels) {
    Paint();
    const Rect& p = in->plotArea;
    in->point1.px = p.left + 200, in->point1.py = p.top + 100;
    for (int gap : {12, 13}) {
        const auto before = Paint();
        in->point2.px = in->point1.px - gap, in->point2.py = p.top + 40;
        graph->LockDC();
        graph->SetClipRect(p);
        graph->DrawXDifferenceLine(*in);
        graph->UnlockDC();
        const auto after = window->GetBackingImage();
        const int start = in->point2.px + 2;
        // The upper stroke of the head begins 2 pixels on from the start, one pixel above the line.
        EXPECT_EQ(before.GetPixel(start + 2, in->point2.py - 1) != after.GetPixel(start + 2, in->point2.py - 1),
                  gap > 12)
            << gap;
        EXPECT_NE(before.GetPixel(start + 1, in->point2.py), after.GetPixel(start + 1, in->point2.py));
    }
}

TEST_F(XyOverlay, TangentAtTheEndsUsesTheSamplesThatExist) {
    graph->ComputeTangent(*in, 0);
    EXPECT_DOUBLE_EQ(in->tangent.dx, 0.25);
    EXPECT_DOUBLE_EQ(in->tangent.dy, 4 * std::sin(0.3));
    graph->ComputeTangent(*in, 60);  // limited to the last sample
    EXPECT_EQ(in->tangent.sampleIndex, 40);
    EXPECT_DOUBLE_EQ(in->tangent.dx, 0.25);
    EXPECT_DOUBLE_EQ(in->tangent.dy, 4 * std::sin(40 * 0.3) - 4 * std::sin(39 * 0.3));
    in->lineSettings.tangentHalfWidth = 3;
    graph->ComputeTangent(*in, 20);
    EXPECT_DOUBLE_EQ(in->tangent.dx, 1.5);
    EXPECT_NEAR(in->tangent.angle, std::atan(in->tangent.dy / 1.5), 1e-12);
}

TEST_F(XyOverlay, LabelsFlipAtThePlotEdges) {
    Paint();
    PointerAt(2, 2);
    graph->StartExamine(*in);
    const Rect& p = in->plotArea;
    auto label = [&] { return in->savedBackgrounds[SavedSlot::Examine].area; };
    const double xMid = (in->xAxis.min + in->xAxis.max) / 2;
    graph->SetPoint1(*in, xMid, in->yAxis.min + 0.5 * in->yAxis.span);
    EXPECT_GT(label().left, in->point1.px);    // right of the point
    EXPECT_LT(label().bottom, in->point1.py);  // above it
    graph->SetPoint1(*in, in->xAxis.max, in->yAxis.min + 0.5 * in->yAxis.span);
    EXPECT_LT(label().right, in->point1.px);  // flipped to the left
    graph->SetPoint1(*in, xMid, in->yAxis.max);
    EXPECT_GT(label().top, in->point1.py - 4);  // flipped below
    EXPECT_LE(label().bottom, p.bottom + 2);
    graph->EndExamine(*in);
}

TEST_F(XyOverlay, AFailedBackgroundSaveEndsTheTool) {
    Paint();
    PointerAt(2, 2);
    graph->failBackgroundSaves = 1;
    graph->StartExamine(*in);
    EXPECT_EQ(in->examineActive, 0);
    EXPECT_EQ(in->point1.px, kNotPlaced);
    EXPECT_EQ(in->overlayStack[0], 5);
    // The tangent's failure takes the tangent's pixel, not point 1's.
    PointerAt(in->plotArea.left + 20, in->plotArea.top + 20);
    graph->StartTangent(*in);
    ASSERT_EQ(in->tangentActive, 1);
    in->point1.px = 123;
    graph->failBackgroundSaves = 1;
    graph->MoveTangentTo(*in, in->plotArea.right - 20, in->plotArea.bottom - 20);
    EXPECT_EQ(in->tangentActive, 0);
    EXPECT_EQ(in->tangent.px, kNotPlaced);
    EXPECT_EQ(in->point1.px, 123);
    EXPECT_EQ(in->overlayStack[0], 5);
}

}  // namespace
}  // namespace plotcast_test
