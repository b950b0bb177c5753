// MDI frames and children. The client area keeps the children in z-order (the top one is active); the
// children draw their own caption and border and move and resize by them.
#include <algorithm>

#include "platform/gui/bars.h"
#include "platform/gui/docview.h"
#include "platform/gui/frame.h"
#include "platform/gui/loop.h"
#include "platform/gui/winapp.h"

namespace platform::gui {

// ---- The client area ----

class MDIFrameWnd::Client final : public Window {
public:
    explicit Client(MDIFrameWnd* f) : frame_(f) {}
    // Turns the MDI messages sent to the client window into calls on the frame, so that code
    // working by message and code calling the frame's methods take the same path and keep the same
    // state.
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        // wParam is looked up as a window handle before the message is known. The activate,
        // maximise, restore and destroy cases use the result; for tiling wParam holds flags and
        // for WM_SIZE a size type, and there w goes unused.
        Window* w = lp || wp ? FromHandle(uint32_t(wp)) : nullptr;
        switch (msg) {
            case WM_MDIACTIVATE: frame_->MDIActivate(w); return 0;
            case WM_MDIMAXIMIZE: frame_->MDIMaximize(w); return 0;
            case WM_MDIRESTORE: frame_->MDIRestore(w); return 0;
            case WM_MDINEXT: frame_->MDINext(); return 0;
            case WM_MDICASCADE: frame_->MDICascade(); return 1;
            case WM_MDITILE: frame_->MDITile(uint32_t(wp)); return 1;
            case WM_MDIICONARRANGE: frame_->MDIIconArrange(); return 0;
            case WM_MDIDESTROY:
                if (auto* c = dynamic_cast<MDIChildWnd*>(w)) c->MDIDestroy();
                return 0;
            case WM_MDIGETACTIVE: {
                bool max = false;
                MDIChildWnd* a = frame_->MDIGetActive(&max);
                // lParam may point to an int that receives the maximised state; zero means the
                // sender does not want it.
                if (lp) *reinterpret_cast<int*>(lp) = max ? 1 : 0;
                return a ? LRESULT(a->Handle()) : 0;
            }
            case WM_MDISETMENU: {
                // A zero or unknown menu falls back to the frame's default menu, the one it had
                // when it was created.
                Menu m = Menu::FromHandle(uint32_t(wp));
                return LRESULT(frame_->SetMenu(m ? m : frame_->DefaultMenu()).Handle());
            }
            case WM_SIZE: {
                // The base handles the new size first. Then a maximised active child is stretched
                // to the width and height packed in lParam, and the icons are laid out again
                // because they hang from the bottom edge.
                LRESULT r = Window::WindowProc(msg, wp, lp);
                bool max = false;
                if (MDIChildWnd* a = frame_->MDIGetActive(&max); a && max)
                    a->Move({0, 0, LOWORD(uintptr_t(lp)), HIWORD(uintptr_t(lp))});
                frame_->MDIIconArrange();
                return r;
            }
            default: return Window::WindowProc(msg, wp, lp);
        }
    }

private:
    MDIFrameWnd* frame_;
};

// ---- MDI frame ----

MDIFrameWnd::MDIFrameWnd() {
    // Cascade and tile act on the visible children: enabled while one of them is active.
    auto anyActive = [this](CmdUI& ui) { ui.Enable(MDIGetActive() != nullptr); };
    OnCommand(ID_WINDOW_CASCADE, [this] { MDICascade(); });
    OnUpdateCommand(ID_WINDOW_CASCADE, anyActive);
    OnCommand(ID_WINDOW_TILE_HORZ, [this] { MDITile(MDITILE_HORIZONTAL); });
    OnUpdateCommand(ID_WINDOW_TILE_HORZ, anyActive);
    OnCommand(ID_WINDOW_TILE_VERT, [this] { MDITile(MDITILE_VERTICAL); });
    OnUpdateCommand(ID_WINDOW_TILE_VERT, anyActive);
}
MDIFrameWnd::~MDIFrameWnd() {
    // Destroyed here and not in a base destructor: virtual calls made while the window goes down
    // still reach this class's overrides, which they no longer would once this part of the object
    // is gone.
    if (IsWindow()) Destroy();
}

bool MDIFrameWnd::CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect& rc, Window* parent) {
    if (!FrameWnd::CreateFrameWindow(title, style, rc, parent)) return false;
    // Kept before a child can replace the menu in the bar: ChildActivated returns to this one when
    // the active child has no menu of its own or no child is left.
    defaultMenu_ = menu_;
    // Static, because the window is given a pointer to the class and this one must outlive the
    // call; the MDI frames share it.
    static WindowClass cls{u"MDIClient", 0, Cursor::System(IDC_ARROW), GetSysColorBrush(COLOR_APPWORKSPACE), Icon()};
    auto* client = new Client(this);
    CreateParams cp;
    cp.windowClass = &cls;
    cp.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    cp.exStyle = WS_EX_CLIENTEDGE;
    cp.parent = this;
    cp.id = AFX_IDW_PANE_FIRST;
    cp.rect = GetInsideRect();
    // A client whose window could not be made is deleted here, and client_ is set after success
    // alone, so it does not point to the deleted object.
    if (!client->Create(cp)) {
        delete client;
        return false;
    }
    client_ = client;
    return true;
}

// Null also when the client object is there but has no window, so callers need to test one
// pointer.
Window* MDIFrameWnd::MDIClient() const { return client_ && client_->IsWindow() ? client_ : nullptr; }

// Gives a copy of the pointers in the order GetChildren reports them. Raising or moving children
// while walking the copy does not disturb the walk, but a child destroyed meanwhile would leave
// its pointer in it.
std::vector<MDIChildWnd*> MDIFrameWnd::Children() const {
    std::vector<MDIChildWnd*> out;
    if (Window* c = MDIClient())
        for (Window* w : c->GetChildren())
            if (auto* m = dynamic_cast<MDIChildWnd*>(w)) out.push_back(m);
    return out;
}

// The active child is found by its own flag, not by its place in the z-order. When maximized is
// given it is written in either case, false if no child is active, so callers may test it without
// testing the result.
MDIChildWnd* MDIFrameWnd::MDIGetActive(bool* maximized) const {
    for (MDIChildWnd* c : Children())
        if (c->IsActiveChild()) {
            if (maximized) *maximized = c->IsZoomed();
            return c;
        }
    if (maximized) *maximized = false;
    return nullptr;
}

// The order matters: the old child loses its flag and is told, the new one is raised and flagged,
// the maximised state is passed on, then the new one is told and the frame takes up its menu,
// title and focus. A handler that asks MDIGetActive therefore finds no active child during the
// first notice and the new child during the second.
void MDIFrameWnd::MDIActivate(Window* w) {
    auto* child = dynamic_cast<MDIChildWnd*>(w);
    // A hidden child is never active: what is active is what the person sees, prints and closes.
    if (!child || child->GetParent() != MDIClient() || !(child->GetStyle() & WS_VISIBLE)) return;
    bool max = false;
    MDIChildWnd* old = MDIGetActive(&max);
    // Activating the child that is already active raises it and does no more: no notices are sent,
    // and menu and focus stay as they are.
    if (old == child) {
        child->BringToTop();
        return;
    }
    if (old) {
        old->SetActiveState(false);
        // Both notices carry the child losing the activation in wParam and the one gaining it in
        // lParam. The second has zero in wParam when no child was active before.
        old->Send(WM_MDIACTIVATE, old->Handle(), LPARAM(child->Handle()));
    }
    child->BringToTop();
    child->SetActiveState(true);
    // A maximised child passes the maximised state on (when the next one can be maximised).
    if (old && max) {
        // The new child, already on top, is maximised before the old one shrinks, so the shrinking
        // happens beneath it. Without a maximise box it keeps its size, and the old child is
        // restored all the same, so that it does not stay maximised behind a normal active child.
        if (child->GetStyle() & WS_MAXIMIZEBOX) {
            child->Show(SW_SHOWMAXIMIZED);
            old->Show(SW_RESTORE);
        } else {
            old->Show(SW_RESTORE);
        }
    }
    child->Send(WM_MDIACTIVATE, old ? old->Handle() : 0, LPARAM(child->Handle()));
    ChildActivated(child);
}

// Brings the frame into line with the new active child; null means that none is left, which gives
// the default menu and leaves the focus alone.
void MDIFrameWnd::ChildActivated(MDIChildWnd* child) {
    Menu m = child && child->SharedMenu() ? child->SharedMenu() : defaultMenu_;
    // Even when the menu stays the same the bar is drawn again, because PaintFrame puts the
    // buttons of a maximised child into it and those depend on which child is active.
    if (!(m == menu_))
        SetMenu(m);
    else
        DrawMenuBar();
    OnUpdateFrameTitle(true);
    if (child) {
        // The view takes the focus so that typing reaches the document at once; a child without an
        // active view takes it itself.
        if (View* v = child->GetActiveView())
            v->SetFocus();
        else
            child->SetFocus();
    }
}

// Returns the first visible child in Children order that is not the given one; it does not start
// from the place of that child. The argument may be null, and then no child is left out.
MDIChildWnd* MDIFrameWnd::NextVisibleChild(MDIChildWnd* after, bool skipIcons) const {
    for (MDIChildWnd* c : Children())
        if (c != after && (c->GetStyle() & WS_VISIBLE) && !(skipIcons && c->IsIconic())) return c;
    return nullptr;
}

void MDIFrameWnd::ChildGone(MDIChildWnd* child) {
    if (!child->IsActiveChild()) return;
    // The flag is cleared directly, since repainting or notifying a window that is being destroyed
    // has no use. MDIActivate then finds no old child and has nothing to notify or restore.
    child->active_ = false;
    if (MDIChildWnd* next = NextVisibleChild(child, false))
        MDIActivate(next);
    else
        ChildActivated(nullptr);
}

// Unlike ChildGone this deals with a child that lives on, so it is repainted as inactive and told.
// The successor is chosen first because the notice names it; MDIActivate then sees no active child
// and does not send the old one a second notice.
void MDIFrameWnd::ChildHidden(MDIChildWnd* child) {
    if (!child->IsActiveChild()) return;
    MDIChildWnd* next = NextVisibleChild(child, false);
    child->SetActiveState(false);
    child->Send(WM_MDIACTIVATE, child->Handle(), next ? LPARAM(next->Handle()) : 0);
    if (next)
        MDIActivate(next);
    else
        ChildActivated(nullptr);
}

void MDIFrameWnd::MDIMaximize(Window* w) {
    auto* child = dynamic_cast<MDIChildWnd*>(w);
    if (!child || !(child->GetStyle() & WS_MAXIMIZEBOX)) return;
    // Shown maximised before it is activated. If another maximised child was active, MDIActivate
    // then restores that one.
    child->Show(SW_SHOWMAXIMIZED);
    // Border and caption measure zero while maximised, so the inside rectangle has changed and the
    // contents must be laid out again. The menu bar is redrawn below because it now carries the
    // child's buttons.
    child->RecalcLayout();
    if (!child->IsActiveChild()) MDIActivate(child);
    DrawMenuBar();
    OnUpdateFrameTitle(true);
}

// Brings back the normal size without activating the child. Its border and caption reappear, hence
// the new layout and the full repaint, and the frame's bar loses the child's buttons.
void MDIFrameWnd::MDIRestore(Window* w) {
    auto* child = dynamic_cast<MDIChildWnd*>(w);
    if (!child) return;
    child->Show(SW_RESTORE);
    child->RecalcLayout();
    child->Invalidate(true);
    DrawMenuBar();
    OnUpdateFrameTitle(true);
}

void MDIFrameWnd::MDINext() {
    // The active (top) child goes to the bottom; the next visible one becomes active.
    MDIChildWnd* top = MDIGetActive();
    MDIChildWnd* next = NextVisibleChild(top, false);
    if (!top || !next) return;
    // Activation comes first, as it raises the next child; the former top one is then sent down.
    // With A, B, C from the top, activating B gives B, A, C, and moving A gives B, C, A, so
    // repeated calls go round them.
    MDIActivate(next);
    top->SetPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MDIFrameWnd::MDICascade() {
    Window* client = MDIClient();
    if (!client) return;
    bool max = false;
    // A maximised child has to be restored first, or its maximised state would stand against the
    // position and size given below.
    if (MDIChildWnd* a = MDIGetActive(&max); a && max) MDIRestore(a);
    auto kids = Children();
    std::vector<MDIChildWnd*> list;
    // Walked from the bottom of the z-order to the top, so the front child comes last and lands
    // furthest down and to the right, leaving the captions of those behind it in view.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (((*it)->GetStyle() & WS_VISIBLE) && !(*it)->IsIconic()) list.push_back(*it);
    Rect c = client->GetClientRect();
    int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    // Children that can be sized get three quarters of the client area: 800 by 600 gives 600 by
    // 450. Those without a thick frame keep their own size and are just moved.
    int cx = c.Width() * 3 / 4, cy = c.Height() * 3 / 4;
    for (size_t i = 0; i < list.size(); ++i) {
        MDIChildWnd* k = list[i];
        int off = int(i) * step;
        Rect r = k->GetWindowRect();
        if (k->GetStyle() & WS_THICKFRAME)
            k->SetPos(nullptr, off, off, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        else
            k->SetPos(nullptr, off, off, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    }
    MDIIconArrange();
}

// Answers where a new child of this size goes: one step down and right of the child made last,
// wherever that one stands now, or the corner if that child is gone, hidden, an icon or maximised.
Point MDIFrameWnd::NextChildOrigin(Size size) const {
    Window* client = MDIClient();
    // A handle is kept and looked up on each call, so that no pointer to a destroyed child is
    // held. The parent test below turns away a window that is not a child of this client area.
    auto* last = dynamic_cast<MDIChildWnd*>(Window::FromHandle(lastChild_));
    if (!client || !last || last->GetParent() != client || !(last->GetStyle() & WS_VISIBLE) || last->IsIconic() ||
        last->IsZoomed())
        return {0, 0};
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    const Rect r = client->ScreenToClient(last->GetWindowRect());
    const Rect c = client->GetClientRect();
    const Point next{r.left + step, r.top + step};
    // With a step of 24, a client area of 800 by 600 and a size of 475 by 375, the offsets run
    // from 0 to 216 (216 + 375 = 591). The next, 240, would reach 615, so the cascade starts again
    // at the corner.
    if (next.x + size.cx > c.right || next.y + size.cy > c.bottom) return {0, 0};
    return next;
}

// Tiling: side by side (vertical) or one above another (horizontal) while every window gets at least its
// minimum tracking size and the tile floor; when a single row or column would squeeze them, the windows go
// into a grid of columns and rows, the fewest windows a line that give each that size. The last line's
// windows share its length. A window larger than its cell (no grid fits) is moved back so that it stays
// wholly in the client area.
void MDIFrameWnd::MDITile(uint32_t how) {
    Window* client = MDIClient();
    if (!client) return;
    bool max = false;
    if (MDIChildWnd* a = MDIGetActive(&max); a && max) MDIRestore(a);
    std::vector<MDIChildWnd*> list;
    for (MDIChildWnd* k : Children())
        if ((k->GetStyle() & WS_VISIBLE) && !k->IsIconic() && !((how & MDITILE_SKIPDISABLED) && !k->IsEnabled()))
            list.push_back(k);
    if (list.empty()) return;
    const Rect c = client->GetClientRect();
    const int n = int(list.size());
    int minWidth = tileFloor_.cx, minHeight = tileFloor_.cy;
    for (MDIChildWnd* k : list) {
        // Each window is asked for its own limits, and the largest answer counts for the whole
        // grid, since the cells of a grid are sized alike.
        MinMaxInfo mmi;
        k->Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        minWidth = std::max(minWidth, int(mmi.minTrackSize.x));
        minHeight = std::max(minHeight, int(mmi.minTrackSize.y));
    }
    // Capped at the client area: a minimum larger than that could not be met by any grid, and a
    // single window would then count as not fitting.
    minWidth = std::min(minWidth, int(c.Width()));
    minHeight = std::min(minHeight, int(c.Height()));
    const bool horizontal = (how & MDITILE_HORIZONTAL) != 0;
    // A line is a column for vertical tiling (its windows one above another), a row for horizontal tiling.
    auto cellOf = [&](int perLine) {
        // Rounded up so that the remainder gets a line: 5 windows at 2 a line make (5 + 1) / 2 = 3
        // lines.
        const int lines = (n + perLine - 1) / perLine;
        return horizontal ? Size{c.Width() / perLine, c.Height() / lines}
                          : Size{c.Width() / lines, c.Height() / perLine};
    };
    int perLine = 0;
    // Tries the fewest windows a line first. Four windows tiled vertically in 800 by 600 with a
    // minimum of 300 by 200: one a line gives columns 200 wide, too narrow; two a line gives cells
    // of 400 by 300, which is taken.
    for (int p = 1; p <= n && !perLine; ++p) {
        const Size cell = cellOf(p);
        if (cell.cx >= minWidth && cell.cy >= minHeight) perLine = p;
    }
    if (!perLine) {  // none fits: the grid that squeezes least
        long best = -1;
        for (int p = 1; p <= n; ++p) {
            const Size cell = cellOf(p);
            // Missing width is weighed by the client height and missing height by the client
            // width, so both count as areas and can be added. On a tie the smaller number a line
            // stays, because the comparison is strict.
            const long shortfall = long(std::max(0, minWidth - int(cell.cx))) * c.Height() +
                                   long(std::max(0, minHeight - int(cell.cy))) * c.Width();
            // The first grid is accepted whatever its shortfall, so perLine is at least 1
            // afterwards and the divisions below cannot be by zero.
            if (best < 0 || shortfall < best) {
                best = shortfall;
                perLine = p;
            }
        }
    }
    const int lines = (n + perLine - 1) / perLine;
    for (int i = 0; i < n; ++i) {
        const int line = i / perLine, at = i % perLine;
        // The last line holds what is left over: 5 windows at 2 a line leave 5 - 2 * 2 = 1, which
        // gets the full length of the third line.
        const int inLine = line == lines - 1 ? n - perLine * (lines - 1) : perLine;
        // Both edges are computed from the whole length, so neighbours share an edge and rounding
        // leaves no gaps: a width of 100 in three gives edges at 0, 33, 66 and 100.
        Rect r;
        if (horizontal)
            r = {c.Width() * at / inLine, c.Height() * line / lines, c.Width() * (at + 1) / inLine,
                 c.Height() * (line + 1) / lines};
        else
            r = {c.Width() * line / lines, c.Height() * at / inLine, c.Width() * (line + 1) / lines,
                 c.Height() * (at + 1) / inLine};
        MDIChildWnd* k = list[size_t(i)];
        k->SetPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        // Held at its minimum size beyond the cell: moved back inside the client area.
        const Rect placed = client->ScreenToClient(k->GetWindowRect());
        // In a client area 800 wide, a window held at 300 and placed at 600 moves back to 500. One
        // larger than the area would get a negative position; the outer max then keeps its left
        // and top edges in view.
        const int x = std::max(int(c.left), std::min(int(placed.left), int(c.right - placed.Width())));
        const int y = std::max(int(c.top), std::min(int(placed.top), int(c.bottom - placed.Height())));
        if (x != placed.left || y != placed.top)
            k->SetPos(nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    }
}

// Lays the minimised children out from the bottom left corner to the right, starting a new row
// above when one is full. It is called again whenever the client area is resized or a child
// becomes an icon or stops being one through WM_SYSCOMMAND.
void MDIFrameWnd::MDIIconArrange() {
    Window* client = MDIClient();
    if (!client) return;
    Rect c = client->GetClientRect();
    int x = 0, y = c.bottom;
    for (MDIChildWnd* k : Children()) {
        if (!k->IsIconic()) continue;
        int w = 160, h = k->CaptionHeight() + 2 * k->BorderWidth();
        // In a client area 400 wide, icons stand at 0 and 160; a third would end at 480 and so
        // begins the next row up. The test for x > 0 keeps an icon wider than the area from
        // skipping a row before it is placed.
        if (x + w > c.right && x > 0) {
            x = 0;
            y -= h;
        }
        k->SetPos(nullptr, x, y - h, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        x += w;
    }
}

FrameWnd* MDIFrameWnd::GetActiveFrame() {
    MDIChildWnd* a = MDIGetActive();
    return a ? static_cast<FrameWnd*>(a) : this;
}

Document* MDIFrameWnd::GetActiveDocument() {
    MDIChildWnd* a = MDIGetActive();
    return a ? a->GetActiveDocument() : nullptr;
}

void MDIFrameWnd::OnUpdateFrameTitle(bool addToTitle) {
    Document* doc = GetActiveDocument();
    // The document's title is added when the caller asks for it, the frame has the style for it
    // and the active child has a document: "App" with "a.txt" gives "App - a.txt". Otherwise the
    // bare title is set.
    if (addToTitle && (frameStyle_ & FWS_ADDTOTITLE) && doc)
        SetText(title_ + u" - " + doc->GetTitle());
    else
        SetText(title_);
}

void MDIFrameWnd::OnIdleUpdateCmdUI(bool disableIfNoHandler) {
    FrameWnd::OnIdleUpdateCmdUI(disableIfNoHandler);
    if (MDIChildWnd* a = MDIGetActive()) a->OnIdleUpdateCmdUI(disableIfNoHandler);
}

bool MDIFrameWnd::OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) {
    // Commands and their state updates are offered to the active child first; the frame's own
    // handlers see what the child did not take.
    if (MDIChildWnd* a = MDIGetActive(); a && a->OnCmdMsg(id, code, ui, sender)) return true;
    return FrameWnd::OnCmdMsg(id, code, ui, sender);
}

bool MDIFrameWnd::PreTranslateMessage(Msg& msg) {
    // The active child's accelerators come first.
    if (MDIChildWnd* a = MDIGetActive(); a && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        // The child's table applies when the key goes to the child or a window inside it, not when
        // a control of the frame has the focus. The command is addressed to the frame, whose
        // OnCmdMsg offers it to the active child first.
        Window* t = msg.window();
        if (t && (t == a || a->IsChild(t)) && !a->Accelerators().IsEmpty() &&
            TranslateAccelerator(this, a->Accelerators(), msg))
            return true;
    }
    return FrameWnd::PreTranslateMessage(msg);
}

void MDIFrameWnd::RecalcLayout(bool notify) { FrameWnd::RecalcLayout(notify); }

// Places the buttons of a maximised child at the right end of the menu bar: 0 minimise, 1 restore,
// 2 close. Painting and hit testing both use it, so they agree. The result is empty unless the
// active child is maximised.
Rect MDIFrameWnd::ChildButtonRect(int which) const {
    bool max = false;
    MDIGetActive(&max);
    Rect bar = MenuBarRect();
    if (!max || bar.IsEmpty() || which < 0 || which > 2) return {};
    int w = 16, h = 14, top = bar.top + (bar.Height() - h) / 2;
    // Counted from the right with a gap of 2: for a bar ending at 500 the close button spans 482
    // to 498, restore 464 to 480 and minimise 446 to 462.
    int right = bar.right - 2 - (2 - which) * (w + 2);
    return {right - w, top, right, top + h};
}

namespace {
// A caption button face: 0 minimise, 1 maximise, 2 close, 3 restore.
void DrawCaptionButton(DeviceContext& dc, const Rect& r, int glyph, bool pressed, bool enabled) {
    dc.FillRect(r, GetSysColorBrush(COLOR_BTNFACE));
    if (pressed)
        dc.Draw3dRect(r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DHILIGHT));
    else
        dc.Draw3dRect(r, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DDKSHADOW));
    Pen pen = Pen::Create(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    Pen old = dc.SelectPen(pen);
    // A pressed button has its light and dark edges swapped and its glyph moved one pixel down and
    // right, so that it looks pushed in.
    int o = pressed ? 1 : 0;
    int in = std::max(2, r.Width() / 4);
    int l = r.left + in + o, t = r.top + in - 1 + o, rr = r.right - in + o, b = r.bottom - in + 1 + o;
    auto line = [&](int x0, int y0, int x1, int y1) {
        dc.MoveTo(x0, y0);
        dc.LineTo(x1, y1);
    };
    // Right and bottom are exclusive, hence the minus one on those sides. The top line is drawn
    // twice to suggest a caption.
    auto box = [&](int x0, int y0, int x1, int y1) {
        line(x0, y0, x1, y0);
        line(x0, y0 + 1, x1, y0 + 1);
        line(x0, y0, x0, y1);
        line(x1 - 1, y0, x1 - 1, y1);
        line(x0, y1 - 1, x1, y1 - 1);
    };
    switch (glyph) {
        case 0:
            line(l, b - 1, rr - 1, b - 1);
            line(l, b - 2, rr - 1, b - 2);
            break;
        case 1: box(l, t, rr, b); break;
        case 2:
            line(l, t, rr, b);
            line(l + 1, t, rr + 1, b);
            line(rr - 1, t, l - 1, b);
            line(rr, t, l, b);
            break;
        default: {
            // Restore is two boxes, each smaller than the glyph by d and set apart by d: a button
            // 16 wide has an inset of 4, a glyph 8 wide and d = 2.
            int d = std::max(2, (rr - l) / 3);
            box(l + d, t, rr, b - d);
            box(l, t + d, rr - d, b);
            break;
        }
    }
    // The former pen goes back in before the local one is destroyed, so that the context does not
    // keep a pen that is gone.
    dc.SelectPen(old);
}
}  // namespace

void MDIFrameWnd::PaintFrame(DeviceContext& dc) {
    // The base paints first; the child's buttons are then drawn over the menu bar.
    FrameWnd::PaintFrame(dc);
    bool max = false;
    MDIChildWnd* a = MDIGetActive(&max);
    if (!a || !max) return;
    uint32_t st = a->GetStyle();
    DrawCaptionButton(dc, ChildButtonRect(0), 0, false, st & WS_MINIMIZEBOX);
    DrawCaptionButton(dc, ChildButtonRect(1), 3, false, true);
    DrawCaptionButton(dc, ChildButtonRect(2), 2, false, true);
}

LRESULT MDIFrameWnd::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            bool max = false;
            if (MDIChildWnd* a = MDIGetActive(&max); a && max) {
                if (ChildButtonRect(0).Contains(p)) {
                    // A press on the minimise button is used up even when the child has no
                    // minimise box, so that the menu bar beneath does not react to it.
                    if (a->GetStyle() & WS_MINIMIZEBOX) a->Send(WM_SYSCOMMAND, SC_MINIMIZE, 0);
                    return 0;
                }
                if (ChildButtonRect(1).Contains(p)) {
                    MDIRestore(a);
                    return 0;
                }
                if (ChildButtonRect(2).Contains(p)) {
                    // Posted, not sent: closing can destroy the child, and that should happen
                    // after this handler has returned.
                    a->Post(WM_CLOSE);
                    return 0;
                }
            }
            return FrameWnd::WindowProc(msg, wp, lp);
        }
        default: return FrameWnd::WindowProc(msg, wp, lp);
    }
}

// ---- MDI child ----

MDIChildWnd::MDIChildWnd() = default;
MDIChildWnd::~MDIChildWnd() {
    if (IsWindow()) Destroy();
}

// The rectangle passed in is ignored: the child gets a fixed size at the place NextChildOrigin
// gives. The parent must be an MDI frame with a client area, and that client area becomes the real
// parent.
bool MDIChildWnd::CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect&, Window* parent) {
    mdiFrame_ = dynamic_cast<MDIFrameWnd*>(parent);
    if (!mdiFrame_ || !mdiFrame_->MDIClient()) return false;
    // CS_DBLCLKS makes the second press of a double click arrive as WM_LBUTTONDBLCLK, which
    // WindowProc uses to maximise or restore.
    static WindowClass cls{u"ZMDIChild", CS_DBLCLKS, Cursor::System(IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE),
                           Icon()};
    bool wasMax = false;
    mdiFrame_->MDIGetActive(&wasMax);
    CreateParams cp;
    cp.windowClass = &cls;
    // The frame style flags are taken out because they are no window styles here. Without
    // WS_VISIBLE the child starts hidden, and as MDIActivate ignores hidden children it has to be
    // shown before it can be activated.
    cp.style = (style & ~(FWS_ADDTOTITLE | FWS_PREFIXTITLE | FWS_SNAPTOBARS | WS_VISIBLE | WS_POPUP)) | WS_CHILD |
               WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    cp.title = title;
    // Cascaded from the child made before (a saved layout places it afterwards).
    const Point at = mdiFrame_->NextChildOrigin({475, 375});
    cp.rect = {at.x, at.y, at.x + 475, at.y + 375};
    cp.parent = mdiFrame_->MDIClient();
    if (!Window::Create(cp)) return false;
    mdiFrame_->lastChild_ = Handle();
    if (wasMax && (style & WS_MAXIMIZEBOX)) Show(SW_SHOWMAXIMIZED);
    return true;
}

bool MDIChildWnd::LoadFrame(const modules::Module* module, uint32_t resourceId, uint32_t style, Window* parent,
                            CreateContext* ctx) {
    if (!parent && WinApp::Get()) parent = WinApp::Get()->MainWnd();
    if (!FrameWnd::LoadFrame(module, resourceId, style | WS_CHILD, parent, ctx)) return false;
    // The menu of the same number, when there is one, is this child's menu in the frame's bar.
    shared_ = menu_;
    // The menu moves to shared_ and menu_ is emptied, so the child has no bar of its own;
    // ChildActivated puts the shared menu into the frame's bar. A menu from the document template
    // takes precedence.
    menu_ = Menu();
    if (ctx && ctx->docTemplate && ctx->docTemplate->SharedMenu()) shared_ = ctx->docTemplate->SharedMenu();
    RecalcLayout();
    return true;
}

int MDIChildWnd::BorderWidth() const {
    if (IsZoomed()) return 0;
    if (GetStyle() & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
    if ((GetStyle() & WS_CAPTION) || (GetStyle() & WS_BORDER)) return GetSystemMetrics(SM_CXDLGFRAME);
    return 0;
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a window with
// a plain border has no caption.
int MDIChildWnd::CaptionHeight() const {
    if (IsZoomed() || (GetStyle() & WS_CAPTION) != WS_CAPTION) return 0;
    return (GetExStyle() & WS_EX_TOOLWINDOW) ? 15 : GetSystemMetrics(SM_CYCAPTION);
}

Rect MDIChildWnd::CaptionRect() const {
    int b = BorderWidth(), h = CaptionHeight();
    if (!h) return {};
    Rect c = GetClientRect();
    return {b, b, c.right - b, b + h};
}

// Returns the rectangle of button 0 minimise, 1 maximise or 2 close, or an empty one if the button
// is not shown. PaintFrame and MouseDown rely on the empty result to pass over missing buttons.
Rect MDIChildWnd::CaptionButtonRect(int which) const {
    Rect cap = CaptionRect();
    if (cap.IsEmpty() || which < 0 || which > 2) return {};
    uint32_t st = GetStyle();
    if (!(st & WS_SYSMENU)) return {};
    bool small = GetExStyle() & WS_EX_TOOLWINDOW;
    int h = cap.Height() - 4, w = small ? h : h + 2;
    int right = cap.right - 2;
    Rect close{right - w, cap.top + 2, right, cap.top + 2 + h};
    if (which == 2) return close;
    // Tool windows and frames without either box show the close button only.
    if (small || !(st & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) return {};
    // For a caption 19 high ending at 200, buttons are 17 by 15: close spans 181 to 198, maximise
    // 162 to 179 and minimise 145 to 162, touching maximise without a gap.
    Rect max{close.left - 2 - w, close.top, close.left - 2, close.bottom};
    if (which == 1) return max;
    return {max.left - w, close.top, max.left, close.bottom};
}

Rect MDIChildWnd::GetInsideRect() const {
    if (IsIconic()) return {};
    Rect c = GetClientRect();
    int b = BorderWidth();
    // The lower bounds keep right and bottom from falling before left and top when the window is
    // smaller than its own border and caption.
    return {b, b + CaptionHeight(), std::max(b, c.right - b), std::max(b + CaptionHeight(), c.bottom - b)};
}

// Changes the flag and repaints, nothing more; MDIActivate and ChildHidden send the notices and
// see to it that the other child is switched as well.
void MDIChildWnd::SetActiveState(bool active) {
    active_ = active;
    Rect cap = CaptionRect();
    if (!cap.IsEmpty())
        InvalidateRect(&cap, true);
    else
        Invalidate(true);
}

void MDIChildWnd::MDIActivate() {
    if (mdiFrame_) mdiFrame_->MDIActivate(this);
}
void MDIChildWnd::MDIMaximize() {
    if (mdiFrame_) mdiFrame_->MDIMaximize(this);
}
void MDIChildWnd::MDIRestore() {
    if (mdiFrame_) mdiFrame_->MDIRestore(this);
}
void MDIChildWnd::MDIDestroy() {
    if (IsWindow()) Destroy();
}

void MDIChildWnd::OnUpdateFrameTitle(bool addToTitle) {
    Document* doc = GetActiveDocument();
    if (addToTitle && (frameStyle_ & FWS_ADDTOTITLE) && doc)
        SetText(doc->GetTitle());
    else
        SetText(title_);
    Invalidate(true);
    // Only the active child's title shows in the frame, so an inactive child leaves the frame
    // alone.
    if (mdiFrame_ && active_) mdiFrame_->OnUpdateFrameTitle(true);
}

bool MDIChildWnd::CanCloseFrame() { return FrameWnd::CanCloseFrame(); }

void MDIChildWnd::PaintFrame(DeviceContext& dc) {
    Rect c = GetClientRect();
    int b = BorderWidth();
    if (b) {
        dc.Draw3dRect(c, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        Rect in{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
        dc.Draw3dRect(in, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
        // The two outer rings are the raised edge; the rest of the border is filled ring by ring
        // in the button colour.
        for (int i = 2; i < b; ++i) {
            Rect r{c.left + i, c.top + i, c.right - i, c.bottom - i};
            dc.FrameRect(r, GetSysColorBrush(COLOR_BTNFACE));
        }
    }
    Rect cap = CaptionRect();
    if (cap.IsEmpty()) return;
    COLORREF bg = active_ ? GetSysColor(COLOR_ACTIVECAPTION) : RGB(128, 128, 128);
    dc.FillRect(cap, Brush::CreateSolid(bg));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(active_ ? GetSysColor(COLOR_CAPTIONTEXT) : RGB(212, 208, 200));
    LogFont lf = Font::Stock(DEFAULT_GUI_FONT).GetLogFont();
    lf.weight = 700;
    Font bold = Font::Create(lf);
    dc.SelectFont(bold);
    Rect t{cap.left + 4, cap.top, cap.right - 4, cap.bottom};
    // The text ends 2 pixels before the leftmost button that is shown, so a long title is cut with
    // an ellipsis and does not run under the buttons.
    for (int i = 0; i < 3; ++i)
        if (Rect r = CaptionButtonRect(i); !r.IsEmpty()) t.right = std::min(t.right, r.left - 2);
    dc.DrawText(GetText(), &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    uint32_t st = GetStyle();
    for (int i = 0; i < 3; ++i) {
        Rect r = CaptionButtonRect(i);
        if (r.IsEmpty()) continue;
        // An icon offers restore in place of minimise.
        int glyph = i == 0 ? (IsIconic() ? 3 : 0) : i == 2 ? 2 : 1;
        bool enabled = i == 2 || (i == 0 && (st & WS_MINIMIZEBOX)) || (i == 1 && (st & WS_MAXIMIZEBOX));
        DrawCaptionButton(dc, r, glyph, pressedButton_ == i, enabled);
    }
}

// Starts a button press, a move or a resize, and returns whether the press was used. Buttons are
// tested first because the sizing grip may reach into them.
bool MDIChildWnd::MouseDown(Point p) {
    for (int i = 0; i < 3; ++i)
        if (CaptionButtonRect(i).Contains(p)) {
            pressedButton_ = i;
            SetCapture();
            Invalidate(true);
            return true;
        }
    if (IsZoomed()) return false;
    int b = BorderWidth();
    Rect c = GetClientRect();
    int edges = 0;
    if ((GetStyle() & WS_THICKFRAME) && !IsIconic()) {
        int grip = std::max(b, 4);
        // Edge bits: 1 left, 2 top, 4 right, 8 bottom. Two adjoining bits make a corner.
        if (p.x < grip) edges |= 1;
        if (p.y < grip) edges |= 2;
        if (p.x >= c.right - grip) edges |= 4;
        if (p.y >= c.bottom - grip) edges |= 8;
    }
    // track_ holds 0 for idle, 1 for a move and the edge bits shifted up by one for a resize. The
    // bottom right corner is 4 + 8 = 12, stored as 24; the smallest edge value is 2, so it cannot
    // be taken for a move.
    if (edges)
        track_ = edges << 1;
    else if (CaptionRect().Contains(p))
        track_ = 1;
    else
        return false;
    // Kept in screen coordinates, since client coordinates shift with the window while it is being
    // dragged. The start rectangle is in the parent's coordinates, as SetPos takes them.
    trackStart_ = ClientToScreen(p);
    trackRect_ = GetParent()->ScreenToClient(GetWindowRect());
    SetCapture();
    return true;
}

void MDIChildWnd::MouseMove(Point p) {
    if (!track_) return;
    Point s = ClientToScreen(p);
    int dx = s.x - trackStart_.x, dy = s.y - trackStart_.y;
    // Each step starts again from the rectangle at the press, so rounding and size limits met on
    // the way do not add up.
    Rect r = trackRect_;
    if (track_ == 1) {
        SetPos(nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    int e = track_ >> 1;
    if (e & 1) r.left += dx;
    if (e & 2) r.top += dy;
    if (e & 4) r.right += dx;
    if (e & 8) r.bottom += dy;
    // Limits hold whichever edge moves: the far edge stays put.
    SetPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    // If the left edge of a window from 100 to 300 is dragged to 250 and the width is held at 120,
    // SetPos leaves it at 250 to 370. As the right edge moved, x becomes 300 - 120 = 180 and the
    // right edge is back at 300.
    Rect now = GetParent()->ScreenToClient(GetWindowRect());
    if (((e & 1) && now.right != r.right) || ((e & 2) && now.bottom != r.bottom)) {
        int x = (e & 1) ? r.right - now.Width() : now.left;
        int y = (e & 2) ? r.bottom - now.Height() : now.top;
        SetPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void MDIChildWnd::MouseUp(Point p) {
    if (pressedButton_ >= 0) {
        int which = pressedButton_;
        // Cleared before the capture is released and the command sent, so code that runs from
        // those calls finds no button pressed. The local copy carries the choice on.
        pressedButton_ = -1;
        ReleaseCapture();
        Invalidate(true);
        // Letting go away from the button cancels it.
        if (!CaptionButtonRect(which).Contains(p)) return;
        if (which == 2)
            Post(WM_CLOSE);
        else if (which == 0)
            Send(WM_SYSCOMMAND, IsIconic() ? SC_RESTORE : SC_MINIMIZE, 0);
        else
            Send(WM_SYSCOMMAND, IsIconic() || IsZoomed() ? SC_RESTORE : SC_MAXIMIZE, 0);
        return;
    }
    if (track_) {
        track_ = 0;
        ReleaseCapture();
    }
}

LRESULT MDIChildWnd::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
        case WM_MOUSEACTIVATE:
            // Activation happens before the click itself is delivered, so the press acts on a
            // child that is already active; returning 1 (MA_ACTIVATE) lets the click through.
            if (!active_) MDIActivate();
            return 1;
        case WM_LBUTTONDOWN:
            if (!active_) MDIActivate();
            MouseDown(p);
            return 0;
        case WM_MOUSEMOVE: MouseMove(p); return 0;
        case WM_LBUTTONUP: MouseUp(p); return 0;
        case WM_LBUTTONDBLCLK:
            if (CaptionRect().Contains(p) && (GetStyle() & WS_MAXIMIZEBOX))
                Send(WM_SYSCOMMAND, IsZoomed() || IsIconic() ? SC_RESTORE : SC_MAXIMIZE, 0);
            return 0;
        case WM_SETCURSOR: {
            // Sizing cursors over a thick frame.
            Point at = ScreenToClient(GetCursorPos());
            // The same least width of 4 as in MouseDown, so the cursor changes exactly where a
            // press would start sizing.
            int b = std::max(BorderWidth(), 4);
            Rect c = GetClientRect();
            if (uint32_t(wp) == Handle() && (GetStyle() & WS_THICKFRAME) && !IsZoomed() && !IsIconic()) {
                bool l = at.x < b, r = at.x >= c.right - b, t = at.y < b, bo = at.y >= c.bottom - b;
                int id = 0;
                // Corners are tested before single edges, since a point in a corner satisfies
                // both.
                if ((l && t) || (r && bo))
                    id = IDC_SIZENWSE;
                else if ((r && t) || (l && bo))
                    id = IDC_SIZENESW;
                else if (l || r)
                    id = IDC_SIZEWE;
                else if (t || bo)
                    id = IDC_SIZENS;
                if (id) {
                    SetCursor(Cursor::System(id));
                    return 1;
                }
            }
            return FrameWnd::WindowProc(msg, wp, lp);
        }
        case WM_SYSCOMMAND:
            // The low four bits of a system command are used by the system itself and have to be
            // masked off before comparing.
            switch (wp & 0xFFF0) {
                case SC_MAXIMIZE: MDIMaximize(); return 0;
                case SC_RESTORE:
                    if (IsIconic()) {
                        Show(SW_RESTORE);
                        RecalcLayout();
                        // Minimising may have passed the activation to another child, so coming
                        // back from an icon takes it again; the remaining icons then close the
                        // gap.
                        MDIActivate();
                        if (mdiFrame_) mdiFrame_->MDIIconArrange();
                    } else {
                        MDIRestore();
                    }
                    return 0;
                case SC_MINIMIZE:
                    if (GetStyle() & WS_MINIMIZEBOX) Show(SW_MINIMIZE);
                    return 0;
                default: return FrameWnd::WindowProc(msg, wp, lp);
            }
        case WM_SIZE:
            // However it was minimised, it becomes an icon and passes the activation on to a visible child.
            if (wp == SIZE_MINIMIZED) {
                if (mdiFrame_) {
                    mdiFrame_->MDIIconArrange();
                    mdiFrame_->DrawMenuBar();
                    // The successor must not be an icon itself. If there is none, this child stays
                    // active as an icon.
                    if (active_)
                        if (MDIChildWnd* next = mdiFrame_->NextVisibleChild(this, true)) mdiFrame_->MDIActivate(next);
                }
                // An icon has no room for contents, so the base class, which would handle the new
                // size, is not called.
                Invalidate(true);
                return 0;
            }
            return FrameWnd::WindowProc(msg, wp, lp);
        case WM_SHOWWINDOW:
            // A zero wParam means the child is being hidden. The frame then passes the activation
            // on, provided it still has a window.
            if (!wp && mdiFrame_ && mdiFrame_->IsWindow()) mdiFrame_->ChildHidden(this);
            return FrameWnd::WindowProc(msg, wp, lp);
        case WM_DESTROY:
            // The frame hears of it before the base handles the message, while the child can still
            // be compared and skipped in the list of children.
            if (mdiFrame_ && mdiFrame_->IsWindow()) mdiFrame_->ChildGone(this);
            return FrameWnd::WindowProc(msg, wp, lp);
        default: return FrameWnd::WindowProc(msg, wp, lp);
    }
}

}  // namespace platform::gui
