// Tonesmith's mouse: the play, voice, range, shape and frequency buttons, the handles of the selected
// voice and the rescaling of the horizontal axis by dragging its labels.
#include <algorithm>
#include <cmath>

#include "SoundDisplay.h"
#include "TonesmithTexts.h"
#include "datamodel/store/Records.h"
#include "display/DisplayBase.h"
#include "display/IZarvoDisplayServices.h"

namespace tt = tonesmith_texts;

namespace {
// The play button and the four range buttons, entries 8 to 12, are the table's controls that also
// take the mouse in keyboard mode.
bool IsPlayOrRange(int e) { return e == Sound::kPlay || (e >= Sound::kRange && e < Sound::kRange + 4); }
// Right and bottom edges lie outside, so a point on the border of two adjoining rectangles belongs
// to one of them only.
bool InRect(const platform::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

// Serves the axis drag first, then the buttons, then either the voice handles or the keyboard,
// depending on the mode. The drawing surface stays locked throughout.
Sound::HRESULT Sound::MouseMove(int32_t keyFlags, int32_t x, int32_t y) {
    surface.LockDC();
    if (settings.axisDrag && !dragging) {
        SetCursorShape(AxisScale::HitTestLabels(*currentXAxis, x, y) ? kSizeWECursor : kArrowCursor);
    } else if (settings.axisDrag) {
        double maximum = 0;
        // The zero point and the grabbed value were recorded at the press and stay fixed, so each
        // move is measured from the start of the drag. A maximum of zero or less is dropped and
        // the axis keeps its range.
        if (AxisScale::DragScale(x, y, dragZeroX, dragZeroY, dragValue, *currentXAxis, &maximum) && maximum > 0) {
            if (currentXAxis == &frequencyAxis)
                SetFrequencyRange(maximum);
            else if (currentXAxis == &timeAxis)
                SetTimeRange(maximum);
            else
                SetDistanceRange(maximum);
        }
    }
    const bool synth = settings.mode == kSynthesizer;
    // Entries 14 to 17 are left out because HandleDrag serves the handles below.
    for (int e = 0; e < kControls; ++e)
        if (ImageControl* c = Control(e);
            c && (e < kFrequencyHandle || e > kPhaseHandle) && (synth || IsPlayOrRange(e)))
            c->MouseMove(keyFlags, x, y);
    if (synth)
        HandleDrag(keyFlags, x, y);
    else
        KeyboardMouseMove(keyFlags, x, y);
    surface.UnlockDC();
    return 0;
}

// Carries out the action of a button that has already handled the mouse event, so IsDown gives its
// new state. Actions on a single voice use the selected one, except for the on/off buttons, which
// carry their voice in the entry number.
void Sound::ClickControl(int e) {
    const int v = settings.selectedVoice;
    if (e == kPlay) {
        // The button is the user's word while the display is active: a later activation keeps it.
        settings.soundOn = Button(kPlay)->IsDown();
        generator.Play(settings.soundOn);
        ReleasePlayIfSilent();
        ShowDeviceError();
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
    } else if (e == kExport) {
        // An export changes nothing on the display, so it leaves before the refresh.
        ExportToData();
        return;
    } else if (e == kHalve) {
        generator.OctaveDown(v);
    } else if (e == kDouble) {
        generator.OctaveUp(v);
    } else if (e >= kStep && e < kStep + 8) {
        // One entry for each step button, in table order: entry 23 shifts by -100, 26 by -0.1, 27
        // by 0.1 and 30 by 100. Entry 31 is already kDouble, so the list cannot grow without
        // renumbering.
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
    surface.LockDC();
    // Any button event, press or release, ends a running axis drag. A press on the axis labels
    // starts a new one further down.
    if (dragging) dragging = false;
    bool rangeTaken = false;
    const bool synth = settings.mode == kSynthesizer;
    for (int e = 0; e < kControls; ++e) {
        ImageControl* c = Control(e);
        if (!c || (!synth && !IsPlayOrRange(e))) continue;
        // The first range button to answer wins.
        const bool range = e >= kRange && e < kRange + 4;
        // Once a range button has answered, the ones after it do not see the event at all. If
        // entry 10 answers, 11 and 12 are passed over.
        if (range && rangeTaken) continue;
        if (c->MouseButton(button, down, keyFlags, x, y)) {
            if (range) rangeTaken = true;
            if (e >= kFrequencyHandle && e <= kPhaseHandle) continue;
            ClickControl(e);
        }
    }
    // Comes after the buttons, so the axis is measured with the range that a click may just have
    // set. MouseMove relies on these three values for as long as dragging is true.
    if (settings.axisDrag && down == 1 && AxisScale::HitTestLabels(*currentXAxis, x, y)) {
        dragging = true;
        dragZeroX = AxisScale::ValueToX(0, *currentXAxis);
        dragZeroY = AxisScale::ValueToY(0, *currentXAxis);
        dragValue = AxisScale::XToValue(x, *currentXAxis);
    }
    if (!synth && InRect(voicePanelRect, x, y)) KeyboardMouseButton(button, down, keyFlags, x, y);
    surface.UnlockDC();
    ShowDeviceError();
    return 0;
}

// A double click off the buttons and handles opens the settings (the host marks clicks it keeps for
// itself with 0x40).
Sound::HRESULT Sound::MouseDoubleClick(int32_t keyFlags, int32_t x, int32_t y) {
    if (keyFlags & 0x40) return 0;
    surface.LockDC();
    bool onControl = false;
    // Only ever sets the flag, so one hit among the many tests is enough; entries without a
    // control are passed over.
    auto hit = [&](int e) {
        if (ImageControl* c = Control(e); c && c->HitTest(x, y)) onControl = true;
    };
    hit(kPlay);
    for (int i = 0; i < 4; ++i) hit(kRange + i);
    if (settings.mode == kSynthesizer) {
        // Buttons that the settings switch off are not tested, so a double click where one would
        // be still opens the dialog. With two voices the entries tested are 0, 1, 4 and 5.
        for (int v = 0; v < settings.voiceCount && v < 4; ++v) {
            if (settings.showSelectButtons) hit(kSelect + v);
            if (settings.showOnOffButtons) hit(kOnOff + v);
        }
        if (settings.showFrequencyPanel && settings.showOctaveButtons) hit(kHalve), hit(kDouble);
        if (settings.showFrequencyPanel && settings.showStepButtons)
            for (int e = kStep; e < kStep + 8; ++e) hit(e);
        for (int e = kFrequencyHandle; e <= kPhaseHandle; ++e) hit(e);
    }
    // The surface is released before the dialog opens, so the lock is not held while the user
    // works in it. RunSettingsDialog takes the lock itself once it has an answer.
    surface.UnlockDC();
    if (!onControl) RunSettingsDialog(0);
    return 0;
}

// A character of 0 marks a key without text, which is told apart by its virtual key code; other
// keys go by their character. Left and right arrows turn the selected voice's phase, up and down
// change its amplitude.
Sound::HRESULT Sound::KeyDown(int32_t virtualKey, int32_t character, int32_t) {
    surface.LockDC();
    const int v = settings.selectedVoice;
    // Ten degrees in radians, 10 * pi / 180, because phases are kept in radians.
    constexpr double kTenDegrees = 0.17453292;
    if (character == 0) {
        if (virtualKey == 37)
            generator.SetPhase(v, generator.GetPhase(v) + kTenDegrees);
        else if (virtualKey == 38)
            generator.SetAmplitude(v, generator.GetAmplitude(v) + 0.1);
        else if (virtualKey == 39)
            generator.SetPhase(v, generator.GetPhase(v) - kTenDegrees);
        else if (virtualKey == 40)
            generator.SetAmplitude(v, generator.GetAmplitude(v) - 0.1);
        else if (virtualKey == 47)
            ShowHelpTopic();
        else if (virtualKey == 116 && settings.mode == kKeyboard)
            ReleaseAllKeys();
        else if (virtualKey >= 96 && virtualKey <= 107) {
            // Any keypad key gives the telephone key 0 tone.
            SetVoiceCount(2);
            // The voice count is set to 2 first, so that voice 1 exists when its frequency and
            // amplitude are written.
            generator.SetFrequency(0, 941);
            generator.SetFrequency(1, 1336);
            generator.SetAmplitude(0, 1.0);
            generator.SetAmplitude(1, 1.0);
        }
    } else {
        // The telephone presets are tone pairs, so they need exactly two voices; with any other
        // count these keys play nothing. In keyboard mode a digit sets the octave instead,
        // whatever the count.
        const bool pair = settings.voiceCount == 2;
        if (character == '+') {
            SetVoiceCount(settings.voiceCount + 1);
        } else if (character == '-') {
            SetVoiceCount(settings.voiceCount - 1);
        } else if (character >= '0' && character <= '9') {
            if (settings.mode == kKeyboard)
                generator.SetOctave(character - '0');
            else if (pair)
                generator.PlayPreset(character - '0');
        } else if (pair && character == '*') {
            generator.PlayPreset(10);
        } else if (pair && character == '#') {
            generator.PlayPreset(11);
        } else if (pair && character == 'd') {
            generator.PlayPreset(16);
        } else if (pair && character == 'b') {
            generator.PlayPreset(18);
        }
        RefreshVoiceButtons();
    }
    PlaceHandles();
    Invalidate(displayRect);
    surface.UnlockDC();
    return 0;
}

// Describes a data source with two measurements, the current horizontal axis and the amplitude,
// and then feeds it computed samples. Returns false without adding any when there are no host
// services or the source cannot be created.
bool Sound::ExportToData() {
    if (!services) return false;
    ChannelSensorInfo description{};
    CopyText(description.name, DisplayBase::LoadText(tt::kTextExportSourceName).c_str());
    CopyText(description.description, DisplayBase::LoadText(tt::kTextExportDescription).c_str());
    description.dimensionCount = 2;
    ChannelMeasurementInfo m[2]{};
    const AxisScale& x = settings.view == kSpectrumView ? frequencyAxis
                         : settings.view == kTimeView   ? timeAxis
                                                        : distanceAxis;
    CopyText(m[0].name, x.name.c_str());
    CopyText(m[0].units, x.unitText.c_str());
    m[0].upperLimit = x.maximum;
    m[0].lowerLimit = x.minimum;
    // In the time view the resolution is the generator's sample period, as a fixed 0.01 would be
    // far coarser than the spacing of audio samples.
    m[0].resolution = settings.view == kTimeView ? generator.GetSamplePeriod() : 0.01;
    m[0].kind = settings.view == kSpectrumView ? 3 : settings.view == kTimeView ? 1 : 0;
    CopyText(m[1].name, plotAmplitudeAxis.name.c_str());
    CopyText(m[1].units, plotAmplitudeAxis.unitText.c_str());
    m[1].upperLimit = plotAmplitudeAxis.maximum;
    m[1].lowerLimit = plotAmplitudeAxis.minimum;
    m[1].resolution = 0.01;
    if (services->CreateDataSource(&description, m) != 0) return false;
    auto add = [&](double a, double b) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = a;
        s.values[1] = b;
        services->AddGeneratedSample(&s);
    };
    // The local arrays below hold four voices, hence the limit.
    const int n = std::min(generator.GetVoiceCount(), 4);
    if (settings.view == kSpectrumView) {
        // One line per sounding voice: its frequency and amplitude.
        for (int v = 0; v < n; ++v)
            if (generator.IsVoiceOn(v)) add(generator.GetFrequency(v), generator.GetAmplitude(v));
        return true;
    }
    // The summed wave over three beat periods (or three periods of the lowest voice).
    double lowest = 22000, closest = 22000, f[4], a[4], phase[4];
    bool on[4];
    // Phases are copied so that the loop below can advance them without disturbing the generator.
    // Comparing each voice with the earlier ones covers every pair once, and the smallest
    // difference is the slowest beat.
    for (int v = 0; v < n; ++v) {
        f[v] = generator.GetFrequency(v);
        a[v] = generator.GetAmplitude(v);
        phase[v] = generator.GetPhase(v);
        on[v] = generator.IsVoiceOn(v);
        lowest = std::min(lowest, f[v]);
        for (int w = 0; w < v; ++w) closest = std::min(closest, std::fabs(f[v] - f[w]));
    }
    // Voices at 440 and 444 Hz give a difference of 4 and thus 0.75 s. Two at 440 Hz differ by 0,
    // which would make the time endless, so 440 is used and gives about 7 ms. For 200 and 500 Hz
    // the difference of 300 exceeds the lowest voice, so 200 is used. A single voice also ends up
    // with its own frequency.
    if (closest < 0.1 || closest > lowest) closest = lowest;
    const double T = 3 / closest;
    // Keeps the export to about 100000 samples: a long stretch gets a wider step than the sample
    // period. At 44100 samples per second, 0.75 s stays at the sample period and gives about 33075
    // samples.
    const double dt = std::max(T * 0.00001, generator.GetSamplePeriod());
    // The distance view writes the same wave against the distance the sound has travelled.
    const double scale = settings.view == kDistanceView ? settings.speedOfSound : 1.0;
    // Time is computed from the counter and not summed up, so rounding errors do not build up
    // along the horizontal axis.
    for (long k = 0; k * dt < T; ++k) {
        double y = 0;
        for (int v = 0; v < n; ++v) {
            if (on[v]) y += a[v] * std::sin(phase[v]);
            phase[v] += 2 * 3.14159265358979323846 * f[v] * dt;
        }
        // Scale turns seconds into metres for the distance view: at a speed of 340 m/s, 0.01 s
        // becomes 3.4 m. In the time view it is 1.
        add(k * dt * scale, y);
    }
    return true;
}
