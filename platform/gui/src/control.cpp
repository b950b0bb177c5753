// The control base, the class registry and drawing helpers shared by the built-in controls.
#include <algorithm>
#include <cstdio>
#include <map>

#include "controls_internal.h"
#include "platform/gui/dialog.h"

namespace platform::gui {

namespace {

// Keeps a table from lower-cased class names to factories, and gives the built-in controls their
// common window behaviour and drawing. The free CreateControl looks a name up, has the factory
// build the object, then has the object create its window; once that works, the window owns the
// object, and WM_NCDESTROY deletes it. Control::WindowProc is the fallback for the derived
// controls' messages: it sets up painting, stores the font, and hands navigation keys to the
// dialog unless DialogCode claims them. The drawing helpers hold no state and work on the device
// context they are given. PrepareControlColors has to run before text is drawn, because it lets
// the parent choose the colours.
std::u16string Lower(std::u16string_view s) {
    std::u16string r(s);
    // Only ASCII letters are folded, with no locale involved, so an accented capital stays as it
    // is and still has to match exactly.
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return r;
}

// Both maps are keyed by the lower-cased name, so every look-up has to go through Lower first.
// Each name in builtin also has an entry in factories.
struct Registry {
    std::map<std::u16string, ControlFactory> factories;
    std::map<std::u16string, bool> builtin;
};

// Filled on first use rather than at program start, so a registration made from another static
// initialiser still finds the built-in classes in place.
Registry& Reg() {
    static Registry r;
    static bool init = false;
    if (!init) {
        init = true;
        auto add = [](std::u16string_view name, ControlFactory f) {
            r.factories[Lower(name)] = std::move(f);
            // The mark makes RegisterControlClass refuse this name later, so a built-in class
            // can't be replaced.
            r.builtin[Lower(name)] = true;
        };
        add(u"Static", detail::MakeStatic);
        add(u"Button", detail::MakeButton);
        add(u"Edit", detail::MakeEdit);
        add(u"ListBox", detail::MakeListBox);
        add(u"ComboBox", detail::MakeComboBox);
        add(u"msctls_progress32", detail::MakeProgress);
        add(u"msctls_updown32", detail::MakeUpDown);
        add(u"msctls_trackbar32", detail::MakeTrackBar);
        add(u"ScrollBar", detail::MakeScrollBar);
    }
    return r;
}

}  // namespace

namespace {
// Holds handles rather than pointers, so an entry that outlives its window is harmless: the
// look-up goes through Window::FromHandle.
std::map<uint32_t, uint32_t> g_lastCreated;  // parent handle -> last control created in it
}  // namespace

Window* detail::PreviousCreatedControl(Window* parent) {
    if (!parent) return nullptr;
    auto it = g_lastCreated.find(parent->Handle());
    Window* w = it == g_lastCreated.end() ? nullptr : Window::FromHandle(it->second);
    // The recorded control may since have been destroyed or moved to another parent; both cases
    // answer null.
    return w && w->GetParent() == parent ? w : nullptr;
}

// Fails for an empty name, an empty factory or a built-in name in any case: u"EDIT" becomes "edit"
// and is refused. Registering one's own name a second time replaces the earlier factory.
bool RegisterControlClass(std::u16string_view className, ControlFactory factory) {
    Registry& r = Reg();
    std::u16string key = Lower(className);
    if (key.empty() || !factory || r.builtin.count(key)) return false;
    r.factories[key] = std::move(factory);
    return true;
}

bool IsControlClassRegistered(std::u16string_view className) { return Reg().factories.count(Lower(className)) > 0; }

Control* CreateControl(std::u16string_view className, Window* parent, uint32_t id, std::u16string_view text,
                       uint32_t style, uint32_t exStyle, const Rect& rc) {
    Registry& r = Reg();
    auto it = r.factories.find(Lower(className));
    // An unknown class, a null parent or a parent without a live window gives null before anything
    // is built.
    if (it == r.factories.end() || !parent || !parent->IsWindow()) return nullptr;
    std::unique_ptr<Control> c = it->second();
    if (!c) return nullptr;
    // On failure the unique_ptr still owns the object and frees it on return.
    if (!c->CreateControl(parent, id, text, style, exStyle, rc)) return nullptr;
    // Ownership changes hands here: with auto-delete on, WM_NCDESTROY deletes the object, so
    // release must follow and the caller must not delete the returned pointer while the window
    // lives.
    c->SetAutoDelete(true);
    return c.release();
}

// ---- Control ----------------------------------------------------------------------------------------

Control::~Control() {
    // Without this reset, the Destroy below would bring WM_NCDESTROY, whose handler would delete
    // the same object a second time.
    autoDelete_ = false;  // being deleted already
    if (IsWindow()) Destroy();
}

bool Control::CreateControl(Window* parent, uint32_t id, std::u16string_view text, uint32_t style, uint32_t exStyle,
                            const Rect& rc) {
    WindowClass wc;
    wc.name = std::u16string(ClassName());
    // A control lays its content out over its whole size (wrapped text, a bar, a centred caption): a new
    // size repaints all of it, not only the strips it uncovers.
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    CreateParams p;
    p.windowClass = &wc;
    // WS_CHILD is forced, so callers need not pass it.
    p.style = style | WS_CHILD;
    p.exStyle = exStyle;
    p.title = std::u16string(text);
    p.rect = rc;
    p.parent = parent;
    p.id = id;
    uint32_t parentHandle = parent ? parent->Handle() : 0;
    // The table is updated only after Create has succeeded. A control that calls
    // PreviousCreatedControl while it is being created therefore still sees the sibling before it,
    // not itself.
    if (!Create(p)) return false;
    if (parentHandle) {
        // Forget parents that are gone, so the table stays small.
        if (g_lastCreated.size() > 64)
            std::erase_if(g_lastCreated, [](const auto& e) { return !Window::FromHandle(e.first); });
        g_lastCreated[parentHandle] = Handle();
    }
    return true;
}

// Looks in three places: the control's own font, the dialog's font, then the stock GUI font. The
// result is worked out at each call, so a control without its own font follows a later change of
// the dialog's font.
Font Control::GetFont() const {
    if (!font_.IsNull()) return font_;
    if (Window* p = GetParent())
        if (Dialog* d = DialogOf(p); d && !d->DialogFont().IsNull()) return d->DialogFont();
    return Font::Stock(DEFAULT_GUI_FONT);
}

void Control::SetFont(const Font& font, bool redraw) {
    font_ = font;
    // Called after font_ is stored, so an override that asks GetFont already gets the new font,
    // and before the repaint is requested.
    FontChanged();
    if (redraw) Invalidate(true);
}

// The control id travels in the low word of wParam and the notification code in the high word. The
// parent's handler runs before this returns.
void Control::NotifyCommand(uint32_t code) {
    if (Window* p = GetParent()) p->Send(WM_COMMAND, MAKEWPARAM(int(GetDlgCtrlID()), int(code)), LPARAM(Handle()));
}

// hdr may be the first member of a larger notification structure; the parent gets its address and
// can read the rest. The sender fields are filled in here, so callers set only their own extras.
// Without a parent the answer is 0.
LRESULT Control::NotifyParent(NMHDR& hdr, uint32_t code) {
    hdr.hwndFrom = Handle();
    hdr.idFrom = GetDlgCtrlID();
    hdr.code = code;
    Window* p = GetParent();
    return p ? p->Send(WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr)) : 0;
}

void Control::EraseWithParentColor(DeviceContext& dc, uint32_t msg, const Rect& rc, const Brush& def) {
    const Brush* b = nullptr;
    if (Window* p = GetParent()) b = CtlColorBrush(p->Send(msg, reinterpret_cast<WPARAM>(&dc), LPARAM(Handle())));
    // The parent's brush wins if it answered with a usable one; otherwise the caller's default is
    // used.
    Brush use = b && !b->IsNull() ? *b : def;
    // A hollow brush means the background is to stay, so nothing is filled.
    if (!use.IsNull() && use.Style() != BS_NULL) dc.FillRect(rc, use);
}

void Control::Paint(DeviceContext&) {}

void Control::Redraw() {
    Invalidate(true);
    Update();
}

// The base claims no keys, so Tab, the arrows, Enter, Escape and F1 all go to the dialog.
// Overrides get the virtual key and can answer differently for each one.
uint32_t Control::DialogCode(uint32_t) const { return 0; }

LRESULT Control::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETFONT:
            // wParam is the address of a Font object, not a font handle, and zero leaves the font
            // unchanged.
            if (wp) SetFont(*reinterpret_cast<const Font*>(wp), lp != 0);
            return 0;
        // Gives the address of the control's own font, valid only while the control exists. It is
        // a null Font when GetFont is falling back to the dialog or stock font.
        case WM_GETFONT: return reinterpret_cast<LRESULT>(&font_);
        case WM_ERASEBKGND: return 1;  // Paint covers every pixel
        case WM_PAINT: {
            PaintStruct ps;
            DeviceContext dc = BeginPaint(&ps);
            if (dc) {
                // Selected before Paint, so a derived class can measure and draw text at once.
                dc.SelectFont(GetFont());
                Paint(dc);
            }
            // Runs even when no device context was obtained, so each BeginPaint has its EndPaint.
            EndPaint(ps);
            return 0;
        }
        case WM_ENABLE: Invalidate(true); return 0;
        case WM_SETTEXT: {
            // The default handler stores the new text first; the repaint then shows it.
            LRESULT r = DefWindowProc(msg, wp, lp);
            Invalidate(true);
            return r;
        }
        case WM_GETDLGCODE: return LRESULT(DialogCode(uint32_t(wp)));
        case WM_KEYDOWN: {
            uint32_t vk = uint32_t(wp);
            // The control's wishes are asked per key. DLGC_WANTALLKEYS beats everything; otherwise
            // Tab and the arrows go to the dialog unless claimed by their own flag, and Enter,
            // Escape and F1 go there regardless. The range test works because the four arrow codes
            // are consecutive.
            uint32_t code = DialogCode(vk);
            bool dialogKey = false;
            if (code & DLGC_WANTALLKEYS)
                dialogKey = false;
            else if (vk == VK_TAB)
                dialogKey = !(code & DLGC_WANTTAB);
            else if (vk >= VK_LEFT && vk <= VK_DOWN)
                dialogKey = !(code & DLGC_WANTARROWS);
            else if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_F1)
                dialogKey = true;
            if (dialogKey)
                if (Dialog* d = DialogOf(GetParent())) d->HandleDialogKey(vk, this);
            return 0;
        }
        case WM_HELP:
            // Help requests travel up to the dialog.
            if (Window* p = GetParent()) return p->Send(msg, wp, lp);
            return 0;
        case WM_NCDESTROY: {
            // Copied first, and the delete comes last: after it no member may be touched, so the
            // handler returns a constant. A derived WindowProc has to let this message through, or
            // an auto-deleted control leaks.
            bool del = autoDelete_;
            DefWindowProc(msg, wp, lp);
            if (del) delete this;
            return 0;
        }
        default: return DefWindowProc(msg, wp, lp);
    }
}

// ---- Typed helpers ----------------------------------------------------------------------------------

std::u16string GetListText(Window* w, int index) {
    if (!w) return {};
    // Combo boxes and list boxes use different message numbers for the same questions. Any class
    // other than a combo box is treated as a list box.
    bool combo = Lower(w->GetClass().name) == u"combobox";
    LRESULT len = w->Send(combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, WPARAM(index), 0);
    if (len < 0) return {};
    // One extra character leaves room for the terminator that the control writes; the resize below
    // cuts it off again. A bad index is answered with a negative length and has already returned
    // an empty string.
    std::u16string s(size_t(len) + 1, u'\0');
    LRESULT n = w->Send(combo ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(s.data()));
    if (n < 0) return {};
    s.resize(size_t(std::min<LRESULT>(n, len)));
    return s;
}

// ---- Drawing helpers --------------------------------------------------------------------------------

namespace detail {

// Two nested one-pixel rings, light at the top left and dark at the bottom right, make the surface
// seem to stand out. DrawSunkenEdge turns the light round, and DrawPressedEdge uses one dark
// colour per ring.
void DrawRaisedEdge(DeviceContext& dc, const Rect& rc) {
    dc.Draw3dRect(rc, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DDKSHADOW));
    Rect in = rc;
    in.Inflate(-1, -1);
    dc.Draw3dRect(in, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DSHADOW));
}

void DrawSunkenEdge(DeviceContext& dc, const Rect& rc) {
    dc.Draw3dRect(rc, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
    Rect in = rc;
    in.Inflate(-1, -1);
    dc.Draw3dRect(in, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
}

void DrawPressedEdge(DeviceContext& dc, const Rect& rc) {
    dc.Draw3dRect(rc, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DDKSHADOW));
    Rect in = rc;
    in.Inflate(-1, -1);
    dc.Draw3dRect(in, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DSHADOW));
}

// The default colours are set before the parent is asked, so whatever the parent sets on dc while
// answering msg stays in force. Callers read dc.GetTextColor() afterwards to pick that up.
void PrepareControlColors(Control& c, DeviceContext& dc, uint32_t msg, const Rect& rc, int defBrush, int textColor) {
    dc.SetTextColor(GetSysColor(textColor));
    dc.SetBkColor(GetSysColor(defBrush));
    dc.SetBkMode(OPAQUE);
    c.EraseWithParentColor(dc, msg, rc, GetSysColorBrush(defBrush));
}

void DrawArrow(DeviceContext& dc, const Rect& rc, int dir, COLORREF color) {
    int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
    // Builds the triangle from n one-pixel strips. In a 16 by 16 rectangle at the origin, cx and
    // cy are 8 and n is 4; direction 0 fills rows 6 to 9 with widths 1, 3, 5 and 7. The minimum of
    // 2 keeps an arrow visible in tiny rectangles.
    int n = std::max(2, std::min(rc.Width(), rc.Height()) / 4);
    Brush b = Brush::CreateSolid(color);
    for (int i = 0; i < n; ++i) {
        switch (dir) {
            case 0: dc.FillRect({cx - i, cy - n / 2 + i, cx + i + 1, cy - n / 2 + i + 1}, b); break;
            case 1: dc.FillRect({cx - (n - 1 - i), cy - n / 2 + i, cx + (n - 1 - i) + 1, cy - n / 2 + i + 1}, b); break;
            case 2: dc.FillRect({cx - n / 2 + i, cy - i, cx - n / 2 + i + 1, cy + i + 1}, b); break;
            default:
                dc.FillRect({cx - n / 2 + i, cy - (n - 1 - i), cx - n / 2 + i + 1, cy + (n - 1 - i) + 1}, b);
                break;
        }
    }
}

// rc is taken by value because DrawText may change the rectangle it gets. When enabled is false,
// color is ignored in favour of the system's grey.
void DrawControlText(Control& c, DeviceContext& dc, std::u16string_view text, Rect rc, uint32_t format, bool enabled,
                     COLORREF color) {
    dc.SelectFont(c.GetFont());
    dc.SetBkMode(TRANSPARENT);
    if (!enabled) {
        // The classic engraved look: a white copy one pixel down-right under grey text.
        Rect r2 = rc;
        r2.Offset(1, 1);
        dc.SetTextColor(GetSysColor(COLOR_3DHILIGHT));
        dc.DrawText(text, &r2, format);
        dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    } else {
        dc.SetTextColor(color);
    }
    dc.DrawText(text, &rc, format);
}

int LineHeight(const Font& font) {
    DeviceContext dc = DeviceContext::CreateDisplay();
    dc.SelectFont(font);
    TextMetrics tm;
    dc.GetTextMetrics(&tm);
    // At least 1, so layout code never works with a zero line height.
    return std::max(1, int(tm.height));
}

std::u16string ToU16(int value) {
    // Room enough for the longest 32-bit value, -2147483648, which takes 11 characters and a
    // terminator.
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%d", value);
    return std::u16string(buf, buf + std::max(0, n));
}

// Accepts blanks, an optional sign, digits and blanks, and nothing else: " -12 " gives -12, while
// "12a", "-" and "- 5" fail. On failure *value is left untouched.
bool ParseInt(std::u16string_view t, long long* value, bool allowSign) {
    size_t i = 0;
    while (i < t.size() && (t[i] == u' ' || t[i] == u'\t')) ++i;
    bool neg = false;
    if (i < t.size() && allowSign && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
    if (i >= t.size() || t[i] < u'0' || t[i] > u'9') return false;
    long long v = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
        v = v * 10 + (t[i++] - u'0');
        // Tested after each digit, so v can't overflow however long the text is. The limit applies
        // to the magnitude, before the sign: 4294967295 passes with either sign, 4294967296 fails.
        if (v > 0xFFFFFFFFLL) return false;
    }
    while (i < t.size() && (t[i] == u' ' || t[i] == u'\t')) ++i;
    if (i != t.size()) return false;
    *value = neg ? -v : v;
    return true;
}

}  // namespace detail
}  // namespace platform::gui
