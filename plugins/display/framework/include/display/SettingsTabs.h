// The tabbed settings dialogs of the display plug-ins: a container dialog with a tab control shows one
// page at a time, each page a child dialog of its own template.
#pragma once
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/WString.h"
#include "platform/gui/dialog.h"
#include "platform/gui/numberfield.h"
#include "platform/resources.h"

class DisplayBase;

namespace display_tabs {

// How many typed numbers the settings pages have refused, each with a message.
int RefusedNumbers();

// The one reader of typed numbers (the window layer's): the whole text is a finite number, or false.
inline bool ReadTypedNumber(std::u16string_view text, double& out) { return platform::gui::ReadTypedNumber(text, out); }

// A number field of a settings page, judged by the page's number fields (platform/gui/numberfield.h):
// once the user has typed in it, as a whole when the user leaves the field, changes tab or presses OK,
// never while it is typed: a number within [low, high] (a whole number when `whole`) replaces *value and
// `taken` runs; anything else is refused with a message naming the field and its range, the text kept
// for correction. A field with `below` (the low end of a range) must also stay under that field's number,
// judged on a change of tab and at OK. `read` reads texts other than plain numbers (times), false for a
// text that is none; `name` replaces the label's text.
struct NumberField {
    int id = 0;
    double* value = nullptr;
    double low = -DBL_MAX, high = DBL_MAX;
    bool whole = false;
    int below = 0;
    std::function<bool(std::u16string_view, double&)> read = {};
    std::function<void()> taken = {};
    WString name = {};
    bool edited = false;  // typed in since the page filled it
};

// An input's line in a settings dialog's chooser: the display's choice text with the input's source,
// units and run; the line hands back `number`.
struct InputChoice {
    int number;
    const char16_t *source, *units, *run;
};

// The units an input's line names: those of its first measurement that is not the time (kind 1) the
// values were taken at, so that a temperature reads "(°C)", not "(s)"; the first measurement's when all are.
template <class Measurement>
const char16_t* MeasuredUnits(const Measurement* measurements, int count) {
    for (int m = 0; m < count; ++m)
        if (measurements[m].kind != 1) return measurements[m].units;
    return measurements[0].units;
}

// The lines of inputs[0], inputs[1], ... up to `count` or the first without data, each numbered by its
// position and named by its source, the units of its measured value and its run.
template <class Input>
std::vector<InputChoice> ChoicesOf(const Input* inputs, int count) {
    std::vector<InputChoice> lines;
    for (int i = 0; i < count && inputs[i].handle; ++i) {
        const Input& in = inputs[i];
        const int shown = std::clamp(int(in.measurementCount), 1, int(std::size(in.measurements)));
        lines.push_back({i, in.source.name, MeasuredUnits(in.measurements, shown), in.run.name});
    }
    return lines;
}

// What a settings dialog edits while it runs begins with this: its display, the input chosen (its
// position or number) and whether the dialog edits the defaults of new displays.
template <class Display>
struct WorkingCopy {
    Display* display = nullptr;
    int chosen = 0;
    bool preferences = false;
};

// How a settings dialog opens: the help context it records with its display, and the chooser: for the
// defaults of new displays (`preferences`) hidden with its apply-to-all box, otherwise a line per input
// in the display's choice text `format`, the line numbered `chosen` selected.
struct SettingsOpening {
    DisplayBase* display;
    int helpContext;
    bool preferences;
    unsigned format;
    std::vector<InputChoice> inputs;
    int chosen;
};

// A page of a tabbed settings dialog: it records its help context with its display as it starts, fills
// its controls (Load) and takes each command back (Store); while it fills them, commands are not taken.
// Enter and Escape belong to the dialog around it.
class TabPage : public platform::gui::Dialog {
public:
    TabPage(platform::modules::DialogTemplate tpl, const platform::modules::Module* module, DisplayBase* display,
            int helpContext)
        : Dialog(std::move(tpl), module), display_(display), helpContext_(helpContext) {}

    bool OnInitDialog() override;
    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override;
    void OnOK() override {}
    void OnCancel() override {}
    // Every number field of the page judged (a change of tab, OK): false at the first refused, whose
    // message has been shown and which has the focus.
    bool JudgeNumbers();

protected:
    virtual void Load() = 0;
    virtual void Store(int id, uint32_t code) = 0;
    void Check(int id, bool on) { CheckDlgButton(uint32_t(id), on ? 1 : 0); }
    bool On(int id) const { return IsDlgButtonChecked(uint32_t(id)) != 0; }
    void Text(int id, const WString& t) { SetDlgItemText(uint32_t(id), std::u16string_view(t.c_str())); }
    // A number field of the page (Load adds them; adding an id again replaces its field).
    void AddNumberField(NumberField field);
    // A number field named otherwise than by its label; the text of a control's label (no "&", no ":").
    void NameNumberField(int id, const WString& name);
    WString LabelText(int id) const;
    // A range of two number fields: the low end kept below the high end.
    void AddRangeFields(int lowId, double& low, int highId, double& high, const std::function<void()>& taken = {});

    bool loading_ = false;

private:
    DisplayBase* display_;
    int helpContext_;
};

// The control ids of a tabbed settings dialog: its tab control, its input chooser (a drop-down list whose
// lines carry the input's position) with the apply-to-all box, and its Help button; the page templates
// and the display-wide pages (bit i for page i), during which the chooser and the box are disabled; the
// help context of each page where the dialog's pages take it from here. A dialog without a chooser or
// box names them 0.
struct TabbedDialogLayout {
    uint32_t tab, chooser, applyToAll, help;
    const int* pageTemplates;
    int pageCount;
    unsigned displayWidePages;
    const int* pageHelp = nullptr;
};

// The dialog around the pages: tabs switch pages, the chooser picks another input, OK hands the choices
// over, Cancel and Escape end without them. In preferences mode the chooser and the box are hidden. A page
// whose template the module lacks gets no tab.
class TabbedDialog : public platform::gui::Dialog {
public:
    static constexpr int kMaxPages = 8;
    TabbedDialog(const platform::modules::Module* module, uint32_t templateId, const TabbedDialogLayout& layout)
        : Dialog(module, templateId), layout_(layout) {}

    bool OnNotify(platform::gui::NMHDR* hdr, platform::gui::LRESULT* result) override;
    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override;
    void OnOK() override;
    void OnCancel() override { Close(platform::gui::IDCANCEL); }
    TabPage* CurrentPage() const { return page_.get(); }

protected:
    // For the derived dialog's OnInitDialog: the help context and the chooser, then the pages.
    void Open(const SettingsOpening& opening);
    void HideChooser();
    void StartPages(int page, bool applyToAll);
    void ShowPage(int index);
    int ShownPage() const { return shown_; }

    virtual std::unique_ptr<TabPage> MakePage(int index, const platform::modules::DialogTemplate& tpl) = 0;
    int PageHelp(int index) const { return layout_.pageHelp ? layout_.pageHelp[index] : 0; }
    // Another input was chosen (its position).
    virtual void InputChosen(int position) = 0;
    virtual void ShowHelp() = 0;
    // OK with the chooser shown: the chosen position (-1 when none) and the box.
    virtual void Accepted(int position, bool applyToAll) = 0;

private:
    void Close(int result);
    int TabOf(int page) const;

    TabbedDialogLayout layout_;
    platform::modules::DialogTemplate templates_[kMaxPages];
    bool present_[kMaxPages] = {};
    std::unique_ptr<TabPage> page_;
    int shown_ = 0;
    bool chooserHidden_ = false;
};

// A page of a dialog over a working copy of a display's settings (`Copies`, which names its display in
// `display`): page `index`, recording the help context it is given.
template <class Copies>
class WorkingCopyPage : public TabPage {
public:
    WorkingCopyPage(platform::modules::DialogTemplate tpl, const platform::modules::Module* module, Copies& c,
                    int index, int helpContext)
        : TabPage(std::move(tpl), module, c.display, helpContext), c_(c), index_(index) {}

protected:
    Copies& c_;
    const int index_;
};

// A tabbed settings dialog over a working copy: its pages are `Page`s (WorkingCopyPage<Copies>), each
// made with the copy and the help context the layout gives its index.
template <class Page, class Copies>
class WorkingCopyDialog : public TabbedDialog {
public:
    WorkingCopyDialog(const platform::modules::Module* module, uint32_t templateId, const TabbedDialogLayout& layout,
                      Copies& c)
        : TabbedDialog(module, templateId, layout), c_(c) {}

protected:
    std::unique_ptr<TabPage> MakePage(int index, const platform::modules::DialogTemplate& tpl) override {
        return std::make_unique<Page>(tpl, TemplateModule(), c_, index, PageHelp(index));
    }

    Copies& c_;
};

// A drop-down list whose lines carry a number each: a line added (chosen when `selected`), and the chosen
// line's number (-1 when none is chosen).
void AddListLine(platform::gui::Dialog& dialog, uint32_t list, const WString& text, int number, bool selected);
int ChosenListNumber(platform::gui::Dialog& dialog, uint32_t list);

// A time-format list emptied and given formats 0 to `last`: format 0 named `zeroName` where given, the
// others as an hour is written in them (FormatTimeValue's `digits` and `mode`); the line of `current`
// chosen, or, where none is, the first when `firstWhenNone`.
struct TimeFormatList {
    int last;
    const char16_t* zeroName;
    double digits;
    int mode;
    bool firstWhenNone;
};
void FillTimeFormats(platform::gui::Dialog& dialog, uint32_t list, const TimeFormatList& formats, int current);

// A settings dialog of one page for one input at a time: the input is chosen in `chooser` (hidden, with
// `applyToAll`, for the defaults of new displays), Help is `help`, and a time-format list `timeList` is
// shown only for an input whose values are times. A choice in either list is handed on, but not while
// the dialog fills its controls; a new input fills them again.
struct InputDialogLayout {
    uint32_t chooser, applyToAll, help, timeList;
};

class InputSettingsDialog : public platform::gui::Dialog {
public:
    InputSettingsDialog(const platform::modules::Module* module, uint32_t templateId, const InputDialogLayout& layout)
        : Dialog(module, templateId), layout_(layout) {}

    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override;
    // OK takes the controls back (Store) and ends the dialog.
    void OnOK() override {
        Store();
        EndDialog(platform::gui::IDOK);
    }
    void OnCancel() override { EndDialog(platform::gui::IDCANCEL); }

protected:
    virtual void Store() = 0;
    // For the derived dialog's OnInitDialog: the help context and the chooser (emptied first, as the
    // dialog fills its controls again for each input chosen).
    void Open(const SettingsOpening& opening);
    void HideChooser();
    // The time list hidden, or shown with formats 0 to `last` (format 0 named `zeroName` where given, the
    // others as an hour is written in them), the line of `current` chosen (the first where none is).
    void HideTimeFormats();
    void ShowTimeFormats(int last, int current, const char16_t* zeroName = nullptr);

    virtual void InputChosen(int number) = 0;
    virtual void TimeFormatChosen(int format) = 0;
    virtual void ShowHelp() = 0;

    void Check(int id, bool on) { CheckDlgButton(uint32_t(id), on ? 1 : 0); }
    bool On(int id) const { return IsDlgButtonChecked(uint32_t(id)) != 0; }

    bool loading_ = false;

private:
    InputDialogLayout layout_;
};

// A one-page settings dialog over a working copy (`Copies`, naming its display): Help is the display's.
template <class Copies>
class WorkingCopyInputDialog : public InputSettingsDialog {
public:
    WorkingCopyInputDialog(const platform::modules::Module* module, uint32_t templateId,
                           const InputDialogLayout& layout, Copies& c)
        : InputSettingsDialog(module, templateId, layout), c_(c) {}

protected:
    void ShowHelp() override { c_.display->ShowHelp(); }

    Copies& c_;
};

}  // namespace display_tabs
