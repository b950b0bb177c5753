// Tooltips: tools, delays on the loop clock, text by callback (wide or 8-bit), several lines.
#include <algorithm>

#include "platform/gui/dc.h"
#include "platform/gui/loop.h"
#include "platform/gui/tooltip.h"
#include "platform/text.h"

namespace platform::gui {

namespace {
// The show timer is armed in RelayEvent when the pointer enters a tool and leads to ShowTip. The
// pop timer is armed in ShowTip and leads to Pop. WindowProc receives both.
constexpr uintptr_t kShowTimer = 1, kPopTimer = 2;
constexpr int kNfQuery = 3;
}  // namespace

ToolTipCtrl::ToolTipCtrl() = default;
ToolTipCtrl::~ToolTipCtrl() {
    if (IsWindow()) Destroy();
}

bool ToolTipCtrl::Create(Window* owner, uint32_t style) {
    static WindowClass cls{u"tooltips_class32", CS_SAVEBITS, Cursor::System(IDC_ARROW), GetSysColorBrush(COLOR_INFOBK),
                           Icon()};
    CreateParams cp;
    cp.windowClass = &cls;
    // Only the low 16 bits of the caller's style are kept, so its high window-style bits are
    // dropped.
    cp.style = WS_POPUP | WS_BORDER | (style & 0xFFFF);
    cp.exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    cp.owner = owner ? owner->GetTopLevel() : nullptr;
    // A placeholder size; ShowTip measures the text and places the window before showing it.
    cp.rect = {0, 0, 10, 10};
    ownerHandle_ = owner ? owner->Handle() : 0;
    return Window::Create(cp);
}

bool ToolTipCtrl::AddTool(const ToolInfo& info) {
    if (!info.window || !info.window->IsWindow()) return false;
    Tool t;
    t.info = info;
    t.windowHandle = info.window->Handle();
    // A window tool's id is replaced by its window handle, so notifications carry the handle
    // whatever id the caller gave.
    if (info.flags & TTF_IDISHWND) t.info.id = info.window->Handle();
    // The text is copied and the pointer cleared, so the caller's string need not outlive the
    // call. The callback marker stays in info.text, where TextOf looks for it. Null text leaves an
    // empty string, for which ShowTip shows nothing.
    if (info.text && info.text != LPSTR_TEXTCALLBACK) {
        t.text = info.text;
        t.info.text = nullptr;
    }
    tools_.push_back(std::move(t));
    return true;
}

bool ToolTipCtrl::AddTool(Window* window, const char16_t* text, const Rect* rect, uintptr_t id) {
    ToolInfo ti;
    ti.window = window;
    ti.text = text;
    // With a rectangle the tool is that area of the window under the given id; without one it is
    // the whole window and id is ignored.
    if (rect) {
        ti.rect = *rect;
        ti.id = id;
    } else {
        ti.flags = TTF_IDISHWND;
    }
    return AddTool(ti);
}

void ToolTipCtrl::DelTool(Window* window, uintptr_t id) {
    uint32_t h = window ? window->Handle() : 0;
    for (size_t i = 0; i < tools_.size(); ++i) {
        const Tool& t = tools_[i];
        // For a window tool, id 0 matches as well as the handle; a rectangle tool needs its exact
        // id. Only the first match is removed.
        bool match = t.windowHandle == h && ((t.info.flags & TTF_IDISHWND) ? (id == 0 || id == h) : t.info.id == id);
        if (!match) continue;
        // Pop must run before the erase, because it reads the tool's id and window from tools_ for
        // TTN_POP.
        if (showing_ == int(i)) Pop();
        tools_.erase(tools_.begin() + long(i));
        hover_ = showing_ = -1;
        return;
    }
}

void ToolTipCtrl::UpdateTipText(const char16_t* text, Window* window, uintptr_t id) {
    uint32_t h = window ? window->Handle() : 0;
    // Every matching tool is updated, and a window tool matches whatever the id. A tip already on
    // screen keeps its wording, since painting uses shownText_, which ShowTip fills.
    for (Tool& t : tools_)
        if (t.windowHandle == h && ((t.info.flags & TTF_IDISHWND) || t.info.id == id)) {
            if (text == LPSTR_TEXTCALLBACK) {
                t.info.text = LPSTR_TEXTCALLBACK;
                t.text.clear();
            } else {
                t.info.text = nullptr;
                t.text = text ? text : u"";
            }
        }
}

void ToolTipCtrl::SetDelayTime(int which, int ms) {
    switch (which) {
        case TTDT_INITIAL: initial_ = ms; break;
        case TTDT_AUTOPOP: autopop_ = ms; break;
        case TTDT_RESHOW: reshow_ = ms; break;
        default:  // TTDT_AUTOMATIC: the others follow the initial delay
            // A negative value selects 500 ms, which gives 5000 ms for autopop and 100 ms for
            // reshow.
            if (ms < 0) ms = 500;
            initial_ = ms;
            autopop_ = ms * 10;
            reshow_ = ms / 5;
            break;
    }
}

int ToolTipCtrl::GetDelayTime(int which) const {
    switch (which) {
        case TTDT_AUTOPOP: return autopop_;
        case TTDT_RESHOW: return reshow_;
        default: return initial_;
    }
}

int ToolTipCtrl::SetMaxTipWidth(int width) {
    int old = maxWidth_;
    maxWidth_ = width;
    return old;
}

int ToolTipCtrl::ToolAt(const Msg& m) const {
    Window* w = m.window();
    if (!w) return -1;
    Point p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    // The first match in the order of adding wins, so where tools overlap the earlier one gets the
    // tip.
    for (int i = 0; i < int(tools_.size()); ++i) {
        const Tool& t = tools_[size_t(i)];
        Window* tw = FromHandle(t.windowHandle);
        if (!tw) continue;
        // A window tool also covers its child windows. A rectangle tool needs the message's own
        // window, because the point is in that window's client coordinates.
        if (t.info.flags & TTF_IDISHWND) {
            if (w == tw || tw->IsChild(w)) return i;
        } else if (w == tw && t.info.rect.Contains(p)) {
            return i;
        }
    }
    return -1;
}

void ToolTipCtrl::RelayEvent(const Msg& m, int part) {
    if (!IsWindow() || !active_) return;
    switch (m.message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            // A click ends the tip; it comes back only after the pointer has left the tool.
            KillTimer(kShowTimer);
            if (showing_ >= 0) Pop();
            // Recording the tool under the click makes later moves over the same tool and part
            // return early below, so no new timer starts.
            hover_ = part < 0 ? -1 : ToolAt(m);
            hoverPart_ = part;
            return;
        case WM_MOUSEMOVE: break;
        default: return;  // double clicks and the rest are not looked at
    }
    // Without TTS_ALWAYSTIP, moves count only while the owner's top-level window is the active
    // one.
    if (!(GetStyle() & TTS_ALWAYSTIP)) {
        Window* owner = FromHandle(ownerHandle_);
        if (!owner || owner->GetTopLevel() != GetActive()) return;
    }
    const int t = part < 0 ? -1 : ToolAt(m);
    // Moves within the same tool and part must not restart the delay. A new part of the same tool
    // counts as a new target, and a negative part as no tool.
    if (t == hover_ && (t < 0 || part == hoverPart_)) return;
    hover_ = t;
    hoverPart_ = part;
    KillTimer(kShowTimer);
    if (t < 0) {
        if (showing_ >= 0) Pop();
        return;
    }
    // Moving from one tool to another while a tip shows (or just showed) uses the reshow delay.
    bool quick = showing_ >= 0 || (recentlyShown_ && LoopTick() - lastHide_ < uint32_t(std::max(reshow_, 0)) + 100);
    // With a reshow delay of 100 ms, a tip hidden less than 200 ms ago still counts as just shown.
    if (showing_ >= 0) Pop();
    SetTimer(kShowTimer, uint32_t(std::max(1, quick ? reshow_ : initial_)));
}

std::u16string ToolTipCtrl::TextOf(int i) {
    Tool& t = tools_[size_t(i)];
    if (t.info.text != LPSTR_TEXTCALLBACK) return t.text;
    Window* tw = FromHandle(t.windowHandle);
    if (!tw) return {};
    // The tool's window answers for a window tool's parent, or for its own rectangles.
    Window* target = (t.info.flags & TTF_IDISHWND) && tw->GetParent() ? tw->GetParent() : tw;
    uint32_t self = Handle();
    // The target chooses wide or 8-bit text; any answer but NFR_UNICODE gets the 8-bit request.
    if (target->Send(WM_NOTIFYFORMAT, self, kNfQuery) == NFR_UNICODE) {
        NmTtDispInfoW di;
        di.hdr.hwndFrom = self;
        di.hdr.idFrom = t.info.id;
        di.hdr.code = TTN_NEEDTEXTW;
        di.lParam = t.info.lParam;
        target->Send(WM_NOTIFY, t.info.id, reinterpret_cast<LPARAM>(&di));
        // A pointer set by the handler takes precedence over the szText buffer. Either way the
        // text is copied into the returned string before di goes away.
        if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACK) return di.lpszText;
        di.szText[79] = 0;  // the buffer's 80 units include the closing 0
        return di.szText;
    }
    NmTtDispInfoA di;
    di.hdr.hwndFrom = self;
    di.hdr.idFrom = t.info.id;
    di.hdr.code = TTN_NEEDTEXTA;
    di.lParam = t.info.lParam;
    target->Send(WM_NOTIFY, t.info.id, reinterpret_cast<LPARAM>(&di));
    if (di.lpszText) return ToWide(di.lpszText);
    di.szText[79] = 0;
    return ToWide(di.szText);
}

void ToolTipCtrl::ShowTip(int i) {
    if (i < 0 || i >= int(tools_.size())) return;
    std::u16string text = TextOf(i);
    // TextOf may send messages whose handlers destroy this window or remove tools, so both are
    // checked again. Empty text shows nothing.
    if (!IsWindow() || text.empty() || i >= int(tools_.size())) return;
    // "\r\n" and "\n" break lines; with a maximum width long lines wrap as well.
    std::u16string shown;
    // Only a '\r' directly before '\n' is dropped: "a\r\nb" becomes "a\nb", while a lone '\r'
    // stays.
    for (size_t k = 0; k < text.size(); ++k)
        if (!(text[k] == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n')) shown += text[k];
    shownText_ = shown;
    DeviceContext dc = DeviceContext::CreateMemory();
    dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    Rect r{0, 0, maxWidth_ > 0 ? maxWidth_ : 32767, 0};
    // The font and the wrapping, prefix and tab flags must match those in WM_PAINT, or the
    // measured size will not fit the drawn text.
    uint32_t fmt = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (maxWidth_ > 0 ? DT_WORDBREAK : 0);
    dc.DrawText(shown, &r, fmt);
    Point at = GetCursorPos();
    at.y += 20;
    Size scr = GetScreenSize();
    // The extra 8 and 4 are the margins WM_PAINT leaves, 4 on the left and right, 2 above and
    // below. Text of 100 by 16 gives a window of 108 by 20.
    int w = r.Width() + 8, h = r.Height() + 4;
    // The inner max keeps the upper bound from going below 0, which std::clamp requires; a tip
    // wider than the screen starts at 0. On a screen 1920 wide, a 200 wide tip at x 1800 moves to
    // 1720.
    at.x = std::clamp(at.x, 0, std::max(0, scr.cx - w));
    at.y = std::clamp(at.y, 0, std::max(0, scr.cy - h));
    SetPos(HWND_TOPMOST, at.x, at.y, w, h, SWP_NOACTIVATE);
    showing_ = i;
    Show(SW_SHOWNA);
    Invalidate(true);
    // TTN_SHOW goes to the tool's own window, unlike a text request, which goes to the parent of a
    // window tool that has one.
    NMHDR hdr{Handle(), tools_[size_t(i)].info.id, TTN_SHOW};
    if (Window* tw = FromHandle(tools_[size_t(i)].windowHandle))
        tw->Send(WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    // With a delay of zero or less no timer runs, and the tip stays until something else calls
    // Pop.
    if (autopop_ > 0) SetTimer(kPopTimer, uint32_t(autopop_));
}

void ToolTipCtrl::Pop() {
    KillTimer(kPopTimer);
    if (showing_ < 0) return;
    int was = showing_;
    // The state is cleared before any message is sent, so a nested call to Pop returns early and
    // TTN_POP is not repeated.
    showing_ = -1;
    shownText_.clear();
    recentlyShown_ = true;
    lastHide_ = LoopTick();
    if (IsWindow()) Show(SW_HIDE);
    if (was < int(tools_.size())) {
        NMHDR hdr{Handle(), tools_[size_t(was)].info.id, TTN_POP};
        if (Window* tw = FromHandle(tools_[size_t(was)].windowHandle))
            tw->Send(WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    }
}

LRESULT ToolTipCtrl::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_TIMER:
            if (wp == kShowTimer) {
                // Killing the timer here makes it fire once per arming.
                KillTimer(kShowTimer);
                if (hover_ >= 0 && showing_ < 0) ShowTip(hover_);
            } else if (wp == kPopTimer) {
                Pop();
            }
            return 0;
        case WM_PAINT: {
            PaintStruct ps;
            DeviceContext dc = BeginPaint(&ps);
            Rect c = GetClientRect();
            dc.FillRect(c, GetSysColorBrush(COLOR_INFOBK));
            dc.FrameRect(c, GetSysColorBrush(COLOR_WINDOWFRAME));
            dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
            Rect t{c.left + 4, c.top + 2, c.right - 4, c.bottom - 2};
            dc.DrawText(shownText_, &t, DT_NOPREFIX | DT_EXPANDTABS | (maxWidth_ > 0 ? DT_WORDBREAK : 0));
            EndPaint(ps);
            return 0;
        }
        case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
        default: return Window::WindowProc(msg, wp, lp);
    }
}

}  // namespace platform::gui
