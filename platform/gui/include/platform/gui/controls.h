// Controls: child windows with an id, a class name and styles, which tell their parent what happened
// through WM_COMMAND notices (code in the high word, id in the low word, lParam = the control's handle) or
// WM_NOTIFY, and ask it for colours (WM_CTLCOLOR*) and owner drawing (WM_DRAWITEM/WM_MEASUREITEM).
// The built-in classes ("Static", "Button", "Edit", "ComboBox", "ListBox", "msctls_progress32",
// "msctls_updown32", "msctls_trackbar32") draw themselves through device contexts. Further classes
// register a factory by name (RegisterControlClass), and dialog templates create them by that name.
//
// Parameters that carry objects or buffers: WM_SETFONT wParam = const Font* (copied; lParam = redraw),
// WM_GETFONT answers a const Font* (a null font: the dialog's font is used); STM_SETIMAGE/BM_SETIMAGE
// lParam = const Bitmap* or const Icon* after IMAGE_BITMAP/IMAGE_ICON (copied), STM_GETIMAGE/BM_GETIMAGE
// answer a pointer to the control's own copy; strings are const char16_t*; LB_GETTEXT/CB_GETLBTEXT fill a
// buffer of at least LB_GETTEXTLEN/CB_GETLBTEXTLEN + 1 units; EM_GETSEL wParam/lParam = uint32_t* (may be 0);
// EM_GETLINE lParam = char16_t* whose first unit holds the room; EM_GETRECT, LB_GETITEMRECT and
// CB_GETDROPPEDCONTROLRECT lParam = Rect*; UDM_GETRANGE32 wParam/lParam = int*.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace platform::gui {

// ---- Messages shared by controls and dialogs ----
inline constexpr uint32_t WM_NEXTDLGCTL = 0x0028, WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C, WM_DELETEITEM = 0x002D,
                          WM_COMPAREITEM = 0x0039, WM_GETDLGCODE = 0x0087, WM_CTLCOLORMSGBOX = 0x0132,
                          WM_CTLCOLORLISTBOX = 0x0134, WM_CTLCOLORBTN = 0x0135, WM_CTLCOLORSCROLLBAR = 0x0137;
// WM_GETDLGCODE answers: which keys a control handles itself instead of the dialog.
inline constexpr uint32_t DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4, DLGC_HASSETSEL = 0x8,
                          DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20, DLGC_RADIOBUTTON = 0x40,
                          DLGC_WANTCHARS = 0x80, DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000;

// ---- Owner drawing ----
inline constexpr uint32_t ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
inline constexpr uint32_t ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
inline constexpr uint32_t ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8, ODS_FOCUS = 0x10,
                          ODS_DEFAULT = 0x20, ODS_COMBOBOXEDIT = 0x1000;
// WM_DRAWITEM: wParam = control id, lParam = DrawItemStruct*. Answer non-zero when drawn.
struct DrawItemStruct {
    uint32_t ctlType = 0;
    uint32_t ctlID = 0;
    uint32_t itemID = 0;  // item index (list and combo boxes); 0xFFFFFFFF for an empty box
    uint32_t itemAction = 0;
    uint32_t itemState = 0;
    uint32_t hwndItem = 0;        // the control's handle
    DeviceContext* dc = nullptr;  // draws into the control
    Rect rcItem{};
    uintptr_t itemData = 0;
};
// WM_MEASUREITEM: wParam = control id, lParam = MeasureItemStruct*; the parent fills in itemHeight.
struct MeasureItemStruct {
    uint32_t ctlType = 0;
    uint32_t ctlID = 0;
    uint32_t itemID = 0;
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    uintptr_t itemData = 0;
};

// WM_COMPAREITEM: wParam = control id, lParam = CompareItemStruct*. Sorted owner-drawn boxes without
// strings ask where a new item goes: answer -1 (item 1 first), 0 or 1 (item 1 after item 2).
struct CompareItemStruct {
    uint32_t ctlType = 0;
    uint32_t ctlID = 0;
    uint32_t hwndItem = 0;
    uint32_t itemID1 = 0;  // 0xFFFFFFFF: the item being added
    uintptr_t itemData1 = 0;
    uint32_t itemID2 = 0;
    uintptr_t itemData2 = 0;
};

// ---- Colour hook ----
// WM_CTLCOLOR*: wParam = DeviceContext* of the control (set text and background colours there),
// lParam = the control's handle. Answer a `const Brush*` that stays alive (a member), or 0 for the default
// look; the control fills its background with that brush.
inline const Brush* CtlColorBrush(LRESULT r) { return reinterpret_cast<const Brush*>(r); }

// ---- Static ----
inline constexpr uint32_t SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_BLACKRECT = 0x4,
                          SS_GRAYRECT = 0x5, SS_WHITERECT = 0x6, SS_BLACKFRAME = 0x7, SS_GRAYFRAME = 0x8,
                          SS_WHITEFRAME = 0x9, SS_SIMPLE = 0xB, SS_LEFTNOWORDWRAP = 0xC, SS_OWNERDRAW = 0xD,
                          SS_BITMAP = 0xE, SS_ETCHEDHORZ = 0x10, SS_ETCHEDVERT = 0x11, SS_ETCHEDFRAME = 0x12,
                          SS_TYPEMASK = 0x1F, SS_NOPREFIX = 0x80, SS_NOTIFY = 0x100, SS_CENTERIMAGE = 0x200,
                          SS_REALSIZEIMAGE = 0x800, SS_SUNKEN = 0x1000, SS_ENDELLIPSIS = 0x4000;
inline constexpr uint32_t STM_SETICON = 0x170, STM_GETICON = 0x171, STM_SETIMAGE = 0x172, STM_GETIMAGE = 0x173;
inline constexpr uint32_t STN_CLICKED = 0, STN_DBLCLK = 1;
inline constexpr uint32_t IMAGE_BITMAP = 0, IMAGE_ICON = 1;

// ---- Buttons ----
inline constexpr uint32_t BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                          BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7,
                          BS_USERBUTTON = 0x8, BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF,
                          BS_LEFTTEXT = 0x20, BS_ICON = 0x40, BS_BITMAP = 0x80, BS_LEFT = 0x100, BS_RIGHT = 0x200,
                          BS_CENTER = 0x300, BS_PUSHLIKE = 0x1000, BS_MULTILINE = 0x2000, BS_NOTIFY = 0x4000,
                          BS_FLAT = 0x8000;
inline constexpr uint32_t BM_GETCHECK = 0xF0, BM_SETCHECK = 0xF1, BM_GETSTATE = 0xF2, BM_SETSTATE = 0xF3,
                          BM_SETSTYLE = 0xF4, BM_CLICK = 0xF5, BM_GETIMAGE = 0xF6, BM_SETIMAGE = 0xF7;
inline constexpr uint32_t BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 4, BST_FOCUS = 8;
inline constexpr uint32_t BN_CLICKED = 0, BN_DOUBLECLICKED = 5, BN_SETFOCUS = 6, BN_KILLFOCUS = 7;

// ---- Edit ----
inline constexpr uint32_t ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_UPPERCASE = 0x8,
                          ES_LOWERCASE = 0x10, ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80,
                          ES_NOHIDESEL = 0x100, ES_READONLY = 0x800, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
inline constexpr uint32_t EM_GETSEL = 0xB0, EM_SETSEL = 0xB1, EM_GETRECT = 0xB2, EM_SCROLLCARET = 0xB7,
                          EM_GETMODIFY = 0xB8, EM_SETMODIFY = 0xB9, EM_GETLINECOUNT = 0xBA, EM_LINEINDEX = 0xBB,
                          EM_LINELENGTH = 0xC1, EM_REPLACESEL = 0xC2, EM_GETLINE = 0xC4, EM_LIMITTEXT = 0xC5,
                          EM_SETLIMITTEXT = 0xC5, EM_CANUNDO = 0xC6, EM_UNDO = 0xC7, EM_LINEFROMCHAR = 0xC9,
                          EM_SETPASSWORDCHAR = 0xCC, EM_EMPTYUNDOBUFFER = 0xCD, EM_SETREADONLY = 0xCF,
                          EM_GETLIMITTEXT = 0xD5;
// Clipboard-free edit commands the edit control answers (WM_CLEAR deletes the selection, WM_UNDO undoes).
inline constexpr uint32_t WM_CLEAR = 0x0303, WM_UNDO = 0x0304;
inline constexpr uint32_t EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300, EN_UPDATE = 0x400,
                          EN_ERRSPACE = 0x500, EN_MAXTEXT = 0x501, EN_HSCROLL = 0x601, EN_VSCROLL = 0x602;

// ---- List box ----
inline constexpr uint32_t LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_NOREDRAW = 0x4, LBS_MULTIPLESEL = 0x8,
                          LBS_OWNERDRAWFIXED = 0x10, LBS_OWNERDRAWVARIABLE = 0x20, LBS_HASSTRINGS = 0x40,
                          LBS_USETABSTOPS = 0x80, LBS_NOINTEGRALHEIGHT = 0x100, LBS_WANTKEYBOARDINPUT = 0x400,
                          LBS_EXTENDEDSEL = 0x800, LBS_DISABLENOSCROLL = 0x1000, LBS_NOSEL = 0x4000;
inline constexpr uint32_t LB_ADDSTRING = 0x180, LB_INSERTSTRING = 0x181, LB_DELETESTRING = 0x182,
                          LB_RESETCONTENT = 0x184, LB_SETSEL = 0x185, LB_SETCURSEL = 0x186, LB_GETSEL = 0x187,
                          LB_GETCURSEL = 0x188, LB_GETTEXT = 0x189, LB_GETTEXTLEN = 0x18A, LB_GETCOUNT = 0x18B,
                          LB_SELECTSTRING = 0x18C, LB_GETTOPINDEX = 0x18E, LB_FINDSTRING = 0x18F,
                          LB_GETSELCOUNT = 0x190, LB_SETTOPINDEX = 0x197, LB_GETITEMRECT = 0x198,
                          LB_GETITEMDATA = 0x199, LB_SETITEMDATA = 0x19A, LB_SETCARETINDEX = 0x19E,
                          LB_GETCARETINDEX = 0x19F, LB_SETITEMHEIGHT = 0x1A0, LB_GETITEMHEIGHT = 0x1A1,
                          LB_FINDSTRINGEXACT = 0x1A2, LB_ITEMFROMPOINT = 0x1A9;
inline constexpr uint32_t LBN_ERRSPACE = uint32_t(-2), LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3,
                          LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;
inline constexpr LRESULT LB_ERR = -1, LB_OKAY = 0;

// ---- Combo box ----
inline constexpr uint32_t CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_OWNERDRAWFIXED = 0x10,
                          CBS_OWNERDRAWVARIABLE = 0x20, CBS_AUTOHSCROLL = 0x40, CBS_SORT = 0x100,
                          CBS_HASSTRINGS = 0x200, CBS_NOINTEGRALHEIGHT = 0x400;
inline constexpr uint32_t CB_GETEDITSEL = 0x140, CB_LIMITTEXT = 0x141, CB_SETEDITSEL = 0x142, CB_ADDSTRING = 0x143,
                          CB_DELETESTRING = 0x144, CB_GETCOUNT = 0x146, CB_GETCURSEL = 0x147, CB_GETLBTEXT = 0x148,
                          CB_GETLBTEXTLEN = 0x149, CB_INSERTSTRING = 0x14A, CB_RESETCONTENT = 0x14B,
                          CB_FINDSTRING = 0x14C, CB_SELECTSTRING = 0x14D, CB_SETCURSEL = 0x14E, CB_SHOWDROPDOWN = 0x14F,
                          CB_GETITEMDATA = 0x150, CB_SETITEMDATA = 0x151, CB_GETDROPPEDCONTROLRECT = 0x152,
                          CB_SETITEMHEIGHT = 0x153, CB_GETITEMHEIGHT = 0x154, CB_GETDROPPEDSTATE = 0x157,
                          CB_FINDSTRINGEXACT = 0x158;
inline constexpr uint32_t CBN_ERRSPACE = uint32_t(-1), CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3,
                          CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5, CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
                          CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;
inline constexpr LRESULT CB_ERR = -1, CB_OKAY = 0;
// The edit field inside an editable combo box has this id.
inline constexpr uint32_t kComboEditId = 1001;

// ---- Progress bar ----
inline constexpr uint32_t PBS_SMOOTH = 0x1, PBS_VERTICAL = 0x4;
inline constexpr uint32_t PBM_SETRANGE = 0x401, PBM_SETPOS = 0x402, PBM_DELTAPOS = 0x403, PBM_SETSTEP = 0x404,
                          PBM_STEPIT = 0x405, PBM_SETRANGE32 = 0x406, PBM_GETRANGE = 0x407, PBM_GETPOS = 0x408,
                          PBM_SETBARCOLOR = 0x409, PBM_SETBKCOLOR = 0x2001;
// PBM_GETRANGE: wParam = non-zero for the low limit, lParam = PbRange* (may be 0).
struct PbRange {
    int32_t iLow = 0;
    int32_t iHigh = 0;
};

// ---- Up-down (spin) ----
inline constexpr uint32_t UDS_WRAP = 0x1, UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_ALIGNLEFT = 0x8,
                          UDS_AUTOBUDDY = 0x10, UDS_ARROWKEYS = 0x20, UDS_HORZ = 0x40, UDS_NOTHOUSANDS = 0x80;
inline constexpr uint32_t UDM_SETRANGE = 0x465, UDM_GETRANGE = 0x466, UDM_SETPOS = 0x467, UDM_GETPOS = 0x468,
                          UDM_SETBUDDY = 0x469, UDM_GETBUDDY = 0x46A, UDM_SETBASE = 0x46D, UDM_GETBASE = 0x46E,
                          UDM_SETRANGE32 = 0x46F, UDM_GETRANGE32 = 0x470, UDM_SETPOS32 = 0x471, UDM_GETPOS32 = 0x472;
inline constexpr uint32_t UDN_DELTAPOS = uint32_t(-722);
// UDN_DELTAPOS: the proposed change; answer non-zero to refuse it. Afterwards the parent gets WM_VSCROLL
// (WM_HSCROLL with UDS_HORZ) with SB_THUMBPOSITION and the new position in the high word.
struct NmUpDown {
    NMHDR hdr;
    int32_t iPos = 0;
    int32_t iDelta = 0;
};

// ---- Slider (trackbar) ----
inline constexpr uint32_t TBS_AUTOTICKS = 0x1, TBS_VERT = 0x2, TBS_HORZ = 0x0, TBS_TOP = 0x4, TBS_BOTTOM = 0x0,
                          TBS_LEFT = 0x4, TBS_RIGHT = 0x0, TBS_BOTH = 0x8, TBS_NOTICKS = 0x10, TBS_NOTHUMB = 0x80;
inline constexpr uint32_t TBM_GETPOS = 0x400, TBM_GETRANGEMIN = 0x401, TBM_GETRANGEMAX = 0x402, TBM_SETPOS = 0x405,
                          TBM_SETRANGE = 0x406, TBM_SETRANGEMIN = 0x407, TBM_SETRANGEMAX = 0x408,
                          TBM_SETTICFREQ = 0x414, TBM_SETPAGESIZE = 0x415, TBM_GETPAGESIZE = 0x416,
                          TBM_SETLINESIZE = 0x417, TBM_GETLINESIZE = 0x418;
// Scroll codes in the low word of WM_HSCROLL/WM_VSCROLL (lParam = the control's handle).
inline constexpr int SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
                     SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
                     SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
inline constexpr int TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
                     TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

namespace detail {
// A view's thumb drag in its own scroll bar, kept between mouse messages (the bar is made anew for each).
struct BarDrag {
    bool active = false;
    int startY = 0, startPos = 0;
};
}  // namespace detail

// ---- The control base ----
// A control is a child window with an id. The base handles fonts (WM_SETFONT/WM_GETFONT), paints through
// Paint() on WM_PAINT, redraws on enable/disable and text changes, sends unhandled dialog keys (Tab,
// Enter, Escape, F1, arrows as WM_GETDLGCODE allows) to the dialog it lives in, and deletes itself after
// destruction when the layer created it (CreateControl).
class Control : public Window {
public:
    Control() = default;
    ~Control() override;

    // The class name ("Button", "Edit", ...; own classes their registered name).
    virtual std::u16string_view ClassName() const = 0;

    // Creates the control as a child of parent; rc in the parent's client coordinates. WS_CHILD is added.
    bool CreateControl(Window* parent, uint32_t id, std::u16string_view text, uint32_t style, uint32_t exStyle,
                       const Rect& rc);

    // The font the control draws with: the one set by WM_SETFONT, else the dialog's font.
    Font GetFont() const;
    void SetFont(const Font& font, bool redraw = true);

    // WM_COMMAND (MAKEWPARAM(id, code), handle) to the parent.
    void NotifyCommand(uint32_t code);
    // WM_NOTIFY to the parent; hwndFrom, idFrom and code are filled in. Returns the parent's answer.
    LRESULT NotifyParent(NMHDR& hdr, uint32_t code);
    // Asks the parent for colours with WM_CTLCOLOR<kind> and fills rc with the answer (or the default
    // brush, null for none). The device context's text/background colours are set by the parent.
    void EraseWithParentColor(DeviceContext& dc, uint32_t ctlColorMsg, const Rect& rc, const Brush& defaultBrush);

    // Whether the layer deletes the object after WM_NCDESTROY (set by CreateControl(className, ...)).
    void SetAutoDelete(bool on) { autoDelete_ = on; }
    bool AutoDelete() const { return autoDelete_; }

    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    // Draws the whole control (the context is clipped to the update region).
    virtual void Paint(DeviceContext& dc);
    // Redraws now: invalidates and paints.
    void Redraw();
    // The keys the control handles itself (WM_GETDLGCODE); the base answers 0.
    virtual uint32_t DialogCode(uint32_t vk) const;
    // After SetFont (and WM_SETFONT): what the control sizes by its font follows it. The base does nothing.
    virtual void FontChanged() {}

private:
    Font font_;
    bool autoDelete_ = false;
};

// ---- Control classes by name ----
// A factory for a control class. Names are compared without regard to case. Registering a name again
// replaces the factory (returns false when the name was already taken by a built-in class).
using ControlFactory = std::function<std::unique_ptr<Control>()>;
bool RegisterControlClass(std::u16string_view className, ControlFactory factory);
bool IsControlClassRegistered(std::u16string_view className);
// Creates a control of a registered class as a child of parent. The control deletes itself after
// destruction (when its parent goes). Null for an unknown class or a failed creation.
Control* CreateControl(std::u16string_view className, Window* parent, uint32_t id, std::u16string_view text,
                       uint32_t style, uint32_t exStyle, const Rect& rc);

// ---- Typed helpers for the built-in classes (harmless no-ops on null or other windows) ----
// Picture statics (SS_BITMAP / SS_ICON) and image buttons (BS_BITMAP / BS_ICON); swapping repaints.
bool SetControlBitmap(Window* ctl, const Bitmap& bmp);
bool SetControlIcon(Window* ctl, const Icon& icon);
Bitmap GetControlBitmap(const Window* ctl);
Icon GetControlIcon(const Window* ctl);

// Texts of list and combo items (LB_GETTEXT/CB_GETLBTEXT with the length asked first).
std::u16string GetListText(Window* listOrCombo, int index);

}  // namespace platform::gui
