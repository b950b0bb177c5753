// Control bars docked at an edge of a frame: tool bars (a bitmap strip of button images, commands by id,
// separators, tips and status messages from the command's text, floatable), dialog bars made from
// dialog templates, and the status bar (message pane and key indicators). The frame lays them out in
// RecalcLayout and runs their command-update passes at idle.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

namespace platform::gui {

class FrameWnd;
class ToolTipCtrl;

inline constexpr uint32_t CBRS_ALIGN_LEFT = 0x1000, CBRS_ALIGN_TOP = 0x2000, CBRS_ALIGN_RIGHT = 0x4000,
                          CBRS_ALIGN_BOTTOM = 0x8000, CBRS_ALIGN_ANY = 0xF000, CBRS_BORDER_LEFT = 0x0100,
                          CBRS_BORDER_TOP = 0x0200, CBRS_BORDER_RIGHT = 0x0400, CBRS_BORDER_BOTTOM = 0x0800,
                          CBRS_BORDER_ANY = 0x0F00, CBRS_TOOLTIPS = 0x0010, CBRS_FLYBY = 0x0020,
                          CBRS_FLOAT_MULTI = 0x0040, CBRS_SIZE_DYNAMIC = 0x0400'0000, CBRS_SIZE_FIXED = 0x0800'0000,
                          CBRS_FLOATING = 0x0001'0000, CBRS_GRIPPER = 0x0040'0000;
inline constexpr uint32_t CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM,
                          CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP,
                          CBRS_LEFT = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT,
                          CBRS_RIGHT = CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT;
// Modes of CalcDynamicLayout.
inline constexpr uint32_t LM_STRETCH = 0x01, LM_HORZ = 0x02, LM_MRUWIDTH = 0x04, LM_HORZDOCK = 0x08, LM_VERTDOCK = 0x10,
                          LM_LENGTHY = 0x20, LM_COMMIT = 0x40;
// A size of this many pixels in a dimension spans the frame in that dimension.
inline constexpr int kSpanFrame = 32767;
// Sent to the frame's descendants to run the idle update pass (wParam: disable items without handler).
inline constexpr uint32_t WM_IDLEUPDATECMDUI = 0x0363;

// A frame known by its handle: null once the frame's window is gone (a bar may outlive its frame).
class FrameRef {
public:
    FrameRef& operator=(FrameWnd* f);
    FrameWnd* get() const;
    operator FrameWnd*() const { return get(); }
    FrameWnd* operator->() const { return get(); }

private:
    uint32_t handle_ = 0;
};

// What a frame lays out and updates. Tool and status bars are windows of their own; a dialog bar is a
// dialog. BarWindow() is the window placed at the edge.
class ControlBar {
public:
    ControlBar() = default;
    virtual ~ControlBar();
    ControlBar(const ControlBar&) = delete;
    ControlBar& operator=(const ControlBar&) = delete;
    virtual Window* BarWindow() = 0;
    const Window* BarWindow() const { return const_cast<ControlBar*>(this)->BarWindow(); }
    uint32_t GetBarStyle() const { return barStyle_; }
    void SetBarStyle(uint32_t style) { barStyle_ = style; }
    // Edges the bar may be docked to (CBRS_ALIGN_*).
    void EnableDocking(uint32_t align) { dockAlign_ = align; }
    uint32_t DockingAlignment() const { return dockAlign_; }
    FrameWnd* GetDockingFrame() const { return frame_; }
    bool IsHorizontal() const;

    // The size the bar asks for. stretch: it fills the frame's width (horz) or height; a dimension of
    // kSpanFrame spans the frame.
    virtual Size CalcFixedLayout(bool stretch, bool horz) = 0;
    // length -1 asks for the docked size; the base answers CalcFixedLayout(mode & LM_STRETCH, mode & LM_HORZ).
    virtual Size CalcDynamicLayout(int length, uint32_t mode);
    // One command-update pass over the bar's items with target as the command target.
    virtual void OnUpdateCmdUI(CommandTarget* target, bool disableIfNoHandler) = 0;

    // ---- Floating (only bars that allow docking) ----
    bool IsFloating() const { return floating_; }
    // Moves the bar into a small top-level window of its own at a screen point.
    bool Float(Point screen);
    // Docks a floating bar back to an edge (CBRS_ALIGN_*; 0: where it was).
    bool Dock(uint32_t align = 0);
    // The small window holding a floating bar (null when docked).
    Window* FloatingFrame() const;

    // The bar window's client area inside its borders (CBRS_BORDER_*).
    Rect InsideRect() const;

protected:
    // Registers the bar with the frame (after its window exists).
    void Attach(FrameWnd* frame);
    void Detach();
    void DrawBorders(DeviceContext& dc);
    // Dragging a bar by its free area floats it; the bar window forwards its mouse messages here.
    bool HandleDragMouse(uint32_t msg, Point client);
    FrameRef frame_;
    uint32_t barStyle_ = 0;
    uint32_t dockAlign_ = 0;
    bool floating_ = false;
    uint32_t dockedAlign_ = CBRS_ALIGN_TOP;
    std::unique_ptr<Window> mini_;
    bool dragging_ = false;
    Point dragStart_{};
};

// Buttons: a command id, or ID_SEPARATOR for a gap.
inline constexpr uint32_t TBBS_BUTTON = 0x0, TBBS_SEPARATOR = 0x1, TBBS_CHECKBOX = 0x2, TBBS_GROUP = 0x4,
                          TBBS_CHECKGROUP = 0x6, TBBS_PRESSED = 0x100, TBBS_CHECKED = 0x0400,
                          TBBS_INDETERMINATE = 0x0800, TBBS_DISABLED = 0x1000;

class ToolBar : public Window, public ControlBar {
public:
    ToolBar();
    ~ToolBar() override;
    bool Create(FrameWnd* frame, uint32_t style = WS_CHILD | WS_VISIBLE | CBRS_TOP, uint32_t id = AFX_IDW_TOOLBAR);
    // The image strip (each image imageSize wide) and the buttons; ids 0 are separators.
    bool LoadBitmap(const modules::Module* module, uint32_t bitmapId);
    bool SetBitmap(const Bitmap& strip);
    bool SetButtons(std::span<const uint32_t> ids);
    void SetSizes(Size button, Size image);
    int GetCount() const { return int(buttons_.size()); }
    uint32_t GetItemID(int index) const;
    int CommandToIndex(uint32_t id) const;
    Rect GetItemRect(int index) const;
    uint32_t GetButtonStyle(int index) const;
    void SetButtonStyle(int index, uint32_t style);
    ToolTipCtrl* GetToolTips() const { return tips_.get(); }

    Window* BarWindow() override { return this; }
    Size CalcFixedLayout(bool stretch, bool horz) override;
    void OnUpdateCmdUI(CommandTarget* target, bool disableIfNoHandler) override;
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Button {
        uint32_t id = 0;
        uint32_t style = 0;
        int image = -1;
    };
    int HitTest(Point client) const;
    void Paint();
    std::vector<Button> buttons_;
    Bitmap strip_;
    Size button_{23, 22};
    Size image_{16, 15};
    int pressed_ = -1;
    int hot_ = -1;
    std::unique_ptr<ToolTipCtrl> tips_;
};

// The tips of a bar that keeps a tip control (the tool bar above, and the program's own bars of buttons):
// the bar window's mouse messages go on to the tips (other messages and a missing or closed control are
// passed over). A bar whose one tool covers all its buttons gives `itemAt`, the button under a point of
// its client area (below 0: none), so that each button shows its own tip as the pointer moves across ...
void RelayBarMouse(ToolTipCtrl* tips, Window& bar, uint32_t msg, WPARAM wParam, LPARAM lParam,
                   const std::function<int(Point)>& itemAt = {});
// ... and a WM_NOTIFY's request for the tip text (TTN_NEEDTEXTW or TTN_NEEDTEXTA) is answered with the
// bar's text, cut to the request's 79 characters and a zero. False, with text not asked, for any other
// notice.
bool AnswerBarTip(LPARAM notice, const std::function<std::u16string()>& text);

// A bar made from a WS_CHILD dialog template; its controls' commands and notices go to the frame.
class DialogBar : public Dialog, public ControlBar {
public:
    DialogBar();
    ~DialogBar() override;
    bool Create(FrameWnd* frame, const modules::Module* module, uint32_t templateId, uint32_t barStyle, uint32_t id);
    Window* BarWindow() override { return this; }
    Size CalcFixedLayout(bool stretch, bool horz) override;
    // Dialog-bar controls follow the menu rule: a handler enables, none disables, an empty update
    // handler leaves the control as the program set it.
    void OnUpdateCmdUI(CommandTarget* target, bool disableIfNoHandler) override;
    // Enter and Escape do not end a bar.
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    Size size_{};
};

// Status bar panes: pane 0 stretches (the message pane); indicator panes show their text while the key
// is toggled on.
inline constexpr uint32_t SBPS_NORMAL = 0x0, SBPS_NOBORDERS = 0x100, SBPS_POPOUT = 0x200, SBPS_DISABLED = 0x4000,
                          SBPS_STRETCH = 0x8000;

class StatusBar : public Window, public ControlBar {
public:
    StatusBar();
    ~StatusBar() override;
    bool Create(FrameWnd* frame, uint32_t style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                uint32_t id = AFX_IDW_STATUS_BAR);
    // Pane ids: ID_SEPARATOR for the message pane; other ids take their text from the frame's resource
    // module (CAP, NUM, SCRL when it has none).
    bool SetIndicators(std::span<const uint32_t> ids);
    int GetCount() const { return int(panes_.size()); }
    bool SetPaneText(int index, std::u16string_view text, bool update = true);
    std::u16string GetPaneText(int index) const;
    uint32_t GetPaneStyle(int index) const;
    void SetPaneStyle(int index, uint32_t style);
    Rect GetItemRect(int index) const;
    int CommandToIndex(uint32_t id) const;

    Window* BarWindow() override { return this; }
    Size CalcFixedLayout(bool stretch, bool horz) override;
    void OnUpdateCmdUI(CommandTarget* target, bool disableIfNoHandler) override;
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Pane {
        uint32_t id = 0;
        uint32_t style = 0;
        std::u16string text;
        int width = 0;
    };
    void Paint();
    std::vector<Pane> panes_;
};

}  // namespace platform::gui
