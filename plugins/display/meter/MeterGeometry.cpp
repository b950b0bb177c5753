// How the Meter display divides its rectangle among its inputs, lays out titles, dial cells, labels and
// the readout, sizes its fonts, and fits a dial of each style into its cell.
#include <algorithm>
#include <cmath>

#include "MeterDisplay.h"
#include "MeterTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/gui/dc.h"

namespace mt = meter_texts;
namespace gui = platform::gui;
using platform::Rect;

namespace {
// LayoutInput, HitTest and the painting size in LayoutInputs test only the left edge against
// kNotPlaced, so a rectangle that is not on the display must carry that value at least there.
constexpr Rect kNowhere{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
constexpr double kRadiansPerDegree = 0.017453292519444445;
Rect Inset(const Rect& r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// Angles in degrees at which the high and the low end of the scale lie. The arc runs from high to
// low, and a negative difference gets 360 added: ThreeQuarter gives 225 - 315 = -90, hence a sweep
// of 270.
struct StyleAngles {
    double high, low;
};
// The fixed end angles of the styles that do not take them from the options.
StyleAngles FixedAngles(int style) {
    // Vertical and Horizontal are arcs too, of only 0.02 degrees: 0.01 - 359.99 + 360 for
    // Vertical. Stretched over a whole cell, such an arc is as good as straight, and the dial code
    // needs no separate case for a linear scale.
    switch (style) {
        case DialStyle::HalfCircle: return {0, 180};
        case DialStyle::ThreeQuarter: return {315, 225};
        case DialStyle::Vertical: return {359.99, 0.01};
        case DialStyle::Horizontal: return {89.99, 90.01};
        default: return {75, 105};
    }
}

// Exchanging twice restores the limits. SetDialStyle relies on this: it exchanges once on leaving
// Vertical and once on entering it, so Vertical to Vertical leaves the scales as they were.
void ExchangeLimits(MeterInput& in) {
    for (MeterScale& s : in.scales) std::swap(s.low, s.high);
}

constexpr unsigned kCaptions[4] = {mt::kTextCaptionMinimum, mt::kTextCaptionMaximum, mt::kTextCaptionMean,
                                   mt::kTextCaptionDeviation};
}  // namespace

// ---------------------------------------------------------------- angles

double MeterDisplay::NormalizeAngle(double a) {
    // As repeated steps of 360 would give, without looping: 360 stays 360, 720 becomes 360.
    if (!std::isfinite(a)) return 360;
    // fmod leaves 0 for whole turns, which is turned into 360 here; 725 becomes 5.
    if (a > 360) {
        a = std::fmod(a, 360.0);
        if (a == 0) a = 360;
    }
    // fmod keeps the sign of its first argument, so -450 gives -90 and one added turn makes it
    // 270. A whole negative turn such as -360 gives zero and needs no further step.
    if (a < 0) {
        a = std::fmod(a, 360.0);
        if (a < 0) a += 360;
    }
    return a;
}

// The previous style is an argument and is not read from the options, because it alone decides
// whether the limits are exchanged back first. A caller whose scales are in plain form must pass a
// style other than Vertical, whatever the options say. The angles a and b count only for
// DegreeCircle and FreeArc.
void MeterDisplay::SetDialStyle(MeterInput& in, int previousStyle, int style, double a, double b) {
    if (previousStyle == DialStyle::Vertical) ExchangeLimits(in);
    in.options.dialStyle = style;
    // Equal ends would make a sweep of zero. Moving them apart must come before normalizing: 0 and
    // 0 become -0.01 and 0.01, then 359.99 and 0.01, a sweep of 0.02.
    if (a == b) a -= 0.01, b += 0.01;
    a = NormalizeAngle(a), b = NormalizeAngle(b);
    if (style == DialStyle::DegreeCircle || style == DialStyle::FreeArc) {
        in.options.highEndAngle = a;
        in.options.lowEndAngle = b;
    } else {
        const StyleAngles s = FixedAngles(style);
        in.options.highEndAngle = s.high;
        in.options.lowEndAngle = s.low;
    }
    if (style == DialStyle::Vertical) ExchangeLimits(in);
}

// The low limit falls on lowEndAngle and larger values move towards highEndAngle. With 315 and 225
// and a scale of 0 to 10, the sweep is 270: 5 gives 225 - 135 = 90, and 10 gives -45, hence 315.
// The fraction t is not limited to 0..1, so a value outside the scale goes on past its end.
// Exchanged limits work as well, since span may be negative.
double MeterDisplay::ValueToAngle(double x, const MeterInput& in, int i) {
    double sweep = in.options.lowEndAngle - in.options.highEndAngle;
    if (sweep < 0) sweep += 360;
    const MeterScale& s = in.scales[i];
    // A scale without span puts every value on its lower end. Halves, so that a scale of -1e308 to 1e308
    // (a span beyond every double) still places its values.
    const double span = s.high / 2 - s.low / 2;
    const double t = span != 0 && std::isfinite(span) ? (x / 2 - s.low / 2) / span : 0.0;
    double angle = in.options.lowEndAngle - t * sweep;
    if (angle < 0) angle += 360;
    return angle;
}

// ---------------------------------------------------------------- layout

void MeterDisplay::LayoutInputs() {
    LockDC();  // text widths need the window's DC
    // Without inputs the first slot is laid out over the whole area as an empty meter with time
    // and one further measurement, so that the display still has a dial to show. The fonts are not
    // scaled in this case.
    if (inputCount == 0) {
        MeterInput& in = inputs[0];
        in.area = area;
        in.independentIsTime = 1;
        in.measurementCount = in.dialCount = 2;
        LayoutInput(in);
    } else {
        const int n = inputCount;
        if (stackVertically) {
            // Neighbours are 2 pixels apart and the heights are equal. For three inputs in 304
            // pixels, h is (304 - 4) / 3 = 100 and the tops lie at 0, 102 and 204. Pixels left
            // over by the division stay free at the bottom.
            const int h = (area.bottom - area.top - (2 * n - 2)) / n;
            for (int i = 0; i < n; ++i) {
                const int top = area.top + i * (h + 2);
                inputs[i].area = Inset({area.left, top, area.right, top + h}, 1);
            }
        } else {
            // Side by side, an input gets width in proportion to its measurements. Counts of 2 and
            // 3 in 502 pixels give a unit of 100 and widths of 200 and 300. The total is kept at 1
            // or more because it is the divisor.
            int total = 0;
            for (int i = 0; i < n; ++i) total += inputs[i].measurementCount;
            if (total < 1) total = 1;
            const int unit = (area.right - area.left - (2 * n - 2)) / total;
            int x = area.left;
            for (int i = 0; i < n; ++i) {
                MeterInput& in = inputs[i];
                in.dialCount = in.measurementCount;
                const int width = in.measurementCount * unit;
                in.area = Inset({x, area.top, x + width, area.bottom}, 1);
                x += width + 2;
            }
        }
        // The first pass only finds the height of a cell, from which ScaleFonts sizes the fonts.
        // Names, units and the readout are measured in those fonts, so all inputs are laid out
        // afterwards, and once more if FitLabelsToCells had to shrink the units font.
        LayoutInput(inputs[0]);
        const Rect& cell = inputs[0].dials[1].dialRect;
        ScaleFonts(cell.left != kNotPlaced ? cell : inputs[0].area);
        for (int i = 0; i < n; ++i) LayoutInput(inputs[i]);
        if (FitLabelsToCells())
            for (int i = 0; i < n; ++i) LayoutInput(inputs[i]);
    }
    // This must follow the passes above, since it compares the title texts with the valuesRect
    // they have set.
    UpdateTitleFlags();
    const Rect& d = inputs[0].dials[1].dialRect;
    const int h = d.left != kNotPlaced ? d.bottom - d.top : 0;
    arcPenWidth = h > 240 ? 3 : h > 120 ? 2 : 1;
    tickPenWidth = h > 240 ? 2 : 1;
    if (dc) dc->SelectClipRgn(nullptr);
    UnlockDC();
}

// A title part counts as shown when at least one input shows it. The first slot is looked at even
// without inputs, which is why n is at least 1.
void MeterDisplay::UpdateTitleFlags() {
    const int n = std::max(inputCount, 1);
    anySymbol = inputs[0].options.showSymbol, anySource = inputs[0].options.showSource,
    anyRun = inputs[0].options.showRun;
    titleTwoLines = 0;
    for (int i = 0; i < n; ++i) {
        MeterInput& in = inputs[i];
        const MeterOptions& o = in.options;
        anySymbol |= o.showSymbol, anySource |= o.showSource, anyRun |= o.showRun;
        if (!o.showSymbol && !o.showSource && !o.showRun) continue;
        TitleFont(in);
        // The width the title needs on one line: three half widths for the symbol, then the names,
        // with 10 pixels between source and run. A half width of 6 and names of 80 and 50 need 18
        // + 80 + 60 = 158. One input narrower than its need switches the whole display to two
        // lines.
        const int need = (o.showSymbol ? 3 * in.symbolHalfWidth : 0) +
                         (o.showSource ? GetTextWidth(WString(in.source.name)) : 0) +
                         (o.showRun ? GetTextWidth(WString(in.run.name)) + (o.showSource ? 10 : 0) : 0);
        if (in.valuesRect.left != kNotPlaced && in.valuesRect.right - in.valuesRect.left < need) titleTwoLines = 1;
    }
}

// Works from the top down: title, then one cell per dial in the rest, then labels and readout
// inside the cells. The caller must have set in.area and must hold the DC, because the places
// depend on measured text.
void MeterDisplay::LayoutInput(MeterInput& in) {
    const Rect a = in.area;
    const int L = a.left, T = a.top, R = a.right, B = a.bottom;
    const MeterOptions& o = in.options;
    int y = T;
    TitleFont(in);
    in.symbolX = in.symbolY = kNotPlaced;
    in.sourceRect = in.runRect = kNowhere;
    // With nothing to write, a strip of 6 pixels stands in for the title, so the cells still start
    // at titleRect.bottom.
    if (!anySymbol && !anySource && !anyRun && !statisticsMode) {
        in.titleRect = {L, T, R, T + 6};
    } else {
        int16_t ascent = 0, descent = 0;
        if (appearance) appearance->GetFontAscent(15, &ascent), appearance->GetFontDescent(15, &descent);
        y = PlaceTitle(in, {o.showSymbol != 0, o.showSource != 0, o.showRun != 0}, titleTwoLines, anyRun, ascent,
                       descent);
        if (statisticsMode) {
            const int k = in.SelectedStatistic();
            y = PlaceStatisticCaption(in, k >= 0 ? LoadText(kCaptions[k]) : WString(), y);
        }
        y += 5;
        in.titleRect = Inset({L, T, R, y + 5}, 1);
    }

    // Cells, one per dial; an input whose only measurement is its time has none.
    const int first = in.FirstDial();
    const int count = std::min(in.measurementCount, kMeterMeasurements);
    in.dialCount = std::max(count - first, 0);
    // Clears the places from the previous layout, so that a measurement which has since gone
    // leaves no rectangle behind for HitTest to find.
    for (DialLayout& d : in.dials) d = DialLayout{};
    const int top = in.titleRect.bottom;
    in.valuesRect = Inset({L, top, R, B}, 2);
    // Leaves before the division by dialCount below; the title and valuesRect are already set by
    // then.
    if (in.dialCount == 0) return;
    const int cw = (R - L) / in.dialCount;
    const int ch = B - top;
    Rect cell{L, top, L + cw, B};
    for (int i = first; i < count; ++i) {
        DialLayout& d = in.dials[i];
        d.dialRect = cell;
        const Rect bounds = Inset(cell, 2);
        if (o.showNames || o.showUnits) {
            SelectFontRecord(unitsFont);
            const WString name(in.measurements[i].name);
            WString units(in.measurements[i].units);
            if (o.showNames) DecorateLabel(WString(in.measurements[i].units), units);
            const int nw = o.showNames ? GetTextWidth(name) : 0;
            const int uw = o.showUnits ? GetTextWidth(units) : 0;
            // The stored position is a fraction of the cell and marks the left and bottom edge of
            // the text. In a cell of 200 by 100 at the origin, 0.5 and 0.95 give x = 100 and a
            // bottom of 95. MouseButton writes its fractions for the same two edges.
            const int x = cell.left + int(cw * in.labelPositions[i][0]);
            const int yy = cell.top + int(ch * in.labelPositions[i][1]);
            // The name and its units move inside the cell together, so that neither covers the other.
            Rect label{x, yy - unitsFont.height, x + nw + (o.showNames ? 10 : 0) + uw, yy};
            MoveRectInside(label, bounds);
            d.nameRect = {label.left, label.top, label.left + nw, label.bottom};
            d.unitsRect = d.nameRect;
            d.unitsRect.left = o.showNames ? d.nameRect.right + 10 : d.nameRect.left;
            d.unitsRect.right = d.unitsRect.left + uw;
        }
        // The readout belongs to the time measurement, so it is kept in dials[0]. That slot has no
        // dial of its own; its dialRect takes the full width below the title and is the rectangle
        // MouseButton divides by after the readout has been dragged.
        if (in.independentIsTime && o.showReadout) {
            MeterFont& vf = *(o.valueFont ? o.valueFont : &plainFont);
            SelectFontRecord(vf);
            const int w = ReadoutWidth(in, 0);
            const int x = cell.left + int(cw * in.readoutPositions[0][0]);
            const int yy = cell.top + int(ch * in.readoutPositions[0][1]);
            Rect& ro = in.dials[0].readoutRect;
            ro = {x, yy - vf.height, x + w, yy};
            MoveRectInside(ro, bounds);
            in.dials[0].dialRect = {L, cell.top, R, B};
        }
        cell.left += cw, cell.right += cw;
    }
    // A dial's name and units where the readout stands (a narrow cell) are written on the line above it.
    const Rect& ro = in.dials[0].readoutRect;
    if (!(o.showNames || o.showUnits) || !(in.independentIsTime && o.showReadout) || !Placed(ro)) return;
    for (int i = first; i < count; ++i) {
        DialLayout& d = in.dials[i];
        const int left = std::min(d.nameRect.left, d.unitsRect.left),
                  right = std::max(d.nameRect.right, d.unitsRect.right);
        if (left >= ro.right || right <= ro.left || d.nameRect.top >= ro.bottom || d.nameRect.bottom <= ro.top)
            continue;
        // The label's bottom is brought exactly onto the readout's top: a bottom of 95 and a
        // readout top of 80 raise it by 15. Name and units share top and bottom, so one shift
        // serves both and they stay on one line.
        const int up = d.nameRect.bottom - ro.top;
        d.nameRect.Offset(0, -up);
        d.unitsRect.Offset(0, -up);
    }
}

// Measures the readout at both extremes and takes the wider, so that its rectangle need not change
// with every sample. The extremes come from the data's statistics if the host has them, otherwise
// from the measurement's limits. It changes the selected font, so a caller that measures further
// text must select its own again.
int MeterDisplay::ReadoutWidth(MeterInput& in, int i) {
    const ChannelMeasurementInfo& m = in.measurements[i];
    double lo = m.lowerLimit, hi = m.upperLimit;
    DataStatistics st{};
    if (services && in.handle && services->GetStatistics(in.handle, i, 0, &st) == 0) lo = st.minimum, hi = st.maximum;
    const MeterOptions& o = in.options;
    SelectFontRecord(*(o.valueFont ? o.valueFont : &plainFont));
    WString text;
    FormatReadout(in, lo, text);
    int width = std::max(GetTextWidth(text), 0);
    FormatReadout(in, hi, text);
    width = std::max(width, GetTextWidth(text));
    if (o.showUnits) {
        width += 10;
        // With the digits font the unit is measured in unitsFont; otherwise the value font
        // selected above still applies.
        if (o.useDigitFont) SelectFontRecord(unitsFont);
        width += GetTextWidth(ReadoutUnit(in));
    }
    return width;
}

// Sizes the fonts from the height of one cell: a sixteenth of it, times 0.9, times the font's
// ratio of height to ascent. A cell of 320 and a font of height 15 and ascent 12 give 1.25 * 0.9 *
// 20 = 22.5, cut to 22. The result is at least 12, which is also what an unknown ascent of 0 leads
// to.
void MeterDisplay::ScaleFonts(const Rect& r) {
    const double f = (r.bottom - r.top) / 16.0;
    auto sizeFor = [f](const MeterFont& font) {
        const double ratio = font.ascent > 0 ? double(font.height) / font.ascent : 0.0;
        return std::max(12, int(ratio * 0.9 * f));
    };
    // Taken before the digits font is made anew, since it depends on that font's present metrics.
    // The units and scale fonts use the same size, the scale font at nine tenths of it, but
    // neither goes below the host's font height.
    const int size = sizeFor(digitFont);
    if (!digitFont.font.IsNull()) {
        gui::LogFont lf = digitFont.font.GetLogFont();
        lf.height = size;
        MakeFont(digitFont, lf);
    }
    gui::LogFont base;
    base.height = 15;
    base.faceName = u"Arial";
    int16_t hf = 15;
    if (appearance) {
        gui::Font f15;
        if (appearance->GetFont(15, &f15) == 0 && !f15.IsNull()) base = f15.GetLogFont();
        appearance->GetFontHeight(15, &hf);
    }
    gui::LogFont units = base;
    units.height = std::max(size, int(hf));
    MakeFont(unitsFont, units);
    gui::LogFont scale = base;
    scale.height = std::max(int(size * 0.9), int(hf));
    MakeFont(scaleFont, scale);
    gui::LogFont plain = base;
    plain.height = sizeFor(plainFont);
    plain.weight = 400;
    plain.outPrecision = 2;
    MakeFont(plainFont, plain);
}

// Reduces the one unitsFont until the widest label fits its cell, and tells whether it did, so
// that LayoutInputs can lay out again. Text width does not follow font height exactly, hence up to
// four rounds. ScaleFonts sets the font afresh before each use, so the reductions do not add up.
bool MeterDisplay::FitLabelsToCells() {
    bool smaller = false;
    for (int round = 0; round < 4; ++round) {
        double fits = 1.0;
        SelectFontRecord(unitsFont);
        for (int k = 0; k < std::max(inputCount, 1); ++k) {
            MeterInput& in = inputs[k];
            const MeterOptions& o = in.options;
            if (!o.showNames && !o.showUnits) continue;
            for (int i = in.FirstDial(); i < std::min(in.measurementCount, kMeterMeasurements); ++i) {
                const Rect& cell = in.dials[i].dialRect;
                if (!Placed(cell)) continue;
                WString units(in.measurements[i].units);
                if (o.showNames) DecorateLabel(WString(in.measurements[i].units), units);
                const int nw = o.showNames ? GetTextWidth(WString(in.measurements[i].name)) : 0;
                const int uw = o.showUnits ? GetTextWidth(units) : 0;
                // The gap between name and units keeps its width whatever the font.
                const int gap = o.showNames && o.showUnits ? 10 : 0, room = cell.right - cell.left - 4 - gap;
                // The tightest cell decides for every input. A cell of 104 with a gap of 10 leaves
                // room for 90; a text of 120 gives a factor of 0.75, and a font height of 20
                // becomes 15.
                if (room > 0 && nw + uw > room) fits = std::min(fits, double(room) / (nw + uw));
            }
        }
        if (fits >= 1.0 || unitsFont.font.IsNull()) break;
        gui::LogFont lf = unitsFont.font.GetLogFont();
        // At least one step smaller each round, or rounding could keep the height and waste the
        // round, but not below 8. A font already at 8 or less ends the loop.
        const int height = std::max(8, std::min(int(lf.height * fits), int(lf.height) - 1));
        if (height >= lf.height) break;
        lf.height = height;
        MakeFont(unitsFont, lf);
        smaller = true;
    }
    return smaller;
}

// ---------------------------------------------------------------- the fit of a dial

DialFit MeterDisplay::FitDial(const MeterInput& in, int i) const {
    // Finds the extent of the arc on a unit circle, scales it to the largest box of that
    // proportion in the cell, and derives radius, centre and needle from the box. The centre may
    // lie far outside the cell: a Vertical dial 400 pixels high gets a radius of over a million.
    DialFit f;
    const Rect cell = in.dials[i].dialRect;
    const int cw = cell.right - cell.left, chh = cell.bottom - cell.top;
    const int mx = std::max(20, cw / 40), my = std::max(20, chh / 40);
    f.rect = {cell.left + mx, cell.top + my, cell.right - mx, cell.bottom - my};
    const double W = f.rect.right - f.rect.left, H = f.rect.bottom - f.rect.top;
    const double cx0 = f.rect.left + W / 2, cy0 = f.rect.top + H / 2;
    const MeterOptions& o = in.options;
    f.sweep = o.lowEndAngle - o.highEndAngle;
    if (f.sweep < 0) f.sweep += 360;
    // About one sample per pixel of the longer side, and at least one because step divides by it.
    f.samples = std::max(1, int(std::max(W, H)));
    f.step = f.sweep / f.samples;

    // The starting values lie outside -1..1, so the first point replaces all four.
    double maxX = -2, minX = 2, maxY = -2, minY = 2;
    auto take = [&](double deg) {
        const double c = std::cos(deg * kRadiansPerDegree), s = std::sin(deg * kRadiansPerDegree);
        maxX = std::max(maxX, c), minX = std::min(minX, c), maxY = std::max(maxY, s), minY = std::min(minY, s);
    };
    for (int k = 0; k <= f.samples; ++k) take(o.highEndAngle + k * f.step);
    // The low end is taken by itself, since k * step may miss it by a rounding error.
    take(o.lowEndAngle);
    // Kept above zero because both are divisors, and an arc whose points coincide in one direction
    // has no extent there.
    const double dx = std::max(maxX - minX, 1e-12), dy = std::max(maxY - minY, 1e-12);
    const double ratio = dy / dx;

    double bw, bh;
    // If the cell is taller in proportion than the arc, the width limits the box, otherwise the
    // height. A half circle has a ratio of 0.5: in 200 by 200 the box is 200 by 100.
    if (W > 0 && H / W > ratio) {
        bw = W, bh = std::max(1.0, W * ratio);
    } else {
        bh = H, bw = std::max(1.0, H / ratio);
    }
    f.boxLeft = int(cx0 - bw / 2);
    f.boxRight = int(f.boxLeft + bw);
    f.boxTop = int(cy0 - bh / 2);
    f.boxBottom = int(f.boxTop + bh);
    // Measured along the longer side, since the shorter one may have been raised to 1 and would
    // then give a wrong radius.
    f.radius = bw > bh ? bw / dx : bh / dy;

    // The sign of the extents tells on which side of the centre the arc lies. Angles count upwards
    // while screen y grows downwards, so maxY belongs to boxTop. The half circle above, with its
    // box from 50 to 150, gets its centre at x = 100 and y = 150, on the bottom edge of the box.
    double cx, cy;
    if (maxX < 0)
        cx = f.boxRight + std::fabs(maxX) * f.radius;
    else if (minX > 0)
        cx = f.boxRight - std::fabs(maxX) * f.radius;
    else
        cx = f.boxLeft + std::fabs(minX) * f.radius;
    if (maxY < 0)
        cy = f.boxTop - std::fabs(maxY) * f.radius;
    else if (minY > 0)
        cy = f.boxTop + std::fabs(maxY) * f.radius;
    else
        cy = f.boxBottom - std::fabs(minY) * f.radius;

    // Nearly straight scales have their centre far away, so the needle is measured across the
    // cell. With the centre inside the cell it is three quarters of the radius. Other flat arcs
    // take an eighth of the longer side, 50 for 400 by 200, unless that exceeds the shorter side.
    if (o.dialStyle == DialStyle::Vertical) {
        f.needleLength = 0.8 * W;
    } else if (o.dialStyle == DialStyle::Horizontal) {
        f.needleLength = 0.8 * H;
    } else if (cx >= f.rect.left && cx <= f.rect.right && cy >= f.rect.top && cy <= f.rect.bottom) {
        f.needleLength = 0.75 * f.radius;
    } else if (H > W) {
        f.needleLength = int(H) / 8;
        if (f.needleLength > W) f.needleLength = 0.8 * W;
    } else {
        f.needleLength = int(W) / 8;
        if (f.needleLength > H) f.needleLength = 0.8 * H;
    }
    const double m = std::max(4, int(f.needleLength / 7));
    f.innerRadius = f.radius - m;

    // Moves the arc to the edge of the cell it bulges towards, leaving the free room on the
    // centre's side. The half circle's centre goes from y = 150 to 100, and its top from 50 to 0.
    // Only the centre moves; the box fields keep their values.
    if (cy <= f.boxTop)
        cy += f.rect.bottom - f.boxBottom;
    else if (cy >= f.boxBottom)
        cy -= f.boxTop - f.rect.top;
    if (cx <= f.boxLeft)
        cx += f.rect.right - f.boxRight;
    else if (cx >= f.boxRight && f.boxLeft > f.rect.left)
        cx -= f.boxLeft - f.rect.left;
    f.centreX = cx, f.centreY = cy;
    return f;
}
