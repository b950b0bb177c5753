// The table's grid: layout and cell geometry (mirrored for Arabic), the header buttons and their
// commands, drawing through one layer, browsing and cursor keys, following the newest data, the keep
// target of manual sampling and the notifications.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "fw/apps/table_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/ui/app.h"
#include "fw/ui/choosers.h"
#include "fw/ui/control.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/menu.h"
#include "fw/ui/text_edit.h"

namespace fw {

namespace {

constexpr uint16_t kButtonStyle = 139;
constexpr uint16_t kUserColumnBitmap = 1020, kNumericBitmap = 1022, kKeepMarker = 1007;
// Both limits count floats, not rows. A group row takes one float per group column, so 5 columns
// give 240 / 5 = 48 rows per read. A user column is read in pairs, so 120 gives 60 rows. Both
// kinds of read fill gTableRows, so kUserValues must not grow past kGroupValues.
constexpr int kGroupValues = 240, kUserValues = 120;
constexpr uint16_t kSpectrometerId = 3000;

bool Mirrored() { return LanguageId() == kArabicLanguage; }

// A member that holds a spectrum over the wavelengths rather than samples over time.
bool HoldsSpectrum(DataSourceGroup& group, int m) {
    // dynamic_cast gives null for a null member as well as for another kind of source, so both
    // cases end in false without a separate test.
    auto* s = dynamic_cast<SensorDataSource*>(group.GetMember(m));
    auto* sensor = s ? dynamic_cast<Sensor*>(s->sensor()) : nullptr;
    return sensor && sensor->sensorId == kSpectrometerId && !s->IsTimeBased(group.GetMemberRun(m));
}

// One read per draw goes into this buffer; its size bounds the visible rows.
float gTableRows[kGroupValues];

}  // namespace

// The services live in a function-local static, built on the first call. Callers get a reference
// to that one object, so a hook stored here is seen by UnitsCommand later.
TableServices& TableHooks() {
    static TableServices services;
    return services;
}

// The sums are offsets from shift, so only the average adds it back; the deviation does not depend
// on it. With shift 100 and values 101 and 103, sum is 4 and sumSquares 10: the average is 100 + 4
// / 2 = 102 and sigma is sqrt((10 - 8) / 1), about 1.41. A bit not listed returns the count.
double TableColumn::Statistic(uint16_t bit) const {
    switch (bit) {
        case kStatMin: return minimum;
        case kStatMax: return maximum;
        case kStatAvg: return count ? shift + sum / count : 0.0;
        case kStatSigma:
            if (count < 2) return 0.0;
            // This is the sample deviation, hence count - 1 and the test for two values before it.
            // Rounding can push the difference slightly below zero, and the clamp keeps sqrt from
            // returning NaN.
            return std::sqrt(std::max(0.0, (sumSquares - sum * sum / count) / (count - 1)));
        default: return count;
    }
}

TableView::TableView() : group(std::make_unique<DataSourceGroup>(4)) {
    group->SetSharedX(1);
    group->SetRowsToLongest(true);
    for (TableColumn& c : columns) c.name = GetUiText(texts::kTextSymbol561);
}

TableView::~TableView() { EndEdit(); }

// The sensor manager runs before the application's flag is set: sampling start asks it.
bool TableView::IsSampling() const {
    const SensorManager* manager = TheSensorManager();
    return App().IsSampling() || (manager && manager->IsRunning());
}

// Does nothing until an owner with a menu is attached, so layout code can call it at any time.
void TableView::Mark(uint16_t id, bool on) {
    if (!owner || !owner->menu) return;
    if (on)
        owner->menu->SetItemFlags(id, kItemChecked);
    else
        owner->menu->ClearItemFlags(id, kItemChecked);
}

// Counts the group's rows only. User columns keep their own counts, which Draw adds to the
// comparison when it limits topRow.
int32_t TableView::GetRowCount() const { return group && group->memberCount() ? group->GetCount(0) : 0; }

// ---- layout

void TableView::SetRect(const GuiRect& r) {
    // The old area is erased, with a one pixel margin, before grid takes the new rectangle;
    // afterwards the old position would be lost. A hidden or printing view only recomputes its
    // geometry.
    const bool shown = owner && CurrentWindow() == owner && !IsPrinting() && canvas;
    if (shown && grid.width > 0) {
        canvas->SetBackColor(0);
        canvas->EraseRect(
            {int16_t(grid.x - 1), int16_t(grid.y - 1), int16_t(grid.width + 2), int16_t(grid.height + 2)});
    }
    grid = r;
    if (!canvas) return;
    rowHeight = uint16_t(canvas->GetFontHeight() + 2);
    // Two rows go to the header: 130 pixels at a row height of 16 give 8 - 2 = 6 rows. Draw
    // computes this again with the statistics rows taken off.
    visibleRows = uint16_t(std::max(0, grid.height / rowHeight - 2));
    numberWidth = canvas->TextWidth(u"00000");
    const int free = std::max(0, grid.width - numberWidth);
    // The division remainder is handed out one pixel at a time from the left, so the widths add up
    // exactly to the free space: 205 pixels over 4 columns give 52, 51, 51, 51. Columns beyond
    // columnCount get width 0. columnCount must never be 0 here.
    const int each = free / columnCount, extra = free % columnCount;
    for (int j = 0; j < 4; ++j) columns[j].width = uint16_t(j < columnCount ? each + (j < extra ? 1 : 0) : 0);
    // The header needs the new row height and column widths, so it is laid out after them and
    // before the drawing.
    LayoutHeader();
    if (shown) Draw();
}

// Row 0 is the first data row, -2 and -1 are the two header rows, and column -1 is the row number
// column. With grid.y 0 and a row height of 16, row 0 starts at y 33 and is 15 high, which leaves
// y 48 free for the rule that Draw puts below it.
GuiRect TableView::CellRect(int row, int column) const {
    GuiRect r;
    r.y = int16_t(grid.y + (row + 2) * rowHeight + 1);
    r.height = int16_t(rowHeight - 1);
    if (column < 0) {
        r.x = Mirrored() ? int16_t(grid.x + grid.width - numberWidth) : grid.x;
        r.width = int16_t(numberWidth - 1);
        return r;
    }
    int before = 0;
    for (int j = 0; j < column && j < 4; ++j) before += columns[j].width;
    const int w = columns[column].width;
    r.width = int16_t(column == columnCount - 1 ? w : w - 1);
    // Mirrored, the number column sits at the right edge and the columns run leftwards from it.
    // With grid.x 0, grid width 240, number width 40 and columns of 50, column 0 starts at 150 and
    // column 1 at 100.
    if (Mirrored())
        r.x = int16_t(grid.x + grid.width - numberWidth - before - w);
    else
        r.x = int16_t(grid.x + numberWidth + before);
    return r;
}

// Placeholders are set first and then overwritten for a bound column. An empty column keeps only
// the placeholder name; its units and run are emptied, and LayoutHeader creates no button for an
// empty text.
void TableView::SetHeaderTexts(int j) {
    TableColumn& c = columns[j];
    c.name = GetUiText(texts::kTextSymbol561);
    c.units = GetUiText(texts::kTextSymbol562);
    c.run = GetUiText(texts::kTextNoData);
    if (c.IsEmpty()) {
        c.units.Empty();
        c.run.Empty();
        return;
    }
    WString units;
    if (c.user) {
        c.name = c.user->GetColumnName(1, 0);
        units = c.user->GetColumnUnits(1, 0);
        c.run.Empty();
    } else if (c.IsTime()) {
        c.run.Empty();
        bool spectrum = false;
        // The x column is shared by all members, so a single member holding a spectrum turns its
        // heading into wavelength. This takes precedence over the date and time setting.
        for (int m = 0; m < group->memberCount(); ++m) spectrum = spectrum || HoldsSpectrum(*group, m);
        if (spectrum) {
            c.name = GetUiText(texts::kTextWavelength);
            units = GetUiText(texts::kTextNm);
        } else if (dateTime) {
            c.name = GetUiText(texts::kTextDateTime);
        } else {
            c.name = GetUiText(texts::kTextTime540);
            units = GetUiText(texts::kTextS);
        }
    } else {
        const uint16_t run = group->GetMemberRun(c.memberIndex);
        c.name = group->GetColumnName(c.valueIndex, run);
        units = group->GetColumnUnits(c.valueIndex, run);
        c.run = group->GetRunLabel(c.valueIndex, run);
    }
    c.units.Empty();
    if (!units.IsEmpty()) c.units.Format(GetUiText(texts::kTextSymbol565), units.c_str());
}

// Rebuilds the header buttons from scratch out of the current columns. It must run after any
// change to bindings, runs or widths, because the controls hold texts and rectangles worked out
// here.
void TableView::LayoutHeader() {
    if (!owner || !canvas) return;
    owner->children.DeleteAll();
    // The focused control has just been deleted, so its id must not stay behind; OnKeyDown and
    // OnKeyUp would otherwise go on treating the header as focused.
    owner->focusId = 0;
    // The menu check is derived from the columns on each layout: cleared here, then set again if
    // the loop meets a time column.
    Mark(kTableShowTime, false);
    const int16_t h = int16_t(rowHeight - 1);
    for (int j = 0; j < columnCount; ++j) {
        TableColumn& c = columns[j];
        SetHeaderTexts(j);
        if (c.IsTime()) Mark(kTableShowTime, true);
        const int cw = c.width;
        const GuiRect cell = CellRect(0, j);
        int w3 = c.run.IsEmpty() ? 0 : canvas->TextWidth(c.run.c_str()) + 4;
        if (w3 > cw) w3 = cw - 2;
        int w1 = canvas->TextWidth(c.name.c_str()) + 5;
        const int w2 = c.units.IsEmpty() ? 0 : canvas->TextWidth(c.units.c_str()) + 5;
        int gap;
        // Name and units are centred together when they fit: in a column of 100, widths 70 and 20
        // leave a gap of 5. Otherwise the name gives way and the units keep their width: 95 and 20
        // cut the name to 100 - 20 - 5 = 75 with a gap of 2.
        if (w1 + w2 > cw) {
            w1 = cw - w2 - 5;
            gap = 2;
        } else {
            gap = (cw - w1 - w2) / 2;
        }
        auto add = [&](int x, int y, int w, uint16_t id, const WString& text) {
            if (w <= 0) return;
            owner->AddControl(
                new TextField({int16_t(x), int16_t(y), int16_t(w), h}, id, 1, text.c_str(), kButtonStyle, canvas));
        };
        // The button id is the base for its kind plus the column index, and OnCommand recovers the
        // column by subtracting the base again.
        add(cell.x + (cw - w3) / 2, grid.y + 1, w3, uint16_t(kTableRunButton + j), c.run);
        add(cell.x + gap, grid.y + rowHeight + 1, w1, uint16_t(kTableNameButton + j), c.name);
        add(cell.x + gap + w1 + 1, grid.y + rowHeight + 1, w2, uint16_t(kTableUnitsButton + j), c.units);
    }
}

void TableView::Refresh() {
    LayoutHeader();
    Draw();
}

// ---- drawing

void TableView::DrawCell(double value, int row, int column, const char16_t* text, bool highlighted, bool whole) {
    if (!canvas) return;
    // The inset keeps the text and its erasing off the cell's edge, where DrawCursor and
    // DrawLiveRow put their frames. A cell too small for the inset is skipped.
    GuiRect r = CellRect(row, column);
    r.x = int16_t(r.x + 3);
    r.width = int16_t(r.width - 6);
    r.y = int16_t(r.y + 1);
    r.height = int16_t(r.height - 2);
    if (r.width <= 0 || r.height <= 0) return;
    canvas->SetTextColor(highlighted ? 2 : 3);
    canvas->SetBackColor(0);
    const uint32_t base = kTextErase | kTextClip;
    // An explicit text wins over everything else, then a negative column means a row number, and
    // only then is the value shown in the column's own format.
    if (text) {
        canvas->DrawText(text, r, base);
    } else if (column < 0) {
        // From row 10000 on the header holds the ten thousands ("+", "10K") and the cell the last four digits.
        WString number(value, 0, false);
        if (value >= 10000) number.Format(u"%04u", unsigned(std::fmod(value, 10000.0)));
        canvas->DrawText(number.c_str(), r, base | kTextRight | kTextRightFixed);
    } else {
        TableColumn& c = columns[column];
        // A text column gets its contents through the text argument, so a bare number is never
        // printed into it.
        if (c.IsEmpty() || c.text) return;
        if (whole) {
            // A count is a whole number whatever the column's decimals.
            const WString number(value, 0, false);
            canvas->DrawText(number.c_str(), r, base | kTextRight | kTextRightFixed);
        } else {
            ::WString out;
            // NaN leaves the string empty, so a missing value shows as a blank cell.
            if (!std::isnan(value)) c.format.FormatValue(out, value);
            canvas->DrawText(out.c_str(), r, base | kTextRight | kTextRightFixed);
        }
    }
    canvas->SetTextColor(3);
}

// Needs a column with a user source; Draw checks this before the call. Even for a text column the
// points are read first, because the returned count tells how many rows have entries.
void TableView::DrawUserColumn(int j, int rows) {
    TableColumn& c = columns[j];
    const int want = std::min(rows, kUserValues / 2);
    // The read works on a copy, so it cannot move topRow.
    uint32_t position = topRow;
    uint16_t got = 0;
    if (!c.user->ReadPoints(position, 0, gTableRows, uint16_t(want), got)) return;
    for (int i = 0; i < got; ++i) {
        if (c.text) {
            const WString t = c.user->GetEntryText(topRow + uint32_t(i));
            DrawCell(0, i, j, t.c_str(), false);
        } else {
            // Each point is an x, y pair and the column shows y: row 3 is at index 7 of the
            // buffer.
            DrawCell(gTableRows[2 * i + 1], i, j, nullptr, false);
        }
    }
}

WString TableView::RowDateTime(int column, float time) const {
    if (column < 0 || column >= columnCount || !group) return WString();
    return App().FormatRunStartTime(group->GetMemberRun(columns[column].memberIndex), time);
}

// Reads the visible rows of all members in one go. Each row holds perRow floats with the shared x
// at index 0, and a column picks its value by valueIndex. Columns without a group, or with an
// index outside the row, are skipped.
void TableView::DrawGroupColumns(int rows) {
    if (!group || !group->memberCount()) return;
    const int perRow = group->GetColumnCount();
    if (perRow <= 0) return;
    const int most = kGroupValues / perRow;
    uint32_t position = topRow;
    uint16_t got = 0;
    const bool ok = group->ReadPoints(position, 0, gTableRows, uint16_t(std::min(most, std::max(rows, 1))), got);
    // A failed or short read asks for another draw, which OnMeasurementsChanged carries out. With
    // 3 values per row the buffer holds 80 rows and the threshold is 60, so a read returning 12
    // rows sets the flag.
    if (!ok || got < std::min(60, most)) redrawPending = 1;
    if (!ok) return;
    for (int i = 0; i < std::min<int>(rows, got); ++i) {
        const float* row = gTableRows + size_t(i) * size_t(perRow);
        for (int j = 0; j < columnCount; ++j) {
            const TableColumn& c = columns[j];
            if (!c.group || c.valueIndex >= perRow) continue;
            if (c.IsTime() && dateTime) {
                WString when = RowDateTime(j, row[0]);
                // A cell too narrow for both shows the time, the part that changes from row to row.
                if (int from = when.FindChar(u' ');
                    from >= 0 && canvas->TextWidth(when.c_str()) > CellRect(i, j).width - 6) {
                    while (when[from] == u' ') ++from;
                    when = when.Mid(from, when.GetLength() - from);
                }
                DrawCell(0, i, j, when.c_str(), false);
            } else {
                DrawCell(row[c.valueIndex], i, j, nullptr, false);
            }
        }
    }
}

// Paints back to front: background, rules, header controls, data, statistics, then the cursor or
// live row and the editor on top. Printing is allowed without the owner being the current window,
// and goes straight to the canvas.
void TableView::Draw() {
    if (!owner || !canvas || (CurrentWindow() != owner && !IsPrinting())) return;
    // From here to FlushLayer the drawing collects in the layer. A new early return in between
    // would leave the layer open.
    const bool layered = !IsPrinting() && canvas->BeginLayer(grid);
    canvas->SetBackColor(0);
    canvas->EraseRect(grid);
    if (IsPrinting()) {
        canvas->SetPenColor(2);
        canvas->DrawRect(grid);
    }
    const int stats = statisticRows.GetCount();
    // Statistics rows take their space from the data rows: 10 rows of height with 2 statistics
    // leave 6. The drawing below, the keys and the following all use this value.
    visibleRows = uint16_t(std::max(0, grid.height / rowHeight - stats - 2));
    // A top row past the data (a damaged record, rows deleted) comes back to the last screen.
    const int32_t count = GetRowCount();
    int32_t userCount = 0;
    for (int j = 0; j < columnCount; ++j)
        if (columns[j].user) userCount = std::max(userCount, columns[j].user->GetCount(0));
    // The limit is the largest row count, or the last editable row if that is further, so that a
    // cursor may stand beyond the data. When topRow exceeds it, a largest count of 100 with 10
    // visible rows brings it back to 90.
    const int64_t last = std::max<int64_t>(std::max(count, userCount), int64_t(kTableEditableRows) - 1);
    if (int64_t(topRow) > last) topRow = uint32_t(std::max<int64_t>(0, std::max(count, userCount) - visibleRows));

    canvas->SetPenColor(1);
    canvas->SetTextColor(3);
    const uint32_t first = topRow + 1;
    if (first >= 10000) {
        // Based on the first visible row, counted from 1: for 23456 this gives 23456 / 10000 * 10
        // = 20, so the header shows "20K" and the row number cell shows 3456.
        const uint32_t thousands = first / 10000 * 10;
        WString k;
        k.Format(u"%uK", unsigned(thousands));
        canvas->DrawText(u"+", CellRect(-2, -1), kTextCenter | kTextErase);
        canvas->DrawText(k.c_str(), CellRect(-1, -1), kTextCenter | kTextErase);
    }
    const int right = grid.x + grid.width;
    for (int i = 0; i < visibleRows; ++i) {
        const int y = grid.y + (i + 3) * rowHeight;
        canvas->DrawLine(grid.x, y, right, y);
        DrawCell(double(topRow) + i + 1, i, -1, nullptr, false);
    }
    if (stats) {
        canvas->SetPenColor(3);
        const int y = grid.y + (visibleRows + 2) * rowHeight;
        canvas->DrawLine(grid.x, y, right, y);
        canvas->SetPenColor(1);
        for (int s = 0; s < stats; ++s) {
            const int ys = grid.y + (visibleRows + s + 3) * rowHeight;
            canvas->DrawLine(grid.x, ys, right, ys);
            // Statistics rows are addressed as the rows just after the visible data rows, so
            // CellRect and DrawCell serve them unchanged.
            DrawCell(0, visibleRows + s, -1, statisticRows.GetRowText(s), false);
        }
    }
    canvas->SetPenColor(3);
    for (int j = 0; j < columnCount; ++j) {
        const GuiRect c = CellRect(0, j);
        // The rule stands on the side facing the number column: left of the cell normally, on its
        // right edge when mirrored.
        const int x = Mirrored() ? c.x + columns[j].width - 1 : c.x - 1;
        canvas->DrawLine(x, grid.y, x, grid.y + grid.height);
    }
    canvas->DrawLine(grid.x, grid.y + 2 * rowHeight, right, grid.y + 2 * rowHeight);
    // EraseRect above also cleared the header, so the buttons are drawn again here, before the
    // user column bitmaps.
    owner->DrawControls();
    for (int j = 0; j < columnCount; ++j) {
        if (!columns[j].user) continue;
        const GuiRect c = CellRect(0, j);
        // A user column has an empty run text and so no button in the upper header row, which
        // leaves that place for the bitmaps.
        canvas->DrawBitmap(kUserColumnBitmap, c.x + 4, grid.y + 4, false, false, 3);
        if (!columns[j].text) canvas->DrawBitmap(kNumericBitmap, c.x + 20, grid.y + 4, false, false, 3);
    }
    // Group and user reads share gTableRows, so each must be drawn completely before the next one
    // starts.
    DrawGroupColumns(visibleRows);
    for (int j = 0; j < columnCount; ++j)
        if (columns[j].user) DrawUserColumn(j, visibleRows);
    if (stats) DrawStatistics(visibleRows);
    if (mode == kTableCell && !editor) DrawCursor(true);
    if (mode == kTableLive && !IsPrinting()) DrawLiveRow(true);
    if (editor) {
        // The editor's rectangle is taken again from the cursor cell, since the layout may have
        // changed since the last draw.
        editor->SetRect(CellRect(cursorRow, cursorColumn));
        editor->Draw();
    }
    canvas->SetTextColor(3);
    canvas->ResetClip();
    if (layered) canvas->FlushLayer(true);
}

// Hiding draws the same frame in pen 0, the colour number used for the background. It depends on
// cursorRow and cursorColumn, so the old frame must be removed before either changes.
void TableView::DrawCursor(bool on) {
    if (!canvas || mode != kTableCell || cursorRow >= visibleRows || cursorColumn >= columnCount) return;
    if (!owner || CurrentWindow() != owner) return;
    canvas->SetPenColor(on ? 3 : 0);
    canvas->DrawRect(CellRect(cursorRow, cursorColumn));
    canvas->SetPenColor(3);
}

// ---- keys

void TableView::ScrollTo(int64_t top) { topRow = uint32_t(std::max<int64_t>(0, top)); }

// The editor takes keys first, and with a header button focused the key is refused. Browse mode
// scrolls the grid; the other modes move a cursor over selectable cells. A move that is not
// possible still counts as handled.
bool TableView::OnKeyDown(uint16_t key) {
    if (editor) return editor->OnKeyDown(key, 0);
    if (owner && owner->focusId) return false;
    // The code below treats whatever is not left, up or down as right, so this range must contain
    // nothing but the four arrow keys.
    if (key < kKeyLeft || key > kKeyDown) return false;
    const int64_t count = GetRowCount();
    if (mode == kTableBrowse) {
        following = 0;
        switch (key) {
            case kKeyDown:
                // Allows one step past the last full screen: with 100 rows and 10 visible, topRow
                // stops at 91. Data that fits on the screen does not scroll.
                if (int64_t(topRow) <= count - visibleRows) ++topRow;
                break;
            case kKeyUp:
                if (topRow > 0) --topRow;
                break;
            case kKeyLeft: topRow = 0; break;
            default:
                ScrollTo(count > visibleRows ? count - visibleRows : 0);
                // Any browsing key ends the following; jumping to the end during sampling turns it
                // on again.
                if (IsSampling()) following = 1;
                break;
        }
        Draw();
        return true;
    }
    following = 0;
    const uint32_t row = topRow + cursorRow;
    int column = cursorColumn;
    bool whole = wholeRow && mode == kTableLive;
    int64_t newRow = row;
    if (key == kKeyDown || key == kKeyUp) {
        newRow = int64_t(row) + (key == kKeyDown ? 1 : -1);
        if (newRow < 0 || !IsSelectable(whole ? -1 : column, uint32_t(newRow))) return true;
    } else if (key == kKeyLeft) {
        int c = column - 1;
        while (c >= 0 && !IsSelectable(c, row)) --c;
        // Left of the first selectable cell, live mode selects the whole row, while cell mode
        // leaves the cursor where it is. Moving right from a whole row starts again at column 0.
        if (c >= 0 && !whole) {
            column = c;
        } else if (mode == kTableLive) {
            column = 0;
            whole = true;
        } else {
            return true;
        }
    } else {
        int c = whole ? 0 : column + 1;
        while (c < columnCount && !IsSelectable(c, row)) ++c;
        if (c >= columnCount) return true;
        column = c;
        whole = false;
    }
    // Both calls find their cells through topRow and cursorRow, so the old marks are removed
    // before those are updated.
    if (mode == kTableLive) DrawLiveRow(false);
    DrawCursor(false);
    // Moving past the first or last visible row scrolls the grid instead.
    if (newRow < int64_t(topRow)) {
        topRow = uint32_t(newRow);
    } else if (newRow >= int64_t(topRow) + visibleRows) {
        // Scrolls just far enough: with topRow 20, 10 visible rows and newRow 30, topRow becomes
        // 21 and the cursor stays on visible row 9.
        topRow = uint32_t(newRow - visibleRows + 1);
    }
    const bool scrolled = newRow - topRow != cursorRow && (newRow != int64_t(row));
    cursorRow = uint16_t(newRow - topRow);
    cursorColumn = uint16_t(column);
    wholeRow = whole;
    // A vertical move redraws the whole table; a sideways move only needs the marks redrawn.
    if (scrolled || newRow != int64_t(row)) Draw();
    if (mode == kTableLive) UpdateLiveTargets();
    DrawCursor(true);
    return true;
}

// The step grows with the time held: 10 rows, 100 from 3000 ms, and from 7000 ms a twentieth of
// the scroll range but at least 500. A range of 20000 rows gives steps of 1000.
bool TableView::OnKeyHeld(uint16_t key, uint16_t ms) {
    if (mode != kTableBrowse || editor || (key != kKeyDown && key != kKeyUp)) return false;
    const int64_t span = std::max<int64_t>(0, int64_t(GetRowCount()) - visibleRows);
    int64_t step = 10;
    if (ms > 6999)
        step = std::max<int64_t>(500, span / 20);
    else if (ms > 2999)
        step = 100;
    following = 0;
    if (key == kKeyDown)
        ScrollTo(std::min<int64_t>(int64_t(topRow) + step, span));
    else
        ScrollTo(int64_t(topRow) - step);
    Draw();
    return true;
}

// Enter and Esc first serve an open editor. Without one, Enter moves the focus to the first name
// button and Esc takes it back from the header.
bool TableView::OnKeyUp(uint16_t key) {
    if (editor) {
        if (key == kKeyEnter) {
            Commit();
            return true;
        }
        if (key == kKeyEsc) {
            EndEdit();
            Draw();
            return true;
        }
        return editor->OnKeyUp(key);
    }
    if (!owner) return false;
    if (owner->focusId) {
        if (key != kKeyEsc) return false;
        owner->SetFocus(0);
        Draw();
        return true;
    }
    if (key != kKeyEnter) return false;
    owner->SetFocus(kTableNameButton);
    owner->DrawControls();
    return true;
}

bool TableView::OnChar(char16_t ch) {
    if (!editor) return false;
    // The equals sign commits the entry and is not passed on to the editor.
    if (ch == u'=') {
        Commit();
        return true;
    }
    return editor->OnChar(ch, false);
}

// ---- following and the keep target

void TableView::FollowStep() {
    // The signed difference keeps the comparison right when the tick counter wraps around, as long
    // as the two times are less than half its range apart.
    if (!following || int32_t(Now() - nextFollow) < 0) return;
    // The next step counts from now, so a late call does not trigger a burst of catch-up draws.
    nextFollow = Now() + followInterval;
    const int32_t count = GetRowCount();
    if (count <= visibleRows) return;
    topRow = uint32_t(count - visibleRows);
    Draw();
}

// Works out what the next kept sample applies to and tells the sensor manager. The first sensor
// column decides for the whole row: if the cursor row is below its sample count, that row becomes
// the target, otherwise the target stays -1. With 5 samples, row index 3 is a target and row index
// 5 is not.
void TableView::UpdateLiveTargets() {
    if (mode != kTableLive) return;
    SensorManager* manager = TheSensorManager();
    if (manager) manager->MarkUpdated(0);
    KeepTargetRow() = -1;
    bool first = true, rowTarget = false;
    for (int j = 0; j < columnCount; ++j) {
        const TableColumn& c = columns[j];
        if (!c.IsMeasurement() || c.user) continue;
        auto* source = dynamic_cast<SensorDataSource*>(group->GetMember(c.memberIndex));
        if (!source || source->kind() != kSourceSensor) continue;
        if (first) {
            first = false;
            const uint32_t r = topRow + cursorRow;
            if (int64_t(r) < source->GetCount(group->GetMemberRun(c.memberIndex))) {
                KeepTargetRow() = int32_t(r);
                rowTarget = true;
                if (manager) manager->ClearUpdated(0);
            }
        }
        if (!manager) continue;
        // With a target row the designated sources are marked; without one the others are cleared.
        // A whole row designates every sensor column, a cell only its own.
        const bool designated = wholeRow || j == cursorColumn;
        if (rowTarget && designated) manager->MarkUpdated(source->key());
        if (!rowTarget && !designated) manager->ClearUpdated(source->key());
    }
    DrawLiveRow(true);
}

// Highlighting replaces the designated cells with the source's latest point, framed and marked.
// Passing false, or having no latest point, removes the frame and puts back the value stored for
// that row, or a blank cell if there is none. Time and user columns are left alone.
void TableView::DrawLiveRow(bool highlighted) {
    if (mode != kTableLive || !canvas || !owner || CurrentWindow() != owner || cursorRow >= visibleRows) return;
    const uint32_t r = topRow + cursorRow;
    canvas->SetBackColor(0);
    bool marked = false;
    for (int j = 0; j < columnCount; ++j) {
        const TableColumn& c = columns[j];
        if (!c.IsMeasurement()) continue;
        LoggerDataSource* source = group->GetMember(c.memberIndex);
        if (!source) continue;
        const uint16_t run = group->GetMemberRun(c.memberIndex);
        const GuiRect cell = CellRect(cursorRow, j);
        const bool designated = wholeRow || j == cursorColumn;
        float point[2] = {0, 0};
        if (highlighted && designated && source->GetLastPoint(run, point)) {
            DrawCell(point[1], cursorRow, j, nullptr, true);
            canvas->SetPenColor(3);
            canvas->DrawRect(cell, true);
            if (!wholeRow) canvas->DrawBitmap(kKeepMarker, cell.x + 1, cell.y + 1, false, false, 3);
            marked = true;
            continue;
        }
        uint32_t position = r;
        uint16_t got = 0;
        canvas->SetPenColor(0);
        canvas->DrawRect(cell);
        if (source->ReadPoints(position, run, point, 1, got) && got)
            DrawCell(point[1], cursorRow, j, nullptr, false);
        else
            canvas->EraseRect(cell);
    }
    // For a whole row one marker goes into the number cell, and only if at least one column showed
    // a latest point.
    if (marked && wholeRow) {
        const GuiRect number = CellRect(cursorRow, -1);
        canvas->DrawBitmap(kKeepMarker, number.x + 1, number.y + 1, false, false, 3);
    }
    canvas->SetPenColor(3);
}

// ---- columns

void TableView::AppendSource(std::vector<LoggerDataSource*>& shown) const {
    for (int j = 0; j < 4; ++j)
        if (columns[j].user) shown.push_back(columns[j].user);
    for (int m = 0; m < group->memberCount(); ++m)
        if (LoggerDataSource* s = group->GetMember(m)) shown.push_back(s);
}

// Returns whether the column ended up showing the source. Run 0 stands for the source's current
// run and member -2 for a new member at the end of the group. If the group refuses the member, the
// column keeps its old binding.
bool TableView::SetColumnSource(int j, LoggerDataSource* source, uint16_t run, int member) {
    if (j < 0 || j >= 4 || !source) return false;
    TableColumn& c = columns[j];
    if (source->kind() == kSourceUser) {
        auto* user = static_cast<UserDataSource*>(source);
        if (c.user != user) {
            // A user column is not part of the group, so the old measurement has to leave the
            // group before the column is bound anew. The cursor then goes to the new column's
            // first row, ready for editing.
            if (c.IsMeasurement()) ClearColumn(j);
            c.group = nullptr;
            c.valueIndex = 1;
            c.memberIndex = 0;
            c.user = user;
            c.text = user->IsText(1);
            cursorRow = 0;
            cursorColumn = uint16_t(j);
            mode = kTableCell;
            following = 0;
        }
        c.format = user->GetNumberFormat(1);
        SelectEditableColumn();
        return true;
    }
    if (run == 0) run = source->GetCurrentRun();
    if (member == -2) member = group->memberCount();
    uint16_t value = 0;
    bool bound = false;
    if (group->SetMember(member, source, 1, run, &value)) {
        c.group = group.get();
        c.valueIndex = value;
        c.memberIndex = uint16_t(member);
        c.user = nullptr;
        c.text = 0;
        c.format = group->GetNumberFormat(value);
        if (statistics) RestartStatistics();
        bound = true;
    }
    SelectEditableColumn();
    return bound;
}

void TableView::ClearColumn(int j) {
    if (j < 0 || j >= 4) return;
    TableColumn& c = columns[j];
    if (c.IsMeasurement()) {
        const uint16_t m = c.memberIndex;
        // Removing a member moves the later ones down, so columns that refer to them must follow.
        // With columns on members 0, 1, 2 and value indexes 1, 2, 3, clearing the middle one turns
        // the last into member 1, value 2.
        for (int k = 0; k < 4; ++k) {
            TableColumn& o = columns[k];
            if (k == j || !o.IsMeasurement() || o.memberIndex <= m) continue;
            --o.memberIndex;
            --o.valueIndex;
        }
        group->RemoveMember(m);
    }
    c.Unbind();
    SelectEditableColumn();
}

void TableView::SetColumnCount(uint16_t n) {
    if (n < 1 || n > 4) return;
    // Columns that disappear are cleared first, so that their members do not stay in the group
    // unseen.
    for (int j = n; j < 4; ++j) ClearColumn(j);
    Mark(uint16_t(kTableOneColumn + columnCount - 1), false);
    Mark(uint16_t(kTableOneColumn + n - 1), true);
    columnCount = n;
    SelectEditableColumn();
    SetRect(grid);
}

bool TableView::FillEmptyColumns() {
    if (!App().experimentUntitled) return false;
    std::vector<LoggerDataSource*> shown;
    AppendSource(shown);
    bool filled = false;
    for (int j = 0; j < columnCount; ++j) {
        if (!columns[j].IsEmpty()) continue;
        LoggerDataSource* s = App().FindDefaultDataSource(nullptr, &shown, false);
        if (!s) break;
        if (SetColumnSource(j, s, 0, -2)) filled = true;
        // Added even if binding failed; otherwise the search could offer the same source for the
        // next column again.
        shown.push_back(s);
    }
    return filled;
}

void TableView::SetRun(uint16_t run, int column) {
    // Column -1 changes the run of all members together, which is how locked runs are kept equal.
    if (column == -1)
        group->SetMemberRun(-1, run);
    else if (column >= 0 && column < 4 && columns[column].IsMeasurement())
        group->SetMemberRun(columns[column].memberIndex, run);
    if (statistics) RestartStatistics();
}

void TableView::RemoveTimeColumns() {
    for (int j = 0; j < columnCount;) {
        if (!columns[j].IsTime()) {
            ++j;
            continue;
        }
        // Later columns move left and the last becomes empty. j stays where it is, because the
        // column that moved in may be a time column too. Member indexes remain valid, as time has
        // no member of its own.
        for (int k = j; k + 1 < columnCount; ++k) columns[k] = columns[k + 1];
        columns[columnCount - 1].Unbind();
    }
}

void TableView::ShowTime() {
    bool any = false;
    for (int j = 0; j < columnCount; ++j) any = any || columns[j].IsTime();
    if (any) {
        RemoveTimeColumns();
    } else {
        // Time goes in at the front, so one place is needed: the first empty column, else an added
        // one, else the fourth column is given up. The columns before that place move right: A, B,
        // empty becomes time, A, B.
        int target = -1;
        for (int j = 0; j < columnCount && target < 0; ++j)
            if (columns[j].IsEmpty()) target = j;
        if (target < 0) {
            if (columnCount < 4) {
                Mark(uint16_t(kTableOneColumn + columnCount - 1), false);
                ++columnCount;
                Mark(uint16_t(kTableOneColumn + columnCount - 1), true);
            } else {
                // Clearing releases the fourth column's member from the group; the shift below
                // would only overwrite the column.
                ClearColumn(3);
            }
            target = columnCount - 1;
        }
        for (int k = target; k > 0; --k) columns[k] = columns[k - 1];
        TableColumn& t = columns[0];
        t.group = group.get();
        t.user = nullptr;
        t.valueIndex = 0;
        t.memberIndex = 0;
        t.partner = -1;
        t.text = 0;
        t.format = group->GetNumberFormat(0);
        t.ResetStatistics();
    }
    SelectEditableColumn();
    SetRect(grid);
    Refresh();
}

// ---- header commands

bool TableView::NameCommand(int j) {
    TableColumn& c = columns[j];
    const uint16_t id = uint16_t(kTableNameButton + j);
    // The chooser trades in plain integers: 0 is the time or wavelength row, 1 the clear row,
    // kChoiceNone no choice, and anything else a LoggerDataSource address. The user source is
    // converted to that base type first because the result is cast back to the same type.
    intptr_t current = kChoiceNone;
    if (c.user)
        current = reinterpret_cast<intptr_t>(static_cast<LoggerDataSource*>(c.user));
    else if (c.IsMeasurement())
        current = reinterpret_cast<intptr_t>(group->GetMember(c.memberIndex));
    else if (c.IsTime())
        current = 0;
    bool spectrum = false;
    for (int m = 0; m < group->memberCount(); ++m) spectrum = spectrum || HoldsSpectrum(*group, m);
    GuiStringList extra;
    if (!c.IsEmpty()) extra.AddRow(GetUiText(texts::kTextClearColumn), 0, 1);
    const intptr_t chosen =
        App().ChooseDataSource(id, current, spectrum ? kListWavelengthRow : kListTimeRow, false, &extra);
    if (chosen == kChoiceNone) return true;
    if (chosen == 1) {
        ClearColumn(j);
    } else if (chosen == 0) {
        if (c.IsMeasurement() || c.user) ClearColumn(j);
        c.group = group.get();
        c.valueIndex = 0;
        c.memberIndex = 0;
        c.user = nullptr;
        c.text = 0;
        c.format = group->GetNumberFormat(0);
    } else {
        auto* source = reinterpret_cast<LoggerDataSource*>(chosen);
        // A replaced measurement keeps its run. With locked runs, a column without one takes the
        // first nonzero run in the group; a remaining 0 lets SetColumnSource pick the current run.
        uint16_t run = c.IsMeasurement() ? group->GetMemberRun(c.memberIndex) : 0;
        if (run == 0 && lockRuns)
            for (int m = 0; m < group->memberCount() && run == 0; ++m) run = group->GetMemberRun(m);
        if (c.user) ClearColumn(j);
        // A measurement is replaced in its own member slot; an empty, time or former user column
        // adds a new member.
        SetColumnSource(j, source, run, c.IsMeasurement() ? c.memberIndex : -2);
    }
    if (statistics) RestartStatistics();
    Refresh();
    return true;
}

bool TableView::UnitsCommand(int j) {
    TableColumn& c = columns[j];
    if (!c.group) return true;
    const uint16_t id = uint16_t(kTableUnitsButton + j);
    if (c.IsTime()) {
        GuiStringList rows;
        const intptr_t checked = kRowChecked, plain = 0;
        rows.AddRow(GetUiText(texts::kTextS), 0, 1, 0, kRowCheckStyle | (dateTime ? plain : checked));
        rows.AddRow(GetUiText(texts::kTextDateTime), 0, 2, 0, kRowCheckStyle | (dateTime ? checked : plain));
        PopupMenuWindow popup;
        const int16_t chosen = popup.TrackAtControl(&rows, id, kListChecks, dateTime ? 1 : 0, kFocusTimeoutMs);
        // A dismissed menu or the row already in effect changes nothing. With only two rows, any
        // other choice means the opposite setting, so a toggle is enough.
        if (chosen < 0 || (chosen & 0x8000) || chosen == (dateTime ? 1 : 0)) return true;
        dateTime = !dateTime;
        Mark(kTableDateTime, dateTime);
    } else {
        LoggerDataSource* source = group->GetMember(c.memberIndex);
        const auto& choose = TableHooks().chooseAlternativeUnit;
        LoggerDataSource* other = choose && source ? choose(id, source) : nullptr;
        if (!other || other == source) return true;
        // The alternative source takes over the same member and run, so only the unit shown
        // changes its origin and the other columns keep their indexes.
        SetColumnSource(j, other, group->GetMemberRun(c.memberIndex), c.memberIndex);
    }
    if (statistics) RestartStatistics();
    Refresh();
    return true;
}

bool TableView::OnCommand(uint16_t id) {
    if (id >= kTableRunButton && id < kTableRunButton + 4) {
        const int j = id - kTableRunButton;
        TableColumn& c = columns[j];
        if (c.IsEmpty() || !c.group) return true;
        // The time column has no member of its own, so its run commands act on member 0.
        LoggerDataSource* source = group->GetMember(c.IsTime() ? 0 : c.memberIndex);
        const uint16_t current = group->GetMemberRun(c.IsTime() ? 0 : c.memberIndex);
        const int run = App().RenameOrDeleteRuns(id, source, current);
        if (run > 0) SetRun(uint16_t(run), lockRuns ? -1 : j);
        Refresh();
        return true;
    }
    if (id >= kTableNameButton && id < kTableNameButton + 4) return NameCommand(id - kTableNameButton);
    if (id >= kTableUnitsButton && id < kTableUnitsButton + 4) return UnitsCommand(id - kTableUnitsButton);
    return false;
}

// ---- activation and notifications

void TableView::OnActivate() {
    for (TableColumn& c : columns)
        if (c.user) c.text = c.user->IsText(1);
    const uint16_t newest = group->GetCurrentRun();
    // Members still on run 0 receive the newest run. Unlocked, each column is decided separately;
    // locked, the first column decides and all members change together, which also marks the owner
    // as modified.
    if (!lockRuns) {
        for (const TableColumn& c : columns)
            if (c.IsMeasurement() && group->GetMemberRun(c.memberIndex) == 0)
                group->SetMemberRun(c.memberIndex, newest);
    } else if (columns[0].IsMeasurement() && group->GetMemberRun(columns[0].memberIndex) == 0) {
        group->SetMemberRun(-1, newest);
        if (owner) owner->SetModified(true);
    }
    group->SetSharedX(1);
    if (editor) {
        SetActiveTextEdit(editor);
        editor->Draw();
    }
    if (statistics) RestartStatistics();
    // The mode is brought into line with sampling that may have started or stopped while the view
    // was not active.
    if (IsSampling()) {
        EndEdit();
        mode = kTableLive;
        UpdateLiveTargets();
    } else if (mode == kTableLive) {
        mode = kTableCell;
        SelectEditableColumn();
    }
    Refresh();
}

void TableView::OnSamplingStarted() {
    FillEmptyColumns();
    // Done after the empty columns are filled, so that newly added members are switched as well.
    group->SetMemberRun(-1, -1);
    if (IsSampling()) {
        // Removes the highlight at the old cursor position before the cursor and mode are reset.
        DrawLiveRow(false);
        EndEdit();
        cursorRow = 0;
        cursorColumn = 0;
        wholeRow = 1;
        mode = kTableLive;
        UpdateLiveTargets();
    }
    LayoutHeader();
    following = 1;
    nextFollow = Now() + followInterval;
    topRow = 0;
    Draw();
}

void TableView::OnSamplingStopped() {
    if (mode == kTableLive) {
        mode = kTableCell;
        SelectEditableColumn();
    }
    KeepTargetRow() = -1;
    if (following) {
        following = 0;
        const int32_t count = GetRowCount();
        // FollowStep draws only at intervals and may have missed the last rows, so a view that was
        // following goes to the final screen once more.
        topRow = uint32_t(count > visibleRows ? count - visibleRows : 0);
    }
    Draw();
}

void TableView::OnSensorAttached() {
    if (FillEmptyColumns()) Refresh();
}

void TableView::OnSensorDetached() {
    bool changed = false;
    for (int j = 0; j < 4; ++j) {
        TableColumn& c = columns[j];
        if (c.IsMeasurement()) {
            LoggerDataSource* s = group->GetMember(c.memberIndex);
            // The pointer is checked against the list before HasRun is called on it. ClearColumn
            // renumbers later columns, which is harmless here because each pass reads its
            // memberIndex afresh.
            if (!s || !LoggerDataSource::IsListed(s)) {
                ClearColumn(j);
                changed = true;
            } else if (!s->HasRun(group->GetMemberRun(c.memberIndex))) {
                // Resets the run of all members to 0, the value that OnActivate replaces with the
                // newest run.
                group->SetMemberRun(-1, 0);
                changed = true;
            }
        } else if (c.user && !LoggerDataSource::IsListed(c.user)) {
            ClearColumn(j);
            changed = true;
        }
    }
    if (changed) Refresh();
}

void TableView::OnRunsChanged() {
    bool changed = false;
    for (int j = 0; j < 4; ++j) {
        TableColumn& c = columns[j];
        const bool gone = (c.user && !LoggerDataSource::IsListed(c.user)) ||
                          (c.IsMeasurement() && !LoggerDataSource::IsListed(group->GetMember(c.memberIndex)));
        if (gone) {
            ClearColumn(j);
            changed = true;
        }
    }
    if (changed) Refresh();
}

void TableView::OnMeasurementsChanged(bool flag) {
    // A false flag in live mode moves the selection on: a whole row to the next row, a cell to the
    // next selectable cell. On the last visible row topRow advances instead of cursorRow.
    if (!flag && mode == kTableLive) {
        DrawLiveRow(false);
        if (wholeRow) {
            if (cursorRow + 1 >= visibleRows)
                ++topRow;
            else
                ++cursorRow;
        } else {
            // Past the last column the search wraps to the next row: with 3 columns, column 2
            // leads to column 0 one row down. The limit of two rows' worth of steps ends the loop
            // when no cell is selectable.
            for (int step = 1; step <= 2 * columnCount; ++step) {
                int c = cursorColumn + 1;
                if (c >= columnCount) {
                    c = 0;
                    if (cursorRow + 1 >= visibleRows)
                        ++topRow;
                    else
                        ++cursorRow;
                }
                cursorColumn = uint16_t(c);
                if (IsSelectable(c, topRow + cursorRow)) break;
            }
        }
        UpdateLiveTargets();
    }
    for (TableColumn& c : columns)
        if (c.user && c.text != c.user->IsText(1)) c.text = c.user->IsText(1);
    if (redrawPending) {
        // Cleared before drawing, because the draw itself sets the flag again if its read still
        // comes up short.
        redrawPending = 0;
        Draw();
    }
    FollowStep();
    if (statistics) RestartStatistics();
}

}  // namespace fw
