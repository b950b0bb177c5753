// The FFT display's layout and painting: the plot frame, axis areas, legend column and rate caption, the
// automatic axis maxima, the conversions between data and pixels, the plot with its grid, the traces,
// the rate caption and the legend entries.
#include <algorithm>
#include <cmath>

#include "FFTDisplay.h"
#include "FFTTexts.h"

namespace ft = fft_texts;
namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {
// Edges count as inside: {0, 0, 10, 10} and {10, 10, 20, 20} meet because 10 <= 10 on both axes.
// The left edge alone carries the kNotPlaced mark, so a hidden area meets nothing and its part is
// left out of painting.
bool Meets(const Rect& a, const Rect& b) {
    return a.left != kNotPlaced && b.left != kNotPlaced && a.left <= b.right && b.left <= a.right &&
           a.top <= b.bottom && b.top <= a.bottom;
}

// The result isn't tested for being empty: {0, 0, 10, 10} and {20, 0, 30, 10} give left 20 and
// right 10, an inverted rectangle that ClipTo hands on as it is.
Rect Common(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Writes a text with its baseline at y, starting at x, transparent.
void WriteOnBaseline(gui::DeviceContext* dc, int x, int y, const WString& text) {
    dc->SetBkMode(gui::TRANSPARENT);
    // SetTextAlign returns the earlier alignment, which is put back after the text so that later
    // output on the same device context isn't moved.
    const uint32_t align = dc->SetTextAlign(gui::TA_LEFT | gui::TA_BASELINE);
    dc->TextOut(x, y, text.View());
    dc->SetTextAlign(align);
}

// The limits are applied while the value is still a double, because converting a double beyond the
// range of int is undefined. Infinities end at a limit, and -3.7 becomes -3, cut towards zero. low
// must not exceed high, as std::clamp requires.
int Truncated(double v, int low, int high) {
    // NaN is the one value unequal to itself; clamp would let it through to the conversion.
    if (!(v == v)) return low;
    return int(std::clamp(std::trunc(v), double(low), double(high)));
}
}  // namespace

// ---------------------------------------------------------------- numbers

WString FFTDisplay::FormatNumber(double value, double decimals) {
    WString t;
    // The decimals arrive as a double and are cut before they are limited: 2.9 gives two decimals,
    // -1 gives none and 20 gives 15.
    t.Format(u"%.*f", std::clamp(int(decimals), 0, 15), value);
    return t;
}

WString FFTDisplay::FormatOffset(double value) {
    const double m = std::fabs(value);
    // Smaller magnitudes get more decimals, so a small offset still shows a digit other than 0:
    // 0.75 prints one decimal, 0.25 two, 0.02 three. The bounds are exclusive, so exactly 0.5 gets
    // two. At 0.0005 and below the offset counts as nothing and prints without decimals.
    const int decimals = m > 0.5 ? 1 : m > 0.05 ? 2 : m > 0.005 ? 3 : m > 0.0005 ? 4 : 0;
    return FormatNumber(value, decimals);
}

void FFTDisplay::FormatCoordinatePair(double x, int xDecimals, double y, int yDecimals, bool timeFormat,
                                      WString& out) const {
    WString first;
    // The time format applies to x alone; y is written as a plain number either way.
    if (timeFormat)
        FormatTimeValue(x, 0, xDecimals, 0, first);
    else
        first = FormatNumber(x, xDecimals);
    out = FormatValuePair(first, FormatNumber(y, yDecimals));
}

// ---------------------------------------------------------------- scaling

int FFTDisplay::FrequencyToX(double v) const {
    // With plotArea.left 10, minimum 0 and scale 0.5, a frequency of 100 lands on 10 + 50 = 60.
    // Values far off the axis stop 100 pixels outside the plot, where the clip hides them and the
    // coordinates stay small. A scale of 0, set by Layout for a collapsed axis, puts finite values
    // on the left edge.
    return Truncated(plotArea.left + (v - frequency.minimum) * frequency.scale, plotArea.left - 100,
                     plotArea.right + 100);
}

int FFTDisplay::AmplitudeToY(double v) const {
    // Pixels count downwards, so the value is subtracted from the bottom: bottom 200, minimum 0
    // and scale 100 put 0.5 on 150.
    return Truncated(plotArea.bottom - (v - amplitude.minimum) * amplitude.scale, plotArea.top - 100,
                     plotArea.bottom + 100);
}

double FFTDisplay::XToFrequency(int x) const {
    // Inverse of FrequencyToX, without its limits: an x outside the plot gives a frequency outside
    // the axis. As FrequencyToX cuts fractions, a round trip can come back up to a pixel's width
    // lower. The test on the scale avoids dividing by the 0 of a collapsed axis.
    return frequency.scale > 0 ? (x - plotArea.left) / frequency.scale + frequency.minimum : frequency.minimum;
}

double FFTDisplay::YToAmplitude(int y) const {
    // As in XToFrequency, a collapsed axis answers with its minimum instead of dividing by 0.
    return amplitude.scale > 0 ? (plotArea.bottom - y) / amplitude.scale + amplitude.minimum : amplitude.minimum;
}

Point FFTDisplay::ToPixel(double f, double a) const { return {FrequencyToX(f), AmplitudeToY(a)}; }

// The amplitude at the peak position of the shown spectrum; 0 when the position lies outside it.
double FFTDisplay::PeakValue(const FFTInput& in) const {
    const SpectrumBuffer* b = in.Shown();
    if (!b || in.ShownCount() == 0) return 0;
    // Element 0 holds the position of the peak as a number; the amplitudes start at element 1,
    // which is frequency 0.
    const double at = b->element[0];
    // Written as a negation so that a NaN position fails too. The last comparison keeps the index
    // inside the array whatever binCount says.
    if (!(at >= 1 && at <= in.binCount + 1 && at < kSpectrumElements)) return 0;
    // The stored peak leaves frequency 0 out: a constant part above every other amplitude (a temperature's
    // spectrum) is the largest one drawn, and the relative trace peaks at 1 with it instead of leaving the
    // scale.
    const double peak = b->element[int(at)];
    // With a stored peak of 0.4 and 20 in element 1, the answer is 20. MaxAmplitude and DrawTrace
    // both use this value, so the axis and the relative trace agree on what counts as the highest
    // point.
    return in.binCount >= 1 && b->element[1] > peak ? b->element[1] : peak;
}

// Starts from half the sample rate. While no run records, the widest shown spectrum replaces that,
// even when it is narrower: sample rate 1000 and spectra taken at 200 and 400 give 200, not 500.
double FFTDisplay::MaxFrequency() const {
    double top = sampleRate / 2;
    if (!recording && inputCount > 0) {
        double widest = 0;
        for (int i = 0; i < inputCount; ++i)
            if (inputs[i].handle && inputs[i].ShownCount() > 0) widest = std::max(widest, inputs[i].spectrumRate / 2);
        // Without a usable spectrum the width stays 0, and half the sample rate remains in force.
        if (widest > 0) top = widest;
    }
    // Markers can only widen the axis, so that a marker set on a wider spectrum stays reachable.
    // markerValues holds frequency and amplitude of the first marker, then those of the second.
    for (int i = 0; i < inputCount; ++i) {
        if (inputs[i].firstMarker) top = std::max(top, inputs[i].markerValues[0]);
        if (inputs[i].secondMarker) top = std::max(top, inputs[i].markerValues[2]);
    }
    return top;
}

// In relative mode each trace peaks at 1 above its own offset, so the largest offset decides:
// offsets 0 and 0.5 give 1.5, and 1.575 with the margin added at the end. Otherwise the highest
// sum of peak and offset decides.
double FFTDisplay::MaxAmplitude() const {
    double top = amplitude.maximum;
    if (RelativeMode()) {
        double offset = 0;
        for (int i = 0; i < inputCount; ++i)
            if (inputs[i].handle) offset = std::max(offset, inputs[i].offset);
        top = 1 + offset;
    } else {
        double highest = 0;
        bool any = false;
        for (int i = 0; i < inputCount; ++i)
            if (inputs[i].handle && inputs[i].ShownCount() > 0) {
                const double v = PeakValue(inputs[i]) + inputs[i].offset;
                // The first value is taken as it is, so a highest value below 0 isn't replaced by
                // the starting 0.
                highest = any ? std::max(highest, v) : v;
                any = true;
            }
        // A highest value at or below the minimum would leave the axis without a range, so the
        // present maximum stays the starting point.
        if (any && highest > amplitude.minimum) top = highest;
    }
    for (int i = 0; i < inputCount; ++i) {
        if (inputs[i].firstMarker) top = std::max(top, inputs[i].markerValues[1]);
        if (inputs[i].secondMarker) top = std::max(top, inputs[i].markerValues[3]);
    }
    // Five percent of headroom keeps the highest point off the plot's upper frame: a peak of 2
    // gives 2.1.
    return top * 1.05;
}

void FFTDisplay::SetAmplitudeMode(bool relative) {
    amplitude.flags[5] = relative;
    LoadText(relative ? ft::kTextRelativeAmplitude : ft::kTextAmplitude).CopyTo(amplitudeInfo.name, 128);
    amplitudeInfo.units[0] = 0;
    // Just the relative mode brings limits of its own; otherwise the present ones stay until a
    // rescale. The pixel scale and ticks aren't touched here, so they follow with the next Layout.
    if (relative) {
        amplitude.minimum = 0;
        amplitude.maximum = MaxAmplitude();
        amplitude.range = amplitude.maximum - amplitude.minimum;
    }
}

void FFTDisplay::RescaleToSpectra() {
    frequency.minimum = 0, frequency.maximum = MaxFrequency();
    // The minimum is set first because MaxAmplitude compares the highest peak with it. Both axes
    // need their limits before Layout, which derives ranges, scales and ticks from them.
    amplitude.minimum = 0, amplitude.maximum = MaxAmplitude();
    Layout();
    Invalidate(frequency.area);
    Invalidate(amplitude.area);
    Invalidate(plotArea);
}

// ---------------------------------------------------------------- layout

void FFTDisplay::Layout() {
    // The plot starts as the display area less 8 pixels a side and gives up space in turn to the
    // amplitude axis, the legend column and the frequency axis. Scales, marker pixels and ticks
    // come last because they need the final plot. With a display 400 wide, an axis of 40 and a
    // legend of 80, the plot runs from 48 to 304, and from 49 to 303 inside its frame.
    LockDC();  // the widths are measured in the display's fonts
    ApplyAppearance(15);
    const int fontH = GetFontHeight();
    Rect plot{displayArea.left + 8, displayArea.top + 8, displayArea.right - 8, displayArea.bottom - 8};
    const Rect none{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    // Areas of hidden parts must read as not placed, or painting and invalidating would go on
    // using their old position.
    frequency.area = amplitude.area = rateUp = rateDown = none;
    int axisWidth = 0;
    if (yAxisVisible) {
        const int width = axisWidth = AmplitudeAxisWidth();
        // Limited to the right edge, so that a narrow window gives an empty plot and not an
        // inverted one.
        plot.left = std::min(plot.left + width, plot.right);
        amplitude.area = {plot.left - 1 - width, plot.top, plot.left - 1, plot.bottom};
    }
    // The legend column is kept however narrow the window: the plot gives way to it, down to nothing.
    if (legendVisible || showSampleRate) {
        MeasureLegend();
        plot.right = std::max(plot.right - (legendWidth + 8), plot.left);
    }
    if (xAxisVisible) {
        // Room for a line of numbers 8 pixels under the axis and the title under them, apart.
        frequency.area = {plot.left, plot.bottom - (2 * fontH + 10), plot.right, plot.bottom};
        plot.bottom = std::max(frequency.area.top - 1, plot.top);
        // The amplitude axis was placed before the frequency axis took its strip, so its lower end
        // is drawn up to match.
        if (amplitude.area.left != kNotPlaced) amplitude.area.bottom = frequency.area.top;
    }
    // Without inputs, record 0 still gets an entry, which is drawn in grey as an empty one.
    legendEntries = std::max(inputCount, 1);
    bool twoLines = false;
    for (int i = 0; i < inputCount; ++i) {
        const FFTInput& in = inputs[i];
        // One input with both names to show makes all entries taller, 78 pixels instead of 60, so
        // the column stays even.
        twoLines |= in.options[kShowSourceName] && in.options[kShowRunName] && in.source.name[0] && in.run.name[0];
    }
    // The rate caption's centre line; under the legend column, the entries stop above it.
    const int rateLine = xAxisVisible ? Midpoint(frequency.area.top, frequency.area.bottom) : plot.bottom - 18;
    // The upper rate arrow reaches 15 pixels above the centre line; 3 more keep the last entry
    // apart from it.
    const int entriesEnd = showSampleRate ? rateLine - 15 - 3 : displayArea.bottom - 8;
    Rect entry{plot.right + 8, plot.top, plot.right + 8 + legendWidth, plot.top + 60 + (twoLines ? 18 : 0)};
    for (int i = 0; i < kMaxFFTInputs; ++i) {
        FFTInput& in = inputs[i];
        // The entry rectangle stops moving at the first one that doesn't fit, so the later ones
        // fail the same test. With the top at 8 and a height of 60, entries stand at 8 to 68, 71
        // to 131 and 134 to 194; an end at 180 hides the third and those after it.
        if (i >= legendEntries || entry.bottom > entriesEnd) {
            in.legend = in.legendUp = in.legendBox = in.legendDown = none;
            continue;
        }
        const int r = entry.right, b = entry.bottom;
        in.legend = entry;
        in.legendUp = {r - 11, b - 31, r - 3, b - 23};
        in.legendDown = {r - 11, b - 13, r - 3, b - 5};
        // The box fills the gap between the two arrows: for a bottom of 68 the arrows span 37 to
        // 45 and 55 to 63, the box 47 to 53.
        in.legendBox = {r - 11 + 1, b - 23 + 2, r - 3 - 1, b - 13 - 2};
        const int height = entry.bottom - entry.top;
        entry.top = entry.bottom + 3;
        entry.bottom = entry.top + height;
    }
    if (showSampleRate) {
        const int h = rateLine;
        int left = displayArea.right - 20, right = displayArea.right - 8;
        if (legendVisible && inputs[0].legend.left != kNotPlaced) {
            // The caption text is centred on the legend column and the arrows stand at its right
            // end. DrawRateCaption finds the text's place again by going back rateCaptionWidth
            // from the arrows.
            left = Midpoint(inputs[0].legend.left, inputs[0].legend.right) + rateCaptionWidth / 2;
            right = left + 12;
        }
        rateUp = {left, h - 15, right, h - 3};
        rateDown = {left, h + 3, right, h + 15};
    }
    // The inset turns an empty plot into one with a width or height of -2, which is why the steps
    // below test for sizes above 0.
    plot = {plot.left + 1, plot.top + 1, plot.right - 1, plot.bottom - 1};
    plotArea = plot;
    frequency.range = frequency.maximum - frequency.minimum;
    amplitude.range = amplitude.maximum - amplitude.minimum;
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    // 0 marks an axis that can't be converted; a width of 254 over a range of 500 gives 0.508
    // pixels per unit.
    frequency.scale = frequency.range > 0 && width > 0 ? width / frequency.range : 0;
    amplitude.scale = amplitude.range > 0 && height > 0 ? height / amplitude.range : 0;
    for (int i = 0; i < legendEntries; ++i) {
        FFTInput& in = inputs[i];
        if (!in.firstMarker) continue;
        // The saved pixels belong to the old marker positions; putting them back after a move
        // would leave patches in the plot. Markers are kept as data values, so their pixels can be
        // worked out anew from the scales just set.
        for (SavedBackground& s : in.backgrounds) ResetSavedBackground(s);
        in.markerPixels[0] = ToPixel(in.markerValues[0], in.markerValues[1]);
        in.markerPixels[1] = ToPixel(in.markerValues[2], in.markerValues[3]);
    }
    // Cleared first, so that an axis without size or range doesn't keep the ticks of an earlier
    // layout.
    frequency.ticks = amplitude.ticks = FFTTicks{};
    if (width > 0 && frequency.range > 0)
        ComputeAxisTicks(width, frequency.range, frequency.minimum, false, frequency.ticks.count, frequency.ticks.minor,
                         frequency.ticks.first, frequency.ticks.step, frequency.ticks.decimals, false, 15, 0);
    if (height > 0 && amplitude.range > 0)
        ComputeAxisTicks(height, amplitude.range, amplitude.minimum, true, amplitude.ticks.count, amplitude.ticks.minor,
                         amplitude.ticks.first, amplitude.ticks.step, amplitude.ticks.decimals, false, 15, 0);
    ApplyAppearance(15);
    // The axis was measured with the numbers of the old ticks: once more with those of the new.
    if (yAxisVisible && !relayout && AmplitudeAxisWidth() != axisWidth) {
        // The flag limits this to one repeat: if the new width changes the ticks and these change
        // the width again, the inner call doesn't start another round.
        relayout = true;
        Layout();
        relayout = false;
    }
    UnlockDC();
}

// ---------------------------------------------------------------- painting

void FFTDisplay::ClipTo(const Rect& r) { SetClipRect(inDraw ? Common(r, paintClip) : r); }

FFTDisplay::HRESULT FFTDisplay::Draw(Rect* invalid) {
    // While AddInput merges runs, the host calls back and records move; painting then would read
    // them half changed.
    if (adding) return 0;
    LockDC();
    ++drawCount;
    const Rect given = invalid ? *invalid : displayArea;
    // A pixel is added on each side because frames and lines are drawn up to right + 1 and bottom
    // + 1.
    const Rect area{given.left - 1, given.top - 1, given.right + 1, given.bottom + 1};
    if (!rendering) PaintOffscreenIfNeeded(true, &area);
    // From here until the end of Draw, ClipTo cuts its rectangles down to the painted area, so a
    // part that sets its own clip can't paint beyond it.
    inDraw = true;
    paintClip = area;
    if (dc) {
        written.Begin(displayArea);
        written.MarkBox(plotArea);
        SetClipRect(area);
        SelectFillColor(white);
        SelectLineColor(white);
        FillRectangle(area);
        DrawAmplitudeAxis();
        DrawFrequencyAxis();
        ApplyAppearance(15);
        if (showSampleRate && Meets(area, StatusArea())) DrawRateCaption();
        if (legendVisible)
            for (int i = 0; i < legendEntries; ++i)
                if (Meets(area, inputs[i].legend)) DrawLegendEntry(inputs[i]);
        if (Meets(area, plotArea)) {
            DrawPlotBackground();
            for (int i = 0; i < inputCount; ++i)
                if (&inputs[i] != activeInput) DrawTrace(inputs[i]);
            // The active input's trace comes last, so it lies on top of the others.
            if (activeInput) DrawTrace(*activeInput);
            for (int i = 0; i < legendEntries; ++i) {
                for (SavedBackground& s : inputs[i].backgrounds)
                    if (Meets(area, s.area)) ResetSavedBackground(s);
                DrawMarkers(inputs[i]);
            }
            DrawZoomBox();  // its inverted outline, again over the repainted plot
        }
        if (showUpdateRate) DrawUpdateRate();
    }
    if (IsOffscreenActive()) CopyBufferToWindow();
    if (!rendering) PaintOffscreenIfNeeded(false, &area);
    inDraw = false;
    paintClip = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    UnlockDC();
    return 0;
}

void FFTDisplay::DrawPlotBackground() {
    // Layout can leave an inverted plot when the window is too small; there is nothing to fill or
    // frame then.
    if (!dc || plotArea.right < plotArea.left || plotArea.bottom < plotArea.top) return;
    ClipTo(plotArea);
    SelectFillColor(white);
    SelectLineColor(white);
    FillRectangle(plotArea);
    SelectLineColor(shadeGray);
    SetPenWidth(1);
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    if (showGrid) {
        const FFTTicks& f = frequency.ticks;
        // count + 1 positions are visited, each computed from the first, so rounding errors don't
        // add up. First 0, step 100 and count 5 give lines at 100 to 500. The line at 0 is left
        // out: with a minimum of 0 it would fall on the frame.
        for (int i = 0; i <= f.count && f.step > 0; ++i) {
            const double v = f.first + i * f.step;
            if (v == 0) continue;
            const int x = FrequencyToX(v);
            // LineTo leaves out its end point, hence the extra pixel.
            line(x, plotArea.top, x, plotArea.bottom + 1);
        }
        const FFTTicks& a = amplitude.ticks;
        for (int i = 0; i <= a.count && a.step > 0; ++i) {
            const double v = a.first + i * a.step;
            if (v == 0) continue;
            const int y = AmplitudeToY(v);
            line(plotArea.left, y, plotArea.right + 1, y);
        }
    }
    // With the null brush Rectangle draws its outline alone and leaves the grid standing. It
    // excludes its right and bottom edges, so + 1 puts the frame on the plot's own last pixels.
    dc->SelectBrush(gui::Brush::Stock(gui::NULL_BRUSH));
    dc->Rectangle(plotArea.left, plotArea.top, plotArea.right + 1, plotArea.bottom + 1);
    if (showFFTSize) {
        ApplyAppearance(15);
        const WString text = TransformLengthText();
        // Only inside the plot: a plot narrower than the label goes without it. It stands on a white ground
        // of its own, clear of the grid lines, in the rate caption's dark grey.
        const int w = GetTextWidth(text);
        // A label 100 pixels wide needs a plot of at least 108.
        if (w + 8 <= plotArea.right - plotArea.left) {
            const int x = CenteredTextPos(plotArea.left, plotArea.right, text, false), baseline = plotArea.top + 18;
            SelectFillColor(white);
            SelectLineColor(white);
            FillRectangle({x - 2, baseline - GetFontAscent() - 1, x + w + 2, baseline + GetFontDescent() + 1});
            SelectTextColor(defaultLine);
            WriteOnBaseline(dc, x, baseline, text);
        }
    }
}

// The transform length of the active input's spectrum; before there is one, the length the next will have.
WString FFTDisplay::TransformLengthText() const {
    // A spectrum has half as many bins as the transform has samples: 512 bins mean a length of
    // 1024.
    const int length = activeInput && activeInput->binCount > 0 ? int(activeInput->binCount * 2) : fftSize;
    return FormatText(ft::kTextTransformLength, length);
}

void FFTDisplay::DrawTrace(FFTInput& in) {
    const SpectrumBuffer* b = in.Shown();
    // The negated comparisons also turn away NaN, and a binCount of 0 would be divided by below.
    if (!dc || !in.handle || !b || in.ShownCount() == 0 || !(in.binCount > 0) || !(in.spectrumRate > 0)) return;
    // Element 0 is taken by the peak position, so the last usable index is one below the array's
    // size.
    const int bins = std::min(int(in.binCount), kSpectrumElements - 1);
    // The bins share half the sample rate: a rate of 1000 with 500 bins makes each 1 wide.
    const double binWidth = in.spectrumRate * 0.5 / in.binCount;
    const double peak = PeakValue(in);
    const bool relative = RelativeMode();
    auto value = [&](int k) {
        const double v = b->element[k];
        // A spectrum of zeros has no peak to divide by and is drawn flat at its offset.
        return (relative ? (peak != 0 ? v / peak : 0.0) : v) + in.offset;
    };
    ClipTo(plotArea);
    SelectLineColor(in.colour);
    SetPenWidth(std::clamp(in.lineWidth, 1, 3));
    auto to = [&](double f, double a) {
        const Point p = ToPixel(f, a);
        dc->LineTo(p.x, p.y);
    };
    // Position k is the bin at (k - 1) bin widths: a point stands on that frequency, a bar spans the band
    // from there to the next bin.
    const bool points = in.options[kConnectPoints] != 0;
    if (points) {
        const Point start = ToPixel(0, value(1));
        dc->MoveTo(start.x, start.y);
        for (int k = 2; k <= bins; ++k) to((k - 1) * binWidth, value(k));
    } else {
        // Bars stand on the input's offset, not on the axis. The base line is drawn from the right
        // edge to frequency 0, then each bin adds its left side, top and right side; with a width
        // of 1, position 3 spans 2 to 3.
        const int base = AmplitudeToY(in.offset);
        dc->MoveTo(plotArea.right, base);
        to(0, in.offset);
        for (int k = 1; k <= bins; ++k) {
            const double v = value(k);
            to((k - 1) * binWidth, v);
            to(k * binWidth, v);
            to(k * binWidth, in.offset);
        }
    }
    SetPenWidth(1);
    // What lies beyond the amplitude axis is marked at that edge, over its point (a bar's middle), in the
    // trace's colour; marks stand apart, one for a run of neighbouring points.
    SelectLineColor(in.colour);
    SelectFillColor(in.colour);
    const int left = plotArea.left + 6, right = std::max(left, plotArea.right - 6);
    // Far enough to the left that the first mark passes the distance test, without overflowing the
    // subtraction.
    int lastTop = -1000000, lastBottom = -1000000;
    for (int k = 1; k <= bins; ++k) {
        // For position 3 and a bin width of 2, the mark belongs at 4 for a point and at 5 for a
        // bar.
        const double v = value(k), f = (k - (points ? 1.0 : 0.5)) * binWidth;
        const bool up = v > amplitude.maximum, down = v < amplitude.minimum;
        // Without the frequency test, the clamp below would gather marks of points beyond the axis
        // at the plot's sides.
        if (!(up || down) || f < frequency.minimum || f > frequency.maximum) continue;
        const int x = std::clamp(FrequencyToX(f), left, right);
        // The two edges keep separate distances, so a mark at the top doesn't suppress one at the
        // bottom. After a mark at 50, one at 58 is dropped and one at 61 drawn.
        int& last = up ? lastTop : lastBottom;
        if (x - last < 11) continue;
        last = x;
        DrawEdgeMark(*dc, x, up ? plotArea.top + 1 : plotArea.bottom - 1, up);
    }
}

namespace {
// A triangle with its apex at the top middle (up) or the bottom middle (down) of r.
void Arrow(gui::DeviceContext* dc, const Rect& r, bool up) {
    // Pen and brush are those the caller has selected: the outline comes from the pen, the filling
    // from the brush.
    const int mid = r.left + (r.right - r.left) / 2;
    Point p[3];
    if (up) {
        p[0] = {mid, r.top}, p[1] = {r.right, r.bottom}, p[2] = {r.left, r.bottom};
    } else {
        p[0] = {mid, r.bottom}, p[1] = {r.right, r.top}, p[2] = {r.left, r.top};
    }
    dc->Polygon(p);
}
}  // namespace

void FFTDisplay::DrawRateCaption() {
    if (!dc || rateUp.left == kNotPlaced) return;
    ClipTo(displayArea);
    // Grey arrows show that the rate can't be stepped: a run is on and this display doesn't drive
    // the sampling.
    const bool steppable = drivesSampling || runState == 0;
    SelectFillColor(steppable ? black : shadeGray);
    dc->SelectPen(black.pens[0]);
    Arrow(dc, rateUp, true);
    Arrow(dc, rateDown, false);
    // The arrows lie 3 pixels either side of Layout's centre line, so their mean gives that line
    // back without storing it.
    const int h = (rateUp.bottom + rateDown.top) / 2;
    SelectLineColor(black);
    dc->MoveTo(rateDown.left, h);
    dc->LineTo(rateDown.right + 1, h);
    ApplyAppearance(15);
    SelectTextColor(defaultLine);
    const int right = rateUp.left, left = right - rateCaptionWidth;
    // Beside a narrow plot the caption would cover it: the arrows alone stay.
    if (left <= plotArea.right && rateUp.left > plotArea.right) return;
    const WString rate = FormatNumber(sampleRate, 0);
    WriteOnBaseline(dc, CenteredTextPos(left, right, rate, false), h - 1, rate);
    const WString caption = LoadText(ft::kTextRateCaption);
    // One ascent below the line puts the top of the caption just under it, while the number stands
    // just above.
    WriteOnBaseline(dc, CenteredTextPos(left, right, caption, false), h + GetFontAscent(), caption);
    written.NoteText({left, h - 1 - GetFontAscent(), right, h + GetFontAscent() + GetFontDescent()});
}

void FFTDisplay::DrawLegendEntry(FFTInput& in) {
    if (!dc || in.legend.left == kNotPlaced) return;
    const Rect& e = in.legend;
    written.NoteText({e.left, e.top, e.right + 1, e.bottom + 1});
    // One pixel wider than the entry, so that the frame drawn to right + 1 and bottom + 1 isn't
    // cut off.
    ClipTo({e.left - 1, e.top - 1, e.right + 1, e.bottom + 1});
    ApplyAppearance(in.source.editable ? 19 : 15);
    SelectFillColor(white);
    SelectLineColor(white);
    FillRectangle(e);
    const bool named = in.options[kShowSourceName], withRun = in.options[kShowRunName];
    const bool hasInput = in.handle != nullptr;
    if (named || withRun) {
        // Half an ascent above the name's baseline, so the sample line runs through the middle of
        // the letters: 12 pixels down for an ascent of 12.
        const int sampleY = e.top + 18 - GetFontAscent() / 2;
        SelectLineColor(in.colour);
        SetPenWidth(std::clamp(in.lineWidth, 1, 3));
        dc->MoveTo(e.left + 5, sampleY);
        dc->LineTo(e.left + 20, sampleY);
        SetPenWidth(1);
        int lastLine = e.top + 18;
        SelectTextColor(black);
        if (named) {
            const WString name(in.source.name);
            WriteOnBaseline(dc, CenteredTextPos(e.left + 25, e.right, name, false), e.top + 18, name);
        }
        if (withRun) {
            const WString run(in.run.name);
            // The run name keeps the second line even when no source name stands above it, and the
            // separator follows the last line used.
            lastLine = e.top + 36;
            WriteOnBaseline(dc, CenteredTextPos(e.left, e.right, run, false), lastLine, run);
        }
        SelectLineColor(shadeGray);
        dc->MoveTo(e.left, lastLine + 5);
        dc->LineTo(e.right + 1, lastLine + 5);
    }
    const ColorEntry& ink = hasInput ? black : shadeGray;
    dc->SelectPen(black.pens[0]);
    SelectFillColor(hasInput ? black : shadeGray);
    Arrow(dc, in.legendUp, true);
    // At offset 0 the down arrow is grey, as it is for an entry without input.
    SelectFillColor(hasInput && in.offset > 0 ? black : shadeGray);
    Arrow(dc, in.legendDown, false);
    SelectLineColor(ink);
    SelectFillColor(ink);
    FillRectangle(in.legendBox);
    const int middle = Midpoint(in.legendBox.top, in.legendBox.bottom);
    SelectTextColor(ink);
    const WString offset = FormatOffset(in.offset);
    // Offset and label end 3 pixels left of the arrows, so they stay aligned on the right as the
    // number's length changes.
    const int textRight = in.legendUp.left - 3;
    WriteOnBaseline(dc, textRight - GetTextWidth(offset), middle - 1, offset);
    const WString label = LoadText(ft::kTextOffset);
    WriteOnBaseline(dc, textRight - GetTextWidth(label), middle - 1 + GetFontAscent(), label);
    SelectLineColor(&in == activeInput ? black : inactiveFrame);
    dc->SelectBrush(gui::Brush::Stock(gui::NULL_BRUSH));
    dc->Rectangle(e.left, e.top, e.right + 1, e.bottom + 1);
    // Editable sources were drawn with appearance 19; the parts painted next expect 15.
    ApplyAppearance(15);
}
