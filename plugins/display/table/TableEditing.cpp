// The Table display's cell editor and data entry: the cursor cell, typing and the editing keys,
// committing a value into the data set (an existing row or the row after the last), inserting and
// deleting rows, removing data, and painting the editor.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

#include "TableDisplay.h"
#include "TableTexts.h"
#include "platform/gui/dc.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace tt = table_texts;
namespace gui = platform::gui;
using platform::Rect;

namespace {
// Testing one edge is enough, because CellRect sets all four edges to kNotPlaced together.
bool IsPlaced(const Rect& r) { return r.left != kNotPlaced; }

// A row typed or inserted: every cell empty (no number) until a value is entered into it.
SampleRecord EmptyRow(int valueCount) {
    // The whole values array is filled, not just the first valueCount entries, so a measurement
    // index beyond valueCount still reads as no number instead of the 0 that the braces would
    // leave.
    SampleRecord row{};
    row.valueCount = valueCount;
    std::fill(std::begin(row.values), std::end(row.values), std::numeric_limits<double>::quiet_NaN());
    return row;
}
// The decimal separator in use is not guaranteed to be in this set, so EditorKey tests it
// separately.
constexpr std::u16string_view kAccepted = u" 0123456789Ee+-.";

// The digits that format f's notation needs to show v whole: as many as v's shortest decimal that
// reads back as v (in the scientific form that the format switches to outside its exponent band).
int WholeDigits(const NumberFormat& f, double v) {
    // Zero and values that are not finite ask for no digits. The callers take a maximum with the
    // result, so such values never widen a format.
    if (!std::isfinite(v) || v == 0) return 0;
    char buffer[40];
    // Without a precision argument, to_chars writes the shortest text that reads back as the same
    // double. The sign is dropped first because it does not count as a digit: -1234.5 becomes
    // 1.2345e+03, which gives 5 significant digits and exponent 3.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v), std::chars_format::scientific).ptr;
    const std::string_view text(buffer, size_t(end - buffer));
    const size_t mark = text.find('e');
    const int exponent = std::atoi(text.data() + mark + 1);
    int significant = 0;
    for (const char ch : text.substr(0, mark))
        if (ch >= '0' && ch <= '9') ++significant;
    // Both limits are exclusive: an exponent equal to either one already counts as outside the
    // band.
    const bool banded = f.GetExponentLow() < exponent && exponent < f.GetExponentHigh();
    switch (f.GetNotation()) {
        case NotationScientific:
        case NotationSignificant: return significant;
        case NotationEngineering: {
            const int r = std::abs(exponent) % 3;
            const int lead = exponent >= 0 ? r + 1 : (r == 0 ? 1 : 3 - r);
            return std::max(0, significant - lead);
        }
        case NotationFixed:
            // Outside the band the value is shown in scientific form, where one digit stands
            // before the point and the rest are decimals: 1.2345e+03 needs 4.
            if (f.GetAutoScientific() && !banded) return significant - 1;
            // Digits here are decimals. 1234.5 has 5 significant digits and exponent 3, so it
            // needs 5 - 1 - 3 = 1; 0.00125 has 3 and exponent -3, so it needs 3 - 1 + 3 = 5. A
            // large round number would go negative and is held at 0.
            return std::max(0, significant - 1 - exponent);
        default: return 0;
    }
}
}  // namespace

Rect TableDisplay::CellRect(const TableColumn& c, int m, uint32_t row) const {
    // Rows outside the visible range have no rectangle. This test also keeps the unsigned
    // subtraction below from wrapping round.
    if (m < 0 || m >= kTableMaxMeasurements || row < c.firstVisibleRow || row > c.lastVisibleRow)
        return {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    const Rect& d = c.sub[m].data;
    if (!IsPlaced(d)) return d;
    // The cell lies one unit inside its row slot on each side. With d.top 100, rowHeight 16, first
    // visible row 10 and row 12, top is 100 + 32 + 1 = 133 and bottom is 133 + 14 = 147.
    const int top = d.top + int(row - c.firstVisibleRow) * rowHeight + 1;
    return {d.left + 1, top, d.right - 1, top + rowHeight - 2};
}

// Moves the cursor and reloads the editor from the data set, which discards typed text. Callers
// that may hold an edit must run CommitEdit first. On false nothing has changed.
bool TableDisplay::PlaceCursor(TableColumn& c, int m, uint32_t row) {
    // A row equal to sampleCount is allowed: it is the entry row after the last sample. The
    // maximum with 1 lets the cursor stand in sub-column 0 of a column that has no measurements
    // yet.
    if (m < 0 || m >= std::max(c.measurementCount, 1) || row > c.sampleCount) return false;
    // The old cell has to be invalidated before its rectangle is overwritten, or the old frame
    // would stay on screen.
    InvalidateRect(c.editor.cell);
    c.editor.subColumn = m;
    c.editor.row = row;
    c.editor.active = 1;
    c.editor.cell = CellRect(c, m, row);
    InvalidateRect(c.editor.cell);
    LoadCell(c, true);
    return true;
}

void TableDisplay::LoadCell(TableColumn& c, bool select) {
    CellEditor& e = c.editor;
    const int m = std::clamp(e.subColumn, 0, kTableMaxMeasurements - 1);
    // A failed read is treated like the entry row: the editor gets an empty row and empty text.
    if (e.row < c.sampleCount && services && services->GetSample(c.input, int32_t(e.row), &e.sample, nullptr) == 0) {
        if (select) {
            WString text;
            CellText(c, m, e.sample.values[m], text);
            e.text = text.ToU16();
        }
    } else {
        e.sample = EmptyRow(c.measurementCount);
        e.text.clear();
    }
    // This copy is what CancelEdit turns back into text, so Escape needs no new read from the data
    // set.
    e.value = e.sample.values[m];
    // After a successful read with select false, just the sample and its value are refreshed; the
    // text, selection, caret and modified flag of an edit in progress stay as they are.
    if (!select) return;
    e.modified = 0;
    // The selection end is inclusive and -1 means no selection. Text "12.5" gives 0 to 3 with the
    // caret at 4, so the first character typed replaces the whole value.
    e.selectionStart = e.text.empty() ? -1 : 0;
    e.selectionEnd = int32_t(e.text.size()) - 1;
    e.caret = int32_t(e.text.size());
    InvalidateRect(e.cell);
}

// Returns false just for text that cannot be read as a number, which tells the key handlers to
// keep the cursor where it is. An unmodified cell and an erased one both count as success.
bool TableDisplay::CommitEdit(TableColumn& c) {
    CellEditor& e = c.editor;
    if (!e.modified) return true;
    const int m = std::clamp(e.subColumn, 0, kTableMaxMeasurements - 1);
    const WString text(e.text.c_str());
    WString trimmed = text;
    trimmed.TrimLeft();
    if (trimmed.IsEmpty()) {
        // An erased cell is empty, as a new one is: a stored value becomes no number; a new row is not made.
        e.modified = 0;
        // Nothing is written for a cell that holds no number already, so erasing an empty cell
        // does not touch the data set.
        if (e.row < c.sampleCount && services && m < e.sample.valueCount && !std::isnan(e.sample.values[m])) {
            SampleRecord sample = e.sample;
            sample.values[m] = std::numeric_limits<double>::quiet_NaN();
            services->SetSample(c.input, int32_t(e.row), &sample);
        }
        LoadCell(c, true);
        return true;
    }
    bool bad = false;
    double value = 0;
    int digits = 0;
    bool exponent = false;
    if (!bad) {
        // Time text has its own parser and leaves digits at 0 and exponent false, so it does not
        // switch the column to scientific notation.
        if (c.measurements[m].kind == 1 && c.settings.timeFormat != 0)
            value = ParseTimeValue(text, c.settings.timeFormat);
        else
            value = text.ParseDouble(&bad, &digits, &exponent);
    }
    if (bad) {
        // A text that is no number is not stored: the stored value comes back, selected.
        LoadCell(c, true);
        ++beeps;
        gui::MessageBeep(uint32_t(-1));
        return false;
    }
    NumberFormat& f = c.formats[m];
    NumberFormat before;
    // The old format must be copied before the changes below, because the loop over the existing
    // rows needs it to rebuild the text they were shown with.
    before = f;
    const bool renotated = exponent && f.GetNotation() != NotationScientific;
    if (exponent) f.SetNotation(NotationScientific);
    // The digit count normally just grows, so a short entry does not cut the decimals of other
    // rows. With fewer than two samples there is little to protect and the typed text sets it
    // outright, even downwards.
    if (digits > f.GetDigits() || c.sampleCount < 2) f.SetDigits(digits);
    // The zero band hides noise below the measurement's resolution; a value typed inside it is finer
    // than that resolution and is shown, not read as zero.
    double bandLow = 0, bandHigh = 0;
    f.GetZeroBand(bandLow, bandHigh);
    if (f.GetZeroSnap() && value != 0 && value >= bandLow && value <= bandHigh) f.SetZeroSnap(false);
    // The typed value is shown whole. Values shown before in another notation keep the digits they
    // showed: each is read back from its text in the old format.
    int whole = WholeDigits(f, value);
    // Runs over every row of the input, but just when this entry turns the column to scientific
    // notation.
    if (renotated && services) {
        SampleRecord s{};
        for (uint32_t row = 0; row < c.sampleCount; ++row) {
            if (services->GetSample(c.input, int32_t(row), &s, nullptr) != 0 || m >= s.valueCount) continue;
            WString shown;
            before.FormatValue(shown, s.values[m]);
            bool unreadable = false;
            const double back = shown.ParseDouble(&unreadable, nullptr, nullptr);
            // The shown text counts, not the stored precision: 1234.5678 that was shown as 1234.57
            // asks for 6 significant digits, not 8. If the text does not read back, the stored
            // value is measured instead.
            whole = std::max(whole, WholeDigits(f, unreadable ? s.values[m] : back));
        }
    }
    if (whole > f.GetDigits()) f.SetDigits(whole);
    e.value = value;
    // A stored row may hold fewer values than the column has measurements. With 1 value, 3
    // measurements and m = 2, entries 1 and 2 become no number and valueCount becomes 3; without
    // this the new value would lie beyond valueCount.
    if (e.sample.valueCount < c.measurementCount) {
        const SampleRecord empty = EmptyRow(c.measurementCount);
        std::copy(empty.values + e.sample.valueCount, empty.values + c.measurementCount,
                  e.sample.values + e.sample.valueCount);
        e.sample.valueCount = c.measurementCount;
    }
    e.sample.values[m] = value;
    // Cleared before the service is called, so anything that comes back into CommitEdit during
    // that call finds nothing left to commit.
    e.modified = 0;
    SampleRecord sample = e.sample;
    if (services) {
        // A row below sampleCount is overwritten; the entry row, whose index equals sampleCount,
        // is inserted as a new sample.
        if (e.row < c.sampleCount)
            services->SetSample(c.input, int32_t(e.row), &sample);
        else
            services->InsertSamples(c.input, int32_t(e.row), 1, &sample, 0);
    }
    InvalidateRect(e.cell);
    return true;
}

// Lets pending edits be stored on request. The result is 0 if at least one column had a modified
// editor, and 3 for another query or when nothing was pending; asking again straight away gives 3,
// since CommitEdit clears the flag.
TableDisplay::HRESULT TableDisplay::ReservedQuery(int32_t query, int32_t) {
    if (query != DisplayQuery::TakeEdit) return 3;
    bool took = false;
    // The lock is held over the whole loop and released once after it, so the loop must not return
    // early.
    LockDC();
    for (int k = 0; k < count; ++k) {
        TableColumn& c = columns[k];
        if (!c.input || !c.EditorInUse() || !c.editor.modified) continue;
        CommitEdit(c);
        took = true;
    }
    UnlockDC();
    return took ? 0 : 3;
}

// Rebuilds the text from e.value, the value last loaded or committed. The cursor stays in its
// cell, with no selection and the caret at the end.
void TableDisplay::CancelEdit(TableColumn& c) {
    CellEditor& e = c.editor;
    WString text;
    CellText(c, std::clamp(e.subColumn, 0, kTableMaxMeasurements - 1), e.value, text);
    e.text = text.ToU16();
    e.selectionStart = e.selectionEnd = -1;
    e.caret = int32_t(e.text.size());
    e.modified = 0;
    InvalidateRect(e.cell);
}

// Reports a wrap and leaves the row alone, so the caller decides whether to go down a row. With 3
// measurements, 0 goes to 1, and 2 goes to the first shown sub-column with wrapped set.
int TableDisplay::NextSubColumn(const TableColumn& c, int m, bool* wrapped) const {
    *wrapped = false;
    if (m + 1 < c.measurementCount) return m + 1;
    *wrapped = true;
    return c.FirstShown();
}

int TableDisplay::PreviousSubColumn(const TableColumn& c, int m) const {
    const int last = std::max(c.measurementCount - 1, 0);
    if (m - 1 < 0) return last;
    // Sub-column 0 is skipped while the independent values are hidden: with 3 measurements, going
    // back from 1 leads to 2, not 0.
    if (m - 1 == 0 && c.hasIndependent && !c.settings.showIndependent) return last;
    return m - 1;
}

// Key 0 means that a character was typed; otherwise key is a virtual key code. False is returned
// just for keys not handled here, so a rejected character or a failed commit still uses up the
// key.
bool TableDisplay::EditorKey(TableColumn& c, int key, int character, int flags) {
    CellEditor& e = c.editor;
    const bool shift = (flags & 4) != 0;
    const bool selected = e.selectionStart >= 0 && e.selectionEnd >= e.selectionStart;
    const int length = int(e.text.size());
    // Uses the length taken on entry, so it must run before any other change to the text. In
    // "1234" with 1 to 2 selected, end becomes 3, two characters go, and "14" remains with the
    // caret at 1.
    auto deleteSelection = [&] {
        const int start = std::clamp(e.selectionStart, 0, length);
        const int end = std::clamp(e.selectionEnd + 1, start, length);
        e.text.erase(size_t(start), size_t(end - start));
        e.caret = start;
        e.selectionStart = e.selectionEnd = -1;
    };
    if (key == 0) {
        const char16_t ch = char16_t(character);
        if (ch != GetDecimalSeparator() && kAccepted.find(ch) == std::u16string_view::npos) return true;
        if (selected) {
            const int start = std::clamp(e.selectionStart, 0, length);
            deleteSelection();
            e.text.insert(size_t(start), 1, ch);
            e.caret = start + 1;
        } else {
            // The caret is brought back into the text before it is used as an insert position,
            // because insert throws when the position is past the end.
            e.caret = std::clamp(e.caret, 0, length);
            e.text.insert(size_t(e.caret), 1, ch);
            ++e.caret;
        }
        e.selectionStart = e.selectionEnd = -1;
        e.modified = 1;
        InvalidateRect(e.cell);
        return true;
    }
    switch (key) {
        case gui::VK_BACK:
        case gui::VK_DELETE:
            e.modified = 1;
            if (selected) {
                deleteSelection();
            } else if (key == gui::VK_BACK && e.caret > 0) {
                e.text.erase(size_t(e.caret - 1), 1);
                --e.caret;
            } else if (key == gui::VK_DELETE && e.caret < length) {
                e.text.erase(size_t(e.caret), 1);
            }
            break;
        case gui::VK_END: e.caret = length; break;
        case gui::VK_HOME: e.caret = 0; break;
        case gui::VK_LEFT:
            if (!selected) {
                if (shift && e.caret > 0) e.selectionStart = e.selectionEnd = e.caret - 1;
            } else if (!shift) {
                e.selectionStart = e.selectionEnd = -1;
            } else {
                // The caret is at the right end of the selection, so Shift+Left shrinks it: with 0
                // to 3 selected and the caret at 4, the end becomes 2 and the caret 3. When one
                // character is left, the selection is dropped.
                if (e.selectionEnd < e.caret) {
                    if (e.selectionStart + 1 >= e.caret)
                        e.selectionStart = e.selectionEnd = -1;
                    else
                        e.selectionEnd = e.caret - 2;
                } else if (e.selectionStart >= e.caret && e.caret > 0) {
                    e.selectionStart = e.caret - 1;
                }
            }
            e.caret = std::max(e.caret - 1, 0);
            break;
        case gui::VK_RIGHT:
            if (!selected) {
                if (shift && e.caret < length) e.selectionStart = e.selectionEnd = e.caret;
            } else if (!shift) {
                e.selectionStart = e.selectionEnd = -1;
            } else if (e.selectionStart < e.caret) {
                if (e.caret < length) e.selectionEnd = e.caret;
            } else if (e.caret == e.selectionEnd) {
                e.selectionStart = e.selectionEnd = -1;
            } else {
                e.selectionStart = e.caret + 1;
            }
            e.caret = std::min(e.caret + 1, length);
            break;
        case gui::VK_TAB:
        case gui::VK_RETURN: {
            // The commit has to come before PlaceCursor, which reloads the cell and clears the
            // modified flag. If the text is refused, the cursor stays so that the user can correct
            // it.
            if (!CommitEdit(c)) break;
            bool wrapped = false;
            const int next = NextSubColumn(c, e.subColumn, &wrapped);
            uint32_t row = e.row;
            // The row advances after the last sub-column and may reach sampleCount, the entry row,
            // but not go past it.
            if (wrapped && row + 1 <= c.sampleCount) ++row;
            // Scrolling comes first because CellRect gives no rectangle for a row outside the
            // visible range.
            if (row > c.lastVisibleRow) ScrollDown(c, 1);
            PlaceCursor(c, next, row);
            break;
        }
        case gui::VK_ESCAPE: CancelEdit(c); break;
        case gui::VK_UP: {
            if (!CommitEdit(c)) break;
            if (e.row > 0) {
                // Both rows are kept in locals because PlaceCursor overwrites e.row, and
                // GrowSelection needs the old one.
                const uint32_t old = e.row, row = e.row - 1;
                if (row < c.firstVisibleRow) ScrollUp(c, 1);
                PlaceCursor(c, e.subColumn, row);
                if (shift) GrowSelection(c, old, row);
            } else {
                ScrollUp(c, 1);
            }
            break;
        }
        case gui::VK_DOWN: {
            if (!CommitEdit(c)) break;
            if (e.row + 1 <= c.sampleCount) {
                const uint32_t old = e.row, row = e.row + 1;
                if (row > c.lastVisibleRow) ScrollDown(c, 1);
                PlaceCursor(c, e.subColumn, row);
                if (shift) GrowSelection(c, old, row);
            } else {
                ScrollDown(c, 1);
            }
            break;
        }
        case gui::VK_HELP: ShowHelp(); break;
        default: return false;
    }
    InvalidateRect(e.cell);
    UpdateScrollRange();
    return true;
}

void TableDisplay::GrowSelection(TableColumn& c, uint32_t from, uint32_t to) {
    if (!services) return;
    // An existing selection is widened to take in the new row and is not narrowed: 3 to 5 with a
    // move to 6 gives 3 to 6, while a move to 4 leaves 3 to 5. Without a selection, the two rows
    // of the move form one.
    const uint32_t first = c.hasSelection ? std::min(c.firstSelected, to) : std::min(from, to);
    const uint32_t last = c.hasSelection ? std::max(c.lastSelected, to) : std::max(from, to);
    c.movingEnd = to;
    const int mode = dragMode;
    dragMode = TableHit::Data;  // the answer must not scroll
    services->SelectByIndex(c.input, int32_t(first), int32_t(last), 3);
    dragMode = mode;
}

// Moves between cells instead of inside the text, so Backspace acts as Left here. A wrap stays in
// the same row, unlike Tab in EditorKey.
bool TableDisplay::CursorKey(TableColumn& c, int key, int) {
    int next = c.editor.subColumn;
    bool wrapped = false;
    if (key == gui::VK_BACK || key == gui::VK_LEFT)
        next = PreviousSubColumn(c, next);
    else if (key == gui::VK_TAB || key == gui::VK_RIGHT)
        next = NextSubColumn(c, next, &wrapped);
    else
        return false;
    // The key counts as handled even when the commit is refused; the cursor just does not move.
    if (!CommitEdit(c)) return true;
    PlaceCursor(c, next, c.editor.row);
    return true;
}

void TableDisplay::ToggleCursor(TableColumn& c) {
    if (!c.input) return;
    if (c.Editable()) {
        c.cursorOn = !c.cursorOn;
        if (c.cursorOn) {
            // The column may have fewer measurements than when the cursor was last used, and
            // PlaceCursor would refuse the old sub-column.
            if (c.editor.subColumn >= c.measurementCount) c.editor.subColumn = c.FirstShown();
            BringRowIntoView(c, c.editor.row);
            PlaceCursor(c, c.editor.subColumn, c.editor.row);
        } else {
            // The cursor is already off at this point, so refused text does not keep the editor
            // open; the stored value is loaded again.
            CommitEdit(c);
            InvalidateRect(c.editor.cell);
        }
        return;
    }
    if (!services || services->CreateEditableData(c.input) != 0) return;
    // The column must be refreshed first, because PlaceCursor checks its target against the
    // column's measurement and sample counts.
    RefreshColumn(c);
    c.cursorOn = 1;
    PlaceCursor(c, c.FirstShown(), c.firstVisibleRow);
}

void TableDisplay::InsertRows(TableColumn& c) {
    if (!c.Editable() || !c.cursorOn || !services) return;
    SampleRecord empty = EmptyRow(c.measurementCount);
    if (c.hasSelection) {
        const uint32_t first = c.firstSelected, last = c.lastSelected;
        // The position is given as the row before the selection with a last argument of 0.
        // Selecting 5 to 7 passes 4 and a count of 3. Row 0 has no row before it, so that case
        // passes 0 with a last argument of 1.
        services->InsertSamples(c.input, first == 0 ? 0 : int32_t(first - 1), int32_t(last - first + 1), &empty,
                                first == 0 ? 1 : 0);
        services->SelectByIndex(c.input, int32_t(first), int32_t(last), 3);
    } else {
        const uint32_t row = c.editor.row;
        services->InsertSamples(c.input, row == 0 ? 0 : int32_t(row - 1), 1, &empty, row == 0 ? 1 : 0);
    }
}

void TableDisplay::DeleteRows(TableColumn& c) {
    if (!c.Editable() || !services) return;
    // A selection takes priority over the cursor row. The range is inclusive, so a single row is
    // passed as the same index twice.
    if (c.hasSelection)
        services->DeleteSamples(c.input, int32_t(c.firstSelected), int32_t(c.lastSelected));
    else if (c.cursorOn)
        services->DeleteSamples(c.input, int32_t(c.editor.row), int32_t(c.editor.row));
}

void TableDisplay::RemoveData(TableColumn& c) {
    if (!services || !c.input) return;
    if (c.hasSelection) {
        // The range is kept in locals so that the same rows can be selected again after the column
        // has changed to editable data.
        const uint32_t first = c.firstSelected, last = c.lastSelected;
        if (!c.Editable()) {
            if (services->CreateEditableData(c.input) == 0) RefreshColumn(c);
            services->SelectByIndex(c.input, int32_t(first), int32_t(last), 3);
        }
        // Tested again because creating editable data can fail; in that case nothing is deleted.
        if (c.Editable()) services->DeleteSamples(c.input, -1, -1);
        return;
    }
    // The record is a member that outlives this call, so it is reset to keep settings of an
    // earlier message out of this one.
    messageRecord = MessageOptions{};
    LoadText(tt::kTextRemoveDetail).CopyTo(messageRecord.detail, 256);
    LoadText(tt::kTextRemoveButton).CopyTo(messageRecord.button1, 128);
    LoadText(tt::kTextCancelButton).CopyTo(messageRecord.button2, 128);
    // The answer starts as 1, and the input is removed if it still reads 1 after the question.
    messageRecord.answer = 1;
    ShowMessageById(tt::kTextRemoveQuestion, 4, &messageRecord, 0);
    if (messageRecord.answer == 1) services->RemoveInputData(c.input);
}

void TableDisplay::PaintEditor(TableColumn& c, bool isCurrent) {
    if (!dc || !c.cursorOn) return;
    CellEditor& e = c.editor;
    // Worked out again at each paint, since scrolling moves the row; a cursor scrolled out of view
    // is not drawn.
    e.cell = CellRect(c, e.subColumn, e.row);
    if (!IsPlaced(e.cell)) return;
    SetClipRect(c.rect);
    const Rect& cell = e.cell;
    if (isCurrent && e.active) {
        SelectFillColor(white);
        FillRectangle({cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2});
        ApplyAppearance(15);
        const WString all(e.text.c_str());
        // The value as loaded is shown as every other cell shows it: whole, or as overflow marks when the
        // sub-column is too narrow. Typed text keeps its caret inside the cell.
        WString placed = all;
        int x = e.modified ? CellX(c, e.subColumn, all) : PlaceCellText(c, e.subColumn, placed);
        if (e.modified) {
            const int caretAt = std::clamp(e.caret, 0, int(e.text.size()));
            const int before = caretAt > 0 ? GetTextWidth(WString(e.text.substr(0, size_t(caretAt)).c_str())) : 0;
            // Shifts the text left so that the caret stays visible: with cell.right 100, x 40 and
            // 70 units before the caret, x becomes 96 - 70 = 26 and the caret lands at 96.
            if (x + before > cell.right - 4) x = cell.right - 4 - before;
        }
        const int baseline = cell.bottom - GetFontDescent() - 1;
        e.shown = placed.ToU16();
        SetClipRect({cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2});
        // Returns the position where the next part starts, so parts in different colours can be
        // chained; an empty part leaves the position unchanged.
        auto write = [&](int at, const std::u16string& part, COLORREF fg, COLORREF bg) {
            if (part.empty()) return at;
            dc->SetTextColor(fg);
            dc->SetBkColor(bg);
            dc->MoveTo(at, baseline);
            dc->TextOut(at, baseline, part);
            return at + GetTextWidth(WString(part.c_str()));
        };
        // Opaque mode makes the background colour fill behind the characters, which is how
        // selected text is highlighted.
        dc->SetBkMode(gui::OPAQUE);
        const int length = int(e.text.size());
        if (!(placed == all)) {
            // Overflow marks stand for the whole value, chosen whole when the value is.
            const bool chosen = !rendering && e.selectionStart == 0 && e.selectionEnd >= length - 1;
            const int end =
                write(x, placed.ToU16(), chosen ? white.color : black.color, chosen ? black.color : white.color);
            SelectLineColor(magenta);
            dc->MoveTo(end, cell.top + 2);
            dc->LineTo(end, cell.bottom - 1);
        } else if (e.selectionStart < 0 || e.selectionEnd < e.selectionStart) {
            write(x, e.text, black.color, white.color);
        } else {
            // The inclusive end becomes exclusive: "1234" with 1 to 2 selected is written as "1",
            // "23" and "4". While rendering, the middle part keeps the normal colours.
            const int s = std::clamp(e.selectionStart, 0, length), t = std::clamp(e.selectionEnd + 1, s, length);
            int at = write(x, e.text.substr(0, size_t(s)), black.color, white.color);
            at = rendering ? write(at, e.text.substr(size_t(s), size_t(t - s)), black.color, white.color)
                           : write(at, e.text.substr(size_t(s), size_t(t - s)), white.color, black.color);
            write(at, e.text.substr(size_t(t)), black.color, white.color);
        }
        if (placed == all) {
            const int caret = std::clamp(e.caret, 0, length);
            const int cx = x + (caret > 0 ? GetTextWidth(WString(e.text.substr(0, size_t(caret)).c_str())) : 0);
            SelectLineColor(magenta);
            dc->MoveTo(cx, cell.top + 2);
            dc->LineTo(cx, cell.bottom - 1);
        }
        // Widens the clip again, because the frame below lies outside the inner area used for the
        // text.
        SetClipRect(c.rect);
    }
    SelectLineColor(isCurrent ? c.runColor : lightGray);
    SetPenWidth(2);
    const Rect f{cell.left, cell.top, cell.right - 1, cell.bottom - 1};
    dc->MoveTo(f.left, f.top);
    dc->LineTo(f.right, f.top);
    dc->LineTo(f.right, f.bottom);
    dc->LineTo(f.left, f.bottom);
    dc->LineTo(f.left, f.top);
    // Puts the pen back to width 1, so later lines are not drawn thick.
    SetPenWidth(1);
}

int TableDisplay::CaretFromPoint(TableColumn& c, int x) {
    CellEditor& e = c.editor;
    // Must be the same appearance that PaintEditor uses for the text, or the measured widths would
    // not match the characters on screen.
    ApplyAppearance(15);
    const int left = CellX(c, e.subColumn, WString(e.text.c_str()));
    for (int n = int(e.text.size()); n >= 1; --n) {
        const int before = n > 1 ? GetTextWidth(WString(e.text.substr(0, size_t(n - 1)).c_str())) : 0;
        const int own = GetTextWidth(WString(e.text.substr(size_t(n - 1), 1).c_str()));
        // Searches from the right for the first character whose middle lies left of x. With three
        // characters 8 wide starting at 100 and x = 113, n = 3 tests 120 and fails, n = 2 tests
        // 112 and is returned. A point before the first middle, or empty text, gives 0.
        if (left + before + own / 2 < x) return n;
    }
    return 0;
}
