// The Digits display's inputs: adding, merging, removing, live samples and their pacing, the run state
// and selections.
#include "digits_test_support.h"

namespace digits_test {
namespace {

using DigitsInputs = DigitsFixture;

// Add answers the new input's index, or -1 when the data went into an input that was already
// there, so -1 here means merged and not failed.
TEST_F(DigitsInputs, AMatchingDataSetIsMergedAndTheCountKept) {
    // Both sources agree in name and axes but hold different samples, so the match cannot depend
    // on the sample values.
    Source a(u"Probe", kTime, kTemperature, {{0, 1}}), b(u"Probe", kTime, kTemperature, {{0, 2}, {1, 3}});
    ASSERT_EQ(Add(a), 0);
    // Clearing the log makes the later count of InputRequest belong to the merged Add alone.
    log.clear();
    EXPECT_EQ(Add(b), -1);
    EXPECT_EQ(digits->inputCount, 1);
    EXPECT_EQ(Count("svc:InputRequest"), 1);
    EXPECT_EQ(digits->inputs[1].handle, nullptr);
    EXPECT_EQ(digits->activeInput, &digits->inputs[0]);
    EXPECT_EQ(digits->suppressDraw, 0);

    // The no-merge flag, or merging switched off, adds equal data side by side.
    Source c(u"Probe", kTime, kTemperature);
    // Merging is still switched on at this point, so the flag alone keeps c apart; d below passes
    // no flag and relies on the switch alone.
    EXPECT_EQ(Add(c, 1), 1);
    digits->mergeDuplicates = 0;
    Source d(u"Probe", kTime, kTemperature);
    EXPECT_EQ(Add(d), 2);
    EXPECT_EQ(digits->inputCount, 3);
    // Another quantity is never merged.
    digits->mergeDuplicates = 1;
    // Only the value axis differs from the earlier sources. Merging is on again, so the new index
    // 3 comes from the quantity.
    Source e(u"Probe", kTime, kPressure);
    EXPECT_EQ(Add(e), 3);
}

TEST_F(DigitsInputs, RemovingRenumbersAndTheLastRemovalLeavesThePlaceholder) {
    Source a(u"A", kTime, kTemperature), b(u"B", kTime, kTemperature), c(u"C", kTime, kPressure);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(Add(c), 2);
    // From here the log holds only what the removals cause.
    log.clear();
    EXPECT_EQ(digits->RemoveInput(7), -1);  // no such input
    EXPECT_EQ(digits->RemoveInput(0), 0);
    // Removing input 0 of three moves b from 1 to 0 and c from 2 to 1, and each move is announced
    // once.
    EXPECT_EQ(Count("svc:SetInputID(0)"), 1);
    EXPECT_EQ(Count("svc:SetInputID(1)"), 1);
    EXPECT_EQ(b.handle.inputId, 0);
    EXPECT_EQ(c.handle.inputId, 1);
    // Index 2 was valid before the removal; with two inputs left it is refused just like -1.
    EXPECT_EQ(digits->DataHasChanged(2, 2), -1);
    EXPECT_EQ(digits->DataHasChanged(-1, 2), -1);
    // Taking the higher index first leaves input 0 in place, so the next call is the removal of
    // the last input.
    EXPECT_EQ(digits->RemoveInput(1), 0);
    EXPECT_EQ(digits->RemoveInput(0), 0);
    EXPECT_EQ(digits->inputCount, 0);
    EXPECT_EQ(digits->inputs[0].handle, nullptr);
    EXPECT_EQ(digits->activeInput, &digits->inputs[0]);
    EXPECT_EQ(digits->inputs[0].measurementCount, 2);  // the placeholder: time and one value
    EXPECT_TRUE(digits->inputs[0].independentIsTime);
    // The placeholder has been laid out as well, so there is a value cell to draw without any
    // data.
    EXPECT_NE(digits->inputs[0].cells[1].value.left, kNotPlaced);
}

TEST_F(DigitsInputs, LiveSamplesRedrawAnInputAtMostEvery200Ms) {
    Source a(u"A", kTime, kTemperature);
    ASSERT_EQ(Add(a), 0);
    for (int state : {1, 2}) {
        digits->SetRunState(state);
        DigitInput& in = digits->inputs[0];
        SampleRecord s{};
        s.valueCount = 2;
        s.values[1] = 4.5;
        ASSERT_EQ(digits->ReceiveData(0, &s, 0), 0);
        // A copy is needed because in is a reference and lastDrawTick changes with the next drawn
        // sample.
        const uint32_t first = in.lastDrawTick;
        EXPECT_EQ(first, clock.TickCount()) << state;
        clock.Advance(150);
        ASSERT_EQ(digits->ReceiveData(0, &s, 1), 0);
        EXPECT_EQ(in.lastDrawTick, first) << state;  // too soon: not drawn
        // 150 + 100 gives 250 ms since the last drawn sample. The skipped sample must not restart
        // the interval, or only 100 ms would count and this one would be skipped too.
        clock.Advance(100);
        ASSERT_EQ(digits->ReceiveData(0, &s, 2), 0);
        EXPECT_EQ(in.lastDrawTick, first + 250) << state;
        // The pause lets the first sample of the next run state fall outside the interval and be
        // drawn at once.
        clock.Advance(1000);
    }
    // The unsigned tick difference: a tick that wrapped past zero still counts forward.
    digits->SetRunState(1);
    clock.SetTick(0xFFFFFF00u);
    SampleRecord s{};
    s.valueCount = 2;
    ASSERT_EQ(digits->ReceiveData(0, &s, 3), 0);
    // From 0xFFFFFF00 to 0x200 the unsigned difference is 0x300, or 768 ms, which is over the
    // limit. Comparing the ticks themselves would put the new one before the old.
    clock.SetTick(0x00000200u);
    ASSERT_EQ(digits->ReceiveData(0, &s, 4), 0);
    EXPECT_EQ(digits->inputs[0].lastDrawTick, 0x200u);
    EXPECT_EQ(digits->ReceiveData(20, &s, 0), -1);
    EXPECT_EQ(digits->ReceiveData(-1, &s, 0), -1);
}

TEST_F(DigitsInputs, WithFollowLatestClearTheShownSampleStays) {
    Source a(u"A", kTime, kTemperature, {{0, 1}, {1, 2}, {2, 3}});
    ASSERT_EQ(Add(a), 0);
    DigitInput& in = digits->inputs[0];
    EXPECT_EQ(in.shownIndex, 2u);
    // One step back from the latest sample, index 2 to 1, also ends following.
    digits->KeyDown(platform::gui::VK_DOWN, 0, 0);
    EXPECT_EQ(in.followLatest, 0);
    EXPECT_EQ(in.shownIndex, 1u);
    digits->SetRunState(1);
    SampleRecord s{};
    s.valueCount = 2;
    for (int i = 3; i < 8; ++i) {
        // 300 ms is longer than the pacing interval, so an unchanged shownIndex cannot come from
        // skipped redraws.
        clock.Advance(300);
        ASSERT_EQ(digits->ReceiveData(0, &s, i), 0);
    }
    EXPECT_EQ(in.sampleCount, 8u);
    EXPECT_EQ(in.shownIndex, 1u);
    // Stopping follows the latest again; with it set a live sample is shown.
    digits->SetRunState(0);
    EXPECT_EQ(in.followLatest, 1);
    digits->SetRunState(1);
    clock.Advance(300);
    ASSERT_EQ(digits->ReceiveData(0, &s, 8), 0);
    EXPECT_EQ(in.shownIndex, 8u);
}

TEST_F(DigitsInputs, ASelectionDuringADragDoesNotMoveTheShownSample) {
    Source a(u"A", kTime, kTemperature, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    ASSERT_EQ(Add(a), 0);
    DigitInput& in = digits->inputs[0];
    SampleRecord low{}, high{};
    const platform::Rect v = in.cells[1].value;
    digits->MouseButton(1, 1, 1, (v.left + v.right) / 2, (v.top + v.bottom) / 2);
    // The same call is made twice, with the button down and after its release, so the drag is the
    // only difference. During the drag the selection is still marked active.
    EXPECT_EQ(digits->SelectionHasChanged(0, &low, &high, 0, 1, 1, 1), 0);
    EXPECT_EQ(in.shownIndex, 3u);
    EXPECT_EQ(in.selectionActive, 1);
    digits->MouseButton(1, 0, 0, (v.left + v.right) / 2, (v.top + v.bottom) / 2);
    EXPECT_EQ(digits->SelectionHasChanged(0, &low, &high, 0, 1, 1, 1), 0);
    EXPECT_EQ(in.shownIndex, 1u);
    EXPECT_EQ(digits->SelectionHasChanged(3, &low, &high, 0, 1, 1, 1), -1);
}

TEST_F(DigitsInputs, TheTwentyFirstInputIsRefusedWithAMessage) {
    // Without this the equal sources would be merged into the first input and the limit never
    // reached.
    digits->mergeDuplicates = 0;
    std::vector<std::unique_ptr<Source>> sources;
    for (int i = 0; i < 21; ++i) sources.push_back(std::make_unique<Source>(u"Probe", kTime, kTemperature));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Add(*sources[i]), i);
    // An arbitrary start value shows that a refused input leaves the caller's id untouched.
    int32_t id = 55;
    EXPECT_EQ(digits->AddInput(&sources[20]->handle, &id, 0), -1);
    EXPECT_EQ(id, 55);
    EXPECT_EQ(Count("svc:ShowMessage(4,This display already shows 20 data sets."), 1);
    EXPECT_EQ(digits->inputCount, 20);
}

}  // namespace
}  // namespace digits_test
