// The frame around the data: SetRect, grid, X and Y axes with ticks, labels and
// titles, and the frame of the active plot.
#include <algorithm>
#include <cmath>

#include "Plotcast.h"
#include "PlotcastTexts.h"
#include "display/DisplayCore.h"
#include "datamodel/ZarvoAppearanceServices.h"

namespace pt = plotcast_texts;
using platform::Rect;

// Copies the area, sets the plot frame 5 pixels inside it and redoes the layout from there. A null
// area changes nothing and still returns 0.
Plotcast::HRESULT Plotcast::SetRect(Rect* area) {
    if (!area) return 0;
    // Held from the first change of displayArea until the strips are placed; a return added in
    // between would have to unlock as well.
    LockDC();
    displayArea = *area;
    plotFrame = {area->left + 5, area->top + 5, area->right - 5, area->bottom - 5};
    LayoutGraphs();
    LinkAxes();
    PlaceAxisStrips();
    UnlockDC();
    return 0;
}

// Marks the active plot among several with a thin rectangle just outside its area. Without focus
// the same rectangle is drawn in light grey, which covers a black one from before.
void Plotcast::DrawActiveFrame(const Rect& area, bool focused) {
    if (plotCount < 2 || rendering || settings.axesAtEdges || area.left == kNotPlaced || !dc) return;
    const COLORREF colour = focused && active ? 0x000000 : 0xF0F0F0;
    Rect outer{area.left - 3, area.top - 3, area.right + 3, area.bottom + 3};
    // The frame lies outside the plot's area, so the clip is opened by 3 pixels around it; a clip
    // to the area itself would cut the frame off.
    SetClipRect(outer);
    dc->SelectPen(platform::gui::Pen::Create(platform::gui::PS_SOLID, 1, colour));
    dc->SelectBrush(platform::gui::Brush::Stock(platform::gui::NULL_BRUSH));
    dc->Rectangle(area.left - 2, area.top - 2, area.right + 3, area.bottom + 3);
    // Puts the clip back to the part being painted, or to the whole display when no such part is
    // set. The axis and grid methods end the same way, so later drawing does not inherit their
    // narrow clip.
    SetClipRect(paintArea.left != kNotPlaced ? paintArea : displayArea);
}

// Draws from the tick positions stored in both axes, so these must be worked out first. The grid
// is either crosses with dots between them or full lines, and a frame is added unless both the
// grid and its minor part are on.
void Plotcast::DrawGrid(PlotInput& in) {
    if (!dc) return;
    const Rect& r = in.plotArea;
    const AxisState& x = in.xAxis;
    const AxisState& y = in.yAxis;
    SetClipRect(r);
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    // A tick step of 10 with 5 minor steps gives 2. Without minor steps the full tick step is
    // used, which also avoids dividing by zero.
    const double xMinor = x.minorPerTick > 0 ? x.tickStep / x.minorPerTick : x.tickStep;
    const double yMinor = y.minorPerTick > 0 ? y.tickStep / y.minorPerTick : y.tickStep;
    if (in.options.grid && x.tickCount >= 0 && y.tickCount >= 0 && x.tickStep > 0 && y.tickStep > 0) {
        if (in.options.gridCrosses) {
            // At least 1, because both serve as divisors in the remainder test below.
            const int xm = std::max(1, x.minorPerTick), ym = std::max(1, y.minorPerTick);
            // Runs one tick past the last one, so the part of the plot after it gets its dots as
            // well: 4 and 5 minor steps give indices 0 to 25.
            for (int i = 0; i <= (x.tickCount + 1) * xm; ++i) {
                const double vx = Along(x.firstTick, i, xMinor);
                for (int j = 0; j <= (y.tickCount + 1) * ym; ++j) {
                    const double vy = Along(y.firstTick, j, yMinor);
                    const int px = XToPixel(vx, in), py = YToPixel(vy, in);
                    // A cross needs a full tick on both axes; every other point is a minor one and
                    // becomes a dot.
                    if (i % xm == 0 && j % ym == 0) {
                        if (std::fabs(vx) < 0.001 || std::fabs(vy) < 0.001) continue;
                        SelectDrawStyle(majorGridStyle);
                        line(px - 3, py, px + 4, py);
                        line(px, py - 3, px, py + 4);
                    } else if (in.options.minorGrid) {
                        dc->SetPixel(px, py, 0xC8C8C8);
                    }
                }
            }
        } else {
            if (in.options.minorGrid) {
                SelectDrawStyle(minorGridStyle);
                for (int t = 0; t <= x.tickCount; ++t)
                    for (int m = 1; m < x.minorPerTick; ++m) {
                        // m starts at 1 and stops before the next tick, so the major lines are
                        // left to the pass below: from tick 10 with a minor step of 2 come 12, 14,
                        // 16 and 18.
                        const int px = XToPixel(Along(x.firstTick, t, x.tickStep) + m * xMinor, in);
                        line(px, r.top, px, r.bottom);
                    }
                for (int t = 0; t <= y.tickCount; ++t)
                    for (int m = 1; m < y.minorPerTick; ++m) {
                        const int py = YToPixel(Along(y.firstTick, t, y.tickStep) + m * yMinor, in);
                        line(r.left, py, r.right, py);
                    }
            }
            // Major lines come after the minor ones and so lie on top where they cross.
            SelectDrawStyle(majorGridStyle);
            for (int t = 0; t <= x.tickCount; ++t) {
                const double v = Along(x.firstTick, t, x.tickStep);
                // The grid leaves zero out; with axes at the edges, the axis methods draw the zero
                // lines themselves.
                if (v == 0) continue;
                const int px = XToPixel(v, in);
                line(px, r.top, px, r.bottom);
            }
            for (int t = 0; t <= y.tickCount; ++t) {
                const double v = Along(y.firstTick, t, y.tickStep);
                if (v == 0) continue;
                const int py = YToPixel(v, in);
                line(r.left, py, r.right, py);
            }
        }
    }
    if (!in.options.grid || !in.options.minorGrid) {
        SelectDrawStyle(minorGridStyle);
        FrameRectangle(r);
    }
    SetClipRect(paintArea.left != kNotPlaced ? paintArea : displayArea);
}

// Whether a tick number would come too near the last one written on its axis (a small window, numbers as
// wide as ±1e308): it is left out, so that no two run into each other.
bool Plotcast::CrowdsLabel(const Rect& label, const Rect& last) {
    constexpr int kGap = 4;
    // Two labels crowd only if they are nearer than the gap in both directions. After one that
    // ends at 50, a label on the same row starting at 53 is left out and one at 54 is written. The
    // test is symmetric, so it serves X labels running right and Y labels running up. A last label
    // that is not placed means none was written yet.
    return last.left != kNotPlaced && label.left < last.right + kGap && last.left < label.right + kGap &&
           label.top < last.bottom + kGap && last.top < label.bottom + kGap;
}

// Draws ticks, numbers, axis line and title into the axis's band, and stores the texts and
// rectangles in the axis as it goes. Each part sets its own clip: the band for lines, the display
// for text, the graph area for lines across the plot.
void Plotcast::DrawXAxis(PlotInput& in) {
    if (!dc) return;
    AxisState& a = in.xAxis;
    const Rect band = a.axisRect;
    const Rect& plot = in.plotArea;
    const bool edges = settings.axesAtEdges;
    const int sign = a.opposite ? -1 : 1;
    // The side of the band that touches the plot. With sign, ticks and numbers run away from the
    // plot whether the axis is below or above it.
    const int y = a.opposite ? band.bottom : band.top;
    // Overlaid panels tell their axes apart by the inputs' colours.
    const bool coloured = settings.panelArrangement == 2 && inputCount > 1;
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    // In this layout the active input draws the axis; the others add at most their zero line.
    if (edges && settings.layoutMode == 2 && &in != activeInput) {
        if (a.zeroLine) {
            SetClipRect(in.graphArea);
            SelectDrawStyle(blackLineStyle);
            const int py = YToPixel(0, in);
            line(plot.left, py, plot.right + 1, py);
        }
        return;
    }
    // A stacked axis whose graph shows one X axis under its last axis has no band of its own.
    const bool hasBand = band.bottom > band.top;
    if ((in.lineSettings.axisShown || !edges) && hasBand) {
        const double minor = a.minorPerTick > 0 ? a.tickStep / a.minorPerTick : a.tickStep;
        if (in.options.xTickLabels && a.tickCount >= 0) {
            ApplyAppearance(15);
            const bool timeAxis = in.options.timeUnit != 0 && a.measurement.kind == 1;
            Rect lastWritten{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
            // The second limit keeps t inside the labels array however many ticks there are.
            for (int t = 0; t <= a.tickCount && t < kTickLabels; ++t) {
                const double v = Along(a.firstTick, t, a.tickStep);
                const int px = XToPixel(v, in);
                SetClipRect(band);
                // Zero is recognised by being nearer than one minor step, since stepping can leave
                // a tiny remainder instead of an exact 0. Its tick and its number appear only with
                // the axes at the edges.
                if (std::fabs(v) >= minor || edges) {
                    SelectDrawStyle(a.zeroLine ? defaultLineStyle : lightLineStyle);
                    line(px, y, px, y + sign * 6);
                }
                SelectDrawStyle(lightLineStyle);
                for (int m = 1; m < a.minorPerTick; ++m) {
                    const int mx = XToPixel(v + m * minor, in);
                    line(mx, y, mx, y + sign * 4);
                }
                // This comes after the minor ticks, because a tick outside the band can still have
                // minor ticks inside it.
                if (px < band.left - 2 || px > band.right + 2) continue;
                WString text;
                bool visible = true;
                if (-minor < v && v < minor) {
                    // Formats a plain 0 rather than v, so a rounding remainder does not show up as
                    // a number.
                    text = AxisValueText(0, a.labelDecimals, a.tickStep);
                    visible = edges;
                } else if (timeAxis) {
                    FormatTimeValue(v, in.options.timeUnit, a.labelDecimals, 0, text);
                } else {
                    text = AxisValueText(v, a.labelDecimals, a.tickStep);
                }
                TickLabel& l = a.labels[t];
                // Stored before the visibility test, so the label has its text even when it is not
                // drawn here.
                text.CopyTo(l.text, 32);
                if (!visible || !l.visible) continue;
                const int width = GetTextWidth(text);
                // Centres the number on its tick but keeps it within the band. The inner max is
                // needed because std::clamp requires its upper limit not to be below the lower
                // one; a number wider than the band starts at the band's left.
                int left = std::clamp(px - width / 2 + 1, band.left, std::max(band.left, band.right - width));
                const int base = a.opposite ? y - 8 + GetFontDescent() : y + 8 + GetFontAscent();
                l.left = left, l.top = base - GetFontHeight(), l.right = left + width, l.bottom = base;
                // The rectangle is stored before this test, but lastWritten moves on only for a
                // number that is really written. If the second number is left out, the third is
                // compared with the first.
                if (CrowdsLabel({l.left, l.top, l.right, l.bottom}, lastWritten)) continue;
                lastWritten = {l.left, l.top, l.right, l.bottom};
                written.NoteText({l.left, l.top, l.right, l.bottom});
                SetClipRect(displayArea);
                ApplyAppearance(l.highlighted ? 17 : 15);
                SelectTextColor(coloured && in.colour ? *in.colour : black);
                dc->SetBkMode(platform::gui::OPAQUE);
                dc->MoveTo(left, base);
                dc->TextOut(left, base, text.View());
            }
        }
        // The loop may have left the clip at the whole display for a number, so the band is set
        // again before the axis line.
        SetClipRect(band);
        SelectDrawStyle(coloured ? in.lineStyle : a.zeroLine ? blackLineStyle : lightLineStyle);
        line(band.left, y, band.right + 1, y);
        // The title: the measurement's name and its units.
        WString title, units;
        if (in.options.xTitleName) title = WString(a.measurement.name);
        if (in.options.xTitleUnits) {
            WString raw;
            // A time axis takes its units from its span through FormatTimeValue, other axes from
            // the measurement.
            if (a.measurement.kind == 1 && in.options.timeUnit != 0)
                FormatTimeValue(a.span, in.options.timeUnit, 0, 2, raw);
            else
                raw = WString(a.measurement.units);
            if (!raw.IsEmpty()) DecorateLabel(raw, units);
        }
        if (!units.IsEmpty()) title = title.IsEmpty() ? units : title + WString(u" ") + units;
        if (!title.IsEmpty()) {
            ApplyAppearance(15);
            const int width = GetTextWidth(title);
            int centre = band.left + (band.right - band.left) / 2;
            int left = centre - width / 2;
            if (edges && settings.titlesAtAxisEnds) left = band.right - width - 22;
            // The left limit is applied last and wins: a title wider than the band starts 2 pixels
            // inside it and runs out on the right.
            left = std::max(band.left + 2, std::min(left, band.right - 2 - width));
            // With numbers, the title goes to the side of the band away from the plot, beyond
            // them; without, it moves up to the axis line. With axes at the edges it is placed one
            // text line below the numbers.
            int base;
            if (edges)
                base = y + 9 + GetFontAscent() + GetFontHeight();  // a point clear of the numbers
            else if (a.opposite)
                base = in.options.xTickLabels ? band.top + GetFontHeight() : band.bottom - GetFontDescent() - 2;
            else
                base = in.options.xTickLabels ? band.bottom - GetFontDescent()
                                              : band.top + GetFontHeight() - GetFontDescent() + 2;
            a.titleRect = {left, base - GetFontHeight(), left + width, base};
            written.NoteText(a.titleRect);
            SetClipRect(displayArea);
            SelectTextColor(black);
            dc->MoveTo(left, base);
            dc->TextOut(left, base, title.View());
        }
    }
    if (edges) {
        // These lines reach one pixel beyond the plot, so the clip is the graph area and not the
        // plot itself.
        SetClipRect(in.graphArea);
        SelectDrawStyle(blackLineStyle);
        if (a.zeroLine) {
            const int py = YToPixel(0, in);
            line(plot.left, py, plot.right + 1, py);
        }
        line(plot.left, plot.top, plot.right + 1, plot.top);
        line(plot.left, plot.bottom, plot.right + 1, plot.bottom);
    }
    SetClipRect(paintArea.left != kNotPlaced ? paintArea : displayArea);
}

// The Y title's length upwards, exactly as DrawYTitle writes it: each member's name once (with the
// separators between) and, with keys, its key box; then the units. text gets the words alone.
int Plotcast::MeasureYTitle(PlotInput& in, bool withNames, bool withKeys, bool withUnits, WString& text) {
    // Cleared first, as DrawYAxis passes the same string again for each shorter attempt.
    text = WString();
    const int* members = layout.members[in.graph][in.axisIndex];
    int16_t keyHeight = 0;
    if (appearance) appearance->GetFontHeight(21, &keyHeight);
    // Must be worked out as in DrawYTitle, or the measured length no longer matches what is
    // written.
    const int side = keyHeight + 2;
    // Widths depend on the selected appearance, so this has to come before the first measurement.
    ApplyAppearance(16);
    int length = 0;
    WString previous;
    for (int k = 0; withNames && k < kMaxPlotInputs && members[k] >= 0 && members[k] < inputCount; ++k) {
        const PlotInput& m = inputs[members[k]];
        WString name(m.yAxis.measurement.name);
        // Compares with the last name written only: A, A, B gives two names, while A, B, A gives
        // three.
        if (k > 0 && name.View() == previous.View()) continue;
        if (!text.IsEmpty()) {
            const WString separator = LoadText(pt::kTextNameSeparator);
            text = text + separator;
            length += GetTextWidth(separator);
        }
        text = text + name;
        // Each name is followed by 3 pixels, and by its key box with 3 more if keys are wanted. A
        // name 40 wide with a side of 12 takes 40 + 3 + 15 = 58.
        length += GetTextWidth(name) + 3 + (withKeys ? side + 3 : 0);
        previous = name;
    }
    if (withUnits && !WString(in.yAxis.measurement.units).IsEmpty()) {
        WString units;
        DecorateLabel(WString(in.yAxis.measurement.units), units);
        // The space belongs to the text alone. In the drawing, the gap after the last name parts
        // the units from it, so the length does not count the space.
        text = text.IsEmpty() ? units : text + WString(u" ") + units;
        length += GetTextWidth(units);
    }
    // Without words the length is 0 even if key boxes were counted, and DrawYAxis then writes no
    // title.
    return text.IsEmpty() ? 0 : length;
}

// Works like DrawXAxis turned by a right angle, with ticks and numbers first, then the lines, then
// the title. The numbers and the title follow their own options and do not depend on the axis
// being shown.
void Plotcast::DrawYAxis(PlotInput& in) {
    if (!dc) return;
    AxisState& a = in.yAxis;
    const Rect band = a.axisRect;
    const Rect& plot = in.plotArea;
    const bool edges = settings.axesAtEdges;
    const int sign = a.opposite ? -1 : 1;
    const int x = a.opposite ? band.left : band.right;
    // Several Y axes on one plot tell their inputs apart by colour.
    const bool several = ((edges && settings.layoutMode == 1) || settings.layoutMode == 2) && inputCount > 1;
    // Overlaid panels colour the axis line and the numbers. In the other arrangements, shared axes
    // colour the ticks and the numbers instead.
    const bool lineColoured = several && settings.panelArrangement == 2;
    const bool tickColoured = several && settings.panelArrangement != 2 && settings.axisSharing != 0;
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
    };
    const double minor = a.minorPerTick > 0 ? a.tickStep / a.minorPerTick : a.tickStep;
    if (in.options.yTickLabels && a.tickCount >= 0) {
        Rect lastWritten{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        for (int t = 0; t <= a.tickCount && t < kTickLabels; ++t) {
            const double v = Along(a.firstTick, t, a.tickStep);
            const int py = YToPixel(v, in);
            SetClipRect(band);
            if (std::fabs(v) >= minor || edges) {
                SelectDrawStyle(tickColoured ? in.lineStyle : a.zeroLine ? defaultLineStyle : lightLineStyle);
                line(x, py, x - sign * 6, py);
            }
            SelectDrawStyle(tickColoured ? in.axisStyle : lightLineStyle);
            for (int m = 1; m < a.minorPerTick; ++m) {
                const int my = YToPixel(v + m * minor, in);
                line(x, my, x - sign * 4, my);
            }
            // As on the X axis, the minor ticks are drawn first, because some may lie in the band
            // though their tick does not.
            if (py < band.top - 2 || py > band.bottom + 2) continue;
            const bool zero = -minor < v && v < minor;
            WString text = AxisValueText(zero ? 0 : v, a.labelDecimals, a.tickStep);
            TickLabel& l = a.labels[t];
            text.CopyTo(l.text, 32);
            if ((zero && !edges) || !l.visible) continue;
            // Chosen before the width is taken, so a highlighted number is measured in the
            // appearance it is written in.
            ApplyAppearance(l.highlighted ? 17 : 15);
            SelectTextColor((lineColoured || tickColoured) && in.colour ? *in.colour : black);
            const int width = GetTextWidth(text);
            SetClipRect(displayArea);
            if (in.options.yLabelsHorizontal) {
                // Puts the middle of the number on the tick: height 16 and descent 4 place the
                // baseline 6 pixels below it. The next line keeps the number within the band,
                // where the top limit wins if both cannot hold.
                int base = py + (GetFontHeight() - GetFontDescent()) / 2;
                base = std::max(band.top + GetFontAscent(), std::min(base, band.bottom - GetFontDescent()));
                const int left = a.opposite ? x + 9 : x - width - 9;
                l.left = left, l.top = base - GetFontHeight(), l.right = left + width, l.bottom = base;
                if (CrowdsLabel({l.left, l.top, l.right, l.bottom}, lastWritten)) continue;
                lastWritten = {l.left, l.top, l.right, l.bottom};
                written.NoteText({l.left, l.top, l.right, l.bottom});
                dc->MoveTo(left, base);
                dc->TextOut(left, base, text.View());
            } else {
                // This text runs upwards, so its width counts vertically and it starts at its
                // lower end. A tick at 100 and a width of 30 give a bottom of 114 and a top of 84.
                int bottom = py + width / 2 - 1;
                bottom = std::max(band.top + width + 1, std::min(bottom, band.bottom - 1));
                // o is the baseline of the turned text, whose height extends to the left; hence
                // the rectangle from o - height to o.
                const int o = a.opposite ? x + GetFontHeight() - GetFontDescent() + 9 : x - 9;
                l.left = o - GetFontHeight(), l.top = bottom - width, l.right = o, l.bottom = bottom;
                if (CrowdsLabel({l.left, l.top, l.right, l.bottom}, lastWritten)) continue;
                lastWritten = {l.left, l.top, l.right, l.bottom};
                written.NoteText({l.left, l.top, l.right, l.bottom});
                dc->MoveTo(o, bottom);
                OutputText(text);
            }
        }
    }
    if (a.shown) {
        if (edges) {
            // The zero line and the right edge run through the plot, so they need the wider clip;
            // the band is set again for the axis line.
            SetClipRect(in.graphArea);
            SelectDrawStyle(blackLineStyle);
            if (a.zeroLine) {
                const int px = XToPixel(0, in);
                line(px, plot.top, px, plot.bottom + 1);
            }
            line(plot.right, plot.top, plot.right, plot.bottom + 1);
        }
        SetClipRect(band);
        SelectDrawStyle(lineColoured ? in.lineStyle : a.zeroLine ? blackLineStyle : lightLineStyle);
        line(x, band.top, x, band.bottom + 1);
    }
    // A title longer than its band (a flat graph, a printed page) is written whole without its key boxes,
    // else without its names, rather than cut.
    WString title;
    bool names = in.options.yTitleNames, keys = true;
    // Leaves the 3 pixels at each end that the limits below keep free.
    const int room = band.bottom - band.top - 6;
    int u = MeasureYTitle(in, names, keys, in.options.yTitleUnits, title);
    // keys and names are changed within the calls, so DrawYTitle later gets the very choice that
    // was measured. With room for 100, a title of 130 that shrinks to 95 without its boxes keeps
    // its names.
    if (u > room && names) u = MeasureYTitle(in, names, keys = false, in.options.yTitleUnits, title);
    // Names are dropped only if there are units to write; otherwise no title would remain.
    if (u > room && names && in.options.yTitleUnits && in.yAxis.measurement.units[0])
        u = MeasureYTitle(in, names = false, keys, in.options.yTitleUnits, title);
    if (u > 0) {
        int centre = band.top + (band.bottom - band.top) / 2;
        // The title is written upwards, so e is its lower end: half its length below the middle of
        // the band.
        int e = centre + u / 2;
        if (edges && settings.titlesAtAxisEnds) e = band.top + u + 5;
        // The lower limit is applied last, so a title still too long starts 3 pixels above the
        // band's bottom and runs out at the top.
        e = std::min(std::max(e, band.top + u + 3), band.bottom - 3);
        ApplyAppearance(16);
        int tx;
        // With numbers, the title stands at the side of the band away from the plot; without, next
        // to the axis line. The baseline is set in by the ascent on the left and by the descent on
        // the right, so the letters stay inside the band.
        if (!a.opposite)
            tx = in.options.yTickLabels ? band.left + std::max(GetFontAscent(), in.labelHeight)
                                        : band.right - GetFontDescent() - 3;
        else
            tx = in.options.yTickLabels ? band.right - GetFontDescent()
                                        : std::max(GetFontAscent(), in.labelHeight) + band.left + 3;
        a.titleRect = {tx - GetFontHeight(), e - u, tx, e};
        written.NoteText(a.titleRect);
        SetClipRect(displayArea);
        DrawYTitle(in, tx, e, names, keys);
    }
    SetClipRect(paintArea.left != kNotPlaced ? paintArea : displayArea);
}

// The Y title written upwards from (x, bottom): each member's name in its colour with its key box, then
// the units.
void Plotcast::DrawYTitle(PlotInput& in, int x, int bottom, bool withNames, bool withKeys) {
    // at is the lower end of the next piece and moves up by each width. These steps must stay
    // equal to those in MeasureYTitle, whose length gave the title its rectangle and place.
    const int* members = layout.members[in.graph][in.axisIndex];
    int16_t keyHeight = 0;
    if (appearance) appearance->GetFontHeight(21, &keyHeight);
    const int side = keyHeight + 2;
    int at = bottom;
    WString previous;
    bool first = true;
    for (int k = 0; k < kMaxPlotInputs && members[k] >= 0 && members[k] < inputCount; ++k) {
        PlotInput& m = inputs[members[k]];
        if (!withNames) break;
        WString name(m.yAxis.measurement.name);
        // The same test as in MeasureYTitle; inputs that repeat the name before them get neither a
        // name nor a key box.
        if (k > 0 && name.View() == previous.View()) continue;
        previous = name;
        if (!first) {
            const WString separator = LoadText(plotcast_texts::kTextNameSeparator);
            ApplyAppearance(16);
            SelectTextColor(black);
            dc->MoveTo(x, at);
            OutputText(separator);
            at -= GetTextWidth(separator);
        }
        first = false;
        // The key box of the member before leaves another appearance selected, so this one is set
        // again before the name is written and measured.
        ApplyAppearance(16);
        SelectTextColor(m.colour ? *m.colour : black);
        dc->MoveTo(x, at);
        OutputText(name);
        at -= GetTextWidth(name) + 3;
        if (!withKeys) {
            // Marks the key box as not placed, so that no position from an earlier drawing
            // remains.
            m.yAxis.titleRect2 = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
            continue;
        }
        // The key box: the input's run label; filled for the active input of several.
        platform::Rect box{x - side, at - side, x, at};
        m.yAxis.titleRect2 = box;
        const bool isFit = IsCurveFitWithData(m);
        // A curve fit with data gets no box, but the step at the end of the loop still leaves its
        // space, as the measured length includes it.
        if (!isFit) {
            const bool filled = inputCount > 1 && &m == activeInput && !mappedOutput;
            SelectLineColor(m.colour ? *m.colour : black);
            SelectFillColor(filled ? highlight : white);
            FillRectangle(box);
            ApplyAppearance(22);
            dc->SetBkMode(platform::gui::TRANSPARENT);
            SelectTextColor(m.colour ? *m.colour : black);
            const int w = GetTextWidth(m.label);
            // Centres the label across the box: a side of 14 and a width of 8 leave 3 pixels on
            // each side.
            dc->MoveTo(box.left + (side - w) / 2, box.bottom - (side - GetFontAscent()) / 2);
            dc->TextOut(0, 0, m.label.View());
        }
        at -= side + 3;
    }
    // The units follow at the height where the names ended, or start at the bottom when names were
    // dropped. They take the colour of the input whose axis is drawn.
    if (in.options.yTitleUnits && in.yAxis.measurement.units[0]) {
        WString units;
        DecorateLabel(WString(in.yAxis.measurement.units), units);
        ApplyAppearance(16);
        SelectTextColor(in.colour ? *in.colour : black);
        dc->MoveTo(x, at);
        OutputText(units);
    }
}
