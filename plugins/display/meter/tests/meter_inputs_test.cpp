// The Meter display's inputs: merging, the live redraw gate, browsing with the keys, drops and the
// commands of its tool bar.
#include "meter_test_support.h"

namespace meter_test {
namespace {

using platform::Rect;
using MeterInputs = MeterFixture;

TEST_F(MeterInputs, AnEqualDataSetIsMergedIntoTheInputThatShowsItsSource) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    Source b(u"Thermometer", kTime, kTemperature, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    EXPECT_EQ(Add(b), -1);
    EXPECT_EQ(meter->inputCount, 1);
    EXPECT_EQ(Count("svc:InputRequest(2)"), 1);
    Source c(u"Thermometer", kTime, kTemperature, {{0, 3}});
    EXPECT_EQ(Add(c, 1), 1);  // the host asked for no merging
    EXPECT_EQ(meter->inputCount, 2);
}

TEST_F(MeterInputs, LiveSamplesAreDrawnAtMostEvery200Milliseconds) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    ASSERT_EQ(Add(a), 0);
    meter->SetRunState(1);
    MeterInput& in = meter->inputs[0];
    SampleRecord s{};
    s.valueCount = 2;
    s.values[1] = 4;
    ASSERT_EQ(meter->ReceiveData(0, &s, 1), 0);
    const uint32_t first = in.lastDrawTick;
    EXPECT_EQ(first, 1000u);
    clock.Advance(150);
    ASSERT_EQ(meter->ReceiveData(0, &s, 2), 0);
    EXPECT_EQ(in.lastDrawTick, first);  // not drawn
    EXPECT_EQ(in.sampleCount, 3u);
    clock.Advance(100);
    ASSERT_EQ(meter->ReceiveData(0, &s, 3), 0);
    EXPECT_EQ(in.lastDrawTick, 1250u);  // drawn
    EXPECT_EQ(meter->ReceiveData(20, &s, 0), -1);
    meter->SetRunState(0);
}

TEST_F(MeterInputs, BrowsingKeysBeepAtTheEndsAndStopFollowing) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}, {1, 2}, {2, 3}});
    ASSERT_EQ(Add(a), 0);
    MeterInput& in = meter->inputs[0];
    ASSERT_EQ(in.shownIndex, 2u);
    const struct {
        int key;
        uint32_t shown;
        int beeps;
    } steps[] = {{38, 2, 1}, {40, 1, 1}, {40, 0, 1}, {40, 0, 2}, {35, 2, 2}, {36, 0, 2}};
    for (auto s : steps) {
        meter->KeyDown(s.key, 0, 0);
        EXPECT_EQ(in.shownIndex, s.shown) << s.key;
        EXPECT_EQ(meter->beeps, s.beeps) << s.key;
    }
    EXPECT_EQ(in.followLatest, 0);
    meter->SetRunState(0);
    EXPECT_EQ(in.followLatest, 1);
}

TEST_F(MeterInputs, DataDroppedOnATitleReplacesElsewhereAdds) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    Source b(u"Barometer", kTime, kPressure, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    DataDropRecord r{};
    const Rect& title = meter->inputs[1].titleRect;
    meter->DragDrop(title.left + 3, title.top + 3, 4, &r);
    EXPECT_EQ(Count("svc:ReplaceInputData"), 1);
    const Rect& cell = meter->inputs[1].dials[1].dialRect;
    meter->DragDrop((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2, 4, &r);
    EXPECT_EQ(Count("svc:AddInputData"), 1);
    // A press on the first input makes it active.
    meter->MouseButton(1, 1, 0, (cell.left + cell.right) / 2, meter->inputs[0].area.top + 30);
    EXPECT_EQ(meter->activeInput, &meter->inputs[0]);
}

TEST_F(MeterInputs, AutomaticScaleFitsTheDataAndKeepsTheVerticalOrder) {
    Source a(u"Barometer", kTime, kPressure, {{0, 2.5}, {1, 2.5}});
    ASSERT_EQ(Add(a), 0);
    MeterInput& in = meter->inputs[0];
    meter->ToolBarCommand(10, 0);
    EXPECT_DOUBLE_EQ(in.scales[1].low, 2.5);
    EXPECT_DOUBLE_EQ(in.scales[1].high, 2.505);  // five steps of 0.001
    meter->ToolBarCommand(1710, 0);              // the vertical scale
    EXPECT_DOUBLE_EQ(in.scales[1].low, 2.505);
    meter->ToolBarCommand(10, 0);
    EXPECT_DOUBLE_EQ(in.scales[1].low, 2.505);
    EXPECT_DOUBLE_EQ(in.scales[1].high, 2.5);
    meter->ToolBarCommand(1709, 0);  // the degree circle
    EXPECT_EQ(in.options.dialStyle, DialStyle::DegreeCircle);
    EXPECT_DOUBLE_EQ(in.scales[1].low, 0);
    EXPECT_DOUBLE_EQ(in.scales[1].high, 360);
}

}  // namespace
}  // namespace meter_test
