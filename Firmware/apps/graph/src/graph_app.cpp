// The Graph application: pages, soft-key menus, forwarding to the current page, printing.
#include "fw/apps/graph_app.h"

#include <algorithm>
#include <memory>

#include "fw/apps/output_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/calculation.h"
#include "fw/platform/event_queue.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/calculator_app.h"
#include "fw/ui/menu.h"
#include "fw/ui/print_job.h"

namespace fw {

namespace {

// One menu entry as constant data. The text is kept as an id and looked up in BuildMenu, so the
// tables can be constexpr and the wording is fetched when the menu is made.
struct MenuRow {
    uint16_t id;
    unsigned text;
    uint16_t icon;
    uint16_t flags;
};

// Local names for the menu's flag bits; they combine with |, as in the last Tools row.
constexpr uint16_t kRadio = kItemCheckStyle, kHidden = kItemDisabled;

// OnMenuCommand passes ids below kCommandNewGraphPage on to the current page, so a new tool's id
// has to stay below that value to arrive there.
constexpr MenuRow kToolsRows[] = {
    {26, texts::kTextSmartTool, 1003, kRadio},
    {25, texts::kTextDeltaTool, 1005, kRadio},
    {24, texts::kTextSlopeTool, 1004, kRadio},
    {23, texts::kTextStatistics, 1008, kRadio},
    {22, texts::kTextLinearFit, 1006, kRadio},
    {27, texts::kTextAreaTool, 1056, kRadio},
    {28, texts::kTextDerivative, 1069, kRadio},
    {29, texts::kTextTrigger, 1073, kRadio},
    {63, texts::kTextZoom, 1111, kRadio},
    {67, texts::kTextCoordinateMarker, 1116, kRadio},
    {57, texts::kTextSwapCursors, 1052, kHidden},
    {58, texts::kTextTriggerSettings94, 0, kHidden},
    {62, texts::kTextSpectrumAnalysisConfig, 35768, kHidden},
    {65, texts::kTextCreateCalculationFromLinear, 1019, kHidden},
    {64, texts::kTextToggleActiveData, 1112, 0},
    {66, texts::kTextPowerAmpConfig, 0, kRadio | kHidden},
};

// The numbered rows go to the page, the kCommand rows are carried out by GraphApp itself. OnCreate
// counts this table as the fixed part of the menu; the page list is added behind it.
constexpr MenuRow kGraphsRows[] = {
    {60, texts::kTextDataCursor, 1009, kRadio | kItemChecked},
    {61, texts::kTextConnectedLines, 1041, kRadio | kItemChecked},
    {59, texts::kTextScopeMode, 1078, kRadio | kItemChecked},
    {19, texts::kTextTwoMeasurements, 1012, 0},
    {20, texts::kTextTwoRuns, 1011, kRadio},
    {21, texts::kTextTwoGraphs, 1010, 0},
    {kCommandNewGraphPage, texts::kTextNewGraphPage, 0, 0},
    {kCommandPrint, texts::kTextPrint, 0, 0},
    {kCommandPrintAll, texts::kTextPrintAll, 0, 0},
};

GuiMenu* BuildMenu(const MenuRow* rows, size_t count) {
    auto* m = new GuiMenu;
    for (size_t i = 0; i < count; ++i) {
        m->AddItem(rows[i].id, GetUiText(rows[i].text), rows[i].icon);
        // AddItem takes no flags here, so they are written to the entry it has just appended.
        m->items.back().flags = rows[i].flags;
    }
    return m;
}

// Stands in until RegisterGraphApp installs the real job, so the pointer can be called without a
// null test.
bool NoPrintJob(GuiWindow*, bool) { return false; }

}  // namespace

// Returns a reference to the static pointer, which lets the same function serve for calling the
// job and for replacing it by assignment.
bool (*&GraphApp::PrintJob())(GuiWindow*, bool) {
    static bool (*job)(GuiWindow*, bool) = NoPrintJob;
    return job;
}

GraphApp::GraphApp() { visible = 1; }

// The pages are owned through raw pointers and deleted here, while the window base they were
// attached to still exists.
GraphApp::~GraphApp() {
    for (GraphView* p : pages) delete p;
    pages.clear();
    current = nullptr;
}

GraphView* GraphApp::MakePage() {
    auto* page = new GraphView(true);
    // The number is taken before the page is added, so the first page is number 1.
    page->name.Format(GetUiText(texts::kTextGraph81), int(pages.size() + 1));
    pages.push_back(page);
    page->Attach(this);
    return page;
}

bool GraphApp::OnCreate() {
    menu = new GuiMenu;
    menu->AddItem(54, GetUiText(texts::kTextAutoScale));
    menu->AddItem(55, GetUiText(texts::kTextScaleMove));
    menu->AddSubmenu(18, GetUiText(texts::kTextTools), BuildMenu(kToolsRows, std::size(kToolsRows)));
    menu->AddSubmenu(56, GetUiText(texts::kTextGraphs), BuildMenu(kGraphsRows, std::size(kGraphsRows)));
    // Counted while the menu holds only the table's rows; RebuildGraphsMenu cuts back to this
    // length, so it must be set before the first rebuild.
    fixedGraphsItems = uint16_t(GraphsMenu()->GetCount());
    current = MakePage();
    currentIndex = rememberedIndex = 0;
    RebuildGraphsMenu();
    return true;
}

GuiMenu* GraphApp::GraphsMenu() { return menu ? menu->FindSubmenu(56) : nullptr; }

// Everything after the fixed rows is removed and built again. A single page needs neither a delete
// entry nor a page list; from two pages on, each page gets the id kCommandFirstPage plus its
// index, which OnMenuCommand turns back into the index.
void GraphApp::RebuildGraphsMenu() {
    GuiMenu* g = GraphsMenu();
    if (!g) return;
    while (g->GetCount() > fixedGraphsItems) g->RemoveItemAt(g->GetCount() - 1);
    if (pages.size() < 2) return;
    g->AddItem(kCommandDeleteGraphPage, GetUiText(texts::kTextDeleteGraphPage));
    for (size_t i = 0; i < pages.size(); ++i) {
        g->AddItem(uint16_t(kCommandFirstPage + i), pages[i]->name.c_str());
        if (i == currentIndex) g->items.back().flags |= kItemChecked;
    }
}

// The index is not checked here, so callers must pass one below pages.size(). It also overwrites
// rememberedIndex, which is why PrintPage does not use it.
void GraphApp::SelectPage(uint16_t index) {
    currentIndex = rememberedIndex = index;
    current = pages[index];
}

bool GraphApp::OnMenuCommand(uint16_t id, bool value) {
    // The power-amplifier panel, which the Output app's "Graph" key asks for too.
    if (id == OutputApp::kGraphAmplifierPanel && current) {
        // Handled ahead of the id range test, and reported as handled whatever the panel did with
        // it.
        current->OnPowerAmpCommand(value);
        return true;
    }
    if (id < kCommandNewGraphPage) {
        if (!current) return false;
        const bool handled = current->OnCommand(id, value ? 1 : 0);
        MarkModified(handled);
        return handled;
    }
    switch (id) {
        case kCommandNewGraphPage: {
            // Runs while current still points at the old page, so that page's interaction ends
            // before the new one takes over.
            OnDeactivate();
            GraphView* page = MakePage();
            SelectPage(uint16_t(pages.size() - 1));
            current = page;
            SetModified(true);
            break;
        }
        case kCommandDeleteGraphPage: {
            // The last page cannot be deleted, so there is a page for SelectPage to show
            // afterwards.
            if (pages.size() < 2 || currentIndex >= pages.size()) return false;
            // Must come before the delete, since it works through current, which is the page about
            // to go.
            OnDeactivate();
            delete pages[currentIndex];
            pages.erase(pages.begin() + currentIndex);
            // The page that moves up into the gap is shown, or the new last one: deleting index 2
            // of three pages selects 1, deleting index 0 selects 0.
            SelectPage(uint16_t(std::min<size_t>(currentIndex, pages.size() - 1)));
            // The remaining pages lay their label controls out again (the deleted page took its own away).
            current->UpdateLabels();
            SetModified(true);
            break;
        }
        case kCommandPrint:
        case kCommandPrintAll: PrintJob()(this, id == kCommandPrint); break;
        default:
            // With three pages the accepted ids run from kCommandFirstPage to kCommandFirstPage +
            // 2; others are refused before the current page is disturbed.
            if (id < kCommandFirstPage || size_t(id - kCommandFirstPage) >= pages.size()) return false;
            OnDeactivate();
            SelectPage(uint16_t(id - kCommandFirstPage));
            SetModified(true);
            break;
    }
    // Each command that leaves the switch by break ends here: the menu's check mark follows the
    // selection, then the page is activated and drawn. After printing this also puts the page back
    // on the screen.
    RebuildGraphsMenu();
    GraphApp::OnActivate();
    GraphApp::Draw();
    return true;
}

bool GraphApp::OnActivate() {
    App().SetSoftKeyMenu(menu);
    // Both sensor handlers are run to catch up with changes made while another window was shown.
    // Detaching goes first, so the pages' sources are validated before new ones are ensured.
    GraphApp::OnSensorDetached(0);
    GraphApp::OnSensorAttached();
    if (current) {
        current->UpdateLabels();
        current->OnActivate();
        current->UpdateMenuState();
        // The generator may have been set elsewhere in the meantime, so the forms are filled from
        // it again.
        current->FillPowerAmpForms();
    }
    return true;
}

bool GraphApp::OnDeactivate() {
    if (!current) return true;
    // A move, scale, zoom or drag ends with the page.
    if (current->interactionMode) current->SetInteractionMode(0, true);
    current->OnDeactivate();
    return true;
}

void GraphApp::Draw() {
    if (!current) return;
    current->Refresh();
    current->DrawPanel();
}

void GraphApp::OnIdle() {
    if (current) current->OnIdle();
}

// Input goes to the current page; an event the page handles changes it, so the window is marked modified.
bool GraphApp::OnKeyDown(uint16_t key, uint16_t repeat) {
    if (!current) return false;
    // The spectrometer panel is the page's input while it is open: an arrow or Enter gives its tabs back the
    // focus that an idle time-out's Esc took from the window, rather than going nowhere.
    const bool panelKey = key >= kKeyLeft && key <= kKeyEnter;
    if (panelKey && current->panelKind == 1 && !current->interactionMode && !current->FocusedControl() &&
        current->SpectroTabs())
        SetFocus(GraphView::kSpectroTabs);
    // A key the page does not claim goes to the focused control first.
    if (!current->ClaimsKeyDown(key) && GuiWindow::OnKeyDown(key, repeat)) return true;
    return Changed(current->OnKeyDown(key, repeat));
}

bool GraphApp::OnKeyUp(uint16_t key) {
    if (!current) return false;
    // Over a focused control the page still takes Enter to finish a zoom or a note move.
    if (current->FocusedControl() && current->ClaimsKeyUp(key)) return Changed(true);
    return Changed(current->OnKeyUp(key)) || GuiWindow::OnKeyUp(key);
}

// Here the page is asked first and the focused control second, the reverse of an unclaimed key in
// OnKeyDown.
bool GraphApp::OnKeyHeld(uint16_t key, uint16_t ms) {
    if (!current) return false;
    return Changed(current->OnKeyHeld(key, ms)) || GuiWindow::OnKeyHeld(key, ms);
}

bool GraphApp::OnChar(char16_t ch, bool replace) {
    if (current && Changed(current->OnChar(ch, replace))) return true;
    return GuiWindow::OnChar(ch, replace);
}

// A chord is passed on without Changed(), so it does not mark the window modified.
bool GraphApp::OnKeyChord(uint16_t key, uint16_t a, uint16_t b) { return current && current->OnKeyChord(key, a, b); }

// Control ids carry the page's labelIdOffset; subtracting it gives the page the number it works
// with.
bool GraphApp::OnCommand(uint16_t id) {
    if (!current) return false;
    return Changed(current->OnControlCommand(uint16_t(id - current->labelIdOffset)));
}

bool GraphApp::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    if (!current) return false;
    return Changed(current->OnPointerDown(x, y, flag)) || GuiWindow::OnPointerDown(x, y, flag);
}

// Moving does not go through Changed(); pressing and releasing do, so the pointer passing over the
// page leaves the document unmodified.
bool GraphApp::OnPointerMove(int16_t x, int16_t y) {
    if (!current) return false;
    return current->OnPointerMove(x, y, 0) || GuiWindow::OnPointerMove(x, y);
}

bool GraphApp::OnPointerUp(int16_t x, int16_t y) {
    if (!current) return false;
    return Changed(current->OnPointerUp(x, y)) || GuiWindow::OnPointerUp(x, y);
}

bool GraphApp::OnRecordingStarted() {
    // Only a page in scope mode has a sweep to restart; other pages ignore the start of a
    // recording.
    if (current && current->scopeMode) current->RestartSweep();
    return true;
}

bool GraphApp::OnRecordingStopped() {
    if (current && current->scopeMode) current->HoldSweepFlush();
    return true;
}

void GraphApp::OnMeasurementsChanged(uint32_t) {
    if (current) current->ResumePlotting(true);
}

void GraphApp::OnSamplingStarted() {
    if (current) current->OnSamplingStarted();
}

void GraphApp::OnSamplingStopped() {
    if (!current) return;
    current->OnSamplingStopped();
    SetModified(true);
}

// Every page is validated, not just the shown one, because hidden pages refer to runs as well.
void GraphApp::OnRunsChanged() {
    for (GraphView* p : pages) p->ValidateSources();
}

void GraphApp::OnSensorAttached() {
    for (GraphView* p : pages) p->EnsureSources();
    // A spectrometer the shown page did not know of opens its panel.
    if (current && CurrentWindow() == this) {
        current->CheckSpectrometer(true);
        current->UpdateMenuState();
    }
}

void GraphApp::OnSensorDetached(uint32_t) {
    for (GraphView* p : pages) {
        p->CheckSpectrometer(false);
        p->ValidateSources();
    }
}

// Each out pointer may be null. A note made by the page gives isNew true and existing 0, a note
// found gives false and 1, and no note gives false and 0.
void GraphApp::GetNoteAnchor(DataNote** note, bool* isNew, int32_t* existing) {
    bool made = false;
    if (current)
        current->GetNoteAnchor(note, &made);
    else if (note)
        *note = nullptr;
    if (isNew) *isNew = made;
    if (existing) *existing = note && *note && !made;
}

void GraphApp::OnNoteRecorded(DataNote* note, int32_t kind) {
    if (current) current->OnNoteRecorded(note, kind);
}

bool GraphApp::IsBusy() { return current && current->IsBusy(); }

// A spectrometer panel on any page counts, even when that page is not the one shown.
bool GraphApp::DefersSnapshot() {
    return std::any_of(pages.begin(), pages.end(), [](const GraphView* p) { return p->panelKind == 1; });
}

// The layers belong to the old size, so they are destroyed before each page is laid out in the new
// client area.
void GraphApp::SetRect(const GuiRect& r) {
    GuiWindow::SetRect(r);
    canvas.ResetClip();
    for (GraphView* p : pages) {
        p->DestroyLayers();
        p->Layout(GetClientRect());
    }
}

// Moves the window to the print area and returns the number of pages to print. The index is saved
// first so that EndPrint can return to the page the user was on.
int GraphApp::BeginPrint(const GuiRect& r, bool currentOnly) {
    printing = 1;
    rememberedIndex = currentIndex;
    SetRect(r);
    printAll = !currentOnly;
    if (currentOnly) {
        if (current) current->InvalidateBase();
        return 1;
    }
    for (GraphView* p : pages) p->InvalidateBase();
    return int(pages.size());
}

// Page numbers start at 1. When only the current page is printed, or the number is out of range,
// the page already current is drawn.
bool GraphApp::PrintPage(int page) {
    if (printAll && page >= 1 && size_t(page) <= pages.size()) {
        // The page printed becomes current for the while; the remembered index stays for EndPrint.
        if (current) current->OnDeactivate();
        // Written directly, not through SelectPage, which would overwrite the index EndPrint
        // needs.
        currentIndex = uint16_t(page - 1);
        current = pages[currentIndex];
        current->OnActivate();
    }
    Draw();
    // Plotting is finished in idle steps, so they are run here until the page is no longer busy;
    // returning earlier would give an incomplete printout.
    OnIdle();
    while (IsBusy()) OnIdle();
    return true;
}

void GraphApp::EndPrint() {
    if (current) current->OnDeactivate();
    const uint16_t back = rememberedIndex;
    // The last printed page has been deactivated above; now the remembered one becomes current and
    // is activated, if its index is still valid.
    if (back < pages.size()) SelectPage(back);
    if (current) current->OnActivate();
    printing = 0;
    for (GraphView* p : pages)
        if ((printAll || p == current) && p->active->tool == kToolArea) p->InvalidateBase();
}

namespace {

// The calculator's graph: a graph view without its data cursor, titled "Calculator Graph".
class CalculatorGraphView : public CalculatorGraph {
public:
    explicit CalculatorGraphView(GuiWindow* owner) {
        view_.title = GetUiText(texts::kTextCalculatorGraph);
        view_.Attach(owner);
    }
    void Layout(const GuiRect& r) override {
        view_.DestroyLayers();
        view_.Layout(r);
    }
    void Plot(LoggerCalculation* formula) override {
        view_.SetActivePaneSource(formula, false);
        view_.AutoScale(true);
    }
    void Refresh() override {
        // Nothing in this adapter activates the view as GraphApp does with its pages, so the flag
        // is set by hand before drawing.
        view_.shown = true;
        view_.Refresh();
    }
    void OnIdle() override { view_.OnIdle(); }
    bool IsBusy() override { return view_.IsBusy(); }
    // The view's page record inside the calculator's state: its axes, tools and cursors.
    int Save(RecordSink& sink) override { return view_.Save(sink); }
    int Load(RecordSink& sink) override { return view_.Load(sink); }

private:
    GraphView view_{false};
};

}  // namespace

// Connects the graph to the rest of the program: the window class, the calculator's graph and the
// print job. Until it has run, Print does nothing because NoPrintJob is still in place.
void RegisterGraphApp() {
    AppWindowClass cls;
    cls.create = []() -> GuiWindow* { return new GraphApp; };
    RegisterAppWindow(kAppGraph, cls);
    SetCalculatorGraphMaker([](GuiWindow* owner) -> std::unique_ptr<CalculatorGraph> {
        return std::make_unique<CalculatorGraphView>(owner);
    });
    // Print and Print All: the print manager's job on the graph, with header and footer, across the page.
    GraphApp::PrintJob() = [](GuiWindow* window, bool currentOnly) {
        // The job lives on the stack, so it exists only until Start returns.
        fw::PrintJob job(800, 1000, 960, 800);
        return job.Start(window, currentOnly, true, false);
    };
}

}  // namespace fw
