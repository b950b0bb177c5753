// Drags inside the program run their own modal loop over a hidden tracking window that holds the capture;
// targets are found under the pointer per window. Desktop file drops arrive through Qt as text/uri-list
// and become WM_DROPFILES with a drop handle.
#include <QMimeData>

#include <map>
#include <memory>

#include "loop_internal.h"
#include "mime_internal.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/loop.h"
#include "platform/gui/window.h"
#include "platform/text.h"
#include "platform/urilist.h"
#include "window_internal.h"

namespace platform::gui {

namespace {

// Keyed by window handle, one target per window. The pointers are not owned; a target takes itself
// out in its destructor.
std::map<uint32_t, DropTarget*> g_targets;
std::function<void()> g_hook;
bool g_dragging = false;
constexpr uint32_t kMsgDragHook = WM_USER + 0x3E0;
constexpr uintptr_t kDragTimer = 0x7D;

struct DropRecord {
    std::vector<std::u16string> files;
    Point pt{};
    bool inClient = true;
};
// Dropped file lists wait here from the posting of WM_DROPFILES until the receiver calls
// DragFinish.
std::map<HDROP, DropRecord> g_drops;
HDROP g_nextDrop = 1;

DropTarget* TargetAt(Point screen, Window** where) {
    // The nearest registered window wins, so a child without a target of its own drops into its
    // parent's.
    for (Window* w = WindowFromPoint(screen); w; w = w->GetParent()) {
        if (auto it = g_targets.find(w->Handle()); it != g_targets.end()) {
            *where = w;
            return it->second;
        }
    }
    *where = nullptr;
    return nullptr;
}

uint32_t KeyState() {
    uint32_t k = detail::MouseKeyFlags();
    if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
    return k;
}

// Follows the pointer for one drag and tells targets when it enters, moves, leaves or drops.
// DoDragDrop reads done and effect once the loop ends; current_ holds the handle of the window
// last entered, or 0.
class DragTracker final : public Window {
public:
    DragTracker(const DataObject& data, uint32_t allowed) : data_(data), allowed_(allowed) {}
    bool done = false;
    uint32_t effect = DROPEFFECT_NONE;

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_MOUSEMOVE:
                last_ = ClientToScreen(Point{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                Over();
                return 0;
            case WM_TIMER:
                // Until the first mouse message last_ is still (0, 0), which is no real pointer
                // position.
                if (wp == kDragTimer && haveLast_) Over();  // drag-scroll keeps going while the pointer rests
                return 0;
            case WM_LBUTTONUP:
                last_ = ClientToScreen(Point{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                haveLast_ = true;
                // A last pass settles the target and the effect for the release point and the keys
                // held at that moment.
                Over();
                Drop();
                return 0;
            case WM_KEYDOWN:
                if (wp == VK_ESCAPE) Cancel();
                return 0;
            case WM_CAPTURECHANGED:
                // Losing the capture to another window ends the drag. The test of done keeps a
                // finished drop from being turned into a cancel when the capture is released.
                if (!done && uint32_t(lp) != Handle()) Cancel();
                return 0;
            case kMsgDragHook:
                // The local copy stays valid even if the hook installs another hook while it runs.
                if (auto hook = g_hook) hook();
                return 0;
            default: return Window::WindowProc(msg, wp, lp);
        }
    }

    void Cancel() {
        Leave();
        effect = DROPEFFECT_NONE;
        done = true;
    }

private:
    void Over() {
        haveLast_ = true;
        Window* w = nullptr;
        DropTarget* t = TargetAt(last_, &w);
        uint32_t wh = w ? w->Handle() : 0;
        uint32_t keys = KeyState();
        if (wh != current_) {
            Leave();
            current_ = wh;
            if (t) effect = Limit(t->OnDragEnter(w, data_, keys, w->ScreenToClient(last_)));
        } else if (t) {
            t->OnDragScroll(w, keys, w->ScreenToClient(last_));
            // The scroll callback may have destroyed the window, so the handle is looked up again
            // before the next call.
            if (Window::FromHandle(wh)) effect = Limit(t->OnDragOver(w, data_, keys, w->ScreenToClient(last_)));
        }
        if (!t) effect = DROPEFFECT_NONE;
        SetCursor(Cursor::System(effect ? IDC_ARROW : IDC_NO));
    }

    void Leave() {
        if (!current_) return;
        uint32_t h = current_;
        // Clearing the handle before the callback makes a nested Leave do nothing, so the target
        // is told only once.
        current_ = 0;
        Window* w = Window::FromHandle(h);
        auto it = g_targets.find(h);
        if (w && it != g_targets.end()) it->second->OnDragLeave(w);
    }

    void Drop() {
        // Set before the target is called: a drop handler may take the capture, and that must not
        // count as a cancel.
        done = true;
        Window* w = Window::FromHandle(current_);
        auto it = g_targets.find(current_);
        if (!w || it == g_targets.end() || effect == DROPEFFECT_NONE) {
            Leave();
            effect = DROPEFFECT_NONE;
            return;
        }
        // A target that receives the drop gets no OnDragLeave as well.
        current_ = 0;
        Point pt = w->ScreenToClient(last_);
        uint32_t r = it->second->OnDropEx(w, data_, effect, allowed_, pt);
        // OnDropEx is asked first; only when it declines does OnDrop run, and its yes or no
        // becomes the current effect or none.
        if (r == DropTarget::kNotHandled) r = it->second->OnDrop(w, data_, effect, pt) ? effect : DROPEFFECT_NONE;
        effect = Limit(r);
    }

    // A target cannot choose more than the source allows: if it answers copy and move (3) and only
    // copy (1) is allowed, the result is 1. The scroll bit never counts as an effect.
    uint32_t Limit(uint32_t e) const { return e & allowed_ & ~DROPEFFECT_SCROLL; }

    const DataObject& data_;
    uint32_t allowed_;
    uint32_t current_ = 0;
    Point last_{};
    bool haveLast_ = false;
};

}  // namespace

// ---- Targets ----

DropTarget::~DropTarget() { Revoke(); }

bool DropTarget::Register(Window* w) {
    // This test comes before Revoke, so a failed registration leaves the target's earlier window
    // in place.
    if (!w || !w->IsWindow() || g_targets.count(w->Handle())) return false;
    Revoke();
    window_ = w->Handle();
    g_targets[window_] = this;
    return true;
}

void DropTarget::Revoke() {
    if (!window_) return;
    auto it = g_targets.find(window_);
    if (it != g_targets.end() && it->second == this) g_targets.erase(it);
    window_ = 0;
}

Window* DropTarget::GetWindow() const { return window_ ? Window::FromHandle(window_) : nullptr; }
// A target that overrides only OnDragOver gives the same answer on entry.
uint32_t DropTarget::OnDragEnter(Window* w, const DataObject& d, uint32_t k, Point p) { return OnDragOver(w, d, k, p); }
uint32_t DropTarget::OnDragOver(Window*, const DataObject&, uint32_t, Point) { return DROPEFFECT_NONE; }
void DropTarget::OnDragLeave(Window*) {}
uint32_t DropTarget::OnDragScroll(Window*, uint32_t, Point) { return DROPEFFECT_NONE; }
uint32_t DropTarget::OnDropEx(Window*, const DataObject&, uint32_t, uint32_t, Point) { return kNotHandled; }
bool DropTarget::OnDrop(Window*, const DataObject&, uint32_t, Point) { return false; }

// ---- The drag ----

uint32_t DataSource::DoDragDrop(uint32_t allowedEffects) {
    if (g_dragging || allowedEffects == DROPEFFECT_NONE) return DROPEFFECT_NONE;
    g_dragging = true;
    Window* focus = Window::GetFocus();
    // The handle is kept instead of the pointer, since the window may be destroyed during the
    // drag.
    uint32_t focusHandle = focus ? focus->Handle() : 0;
    Cursor oldCursor = GetCursor();
    uint32_t effect = DROPEFFECT_NONE;
    {
        DragTracker t(data_, allowedEffects);
        CreateParams cp;
        cp.style = WS_POPUP;
        cp.rect = {0, 0, 1, 1};
        if (t.Create(cp)) {
            // The capture brings the mouse messages to the tracker and the focus brings it the
            // Escape key.
            t.SetCapture();
            t.SetFocus();
            t.SetTimer(kDragTimer, 50);
            if (g_hook) t.Post(kMsgDragHook);
            RunModalLoop([&] {
                if (!t.done && GetKeyState(VK_ESCAPE) < 0) t.Cancel();
                return !t.done && t.IsWindow();
            });
            // If the tracker's window vanished before the drag was finished, nothing was dropped.
            effect = t.done ? t.effect : DROPEFFECT_NONE;
            if (Window::GetCapture() == &t) Window::ReleaseCapture();
            t.Destroy();
        }
    }
    if (Window* f = Window::FromHandle(focusHandle)) f->SetFocus();
    SetCursor(oldCursor);
    g_dragging = false;
    return effect;
}

void SetDragDropHook(std::function<void()> hook) { g_hook = std::move(hook); }
bool IsDragging() { return g_dragging; }

// ---- Desktop drops ----

void DragAcceptFiles(Window* w, bool accept) {
    // The first argument holds the bits to remove, the second those to add.
    if (w) w->ModifyStyleEx(accept ? 0 : WS_EX_ACCEPTFILES, accept ? WS_EX_ACCEPTFILES : 0);
}

namespace {

Window* FilesWindow(Window* w) {
    for (; w; w = w->GetParent())
        if (w->GetExStyle() & WS_EX_ACCEPTFILES) return w;
    return nullptr;
}

}  // namespace

namespace detail {

bool ExternalDropWanted(Window* w, const QMimeData* mime) {
    return FilesWindow(w) && mime && mime->hasFormat(QStringLiteral("text/uri-list"));
}

bool ExternalDrop(Window* w, const QMimeData* mime, Point screen) {
    Window* to = FilesWindow(w);
    if (!to || !mime) return false;
    // Only file names travel: whatever else the other program offers is not taken.
    QByteArray list = mime->data(QStringLiteral("text/uri-list"));
    DropRecord rec;
    for (const std::string& p : LocalPathsFromUriList(std::string_view(list.constData(), size_t(list.size()))))
        rec.files.push_back(Utf8ToUtf16(p));
    // A list without local files is refused and no message is sent.
    if (rec.files.empty()) return false;
    rec.pt = to->ScreenToClient(screen);
    rec.inClient = to->GetClientRect().Contains(rec.pt);
    HDROP h = g_nextDrop++;
    g_drops[h] = std::move(rec);
    // The record is stored before the message is posted because the receiver finds it by this
    // handle. If posting fails, nobody would call DragFinish, so it is removed here.
    if (!to->Post(WM_DROPFILES, WPARAM(h), 0)) {
        g_drops.erase(h);
        return false;
    }
    return true;
}

}  // namespace detail

uint32_t DragQueryFile(HDROP drop, uint32_t index, char16_t* buf, uint32_t size) {
    auto it = g_drops.find(drop);
    if (it == g_drops.end()) return 0;
    const auto& files = it->second.files;
    // This index asks for the number of files. A null buffer asks for the length of one name
    // without its terminator.
    if (index == 0xFFFFFFFFu) return uint32_t(files.size());
    if (index >= files.size()) return 0;
    const std::u16string& f = files[index];
    if (!buf) return uint32_t(f.size());
    if (size == 0) return 0;
    // One place is kept for the terminator: "a.txt" with a size of 4 yields "a.t" and returns 3.
    size_t n = std::min<size_t>(f.size(), size - 1);
    std::copy_n(f.data(), n, buf);
    buf[n] = 0;
    return uint32_t(n);
}

bool DragQueryPoint(HDROP drop, Point* pt) {
    auto it = g_drops.find(drop);
    if (it == g_drops.end()) return false;
    // The point is filled in even when it lies outside the client area; the return value tells
    // which case it is.
    if (pt) *pt = it->second.pt;
    return it->second.inClient;
}

void DragFinish(HDROP drop) { g_drops.erase(drop); }

}  // namespace platform::gui
