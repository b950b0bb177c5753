// Tonesmith's object: its colours and settings, start-up, activation (sound plays only while the display
// is active), the timer, printing, the device error message and help.
#include <cstring>

#include "SoundDisplay.h"
#include "TonesmithTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "datamodel/manager/UiServices.h"
#include "display/DisplayBase.h"
#include "display/IZarvoDisplayServices.h"
#include "platform/gui/window.h"

namespace tt = tonesmith_texts;
using platform::Rect;

// Indexed by voice number. A COLORREF holds blue, green, red from the high byte down, so 0x2900E9
// has red E9 and blue 29 and shows as red; the others are a green, a blue and magenta.
const COLORREF Sound::kVoiceColors[4] = {0x2900E9, 0x629F00, 0xF05328, 0xFF00FF};

namespace {
// The colour is stored first because the pen set is made from the entry.
void MakeColor(ColorEntry& entry, COLORREF c) {
    entry.color = c;
    DisplayBase::CreatePenSet(entry);
}
// A text of the module's language module; a missing one leaves the target as it was.
void LoadInto(WString& target, unsigned id) {
    WString text = DisplayBase::LoadText(id);
    if (!text.IsEmpty()) target = text;
}
}  // namespace

// Sets the colours and turns the two amplitude axes upright. The horizontal axes get their
// switches whenever a range is set.
Sound::Sound() {
    for (int i = 0; i < 4; ++i) MakeColor(voiceColors[i], kVoiceColors[i]);
    MakeColor(frameColor, 0xDADADA);
    MakeColor(panelColor, 0xF0F0F0);
    MakeColor(backgroundColor, 0xFAFAFA);
    MakeColor(sumColor, 0x764473);
    MakeColor(axisStripColor, 0x05C0EE);
    surface.mappingActive = false;
    amplitudeAxis.measureLabels = amplitudeAxis.showName = amplitudeAxis.drawTicks = true;
    amplitudeAxis.horizontal = false;
    plotAmplitudeAxis.horizontal = false;
}

// Sound stops before the controls are destroyed, and the whole teardown runs between LockDC and
// UnlockDC.
Sound::~Sound() {
    surface.LockDC();
    generator.Play(false);
    surface.PaintOffscreen(false, nullptr);
    DestroyControls();
    surface.UnlockDC();
}

// Used for a new display and by EditPreferences. It replaces the settings as a whole, so it must
// run before saved ones are read.
void Sound::SetDefaults() {
    LoadInto(amplitudeAxis.name, tt::kTextAmplitudeName);
    LoadInto(plotAmplitudeAxis.name, tt::kTextAmplitudeName);
    LoadInto(timeAxis.name, tt::kTextTimeName);
    LoadInto(timeAxis.unitText, tt::kTextSecondsName);
    // Where the module lacks the longer name the shorter one stays.
    LoadInto(frequencyAxis.name, tt::kTextFrequencyName);
    LoadInto(frequencyAxis.name, tt::kTextFrequencyAxisName);
    LoadInto(distanceAxis.name, tt::kTextDistanceName);
    LoadInto(distanceAxis.unitText, tt::kTextMetresName);
    settings = SoundSettings{};
    // Index 2 selects 10000 Hz, 0.01 s and 10 m in the range tables.
    rangeIndex = 2;
}

// The window and services are stored first, as later steps use them. With saved defaults
// RestoreState builds the controls itself; otherwise they are created here, so they are not built
// twice.
Sound::HRESULT Sound::Initialize(IZarvoDisplayServices* s, IZarvoAppearanceServices* appearance, Rect* area,
                                 platform::gui::Window* container, TaggedFile* defaults, int32_t) {
    surface.window = container;
    services = s;
    DrawSurface::TakeAppearance(appearance);
    SetHelpTopic(2040);
    surface.LockDC();
    SetDefaults();
    // Gives all three axes a maximum before RestoreState, which takes the current maxima as its
    // starting values. Each value is a table entry, so rangeIndex is still 2 for the next call.
    SetFrequencyRange(kFrequencyRanges[rangeIndex]);
    SetTimeRange(kTimeRanges[rangeIndex]);
    SetDistanceRange(kDistanceRanges[rangeIndex]);
    if (defaults) {
        RestoreState(defaults);
    } else {
        CreateControls();
        SetUpControls();
    }
    // Setting a range also makes its axis the current one, so the shown view's range comes last;
    // otherwise a new display would be left on the distance axis.
    if (settings.view == kSpectrumView)
        SetFrequencyRange(kFrequencyRanges[rangeIndex]);
    else if (settings.view == kTimeView)
        SetTimeRange(kTimeRanges[rangeIndex]);
    else
        SetDistanceRange(kDistanceRanges[rangeIndex]);
    RefreshVoiceButtons();
    UpdateAmplitudeAxes();
    RefreshControls();
    SetVoiceCount(settings.voiceCount);
    // In synthesizer mode the voices within the count start switched on, and their buttons are
    // lowered to match.
    if (settings.mode == kSynthesizer) {
        generator.OddHarmonics();
        for (int v = 0; v < settings.voiceCount; ++v) {
            generator.SetVoiceOn(v, true);
            if (ImageButton* b = Button(kOnOff + v)) b->SetDown(true);
        }
    }
    if (area) SetRect(area);
    surface.UnlockDC();
    if (services) services->ClearToolBar();
    return 0;
}

// soundOn carries the wish to play over an inactive spell: it is taken from the Play button on
// deactivation and starts the sound on the next activation. An activation without it takes the
// second branch and stays silent.
Sound::HRESULT Sound::SetActive(int32_t active) {
    ImageButton* play = Button(kPlay);
    if (active && settings.soundOn) {
        if (play) play->SetDown(true);
        generator.Play(true);
        ReleasePlayIfSilent();
    } else {
        // The button is read before the next line lifts it; the other way round the sound would
        // not come back.
        settings.soundOn = play && play->IsDown();
        if (play) play->SetDown(false);
        generator.Play(false);
    }
    ShowDeviceError();
    Invalidate(plotRect);
    return 0;
}

Sound::HRESULT Sound::OnTimer(int32_t bits) {
    // With several voices the summed curve changes as their phases run, so it is repainted while
    // playing. A single voice is drawn from its fixed phase offset and needs no repaint.
    if (bits == 0 && generator.IsPlaying() && generator.GetVoiceCount() > 1) Invalidate(plotRect);
    if (bits & 4) ShowDeviceError();
    return 0;
}

// Play asked for and nothing plays (no device, a device that refused): the button comes back up.
void Sound::ReleasePlayIfSilent() {
    if (!settings.soundOn || generator.IsPlaying()) return;
    settings.soundOn = false;
    if (ImageButton* play = Button(kPlay); play && play->IsDown()) {
        play->SetDown(false);
        Invalidate(play->Area());
    }
}

// Returns quietly when no error was counted, so both the timer and SetActive can call it freely.
void Sound::ShowDeviceError() {
    if (generator.TakeErrorCount() == 0) return;
    if (!services) return;
    WString text;
    // With no sound device at all the system's text would speak of a missing driver: say what is missing.
    if (generator.DeviceCount() == 0 || generator.LastErrorIsNoDevice())
        text = DisplayBase::LoadText(tt::kTextNoSoundDevice);
    else
        generator.GetErrorText(text);
    MessageOptions options{};
    CopyText(options.button1, u"OK");
    CopyText(options.button2, u"THANKS");
    services->ShowMessage(text.c_str(), 4, &options, 0);
}

int Sound::ShowHelpTopic() {
    if (services) services->ShowHelp(DisplayBase::LoadText(tt::kTextHelpFile).c_str(), HelpTopic());
    return 0;
}

Sound::HRESULT Sound::Render(platform::gui::DeviceContext* target, int32_t left, int32_t top, int32_t right,
                             int32_t bottom) {
    return RenderInto(*this, surface, target, {left, top, right, bottom}, displayRect);
}

Sound::HRESULT Sound::GetDefaultSize(Rect* preferred, Rect* minimum) { return DefaultSize(preferred, minimum); }

// The tone generator does not pace the run.
Sound::HRESULT Sound::GetSamplingMode(int32_t* drives, int32_t* raw) { return SamplingMode(false, drives, raw); }

void Sound::Invalidate(const Rect& r) {
    if (!surface.window) return;
    // Frames are drawn 2 pixels outside their rectangles, and the system leaves out the right and
    // bottom edge of an invalidated rectangle, hence one more there: 10 to 50 becomes 8 to 53.
    const Rect inclusive{r.left - 2, r.top - 2, r.right + 3, r.bottom + 3};
    // False keeps the background from being erased before the repaint.
    surface.window->InvalidateRect(&inclusive, false);
}
