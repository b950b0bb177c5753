// How the Meter display draws: dial faces (marks, numbers, arc), needles, the readout of the independent
// value, titles and frames, and how Draw, Render and a live sample put them together.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "MeterDisplay.h"
#include "MeterTexts.h"
#include "display/DisplayCore.h"
#include "platform/gui/dc.h"

namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {
constexpr double kPi = 3.1415926535;
constexpr double kDegree = 0.017453292519444445;  // radians

// The point at radius r and angle a (degrees, counter-clockwise from the right) about (cx, cy).
Point OnDial(double cx, double cy, double r, double a) {
    const double rad = a * kDegree;
    return {int(cx + r * std::cos(rad)), int(cy - r * std::sin(rad))};
}

// Scale numbers keep this many pixels clear all round.
constexpr int kLabelsApart = 3;
Rect Grown(const Rect& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }
bool Meet(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

const ColorEntry& MarkColour(int kind) {
    switch (kind) {
        case MarkKind::LowFlag: return DisplayBase::shadeGray;
        case MarkKind::HighFlag:
        case MarkKind::MinorTick: return DisplayBase::defaultLine;
        case MarkKind::Degree90: return DisplayBase::magenta;
        case MarkKind::Degree45: return DisplayBase::cyan;
        case MarkKind::Degree10: return DisplayBase::darkGreen;
        default: return DisplayBase::black;
    }
}
}  // namespace

// ---------------------------------------------------------------- fonts and text

WString MeterDisplay::ReadoutUnit(MeterInput& in) {
    const ChannelMeasurementInfo& m = in.measurements[0];
    const int format = in.options.timeFormat;
    if (m.kind == 1 && format != 0) {
        if (format == 6) return WString();
        WString unit;
        FormatTimeValue(0, format, in.formats[0].GetDigits(), 2, unit);
        return unit;
    }
    return WString(m.units);
}

void MeterDisplay::FormatReadout(MeterInput& in, double x, WString& out) {
    NumberFormat& f = in.formats[0];
    if (in.options.timeFormat == 6) {
        f.SetValue(x);
        if (f.FormatDateTime(out)) return;
    }
    FormatTimeValue(x, in.options.timeFormat == 6 ? 0 : in.options.timeFormat, f.GetDigits(), 0, out);
}

void MeterDisplay::DashText(MeterInput& in, int i, WString& out) {
    WString lo, hi;
    in.formats[i].FormatValue(lo, in.scales[i].low);
    in.formats[i].FormatValue(hi, in.scales[i].high);
    std::u16string s = (lo.GetLength() > hi.GetLength() ? lo : hi).ToU16();
    for (char16_t& ch : s)
        if (ch != u':') ch = u'-';
    out = WString(s.c_str());
}

void MeterDisplay::FitTextToWidth(WString& text, const Rect& r) { FitNumberToWidth(text, r.right - r.left, false); }

double MeterDisplay::StatisticValue(MeterInput& in, int i, WString& out) {
    DataStatistics st{};
    if (!services || services->GetStatistics(in.handle, i, in.selectionActive, &st) != 0) {
        DashText(in, i, out);
        return 0;
    }
    // No value in the measurement: dashes, and no needle, as for a sample without a number.
    if (st.count == 0) {
        DashText(in, i, out);
        return std::numeric_limits<double>::quiet_NaN();
    }
    double v = 0;
    switch (in.SelectedStatistic()) {
        case MeterStatistic::Minimum: v = st.minimum; break;
        case MeterStatistic::Maximum: v = st.maximum; break;
        case MeterStatistic::Mean: v = st.mean; break;
        case MeterStatistic::Deviation: v = st.standardDeviation; break;
        default: out = WString(); return 0;
    }
    in.formats[i].FormatValue(out, v);
    return v;
}

bool MeterDisplay::SampleInSelection(const SampleRecord& s, uint32_t index, const MeterInput& in) const {
    if (!in.selectionActive || index < in.selectionFirst || index > in.selectionLast) return false;
    const int n = std::clamp(in.measurementCount, 0, kMeterMeasurements);
    for (int j = 0; j < n; ++j)
        if (s.values[j] < in.selectionLow.values[j] || s.values[j] > in.selectionHigh.values[j]) return false;
    return true;
}

// ---------------------------------------------------------------- faces, marks and needles

void MeterDisplay::DrawMark(double a, double cx, double cy, double r1, double r2, int kind, double value,
                            double decimals, bool label) {
    if (!dc) return;
    const ColorEntry& colour = MarkColour(kind);
    SelectLineColor(colour);
    SelectFillColor(colour);
    SelectTextColor(colour);
    SetPenWidth(tickPenWidth);
    const double r = kind == MarkKind::MinorTick ? r1 + (r2 - r1) / 3 : r1;
    const Point outer = OnDial(cx, cy, r2, a), inner = OnDial(cx, cy, r, a);
    dc->MoveTo(outer.x, outer.y);
    dc->LineTo(inner.x, inner.y);

    const double L = r2 - r1, q = L / 4;
    const double delta = r2 != 0 ? q / r2 / kDegree : 0;  // q / r2 radians, in degrees
    Point shape[4];
    bool haveShape = true;
    auto triangle = [&](double h, double R) {
        shape[0] = OnDial(cx, cy, R, a - h);
        shape[1] = OnDial(cx, cy, R, a + h);
        shape[2] = OnDial(cx, cy, r2, a);
    };
    switch (kind) {
        case MarkKind::LowFlag:
            shape[0] = OnDial(cx, cy, r1, a), shape[1] = OnDial(cx, cy, r2 + q, a),
            shape[2] = OnDial(cx, cy, r2, a - delta);
            break;
        case MarkKind::HighFlag:
            shape[0] = OnDial(cx, cy, r1, a), shape[1] = OnDial(cx, cy, r2 + q, a),
            shape[2] = OnDial(cx, cy, r2, a + delta);
            break;
        case MarkKind::Degree90: triangle(0.45 * delta, r2 + L / 2); break;
        case MarkKind::Degree45: triangle(0.3 * delta, r2 + L / 2); break;
        case MarkKind::Degree10: triangle(0.2 * delta, r2 + L / 3); break;
        default: haveShape = false; break;
    }
    if (haveShape) {
        shape[3] = shape[0];
        SetPenWidth(1);
        dc->Polygon(std::span<const Point>(shape, 4));
        if (kind <= MarkKind::Degree45) {
            SelectLineColor(black);
            DrawPolyline(shape, 4);
        }
    }
    if (!label) return;
    MeterFont& font = dialLabelFont.font.IsNull() ? scaleFont : dialLabelFont;
    SelectFontRecord(font);
    SelectTextColor(black);
    dc->SetBkMode(gui::TRANSPARENT);
    const WString text = AxisValueText(value, decimals, dialLabelStep);
    int x = 0, y = 0;
    const Rect box = DialLabelBox(a, cx, cy, r1, text, &x, &y);
    // A number that would touch one already on this dial is left out (the steps are chosen so that none
    // does; a dial too small for even its widest steps still never piles numbers up).
    for (const Rect& other : dialLabelBoxes)
        if (box.left < other.right && other.left < box.right && box.top < other.bottom && other.top < box.bottom) {
            dc->SetBkMode(gui::OPAQUE);
            return;
        }
    dialLabelBoxes.push_back(box);
    WriteText(x, y, text, true);
    dc->SetBkMode(gui::OPAQUE);
}

// The dial's numbers at most a fifth of its radius high (never above the scale font, never below 8 pixels),
// so that a small dial in a narrow window keeps numbers of its own size.
void MeterDisplay::SizeDialLabels(double radius) {
    dialLabelBoxes.clear();
    if (!dc || scaleFont.font.IsNull()) return;
    const int ceiling = std::max(8, int(scaleFont.height));
    const int wanted = std::clamp(int(radius / 5), 8, ceiling);
    if (!dialLabelFont.font.IsNull() && dialLabelFont.height > 0 && std::abs(dialLabelFont.height - wanted) <= 1)
        return;
    gui::LogFont lf = scaleFont.font.GetLogFont();
    lf.height = wanted;
    MakeFont(dialLabelFont, lf);
}

Rect MeterDisplay::DialLabelBox(double a, double cx, double cy, double r1, const WString& text, int* x, int* y) {
    MeterFont& font = dialLabelFont.font.IsNull() ? scaleFont : dialLabelFont;
    SelectFontRecord(font);
    const int hA = font.ascent / 2, hw = GetTextWidth(text) / 2;
    const Point p0 = OnDial(cx, cy, r1 - hA, a);
    const double rad = a * kDegree, c = std::cos(rad), s = std::sin(rad);
    if (a < 90) {
        *x = p0.x - int(hw * (c + 1)), *y = p0.y + int(hA * (s + 1));
    } else if (a < 180) {
        *x = p0.x + int(-0.5 * hw * s), *y = p0.y + int(hA - hA * c);
    } else if (a < 270) {
        *x = p0.x + int(0.5 * hw * s), *y = p0.y - int(hA * c);
    } else {
        *x = p0.x - int(hw * (c + 1)), *y = p0.y + int(hA * c);
    }
    *y += dialLabelDrop;
    Rect box{*x - 1, *y - font.ascent - 1, *x + 2 * hw + 1, *y + font.descent + 1};
    // A number across the cell's edge would be cut there: it moves in, whole.
    const Rect& cell = dialLabelBounds;
    auto inside = [](int from, int to, int low, int high) {
        if (to - from > high - low) return 0;
        return from < low ? low - from : to > high ? high - to : 0;
    };
    if (cell.right > cell.left && cell.bottom > cell.top) {
        const int dx = inside(box.left, box.right, cell.left, cell.right);
        const int dy = inside(box.top, box.bottom, cell.top, cell.bottom);
        *x += dx, *y += dy;
        box = {box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
    }
    return box;
}

bool MeterDisplay::InsideEnds(double v, double vmin, double vmax, double step) {
    return vmin < v && v < vmax && !(v - vmin < step * 1e-6) && !(vmax - v < step * 1e-6);
}

double MeterDisplay::EndLabelStep(double end, double decimals, double step, double* endDecimals) {
    *endDecimals = decimals;
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(end)) return step;
    // Scientific numbers take as few digits as write the end exactly ("1.0E+11" beside steps of 2.0E+09).
    for (int k = -3; k <= 3; ++k) {
        const double s = step / std::pow(10.0, k), d = decimals + std::max(k, 0);
        const bool fixed = !(std::fabs(end) >= kAxisScientificFrom) && !(s < kAxisScientificBelowStep);
        if (k < 0 && (fixed || !std::isfinite(s))) continue;
        // The place of the last digit written: the decimals' when fixed, the step's decade when scientific.
        const double unit = fixed ? std::pow(10.0, -d) : std::pow(10.0, std::floor(std::log10(s)));
        const double q = end / unit;
        if (std::fabs(q - std::round(q)) <= 1e-6 * std::max(1.0, std::fabs(q))) {
            *endDecimals = d;
            return s;
        }
    }
    *endDecimals = decimals + 3;
    return step / 1000;
}

void MeterDisplay::EndLabelBoxes(const MeterInput& in, int i, const DialFit& f, double decimals, double step,
                                 Rect boxes[2], int* drop) {
    const MeterScale& scale = in.scales[i];
    auto box = [&](double v) {
        double d = decimals;
        const double s = EndLabelStep(v, decimals, step, &d);
        int x = 0, y = 0;
        return Grown(
            DialLabelBox(ValueToAngle(v, in, i), f.centreX, f.centreY, f.innerRadius, AxisValueText(v, d, s), &x, &y),
            kLabelsApart);
    };
    *drop = 0;
    boxes[0] = box(scale.low);
    boxes[1] = box(scale.high);
    // A dial too narrow for both ends' numbers side by side writes the upper end's a line lower.
    if (Meet(boxes[0], boxes[1])) {
        dialLabelDrop = *drop = boxes[0].bottom - boxes[1].top;
        boxes[1] = box(scale.high);
        dialLabelDrop = 0;
    }
}

// The scale's major step: the tick computation's, or, when its numbers would come near each other round
// the arc (on a dial the numbers beside it stand one above the other, those above and below it side by
// side), the next of the 1, 2, 5 steps whose numbers all keep apart. The ticks stay evenly spaced.
bool MeterDisplay::ShrinkDialLabels() {
    if (!dc || dialLabelFont.font.IsNull() || dialLabelFont.font.GetLogFont().height <= 8) return false;
    gui::LogFont lf = dialLabelFont.font.GetLogFont();
    lf.height = std::max(8, lf.height * 5 / 6);
    MakeFont(dialLabelFont, lf);
    return true;
}

bool MeterDisplay::EvenDialSteps(const MeterInput& in, int i, const DialFit& f, double vmin, double vmax, double& t0,
                                 double& dt, int& n, int& mc, double decimals) {
    const double minorStep = dt / std::max(mc, 1);
    auto fits = [&](double first, double step, int count) {
        // Both ends are always numbered; the steps between them keep clear of each other's numbers.
        Rect ends[2];
        int drop = 0;
        EndLabelBoxes(in, i, f, decimals, step, ends, &drop);
        if (Meet(ends[0], ends[1])) return false;
        std::vector<Rect> boxes{ends[0], ends[1]};
        for (int k = 0; k <= count; ++k) {
            const double v = first + k * step;
            if (!InsideEnds(v, vmin, vmax, step)) continue;
            int x = 0, y = 0;
            const Rect b =
                Grown(DialLabelBox(ValueToAngle(v, in, i), f.centreX, f.centreY, f.innerRadius,
                                   AxisValueText(std::fabs(v) < step * 1e-6 ? 0.0 : v, decimals, step), &x, &y),
                      kLabelsApart);
            if (Meet(b, boxes[0]) || Meet(b, boxes[1])) continue;  // a step's number beside an end's is left out
            for (size_t o = 2; o < boxes.size(); ++o)
                if (Meet(b, boxes[o])) return false;
            boxes.push_back(b);
        }
        return true;
    };
    // A step that leaves fewer than three numbers between the ends tries the finer steps first (down to a
    // tenth of it): a large dial then reads its scale at more places than the ends and a middle.
    int inner = 0;
    for (int k = 0; k <= n; ++k) inner += InsideEnds(t0 + k * dt, vmin, vmax, dt);
    const bool finer = inner < 3 && std::isfinite(dt / 10);
    if (!finer && fits(t0, dt, n)) return true;
    const double from = finer ? dt / 10 : dt;
    const double decade = std::pow(10.0, std::floor(std::log10(from)));
    const double mantissas[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    for (double m : mantissas) {
        const double step = m * decade;
        if (!(finer ? step >= from * (1 - 1e-9) : step > dt * (1 + 1e-9)) || !std::isfinite(step)) continue;
        const double first = std::ceil(vmin / step - 1e-9) * step;
        const int count = std::max(int(std::floor((vmax - first) / step + 1e-9)) + 1, 0);
        if (!std::isfinite(first) || !fits(first, step, count)) continue;
        t0 = first, dt = step, n = count;
        const int minors = int(std::lround(step / minorStep));
        mc = minors >= 2 && minors <= 10 ? minors : m == 2 || m == 20 || m == 200 ? 4 : 5;
        return true;
    }
    return finer && fits(t0, dt, n);
}

void MeterDisplay::DrawDialFace(MeterInput& in, int i) {
    const DialFit f = FitDial(in, i);
    MeterScale& scale = in.scales[i];
    scale.needleLength = f.needleLength;
    if (!dc) return;
    SizeDialLabels(f.radius);
    dialLabelBounds = in.dials[i].dialRect;
    const MeterOptions& o = in.options;
    const double vmin = std::min(scale.low, scale.high), vmax = std::max(scale.low, scale.high);
    const double range = vmax - vmin;
    const bool labels = o.showScaleLabels != 0;
    if (o.dialStyle == DialStyle::DegreeCircle) {
        // Whole degrees, each placed where the needle puts its value, so numbers and needle agree.
        dialLabelStep = 1;
        const bool big = f.boxRight - f.boxLeft > 360 && f.boxBottom - f.boxTop > 360;
        const double start = std::floor(vmin);
        const int steps = int(std::min(std::ceil(vmax) - start, 3600.0));
        for (int k = 0; k <= steps; ++k) {
            const double v = start + k;
            if (v < vmin || v > vmax) continue;
            if (k >= 360 && f.sweep >= 359.9) break;  // a full circle: 360 stands where 0 does
            const double a = ValueToAngle(v, in, i);
            const long n = long(v);
            int kind = -1;
            bool number = false;
            if (double(n / 90 * 90) == v)
                kind = MarkKind::Degree90, number = true;
            else if (double(n / 45 * 45) == v)
                kind = MarkKind::Degree45, number = range > 180;
            else if (double(n / 10 * 10) == v)
                kind = MarkKind::Degree10, number = range <= 180;
            else if (double(n / 5 * 5) == v)
                kind = MarkKind::MajorTick, number = range <= 90;
            else if (big)
                kind = MarkKind::MinorTick;
            if (kind >= 0) DrawMark(a, f.centreX, f.centreY, f.innerRadius, f.radius, kind, v, 0, labels && number);
        }
    } else if (range > 0 && std::isfinite(vmin) && std::isfinite(vmax)) {
        const int length = int(f.radius * kPi * f.sweep * 0.005555555555555556);
        int n = 0, mc = 1;
        double t0 = vmin, dt = range, d = 0;
        SelectFontRecord(dialLabelFont.font.IsNull() ? scaleFont : dialLabelFont);
        ComputeAxisTicks(std::max(length, 1), range, vmin, false, n, mc, t0, dt, d, false, 15, 0);
        if (!(dt > 0) || n > 1000) n = 0, dt = range;
        mc = std::max(mc, 1);
        // Both ends are numbered, the steps between them as far as their numbers keep apart; numbers that
        // cannot keep apart at any step are written smaller. A span beyond every double is stepped by its
        // largest power of ten; a scale the tick computation does not step has its ends alone.
        bool apart = true;
        if (labels) {
            if (n == 0 && !std::isfinite(range) && vmax / 2 - vmin / 2 > 0) {
                dt = std::pow(10.0, std::floor(std::log10(vmax / 2 - vmin / 2)));
                t0 = std::ceil(vmin / dt) * dt, n = int(std::floor(vmax / dt) - std::ceil(vmin / dt)), mc = 5;
            } else if (n == 0 && std::isfinite(range)) {
                t0 = vmin, dt = range, n = 1, mc = std::max(mc, 4);
            }
            // Large numbers that leave fewer than two steps numbered between the ends are written smaller
            // too, down to the size of ordinary text.
            constexpr int kReadable = 16;
            const double firstTick = t0, tickStep = dt;
            const int ticks = n, minors = mc;
            for (;;) {
                t0 = firstTick, dt = tickStep, n = ticks, mc = minors;
                apart = EvenDialSteps(in, i, f, vmin, vmax, t0, dt, n, mc, d);
                int inner = 0;
                for (int k = 0; k <= n; ++k) inner += InsideEnds(t0 + k * dt, vmin, vmax, dt);
                if (apart &&
                    (inner >= 2 || dialLabelFont.font.IsNull() || dialLabelFont.font.GetLogFont().height <= kReadable))
                    break;
                if (!ShrinkDialLabels()) break;
            }
            if (!apart) t0 = firstTick, dt = tickStep, n = ticks, mc = minors;
        }
        dialLabelStep = dt;
        // The ends' numbers, written with the digits that tell their values.
        double endDecimals[2] = {d, d};
        const double endSteps[2] = {EndLabelStep(scale.low, d, dt, &endDecimals[0]),
                                    EndLabelStep(scale.high, d, dt, &endDecimals[1])};
        Rect endBoxes[2];
        int highDrop = 0;
        if (labels) EndLabelBoxes(in, i, f, d, dt, endBoxes, &highDrop);
        // A step's number that would come near an end's is left out: the ends' numbers come first.
        auto clearOfEnds = [&](double v) {
            if (!labels) return false;
            int x = 0, y = 0;
            const Rect b = Grown(DialLabelBox(ValueToAngle(v, in, i), f.centreX, f.centreY, f.innerRadius,
                                              AxisValueText(v, d, dt), &x, &y),
                                 kLabelsApart);
            return !Meet(b, endBoxes[0]) && !Meet(b, endBoxes[1]);
        };
        const double minor = dt / mc;
        double v = t0;
        for (int k = 0; k <= n; ++k, v += dt) {
            if (vmin < v && v < vmax) {
                if (-dt < v && v < dt && std::fabs(v) < dt * 1e-6) v = 0;
                DrawMark(ValueToAngle(v, in, i), f.centreX, f.centreY, f.innerRadius, f.radius, MarkKind::MajorTick, v,
                         d, labels && InsideEnds(v, vmin, vmax, dt) && clearOfEnds(v));
            }
            double w = v + minor;
            for (int j = 1; j < mc; ++j, w += minor)
                if (vmin < w && w < vmax)
                    DrawMark(ValueToAngle(w, in, i), f.centreX, f.centreY, f.innerRadius, f.radius, MarkKind::MinorTick,
                             0, 0, false);
        }
        // The arc.
        SelectLineColor(black);
        SetPenWidth(arcPenWidth);
        Point p = OnDial(f.centreX, f.centreY, f.radius, o.highEndAngle);
        dc->MoveTo(p.x, p.y);
        for (int j = 0; j <= f.samples; ++j) {
            p = OnDial(f.centreX, f.centreY, f.radius, o.highEndAngle + j * f.step);
            dc->LineTo(p.x, p.y);
        }
        SetPenWidth(1);
        // End flags, each with its number, so that the scale's reach is read at both ends.
        dialLabelStep = endSteps[0];
        DrawMark(o.lowEndAngle, f.centreX, f.centreY, f.innerRadius, f.radius, MarkKind::LowFlag, scale.low,
                 endDecimals[0], labels);
        dialLabelStep = endSteps[1];
        dialLabelDrop = highDrop;
        DrawMark(o.highEndAngle, f.centreX, f.centreY, f.innerRadius, f.radius, MarkKind::HighFlag, scale.high,
                 endDecimals[1], labels);
        dialLabelDrop = 0;
        dialLabelStep = dt;
    }
    scale.numbersLeft = INT_MAX;
    for (const Rect& b : dialLabelBoxes) scale.numbersLeft = std::min(scale.numbersLeft, int(b.left));
    scale.innerRadius = f.innerRadius;
    scale.radius = f.radius;
    scale.centreX = f.centreX;
    scale.centreY = f.centreY;
}

void MeterDisplay::NeedlePoints(double x, const MeterInput& in, int i, Point pts[5]) {
    const MeterScale& s = in.scales[i];
    if (in.options.dialStyle != DialStyle::DegreeCircle) {
        if (s.low <= s.high)
            x = x > s.high ? s.high : (x < s.low || std::isnan(x)) ? s.low : x;
        else
            x = (x < s.high || std::isnan(x)) ? s.high : x > s.low ? s.low : x;
    } else if (!std::isfinite(x)) {
        x = s.low;
    }
    const double a = ValueToAngle(x, in, i) * kDegree;
    const double cs = std::cos(a), sn = std::sin(a);
    const double L = s.needleLength, rho = s.innerRadius - 5, w12 = L * 0.08333333333333333;
    const double frame[4][2] = {{0, 0}, {-0.8 * L, w12}, {-L, 0}, {-0.8 * L, -w12}};
    for (int k = 0; k < 4; ++k) {
        const double u = frame[k][0], w = frame[k][1];
        pts[k] = {int(s.centreX + rho * cs + cs * u - sn * w), int(s.centreY - rho * sn - (sn * u + cs * w))};
    }
    pts[4] = pts[0];
}

void MeterDisplay::DrawNeedle(double x, MeterInput& in, int i) {
    if (!dc) return;
    Point pts[5];
    NeedlePoints(x, in, i, pts);
    const ColorEntry& fill = in.sampleCount == 0 ? shadeGray : (live && runState == 2) ? lightGray : in.runPens;
    SetPenWidth(1);
    SelectLineColor(fill);
    SelectFillColor(fill);
    dc->Polygon(std::span<const Point>(pts, 5));
    SelectLineColor(black);
    DrawPolyline(pts, 5);
}

int MeterDisplay::OffScale(double x, const MeterInput& in, int i) {
    if (in.options.dialStyle == DialStyle::DegreeCircle || std::isnan(x)) return 0;
    const MeterScale& s = in.scales[i];
    if (x > std::max(s.low, s.high)) return 1;
    if (x < std::min(s.low, s.high)) return -1;
    return 0;
}

WString MeterDisplay::OffScaleText(double x, MeterInput& in, int i) {
    WString text;
    if (OffScale(x, in, i) == 0) return text;
    in.formats[i].FormatValue(text, x);
    if (in.measurements[i].units[0]) text += WString(u" ") + WString(in.measurements[i].units);
    return text;
}

void MeterDisplay::DrawOffScaleMark(double x, MeterInput& in, int i) {
    const int side = OffScale(x, in, i);
    const Rect& cell = in.dials[i].dialRect;
    if (!dc || side == 0 || !Placed(cell)) return;
    WString text = OffScaleText(x, in, i);
    // The end the needle rests on decides the side of the cell the mark is written at.
    const MeterScale& s = in.scales[i];
    const double end = side > 0 ? std::max(s.low, s.high) : std::min(s.low, s.high);
    const double c = std::cos(ValueToAngle(end, in, i) * kDegree);
    SetClipRect(cell);
    // The scale numbers' font, on the margin the dial's fit keeps above its arc.
    MeterFont& font = dialLabelFont.font.IsNull() ? scaleFont : dialLabelFont;
    SelectFontRecord(font);
    const int h = std::clamp(int(font.ascent) * 3 / 4, 6, 12), arrow = h + 3, margin = 4;
    // A cell too narrow for the value and its units keeps the value, fitted as the readout is; the vertical
    // scale's mark stands left of its numbers.
    const int roomRight = in.options.dialStyle == DialStyle::Vertical
                              ? std::min(int(cell.right), in.scales[i].numbersLeft) - margin
                              : int(cell.right) - margin;
    const Rect room{0, 0, roomRight - int(cell.left) - margin - arrow, 0};
    if (GetTextWidth(text) > room.right) {
        in.formats[i].FormatValue(text, x);
        FitTextToWidth(text, room);
        // A number cut to its point is written without it.
        if (!text.IsEmpty() && text.View().back() == GetDecimalSeparator()) text = text.Left(text.GetLength() - 1);
        if (GetTextWidth(text) > room.right) text = WString();  // the arrow alone
    }
    const int width = arrow + GetTextWidth(text);
    // The scale runs along the top in the top-arc and horizontal styles and down the right edge in the
    // vertical one: there the mark goes to the cell's middle (at its left in the vertical style).
    const int style = in.options.dialStyle;
    const bool middle = style == DialStyle::TopArc || style == DialStyle::Horizontal || style == DialStyle::Vertical;
    int left = style == DialStyle::Vertical ? cell.left + margin
               : c < -0.2                   ? cell.left + margin
               : c > 0.2                    ? cell.right - margin - width
                                            : (cell.left + cell.right - width) / 2;
    left = std::max(int(cell.left) + margin, left);
    const int bottom =
        middle ? (cell.top + cell.bottom + int(font.ascent)) / 2 : cell.top + 3 + std::max(int(font.ascent), h);
    const int tipY = side > 0 ? bottom - h : bottom, baseY = side > 0 ? bottom : bottom - h;
    const Point tri[4] = {{left + h / 2, tipY}, {left + h, baseY}, {left, baseY}, {left + h / 2, tipY}};
    SetPenWidth(1);
    SelectLineColor(in.runPens);
    SelectFillColor(in.runPens);
    dc->Polygon(std::span<const Point>(tri, 4));
    SelectTextColor(in.runPens);
    dc->SetBkMode(gui::TRANSPARENT);
    WriteText(left + arrow, bottom, text, true);
    offScaleMark = {left, bottom - std::max(int(font.ascent), h), left + width, bottom + int(font.descent)};
}

void MeterDisplay::DrawNoValue(MeterInput& in, int i) {
    const Rect& cell = in.dials[i].dialRect;
    if (!dc || !Placed(cell)) return;
    WString text;
    DashText(in, i, text);
    // At the needle's hub when the dial's centre lies in its cell, else at the cell's middle.
    const MeterScale& s = in.scales[i];
    const bool hub =
        s.centreX >= cell.left && s.centreX < cell.right && s.centreY >= cell.top && s.centreY < cell.bottom;
    const int x = hub ? int(s.centreX) : (cell.left + cell.right) / 2;
    const int y = hub ? int(s.centreY) : (cell.top + cell.bottom) / 2;
    SetClipRect(cell);
    MeterFont& font = dialLabelFont.font.IsNull() ? scaleFont : dialLabelFont;
    SelectFontRecord(font);
    const int width = GetTextWidth(text), left = std::max(int(cell.left) + 2, x - width / 2);
    const int baseline = y + int(font.ascent) / 2;
    SelectTextColor(black);
    dc->SetBkMode(gui::TRANSPARENT);
    WriteText(left, baseline, text, true);
    noValueMark = {left, baseline - int(font.ascent), left + width, baseline + int(font.descent)};
}

void MeterDisplay::DrawDialFaces(MeterInput& in) {
    if (!dc) return;
    SetClipRect(in.area);
    SelectFillColor(white);
    const MeterOptions& o = in.options;
    const int count = std::min(in.measurementCount, kMeterMeasurements);
    for (int i = in.FirstDial(); i < count; ++i) {
        const DialLayout& d = in.dials[i];
        if (!Placed(d.dialRect)) continue;
        SetClipRect(d.dialRect);
        SelectFontRecord(unitsFont);
        SelectTextColor(black);
        if (o.showUnits) {
            WString units(in.measurements[i].units);
            if (o.showNames) DecorateLabel(WString(in.measurements[i].units), units);
            if (!units.IsEmpty() && Placed(d.unitsRect))
                WriteText(d.unitsRect.left, d.unitsRect.bottom - unitsFont.descent, units, false);
        }
        const WString name(in.measurements[i].name);
        if (o.showNames && !name.IsEmpty() && Placed(d.nameRect))
            WriteText(d.nameRect.left, d.unitsRect.bottom - unitsFont.descent, name, false);
        SetClipRect(in.area);
        DrawDialFace(in, i);
        if (i != count - 1) {
            SelectLineColor(shadeGray);
            dc->MoveTo(d.dialRect.right, in.titleRect.bottom);
            dc->LineTo(d.dialRect.right, in.area.bottom);
        }
    }
}

void MeterDisplay::DrawInputTitle(MeterInput& in) {
    if (!dc || !Placed(in.area)) return;
    const MeterOptions& o = in.options;
    const Rect& a = in.area;
    DrawTitleTexts(in, {o.showSymbol != 0, o.showSource != 0, o.showRun != 0});
    SelectLineColor(defaultLine);
    dc->MoveTo(a.left, in.titleRect.bottom);
    dc->LineTo(a.right, in.titleRect.bottom);
}

// ---------------------------------------------------------------- a sample, Draw and Render

void MeterDisplay::DrawSample(MeterInput& in, const SampleRecord& sample, uint32_t index) {
    if (!dc || !Placed(in.valuesRect)) return;
    offScaleMark = noValueMark = {};
    dc->SetBkMode(gui::OPAQUE);
    SelectFillColor(white);
    SetClipRect(in.valuesRect);
    FillRectangle(in.valuesRect);
    DrawDialFaces(in);
    const MeterOptions& o = in.options;
    const Rect& ro = in.dials[0].readoutRect;
    if (in.independentIsTime && o.showReadout && Placed(ro)) {
        WString text;
        if (statisticsMode || std::isnan(sample.values[0]))
            DashText(in, 0, text);  // also a sample whose independent cell was left empty
        else
            FormatReadout(in, sample.values[0], text);
        SetClipRect(ro);
        MeterFont& vf = *(o.valueFont ? o.valueFont : &plainFont);
        SelectFontRecord(vf);
        if (SampleInSelection(sample, index, in)) dc->SetBkColor(yellow.color);
        SelectTextColor(black);
        WriteText(ro.left, ro.bottom - vf.descent, text, true);
        if (o.showUnits) {
            const int x = ro.left + GetTextWidth(text) + 10;
            MeterFont& uf = o.useDigitFont ? unitsFont : vf;
            SelectFontRecord(uf);
            SelectTextColor(black);
            WriteText(x, ro.bottom - uf.descent, ReadoutUnit(in), false);
        }
    }
    const int count = std::min(in.measurementCount, kMeterMeasurements);
    for (int i = in.FirstDial(); i < count; ++i) {
        if (!Placed(in.dials[i].dialRect)) continue;
        SetClipRect(in.dials[i].dialRect);
        WString unused;
        const double value = statisticsMode ? StatisticValue(in, i, unused) : sample.values[i];
        if (std::isnan(value)) {
            DrawNoValue(in, i);
            continue;
        }
        DrawNeedle(value, in, i);
        DrawOffScaleMark(value, in, i);
    }
    if (live && IsOffscreenActive()) {
        PaintOffscreen(false, &in.valuesRect);
        CopyBufferToWindow();
    }
    dc->SelectClipRgn(nullptr);
}

MeterDisplay::HRESULT MeterDisplay::Draw(Rect* invalid) {
    if (suppressDraw) return 0;
    const Rect r = invalid ? *invalid : area;
    BeginDraw(r);
    const int n = std::max(inputCount, 1);
    for (int k = 0; k < n; ++k) DrawInputTitle(inputs[k]);
    SetClipRect(r);
    for (int k = 0; k < n; ++k) {
        MeterInput& in = inputs[k];
        if (ResendShown(in)) continue;
        const Rect& ro = in.dials[0].readoutRect;
        if (in.independentIsTime && in.options.showReadout && Placed(ro) && dc) {
            WString text;
            DashText(in, 0, text);
            MeterFont& vf = *(in.options.valueFont ? in.options.valueFont : &plainFont);
            SelectFontRecord(vf);
            FitTextToWidth(text, ro);
            SelectTextColor(black);
            SetClipRect(ro);
            WriteText(ro.left, ro.bottom, text, true);
        }
        DrawDialFaces(in);
        const int count = std::min(in.measurementCount, kMeterMeasurements);
        for (int i = in.FirstDial(); i < count; ++i)
            if (Placed(in.dials[i].dialRect)) {
                SetClipRect(in.dials[i].dialRect);
                DrawNeedle(0, in, i);
            }
    }
    EndDraw(r);
    return 0;
}
