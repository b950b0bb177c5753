// CMainFrame: Veltrix's main window, an MDI frame. It owns the program's data manager and UI services, carries
// the main tool bar at the top and the experiment window at the left, drives acquisition from its two timers,
// finds or creates the tool windows by their template's document name, turns files dropped from the desktop
// into items of the active page, takes the in-program drag records over its client area, answers the family's
// bus messages and keeps its placement in the experiment's layout record. It is also what the data model asks
// of the shell (its host, timers, workbook shell, UI shell, experiment-file and option hosts).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ExperimentWindow.h"
#include "app/MainToolbar.h"
#include "app/ShellFrame.h"
#include "base/TaggedFile.h"
#include "base/WString.h"
#include "datamodel/UiShell.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/ShellHooks.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/frame.h"

namespace platform::ipc {
class Endpoint;
}
class DataManager;
class UiServicesImpl;
class PluginImageLists;
class DataStore;
class CChildFrame;
class Publisher;
class TreeView;

// Veltrix's number among the programs of the family (the answer to "QueryZarvoAppID").
inline constexpr uint32_t kVeltrixAppId = 0x3FA60001;
// The frame's resources: title, menu and accelerators.
inline constexpr uint32_t kMainFrameResource = 128;
// The service timer and its period.
inline constexpr uint32_t kServiceTimer = 5;
// The window list: items 1824 + n activate the n-th visible MDI child.
inline constexpr uint32_t kWindowListFirst = 1824;
inline constexpr uint32_t kWindowListLast = 1924;

class CMainFrame;

// The frame's drop target: every call goes to the frame it was registered for.
class DropTargetMainFrame : public platform::gui::DropTarget {
public:
    uint32_t OnDragEnter(platform::gui::Window* w, const platform::gui::DataObject& data, uint32_t keyState,
                         platform::Point pt) override;
    uint32_t OnDragOver(platform::gui::Window* w, const platform::gui::DataObject& data, uint32_t keyState,
                        platform::Point pt) override;
    void OnDragLeave(platform::gui::Window*) override {}
    uint32_t OnDragScroll(platform::gui::Window*, uint32_t, platform::Point) override { return 0; }
    uint32_t OnDropEx(platform::gui::Window* w, const platform::gui::DataObject& data, uint32_t effect,
                      uint32_t allowed, platform::Point pt) override;
    bool OnDrop(platform::gui::Window*, const platform::gui::DataObject&, uint32_t, platform::Point) override {
        return true;
    }
};

// What the export command needs of its dialog: the path and the data chosen (no data set: all of them).
struct ExportChoice {
    WString path;
    Publisher* publisher = nullptr;
    DataStore* dataSet = nullptr;
};

class CMainFrame : public platform::gui::MDIFrameWnd,
                   public DataManagerHost,
                   public TimerHost,
                   public WorkbookShell,
                   public UiShell,
                   public ExperimentFileHost,
                   public OptionHost,
                   public ShellFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // ---- Members, in the frame's order ----
    int dragKind = 0;
    DropTargetMainFrame dropTarget;
    int acquisitionTimerId = 1;
    ExperimentWindow experimentWindow;
    bool experimentWindowShown = true;
    MainToolbar toolbar;
    int windowOption = 2;
    // The data tree window (command 32827), made on first use.
    std::unique_ptr<::TreeView> treeView;

    // ---- Window ----
    bool PreCreateWindow(platform::gui::CreateParams& cs);
    bool LoadFrame(const platform::modules::Module* module, uint32_t resourceId,
                   uint32_t style = platform::gui::WS_OVERLAPPEDWINDOW | platform::gui::FWS_ADDTOTITLE,
                   platform::gui::Window* parent = nullptr, platform::gui::CreateContext* ctx = nullptr) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
    void OnClose() override;
    void OnTimer(uintptr_t id);
    void SetAcquisitionTimer(int mode, int monitorOnly);
    void OnDropFiles(platform::gui::HDROP drop);
    // The family's requests: the application number, and to the front (restored when minimised).
    uint32_t OnQueryAppId() const { return kVeltrixAppId; }
    int OnSetForeground();

    // ---- Layout record (tags 100 to 106) ----
    int SaveLayout(TaggedFile* file);
    int LoadLayout(TaggedFile* file);

    // ---- Tool windows (by their template's document name) ----
    platform::gui::FrameWnd* ShowCalculator(bool show);
    platform::gui::FrameWnd* ShowCurveFit(bool show);
    platform::gui::FrameWnd* ShowSetupWindow(bool show, bool onlyFind);
    platform::gui::View* ShowSignalGenerator(bool show);
    platform::gui::View* GetCurveFitView(int show);
    platform::gui::View* GetSetupView(int show);
    platform::gui::View* ShowCalculatorAt(platform::Rect* outRect, const platform::Point* position, int show);
    platform::gui::FrameWnd* FindSignalGeneratorFrame(bool activate);
    // The curve-fit frame when it exists (never made here).
    platform::gui::FrameWnd* FindCurveFitFrame() const { return FindToolFrame(u"Curve"); }

    // ---- MDI children ----
    // The next MDI child frame after `after` (the first for null) in the client's child order; owned windows
    // and windows that are not MDI children are skipped.
    platform::gui::MDIChildWnd* GetNextMDIChild(platform::gui::Window* after) const;
    bool IsActiveChildMaximized() override;
    void GetMDIClientArea(platform::Rect* out);
    void GetChildRectInClient(platform::gui::Window* window, platform::Rect* out);
    void SelectExperimentPage(WorkbookPage* page);
    // Shows or hides the experiment window bar; tool-bar button 0 follows.
    void ShowExperimentWindow(bool show);
    int QueryExperimentFrame();

    // ---- Drag and drop of the program's drag record ----
    uint32_t OnDragOver(const platform::gui::DataObject& data, uint32_t keyState, platform::Point client);
    uint32_t OnDropRecord(const platform::gui::DataObject& data, uint32_t effect, platform::Point client);

    // ---- Commands (MainFrameCommands.cpp) ----
    // Saves what the view shows as a bitmap file; 0, or -1 when it could not be written (reported).
    int SaveViewAsBitmap(platform::gui::Window* view);
    // The export of command 32815 once its dialog answered.
    void ExportData(const ExportChoice& choice);
    // The dialogs of subsystem 7 that the commands open; unset, the command does nothing.
    std::function<bool(ExportChoice&)> exportDialog;
    std::function<bool(bool flags[8])> activityOptionsDialog;

    // The application's bus endpoint answers here (also used by tests).
    int64_t OnBusMessage(uint32_t id, uint64_t wParam, int64_t lParam);

    // ---- DataManagerHost ----
    void SetClockMode(int mode) override;
    void SetClockTime(double seconds) override;
    void SetClockMonitor(const WString& displayName) override;
    void ShowRunState(int runState) override;
    void RecalcToolbarLayout() override;
    void RedrawToolbar() override;
    void ShowSetupWindow(bool show) override { ShowSetupWindow(show, false); }
    void BringSetupWindowBack() override;
    void CreateToolWindowsHidden() override;
    // The experiment is closed: its workbook and display windows go for good.
    void CloseChildWindows() override;
    void SetMainTitle(const WString& experimentPath) override;

    // ---- TimerHost ----
    void StartTimer(int id, uint32_t periodMs) override;
    void KillTimer(int id) override;

    // ---- WorkbookShell ----
    bool HasMainWindow() override { return IsWindow(); }
    bool IsMainFrame() override { return true; }
    void SetMainWindowTitle(const WString& title) override;
    WorkbookPage* OpenWorkbookDocument(const WString& title, bool visible) override;
    int MakeUniqueDisplayTitle(WorkbookPage* page, const WString* classId, int displayId) override;
    bool HasWorkbookFrame(WorkbookPage* page) override;
    void MoveWorkbookFrame(WorkbookPage* page, int x, int y, int width, int height) override;
    bool IsWorkbookFrameMaximized(WorkbookPage* page) override;
    void RestoreMaximizedFrames(WorkbookPage* page) override;
    void ActivateWorkbookFrame(WorkbookPage* page) override;
    platform::Rect GetMDIClientArea() override;
    void HideExperimentBar() override;
    bool ExperimentBarShown() override { return experimentWindowShown; }
    platform::Rect ShowCalculatorAt(int x, int y) override;
    Calculation* NewCalculatorCalculation() override;
    void ActivateCalculator() override { ShowCalculator(true); }
    void PlaceSetupWindow(bool show) override;
    bool PrintSetupView() override { return false; }
    bool SignalGeneratorOnRunStarted() override;
    bool SignalGeneratorOnRunStopped() override;
    bool SignalGeneratorSetOutputValue(double value) override;
    void SignalGeneratorOnBoxConnected() override;

    // ---- UiShell ----
    platform::gui::Window* GetMainWindow() override { return this; }
    bool IsMdiMainFrame() override { return true; }
    HelpWindowFrameBase* FindHelpFrame() override;
    platform::gui::Window* GetMdiClient() override { return MDIClient(); }
    void OpenHelpDocument(const WString& title) override;
    int ExperimentBarHeight() override;
    bool WinHelp(const WString& helpFile, uint32_t command, uintptr_t data) override;

    // ---- ExperimentFileHost ----
    bool AskSaveName(WString& path) override;
    bool AskOpenName(WString& path) override;
    void AddRecentFile(const WString& path) override;
    void RestartServiceTimer() override;
    int CountPageItems(WorkbookPage* page) override;
    bool SavePage(WorkbookPage* page, TaggedFile* item, int* result) override;
    int LoadPage(TaggedFile* item) override;
    bool SaveWindowLayouts(TaggedFile* layouts, int* result) override;
    bool LoadWindowLayouts(TaggedFile* layouts, int* result) override;
    // The importers of datalogger experiments and hand-off files (MainFrameImport.cpp).
    bool CheckImportedFile(int kind, const WString& path, WString& problem) override;
    int ImportOstroFile(const WString& path) override;
    int ImportQuickdeckFile(const WString& path) override;
    int ImportLegacyTextExperiment(const WString& path) override;
    bool SaveSignalGenerator(TaggedFile* item) override;
    bool LoadSignalGenerator(TaggedFile* item) override;

    // ---- OptionHost ----
    bool GetToolbarGroups(bool flags[8]) override;
    void SetToolbarGroups(const bool flags[8]) override;
    bool HasExperimentWindow() override { return true; }
    bool GetMessageSwitch(int kind) override;
    void SetMessageSwitch(int kind, bool on) override;
    void ShowExperimentBar(bool show) override { ShowExperimentWindow(show); }
    bool ChooseOptionSet(WString& path) override;
    bool RunPreferences(DataManagerOptions& options, WString& optionSetPath) override;

    // ---- ShellFrame ----
    platform::gui::MDIFrameWnd* GetShellFrameWindow() override { return this; }
    void SetSetupViewRunState(int running) override;
    int ShownExperimentWindowWidth() override;

    // The data manager and UI services this frame made (null before OnCreate).
    DataManager* GetDataManager() const { return dataManager_.get(); }
    UiServicesImpl* GetUi() const { return ui_.get(); }
    // The process-wide flag set when the main frame starts closing (workbook documents then close quietly).
    static bool IsClosing();

protected:
    bool CreateFrameWindow(const std::u16string& title, uint32_t style, const platform::Rect& rc,
                           platform::gui::Window* parent) override;

private:
    int OnCreate();
    void RegisterCommands();
    void RegisterAppCommands();
    platform::gui::MDIChildWnd* FindToolFrame(const char16_t* docName) const;
    // The active MDI child when it is a workbook frame with a page (null otherwise).
    CChildFrame* ActiveWorkbookFrame() const;
    platform::gui::MDIChildWnd* OpenToolWindow(const char16_t* docName, unsigned titleId);
    void ActivateToolFrame(platform::gui::MDIChildWnd* frame, bool setupWindow);
    platform::gui::FrameWnd* ShowToolFrame(const char16_t* docName, unsigned titleId, bool show);
    void BringBackOverMain(platform::gui::Window* frame);
    void UpdateWindowList(platform::gui::CmdUI& ui);
    void OnInitMenu(const platform::gui::Menu& menu);
    bool OnHelp();
    static std::u16string ExperimentFolder(bool save);
    bool RunActive() const;

    std::unique_ptr<UiServicesImpl> ui_;
    // The window layouts' style options (fields 6, 7, 8), kept as the experiment file had them.
    int32_t layoutStyleOptions_[3] = {2, 1, 1};
    // The window layouts' records of windows not laid out here (tag, bytes as read), written back on saving.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> keptLayoutRecords_;
    std::unique_ptr<DataManager> dataManager_;
    std::unique_ptr<PluginImageLists> imageLists_;
};

// The n-th file name of a data-set export: "%s%s_%d.%s" from folder (with its separator), file name,
// n and extension.
WString ExportFileName(const WString& path, int n);
// What a dropped file becomes, by its file name (not the folders above it): bit 1 picture, bit 2 movie,
// bit 4 text.
int DroppedFileKinds(const WString& path);
