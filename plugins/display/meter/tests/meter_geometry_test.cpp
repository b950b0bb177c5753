// The Meter display's dial geometry: angles, styles, the value-to-angle mapping and the fit of a dial.
#include <cmath>

#include "meter_test_support.h"

namespace meter_test {
namespace {

using platform::Rect;

// Turns are added or taken off until the angle lies in 0 to 360: -30 becomes 330, 725 loses two
// turns and becomes 5. Both ends of the range are kept distinct, so 720 ends on 360 while -360
// ends on 0, and a non-finite angle becomes 360.
TEST(MeterGeometryAngles, NormalizeWrapsIntoTheCircleAndKeeps360) {
    const struct {
        double in, out;
    } cases[] = {{360, 360}, {-30, 330}, {725, 5}, {0, 0}, {720, 360}, {-360, 0}, {NAN, 360}, {INFINITY, 360}};
    for (auto c : cases) EXPECT_DOUBLE_EQ(MeterDisplay::NormalizeAngle(c.in), c.out) << c.in;
}

// Gives every measurement the same ends, so the angle tests can ask for measurement 1 without a
// display or a data source; the functions they call are static.
MeterInput ScaleOf(double low, double high) {
    MeterInput in;
    for (MeterScale& s : in.scales) s.low = low, s.high = high;
    return in;
}

TEST(MeterGeometryAngles, ThreeQuarterDialRunsClockwiseFromLowerLeftThroughTheTop) {
    MeterInput in = ScaleOf(0, 10);
    // After the input come the previous style, the new style, the high end's angle and the low
    // end's angle. A style with fixed angles ignores the last two: zeros are passed here, yet the
    // ends lie at 225 and 315.
    MeterDisplay::SetDialStyle(in, DialStyle::TopArc, DialStyle::ThreeQuarter, 0, 0);
    EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(0, in, 1), 225);
    EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(10, in, 1), 315);
    // Angles count counterclockwise from the right, so a clockwise sweep lowers them. From 225 it
    // covers 270 degrees down to -45, which is 315; half way is 225 - 135 = 90, the top.
    EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(5, in, 1), 90);
}

TEST(MeterGeometryAngles, VerticalStyleKeepsItsLimitsExchangedOnce) {
    MeterInput in = ScaleOf(0, 10);
    MeterDisplay::SetDialStyle(in, DialStyle::ThreeQuarter, DialStyle::Vertical, 0, 0);
    EXPECT_EQ(in.scales[1].low, 10);
    EXPECT_EQ(in.scales[1].high, 0);
    // The exchange depends on the previous style. With Vertical given as both, the limits are
    // already exchanged and must stay 10 to 0; a second exchange would turn the scale over.
    MeterDisplay::SetDialStyle(in, DialStyle::Vertical, DialStyle::Vertical, 0, 0);  // twice: the same
    EXPECT_EQ(in.scales[1].low, 10);
    // Leaving Vertical exchanges the limits back, so a caller has to pass the style the input
    // really had.
    MeterDisplay::SetDialStyle(in, DialStyle::Vertical, DialStyle::HalfCircle, 0, 0);
    EXPECT_EQ(in.scales[1].low, 0);
    EXPECT_EQ(in.scales[1].high, 10);
    EXPECT_EQ(in.options.highEndAngle, 0);
    EXPECT_EQ(in.options.lowEndAngle, 180);
}

TEST(MeterGeometryAngles, EqualFreeAnglesAreMovedApartAndZeroSpansStayFinite) {
    MeterInput in = ScaleOf(3, 3);
    MeterDisplay::SetDialStyle(in, DialStyle::TopArc, DialStyle::FreeArc, 40, 40);
    // Each end gives way by 0.01, leaving a span of 0.02 degrees between two angles that were both
    // 40.
    EXPECT_DOUBLE_EQ(in.options.highEndAngle, 39.99);
    EXPECT_DOUBLE_EQ(in.options.lowEndAngle, 40.01);
    // A scale without span puts every value on its lower end instead of dividing by zero.
    EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(7, in, 1), 40.01);
    MeterDisplay::SetDialStyle(in, DialStyle::FreeArc, DialStyle::DegreeCircle, 0, 360);
    EXPECT_EQ(in.options.highEndAngle, 0);
    EXPECT_EQ(in.options.lowEndAngle, 360);
}

TEST(MeterGeometryAngles, DegreeCircleNeedleAndNumbersRunTheSameWay) {
    MeterInput in = ScaleOf(0, 360);
    MeterDisplay::SetDialStyle(in, DialStyle::TopArc, DialStyle::DegreeCircle, 0, 360);
    // Clockwise on the screen from the right: 90 points down, 270 up.
    EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(0, in, 1), 360);
    // The sweep starts at 360 and falls by one degree per unit: 360 - 90 = 270 is straight down,
    // 360 - 270 = 90 straight up.
    EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(90, in, 1), 270);
    EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(270, in, 1), 90);
}

using MeterGeometry = MeterFixture;

TEST_F(MeterGeometry, DialsFitTheirCellsInEachStyle) {
    Source s(u"Thermometer", kTime, kTemperature, {{0, 4}});
    // Add returns the index of the new input, so 0 means the first one; a merged data set gives
    // -1.
    ASSERT_EQ(Add(s), 0);
    MeterInput& in = meter->inputs[0];
    const Rect cell = in.dials[1].dialRect;
    ASSERT_NE(cell.left, kNotPlaced);
    ASSERT_EQ(in.dials[0].dialRect.left, kNotPlaced);  // time gets no dial
    const struct {
        int style;
        bool centreInside;
    } cases[] = {{DialStyle::TopArc, false},
                 {DialStyle::ThreeQuarter, true},
                 {DialStyle::Vertical, false},
                 {DialStyle::Horizontal, false}};
    for (auto c : cases) {
        // The input's current style goes in as the previous one, so the limits exchanged for
        // Vertical are restored when the loop moves on to Horizontal.
        MeterDisplay::SetDialStyle(in, in.options.dialStyle, c.style, 0, 0);
        const DialFit f = meter->FitDial(in, 1);
        const bool inside = f.centreX >= f.rect.left && f.centreX <= f.rect.right && f.centreY >= f.rect.top &&
                            f.centreY <= f.rect.bottom;
        EXPECT_EQ(inside, c.centreInside) << c.style;
        const double W = f.rect.right - f.rect.left, H = f.rect.bottom - f.rect.top;
        if (c.style == DialStyle::ThreeQuarter) {
            EXPECT_DOUBLE_EQ(f.needleLength, 0.75 * f.radius);
            EXPECT_EQ(f.boxRight - f.boxLeft, int(W));  // the arc's box fills the width
        }
        if (c.style == DialStyle::Vertical) {
            // The radius is much larger than the cell for this style, so the needle's length comes
            // from the cell's width instead.
            EXPECT_DOUBLE_EQ(f.needleLength, 0.8 * W);
            EXPECT_LT(f.centreX, f.rect.left);  // far to the left: the arc is a line at the right edge
            // Centre plus radius is the arc's rightmost point; 2 pixels are left for rounding.
            EXPECT_NEAR(f.centreX + f.radius, f.rect.right, 2);
        }
        if (c.style == DialStyle::Horizontal) {
            EXPECT_DOUBLE_EQ(f.needleLength, 0.8 * H);
            EXPECT_GT(f.centreY, f.rect.bottom);  // far below: the arc is a line at the top
            EXPECT_NEAR(f.centreY - f.radius, f.rect.top, 2);
        }
        if (c.style == DialStyle::TopArc) {
            EXPECT_NEAR(f.centreY - f.radius, f.rect.top, 2);  // arc at the top
        }
        EXPECT_GE(f.innerRadius, 0) << c.style;
        EXPECT_TRUE(std::isfinite(f.radius)) << c.style;
    }
}

TEST_F(MeterGeometry, AnInputOfOnlyTimeLaysOutNoDial) {
    Source s(u"Clock", kTime, kTemperature);
    ASSERT_EQ(Add(s), 0);
    MeterInput& in = meter->inputs[0];
    // Set only after Add has laid the input out with its dial, so the next layout must also take
    // back the rectangle that was already placed.
    in.measurementCount = 1;  // as a source that describes only its time
    meter->LayoutInputs();
    EXPECT_EQ(in.dialCount, 0);
    for (const DialLayout& d : in.dials) EXPECT_EQ(d.dialRect.left, kNotPlaced);
    PaintAll();  // and draws without a dial
}

TEST_F(MeterGeometry, ATooWideTitlePutsTheRunOnASecondRowAfterTheNextLayout) {
    Source s(u"A source with a rather long name indeed", kTime, kTemperature, {{0, 1}});
    ASSERT_EQ(Add(s), 0);
    MeterInput& in = meter->inputs[0];
    WString(u"and a long run name as well").CopyTo(in.run.name, 128);
    // The first layout only finds that the title is too wide and sets titleTwoLines; the second
    // one places the run by that flag.
    meter->LayoutInputs();
    ASSERT_EQ(meter->titleTwoLines, 1);
    meter->LayoutInputs();
    EXPECT_GT(in.runRect.top, in.sourceRect.bottom - 4);  // below the source's row
    const int mid = in.area.left + (in.area.right - in.area.left) / 2;
    // The run is centred over the whole input; halving integers may shift it by one pixel.
    EXPECT_NEAR((in.runRect.left + in.runRect.right) / 2, mid, 1);
}

}  // namespace
}  // namespace meter_test
