// Windows: a tree of parent/child windows with owners, each with a retained backing image that device
// contexts draw into at any time (inside or outside paint handling); the screen shows the backing image.
// Messages reach a window through its virtual WindowProc; what it does not handle goes to DefWindowProc.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/messages.h"

namespace platform::gui {

class Window;

// A mouse pointer shape: a system one by number (IDC_*) or an image with a hot spot.
class Cursor {
public:
    Cursor() = default;
    static Cursor System(int id);
    // From a colour image and AND mask (as icons), with the hot spot.
    static Cursor FromImage(const Icon& image, Point hotSpot);
    bool IsNull() const { return !d_; }
    int SystemId() const;  // 0 for image cursors
    bool operator==(const Cursor& o) const { return d_ == o.d_; }
    struct Data;
    const std::shared_ptr<const Data>& data() const { return d_; }

private:
    std::shared_ptr<const Data> d_;
};

// What a window class supplies: class style (CS_*), cursor, background brush and the icon the window system
// shows in a top-level window's frame and task-bar entry.
struct WindowClass {
    std::u16string name;
    uint32_t style = 0;
    Cursor cursor;
    Brush background;
    Icon icon;
};

struct CreateParams {
    const WindowClass* windowClass = nullptr;  // nullptr: no class style, arrow cursor, no background
    uint32_t style = 0;
    uint32_t exStyle = 0;
    std::u16string title;
    // Child windows: in the parent's client coordinates; top-level windows: screen coordinates.
    Rect rect{0, 0, 100, 100};
    Window* parent = nullptr;  // set for WS_CHILD windows
    Window* owner = nullptr;   // top-level windows only: stays above its owner, goes with it
    uint32_t id = 0;           // control id of a child window
    void* createParam = nullptr;
};

struct WindowPlacement {
    uint32_t flags = 0;
    uint32_t showCmd = SW_SHOWNORMAL;
    Point minPosition{-1, -1};
    Point maxPosition{-1, -1};
    Rect normalPosition{};
};

// WM_WINDOWPOSCHANGED: lParam = const WindowPos* (flags SWP_*).
struct WindowPos {
    uint32_t hwnd = 0;
    uint32_t hwndInsertAfter = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    uint32_t flags = 0;
};

struct PaintStruct {
    Rect rcPaint{};
    bool erase = false;
};

struct MinMaxInfo {
    Point reserved{};
    Point maxSize{};
    Point maxPosition{};
    Point minTrackSize{};
    Point maxTrackSize{};
};

// Insert-after markers for SetPos.
Window* const HWND_TOP = nullptr;
extern Window* const HWND_BOTTOM;
extern Window* const HWND_TOPMOST;
extern Window* const HWND_NOTOPMOST;

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window: WM_NCCREATE/WM_CREATE are sent (lParam = the CreateParams); a WM_CREATE answer
    // of -1 destroys it again and Create fails. WS_VISIBLE shows it.
    bool Create(const CreateParams& p);
    // Destroys owned windows, sends WM_DESTROY, destroys the children, then sends WM_NCDESTROY last
    // (a handler may delete the object there).
    bool Destroy();
    bool IsWindow() const;
    // A 32-bit handle that stays unique for the process lifetime; FromHandle answers nullptr once the
    // window is destroyed.
    uint32_t Handle() const { return handle_; }
    static Window* FromHandle(uint32_t handle);

    // ---- Messages ----
    // Parameters that carry pointers: WM_NCCREATE/WM_CREATE lParam = const CreateParams*;
    // WM_ERASEBKGND wParam = DeviceContext* (clipped to the update region; answer non-zero when erased);
    // WM_GETMINMAXINFO lParam = MinMaxInfo*; WM_SETTEXT lParam = const char16_t*; WM_GETTEXT lParam =
    // char16_t* buffer of wParam characters; WM_NOTIFY lParam = NMHDR*. Window handles in parameters are
    // Handle() values. Mouse messages: wParam = MK_* flags, lParam = client x/y (GET_X_LPARAM); WM_MOUSEWHEEL
    // carries screen coordinates. Key messages: wParam = virtual key; WM_CHAR: wParam = UTF-16 unit.
    virtual LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam);
    LRESULT Send(uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Subclassing: a filter that sees every sent and dispatched message before the window's own
    // handling. It answers true to consume the message (with *result as the answer) or false to pass it
    // on. One filter per window; an empty function removes it. Returns the previous filter.
    using MessageFilter = std::function<bool(uint32_t msg, WPARAM wParam, LPARAM lParam, LRESULT* result)>;
    MessageFilter SetMessageFilter(MessageFilter filter);
    // Delivers a message through the filter, then WindowProc (what Send and the loop use).
    LRESULT Deliver(uint32_t msg, WPARAM wParam, LPARAM lParam);
    bool Post(uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

    // ---- Tree ----
    Window* GetParent() const;
    // Moves a child window to another parent (same position in the new parent's client area, on top);
    // answers the old parent, null when refused (top-level windows, a parent inside this window).
    Window* SetParent(Window* newParent);
    Window* GetOwner() const;
    Window* GetTopLevel();
    // Children in z-order, top first.
    std::vector<Window*> GetChildren() const;
    Window* GetWindow(int relation) const;  // GW_*
    Window* GetDlgItem(uint32_t id) const;
    uint32_t GetDlgCtrlID() const { return id_; }
    void SetDlgCtrlID(uint32_t id) { id_ = id; }
    bool IsChild(const Window* w) const;  // w is a descendant
    uint32_t GetStyle() const { return style_; }
    uint32_t GetExStyle() const { return exStyle_; }
    void ModifyStyle(uint32_t remove, uint32_t add);
    void ModifyStyleEx(uint32_t remove, uint32_t add);
    const WindowClass& GetClass() const { return class_; }
    void SetClassCursor(const Cursor& c) { class_.cursor = c; }
    void SetClassBackground(const Brush& b) { class_.background = b; }
    // A top-level window's icon (frames give theirs with the class; dialogs, made from the shared dialog
    // class, set it after creation): shown by the window system in the frame and task-bar entry.
    void SetClassIcon(const Icon& icon);
    void SetText(std::u16string_view text);
    std::u16string GetText() const { return text_; }

    // ---- Visibility, state ----
    bool Show(int cmd);
    bool IsVisible() const;  // this and every ancestor shown
    bool IsIconic() const { return showState_ == SW_SHOWMINIMIZED; }
    bool IsZoomed() const { return showState_ == SW_SHOWMAXIMIZED; }
    bool Enable(bool enable);  // returns whether it was disabled before
    bool IsEnabled() const { return !(style_ & WS_DISABLED); }

    // ---- Geometry ----
    Rect GetClientRect() const;
    Rect GetWindowRect() const;  // screen coordinates
    bool Move(const Rect& r, bool repaint = true);
    bool SetPos(Window* insertAfter, int x, int y, int cx, int cy, uint32_t flags);
    Point ClientToScreen(Point p) const;
    Point ScreenToClient(Point p) const;
    Rect ClientToScreen(const Rect& r) const;
    Rect ScreenToClient(const Rect& r) const;
    // Client points of one window into another's (nullptr: the screen).
    static void MapPoints(const Window* from, const Window* to, std::span<Point> pts);
    bool GetPlacement(WindowPlacement* wp) const;
    bool SetPlacement(const WindowPlacement& wp);
    bool BringToTop();
    // The deepest visible, enabled child containing a client point (this window if none).
    Window* ChildFromPoint(Point client);

    // ---- Painting ----
    bool Invalidate(bool erase = true);
    bool InvalidateRect(const Rect* rc, bool erase);
    bool InvalidateRgn(const Region& rgn, bool erase);
    bool ValidateRect(const Rect* rc);
    bool GetUpdateRect(Rect* rc) const;
    bool HasUpdate() const;
    bool Update();  // sends WM_PAINT now when the update region is not empty
    // Update, then the whole top-level window's picture put on the screen at once, without the loop: before
    // the thread waits on something else, so that what a closed question covered does not stay painted.
    bool ShowPictureNow();
    bool RedrawWindow(const Rect* rc, uint32_t flags);
    // A context on the client area's backing image, usable at any time.
    DeviceContext GetDC();
    // The same as GetDC: windows have no separate non-client area here.
    DeviceContext GetWindowDC() { return GetDC(); }
    // An overlay over the window and its children (tracking lines): what is drawn into it is combined with
    // what shows beneath by exclusive or, so drawing the same figure twice with R2_NOT or R2_XORPEN
    // restores every pixel. ClearOverlay drops whatever is left.
    DeviceContext GetOverlayDC();
    void ClearOverlay();
    // Paint handling: clips to the update region, sends WM_ERASEBKGND when asked, validates.
    DeviceContext BeginPaint(PaintStruct* ps);
    void EndPaint(const PaintStruct&) {}
    // A copy of the backing image (what the window shows, without its children).
    Bitmap GetBackingImage() const;
    // Window and visible children composed, as the screen shows them.
    Bitmap Capture() const;
    bool SetRedraw(bool on);

    // ---- Input ----
    Window* SetCapture();
    static bool ReleaseCapture();
    static Window* GetCapture();
    Window* SetFocus();
    static Window* GetFocus();
    Window* SetActive();
    static Window* GetActive();

    // ---- Timers ----
    // Starts or restarts timer id; WM_TIMER(id) arrives about every ms milliseconds, also inside modal loops.
    uintptr_t SetTimer(uintptr_t id, uint32_t ms);
    bool KillTimer(uintptr_t id);  // harmless when not running

    // Internal.
    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    friend struct Impl;
    void SetSizeInternal(int w, int h, int kind, bool redraw = true);
    std::unique_ptr<Impl> impl_;
    uint32_t handle_ = 0;
    uint32_t id_ = 0;
    uint32_t style_ = 0;
    uint32_t exStyle_ = 0;
    int showState_ = SW_SHOWNORMAL;
    WindowClass class_;
    std::u16string text_;
};

// ---- Keyboard and mouse state ----
// High bit set while the key is down; low bit toggles with every press (as GetKeyState).
int16_t GetKeyState(uint32_t vk);
int16_t GetAsyncKeyState(uint32_t vk);
// Whether the key is down now (GetKeyState's high bit): the key-state query that plug-ins and the program's
// key chords are given.
bool IsKeyDown(int vk);

// ---- The pointer ----
Cursor SetCursor(const Cursor& c);  // returns the previous cursor
Cursor GetCursor();
int ShowCursor(bool show);  // display counter; the pointer is hidden while it is negative
Point GetCursorPos();
// Moves the pointer where the display allows it (X11); elsewhere (Wayland) only the position reported by
// GetCursorPos changes. Returns true in both cases.
bool SetCursorPos(int x, int y);
// The deepest visible window at a screen point, nullptr when none.
Window* WindowFromPoint(Point screen);
// Every top-level window (no parent) that is not being destroyed, oldest first.
std::vector<Window*> TopLevelWindows();
void MessageBeep(uint32_t type);
Size GetScreenSize();
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
                     SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CXICON = 11,
                     SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15, SM_CXFULLSCREEN = 16,
                     SM_CYFULLSCREEN = 17, SM_MOUSEPRESENT = 19, SM_CXMIN = 28, SM_CYMIN = 29, SM_CXFRAME = 32,
                     SM_CYFRAME = 33, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXEDGE = 45, SM_CYEDGE = 46,
                     SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CXMAXIMIZED = 61, SM_CYMAXIMIZED = 62, SM_CXDRAG = 68,
                     SM_CYDRAG = 69;
// Fixed metrics of the classic look (the screen size is the real one).
int GetSystemMetrics(int index);

}  // namespace platform::gui
