// The application object: start-up in InitInstance, the deferred start-up in OnIdle, the file commands, the
// execute service and the family's status broadcast.
#include "app/TarvoldApp.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include "toolwindows/Preferences.h"
#include "toolwindows/SignalGenerator.h"
#include "app/SetupWindowHooks.h"
#include "app/CalculatorWindowHooks.h"

#include "VeltrixTexts.h"
#include "app/import/ExperimentImport.h"
#include "app/ChildFrame.h"
#include "app/HelpWindow.h"
#include "app/MainFrame.h"
#include "app/SplashWnd.h"
#include "app/StartupDialog.h"
#include "app/VXCommandLine.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "base/Utilities.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/HelpDialog.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/publishers/DataSource.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/loop.h"
#include "platform/gui/movie.h"
#include "platform/gui/print.h"
#include "platform/ipc/bus.h"
#include "platform/ipc/execute.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/ipc/single_instance.h"
#include "platform/module.h"

using namespace platform::gui;
namespace ipc = platform::ipc;

namespace {

constexpr unsigned kRecentFiles = 4;
constexpr const char16_t* kFirstRunValue = u"FirstRun";
constexpr int kFirstRunRoom = 16;
constexpr uint32_t kPrintSetupCommand = 0xE106;
// The picture of the message that refuses a second copy.
constexpr int kAlreadyRunningPicture = 214;

// Whether a file handed over is a temporary hand-off file, which is deleted once its content is in the
// experiment.
bool IsHandOffFileName(const std::filesystem::path& host) {
    const std::string name = host.filename().string();
    return name.rfind("_QDT_", 0) == 0 || name.rfind("OSTROTMP_", 0) == 0;
}

// A hand-off Veltrix did not take goes back to its sender, which deletes the file; when the refusal reaches
// nobody (the sender has ended), nobody else ever will.
void AnswerRefused(platform::ipc::ExecuteServer* execute, const std::u16string& path, uint64_t ticket) {
    const std::filesystem::path host = platform::ToHostPath(path);
    const bool heard = execute && execute->Answer(ticket, false);
    // Never a file another user put under a hand-off's name in the shared temporary folder.
    if (!heard && IsHandOffFileName(host) && platform::RefuseUntrusted(host)) {
        std::error_code ec;
        std::filesystem::remove(host, ec);
    }
}

// A wait cursor for the length of a scope.
class WaitCursor {
public:
    WaitCursor() : previous_(SetCursor(Cursor::System(IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }

private:
    Cursor previous_;
};

// A message with one or two captioned buttons; the preset answer 1 counts when the kind is switched off.
int AskWithButtons(unsigned textId, int kind, unsigned button1, unsigned button2) {
    UiServices* ui = GetUiServices();
    if (!ui) return 1;
    MessageOptions options{};
    CopyText(options.button1, 128, LoadResString(button1).c_str());
    if (button2) CopyText(options.button2, 128, LoadResString(button2).c_str());
    options.answer = 1;
    return ui->ShowMessageById(textId, kind, &options, nullptr);
}

}  // namespace

// ---- Calculator outputs ----

bool AppCalcOutputs::IsRunActive() {
    DataManager* dm = DataManager::Get();
    return dm && (dm->GetRunState() == kRunRecording || dm->GetRunState() == kRunWaiting);
}

void AppCalcOutputs::OutputSwitch(bool on) {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    if (on)
        dm->SignalGeneratorRunStarted();
    else
        dm->SignalGeneratorRunStopped();
}

void AppCalcOutputs::OutputVoltage(double value) {
    if (DataManager* dm = DataManager::Get()) dm->SetSignalOutputValue(value);
}

void AppCalcOutputs::OutputState(int interfaceNumber, int output, bool on) {
    if (DataManager* dm = DataManager::Get()) dm->SetDigitalOutput(interfaceNumber, output, on ? 1 : 0);
}

// ---- The application ----

CTarvoldApp::CTarvoldApp() : WinApp(u"Veltrix") {
    OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    // Each recent-file command by itself: these come before the framework's range, which would drop a file
    // that fails to open from the list.
    for (uint32_t id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_LAST; ++id)
        OnCommand(id, [this, id] { OnOpenRecentFile(id); });
    OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    // Print set-up: the printer settings the views print with.
    OnCommand(kPrintSetupCommand, [this] {
        PrintDlg pd;
        pd.hwndOwner = MainWnd();
        pd.Flags = PD_PRINTSETUP;
        PrintDlgW(&pd);
    });
}

CTarvoldApp::~CTarvoldApp() {
    // The frame (and with it the data manager) goes before the services the data model was given.
    if (FrameWnd* frame = MainWnd()) {
        SetMainWnd(nullptr);
        if (frame->IsWindow()) frame->Destroy();
        delete frame;
    }
    if (GetCalcOutputHooks() == &outputs_) SetCalcOutputHooks(nullptr);
    if (executeWatch_) UnwatchFd(executeWatch_);
    if (busWatch_) UnwatchFd(busWatch_);
}

CTarvoldApp* CTarvoldApp::Get() { return dynamic_cast<CTarvoldApp*>(WinApp::Get()); }

CMainFrame* CTarvoldApp::GetMainFrame() const { return dynamic_cast<CMainFrame*>(MainWnd()); }

void CTarvoldApp::InstallDataModelServices(DataManager& dm) {
    dm.SetObjects(&objects_);
    dm.SetToolWindows(&toolDialogs_);
    SetCalcOutputHooks(&outputs_);
    if (sourceFactory_) dm.SetDataSourceFactory(sourceFactory_);
    InstallSetupDialogs(dm);
}

bool CTarvoldApp::IsFirstInstance() {
    instance_ = std::make_unique<ipc::SingleInstance>(kServiceName);
    if (instance_->IsFirst()) return true;
    refused_ = true;
    // A file this copy was asked to open goes to the running copy, and the message says where it opened.
    // Its name is made whole here: the running copy has a working folder of its own.
    VXCommandLine commandLine;
    ParseCommandLine(commandLine, args_);
    std::u16string file;
    if (commandLine.shellCommand == platform::gui::CommandLineInfo::FileOpen && !commandLine.fileName.empty()) {
        std::error_code ec;
        const std::filesystem::path whole = std::filesystem::absolute(platform::ToHostPath(commandLine.fileName), ec);
        file = ec ? commandLine.fileName : platform::FromHostPath(whole);
    }
    const bool handedOver = !file.empty() && ipc::Execute(kServiceName, kServiceTopic, ipc::MakeOpenCommand(file),
                                                          kHandOverTimeoutMs) == ipc::ExecuteResult::Accepted;
    // This copy needs the language module only to say why it ends, in the program's own message box with
    // its own picture (not the error picture of the message's kind).
    LanguageResources::Instance().Load(nullptr, u"");
    MessageOptions options{};
    CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextOk).c_str());
    options.answer = 1;
    WString message = LoadResString(veltrix_texts::kTextAlreadyRunning);
    if (handedOver) message.FormatId(veltrix_texts::kTextOpenedInRunning, WString(std::u16string_view(file)).c_str());
    HelpDialog dialog(nullptr);
    dialog.SetMessage(kAlreadyRunningPicture, message, kMessageError, &options, nullptr);
    dialog.Run();
    return false;
}

bool CTarvoldApp::InitInstance() {
    // 1.-3. Floating-point exceptions masked; shell open by the execute service follows the instance check,
    // so that a refused copy never answers it; the background brush is the dialogs' own (RGB 255, 255, 206).
    MaskFloatExceptions();
    // 4.
    if (!IsFirstInstance()) return false;
    std::string error;
    execute_ = ipc::ExecuteServer::Open(
        kServiceName, kServiceTopic,
        [this](std::u16string_view command, uint64_t ticket) { return OnExecute(command, ticket); }, &error);
    if (execute_) executeWatch_ = WatchFd(execute_->Fd(), [this] { execute_->Dispatch(); });
    // 5.
    VXCommandLine commandLine;
    ParseCommandLine(commandLine, args_);
    // 6.
    if (!commandLine.language.IsEmpty()) SetProgramLanguageName(commandLine.language.c_str());
    // 7.
    LanguageResources& languages = LanguageResources::Instance();
    ::ResourceModule* language = languages.Load(nullptr, u"");
    if (!language) {
        // Without its texts the program can show nothing: why it ends goes to the error output, the settings
        // store that names the language folder first (another user's, damaged), else the module's own load.
        WString why = SettingsStoreProblems();
        if (why.IsEmpty())
            why = WString(std::u16string_view(platform::Utf8ToUtf16(platform::modules::LastModuleError())));
        std::fprintf(stderr, "veltrix: the language module cannot be loaded%s%s\n", why.IsEmpty() ? "" : ": ",
                     why.ToUtf8().c_str());
        return false;
    }
    languageLoaded_ = true;
    SetResourceModule(language);
    // Printing to a file proposes the user folder, as the experiment dialogs do, until a file is chosen.
    platform::gui::SetDefaultPrintOutput({});
    platform::gui::SetDefaultPrintFolder([] {
        WString folder;
        return GetUserPath(folder).ToU16();
    });
    // 8.
    GetAppearanceManager().Initialize();
    GetAppearanceManager().ApplyProcessLayout();
    // 9.-11. The layer's drag and drop and control look need no set-up of their own.
    // 12. Movies: a failure is silent (movie items then say that movies are unavailable).
    movieSupport = QtMoviesAvailable();
    // 13.
    SetRegistryKey(u"Zarvo Scientific");
    LoadStdProfileSettings(kRecentFiles);
    // 14. The document templates, in their order; the workbook's and the help window's exist so far. The
    // setup window (131), the curve fit (151), the calculator (148) and the signal generator (149) follow
    // with their windows; the frame answers for them as when their template cannot make them.
    AddDocTemplate(MakeWorkbookTemplate(language));
    AddDocTemplate(MakeHelpWindowTemplate(language));
    InstallSetupWindow(*this, language);
    InstallCalculatorWindows(*this, language);
    AddDocTemplate(MakeSignalGeneratorTemplate(language));
    // 15.
    auto* frame = new CMainFrame();
    frame->activityOptionsDialog = RunActivityOptions;
    SetMainWnd(frame);
    if (!frame->LoadFrame(language, kMainFrameResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
        SetMainWnd(nullptr);
        delete frame;
        return false;
    }
    DragAcceptFiles(frame, true);
    frame->exportDialog = [this](ExportChoice& choice) {
        return toolDialogs_.ChooseExport(choice.path, choice.publisher, choice.dataSet);
    };
    bus_ = ipc::Endpoint::Open(
        [this](const ipc::Message& m) -> int64_t {
            CMainFrame* main = GetMainFrame();
            return main ? main->OnBusMessage(m.id, m.wParam, m.lParam) : 0;
        },
        &error);
    if (bus_) busWatch_ = WatchFd(bus_->Fd(), [this] { bus_->Dispatch(); });
    // 16.
    fileToOpen = commandLine.shellCommand == CommandLineInfo::FileOpen ? WString(commandLine.fileName) : WString();
    newExperiment = commandLine.newExperiment != 0;
    // 17.-19. Nothing is opened or created by the shell command.
    commandLine.shellCommand = CommandLineInfo::FileNothing;
    if (commandLine.showSplash) {
        auto* splash = new CSplashWnd(kSplashBitmap, kSplashTimeoutMs);
        if (!splash->Show()) delete splash;
    }
    // 20.
    frame->Show(SW_SHOWMAXIMIZED);
    frame->Update();
    BroadcastStatus(1);
    started_ = true;
    return true;
}

bool CTarvoldApp::OnIdle(long count) {
    if (DataManager* dm = DataManager::Get()) {
        dm->DispatchChanges();
        // The layer's modal loops (the start-up dialog, the first-run question) call the idle handler too:
        // the start-up runs once, not again from inside its own dialogs.
        if (startupRunning_) {
            AnswerStartupWithHandOff();
            return WinApp::OnIdle(count);
        }
        {
            struct Running {
                bool& flag;
                explicit Running(bool& f) : flag(f) { flag = true; }
                ~Running() { flag = false; }
            } running(startupRunning_);
            switch (startupState) {
                case kStartupWaitMainWindow:
                    if (MainWnd() && MainWnd()->IsWindow()) {
                        if (auto* ui = dynamic_cast<UiServicesImpl*>(GetUiServices())) ui->EnableHelpWindow();
                        startupState = kStartupInitialize;
                    }
                    break;
                case kStartupInitialize: RunInitialize(); [[fallthrough]];
                case kStartupChoices: RunStartChoices(); break;
                default: break;
            }
        }
        // Files handed over while Veltrix was busy, now that it is free.
        TakeWaitingOpens();
    }
    return WinApp::OnIdle(count);
}

void CTarvoldApp::RunInitialize() {
    WaitCursor wait;
    DataManager* dm = DataManager::Get();
    dm->Initialize();
    // The first start for this user asks once: the value is written before the question.
    WString firstRun;
    if (RegistryReadString(kVeltrixKey, firstRun, kFirstRunRoom, kFirstRunValue, HKEY_CURRENT_USER) != 0) {
        RegistryWriteString(kVeltrixKey, u"1", kFirstRunValue, HKEY_CURRENT_USER);
        if (AskWithButtons(veltrix_texts::kTextFirstRunQuestion, kMessageQuestion, veltrix_texts::kTextYes,
                           veltrix_texts::kTextNo) == 1)
            if (DataManagerOptions* options = dm->GetOptions()) options->LoadPreferenceFile();
    }
    startupState = kStartupChoices;
}

void CTarvoldApp::RunStartChoices() {
    WaitCursor wait;
    DataManager* dm = DataManager::Get();
    CMainFrame* frame = GetMainFrame();
    DataManagerOptions* options = dm->GetOptions();
    // A file handed over while Veltrix asked its questions (the first-run question, or the save question of
    // File > New) is what the new experiment starts with, as a file named on the command line is: the
    // start-up dialog is not shown over it.
    WaitingOpen handed;
    if (fileToOpen.IsEmpty() && !newExperiment && !waitingOpens_.empty()) {
        handed = waitingOpens_.front();
        waitingOpens_.erase(waitingOpens_.begin());
        fileToOpen = WString(std::u16string_view(handed.path));
    }
    // 1.
    if (frame) {
        frame->ShowCalculator(false);
        frame->ShowCurveFit(false);
    }
    if (newExperiment) {
        // 2.
        if (options) options->SetStartAction(kStartReconnect, true);
        if (frame) frame->OnSetForeground();
    } else if (fileToOpen.IsEmpty()) {
        // 3.
        if (options && options->askAtStart) {
            if (auto* ui = dynamic_cast<UiServicesImpl*>(GetUiServices())) ui->HideHelpWindow();
            StartupDialog dialog(frame);
            startupDialog_ = &dialog;
            startupDialogDepth_ = ModalDepth() + 1;
            startupAnsweredByHandOff_ = false;
            dialog.DoModal(frame);
            startupDialog_ = nullptr;
            // Ended by a hand-off: its file is the start, as a file named on the command line is.
            if (startupAnsweredByHandOff_ && !waitingOpens_.empty()) {
                handed = waitingOpens_.front();
                waitingOpens_.erase(waitingOpens_.begin());
                fileToOpen = WString(std::u16string_view(handed.path));
            }
        }
        if (frame) frame->ShowExperimentWindow(!options || options->showExperimentWindow);
    }
    const int action = options ? options->GetStartAction() : kStartNone;
    if (fileToOpen.IsEmpty()) {
        // 4.
        switch (action) {
            case kStartNone:
            case kStartDataEntry:
            case kStartCalculation:
                for (::DataSource* source : {dm->GetPlugAndPlay(), dm->GetSignalInterface()})
                    if (source) {
                        dm->SetSourceConnected(source, false);
                        source->Connect(0);
                    }
                if (frame && frame->ShowSetupWindow(false, false)) frame->PlaceSetupWindow(false);
                break;
            case kStartReconnect:
                dm->ReconnectLastInterface();
                if (frame) {
                    ::DataSource* classic = dm->GetSignalInterface();
                    frame->PlaceSetupWindow(classic && classic->IsConnected());
                }
                break;
            default: break;
        }
        if ((options && options->startOpenFile) || action == kStartOpenFile) OnFileOpen();
        if ((options && options->startDataEntry) || action == kStartDataEntry) dm->StartDataEntry(true);
        if ((options && options->startCalculation) || action == kStartCalculation) dm->StartCalculation();
    }
    // 5.
    dm->ClearModified();
    // 6.
    if (!handed.path.empty()) {
        fileToOpen.Empty();
        CarryOutOpen(handed.path, handed.ticket, handed.arrived);
    } else if (!fileToOpen.IsEmpty()) {
        dm->LoadExperiment(fileToOpen);
    }
    // 7.
    if (action == kStartReconnect && frame) frame->RestartServiceTimer();
    // 8.
    startupState = kStartupDone;
}

int CTarvoldApp::ExitInstance() {
    // 1. A refused copy says nothing: the running copy is still there.
    if (!refused_) BroadcastStatus(0);
    if (execute_) {
        // Requests still waiting are refused, so that their senders keep their data.
        for (const WaitingOpen& w : waitingOpens_) AnswerRefused(execute_.get(), w.path, w.ticket);
        waitingOpens_.clear();
        UnwatchFd(executeWatch_);
        executeWatch_ = 0;
        execute_.reset();
    }
    if (bus_) {
        UnwatchFd(busWatch_);
        busWatch_ = 0;
        bus_.reset();
    }
    platform::gui::SetDefaultPrintFolder(nullptr);
    // 2.
    instance_.reset();
    // 3.
    LanguageResources::Instance().FreeLibraries();
    // 4. The movie layer needs no shut-down of its own. 5. A copy that never started (refused, or without
    // its language module or main window) ends with a status that says so.
    const int status = WinApp::ExitInstance();
    return started_ ? status : kStartFailedStatus;
}

Document* CTarvoldApp::OpenDocumentFile(std::u16string_view path) {
    if (DataManager* dm = DataManager::Get()) dm->LoadExperiment(WString(path));
    return nullptr;
}

void CTarvoldApp::OnFileNew() {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    if (dm->CloseExperiment(true, false, true) == 0) {
        fileToOpen.Empty();
        startupState = kStartupChoices;
    }
}

void CTarvoldApp::OnFileOpen() {
    if (DataManager* dm = DataManager::Get()) dm->LoadExperiment(WString());
}

void CTarvoldApp::OnOpenRecentFile(uint32_t id) {
    RecentFileList* list = GetRecentFileList();
    const size_t index = id - ID_FILE_MRU_FILE1;
    if (!list || index >= list->Count()) return;
    // A file that fails to open stays in the list.
    const std::u16string path = (*list)[index];
    OpenDocumentFile(path);
}

void CTarvoldApp::OnAppAbout() { CSplashWnd::ShowAboutBox(); }

ipc::ExecuteAnswer CTarvoldApp::OnExecute(std::u16string_view command, uint64_t ticket) {
    std::optional<std::u16string> file = ipc::ParseOpenCommand(command);
    if (!file) return ipc::ExecuteAnswer::Refuse;
    // Never opened here: the request may come in while a question of Veltrix's own is open (the loop reads
    // it inside the question's loop), and opening asks questions of its own. It waits for the idle time of
    // a Veltrix that is free; a posted message makes sure the idle time comes.
    waitingOpens_.push_back({std::move(*file), ticket, LoopTick()});
    if (CMainFrame* frame = GetMainFrame()) {
        PostMessage(frame, WM_NULL, 0, 0);
        // The sender's person is told to answer Veltrix: what Veltrix asks comes to the front, over the
        // sender's own (full-screen) window.
        if (!IsFreeForRequests()) frame->OnSetForeground();
    }
    return ipc::ExecuteAnswer::Later;
}

void CTarvoldApp::AnswerStartupWithHandOff() {
    if (!startupDialog_ || startupDialog_->IsEnded() || waitingOpens_.empty()) return;
    // Only when the start-up dialog is the question on top (not while a message or menu it opened is up).
    if (ModalDepth() != startupDialogDepth_) return;
    startupAnsweredByHandOff_ = true;
    startupDialog_->EndDialog(IDCANCEL);
}

bool CTarvoldApp::IsFreeForRequests() const {
    return ModalDepth() == 0 && startupState == kStartupDone && !startupRunning_;
}

void CTarvoldApp::TakeWaitingOpens() {
    while (!waitingOpens_.empty() && IsFreeForRequests()) {
        const WaitingOpen next = waitingOpens_.front();
        waitingOpens_.erase(waitingOpens_.begin());
        CarryOutOpen(next.path, next.ticket, next.arrived);
    }
}

void CTarvoldApp::CarryOutOpen(const std::u16string& path, uint64_t ticket, uint32_t arrived) {
    const std::filesystem::path host = platform::ToHostPath(path);
    const bool handOff = IsHandOffFileName(host);
    // The sender's person is looking at the sender: Veltrix comes to the front with the file.
    if (CMainFrame* frame = GetMainFrame()) frame->OnSetForeground();
    if (DataManager* dm = DataManager::Get(); dm && handOff) {
        // A changed experiment is asked about by a question that names the handed data: it is not the
        // question the person may just have answered about the experiment.
        WString runs = HandedRunNames(WString(std::u16string_view(path)));
        if (runs.IsEmpty()) runs = WString(std::u16string_view(host.filename().u16string()));
        WString question;
        question.Format(LoadResString(veltrix_texts::kTextHandOffSaveQuestion).c_str(), runs.c_str());
        dm->LoadHandedExperiment(WString(std::u16string_view(path)), question);
    } else {
        OpenDocumentFile(path);
    }
    // A hand-off file is gone once its content is in the experiment; one still there was not taken (the
    // person cancelled, or it could not be read), so its sender keeps its data. Other files are taken
    // when asked for, as the shell's open is.
    std::error_code ec;
    const bool accepted = !handOff || !std::filesystem::exists(std::filesystem::symlink_status(host, ec));
    carriedOut_.push_back({path, arrived, LoopTick(), accepted});
    if (accepted) {
        if (execute_) execute_->Answer(ticket, true);
    } else {
        AnswerRefused(execute_.get(), path, ticket);
    }
}

void CTarvoldApp::BroadcastStatus(uint64_t status) {
    if (uint32_t id = ipc::RegisterMessage(ipc::kVeltrixStatusMessage)) ipc::Broadcast(id, status, 0);
}
