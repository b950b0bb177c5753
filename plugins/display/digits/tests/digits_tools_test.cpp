// The Digits display's interaction: drops by zone, keys, statistics and count mode, moving inputs with
// the mouse, and the tool bar as the host records it.
#include "digits_test_support.h"

namespace digits_test {
namespace {

using platform::Rect;
using DigitsTools = DigitsFixture;

// Halves with integer division: edges 10 and 21 give 15, which is still inside a rectangle whose
// right edge is exclusive.
platform::Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Drops the same record on four places of the three-axis input and checks which host call each one
// leads to.
TEST_F(DigitsTools, DropsGoByTheZoneTheyLandIn) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 1}});
    WideSource b(u"Weather", {kTime, kTemperature, kPressure}, {{0, 20, 101}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(AddWide(b), 1);
    const DigitInput& wide = digits->inputs[1];
    // An unplaced cell has no real coordinates, so its centre would aim the drop at nothing; the
    // test stops here instead.
    ASSERT_NE(wide.cells[1].name.left, kNotPlaced);
    ASSERT_NE(wide.cells[2].name.left, kNotPlaced);
    DataDropRecord record{};
    record.kind = DataDropKind::Data;
    struct Case {
        platform::Point at;
        const char* call;
    } cases[] = {
        {Centre(wide.cells[1].name), "svc:SetIndependentData"},  // the first cell's name
        {Centre(wide.cells[2].name), "svc:ReplaceInputData"},    // another name
        {Centre(wide.sourceRect), "svc:ReplaceInputData"},       // the header
        {Centre(wide.cells[2].value), "svc:AddInputData"},       // a value
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the size check below covers Enter, Over and Drop
        // together: the three phases may log one call between them.
        log.clear();
        digits->DragDrop(c.at.x, c.at.y, DragPhase::Enter, &record);
        digits->DragDrop(c.at.x, c.at.y, DragPhase::Over, &record);
        digits->DragDrop(c.at.x, c.at.y, DragPhase::Drop, &record);
        EXPECT_EQ(Count(c.call), 1) << c.call << " at " << c.at.x << "," << c.at.y;
        EXPECT_EQ(log.size(), 1u) << int(&c - cases);
    }
    // After the last drop the hit record still names the second input, the one that was dropped
    // on.
    EXPECT_EQ(digits->hit.input, &digits->inputs[1]);
}

TEST_F(DigitsTools, BrowsingKeysBeepAtTheEnds) {
    Source a(u"A", kTime, kTemperature, {{0, 1}, {1, 2}, {2, 3}});
    ASSERT_EQ(Add(a), 0);
    DigitInput& in = digits->inputs[0];
    // A new input opens on its latest sample: three samples give index 2.
    ASSERT_EQ(in.shownIndex, 2u);
    // Up moves towards later samples, so at index 2 it beeps and stays; Down does the same at
    // index 0.
    digits->KeyDown(platform::gui::VK_UP, 0, 0);
    EXPECT_EQ(digits->beeps, 1);
    EXPECT_EQ(in.shownIndex, 2u);
    digits->KeyDown(platform::gui::VK_HOME, 0, 0);
    EXPECT_EQ(in.shownIndex, 0u);
    digits->KeyDown(platform::gui::VK_DOWN, 0, 0);
    EXPECT_EQ(digits->beeps, 2);
    EXPECT_EQ(in.shownIndex, 0u);
    // From index 0 this goes one sample later, to 1, with End then jumping to 2.
    digits->KeyDown(platform::gui::VK_PRIOR, 0, 0);
    EXPECT_EQ(in.shownIndex, 1u);
    digits->KeyDown(platform::gui::VK_END, 0, 0);
    EXPECT_EQ(in.shownIndex, 2u);
    // Reaching the last sample with End does not turn following back on.
    EXPECT_EQ(in.followLatest, 0);
    // Removing asks first: "Cancel" keeps the input; Delete does nothing without the remove button.
    services.scriptedAnswer = 2;
    log.clear();
    digits->KeyDown(platform::gui::VK_DELETE, 0, 0);
    EXPECT_EQ(Count("svc:ShowMessage(4,Remove the active data set"), 1);
    EXPECT_EQ(Count("svc:RemoveInputData"), 0);
    services.scriptedAnswer = 1;
    // The scripted answer would now agree to the removal, so it is the missing button alone that
    // stops it.
    digits->buttonRemove = 0;
    digits->KeyDown(platform::gui::VK_BACK, 0, 0);
    // Still the one question from the Delete above, since the log was not cleared: without the
    // button the user is not even asked.
    EXPECT_EQ(Count("svc:ShowMessage"), 1);
    digits->buttonRemove = 1;
    digits->KeyDown(platform::gui::VK_BACK, 0, 0);
    EXPECT_EQ(Count("svc:RemoveInputData"), 1);
    digits->KeyDown(platform::gui::VK_HELP, 0, 0);
    EXPECT_EQ(Count("svc:ShowHelp(Digits.hlp,0)"), 1);
}

// Sends tool bar commands directly: 11 is the statistics button's key and the 11xx numbers are
// entries of its drop-down. Each choice is checked on both inputs at some point, because it is not
// limited to one of them.
TEST_F(DigitsTools, StatisticsButtonShowsTheMaximumAndCountHidesUnitsUntilAnotherIsChosen) {
    Source a(u"A", kTime, kTemperature, {{0, 1}, {1, 5}}), b(u"B", kTime, kPressure, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    DigitInput &first = digits->inputs[0], &second = digits->inputs[1];
    digits->ToolBarCommand(11, 0);  // statistics on, none chosen: the maximum
    EXPECT_EQ(digits->statisticsMode, 1);
    EXPECT_EQ(second.SelectedStatistic(), DigitStatistic::Maximum);
    EXPECT_EQ(first.SelectedStatistic(), DigitStatistic::Maximum);  // for every input

    digits->ToolBarCommand(1104, 0);  // count: no units, for every input
    EXPECT_EQ(second.SelectedStatistic(), DigitStatistic::Count);
    EXPECT_EQ(first.options.showUnits, 0);
    EXPECT_EQ(second.options.showUnits, 0);
    // The picture is only written out; the test checks that saving worked and compares no pixels.
    PaintAll();
    EXPECT_TRUE(Save("digits_count.png"));
    digits->ToolBarCommand(1102, 0);  // the mean brings them back
    EXPECT_EQ(first.options.showUnits, 1);
    EXPECT_EQ(second.options.showUnits, 1);
    EXPECT_EQ(first.SelectedStatistic(), DigitStatistic::Mean);
    // Count is chosen again to hide the units once more; without it the check after 1106 would
    // pass on units the mean had already restored.
    digits->ToolBarCommand(1104, 0);
    digits->ToolBarCommand(1106, 0);  // none: statistics off, units back
    EXPECT_EQ(digits->statisticsMode, 0);
    EXPECT_EQ(second.options.showUnits, 1);
    // With statistics off, -1 stands for no statistic selected.
    EXPECT_EQ(second.SelectedStatistic(), -1);
}

TEST_F(DigitsTools, TheThirdOfFourMovedOntoTheFirstBecomesFirst) {
    Source a(u"A", kTime, kTemperature), b(u"B", kTime, kTemperature), c(u"C", kTime, kTemperature),
        d(u"D", kTime, kTemperature);
    // Added with merging allowed, so the count of 4 below also proves that the four stayed
    // separate inputs.
    for (Source* s : {&a, &b, &c, &d}) ASSERT_GE(Add(*s), 0);
    ASSERT_EQ(digits->inputCount, 4);
    // Both points are taken before the press, while the layout is still the one the drag starts
    // from.
    const platform::Point from = Centre(digits->inputs[2].sourceRect);
    const platform::Point to = Centre(digits->inputs[0].area);
    log.clear();
    digits->MouseButton(1, 1, 1, from.x, from.y);
    EXPECT_EQ(digits->draggingKind, 1);
    // The move ends 30 pixels to the right of the point where the button is then released.
    digits->MouseMove(1, to.x + 30, to.y);
    digits->MouseButton(1, 0, 0, to.x, to.y);
    EXPECT_EQ(digits->draggingKind, 0);
    // The move inserts rather than swaps: A B C D becomes C A B D, where a swap would give C B A
    // D.
    const DataHandle* order[4] = {&c.handle, &a.handle, &b.handle, &d.handle};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(digits->inputs[i].handle, order[i]) << i;
        EXPECT_EQ(digits->inputs[i].index, i);
    }
    std::vector<std::string> ids;
    for (const std::string& e : log)
        if (e.rfind("svc:SetInputID", 0) == 0) ids.push_back(e);
    // All four ids are sent again in ascending order, even for D, whose place did not change.
    EXPECT_EQ(ids, (std::vector<std::string>{"svc:SetInputID(0)", "svc:SetInputID(1)", "svc:SetInputID(2)",
                                             "svc:SetInputID(3)"}));
    // C was added as input 2; its own handle, which the display points at, now carries the new id.
    EXPECT_EQ(c.handle.inputId, 0);
    EXPECT_EQ(digits->activeInput, &digits->inputs[0]);
}

TEST_F(DigitsTools, TheToolBarAsTheHostRecordsIt) {
    // Reads the recorded buttons afresh at each call and keeps their order, so the comparisons
    // below check sequence as well as content.
    auto keys = [&] {
        std::vector<std::pair<int, int>> k;
        for (const auto& b : services.buttons) k.emplace_back(b.record.key, b.record.type);
        return k;
    };
    // The defaults: remove and options, with the options' entries.
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{16, 0}, {17, 1}}));
    digits->buttonIndependent = digits->buttonStatistics = digits->buttonHost = 1;
    // Drops what was recorded for the default bar, so that the next comparison sees just the
    // rebuilt one.
    services.ClearToolBarRecord();
    digits->BuildToolBar();
    // The host's own button: type 3, key 0, nothing else filled in.
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{10, 2}, {11, 1}, {0, 3}, {16, 0}, {17, 1}}));
    const ToolBarButtonRecord& host = services.buttons[2].record;
    EXPECT_EQ(host.name[0], 0);
    EXPECT_FALSE(services.buttons[2].hasImage);
    EXPECT_TRUE(services.buttons[0].hasImage && services.buttons[4].hasImage);
    EXPECT_EQ(services.buttons[1].record.reserved[0], 1);  // a drop-down arrow
    std::vector<int> entries;
    // Packs button key and item id into one number: key 11 with item 1104 gives 111104.
    for (const auto& [key, item] : services.menuItems) entries.push_back(key * 10000 + item.itemId);
    // Seven entries belong to key 11 and six to key 17. 170000 - 1 is key 17 with item id -1.
    EXPECT_EQ(entries, (std::vector<int>{111100, 111101, 111102, 111103, 111104, 111106, 111107, 171701, 170000 - 1,
                                         171703, 171704, 171705, 171799}));
    // A bar that takes one button: the rest stay out, the drop-down entries are still offered.
    services.ClearToolBarRecord();
    services.buttonLimit = 1;
    digits->BuildToolBar();
    EXPECT_EQ(keys(), (std::vector<std::pair<int, int>>{{10, 2}}));
    // The same 13 entries as on the full bar, although buttons 11 and 17, which they belong to,
    // were not taken.
    EXPECT_EQ(services.menuItems.size(), 13u);
}

}  // namespace
}  // namespace digits_test
