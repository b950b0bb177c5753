// How the Digits display divides its rectangle among its inputs, lays out headers and value cells,
// sizes its fonts to the cells, writes a sample value or a statistic, and draws.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "DigitDisplay.h"
#include "DigitsTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/gui/dc.h"

namespace dt = digits_texts;
namespace gui = platform::gui;
using platform::Rect;

namespace {
constexpr Rect kUnplaced{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
// No clamping is done: a rectangle narrower or lower than twice `by` comes out with its edges
// crossed, as a width of 3 shrunk by 2 gives -1.
Rect Shrunk(const Rect& r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }
// Indexed by SelectedStatistic(), so the order has to stay that of the DigitStatistic constants.
constexpr unsigned kCaptions[5] = {dt::kTextCaptionMinimum, dt::kTextCaptionMaximum, dt::kTextCaptionMean,
                                   dt::kTextCaptionDeviation, dt::kTextCaptionCount};
}  // namespace

// ---------------------------------------------------------------- fonts and text

void DigitDisplay::FitFontsToArea(const Rect& r, double shrink) {
    // An empty rectangle gives a height of 0, and every value font then falls back to the least
    // size below.
    const int h = int((r.bottom - r.top) * std::clamp(shrink, 0.0, 1.0));
    // Type 15's description: the plain and the units fonts are made from it.
    gui::LogFont base;
    // This description stands when there is no appearance service or it has no usable font 15.
    base.height = 15;
    base.faceName = u"Arial";
    int16_t baseHeight = 15;
    if (appearance) {
        gui::Font f15;
        if (appearance->GetFont(15, &f15) == 0 && !f15.IsNull()) base = f15.GetLogFont();
        appearance->GetFontHeight(15, &baseHeight);
    }
    // Shrunk to a narrow window, the value may go below the usual least size; the units then follow it.
    const int least = shrink < 1 ? 8 : 12;
    auto sizeFor = [h, least](const DigitFont& f, bool centred) {
        // The digit font's figures stand across its baseline: its whole height is theirs, not its ascent.
        const int rise = centred ? f.ascent + f.descent : f.ascent;
        // The ratio turns a wanted figure height into a font height. With a height of 20 and an
        // ascent of 16 it is 1.25, so a cell 40 high asks for 1.25 * 0.9 * 40 = 45, whose ascent
        // of about 36 fills nine tenths of the cell. A font not yet measured has a rise of 0 and
        // counts as 1.
        const double ratio = rise > 0 ? double(f.height) / rise : 1.0;
        return std::max(least, int(ratio * 0.9 * h));
    };
    // Worked out even when there is no digit font to remake, because the units' size below is
    // taken from it.
    const int size = sizeFor(digitFont, true);
    if (!digitFont.font.IsNull()) {
        gui::LogFont lf = digitFont.font.GetLogFont();
        lf.height = size;
        MakeFont(digitFont, lf);
    }
    gui::LogFont units = base;
    // A third of the digit size, but not below font 15's height unless the digits themselves are
    // smaller. With a font 15 height of 15, digits of 60 give units of 20, digits of 30 give 15
    // rather than 10, and digits of 8 give 8.
    units.height = std::max(size / 3, std::min(int(baseHeight), size));
    MakeFont(unitsFont, units);
    gui::LogFont plain = base;
    plain.height = sizeFor(plainFont, false);
    plain.weight = 400;
    plain.outPrecision = 2;
    MakeFont(plainFont, plain);
}

// Text fitted to the width as well as the height: while some input's cells (values at their widest, units,
// the gaps between them) need more than its width, every font is made smaller by what is missing, and the
// inputs laid out again.
void DigitDisplay::FitFontsToWidth(const Rect& r) {
    // Accumulates over the rounds, since FitFontsToArea starts again from the full height of r
    // each time and not from the sizes of the round before.
    double shrink = 1.0;
    int before = INT_MAX;  // what the widest-pressed input needed in the round before
    for (int round = 0; round < 4; ++round) {
        double fits = 1.0;
        int pressed = 0;
        for (int i = 0; i < std::max(inputCount, 1); ++i) {
            DigitInput& in = inputs[i];
            const int first = !in.options.showIndependent && in.independentIsTime ? 1 : 0;
            const int cells = std::max(std::min(in.measurementCount, kDigitsMaxMeasurements) - first, 1);
            const DigitFont& valueFont = *(in.options.valueFont ? in.options.valueFont : &plainFont);
            // ContentWidthOfInput counts texts only, so the gap before the units, capped at 10 as
            // in LayoutInput, and two pixels for each cell are added here.
            const int gaps = cells * (std::min(valueFont.height / 6, 10) + 2);
            const int width = in.area.right - in.area.left - 4;
            const int need = ContentWidthOfInput(in) + gaps;
            // The input with the smallest ratio decides for all, because the fonts are shared. A
            // width of 200 against a need of 250 gives 0.8.
            if (width > 0 && need > width && double(width) / need < fits) fits = double(width) / need, pressed = need;
        }
        // Done when everything fits, or when smaller fonts no longer help (a name of fixed size is the widest).
        if (fits >= 1.0 || pressed >= before) break;
        before = pressed;
        // Goes 3 percent below the exact ratio: 0.8 becomes 0.776. The input areas stay as they
        // are; only the fonts change between rounds, and the caller lays the cells out afterwards.
        shrink *= fits * 0.97;
        FitFontsToArea(r, shrink);
    }
}

// ---------------------------------------------------------------- layout

void DigitDisplay::Layout() {
    // Without a device context no text can be measured, so the earlier rectangles are left alone.
    if (!dc) return;
    if (inputCount == 0) {
        // An empty display is laid out as one input with a time and one measurement. Cell 0 is
        // hidden unless the independent column is shown, which leaves cell 1 to carry the dashes
        // that Draw writes.
        DigitInput& in = inputs[0];
        in.independentIsTime = 1;
        in.measurementCount = 2;
        in.area = area;
        UpdateHeaderFlags();
        // Layout and fonts depend on each other: this first pass finds the cell height, the fonts
        // are sized from it, and the second pass places units and names with the final text
        // widths.
        LayoutInput(in);
        const Rect cell = Placed(in.cells[1].value) ? in.cells[1].value : Rect{0, 0, 0, 0};
        FitFontsToArea(cell);
        FitFontsToWidth(cell);
        LayoutInput(in);
        return;
    }
    const int n = inputCount;
    if (stackVertically) {
        // The n - 1 gaps of two pixels come off first. A height of 100 for three inputs gives (100
        // - 4) / 3 = 32, with tops at 0, 34 and 68, the last one ending at 100.
        const int h = (area.bottom - area.top - (2 * n - 2)) / n;
        for (int i = 0; i < n; ++i) {
            const int top = area.top + i * (h + 2);
            inputs[i].area = Shrunk({area.left, top, area.right, top + h}, 1);
        }
    } else {
        int total = 0;
        // Side by side, inputs share the width by their measurement counts, a hidden time column
        // included. A width of 402 for inputs with 2 and 3 measurements gives a unit of (402 - 2)
        // / 5 = 80, so widths of 160 and 240, the second starting at 162.
        for (int i = 0; i < n; ++i) total += inputs[i].measurementCount;
        // Keeps the division below from dividing by zero when no input has a measurement yet.
        if (total <= 0) total = 1;
        const int unit = (area.right - area.left - (2 * n - 2)) / total;
        int x = area.left;
        for (int k = 0; k < n; ++k) {
            // Right to left, the last input takes the leftmost place; x still runs from left to
            // right.
            DigitInput& in = inputs[rightToLeft == 1 ? n - 1 - k : k];
            in.shownCount = in.measurementCount;
            const int width = in.measurementCount * unit;
            in.area = Shrunk({x, area.top, x + width, area.bottom}, 1);
            x += width + 2;
        }
    }
    // Has to follow the area assignment, because it compares titles with the area widths, and
    // precede LayoutInput, which reads the flags it sets.
    UpdateHeaderFlags();
    LayoutInput(inputs[0]);
    // The first input's second cell sets the font height for every input; if it is not placed, the
    // empty rectangle leads to the least sizes.
    const Rect cell = Placed(inputs[0].cells[1].value) ? inputs[0].cells[1].value : Rect{0, 0, 0, 0};
    FitFontsToArea(cell);
    FitFontsToWidth(cell);
    for (int i = 0; i < n; ++i) LayoutInput(inputs[i]);
}

// Collects what any one input needs in its header, so that LayoutInput reserves the same rows in
// all of them and their value cells line up. It needs the areas to be set already.
void DigitDisplay::UpdateHeaderFlags() {
    const int n = std::max(inputCount, 1);
    anySymbol = anySource = anyRun = anySensorLine = namesDiffer = false;
    headerTooNarrow = false;
    for (int i = 0; i < n; ++i) {
        DigitInput& in = inputs[i];
        const DigitOptions& o = in.options;
        anySymbol |= o.showSymbol != 0;
        anySource |= o.showSource != 0;
        anyRun |= o.showRun != 0;
        anySensorLine |= o.showSensorLine != 0;
        if (o.showSymbol || o.showSource || o.showRun) {
            TitleFont(in);
            // The title's width on one row: three half widths for the symbol, then the source
            // name, then the run name with ten pixels between the names. One input that is too
            // narrow sets the two-row form for all.
            int need = o.showSymbol ? 3 * in.symbolHalfWidth : 0;
            if (o.showSource) need += GetTextWidth(WString(in.source.name));
            if (o.showRun) need += GetTextWidth(WString(in.run.name)) + (o.showSource ? 10 : 0);
            if (need > in.area.right - in.area.left) headerTooNarrow = true;
        }
        // A measurement name gets a band of its own when the source name is not shown, or when it
        // says something else than the source name. A name equal to a shown source name would only
        // repeat it.
        if (o.showNames && !o.showSource) namesDiffer = true;
        if (o.showNames && o.showSource) {
            const int first = !o.showIndependent && in.independentIsTime ? 1 : 0;
            for (int m = first; m < in.measurementCount && m < kDigitsMaxMeasurements; ++m)
                if (!SameText(WString(in.measurements[m].name), WString(in.source.name))) namesDiffer = true;
        }
    }
}

// Runs down the input with y, the bottom of what is placed so far: title, statistic caption,
// sensor line, then the cells down to the area's bottom. Rows are reserved by the shared flags,
// but filled by this input's own options. The drawing methods use the rectangles left here, so
// this must run again after any change of fonts, options or area.
void DigitDisplay::LayoutInput(DigitInput& in) {
    const Rect a = in.area;
    const int L = a.left, T = a.top, R = a.right, B = a.bottom;
    const DigitOptions& o = in.options;
    int y = T;
    in.symbolX = in.symbolY = kNotPlaced;
    in.sourceRect = in.sensorLineRect = in.runRect = kUnplaced;
    TitleFont(in);
    if (!anySymbol && !anySource && !anyRun && !statisticsMode) {
        // A strip six pixels high still serves as the source rectangle, although the header itself
        // has no height.
        in.sourceRect = {L, T, R, T + 6};
        in.headerRect = {L, T, R, T};  // no header: separators start at the input's top
    } else {
        // A run on a second row stands in appearance font 15.
        int ascent = 0, descent = 0;
        if (headerTooNarrow && anyRun && o.showRun) {
            // The run's ascent and descent are measured in its own font, and the title font is
            // selected again before PlaceTitle measures with it.
            ApplyAppearance(15);
            ascent = GetFontAscent(), descent = GetFontDescent();
            TitleFont(in);
        }
        y = PlaceTitle(in, {o.showSymbol != 0, o.showSource != 0, o.showRun != 0}, headerTooNarrow, anyRun, ascent,
                       descent);
        if (statisticsMode) {
            const int k = in.SelectedStatistic();
            y = PlaceStatisticCaption(in, k >= 0 ? LoadText(kCaptions[k]) : WString(), y);
        }
        if (anySensorLine) {
            // The row is taken even when this input shows no sensor line, to keep its cells level
            // with those of an input that does. Here y is the text's baseline.
            y += 16;
            if (o.showSensorLine) {
                const WString text = FormatText(dt::kTextSensorLine, in.source.reserved + 82);
                const int left = CenteredTextPos(L, R, text, false);
                in.sensorLineRect = {left, y - GetFontAscent(), left + GetTextWidth(text), y + GetFontDescent()};
            }
        }
        y += 5;
        in.headerRect = Shrunk({L, T, R, y}, 1);
    }

    // Cells.
    in.shownCount = in.measurementCount;
    int first = 0;
    if (!o.showIndependent && in.independentIsTime) {
        // A reset cell counts as not placed, and that alone makes the drawing loops skip the
        // hidden time column.
        in.cells[0] = DigitCell{};
        --in.shownCount;
        first = 1;
    }
    const int W = R - L;
    const int count = std::min(in.measurementCount, kDigitsMaxMeasurements);
    const DigitFont& valueFont = *(o.valueFont ? o.valueFont : &plainFont);
    // Each cell's share of the width is its content and the room it gives away whatever its width (the gap
    // before its units, the pixel between cells): shared out by the content alone, a narrow cell lost the
    // gap out of its value's room and cut a small number.
    const int gap = std::min(valueFont.height / 6, 10);
    // The fixed room of a cell: the gap if units are shown, plus the pixel between cells.
    const int kept = (o.showUnits ? gap : 0) + 1;
    int contents[kDigitsMaxMeasurements] = {};
    double total = 0;
    for (int i = first; i < count; ++i) contents[i] = CellContentWidth(in, i), total += contents[i] + kept;
    if (total <= 0) total = 1.0;
    int x = L;
    // The value comes first: in a window too low for both, the names' band gives way to the figures (a cell
    // of a pixel or two showed nothing at all).
    const bool nameBand = namesDiffer && B - (y + 21) >= kLeastValueRoom;
    for (int k = first; k < count; ++k) {
        // The walk goes from left to right in both directions of reading; right to left it takes
        // the highest index first. With three measurements and the first hidden, k = 1 takes cell
        // 2 and k = 2 takes cell 1.
        const int i = rightToLeft == 1 ? count - 1 - (k - first) : k;
        DigitCell& c = in.cells[i];
        c = DigitCell{};
        const int cellTop = y + (nameBand ? 21 : 0);
        // For a width of 300, contents of 90 and 40 and 11 kept by each, the shares are 101 and 51
        // of 152: widths of 199 and 100. With the pixel between them the second cell starts at 200
        // and ends at 300.
        const int width = int((contents[i] + kept) / total * W);
        c.value = {x, cellTop, x + width, B};
        c.units = c.value;
        if (o.showUnits) {
            SelectFontRecord(unitsFont);
            // Needs only the top and bottom of c.value, so it may be called before the units take
            // their part of the width. It also sets a clip rectangle, which is removed at the end.
            int baseline = ValueBaseline(in, i);
            // Units stand on the line the figures stand on: the digit font's reach three quarters of its
            // descent below its baseline.
            if (&valueFont == &digitFont) baseline += valueFont.descent * 3 / 4;
            // In a low cell the units are lifted until their descenders stay inside it.
            if (baseline > c.units.bottom - unitsFont.descent) baseline = c.units.bottom - unitsFont.descent - 2;
            int u = 0;
            const ChannelMeasurementInfo& m = in.measurements[i];
            if (m.kind == 1 && o.timeNotation != 0)
                u = o.timeNotation == 6 ? 0 : GetTextWidth(NotationUnit(in, i));
            else
                u = GetTextWidth(WString(m.units));
            // The units stand at the cell's trailing edge, on the left when reading right to left,
            // and the value gives up their width and the gap.
            if (rightToLeft != 1) {
                c.units = {c.value.right - u, cellTop, c.value.right, baseline};
                c.value.right -= u + gap;
            } else {
                c.units = {c.value.left + 2, cellTop, c.value.left + 2 + u, baseline};
                c.value.left = c.units.right + gap;
            }
        }
        const WString name(in.measurements[i].name);
        if (nameBand && o.showNames && (!SameText(name, WString(in.source.name)) || !o.showSource)) {
            ApplyAppearance(15);
            const int left = CenteredTextPos(c.value.left, c.value.right, name, false);
            c.name = {left, y, left + GetTextWidth(name), y + 16};
        }
        c.nameBand = {x, y, R, cellTop};
        x += width + 1;
    }
    // Takes away the clip that ValueBaseline left behind, so that later drawing is not cut to the
    // last cell.
    if (dc) dc->SelectClipRgn(nullptr);
}

// Measures the wider of the two extreme values as formatted, since a small negative minimum can be
// longer than the maximum, then the name if it is wider still, and adds the units beside them. The
// result depends on the fonts at the moment of the call.
int DigitDisplay::CellContentWidth(DigitInput& in, int i) {
    const ChannelMeasurementInfo& m = in.measurements[i];
    const DigitOptions& o = in.options;
    double hi = m.upperLimit, lo = m.lowerLimit;
    DataStatistics st{};
    // The extremes of all the data, not only of the selection, replace the declared limits when
    // the host can give them.
    if (services && in.handle && services->GetStatistics(in.handle, i, 0, &st) == 0) lo = st.minimum, hi = st.maximum;
    SelectFontRecord(*(o.valueFont ? o.valueFont : &plainFont));
    WString text;
    FormatValue(in, i, lo, text);
    int width = std::max(GetTextWidth(text), 0);
    FormatValue(in, i, hi, text);
    width = std::max(width, GetTextWidth(text));
    const WString name(m.name);
    if (o.showNames && (!SameText(name, WString(in.source.name)) || !o.showSource)) {
        ApplyAppearance(15);
        width = std::max(width, GetTextWidth(name));
    }
    if (o.showUnits) {
        SelectFontRecord(unitsFont);
        if (m.kind == 1 && o.timeNotation != 0) {
            if (o.timeNotation == 6) {
                FormatValue(in, i, hi, text);
                width += GetTextWidth(text);
            } else {
                width += GetTextWidth(NotationUnit(in, i));
            }
        } else {
            width += GetTextWidth(WString(m.units));
        }
    }
    return width;
}

// Leaves out the gaps between cells, which FitFontsToWidth adds for itself.
int DigitDisplay::ContentWidthOfInput(DigitInput& in) {
    int sum = 0;
    const int first = !in.options.showIndependent && in.independentIsTime ? 1 : 0;
    for (int i = first; i < in.measurementCount && i < kDigitsMaxMeasurements; ++i) sum += CellContentWidth(in, i);
    return sum;
}

// Besides returning the baseline, this sets the clip rectangle for the cell's text, so a caller
// that draws calls it after filling the background and just before writing.
int DigitDisplay::ValueBaseline(DigitInput& in, int i) {
    const Rect& v = in.cells[i].value;
    const DigitFont& f = *(in.options.valueFont ? in.options.valueFont : &plainFont);
    const int a = f.ascent;
    int baseline = v.top + (v.bottom - v.top) / 2 + a / 2;
    int pad = a / 10;
    // The digit font's figures are centred on its baseline: the baseline runs through the cell's middle.
    if (&f == &digitFont) baseline = v.top + (v.bottom - v.top) / 2;
    Rect clip{v.left, v.top + pad, v.right, v.bottom};
    // For the plain font the clip ends at the unpadded baseline and the text is raised by the pad.
    // A cell from 0 to 60 with an ascent of 40 gives a baseline of 50 and a pad of 4: clipped from
    // 4 to 50, written at 46.
    if (!in.options.useDigitFont) {
        pad = std::max(pad, 2);
        clip.bottom = baseline;
        baseline -= pad;
    }
    clip.bottom = std::min(clip.bottom, v.bottom - 2);
    SetClipRect(clip);
    return baseline;
}

// ---------------------------------------------------------------- value texts

WString DigitDisplay::NotationUnit(const DigitInput& in, int i) const {
    const ChannelMeasurementInfo& m = in.measurements[i];
    const uint32_t notation = in.options.timeNotation;
    if (m.kind == 1 && notation != 0) {
        // Date and clock time has no unit, so callers get an empty text and draw none.
        if (notation == 6) return WString();
        WString unit;
        FormatTimeValue(0, int(notation), in.formats[i].GetDigits(), 2, unit);
        return unit;
    }
    return WString(m.units);
}

// The one way from a number to its text, used for samples, statistics and width measuring alike,
// so that what is measured is also what is drawn. Notations apply only to measurements of kind 1.
void DigitDisplay::FormatValue(DigitInput& in, int i, double x, WString& out) {
    const uint32_t notation = in.options.timeNotation;
    NumberFormat& f = in.formats[i];
    if (in.measurements[i].kind == 1 && notation == 6) {
        f.SetValue(x);
        // A value that cannot be written as a date falls through to the ordinary number format.
        if (f.FormatDateTime(out)) return;
    } else if (in.measurements[i].kind == 1 && notation != 0) {
        FormatTimeValue(x, int(notation), f.GetDigits(), 0, out);
        return;
    }
    f.FormatValue(out, x);
    // The digit font writes the exponent's mark as its small figure (its capital is a run symbol).
    if (in.options.useDigitFont) {
        // For example 1.5E-3 becomes 1.5e-3. The time notations return before this.
        std::u16string text(out.View());
        std::replace(text.begin(), text.end(), u'E', u'e');
        out = WString(text.c_str());
    }
}

void DigitDisplay::FormatStatistic(DigitInput& in, int i, WString& out) {
    DataStatistics st{};
    // A measurement without a value (every sample holds no number there) has only its count.
    if (!services || services->GetStatistics(in.handle, i, in.selectionActive, &st) != 0 ||
        (st.count == 0 && in.SelectedStatistic() != DigitStatistic::Count)) {
        FormatPlaceholder(in, i, out);
        return;
    }
    switch (in.SelectedStatistic()) {
        case DigitStatistic::Minimum: FormatValue(in, i, st.minimum, out); break;
        case DigitStatistic::Maximum: FormatValue(in, i, st.maximum, out); break;
        case DigitStatistic::Mean: FormatValue(in, i, st.mean, out); break;
        case DigitStatistic::Deviation: FormatValue(in, i, st.standardDeviation, out); break;
        case DigitStatistic::Count: out.SetDouble(double(st.count), 0, false); break;
        // No statistic is chosen: SelectedStatistic() answered -1, and the cell stays blank.
        default: out = WString(); break;
    }
}

// Dashes in the shape of a real value: one is formatted and each character but the colon is
// replaced, so 12:30 would turn into --:--.
void DigitDisplay::FormatPlaceholder(DigitInput& in, int i, WString& out) {
    const ChannelMeasurementInfo& m = in.measurements[i];
    if (m.kind == 1 && in.options.timeNotation != 0) {
        FormatTimeValue(kSecondsPerDay, int(in.options.timeNotation), in.formats[i].GetDigits(), 0, out);
    } else {
        WString hi, lo;
        FormatValue(in, i, m.upperLimit, hi);
        FormatValue(in, i, m.lowerLimit, lo);
        // The longer of the two limits counts, in characters; with limits of -5.0 and 100.0 the
        // text becomes five dashes.
        out = lo.GetLength() > hi.GetLength() ? lo : hi;
    }
    std::u16string s = out.ToU16();
    for (char16_t& ch : s)
        if (ch != u':') ch = u'-';
    out = WString(s.c_str());
}

void DigitDisplay::FitTextToWidth(WString& text, const Rect& r) { FitNumberToWidth(text, r.right - r.left, true); }

// ---------------------------------------------------------------- drawing

bool DigitDisplay::IsInSelectionBox(const DigitInput& in, const SampleRecord& s, uint32_t index) const {
    // Both ends of the index range and of each value range belong to the selection. A NaN fails
    // both comparisons below and so does not put a sample outside the box.
    if (index < in.selectionFirst || index > in.selectionLast) return false;
    const int n = std::clamp(s.valueCount, 0, kDigitsMaxMeasurements);
    for (int i = 0; i < n; ++i)
        if (s.values[i] < in.selectionLow.values[i] || s.values[i] > in.selectionHigh.values[i]) return false;
    return true;
}

// Draws one input's values, and in statistics mode uses the sample only for the selection test.
// Outside live drawing it leaves background and header to Draw, which paints the headers after all
// inputs.
void DigitDisplay::DrawSample(DigitInput& in, const SampleRecord& sample, uint32_t index) {
    if (!dc) return;
    if (live) {
        // The whole input is painted again in the buffer, so that what is copied to the window is whole.
        SetClipRect(in.area);
        SelectFillColor(white);
        FillRectangle(in.area);
    }
    const int count = std::min(in.measurementCount, kDigitsMaxMeasurements);
    for (int i = 0; i < count; ++i) {
        const DigitCell& c = in.cells[i];
        if (!Placed(c.value)) continue;
        WString text;
        const int kind = in.measurements[i].kind;
        // In statistics mode kinds 1 and 2 show dashes. Otherwise a sample with fewer values than
        // the input has measurements leaves the text empty for the rest.
        if (statisticsMode)
            (kind == 1 || kind == 2) ? FormatPlaceholder(in, i, text) : FormatStatistic(in, i, text);
        else if (i < sample.valueCount && std::isnan(sample.values[i]))
            FormatPlaceholder(in, i, text);  // a cell left empty holds no number
        else if (i < sample.valueCount)
            FormatValue(in, i, sample.values[i], text);
        dc->SetBkMode(gui::OPAQUE);
        SelectFillColor(white);
        if (live) {
            SetClipRect(in.area);
            FillRectangle(Shrunk(c.value, 2));
        }
        SelectFontRecord(*(in.options.valueFont ? in.options.valueFont : &plainFont));
        SelectTextColor(runState == 2 ? in.runPens : black);
        // The background mode is opaque, so the yellow appears behind the characters themselves
        // and does not fill the cell.
        if (in.selectionActive && IsInSelectionBox(in, sample, index)) dc->SetBkColor(yellow.color);
        const int baseline = ValueBaseline(in, i);
        // Fitting may change the text, so its width is measured afterwards to align it to the
        // right edge.
        FitTextToWidth(text, c.value);
        WriteText(c.value.right - GetTextWidth(text), baseline, text, true);
    }
    DrawUnitsAndNames(in);
    if (live) {
        DrawHeader(in);
        // The buffer is copied only once values, units, names and header are all in it, and only
        // this input's area is painted.
        if (IsOffscreenActive()) {
            PaintOffscreen(false, &in.area);
            CopyBufferToWindow();
        }
    }
}

void DigitDisplay::DrawUnitsAndNames(DigitInput& in) {
    if (!dc) return;
    const DigitOptions& o = in.options;
    const int count = std::min(in.measurementCount, kDigitsMaxMeasurements);
    // The last placed cell gets no separator. Right to left that cell lies leftmost, and the
    // separators stand on the cells' left edges, so the input's outer edge stays free in both
    // directions.
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (Placed(in.cells[i].value)) last = i;
    for (int i = 0; i < count; ++i) {
        const DigitCell& c = in.cells[i];
        if (!Placed(c.value)) continue;
        SetClipRect(in.area);
        if (o.showUnits) {
            const WString units = NotationUnit(in, i);
            if (!units.IsEmpty()) {
                SelectFontRecord(unitsFont);
                SelectTextColor(black);
                WriteText(c.units.left, c.units.bottom, units, false);
            }
        }
        const WString name(in.measurements[i].name);
        // LayoutInput leaves the name unplaced when it would repeat the source name or when there
        // is no room for the band.
        if (o.showNames && !name.IsEmpty() && Placed(c.name)) {
            ApplyAppearance(15);
            SelectTextColor(black);
            WriteText(c.name.left, c.name.bottom, name, false);
        }
        if (i != last) {
            const bool rtl = rightToLeft == 1;
            const int x = o.showUnits ? (rtl ? c.units.left : c.units.right) : (rtl ? c.value.left : c.value.right);
            SelectLineColor(shadeGray);
            dc->MoveTo(x, in.headerRect.bottom);
            dc->LineTo(x, in.area.bottom);
        }
    }
}

void DigitDisplay::DrawHeader(DigitInput& in) {
    if (!dc) return;
    const DigitOptions& o = in.options;
    const Rect& a = in.area;
    const bool drawn = DrawTitleTexts(in, {o.showSymbol != 0, o.showSource != 0, o.showRun != 0});
    if (o.showSensorLine && Placed(in.sensorLineRect)) {
        SelectTextColor(black);
        // The rectangle's bottom was set one descent below the baseline, so taking the descent off
        // gives the baseline back.
        WriteText(in.sensorLineRect.left, in.sensorLineRect.bottom - GetFontDescent(),
                  FormatText(dt::kTextSensorLine, in.source.reserved + 82), false);
    }
    if (drawn) {
        SelectLineColor(defaultLine);
        dc->MoveTo(a.left, in.headerRect.bottom);
        dc->LineTo(a.right, in.headerRect.bottom);
    }
}

// Repaints every input: where a sample is to be shown the host is asked to send it again, and the
// other inputs get units, names and dashes here. A null rectangle means the whole area.
DigitDisplay::HRESULT DigitDisplay::Draw(Rect* invalid) {
    if (suppressDraw) return 0;
    const Rect r = invalid ? *invalid : area;
    BeginDraw(r);
    // With no inputs, slot 0 is drawn as Layout prepared it.
    const int n = std::max(inputCount, 1);
    for (int k = 0; k < n; ++k) {
        DigitInput& in = inputs[k];
        // True means that the input's values are taken care of by the resend, so no dashes may be
        // drawn over them.
        if (ResendShown(in)) continue;
        DrawUnitsAndNames(in);
        const int count = std::min(in.measurementCount, kDigitsMaxMeasurements);
        for (int i = 0; i < count; ++i) {
            const DigitCell& c = in.cells[i];
            if (!Placed(c.value)) continue;
            SetClipRect(in.area);
            SelectFillColor(white);
            // The units are already drawn, but they lie outside the value rectangle and survive
            // this fill.
            FillRectangle(Shrunk(c.value, 2));
            SelectFontRecord(*(in.options.valueFont ? in.options.valueFont : &plainFont));
            SelectTextColor(black);
            WString text;
            FormatPlaceholder(in, i, text);
            const int baseline = ValueBaseline(in, i);
            // Dashes are centred in the cell, unlike values, which stand at its right edge.
            WriteText(c.value.left + (c.value.right - c.value.left) / 2 - GetTextWidth(text) / 2, baseline, text, true);
        }
    }
    for (int k = 0; k < n; ++k) DrawHeader(inputs[k]);
    EndDraw(r);
    return 0;
}
