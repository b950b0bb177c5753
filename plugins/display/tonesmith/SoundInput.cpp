// Tonesmith's mouse: the play, voice, range, shape and frequency buttons, the handles of the selected
// voice and the rescaling of the horizontal axis by dragging its labels.
#include <algorithm>

#include "SoundDisplay.h"

Sound::HRESULT Sound::MouseMove(int32_t keyFlags, int32_t x, int32_t y) {
    for (int e = 0; e < kControls; ++e)
        if (ImageControl* c = Control(e); c && (e < kFrequencyHandle || e > kPhaseHandle)) c->MouseMove(keyFlags, x, y);
    if (HandleDrag(keyFlags, x, y)) return 0;
    if (!settings.axisDrag) return 0;
    if (!dragging) {
        SetCursorShape(AxisScale::HitTestLabels(*currentXAxis, x, y) ? kSizeWECursor : kArrowCursor);
        return 0;
    }
    double maximum = 0;
    if (!AxisScale::DragScale(x, y, dragZeroX, dragZeroY, dragValue, *currentXAxis, &maximum)) return 0;
    if (!(maximum > 0)) return 0;
    if (currentXAxis == &frequencyAxis)
        SetFrequencyRange(maximum);
    else if (currentXAxis == &timeAxis)
        SetTimeRange(maximum);
    else
        SetDistanceRange(maximum);
    return 0;
}

void Sound::ClickControl(int e) {
    const int v = settings.selectedVoice;
    if (e == kPlay) {
        generator.Play(Button(kPlay)->IsDown());
    } else if (e >= kSelect && e < kSelect + 4) {
        SelectVoice(e - kSelect);
    } else if (e >= kOnOff && e < kOnOff + 4) {
        generator.SetVoiceOn(e - kOnOff, Button(e)->IsDown());
    } else if (e >= kRange && e < kRange + 4) {
        ApplyRangeButton(e - kRange);
    } else if (e == kPureTone) {
        generator.PureTone();
    } else if (e == kHarmonics) {
        generator.Harmonics();
    } else if (e == kOddHarmonics) {
        generator.OddHarmonics();
    } else if (e == kHalve) {
        generator.OctaveDown(v);
    } else if (e == kDouble) {
        generator.OctaveUp(v);
    } else if (e >= kStep && e < kStep + 8) {
        static const double kSteps[8] = {-100, -10, -1, -0.1, 0.1, 1, 10, 100};
        generator.ShiftFrequency(v, kSteps[e - kStep]);
    }
    if (e != kPlay && e != kSelect && (e < kRange || e >= kRange + 4)) {
        RefreshVoiceButtons();
        UpdateFrequencyLabel();
        PlaceHandles();
    }
    Invalidate(displayRect);
}

Sound::HRESULT Sound::MouseButton(int32_t button, int32_t down, int32_t keyFlags, int32_t x, int32_t y) {
    if (dragging) dragging = false;
    bool rangeTaken = false;
    for (int e = 0; e < kControls; ++e) {
        ImageControl* c = Control(e);
        if (!c) continue;
        // The first range button to answer wins.
        const bool range = e >= kRange && e < kRange + 4;
        if (range && rangeTaken) continue;
        if (c->MouseButton(button, down, keyFlags, x, y)) {
            if (range) rangeTaken = true;
            if (e >= kFrequencyHandle && e <= kPhaseHandle) continue;
            ClickControl(e);
        }
    }
    if (settings.axisDrag && down == 1 && AxisScale::HitTestLabels(*currentXAxis, x, y)) {
        dragging = true;
        dragZeroX = AxisScale::ValueToX(0, *currentXAxis);
        dragZeroY = AxisScale::ValueToY(0, *currentXAxis);
        dragValue = AxisScale::XToValue(x, *currentXAxis);
    }
    ShowDeviceError();
    return 0;
}

Sound::HRESULT Sound::MouseDoubleClick(int32_t, int32_t, int32_t) { return 0; }

Sound::HRESULT Sound::KeyDown(int32_t, int32_t, int32_t) { return 0; }
