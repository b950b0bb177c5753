// The Scope's settings dialog: two tabbed pages over copies of the display's and the chosen input's
// settings (display and input on one, tool-bar buttons and trigger on the other); OK writes them back.
// The preferences page uses it on the per-type defaults record.
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "ScopeDisplay.h"
#include "ScopeTexts.h"
#include "base/TaggedFile.h"
#include "display/SettingsTabs.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/resources.h"

namespace st = scope_texts;
namespace gui = platform::gui;

namespace {
constexpr int kPageTemplates[2] = {217, 221};
constexpr int kPageHelp[2] = {20, 18};
// Control ids in the order of the display's showButton, not in numeric order: place i here belongs
// to showButton[i].
constexpr int kButtonChecks[6] = {209, 210, 212, 215, 211, 213};

// What the dialog edits.
struct ScopeCopies {
    // Working copies: the pages change these, and the display is written only after OK. The sweep
    // rate flag, option4 and the line width have no control on the pages and pass through
    // unchanged.
    ScopeDisplay* display = nullptr;
    int chosen = 0;
    bool showGrid = true, showStrip = true, showPanels = true, showSweepRate = false, applyToAll = true;
    // 0 or 1 opens that page; 9 stands for the preferences page, which starts on page 0.
    int page = 0;
    double level = 0;
    int slope = 1;
    bool buttons[6] = {};
    bool showName = true, showRun = false, option4 = false, showScale = true;
    int lineWidth = 1;

    // Replaces only the settings that belong to one input; the display's own flags, the buttons
    // and the trigger stay as edited.
    void Take(const ScopeInput& in) {
        showName = in.showName, showRun = in.showRun, option4 = in.option4, showScale = in.showScaleControl;
        lineWidth = in.lineWidth;
    }
    // The index is limited to the array, so a choice out of range still yields an input.
    ScopeInput& Input() const { return display->inputs[std::clamp(chosen, 0, kScopeInputs - 1)]; }
};

class ScopePage final : public display_tabs::WorkingCopyPage<ScopeCopies> {
public:
    using WorkingCopyPage::WorkingCopyPage;

private:
    void Load() override {
        if (index_ == 0) {
            Check(202, c_.showName), Check(204, c_.showRun), Check(205, c_.showScale);
            Check(206, c_.showPanels), Check(207, c_.showStrip), Check(208, c_.showGrid);
        } else {
            for (int i = 0; i < 6; ++i) Check(kButtonChecks[i], c_.buttons[i]);
            // A level the trace area can show at some scale and offset: five divisions of the largest
            // scale beyond the largest offset. A number far beyond (thirty digits) is refused, its range
            // named.
            const double reach = 5 * kScaleTable[kScopeScaleCount - 1] + 10;
            // The field is given the address of the level itself, which is why Store has no case
            // for 236.
            AddNumberField({.id = 236, .value = &c_.level, .low = -reach, .high = reach});
            WString level;
            c_.Input().formats[1].FormatValue(level, c_.level);
            Text(236, level);
            Check(216, c_.slope == 1), Check(217, c_.slope != 1);
        }
    }
    void Store(int id, uint32_t) override {
        const bool on = On(id);
        if (index_ == 0) {
            // 203 is not on the page: the flag it stood for draws nothing and is only carried in the record.
            bool* boxes[] = {&c_.showName,   nullptr,       &c_.showRun, &c_.showScale,
                             &c_.showPanels, &c_.showStrip, &c_.showGrid};
            // The table follows the ids from 202 on, so 206 reaches place 4, showPanels. The range
            // is tested before the table is read.
            if (id >= 202 && id <= 208 && boxes[id - 202]) *boxes[id - 202] = on;
        } else {
            for (int i = 0; i < 6; ++i)
                if (id == kButtonChecks[i]) c_.buttons[i] = on;
            // Either radio button may report the change, so the state of 216 decides for both:
            // slope 1 if it is set, otherwise 0.
            if (id == 216 || id == 217) c_.slope = On(216) ? 1 : 0;
        }
    }
};

// The input chooser and "apply to all" belong to the first page.
constexpr display_tabs::TabbedDialogLayout kScopeDialogLayout{249, 259,     266,      273, kPageTemplates,
                                                              2,   1u << 1, kPageHelp};

class ScopeContainer final : public display_tabs::WorkingCopyDialog<ScopePage, ScopeCopies> {
public:
    ScopeContainer(const platform::modules::Module* module, ScopeCopies& c)
        : WorkingCopyDialog(module, 220, kScopeDialogLayout, c) {}

    bool OnInitDialog() override {
        ScopeDisplay& d = *c_.display;
        std::vector<display_tabs::InputChoice> inputs;
        // Stops at the first slot without data, so a position in the chooser's list is also the
        // index in the display's inputs.
        for (int i = 0; i < d.inputCount && i < kScopeInputs && d.inputs[i].handle; ++i)
            inputs.push_back({i, d.inputs[i].source.name,
                              display_tabs::MeasuredUnits(d.inputs[i].measurements,
                                                          std::clamp(d.inputs[i].measurementCount, 1,
                                                                     int(std::size(d.inputs[i].measurements)))),
                              d.inputs[i].runHeader.name});
        Open({&d, 20, c_.page == 9, st::kTextInputChoice, inputs, c_.chosen});
        StartPages(c_.page == 9 ? 0 : c_.page, c_.applyToAll);
        return true;
    }

private:
    void InputChosen(int position) override {
        c_.chosen = position;
        // Loads the newly chosen input's stored settings over the copies, then sets up the current
        // page again so that its boxes show them. Boxes ticked for the previous input are not
        // carried over.
        c_.Take(c_.Input());
        if (CurrentPage()) CurrentPage()->OnInitDialog();
    }
    void ShowHelp() override { c_.display->ShowDialogHelp(); }
    void Accepted(int position, bool applyToAll) override {
        // A negative position means no choice was made, and the earlier one stands.
        if (position >= 0) c_.chosen = position;
        c_.applyToAll = applyToAll;
    }
};
}  // namespace

// Copies the settings out, runs the dialog and writes them back. Returns 0 after OK, or 4 if the
// dialog was not accepted, in which case the copies are dropped and the settings stay as they
// were.
int ScopeDisplay::EditSettings(int page) {
    if (!activeInput) activeInput = &inputs[0];
    ScopeCopies c;
    c.display = this;
    c.chosen = activeInput->slot;
    c.showGrid = showGrid, c.showStrip = showStrip, c.showPanels = showPanels, c.showSweepRate = showSweepRate;
    c.applyToAll = applyToAll;
    c.page = page;
    c.level = triggerLevel, c.slope = triggerSlope;
    std::copy(std::begin(showButton), std::end(showButton), c.buttons);
    c.Take(*activeInput);
    ScopeContainer dialog(LanguageModule(), c);
    if (!RunSettingsDialog(dialog, page == 9)) return 4;
    // The level takes effect with the next application of the trigger.
    triggerLevel = c.level, triggerSlope = c.slope;
    // Without inputs this falls back to slot 0, so inputs[0] takes the settings even though
    // nothing is connected.
    if (c.chosen < 0 || c.chosen >= inputCount) c.chosen = 0;
    showGrid = c.showGrid, showStrip = c.showStrip, showPanels = c.showPanels, showSweepRate = c.showSweepRate;
    applyToAll = c.applyToAll;
    ScopeInput& chosen = inputs[c.chosen];
    chosen.showName = c.showName, chosen.showRun = c.showRun, chosen.option4 = c.option4;
    chosen.showScaleControl = c.showScale, chosen.lineWidth = c.lineWidth;
    if (applyToAll)
        for (int i = 0; i < inputCount; ++i) CopyDisplayOptions(inputs[i], chosen);
    bool buttonsChanged = false;
    for (int i = 0; i < 6; ++i) {
        // The comparison has to come before the copy, or no change would ever be seen.
        buttonsChanged |= showButton[i] != c.buttons[i];
        showButton[i] = c.buttons[i];
    }
    // The preferences have no display on screen, so layout, tool bar and repaint are passed over.
    if (page == 9) return 0;
    LockDC();
    Layout();
    if (buttonsChanged && services) {
        // The old buttons are cleared before the new set is added; this is done only if a button's
        // setting changed.
        services->ClearToolBar();
        AddToolBarButtons();
        UpdateToolBar(*activeInput);
    }
    // With no input present, the settings just written to inputs[0] are also kept in
    // templateInput.
    if (inputCount == 0) CopyInput(templateInput, chosen);
    InvalidateRect(displayArea);
    UnlockDC();
    return 0;
}

// Borrows this display object as the editor: the defaults record is read into the display and
// inputs[0], edited there and written out again. Returns -1 without a record and 4 if the dialog
// is cancelled.
ScopeDisplay::HRESULT ScopeDisplay::EditPreferences(TaggedFile* defaults, IZarvoDisplayServices* svc) {
    if (!defaults) return -1;
    services = svc;
    activeInput = &inputs[0];
    // Done before reading, so a record without an input part starts from a reset input rather than
    // from leftovers.
    ResetInput(inputs[0]);
    ReadSettings(*defaults, nullptr);
    TaggedFile* child = nullptr;
    if (defaults->ReadRecord(kScopeTagInput, &child, 1) == 0 && child) {
        // The child record handed out belongs to this method, and the pointer frees it at the end
        // of the block.
        std::unique_ptr<TaggedFile> owned(child);
        ReadInputSettings(*owned, inputs[0]);
    }
    if (EditSettings(9) != 0) return 4;
    // Cleared only after OK, so a cancelled dialog leaves the stored defaults untouched.
    defaults->Clear();
    WriteSettings(*defaults);
    TaggedFile input;
    if (input.Create(0, true) != 0) return 2;
    WriteInputSettings(input, inputs[0]);
    defaults->WriteRecord(kScopeTagInput, input);
    return 0;
}
