// The Table display's pointer and keys: what a point hits, the pointer shapes, clicks, double clicks
// and drags (scroll bar, drag-scrolling, moving a column, selecting rows, placing the caret), the
// navigation keys with their Shift selections, and dropping data onto the table.
#include <algorithm>
#include <cstdlib>

#include "TableDisplay.h"
#include "TableTexts.h"
#include "platform/gui/messages.h"

namespace tt = table_texts;
namespace gui = platform::gui;
using platform::Rect;

namespace {
// Both edges count as inside, so neighbouring rectangles that share an edge both match and the
// caller's test order decides. A left of kNotPlaced marks a rectangle without a place and matches
// nothing.
bool Inside(const Rect& r, int x, int y) {
    return r.left != kNotPlaced && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
constexpr int kKeyF5 = 0x74;
constexpr int kCursorPlain = 30021, kCursorMove = 30026, kCursorSource = 30038, kCursorHeading = 30034,
              kCursorText = 30035;
// The arrows, page strips, row data and a miss all fall to the plain shape.
int CursorFor(int hitArea) {
    switch (hitArea) {
        case TableHit::Thumb:
        case TableHit::Header:
        case TableHit::DataEdge: return kCursorMove;
        case TableHit::SourceName: return kCursorSource;
        case TableHit::Heading: return kCursorHeading;
        case TableHit::EditedCell: return kCursorText;
        default: return kCursorPlain;
    }
}
}  // namespace

// ---------------------------------------------------------------- hit test

bool TableDisplay::HitTest(int x, int y) {
    // The hit fields are reset before any test, so a miss leaves hitColumn null instead of the
    // column of an earlier call. Callers read these fields as the result; the return value tells
    // whether anything matched.
    hitArea = TableHit::None;
    hitColumn = nullptr;
    hitSubColumn = 0;
    // The kinds as set below: 0 header or source name, 1 heading of the first sub-column, 2
    // heading of a later one, 3 data, 4 none of these. DragDrop picks its action from them.
    hitKind = 4;
    hitRect = {area.left + 2, area.top + 2, area.right - 2, area.bottom - 2};
    // The scroll bar is tested ahead of the columns and wins wherever the two overlap.
    if (options.showScrollBar) {
        const std::pair<const Rect*, int> parts[] = {{&scroll.up, TableHit::UpArrow},
                                                     {&scroll.down, TableHit::DownArrow},
                                                     {&scroll.pageUp, TableHit::PageUp},
                                                     {&scroll.pageDown, TableHit::PageDown}};
        for (auto [r, code] : parts)
            if (Inside(*r, x, y) && r->bottom >= r->top) {
                hitArea = code;
                return true;
            }
        // The page strips were tried first, so a point in a strip pages even when it lies within
        // the thumb's edge margin. Any non-zero edge code counts as the thumb.
        if (scroll.thumbShown && scroll.thumb.left != kNotPlaced && HitTestRectEdge(scroll.thumb, 6, x, y) != 0) {
            hitArea = TableHit::Thumb;
            return true;
        }
    }
    for (int k = 0; k < ColumnsShown(); ++k) {
        TableColumn& c = columns[k];
        for (int m = 0; m < kTableMaxMeasurements; ++m) {
            const SubColumn& sc = c.sub[m];
            if (sc.data.left != kNotPlaced) {
                const int edge = HitTestRectEdge(sc.data, 6, x, y);
                // Top and bottom edges are not accepted here, so a point near the top of the data
                // can still match the name or units in the tests below.
                if (edge == RectHit::Inside || edge == RectHit::Left || edge == RectHit::Right) {
                    hitColumn = &c, hitSubColumn = m, hitKind = 3, hitRect = sc.data;
                    // The side edges start drag-scrolling, the inside selects rows. The edited
                    // cell is told apart while the column's cursor is on, since editor.cell counts
                    // for nothing otherwise.
                    hitArea = edge != RectHit::Inside                     ? TableHit::DataEdge
                              : c.cursorOn && Inside(c.editor.cell, x, y) ? TableHit::EditedCell
                                                                          : TableHit::Data;
                    return true;
                }
            }
            if (Inside(sc.name, x, y) || Inside(sc.units, x, y)) {
                hitColumn = &c, hitSubColumn = m, hitRect = sc.heading;
                hitKind = m == 0 ? 1 : 2;
                hitArea = TableHit::Heading;
                return true;
            }
        }
        // Tested before the header, so the source name keeps its own action where the header
        // rectangle also covers the point.
        if (Inside(c.sourceName, x, y)) {
            hitColumn = &c, hitKind = 0, hitRect = c.header, hitArea = TableHit::SourceName;
            return true;
        }
        // A header can be dragged when there is another column to change places with. With a
        // single column it falls through and acts as a heading, where a click selects all rows or
        // empties the selection.
        if (count > 1 && (Inside(c.header, x, y) || Inside(c.runName, x, y))) {
            hitColumn = &c, hitKind = 0, hitRect = c.header, hitArea = TableHit::Header;
            return true;
        }
        if (Inside(c.header, x, y)) {
            hitColumn = &c, hitKind = 0, hitRect = c.header, hitArea = TableHit::Heading;
            return true;
        }
    }
    return false;
}

// Turns a point into a sub-column and a sample row. With rows 16 high, data top at 100 and first
// visible row 50, y = 140 gives 40 / 16 = 2, so row 52. On false neither output has been written.
bool TableDisplay::CellUnderPoint(TableColumn& c, int x, int y, int* m, uint32_t* row) {
    for (int i = 0; i < kTableMaxMeasurements; ++i) {
        const Rect& d = c.sub[i].data;
        if (d.left == kNotPlaced || HitTestRectEdge(d, 6, x, y) != RectHit::Inside) continue;
        const uint32_t r = uint32_t(std::max(y - d.top, 0) / std::max(rowHeight, 1)) + c.firstVisibleRow;
        if (r >= c.sampleCount) {
            // Below the last sample an editable column answers sampleCount, one past the last row,
            // however far down the point is. Callers that need an existing sample must clamp it,
            // as RowDrag does.
            if (!c.Editable()) return false;
            *row = c.sampleCount;
        } else {
            *row = r;
        }
        *m = i;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- mouse

TableDisplay::HRESULT TableDisplay::MouseMove(int32_t, int32_t x, int32_t y) {
    LockDC();
    // dragMode holds the hit area of the press until the release clears it, so a drag keeps its
    // meaning when the pointer leaves the area where it began. Zero means no drag, and the default
    // branch just follows the pointer.
    switch (dragMode) {
        case TableHit::Thumb: ThumbMove(x, y, false); break;
        case TableHit::Header:
            MoveTrackingRect(x, pressPoint.y);
            // The y of the press is kept, so the column outline slides sideways only.
            dragOrigin = {x, pressPoint.y};
            break;
        case TableHit::DataEdge:
            if (current && rowHeight > 0) {
                // The rows travel at three times the pointer's pace: with rows 15 high, 10 pixels
                // down give 10 * 3 / 15 = 2 rows. Dragging down scrolls up, as if the data were
                // pulled along.
                const int rows = (y - dragOrigin.y) * 3 / rowHeight;
                if (rows > 0) ScrollUp(*current, uint32_t(rows));
                if (rows < 0) ScrollDown(*current, uint32_t(-rows));
                // The origin moves on after a scroll of at least one row. Resetting it on every
                // move would lose slow drags, whose single steps each round to zero rows.
                if (rows != 0) dragOrigin = {x, y};
            }
            break;
        case TableHit::EditedCell:
            if (current && Inside(current->editor.cell, x, y)) {
                CellEditor& e = current->editor;
                const int at = CaretFromPoint(*current, x);
                // selectionEnd is the last selected character, not one past it. A drag from 3 to 6
                // gives 3..5; back at 3 it gives 3..2, which the next check turns into -1, -1 for
                // no selection.
                e.selectionStart = std::min(textDragStart, at);
                e.selectionEnd = std::max(textDragStart, at) - 1;
                if (e.selectionEnd < e.selectionStart) e.selectionStart = e.selectionEnd = -1;
                e.caret = at;
                InvalidateRect(e.cell);
            }
            if (current) RowDrag(*current, x, y);
            break;
        case TableHit::Data:
            if (current) RowDrag(*current, x, y);
            break;
        default:
            HitTest(x, y);
            SetCursorShape(CursorFor(hitArea));
            break;
    }
    UnlockDC();
    return 0;
}

// Handles a press on the rows. MouseButton has already set dragMode, so clearing it here on a miss
// stops later moves from selecting and the release from confirming.
void TableDisplay::RowClick(TableColumn& c, int flags, int x, int y) {
    if (!services) return;
    int m = 0;
    uint32_t s = 0;
    if (!CellUnderPoint(c, x, y, &m, &s)) {
        dragMode = 0;
        return;
    }
    const bool shift = (flags & 4) != 0;
    // A plain click drops the old selection first, even when it lands in the cell being edited.
    // Flag bit 4 is Shift.
    if (c.hasSelection && !shift) {
        EmptySelectionBox(c);
        services->SelectByValue(c.input, &c.low, &c.high, 3);
    }
    const auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    if (c.cursorOn) {
        // The same cell keeps its edit going; MouseButton then places the caret in it.
        if (s == c.editor.row && m == c.editor.subColumn) return;
        if (shift) {
            // With a cursor, the side of it that was clicked decides which end stays. Cursor on
            // 10, rows 10..20 selected, click on 12: 10 stays, giving 10..12. Rows 5..10 selected,
            // click on 7: 10 stays, giving 7..10. The nearer end matters just for a click in the
            // cursor's own row.
            uint32_t anchor = c.editor.row;
            if (c.hasSelection) {
                if (distance(s, c.firstSelected) < distance(s, c.lastSelected))
                    anchor = s >= c.editor.row ? c.firstSelected : c.lastSelected;
                else
                    anchor = c.editor.row >= s ? c.lastSelected : c.firstSelected;
            }
            c.anchorRow = anchor;
            services->SelectByIndex(c.input, int32_t(std::min(anchor, s)), int32_t(std::max(anchor, s)), 1);
            c.movingEnd = s;
        } else if (CommitEdit(c)) {
            // The cursor moves on only if the pending edit was accepted; otherwise it stays in its
            // cell.
            PlaceCursor(c, m, s);
        }
        return;
    }
    if (shift) {
        // Without a cursor, the end nearer to the click moves. With 10..20 selected, 12 gives
        // 12..20, 18 gives 10..18, and the tie at 15 gives 10..15. The anchor cannot pass the end
        // here, so no min and max are needed below.
        uint32_t anchor = s, end = s;
        if (c.hasSelection) {
            if (distance(s, c.firstSelected) < distance(s, c.lastSelected))
                anchor = s, end = c.lastSelected;
            else
                anchor = c.firstSelected, end = s;
        }
        c.anchorRow = anchor;
        c.movingEnd = end;
        services->SelectByIndex(c.input, int32_t(anchor), int32_t(end), 1);
    } else {
        // A plain press just remembers the row. Nothing is selected until RowDrag sees enough
        // movement.
        c.anchorRow = s;
    }
}

void TableDisplay::RowDrag(TableColumn& c, int x, int y) {
    // Without a selection, movement of up to one row height either way is ignored, so a slightly
    // shaky click selects nothing. Once rows are selected, each move over the data updates the
    // range.
    if (!c.hasSelection && std::abs(x - pressPoint.x) <= rowHeight && std::abs(y - pressPoint.y) <= rowHeight) return;
    int m = 0;
    uint32_t s = 0;
    if (!CellUnderPoint(c, x, y, &m, &s) || !services) return;
    // CellUnderPoint may answer the row after the last sample in an editable column, which has
    // nothing to select.
    if (c.sampleCount > 0) s = std::min(s, c.sampleCount - 1);
    // Rows may be dragged upwards from the anchor, hence the min and max. Mode 1 is sent for a
    // Shift press, 2 during a drag, 3 for a finished selection.
    services->SelectByIndex(c.input, int32_t(std::min(c.anchorRow, s)), int32_t(std::max(c.anchorRow, s)), 2);
    c.movingEnd = s;
}

void TableDisplay::ThumbMove(int x, int y, bool release) {
    if (!current) return;
    TableColumn& c = *current;
    // Straying more than 30 pixels sideways from the bar suspends the drag: the view, or the
    // outline, returns to where it started until the pointer comes back.
    const bool near = x >= scroll.bar.left - 30 && x <= scroll.bar.right + 30;
    const auto moveTo = [&](double position) {
        // std::clamp needs its lower bound not above the upper one, so the maximum is raised to
        // the minimum when the range is empty.
        position = std::clamp(position, scroll.minimum, std::max(scroll.maximum, scroll.minimum));
        SetFirstRow(c, uint32_t(position));
        LineUpLinkedRows(c);
    };
    // Counted from the press, not from the last move, so rounding does not add up over a drag.
    // Start row 40, 7 pixels at 2.5 rows each: 17.5 is cut to 17, giving row 57.
    const double target = thumbStartPosition + double(int((y - pressPoint.y) * scroll.rowsPerPixel));
    // In outline mode the rows stay put until the release; moves shift the outline and return
    // before the scroll range is updated.
    if (options.outlineThumbDrag) {
        if (!release) {
            MoveTrackingRect(scroll.thumb.left + 3, near ? y : pressPoint.y);
            dragOrigin = {scroll.thumb.left + 3, near ? y : pressPoint.y};
            return;
        }
        DrawTrackingRect();
        if (near) moveTo(target);
    } else if (!release) {
        moveTo(near ? target : thumbStartPosition);
    } else if (!near) {
        // In live mode a release near the bar needs no scrolling, as the last move has already
        // done it. A release too far away restores the starting row.
        moveTo(thumbStartPosition);
    }
    UpdateScrollRange();
}

void TableDisplay::MoveColumn(int x, int y) {
    DrawTrackingRect();
    // A release outside the columns or on the dragged column itself changes nothing. HitTest runs
    // afresh because hitColumn may still be that of the press.
    if (!current || !HitTest(x, y) || !hitColumn || hitColumn == current) return;
    const int from = int(current - columns), to = int(hitColumn - columns);
    if (to >= count || from >= count) return;
    // The column is taken out and those between shift by one slot. Moving the first of A B C D
    // onto C gives B C A D.
    TableColumn moved = columns[from];
    if (from > to)
        for (int k = from; k > to; --k) columns[k] = columns[k - 1];
    else
        for (int k = from; k < to; ++k) columns[k] = columns[k + 1];
    columns[to] = moved;
    // inputId must equal the slot number, so all are renumbered and the services told, up to the
    // first column without an input.
    for (int k = 0; k < count; ++k) columns[k].inputId = k;
    if (services)
        for (int k = 0; k < count && columns[k].input; ++k) services->SetInputID(columns[k].input, k);
    // current points at a slot, not at a column's contents, so it has to follow the moved column.
    current = &columns[to];
    Layout();
    InvalidateRect(area);
}

TableDisplay::HRESULT TableDisplay::MouseButton(int32_t button, int32_t down, int32_t flags, int32_t x, int32_t y) {
    LockDC();
    // The other buttons just make the column under the pointer current, on the press; they start
    // no drag.
    if (button != 1) {
        if (down && HitTest(x, y) && hitColumn && hitColumn != current) MakeCurrent(*hitColumn);
        UnlockDC();
        return 0;
    }
    if (down) {
        beepAllowed = 1;
        const bool found = HitTest(x, y);
        pressPoint = {x, y};
        dragOrigin = pressPoint;
        dragMode = 0;
        if (!found) {
            UnlockDC();
            return 0;
        }
        if (hitColumn && hitColumn != current) {
            MakeCurrent(*hitColumn);
            // The press that switches to a column with a selection or cursor does no more than
            // that, so switching does not disturb either. dragMode is still 0, so the matching
            // release does nothing.
            if (hitColumn->hasSelection || hitColumn->cursorOn) {
                UnlockDC();
                return 0;
            }
        }
        // Set before the switch because RowClick may clear it again.
        dragMode = hitArea;
        TableColumn* c = current;
        switch (hitArea) {
            case TableHit::UpArrow: ScrollUp(*c, 1); break;
            case TableHit::DownArrow: ScrollDown(*c, 1); break;
            // At least one row, so paging still moves when visibleRows is 0.
            case TableHit::PageUp: ScrollUp(*c, uint32_t(std::max(c->visibleRows, 1))); break;
            case TableHit::PageDown: ScrollDown(*c, uint32_t(std::max(c->visibleRows, 1))); break;
            case TableHit::Thumb:
            case TableHit::DataEdge:
            case TableHit::Heading:
            case TableHit::Data:
            case TableHit::EditedCell:
                // Pressing on the thumb, a heading or the rows while runState is 1 ends following,
                // and the first row is set to the one now shown. The arrows and page strips do not
                // pass through here.
                if (runState == 1 && c->follow) {
                    c->follow = 0;
                    UpdateToolBar();
                    SetFirstRow(*c, c->firstVisibleRow);
                }
                // RowClick comes first because it may drop the row selection; the caret is placed
                // afterwards.
                if (hitArea == TableHit::Data || hitArea == TableHit::EditedCell) RowClick(*c, flags, x, y);
                if (hitArea == TableHit::EditedCell) {
                    const int at = CaretFromPoint(*c, x);
                    CellEditor& e = c->editor;
                    if (flags & 4) {
                        // Shift extends from the old caret, the end being inclusive: caret 2 and a
                        // click at 5 select 2..4. A plain press clears the text selection and
                        // records where a drag would start.
                        e.selectionStart = std::min(e.caret, at);
                        e.selectionEnd = std::max(e.caret, at) - 1;
                    } else {
                        e.selectionStart = e.selectionEnd = -1;
                        textDragStart = at;
                    }
                    e.caret = at;
                    InvalidateRect(e.cell);
                }
                if (hitArea == TableHit::Thumb) {
                    // ThumbMove measures from this row and returns to it when the pointer strays.
                    thumbStartPosition = c->firstVisibleRow;
                    if (options.outlineThumbDrag && scroll.thumb.left != kNotPlaced) {
                        const Rect& t = scroll.thumb;
                        // The inset of 3 matches the thumb.left + 3 that ThumbMove passes for the
                        // outline.
                        BeginTracking({t.left + 3, t.top + 3, t.right - 3, t.bottom - 3},
                                      {scroll.bar.left, scroll.pageUp.top, scroll.bar.right, scroll.pageDown.bottom});
                    }
                }
                break;
            case TableHit::Header: {
                const Rect& r = c->rect;
                // Pressing a header just starts the outline; the columns are reordered by
                // MoveColumn on release.
                BeginTracking({r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, area);
                break;
            }
            case TableHit::SourceName:
                if (services) {
                    DataDropRecord record{};
                    record.kind = DataDropKind::Data;
                    // A column with an input has it replaced, otherwise one is added. The record
                    // names its kind and nothing else.
                    if (count == 0 || !c->input)
                        services->AddInputData(record);
                    else
                        services->ReplaceInputData(c->input, record);
                }
                break;
            default: break;
        }
        pressPoint = {x, y};
        dragOrigin = pressPoint;
        UnlockDC();
        return 0;
    }
    TableColumn* c = current;
    // The release goes by what was pressed, not by what now lies under the pointer.
    switch (dragMode) {
        case TableHit::Thumb: ThumbMove(x, y, true); break;
        case TableHit::Header: MoveColumn(x, y); break;
        case TableHit::Heading:
            if (c && c->input && c->sampleCount > 0 && services) {
                // A heading click toggles: with nothing selected all rows are taken, 0..99 for 100
                // samples, otherwise the selection is emptied.
                if (!c->hasSelection) {
                    services->SelectByIndex(c->input, 0, int32_t(c->sampleCount - 1), 3);
                } else {
                    EmptySelectionBox(*c);
                    services->SelectByValue(c->input, &c->low, &c->high, 3);
                }
            }
            break;
        case TableHit::Data:
        case TableHit::EditedCell:
            // The range selected during the drag is sent once more with mode 3 to mark it as
            // finished.
            if (c && c->hasSelection && services)
                services->SelectByIndex(c->input, int32_t(c->firstSelected), int32_t(c->lastSelected), 3);
            break;
        default: break;
    }
    dragMode = 0;
    UnlockDC();
    return 0;
}

TableDisplay::HRESULT TableDisplay::MouseDoubleClick(int32_t flags, int32_t x, int32_t y) {
    LockDC();
    const bool found = HitTest(x, y);
    // A double click that hits nothing opens the settings, as do those on headings and data edges.
    bool openSettings = !found;
    if (found) {
        if (hitColumn && hitColumn != current) {
            MakeCurrent(*hitColumn);
            if (hitColumn->hasSelection || hitColumn->cursorOn) {
                UnlockDC();
                return 0;
            }
        }
        TableColumn* c = current;
        int m = 0;
        uint32_t row = 0;
        switch (hitArea) {
            case TableHit::UpArrow: ScrollUp(*c, 2); break;
            case TableHit::DownArrow: ScrollDown(*c, 2); break;
            case TableHit::PageUp: ScrollUp(*c, uint32_t(std::max(c->visibleRows, 1))); break;
            case TableHit::PageDown: ScrollDown(*c, uint32_t(std::max(c->visibleRows, 1))); break;
            case TableHit::Thumb:
            case TableHit::Header:
            case TableHit::SourceName: break;
            case TableHit::Data:
                // Turns the cursor on in the cell under the pointer. Data that is not editable,
                // already has its cursor on, or has no cell at the point opens the settings
                // instead.
                if (c->Editable() && !c->cursorOn && CellUnderPoint(*c, x, y, &m, &row)) {
                    c->cursorOn = 1;
                    UpdateToolBar();
                    PlaceCursor(*c, m, row);
                } else {
                    openSettings = true;
                }
                break;
            case TableHit::EditedCell: {
                CellEditor& e = c->editor;
                // Selects the whole cell text with the caret behind it: four characters give 0..3
                // and caret 4. Empty text gives -1, -1 and caret 0.
                e.selectionStart = e.text.empty() ? -1 : 0;
                e.selectionEnd = int32_t(e.text.size()) - 1;
                e.caret = int32_t(e.text.size());
                InvalidateRect(e.cell);
                break;
            }
            default: openSettings = true; break;
        }
    }
    UnlockDC();
    // Opened after UnlockDC, so the lock taken here is not held while the settings are edited.
    // Flag bit 0x40 suppresses it.
    if (openSettings && !(flags & 0x40)) EditSettings(0);
    return 0;
}

// ---------------------------------------------------------------- keys

void TableDisplay::ShowHelp() {
    if (services) services->ShowHelp(LoadText(tt::kTextHelpFile).c_str(), CurrentDialog());
}

// Scrolls first and then builds the Shift selection from the rows visible before and after.
// Returns false for a key it does not know.
bool TableDisplay::SelectionKey(TableColumn& c, int key, int flags) {
    const bool shift = (flags & 4) != 0;
    const bool had = c.hasSelection != 0;
    uint32_t first = c.firstSelected, last = c.lastSelected;
    const uint32_t oldFirst = c.firstVisibleRow, oldLast = c.lastVisibleRow;
    // Guarded because sampleCount is unsigned and 0 - 1 would wrap to a huge row.
    const uint32_t lastRow = c.sampleCount > 0 ? c.sampleCount - 1 : 0;
    const uint32_t page = uint32_t(std::max(c.visibleRows, 1));
    bool changed = false;
    switch (key) {
        case gui::VK_PRIOR:
            ScrollUp(c, page);
            if (shift) {
                // Without a selection the range starts at the old top row: paging up 20 rows from
                // row 40 selects 20..40. An existing selection keeps its last row, and its first
                // jumps to the new top.
                if (!had) last = oldFirst;
                first = c.firstVisibleRow;
                changed = true;
            }
            break;
        case gui::VK_NEXT:
            ScrollDown(c, page);
            if (shift) {
                // Clamped to the last sample, as the visible range may reach past the data.
                last = std::min(c.lastVisibleRow, lastRow);
                if (!had) first = std::min(oldLast, lastRow);
                changed = true;
            }
            break;
        case gui::VK_END:
            ScrollToEnd(c);
            if (shift) {
                last = lastRow;
                if (!had) first = std::min(oldLast, lastRow);
                changed = true;
            }
            break;
        case gui::VK_HOME:
            ScrollToTop(c);
            if (shift) {
                first = 0;
                if (!had) last = oldFirst;
                changed = true;
            }
            break;
        case gui::VK_UP:
            if (!shift) {
                ScrollUp(c, 1);
            } else if (had) {
                // Shift+Up moves the first row up and Shift+Down the last row down, so these keys
                // widen a selection and do not shrink it. The view follows when the new end leaves
                // it.
                if (first > 0) {
                    --first;
                    if (first < c.firstVisibleRow) ScrollUp(c, 1);
                    changed = true;
                }
            } else {
                // The first Shift+Up takes the top visible row alone; Shift+Down starts with the
                // bottom one.
                first = last = c.firstVisibleRow;
                changed = true;
            }
            break;
        case gui::VK_DOWN:
            if (!shift) {
                ScrollDown(c, 1);
            } else if (!had) {
                first = last = std::min(c.lastVisibleRow, lastRow);
                changed = true;
            } else if (last + 1 < c.sampleCount) {
                ++last;
                if (last > c.lastVisibleRow) ScrollDown(c, 1);
                changed = true;
            }
            break;
        default: return false;
    }
    if (changed && services && c.input && c.sampleCount > 0) {
        // The ends can cross when the selection lies outside the view. With 50..60 selected and a
        // page up from top row 80 to 70, first is 70 and last 60, so 60..70 is sent.
        if (first > last) std::swap(first, last);
        const int mode = dragMode;
        dragMode = TableHit::Data;  // the answer must not scroll
        services->SelectByIndex(c.input, int32_t(first), int32_t(last), 3);
        // Put back rather than cleared, as a key may arrive in the middle of a mouse drag.
        dragMode = mode;
    }
    return true;
}

TableDisplay::HRESULT TableDisplay::KeyDown(int32_t key, int32_t character, int32_t flags) {
    if (!current) return 0;
    TableColumn& c = *current;
    LockDC();
    bool handled = false;
    // Keys go to the open editor first, else to the cell cursor, and reach the table when neither
    // used them. A key handled there skips the refresh below.
    if (c.EditorInUse()) {
        handled = EditorKey(c, key, character, flags);
    } else if (c.cursorOn) {
        handled = CursorKey(c, key, flags);
    }
    if (!handled) {
        bool repaint = false;
        // A key of 0 means that character carries the input. Other characters leave alignment at
        // -1 and change nothing.
        if (key == 0) {
            const char16_t ch = char16_t(character);
            int alignment = -1;
            if (ch == u',' || ch == u'.') alignment = 1;
            if (ch == u'<') alignment = 0;
            if (ch == u'>') alignment = 3;
            if (ch == u'|') alignment = 2;
            if (alignment >= 0) {
                c.settings.alignment = alignment;
                if (options.applyToAll) ApplySettingsToAll(c);
                repaint = true;
            }
        } else if (key == int(gui::VK_DELETE)) {
            // The Delete key obeys the same option as the remove button.
            if (options.buttonRemoveData) RemoveData(c);
        } else if (key == int(gui::VK_HELP)) {
            ShowHelp();
        } else if (key == kKeyF5) {
            repaint = true;
        } else {
            SelectionKey(c, key, flags);
        }
        UpdateScrollRange();
        // Linked rows can move the other columns too, so the whole table is laid out and
        // repainted. Otherwise repainting the current column's data is enough.
        if (repaint || options.linkRows) {
            UpdateAggregates();
            Layout();
            InvalidateRect(area);
        } else {
            for (const SubColumn& sc : c.sub) InvalidateRect(sc.data);
        }
    }
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- drops

TableDisplay::HRESULT TableDisplay::DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) {
    LockDC();
    int action = 0;  // 0 add, 1 replace, 2 independent data
    Rect target{area.left + 2, area.top + 2, area.right - 2, area.bottom - 2};
    TableColumn* onto = nullptr;
    // The target is worked out afresh on each call, the drop included. Headers and later headings
    // replace the input, the first heading sets independent data, and anything else, rows
    // included, adds an input with the whole area marked.
    if (count > 0 && HitTest(x, y) && hitColumn && hitColumn->input) {
        if (hitKind == 0 || hitKind == 2) {
            action = 1, target = hitRect, onto = hitColumn;
        } else if (hitKind == 1) {
            action = 2, target = hitRect, onto = hitColumn;
        }
    }
    if (phase == 1 || phase == 2) {
        // Phase 1 begins a drag, so the marker is first set to not placed; phase 2 moves it, 3
        // removes it, and 4 removes it and drops the data.
        if (phase == 1) markerRect = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        MoveMarker(target);
    } else if (phase == 3) {
        EraseMarker();
    } else if (phase == 4) {
        EraseMarker();
        if (services && record) {
            // onto is set whenever action is not 0, so both calls have a column with an input.
            if (action == 1)
                services->ReplaceInputData(onto->input, *record);
            else if (action == 2)
                services->SetIndependentData(onto->input, *record);
            else
                services->AddInputData(*record);
        }
    }
    // A null region removes any clipping left on the device context, so later drawing is not cut
    // off.
    if (dc) dc->SelectClipRgn(nullptr);
    UnlockDC();
    return 0;
}
