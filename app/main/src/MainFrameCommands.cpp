// The main frame's commands, their enable rules, the display menu, the window list, help, the export of data
// sets and saving a view's picture.
#include <vector>

#include "VeltrixTexts.h"
#include "app/CalculatorWindowHooks.h"
#include "app/ChildFrame.h"
#include "app/DataTreeWindow.h"
#include "app/DisplayContainer.h"
#include "app/MainFrame.h"
#include "datamodel/BrowseForFolder.h"
#include "app/ShellUtilities.h"
#include "base/DrawUtilities.h"
#include "base/FileSearch.h"
#include "base/LanguageResources.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/files/TextExchange.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/publishers/DataSource.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/docview.h"
#include "platform/gui/menu.h"

using namespace platform::gui;
using platform::Rect;

namespace {

// Command numbers of the frame.
enum : uint32_t {
    kCmdExperimentWindow = 32793,
    kCmdSetupWindow = 32794,
    // Start, stop, calculator and keep have a second number further down that runs the same
    // handler. Where RegisterCommands gives them an enable rule, the rule is bound to that second
    // number, not to the button's.
    kCmdStartButton = 32795,
    kCmdStopButton = 32796,
    kCmdCalculatorButton = 32797,
    kCmdKeepButton = 32798,
    kCmdCurveFit = 32799,
    kCmdExport = 32815,
    kCmdImport = 32816,
    kCmdStart = 32817,
    kCmdMonitor = 32818,
    kCmdStop = 32820,
    kCmdConnectHardware = 32822,
    kCmdRemoteLogging = 32823,
    kCmdCalculator = 32826,
    kCmdTreeWindow = 32827,
    kCmdHelpContents = 32828,
    kCmdHelpSearch = 32829,
    kCmdPreferences = 32834,
    kCmdDeleteLastRun = 32837,
    kCmdNewDisplay = 32843,
    kCmdSamplingOptions = 32846,
    kCmdMinimizeChild = 32851,
    kCmdMaximizeChild = 32852,
    kCmdSave = 32870,
    kCmdSaveAs = 32871,
    kCmdDataEntry = 32875,
    kCmdShowNotes = 32877,
    kCmdShowQuestions = 32878,
    kCmdShowDebug = 32879,
    // Has no handler in RegisterCommands: OnInitMenu looks for it to tell whether the menu being
    // opened holds the display menu.
    kCmdDisplayMenuMark = 32950,
    kCmdKeep = 32954,
    kCmdLoadOptionSet = 32960,
    kCmdNothing = 32961,
    kCmdLastTip = 32963,
    kCmdUserFolder = 32964,
    kCmdDeleteAllRuns = 32966,
    kCmdActivityOptions = 32967,
    kCmdAddToPage = 32868,
    // Bound to an update rule only. RegisterCommands uses that rule as the moment to rebuild the
    // window list.
    kCmdWindowMenu = 57649,
};

constexpr uint32_t kHelpSearch = 11;
constexpr const char16_t* kHelpFile = u"Veltrix.hlp";
constexpr int kMenuTextRoom = 1024;
// Positions 0 to 6 of the window menu are permanent. UpdateWindowList replaces what stands from
// position 7 on.
constexpr int kFixedWindowItems = 7;

// The cast gives null when there are no services or they are of another class, so callers test the
// result before using it.
UiServicesImpl* Ui() { return dynamic_cast<UiServicesImpl*>(GetUiServices()); }

// The text file that File > Import Text reads, chosen in the open dialog; false when cancelled.
bool AskImportFile(bool, WString& out) {
    FileDialogRequest request;
    request.owner = WinApp::Get() ? WinApp::Get()->MainWnd() : nullptr;
    request.filter = LoadResString(veltrix_texts::kTextImportFilter).View();
    request.defaultExt = LoadResString(veltrix_texts::kTextImportExtension).View();
    // The dialog wants the extension without its dot, so ".txt" becomes "txt". The test for empty
    // must come first, as front() on an empty string is undefined.
    if (!request.defaultExt.empty() && request.defaultExt.front() == u'.') request.defaultExt.erase(0, 1);
    request.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    FileDialogResult result;
    if (!GetOpenFileName(request, &result) || result.paths.empty()) return false;
    out = WString(std::u16string_view(result.paths.front()));
    return true;
}

// Without a data manager the answer is kRunStopped, the same as for a manager at rest. A rule that
// needs the manager therefore has to test for it as well, as the start and delete rules do.
int CurrentRunState() {
    DataManager* dm = DataManager::Get();
    return dm ? dm->GetRunState() : kRunStopped;
}

bool Live() {
    DataManager* dm = DataManager::Get();
    return dm && dm->HasLiveSensorPublishers();
}

// Null when there is no manager, no signal interface, or an interface of another kind. The callers
// treat these cases alike.
ClassicInterfaceControl* Classic() {
    DataManager* dm = DataManager::Get();
    return dm ? dynamic_cast<ClassicInterfaceControl*>(dm->GetSignalInterface()) : nullptr;
}

}  // namespace

// Binds command numbers to handlers and enable rules. Many handlers capture this, so they must not
// run after the frame is gone. Local lambdas such as start and keep are captured by value because
// they end with this method. The data manager is fetched anew at the time of the command and
// tested, rather than held from registration.
void CMainFrame::RegisterCommands() {
    OnCommand(kCmdExperimentWindow, [this] { ShowExperimentWindow(!experimentWindowShown); });
    OnUpdateCommand(kCmdExperimentWindow, [](CmdUI& ui) { ui.Enable(true); });

    OnCommand(kCmdSetupWindow, [this] { BringBackOverMain(ShowSetupWindow(true, false)); });

    OnCommand(kCmdTreeWindow, [this] {
        // Created at the first request and kept in the frame; later requests open the same object
        // again.
        if (!treeView) treeView = std::make_unique<::TreeView>();
        treeView->Open(this);
    });

    // The first argument of SetAcquisitionTimer is 1 here and 0 in the stop handlers; the second
    // tells monitoring (1) from a normal start (0). Afterwards the active child's view, if there
    // is one, gets the focus.
    auto start = [this](int monitor) {
        SetAcquisitionTimer(1, monitor);
        if (MDIChildWnd* child = MDIGetActive())
            if (View* view = child->GetActiveView()) view->SetFocus();
    };
    OnCommand(kCmdStartButton, [start] { start(0); });
    OnCommand(kCmdStart, [start] { start(0); });
    OnCommand(kCmdMonitor, [start] { start(1); });
    // Only kRunStopped permits a start. In kRunIdle these commands are off, while the stop rule
    // below, which asks for anything but kRunStopped, is on.
    auto startRule = [](CmdUI& ui) { ui.Enable(DataManager::Get() && Live() && CurrentRunState() == kRunStopped); };
    OnUpdateCommand(kCmdStart, startRule);
    OnUpdateCommand(kCmdMonitor, startRule);

    OnCommand(kCmdStopButton, [this] { SetAcquisitionTimer(0, 0); });
    OnCommand(kCmdStop, [this] { SetAcquisitionTimer(0, 0); });
    OnUpdateCommand(kCmdStop,
                    [](CmdUI& ui) { ui.Enable(DataManager::Get() && Live() && CurrentRunState() != kRunStopped); });

    // Tests the run state itself because the button's number has no enable rule here. It also
    // accepts kRunWaiting, which the rule for kCmdKeep does not. The focus moves to the view even
    // when no sample was kept.
    auto keep = [this] {
        if (DataManager* dm = DataManager::Get();
            dm && (CurrentRunState() == kRunRecording || CurrentRunState() == kRunWaiting))
            dm->KeepSample();
        if (MDIChildWnd* child = MDIGetActive())
            if (View* view = child->GetActiveView()) view->SetFocus();
    };
    OnCommand(kCmdKeepButton, keep);
    OnCommand(kCmdKeep, keep);
    OnUpdateCommand(kCmdKeep, [](CmdUI& ui) {
        DataManager* dm = DataManager::Get();
        ui.Enable(dm && CurrentRunState() == kRunRecording && dm->GetKeepMode() && !dm->InSamplingDisplayMode());
    });

    // The window returned by ShowCalculator is needed by the two calls after it, so showing it has
    // to come first.
    auto calculator = [this] {
        FrameWnd* f = ShowCalculator(true);
        BringBackOverMain(f);
        CalculatorNewIfNone(f);
    };
    OnCommand(kCmdCalculatorButton, calculator);
    OnCommand(kCmdCalculator, calculator);
    OnCommand(kCmdCurveFit, [this] { BringBackOverMain(ShowCurveFit(true)); });

    OnCommand(kCmdExport, [this] {
        // ExportData runs only if a dialog function has been set and it returns true; the choice
        // it filled in is then passed on.
        ExportChoice choice;
        if (exportDialog && exportDialog(choice)) ExportData(choice);
    });
    OnUpdateCommand(kCmdExport, [](CmdUI& ui) {
        // One enabled publisher with at least one data set is enough. The walk starts from null
        // and stops at the first match or when NextPublisher returns null.
        bool any = false;
        if (DataManager* dm = DataManager::Get())
            for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p && !any;
                 p = dm->NextPublisher(p, SourceKey::Any))
                any = p->IsEnabled() && p->GetDataSetCount() > 0;
        ui.Enable(any);
    });
    OnCommand(kCmdImport, [] {
        if (DataManager* dm = DataManager::Get()) ImportText(*dm, WString(), true, nullptr, nullptr, AskImportFile);
    });

    OnCommand(kCmdConnectHardware, [] {
        DataManager* dm = DataManager::Get();
        ::DataSource* classic = dm ? dm->GetSignalInterface() : nullptr;
        // Guards against a second connection, since the handler does not rely on the menu item
        // being disabled.
        if (!classic || classic->IsConnected()) return;
        // With no classic box chosen there is nothing to connect: the person chooses the interface, as with
        // the setup window's Interface button.
        if (ClassicInterfaceControl* control = Classic(); control && !control->HasDriver()) {
            dm->ChangeInterface();
            return;
        }
        classic->ConnectHardware();
    });
    // A missing driver does not disable the command. It has to stay available then, because the
    // handler answers that case by letting the person choose an interface.
    OnUpdateCommand(kCmdConnectHardware, [](CmdUI& ui) {
        DataManager* dm = DataManager::Get();
        ::DataSource* classic = dm ? dm->GetSignalInterface() : nullptr;
        ui.Enable(classic && !classic->IsConnected());
    });
    OnCommand(kCmdRemoteLogging, [] {
        DataManager* dm = DataManager::Get();
        ::DataSource* classic = dm ? dm->GetSignalInterface() : nullptr;
        if (classic && classic->IsConnected()) classic->StartRemoteLogging();
    });
    OnUpdateCommand(kCmdRemoteLogging, [](CmdUI& ui) {
        DataManager* dm = DataManager::Get();
        ::DataSource* source = dm ? dm->GetSignalInterface() : nullptr;
        ClassicInterfaceControl* classic = Classic();
        // Filled in by SupportsRemoteLogging below. The command needs both a return value of 0 and
        // a nonzero flag here. The order of the tests matters: the call is reached only once the
        // interface is known to be connected and to have a driver.
        int supported = 0;
        ui.Enable(dm && Live() && source && source->IsConnected() && classic && classic->HasDriver() &&
                  classic->SupportsRemoteLogging(&supported) == 0 && supported != 0 &&
                  CurrentRunState() == kRunStopped);
    });

    OnCommand(kCmdHelpContents, [this] { ShowHelpTopic(this, WString(kHelpFile), kHelpContents, 0); });
    OnCommand(kCmdHelpSearch, [this] { ShowHelpTopic(this, WString(kHelpFile), kHelpSearch, 0); });
    OnCommand(kCmdPreferences, [] {
        if (DataManager* dm = DataManager::Get())
            if (DataManagerOptions* options = dm->GetOptions()) options->EditPreferences();
    });

    // Shared by both delete commands. A last run number of 0 means there is nothing to delete. The
    // test of dm is needed because CurrentRunState gives kRunStopped without a manager, and it
    // also protects the call after it.
    auto stoppedRuns = [](CmdUI& ui) {
        DataManager* dm = DataManager::Get();
        const int state = CurrentRunState();
        ui.Enable(dm && (state == kRunStopped || state == kRunIdle) && dm->GetLastRunNumber() != 0);
    };
    OnCommand(kCmdDeleteLastRun, [] {
        if (DataManager* dm = DataManager::Get()) dm->DeleteLastRun();
    });
    OnUpdateCommand(kCmdDeleteLastRun, stoppedRuns);
    OnCommand(kCmdDeleteAllRuns, [] {
        if (DataManager* dm = DataManager::Get()) dm->DeleteAllRuns();
    });
    OnUpdateCommand(kCmdDeleteAllRuns, stoppedRuns);

    OnCommand(kCmdNewDisplay, [] {
        if (DataManager* dm = DataManager::Get()) dm->NewDisplayPage();
    });
    auto idleRule = [](CmdUI& ui) { ui.Enable(CurrentRunState() == kRunStopped || CurrentRunState() == kRunIdle); };
    OnCommand(kCmdSamplingOptions, [] {
        if (DataManager* dm = DataManager::Get()) dm->EditSamplingOptions();
    });
    OnUpdateCommand(kCmdSamplingOptions, idleRule);

    OnCommand(kCmdMinimizeChild, [this] {
        if (MDIChildWnd* child = MDIGetActive()) child->Show(SW_MINIMIZE);
    });
    OnUpdateCommand(kCmdMinimizeChild, [this](CmdUI& ui) { ui.Enable(MDIGetActive() != nullptr); });
    OnCommand(kCmdMaximizeChild, [this] {
        if (MDIChildWnd* child = MDIGetActive()) MDIMaximize(child);
    });
    OnUpdateCommand(kCmdMaximizeChild, [this](CmdUI& ui) { ui.Enable(MDIGetActive() != nullptr); });

    // With askName false this is Save, with true Save As. The early return stands before the
    // cursor change, so a missing document cannot leave the wait cursor showing.
    auto save = [](bool askName) {
        DataManager* dm = DataManager::Get();
        ExperimentDocument* doc = dm ? dm->GetDocument() : nullptr;
        if (!doc) return;
        Cursor previous = SetCursor(Cursor::System(IDC_WAIT));
        doc->SaveExperiment(askName);
        SetCursor(previous);
    };
    OnCommand(kCmdSave, [save] { save(false); });
    OnCommand(kCmdSaveAs, [save] { save(true); });
    OnCommand(kCmdDataEntry, [] {
        if (DataManager* dm = DataManager::Get()) dm->StartDataEntry(false);
    });

    // The state lives in the services object alone: the command flips it and the update rule reads
    // it back for the check mark, so the two cannot drift apart. The questions and debug commands
    // work the same way.
    OnCommand(kCmdShowNotes, [] {
        if (UiServicesImpl* ui = Ui()) ui->SetTipsOn(!ui->TipsOn());
    });
    OnUpdateCommand(kCmdShowNotes, [](CmdUI& ui) {
        UiServicesImpl* s = Ui();
        ui.Enable(true);
        ui.SetCheck(s && s->TipsOn() ? 1 : 0);
    });
    OnCommand(kCmdShowQuestions, [] {
        if (UiServicesImpl* ui = Ui()) ui->SetQuestionsOn(!ui->QuestionsOn());
    });
    OnUpdateCommand(kCmdShowQuestions, [](CmdUI& ui) {
        UiServicesImpl* s = Ui();
        ui.Enable(true);
        ui.SetCheck(s && s->QuestionsOn() ? 1 : 0);
    });
    OnCommand(kCmdShowDebug, [] {
        UiServicesImpl* ui = Ui();
        if (!ui) return;
        // Switched before the message is chosen, so the text names the new state: going from off
        // to on shows kTextDebugMessagesOn.
        ui->SetStatusOn(!ui->StatusOn());
        ui->ShowMessageById(ui->StatusOn() ? veltrix_texts::kTextDebugMessagesOn : veltrix_texts::kTextDebugMessagesOff,
                            kMessageWarning, nullptr, nullptr);
    });
    OnUpdateCommand(kCmdShowDebug, [](CmdUI& ui) {
        UiServicesImpl* s = Ui();
        ui.Enable(true);
        ui.SetCheck(s && s->StatusOn() ? 1 : 0);
    });

    OnCommand(kCmdLoadOptionSet, [] {
        if (DataManager* dm = DataManager::Get())
            if (DataManagerOptions* options = dm->GetOptions()) options->LoadPreferenceFile();
    });
    // Also where every set there is refused: the command then tells which and why.
    OnUpdateCommand(kCmdLoadOptionSet, [](CmdUI& ui) {
        std::vector<WString> refused;
        // The list must be read before refused is tested, which the left-to-right order of ||
        // ensures. Swapping the two sides would test a vector that is still empty.
        ui.Enable(ListFilesInFolder(nullptr, &refused) || !refused.empty());
    });
    OnCommand(kCmdNothing, [] {});
    OnCommand(kCmdLastTip, [] {
        if (UiServicesImpl* ui = Ui()) ui->ShowLastTip();
    });
    OnCommand(kCmdUserFolder, [] {
        // Serves both as the folder the browser is given and as the one it hands back. If the
        // browser returns false, the stored path is left alone.
        WString current;
        GetUserPath(current);
        if (!::BrowseForFolder(current, LoadResString(veltrix_texts::kTextChooseUserFolder))) return;
        std::u16string folder = current.ToU16();
        // The stored folder is that of a path: the chosen folder with its separator.
        if (folder.empty() || folder.back() != u'/') folder += u'/';
        if (DataManager* dm = DataManager::Get())
            if (DataManagerOptions* options = dm->GetOptions())
                options->SetUserPath(WString(std::u16string_view(folder)));
    });
    OnCommand(kCmdActivityOptions, [this] {
        // The flags are read from the toolbar, edited in place by the dialog and written back. If
        // reading fails, no dialog is set or the dialog returns false, the toolbar stays as it
        // was.
        bool flags[8] = {};
        if (!GetToolbarGroups(flags) || !activityOptionsDialog || !activityOptionsDialog(flags)) return;
        SetToolbarGroups(flags);
    });
    OnUpdateCommand(kCmdActivityOptions, idleRule);

    OnCommandRange(kWindowListFirst, kWindowListLast, [this](uint32_t id) {
        // The place in the list, counted from 1 as UpdateWindowList numbers its entries:
        // kWindowListFirst + 3 activates the third visible child. Both loops must skip hidden
        // children and walk in the same order, or an entry would activate another window than the
        // one it names.
        const uint32_t n = id - kWindowListFirst;
        uint32_t i = 0;
        for (MDIChildWnd* c = GetNextMDIChild(nullptr); c; c = GetNextMDIChild(c)) {
            if (!c->IsVisible()) continue;
            if (++i == n) {
                MDIActivate(c);
                return;
            }
        }
    });
    OnUpdateCommand(kCmdWindowMenu, [this](CmdUI& ui) { UpdateWindowList(ui); });
}

void CMainFrame::UpdateWindowList(CmdUI& ui) {
    // Only an update that comes from a menu carries one to rebuild; other kinds of CmdUI are
    // ignored.
    auto* menuUi = dynamic_cast<MenuCmdUI*>(&ui);
    if (!menuUi || !menuUi->menu) return;
    Menu& menu = menuUi->menu;
    // Removes the old separator and window entries, always at position 7 because the later ones
    // move up. With 10 entries, three deletions leave 7. The condition still holds then, and the
    // break ends the loop when nothing can be deleted at that position.
    while (menu.GetMenuItemCount() > kFixedWindowItems - 1)
        if (!menu.DeleteMenu(kFixedWindowItems, MF_BYPOSITION)) break;
    menu.AppendMenu(MF_SEPARATOR);
    int n = 0;
    for (MDIChildWnd* c = GetNextMDIChild(nullptr); c; c = GetNextMDIChild(c)) {
        if (!c->IsVisible()) continue;
        // Counts visible children only, to match the handler of the list's commands. The second
        // one, titled "Data", becomes "&2 Data" with the number kWindowListFirst + 2; the
        // ampersand makes the digit its access key.
        ++n;
        WString text;
        text.Format(u"&%d %s", n, WString(std::u16string_view(c->GetText())).c_str());
        menu.AppendMenu(MF_STRING, kWindowListFirst + n, text.View());
    }
}

void CMainFrame::OnInitMenu(const Menu& menu) {
    if (!menu) return;
    Menu owner;
    int position = 0;
    // Only whether the mark is present counts here. The display menu itself is found below by its
    // caption.
    if (!menu.FindCommand(kCmdDisplayMenuMark, &owner, &position)) return;
    const WString displayMenu = LoadResString(veltrix_texts::kTextDisplayMenu);
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        Menu sub = menu.GetSubMenu(i);
        if (!sub) continue;
        char16_t text[kMenuTextRoom] = {};
        // Read by position, as an entry that opens a submenu is not addressed by a command number.
        // The caption must equal the resource text exactly, including any ampersand.
        menu.GetMenuString(static_cast<uint32_t>(i), text, kMenuTextRoom, MF_BYPOSITION);
        if (displayMenu != WString(text)) continue;
        // When the menu is not the first on the bar, all but its first two entries are removed,
        // since they were added at an earlier opening and would otherwise pile up. A menu of 6
        // entries loses 4, each time the one at position 2.
        if (i != 0)
            while (sub.GetMenuItemCount() > 2)
                if (!sub.DeleteMenu(2, MF_BYPOSITION)) break;
        // The active workbook window adds its own items here; other windows add none.
        CChildFrame* frame = ActiveWorkbookFrame();
        // Leaves after the trimming, so that items of a workbook that was active before do not
        // stay in the menu.
        if (!frame) return;
        // The layout entry is offered only while the frame reports -1 as its display type index;
        // the page's own items follow after the separator in either case.
        if (frame->GetDisplayTypeIndex() == -1)
            sub.AppendMenu(MF_STRING, kCmdAddToPage, LoadResString(veltrix_texts::kTextLayoutMode).View());
        sub.AppendMenu(MF_SEPARATOR);
        frame->GetPage()->BuildContextMenu(sub);
        return;
    }
}

// An active workbook page answers the request itself, and it then counts as handled whatever the
// page did. Otherwise the help file opens at its contents, and the result of that call is
// returned.
bool CMainFrame::OnHelp() {
    if (CChildFrame* frame = ActiveWorkbookFrame()) {
        frame->GetPage()->ShowItemHelp();
        return true;
    }
    return ShowHelpTopic(this, WString(kHelpFile), kHelpContents, 0);
}

void CMainFrame::ExportData(const ExportChoice& choice) {
    DataManager* dm = DataManager::Get();
    if (!dm || !choice.publisher) return;
    if (choice.dataSet) {
        ExportDataSet(*dm, choice.path, choice.publisher, choice.dataSet);
        return;
    }
    // Without a chosen data set the publisher's sets are all exported. A single one keeps the path
    // as given. Several get a name made from the path and a number from 1, so with three sets,
    // indices 0, 1 and 2 go with numbers 1, 2 and 3. With none, no file is written.
    const int count = choice.publisher->GetDataSetCount();
    if (count == 1) {
        ExportDataSet(*dm, choice.path, choice.publisher, choice.publisher->GetDataSet(0));
        return;
    }
    for (int i = 0; i < count; ++i)
        ExportDataSet(*dm, ExportFileName(choice.path, i + 1), choice.publisher, choice.publisher->GetDataSet(i));
}

// Returns 0 both when the picture was saved and when the dialog was cancelled, and -1 for a null
// view or a failed save, so a caller cannot tell a cancel from a success.
int CMainFrame::SaveViewAsBitmap(Window* view) {
    if (!view) return -1;
    FileDialogRequest request;
    request.owner = this;
    request.save = true;
    request.defaultExt = LoadResString(veltrix_texts::kTextPictureExtBmp).View();
    if (!request.defaultExt.empty() && request.defaultExt.front() == u'.') request.defaultExt.erase(0, 1);
    request.filter = LoadResString(veltrix_texts::kTextBitmapFilter).View();
    request.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    FileDialogResult result;
    if (!GetSaveFileName(request, &result) || result.paths.empty()) return 0;
    Cursor previous = SetCursor(Cursor::System(IDC_WAIT));
    // A frame reaching beyond the main window's right or bottom edge is brought inside first.
    if (Window* frame = view->GetParent()) {
        const Rect r = frame->GetWindowRect();
        const Rect main = GetWindowRect();
        if (r.right > main.right || r.bottom > main.bottom) {
            // The width is cut to the main window's, less the experiment window if that is
            // showing, less 6. With a main window of 1000 and an experiment window of 200, room is
            // 794, so a frame 900 wide shrinks to 794 and one of 500 keeps its width.
            int width = r.Width();
            const int room =
                main.Width() -
                (experimentWindow.IsWindow() && experimentWindow.IsVisible() ? experimentWindow.GetWindowRect().Width()
                                                                             : 0) -
                6;
            if (width > room) width = room;
            int height = r.Height();
            // Takes the height that borders, caption and bars use off the client height once more.
            // With a main window 700 high and a client area of 640, that is 640 - 60 = 580.
            const int roomY = GetClientRect().Height() - (main.Height() - GetClientRect().Height());
            if (height > roomY) height = roomY;
            // Moves the frame to the origin as well as resizing it. SWP_NOZORDER keeps its place
            // in the stacking order, so the null first argument has no effect.
            frame->SetPos(nullptr, 0, 0, width, height, SWP_NOZORDER);
        }
    }
    // Showing and updating come before the capture so that a view just resized or hidden has
    // painted its content by then.
    view->Show(SW_SHOW);
    view->Update();
    const Bitmap picture = view->Capture();
    ::DibInfo info;
    // The header is built only from a picture that exists, and the file is attempted only once
    // info is filled in. A failure at any of the three steps ends in the same error message.
    bool saved = !picture.IsNull() && CreateDibHeader(picture, info);
    if (saved) {
        DeviceContext dc = view->GetDC();
        saved = SaveDibToFile(dc, result.paths.front().c_str(), info, picture);
    }
    // Restored before the outcome is looked at, so the error message does not appear under the
    // wait cursor.
    SetCursor(previous);
    if (!saved) {
        // The picture that could not be written is reported, not dropped in silence.
        WString text;
        text.FormatId(veltrix_texts::kTextBitmapNotSaved, WString(std::u16string_view(result.paths.front())).c_str());
        ::ShowError(text, true);
        return -1;
    }
    return 0;
}
