// The list view: items kept in a vector, drawn whole on every paint through a device context.
// Notices go to the parent; after each one the control checks that it and the item still exist, since
// handlers delete items or close dialogs from inside them.
#include "platform/gui/listview.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "ctl_util.h"

namespace platform::gui {
using namespace detail;

namespace {
// The narrowest icon cell; IconCellWidth widens it when the normal images are large.
constexpr int kIconCellWidth = 75;
// Free space left and right of the text in headings and sub-items. InsertColumn and SetColumnWidth
// add it twice when they measure, so that a column sized to its text can draw that text without an
// ellipsis.
constexpr int kTextPad = 6;
}  // namespace

// All three colours are read from the system once, at construction; a later change of the system
// colours does not reach them unless the setters are called.
ListView::ListView()
    : textColor_(GetSysColor(COLOR_WINDOWTEXT)), textBk_(GetSysColor(COLOR_WINDOW)), bk_(GetSysColor(COLOR_WINDOW)) {}
ListView::~ListView() = default;

// ---- Columns ----

int ListView::InsertColumn(int col, std::u16string_view heading, int format, int width) {
    // A negative position fails, while one past the end is pulled back to append: with 3 columns,
    // asking for 10 inserts at 3 and returns 3.
    if (col < 0) return -1;
    col = std::min(col, int(columns_.size()));
    Column c;
    c.text = std::u16string(heading);
    c.fmt = format;
    // A negative width means "fit the heading": a heading measuring 40 gives 40 + 2 * 6 = 52.
    c.width = width < 0 ? TextWidth(GetFont(), heading) + 2 * kTextPad : width;
    columns_.insert(columns_.begin() + col, c);
    // Sub-item texts move with their columns (column 0 stays the item's own text).
    if (col > 0)
        for (Item& it : items_)
            if (int(it.texts.size()) > col) it.texts.insert(it.texts.begin() + col, std::u16string());
    Invalidate();
    return col;
}

bool ListView::DeleteColumn(int col) {
    if (col < 0 || col >= int(columns_.size())) return false;
    columns_.erase(columns_.begin() + col);
    // The texts behind the deleted column move down by one with their columns. A row that stores
    // fewer texts needs no change, since a missing text reads as empty.
    if (col > 0)
        for (Item& it : items_)
            if (int(it.texts.size()) > col) it.texts.erase(it.texts.begin() + col);
    Invalidate();
    return true;
}

int ListView::GetColumnWidth(int col) const {
    // Outside the report view a control without columns still answers for column 0, with the whole
    // client width.
    if (View() != LVS_REPORT && col == 0 && columns_.empty()) return GetClientRect().Width();
    return col >= 0 && col < int(columns_.size()) ? columns_[size_t(col)].width : 0;
}

bool ListView::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= int(columns_.size())) return false;
    // The two autosize values measure what is there now and store a plain number, so texts set
    // later do not widen the column by themselves. With a widest text of 80 and small images 16
    // wide, column 0 gets 80 + 18 + 12 = 110.
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        int w = 0;
        for (const Item& it : items_)
            if (col < int(it.texts.size())) w = std::max(w, TextWidth(GetFont(), it.texts[size_t(col)]));
        // Column 0 shares its width with the small image, so the image and its gap must be added
        // or the text would be cut.
        if (col == 0 && small_) w += small_.GetImageSize().cx + 2;
        w += 2 * kTextPad;
        if (width == LVSCW_AUTOSIZE_USEHEADER)
            w = std::max(w, TextWidth(GetFont(), columns_[size_t(col)].text) + 2 * kTextPad);
        width = w;
    }
    // Any other negative width ends as 0. The column then stays in the vector and can be pulled
    // open again at its divider.
    columns_[size_t(col)].width = std::max(0, width);
    Invalidate();
    return true;
}

std::u16string ListView::GetColumnText(int col) const {
    return col >= 0 && col < int(columns_.size()) ? columns_[size_t(col)].text : std::u16string();
}

// ---- Items ----

int ListView::InsertItem(int index, std::u16string_view text, int image) {
    // Wraps the arguments in an LVITEM so that both ways of inserting share one path. The local
    // copy is needed because pszText takes a writable pointer, and it has to live until the inner
    // call returns.
    LVITEM it;
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = index;
    std::u16string t(text);
    it.pszText = t.data();
    it.iImage = image;
    return InsertItem(it);
}

// Inserts a row, tells the parent, and then applies focus and selection as an ordinary state
// change. The returned index is the place the item got, which in a sorted list can differ from
// iItem.
int ListView::InsertItem(const LVITEM& in) {
    if (in.iItem < 0 || in.iSubItem != 0) return -1;
    Item it;
    // Each item starts with one text, even without LVIF_TEXT. The drawing, measuring and sorting
    // code reads texts[0] without a check, so this entry must exist for the item's whole life; the
    // column code for that reason leaves index 0 alone.
    it.texts.emplace_back(in.mask & LVIF_TEXT ? FromBuffer(in.pszText) : std::u16string());
    if (in.mask & LVIF_IMAGE) it.image = in.iImage;
    if (in.mask & LVIF_PARAM) it.data = in.lParam;
    // Focus and selection are held back here and set after the insertion through SetItemState,
    // which sends the change notices and takes the focus from the item that had it.
    if (in.mask & LVIF_STATE) it.state = in.state & in.stateMask & ~uint32_t(LVIS_FOCUSED | LVIS_SELECTED);
    int at = std::min(in.iItem, int(items_.size()));
    // A sorting style overrides the asked position. The scan stops at the first item that belongs
    // after the new one, so equal texts keep their order of insertion: "b" put into "a", "b", "c"
    // lands at 2. It relies on the existing items being in order already. With both styles set,
    // descending wins.
    if (GetStyle() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        bool desc = GetStyle() & LVS_SORTDESCENDING;
        at = 0;
        while (at < int(items_.size())) {
            int c = CompareNoCase(items_[size_t(at)].texts[0], it.texts[0]);
            if (desc ? c < 0 : c > 0) break;
            ++at;
        }
    }
    items_.insert(items_.begin() + at, std::move(it));
    // The mark is an index, so it has to follow its item when a row is put in at or before it.
    if (mark_ >= at) ++mark_;
    NMLISTVIEW nm;
    nm.iItem = at;
    NotifyParent(nm.hdr, LVN_INSERTITEM);
    // The parent may have closed the control or removed items while handling LVN_INSERTITEM, hence
    // the new look at the window and the count before the state is set.
    if (IsWindow() && (in.mask & LVIF_STATE) && (in.stateMask & (LVIS_FOCUSED | LVIS_SELECTED)) &&
        at < int(items_.size()))
        SetItemState(at, in.state, in.stateMask & (LVIS_FOCUSED | LVIS_SELECTED));
    Invalidate();
    return at;
}

// The parent is told first, while the item and its data still exist, so that it can release what
// lParam stands for. Only then is the row erased and the stored indices put right.
bool ListView::DeleteItem(int index) {
    if (index < 0 || index >= int(items_.size())) return false;
    NMLISTVIEW nm;
    nm.iItem = index;
    nm.lParam = items_[size_t(index)].data;
    NotifyParent(nm.hdr, LVN_DELETEITEM);
    // The handler may have deleted items itself, so the index is checked again before the erase.
    if (index >= int(items_.size())) return false;
    items_.erase(items_.begin() + index);
    // The mark is dropped with its own item and moves down when an earlier one goes: mark 5
    // becomes 4 after item 2 is deleted.
    if (mark_ == index)
        mark_ = -1;
    else if (mark_ > index)
        --mark_;
    // Keeps the first shown index inside the list when the tail is removed; an empty list goes
    // back to 0.
    if (top_ > 0 && top_ >= int(items_.size())) top_ = std::max(0, int(items_.size()) - 1);
    // A remembered press would now name another row, so it is forgotten and a mouse move can no
    // longer start a drag from it.
    pressed_ = -1;
    Invalidate();
    return true;
}

bool ListView::DeleteAllItems() {
    NMLISTVIEW nm;
    nm.iItem = -1;
    // A non-zero answer asks for no LVN_DELETEITEM per item.
    bool each = NotifyParent(nm.hdr, LVN_DELETEALLITEMS) == 0;
    // The items stay in the vector while their notices go out, from last to first, so a handler
    // can still read them. The upper bound is tested on each round because a handler may shorten
    // the list.
    if (each)
        for (int i = int(items_.size()) - 1; i >= 0 && i < int(items_.size()); --i) {
            NMLISTVIEW d;
            d.iItem = i;
            d.lParam = items_[size_t(i)].data;
            NotifyParent(d.hdr, LVN_DELETEITEM);
        }
    items_.clear();
    mark_ = -1;
    top_ = 0;
    pressed_ = -1;
    Invalidate();
    return true;
}

// Writes the fields named by the mask. Image, data and state belong to the row, so they are taken
// only when iSubItem is 0; text can go to any sub-item.
bool ListView::SetItem(const LVITEM& in) {
    if (in.iItem < 0 || in.iItem >= int(items_.size()) || in.iSubItem < 0) return false;
    Item& it = items_[size_t(in.iItem)];
    if (in.mask & LVIF_TEXT) {
        // The texts grow on demand: setting sub-item 3 of a row with one text creates 1 and 2 as
        // empty strings.
        if (int(it.texts.size()) <= in.iSubItem) it.texts.resize(size_t(in.iSubItem) + 1);
        it.texts[size_t(in.iSubItem)] = FromBuffer(in.pszText);
    }
    if (in.iSubItem == 0) {
        if (in.mask & LVIF_IMAGE) it.image = in.iImage;
        if (in.mask & LVIF_PARAM) it.data = in.lParam;
    }
    Invalidate();
    // State goes last and through SetItemState, because its notices can run handlers that change
    // the items; the reference "it" must not be used after this point. The result is then that of
    // the state change, so a veto returns false although the text, image and data were stored.
    if (in.iSubItem == 0 && (in.mask & LVIF_STATE)) return SetItemState(in.iItem, in.state, in.stateMask);
    return true;
}

// Fills in the fields the mask asks for. A sub-item without stored text gives an empty string,
// while an index outside the list fails and leaves the structure as it was.
bool ListView::GetItem(LVITEM* out) const {
    if (!out || out->iItem < 0 || out->iItem >= int(items_.size()) || out->iSubItem < 0) return false;
    const Item& it = items_[size_t(out->iItem)];
    if (out->mask & LVIF_TEXT)
        CopyOut(out->iSubItem < int(it.texts.size()) ? std::u16string_view(it.texts[size_t(out->iSubItem)]) : u"",
                out->pszText, out->cchTextMax);
    if (out->mask & LVIF_IMAGE) out->iImage = it.image;
    if (out->mask & LVIF_PARAM) out->lParam = it.data;
    // Only the bits in stateMask are reported; with a mask of 0 the state reads as 0 whatever the
    // item holds.
    if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
    return true;
}

bool ListView::SetItemText(int index, int subItem, std::u16string_view text) {
    LVITEM it;
    it.mask = LVIF_TEXT;
    it.iItem = index;
    it.iSubItem = subItem;
    std::u16string t(text);
    it.pszText = t.data();
    return SetItem(it);
}

std::u16string ListView::GetItemText(int index, int subItem) const {
    if (index < 0 || index >= int(items_.size()) || subItem < 0) return {};
    const Item& it = items_[size_t(index)];
    return subItem < int(it.texts.size()) ? it.texts[size_t(subItem)] : std::u16string();
}

bool ListView::SetItemData(int index, LPARAM data) {
    if (index < 0 || index >= int(items_.size())) return false;
    items_[size_t(index)].data = data;
    return true;
}

// An index outside the list gives 0, which cannot be told from an item whose data is 0.
LPARAM ListView::GetItemData(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].data : 0;
}

bool ListView::SetItemImage(int index, int image) {
    if (index < 0 || index >= int(items_.size())) return false;
    items_[size_t(index)].image = image;
    Invalidate();
    return true;
}

int ListView::GetItemImage(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].image : -1;
}

// The one place where a state of an existing item is written; clicks, keys and SetItemState all
// come through here. Bits outside the mask keep their value: old selected, state focused and mask
// focused gives selected and focused. It returns false for a bad index, a veto, or a control or
// item that went away during the notices.
bool ListView::ChangeState(int index, uint32_t state, uint32_t mask, Point action) {
    if (index < 0 || index >= int(items_.size())) return false;
    uint32_t old = items_[size_t(index)].state;
    uint32_t now = (old & ~mask) | (state & mask);
    // A change that alters nothing counts as success and sends no notices, which keeps repeated
    // calls quiet.
    if (now == old) return true;
    // The state change told before (a non-zero answer vetoes it) and after.
    auto notify = [&](uint32_t code) {
        NMLISTVIEW nm{.hdr = {},
                      .iItem = index,
                      .uNewState = now,
                      .uOldState = old,
                      .uChanged = LVIF_STATE,
                      .ptAction = action,
                      .lParam = items_[size_t(index)].data};
        return NotifyParent(nm.hdr, code);
    };
    if (notify(LVN_ITEMCHANGING) != 0) return false;
    if (!IsWindow() || index >= int(items_.size())) return false;
    // One focused item at most; in single selection one selected item at most.
    if (now & LVIS_FOCUSED)
        for (int i = 0; i < int(items_.size()); ++i)
            if (i != index && (items_[size_t(i)].state & LVIS_FOCUSED)) ChangeState(i, 0, LVIS_FOCUSED, action);
    if ((now & LVIS_SELECTED) && (GetStyle() & LVS_SINGLESEL))
        for (int i = 0; i < int(items_.size()); ++i)
            if (i != index && (items_[size_t(i)].state & LVIS_SELECTED)) ChangeState(i, 0, LVIS_SELECTED, action);
    if (!IsWindow() || index >= int(items_.size())) return false;
    // Handlers run by the notices above may have changed this item's state, so the new value is
    // built afresh from what is stored now. Using the earlier one would undo their change.
    old = items_[size_t(index)].state;
    now = (old & ~mask) | (state & mask);
    items_[size_t(index)].state = now;
    Invalidate();
    notify(LVN_ITEMCHANGED);
    return true;
}

// Index -1 stands for all items. Selecting a single item also makes it the mark from which a Shift
// click extends; the form for all items leaves the mark alone.
bool ListView::SetItemState(int index, uint32_t state, uint32_t mask) {
    if (index == -1) {
        bool ok = true;
        // ChangeState stands before "&& ok" so that one failure does not stop the remaining items
        // from being changed.
        for (int i = 0; i < int(items_.size()); ++i) ok = ChangeState(i, state, mask, {}) && ok;
        return ok;
    }
    bool ok = ChangeState(index, state, mask, {});
    if (ok && (mask & state & LVIS_SELECTED)) mark_ = index;
    return ok;
}

uint32_t ListView::GetItemState(int index, uint32_t mask) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].state & mask : 0;
}

// Finds the nearest item after start, or before it with LVNI_ABOVE, that has all the wanted
// states. The start itself is left out, so -1 searches from the first item. Without focus or
// selection flags any item matches. "Above" goes by index, in the icon view too.
int ListView::GetNextItem(int start, uint32_t flags) const {
    int n = int(items_.size());
    uint32_t want = flags & (LVNI_FOCUSED | LVNI_SELECTED);
    auto ok = [&](int i) { return (items_[size_t(i)].state & want) == want; };
    if (flags & LVNI_ABOVE) {
        for (int i = std::min(start, n) - 1; i >= 0; --i)
            if (ok(i)) return i;
        return -1;
    }
    for (int i = std::max(start + 1, 0); i < n; ++i)
        if (ok(i)) return i;
    return -1;
}

int ListView::GetSelectedCount() const {
    return int(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.state & LVIS_SELECTED; }));
}

// Returns the former mark. An index outside the list clears the mark to -1 and is not treated as
// an error.
int ListView::SetSelectionMark(int index) {
    int old = mark_;
    mark_ = index >= -1 && index < int(items_.size()) ? index : -1;
    return old;
}

bool ListView::SortItems(PFNLVCOMPARE compare, LPARAM lParamSort) {
    if (!compare) return false;
    return SortItems([&](LPARAM a, LPARAM b) { return compare(a, b, lParamSort); });
}

// Sorts a list of indices first and then moves the items into that order, so that the mark can be
// carried over. The callback sees the items' data and not their positions; state, texts and image
// travel inside the item.
bool ListView::SortItems(const std::function<int(LPARAM, LPARAM)>& compare) {
    if (!compare) return false;
    int markAt = mark_;
    std::vector<size_t> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so items the callback calls equal keep their order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return compare(items_[a].data, items_[b].data) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // Compared with the saved mark, because mark_ is overwritten in this loop. With order 2,
        // 0, 1 and mark 0 the mark becomes 1 at the second step; testing mark_ itself would match
        // again at the third and end at 2.
        if (int(order[i]) == markAt) mark_ = int(i);
        sorted.push_back(std::move(items_[order[i]]));
    }
    items_ = std::move(sorted);
    Invalidate();
    return true;
}

// ---- Look ----

ImageList ListView::SetImageList(const ImageList& list, int which) {
    ImageList* slot = which == LVSIL_NORMAL  ? &normal_
                      : which == LVSIL_SMALL ? &small_
                      : which == LVSIL_STATE ? &state_
                                             : nullptr;
    if (!slot) return {};
    ImageList old = *slot;
    *slot = list;
    Invalidate();
    return old;
}

ImageList ListView::GetImageList(int which) const {
    return which == LVSIL_NORMAL  ? normal_
           : which == LVSIL_SMALL ? small_
           : which == LVSIL_STATE ? state_
                                  : ImageList();
}

COLORREF ListView::SetTextColor(COLORREF c) { return ReplaceLook(*this, textColor_, c); }
COLORREF ListView::SetTextBkColor(COLORREF c) { return ReplaceLook(*this, textBk_, c); }
COLORREF ListView::SetBkColor(COLORREF c) { return ReplaceLook(*this, bk_, c); }
uint32_t ListView::SetExtendedStyle(uint32_t ex) { return ReplaceLook(*this, exStyle_, ex); }

// ---- Geometry ----

int ListView::TextHeight() const { return FontHeight(GetFont()); }

// This is 0 without a heading row, so the other geometry code can add it without asking for the
// view.
int ListView::GetHeaderHeight() const {
    if (View() != LVS_REPORT || (GetStyle() & LVS_NOCOLUMNHEADER)) return 0;
    return TextHeight() + 6;
}

// The higher of text and small image, with a little space: a text height of 13 and images of 16
// give max(15, 17) = 17.
int ListView::GetRowHeight() const {
    int h = TextHeight() + 2;
    if (small_) h = std::max(h, small_.GetImageSize().cy + 1);
    return h;
}

int ListView::IconCellWidth() const {
    int w = kIconCellWidth;
    if (normal_) w = std::max(w, normal_.GetImageSize().cx + 12);
    return w;
}

// Room for the icon and two lines of label. A 32 high icon and a text height of 13 give 32 + 6 +
// 26 + 6 = 70. GetItemRect places icon and label inside this height, so the two must be changed
// together.
int ListView::IconCellHeight() const {
    int icon = normal_ ? normal_.GetImageSize().cy : 32;
    return icon + 6 + 2 * TextHeight() + 6;
}

// Room for the scroll bar is always kept in the icon view, so that the grid does not depend on it.
int ListView::IconColumns() const {
    // At least one column, even in a very narrow window, since callers divide by this number.
    return std::max(1, (GetClientRect().Width() - VScrollBar::kWidth) / IconCellWidth());
}

int ListView::ColumnsWidth() const {
    int w = 0;
    if (View() == LVS_REPORT)
        for (const Column& c : columns_) w += c.width;
    return w;
}

// Whether the columns need the bottom bar: wider than the view, or than the view beside the right bar that
// the rows need once the bottom bar takes its height.
bool ListView::HBarShown() const {
    // Works from sizes alone and does not ask Bar(), because Bar() itself calls this method and
    // the two would call each other without end.
    if (View() != LVS_REPORT) return false;
    const Rect c = GetClientRect();
    const int edge = (GetExStyle() & WS_EX_CLIENTEDGE) ? 4 : 0;
    const int width = ColumnsWidth(), inner = c.Width() - edge;
    // In a very low window the bottom bar is left out, so that it does not take the little height
    // there is from the rows.
    if (c.Height() - edge < 3 * VScrollBar::kWidth) return false;
    auto rowsFit = [&](int height) {
        return int(items_.size()) <= std::max(1, (height - GetHeaderHeight()) / GetRowHeight());
    };
    if (width > inner) return true;
    // Columns that fit on their own may still not fit beside the right bar. If the inside is 300
    // wide, the bar 16 and the columns 290, the bottom bar appears only when the rows overflow, as
    // 290 is more than 284.
    return !rowsFit(c.Height()) && width > inner - VScrollBar::kWidth;
}

// Builds the bottom bar from the current sizes on each call; what lasts between calls is scrollX_
// and hbarDrag_. A change of size or columns thus needs no update step.
VScrollBar ListView::HBar() const {
    VScrollBar b;
    if (!HBarShown()) return b;
    const bool right = Bar().Visible();
    b.PlaceBottom(*this, right ? VScrollBar::kWidth : 0);
    b.total = ColumnsWidth();
    b.page = std::max(1, b.rc.right);  // the columns start at the client edge, under the frame
    // The clamp is done on reading, so scrollX_ may stay too large after a column shrinks or the
    // window grows. Total and page must be set before this line, because MaxPos depends on them.
    b.pos = std::clamp(scrollX_, 0, b.MaxPos());
    b.line = 16;
    b.Resume(hbarDrag_);
    return b;
}

int ListView::ScrollX() const { return HBar().pos; }

// The right bar counts in rows, and in the icon view in rows of the grid, while top_ is an item
// index. Whoever takes a position from the bar must multiply it by the step.
VScrollBar ListView::Bar() const {
    VScrollBar b;
    Rect c = GetClientRect();
    int step = View() == LVS_ICON ? IconColumns() : 1;
    int rowsPerPage = View() == LVS_ICON ? std::max(1, c.Height() / IconCellHeight()) : VisibleRows();
    // Rounded up so that a last, partly filled grid row counts: 10 items in 4 columns give (10 +
    // 3) / 4 = 3.
    b.total = (int(items_.size()) + step - 1) / step;
    b.page = rowsPerPage;
    b.pos = top_ / step;
    b.Place(*this, GetHeaderHeight());
    // Ends above the bottom bar, which leaves the corner that Paint fills.
    if (HBarShown()) b.rc.bottom -= VScrollBar::kWidth;
    b.Resume(barDrag_);
    return b;
}

// Offers the press to the bottom bar and then to the right one. True means a bar took it, and the
// caller must not treat it as a click on an item.
bool ListView::OnBarPress(Point pt) {
    int pos = 0;
    if (PressViewBar(*this, HBar(), pt, hbarDrag_, &pos)) {
        scrollX_ = pos;
        Invalidate();
        return true;
    }
    if (!PressViewBar(*this, Bar(), pt, barDrag_, &pos)) return false;
    top_ = pos * (View() == LVS_ICON ? IconColumns() : 1);
    Invalidate();
    return true;
}

// In the icon view this is the number of items on a page, not of grid rows: 2 rows of 4 give 8.
// EnsureVisible and the page keys count in items and depend on that. It is at least 1.
int ListView::VisibleRows() const {
    Rect c = GetClientRect();
    if (View() == LVS_ICON) return std::max(1, c.Height() / IconCellHeight()) * IconColumns();
    const int bottomBar = HBarShown() ? VScrollBar::kWidth : 0;
    return std::max(1, (c.Height() - GetHeaderHeight() - bottomBar) / GetRowHeight());
}

Rect ListView::ItemBounds(int index) const {
    if (View() == LVS_ICON) {
        int cols = IconColumns();
        int pos = index - top_;
        // Rounds down for items above the first shown one as well, where plain division would
        // round towards zero. With 4 columns, position -1 gives (-1 - 4 + 1) / 4 = -1 and column
        // 3, the last cell of the row above.
        int row = pos >= 0 ? pos / cols : (pos - cols + 1) / cols;
        int col = pos - row * cols;
        int x = col * IconCellWidth(), y = row * IconCellHeight();
        return {x, y, x + IconCellWidth(), y + IconCellHeight()};
    }
    int y = GetHeaderHeight() + (index - top_) * GetRowHeight();
    if (View() == LVS_REPORT) {
        const int left = -ScrollX();
        // A report row is as wide as its columns and not as the window, so the space to the right
        // of the last column belongs to no item.
        return {left, y, left + ColumnsWidth(), y + GetRowHeight()};
    }
    int w = GetClientRect().Width() - (Bar().Visible() ? VScrollBar::kWidth : 0);
    return {0, y, w, y + GetRowHeight()};
}

// Cuts the item's bounds into icon, label or selection part; an unknown code gives the whole
// bounds. The item may be scrolled out of view, in which case the rectangle lies outside the
// client area.
bool ListView::GetItemRect(int index, Rect* rc, int code) const {
    if (!rc || index < 0 || index >= int(items_.size())) return false;
    Rect b = ItemBounds(index);
    if (View() == LVS_ICON) {
        Size is = normal_ ? normal_.GetImageSize() : Size{32, 32};
        Rect icon{b.left + (b.Width() - is.cx) / 2, b.top + 2, b.left + (b.Width() + is.cx) / 2, b.top + 2 + is.cy};
        Rect label{b.left + 2, icon.bottom + 2, b.right - 2, b.bottom - 2};
        *rc = code == LVIR_ICON ? icon : code == LVIR_LABEL ? label : b;
        return true;
    }
    int iw = small_ ? small_.GetImageSize().cx : 0;
    int col0 = View() == LVS_REPORT ? (columns_.empty() ? 0 : columns_[0].width) : b.Width();
    Rect icon{b.left + 2, b.top, b.left + 2 + iw, b.bottom};
    int lw = TextWidth(GetFont(), items_[size_t(index)].texts[0]) + 4;
    Rect label{icon.right + 2, b.top, std::min(b.left + col0, icon.right + 2 + lw), b.bottom};
    // A report without columns has nowhere to show text, so the label shrinks to no width.
    if (View() == LVS_REPORT && columns_.empty()) label.right = label.left;
    switch (code) {
        case LVIR_ICON: *rc = icon; break;
        // In the report view the label takes the rest of column 0, however short its text; the
        // selection bounds below end with the text.
        case LVIR_LABEL: *rc = {label.left, b.top, b.left + col0, b.bottom}; break;
        case LVIR_SELECTBOUNDS:
            *rc = (exStyle_ & LVS_EX_FULLROWSELECT) ? b : Rect{icon.left, b.top, label.right, b.bottom};
            break;
        default: *rc = b; break;
    }
    return true;
}

// Finds the row, the column and the part under the point. The answer goes into info, and the
// return value is the item index or -1. Over the heading it finds nothing, as the rows start below
// it.
int ListView::SubItemHitTest(LVHITTESTINFO* info) const {
    if (!info) return -1;
    info->flags = 0;
    info->iItem = -1;
    info->iSubItem = 0;
    Rect c = GetClientRect();
    Point p = info->pt;
    info->flags = HitOutside(*this, p, {LVHT_ABOVE, LVHT_BELOW, LVHT_TOLEFT, LVHT_TORIGHT});
    if (info->flags) return -1;
    // The bars lie over the rows, so they are asked first; otherwise a point on a bar would report
    // the item beneath.
    for (const VScrollBar& bar : {Bar(), HBar()})
        if (bar.Visible() && bar.rc.Contains(p)) {
            info->flags = LVHT_NOWHERE;
            return -1;
        }
    for (int i = top_; i < int(items_.size()); ++i) {
        Rect b = ItemBounds(i);
        if (b.top >= c.bottom) break;
        if (!b.Contains(p)) continue;
        Rect icon, label;
        GetItemRect(i, &icon, LVIR_ICON);
        GetItemRect(i, &label, LVIR_LABEL);
        if (View() == LVS_REPORT) {
            int x = b.left;
            for (int col = 0; col < int(columns_.size()); ++col) {
                // The range is half open, so a point on a border belongs to the right-hand column
                // and a column 0 wide is not hit.
                if (p.x >= x && p.x < x + columns_[size_t(col)].width) info->iSubItem = col;
                x += columns_[size_t(col)].width;
            }
        }
        if (icon.Contains(p))
            info->flags = LVHT_ONITEMICON;
        else if (View() == LVS_REPORT || label.Contains(p))
            info->flags = LVHT_ONITEMLABEL;
        else
            continue;
        info->iItem = i;
        return i;
    }
    info->flags = LVHT_NOWHERE;
    return -1;
}

// Runs the full test and then sets the column to 0, for callers that want the row alone.
int ListView::HitTest(LVHITTESTINFO* info) const {
    int r = SubItemHitTest(info);
    if (info) info->iSubItem = 0;
    return r;
}

int ListView::HitTest(Point pt, uint32_t* flags) const { return HitTestAt<LVHITTESTINFO>(*this, pt, flags); }

// Scrolls no further than needed: up, the item becomes part of the first row; down, part of the
// last.
bool ListView::EnsureVisible(int index) {
    if (index < 0 || index >= int(items_.size())) return false;
    int rows = VisibleRows();
    int step = View() == LVS_ICON ? IconColumns() : 1;
    if (index < top_)
        top_ = index - index % step;
    else if (index >= top_ + rows)
        top_ = std::max(0, (index - rows + step) / step * step);
    Invalidate();
    return true;
}

// ---- Painting ----

void ListView::Paint(DeviceContext& dc) {
    Rect client = GetClientRect();
    dc.FillRect(client, Brush::CreateSolid(bk_));
    dc.SelectFont(UsableFont(GetFont()));
    dc.SetBkMode(TRANSPARENT);
    bool focused = Window::GetFocus() == this;
    // Without the focus the selection is hidden unless the style keeps it; it is then drawn in the
    // button colour with the normal text colour.
    bool showSel = focused || (GetStyle() & LVS_SHOWSELALWAYS);
    int hh = GetHeaderHeight();
    const int scrollX = ScrollX();
    if (hh) {
        int x = -scrollX;
        for (const Column& c : columns_) {
            Rect r{x, 0, x + c.width, hh};
            dc.FillRect(r, GetSysColorBrush(COLOR_BTNFACE));
            dc.Draw3dRect(r, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
            Rect t{r.left + kTextPad, r.top, r.right - kTextPad, r.bottom};
            dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
            uint32_t align = c.fmt == LVCFMT_RIGHT ? DT_RIGHT : c.fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
            dc.DrawText(c.text, &t, align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
            x += c.width;
        }
        // Carries the heading's background on from the last column to the right edge.
        if (x < client.right) dc.FillRect({x, 0, client.right, hh}, GetSysColorBrush(COLOR_BTNFACE));
    }
    int saved = dc.SaveDC();
    // Rows may not draw over the heading. The clip is undone before the bars and the frame are
    // drawn, as the frame goes round the whole control.
    dc.IntersectClipRect({0, hh, client.right, client.bottom});
    const ImageList& images = View() == LVS_ICON ? normal_ : small_;
    for (int i = top_; i < int(items_.size()); ++i) {
        Rect b = ItemBounds(i);
        if (b.top >= client.bottom) break;
        const Item& it = items_[size_t(i)];
        bool sel = (it.state & LVIS_SELECTED) && showSel;
        COLORREF selBk = focused ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
        COLORREF selText = focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor_;
        Rect icon, label;
        GetItemRect(i, &icon, LVIR_ICON);
        GetItemRect(i, &label, LVIR_LABEL);
        if (it.image >= 0 && images)
            images.Draw(dc, it.image, icon.TopLeft(), sel && focused ? ILD_SELECTED : ILD_NORMAL);
        if (View() == LVS_ICON) {
            Rect calc = label;
            // DT_CALCRECT draws nothing and shrinks calc to the wrapped text. The text is then
            // centred by that size, and the background fits it closely: 40 wide in a label of 71
            // runs from 15 to 55.
            dc.DrawText(it.texts[0], &calc, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
            Rect t{label.left + (label.Width() - calc.Width()) / 2, label.top,
                   label.left + (label.Width() + calc.Width()) / 2, label.top + calc.Height()};
            Rect fill{t.left - 1, t.top, t.right + 1, t.bottom};
            if (sel)
                dc.FillRect(fill, Brush::CreateSolid(selBk));
            else if (textBk_ != CLR_NONE)
                dc.FillRect(fill, Brush::CreateSolid(textBk_));
            dc.SetTextColor(sel ? selText : textColor_);
            dc.DrawText(it.texts[0], &t, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
            if (focused && (it.state & LVIS_FOCUSED)) dc.DrawFocusRect(fill);
            continue;
        }
        int col0Right = View() == LVS_REPORT ? b.left + (columns_.empty() ? 0 : columns_[0].width) : b.right;
        int textW = TextWidth(GetFont(), it.texts[0]);
        Rect selRect{label.left, b.top, std::min(col0Right, label.left + textW + 4), b.bottom};
        // With full-row selection the coloured area runs to the last column but still starts at
        // the label, so the icon keeps the list's background. The text background of unselected
        // rows fills the same area.
        if (exStyle_ & LVS_EX_FULLROWSELECT) selRect = {label.left, b.top, b.right, b.bottom};
        if (sel)
            dc.FillRect(selRect, Brush::CreateSolid(selBk));
        else if (textBk_ != CLR_NONE)
            dc.FillRect(selRect, Brush::CreateSolid(textBk_));
        dc.SetTextColor(sel ? selText : textColor_);
        Rect t{label.left + 2, b.top, col0Right - 2, b.bottom};
        dc.DrawText(it.texts[0], &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        if (View() == LVS_REPORT) {
            int x = b.left + (columns_.empty() ? 0 : columns_[0].width);
            // Sub-items take the selected text colour only when the highlight reaches them;
            // otherwise that colour would stand on the ordinary background.
            bool fullSel = sel && (exStyle_ & LVS_EX_FULLROWSELECT);
            for (int col = 1; col < int(columns_.size()); ++col) {
                const Column& c = columns_[size_t(col)];
                Rect r{x + kTextPad, b.top, x + c.width - kTextPad, b.bottom};
                if (col < int(it.texts.size()) && !it.texts[size_t(col)].empty()) {
                    dc.SetTextColor(fullSel ? selText : textColor_);
                    uint32_t align = c.fmt == LVCFMT_RIGHT ? DT_RIGHT : c.fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
                    dc.DrawText(it.texts[size_t(col)], &r,
                                align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
                }
                x += c.width;
            }
            if (exStyle_ & LVS_EX_GRIDLINES) {
                Brush g = Brush::CreateSolid(GetSysColor(COLOR_3DLIGHT));
                // At this point x is the right edge of the last column, so the line ends where the
                // columns do.
                dc.FillRect({b.left, b.bottom - 1, x, b.bottom}, g);
            }
        }
        if (focused && (it.state & LVIS_FOCUSED)) dc.DrawFocusRect(selRect);
    }
    // The upright lines are drawn once, after the rows, so that no row's fill covers them. They
    // run on to the bottom of the window below the last item.
    if (View() == LVS_REPORT && (exStyle_ & LVS_EX_GRIDLINES)) {
        Brush g = Brush::CreateSolid(GetSysColor(COLOR_3DLIGHT));
        int x = -scrollX;
        for (const Column& c : columns_) {
            x += c.width;
            dc.FillRect({x - 1, hh, x, client.bottom}, g);
        }
    }
    dc.RestoreDC(saved);
    const VScrollBar right = Bar(), bottom = HBar();
    right.Paint(dc);
    bottom.Paint(dc);
    // With both bars shown neither covers the corner between them, and rows drawn earlier could
    // show through there.
    if (right.Visible() && bottom.Visible())
        dc.FillRect({right.rc.left, bottom.rc.top, right.rc.right, bottom.rc.bottom}, GetSysColorBrush(COLOR_BTNFACE));
    DrawControlFrame(dc, *this);
}

// ---- Input ----

uint32_t ListView::DialogCode(uint32_t vk) const {
    (void)vk;
    // Keeps the dialog from using the arrow keys to move between its controls, so they reach
    // OnKey.
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

// Clears the other items first and then selects and focuses the given one. With -1 it just clears
// the selection and leaves focus and mark as they are.
void ListView::SelectOnly(int index, Point action) {
    for (int i = 0; i < int(items_.size()); ++i)
        if (i != index && (items_[size_t(i)].state & LVIS_SELECTED)) {
            // False alone may mean a veto, after which the loop goes on; it stops only when the
            // control itself is gone, since its members must not be touched then.
            if (!ChangeState(i, 0, LVIS_SELECTED, action) && !IsWindow()) return;
        }
    if (index >= 0 && index < int(items_.size())) {
        ChangeState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, action);
        mark_ = index;
    }
}

// Handles a press in a fixed order: focus, scroll bars, heading, items. The selection changes on
// the press, whereas the left button's click notice waits for the release.
void ListView::OnButtonDown(Point pt, WPARAM keys, bool right) {
    if (GetFocus() != this) SetFocus();
    // Taking the focus can run handlers that close the control.
    if (!IsWindow()) return;
    if (!right && OnBarPress(pt)) return;
    int hh = GetHeaderHeight();
    if (!right && hh && pt.y < hh) {
        // Near a divider the column's width is dragged (the rightmost divider within reach wins, so that
        // a column made 0 wide can be pulled open again).
        int edge = -ScrollX();
        for (int col = 0; col < int(columns_.size()); ++col) {
            int left = edge;
            edge += columns_[size_t(col)].width;
            // The test goes on after a match so that the last divider wins. With columns 100 and 0
            // wide both dividers lie at 100; column 1 is taken and can be widened.
            if (std::abs(pt.x - edge) <= 3) {
                sizingColumn_ = col;
                sizingLeft_ = left;
            }
        }
        if (sizingColumn_ >= 0) {
            // With the capture the moves keep coming when the mouse leaves the window during the
            // drag. WM_MOUSEMOVE does the sizing from sizingColumn_ and sizingLeft_.
            SetCapture();
            return;
        }
        int x = -ScrollX();
        for (int col = 0; col < int(columns_.size()); ++col) {
            x += columns_[size_t(col)].width;
            // The first column whose right edge lies beyond the point is the one clicked. Right of
            // the last column nothing is sent.
            if (pt.x < x) {
                if (!(GetStyle() & LVS_NOSORTHEADER)) {
                    NMLISTVIEW nm;
                    nm.iItem = -1;
                    nm.iSubItem = col;
                    nm.ptAction = pt;
                    NotifyParent(nm.hdr, LVN_COLUMNCLICK);
                }
                return;
            }
        }
        return;
    }
    int i = HitTest(pt);
    bool multi = !(GetStyle() & LVS_SINGLESEL);
    if (i < 0) {
        // A click on empty space clears the selection (not with the right button, not with Ctrl).
        if (!right && !(multi && (keys & MK_CONTROL))) SelectOnly(-1, pt);
    } else if (multi && (keys & MK_CONTROL) && !right) {
        // Ctrl switches this item's selection and leaves the others. The mask names both bits, so
        // for a selected item a state of focus alone takes the selection away.
        ChangeState(i, (items_[size_t(i)].state & LVIS_SELECTED) ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED,
                    LVIS_SELECTED | LVIS_FOCUSED, pt);
        mark_ = i;
    } else if (multi && (keys & MK_SHIFT) && mark_ >= 0 && !right) {
        // Shift selects from the mark to the clicked item and clears the rest. The mark stays put,
        // so the next Shift click turns on the same item: mark 2 and a click on 5 select 2 to 5,
        // then a click on 0 selects 0 to 2.
        int a = std::min(mark_, i), b = std::max(mark_, i);
        for (int k = 0; k < int(items_.size()) && IsWindow(); ++k)
            ChangeState(k, (k >= a && k <= b) ? LVIS_SELECTED : 0, LVIS_SELECTED, pt);
        ChangeState(i, LVIS_FOCUSED, LVIS_FOCUSED, pt);
    } else if (!(right && (items_[size_t(i)].state & LVIS_SELECTED))) {
        SelectOnly(i, pt);
    }
    if (!IsWindow()) return;
    // Handlers may have deleted items during the selection change, so the index is checked before
    // it is kept for a later drag.
    pressed_ = i < int(items_.size()) ? i : -1;
    pressedRight_ = right;
    pressedAny_ = true;
    pressPt_ = pt;
    dragSent_ = false;
    if (!right)
        SetCapture();
    else {
        // The right button's click notice comes at once (the context menu follows it).
        NMITEMACTIVATE nm;
        nm.iItem = i;
        nm.ptAction = pt;
        pressedAny_ = false;
        NotifyParent(nm.hdr, NM_RCLICK);
    }
}

// The parent hears of the key first and may settle it. For the rest the new index is worked out,
// kept inside the list, and handed to SelectOnly; Shift and Ctrl are not looked at.
bool ListView::OnKey(uint32_t vk) {
    if (std::optional<bool> settled = NotifyViewKey<NMLVKEYDOWN>(*this, LVN_KEYDOWN, vk)) return *settled;
    if (items_.empty()) return true;
    int cur = GetNextItem(-1, LVNI_FOCUSED);
    int next = cur;
    int step = View() == LVS_ICON ? IconColumns() : 1;
    switch (vk) {
        // Up and down move by one grid row in the icon view and by one item elsewhere. Without a
        // focused item the first one is taken.
        case VK_UP: next = cur < 0 ? 0 : std::max(0, cur - step); break;
        // Near the end this goes to the last item even if it stands in another grid column: with
        // 10 items in 4 columns, down from 7 gives min(9, 11) = 9.
        case VK_DOWN: next = cur < 0 ? 0 : std::min(int(items_.size()) - 1, cur + step); break;
        case VK_LEFT:
            if (View() == LVS_ICON) next = cur < 0 ? 0 : std::max(0, cur - 1);
            break;
        case VK_RIGHT:
            if (View() == LVS_ICON) next = cur < 0 ? 0 : std::min(int(items_.size()) - 1, cur + 1);
            break;
        case VK_HOME: next = 0; break;
        case VK_END: next = int(items_.size()) - 1; break;
        case VK_PRIOR: next = std::max(0, (cur < 0 ? 0 : cur) - VisibleRows()); break;
        case VK_NEXT: next = std::min(int(items_.size()) - 1, (cur < 0 ? 0 : cur) + VisibleRows()); break;
        default: return true;
    }
    // A key that does not move the focus still selects the focused item if it was unselected, for
    // instance after a Ctrl click took its selection away.
    if (next != cur || !(GetItemState(next, LVIS_SELECTED))) {
        SelectOnly(next, {});
        if (IsWindow()) EnsureVisible(next);
    }
    return true;
}

// Keys and focus messages are tried first, then mouse input, then the LVM_ messages, which unpack
// their arguments and call the methods above. What is left goes to the base class.
LRESULT ListView::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    if (TakeKeyOrFocus(*this, msg, wp, [this](uint32_t vk) { return OnKey(vk); })) return 0;
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: OnButtonDown({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, wp, msg == WM_RBUTTONDOWN); return 0;
        case WM_MOUSEMOVE:
            // The drags exclude one another and are tried before the item drag, which needs a
            // press that landed on an item.
            if (sizingColumn_ >= 0 && sizingColumn_ < int(columns_.size())) {
                columns_[size_t(sizingColumn_)].width = std::max(0, int(GET_X_LPARAM(lp)) - sizingLeft_);
                Invalidate();
                return 0;
            }
            if (hbarDrag_.active) {
                scrollX_ = HBar().Drag({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                Invalidate();
                return 0;
            }
            if (barDrag_.active) {
                int step = View() == LVS_ICON ? IconColumns() : 1;
                top_ = Bar().Drag({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) * step;
                Invalidate();
                return 0;
            }
            if (pressedAny_ && !dragSent_ && pressed_ >= 0 && (wp & MK_LBUTTON)) {
                Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                // The mouse must leave the system's drag distance before a drag starts, so that a
                // slightly shaky click stays a click.
                if (std::abs(p.x - pressPt_.x) >= GetSystemMetrics(SM_CXDRAG) ||
                    std::abs(p.y - pressPt_.y) >= GetSystemMetrics(SM_CYDRAG)) {
                    dragSent_ = true;
                    // Clearing this makes the later release send no NM_CLICK; dragSent_ keeps
                    // further moves from sending the notice again.
                    pressedAny_ = false;
                    if (GetCapture() == this) ReleaseCapture();
                    NMLISTVIEW nm;
                    nm.iItem = pressed_;
                    nm.ptAction = pressPt_;
                    // The item may have gone since the press, so its data is read only when the
                    // index still exists.
                    nm.lParam = pressed_ < int(items_.size()) ? items_[size_t(pressed_)].data : 0;
                    NotifyParent(nm.hdr, LVN_BEGINDRAG);
                }
            }
            return 0;
        case WM_LBUTTONUP: {
            barDrag_.active = false;
            hbarDrag_.active = false;
            sizingColumn_ = -1;
            bool pressed = pressedAny_;  // releasing the capture clears it
            pressedAny_ = false;
            if (GetCapture() == this) ReleaseCapture();
            // Presses on a bar or the heading do not set the flag, so their release is not
            // reported as a click.
            if (!pressed) return 0;
            Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            NMITEMACTIVATE nm;
            // The item is the one under the release point, which can differ from the pressed one;
            // it is -1 over empty space.
            nm.iItem = HitTest(p);
            nm.ptAction = p;
            NotifyParent(nm.hdr, NM_CLICK);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            NMITEMACTIVATE nm;
            nm.iItem = HitTest(p);
            nm.ptAction = p;
            if (msg == WM_LBUTTONDBLCLK && nm.iItem >= 0) {
                // Copied before the first notice goes out, so that LVN_ITEMACTIVATE starts from
                // the same item and point whatever happened to nm meanwhile.
                NMITEMACTIVATE act = nm;
                NotifyParent(nm.hdr, NM_DBLCLK);
                if (IsWindow()) NotifyParent(act.hdr, LVN_ITEMACTIVATE);
            } else {
                NotifyParent(nm.hdr, msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK);
            }
            return 0;
        }
        // When the capture is lost, all drags and the pending click end here, since the button's
        // release may go to another window.
        case WM_CAPTURECHANGED:
            pressedAny_ = false;
            barDrag_.active = false;
            hbarDrag_.active = false;
            sizingColumn_ = -1;
            return 0;
        case WM_MOUSEWHEEL: {
            int step = View() == LVS_ICON ? IconColumns() : 1;
            // Worked out in rows and turned back into an item index. With 4 columns, top_ 8 and 3
            // rows from the wheel give (2 + 3) * 4 = 20, if the bar reaches that far.
            top_ = std::clamp(top_ / step + WheelRows(wp), 0, Bar().MaxPos()) * step;
            Invalidate();
            return 0;
        }
        case WM_SIZE: Invalidate(); break;
        // ---- Messages ----
        case LVM_GETBKCOLOR: return LRESULT(bk_);
        case LVM_SETBKCOLOR: SetBkColor(COLORREF(lp)); return 1;
        case LVM_GETTEXTCOLOR: return LRESULT(textColor_);
        case LVM_SETTEXTCOLOR: SetTextColor(COLORREF(lp)); return 1;
        case LVM_GETTEXTBKCOLOR: return LRESULT(textBk_);
        case LVM_SETTEXTBKCOLOR: SetTextBkColor(COLORREF(lp)); return 1;
        case LVM_GETITEMCOUNT: return GetItemCount();
        case LVM_SETIMAGELIST: {
            const ImageList* l = reinterpret_cast<const ImageList*>(lp);
            // A null pointer empties the slot. The former list is not returned through the
            // message; SetImageList gives it to direct callers.
            SetImageList(l ? *l : ImageList(), int(wp));
            return 0;
        }
        case LVM_DELETEITEM: return DeleteItem(int(wp));
        case LVM_DELETEALLITEMS: return DeleteAllItems();
        // Converted with its sign, so that -1, the start before the first item, arrives intact.
        case LVM_GETNEXTITEM: return GetNextItem(int(intptr_t(wp)), uint32_t(lp));
        case LVM_GETITEMRECT: {
            Rect* r = reinterpret_cast<Rect*>(lp);
            // The caller puts the wanted LVIR_ code into the rectangle's left field, which is read
            // before the result overwrites it.
            return r ? GetItemRect(int(wp), r, r->left) : 0;
        }
        case LVM_HITTEST: return HitTest(reinterpret_cast<LVHITTESTINFO*>(lp));
        case LVM_SUBITEMHITTEST: return SubItemHitTest(reinterpret_cast<LVHITTESTINFO*>(lp));
        case LVM_ENSUREVISIBLE: return EnsureVisible(int(wp));
        case LVM_GETTOPINDEX: return top_;
        case LVM_DELETECOLUMN: return DeleteColumn(int(wp));
        case LVM_GETCOLUMNWIDTH: return GetColumnWidth(int(wp));
        // The width is the low word read as signed, so 0xFFFF arrives as -1 and the autosize
        // values survive the packing.
        case LVM_SETCOLUMNWIDTH: return SetColumnWidth(int(wp), int(int16_t(LOWORD(uintptr_t(lp)))));
        case LVM_SETITEMSTATE: {
            const LVITEM* it = reinterpret_cast<const LVITEM*>(lp);
            return it ? SetItemState(int(intptr_t(wp)), it->state, it->stateMask) : 0;
        }
        case LVM_GETITEMSTATE: return LRESULT(GetItemState(int(wp), uint32_t(lp)));
        case LVM_SORTITEMS: return SortItems(reinterpret_cast<PFNLVCOMPARE>(lp), LPARAM(wp));
        case LVM_GETSELECTEDCOUNT: return GetSelectedCount();
        case LVM_GETSELECTIONMARK: return mark_;
        case LVM_SETSELECTIONMARK: return SetSelectionMark(int(lp));
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            // A mask of 0 means all bits, which replaces the whole style. With style 0x21, mask
            // 0x20 and value 0 the result is 0x01.
            uint32_t mask = wp ? uint32_t(wp) : 0xFFFFFFFFu;
            return LRESULT(SetExtendedStyle((exStyle_ & ~mask) | (uint32_t(lp) & mask)));
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return LRESULT(exStyle_);
        case LVM_GETITEMW: return GetItem(reinterpret_cast<LVITEM*>(lp));
        case LVM_SETITEMW: {
            const LVITEM* it = reinterpret_cast<const LVITEM*>(lp);
            return it ? SetItem(*it) : 0;
        }
        case LVM_INSERTITEMW: {
            const LVITEM* it = reinterpret_cast<const LVITEM*>(lp);
            // Failure is -1 here and not 0, because 0 is a valid index for a new item.
            return it ? InsertItem(*it) : -1;
        }
        case LVM_INSERTCOLUMNW: {
            const LVCOLUMN* c = reinterpret_cast<const LVCOLUMN*>(lp);
            if (!c) return -1;
            // Fields the mask leaves out get defaults: no heading, left alignment, and -1 for the
            // width, which makes InsertColumn measure the heading.
            return InsertColumn(int(wp), (c->mask & LVCF_TEXT) ? FromBuffer(c->pszText) : std::u16string(),
                                (c->mask & LVCF_FMT) ? c->fmt : LVCFMT_LEFT, (c->mask & LVCF_WIDTH) ? c->cx : -1);
        }
        case LVM_SETCOLUMNW: {
            const LVCOLUMN* c = reinterpret_cast<const LVCOLUMN*>(lp);
            int col = int(wp);
            if (!c || col < 0 || col >= int(columns_.size())) return 0;
            if (c->mask & LVCF_TEXT) columns_[size_t(col)].text = FromBuffer(c->pszText);
            if (c->mask & LVCF_FMT) columns_[size_t(col)].fmt = c->fmt;
            // Unlike LVM_SETCOLUMNWIDTH, this does not know the autosize values; a negative width
            // becomes 0.
            if (c->mask & LVCF_WIDTH) columns_[size_t(col)].width = std::max(0, c->cx);
            Invalidate();
            return 1;
        }
        case LVM_GETCOLUMNW: {
            LVCOLUMN* c = reinterpret_cast<LVCOLUMN*>(lp);
            int col = int(wp);
            if (!c || col < 0 || col >= int(columns_.size())) return 0;
            if (c->mask & LVCF_TEXT) CopyOut(columns_[size_t(col)].text, c->pszText, c->cchTextMax);
            if (c->mask & LVCF_FMT) c->fmt = columns_[size_t(col)].fmt;
            if (c->mask & LVCF_WIDTH) c->cx = columns_[size_t(col)].width;
            if (c->mask & LVCF_SUBITEM) c->iSubItem = col;
            return 1;
        }
        case LVM_GETITEMTEXTW: {
            LVITEM* it = reinterpret_cast<LVITEM*>(lp);
            if (!it) return 0;
            std::u16string t = GetItemText(int(wp), it->iSubItem);
            CopyOut(t, it->pszText, it->cchTextMax);
            // Returns the number of characters that fit, without the closing zero: 10 characters
            // into a buffer of 5 give 4. A buffer size of 0 or less gives 0.
            return it->cchTextMax > 0 ? LRESULT(std::min(t.size(), size_t(it->cchTextMax - 1))) : 0;
        }
        case LVM_SETITEMTEXTW: {
            const LVITEM* it = reinterpret_cast<const LVITEM*>(lp);
            return it ? SetItemText(int(wp), it->iSubItem, FromBuffer(it->pszText)) : 0;
        }
        default: break;
    }
    return Control::WindowProc(msg, wp, lp);
}

}  // namespace platform::gui
