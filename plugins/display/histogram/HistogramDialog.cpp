// The histogram's settings dialog: six pages in a tab control over copies of the chosen input's settings,
// tool flags and bins and of the display-wide layout and buttons; OK applies them.
#include <algorithm>
#include <cfloat>
#include <memory>
#include <vector>

#include "HistogramDisplay.h"
#include "HistogramSavedState.h"
#include "HistogramTexts.h"
#include "display/SettingsTabs.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"

namespace ht = histogram_texts;
namespace gui = platform::gui;

namespace {
// Kept by the module from one opening to the next.
bool applyToAllInputs = false;

// The position in this table is the page number that Load and Store switch on, and
// kHistogramPageHelp runs parallel to it. Moving or adding a page means changing both tables and
// the case numbers together.
constexpr int kHistogramPages[6] = {203, 202, 201, 205, 206, 241};
constexpr int kHistogramPageHelp[6] = {6, 7, 28, 14, 22, 26};
// The button checks of page 4 in the order of the presence flags (tags 11 to 21).
constexpr int kButtonChecks[kHistogramButtonCount] = {321, 212, 322, 323, 244, 324, 326, 332, 329, 330, 333};
// Paired by position with the flags array in Load and the fields array in Store, so all three must
// keep the same order or a check would edit another legend flag.
constexpr int kLegendChecks[6] = {296, 298, 299, 300, 301, 302};

// What the dialog edits, taken when it opens.
struct DialogCopies {
    HistogramDisplay* display = nullptr;
    bool preferences = false;
    int chosen = 0;
    HistogramSettings settings;
    bool toolActive = false, secondPointSet = false;
    int toolKind = 0, deltaKind = 3;
    HistogramDisplay::Layout layout{};
    bool linkAxes = false, quickRedraw = false, useRunColours = true;
    int reserved = 10;
    bool buttons[kHistogramButtonCount] = {};
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    // Set by the callbacks of the four range fields. EditSettings writes the ranges back only when
    // it is true, and then also tells ApplyBinSettings not to fit the count axis.
    bool rangesEdited = false;
    double origin = 0, width = 1;

    // Gives the live input, not a copy. The clamp keeps the index inside the array but does not
    // compare it with inputCount, which EditSettings does before it applies anything.
    HistogramInput& Input() const { return display->inputs[std::clamp(chosen, 0, kMaxHistogramInputs - 1)]; }
    // Overwrites every per-input copy, so edits made for the previously chosen input are dropped.
    // The layout, the buttons, the redraw flag and the run colours belong to the whole display and
    // stay as edited.
    void TakeInput() {
        const HistogramInput& in = Input();
        settings = in.settings;
        toolActive = in.toolActive, secondPointSet = in.secondPointSet;
        toolKind = in.toolKind, deltaKind = in.deltaKind;
        xMin = in.xMin, xMax = in.xMax, yMin = in.yMin, yMax = in.yMax;
        origin = in.binOrigin, width = in.binWidth;
    }
};

WString Shown(NumberFormat format, double v) {
    WString s;
    format.FormatValue(s, v);
    return s;
}

// One class serves all six pages: index_ selects which controls Load fills from the copies and
// which ones Store reads back into them.
class HistogramPage final : public display_tabs::WorkingCopyPage<DialogCopies> {
public:
    using WorkingCopyPage::WorkingCopyPage;

private:
    void Load() override {
        HistogramSettings& g = c_.settings;
        const HistogramInput& in = c_.Input();
        switch (index_) {
            case 0:
                Check(335, c_.useRunColours);
                Check(209, g.overlapped), Check(210, g.stacked), Check(211, g.sideBySide);
                // Two flags drive three choices. With grid off, 266 is set whatever dottedGrid
                // holds; with grid on, dottedGrid decides between 263 and 265.
                Check(266, !g.grid), Check(263, g.grid && !g.dottedGrid), Check(265, g.grid && g.dottedGrid);
                Check(213, g.binLines);
                EnableDlgItem(213, g.grid);
                Check(272, g.notesShown), Check(274, g.legendShown), Check(285, c_.quickRedraw);
                // Ticked only when both axes are without tick labels; a mixed state, one axis on
                // and one off, shows as unticked.
                Check(275, !g.yTickLabels && !g.xTickLabels);
                Check(276, !g.horizontalYLabels), Check(277, g.horizontalYLabels);
                break;
            case 1: {
                const HistogramDisplay::Layout& l = c_.layout;
                Check(219, l.paneArrangement == 0), Check(220, l.paneArrangement == 1);
                Check(224, l.singlePane == 1), Check(264, l.singlePane == 0);
                Check(261, l.keepAllRuns == 1), Check(228, l.keepAllRuns == 0);
                Check(221, l.overlayMode == 1), Check(222, l.overlayMode == 2), Check(262, l.overlayMode == 0);
                break;
            }
            case 2:
                // Origins and widths stay far enough inside the doubles that 1001 bin edges are finite.
                AddNumberField({.id = 205, .value = &c_.origin, .low = -kFarBinValue, .high = kFarBinValue});
                // The lower limit keeps zero and negative widths out, since the bin code divides
                // by the width. ApplyBinSettings still turns a width of DBL_EPSILON or less into
                // 1.
                AddNumberField({.id = 206, .value = &c_.width, .low = DBL_MIN, .high = kFarBinValue});
                Check(207, g.autoOrigin), Check(208, !g.autoOrigin), Check(334, g.wholeNumberBins);
                EnableDlgItem(205, !g.autoOrigin);
                Text(205, Shown(in.xFormat, c_.origin)), Text(206, Shown(in.xFormat, c_.width));
                break;
            case 3:
                AddRangeFields(243, c_.xMin, 242, c_.xMax, [this] { c_.rangesEdited = true; });
                AddRangeFields(236, c_.yMin, 234, c_.yMax, [this] { c_.rangesEdited = true; });
                Text(278, WString(in.xInfo.name)), Text(281, WString(in.xInfo.units));
                Text(279, DisplayBase::LoadText(ht::kTextCountName)),
                    Text(280, DisplayBase::LoadText(ht::kTextCountUnit));
                Check(291, g.yTickLabels), Check(292, g.yName), Check(293, g.yUnit);
                Check(294, g.xTickLabels), Check(295, g.xNames), Check(297, g.xUnit);
                Check(252, g.lockAxisLines), Check(254, g.lockScales), Check(269, g.followData);
                Check(215, g.growAxes), Check(217, !g.growAxes);
                // Filling the ranges counts as an edit: a page brought up by its tab takes them over.
                loading_ = false;
                Text(242, Shown(in.xFormat, c_.xMax)), Text(243, Shown(in.xFormat, c_.xMin));
                Text(234, Shown(in.yFormat, c_.yMax)), Text(236, Shown(in.yFormat, c_.yMin));
                loading_ = true;
                break;
            case 4:
                for (int i = 0; i < kHistogramButtonCount; ++i) Check(kButtonChecks[i], c_.buttons[i]);
                break;
            case 5: {
                const bool flags[6] = {g.legendTitle,  g.legendFramed, g.legendFilled,
                                       g.legendSource, g.legendRun,    g.legendUnit};
                for (int i = 0; i < 6; ++i) Check(kLegendChecks[i], flags[i]);
                Text(303, g.title);
                break;
            }
        }
    }

    // Changes the copies and the page's own controls, never the display, so leaving the dialog
    // without OK needs no undoing.
    void Store(int id, uint32_t code) override {
        HistogramSettings& g = c_.settings;
        const HistogramInput& in = c_.Input();
        switch (index_) {
            case 0:
                // Any command reads the whole page back.
                c_.useRunColours = On(335);
                g.overlapped = On(209), g.stacked = On(210), g.sideBySide = On(211);
                g.grid = !On(266), g.dottedGrid = On(265);
                EnableDlgItem(213, On(263) || On(265));
                g.binLines = On(213);
                g.notesShown = On(272), g.legendShown = On(274), c_.quickRedraw = On(285);
                // Read only when this check itself was clicked. With y labels on and x labels off
                // the box is unticked, and reading it on any other command would switch the x
                // labels on as well.
                if (id == 275) g.yTickLabels = g.xTickLabels = !On(275);
                // Comes after the line above so that labels just switched on are seen here. While
                // the y labels are off, the stored direction is left alone.
                if (g.yTickLabels) g.horizontalYLabels = On(277);
                break;
            case 1: {
                HistogramDisplay::Layout& l = c_.layout;
                l.paneArrangement = On(220) ? 1 : 0;
                l.singlePane = On(224) ? 1 : 0;
                l.keepAllRuns = On(261) ? 1 : 0;
                l.overlayMode = On(221) ? 1 : On(222) ? 2 : 0;
                break;
            }
            case 2:
                // Proposes a width from the resolution of the x quantity: ten steps when its
                // format shows decimals, otherwise five. A resolution of 0.01 shown with decimals
                // gives 0.1; a resolution of 1 without decimals gives 5.
                if (id == 204) {
                    const double r = in.xInfo.resolution;
                    c_.width = in.xFormat.GetDigits() > 0 ? 10 * r : 5 * r;
                    c_.origin = 0;
                    Refill();
                }
                // The three controls are judged together whichever was clicked. 208 comes first:
                // while it is set, a tick in 334 is taken off again and the origin field is open
                // for typing.
                if (id == 207 || id == 208 || id == 334) {
                    if (On(208)) {
                        g.autoOrigin = g.wholeNumberBins = false;
                        Check(334, false);
                        EnableDlgItem(205, true);
                    } else {
                        if (On(334)) {
                            c_.width = 1;
                            g.autoOrigin = false, g.wholeNumberBins = true;
                        } else {
                            // The width comes from the live input because the copy may still hold
                            // the 1 that the whole-number choice put there.
                            c_.width = in.binWidth;
                            g.autoOrigin = true, g.wholeNumberBins = false;
                        }
                        Refill();
                        EnableDlgItem(205, false);
                    }
                }
                break;
            case 3: {
                const int checks[] = {291, 292, 293, 294, 295, 297, 252, 254, 269};
                bool* fields[] = {&g.yTickLabels, &g.yName,         &g.yUnit,      &g.xTickLabels, &g.xNames,
                                  &g.xUnit,       &g.lockAxisLines, &g.lockScales, &g.followData};
                // Only the check that was clicked is written, to the field at the same position;
                // the two arrays must stay in step, and the 9 is their common length.
                for (int k = 0; k < 9; ++k)
                    if (id == checks[k]) *fields[k] = On(id);
                if (id == 215 || id == 217) g.growAxes = On(215);
                break;
            }
            case 4:
                for (int i = 0; i < kHistogramButtonCount; ++i)
                    if (id == kButtonChecks[i]) c_.buttons[i] = On(id);
                break;
            case 5: {
                bool* fields[6] = {&g.legendTitle,  &g.legendFramed, &g.legendFilled,
                                   &g.legendSource, &g.legendRun,    &g.legendUnit};
                for (int i = 0; i < 6; ++i)
                    if (id == kLegendChecks[i]) *fields[i] = On(id);
                // Other notifications of the edit control are ignored. The title is cut to its
                // first 255 characters.
                if (id == 303 && code == gui::EN_CHANGE) g.title = WString(GetDlgItemText(303).c_str()).Left(255);
                break;
            }
        }
    }
    // The bins page's own filling of its edits is not typing.
    void Refill() {
        // The previous value of loading_ is put back rather than false, so the state of the caller
        // survives.
        const HistogramInput& in = c_.Input();
        const bool was = loading_;
        loading_ = true;
        Text(205, Shown(in.xFormat, c_.origin)), Text(206, Shown(in.xFormat, c_.width));
        loading_ = was;
    }
};

constexpr display_tabs::TabbedDialogLayout kHistogramDialogLayout{
    250, 260, 267, 271, kHistogramPages, 6, 1u << 1, kHistogramPageHelp};

class HistogramSettingsDialog final : public display_tabs::WorkingCopyDialog<HistogramPage, DialogCopies> {
public:
    HistogramSettingsDialog(const platform::modules::Module* module, DialogCopies& c, int page)
        : WorkingCopyDialog(module, 204, kHistogramDialogLayout, c), start_(page) {}

    bool OnInitDialog() override {
        HistogramDisplay& d = *c_.display;
        // Filled from index 0 without gaps, so a position in this list is also the index of the
        // input. InputChosen and Accepted rely on that when they store the position in chosen.
        std::vector<display_tabs::InputChoice> inputs;
        for (int i = 0; i < d.inputCount; ++i)
            inputs.push_back({i, d.inputs[i].sourceInfo.name, d.inputs[i].yInfo.units, d.inputs[i].runHeader.name});
        Open({&d, 6, c_.preferences, ht::kTextInputChoice, inputs, c_.chosen});
        StartPages(start_, applyToAllInputs);
        // Opening on the axes page fills the range fields, which counts as an edit; clearing the
        // flag after StartPages undoes that.
        c_.rangesEdited = false;
        return true;
    }

private:
    void InputChosen(int position) override {
        // Must be set before TakeInput, which reads through Input() and would otherwise copy the
        // former input again.
        c_.chosen = position;
        c_.TakeInput();
        ShowPage(ShownPage());  // the page shows the new input's values
        c_.rangesEdited = false;
    }
    void ShowHelp() override {
        if (IZarvoDisplayServices* s = c_.display->Services())
            s->ShowHelp(DisplayBase::LoadText(ht::kTextHelpFile).c_str(), c_.display->CurrentDialog());
    }
    // A negative position keeps the current choice. The apply-to-all answer goes to the module's
    // variable, where EditSettings reads it once the dialog has closed.
    void Accepted(int position, bool applyToAll) override {
        if (position >= 0) c_.chosen = position;
        applyToAllInputs = applyToAll;
    }

    int start_ = 0;
};
}  // namespace

// Runs the dialog over copies and applies them afterwards. Returns 4 when the dialog was not
// accepted and 0 when it was. Page 9 means preferences: the dialog then opens on page 0 and the
// values are stored without recounting or redrawing.
int HistogramDisplay::EditSettings(int page) {
    if (!activeInput) activeInput = &inputs[0];
    DialogCopies c;
    c.display = this;
    c.preferences = page == 9;
    c.chosen = activeInput->index;
    c.TakeInput();
    c.layout = {paneArrangement, singlePane, overlayMode, keepAllRuns};
    c.linkAxes = linkAxes, c.quickRedraw = quickRedraw, c.useRunColours = useRunColours, c.reserved = reserved8;
    std::copy(std::begin(buttons), std::end(buttons), c.buttons);
    HistogramSettingsDialog dialog(LanguageModule(), c, c.preferences ? 0 : page);
    if (!RunSettingsDialog(dialog, c.preferences)) return 4;

    if (c.chosen < 0 || c.chosen >= inputCount) c.chosen = 0;
    HistogramInput& in = inputs[c.chosen];
    if (c.rangesEdited) in.xMin = c.xMin, in.xMax = c.xMax, in.yMin = c.yMin, in.yMax = c.yMax;
    // Taken before the settings are replaced, because the legend rule further down compares the
    // old state with the new one.
    const bool legendBefore = in.settings.legendShown;
    // No page edits the legend's rectangle, so the input's own one is carried across the
    // assignment.
    const platform::Rect legendRect = in.settings.legendRect;
    in.settings = c.settings;
    in.settings.legendRect = legendRect;
    in.toolActive = c.toolActive, in.secondPointSet = c.secondPointSet;
    in.toolKind = c.toolKind, in.deltaKind = c.deltaKind;
    quickRedraw = c.quickRedraw, reserved8 = c.reserved, useRunColours = c.useRunColours;
    std::copy(std::begin(c.buttons), std::end(c.buttons), buttons);
    in.settings.autoOrigin = c.settings.autoOrigin;
    // A changed width is enough to end the automatic origin: going from 0.5 to 0.25 with it on
    // fixes the bins at the origin in the copy. A changed origin counts only when the automatic
    // origin is already off.
    if ((!in.settings.autoOrigin && c.origin != in.binOrigin) || c.width != in.binWidth) {
        in.settings.autoOrigin = false;
        in.binOrigin = c.origin, in.binWidth = c.width;
    }
    HistogramSettings& g = in.settings;
    // Hiding the legend puts the x name and unit on the axis; showing it removes the name and
    // keeps the unit. This happens only when the legend's state changes, and then overrides what
    // the axes page said.
    if (legendBefore && !g.legendShown) g.xNames = g.xUnit = true;
    if (!legendBefore && g.legendShown) g.xNames = false, g.xUnit = true;
    if (c.preferences) {
        paneArrangement = c.layout.paneArrangement, singlePane = c.layout.singlePane;
        overlayMode = c.layout.overlayMode, keepAllRuns = c.layout.keepAllRuns;
        return 0;
    }
    // Held until the end of the method; both early returns lie before it, so a new return below
    // must unlock first.
    LockDC();
    if (applyToAllInputs && inputCount > 0) {
        // The loop includes the edited input itself, whose settings are then assigned to
        // themselves, so its tool layers are rebuilt here too. Each input keeps its own legend
        // rectangle.
        for (int i = 0; i < inputCount; ++i) {
            HistogramInput& each = inputs[i];
            const platform::Rect keep = each.settings.legendRect;
            each.settings = g;
            each.settings.legendRect = keep;
            each.toolActive = in.toolActive, each.secondPointSet = in.secondPointSet;
            each.toolKind = in.toolKind, each.deltaKind = in.deltaKind;
            RebuildToolLayers(each);
        }
    } else {
        SendSettingsToPane(in);
        RebuildToolLayers(in);
    }
    // Ranges typed on the axes page stand; otherwise the count axis is fitted to the new bars.
    ApplyBinSettings(in, !c.rangesEdited);
    Recompute(in);
    for (int i = 0; i < inputCount; ++i) {
        HistogramInput& other = inputs[i];
        if (&other == &in) continue;
        // Runs after ApplyBinSettings so that a newly fitted count axis is what gets copied. The x
        // range goes to every other input, the count range only where SameYQuantity agrees; the
        // stored spans must follow their ends, so 2 to 10 gives 8.
        other.xMin = in.xMin, other.xMax = in.xMax, other.xRange = in.xMax - in.xMin;
        if (SameYQuantity(in, other)) other.yMin = in.yMin, other.yMax = in.yMax, other.yRange = in.yMax - in.yMin;
        Recompute(other);
    }
    // The new layout comes last: ApplyBinSettings above chose its inputs by singlePane and the
    // pane numbers, before this call receives the edited layout.
    ApplyLayout(c.layout);
    MakeActive(in);
    // The old buttons are cleared first because the set chosen on page 4 may have changed.
    if (services) services->ClearToolBar();
    AddToolBarButtons();
    InvalidateRect(displayRect);
    UnlockDC();
    return 0;
}

// The module's apply-to-all choice, for the dialog's tests.
bool& HistogramApplyToAll() { return applyToAllInputs; }
