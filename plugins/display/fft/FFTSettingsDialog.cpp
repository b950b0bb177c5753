// The FFT display's settings dialog: a data set list, "apply to all", and three pages (data, axes, tool
// bar) in a tab control over a working copy that OK writes back.
#include <algorithm>
#include <memory>

#include "FFTDisplay.h"
#include "FFTTexts.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "platform/resources.h"

namespace ft = fft_texts;
namespace gui = platform::gui;
using platform::Rect;
using platform::gui::LPARAM;
using platform::gui::LRESULT;
using platform::gui::WPARAM;

namespace {
constexpr int kFFTPages[3] = {217, 222, 221};
constexpr int kFFTPageHelp[3] = {18, 28, 16};
constexpr int kFrequencyChecks[5] = {304, 305, 306, 214, 213};
constexpr int kAmplitudeChecks[5] = {301, 302, 303, 212, 211};
// The tool-bar flags by check box (the saved-only flag has none).
constexpr int kToolBarChecks[7] = {201, 0, 209, 210, 219, 211, 213};

// What the dialog edits.
struct FFTWorkingCopy {
    FFTDisplay* display = nullptr;
    int selected = 0;
    uint8_t options[5] = {};
    bool showGrid = true, showFFTSize = true, showSampleRate = true, xAxisVisible = true, yAxisVisible = true,
         legendVisible = true, applyToAll = true, drivesSampling = true, latestRunOnly = true;
    double frequencyMin = 0, frequencyMax = 0, amplitudeMin = 0, amplitudeMax = 0;
    double frequencyDecimals = 0, amplitudeDecimals = 0;
    bool frequencyFlags[5] = {}, amplitudeFlags[5] = {};
    bool toolBar[7] = {};
    int page = 0;

    void Take(const FFTInput& in) { std::copy(std::begin(in.options), std::end(in.options), options); }
};

double ParsedNumber(const std::u16string& text) {
    bool bad = false;
    int decimals = 0;
    bool exponent = false;
    const double v = WString(text.c_str()).ParseDouble(&bad, &decimals, &exponent);
    return bad ? 0 : v;
}

class FFTSettingsPage final : public gui::Dialog {
public:
    FFTSettingsPage(platform::modules::DialogTemplate tpl, const platform::modules::Module* module, FFTWorkingCopy& c,
                    int index)
        : Dialog(std::move(tpl), module), c_(c), index_(index) {}

    bool OnInitDialog() override {
        loading_ = true;
        c_.display->SetCurrentDialog(kFFTPageHelp[index_]);
        Load();
        loading_ = false;
        return true;
    }
    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override {
        if (loading_) return Dialog::OnCommand(id, code, ctl);
        Store(int(id), code);
        return true;
    }
    void OnOK() override {}
    void OnCancel() override {}

private:
    void Check(int id, bool on) { CheckDlgButton(uint32_t(id), on ? 1 : 0); }
    bool On(int id) const { return IsDlgButtonChecked(uint32_t(id)) != 0; }
    void Text(int id, const WString& t) { SetDlgItemText(uint32_t(id), std::u16string_view(t.c_str())); }

    void Load() {
        const FFTDisplay& d = *c_.display;
        if (index_ == 0) {
            Check(202, c_.options[kShowSourceName]), Check(204, c_.options[kShowRunName]);
            Check(203, c_.options[kInputFlag3]), Check(205, c_.options[kInputFlag4]);
            Check(215, c_.options[kConnectPoints]), Check(216, !c_.options[kConnectPoints]);
            Check(208, c_.showGrid), Check(213, c_.showFFTSize), Check(210, c_.showSampleRate);
            Check(209, c_.xAxisVisible), Check(207, c_.yAxisVisible), Check(206, c_.legendVisible);
            Check(218, !c_.drivesSampling), Check(217, c_.latestRunOnly);
        } else if (index_ == 1) {
            Text(282, WString(d.frequencyInfo.name)), Text(285, WString(d.frequencyInfo.units));
            Text(283, WString(d.amplitudeInfo.name)), Text(284, WString(d.amplitudeInfo.units));
            Text(242, FFTDisplay::FormatNumber(c_.frequencyMax, c_.frequencyDecimals));
            Text(243, FFTDisplay::FormatNumber(c_.frequencyMin, c_.frequencyDecimals));
            Text(236, FFTDisplay::FormatNumber(c_.amplitudeMax, c_.amplitudeDecimals));
            Text(237, FFTDisplay::FormatNumber(c_.amplitudeMin, c_.amplitudeDecimals));
            for (int i = 0; i < 5; ++i) Check(kFrequencyChecks[i], c_.frequencyFlags[i]);
            for (int i = 0; i < 5; ++i) Check(kAmplitudeChecks[i], c_.amplitudeFlags[i]);
        } else {
            for (int i = 0; i < 7; ++i)
                if (kToolBarChecks[i]) Check(kToolBarChecks[i], c_.toolBar[i]);
        }
    }
    void Store(int id, uint32_t code) {
        if (index_ == 0) {
            const struct {
                int id;
                int option;
            } options[] = {{202, kShowSourceName}, {204, kShowRunName}, {203, kInputFlag3}, {205, kInputFlag4}};
            for (auto o : options)
                if (id == o.id) c_.options[o.option] = On(id);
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
            if (code == gui::EN_CHANGE && (id == 242 || id == 243 || id == 236 || id == 237)) {
                const std::u16string text = GetDlgItemText(uint32_t(id));
                (id == 242   ? c_.frequencyMax
                 : id == 243 ? c_.frequencyMin
                 : id == 236 ? c_.amplitudeMax
                             : c_.amplitudeMin) = ParsedNumber(text);
            }
            for (int i = 0; i < 5; ++i) {
                if (id == kFrequencyChecks[i]) c_.frequencyFlags[i] = On(id);
                if (id == kAmplitudeChecks[i]) c_.amplitudeFlags[i] = On(id);
            }
        } else {
            for (int i = 0; i < 7; ++i)
                if (kToolBarChecks[i] && id == kToolBarChecks[i]) c_.toolBar[i] = On(id);
        }
    }

    FFTWorkingCopy& c_;
    int index_;
    bool loading_ = false;
};

class FFTSettingsDialog final : public gui::Dialog {
public:
    FFTSettingsDialog(const platform::modules::Module* module, FFTWorkingCopy& c) : Dialog(module, 275), c_(c) {}

    bool OnInitDialog() override {
        c_.display->SetCurrentDialog(18);
        const platform::modules::Module* module = TemplateModule();
        int page = c_.page;
        if (c_.page == 9) {
            for (uint32_t id : {259u, 266u}) {
                EnableDlgItem(id, false);
                ShowDlgItem(id, gui::SW_HIDE);
            }
            page = 0;
        } else {
            CheckDlgButton(266, c_.applyToAll ? 1 : 0);
            FFTDisplay& d = *c_.display;
            for (int i = 0; i < d.inputCount && i < kMaxFFTInputs && d.inputs[i].handle; ++i) {
                const FFTInput& in = d.inputs[i];
                const WString t =
                    DisplayBase::FormatText(ft::kTextInputChoice, in.source.name, in.measurements[1].name, in.run.name);
                const LRESULT at = SendDlgItemMessage(259, gui::CB_ADDSTRING, 0, LPARAM(t.c_str()));
                SendDlgItemMessage(259, gui::CB_SETITEMDATA, WPARAM(at), LPARAM(i));
                if (i == c_.selected) SendDlgItemMessage(259, gui::CB_SETCURSEL, WPARAM(at));
            }
        }
        // Measure the pages as captioned children, then keep their templates as visible children.
        auto* tab = static_cast<gui::TabControl*>(Item(249));
        Rect largest{0, 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            platform::modules::LoadDialog(module, uint32_t(kFFTPages[i]), &templates_[i]);
            templates_[i].style = 0x40C00040;
            gui::Dialog probe(templates_[i], module);
            std::u16string caption = templates_[i].caption;
            if (probe.CreateModeless(this)) {
                caption = probe.GetText();
                const Rect r = probe.GetClientRect();
                largest.right = std::max(largest.right, r.right), largest.bottom = std::max(largest.bottom, r.bottom);
                probe.Destroy();
            }
            if (tab) tab->InsertItem(i, caption);
            templates_[i].style = 0x50000040;
        }
        if (tab) {
            Rect frame = largest;
            tab->AdjustRect(true, &frame);
            const Rect at = tab->GetWindowRect();
            const Rect mine = GetWindowRect();
            const int left = at.left - mine.left, top = at.top - ClientToScreen(platform::Point{0, 0}).y;
            tab->Move({left, top, left + frame.right - frame.left, top + frame.bottom - frame.top});
            const int below = top + frame.bottom - frame.top + 8;
            int x = left + frame.right - frame.left;
            int bottom = below;
            for (int id : {273, 2, 1}) {
                if (Window* b = Item(uint32_t(id))) {
                    const Rect r = b->GetClientRect();
                    x -= r.right;
                    b->Move({x, below, x + r.right, below + r.bottom});
                    bottom = std::max(bottom, below + r.bottom);
                    x -= 8;
                }
            }
            const Rect client = GetClientRect();
            const int extraW = (mine.right - mine.left) - client.right,
                      extraH = (mine.bottom - mine.top) - client.bottom;
            Move({mine.left, mine.top, mine.left + 2 * left + frame.right - frame.left + extraW,
                  mine.top + bottom + left + extraH});
            tab->SetCurSel(page);
        }
        ShowPage(page);
        return true;
    }
    bool OnNotify(gui::NMHDR* hdr, LRESULT* result) override {
        if (hdr && hdr->idFrom == 249 && hdr->code == gui::TCN_SELCHANGE) {
            auto* tab = static_cast<gui::TabControl*>(Item(249));
            ShowPage(tab ? tab->GetCurSel() : 0);
            return true;
        }
        return Dialog::OnNotify(hdr, result);
    }
    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override {
        if (id == 259 && code == gui::CBN_SELCHANGE) {
            const LRESULT at = SendDlgItemMessage(259, gui::CB_GETCURSEL);
            if (at >= 0) c_.selected = int(SendDlgItemMessage(259, gui::CB_GETITEMDATA, WPARAM(at)));
            c_.Take(c_.display->inputs[std::clamp(c_.selected, 0, kMaxFFTInputs - 1)]);
            if (page_) page_->OnInitDialog();
            return true;
        }
        if (id == 273) {
            c_.display->ShowHelp();
            return true;
        }
        if (id == gui::IDOK) {
            const LRESULT at = SendDlgItemMessage(259, gui::CB_GETCURSEL);
            if (c_.page != 9 && at >= 0) c_.selected = int(SendDlgItemMessage(259, gui::CB_GETITEMDATA, WPARAM(at)));
            if (c_.page != 9) c_.applyToAll = IsDlgButtonChecked(266) != 0;
            Close(gui::IDOK);
            return true;
        }
        if (id == gui::IDCANCEL) {
            Close(gui::IDCANCEL);
            return true;
        }
        return Dialog::OnCommand(id, code, ctl);
    }
    void OnOK() override { OnCommand(gui::IDOK, gui::BN_CLICKED, nullptr); }
    void OnCancel() override { Close(gui::IDCANCEL); }
    FFTSettingsPage* CurrentPage() const { return page_.get(); }

private:
    void ShowPage(int index) {
        if (page_) page_->Destroy();
        page_.reset();
        index = std::clamp(index, 0, 2);
        page_ = std::make_unique<FFTSettingsPage>(templates_[index], TemplateModule(), c_, index);
        auto* tab = static_cast<gui::TabControl*>(Item(249));
        if (page_->CreateModeless(this) && tab) {
            Rect area = tab->GetClientRect();
            tab->AdjustRect(false, &area);
            const platform::Point origin = ScreenToClient(tab->ClientToScreen(platform::Point{area.left, area.top}));
            const Rect r = page_->GetClientRect();
            page_->Move({origin.x, origin.y, origin.x + r.right, origin.y + r.bottom});
        }
        // The input list and "apply to all" belong to the data page.
        const bool dataPage = index == 0;
        if (c_.page != 9) {
            EnableDlgItem(259, dataPage);
            EnableDlgItem(266, dataPage);
        }
        c_.display->SetCurrentDialog(kFFTPageHelp[index]);
    }
    void Close(int result) {
        if (page_) page_->Destroy();
        page_.reset();
        EndDialog(result);
    }

    FFTWorkingCopy& c_;
    platform::modules::DialogTemplate templates_[3];
    std::unique_ptr<FFTSettingsPage> page_;
};
}  // namespace

int FFTDisplay::EditSettings(int page) {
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
    const intptr_t answer = dialog.DoModal(page == 9 ? nullptr : hostWindow);
    SetCurrentDialog(0);
    if (answer != gui::IDOK) return 4;
    if (c.selected < 0 || c.selected >= inputCount) c.selected = 0;
    showGrid = c.showGrid, showFFTSize = c.showFFTSize, showSampleRate = c.showSampleRate;
    xAxisVisible = c.xAxisVisible, yAxisVisible = c.yAxisVisible, legendVisible = c.legendVisible;
    applyToAll = c.applyToAll, drivesSampling = c.drivesSampling, latestRunOnly = c.latestRunOnly;
    frequency.minimum = c.frequencyMin, frequency.maximum = c.frequencyMax;
    amplitude.minimum = c.amplitudeMin, amplitude.maximum = c.amplitudeMax;
    std::copy(c.frequencyFlags, c.frequencyFlags + 5, frequency.flags);
    std::copy(c.amplitudeFlags, c.amplitudeFlags + 5, amplitude.flags);
    if (applyToAll && inputCount > 0) {
        for (int i = 0; i < inputCount; ++i) std::copy(std::begin(c.options), std::end(c.options), inputs[i].options);
    } else {
        std::copy(std::begin(c.options), std::end(c.options), inputs[c.selected].options);
    }
    const bool toolBarChanged = !std::equal(std::begin(toolBar), std::end(toolBar), c.toolBar);
    std::copy(std::begin(c.toolBar), std::end(c.toolBar), toolBar);
    if (page == 9) return 0;
    LockDC();
    Layout();
    if (toolBarChanged) {
        if (services) services->ClearToolBar();
        AddToolBarButtons();
        UpdateToolBarStates(activeInput);
    }
    if (inputCount == 0) {
        std::copy(std::begin(inputs[c.selected].options), std::end(inputs[c.selected].options), templateInput.options);
        templateInput.lineWidth = inputs[c.selected].lineWidth;
    }
    Invalidate(displayArea);
    UnlockDC();
    return 0;
}
