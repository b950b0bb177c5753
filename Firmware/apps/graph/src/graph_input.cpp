// The graph page's input: its menu commands, the hit regions of the plot and their pointer icons, keys
// (cursor steps, held-key acceleration, scale and move steps, the zoom pointer, note stepping), pointer
// presses and drags, the interaction modes with their soft-key item, and the zoom box.
#include <algorithm>
#include <cmath>

#include "fw/apps/graph_dialogs.h"
#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/choosers.h"
#include "fw/ui/control.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// Hit codes.
enum : uint16_t {
    // HitTest returns these codes in the same 16-bit value as label command ids and note marker
    // keys, so a new code must not collide with either. IsNoteKey accepts values whose low 12 bits
    // start at 200, well above the 81 used here.
    kHitNothing = 31,
    kHitPane0 = 32,
    kHitPane1 = 33,
    kHitXLabels = 34,
    kHitYLabels = 35,
    kHitY2Labels = 36,
    kHitCursorA = 37,
    kHitCursorB = 38,
    kHitTriggerMark = 39,
    kHitStopMark = 40,
    // The pairs for pane 0 and pane 1 must stay consecutive: OnPointerDown subtracts kHitZoom0
    // from the hit to get the pane index.
    kHitZoom0 = 41,
    kHitZoom1 = 42,
    // The legend codes also serve as command ids in OnCommand, and HitTest forms them as
    // kHitLegend0 + i, so both values must stay adjacent.
    kHitLegend0 = 52,
    kHitLegend1 = 53,
    kHitPanel = 81,
};

// Each of these numbers is both the menu item whose flags are changed and the command id handled
// in OnCommand.
constexpr uint16_t kScaleMoveItem = 55, kZoomItem = 63;
constexpr uint16_t kMoveIcon = 1031, kScaleIcon = 1032;
constexpr uint32_t kModeTimeoutMs = 15000;
// A zoom box must span kZoomMinimum pixels in both directions to count. A press on a note marker
// turns into a drag once it has moved more than kNoteDragThreshold pixels in either direction.
constexpr int kZoomMinimum = 8, kZoomCornerSquare = 5, kNoteDragThreshold = 5;
constexpr uint16_t kCrosshair = 1208;

// A note key holds the pane index in bits 12 and up and a number from 200 to 1199 in the low 12
// bits. For example 0x10C8 is pane 1, number 200, while 0x00C7 fails because 199 is below the
// range.
bool IsNoteKey(uint32_t key) {
    const uint32_t low = key & 0xFFF;
    return key < 0x10000 && (key >> 12) < 2 && low >= 200 && low < 1200;
}

// True when the mode has at least one move bit and no bit outside the move set. The test for zero
// is needed because the idle mode would otherwise pass as both a move mode and a scale mode.
bool IsMoveMode(uint32_t m) { return m != 0 && (m & ~kModeMoveAll) == 0; }
bool IsScaleMode(uint32_t m) { return m != 0 && (m & ~kModeScaleAll) == 0; }

// The icon is placed so that its hot spot lies on the data point: with the point at pixel 100 and
// hotX 4, the rectangle starts at 96. HitTest uses this rectangle for cursor A, cursor B and the
// note cursor.
GuiRect CursorIconRect(const GraphPane& p, const GraphCursor& c) {
    const int x = p.xAxis->ValueToPixel(c.x) - c.hotX;
    const int y = p.yAxis->ValueToPixel(c.y) - c.hotY;
    return {int16_t(x), int16_t(y), int16_t(c.iconWidth), int16_t(c.iconHeight)};
}

void StopNoteSound() {
    if (SignalGenerator* g = CurrentSignalGenerator()) g->StopSound();
}

}  // namespace

// ---- commands

bool GraphView::OnControlCommand(uint16_t id) { return OnCommand(id, 0); }

// Commands pass through in stages: note keys and spectrometer commands leave at once, graph modes
// and tools go to OnMenuCommand, and the rest are handled in the switch. Paths that return early
// skip the trigger set-up and the menu update at the end.
bool GraphView::OnCommand(uint16_t id, uint16_t argument) {
    // This runs before any dispatch, so whatever command comes next, a note sound that is still
    // playing stops.
    StopNoteSound();
    if (IsNoteKey(id)) return RunNoteCommand(id);
    if (id == kGraphSpectrum || (id >= kCommandSpectroClose && id <= kCommandClearScans))
        return OnSpectrometerCommand(id);
    // Pane 0's tool is remembered before the command runs, because the end of the method compares
    // it with the tool afterwards to detect a change to Trigger.
    const int32_t oldTool = panes[0].tool;
    bool changed = true;
    // Graph modes 19-21 and tools 22-28; while sampling in scope mode only the Trigger tool can be chosen.
    const bool modeOrTool = id >= kGraphTwoMeasurements && id <= kToolDerivative;
    if (modeOrTool && id >= kToolLinearFit && scopeMode && sampling) return false;
    if (modeOrTool) {
        // The command runs first and the view then returns to idle, which also finishes a zoom, a
        // note walk or a marker move that was still open.
        changed = OnMenuCommand(id);
        SetInteractionMode(0, true);
    }
    if (!modeOrTool) switch (id) {
            case kToolTrigger:
            case 54:
                // The Trigger tool only in scope mode or while nothing samples.
                if (id == kToolTrigger && !scopeMode && sampling) return false;
                changed = OnMenuCommand(id);
                SetInteractionMode(0, true);
                break;
            case kLabelRun0:
            case kLabelRun1:
            case kLabelXTitle:
            case kLabelXUnits:
            case kLabelYTitle:
            case kLabelY2Title:
            case kLabelYUnits:
            case kLabelY2Units: return OnLabelCommand(id);
            case kHitLegend0:
            case kHitLegend1: SelectPane(id - kHitLegend0); break;
            case kScaleMoveItem:
                // From any mode other than scaling the item starts scaling on all axes, and from
                // scaling it switches to moving. Repeated use therefore alternates between the
                // two; Esc in OnKeyUp is a way back to idle.
                SetInteractionMode(IsScaleMode(interactionMode) ? kModeMoveAll : kModeScaleAll, true);
                // FocusedControl looks the focus id up among the window's children, and
                // ClaimsKeyDown leaves the arrows to a focused control. Dropping the focus lets
                // the view claim them for the axes.
                if (window) window->SetFocus(-1);
                labelDirty |= 0xFF;
                Refresh();
                break;
            case 57:
                // Swapping needs a tool that uses both cursors, so with another tool the command
                // is refused.
                if (!GraphView::IsTwoCursorTool(active->tool)) return false;
                // Following is switched off first, since a cursor that tracks new data would not
                // stay where the swap puts it.
                followNewest = cursorFollow = false;
                SwapCursors();
                SetInteractionMode(0, true);
                break;
            case 58: ShowTriggerSettings(); break;
            case 59: ToggleScopeMode(); break;
            case 60:
                changed = OnMenuCommand(id);
                // showDataCursor is read after OnMenuCommand has handled the item, so the active
                // pane's cursor A takes the state that holds after the command.
                active->cursorA.visible = showDataCursor;
                InvalidateTools(true);
                SetInteractionMode(0, true);
                break;
            case 61:
                changed = OnMenuCommand(id);
                InvalidateBase();
                Refresh();
                SetInteractionMode(0, true);
                break;
            case kZoomItem:
                // The zoom item works as a switch: it starts a zoom when none is open and
                // otherwise drops the open one without changing the axes.
                if (!(interactionMode & (kModeZoom | kModeZoomCorner))) {
                    BeginZoom();
                } else {
                    // EndZoom clears both zoom bits, so the SetInteractionMode call that follows
                    // finds no zoom left to end.
                    EndZoom(false);
                    SetInteractionMode(0, true);
                }
                break;
            case 64:
            case 65: changed = OnMenuCommand(id); break;
            case kToolCoordinateMarker: {
                GraphPane& p = *active;
                // The dialog for the coordinates opens only when the marker is not yet the pane's
                // tool. Cancelling it returns before OnMenuCommand, so the pane keeps its tool and
                // its marker position.
                if (p.tool != kToolCoordinateMarker) {
                    CoordinateMarkerDialog dialog(p.markerCursor.x, p.markerCursor.y, p.source);
                    if (dialog.DoModal() != kButtonOk) return false;
                    p.markerCursor.index = 0;
                    p.markerCursor.x = float(dialog.x);
                    p.markerCursor.y = float(dialog.y);
                }
                changed = OnMenuCommand(id);
                break;
            }
            default: (void)argument; return false;
        }
    // Choosing the Trigger tool shows the trigger texts and sets the sensors up (leaving it disarms).
    const int32_t newTool = panes[0].tool;
    // Testing the change of tool rather than the command id covers the commands that reach this
    // point by whatever case they took, including the scope switch, which can choose Trigger
    // itself.
    if (oldTool != kToolTrigger && newTool == kToolTrigger) {
        RestartTriggerDeadline();
        ConfigureTriggerSampling();
    }
    UpdateMenuState();
    return changed;
}

// Handles a press on a graph label by opening a list at its control and applying the choice to the
// right pane. Run labels, X labels and Y labels each have their own path; a cancelled list is
// redrawn over and reported as false.
bool GraphView::OnLabelCommand(uint16_t id) {
    LoggerApp& app = App();
    // Label commands have fixed ids, while the controls in the window are numbered with an offset.
    // HitTest applies the same offset when it looks the controls up.
    const uint16_t control = uint16_t(id + labelIdOffset);
    if (id == kLabelRun0 || id == kLabelRun1) {
        GraphPane& p = panes[id - kLabelRun0];
        if (!p.source) return false;
        const intptr_t chosen = app.ChooseRun(control, p.source, p.run);
        // Run numbers are 16 bits wide and start above 0, so a result outside 1 to 0xFFFF is not a
        // run and leaves the pane as it was.
        if (chosen <= 0 || chosen > 0xFFFF) {
            Refresh();
            return false;
        }
        // The choice can be a number for which the source holds no run. The pane then gets run 0
        // and the text for no data instead of a stale label.
        if (p.source->HasRun(uint16_t(chosen))) {
            p.run = uint16_t(chosen);
            p.runLabel = p.source->GetRunLabel(1, p.run);
            BindRunNotes(p.index, false);
        } else {
            p.run = 0;
            p.runLabel = GetUiText(texts::kTextNoData);
        }
        SelectPane(p.index);
        UpdateLabels();
        if (p.run)
            AutoScale(true);
        else
            Replot(true);
        return true;
    }
    if (id == kLabelXTitle || id == kLabelXUnits) {
        // In these two modes the panes have their own sources, so the graph goes back to a single
        // one before the horizontal source is chosen.
        if (mode == kGraphTwoMeasurements || mode == kGraphTwoGraphs) SetGraphMode(kGraphSingle, false, false);
        const intptr_t chosen =
            app.ChooseDataSource(control, reinterpret_cast<intptr_t>(active->source), kListTimeRow, false, nullptr);
        // Only kChoiceNone means that nothing was picked. A result of 0 is a choice of its own
        // here and is passed on as a null source, whereas the Y labels below treat 0 like a
        // cancelled list.
        if (chosen == kChoiceNone) {
            Refresh();
            return false;
        }
        auto* s = chosen == 0 ? nullptr : reinterpret_cast<LoggerDataSource*>(chosen);
        if (!SetActivePaneSource(s, true)) return false;
        AutoScale(true);
        return true;
    }
    // The two labels of the left axis belong to pane 0; the ids that remain at this point are
    // those of the second axis and belong to pane 1.
    const int pane = (id == kLabelYTitle || id == kLabelYUnits) ? 0 : 1;
    SelectPane(pane);
    const intptr_t chosen =
        app.ChooseDataSource(control, reinterpret_cast<intptr_t>(panes[pane].source), 0, false, nullptr);
    if (chosen == kChoiceNone || chosen == 0) {
        Refresh();
        return false;
    }
    // The new source must be in place before the trigger is set up and the axes are scaled, as
    // both work from the pane's source.
    SetPaneSource(pane, panes[pane].yAxis, reinterpret_cast<LoggerDataSource*>(chosen), false);
    ConfigureTriggerSampling();
    RestartTriggerDeadline();
    AutoScale(true);
    return true;
}

// Switches scope mode on or off. Pane 0 is selected first because the trigger tool is looked for
// and set there.
void GraphView::ToggleScopeMode() {
    SelectPane(0);
    const bool on = !scopeMode;
    SetScopeMode(on);
    GuiMenu* menu = window ? window->menu : nullptr;
    if (on) {
        // The Trigger command is sent only if that tool is not chosen yet; if it already is, the
        // existing trigger settings carry over into scope mode.
        if (panes[0].tool != kToolTrigger) {
            OnMenuCommand(kToolTrigger);
            RestartTriggerDeadline();
        }
        // Cursor A is hidden in scope mode, and the check mark of item 60, the command that shows
        // or hides that cursor, is removed to match.
        panes[0].cursorA.visible = false;
        if (menu) menu->ClearItemFlags(60, kItemChecked);
        RestartScope();
    } else if (panes[0].tool == kToolTrigger) {
        OnMenuCommand(kToolTrigger);
    } else {
        ClearSensorTriggers();
    }
    Refresh();
    SetInteractionMode(0, true);
}

// ---- hit regions

uint16_t GraphView::HitTest(int x, int y) {
    // The order of the tests is the priority of the regions, and the first match wins: panel,
    // labels, note markers, cursors, legends, trigger marks, plot areas, then the axis label
    // strips. Small targets inside the plot must come before the plot areas, or those would take
    // their presses.
    if (panelKind != 0 && Inside(PanelRect(), x, y)) return kHitPanel;
    if (window)
        for (uint16_t id = kLabelRun0; id <= kLabelY2Units; ++id)
            if (GuiControl* c = window->children.FindById(uint16_t(id + labelIdOffset)))
                if (Inside(c->rect, x, y)) return id;
    GraphPane& p = *active;
    // A note marker stands over the cursor on its point (a tap on a marker puts cursor A there): the marker
    // takes the press, the cursor's icon below it still drags the cursor.
    if (!movingMarker) {
        // While a marker is being moved the markers are not tested here; the moving one is found
        // further down through the icon of the note cursor.
        const uint16_t key = NoteMarkerAt(x, y);
        if (key != kNoNoteMarker) return key;
    }
    // Cursor A is left out while it is being dragged, so the test sees what lies beneath it, and
    // with the Trigger tool, which uses its own marks.
    if (p.cursorA.visible && !(interactionMode & kModeDragA) && p.tool != kToolTrigger &&
        Inside(CursorIconRect(p, p.cursorA), x, y))
        return kHitCursorA;
    if (mode == kGraphTwoMeasurements || mode == kGraphTwoRuns)
        for (int i = 0; i < 2; ++i)
            if (Inside(LegendBox(i), x, y)) return uint16_t(kHitLegend0 + i);
    if (GraphView::IsTwoCursorTool(p.tool) && p.cursorB.visible && Inside(CursorIconRect(p, p.cursorB), x, y))
        return kHitCursorB;
    // The moving marker answers with its own key, so callers treat it like a marker at rest.
    if (movingMarker && Inside(CursorIconRect(p, p.noteCursor), x, y)) return movingMarker->key;
    if (panes[0].tool == kToolTrigger) {
        if (Inside(TriggerMarkRect(), x, y)) return kHitTriggerMark;
        if (stopCondition == kStopAtValue && Inside(StopMarkRect(), x, y)) return kHitStopMark;
    }
    const bool zooming = (interactionMode & (kModeZoom | kModeZoomCorner)) != 0;
    if (Inside(panes[0].dataRect, x, y)) {
        // A visible pointer is enough for a zoom hit, even before a zoom mode is set. This is how
        // a press in OnPointerDown can start a zoom directly.
        if (pointerShown) return kHitZoom0;
        // Two measurements share one plot area, so the position cannot tell the panes apart and
        // the active pane decides.
        return mode == kGraphTwoMeasurements && active == &panes[1] ? kHitPane1 : kHitPane0;
    }
    if (mode == kGraphTwoGraphs && Inside(panes[1].dataRect, x, y))
        return pointerShown || zooming ? kHitZoom1 : kHitPane1;
    const GraphAxis& X = *panes[0].xAxis;
    const GraphAxis& Y = *panes[0].yAxis;
    const GraphAxis& Y2 = *panes[1].yAxis;
    const int H = rowHeight();
    const int right = X.pixelStart + X.pixelLength;
    // Tests a strip one text row wide beside an axis. With left at 28 and H at 12 it covers x from
    // 28 to 39; vertically both ends of the axis are included.
    auto inColumn = [&](int left, const GraphAxis& a) {
        return x >= left && x < left + H && y >= a.pixelStart && y <= a.pixelStart + a.pixelLength;
    };
    if (showYTickLabels && inColumn(X.pixelStart - H, Y)) return kHitYLabels;
    // The second axis has its labels right of the plot when two measurements share it, but left of
    // its own graph when two graphs are stacked.
    if (mode == kGraphTwoMeasurements && inColumn(right + 1, Y2)) return kHitY2Labels;
    if (mode == kGraphTwoGraphs && showYTickLabels && inColumn(X.pixelStart - H, Y2)) return kHitY2Labels;
    // With stacked graphs the X labels lie below the lower graph, so the bottom edge is taken from
    // pane 1's axis.
    const GraphAxis& lower = mode == kGraphTwoGraphs ? Y2 : Y;
    const int bottom = lower.pixelStart + lower.pixelLength;
    if (showXTickLabels && x >= X.pixelStart && x <= right && y > bottom && y <= bottom + H) return kHitXLabels;
    return kHitNothing;
}

// Chooses the icon from the hit under the pointer, sets it in the application and returns it. For
// a cursor that follows new data it returns the current icon without setting one.
uint16_t GraphView::UpdatePointerIcon(int x, int y) {
    const uint16_t hit = HitTest(x, y);
    uint16_t icon = 1201;
    switch (hit) {
        case kHitPane0:
        case kHitPane1: icon = 1203; break;
        case kHitXLabels: icon = 1205; break;
        case kHitYLabels:
        case kHitY2Labels: icon = 1204; break;
        case kHitCursorA:
        case kHitCursorB:
            // A cursor that follows new data cannot be dragged: the icon stays.
            if (cursorFollow) return App().pointerIcon;
            icon = 1201;
            break;
        case kHitTriggerMark: icon = 1207; break;
        case kHitStopMark: icon = 1209; break;
        case kHitZoom0:
        case kHitZoom1: icon = kCrosshair; break;
        case kHitLegend0:
        case kHitLegend1: icon = 1200; break;
        default:
            // While a marker is being moved, another marker under the pointer does not get the
            // marker icon; only the moving one does.
            if ((hit >= kLabelRun0 && hit <= kLabelY2Units) ||
                (IsNoteKey(hit) && (!movingMarker || hit == movingMarker->key)))
                icon = 1206;
            break;
    }
    App().SetPointerIcon(icon);
    return icon;
}

void GraphView::UpdatePointerIconAtPointer() {
    const LoggerApp& app = App();
    // The position is copied because ScreenToClient converts the two values in place, and the
    // application's own record must stay in screen coordinates.
    int16_t x = app.lastPointer[0], y = app.lastPointer[1];
    if (window) window->ScreenToClient(x, y);
    UpdatePointerIcon(x, y);
}

// ---- modes

void GraphView::SetInteractionMode(uint32_t newMode, bool finishOld) {
    // All changes of mode that need follow-up work come through here: it ends what the old mode
    // had open, stores the new mode, and brings the menu item, the inactivity timeout and the
    // trigger into line.
    const uint32_t old = interactionMode;
    // A mode is ended only when the old value has its bit and the new one does not, so going from
    // one zoom bit to the other keeps the zoom open.
    if (finishOld) {
        if ((old & kModeMoveNote) && !(newMode & kModeMoveNote)) EndMoveNote(true);
        if ((old & kModeNoteSteps) && !(newMode & kModeNoteSteps)) EndNoteStepping();
        if ((old & (kModeZoom | kModeZoomCorner)) && !(newMode & (kModeZoom | kModeZoomCorner))) EndZoom(false);
    }
    // The value is stored after the End calls, because EndZoom and EndNoteStepping clear bits in
    // interactionMode themselves and would otherwise alter the new mode.
    interactionMode = newMode;
    GuiMenu* menu = window ? window->menu : nullptr;
    LoggerApp& app = App();
    if (IsMoveMode(newMode) || IsScaleMode(newMode)) {
        const bool move = IsMoveMode(newMode);
        if (menu) {
            menu->SetItemFlags(kScaleMoveItem, kItemChecked);
            menu->SetItemText(kScaleMoveItem, GetUiText(move ? texts::kTextMove : texts::kTextScale));
            menu->SetItemValue(kScaleMoveItem, move ? kMoveIcon : kScaleIcon);
        }
        // Moving and scaling run with a timeout of 15 seconds; for the other modes the timeout is
        // set to 0.
        app.SetInactivityTimeout(kModeTimeoutMs);
    } else {
        if (menu) {
            menu->ClearItemFlags(kScaleMoveItem, kItemChecked);
            menu->SetItemText(kScaleMoveItem, GetUiText(texts::kTextScaleMove));
            menu->SetItemValue(kScaleMoveItem, 0);
        }
        app.SetInactivityTimeout(0);
        // The swap happens only when a drag of B ends in idle. Going from that drag straight into
        // another mode leaves the cursors as they are.
        if (old == kModeDragB && newMode == 0) SwapCursors();
    }
    // When the last mode bit in the low byte goes away and pane 0 uses Trigger with a stop
    // condition, the sensors are set up again.
    if ((old & 0xFF) && !(newMode & 0xFF) && panes[0].tool == kToolTrigger && stopCondition != kStopNone)
        ConfigureTriggerSampling();
    // The soft keys belong to the window in front, so they are refreshed only if that is this one.
    if (menu && window == CurrentWindow()) app.SetSoftKeyMenu(menu);
}

void GraphView::BeginZoom() {
    LoggerApp& app = App();
    // HitTest reports the zoom codes from now on, as it tests this flag.
    pointerShown = true;
    // Automatic scaling during sampling would overwrite the range that the user is about to
    // choose.
    autoscaleWhileSampling = false;
    interactionMode = kModeZoom;
    // Both cursors of the active pane are hidden so that they do not cover the box; EndZoom shows
    // them again.
    for (GraphCursor* c : {&active->cursorA, &active->cursorB}) c->hiddenWhileDragging = true;
    InvalidateTools(false);
    // If the application already shows a pointer at a known position, the zoom starts there. A
    // negative x counts as no position.
    if (app.pointerShown && app.lastPointer[0] >= 0) {
        int16_t x = app.lastPointer[0], y = app.lastPointer[1];
        if (window) window->ScreenToClient(x, y);
        pointer[0] = x;
        pointer[1] = y;
        viewShowedPointer = false;
    } else {
        // Without a usable pointer the zoom starts in the middle of the active plot: x 20 and
        // width 200 give 120.
        const GuiRect& d = active->dataRect;
        pointer[0] = int16_t(d.x + d.width / 2);
        pointer[1] = int16_t(d.y + d.height / 2);
        // The application's pointer goes where the zoom starts, so the next move continues from there.
        if (window && window == CurrentWindow()) app.WarpPointer(pointer[0], pointer[1]);
        app.ShowPointer();
        // Records that the zoom itself brought the pointer up, so that EndZoom hides it only in
        // that case.
        viewShowedPointer = true;
    }
    zoomCornerSet = false;
    if (GuiMenu* menu = window ? window->menu : nullptr) menu->SetItemFlags(kZoomItem, kItemChecked);
    Refresh();
}

// Ends a zoom and applies the box only if it is accepted, has a first corner and is large enough.
// The mode bits, flags, menu check and cursors are reset in either case, so a box that is too
// small simply closes the zoom.
void GraphView::EndZoom(bool accept) {
    // Both sides must reach 8 pixels: a corner at x 50 with the pointer at 57 is refused, and at
    // 58 it passes.
    const bool zoomed = accept && zoomCornerSet && std::abs(pointer[0] - zoomCorner[0]) >= kZoomMinimum &&
                        std::abs(pointer[1] - zoomCorner[1]) >= kZoomMinimum;
    if (zoomed) {
        GraphAxis& X = *active->xAxis;
        GraphAxis& Y = *active->yAxis;
        const int bottom = Y.pixelStart + Y.pixelLength;
        // Horizontal positions are passed relative to the left end of the axis.
        X.ZoomToPixels(zoomCorner[0] - X.pixelStart, pointer[0] - X.pixelStart);
        // Screen y grows downwards while the axis counts from its bottom, so both values are
        // subtracted from it: with the bottom at 200, a corner at y 50 becomes 150.
        Y.ZoomToPixels(bottom - zoomCorner[1], bottom - pointer[1]);
        // With the Y axes locked, the other pane takes over the new range, whichever pane was
        // zoomed.
        if (lockY) (active == &panes[0] ? *panes[1].yAxis : *panes[0].yAxis).CopyRange(Y);
        if (scopeMode) ConfigureTriggerSampling();
    }
    if (viewShowedPointer) App().HidePointer();
    viewShowedPointer = false;
    pointerShown = false;
    zoomCornerSet = false;
    interactionMode &= ~(kModeZoom | kModeZoomCorner);
    if (GuiMenu* menu = window ? window->menu : nullptr) menu->ClearItemFlags(kZoomItem, kItemChecked);
    for (GraphCursor* c : {&active->cursorA, &active->cursorB}) c->hiddenWhileDragging = false;
    // The base picture needs redrawing only if the axes changed; otherwise it is enough to redraw
    // what the zoom drew on top.
    if (zoomed)
        InvalidateBase();
    else
        InvalidateTools(false);
    Refresh();
}

void GraphView::DrawPointerOverlay() {
    if (!canvas || !(interactionMode & (kModeZoom | kModeZoomCorner))) return;
    const GuiRect& d = active->dataRect;
    // The pointer stays inside the frame of the plot: x 20 and width 200 allow 21 to 218.
    // std::clamp needs its lower bound not to exceed the upper one, so the plot must be at least 3
    // pixels wide and high.
    pointer[0] = int16_t(std::clamp<int>(pointer[0], d.x + 1, d.x + d.width - 2));
    pointer[1] = int16_t(std::clamp<int>(pointer[1], d.y + 1, d.y + d.height - 2));
    int16_t hx = 0, hy = 0;
    LoggerApp::GetPointerHotSpot(kCrosshair, &hx, &hy);
    canvas->DrawBitmap(kCrosshair, pointer[0] - hx, pointer[1] - hy, false, false, 3);
    if (!zoomCornerSet) return;
    canvas->SetPenColor(3);
    // The integer half of 5 is 2, so the square reaches 2 pixels to each side and is centred on
    // the corner.
    canvas->DrawRect({int16_t(zoomCorner[0] - kZoomCornerSquare / 2), int16_t(zoomCorner[1] - kZoomCornerSquare / 2),
                      kZoomCornerSquare, kZoomCornerSquare});
    // The box between corner and pointer (both included) as an inverted frame, each pixel inverted once:
    // the data inside stays readable while the box is dragged.
    const int x0 = std::min(zoomCorner[0], pointer[0]), x1 = std::max(zoomCorner[0], pointer[0]);
    const int y0 = std::min(zoomCorner[1], pointer[1]), y1 = std::max(zoomCorner[1], pointer[1]);
    // Empty or negative sizes are skipped, which occurs for the vertical sides when the box is
    // less than 3 pixels high.
    const auto invert = [&](int x, int y, int w, int h) {
        if (w > 0 && h > 0) canvas->InvertRect({int16_t(x), int16_t(y), int16_t(w), int16_t(h)});
    };
    invert(x0, y0, x1 - x0 + 1, 1);
    // On a box one pixel high the bottom row is the top row, and inverting it again would make it
    // vanish.
    if (y1 > y0) invert(x0, y1, x1 - x0 + 1, 1);
    // The sides start one row below the top and end one above the bottom, because the horizontal
    // lines have already inverted the corners.
    invert(x0, y0 + 1, 1, y1 - y0 - 1);
    if (x1 > x0) invert(x1, y0 + 1, 1, y1 - y0 - 1);
}

// Prepares the walk from note to note: it lists the flagged notes of the active pane from left to
// right and finds where cursor A stands among them. StepCursorByKey then moves through that list.
void GraphView::BeginNoteStepping() {
    GraphPane& p = *active;
    std::vector<std::pair<int, uint16_t>> order;
    for (auto& [key, m] : p.noteMarkers)
        if (m->note && m->note->flag()) order.push_back({m->x, key});
    // Pairs sort by pixel position first and by key second, so notes at the same position have a
    // fixed order.
    std::sort(order.begin(), order.end());
    noteSteps.clear();
    for (auto& o : order) noteSteps.push_back(o.second);
    // The walk starts at cursor A's pixel.
    const int at = p.xAxis->ValueToPixel(p.cursorA.x);
    // The start is the last note at or left of the cursor, or -1 if there is none. With notes at
    // pixels 30, 80 and 150 and the cursor at 100 it is 1, and a step to the right reaches the
    // note at 150.
    noteStepAt = -1;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].first <= at) noteStepAt = int(i);
    interactionMode = kModeNoteSteps;
}

void GraphView::EndNoteStepping() {
    noteSteps.clear();
    noteStepAt = -1;
    interactionMode &= ~kModeNoteSteps;
}

// ---- keys

bool GraphView::ClaimsKeyDown(uint16_t key) {
    // During a zoom the arrows move the zoom pointer, so they are claimed even if a control has
    // the focus. The range test relies on the four arrow codes being consecutive.
    if (interactionMode & (kModeZoom | kModeZoomCorner)) return key >= kKeyLeft && key <= kKeyDown;
    return key >= kKeyLeft && key <= kKeyDown && !FocusedControl();
}

// Despite its name this also carries out the action: Enter ends a marker move or accepts the zoom
// box, and true means the key has been used up.
bool GraphView::ClaimsKeyUp(uint16_t key) {
    if (key != kKeyEnter) return false;
    if (interactionMode & kModeMoveNote) {
        EndMoveNote(false);
        SetInteractionMode(0, true);
        return true;
    }
    if (!(interactionMode & (kModeZoom | kModeZoomCorner))) return false;
    EndZoom(true);
    SetInteractionMode(0, true);
    return true;
}

bool GraphView::FocusedControl() const { return window && window->children.FindById(window->focusId) != nullptr; }

// The zoom pointer takes precedence, then the trigger keys, then the cursor step. A key that none
// of them uses returns false.
bool GraphView::OnKeyDown(uint16_t key, uint16_t) {
    const bool arrow = key >= kKeyLeft && key <= kKeyDown;
    if ((interactionMode & (kModeZoom | kModeZoomCorner)) && pointerShown) {
        if (!arrow) return false;
        MovePointer(key, 1);
        return true;
    }
    // The trigger can be adjusted from the keys only in idle mode, and during sampling only in
    // scope mode; OnPointerDown applies the same sampling rule to the trigger mark.
    if (active->tool == kToolTrigger && interactionMode == 0 && !FocusedControl() && (scopeMode || !sampling) &&
        OnTriggerKey(key))
        return true;
    if (arrow && !FocusedControl() && StepCursorByKey(key)) return true;
    if (key == kKeyNote && selectedMarker) {
        // Posts the same event as a tap on the marker in OnPointerUp, so key and tap lead to the
        // same command.
        Kernel().events.Post(kEventCommand, selectedMarker->key, 0);
        return true;
    }
    return false;
}

void GraphView::MovePointer(uint16_t key, int pixels) {
    switch (key) {
        case kKeyLeft: pointer[0] = int16_t(pointer[0] - pixels); break;
        case kKeyRight: pointer[0] = int16_t(pointer[0] + pixels); break;
        case kKeyUp: pointer[1] = int16_t(pointer[1] - pixels); break;
        case kKeyDown: pointer[1] = int16_t(pointer[1] + pixels); break;
        // A key other than an arrow leaves the position alone and causes no redraw.
        default: return;
    }
    const GuiRect& d = active->dataRect;
    pointer[0] = int16_t(std::clamp<int>(pointer[0], d.x + 1, d.x + d.width - 2));
    pointer[1] = int16_t(std::clamp<int>(pointer[1], d.y + 1, d.y + d.height - 2));
    InvalidateTools(true);
}

// Moves the cursor that fits the mode: cursor A when idle or walking notes, the note cursor while
// a marker is moved. Other modes give no cursor and return false, which leaves the arrows of the
// scale and move modes to OnKeyUp.
bool GraphView::StepCursorByKey(uint16_t key) {
    GraphPane& p = *active;
    GraphCursor* c = nullptr;
    if (interactionMode == 0 || interactionMode == kModeNoteSteps)
        c = &p.cursorA;
    else if (interactionMode == kModeMoveNote)
        c = &p.noteCursor;
    if (!c || !p.source || !(c->visible || p.tool != kToolNone)) return false;
    const int32_t count = p.source->GetCount(p.run);
    if (count <= 0) return false;
    const uint32_t last = uint32_t(count - 1);
    // Holding Esc turns Left and Right into steps between notes instead of data points. The list
    // is built at the first such step and kept while the mode lasts.
    if (c == &p.cursorA && (key == kKeyLeft || key == kKeyRight) && App().WasKeyPressed(kKeyEsc)) {
        if (interactionMode != kModeNoteSteps) BeginNoteStepping();
        const int next = noteStepAt + (key == kKeyRight ? 1 : -1);
        // At either end of the list the key is still consumed, so that it does not fall through to
        // an ordinary step.
        if (next < 0 || next >= int(noteSteps.size())) return true;
        noteStepAt = next;
        // The list holds keys rather than pointers, and the marker is looked up afresh at each
        // step, with null checked.
        if (GraphNoteMarker* m = FindNoteMarker(noteSteps[size_t(next)]))
            if (m->note) PlaceCursor(*c, m->note->key());
        return true;
    }
    uint32_t to = c->index;
    switch (key) {
        case kKeyRight: to = std::min(c->index + 1, last); break;
        case kKeyLeft: to = c->index ? c->index - 1 : 0; break;
        // Up goes to the first visible point and Down to the last point of the run, with Up
        // limited to the last index.
        case kKeyUp: to = std::min(VisibleRange(p).first, last); break;
        case kKeyDown: to = last; break;
        default: return false;
    }
    // Stepping cursor A by hand stops the following. The next line must come after this one,
    // because Down during normal sampling turns cursorFollow back on.
    if (c == &p.cursorA) followNewest = cursorFollow = false;
    if (key == kKeyDown && sampling && !scopeMode) cursorFollow = true;
    PlaceCursor(*c, to);
    return true;
}

// Returns the first and last point index for the X range on show. A negative result is raised to 0
// and the end is never below the start, so OnKeyHeld can subtract the two without wrapping.
std::pair<uint32_t, uint32_t> GraphView::VisibleRange(GraphPane& p) {
    if (!p.source) return {0, 0};
    const GraphAxis& X = *p.xAxis;
    const int32_t a = std::max(0, p.source->FindIndex(p.run, X.minimum));
    const int32_t b = std::max(a, p.source->FindIndex(p.run, X.minimum + X.span));
    return {uint32_t(a), uint32_t(b)};
}

void GraphView::PlaceCursor(GraphCursor& c, uint32_t index) {
    c.visible = true;
    MoveCursor(index, c);
    InvalidateTools(true);
}

bool GraphView::ClaimsChar(char16_t) const { return panelKind != 0 && FocusedControl(); }

bool GraphView::OnChar(char16_t ch, bool replace) {
    if (!ClaimsChar(ch)) return false;
    // The window pointer needs no test here: ClaimsChar returned true, which requires
    // FocusedControl and therefore a window.
    GuiControl* focused = window->children.FindById(window->focusId);
    return focused && focused->OnChar(ch, replace);
}

bool GraphView::OnKeyHeld(uint16_t key, uint32_t ms) {
    // A held plus or minus keeps the amplifier panel's value changing.
    if (panelKind == 2 && ampFormFocus && (key == kKeyPlus || key == kKeyMinus)) {
        Kernel().events.Post(kEventCharacter, key == kKeyPlus ? u'+' : u'-', 0);
        return true;
    }
    const bool arrow = key >= kKeyLeft && key <= kKeyDown;
    if (interactionMode & (kModeZoom | kModeZoomCorner)) {
        if (!arrow) return false;
        // The zoom pointer moves 8 pixels per repeat and 16 once the key has been held for more
        // than 2 seconds.
        MovePointer(key, ms > 2000 ? 16 : 8);
        return true;
    }
    if (key != kKeyLeft && key != kKeyRight) return false;
    // Only the idle mode and a marker move accept held keys; scaling, dragging and the note walk
    // do not repeat.
    if (interactionMode != 0 && interactionMode != kModeMoveNote) return false;
    GraphPane& p = *active;
    GraphCursor& c = interactionMode == kModeMoveNote ? p.noteCursor : p.cursorA;
    if (!p.source || !(p.cursorA.visible || p.tool != kToolNone)) return false;
    const int32_t count = p.source->GetCount(p.run);
    if (count <= 0) return false;
    const auto [first, lastVisible] = VisibleRange(p);
    const bool within = c.index >= first && c.index <= lastVisible;
    // The step is based on the visible points, or on the whole run if the cursor lies outside the
    // visible part, so it can come back quickly from far away.
    const uint32_t n = within ? lastVisible - first + 1 : uint32_t(count);
    // The divisor shrinks as the key is held. With 500 visible points the step is 10 at first, 25
    // from 2 seconds and 50 from 8 seconds; short ranges still move by at least 1.
    const uint32_t d = ms < 2000 ? 50 : ms < 8000 ? 20 : 10;
    const uint32_t step = std::max<uint32_t>(1, n / d);
    const uint32_t last = uint32_t(count - 1);
    // The index is unsigned, so moving left is compared before subtracting: index 8 with step 10
    // gives 0 instead of wrapping round.
    const uint32_t to = key == kKeyRight ? std::min(c.index + step, last) : (c.index > step ? c.index - step : 0);
    if (&c == &p.cursorA) followNewest = cursorFollow = false;
    PlaceCursor(c, to);
    return true;
}

// Esc, the scale and move steps, and Enter for the zoom all act on release. Esc is ignored here
// while the pointer is pressed, so it does not cancel a drag under way.
bool GraphView::OnKeyUp(uint16_t key) {
    const bool zooming = (interactionMode & (kModeZoom | kModeZoomCorner)) != 0;
    if (key == kKeyEsc && !pointerPressed) {
        if (interactionMode == 0) {
            App().HidePointer();
            // In idle mode Esc hides the pointer but is reported as unused, so the caller can
            // still act on it.
            return false;
        }
        if (zooming) EndZoom(false);
        if (interactionMode & kModeMoveNote) EndMoveNote(false);
        SetInteractionMode(0, true);
        UpdatePointerIconAtPointer();
        return true;
    }
    if (IsScaleMode(interactionMode) || IsMoveMode(interactionMode)) {
        const bool scale = IsScaleMode(interactionMode);
        const uint32_t xBit = scale ? kModeScaleX : kModeMoveX;
        const uint32_t yBit = scale ? kModeScaleY : kModeMoveY;
        const uint32_t y2Bit = scale ? kModeScaleY2 : kModeMoveY2;
        // Scaling zooms one step out or in, and moving shifts the range by a tenth of its span:
        // with a span of 50 the minimum changes by 5 and the span stays the same.
        auto step = [&](GraphAxis& a, bool outOrDown) {
            if (scale)
                a.ZoomStep(outOrDown ? 2 : 1);
            else
                a.SetRange(a.minimum + (outOrDown ? -a.span : a.span) / 10.0f, a.span);
        };
        bool xChanged = false;
        switch (key) {
            case kKeyLeft:
            case kKeyRight:
                // An arrow for an axis that is not part of the mode is consumed without effect.
                if (!(interactionMode & xBit)) return true;
                // Scale: Left widens (out); move: Right shifts the range down.
                step(*panes[0].xAxis, scale ? key == kKeyLeft : key == kKeyRight);
                xChanged = true;
                break;
            case kKeyUp:
            case kKeyDown:
                // Pane 1's axis is stepped only if it is a separate object; with a shared axis one
                // key press would otherwise step it twice.
                for (int i = 0; i < 2; ++i)
                    if (interactionMode & (i == 0 ? yBit : y2Bit))
                        if (i == 0 || panes[1].yAxis != panes[0].yAxis)
                            step(*panes[i].yAxis, scale ? key == kKeyDown : key == kKeyUp);
                // With locked axes the range of pane 0 is the one that counts and is copied to
                // pane 1.
                if (lockY) panes[1].yAxis->CopyRange(*panes[0].yAxis);
                break;
            default: return false;
        }
        // In scope mode the sampling set-up is renewed when the horizontal range changes; a change
        // of the Y axes does not need it.
        if (scopeMode && xChanged) ConfigureTriggerSampling();
        autoscaleWhileSampling = false;
        InvalidateBase();
        Refresh();
        return true;
    }
    if (zooming && key == kKeyEnter) {
        // The first Enter fixes one corner of the box, and the second accepts the box.
        if (!zoomCornerSet) {
            zoomCorner[0] = pointer[0];
            zoomCorner[1] = pointer[1];
            zoomCornerSet = true;
            interactionMode |= kModeZoomCorner;
            const GuiRect& d = active->dataRect;
            // The pointer jumps 8 pixels diagonally away from the corner, back up and left if
            // there is no room below and right. As 8 is also the minimum size, a second Enter at
            // once already gives a valid box.
            const bool fits = pointer[0] + 8 < d.x + d.width - 1 && pointer[1] + 8 < d.y + d.height - 1;
            pointer[0] = int16_t(pointer[0] + (fits ? 8 : -8));
            pointer[1] = int16_t(pointer[1] + (fits ? 8 : -8));
            InvalidateTools(true);
        } else {
            EndZoom(true);
            SetInteractionMode(0, true);
        }
        return true;
    }
    if (key == kKeyEnter && (interactionMode & kModeMoveNote)) return ClaimsKeyUp(key);
    return false;
}

bool GraphView::OnKeyChord(uint16_t key, uint16_t a, uint16_t b) {
    if (a || b || FocusedControl()) return false;
    // The note walk is ended before the chord's command runs, so its list and position do not
    // outlast it.
    EndNoteStepping();
    if (key == kKeyEnter) return OnCommand(64, 0);
    if (key == kKeyBackspace) return OnCommand(57, 0);
    return false;
}

// ---- pointer

bool GraphView::OnPointerDown(int16_t x, int16_t y, uint16_t) {
    // From here until release OnPointerMove treats moves as a drag instead of hovering.
    pointerPressed = true;
    pointer[0] = x;
    pointer[1] = y;
    const uint16_t hit = HitTest(x, y);
    // Tells each axis of the new mode where the press was, measured from the left for X and from
    // the bottom for Y. OnPointerMove must pass positions measured the same way.
    auto beginDrag = [&](uint32_t newMode) {
        GraphAxis& X = *panes[0].xAxis;
        if (newMode & (kModeMoveX | kModeScaleX)) X.BeginDrag(x - X.pixelStart);
        for (int i = 0; i < 2; ++i) {
            if (!(newMode & (i == 0 ? (kModeMoveY | kModeScaleY) : (kModeMoveY2 | kModeScaleY2)))) continue;
            GraphAxis& Y = *panes[i].yAxis;
            Y.BeginDrag(Y.pixelStart + Y.pixelLength - y);
        }
        if (window) window->SetFocus(-1);
        SetInteractionMode(newMode, true);
    };
    switch (hit) {
        case kHitPane0:
            SelectPane(0);
            beginDrag(kModeMoveX | kModeMoveY);
            break;
        case kHitPane1:
            SelectPane(1);
            // Both panes are moved along the X axis taken from pane 0; only the vertical part
            // differs between them.
            beginDrag(kModeMoveX | kModeMoveY2);
            break;
        case kHitXLabels: beginDrag(kModeScaleX); break;
        case kHitYLabels:
            if (mode == kGraphTwoMeasurements || mode == kGraphTwoGraphs) SelectPane(0);
            beginDrag(kModeScaleY);
            break;
        case kHitY2Labels:
            SelectPane(1);
            beginDrag(kModeScaleY2);
            break;
        case kHitCursorA:
        case kHitCursorB:
            // A cursor that follows new data cannot be taken hold of, which matches the icon
            // chosen in UpdatePointerIcon.
            if (!cursorFollow) SetInteractionMode(hit == kHitCursorA ? kModeDragA : kModeDragB, true);
            break;
        case kHitTriggerMark:
            if (scopeMode || !sampling) SetInteractionMode(kModeDragLevel, true);
            break;
        case kHitStopMark:
            // The stop mark is stricter than the trigger mark: it cannot be dragged in scope mode
            // either.
            if (!sampling && !scopeMode) SetInteractionMode(kModeDragStop, true);
            break;
        case kHitZoom0:
        case kHitZoom1:
            // The pane is selected before BeginZoom, which hides the cursors of the active pane
            // and takes its plot area.
            SelectPane(hit - kHitZoom0);
            if (!(interactionMode & (kModeZoom | kModeZoomCorner))) BeginZoom();
            zoomCorner[0] = x;
            zoomCorner[1] = y;
            zoomCornerSet = true;
            interactionMode |= kModeZoomCorner;
            break;
        case kHitLegend0:
        case kHitLegend1: SelectPane(hit - kHitLegend0); break;
        case kHitPanel:
            // The panel's own forms take the press; the one under it gets the focus first.
            pointerPressed = false;
            if (window && panelKind == 1) window->SetFocus(kSpectroTabs);
            if (window && panelKind == 2) window->SetFocus(x < kLcdWidth / 2 ? kAmpLeftForm : kAmpRightForm);
            return false;
        default:
            if (hit >= kLabelRun0 && hit <= kLabelY2Units) {
                SelectPane(hit == kLabelRun1 || hit == kLabelY2Title || hit == kLabelY2Units ? 1 : 0);
                return false;  // the label control takes the press and posts its command
            }
            if (IsNoteKey(hit)) {
                GraphNoteMarker* m = FindNoteMarker(hit);
                if (!m) break;
                // It is still open whether this press is a tap or a drag. OnPointerMove decides
                // for a drag beyond the threshold, and OnPointerUp otherwise posts the marker's
                // command.
                notePressPending = true;
                notePressAt[0] = x;
                notePressAt[1] = y;
                // The bits from 12 up in the key are the pane index, so the marker's pane becomes
                // active before its cursor is placed.
                SelectPane(hit >> 12);
                if (m->note) PlaceCursor(active->cursorA, m->note->key());
                SelectNoteMarker(m);
                InvalidateNotes();
            }
            break;
    }
    return true;
}

bool GraphView::OnPointerMove(int16_t x, int16_t y, uint16_t) {
    if (!pointerPressed) {
        pointer[0] = x;
        pointer[1] = y;
        // Moving the pointer with Esc held shows it and sets the flag for which HitTest reports
        // the zoom codes, so the next press in a plot opens a box.
        if (interactionMode == 0 && App().WasKeyPressed(kKeyEsc)) {
            App().ShowPointer();
            pointerShown = true;
        }
        if (interactionMode & (kModeZoom | kModeZoomCorner)) InvalidateTools(true);
        UpdatePointerIcon(x, y);
        return true;
    }
    if (notePressPending && !(interactionMode & kModeMoveNote)) {
        // Up to 5 pixels in each direction still count as a tap; at 6 the marker starts to move.
        // Clearing the pending flag keeps the release from posting the command as well.
        if (std::abs(x - notePressAt[0]) > kNoteDragThreshold || std::abs(y - notePressAt[1]) > kNoteDragThreshold) {
            notePressPending = false;
            if (selectedMarker) {
                BeginMoveNote(selectedMarker);
                App().SetPointerIcon(1201);
            }
        }
        return true;
    }
    const uint32_t m = interactionMode;
    if (m & (kModeZoom | kModeZoomCorner)) {
        pointer[0] = x;
        pointer[1] = y;
        InvalidateTools(true);
        return true;
    }
    GraphPane& p = *active;
    if (m & (kModeDragA | kModeDragB | kModeMoveNote)) {
        GraphCursor& c = (m & kModeDragA) ? p.cursorA : (m & kModeDragB) ? p.cursorB : p.noteCursor;
        // The cursor jumps to the data point nearest to the pointer, so it is placed on points of
        // the run and not between them.
        PlaceCursor(c, NearestPointIndex(x, y));
        return true;
    }
    if (m & kModeDragLevel) {
        // The level is stored in savedLevel too, so both hold the same value after a drag.
        triggerLevel = savedLevel = panes[0].yAxis->PixelToValue(y);
        InvalidateTools(true);
        ConfigureTriggerSampling();
        return true;
    }
    if (m & kModeDragStop) {
        // The stop value cannot be negative: dragging the mark left of zero on the X axis keeps it
        // at 0.
        stopValue = std::max(0.0f, panes[0].xAxis->PixelToValue(x));
        InvalidateTools(true);
        ConfigureTriggerSampling();
        return true;
    }
    if (IsMoveMode(m) || IsScaleMode(m)) {
        const bool scale = IsScaleMode(m);
        GraphAxis& X = *panes[0].xAxis;
        if (m & (kModeMoveX | kModeScaleX)) {
            if (scale)
                X.DragScale(x - X.pixelStart);
            else
                X.DragMove(x - X.pixelStart);
        }
        for (int i = 0; i < 2; ++i) {
            if (!(m & (i == 0 ? (kModeMoveY | kModeScaleY) : (kModeMoveY2 | kModeScaleY2)))) continue;
            GraphAxis& Y = *panes[i].yAxis;
            const int at = Y.pixelStart + Y.pixelLength - y;
            if (scale)
                Y.DragScale(at);
            else
                Y.DragMove(at);
        }
        // After a drag on locked axes pane 0's range is copied to pane 1, as for the arrow keys.
        if (lockY) panes[1].yAxis->CopyRange(*panes[0].yAxis);
        if (scopeMode && (m & (kModeMoveX | kModeScaleX))) ConfigureTriggerSampling();
        // A range set by hand must not be replaced by automatic scaling while data comes in.
        autoscaleWhileSampling = false;
        InvalidateBase();
        Refresh();
    }
    return true;
}

bool GraphView::OnPointerUp(int16_t x, int16_t y) {
    pointerPressed = false;
    // The flag is copied before it is cleared, as the idle branch below needs to know whether this
    // release ends a tap on a marker.
    const bool notePress = notePressPending;
    notePressPending = false;
    const uint32_t m = interactionMode;
    if (m == 0) {
        UpdatePointerIcon(x, y);
        // A press and release on a marker is the marker's command (its menu).
        if (notePress && selectedMarker) Kernel().events.Post(kEventCommand, selectedMarker->key, 0);
        // In idle mode the release counts as handled only if it ended a press on a marker.
        return notePress;
    }
    if (m & (kModeZoom | kModeZoomCorner)) {
        pointer[0] = x;
        pointer[1] = y;
        // The release gives the opposite corner. If it is less than 8 pixels from the press in
        // either direction, EndZoom leaves the axes unchanged and the zoom still ends.
        EndZoom(true);
    } else if (m & kModeMoveNote) {
        EndMoveNote(false);
    }
    // Leaving the drag of B swaps the cursors, so that A is the one moved last.
    SetInteractionMode(0, true);
    UpdatePointerIcon(x, y);
    return true;
}

}  // namespace fw
