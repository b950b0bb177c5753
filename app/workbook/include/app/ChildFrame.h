// CChildFrame: the MDI child frame of a workbook window, with the workbook tool bar (eight buttons for the
// page's own commands, docked at the right edge) and the display tool bar that shows a display window's
// plug-in buttons along its top. It hands dropped files to its page, keeps the minimum size the hosted
// display asks for and marks the experiment changed when maximised or minimised.
#pragma once
#include <cstdint>
#include <memory>

#include "app/DisplayButtonSlots.h"
#include "base/WString.h"
#include "platform/gui/bars.h"
#include "platform/gui/docview.h"
#include "platform/gui/frame.h"
#include "platform/gui/tooltip.h"

class DisplayContainer;

inline constexpr uint32_t kWorkbookTemplate = 129;
inline constexpr uint32_t kWorkbookToolbarBitmap = 205;
inline constexpr uint32_t kDisplayBarTemplate = 104;
inline constexpr uint32_t kDisplayBarId = 5000;
inline constexpr int kDisplayBarHeight = 26;
inline constexpr int kWorkbookButtons = 8;
inline constexpr int kWorkbookFrameWidth = 475;
inline constexpr int kWorkbookFrameHeight = 375;

// The workbook tool bar's buttons: command and menu text.
struct WorkbookButton {
    uint32_t command;
    unsigned text;
};
extern const WorkbookButton kWorkbookButtonTable[kWorkbookButtons];

// The workbook tool bar: a floating bar that is hidden runs the page's command 32869.
class WorkBookToolbar : public platform::gui::ToolBar {
public:
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
};

// The display tool bar of a display window: a dialog bar (template 104, id 5000, 32767 x 26), hidden until
// the plug-in adds a button.
class DisplayContainerToolbar : public platform::gui::DialogBar {
public:
    // 0, or 2 when the bar cannot be made.
    int Create(platform::gui::FrameWnd* frame);
    int AddButton(const ToolBarButtonRecord& record, const WString& name);
    void Clear();
    platform::Size CalcFixedLayout(bool stretch, bool horz) override;
    platform::Size CalcDynamicLayout(int length, uint32_t mode) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    DisplayButtonSlots buttons;
    std::unique_ptr<platform::gui::ToolTipCtrl> tooltip;
};

class CChildFrame : public platform::gui::MDIChildWnd {
public:
    CChildFrame();
    ~CChildFrame() override;

    // ---- Fields, in order ----
    WorkBookToolbar workbookToolbar;
    uint8_t enableFlags[14] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int minTrackWidth = 20;
    int minTrackHeight = 20;
    DisplayContainerToolbar displayToolbar;
    uint32_t savedIdentity = 0;

    // The workbook frame whose active view is the page (null when none, or the main window is no MDI frame).
    static CChildFrame* FindWorkbookFrame(const DisplayContainer* page);
    DisplayContainer* GetPage() const;

    int EnableCommand(uint32_t command);
    int DisableCommand(uint32_t command);
    bool IsCommandEnabled(uint32_t command) const;
    void ShowWorkbookToolbar(bool show);
    void AppendWorkbookCommands(platform::gui::Menu& menu);
    int GetDisplayTypeIndex() const;
    static int GetDisplayBarHeight() { return kDisplayBarHeight; }
    void DropTextFile(const WString& path);
    void DropPictureFile(const WString& path);
    void DropMovieFile(const WString& path);

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

protected:
    bool CreateFrameWindow(const std::u16string& title, uint32_t style, const platform::Rect& rc,
                           platform::gui::Window* parent) override;

private:
    int OnCreate();
    void OnSize(int type, int cx, int cy);
    int ButtonIndex(uint32_t command) const;
};

// The workbook document template (129): CTarvoldDoc, CChildFrame, DisplayContainer. Owned by the caller.
platform::gui::DocTemplate* MakeWorkbookTemplate(const platform::modules::Module* module);
// Opens a new workbook document through the template (shown as asked), titled `title`; its page.
DisplayContainer* OpenWorkbookWindow(platform::gui::DocTemplate& workbookTemplate, const WString& title, bool visible);
