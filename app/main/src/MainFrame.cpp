// The main frame: creation, timers, closing, the layout record, tool windows, MDI helpers, dropped files,
// the drag record over the client area, and what the data model asks of the shell.
#include "app/MainFrame.h"
#include "toolwindows/Preferences.h"
#include "toolwindows/SignalGenerator.h"
#include "app/SetupWindowHooks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/HelpWindow.h"
#include "app/ShellUtilities.h"
#include "app/TarvoldApp.h"
#include "base/LanguageResources.h"
#include "base/Utilities.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/PluginImageListsImpl.h"
#include "app/ExperimentWindowHooks.h"
#include "app/DataTreeWindow.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/StartupActions.h"
#include "datamodel/publishers/DataSource.h"
#include "display/DisplayRecords.h"
#include "platform/context.h"
#include "platform/gui/bars.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/docview.h"
#include "platform/gui/loop.h"
#include "platform/gui/shell.h"
#include "platform/gui/winapp.h"
#include "platform/ipc/bus.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace ipc = platform::ipc;

namespace {

constexpr uint32_t kServicePeriodMs = 63;
constexpr int kCreateWidth = 640, kCreateHeight = 480;
// The smallest window Window > Tile gives a display window: room for a meter's dial, a graph's plot and a table's
// columns beside the window's caption, borders and bars.
constexpr int kTiledWindowWidth = 240, kTiledWindowHeight = 180;
constexpr uint32_t kExperimentBarId = 155;
constexpr uint32_t kMaximizedShow = 3;
// How often the save dialog comes back for a name that is no native one before the save is given up.
constexpr int kNameRounds = 16;

// The closing flag is program-wide: process context state.
struct ClosingState {
    bool closing = false;
};
bool& ClosingFlag() {
    static const char key = 0;
    return platform::ContextState<ClosingState>(&key).closing;
}

DataManager* Manager() { return DataManager::Get(); }

// The document name of the template that made a child frame's document; empty for other frames.
std::u16string FrameDocName(MDIChildWnd* child) {
    Document* doc = child->GetActiveDocument();
    DocTemplate* t = doc ? doc->GetDocTemplate() : nullptr;
    return t ? t->GetDocString(DocString::DocName) : std::u16string();
}

bool RectsIntersect(const Rect& a, const Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// A code of a layout record that is passed on: 1 to 99 and negative codes.
int PassedOn(int code) { return (code != 0 && code < 100) ? code : 0; }

}  // namespace

// ---- Drop target ----

uint32_t DropTargetMainFrame::OnDragEnter(Window* w, const DataObject& data, uint32_t keyState, Point pt) {
    return OnDragOver(w, data, keyState, pt);
}

uint32_t DropTargetMainFrame::OnDragOver(Window* w, const DataObject& data, uint32_t keyState, Point pt) {
    auto* frame = dynamic_cast<CMainFrame*>(w);
    return frame ? frame->OnDragOver(data, keyState, pt) : DROPEFFECT_NONE;
}

uint32_t DropTargetMainFrame::OnDropEx(Window* w, const DataObject& data, uint32_t effect, uint32_t, Point pt) {
    auto* frame = dynamic_cast<CMainFrame*>(w);
    return frame ? frame->OnDropRecord(data, effect, pt) : 0;
}

// ---- Free helpers ----

WString ExportFileName(const WString& path, int n) {
    const std::u16string_view p = path.View();
    const size_t slash = p.find_last_of(u"\\/");
    const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const std::u16string_view folder = p.substr(0, nameStart);
    std::u16string_view file = p.substr(nameStart);
    std::u16string_view extension;
    if (size_t dot = file.find_last_of(u'.'); dot != std::u16string_view::npos) {
        extension = file.substr(dot + 1);
        file = file.substr(0, dot);
    }
    WString out;
    out.Format(u"%s%s_%d.%s", WString(folder).c_str(), WString(file).c_str(), n, WString(extension).c_str());
    return out;
}

int DroppedFileKinds(const WString& path) {
    // Only the file name counts: a folder named "x.mov" does not make its files movies.
    const std::u16string_view p = path.View();
    const size_t slash = p.find_last_of(u"\\/");
    const std::u16string name(slash == std::u16string_view::npos ? p : p.substr(slash + 1));
    auto contains = [&](std::u16string_view text) { return !text.empty() && name.find(text) != std::u16string::npos; };
    int kinds = 0;
    for (unsigned id : {veltrix_texts::kTextPictureExtBmp, veltrix_texts::kTextPictureExtJpg,
                        veltrix_texts::kTextPictureExtGif, veltrix_texts::kTextPictureExtWmf})
        if (contains(LoadResString(id).View())) kinds |= 1;
    for (std::u16string_view movie : {u".avi", u".mov", u".mpeg", u".mpg"})
        if (contains(movie)) kinds |= 2;
    WString text(u".");
    text += LoadResString(veltrix_texts::kTextImportExtension);
    if (text.GetLength() > 1 && contains(text.View())) kinds |= 4;
    return kinds;
}

// ---- Frame ----

CMainFrame::CMainFrame() { RegisterCommands(); }

CMainFrame::~CMainFrame() {
    KillTimer(kServiceTimer);
    treeView.reset();
    if (GetExperimentWindowHost() == MainFrameExperimentHost(this)) SetExperimentWindowHost(nullptr);
    // The data manager's windows and tables go before the UI services it reports through.
    if (dataManager_) {
        dataManager_->SetHost(nullptr);
        dataManager_->SetTimerHost(nullptr);
        dataManager_->SetWorkbookShell(nullptr);
        dataManager_.reset();
    }
    if (ui_) {
        if (GetUiServices() == ui_.get()) SetUiServices(nullptr);
        ui_.reset();
    }
}

bool CMainFrame::IsClosing() { return ClosingFlag(); }

bool CMainFrame::PreCreateWindow(CreateParams& cs) {
    cs.rect = {0, 0, kCreateWidth, kCreateHeight};
    return true;
}

bool CMainFrame::LoadFrame(const platform::modules::Module* module, uint32_t resourceId, uint32_t style, Window* parent,
                           CreateContext* ctx) {
    // The caption is the program's own; the experiment's name is set by the data manager.
    return MDIFrameWnd::LoadFrame(module, resourceId, style & ~FWS_ADDTOTITLE, parent, ctx);
}

bool CMainFrame::CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect&, Window* parent) {
    CreateParams cs;
    PreCreateWindow(cs);
    if (!MDIFrameWnd::CreateFrameWindow(title, style, cs.rect, parent)) return false;
    if (OnCreate() == -1) {
        Destroy();
        return false;
    }
    return true;
}

int CMainFrame::OnCreate() {
    // 2. The main tool bar.
    if (toolbar.Create(this) != 0) return -1;
    // Tiled windows are never smaller than a display draws in: rows of windows where columns get too narrow.
    SetTileFloor({kTiledWindowWidth, kTiledWindowHeight});
    // 3. The UI services, then the data manager, each once per process.
    if (!GetUiServices()) {
        ui_ = std::make_unique<UiServicesImpl>(this);
        SetUiServices(ui_.get());
    }
    if (!DataManager::Get()) {
        dataManager_ = std::make_unique<DataManager>();
        DataManager& dm = *dataManager_;
        dm.SetHost(this);
        dm.SetTimerHost(this);
        dm.SetWorkbookShell(this);
        imageLists_ = std::make_unique<PluginImageListsImpl>(&GetAppearanceManager());
        CTarvoldApp* app = CTarvoldApp::Get();
        DataSourceFactory* sources = app ? app->GetDataSourceFactory() : nullptr;
        dm.SetStartupServices(this, imageLists_.get(), sources ? sources->GetSensorIconIndex() : nullptr, this);
        if (app) app->InstallDataModelServices(dm);
    }
    // 4. The experiment window, docked at the left edge; its trees reach the windows through the host.
    SetExperimentWindowHost(MainFrameExperimentHost(this));
    if (!experimentWindow.Create(this, ResourceModule(), kExperimentBarId,
                                 WS_CHILD | WS_VISIBLE | CBRS_LEFT | CBRS_SIZE_DYNAMIC, kExperimentBarId))
        return -1;
    if (experimentWindow.CreateFrame() != 0) return -1;
    // 5. A failed registration is ignored.
    dropTarget.Register(this);
    WorkbookFrameHooks hooks;
    hooks.saveViewPicture = [this](Window* view) { return SaveViewAsBitmap(view); };
    hooks.isClosing = [] { return CMainFrame::IsClosing(); };
    hooks.pageFocused = [this](WorkbookPage* page) { SelectExperimentPage(page); };
    SetWorkbookFrameHooks(std::move(hooks));
    // 6. The MDI client is the frame's own (MDIClient()). 7.
    SetTimer(kServiceTimer, kServicePeriodMs);
    RecalcLayout();
    return 0;
}

LRESULT CMainFrame::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_TIMER: OnTimer(static_cast<uintptr_t>(wParam)); return 0;
        case WM_DROPFILES: OnDropFiles(static_cast<HDROP>(wParam)); return 0;
        case WM_NOTIFYFORMAT: return 2;
        case WM_INITMENU: {
            LRESULT r = MDIFrameWnd::WindowProc(msg, wParam, lParam);
            OnInitMenu(Menu::FromHandle(static_cast<uint32_t>(wParam)));
            return r;
        }
        case WM_HELP: return OnHelp() ? 1 : 0;
        default: break;
    }
    return MDIFrameWnd::WindowProc(msg, wParam, lParam);
}

void CMainFrame::OnTimer(uintptr_t id) {
    DataManager* dm = Manager();
    if (!dm) return;
    if (id == kServiceTimer) dm->OnServiceTimer();
    // The data manager keeps the guard: a tick during a poll (through a nested loop) does not poll again.
    if (id == static_cast<uintptr_t>(acquisitionTimerId)) dm->OnAcquisitionTimer();
}

void CMainFrame::SetAcquisitionTimer(int mode, int monitorOnly) {
    if (DataManager* dm = Manager()) dm->SetAcquisitionTimer(mode, monitorOnly);
}

void CMainFrame::OnClose() {
    DataManager* dm = Manager();
    if (dm) {
        dm->StopRun();
        if (FindSignalGeneratorFrame(false)) dm->SignalGeneratorRunStopped();
    }
    ClosingFlag() = true;
    if (dm && dm->QuerySave() != 0) return;
    // A file handed over while the question was open is not lost with the program: Veltrix stays, takes it
    // (asking again about the experiment it holds) and can be ended once more.
    if (CTarvoldApp* app = CTarvoldApp::Get(); app && app->HasWaitingOpens()) {
        ClosingFlag() = false;
        app->TakeWaitingOpens();
        return;
    }
    MDIFrameWnd::OnClose();
}

int CMainFrame::OnSetForeground() {
    // The layer brings the window forward with what it owns, and what Veltrix asks (a question, a dialog, a
    // menu, a file chooser) over it; a minimised frame is restored, else shown.
    SetForegroundWindow(this);
    if (ModalDepth() == 0) Show(IsIconic() ? SW_RESTORE : SW_SHOW);
    return 0;
}

int64_t CMainFrame::OnBusMessage(uint32_t id, uint64_t, int64_t) {
    if (id == ipc::RegisterMessage(ipc::kQueryAppIdMessage)) return OnQueryAppId();
    if (id == ipc::RegisterMessage(ipc::kSetForegroundMessage)) return OnSetForeground();
    return 0;
}

// ---- Experiment window ----

void CMainFrame::ShowExperimentWindow(bool show) {
    experimentWindowShown = show;
    // The data manager's flag is what the preferences show and an option set keeps: it follows the bar
    // whoever shows or hides it (a start that enters data hides it).
    if (DataManager* dm = Manager())
        if (DataManagerOptions* options = dm->GetOptions()) options->showExperimentWindow = show ? 1 : 0;
    ShowControlBar(&experimentWindow, show);
    toolbar.SetButtonState(0, show, true);
    RecalcLayout();
}

void CMainFrame::HideExperimentBar() { ShowExperimentWindow(false); }

void CMainFrame::SelectExperimentPage(WorkbookPage* page) { experimentWindow.SelectPage(page); }

int CMainFrame::QueryExperimentFrame() { return experimentWindow.QueryFrame(); }

int CMainFrame::ExperimentBarHeight() {
    return experimentWindow.IsWindow() ? experimentWindow.GetClientRect().Height() : 0;
}

// ---- Layout record ----

int CMainFrame::SaveLayout(TaggedFile* file) {
    WindowPlacement wp;
    GetPlacement(&wp);
    const Rect& n = wp.normalPosition;
    file->WriteBool(100, experimentWindowShown);
    file->WriteLong(101, experimentWindow.GetWindowRect().Width());
    file->WriteULong(102, wp.showCmd);
    file->WriteLong(103, n.left);
    file->WriteLong(104, n.top);
    file->WriteLong(105, n.Width());
    file->WriteLong(106, n.Height());
    return PassedOn(file->GetError());
}

int CMainFrame::LoadLayout(TaggedFile* file) {
    bool shown = experimentWindowShown;
    int32_t width = 145;
    uint32_t showCmd = kMaximizedShow;
    int32_t left = 0, top = 0, normalWidth = 480, normalHeight = 640;
    int result = 0;
    // Every field is optional; a code that says the record itself is damaged is passed on, whichever field
    // met it first.
    auto keep = [&](int) {
        if (!result) result = PassedOn(file->GetError());
        if (file->GetError() >= 100) file->SetError(0);
    };
    keep(file->ReadBool(100, &shown));
    keep(file->ReadLong(101, &width));
    keep(file->ReadULong(102, &showCmd));
    keep(file->ReadLong(103, &left));
    keep(file->ReadLong(104, &top));
    keep(file->ReadLong(105, &normalWidth));
    keep(file->ReadLong(106, &normalHeight));

    experimentWindowShown = shown;
    ShowControlBar(&experimentWindow, shown);
    toolbar.SetButtonState(0, shown, true);
    experimentWindow.width = width;
    WindowPlacement wp;
    GetPlacement(&wp);
    wp.showCmd = showCmd;
    wp.normalPosition = {left, top, left + normalWidth, top + normalHeight};
    SetPlacement(wp);
    Show(static_cast<int>(showCmd));
    if (showCmd != kMaximizedShow) Move(wp.normalPosition, true);
    RecalcLayout();
    return result;
}

// ---- Tool windows ----

MDIChildWnd* CMainFrame::GetNextMDIChild(Window* after) const {
    Window* client = MDIClient();
    if (!client) return nullptr;
    bool passed = after == nullptr;
    for (Window* w : client->GetChildren()) {
        if (!passed) {
            passed = w == after;
            continue;
        }
        if (w->GetOwner()) continue;
        if (auto* child = dynamic_cast<MDIChildWnd*>(w)) return child;
    }
    return nullptr;
}

MDIChildWnd* CMainFrame::FindToolFrame(const char16_t* docName) const {
    for (MDIChildWnd* c = GetNextMDIChild(nullptr); c; c = GetNextMDIChild(c))
        if (FrameDocName(c) == docName) return c;
    return nullptr;
}

MDIChildWnd* CMainFrame::OpenToolWindow(const char16_t* docName, unsigned titleId) {
    WinApp* app = WinApp::Get();
    DocTemplate* t = app ? app->FindTemplate(docName) : nullptr;
    if (!t) return nullptr;
    Document* doc = t->OpenDocumentFile(nullptr, true);
    if (!doc) return nullptr;
    doc->SetTitle(LoadResString(titleId).View());
    return FindToolFrame(docName);
}

void CMainFrame::ActivateToolFrame(MDIChildWnd* frame, bool setupWindow) {
    if (setupWindow && frame->IsZoomed())
        MDIMaximize(frame);
    else
        MDIRestore(frame);
    MDIActivate(frame);
}

FrameWnd* CMainFrame::ShowCalculator(bool show) {
    return ShowToolFrame(u"Calc", veltrix_texts::kTextCalculatorTitle, show);
}

FrameWnd* CMainFrame::ShowCurveFit(bool show) {
    return ShowToolFrame(u"Curve", veltrix_texts::kTextCurveFitTitle, show);
}

// The calculator and the curve fit: found, else made (hidden unless asked to show); only a window the user
// asked for is reported when it cannot be made (the start-up makes them hidden, quietly).
FrameWnd* CMainFrame::ShowToolFrame(const char16_t* docName, unsigned titleId, bool show) {
    MDIChildWnd* f = FindToolFrame(docName);
    const bool made = !f;
    if (!f) f = OpenToolWindow(docName, titleId);
    if (!f) {
        if (show) {
            // The message names the window that failed.
            WString text;
            text.Format(LoadResString(veltrix_texts::kTextToolWindowFailed).c_str(), LoadResString(titleId).c_str());
            ::ShowError(text, true);
        }
        return nullptr;
    }
    if (show) {
        ActivateToolFrame(f, false);
        f->Show(SW_SHOW);
    } else if (made) {
        f->Show(SW_HIDE);
    }
    return f;
}

FrameWnd* CMainFrame::ShowSetupWindow(bool show, bool onlyFind) {
    MDIChildWnd* f = FindToolFrame(u"Setup");
    if (f) {
        if (show) ActivateToolFrame(f, true);
        return f;
    }
    if (onlyFind) return nullptr;
    f = OpenToolWindow(u"Setup", veltrix_texts::kTextSetupWindowTitle);
    if (!f) return nullptr;
    if (show)
        ActivateToolFrame(f, true);
    else
        f->Show(SW_HIDE);
    return f;
}

View* CMainFrame::ShowSignalGenerator(bool show) {
    DataManager* dm = Manager();
    MDIChildWnd* f = FindToolFrame(u"Signal");
    const bool made = !f;
    if (!f) f = OpenToolWindow(u"Signal", veltrix_texts::kTextSignalGeneratorTitle);
    if (!f) return nullptr;
    if (show && dm && dm->HasVoltageOutput())
        ActivateToolFrame(f, false);
    else if (made)
        f->Show(SW_HIDE);
    return f->GetActiveView();
}

View* CMainFrame::GetCurveFitView(int show) {
    FrameWnd* f = ShowCurveFit(show != 0);
    return f ? f->GetActiveView() : nullptr;
}

View* CMainFrame::GetSetupView(int show) {
    FrameWnd* f = ShowSetupWindow(show != 0, false);
    return f ? f->GetActiveView() : nullptr;
}

View* CMainFrame::ShowCalculatorAt(Rect* outRect, const Point* position, int show) {
    FrameWnd* f = ShowCalculator(show != 0);
    if (!f) return nullptr;
    if (outRect) *outRect = f->GetWindowRect();
    if (position)
        f->SetPos(nullptr, position->x, position->y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
    return f->GetActiveView();
}

// The signal generator's calls: only OnRunStopped leaves a missing window unmade.
bool CMainFrame::SignalGeneratorOnRunStarted() {
    SignalGeneratorView* view = AsSignalGeneratorView(ShowSignalGenerator(false));
    return view && view->OnRunStarted() == 0;
}

bool CMainFrame::SignalGeneratorOnRunStopped() {
    FrameWnd* f = FindSignalGeneratorFrame(false);
    SignalGeneratorView* view = f ? AsSignalGeneratorView(f->GetActiveView()) : nullptr;
    return view && view->OnRunStopped() == 0;
}

void CMainFrame::SignalGeneratorOnBoxConnected() {
    FrameWnd* f = FindSignalGeneratorFrame(false);
    if (SignalGeneratorView* view = f ? AsSignalGeneratorView(f->GetActiveView()) : nullptr) view->OnBoxConnected();
}

bool CMainFrame::SignalGeneratorSetOutputValue(double value) {
    SignalGeneratorView* view = AsSignalGeneratorView(ShowSignalGenerator(false));
    return view && view->SetOutputValue(value) == 0;
}

bool CMainFrame::SaveSignalGenerator(TaggedFile* item) {
    SignalGeneratorView* view = item ? AsSignalGeneratorView(ShowSignalGenerator(false)) : nullptr;
    return view && view->Save(*item) == 0;
}

bool CMainFrame::LoadSignalGenerator(TaggedFile* item) {
    SignalGeneratorView* view = item ? AsSignalGeneratorView(ShowSignalGenerator(false)) : nullptr;
    return view && view->Load(*item) == 0;
}

// ---- Preferences ----

bool CMainFrame::ChooseOptionSet(WString& path) {
    // Sets another user could have put in the user folder are not offered; the user is told which and why in
    // a box answered with OK (the help window is hidden here, and at the first start the start-up dialog
    // follows at once).
    std::vector<WString> refused;
    const bool offered = ListFilesInFolder(nullptr, &refused);
    if (!refused.empty()) {
        WString names;
        for (const WString& one : refused) names += (names.IsEmpty() ? WString() : WString(u"\n")) + one;
        WString text;
        text.Format(LoadResString(veltrix_texts::kTextUnableToOpenNamed).c_str(), names.c_str());
        TellAnswered(text);
    }
    if (!offered) return false;
    return RunLoadDefaultPreference(path, [](Window* list) { ListFilesInFolder(list); });
}

bool CMainFrame::RunPreferences(DataManagerOptions& options, WString& optionSetPath) {
    return RunPreferenceSheet(options, *this, optionSetPath);
}

FrameWnd* CMainFrame::FindSignalGeneratorFrame(bool activate) {
    MDIChildWnd* f = FindToolFrame(u"Signal");
    if (f && activate) ActivateToolFrame(f, false);
    return f;
}

void CMainFrame::BringBackOverMain(Window* frame) {
    if (!frame || RectsIntersect(frame->GetWindowRect(), GetWindowRect())) return;
    frame->SetPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// ---- MDI helpers ----

bool CMainFrame::IsActiveChildMaximized() {
    MDIChildWnd* child = MDIGetActive();
    WindowPlacement wp;
    return child && child->GetPlacement(&wp) && wp.showCmd == kMaximizedShow;
}

void CMainFrame::GetMDIClientArea(Rect* out) {
    Rect r = GetWindowRect();
    const int toolbarHeight = toolbar.IsWindow() ? toolbar.GetWindowRect().Height() : 0;
    r.left += 4;
    r.top += 4;
    r.right -= 8;
    r.bottom -= toolbarHeight + 46;
    *out = r;
}

Rect CMainFrame::GetMDIClientArea() {
    Rect r;
    GetMDIClientArea(&r);
    return r;
}

void CMainFrame::GetChildRectInClient(Window* window, Rect* out) {
    const Rect screen = window->GetWindowRect();
    Point p = ScreenToClient(Point{screen.left, screen.top});
    p.x -= 2;
    p.y -= toolbar.IsWindow() && toolbar.IsVisible() ? toolbar.GetWindowRect().Height() + 2 : 2;
    if (experimentWindow.IsWindow() && experimentWindow.IsVisible()) p.x -= experimentWindow.GetWindowRect().Width();
    const Rect client = window->GetClientRect();
    *out = {p.x, p.y, client.Width(), client.Height()};
}

// ---- Dropped files and the drag record ----

void CMainFrame::OnDropFiles(HDROP drop) {
    SetActive();
    const uint32_t count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // A name of any length: a file from a deep folder is taken whole.
        std::u16string buffer(DragQueryFile(drop, i, nullptr, 0) + 1, u'\0');
        if (DragQueryFile(drop, i, buffer.data(), uint32_t(buffer.size())) == 0) continue;
        const WString path(buffer.c_str());
        const int kinds = DroppedFileKinds(path);
        // The items are made by the active workbook page; without one (or on a display window) the file is
        // ignored.
        CChildFrame* frame = ActiveWorkbookFrame();
        if (!frame || frame->GetDisplayTypeIndex() != -1) continue;
        if (kinds & 1) frame->DropPictureFile(path);
        if (kinds & 2) frame->DropMovieFile(path);
        if (kinds & 4) frame->DropTextFile(path);
    }
    DragFinish(drop);
}

uint32_t CMainFrame::OnDragOver(const DataObject& data, uint32_t keyState, Point client) {
    if (client.x < experimentWindow.GetClientRect().Width())
        return experimentWindow.frame ? experimentWindow.frame->DragOver(data, keyState, ClientToScreen(client)) : 0;
    const int kind = GetTarvoldTypeClipboardData(&data);
    dragKind = kind == DataDropKind::Display || kind == DataDropKind::Workbook ? kind : 0;
    return dragKind ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

uint32_t CMainFrame::OnDropRecord(const DataObject& data, uint32_t effect, Point client) {
    if (client.x < experimentWindow.GetClientRect().Width())
        return experimentWindow.frame ? experimentWindow.frame->Drop(data, effect, ClientToScreen(client)) : 0;
    if (dragKind == 0) return 0;
    DataManager* dm = Manager();
    const uint32_t format = RegisterClipboardFormat(kTarvoldTypeFormat);
    for (const Block& block : data.All(format)) {
        // A block that is not a whole record is skipped.
        if (block.size() < sizeof(DataDropRecord) || !dm) continue;
        DataDropRecord record;
        std::memcpy(&record, block.data(), sizeof record);
        record.text[127] = 0;
        if (record.kind == DataDropKind::Display) {
            Publisher* publisher = dm->NextPublisher(nullptr, SourceKey::Any);
            while (publisher && !publisher->IsEnabled()) publisher = dm->NextPublisher(publisher, SourceKey::Any);
            DataStore* dataSet = publisher ? publisher->GetDataSet(0) : nullptr;
            dm->CreateDisplay(WString(record.text), publisher, dataSet, nullptr, nullptr);
            dm->ShowNoRunNotice();
        } else if (record.kind == DataDropKind::Workbook) {
            dm->CreateDisplay(WString(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return 1;
}

// ---- DataManagerHost ----

void CMainFrame::SetClockMode(int mode) { toolbar.SetClockMode(mode); }
void CMainFrame::SetClockMonitor(const WString& displayName) { toolbar.SetClockMonitor(displayName); }
void CMainFrame::SetClockTime(double seconds) { toolbar.SetClockTime(seconds); }
void CMainFrame::ShowRunState(int runState) { toolbar.ShowRunState(runState); }
void CMainFrame::RecalcToolbarLayout() { toolbar.RecalcLayout(); }
void CMainFrame::RedrawToolbar() { toolbar.Invalidate(true); }

void CMainFrame::BringSetupWindowBack() { BringBackOverMain(ShowSetupWindow(true, false)); }

void CMainFrame::CloseChildWindows() {
    for (MDIChildWnd* child : Children()) {
        auto* frame = dynamic_cast<CChildFrame*>(child);
        auto* doc = frame ? dynamic_cast<CTarvoldDoc*>(frame->GetActiveDocument()) : nullptr;
        if (!doc) continue;
        // Closing for good: a workbook would otherwise only hide, a display window ask.
        doc->closeConfirmed = true;
        doc->OnCloseDocument();
    }
}

void CMainFrame::CreateToolWindowsHidden() {
    ShowCalculator(false);
    ShowCurveFit(false);
}

// The program's name, and the experiment's file name once it has one.
void CMainFrame::SetMainTitle(const WString& experimentPath) { SetMainWindowTitle(MakeWindowTitle(experimentPath)); }

void CMainFrame::SetMainWindowTitle(const WString& title) {
    SetTitle(title.View());
    SetText(title.View());
}

// ---- TimerHost ----

void CMainFrame::StartTimer(int id, uint32_t periodMs) {
    if (id == kAcquisitionTimerId)
        acquisitionTimerId = static_cast<int>(Window::SetTimer(static_cast<uintptr_t>(acquisitionTimerId), periodMs));
    else
        Window::SetTimer(static_cast<uintptr_t>(id), periodMs);
}

void CMainFrame::KillTimer(int id) {
    Window::KillTimer(static_cast<uintptr_t>(id == kAcquisitionTimerId ? acquisitionTimerId : id));
}

// ---- WorkbookShell ----

namespace {

DocTemplate* WorkbookTemplate() {
    WinApp* app = WinApp::Get();
    if (!app) return nullptr;
    for (const auto& t : app->DocTemplates())
        if (t->ResourceId() == kWorkbookTemplate) return t.get();
    return nullptr;
}

CChildFrame* PageFrame(WorkbookPage* page) {
    auto* container = dynamic_cast<DisplayContainer*>(page);
    return container ? container->GetChildFrame() : nullptr;
}

}  // namespace

CChildFrame* CMainFrame::ActiveWorkbookFrame() const {
    auto* frame = dynamic_cast<CChildFrame*>(MDIGetActive());
    return frame && frame->GetPage() ? frame : nullptr;
}

WorkbookPage* CMainFrame::OpenWorkbookDocument(const WString& title, bool visible) {
    DocTemplate* t = WorkbookTemplate();
    return t ? OpenWorkbookWindow(*t, title, visible) : nullptr;
}

int CMainFrame::MakeUniqueDisplayTitle(WorkbookPage* page, const WString* classId, int displayId) {
    auto* container = dynamic_cast<DisplayContainer*>(page);
    return container ? container->InitializeWindow(classId, displayId) : -1;
}

bool CMainFrame::HasWorkbookFrame(WorkbookPage* page) { return PageFrame(page) != nullptr; }

void CMainFrame::MoveWorkbookFrame(WorkbookPage* page, int x, int y, int width, int height) {
    if (CChildFrame* frame = PageFrame(page)) frame->SetPos(nullptr, x, y, width, height, SWP_NOZORDER);
}

bool CMainFrame::IsWorkbookFrameMaximized(WorkbookPage* page) {
    CChildFrame* frame = PageFrame(page);
    return frame && frame->IsZoomed();
}

void CMainFrame::ActivateWorkbookFrame(WorkbookPage* page) {
    CChildFrame* frame = PageFrame(page);
    if (!frame) return;
    MDIActivate(frame);
    if (View* view = frame->GetActiveView()) view->SetFocus();
}

void CMainFrame::RestoreMaximizedFrames(WorkbookPage* page) {
    CChildFrame* own = PageFrame(page);
    for (MDIChildWnd* child : Children()) {
        if (child == own) continue;
        if (dynamic_cast<CChildFrame*>(child) || FrameDocName(child) == u"Setup") {
            MDIRestore(child);
            break;
        }
    }
    if (own) MDIRestore(own);
}

// ---- Pages in the experiment file ----

int CMainFrame::CountPageItems(WorkbookPage* page) {
    auto* container = dynamic_cast<DisplayContainer*>(page);
    return container ? container->CountItems() : 0;
}

bool CMainFrame::SavePage(WorkbookPage* page, TaggedFile* item, int* result) {
    auto* container = dynamic_cast<DisplayContainer*>(page);
    if (!container || !item) return false;
    int progress = 0;
    *result = container->Save(*item, 0, &progress);
    return true;
}

int CMainFrame::LoadPage(TaggedFile* item) {
    DocTemplate* t = WorkbookTemplate();
    if (!t || !item) return ExperimentFileHost::kNoPageOwner;
    DisplayContainer* page = OpenWorkbookWindow(*t, WString(), false);
    if (!page) return -1;
    if (DataManager* dm = Manager()) dm->AddDisplayContainer(page);
    int progress = 0;
    const int r = page->Load(*item, 0, &progress);
    // The loaded frame comes back in its stored state; a maximised one is shown first and then maximised
    // in the MDI client. The window just opened is the active one (the last of the file's windows in the
    // end), so that its commands (Display > Layout Mode) and the keyboard are there at once.
    if (CChildFrame* frame = page->GetChildFrame()) {
        const int show = page->loadedShowState;
        frame->Show(show == SW_SHOWMAXIMIZED || show == SW_HIDE ? SW_SHOWNORMAL : show);
        if (show == SW_SHOWMAXIMIZED) MDIMaximize(frame);
        MDIActivate(frame);
    }
    return TaggedFile::IsSticky(r) ? -1 : 0;
}

Rect CMainFrame::ShowCalculatorAt(int x, int y) {
    Rect r{};
    const Point p{x, y};
    ShowCalculatorAt(&r, &p, 1);
    return r;
}

void CMainFrame::PlaceSetupWindow(bool show) {
    FrameWnd* f = ShowSetupWindow(false, false);
    if (!f) return;
    f->SetPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (show)
        ShowSetupWindow(true, true);
    else
        f->Show(SW_HIDE);
}

// ---- ShellFrame ----

void CMainFrame::SetSetupViewRunState(int running) {
    // The setup window's view takes the run state once the setup window exists.
    SetSetupWindowRunState(GetSetupView(0), running);
}

int CMainFrame::ShownExperimentWindowWidth() {
    return experimentWindowShown && experimentWindow.IsWindow() ? experimentWindow.GetWindowRect().Width() : 0;
}

// ---- UiShell ----

HelpWindowFrameBase* CMainFrame::FindHelpFrame() { return FindHelpWindowFrame(*this); }

void CMainFrame::OpenHelpDocument(const WString& title) {
    WinApp* app = WinApp::Get();
    if (DocTemplate* t = app ? app->FindTemplate(u"Help") : nullptr) OpenHelpWindowDocument(*t, title);
}

bool CMainFrame::WinHelp(const WString& helpFile, uint32_t command, uintptr_t data) {
    return platform::gui::WinHelp(this, helpFile.View(), command, data);
}

// ---- ExperimentFileHost ----

// The folder an experiment dialog starts in: the folder of the directory preferences, else the user folder
// (where the setup step put the experiments).
std::u16string CMainFrame::ExperimentFolder(bool save) {
    WString folder;
    if (DataManager* dm = Manager())
        if (DataManagerOptions* options = dm->GetOptions()) folder = save ? options->saveFolder : options->openFolder;
    if (folder.IsEmpty()) GetUserPath(folder);
    return folder.ToU16();
}

bool CMainFrame::AskSaveName(WString& path) {
    FileDialogRequest request;
    request.owner = this;
    request.save = true;
    request.filter = LoadResString(veltrix_texts::kTextSaveExperimentFilter).View();
    request.defaultExt = LoadResString(veltrix_texts::kTextExperimentExtension).View();
    request.initialDir = ExperimentFolder(true);
    request.fileName = path.View();
    request.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    // A native file never carries the name of a kind that opens through an importer: such a name comes back
    // with the native extension added, for the person to confirm (and be asked before replacing).
    for (int round = 0; round < kNameRounds; ++round) {
        FileDialogResult result;
        if (!GetSaveFileName(request, &result) || result.paths.empty()) return false;
        const WString chosen(std::u16string_view(result.paths.front()));
        if (!ExperimentDocument::IsImportedName(chosen)) {
            path = chosen;
            return true;
        }
        request.fileName = result.paths.front() + u"." + request.defaultExt;
    }
    return false;
}

bool CMainFrame::AskOpenName(WString& path) {
    FileDialogRequest request;
    request.owner = this;
    request.filter = LoadResString(veltrix_texts::kTextOpenExperimentFilter).View();
    request.initialDir = ExperimentFolder(false);
    request.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    FileDialogResult result;
    if (!GetOpenFileName(request, &result) || result.paths.empty()) return false;
    path = WString(std::u16string_view(result.paths.front()));
    return true;
}

void CMainFrame::AddRecentFile(const WString& path) {
    if (WinApp* app = WinApp::Get()) app->AddToRecentFileList(path.View());
}

void CMainFrame::RestartServiceTimer() { SetTimer(kServiceTimer, kServicePeriodMs); }

// ---- OptionHost ----

bool CMainFrame::GetToolbarGroups(bool flags[8]) {
    if (!toolbar.IsWindow()) return false;
    uint8_t groups[8] = {};
    toolbar.GetGroupFlags(groups);
    for (int i = 0; i < 8; ++i) flags[i] = groups[i] != 0;
    return true;
}

void CMainFrame::SetToolbarGroups(const bool flags[8]) {
    uint8_t groups[8] = {};
    for (int i = 0; i < 8; ++i) groups[i] = flags[i] ? 1 : 0;
    toolbar.SetGroupFlags(groups);
}

bool CMainFrame::GetMessageSwitch(int kind) {
    UiServicesImpl* ui = dynamic_cast<UiServicesImpl*>(GetUiServices());
    if (!ui) return true;
    return kind == kMessageQuestion ? ui->QuestionsOn() : ui->TipsOn();
}

void CMainFrame::SetMessageSwitch(int kind, bool on) {
    UiServicesImpl* ui = dynamic_cast<UiServicesImpl*>(GetUiServices());
    if (!ui) return;
    if (kind == kMessageQuestion)
        ui->SetQuestionsOn(on);
    else
        ui->SetTipsOn(on);
}
