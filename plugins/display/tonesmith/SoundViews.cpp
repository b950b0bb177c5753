// Tonesmith's views: the ranges of the three horizontal axes and their snapping to the range buttons'
// tables, the vertical axes, the main plot (spectrum bars or the summed wave), the voice panel's curves,
// the horizontal scale and the handles of the selected voice.
#include <algorithm>
#include <cmath>

#include "SoundDisplay.h"
#include "TonesmithTexts.h"
#include "display/DisplayBase.h"

namespace tt = tonesmith_texts;
using platform::Point;
using platform::Rect;
using namespace soundkit;

// The entries must ascend, as Snap takes the first one that is large enough. The position is also
// the number of the range button and the value of rangeIndex, in all three tables.
const double Sound::kFrequencyRanges[4] = {1000, 5000, 10000, 20000};
const double Sound::kTimeRanges[4] = {0.001, 0.005, 0.01, 0.1};
const double Sound::kDistanceRanges[4] = {1, 5, 10, 50};

namespace {
constexpr double kPi = 3.14159265358979323846;

// The first table entry not below the request, or the last one.
double Snap(double value, const double table[4]) {
    // For the frequency table 3000 gives 5000, an exact 5000 stays, and 25000 falls through to
    // 20000.
    for (int i = 0; i < 4; ++i)
        if (table[i] >= value) return table[i];
    return table[3];
}

// exponentFlag is not touched here, because the range methods choose it differently.
void SetHorizontalSwitches(AxisScale& a) {
    a.horizontal = a.measureLabels = a.showName = a.drawTickLabels = a.showUnits = true;
    a.drawTicks = true;
    a.wholeNumbers = false;
}
// Scale is pixels per unit: 600 pixels for a span of 10.2 give about 58.8. An empty or reversed
// span gives 0 in place of a division by zero. It has to run again whenever the rectangle, minimum
// or maximum changes, since span and scale are stored.
void Rescale(AxisScale& a) {
    a.span = a.maximum - a.minimum;
    const int pixels = a.horizontal ? a.rect.right - a.rect.left : a.rect.bottom - a.rect.top;
    a.scale = a.span > 0 ? pixels / a.span : 0;
}
}  // namespace

// Lowers the button whose table entry equals the maximum and lifts the rest. A dragged or
// converted range such as 7000 Hz matches none: all four buttons are up and rangeIndex falls back
// to 2.
void Sound::SetRangeButtons(double maximum, const double table[4]) {
    rangeIndex = 2;
    for (int i = 0; i < 4; ++i) {
        ImageButton* b = Button(kRange + i);
        if (b) b->SetDown(false);
        // Exact comparison works because a snapped maximum is copied from this very table.
        if (table[i] == maximum) {
            if (b) b->SetDown(true);
            rangeIndex = i;
        }
    }
}

// The range snaps to the table only with automatic ranges on, no drag under way and the keyboard
// mode off. currentXAxis must be set first, since UpdateAxes rescales and ticks whichever axis it
// points to.
void Sound::SetFrequencyRange(double hz) {
    currentXAxis = &frequencyAxis;
    AxisScale& a = frequencyAxis;
    const bool snap = settings.autoRange && !dragging && settings.mode != kKeyboard;
    a.maximum = snap ? Snap(hz, kFrequencyRanges) : hz;
    // The left end is the generator's lowest frequency rather than zero.
    a.minimum = generator.lowestFrequency;
    SetHorizontalSwitches(a);
    a.exponentFlag = true;
    Rescale(a);
    surface.ComputeAxisTicks(a, 15, surface.CurrentDC());
    SetRangeButtons(a.maximum, kFrequencyRanges);
    UpdateAxes();
    PlaceHandles();
    Invalidate(displayRect);
}

void Sound::SetTimeRange(double seconds) {
    currentXAxis = &timeAxis;
    AxisScale& a = timeAxis;
    a.maximum = settings.autoRange && !dragging ? Snap(seconds, kTimeRanges) : seconds;
    // A margin of two percent puts zero just inside the left edge: a maximum of 0.01 s starts the
    // axis at -0.0002 s, so the vertical zero line of the plot stays visible.
    a.minimum = -0.02 * a.maximum;
    SetHorizontalSwitches(a);
    // Small ranges read better without an exponent; others (and any dragged range) keep one.
    if (a.maximum == 0.005 || a.maximum == 0.01)
        a.exponentFlag = false;
    else if (a.maximum != 0.001)
        a.exponentFlag = true;
    Rescale(a);
    SetRangeButtons(a.maximum, kTimeRanges);
    UpdateAxes();
    PlaceHandles();
    Invalidate(displayRect);
}

// While the distance view is shown, UpdateAxes derives the time axis from this range, because the
// curves are computed in seconds there too.
void Sound::SetDistanceRange(double metres) {
    currentXAxis = &distanceAxis;
    AxisScale& a = distanceAxis;
    a.maximum = settings.autoRange && !dragging ? Snap(metres, kDistanceRanges) : metres;
    a.minimum = -0.02 * a.maximum;
    SetHorizontalSwitches(a);
    a.exponentFlag = true;
    Rescale(a);
    surface.ComputeAxisTicks(a, 15, surface.CurrentDC());
    SetRangeButtons(a.maximum, kDistanceRanges);
    UpdateAxes();
    PlaceHandles();
    Invalidate(displayRect);
}

void Sound::ApplyRangeButton(int i) {
    if (i < 0 || i > 3) return;
    if (settings.view == kSpectrumView) {
        // The voice curves use the time axis in the spectrum view as well, so the button sets both
        // ranges. Frequency goes second to end up as the current axis.
        SetTimeRange(kTimeRanges[i]);
        SetFrequencyRange(kFrequencyRanges[i]);
    } else if (settings.view == kTimeView) {
        SetTimeRange(kTimeRanges[i]);
    } else {
        SetDistanceRange(kDistanceRanges[i]);
    }
}

// Call it once settings.view holds the new view: it carries the old view's range over to the new
// axis. With sound at 340 m/s, 3.4 m becomes 0.01 s and the reverse; 0.01 s becomes 300 Hz, the
// tone with three periods in that time.
void Sound::ConvertRangeForView() {
    const bool kept = settings.autoRange;
    // Snapping is switched off for the conversion, so the new axis covers the same stretch as the
    // old one, and the setting is put back afterwards.
    settings.autoRange = false;
    if (settings.view == kSpectrumView)
        SetFrequencyRange(3 / timeAxis.maximum);
    else if (settings.view == kTimeView)
        SetTimeRange(distanceAxis.maximum / settings.speedOfSound);
    else
        SetDistanceRange(timeAxis.maximum * settings.speedOfSound);
    settings.autoRange = kept;
}

// Centres the selected voice in the spectrum or fits three of its periods or wavelengths on the
// axis. For 440 Hz at 340 m/s that asks for 880 Hz, 0.0068 s or 2.3 m, which automatic ranges
// widen to 1000 Hz, 0.01 s or 5 m.
void Sound::FollowSelectedVoice() {
    const double f = generator.GetFrequency(settings.selectedVoice);
    // Written this way the test also turns away a value that is not a number, which would
    // otherwise end up in the axis limits.
    if (!(f > 0)) return;
    if (settings.view == kSpectrumView)
        SetFrequencyRange(2 * f);
    else if (settings.view == kTimeView)
        SetTimeRange(3 / f);
    else
        SetDistanceRange(3 * settings.speedOfSound / f);
}

// Brings the axes that are not shown into line with the current one, then renews its ticks and the
// vertical axes.
void Sound::UpdateAxes() {
    Rescale(*currentXAxis);
    // Curves and handles are placed through the time axis, so in the distance view it must cover
    // the same stretch: 10 m at 340 m/s is about 0.029 s.
    if (settings.view == kDistanceView && settings.speedOfSound > 0) {
        timeAxis.maximum = distanceAxis.maximum / settings.speedOfSound;
        timeAxis.minimum = -0.02 * timeAxis.maximum;
    }
    if (settings.view != kTimeView) Rescale(timeAxis);
    // Outside the spectrum view the frequency axis spans the generator's full range, whatever
    // maximum SetFrequencyRange was given.
    if (settings.view != kSpectrumView) {
        frequencyAxis.minimum = generator.lowestFrequency;
        frequencyAxis.maximum = generator.highestFrequency;
        Rescale(frequencyAxis);
    }
    surface.ComputeAxisTicks(*currentXAxis, 15, surface.CurrentDC());
    UpdateAmplitudeAxes();
}

// Handles and single curves are measured on amplitudeAxis, which lies over the voice panel or,
// with the panel hidden, over the plot. The summed curve and the bars use plotAmplitudeAxis.
void Sound::UpdateAmplitudeAxes() {
    const double n = generator.GetVoiceCount();
    amplitudeAxis.rect = settings.showVoicePanel ? voicePanelRect : plotRect;
    // Amplitudes set by dragging are at most 1, so n voices add up to at most n; the extra 0.4 is
    // headroom. Four voices give an axis from -4.4 to 4.4.
    amplitudeAxis.maximum = settings.showVoicePanel ? n + 0.4 : 1.4;
    amplitudeAxis.minimum = -amplitudeAxis.maximum;
    plotAmplitudeAxis.rect = plotRect;
    if (settings.view == kSpectrumView) {
        plotAmplitudeAxis.minimum = 0;
        plotAmplitudeAxis.maximum = 1.2 * generator.highestAmplitude;
    } else {
        plotAmplitudeAxis.maximum = settings.voiceCount == 1 ? 1.4 : n + 0.4;
        plotAmplitudeAxis.minimum = -plotAmplitudeAxis.maximum;
    }
    Rescale(amplitudeAxis);
    Rescale(plotAmplitudeAxis);
    // The handle ends are computed from the scales just changed.
    PlaceHandles();
}

// Draws the selected voice's values as lines on its curve: one period between two troughs, the
// height of the crest between them, and the shift from time zero. HandleDrag inverts these
// formulas, so the two must change together.
void Sound::PlaceHandles() {
    const int v = settings.selectedVoice;
    const double p = generator.GetPhase(v), s = generator.GetPhaseStep(v), T = generator.GetSamplePeriod();
    const double A = generator.GetAmplitude(v), f = generator.GetFrequency(v);
    // Both values are divisors below; when one is not positive the handles stay where they were.
    if (!(s > 0) || !(f > 0)) return;
    // Solves phase = p + s * t / T for the time t. With p 0 and s / T of 628.3 radians a second,
    // the trough at 4.712 comes at 0.0075 s.
    auto timeOf = [&](double phase) { return (phase - p) / s * T; };
    auto at = [&](double t, double y) { return AxisScale::ValueToPoint(t, y, timeAxis, amplitudeAxis); };
    // The two phases are 1.5 and 3.5 times pi, where the sine is -1, so the points are
    // neighbouring troughs exactly one period apart, at height -A.
    const Point a = at(timeOf(4.712388980384685), -A), b = at(timeOf(10.995574287564265), -A);
    WString text;
    if (DragHandle* h = Handle(kFrequencyHandle)) {
        h->SetLine(a.x, a.y, b.x, b.y);
        // Two more decimals than the axis labels, so that small drags show in the number.
        text.SetDouble(1 / f, static_cast<int>(timeAxis.decimals) + 2, true);
        h->SetLabel(text + timeAxis.unitText);
    }
    // Same line as the frequency handle, labelled with the wavelength: 340 m/s at 100 Hz gives 3.4
    // m.
    if (DragHandle* h = Handle(kDistanceHandle)) {
        h->SetLine(a.x, a.y, b.x, b.y);
        text.SetDouble(settings.speedOfSound / f, static_cast<int>(distanceAxis.decimals) + 2, true);
        h->SetLabel(text + distanceAxis.unitText);
    }
    if (DragHandle* h = Handle(kAmplitudeHandle)) {
        // The phase is 2.5 times pi, the crest midway between the two troughs.
        const double t = timeOf(7.853981633974475);
        const Point from = at(t, 0), to = at(t, A);
        h->SetLine(from.x, from.y, to.x, to.y);
        text.SetDouble(A, 1, false);
        h->SetLabel(text + amplitudeAxis.unitText);
    }
    // Runs from time zero to the moment the phase is 0, at trough height. A negative phase puts
    // that moment to the right: -1.5708 at 100 Hz gives 0.0025 s.
    if (DragHandle* h = Handle(kPhaseHandle)) {
        const Point from = at(0, -A), to = at(timeOf(0), -A);
        h->SetLine(from.x, from.y, to.x, to.y);
        const double t = -p / (2 * kPi * f);
        if (settings.view == kDistanceView) {
            text.SetDouble(t * settings.speedOfSound, static_cast<int>(distanceAxis.decimals) + 2, true);
            h->SetLabel(text + distanceAxis.unitText);
        } else {
            text.SetDouble(t, static_cast<int>(timeAxis.decimals) + 2, true);
            h->SetLabel(text + timeAxis.unitText);
        }
    }
}

// Copies the voices into the arrays DrawPlot reads, with the phase step converted from one sample
// to one pixel.
void Sound::UpdateWorkingArrays() {
    const int plotWidth = std::max(1L, static_cast<long>(plotRect.right - plotRect.left));
    // With 0.01 s over 500 pixels and a sample period of 1/44100 s, one pixel is 0.882 samples.
    // The width above is at least 1, so a plot without width does not divide by zero.
    const double samplesPerPixel = timeAxis.maximum / plotWidth / generator.GetSamplePeriod();
    for (int v = 0; v < generator.GetVoiceCount() && v < 4; ++v) {
        frequency[v] = generator.GetFrequency(v);
        amplitude[v] = generator.GetAmplitude(v);
        phaseOffset[v] = generator.GetPhase(v);
        runningPhase[v] = generator.GetCurrentPhase(v);
        voiceOn[v] = generator.IsVoiceOn(v);
        pixelStep[v] = generator.GetPhaseStep(v) * samplesPerPixel;
    }
}

// The spectrum is drawn as bars and returns early; the other views draw the summed wave and, where
// asked for, its peak. Both read the arrays UpdateWorkingArrays fills, so that call comes first.
void Sound::DrawPlot() {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc) return;
    surface.Draw3DFrame({plotRect.left - 2, plotRect.top - 2, plotRect.right + 2, plotRect.bottom + 2}, kEtched);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.SelectFillColor(backgroundColor);
    surface.FillRectangle(plotRect);
    UpdateWorkingArrays();
    const int n = std::min(generator.GetVoiceCount(), 4);
    if (settings.view == kSpectrumView) {
        auto bar = [&](int v) {
            // In keyboard mode a silent voice has no bar; the synthesizer shows it in the neutral
            // colour.
            if (settings.mode != kSynthesizer && !voiceOn[v]) return;
            const int x = AxisScale::ValueToX(frequency[v], frequencyAxis);
            const int top = AxisScale::ValueToY(amplitude[v], plotAmplitudeAxis);
            const int bottom = AxisScale::ValueToY(0, plotAmplitudeAxis);
            const ColorEntry& c = voiceOn[v] ? voiceColors[v] : DrawSurface::SharedColor(ColorEtchLight);
            surface.SelectLineColor(c);
            surface.SelectFillColor(c);
            if (frequency[v] > frequencyAxis.maximum) {
                DrawBeyondAxis(v, top);
                return;
            }
            surface.FillRectangle({x - 2, top, x + 2, bottom});
        };
        // The selected voice is drawn last so that its bar lies on top where frequencies meet.
        for (int v = 0; v < n; ++v)
            if (v != settings.selectedVoice) bar(v);
        if (settings.selectedVoice < n) bar(settings.selectedVoice);
        return;
    }
    const int middle = PlotGeometry::Midpoint(plotRect.top, plotRect.bottom);
    surface.SelectLineColor(DrawSurface::SharedColor(ColorBlack));
    surface.SetPenWidth(1);
    dc->MoveTo(plotRect.left, middle);
    dc->LineTo(plotRect.right, middle);
    const int x0 = AxisScale::ValueToX(0, timeAxis);
    dc->MoveTo(x0, plotRect.top);
    dc->LineTo(x0, plotRect.bottom);
    if (generator.IsPlaying())
        surface.SelectLineColor(settings.voiceCount == 1 ? voiceColors[std::clamp(settings.selectedVoice, 0, 3)]
                                                         : sumColor);
    else
        surface.SelectLineColor(DrawSurface::SharedColor(ColorLightGray));
    surface.SetPenWidth(2);
    // Start phases: one voice starts at its offset; several start where voice 0 passes its own offset.
    double phase[4] = {};
    if (n == 1) {
        phase[0] = phaseOffset[0];
    } else {
        double k = 1;
        // Counts the pixels until voice 0 completes its turn and is back at its own offset:
        // running at 5.0 with offset 0 and step 0.1, k is about 12.8. Voice 0 then starts at the
        // same phase on each repaint and its part of the curve stands still.
        if (runningPhase[0] > 0 && pixelStep[0] > 0) k = (2 * kPi - runningPhase[0] + phaseOffset[0]) / pixelStep[0];
        // All voices advance by the same k, which keeps their phases relative to each other as
        // they are in the sound.
        for (int v = 0; v < n; ++v) phase[v] = runningPhase[v] + k * pixelStep[v];
    }
    // Voices that are off add nothing, except that a lone voice is drawn even when it is off.
    auto sum = [&] {
        double y = 0;
        for (int v = 0; v < n; ++v)
            if (voiceOn[v] || n == 1) y += amplitude[v] * std::sin(phase[v]);
        return y;
    };
    Point last = AxisScale::ValueToPoint(0, sum(), timeAxis, plotAmplitudeAxis);
    const int width = std::max(1L, static_cast<long>(plotRect.right - plotRect.left));
    const double dt = timeAxis.maximum / width;
    double peak = -1;
    Point peakPoint = last;
    // One straight piece for each pixel width, starting at time zero. The phases advance before
    // the sum is taken, since the sum for time zero is already in last.
    for (int k = 1; k * dt < timeAxis.maximum; ++k) {
        for (int v = 0; v < n; ++v) phase[v] += pixelStep[v];
        const double y = sum();
        const Point p = AxisScale::ValueToPoint(k * dt, y, timeAxis, plotAmplitudeAxis);
        dc->MoveTo(last.x, last.y);
        dc->LineTo(p.x, p.y);
        last = p;
        // Troughs count as well as crests, and the first of equal peaks is kept. Starting from -1
        // lets even a flat curve set the point.
        if (std::fabs(y) > peak) {
            peak = std::fabs(y);
            peakPoint = p;
        }
    }
    // A plot one pixel wide makes no step at all and leaves peak at -1, which must not be shown as
    // a value.
    peakValue = std::max(peak, 0.0);
    surface.SetPenWidth(1);
    if (!(settings.showVoicePanel && settings.showAmplitudeHandle && settings.mode == kSynthesizer)) return;
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleInvertDotted));
    // Marks the peak with a line from the middle to the curve and writes the value beside it.
    dc->MoveTo(peakPoint.x, middle);
    dc->LineTo(peakPoint.x, peakPoint.y);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.ApplyAppearance(15);
    dc->SetBkMode(platform::gui::TRANSPARENT);
    dc->SetTextColor(0);
    WString text;
    text.SetDouble(peakValue, 1, false);
    const int w = surface.GetTextWidth(std::u16string_view(text.c_str(), text.GetLength()));
    // The number changes sides where it would reach the right edge: with the edge at 500, the peak
    // at 480 and a width of 30, it starts at 445.
    const int x = peakPoint.x + 5 + w >= plotRect.right ? peakPoint.x - 5 - w : peakPoint.x + 5;
    const int y = std::max(peakPoint.y, static_cast<int>(plotRect.top) + surface.GetFontHeight() + 3);
    DrawTextAt(*dc, x, y, text);
}

// A voice above the frequency axis (a range made smaller than its frequency) would fall outside the plot:
// it is an arrow at the plot's right edge, at the height of its amplitude, pointing on, with its frequency
// beside it, so that the spectrum never leaves out a voice that sounds. Colours as its bar's.
void Sound::DrawBeyondAxis(int v, int top) {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc) return;
    const int tip = static_cast<int>(plotRect.right) - 2;
    // The arrow reaches 6 pixels up and down from its centre, so this keeps it inside the plot at
    // any amplitude.
    const int y = std::clamp(top, static_cast<int>(plotRect.top) + 6, static_cast<int>(plotRect.bottom) - 6);
    const Point arrow[3] = {{tip - 9, y - 6}, {tip, y}, {tip - 9, y + 6}};
    // Pen and fill are the ones the caller has just selected; choosing others before this line
    // would change the arrow's colour.
    dc->Polygon(arrow);
    surface.ApplyAppearance(15);
    dc->SetBkMode(platform::gui::TRANSPARENT);
    dc->SetTextColor(0);
    WString text;
    text.SetDouble(frequency[v], 1, false);
    text += DisplayBase::LoadText(tt::kTextHertz);
    const int w = surface.GetTextWidth(std::u16string_view(text.c_str(), text.GetLength()));
    const int h = surface.GetFontHeight();
    // The text ends 4 pixels left of the arrow's base and is pushed down when the arrow is close
    // to the top edge.
    DrawTextAt(*dc, tip - 13 - w, std::max(y + h / 2 - 2, static_cast<int>(plotRect.top) + h + 3), text);
}

void Sound::DrawVoicePanel() {
    const Rect& r = voicePanelRect;
    surface.Draw3DFrame({r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}, kEtched);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.SelectFillColor(panelColor);
    surface.FillRectangle(r);
}

// Draws from the voice's start phase, not its running one, so the curve stands still while sound
// plays and agrees with the handles. Time goes through timeAxis in every view, which UpdateAxes
// keeps matched to the distance axis.
void Sound::DrawVoiceCurve(int v) {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc || v < 0 || v >= std::min(generator.GetVoiceCount(), 4)) return;
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.SelectLineColor(voiceColors[v]);
    surface.SetPenWidth(v == settings.selectedVoice ? 2 : 1);
    const double f = generator.GetFrequency(v), A = generator.GetAmplitude(v), p = generator.GetPhase(v);
    const int width = std::max(1L, static_cast<long>(plotRect.right - plotRect.left));
    const double dt = timeAxis.maximum / width;
    Point last = AxisScale::ValueToPoint(0, A * std::sin(p), timeAxis, amplitudeAxis);
    for (int k = 1; k * dt < timeAxis.maximum; ++k) {
        const double t = k * dt;
        const Point q = AxisScale::ValueToPoint(t, A * std::sin(p + 2 * kPi * f * t), timeAxis, amplitudeAxis);
        dc->MoveTo(last.x, last.y);
        dc->LineTo(q.x, q.y);
        last = q;
    }
    surface.SetPenWidth(1);
}

void Sound::DrawXAxis(AxisScale* axis) {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc || !axis) return;
    const Rect& r = axis->rect;
    surface.Draw3DFrame({r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}, kRaised);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.SelectFillColor(axisStripColor);
    surface.FillRectangle(r);
    surface.SelectLineColor(DrawSurface::SharedColor(ColorBlack));
    surface.SetPenWidth(1);
    // All zones are cleared first, because this drawing may set fewer than the last one and old
    // label positions would stay active.
    for (AxisScale::LabelZone& z : axis->labelZones) z.active = false;
    surface.ApplyAppearance(15);
    dc->SetBkMode(platform::gui::TRANSPARENT);
    dc->SetTextColor(0);
    const int decimals = std::max(0, static_cast<int>(axis->decimals));
    // tickCount counts the intervals, so there is one more labelled tick than that.
    for (int i = 0; i <= axis->tickCount; ++i) {
        const double value = axis->firstTick + i * axis->tickStep;
        const int x = AxisScale::ValueToX(value, *axis);
        if (x < r.left || x > r.right) continue;
        dc->MoveTo(x, r.top + 1);
        dc->LineTo(x, r.top + 8);
        // Short ticks fill the gap up to the next labelled one, so the last tick has none: five
        // divisions of a step of 1000 put them at 200, 400, 600 and 800.
        if (i < axis->tickCount && axis->minorDivisions > 1)
            for (int m = 1; m < axis->minorDivisions; ++m) {
                const int mx = AxisScale::ValueToX(value + m * axis->tickStep / axis->minorDivisions, *axis);
                if (mx > r.right) break;
                dc->MoveTo(mx, r.top + 1);
                dc->LineTo(mx, r.top + 6);
            }
        WString label;
        // Adding steps can leave a tiny remainder where zero is meant, which would print as a long
        // or exponent number. With one decimal and ten ticks, anything within 0.01 of zero is
        // written as 0.0.
        if (std::fabs(value) <= std::pow(10.0, -decimals) / std::max(1, axis->tickCount))
            label = u"0.0";
        else
            label.SetDouble(value, decimals, axis->exponentFlag);
        const std::u16string_view s(label.c_str(), label.GetLength());
        const int w = surface.GetTextWidth(s);
        // Labels at the ends are pushed inwards so that they do not stick out of the strip.
        const int left = std::clamp(x - w / 2, static_cast<int>(r.left), static_cast<int>(r.right) - w);
        const int base = r.top + 8 + surface.GetFontAscent();
        DrawTextAt(*dc, left, base, label);
        // The zone covers the label's text from ascent to descent; labels beyond the last zone are
        // drawn without one.
        if (i < AxisScale::kLabelZones)
            axis->labelZones[i] = {{left, base - surface.GetFontAscent(), left + w, base + surface.GetFontDescent()},
                                   true};
    }
    dc->MoveTo(r.left, r.top + 1);
    dc->LineTo(r.right - 1, r.top + 1);
    WString title = axis->name;
    if (axis->showUnits && axis->unitText.GetLength() > 0) {
        WString unit;
        unit.Format(DisplayBase::LoadText(tt::kTextNameAndUnit).c_str(), axis->unitText.c_str());
        title += unit;
    }
    const std::u16string_view s(title.c_str(), title.GetLength());
    const int w = surface.GetTextWidth(s);
    // The upper limit is kept from falling below the lower one, as std::clamp requires; a title
    // too wide for the strip starts 5 pixels from its left edge.
    const int left =
        std::clamp(static_cast<int>(PlotGeometry::Midpoint(r.left, r.right)) - w / 2, static_cast<int>(r.left) + 5,
                   std::max(static_cast<int>(r.left) + 5, static_cast<int>(r.right) - 5 - w));
    DrawTextAt(*dc, left, r.bottom - surface.GetFontDescent(), title);
}

// A handle dragged to a new position gives the selected voice a new frequency, amplitude or phase.
bool Sound::HandleDrag(int keyFlags, int x, int y) {
    if (settings.mode != kSynthesizer) return false;
    const int v = settings.selectedVoice;
    const double p = generator.GetPhase(v), s = generator.GetPhaseStep(v), T = generator.GetSamplePeriod();
    Point at{};
    // The period is dragged with a different handle in the distance view. In the chain below, the
    // first handle being dragged takes the move and the later ones are not asked.
    const int frequencyEntry = settings.view == kDistanceView ? kDistanceHandle : kFrequencyHandle;
    bool changed = false;
    if (DragHandle* h = Handle(frequencyEntry); h && h->MouseMove(keyFlags, x, y) && h->IsDragging()) {
        h->GetDragPosition(&at);
        // t0 is the phase offset expressed as time, so t + t0 is the time since the voice's phase
        // was 0.
        const double t = AxisScale::XToValue(at.x, timeAxis), t0 = s > 0 ? p / s * T : 0;
        // The dragged end is the second trough, 1.75 periods after phase 0, and the factor is 1 /
        // 1.75. With phase 0, an end at 0.0175 s means a period of 0.01 s, so 100 Hz. A sum of
        // zero or less leaves the frequency alone.
        if (t + t0 > 0) generator.SetFrequency(v, 1 / ((t + t0) * 0.5714285714285714));
        UpdateFrequencyLabel();
        changed = true;
    } else if (DragHandle* h = Handle(kAmplitudeHandle); h && h->MouseMove(keyFlags, x, y) && h->IsDragging()) {
        h->GetDragPosition(&at);
        // A pointer beyond the curve's limits, or below the middle line, still gives an amplitude
        // from 0 to 1.
        generator.SetAmplitude(v, std::clamp(AxisScale::YToValue(at.y, amplitudeAxis), 0.0, 1.0));
        changed = true;
    } else if (DragHandle* h = Handle(kPhaseHandle); h && h->MouseMove(keyFlags, x, y) && h->IsDragging()) {
        h->GetDragPosition(&at);
        const double t = AxisScale::XToValue(at.x, timeAxis);
        // Inverse of the phase label in PlaceHandles: 0.0025 s at 100 Hz gives -1.5708. Left of
        // time zero the phase is set to 0.
        generator.SetPhase(v, t >= 0 ? -2 * kPi * generator.GetFrequency(v) * t : 0);
        changed = true;
    }
    if (!changed) return false;
    Invalidate(displayRect);
    // Moves the handles and their labels to the values now in the generator, which may differ from
    // the pointer after limiting.
    PlaceHandles();
    return true;
}
