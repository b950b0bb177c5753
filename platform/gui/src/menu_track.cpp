// Tracking a popup menu: one top-level popup window per open level, keyboard and mouse handling, and a
// nested loop (timers and watched descriptors keep running). The test hook answers tracked menus.
#include <algorithm>

#include "menu_internal.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/loop.h"
#include "platform/gui/window.h"

namespace platform::gui {
namespace {

// Runs a popup menu modally: Tracker::Run opens the first level, spins a nested loop until a
// result is set, closes the windows and returns the chosen id. Each PopupWnd hands its key and
// mouse messages to the Tracker, which keeps the open levels in a vector, outermost first. The
// deepest level holds focus and capture, so mouse input arrives there and is matched against all
// levels in screen coordinates. Choosing, cancelling and moving along a bar only set fields; the
// loop condition notices them and Run does the closing. The hook, the counter and the tracker list
// are shared by nested trackers.
TrackMenuHook g_trackMenuHook;
// Counts Run calls in progress. It is a number rather than a flag because a menu can be tracked
// from inside another one's loop.
int g_tracking = 0;
class Tracker;
// The menus being tracked, innermost last: a question that comes up ends them.
std::vector<Tracker*> g_trackers;
constexpr uint32_t kMsgMenuHook = 0x03F2;
// Pixel sizes used by both Measure and ItemRect. The two must add up rows the same way, or
// painting and hit testing run past the window.
constexpr int kItemHeight = 18, kSepHeight = 8, kMargin = 3;

using Item = Menu::Data::Item;

bool Selectable(const Item& it) { return !(it.flags & MF_SEPARATOR); }
// Greyed items are selectable but not choosable: they can be highlighted, yet neither run a
// command nor open a popup.
bool Choosable(const Item& it) { return Selectable(it) && !(it.flags & (MF_GRAYED | MF_DISABLED)); }

class PopupWnd final : public Window {
public:
    PopupWnd(Tracker* t, Menu m) : menu_(std::move(m)), tracker_(t) {}
    Menu menu_;
    int hot_ = -1;
    Rect ItemRect(int i) const;
    int ItemAt(Point client) const;
    Size Measure();
    void SetHot(int i);
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;

private:
    void Paint();
    Tracker* tracker_;
    int width_ = 100;
};

class Tracker final : public MenuTracker {
public:
    Tracker(Window* owner, uint32_t flags, bool barMode) : owner_(owner), flags_(flags), barMode_(barMode) {
        // The handle is what later code looks up, because the owner window may be destroyed while
        // the menu's loop runs.
        ownerHandle_ = owner ? owner->Handle() : 0;
    }
    // Also covers the case where Open failed and Run returned early, leaving this tracker in the
    // list.
    ~Tracker() override {
        std::erase(g_trackers, this);
        CloseFrom(0);
    }

    Menu Current() const override { return levels_.empty() ? Menu() : levels_.back()->menu_; }
    Window* PopupWindow() const override { return levels_.empty() ? nullptr : levels_.back().get(); }
    void Choose(uint32_t id) override {
        chosen_ = id;
        done_ = true;
    }
    void Cancel() override { done_ = true; }
    // A question came up inside this menu's loop: the menu is gone from the screen at once and answers
    // nothing once the question is over (its windows are destroyed when its loop ends).
    void Dismiss() {
        done_ = true;
        chosen_ = 0;
        move_ = 0;
        for (auto& level : levels_) level->Show(SW_HIDE);
    }

    bool Open(const Menu& m, Point screen, int parentPos) {
        Window* owner = Window::FromHandle(ownerHandle_);
        // Sent before the items are read, so the owner can fill or update the popup in its
        // handler. The emptiness check and Measure must therefore come after it.
        if (owner) owner->Send(WM_INITMENUPOPUP, m.Handle(), MAKELPARAM(parentPos, 0));
        if (!m.data() || m.data()->items.empty()) return false;
        auto w = std::make_unique<PopupWnd>(this, m);
        Size sz = w->Measure();
        Size scr = GetScreenSize();
        Point p = screen;
        // Alignment flags apply to the first level only; a submenu is placed by its parent item.
        // With TPM_RIGHTALIGN, x 900 and a width of 200, the left edge becomes 700.
        if (levels_.empty()) {
            if (flags_ & TPM_RIGHTALIGN)
                p.x -= sz.cx;
            else if (flags_ & TPM_CENTERALIGN)
                p.x -= sz.cx / 2;
            if (flags_ & TPM_BOTTOMALIGN)
                p.y -= sz.cy;
            else if (flags_ & TPM_VCENTERALIGN)
                p.y -= sz.cy / 2;
        }
        // Keeps the popup on the screen: at x 900, 200 wide on a 1024 wide screen, it moves to
        // 824. The inner max keeps the upper bound from going below zero for a popup larger than
        // the screen, as clamp needs ordered bounds.
        p.x = std::clamp(p.x, 0, std::max(0, scr.cx - sz.cx));
        p.y = std::clamp(p.y, 0, std::max(0, scr.cy - sz.cy));
        CreateParams cp;
        static WindowClass cls{u"#32768", CS_SAVEBITS, Cursor(), GetSysColorBrush(COLOR_MENU), Icon()};
        cp.windowClass = &cls;
        cp.style = WS_POPUP | WS_BORDER;
        cp.exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
        cp.rect = {p.x, p.y, p.x + sz.cx, p.y + sz.cy};
        cp.owner = owner ? owner->GetTopLevel() : nullptr;
        if (!w->Create(cp)) return false;
        // Shown without activation, so the owner's frame keeps its active look while the menu is
        // up.
        w->Show(SW_SHOWNA);
        levels_.push_back(std::move(w));
        levels_.back()->SetFocus();
        levels_.back()->SetCapture();
        return true;
    }

    // Closes the deepest level first, then gives focus and capture back to the level that is now
    // on top. Without that, keys and mouse input would no longer reach the menu.
    void CloseFrom(size_t level) {
        while (levels_.size() > level) {
            levels_.back()->Destroy();
            levels_.pop_back();
        }
        if (!levels_.empty()) {
            levels_.back()->SetFocus();
            levels_.back()->SetCapture();
        }
    }

    size_t LevelOf(const PopupWnd* w) const {
        for (size_t i = 0; i < levels_.size(); ++i)
            if (levels_[i].get() == w) return i;
        // One past the last index stands for a window that is not an open level.
        return levels_.size();
    }

    // Highlights an item; a popup item opens its popup (closing deeper ones).
    void Hover(PopupWnd* w, int i, bool openSub) {
        size_t level = LevelOf(w);
        if (level >= levels_.size()) return;
        // Deeper levels stay open only if the same item is hovered again with openSub set. Arrow
        // keys pass false, so they close them.
        if (level + 1 < levels_.size() && (w->hot_ != i || !openSub)) CloseFrom(level + 1);
        w->SetHot(i);
        Notify(w, i);
        if (openSub && i >= 0) {
            const Item& it = w->menu_.data()->items[size_t(i)];
            // The level test stops a popup that is already open from being opened a second time.
            if (it.sub && Choosable(it) && level + 1 == levels_.size()) {
                Rect r = w->ItemRect(i);
                Point at = w->ClientToScreen(Point{r.right, r.top});
                Open(Menu(it.sub), at, i);
            }
        }
    }

    void Notify(PopupWnd* w, int i) {
        Window* owner = Window::FromHandle(ownerHandle_);
        if (!owner || i < 0) return;
        const Item& it = w->menu_.data()->items[size_t(i)];
        uint32_t f = it.flags | MF_HILITE;
        // An item with a popup is reported by its position, an ordinary item by its command id.
        owner->Send(WM_MENUSELECT, MAKEWPARAM(it.sub ? i : int(it.id), int(f & 0xFFFF)), LPARAM(w->menu_.Handle()));
    }

    // Enter, a click or a mnemonic on item i.
    void Activate(PopupWnd* w, int i) {
        if (i < 0) return;
        const Item& it = w->menu_.data()->items[size_t(i)];
        if (!Choosable(it)) return;
        if (it.sub) {
            Hover(w, i, true);
            // If a submenu is now open, its first selectable item is highlighted so the keyboard
            // can go on from there. This also happens when the popup was opened by a click.
            if (!levels_.empty() && levels_.back().get() != w)
                levels_.back()->SetHot(First(levels_.back().get(), 0, 1));
            return;
        }
        Choose(it.id);
    }

    // Looks for a selectable item from a start index, wrapping round, and tries each index once.
    // Returns -1 for an empty menu or one with separators only.
    int First(PopupWnd* w, int from, int step) const {
        const auto& items = w->menu_.data()->items;
        int n = int(items.size());
        for (int k = 0; k < n; ++k) {
            // The remainder is negative for a negative operand, hence the second step: with five
            // items, from -1 and step -1 give 4, then 3.
            int i = ((from + step * k) % n + n) % n;
            if (Selectable(items[size_t(i)])) return i;
        }
        return -1;
    }

    void Key(PopupWnd* w, uint32_t vk) {
        size_t level = LevelOf(w);
        switch (vk) {
            // With nothing highlighted, the start is -1, which wraps to the last item. Down starts
            // from hot_ + 1, which is then 0, the first item.
            case VK_UP: Hover(w, First(w, w->hot_ < 0 ? -1 : w->hot_ - 1, -1), false); break;
            case VK_DOWN: Hover(w, First(w, w->hot_ + 1, 1), false); break;
            case VK_RIGHT:
                // Right opens a submenu if the highlighted item has one; only otherwise does it
                // move along the bar.
                if (w->hot_ >= 0 && w->menu_.data()->items[size_t(w->hot_)].sub)
                    Activate(w, w->hot_);
                else if (barMode_)
                    Move(1);
                break;
            case VK_LEFT:
                // In a submenu, Left closes just this level and the parent takes over. Only the
                // first level moves along the bar.
                if (level > 0)
                    CloseFrom(level);
                else if (barMode_)
                    Move(-1);
                break;
            case VK_RETURN: Activate(w, w->hot_); break;
            case VK_ESCAPE:
                if (level > 0)
                    CloseFrom(level);
                else
                    Cancel();
                break;
            default: break;
        }
    }

    void Char(PopupWnd* w, char16_t c) {
        // ParseMenuLabel gives mnemonics in lower case, folding A to Z only, so the typed
        // character is folded the same way.
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        const auto& items = w->menu_.data()->items;
        int match = -1, count = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!Selectable(items[i])) continue;
            if (detail::ParseMenuLabel(items[i].text).mnemonic == c) {
                if (match < 0) match = int(i);
                ++count;
            }
        }
        if (match < 0) return;
        // A unique mnemonic acts at once. If several items share it, the first is only
        // highlighted, leaving the choice to Enter.
        if (count == 1)
            Activate(w, match);
        else
            Hover(w, match, false);
    }

    void Mouse(PopupWnd* w, uint32_t msg, Point client) {
        Point screen = w->ClientToScreen(client);
        // The deepest level is tried first because popups may overlap and the newest one lies on
        // top. The first window that contains the point takes the event, even between items.
        for (size_t l = levels_.size(); l-- > 0;) {
            PopupWnd* p = levels_[l].get();
            if (!p->GetWindowRect().Contains(screen)) continue;
            int i = p->ItemAt(p->ScreenToClient(screen));
            bool release = msg == WM_LBUTTONUP || (msg == WM_RBUTTONUP && (flags_ & TPM_RIGHTBUTTON));
            if (msg == WM_MOUSEMOVE) {
                // Moving within the highlighted item does nothing, so its open submenu is neither
                // closed nor notified again.
                if (i >= 0 && i != p->hot_) Hover(p, i, true);
            } else if (release && i >= 0) {
                Activate(p, i);
            }
            return;
        }
        // A press outside every popup cancels.
        if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) Cancel();
    }

    void Move(int dir) {
        move_ = dir;
        done_ = true;
    }

    uint32_t Run(const Menu& m, Point at) {
        ++g_tracking;
        g_trackers.push_back(this);
        if (!Open(m, at, 0)) {
            --g_tracking;
            return 0;
        }
        // Posted rather than called, so the hook runs from inside the loop below with the menu
        // already open.
        if (g_trackMenuHook) levels_.back()->Post(kMsgMenuHook);
        RunModalLoop([&] {
            // The loop also ends if the owner window disappears. Without an owner the first
            // level's own window stands in, and the emptiness test before it keeps levels_[0]
            // valid.
            return !done_ && !levels_.empty() && Window::FromHandle(ownerHandle_ ? ownerHandle_ : levels_[0]->Handle());
        });
        CloseFrom(0);
        Window::ReleaseCapture();
        // Flags 0xFFFF with no menu tell the owner that the menu has closed. The owner is looked
        // up again because it may be gone by now.
        if (Window* owner = Window::FromHandle(ownerHandle_)) owner->Send(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        --g_tracking;
        return chosen_;
    }

    int move_ = 0;

private:
    Window* owner_;
    uint32_t ownerHandle_ = 0;
    uint32_t flags_;
    bool barMode_;
    bool done_ = false;
    uint32_t chosen_ = 0;
    std::vector<std::unique_ptr<PopupWnd>> levels_;
};

// Computes the window size and stores the width. Two items around a separator need 2 * 3 + 18 + 8
// + 18 = 50 pixels, plus 2 for the border, so the height is 52.
Size PopupWnd::Measure() {
    DeviceContext dc = DeviceContext::CreateMemory();
    dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    int w = 60, h = 2 * kMargin;
    for (const Item& it : menu_.data()->items) {
        if (it.flags & MF_SEPARATOR) {
            h += kSepHeight;
            continue;
        }
        detail::MenuLabel l = detail::ParseMenuLabel(it.text);
        int tw = dc.GetTextExtent(l.text).cx + 44;
        // The shortcut shares the row with the label, so its width and a gap are added to that row
        // instead of forming a common column.
        if (!l.shortcut.empty()) tw += dc.GetTextExtent(l.shortcut).cx + 16;
        w = std::max(w, tw);
        h += kItemHeight;
    }
    width_ = w + 2;
    return {width_, h + 2};
}

// Walks the rows from the top, as heights differ. After an ordinary item at 3 to 21, a separator
// takes 21 to 29 and the next item starts at 29.
Rect PopupWnd::ItemRect(int index) const {
    int y = kMargin;
    const auto& items = menu_.data()->items;
    for (int i = 0; i < int(items.size()); ++i) {
        int ih = (items[size_t(i)].flags & MF_SEPARATOR) ? kSepHeight : kItemHeight;
        if (i == index) return {kMargin, y, GetClientRect().right - kMargin, y + ih};
        y += ih;
    }
    return {};
}

int PopupWnd::ItemAt(Point p) const {
    const auto& items = menu_.data()->items;
    for (int i = 0; i < int(items.size()); ++i)
        if (ItemRect(i).Contains(p)) return Selectable(items[size_t(i)]) ? i : -1;
    return -1;
}

void PopupWnd::SetHot(int i) {
    if (hot_ == i) return;
    hot_ = i;
    Invalidate(true);
}

void PopupWnd::Paint() {
    PaintStruct ps;
    DeviceContext dc = BeginPaint(&ps);
    Rect all = GetClientRect();
    dc.FillRect(all, GetSysColorBrush(COLOR_MENU));
    dc.Draw3dRect(all, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DDKSHADOW));
    dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    dc.SetBkMode(TRANSPARENT);
    const auto& items = menu_.data()->items;
    for (int i = 0; i < int(items.size()); ++i) {
        const Item& it = items[size_t(i)];
        Rect r = ItemRect(i);
        if (it.flags & MF_SEPARATOR) {
            int y = r.top + r.Height() / 2 - 1;
            dc.FillRect({r.left + 1, y, r.right - 1, y + 1}, GetSysColorBrush(COLOR_3DSHADOW));
            dc.FillRect({r.left + 1, y + 1, r.right - 1, y + 2}, GetSysColorBrush(COLOR_3DHILIGHT));
            continue;
        }
        bool hot = i == hot_;
        bool grey = it.flags & (MF_GRAYED | MF_DISABLED);
        if (hot) dc.FillRect(r, GetSysColorBrush(COLOR_HIGHLIGHT));
        dc.SetTextColor(grey ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        detail::MenuLabel l = detail::ParseMenuLabel(it.text);
        Rect tr{r.left + 20, r.top, r.right - 16, r.bottom};
        // The raw text is passed with its "&", so that DrawText draws the underline itself. The
        // shortcut is literal text and therefore uses DT_NOPREFIX.
        dc.DrawText(it.text.substr(0, it.text.find(u'\t')), &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (!l.shortcut.empty()) dc.DrawText(l.shortcut, &tr, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        COLORREF mark = grey ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        Pen pen = Pen::Create(PS_SOLID, 1, mark);
        Pen old = dc.SelectPen(pen);
        int cy = r.top + r.Height() / 2;
        if (it.flags & MF_CHECKED) {
            if (it.flags & MFT_RADIOCHECK) {
                Brush b = Brush::CreateSolid(mark);
                Brush ob = dc.SelectBrush(b);
                dc.Ellipse(r.left + 6, cy - 3, r.left + 13, cy + 4);
                dc.SelectBrush(ob);
            } else {
                // The tick is drawn three times, each one pixel lower, to make the stroke thicker.
                for (int k = 0; k < 3; ++k) {
                    dc.MoveTo(r.left + 6, cy - 1 + k);
                    dc.LineTo(r.left + 8, cy + 1 + k);
                    dc.LineTo(r.left + 13, cy - 4 + k);
                }
            }
        }
        if (it.sub) {
            // Four vertical strokes spanning 7, 5, 3 and 1 pixels form the arrow that points
            // right.
            for (int k = 0; k < 4; ++k) {
                dc.MoveTo(r.right - 10 + k, cy - 3 + k);
                dc.LineTo(r.right - 10 + k, cy + 4 - k);
            }
        }
        dc.SelectPen(old);
    }
    EndPaint(ps);
}

LRESULT PopupWnd::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: Paint(); return 0;
        // Reported as erased, since Paint fills the whole client area; erasing first would only
        // add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: tracker_->Key(this, uint32_t(wp)); return 0;
        case WM_CHAR:
        case WM_SYSCHAR: tracker_->Char(this, char16_t(wp)); return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN: tracker_->Mouse(this, msg, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}); return 0;
        case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
        case kMsgMenuHook:
            // Runs a local copy, so a hook that installs another one does not replace the object
            // being executed.
            if (TrackMenuHook hook = g_trackMenuHook) hook(*tracker_);
            return 0;
        default: return Window::WindowProc(msg, wp, lp);
    }
}

}  // namespace

void SetTrackMenuHook(TrackMenuHook hook) { g_trackMenuHook = std::move(hook); }
bool IsTrackingMenu() { return g_tracking > 0; }

namespace detail {
void DismissMenus() {
    // Walks a copy of the list, so a change to g_trackers along the way cannot upset the
    // iteration.
    for (Tracker* t : std::vector<Tracker*>(g_trackers)) t->Dismiss();
}
}  // namespace detail

uint32_t TrackPopupMenu(const Menu& menu, uint32_t flags, int x, int y, Window* owner, const Rect*) {
    if (!menu || (owner && !owner->IsWindow())) return 0;
    uint32_t ownerHandle = owner ? owner->Handle() : 0;
    uint32_t id;
    {
        // The block ends the Tracker, and with it the popup windows and its list entry, before
        // WM_COMMAND is sent. The command handler may then open another menu.
        Tracker t(owner, flags, false);
        id = t.Run(menu, {x, y});
    }
    // With TPM_RETURNCMD the caller gets the id, 0 if nothing was chosen, and no command is sent.
    // Otherwise the result is 1 even after a cancel.
    if (flags & TPM_RETURNCMD) return id;
    if (id && ownerHandle)
        if (Window* o = Window::FromHandle(ownerHandle)) o->Send(WM_COMMAND, MAKEWPARAM(int(id), 0), 0);
    return 1;
}

namespace detail {
uint32_t TrackBarPopup(const Menu& popup, int x, int y, Window* owner, int* move) {
    Tracker t(owner, 0, true);
    uint32_t id = t.Run(popup, {x, y});
    // Read after Run has returned. It is 0 unless Left or Right ended the menu, and in that case
    // no command was chosen.
    if (move) *move = t.move_;
    return id;
}
}  // namespace detail

}  // namespace platform::gui
