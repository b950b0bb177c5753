// The XY graph's settings dialog: six pages in a tab control over copies of the chosen input's
// options, line and error-bar settings and of the graph-wide settings; OK writes them back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "PlotcastTexts.h"
#include "Plotcast.h"
#include "DisplayTexts.h"
#include "display/SettingsTabs.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "platform/resources.h"

namespace pt = plotcast_texts;
namespace gui = platform::gui;
using platform::Rect;

namespace {
// Kept by the module from one opening to the next.
uint8_t applyToAll = 1;

// The page index selects from this row and from kPageHelp below, and it is also the index_ that
// SettingsPage switches on in Load and Store. Moving a page therefore means changing both rows and
// both switches together.
constexpr int kPageTemplates[6] = {216, 214, 219, 218, 239, 240};
constexpr int kPageHelp[6] = {16, 19, 17, 13, 18, 14};
constexpr int kLegendChecks[6] = {305, 307, 306, 308, 309, 310};
// Entry i is the check box for toolButtons[i]. The ids are neither consecutive nor ascending (334
// stands before 331), so the position alone links a box to its flag, and reordering this row would
// attach boxes to other buttons.
constexpr int kToolChecks[15] = {322, 209, 324, 325, 244, 245, 327, 328, 329, 330, 334, 331, 336, 332, 333};

// What the dialog edits.
struct Copies {
    Plotcast* display = nullptr;
    PlotOptions options;
    LineSettings line;
    ErrorBars errors;
    GraphSettings graph;
    uint8_t toolButtons[15] = {};
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    // Raised by the callbacks of the four limit fields, and lowered once the pages are open or
    // another input has been chosen. EditSettings writes the limits back only when it is set, so
    // accepting an unrelated change leaves the axis ranges alone.
    bool rangesEdited = false;
    int chosen = 0;
    // Either a page index or 99, which opens the dialog for the stored defaults instead of a live
    // graph.
    int startPage = 0;

    // Reloads everything that belongs to one input. The graph-wide settings and the tool buttons
    // are not touched, so edits to them survive a change of input in the middle of the dialog.
    void Take(const PlotInput& in) {
        options = in.options, line = in.lineSettings, errors = in.errorBars;
        // The limits come from the input's primary when it has one, otherwise from the input
        // itself. EditSettings looks up the primary again when it writes them back, so both
        // directions must use the same rule.
        const PlotInput& p = display->Primary(in) ? *display->Primary(in) : in;
        xMin = p.xAxis.min, xMax = p.xAxis.max, yMin = p.yAxis.min, yMax = p.yAxis.max;
    }
    // The clamp keeps the index inside the array whatever chosen holds; a negative value, for
    // instance, gives the first slot.
    PlotInput& Input() const { return display->inputs[std::clamp(chosen, 0, kMaxPlotInputs - 1)]; }
};

WString Formatted(NumberFormat format, double v) {
    WString s;
    format.FormatValue(s, v);
    return s;
}
// A field's name made from a text of the module with an axis's name.
WString Named(unsigned textId, const WString& axis) { return DisplayBase::FormatText(textId, axis.c_str()); }

// Serves all six pages, told apart by index_. Control ids are unique within a page but not across
// pages: 263 is a grid choice on page 0 and a layout choice on page 1, and 285 is a unit text on
// pages 2 and 3. An id therefore has a meaning only together with index_.
class SettingsPage final : public display_tabs::WorkingCopyPage<Copies> {
public:
    using WorkingCopyPage::WorkingCopyPage;

private:
    void Load() override {
        PlotOptions& o = c_.options;
        LineSettings& l = c_.line;
        const PlotInput& in = c_.Input();
        switch (index_) {
            case 0:
                // One box stands for two flags and is checked only when both are off. With y
                // labels on and x labels off it shows clear; checking and then clearing it leaves
                // both on, because Store gives the two flags the same value.
                Check(278, !o.yTickLabels && !o.xTickLabels);
                // Three choices are packed into two flags: grid without gridCrosses, grid with
                // gridCrosses, and no grid. When grid is off, gridCrosses has no influence on
                // which button is shown.
                Check(263, o.grid && !o.gridCrosses), Check(264, o.grid && o.gridCrosses), Check(265, !o.grid);
                Check(209, o.minorGrid);
                EnableDlgItem(209, o.grid != 0);
                Check(224, l.markersShown), Check(225, l.valueLabelsShown), Check(226, l.linesShown);
                Check(254, l.errorBarsShown), Check(275, l.flag1);
                // The outer buttons also cover widths outside 1 to 3. A width of 5 shows as 341
                // and stays 5 until one of these buttons is used, after which Store sets 1, 2 or
                // 3.
                Check(339, l.lineWidth <= 1), Check(340, l.lineWidth == 2), Check(341, l.lineWidth >= 3);
                Check(274, o.notesShown), Check(276, o.legendShown);
                Check(279, !o.yLabelsHorizontal), Check(280, o.yLabelsHorizontal);
                Check(287, c_.graph.fastDrawing), Check(343, c_.graph.colourByRun);
                Check(281, !c_.graph.axesAtEdges), Check(282, c_.graph.axesAtEdges);
                break;
            case 1: {
                const GraphSettings& g = c_.graph;
                Check(214, g.panelArrangement == 0), Check(215, g.panelArrangement != 0);
                Check(263, g.layoutMode == 0), Check(220, g.layoutMode == 1), Check(221, g.layoutMode == 2);
                Check(262, g.axisSharing == 0), Check(218, g.axisSharing == 1), Check(219, g.axisSharing == 2);
                Check(229, g.addAlongside == 0), Check(261, g.addAlongside != 0);
                break;
            }
            case 2: {
                Text(283, WString(in.yAxis.measurement.name)), Text(284, WString(in.yAxis.measurement.units));
                Text(282, WString(in.xAxis.measurement.name)), Text(285, WString(in.xAxis.measurement.units));
                Check(301, o.yTickLabels), Check(302, o.yTitleNames), Check(303, o.yTitleUnits);
                Check(304, o.xTickLabels), Check(305, o.xTitleName), Check(306, o.xTitleUnits);
                Check(251, o.axisLinesFixed), Check(252, o.axesLocked), Check(321, o.equalScale);
                Check(269, o.growRanges), Check(210, o.growByExtending), Check(211, !o.growByExtending);
                // A time axis has a list of time formats where other axes show their unit text, so
                // one of the controls 285 and 268 is hidden.
                const bool time = in.xAxis.measurement.kind == 1;
                ShowDlgItem(285, time ? gui::SW_HIDE : gui::SW_SHOW);
                ShowDlgItem(268, time ? gui::SW_SHOW : gui::SW_HIDE);
                if (time) {
                    const WString seconds = DisplayBase::LoadText(display_texts::kTextSecondsName);
                    display_tabs::FillTimeFormats(*this, 268, {6, seconds.c_str(), 0, 0, false}, o.timeUnit);
                }
                const auto edited = [this] { c_.rangesEdited = true; };
                AddRangeFields(243, c_.xMin, 242, c_.xMax, edited);
                AddRangeFields(237, c_.yMin, 236, c_.yMax, edited);
                // The x limits need the reader from XField because a time axis accepts typed times
                // as well as plain numbers. The y limits are always plain numbers.
                for (int id : {242, 243}) AddNumberField(XField(id, id == 242 ? &c_.xMax : &c_.xMin, edited));
                WriteRanges();
                break;
            }
            case 3: {
                ErrorBars& e = c_.errors;
                Text(294, WString(in.xAxis.measurement.name)), Text(293, WString(in.yAxis.measurement.name));
                Check(255, e.xErrorBars), Check(256, e.yErrorBars);
                for (int k = 0; k < 3; ++k) Check(231 + k, e.xErrorKind == k), Check(236 + k, e.yErrorKind == k);
                Text(235, Formatted(in.xFormat, e.xMinus)), Text(234, Formatted(in.xFormat, e.xPlus));
                Text(240, Formatted(in.yFormat, e.yMinus)), Text(239, Formatted(in.yFormat, e.yPlus));
                const WString x(in.xAxis.measurement.name), y(in.yAxis.measurement.name);
                // These fields hold pointers into the Copies object. It is a local of EditSettings
                // declared before the dialog, so it outlives the pages that write through them.
                AddNumberField({.id = 235, .value = &e.xMinus, .name = Named(pt::kTextErrorBelowField, x)});
                AddNumberField({.id = 234, .value = &e.xPlus, .name = Named(pt::kTextErrorAboveField, x)});
                AddNumberField({.id = 240, .value = &e.yMinus, .name = Named(pt::kTextErrorBelowField, y)});
                AddNumberField({.id = 239, .value = &e.yPlus, .name = Named(pt::kTextErrorAboveField, y)});
                ErrorUnits();
                break;
            }
            case 4: {
                SetDlgItemInt(295, c_.graph.pickTolerance, false);
                SetDlgItemInt(335, c_.line.tangentHalfWidth, false);
                // Number fields work on doubles while the settings are 32-bit integers, so the
                // page edits doubles and the taken callbacks convert them. The limits 0 and
                // INT32_MAX keep that conversion within range.
                pickTolerance_ = c_.graph.pickTolerance, tangentHalfWidth_ = c_.line.tangentHalfWidth;
                AddNumberField(
                    {.id = 295, .value = &pickTolerance_, .low = 0, .high = INT32_MAX, .whole = true, .taken = [this] {
                         c_.graph.pickTolerance = int32_t(pickTolerance_);
                     }});
                AddNumberField({.id = 335,
                                .value = &tangentHalfWidth_,
                                .low = 0,
                                .high = INT32_MAX,
                                .whole = true,
                                .taken = [this] { c_.line.tangentHalfWidth = int32_t(tangentHalfWidth_); }});
                Check(297, l.deltaMode == 0);
                // Position k is the value of deltaTextKind, so 299 means 0 and 296 means 1. Store
                // spells out the same mapping and has to change along with this row. With
                // deltaMode 0 none of the four is checked, and 297 is.
                const int kinds[4] = {299, 296, 298, 300};
                for (int k = 0; k < 4; ++k) Check(kinds[k], l.deltaMode == 1 && l.deltaTextKind == k);
                for (int i = 0; i < 15; ++i) Check(kToolChecks[i], c_.toolButtons[i]);
                break;
            }
            case 5:
                for (int i = 0; i < 6; ++i) Check(kLegendChecks[i], o.legendFlags[i]);
                Text(311, o.title);
                break;
        }
    }
    // Rewrites the limit texts from the copies without changing the copies. loading_ is raised
    // meanwhile so that the writing does not pass for typing, and is then put back to its earlier
    // value instead of being cleared, since this runs from inside Load as well as from Store.
    void WriteRanges() {
        const PlotInput& in = c_.Input();
        const int unit = c_.options.timeUnit;
        const bool was = loading_;
        loading_ = true;
        // This must stay the same test as in XField's reader: a limit shown as a time has to be
        // read back as a time, and one shown as a number as a number.
        if (unit != 0 && in.xAxis.measurement.kind == 1) {
            WString a, b;
            DisplayBase::FormatTimeValue(c_.xMax, unit, in.xAxis.labelDecimals, 0, a);
            DisplayBase::FormatTimeValue(c_.xMin, unit, in.xAxis.labelDecimals, 0, b);
            Text(242, a), Text(243, b);
        } else {
            Text(242, Formatted(in.xFormat, c_.xMax)), Text(243, Formatted(in.xFormat, c_.xMin));
        }
        Text(236, Formatted(in.yFormat, c_.yMax)), Text(237, Formatted(in.yFormat, c_.yMin));
        loading_ = was;
    }
    // Brings the unit texts and the enabled state into line with the copies. Error kind 1 is
    // relative and shows a percent sign; the other kinds show the measurement's units. An axis
    // whose error bars are off has its whole group disabled.
    void ErrorUnits() {
        const PlotInput& in = c_.Input();
        const ErrorBars& e = c_.errors;
        const WString xu = e.xErrorKind == 1 ? WString(u"%") : WString(in.xAxis.measurement.units);
        const WString yu = e.yErrorKind == 1 ? WString(u"%") : WString(in.yAxis.measurement.units);
        Text(285, xu), Text(286, xu), Text(287, yu), Text(288, yu);
        for (int id : {231, 232, 233, 234, 235, 285, 286}) EnableDlgItem(uint32_t(id), e.xErrorBars != 0);
        for (int id : {236, 237, 238, 239, 240, 287, 288}) EnableDlgItem(uint32_t(id), e.yErrorBars != 0);
    }
    // Copies one control's new state into the Copies. Where several buttons form a group, a change
    // to any member re-reads the group, so the result does not depend on which member reported
    // first.
    void Store(int id, uint32_t code) override {
        PlotOptions& o = c_.options;
        LineSettings& l = c_.line;
        const std::u16string text = GetDlgItemText(uint32_t(id));
        switch (index_) {
            case 0:
                if (id == 278) o.yTickLabels = o.xTickLabels = !On(278);
                if (id == 263 || id == 264 || id == 265) {
                    o.grid = !On(265), o.gridCrosses = On(264);
                    EnableDlgItem(209, On(263) || On(264));
                }
                if (id == 209) o.minorGrid = On(209);
                if (id == 224) l.markersShown = On(224);
                if (id == 225) l.valueLabelsShown = On(225);
                if (id == 226) l.linesShown = On(226);
                if (id == 254) l.errorBarsShown = On(254);
                if (id == 275) l.flag1 = On(275);
                // The ids run in step with the widths: 339 gives 1, 340 gives 2 and 341 gives 3.
                if (id >= 339 && id <= 341) l.lineWidth = id - 338;
                if (id == 274) o.notesShown = On(274);
                if (id == 276) o.legendShown = On(276);
                // The label direction is taken over only while y tick labels are shown; otherwise
                // the stored choice stays as it was.
                if ((id == 279 || id == 280) && o.yTickLabels) o.yLabelsHorizontal = On(280);
                if (id == 287) c_.graph.fastDrawing = On(287);
                if (id == 343) c_.graph.colourByRun = On(343);
                if (id == 281 || id == 282) c_.graph.axesAtEdges = On(282);
                break;
            case 1: {
                GraphSettings& g = c_.graph;
                if (id == 214 || id == 215) g.panelArrangement = On(215);
                if (id == 263 || id == 220 || id == 221) g.layoutMode = On(220) ? 1 : On(221) ? 2 : 0;
                if (id == 262 || id == 218 || id == 219) g.axisSharing = On(218) ? 1 : On(219) ? 2 : 0;
                if (id == 229 || id == 261) g.addAlongside = On(261);
                break;
            }
            case 2: {
                // The two arrays run in parallel, so a new box needs its id and its field at the
                // same position, and the loop bound of 10 has to grow with them.
                const int checks[] = {301, 302, 303, 304, 305, 306, 251, 252, 321, 269};
                uint8_t* fields[] = {&o.yTickLabels, &o.yTitleNames,    &o.yTitleUnits, &o.xTickLabels, &o.xTitleName,
                                     &o.xTitleUnits, &o.axisLinesFixed, &o.axesLocked,  &o.equalScale,  &o.growRanges};
                for (int k = 0; k < 10; ++k)
                    if (id == checks[k]) *fields[k] = On(id);
                if (id == 210 || id == 211) o.growByExtending = On(210);
                // The stored limits keep their values when the time format changes; only their
                // texts are written anew. A negative result from the list leaves the format as it
                // is.
                if (id == 268 && code == gui::CBN_SELCHANGE) {
                    if (const int unit = display_tabs::ChosenListNumber(*this, 268); unit >= 0) o.timeUnit = unit;
                    WriteRanges();
                }
                break;
            }
            case 3: {
                ErrorBars& e = c_.errors;
                const PlotInput& in = c_.Input();
                // The OR only ever switches the line's error bars on. Checking the x box turns
                // errorBarsShown on, while clearing it computes 1 | 0 and leaves it on, so the y
                // bars are not hidden along with the x bars.
                if (id == 255) e.xErrorBars = On(255), l.errorBarsShown |= e.xErrorBars;
                if (id == 256) e.yErrorBars = On(256), l.errorBarsShown |= e.yErrorBars;
                if (id >= 231 && id <= 233) {
                    e.xErrorKind = id - 231, l.errorBarsShown = 1;
                    // Kind 0 takes its size from the measurement's resolution. The lower value is
                    // stored with its sign: a resolution of 0.5 gives -0.5 and 0.5. The guard
                    // keeps the two text updates from being handled as typed values.
                    if (e.xErrorKind == 0) {
                        const double r = in.xAxis.measurement.resolution;
                        e.xMinus = -r, e.xPlus = r;
                        loading_ = true;
                        Text(235, Formatted(in.xFormat, -r)), Text(234, Formatted(in.xFormat, r));
                        loading_ = false;
                    }
                }
                if (id >= 236 && id <= 238 && code == gui::BN_CLICKED) {
                    e.yErrorKind = id - 236, l.errorBarsShown = 1;
                    if (e.yErrorKind == 0) {
                        const double r = in.yAxis.measurement.resolution;
                        e.yMinus = -r, e.yPlus = r;
                        loading_ = true;
                        Text(240, Formatted(in.yFormat, -r)), Text(239, Formatted(in.yFormat, r));
                        loading_ = false;
                    }
                }
                // Run after every change on this page, because both the kind buttons and the two
                // boxes affect what it shows.
                ErrorUnits();
                break;
            }
            case 4:
                if (id == 297) l.deltaMode = 0;
                if (id == 299 || id == 296 || id == 298 || id == 300)
                    l.deltaMode = 1, l.deltaTextKind = id == 299 ? 0 : id == 296 ? 1 : id == 298 ? 2 : 3;
                for (int i = 0; i < 15; ++i)
                    if (id == kToolChecks[i]) c_.toolButtons[i] = On(id);
                break;
            case 5: {
                for (int i = 0; i < 6; ++i)
                    if (id == kLegendChecks[i]) o.legendFlags[i] = On(id);
                // Titles are cut to their first 255 characters as they are typed.
                if (id == 311 && code == gui::EN_CHANGE) o.title = WString(text.c_str()).Left(255);
                break;
            }
        }
    }

    // An x limit: a time on a time axis shown in a unit (up to five parts, each a number, between ':'
    // and '/'), a number otherwise.
    display_tabs::NumberField XField(int id, double* value, const std::function<void()>& taken) {
        display_tabs::NumberField f{.id = id, .value = value, .below = id == 243 ? 242 : 0, .taken = taken};
        // The unit and the axis kind are looked up at each reading, not when the field is made, so
        // a format chosen later in the list applies to the next text typed.
        f.read = [this](std::u16string_view text, double& v) {
            const int unit = c_.options.timeUnit;
            if (unit == 0 || c_.Input().xAxis.measurement.kind != 1) return display_tabs::ReadTypedNumber(text, v);
            int parts = 0;
            // n runs one past the end so that the last part is closed like the others. For
            // "12:30", the colon at 2 closes "12" and the end at 5 closes "30". A sixth part fails
            // the text.
            for (size_t from = 0, n = 0; n <= text.size(); ++n) {
                if (n < text.size() && text[n] != u':' && text[n] != u'/') continue;
                double part = 0;
                if (++parts > 5 || !display_tabs::ReadTypedNumber(text.substr(from, n - from), part)) return false;
                from = n + 1;
            }
            // The loop above only checks the form; the value comes from parsing the whole text in
            // the chosen unit. A result that is not finite is refused.
            v = c_.display->ParseTimeValue(WString(text), unit);
            return std::isfinite(v);
        };
        return f;
    }

    double pickTolerance_ = 0, tangentHalfWidth_ = 0;
};

constexpr display_tabs::TabbedDialogLayout kPlotDialogLayout{249, 259, 266, 273, kPageTemplates, 6, 1u << 1, kPageHelp};

class SettingsContainer final : public display_tabs::WorkingCopyDialog<SettingsPage, Copies> {
public:
    SettingsContainer(const platform::modules::Module* module, Copies& c)
        : WorkingCopyDialog(module, 220, kPlotDialogLayout, c) {}

    bool OnInitDialog() override {
        const Plotcast& d = *c_.display;
        std::vector<display_tabs::InputChoice> inputs;
        // Stops at the first slot without a handle, so the list has no gaps and a position in it
        // equals the index in inputs. InputChosen and Accepted rely on this when they store a
        // position as chosen.
        for (int i = 0; i < d.inputCount && i < kMaxPlotInputs && d.inputs[i].handle; ++i)
            inputs.push_back({i, d.inputs[i].source.name, d.inputs[i].yAxis.measurement.units, d.inputs[i].run.name});
        // Each page records its own help context as it opens.
        const bool preferences = c_.startPage == 99;
        Open({nullptr, 0, preferences, pt::kTextInputChoice, inputs, c_.chosen});
        // 99 is not a page index, so the preferences start on page 0.
        StartPages(preferences ? 0 : c_.startPage, applyToAll != 0);
        // Cleared after the pages have been started, so that nothing done while filling the fields
        // counts as an edit of the ranges.
        c_.rangesEdited = false;
        return true;
    }

private:
    // The new index has to be stored before Take, because Input() reads it. The visible page is
    // then filled again from the new copies.
    void InputChosen(int position) override {
        c_.chosen = position;
        c_.Take(c_.Input());
        if (CurrentPage()) CurrentPage()->OnInitDialog();
        c_.rangesEdited = false;
    }
    void ShowHelp() override { c_.display->ShowGraphHelp(); }
    void Accepted(int position, bool all) override {
        // A negative position means that no input was picked, and the earlier choice stands.
        if (position >= 0) c_.chosen = position;
        applyToAll = all ? 1 : 0;
    }
};
}  // namespace

// Returns 0 when the settings were accepted and 4 when the dialog was left without accepting, in
// which case none of the copies are written back. EditPreferences depends on that difference to
// leave its record alone.
int Plotcast::EditSettings(int startPage) {
    if (!activeInput) activeInput = &inputs[0];
    Copies c;
    c.display = this;
    c.graph = settings;
    std::memcpy(c.toolButtons, toolButtons, sizeof toolButtons);
    c.chosen = activeInput->index;
    c.startPage = startPage;
    c.Take(*activeInput);
    SettingsContainer dialog(LanguageModule(), c);
    if (!RunSettingsDialog(dialog, startPage == 99)) return 4;
    // The chosen index names an input in use; an empty slot (the count itself) falls back too.
    if (c.chosen < 0 || c.chosen >= inputCount) c.chosen = 0;
    PlotInput& chosen = inputs[c.chosen];
    chosen.options = c.options, chosen.lineSettings = c.line, chosen.errorBars = c.errors;
    const uint8_t link = settings.linkGraphs, titles = settings.titlesAtAxisEnds;
    const GraphSettings old = settings;
    settings.fastDrawing = c.graph.fastDrawing, settings.pickTolerance = c.graph.pickTolerance;
    settings.colourByRun = c.graph.colourByRun;
    settings.linkGraphs = link, settings.titlesAtAxisEnds = titles;
    std::memcpy(toolButtons, c.toolButtons, sizeof toolButtons);
    // The preferences have no graph to redraw, so the arrangement goes straight into settings for
    // EditPreferences to write out. A live graph gets these values through SetArrangement below
    // instead.
    if (startPage == 99) {
        settings.panelArrangement = c.graph.panelArrangement, settings.layoutMode = c.graph.layoutMode;
        settings.axisSharing = c.graph.axisSharing, settings.addAlongside = c.graph.addAlongside;
        settings.axesAtEdges = c.graph.axesAtEdges;
        (void)old;
        return 0;
    }
    LockDC();
    const bool noInputs = !inputs[0].handle;
    // With no input attached, the loop in the other branch would end at once, so the edited slot
    // is handled here even when the settings are meant for all inputs.
    if (!applyToAll || noInputs) {
        if (chosen.tangentActive) ComputeTangent(chosen, chosen.tangent.sampleIndex);
        ShareOptions(chosen);
        RebuildOverlayStack(chosen);
    } else {
        for (int i = 0; i < inputCount && inputs[i].handle; ++i) {
            PlotInput& in = inputs[i];
            in.options = c.options, in.lineSettings = c.line, in.errorBars = c.errors;
            // An active tangent is computed again at its old sample because its half width is
            // among the settings just replaced.
            if (in.tangentActive) ComputeTangent(in, in.tangent.sampleIndex);
            RebuildOverlayStack(in);
        }
    }
    LinkGraphRanges(chosen, true, true);
    SetArrangement(c.graph.panelArrangement, c.graph.layoutMode, c.graph.addAlongside, c.graph.axisSharing,
                   c.graph.axesAtEdges);
    if (services) services->ClearToolBar();
    AddToolBarButtons();
    UpdateButtonStates(chosen);
    if (noInputs) CopyInput(templateInput, chosen);
    // The limits go back to the primary that Take read them from, and its axes are recomputed from
    // them. This comes after LinkGraphRanges and SetArrangement, so limits typed by the user are
    // applied last.
    if (c.rangesEdited) {
        if (PlotInput* p = Primary(chosen)) {
            p->xAxis.min = c.xMin, p->xAxis.max = c.xMax, p->yAxis.min = c.yMin, p->yAxis.max = c.yMax;
            RecomputeAxes(*p);
        }
    }
    SelectActiveInput(chosen);
    InvalidateInHost(displayArea, false);
    UnlockDC();
    return 0;
}

// The module's applyToAll, for the tests of the dialog.
uint8_t& PlotcastApplyToAll() { return applyToAll; }
