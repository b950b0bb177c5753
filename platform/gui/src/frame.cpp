// Frame windows: menu bar, accelerators, bar layout, command routing and updates, status messages,
// titles and closing.
#include <algorithm>
#include <string>

#include "menu_internal.h"
#include "window_internal.h"
#include "platform/gui/bars.h"
#include "platform/gui/dialog.h"
#include "platform/gui/docview.h"
#include "platform/gui/frame.h"
#include "platform/gui/loop.h"
#include "platform/gui/winapp.h"
#include "platform/resources.h"

namespace platform::gui {

namespace {
// One class object serves every frame made here. It is built on the first call and lives until the
// program ends, so the address CreateFrameWindow stores in its parameters stays valid.
const WindowClass& FrameClass() {
    static WindowClass cls{u"ZFrameWnd", CS_DBLCLKS, Cursor::System(IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE),
                           Icon()};
    return cls;
}
// These bits mean something to the frame alone. CreateFrameWindow strips them from the window
// style, and LoadFrame keeps them in frameStyle_ for the title code.
constexpr uint32_t kFrameStyleBits = FWS_ADDTOTITLE | FWS_PREFIXTITLE | FWS_SNAPTOBARS;

// Looks in the given module first, then in the application's resource module. The result is empty
// when neither has the string, which IdleMessage relies on for its fallback.
std::u16string ResourceString(const modules::Module* m, uint32_t id) {
    std::u16string s;
    if (!modules::GetString(m, id, &s) && WinApp::Get()) modules::GetString(WinApp::Get()->ResourceModule(), id, &s);
    return s;
}
}  // namespace

FrameWnd::FrameWnd() = default;
FrameWnd::~FrameWnd() {
    // The WM_NCDESTROY handler deletes the frame while this flag is set, so it must be cleared
    // before Destroy. The window has to go here, because in a base destructor messages would no
    // longer reach FrameWnd::WindowProc.
    autoDelete_ = false;  // being deleted already
    if (IsWindow()) Destroy();
}

bool FrameWnd::CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect& rc, Window* parent) {
    CreateParams cp;
    cp.windowClass = &FrameClass();
    // WS_VISIBLE is dropped so that the window starts hidden; LoadFrame shows it once the layout
    // is done.
    cp.style = (style & ~kFrameStyleBits & ~WS_VISIBLE) | WS_CLIPCHILDREN;
    cp.title = title;
    cp.rect = rc;
    // A child frame lives inside its parent, while any other frame is a window of its own that is
    // merely owned by it.
    if (style & WS_CHILD)
        cp.parent = parent;
    else
        cp.owner = parent;
    return Window::Create(cp);
}

// Title, menu and accelerators are loaded before the window exists, because the view's first
// rectangle and the layout both depend on whether there is a menu bar. Returns false if the window
// or the requested view can't be created.
bool FrameWnd::LoadFrame(const modules::Module* module, uint32_t resourceId, uint32_t style, Window* parent,
                         CreateContext* ctx) {
    module_ = module;
    resourceId_ = resourceId;
    frameStyle_ = style & kFrameStyleBits;
    // A top-level frame shows "Document - Program" (MDI frames word their own titles).
    if ((frameStyle_ & FWS_ADDTOTITLE) && !(style & WS_CHILD)) frameStyle_ |= FWS_PREFIXTITLE;
    std::u16string full = ResourceString(module, resourceId);
    // Only the first line of the string is the title: "Editor\nText" gives "Editor". Without a
    // line break find returns npos and substr takes the whole string.
    title_ = full.substr(0, full.find(u'\n'));
    menu_ = Menu::Load(module, resourceId);
    accel_ = AcceleratorTable::Load(module, resourceId);
    // Stands in as the active document for as long as no view is active.
    if (ctx) frameDoc_ = ctx->document;
    if (!CreateFrameWindow(title_, style, {80, 60, 80 + 720, 60 + 540}, parent)) return false;
    // The frame's icon is the resource's icon of the same number, as its menu and accelerators are.
    if (const auto bytes = modules::LoadIconBytes(module, resourceId); !bytes.empty())
        SetClassIcon(Icon::ReadIco(bytes, "icon " + std::to_string(resourceId)));
    if (ctx && ctx->newView && !CreateView(ctx)) {
        // Destroy can delete this frame through WM_NCDESTROY, so no member may be touched between
        // here and the return.
        Destroy();
        return false;
    }
    // The layout comes before showing, so the frame first appears with its bars and view in place.
    // It works on a hidden frame because RecalcLayout checks each bar's own WS_VISIBLE bit.
    RecalcLayout();
    if (style & WS_VISIBLE) Show(SW_SHOW);
    return true;
}

// Joins the view to the document before its window is created, and undoes that if creation fails.
// The caller gets null on failure and has nothing to free.
View* FrameWnd::CreateView(CreateContext* ctx) {
    View* v = ctx->newView();
    if (!v) return nullptr;
    if (ctx->document) ctx->document->AddView(v);
    if (!v->CreateView(this, GetInsideRect(), AFX_IDW_PANE_FIRST)) {
        if (ctx->document) ctx->document->RemoveView(v);
        delete v;
        return nullptr;
    }
    // Set only after the window exists; on the failure path above the view is deleted by hand.
    v->SetAutoDelete(true);
    // Only the first view becomes active here, and it isn't notified; InitialUpdateFrame does that
    // after the first update. The handle is kept rather than a pointer, so a view that is gone is
    // looked up as null.
    if (!activeView_) activeView_ = v->Handle();
    return v;
}

// ---- Menu bar ----

Menu FrameWnd::SetMenu(const Menu& menu) {
    Menu old = menu_;
    menu_ = menu;
    // The hot index refers to an item of the old menu. The layout that follows is needed because
    // gaining or losing a menu moves everything below the bar.
    menuHot_ = -1;
    RecalcLayout();
    DrawMenuBar();
    return old;
}

void FrameWnd::DrawMenuBar() {
    Rect r = MenuBarRect();
    if (!r.IsEmpty()) InvalidateRect(&r, true);
}

// An empty rectangle means "no menu bar", and layout, painting and hit testing all go by that.
// Child frames never have one, even with a menu loaded.
Rect FrameWnd::MenuBarRect() const {
    if (!menu_ || (GetStyle() & WS_CHILD)) return {};
    Rect c = GetClientRect();
    return {0, 0, c.right, GetSystemMetrics(SM_CYMENU)};
}

// Adds up the item widths from the left, so painting, clicks and popup positions agree. With text
// widths 20 and 30, item 0 spans 2 to 36 and item 1 spans 36 to 80. An index out of range gives an
// empty rectangle.
Rect FrameWnd::MenuBarItemRect(int index) const {
    Rect bar = MenuBarRect();
    if (bar.IsEmpty() || index < 0 || index >= menu_.GetMenuItemCount()) return {};
    // A memory context lets this run outside painting. Its font must match the one in
    // PaintMenuBar, or the labels won't fit their rectangles.
    DeviceContext dc = DeviceContext::CreateMemory();
    dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    int x = 2;
    const auto& items = menu_.data()->items;
    for (int i = 0; i < int(items.size()); ++i) {
        int w = dc.GetTextExtent(detail::ParseMenuLabel(items[size_t(i)].text).text).cx + 14;
        if (i == index) return {x, bar.top + 1, x + w, bar.bottom - 1};
        x += w;
    }
    return {};
}

int FrameWnd::MenuBarHit(Point p) const {
    if (!MenuBarRect().Contains(p)) return -1;
    for (int i = 0; i < menu_.GetMenuItemCount(); ++i)
        if (MenuBarItemRect(i).Contains(p)) return i;
    return -1;
}

void FrameWnd::PaintMenuBar(DeviceContext& dc) {
    Rect bar = MenuBarRect();
    if (bar.IsEmpty()) return;
    dc.FillRect(bar, GetSysColorBrush(COLOR_MENU));
    dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    dc.SetBkMode(TRANSPARENT);
    const auto& items = menu_.data()->items;
    for (int i = 0; i < int(items.size()); ++i) {
        Rect r = MenuBarItemRect(i);
        bool grey = items[size_t(i)].flags & (MF_GRAYED | MF_DISABLED);
        // The hot item takes the highlight colours even when it is greyed.
        if (i == menuHot_) {
            dc.FillRect(r, GetSysColorBrush(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            dc.SetTextColor(GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
        }
        dc.DrawText(items[size_t(i)].text, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
}

// Tracks one bar item per pass: the popup reports either a chosen command, which is sent and ends
// the loop, or a step to a neighbouring item, which opens next. With neither, the menu was
// dismissed.
void FrameWnd::OpenMenuBarPopup(int index) {
    if (!menu_ || index < 0 || index >= menu_.GetMenuItemCount()) return;
    // Handlers run by the messages and the popup may destroy this frame, so its survival is tested
    // through the handle, without touching a member.
    uint32_t self = Handle();
    Send(WM_INITMENU, menu_.Handle(), 0);
    for (int guard = 0; guard < 256 && FromHandle(self); ++guard) {
        // Fetched afresh on every pass, since a handler may have changed the menu meanwhile.
        Menu sub = menu_.GetSubMenu(index);
        menuHot_ = index;
        DrawMenuBar();
        int move = 0;
        uint32_t id = 0;
        // A greyed popup is not opened; id and move then stay 0 and the loop ends.
        if (sub && !(menu_.GetMenuState(uint32_t(index), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED))) {
            Rect r = MenuBarItemRect(index);
            Point at = ClientToScreen(Point{r.left, r.bottom});
            id = detail::TrackBarPopup(sub, at.x, at.y, this, &move);
        } else if (!sub) {
            id = menu_.GetMenuItemID(index);  // a command straight in the bar
        }
        if (!FromHandle(self)) return;
        menuHot_ = -1;
        DrawMenuBar();
        if (id) {
            // The high word and lp are both 0, so WindowProc finds no sender and routes this as
            // CN_COMMAND.
            Send(WM_COMMAND, MAKEWPARAM(int(id), 0), 0);
            return;
        }
        if (!move) return;
        int n = menu_.GetMenuItemCount();
        // Wraps at both ends. With three items, stepping -1 from 0 gives (-1 + 3) % 3 = 2, and +1
        // from 2 gives 0; the extra + n is needed because % keeps the sign in C++.
        index = ((index + move) % n + n) % n;
    }
}

// ---- Layout ----

void FrameWnd::AddControlBar(ControlBar* bar) {
    // Duplicates are ignored, and the order of adding is the order of docking. The list holds
    // plain pointers and deletes nothing, so a bar must be removed before it is freed. Neither
    // call redoes the layout.
    if (bar && std::find(bars_.begin(), bars_.end(), bar) == bars_.end()) bars_.push_back(bar);
}
void FrameWnd::RemoveControlBar(ControlBar* bar) { std::erase(bars_, bar); }

ControlBar* FrameWnd::GetControlBar(uint32_t id) const {
    for (ControlBar* b : bars_)
        if (b->BarWindow() && b->BarWindow()->GetDlgCtrlID() == id) return b;
    return nullptr;
}

// A docked bar changes the space left for the pane, so the layout is redone unless delay is set,
// in which case the caller must do it. A floating bar takes no room in the frame and only its mini
// frame is shown or hidden.
void FrameWnd::ShowControlBar(ControlBar* bar, bool show, bool delay) {
    if (!bar || !bar->BarWindow()) return;
    Window* w = bar->BarWindow();
    if (bar->IsFloating()) {
        if (Window* mini = bar->FloatingFrame()) mini->Show(show ? SW_SHOWNA : SW_HIDE);
        if (!show) {
            // A floating bar that is hidden tells its window so, as a position change.
            WindowPos wp;
            wp.hwnd = w->Handle();
            wp.flags = SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE;
            w->Send(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
        }
        return;
    }
    w->Show(show ? SW_SHOWNA : SW_HIDE);
    if (!delay) RecalcLayout();
}

Rect FrameWnd::GetInsideRect() const {
    Rect c = GetClientRect();
    c.top += MenuBarRect().Height();
    return c;
}

Window* FrameWnd::GetPane() const { return GetDlgItem(AFX_IDW_PANE_FIRST); }

void FrameWnd::RecalcLayout(bool) {
    // Moving the bars and the pane can bring a size message back to this frame, and the flag stops
    // the layout from starting again inside itself.
    if (inLayout_ || !IsWindow()) return;
    inLayout_ = true;
    // The rectangle r is what is still free, and each bar cuts its strip off one edge. From 0,20
    // to 800,600, a top bar 28 high leaves the top at 48 and a bottom bar 22 high leaves the
    // bottom at 578; the pane gets the rest. Earlier bars therefore lie further out.
    Rect r = GetInsideRect();
    for (ControlBar* bar : bars_) {
        Window* w = bar->BarWindow();
        // Hidden and floating bars take no space.
        if (!w || !w->IsWindow() || bar->IsFloating() || !(w->GetStyle() & WS_VISIBLE)) continue;
        uint32_t align = bar->GetBarStyle() & CBRS_ALIGN_ANY;
        bool horz = bar->IsHorizontal();
        Size s = bar->CalcDynamicLayout(-1, LM_STRETCH | (horz ? LM_HORZ | LM_HORZDOCK : LM_VERTDOCK));
        if (horz) {
            // A width of kSpanFrame or more asks for the whole free width; anything smaller is
            // clipped to it. Vertical bars treat their height the same way.
            int cx = s.cx >= kSpanFrame ? r.Width() : std::min(s.cx, r.Width());
            int cy = std::min(s.cy, r.Height());
            // A horizontal bar without the bottom bit docks at the top, and a vertical one without
            // the right bit docks at the left.
            if (align & CBRS_ALIGN_BOTTOM) {
                w->Move({r.left, r.bottom - cy, r.left + cx, r.bottom});
                r.bottom -= cy;
            } else {
                w->Move({r.left, r.top, r.left + cx, r.top + cy});
                r.top += cy;
            }
        } else {
            int cx = std::min(s.cx, r.Width());
            int cy = s.cy >= kSpanFrame ? r.Height() : std::min(s.cy, r.Height());
            if (align & CBRS_ALIGN_RIGHT) {
                w->Move({r.right - cx, r.top, r.right, r.top + cy});
                r.right -= cx;
            } else {
                w->Move({r.left, r.top, r.left + cx, r.top + cy});
                r.left += cx;
            }
        }
    }
    paneRect_ = r;
    if (Window* pane = GetPane()) pane->Move(r);
    inLayout_ = false;
}

// ---- Views ----

View* FrameWnd::GetActiveView() const {
    // The lookup gives null once the view's window is gone.
    Window* w = FromHandle(activeView_);
    return w ? dynamic_cast<View*>(w) : nullptr;
}

void FrameWnd::SetActiveView(View* view, bool notify) {
    View* old = GetActiveView();
    if (old == view) return;
    // Changed before the notifications, so a handler that asks for the active view already gets
    // the new one. The old view is told first.
    activeView_ = view ? view->Handle() : 0;
    if (notify) {
        if (old) old->OnActivateView(false, view, old);
        if (view) view->OnActivateView(true, view, old);
    }
}

Document* FrameWnd::GetActiveDocument() {
    if (View* v = GetActiveView()) return v->GetDocument();
    return frameDoc_;
}

void FrameWnd::InitialUpdateFrame(Document* doc, bool makeVisible) {
    // Activated without notice, because the views have not had their first update yet; the
    // notification follows below.
    if (!GetActiveView())
        if (Window* pane = GetPane())
            if (auto* v = dynamic_cast<View*>(pane)) SetActiveView(v, false);
    // Every view of this frame (also splitter panes) gets its first update.
    std::vector<Window*> stack{this};
    // Walks all descendants with a stack of its own, since views may sit several levels deep. A
    // null doc updates every view, otherwise only those of that document.
    while (!stack.empty()) {
        Window* w = stack.back();
        stack.pop_back();
        for (Window* c : w->GetChildren()) {
            if (auto* v = dynamic_cast<View*>(c); v && (!doc || v->GetDocument() == doc)) v->OnInitialUpdate();
            stack.push_back(c);
        }
    }
    if (View* v = GetActiveView()) {
        // Sent after the updates, so the view is filled when it learns that it is active.
        v->OnActivateView(true, v, v);
        v->SetFocus();
    }
    OnUpdateFrameTitle(true);
    if (makeVisible) Show(SW_SHOW);
}

// ---- Titles ----

void FrameWnd::OnUpdateFrameTitle(bool addToTitle) {
    // With program "Editor" and document "Notes" the title is "Notes - Editor" when the prefix bit
    // is set, else "Editor - Notes". Without a document or the add bit it is the program title
    // alone.
    Document* doc = GetActiveDocument();
    if (addToTitle && (frameStyle_ & FWS_ADDTOTITLE) && doc) {
        if (frameStyle_ & FWS_PREFIXTITLE)
            SetText(doc->GetTitle() + u" - " + title_);
        else
            SetText(title_ + u" - " + doc->GetTitle());
    } else {
        SetText(title_);
    }
}

// ---- Status messages ----

std::u16string FrameWnd::GetMessageString(uint32_t id) const {
    // A command string holds the status text and the tip split by a line break: "Save the
    // file\nSave" gives "Save the file" here and "Save" in GetTipText.
    std::u16string s = ResourceString(module_, id);
    return s.substr(0, s.find(u'\n'));
}

std::u16string FrameWnd::GetTipText(uint32_t id) const {
    std::u16string s = ResourceString(module_, id);
    size_t nl = s.find(u'\n');
    // No line break means no tip, not a tip equal to the message.
    return nl == std::u16string::npos ? std::u16string() : s.substr(nl + 1);
}

std::u16string FrameWnd::IdleMessage() const {
    std::u16string s = ResourceString(module_, AFX_IDS_IDLEMESSAGE);
    return s.empty() ? u"Ready" : s;
}

void FrameWnd::SetMessageText(std::u16string_view text) {
    FrameWnd* top = this;
    // An MDI child's messages show in the main frame's status bar.
    if (GetStyle() & WS_CHILD)
        if (auto* f = dynamic_cast<FrameWnd*>(GetTopLevel())) top = f;
    // A frame without a status bar drops the text silently.
    if (auto* sb = dynamic_cast<StatusBar*>(top->GetControlBar(AFX_IDW_STATUS_BAR))) sb->SetPaneText(0, text);
}

// ---- Commands ----

bool FrameWnd::OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) {
    // The order sets who wins: the active view, then the frame itself, then the application. The
    // first to return true ends the search.
    if (View* v = GetActiveView(); v && v->OnCmdMsg(id, code, ui, sender)) return true;
    if (HandleOwn(id, code, ui, sender)) return true;
    // An MDI child leaves the application to its MDI frame, which asks it first.
    if (GetStyle() & WS_CHILD) return false;
    if (WinApp* app = WinApp::Get(); app && app->OnCmdMsg(id, code, ui, sender)) return true;
    return false;
}

void FrameWnd::OnIdleUpdateCmdUI(bool disableIfNoHandler) {
    for (ControlBar* bar : bars_) {
        Window* w = bar->BarWindow();
        if (w && w->IsWindow() && (w->GetStyle() & WS_VISIBLE)) bar->OnUpdateCmdUI(this, disableIfNoHandler);
    }
}

// Runs just before a popup appears, so each command's state is asked for along the same route that
// would carry it out.
void FrameWnd::UpdatePopupMenu(const Menu& popup) {
    if (!popup) return;
    for (int i = 0; i < popup.GetMenuItemCount(); ++i) {
        uint32_t id = popup.GetMenuItemID(i);
        if (id == 0 || id == kMenuNoItem) continue;
        MenuCmdUI ui(popup, i, id);
        ui.DoUpdate(this, autoMenuEnable);
        // An update handler may add or remove items, so the loop goes on from the position it left
        // in ui.
        i = ui.index;
    }
}

bool FrameWnd::PreTranslateMessage(Msg& msg) {
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    Window* target = msg.window();
    // Takes keys only for this frame and its children, and none while the frame is disabled, as it
    // is under a modal dialog.
    if (!target || (target != this && !IsChild(target)) || !IsEnabled()) return false;
    if (msg.message == WM_SYSCHAR && menu_ && !(GetStyle() & WS_CHILD)) {
        char16_t c = char16_t(msg.wParam);
        // Folds A to Z to lower case for the comparison: 'F' (70) becomes 'f' (102).
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        for (int i = 0; i < menu_.GetMenuItemCount(); ++i)
            if (detail::ParseMenuLabel(menu_.GetMenuString(uint32_t(i), MF_BYPOSITION)).mnemonic == c) {
                OpenMenuBarPopup(i);
                return true;
            }
    }
    return !accel_.IsEmpty() && TranslateAccelerator(this, accel_, msg);
}

bool FrameWnd::CanCloseFrame() {
    Document* doc = GetActiveDocument();
    return !doc || doc->CanCloseFrame(this);
}

void FrameWnd::OnClose() {
    WinApp* app = WinApp::Get();
    if (app && app->MainWnd() == this) {
        // A refusal to save keeps the whole program open. For the main frame all documents are
        // asked, not just the active one.
        if (!app->SaveAllModified()) return;
        app->CloseAllDocuments();
        if (IsWindow()) Destroy();
        return;
    }
    if (!CanCloseFrame()) return;
    Document* doc = GetActiveDocument();
    if (doc) {
        // The last frame of a document closes the document (and with it this frame).
        int frames = 0;
        // Counts views rather than frames, so one other frame with two panes adds 2; only zero
        // matters.
        for (View* v : doc->Views())
            if (v->GetParentFrame() && v->GetParentFrame() != this) ++frames;
        if (frames == 0) {
            doc->OnCloseDocument();
            return;
        }
    }
    Destroy();
}

void FrameWnd::PaintFrame(DeviceContext& dc) { PaintMenuBar(dc); }

LRESULT FrameWnd::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PaintStruct ps;
            DeviceContext dc = BeginPaint(&ps);
            PaintFrame(dc);
            EndPaint(ps);
            return 0;
        }
        case WM_SIZE:
            if (wp != SIZE_MINIMIZED) RecalcLayout();
            Invalidate(true);
            return 0;
        case WM_LBUTTONDOWN: {
            int i = MenuBarHit({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (i >= 0) OpenMenuBarPopup(i);
            return 0;
        }
        case WM_COMMAND: {
            uint32_t id = uint32_t(LOWORD(wp));
            // The parameter carries a window handle, not a pointer. Without a sender the command
            // came from a menu or an accelerator, and the high word is not a notification code.
            Window* sender = lp ? FromHandle(uint32_t(lp)) : nullptr;
            int code = sender ? HIWORD(wp) : CN_COMMAND;
            OnCmdMsg(id, code, nullptr, sender);
            return 0;
        }
        case WM_INITMENUPOPUP: UpdatePopupMenu(Menu::FromHandle(uint32_t(wp))); return 0;
        case WM_MENUSELECT: {
            // The high word 0xFFFF with no menu means that the menu has closed, so the idle text
            // returns.
            if (HIWORD(wp) == 0xFFFF && lp == 0)
                SetMessageText(IdleMessage());
            else if (HIWORD(wp) & MF_POPUP)
                SetMessageText(u"");
            else
                SetMessageText(GetMessageString(uint32_t(LOWORD(wp))));
            return 0;
        }
        case WM_SETMESSAGESTRING: SetMessageText(wp ? GetMessageString(uint32_t(wp)) : IdleMessage()); return 0;
        case WM_IDLEUPDATECMDUI: OnIdleUpdateCmdUI(wp != 0); return 0;
        case WM_CLOSE: OnClose(); return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are used internally by the system and must be
            // masked off before comparing.
            if ((wp & 0xFFF0) == SC_CLOSE) {
                OnClose();
                return 0;
            }
            return Window::WindowProc(msg, wp, lp);
        case WM_SETFOCUS:
            if (View* v = GetActiveView()) v->SetFocus();
            return 0;
        case WM_NCDESTROY: {
            // The base handling comes first and the delete last, since nothing may touch the frame
            // after it.
            Window::WindowProc(msg, wp, lp);
            if (WinApp* app = WinApp::Get(); app && app->MainWnd() == this) {
                app->SetMainWnd(nullptr);
                PostQuitMessage(0);
            }
            if (autoDelete_) delete this;
            return 0;
        }
        default: return Window::WindowProc(msg, wp, lp);
    }
}

// Works on the top-level window even when given a child. Restoring comes first, and showing only
// follows if the window is still hidden.
bool SetForegroundWindow(Window* w) {
    if (!w || !w->IsWindow()) return false;
    w = w->GetTopLevel();
    if (w->IsIconic()) w->Show(SW_RESTORE);
    if (!(w->GetStyle() & WS_VISIBLE)) w->Show(SW_SHOW);
    w->BringToTop();
    // What the window owns comes along above it, and a question the program asks (a message, a dialog, a
    // chooser) ends on top with the keyboard: brought forward, the window never hides what it waits for.
    detail::BringForward(w);
    return true;
}

}  // namespace platform::gui
