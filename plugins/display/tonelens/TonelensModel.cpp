// The sine model y(t) = A sin(2 pi f t + phi) + b over both plots with its three markers, every input of the
// display (pointer moves and presses, double clicks, keys, the start/stop, range and panel buttons, axis
// stretching) and the export of the shown spectrum and waveform as new data sets.
#include <algorithm>
#include <cmath>
#include <new>

#include "TonelensDisplay.h"
#include "TonelensTexts.h"
#include "display/DisplayBase.h"
#include "display/IZarvoDisplayServices.h"

namespace tx = tonelens_texts;
using platform::Point;
using platform::Rect;
using namespace soundkit;

namespace {
// Phases in radians at which the sine reaches an extreme: 3/2 pi and 7/2 pi are two successive
// troughs, 5/2 pi is the crest between them. The model markers are anchored at these three points.
constexpr double kTwoPi = 6.28318530717958;
constexpr double kThreeHalfPi = 4.712388980384685, kFiveHalfPi = 7.853981633974475, kSevenHalfPi = 10.995574287564265;
// 4/7 is 2 pi divided by 7/2 pi. It turns the time from phase zero to the second trough, which is
// 7/4 of a period, back into one period.
constexpr double kOneOverTwoPi = 0.1591549430918955, kFourSevenths = 0.5714285714285714;
constexpr int kLeftKey = 37, kUpKey = 38, kRightKey = 39, kDownKey = 40, kHelpKey = 47;

// The borders count as inside, so a point on an edge shared by two rectangles matches both and the
// order of the caller's tests decides.
bool Inside(const Rect& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }
WString UnitSuffix(const AxisScale& a) { return DisplayBase::FormatText(tx::kTextNameAndUnit, a.unitText.c_str()); }
}  // namespace

// Resets the pointers as well, because drawing, mouse handling and UpdateModelMarkers treat a null
// marker as absent. Calling it again is harmless.
void TonelensDisplay::DeleteMarkers() {
    for (DragHandle** m : {&periodMarker, &amplitudeMarker, &phaseMarker}) {
        delete *m;
        *m = nullptr;
    }
}

// Returns 0 when the model was switched on or off, and 1 when it was already on or a marker could
// not be allocated. The failure case falls through to the hiding path, which deletes the markers
// made so far and leaves the model off.
int TonelensDisplay::ShowModel(bool on) {
    if (on && settings.showModel) return 1;
    if (on) {
        const TonelensOptions& o = settings.options;
        bool failed = false;
        // Overwrites the pointer without freeing it, so the markers must be null whenever
        // showModel is 0; DeleteMarkers on the hiding path provides for that. After one failed
        // allocation the remaining calls do nothing.
        auto make = [&](DragHandle*& m, bool wanted, const uint16_t images[3], int orientation, int side, int ox,
                        int oy) {
            if (!wanted || failed) return;
            m = new (std::nothrow) DragHandle();
            if (!m) {
                failed = true;
                return;
            }
            m->Create(images[0], images[1], images[2], 0, orientation, side, ox, oy, true, surface.window);
            m->Enable();
            m->Show();
        };
        static constexpr uint16_t kPeriod[3] = {202, 209, 208}, kAmplitude[3] = {204, 203, 210},
                                  kPhase[3] = {207, 206, 205};
        make(periodMarker, o.showPeriodMarker, kPeriod, DragHandle::kHorizontal, DragHandle::kRight, 10, 3);
        make(amplitudeMarker, o.showAmplitudeMarker, kAmplitude, DragHandle::kVertical, DragHandle::kAbove, 35, 5);
        make(phaseMarker, o.showPhaseMarker, kPhase, DragHandle::kHorizontal, DragHandle::kRight, 3, 17);
        if (!failed) {
            // Must be set before the next call, since UpdateModelMarkers returns at once while
            // showModel is 0.
            settings.showModel = 1;
            UpdateModelMarkers();
            Invalidate(displayRect);
            return 0;
        }
    }
    settings.showModel = 0;
    DeleteMarkers();
    Invalidate(displayRect);
    return on ? 1 : 0;
}

// Derives marker positions and labels from the model settings and the current axis scales, so it
// has to run after either changes. For f = 100 and phi = 0 the period marker spans the troughs at
// 7.5 ms and 17.5 ms, and the amplitude marker stands at the crest at 12.5 ms, reaching from b up
// to b + A.
void TonelensDisplay::UpdateModelMarkers() {
    if (!settings.showModel) return;
    const double f = settings.modelFrequency, A = settings.modelAmplitude, b = settings.modelOffset,
                 phi = settings.modelPhase;
    const double w = kTwoPi * f, T = 1 / f;
    const int d = int(timeAxis.decimals + 2);
    auto at = [&](double t, double y) { return AxisScale::ValueToPoint(t, y, timeAxis, amplitudeAxis); };
    const TonelensOptions& o = settings.options;
    WString text;
    if (periodMarker && o.showPeriodMarker) {
        const Point p1 = at((kThreeHalfPi - phi) / w, b - A), p2 = at((kSevenHalfPi - phi) / w, b - A);
        periodMarker->SetLine(p1.x, p1.y, p2.x, p2.y);
        if (o.periodLabelAsFrequency) {
            text.SetDouble(f, 0, false);
            periodMarker->SetLabel(text + UnitSuffix(frequencyAxis));
        } else {
            text.SetDouble(T, d, false);
            periodMarker->SetLabel(text + UnitSuffix(timeAxis));
        }
    }
    if (amplitudeMarker && o.showAmplitudeMarker) {
        const double t3 = (kFiveHalfPi - phi) / w;
        const Point p1 = at(t3, b), p2 = at(t3, b + A);
        amplitudeMarker->SetLine(p1.x, p1.y, p2.x, p2.y);
        // Smaller amplitudes get more decimals so that the label does not round to zero: 0.05 is
        // shown with two, 0.005 with three.
        text.SetDouble(A, A < 0.01 ? 3 : A < 0.1 ? 2 : 1, false);
        amplitudeMarker->SetLabel(text);
    }
    if (phaseMarker && o.showPhaseMarker) {
        // Runs along the trough level from time zero to the point where the model's phase is zero,
        // its rising crossing of b.
        const Point p1 = at(0, b - A), p2 = at(-phi / w, b - A);
        phaseMarker->SetLine(p1.x, p1.y, p2.x, p2.y);
        // The same time as -phi / w, the marker's end point. With phi = -pi/2 and f = 100 it is a
        // quarter period, 2.5 ms. For a phase of zero or above it is not positive and the label is
        // hidden.
        const double shift = -phi * kOneOverTwoPi * T;
        text.SetDouble(shift, d, false);
        phaseMarker->SetLabel(text + timeAxis.unitText);
        phaseMarker->ShowLabel(shift > 0);
    }
}

// Kind 1 draws the sine with its offset line and markers on the waveform; other values draw a
// single line at the model frequency on the spectrum. Both paths end with the normal draw style
// selected again, so later drawing does not inherit the inverting one.
void TonelensDisplay::DrawModel(int kind) {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc) return;
    const double f = settings.modelFrequency, A = settings.modelAmplitude, b = settings.modelOffset,
                 phi = settings.modelPhase;
    if (kind == 1) {
        const int width = std::max(1, int(waveformRect.right - waveformRect.left));
        // Time covered by one pixel column, which gives one curve point per pixel. A span of 0.1 s
        // over 500 pixels gives 0.2 ms. The width is at least 1 to avoid dividing by zero.
        const double s = timeAxis.span / width;
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
        surface.SelectLineColor(DrawSurface::SharedColor(ColorBlack));
        surface.SetPenWidth(1);
        double phase = phi;
        Point p = AxisScale::ValueToPoint(0, A * std::sin(phase) + b, timeAxis, amplitudeAxis);
        dc->MoveTo(p.x, p.y);
        // The test for s > 0 prevents an endless loop when the axis span is zero. The phase is
        // advanced by a constant step; at f = 50 and s = 0.2 ms that is about 0.063 rad, or 100
        // points per period.
        for (double t = s; s > 0 && t < timeAxis.maximum; t += s) {
            phase += kTwoPi * f * s;
            p = AxisScale::ValueToPoint(t, A * std::sin(phase) + b, timeAxis, amplitudeAxis);
            dc->LineTo(p.x, p.y);
        }
        const int yb = AxisScale::ValueToY(b, amplitudeAxis);
        dc->MoveTo(waveformRect.left, yb);
        dc->LineTo(waveformRect.right, yb);
        surface.ApplyAppearance(15);
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleInvertDotted));
        if (periodMarker) periodMarker->Draw(*dc);
        if (amplitudeMarker) amplitudeMarker->Draw(*dc);
        if (phaseMarker) {
            // Joins the phase marker's drag point to the offset line with a vertical stroke, so
            // the shift can be read where the curve crosses b.
            Point at{};
            phaseMarker->GetDragPosition(&at);
            dc->MoveTo(at.x, at.y);
            dc->LineTo(at.x, yb);
            phaseMarker->Draw(*dc);
        }
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
        return;
    }
    surface.ApplyAppearance(15);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleInvert));
    double a = A;
    if (settings.options.normalizeSpectrum) {
        const double* shown = ShownSpectrum();
        double peak = 1;
        if (shown && ShownSpectrumFill() > 0) {
            // Element 0 of the spectrum holds the index of the peak bin, not a magnitude. It is
            // clamped to the buffer before use. An index of 0 reads a zero here, so the peak stays
            // 1 and nothing is scaled.
            const int k = std::clamp(int(shown[0]), 0, kTonelensBufferLength - 1);
            if (shown[k] != 0) peak = shown[k];
        }
        // Scales the model like the normalized spectrum and caps it at full height: A = 2 with a
        // peak of 4 gives 0.5, while A = 6 gives 1.
        a = std::min(A / peak, 1.0);
    }
    const Point from = AxisScale::ValueToPoint(f, 0, frequencyAxis, magnitudeAxis);
    Point to = AxisScale::ValueToPoint(f, a, frequencyAxis, magnitudeAxis);
    // Pixel y grows downward, so a smaller value lies above the plot and is cut at its top edge. A
    // frequency outside the plot horizontally is not drawn, and its label is dropped too.
    if (to.y < spectrumRect.top) to.y = spectrumRect.top;
    if (to.x >= spectrumRect.left && to.x <= spectrumRect.right) {
        dc->MoveTo(from.x, from.y);
        dc->LineTo(to.x, to.y);
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
        surface.ApplyAppearance(15);
        WString text;
        text.SetDouble(f, int(frequencyAxis.decimals), false);
        text += UnitSuffix(frequencyAxis);
        const std::u16string_view s(text.c_str(), size_t(text.GetLength()));
        const int w = surface.GetTextWidth(s);
        const int y = std::max(to.y, int(spectrumRect.top) + surface.GetFontHeight() + 3);
        // The label sits 5 pixels right of the line unless it would cross the right edge, in which
        // case it moves to the left. With the edge at 500, the line at 480 and a text width of 40,
        // 525 is too far, so x becomes 435.
        const int x = to.x + 5 + w > spectrumRect.right ? to.x - 5 - w : to.x + 5;
        dc->SetBkMode(platform::gui::TRANSPARENT);
        dc->SetTextColor(DrawSurface::SharedColor(ColorBlack).color);
        dc->MoveTo(x, y);
        if (DrawSurface::IsRightToLeft())
            dc->ExtTextOut(x, y, platform::gui::ETO_RTLREADING, nullptr, s);
        else
            dc->TextOut(x, y, s);
    }
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
}

// Uses the drag state left by MouseButton to stretch axes, then picks the cursor, lets the markers
// change the model and finally passes the move to the buttons. The device context stays locked
// throughout.
TonelensDisplay::HRESULT TonelensDisplay::MouseMove(int32_t keyFlags, int32_t x, int32_t y) {
    surface.LockDC();
    if (runButton) runButton->MouseMove(keyFlags, x, y);
    double m = 0;
    // DragScale yields the new axis limit from the pointer, the origin and the value grasped at
    // the press. The axis pointer tells which setter receives it. Markers are placed in pixels, so
    // they must be recomputed after a scale change.
    if (dragX && dragXAxis && AxisScale::DragScale(x, y, dragOrigin.x, dragOrigin.y, dragStartX, *dragXAxis, &m)) {
        if (dragXAxis == &timeAxis) SetTimeWindow(m);
        if (dragXAxis == &frequencyAxis) SetFrequencyMax(m);
        UpdateModelMarkers();
    }
    if (dragY && dragYAxis && AxisScale::DragScale(x, y, dragOrigin.x, dragOrigin.y, dragStartY, *dragYAxis, &m)) {
        if (dragYAxis == &amplitudeAxis) SetAmplitudeRange(m);
        if (dragYAxis == &magnitudeAxis) SetMagnitudeMax(m);
        UpdateModelMarkers();
    }
    const TonelensOptions& o = settings.options;
    // Time and frequency axes are tested first, so a point that also lies in a vertical axis gets
    // the horizontal sizing cursor. During a corner drag of both axes the cursor is left as it is.
    if (!(dragX && dragY)) {
        int cursor = kArrowCursor;
        if ((o.waveformAxesDraggable && Inside(timeAxis.rect, x, y)) ||
            (o.spectrumAxesDraggable && Inside(frequencyAxis.rect, x, y)))
            cursor = kSizeWECursor;
        else if ((o.waveformAxesDraggable && Inside(amplitudeAxis.rect, x, y)) ||
                 (o.spectrumAxesDraggable && Inside(magnitudeAxis.rect, x, y)))
            cursor = kSizeNSCursor;
        SetCursorShape(cursor);
    }
    if (settings.showModel) {
        // Gives the handle the move and reports its new drag position in p. Returns false, leaving
        // p untouched, if the marker is absent or did not respond.
        auto moved = [&](DragHandle* h, Point* p) {
            if (!h || !h->MouseMove(keyFlags, x, y)) return false;
            h->GetDragPosition(p);
            return true;
        };
        bool changed = false;
        Point p{};
        // The old position has to be read before moved() shifts the handle; the comma operator
        // guarantees that order. The difference supplies the vertical part of the drag.
        if (Point before{}; phaseMarker && (phaseMarker->GetDragPosition(&before), moved(phaseMarker, &p))) {
            const double t = AxisScale::XToValue(p.x, timeAxis);
            // Inverts the marker's end point t = -phi / w: at f = 100, dragging to 2.5 ms gives
            // -pi/2. Positions at or left of time zero set the phase to 0.
            settings.modelPhase = t > 0 ? -kTwoPi * settings.modelFrequency * t : 0;
            // Vertical movement shifts the offset. Upward motion lowers y, hence before minus
            // after: 10 pixels up at a scale of 20 pixels per unit adds 0.5.
            if (amplitudeAxis.scale != 0) settings.modelOffset += (before.y - p.y) / amplitudeAxis.scale;
            changed = true;
        }
        if (moved(periodMarker, &p)) {
            const double t = AxisScale::XToValue(p.x, timeAxis);
            const double f = settings.modelFrequency;
            // Solves the second trough's position for the frequency, using the old frequency to
            // turn the phase into time. With phi = 0, dragging that end from 17.5 ms to 35 ms
            // takes f from 100 to 50.
            const double f2 = 1 / ((t + settings.modelPhase / (kTwoPi * f)) * kFourSevenths);
            // A drag too far left would give an infinite or negative frequency. The old one is
            // then kept, and the update below puts the marker back in its place.
            if (std::isfinite(f2) && f2 > 0) settings.modelFrequency = f2;
            changed = true;
        }
        if (moved(amplitudeMarker, &p)) {
            // The handle's end stands at b + A, so the offset is subtracted. Dragging below the
            // offset line gives 0 rather than a negative amplitude.
            settings.modelAmplitude = std::max(0.0, AxisScale::YToValue(p.y, amplitudeAxis) - settings.modelOffset);
            changed = true;
        }
        if (changed) {
            UpdateModelMarkers();
            if (o.showSpectrum) Invalidate(spectrumRect);
            Invalidate(waveformRect);
        }
    }
    if (o.showFrequencyRangeButtons)
        for (ImageButton* b : frequencyRangeButtons)
            if (b) b->MouseMove(keyFlags, x, y);
    if (o.showTimeRangeButtons)
        for (ImageButton* b : timeRangeButtons)
            if (b) b->MouseMove(keyFlags, x, y);
    if (o.showButtons)
        for (ImageButton* b : {modelButton, exportButton})
            if (b) b->MouseMove(keyFlags, x, y);
    surface.UnlockDC();
    return 0;
}

// Offers the event to the run button, the markers, the axes and the other buttons in that order.
// Press and release both come through here, and either ends an axis drag in progress.
TonelensDisplay::HRESULT TonelensDisplay::MouseButton(int32_t button, int32_t down, int32_t keyFlags, int32_t x,
                                                      int32_t y) {
    surface.LockDC();
    dragX = dragY = false;
    if (runButton && runButton->MouseButton(button, down, keyFlags, x, y) && services)
        services->SetSampleRate(runButton->IsDown() ? -1.0 : 0.0);
    if (settings.showModel) {
        for (DragHandle* m : {periodMarker, amplitudeMarker, phaseMarker}) {
            if (!m) continue;
            // The marker receives the event even when the pointer is off it, so that it can notice
            // a release elsewhere. A marker under the pointer then consumes the event, and nothing
            // beneath it reacts. This early return needs its own unlock.
            m->MouseButton(button, down, keyFlags, x, y);
            if (m->HitTest(x, y)) {
                surface.UnlockDC();
                return 0;
            }
        }
    }
    const TonelensOptions& o = settings.options;
    if (down == 1) {
        dragXAxis = dragYAxis = nullptr;
        if (o.showWaveform && o.waveformAxesDraggable) {
            if (Inside(timeAxis.rect, x, y)) dragX = true;
            if (Inside(amplitudeAxis.rect, x, y)) dragY = true;
            // Both axes are stored even if one is being dragged, because computing the origin
            // needs the pair. dragX and dragY say which of them actually move; a press where the
            // two overlap sets both.
            if (dragX || dragY) dragXAxis = &timeAxis, dragYAxis = &amplitudeAxis;
        }
        // The spectrum axes are tried after the waveform axes and only if those did not claim the
        // press.
        if (!dragY && !dragXAxis && o.showSpectrum && o.spectrumAxesDraggable) {
            if (Inside(frequencyAxis.rect, x, y)) dragX = true;
            if (Inside(magnitudeAxis.rect, x, y)) dragY = true;
            if (dragX || dragY) dragXAxis = &frequencyAxis, dragYAxis = &magnitudeAxis;
        }
        if (dragXAxis) {
            // Fixes the pixel position of the value origin and the values under the pointer.
            // MouseMove measures the stretch against these, so they must stay constant during the
            // drag.
            dragOrigin = AxisScale::ValueToPoint(0, 0, *dragXAxis, *dragYAxis);
            dragStartY = AxisScale::YToValue(y, *dragYAxis);
            dragStartX = AxisScale::XToValue(x, *dragXAxis);
        }
    }
    // The button's index selects the preset, so both arrays must keep the same order. The first
    // button that responds ends the search, which keeps one event from applying two ranges.
    auto group = [&](ImageButton* const g[3], const double presets[3], bool time) {
        for (int i = 0; i < 3; ++i)
            if (g[i] && g[i]->MouseButton(button, down, keyFlags, x, y)) {
                if (time)
                    SetTimeWindow(presets[i]);
                else
                    SetFrequencyMax(presets[i]);
                break;
            }
    };
    if (o.showFrequencyRangeButtons) group(frequencyRangeButtons, kFrequencyPresets, false);
    if (o.showTimeRangeButtons) group(timeRangeButtons, kTimePresets, true);
    if (o.showButtons) {
        if (modelButton && modelButton->MouseButton(button, down, keyFlags, x, y)) ShowModel(modelButton->IsDown());
        // The press is excluded, so that one click does not export twice.
        if (exportButton && exportButton->MouseButton(button, down, keyFlags, x, y) && down != 1) ExportShownData();
    }
    surface.UnlockDC();
    return 0;
}

TonelensDisplay::HRESULT TonelensDisplay::MouseDoubleClick(int32_t keyFlags, int32_t x, int32_t y) {
    if (keyFlags & 0x40) return 0;
    EditSettings(Inside(waveformRect, x, y)   ? kWaveformPage
                 : Inside(spectrumRect, x, y) ? kSpectrumPage
                                              : kGeneralPage);
    return 0;
}

// With the model shown, the arrows change frequency and amplitude, or phase and offset with shift
// held; otherwise they scale the axes. The factors 1.1 and 0.9 are not inverses: 1000 is raised to
// 1100, and the opposite key then asks for 990.
TonelensDisplay::HRESULT TonelensDisplay::KeyDown(int32_t key, int32_t, int32_t keyFlags) {
    surface.LockDC();
    const bool shift = (keyFlags & 4) != 0, model = settings.showModel != 0;
    // Offset and amplitude steps are a tenth of the axis maximum, so they follow the zoom: 0.5 at
    // a maximum of 5.
    const double r = amplitudeAxis.maximum;
    TonelensSettings& s = settings;
    switch (key) {
        case kLeftKey:
            if (model)
                (shift ? s.modelPhase -= 0.1 : s.modelFrequency -= 5);
            else
                SetFrequencyMax(frequencyAxis.maximum * 1.1), SetTimeWindow(timeAxis.maximum * 1.1);
            break;
        case kRightKey:
            if (model)
                (shift ? s.modelPhase += 0.1 : s.modelFrequency += 1);
            else
                SetFrequencyMax(frequencyAxis.maximum * 0.9), SetTimeWindow(timeAxis.maximum * 0.9);
            break;
        case kUpKey:
            if (model)
                (shift ? s.modelOffset += 0.1 * r : s.modelAmplitude += 0.1 * r);
            else
                SetMagnitudeMax(magnitudeAxis.maximum * 0.9), SetAmplitudeRange(amplitudeAxis.maximum * 0.9);
            break;
        case kDownKey:
            if (model)
                (shift ? s.modelOffset -= 0.1 * r : s.modelAmplitude -= 0.1 * r);
            else
                SetMagnitudeMax(magnitudeAxis.maximum * 1.1), SetAmplitudeRange(amplitudeAxis.maximum * 1.1);
            break;
        case kHelpKey: ShowHelp(); break;
        default: break;
    }
    // Runs for keys the switch ignores as well, and covers the whole display because the axes and
    // the model affect both plots.
    Rect area = displayRect;
    SetRect(&area);
    Invalidate(displayRect);
    surface.UnlockDC();
    return 0;
}

// Creates a data source for each visible plot and then sends its samples. Samples carry no source
// identifier, so one set must be finished before the next source is created. Returns false without
// services or when a source cannot be created; a spectrum exported before a waveform failure is
// not withdrawn. With both plots hidden it returns true and creates nothing.
bool TonelensDisplay::ExportShownData() {
    if (!services) return false;
    auto add = [&](double a, double b) {
        SampleRecord sample{};
        sample.valueCount = 2;
        sample.values[0] = a;
        sample.values[1] = b;
        services->AddGeneratedSample(&sample);
    };
    auto describe = [](ChannelMeasurementInfo& m, const AxisScale& axis, double high, double low, double resolution,
                       int kind) {
        CopyText(m.name, axis.name.c_str());
        CopyText(m.units, axis.unitText.c_str());
        m.upperLimit = high;
        m.lowerLimit = low;
        m.resolution = resolution;
        m.kind = kind;
    };
    const TonelensOptions& o = settings.options;
    if (o.showSpectrum) {
        ChannelSensorInfo d{};
        CopyText(d.name, DisplayBase::LoadText(tx::kTextSpectrumSourceName).c_str());
        CopyText(d.description, DisplayBase::LoadText(tx::kTextSpectrumDescription).c_str());
        d.dimensionCount = 2;
        ChannelMeasurementInfo m[2]{};
        describe(m[0], frequencyAxis, frequencyAxis.maximum, frequencyAxis.minimum, 0.01, 3);
        describe(m[1], magnitudeAxis, magnitudeAxis.maximum, magnitudeAxis.minimum, 0.01, 0);
        if (services->CreateDataSource(&d, m) != 0) return false;
        const int P = settings.spectrumValid ? settings.spectrumCount : 0;
        const double* B = ShownSpectrum();
        // Without a valid spectrum the source has already been created and simply stays empty.
        if (P > 0 && B) {
            // Bin width: half the sampling rate divided over the bins. A rate of 1000 with 500
            // bins gives 1 Hz.
            const double df = settings.spectrumRate * 0.5 / P;
            double divisor = 1;
            if (o.normalizeSpectrum) {
                const double peak = B[std::clamp(int(B[0]), 0, kTonelensBufferLength - 1)];
                // A zero peak leaves the divisor at 1, which avoids dividing by zero for a silent
                // signal.
                if (peak != 0) divisor = peak;
            }
            // Starts at 1 because element 0 holds the peak index. Frequencies are bin centres:
            // with 1 Hz bins the first value is at 0.5 Hz, and the last of 500 at 498.5 Hz.
            for (int i = 1; i <= P - 1; ++i) add(i * df - df / 2, B[i] / divisor);
        }
    }
    if (o.showWaveform) {
        ChannelSensorInfo d{};
        CopyText(d.name, DisplayBase::LoadText(tx::kTextWaveformSourceName).c_str());
        CopyText(d.description, DisplayBase::LoadText(tx::kTextWaveformDescription).c_str());
        d.dimensionCount = 2;
        ChannelMeasurementInfo m[2]{};
        describe(m[0], timeAxis, timeAxis.maximum, timeAxis.minimum, settings.sampleInterval, 1);
        describe(m[1], amplitudeAxis, amplitudeAxis.maximum, amplitudeAxis.minimum, 0.01, 0);
        if (services->CreateDataSource(&d, m) != 0) return false;
        const int n = ShownWaveformCount();
        const WaveformPoint* w = ShownWaveform();
        if (n > 0 && w) {
            // Exported times count from the first shown sample, so the set starts at zero.
            const double t0 = w[0].time;
            // Tests the previous sample's time, so the first point at or past the axis end is
            // still exported and the curve reaches the edge. With a maximum of 0.1 and points 0.04
            // apart, 0.12 is included and 0.16 is not. The check for i == 0 avoids reading before
            // the array.
            for (int i = 0; i < n && (i == 0 || w[i - 1].time - t0 < timeAxis.maximum); ++i)
                add(w[i].time - t0, w[i].value);
        }
    }
    return true;
}
