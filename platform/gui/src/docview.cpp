// Documents and views: titles, the views of a document, the close protocol and saving.
#include <algorithm>

#include "platform/gui/bars.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/docview.h"
#include "platform/gui/scrollbar.h"
#include "platform/gui/winapp.h"

namespace platform::gui {

namespace {
std::u16string FileNameOf(std::u16string_view path) {
    // Both kinds of slash count: "a/b\\c.txt" gives "c.txt". A path without a slash is returned
    // whole, and one ending in a slash gives an empty name.
    size_t slash = path.find_last_of(u"/\\");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}
}  // namespace

// ---- Document ----

Document::Document() {
    OnCommand(ID_FILE_SAVE, [this] { DoFileSave(); });
    // The empty path makes DoSave ask for a file name, and true makes the chosen file the
    // document's new path.
    OnCommand(ID_FILE_SAVE_AS, [this] { DoSave({}, true); });
    OnCommand(ID_FILE_CLOSE, [this] {
        // OnCloseDocument does not ask about changes itself, so the question has to come first.
        if (SaveModified()) OnCloseDocument();
    });
}

Document::~Document() {
    if (template_) template_->RemoveDocument(this);
    // Views are not owned by the document; they only lose their pointer to it, which each use in
    // View tests for null.
    for (View* v : views_) v->doc_ = nullptr;
}

void Document::SetTitle(std::u16string_view title) {
    title_ = title;
    for (View* v : views_)
        if (FrameWnd* f = v->GetParentFrame()) f->OnUpdateFrameTitle(true);
}

void Document::SetPathName(std::u16string_view path, bool addToMRU) {
    path_ = path;
    SetTitle(FileNameOf(path));
    if (addToMRU && WinApp::Get()) WinApp::Get()->AddToRecentFileList(path);
}

void Document::AddView(View* view) {
    // Null and a view already in the list are ignored, so UpdateAllViews reaches a view once per
    // pass.
    if (!view || std::find(views_.begin(), views_.end(), view) != views_.end()) return;
    views_.push_back(view);
    view->doc_ = this;
}

void Document::RemoveView(View* view) {
    std::erase(views_, view);
    if (view && view->doc_ == this) view->doc_ = nullptr;
}

void Document::UpdateAllViews(View* sender, intptr_t hint) {
    // The loop runs over a copy so that a view may join or leave the document from inside
    // OnUpdate. A null sender means that no view is skipped.
    auto copy = views_;
    for (View* v : copy)
        if (v != sender) v->OnUpdate(sender, hint);
}

bool Document::OnNewDocument() {
    // Without a path, the next save goes through the file dialog.
    path_.clear();
    modified_ = false;
    return true;
}

bool Document::OnOpenDocument(std::u16string_view) {
    modified_ = false;
    return true;
}

bool Document::OnSaveDocument(std::u16string_view) {
    // The base version writes nothing and reports success; it only marks the document as
    // unmodified.
    modified_ = false;
    return true;
}

void Document::OnCloseDocument() {
    // The frames go first (each view leaves the document as it is destroyed), then the document.
    std::vector<uint32_t> frames;
    // Handles are kept rather than pointers, because destroying one frame may take another with
    // it; FromHandle then filters out those that are gone. Several views can share a frame, so
    // duplicates are left out.
    for (View* v : views_)
        if (FrameWnd* f = v->GetParentFrame())
            if (std::find(frames.begin(), frames.end(), f->Handle()) == frames.end()) frames.push_back(f->Handle());
    autoDelete_ = false;
    for (uint32_t h : frames)
        if (Window* w = Window::FromHandle(h)) w->Destroy();
    autoDelete_ = true;
    // This clears template_, so the destructor that follows has no template left to notify.
    if (template_) template_->RemoveDocument(this);
    // The object is gone after this line; callers must not touch the document once OnCloseDocument
    // returns.
    delete this;
}

// True means that the caller may go on and drop the document. Choosing No leaves modified_ set,
// while Cancel gives false. Choosing Yes returns the result of the save, so a failed or cancelled
// save also stops the close.
bool Document::SaveModified() {
    if (!modified_) return true;
    std::u16string name = title_.empty() ? FileNameOf(path_) : title_;
    std::u16string text = u"Save changes to " + name + u"?";
    Window* owner = WinApp::Get() ? WinApp::Get()->MainWnd() : nullptr;
    std::u16string caption = WinApp::Get() ? WinApp::Get()->Name() : std::u16string();
    switch (MessageBox(owner, text, caption, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
        case IDYES: return DoFileSave();
        case IDNO: return true;
        default: return false;
    }
}

bool Document::CanCloseFrame(FrameWnd* frame) {
    for (View* v : views_)
        if (FrameWnd* f = v->GetParentFrame(); f && f != frame) return true;  // another frame stays
    // No other frame shows the document, so closing this one would lose its changes and the user
    // has to be asked.
    return SaveModified();
}

bool Document::DoFileSave() {
    if (path_.empty()) return DoSave({}, true);
    // Saving to the known path leaves title and recent list alone, hence replace is false.
    return DoSave(path_, false);
}

bool Document::DoSave(std::u16string_view path, bool replace) {
    std::u16string target(path);
    if (target.empty()) {
        FileDialogRequest req;
        req.owner = WinApp::Get() ? WinApp::Get()->MainWnd() : nullptr;
        req.save = true;
        req.fileName = title_;
        req.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        if (template_) {
            std::u16string ext = template_->GetDocString(DocString::FilterExt);
            std::u16string filterName = template_->GetDocString(DocString::FilterName);
            if (!ext.empty()) {
                // The dialog wants the default extension without its dot. With ".txt" and the
                // filter name "Text", defaultExt becomes "txt" and the filter "Text|*.txt|".
                req.defaultExt = ext[0] == u'.' ? ext.substr(1) : ext;
                req.filter = filterName + u"|*" + ext + u"|";
            }
        }
        FileDialogResult res;
        // Cancelling the dialog counts as not saved, which SaveModified passes on to stop a close.
        if (!GetSaveFileName(req, &res) || res.paths.empty()) return false;
        target = res.paths[0];
    }
    if (!OnSaveDocument(target)) return false;  // the document reported the failure; nothing changes
    // The new name is taken only after the write succeeded, so a failed save keeps the old path
    // and title.
    if (replace) SetPathName(target, true);
    modified_ = false;
    return true;
}

bool Document::OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) {
    // A command climbs from the view to its document and then to the template; the first handler
    // that accepts it ends the search.
    if (HandleOwn(id, code, ui, sender)) return true;
    return template_ && template_->OnCmdMsg(id, code, ui, sender);
}

// ---- View ----

namespace {
const WindowClass& ViewClass() {
    static WindowClass cls{u"ZView", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, Cursor::System(IDC_ARROW),
                           GetSysColorBrush(COLOR_WINDOW), Icon()};
    return cls;
}
}  // namespace

View::View() = default;
View::~View() {
    autoDelete_ = false;  // being deleted already
    if (doc_) doc_->RemoveView(this);
    // Destroying the window brings WM_NCDESTROY back to this object, where a set autoDelete_ would
    // delete it a second time.
    if (IsWindow()) Destroy();
}

FrameWnd* View::GetParentFrame() const {
    // The search starts at the parent and passes through windows in between, such as a splitter,
    // up to the nearest frame.
    for (Window* w = GetParent(); w; w = w->GetParent())
        if (auto* f = dynamic_cast<FrameWnd*>(w)) return f;
    return nullptr;
}

bool View::CreateView(Window* parent, const Rect& rc, uint32_t id, uint32_t style) {
    CreateParams cp;
    cp.windowClass = &ViewClass();
    cp.style = style | WS_CHILD;
    cp.parent = parent;
    cp.rect = rc;
    cp.id = id;
    return Create(cp);
}

void View::OnDraw(DeviceContext&) {}
void View::OnInitialUpdate() { OnUpdate(nullptr, 0); }
void View::OnUpdate(View*, intptr_t) { Invalidate(true); }
void View::OnActivateView(bool activate, View* activated, View*) {
    if (activate && activated == this) SetFocus();
}

bool View::OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) {
    if (HandleOwn(id, code, ui, sender)) return true;
    return doc_ && doc_->OnCmdMsg(id, code, ui, sender);
}

LRESULT View::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PaintStruct ps;
            DeviceContext dc = BeginPaint(&ps);
            OnDraw(dc);
            // The pair of BeginPaint and EndPaint validates the update region; without it WM_PAINT
            // would keep coming.
            EndPaint(ps);
            return 0;
        }
        case WM_MOUSEACTIVATE: {
            LRESULT r = Window::WindowProc(msg, wp, lp);
            // When the base handling refuses activation, the active view and the focus stay as
            // they are.
            if (r == MA_NOACTIVATE || r == MA_NOACTIVATEANDEAT) return r;
            if (FrameWnd* f = GetParentFrame()) {
                if (f->GetActiveView() != this) {
                    f->SetActiveView(this);
                } else {
                    // A click into the active view takes the keyboard back from wherever it went (a tree or a
                    // bar of the main frame), unless one of the view's own child windows holds it.
                    Window* focus = Window::GetFocus();
                    if (focus != this && !(focus && IsChild(focus))) OnActivateView(true, this, this);
                }
            }
            return r;
        }
        case WM_COMMAND: {
            // Notices of the view's own controls route like commands, starting at the view.
            Window* sender = lp ? FromHandle(uint32_t(lp)) : nullptr;
            // Menu and accelerator commands carry no control handle and so go straight to the
            // frame, as do notices that neither view, document nor template handles.
            if (sender && OnCmdMsg(uint32_t(LOWORD(wp)), HIWORD(wp), nullptr, sender)) return 0;
            if (FrameWnd* f = GetParentFrame()) return f->Send(msg, wp, lp);
            return 0;
        }
        case WM_NCDESTROY: {
            if (doc_) doc_->RemoveView(this);
            Window::WindowProc(msg, wp, lp);
            // Deletion comes last, after the base class has finished with the window; no member
            // may be used after it.
            if (autoDelete_) delete this;
            return 0;
        }
        default: return Window::WindowProc(msg, wp, lp);
    }
}

// ---- Scroll view ----

void ScrollView::SetScrollSizes(int, Size total, Size page, Size line) {
    total_ = total;
    Rect c = GetClientRect();
    // A page of {0, 0} stands for one client area. If either part is set, the pair is taken as
    // given.
    page_ = page.cx || page.cy ? page : Size{c.Width(), c.Height()};
    // A line defaults to a hundredth of the area but at least one pixel: a height of 2500 gives
    // 25, a height of 60 gives 1.
    line_ = line.cx || line.cy ? line : Size{std::max(1, total.cx / 100), std::max(1, total.cy / 100)};
    UpdateBars();
    // The old position may lie outside the new area; passing it through again clamps it.
    ScrollToPosition(pos_);
}

void ScrollView::UpdateBars() {
    Rect c = GetClientRect();
    // A bar shows only while the area is larger than the view in its direction.
    bool h = total_.cx > c.Width(), v = total_.cy > c.Height();
    ShowScrollBar(this, SB_HORZ, h);
    ShowScrollBar(this, SB_VERT, v);
    ScrollInfo si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (h) {
        // The range is inclusive and the bar stops at nMax - nPage + 1. For an area of 1000 and a
        // view of 300 that is 999 - 300 + 1 = 700, the same limit ScrollToPosition applies.
        si.nMax = total_.cx - 1;
        si.nPage = uint32_t(c.Width());
        si.nPos = pos_.x;
        SetScrollInfo(this, SB_HORZ, si);
    }
    if (v) {
        si.nMax = total_.cy - 1;
        si.nPage = uint32_t(c.Height());
        si.nPos = pos_.y;
        SetScrollInfo(this, SB_VERT, si);
    }
}

void ScrollView::ScrollToPosition(Point p) {
    Rect c = GetClientRect();
    // The inner max keeps the upper bound from going negative when the area is smaller than the
    // view; std::clamp requires low <= high.
    p.x = std::clamp(p.x, 0, std::max(0, total_.cx - c.Width()));
    p.y = std::clamp(p.y, 0, std::max(0, total_.cy - c.Height()));
    if (p == pos_) return;
    // The content moves against the position: going from 0 to 50 gives -50, so the children shift
    // up or left by 50.
    int dx = pos_.x - p.x, dy = pos_.y - p.y;
    pos_ = p;
    if (GetWindowScrollBar(this, SB_HORZ)) SetScrollPos(this, SB_HORZ, p.x);
    if (GetWindowScrollBar(this, SB_VERT)) SetScrollPos(this, SB_VERT, p.y);
    for (Window* ch : GetChildren()) {
        // The scroll bars are child windows too, but they must stay at the edge while the content
        // moves.
        if (ch == GetWindowScrollBar(this, SB_HORZ) || ch == GetWindowScrollBar(this, SB_VERT)) continue;
        Rect r = ScreenToClient(ch->GetWindowRect());
        ch->SetPos(nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Invalidate(true);
}

void ScrollView::ResizeParentToFit(bool shrinkOnly) {
    FrameWnd* f = GetParentFrame();
    if (!f) return;
    Rect view = GetClientRect();
    // The frame changes by what the view lacks or has to spare, so borders and bars keep their
    // size. An area of 400 in a view of 300 adds 100, or nothing when only shrinking is allowed.
    int dx = total_.cx - view.Width(), dy = total_.cy - view.Height();
    if (shrinkOnly) {
        dx = std::min(dx, 0);
        dy = std::min(dy, 0);
    }
    Rect fr = f->GetWindowRect();
    if (Window* p = f->GetParent()) fr = p->ScreenToClient(fr);
    f->SetPos(nullptr, fr.left, fr.top, fr.Width() + dx, fr.Height() + dy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

LRESULT ScrollView::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PaintStruct ps;
            DeviceContext dc = BeginPaint(&ps);
            // OnDraw can work in coordinates of the whole area: at position 50, a line drawn at y
            // = 60 appears at y = 10.
            dc.SetViewportOrg({-pos_.x, -pos_.y});
            OnDraw(dc);
            EndPaint(ps);
            return 0;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            bool h = msg == WM_HSCROLL;
            int cur = h ? pos_.x : pos_.y, line = h ? line_.cx : line_.cy, page = h ? page_.cx : page_.cy;
            switch (LOWORD(wp)) {
                case SB_LINEUP: cur -= line; break;
                case SB_LINEDOWN: cur += line; break;
                case SB_PAGEUP: cur -= page; break;
                case SB_PAGEDOWN: cur += page; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: cur = HIWORD(wp); break;
                case SB_TOP: cur = 0; break;
                // This overshoots on purpose, as line and page steps may too; ScrollToPosition
                // cuts the result to the valid range.
                case SB_BOTTOM: cur = h ? total_.cx : total_.cy; break;
                default: return 0;
            }
            ScrollToPosition(h ? Point{cur, pos_.y} : Point{pos_.x, cur});
            return 0;
        }
        case WM_SIZE: {
            LRESULT r = View::WindowProc(msg, wp, lp);
            // The bars are fitted to the new size before the position is clamped. With an area of
            // 1000, a view growing from 300 to 500 moves a position of 700 back to 500.
            UpdateBars();
            ScrollToPosition(pos_);
            return r;
        }
        default: return View::WindowProc(msg, wp, lp);
    }
}

// ---- Form view ----

FormView::FormView(const modules::Module* module, uint32_t templateId) : module_(module), templateId_(templateId) {}

bool FormView::CreateView(Window* parent, const Rect& rc, uint32_t id, uint32_t style) {
    modules::DialogTemplate tpl;
    // The template is loaded before the window is created, so a missing template leaves no
    // half-built view behind.
    if (!modules::LoadDialog(module_, templateId_, &tpl)) return false;
    if (!View::CreateView(parent, rc, id, style)) return false;
    SetClassBackground(GetSysColorBrush(COLOR_BTNFACE));
    // The template's controls become the view's own children, placed in dialog units of its font.
    Font font = DialogTemplateFont(tpl);
    Size bu = DialogBaseUnits(font);
    // A dialog unit is a quarter of the base width and an eighth of the base height. With base
    // units of 8 by 16, the point (50, 14) maps to (100, 28).
    auto map = [&](int x, int y) { return Point{x * bu.cx / 4, y * bu.cy / 8}; };
    for (const modules::DialogControl& c : tpl.controls) {
        // Both corners are mapped, not the size, so controls that touch in the template share an
        // edge after rounding.
        Point a = map(c.x, c.y), b = map(c.x + c.cx, c.y + c.cy);
        // A control that cannot be created is skipped and the others still appear.
        if (Control* ctl = CreateControl(c.className, this, c.id, c.text, c.style, c.exStyle, {a.x, a.y, b.x, b.y}))
            ctl->SetFont(font, false);
    }
    Point size = map(tpl.cx, tpl.cy);
    // The template's size becomes the scroll area, so the form scrolls once its frame is smaller
    // than the template.
    SetScrollSizes(MM_TEXT, {size.x, size.y});
    return true;
}

LRESULT FormView::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) return 0;  // the controls' default look
    return ScrollView::WindowProc(msg, wp, lp);
}

}  // namespace platform::gui
