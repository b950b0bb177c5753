// The FFT display's settings dialog: a data set list, "apply to all", and three pages (data, axes, tool
// bar) in a tab control over a working copy that OK writes back.
#include <algorithm>
#include <memory>
#include <vector>

#include "FFTDisplay.h"
#include "FFTTexts.h"
#include "display/SettingsTabs.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/resources.h"

namespace ft = fft_texts;
namespace gui = platform::gui;

namespace {
// Edits the display's settings in a copy, so that cancelling leaves the display as it was.
// EditSettings fills an FFTWorkingCopy, runs the dialog on it and writes it back after OK. The
// pages share that copy: Load puts its values into the controls, and Store takes a changed check
// box back into it. The dialog class adds the choice of input, whose options replace those in the
// copy. Page number 9 is a special request that starts on page 0 and ends without a new layout.
constexpr int kFFTPages[3] = {217, 222, 221};
constexpr int kFFTPageHelp[3] = {18, 28, 16};
// Box i stands for axis flag i. Flags 0 to 4 pass through the dialog; EditSettings copies no
// further ones.
constexpr int kFrequencyChecks[5] = {304, 305, 306, 214, 213};
constexpr int kAmplitudeChecks[5] = {301, 302, 303, 212, 211};
// The tool-bar flags by check box (the saved-only flag has none).
constexpr int kToolBarChecks[7] = {201, 0, 209, 210, 219, 211, 213};

// What the dialog edits.
struct FFTWorkingCopy {
    // Not owned. The pages read names and units through it, and the dialog reads its inputs.
    FFTDisplay* display = nullptr;
    int selected = 0;
    // The options of one input at a time, the one in selected.
    uint8_t options[5] = {};
    bool showGrid = true, showFFTSize = true, showSampleRate = true, xAxisVisible = true, yAxisVisible = true,
         legendVisible = true, applyToAll = true, drivesSampling = true, latestRunOnly = true;
    double frequencyMin = 0, frequencyMax = 0, amplitudeMin = 0, amplitudeMax = 0;
    // The tick decimals of the axes, so that the limits are shown as precisely as the axis labels.
    double frequencyDecimals = 0, amplitudeDecimals = 0;
    bool frequencyFlags[5] = {}, amplitudeFlags[5] = {};
    bool toolBar[7] = {};
    int page = 0;

    // Takes the options alone; other fields of the input, such as its line width, are not edited
    // here.
    void Take(const FFTInput& in) { std::copy(std::begin(in.options), std::end(in.options), options); }
};

class FFTSettingsPage final : public display_tabs::WorkingCopyPage<FFTWorkingCopy> {
public:
    using WorkingCopyPage::WorkingCopyPage;

private:
    // Fills the controls of this page from the copy, and runs again when another input is chosen.
    void Load() override {
        const FFTDisplay& d = *c_.display;
        if (index_ == 0) {
            Check(202, c_.options[kShowSourceName]), Check(204, c_.options[kShowRunName]);
            // Two boxes for one flag, so exactly one of them is checked.
            Check(215, c_.options[kConnectPoints]), Check(216, !c_.options[kConnectPoints]);
            Check(208, c_.showGrid), Check(213, c_.showFFTSize), Check(210, c_.showSampleRate);
            Check(209, c_.xAxisVisible), Check(207, c_.yAxisVisible), Check(206, c_.legendVisible);
            // Box 218 says the opposite of the flag; Store turns it round again.
            Check(218, !c_.drivesSampling), Check(217, c_.latestRunOnly);
        } else if (index_ == 1) {
            // The limits are named by their axis and their label ("Frequency Max").
            AddRangeFields(243, c_.frequencyMin, 242, c_.frequencyMax);
            // The limits are handed over together with their fields, which is why Store has no
            // case for them.
            AddRangeFields(237, c_.amplitudeMin, 236, c_.amplitudeMax);
            for (int id : {242, 243}) NameNumberField(id, WString(d.frequencyInfo.name) + u" " + LabelText(id));
            for (int id : {236, 237}) NameNumberField(id, WString(d.amplitudeInfo.name) + u" " + LabelText(id));
            Text(282, WString(d.frequencyInfo.name)), Text(285, WString(d.frequencyInfo.units));
            Text(283, WString(d.amplitudeInfo.name)), Text(284, WString(d.amplitudeInfo.units));
            Text(242, FFTDisplay::FormatNumber(c_.frequencyMax, c_.frequencyDecimals));
            Text(243, FFTDisplay::FormatNumber(c_.frequencyMin, c_.frequencyDecimals));
            Text(236, FFTDisplay::FormatNumber(c_.amplitudeMax, c_.amplitudeDecimals));
            Text(237, FFTDisplay::FormatNumber(c_.amplitudeMin, c_.amplitudeDecimals));
            for (int i = 0; i < 5; ++i) Check(kFrequencyChecks[i], c_.frequencyFlags[i]);
            for (int i = 0; i < 5; ++i) Check(kAmplitudeChecks[i], c_.amplitudeFlags[i]);
        } else {
            // Flag 1 has no box, so its value passes through the copy unchanged.
            for (int i = 0; i < 7; ++i)
                if (kToolBarChecks[i]) Check(kToolBarChecks[i], c_.toolBar[i]);
        }
    }
    // The page must be checked before the id, because ids are used again with another meaning: 213
    // is the FFT size on page 0, a frequency flag on page 1 and a tool-bar flag on page 2.
    void Store(int id, uint32_t) override {
        if (index_ == 0) {
            const struct {
                int id;
                int option;
            } options[] = {{202, kShowSourceName}, {204, kShowRunName}};  // flags 3 and 4 draw nothing: no box
            for (auto o : options)
                if (id == o.id) c_.options[o.option] = On(id);
            // Either box of the pair sets the flag by its id, without asking for its check state.
            if (id == 215 || id == 216) c_.options[kConnectPoints] = id == 215;
            const struct {
                int id;
                bool* flag;
            } flags[] = {{208, &c_.showGrid},     {213, &c_.showFFTSize},  {210, &c_.showSampleRate},
                         {209, &c_.xAxisVisible}, {207, &c_.yAxisVisible}, {206, &c_.legendVisible},
                         {217, &c_.latestRunOnly}};
            for (auto f : flags)
                if (id == f.id) *f.flag = On(id);
            if (id == 218) c_.drivesSampling = !On(218);
        } else if (index_ == 1) {
            for (int i = 0; i < 5; ++i) {
                if (id == kFrequencyChecks[i]) c_.frequencyFlags[i] = On(id);
                if (id == kAmplitudeChecks[i]) c_.amplitudeFlags[i] = On(id);
            }
        } else {
            for (int i = 0; i < 7; ++i)
                if (kToolBarChecks[i] && id == kToolBarChecks[i]) c_.toolBar[i] = On(id);
        }
    }
};

// The input list and "apply to all" belong to the data page.
constexpr display_tabs::TabbedDialogLayout kFFTDialogLayout{249,         259, 266, 273, kFFTPages, 3, 1u << 1 | 1u << 2,
                                                            kFFTPageHelp};

// Connects the shared tabbed dialog with this display's input list and working copy.
class FFTSettingsDialog final : public display_tabs::WorkingCopyDialog<FFTSettingsPage, FFTWorkingCopy> {
public:
    FFTSettingsDialog(const platform::modules::Module* module, FFTWorkingCopy& c)
        : WorkingCopyDialog(module, 275, kFFTDialogLayout, c) {}

    bool OnInitDialog() override {
        FFTDisplay& d = *c_.display;
        // An input's line names its amplitude's measurement where the others give units.
        std::vector<display_tabs::InputChoice> inputs;
        // Stops at the first input without a handle, so list positions and input indexes agree:
        // with inputs 0 and 1 in use, the list has positions 0 and 1.
        for (int i = 0; i < d.inputCount && i < kMaxFFTInputs && d.inputs[i].handle; ++i)
            inputs.push_back({i, d.inputs[i].source.name, d.inputs[i].measurements[1].name, d.inputs[i].run.name});
        Open({&d, 18, c_.page == 9, ft::kTextInputChoice, inputs, c_.selected});
        StartPages(c_.page == 9 ? 0 : c_.page, c_.applyToAll);
        return true;
    }

private:
    // The copy holds one input's options, so choosing another input replaces the boxes' values.
    // The visible page is then loaded again, or it would still show the previous input.
    void InputChosen(int position) override {
        c_.selected = position;
        // The clamp keeps a negative position inside the array.
        c_.Take(c_.display->inputs[std::clamp(c_.selected, 0, kMaxFFTInputs - 1)]);
        if (CurrentPage()) CurrentPage()->OnInitDialog();
    }
    void ShowHelp() override { c_.display->ShowHelp(); }
    void Accepted(int position, bool applyToAll) override {
        // A negative position means no choice, and the input selected before stays.
        if (position >= 0) c_.selected = position;
        c_.applyToAll = applyToAll;
    }
};
}  // namespace

// Returns 4 when the dialog is not accepted, with the display unchanged, and 0 once the copy is
// written back.
int FFTDisplay::EditSettings(int page) {
    // Without an active input, the first slot supplies the options, even when there are no inputs.
    FFTInput& active = activeInput ? *activeInput : inputs[0];
    FFTWorkingCopy c;
    c.display = this;
    c.selected = active.index;
    c.Take(active);
    c.showGrid = showGrid, c.showFFTSize = showFFTSize, c.showSampleRate = showSampleRate;
    c.xAxisVisible = xAxisVisible, c.yAxisVisible = yAxisVisible, c.legendVisible = legendVisible;
    c.applyToAll = applyToAll, c.drivesSampling = drivesSampling, c.latestRunOnly = latestRunOnly;
    c.frequencyMin = frequency.minimum, c.frequencyMax = frequency.maximum;
    c.amplitudeMin = amplitude.minimum, c.amplitudeMax = amplitude.maximum;
    c.frequencyDecimals = frequency.ticks.decimals, c.amplitudeDecimals = amplitude.ticks.decimals;
    std::copy(frequency.flags, frequency.flags + 5, c.frequencyFlags);
    std::copy(amplitude.flags, amplitude.flags + 5, c.amplitudeFlags);
    std::copy(std::begin(toolBar), std::end(toolBar), c.toolBar);
    c.page = page;
    FFTSettingsDialog dialog(LanguageModule(), c);
    if (!RunSettingsDialog(dialog, page == 9)) return 4;
    // With no inputs this gives 0, so the options below land in slot 0, from where they reach the
    // template.
    if (c.selected < 0 || c.selected >= inputCount) c.selected = 0;
    showGrid = c.showGrid, showFFTSize = c.showFFTSize, showSampleRate = c.showSampleRate;
    xAxisVisible = c.xAxisVisible, yAxisVisible = c.yAxisVisible, legendVisible = c.legendVisible;
    applyToAll = c.applyToAll, drivesSampling = c.drivesSampling, latestRunOnly = c.latestRunOnly;
    frequency.minimum = c.frequencyMin, frequency.maximum = c.frequencyMax;
    amplitude.minimum = c.amplitudeMin, amplitude.maximum = c.amplitudeMax;
    std::copy(c.frequencyFlags, c.frequencyFlags + 5, frequency.flags);
    std::copy(c.amplitudeFlags, c.amplitudeFlags + 5, amplitude.flags);
    // Apply to all gives every input the same options; otherwise the selected one alone changes.
    if (applyToAll && inputCount > 0) {
        for (int i = 0; i < inputCount; ++i) std::copy(std::begin(c.options), std::end(c.options), inputs[i].options);
    } else {
        std::copy(std::begin(c.options), std::end(c.options), inputs[c.selected].options);
    }
    // Compared before the copy in the next line, which would make the two equal.
    const bool toolBarChanged = !std::equal(std::begin(toolBar), std::end(toolBar), c.toolBar);
    std::copy(std::begin(c.toolBar), std::end(c.toolBar), toolBar);
    // The values are taken over by now; the layout, tool bar, template and repaint are skipped.
    if (page == 9) return 0;
    LockDC();
    Layout();
    if (toolBarChanged) {
        // The old buttons are removed before the new set is added, and the states follow last
        // because they belong to the new buttons.
        if (services) services->ClearToolBar();
        AddToolBarButtons();
        UpdateToolBarStates(activeInput);
    }
    // With no inputs the choice is kept in the template along with slot 0's line width.
    if (inputCount == 0) {
        std::copy(std::begin(inputs[c.selected].options), std::end(inputs[c.selected].options), templateInput.options);
        templateInput.lineWidth = inputs[c.selected].lineWidth;
    }
    Invalidate(displayArea);
    UnlockDC();
    return 0;
}
