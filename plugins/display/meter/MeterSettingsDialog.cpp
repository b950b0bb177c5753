// The Meter display's settings dialog: three tabbed pages (what an input shows, its dial, the tool bar)
// over copies of one input's options and scale and of the display's arrangement; OK writes them back.
// The defaults of new Meter displays are edited with it too (mode 9), on the display's input 0.
#include <algorithm>
#include <memory>

#include "DisplayTexts.h"
#include "MeterDisplay.h"
#include "MeterTexts.h"
#include "base/NumberFormat.h"
#include "base/TaggedFile.h"
#include "display/SettingsTabs.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/resources.h"

namespace mt = meter_texts;
namespace gui = platform::gui;

namespace {
constexpr int kPageTemplates[3] = {217, 219, 221};
constexpr int kPageHelp[3] = {30, 31, 11};
constexpr int kTimeKinds = 7;
// The tool-bar page's boxes, in the order of MeterWorkingSet::buttons.
constexpr int kButtonBoxes[6] = {207, 215, 208, 221, 211, 213};
// The dial page's style radios and the style each stands for.
constexpr int kStyleRadios[5] = {216, 217, 218, 219, 220};
constexpr int kRadioStyles[5] = {DialStyle::TopArc, DialStyle::HalfCircle, DialStyle::ThreeQuarter,
                                 DialStyle::DegreeCircle, DialStyle::FreeArc};

// What the dialog edits while it runs.
struct MeterWorkingSet : display_tabs::WorkingCopy<MeterDisplay> {
    MeterOptions options;
    double low = 0, high = 1;
    bool scaleEdited = false;
    uint8_t statisticsMode = 0, statisticForAll = 0, optionsForAll = 0, mergeDuplicates = 0, stackVertically = 0;
    // readout, automatic scale, statistics, host, remove, options
    uint8_t buttons[6] = {};

    MeterInput& Input() const { return display->inputs[std::clamp(chosen, 0, kMaxMeterInputs - 1)]; }
};

class MeterPage final : public display_tabs::WorkingCopyPage<MeterWorkingSet> {
public:
    using WorkingCopyPage::WorkingCopyPage;

private:
    void Load() override {
        if (index_ == 0)
            LoadDisplayPage();
        else if (index_ == 1)
            LoadDialPage();
        else
            for (int i = 0; i < 6; ++i) Check(kButtonBoxes[i], c_.buttons[i]);
    }

    void LoadDisplayPage() {
        const MeterOptions& o = c_.options;
        Check(201, o.showSymbol), Check(202, o.showSource), Check(203, o.showNames), Check(204, o.showRun);
        Check(205, o.showUnits), Check(216, c_.mergeDuplicates);
        Check(209, c_.stackVertically), Check(210, !c_.stackVertically);
        Check(275, o.useDigitFont), Check(276, !o.useDigitFont);
        ::HideDlgItem(this, 222);
        if (c_.Input().measurements[0].kind != 1) {
            c_.options.timeFormat = 0;
            return;
        }
        const WString seconds = DisplayBase::LoadText(display_texts::kTextSecondsName);
        display_tabs::FillTimeFormats(*this, 222, {kTimeKinds - 1, seconds.c_str(), 1, 2, true}, o.timeFormat);
        ::ShowDlgItem(this, 222);
    }

    void LoadDialPage() {
        // What the other page changed, or this one earlier, is not kept: the input's own options again.
        MeterInput& in = c_.Input();
        c_.options = in.options;
        Text(239, WString(c_.options.highEndAngle, 0, false));
        Text(238, WString(c_.options.lowEndAngle, 0, false));
        EnableAngles(false);
        const int style = c_.options.dialStyle;
        int radio = 216;
        if (style == DialStyle::HalfCircle)
            radio = 217;
        else if (style == DialStyle::ThreeQuarter)
            radio = 218;
        else if (style == DialStyle::DegreeCircle)
            radio = 219;
        else if (style >= DialStyle::Vertical && style <= DialStyle::FreeArc)
            radio = 220, EnableAngles(true);
        for (int id : kStyleRadios) Check(id, id == radio);
        Text(284, WString(in.measurements[1].units));
        Text(283, WString(in.measurements[1].name));
        Check(301, c_.options.showScaleLabels);
        // Written through a copy: formatting sets the format's value, which the input saves; a visit of
        // this page changes nothing of the display.
        NumberFormat format(in.formats[1]);
        WString high, low;
        format.FormatValue(high, in.scales[1].high);
        format.FormatValue(low, in.scales[1].low);
        Text(236, high);
        Text(237, low);
        // The edits' own filling counts as a change: from now on OK writes the numbers as they show.
        for (int id : {236, 237, 238, 239}) ReadEdit(id);
        const auto scale = [this] { c_.scaleEdited = true; };
        AddNumberField({.id = 237, .value = &c_.low, .taken = scale});
        AddNumberField({.id = 236, .value = &c_.high, .taken = scale});
        AddNumberField({.id = 238, .value = &c_.options.lowEndAngle, .low = -360, .high = 360});
        AddNumberField({.id = 239, .value = &c_.options.highEndAngle, .low = -360, .high = 360});
    }

    void Store(int id, uint32_t code) override {
        if (index_ == 0) {
            if (id == 222) {
                const int format = display_tabs::ChosenListNumber(*this, 222);
                if (code == gui::CBN_SELCHANGE && format >= 0) c_.options.timeFormat = format;
                return;
            }
            MeterOptions& o = c_.options;
            o.showSymbol = On(201), o.showSource = On(202), o.showNames = On(203), o.showRun = On(204);
            o.showUnits = On(205), o.useDigitFont = On(275);
            c_.mergeDuplicates = On(216), c_.stackVertically = On(209);
        } else if (index_ == 1) {
            StoreDial(id);
        } else {
            for (int i = 0; i < 6; ++i) c_.buttons[i] = On(kButtonBoxes[i]);
        }
    }

    void StoreDial(int id) {
        if (id >= 236 && id <= 239) return;  // numbers are judged as the user leaves them
        for (int k = 0; k < 5; ++k)
            if (id == kStyleRadios[k]) {
                c_.options.dialStyle = kRadioStyles[k];
                EnableAngles(id >= 219);
                if (id == 219) {
                    // The degree circle: 0 at the upper end, 360 at the lower, and its scale 0 to 360.
                    const WString zero(0.0, 0, false), full(360.0, 0, false);
                    Text(239, zero), Text(238, full), Text(237, zero), Text(236, full);
                    for (int e : {236, 237, 238, 239}) ReadEdit(e);
                }
            }
        if (id == 301) c_.options.showScaleLabels = On(301);
    }

    // A number the page wrote itself (its filling, the degree circle) taken as shown.
    void ReadEdit(int id) {
        double v = 0;
        if (!display_tabs::ReadTypedNumber(GetDlgItemText(uint32_t(id)), v)) return;
        switch (id) {
            case 236: c_.high = v, c_.scaleEdited = true; break;
            case 237: c_.low = v, c_.scaleEdited = true; break;
            case 238: c_.options.lowEndAngle = v; break;
            case 239: c_.options.highEndAngle = v; break;
            default: break;
        }
    }

    void EnableAngles(bool on) {
        EnableDlgItem(238, on);
        EnableDlgItem(239, on);
    }
};

// The tool-bar page is the display's alone: the chooser and "apply to all" are off while it shows.
constexpr display_tabs::TabbedDialogLayout kMeterDialogLayout{249, 259,     266,      273, kPageTemplates,
                                                              3,   1u << 2, kPageHelp};

class MeterSettingsDialog final : public display_tabs::WorkingCopyDialog<MeterPage, MeterWorkingSet> {
public:
    MeterSettingsDialog(const platform::modules::Module* module, MeterWorkingSet& c)
        : WorkingCopyDialog(module, 220, kMeterDialogLayout, c) {}

    bool OnInitDialog() override {
        MeterDisplay& d = *c_.display;
        Open({&d, kPageHelp[0], c_.preferences, mt::kTextInputChoice,
              display_tabs::ChoicesOf(d.inputs, kMaxMeterInputs), c_.chosen});
        StartPages(0, c_.optionsForAll);
        c_.scaleEdited = false;
        return true;
    }

private:
    void InputChosen(int position) override {
        c_.chosen = position;
        const MeterInput& in = c_.Input();
        c_.options = in.options;
        c_.low = in.scales[1].low, c_.high = in.scales[1].high;
        if (CurrentPage()) CurrentPage()->OnInitDialog();
        c_.scaleEdited = true;
    }
    void ShowHelp() override { c_.display->ShowHelp(); }
    void Accepted(int position, bool applyToAll) override {
        c_.chosen = position;
        c_.optionsForAll = applyToAll;
    }
};
}  // namespace

int MeterDisplay::EditSettings(int mode) {
    MeterInput& active = activeInput ? *activeInput : inputs[0];
    MeterWorkingSet w;
    w.display = this;
    w.preferences = mode == 9;
    w.chosen = int(&active - inputs);
    const uint8_t before[6] = {buttonReadout, buttonAutoScale, buttonStatistics,
                               buttonHost,    buttonRemove,    buttonOptions};
    std::copy(std::begin(before), std::end(before), w.buttons);
    w.options = active.options;
    w.low = active.scales[1].low, w.high = active.scales[1].high;
    w.statisticsMode = statisticsMode, w.statisticForAll = statisticForAll, w.optionsForAll = optionsForAll;
    w.mergeDuplicates = mergeDuplicates, w.stackVertically = stackVertically;

    MeterSettingsDialog dialog(LanguageModule(), w);
    if (!RunSettingsDialog(dialog, mode == 9)) return 4;
    statisticsMode = w.statisticsMode, statisticForAll = w.statisticForAll, optionsForAll = w.optionsForAll;
    mergeDuplicates = w.mergeDuplicates, stackVertically = w.stackVertically;
    if (w.chosen < 0 || w.chosen >= inputCount) w.chosen = 0;
    MeterInput& chosen = inputs[w.chosen];
    if (w.scaleEdited) {
        // Equal limits would give the needle no angle: they are moved apart.
        if (w.high == w.low) w.high += 0.01, w.low -= 0.01;
        chosen.scales[1].low = w.low, chosen.scales[1].high = w.high, chosen.scales[1].followsData = false;
    }
    if (optionsForAll && inputCount > 0) {
        ApplyOptionsToAll(w.options);
    } else {
        const int previous = chosen.options.dialStyle;
        chosen.options = w.options;
        SetDialStyle(chosen, previous, w.options.dialStyle, w.options.highEndAngle, w.options.lowEndAngle);
        chosen.options.valueFont = FontFor(chosen.options.useDigitFont);
        if (chosen.measurements[0].kind != 1) chosen.options.timeFormat = 0;
    }
    const uint8_t after[6] = {w.buttons[0], w.buttons[1], w.buttons[2], w.buttons[3], w.buttons[4], w.buttons[5]};
    const bool barChanged = !std::equal(std::begin(before), std::end(before), std::begin(after));
    buttonReadout = after[0], buttonAutoScale = after[1], buttonStatistics = after[2], buttonHost = after[3];
    buttonRemove = after[4], buttonOptions = after[5];
    if (mode == 9) return 0;
    LockDC();
    UpdateTitleFlags();
    LayoutInputs();
    if (barChanged) {
        if (services) services->ClearToolBar();
        BuildToolBar();
        if (activeInput) UpdateToolBarStates(*activeInput);
    }
    InvalidateRect(area);
    // Without inputs the edited options go to the template: the first input added shows them.
    if (inputCount == 0) {
        templateInput.options = inputs[0].options;
        std::copy(std::begin(inputs[0].statistic), std::end(inputs[0].statistic), templateInput.statistic);
    }
    UnlockDC();
    return 0;
}

MeterDisplay::HRESULT MeterDisplay::EditPreferences(TaggedFile* record, IZarvoDisplayServices* substitute) {
    if (!record) return 2;
    if (!services) services = substitute;
    ResetInput(inputs[0]);
    ReadDefaults(*record, inputs[0]);
    activeInput = &inputs[0];
    if (EditSettings(9) != 0) return 4;
    return WriteDefaults(*record, inputs[0]);
}
