// The Output app in its normal mode: the rows of the route that is set, the soft keys (on/off, step, Graph),
// every edit sent to the generator at once with the generator's value shown when it refuses, edge
// navigation between the lists, and the repaint that lays the screen out again after a change of route,
// waveform, repeat mode or period units.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "fw/apps/choice_lists.h"
#include "fw/apps/output_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/output_generators.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/print_job.h"
#include "fw/ui/settings.h"
#include "platform/context.h"

namespace fw {

namespace {

constexpr uint16_t kOutputRowStyle = 1;
constexpr uint16_t kAmplifierNumberOptions = 95, kChannelNumberOptions = 351, kOutputChoiceOptions = 0;
constexpr uint16_t kIconSine = 1023, kIconSquare = 1024, kIconTriangle = 1037, kIconRamp = 1038, kIconDc = 1113;
constexpr uint16_t kIconStep = 1057, kIconWideStep = 1115;
constexpr uint16_t kOutputTitleStyle = kTextVCenter | kTextCenter;
constexpr int32_t kDcWaveform = 4;
constexpr int32_t kPhasePresets[] = {-360, -330, -315, -300, -270, -240, -225, -210, -180, -150, -135,
                                     -120, -90,  -60,  -45,  -30,  0,    30,   45,   60,   90,   120,
                                     135,  150,  180,  210,  225,  240,  270,  300,  315,  330,  360};
constexpr const char16_t* kPhaseTexts[] = {
    u"-360", u"-330", u"-315", u"-300", u"-270", u"-240", u"-225", u"-210", u"-180", u"-150", u"-135",
    u"-120", u"-90",  u"-60",  u"-45",  u"-30",  u"0",    u"30",   u"45",   u"60",   u"90",   u"120",
    u"135",  u"150",  u"180",  u"210",  u"225",  u"240",  u"270",  u"300",  u"315",  u"330",  u"360"};
// Texts and presets are paired by index, so the two tables must keep the same order. The assertion
// catches only a difference in length, not two entries swapped in one table.
static_assert(std::size(kPhasePresets) == std::size(kPhaseTexts));

constexpr ChoiceText kRoutes[] = {{texts::kTextHeadphones, kRouteHeadphones},
                                  {texts::kTextInternalSpeaker, kRouteSpeaker},
                                  {texts::kTextExternalSpeaker, kRouteExternal},
                                  {texts::kTextPowerAmplifier, kRouteAmplifier}};
constexpr ChoiceText kConfigurations[] = {{texts::kTextStereo, 0}, {texts::kTextMono, 1}};
constexpr ChoiceText kPeriodUnits[] = {{texts::kTextFrequencyHz, 0}, {texts::kTextPeriodS, 1}};
constexpr ChoiceText kRepeatModes[] = {{texts::kTextContinuous510, 0}, {texts::kTextOneShot, 1}};
constexpr ChoiceText kPolarities[] = {{texts::kTextPositive, 0}, {texts::kTextNegative, 1}};

// The waveform list; "DC Voltage" only on the power-amplifier route.
std::vector<FormChoice> Waveforms(bool amplifier) {
    // The third member of each entry is the value the row stores and the generator receives, so
    // Ramp is 2 and Triangle 3 whatever order the list shows them in.
    std::vector<FormChoice> out{{GetUiText(texts::kTextSine), kIconSine, 0},
                                {GetUiText(texts::kTextSquare), kIconSquare, 1},
                                {GetUiText(texts::kTextRamp), kIconRamp, 2},
                                {GetUiText(texts::kTextTriangle), kIconTriangle, 3}};
    if (amplifier) out.push_back({GetUiText(texts::kTextDcVoltage), kIconDc, kDcWaveform});
    // The rows are bound through a bare data pointer with no count, so this empty entry is what
    // marks the end of the list.
    out.push_back({});
    return out;
}

// Joins the two phase tables into one list of 33 choices plus the empty entry that ends it, as in
// Waveforms.
std::vector<FormChoice> PhasePresets() {
    std::vector<FormChoice> out;
    for (size_t i = 0; i < std::size(kPhasePresets); ++i) out.push_back({kPhaseTexts[i], 0, kPhasePresets[i]});
    out.push_back({});
    return out;
}

// The channel phase limits, taken from the generator once per run and kept inside -360..360.
struct PhaseLimits {
    // Set on the first request; from then on the stored limits are returned without asking the
    // generator again.
    bool taken = false;
    int32_t low = -360, high = 360;
};
// Only the address of this constant matters: it is the key under which the context keeps the
// limits. The value 0 is never read.
const char kPhaseLimitsKey = 0;
// Fills the limits on the first call and returns the same object afterwards, so a range the
// generator changes later is not picked up here. A generator maximum of 720 would be stored as
// 360, and a minimum of -90 stays -90.
PhaseLimits& ChannelPhaseLimits(const SignalGenerator& g) {
    PhaseLimits& p = platform::ContextState<PhaseLimits>(&kPhaseLimitsKey);
    if (!p.taken) {
        p.taken = true;
        p.low = std::clamp(g.phaseMin(), -360, 360);
        p.high = std::clamp(g.phaseMax(), -360, 360);
    }
    return p;
}

// Numbers a channel's rows in its own block of one hundred: row 3 is 103 for channel 0 and 203 for
// channel 1. Row numbers must stay below 100, or the two blocks would overlap. With row 0 it gives
// the base that OnFormItemChanged adds to the table rows.
uint16_t ChannelRow(int ch, uint16_t row) { return uint16_t(100 * (ch + 1) + row); }

// A row's value bound to the generator: the working copy in `Owner`, the setter an edit goes through and
// the reading of what the generator holds (the channel rows name their channel first). A `layout` row
// changes which rows show, so the screen is laid out again after it.
template <typename Owner, typename T, typename... Channel>
struct GeneratorValue {
    // For the amplifier tables this is the full row id; for the channel tables it is the number
    // within the channel's block, to which the base is added.
    uint16_t row;
    T Owner::*working;
    // Returns false when the generator refuses the value. The Channel pack is empty for the
    // amplifier tables and a single int for the channel tables, so one template serves both.
    bool (SignalGenerator::*set)(Channel..., T);
    T (SignalGenerator::*held)(Channel...) const;
    bool layout = false;
};
using OutAmp = OutputApp::Amplifier;
using OutChannel = OutputApp::Channel;
using OutGen = SignalGenerator;
// These four tables drive both directions: LoadFromGenerator reads each entry through `held`, and
// OnFormItemChanged sends an edit through `set` and checks it through `held`. A new
// generator-bound row needs an entry here as well as a row in the builder, otherwise its edits are
// only redrawn and never sent.
constexpr GeneratorValue<OutAmp, int32_t> kAmplifierChoices[] = {
    {OutputApp::kRowAmpWaveform, &OutAmp::waveform, &OutGen::SelectAmplifierWaveform, &OutGen::amplifierWaveform, true},
    {OutputApp::kRowPeriodUnits, &OutAmp::periodUnits, &OutGen::SetAmplifierPeriodMode, &OutGen::periodMode, true},
    {OutputApp::kRowRepeatMode, &OutAmp::repeatMode, &OutGen::SetRepeatMode, &OutGen::repeatMode, true},
    {OutputApp::kRowPolarity, &OutAmp::polarity, &OutGen::SetWavePolarity, &OutGen::wavePolarity}};
constexpr GeneratorValue<OutAmp, double> kAmplifierNumbers[] = {
    {OutputApp::kRowAmpFrequency, &OutAmp::frequency, &OutGen::SetAmplifierFrequency, &OutGen::amplifierFrequency},
    {OutputApp::kRowPeriod, &OutAmp::period, &OutGen::SetAmplifierPeriod, &OutGen::amplifierPeriod},
    {OutputApp::kRowAmplitude, &OutAmp::amplitude, &OutGen::SetAmplifierAmplitude, &OutGen::amplifierAmplitude},
    {OutputApp::kRowOffset, &OutAmp::offset, &OutGen::SetAmplifierOffset, &OutGen::amplifierOffset}};
constexpr GeneratorValue<OutChannel, int32_t, int> kChannelChoices[] = {
    {OutputApp::kChannelWaveform, &OutChannel::waveform, &OutGen::SetChannelWaveform, &OutGen::GetChannelWaveform},
    {OutputApp::kChannelPhase, &OutChannel::phase, &OutGen::SetChannelPhase, &OutGen::GetChannelPhase}};
constexpr GeneratorValue<OutChannel, double, int> kChannelNumbers[] = {
    {OutputApp::kChannelFrequency, &OutChannel::frequency, &OutGen::SetChannelFrequency, &OutGen::GetChannelFrequency}};

}  // namespace

// The generator is picked up once and may be null, which is why the methods test it before they
// use it.
OutputApp::OutputApp() : generator(CurrentSignalGenerator()) { focusMode = 1; }

// Deletes the recordings this window left in the sounds folder, then the controls, and last
// switches the outputs off. The generator is not owned here, so its pointer is only dropped.
OutputApp::~OutputApp() {
    for (WString& name : recordings) {
        // An empty name stands for no recording; without the skip the path would be the bare
        // folder prefix.
        if (name.IsEmpty()) continue;
        WString path;
        path.Format(u"%s\\%s", u"sounds", name.c_str());
        DeletePath(path.c_str());
    }
    ClearControls();
    if (generator) {
        generator->SwitchAudioOutput(2, false);
        generator->SetAmplifierOutputOn(false);
    }
    generator = nullptr;
}

// Asks the generator and not the working copy `route`. While an edit is on its way the two can
// differ, and the layout has to follow the route that is really in force.
bool OutputApp::IsAmplifierRoute() const { return generator && generator->route() == kRouteAmplifier; }

// Takes the window back to having no lists and no menu, so a build can start from nothing. The
// list pointers are only shortcuts to controls held in `children`, and they are cleared together
// with them so that FindRow cannot reach a deleted list. The menu is not a child and is deleted
// separately.
void OutputApp::ClearControls() {
    // The edge callbacks go with their lists.
    settingsList = lastChannelList = debugList = nullptr;
    channelLists[0] = channelLists[1] = nullptr;
    children.DeleteAll();
    focusId = 0;
    // The bar never keeps a menu that is gone; the next one is shown by whoever builds it.
    if (menu && App().softKeyBar.menu == menu) App().softKeyBar.menu = nullptr;
    delete menu;
    menu = nullptr;
}

bool OutputApp::OnCreate() {
    ClearControls();
    if (debugMode) {
        BuildDebugMenu();
        BuildDebugForm();
    } else {
        BuildScreen();
    }
    return true;
}

void OutputApp::ShowMenu() {
    // A window that is not shown (kept, or made to load a record) leaves the bar to the one that is.
    if (menu && CurrentWindow() == this) {
        App().SetSoftKeyMenu(menu);
        App().RedrawSoftKeyBar();
    }
}

// Overwrites the working copies with what the generator holds. Without a generator they keep their
// present values.
void OutputApp::LoadFromGenerator() {
    if (!generator) return;
    const SignalGenerator& g = *generator;
    volume = g.volume();
    route = g.route();
    mono = g.mono();
    // One lambda reads both kinds of table: `ch...` is empty for the amplifier getters and holds
    // the channel number for the channel getters.
    auto load = [&g](const auto& values, auto& owner, auto... ch) {
        for (const auto& v : values) owner.*v.working = (g.*v.held)(ch...);
    };
    for (int ch = 0; ch < 2; ++ch) {
        load(kChannelChoices, channels[ch], ch);
        load(kChannelNumbers, channels[ch], ch);
    }
    load(kAmplifierChoices, amp);
    load(kAmplifierNumbers, amp);
}

// Rebuilds lists and soft keys from the generator's present state. The order counts: the split
// position and header height are used by the list builders, and the working copies must be loaded
// before BuildSettingsList, which chooses its rows by the waveform and period units. Every list
// and row pointer taken before the call is dead after it.
void OutputApp::BuildScreen() {
    const bool amplifier = IsAmplifierRoute();
    ClearControls();
    const GuiRect c = GetClientRect();
    // For a client area at 0,0 of 320 by 240 the vertical divider falls at 159 and the horizontal
    // one at 120.
    splitX = int16_t(c.x + c.width / 2 - 1);
    splitY = int16_t(c.y + c.height / 2);
    headerHeight = int16_t(canvas.GetFontHeight() + 2);
    LoadFromGenerator();
    BuildSettingsList();

    menu = new GuiMenu;
    // The amplifier route has one set of keys, the other routes one set per channel. The second
    // set repeats the ids of the first plus 100, which OnMenuCommand takes apart again.
    for (int ch = 0; ch < (amplifier ? 1 : 2); ++ch) {
        const uint16_t k = uint16_t(100 * ch);
        menu->AddItem(uint16_t(kCommandOn + k), GetUiText(texts::kTextOn488));
        const bool on = amplifier ? generator->outputOn() : generator && generator->IsChannelOn(ch);
        if (on)
            menu->SetItemFlags(uint16_t(kCommandOn + k), kItemHighlighted);
        else
            menu->ClearItemFlags(uint16_t(kCommandOn + k), kItemHighlighted);
        // Added without text or entries; UpdateStepMenu fills in both. On the amplifier route it
        // reads the selected settings row, so the settings list has to exist by now.
        menu->AddSubmenu(uint16_t(kStepMenu + k), u"", new GuiMenu);
        UpdateStepMenu(ch);
        if (!amplifier)
            BuildChannelList(ch);
        else
            menu->AddItem(kCommandGraph, GetUiText(texts::kTextGraph));
    }
    ShowMenu();
}

// Builds the upper list, or the only one on the amplifier route. The rows bind straight to the
// working copies, so an edit changes the member first and OnFormItemChanged is told afterwards.
void OutputApp::BuildSettingsList() {
    const bool amplifier = IsAmplifierRoute();
    const GuiRect c = GetClientRect();
    // With c.y 0, height 240, header 16 and margin 2, the list starts at 18. On the amplifier
    // route it is 220 high and ends at 238; otherwise it is 102 high and ends at the divider at
    // 120.
    const int16_t height = int16_t(amplifier ? c.height - 2 * margin : splitY - margin);
    settingsList = new FormList({int16_t(c.x + margin), int16_t(c.y + headerHeight + margin),
                                 int16_t(c.width - 2 * margin), int16_t(height - headerHeight)},
                                kSettingsListId, u"", this, &canvas);
    settingsList->focusable = 1;
    settingsList->AddListener(&OutputApp::OnListEdge, this);
    AddControl(settingsList);

    // A row picked from named values. The limits stay 0 for plain choices; the volume row passes a
    // range as well.
    auto choiceRow = [&](uint16_t id, unsigned label, int32_t* value, const std::vector<FormChoice>& choices,
                         int32_t low = 0, int32_t high = 0) {
        auto* row = new FormItem(id, GetUiText(label), 0, kOutputChoiceOptions, kOutputRowStyle);
        row->BindInteger(value, choices.data(), low, high, 1, false);
        settingsList->AddItem(row);
    };
    auto numberRow = [&](uint16_t id, unsigned label, double* value, int decimals, double low, double high, double step,
                         bool multiply) {
        auto* row = new FormItem(id, GetUiText(label), 0, kAmplifierNumberOptions, kOutputRowStyle);
        row->BindDouble(value, {int16_t(decimals), false}, low, high, step, multiply);
        settingsList->AddItem(row);
    };

    choiceRow(kRowRoute, texts::kTextOutputDevice, &route, Choices(kRoutes));
    if (!amplifier) {
        choiceRow(kRowVolume, texts::kTextVolume, &volume, TenthSteps(texts::kTextLow481, texts::kTextFull), 0,
                  kTenthSteps);
        choiceRow(kRowMono, texts::kTextSpeakerConfiguration, &mono, Choices(kConfigurations));
        return;
    }
    choiceRow(kRowAmpWaveform, texts::kTextWaveform, &amp.waveform, Waveforms(true));
    // DC turns the amplitude row into a voltage row: same id, same member, but the label changes
    // and the range opens from 0..10 to -10..10.
    const bool dc = amp.waveform == kDcWaveform;
    numberRow(kRowAmplitude, dc ? texts::kTextVoltageV : texts::kTextAmplitudeV, &amp.amplitude, 2, dc ? -10 : 0, 10,
              amplitudeStep, false);
    // A constant voltage has no offset, period, repeat mode or polarity, so the list ends after
    // three rows.
    if (dc) return;
    numberRow(kRowOffset, texts::kTextOffsetV, &amp.offset, 2, -10, 10, offsetStep, false);
    choiceRow(kRowPeriodUnits, texts::kTextPeriodUnits, &amp.periodUnits, Choices(kPeriodUnits));
    // Either the period or the frequency row exists, not both, so FindRow returns null for the
    // other one and callers have to allow for that.
    if (amp.periodUnits == 1)
        numberRow(kRowPeriod, texts::kTextPeriodS, &amp.period, 2, 0.1, 3600, periodStep, true);
    else
        numberRow(kRowAmpFrequency, texts::kTextFrequencyHz, &amp.frequency, 1, 0.1, 5000, frequencyStep, true);
    choiceRow(kRowRepeatMode, texts::kTextRepeatMode, &amp.repeatMode, Choices(kRepeatModes));
    choiceRow(kRowPolarity, texts::kTextWavePolarity, &amp.polarity, Choices(kPolarities));
}

// Builds one channel's list in its half of the lower screen. For a 320 wide area with the divider
// at 159, the left half is 159 wide and the right half 161, each less a margin on both sides.
void OutputApp::BuildChannelList(int ch) {
    const GuiRect c = GetClientRect();
    const int16_t x = int16_t(ch == 0 ? c.x + margin : splitX + margin);
    const int16_t half = int16_t(ch == 0 ? splitX - c.x : c.x + c.width - splitX);
    const int16_t top = int16_t(splitY + headerHeight + margin);
    auto* list = new FormList({x, top, int16_t(half - 2 * margin), int16_t(c.y + c.height - top)},
                              uint16_t(kChannelListBase * (ch + 1)), u"", this, &canvas);
    list->focusable = 1;
    list->AddListener(&OutputApp::OnListEdge, this);
    // Room for a frequency and the row's stepper icons.
    const GuiRect& r = list->rect;
    // The value column starts at the middle of the list, or further left when the number would not
    // fit. For a list at x 2 and 155 wide with an inset of 2, a text width of 36 gives min(79, 83)
    // = 79, while a width of 50 gives min(79, 69) = 69.
    list->splitX = int16_t(
        std::min<int>(r.x + r.width / 2, r.x + r.width - (canvas.TextWidth(u"8888.8") + 3 * list->textInset + 32)));
    channelLists[ch] = list;
    AddControl(list);

    Channel& chan = channels[ch];
    auto* waveform = new FormItem(ChannelRow(ch, kChannelWaveform), GetUiText(texts::kTextWaveform), 0,
                                  kOutputChoiceOptions, kOutputRowStyle);
    waveform->BindInteger(&chan.waveform, Waveforms(false).data(), 0, 0, 1, false);
    list->AddItem(waveform);

    // The generator states its frequency range in counts of its step: a step of 0.1 and a minimum
    // count of 10 make a lower limit of 1 Hz. Without a generator both limits are 0.
    const double hzStep = generator ? generator->frequencyStep() : 0.1;
    auto* frequency = new FormItem(ChannelRow(ch, kChannelFrequency), GetUiText(texts::kTextFreqHz), 0,
                                   kChannelNumberOptions, kOutputRowStyle);
    frequency->BindDouble(&chan.frequency, {1, false}, generator ? generator->minCount() * hzStep : 0,
                          generator ? generator->maxCount() * hzStep : 0, chan.step, true);
    list->AddItem(frequency);

    // The conditional mixes a stored object with a fresh default one, so its result is a temporary
    // copy. Binding it to a const reference keeps that copy alive until the end of the function.
    const PhaseLimits& limits = generator ? ChannelPhaseLimits(*generator) : PhaseLimits{};
    auto* phase = new FormItem(ChannelRow(ch, kChannelPhase), GetUiText(texts::kTextPhaseDeg), 0, kChannelNumberOptions,
                               kOutputRowStyle);
    phase->BindInteger(&chan.phase, PhasePresets().data(), limits.low, limits.high, 1, false);
    list->AddItem(phase);
}

// Looks through the lists that exist now and returns null for a row the present layout does not
// show. The pointer is good only until the next rebuild, so it is looked up anew each time and not
// stored.
FormItem* OutputApp::FindRow(uint16_t row) const {
    for (FormList* list : {settingsList, channelLists[0], channelLists[1], debugList})
        if (list)
            if (FormItem* item = list->FindItem(row)) return item;
    return nullptr;
}

// Does nothing for a row that is not on the screen, so callers can name a row without checking the
// route first.
void OutputApp::Refresh(uint16_t row) {
    if (FormItem* item = FindRow(row)) item->Refresh(true);
}

// Called after a route change to take over the generator's present frequency range and any
// frequency it changed itself. When the channel rows are not on the screen the channel is skipped;
// the next BuildScreen loads its values and limits anyway.
void OutputApp::SetChannelLimits() {
    if (!generator) return;
    const double hzStep = generator->frequencyStep();
    for (int ch = 0; ch < 2; ++ch) {
        FormItem* row = FindRow(ChannelRow(ch, kChannelFrequency));
        if (!row) continue;
        row->SetLimits(generator->minCount() * hzStep, generator->maxCount() * hzStep);
        if (generator->GetChannelFrequency(ch) != channels[ch].frequency) {
            channels[ch].frequency = generator->GetChannelFrequency(ch);
            row->Refresh(true);
        }
    }
}

// The form has already written the new value into the working copy, so the job here is to send it
// on and settle any difference with the generator. Volume, route and speaker configuration are
// handled by name because they are also kept in the device settings; the other rows go through the
// tables. OnActivate calls this too, to push values changed elsewhere.
void OutputApp::OnFormItemChanged(uint16_t id) {
    if (debugMode) {
        OnDebugItemChanged(id);
        return;
    }
    if (!generator) return;
    SignalGenerator& g = *generator;
    SetModified(true);
    // A refused or adjusted value (a frequency rounded to the generator's step): the row shows what the
    // generator holds.
    // `held` is read only after the setter ran (the order in which a call's arguments are evaluated is
    // the compiler's choice).
    auto take = [&](bool ok, auto& working, auto held) {
        const auto value = held();
        if (ok && working == value) return;
        working = value;
        Refresh(id);
    };
    // Only asks for the new layout; Draw carries it out when the event arrives. BuildScreen
    // deletes the lists, including the one whose row has just been edited, so it must not run from
    // here.
    auto repaint = [this] {
        relayout = 1;
        Kernel().events.Post(kEventRepaint, 0, 0);
    };
    DeviceSettings& s = Settings();
    switch (id) {
        case kRowVolume:
            take(g.SetVolume(volume), volume, [&] { return g.volume(); });
            // Stored after `take`, so the settings get the value the generator accepted.
            // OnActivate treats a difference between setting and working copy as a change made
            // elsewhere, so the two must leave here equal.
            s.outputVolume = volume;
            return;
        case kRowRoute: {
            // Worked out before the setter runs, while the generator still reports the old route.
            // Headphones to speaker keeps the layout; headphones to power amplifier, or back,
            // needs a new one.
            relayout = (g.route() == kRouteAmplifier) != (route == kRouteAmplifier);
            take(g.SetOutputRoute(route), route, [&] { return g.route(); });
            s.audioRoute = route;
            // Choosing a route can change the generator's speaker configuration as well, so the
            // copy, the setting and the row are brought into line. On the amplifier layout there
            // is no such row and the refresh does nothing.
            if (g.mono() != mono) {
                mono = g.mono();
                s.audioMono = mono;
                Refresh(kRowMono);
            }
            SetChannelLimits();
            if (relayout) Kernel().events.Post(kEventRepaint, 0, 0);
            return;
        }
        case kRowMono:
            take(g.SetMono(mono), mono, [&] { return g.mono(); });
            s.audioMono = mono;
            return;
        default: break;
    }
    // The rows bound to one generator value each; a channel's rows are numbered from its list's `base`.
    auto send = [&](const auto& values, auto& owner, uint16_t base, auto... ch) {
        for (const auto& v : values) {
            if (uint16_t(base + v.row) != id) continue;
            if (v.layout) repaint();
            take((g.*v.set)(ch..., owner.*v.working), owner.*v.working, [&] { return (g.*v.held)(ch...); });
            return true;
        }
        return false;
    };
    // Amplifier rows carry their full id, hence base 0; the channel tables below use 100 and 200.
    if (send(kAmplifierChoices, amp, 0) || send(kAmplifierNumbers, amp, 0)) {
        // The units row is drawn again even when the generator took the choice as it stood.
        if (id == kRowPeriodUnits) Refresh(id);
        return;
    }
    for (int ch = 0; ch < 2; ++ch) {
        const uint16_t base = ChannelRow(ch, 0);
        if (send(kChannelChoices, channels[ch], base, ch) || send(kChannelNumbers, channels[ch], base, ch)) return;
    }
    // A row found in none of the tables has nothing to send and is only drawn again.
    Refresh(id);
}

// On the amplifier route the step key belongs to the selected row, so it has to follow the cursor.
// The -1 leaves it to UpdateStepMenu to find the list concerned.
void OutputApp::OnFormSelectionChanged(uint16_t) {
    if (!debugMode) UpdateStepMenu(-1);
}

// Returns 0 for a row that has no step, which UpdateStepMenu shows as a key without text.
double OutputApp::GetRowStep(uint16_t row) const {
    switch (row) {
        case kRowAmpFrequency: return frequencyStep;
        case kRowAmplitude: return amplitudeStep;
        case kRowOffset: return offsetStep;
        case kRowPeriod: return periodStep;
        default: break;
    }
    for (int ch = 0; ch < 2; ++ch)
        if (row == ChannelRow(ch, kChannelFrequency)) return channels[ch].step;
    return 0;
}

// Keeps the step in the window so that it outlives the rows, which are rebuilt with it. The chosen
// mark exists only for the frequency and period steps; for amplitude and offset the argument is
// ignored.
void OutputApp::SetRowStep(uint16_t row, double step, uint8_t chosen) {
    switch (row) {
        case kRowAmpFrequency:
            frequencyStep = step;
            frequencyStepChosen = chosen;
            return;
        case kRowAmplitude: amplitudeStep = step; return;
        case kRowOffset: offsetStep = step; return;
        case kRowPeriod:
            periodStep = step;
            periodStepChosen = chosen;
            return;
        default: break;
    }
    for (int ch = 0; ch < 2; ++ch)
        if (row == ChannelRow(ch, kChannelFrequency)) {
            channels[ch].step = step;
            channels[ch].stepChosen = chosen;
        }
}

// Prints three decimals and cuts the tail: 0.5 goes from "0.500" to "0.5", and 10 from "10.000"
// through "10." to "10". The decimal point stops the loop, so the zero that belongs to 10 is kept.
// A step below 0.0005 comes out as "0".
WString OutputApp::FormatStep(double step) {
    WString text;
    text.Format(u"%.3f", step);
    int n = text.GetLength();
    while (n > 0 && text[n - 1] == u'0') --n;
    if (n > 0 && text[n - 1] == u'.') --n;
    return text.Left(n);
}

// Refills a step key's submenu and puts the present step on the key. `ch` names the channel, and
// -1 means the channel of the focused list; on the amplifier route it is ignored and the selected
// settings row decides.
void OutputApp::UpdateStepMenu(int ch) {
    if (!menu) return;
    const bool amplifier = IsAmplifierRoute();
    uint16_t row = 0;
    if (amplifier) {
        ch = 0;
        if (settingsList) row = settingsList->GetSelectedId();
    } else {
        if (ch < 0) {
            // The channel of the focused list; from the settings list, both keys keep their rows.
            for (int k = 0; k < 2; ++k)
                if (channelLists[k] && channelLists[k]->id == focusId) ch = k;
            if (ch < 0) {
                // Neither channel list has the focus, so both keys are refreshed by calling again
                // with a definite channel, which cannot come back to this branch.
                UpdateStepMenu(0);
                UpdateStepMenu(1);
                return;
            }
        }
        // A channel's step key always serves its own frequency row.
        row = ChannelRow(ch, kChannelFrequency);
    }
    const bool stepRow =
        amplifier ? (row == kRowAmpFrequency || row == kRowAmplitude || row == kRowOffset || row == kRowPeriod) : true;
    // The larger steps 2, 10 and 100 are offered for frequencies only; amplitude, offset and
    // period stop at 1 unless a custom step is entered. The same test picks the icon.
    const bool wide = row == kRowAmpFrequency || !amplifier;
    const double step = stepRow ? GetRowStep(row) : 0;
    const uint16_t k = uint16_t(100 * ch);
    GuiMenu* steps = menu->FindSubmenu(uint16_t(kStepMenu + k));
    if (!steps) return;
    // Emptied before the row is considered, so a row without a step, such as the waveform, leaves
    // an empty submenu behind a key with no text and icon 0.
    steps->Clear();
    if (stepRow) {
        steps->AddItem(uint16_t(kCommandCustomStep + k), GetUiText(texts::kTextCustomStep));
        steps->AddItem(uint16_t(kCommandStep01 + k), u"0.1");
        steps->AddItem(uint16_t(kCommandStep05 + k), u"0.5");
        steps->AddItem(uint16_t(kCommandStep1 + k), u"1");
        if (wide) {
            steps->AddItem(uint16_t(kCommandStep2 + k), u"2");
            steps->AddItem(uint16_t(kCommandStep10 + k), u"10");
            steps->AddItem(uint16_t(kCommandStep100 + k), u"100");
        }
        // Print sits at the end of the right channel's step menu; neither the left key nor the
        // amplifier key has it.
        if (!amplifier && ch == 1) steps->AddItem(kCommandPrint, GetUiText(texts::kTextPrint));
    }
    const WString text = step != 0 ? FormatStep(step) : WString();
    menu->SetItemText(uint16_t(kStepMenu + k), text.c_str());
    menu->SetItemValue(uint16_t(kStepMenu + k), text.IsEmpty() ? 0 : wide ? kIconWideStep : kIconStep);
    if (CurrentWindow() == this) App().RedrawSoftKeyBar();
}

// Sets the step for the row the key serves and returns true even when nothing changes, because the
// command counts as handled. On the amplifier route that is the selected row, and only while the
// settings list has the focus; otherwise it is the channel's frequency row.
bool OutputApp::ApplyStep(uint16_t, int k, int ch) {
    const bool amplifier = IsAmplifierRoute();
    uint16_t row;
    if (amplifier) {
        row = settingsList && focusId == kSettingsListId ? settingsList->GetSelectedId() : 0;
        if (row != kRowAmpFrequency && row != kRowAmplitude && row != kRowOffset && row != kRowPeriod) return true;
        ch = 0;
    } else {
        if (ch < 0 || ch > 1) return true;
        row = ChannelRow(ch, kChannelFrequency);
    }
    double step = 0;
    // The cases follow the command numbers, not the size of the step: 5 is a step of 10, 6 is 100
    // and 7 is 2. The custom command lands in the default branch.
    switch (k) {
        case 2: step = 0.1; break;
        case 3: step = 0.5; break;
        case 4: step = 1; break;
        case 5: step = 10; break;
        case 6: step = 100; break;
        case 7: step = 2; break;
        default: {
            NumberInputPopup ask(GetUiText(texts::kTextCustomStep), GetRowStep(row), 5, kButtonOk | kButtonCancel, 5,
                                 5);
            if (ask.DoModal() != kButtonOk) return true;
            // The test that follows is a negated range check so that NaN is turned away too: each
            // comparison with NaN is false, and the negation makes that a rejection.
            step = ask.GetValue();
            // A step the rows cannot use (none, negative or beyond any range) changes nothing either.
            if (!(step > 0 && step <= kLargestStep)) return true;
            break;
        }
    }
    SetRowStep(row, step, 1);
    // SetRowStep serves later rebuilds; the row already on the screen has its own copy of the step
    // and needs it set here.
    if (FormItem* item = FindRow(row)) {
        item->step = step;
        item->multiplicative = 1;
    }
    UpdateStepMenu(ch);
    // Brings the cursor and focus to the frequency row whose step was chosen, even if the key was
    // pressed from another list.
    if (!amplifier && channelLists[ch]) {
        channelLists[ch]->SelectItem(FindRow(row), false);
        SetFocus(channelLists[ch]->id);
    }
    return true;
}

// Print and Graph are fixed ids and are tested before the id is split up. For the rest, the last
// two digits are the command and the hundreds the channel: 101 is command 1 for channel 0, 201 the
// same for channel 1. An id below 100 gives channel -1, which the channel branches of ToggleOutput
// and ApplyStep ignore. Anything else goes to the base window.
bool OutputApp::OnMenuCommand(uint16_t id, bool flag) {
    if (debugMode) return OnDebugCommand(id);
    if (id == kCommandPrint) {
        PrintJob job(800, 1000, 960, 800);
        job.Start(this, true, true, false);
        return true;
    }
    if (id == kCommandGraph) {
        // The Graph app answers with its power-amplifier panel.
        Kernel().events.Post(kEventMenuCommand, kCommandFirstApp + kAppGraph, 0);
        Kernel().events.Post(kEventMenuCommand, kGraphAmplifierPanel, 0);
        return true;
    }
    const int k = id % 100, ch = id / 100 - 1;
    if (k == 1) {
        ToggleOutput(id, ch);
        return true;
    }
    if (k >= 2 && k <= 8) return ApplyStep(id, k, ch);
    return GuiWindow::OnMenuCommand(id, flag);
}

// The new state is the opposite of what the generator reports, not of the key's highlight, which
// may lag behind after a one shot. Switching on marks the window as modified; switching off does
// not.
void OutputApp::ToggleOutput(uint16_t item, int ch) {
    if (!generator || !menu) return;
    SignalGenerator& g = *generator;
    bool on;
    if (IsAmplifierRoute()) {
        on = !g.outputOn();
        // A one shot starts at the beginning of its waveform.
        if (on && g.repeatMode() == 1) fw::Amplifier().Rerate();
        g.SetAmplifierOutputOn(on);
        // Set for continuous output as well; OnIdle looks at it only when the repeat mode is one
        // shot.
        oneShotRunning = on;
    } else {
        if (ch < 0 || ch > 1) return;
        on = !g.IsChannelOn(ch);
        g.SetChannelOn(ch, on);
    }
    if (on)
        menu->SetItemFlags(item, kItemHighlighted);
    else
        menu->ClearItemFlags(item, kItemHighlighted);
    if (on) SetModified(true);
    if (CurrentWindow() == this) App().RedrawSoftKeyBar();
}

// Plain function for the listener list; `context` is the `this` pointer handed over when the
// listener was added.
void OutputApp::OnListEdge(void* context, FormList* list, FormListEvent* event) {
    static_cast<OutputApp*>(context)->ListEdge(list, event);
}

// Moves the focus when the cursor runs off a list. Codes 0 and 1 switch between the settings list
// and a channel list, entering at the end or at the first row; codes 2 and 3 go to the neighbour
// on the left or right. It works only with both channel lists present, so the amplifier layout is
// left alone, and only for the list that has the focus.
void OutputApp::ListEdge(FormList* list, FormListEvent* event) {
    if (event->handled || debugMode || list->id != focusId || !channelLists[0] || !channelLists[1]) return;
    if (event->code == 0 || event->code == 1) {
        FormList* target;
        if (list == settingsList)
            target = lastChannelList ? lastChannelList : channelLists[0];
        else
            target = settingsList;
        if (!target) return;
        target->SelectRow(event->code == 0 ? 0xFFFF : 0, false);
        SetFocus(target->id);
        // Remembers which channel was left, so leaving the right channel for the settings list and
        // going back leads to the right channel again, not to the left one.
        if (list != settingsList) lastChannelList = list;
        // The key's release goes to the list that has the focus now.
        list->pendingKey = 0;
        event->handled = true;
    } else if (event->code == 2 || event->code == 3) {
        const uint16_t next = children.NextFocus(list->id, event->code == 2 ? kFocusLeft : kFocusRight, true);
        // The cast gives null when there is no neighbour or it is not a form list; the focus then
        // stays put, yet the event is still marked handled.
        if (auto* target = dynamic_cast<FormList*>(children.FindById(next)); target && target != list) {
            // Both channel lists have the same rows in the same order, so keeping the row number
            // lands on the same quantity of the other channel.
            target->SelectRow(list->selectedRow, false);
            SetFocus(next);
            list->pendingKey = 0;
        }
        event->handled = true;
    }
    UpdateStepMenu(0);
    if (!IsAmplifierRoute()) UpdateStepMenu(1);
}

// Sets the states of the lists directly and then writes `focusId` to match. The channel lists are
// reset first so that two lists do not look focused at once.
void OutputApp::FocusSettingsList() {
    for (FormList* list : channelLists)
        if (list) {
            list->SetState(kStateNormal);
            list->OnFocusState(kStateNormal);
        }
    if (settingsList) {
        settingsList->SetState(kStateFocused);
        settingsList->OnFocusState(kStateFocused);
        focusId = kSettingsListId;
    }
}

// Brings window, generator and device settings back into agreement when the window returns to the
// front. The amplifier's numbers are read from the generator, while channel frequency and waveform
// are sent to it from the working copies.
bool OutputApp::OnActivate() {
    if (menu) App().SetSoftKeyMenu(menu);
    if (debugMode) {
        OnDebugActivate();
        return true;
    }
    FocusSettingsList();
    if (!generator) return true;
    SignalGenerator& g = *generator;
    if (IsAmplifierRoute()) {
        amp.frequency = g.amplifierFrequency();
        amp.amplitude = g.amplifierAmplitude();
        amp.period = g.amplifierPeriod();
        amp.offset = g.amplifierOffset();
        // Only the quantity the units row selects is sent back, since frequency and period
        // describe the same signal and the row for the other is not on the screen.
        if (amp.periodUnits == 0)
            g.SetAmplifierFrequency(amp.frequency);
        else
            g.SetAmplifierPeriod(amp.period);
        if (settingsList) settingsList->RefreshAll();
    }
    for (int ch = 0; ch < 2; ++ch) {
        if (!IsAmplifierRoute()) {
            g.SetChannelFrequency(ch, channels[ch].frequency);
            g.SetChannelWaveform(ch, channels[ch].waveform);
        }
        // Writes the state the generator already reports, so that it is applied again without
        // being changed.
        g.SetChannelOn(ch, g.IsChannelOn(ch));
    }
    // A change made in the audio settings dialog meanwhile.
    const DeviceSettings& s = Settings();
    // The setting is taken over and then passed through OnFormItemChanged as if it had been edited
    // in the row, so a refusal by the generator is corrected in the row and in the setting. Mono
    // below works the same way.
    if (s.outputVolume != volume) {
        volume = s.outputVolume;
        Refresh(kRowVolume);
        OnFormItemChanged(kRowVolume);
    }
    if (s.audioMono != mono) {
        mono = s.audioMono;
        Refresh(kRowMono);
        OnFormItemChanged(kRowMono);
    }
    return true;
}

// Paints the frame and titles, carries out a pending relayout, then draws the controls. The
// rebuild has to come before DrawControls, so that the new lists are drawn and not the ones it
// deletes.
void OutputApp::Draw() {
    if (debugMode) {
        DrawDebug();
        return;
    }
    const GuiRect c = GetClientRect();
    canvas.SetBackColor(0);
    canvas.SetTextColor(3);
    canvas.EraseRect(c);
    const bool amplifier = IsAmplifierRoute();
    canvas.SetPenColor(3);
    canvas.DrawLine(c.x, c.y, c.x + c.width, c.y);
    canvas.DrawLine(c.x, c.y + headerHeight, c.x + c.width, c.y + headerHeight);
    canvas.DrawText(GetUiText(amplifier ? texts::kTextPowerAmplifierOutputSettings : texts::kTextOutputSettings),
                    {c.x, int16_t(c.y + 1), c.width, int16_t(headerHeight - 1)}, kOutputTitleStyle);
    if (!amplifier) {
        const int bottom = splitY + headerHeight;
        canvas.DrawLine(c.x, splitY, c.x + c.width, splitY);
        canvas.DrawLine(c.x, bottom, c.x + c.width, bottom);
        canvas.DrawLine(splitX, splitY, splitX, c.y + c.height);
        canvas.DrawText(GetUiText(texts::kTextLeftOutputChannel),
                        {c.x, int16_t(splitY + 1), int16_t(splitX - c.x), int16_t(headerHeight - 1)},
                        kOutputTitleStyle);
        canvas.DrawText(
            GetUiText(texts::kTextRightOutputChannel),
            {int16_t(splitX + 1), int16_t(splitY + 1), int16_t(c.x + c.width - splitX - 1), int16_t(headerHeight - 1)},
            kOutputTitleStyle);
    }
    if (relayout) {
        relayout = 0;
        // The selection is carried over by row number. This fits the rows that cause a relayout:
        // route is row 0 and waveform row 1 before and after, and period units (4) and repeat mode
        // (6) do not move either.
        const uint16_t selected = settingsList ? settingsList->selectedRow : 0;
        BuildScreen();
        if (settingsList) settingsList->SelectRow(selected, false);
        FocusSettingsList();
        UpdateStepMenu(-1);
    }
    DrawControls();
    canvas.ResetClip();
    SetFocus(focusId);
    // The generator may have stopped by itself, so a highlight left over is removed here. It is
    // only taken away, never set.
    if (amplifier && generator && !generator->outputOn() && menu) {
        menu->ClearItemFlags(kCommandOn, kItemHighlighted);
        if (CurrentWindow() == this) App().RedrawSoftKeyBar();
    }
}

// Watches for the end of a one shot by polling, as the generator's output flag is what tells it.
// Clearing `oneShotRunning` makes the key bar redraw once and not on each idle pass.
void OutputApp::OnIdle() {
    if (debugMode) {
        OnDebugIdle();
        return;
    }
    if (!generator || !IsAmplifierRoute() || generator->repeatMode() != 1) return;
    if (oneShotRunning && !generator->outputOn()) {
        // The one shot has ended: the key looks normal again.
        oneShotRunning = 0;
        if (menu) menu->ClearItemFlags(kCommandOn, kItemHighlighted);
        if (CurrentWindow() == this) App().RedrawSoftKeyBar();
    }
}

// The base window gets the key first. Even when the key stops a recording the result is false, so
// the key counts as not consumed.
bool OutputApp::OnKeyDown(uint16_t key, uint16_t repeat) {
    if (GuiWindow::OnKeyDown(key, repeat)) return true;
    if (key == kKeyNote && recording) {
        if (generator) generator->StopSound();
        recording = 0;
    }
    return false;
}

bool OutputApp::OnKeyUp(uint16_t key) {
    GuiWindow::OnKeyUp(key);
    return false;
}

// Turns a held plus or minus key into the matching character event each time it is reported, so a
// value goes on stepping while the key is down.
bool OutputApp::OnKeyHeld(uint16_t key, uint16_t) {
    if (key != kKeyPlus && key != kKeyMinus) return false;
    Kernel().events.Post(kEventCharacter, key == kKeyPlus ? u'+' : u'-', 0);
    return true;
}

// Passes a change of focus state on to the form list it concerns; the cast filters out other kinds
// of control.
void OutputApp::OnControlStateChanged(uint16_t id, int32_t, int32_t newState) {
    if (auto* list = dynamic_cast<FormList*>(children.FindById(id))) list->OnFocusState(newState);
}

// ---------------------------------------------------------------- the state record

namespace {

// Record numbers and their fields.
enum : int16_t { kRecordSettings = 0, kRecordLeft = 1, kRecordRight = 2, kRecordAmplifier = 3 };
enum : int16_t { kTagVolume = 0, kTagRoute = 1, kTagMono = 2 };
enum : int16_t { kTagWaveform = 0, kTagFrequency = 1, kTagPhase = 2, kTagStep = 3, kTagStepChosen = 4 };
enum : int16_t {
    kTagAmplitude = 0,
    kTagOffset = 1,
    kTagAmpFrequency = 2,
    kTagPeriod = 3,
    kTagPeriodUnits = 4,
    kTagRepeatMode = 5,
    kTagPolarity = 6,
    kTagAmpWaveform = 7,
    kTagAmplitudeStep = 8,
    kTagOffsetStep = 9,
    kTagFrequencyStep = 10,
    kTagPeriodStep = 11,
    kTagFrequencyChosen = 12,
    kTagPeriodChosen = 13,
};

// Reads of one nested record: a missing or mistyped field keeps the value and clears the store's error.
struct FieldReader {
    FirmwareTaggedFile* s;
    template <class T, class Read>
    bool Take(Read read, int16_t tag, T* value) {
        // Reads into a copy, so a read that fails halfway cannot disturb the caller's value. The
        // error is cleared because a missing field is normal and must not spoil the reads that
        // follow.
        T v = *value;
        const bool ok = (s->*read)(tag, &v, 1) == 0;
        if (!ok) s->SetError(0);
        if (ok) *value = v;
        return ok;
    }
    bool Long(int16_t tag, int32_t* v) { return Take(&FirmwareTaggedFile::ReadLong, tag, v); }
    bool Int(int16_t tag, int32_t* v) { return Take(&FirmwareTaggedFile::ReadInt, tag, v); }
    bool Bool(int16_t tag, bool* v) { return Take(&FirmwareTaggedFile::ReadBool, tag, v); }
    bool Double(int16_t tag, double* v) { return Take(&FirmwareTaggedFile::ReadDouble, tag, v); }
    // A stored step the rows can use: above 0 and at most the largest step.
    bool Step(int16_t tag, double* v) {
        // Checked in a copy first, so a stored 0, negative or NaN step leaves the present one in
        // place.
        double d = *v;
        if (!Double(tag, &d) || !(d > 0 && d <= OutputApp::kLargestStep)) return false;
        *v = d;
        return true;
    }
    // A double inside [low, high]; NaN never is.
    bool Within(int16_t tag, double* v, double low, double high) {
        // For the range -10..10 a stored 12 is dropped, not cut to 10, and the current value
        // stays.
        double d = *v;
        if (!Double(tag, &d) || !(d >= low && d <= high)) return false;
        *v = d;
        return true;
    }
};

// Opens nested record `tag`; null when the record has none (the not-found error is cleared).
std::unique_ptr<FirmwareTaggedFile> OpenRecord(FirmwareTaggedFile* s, int16_t tag) {
    std::unique_ptr<FirmwareTaggedFile> child;
    if (s->ReadRecord(tag, &child) != 0 || !child) {
        s->SetError(0);
        return nullptr;
    }
    return child;
}

}  // namespace

// Writes four nested records from the working copies, not from the generator. Returns -1 when
// there is no generator or store, otherwise 0 or the first error met.
int OutputApp::SaveState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!generator || !s) return -1;
    // In a headers-only save the four records are still nested, but without any fields.
    const bool data = !HeadersOnlySave();
    int result = 0;
    // The first failure of any record is the answer.
    auto nest = [&](int16_t tag, auto write) {
        RecordSink child;
        if (FirmwareTaggedFile* c = child.GetStore(); c && data) write(*c);
        const int written = child.GetError();
        const int nested = sink.WriteNested(tag, child);
        if (result == 0) result = written != 0 ? written : nested != 0 ? nested : sink.GetError();
    };
    nest(kRecordSettings, [&](FirmwareTaggedFile& c) {
        c.WriteLong(kTagVolume, volume);
        c.WriteLong(kTagRoute, route);
        c.WriteLong(kTagMono, mono);
    });
    for (int ch = 0; ch < 2; ++ch)
        nest(int16_t(kRecordLeft + ch), [&](FirmwareTaggedFile& c) {
            const Channel& chan = channels[ch];
            c.WriteLong(kTagWaveform, chan.waveform);
            // As the generator holds it, to the tenth of a hertz (not cut to whole hertz).
            c.WriteDouble(kTagFrequency, std::isfinite(chan.frequency) ? std::round(chan.frequency * 10) / 10 : 0);
            c.WriteLong(kTagPhase, chan.phase);
            c.WriteDouble(kTagStep, chan.step);
            c.WriteBool(kTagStepChosen, chan.stepChosen != 0);
        });
    nest(kRecordAmplifier, [&](FirmwareTaggedFile& c) {
        c.WriteDouble(kTagAmplitude, amp.amplitude);
        c.WriteDouble(kTagAmpFrequency, amp.frequency);
        c.WriteDouble(kTagOffset, amp.offset);
        c.WriteDouble(kTagPeriod, amp.period);
        c.WriteInt(kTagPeriodUnits, amp.periodUnits);
        c.WriteInt(kTagPolarity, amp.polarity);
        c.WriteInt(kTagRepeatMode, amp.repeatMode);
        c.WriteInt(kTagAmpWaveform, amp.waveform);
        c.WriteDouble(kTagAmplitudeStep, amplitudeStep);
        c.WriteDouble(kTagOffsetStep, offsetStep);
        c.WriteDouble(kTagFrequencyStep, frequencyStep);
        c.WriteBool(kTagFrequencyChosen, frequencyStepChosen != 0);
        c.WriteDouble(kTagPeriodStep, periodStep);
        c.WriteBool(kTagPeriodChosen, periodStepChosen != 0);
    });
    SetModified(false);
    return result;
}

// Reads the channel's fields into the working copy, then offers them to the generator and takes
// back its value where it refuses. A missing record leaves the channel untouched. The caller must
// have checked the generator, which is used here without a test.
void OutputApp::LoadChannelRecord(RecordSink& sink, int ch) {
    std::unique_ptr<FirmwareTaggedFile> record = OpenRecord(sink.GetStore(), int16_t(kRecordLeft + ch));
    if (!record) return;
    FieldReader r{record.get()};
    SignalGenerator& g = *generator;
    Channel& c = channels[ch];
    bool chosen = c.stepChosen != 0;
    r.Long(kTagWaveform, &c.waveform);
    // The generator limits the frequency to its range; only a number it can round is handed over.
    r.Within(kTagFrequency, &c.frequency, -1e6, 1e6);
    r.Long(kTagPhase, &c.phase);
    r.Step(kTagStep, &c.step);
    if (r.Bool(kTagStepChosen, &chosen)) c.stepChosen = chosen;
    if (!g.SetChannelWaveform(ch, c.waveform)) c.waveform = g.GetChannelWaveform(ch);
    if (!g.SetChannelFrequency(ch, c.frequency)) c.frequency = g.GetChannelFrequency(ch);
    if (!g.SetChannelPhase(ch, c.phase)) c.phase = g.GetChannelPhase(ch);
}

// Works like LoadChannelRecord, with the fields checked against the ranges of the rows before the
// generator sees them. It relies on LoadState having checked the generator.
void OutputApp::LoadAmplifierRecord(RecordSink& sink) {
    std::unique_ptr<FirmwareTaggedFile> record = OpenRecord(sink.GetStore(), kRecordAmplifier);
    if (!record) return;
    FieldReader r{record.get()};
    SignalGenerator& g = *generator;
    bool frequencyChosen = frequencyStepChosen != 0, periodChosen = periodStepChosen != 0;
    // Values outside the rows' ranges are not the generator's to meet: they keep the current ones.
    r.Within(kTagAmplitude, &amp.amplitude, -10, 10);
    r.Within(kTagAmpFrequency, &amp.frequency, 0.1, 5000);
    r.Within(kTagOffset, &amp.offset, -10, 10);
    r.Within(kTagPeriod, &amp.period, 0.1, 3600);
    // For fields with two valid values: a stored 2 is ignored and the current choice stays.
    auto flag = [&](int16_t tag, int32_t* value) {
        int32_t v = *value;
        if (r.Int(tag, &v) && (v == 0 || v == 1)) *value = v;
    };
    flag(kTagPeriodUnits, &amp.periodUnits);
    flag(kTagPolarity, &amp.polarity);
    flag(kTagRepeatMode, &amp.repeatMode);
    // Not range-checked here; the refusal of SelectAmplifierWaveform below puts the generator's
    // waveform back.
    r.Int(kTagAmpWaveform, &amp.waveform);
    r.Step(kTagAmplitudeStep, &amplitudeStep);
    r.Step(kTagOffsetStep, &offsetStep);
    r.Step(kTagFrequencyStep, &frequencyStep);
    if (r.Bool(kTagFrequencyChosen, &frequencyChosen)) frequencyStepChosen = frequencyChosen;
    r.Step(kTagPeriodStep, &periodStep);
    if (r.Bool(kTagPeriodChosen, &periodChosen)) periodStepChosen = periodChosen;

    if (!g.SelectAmplifierWaveform(amp.waveform)) amp.waveform = g.amplifierWaveform();
    if (!g.SetAmplifierPeriodMode(amp.periodUnits)) amp.periodUnits = g.periodMode();
    if (!g.SetAmplifierPeriod(amp.period)) amp.period = g.amplifierPeriod();
    if (!g.SetAmplifierFrequency(amp.frequency)) amp.frequency = g.amplifierFrequency();
    if (!g.SetAmplifierOffset(amp.offset)) amp.offset = g.amplifierOffset();
    if (!g.SetAmplifierAmplitude(amp.amplitude)) amp.amplitude = g.amplifierAmplitude();
    if (!g.SetWavePolarity(amp.polarity)) amp.polarity = g.wavePolarity();
    if (!g.SetRepeatMode(amp.repeatMode)) amp.repeatMode = g.repeatMode();
}

// Restores settings, both channels and the amplifier in turn. Records that are absent leave the
// present values and are not an error; only a missing generator or store gives -1. The route is
// set before the rebuild, since BuildScreen chooses the layout by the generator's route.
int OutputApp::LoadState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!generator || !s) return -1;
    SignalGenerator& g = *generator;
    if (std::unique_ptr<FirmwareTaggedFile> record = OpenRecord(s, kRecordSettings)) {
        FieldReader r{record.get()};
        r.Long(kTagVolume, &volume);
        r.Long(kTagRoute, &route);
        r.Long(kTagMono, &mono);
        if (!g.SetVolume(volume)) volume = g.volume();
        if (!g.SetOutputRoute(route)) route = g.route();
        if (!g.SetMono(mono)) mono = g.mono();
    }
    for (int ch = 0; ch < 2; ++ch) LoadChannelRecord(sink, ch);
    LoadAmplifierRecord(sink);
    // The rebuilt screen shows every value as the generator now holds it.
    BuildScreen();
    SetSaveState(true);
    SetModified(false);
    return 0;
}

// Registers a factory and not a window, so the app is constructed only when the create function is
// called.
void RegisterOutputApp() {
    RegisterAppWindow(kAppOutput, {.create = []() -> GuiWindow* { return new OutputApp; }});
}

}  // namespace fw
