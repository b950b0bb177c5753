// Internal: small measuring and drawing helpers shared by the list view, tree view and tab control.
#pragma once
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gui/commonctrls.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"
#include "controls_internal.h"

namespace platform::gui::detail {

// Comparison of item texts without regard to ASCII case, as list boxes, combo boxes and list views sort
// and search: <0, 0 or >0.
inline int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline Font UsableFont(const Font& f) { return f.IsNull() ? Font::Stock(DEFAULT_GUI_FONT) : f; }

inline int FontHeight(const Font& f) {
    DeviceContext dc = DeviceContext::CreateDisplay();
    dc.SelectFont(UsableFont(f));
    TextMetrics tm;
    dc.GetTextMetrics(&tm);
    return std::max(1, int(tm.height));
}

inline int TextWidth(const Font& f, std::u16string_view t) {
    if (t.empty()) return 0;
    DeviceContext dc = DeviceContext::CreateDisplay();
    dc.SelectFont(UsableFont(f));
    return dc.GetTextExtent(t).cx;
}

// Text copied into a caller's buffer of max characters (closed with 0, cut when longer).
inline void CopyOut(std::u16string_view t, char16_t* buf, int max) {
    if (!buf || max <= 0) return;
    size_t n = std::min(t.size(), size_t(max - 1));
    std::copy_n(t.data(), n, buf);
    buf[n] = 0;
}

inline std::u16string FromBuffer(const char16_t* p, size_t limit = 4095) {
    if (!p) return {};
    size_t n = 0;
    while (n < limit && p[n]) ++n;
    return std::u16string(p, n);
}

// The frame a bordered control shows: a sunken 3-D edge (WS_EX_CLIENTEDGE) or a thin black line
// (WS_BORDER). Windows have no separate frame area here, so it is drawn over the client area's rim.
inline void DrawControlFrame(DeviceContext& dc, const Window& w) {
    Rect c = w.GetClientRect();
    if (w.GetExStyle() & WS_EX_CLIENTEDGE) {
        dc.Draw3dRect(c, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
        Rect in{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
        dc.Draw3dRect(in, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    } else if (w.GetStyle() & WS_BORDER) {
        dc.FrameRect(c, Brush::CreateSolid(RGB(0, 0, 0)));
    }
}

inline uint32_t KeyFlagsNow() {
    uint32_t f = 0;
    if (GetKeyState(VK_SHIFT) < 0) f |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) f |= MK_CONTROL;
    return f;
}

// The scroll bar that the list and tree views draw at their right edge when their rows do not fit (positions
// count rows, or rows of icons), or, horizontal, at their bottom edge when their columns do not (positions
// count pixels; an arrow steps `line` of them).
struct VScrollBar {
    static constexpr int kWidth = 16;
    int total = 0, page = 1, pos = 0, line = 1;
    bool horizontal = false;
    Rect rc{};
    // Thumb drag state: where along the bar the drag started.
    bool dragging = false;
    int dragStartY = 0, dragStartPos = 0;

    // At the right edge of the control's client area from `top` down; inside the sunken edge when it has one.
    void Place(const Window& w, int top) {
        Rect c = w.GetClientRect();
        rc = {c.right - kWidth, top, c.right, c.bottom};
        if (w.GetExStyle() & WS_EX_CLIENTEDGE) rc = {c.right - 2 - kWidth, std::max(top, 2), c.right - 2, c.bottom - 2};
    }
    // Horizontal, along the bottom edge, leaving `rightGap` free at the right (the vertical bar's corner).
    void PlaceBottom(const Window& w, int rightGap) {
        horizontal = true;
        Rect c = w.GetClientRect();
        const int in = (w.GetExStyle() & WS_EX_CLIENTEDGE) ? 2 : 0;
        rc = {c.left + in, c.bottom - in - kWidth, c.right - in - rightGap, c.bottom - in};
    }
    int Along(Point p) const { return horizontal ? p.x : p.y; }
    int Start() const { return horizontal ? rc.left : rc.top; }
    int End() const { return horizontal ? rc.right : rc.bottom; }
    bool Visible() const { return total > page && End() - Start() >= 2 * kWidth; }
    int MaxPos() const { return std::max(0, total - page); }
    Rect Track() const {
        return horizontal ? Rect{rc.left + kWidth, rc.top, rc.right - kWidth, rc.bottom}
                          : Rect{rc.left, rc.top + kWidth, rc.right, rc.bottom - kWidth};
    }
    Rect Thumb() const {
        Rect t = Track();
        int len = horizontal ? t.Width() : t.Height();
        int th = std::max(8, total > 0 ? len * page / total : len);
        th = std::min(th, len);
        int room = len - th;
        int at = (horizontal ? t.left : t.top) + (MaxPos() > 0 ? room * pos / MaxPos() : 0);
        return horizontal ? Rect{at, t.top, at + th, t.bottom} : Rect{t.left, at, t.right, at + th};
    }
    void Paint(DeviceContext& dc) const {
        if (!Visible()) return;
        dc.FillRect(rc, Brush::CreateSolid(RGB(236, 233, 216)));
        Rect first = horizontal ? Rect{rc.left, rc.top, rc.left + kWidth, rc.bottom}
                                : Rect{rc.left, rc.top, rc.right, rc.top + kWidth};
        Rect last = horizontal ? Rect{rc.right - kWidth, rc.top, rc.right, rc.bottom}
                               : Rect{rc.left, rc.bottom - kWidth, rc.right, rc.bottom};
        for (const Rect& b : {first, last}) {
            dc.FillRect(b, GetSysColorBrush(COLOR_BTNFACE));
            DrawRaisedEdge(dc, b);
        }
        DrawArrow(dc, first, horizontal ? 2 : 0, GetSysColor(COLOR_BTNTEXT));
        DrawArrow(dc, last, horizontal ? 3 : 1, GetSysColor(COLOR_BTNTEXT));
        Rect th = Thumb();
        dc.FillRect(th, GetSysColorBrush(COLOR_BTNFACE));
        DrawRaisedEdge(dc, th);
    }
    // A press in the bar: the new position (arrows step a line, the track a page); starts a thumb drag.
    int Press(Point p) {
        const int at = Along(p);
        if (at < Start() + kWidth) return std::max(0, pos - line);
        if (at >= End() - kWidth) return std::min(MaxPos(), pos + line);
        Rect th = Thumb();
        if (at < (horizontal ? th.left : th.top)) return std::max(0, pos - page);
        if (at >= (horizontal ? th.right : th.bottom)) return std::min(MaxPos(), pos + page);
        dragging = true;
        dragStartY = at;
        dragStartPos = pos;
        return pos;
    }
    int Drag(Point p) const {
        Rect t = Track();
        int room = (horizontal ? t.Width() - Thumb().Width() : t.Height() - Thumb().Height());
        if (room <= 0) return pos;
        int delta = (Along(p) - dragStartY) * MaxPos() / room;
        return std::clamp(dragStartPos + delta, 0, MaxPos());
    }
    // The drag a view keeps, put into the bar it made.
    void Resume(const BarDrag& d) {
        dragging = d.active;
        dragStartY = d.startY;
        dragStartPos = d.startPos;
    }
};

// A press in a view's bar: false outside it. Else *pos is the bar position the press asks for, and a press on
// the thumb starts a drag that the view keeps, with the mouse captured.
inline bool PressViewBar(Window& view, VScrollBar b, Point pt, BarDrag& drag, int* pos) {
    if (!b.Visible() || !b.rc.Contains(pt)) return false;
    *pos = b.Press(pt);
    if (b.dragging) {
        drag = {true, b.dragStartY, b.dragStartPos};
        view.SetCapture();
    }
    return true;
}

// The rows a turn of the wheel scrolls: three a notch, down when turned toward the user.
inline int WheelRows(WPARAM wp) { return -GET_WHEEL_DELTA_WPARAM(wp) / 120 * 3; }

// The focus coming or going: the view repaints and tells its parent (NM_SETFOCUS or NM_KILLFOCUS).
inline void NotifyFocusChange(Control& view, uint32_t msg) {
    view.Invalidate();
    NMHDR h;
    view.NotifyParent(h, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
}

// A look setting (a colour, the extended style) changed: the view repaints; the old value is answered.
template <class T>
T ReplaceLook(Window& view, T& setting, T value) {
    std::swap(setting, value);
    view.Invalidate();
    return value;
}

// The flags of a hit-test point outside the view's client area (0 inside), in the view's own values.
struct OutsideFlags {
    uint32_t above, below, toLeft, toRight;
};
inline uint32_t HitOutside(const Window& view, Point p, const OutsideFlags& f) {
    const Rect c = view.GetClientRect();
    uint32_t flags = 0;
    if (p.y < 0) flags |= f.above;
    if (p.y >= c.bottom) flags |= f.below;
    if (p.x < 0) flags |= f.toLeft;
    if (p.x >= c.right) flags |= f.toRight;
    return flags;
}

// HitTest at a point, for the views' short form: the hit-test record filled from the point, the flags
// handed back when asked for.
template <class Info, class View>
auto HitTestAt(const View& view, Point pt, uint32_t* flags) {
    Info h;
    h.pt = pt;
    auto r = view.HitTest(&h);
    if (flags) *flags = h.flags;
    return r;
}

// What the list and tree views do first with a key: Tab, Escape and F1 are the dialog's (false); any
// other key is told to the parent as `notice` with the key in it, and Enter as NM_RETURN too, after which
// it goes on to the dialog's default button (false). True when the view is gone after the notice. The
// view handles the key itself when the answer is empty.
template <class KeyNotice>
std::optional<bool> NotifyViewKey(Control& view, uint32_t notice, uint32_t vk) {
    if (vk == VK_TAB || vk == VK_ESCAPE || vk == VK_F1) return false;
    KeyNotice kd;
    kd.wVKey = uint16_t(vk);
    view.NotifyParent(kd.hdr, notice);
    if (!view.IsWindow()) return true;
    if (vk == VK_RETURN) {
        NMHDR h;
        view.NotifyParent(h, NM_RETURN);
        return false;
    }
    return std::nullopt;
}

// Keys and focus, as the list and tree views take them: WM_KEYDOWN goes to onKey (true: used up), the
// focus coming or going is told (NotifyFocusChange). True when the message was used up.
template <class OnKey>
bool TakeKeyOrFocus(Control& view, uint32_t msg, WPARAM wp, OnKey onKey) {
    switch (msg) {
        case WM_KEYDOWN: return onKey(uint32_t(wp));
        case WM_SETFOCUS:
        case WM_KILLFOCUS: NotifyFocusChange(view, msg); return true;
        default: return false;
    }
}

}  // namespace platform::gui::detail
