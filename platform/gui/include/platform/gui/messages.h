// Message numbers, styles, virtual keys and flags, with the values the system's code was written against.
#pragma once
#include <cstdint>

namespace platform::gui {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Packs two 16-bit halves, lo in bits 0-15 and hi in bits 16-31. The cast to uint16_t keeps a
// negative lo from spilling its sign bits into hi: MAKELPARAM(-1, 2) is 0x0002FFFF. The shift is
// done in uint32_t, so with a 64-bit LPARAM the upper half stays zero and the result is not
// negative even when hi is.
constexpr LPARAM MAKELPARAM(int lo, int hi) { return LPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)); }
// The same packing, unsigned. Anything above 16 bits is lost silently, so a command of 0x12345
// would arrive as 0x2345.
constexpr WPARAM MAKEWPARAM(int lo, int hi) { return WPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)); }
// Zero-extends, so the answer lies in 0 to 65535. A packed coordinate of -5 comes back as 65531;
// signed values need GET_X_LPARAM.
constexpr int LOWORD(uintptr_t v) { return int(uint16_t(v)); }
// Takes bits 16-31 only; the cast drops whatever a 64-bit value holds above them. Unsigned like
// LOWORD, so a wheel delta of -120 would read as 65416.
constexpr int HIWORD(uintptr_t v) { return int(uint16_t(v >> 16)); }
// Signed coordinates packed in an LPARAM.
constexpr int GET_X_LPARAM(LPARAM l) { return int(int16_t(uint16_t(l))); }
// Shifting a negative LPARAM right can bring in copies of the sign bit, which the uint16_t cast
// cuts off before int16_t restores the sign of the half itself. 0xFFF60014 gives y = -10, and x =
// 20 from GET_X_LPARAM.
constexpr int GET_Y_LPARAM(LPARAM l) { return int(int16_t(uint16_t(l >> 16))); }
// The delta is the signed high word: 0xFF880000 gives -120, one notch towards the user. The low
// word holds the MK_ flags, so wParam must not be read as a whole.
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM w) { return int(int16_t(uint16_t(w >> 16))); }

// ---- Messages ----
inline constexpr uint32_t WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
                          WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
                          WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
                          WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
                          WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C, WM_CANCELMODE = 0x001F,
                          WM_SETCURSOR = 0x0020, WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024,
                          WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_WINDOWPOSCHANGED = 0x0047, WM_NOTIFY = 0x004E,
                          WM_HELP = 0x0053, WM_NOTIFYFORMAT = 0x0055, WM_CONTEXTMENU = 0x007B, WM_NCCREATE = 0x0081,
                          WM_NCDESTROY = 0x0082, WM_NCHITTEST = 0x0084, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
                          WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
                          WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
                          WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_INITMENU = 0x0116, WM_INITMENUPOPUP = 0x0117,
                          WM_MENUSELECT = 0x011F, WM_ENTERIDLE = 0x0121, WM_CTLCOLOREDIT = 0x0133,
                          WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEFIRST = 0x0200,
                          WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                          WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                          WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                          WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_MOUSELAST = 0x020A,
                          WM_CAPTURECHANGED = 0x0215, WM_DEVICECHANGE = 0x0219, WM_DROPFILES = 0x0233, WM_USER = 0x0400,
                          WM_APP = 0x8000;
// Bounds for a range test or for PeekMessage's filterMin and filterMax. WM_KEYDOWN (0x0100)
// through WM_SYSCHAR (0x0106) fall inside, WM_INITDIALOG (0x0110) outside.
inline constexpr uint32_t WM_KEYFIRST = 0x0100, WM_KEYLAST = 0x0109;

// The header of a WM_NOTIFY message (lParam points to it).
struct NMHDR {
    uint32_t hwndFrom = 0;  // window handle
    // Pointer-wide, unlike its neighbours, so a 64-bit build has padding after hwndFrom.
    uintptr_t idFrom = 0;
    // Its meaning depends on the sender. Many notices pass a larger structure that begins with
    // this header, so check code before casting lParam to one.
    uint32_t code = 0;
};

// WM_SIZE kinds, WM_ACTIVATE states, WM_SETCURSOR hit tests, WM_MOUSEACTIVATE and WM_NOTIFYFORMAT answers.
inline constexpr int SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2, SIZE_MAXSHOW = 3, SIZE_MAXHIDE = 4;
// In Win32 the state is the low word of wParam and the high word tells whether the window is
// minimized, so take LOWORD before comparing.
inline constexpr int WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
inline constexpr int HTCLIENT = 1;
// The ANDEAT answers also discard the click that caused the question; the other two let it reach
// the window.
inline constexpr int MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4;
inline constexpr int NFR_ANSI = 1, NFR_UNICODE = 2;

// Mouse key flags in wParam.
inline constexpr uint32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;

// ---- Window styles ----
inline constexpr uint32_t WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000, WS_MINIMIZE = 0x20000000,
                          WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CLIPSIBLINGS = 0x04000000,
                          WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000,
                          WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000,
                          WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000,
                          WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000, WS_MINIMIZEBOX = 0x00020000,
                          WS_MAXIMIZEBOX = 0x00010000, WS_OVERLAPPEDWINDOW = 0x00CF0000;
// Extended styles are a separate word from the WS_ styles and reuse the same bits: WS_EX_APPWINDOW
// equals WS_THICKFRAME, and WS_EX_NOACTIVATE equals WS_DISABLED. Mixing the two words sets an
// unrelated style.
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x1, WS_EX_TOPMOST = 0x8, WS_EX_ACCEPTFILES = 0x10,
                          WS_EX_TRANSPARENT = 0x20, WS_EX_TOOLWINDOW = 0x80, WS_EX_CLIENTEDGE = 0x200,
                          WS_EX_RTLREADING = 0x2000, WS_EX_APPWINDOW = 0x40000, WS_EX_LAYOUTRTL = 0x400000,
                          WS_EX_NOACTIVATE = 0x08000000;
// Class styles, a third separate word. In Win32 a window gets the DBLCLK messages only when its
// class has CS_DBLCLKS; otherwise the second press is another button-down.
inline constexpr uint32_t CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8, CS_OWNDC = 0x20, CS_CLASSDC = 0x40,
                          CS_PARENTDC = 0x80, CS_NOCLOSE = 0x200, CS_SAVEBITS = 0x800;

// ---- Show, position and redraw ----
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
                     SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7,
                     SW_SHOWNA = 8, SW_RESTORE = 9;
// The NO flags switch parts off, so 0 applies position, size and order together. SWP_NOSIZE |
// SWP_NOMOVE (0x3) leaves the rectangle alone and changes only the stacking order and activation.
inline constexpr uint32_t SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
                          SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
// Several flags come in opposing pairs, such as RDW_INVALIDATE and RDW_VALIDATE. Without
// RDW_UPDATENOW an invalidated area waits for the WM_PAINT made once the queue is empty.
inline constexpr uint32_t RDW_INVALIDATE = 0x1, RDW_INTERNALPAINT = 0x2, RDW_ERASE = 0x4, RDW_VALIDATE = 0x8,
                          RDW_NOINTERNALPAINT = 0x10, RDW_NOERASE = 0x20, RDW_NOCHILDREN = 0x40, RDW_ALLCHILDREN = 0x80,
                          RDW_UPDATENOW = 0x100, RDW_ERASENOW = 0x200, RDW_FRAME = 0x400;
// Choices, not bits: GW_HWNDLAST | GW_HWNDNEXT would be 3, which is GW_HWNDPREV.
inline constexpr int GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;
// With PM_NOREMOVE the message stays queued, so a loop must still remove it or the next look finds
// it again.
inline constexpr uint32_t PM_NOREMOVE = 0, PM_REMOVE = 1;

// ---- Virtual keys ----
inline constexpr uint32_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04, VK_BACK = 0x08,
                          VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                          VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                          VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                          VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                          VK_HELP = 0x2F, VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
                          VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70,
                          VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1,
                          VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_OEM_1 = 0xBA,
                          VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
                          VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD,
                          VK_OEM_7 = 0xDE;
// A key that carries only its text (a character no other key names: "°", "ë", "€"); its WM_CHAR brings the text.
inline constexpr uint32_t VK_PACKET = 0xE7;

// ---- Cursors ----
inline constexpr int IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515, IDC_UPARROW = 32516,
                     IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_SIZEWE = 32644, IDC_SIZENS = 32645,
                     IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649, IDC_APPSTARTING = 32650;

}  // namespace platform::gui
