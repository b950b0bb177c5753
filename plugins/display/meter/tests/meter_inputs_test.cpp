// The Meter display's inputs: merging, the live redraw gate, browsing with the keys, drops and the
// commands of its tool bar.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "meter_test_support.h"
#include "platform/gui/dialog.h"

namespace meter_test {
namespace {

using platform::Rect;
using MeterInputs = MeterFixture;

TEST_F(MeterInputs, AnEqualDataSetIsMergedIntoTheInputThatShowsItsSource) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    Source b(u"Thermometer", kTime, kTemperature, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    // The -1 tells a caller that no new input exists, so it must not be used as an index; the
    // count stays at 1.
    EXPECT_EQ(Add(b), -1);
    EXPECT_EQ(meter->inputCount, 1);
    EXPECT_EQ(Count("svc:InputRequest(2)"), 1);
    Source c(u"Thermometer", kTime, kTemperature, {{0, 3}});
    EXPECT_EQ(Add(c, 1), 1);  // the host asked for no merging
    EXPECT_EQ(meter->inputCount, 2);
}

// A data set of the same name merged into an input ("Merge equal data") replaces its data, and the dial's
// scale follows the data that replaced it, as a new input's would: 1 to 16 kept its scale over values near
// 1.7e-8, the needle on the low end with an off-scale mark.
TEST_F(MeterInputs, AMergedDataSetBringsItsOwnScale) {
    // The merge below is expected to leave the input on the first source's handle, with that
    // handle now leading to the second source's publisher.
    services.moveEntries = true;
    const struct {
        const char* name;
        int style;
        bool ranged;  // the data sets give their ranges (an import does); typed ones give none
        std::vector<double> before, after;
    } cases[] = {
        {"import", DialStyle::ThreeQuarter, true, {1, 4, 9, 16}, {1.2e-8, 1.5e-8, 1.7e-8}},
        {"vertical", DialStyle::Vertical, true, {1, 4, 9, 16}, {1.2e-8, 1.5e-8, 1.7e-8}},
        {"typed", DialStyle::ThreeQuarter, false, {1.2e-8, 1.7e-8}, {1, 4, 9, 16}},
        {"autoscaled", DialStyle::ThreeQuarter, true, {-50, 50, 2, 3}, {100, 120, 110}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a source with one measurement besides time. The description is read, changed and
        // written back so that its other fields survive; both limits at 0 stand for a data set
        // that gives no range.
        auto made = [&](const std::vector<double>& values) {
            auto s = std::make_unique<Source>(u"Level", kTime, Axis{u"Level", u"", 0.01});
            ChannelMeasurementInfo m{};
            s->publisher.GetDimension(1, &m);
            m.lowerLimit = c.ranged ? *std::min_element(values.begin(), values.end()) : 0;
            m.upperLimit = c.ranged ? *std::max_element(values.begin(), values.end()) : 0;
            m.numberFormat = nullptr;
            s->publisher.SetDimension(1, &m);
            for (size_t k = 0; k < values.size(); ++k) {
                SampleRecord r{};
                // The sample's position serves as its time, so the times rise by one: 0, 1, 2 and
                // so on.
                r.valueCount = 2, r.values[0] = double(k), r.values[1] = values[k];
                s->publisher.AddDataPoint(&r);
            }
            return s;
        };
        // Both sources have to outlive the input, which keeps the first one's handle and reads the
        // second one's publisher.
        auto first = made(c.before), second = made(c.after);
        ASSERT_EQ(Add(*first), 0);
        MeterInput& in = meter->inputs[0];
        const int previous = in.options.dialStyle;
        // Done before the merge, so the vertical case enters it with its limits already exchanged.
        MeterDisplay::SetDialStyle(in, previous, c.style, 0, 0);
        if (std::string(c.name) == "autoscaled") {
            // Scaled to the last two samples (a selection), the input no longer follows its data.
            in.scales[1].low = 2, in.scales[1].high = 3, in.scales[1].followsData = false;
        }
        ASSERT_EQ(Add(*second), -1);
        ASSERT_EQ(meter->inputCount, 1);
        ASSERT_EQ(in.handle, &first->handle);
        EXPECT_EQ(in.handle->publisher, &second->publisher);
        const double lo = *std::min_element(c.after.begin(), c.after.end());
        const double hi = *std::max_element(c.after.begin(), c.after.end());
        const MeterScale& sc = in.scales[1];
        // The smaller and the larger end are compared, since the vertical style stores the larger
        // value in low.
        EXPECT_LE(std::min(sc.low, sc.high), lo);
        EXPECT_GE(std::max(sc.low, sc.high), hi);
        // Covering the data is not enough, as a scale left at 1 to 16 would show 1.2e-8 to 1.7e-8
        // as one point. That data spans 5e-9, so the scale may span 2.5e-7 at most.
        EXPECT_LE(std::max(sc.low, sc.high) - std::min(sc.low, sc.high), 50 * (hi - lo));
        // The vertical scale keeps its ends exchanged, values growing upwards.
        EXPECT_EQ(sc.low > sc.high, c.style == DialStyle::Vertical);
        PaintAll();
        // An empty rectangle means the last painting drew no off-scale mark, so PaintAll has to
        // come first.
        EXPECT_EQ(meter->offScaleMark.right - meter->offScaleMark.left, 0);
        // Removed before the two sources go out of scope, because the input still points to the
        // first one's handle. It also lets the next case be added at index 0 again.
        ASSERT_EQ(meter->RemoveInput(0), 0);
    }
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
    // Kept as a copy, as the input's own tick changes with each drawing.
    const uint32_t first = in.lastDrawTick;
    EXPECT_EQ(first, 1000u);
    clock.Advance(150);
    ASSERT_EQ(meter->ReceiveData(0, &s, 2), 0);
    EXPECT_EQ(in.lastDrawTick, first);  // not drawn
    // The gate holds back the drawing, not the data: one sample from Add and two received make 3.
    EXPECT_EQ(in.sampleCount, 3u);
    clock.Advance(100);
    ASSERT_EQ(meter->ReceiveData(0, &s, 3), 0);
    // The wait counts from the last drawing, not from the last sample: 1250 - 1000 = 250 is
    // enough, although the skipped sample came only 100 earlier.
    EXPECT_EQ(in.lastDrawTick, 1250u);  // drawn
    // No input has index 20, so the sample is refused.
    EXPECT_EQ(meter->ReceiveData(20, &s, 0), -1);
    meter->SetRunState(0);
}

TEST_F(MeterInputs, BrowsingKeysBeepAtTheEndsAndStopFollowing) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}, {1, 2}, {2, 3}});
    ASSERT_EQ(Add(a), 0);
    MeterInput& in = meter->inputs[0];
    ASSERT_EQ(in.shownIndex, 2u);
    // The beeps are a running total. Key 40 steps to the older sample and key 38 at the newest
    // stays there, each beeping when it cannot move; 35 and 36 jump to the newest and the oldest
    // without a beep.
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
    // Stopping the run turns following on again, which the first key had ended.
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
    // The middle of a dial lies outside any title, so the same drop adds data and the count of
    // replacements is not touched.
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
    // Equal samples leave no span to scale to, so the upper end is moved up: 2.5 + 5 * 0.001 =
    // 2.505.
    EXPECT_DOUBLE_EQ(in.scales[1].high, 2.505);  // five steps of 0.001
    meter->ToolBarCommand(1710, 0);              // the vertical scale
    EXPECT_DOUBLE_EQ(in.scales[1].low, 2.505);
    // Scaling again under the vertical style must store the larger end in low, or the dial would
    // turn over.
    meter->ToolBarCommand(10, 0);
    EXPECT_DOUBLE_EQ(in.scales[1].low, 2.505);
    EXPECT_DOUBLE_EQ(in.scales[1].high, 2.5);
    meter->ToolBarCommand(1709, 0);  // the degree circle
    EXPECT_EQ(in.options.dialStyle, DialStyle::DegreeCircle);
    // This style brings its own scale of 0 to 360 and drops both the fitted limits and their
    // exchanged order.
    EXPECT_DOUBLE_EQ(in.scales[1].low, 0);
    EXPECT_DOUBLE_EQ(in.scales[1].high, 360);
}

TEST_F(MeterInputs, TheThirdOfFourDraggedOntoTheFirstComesFirst) {
    Source a(u"One", kTime, kTemperature, {{0, 1}});
    Source b(u"Two", kTime, kPressure, {{0, 2}});
    Source c(u"Three", kTime, kTemperature, {{0, 3}});
    Source d(u"Four", kTime, kPressure, {{0, 4}});
    for (Source* s : {&a, &b, &c, &d}) ASSERT_GE(Add(*s), 0);
    ASSERT_EQ(meter->inputCount, 4);
    // The third input's source name is its handle; released on the first input's area.
    const Rect& name = meter->inputs[2].sourceRect;
    ASSERT_NE(name.left, kNotPlaced);
    meter->MouseButton(1, 1, 0, name.left + 2, name.top + 2);
    EXPECT_EQ(meter->dragMode, 1);
    const Rect& target = meter->inputs[0].area;
    meter->MouseMove(0, name.left + 2, target.top + 10);
    // Emptied just before the release, so that only the calls made by the reordering are compared
    // below.
    log.clear();
    meter->MouseButton(1, 0, 0, name.left + 2, target.top + 10);
    EXPECT_EQ(meter->dragMode, 0);
    // The moved input is inserted and not exchanged with its target: One, Two, Three, Four becomes
    // Three, One, Two, Four.
    const DataHandle* order[4] = {&c.handle, &a.handle, &b.handle, &d.handle};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(meter->inputs[k].handle, order[k]) << k;
        // Each input's own index has to follow its new slot, and the services are told every
        // number once, in rising order.
        EXPECT_EQ(meter->inputs[k].index, k);
    }
    std::vector<std::string> ids;
    for (const std::string& e : log)
        if (e.rfind("svc:SetInputID", 0) == 0) ids.push_back(e);
    EXPECT_EQ(ids, (std::vector<std::string>{"svc:SetInputID(0)", "svc:SetInputID(1)", "svc:SetInputID(2)",
                                             "svc:SetInputID(3)"}));
    // The active input is a pointer to a slot, so it must lead to the slot that the dragged input
    // now fills.
    EXPECT_EQ(meter->activeInput, &meter->inputs[0]);
    // Released on itself, or with one input (no handle then), nothing moves.
    const Rect& own = meter->inputs[0].sourceRect;
    meter->MouseButton(1, 1, 0, own.left + 2, own.top + 2);
    meter->MouseButton(1, 0, 0, own.left + 2, own.top + 2);
    EXPECT_EQ(meter->inputs[0].handle, &c.handle);
}

TEST_F(MeterInputs, ADraggedLabelOrReadoutKeepsItsPlaceAsFractionsOfTheCell) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}, {1, 2}});
    ASSERT_EQ(Add(a), 0);
    MeterInput& in = meter->inputs[0];
    in.options.showReadout = 1;
    meter->LayoutInputs();
    const DialLayout& dial = in.dials[1];
    // Copies, not references, because the drag lays the input out again and moves the originals.
    const Rect units = dial.unitsRect, cell = dial.dialRect;
    ASSERT_NE(units.left, kNotPlaced);
    meter->MouseButton(1, 1, 0, units.left + 1, units.top + 1);
    EXPECT_EQ(meter->dragMode, 6);
    // Far beyond the cell's top left: the band stays inside the input.
    meter->MouseMove(0, units.left - 500, units.top - 500);
    meter->MouseButton(1, 0, 0, units.left - 500, units.top - 500);
    // The place is stored as fractions of the cell, so it can be applied again to a cell of
    // another size.
    const double x = in.labelPositions[1][0], y = in.labelPositions[1][1];
    EXPECT_NEAR(x, 0, 0.05);
    EXPECT_GT(y, 0);
    EXPECT_LT(y, 0.5);
    EXPECT_LT(in.dials[1].nameRect.top, cell.top + (cell.bottom - cell.top) / 2);
    // The readout moves within the band of the cells.
    const Rect readout = in.dials[0].readoutRect;
    ASSERT_NE(readout.left, kNotPlaced);
    meter->MouseButton(1, 1, 0, readout.left + 1, readout.top + 1);
    EXPECT_EQ(meter->dragMode, 4);
    meter->MouseMove(0, readout.left + 41, readout.top - 30);
    meter->MouseButton(1, 0, 0, readout.left + 41, readout.top - 30);
    const Rect& band = in.dials[0].dialRect;
    // The press was 1 pixel inside the readout and the release 41, so its left edge moves by 40;
    // the pointer keeps its grip. That edge, measured from the band's left, is divided by the
    // band's width.
    EXPECT_DOUBLE_EQ(in.readoutPositions[0][0], double(readout.left + 40 - band.left) / (band.right - band.left));
    EXPECT_EQ(in.dials[0].readoutRect.left, readout.left + 40);
}

TEST_F(MeterInputs, ADoubleClickOpensTheSettingsExceptOnTheMovingHandle) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    Source b(u"Barometer", kTime, kPressure, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    int dialogs = 0;
    // Ends each dialog at once, so the modal call returns and the test can go on counting.
    platform::gui::SetModalDialogHook([&](platform::gui::Dialog& d) {
        ++dialogs;
        d.EndDialog(platform::gui::IDCANCEL);
    });
    const Rect& name = meter->inputs[0].sourceRect;
    meter->MouseDoubleClick(0, name.left + 2, name.top + 2);
    EXPECT_EQ(dialogs, 0);
    // The name is the moving handle: a double click there opens nothing but still makes its input
    // active.
    EXPECT_EQ(meter->activeInput, &meter->inputs[0]);
    const Rect& cell = meter->inputs[1].dials[1].dialRect;
    // The same spot gives no dialog with flag 0x40 and one dialog without it, so the flag alone
    // decides.
    meter->MouseDoubleClick(0x40, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    EXPECT_EQ(dialogs, 0);
    meter->MouseDoubleClick(0, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(meter->activeInput, &meter->inputs[1]);
    // The hook refers to the local counter and must be gone before the test returns.
    platform::gui::SetModalDialogHook(nullptr);
}

}  // namespace
}  // namespace meter_test
