// Control bars: the shared docking and floating behaviour, and the tool bar.
#include <algorithm>
#include <iterator>
#include <string>

#include "platform/gui/bars.h"
#include "platform/gui/frame.h"
#include "platform/gui/loop.h"
#include "platform/gui/tooltip.h"
#include "platform/text.h"

namespace platform::gui {

namespace {
// Gives control bars their docking, floating and dragging, and builds the tool bar on that base. A
// docked bar is a child of the frame; Float moves its window into a small popup owned by the
// frame, Dock moves it back, and both then have the frame redo its layout. barStyle_ holds the
// current side and the border flags, which measuring, drawing and hit testing all read, so the
// three must agree on the same widths. The tool bar's WindowProc sends a press either to a button
// or to the drag code, and a completed click goes to the frame as WM_COMMAND. Two free functions
// serve tool tips, one passing on mouse messages and one answering text requests.
const WindowClass& BarClass() {
    static WindowClass cls{u"ZControlBar", CS_DBLCLKS, Cursor::System(IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE),
                           Icon()};
    return cls;
}

// The small top-level window of a floating bar; closing it hides the bar.
class MiniFrame final : public Window {
public:
    explicit MiniFrame(ControlBar* bar, FrameWnd* frame) : bar_(bar), frame_(frame) {}
    // The caption is painted inside the client area, so Float has to place the bar below this
    // height.
    static constexpr int kCaption = 15;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_PAINT: {
                PaintStruct ps;
                DeviceContext dc = BeginPaint(&ps);
                Rect c = GetClientRect();
                dc.FillRect(c, GetSysColorBrush(COLOR_BTNFACE));
                Rect cap{0, 0, c.right, kCaption};
                dc.FillRect(cap, Brush::CreateSolid(GetSysColor(COLOR_ACTIVECAPTION)));
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextColor(GetSysColor(COLOR_CAPTIONTEXT));
                dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
                Rect t = cap;
                t.left += 3;
                dc.DrawText(GetText(), &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
                EndPaint(ps);
                return 0;
            }
            case WM_CLOSE:
                // The message stops here and is not handed to the base class: the frame is asked
                // to hide the bar, and ControlBar keeps ownership of this window through mini_.
                if (frame_ && frame_->IsWindow()) frame_->ShowControlBar(bar_, false);
                return 0;
            default: return Window::WindowProc(msg, wp, lp);
        }
    }

private:
    ControlBar* bar_;
    FrameWnd* frame_;
};
}  // namespace

FrameRef& FrameRef::operator=(FrameWnd* f) {
    // Just the handle is stored, and get() looks the window up anew on each use, so no frame
    // pointer is kept that could go stale.
    handle_ = f ? f->Handle() : 0;
    return *this;
}
// The cast gives null when the handle belongs to a window that is not a frame, so callers test the
// result before using it.
FrameWnd* FrameRef::get() const { return dynamic_cast<FrameWnd*>(Window::FromHandle(handle_)); }

ControlBar::~ControlBar() { Detach(); }

bool ControlBar::IsHorizontal() const {
    uint32_t a = barStyle_ & CBRS_ALIGN_ANY;
    // No side bits at all counts as horizontal, so just left or right alignment makes a bar
    // vertical.
    return !a || (a & (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM));
}

Size ControlBar::CalcDynamicLayout(int, uint32_t mode) { return CalcFixedLayout(mode & LM_STRETCH, mode & LM_HORZ); }

void ControlBar::Attach(FrameWnd* frame) {
    frame_ = frame;
    if (frame_) frame_->AddControlBar(this);
    // Remembered as the side to return to when Dock is called with 0.
    dockedAlign_ = barStyle_ & CBRS_ALIGN_ANY;
}

void ControlBar::Detach() {
    // The frame is told first, while the bar is still whole; then the link is cleared and the mini
    // frame destroyed. A second call finds both empty and does nothing, which matters because
    // ToolBar's destructor and the base destructor both call this.
    if (FrameWnd* f = frame_) f->RemoveControlBar(this);
    frame_ = nullptr;
    if (mini_ && mini_->IsWindow()) mini_->Destroy();
    mini_.reset();
}

// The mini frame is kept after docking for reuse, so mini_ alone does not tell whether the bar
// floats; floating_ does.
Window* ControlBar::FloatingFrame() const { return floating_ ? mini_.get() : nullptr; }

Rect ControlBar::InsideRect() const {
    const Window* w = BarWindow();
    if (!w) return {};
    Rect r = w->GetClientRect();
    // DrawBorders paints nothing on a floating bar, so its whole client area is free for items.
    if (floating_) return r;
    // Left and right borders are one pixel, top and bottom two: a shadow line and a light line.
    // DrawBorders and ToolBar::CalcFixedLayout use the same widths, so a change here must be made
    // in all three.
    if (barStyle_ & CBRS_BORDER_LEFT) r.left += 1;
    if (barStyle_ & CBRS_BORDER_TOP) r.top += 2;
    if (barStyle_ & CBRS_BORDER_RIGHT) r.right -= 1;
    if (barStyle_ & CBRS_BORDER_BOTTOM) r.bottom -= 2;
    return r;
}

void ControlBar::DrawBorders(DeviceContext& dc) {
    Window* w = BarWindow();
    if (!w || floating_) return;
    Rect r = w->GetClientRect();
    Brush shadow = GetSysColorBrush(COLOR_3DSHADOW), light = GetSysColorBrush(COLOR_3DHILIGHT);
    if (barStyle_ & CBRS_BORDER_TOP) {
        dc.FillRect({r.left, r.top, r.right, r.top + 1}, shadow);
        dc.FillRect({r.left, r.top + 1, r.right, r.top + 2}, light);
    }
    if (barStyle_ & CBRS_BORDER_BOTTOM) {
        dc.FillRect({r.left, r.bottom - 2, r.right, r.bottom - 1}, shadow);
        dc.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, light);
    }
    if (barStyle_ & CBRS_BORDER_LEFT) dc.FillRect({r.left, r.top, r.left + 1, r.bottom}, light);
    if (barStyle_ & CBRS_BORDER_RIGHT) dc.FillRect({r.right - 1, r.top, r.right, r.bottom}, shadow);
}

bool ControlBar::Float(Point screen) {
    Window* w = BarWindow();
    // A bar with no permitted dock sides in dockAlign_ cannot float either, and one that floats
    // already is refused.
    if (!w || !frame_ || floating_ || !dockAlign_) return false;
    dockedAlign_ = barStyle_ & CBRS_ALIGN_ANY;
    Size s = CalcFixedLayout(false, IsHorizontal());
    // kSpanFrame means "as long as the frame" and is no usable window size, so the bar's present
    // client size stands in for it.
    if (s.cx >= kSpanFrame) s.cx = w->GetClientRect().Width();
    if (s.cy >= kSpanFrame) s.cy = w->GetClientRect().Height();
    if (!mini_) {
        // Made on the first float and then reused; later floats just move it. If creation fails,
        // the pointer is reset so that the next attempt starts afresh.
        mini_ = std::make_unique<MiniFrame>(this, frame_);
        static WindowClass cls{u"ZMiniFrame", 0, Cursor::System(IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE), Icon()};
        CreateParams cp;
        cp.windowClass = &cls;
        cp.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        cp.exStyle = WS_EX_TOOLWINDOW;
        cp.owner = frame_;
        cp.title = w->GetText();
        // The popup is the bar plus two pixels on every side and the caption. A bar of 100 by 30
        // gets a popup of 104 by 49 and sits in it at (2, 17) to (102, 47), as the Move below
        // sets.
        cp.rect = {screen.x, screen.y, screen.x + s.cx + 4, screen.y + s.cy + MiniFrame::kCaption + 4};
        if (!mini_->Create(cp)) {
            mini_.reset();
            return false;
        }
    } else {
        mini_->Move({screen.x, screen.y, screen.x + s.cx + 4, screen.y + s.cy + MiniFrame::kCaption + 4});
    }
    // Set before the bar is moved, so that InsideRect already answers for a floating bar if the
    // move causes a layout or a repaint.
    floating_ = true;
    barStyle_ |= CBRS_FLOATING;
    w->SetParent(mini_.get());
    w->Move({2, MiniFrame::kCaption + 2, 2 + s.cx, MiniFrame::kCaption + 2 + s.cy});
    // A hidden bar keeps its popup hidden too; otherwise an empty little window would appear.
    // SW_SHOWNA leaves the activation where it was.
    if (w->GetStyle() & WS_VISIBLE) mini_->Show(SW_SHOWNA);
    frame_->RecalcLayout();
    return true;
}

bool ControlBar::Dock(uint32_t align) {
    Window* w = BarWindow();
    if (!w || !frame_ || !floating_) return false;
    if (!align) align = dockedAlign_;
    // At least one requested side must be permitted. The test comes before any state changes, so a
    // refused call leaves the bar floating as it was.
    if (dockAlign_ && !(align & dockAlign_)) return false;
    floating_ = false;
    // Old side bits and the floating flag go out together and the new side comes in; the border
    // and other flags are kept.
    barStyle_ = (barStyle_ & ~(CBRS_ALIGN_ANY | CBRS_FLOATING)) | (align & CBRS_ALIGN_ANY);
    // The bar goes back to the frame before the popup is hidden, so it is no longer inside the
    // popup when that disappears.
    w->SetParent(frame_);
    if (mini_) mini_->Show(SW_HIDE);
    w->Show(SW_SHOWNA);
    frame_->RecalcLayout();
    return true;
}

bool ControlBar::HandleDragMouse(uint32_t msg, Point client) {
    Window* w = BarWindow();
    if (!w || !dockAlign_) return false;
    switch (msg) {
        case WM_LBUTTONDOWN:
            dragging_ = true;
            // Kept in screen coordinates because client coordinates lose their meaning when the
            // bar's window moves.
            dragStart_ = w->ClientToScreen(client);
            w->SetCapture();
            return true;
        // Nothing moves during the drag; the message is just claimed, and the whole effect comes
        // at button release.
        case WM_MOUSEMOVE: return dragging_;
        case WM_LBUTTONUP: {
            if (!dragging_) return false;
            dragging_ = false;
            Window::ReleaseCapture();
            Point at = w->ClientToScreen(client);
            // Less than four pixels in both directions is a click, not a drag: a move of (3, 3)
            // does nothing, one of (4, 0) counts.
            if (std::abs(at.x - dragStart_.x) < 4 && std::abs(at.y - dragStart_.y) < 4) return true;
            if (!floating_) {
                Float(at);
                return true;
            }
            // Dropped over the frame's edge area: dock back there.
            if (frame_) {
                Rect fr = frame_->GetWindowRect();
                Rect in = frame_->ClientToScreen(frame_->GetInsideRect());
                // The test is against the whole frame window, so a drop in the middle of the frame
                // docks as well, at the nearest side.
                if (fr.Contains(at)) {
                    uint32_t edge = CBRS_ALIGN_TOP;
                    // Distances to the sides of the inside area; one turns negative when the drop
                    // lies beyond that side, over the docked bars. With an inside area of x 100 to
                    // 500 and y 100 to 400, a drop at (90, 200) gives left -10, right 410, top
                    // 100, bottom 200, so left is chosen. On a tie the order is left, right,
                    // bottom, top.
                    int dl = at.x - in.left, dr = in.right - at.x, dt = at.y - in.top, db = in.bottom - at.y;
                    int m = std::min({dl, dr, dt, db});
                    if (m == dl)
                        edge = CBRS_ALIGN_LEFT;
                    else if (m == dr)
                        edge = CBRS_ALIGN_RIGHT;
                    else if (m == db)
                        edge = CBRS_ALIGN_BOTTOM;
                    // If the nearest side is not permitted, the bar returns to the side it last
                    // left.
                    if (!(edge & dockAlign_)) edge = dockedAlign_;
                    Dock(edge);
                } else if (mini_) {
                    Rect r = mini_->GetWindowRect();
                    // Dropped outside the frame, the popup shifts by the distance the mouse
                    // travelled, so it keeps its size and its position relative to the pointer.
                    mini_->Move({r.left + at.x - dragStart_.x, r.top + at.y - dragStart_.y,
                                 r.right + at.x - dragStart_.x, r.bottom + at.y - dragStart_.y});
                }
            }
            return true;
        }
        default: return false;
    }
}

// ---- Tool bar ----

namespace {
class ToolCmdUI final : public CmdUI {
public:
    ToolCmdUI(ToolBar* bar, int index, uint32_t id) : CmdUI(id), bar_(bar), index_(index) {}
    void Enable(bool on) override {
        // The style is read afresh in each call, so Enable and SetCheck change their own bits
        // without undoing each other's.
        uint32_t s = bar_->GetButtonStyle(index_);
        bar_->SetButtonStyle(index_, on ? (s & ~TBBS_DISABLED) : (s | TBBS_DISABLED));
        enableChanged_ = true;
    }
    void SetCheck(int check) override {
        // Both state bits are cleared first, so the two never stand together; 0, or a value other
        // than 1 and 2, leaves the button unchecked.
        uint32_t s = bar_->GetButtonStyle(index_) & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
        if (check == 1)
            s |= TBBS_CHECKED;
        else if (check == 2)
            s |= TBBS_INDETERMINATE;
        bar_->SetButtonStyle(index_, s | TBBS_CHECKBOX);
    }
    void SetText(std::u16string_view) override {}  // buttons show no text

private:
    ToolBar* bar_;
    int index_;
};
// Both lengths run along the bar. GetItemRect and CalcFixedLayout each add them, so that the
// measured length fits the placed buttons.
constexpr int kSeparatorWidth = 8, kGripper = 0;
}  // namespace

ToolBar::ToolBar() = default;
ToolBar::~ToolBar() {
    // Detach may destroy the mini frame that the bar's window sits in, so whether the window still
    // exists is asked only afterwards.
    Detach();
    if (IsWindow()) Destroy();
}

bool ToolBar::Create(FrameWnd* frame, uint32_t style, uint32_t id) {
    if (!frame || !frame->IsWindow()) return false;
    // Just the bar flags are kept here; WS_VISIBLE goes into the window style below, and other
    // bits are dropped.
    barStyle_ = style & (CBRS_ALIGN_ANY | CBRS_BORDER_ANY | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC |
                         CBRS_SIZE_FIXED | CBRS_GRIPPER);
    CreateParams cp;
    cp.windowClass = &BarClass();
    cp.style = WS_CHILD | (style & WS_VISIBLE);
    cp.parent = frame;
    cp.id = id;
    cp.rect = {0, 0, 100, button_.cy + 4};
    if (!Window::Create(cp)) return false;
    Attach(frame);
    if (barStyle_ & CBRS_TOOLTIPS) {
        // SetButtons adds tools only if this control exists, so Create has to run before
        // SetButtons for the buttons to have tips.
        tips_ = std::make_unique<ToolTipCtrl>();
        tips_->Create(this, TTS_ALWAYSTIP);
    }
    return true;
}

bool ToolBar::LoadBitmap(const modules::Module* module, uint32_t bitmapId) {
    auto bytes = modules::LoadBitmapBytes(module, bitmapId);
    if (bytes.empty()) return false;
    Bitmap b = Bitmap::ReadBmp(bytes, "tool bar bitmap");
    return !b.IsNull() && SetBitmap(b);
}

bool ToolBar::SetBitmap(const Bitmap& strip) {
    if (strip.IsNull()) return false;
    strip_ = strip;
    // Only the height comes from the strip, as its width spans all images; the width of one image
    // comes from SetSizes. A strip set after SetSizes replaces the image height given there.
    image_.cy = strip.Height();
    Invalidate(true);
    return true;
}

void ToolBar::SetSizes(Size button, Size image) {
    button_ = button;
    image_ = image;
    if (frame_) frame_->RecalcLayout();
}

bool ToolBar::SetButtons(std::span<const uint32_t> ids) {
    buttons_.clear();
    int image = 0;
    for (uint32_t id : ids) {
        Button b;
        b.id = id;
        if (id == ID_SEPARATOR)
            b.style = TBBS_SEPARATOR;
        else
            b.image = image++;
        buttons_.push_back(b);
    }
    if (tips_) {
        // Old tools are removed by number, since buttons_ has already been refilled and no longer
        // tells how many there were. The loop ends as soon as the control holds none.
        for (int i = 1; i <= 1024 && tips_->GetToolCount(); ++i) tips_->DelTool(this, uintptr_t(i));
        for (int i = 0; i < int(buttons_.size()); ++i)
            if (buttons_[size_t(i)].id) {
                Rect r = GetItemRect(i);
                // Tool ids are the index plus one, and WM_NOTIFY subtracts it again. The callback
                // text means that the tip is asked for when needed rather than stored here.
                tips_->AddTool(this, LPSTR_TEXTCALLBACK, &r, uintptr_t(i + 1));
            }
    }
    Invalidate(true);
    if (frame_) frame_->RecalcLayout();
    return true;
}

uint32_t ToolBar::GetItemID(int index) const {
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)].id : 0;
}

int ToolBar::CommandToIndex(uint32_t id) const {
    for (int i = 0; i < int(buttons_.size()); ++i)
        if (buttons_[size_t(i)].id == id && id) return i;
    return -1;
}

Rect ToolBar::GetItemRect(int index) const {
    if (index < 0 || index >= int(buttons_.size())) return {};
    Rect in = InsideRect();
    bool horz = floating_ || IsHorizontal();
    // Items start two pixels in from the border, and the loop adds up the lengths before the
    // wanted one. In a borderless row of 24 by 22 buttons holding A, separator, B, item 2 starts
    // at 2 + 24 + 8 = 34 and gets {34, 2, 58, 24}.
    int pos = (horz ? in.left : in.top) + 2 + kGripper;
    for (int i = 0; i < int(buttons_.size()); ++i) {
        bool sep = buttons_[size_t(i)].style & TBBS_SEPARATOR;
        int len = sep ? kSeparatorWidth : (horz ? button_.cx : button_.cy);
        if (i == index) {
            if (horz) return {pos, in.top + 2, pos + len, in.top + 2 + button_.cy};
            return {in.left + 2, pos, in.left + 2 + button_.cx, pos + len};
        }
        pos += len;
    }
    return {};
}

uint32_t ToolBar::GetButtonStyle(int index) const {
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)].style : 0;
}

void ToolBar::SetButtonStyle(int index, uint32_t style) {
    // An unchanged style returns early, so repeated command updates cause no repainting or
    // flicker.
    if (index < 0 || index >= int(buttons_.size()) || buttons_[size_t(index)].style == style) return;
    buttons_[size_t(index)].style = style;
    Rect r = GetItemRect(index);
    InvalidateRect(&r, true);
}

Size ToolBar::CalcFixedLayout(bool stretch, bool horz) {
    // The 4 is a two-pixel margin at each end, matching the start in GetItemRect. Three 24 by 22
    // buttons and a separator in a row need 4 + 72 + 8 = 84 pixels; with a top border the height
    // is 22 + 4 + 2 = 28.
    int len = 4 + kGripper;
    for (const Button& b : buttons_)
        len += (b.style & TBBS_SEPARATOR) ? kSeparatorWidth : (horz ? button_.cx : button_.cy);
    int borderX = ((barStyle_ & CBRS_BORDER_LEFT) ? 1 : 0) + ((barStyle_ & CBRS_BORDER_RIGHT) ? 1 : 0);
    int borderY = ((barStyle_ & CBRS_BORDER_TOP) ? 2 : 0) + ((barStyle_ & CBRS_BORDER_BOTTOM) ? 2 : 0);
    // A stretched bar reports kSpanFrame for its length, which the caller must replace with a real
    // size, as Float does.
    if (horz) return {stretch ? kSpanFrame : len + borderX, button_.cy + 4 + borderY};
    return {button_.cx + 4 + borderX, stretch ? kSpanFrame : len + borderY};
}

void ToolBar::OnUpdateCmdUI(CommandTarget* target, bool disableIfNoHandler) {
    for (int i = 0; i < int(buttons_.size()); ++i) {
        if (buttons_[size_t(i)].style & TBBS_SEPARATOR) continue;
        ToolCmdUI ui(this, i, buttons_[size_t(i)].id);
        ui.DoUpdate(target, disableIfNoHandler);
    }
}

int ToolBar::HitTest(Point p) const {
    for (int i = 0; i < int(buttons_.size()); ++i)
        if (!(buttons_[size_t(i)].style & TBBS_SEPARATOR) && GetItemRect(i).Contains(p)) return i;
    return -1;
}

void ToolBar::Paint() {
    PaintStruct ps;
    DeviceContext dc = BeginPaint(&ps);
    // The whole area is filled here because WM_ERASEBKGND is answered without erasing.
    dc.FillRect(GetClientRect(), GetSysColorBrush(COLOR_BTNFACE));
    DrawBorders(dc);
    DeviceContext mem = DeviceContext::CreateMemory();
    if (strip_) mem.SelectBitmap(strip_);
    for (int i = 0; i < int(buttons_.size()); ++i) {
        const Button& b = buttons_[size_t(i)];
        Rect r = GetItemRect(i);
        if (b.style & TBBS_SEPARATOR) {
            bool horz = floating_ || IsHorizontal();
            if (horz) {
                int x = r.left + r.Width() / 2 - 1;
                dc.FillRect({x, r.top + 1, x + 1, r.bottom - 1}, GetSysColorBrush(COLOR_3DSHADOW));
                dc.FillRect({x + 1, r.top + 1, x + 2, r.bottom - 1}, GetSysColorBrush(COLOR_3DHILIGHT));
            }
            continue;
        }
        bool down = i == pressed_ || (b.style & TBBS_CHECKED);
        bool disabled = b.style & TBBS_DISABLED;
        if (down)
            dc.Draw3dRect(r, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
        else if (i == hot_ && !disabled)
            dc.Draw3dRect(r, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
        if (!strip_ || b.image < 0) continue;
        // The image is centred and moves one pixel right and down while pressed: a 16-pixel image
        // in a 24-pixel button starts at 4, or at 5 when down.
        int x = r.left + (r.Width() - image_.cx) / 2 + (down ? 1 : 0);
        int y = r.top + (r.Height() - image_.cy) / 2 + (down ? 1 : 0);
        if (!disabled) {
            // The strip's grey background (its top-left pixel) stays transparent.
            dc.TransparentBlt(x, y, image_.cx, image_.cy, &mem, b.image * image_.cx, 0, image_.cx, image_.cy,
                              strip_.GetPixel(0, 0));
        } else {
            // Disabled: the image's dark pixels as an embossed grey shape.
            for (int yy = 0; yy < image_.cy; ++yy)
                for (int xx = 0; xx < image_.cx; ++xx) {
                    COLORREF c = strip_.GetPixel(b.image * image_.cx + xx, yy);
                    if (c == strip_.GetPixel(0, 0)) continue;
                    int lum = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
                    if (lum < 192) {
                        // The light pixel goes down first, one step right and down. Where the
                        // shape continues there, the shadow pixel drawn later covers it, so light
                        // remains just along the lower right edges.
                        dc.SetPixel(x + xx + 1, y + yy + 1, GetSysColor(COLOR_3DHILIGHT));
                        dc.SetPixel(x + xx, y + yy, GetSysColor(COLOR_3DSHADOW));
                    }
                }
        }
    }
    EndPaint(ps);
}

void RelayBarMouse(ToolTipCtrl* tips, Window& bar, uint32_t msg, WPARAM wp, LPARAM lp,
                   const std::function<int(Point)>& itemAt) {
    // Messages outside the mouse range are ignored, which lets a window procedure pass everything
    // through. Without an itemAt function the item is reported as 0.
    if (!tips || !tips->IsWindow() || msg < WM_MOUSEFIRST || msg > WM_MOUSELAST) return;
    Msg m;
    m.hwnd = bar.Handle();
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    tips->RelayEvent(m, itemAt ? itemAt(Point{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) : 0);
}

bool AnswerBarTip(LPARAM notice, const std::function<std::u16string()>& text) {
    auto* hdr = reinterpret_cast<NMHDR*>(notice);
    if (!hdr || (hdr->code != TTN_NEEDTEXTW && hdr->code != TTN_NEEDTEXTA)) return false;
    // A tip longer than the request's buffer is also pointed at whole (lpszText): it stays alive until the
    // next request on this thread, and the tip control copies it at once.
    thread_local std::u16string wideTip;
    thread_local std::string narrowTip;
    // The text is asked for only after the notice has proved to be a tip request, so the callback
    // may rely on a valid header.
    const std::u16string tip = text();
    if (hdr->code == TTN_NEEDTEXTW) {
        auto* info = reinterpret_cast<NmTtDispInfoW*>(hdr);
        // One place is kept for the terminating zero.
        const size_t n = std::min(tip.size(), std::size(info->szText) - 1);
        std::copy_n(tip.begin(), n, info->szText);
        info->szText[n] = 0;
        // lpszText is redirected only when the text was cut. It points at the thread's copy
        // because the local string is gone once this returns.
        if (n < tip.size()) {
            wideTip = tip;
            info->lpszText = wideTip.c_str();
        }
    } else {
        auto* info = reinterpret_cast<NmTtDispInfoA*>(hdr);
        const std::string bytes = FromWide(tip);
        const size_t n = std::min(bytes.size(), std::size(info->szText) - 1);
        std::copy_n(bytes.begin(), n, info->szText);
        info->szText[n] = 0;
        if (n < bytes.size()) {
            narrowTip = bytes;
            info->lpszText = narrowTip.c_str();
        }
    }
    return true;
}

LRESULT ToolBar::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    // Relayed before the switch, as several branches return early and the tip control would miss
    // their messages.
    RelayBarMouse(tips_.get(), *this, msg, wp, lp);
    Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
        case WM_PAINT: Paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE: {
            // While dragging, moves belong to the drag, so neither the hot button nor the message
            // text changes.
            if (dragging_) return HandleDragMouse(msg, p), 0;
            int i = HitTest(p);
            if (i != hot_) {
                int old = hot_;
                hot_ = i;
                // Index -1 gives an empty rectangle, so entering from or leaving to empty space
                // needs no special case.
                Rect a = GetItemRect(old), b = GetItemRect(i);
                InvalidateRect(&a, true);
                InvalidateRect(&b, true);
                if (frame_ && (barStyle_ & CBRS_FLYBY))
                    frame_->SetMessageText(i >= 0 ? frame_->GetMessageString(buttons_[size_t(i)].id)
                                                  : frame_->IdleMessage());
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            int i = HitTest(p);
            if (i < 0) {
                HandleDragMouse(msg, p);
                return 0;
            }
            // A press on a disabled button is swallowed and starts no drag.
            if (buttons_[size_t(i)].style & TBBS_DISABLED) return 0;
            pressed_ = i;
            // With the capture, the release arrives here even when the mouse has left the bar, so
            // pressed_ is reset.
            SetCapture();
            Rect r = GetItemRect(i);
            InvalidateRect(&r, true);
            if (frame_) frame_->SetMessageText(frame_->GetMessageString(buttons_[size_t(i)].id));
            return 0;
        }
        case WM_LBUTTONUP: {
            if (dragging_) return HandleDragMouse(msg, p), 0;
            int i = pressed_;
            if (i < 0) return 0;
            pressed_ = -1;
            ReleaseCapture();
            Rect r = GetItemRect(i);
            InvalidateRect(&r, true);
            if (frame_) frame_->SetMessageText(frame_->IdleMessage());
            // The command goes out only if the release is over the button that was pressed, and
            // the style is read again because the button may have been disabled meanwhile.
            // pressed_ and the capture are already cleared, so a handler that runs its own message
            // loop finds the bar at rest.
            if (r.Contains(p) && !(buttons_[size_t(i)].style & TBBS_DISABLED) && frame_)
                frame_->Send(WM_COMMAND, MAKEWPARAM(int(buttons_[size_t(i)].id), BN_CLICKED), 0);
            return 0;
        }
        case WM_NOTIFY:
            // The tip of the button the tool stands for: its command's tip text.
            if (frame_)
                AnswerBarTip(
                    lp, [&] { return frame_->GetTipText(GetItemID(int(reinterpret_cast<NMHDR*>(lp)->idFrom) - 1)); });
            return 0;
        // Asks for notices in their wide form.
        case WM_NOTIFYFORMAT: return NFR_UNICODE;
        default: return Window::WindowProc(msg, wp, lp);
    }
}

}  // namespace platform::gui
