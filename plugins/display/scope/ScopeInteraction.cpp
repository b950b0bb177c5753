// What the user does with the Scope: the hit test, presses and releases on the arrows, the trigger
// drag, double clicks, keys, drops, the tool bar and its commands.
#include <algorithm>
#include <cstring>
#include <memory>

#include "DisplayTexts.h"
#include "ScopeDisplay.h"
#include "ScopeTexts.h"
#include "base/LanguageResources.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

namespace st = scope_texts;
namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {
// Turns mouse, key, drop and tool bar events into changes of the Scope's settings. HitTest is the
// common start for the mouse and for drops: it leaves the kind, sub-element, input and rectangle
// found in the hit fields. A press copies the kind to dragMode, moves follow that mode, and the
// release steps an arrow or ends the drag. The rectangles tested are those the layout and the last
// painting left, so they must be current. Handlers that draw or change the picture do so between
// LockDC and UnlockDC, which have to stay paired on every way out.
constexpr int VK_BACK = 0x08, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E,
              VK_HOME = 0x24, VK_HELP = 0x2F;

// All four edges count as inside, and a rectangle that was not placed is never hit.
bool Inside(const Rect& r, int x, int y) {
    return r.left != kNotPlaced && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
Rect Around(Point p, int by) { return {p.x - by, p.y - by, p.x + by, p.y + by}; }

// The sub-elements of the strip controls, in the hit test's order.
constexpr int kXYSubs[7] = {1, 2, 9, 10, 11, 7, 8};
// Both tables are indexed like stripControls, so their order has to follow Layout. In time mode
// control 0 is the right arrow, whose number 12 steps the time base up.
constexpr int kTimeSubs[2] = {12, 13};

}  // namespace

// ---------------------------------------------------------------- hit test

bool ScopeDisplay::HitTest(int, int x, int y) {
    // The fields are reset first, so a miss does not leave the input of an earlier hit behind. The
    // first match wins, which is why small elements are tested before the larger ones they lie on.
    hitInput = nullptr;
    hitRect = GrownRect(displayArea, -2);
    hitSub = 19;
    hitKind = 0;
    // The mark lies on the strip and is tested first, with 5 pixels of margin, so that it can be
    // grabbed without the level jumping to the pointer.
    if (Inside(GrownRect(triggerMark, 5), x, y)) {
        hitKind = 8, hitSub = 15, hitRect = triggerMark;
        return true;
    }
    if (Inside(triggerStrip, x, y)) {
        hitKind = 7, hitSub = 14, hitRect = triggerStrip;
        return true;
    }
    const int controls = timeMode ? 2 : 7;
    for (int i = 0; i < controls; ++i)
        if (Inside(stripControls[i], x, y)) {
            hitKind = 9, hitSub = timeMode ? kTimeSubs[i] : kXYSubs[i], hitRect = stripControls[i];
            return true;
        }
    for (int k = 0; k < panelCount && k < kScopeInputs; ++k) {
        ScopeInput& in = inputs[k];
        if (Inside(traceArea, x, y) && in.cursorsOn) {
            const Point c = in.crossPoint, d = in.deltaPoint;
            auto hit = [&](int kind, int sub, const Rect& r) {
                hitKind = kind, hitSub = sub, hitInput = &in, hitRect = r;
                return true;
            };
            // The delta point is where both of its lines meet, so it goes first. With the cross at
            // (100,100) and the delta at (160,60), the vertical line is hit from x 155 to 165 and
            // y 55 to 105, and the horizontal one from x 95 to 165 and y 55 to 65.
            if (in.deltaOn) {
                if (Inside(Around(d, 5), x, y)) return hit(4, 17, Around(d, 5));
                const Rect vertical = GrownRect({d.x, std::min(c.y, d.y), d.x, std::max(c.y, d.y)}, 5);
                if (Inside(vertical, x, y)) return hit(5, 17, vertical);
                const Rect horizontal = GrownRect({std::min(c.x, d.x), d.y, std::max(c.x, d.x), d.y}, 5);
                if (Inside(horizontal, x, y)) return hit(6, 17, horizontal);
            } else {
                // Without a delta cursor, the edge of the box around the cross counts as one not
                // yet pulled out: the press creates it, and the same drag moves it. This has to
                // come before the test for the cross itself, which covers the same pixels.
                const int edge = HitTestRectEdge(Around(c, 5), 5, x, y);
                if (edge >= RectHit::TopLeft && edge <= RectHit::BottomLeft) return hit(4, 17, Around(c, 5));
            }
            // Near both lines means the crossing, which moves freely. Near only one means that
            // line, which can be caught anywhere along the trace area.
            const bool nearRow = std::abs(y - c.y) <= 5, nearColumn = std::abs(x - c.x) <= 5;
            if (nearRow && nearColumn) return hit(1, 16, Around(c, 11));
            if (nearRow) return hit(3, 16, {traceArea.left, c.y - 5, traceArea.right, c.y + 5});
            if (nearColumn) return hit(2, 16, {c.x - 5, traceArea.top, c.x + 5, traceArea.bottom});
        }
        // The controls lie within their panel, so they are tested before the panel's body. The
        // number is the control's index plus one, as 0 stands for the body.
        for (int c = 0; c < 5; ++c)
            if (Inside(in.panelControls[c], x, y)) {
                hitKind = 10, hitSub = c + 1, hitInput = &in, hitRect = in.panel;
                return true;
            }
        if (Inside(in.panel, x, y)) {
            hitKind = 10, hitSub = 0, hitInput = &in, hitRect = in.panel;
            return true;
        }
    }
    if (Inside(stripArea, x, y)) {
        hitKind = 10, hitSub = 6, hitRect = stripArea;
        return true;
    }
    if (Inside(displayArea, x, y)) {
        hitKind = 0, hitSub = 18;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- mouse

ScopeDisplay::HRESULT ScopeDisplay::MouseMove(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    ScopeInput& active = activeInput ? *activeInput : inputs[0];
    // During a cursor or trigger drag no new hit test is made, so hitInput remains the one pressed
    // on even when the pointer leaves it. In the other modes the test runs on each move, so
    // leaving a pressed arrow for the body of its panel makes the release do nothing.
    if (dragMode >= 1 && dragMode <= 6 && hitInput) {
        DragCursor(*hitInput, x, y);
        dragOrigin = {x, y};
    } else if (dragMode == 8) {
        // Outside the bounds the level goes back to where the drag began, and it follows the
        // pointer again once that returns.
        const Point at = Inside(dragBounds, x, y) ? Point{x, y} : pressPoint;
        ApplyTrigger(triggerOn, PixelToY(at.y + grabOffset, active) - active.offset, triggerSlope);
        if (dc) DrawTriggerMark();
    } else {
        const bool hit = HitTest(flags, x, y);
        const int kind = hit ? hitKind : -1;
        SetCursorShape(kind == 1 || kind == 2 || kind == 3 || kind == 8 ? 30026
                       : kind >= 4 && kind <= 6                         ? 30020
                                                                        : 30021);
    }
    UnlockDC();
    return 0;
}

void ScopeDisplay::StepOnRelease(int kind, int sub, ScopeInput* in) {
    if (kind == 9) {
        // The second argument is the direction, and 0 stands for the reset box. Numbers without a
        // case, such as the strip's own 6, do nothing.
        switch (sub) {
            case 1: StepHorizontalScale(1); break;
            case 2: StepHorizontalScale(-1); break;
            case 9: StepHorizontalOffset(1); break;
            case 10: StepHorizontalOffset(-1); break;
            case 11: StepHorizontalOffset(0); break;
            case 7: StepSampleRate(1); break;
            case 8: StepSampleRate(-1); break;
            case 12: StepTimeBase(1); break;
            case 13: StepTimeBase(-1); break;
            default: break;
        }
    } else if (kind == 10 && in) {
        switch (sub) {
            case 1: StepVerticalScale(*in, 1); break;
            case 2: StepVerticalScale(*in, -1); break;
            case 3: StepOffset(*in, 1); break;
            case 4: StepOffset(*in, -1); break;
            case 5: StepOffset(*in, 0); break;
            default: break;
        }
    }
}

ScopeDisplay::HRESULT ScopeDisplay::MouseButton(int32_t, int32_t down, int32_t flags, int32_t x, int32_t y) {
    LockDC();
    ScopeInput& active = activeInput ? *activeInput : inputs[0];
    if (down) {
        if (!HitTest(flags, x, y)) {
            UnlockDC();
            return 0;
        }
        // Only a press on a panel's body makes its input the active one; its arrows leave the
        // choice as it is.
        if (hitSub == 0 && hitInput && hitInput != activeInput) SetActiveInput(*hitInput);
        dragMode = hitKind;
        ScopeInput* in = hitInput;
        if (hitKind >= 1 && hitKind <= 3 && in) {
            // The element taken hold of has to be in front, and the arrow keys act on the front
            // one too. The cursors are erased while the old order still holds and drawn again in
            // the new one.
            if (in->cursorOrder[0] != 0) {
                EraseCursors(*in);
                BringCursorElementToFront(*in, 0);
                DrawCursors(*in);
            }
            // ShowCursor keeps a count, so hiding the pointer here has to be matched by exactly
            // one call with true on release, or it stays hidden.
            if (hitKind == 1) gui::ShowCursor(false);
        } else if (hitKind >= 4 && hitKind <= 6 && in) {
            if (!in->deltaOn) ShowDeltaCursor(*in, x, y);
            const int element = hitKind == 5 ? 1 : hitKind == 6 ? 2 : -1;
            if (element > 0 && in->cursorOrder[0] != element) {
                EraseCursors(*in);
                BringCursorElementToFront(*in, element);
                DrawCursors(*in);
            }
            if (hitKind == 4) gui::ShowCursor(false);
        } else if (hitKind == 7 || hitKind == 8) {
            if (hitKind == 7) {
                // A press on the bare strip brings the level to the pointer and then goes on as a
                // drag of the mark.
                ApplyTrigger(triggerOn, PixelToY(y, active) - active.offset, triggerSlope);
                SetCursorShape(30026);
                dragMode = 8;
            }
            // Brings a level that is out of sight back to the nearer edge. With a top of 5, an
            // offset of 2 and a level of 4 the mark would be at 6, so the level becomes 3.
            if (triggerLevel + active.offset < active.bottom)
                triggerLevel = active.bottom - active.offset;
            else if (triggerLevel + active.offset > active.top)
                triggerLevel = active.top - active.offset;
            ApplyTrigger(triggerOn, triggerLevel, triggerSlope);
            pressPoint = {x, y};
            // Remembers how far from the level the mark was grabbed, so it does not jump on the
            // first move. With the level at pixel 100 and a press at 103 this is -3, and a move to
            // 110 puts the level at 107.
            grabOffset = YToPixel(active.offset + triggerLevel, active) - y;
            dragBounds = {triggerStrip.left - 15, triggerStrip.top, triggerStrip.right + 15, triggerStrip.bottom};
            if (dc) DrawTriggerMark();
        }
    } else {
        ScopeInput* in = hitInput;
        switch (dragMode) {
            case 1:
                // The pointer was hidden during the drag, so it is put where the cursor now stands
                // before it is shown again.
                if (in) RestoreCursor(in->crossPoint.x, in->crossPoint.y);
                gui::ShowCursor(true);
                break;
            case 4:
            case 5:
            case 6:
                // Letting the delta go within 11 pixels of the cross puts it away. This is done
                // before deltaOn is read below, so the pointer is not sent to a cursor that has
                // gone.
                if (in && std::abs(x - in->crossPoint.x) <= 11 && std::abs(y - in->crossPoint.y) <= 11)
                    HideDeltaCursor(*in);
                if (dragMode == 4) {
                    if (in && in->deltaOn) RestoreCursor(in->deltaPoint.x, in->deltaPoint.y);
                    gui::ShowCursor(true);
                }
                break;
            case 9:
            case 10: StepOnRelease(dragMode, hitSub, in); break;
            default: break;
        }
        dragMode = 0;
    }
    UnlockDC();
    return 0;
}

ScopeDisplay::HRESULT ScopeDisplay::MouseDoubleClick(int32_t flags, int32_t x, int32_t y) {
    if (!HitTest(flags, x, y)) {
        EditSettings(0);
        return 0;
    }
    LockDC();
    if (hitSub == 0 && hitInput && hitInput != activeInput) SetActiveInput(*hitInput);
    // A double click on an arrow is one more step, so clicking fast does not open the settings.
    // The reset box, number 5, is not counted among them.
    const bool step = hitKind == 9 || (hitKind == 10 && hitSub >= 1 && hitSub <= 4);
    if (step) StepOnRelease(hitKind, hitSub, hitInput);
    // Unlocked before the settings open, so the device context is not held while the dialog is up.
    UnlockDC();
    if (step || (flags & 0x40)) return 0;
    // Kinds 7 and 8 open the trigger page; the cursor kinds would ask for a page the dialog does not
    // have and get the first one, as everything else does.
    EditSettings(hitKind == 7 || hitKind == 8 ? 1 : 0);
    return 0;
}

// ---------------------------------------------------------------- keys

ScopeDisplay::HRESULT ScopeDisplay::KeyDown(int32_t key, int32_t character, int32_t) {
    if (!activeInput) return 0;
    ScopeInput& in = *activeInput;
    LockDC();
    // The offset keys move by half a division: 1 at a scale of 2.
    const double half = 0.5 * kScaleTable[in.scaleIndex];
    if (key == 0) {
        if (character == u'+' || character == u'=') in.offset += half;
        if (character == u'-' || character == u'_') in.offset -= half;
        if (character == u'S' || character == u's') showSweepRate = !showSweepRate;
        InvalidateRect(displayArea);
    } else if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
        // The value 3 stands for no cursor, in which case the arrow keys step the time base and
        // the vertical scale.
        const int front = in.cursorsOn ? in.cursorOrder[0] : 3;
        if (front >= 0 && front <= 2) {
            const Point from = front == 0 ? in.crossPoint : in.deltaPoint;
            const int dx = key == VK_LEFT    ? -1
                           : key == VK_RIGHT ? 1
                                             : 0,
                      dy = key == VK_UP     ? -1
                           : key == VK_DOWN ? 1
                                            : 0;
            // MoveCursorPoint depends on dragMode to know what it moves, so the matching mode is
            // set for this one call and the former one put back. Left takes the cursor one pixel
            // left, Up one pixel up.
            const int saved = dragMode;
            dragMode = front == 0 ? 1 : 4;
            MoveCursorPoint(in, from.x + dx, from.y + dy);
            dragMode = saved;
        } else {
            if (key == VK_LEFT) StepTimeBase(-1);
            if (key == VK_RIGHT) StepTimeBase(1);
            if (key == VK_UP) StepVerticalScale(in, -1);
            if (key == VK_DOWN) StepVerticalScale(in, 1);
            InvalidateRect(displayArea);
        }
    } else if (key == VK_BACK || key == VK_DELETE) {
        // The keys can do no more than the tool bar: without its remove button they remove
        // nothing.
        if (showButton[4]) ConfirmRemoveInput();
        InvalidateRect(displayArea);
    } else if (key == VK_HOME) {
        in.offset = 0;
        InvalidateRect(displayArea);
    } else if (key == VK_HELP) {
        ShowDialogHelp();
        InvalidateRect(displayArea);
    }
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- drops

ScopeDisplay::HRESULT ScopeDisplay::DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) {
    LockDC();
    // Without inputs no element counts, so the whole display is the target and the data is added.
    const bool onElement = inputCount > 0 && HitTest(0, x, y);
    const Rect marker = onElement ? hitRect : GrownRect(displayArea, -2);
    switch (phase) {
        case DragPhase::Enter: markerRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced}; break;
        case DragPhase::Over: MoveMarker(marker); break;
        case DragPhase::Leave: EraseMarker(); break;
        case DragPhase::Drop: {
            EraseMarker();
            if (!services || !record) break;
            // Only a panel's body (0) and the strip (6) have a meaning of their own. A drop
            // anywhere else, a panel's arrows included, adds the data as a further input.
            if (!onElement || (hitSub != 0 && hitSub != 6)) {
                services->AddInputData(*record);
            } else if (hitSub == 0 && !timeMode) {
                // Dropped on a panel in XY mode, the data takes the place of all inputs and the
                // display returns to time mode. The handles are collected first because removing
                // an input can change the array being read.
                std::vector<DataHandle*> handles;
                for (int i = 0; i < inputCount && inputs[i].handle; ++i) handles.push_back(inputs[i].handle);
                for (DataHandle* h : handles) services->RemoveInputData(h);
                services->AddInputData(*record);
                timeMode = true;
                StepTimeBase(0);
                Layout();
                InvalidateRect(displayArea);
            } else if (hitSub == 0) {
                // In time mode only the input dropped on is replaced.
                if (hitInput && hitInput->handle) services->ReplaceInputData(hitInput->handle, *record);
            } else {
                // Dropped on the strip: every input is plotted against the dropped data.
                timeMode = false;
                const ScopeInput& first = inputs[0];
                // The horizontal axis starts with the range and scale of the first input's
                // vertical one: a bottom of -5 and a top of 5 become xStart and xEnd. Its offset
                // starts at 0.
                xEnd = first.top, xStart = first.bottom, xRange = first.range;
                horizontalScaleIndex = first.scaleIndex;
                xScale = (traceArea.right - traceArea.left) / xRange;
                horizontalOffset = 0;
                std::vector<DataHandle*> handles;
                for (int i = 0; i < inputCount && inputs[i].handle; ++i) handles.push_back(inputs[i].handle);
                for (DataHandle* h : handles) services->SetIndependentData(h, *record);
                Layout();
                InvalidateRect(displayArea);
            }
            break;
        }
        default: break;
    }
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- tool bar

int ScopeDisplay::AddToolBarButtons() {
    if (!services) return 0;
    // Only the settings button shows its drop-down arrow.
    const ToolBarButton bar[] = {
        {showButton[0], 11, 2, st::kTextCursorsName, st::kTextCursorsTip, 30000},
        {showButton[1], 12, 1, st::kTextTriggerName, st::kTextTriggerTip, 201},
        {showButton[2], 13, 2, st::kTextSingleSweepName, st::kTextSingleSweepTip, 233},
        {showButton[3], 14, 0, st::kTextMakeDataName, st::kTextMakeDataTip, 232},
        {showButton[4], 15, 0, st::kTextRemoveName, st::kTextRemoveTip, 30006},
        {showButton[5], 19, 1, st::kTextSettingsName, st::kTextSettingsTip, 202, 1},
    };
    AddButtons(bar);
    if (showButton[1]) {
        // The numbers come back as commands in ToolBarCommand and are used again in UpdateToolBar
        // to set the check marks, so they have to agree in all three places.
        services->AddToolBarMenuItem(12, MenuEntry(1206, st::kTextRisingSlope, false));
        services->AddToolBarMenuItem(12, MenuEntry(1207, st::kTextFallingSlope, false));
    }
    if (showButton[5]) {
        services->AddToolBarMenuItem(19, MenuEntry(1901, st::kTextLineWidth1, false));
        services->AddToolBarMenuItem(19, MenuEntry(1902, st::kTextLineWidth2, false));
        services->AddToolBarMenuItem(19, MenuEntry(1903, st::kTextLineWidth3, false));
        services->AddToolBarMenuItem(19, MenuEntry(-1, st::kTextApplyToAll, false));
        services->AddToolBarMenuItem(19, MenuEntry(1904, st::kTextApplyToAll, false));
    }
    return 0;
}

void ScopeDisplay::UpdateToolBar(ScopeInput& in) {
    if (!services) return;
    if (showButton[0]) services->SetToolBarButtonState(11, in.cursorsOn ? 1 : 0);
    // These buttons start an action and hold no state, so they are set back after use. The
    // trigger, cursor and single sweep buttons show whether their setting is on.
    services->SetToolBarButtonState(14, 0);
    services->SetToolBarButtonState(15, 0);
    if (showButton[5]) {
        services->SetToolBarButtonState(19, 0);
        // The entries exclude one another, so all are cleared before one is checked. A width of 3
        // or more checks the third, 2 the second and anything else the first.
        for (int id = 1901; id <= 1903; ++id) services->CheckToolBarMenuItem(19, id, 0);
        services->CheckToolBarMenuItem(19, in.lineWidth >= 3 ? 1903 : in.lineWidth == 2 ? 1902 : 1901, 1);
        services->CheckToolBarMenuItem(19, 1904, applyToAll ? 1 : 0);
    }
    if (showButton[1]) {
        services->SetToolBarButtonState(12, triggerOn ? 1 : 0);
        services->CheckToolBarMenuItem(12, 1206, 0);
        services->CheckToolBarMenuItem(12, 1207, 0);
        services->CheckToolBarMenuItem(12, triggerSlope == 1 ? 1206 : 1207, 1);
    }
    if (showButton[2]) services->SetToolBarButtonState(13, singleSweep ? 1 : 0);
}

void ScopeDisplay::ShowDialogHelp() {
    if (services) services->ShowHelp(LoadText(st::kTextHelpFile).c_str(), CurrentDialog());
}

void ScopeDisplay::MakeDataSet() {
    // Needs an active input and the services; ToolBarCommand has checked both before it calls
    // this.
    ScopeInput& in = *activeInput;
    // Named after the input's source, told apart from it: choosers list the sweep as a data set of its own.
    ChannelSensorInfo info = in.source;
    FormatText(st::kTextSweepDataName, in.source.name).CopyTo(info.name, int(std::size(info.name)));
    ChannelMeasurementInfo measurements[10];
    std::memcpy(measurements, in.measurements, sizeof measurements);
    // Cleared in the copy only, before the new data set is created, so it does not take over
    // pointers to the input's number formats.
    for (ChannelMeasurementInfo& m : measurements) m.numberFormat = nullptr;
    if (services->CreateDataSource(&info, measurements) != 0) {
        ShowMessageById(st::kTextMakeDataFailed, 1, nullptr, 0);
        return;
    }
    // Takes the last complete sweep when whole sweeps are drawn, otherwise the one being filled.
    const std::vector<SweepSample>& buffer = wholeSweep ? in.Shown() : in.FillOf();
    const int count = wholeSweep ? in.ShownCount() : in.FillCountOf();
    for (int i = 0; i < count; ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        // Stored as x and then y as they were taken, without the display's offsets.
        s.values[0] = buffer[size_t(i)].x, s.values[1] = buffer[size_t(i)].y;
        services->AddGeneratedSample(&s);
    }
}

ScopeDisplay::HRESULT ScopeDisplay::ToolBarCommand(int32_t command, int32_t) {
    if (!activeInput || !services) return 0;
    ScopeInput& in = *activeInput;
    // The settings open before the device context is locked. The command is then set to 0, so the
    // switch does nothing but the tool bar and the layout are still brought up to date.
    if (command == 19) {
        EditSettings(0);
        command = 0;
    }
    LockDC();
    switch (command) {
        case 11:
            if (in.cursorsOn)
                HideCursors(in);
            else
                ShowCursors(in);
            break;
        case 12: ApplyTrigger(!triggerOn, triggerLevel, triggerSlope); break;
        // Choosing a slope also turns the trigger on, whereas the button itself only switches it
        // over.
        case 1206: ApplyTrigger(true, triggerLevel, 1); break;
        case 1207: ApplyTrigger(true, triggerLevel, 0); break;
        case 13: singleSweep = !singleSweep; break;
        case 14: MakeDataSet(); break;
        case 15: ConfirmRemoveInput(); break;
        case 1901:
        case 1902:
        case 1903:
            // The width is the last digit of the command: 1902 gives 2.
            in.lineWidth = command - 1900;
            if (applyToAll)
                for (int i = 0; i < inputCount; ++i) inputs[i].lineWidth = in.lineWidth;
            break;
        case 1904: applyToAll = !applyToAll; break;
        default: break;
    }
    // Asked again because a command such as removing the input may have left none active.
    if (activeInput) UpdateToolBar(*activeInput);
    InvalidateRect(displayArea);
    Layout();
    UnlockDC();
    return 0;
}
