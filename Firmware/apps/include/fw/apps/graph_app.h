// The Graph application (app type 2): an ordered list of graph pages, one current page shown and fed the
// window's input and notifications, the soft-key menus of the graph, and printing one or all pages.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/apps/graph_view.h"
#include "fw/ui/window.h"

namespace fw {

class RecordSink;

// Graph app menu commands beyond the page's own.
enum : uint16_t {
    kCommandNewGraphPage = 72,
    kCommandDeleteGraphPage = 74,
    kCommandPrint = 75,
    kCommandPrintAll = 76,
    kCommandFirstPage = 1200,
};
inline constexpr int kFixedGraphsItems = 9;

class GraphApp : public GuiWindow {
public:
    std::vector<GraphView*> pages;
    uint16_t currentIndex = 0;
    uint16_t fixedGraphsItems = 0;
    GraphView* current = nullptr;
    uint16_t rememberedIndex = 0;
    bool printAll = false;

    // Starts a print job on a window (current page only, or all pages). The application's print job runs
    // BeginPrint, PrintPage per page and EndPrint; until one is installed nothing is printed.
    static bool (*&PrintJob())(GuiWindow* window, bool currentOnly);

    GraphApp();
    ~GraphApp() override;

    bool OnCreate() override;
    bool OnActivate() override;
    bool OnDeactivate() override;
    void Draw() override;
    void OnIdle() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnKeyHeld(uint16_t key, uint16_t ms) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnKeyChord(uint16_t key, uint16_t a, uint16_t b) override;
    bool OnCommand(uint16_t id) override;
    bool OnPointerMove(int16_t x, int16_t y) override;
    bool OnRecordingStarted() override;
    bool OnRecordingStopped() override;
    void OnMeasurementsChanged(uint32_t what) override;
    bool OnMenuCommand(uint16_t id, bool value) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    void OnSamplingStarted() override;
    void OnSamplingStopped() override;
    void OnRunsChanged() override;
    void OnSensorAttached() override;
    void OnSensorDetached(uint32_t key) override;
    void GetNoteAnchor(DataNote** note, bool* isNew, int32_t* existing) override;
    void OnNoteRecorded(DataNote* note, int32_t kind) override;
    bool IsBusy() override;
    // A page showing the live spectrum: a save would close its panel.
    bool DefersSnapshot() override;
    void SetRect(const GuiRect& r) override;
    int BeginPrint(const GuiRect& r, bool currentOnly) override;
    bool PrintPage(int page) override;
    void EndPrint() override;

    // The app record of the experiment file: the current page's index, the page count and each page's
    // record (graph_state.cpp). Loading replaces every page; both leave the window unmodified.
    int SaveState(RecordSink& sink) override;
    int LoadState(RecordSink& sink) override;

    // The Graphs submenu (the F4 key's).
    GuiMenu* GraphsMenu();
    void RebuildGraphsMenu();

private:
    // Marks the window modified when the page handled an event; the answer passed on.
    bool Changed(bool handled) {
        MarkModified(handled);
        return handled;
    }
    GraphView* MakePage();
    void SelectPage(uint16_t index);
};

// Registers the Graph app's window class with the application core.
void RegisterGraphApp();

}  // namespace fw
