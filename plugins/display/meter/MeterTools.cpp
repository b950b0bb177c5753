// The Meter display's tool bar and the commands behind it.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "MeterDisplay.h"
#include "MeterTexts.h"

namespace mt = meter_texts;

namespace {
// The menu entry of each dial style.
constexpr int kStyleEntries[7] = {1706, 1707, 1708, 1709, 1710, 1711, 1706};
}  // namespace

// Only adds to the bar, so a caller that changes an existing one calls ClearToolBar first, as
// command 11 does. Check marks and button states are set separately by UpdateToolBarStates.
int MeterDisplay::BuildToolBar() {
    if (!services) return 0;
    // Each row starts with the flag that shows the button, followed by its id. The ids 10, 11, 12,
    // 16 and 17 come back as commands in ToolBarCommand, and menu entries are attached by the same
    // ids.
    const ToolBarButton buttons[] = {
        {buttonAutoScale, 10, 2, mt::kTextAutoScaleName, mt::kTextAutoScaleTip, 227, 0},
        {buttonReadout, 11, 2, mt::kTextReadoutName, mt::kTextReadoutTip, 30016, 0},
        {buttonStatistics, 12, 1, mt::kTextStatisticsName, mt::kTextStatisticsTip, 30008, 1},
        {buttonHost, 0, 3, 0, 0, 0, 0},
        {buttonRemove, 16, 0, mt::kTextRemoveName, mt::kTextRemoveTip, 30006, 0},
        {buttonOptions, 17, 1, mt::kTextOptionsName, mt::kTextOptionsTip, 202, 1},
    };
    AddButtons(buttons);
    if (buttonStatistics) {
        const std::pair<int, unsigned> entries[] = {{1200, mt::kTextMenuMinimum},      {1201, mt::kTextMenuMaximum},
                                                    {1202, mt::kTextMenuMean},         {1203, mt::kTextMenuDeviation},
                                                    {1206, mt::kTextMenuNoStatistics}, {1207, mt::kTextMenuApplyToAll}};
        for (auto [id, text] : entries) services->AddToolBarMenuItem(12, MenuEntry(id, text, false));
    }
    if (buttonOptions) {
        // The entries 1703 to 1705 are offered only while the readout shows, so a change of
        // showReadout or of the active input can make the built menu out of date. Without an
        // active input the first one decides.
        const bool readout = activeInput ? activeInput->options.showReadout : inputs[0].options.showReadout;
        std::pair<int, unsigned> entries[] = {{1701, mt::kTextMenuFollowLatest}, {-1, 0},
                                              {1703, mt::kTextMenuMoreDigits},   {1704, mt::kTextMenuFewerDigits},
                                              {1705, mt::kTextMenuSourceFormat}, {1706, mt::kTextMenuTopArc},
                                              {1707, mt::kTextMenuHalfCircle},   {1708, mt::kTextMenuThreeQuarter},
                                              {1709, mt::kTextMenuDegreeCircle}, {1710, mt::kTextMenuVertical},
                                              {1711, mt::kTextMenuHorizontal},   {2000, mt::kTextMenuApplyToAll}};
        for (auto [id, text] : entries) {
            if (!readout && id >= 1703 && id <= 1705) continue;
            services->AddToolBarMenuItem(17, MenuEntry(id, text, false));
        }
    }
    return 0;
}

void MeterDisplay::UpdateToolBarStates(MeterInput& in) {
    // Each block below is guarded by its button's flag, since a button left out of the bar has no
    // state or menu to update.
    if (!services) return;
    if (buttonAutoScale) services->SetToolBarButtonState(10, 0);
    if (buttonReadout) services->SetToolBarButtonState(11, in.options.showReadout);
    if (buttonStatistics) {
        services->SetToolBarButtonState(12, statisticsMode);
        for (int k = 0; k < MeterStatistic::Count; ++k) services->CheckToolBarMenuItem(12, 1200 + k, in.statistic[k]);
        services->CheckToolBarMenuItem(12, 1207, statisticForAll);
    }
    if (buttonRemove) services->SetToolBarButtonState(16, 0);
    if (buttonOptions) {
        services->SetToolBarButtonState(17, 0);
        services->CheckToolBarMenuItem(17, 1701, in.followLatest);
        services->CheckToolBarMenuItem(17, 2000, optionsForAll);
        // The styles exclude each other: all six marks are removed before the current one is set.
        // Style 6 has no entry of its own and marks 1706, as does a value outside 0 to 6.
        for (int id = 1706; id <= 1711; ++id) services->CheckToolBarMenuItem(17, id, 0);
        const int style = in.options.dialStyle;
        services->CheckToolBarMenuItem(17, kStyleEntries[style >= 0 && style < 7 ? style : 0], 1);
    }
}

// Fits scale i to the minimum and maximum of the data, or of the selection alone. Returns false
// and leaves the scale as it is when there are no values or a limit is not finite.
bool MeterDisplay::ScaleToData(MeterInput& in, int i, bool selectionOnly) {
    DataStatistics st{};
    if (!services || services->GetStatistics(in.handle, i, selectionOnly, &st) != 0 || st.count == 0) return false;
    double lo = st.minimum, hi = st.maximum;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
    const double resolution = in.measurements[i].resolution;
    // The scale spans at least five steps of the resolution: with 0.01 and data from 2.00 to 2.01,
    // it becomes 2.00 to 2.05. The negated comparison also catches NaN, so a zero or undefined
    // resolution gives a span of 1.
    double m = 5 * resolution;
    if (!(m >= 1.1920928955078125e-07)) m = 1;
    // Five steps of a resolution coarser than the values themselves would leave them a sliver of the dial.
    if (std::max(std::fabs(lo), std::fabs(hi)) < m) m = std::min(m, 5 * ValuesResolution(resolution, lo, hi));
    if (hi - lo < m) hi = lo + m;
    MeterScale& s = in.scales[i];
    // The direction of the scale is kept: one running from 10 down to 0 that meets data from 2 to
    // 5 gets low 5 and high 2.
    if (s.low < s.high)
        s.low = lo, s.high = hi;
    else
        s.low = hi, s.high = lo;
    return true;
}

void MeterDisplay::AutoScale(MeterInput& in) {
    in.followLatest = 1;
    const int count = std::min(in.measurementCount, kMeterMeasurements);
    for (int i = 0; i < count; ++i)
        if (ScaleToData(in, i, in.selectionActive)) in.scales[i].followsData = false;
}

void MeterDisplay::ApplyStatisticToAll(const uint8_t selectors[MeterStatistic::Count]) {
    if (!statisticForAll) return;
    for (int k = 0; k < inputCount; ++k) std::copy(selectors, selectors + MeterStatistic::Count, inputs[k].statistic);
}

void MeterDisplay::ApplyOptionsToAll(const MeterOptions& given) {
    if (!optionsForAll) return;
    // The copy is needed because given may refer to the active input's options, which are
    // rewritten in the loop.
    const MeterOptions options = given;  // often an input's own, which the loop changes
    for (int k = 0; k < inputCount; ++k) {
        MeterInput& in = inputs[k];
        // The old style is read before the options are replaced; afterwards SetDialStyle could no
        // longer be told which style the input is leaving.
        const int previous = in.options.dialStyle;
        in.options = options;
        const bool degrees = options.dialStyle == DialStyle::DegreeCircle;
        SetDialStyle(in, previous, options.dialStyle, degrees ? 0 : options.highEndAngle,
                     degrees ? 360 : options.lowEndAngle);
        // Set after SetDialStyle, so that 0 to 360 stands whatever the change of style did to the
        // limits.
        if (degrees) in.scales[1].low = 0, in.scales[1].high = 360, in.scales[1].followsData = false;
        in.options.valueFont = FontFor(in.options.useDigitFont);
        bool anyTime = false;
        for (int i = 0; i < in.measurementCount && i < kMeterMeasurements; ++i) anyTime |= in.measurements[i].kind == 1;
        // A time format makes sense only for an input with a measurement of kind 1; the others
        // fall back to format 0.
        if (!anyTime) in.options.timeFormat = 0;
    }
}

// Each case changes the active input and picks in close what follows: Apply and Statistic first
// spread the change to the other inputs if the matching "apply to all" is on, then redraw
// everything. Refresh redraws the active input only.
MeterDisplay::HRESULT MeterDisplay::ToolBarCommand(int32_t command, int32_t) {
    if (!activeInput) return 0;
    MeterInput& a = *activeInput;
    LockDC();
    enum Close { Refresh, RefreshAll, Apply, Statistic } close = Refresh;
    switch (command) {
        case 10: AutoScale(a); break;
        case 11:
            a.options.showReadout = !a.options.showReadout;
            // The bar is rebuilt after the flag flips, because the digit entries of the options
            // menu depend on it.
            if (services) services->ClearToolBar();
            BuildToolBar();
            close = Apply;
            break;
        case 12:
            statisticsMode = !statisticsMode;
            // Switching on with no statistic chosen picks the maximum. Switching off leaves the
            // choice alone, so the next switch brings the same one back.
            if (statisticsMode && a.SelectedStatistic() < 0) {
                a.statistic[MeterStatistic::Maximum] = 1;
                ApplyStatisticToAll(a.statistic);
            }
            ApplyOptionsToAll(a.options);
            break;
        case 16: ConfirmRemoveInput(); break;
        case 17:
            // The lock is released while the dialog runs; EditSettings takes it itself when it
            // applies the result. The reference a is not used afterwards, as the active input may
            // have changed.
            UnlockDC();
            EditSettings(0);
            LockDC();
            close = RefreshAll;
            break;
        case 1200:
        case 1201:
        case 1202:
        case 1203: {
            const int k = command - 1200;
            // Read before the fill clears it. With the maximum set, command 1202 leaves only the
            // mean; given once more, it clears that too and turns the mode off.
            const uint8_t on = !a.statistic[k];
            std::fill(std::begin(a.statistic), std::end(a.statistic), uint8_t(0));
            a.statistic[k] = on;
            statisticsMode = on;
            close = Statistic;
            break;
        }
        // Turns the mode off but keeps the chosen statistic, where 1206 clears it as well.
        case 1205: statisticsMode = 0, close = Statistic; break;
        case 1206:
            std::fill(std::begin(a.statistic), std::end(a.statistic), uint8_t(0));
            statisticsMode = 0;
            close = Statistic;
            break;
        case 1207: statisticForAll = !statisticForAll, close = Statistic; break;
        case 1701:
            a.followLatest = !a.followLatest;
            // followLatest belongs to the input and not to its options, so ApplyOptionsToAll would
            // not carry it.
            if (optionsForAll)
                for (int k = 0; k < inputCount; ++k) inputs[k].followLatest = a.followLatest;
            break;
        case 1703:
        case 1704:
        case 1705: {
            // At least one pass, so that inputs[0] can be edited while there are no inputs, as
            // when it holds the defaults.
            for (int k = 0; k < std::max(inputCount, 1); ++k) {
                MeterInput& in = inputs[k];
                if (&in != &a && !optionsForAll) continue;
                // With a time as independent variable and the readout hidden, measurement 0 is
                // skipped: of three, only 1 and 2 change.
                const int from = in.independentIsTime && !in.options.showReadout ? 1 : 0;
                for (int i = from; i < in.measurementCount && i < kMeterMeasurements; ++i) {
                    NumberFormat& f = in.formats[i];
                    if (command == 1703) {
                        f.IncrementDigits(f.GetNotation());
                    } else if (command == 1704) {
                        f.DecrementDigits(f.GetNotation());
                    } else {
                        // The mark is cleared after the copy, which would otherwise bring the
                        // source's own along. Without a source format the digits stay and only the
                        // mark goes.
                        if (in.measurements[i].numberFormat) f = *in.measurements[i].numberFormat;
                        f.ClearCustomized();
                    }
                }
            }
            close = RefreshAll;
            break;
        }
        // Relies on styles 0 to 2 having the same order as the entries 1706 to 1708.
        case 1706:
        case 1707:
        case 1708: SetDialStyle(a, a.options.dialStyle, command - 1706, 0, 0), close = Apply; break;
        case 1709:
            // The degree circle runs from 0 at its lower end to 360, placed as the needle places values;
            // set after the style, which would exchange them when leaving the vertical scale.
            SetDialStyle(a, a.options.dialStyle, DialStyle::DegreeCircle, 0, 360);
            a.scales[1].low = 0, a.scales[1].high = 360, a.scales[1].followsData = false;
            close = Apply;
            break;
        case 1710: SetDialStyle(a, a.options.dialStyle, DialStyle::Vertical, 0, 0), close = Apply; break;
        case 1711: SetDialStyle(a, a.options.dialStyle, DialStyle::Horizontal, 90, 90), close = Apply; break;
        // Switching this on gives the active input's options to all inputs at once; switching it
        // off changes none of them.
        case 2000: optionsForAll = !optionsForAll, close = Apply; break;
        default: break;
    }
    if (close == Apply) {
        ApplyOptionsToAll(a.options);
        close = RefreshAll;
    } else if (close == Statistic) {
        // The input may have gone while a dialog ran; the active one is asked again.
        if (activeInput) ApplyStatisticToAll(activeInput->statistic);
        close = RefreshAll;
    }
    // Asked again instead of using a, since removing an input or the dialog may have left another
    // one active, or none.
    if (activeInput) {
        UpdateToolBarStates(*activeInput);
        InvalidateRect(activeInput->area);
    }
    LayoutInputs();
    if (close == RefreshAll) InvalidateRect(area);
    UnlockDC();
    return 0;
}
