// List boxes (plain, sorted, multiple selection, owner-drawn with fixed or variable item heights) and
// combo boxes (drop-down list and editable), with item data. Selection notices (LBN_SELCHANGE,
// CBN_SELCHANGE) follow the user's actions only, as the window system's do; the program's own
// LB_SETCURSEL/CB_SETCURSEL sends none.
#include <algorithm>
#include <functional>

#include "controls_internal.h"
#include "ctl_util.h"
#include "platform/gui/checklist.h"
#include "platform/gui/clipboard.h"

namespace platform::gui::detail {
namespace {

// Implements the list box, the combo box and the combo's pop-up list as window procedures
// answering the LB_ and CB_ messages. Both controls keep their rows in an ItemList, which inserts,
// searches and copies out text, while each control holds its own current index and shifts it as
// rows come and go. In the list box a user's choice goes through UserSelect, which notifies, and
// LB_SETCURSEL goes through SetCur, which does not. The combo opens a DropList in DropDown; that
// window takes the mouse capture and reports a choice through Picked. CloseUp hides it, and a
// posted message frees it later. Owner-drawn rows are measured and drawn by messages sent to the
// parent.
bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && CompareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

// One row. The height is filled in only for list boxes with variable item heights, and selected is
// set only in multiple-selection boxes; a single selection is an index held by the control
// instead.
struct Item {
    std::u16string text;
    uintptr_t data = 0;
    int height = 0;
    bool selected = false;
    int check = 0;  // check-list boxes
};

// Items shared by list and combo boxes.
struct ItemList {
    std::vector<Item> items;
    // Insert looks at this only when its add argument is true, so LB_INSERTSTRING and
    // CB_INSERTSTRING can still place a row anywhere in a sorted box.
    bool sorted = false;
    // False for owner-drawn boxes without the HASSTRINGS style. The LPARAM of an add is then the
    // item's data and not a pointer to text, and GetText hands that data back.
    bool hasStrings = true;

    int Count() const { return int(items.size()); }
    // Callers cast the WPARAM to intptr_t first, so an index of -1 arrives as a negative number
    // and is refused here.
    bool Valid(intptr_t i) const { return i >= 0 && i < intptr_t(items.size()); }
    // Adds (at < 0: at the end, or in sorted order) and returns the index.
    // Where a sorted box without strings puts an item: the owner compares (WM_COMPAREITEM).
    std::function<int(uintptr_t data, size_t index)> compare;

    // Picks a position in one of four ways: by text, by the owner's comparison, at the end, or at
    // the given index. The caller must then move its current index up if the new row landed at or
    // before it, since this struct knows nothing of selections.
    int Insert(intptr_t at, LPARAM lp, bool add) {
        Item it;
        if (hasStrings)
            it.text = lp ? std::u16string(reinterpret_cast<const char16_t*>(lp)) : std::u16string();
        else
            it.data = uintptr_t(lp);
        size_t pos;
        if (add && sorted && hasStrings) {
            // The scan passes rows that compare equal, so a duplicate goes after the ones already
            // there. Adding "Bee" to "ant", "bee", "cat" steps over the first two and returns 2.
            pos = 0;
            while (pos < items.size() && CompareNoCase(items[pos].text, it.text) <= 0) ++pos;
        } else if (add && sorted && compare) {
            // The comparison gets the new item's data first and an existing row second; a result
            // of 0 or more moves on, so equal items keep the order in which they were added.
            pos = 0;
            while (pos < items.size() && compare(it.data, pos) >= 0) ++pos;
        } else if (at < 0 || size_t(at) >= items.size()) {
            // An index equal to the count appends, and a larger one is refused. With 3 rows, 3
            // adds at the end and 4 returns -1, which the controls turn into LB_ERR or CB_ERR.
            if (at >= 0 && size_t(at) > items.size()) return -1;
            pos = items.size();
        } else {
            pos = size_t(at);
        }
        items.insert(items.begin() + std::ptrdiff_t(pos), std::move(it));
        return int(pos);
    }
    // Searches circularly, beginning after start and testing start itself last, so repeating a
    // search with the previous result walks through the matches. Case is ignored in both the exact
    // and the prefix form.
    int Find(intptr_t start, std::u16string_view text, bool exact) const {
        int n = Count();
        if (n == 0) return -1;
        // A start outside the rows means begin at row 0. With 5 rows and start 3 the order is 4,
        // 0, 1, 2, 3; with start 4, from becomes 5 and the modulo below wraps it to 0.
        int from = (start < 0 || start >= n) ? 0 : int(start) + 1;
        for (int k = 0; k < n; ++k) {
            int i = (from + k) % n;
            const auto& t = items[size_t(i)].text;
            if (exact ? CompareNoCase(t, text) == 0 : StartsWithNoCase(t, text)) return i;
        }
        return -1;
    }
    // Serves LB_GETTEXT and CB_GETLBTEXT. A null lp copies nothing and still returns the length.
    LRESULT GetText(intptr_t i, LPARAM lp) const {
        if (!Valid(i)) return -1;
        const Item& it = items[size_t(i)];
        if (!hasStrings) {
            // Without strings the caller's buffer receives the item's data, so it must hold a
            // uintptr_t; the length messages report that same size.
            if (lp) *reinterpret_cast<uintptr_t*>(lp) = it.data;
            return LRESULT(sizeof(uintptr_t));
        }
        if (lp) {
            auto* out = reinterpret_cast<char16_t*>(lp);
            // No buffer size is passed in, so the caller must provide room for the text plus the
            // terminating zero. The returned length leaves the zero out.
            std::copy(it.text.begin(), it.text.end(), out);
            out[it.text.size()] = 0;
        }
        return LRESULT(it.text.size());
    }
};

// Draws the border and shrinks rc to what lies inside it. The insets of 2 and 1 must match those
// in ListBoxControl::Inner, or rows and mouse positions would no longer line up with the frame.
void DrawItemsFrame(Control& c, DeviceContext& dc, Rect& rc) {
    if (c.GetExStyle() & WS_EX_CLIENTEDGE) {
        DrawSunkenEdge(dc, rc);
        rc.Inflate(-2, -2);
    } else if (c.GetStyle() & WS_BORDER) {
        dc.FrameRect(rc, GetSysColorBrush(COLOR_WINDOWFRAME));
        rc.Inflate(-1, -1);
    }
}

// Draws one item the built-in way (owner-drawn boxes ask their parent instead).
void DrawPlainItem(Control& c, DeviceContext& dc, const Item& it, const Rect& r, bool selected, bool focus) {
    // Shared by the list box, the combo's field and the drop-down list. A row that is neither
    // selected nor disabled takes the text colour already set in dc, so callers set that colour
    // before the first row.
    dc.SelectFont(c.GetFont());
    if (selected) dc.FillRect(r, GetSysColorBrush(COLOR_HIGHLIGHT));
    dc.SetBkMode(TRANSPARENT);
    COLORREF color = !c.IsEnabled() ? GetSysColor(COLOR_GRAYTEXT)
                     : selected     ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                    : dc.GetTextColor();
    // The old colour is put back after the text; otherwise the next plain row would read the
    // highlight colour from dc and be drawn with it.
    COLORREF old = dc.SetTextColor(color);
    Rect tr{r.left + 2, r.top, r.right, r.bottom};
    // DT_NOPREFIX keeps an ampersand in an item's text as a visible character instead of turning
    // it into an underline.
    dc.DrawText(it.text, &tr, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EXPANDTABS);
    dc.SetTextColor(old);
    if (focus) dc.DrawFocusRect(r);
}

// Draws a trough with two square arrow buttons, as high as the bar is wide, and a thumb if there
// is something to scroll. The values top, visible and total are counted in rows, not pixels.
void DrawScrollBar(DeviceContext& dc, const Rect& sb, int top, int visible, int total) {
    dc.FillRect(sb, GetSysColorBrush(COLOR_SCROLLBAR));
    int w = sb.Width();
    Rect up{sb.left, sb.top, sb.right, sb.top + w}, down{sb.left, sb.bottom - w, sb.right, sb.bottom};
    for (const Rect& b : {up, down}) {
        dc.FillRect(b, GetSysColorBrush(COLOR_BTNFACE));
        DrawRaisedEdge(dc, b);
    }
    DrawArrow(dc, up, 0, GetSysColor(COLOR_BTNTEXT));
    DrawArrow(dc, down, 1, GetSysColor(COLOR_BTNTEXT));
    int track = sb.Height() - 2 * w;
    // No thumb is drawn when the rows fit, or when the track is too short to hold the smallest
    // thumb of 8 pixels.
    if (total > visible && track > 8) {
        // The thumb takes the visible share of the track. For a track of 100 with 10 of 40 rows
        // visible it is 25 high; at top 15 it sits 75 * 15 / 30 = 37 pixels down the track, and at
        // top 30 it touches the lower button.
        int th = std::max(8, track * visible / total);
        int ty = sb.top + w + (track - th) * top / std::max(1, total - visible);
        Rect thumb{sb.left, ty, sb.right, ty + th};
        dc.FillRect(thumb, GetSysColorBrush(COLOR_BTNFACE));
        DrawRaisedEdge(dc, thumb);
    }
}

// ---- List box ---------------------------------------------------------------------------------------

class ListBoxControl final : public Control {
public:
    std::u16string_view ClassName() const override { return u"ListBox"; }

    bool OwnerDraw() const { return GetStyle() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
    bool Variable() const { return GetStyle() & LBS_OWNERDRAWVARIABLE; }
    bool Multi() const { return GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }

    // Program messages read or change the fields directly or through SetCur, and input messages
    // end in UserSelect, ToggleCheck or the scrolling helpers. Messages left with a break go on to
    // Control::WindowProc.
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_CREATE: {
                // Sorting and string storage are read from the style here once, so later style
                // changes do not affect how items are stored. Drawing and selection mode are
                // looked up in the style at each use.
                list_.sorted = GetStyle() & LBS_SORT;
                list_.hasStrings = !OwnerDraw() || (GetStyle() & LBS_HASSTRINGS);
                // Used by ItemList::Insert for sorted boxes without strings. The new item has no
                // index yet, so it is described by 0xFFFFFFFF and its data alone.
                list_.compare = [this](uintptr_t data, size_t index) {
                    CompareItemStruct ci;
                    ci.ctlType = ODT_LISTBOX;
                    ci.ctlID = GetDlgCtrlID();
                    ci.hwndItem = Handle();
                    ci.itemID1 = 0xFFFFFFFFu;
                    ci.itemData1 = data;
                    ci.itemID2 = uint32_t(index);
                    ci.itemData2 = list_.items[index].data;
                    // An attached check-list object does the comparing itself; otherwise the
                    // parent is asked. With no parent the result is 1, which makes Insert go on to
                    // the end of the list.
                    if (checkList_) return checkList_->CompareItem(ci);
                    Window* p = GetParent();
                    return p ? int(p->Send(WM_COMPAREITEM, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&ci))) : 1;
                };
                itemHeight_ = LineHeight(GetFont());
                // With a fixed height the owner is asked once, at creation; with variable heights
                // it is asked for each row as the row is added.
                if (GetStyle() & LBS_OWNERDRAWFIXED) itemHeight_ = Measure(0, 0);
                return Control::WindowProc(msg, wp, lp);
            }
            case LB_ADDSTRING:
            case LB_INSERTSTRING: {
                int i = list_.Insert(msg == LB_ADDSTRING ? -1 : intptr_t(wp), lp, msg == LB_ADDSTRING);
                if (i < 0) return LB_ERR;
                // A row inserted at or before the current one pushes it down by one, so the same
                // item stays current. With no selection cur_ is -1 and i is at least 0, so nothing
                // changes.
                if (cur_ >= i) ++cur_;
                // Asked after the insertion, so the index passed to the owner already names the
                // new row.
                if (Variable()) list_.items[size_t(i)].height = Measure(i, list_.items[size_t(i)].data);
                Invalidate(true);
                return i;
            }
            case LB_DELETESTRING: {
                if (!list_.Valid(intptr_t(wp))) return LB_ERR;
                list_.items.erase(list_.items.begin() + std::ptrdiff_t(wp));
                // Deleting the current row clears the selection, and deleting an earlier one moves
                // the index down to follow its item. With cur_ 4, deleting row 1 leaves 3.
                if (cur_ == int(wp))
                    cur_ = -1;
                else if (cur_ > int(wp))
                    --cur_;
                // Keeps the top row inside the list after the last row goes: with 5 rows and top_
                // 4, a deletion leaves 4 rows and top_ 3. An empty list gives 0.
                top_ = std::min(top_, std::max(0, list_.Count() - 1));
                Invalidate(true);
                return list_.Count();
            }
            case LB_RESETCONTENT:
                list_.items.clear();
                cur_ = -1;
                top_ = 0;
                Invalidate(true);
                return 0;
            case LB_GETCOUNT: return list_.Count();
            case LB_SETCURSEL:
                if (Multi()) return LB_ERR;
                // An index that is not in the list, -1 included, clears the selection and still
                // returns LB_ERR, so this return value does not mean that nothing changed.
                if (!list_.Valid(intptr_t(wp))) {
                    SetCur(-1);
                    return LB_ERR;
                }
                SetCur(int(wp));
                EnsureVisible(cur_);
                return cur_;
            // A multiple-selection box has no single current row, so it answers with the caret,
            // the row that the keys act on.
            case LB_GETCURSEL: return Multi() ? caret_ : cur_;
            case LB_SETSEL: {
                if (!Multi()) return LB_ERR;
                auto i = intptr_t(lp);
                // An index of -1 applies the state to every row and leaves the caret alone; a
                // single row also becomes the caret row.
                if (i == -1) {
                    for (auto& it : list_.items) it.selected = wp != 0;
                } else if (list_.Valid(i)) {
                    list_.items[size_t(i)].selected = wp != 0;
                    caret_ = int(i);
                } else {
                    return LB_ERR;
                }
                Invalidate(true);
                return 0;
            }
            case LB_GETSEL:
                if (!list_.Valid(intptr_t(wp))) return LB_ERR;
                return Multi() ? (list_.items[size_t(wp)].selected ? 1 : 0) : (int(wp) == cur_ ? 1 : 0);
            case LB_GETSELCOUNT: {
                if (!Multi()) return LB_ERR;
                return std::count_if(list_.items.begin(), list_.items.end(), [](const Item& i) { return i.selected; });
            }
            case LB_GETTEXT: return list_.GetText(intptr_t(wp), lp);
            case LB_GETTEXTLEN:
                if (!list_.Valid(intptr_t(wp))) return LB_ERR;
                return list_.hasStrings ? LRESULT(list_.items[size_t(wp)].text.size()) : LRESULT(sizeof(uintptr_t));
            case LB_FINDSTRING:
            case LB_FINDSTRINGEXACT:
                return list_.Find(intptr_t(wp), lp ? reinterpret_cast<const char16_t*>(lp) : u"",
                                  msg == LB_FINDSTRINGEXACT);
            case LB_SELECTSTRING: {
                int i = list_.Find(intptr_t(wp), lp ? reinterpret_cast<const char16_t*>(lp) : u"", false);
                if (i < 0 || Multi()) return LB_ERR;
                SetCur(i);
                EnsureVisible(i);
                return i;
            }
            case LB_GETITEMDATA:
                if (!list_.Valid(intptr_t(wp))) return LB_ERR;
                return LRESULT(list_.items[size_t(wp)].data);
            case LB_SETITEMDATA:
                if (!list_.Valid(intptr_t(wp))) return LB_ERR;
                list_.items[size_t(wp)].data = uintptr_t(lp);
                return 0;
            case LB_GETTOPINDEX: return top_;
            case LB_SETTOPINDEX:
                // Index 0 is accepted even in an empty list, so a program can reset the top row
                // without checking the count.
                if (!list_.Valid(intptr_t(wp)) && wp != 0) return LB_ERR;
                top_ = int(wp);
                Invalidate(true);
                return 0;
            case LB_SETCARETINDEX:
                if (!list_.Valid(intptr_t(wp))) return LB_ERR;
                caret_ = int(wp);
                Invalidate(true);
                return 0;
            case LB_GETCARETINDEX: return caret_;
            case LB_SETITEMHEIGHT: {
                // The height is taken from the low word only and held between 1 and 255. At least
                // 1 matters because the key handling and the row walks work with this height.
                int h = std::clamp(int(LOWORD(uintptr_t(lp))), 1, 255);
                if (Variable()) {
                    if (!list_.Valid(intptr_t(wp))) return LB_ERR;
                    list_.items[size_t(wp)].height = h;
                } else {
                    itemHeight_ = h;
                }
                Invalidate(true);
                return 0;
            }
            case LB_GETITEMHEIGHT:
                // Row heights differ only in the variable style; otherwise the index is ignored
                // and one height serves the whole box.
                if (Variable()) return list_.Valid(intptr_t(wp)) ? list_.items[size_t(wp)].height : LB_ERR;
                return itemHeight_;
            case LB_GETITEMRECT: {
                if (!list_.Valid(intptr_t(wp)) || !lp) return LB_ERR;
                *reinterpret_cast<Rect*>(lp) = ItemRect(int(wp));
                return 0;
            }
            case LB_ITEMFROMPOINT: {
                Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                int i = IndexAt(p);
                // IndexAt can return a row that is cut off at the bottom for a point below the
                // inner area, so being inside is tested separately.
                bool outside = i < 0 || !Inner().Contains(p);
                // With no row under the point the answer is the last row, or 0 for an empty list,
                // and the high word is 1 to mark the point as outside.
                if (i < 0) i = std::max(0, list_.Count() - 1);
                return MAKELPARAM(i, outside ? 1 : 0);
            }
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                Invalidate(true);
                if (GetStyle() & LBS_NOTIFY) NotifyCommand(msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
                return 0;
            case detail::kMsgCheckListAttach:
                // The box keeps a plain pointer and does not own the object. A null lp detaches it
                // and also zeroes the style, which turns off the check boxes in painting, clicks
                // and the space key.
                checkList_ = reinterpret_cast<CheckListBox*>(lp);
                checkStyle_ = checkList_ ? uint32_t(wp) : 0;
                Invalidate(true);
                return 1;
            case detail::kMsgCheckListSet:
                if (!list_.Valid(intptr_t(wp))) return LB_ERR;
                list_.items[size_t(wp)].check = int(lp);
                Invalidate(true);
                return 0;
            case detail::kMsgCheckListGet: return list_.Valid(intptr_t(wp)) ? list_.items[size_t(wp)].check : LB_ERR;
            case WM_MOUSEMOVE:
                if (drag_.dragging) DragThumb(GET_Y_LPARAM(lp));
                return 0;
            case WM_LBUTTONUP:
                // ScrollBarClick took the capture when the thumb drag began; it is released here,
                // and only for a drag, as other clicks take none.
                if (drag_.dragging) {
                    drag_.dragging = false;
                    ReleaseCapture();
                }
                return 0;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                // Focus comes first, so it has already moved when the selection notices go out.
                if (GetFocus() != this) SetFocus();
                Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                // The bar is tested before the rows, and a click on it is used up even if nothing
                // scrolls.
                if (ScrollBarClick(p)) return 0;
                int i = IndexAt(p);
                if (i < 0) return 0;
                // A check-list box's box toggles the line's check.
                if (checkStyle_ && p.x < ItemRect(i).left + kCheckWidth) {
                    // Makes the line current without flipping its selected state, then toggles the
                    // check. This runs for double clicks too, so two quick clicks on the box
                    // toggle it twice.
                    UserSelect(i, false);
                    ToggleCheck(i);
                    return 0;
                }
                // The first click of the pair has already selected the row, so the second only
                // reports the double click.
                if (msg == WM_LBUTTONDBLCLK) {
                    if (GetStyle() & LBS_NOTIFY) NotifyCommand(LBN_DBLCLK);
                    return 0;
                }
                UserSelect(i, true);
                return 0;
            }
            case WM_MOUSEWHEEL: Scroll(GET_WHEEL_DELTA_WPARAM(wp) > 0 ? -3 : 3); return 0;
            case WM_KEYDOWN: {
                int n = list_.Count();
                // An empty list handles no keys itself and passes them to the base class.
                if (n == 0) break;
                int at = Multi() ? caret_ : cur_;
                int to = at;
                // A page is one row less than fits, so one line of context stays in view: an inner
                // height of 130 with 13-pixel rows gives 9. With variable heights itemHeight_ is
                // only an estimate.
                int page = std::max(1, Inner().Height() / std::max(1, itemHeight_) - 1);
                switch (wp) {
                    case VK_UP: to = std::max(0, at - 1); break;
                    case VK_DOWN: to = std::min(n - 1, at + 1); break;
                    case VK_HOME: to = 0; break;
                    case VK_END: to = n - 1; break;
                    case VK_PRIOR: to = std::max(0, at - page); break;
                    case VK_NEXT: to = std::min(n - 1, at + page); break;
                    case VK_SPACE:
                        // Space toggles the check in a check-list box, and otherwise flips the
                        // caret row in a multiple-selection box. In a plain single-selection box
                        // it is used up without effect.
                        if (checkStyle_ && list_.Valid(Multi() ? caret_ : cur_))
                            ToggleCheck(Multi() ? caret_ : cur_);
                        else if (Multi() && list_.Valid(caret_))
                            UserSelect(caret_, true);
                        return 0;
                    default: return Control::WindowProc(msg, wp, lp);
                }
                // With no current row, each of the movement keys lands on row 0, End included.
                if (at < 0) to = 0;
                if (Multi()) {
                    // In a multiple-selection box moving the caret selects nothing and sends no
                    // notice; only space or a click changes the selection.
                    caret_ = to;
                    EnsureVisible(to);
                    Invalidate(true);
                } else {
                    UserSelect(to, false);
                }
                return 0;
            }
            case WM_CHAR: return 0;
            default: break;
        }
        return Control::WindowProc(msg, wp, lp);
    }

protected:
    uint32_t DialogCode(uint32_t) const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

    // Walks down from top_ until a row starts below the inner area, so the cost depends on the
    // rows in view and not on the length of the list.
    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        PrepareControlColors(*this, dc, WM_CTLCOLORLISTBOX, rc, COLOR_WINDOW, COLOR_WINDOWTEXT);
        DrawItemsFrame(*this, dc, rc);
        Rect in = Inner();
        if (GetStyle() & WS_VSCROLL) DrawScrollBar(dc, ScrollBarRect(), top_, VisibleCount(), list_.Count());
        // Set after the frame and the scroll bar are drawn, since both lie outside the inner area.
        // It cuts off the part of the last row that does not fit.
        dc.IntersectClipRect(in);
        bool focus = GetFocus() == this;
        for (int i = top_; i < list_.Count(); ++i) {
            Rect r = ItemRect(i);
            if (r.top >= in.bottom) break;
            const Item& it = list_.items[size_t(i)];
            if (checkStyle_) {
                // The check box left of the line; the line itself is drawn beside it.
                Rect box{r.left + 2, r.top + (r.Height() - 13) / 2, r.left + 15, r.top + (r.Height() - 13) / 2 + 13};
                dc.FillRect({r.left, r.top, r.left + kCheckWidth, r.bottom}, GetSysColorBrush(COLOR_WINDOW));
                dc.FillRect(box, GetSysColorBrush(it.check == 2 ? COLOR_BTNFACE : COLOR_WINDOW));
                DrawSunkenEdge(dc, box);
                if (it.check) {
                    Pen pen = Pen::Create(PS_SOLID, 1, GetSysColor(it.check == 2 ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
                    Pen old = dc.SelectPen(pen);
                    // Three copies of the same stroke, each one pixel lower, make a tick three
                    // pixels thick. State 2 uses the grey text colour on a button-face box, which
                    // sets it apart from a full check.
                    for (int k = 0; k < 3; ++k) {
                        dc.MoveTo(box.left + 3, box.top + 5 + k);
                        dc.LineTo(box.left + 5, box.top + 7 + k);
                        dc.LineTo(box.left + 10, box.top + 2 + k);
                    }
                    dc.SelectPen(old);
                }
                // The row drawn next begins right of the check box, so an owner that fills its
                // whole rectangle does not paint over the box.
                r.left += kCheckWidth;
            }
            bool sel = Multi() ? it.selected : i == cur_;
            bool itemFocus = focus && i == (Multi() ? caret_ : cur_);
            if (OwnerDraw()) {
                DrawItemStruct di;
                di.ctlType = ODT_LISTBOX;
                di.ctlID = GetDlgCtrlID();
                di.itemID = uint32_t(i);
                di.itemAction = ODA_DRAWENTIRE;
                di.itemState =
                    (sel ? ODS_SELECTED : 0) | (itemFocus ? ODS_FOCUS : 0) | (IsEnabled() ? 0 : ODS_DISABLED);
                di.hwndItem = Handle();
                di.dc = &dc;
                di.rcItem = r;
                di.itemData = it.data;
                // The owner may change fonts, colours or clipping in the shared dc. Saving and
                // restoring around the message keeps such changes away from the following rows.
                int saved = dc.SaveDC();
                if (Window* p = GetParent()) p->Send(WM_DRAWITEM, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&di));
                dc.RestoreDC(saved);
            } else {
                DrawPlainItem(*this, dc, it, r, sel, itemFocus);
            }
        }
    }

protected:
    // A list that draws its own texts takes its rows' height from its font's line spacing, as at its creation:
    // rows of the old font's height cut a taller font's descenders and underscores.
    void FontChanged() override {
        if (OwnerDraw()) return;
        itemHeight_ = LineHeight(GetFont());
        Invalidate(true);
    }

private:
    // Offers the font's line height as the starting value, so an owner that leaves the structure
    // alone, or a missing parent, gives rows of normal height. The answer is held between 1 and
    // 255.
    int Measure(int index, uintptr_t data) {
        MeasureItemStruct mi;
        mi.ctlType = ODT_LISTBOX;
        mi.ctlID = GetDlgCtrlID();
        mi.itemID = uint32_t(index);
        mi.itemHeight = uint32_t(LineHeight(GetFont()));
        mi.itemWidth = uint32_t(GetClientRect().Width());
        mi.itemData = data;
        if (Window* p = GetParent()) p->Send(WM_MEASUREITEM, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&mi));
        return std::clamp(int(mi.itemHeight), 1, 255);
    }
    // Does not check the index, so in a variable-height box i must be a valid row.
    int HeightOf(int i) const { return Variable() ? list_.items[size_t(i)].height : itemHeight_; }
    // The area for rows: the client area without the border and the bar. A client width of 100
    // with a client edge and a 16-pixel bar leaves 2 to 82, and ScrollBarRect then covers 82 to
    // 98.
    Rect Inner() const {
        Rect rc = GetClientRect();
        int inset = (GetExStyle() & WS_EX_CLIENTEDGE) ? 2 : (GetStyle() & WS_BORDER) ? 1 : 0;
        rc.Inflate(-inset, -inset);
        if (GetStyle() & WS_VSCROLL) rc.right -= GetSystemMetrics(SM_CXVSCROLL);
        return rc;
    }
    Rect ScrollBarRect() const {
        Rect in = Inner();
        return {in.right, in.top, in.right + GetSystemMetrics(SM_CXVSCROLL), in.bottom};
    }
    // Adds up heights from top_ to i, or subtracts them upwards for a row above the top, which
    // then gets a rectangle above the inner area. The index must be valid because its own height
    // is read.
    Rect ItemRect(int i) const {
        Rect in = Inner();
        int y = in.top;
        if (i >= top_) {
            for (int k = top_; k < i; ++k) y += HeightOf(k);
        } else {
            for (int k = i; k < top_; ++k) y -= HeightOf(k);
        }
        return {in.left, y, in.right, y + HeightOf(i)};
    }
    // Uses the same walk from top_ as ItemRect, so clicks match what is painted. It gives -1 left
    // or right of the rows, below the last row, and on the scroll bar.
    int IndexAt(Point p) const {
        Rect in = Inner();
        if (p.x < in.left || p.x >= in.right) return -1;
        int y = in.top;
        for (int i = top_; i < list_.Count(); ++i) {
            int h = HeightOf(i);
            if (p.y >= y && p.y < y + h) return i;
            y += h;
            if (y >= in.bottom) break;
        }
        return -1;
    }
    // Counts only whole rows from top_ on, so the result changes with top_ when heights vary or
    // the end of the list is near. It is at least 1, even for an empty list or a row taller than
    // the box.
    int VisibleCount() const {
        Rect in = Inner();
        int y = in.top, n = 0;
        for (int i = top_; i < list_.Count() && y + HeightOf(i) <= in.bottom; ++i, ++n) y += HeightOf(i);
        return std::max(1, n);
    }
    void EnsureVisible(int i) {
        if (!list_.Valid(i)) return;
        if (i < top_) top_ = i;
        while (i >= top_ + VisibleCount() && top_ < i) ++top_;
        Invalidate(true);
    }
    void Scroll(int lines) {
        // The last row may become the top row, so scrolling can leave blank space below it.
        int maxTop = std::max(0, list_.Count() - 1);
        top_ = std::clamp(top_ + lines, 0, maxTop);
        Invalidate(true);
    }
    // The list's own bar: the shared scroll-bar arithmetic (DrawScrollBar draws the same thumb).
    VScrollBar Bar() const {
        VScrollBar b;
        b.total = list_.Count();
        b.page = VisibleCount();
        b.pos = top_;
        b.rc = ScrollBarRect();
        return b;
    }
    // Returns true for each point on the bar, used or not, so the caller does not go on to select
    // a row.
    bool ScrollBarClick(Point p) {
        if (!(GetStyle() & WS_VSCROLL)) return false;
        if (!ScrollBarRect().Contains(p)) return false;
        VScrollBar b = Bar();
        if (!b.Visible()) return true;
        int to = b.Press(p);
        // A press on the thumb starts a drag: the bar's state is kept in drag_ and the capture
        // brings mouse moves in from outside the window. Other presses yield a new top row at
        // once.
        if (b.dragging) {
            drag_ = b;
            SetCapture();
        } else if (to != top_) {
            top_ = to;
            Invalidate(true);
        }
        return true;
    }
    // Dragging the thumb: the top line follows it.
    void DragThumb(int y) {
        int top = drag_.Drag({0, y});
        if (top != top_) {
            top_ = top;
            Invalidate(true);
        }
    }
    // Steps through the states in a circle: 0, 1, 2, 0 for the two three-state styles and 0, 1, 0
    // for others. The index must be valid. The notice goes to the parent whether or not LBS_NOTIFY
    // is set.
    void ToggleCheck(int i) {
        Item& it = list_.items[size_t(i)];
        int states = (checkStyle_ == BS_AUTO3STATE || checkStyle_ == BS_3STATE) ? 3 : 2;
        it.check = (it.check + 1) % states;
        Invalidate(true);
        if (Window* p = GetParent())
            p->Send(WM_COMMAND, MAKEWPARAM(int(GetDlgCtrlID()), int(CLBN_CHKCHANGE)), LPARAM(Handle()));
    }
    // Moves the caret along with the selection but neither scrolls nor notifies; callers that want
    // the row in view call EnsureVisible as well.
    void SetCur(int i) {
        if (cur_ == i) return;
        cur_ = i;
        caret_ = i;
        Invalidate(true);
    }
    // A selection the user made: notices follow.
    void UserSelect(int i, bool toggle) {
        // With LBS_NOSEL a user's click or key changes nothing here, not even the caret.
        if (GetStyle() & LBS_NOSEL) return;
        if (Multi()) {
            caret_ = i;
            if (toggle) list_.items[size_t(i)].selected = !list_.items[size_t(i)].selected;
            Invalidate(true);
            // A multiple-selection box sends this on each call, even when toggle is false; a
            // single-selection box sends it only when the current row really changed.
            if (GetStyle() & LBS_NOTIFY) NotifyCommand(LBN_SELCHANGE);
            return;
        }
        bool changed = cur_ != i;
        SetCur(i);
        EnsureVisible(i);
        if (changed && (GetStyle() & LBS_NOTIFY)) NotifyCommand(LBN_SELCHANGE);
    }

    static constexpr int kCheckWidth = 16;
    ItemList list_;
    // The current row (-1 for none), the row the keys act on, and the first row shown.
    int cur_ = -1, caret_ = 0, top_ = 0;
    int itemHeight_ = 13;
    VScrollBar drag_;  // the bar as it was when a thumb drag began
    CheckListBox* checkList_ = nullptr;
    uint32_t checkStyle_ = 0;
};

// ---- Combo box --------------------------------------------------------------------------------------

class ComboBoxControl;
// Posted by CloseUp to its own combo box, so the hidden list is freed from a fresh message and not
// from within its own window procedure.
constexpr uint32_t kMsgDropGone = WM_USER + 0x7E02;

// The drop-down list: a pop-up window below the combo box that holds the mouse until it closes.
class DropList final : public Window {
public:
    explicit DropList(ComboBoxControl* combo) : combo_(combo) {}
    // Resetting the combo's pointer is enough to close the window: the handle is destroyed here if
    // it still exists.
    ~DropList() override {
        if (IsWindow()) Destroy();
    }
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;
    // The row drawn as selected, or -1. It starts as the combo's current item and follows the
    // mouse; it becomes the choice only on button release.
    int hot = -1;
    int first = 0;  // the item in the top row
    int rows = 1;   // whole items shown

private:
    // Not owned; it is the combo that owns this list through drop_.
    ComboBoxControl* combo_;
};

class ComboBoxControl final : public Control {
public:
    std::u16string_view ClassName() const override { return u"ComboBox"; }

    // The two low style bits tell the kinds apart. CBS_SIMPLE is treated as CBS_DROPDOWN, so such
    // a box gets an edit field and a list that drops.
    uint32_t Kind() const {
        uint32_t k = GetStyle() & 3;
        return k == CBS_SIMPLE ? CBS_DROPDOWN : k;
    }
    bool Editable() const { return Kind() == CBS_DROPDOWN; }
    bool OwnerDraw() const { return GetStyle() & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE); }
    ItemList list;
    int cur = -1;
    int itemHeight = 13;

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_CREATE: {
                auto* cp = reinterpret_cast<const CreateParams*>(lp);
                list.sorted = GetStyle() & CBS_SORT;
                list.hasStrings = !OwnerDraw() || (GetStyle() & CBS_HASSTRINGS);
                itemHeight = LineHeight(GetFont());
                if (OwnerDraw()) itemHeight = MeasureItem(0);
                // The template's height is the height with the list dropped; the field is one line.
                dropHeight_ = cp ? std::max(0, cp->rect.Height() - FieldHeight()) : 100;
                LRESULT r = Control::WindowProc(msg, wp, lp);
                // The box shrinks to its field before the edit control is created, so EditRect
                // already gives the edit its final place.
                SetPos(nullptr, 0, 0, GetClientRect().Width(), FieldHeight(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                if (Editable()) {
                    edit_ = platform::gui::CreateControl(u"Edit", this, kComboEditId, GetText(),
                                                         WS_VISIBLE | ES_AUTOHSCROLL, 0, EditRect());
                    if (edit_) editHandle_ = edit_->Handle();
                }
                return r;
            }
            case WM_SIZE: {
                if (Window* e = Edit()) e->Move(EditRect(), true);
                return Control::WindowProc(msg, wp, lp);
            }
            case WM_SETFONT: {
                LRESULT r = Control::WindowProc(msg, wp, lp);
                if (Window* e = Edit()) e->Send(WM_SETFONT, wp, lp);
                return r;
            }
            case WM_CUT:
            case WM_COPY:
            case WM_PASTE:
            case WM_CLEAR:  // the edit field's
                if (Window* e = Edit()) return e->Send(msg, wp, lp);
                return 0;
            case WM_SETTEXT:
                if (Window* e = Edit()) {
                    // The edit reports this change as EN_CHANGE like a typed one; the flag makes
                    // the WM_COMMAND case drop it, so a program's text sends no edit notices.
                    settingText_ = true;
                    e->Send(WM_SETTEXT, wp, lp);
                    settingText_ = false;
                    return 1;
                }
                return CB_ERR;
            case WM_GETTEXTLENGTH:
            case WM_GETTEXT: {
                // With an edit field its text is the box's text; otherwise the current item's text
                // is, or nothing when no item is current.
                if (Window* e = Edit()) return e->Send(msg, wp, lp);
                std::u16string t = list.Valid(cur) ? list.items[size_t(cur)].text : std::u16string();
                if (msg == WM_GETTEXTLENGTH) return LRESULT(t.size());
                auto* buf = reinterpret_cast<char16_t*>(lp);
                if (!buf || wp == 0) return 0;
                // The WPARAM counts the terminating zero, so a size of 4 copies "app" from
                // "apple", adds the zero and returns 3.
                size_t n = std::min<size_t>(t.size(), wp - 1);
                std::copy_n(t.data(), n, buf);
                buf[n] = 0;
                return LRESULT(n);
            }
            case WM_COMMAND:
                // Only messages from the box's own edit child are looked at; they are translated
                // into the matching CBN_ notices for the parent.
                if (Window* e = Edit(); e && uint32_t(lp) == e->Handle()) {
                    uint32_t code = uint32_t(HIWORD(wp));
                    // Only user changes get through the flag. The two notices are all that happens
                    // here: cur keeps its value while the user types.
                    if (code == EN_CHANGE && !settingText_) {
                        // Typing in the field moves the list's selection to a matching item.
                        NotifyCommand(CBN_EDITUPDATE);
                        NotifyCommand(CBN_EDITCHANGE);
                    } else if (code == EN_SETFOCUS) {
                        NotifyCommand(CBN_SETFOCUS);
                    } else if (code == EN_KILLFOCUS) {
                        // The list closes before the parent hears that the focus has gone, so the
                        // close notices come first.
                        if (dropped_) CloseUp(false);
                        NotifyCommand(CBN_KILLFOCUS);
                    }
                }
                return 0;
            case CB_ADDSTRING:
            case CB_INSERTSTRING: {
                int i = list.Insert(msg == CB_ADDSTRING ? -1 : intptr_t(wp), lp, msg == CB_ADDSTRING);
                if (i < 0) return CB_ERR;
                // Keeps the same item current when a row is inserted at or before it; -1 stays -1.
                if (cur >= i) ++cur;
                Changed();
                return i;
            }
            case CB_DELETESTRING:
                if (!list.Valid(intptr_t(wp))) return CB_ERR;
                list.items.erase(list.items.begin() + std::ptrdiff_t(wp));
                if (cur == int(wp))
                    cur = -1;
                else if (cur > int(wp))
                    --cur;
                Changed();
                return list.Count();
            case CB_RESETCONTENT:
                list.items.clear();
                cur = -1;
                if (Window* e = Edit()) SetEditText(u"", e);
                Changed();
                return 0;
            case CB_GETCOUNT: return list.Count();
            case CB_GETCURSEL: return cur;
            case CB_SETCURSEL:
                // As in the list box, an index outside the list clears the selection and the edit
                // text and still returns CB_ERR.
                if (!list.Valid(intptr_t(wp))) {
                    Select(-1);
                    return CB_ERR;
                }
                Select(int(wp));
                return cur;
            case CB_GETLBTEXT: return list.GetText(intptr_t(wp), lp);
            case CB_GETLBTEXTLEN:
                if (!list.Valid(intptr_t(wp))) return CB_ERR;
                return list.hasStrings ? LRESULT(list.items[size_t(wp)].text.size()) : LRESULT(sizeof(uintptr_t));
            case CB_FINDSTRING:
            case CB_FINDSTRINGEXACT:
                return list.Find(intptr_t(wp), lp ? reinterpret_cast<const char16_t*>(lp) : u"",
                                 msg == CB_FINDSTRINGEXACT);
            case CB_SELECTSTRING: {
                int i = list.Find(intptr_t(wp), lp ? reinterpret_cast<const char16_t*>(lp) : u"", false);
                if (i < 0) return CB_ERR;
                Select(i);
                return i;
            }
            case CB_GETITEMDATA:
                if (!list.Valid(intptr_t(wp))) return CB_ERR;
                return LRESULT(list.items[size_t(wp)].data);
            case CB_SETITEMDATA:
                if (!list.Valid(intptr_t(wp))) return CB_ERR;
                list.items[size_t(wp)].data = uintptr_t(lp);
                return 0;
            case CB_SHOWDROPDOWN:
                if (wp && !dropped_)
                    DropDown();
                else if (!wp && dropped_)
                    CloseUp(false);
                return 1;
            case CB_GETDROPPEDSTATE: return dropped_ ? 1 : 0;
            case CB_GETDROPPEDCONTROLRECT: {
                if (lp) {
                    Rect r = GetWindowRect();
                    r.bottom += dropHeight_;
                    *reinterpret_cast<Rect*>(lp) = r;
                }
                return 1;
            }
            case CB_LIMITTEXT:
                if (Window* e = Edit()) e->Send(EM_LIMITTEXT, wp);
                // Edit() is looked up again, so the answer tells whether there is an edit field
                // for the limit to apply to.
                return Edit() ? 1 : CB_ERR;
            case CB_SETEDITSEL:
                if (Window* e = Edit()) {
                    // Each half of the LPARAM goes through int16_t to keep its sign: 0xFFFF
                    // becomes -1, which the edit control takes as a special position and not as
                    // 65535.
                    e->Send(EM_SETSEL, WPARAM(intptr_t(int16_t(LOWORD(uintptr_t(lp))))),
                            LPARAM(int16_t(HIWORD(uintptr_t(lp)))));
                    return 1;
                }
                return CB_ERR;
            case CB_GETEDITSEL:
                if (Window* e = Edit()) return e->Send(EM_GETSEL, wp, lp);
                return CB_ERR;
            case CB_SETITEMHEIGHT:
                itemHeight = std::clamp(int(LOWORD(uintptr_t(lp))), 1, 255);
                Invalidate(true);
                return 0;
            case CB_GETITEMHEIGHT: return itemHeight;
            case kMsgComboKey: return Key(uint32_t(wp)) ? 1 : 0;
            case kMsgDropGone:
                // The list may have been dropped again before this message came, and the new
                // window must then stay.
                if (!dropped_) drop_.reset();
                return 0;
            case WM_SETFOCUS:
                // The box never keeps the focus when it has an edit field. CBN_SETFOCUS then comes
                // from the EN_SETFOCUS that follows, so sending it here too would report it twice.
                if (Window* e = Edit()) {
                    e->SetFocus();
                    return 0;
                }
                Invalidate(true);
                NotifyCommand(CBN_SETFOCUS);
                return 0;
            case WM_KILLFOCUS:
                // Here the focus is only passing on to the edit field; its EN_KILLFOCUS reports
                // the real loss.
                if (Edit()) return 0;
                if (dropped_) CloseUp(false);
                Invalidate(true);
                NotifyCommand(CBN_KILLFOCUS);
                return 0;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                if (!Edit() && GetFocus() != this) SetFocus();
                Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                // With an edit field only the button opens the list; without one the whole field
                // does.
                if (Edit() && !ButtonRect().Contains(p)) return 0;
                if (dropped_)
                    CloseUp(false);
                else
                    DropDown();
                return 0;
            }
            case WM_MOUSEWHEEL:
                if (!dropped_) Step(GET_WHEEL_DELTA_WPARAM(wp) > 0 ? -1 : 1);
                return 0;
            case WM_KEYDOWN:
                if (Key(uint32_t(wp))) return 0;
                break;
            case WM_CHAR:
                if (!Edit() && wp >= 0x20) {
                    // Typing a letter in a drop-down list selects the next item starting with it.
                    char16_t ch = char16_t(wp);
                    // Starting from cur tests the current item last, so pressing the same letter
                    // again moves to the next match and wraps round. If only the current item
                    // matches, nothing is sent.
                    int i = list.Find(cur, std::u16string_view(&ch, 1), false);
                    if (i >= 0 && i != cur) {
                        Select(i);
                        NotifyCommand(CBN_SELCHANGE);
                    }
                }
                return 0;
            case WM_DESTROY:
                // Here the list is freed at once, without waiting for kMsgDropGone, and no close
                // notices are sent.
                drop_.reset();
                dropped_ = false;
                break;
            default: break;
        }
        return Control::WindowProc(msg, wp, lp);
    }

    // Called by the drop-down list.
    void Picked(int i) {
        if (list.Valid(i) && i != cur) {
            Select(i);
            NotifyCommand(CBN_SELCHANGE);
        }
        CloseUp(true);
    }
    // Hides the list, then sends CBN_SELENDOK or CBN_SELENDCANCEL followed by CBN_CLOSEUP. The
    // selection itself is not touched; ok only decides which notice goes out.
    void CloseUp(bool ok) {
        if (!dropped_) return;
        // Cleared before the capture is released and the notices go out, so a nested call caused
        // by either returns at once.
        dropped_ = false;
        uint32_t h = Handle();
        if (drop_) {
            if (GetCapture() == drop_.get()) ReleaseCapture();
            // Hidden now, destroyed later: this may run inside the list's own event handling.
            drop_->Show(SW_HIDE);
            Post(kMsgDropGone);
        }
        Invalidate(true);
        // A parent may destroy the box while handling a notice, so the handle saved above is
        // looked up again before each further one.
        if (!Window::FromHandle(h)) return;
        NotifyCommand(ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
        if (Window::FromHandle(h)) NotifyCommand(CBN_CLOSEUP);
    }
    // Draws either the closed field or a row of the drop-down list. An owner tells the two apart
    // by ODS_COMBOBOXEDIT, and recognises an empty field by the item number 0xFFFFFFFF with data
    // 0.
    void DrawItemIn(DeviceContext& dc, int i, const Rect& r, bool selected, bool isField) {
        if (OwnerDraw()) {
            DrawItemStruct di;
            di.ctlType = ODT_COMBOBOX;
            di.ctlID = GetDlgCtrlID();
            di.itemID = list.Valid(i) ? uint32_t(i) : 0xFFFFFFFFu;
            di.itemAction = ODA_DRAWENTIRE;
            di.itemState =
                (selected ? ODS_SELECTED : 0) | (isField ? ODS_COMBOBOXEDIT : 0) | (IsEnabled() ? 0 : ODS_DISABLED);
            di.hwndItem = Handle();
            di.dc = &dc;
            di.rcItem = r;
            di.itemData = list.Valid(i) ? list.items[size_t(i)].data : 0;
            int saved = dc.SaveDC();
            if (Window* p = GetParent()) p->Send(WM_DRAWITEM, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&di));
            dc.RestoreDC(saved);
            return;
        }
        if (list.Valid(i))
            DrawPlainItem(*this, dc, list.items[size_t(i)], r, selected, false);
        else if (selected)
            dc.FillRect(r, GetSysColorBrush(COLOR_HIGHLIGHT));
    }

protected:
    uint32_t DialogCode(uint32_t) const override {
        // While the list is down the box also claims Return and Escape, which a dialog would
        // otherwise use for its default and cancel buttons.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (dropped_ ? DLGC_WANTALLKEYS : 0);
    }

    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        PrepareControlColors(*this, dc, WM_CTLCOLOREDIT, rc, IsEnabled() ? COLOR_WINDOW : COLOR_BTNFACE,
                             COLOR_WINDOWTEXT);
        DrawSunkenEdge(dc, rc);
        Rect b = ButtonRect();
        dc.FillRect(b, GetSysColorBrush(COLOR_BTNFACE));
        if (dropped_)
            DrawPressedEdge(dc, b);
        else
            DrawRaisedEdge(dc, b);
        DrawArrow(dc, b, 1, IsEnabled() ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
        // The edit child paints its own area, so only the frame and the button are drawn here.
        if (Edit()) return;
        Rect f = EditRect();
        bool focus = GetFocus() == this && !dropped_;
        DrawItemIn(dc, cur, f, focus, true);
        if (focus) dc.DrawFocusRect(f);
    }

private:
    // Goes from the handle to the window each time, so an edit control that has been destroyed
    // gives null and not a dangling pointer.
    Window* Edit() const { return editHandle_ ? Window::FromHandle(editHandle_) : nullptr; }
    // The 8 extra pixels cover the 3 that EditRect leaves above and below, plus 2 spare for the
    // line.
    int FieldHeight() const { return LineHeight(GetFont()) + 8; }
    // Sits inside the 2-pixel sunken edge. In a client area 100 wide with a 16-pixel bar it spans
    // 82 to 98, and EditRect ends one pixel before it at 81.
    Rect ButtonRect() const {
        Rect rc = GetClientRect();
        int w = GetSystemMetrics(SM_CXVSCROLL);
        return {rc.right - 2 - w, rc.top + 2, rc.right - 2, rc.bottom - 2};
    }
    Rect EditRect() const {
        Rect rc = GetClientRect();
        return {rc.left + 3, rc.top + 3, ButtonRect().left - 1, rc.bottom - 3};
    }
    int MeasureItem(int i) {
        MeasureItemStruct mi;
        mi.ctlType = ODT_COMBOBOX;
        mi.ctlID = GetDlgCtrlID();
        mi.itemID = uint32_t(i);
        mi.itemHeight = uint32_t(LineHeight(GetFont()));
        if (Window* p = GetParent()) p->Send(WM_MEASUREITEM, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&mi));
        return std::clamp(int(mi.itemHeight), 1, 255);
    }
    void SetEditText(std::u16string_view t, Window* e) {
        // WM_SETTEXT needs a zero-terminated string, which a view does not promise, so the text is
        // copied first.
        std::u16string s(t);
        settingText_ = true;
        e->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
        settingText_ = false;
    }
    // Sets the index, copies the item's text into the edit field and selects it whole. It sends no
    // CBN_SELCHANGE; Picked, Step and the WM_CHAR case add that themselves because they act for
    // the user.
    void Select(int i) {
        cur = i;
        if (Window* e = Edit()) {
            SetEditText(list.Valid(i) ? std::u16string_view(list.items[size_t(i)].text) : std::u16string_view(), e);
            e->Send(EM_SETSEL, 0, -1);
        }
        Changed();
    }
    void Changed() {
        Invalidate(true);
        // A hidden list waiting for kMsgDropGone may still exist, so drop_ being set does not mean
        // that the list is open.
        if (drop_ && drop_->IsWindow()) drop_->Invalidate(true);
    }
    void Step(int delta) {
        int n = list.Count();
        if (n == 0) return;
        // Without a current item either direction goes to row 0. At the ends the clamp gives cur
        // back, and the next line then returns without a notice.
        int to = cur < 0 ? 0 : std::clamp(cur + delta, 0, n - 1);
        if (to == cur) return;
        Select(to);
        NotifyCommand(CBN_SELCHANGE);
    }
    // Returns true when the key is used up. It is reached from WM_KEYDOWN and from kMsgComboKey,
    // so keys work the same with or without an edit field.
    bool Key(uint32_t vk) {
        bool alt = GetKeyState(VK_MENU) < 0;
        switch (vk) {
            // The function key codes are consecutive, so this is F4, which opens or closes the
            // list.
            case VK_F1 + 3:
                if (dropped_)
                    CloseUp(true);
                else
                    DropDown();
                return true;
            case VK_UP:
            case VK_DOWN:
                if (alt && vk == VK_DOWN) {
                    if (!dropped_) DropDown();
                    return true;
                }
                Step(vk == VK_UP ? -1 : 1);
                return true;
            case VK_RETURN:
                // A closed list leaves Return and Escape unused, so they go on to the normal
                // handling.
                if (!dropped_) return false;
                CloseUp(true);
                return true;
            case VK_ESCAPE:
                if (!dropped_) return false;
                CloseUp(false);
                return true;
            default: return false;
        }
    }
    void DropDown() {
        if (dropped_ || !IsWindow()) return;
        uint32_t h = Handle();
        NotifyCommand(CBN_DROPDOWN);  // the owner may fill the list now
        // The notice above may also have destroyed the box, so nothing of it is touched before
        // this check. The item count and cur are read only afterwards, so they include what the
        // owner just added.
        if (!Window::FromHandle(h)) return;
        Rect wr = GetWindowRect();
        // Whole items only. The list has no scroll bar, so it shows every item (beyond the template's height)
        // as long as the screen below has room; what does not fit is reached with the keys, the list
        // following the chosen item.
        const int n = std::max(1, list.Count());
        // The rows that fit between the box and the bottom of the screen, less 2 pixels for the
        // border. A screen of 768 with the box ending at 500 and 13-pixel rows gives 266 / 13 =
        // 20.
        const int room = std::max(1, (GetSystemMetrics(SM_CYSCREEN) - wr.bottom - 2) / std::max(1, itemHeight));
        const int rows = std::min(n, room);
        const int height = rows * itemHeight + 2;
        drop_ = std::make_unique<DropList>(this);
        drop_->hot = cur;
        drop_->rows = rows;
        // Starts with the current item in the bottom row if it would otherwise be out of view:
        // with 20 rows and cur 25, first is 6 and rows 6 to 25 show.
        drop_->first = cur >= rows ? cur - rows + 1 : 0;
        CreateParams cp;
        cp.style = WS_POPUP | WS_BORDER;
        cp.exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
        cp.rect = {wr.left, wr.bottom, wr.right, wr.bottom + height};
        cp.owner = GetTopLevel();
        if (!drop_->Create(cp)) {
            drop_.reset();
            return;
        }
        // Set only once the window exists, so a failed creation leaves the box closed and a later
        // attempt can start afresh.
        dropped_ = true;
        // Shown without activation, so the focus and the keys stay with the combo box; the capture
        // then brings in clicks outside the list as well.
        drop_->Show(SW_SHOWNA);
        drop_->SetCapture();
        Invalidate(true);
    }

    // Outlives the open state: from CloseUp until kMsgDropGone it holds a hidden window. Ask
    // dropped_ whether the list is down.
    std::unique_ptr<DropList> drop_;
    bool dropped_ = false;
    int dropHeight_ = 100;
    uint32_t editHandle_ = 0;
    Window* edit_ = nullptr;
    bool settingText_ = false;
};

LRESULT DropList::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    ComboBoxControl* c = combo_;
    // Gives -2 outside the window and -1 inside it where no item lies, so a press outside can
    // close the list while one on blank space does not. The 1 taken from y is the top border.
    auto indexAt = [&](Point p) {
        if (!GetClientRect().Contains(p)) return -2;
        int i = first + (p.y - 1) / std::max(1, c->itemHeight);
        return c->list.Valid(i) ? i : -1;
    };
    switch (msg) {
        case WM_PAINT: {
            PaintStruct ps;
            DeviceContext dc = BeginPaint(&ps);
            Rect rc = GetClientRect();
            dc.SelectFont(c->GetFont());
            // DrawPlainItem reads this colour back for rows that are not selected.
            dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
            dc.FillRect(rc, GetSysColorBrush(COLOR_WINDOW));
            dc.FrameRect(rc, GetSysColorBrush(COLOR_WINDOWFRAME));
            // Shifts the view just enough to show the hot row: with 8 rows and first 0, a hot row
            // of 10 gives first 3.
            if (hot >= 0 && hot < first) first = hot;
            if (hot >= first + rows) first = hot - rows + 1;
            for (int i = first; i < c->list.Count(); ++i) {
                // Rows lie inside the one-pixel frame, which is why DropDown adds 2 to the height.
                // With 13-pixel rows the second one spans 14 to 27.
                Rect r{1, 1 + (i - first) * c->itemHeight, rc.right - 1, 1 + (i - first + 1) * c->itemHeight};
                if (r.top >= rc.bottom) break;
                c->DrawItemIn(dc, i, r, i == hot, false);
            }
            EndPaint(ps);
            return 0;
        }
        // Reports the background as done, since WM_PAINT fills the whole area; erasing first would
        // flicker.
        case WM_ERASEBKGND: return 1;
        case WM_ACTIVATE:
        case WM_SETFOCUS: return 0;       // the focus stays in the combo box
        case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
        case WM_MOUSEMOVE: {
            int i = indexAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            // Leaving the list keeps the last hot row, because both negative results fail the
            // first test.
            if (i >= 0 && i != hot) {
                hot = i;
                Invalidate(true);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            int i = indexAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            // The release of the click that opened the list lands outside it and is ignored here,
            // so the list stays open; pressing the button, dragging onto a row and releasing
            // chooses that row.
            if (i >= 0) c->Picked(i);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            // A click outside the list closes it without a choice.
            if (indexAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) == -2) c->CloseUp(false);
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (GetCapture() != this && IsWindow()) {
                // Closing is left to the combo box; losing the mouse to someone else cancels.
            }
            return 0;
        default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace

// The control classes are local to this source file, so these two functions are how other code
// gets them, owned by the caller and seen only as Control.
std::unique_ptr<Control> MakeListBox() { return std::make_unique<ListBoxControl>(); }
std::unique_ptr<Control> MakeComboBox() { return std::make_unique<ComboBoxControl>(); }

}  // namespace platform::gui::detail
