// The tab control: tabs laid out left to right from x = 2 in one row; the selected tab stands 2 pixels
// proud of the others and joins the panel below. The display area lies 4 pixels inside the panel's
// sides and below the row, so TCM_ADJUSTRECT is exactly reversible.
#include "platform/gui/tabctrl.h"

#include <algorithm>

#include "ctl_util.h"

namespace platform::gui {
using namespace detail;

namespace {
constexpr int kLeft = 2;       // first tab's left edge
constexpr int kTop = 2;        // room above the tabs for the selected one
constexpr int kTabMargin = 4;  // panel frame and gap around the display area
constexpr int kPadX = 6;       // text padding inside a tab
}  // namespace

TabControl::TabControl() = default;
TabControl::~TabControl() = default;

// A positive height set through SetItemSize wins outright. Otherwise the height is the font's plus
// 5, raised where needed to the image height plus 3: a 15-pixel font gives 20, 16-pixel images
// (19) leave that alone, and 24-pixel images raise it to 27. Nothing is cached, so a new font or
// image list takes effect at the next call.
int TabControl::GetItemHeight() const {
    if (itemSize_.cy > 0) return itemSize_.cy;
    int h = FontHeight(GetFont()) + 5;
    if (images_) h = std::max(h, images_.GetImageSize().cy + 3);
    return h;
}

// The set width is exact only under TCS_FIXEDWIDTH; without that style it is a minimum. A 30-pixel
// text gives 30 + 12 = 42, a 16-pixel image makes that 42 + 19 = 61, and a set width of 80 would
// raise either to 80. The 3 added after the image is the same gap that Paint leaves before the
// text.
int TabControl::ItemWidth(const Item& it) const {
    if ((GetStyle() & TCS_FIXEDWIDTH) && itemSize_.cx > 0) return itemSize_.cx;
    int w = TextWidth(GetFont(), it.text) + 2 * kPadX;
    if (images_ && it.image >= 0) w += images_.GetImageSize().cx + 3;
    return std::max(w, itemSize_.cx > 0 ? itemSize_.cx : 0);
}

int TabControl::InsertItem(int index, std::u16string_view text, int image, LPARAM data) {
    TCITEM it;
    // TCITEM carries a bare pointer without a length, while a string_view need not be terminated,
    // so a terminated copy is made. It has to live until the other overload has read it.
    std::u16string t(text);
    it.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
    it.pszText = t.data();
    it.iImage = image;
    it.lParam = data;
    return InsertItem(index, it);
}

// Returns the index actually used: one beyond the end appends, a negative one fails with -1.
// Fields whose mask bit is missing keep the Item defaults.
int TabControl::InsertItem(int index, const TCITEM& in) {
    if (index < 0) return -1;
    index = std::min(index, int(items_.size()));
    Item it;
    if (in.mask & TCIF_TEXT) it.text = FromBuffer(in.pszText);
    if (in.mask & TCIF_IMAGE) it.image = in.iImage;
    if (in.mask & TCIF_PARAM) it.data = in.lParam;
    if (in.mask & TCIF_STATE) it.state = in.dwState & in.dwStateMask;
    items_.insert(items_.begin() + index, std::move(it));
    // Keeps the same tab selected while indices shift. With tab 1 selected, inserting at 1 moves
    // the selection to 2, while inserting at 2 leaves it at 1. If nothing was selected, tab 0
    // becomes current, whatever index was inserted. The parent gets no notification here.
    if (cur_ < 0)
        cur_ = 0;
    else if (index <= cur_)
        ++cur_;
    Invalidate();
    return index;
}

bool TabControl::DeleteItem(int index) {
    if (index < 0 || index >= int(items_.size())) return false;
    items_.erase(items_.begin() + index);
    // Deleting the selected tab leaves no selection instead of passing it to a neighbour; the
    // arrow keys then do nothing until a tab is chosen or inserted. Deleting an earlier tab only
    // shifts the index, for example from 3 to 2.
    if (index == cur_)
        cur_ = -1;
    else if (index < cur_)
        --cur_;
    Invalidate();
    return true;
}

bool TabControl::DeleteAllItems() {
    items_.clear();
    cur_ = -1;
    Invalidate();
    return true;
}

bool TabControl::SetItem(int index, const TCITEM& in) {
    if (index < 0 || index >= int(items_.size())) return false;
    Item& it = items_[size_t(index)];
    if (in.mask & TCIF_TEXT) it.text = FromBuffer(in.pszText);
    if (in.mask & TCIF_IMAGE) it.image = in.iImage;
    if (in.mask & TCIF_PARAM) it.data = in.lParam;
    // Only the bits in dwStateMask change. State 0101 with mask 0011 and new bits 0010 becomes
    // 0110.
    if (in.mask & TCIF_STATE) it.state = (it.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
    Invalidate();
    return true;
}

// The caller fills in mask first to choose the fields, along with pszText and cchTextMax for the
// text and dwStateMask for the state. Fields that were not asked for are left as they were.
bool TabControl::GetItem(int index, TCITEM* out) const {
    if (!out || index < 0 || index >= int(items_.size())) return false;
    const Item& it = items_[size_t(index)];
    if (out->mask & TCIF_TEXT) CopyOut(it.text, out->pszText, out->cchTextMax);
    if (out->mask & TCIF_IMAGE) out->iImage = it.image;
    if (out->mask & TCIF_PARAM) out->lParam = it.data;
    if (out->mask & TCIF_STATE) out->dwState = it.state & out->dwStateMask;
    return true;
}

std::u16string TabControl::GetItemText(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].text : std::u16string();
}

LPARAM TabControl::GetItemData(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].data : 0;
}

// Selects from code without notifying the parent; UserSelect is the path that notifies. The result
// -1 means either a bad index or that nothing was selected before. Passing -1 does not clear the
// selection.
int TabControl::SetCurSel(int index) {
    if (index < 0 || index >= int(items_.size())) return -1;
    int old = cur_;
    cur_ = index;
    Invalidate();
    return old;
}

// Gives the tab's plain place in the row, without the selected tab's extra size, which Paint and
// HitTest add themselves. The left edge is the sum of the widths before it: after a 42-pixel tab,
// one of 61 pixels spans 44 to 105.
bool TabControl::GetItemRect(int index, Rect* rc) const {
    if (!rc || index < 0 || index >= int(items_.size())) return false;
    int x = kLeft;
    for (int i = 0; i < index; ++i) x += ItemWidth(items_[size_t(i)]);
    *rc = {x, kTop, x + ItemWidth(items_[size_t(index)]), kTop + GetItemHeight()};
    return true;
}

int TabControl::HitTest(TCHITTESTINFO* info) const {
    if (!info) return -1;
    for (int i = 0; i < int(items_.size()); ++i) {
        Rect r;
        GetItemRect(i, &r);
        if (i == cur_) r.Inflate(2, 2);
        if (r.Contains(info->pt)) {
            Rect icon = r;
            bool hasIcon = images_ && items_[size_t(i)].image >= 0;
            // The icon's strip starts at the same padding as in Paint, measured from the already
            // enlarged rectangle if the tab is selected. It spans the tab's full height, so a
            // point above or below the picture still counts as on the icon.
            icon.left += kPadX;
            icon.right = icon.left + (hasIcon ? images_.GetImageSize().cx : 0);
            info->flags = hasIcon && icon.Contains(info->pt) ? TCHT_ONITEMICON : TCHT_ONITEMLABEL;
            return i;
        }
    }
    info->flags = TCHT_NOWHERE;
    return -1;
}

// Both directions use the same four offsets, which is what makes them inverse. With 20-pixel tabs
// the top offset is 2 + 20 + 4 = 26, so {0, 0, 200, 100} shrinks to {4, 26, 196, 96} and grows
// back to the same rectangle.
void TabControl::AdjustRect(bool larger, Rect* rc) const {
    if (!rc) return;
    int top = kTop + GetItemHeight() + kTabMargin;
    if (larger) {
        rc->left -= kTabMargin;
        rc->right += kTabMargin;
        rc->top -= top;
        rc->bottom += kTabMargin;
    } else {
        rc->left += kTabMargin;
        rc->right -= kTabMargin;
        rc->top += top;
        rc->bottom -= kTabMargin;
    }
}

ImageList TabControl::SetImageList(const ImageList& list) {
    ImageList old = images_;
    images_ = list;
    Invalidate();
    return old;
}

Size TabControl::SetItemSize(Size s) {
    // Must be taken before the new size is stored. The old height is reported as the one in
    // effect, even if it was computed, while the old width is the stored value and may be 0.
    Size old{itemSize_.cx, GetItemHeight()};
    itemSize_ = s;
    Invalidate();
    return old;
}

// Selection by mouse or keyboard: the parent may veto it by answering TCN_SELCHANGING with a
// nonzero value, and hears TCN_SELCHANGE once cur_ is updated. Choosing the current tab again
// sends nothing.
bool TabControl::UserSelect(int index) {
    if (index < 0 || index >= int(items_.size()) || index == cur_) return false;
    NMHDR h;
    if (NotifyParent(h, TCN_SELCHANGING) != 0) return false;
    // The parent's handler may have destroyed the window or removed tabs, so both are checked
    // again before cur_ changes.
    if (!IsWindow() || index >= int(items_.size())) return false;
    cur_ = index;
    Invalidate();
    NMHDR c;
    NotifyParent(c, TCN_SELCHANGE);
    return true;
}

void TabControl::Paint(DeviceContext& dc) {
    Rect client = GetClientRect();
    Brush face = GetSysColorBrush(COLOR_BTNFACE);
    dc.FillRect(client, face);
    dc.SelectFont(UsableFont(GetFont()));
    dc.SetBkMode(TRANSPARENT);
    COLORREF hi = GetSysColor(COLOR_3DHILIGHT), sh = GetSysColor(COLOR_3DSHADOW), dk = GetSysColor(COLOR_3DDKSHADOW);
    // The end coordinates are exclusive, as in a Rect.
    auto hline = [&](int x0, int x1, int y, COLORREF c) { dc.FillRect({x0, y, x1, y + 1}, Brush::CreateSolid(c)); };
    auto vline = [&](int x, int y0, int y1, COLORREF c) { dc.FillRect({x, y0, x + 1, y1}, Brush::CreateSolid(c)); };
    // The panel.
    int panelTop = kTop + GetItemHeight();
    Rect panel{0, panelTop, client.right, client.bottom};
    // The highlight lines stop one pixel short, leaving the top right and bottom left corners to
    // the dark edges drawn after them.
    hline(panel.left, panel.right - 1, panel.top, hi);
    vline(panel.left, panel.top, panel.bottom - 1, hi);
    hline(panel.left, panel.right, panel.bottom - 1, dk);
    vline(panel.right - 1, panel.top, panel.bottom, dk);
    hline(panel.left + 1, panel.right - 1, panel.bottom - 2, sh);
    vline(panel.right - 2, panel.top + 1, panel.bottom - 1, sh);
    // The tabs, the selected one last so that it covers its neighbours' edges.
    auto drawTab = [&](int i) {
        Rect r;
        GetItemRect(i, &r);
        bool sel = i == cur_;
        // The extra row at the bottom covers the panel's highlight line: with 20-pixel tabs the
        // panel starts at y = 22 and the selected tab fills down to 23, so tab and panel look
        // joined.
        if (sel) r = {r.left - 2, r.top - 2, r.right + 2, r.bottom + 1};
        dc.FillRect({r.left, r.top, r.right, r.bottom}, face);
        vline(r.left, r.top + 2, r.bottom, hi);
        dc.SetPixel(r.left + 1, r.top + 1, hi);
        hline(r.left + 2, r.right - 2, r.top, hi);
        vline(r.right - 2, r.top + 2, r.bottom, sh);
        vline(r.right - 1, r.top + 2, r.bottom, dk);
        dc.SetPixel(r.right - 2, r.top + 1, dk);
        const Item& it = items_[size_t(i)];
        int x = r.left + kPadX;
        if (images_ && it.image >= 0) {
            Size is = images_.GetImageSize();
            images_.Draw(dc, it.image, {x, r.top + (r.Height() - is.cy) / 2 + 1}, ILD_TRANSPARENT);
            x += is.cx + 3;
        }
        Rect t{x, r.top + 1, r.right - kPadX + 2, r.bottom};
        dc.SetTextColor(IsEnabled() ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
        dc.DrawText(it.text, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (sel && Window::GetFocus() == this) {
            Rect f{r.left + 3, r.top + 3, r.right - 3, r.bottom - 2};
            dc.DrawFocusRect(f);
        }
    };
    for (int i = 0; i < int(items_.size()); ++i)
        if (i != cur_) drawTab(i);
    if (cur_ >= 0 && cur_ < int(items_.size())) drawTab(cur_);
}

// Asks the dialog to pass arrow keys to this control instead of moving the focus with them; the
// WM_KEYDOWN case depends on it.
uint32_t TabControl::DialogCode(uint32_t) const { return DLGC_WANTARROWS; }

LRESULT TabControl::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            TCHITTESTINFO h;
            h.pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            int i = HitTest(&h);
            // Moving the focus can run handlers that destroy this window, hence the IsWindow test
            // that follows. The tab was found beforehand, and UserSelect checks its index again.
            if (!(GetStyle() & TCS_FOCUSNEVER) && GetFocus() != this) SetFocus();
            if (i >= 0 && IsWindow()) {
                if (i == cur_) {
                    NMHDR n;
                    NotifyParent(n, NM_CLICK);
                } else {
                    UserSelect(i);
                }
            }
            return 0;
        }
        case WM_RBUTTONUP: {
            NMHDR n;
            NotifyParent(n, NM_RCLICK);
            return 0;
        }
        case WM_KEYDOWN: {
            uint32_t vk = uint32_t(wp);
            if (vk == VK_LEFT || vk == VK_RIGHT) {
                NMHDR k;
                NotifyParent(k, TCN_KEYDOWN);
                // Stepping off either end gives -1 or the item count, which UserSelect refuses, so
                // the selection does not wrap around.
                if (IsWindow() && cur_ >= 0) UserSelect(cur_ + (vk == VK_LEFT ? -1 : 1));
                return 0;
            }
            break;
        }
        case WM_SETFOCUS:
        // The focus rectangle is drawn only while this control has the focus, so both changes need
        // a repaint.
        case WM_KILLFOCUS: Invalidate(); return 0;
        case TCM_GETIMAGELIST: return 0;
        case TCM_SETIMAGELIST: {
            const ImageList* l = reinterpret_cast<const ImageList*>(lp);
            SetImageList(l ? *l : ImageList());
            return 0;
        }
        case TCM_GETITEMCOUNT: return GetItemCount();
        case TCM_DELETEITEM: return DeleteItem(int(wp));
        case TCM_DELETEALLITEMS: return DeleteAllItems();
        case TCM_GETITEMRECT: return GetItemRect(int(wp), reinterpret_cast<Rect*>(lp));
        case TCM_GETCURSEL:
        case TCM_GETCURFOCUS: return cur_;
        case TCM_SETCURSEL: return SetCurSel(int(intptr_t(wp)));
        case TCM_SETCURFOCUS: SetCurSel(int(intptr_t(wp))); return 0;
        case TCM_HITTEST: return HitTest(reinterpret_cast<TCHITTESTINFO*>(lp));
        case TCM_ADJUSTRECT: AdjustRect(wp != 0, reinterpret_cast<Rect*>(lp)); return 0;
        case TCM_SETITEMSIZE: {
            Size old = SetItemSize({LOWORD(uintptr_t(lp)), HIWORD(uintptr_t(lp))});
            return MAKELPARAM(old.cx, old.cy);
        }
        case TCM_GETROWCOUNT: return GetRowCount();
        case TCM_GETITEMW: return GetItem(int(wp), reinterpret_cast<TCITEM*>(lp));
        case TCM_SETITEMW: {
            const TCITEM* it = reinterpret_cast<const TCITEM*>(lp);
            return it ? SetItem(int(wp), *it) : 0;
        }
        case TCM_INSERTITEMW: {
            const TCITEM* it = reinterpret_cast<const TCITEM*>(lp);
            // A null item answers -1, since 0 would be a valid insertion index.
            return it ? InsertItem(int(wp), *it) : -1;
        }
        default: break;
    }
    return Control::WindowProc(msg, wp, lp);
}

}  // namespace platform::gui
