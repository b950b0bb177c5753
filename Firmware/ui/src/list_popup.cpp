// The list popup: size and place, run modally, keys, pointer and the rows' columns and looks.
#include "fw/ui/list_popup.h"

#include <algorithm>
#include <memory>

#include "fw/platform/kernel.h"
#include "fw/ui/app.h"

namespace fw {

namespace {
constexpr int kNumberColumn = 16, kCheckColumn = 16, kScrollColumn = 20;
constexpr int kScrollZone = 32;
constexpr uint16_t kCheckBitmap = 1025, kArrowBitmap = 1000, kBlankBitmap = 1055;
constexpr uint16_t kScrollUpBitmap = 1035, kScrollDownBitmap = 1036;
constexpr int kNumberFont = 6;

// Value 2 of a row holds its flags, value 1 its menu id, and value 0 the nested list's pointer
// when the sub-list flag is set.
intptr_t RowFlags(const GuiStringList* list, int row) { return list->GetRowValue(row, 2); }

// Climbs the owners to the outermost window, whose client area bounds the popup; null when no
// window is open.
GuiWindow* RootWindow() {
    GuiWindow* w = CurrentWindow();
    while (w && w->owner) w = w->owner;
    return w;
}
}  // namespace

PopupMenuWindow::PopupMenuWindow() {
    frameStyle = 1;
    rowHeight = GetFontHeightById(1);
    LoggerApp& app = App();
    savedDigitsFirst = app.digitsFirst;
    // A digit key gives its digit first while the list is open: the digits choose rows.
    if (!savedDigitsFirst) {
        app.digitsFirst = true;
        app.multiTapEnabled = true;
    }
}

PopupMenuWindow::~PopupMenuWindow() {
    if (!savedDigitsFirst) {
        LoggerApp& app = App();
        app.digitsFirst = false;
        app.multiTapEnabled = true;
    }
}

// Sizes the popup to its rows, places it by the anchor, runs it modally and gives the chosen row,
// or -1 for none. The rows must outlive the call, since drawing and choosing read them through
// list.
int16_t PopupMenuWindow::RunList(GuiStringList* rows, const GuiRect& anchor, uint32_t flags, int preselected,
                                 uint32_t timeoutMs) {
    LoggerApp& app = App();
    app.SetInactivityTimeout(timeoutMs);
    list = rows;
    const int n = rows ? rows->GetCount() : 0;
    rowCount = uint16_t(n);
    listFlags = flags;
    if (!canvas.font) canvas.font = FontByIndex(1);
    int w = 10;
    for (int i = 0; i < n; ++i) {
        w = std::max(w, canvas.TextWidth(rows->GetRowText(i)) + 5);
        // One row with an icon, or one with a sub-list, opens that column for the whole list, so
        // the texts stay in line.
        if (rows->GetRowId(i) != 0) listFlags |= kListIcons;
        if (RowFlags(rows, i) & kRowSubList) listFlags |= kListArrows;
    }
    w += 4;
    if (listFlags & kListIcons) w += 20;
    if (listFlags & (kListChecks | kListArrows)) w += 20;
    // Digits appear from three rows on. With a widest text of 60 pixels and no other column the
    // width is then 60 + 5 + 4 + 16 = 85.
    if (n >= 3) {
        listFlags |= kListNumbers;
        w += 16;
    }
    int h = n * rowHeight;
    if (h == 0) {
        // Nothing was shown: no Esc is to follow later either.
        app.SetInactivityTimeout(0);
        return -1;
    }
    GuiWindow* current = CurrentWindow();
    GuiWindow* root = RootWindow();
    GuiRect a = anchor;
    int rootWidth = kLcdWidth, rootHeight = kLcdHeight;
    if (root) {
        rootWidth = root->client.width;
        rootHeight = root->client.height;
        h = std::min(h, rootHeight);
        w = std::min(w, rootWidth);
        if (root != current) {
            current->ClientToScreen(a.x, a.y);
            root->ScreenToClient(a.x, a.y);
        }
    }
    // Cuts the height to whole rows plus 2 pixels: 20 rows of 14 in a window 200 high give 200 - 4
    // + 2 = 198, and 198 / 14 = 14 rows are shown.
    h = h - h % rowHeight + 2;
    visibleRows = uint16_t(h / rowHeight);
    if (visibleRows < n) {
        scrollMode = 1;
        w += 17;
    }
    const int right = a.x + a.width, bottom = a.y + a.height;
    int x = 0, y = 0;
    // Captures by reference, so it uses the width after the scroll column was added; call it only
    // once w is final.
    auto wideX = [&] {
        if (root != current) return std::max(0, std::min<int>(a.x, rootWidth - w));
        return std::max(0, right - w);
    };
    // An anchor taller than wide gets the list at its side: right if there is room, else left.
    // Other anchors get it below, else above, else against the bottom of the root window.
    if (a.width < a.height) {
        const int usable = 238 - LoggerApp::StatusBarHeight() - SoftKeyBar::GetHeight();
        y = a.y + h > usable ? std::max(0, usable - h) : a.y;
        if (right + w < kLcdWidth)
            x = right - 1;
        else if (w <= a.x)
            x = a.x - w;
        else
            x = wideX();
    } else {
        x = wideX();
        if (bottom + h < rootHeight)
            y = bottom;
        else if (h < a.y)
            y = a.y - h;
        else
            y = rootHeight - h;
    }
    int16_t sx = int16_t(x), sy = int16_t(y);
    if (root) root->ClientToScreen(sx, sy);
    if (preselected < 0) {
        selectedRow = 0;
    } else {
        // A row past the end becomes the last one, and the list scrolls until it is the bottom row
        // shown: row 9 with 5 places gives firstRow 5.
        selectedRow = int16_t(std::min(preselected, n - 1));
        if (selectedRow >= firstRow + visibleRows) firstRow = uint16_t(selectedRow - visibleRows + 1);
    }
    int16_t answer = -1;
    if (Create({sx, sy, int16_t(w), int16_t(h)}, true)) {
        Show();
        // Blocks here until EndModal ends the loop; the answer is read from result after that.
        app.RunEventLoop();
        answer = result;
    }
    if (GuiWindow* owner = CurrentWindow()) owner->SetFocus(-1);
    app.SetInactivityTimeout(0);
    return answer;
}

// Builds rows from the menu, runs them and turns the answer back into an item. Disabled items are
// left out, so row numbers differ from item numbers and the way back goes by id. The flags are
// passed on as they are, so item and row flag bits must agree.
GuiMenuItem* PopupMenuWindow::TrackMenu(GuiMenu* m, const GuiRect& anchor, uint32_t flags, int preselected,
                                        uint32_t timeoutMs) {
    if (!m) return nullptr;
    GuiStringList rows;  // frees the nested lists it owns
    for (const GuiMenuItem& item : m->items) {
        if (item.flags & kItemDisabled) continue;
        if ((item.flags & kItemSubmenu) && item.submenu) {
            auto nested = std::make_unique<GuiStringList>();
            for (const GuiMenuItem& inner : item.submenu->items)
                if (!(inner.flags & kItemDisabled))
                    nested->AddRow(inner.text.c_str(), inner.icon, inner.words[0], inner.id,
                                   inner.flags & ~kItemSubmenu);  // one level only
            rows.AddRow(item.text.c_str(), item.icon, reinterpret_cast<intptr_t>(nested.release()), item.id,
                        item.flags);
        } else {
            // Without a submenu the flag is taken off, or Choose would read the item's word as a
            // pointer to a list.
            rows.AddRow(item.text.c_str(), item.icon, item.words[0], item.id, item.flags & ~kItemSubmenu);
        }
        if (item.flags & kItemCheckStyle) flags |= kListChecks;
        // The first checked item is preselected if the caller named none; the count is used
        // because disabled items have no row.
        if (preselected < 0 && (item.flags & kItemChecked)) preselected = rows.GetCount() - 1;
    }
    trackedMenu = m;
    const uint16_t r = uint16_t(RunList(&rows, anchor, flags, preselected, timeoutMs));
    if (r == 0xFFFF) return nullptr;
    intptr_t id;
    // Bit 15 marks a choice from a sub-list, with the parent row in bits 8 to 14 and the nested
    // row in the low byte: 0x8205 is row 5 under row 2.
    if (r & 0x8000) {
        const int parent = (r >> 8) & 0x7F;
        if (parent >= rows.GetCount()) return nullptr;
        const auto* nested = reinterpret_cast<const GuiStringList*>(rows.GetRowValue(parent, 0));
        if (!nested || (r & 0xFF) >= nested->GetCount()) return nullptr;
        id = nested->GetRowValue(r & 0xFF, 1);
    } else {
        if (r >= rows.GetCount()) return nullptr;
        id = rows.GetRowValue(r, 1);
    }
    return m->FindItem(uint16_t(id));
}

int16_t PopupMenuWindow::TrackAtControl(GuiStringList* rows, uint16_t controlId, uint32_t flags, int preselected,
                                        uint32_t timeoutMs) {
    return RunList(rows, ControlAnchor(controlId), flags, preselected, timeoutMs);
}

GuiRect PopupMenuWindow::ControlAnchor(uint16_t controlId) {
    GuiRect anchor;
    GuiWindow* w = CurrentWindow();
    if (!w || !w->GetControlRect(controlId, anchor)) {
        // Without the control: a field-sized anchor at the current window's bottom edge.
        int16_t x = 80, y = w ? int16_t(w->rect.y + w->rect.height) : int16_t(kLcdHeight);
        if (w) w->ScreenToClient(x, y);
        anchor = {x, y, 80, 20};
    }
    return anchor;
}

// Ends the popup with the row, or with -1 for a row outside the list, which is how Esc and a tap
// outside close it. A row with a sub-list runs that first and ends with both rows packed together.
void PopupMenuWindow::Choose(int row) {
    if (row < 0 || row >= rowCount) {
        EndModal(-1);
        return;
    }
    if (RowFlags(list, row) & kRowSubList) {
        auto* nested = reinterpret_cast<GuiStringList*>(list->GetRowValue(row, 0));
        if (!nested) {
            EndModal(-1);
            return;
        }
        int pre = -1;
        uint32_t flags = 0;
        for (int i = 0; i < nested->GetCount(); ++i) {
            const intptr_t f = nested->GetRowValue(i, 2);
            if (pre < 0 && (f & kRowChecked)) pre = i;
            if (f & kRowCheckStyle) flags |= kListChecks;
        }
        // The row's place in this window, moved right by 20 pixels, with firstRow taken off
        // because the list may be scrolled.
        const GuiRect anchor{20, int16_t(rowHeight * (row - firstRow) + 1), int16_t(rect.width - 20),
                             int16_t(rowHeight)};
        PopupMenuWindow sub;
        const uint16_t chosen = uint16_t(sub.RunList(nested, anchor, flags, pre, kFocusTimeoutMs));
        // Packs parent and nested row for TrackMenu, with room for parent rows up to 127 and
        // nested rows up to 255. A nested answer of -1 is all ones, so the packed value stays -1
        // and means none.
        EndModal(int16_t(chosen | ((row | 0x80) << 8)));
        return;
    }
    EndModal(int16_t(row));
}

bool PopupMenuWindow::RowDisabled(int row) const { return (RowFlags(list, row) & kRowDisabled) != 0; }

void PopupMenuWindow::Select(int row) {
    if (row == selectedRow) return;
    const int old = selectedRow;
    selectedRow = int16_t(row);
    // Scrolling redraws the whole list; otherwise just the old and the new row are drawn.
    if (row < firstRow || row >= firstRow + visibleRows) {
        firstRow = uint16_t(row < firstRow ? row : row - visibleRows + 1);
        Draw();
        return;
    }
    DrawRow(old, kRowLookNormal);
    DrawRow(row, kRowLookSelected);
}

void PopupMenuWindow::MoveSelection(int step) {
    if (rowCount == 0) return;
    int row = selectedRow;
    // Tries each row at most once, so a list with all rows disabled ends the loop without a move.
    for (int k = 0; k < rowCount; ++k) {
        // Adding the count keeps the remainder from going negative: from row 0 up in a list of 4,
        // (0 - 1 + 4) % 4 = 3, the last row.
        row = (row + step + rowCount) % rowCount;
        if (!RowDisabled(row)) {
            Select(row);
            return;
        }
    }
}

// Enter only shows the row as pressed here; the choice waits for the key-up, so the release does
// not reach the window beneath.
bool PopupMenuWindow::OnKeyDown(uint16_t key, uint16_t) {
    if (key == kKeyUp)
        MoveSelection(-1);
    else if (key == kKeyDown)
        MoveSelection(1);
    else if (key == kKeyEnter)
        DrawRow(selectedRow, kRowLookPressed);
    return true;
}

bool PopupMenuWindow::OnKeyUp(uint16_t key) {
    if (key == kKeyEnter) {
        Choose(selectedRow);
        return true;
    }
    if (key == kKeyEsc) {
        Choose(-1);
        return true;
    }
    return false;
}

// Just the arrows repeat while held; a held Enter stays a single choice.
bool PopupMenuWindow::OnKeyHeld(uint16_t key, uint16_t) {
    if (key != kKeyUp && key != kKeyDown) return false;
    return OnKeyDown(key, 1);
}

bool PopupMenuWindow::OnChar(char16_t ch, bool) {
    if (ch < u'1' || ch > u'9') return false;
    // Digits count from the top of the list, not from the first row shown, as DrawRow numbers
    // them: 3 is row 2 even when scrolled.
    const int row = ch - u'1';
    if (row >= rowCount) return false;
    Choose(row);
    return true;
}

bool PopupMenuWindow::OnMenuCommand(uint16_t, bool) {
    MoveSelection(1);
    return true;
}

bool PopupMenuWindow::OnPointerDown(int16_t x, int16_t y, uint16_t) {
    if (!Inside(x, y)) {
        closedByPointer = 1;
        Choose(-1);
        return true;
    }
    // Near the right edge the top and bottom 32 pixels scroll by one row and leave the selection
    // where it is.
    if (scrollMode && x > client.width - 16 && (y < kScrollZone || y > client.height - kScrollZone)) {
        if (y < kScrollZone) {
            if (firstRow > 0) --firstRow, Draw();
            // The values -2 and -3 mark a press on a scroll zone, so that OnPointerMove ignores it
            // and OnPointerUp does not take it for a choice.
            pressedRow = -2;
        } else {
            if (firstRow + visibleRows < rowCount) ++firstRow, Draw();
            pressedRow = -3;
        }
        return true;
    }
    // A press below the last row counts as one on the last row.
    const int row = std::min<int>(y / rowHeight + firstRow, rowCount - 1);
    pressedRow = int16_t(row);
    Select(row);
    // Select may have drawn the row as selected, so the pressed look is drawn after it.
    DrawRow(row, kRowLookPressed);
    return true;
}

bool PopupMenuWindow::OnPointerUp(int16_t x, int16_t y) {
    if (pressedRow == -2 || pressedRow == -3) {
        pressedRow = -1;
        return true;
    }
    pressedRow = -1;
    // Lifting outside the popup chooses nothing and leaves it open.
    if (!Inside(x, y)) return false;
    closedByPointer = 1;
    Choose(selectedRow);
    return true;
}

bool PopupMenuWindow::OnPointerMove(int16_t x, int16_t y) {
    if (pressedRow < 0 || !Inside(x, y)) return false;
    const int row = std::min<int>(y / rowHeight + firstRow, rowCount - 1);
    pressedRow = int16_t(row);
    Select(row);
    DrawRow(row, kRowLookPressed);
    return true;
}

void PopupMenuWindow::Draw() {
    for (int i = firstRow; i < firstRow + visibleRows && i < rowCount; ++i)
        DrawRow(i, i == selectedRow ? kRowLookSelected : kRowLookNormal);
}

void PopupMenuWindow::DrawRow(int row, int look) {
    // Rows out of view are skipped, so Select can ask for the old row without checking whether it
    // was scrolled away.
    if (!list || row < firstRow || row >= firstRow + visibleRows || row >= rowCount) return;
    const intptr_t flags = RowFlags(list, row);
    if (flags & kRowDisabled) look = kRowLookDisabled;
    const bool mirrored = LanguageId() == kArabicLanguage;
    const int16_t y = int16_t((row - firstRow) * rowHeight), h = int16_t(rowHeight);
    // These two bounds close in as lead and trail cut columns off, so the order of the calls sets
    // the order of the columns: scroll outermost, then the mark, and the text gets what remains.
    int left = 0, right = client.width;
    // Cuts a column of width `width` off the leading (or, mirrored, trailing) side of the row.
    auto lead = [&](int width) {
        GuiRect r{int16_t(mirrored ? right - width : left), y, int16_t(width), h};
        (mirrored ? right : left) += mirrored ? -width : width;
        return r;
    };
    auto trail = [&](int width) {
        GuiRect r{int16_t(mirrored ? left : right - width), y, int16_t(width), h};
        (mirrored ? left : right) += mirrored ? width : -width;
        return r;
    };
    GuiCanvas& c = canvas;
    const Font* font = c.font;
    if (listFlags & kListNumbers) {
        const GuiRect r = lead(kNumberColumn);
        int text = 2, back = 0;
        if (look == kRowLookDisabled || look == kRowLookSelected)
            text = 1, back = look == kRowLookSelected ? 2 : 0;
        else if (look == kRowLookPressed)
            text = 1, back = 3;
        c.SetTextColor(text);
        c.SetBackColor(back);
        // Rows from the tenth on get an empty digit, as no single key picks them; the cell is
        // still erased and filled.
        const char16_t digit[2] = {row < 9 ? char16_t(u'1' + row) : u'\0', 0};
        c.font = FontByIndex(kNumberFont);
        c.DrawText(digit, r, kTextErase | kTextVCenter | kTextCenter);
        // The row's text uses the popup's own font, so it is put back right after the digit.
        c.font = font;
    }
    const GuiRect scroll = scrollMode ? trail(kScrollColumn) : GuiRect{};
    const GuiRect mark = (listFlags & (kListChecks | kListArrows)) ? trail(kCheckColumn) : GuiRect{};
    const GuiRect textRect{int16_t(left), y, int16_t(right - left), h};
    int text = 3, back = 0, iconColor = 3;
    if (look == kRowLookDisabled)
        text = 1, back = 0, iconColor = 1;
    else if (look == kRowLookSelected)
        text = 0, back = 2;
    else if (look == kRowLookPressed)
        text = 0, back = 3;
    c.SetTextColor(text);
    c.SetBackColor(back);
    uint16_t icon = list->GetRowId(row);
    // A row without an icon gets the blank one where others have icons, so its text starts at the
    // same place.
    if (!icon && (listFlags & kListIcons)) icon = kBlankBitmap;
    c.DrawText(list->GetRowText(row), textRect, kTextErase | kTextVCenter, icon, iconColor);
    // The side columns share the row's background; on the dark ones their pictures are inverted.
    c.SetPenColor(back);
    const bool dark = back >= 2;
    const int inkColor = dark ? 3 : text;
    if (mark.width) {
        c.FillRect(mark);
        uint16_t bmp = 0;
        if ((listFlags & kListChecks) && (flags & kRowChecked)) bmp = kCheckBitmap;
        if ((listFlags & kListArrows) && (flags & kRowSubList)) bmp = kArrowBitmap;
        if (bmp) c.DrawBitmap(bmp, mark.x, y + h / 2 - 8, dark, false, inkColor);
    }
    if (scroll.width) {
        c.FillRect(scroll);
        uint16_t bmp = kBlankBitmap;
        // The up arrow stands on the first row shown and the down arrow on the last, each while
        // more rows lie that way: with 12 rows, 5 places and firstRow 3 they are on rows 3 and 7.
        // Other rows get the blank picture.
        if (row == firstRow && firstRow > 0) bmp = kScrollUpBitmap;
        if (row == firstRow + visibleRows - 1 && firstRow + visibleRows < rowCount) bmp = kScrollDownBitmap;
        c.DrawBitmap(bmp, scroll.x + 2, y + h / 2 - 8, dark, false, inkColor);
    }
}

}  // namespace fw
