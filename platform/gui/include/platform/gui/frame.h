// Frame windows: a top-level frame with a menu bar, accelerators, docked control bars and one view (SDI),
// an MDI frame whose client area holds child frames, and the MDI child frames, which draw their own
// caption (title, active or not, minimise, maximise/restore, close) and move and resize by it.
// Commands reaching a frame go to its active view first (an MDI frame asks its active child first),
// then to the frame, then to the application.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"

namespace platform::gui {

class ControlBar;
class Document;
class DocTemplate;
class View;
struct Msg;

inline constexpr uint32_t FWS_ADDTOTITLE = 0x8000, FWS_PREFIXTITLE = 0x4000, FWS_SNAPTOBARS = 0x2000;
inline constexpr uint32_t WM_MDICREATE = 0x0220, WM_MDIDESTROY = 0x0221, WM_MDIACTIVATE = 0x0222,
                          WM_MDIRESTORE = 0x0223, WM_MDINEXT = 0x0224, WM_MDIMAXIMIZE = 0x0225, WM_MDITILE = 0x0226,
                          WM_MDICASCADE = 0x0227, WM_MDIICONARRANGE = 0x0228, WM_MDIGETACTIVE = 0x0229,
                          WM_MDISETMENU = 0x0230, WM_SETMESSAGESTRING = 0x0362;
inline constexpr uint32_t MDITILE_VERTICAL = 0x0, MDITILE_HORIZONTAL = 0x1, MDITILE_SKIPDISABLED = 0x2;

// What a frame made by a document template is told about its document and view.
struct CreateContext {
    Document* document = nullptr;
    DocTemplate* docTemplate = nullptr;
    // Makes the frame's view (a View subclass); null leaves the frame without one.
    std::function<View*()> newView;
};

class FrameWnd : public Window, public CommandTarget {
public:
    FrameWnd();
    ~FrameWnd() override;

    // Creates the frame from resource id of module: title (the string's text before the first "\n"),
    // menu bar and accelerators of the same number. With ctx the view is made too.
    virtual bool LoadFrame(const modules::Module* module, uint32_t resourceId,
                           uint32_t style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, Window* parent = nullptr,
                           CreateContext* ctx = nullptr);
    const modules::Module* ResourceModule() const { return module_; }
    uint32_t ResourceId() const { return resourceId_; }
    uint32_t FrameStyle() const { return frameStyle_; }

    // ---- Menu bar and accelerators ----
    Menu GetMenu() const { return menu_; }
    // Shows another menu in the bar (null: none); answers the previous one.
    Menu SetMenu(const Menu& menu);
    void DrawMenuBar();
    // The menu bar's strip in client coordinates (empty without a menu or inside an MDI child).
    Rect MenuBarRect() const;
    Rect MenuBarItemRect(int index) const;
    // Opens the bar's popup at index as a click would (runs a tracked menu).
    void OpenMenuBarPopup(int index);
    AcceleratorTable& Accelerators() { return accel_; }

    // ---- Bars and layout ----
    void AddControlBar(ControlBar* bar);
    void RemoveControlBar(ControlBar* bar);
    ControlBar* GetControlBar(uint32_t id) const;
    const std::vector<ControlBar*>& ControlBars() const { return bars_; }
    void ShowControlBar(ControlBar* bar, bool show, bool delay = false);
    // Places the menu bar, the docked bars (in the order they were added, each at its edge, spanning sizes
    // of kSpanFrame stretched) and the pane (the view or the MDI client) in what is left.
    virtual void RecalcLayout(bool notify = true);
    // The client area without caption and borders (MDI children) and without the menu bar.
    virtual Rect GetInsideRect() const;
    // What is left for the pane after the bars.
    Rect GetPaneRect() const { return paneRect_; }
    // The child that fills the pane (AFX_IDW_PANE_FIRST).
    Window* GetPane() const;

    // ---- Views and documents ----
    View* GetActiveView() const;
    void SetActiveView(View* view, bool notify = true);
    virtual Document* GetActiveDocument();
    // This frame, or an MDI frame's active child.
    virtual FrameWnd* GetActiveFrame() { return this; }
    // The document's first view shows (OnInitialUpdate for every view of the frame).
    void InitialUpdateFrame(Document* doc, bool makeVisible);

    // ---- Title ----
    void SetTitle(std::u16string_view title) { title_ = title; }
    const std::u16string& GetTitle() const { return title_; }
    // "Doc - App" with FWS_ADDTOTITLE and a document, else the frame's title.
    virtual void OnUpdateFrameTitle(bool addToTitle);

    // ---- Status messages ----
    // The status bar's pane 0 text, if the frame has a status bar.
    void SetMessageText(std::u16string_view text);
    // The text of command id's string up to "\n" (the status message), empty when none.
    std::u16string GetMessageString(uint32_t id) const;
    // The text after "\n" (the tool-bar tip), empty when none.
    std::u16string GetTipText(uint32_t id) const;
    // "Ready" (or the resource module's idle message).
    std::u16string IdleMessage() const;

    // ---- Command updates ----
    // Runs the update pass for every bar (and, for an MDI frame, the active child's bars).
    virtual void OnIdleUpdateCmdUI(bool disableIfNoHandler = true);
    // Runs the update pass over a popup's items (the frame does it when a popup opens).
    void UpdatePopupMenu(const Menu& popup);
    // Greys items without a command handler when their popup opens (on by default).
    bool autoMenuEnable = true;

    // The frame deletes itself once its window is gone (frames made by templates).
    void SetAutoDelete(bool on) { autoDelete_ = on; }

    // Accelerators and other keys before dispatch; answers true when used.
    virtual bool PreTranslateMessage(Msg& msg);
    bool OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) override;
    // Closing: asks the document (save-modified) before the frame goes.
    virtual void OnClose();
    // Whether this frame may close now (its document asks to save when this is its last frame).
    virtual bool CanCloseFrame();
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    // Makes the window itself (children: in parent's client coordinates).
    virtual bool CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect& rc, Window* parent);
    virtual View* CreateView(CreateContext* ctx);
    void PaintMenuBar(DeviceContext& dc);
    int MenuBarHit(Point client) const;
    virtual void PaintFrame(DeviceContext& dc);

    const modules::Module* module_ = nullptr;
    uint32_t resourceId_ = 0;
    uint32_t frameStyle_ = 0;
    Menu menu_;
    AcceleratorTable accel_;
    std::u16string title_;
    std::vector<ControlBar*> bars_;
    uint32_t activeView_ = 0;  // handle
    Rect paneRect_{};
    int menuHot_ = -1;
    bool inLayout_ = false;
    Document* frameDoc_ = nullptr;  // the document of a frame made by a template
    bool autoDelete_ = false;
};

// The MDI client: the area of an MDI frame that holds the child frames. Children are in z-order; the
// top one is the active child.
class MDIChildWnd;
class MDIFrameWnd : public FrameWnd {
public:
    MDIFrameWnd();
    ~MDIFrameWnd() override;
    Window* MDIClient() const;
    MDIChildWnd* MDIGetActive(bool* maximized = nullptr) const;
    void MDIActivate(Window* child);
    void MDIMaximize(Window* child);
    void MDIRestore(Window* child);
    void MDINext();
    void MDICascade();
    void MDITile(uint32_t how = MDITILE_HORIZONTAL);
    // The smallest window tiling gives, besides each window's own minimum (0 x 0 unless set).
    void SetTileFloor(Size floor) { tileFloor_ = floor; }
    void MDIIconArrange();
    // Child frames in z-order (top first).
    std::vector<MDIChildWnd*> Children() const;
    // The frame's own menu (shown when no child has one).
    Menu DefaultMenu() const { return defaultMenu_; }
    FrameWnd* GetActiveFrame() override;
    Document* GetActiveDocument() override;
    void OnUpdateFrameTitle(bool addToTitle) override;
    void OnIdleUpdateCmdUI(bool disableIfNoHandler = true) override;
    bool OnCmdMsg(uint32_t id, int code, CmdUI* ui, Window* sender) override;
    bool PreTranslateMessage(Msg& msg) override;
    void RecalcLayout(bool notify = true) override;
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    // The menu bar of a maximised child shows its buttons at the right end.
    Rect ChildButtonRect(int which) const;  // 0 minimise, 1 restore, 2 close

protected:
    bool CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect& rc, Window* parent) override;
    void PaintFrame(DeviceContext& dc) override;
    friend class MDIChildWnd;
    void ChildActivated(MDIChildWnd* child);
    void ChildGone(MDIChildWnd* child);
    void ChildHidden(MDIChildWnd* child);
    // The first visible child in z-order other than after (minimised ones skipped when asked).
    MDIChildWnd* NextVisibleChild(MDIChildWnd* after, bool skipIcons) const;
    // Where a new child of that size comes up: one caption step below and right of the child made last
    // (while it is still there, shown and neither minimised nor maximised), back at the top left when it
    // would leave the client area.
    Point NextChildOrigin(Size size) const;
    Menu defaultMenu_;
    Size tileFloor_{};
    class Client;
    Client* client_ = nullptr;
    uint32_t lastChild_ = 0;  // the child made last
};

class MDIChildWnd : public FrameWnd {
public:
    MDIChildWnd();
    ~MDIChildWnd() override;
    // parent: the MDI frame. Default place (0, 0) and size 475 x 375 in the MDI client.
    bool LoadFrame(const modules::Module* module, uint32_t resourceId,
                   uint32_t style = WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, Window* parent = nullptr,
                   CreateContext* ctx = nullptr) override;
    MDIFrameWnd* GetMDIFrame() const { return mdiFrame_; }
    void MDIActivate();
    void MDIMaximize();
    void MDIRestore();
    void MDIDestroy();
    bool IsActiveChild() const { return active_; }
    // The menu shown in the frame's bar while this child is active (its template's menu).
    Menu SharedMenu() const { return shared_; }
    void SetSharedMenu(const Menu& m) { shared_ = m; }

    // Caption and border geometry (client coordinates of the child).
    Rect CaptionRect() const;
    // Buttons in the caption: 0 minimise, 1 maximise/restore, 2 close; empty when the style has none.
    Rect CaptionButtonRect(int which) const;
    int BorderWidth() const;
    int CaptionHeight() const;
    Rect GetInsideRect() const override;

    void OnUpdateFrameTitle(bool addToTitle) override;
    bool CanCloseFrame() override;
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    bool CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect& rc, Window* parent) override;
    void PaintFrame(DeviceContext& dc) override;
    friend class MDIFrameWnd;
    void SetActiveState(bool active);
    bool MouseDown(Point p);
    void MouseMove(Point p);
    void MouseUp(Point p);
    MDIFrameWnd* mdiFrame_ = nullptr;
    Menu shared_;
    bool active_ = false;
    // Moving and sizing by the mouse: 0 none, 1 moving, else the edges (1 left, 2 top, 4 right, 8 bottom) << 1.
    int track_ = 0;
    Point trackStart_{};
    Rect trackRect_{};
    int pressedButton_ = -1;
};

// Brings a top-level window to the front, restored and activated (the family's set-foreground request).
bool SetForegroundWindow(Window* w);

}  // namespace platform::gui
