// The Meter display's pointer, keys and drops: what lies under a point, choosing the active input,
// browsing the stored samples, and adding or replacing data by dropping it.
#include <algorithm>

#include "MeterDisplay.h"
#include "MeterTexts.h"
#include "platform/gui/dc.h"
#include "platform/gui/window.h"

namespace mt = meter_texts;
using platform::Rect;

namespace {
// The system's rule: right and bottom edges lie outside.
bool Inside(const Rect& r, int x, int y) {
    return r.left != kNotPlaced && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
constexpr int kCursorMove = 30026, kCursorPlain = 30021;
}  // namespace

void MeterDisplay::ShowHelp() {
    if (services) services->ShowHelp(LoadText(mt::kTextHelpFile).c_str(), CurrentDialog());
}

// Leaves its findings in the hit members and dropZone; the return value tells only whether an
// input was met. The first match wins, so readout and labels come before the dial whose cell they
// lie in. On a miss hitInput is null and hitRect is the whole display, drawn in by 2 pixels.
bool MeterDisplay::HitTest(int, int x, int y) {
    hitInput = nullptr;
    hitMeasurement = hitKind = 0;
    dropZone = 7;
    hitRect = {area.left + 2, area.top + 2, area.right - 2, area.bottom - 2};
    for (int k = 0; k < inputCount; ++k) {
        MeterInput& in = inputs[k];
        auto hit = [&](int kind, int zone, const Rect& r, int m) {
            hitInput = &in, hitKind = kind, dropZone = zone, hitRect = r, hitMeasurement = m;
            return true;
        };
        if (in.independentIsTime && Inside(in.dials[0].readoutRect, x, y)) return hit(4, 5, in.dials[0].readoutRect, 0);
        for (int i = in.FirstDial(); i < std::min(in.measurementCount, kMeterMeasurements); ++i) {
            const DialLayout& d = in.dials[i];
            if (Inside(d.unitsRect, x, y) || Inside(d.nameRect, x, y)) return hit(6, 4, d.unitsRect, i);
            // A point in the cell but not well inside it, by the 6 pixel edge test, goes on to the
            // title and area tests and ends as zone 6 if only the area holds it.
            if (Inside(d.dialRect, x, y) && HitTestRectEdge(d.dialRect, 6, x, y) == RectHit::Inside)
                return hit(0, 3, hitRect, 0);
        }
        // The names serve as a handle for moving only when there is another input to change places
        // with. With a single input they count as plain title, kind 2.
        if (inputCount >= 2 && (Inside(in.sourceRect, x, y) || Inside(in.runRect, x, y)))
            return hit(1, 0, in.titleRect, 0);
        if (Inside(in.titleRect, x, y)) return hit(2, 0, in.titleRect, 0);
        if (Inside(in.area, x, y)) return hit(0, 6, in.area, 0);
    }
    return false;
}

MeterDisplay::HRESULT MeterDisplay::MouseMove(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    if (dragMode == 1) {
        // An input moves only along the direction in which the inputs are laid out.
        if (stackVertically)
            x = pressPoint.x;
        else
            y = pressPoint.y;
        MoveTrackingRect(x, y);
        dragOrigin = {x, y};
    } else if (dragMode == 4 || dragMode == 6) {
        MoveTrackingRect(x, y);
        dragOrigin = {x, y};
    } else {
        const bool found = HitTest(flags, x, y);
        // Kinds 1, 4 and 6 can be dragged and get the move cursor. Over a plain title the cursor
        // is not set here at all.
        if (found && (hitKind == 1 || hitKind == 4 || hitKind == 6))
            SetCursorShape(kCursorMove);
        else if (!found || hitKind != 2)
            SetCursorShape(kCursorPlain);
    }
    UnlockDC();
    return 0;
}

// The slot numbers are worked out before the move. Afterwards the old pointer would name whatever
// input now stands in that slot, so it is set to the new place.
void MeterDisplay::MoveActiveInputTo(MeterInput& target) {
    if (!activeInput || &target == activeInput) return;
    const int to = int(&target - inputs);
    MoveActiveSlot(int(activeInput - inputs), to);
    activeInput = &inputs[to];
}

MeterDisplay::HRESULT MeterDisplay::MouseButton(int32_t button, int32_t down, int32_t flags, int32_t x, int32_t y) {
    LockDC();
    if (button == 2 || button == 3) {
        // These buttons only choose an input and start no drag.
        if (down && HitTest(flags, x, y) && hitInput != activeInput) SetActiveInput(*hitInput);
    } else if (button == 1 && down) {
        const bool found = HitTest(flags, x, y);
        bool chosen = true;
        if (found && hitInput != activeInput) {
            SetActiveInput(*hitInput);
            // A press that first makes another input active also starts a drag, unless that input
            // has an active selection; then the press only chooses it.
            chosen = !hitInput->selectionActive;
        }
        if (chosen && activeInput) {
            // The kind under the pointer becomes the drag mode, but only 1, 4 and 6 start a
            // tracking band. An input may be moved over the whole display, a readout or label only
            // within its own input.
            dragMode = hitKind;
            const Rect& a = activeInput->area;
            if (hitKind == 1) {
                BeginTracking({a.left + 2, a.top + 2, a.right - 2, a.bottom - 2}, area);
            } else if (hitKind == 4) {
                BeginTracking(activeInput->dials[0].readoutRect, a);
            } else if (hitKind == 6) {
                const DialLayout& d = activeInput->dials[hitMeasurement];
                BeginTracking({d.nameRect.left, d.nameRect.top, d.unitsRect.right, d.nameRect.bottom}, a);
            }
            pressPoint = dragOrigin = {x, y};
        }
    } else if (button == 1) {
        // MouseMove makes no hit test during a drag, so hitMeasurement is still the one found at
        // the press. A band with its left at 20 and its bottom at 90, in a cell of 200 by 100 at
        // the origin, is stored as 0.1 and 0.9, which LayoutInput turns back into pixels.
        if ((dragMode == 4 || dragMode == 6) && activeInput) {
            DrawTrackingRect();
            // The band's place as fractions of the cell, so that it follows the cell when resized.
            const int m = dragMode == 4 ? 0 : std::clamp(hitMeasurement, 0, kMeterMeasurements - 1);
            const Rect& d = activeInput->dials[m].dialRect;
            const int w = d.right - d.left, h = d.bottom - d.top;
            if (d.left != kNotPlaced && w > 0 && h > 0) {
                double* at = dragMode == 4 ? activeInput->readoutPositions[m] : activeInput->labelPositions[m];
                at[0] = double(trackRect.left - d.left) / w;
                at[1] = double(trackRect.bottom - d.top) / h;
            }
            LayoutInput(*activeInput);
            InvalidateRect(area);
        } else if (dragMode == 1 && activeInput) {
            DrawTrackingRect();
            // This test looks under the release point and replaces what the press had found.
            // Dropped on itself or outside all inputs, the input stays where it was; otherwise all
            // are laid out anew, since their widths may differ.
            if (HitTest(flags, x, y) && hitInput != activeInput) {
                MoveActiveInputTo(*hitInput);
                LayoutInputs();
                InvalidateRect(area);
            }
        }
        dragMode = 0;
    }
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::MouseDoubleClick(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    const bool found = HitTest(flags, x, y);
    if (found && hitInput != activeInput) {
        SetActiveInput(*hitInput);
        if (hitInput->selectionActive) {
            UnlockDC();
            return 0;
        }
    }
    // The DC is given back before the settings open, and the early return above does so for
    // itself, so each path unlocks once. The active input is looked up again afterwards because
    // the settings may have changed it.
    UnlockDC();
    // The source and run names are the handle for moving an input, not a way into the settings.
    if (!(found && hitKind == 1) && !(flags & 0x40)) EditSettings(0);
    if (activeInput) UpdateToolBarStates(*activeInput);
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::KeyDown(int32_t key, int32_t, int32_t) {
    if (!activeInput) return 0;
    MeterInput& in = *activeInput;
    LockDC();
    switch (key) {
        case 8:
        case 46:
            if (buttonRemove) ConfirmRemoveInput();
            break;
        // shownIndex stays within 0 and sampleCount - 1. With five samples and index 4, the step
        // gives 5, which beeps and returns to 4. Without samples nothing moves. Each browsing key
        // clears followLatest, even when the index is already at its end.
        case 33:
        case 38:
            in.followLatest = 0;
            if (in.sampleCount > 0 && ++in.shownIndex >= in.sampleCount) {
                Beep();
                in.shownIndex = in.sampleCount - 1;
            }
            break;
        case 34:
        case 40:
            in.followLatest = 0;
            if (in.shownIndex > 0)
                --in.shownIndex;
            else
                Beep();
            break;
        case 35:
            in.followLatest = 0;
            if (in.sampleCount > 0) in.shownIndex = in.sampleCount - 1;
            break;
        case 36: in.shownIndex = 0, in.followLatest = 0; break;
        case 47: ShowHelp(); break;
        default: break;
    }
    // The input may have gone (removed through the host).
    if (activeInput) {
        UpdateToolBarStates(*activeInput);
        InvalidateRect(activeInput->valuesRect);
    }
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) {
    LockDC();
    // Without inputs HitTest is not called and its members keep older values, so hitInput and
    // dropZone may be used only when aimed is true.
    const bool aimed = inputCount > 0 && HitTest(0, x, y);
    const Rect marker = aimed ? hitRect : Rect{area.left + 2, area.top + 2, area.right - 2, area.bottom - 2};
    if (phase == 1 || phase == 2) {
        // A new drag starts with no marker on the display, so the old place is forgotten before
        // MoveMarker is called.
        if (phase == 1) markerRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        MoveMarker(marker);
    } else if (phase == 3) {
        EraseMarker();
    } else if (phase == 4) {
        EraseMarker();
        if (services && record) {
            // Zone 0 is the title, names included: data dropped there replaces that input's data.
            // Anywhere else, or with no input under the pointer, it is offered to the host as an
            // addition.
            if (aimed && dropZone == 0)
                services->ReplaceInputData(hitInput->handle, *record);
            else
                services->AddInputData(*record);
        }
    }
    if (dc) dc->SelectClipRgn(nullptr);
    UnlockDC();
    return 0;
}
