// The XY graph's mouse: the drag a press starts, what a move does in each drag, how a release ends it,
// the pointer shapes, double clicks, data dropped on the graph and sketching a data set by hand.
#include <cstdlib>

#include "PlotcastTexts.h"
#include "Plotcast.h"
#include "datamodel/curvefit/CurveFit.h"
#include "platform/gui/window.h"

namespace pt = plotcast_texts;
using platform::Rect;

namespace {
// The not-placed mark sits in all four sides, so a test of a single side, such as left, is enough
// to recognise it.
constexpr Rect kUnplacedRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

// A negative d shrinks the rect: {10, 10, 110, 60} with d = -2 gives {12, 12, 108, 58}.
Rect Inflated(Rect r, int d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// Zeroed except for its kind. MouseButton sends it when a press on an axis strip asks for data
// without a drop having brought some.
DataDropRecord EmptyDataRecord() {
    DataDropRecord r{};
    r.kind = DataDropKind::Data;
    return r;
}

// Goes through WString so that the characters are compared; == on the two pointers would compare
// addresses.
bool TextIs(const char16_t* text, const char16_t* what) { return WString(text) == WString(what); }
}  // namespace

// A press runs HitTest, prepares the drag for the hitKind found and copies that kind to mouseMode.
// MouseMove and the release then go by mouseMode and by the hitInput, hitNote and hitEdge of the
// press, not by what lies under the pointer later. Each return has its own UnlockDC to match the
// LockDC at the top, so a new early return needs one too.
Plotcast::HRESULT Plotcast::MouseButton(int32_t button, int32_t down, int32_t flags, int32_t x, int32_t y) {
    LockDC();
    // Buttons 2 and 3 make the input under the pointer active and start no drag. They act the same
    // on press and release, as down is not looked at.
    if (button == 2 || button == 3) {
        if (HitTest(false, x, y) && hitInput) SelectActiveInput(*hitInput);
        UnlockDC();
        return 0;
    }
    if (button != 1) {
        UnlockDC();
        return 0;
    }
    (void)flags;
    if (down) {
        // Cleared here so that a refusal lasts for one press.
        dragRefused = false;
        if (HitTest(true, x, y)) {
            limitBeepPending = 1;
            if (hitInput) {
                const int k = hitKind;
                // A press of one of these kinds turns autoscale off at once, before the pointer
                // has moved. Kind 9 is not in the list although it shares the stretch code with
                // kind 8.
                if (k == 8 || (k >= 11 && k <= 18) || k == 20 || k == 24) {
                    hitInput->options.autoscale = 0;
                    ShareOptions(*hitInput);
                    UpdateButtonStates(*hitInput);
                }
                if (hitInput != activeInput) {
                    // A press on an axis (4, 8 or 9) that the active input shares, meaning same
                    // graph and same axisIndex, leaves the active input as it is. Other presses on
                    // a different input make that input active.
                    const bool axisHit = k == 4 || k == 8 || k == 9;
                    const bool ownAxis = activeInput && hitInput->graph == activeInput->graph &&
                                         hitInput->axisIndex == activeInput->axisIndex;
                    if (!(axisHit && ownAxis)) {
                        // Read before SelectActiveInput runs, so it tells whether the input had a
                        // selection at the moment of the press. If it had, a press in its plot
                        // (kind 2 or 3) activates the input and starts no new box.
                        const bool boxed = hitInput->selection.exists;
                        SelectActiveInput(*hitInput);
                        if (boxed && (k == 2 || k == 3)) dragRefused = true;
                    }
                }
                // Keeps the active input's state as it is at the start of the drag, after any
                // change of active input above.
                if (activeInput) CopyInput(scratchInput, *activeInput);
            }
            // These two strips send an empty record to the services. Index 7 replaces the data of
            // the hit input, or adds an input if none with a handle was hit; index 4 sets the
            // independent data and does nothing without a handle.
            if (cursorIndex == 7 || cursorIndex == 4) {
                DataDropRecord record = EmptyDataRecord();
                if (services) {
                    if (cursorIndex == 7 && hitInput && hitInput->handle)
                        services->ReplaceInputData(hitInput->handle, record);
                    else if (cursorIndex == 4 && hitInput && hitInput->handle)
                        services->SetIndependentData(hitInput->handle, record);
                    else if (cursorIndex == 7 && (!hitInput || !hitInput->handle))
                        services->AddInputData(record);
                }
            }
            // With hitKind 0 the press ends up as mouseMode 0, so later moves just hover and the
            // release has no drag to finish.
            if (dragRefused) {
                hitKind = 0;
                hitInput = nullptr;
            } else if (hitInput) {
                PlotInput& in = *hitInput;
                SetClipRect(in.plotArea);
                switch (hitKind) {
                    case 1:
                        dragOrigin = {x, y};
                        if (activeInput) BeginTracking(Inflated(activeInput->graphArea, -2), displayArea);
                        break;
                    case 2:
                    case 3:
                        // If UnselectAllNotes returns true, the kind stays 2 or 3 and no box is
                        // begun yet; MouseMove begins it at the first real change of position.
                        // Otherwise the box starts right here as kind 10.
                        if (!UnselectAllNotes()) {
                            hitKind = 10;
                            if (activeInput) BeginSelectionBox(*activeInput, x, y);
                        }
                        break;
                    case 8:
                    case 9: TakeStretchPress(x, y, in); break;
                    case 11:
                        hitKind = 11;
                        // The box starts as a single point: press, last corner and both corners of
                        // the frame are the same position, and the frame counts as not shown.
                        boxPress = boxLast = {x, y};
                        boxFrame = {x, y, x, y};
                        boxFrameShown = false;
                        break;
                    case 12:
                    case 13:
                    case 14:
                        // The stack may change only between erasing and drawing. Erasing draws the
                        // inverted lines again in the order the stack gives, so it has to see the
                        // stack the overlays were drawn with.
                        EraseOverlays(in);
                        MoveOverlayToTop(in, 0);
                        DrawOverlays(in);
                        // The offset keeps the point from jumping to the pointer. Pressed at x =
                        // 105 with the point at 100, it is 5, and a move to 125 puts the point at
                        // 120. Kind 14 moves along y and kind 13 along x, so the unused direction
                        // gets 0.
                        dragOffsetX = hitKind != 14 ? x - in.point1.px : 0;
                        dragOffsetY = hitKind != 13 ? y - in.point1.py : 0;
                        if (hitKind == 12) platform::gui::ShowCursor(false);
                        break;
                    case 15:
                    case 16:
                    case 17: {
                        // The first press creates the second point under the pointer, which makes
                        // both offsets below 0; a later press picks up the existing point.
                        if (!in.secondPointActive) StartSecondPoint(in, x, y);
                        EraseOverlays(in);
                        // Picks the overlay to raise: 3 is the joined delta overlay, and without
                        // delta mode 2 is the y difference for kind 17 and 1 the x difference for
                        // kinds 15 and 16.
                        const int kind = in.lineSettings.deltaMode == 1 ? 3 : hitKind == 17 ? 2 : 1;
                        MoveOverlayToTop(in, kind);
                        DrawOverlays(in);
                        dragOffsetX = hitKind != 17 ? x - in.point2.px : 0;
                        dragOffsetY = hitKind != 16 ? y - in.point2.py : 0;
                        if (hitKind == 15) platform::gui::ShowCursor(false);
                        break;
                    }
                    case 18:
                        EraseOverlays(in);
                        MoveOverlayToTop(in, 4);
                        DrawOverlays(in);
                        // Same idea as for the points: moves hand MoveTangentTo the pointer less
                        // this offset.
                        dragOffsetX = x - in.tangent.px, dragOffsetY = y - in.tangent.py;
                        break;
                    case 19:
                        dragOrigin = {x, y};
                        BeginTracking(in.options.legendBox, in.plotArea);
                        break;
                    case 20: {
                        double vx = PixelToX(x, in), vy = PixelToY(y, in);
                        int index = 0;
                        // Overwrites vx and vy if a sample is near enough, otherwise leaves the
                        // pointer's values. The note's pixels are then worked out from the values,
                        // so they follow a snap.
                        SnapToSample(in, vx, vy, index);
                        GraphNote* n = CreateNote(&in.notes, vx, vy, XToPixel(vx, in), YToPixel(vy, in), in.plotArea,
                                                  WString(), true);
                        if (n) LayoutNote(n, in.plotArea);
                        InvalidatePlot(in);
                        // One press places one note: the tool is put down, and hitKind 0 below
                        // keeps the same press from turning into a drag.
                        noteTool = 0;
                        in.options.notesShown = 1;
                        ShareOptions(in);
                        UpdateButtonStates(in);
                        hitKind = 0;
                        break;
                    }
                    case 21:
                        UnselectAllNotes();
                        if (hitNote) BeginNoteResize(hitNote, hitEdge, in.plotArea);
                        dragOrigin = {x, y};
                        break;
                    case 22:
                    case 23:
                        // Kind 22 hides the pointer while dragging; the release shows it again for
                        // the same kind, so the two calls stay paired.
                        if (hitKind == 22) platform::gui::ShowCursor(false);
                        UnselectAllNotes();
                        if (hitNote) BeginNoteDrag(hitNote, in.plotArea, hitKind == 22);
                        dragOrigin = {x, y};
                        break;
                    case 24: StartSketch(in, x, y); break;
                    // Panning needs no preparation, but the case must be here: the default below
                    // would drop hitInput, and MouseMove pans nothing without it.
                    case 4: break;
                    default: hitInput = nullptr; break;
                }
            }
        }
        // Copied after the switch because some cases change the kind, such as 2 to 10 for a
        // selection box or 20 to 0 for a finished note.
        mouseMode = hitKind;
        if (hitInput) {
            // Where the value 0 lies on both axes at the press. Unclamped, so the position can be
            // outside the plot when 0 is not in the visible range.
            zeroPixelX = XToPixelUnclamped(0, *hitInput);
            zeroPixelY = YToPixelUnclamped(0, *hitInput);
            AxisQuadrant(x, y, *hitInput, &zeroKindX, &zeroKindY);
        }
        // pressPoint stays put so the release can measure the size of the drag; lastPoint advances
        // with the moves.
        pressPoint = lastPoint = {x, y};
        UnlockDC();
        return 0;
    }

    // Release.
    PlotInput* in = hitInput;
    switch (mouseMode) {
        case 1: {
            DrawTrackingRect();
            // The dragged input is the active one. After the next HitTest, hitInput is the place
            // it was dropped on.
            PlotInput* moved = activeInput;
            if (HitTest(false, x, y) && hitInput && moved && hitInput != moved) {
                PlotInput* from = Primary(*moved);
                PlotInput* to = Primary(*hitInput);
                if (from && to && from != to) {
                    // Takes the input out of place a and puts it in at b, shifting those between
                    // by one. With A B C D, a = 1 and b = 3 give A C D B, while a = 3 and b = 1
                    // give A D B C.
                    const int a = from->index, b = to->index;
                    PlotInput keep;
                    CopyInput(keep, inputs[a]);
                    if (a < b)
                        for (int i = a; i < b; ++i) CopyInput(inputs[i], inputs[i + 1]);
                    else
                        for (int i = a; i > b; --i) CopyInput(inputs[i], inputs[i - 1]);
                    CopyInput(inputs[b], keep);
                    // Cleared before keep goes out of scope, so that nothing done to keep at that
                    // point can reach the notes through these pointers.
                    keep.notes = nullptr, keep.fitNote = nullptr;
                    // An input's index must equal its place in inputs, as the move above relies on
                    // it. The services are told the new number too.
                    for (int i = 0; i < inputCount; ++i) {
                        inputs[i].index = i;
                        if (services && inputs[i].handle) services->SetInputID(inputs[i].handle, i);
                    }
                    // A loop of its own, because a fit may refer to an input that the loop above
                    // has not renumbered yet. The fit's input number is asked for anew, with -1
                    // preset.
                    for (int i = 0; i < inputCount; ++i)
                        if (services && inputs[i].source.sourceKey == SourceKey::CurveFit) {
                            CurveFitInfo fit{};
                            fit.inputId = -1;
                            if (services->GetCurveFitInfo(inputs[i].handle, &fit) == 0)
                                inputs[i].fitInput = fit.inputId;
                        }
                    // The order starts over as 0, 1, 2 and so on, with -1 in the unused places.
                    // AssignAxes and LayoutGraphs come after it so that they work from the new
                    // order.
                    for (int k = 0; k < kMaxPlotInputs; ++k) layout.order[k] = k < inputCount ? k : -1;
                    AssignAxes();
                    LayoutGraphs();
                    SelectActiveInput(inputs[b]);
                    InvalidateInHost(displayArea, false);
                }
            }
            break;
        }
        case 8:
        case 9:
            if (settings.axesAtEdges) {
                // SetRect gets the address of a copy, so the displayArea member is not handed out
                // for writing.
                Rect area = displayArea;
                SetRect(&area);
                InvalidateInHost(displayArea, false);
            }
            break;
        case 10:
            if (activeInput) {
                EndSelectionBox(*activeInput);
                // The distances between press and release, without sign, tell ApplySelectionBox
                // how large the drag was; the zoom tool below passes 0 for both.
                ApplySelectionBox(*activeInput, std::abs(x - pressPoint.x), std::abs(y - pressPoint.y), 3);
            }
            break;
        case 11:
            if (activeInput) {
                EndSelectionBox(*activeInput);
                ApplySelectionBox(*activeInput, 0, 0, 3);
                // Comes last, since it works on the selection that ApplySelectionBox has just made
                // from the box.
                ZoomToBox(*activeInput);
            }
            // The zoom tool is put down after one use, even if there was no active input to zoom.
            boxTool = 0;
            if (activeInput) UpdateButtonStates(*activeInput);
            break;
        case 12:
            // The hidden pointer may be away from the point, through the press offset or a snap,
            // so it is moved onto the point before it is shown.
            if (in) SetPointerPos(in->point1.px, in->point1.py);
            platform::gui::ShowCursor(true);
            break;
        case 15:
        case 16:
        case 17:
            if (in && in->secondPointActive) {
                const int px = in->point1.px, py = in->point1.py;
                const int rx = in->point2.px, ry = in->point2.py;
                // Letting the second point go close to the first removes it. The range is half
                // open: with point 1 at x = 100, a second point at 85 to 114 is close and one at
                // 115 is not; y works the same way.
                if (px - 15 <= rx && rx < px + 15 && py - 15 <= ry && ry < py + 15) EndSecondPoint(*in);
                // secondPointActive is tested again because EndSecondPoint on the line above may
                // have cleared it.
                if (mouseMode == 15 && in->secondPointActive) SetPointerPos(in->point2.px, in->point2.py);
            }
            // Outside the test for the second point, so the pointer comes back even if that point
            // has ended during the drag.
            if (mouseMode == 15) platform::gui::ShowCursor(true);
            break;
        case 19:
            DrawTrackingRect();
            if (in) DropLegend(*in);
            break;
        case 21:
        case 22:
        case 23:
            if (hitNote) EndNoteDrag(hitNote);
            // A fit box the user has placed stays where it was put.
            for (int i = 0; i < inputCount; ++i)
                if (hitNote && inputs[i].fitNote == hitNote) inputs[i].fitNoteFree = 0;
            if (in && hitNote) {
                double ax = 0, ay = 0;
                GetNoteAnchor(hitNote, ax, ay);
                // Kind 22 sets the note's anchor values anew from the pixel the drag left it at.
                // Kind 23 drags the same way but leaves the anchor alone here.
                if (mouseMode == 22)
                    SetNoteAnchor(hitNote, PixelToX(hitNote->anchorPx.x, *in), PixelToY(hitNote->anchorPx.y, *in));
                InvalidatePlot(*in);
            }
            if (mouseMode == 22) platform::gui::ShowCursor(true);
            break;
        case 24:
            if (in) EndSketch(*in, x, y);
            break;
        default: break;
    }
    // Back to hovering: the next MouseMove runs HitTest again.
    mouseMode = 0;
    // With fast drawing the release repaints. Linked graphs or a missing input take the whole
    // display; otherwise the plot of the drag and the placed legends of the inputs are enough.
    if (settings.fastDrawing) {
        if (settings.linkGraphs || !in) {
            InvalidateInHost(displayArea, false);
        } else {
            InvalidatePlot(*in);
            for (int i = 0; i < inputCount; ++i)
                if (inputs[i].options.legendShown && inputs[i].options.legendBox.left != kNotPlaced)
                    InvalidateInHost(inputs[i].options.legendBox, false);
        }
    }
    UnlockDC();
    return 0;
}

// Chooses the shape from what the last HitTest left in hitKind, hitEdge and cursorIndex, so
// HitTest has to run first. 30021 stands for no hit and for kinds without a case.
void Plotcast::SetIdleCursor() {
    int cursor = 30021;
    const bool found = hitKind != 0 || hitInput;
    if (found) {
        switch (hitKind) {
            case 0:
            case 2:
            // The strip of index 4 shows 30038 just when the first input has a handle; index 7
            // shows it regardless.
            case 3: cursor = cursorIndex == 7 || (cursorIndex == 4 && inputs[0].handle) ? 30038 : 30021; break;
            case 8: cursor = 30023; break;
            case 9: cursor = 30024; break;
            case 11: cursor = 30018; break;
            case 12: cursor = 30033; break;
            case 15:
            case 16:
            case 17: cursor = 30020; break;
            case 18: cursor = 30032; break;
            case 20: cursor = 30019; break;
            case 21:
                switch (hitEdge) {
                    case 2:
                    case 4: cursor = 30029; break;
                    case 3:
                    case 5: cursor = 30030; break;
                    case 11:
                    case 12: cursor = 30027; break;
                    case 13:
                    case 14: cursor = 30028; break;
                    // An edge without a shape of its own leaves the current pointer untouched, as
                    // SetCursorShape is skipped.
                    default: return;
                }
                break;
            case 22: cursor = 30022; break;
            case 24: cursor = 30037; break;
            case 1:
            case 4:
            case 13:
            case 14:
            case 19:
            case 23: cursor = 30026; break;
            default: break;
        }
    }
    SetCursorShape(cursor);
}

// Carries on the drag that mouseMode names. lastPoint is updated at the end for the next move,
// except while panning, which keeps its own account and returns early.
Plotcast::HRESULT Plotcast::MouseMove(int32_t, int32_t x, int32_t y) {
    LockDC();
    PlotInput* in = hitInput;
    switch (mouseMode) {
        case 1:
            dragOrigin = lastPoint;
            // dragOrigin and the fixed coordinate both come from lastPoint, so the rect moves in
            // one direction. From (50, 40) to a pointer at (58, 47) with arrangement 0, the target
            // is (50, 47), a step of 0 and 7.
            if (settings.panelArrangement == 0)
                MoveTrackingRect(lastPoint.x, y);
            else
                MoveTrackingRect(x, lastPoint.y);
            break;
        case 19:
            dragOrigin = lastPoint;
            MoveTrackingRect(x, y);
            break;
        case 2:
        case 3:
            // A move event at an unchanged position does not start a box. When it starts, both
            // mouseMode and hitKind become 10 so that later moves and the release treat it as a
            // box drag.
            if ((x != lastPoint.x || y != lastPoint.y) && activeInput) {
                mouseMode = hitKind = 10;
                BeginSelectionBox(*activeInput, x, y);
            }
            break;
        case 4:
            if (in) {
                // Pan's result says which directions were held by a snap: 1 for x, 0 for y, 3 for
                // both. A held direction keeps its old lastPoint, so the distance adds up: held at
                // 100, pointer positions 103 and then 108 pass 3 and then 8.
                const int snapped = Pan(x - lastPoint.x, y - lastPoint.y, *in);
                const bool xSnapped = snapped == 1 || snapped == 3, ySnapped = snapped == 0 || snapped == 3;
                if (!xSnapped) lastPoint.x = x;
                if (!ySnapped) lastPoint.y = y;
                InvalidateInHost(displayArea, false);
            }
            UnlockDC();
            return 0;
        case 8:
        case 9:
            if (in) StretchAxis(x, y, *in);
            InvalidateInHost(displayArea, false);
            break;
        case 10:
        case 11:
            if (activeInput) DragSelectionBox(*activeInput, x, y);
            break;
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
            if (in) DragExaminePoint(*in, x - dragOffsetX, y - dragOffsetY);
            break;
        case 18:
            if (in) MoveTangentTo(*in, x - dragOffsetX, y - dragOffsetY);
            break;
        case 21:
            if (hitNote) {
                dragOrigin = lastPoint;
                ResizeNote(hitNote, x, y);
            }
            break;
        case 22:
        case 23:
            if (hitNote && in) {
                double vx = PixelToX(x, *in), vy = PixelToY(y, *in);
                int index = 0, px = x, py = y;
                // Near a sample the note's pixel is worked out from the sample; otherwise it stays
                // at the pointer.
                if (SnapToSample(*in, vx, vy, index)) px = XToPixel(vx, *in), py = YToPixel(vy, *in);
                dragOrigin = lastPoint;
                DragNote(hitNote, px, py, vx, vy);
            }
            break;
        case 24:
            if (in) ContinueSketch(*in, x, y);
            break;
        case 0:
            // Hovering refreshes hitKind, hitInput and the rest. During a drag this is not done,
            // which keeps the target of the press.
            HitTest(false, x, y);
            SetIdleCursor();
            break;
        default: break;
    }
    lastPoint = {x, y};
    UnlockDC();
    return 0;
}

// Runs its own HitTest and opens a settings page by the kind found; a hit on a note (21 to 23)
// opens that note's editor or the curve fit instead. With flag 0x40 set, hits other than notes are
// ignored.
Plotcast::HRESULT Plotcast::MouseDoubleClick(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    HitTest(true, x, y);
    const bool noteHit = hitKind >= 21 && hitKind <= 23;
    if ((flags & 0x40) && !noteHit) {
        UnlockDC();
        return 0;
    }
    int page = 0;
    switch (hitKind) {
        // Index 11 inside kind 3 leads to page 5, the same page as kind 19.
        case 3: page = cursorIndex == 11 ? 5 : 3; break;
        case 4:
        case 8:
        case 9: page = 2; break;
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18: page = 4; break;
        case 19: page = 5; break;
        case 21:
        case 22:
        case 23:
            if (hitNote && hitNote->isFitNote) {
                if (services && hitInput) services->ShowCurveFit(hitInput->handle);
            } else if (hitNote) {
                EditNote(hitNote);
            }
            if (activeInput) InvalidatePlot(*activeInput);
            UnlockDC();
            return 0;
        default: page = 0; break;
    }
    // The drawing lock is given back before EditSettings opens the page; page is a local, so it
    // outlives the unlock.
    UnlockDC();
    EditSettings(page);
    return 0;
}

// Phase 1 starts the marker, 2 moves it, 3 takes it away and 4 takes it away and accepts the data.
// strip says where the pointer is: 1 on the x axis, 2 on the y axis, 0 elsewhere. A strip other
// than 0 implies a valid hitInput, which phase 4 relies on.
Plotcast::HRESULT Plotcast::DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) {
    LockDC();
    Rect target = kUnplacedRect;
    int strip = 0;
    bool hit = false;
    if (inputCount != 0 && HitTest(false, x, y) && hitInput) {
        hit = true;
        if (cursorIndex >= 3 && cursorIndex <= 5) {
            strip = 1;
            target = hitInput->xAxis.axisRect;
        } else if (cursorIndex >= 6 && cursorIndex <= 8) {
            strip = 2;
            target = hitInput->yAxis.axisRect;
        }
    }
    switch (phase) {
        case 1:
            // Forgets the marker of an earlier drag before the first one of this drag is placed.
            markerRect = kUnplacedRect;
            MoveMarker(strip ? target : plotFrame);
            break;
        case 2:
            if (hit || strip) MoveMarker(strip ? target : plotFrame);
            break;
        case 3: EraseMarker(); break;
        case 4: {
            EraseMarker();
            if (!record || !services) break;
            // Data dropped away from the axis strips becomes a new input and replaces nothing.
            if (!strip) {
                services->AddInputData(*record);
                break;
            }
            PlotInput& h = *hitInput;
            std::vector<DataHandle*> handles;
            int firstAxisPrimary = -1;
            // Gathers the handles the drop will replace: those on the hit input's axis, or on all
            // axes of its graph in layoutMode 1. Curve fits that have data are left out. A
            // negative entry ends a member list.
            for (int a = 0; a < layout.axesPerGraph[h.graph]; ++a) {
                if (settings.layoutMode != 1 && a != h.axisIndex) continue;
                const int* members = layout.members[h.graph][a];
                if (firstAxisPrimary < 0) firstAxisPrimary = members[0];
                for (int k = 0; k < kMaxPlotInputs && members[k] >= 0; ++k) {
                    PlotInput& m = inputs[members[k]];
                    if (m.handle && !IsCurveFitWithData(m)) handles.push_back(m.handle);
                }
            }
            // Time data counts as a drop on the y axis even when it lands on the x strip.
            if (TextIs(record->text, kDropTextTime)) strip = 2;
            if (strip == 1) {
                services->SetIndependentData(h.handle, *record);
            } else {
                // Starts at 1 because the first handle is kept and gets the new data: of three
                // handles, two are removed and one is replaced. The list was gathered beforehand,
                // so the loop does not walk the layout while inputs go away.
                for (size_t k = 1; k < handles.size(); ++k) services->RemoveInputData(handles[k]);
                if (handles.empty()) {
                    services->AddInputData(*record);
                } else {
                    services->ReplaceInputData(handles[0], *record);
                    // The input is looked up by its handle, as its place in inputs may differ
                    // after the removals.
                    for (int i = 0; i < inputCount; ++i)
                        if (inputs[i].handle == handles[0]) {
                            if (PlotInput* p = Primary(inputs[i])) SelectActiveInput(*p);
                            break;
                        }
                    AssignAxes();
                    LayoutGraphs();
                }
            }
            InvalidateInHost(displayArea, false);
            break;
        }
        default: break;
    }
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- sketching

void Plotcast::StartSketch(PlotInput& in, int x, int y) {
    // Creates a new data source described like the hit input, under a name made from that input's
    // name, with the measurements of its two axes. The press position becomes the first sample; if
    // the source cannot be created, none is added.
    if (!services) return;
    ChannelSensorInfo description = in.source;
    WString name = FormatText(pt::kTextSketchName, in.source.name);
    // 128 limits the copy to the room in the description's name.
    name.CopyTo(description.name, 128);
    description.dimensionCount = -2;
    ChannelMeasurementInfo measurements[2] = {in.xAxis.measurement, in.yAxis.measurement};
    sketchLast = {x, y};
    if (services->CreateDataSource(&description, measurements) != 0) return;
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = PixelToX(x, in), s.values[1] = PixelToY(y, in);
    services->AddGeneratedSample(&s);
}

void Plotcast::ContinueSketch(PlotInput& in, int x, int y) {
    // Skips a pointer event at the pixel of the previous sample, so resting the mouse does not
    // pile up equal samples. Returning later to an older position does add one.
    if (!services || (x == sketchLast.x && y == sketchLast.y)) return;
    sketchLast = {x, y};
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = PixelToX(x, in), s.values[1] = PixelToY(y, in);
    services->AddGeneratedSample(&s);
}

void Plotcast::EndSketch(PlotInput& in, int x, int y) {
    // Adds the release position as the last sample unless it equals the previous one. The tool is
    // then put down, so one drag makes one data set.
    ContinueSketch(in, x, y);
    sketchTool = 0;
    if (activeInput) UpdateButtonStates(*activeInput);
}
