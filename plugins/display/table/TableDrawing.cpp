// How the Table display divides its area into columns and sub-columns, where each number is written,
// how rows are painted (all of them in a repaint, one at a time as samples arrive), the statistics
// area, the table's own scroll bar and the scrolling of columns.
#include <algorithm>
#include <string>
#include <cmath>
#include <cstdlib>

#include "TableDisplay.h"
#include "TableTexts.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/gui/dc.h"

namespace tt = table_texts;
namespace gui = platform::gui;
using platform::Rect;

namespace {
// Marks a rectangle that has no place at present. Placed looks at the left edge alone, so a
// rectangle has to be placed or unset as a whole.
constexpr Rect kUnset{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
bool Placed(const Rect& r) { return r.left != kNotPlaced; }
Rect Shrunk(const Rect& r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }
// Edges count as part of both rectangles, so two that merely touch still meet. An unplaced
// rectangle meets nothing, which keeps its marker coordinates out of the comparison.
bool Meets(const Rect& a, const Rect& b) {
    return Placed(a) && Placed(b) && a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
// The order is that of TableColumn::statisticsRows and of the row numbers StatisticText takes; the
// three have to change together.
constexpr unsigned kStatisticLabels[5] = {tt::kTextLabelMinimum, tt::kTextLabelMaximum, tt::kTextLabelMean,
                                          tt::kTextLabelDeviation, tt::kTextLabelCount};
}  // namespace

// ---------------------------------------------------------------- fonts and text

void TableDisplay::SelectFont15(const TableColumn& c, bool header) {
    ApplyAppearance(header && c.Editable() ? 19 : 15);
}

namespace {
// Callers pass y as the baseline: the boxes they keep for the same text run from y less the ascent
// to y plus the descent.
void WriteAt(gui::DeviceContext* dc, int x, int y, const WString& text) {
    if (!dc || text.IsEmpty()) return;
    dc->MoveTo(x, y);
    dc->TextOut(x, y, text.View());
}
}  // namespace

// ---------------------------------------------------------------- aggregates and layout

void TableDisplay::UpdateAggregates() {
    // Without inputs this is 1, so the flags are still gathered from columns[0], the column that
    // Layout then shows empty.
    const int n = ColumnsShown();
    std::fill(std::begin(anyStatisticsRow), std::end(anyStatisticsRow), 0);
    anySymbol = anySourceName = anyRunName = anyUnits = namesLineNeeded = false;
    for (int k = 0; k < n; ++k) {
        const TableColumn& c = columns[k];
        // The flags are joined over the columns and added up below, which counts rows only because
        // each flag is 0 or 1. If one column shows minimum and mean and another mean and count,
        // the result is {1, 0, 1, 0, 1} and three rows are reserved in both.
        for (int i = 0; i < 5; ++i) anyStatisticsRow[i] |= c.statisticsRows[i];
        anySymbol |= c.settings.showSymbol != 0;
        anySourceName |= c.settings.showSourceName != 0;
        anyRunName |= c.settings.showRunName != 0;
        anyUnits |= c.settings.showUnits != 0;
        if (!c.settings.showMeasurementNames) continue;
        // The first column reserves the names line as soon as its names are switched on; a later
        // column does so only when one of its measurements really has a name line.
        if (k == 0) {
            namesLineNeeded = true;
            continue;
        }
        for (int m = c.FirstShown(); m < c.measurementCount && m < kTableMaxMeasurements; ++m)
            if (MeasurementNameLine(c, m) != NameLine::kNone) namesLineNeeded = true;
    }
    statisticsRowCount = 0;
    for (uint8_t on : anyStatisticsRow) statisticsRowCount += on;
}

TableDisplay::NameLine TableDisplay::MeasurementNameLine(const TableColumn& c, int m) {
    const ColumnSettings& s = c.settings;
    if (!s.showMeasurementNames) return NameLine::kNone;
    // With the source line switched off nothing above could carry the name, so the measurement
    // writes its own even when the two texts are equal.
    if (!s.showSourceName || !SameText(WString(c.measurements[m].name), WString(c.source.name))) return NameLine::kOwn;
    // A source line over several sub-columns names the group, not the one sub-column beside the time.
    return c.measurementCount - c.FirstShown() == 1 ? NameLine::kNone : NameLine::kRepeated;
}

// Works from the outside in: widths of the columns, the frame of each, the rows that fit its data
// area, then the scroll bar. The frames read the flags that UpdateAggregates gathers and the row
// count needs rowHeight, so both must be up to date before this call. Nothing is painted here.
void TableDisplay::Layout() {
    const bool rtl = rightToLeft == 1;
    const int bar = options.showScrollBar ? kTableScrollBarWidth : 0;
    if (count > 0) {
        int units = 0;
        for (int k = 0; k < count; ++k) {
            TableColumn& c = columns[k];
            // Counts the equal slots a column needs. The statistics labels stand under the
            // independent sub-column, or in a slot of their own when there is none to stand under.
            // With two measurements and the independent one hidden, that gives 1 slot without
            // statistics and 2 with them, the labels taking the hidden one's slot.
            int u = c.measurementCount;
            if (options.showStatistics && !c.hasIndependent) ++u;
            if (c.hasIndependent && !c.settings.showIndependent && !options.showStatistics) --u;
            c.shownSubColumns = std::max(u, 1);
            units += c.shownSubColumns;
        }
        // Two pixels between neighbouring columns, plus the 14 of the scroll bar when it is shown.
        // For 3 columns with 5 slots in an area 600 wide, the gaps are 18 and a slot gets 582 / 5
        // = 116 pixels; the 2 left over stay blank. WidthForColumns uses the same sum and must
        // keep to it.
        const int gaps = options.showScrollBar ? 2 * count + 12 : 2 * count - 2;
        const int unit = (area.right - area.left - gaps) / std::max(units, 1);
        int x = area.left + (rtl ? bar : 0);
        for (int i = 0; i < count; ++i) {
            // Read from right to left, the columns are placed in reverse, so the first one ends up
            // at the right while x still runs from left to right.
            TableColumn& c = columns[rtl ? count - 1 - i : i];
            const int width = unit * c.shownSubColumns;
            // The pixel taken off on each side is where PaintColumnFrame later draws the frame of
            // the current column.
            c.rect = Shrunk({x, area.top, x + width, area.bottom}, 1);
            x += width + 2;
            LayoutColumnFrame(c, false);
        }
    } else {
        // Without inputs one empty column with two sub-columns fills the area. It is the real
        // columns[0], so its measurement count is overwritten here.
        TableColumn& c = columns[0];
        c.measurementCount = 2;
        c.shownSubColumns = options.showStatistics && !c.hasIndependent ? 3 : 2;
        c.rect = rtl ? Rect{area.left + bar, area.top, area.right, area.bottom}
                     : Rect{area.left, area.top, area.right - bar, area.bottom};
        LayoutColumnFrame(c, false);
    }
    for (int k = 0; k < ColumnsShown(); ++k) {
        TableColumn& c = columns[k];
        const Rect& d = c.sub[c.FirstShown()].data;
        const int h = Placed(d) ? d.bottom - d.top : 0;
        // At least one row is assumed even in an area too low for it. With 0 the unsigned sum in
        // the next line would wrap round when the first row is 0. A data area 205 high with rows
        // of 20 holds 10 rows; starting at row 30, the last visible one is 39.
        c.visibleRows = std::max(rowHeight > 0 ? h / rowHeight : 0, 1);
        c.lastVisibleRow = c.firstVisibleRow + uint32_t(c.visibleRows) - 1;
    }
    scroll = TableScrollBar{};
    if (options.showScrollBar) {
        // The bar stands beside the rows only, so it takes its top and bottom from the first
        // column's data area and leaves out headings and statistics.
        const Rect& d = columns[0].sub[columns[0].FirstShown()].data;
        const int top = Placed(d) ? d.top : area.top, bottom = Placed(d) ? d.bottom : area.bottom;
        const int left = rtl ? area.left + 1 : area.right - 15;
        scroll.bar = {left, top, left + kTableScrollBarWidth, bottom};
        scroll.up = {left, top, scroll.bar.right, top + 8};
        scroll.down = {left, bottom - 8, scroll.bar.right, bottom};
        // Both page areas start without height; UpdateScrollRange stretches them to the thumb. It
        // reads the track from pageUp.top and down.top, so these must be set before the call.
        scroll.pageUp = {left, top + 9, scroll.bar.right, top + 9};
        scroll.pageDown = {left, bottom - 9, scroll.bar.right, bottom - 9};
        UpdateScrollRange();
    }
    // Has to come last: bringing the row into view compares it with the visible rows worked out
    // above and may move the thumb.
    if (current && current->cursorOn && !keepView) BringRowIntoView(*current, current->editor.row);
}

// Computes every rectangle of a column and, with paint set, draws the frame, headings and grid in
// the same pass. Layout calls it to measure and Draw to paint; since both run the same arithmetic,
// the stored hit areas agree with what is on the screen. A change to a position must therefore not
// depend on paint.
void TableDisplay::LayoutColumnFrame(TableColumn& c, bool paint) {
    const Rect col = c.rect;
    const bool rtl = rightToLeft == 1;
    const ColumnSettings& s = c.settings;
    if (paint && dc) {
        SetClipRect(col);
        dc->SetBkMode(gui::OPAQUE);
        SelectFillColor(white);
        FillRectangle(col);
        SelectLineColor(black);
        FrameRectangle(col);
    }
    SelectFont15(c, true);
    // Read once while the header font is selected. These values also space the name and units
    // lines further down, after the font has changed.
    const int line = GetFontHeight(), ascent = GetFontAscent(), descent = GetFontDescent();
    const int mid = col.left + (col.right - col.left) / 2;
    // The left edge of a header text: 8 pixels in from the side for left and right alignment,
    // centred otherwise. The extra shift makes room for the symbol and is left out for right
    // alignment, where the text keeps its right edge.
    auto xFor = [&](int width, int extra) {
        switch (s.alignment) {
            case 0: return col.left + 8 + extra;
            case 3: return col.right - 8 - width;
            default: return mid - width / 2 + extra;
        }
    };
    int y = col.top;
    c.sourceName = c.runName = kUnset;
    c.header = kUnset;
    if (anySymbol || anySourceName || anyRunName) {
        // Names wider than the column are cut with "…", as the headings below are.
        const int room = col.right - col.left - 16;
        const WString sourceText =
            FitTextToWidth(WString(c.source.name), room - (s.showSymbol ? 3 * c.symbolHalfWidth : 0));
        const WString runText = FitTextToWidth(WString(c.run.name), room);
        int sourceX = kNotPlaced, runX = kNotPlaced, sourceY = 0, runY = 0;
        if (s.showSourceName) {
            y += line;
            const int w = GetTextWidth(sourceText);
            sourceX = xFor(w, s.showSymbol ? (s.alignment == 0 ? 3 * c.symbolHalfWidth : c.symbolHalfWidth) : 0);
            sourceY = y;
            // The box takes in the symbol as well as the name: two half widths and a gap of 2
            // pixels before the text, which is where the symbol is written below when reading from
            // left to right.
            c.sourceName = {sourceX - (s.showSymbol ? c.symbolHalfWidth * 2 + 2 : 0), y - ascent,
                            sourceX + w + (s.showSymbol ? c.symbolHalfWidth + 2 : 0), y + descent};
            if (paint && dc) {
                SelectTextColor(c.runColor);
                WriteAt(dc, sourceX, y, sourceText);
            }
        } else if (anySourceName) {
            // A column that hides its source name still leaves the line blank, because another
            // column shows one. That keeps the headings and first rows of all columns at the same
            // height; the run name, names and units lines are handled alike.
            y += line;
        }
        if (s.showRunName) {
            y += line;
            const int w = GetTextWidth(runText);
            runX = xFor(w, 0);
            runY = y;
            c.runName = {runX, y - ascent, runX + w, y + descent};
            if (paint && dc) {
                SelectTextColor(black);
                WriteAt(dc, runX, y, runText);
            }
        } else if (anyRunName) {
            y += line;
        }
        if (s.showSymbol && paint && dc && !c.symbol.IsEmpty()) {
            int x, baseline;
            // The symbol goes beside the source name, else beside the run name, else stands alone.
            // Here x is the middle of the symbol, half a width being taken off when it is written.
            // The text is measured before the symbol's font is selected, as its width belongs to
            // the header font.
            if (sourceX != kNotPlaced || runX != kNotPlaced) {
                const bool onSource = sourceX != kNotPlaced;
                const int start = onSource ? sourceX : runX;
                const int end = start + GetTextWidth(onSource ? sourceText : runText);
                x = rtl ? end + c.symbolHalfWidth + 2 : start - c.symbolHalfWidth - 2;
                baseline = (onSource ? sourceY : runY) - c.symbolDescent / 2;
            } else {
                x = s.alignment == 0 ? col.left + 8 : s.alignment == 3 ? col.right - c.symbolHalfWidth - 8 : mid;
                baseline = col.top + c.symbolHeight - c.symbolDescent / 2;
            }
            ApplyAppearance(21);
            SelectTextColor(c.runColor);
            dc->SetBkColor(white.color);
            WriteAt(dc, x - c.symbolHalfWidth, baseline, c.symbol);
            SelectFont15(c, true);
        }
        y += 5;
        if (paint && dc) {
            SelectLineColor(defaultLine);
            dc->MoveTo(col.left, y);
            dc->LineTo(col.right, y);
        }
        c.header = Shrunk({col.left, col.top, col.right, y}, 2);
    } else {
        // No header line: the top 6 pixels stay a grip for moving the column.
        c.sourceName = {col.left, col.top, col.right, col.top + 6};
    }
    const int headingTop = y;
    const int shown = std::max(c.shownSubColumns, 1);
    // All slots are equally wide, and what the division leaves over stays at the far side: 100
    // pixels for 3 slots give 33 each and 1 spare. From right to left, slot 0 is the rightmost.
    const int slot = (col.right - col.left) / shown;
    int slotIndex = 0;
    auto slotRect = [&](int k) {
        const int left = rtl ? col.right - (k + 1) * slot : col.left + k * slot;
        return Rect{std::max(left, col.left), headingTop, std::min(left + slot, col.right), col.bottom};
    };
    // Every sub-column is unplaced first, so that one no longer shown is skipped by painting. This
    // also clears the measured width and anchor, which MeasureValues puts back in the painting
    // pass.
    for (SubColumn& sc : c.sub) sc = SubColumn{};
    c.labelSlotLeft = c.labelSlotRight = c.statisticsTop = kNotPlaced;
    SelectFont15(c, false);
    const int th = textHeight > 0 ? textHeight : GetFontHeight();
    // Leaves room for one text line per reserved statistic, the descent and 8 pixels. With a
    // column bottom of 400, lines of 16, a descent of 4 and 3 rows this is 400 - 32 - 4 - 8 - 16 =
    // 340, and the baselines fall on 356, 372 and 388.
    const int statisticsLine = col.bottom - th * std::max(statisticsRowCount - 1, 0) - GetFontDescent() - 8 - th;
    if (options.showStatistics) {
        const Rect labels = slotRect(0);
        c.labelSlotLeft = labels.left, c.labelSlotRight = labels.right;
        c.statisticsTop = statisticsLine;
        if (paint && dc) {
            SetClipRect(col);
            SelectTextColor(black);
            int ly = statisticsLine + th;
            for (int i = 0; i < 5; ++i) {
                if (c.statisticsRows[i]) {
                    const WString label = LoadText(kStatisticLabels[i]);
                    const int w = GetTextWidth(label);
                    const int x = s.alignment == 0   ? labels.left + 8
                                  : s.alignment == 3 ? labels.right - 8 - w
                                                     : labels.left + (labels.right - labels.left) / 2 - w / 2;
                    WriteAt(dc, x, ly, label);
                }
                // Moves down for a row that any column shows, even if this one does not, so that
                // the same statistic stands at the same height in each column. PaintStatistics
                // steps in the same way and its values stay beside these labels.
                if (anyStatisticsRow[i]) ly += th;
            }
        }
        // Without a visible independent sub-column the labels have slot 0 to themselves and the
        // measurements start in slot 1. Otherwise the labels share slot 0 with the independent
        // values above them. The slot count in Layout follows the same rule.
        if (!c.hasIndependent || !s.showIndependent) {
            if (paint && dc) {
                SelectLineColor(black);
                const int x = rtl ? labels.left : labels.right;
                dc->MoveTo(x, headingTop);
                dc->LineTo(x, col.bottom);
            }
            slotIndex = 1;
        }
    }
    // A line of a sub-column's heading, placed in its slot by the column's alignment, in black; a text wider
    // than the slot (less its margins) is centred in narrower margins while it fits whole, else cut with "…",
    // so that a narrow column keeps a readable heading of its own instead of one cut off at the edge or run
    // into its neighbour.
    const auto headingLine = [&](const Rect& slotRect, int baseline, const WString& whole) {
        const int room = slotRect.right - slotRect.left;
        // In a slot 80 wide, a text of up to 64 pixels keeps its 8-pixel margins, one of 65 to 76
        // is centred whole, and a longer one is cut to fit 64.
        const bool squeezed = GetTextWidth(whole) > room - 16 && GetTextWidth(whole) <= room - 4;
        const WString text = squeezed ? whole : FitTextToWidth(whole, room - 16);
        const int w = GetTextWidth(text);
        const int x = squeezed || (s.alignment != 0 && s.alignment != 3) ? slotRect.left + room / 2 - w / 2
                      : s.alignment == 0                                 ? slotRect.left + 8
                                                                         : slotRect.right - 8 - w;
        if (paint && dc) {
            SetClipRect(col);
            SelectTextColor(black);
            WriteAt(dc, x, baseline, text);
        }
        return Rect{x, baseline - ascent, x + w, baseline + descent};
    };
    // The slot test keeps a measurement without a slot from being placed outside the column; it
    // stays unplaced and is not painted.
    for (int m = c.FirstShown(); m < c.measurementCount && m < kTableMaxMeasurements && slotIndex < shown;
         ++m, ++slotIndex) {
        const Rect r = slotRect(slotIndex);
        SubColumn& sc = c.sub[m];
        int yy = headingTop;
        const ChannelMeasurementInfo& info = c.measurements[m];
        if (namesLineNeeded || anyUnits) {
            const NameLine nameLine = MeasurementNameLine(c, m);
            const WString name(info.name);
            // A name repeated from the source line still heads its own sub-column: beside other columns
            // the source line may not be read as naming this one. Where the sub-column cannot hold it whole
            // the source line alone names it (a cut "Tempe..." named nothing).
            const bool repeatedFits = GetTextWidth(name) <= r.right - r.left - 4;
            if (nameLine == NameLine::kOwn || (nameLine == NameLine::kRepeated && repeatedFits)) {
                yy += line;
                sc.name = headingLine(r, yy, name);
            } else if (namesLineNeeded) {
                // The line is kept blank, so every sub-column reaches the same yy. The line under
                // the headings, drawn further down, relies on this: it takes its height from a
                // single sub-column.
                yy += line;
            }
            if (s.showUnits) {
                yy += line;
                WString units;
                UnitsText(c, m, units);
                WString decorated;
                DecorateLabel(units, decorated);
                sc.units = headingLine(r, yy, decorated);
            } else if (anyUnits) {
                yy += line;
            }
            yy += 5;
        }
        if (paint && dc && r.right < col.right - 1) {
            SetClipRect(col);
            SelectLineColor(shadeGray);
            const int x = rtl ? r.left : r.right;
            dc->MoveTo(x, headingTop);
            dc->LineTo(x, col.bottom);
        }
        sc.heading = Shrunk({r.left, headingTop, r.right, yy}, 2);
        sc.data = {r.left, yy, r.right, col.bottom};
        if (options.showStatistics) {
            sc.data.bottom = statisticsLine;
            // The independent sub-column gets no statistics area, because the labels are written
            // in that place.
            if (!(m == 0 && c.hasIndependent)) sc.statistics = {r.left, statisticsLine, r.right, col.bottom};
        }
    }
    if (paint && dc) {
        SetClipRect(col);
        int headingBottom = headingTop;
        for (const SubColumn& sc : c.sub)
            if (Placed(sc.data)) headingBottom = sc.data.top;
        SelectLineColor(black);
        dc->MoveTo(col.left, headingBottom);
        dc->LineTo(col.right, headingBottom);
        for (int m = 0; m < kTableMaxMeasurements; ++m) {
            SubColumn& sc = c.sub[m];
            if (!Placed(sc.data)) continue;
            SelectLineColor(GridColor());
            // The line under visible row k - 1 lies at rowHeight * k from the top of the data
            // area; PaintRow measures its baseline up from the same line.
            for (int k = 1; k <= c.visibleRows; ++k) {
                const int gy = sc.data.top + rowHeight * k;
                if (gy >= sc.data.bottom) break;
                dc->MoveTo(sc.data.left + 1, gy);
                dc->LineTo(sc.data.right, gy);
            }
            // Done while the frame is painted, so that the anchor is ready before Draw asks for
            // the rows: CellX places decimal numbers by it.
            MeasureValues(c, m);
        }
        if (options.showStatistics) {
            SelectLineColor(black);
            dc->MoveTo(col.left, statisticsLine);
            dc->LineTo(col.right, statisticsLine);
        }
    }
}

// An ordinary measurement shows its stored units. A time shown in a time format gets a text made
// by FormatTimeValue instead.
void TableDisplay::UnitsText(TableColumn& c, int m, WString& out) {
    const ChannelMeasurementInfo& info = c.measurements[m];
    const ColumnSettings& s = c.settings;
    if (info.kind != 1 || s.timeFormat == 0) {
        out = WString(info.units);
        return;
    }
    double v = 0;
    // For these two formats the text is made from the largest value in the column, or in the
    // selection if there is one. The fixed value stands in while there are no samples or the
    // statistics cannot be had.
    if (s.timeFormat == 6 || s.timeFormat == 7) {
        DataStatistics st{};
        v = 86401;
        if (c.sampleCount > 0 && services && services->GetStatistics(c.input, m, c.hasSelection, &st) == 0)
            v = st.maximum;
    }
    FormatTimeValue(v, s.timeFormat, rightToLeft == 1 ? c.formats[m].GetDecimalPlaces() : 0, 2, out);
}

// Finds the widest value and the anchor of a sub-column, and keeps them with the conditions they
// were measured under. Measuring formats many numbers and may fetch samples, so a repaint under
// the same conditions takes the kept result.
void TableDisplay::MeasureValues(TableColumn& c, int m) {
    SubColumn& sc = c.sub[m];
    // The widths of a sub-column's values change only with its data, place and format.
    MeasuredValues key;
    key.valid = true;
    key.sampleCount = c.sampleCount;
    key.left = sc.data.left, key.right = sc.data.right, key.alignment = c.settings.alignment;
    key.notation = c.formats[m].GetNotation(), key.digits = c.formats[m].GetDigits();
    key.timeFormat = c.settings.timeFormat;
    MeasuredValues& last = c.measured[m];
    // The comparison of MeasuredValues covers all fields, the results included. The last results
    // are copied into the key so that only a changed condition can make the two differ.
    key.widest = last.widest, key.anchor = last.anchor;
    // While recording, a few more samples hardly move the widths: measured again when the data grew by
    // an eighth.
    if (runActive && last.valid && last.sampleCount >= 50 && key.sampleCount >= last.sampleCount &&
        key.sampleCount - last.sampleCount < last.sampleCount / 8)
        key.sampleCount = last.sampleCount;
    // After a measurement at 400 samples, 449 still count as unchanged while recording (49 is less
    // than 400 / 8 = 50) and 450 are measured again. Below 50 samples each new one leads to a new
    // measurement.
    if (last == key) {
        sc.widest = last.widest, sc.anchor = last.anchor;
        return;
    }
    int widest = 0, widestLeft = 0, widestRight = 0;
    ValueTextWidths(c, m, &widest, &widestLeft, &widestRight);
    sc.widest = widest;
    const Rect& d = sc.data;
    const int width = d.right - d.left;
    switch (c.settings.alignment) {
        case 0: sc.anchor = d.left + widest + 8; break;
        // Puts the decimal separator where the widest number is centred as a whole. With data from
        // 100 to 200, 30 pixels before the separator and 20 from it on, the anchor is 50 + 25 +
        // 100 - 20 = 155, and the numbers span 125 to 175.
        case 1: sc.anchor = width / 2 + (widestLeft + widestRight) / 2 + d.left - widestRight; break;
        case 2: sc.anchor = width / 2 + widest / 2 + d.left; break;
        default: sc.anchor = d.right - 8; break;
    }
    key.widest = sc.widest, key.anchor = sc.anchor;
    last = key;
}

// Estimates the widths from a limited number of formatted values instead of all of them: ten
// spread over the range, and some of the stored samples. It selects font 15, the one the cells are
// written in, and leaves it selected.
void TableDisplay::ValueTextWidths(TableColumn& c, int m, int* widestOut, int* widestLeftOut, int* widestRightOut) {
    // The measurement's own limits serve as the range as long as there are no stored values to
    // take it from.
    double lo = c.measurements[m].lowerLimit, hi = c.measurements[m].upperLimit;
    DataStatistics st{};
    if (c.input && services && c.sampleCount > 0 && services->GetStatistics(c.input, m, 0, &st) == 0 && st.count > 0)
        lo = st.minimum, hi = st.maximum;
    const double step = (hi - lo) * 0.1;
    const char16_t separator = GetDecimalSeparator();
    ApplyAppearance(15);
    int widest = 0, widestLeft = 0, widestRight = 0;
    auto measure = [&](double v) {
        WString text;
        CellText(c, m, v, text);
        const std::u16string_view t = text.View();
        // The separator belongs to the right part: "12.34" splits into "12" and ".34". A text
        // without one counts wholly as the left part, as whole numbers end where the separator
        // would stand.
        const size_t at = t.find(separator);
        const WString left = at == std::u16string_view::npos || at == 0 ? text : text.Left(int(at));
        const WString right = at == std::u16string_view::npos || at == 0 ? WString() : text.MidToEnd(int(at));
        widest = std::max(widest, GetTextWidth(text));
        widestLeft = std::max(widestLeft, GetTextWidth(left));
        if (!right.IsEmpty()) widestRight = std::max(widestRight, GetTextWidth(right));
    };
    for (int i = 0; i < 10; ++i) measure(lo + i * step);
    if (c.input && services && c.sampleCount > 0) {
        // Below 50 samples each row is measured, above that about every tenth part of the data.
        // For 1005 samples k is 100 and the rows 0, 100 and so on to 1000 are read, so the cost
        // does not grow with the run.
        const uint32_t k = c.sampleCount >= 50 ? c.sampleCount / 10 : 1;
        SampleRecord s{};
        for (uint32_t row = 0; row < c.sampleCount; row += k)
            if (services->GetSample(c.input, int32_t(row), &s, nullptr) == 0 && m < s.valueCount) measure(s.values[m]);
    }
    *widestOut = widest, *widestLeftOut = widestLeft, *widestRightOut = widestRight;
}

// The counterpart of Layout: finds the widest need of any slot and gives each slot that much. It
// reads shownSubColumns, so Layout must have run with the present options. LockDC is paired with
// the UnlockDC below, and the early return comes before both.
int TableDisplay::WidthForColumns() {
    if (count == 0) return 0;
    LockDC();
    // Every unit of the layout is as wide as the widest need: a sub-column's heading, units or values with
    // 8 pixels on either side, or a column's header lines shared out over its sub-columns.
    int unit = 0, units = 0;
    constexpr int kMargins = 16;
    for (int k = 0; k < count; ++k) {
        TableColumn& c = columns[k];
        const ColumnSettings& s = c.settings;
        const int shown = std::max(c.shownSubColumns, 1);
        units += shown;
        SelectFont15(c, true);
        // The header's need is shared over the column's slots and rounded up, so that no pixel is
        // lost: 101 pixels of text over 2 slots give (101 + 16 + 2 + 1) / 2 = 60 each.
        int header = 0;
        if (s.showSourceName)
            header = GetTextWidth(WString(c.source.name)) + (s.showSymbol ? 3 * c.symbolHalfWidth + 2 : 0);
        if (s.showRunName) header = std::max(header, GetTextWidth(WString(c.run.name)));
        // The column's frame takes a pixel on either side.
        unit = std::max(unit, (header + kMargins + 2 + shown - 1) / shown);
        SelectFont15(c, false);
        if (options.showStatistics)
            for (int i = 0; i < 5; ++i)
                if (c.statisticsRows[i]) unit = std::max(unit, GetTextWidth(LoadText(kStatisticLabels[i])) + kMargins);
        for (int m = c.FirstShown(); m < c.measurementCount && m < kTableMaxMeasurements; ++m) {
            SelectFont15(c, false);
            int need = MeasurementNameLine(c, m) == NameLine::kOwn ? GetTextWidth(WString(c.measurements[m].name)) : 0;
            if (s.showUnits) {
                WString text, decorated;
                UnitsText(c, m, text);
                DecorateLabel(text, decorated);
                need = std::max(need, GetTextWidth(decorated));
            }
            int widest = 0, widestLeft = 0, widestRight = 0;
            ValueTextWidths(c, m, &widest, &widestLeft, &widestRight);
            // The longest parts before and after the separator may come from different numbers.
            // 1000 and 0.125 are at most 5 characters long, but lined up on the separator they
            // take 4 + 4 = 8.
            need = std::max({need, widest, widestLeft + widestRight});
            unit = std::max(unit, need + kMargins + 2);
        }
    }
    UnlockDC();
    // With the same gaps as in Layout, its division returns exactly this unit: 2 columns of 2
    // slots at 90 pixels with a scroll bar give 360 + 16 = 376, and (376 - 16) / 4 is 90 again.
    const int gaps = options.showScrollBar ? 2 * count + 12 : 2 * count - 2;
    return unit * units + gaps;
}

// The one place where a value becomes a cell's text. Painting, measuring and the statistics all
// use it, so the measured widths belong to the texts that are shown.
void TableDisplay::CellText(TableColumn& c, int m, double value, WString& out) {
    // An empty cell (no number) shows nothing.
    if (std::isnan(value)) {
        out.Empty();
        return;
    }
    NumberFormat& f = c.formats[m];
    const int kind = c.settings.timeFormat;
    if (c.measurements[m].kind == 1 && kind == 6) {
        f.SetValue(value);
        // When the value cannot be written as a date and time, the code goes on to the plain
        // number format below.
        if (f.FormatDateTime(out)) return;
    } else if (c.measurements[m].kind == 1 && kind != 0) {
        FormatTimeValue(value, kind, f.GetDecimalPlaces(), 0, out);
        return;
    }
    f.FormatValue(out, value);
}

// Gives the x at which a text would start by alignment alone; it may lie outside the sub-column,
// and PlaceCellText sees to that.
int TableDisplay::CellX(TableColumn& c, int m, const WString& text) {
    const SubColumn& sc = c.sub[m];
    const Rect& d = sc.data;
    int alignment = c.settings.alignment;
    // A date and time is centred, since it is not lined up on a decimal separator.
    if (alignment == 1 && c.measurements[m].kind == 1 && c.settings.timeFormat == 6) alignment = 2;
    switch (alignment) {
        case 0: return d.left + 8;
        case 1: {
            const size_t at = text.View().find(GetDecimalSeparator());
            const WString before = at == std::u16string_view::npos ? text : text.Left(int(at));
            // Steps back from the anchor by the width of the digits before the separator, which
            // puts all separators of the sub-column below each other. With the anchor at 155 and
            // "12" 14 pixels wide, "12.5" starts at 141.
            return sc.anchor - (before.IsEmpty() ? 0 : GetTextWidth(before));
        }
        case 2: return d.left + (d.right - d.left) / 2 - GetTextWidth(text) / 2;
        default: return std::max(d.right - 8 - GetTextWidth(text), d.left + 1);
    }
}

// May replace the text with overflow marks, so the caller has to write the string it passed in and
// not an earlier copy.
int TableDisplay::PlaceCellText(TableColumn& c, int m, WString& text) {
    const Rect& d = c.sub[m].data;
    const int x = CellX(c, m, text);
    // The column's clip is the sub-column's area less its one-pixel border.
    const int left = d.left + 1, right = d.right - 1;
    const int width = GetTextWidth(text);
    if (text.IsEmpty() || (x >= left && x + width <= right)) return x;
    // A number that fits the width but not at its aligned place (the alignment was measured for wider
    // numbers) is moved inside whole.
    if (width <= right - left) return std::clamp(x, left, right - width);
    // With 28 pixels of room and marks 8 wide, 3 are written. The lower bound of 1 on the mark's
    // width guards the division.
    const int mark = std::max(GetTextWidth(WString(u"#")), 1);
    const int count = std::clamp((right - left) / mark, 1, 64);
    text = WString(std::u16string(size_t(count), u'#'));
    return std::max(left, d.left + (d.right - d.left - GetTextWidth(text)) / 2);
}

// ---------------------------------------------------------------- rows and statistics

bool TableDisplay::InSelection(const TableColumn& c, const SampleRecord& s, uint32_t row) const {
    // A selection is a range of rows and a range of values at once. With rows 3 to 7 selected and
    // values from 1.0 to 2.0, row 5 with a value of 2.5 is not highlighted. An empty cell does not
    // exclude its row.
    if (!c.hasSelection || row < c.firstSelected || row > c.lastSelected) return false;
    const int n = std::clamp(s.valueCount, 0, kTableMaxMeasurements);
    for (int i = 0; i < n; ++i)
        if (!std::isnan(s.values[i]) && (s.values[i] < c.low.values[i] || s.values[i] > c.high.values[i])) return false;
    return true;
}

// Paints one sample into the cells of its row, for a repaint and for samples that arrive while
// recording. The two differ through runActive, which Draw sets to 0 while the stored rows come
// back: the row is then written without clearing its cells or renewing the statistics.
void TableDisplay::PaintRow(TableColumn& c, const SampleRecord& sample, uint32_t row) {
    if (!dc) return;
    if (!rowFontReady) ApplyAppearance(15);
    const int ascent = GetFontAscent(), descent = GetFontDescent();
    uint32_t r = row - c.firstVisibleRow;
    bool underline = false;
    const ColorEntry* colour = &black;
    // A row above the view is shown in the top line, grey and underlined. Draw asks for such a row
    // when a column is scrolled past its data: with 50 samples and the first visible row at 60,
    // row 49 is painted there. The unsigned difference above has wrapped in this case and is
    // replaced by 0.
    if (row < c.firstVisibleRow) {
        colour = &lightGray;
        r = 0;
        underline = true;
    } else if (runActive && runState == 2) {
        colour = &c.runColor;
    }
    // The row's text stands 2 pixels above its lower line, a gap that scales with the text (printed, shrunk)
    // as the row's height does: a fixed gap lifted shrunk numbers onto the row's upper line.
    const int gap = std::max(1, int(std::lround(2 * TextScale() * TextShrink())));
    // The baseline, counted from the top of the data area. With rows of 20, a gap of 2 and a
    // descent of 4, the first row stands at 14 and its lower line at 20.
    const int b = rowHeight * int(r + 1) - gap - descent;
    SetClipRect(c.rect);
    for (int m = 0; m < kTableMaxMeasurements; ++m) {
        SubColumn& sc = c.sub[m];
        if (!Placed(sc.data)) continue;
        // Comes before the test for rows below the view, so the statistics keep up with the
        // recording even when the new row itself is not visible.
        if (runActive && options.showStatistics && Placed(sc.statistics)) {
            PaintStatistics(c, m);
            SetClipRect(c.rect);
            ApplyAppearance(15);
        }
        if (b > sc.data.bottom - sc.data.top) continue;
        WString text;
        if (m < sample.valueCount) CellText(c, m, sample.values[m], text);
        dc->SetBkMode(gui::OPAQUE);
        dc->SetBkColor(white.color);
        // While recording, the cell may still show an earlier text, so it is cleared first; that
        // happens even if the sample has no value for it. In a repaint the frame has just been
        // filled with white.
        if (runActive) {
            SelectFillColor(white);
            FillRectangle(
                Shrunk({sc.data.left, sc.data.top + b - ascent, sc.data.right, sc.data.top + b + descent}, 1));
            // The cell under the cursor is loaded again with the row, but not once the user has
            // changed its text: a value being typed must survive arriving samples.
            if (c.cursorOn && c.editor.active && !c.editor.modified && c.editor.row == row && c.editor.subColumn == m)
                LoadCell(c, true);
        }
        // On paper the rows are drawn once over blank cells: the text's box, as tall as the row where the
        // text is shrunk, would blank out the row lines around it.
        if (InSelection(c, sample, row))
            dc->SetBkColor(yellow.color);
        else if (rendering)
            dc->SetBkMode(gui::TRANSPARENT);
        SelectTextColor(*colour);
        // The text is passed on by reference, so overflow marks put in by PlaceCellText are what
        // gets written.
        WriteAt(dc, PlaceCellText(c, m, text), sc.data.top + b, text);
        if (underline) {
            SelectLineColor(lightGray);
            dc->MoveTo(sc.data.left + 1, sc.data.top + b + descent + gap);
            dc->LineTo(sc.data.right, sc.data.top + b + descent + gap);
        }
    }
}

// Under each column of a page, which of its rows the page shows: the rows in view on the screen, as many as
// the page holds.
void TableDisplay::PaintPrintedRows() {
    if (!dc) return;
    // The line is written below the table's area, so the clip has to be the host's larger one.
    SetClipRect(hostArea);
    ApplyAppearance(15);
    SelectTextColor(black);
    dc->SetBkMode(gui::TRANSPARENT);
    auto number = [](uint32_t n) {
        WString t;
        t.Format(u"%u", n);
        return t;
    };
    for (int k = 0; k < count; ++k) {
        const TableColumn& c = columns[k];
        // An empty column has no rows to name, and the unsigned sampleCount - 1 below needs at
        // least one sample.
        if (!c.input || c.sampleCount == 0) continue;
        // Rows count from 0 inside and from 1 on paper. With 50 samples, visible rows 10 to 29 are
        // printed as 11 to 30 of 50; a column scrolled to row 60 gives 50 to 50, matching the
        // single row Draw shows for it.
        const uint32_t first = std::min(c.firstVisibleRow, c.sampleCount - 1) + 1;
        const uint32_t last =
            c.firstVisibleRow >= c.sampleCount ? c.sampleCount : std::min(c.lastVisibleRow + 1, c.sampleCount);
        const WString text = FormatText(tt::kTextPrintedRows, number(first).c_str(), number(last).c_str(),
                                        number(c.sampleCount).c_str());
        WriteAt(dc, CenteredTextPos(c.rect.left, c.rect.right, text, false), area.bottom + 2 + GetFontAscent(), text);
    }
}

// Clears and rewrites the whole statistics area of a sub-column. The values go through
// PlaceCellText like the cells, so with decimal alignment they line up with the numbers above
// them.
void TableDisplay::PaintStatistics(TableColumn& c, int m) {
    SubColumn& sc = c.sub[m];
    if (!dc || !Placed(sc.statistics)) return;
    SetClipRect(c.rect);
    SelectFillColor(white);
    FillRectangle(Shrunk(sc.statistics, 1));
    ApplyAppearance(15);
    dc->SetBkColor(white.color);
    SelectTextColor(c.runColor);
    const int th = textHeight > 0 ? textHeight : GetFontHeight();
    int y = sc.statistics.top + th;
    for (int i = 0; i < 5; ++i) {
        if (c.statisticsRows[i]) {
            WString text;
            StatisticText(c, m, i, text);
            WriteAt(dc, PlaceCellText(c, m, text), y, text);
        }
        if (anyStatisticsRow[i]) y += th;
    }
}

void TableDisplay::StatisticText(TableColumn& c, int m, int row, WString& out) {
    out = WString();
    DataStatistics st{};
    // A failed request, or a column without input, puts the failure text in each row shown instead
    // of leaving old numbers.
    if (!c.input || !services || services->GetStatistics(c.input, m, c.hasSelection, &st) != 0) {
        out = LoadText(tt::kTextStatisticsFailed);
        return;
    }
    // The count is a whole number whatever the measurement's format. It is handled before the test
    // for no values, so an empty column still shows 0.
    if (row == 4) {
        NumberFormat whole;
        whole.SetNotation(NotationFixed);
        whole.SetDigits(0);
        whole.FormatValue(out, double(st.count));
        return;
    }
    // A column without a value has no minimum, maximum, mean or deviation.
    if (st.count == 0) return;
    // In the order of row numbers 0 to 3, as in kStatisticLabels.
    const double values[4] = {st.minimum, st.maximum, st.mean, st.standardDeviation};
    CellText(c, m, values[row], out);
}

// ---------------------------------------------------------------- drawing

void TableDisplay::PaintColumnFrame(TableColumn& c, bool isCurrent) {
    // The frame marks the current column among several, so a single column has none. It is drawn
    // one pixel outside the column, and the clip is widened to match.
    if (!dc || count < 2 || !Placed(c.rect)) return;
    const Rect e{c.rect.left - 1, c.rect.top - 1, c.rect.right + 1, c.rect.bottom + 1};
    SetClipRect(e);
    SelectLineColor(isCurrent && active ? black : inactiveFrame);
    FrameRectangle(e);
}

// Repaints an area, or the whole table when none is given. The order matters: the frames fill
// their columns with white and measure the anchors, the host then sends the rows that PaintRow
// writes into them, and the statistics, editor, scroll bar and current frame follow on top.
TableDisplay::HRESULT TableDisplay::Draw(Rect* invalid) {
    const Rect r = invalid ? *invalid : area;
    LockDC();
    if (!rendering) PaintOffscreen(true, &r);
    SetClipRect(r);
    SelectFillColor(white);
    FillRectangle(r);
    const int n = ColumnsShown();
    // Columns outside the invalid area are left as they are (the clip would keep every pixel anyway).
    for (int k = 0; k < n; ++k)
        if (Meets(columns[k].rect, r) || rendering) LayoutColumnFrame(columns[k], true);
    for (int k = 0; k < n; ++k) {
        TableColumn& c = columns[k];
        if (!Meets(c.rect, r) && !rendering) continue;
        // The rows held back while recording are covered by this repaint, so nothing is pending
        // any more.
        c.livePending = 0;
        SetClipRect(r);
        if (c.input && c.sampleCount > 0 && services) {
            // Set to 0 so that PaintRow treats the returned rows as stored ones: plain black,
            // without clearing cells or renewing the statistics for each row. It must be restored
            // before the live sample is looked at.
            const uint8_t wasActive = runActive;
            runActive = 0;
            ApplyAppearance(15);
            rowFontReady = true;
            if (c.firstVisibleRow >= c.sampleCount) {
                // Scrolled past its data, the column shows its last sample, which PaintRow marks
                // as lying above the view.
                services->ResendSample(c.input, int32_t(c.sampleCount - 1));
            } else {
                for (uint32_t row = c.firstVisibleRow; row <= c.lastVisibleRow && row < c.sampleCount; ++row)
                    services->ResendSample(c.input, int32_t(row));
            }
            rowFontReady = false;
            runActive = wasActive;
            // The run's newest sample beyond the stored rows (a monitored one) is shown from the column's copy.
            int32_t stored = 0;
            // A live row numbered at or above the stored count is not among the rows just sent.
            // One that has been stored meanwhile is left out, so it is not painted twice.
            if (runActive && c.hasLive && c.liveRow >= c.firstVisibleRow && c.liveRow <= c.lastVisibleRow &&
                services->GetSampleCount(c.input, &stored) == 0 && stored >= 0 && c.liveRow >= uint32_t(stored))
                PaintRow(c, c.liveSample, c.liveRow);
        }
        if (options.showStatistics)
            for (int m = 0; m < kTableMaxMeasurements; ++m) PaintStatistics(c, m);
        if (!rendering) PaintEditor(c, &c == current);
    }
    if (rendering && printNote) PaintPrintedRows();
    // The scroll bar, the cell cursor and the current column's frame are for the screen: a printed or
    // copied table leaves them out.
    if (options.showScrollBar && Meets(scroll.bar, r) && !rendering) PaintScrollBar();
    if (count > 1 && current && !rendering) {
        // The frame lies outside the column's rectangle, so an invalid area that only touches the
        // border must also bring it back.
        const Rect& a = current->rect;
        if (Meets({a.left - 3, a.top - 3, a.right + 3, a.bottom + 3}, r)) PaintColumnFrame(*current, true);
    }
    if (IsOffscreenActive()) {
        PaintOffscreenIfNeeded(false, &r);
        CopyBufferToWindow();
    }
    // Takes the clip off again before the device context is released, so that later drawing is not
    // confined to the last rectangle.
    if (dc) dc->SelectClipRgn(nullptr);
    UnlockDC();
    return 0;
}

void TableDisplay::PaintScrollBar() {
    if (!dc || !Placed(scroll.bar)) return;
    SetClipRect(scroll.bar);
    SelectFillColor(white);
    FillRectangle(scroll.bar);
    const int x = scroll.up.left + (scroll.up.right - scroll.up.left) / 2;
    // With a thumb, the track is drawn as two lines that stop at its ends; without one, a single
    // grey line joins the arrows.
    if (scroll.thumbShown) {
        SelectLineColor(defaultLine);
        dc->MoveTo(x, scroll.up.bottom - 2);
        dc->LineTo(x, scroll.thumb.top);
        dc->MoveTo(x, scroll.thumb.bottom);
        dc->LineTo(x, scroll.down.top + 2);
    } else {
        SelectLineColor(shadeGray);
        dc->MoveTo(x, scroll.up.bottom);
        dc->LineTo(x, scroll.down.top);
    }
    // A line colour brings its own brush: the arrows and the thumb take the pen of theirs and a white inside.
    SelectLineColor(scroll.thumbShown ? black : shadeGray);
    dc->SelectBrush(white.brush);
    const Rect& u = scroll.up;
    const platform::Point upArrow[4] = {
        {x, u.top}, {u.right - 3, u.bottom - 3}, {x, u.bottom - 5}, {u.left + 3, u.bottom - 3}};
    dc->Polygon(upArrow);
    const Rect& d = scroll.down;
    const platform::Point downArrow[4] = {
        {x, d.bottom}, {d.right - 3, d.top + 3}, {x, d.top + 5}, {d.left + 3, d.top + 3}};
    dc->Polygon(downArrow);
    if (scroll.thumbShown && Placed(scroll.thumb)) {
        const Rect t{scroll.thumb.left + 1, scroll.thumb.top, scroll.thumb.right - 1, scroll.thumb.bottom};
        // A rectangle with its four corners cut by one pixel. It is filled first and outlined
        // again in dark grey below.
        const platform::Point p[8] = {{t.left + 1, t.top},     {t.right - 1, t.top},    {t.right, t.top + 1},
                                      {t.right, t.bottom - 1}, {t.right - 1, t.bottom}, {t.left + 1, t.bottom},
                                      {t.left, t.bottom - 1},  {t.left, t.top + 1}};
        // With several linked columns the bar moves them all, so the thumb takes a neutral colour
        // instead of the current column's run colour.
        const bool linked = options.linkRows && count > 1;
        SelectLineColor(linked ? inactiveFrame : (current ? current->runColor : black));
        dc->SelectBrush(white.brush);
        dc->Polygon(p);
        SelectLineColor(darkGray);
        dc->MoveTo(p[0].x, p[0].y);
        for (int i = 1; i < 8; ++i) dc->LineTo(p[i].x, p[i].y);
    }
}

// ---------------------------------------------------------------- scrolling

void TableDisplay::UpdateScrollRange() {
    // The bar always stands for the current column, so without one its range is left alone.
    if (!options.showScrollBar || !Placed(scroll.bar) || !current) return;
    TableColumn& c = *current;
    uint32_t samples = c.sampleCount;
    // Linked columns scroll together, so the longest of them sets the range.
    if (options.linkRows)
        for (int k = 0; k < count; ++k) samples = std::max(samples, columns[k].sampleCount);
    scroll.minimum = 0;
    // The number of the last row, which is -1 when there are no samples; the range below is then
    // 0.
    scroll.maximum = double(samples) - 1;
    const double range = scroll.maximum > scroll.minimum ? scroll.maximum - scroll.minimum : 0;
    scroll.track = scroll.down.top - scroll.pageUp.top;
    const double rows = c.visibleRows;
    // The thumb's height is the track divided by the number of pages, rounded up. 100 samples at
    // 30 rows make 4 pages, so a track of 200 gives a thumb of 50 with 150 to travel. At first row
    // 33 it stands 150 * 33 / 99 = 50 below the top.
    double pages = rows > 0 ? std::floor((scroll.maximum + 1) / rows) : scroll.track;
    if (rows > 0 && std::fmod(scroll.maximum + 1, rows) != 0) pages += 1;
    double h = scroll.track * (range != 0 && pages > 0 ? rows / (pages * rows) : 1.0);
    // The thumb is never lower than a row, unless the track itself is. The upper bound is raised
    // to the row height because std::clamp needs its bounds in order.
    h = std::clamp(h, double(rowHeight), double(std::max(scroll.track, rowHeight)));
    scroll.thumbHeight = std::min(int(h), scroll.track);
    scroll.travel = scroll.track - scroll.thumbHeight;
    scroll.rowsPerPixel = scroll.travel > 0 ? range / scroll.travel : (rowHeight > 0 ? 1.0 / rowHeight : 1.0);
    // Also shown when all rows would fit but the view is scrolled down, so that the user can drag
    // back to the top.
    scroll.thumbShown = double(c.visibleRows) < scroll.maximum + 1 || c.firstVisibleRow != 0;
    if (scroll.thumbShown) {
        scroll.position = std::clamp(double(c.firstVisibleRow), scroll.minimum, std::max(scroll.maximum, 0.0));
        int top = scroll.pageUp.top + (range > 0 ? int(scroll.travel * scroll.position / range) : 0);
        top = std::clamp(top, scroll.pageUp.top, std::max(scroll.down.top - scroll.thumbHeight, scroll.pageUp.top));
        scroll.thumb = {scroll.bar.left, top, scroll.bar.right, top + scroll.thumbHeight};
        scroll.pageUp.bottom = top - 1;
        scroll.pageDown.top = scroll.thumb.bottom + 1;
    } else {
        scroll.thumb = kUnset;
        // Without a thumb the page-up area is empty and the page-down area takes the whole track.
        scroll.pageUp.bottom = scroll.pageDown.top = scroll.pageUp.top;
    }
    scroll.pageDown.bottom = scroll.down.top - 1;
    InvalidateRect(scroll.bar);
}

// Moves one column and marks it for repainting if its first row changed; lining up the linked
// columns is left to the caller. The last visible row is set even without a move, because the
// number of visible rows may have changed.
void TableDisplay::SetFirstRow(TableColumn& c, uint32_t row) {
    const uint32_t before = c.firstVisibleRow;
    uint32_t first = row;
    // A column that scrolls on its own stops at its last sample. A linked one may go beyond it to
    // stay level with a longer neighbour. An empty column is not limited, as sampleCount - 1 would
    // wrap round.
    if (!(options.linkRows && c.follow) && c.sampleCount > 0) first = std::min(first, c.sampleCount - 1);
    c.firstVisibleRow = first;
    c.lastVisibleRow = first + uint32_t(std::max(c.visibleRows, 1)) - 1;
    if (first != before) {
        if (options.showScrollBar && &c == current) UpdateScrollRange();
        InvalidateColumn(c);
    }
}

// Brings the other following columns to the first row of the one just moved, so that one must be
// moved before the call. Columns that do not follow keep their place.
void TableDisplay::LineUpLinkedRows(TableColumn& c) {
    if (!options.linkRows || !c.follow) return;
    for (int k = 0; k < count; ++k) {
        TableColumn& other = columns[k];
        if (&other == &c || !other.follow) continue;
        if (other.firstVisibleRow != c.firstVisibleRow) {
            other.firstVisibleRow = c.firstVisibleRow;
            other.lastVisibleRow = other.firstVisibleRow + uint32_t(std::max(other.visibleRows, 1)) - 1;
            InvalidateColumn(other);
        }
    }
}

// A step that would pass the last row is refused as a whole with a beep, not shortened. The result
// tells the caller whether the view moved.
bool TableDisplay::ScrollDown(TableColumn& c, uint32_t n) {
    if (options.linkRows && c.follow) {
        uint32_t largest = 0;
        for (int k = 0; k < ColumnsShown(); ++k) largest = std::max(largest, columns[k].sampleCount);
        // Signed and 64 bits wide, so that columns without samples give -1 and the sum below
        // cannot wrap. With 100 rows M is 99: from row 90 a step of 9 is taken and one of 10 is
        // refused.
        const int64_t M = int64_t(largest) - 1;
        if (int64_t(c.firstVisibleRow) >= M || int64_t(c.firstVisibleRow) + n > M) {
            Beep();
            return false;
        }
        const uint32_t by = uint32_t(std::min<int64_t>(n, M - c.firstVisibleRow));
        SetFirstRow(c, c.firstVisibleRow + by);
    } else {
        if (c.firstVisibleRow + n >= c.sampleCount) {
            Beep();
            return false;
        }
        SetFirstRow(c, c.firstVisibleRow + n);
    }
    LineUpLinkedRows(c);
    UpdateScrollRange();
    return true;
}

// Unlike ScrollDown, a step longer than the way left is shortened: from row 5, a step of 20 ends
// at row 0. Only a column already at the top beeps.
bool TableDisplay::ScrollUp(TableColumn& c, uint32_t n) {
    if (c.firstVisibleRow == 0) {
        Beep();
        return false;
    }
    SetFirstRow(c, c.firstVisibleRow > n ? c.firstVisibleRow - n : 0);
    LineUpLinkedRows(c);
    UpdateScrollRange();
    return true;
}

void TableDisplay::ScrollToEnd(TableColumn& c) {
    uint32_t M = c.sampleCount;
    if (options.linkRows)
        for (int k = 0; k < ColumnsShown(); ++k) M = std::max(M, columns[k].sampleCount);
    // Nothing to do when the last row is in view already. The test for 0 has to come first, since
    // M - 1 would wrap round.
    if (M == 0 || c.lastVisibleRow >= M - 1) return;
    const uint32_t rows = uint32_t(std::max(c.visibleRows, 1));
    // Puts the last row at the bottom of the view: 100 rows with 30 visible start at 70 and end at
    // 99.
    SetFirstRow(c, M > rows ? M - rows : 0);
    LineUpLinkedRows(c);
    UpdateScrollRange();
}

void TableDisplay::ScrollBackToRows(TableColumn& c) {
    if (!c.input) return;
    uint32_t M = c.sampleCount;
    if (options.linkRows && c.follow)
        for (int k = 0; k < ColumnsShown(); ++k) M = std::max(M, columns[k].sampleCount);
    // A view that still begins on an existing row is left alone, even if it is only partly filled.
    // With 40 rows left, 30 visible and the view at 60, it goes back to row 10.
    if (c.firstVisibleRow == 0 || c.firstVisibleRow < M) return;
    const uint32_t rows = uint32_t(std::max(c.visibleRows, 1));
    SetFirstRow(c, M > rows ? M - rows : 0);
    LineUpLinkedRows(c);
}

void TableDisplay::ScrollToTop(TableColumn& c) {
    SetFirstRow(c, 0);
    LineUpLinkedRows(c);
    UpdateScrollRange();
}

// Makes the smallest move that shows the row: a row above the view becomes the top one, a row
// below it the bottom one. With rows 0 to 9 visible, asking for row 25 shows 16 to 25. Only this
// column is moved.
void TableDisplay::BringRowIntoView(TableColumn& c, uint32_t row) {
    if (row < c.firstVisibleRow) {
        SetFirstRow(c, row);
    } else if (row > c.lastVisibleRow) {
        const uint32_t rows = uint32_t(std::max(c.visibleRows, 1));
        SetFirstRow(c, row + 1 > rows ? row - rows + 1 : 0);
    }
}
