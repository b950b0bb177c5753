// The Digits display's settings dialog: one input's options (or every input's), the arrangement and
// which tool-bar buttons exist; also the defaults of new Digits displays (mode 9).
#include <algorithm>

#include "DigitDisplay.h"
#include "DigitsTexts.h"
#include "DisplayTexts.h"
#include "display/SettingsTabs.h"
#include "platform/gui/dialog.h"

namespace dt = digits_texts;

namespace {
constexpr int kSettingsHelpContext = 31;

// What the dialog edits while it runs.
struct DigitsWorkingSet : display_tabs::WorkingCopy<DigitDisplay> {
    DigitOptions options;
    uint8_t buttons[5] = {};  // independent, statistics, host, remove, properties
    uint8_t statisticsMode = 0, statisticForAll = 0, optionsForAll = 0, mergeDuplicates = 0, stackVertically = 0;
    bool applyToAll = false;
};

// The controls are filled from the working set in OnInitDialog and read back into it in Store. The
// display itself is changed only by EditSettings, after the dialog has been accepted.
class DigitsSettingsDialog final : public display_tabs::WorkingCopyInputDialog<DigitsWorkingSet> {
public:
    DigitsSettingsDialog(const platform::modules::Module* module, DigitsWorkingSet& c)
        : WorkingCopyInputDialog(module, 217, {259, 266, 273, 206}, c) {}

    bool OnInitDialog() override {
        loading_ = true;
        DigitDisplay& d = *c_.display;
        Open({&d, kSettingsHelpContext, c_.preferences, dt::kTextInputChoice,
              display_tabs::ChoicesOf(d.inputs, kMaxDigitInputs), c_.chosen});
        HideTimeFormats();
        // The index is clamped because `c_.chosen` may lie outside the array; it is used here only
        // to look at the input's first measurement.
        const DigitInput& in = d.inputs[std::clamp(c_.chosen, 0, kMaxDigitInputs - 1)];
        // Time notations are offered only when the first measurement is of kind 1. The last
        // notation passed is 6, as the count is 7 and they start at 0.
        if (in.measurements[0].kind == 1) {
            ShowTimeFormats(kDigitsNotationCount - 1, int(c_.options.timeNotation),
                            DisplayBase::LoadText(display_texts::kTextSecondsName).c_str());
        } else {
            c_.options.timeNotation = 0;
        }
        const DigitOptions& o = c_.options;
        Check(201, o.showSymbol), Check(202, o.showSource), Check(203, o.showNames), Check(204, o.showRun);
        Check(205, o.showUnits);
        Check(207, c_.buttons[0]), Check(208, c_.buttons[1]), Check(219, c_.buttons[2]), Check(211, c_.buttons[3]);
        Check(213, c_.buttons[4]);
        // One flag drives this pair of opposite buttons, so Store needs to read only 209; 275 and
        // 276 work the same way.
        Check(209, c_.stackVertically), Check(210, !c_.stackVertically);
        Check(216, c_.mergeDuplicates);
        Check(266, c_.optionsForAll);
        Check(275, o.useDigitFont), Check(276, !o.useDigitFont);
        loading_ = false;
        return true;
    }
    void Store() override {
        c_.applyToAll = On(266);
        DigitOptions& o = c_.options;
        o.showSymbol = On(201), o.showSource = On(202), o.showNames = On(203), o.showRun = On(204);
        o.showUnits = On(205);
        o.useDigitFont = On(275);
        c_.buttons[0] = On(207), c_.buttons[1] = On(208), c_.buttons[2] = On(219), c_.buttons[3] = On(211);
        c_.buttons[4] = On(213);
        c_.stackVertically = On(209);
        c_.mergeDuplicates = On(216);
        // When preferences are edited, the box still sets `applyToAll` for this run, but the
        // stored `optionsForAll` keeps its value.
        if (!c_.preferences) c_.optionsForAll = c_.applyToAll;
    }

private:
    void TimeFormatChosen(int format) override { c_.options.timeNotation = uint32_t(format); }
    // The working set holds one input's options at a time: choosing another input replaces them
    // with that input's stored ones.
    void InputChosen(int number) override {
        c_.chosen = number;
        c_.options = c_.display->inputs[std::clamp(c_.chosen, 0, kMaxDigitInputs - 1)].options;
    }
};
}  // namespace

// Returns 4 when the dialog is not accepted, with the display's settings untouched, and 0 once the
// working set has been copied back.
int DigitDisplay::EditSettings(int mode) {
    DigitsWorkingSet w;
    w.display = this;
    w.preferences = mode == 9;
    // With no active input the first slot is edited, even when the display has no inputs.
    DigitInput& active = activeInput ? *activeInput : inputs[0];
    w.chosen = active.index;
    w.options = active.options;
    const uint8_t before[5] = {buttonIndependent, buttonStatistics, buttonHost, buttonRemove, buttonProperties};
    std::copy(std::begin(before), std::end(before), w.buttons);
    w.statisticsMode = statisticsMode, w.statisticForAll = statisticForAll, w.optionsForAll = optionsForAll;
    w.mergeDuplicates = mergeDuplicates, w.stackVertically = stackVertically;

    DigitsSettingsDialog dialog(LanguageModule(), w);
    if (!RunSettingsDialog(dialog, mode == 9)) return 4;
    // With three inputs, a choice of 3 becomes 0; with none, every choice does, so the slot
    // written below exists.
    if (w.chosen < 0 || w.chosen >= inputCount) w.chosen = 0;
    optionsForAll = w.optionsForAll, mergeDuplicates = w.mergeDuplicates, stackVertically = w.stackVertically;
    DigitInput& chosen = inputs[w.chosen];
    // An empty display takes the other branch even if all inputs were asked for, so that slot 0
    // holds the options copied to the template below.
    if (w.applyToAll && inputCount > 0) {
        ApplyOptionsToAll(w.options);
    } else {
        chosen.options = w.options;
        // The font pointer must be set again whenever `useDigitFont` may have changed, or the
        // value would keep the former font.
        chosen.options.valueFont = FontFor(chosen.options.useDigitFont);
        if (chosen.measurements[0].kind != 1) chosen.options.timeNotation = 0;
    }
    buttonIndependent = w.buttons[0], buttonStatistics = w.buttons[1], buttonHost = w.buttons[2];
    buttonRemove = w.buttons[3], buttonProperties = w.buttons[4];
    const bool barChanged = !std::equal(std::begin(before), std::end(before), std::begin(w.buttons));
    // Preferences need only the stored values: layout, tool bar and template input are left alone.
    if (mode == 9) return 0;
    // Held until UnlockDC at the end; a return added in between would have to release it.
    LockDC();
    UpdateHeaderFlags();
    Layout();
    // The bar is emptied before it is rebuilt, and only when one of the five flags differs from
    // its value before the dialog.
    if (barChanged) {
        if (services) services->ClearToolBar();
        BuildToolBar();
        if (activeInput) UpdateToolBar(*activeInput);
    }
    InvalidateRect(area);
    // Without inputs, the edited options and statistic flags of slot 0 go to `templateInput`.
    if (inputCount == 0) {
        DigitFont* font = chosen.options.valueFont;
        templateInput.options = chosen.options;
        templateInput.options.valueFont = font;
        std::copy(std::begin(chosen.statistic), std::end(chosen.statistic), templateInput.statistic);
    }
    UnlockDC();
    return 0;
}
