// Dialog bars: a WS_CHILD template's controls at an edge of the frame; notices go to the frame.
#include "controls_internal.h"
#include "platform/gui/bars.h"
#include "platform/gui/frame.h"

namespace platform::gui {

namespace {
// Adapter that turns the update calls of CmdUI into calls on one child window. It borrows the
// window pointer and lives on the stack for a single DoUpdate pass.
class ControlCmdUI final : public CmdUI {
public:
    ControlCmdUI(Window* ctl, uint32_t id) : CmdUI(id), ctl_(ctl) {}
    void Enable(bool on) override {
        ctl_->Enable(on);
        enableChanged_ = true;
    }
    void SetCheck(int check) override { ctl_->Send(BM_SETCHECK, WPARAM(check), 0); }
    void SetText(std::u16string_view text) override {
        if (ctl_->GetText() != text) {
            // A string_view need not end in a null, which WM_SETTEXT requires, so the text is
            // copied first. Equal text never gets this far, which spares the control a needless
            // change on repeated passes.
            std::u16string t(text);
            ctl_->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        }
    }

private:
    Window* ctl_;
};
}  // namespace

DialogBar::DialogBar() = default;
DialogBar::~DialogBar() {
    Detach();
    if (IsWindow()) Destroy();
}

bool DialogBar::Create(FrameWnd* frame, const modules::Module* module, uint32_t templateId, uint32_t barStyle,
                       uint32_t id) {
    if (!frame || !frame->IsWindow()) return false;
    SetTemplate(module, templateId);
    modules::DialogTemplate* tpl = Template();
    if (!tpl) return false;
    // Whatever the template asks for, the window becomes a plain child: WS_POPUP excludes
    // WS_CHILD, and a bar has no caption or sizing border of its own.
    tpl->style = (tpl->style | WS_CHILD) & ~(WS_CAPTION | WS_POPUP | WS_THICKFRAME);
    tpl->x = tpl->y = 0;
    // Other bits are dropped from the stored style; WS_VISIBLE is read from the argument further
    // down instead.
    barStyle_ = barStyle & (CBRS_ALIGN_ANY | CBRS_BORDER_ANY | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
    if (!CreateFromTemplate(frame, false)) return false;
    SetDlgCtrlID(id);
    size_ = {GetClientRect().Width(), GetClientRect().Height()};
    Attach(frame);
    if (barStyle & WS_VISIBLE) Show(SW_SHOWNA);
    frame->RecalcLayout();
    return true;
}

Size DialogBar::CalcFixedLayout(bool stretch, bool horz) {
    // With size_ {200, 40}, a stretched horizontal bar reports {kSpanFrame, 40} and a stretched
    // vertical one {200, kSpanFrame}; unstretched, it stays {200, 40}.
    if (!stretch) return size_;
    return horz ? Size{kSpanFrame, size_.cy} : Size{size_.cx, kSpanFrame};
}

void DialogBar::OnUpdateCmdUI(CommandTarget* target, bool disableIfNoHandler) {
    for (Window* c : GetChildren()) {
        uint32_t id = c->GetDlgCtrlID();
        // 0xFFFF is the 16-bit form of the id -1 that dialog templates give to controls nobody
        // addresses.
        if (id == 0 || id == 0xFFFF) continue;
        // Labels and frames are not commands.
        auto* ctl = dynamic_cast<Control*>(c);
        if (ctl && ctl->ClassName() == u"Static") continue;
        ControlCmdUI ui(c, id);
        ui.DoUpdate(target, disableIfNoHandler);
    }
}

LRESULT DialogBar::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            // Commands and notices of the controls belong to the frame.
            if (frame_ && frame_->IsWindow()) return frame_->Send(msg, wp, lp);
            return 0;
        case WM_PAINT: {
            LRESULT r = Dialog::WindowProc(msg, wp, lp);
            // The borders come after the dialog's own painting so that it cannot cover them. That
            // paint cycle has already ended, hence a separate device context.
            if (barStyle_ & CBRS_BORDER_ANY) {
                DeviceContext dc = GetDC();
                DrawBorders(dc);
            }
            return r;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE:
            if (HandleDragMouse(msg, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) return 0;
            return Dialog::WindowProc(msg, wp, lp);
        default: return Dialog::WindowProc(msg, wp, lp);
    }
}

}  // namespace platform::gui
