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
}  // namespace

void MeterDisplay::Beep() {
    ++beeps;
    platform::gui::MessageBeep(uint32_t(-1));
}

void MeterDisplay::ShowHelp() {
    if (services) services->ShowHelp(LoadText(mt::kTextHelpFile).c_str(), CurrentDialog());
}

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
            if (Inside(d.dialRect, x, y) && HitTestRectEdge(d.dialRect, 6, x, y) == RectHit::Inside)
                return hit(0, 3, hitRect, 0);
        }
        if (inputCount >= 2 && (Inside(in.sourceRect, x, y) || Inside(in.runRect, x, y)))
            return hit(1, 0, in.titleRect, 0);
        if (Inside(in.titleRect, x, y)) return hit(2, 0, in.titleRect, 0);
        if (Inside(in.area, x, y)) return hit(0, 6, in.area, 0);
    }
    return false;
}

MeterDisplay::HRESULT MeterDisplay::MouseButton(int32_t button, int32_t down, int32_t flags, int32_t x, int32_t y) {
    // A press makes the input under the pointer the active one.
    if (!down) return 0;
    LockDC();
    if (button >= 1 && button <= 3 && HitTest(flags, x, y) && hitInput != activeInput) SetActiveInput(*hitInput);
    UnlockDC();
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
    const bool aimed = inputCount > 0 && HitTest(0, x, y);
    const Rect marker = aimed ? hitRect : Rect{area.left + 2, area.top + 2, area.right - 2, area.bottom - 2};
    if (phase == 1 || phase == 2) {
        if (phase == 1) markerRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        MoveMarker(marker);
    } else if (phase == 3) {
        EraseMarker();
    } else if (phase == 4) {
        EraseMarker();
        if (services && record) {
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
