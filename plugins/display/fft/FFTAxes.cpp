// The FFT display's two axes: ticks, tick labels (kept for hit testing) and titles, and the widths that
// the layout and the default size need.
#include <algorithm>
#include <cmath>

#include "FFTDisplay.h"
#include "FFTTexts.h"

namespace ft = fft_texts;
namespace gui = platform::gui;
using platform::Rect;

namespace {
// The value a tick label shows: values within the zero threshold are 0 (on finely divided axes, what is
// left of zero after adding up steps).
double LabelValue(double v, const FFTTicks& t) {
    const double z = t.step > 0 && t.step < kAxisScientificBelowStep
                         ? t.step * 1e-6
                         : 1.0 / std::pow(10.0, std::clamp(int(t.decimals), 0, 15)) / std::max(t.count, 1);
    return v >= -z && v <= z ? 0.0 : v;
}

WString AxisTitle(const ChannelMeasurementInfo& info, const bool flags[6]) {
    WString title;
    if (flags[1]) title = WString(info.name);
    if (flags[2]) {
        WString units;
        DisplayBase::DecorateLabel(WString(info.units), units);
        if (!units.IsEmpty()) title += title.IsEmpty() ? units : WString(u" ") + units;
    }
    return title;
}

// The room kept between two tick numbers written side by side.
constexpr int kLabelGap = 4;
}  // namespace

// The axis title as it fits in `room` pixels, in the font selected: whole, else its name alone, else nothing
// (a title is never cut).
WString FFTDisplay::FittingTitle(const ChannelMeasurementInfo& info, const bool flags[6], int room, int* width) {
    WString title = AxisTitle(info, flags);
    *width = GetTextWidth(title);
    if (*width > room && flags[1] && flags[2]) {
        title = WString(info.name);
        *width = GetTextWidth(title);
    }
    if (*width > room) {
        title = WString();
        *width = 0;
    }
    return title;
}

void FFTDisplay::DrawAxisLabel(const FFTLabel& label) {
    if (!label.shown || !dc) return;
    written.NoteText(label.rect);
    dc->SetBkMode(gui::OPAQUE);
    dc->SetBkColor(white.color);
    const uint32_t align = dc->SetTextAlign(gui::TA_LEFT | gui::TA_BASELINE);
    dc->TextOut(label.rect.left, label.rect.bottom, label.text.View());
    dc->SetTextAlign(align);
}

void FFTDisplay::DrawFrequencyAxis() {
    if (!xAxisVisible || !dc || frequency.area.left == kNotPlaced) return;
    const Rect& r = frequency.area;
    ClipTo(r);
    for (FFTLabel& l : frequency.labels) l.shown = false;
    ApplyAppearance(15);
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    const FFTTicks& t = frequency.ticks;
    if (frequency.flags[0] && t.step > 0) {
        // A number that would come too near the last one written is left out (a narrow window).
        int lastRight = kNotPlaced;
        for (int i = 0; i <= t.count && i < 40; ++i) {
            const double v = t.first + i * t.step;
            const int x = FrequencyToX(v);
            SelectDrawStyle(blackLineStyle);
            line(x, r.top, x, r.top + 6);
            SelectDrawStyle(defaultLineStyle);
            for (int k = 1; k < t.minor; ++k) {
                const int mx = FrequencyToX(v + k * t.step / t.minor);
                line(mx, r.top, mx, r.top + 4);
            }
            if (x < r.left - 2 || x > r.right + 2) continue;
            const double shown = LabelValue(v, t);
            FFTLabel& label = frequency.labels[i];
            label.text = AxisValueText(shown, t.decimals, t.step);
            const int w = GetTextWidth(label.text);
            int lx = x + 1 - w / 2;
            lx = std::max(lx, r.left);
            if (lx + w > r.right) lx = r.right - w;
            const int baseline = r.top + GetFontAscent() + 8;
            label.rect = {lx, baseline - GetFontHeight(), lx + w, baseline};
            label.shown = shown != 0 && lx >= lastRight + kLabelGap;
            if (label.shown) lastRight = lx + w;
            SelectTextColor(black);
            DrawAxisLabel(label);
        }
    }
    SelectDrawStyle(blackLineStyle);
    line(r.left, r.top, r.right + 1, r.top);
    // A title longer than the axis may reach left into the corner under the amplitude axis, unless the
    // amplitude title took it.
    const Rect& a = amplitude.area;
    const bool cornerFree =
        a.left != kNotPlaced && (amplitude.titleRect.left == kNotPlaced || amplitude.titleRect.bottom <= a.bottom);
    const int roomLeft = cornerFree ? std::min(a.left, r.left) : r.left;
    int w = 0;
    const WString title = FittingTitle(frequencyInfo, frequency.flags, r.right - roomLeft - 4, &w);
    frequency.titleRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    if (w > 0) {
        int x = r.left + (r.right - r.left) / 2 - w / 2;
        if (x + w > r.right - 2) x = r.right - 2 - w;
        if (x < roomLeft + 2) x = roomLeft + 2;
        if (x < r.left) ClipTo({roomLeft, r.top, r.right, r.bottom});
        const int baseline =
            frequency.flags[0] ? r.bottom - GetFontDescent() : r.top + GetFontHeight() - GetFontDescent() + 2;
        SelectTextColor(black);
        dc->SetBkMode(gui::TRANSPARENT);
        const uint32_t align = dc->SetTextAlign(gui::TA_LEFT | gui::TA_BASELINE);
        dc->TextOut(x, baseline, title.View());
        dc->SetTextAlign(align);
        frequency.titleRect = {x, baseline - GetFontHeight(), x + w, baseline};
        written.NoteText(frequency.titleRect);
    }
}

void FFTDisplay::DrawAmplitudeAxis() {
    if (!yAxisVisible || !dc || amplitude.area.left == kNotPlaced) return;
    const Rect& r = amplitude.area;
    const int X = r.right;
    ClipTo(r);
    for (FFTLabel& l : amplitude.labels) l.shown = false;
    ApplyAppearance(15);
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    const FFTTicks& t = amplitude.ticks;
    if (amplitude.flags[0] && t.step > 0) {
        // A number that would meet the last one written (upwards from the lowest) is left out.
        int lastTop = kNotPlaced;
        for (int i = 0; i <= t.count && i < 40; ++i) {
            const double v = t.first + i * t.step;
            const int y = AmplitudeToY(v);
            SelectDrawStyle(blackLineStyle);
            line(X, y, X - 6, y);
            SelectDrawStyle(defaultLineStyle);
            for (int k = 1; k < t.minor; ++k) {
                const int my = AmplitudeToY(v + k * t.step / t.minor);
                line(X, my, X - 4, my);
            }
            if (y < r.top - 2 || y > r.bottom + 2) continue;
            const double shown = LabelValue(v, t);
            FFTLabel& label = amplitude.labels[i];
            label.text = AxisValueText(shown, t.decimals, t.step);
            const int w = GetTextWidth(label.text);
            int baseline = y + (GetFontHeight() - GetFontDescent()) / 2;
            if (baseline > r.bottom) baseline = r.bottom;
            if (baseline - GetFontHeight() < r.top) baseline = r.top + GetFontHeight();
            label.rect = {X - w - 9, baseline - GetFontHeight(), X - 9, baseline};
            label.shown = shown != 0 && (lastTop == kNotPlaced || label.rect.bottom < lastTop);
            if (label.shown) lastTop = label.rect.top;
            SelectTextColor(black);
            DrawAxisLabel(label);
        }
    }
    SelectDrawStyle(blackLineStyle);
    line(X, r.top, X, r.bottom + 1);
    amplitude.titleRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    if (!amplitude.flags[1]) return;
    ApplyAppearance(16);
    // A title longer than the axis reaches down into the corner left of the frequency axis, which nothing
    // else takes; one longer than that too is written shorter or not at all.
    const int roomBottom = frequency.area.left != kNotPlaced ? std::max(r.bottom, frequency.area.bottom) : r.bottom;
    int w = 0;
    const WString title = FittingTitle(amplitudeInfo, amplitude.flags, roomBottom - r.top - 6, &w);
    if (w == 0) {
        ApplyAppearance(15);
        return;
    }
    const int column = amplitude.flags[0] ? r.left + GetFontAscent() : X - GetFontDescent() - 3;
    int d = r.top + (r.bottom - r.top) / 2 + w / 2;
    if (d - w < r.top) d = r.top + w + 3;
    if (d > r.bottom) d = std::min(r.top + w + 3, roomBottom - 3);
    if (d > r.bottom) ClipTo({r.left, r.top, r.right, roomBottom});
    SelectTextColor(black);
    // The turned font reads upwards: its top faces left, so the text starts at the baseline column less
    // the ascent.
    dc->SetBkMode(gui::TRANSPARENT);
    const uint32_t align = dc->SetTextAlign(gui::TA_LEFT | gui::TA_TOP);
    dc->MoveTo(column - GetFontAscent(), d);
    dc->TextOut(column - GetFontAscent(), d, title.View());
    dc->SetTextAlign(align);
    amplitude.titleRect = {column - GetFontHeight(), d - w, column, d};
    written.NoteText(amplitude.titleRect);
    ApplyAppearance(15);
}

// The widest number the current ticks write on the axis (not the last paint's: the layout is made for the
// ticks it has just chosen).
int FFTDisplay::AmplitudeLabelWidth() {
    ApplyAppearance(15);
    const FFTTicks& t = amplitude.ticks;
    const double slack = t.step * 1e-9;
    int widest = -1;
    for (int i = 0; i <= t.count && i < 40 && t.step > 0; ++i) {
        const double v = t.first + i * t.step;
        if (v < amplitude.minimum - slack || v > amplitude.maximum + slack) continue;
        const double shown = LabelValue(v, t);
        if (shown != 0) widest = std::max(widest, GetTextWidth(AxisValueText(shown, t.decimals, t.step)));
    }
    if (widest >= 0) return widest;
    return std::max(GetTextWidth(AxisValueText(amplitude.minimum, t.decimals, t.step)),
                    GetTextWidth(AxisValueText(amplitude.maximum, t.decimals, t.step)));
}

int FFTDisplay::AmplitudeAxisWidth() {
    const int labels = AmplitudeLabelWidth();
    ApplyAppearance(15);
    return GetFontHeight() + labels + 10;
}

void FFTDisplay::MeasureLegend() {
    ApplyAppearance(15);
    legendWidth = GetTextWidth(LoadText(ft::kTextOffset)) + 42;
    if (!legendVisible) return;
    // Every entry the legend shows (one without an input names the display's own data), in the font it is
    // written in: its source name right of the line sample, its run name across the entry.
    for (int i = 0; i < std::max(inputCount, 1); ++i) {
        const FFTInput& in = inputs[i];
        ApplyAppearance(in.source.editable ? 19 : 15);
        legendWidth = std::max(legendWidth, GetTextWidth(WString(in.source.name)) + 42);
        if (in.options[kShowRunName] && in.run.name[0])
            legendWidth = std::max(legendWidth, GetTextWidth(WString(in.run.name)) + 10);
    }
    ApplyAppearance(15);
}
