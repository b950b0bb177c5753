// Tonelens's layout and painting: the start/stop button at the left, the waveform plot above the spectrum
// plot with their axis bands and range buttons, the panel of the two control buttons at the top right, and
// the four range setters every change of range passes through.
#include <algorithm>
#include <cmath>
#include <new>

#include "TonelensDisplay.h"
#include "TonelensTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "display/DisplayBase.h"

namespace tx = tonelens_texts;
using platform::Point;
using platform::Rect;
using namespace soundkit;

// Seconds here, hertz in the next array. Buttons are matched to a range with ==, and SetTimeWindow
// matches its fixed ticks the same way, so a preset changed here must be changed to the same
// literal in that table.
const double TonelensDisplay::kTimePresets[3] = {0.001, 0.005, 0.01};
const double TonelensDisplay::kFrequencyPresets[3] = {5000, 10000, 20000};

namespace {
// Per button of a range group: down, up, hover.
constexpr uint16_t kRangeImages[3][3] = {{218, 217, 224}, {221, 220, 219}, {216, 223, 222}};

// A negative amount shrinks the rectangle, as the hint text in Draw uses it.
Rect Grown(const Rect& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }
// The smallest rectangle around both. An empty one still counts as a point: uniting with {0, 0, 0,
// 0} would stretch the result to the origin.
Rect Unite(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
int RectW(const Rect& r) { return r.right - r.left; }
int RectH(const Rect& r) { return r.bottom - r.top; }

// Text with its baseline's left end at (x, y), right to left when the host reads that way.
void TextAt(platform::gui::DeviceContext& dc, int x, int y, const WString& text) {
    const std::u16string_view s(text.c_str(), size_t(text.GetLength()));
    dc.SetBkMode(platform::gui::TRANSPARENT);
    dc.MoveTo(x, y);
    if (DrawSurface::IsRightToLeft())
        dc.ExtTextOut(x, y, platform::gui::ETO_RTLREADING, nullptr, s);
    else
        dc.TextOut(x, y, s);
}
}  // namespace

// ---- Button groups ---------------------------------------------------------------------------------------------

bool TonelensDisplay::MakeRangeGroup(ImageButton* group[3]) {
    for (int i = 0; i < 3; ++i) {
        group[i] = new (std::nothrow) ImageButton();
        // The buttons made so far stay in the array. The callers pass it to DeleteGroup, which
        // frees them and clears the slots.
        if (!group[i]) return false;
        group[i]->Create(kRangeImages[i][0], kRangeImages[i][1], kRangeImages[i][2], 0, true,
                         ImageButton::kToggleOnRelease, surface.window);
    }
    return true;
}

void TonelensDisplay::DeleteGroup(ImageButton* group[3]) {
    for (int i = 0; i < 3; ++i) {
        delete group[i];
        // Slot 0 also tells the Show functions whether the group exists. Left dangling, it would
        // make them report the group as present and the painting use a deleted button.
        group[i] = nullptr;
    }
}

int TonelensDisplay::ShowFrequencyRangeButtons(bool on) {
    if (on && frequencyRangeButtons[0]) return 1;
    if (on && MakeRangeGroup(frequencyRangeButtons)) {
        for (ImageButton* b : frequencyRangeButtons) b->Show();
        // Only a provisional place. The final one depends on the axis bands and comes with the
        // next SetRect.
        PlaceRangeButtons(0, displayRect.left, displayRect.top);
        return 0;
    }
    // Reached both when hiding and when creation failed halfway. Deleting is right for both, and
    // only the return value tells them apart.
    DeleteGroup(frequencyRangeButtons);
    return on ? 1 : 0;
}

int TonelensDisplay::ShowTimeRangeButtons(bool on) {
    if (on && timeRangeButtons[0]) return 1;
    if (on && MakeRangeGroup(timeRangeButtons)) {
        for (ImageButton* b : timeRangeButtons) b->Show();
        PlaceRangeButtons(1, displayRect.left, displayRect.top);
        return 0;
    }
    DeleteGroup(timeRangeButtons);
    return on ? 1 : 0;
}

int TonelensDisplay::ShowPanelButtons(bool on) {
    // Testing one button is enough, because the function ends with either both buttons or neither.
    if (on && modelButton) return 1;
    if (on) {
        modelButton = new (std::nothrow) ImageButton();
        if (modelButton) modelButton->Create(229, 230, 231, 0, true, ImageButton::kToggleOnRelease, surface.window);
        exportButton = new (std::nothrow) ImageButton();
        if (exportButton) exportButton->Create(226, 227, 228, 0, true, ImageButton::kPush, surface.window);
        if (modelButton && exportButton) {
            // The button is new and knows nothing of the model's state, so it takes over the
            // setting before it is shown.
            modelButton->SetDown(settings.showModel != 0);
            PlacePanelButtons(10, 10);
            modelButton->Show();
            exportButton->Show();
            return 0;
        }
    }
    // Also cleans up a pair of which only one button could be created; deleting the null one does
    // nothing.
    delete modelButton;
    delete exportButton;
    modelButton = exportButton = nullptr;
    return on ? 1 : 0;
}

Point TonelensDisplay::GetPanelButtonSize() const {
    // The minimum of 10 by 10 also stands for the size when there are no buttons.
    int w = 10, h = 10;
    for (const ImageButton* b : {modelButton, exportButton})
        if (b) w = std::max(w, RectW(b->Area())), h = std::max(h, RectH(b->Area()));
    return {w, h};
}

void TonelensDisplay::PlacePanelButtons(int x, int y) {
    // Both buttons are centred on the middle of the wider one. At x = 100 with widths 30 and 20
    // the centre is 115, so the model button starts at 100 and the export button at 105, 3 pixels
    // below the first.
    const int c = x + GetPanelButtonSize().x / 2;
    if (modelButton) modelButton->SetPosition(c - RectW(modelButton->Area()) / 2, y);
    const int below = modelButton ? y + RectH(modelButton->Area()) + 3 : y;
    if (exportButton) exportButton->SetPosition(c - RectW(exportButton->Area()) / 2, below);
}

Rect TonelensDisplay::GetPanelRect() const {
    // Starts inside out, with left and right as well as top and bottom exchanged, so that the
    // first button inside the display replaces all four edges. This works only for buttons that
    // lie within displayRect.
    Rect r{displayRect.right, displayRect.bottom, displayRect.left, displayRect.top};
    for (const ImageButton* b : {modelButton, exportButton})
        if (b) r = Unite(r, b->Area());
    return r;
}

void TonelensDisplay::PlaceRangeButtons(int group, int x, int y) {
    ImageButton* const* g = group == 0 ? frequencyRangeButtons : timeRangeButtons;
    for (int i = 0; i < 3; ++i)
        if (g[i]) {
            g[i]->SetPosition(x, y);
            // Each button starts where the one above ends. A missing button takes no room.
            y = g[i]->Bottom();
        }
}

Rect TonelensDisplay::GetRangeGroupRect(int group) const {
    ImageButton* const* g = group == 0 ? frequencyRangeButtons : timeRangeButtons;
    Rect r{0, 0, 0, 0};
    bool any = false;
    // The first button is taken as it is, because uniting it with the zero rectangle would pull in
    // the origin. Without buttons the result is empty and has width 0.
    for (int i = 0; i < 3; ++i)
        if (g[i]) r = any ? Unite(r, g[i]->Area()) : g[i]->Area(), any = true;
    return r;
}

// ---- Layout ----------------------------------------------------------------------------------------------------

TonelensDisplay::HRESULT TonelensDisplay::SetRect(Rect* area) {
    if (!area) return 0;
    // Stored before anything is placed, because GetPanelRect measures against it.
    displayRect = *area;
    surface.LockDC();
    const Rect a = *area;
    // The margins of 1.5 percent serve again as gaps between the plots and beside the panel. An
    // area of 550 by 300 gives mx = 8 and my = 4, both rounded down.
    const int mx = int(RectW(a) * 0.015), my = int(RectH(a) * 0.015);
    const int left = PlotGeometry::FractionToX(0.015, a), right = PlotGeometry::FractionToX(0.985, a);
    const int top = PlotGeometry::FractionToY(0.015, a), bottom = PlotGeometry::FractionToY(0.985, a);
    // Depth of the horizontal band and width of the vertical one. The horizontal band holds two
    // text lines, tick labels and title: a font height of 15 gives 2 * 15 + 7 = 37 and 15 + 14 =
    // 29. The starting values remain when the host reports no height.
    int bx = 38, by = 30;
    if (IZarvoAppearanceServices* ap = DrawSurface::GetAppearanceServices()) {
        int16_t h = 0;
        if (ap->GetFontHeight(15, &h) == 0 && h > 0) bx = 2 * h + 7, by = h + 14;
    }
    // All buttons are first brought inside the new area. GetPanelRect below would otherwise
    // measure too wide a panel if its buttons still stood at their places in the old area.
    PlacePanelButtons(left, top);
    PlaceRangeButtons(0, left, top);
    PlaceRangeButtons(1, left, top);
    int plotLeft = left;
    if (runButton) {
        const Rect b = runButton->Area();
        runButton->SetPosition(left, PlotGeometry::Midpoint(top, bottom) - RectH(b) / 2);
        runButtonRect = runButton->Area();
        plotLeft = left + RectW(b) + 3;
    }
    Rect P{plotLeft, top, right, bottom};
    if (settings.options.showButtons) {
        const Rect panel = GetPanelRect();
        const int w = RectW(panel);
        // Measured, moved to the right edge, then measured again: the width decides the place, and
        // panelRect must hold the final one. The plots end mx pixels before it.
        PlacePanelButtons(right - w, top);
        panelRect = GetPanelRect();
        P.right = right - mx - w;
    }
    waveformRect = spectrumRect = P;
    const TonelensOptions& o = settings.options;
    if (o.showSpectrum && o.showWaveform) {
        // Each plot gives up my pixels at the middle, so the gap between them is 2 * my.
        const int m = PlotGeometry::Midpoint(top, bottom);
        waveformRect.bottom = m - my;
        spectrumRect.top = m + my;
    }
    // One plot's bands: the horizontal axis below it, the vertical one at its left, the range buttons
    // left of the vertical band.
    auto lay = [&](Rect& plot, AxisScale& h, AxisScale& v, bool buttons, int group, bool showH, bool showV) {
        // The order matters from here on. The range buttons move the left edge, the horizontal
        // band is cut off the bottom, and the vertical band then takes its height from what is
        // left of the plot.
        h.rect = v.rect = plot;
        if (buttons) plot.left = P.left + RectW(GetRangeGroupRect(group)) + 3;
        if (showH) {
            h.rect = {plot.left, plot.bottom - bx, plot.right, plot.bottom};
            plot.bottom = h.rect.top - 3;
        }
        if (showV) {
            // The range buttons may already have made enough room. With P.left = 60 and by = 30,
            // buttons 40 wide put the plot at 103 and the vertical band at 60 to 100. Without
            // buttons the plot moves to 93 and the band is 60 to 90. The horizontal band moves
            // along so that its ticks stay under the plot.
            if (P.left + by + 3 > plot.left) plot.left = h.rect.left = P.left + by + 3;
            v.rect = {buttons ? P.left : plot.left - 3 - by, plot.top, plot.left - 3, plot.bottom};
        } else {
            v.rect = plot;
        }
        // A hidden axis still scales the trace, so it takes the plot's own rectangle. This comes
        // last, when the plot's left edge is final.
        if (!showH) h.rect = plot;
    };
    lay(spectrumRect, frequencyAxis, magnitudeAxis, o.showFrequencyRangeButtons && frequencyRangeButtons[0], 0,
        o.showFrequencyAxis, o.showMagnitudeAxis);
    lay(waveformRect, timeAxis, amplitudeAxis, o.showTimeRangeButtons && timeRangeButtons[0], 1, o.showTimeAxis,
        o.showAmplitudeAxis);
    // The buttons stand beside the horizontal band and below the vertical one, so they can be
    // placed only after lay has set the bands.
    if (o.showFrequencyRangeButtons) PlaceRangeButtons(0, P.left, frequencyAxis.rect.top + 3);
    if (o.showTimeRangeButtons) PlaceRangeButtons(1, P.left, timeAxis.rect.top + 3);
    // The scales are in pixels per unit and therefore wait until all rectangles are final.
    for (AxisScale* axis : {&amplitudeAxis, &timeAxis, &magnitudeAxis, &frequencyAxis}) RecomputeAxis(axis);
    surface.UnlockDC();
    return 0;
}

void TonelensDisplay::RecomputeAxis(AxisScale* axis) {
    axis->span = axis->maximum - axis->minimum;
    const int pixels = axis->horizontal ? RectW(axis->rect) : RectH(axis->rect);
    // An empty range gets scale 0 instead of a division by zero.
    axis->scale = axis->span != 0 ? pixels / axis->span : 0;
    surface.ComputeAxisTicks(*axis, 15, surface.CurrentDC());
    // The markers sit at positions worked out from the scales, so each new scale has to move them.
    UpdateModelMarkers();
}

// ---- Range setters ---------------------------------------------------------------------------------------------

void TonelensDisplay::PressRangeGroup(ImageButton* const group[3], const double presets[3], double value) {
    for (int i = 0; i < 3; ++i)
        if (group[i]) group[i]->SetDown(presets[i] == value);
}

void TonelensDisplay::SetTimeWindow(double x) {
    AxisScale& a = timeAxis;
    a.maximum = x;
    // The window begins 2 percent before zero, which keeps the line at time 0 clear of the plot's
    // left edge. For x = 0.01 the span is 0.0102 s, and a band 510 pixels wide gets 50000 pixels
    // per second.
    a.minimum = -0.02 * x;
    a.span = 1.02 * x;
    a.scale = a.span != 0 ? RectW(a.rect) / a.span : 0;
    if (settings.options.showTimeRangeButtons) PressRangeGroup(timeRangeButtons, kTimePresets, x);
    // The three presets have fixed ticks; any other window gets computed ones.
    struct Fixed {
        double window;
        int ticks;
        double first, step;
        int decimals;
    };
    // The tick count is the number of steps, so one tick more is drawn. A window of 0.005 has 6
    // steps of 0.001 from -0.001 and ends exactly at 0.005. The first tick lies left of the axis
    // minimum and gets no label. The shortest window needs four decimals to write 0.0005.
    static constexpr Fixed kFixed[] = {
        {0.01, 3, -0.005, 0.005, 3}, {0.001, 3, -0.0005, 0.0005, 4}, {0.005, 6, -0.001, 0.001, 3}};
    bool fixed = false;
    for (const Fixed& f : kFixed)
        if (x == f.window) {
            a.tickCount = f.ticks, a.firstTick = f.first, a.tickStep = f.step, a.minorDivisions = 5;
            a.decimals = f.decimals, a.exponentFlag = false;
            fixed = true;
        }
    if (!fixed) {
        // A preset chosen earlier has cleared the flag, so it must be set again here.
        a.exponentFlag = true;
        surface.ComputeAxisTicks(a, 15, surface.CurrentDC());
    }
    UpdateModelMarkers();
    // The plot and its band are invalidated separately, since the band lies outside the plot's
    // rectangle and Draw paints only what meets the invalid area.
    Invalidate(waveformRect);
    Invalidate(a.rect);
}

void TonelensDisplay::SetFrequencyMax(double x) {
    AxisScale& a = frequencyAxis;
    a.maximum = x;
    a.minimum = -0.02 * x;
    a.span = a.maximum - a.minimum;
    a.scale = a.span != 0 ? RectW(a.rect) / a.span : 0;
    surface.ComputeAxisTicks(a, 15, surface.CurrentDC());
    if (settings.options.showFrequencyRangeButtons) PressRangeGroup(frequencyRangeButtons, kFrequencyPresets, x);
    Invalidate(spectrumRect);
    Invalidate(a.rect);
}

void TonelensDisplay::SetAmplitudeRange(double x) {
    AxisScale& a = amplitudeAxis;
    // Symmetric about zero because the trace is drawn relative to the trigger level. A range of 2
    // gives a span of 4.
    a.minimum = -x;
    a.maximum = x;
    a.span = 2 * x;
    a.exponentFlag = true;
    a.scale = a.span != 0 ? RectH(a.rect) / a.span : 0;
    surface.ComputeAxisTicks(a, 15, surface.CurrentDC());
    UpdateModelMarkers();
    Invalidate(waveformRect);
    Invalidate(a.rect);
}

void TonelensDisplay::SetMagnitudeMax(double x) {
    AxisScale& a = magnitudeAxis;
    a.minimum = 0;
    a.maximum = x;
    a.span = x;
    a.exponentFlag = true;
    a.scale = a.span != 0 ? RectH(a.rect) / a.span : 0;
    surface.ComputeAxisTicks(a, 15, surface.CurrentDC());
    Invalidate(spectrumRect);
    Invalidate(a.rect);
}

// ---- Painting --------------------------------------------------------------------------------------------------

TonelensDisplay::HRESULT TonelensDisplay::Draw(Rect* area) {
    // Without an area the whole display is painted.
    const Rect U = area ? *area : displayRect;
    surface.LockDC();
    if (!surface.mappingActive) surface.PaintOffscreenIfNeeded(true, &U);
    // Asked for only after the step above, so that painting goes to the context that is current
    // from then on.
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc) {
        surface.UnlockDC();
        return 0;
    }
    const int saved = dc->SaveDC();
    auto clipTo = [&](const Rect& r) { surface.ClipToRectInside(U, r); };
    // Only what reaches into the invalid area is drawn (a finished frame repaints its plot alone).
    auto meets = [&](const Rect& r) {
        // Touching edges count as meeting, so a rectangle that only borders on the invalid area is
        // drawn too.
        return r.left <= U.right && U.left <= r.right && r.top <= U.bottom && U.top <= r.bottom;
    };
    auto drawButton = [&](ImageButton* b) {
        if (b && meets(b->Area())) b->Draw(*dc);
    };
    surface.SetClipRect(U);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.SelectFillColor(DrawSurface::SharedColor(ColorTextBackground));
    surface.FillRectangle(U);
    drawButton(runButton);
    const TonelensOptions& o = settings.options;
    auto framePlot = [&](const Rect& r) {
        // The frame lies 2 pixels outside the plot. This is why the tests for repainting grow the
        // plots and bands by 2.
        surface.Draw3DFrame(Grown(r, 2), kEtched);
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
        surface.SelectFillColor(plotColor);
        surface.FillRectangle(r);
    };
    if (o.showSpectrum && meets(Grown(spectrumRect, 2))) {
        framePlot(spectrumRect);
        DrawShownTrace(0);
        // The clip is opened again before each band, and narrowed to the plot only for the model,
        // which must not run over the axes.
        clipTo(U);
        if (o.showFrequencyAxis && meets(Grown(frequencyAxis.rect, 2))) DrawAxis(&frequencyAxis);
        clipTo(U);
        if (o.showMagnitudeAxis && meets(Grown(magnitudeAxis.rect, 2))) DrawAxis(&magnitudeAxis);
        if (settings.showModel) {
            clipTo(spectrumRect);
            DrawModel(0);
        }
        if (o.showFrequencyRangeButtons) {
            clipTo(U);
            for (ImageButton* b : frequencyRangeButtons) drawButton(b);
        }
    }
    if (o.showWaveform && meets(Grown(waveformRect, 2))) {
        clipTo(U);
        framePlot(waveformRect);
        surface.SelectLineColor(DrawSurface::SharedColor(ColorBlack));
        DrawShownTrace(1);
        // Until its own run shows something, the analyzer says that it draws live sound only (a stored
        // run chosen for it is not drawn).
        if (hasInput && ShownWaveformCount() == 0 && !settings.spectrumValid) {
            Rect hint = Grown(waveformRect, -6);
            dc->SetBkMode(platform::gui::TRANSPARENT);
            dc->SetTextColor(0x000000);
            const WString text = DisplayBase::LoadText(tx::kTextLiveSoundOnly);
            dc->DrawText(std::u16string_view(text.c_str(), size_t(text.GetLength())), &hint,
                         platform::gui::DT_CENTER | platform::gui::DT_WORDBREAK | platform::gui::DT_NOPREFIX);
        }
        clipTo(U);
        if (o.showTimeAxis) {
            surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
            surface.SelectLineColor(DrawSurface::SharedColor(ColorBlack));
            surface.SetPenWidth(1);
            // Time 0 is the first sample of the shown frame, which is the triggering sample when
            // the trigger is in use.
            const int x0 = AxisScale::ValueToX(0, timeAxis);
            dc->MoveTo(x0, waveformRect.top);
            dc->LineTo(x0, waveformRect.bottom);
            if (meets(Grown(timeAxis.rect, 2))) DrawAxis(&timeAxis);
        }
        clipTo(U);
        if (o.showAmplitudeAxis && meets(Grown(amplitudeAxis.rect, 2))) DrawAxis(&amplitudeAxis);
        if (settings.showModel) {
            clipTo(waveformRect);
            DrawModel(1);
        }
        if (o.showTimeRangeButtons) {
            clipTo(U);
            for (ImageButton* b : timeRangeButtons) drawButton(b);
        }
    }
    if (o.showButtons && meets(Grown(panelRect, 2))) {
        // The clip includes the 2 pixels of the frame around the panel. The buttons come last
        // because the fill would cover them.
        clipTo(Grown(panelRect, 2));
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
        surface.SelectFillColor(plotColor);
        surface.FillRectangle(panelRect);
        surface.Draw3DFrame(Grown(panelRect, 2), kEtched);
        drawButton(modelButton);
        drawButton(exportButton);
    }
    // Undoes the clips and selections made since SaveDC before the finished picture is copied to
    // the window.
    dc->RestoreDC(saved);
    if (surface.IsBuffering()) {
        surface.PaintOffscreen(false, &U);
        surface.CopyBufferToWindow();
    }
    surface.UnlockDC();
    return 0;
}

void TonelensDisplay::DrawShownTrace(int kind) {
    int& current = kind == 0 ? spectrumCurrent : waveformCurrent;
    // DrawTrace reads the current index, so it is turned to the finished buffer and then put back.
    // The write pointers still belong to the kept buffer, so no sample may be received in between,
    // or it would be counted in the wrong one.
    const int kept = current;
    current = current != 1 ? 1 : 0;
    DrawTrace(kind);
    current = kept;
}

void TonelensDisplay::DrawTrace(int kind) {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc) return;
    const int saved = dc->SaveDC();
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.SelectLineColor(DrawSurface::SharedColor(ColorRed));
    if (kind == 1) {
        surface.ClipToRectInside(displayRect, waveformRect);
        const int n = waveformFill[waveformCurrent];
        const WaveformPoint* w = waveformBuffers[waveformCurrent];
        if (n > 0 && w) {
            surface.SetPenWidth(std::clamp(settings.waveformLineWidth, 1, 3));
            const double t0 = w[0].time;
            BeyondEdges beyond(amplitudeAxis);
            Point p = AxisScale::ValueToPoint(0, w[0].value - triggerLevel, timeAxis, amplitudeAxis);
            beyond.Note(w[0].value - triggerLevel, p.x);
            dc->MoveTo(p.x, p.y);
            // The test looks at the previous sample, so the line runs one sample past the right
            // edge and the clip cuts it there. With a window of 0.005 and samples 0.002 apart, the
            // points at 0, 0.002, 0.004 and 0.006 are drawn. Stopping earlier would leave a gap at
            // the edge.
            for (int i = 1; i < n && w[i - 1].time - t0 < timeAxis.maximum; ++i) {
                p = AxisScale::ValueToPoint(w[i].time - t0, w[i].value - triggerLevel, timeAxis, amplitudeAxis);
                beyond.Note(w[i].value - triggerLevel, p.x);
                dc->LineTo(p.x, p.y);
            }
            DrawBeyondMarks(beyond, waveformRect);
        }
    } else {
        surface.ClipToRectInside(displayRect, spectrumRect);
        // A failed transform leaves no valid spectrum, and the count of 0 then skips the drawing
        // although the buffer holds data.
        const int P = settings.spectrumValid ? settings.spectrumCount : 0;
        double* B = spectrumBuffers[spectrumCurrent];
        if (P > 0 && B) {
            double d = 1;
            const bool normalize = settings.options.normalizeSpectrum != 0;
            if (normalize) {
                // Element 0 names the largest value's place for normalizing. If it names element
                // 1, which is blanked below, the divisor is searched among the elements from 2 on
                // instead. The clamp keeps an odd index inside the buffer.
                const int k = int(B[0]);
                if (k != 1) {
                    d = B[std::clamp(k, 0, kTonelensBufferLength - 1)];
                } else {
                    d = 0;
                    for (int e = 2; e <= P - 1; ++e) d = std::max(d, B[e]);
                }
            }
            // This element serves as the trigger level, which ReceiveData has already taken, and
            // is not drawn as part of the spectrum. The write changes the stored buffer, so later
            // reads of the shown spectrum find 0 here.
            B[1] = 0;
            // The test for 0 keeps a silent frame from dividing by zero.
            auto value = [&](int i) { return normalize && d != 0 ? B[i] / d : B[i]; };
            surface.SetPenWidth(std::clamp(settings.spectrumLineWidth, 1, 3));
            // Width of one bar in hertz, half the sample rate spread over P values. At 44100 Hz
            // and P = 2048 it is 22050 / 2048, about 10.77 Hz.
            const double df = settings.spectrumRate * 0.5 / P;
            BeyondEdges beyond(magnitudeAxis);
            if (settings.options.spectrumAsLine) {
                Point p = AxisScale::ValueToPoint(0, value(1), frequencyAxis, magnitudeAxis);
                dc->MoveTo(p.x, p.y);
                for (int i = 1; i <= P - 1; ++i) {
                    // Half a width back puts the point in the middle of the bar that the other
                    // style draws for the same value.
                    p = AxisScale::ValueToPoint(i * df - df / 2, value(i), frequencyAxis, magnitudeAxis);
                    // Values right of the plot are not noted, since a mark for something out of
                    // view would mislead.
                    if (p.x <= spectrumRect.right) beyond.Note(value(i), p.x);
                    dc->LineTo(p.x, p.y);
                }
            } else {
                const int y0 = AxisScale::ValueToY(0, magnitudeAxis);
                int xPrev = AxisScale::ValueToX(0, frequencyAxis);
                // The base line is drawn from right to left so that the pen ends at the first
                // bar's lower left corner. Each bar then goes up, across and down, and leaves the
                // pen where the next one starts.
                dc->MoveTo(spectrumRect.right, y0);
                dc->LineTo(xPrev, y0);
                for (int i = 1; i <= P - 1; ++i) {
                    const int x = AxisScale::ValueToX(i * df, frequencyAxis);
                    const int y = AxisScale::ValueToY(value(i), magnitudeAxis);
                    dc->LineTo(xPrev, y);
                    dc->LineTo(x, y);
                    dc->LineTo(x, y0);
                    if (xPrev <= spectrumRect.right)
                        beyond.Note(value(i), (xPrev + std::min(x, int(spectrumRect.right))) / 2);
                    xPrev = x;
                }
            }
            DrawBeyondMarks(beyond, spectrumRect);
        }
    }
    surface.SetPenWidth(1);
    dc->RestoreDC(saved);
}

// A trace that leaves its plot at the top or bottom (an amplitude beyond the range the buttons and keys set)
// is marked at that edge: the graphs' edge mark in the trace's colour where it goes farthest beyond, with
// that value beside it, so that a cut wave or bar never reads as the whole of it.
void TonelensDisplay::DrawBeyondMarks(const BeyondEdges& beyond, const Rect& plot) {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc) return;
    // The font must be selected before the text is measured below.
    surface.ApplyAppearance(15);
    dc->SetTextColor(DrawSurface::SharedColor(ColorRed).color);
    for (const bool up : {true, false}) {
        const BeyondEdges::Farthest& f = up ? beyond.above : beyond.below;
        if (!f.found) continue;
        const int edge = up ? plot.top + 1 : plot.bottom - 1;
        WString text;
        text.SetDouble(f.value, 3, true);
        const int w = surface.GetTextWidth(std::u16string_view(text.c_str(), size_t(text.GetLength())));
        // Leaves 6 pixels at the left for the mark and room at the right for the text. In a plot
        // from 100 to 300 with a text 40 wide, x stays within 106 to 248, and the text then ends
        // at 296 at the latest. The inner maximum keeps the upper bound from falling below the
        // lower one in a narrow plot, which std::clamp does not allow.
        const int x = std::clamp(f.x, int(plot.left) + 6, std::max(int(plot.left) + 6, int(plot.right) - 12 - w));
        surface.SelectLineColor(DrawSurface::SharedColor(ColorRed));
        surface.SelectFillColor(DrawSurface::SharedColor(ColorRed));
        surface.SetPenWidth(1);
        DisplayBase::DrawEdgeMark(*dc, x, edge, up);
        TextAt(*dc, x + 8, up ? edge + surface.GetFontHeight() - 2 : edge - 3, text);
    }
}

void TonelensDisplay::DrawAxis(AxisScale* axis) {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc || !axis) return;
    const Rect r = axis->rect;
    const int saved = dc->SaveDC();
    // The clip first admits the frame around the band and is then narrowed to the band for
    // everything else.
    surface.ClipToRectInside(displayRect, Grown(r, 2));
    surface.Draw3DFrame(Grown(r, 2), kEtched);
    surface.ClipToRectInside(displayRect, r);
    surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
    surface.SelectFillColor(axisColor);
    surface.FillRectangle(r);
    surface.ApplyAppearance(15);
    // The zones are filled anew below. Clearing them first keeps labels that are no longer drawn
    // from staying active.
    for (AxisScale::LabelZone& z : axis->labelZones) z.active = false;
    const int decimals = std::max(0, int(axis->decimals));
    // Adding up steps can leave a tiny remainder where a tick should be 0, and exponent notation
    // would print it. With 3 decimals and 6 steps, anything up to 0.001 / 6 in size is written as
    // 0.
    const double z = std::pow(10.0, -decimals) / std::max(1, axis->tickCount);
    dc->SetBkMode(platform::gui::TRANSPARENT);
    dc->SetTextColor(DrawSurface::SharedColor(ColorBlack).color);
    const int ascent = surface.GetFontAscent(), descent = surface.GetFontDescent();
    int slot = 0;
    auto label = [&](double v, bool exponent) {
        WString text;
        if (std::fabs(v) > z)
            text.SetDouble(v, decimals, exponent);
        else
            text = u"0";
        return text;
    };
    auto width = [&](const WString& t) { return surface.GetTextWidth(std::u16string_view(t.c_str(), t.GetLength())); };
    auto tick = [&](int a1, int b1, int a2, int b2) {
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleEtchShadow));
        dc->MoveTo(a1, b1);
        dc->LineTo(a2, b2);
    };
    if (axis->horizontal) {
        const int y = r.top + 1;
        // The count is in steps, so the loop includes its end and draws one more tick. Minor ticks
        // after the last major one fall under the clip if they leave the band.
        for (int i = 0; axis->drawTicks && i <= axis->tickCount; ++i) {
            const double v = axis->firstTick + i * axis->tickStep;
            const int x = AxisScale::ValueToX(v, *axis);
            tick(x, y, x, y + 7);
            for (int m = 1; m < axis->minorDivisions; ++m) {
                const int mx = AxisScale::ValueToX(v + m * axis->tickStep / axis->minorDivisions, *axis);
                tick(mx, y, mx, y + 5);
            }
            if (axis->drawTickLabels && x >= r.left && x <= r.right) {
                const WString text = label(v, axis->exponentFlag);
                const int w = width(text);
                int left = x + 1 - w / 2;
                // Labels at the ends are pushed inwards so that they are not cut off.
                if (left < r.left) left = r.left;
                if (left + w > r.right) left = r.right - w;
                const int base = y + ascent + 7;
                // Labels beyond the available zones are still drawn but get no zone.
                if (slot < AxisScale::kLabelZones)
                    axis->labelZones[slot++] = {{left, base - ascent, left + w, base + descent}, true};
                TextAt(*dc, left, base, text);
            }
        }
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
        surface.SelectLineColor(DrawSurface::SharedColor(ColorBlack));
        dc->MoveTo(r.left, y);
        dc->LineTo(r.right - 1, y);
        WString title = axis->showName ? axis->name : WString();
        if (axis->showUnits && axis->unitText.GetLength() > 0)
            title += DisplayBase::FormatText(tx::kTextNameAndUnit, axis->unitText.c_str());
        const int w = width(title);
        int left = r.left + RectW(r) / 2 - w / 2;
        if (left + w > r.right) left = r.right - w - 5;
        // Checked after the right edge, so a title too long for the band keeps its beginning
        // visible and loses its end.
        if (left < r.left) left = r.left + 5;
        const int base = axis->drawTickLabels ? r.bottom - descent : r.top + surface.GetFontHeight() - descent + 5;
        TextAt(*dc, left, base, title);
    } else {
        const int x = r.right;
        for (int i = 0; axis->drawTicks && i <= axis->tickCount; ++i) {
            const double v = axis->firstTick + i * axis->tickStep;
            const int y = AxisScale::ValueToY(v, *axis);
            tick(x, y, x - 7, y);
            for (int m = 1; m < axis->minorDivisions; ++m) {
                const int my = AxisScale::ValueToY(v + m * axis->tickStep / axis->minorDivisions, *axis);
                tick(x, my, x - 5, my);
            }
            // Two pixels of tolerance keep the labels of ticks right at the ends. The baseline is
            // then clamped so that the text moves back into the band.
            if (axis->drawTickLabels && y >= r.top - 2 && y <= r.bottom + 2) {
                const WString text = label(v, true);
                const int w = width(text);
                const int left = std::max(int(r.left), x - 7 - w);
                // Half the ascent below the tick centres the digits on it.
                const int base = std::clamp(y + ascent / 2, int(r.top) + ascent, int(r.bottom));
                if (slot < AxisScale::kLabelZones)
                    axis->labelZones[slot++] = {{left, base - ascent, left + w, base + descent}, true};
                TextAt(*dc, left, base, text);
            }
        }
        surface.SelectDrawStyle(DrawSurface::SharedStyle(StyleNormal));
        surface.SelectLineColor(DrawSurface::SharedColor(ColorBlack));
        dc->MoveTo(x, r.top);
        dc->LineTo(x, r.bottom);
        WString title = axis->showName ? axis->name : WString();
        if (axis->showUnits && axis->unitText.GetLength() > 0) {
            if (axis->showName) title += u" ";
            title += axis->unitText;
        }
        surface.ApplyAppearance(16);
        // Measured in the appearance in which the title is drawn, while the placing below uses the
        // ascent and descent of the label font read earlier.
        const int length = width(title);
        surface.ApplyAppearance(15);
        const int tx = axis->drawTickLabels ? r.left + ascent : r.right - descent - (axis->drawTicks ? 10 : 3);
        // The title runs upwards from ty, so its far end is at ty - length and half the length is
        // added to centre it.
        int ty = PlotGeometry::Midpoint(r.top, r.bottom) + length / 2;
        if (ty > r.bottom - 3) ty = r.bottom - 3;
        // Checked last, so the upper end of a title that is too long stays in view. In a band from
        // 0 to 100 a length of 120 gives ty = 110, then 97, and finally 123, which puts the end at
        // 3.
        if (ty - length < r.top + 3) ty = r.top + length + 3;
        surface.ApplyAppearance(16);
        dc->MoveTo(tx, ty);
        surface.DrawString(title);
        surface.ApplyAppearance(15);
    }
    dc->RestoreDC(saved);
}
