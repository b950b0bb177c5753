// What the user does to a histogram: the tool bar and its options menu, keys, presses and drags found by
// the hit test, double clicks and removing data.
#include <string>
#include <vector>

#include "histogram_test_support.h"
#include "platform/gui/dialog.h"

namespace histogram_test {
namespace {

namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

// A display with no inputs, opened at 450 by 300 by the base's SetUp, and readers for what it told
// its recording services: buttons, menu entries, checks and log lines. Tests call the display
// directly, then compare its public fields with those records. The records add up over a test, so
// a later count includes the earlier calls.
class HistogramTools : public HistogramFixture {
protected:
    // The dialog hook goes first: the double click test's hook holds references to that test's
    // locals, which are gone by now, so no dialog may reach it while the display is destroyed.
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        HistogramFixture::TearDown();
    }
    // A record of type 3 is listed as -3 whatever its key, so that its place in the order is
    // compared along with the real keys.
    std::vector<int> ButtonKeys() const {
        std::vector<int> keys;
        for (const auto& b : services.buttons) keys.push_back(b.record.type == 3 ? -3 : b.record.key);
        return keys;
    }
    // Only the entries that belong to button 12, the last one of the full bar, in the order the
    // container holds them.
    std::vector<int> Entries() const {
        std::vector<int> ids;
        for (const auto& [key, e] : services.menuItems)
            if (key == 12) ids.push_back(e.itemId);
        return ids;
    }
    // Looking up with [] adds a missing entry as 0, which is why this is not const: 0 means either
    // unchecked or never set.
    int Checked(int item) { return services.menuChecks[{12, item}]; }
    // Reopens the display with the host's bar taking at most `limit` buttons.
    void Reopen(int limit) {
        // The old display goes before the lists are emptied, so that they hold only what the new
        // one registers.
        histogram.reset();
        services.buttons.clear();
        services.menuItems.clear();
        // Must be set before Initialize, which adds the buttons and the menu.
        services.buttonLimit = limit;
        histogram = std::make_unique<TestHistogram>();
        Rect area{0, 0, 450, 300};
        ASSERT_EQ(histogram->Initialize(&services, &GetAppearanceManager(), &area, window.get(), nullptr, 0), 0);
        services.display = histogram.get();
    }
    // Logged needs the whole line; this one serves calls whose arguments the test leaves open,
    // such as SetInputID.
    int CountLogged(const std::string& prefix) const { return display_test::CountLogged(log, prefix); }

    // The values are not negative, which the tick label test needs for its first drag, and 2.5
    // comes twice.
    Source a{u"Probe", kTime, kTemperature, {{0, 1.5}, {1, 2.5}, {2, 2.5}, {3, 4.5}}};
    // Its unit differs from that of the first source, so the two get a pane each even with
    // overlays on.
    Source b{u"Gauge", kTime, kPressure, {{0, 10}, {1, 12}, {2, 12}}};
};

TEST_F(HistogramTools, HistogramToolBarButtonsAndMenuInOrderAndARefusedButtonEndsTheList) {
    EXPECT_EQ(ButtonKeys(), (std::vector<int>{1, 3, 4, 2, 8, 6, 5, 9, -3, 11, 12}));
    EXPECT_EQ(Entries(), (std::vector<int>{1218, -1, 1200, 1201, 1202, 1207, -1, 1204, 1205, -1, 1214, 1215}));
    EXPECT_EQ(services.buttons.back().record.reserved[0], 1);  // the drop-down's flag
    for (const auto& button : services.buttons)
        if (button.record.type != 3) {
            EXPECT_TRUE(button.hasImage) << button.record.key;
        }
    // The checks after Initialize: stacked bars, run colours, overlays on, one pane each.
    EXPECT_EQ(Checked(1200), 1);
    EXPECT_EQ(Checked(1201), 0);
    EXPECT_EQ(Checked(1207), 1);
    EXPECT_EQ(Checked(1214), 0);
    EXPECT_EQ(Checked(1215), 1);
    EXPECT_EQ(services.buttonStates[2], 0);

    // Four of the eleven buttons fit. Button 12 is never reached, so its menu stays empty as well.
    ASSERT_NO_FATAL_FAILURE(Reopen(4));
    EXPECT_EQ(ButtonKeys(), (std::vector<int>{1, 3, 4, 2}));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(HistogramTools, HistogramToolBarBinWidthCommands) {
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    // Set by hand so that the result is known whatever width the data gave: 0.5 doubled is 1.0.
    in.binWidth = 0.5;
    histogram->ToolBarCommand(1204, 0);
    EXPECT_EQ(in.binWidth, 1.0);
    EXPECT_TRUE(in.hasBins);  // counted again at once, for the count axis

    // Half of 1.0 is 0.5, not a whole number: the command is refused with a beep and a message,
    // and the width stays.
    in.settings.wholeNumberBins = true;
    histogram->ToolBarCommand(1205, 0);
    EXPECT_EQ(in.binWidth, 1.0);
    EXPECT_EQ(histogram->beeps, 1);
    EXPECT_EQ(Messages(histogram_texts::kTextWholeNumberBins), 1);

    // With the flag off again, only the resolution can stop the next command. Half of 0.15 is
    // 0.075, which is raised to 0.1, so here the width does change although the display beeps.
    in.settings.wholeNumberBins = false;
    in.binWidth = 0.15;  // halved below the resolution 0.1
    histogram->ToolBarCommand(1205, 0);
    EXPECT_DOUBLE_EQ(in.binWidth, 0.1);
    EXPECT_EQ(histogram->beeps, 2);
    EXPECT_EQ(Messages(histogram_texts::kTextBelowResolution), 1);
}

TEST_F(HistogramTools, HistogramToolBarLayoutCommandsAndChecksFollowTheState) {
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(histogram->paneCount, 2);
    histogram->ToolBarCommand(1214, 0);
    EXPECT_EQ(histogram->singlePane, 1);
    EXPECT_EQ(Checked(1214), 1);
    EXPECT_EQ(histogram->inputs[0].plotRect.top, histogram->inputs[1].plotRect.top);
    histogram->ToolBarCommand(1214, 0);
    EXPECT_EQ(Checked(1214), 0);
    // Pixels grow downwards: the first pane ends above the start of the second.
    EXPECT_LT(histogram->inputs[0].plotRect.bottom, histogram->inputs[1].plotRect.top);

    // Both fields are set because the first command puts overlayMode to 0; the 2 that the second
    // command brings back can only come from the remembered mode.
    histogram->overlayMode = 2;
    histogram->lastOverlayMode = 2;
    histogram->ToolBarCommand(1215, 0);
    EXPECT_EQ(histogram->overlayMode, 0);
    EXPECT_EQ(Checked(1215), 0);
    histogram->ToolBarCommand(1215, 0);
    EXPECT_EQ(histogram->overlayMode, 2);
    EXPECT_EQ(histogram->paneCount, 2);  // the units differ
}

TEST_F(HistogramTools, HistogramKeysPanToggleAndRemove) {
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    // Read before the key changes the axis. The twentieth of the plot is taken in whole pixels
    // before it is turned into a value: 409 pixels give 20, and at 50 pixels per unit a step of
    // 0.4. Dividing by the scale first would miss the narrow tolerance.
    const double step = (in.plotRect.right - in.plotRect.left) / 20 / in.xScale, xMin = in.xMin;
    histogram->KeyDown(37, 0, 0);  // Left: the data move left, the view right
    EXPECT_NEAR(in.xMin, xMin + step, 1e-9);

    // The sign is the reverse of the x axis: for the data to go up, the visible range has to go
    // down.
    const double yStep = (in.plotRect.bottom - in.plotRect.top) / 20 / in.yScale, yMin = in.yMin;
    histogram->KeyDown(38, 0, 0);  // Up: the data move up
    EXPECT_NEAR(in.yMin, yMin - yStep, 1e-9);
    histogram->KeyDown(47, 0, 0);  // Help: the display's help
    EXPECT_EQ(Logged("svc:ShowHelp(" + DisplayBase::LoadText(histogram_texts::kTextHelpFile).ToUtf8() + ",0)"), 1);

    // The character comes in the second argument, with key code 0. Only the t switches the toggle;
    // the x must leave it as it is.
    histogram->KeyDown(0, u't', 0);
    EXPECT_TRUE(in.spareToggle);
    histogram->KeyDown(0, u'x', 0);
    EXPECT_TRUE(in.spareToggle);

    // Answer 2 declines and answer 1 agrees. Both keys, Delete (46) and Backspace (8), ask first,
    // and only the agreed one reaches the host, so two questions stand against one removal.
    services.scriptedAnswer = 2;
    histogram->KeyDown(46, 0, 0);
    EXPECT_EQ(Messages(histogram_texts::kTextRemoveQuestion), 1);
    EXPECT_EQ(Logged("svc:RemoveInputData"), 0);
    services.scriptedAnswer = 1;
    histogram->KeyDown(8, 0, 0);
    EXPECT_EQ(Messages(histogram_texts::kTextRemoveQuestion), 2);
    EXPECT_EQ(Logged("svc:RemoveInputData"), 1);
}

// A table over two panes with a legend, a note and a tool with its second point.
TEST_F(HistogramTools, HistogramHitTestKindsAreasAndCursors) {
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    Paint();
    HistogramInput& top = histogram->inputs[0];
    HistogramInput& low = histogram->inputs[1];
    histogram->MakeActive(top);
    const Point centre = DisplayBase::RectCenter(top.plotRect);
    // The points differ in x and in y, so that the vertical line at the second point and the
    // horizontal one at the first both have a length that can be hit.
    histogram->ToolOn(top, centre.x - 40, centre.y);
    histogram->SetSecondPoint(top, centre.x + 40, centre.y - 30);
    low.settings.notesShown = true;
    const Point lc = DisplayBase::RectCenter(low.plotRect);
    GraphNote* note = histogram->CreateNote(&low.notes, histogram->XValue(low, lc.x - 60), histogram->YValue(low, lc.y),
                                            lc.x - 60, lc.y, low.plotRect, WString(u"Note"), false);
    // Stops the test here, as the next lines read through the pointer.
    ASSERT_NE(note, nullptr);
    const Rect box = note->box;
    // The tool and the note were added after the first painting. The legend's box and the tool's
    // pixels are read only after this one, so that they match what is on the screen.
    Paint();
    const Rect legend = low.settings.legendRect;
    struct Row {
        Point at;
        int kind, area, cursor;
        HistogramInput* input;
    };
    const Point a1 = top.toolPx[0], a2 = top.toolPx[1];
    // Each row gives a place and the kind, area, cursor and input expected there. Several places
    // lie a few pixels off their target, so the reach of the hit test is covered too. The first
    // point's own lines are hit left of it and near the top of the plot, away from the second
    // point.
    const Row rows[] = {
        {{a2.x + 3, a2.y + 2}, 13, 1, 30020, &top},
        {{a2.x, (a1.y + a2.y) / 2}, 14, 1, 30020, &top},
        {{(a1.x + a2.x) / 2 - 10, a1.y}, 15, 1, 30020, &top},
        {{a1.x - 20, a1.y + 3}, 12, 0, 30026, &top},
        {{a1.x + 1, top.plotRect.top + 20}, 11, 0, 30026, &top},
        {{note->anchorPx.x, note->anchorPx.y}, 19, 11, 30022, &low},
        {{(box.left + box.right) / 2, (box.top + box.bottom) / 2}, 20, 11, 30026, &low},
        {{(legend.left + legend.right) / 2, (legend.top + legend.bottom) / 2}, 2, 10, 30021, &low},
        {{legend.left - 3, (legend.top + legend.bottom) / 2}, 16, 9, 30026, &low},
        {{low.plotRect.right - 3, low.plotRect.top + 40}, 1, 14, 30026, &low},
    };
    for (const Row& r : rows) {
        const HistogramDisplay::Hit hit = histogram->HitTest(r.at.x, r.at.y);
        EXPECT_EQ(hit.kind, r.kind) << r.at.x << "," << r.at.y;
        EXPECT_EQ(hit.area, r.area) << r.kind;
        EXPECT_EQ(hit.input, r.input) << r.kind;
        // HitTest is asked directly for the first three answers; the cursor is set only by a move,
        // here with no button held.
        histogram->MouseMove(0, r.at.x, r.at.y);
        EXPECT_EQ(histogram->Cursor(), r.cursor) << r.kind;
    }
}

TEST_F(HistogramTools, HistogramHitTestAPaneDraggedOntoAnotherReordersTheInputs) {
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    Paint();
    // This names the second slot, not the source in it. After the reorder the slot holds the other
    // source, so the end of the test compares data handles by position.
    HistogramInput& low = histogram->inputs[1];
    const Rect target = histogram->inputs[0].plotRect;
    const int x = (low.plotRect.left + low.plotRect.right) / 2;
    // The right button on a pane only makes its input active.
    histogram->MakeActive(histogram->inputs[0]);
    histogram->MouseButton(2, 1, 0, x, (low.plotRect.top + low.plotRect.bottom) / 2);
    EXPECT_EQ(histogram->activeInput, &low);
    EXPECT_EQ(histogram->dragMode, 0);
    histogram->MouseButton(1, 1, 0, x, low.plotRect.top + 2);
    ASSERT_EQ(histogram->dragMode, 1);
    // The release counts by where it lies: 30 pixels inside the upper pane, so the dragged input
    // takes that pane's slot.
    histogram->MouseMove(0, x, target.top + 30);
    histogram->MouseButton(1, 0, 0, x, target.top + 30);
    EXPECT_EQ(histogram->inputs[0].dataHandle, &b.handle);
    EXPECT_EQ(histogram->inputs[1].dataHandle, &a.handle);
    // One call for each of the two inputs, as both changed their position.
    EXPECT_EQ(CountLogged("svc:SetInputID("), 2);
    EXPECT_EQ(histogram->dragMode, 0);
}

TEST_F(HistogramTools, HistogramHitTestASecondPointReleasedNearTheFirstGoes) {
    ASSERT_EQ(Add(a), 0);
    Paint();
    HistogramInput& in = histogram->inputs[0];
    const Point c = DisplayBase::RectCenter(in.plotRect);
    // The limit lies between the two offsets: released 11 pixels from the first point the second
    // one goes, at 13 it stays.
    for (const auto& [offset, stays] : {std::pair{11, false}, std::pair{13, true}}) {
        // The second round would otherwise start with the tool left on by the first.
        if (in.toolActive) histogram->ToolOff(in);
        histogram->ToolOn(in, c.x, c.y);
        const Point p = in.toolPx[0];
        // A press on a corner of the box around the first point makes the second point there.
        histogram->MouseButton(1, 1, 0, p.x + 12, p.y + 12);
        ASSERT_EQ(histogram->dragMode, 13);
        ASSERT_TRUE(in.secondPointSet);
        // The point keeps its distance from the pointer (its pixel is rounded from its value).
        const int grip = p.x + 12 - in.toolPx[1].x;
        histogram->MouseMove(0, p.x + offset + grip, p.y);
        histogram->MouseButton(1, 0, 0, p.x + offset + grip, p.y);
        EXPECT_EQ(in.secondPointSet, stays) << offset;
        // Without a second point one of the two layers holds 4; with it neither does.
        EXPECT_EQ(in.toolLayers[0] != 4 && in.toolLayers[1] != 4, stays) << offset;
    }
}

// Dragging the x tick labels stretches the axis about its minimum (its values are not negative): the value
// under the press follows the pointer. With zero inside the range, zero stays where it was.
TEST_F(HistogramTools, HistogramHitTestTickLabelsStretchTheirAxis) {
    ASSERT_EQ(Add(a), 0);
    Paint();
    HistogramInput& in = histogram->inputs[0];
    ASSERT_GE(in.xMin, 0);
    // On the cached label right of the middle.
    ASSERT_GT(in.xLabelCount, 2);
    const Rect label = in.xLabels[in.xLabelCount * 2 / 3];
    const int y = (label.top + label.bottom) / 2;
    const int from = (label.left + label.right) / 2, to = from - 40;
    ASSERT_EQ(histogram->HitTest(from, y).kind, 7);
    ASSERT_EQ(histogram->HitTest(from, y).area, 4);
    ASSERT_NE(histogram->HitTest(label.right + 12, y).kind, 7);  // between the labels: no label
    // Both are read before the drag, which changes the scale they depend on.
    const double xMin = in.xMin, value = histogram->XValue(in, from);
    histogram->MouseButton(1, 1, 0, from, y);
    histogram->MouseMove(0, to, y);
    histogram->MouseButton(1, 0, 0, to, y);
    EXPECT_EQ(in.xMin, xMin);
    // The tolerance is one and a half pixels, turned into a value with the scale after the drag.
    EXPECT_NEAR(histogram->XValue(in, to), value, 1.5 / in.xScale);
    EXPECT_FALSE(in.settings.autoscaleOn);

    // The range is written straight into the input, so Recompute has to derive the scale from it
    // and Paint has to place the labels again before they are searched.
    in.xMin = -4, in.xMax = 6;
    histogram->Recompute(in);
    Paint();
    const int zero = histogram->XPixel(in, 0);
    int at = 0, labelY = 0;  // the middle of the label of 3
    // Which index holds the 3 depends on the tick step, so each label's middle is turned back into
    // a value and taken when within 0.3 of 3. If none fits, the position stays 0 and the check
    // below stops the test.
    for (int k = 0; k < in.xLabelCount; ++k) {
        const int middle = (in.xLabels[k].left + in.xLabels[k].right) / 2;
        if (std::abs(histogram->XValue(in, middle) - 3) < 0.3)
            at = middle, labelY = (in.xLabels[k].top + in.xLabels[k].bottom) / 2;
    }
    ASSERT_NE(at, 0);
    ASSERT_EQ(histogram->HitTest(at, labelY).kind, 7);
    const double pressed = histogram->XValue(in, at);
    histogram->MouseButton(1, 1, 0, at, labelY);
    histogram->MouseMove(0, at + 30, labelY);
    histogram->MouseButton(1, 0, 0, at + 30, labelY);
    EXPECT_NEAR(histogram->XPixel(in, 0), zero, 1);
    EXPECT_NEAR(histogram->XValue(in, at + 30), pressed, 1.5 / in.xScale);
}

// The legend dragged by its body: its place is kept as fractions of the plot, its right edge and top.
TEST_F(HistogramTools, HistogramHitTestTheLegendMovesAndKeepsItsPlace) {
    ASSERT_EQ(Add(a), 0);
    Paint();
    HistogramInput& in = histogram->inputs[0];
    // Copies, since the drag and the later painting move the originals.
    const Rect legend = in.settings.legendRect;
    const Rect plot = in.plotRect;
    const int x = legend.left - 3, y = (legend.top + legend.bottom) / 2;  // beside the rows: the legend itself
    ASSERT_EQ(histogram->HitTest(x, y).kind, 16);
    histogram->MouseButton(1, 1, 0, x, y);
    histogram->MouseMove(0, x - 100, y + 60);
    histogram->MouseButton(1, 0, 0, x - 100, y + 60);
    // Kept as doubles so that the divisions give fractions: in a plot 400 wide, a right edge 390
    // from the left dragged by -100 is kept as 290 / 400 = 0.725. The tolerances are two pixels in
    // the same measure.
    const double w = plot.right - plot.left, h = plot.bottom - plot.top;
    EXPECT_NEAR(in.settings.legendRight, (legend.right - 100 - plot.left) / w, 2 / w);
    EXPECT_NEAR(in.settings.legendTop, (legend.top + 60 - plot.top) / h, 2 / h);
    // The legend is placed anew from the kept fractions, so the pixels checked next show that its
    // place survives a painting.
    Paint();
    EXPECT_NEAR(in.settings.legendRect.left, legend.left - 100, 2);
    EXPECT_NEAR(in.settings.legendRect.top, legend.top + 60, 2);
}

TEST_F(HistogramTools, HistogramHitTestDoubleClicksOpenThePageOfThePlace) {
    ASSERT_EQ(Add(a), 0);
    Paint();
    HistogramInput& in = histogram->inputs[0];
    std::vector<int> contexts;
    // Runs while a dialog is open, when CurrentDialog still tells its page, and cancels it at once
    // so that the double click returns instead of waiting for a person.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        contexts.push_back(histogram->CurrentDialog());
        d.EndDialog(gui::IDCANCEL);
    });
    // The edge of the axis band that faces the plot, on whichever side the labels stand.
    const int axisY = in.xLabelsAbove ? in.xAxisRect.bottom : in.xAxisRect.top;
    const int x = (in.plotRect.left + in.plotRect.right) / 2;
    // With flag 0x40 nothing opens. This comes first, while the list is still empty.
    histogram->MouseDoubleClick(0x40, x, axisY);
    EXPECT_TRUE(contexts.empty());
    histogram->MouseDoubleClick(0, x, axisY);                               // an axis: the axes page
    histogram->MouseDoubleClick(0, x, (in.plotRect.top + axisY) / 2 - 20);  // the plot: the first page
    EXPECT_EQ(contexts, (std::vector<int>{14, 6}));
    EXPECT_EQ(histogram->CurrentDialog(), 0);
}

TEST_F(HistogramTools, DropsOnTheAxisBandsSetOrReplaceData) {
    ASSERT_EQ(Add(a), 0);
    // The same source name and unit as the first input, so that one pane holds two inputs when the
    // value axis gets its drop.
    Source c{u"Probe", kTime, kTemperature, {{0, 3}}};
    ASSERT_EQ(Add(c), 1);  // overlaid: same source and unit
    ASSERT_EQ(histogram->paneCount, 1);
    Paint();
    HistogramInput& in = histogram->inputs[0];
    DataDropRecord record{};
    record.kind = 3;
    const int x = (in.plotRect.left + in.plotRect.right) / 2;
    const int axisY = in.xLabelsAbove ? in.xAxisRect.bottom : in.xAxisRect.top;
    // On the x axis the dropped data become the independent data; no input is added or removed.
    histogram->DragDrop(x, axisY, DragPhase::Drop, &record);
    EXPECT_EQ(Logged("svc:SetIndependentData"), 1);
    const int axisX = in.yLabelsRight ? in.yAxisRect.left : in.yAxisRect.right;
    // On the y axis the drop takes the place of the whole pane: of its two overlaid inputs one is
    // removed and the other replaced.
    histogram->DragDrop(axisX, (in.plotRect.top + in.plotRect.bottom) / 2 - 30, DragPhase::Drop, &record);
    EXPECT_EQ(Logged("svc:RemoveInputData"), 1);
    EXPECT_EQ(Logged("svc:ReplaceInputData"), 1);
    // Inside the plot, away from both axes, the same record adds an input.
    histogram->DragDrop(x, (in.plotRect.top + axisY) / 2 - 20, DragPhase::Drop, &record);
    EXPECT_EQ(Logged("svc:AddInputData(3)"), 1);
}

}  // namespace
}  // namespace histogram_test
