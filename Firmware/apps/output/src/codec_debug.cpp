// The Output app's audio-codec debug screen, reached by a hidden chord: codec and clock rows, register
// write and read, the AGC rows and their status lines, a live trace of the output every 200 ms, and three
// test recordings in the "sounds" folder that newer ones push out. Its texts are fixed, not translated.
#include <algorithm>
#include <iterator>
#include <cstdint>
#include <vector>

#include "fw/apps/choice_lists.h"
#include "fw/apps/output_app.h"
#include "fw/graphics/canvas.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "platform/context.h"

namespace fw {

namespace {

constexpr uint16_t kDebugRowStyle = 1;
constexpr uint16_t kDebugTextOptions = 31, kDebugNumberOptions = 95, kDebugChoiceOptions = 0;
constexpr uint32_t kTracePeriodMs = 200, kAgcPeriodMs = 100;
// The frame lies two pixels outside the plotted area on each side: 98 + 2 = 100 and 204 - 4 = 200.
// The middle line is the centre of the area, 120 + 80 / 2 = 160, so the three values have to be
// changed together.
constexpr GuiRect kTraceFrame{98, 118, 204, 84}, kTraceArea{100, 120, 200, 80};
constexpr int kTracePoints = 200, kTraceMiddle = 160;
constexpr const char16_t* kSoundsFolder = u"sounds";

// The chords: Esc held with "=", "." and then "*" (debug mode) or "/" (the generator's sound menu).
bool IsChord(uint16_t last, uint16_t previous, uint16_t first, uint16_t key) {
    return first == kKeyEquals && previous == kKeyPoint && last == key;
}

// Debug soft keys.
enum : uint16_t {
    kMenuRegister = 100,
    kCommandWriteRegister = 101,
    kCommandReadRegister = 102,
    kMenuControl = 200,
    kCommandResetCodec = 201,
    // The format ids must run without a gap in the order of kRecordFormats, because OnDebugCommand
    // uses id - kCommandFirstFormat as the index. The default, 308, is entry 6: 44100 Hz with 16
    // bits.
    kCommandConfigureCodec = 202,
    kCommandResetAll = 203,
    kMenuMic = 300,
    kMenuRecordSettings = 301,
    kCommandFirstFormat = 302,
    kCommandLastFormat = 309,
    kCommandDefaultFormat = 308,
    kCommandRecord = 310,
    kMenuPlay = 311,
    kCommandPlay1 = 312,
    kCommandPlay3 = 314,
};
// Debug rows.
enum : uint16_t {
    // Only the rows that OnDebugItemChanged or Refresh deals with have a name here. BuildDebugForm
    // gives the others their numbers (104 to 113 and 117 to 119) directly, and a change to one of
    // those just redraws the screen.
    kRowRegister = 100,
    kRowOutput = 101,
    kRowDacVolume = 102,
    kRowAdcVolume = 103,
    kRowNcoFrequency = 114,
    kRowWaveType = 115,
    kRowAgcEnable = 116,
};

struct RecordFormat {
    const char16_t* text;
    uint32_t rate, bits;
};
// Eight entries fill the ids 302 to 309 exactly. A ninth would get 310, which is already
// kCommandRecord.
constexpr RecordFormat kRecordFormats[] = {{u"8000Hz, 8 bits", 8000, 8},     {u"22050Hz, 8 bits", 22050, 8},
                                           {u"44100Hz, 8 bits", 44100, 8},   {u"48000Hz, 8 bits", 48000, 8},
                                           {u"8000Hz, 16 bits", 8000, 16},   {u"22050Hz, 16 bits", 22050, 16},
                                           {u"44100Hz, 16 bits", 44100, 16}, {u"48000Hz, 16 bits", 48000, 16}};

// The third member is the value stored in debugOutput, 1 or 2, which BuildDebugForm and
// OnDebugItemChanged translate from and to the generator's route. The empty entry ends the list.
constexpr FormChoice kOutputs[] = {{u"Headphones", 0, 1}, {u"Speaker", 0, 2}, {}};
// These values go to SetChannelWaveform as they are. They skip 4, so the list spells them out and
// can't be made with NumberedChoices.
constexpr FormChoice kWaveTypes[] = {{u"Sine2", 0, 0},
                                     {u"Square", 0, 1},
                                     {u"Sawtooth", 0, 2},
                                     {u"Triangle", 0, 3},
                                     {u"Flat", 0, 5},
                                     {u"Music 1", 0, 6},
                                     {}};
// The lists numbered 0, 1, 2 ... in order.
constexpr const char16_t* kLevels[] = {u"Min",  u"1/10", u"2/10", u"3/10", u"4/10", u"5/10",
                                       u"6/10", u"7/10", u"8/10", u"9/10", u"Max"};
constexpr const char16_t* kAgcEnable[] = {u"Disabled", u"Enabled"};
constexpr const char16_t* kAgcTargets[] = {u"-5.5 dB", u"-8.0 dB", u"-10 dB", u"-12 dB",
                                           u"-14 dB",  u"-17 dB",  u"-20 dB", u"-24 dB"};
constexpr const char16_t* kAgcTimes[] = {u"8/100",  u"11/100", u"16/100", u"20/100", u"8/200",  u"11/200",
                                         u"16/200", u"20/200", u"8/400",  u"11/400", u"16/400", u"20/400",
                                         u"8/500",  u"11/500", u"16/500", u"20/500"};
constexpr const char16_t* kAgcThresholds[] = {u"0 dB",   u"-30 dB", u"-40 dB", u"-50 dB",
                                              u"-60 dB", u"-70 dB", u"-80 dB", u"-90 dB"};
constexpr const char16_t* kClocks[] = {u"6.71MHz", u"50MHz"};
constexpr const char16_t* kRateDivisors[] = {u"fsRef/1", u"fsRef/1.5", u"fsRef/2",   u"fsRef/3",
                                             u"fsRef/4", u"fsRef/5",   u"fsRef/5.5", u"fsRef/6"};

// What the debug screen keeps for the whole run: the next trace time and the recording names' counter.
struct DebugRun {
    uint32_t nextTrace = 0;
    // Goes up with each recording and is kept apart from the window, so a screen built again
    // doesn't reuse the name of an earlier recording of the same run.
    int recordingCounter = 0;
};
// Its address is the key that ContextState gets; the value 0 has no meaning.
const char kDebugRunKey = 0;
DebugRun& DebugRunState() { return platform::ContextState<DebugRun>(&kDebugRunKey); }

// Recording, playing and deleting all take their path from here, so they agree on the file:
// "DBGSound0" becomes "sounds\DBGSound0".
WString SoundPath(const WString& name) {
    WString path;
    path.Format(u"%s\\%s", kSoundsFolder, name.c_str());
    return path;
}

}  // namespace

// Returns true when one of the two chords matched. The debug chord flips debugMode first, so
// SetMonitor gets the new state, then runs OnCreate and OnActivate again to rebuild the window,
// and posts a repaint instead of drawing at once.
bool OutputApp::OnKeyChord(uint16_t last, uint16_t previous, uint16_t first) {
    if (IsChord(last, previous, first, kKeyMultiply)) {
        debugMode = !debugMode;
        if (generator) generator->SetMonitor(debugMode != 0);
        OnCreate();
        OnActivate();
        Kernel().events.Post(kEventRepaint, 0, 0);
        return true;
    }
    if (IsChord(last, previous, first, kKeyDivide)) {
        if (generator) generator->SoundMenu();
        Draw();
        return true;
    }
    return false;
}

// Builds the soft-key tree whose ids OnDebugCommand carries out. That method works from the id
// alone and doesn't read the slot, rate or bits attached to the items here.
void OutputApp::BuildDebugMenu() {
    menu = new GuiMenu;
    auto* reg = new GuiMenu;
    reg->AddItem(kCommandWriteRegister, u"Write Reg");
    reg->AddItem(kCommandReadRegister, u"Read Reg");
    menu->AddSubmenu(kMenuRegister, u"RW Reg", reg);
    auto* control = new GuiMenu;
    control->AddItem(kCommandResetCodec, u"Reset AIC");
    control->AddItem(kCommandConfigureCodec, u"Config AIC");
    control->AddItem(kCommandResetAll, u"Reset All");
    menu->AddSubmenu(kMenuControl, u"Control", control);
    auto* mic = new GuiMenu;
    mic->AddItem(kCommandRecord, u"Record");
    auto* play = new GuiMenu;
    for (uint16_t slot = 0; slot < 3; ++slot) {
        const char16_t* names[] = {u"File 1", u"File 2", u"File 3"};
        play->AddItem(uint16_t(kCommandPlay1 + slot), names[slot], 0, slot);
    }
    mic->AddSubmenu(kMenuPlay, u"Play", play);
    auto* formats = new GuiMenu;
    for (uint16_t i = 0; i < std::size(kRecordFormats); ++i) {
        const uint16_t id = uint16_t(kCommandFirstFormat + i);
        formats->AddItem(id, kRecordFormats[i].text, 0, intptr_t(kRecordFormats[i].rate),
                         intptr_t(kRecordFormats[i].bits));
        // Only the check style is set here. The mark itself is placed by OnDebugCommand when a
        // format is chosen, first by the default format in OnDebugActivate.
        formats->SetItemFlags(id, kItemCheckStyle);
    }
    mic->AddSubmenu(kMenuRecordSettings, u"Record Settings", formats);
    menu->AddSubmenu(kMenuMic, u"Mic", mic);
}

// Sets the start values first and then binds each row to its member, so the rows open with these
// values. adcMin, adcMax, ncoFrequency and waveType are not set here; their rows show what the
// members already hold.
void OutputApp::BuildDebugForm() {
    registerText[0] = 0;
    debugList = new FormList(GetClientRect(), kDebugListId, u"", this, &canvas);
    debugList->focusable = 1;
    AddControl(debugList);
    if (generator) {
        // A route other than the speaker is shown as headphones, value 1 of kOutputs.
        debugOutput = generator->route() == kRouteSpeaker ? 2 : 1;
        dacVolume = generator->volume();
        adcVolume = generator->inputGain();
    }
    // For the numbered lists a value is a position: agcEnable 0 is "Disabled", agcNoiseThreshold 1
    // is "-30 dB" and mclkSource 0 is "6.71MHz".
    agcEnable = agcTargetGain = agcAttackDecay = 0;
    agcNoiseThreshold = 1;
    mclkSource = bclkSource = 0;
    mclkDivisor = 1;
    bclkDivisor = 5;
    pllMultiplier = 12.8;
    pllDivider = 1;
    dacRateDivisor = adcRateDivisor = 0;

    // Puts the row into the list and returns it, so that the caller can bind it to its member.
    auto add = [this](uint16_t id, const char16_t* label, uint16_t options) {
        auto* row = new FormItem(id, label, 0, options, kDebugRowStyle);
        debugList->AddItem(row);
        return row;
    };
    auto choice = [&](uint16_t id, const char16_t* label, uint16_t options, int32_t* value,
                      const std::vector<FormChoice>& list) {
        add(id, label, options)->BindInteger(value, list.data(), 0, 0, 1, false);
    };
    auto number = [&](uint16_t id, const char16_t* label, int32_t* value) {
        add(id, label, kDebugNumberOptions)->BindInteger(value, nullptr, 0, 0, 1, false);
    };
    // The bound is the same kRegisterChars that OnDebugCommand uses when it copies a result back
    // into registerText.
    add(kRowRegister, u"Set Register", kDebugTextOptions)->BindText(registerText, kRegisterChars);
    choice(kRowOutput, u"Output", kDebugChoiceOptions, &debugOutput, {std::begin(kOutputs), std::end(kOutputs)});
    choice(kRowDacVolume, u"DAC volume", kDebugChoiceOptions, &dacVolume, NumberedChoices(kLevels));
    choice(kRowAdcVolume, u"ADC volume", kDebugChoiceOptions, &adcVolume, NumberedChoices(kLevels));
    choice(kRowAgcEnable, u"AGC Enable/Disable", kDebugChoiceOptions, &agcEnable, NumberedChoices(kAgcEnable));
    choice(117, u"AGC Target Gain(dB)", kDebugChoiceOptions, &agcTargetGain, NumberedChoices(kAgcTargets));
    choice(118, u"AGC Attack/Decay(ms/ms)", kDebugChoiceOptions, &agcAttackDecay, NumberedChoices(kAgcTimes));
    choice(119, u"AGC Noise Threshold(dB)", kDebugChoiceOptions, &agcNoiseThreshold, NumberedChoices(kAgcThresholds));
    choice(104, u"mclk src", kDebugNumberOptions, &mclkSource, NumberedChoices(kClocks));
    number(105, u"mclk divisor (1-255)", &mclkDivisor);
    choice(106, u"bclk src", kDebugNumberOptions, &bclkSource, NumberedChoices(kClocks));
    number(107, u"bclk divisor (1-255)", &bclkDivisor);
    add(108, u"pll multiplier (1.0-63.9999)", kDebugNumberOptions)
        ->BindDouble(&pllMultiplier, {4, false}, 0, 0, 1.0, false);
    number(109, u"pll div (1-8)", &pllDivider);
    number(110, u"adc min value", &adcMin);
    number(111, u"adc max value", &adcMax);
    choice(112, u"DAC srate divisor", kDebugChoiceOptions, &dacRateDivisor, NumberedChoices(kRateDivisors));
    choice(113, u"ADC srate divisor", kDebugChoiceOptions, &adcRateDivisor, NumberedChoices(kRateDivisors));
    number(kRowNcoFrequency, u"nco frequency (320-50000)", &ncoFrequency);
    choice(kRowWaveType, u"wave type", kDebugChoiceOptions, &waveType, {std::begin(kWaveTypes), std::end(kWaveTypes)});
    // Must agree with agcEnable = 0 above. It makes DrawDebug show the clock lines, and lets the
    // first change to "Enabled" count as a switch from off to on.
    agcStatusOff = 1;
    // The list was created on the whole client rectangle; this call shrinks it and leaves room for
    // the status lines.
    SetRect(rect);
}

// The client rectangle is read after the base class has taken the new one. The list starts 10
// pixels down and is 80 shorter, which leaves 70 pixels below it: a client height of 240 gives a
// list of 160 that ends at 170. Without a debug list only the base class acts.
void OutputApp::SetRect(const GuiRect& r) {
    GuiWindow::SetRect(r);
    if (!debugList) return;
    const GuiRect c = GetClientRect();
    // The list's label column ends at its middle.
    debugList->SetRect({int16_t(c.x + 10), int16_t(c.y + 10), int16_t(c.width - 20), int16_t(c.height - 80)});
}

// Brings the generator and the menu in line with the form: the default format gets its check mark,
// and the wave type and frequency are sent as if their rows had just changed. The output is
// switched after both channels have been set up.
void OutputApp::OnDebugActivate() {
    SetFocus(kDebugListId);
    OnDebugCommand(kCommandDefaultFormat);
    OnDebugItemChanged(kRowWaveType);
    OnDebugItemChanged(kRowNcoFrequency);
    if (generator) generator->SwitchAudioOutput(2, true);
}

// Runs after a row has changed its bound member and passes that member on to the generator. Where
// the generator refuses the output or a volume, the row is refreshed. Without a generator nothing
// is passed on, and the screen is redrawn in either case.
void OutputApp::OnDebugItemChanged(uint16_t id) {
    if (generator) {
        SignalGenerator& g = *generator;
        switch (id) {
            case kRowOutput:
                if (!g.SetOutputRoute(debugOutput == 2 ? kRouteSpeaker : kRouteHeadphones)) Refresh(id);
                break;
            case kRowDacVolume:
                if (!g.SetVolume(dacVolume)) Refresh(id);
                break;
            case kRowAdcVolume:
                if (!g.SetInputGain(adcVolume, 0)) Refresh(id);
                break;
            case kRowNcoFrequency:
                if (g.SetChannelFrequency(0, ncoFrequency) && !g.SetChannelFrequency(1, ncoFrequency)) Refresh(id);
                break;
            case kRowWaveType:
                // Both channels get the same waveform, and a result is not looked at here.
                g.SetChannelWaveform(0, waveType);
                g.SetChannelWaveform(1, waveType);
                break;
            // Nothing is sent to the generator; the row only chooses which status lines appear. On
            // a switch from off to on the next AGC time is set one millisecond back, for example
            // to 4999 at 5000, so the following idle call draws the lines without waiting 100 ms.
            case kRowAgcEnable: {
                const bool wasOff = agcStatusOff != 0;
                agcStatusOff = agcEnable == 0;
                if (wasOff && !agcStatusOff) nextAgcTime = Kernel().millisecondCounter.load() - 1;
                break;
            }
            default: break;
        }
    }
    DrawDebug();
}

// Returns true for each id it knows, even if there is no generator to act on it, and false for the
// rest.
bool OutputApp::OnDebugCommand(uint16_t id) {
    SignalGenerator* g = generator;
    switch (id) {
        case kCommandWriteRegister:
        case kCommandReadRegister: {
            // The register text is worked on in a WString, and what the call leaves there is
            // copied back within kRegisterChars and shown in the row.
            WString text(registerText);
            if (id == kCommandWriteRegister)
                SignalGenerator::CheckCodecWrite(text);
            else
                SignalGenerator::FormatCodecRead(text);
            text.CopyTo(registerText, int(kRegisterChars));
            Refresh(kRowRegister);
            return true;
        }
        case kCommandResetCodec:
        case kCommandConfigureCodec:
            // The simulator's codec has nothing to reset or configure.
            return true;
        case kCommandResetAll:
            if (g) g->ApplySavedSettings();
            return true;
        case kCommandRecord: {
            // Slot 0 holds the newest recording. The oldest file is deleted while its name is
            // still known, then the names move up from the far end so that none is overwritten
            // before it is copied. With DBGSound2, 1 and 0 in the slots, the next recording
            // deletes DBGSound0 and leaves 3, 2 and 1.
            if (!recordings[2].IsEmpty()) {
                DeletePath(SoundPath(recordings[2]).c_str());
                recordings[2].Empty();
            }
            recordings[2] = recordings[1];
            recordings[1] = recordings[0];
            recordings[0].Format(u"%s%d", u"DBGSound", DebugRunState().recordingCounter++);
            recording = 1;
            if (g) g->RecordWave(SoundPath(recordings[0]).c_str(), 0, -1, recordRate, recordBits, nullptr);
            return true;
        }
        default: break;
    }
    if (id >= kCommandFirstFormat && id <= kCommandLastFormat) {
        // Rate and bits are only stored here; the next kCommandRecord uses them.
        const RecordFormat& f = kRecordFormats[id - kCommandFirstFormat];
        recordRate = f.rate;
        recordBits = f.bits;
        // The format is taken over even if the menu or a submenu isn't found; then only the check
        // marks are left out.
        GuiMenu* formats = menu ? menu->FindSubmenu(kMenuMic) : nullptr;
        formats = formats ? formats->FindSubmenu(kMenuRecordSettings) : nullptr;
        // Clears the other seven marks while setting the chosen one, so the formats behave as a
        // single choice.
        for (uint16_t other = kCommandFirstFormat; formats && other <= kCommandLastFormat; ++other)
            if (other == id)
                formats->SetItemFlags(other, kItemChecked);
            else
                formats->ClearItemFlags(other, kItemChecked);
        return true;
    }
    if (id >= kCommandPlay1 && id <= kCommandPlay3) {
        const WString& name = recordings[id - kCommandPlay1];
        if (name.IsEmpty())
            ShowMessageOkF(u"%s", u"Empty file slot");
        else if (g)
            g->PlayWave(SoundPath(name).c_str(), nullptr);
        return true;
    }
    return false;
}

// The first pixel row under the list, or 0 without one. The clock lines and the AGC lines both
// start here and share the space; agcStatusOff decides which of them is drawn.
int OutputApp::DebugLineTop() const { return debugList ? debugList->rect.y + debugList->rect.height : 0; }

// Erases the whole client area, including the trace box, which comes back with the next trace in
// OnDebugIdle. With the AGC enabled it stops after the controls and leaves the lines below to
// OnDebugIdle.
void OutputApp::DrawDebug() {
    const GuiRect c = GetClientRect();
    canvas.SetTextColor(3);
    canvas.SetBackColor(0);
    canvas.SetPenColor(2);
    canvas.EraseRect(c);
    DrawControls();
    if (!agcStatusOff) return;
    // Fixed figures that don't follow the clock rows. They fit the start value of the bclk
    // divisor: 6710886 / 5 gives 1342177.
    const struct {
        const char16_t* format;
        int value;
    } lines[] = {{u"bclk=%d   ", 1342177}, {u"wclk=%d   ", 41943}, {u"mclk=%d   ", 6710886}, {u"fsRef=%d  ", 41943}};
    const int h = canvas.GetFontHeight();
    int y = DebugLineTop();
    // The clock lines on the screen's own background, whatever colours the list left.
    canvas.SetTextColor(3);
    canvas.SetBackColor(0);
    for (const auto& line : lines) {
        WString text;
        text.Format(line.format, line.value);
        canvas.DrawString(text.c_str(), c.x + 10, y);
        y += h;
    }
}

// Two independent timers share one reading of the clock: the trace every 200 ms, and the AGC lines
// every 100 ms while the AGC is enabled.
void OutputApp::OnDebugIdle() {
    const uint32_t now = Kernel().millisecondCounter.load();
    DebugRun& run = DebugRunState();
    // Printing draws the trace whether or not it is due and leaves nextTrace alone. Otherwise the
    // next time counts from now, so a late idle call isn't followed by a burst of catching up.
    if (Passed(now, run.nextTrace) || printing) {
        if (!printing) run.nextTrace = now + kTracePeriodMs;
        canvas.SetPenColor(3);
        canvas.SetBackColor(0);
        canvas.EraseRect(kTraceFrame);
        canvas.DrawRect(kTraceFrame);
        canvas.ToDeviceRect(kTraceArea);
        if (generator) {
            const int16_t* ring = generator->TraceRing();
            // Scales a 16-bit sample to the 80 pixels of the area: -32768 gives 160 - 40 = 120,
            // 16384 gives 180 and 32767 gives 199, so no value leaves the box.
            auto y = [ring](int i) { return kTraceMiddle + ring[i] * 80 / 65536; };
            // 200 points make 199 line pieces; stopping one early keeps i + 1 within the points
            // read.
            for (int i = 0; i + 1 < kTracePoints; ++i)
                canvas.DrawLine(kTraceArea.x + i, y(i), kTraceArea.x + i + 1, y(i + 1));
        }
        // Done with or without a generator, so no clipping from the trace carries over to the AGC
        // lines.
        canvas.ResetClip();
    }
    if (agcStatusOff || !Passed(now, nextAgcTime)) return;
    nextAgcTime = now + kAgcPeriodMs;
    // No codec status is read here: the flags stay clear.
    agcGain = agcSaturated = agcBelow = 0;
    const GuiRect c = GetClientRect();
    const int h = canvas.GetFontHeight();
    int y = DebugLineTop();
    WString gain(double(agcGain), 1, false), text;
    canvas.SetTextColor(3);
    canvas.SetBackColor(0);
    text.Format(u"AGain=%s dB", gain.c_str());
    canvas.DrawString(text.c_str(), c.x + 10, y);
    text.Format(u"Sat=%s", agcSaturated ? u"YES" : u"no   ");
    canvas.DrawString(text.c_str(), c.x + 10, y + h);
    text.Format(u"Thresh=%s", agcBelow ? u"BELOW" : u"above ");
    canvas.DrawString(text.c_str(), c.x + 10, y + 2 * h);
}

}  // namespace fw
