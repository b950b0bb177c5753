// Views that are a tree or list control filling the view; the control's notices go to the view first.
#include "platform/gui/docview.h"
#include "platform/gui/listview.h"
#include "platform/gui/treeview.h"

namespace platform::gui {

namespace {
template <class Ctl>
Ctl* MakeFill(Window* view, uint32_t style) {
    auto* c = new Ctl();
    c->SetAutoDelete(true);
    if (!c->CreateControl(view, 1, u"", WS_CHILD | WS_VISIBLE | style, 0, view->GetClientRect())) {
        delete c;
        return nullptr;
    }
    return c;
}

// WM_NOTIFY from the filling control: the view's notice handlers, else the frame.
LRESULT ForwardNotify(View* v, WPARAM wp, LPARAM lp) {
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    if (hdr && v->OnCmdMsg(uint32_t(hdr->idFrom), int(uint16_t(hdr->code)), nullptr, Window::FromHandle(hdr->hwndFrom)))
        return 0;
    if (FrameWnd* f = v->GetParentFrame()) return f->Send(WM_NOTIFY, wp, lp);
    return 0;
}
// What a view filled by one control does for it: size and focus follow the view, notices go to the
// view's handlers. Answers true when the message was used up.
bool FillingControlProc(View* v, Window* ctl, uint32_t msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    switch (msg) {
        case WM_SIZE:
            if (ctl && ctl->IsWindow()) ctl->Move(v->GetClientRect());
            return false;
        case WM_SETFOCUS:
            if (ctl && ctl->IsWindow()) ctl->SetFocus();
            return true;
        case WM_NOTIFY: *r = ForwardNotify(v, wp, lp); return true;
        case WM_ERASEBKGND: *r = 1; return true;
        default: return false;
    }
}
}  // namespace

bool TreeViewPane::CreateView(Window* parent, const Rect& rc, uint32_t id, uint32_t style) {
    if (!View::CreateView(parent, rc, id, style)) return false;
    tree_ = MakeFill<TreeView>(this, treeStyle_);
    return tree_ != nullptr;
}

LRESULT TreeViewPane::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    return FillingControlProc(this, tree_, msg, wp, lp, &r) ? r : View::WindowProc(msg, wp, lp);
}

bool ListViewPane::CreateView(Window* parent, const Rect& rc, uint32_t id, uint32_t style) {
    if (!View::CreateView(parent, rc, id, style)) return false;
    list_ = MakeFill<ListView>(this, listStyle_);
    return list_ != nullptr;
}

LRESULT ListViewPane::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    return FillingControlProc(this, list_, msg, wp, lp, &r) ? r : View::WindowProc(msg, wp, lp);
}

}  // namespace platform::gui
