// The window base: placing, showing and ending windows, the frame, and the routing of keys and pointer
// events to the focused child with the focus moves between children.
#include "fw/ui/window.h"

#include <cstdlib>

#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/text_edit.h"

namespace fw {

// The first call attaches the canvas to the frame buffer; later calls find data set and return the
// same object with whatever clip and font it has by then.
GuiCanvas& ScreenCanvas() {
    GuiCanvas& c = Startup().screen;
    if (!c.data) {
        c.Attach(FrameBuffer(), kLcdWidth, kLcdHeight);
        c.SetClipRect({0, 0, kLcdWidth, kLcdHeight});
    }
    return c;
}

// ---- ControlList

GuiControl* ControlList::FindById(uint16_t id) const {
    for (GuiControl* c : items)
        if (c->id == id) return c;
    return nullptr;
}

// 0xFFFF means "not found", so test for it before indexing.
uint16_t ControlList::IndexOfId(uint16_t id) const {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->id == id) return uint16_t(i);
    return 0xFFFF;
}

namespace {
bool RectContains(const GuiRect& r, int x, int y) {
    // Half open: x = 10 with width 5 covers 10 to 14, so two rects that touch share no point.
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}
bool Candidate(const GuiControl* c) { return c->focusable && !c->disabled; }
int CentreX(const GuiRect& r) { return r.x + r.width / 2; }
int CentreY(const GuiRect& r) { return r.y + r.height / 2; }
}  // namespace

// Returns a position in the list, not an id, and counts disabled controls too. Where rects
// overlap, the earlier control in the list wins.
int ControlList::IndexAtPoint(int x, int y) const {
    for (size_t i = 0; i < items.size(); ++i)
        if (RectContains(items[i]->rect, x, y)) return int(i);
    return -1;
}

int ControlList::FindAtPoint(int x, int y) const {
    for (GuiControl* c : items)
        if (!c->disabled && RectContains(c->rect, x, y)) return c->id;
    return -1;
}

// Sequential moves walk the list and wrap round; the others compare positions on the display and
// do not wrap. With no candidate the answer is `from` itself, which OnKeyUp takes as "stay".
uint16_t ControlList::NextFocus(uint16_t from, int direction, bool sequential) const {
    const int n = int(items.size());
    if (n == 0) return 0;
    if (sequential) {
        const uint16_t at = IndexOfId(from);
        const int start = at == 0xFFFF ? 0 : at;
        const int step = direction == kFocusLeft ? -1 : 1;
        for (int k = 1; k <= n; ++k) {
            // The extra + n keeps the index positive when stepping left: from 0 of 4 controls, (-1
            // % 4 + 4) % 4 = 3. At k = n the start itself is tried last.
            const GuiControl* c = items[size_t(((start + step * k) % n + n) % n)];
            if (Candidate(c)) return c->id;
        }
        return from;
    }
    const GuiControl* ref = FindById(from);
    if (!ref) ref = items[0];
    const GuiRect& r = ref->rect;
    int bestDx = 10000, bestDy = 10000;
    const GuiControl* best = nullptr;
    for (const GuiControl* c : items) {
        if (!Candidate(c)) continue;
        const GuiRect& k = c->rect;
        bool side = false;
        // A candidate must lie wholly on the asked side; touching edges count, overlapping ones do
        // not.
        switch (direction) {
            case kFocusAbove: side = k.y + k.height <= r.y; break;
            case kFocusBelow: side = k.y >= r.y + r.height; break;
            case kFocusLeft: side = k.x + k.width <= r.x; break;
            case kFocusRight: side = k.x >= r.x + r.width; break;
            default: break;
        }
        if (!side) continue;
        const int dx = std::abs(CentreX(k) - CentreX(r)), dy = std::abs(CentreY(k) - CentreY(r));
        // Both distances must be no worse than the best so far. After a candidate at dx 0, dy 40,
        // one at dx 10, dy 20 is passed over; on equal distances the later control in the list
        // wins.
        if (dx <= bestDx && dy <= bestDy) {
            bestDx = dx, bestDy = dy;
            best = c;
        }
    }
    return best ? best->id : from;
}

void ControlList::DeleteAll() {
    for (GuiControl* c : items) delete c;
    items.clear();
}

// ---- GuiWindow

GuiWindow::~GuiWindow() {
    // The bar must not keep showing a menu that is going away.
    SoftKeyBar& bar = App().softKeyBar;
    if (menu && bar.menu == menu) {
        bar.menu = nullptr;
        bar.openIndex = -1;
    }
    delete menu;
    // The owner does not become current here; that is EndModal's work.
    if (CurrentWindow() == this) CurrentWindow() = nullptr;
    children.DeleteAll();
}

void GuiWindow::Draw() {
    canvas.SetPenColor(0);
    canvas.FillRect(GetClientRect());
    DrawControls();
}

// Sets the outer rect, the shared pixels and the client area before OnCreate, which may therefore
// use all three. modal is set after OnCreate, so that hook still sees the earlier value.
bool GuiWindow::Create(const GuiRect& r, bool isModal) {
    rect = r;
    const GuiCanvas& screen = ScreenCanvas();
    canvas.ShareBuffer(screen);
    if (!canvas.font) canvas.font = screen.font;
    client = r;
    if (frameStyle == 1) {
        client = {int16_t(r.x + 1), int16_t(r.y + 1), int16_t(r.width - 2), int16_t(r.height - 2)};
    } else if (frameStyle == 2) {
        // The thick frame has no bottom edge, so only the top costs height: a 100 x 80 window at
        // 0,0 gets the client {5, 5, 90, 75}, and with a title in a 12-pixel font {5, 17, 90, 63}.
        client = {int16_t(r.x + 5), int16_t(r.y + 5), int16_t(r.width - 10), int16_t(r.height - 5)};
        if (HasTitleBar()) {
            const int h = canvas.GetFontHeight();
            client.y = int16_t(client.y + h);
            client.height = int16_t(client.height - h);
        }
    }
    canvas.SetClipRect(client);
    if (!OnCreate()) return false;
    modal = isModal;
    if (!modal) SetRect(r);
    return true;
}

// An oversized rect is cut to the display about its own centre: 20 pixels too wide at x = 0
// becomes x = 10. client is not recalculated here.
void GuiWindow::SetRect(const GuiRect& r) {
    rect = r;
    if (r.width > kLcdWidth) {
        rect.width = kLcdWidth;
        rect.x = int16_t(r.x + r.width / 2 - kLcdWidth / 2);
    }
    if (r.height > kLcdHeight) {
        rect.height = kLcdHeight;
        rect.y = int16_t(r.y + r.height / 2 - kLcdHeight / 2);
    }
    canvas.SetClipRect(rect);
    canvas.ResetClip();
}

// The window shown before becomes the owner, so nested popups form a chain that EndModal unwinds.
// Only the frame is drawn at once; the contents wait for the posted repaint.
bool GuiWindow::Show() {
    visible = 1;
    owner = CurrentWindow();
    CurrentWindow() = this;
    LoggerApp& app = App();
    app.SetPointerIcon(0);
    // A modal window takes the caret; the editor that had it gets it back at EndModal (a popup that took
    // it while it was made keeps that editor).
    if (modal)
        if (TextEditControl* had = SetActiveTextEdit(nullptr)) savedEditor = had;
    if (menu) app.SetSoftKeyMenu(menu);
    const bool r = OnActivate();
    DrawFrame();
    Kernel().events.Post(kEventRepaint, 0, 0);
    return r;
}

// Unlike EndModal this leaves no window current, so the caller has to show the next one.
bool GuiWindow::Hide() {
    const bool r = OnDeactivate();
    if (CurrentWindow() == this) CurrentWindow() = nullptr;
    owner = nullptr;
    visible = 0;
    return r;
}

bool GuiWindow::EndModal(int16_t code) {
    // A modal window shown while no window was current (the core before any application came up) has no
    // owner, and still ends its loop; one never shown has nothing to end.
    if (!owner && !(modal && visible)) return false;
    // OnClose runs while the window is still current and visible; result is stored after it, so
    // code overrides a result set in there.
    OnClose();
    result = code;
    visible = modal = 0;
    CurrentWindow() = owner;
    SetActiveTextEdit(savedEditor);
    savedEditor = nullptr;
    // An owner without soft keys shows an empty bar rather than the keys of the popup that ended.
    if (owner && owner->menu)
        App().SetSoftKeyMenu(owner->menu);
    else if (menu && App().softKeyBar.menu == menu)
        App().softKeyBar.SetMenu(nullptr);
    // The repaint draws the owner's client area; its frame, which the popup may have covered, is drawn here.
    if (owner && owner->visible) owner->DrawFrame();
    // With owner, visible and modal all cleared, a second EndModal returns false and posts
    // nothing.
    owner = nullptr;
    EventQueue& q = Kernel().events;
    q.Post(kEventEndLoop, 0, 0);
    q.Post(kEventRepaint, 0, 0);
    return true;
}

void GuiWindow::DrawFrame() {
    if (frameStyle == 0) return;
    // A canvas of its own keeps the window canvas's clip and colours as they are. It takes the
    // window's font because the bar's height, font height + 5, must match the client offset made
    // in Create.
    GuiCanvas c;
    c.ShareBuffer(ScreenCanvas());
    c.font = canvas.font;
    c.SetClipRect(rect);
    c.SetPenColor(3);
    const int16_t w = rect.width, h = rect.height;
    if (frameStyle == 1) {
        c.DrawRect({0, 0, w, h});
        return;
    }
    c.FillRect({0, 0, w, 5});
    c.FillRect({0, 0, 5, h});
    c.FillRect({int16_t(w - 5), 0, 5, h});
    if (!HasTitleBar()) return;
    c.SetBackColor(3);
    c.SetTextColor(0);
    const GuiRect bar{0, 0, w, int16_t(c.GetFontHeight() + 5)};
    c.DrawText(title.IsEmpty() ? u"  " : title.c_str(), bar, kTextErase | kTextVCenter, icon);
}

void GuiWindow::DrawControls() {
    for (GuiControl* c : children.items) c->Draw();
}

// The window takes ownership: RemoveControl or the destructor deletes the control, so it must come
// from new. The order of adding is also the order of drawing, of left/right focus moves and of hit
// testing.
GuiControl* GuiWindow::AddControl(GuiControl* c) {
    children.items.push_back(c);
    return c;
}

void GuiWindow::SetControlRect(uint16_t id, const GuiRect& r) {
    if (GuiControl* c = children.FindById(id)) c->rect = r;
}

bool GuiWindow::GetControlRect(uint16_t id, GuiRect& out) const {
    const GuiControl* c = children.FindById(id);
    if (!c) return false;
    out = c->rect;
    return true;
}

void GuiWindow::SetControlText(uint16_t id, const char16_t* text) {
    if (GuiControl* c = children.FindById(id)) c->SetText(text);
}

void GuiWindow::RedrawControl(uint16_t id) {
    if (GuiControl* c = children.FindById(id)) c->Draw();
}

void GuiWindow::RemoveControl(uint16_t id) {
    const uint16_t i = children.IndexOfId(id);
    if (i == 0xFFFF) return;
    delete children.items[i];
    children.items.erase(children.items.begin() + i);
}

bool GuiWindow::OnKeyDown(uint16_t key, uint16_t repeat) {
    GuiControl* f = Focused();
    return f && MarkHandled(f->OnKeyDown(key, repeat));
}

bool GuiWindow::OnKeyHeld(uint16_t key, uint16_t ms) {
    GuiControl* f = Focused();
    return f && MarkHandled(f->OnKeyHeld(key, ms));
}

// Unlike keys, a character without a focused child goes to the first child, so typing works before
// anything has the focus.
bool GuiWindow::OnChar(char16_t ch, bool replace) {
    GuiControl* f = Focused();
    if (!f && !children.items.empty()) f = children.items[0];
    return f && MarkHandled(f->OnChar(ch, replace));
}

// The focused child is asked first; a key it leaves moves the focus on release. Left and right
// follow the list, up and down the layout, and Esc asks SetFocus(-1) to take the focus away.
bool GuiWindow::OnKeyUp(uint16_t key) {
    if (GuiControl* f = Focused()) {
        if (f->OnKeyUp(key)) return true;
        int chosen;
        switch (key) {
            case kKeyLeft: chosen = children.NextFocus(focusId, kFocusLeft, true); break;
            case kKeyRight: chosen = children.NextFocus(focusId, kFocusRight, true); break;
            case kKeyUp: chosen = children.NextFocus(focusId, kFocusAbove, false); break;
            case kKeyDown: chosen = children.NextFocus(focusId, kFocusBelow, false); break;
            case kKeyEsc: chosen = -1; break;
            default: return false;
        }
        if (chosen == focusId) return true;
        return SetFocus(chosen);
    }
    // With nothing focused, Enter brings the focus in, at the default control or else the first
    // child.
    if (key != kKeyEnter || children.items.empty()) return false;
    SetFocus(defaultFocusId ? defaultFocusId : children.items[0]->id);
    return true;
}

bool GuiWindow::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    const int i = children.IndexAtPoint(x, y);
    if (i < 0) return false;
    GuiControl* c = children.items[size_t(i)];
    if (c->id != focusId) SetFocus(c->id);
    return MarkHandled(c->OnPointerDown(x, y, flag));
}

// Release and movement go to the focused child, not the one under the pointer, so a drag stays
// with the control that took the press.
bool GuiWindow::OnPointerUp(int16_t x, int16_t y) {
    if (y < 0) return false;
    GuiControl* f = Focused();
    return f && f->OnPointerUp(x, y);
}

bool GuiWindow::OnPointerMove(int16_t x, int16_t y) {
    GuiControl* f = Focused();
    return f && f->OnPointerMove(x, y);
}

bool GuiWindow::CanLeaveFocus() {
    GuiControl* f = Focused();
    return !f || f->CanLoseFocus();
}

// An id of -1 removes the focus. Mode 1 refuses that, mode 3 goes to the default control instead
// (or refuses if there is none), and mode 2 also treats 0 as removal.
bool GuiWindow::SetFocus(int id) {
    if (id == -1) {
        if (focusMode == 1) return false;
        if (focusMode == 3) {
            id = defaultFocusId;
            if (id == 0) return false;
        }
    } else if (id == 0 && focusMode == 2) {
        id = -1;
    }
    // Without events for a while the application posts Esc, which takes the focus away again.
    if (focusMode == 2) App().SetInactivityTimeout(kFocusTimeoutMs);
    // Stays 0 unless the loop meets the id, so an unknown id ends with no child focused.
    focusId = 0;
    const int32_t others = focusMode == 3 ? kStatePlain : kStateNormal;
    for (GuiControl* c : children.items) {
        const int32_t old = c->GetState();
        if (id == -1) {
            if (old == kStatePlain) continue;
            // The hook runs before SetState, while the control still holds its old state.
            OnControlStateChanged(c->id, old, kStatePlain);
            c->SetState(kStatePlain);
            c->Draw();
        } else if (c->id == id) {
            focusId = uint16_t(id);
            if (old == kStateFocused || focusMode == 3) continue;
            OnControlStateChanged(c->id, old, kStateFocused);
            c->SetState(kStateFocused);
            c->Draw();
        } else if (old != kStateNormal) {
            OnControlStateChanged(c->id, old, others);
            c->SetState(others);
            c->Draw();
        }
    }
    return true;
}

// The base has no use for these four notices itself and hands them to the owner, so a window
// beneath a popup can still react.
bool GuiWindow::OnRecordingStarted() {
    return ForwardToOwner([](GuiWindow& w) { return w.OnRecordingStarted(); });
}
bool GuiWindow::OnRecordingStopped() {
    return ForwardToOwner([](GuiWindow& w) { return w.OnRecordingStopped(); });
}
bool GuiWindow::OnStorageAttached() {
    return ForwardToOwner([](GuiWindow& w) { return w.OnStorageAttached(); });
}
bool GuiWindow::OnStorageDetached() {
    return ForwardToOwner([](GuiWindow& w) { return w.OnStorageDetached(); });
}

int GuiWindow::BeginPrint(const GuiRect& r, bool) {
    printing = 1;
    SetRect(r);
    return 1;
}

// OnIdle runs at least once after drawing, then for as long as the window reports itself busy.
bool GuiWindow::PrintPage(int) {
    Draw();
    // none
    OnIdle();
    while (IsBusy()) OnIdle();
    return false;
}

}  // namespace fw
