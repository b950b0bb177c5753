// The status bar: a stretching message pane and indicator panes.
#include <algorithm>

#include "platform/gui/bars.h"
#include "platform/gui/frame.h"
#include "platform/gui/winapp.h"

namespace platform::gui {

namespace {
// Lets command handlers update one pane through the generic CmdUI interface. It holds no state of
// the pane, only the bar and index, and changes single style bits so the others survive.
class PaneCmdUI final : public CmdUI {
public:
    PaneCmdUI(StatusBar* bar, int index, uint32_t id) : CmdUI(id), bar_(bar), index_(index) {}
    void Enable(bool on) override {
        uint32_t s = bar_->GetPaneStyle(index_);
        bar_->SetPaneStyle(index_, on ? (s & ~SBPS_DISABLED) : (s | SBPS_DISABLED));
        // Records that a handler has decided the enabled state itself.
        enableChanged_ = true;
    }
    void SetCheck(int check) override {
        uint32_t s = bar_->GetPaneStyle(index_);
        // Any nonzero check value pops the pane out.
        bar_->SetPaneStyle(index_, check ? (s | SBPS_POPOUT) : (s & ~SBPS_POPOUT));
    }
    void SetText(std::u16string_view text) override { bar_->SetPaneText(index_, text); }

private:
    StatusBar* bar_;
    int index_;
};

std::u16string IndicatorText(const FrameWnd* frame, uint32_t id) {
    std::u16string s;
    const modules::Module* m = frame ? frame->ResourceModule() : nullptr;
    // The frame's module is asked first, then the application's. A string that is missing or empty
    // leads to the built-in key names, and an id without one gets an empty text.
    if (!modules::GetString(m, id, &s) && WinApp::Get()) modules::GetString(WinApp::Get()->ResourceModule(), id, &s);
    if (!s.empty()) return s;
    switch (id) {
        case ID_INDICATOR_CAPS: return u"CAP";
        case ID_INDICATOR_NUM: return u"NUM";
        case ID_INDICATOR_SCRL: return u"SCRL";
        default: return {};
    }
}
constexpr int kHeight = 20;
}  // namespace

StatusBar::StatusBar() = default;
StatusBar::~StatusBar() {
    // The bar leaves its frame before its window is destroyed, so the frame no longer counts on it
    // during destruction.
    Detach();
    if (IsWindow()) Destroy();
}

bool StatusBar::Create(FrameWnd* frame, uint32_t style, uint32_t id) {
    if (!frame || !frame->IsWindow()) return false;
    // Just the alignment and border bits are kept as the bar style; of the window styles, only
    // WS_VISIBLE is passed on below.
    barStyle_ = style & (CBRS_ALIGN_ANY | CBRS_BORDER_ANY);
    static WindowClass cls{u"ZStatusBar", 0, Cursor::System(IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE), Icon()};
    CreateParams cp;
    cp.windowClass = &cls;
    cp.style = WS_CHILD | (style & WS_VISIBLE);
    cp.parent = frame;
    cp.id = id;
    cp.rect = {0, 0, 100, kHeight};
    if (!Window::Create(cp)) return false;
    // Attached only after the window exists, so a failed Create leaves the frame unchanged.
    Attach(frame);
    return true;
}

bool StatusBar::SetIndicators(std::span<const uint32_t> ids) {
    // Replaces all panes, losing their texts and styles; indexes obtained earlier from
    // CommandToIndex may no longer fit.
    panes_.clear();
    DeviceContext dc = DeviceContext::CreateMemory();
    // Measured in the same font that Paint selects, otherwise the indicator widths would not suit
    // their text.
    dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    for (uint32_t id : ids) {
        Pane p;
        p.id = id;
        if (id == ID_SEPARATOR) {
            // panes_ is still empty only for the first id, so a leading separator becomes the
            // stretching, borderless message pane, while later separators are fixed at 60 pixels.
            p.style = panes_.empty() ? SBPS_STRETCH | SBPS_NOBORDERS : 0;
            p.width = panes_.empty() ? 0 : 60;
            if (panes_.empty() && frame_) p.text = frame_->IdleMessage();
        } else {
            p.text = IndicatorText(frame_, id);
            // Of the 8 extra pixels, Paint uses 3 on the left and 2 on the right as a margin.
            p.width = dc.GetTextExtent(p.text).cx + 8;
        }
        panes_.push_back(std::move(p));
    }
    Invalidate(true);
    return true;
}

bool StatusBar::SetPaneText(int index, std::u16string_view text, bool update) {
    if (index < 0 || index >= int(panes_.size())) return false;
    // Unchanged text counts as success without a repaint, so handlers may set the same text on
    // every update at no cost.
    if (panes_[size_t(index)].text == text) return true;
    panes_[size_t(index)].text = text;
    if (update) {
        Rect r = GetItemRect(index);
        InvalidateRect(&r, true);
    }
    return true;
}

std::u16string StatusBar::GetPaneText(int index) const {
    return index >= 0 && index < int(panes_.size()) ? panes_[size_t(index)].text : std::u16string();
}
uint32_t StatusBar::GetPaneStyle(int index) const {
    return index >= 0 && index < int(panes_.size()) ? panes_[size_t(index)].style : 0;
}
void StatusBar::SetPaneStyle(int index, uint32_t style) {
    // An unchanged style is ignored, which keeps the repeated updates from OnUpdateCmdUI from
    // repainting the pane each time.
    if (index < 0 || index >= int(panes_.size()) || panes_[size_t(index)].style == style) return;
    panes_[size_t(index)].style = style;
    Rect r = GetItemRect(index);
    InvalidateRect(&r, true);
}

// Gives the first pane with the id; with several separators that is the leftmost one.
int StatusBar::CommandToIndex(uint32_t id) const {
    for (int i = 0; i < int(panes_.size()); ++i)
        if (panes_[size_t(i)].id == id) return i;
    return -1;
}

// Positions are computed from the current width on each call and never stored. A bad index gives
// an empty rectangle.
Rect StatusBar::GetItemRect(int index) const {
    if (index < 0 || index >= int(panes_.size())) return {};
    Rect in = InsideRect();
    int fixed = 0, stretch = 0;
    for (const Pane& p : panes_) {
        if (p.style & SBPS_STRETCH)
            ++stretch;
        else
            fixed += p.width + 2;
    }
    // With an inside width of 400 starting at 0, a stretching pane and two of 40, fixed is 84 and
    // left is 300. The panes span 2–302, 304–344 and 346–386, which keeps the right end free.
    int left = in.Width() - 16 - fixed;  // room for the size grip
    int x = in.left + 2;
    for (int i = 0; i < int(panes_.size()); ++i) {
        const Pane& p = panes_[size_t(i)];
        // Several stretching panes share the room equally. When the fixed panes need more than
        // there is, stretching ones shrink to 0 and the fixed ones keep their widths.
        int w = (p.style & SBPS_STRETCH) ? std::max(0, left / std::max(stretch, 1)) : p.width;
        if (i == index) return {x, in.top + 2, x + w, in.bottom - 1};
        x += w + 2;
    }
    return {};
}

Size StatusBar::CalcFixedLayout(bool, bool) { return {kSpanFrame, kHeight}; }

// For each pane a handler found through target has the first say; then the state of the lock keys
// decides, and last, if asked for, whether target handles the command at all.
void StatusBar::OnUpdateCmdUI(CommandTarget* target, bool disableIfNoHandler) {
    for (int i = 0; i < int(panes_.size()); ++i) {
        uint32_t id = panes_[size_t(i)].id;
        // Separators have no command behind them; their text comes through SetPaneText.
        if (id == ID_SEPARATOR) continue;
        PaneCmdUI ui(this, i, id);
        // Passing false leaves disabling to the code below, which must first give the lock keys
        // their turn.
        if (ui.DoUpdate(target, false)) continue;
        // The key indicators show while their key is toggled on.
        uint32_t vk = id == ID_INDICATOR_CAPS   ? VK_CAPITAL
                      : id == ID_INDICATOR_NUM  ? VK_NUMLOCK
                      : id == ID_INDICATOR_SCRL ? VK_SCROLL
                                                : 0;
        if (vk)
            ui.Enable(GetKeyState(vk) & 1);
        else if (disableIfNoHandler)
            ui.Enable(target && target->OnCmdMsg(id, CN_PROBE, nullptr, nullptr));
    }
}

void StatusBar::Paint() {
    PaintStruct ps;
    DeviceContext dc = BeginPaint(&ps);
    // Fills the whole client area, which is why WM_ERASEBKGND can report the background as done;
    // erasing it separately would only add flicker.
    dc.FillRect(GetClientRect(), GetSysColorBrush(COLOR_BTNFACE));
    DrawBorders(dc);
    dc.SelectFont(Font::Stock(DEFAULT_GUI_FONT));
    dc.SetBkMode(TRANSPARENT);
    for (int i = 0; i < int(panes_.size()); ++i) {
        const Pane& p = panes_[size_t(i)];
        Rect r = GetItemRect(i);
        // Normal panes look sunken; SBPS_POPOUT swaps the two colours so the pane looks raised.
        if (!(p.style & SBPS_NOBORDERS))
            dc.Draw3dRect(r, GetSysColor((p.style & SBPS_POPOUT) ? COLOR_3DHILIGHT : COLOR_3DSHADOW),
                          GetSysColor((p.style & SBPS_POPOUT) ? COLOR_3DSHADOW : COLOR_3DHILIGHT));
        if (p.style & SBPS_DISABLED) continue;  // an indicator that is off shows no text
        dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
        Rect t{r.left + 3, r.top, r.right - 2, r.bottom};
        dc.DrawText(p.text, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    EndPaint(ps);
}

LRESULT StatusBar::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: Paint(); return 0;
        case WM_ERASEBKGND: return 1;
        // The stretching pane's width depends on the bar's width and shifts the panes after it, so
        // the whole bar is repainted.
        case WM_SIZE: Invalidate(true); return Window::WindowProc(msg, wp, lp);
        default: return Window::WindowProc(msg, wp, lp);
    }
}

}  // namespace platform::gui
