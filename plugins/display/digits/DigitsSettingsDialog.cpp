// The Digits display's settings dialog: one input's options (or every input's), the arrangement and
// which tool-bar buttons exist; also the defaults of new Digits displays (mode 9).
#include <algorithm>

#include "DigitDisplay.h"
#include "DigitsTexts.h"
#include "DisplayTexts.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"

namespace dt = digits_texts;
namespace gui = platform::gui;
using platform::gui::LPARAM;
using platform::gui::LRESULT;
using platform::gui::WPARAM;

namespace {
constexpr int kSettingsTemplate = 217;
constexpr int kSettingsHelpContext = 31;

// What the dialog edits while it runs.
struct DigitsWorkingSet {
    DigitDisplay* display = nullptr;
    int selected = 0;
    int mode = 0;
    DigitOptions options;
    uint8_t buttons[5] = {};  // independent, statistics, host, remove, properties
    uint8_t statisticsMode = 0, statisticForAll = 0, optionsForAll = 0, mergeDuplicates = 0, stackVertically = 0;
    bool applyToAll = false;
};

class DigitsSettingsDialog final : public gui::Dialog {
public:
    DigitsSettingsDialog(const platform::modules::Module* module, DigitsWorkingSet& w)
        : Dialog(module, kSettingsTemplate), w_(w) {}

    bool OnInitDialog() override {
        loading_ = true;
        DigitDisplay& d = *w_.display;
        d.SetCurrentDialog(kSettingsHelpContext);
        if (w_.mode == 9) {
            ::HideDlgItem(this, 259);
            ::HideDlgItem(this, 266);
        } else {
            SendDlgItemMessage(259, gui::CB_RESETCONTENT);
            for (int i = 0; i < kMaxDigitInputs && d.inputs[i].handle; ++i) {
                const DigitInput& in = d.inputs[i];
                const WString t = DisplayBase::FormatText(dt::kTextInputChoice, in.source.name,
                                                          in.measurements[0].units, in.run.name);
                const LRESULT at = SendDlgItemMessage(259, gui::CB_ADDSTRING, 0, LPARAM(t.c_str()));
                SendDlgItemMessage(259, gui::CB_SETITEMDATA, WPARAM(at), LPARAM(i));
                if (i == w_.selected) SendDlgItemMessage(259, gui::CB_SETCURSEL, WPARAM(at));
            }
        }
        ::HideDlgItem(this, 206);
        const DigitInput& in = d.inputs[std::clamp(w_.selected, 0, kMaxDigitInputs - 1)];
        if (in.measurements[0].kind == 1) {
            SendDlgItemMessage(206, gui::CB_RESETCONTENT);
            LRESULT chosen = -1;
            for (int notation = 0; notation < kDigitsNotationCount; ++notation) {
                WString t;
                if (notation == 0)
                    t = DisplayBase::LoadText(display_texts::kTextSecondsName);
                else
                    DisplayBase::FormatTimeValue(kSecondsPerHour, notation, 1, 2, t);
                const LRESULT at = SendDlgItemMessage(206, gui::CB_ADDSTRING, 0, LPARAM(t.c_str()));
                SendDlgItemMessage(206, gui::CB_SETITEMDATA, WPARAM(at), LPARAM(notation));
                if (uint32_t(notation) == w_.options.timeNotation) chosen = at;
            }
            SendDlgItemMessage(206, gui::CB_SETCURSEL, WPARAM(chosen < 0 ? 0 : chosen));
            ::ShowDlgItem(this, 206);
        } else {
            w_.options.timeNotation = 0;
        }
        const DigitOptions& o = w_.options;
        Check(201, o.showSymbol), Check(202, o.showSource), Check(203, o.showNames), Check(204, o.showRun);
        Check(205, o.showUnits);
        Check(207, w_.buttons[0]), Check(208, w_.buttons[1]), Check(219, w_.buttons[2]), Check(211, w_.buttons[3]);
        Check(213, w_.buttons[4]);
        Check(209, w_.stackVertically), Check(210, !w_.stackVertically);
        Check(216, w_.mergeDuplicates);
        Check(266, w_.optionsForAll);
        Check(275, o.useDigitFont), Check(276, !o.useDigitFont);
        loading_ = false;
        return true;
    }

    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override {
        if (loading_) return Dialog::OnCommand(id, code, ctl);
        if (id == 206 && code == gui::CBN_SELCHANGE) {
            const LRESULT at = SendDlgItemMessage(206, gui::CB_GETCURSEL);
            if (at >= 0) w_.options.timeNotation = uint32_t(SendDlgItemMessage(206, gui::CB_GETITEMDATA, WPARAM(at)));
            return true;
        }
        if (id == 259 && code == gui::CBN_SELCHANGE) {
            const LRESULT at = SendDlgItemMessage(259, gui::CB_GETCURSEL);
            if (at >= 0) {
                w_.selected = int(SendDlgItemMessage(259, gui::CB_GETITEMDATA, WPARAM(at)));
                w_.options = w_.display->inputs[std::clamp(w_.selected, 0, kMaxDigitInputs - 1)].options;
                OnInitDialog();
            }
            return true;
        }
        if (id == 273) {
            w_.display->ShowHelp();
            return true;
        }
        if (id == uint32_t(gui::IDOK)) {
            OnOK();
            return true;
        }
        if (id == uint32_t(gui::IDCANCEL)) {
            EndDialog(gui::IDCANCEL);
            return true;
        }
        return Dialog::OnCommand(id, code, ctl);
    }
    void OnOK() override {
        w_.applyToAll = On(266);
        DigitOptions& o = w_.options;
        o.showSymbol = On(201), o.showSource = On(202), o.showNames = On(203), o.showRun = On(204);
        o.showUnits = On(205);
        o.useDigitFont = On(275);
        w_.buttons[0] = On(207), w_.buttons[1] = On(208), w_.buttons[2] = On(219), w_.buttons[3] = On(211);
        w_.buttons[4] = On(213);
        w_.stackVertically = On(209);
        w_.mergeDuplicates = On(216);
        if (w_.mode != 9) w_.optionsForAll = w_.applyToAll;
        EndDialog(gui::IDOK);
    }
    void OnCancel() override { EndDialog(gui::IDCANCEL); }

private:
    void Check(int id, bool on) { CheckDlgButton(uint32_t(id), on ? 1 : 0); }
    bool On(int id) const { return IsDlgButtonChecked(uint32_t(id)) != 0; }

    DigitsWorkingSet& w_;
    bool loading_ = false;
};
}  // namespace

int DigitDisplay::EditSettings(int mode) {
    DigitsWorkingSet w;
    w.display = this;
    w.mode = mode;
    DigitInput& active = activeInput ? *activeInput : inputs[0];
    w.selected = active.index;
    w.options = active.options;
    const uint8_t before[5] = {buttonIndependent, buttonStatistics, buttonHost, buttonRemove, buttonProperties};
    std::copy(std::begin(before), std::end(before), w.buttons);
    w.statisticsMode = statisticsMode, w.statisticForAll = statisticForAll, w.optionsForAll = optionsForAll;
    w.mergeDuplicates = mergeDuplicates, w.stackVertically = stackVertically;

    DigitsSettingsDialog dialog(LanguageModule(), w);
    const intptr_t answer = dialog.DoModal(mode == 9 ? nullptr : hostWindow);
    SetCurrentDialog(0);
    if (answer != gui::IDOK) return 4;
    if (w.selected < 0 || w.selected >= inputCount) w.selected = 0;
    optionsForAll = w.optionsForAll, mergeDuplicates = w.mergeDuplicates, stackVertically = w.stackVertically;
    DigitInput& chosen = inputs[w.selected];
    if (w.applyToAll && inputCount > 0) {
        ApplyOptionsToAll(w.options);
    } else {
        chosen.options = w.options;
        chosen.options.valueFont = FontFor(chosen.options.useDigitFont);
        if (chosen.measurements[0].kind != 1) chosen.options.timeNotation = 0;
    }
    buttonIndependent = w.buttons[0], buttonStatistics = w.buttons[1], buttonHost = w.buttons[2];
    buttonRemove = w.buttons[3], buttonProperties = w.buttons[4];
    const bool barChanged = !std::equal(std::begin(before), std::end(before), std::begin(w.buttons));
    if (mode == 9) return 0;
    LockDC();
    UpdateHeaderFlags();
    Layout();
    if (barChanged) {
        if (services) services->ClearToolBar();
        BuildToolBar();
        if (activeInput) UpdateToolBar(*activeInput);
    }
    InvalidateRect(area);
    if (inputCount == 0) {
        DigitFont* font = chosen.options.valueFont;
        templateInput.options = chosen.options;
        templateInput.options.valueFont = font;
        std::copy(std::begin(chosen.statistic), std::end(chosen.statistic), templateInput.statistic);
    }
    UnlockDC();
    return 0;
}
