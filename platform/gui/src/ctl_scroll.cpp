// The scroll-bar control and the bars of windows with WS_HSCROLL / WS_VSCROLL.
#include <algorithm>

#include "controls_internal.h"
#include "platform/gui/scrollbar.h"

namespace platform::gui {

namespace {

// Ids of the bars a window carries for its own WS_HSCROLL / WS_VSCROLL.
constexpr uint32_t kHorzBarId = 0xFFE0, kVertBarId = 0xFFE1;
// Id of the timer that Press() starts and Release() stops; WM_TIMER compares against it so that
// another timer on the control doesn't scroll.
constexpr uintptr_t kRepeatTimer = 1;

// One class serves both a stand-alone scroll-bar control and the bars a window carries. Mouse
// input becomes notices to the parent through Notify(). Apart from nTrackPos during a thumb drag,
// the position changes only when someone calls Set(), so the parent must answer a notice by
// setting the new position.
class ScrollBarControl final : public Control {
public:
    std::u16string_view ClassName() const override { return u"ScrollBar"; }
    bool windowBar = false;  // a window's own bar: notices carry lParam 0
    ScrollInfo si{sizeof(ScrollInfo), SIF_ALL, 0, 100, 0, 0, 0};

    bool Vert() const { return GetStyle() & SBS_VERT; }
    // The last position still shows a full page: for 0..100 with a page of 10 it is 100 - 9 = 91.
    // Pages of 0 and 1 both leave nMax reachable. The outer max keeps the result from falling
    // below nMin, which the clamp in Set() relies on.
    int MaxPos() const { return std::max(si.nMin, si.nMax - std::max<int>(int(si.nPage) - 1, 0)); }

    // Applies range, then page, then position, since each step is limited by the one before. The
    // clamp runs whatever the mask holds, so narrowing the range alone can also move the position.
    // Returns the position after clamping.
    int Set(const ScrollInfo& in, bool redraw) {
        if (in.fMask & SIF_RANGE) {
            si.nMin = in.nMin;
            // A reversed range collapses to the single position nMin.
            si.nMax = std::max(in.nMin, in.nMax);
        }
        if (in.fMask & SIF_PAGE) si.nPage = std::min<uint32_t>(in.nPage, uint32_t(si.nMax - si.nMin + 1));
        if (in.fMask & SIF_POS) si.nPos = in.nPos;
        si.nPos = std::clamp(si.nPos, si.nMin, MaxPos());
        // During a thumb drag nTrackPos follows the mouse, so a parent that sets the position
        // while handling SB_THUMBTRACK doesn't disturb it.
        if (!dragging_) si.nTrackPos = si.nPos;
        if (redraw) Invalidate(true);
        return si.nPos;
    }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        switch (msg) {
            case SBM_SETSCROLLINFO: return lp ? Set(*reinterpret_cast<const ScrollInfo*>(lp), wp != 0) : 0;
            case SBM_GETSCROLLINFO: {
                auto* out = reinterpret_cast<ScrollInfo*>(lp);
                if (!out) return 0;
                // The caller's fMask chooses the fields to fill; the others keep what the caller
                // had in them.
                uint32_t mask = out->fMask;
                if (mask & SIF_RANGE) {
                    out->nMin = si.nMin;
                    out->nMax = si.nMax;
                }
                if (mask & SIF_PAGE) out->nPage = si.nPage;
                if (mask & SIF_POS) out->nPos = si.nPos;
                if (mask & SIF_TRACKPOS) out->nTrackPos = si.nTrackPos;
                return 1;
            }
            case SBM_SETPOS: {
                // Answers the position before the change, whereas SBM_SETSCROLLINFO answers the
                // one after it.
                int old = si.nPos;
                ScrollInfo in;
                in.fMask = SIF_POS;
                in.nPos = int(wp);
                Set(in, lp != 0);
                return old;
            }
            case SBM_GETPOS: return si.nPos;
            case SBM_SETRANGE: {
                ScrollInfo in;
                in.fMask = SIF_RANGE;
                in.nMin = int(wp);
                in.nMax = int(lp);
                Set(in, true);
                return 1;
            }
            case WM_LBUTTONDOWN:
            // The second of two quick clicks arrives as a double click and has to count as a press
            // too, or fast clicking on an arrow would lose steps.
            case WM_LBUTTONDBLCLK: Press(p); return 0;
            case WM_MOUSEMOVE:
                if (dragging_) Drag(p);
                return 0;
            case WM_LBUTTONUP: Release(); return 0;
            case WM_TIMER:
                if (wp == kRepeatTimer && repeatCode_ >= 0) Notify(repeatCode_, 0);
                return 0;
            default: return Control::WindowProc(msg, wp, lp);
        }
    }

protected:
    void Paint(DeviceContext& dc) override {
        Rect c = GetClientRect();
        dc.FillRect(c, GetSysColorBrush(COLOR_SCROLLBAR));
        Rect a = Arrow(0), b = Arrow(1);
        for (const Rect& r : {a, b}) {
            dc.FillRect(r, GetSysColorBrush(COLOR_BTNFACE));
            detail::DrawRaisedEdge(dc, r);
        }
        // A disabled bar gets grey arrows and no thumb, because Thumb() is empty then.
        COLORREF col = GetSysColor(IsEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        detail::DrawArrow(dc, a, Vert() ? 0 : 2, col);
        detail::DrawArrow(dc, b, Vert() ? 1 : 3, col);
        Rect t = Thumb();
        if (!t.IsEmpty()) {
            dc.FillRect(t, GetSysColorBrush(COLOR_BTNFACE));
            detail::DrawRaisedEdge(dc, t);
        }
    }

private:
    int Thick() const { return Vert() ? GetClientRect().Width() : GetClientRect().Height(); }
    int Length() const { return Vert() ? GetClientRect().Height() : GetClientRect().Width(); }
    Rect Arrow(int which) const {
        Rect c = GetClientRect();
        // On a bar too short for two square arrows they share the length: 20 long and 16 thick
        // gives two arrows of 10 and a track of 0.
        int t = std::min(Thick(), Length() / 2);
        if (Vert()) return which ? Rect{0, c.bottom - t, c.right, c.bottom} : Rect{0, 0, c.right, t};
        return which ? Rect{c.right - t, 0, c.right, c.bottom} : Rect{0, 0, t, c.bottom};
    }
    int Track() const { return Length() - 2 * std::min(Thick(), Length() / 2); }
    // The thumb takes the share of the track that the page has of the range: a track of 200, range
    // 0..99 and page 25 give 50. Without a page it is as long as the bar is thick. The product is
    // 64-bit so that large ranges don't overflow.
    int ThumbLen() const {
        int range = si.nMax - si.nMin + 1;
        int len = si.nPage ? int(int64_t(Track()) * si.nPage / std::max(range, 1)) : Thick();
        // The minimum of 8 pixels gives way on a shorter track, which keeps the lower clamp bound
        // from exceeding the upper one.
        return std::clamp(len, std::min(8, Track()), Track());
    }
    // Maps a position to pixels along the bar. With room 150, positions 0..75 and arrows of 16,
    // position 30 lies at 150 * 30 / 75 + 16 = 76. Drag() does the reverse.
    int ThumbStart(int pos) const {
        int span = MaxPos() - si.nMin;
        int room = Track() - ThumbLen();
        int off = span > 0 ? int(int64_t(room) * (pos - si.nMin) / span) : 0;
        return std::min(Thick(), Length() / 2) + off;
    }
    Rect Thumb() const {
        // An empty thumb also tells Press() that the track is dead: only the arrows react then.
        if (Track() < 8 || MaxPos() <= si.nMin || !IsEnabled()) return {};
        int s = ThumbStart(dragging_ ? si.nTrackPos : si.nPos), e = s + ThumbLen();
        Rect c = GetClientRect();
        return Vert() ? Rect{0, s, c.right, e} : Rect{s, 0, e, c.bottom};
    }
    // The position travels in the high 16 bits of wParam, so a parent with a larger range should
    // read nTrackPos through GetScrollInfo() instead.
    void Notify(int code, int pos) {
        Window* target = GetParent();
        if (!target) return;
        uint32_t msg = Vert() ? WM_VSCROLL : WM_HSCROLL;
        target->Send(msg, MAKEWPARAM(code, pos), windowBar ? 0 : LPARAM(Handle()));
    }
    void Press(Point p) {
        int along = Vert() ? p.y : p.x;
        Rect t = Thumb();
        if (!t.IsEmpty() && t.Contains(p)) {
            dragging_ = true;
            // The distance between the thumb's start and the pointer is kept, so the thumb doesn't
            // jump when the drag begins.
            grab_ = along - (Vert() ? t.top : t.left);
            si.nTrackPos = si.nPos;
            SetCapture();
            return;
        }
        int code;
        if (Arrow(0).Contains(p))
            code = SB_LINEUP;
        else if (Arrow(1).Contains(p))
            code = SB_LINEDOWN;
        else if (!t.IsEmpty())
            code = along < (Vert() ? t.top : t.left) ? SB_PAGEUP : SB_PAGEDOWN;
        else
            return;
        // The first step goes out at once; the timer then repeats the same code every 100 ms until
        // Release(), wherever the pointer has moved meanwhile.
        repeatCode_ = code;
        SetCapture();
        Notify(code, 0);
        SetTimer(kRepeatTimer, 100);
    }
    void Drag(Point p) {
        int along = (Vert() ? p.y : p.x) - grab_;
        int base = std::min(Thick(), Length() / 2);
        int room = Track() - ThumbLen();
        int span = MaxPos() - si.nMin;
        // Rounds to the nearest position by adding half the room; a thumb that fills the track
        // leaves no room to divide by and yields nMin.
        int pos =
            room > 0 ? si.nMin + int((int64_t(std::clamp(along - base, 0, room)) * span + room / 2) / room) : si.nMin;
        // Pointer moves within the same position neither repaint nor notify.
        if (pos == si.nTrackPos) return;
        si.nTrackPos = pos;
        Invalidate(true);
        Notify(SB_THUMBTRACK, pos);
    }
    void Release() {
        KillTimer(kRepeatTimer);
        if (Window::GetCapture() == this) ReleaseCapture();
        if (dragging_) {
            // Cleared before the notice, so that a Set() made by the parent in answer brings
            // nTrackPos back in line with nPos. If the parent sets nothing, the thumb returns to
            // nPos on the repaint.
            dragging_ = false;
            Notify(SB_THUMBPOSITION, si.nTrackPos);
            Invalidate(true);
        }
        if (repeatCode_ >= 0 || !dragging_) Notify(SB_ENDSCROLL, 0);
        repeatCode_ = -1;
    }
    bool dragging_ = false;
    int grab_ = 0;
    // The scroll code being repeated; -1 stands for none because SB_LINEUP is 0.
    int repeatCode_ = -1;
};

// Finds the bar meant by a window and a bar code. For SB_CTL the window itself must be the
// control; otherwise it is a child with a reserved id, made on demand when create is set. Null
// when there is none.
ScrollBarControl* BarOf(Window* w, int bar, bool create) {
    if (!w || !w->IsWindow()) return nullptr;
    if (bar == SB_CTL) return dynamic_cast<ScrollBarControl*>(w);
    uint32_t id = bar == SB_VERT ? kVertBarId : kHorzBarId;
    if (auto* b = dynamic_cast<ScrollBarControl*>(w->GetDlgItem(id))) return b;
    if (!create) return nullptr;
    auto* b = new ScrollBarControl;
    b->windowBar = true;
    uint32_t style = (bar == SB_VERT ? SBS_VERT : SBS_HORZ) | WS_CHILD;
    bool shown = w->GetStyle() & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL);
    // The 1x1 rectangle is a placeholder; PlaceWindowScrollBars() below gives the bar its real
    // place.
    if (!b->CreateControl(w, id, u"", style | (shown ? WS_VISIBLE : 0), 0, {0, 0, 1, 1})) {
        delete b;
        return nullptr;
    }
    b->SetAutoDelete(true);
    detail::PlaceWindowScrollBars(w);
    return b;
}

}  // namespace

namespace detail {
std::unique_ptr<Control> MakeScrollBar() { return std::make_unique<ScrollBarControl>(); }

void PlaceWindowScrollBars(Window* w) {
    auto* v = dynamic_cast<ScrollBarControl*>(w->GetDlgItem(kVertBarId));
    auto* h = dynamic_cast<ScrollBarControl*>(w->GetDlgItem(kHorzBarId));
    if (!v && !h) return;
    Rect c = w->GetClientRect();
    int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    // A hidden bar is still placed but claims no corner. In a 200 x 100 client area with bars 17
    // thick, both visible, the vertical one spans 0..83 in height and the horizontal one 0..183 in
    // width.
    bool vs = v && (v->GetStyle() & WS_VISIBLE), hs = h && (h->GetStyle() & WS_VISIBLE);
    if (v) v->Move({c.right - cx, 0, c.right, c.bottom - (hs ? cy : 0)});
    if (h) h->Move({0, c.bottom - cy, c.right - (vs ? cx : 0), c.bottom});
    // The bars stay above the window's other children.
    if (v) v->BringToTop();
    if (h) h->BringToTop();
}
}  // namespace detail

// Creates the window's bar if it has none yet, visible only when the window has the matching
// style.
int SetScrollInfo(Window* w, int bar, const ScrollInfo& info, bool redraw) {
    ScrollBarControl* b = BarOf(w, bar, true);
    return b ? b->Set(info, redraw) : 0;
}

// Never creates a bar; info must come with fMask set to the fields wanted.
bool GetScrollInfo(Window* w, int bar, ScrollInfo* info) {
    ScrollBarControl* b = BarOf(w, bar, false);
    if (!b || !info) return false;
    return b->Send(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) != 0;
}

int SetScrollPos(Window* w, int bar, int pos, bool redraw) {
    ScrollBarControl* b = BarOf(w, bar, true);
    if (!b) return 0;
    int old = b->si.nPos;
    ScrollInfo in;
    in.fMask = SIF_POS;
    in.nPos = pos;
    b->Set(in, redraw);
    return old;
}

int GetScrollPos(Window* w, int bar) {
    ScrollBarControl* b = BarOf(w, bar, false);
    return b ? b->si.nPos : 0;
}

bool SetScrollRange(Window* w, int bar, int min, int max, bool redraw) {
    ScrollInfo in;
    in.fMask = SIF_RANGE;
    in.nMin = min;
    in.nMax = max;
    SetScrollInfo(w, bar, in, redraw);
    return true;
}

bool ShowScrollBar(Window* w, int bar, bool show) {
    if (!w || !w->IsWindow()) return false;
    if (bar == SB_CTL) return w->Show(show ? SW_SHOWNA : SW_HIDE), true;
    for (int b : {SB_HORZ, SB_VERT}) {
        if (bar != SB_BOTH && bar != b) continue;
        uint32_t flag = b == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
        if (show)
            w->ModifyStyle(0, flag);
        else
            w->ModifyStyle(flag, 0);
        // The style is changed first because BarOf() reads it to decide whether a new bar starts
        // visible. Hiding doesn't create a missing bar.
        if (ScrollBarControl* c = BarOf(w, b, show)) c->Show(show ? SW_SHOWNA : SW_HIDE);
    }
    // Showing or hiding one bar changes the corner the other has to leave free.
    detail::PlaceWindowScrollBars(w);
    return true;
}

Window* GetWindowScrollBar(Window* w, int bar) { return BarOf(w, bar, false); }

}  // namespace platform::gui
