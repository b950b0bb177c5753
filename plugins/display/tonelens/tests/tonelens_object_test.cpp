// Tonelens's object: the one input it takes by a drop (and again after it went), the slots it leaves
// alone, its sampling mode and sizes, the start/stop button and the run state it shows.
#include <algorithm>

#include "tonelens_test_support.h"

namespace {

using tonelens_test::TonelensFixture;
using TonelensObject = TonelensFixture;

// Drives the display in-process through the calls a host makes and checks answers, control state
// and the host's log. A drop only makes the display ask the host for the data, which shows as a
// log entry; the input itself exists once the test calls AddInput in the host's place. Counting
// exact log entries lets a test show that a request was made once and not repeated. Each test has
// its own display and its own log, so counts do not carry over.
int Count(const std::vector<std::string>& log, const std::string& entry) {
    return int(std::count(log.begin(), log.end(), entry));
}

TEST_F(TonelensObject, TakesOneInputByADropAndAnotherAfterItWent) {
    DataDropRecord drop{};
    drop.kind = 3;
    EXPECT_TRUE(lens->RunButton()->IsHidden());
    EXPECT_EQ(lens->DragDrop(10, 10, 3, &drop), 0);  // only the drop itself counts
    EXPECT_EQ(Count(log, "svc:AddInputData(3)"), 0);
    EXPECT_EQ(lens->DragDrop(10, 10, 4, &drop), 0);
    EXPECT_EQ(Count(log, "svc:AddInputData(3)"), 1);
    int32_t id = 77;
    EXPECT_EQ(lens->AddInput(nullptr, &id, 0), 0);
    EXPECT_EQ(id, 77);  // the id is not written
    EXPECT_FALSE(lens->RunButton()->IsHidden());
    EXPECT_EQ(lens->AddInput(nullptr, &id, 0), -1);
    // The input is still there, so the host must not be asked again and the count stays at 1.
    EXPECT_EQ(lens->DragDrop(10, 10, 4, &drop), 0);  // a second drop does nothing
    EXPECT_EQ(Count(log, "svc:AddInputData(3)"), 1);
    // The input goes: the button hides and a new drop reaches the host again.
    EXPECT_EQ(lens->RemoveInput(0), 0);
    EXPECT_FALSE(lens->HasInput());
    EXPECT_TRUE(lens->RunButton()->IsHidden());
    EXPECT_EQ(lens->DragDrop(10, 10, 4, &drop), 0);
    EXPECT_EQ(Count(log, "svc:AddInputData(3)"), 2);
    EXPECT_EQ(lens->AddInput(nullptr, &id, 0), 0);
}

TEST_F(TonelensObject, UnsupportedSlotsAnswerThreeAndTheFixedAnswers) {
    EXPECT_EQ(lens->DataHasChanged(0, 0), 3);
    EXPECT_EQ(lens->SelectionHasChanged(0, nullptr, nullptr, 0, 0, 0, 0), 3);
    EXPECT_EQ(lens->ReservedMouseEvent(0, 0, 0, 0, 0), 3);
    EXPECT_EQ(lens->ToolBarCommand(0, 0), 3);
    EXPECT_EQ(lens->ExportData(u"x"), 3);
    EXPECT_EQ(lens->ReservedQuery(0, 0), 3);
    EXPECT_EQ(lens->SetActive(1), 0);
    EXPECT_EQ(lens->OnTimer(0), 0);
    platform::Rect size{}, minimum{};
    EXPECT_EQ(lens->GetDefaultSize(&size, &minimum), 0);
    EXPECT_EQ(size, (platform::Rect{0, 0, 630, 380}));
    EXPECT_EQ(minimum, (platform::Rect{0, 0, 320, 190}));
    // Both start at 5, so the 1 and 0 read back must have been written by the call.
    int32_t drives = 5, raw = 5;
    EXPECT_EQ(lens->GetSamplingMode(&drives, &raw), 0);
    EXPECT_EQ(drives, 1);
    EXPECT_EQ(raw, 0);
    EXPECT_EQ(Count(log, "svc:ClearToolBar"), 1);
    EXPECT_EQ(lens->HelpTopic(), 2039);
    lens->KeyDown(47, 0, 0);
    EXPECT_EQ(Count(log, "svc:ShowHelp(Sonhelp.HLP,2039)"), 1);
}

TEST_F(TonelensObject, TheStartStopButtonStartsAndStopsTheRunAndShowsItsState) {
    lens->AddInput(nullptr, nullptr, 0);
    ClickAt(lens->RunButton()->Area());
    ClickAt(lens->RunButton()->Area());
    EXPECT_EQ(services.rates, (std::vector<double>{-1.0, 0.0}));
    // 1100 samples at the default step of 1/44100 s cover about 25 ms of a constant 0.4. That
    // gives the trigger level a nonzero value, which SetRunState(1) below then has to clear.
    Feed(0, 1100, [](double) { return 0.4; });
    ASSERT_NEAR(lens->TriggerLevel(), 0.4, 1e-12);
    EXPECT_EQ(lens->SetRunState(1), 0);
    EXPECT_TRUE(lens->RunButton()->IsDown());
    EXPECT_EQ(lens->TriggerLevel(), 0);
    EXPECT_EQ(lens->FirstSampleTime(), 0);
    EXPECT_EQ(lens->SetRunState(2), 0);
    EXPECT_TRUE(lens->RunButton()->IsDown());
    EXPECT_EQ(lens->SetRunState(0), 0);
    EXPECT_FALSE(lens->RunButton()->IsDown());
}

TEST_F(TonelensObject, ADoubleClickWithFlag0x40OpensNothing) {
    int dialogs = 0;
    platform::gui::SetModalDialogHook([&](platform::gui::Dialog& d) {
        ++dialogs;
        d.EndDialog(platform::gui::IDCANCEL);
    });
    // Both double clicks use the centre of the waveform, so the flag is all that differs between
    // them.
    const platform::Rect& w = lens->WaveformRect();
    EXPECT_EQ(lens->MouseDoubleClick(0x40, (w.left + w.right) / 2, (w.top + w.bottom) / 2), 0);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(lens->MouseDoubleClick(0, (w.left + w.right) / 2, (w.top + w.bottom) / 2), 0);
    EXPECT_EQ(dialogs, 1);
}

}  // namespace
