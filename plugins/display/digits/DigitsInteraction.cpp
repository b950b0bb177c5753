// The Digits display's interaction: hit tests, choosing and moving inputs with the mouse, browsing
// samples with the keys, drops, the tool bar and its commands, and the saved state and defaults.
#include <algorithm>
#include <iterator>
#include <memory>

#include "DigitDisplay.h"
#include "DigitsTexts.h"
#include "base/TaggedFile.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace dt = digits_texts;
namespace gui = platform::gui;
using platform::Rect;

namespace {
// Both edges count as inside, so a rectangle of zero height still matches one row of points. A
// left of kNotPlaced rules the rectangle out.
bool Inside(const Rect& r, int x, int y) {
    return r.left != kNotPlaced && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
constexpr int kCursorMove = 30026, kCursorPlain = 30021;

}  // namespace

// ---------------------------------------------------------------- hit test and mouse

bool DigitDisplay::HitTest(int, int x, int y) {
    // The answer is left in hit, which is reset first so that no input from an earlier test
    // survives. The kind steers the mouse: 1 can be dragged to another position, 2 leaves the
    // cursor alone. The zone steers drops: 0 is the header, 1 and 2 are names, 3 and 4 are not
    // drop targets of their own.
    hit = DigitHit{};
    hit.rect = {area.left + 2, area.top + 2, area.right - 2, area.bottom - 2};
    // Slot 0 is prepared and laid out even before an input is added, so it is tested when
    // inputCount is 0.
    const int n = std::max(inputCount, 1);
    for (int k = 0; k < n; ++k) {
        DigitInput& in = inputs[k];
        for (int i = 0; i < in.measurementCount && i < kDigitsMaxMeasurements; ++i) {
            const DigitCell& c = in.cells[i];
            if (c.value.left != kNotPlaced) {
                // Only the interior and the left and right edges count as a hit on the value; a
                // point on the top or bottom edge goes on to the tests below.
                const int edge = HitTestRectEdge(c.value, 6, x, y);
                if (edge == RectHit::Inside || edge == RectHit::Left || edge == RectHit::Right) {
                    hit.input = &in, hit.measurement = i, hit.rect = c.value;
                    hit.kind = edge == RectHit::Inside ? 0 : 3;
                    hit.zone = 3;
                    return true;
                }
            }
            if (Inside(c.name, x, y)) {
                hit.input = &in, hit.measurement = i, hit.rect = c.nameBand;
                hit.kind = 2;
                // Zone 1 makes a drop set the independent data. It is the name of measurement 0,
                // or that of measurement 1 when only the latter has a placed value. With cell 0
                // unplaced and cell 1 placed, names 0 and 1 give zone 1 and name 2 gives zone 2.
                hit.zone =
                    i == 0 || (i == 1 && c.value.left != kNotPlaced && in.cells[0].value.left == kNotPlaced) ? 1 : 2;
                return true;
            }
            if (Inside(c.nameBand, x, y) || Inside(c.units, x, y)) {
                hit.input = &in, hit.measurement = i, hit.rect = c.nameBand;
                hit.kind = 0, hit.zone = 3;
            }
        }
        // Dragging needs a second position to go to, so with a single input the point passes on to
        // the header test, which gives kind 2 instead of 1.
        if (inputCount >= 2 && (Inside(in.sourceRect, x, y) || Inside(in.runRect, x, y))) {
            hit.input = &in, hit.rect = in.headerRect, hit.kind = 1, hit.zone = 0;
            return true;
        }
        // Inside accepts its edges, so the height is checked too: a header with top and bottom
        // both 10 would otherwise catch points at y 10.
        if (Inside(in.headerRect, x, y) && in.headerRect.bottom > in.headerRect.top) {
            hit.input = &in, hit.rect = in.headerRect, hit.kind = 2, hit.zone = 0;
            return true;
        }
        // The whole area comes last for each input, because tested earlier it would hide the cells
        // and header lying in it.
        if (Inside(in.area, x, y)) {
            hit.input = &in, hit.rect = in.area, hit.kind = 0, hit.zone = 4;
            return true;
        }
    }
    return false;
}

// A drag follows the mouse only along the direction in which inputs are stacked; the other
// coordinate stays at the press point. Without a drag, the hit test picks the cursor.
DigitDisplay::HRESULT DigitDisplay::MouseMove(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    if (mouseDown && draggingKind == 1) {
        if (stackVertically)
            MoveTrackingRect(pressPoint.x, y);
        else
            MoveTrackingRect(x, pressPoint.y);
        dragOrigin = {stackVertically ? pressPoint.x : x, stackVertically ? y : pressPoint.y};
    } else if (HitTest(flags, x, y) && hit.kind == 1) {
        SetCursorShape(kCursorMove);
    } else if (hit.kind != 2) {
        // The condition before this one has already run HitTest, so hit.kind belongs to the
        // current point even when nothing was found.
        SetCursorShape(kCursorPlain);
    }
    UnlockDC();
    return 0;
}

// Button 1 selects on press and may start a drag, which its release completes by moving the input.
// Other buttons only select on press.
DigitDisplay::HRESULT DigitDisplay::MouseButton(int32_t button, int32_t down, int32_t flags, int32_t x, int32_t y) {
    LockDC();
    if (button == 1 && down) {
        mouseDown = true;
        const bool found = HitTest(flags, x, y);
        pressPoint = {x, y};
        dragOrigin = pressPoint;
        draggingKind = 0;
        if (found && hit.input && hit.input != activeInput) SetActiveInput(*hit.input);
        // An input with an active selection never starts a drag: draggingKind keeps the 0 set
        // above, so the release moves nothing.
        if (!(found && hit.input && hit.input->selectionActive)) {
            draggingKind = found ? hit.kind : 0;
            // The hit input has been made active above, so the tracked rectangle is that of the
            // input under the mouse.
            if (draggingKind == 1 && activeInput) {
                const Rect& a = activeInput->area;
                BeginTracking({a.left + 2, a.top + 2, a.right - 2, a.bottom - 2}, area);
            }
        }
    } else if (button == 1) {
        mouseDown = false;
        if (draggingKind == 1 && activeInput) {
            DrawTrackingRect();
            // The point of release is tested afresh; let go over the same input or outside them
            // all, the drag changes nothing.
            if (HitTest(flags, x, y) && hit.input && hit.input != activeInput && inputCount >= 2) {
                // The target position is copied before the slots move, as hit.input points to a
                // slot and not to a particular input. Dragging index 0 onto 2 calls
                // MoveActiveSlot(0, 2) and then activates inputs[2].
                const int to = hit.input->index;
                MoveActiveSlot(activeInput->index, to);
                // After the move the old pointer may refer to a slot with other content; null
                // keeps SetActiveInput from clearing a frame there.
                activeInput = nullptr;
                SetActiveInput(inputs[to]);
                Layout();
                InvalidateRect(area);
            }
        }
        draggingKind = 0;
    } else if (down) {
        if (HitTest(flags, x, y) && hit.input && hit.input != activeInput) SetActiveInput(*hit.input);
    }
    UnlockDC();
    return 0;
}

// Opens the settings unless the point is on a draggable header, flag 0x40 is set, or the click has
// just activated an input with a selection. A click that hits nothing also opens them. The drawing
// lock is released before EditSettings runs.
DigitDisplay::HRESULT DigitDisplay::MouseDoubleClick(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    const bool found = HitTest(flags, x, y);
    UnlockDC();
    if (found) {
        if (hit.input && hit.input != activeInput) {
            LockDC();
            SetActiveInput(*hit.input);
            UnlockDC();
            if (hit.input->selectionActive) return 0;
        }
        if (hit.kind == 1 || (flags & 0x40)) return 0;
    } else if (flags & 0x40) {
        return 0;
    }
    EditSettings(0);
    return 0;
}

// ---------------------------------------------------------------- keys

DigitDisplay::HRESULT DigitDisplay::KeyDown(int32_t key, int32_t, int32_t) {
    // Browsing keeps shownIndex between 0 and sampleCount - 1, or at 0 without samples, and each
    // browsing key turns followLatest off. Keys not handled here leave before the repaint.
    if (!activeInput) return 0;
    DigitInput& in = *activeInput;
    switch (key) {
        case gui::VK_BACK:
        case gui::VK_DELETE:
            // The keys obey the same switch as the tool bar button. The return skips the code
            // below, as the removal may have changed the active input.
            if (buttonRemove) RemoveActiveInput();
            return 0;
        case gui::VK_PRIOR:
        case gui::VK_UP:
            in.followLatest = 0;
            // Also pulls an index beyond the end back into range. With 3 samples, index 1 becomes
            // 2, and the next press beeps and stays at 2; with none it beeps and stays at 0.
            if (in.shownIndex + 1 >= in.sampleCount) {
                Beep();
                in.shownIndex = in.sampleCount > 0 ? in.sampleCount - 1 : 0;
            } else {
                ++in.shownIndex;
            }
            break;
        case gui::VK_NEXT:
        case gui::VK_DOWN:
            in.followLatest = 0;
            if (in.shownIndex == 0)
                Beep();
            else
                --in.shownIndex;
            break;
        case gui::VK_END:
            in.followLatest = 0;
            in.shownIndex = in.sampleCount > 0 ? in.sampleCount - 1 : 0;
            break;
        case gui::VK_HOME:
            in.followLatest = 0;
            in.shownIndex = 0;
            break;
        case gui::VK_HELP: ShowHelp(); break;
        default: return 0;
    }
    if (activeInput) {
        UpdateToolBar(*activeInput);
        // Only value cells that have been laid out are repainted, as browsing changes nothing else
        // in the input's area.
        for (const DigitCell& c : activeInput->cells)
            if (c.value.left != kNotPlaced) InvalidateRect(c.value);
    }
    return 0;
}

// Asks first, then has the host remove the data by handle; the slot is not released here. Answer 1
// confirms and returns 0, while answer 2 returns 1 and leaves the input alone. Without an active
// input the result is 0 as well.
int DigitDisplay::RemoveActiveInput() {
    if (!activeInput) return 0;
    MessageOptions rec{};
    LoadText(dt::kTextRemoveDetail).CopyTo(rec.detail, 256);
    LoadText(dt::kTextRemoveButton).CopyTo(rec.button1, 128);
    LoadText(dt::kTextCancelButton).CopyTo(rec.button2, 128);
    rec.answer = 1;
    ShowMessageById(dt::kTextRemoveQuestion, 4, &rec, 0);
    if (rec.answer != 1) return rec.answer - 1;
    if (services) services->RemoveInputData(activeInput->handle);
    return 0;
}

void DigitDisplay::ShowHelp() {
    if (services) services->ShowHelp(LoadText(dt::kTextHelpFile).c_str(), CurrentDialog());
}

// ---------------------------------------------------------------- drops

DigitDisplay::HRESULT DigitDisplay::DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) {
    // Phases 1 and 2 show the target, 3 takes the marker away and 4 carries out the drop.
    LockDC();
    // The input count is checked first, so the prepared but empty slot 0 is never a target. When
    // aimed is false hit may be stale and must not be read.
    const bool aimed = inputCount > 0 && HitTest(0, x, y) && hit.input && hit.zone <= 2;
    const Rect feedback = aimed ? hit.rect : Rect{area.left + 2, area.top + 2, area.right - 2, area.bottom - 2};
    if (phase == 1 || phase == 2) {
        if (phase == 1) markerRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        MoveMarker(feedback);
    } else if (phase == 3) {
        EraseMarker();
    } else if (phase == 4) {
        // The marker goes before the host is called, since new data can change the layout beneath
        // it.
        EraseMarker();
        if (services && record) {
            // Zone 1 sets the independent data, zones 0 and 2 replace the input's data, and a drop
            // anywhere else adds an input.
            if (aimed && hit.zone == 1)
                services->SetIndependentData(hit.input->handle, *record);
            else if (aimed)
                services->ReplaceInputData(hit.input->handle, *record);
            else
                services->AddInputData(*record);
        }
    }
    // A null region removes the clipping from the device context, so later drawing is not cut off.
    if (dc) dc->SelectClipRgn(nullptr);
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- tool bar

int DigitDisplay::BuildToolBar() {
    if (!services) return 0;
    // Each row starts with its enabling flag, followed by the command number that ToolBarCommand
    // receives.
    const ToolBarButton buttons[] = {
        {buttonIndependent, 10, 2, dt::kTextIndependentName, dt::kTextIndependentTip, 30016, 0},
        {buttonStatistics, 11, 1, dt::kTextStatisticsName, dt::kTextStatisticsTip, 30008, 1},
        {buttonHost, 0, 3, 0, 0, 0, 0},
        {buttonRemove, 16, 0, dt::kTextRemoveName, dt::kTextRemoveTip, 30006, 0},
        {buttonProperties, 17, 1, dt::kTextOptionsName, dt::kTextOptionsTip, 202, 1},
    };
    AddButtons(buttons);
    if (buttonStatistics) {
        // Ids 1100 to 1104 less 1100 are indexes into statistic; UpdateToolBar and ToolBarCommand
        // both compute with that, so the order here must match the array.
        const std::pair<int, unsigned> entries[] = {{1100, dt::kTextMenuMinimum},   {1101, dt::kTextMenuMaximum},
                                                    {1102, dt::kTextMenuMean},      {1103, dt::kTextMenuDeviation},
                                                    {1104, dt::kTextMenuCount},     {1106, dt::kTextMenuNoStatistics},
                                                    {1107, dt::kTextMenuApplyToAll}};
        for (auto [id, text] : entries) services->AddToolBarMenuItem(11, MenuEntry(id, text, false));
    }
    if (buttonProperties) {
        const std::pair<int, unsigned> entries[] = {{1701, dt::kTextMenuFollowLatest}, {-1, 0},
                                                    {1703, dt::kTextMenuMoreDigits},   {1704, dt::kTextMenuFewerDigits},
                                                    {1705, dt::kTextMenuSourceFormat}, {1799, dt::kTextMenuApplyToAll}};
        for (auto [id, text] : entries) services->AddToolBarMenuItem(17, MenuEntry(id, text, false));
    }
    return 0;
}

// Copies the input's state to the host's buttons and menus, skipping those not enabled. Remove and
// properties are reset to 0 because they trigger an action and hold no state.
void DigitDisplay::UpdateToolBar(DigitInput& in) {
    if (!services) return;
    if (buttonIndependent) services->SetToolBarButtonState(10, in.options.showIndependent);
    if (buttonRemove) services->SetToolBarButtonState(16, 0);
    if (buttonStatistics) {
        services->SetToolBarButtonState(11, statisticsMode);
        for (int i = 0; i < 5; ++i) services->CheckToolBarMenuItem(11, 1100 + i, in.statistic[i]);
        services->CheckToolBarMenuItem(11, 1107, statisticForAll);
    }
    if (buttonProperties) {
        services->SetToolBarButtonState(17, 0);
        services->CheckToolBarMenuItem(17, 1701, in.followLatest);
        services->CheckToolBarMenuItem(17, 1702, in.options.reservedFlag);
        services->CheckToolBarMenuItem(17, 1799, optionsForAll);
    }
}

// Covers the slots in use, or slot 0 when there are none. An input without a measurement of kind 1
// gets timeNotation 0, and the font is looked up for each slot from the copied flag.
void DigitDisplay::ApplyOptionsToAll(const DigitOptions& options) {
    const int n = std::max(inputCount, 1);
    for (int i = 0; i < n; ++i) {
        DigitInput& in = inputs[i];
        in.options = options;
        in.options.timeNotation = HasMeasurementOfKind(in, 1) ? options.timeNotation : 0;
        in.options.valueFont = FontFor(in.options.useDigitFont);
    }
}

void DigitDisplay::SetStatisticForAll() {
    if (!activeInput) return;
    for (int i = 0; i < std::max(inputCount, 1); ++i)
        std::copy(std::begin(activeInput->statistic), std::end(activeInput->statistic), inputs[i].statistic);
}

// Saves the options before hiding the units. A second call without LeaveCountMode between would
// save the altered options and lose the former showUnits.
void DigitDisplay::EnterCountMode() {
    if (!activeInput) return;
    auto enter = [](DigitInput& in) {
        in.savedOptions = in.options;
        in.optionsSaved = 1;
        in.options.showUnits = 0;
    };
    if (statisticForAll)
        for (int i = 0; i < std::max(inputCount, 1); ++i) enter(inputs[i]);
    else
        enter(*activeInput);
}

// Walks all slots and not just the active one, since statisticForAll may have been switched after
// the options were saved; optionsSaved tells which to restore. Other option changes made meanwhile
// are replaced by the saved copy.
void DigitDisplay::LeaveCountMode() {
    for (DigitInput& in : inputs)
        if (in.optionsSaved) {
            in.options = in.savedOptions;
            in.options.valueFont = FontFor(in.options.useDigitFont);
            in.optionsSaved = 0;
        }
}

DigitDisplay::HRESULT DigitDisplay::ToolBarCommand(int32_t command, int32_t) {
    if (!activeInput) return 0;
    DigitInput& in = *activeInput;
    auto apply = [&] {
        if (optionsForAll) ApplyOptionsToAll(in.options);
    };
    // The inputs whose formats a digits command changes, and from which measurement.
    auto eachFormat = [&](auto&& change) {
        // Formats lie outside DigitOptions, so apply does not carry them over and this loop has to
        // visit the other inputs itself.
        const int n = optionsForAll ? std::max(inputCount, 1) : 1;
        for (int k = 0; k < n; ++k) {
            DigitInput& target = optionsForAll ? inputs[k] : in;
            // A hidden time in measurement 0 is skipped, so its digits do not change unseen. With
            // three measurements the change then reaches 1 and 2; with showIndependent on, it
            // reaches 0, 1 and 2.
            const int first = !target.options.showIndependent && target.independentIsTime ? 1 : 0;
            for (int i = first; i < target.measurementCount && i < kDigitsMaxMeasurements; ++i) change(target, i);
        }
    };
    // Commands that touch only the active input clear this, and then only its area is invalidated
    // at the end.
    bool wholeDisplay = true;
    // Read before the switch alters statistic, as the menu commands need to know whether the count
    // was chosen until now.
    const bool countBefore = in.statistic[DigitStatistic::Count] != 0;
    switch (command) {
        case 10:
            in.options.showIndependent = !in.options.showIndependent;
            apply();
            break;
        case 11:
            statisticsMode = !statisticsMode;
            // The mode needs something to show, so Maximum is chosen when no statistic is
            // selected. This comes before the count check, which reads the selection.
            if (statisticsMode && in.SelectedStatistic() < 0) {
                in.statistic[DigitStatistic::Maximum] = 1;
                if (statisticForAll) SetStatisticForAll();
            }
            if (statisticsMode && in.statistic[DigitStatistic::Count])
                EnterCountMode();
            else if (!statisticsMode && in.statistic[DigitStatistic::Count])
                LeaveCountMode();
            apply();
            wholeDisplay = false;
            break;
        case 16:
            RemoveActiveInput();
            wholeDisplay = false;
            break;
        case 17: EditSettings(0); return 0;
        case 1100:
        case 1101:
        case 1102:
        case 1103:
        case 1104:
        case 1106: {
            if (command == 1106) {
                std::fill(std::begin(in.statistic), std::end(in.statistic), 0);
                statisticsMode = 0;
            } else {
                const int k = command - 1100;
                // At most one statistic stays chosen, and choosing it again turns it off. Command
                // 1102 gives k = 2: if statistic[2] was set, on is 0 and the mode ends. The old
                // value must be read before the fill clears it.
                const uint8_t on = in.statistic[k] ? 0 : 1;
                std::fill(std::begin(in.statistic), std::end(in.statistic), 0);
                in.statistic[k] = on;
                statisticsMode = on;
            }
            // Going from the count to anything else, or switching it off, restores the saved
            // options; going from another choice to the count saves them.
            if (countBefore)
                LeaveCountMode();
            else if (in.statistic[DigitStatistic::Count])
                EnterCountMode();
            if (statisticForAll) SetStatisticForAll();
            break;
        }
        case 1107:
            statisticForAll = !statisticForAll;
            // Switching this on copies the selection at once; switching it off leaves the other
            // inputs as they are.
            if (statisticForAll) SetStatisticForAll();
            break;
        case 1701:
            in.followLatest = !in.followLatest;
            // followLatest is a field of the input and not of its options, so apply would not pass
            // it on.
            if (optionsForAll)
                for (int i = 0; i < inputCount; ++i) inputs[i].followLatest = in.followLatest;
            wholeDisplay = false;
            break;
        case 1702:
            in.options.reservedFlag = !in.options.reservedFlag;
            apply();
            break;
        case 1703:
            eachFormat([](DigitInput& t, int i) { t.formats[i].IncrementDigits(t.formats[i].GetNotation()); });
            apply();
            break;
        case 1704:
            eachFormat([](DigitInput& t, int i) { t.formats[i].DecrementDigits(t.formats[i].GetNotation()); });
            apply();
            break;
        case 1705:
            eachFormat([](DigitInput& t, int i) {
                // Without a source format there is nothing to return to, so the present format
                // stays.
                if (!t.measurements[i].numberFormat) return;
                t.formats[i] = *t.measurements[i].numberFormat;
                t.formats[i].ClearCustomized();
            });
            apply();
            break;
        case 1799:
            optionsForAll = !optionsForAll;
            apply();
            break;
        default: return 0;
    }
    // Removing may have left no active input, so the pointer is tested again, and the reference
    // taken at the start is no longer used from here on.
    if (!activeInput) return 0;
    LockDC();
    UpdateToolBar(*activeInput);
    InvalidateRect(activeInput->area);
    Layout();
    if (wholeDisplay) InvalidateRect(area);
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- saved state

void DigitDisplay::SaveDisplaySettings(TaggedFile& record) {
    SavedDigitsDisplay d;
    // The cast assigns only the part shared with the base record; the fields specific to this
    // display follow by hand.
    static_cast<SavedReadoutSettings&>(d) = SavedSettings();
    d.buttonIndependent = buttonIndependent, d.buttonStatistics = buttonStatistics, d.buttonHost = buttonHost;
    d.buttonRemove = buttonRemove, d.buttonProperties = buttonProperties;
    d.activePosition = activeInput ? activeInput->index : 0;
    WriteDigitsDisplay(record, d);
}

// The record is filled with the current settings before reading, so anything the file lacks keeps
// its value. If nothing is found activePosition becomes -1, which the caller must not use as an
// index.
void DigitDisplay::LoadDisplaySettings(TaggedFile& record, int& activePosition) {
    SavedDigitsDisplay d;
    static_cast<SavedReadoutSettings&>(d) = SavedSettings();
    d.buttonIndependent = buttonIndependent, d.buttonStatistics = buttonStatistics, d.buttonHost = buttonHost;
    d.buttonRemove = buttonRemove, d.buttonProperties = buttonProperties;
    bool found = false;
    ReadDigitsDisplay(record, d, &found);
    buttonIndependent = d.buttonIndependent, buttonStatistics = d.buttonStatistics, buttonHost = d.buttonHost;
    buttonRemove = d.buttonRemove, buttonProperties = d.buttonProperties;
    TakeSettings(d);
    activePosition = found ? d.activePosition : -1;
}

void DigitDisplay::SaveInputSettings(TaggedFile& record, DigitInput& in) {
    SavedDigitsInput s;
    std::copy(std::begin(in.statistic), std::end(in.statistic), s.statistic);
    const DigitOptions& o = in.options;
    s.useDigitFont = o.useDigitFont, s.showIndependent = o.showIndependent, s.timeNotation = int32_t(o.timeNotation);
    s.showSymbol = o.showSymbol, s.showSource = o.showSource, s.showRun = o.showRun, s.showNames = o.showNames;
    s.showUnits = o.showUnits;
    // Limits the count to the size of the formats array, so a larger measurementCount cannot make
    // the writer run past it.
    const int count = std::clamp(in.measurementCount, 0, kDigitsMaxMeasurements);
    WriteDigitsInput(record, s, in.formats, count);
}

// Starts from the input's present settings, so values missing in the file survive. Formats are
// taken over only where formatRead is set, and the font pointer, which is not stored, is looked up
// from the flag just read.
void DigitDisplay::LoadInputSettings(TaggedFile& record, DigitInput& in) {
    SavedDigitsInput s;
    std::copy(std::begin(in.statistic), std::end(in.statistic), s.statistic);
    DigitOptions& o = in.options;
    s.useDigitFont = o.useDigitFont, s.showIndependent = o.showIndependent, s.timeNotation = int32_t(o.timeNotation);
    s.showSymbol = o.showSymbol, s.showSource = o.showSource, s.showRun = o.showRun, s.showNames = o.showNames;
    s.showUnits = o.showUnits;
    for (int i = 0; i < kDigitsMaxMeasurements; ++i) s.formats[i] = in.formats[i];
    ReadDigitsInput(record, s);
    std::copy(std::begin(s.statistic), std::end(s.statistic), in.statistic);
    o.useDigitFont = s.useDigitFont, o.showIndependent = s.showIndependent, o.timeNotation = uint32_t(s.timeNotation);
    o.showSymbol = s.showSymbol, o.showSource = s.showSource, o.showRun = s.showRun, o.showNames = s.showNames;
    o.showUnits = s.showUnits;
    for (int i = 0; i < kDigitsMaxMeasurements; ++i)
        if (s.formatRead[i]) in.formats[i] = s.formats[i];
    o.valueFont = FontFor(o.useDigitFont);
}

// Position must be a valid slot. The active pointer is cleared first, so that no frame is drawn
// for the input that was active before the restore.
void DigitDisplay::ActivateRestored(int position) {
    BuildToolBar();
    activeInput = nullptr;
    SetActiveInput(inputs[position]);
}

// Edits the stored defaults by way of slot 0. Returns 2 without a record and 4 when EditSettings
// gives a nonzero result, in which case nothing is written.
DigitDisplay::HRESULT DigitDisplay::EditPreferences(TaggedFile* record, IZarvoDisplayServices* substitute) {
    if (!record) return 2;
    // The substitute is used only when no host services are attached already.
    if (!services) services = substitute;
    // The slot is initialized before reading, or the template's values would overwrite those from
    // the record.
    InitInput(inputs[0], 0);
    ReadDefaults(*record, inputs[0]);
    // Set directly, because SetActiveInput would also draw a frame and notify the host.
    activeInput = &inputs[0];
    if (EditSettings(9) != 0) return 4;
    return WriteDefaults(*record, inputs[0]);
}
