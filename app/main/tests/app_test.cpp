// The program: its command line, the start-up in InitInstance and the idle handler (first run, start-up
// dialog, start choices), one copy per user, the family's bus (status, application number, the open command),
// the data model's services, the frame's commands and their enable rules, the window list, the layout record,
// export names and dropped files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "VeltrixTexts.h"
#include "app/DisplayItem.h"
#include "app/ExperimentWindowHost.h"
#include "app/MainFrame.h"
#include "toolwindows/SignalGenerator.h"
#include "app/StartupDialog.h"
#include "app/TarvoldApp.h"
#include "app/VXCommandLine.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/HelpDialog.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/calculator/FormulaProgram.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/StartupActions.h"
#include "dmui_test_support.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/menu.h"
#include "platform/gui/shell.h"
#include "platform/gui/testing.h"
#include "platform/ipc/bus.h"
#include "platform/ipc/execute.h"
#include "platform/ipc/single_instance.h"
#include "platform/path.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/Sandbox.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempFolder.h"
#include "toolwindows/SetupWindow.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/curvefit/CurveFit.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/CurveFitWindow.h"

using namespace platform::gui;
namespace ipc = platform::ipc;
namespace gt = platform::gui::testing;
using platform::Rect;

namespace {

// ---- The command line ----

struct CommandLineCase {
    std::vector<std::u16string> args;
    int newExperiment;
    const char* language;
    CommandLineInfo::ShellCommand command;
    const char* file;
};

TEST(VeltrixCommandLine, OwnSwitchesAndTheEndOfLineRule) {
    const CommandLineCase cases[] = {
        {{u"/newexp"}, 1, "", CommandLineInfo::FileNew, ""},
        // Any capital letter makes it another switch, which the standard parse ignores.
        {{u"/Newexp"}, 0, "", CommandLineInfo::FileNew, ""},
        {{u"-Lfra"}, 0, "fra", CommandLineInfo::FileNew, ""},
        {{u"/LDEU"}, 0, "deu", CommandLineInfo::FileNew, ""},
        // A small l is not the language switch.
        {{u"/lfra"}, 0, "", CommandLineInfo::FileNew, ""},
        {{u"/data/run.vx"}, 0, "", CommandLineInfo::FileOpen, "/data/run.vx"},
        // The own switch last skips the end-of-line rule: the file is not opened.
        {{u"/data/run.vx", u"/newexp"}, 1, "", CommandLineInfo::FileNew, "/data/run.vx"},
        {{u"/newexp", u"/data/run.vx"}, 1, "", CommandLineInfo::FileOpen, "/data/run.vx"},
        {{u"/Embedding"}, 0, "", CommandLineInfo::FileNew, ""},
    };
    for (const CommandLineCase& c : cases) {
        WinApp app(u"Veltrix");
        VXCommandLine line;
        app.ParseCommandLine(line, c.args);
        const std::string what = WString(c.args.front()).ToUtf8();
        EXPECT_EQ(line.newExperiment, c.newExperiment) << what;
        EXPECT_EQ(line.language.ToUtf8(), c.language) << what;
        EXPECT_EQ(line.shellCommand, c.command) << what;
        EXPECT_EQ(WString(line.fileName).ToUtf8(), c.file) << what;
    }
    WinApp app(u"Veltrix");
    VXCommandLine embedded;
    app.ParseCommandLine(embedded, {u"/Embedding"});
    EXPECT_FALSE(embedded.showSplash);
}

TEST(VeltrixNames, ExportFileNames) {
    EXPECT_EQ(ExportFileName(WString(u"C:\\d\\run.txt"), 1).ToUtf8(), "C:\\d\\run_1.txt");
    EXPECT_EQ(ExportFileName(WString(u"/home/u/run.txt"), 3).ToUtf8(), "/home/u/run_3.txt");
    EXPECT_EQ(ExportFileName(WString(u"/home/u/a.b.txt"), 2).ToUtf8(), "/home/u/a.b_2.txt");
    EXPECT_EQ(ExportFileName(WString(u"run"), 2).ToUtf8(), "run_2.");
}

// File dialogs answered from a script (none left: cancelled), the requests kept as asked; questions get Yes.
struct ScriptedFileDialogs : CommonDialogProvider {
    std::vector<std::u16string> answers;
    std::vector<FileDialogRequest> asked;
    int MessageBox(const MessageBoxRequest&) override { return IDYES; }
    bool FileDialog(const FileDialogRequest& request, FileDialogResult* result) override {
        asked.push_back(request);
        if (answers.empty()) return false;
        result->paths = {answers.front()};
        answers.erase(answers.begin());
        return true;
    }
    bool BrowseForFolder(const FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const ColorDialogRequest&, COLORREF*) override { return false; }
    bool PrintDialog(const PrintDialogRequest&, PrintSetup*) override { return false; }
};

// ---- The application object ----

class VeltrixApp : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path lang = std::filesystem::path(VELTRIX_ENU).parent_path().parent_path();
        ASSERT_EQ(RegistryWriteString(dmui_test::kLanguagesKey, (lang.u16string() + u"/").c_str(), u"Path",
                                      HKEY_LOCAL_MACHINE),
                  0);
        ASSERT_EQ(RegistryWriteString(dmui_test::kLanguagesKey, u"enu", u"DefaultUILanguage", HKEY_LOCAL_MACHINE), 0);
        LanguageResources::Instance().SetSource(&source);
        const std::u16string user = (scratch.path() / "user").u16string() + u"/";
        std::filesystem::create_directories(scratch.path() / "user");
        ASSERT_EQ(RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", user.c_str(), u"UserPath",
                                      HKEY_LOCAL_MACHINE),
                  0);
        SetUiServices(&ui);
        // Not the first start, and no start-up dialog, unless a test says otherwise.
        RegistryWriteString(kVeltrixKey, u"1", u"FirstRun", HKEY_CURRENT_USER);
        WriteAskValues(false, 0);
        statusId = ipc::RegisterMessage(ipc::kVeltrixStatusMessage);
        peer = ipc::Endpoint::Open([this](const ipc::Message& m) -> int64_t {
            if (m.id == statusId) statuses.push_back(static_cast<int>(m.wParam));
            return 0;
        });
        ASSERT_TRUE(peer);
        // The start-up dialog, when the options ask for it, is closed at once unless a test says otherwise.
        SetModalDialogHook([](Dialog& d) {
            if (dynamic_cast<StartupDialog*>(&d)) d.EndDialog(IDCANCEL);
        });
    }
    void TearDown() override {
        SetModalDialogHook(nullptr);
        SetIdleHandler(nullptr);
        if (app) {
            if (started) app->ExitInstance();
            app.reset();
        }
        gt::RunUntilIdle();
        SetUiServices(nullptr);
        LanguageResources::Instance().FreeLibraries();
    }

    // Starts the program with those arguments and runs the idle handler until the start-up is done.
    bool Start(std::vector<std::u16string> args = {}) {
        app = std::make_unique<CTarvoldApp>();
        app->SetArguments(std::move(args));
        started = true;
        if (!app->InitInstance()) return false;
        SetIdleHandler([this](long count) { return app->OnIdle(count); });
        for (int i = 0; i < 10 && app->startupState != kStartupDone; ++i) app->OnIdle(0);
        return true;
    }
    CMainFrame* Frame() const { return app ? app->GetMainFrame() : nullptr; }
    DataManager* Dm() const { return DataManager::Get(); }
    void DispatchBus() { peer->Dispatch(); }

    testsupport::SettingsSandbox settings;
    testsupport::ScratchEnvironment scratch{"vxapp"};
    testsupport::InstalledClock clock{1000};
    testsupport::VeltrixModuleSource source;
    testsupport::ScriptedUi ui;
    std::unique_ptr<CTarvoldApp> app;
    bool started = false;
    uint32_t statusId = 0;
    std::unique_ptr<ipc::Endpoint> peer;
    std::vector<int> statuses;
};

TEST_F(VeltrixApp, StartsMaximisedBroadcastsAndAnswersTheFamily) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsZoomed());
    EXPECT_TRUE(frame->toolbar.IsWindow());
    EXPECT_TRUE(frame->experimentWindow.IsWindow());
    EXPECT_EQ(app->startupState, kStartupDone);
    EXPECT_EQ(app->GetRecentFileList()->GetSize(), 4u);
    EXPECT_EQ(app->RegistryKey(), u"Zarvo Scientific");
    DispatchBus();
    EXPECT_EQ(statuses, std::vector<int>{1});

    // A peer asks the application number of everyone on the bus.
    const uint32_t query = ipc::RegisterMessage(ipc::kQueryAppIdMessage);
    bool answered = false;
    std::atomic<bool> asked{false};
    std::thread asker([&] {
        for (const ipc::Reply& r : ipc::SendToAll(query, 0, 0, 5000))
            if (r.result == kVeltrixAppId) answered = true;
        asked = true;
    });
    while (!asked) {
        gt::RunUntilIdle();
        DispatchBus();
        std::this_thread::yield();
    }
    asker.join();
    EXPECT_TRUE(answered);

    app->ExitInstance();
    started = false;
    DispatchBus();
    EXPECT_EQ(statuses, (std::vector<int>{1, 0}));
}

// The second copy says why in the program's message box, with picture 214 and the error kind, and ends
// with a status that is not 0; a copy that started ends with 0.
TEST_F(VeltrixApp, ASecondCopyShowsWhyAndEndsWithoutBroadcasting) {
    ipc::SingleInstance running(CTarvoldApp::kServiceName);
    ASSERT_TRUE(running.IsFirst());
    int picture = 0;
    WString message;
    SetModalDialogHook([&](Dialog& d) {
        if (auto* box = dynamic_cast<HelpDialog*>(&d)) {
            picture = box->Picture();
            message = box->Message();
            d.EndDialog(1);
        }
    });
    EXPECT_FALSE(Start());
    EXPECT_EQ(picture, 214);
    EXPECT_EQ(message, LoadResString(veltrix_texts::kTextAlreadyRunning));
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_EQ(app->ExitInstance(), CTarvoldApp::kStartFailedStatus);
    EXPECT_NE(CTarvoldApp::kStartFailedStatus, 0);
    started = false;
    DispatchBus();
    EXPECT_TRUE(statuses.empty());
}

// A second copy asked to open a file hands it to the running copy (its whole path, through the execute
// service) and says that the file was opened there.
TEST_F(VeltrixApp, ASecondCopyHandsItsFileToTheRunningOneAndSaysSo) {
    ipc::SingleInstance running(CTarvoldApp::kServiceName);
    ASSERT_TRUE(running.IsFirst());
    std::vector<std::u16string> received;
    std::atomic<bool> stop{false};
    std::string error;
    auto server = ipc::ExecuteServer::Open(
        CTarvoldApp::kServiceName, CTarvoldApp::kServiceTopic,
        [&](std::u16string_view command) {
            received.emplace_back(command);
            return true;
        },
        &error);
    ASSERT_TRUE(server) << error;
    std::thread runningCopy([&] {
        while (!stop) server->WaitAndDispatch(20);
    });
    WString message;
    SetModalDialogHook([&](Dialog& d) {
        if (auto* box = dynamic_cast<HelpDialog*>(&d)) {
            message = box->Message();
            d.EndDialog(1);
        }
    });
    const std::filesystem::path file = std::filesystem::current_path() / "lab.vx";
    EXPECT_FALSE(Start({u"lab.vx"}));
    stop = true;
    runningCopy.join();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(ipc::ParseOpenCommand(received[0]), std::optional<std::u16string>(platform::FromHostPath(file)));
    WString want;
    want.FormatId(veltrix_texts::kTextOpenedInRunning, WString(platform::FromHostPath(file)).c_str());
    EXPECT_EQ(message, want);
    EXPECT_NE(message.ToU16().find(u"lab.vx"), std::u16string::npos);
    EXPECT_EQ(app->ExitInstance(), CTarvoldApp::kStartFailedStatus);
    started = false;
}

TEST_F(VeltrixApp, TheLockOfACopyThatEndedLetsTheNextStart) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->ExitInstance(), 0);
    app.reset();
    started = false;
    ASSERT_TRUE(Start());
    EXPECT_NE(Frame(), nullptr);
}

TEST_F(VeltrixApp, InstallsTheDataModelsServices) {
    ASSERT_TRUE(Start());
    ASSERT_NE(Dm(), nullptr);
    Calculation* calculation = nullptr;
    EXPECT_EQ(Dm()->NewCalculation(&calculation, 1), 0);
    EXPECT_NE(calculation, nullptr);
    EXPECT_NE(GetCalcOutputHooks(), nullptr);
    EXPECT_FALSE(GetCalcOutputHooks()->IsRunActive());
}

TEST_F(VeltrixApp, TheFirstStartAsksOnceAndRemembersBeforeAsking) {
    RegistryDeleteValue(kVeltrixKey, u"FirstRun", HKEY_CURRENT_USER);
    WString during;
    ui.onMessage = [&] { RegistryReadString(kVeltrixKey, during, 16, u"FirstRun", HKEY_CURRENT_USER); };
    ui.answers = {2};  // the second button: no option set
    // Should the option-set choice open all the same, it is cancelled rather than left waiting.
    SetModalDialogHook([](Dialog& d) { d.EndDialog(IDCANCEL); });
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextFirstRunQuestion));
    EXPECT_EQ(during.ToUtf8(), "1");
    app->ExitInstance();
    app.reset();
    started = false;
    ui.shown.clear();
    ASSERT_TRUE(Start());
    EXPECT_FALSE(ui.WasShown(veltrix_texts::kTextFirstRunQuestion));
}

// The first start's "choose a set of options?" answered Yes with only another user's sets in a shared user
// folder: nothing is offered, and the refused sets are named with why in a box the user answers with OK (the
// start-up dialog follows at once and would take the help window's place).
TEST_F(VeltrixApp, TheFirstStartNamesRefusedOptionSetsInABox) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file or a link to another user needs root";
    const std::filesystem::path shared = scratch.path() / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    ASSERT_EQ(RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", (shared.u16string() + u"/").c_str(),
                                  u"UserPath", HKEY_LOCAL_MACHINE),
              0);
    const std::filesystem::path mine = scratch.path() / "mine.opt";
    std::ofstream(mine) << "x";
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(mine, shared / "Theirs.opt"));
    RegistryDeleteValue(kVeltrixKey, u"FirstRun", HKEY_CURRENT_USER);
    ui.answers = {1};  // Yes: choose a set of options
    int choosers = 0;
    SetModalDialogHook([&](Dialog& d) {
        if (!dynamic_cast<StartupDialog*>(&d)) ++choosers;
        d.EndDialog(IDCANCEL);
    });
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextFirstRunQuestion));
    EXPECT_EQ(choosers, 0);  // nothing of the user's to choose from
    const std::string named =
        (shared / "Theirs.opt").string() + ": " + WString(LoadResString(veltrix_texts::kTextOpenAnotherUsers)).ToUtf8();
    const auto told = std::find_if(ui.shown.begin(), ui.shown.end(), [&](const testsupport::ScriptedUi::Shown& s) {
        return s.text.ToUtf8().find(named) != std::string::npos;
    });
    ASSERT_NE(told, ui.shown.end());
    EXPECT_TRUE(told->box);
    EXPECT_EQ(told->kind, kMessageError);
}

// The start-up dialog ends by Escape: the action stays 0, the check box as it was.
TEST_F(VeltrixApp, TheStartupDialogClosedWithEscapeWritesActionZero) {
    WriteAskValues(true, 2);
    int dialogs = 0;
    SetModalDialogHook([&](Dialog& d) {
        if (dynamic_cast<StartupDialog*>(&d)) {
            ++dialogs;
            d.EndDialog(IDCANCEL);
        }
    });
    ASSERT_TRUE(Start());
    WString action;
    RegistryReadString(u"Software\\Zarvo Scientific\\Veltrix\\Ask", action, 8, u"action", HKEY_CURRENT_USER);
    EXPECT_EQ(action.ToUtf8(), "0");
    EXPECT_TRUE(Frame()->experimentWindowShown);
}

// Unchecked, then a release on the third picture (enter data): "0" and "3"; the start action is carried out.
TEST_F(VeltrixApp, TheStartupDialogUncheckedWithPictureThreeWritesItsChoice) {
    WriteAskValues(true, 0);
    SetModalDialogHook([&](Dialog& d) {
        if (!dynamic_cast<StartupDialog*>(&d)) return;
        d.GetDlgItem(kStartupShowCheck)->Send(BM_SETCHECK, BST_UNCHECKED);
        const Rect picture = d.ScreenToClient(d.GetDlgItem(kStartupChoicePictures[2])->GetWindowRect());
        const platform::Point middle{(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2};
        d.Send(WM_LBUTTONUP, 0, MAKELPARAM(middle.x, middle.y));
    });
    ASSERT_TRUE(Start());
    WString ask, action;
    RegistryReadString(u"Software\\Zarvo Scientific\\Veltrix\\Ask", ask, 8, nullptr, HKEY_CURRENT_USER);
    RegistryReadString(u"Software\\Zarvo Scientific\\Veltrix\\Ask", action, 8, u"action", HKEY_CURRENT_USER);
    EXPECT_EQ(ask.ToUtf8(), "0");
    EXPECT_EQ(action.ToUtf8(), "3");
    EXPECT_EQ(Dm()->GetOptions()->GetStartAction(), kStartDataEntry);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextDataEntryStarted));
}

TEST_F(VeltrixApp, NewExperimentSkipsTheDialogAndReconnects) {
    WriteAskValues(true, 0);
    int dialogs = 0;
    SetModalDialogHook([&](Dialog& d) {
        ++dialogs;
        d.EndDialog(IDCANCEL);
    });
    ASSERT_TRUE(Start({u"/newexp"}));
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(app->newExperiment);
    ASSERT_NE(Dm()->GetOptions(), nullptr);
    EXPECT_EQ(Dm()->GetOptions()->GetStartAction(), kStartReconnect);
}

TEST_F(VeltrixApp, FileNewCancelledDoesNotRunTheStartChoicesAgain) {
    ASSERT_TRUE(Start());
    Dm()->SetModified();
    ui.answers = {3};  // the save question: cancel
    app->OnFileNew();
    EXPECT_EQ(app->startupState, kStartupDone);
    ui.answers = {2};  // discard
    app->OnFileNew();
    EXPECT_EQ(app->startupState, kStartupChoices);
}

// An experiment saved by this program, opened again through the execute service's open command
// (written without its closing bracket), lands in the recent-file list.
TEST_F(VeltrixApp, TheOpenCommandOpensAnExperimentAndAddsItToTheRecentFiles) {
    ASSERT_TRUE(Start());
    const std::filesystem::path file = scratch.path() / "first.vx";
    Dm()->SetExperimentPath(WString(file.u16string()));
    ASSERT_EQ(Dm()->GetDocument()->SaveExperiment(false), 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    Dm()->ClearModified();

    ipc::ExecuteResult result = ipc::ExecuteResult::NoServer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        result = ipc::Execute(CTarvoldApp::kServiceName, u"SYSTEM", u"[open(\"" + file.u16string() + u"\")", 5000);
        done = true;
    });
    // The server answers from this thread's loop while the client waits (real time, bounded by its time-out).
    while (!done) {
        gt::RunUntilIdle();
        std::this_thread::yield();
    }
    client.join();
    EXPECT_EQ(result, ipc::ExecuteResult::Accepted);
    ASSERT_EQ(app->GetRecentFileList()->Count(), 1u);
    EXPECT_EQ((*app->GetRecentFileList())[0], file.u16string());
    EXPECT_EQ(app->OnExecute(u"[close()]", 0), ipc::ExecuteAnswer::Refuse);
}

// ---- The frame ----

// Asked to come to the front (a hand-off, the family's bus) while a question of its own is open, Veltrix
// brings the question forward, not its main window over it: the focus stays in the question.
TEST_F(VeltrixApp, ComingToTheFrontKeepsAnOpenQuestionInFront) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    bool focusInQuestion = false;
    SetModalDialogHook([&](Dialog& d) {
        frame->OnBusMessage(ipc::RegisterMessage(ipc::kSetForegroundMessage), 0, 0);
        Window* focus = Window::GetFocus();
        focusInQuestion = focus && (focus == &d || d.IsChild(focus));
        d.EndDialog(1);
    });
    MessageOptions options{};
    CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextYes).c_str());
    CopyText(options.button2, 128, LoadResString(veltrix_texts::kTextNo).c_str());
    HelpDialog question(frame);
    question.SetMessage(0, LoadResString(veltrix_texts::kTextSaveQuestion), kMessageQuestion, &options, nullptr);
    question.Run();
    SetModalDialogHook(nullptr);
    EXPECT_TRUE(focusInQuestion);
}

TEST_F(VeltrixApp, RunCommandsFollowTheRunState) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    auto enabled = [&](uint32_t id) {
        struct Probe : CmdUI {
            explicit Probe(uint32_t id) : CmdUI(id) {}
            bool on = true;
            void Enable(bool e) override { on = e; }
            void SetCheck(int) override {}
            void SetText(std::u16string_view) override {}
        } probe(id);
        probe.DoUpdate(frame, true);
        return probe.on;
    };
    // No live sensor: start, monitor and stop are off; keep is off outside a run.
    EXPECT_FALSE(enabled(32817));
    EXPECT_FALSE(enabled(32818));
    EXPECT_FALSE(enabled(32820));
    EXPECT_FALSE(enabled(32954));
    EXPECT_FALSE(enabled(32837));
    EXPECT_TRUE(enabled(32846));
    EXPECT_TRUE(enabled(32967));
    EXPECT_TRUE(enabled(32793));
    EXPECT_FALSE(enabled(32815));
}

// The enable rules of the run commands with a live sensor, per run state: start, monitor, stop, keep,
// delete last run, sampling options.
TEST_F(VeltrixApp, RunCommandEnableRulesPerRunState) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    auto* source = new testsupport::TestSource(1001);
    Dm()->SetDataSources(nullptr, source, nullptr);
    int32_t index = -1;
    ASSERT_EQ(source->AddMeasurement(1, &index), 0);
    ASSERT_TRUE(Dm()->HasLiveSensorPublishers());
    auto enabled = [&](uint32_t id) {
        struct Probe : CmdUI {
            explicit Probe(uint32_t id) : CmdUI(id) {}
            bool on = true;
            void Enable(bool e) override { on = e; }
            void SetCheck(int) override {}
            void SetText(std::u16string_view) override {}
        } probe(id);
        probe.DoUpdate(frame, true);
        return probe.on;
    };
    struct Row {
        const char* state;
        std::function<void()> enter;
        bool start, stop, keep, deleteRun, options;
    };
    const Row rows[] = {
        // The data manager starts idle (3), as after an aborted run: only a stopped run (0) may start.
        {"idle at start", [] {}, false, true, false, false, true},
        {"recording", [&] { frame->SetAcquisitionTimer(1, 0); }, false, true, false, false, false},
        {"stopped after a run", [&] { frame->SetAcquisitionTimer(0, 0); }, true, false, false, true, true},
        {"monitoring in keep mode",
         [&] {
             Dm()->SetKeepMode(true, false, nullptr);
             frame->SetAcquisitionTimer(1, 1);
         },
         false, true, false, false, false},
        {"recording in keep mode",
         [&] {
             frame->SetAcquisitionTimer(0, 0);
             Dm()->SetKeepMode(true, false, nullptr);
             frame->SetAcquisitionTimer(1, 0);
         },
         false, true, true, false, false},
    };
    for (const Row& row : rows) {
        row.enter();
        EXPECT_EQ(enabled(32817), row.start) << row.state;
        EXPECT_EQ(enabled(32818), row.start) << row.state;
        EXPECT_EQ(enabled(32820), row.stop) << row.state;
        EXPECT_EQ(enabled(32954), row.keep) << row.state;
        EXPECT_EQ(enabled(32837), row.deleteRun) << row.state;
        EXPECT_EQ(enabled(32966), row.deleteRun) << row.state;
        EXPECT_EQ(enabled(32846), row.options) << row.state;
    }
    frame->SetAcquisitionTimer(0, 0);
}

// After the start-up the tool windows made there are hidden, and a hidden window is no active one: File ›
// Print has nothing to print and the window commands are off until a window is shown.
TEST_F(VeltrixApp, AfterTheStartUpNoHiddenWindowIsActive) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_NE(frame->ShowSetupWindow(false, true), nullptr);
    EXPECT_EQ(frame->MDIGetActive(), nullptr);
    const uint32_t windowCommands[] = {ID_FILE_PRINT, 32851, 32852, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ};
    for (uint32_t id : windowCommands) EXPECT_FALSE(gt::CommandEnabled(frame, id)) << id;
    // Shown by its command, the setup window is active and the commands act on it.
    frame->OnCmdMsg(32794, CN_COMMAND, nullptr, nullptr);
    FrameWnd* setup = frame->ShowSetupWindow(false, true);
    EXPECT_EQ(frame->MDIGetActive(), setup);
    for (uint32_t id : windowCommands) EXPECT_TRUE(gt::CommandEnabled(frame, id)) << id;
    frame->OnCmdMsg(32851, CN_COMMAND, nullptr, nullptr);
    EXPECT_TRUE(setup->IsIconic());
}

// Closing during a run stops the run before the save question; cancelling keeps the window open.
TEST_F(VeltrixApp, ClosingDuringARunStopsItBeforeTheSaveQuestion) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    auto* source = new testsupport::TestSource(1001);
    Dm()->SetDataSources(nullptr, source, nullptr);
    int32_t index = -1;
    ASSERT_EQ(source->AddMeasurement(1, &index), 0);
    frame->SetAcquisitionTimer(1, 0);
    ASSERT_NE(Dm()->GetRunState(), kRunStopped);
    Dm()->SetModified();
    int stateAtQuestion = -1;
    ui.onMessage = [&] { stateAtQuestion = Dm()->GetRunState(); };
    ui.answers = {3};
    frame->OnClose();
    EXPECT_EQ(stateAtQuestion, kRunStopped);
    EXPECT_TRUE(frame->IsWindow());
    EXPECT_TRUE(CMainFrame::IsClosing());
}

// The switches belong to the program's own UI services: the debug switch announces its state in the help
// window, on then off.
TEST_F(VeltrixApp, DebugMessagesSwitchAnnouncesItsState) {
    SetUiServices(nullptr);
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_NE(frame->GetUi(), nullptr);
    frame->OnCmdMsg(32879, CN_COMMAND, nullptr, nullptr);
    EXPECT_TRUE(frame->GetUi()->StatusOn());
    EXPECT_EQ(frame->GetUi()->LastHelpText(), LoadResString(veltrix_texts::kTextDebugMessagesOn));
    frame->OnCmdMsg(32879, CN_COMMAND, nullptr, nullptr);
    EXPECT_FALSE(frame->GetUi()->StatusOn());
    EXPECT_EQ(frame->GetUi()->LastHelpText(), LoadResString(veltrix_texts::kTextDebugMessagesOff));
}

TEST_F(VeltrixApp, TheWindowListKeepsSevenItemsAndNumbersVisibleChildren) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    Menu menu = Menu::CreatePopupMenu();
    for (uint32_t i = 0; i < 10; ++i) menu.AppendMenu(MF_STRING, 40000 + i, u"fixed");
    // Two children made by hand, one hidden.
    auto* a = new MDIChildWnd;
    ASSERT_TRUE(a->LoadFrame(frame->ResourceModule(), 128, WS_CHILD | WS_OVERLAPPEDWINDOW | WS_VISIBLE, frame));
    a->SetText(u"Alpha");
    auto* b = new MDIChildWnd;
    ASSERT_TRUE(b->LoadFrame(frame->ResourceModule(), 128, WS_CHILD | WS_OVERLAPPEDWINDOW, frame));
    b->SetText(u"Hidden");
    MenuCmdUI update(menu, 3, 57649);
    frame->OnCmdMsg(57649, CN_UPDATE_COMMAND_UI, &update, nullptr);
    ASSERT_EQ(menu.GetMenuItemCount(), 9);
    EXPECT_EQ(menu.GetMenuItemID(6), 40006u);
    EXPECT_EQ(menu.GetMenuItemID(8), kWindowListFirst + 1);
    EXPECT_EQ(menu.GetMenuString(8, MF_BYPOSITION), u"&1 Alpha");
    // Opening it again rebuilds the list rather than adding to it.
    frame->OnCmdMsg(57649, CN_UPDATE_COMMAND_UI, &update, nullptr);
    EXPECT_EQ(menu.GetMenuItemCount(), 9);
    a->Destroy();
    b->Destroy();
}

// The display menu keeps its first two items when it opens; other popups stay as they are.
TEST_F(VeltrixApp, TheDisplayMenuIsCutToItsFixedItems) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    Menu bar = frame->GetMenu();
    ASSERT_TRUE(bar);
    int display = -1;
    for (int i = 0; i < bar.GetMenuItemCount(); ++i)
        if (bar.GetMenuString(static_cast<uint32_t>(i), MF_BYPOSITION) ==
            LoadResString(veltrix_texts::kTextDisplayMenu).View())
            display = i;
    ASSERT_GT(display, 0);
    Menu popup = bar.GetSubMenu(display);
    popup.AppendMenu(MF_STRING, 41000, u"left from last time");
    popup.AppendMenu(MF_STRING, 41001, u"and another");
    const int tools = bar.GetSubMenu(display + 1).GetMenuItemCount();
    frame->Send(WM_INITMENU, bar.Handle());
    EXPECT_EQ(popup.GetMenuItemCount(), 2);
    EXPECT_EQ(bar.GetSubMenu(display + 1).GetMenuItemCount(), tools);
}

// A picture that cannot be written is reported; one that can is a bitmap file.
TEST_F(VeltrixApp, SaveViewAsBitmapReportsAFailure) {
    ASSERT_TRUE(Start());
    ScriptedFileDialogs provider;
    SetCommonDialogProvider(&provider);
    Window* view = Frame()->MDIClient();
    provider.answers = {(scratch.path() / "missing" / "view.bmp").u16string()};
    EXPECT_EQ(Frame()->SaveViewAsBitmap(view), -1);
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().kind, kMessageError);
    provider.answers = {(scratch.path() / "view.bmp").u16string()};
    ui.shown.clear();
    EXPECT_EQ(Frame()->SaveViewAsBitmap(view), 0);
    EXPECT_TRUE(ui.shown.empty());
    std::FILE* f = std::fopen((scratch.path() / "view.bmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char magic[2] = {};
    EXPECT_EQ(std::fread(magic, 1, 2, f), 2u);
    std::fclose(f);
    EXPECT_EQ(std::string(magic, 2), "BM");
    SetCommonDialogProvider(nullptr);
}

// The experiment dialogs: Save offers the native kind only and Open the imported kinds too; both start in the
// folder of the directory preferences, else in the user folder. A name of an imported kind typed into the
// save dialog comes back with the native extension, so the file opens as what it is.
TEST_F(VeltrixApp, TheExperimentDialogsOfferTheirKindsInTheExperimentsFolder) {
    ASSERT_TRUE(Start());
    ScriptedFileDialogs provider;
    SetCommonDialogProvider(&provider);
    const std::u16string user = (scratch.path() / "user").u16string() + u"/";
    const std::u16string typed = user + u"run.qks";
    provider.answers = {typed, typed + u".vx"};
    WString path;
    ASSERT_TRUE(Frame()->AskSaveName(path));
    EXPECT_EQ(path.ToU16(), typed + u".vx");
    ASSERT_EQ(provider.asked.size(), 2u);
    EXPECT_EQ(provider.asked[0].filter, LoadResString(veltrix_texts::kTextSaveExperimentFilter).ToU16());
    EXPECT_EQ(provider.asked[0].filter.find(u"qks"), std::u16string::npos);
    EXPECT_EQ(provider.asked[0].initialDir, user);
    EXPECT_EQ(provider.asked[1].fileName, typed + u".vx");

    provider.asked.clear();
    EXPECT_FALSE(Frame()->AskOpenName(path));
    ASSERT_EQ(provider.asked.size(), 1u);
    EXPECT_NE(provider.asked[0].filter.find(u"*.qks"), std::u16string::npos);
    EXPECT_NE(provider.asked[0].filter.find(u"*.ostro"), std::u16string::npos);
    EXPECT_EQ(provider.asked[0].initialDir, user);
    // The directory preferences' folders come first.
    Dm()->GetOptions()->openFolder = WString(u"/lab/opened/");
    Dm()->GetOptions()->saveFolder = WString(u"/lab/saved/");
    provider.asked.clear();
    Frame()->AskOpenName(path);
    Frame()->AskSaveName(path);
    ASSERT_EQ(provider.asked.size(), 2u);
    EXPECT_EQ(provider.asked[0].initialDir, u"/lab/opened/");
    EXPECT_EQ(provider.asked[1].initialDir, u"/lab/saved/");
    SetCommonDialogProvider(nullptr);
}

TEST_F(VeltrixApp, LayoutRecordDefaults) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    // Without tag 106 the normal rectangle is 640 high.
    TaggedFile record;
    ASSERT_EQ(record.Create(1, false), 0);
    record.WriteBool(100, true);
    record.WriteLong(101, 150);
    record.WriteULong(102, SW_SHOWNORMAL);
    record.WriteLong(103, 10);
    record.WriteLong(104, 20);
    record.WriteLong(105, 500);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    TaggedFile read;
    ASSERT_EQ(read.OpenMemory(bytes.get(), size), 0);
    EXPECT_EQ(frame->LoadLayout(&read), 0);
    WindowPlacement wp;
    frame->GetPlacement(&wp);
    EXPECT_EQ(wp.normalPosition.Height(), 640);
    EXPECT_EQ(wp.normalPosition.Width(), 500);
    EXPECT_EQ(frame->experimentWindow.width, 150);

    // An empty record maximises only.
    TaggedFile empty;
    ASSERT_EQ(empty.Create(1, false), 0);
    bytes = empty.ReadAll(&size);
    TaggedFile readEmpty;
    ASSERT_EQ(readEmpty.OpenMemory(bytes.get(), size), 0);
    EXPECT_EQ(frame->LoadLayout(&readEmpty), 0);
    EXPECT_TRUE(frame->IsZoomed());
}

// A field of the wrong type after tag 101 is an error of the record, reported like one before it.
TEST_F(VeltrixApp, LayoutRecordErrorsAfterTheWidthAreReported) {
    ASSERT_TRUE(Start());
    TaggedFile record;
    ASSERT_EQ(record.Create(1, false), 0);
    record.WriteBool(100, true);
    record.WriteLong(101, 150);
    record.WriteText(104, u"not a number");
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    TaggedFile read;
    ASSERT_EQ(read.OpenMemory(bytes.get(), size), 0);
    EXPECT_EQ(Frame()->LoadLayout(&read), 3);
}

// The tool windows open quietly, and each is found again rather than made twice.
TEST_F(VeltrixApp, ToolWindowsOpenQuietlyOnceEach) {
    ASSERT_TRUE(Start());
    ui.shown.clear();
    // The setup window has its template: one window, found again when shown again.
    FrameWnd* setup = Frame()->ShowSetupWindow(true, false);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(Frame()->ShowSetupWindow(true, false), setup);
    EXPECT_NE(Frame()->GetSetupView(0), nullptr);
    EXPECT_TRUE(ui.shown.empty());
    Frame()->OnCmdMsg(32826, CN_COMMAND, nullptr, nullptr);
    EXPECT_NE(Frame()->ShowCalculator(false), nullptr);
    View* generator = Frame()->ShowSignalGenerator(false);
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(Frame()->ShowSignalGenerator(false), generator);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(VeltrixApp, DroppedFilesAreJudgedByTheirNameOnly) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(DroppedFileKinds(WString(u"/home/u/photo.bmp")), 1);
    EXPECT_EQ(DroppedFileKinds(WString(u"/home/u/clip.mov")), 2);
    EXPECT_EQ(DroppedFileKinds(WString(u"/home/u/notes.txt")), 4);
    // A folder named like a movie does not make its files movies; capitals are another extension.
    EXPECT_EQ(DroppedFileKinds(WString(u"/home/u/x.mov/a.txt")), 4);
    EXPECT_EQ(DroppedFileKinds(WString(u"/home/u/CLIP.MOV")), 0);
}

// The setup window's place travels in the experiment file: saved while minimised, its record in the window
// layouts holds the visible flag, the frame's identity and the restored place, and opening the file
// puts it back there.
TEST_F(VeltrixApp, TheSetupWindowsPlaceTravelsWithTheExperiment) {
    ASSERT_TRUE(Start());
    auto* setup = dynamic_cast<SetupWindowFrame*>(Frame()->ShowSetupWindow(true, false));
    ASSERT_NE(setup, nullptr);
    setup->SetPos(nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    setup->Show(SW_MINIMIZE);

    TaggedFile layouts;
    ASSERT_EQ(layouts.Create(0, false), 0);
    int result = -1;
    ASSERT_TRUE(Frame()->SaveWindowLayouts(&layouts, &result));
    EXPECT_EQ(result, 0);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = layouts.ReadAll(&size);
    TaggedFile read;
    ASSERT_EQ(read.OpenMemory(bytes.get(), size), 0);
    TaggedFile* record = nullptr;
    ASSERT_EQ(read.ReadRecord(1, &record), 0);
    std::unique_ptr<TaggedFile> owned(record);
    TaggedFile expected;
    ASSERT_EQ(expected.Create(0, false), 0);
    expected.WriteBool(200, true);
    expected.WriteHandle(209, setup->Handle());
    expected.WriteLong(201, 40);
    expected.WriteLong(202, 30);
    uint32_t expectedSize = 0, recordSize = 0;
    std::unique_ptr<uint8_t[]> want = expected.ReadAll(&expectedSize);
    std::unique_ptr<uint8_t[]> got = record->ReadAll(&recordSize);
    ASSERT_EQ(recordSize, expectedSize);
    EXPECT_EQ(std::vector<uint8_t>(got.get(), got.get() + recordSize),
              std::vector<uint8_t>(want.get(), want.get() + expectedSize));

    // Through the file: moved elsewhere, the opened experiment puts it back; still one setup window.
    const std::filesystem::path file = scratch.path() / "placed.vx";
    Dm()->SetExperimentPath(WString(file.u16string()));
    ASSERT_EQ(Dm()->GetDocument()->SaveExperiment(false), 0);
    Dm()->ClearModified();
    setup->Show(SW_RESTORE);
    setup->SetPos(nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_EQ(Dm()->LoadExperiment(WString(file.u16string())), 0);
    EXPECT_EQ(Frame()->ShowSetupWindow(false, true), setup);
    const Rect placed = Frame()->MDIClient()->ScreenToClient(setup->GetWindowRect());
    EXPECT_EQ(placed.left, 40);
    EXPECT_EQ(placed.top, 30);
    EXPECT_EQ(setup->identity, setup->Handle());
}

// An experiment file without the program's own item (a bare workbook: a header and an interface item) opens
// with the Data and Displays panes as they were: they are hidden only for the file's own window layouts, which
// show them again as saved (here hidden).
TEST_F(VeltrixApp, TheExperimentBarStaysUnlessTheFileLaysItOut) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->experimentWindowShown);
    const std::filesystem::path bare = scratch.path() / "bare.vx";
    std::filesystem::copy_file(
        std::filesystem::path(std::getenv("VX_SOURCE_DIR")) / "fuzz/plindowatch_workbook/corpus/one_sensor.vx", bare);
    ASSERT_EQ(Dm()->LoadExperiment(WString(bare.u16string())), 0);
    EXPECT_TRUE(frame->experimentWindowShown);
    EXPECT_TRUE(frame->experimentWindow.IsVisible());

    // Saved with the panes hidden, the file hides them again over shown ones.
    frame->ShowExperimentWindow(false);
    const std::filesystem::path saved = scratch.path() / "hidden.vx";
    Dm()->SetExperimentPath(WString(saved.u16string()));
    ASSERT_EQ(Dm()->GetDocument()->SaveExperiment(false), 0);
    Dm()->ClearModified();
    frame->ShowExperimentWindow(true);
    ASSERT_EQ(Dm()->LoadExperiment(WString(saved.u16string())), 0);
    EXPECT_FALSE(frame->experimentWindowShown);
    frame->ShowExperimentWindow(true);
    ASSERT_EQ(Dm()->LoadExperiment(WString(bare.u16string())), 0);
    EXPECT_TRUE(frame->experimentWindowShown);
}

// Opening and saving again: the calculator's and the signal generator's records go through their windows
// (placed, shown, written back with the frame's own identity).
TEST_F(VeltrixApp, TheWindowLayoutsPlaceTheCalculatorAndTheSignalGenerator) {
    ASSERT_TRUE(Start());
    auto bytesOf = [](TaggedFile& record) {
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
        return bytes ? std::vector<uint8_t>(bytes.get(), bytes.get() + size) : std::vector<uint8_t>();
    };
    auto calculatorRecord = [](TaggedFile& r, uint32_t identity) {
        r.WriteInt(300, 1);
        r.WriteLong(301, 12);
        r.WriteLong(302, 34);
        r.WriteInt(303, 0);
        r.WriteHandle(304, identity);
    };
    TaggedFile calculator;
    ASSERT_EQ(calculator.Create(0, false), 0);
    calculatorRecord(calculator, 0x1234);
    auto generatorRecord = [](TaggedFile& r, uint32_t identity) {
        r.WriteInt(500, 1);
        r.WriteLong(501, 56);
        r.WriteLong(502, 78);
        r.WriteHandle(503, identity);
    };
    TaggedFile other;
    ASSERT_EQ(other.Create(0, false), 0);
    generatorRecord(other, 0x4321);
    TaggedFile written;
    ASSERT_EQ(written.Create(0, false), 0);
    ASSERT_EQ(written.WriteRecord(2, calculator), 0);
    ASSERT_EQ(written.WriteRecord(5, other), 0);
    written.WriteLong(6, 1);
    std::vector<uint8_t> file = bytesOf(written);
    TaggedFile read;
    ASSERT_EQ(read.OpenMemory(file.data(), static_cast<uint32_t>(file.size())), 0);
    int result = -1;
    ASSERT_TRUE(Frame()->LoadWindowLayouts(&read, &result));
    EXPECT_EQ(result, 0);
    FrameWnd* calc = Frame()->ShowCalculator(false);
    ASSERT_NE(calc, nullptr);
    EXPECT_TRUE(calc->IsVisible());
    auto* generator = dynamic_cast<SignalGeneratorFrame*>(Frame()->FindSignalGeneratorFrame(false));
    ASSERT_NE(generator, nullptr);
    EXPECT_TRUE(generator->IsVisible());
    EXPECT_EQ(generator->identity, 0x4321u);

    TaggedFile saved;
    ASSERT_EQ(saved.Create(0, false), 0);
    ASSERT_TRUE(Frame()->SaveWindowLayouts(&saved, &result));
    EXPECT_EQ(result, 0);
    file = bytesOf(saved);
    TaggedFile again;
    ASSERT_EQ(again.OpenMemory(file.data(), static_cast<uint32_t>(file.size())), 0);
    TaggedFile* record = nullptr;
    ASSERT_EQ(again.ReadRecord(2, &record), 0);
    std::unique_ptr<TaggedFile> ownedCalculator(record);
    TaggedFile expected;
    ASSERT_EQ(expected.Create(0, false), 0);
    calculatorRecord(expected, calc->Handle());
    EXPECT_EQ(bytesOf(*record), bytesOf(expected));
    record = nullptr;
    ASSERT_EQ(again.ReadRecord(5, &record), 0);
    std::unique_ptr<TaggedFile> ownedGenerator(record);
    TaggedFile expectedGenerator;
    ASSERT_EQ(expectedGenerator.Create(0, false), 0);
    generatorRecord(expectedGenerator, generator->Handle());
    EXPECT_EQ(bytesOf(*record), bytesOf(expectedGenerator));
    int32_t style = 0;
    EXPECT_EQ(again.ReadLong(6, &style), 0);
    EXPECT_EQ(style, 1);
}

// A layout record whose field is of another type than its reader's is damaged: the frame answers its code
// (the experiment file then reports it) and still applies the records that read well.
TEST_F(VeltrixApp, ADamagedLayoutRecordIsAnswered) {
    ASSERT_TRUE(Start());
    struct Case {
        const char* name;
        uint16_t tag;  // the damaged record; 0xFFFF: field 6 of the layouts themselves
        uint16_t field;
    };
    const Case cases[] = {{"main window", 0, 100},
                          {"main window's placement", 0, 104},
                          {"setup window", 1, 200},
                          {"tool bar", 9, 3},
                          {"style option", 0xFFFF, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaggedFile toolbarRecord;
        ASSERT_EQ(toolbarRecord.Create(0, false), 0);
        toolbarRecord.WriteBool(4, true);  // the curve-fit button, off by default
        TaggedFile damaged;
        ASSERT_EQ(damaged.Create(0, false), 0);
        damaged.WriteText(c.field, u"not a number");
        TaggedFile written;
        ASSERT_EQ(written.Create(0, false), 0);
        if (c.tag == 0xFFFF) {
            written.WriteText(c.field, u"not a number");
        } else {
            ASSERT_EQ(written.WriteRecord(c.tag, damaged), 0);
        }
        if (c.tag != 9) {
            ASSERT_EQ(written.WriteRecord(9, toolbarRecord), 0);
        }
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> bytes = written.ReadAll(&size);
        TaggedFile read;
        ASSERT_EQ(read.OpenMemory(bytes.get(), size), 0);
        Frame()->toolbar.showCurveFitButton = false;
        int result = 0;
        ASSERT_TRUE(Frame()->LoadWindowLayouts(&read, &result));
        EXPECT_EQ(result, TaggedFile::kTypeMismatch);
        if (c.tag != 9) {
            EXPECT_TRUE(Frame()->toolbar.showCurveFitButton);
        }
    }
}

// The signal generator is one hidden window made on demand; the data model's calls and the experiment
// file's item reach its view, and closing only hides it.
TEST_F(VeltrixApp, SignalGeneratorWindowAnswersTheDataModelAndTheExperimentFile) {
    ASSERT_TRUE(Start());
    auto* view = AsSignalGeneratorView(Frame()->ShowSignalGenerator(false));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(AsSignalGeneratorView(Frame()->ShowSignalGenerator(false)), view);
    FrameWnd* frame = Frame()->FindSignalGeneratorFrame(false);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsVisible());
    EXPECT_EQ(Dm()->SetSignalOutputValue(3.25), 0);
    EXPECT_EQ(view->amplitude, 3.25);
    TaggedFile item;
    ASSERT_EQ(item.Create(12, false), 0);
    ASSERT_TRUE(Frame()->SaveSignalGenerator(&item));
    view->amplitude = 1.0;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = item.ReadAll(&size);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.get(), size), 0);
    ASSERT_TRUE(Frame()->LoadSignalGenerator(&back));
    EXPECT_EQ(view->amplitude, 3.25);
    EXPECT_FALSE(frame->GetActiveView()->GetDocument()->CanCloseFrame(frame));
    EXPECT_EQ(Frame()->FindSignalGeneratorFrame(false), frame);
}

}  // namespace

// The message of a tool window that cannot be opened names the window it is about.
TEST_F(VeltrixApp, AToolWindowThatCannotOpenIsNamed) {
    ASSERT_TRUE(Start());
    for (unsigned title : {veltrix_texts::kTextCalculatorTitle, veltrix_texts::kTextCurveFitTitle}) {
        WString text;
        text.Format(LoadResString(veltrix_texts::kTextToolWindowFailed).c_str(), LoadResString(title).c_str());
        EXPECT_EQ(text.ToUtf8(), "The " + LoadResString(title).ToUtf8() + " window cannot be opened.");
    }
}

TEST_F(VeltrixApp, TheCalculatorAndCurveFitOpenOnceEachHideOnCloseAndServeTheDisplays) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    // The calculator command shows the window and starts a first calculation.
    frame->Send(WM_COMMAND, 32826, 0);
    FrameWnd* calc = frame->ShowCalculator(false);
    ASSERT_NE(calc, nullptr);
    auto* view = dynamic_cast<CalculatorView*>(calc->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(calc->IsVisible());
    EXPECT_NE(Dm()->NextCalculation(nullptr, SourceKey::Calculation), nullptr);
    frame->Send(WM_COMMAND, 32799, 0);
    FrameWnd* fit = frame->ShowCurveFit(false);
    ASSERT_NE(fit, nullptr);
    EXPECT_NE(dynamic_cast<CurveFitView*>(fit->GetActiveView()), nullptr);
    for (const auto& s : ui.shown) EXPECT_NE(s.id, veltrix_texts::kTextToolWindowFailed);
    // Closing hides; showing again brings back the same window, one per kind.
    calc->Send(WM_CLOSE);
    EXPECT_FALSE(calc->IsVisible());
    frame->Send(WM_COMMAND, 32826, 0);
    EXPECT_EQ(frame->ShowCalculator(false), calc);
    EXPECT_TRUE(calc->IsVisible());
    int calculators = 0;
    for (MDIChildWnd* c : frame->Children()) calculators += c == calc ? 1 : 0;
    EXPECT_EQ(calculators, 1);
    // The displays reach the windows: a calculation without input is the calculator's default one.
    DisplayToolWindows* windows = GetDisplayToolWindows();
    ASSERT_NE(windows, nullptr);
    Publisher* made = windows->NewCalculationFrom(nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(view->current, dynamic_cast<Calculation*>(made));
    EXPECT_EQ(frame->NewCalculatorCalculation() != nullptr, true);
    // The Enter key in any of the calculator's controls reaches the view through its frame and evaluates.
    Window* formula = view->GetDlgItem(CalculatorView::kFormula);
    const std::u16string text = u"g = 3*4";
    formula->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    Msg enter;
    enter.hwnd = formula->Handle();
    enter.message = WM_KEYDOWN;
    enter.wParam = VK_RETURN;
    EXPECT_TRUE(app->PreTranslateMessage(enter));
    EXPECT_EQ(view->current->GetFormula(), WString(u"3*4"));
}

TEST_F(VeltrixApp, ADoubleClickedCalculationOrFitBecomesCurrentInItsShownWindow) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ExperimentWindowHost* host = GetExperimentWindowHost();
    ASSERT_NE(host, nullptr);
    FrameWnd* calcFrame = frame->ShowCalculator(false);
    ASSERT_NE(calcFrame, nullptr);
    auto* calc = dynamic_cast<CalculatorView*>(calcFrame->GetActiveView());
    ASSERT_NE(calc, nullptr);
    Calculation* first = calc->NewCalculation();
    Calculation* second = calc->NewCalculation();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(calc->current, second);
    calcFrame->Show(SW_HIDE);
    host->ShowCalculation(first);
    EXPECT_EQ(calc->current, first);
    EXPECT_TRUE(calcFrame->IsVisible());
    EXPECT_NE(calc->GetDlgItem(CalculatorView::kFormula)->GetText().find(WString(first->Description().name).View()),
              std::u16string::npos);

    FrameWnd* fitFrame = frame->ShowCurveFit(false);
    ASSERT_NE(fitFrame, nullptr);
    auto* fits = dynamic_cast<CurveFitView*>(fitFrame->GetActiveView());
    ASSERT_NE(fits, nullptr);
    fits->OnNewFit();
    CurveFit* a = fits->current;
    fits->OnNewFit();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(fits->current, a);
    host->ShowCurveFit(a);
    EXPECT_EQ(fits->current, a);
    EXPECT_TRUE(fitFrame->IsVisible());
    // A publisher of the other kind changes neither window's choice.
    host->ShowCalculation(a);
    host->ShowCurveFit(second);
    EXPECT_EQ(calc->current, first);
    EXPECT_EQ(fits->current, a);
}

// ---- Help ----

// Every help command reaches the staged help: the Help menu, F1 on the frame, and each context number that
// the program's windows and the XY graph pass open a page of the help folder at an anchor it has.
TEST_F(VeltrixApp, HelpMenuAndEveryHelpContextOpenTheirPage) {
    namespace fs = std::filesystem;
    const fs::path help = fs::path(VX_STAGE_HELP);
    ASSERT_EQ(RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Help", (help.u16string() + u"/").c_str(),
                                  u"Path", HKEY_LOCAL_MACHINE),
              0);
    std::vector<std::string> opened;
    SetHelpOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    SetUiServices(nullptr);
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    const std::string base = "file://" + help.string() + "/";
    frame->OnCmdMsg(32828, CN_COMMAND, nullptr, nullptr);  // Help › Contents
    frame->OnCmdMsg(32829, CN_COMMAND, nullptr, nullptr);  // Help › Search
    gt::InjectKey(VK_F1, true);                            // F1 with no workbook active
    gt::InjectKey(VK_F1, false);
    gt::RunUntilIdle();
    EXPECT_EQ(opened, (std::vector<std::string>{base + "index.html", base + "index.html#topics", base + "index.html"}));

    struct Topic {
        const char16_t* file;
        int context;
        const char* page;  // page#anchor
    };
    const Topic topics[] = {
        {u"Veltrix.hlp", 1, "setup.html#setup-window"},
        {u"Veltrix.hlp", 4, "experiment.html#export"},
        {u"Veltrix.hlp", 6, "start.html#startup"},
        {u"Veltrix.hlp", 13, "start.html#runs"},
        {u"Veltrix.hlp", 39, "options.html#preferences"},
        {u"Veltrix.hlp", 68, "start.html#first-run"},
        {u"Veltrix.hlp", 83, "workbook.html#pages"},
        {u"Veltrix.hlp", 154, "tools.html#signal-generator"},
        {u"Veltrix.hlp", 157, "tools.html#calculator"},
        {u"Veltrix.hlp", 175, "tools.html#curve-fit"},
        {u"Veltrix.hlp", 191, "setup.html#timers"},
        {u"Veltrix.hlp", 206, "options.html#general"},
        {u"Veltrix.hlp", 211, "workbook.html#display-defaults"},
        {u"Veltrix.hlp", 212, "options.html#sensors"},
        {u"Veltrix.hlp", 213, "options.html#folders"},
        {u"Veltrix.hlp", 220, "setup.html#sampling"},
        {u"Plotcast.hlp", 0, "graph.html"},
        {u"Plotcast.hlp", 13, "graph.html#error-bars"},
        {u"Plotcast.hlp", 14, "graph.html#legend"},
        {u"Plotcast.hlp", 16, "graph.html#display-options"},
        {u"Plotcast.hlp", 17, "graph.html#axes"},
        {u"Plotcast.hlp", 18, "graph.html#tools"},
        {u"Plotcast.hlp", 19, "graph.html#arrangement"},
        {u"Scope.hlp", 0, "scope.html"},
        {u"Scope.hlp", 18, "scope.html#trigger"},
        {u"Scope.hlp", 20, "scope.html#display"},
        {u"Histogram.hlp", 0, "histogram.html"},
        {u"Histogram.hlp", 6, "histogram.html#graph"},
        {u"Histogram.hlp", 7, "histogram.html#layout"},
        {u"Histogram.hlp", 28, "histogram.html#bins"},
        {u"Histogram.hlp", 14, "histogram.html#axes"},
        {u"Histogram.hlp", 22, "histogram.html#tool-bar"},
        {u"Histogram.hlp", 26, "histogram.html#legend"},
    };
    for (const Topic& t : topics) {
        const std::string what = WString(t.file).ToUtf8() + " " + std::to_string(t.context);
        opened.clear();
        EXPECT_EQ(frame->GetUi()->ShowHelp(WString(t.file), t.context), 0);
        ASSERT_EQ(opened.size(), 1u) << what;
        EXPECT_EQ(opened[0], base + t.page) << what;
        // The page has the anchor.
        const std::string target = t.page;
        const size_t hash = target.find('#');
        std::ifstream in(help / target.substr(0, hash));
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(html.empty()) << what;
        if (hash != std::string::npos) {
            EXPECT_NE(html.find("id=\"" + target.substr(hash + 1) + "\""), std::string::npos) << what;
        }
    }

    // Where nothing can show it, the help window says so and names the folder.
    SetHelpOpener([](const std::string&) { return false; });
    frame->OnCmdMsg(32828, CN_COMMAND, nullptr, nullptr);
    WString expected;
    expected.FormatId(veltrix_texts::kTextHelpNotShown, (help.u16string() + u"/").c_str());
    EXPECT_EQ(frame->GetUi()->LastHelpText(), expected);
    SetHelpOpener(nullptr);
}
