// Probeview: the application, its empty document, the frame with its commands, the category tree and
// the list of facts.
#pragma once
#include <memory>
#include <vector>

#include "platform/gui/bars.h"
#include "platform/gui/docview.h"
#include "platform/gui/splitter.h"
#include "platform/gui/treeview.h"
#include "platform/gui/winapp.h"
#include "probeview/Inspector.h"

namespace platform::gui {
class DeviceContext;
}

// Command numbers of the frame.
inline constexpr uint32_t ID_REFRESH = 32771, ID_DELETE_TEMP_FILES = 32772, ID_SAVE_SENSOR = 32773;
inline constexpr uint32_t ID_PREV_PANE = 0xE151;
inline constexpr uint32_t IDR_MAINFRAME = 128, IDD_ABOUTBOX = 100, IDS_APP_TITLE = 0xE000;

// The machine as the window layer adds to it: the screen's and the printers' information contexts.
class WindowedMachine : public probeview::Machine {
public:
    DeviceCaps Screen() override;
    std::vector<std::u16string> Printers() override;
    DeviceCaps Printer(std::u16string_view name) override;
};

class CProbeviewApp : public platform::gui::WinApp {
public:
    CProbeviewApp();
    static CProbeviewApp* Get();
    bool InitInstance() override;
    void SetArguments(std::vector<std::u16string> args) { args_ = std::move(args); }
    // Where the facts come from (the machine unless one was put in before InitInstance).
    probeview::Machine& GetMachine() { return *machine_; }
    void SetMachine(std::unique_ptr<probeview::Machine> machine) { machine_ = std::move(machine); }
    void OnAppAbout();

private:
    std::vector<std::u16string> args_;
    std::unique_ptr<probeview::Machine> machine_;
};

class CProbeviewView;

class CProbeviewDoc : public platform::gui::Document {
public:
    bool OnNewDocument() override;
    bool OnOpenDocument(std::u16string_view path) override;
    // Storing writes the report; a failure leaves the old report and tells why.
    bool OnSaveDocument(std::u16string_view path) override;
    CProbeviewView* RightView() const;
};

class CLeftView : public platform::gui::TreeViewPane {
public:
    CLeftView();
    void OnInitialUpdate() override;
    std::u16string GetSelectedText() const;
    // The node list behind the tree, in the order the nodes were appended.
    const std::vector<probeview::TreeNode>& Nodes() const { return nodes_; }
    platform::gui::HTREEITEM Item(size_t node) const { return items_[node]; }
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

private:
    void OnSelChanged();
    std::vector<probeview::TreeNode> nodes_;
    std::vector<platform::gui::HTREEITEM> items_;
};

class CProbeviewView : public platform::gui::ListViewPane {
public:
    CProbeviewView();
    void OnInitialUpdate() override;
    // Fills the list for the current category under a wait cursor.
    void Refresh();
    void WriteReport(probeview::FactSink& report, bool saveSensor);
    probeview::Inspector& Facts() { return *inspector_; }
    // What the list shows now (the last fill).
    const probeview::ListFacts& Shown() const { return shown_; }

private:
    std::unique_ptr<probeview::Inspector> inspector_;
    probeview::ListFacts shown_;
};

class CMainFrame : public platform::gui::FrameWnd {
public:
    CMainFrame();
    platform::gui::ToolBar m_wndToolBar;
    platform::gui::StatusBar m_wndStatusBar;
    platform::gui::SplitterWnd m_wndSplitter;
    int32_t m_saveSensor = 1;

    CLeftView* LeftView() const;
    CProbeviewView* RightView() const;
    void OnRefresh();
    void OnDeleteTempFiles();
    void OnSaveSensor() { m_saveSensor = m_saveSensor ? 0 : 1; }

protected:
    bool CreateFrameWindow(const std::u16string& title, uint32_t style, const platform::Rect& rc,
                           platform::gui::Window* parent) override;
    platform::gui::View* CreateView(platform::gui::CreateContext* ctx) override;

private:
    int OnCreate();
    void NextPane(bool forward);
};
