// The Meter display's settings saved and restored through the display: the vertical scale keeps its
// orientation, the degree circle its 0 to 360, and the active input its place.
#include "base/TaggedFile.h"
#include "meter_test_support.h"

namespace meter_test {
namespace {

using MeterState = MeterFixture;

TEST_F(MeterState, RestoredSettingsKeepEachStylesFormOfTheScale) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    Source b(u"Barometer", kTime, kPressure, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    meter->optionsForAll = 0;
    meter->SetActiveInput(meter->inputs[0]);
    meter->ToolBarCommand(1710, 0);  // input 0: the vertical scale, limits exchanged
    meter->SetActiveInput(meter->inputs[1]);
    meter->ToolBarCommand(1709, 0);  // input 1: the degree circle
    meter->inputs[0].labelPositions[1][0] = 0.3;
    const double low0 = meter->inputs[0].scales[1].low, high0 = meter->inputs[0].scales[1].high;
    ASSERT_GT(low0, high0);
    TaggedFile record;
    ASSERT_EQ(record.Create(0, true), 0);
    ASSERT_EQ(meter->SaveState(&record), 0);

    // A new display with the same inputs reads it back.
    meter->RemoveInput(1);
    meter->RemoveInput(0);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b, 1), 1);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    TaggedFile saved;
    ASSERT_EQ(saved.OpenMemory(bytes.get(), size), 0);
    ASSERT_EQ(meter->RestoreState(&saved), 0);
    const MeterInput &in0 = meter->inputs[0], &in1 = meter->inputs[1];
    EXPECT_EQ(in0.options.dialStyle, DialStyle::Vertical);
    EXPECT_EQ(in0.scales[1].low, low0);  // still exchanged: values grow upwards
    EXPECT_EQ(in0.scales[1].high, high0);
    EXPECT_EQ(in0.labelPositions[1][0], 0.3);
    EXPECT_EQ(in1.options.dialStyle, DialStyle::DegreeCircle);
    EXPECT_EQ(in1.scales[1].low, 0);
    EXPECT_EQ(in1.scales[1].high, 360);
    EXPECT_EQ(meter->activeInput, &meter->inputs[1]);
    EXPECT_EQ(meter->optionsForAll, 0);
    PaintAll();
    EXPECT_TRUE(Save("meter_restored.png"));
}

}  // namespace
}  // namespace meter_test
