/*
 * Runs a tray program around one hidden dialog that offers workbooks and programs for a sensor.
 * Creating the window adds the tray icon, starts the timer and builds the workbook index on a
 * second thread, which posts a message when it is done; the window's thread then joins it and
 * loads the map. Until that first load, timer ticks and device notices are merely remembered, and
 * one look at the devices makes up for them. The detection calls back to find, start or bring
 * forward programs and to show the chooser. Closing the dialog hides it; leaving goes through
 * Exit, which stops the thread before the window is destroyed.
 */
#include "plindowatch/PlindowatchWnd.h"

#include <algorithm>
#include <string>
#include <utility>

#include "PlindowatchTexts.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "base/LanguageResources.h"
#include "base/Utilities.h"
#include "datamodel/AppearanceManager.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/commonctrls.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/devicechange.h"
#include "platform/gui/frame.h"
#include "platform/gui/listview.h"
#include "platform/gui/menu.h"
#include "platform/gui/shell.h"
#include "platform/ipc/execute.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "quickdeck/QuickdeckHandOff.h"

namespace gui = platform::gui;
namespace ipc = platform::ipc;

namespace {

constexpr uint32_t kChooserTemplate = 102;
constexpr uint32_t kIconId = 128;
constexpr uint32_t kTrayMenu = 130;
constexpr uint32_t kCmdShow = 2000, kCmdRebuild = 2001, kCmdExit = 1002;
constexpr uint32_t kList = 134, kListCaption = 1010, kOpenWorkbook = 1009, kOpenWorkbookNote = 1012, kFullScreen = 1000,
                   kFullScreenNote = 1013, kVeltrix = 1001, kVeltrixNote = 1014, kNothing = 1015, kNothingNote = 1017;
// The six controls below the list, moved when the list shows or goes.
constexpr uint32_t kLowerControls[] = {kFullScreen, kFullScreenNote, kVeltrix, kVeltrixNote, kNothingNote, kNothing};
constexpr int kBottomMargin = 10;
// COLORREF keeps red in the low byte, so this is red 255, green 255, blue 206, a pale yellow.
constexpr gui::COLORREF kBackground = 0x00CEFFFF;
constexpr uint32_t kSendTimeoutMs = 1000;
constexpr uint32_t kEndSession = 0x0016;  // WM_ENDSESSION
// Messages private to this window: the first is posted by the index thread, the second by the
// window to itself.
constexpr uint32_t kIndexingDone = gui::WM_APP + 1;
constexpr uint32_t kShowIndexProblems = gui::WM_APP + 2;

}  // namespace

// The detection receives references to this window and to map_. The header declares map_ before
// detection_, so the map is already built at that point.
PlindowatchWnd::PlindowatchWnd(const platform::modules::Module* module)
    : Dialog(module, kChooserTemplate), module_(module), detection_(*this, map_) {
    const auto bytes = platform::modules::LoadIconBytes(module, kIconId);
    if (!bytes.empty()) icon_ = gui::Icon::ReadIco(bytes, "icon", 32);
}

// The index thread uses this object's members and must be joined first; destroying a std::thread
// that is still joinable would also end the process. Exit has already removed the tray icon if it
// ran, hence the test of exiting_. The bus watch goes because its callback holds this.
PlindowatchWnd::~PlindowatchWnd() {
    StopIndexing();
    if (!exiting_) RemoveTrayIcon();
    if (busWatch_) gui::UnwatchFd(busWatch_);
    gui::StopWatchingLinkDevices();
}

// The message ids are registered before the endpoint opens, since OnBusMessage compares against
// them as soon as a message can arrive. If the endpoint cannot be opened, the window is created
// all the same and bus_ stays null, which its users test.
bool PlindowatchWnd::CreateWindowAndEndpoint() {
    queryId_ = ipc::RegisterMessage(ipc::kQueryAppIdMessage);
    setForegroundId_ = ipc::RegisterMessage(ipc::kSetForegroundMessage);
    killId_ = ipc::RegisterMessage(ipc::kKillAppMessage);
    statusId_ = ipc::RegisterMessage(ipc::kVeltrixStatusMessage);
    ipc::RegisterMessage(ipc::kOpenDocMessage);
    std::string error;
    bus_ = ipc::Endpoint::Open([this](const ipc::Message& m) { return OnBusMessage(m); }, &error);
    if (bus_) busWatch_ = gui::WatchFd(bus_->Fd(), [this] { bus_->Dispatch(); });
    return CreateModeless(nullptr);
}

int64_t PlindowatchWnd::OnBusMessage(const ipc::Message& m) {
    // The id members are 0 until they are registered, so a message with id 0 could otherwise match
    // one of them.
    if (m.id == 0) return 0;
    if (m.id == queryId_) return kPlindowatchAppId;
    if (m.id == setForegroundId_) return OnSetForeground();
    if (m.id == killId_) {
        // The kill message names its target in wParam; one meant for another program is ignored.
        if (m.wParam == kPlindowatchAppId) Exit();
        return 0;
    }
    if (m.id == statusId_) detection_.OnVeltrixStatus(m.senderPid, m.wParam);
    return 0;
}

gui::LRESULT PlindowatchWnd::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    switch (msg) {
        case gui::WM_CREATE: {
            const gui::LRESULT r = Dialog::WindowProc(msg, wParam, lParam);
            return r == -1 ? -1 : OnCreate();
        }
        case gui::WM_SYSCOMMAND:
            // The low four bits of a WM_SYSCOMMAND wParam are used by the system and have to be
            // masked off before comparing.
            if ((wParam & 0xFFF0) == gui::SC_CLOSE) {
                Show(gui::SW_HIDE);
                return 0;
            }
            break;
        case gui::WM_TIMER:
            if (wParam == kPollTimer) {
                if (mapReady_)
                    detection_.OnTimer();
                else
                    detectionPending_ = true;
            }
            break;
        case kIndexingDone: OnIndexingDone(); return 0;
        case kShowIndexProblems: ShowIndexProblems(); return 0;
        case gui::WM_SHOWWINDOW:
            // The chooser is answered: the warning it came up over is shown again.
            if (wParam == 0 && problemsSetAside_) {
                // The flag is cleared first, so the warning is posted once for each time it was
                // set aside. Posting lets the hiding finish before the modal box opens.
                problemsSetAside_ = false;
                Post(kShowIndexProblems);
            }
            break;
        case gui::WM_DEVICECHANGE: {
            // Until the map is loaded, a device's arrival is looked at once it is.
            if (!mapReady_) {
                detectionPending_ = true;
                return 1;
            }
            const auto* header = reinterpret_cast<const gui::DevBroadcastHeader*>(lParam);
            // -1 stands for a notice without a handle. The cast to the longer structure is valid
            // only for the handle type, so the type is checked first.
            intptr_t handle = -1;
            if (header && header->deviceType == gui::DBT_DEVTYP_HANDLE)
                handle = reinterpret_cast<const gui::DevBroadcastHandle*>(header)->handle;
            detection_.OnDeviceChange(uint32_t(wParam), handle);
            return 1;
        }
        case kEndSession: return 0;
        case kTrayCallbackMessage: OnTrayNotify(uint32_t(wParam), uint32_t(lParam)); return 0;
        default: break;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

// Runs once the dialog's own creation has succeeded. StartIndexing needs the window's handle for
// the message the thread posts at its end, so it cannot be called earlier.
int PlindowatchWnd::OnCreate() {
    SetClassIcon(icon_);  // the chooser's frame shows the tray's icon
    gui::NotifyIconData tray;
    tray.window = this;
    tray.id = kTrayIconId;
    tray.flags = gui::NIF_MESSAGE | gui::NIF_ICON | gui::NIF_TIP;
    tray.callbackMessage = kTrayCallbackMessage;
    tray.icon = icon_;
    tray.tip = u"Plindowatch";
    gui::Shell_NotifyIcon(gui::NIM_ADD, tray);
    SetTimer(kPollTimer, kPollTimerMs);
    StartIndexing();
    std::string error;
    // A failure here does not stop the creation; the timer set above goes on ticking.
    gui::WatchLinkDevices(&error);
    Show(gui::SW_HIDE);
    return 0;
}

bool PlindowatchWnd::OnInitDialog() {
    Dialog::OnInitDialog();
    const platform::Size screen = gui::GetScreenSize();
    const platform::Rect r = GetWindowRect();
    // Centres the dialog. The right and bottom edges are computed from left and top plus the size,
    // so halving an odd size does not change it. On a screen 1920 wide, a dialog of 400 runs from
    // 760 to 1160.
    Move(platform::Rect{screen.cx / 2 - r.Width() / 2, screen.cy / 2 - r.Height() / 2,
                        screen.cx / 2 - r.Width() / 2 + r.Width(), screen.cy / 2 - r.Height() / 2 + r.Height()});
    Show(gui::SW_HIDE);
    if (gui::ListView* list = ListControl())
        list->InsertColumn(0, u"", gui::LVCFMT_LEFT, list->GetClientRect().Width());
    // A sensor plugged in before the program started sends no arrival notice, so the detection is
    // prompted once with event 0, now or after the map is loaded.
    if (mapReady_)
        detection_.OnDeviceChange(0);
    else
        detectionPending_ = true;
    return false;
}

// Gives null if the control does not exist or is of another type; the callers in this file test
// for that.
gui::ListView* PlindowatchWnd::ListControl() const { return dynamic_cast<gui::ListView*>(Item(kList)); }

gui::Brush PlindowatchWnd::OnCtlColor(gui::DeviceContext& dc, gui::Window* ctl, uint32_t ctlColorMsg) {
    if (ctlColorMsg != gui::WM_CTLCOLORDLG && ctlColorMsg != gui::WM_CTLCOLORSTATIC)
        return Dialog::OnCtlColor(dc, ctl, ctlColorMsg);
    // The brush is made at the first request and kept for later ones. If it cannot be made, the
    // dialog's default colours are used.
    if (brush_.IsNull()) brush_ = gui::Brush::CreateSolid(kBackground);
    if (brush_.IsNull()) return Dialog::OnCtlColor(dc, ctl, ctlColorMsg);
    // Text is drawn on the background colour of the device context, so the labels need the same
    // colour as the brush or they would stand in boxes.
    if (ctlColorMsg == gui::WM_CTLCOLORSTATIC) dc.SetBkColor(kBackground);
    return brush_;
}

void PlindowatchWnd::OnCancel() { Show(gui::SW_HIDE); }

void PlindowatchWnd::OnTrayNotify(uint32_t id, uint32_t mouseMessage) {
    if (id != kTrayIconId) return;
    if (mouseMessage == gui::WM_LBUTTONDBLCLK) {
        // Sensor 0 lists the workbooks of all sensors.
        FillWorkbookList(0);
        Show(gui::SW_SHOW);
        OnSetForeground();
    } else if (mouseMessage == gui::WM_RBUTTONDOWN || mouseMessage == gui::WM_RBUTTONUP) {
        // The desktop's tray reports the context click as the button's release.
        gui::Menu menu = gui::Menu::Load(module_, kTrayMenu);
        // A tray menu needs its window in the foreground, or a click elsewhere would not close it.
        // The empty message posted after the menu belongs to the same well-known idiom.
        gui::SetForegroundWindow(this);
        const platform::Point at = gui::GetCursorPos();
        gui::TrackPopupMenu(menu.GetSubMenu(0), gui::TPM_LEFTALIGN | gui::TPM_LEFTBUTTON, at.x, at.y, this);
        Post(gui::WM_NULL);
    }
}

bool PlindowatchWnd::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    switch (id) {
        case kCmdShow: ShowAndActivate(); return true;
        case kCmdRebuild: RebuildSensorMaps(); return true;
        case kCmdExit: Exit(); return true;
        case kOpenWorkbook:
        case kOpenWorkbookNote: OnWorkbookActivate(); return true;
        case kVeltrix:
        case kVeltrixNote: OnOpenVeltrix(); return true;
        case kFullScreen:
        case kFullScreenNote: OnOpenFullScreenApp(); return true;
        case kNothing:
        case kNothingNote: Show(gui::SW_HIDE); return true;
        default: return Dialog::OnCommand(id, code, ctl);
    }
}

bool PlindowatchWnd::OnNotify(gui::NMHDR* hdr, gui::LRESULT* result) {
    if (hdr && hdr->idFrom == kList && hdr->code == gui::NM_DBLCLK) {
        OnWorkbookActivate();
        *result = 0;
        return true;
    }
    return Dialog::OnNotify(hdr, result);
}

void PlindowatchWnd::ShowAndActivate() {
    Show(gui::SW_SHOW);
    OnSetForeground();
}

// The thread stays joinable until OnIndexingDone joins it, so this also catches a build that has
// finished but whose message is still waiting. Several requests during one build lead to a single
// further build.
void PlindowatchWnd::RebuildSensorMaps() {
    if (indexer_.joinable())
        rebuildAgain_ = true;
    else
        StartIndexing();
}

void PlindowatchWnd::StartIndexing() {
    // The settings are read here; the thread only walks the folders and writes their index files.
    std::vector<std::u16string> folders;
    for (const WString& folder : WorkbookFolders()) folders.push_back(folder.ToU16());
    // StopIndexing may have left the flag set, which would cancel the new build.
    cancelIndexing_ = false;
    const uint32_t window = Handle();
    // The folder names are moved in as plain strings and turned into WString on the thread, so the
    // two threads share no WString here. The window is passed as its handle.
    indexer_ = std::thread([this, folders = std::move(folders), window] {
        std::vector<WString> list;
        for (const std::u16string& f : folders) list.emplace_back(f);
        // Read on the window's thread once this thread has been joined.
        leftOutWorkbooks_.clear();
        refusedWorkbooks_.clear();
        unsavedIndexes_ = BuildSensorMaps(list, &cancelIndexing_, &leftOutWorkbooks_, &refusedWorkbooks_);
        // Posted last, when the result lists are complete.
        gui::PostMessage(window, kIndexingDone, 0, 0);
    });
}

// Runs on the window's thread. The order matters: join, load the map, make the warning's text, and
// only then start a further build, because that build clears the lists the text is made from.
void PlindowatchWnd::OnIndexingDone() {
    // After the join the thread's results can be read without a lock, and indexer_ can take a new
    // thread; assigning to a joinable std::thread would end the process.
    if (indexer_.joinable()) indexer_.join();
    map_.Load();
    // This is not taken back later: while a further build runs, the map loaded here stays in use.
    mapReady_ = true;
    // A folder without its index offers no workbooks: the user is told which, once this handler is done
    // (the text is made now: a build that follows rewrites what this one could not save).
    indexProblems_.clear();
    // An index that could not be saved is not named again for not being read.
    std::vector<std::string> unread;
    for (const std::string& problem : map_.Unread()) {
        const std::string file = problem.substr(0, problem.find(": "));
        if (std::none_of(unsavedIndexes_.begin(), unsavedIndexes_.end(),
                         [&](const std::string& u) { return u.substr(0, u.find(": ")) == file; }))
            unread.push_back(problem);
    }
    std::vector<std::string> leftOut;
    for (const WString& path : leftOutWorkbooks_) leftOut.push_back(platform::Utf16ToUtf8(ShownPath(path.View())));
    // Each group with entries gets its own introduction, with a blank line between groups; empty
    // groups are left out.
    for (const auto& [id, problems] : {std::pair(plindowatch_texts::kTextIndexNotSaved, unsavedIndexes_),
                                       std::pair(plindowatch_texts::kTextIndexNotRead, unread),
                                       std::pair(plindowatch_texts::kTextWorkbooksLeftOut, leftOut),
                                       std::pair(plindowatch_texts::kTextWorkbooksRefused, refusedWorkbooks_)}) {
        if (problems.empty()) continue;
        std::u16string intro;
        platform::modules::GetString(module_, id, &intro);
        indexProblems_ += (indexProblems_.empty() ? u"" : u"\n\n") + intro;
        for (const std::string& problem : problems) indexProblems_ += u"\n" + platform::Utf8ToUtf16(problem);
    }
    // Posted, because the modal box would otherwise hold up the rest of this handler until the
    // user answers it.
    if (!indexProblems_.empty()) Post(kShowIndexProblems);
    if (rebuildAgain_) {
        rebuildAgain_ = false;
        StartIndexing();
    }
    // The list holds entries of the map just replaced: a shown window lists them again.
    if (IsVisible()) FillWorkbookList(listSensorId_);
    if (detectionPending_) {
        // Cleared before the call, so that a notice arriving during the look is not lost.
        detectionPending_ = false;
        detection_.OnDeviceChange(0);
    }
}

// The flag asks the build to end early, and the join then waits until it has returned, blocking
// the window's thread for that long.
void PlindowatchWnd::StopIndexing() {
    cancelIndexing_ = true;
    if (indexer_.joinable()) indexer_.join();
}

// Can be reached from the tray menu and from the bus, and a second call does nothing. The thread
// is stopped and the icon removed while the window still exists, since both refer to it.
void PlindowatchWnd::Exit() {
    if (exiting_) return;
    exiting_ = true;
    StopIndexing();
    RemoveTrayIcon();
    KillTimer(kPollTimer);
    Destroy();
    brush_ = gui::Brush();
    gui::PostQuitMessage(0);
}

void PlindowatchWnd::RemoveTrayIcon() {
    gui::NotifyIconData tray;
    tray.window = this;
    tray.id = kTrayIconId;
    gui::Shell_NotifyIcon(gui::NIM_DELETE, tray);
}

int64_t PlindowatchWnd::OnSetForeground() {
    // The chooser (a sensor's offer) comes up over Plindowatch's own warning, the newest on top and taking the
    // keys: the warning, which would keep the chooser waiting beneath it, gives way and comes back once the
    // chooser is answered (a newer build's warning takes its place).
    if (!problemsUp_.empty() && gui::EndMessageBox(this, problemsUp_, gui::IDOK)) {
        // If a newer build has already left its text in indexProblems_, that text is kept and the
        // one just closed is dropped.
        if (indexProblems_.empty()) indexProblems_ = problemsUp_;
        problemsUp_.clear();
        // WindowProc looks at this when the window is hidden and then posts the warning again.
        problemsSetAside_ = true;
    }
    gui::SetForegroundWindow(this);
    Show(gui::SW_SHOW);
    return 0;
}

void PlindowatchWnd::ShowIndexProblems() {
    if (indexProblems_.empty()) return;
    // The text is taken out before the box opens, so a build that ends meanwhile can leave a new
    // one. The explicit clear is needed because a moved-from string has no defined content.
    const std::u16string text = std::move(indexProblems_);
    indexProblems_.clear();
    // The box runs its own message loop, in which OnSetForeground can be called; it finds the open
    // box by this text and may clear it, which is why the box is given the local copy.
    problemsUp_ = text;
    gui::MessageBox(this, text, u"Plindowatch", gui::MB_OK | gui::MB_ICONEXCLAMATION);
    problemsUp_.clear();
}

void PlindowatchWnd::ShowText(uint32_t id) {
    std::u16string text;
    platform::modules::GetString(module_, id, &text);
    gui::MessageBox(this, text, u"Plindowatch", gui::MB_OK);
}

void PlindowatchWnd::OnWorkbookActivate() {
    gui::ListView* list = ListControl();
    const int item = list ? list->GetNextItem(-1, gui::LVNI_SELECTED) : -1;
    if (item < 0) return;
    // The item data is the pointer FillWorkbookList stored, which leads into the map itself.
    const auto* entry = reinterpret_cast<const WorkbookEntry*>(list->GetItemData(item));
    if (!entry) return;
    if (StartVeltrix(entry->path) == 0) ShowText(plindowatch_texts::kTextVeltrixNotStarted);
    Show(gui::SW_HIDE);
}

void PlindowatchWnd::OnOpenVeltrix() {
    // An empty path asks for no particular workbook: a running program is brought forward,
    // otherwise one is started with /newexp.
    if (StartVeltrix(WString()) == 0) ShowText(plindowatch_texts::kTextVeltrixNotStarted);
    Show(gui::SW_HIDE);
}

void PlindowatchWnd::OnOpenFullScreenApp() {
    // The sensor's own program comes first, and the generic one is tried only if that gives 0. The
    // message appears when both fail.
    if (OpenWithFullScreenApp(currentSensorId_) == 0 && OpenWithFullScreenApp(kGenericSensorId) == 0)
        ShowText(plindowatch_texts::kTextNoFullScreenProgram);
    Show(gui::SW_HIDE);
}

// Refills the list and unfolds or folds the dialog around it. The lower controls move only when
// the list changes between empty and filled, so repeated calls do not push them further each time.
void PlindowatchWnd::FillWorkbookList(int32_t sensorId) {
    gui::ListView* list = ListControl();
    if (!list) return;
    listSensorId_ = sensorId;
    list->DeleteAllItems();
    std::vector<const WorkbookList*> lists;
    if (sensorId == 0) {
        for (const auto& l : map_.Lists()) lists.push_back(l.get());
    } else if (const WorkbookList* l = map_.FindWorkbooks(sensorId)) {
        lists.push_back(l);
    }
    std::vector<std::u16string> names;
    for (const WorkbookList* l : lists)
        for (const WorkbookEntry& entry : *l) {
            std::u16string path(entry.path.ToU16());
            // The file's name: the text behind the last separator of either kind.
            const size_t cut = path.find_last_of(u"\\/");
            std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
            // A file name is listed once, and the first entry found wins: with a\test.x and
            // b\test.x the list shows one test.x, which opens the file in a.
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            const int at = list->InsertItem(list->GetItemCount(), name);
            // The address of the map's entry is stored, not a copy, so the list has to be filled
            // again after the map is reloaded.
            list->SetItemData(at, reinterpret_cast<gui::LPARAM>(&entry));
            names.push_back(std::move(name));
        }
    gui::Window* caption = Item(kListCaption);
    // The caption's own style bit tells whether the list part is unfolded, and it holds even while
    // the whole dialog is hidden.
    const bool wasShown = caption && (caption->GetStyle() & gui::WS_VISIBLE) != 0;
    const int listHeight = list->GetWindowRect().Height();
    if (list->GetItemCount() > 0) {
        ShowDlgItem(kListCaption, gui::SW_SHOW);
        if (!wasShown) {
            MoveControls(listHeight);
            ShowDlgItem(kList, gui::SW_SHOW);
            ShowDlgItem(kOpenWorkbook, gui::SW_SHOW);
            ShowDlgItem(kOpenWorkbookNote, gui::SW_SHOW);
        }
    } else {
        ShowDlgItem(kListCaption, gui::SW_HIDE);
        if (wasShown) {
            ShowDlgItem(kList, gui::SW_HIDE);
            ShowDlgItem(kOpenWorkbook, gui::SW_HIDE);
            ShowDlgItem(kOpenWorkbookNote, gui::SW_HIDE);
            MoveControls(-listHeight);
        }
    }
}

void PlindowatchWnd::MoveControls(int dy) {
    for (uint32_t id : kLowerControls)
        if (gui::Window* c = Item(id)) {
            platform::Rect r = c->GetWindowRect();
            r.top += dy;
            r.bottom += dy;
            // The rectangle was read in screen coordinates, while a child window is placed in
            // those of its parent's client area.
            c->Move(ScreenToClient(r));
        }
    // The dialog ends 10 pixels below its last control.
    gui::Window* last = Item(kNothing);
    if (!last) return;
    platform::Rect frame = GetWindowRect();
    frame.bottom = last->GetWindowRect().bottom + kBottomMargin;
    Move(frame);
}

// The answer to the query is the program's id, which is paired with its address on the bus; the
// selection then keeps what matches wanted.
RunningAppList PlindowatchWnd::FindRunningApp(uint32_t wanted) {
    std::vector<std::pair<uint32_t, ipc::PeerId>> replies;
    // Every program is asked at once, with one bound for all answers.
    for (const ipc::Reply& r : ipc::SendToAll(queryId_, 0, 0, kQueryTimeoutMs))
        replies.emplace_back(uint32_t(r.result), r.peer);
    return SelectRunningApps(replies, wanted);
}

void PlindowatchWnd::SetForeground(const RunningApp& app) {
    // This window is brought forward by a direct call rather than by a message to itself over the
    // bus.
    if (bus_ && app.peer == bus_->Id()) {
        OnSetForeground();
        return;
    }
    ipc::Send(app.peer, setForegroundId_, 0, 0, kSendTimeoutMs);
}

// Nonzero means that the program was started, brought forward or given the workbook; 0 means
// nothing was done, which the callers in this file report to the user.
int PlindowatchWnd::StartVeltrix(const WString& workbookPath) {
    if (detection_.Quiet()) return 0;
    const RunningAppList veltrix = FindRunningApp(kVeltrixAppId);
    if (veltrix.empty())
        return ::StartProgram(map_.VeltrixPath(), workbookPath.IsEmpty() ? WString(u"/newexp") : workbookPath);
    if (workbookPath.IsEmpty()) {
        SetForeground(veltrix.front());
        return 1;
    }
    // A request that finds no server or is refused is a failure the user hears of.
    switch (ipc::Execute(u"veltrix", u"system", MakeHandOffRequest(workbookPath), openRequestAnswerMs)) {
        case ipc::ExecuteResult::Accepted:
        case ipc::ExecuteResult::Timeout: return 1;
        case ipc::ExecuteResult::Refused:
        case ipc::ExecuteResult::Dropped:
        case ipc::ExecuteResult::NoServer: break;
    }
    return 0;
}

int PlindowatchWnd::OpenWithFullScreenApp(int32_t sensorId) {
    if (detection_.Quiet()) return 0;
    // A full-screen program answers with the base plus its sensor id, so one that is running for
    // another sensor does not match.
    const RunningAppList running = FindRunningApp(kFullScreenAppBase + uint32_t(sensorId));
    if (!running.empty()) {
        SetForeground(running.front());
        return 1;
    }
    const WorkbookEntry* program = map_.FindFullScreenApp(sensorId);
    if (!program || program->path.IsEmpty()) return 0;
    return ::StartProgram(program->path, WString());
}

void PlindowatchWnd::ShowChooser(int32_t sensorId, bool hasProgram) {
    // Kept for the full-screen button, whose handler runs later and has no other way to know the
    // sensor.
    currentSensorId_ = sensorId;
    FillWorkbookList(sensorId);
    ShowDlgItem(kFullScreen, hasProgram ? gui::SW_SHOW : gui::SW_HIDE);
    ShowDlgItem(kFullScreenNote, hasProgram ? gui::SW_SHOW : gui::SW_HIDE);
    if (bus_) SetForeground({kPlindowatchAppId, bus_->Id()});
}

// ---- The application ----

PlindowatchApp::PlindowatchApp() : WinApp(u"Plindowatch") {}

PlindowatchApp::~PlindowatchApp() = default;

// Returning false ends the start. The language module is loaded first because the window takes its
// dialog, menu and texts from it, and the device mask is set before the window begins to look for
// devices.
bool PlindowatchApp::InitInstance() {
    MaskFloatExceptions();
    ::ResourceModule* language = LanguageResources::Instance().Load(nullptr, u"");
    if (!language) return false;
    SetResourceModule(language);
    GetAppearanceManager().Initialize();
    SetUsbDeviceMask(kPlindowatchDeviceMask);
    // Two copies started at once: the lock decides, before any copy asks the bus.
    instance_ = std::make_unique<ipc::SingleInstance>(u"plindowatch");
    if (!instance_->IsFirst()) return false;
    const uint32_t query = ipc::RegisterMessage(ipc::kQueryAppIdMessage);
    // Holding the lock is not enough: a program on the bus that already answers with this id also
    // stops the start.
    for (const ipc::Reply& r : ipc::SendToAll(query, 0, 0, kQueryTimeoutMs))
        if (uint32_t(r.result) == kPlindowatchAppId) return false;
    window_ = std::make_unique<PlindowatchWnd>(language);
    if (!window_->CreateWindowAndEndpoint()) {
        window_.reset();
        return false;
    }
    return true;
}

int PlindowatchApp::ExitInstance() {
    // The window owns the bus endpoint and goes before the lock. In the other order a new copy
    // could take the lock, still get an answer from this one and give up.
    window_.reset();
    instance_.reset();
    return WinApp::ExitInstance();
}
