// Plindowatch's window in this process, offscreen, with the settings the setup step writes, devicesim as a
// process, the staged programs (Veltrix, the full-screen programs) as processes of their own, workbooks
// saved by Veltrix's own writer, and stand-ins (tests/standin_program.cpp) where the test must hear a
// program the staged one cannot stand for: a Veltrix that must not start at all, and the simulator's status
// broadcasts from a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/PlindoManager.h"
#include "base/Registry.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/store/SetupRecords.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/devicechange.h"
#include "platform/gui/listview.h"
#include "platform/gui/menu.h"
#include "platform/gui/shell.h"
#include "platform/gui/testing.h"
#include "platform/ipc/execute.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "plindowatch/PlindowatchWnd.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/SetupStep.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"
#include "plindowatch_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace gui = platform::gui;
namespace gt = platform::gui::testing;
namespace ipc = platform::ipc;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Status;

const fs::path kVeltrix = fs::path(VX_STAGE_DIR) / "bin" / "veltrix";
const fs::path kQdTemperature = fs::path(VX_STAGE_DIR) / "bin" / "qdtemperature";
const fs::path kQdHeartRate = fs::path(VX_STAGE_DIR) / "bin" / "qdheartrate";
const fs::path kQdMotion = fs::path(VX_STAGE_DIR) / "bin" / "qdmotion";

// Whether a descriptor has something to read now.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// The opens of one file by any process, counted from the moment this is made: what another program read.
class FileOpens {
public:
    explicit FileOpens(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, file.c_str(), IN_OPEN) >= 0;
    }
    ~FileOpens() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;
    bool Watching() const { return watching_; }
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++count_;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return count_;
    }

private:
    int fd_;
    bool watching_ = false;
    int count_ = 0;
};

// A workbook saved as Veltrix saves one: its data manager with the plug-and-play manager holding the
// sensors as its setup window adds them, written by the experiment document. Veltrix has a link layer of
// its own; here the manager shares Plindowatch's, whose device mask is given back when it goes.
void SaveWorkbook(const fs::path& file, const std::vector<int32_t>& sensors) {
    struct KeepMask {
        uint32_t mask = GetUsbDeviceMask();
        ~KeepMask() { SetUsbDeviceMask(mask); }
    } keepMask;
    DataModelObjects objects;
    DataManager dm;
    dm.SetObjects(&objects);
    auto* manager = new PlindoManager();
    dm.SetDataSources(nullptr, manager, nullptr);
    dm.SetSourceConnected(manager, true);
    SetupPictureItem sensor;
    sensor.kind = 4;
    for (int32_t id : sensors) ASSERT_NE(manager->AddSensor(id, &sensor), 0) << id;
    dm.SetExperimentPath(WString(file.u16string().c_str()));
    ExperimentDocument document(dm);
    ASSERT_EQ(document.SaveExperiment(false), 0) << file;
}

// Plindowatch's window, recording the programs it brings to the front.
class WatchedWindow : public PlindowatchWnd {
public:
    using PlindowatchWnd::PlindowatchWnd;
    std::vector<RunningApp> raised;
    void SetForeground(const RunningApp& app) override {
        raised.push_back(app);
        PlindowatchWnd::SetForeground(app);
    }
};

// Message boxes answered at once, their texts kept.
class RecordedBoxes : public gui::CommonDialogProvider {
public:
    std::vector<std::u16string> texts;
    RecordedBoxes() { gui::SetCommonDialogProvider(this); }
    ~RecordedBoxes() override { gui::SetCommonDialogProvider(nullptr); }
    int MessageBox(const gui::MessageBoxRequest& r) override {
        texts.push_back(r.text);
        return gui::IDOK;
    }
    bool FileDialog(const gui::FileDialogRequest&, gui::FileDialogResult*) override { return false; }
    bool BrowseForFolder(const gui::FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const gui::ColorDialogRequest&, gui::COLORREF*) override { return false; }
    bool PrintDialog(const gui::PrintDialogRequest&, gui::PrintSetup*) override { return false; }
};

class PlindowatchProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLinkStateForTests();
        SetUsbDeviceMask(kPlindowatchDeviceMask);
        fs::create_directories(logs_);
        logEnv_ = std::make_unique<testsupport::ScopedEnv>("PLINDOWATCH_STANDIN_LOG", logs_.c_str());
        // The programs started find the same settings.
        storeEnv_ = std::make_unique<testsupport::ScopedEnv>("ZARVO_SETTINGS_DIR", settings_.dir().c_str());
        std::string setupError;
        ASSERT_TRUE(testsupport::CopyOfVeltrixSetup(VX_STAGE_DIR, settings_.dir(), run_, &setupError)) << setupError;
        // Veltrix and the simulator are stand-ins named as the programs are.
        fs::create_directories(bin_);
        for (const char* name : {"veltrix", "wayvin-ostro"}) fs::create_symlink(VX_STANDIN, bin_ / name);
        Register(u"Veltrix.exe", bin_ / "veltrix", 0);
        std::string error;
        module_ = platform::modules::LoadModule(PLINDOWATCH_ENU, &error);
        ASSERT_NE(module_, nullptr) << error;
    }
    void TearDown() override {
        window_.reset();
        // The stand-ins end on the kill message with their ids; the staged programs are ended.
        const uint32_t kill = ipc::RegisterMessage(ipc::kKillAppMessage);
        for (uint32_t id : {kVeltrixAppId, 0u}) ipc::Broadcast(kill, id, 0);
        for (const fs::path& program : {kVeltrix, kQdTemperature, kQdHeartRate, kQdMotion}) {
            for (int pid : testsupport::ChildrenRunning(program)) ::kill(pid, SIGTERM);
            EXPECT_TRUE(PumpUntil([&] { return testsupport::ChildrenRunning(program).empty(); }));
        }
        sim_.Stop();
        if (module_) platform::modules::FreeModule(module_);
        ResetLinkStateForTests();
    }

    static void Register(const std::u16string& name, const fs::path& program, uint32_t sensorId) {
        plindowatch_test::RegisterProgram(name, platform::FromHostPath(program), sensorId);
    }
    // The staged Veltrix in place of the stand-in, as a user who has started it before: it asks nothing at
    // its start.
    static void UseStagedVeltrix() {
        Register(u"Veltrix.exe", kVeltrix, 0);
        ASSERT_EQ(RegistryWriteString(kVeltrixKey, u"1", u"FirstRun", HKEY_CURRENT_USER), 0);
    }
    // A workbook for the sensors in a folder, configured as workbook folder `dir` unless it is Dir0 (the
    // setup step's).
    void PutWorkbook(int dir, const std::string& name, const std::vector<int32_t>& sensors) {
        fs::path folder = run_ / "workbooks";
        if (dir != 0) {
            folder = scratch_.path() / ("workbooks" + std::to_string(dir));
            WString keyPath;
            keyPath.Format(kWorkbookDirKeyFormat, dir);
            Key key;
            ASSERT_EQ(Key::Create(Root::LocalMachine, keyPath.ToU16(), &key), Status::Ok);
            ASSERT_EQ(key.SetString(u"", platform::FromHostPath(folder)), Status::Ok);
        }
        fs::create_directories(folder);
        SaveWorkbook(folder / name, sensors);
    }
    void StartDevices(const std::vector<std::string>& lines = {}) {
        testsupport::DevicesimOptions options;
        options.folder = scratch_.path() / "usblink";
        options.settings = settings_.dir();
        options.lines = lines;
        std::string error;
        ASSERT_TRUE(sim_.Start(VX_DEVICESIM, options, &error)) << error;
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    // A sensor whose memory begins with its id.
    std::string SensorLine(int device, int port, int id, bool present = true) {
        return plindowatch_test::SensorCommand(scratch_.path(), device, port, id, present);
    }
    // An interface whose ports are empty (devicesim fills every port of a plug with a blank sensor).
    void PlugEmpty(int device, int product, int ports) {
        Control("plug " + std::to_string(device) + " product=" + std::to_string(product));
        for (int p = 0; p < ports; ++p)
            Control("sensor " + std::to_string(device) + " " + std::to_string(p) + " present=0");
    }
    // The program started; unless told otherwise, once its workbook index is built and loaded.
    WatchedWindow& Open(bool waitForIndex = true) {
        window_ = std::make_unique<WatchedWindow>(module_);
        EXPECT_TRUE(window_->CreateWindowAndEndpoint());
        gt::RunUntilIdle();
        if (waitForIndex) {
            EXPECT_TRUE(PumpUntil([&] { return window_->MapReady(); }));
        }
        return *window_;
    }
    // Runs the loop in real time until done() holds; fails once this program and those it started had
    // boundMs of their own time without it (by default only a hang gets there).
    static ::testing::AssertionResult PumpUntil(const std::function<bool()>& done,
                                                uint32_t boundMs = testsupport::kHangBoundMs) {
        return testsupport::WaitForStepping(
            "the state the check waits for", done, [] { gt::RunFor(20); }, boundMs);
    }
    std::vector<std::string> Log(const std::string& program) const {
        std::vector<std::string> lines;
        std::istringstream in(testsupport::ReadFile(logs_ / (program + ".log")));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool Logged(const std::string& program, const std::string& line) const {
        const auto lines = Log(program);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static std::string LastInterface() {
        WString value;
        RegistryReadString(kLastInterfaceKey, value, 260, nullptr, HKEY_CURRENT_USER);
        return value.ToUtf8();
    }
    gui::Window* Control(uint32_t id) const { return window_->Item(id); }

    testsupport::ScratchEnvironment scratch_{"zpwprog"};
    testsupport::SettingsSandbox settings_;
    const fs::path run_ = scratch_.path() / "run";
    const fs::path bin_ = scratch_.path() / "bin";
    const fs::path logs_ = scratch_.path() / "logs";
    std::unique_ptr<testsupport::ScopedEnv> logEnv_, storeEnv_;
    testsupport::DevicesimLauncher sim_;
    platform::modules::Module* module_ = nullptr;
    RecordedBoxes boxes_;
    std::unique_ptr<WatchedWindow> window_;
};

TEST_F(PlindowatchProgram, TheChooserListsAWorkbookOnceAndVeltrixOpensIt) {
    PutWorkbook(0, "lab.vx", {136});
    PutWorkbook(1, "lab.vx", {136});
    PutWorkbook(0, "heart.vx", {148});
    UseStagedVeltrix();
    StartDevices();
    PlindowatchWnd& w = Open();
    EXPECT_FALSE(w.IsVisible());
    const auto tray = gui::TrayIcons();
    ASSERT_EQ(tray.size(), 1u);
    EXPECT_EQ(tray[0].window, w.Handle());
    EXPECT_EQ(tray[0].id, kTrayIconId);
    EXPECT_EQ(tray[0].callbackMessage, kTrayCallbackMessage);
    EXPECT_EQ(tray[0].tip, u"Plindowatch");
    // The tray and the chooser's frame show icon 128 of the language module.
    const auto iconBytes = platform::modules::LoadIconBytes(module_, 128);
    ASSERT_FALSE(iconBytes.empty());
    const gui::Icon icon = gui::Icon::ReadIco(iconBytes, "icon 128", 32);
    EXPECT_TRUE(gt::SameIcon(tray[0].icon, icon));
    EXPECT_TRUE(gt::SameIcon(gt::ShownWindowIcon(&w), icon));

    PlugEmpty(0, 5, 2);
    Control(SensorLine(0, 0, 136));
    ASSERT_TRUE(PumpUntil([&] { return w.IsVisible(); }));
    EXPECT_EQ(LastInterface(), "{A4CAA30B-6AED-4188-8663-0333188ACA08}");
    gui::ListView* list = w.ListControl();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), u"lab.vx");
    EXPECT_TRUE(Control(1000u)->IsVisible());
    EXPECT_TRUE(Control(1013u)->IsVisible());
    EXPECT_TRUE(gt::SaveWindowPng(&w, VX_TEST_PICTURES "/plindowatch_chooser.png"));

    // Nothing selected: nothing happens, the chooser stays.
    w.Send(gui::WM_COMMAND, 1009);
    EXPECT_TRUE(w.IsVisible());

    // The first folder's workbook goes to Veltrix, started for it with the path as its only argument. Veltrix
    // reads that file, not the other folder's copy, and connects the interface the workbook was saved with,
    // which it names in the settings as its last interface (cleared here, so that only Veltrix writes it).
    const fs::path first = run_ / "workbooks" / "lab.vx";
    FileOpens firstRead(first), copyRead(scratch_.path() / "workbooks1" / "lab.vx");
    ASSERT_TRUE(firstRead.Watching() && copyRead.Watching());
    ASSERT_EQ(RegistryDeleteValue(kLastInterfaceKey, nullptr, HKEY_CURRENT_USER), 0);
    list->SetItemState(0, gui::LVIS_SELECTED, gui::LVIS_SELECTED);
    w.Send(gui::WM_COMMAND, 1009);
    EXPECT_FALSE(w.IsVisible());
    std::vector<int> veltrix;
    ASSERT_TRUE(PumpUntil([&] { return !(veltrix = testsupport::ChildrenRunning(kVeltrix)).empty(); }));
    ASSERT_EQ(veltrix.size(), 1u);
    EXPECT_EQ(testsupport::ArgumentsOf(veltrix[0]), std::vector<std::string>{first.string()});
    EXPECT_TRUE(PumpUntil([&] { return firstRead.Count() > 0 && !LastInterface().empty(); }));
    EXPECT_EQ(LastInterface(), "{A4CAA30B-6AED-4188-8663-0333188ACA08}");
    EXPECT_EQ(copyRead.Count(), 0);

    // With Veltrix running, a workbook chosen from the tray's list of all workbooks is opened on request:
    // the running Veltrix reads it (Plindowatch itself does not), and no second Veltrix starts.
    ASSERT_TRUE(PumpUntil([&] { return !w.FindRunningApp(kVeltrixAppId).empty(); }));
    const fs::path heart = run_ / "workbooks" / "heart.vx";
    FileOpens heartRead(heart);
    ASSERT_TRUE(heartRead.Watching());
    ASSERT_TRUE(gui::ClickTrayIcon(w.Handle(), kTrayIconId, gui::WM_LBUTTONDBLCLK));
    gt::RunUntilIdle();
    ASSERT_TRUE(w.IsVisible());
    int item = -1;
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItemText(i, 0) == u"heart.vx") item = i;
    ASSERT_GE(item, 0);
    EXPECT_EQ(heartRead.Count(), 0);
    list->SetItemState(item, gui::LVIS_SELECTED, gui::LVIS_SELECTED);
    w.Send(gui::WM_COMMAND, 1009);
    EXPECT_FALSE(w.IsVisible());
    EXPECT_TRUE(PumpUntil([&] { return heartRead.Count() > 0; }));
    EXPECT_EQ(testsupport::ChildrenRunning(kVeltrix), veltrix);
    EXPECT_EQ(copyRead.Count(), 0);
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(PlindowatchProgram, WithoutVeltrixTheTemperatureProgramStartsAndLaterComesToTheFront) {
    // The setup step registers the staged temperature program for sensor 136.
    Key registered;
    ASSERT_EQ(Key::Open(Root::LocalMachine, std::u16string(kAppPathsKey) + u"\\QdTemperature.exe", &registered),
              Status::Ok);
    std::u16string program;
    uint32_t sensorId = 0;
    ASSERT_EQ(registered.GetString(u"", &program), Status::Ok);
    ASSERT_EQ(registered.GetDWord(u"SensorID", &sensorId), Status::Ok);
    EXPECT_EQ(fs::canonical(platform::ToHostPath(program)), fs::canonical(kQdTemperature));
    EXPECT_EQ(sensorId, 136u);
    ASSERT_EQ(RegistryDeleteValue(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Veltrix.exe", nullptr,
                                  HKEY_LOCAL_MACHINE),
              0);

    StartDevices();
    WatchedWindow& w = Open();
    PlugEmpty(0, 5, 2);
    Control("sensor 0 0 image=" VX_STAGE_DIR "/datasheets/Temperature.sds present=1");
    // The program starts as a process of its own and answers the query with its id.
    RunningAppList running;
    ASSERT_TRUE(PumpUntil([&] { return !(running = w.FindRunningApp(kFullScreenAppBase + 136)).empty(); }));
    ASSERT_EQ(running.size(), 1u);
    const std::vector<int> started = testsupport::ChildrenRunning(kQdTemperature);
    ASSERT_EQ(started, std::vector<int>{running[0].peer.pid});
    EXPECT_TRUE(w.raised.empty());

    // Another temperature sensor while it runs: the running program is brought to the front, nothing new
    // starts and the chooser stays hidden.
    Control("sensor 0 1 image=" VX_STAGE_DIR "/datasheets/Temperature.sds present=1");
    ASSERT_TRUE(PumpUntil([&] { return w.Detection().KnownId(0, 1) == 136; }));
    EXPECT_EQ(testsupport::ChildrenRunning(kQdTemperature), started);
    ASSERT_EQ(w.raised.size(), 1u);
    EXPECT_EQ(w.raised[0].appId, kFullScreenAppBase + 136);
    EXPECT_EQ(w.raised[0].peer.pid, started[0]);
    EXPECT_EQ(w.FindRunningApp(kFullScreenAppBase + 136).size(), 1u);
    EXPECT_FALSE(w.IsVisible());
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(PlindowatchProgram, WithoutVeltrixTheHeartRateAndMotionProgramsStartForTheirSensors) {
    struct Screen {
        const char16_t* appPath;
        const char* sheet;
        uint32_t sensorId;
        fs::path program;
    };
    const Screen screens[] = {{u"QdHeartRate.exe", "HeartRate.sds", 148, kQdHeartRate},
                              {u"QdMotion.exe", "MotionSensor.sds", 1130, kQdMotion}};
    ASSERT_EQ(RegistryDeleteValue(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Veltrix.exe", nullptr,
                                  HKEY_LOCAL_MACHINE),
              0);
    StartDevices();
    WatchedWindow& w = Open();
    PlugEmpty(0, 5, 2);
    for (size_t port = 0; port < std::size(screens); ++port) {
        const Screen& s = screens[port];
        SCOPED_TRACE(s.sheet);
        // The setup step registers the program for its sensor.
        Key registered;
        ASSERT_EQ(Key::Open(Root::LocalMachine, std::u16string(kAppPathsKey) + u"\\" + s.appPath, &registered),
                  Status::Ok);
        std::u16string program;
        uint32_t sensorId = 0;
        ASSERT_EQ(registered.GetString(u"", &program), Status::Ok);
        ASSERT_EQ(registered.GetDWord(u"SensorID", &sensorId), Status::Ok);
        EXPECT_EQ(fs::canonical(platform::ToHostPath(program)), fs::canonical(s.program));
        EXPECT_EQ(sensorId, s.sensorId);

        // Its sensor starts it as a process of its own, which answers the query with its id.
        Control("sensor 0 " + std::to_string(port) + " image=" VX_STAGE_DIR "/datasheets/" + s.sheet + " present=1");
        RunningAppList running;
        ASSERT_TRUE(PumpUntil([&] { return !(running = w.FindRunningApp(kFullScreenAppBase + s.sensorId)).empty(); }));
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(testsupport::ChildrenRunning(s.program), std::vector<int>{running[0].peer.pid});
        // Ended again, so that the next sensor finds no full-screen program running.
        ::kill(running[0].peer.pid, SIGTERM);
        ASSERT_TRUE(PumpUntil([&] { return testsupport::ChildrenRunning(s.program).empty(); }));
    }
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(PlindowatchProgram, WhileVeltrixRunsASensorStartsNothingAndAfterItEndsTheSensorIsOffered) {
    StartDevices();
    PlindowatchWnd& w = Open();
    PlugEmpty(0, 3, 4);
    ASSERT_TRUE(PumpUntil([&] { return w.Detection().Driver(0) != nullptr; }));
    const uint32_t status = ipc::RegisterMessage(ipc::kVeltrixStatusMessage);
    ipc::Broadcast(status, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return w.Detection().VeltrixRunning(); }));
    // The simulator, a process of its own, says 1 at its start and 0 at its end: Veltrix's 1 stands.
    // Everything it sent is in before it has ended.
    platform::Process simulator;
    ASSERT_TRUE(platform::Process::Start(bin_ / "wayvin-ostro", {}, {}, &simulator));
    ASSERT_TRUE(PumpUntil([&] { return Logged("wayvin-ostro", "ready"); }));
    ipc::Broadcast(ipc::RegisterMessage(ipc::kKillAppMessage), 0, 0);
    int code = -1;
    ASSERT_TRUE(PumpUntil([&] { return simulator.Wait(0, &code); }));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Readable(w.Endpoint()->Fd()); }));
    EXPECT_TRUE(w.Detection().VeltrixRunning());
    EXPECT_FALSE(w.Detection().Quiet());

    Control(SensorLine(0, 0, 136));
    gt::RunFor(1500);
    EXPECT_EQ(w.Detection().KnownId(0, 0), 0);
    // Veltrix's 0 ends it: the simulator's 0 was heard, or its 1 would still stand. The sensor plugged in
    // meanwhile is offered then (a full-screen program is registered for it: the user chooses); nothing
    // was started.
    ipc::Broadcast(status, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !w.Detection().VeltrixRunning(); }));
    ASSERT_TRUE(PumpUntil([&] { return w.IsVisible(); }));
    EXPECT_EQ(w.CurrentSensorId(), 136);
    EXPECT_EQ(w.Detection().KnownId(0, 0), 136);
    EXPECT_TRUE(Log("veltrix").empty());
}

// The sensor a Veltrix was started for, still plugged in once that Veltrix has ended, is offered again (the
// person may want its full-screen program now), without being unplugged and plugged in again.
TEST_F(PlindowatchProgram, ASensorStillPluggedInIsOfferedOnceTheVeltrixItStartedHasEnded) {
    PutWorkbook(0, "lab.vx", {136});
    const testsupport::ScopedEnv saysStatus("PLINDOWATCH_STANDIN_STATUS", "1");
    StartDevices();
    PlindowatchWnd& w = Open();
    PlugEmpty(0, 5, 2);
    Control(SensorLine(0, 0, 136));
    ASSERT_TRUE(PumpUntil([&] { return w.IsVisible(); }));
    EXPECT_EQ(w.CurrentSensorId(), 136);
    // The workbook chosen: Veltrix starts for it and says it runs; the chooser is gone.
    gui::ListView* list = w.ListControl();
    ASSERT_EQ(list->GetItemCount(), 1);
    list->SetItemState(0, gui::LVIS_SELECTED, gui::LVIS_SELECTED);
    w.Send(gui::WM_COMMAND, 1009);
    EXPECT_FALSE(w.IsVisible());
    ASSERT_TRUE(PumpUntil([&] { return Logged("veltrix", "ready") && w.Detection().VeltrixRunning(); }));
    EXPECT_EQ(Log("veltrix").front(), "start " + (run_ / "workbooks" / "lab.vx").string());
    EXPECT_FALSE(w.IsVisible());
    // Veltrix ends: the sensor still plugged in is offered again.
    ipc::Broadcast(ipc::RegisterMessage(ipc::kKillAppMessage), kVeltrixAppId, 0);
    ASSERT_TRUE(PumpUntil([&] { return Logged("veltrix", "end"); }));
    ASSERT_TRUE(PumpUntil([&] { return w.IsVisible(); }));
    EXPECT_FALSE(w.Detection().VeltrixRunning());
    EXPECT_EQ(w.CurrentSensorId(), 136);
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(PlindowatchProgram, AnEjectedInterfacesLinksCloseFirstAndAHeldLinkKeepsIt) {
    StartDevices();
    PlindowatchWnd& w = Open();
    std::vector<uint32_t> notices;
    w.SetMessageFilter([&](uint32_t msg, gui::WPARAM wParam, gui::LPARAM, gui::LRESULT*) {
        if (msg == gui::WM_DEVICECHANGE) notices.push_back(uint32_t(wParam));
        return false;
    });
    PlugEmpty(0, 5, 2);
    ASSERT_TRUE(PumpUntil([&] { return w.Detection().Driver(0) != nullptr; }));
    notices.clear();
    Control("eject 0");
    ASSERT_TRUE(PumpUntil([&] { return std::count(notices.begin(), notices.end(), 0x8004u) > 0; }));
    EXPECT_EQ(notices, (std::vector<uint32_t>{0x8001, 0x8003, 0x8004}));
    EXPECT_EQ(w.Detection().Driver(0), nullptr);

    // A link held elsewhere (here by the test) keeps the device: the query fails.
    PlugEmpty(1, 5, 2);
    ASSERT_TRUE(PumpUntil([&] { return w.Detection().Driver(1) != nullptr; }));
    ZarvoUSBDriver held;
    ASSERT_TRUE(held.Open(1));
    notices.clear();
    Control("eject 1 wait=300");
    ASSERT_TRUE(PumpUntil([&] { return std::count(notices.begin(), notices.end(), 0x8002u) > 0; }));
    EXPECT_EQ(std::count(notices.begin(), notices.end(), 0x8004u), 0);
    EXPECT_FALSE(w.Detection().DeviceChangePending());
    w.SetMessageFilter(nullptr);
}

TEST_F(PlindowatchProgram, ADataloggerHoldingANewFileStartsVeltrixWithANewExperiment) {
    UseStagedVeltrix();
    // A temperature sensor with its datasheet: Veltrix, too, finds a sensor on the interface.
    StartDevices({"plug 0 product=6", "file 0 \\settings\\NewFileSave",
                  "sensor 0 0 image=" VX_STAGE_DIR "/datasheets/Temperature.sds present=1", "sensor 0 1 present=0",
                  "sensor 0 2 present=0", "sensor 0 3 present=0"});
    PlindowatchWnd& w = Open();
    std::vector<int> veltrix;
    ASSERT_TRUE(PumpUntil([&] { return !(veltrix = testsupport::ChildrenRunning(kVeltrix)).empty(); }));
    ASSERT_EQ(veltrix.size(), 1u);
    EXPECT_EQ(testsupport::ArgumentsOf(veltrix[0]), std::vector<std::string>{"/newexp"});
    EXPECT_EQ(LastInterface(), "{A4CAA30B-6AED-4188-8663-0333188ACA08}");
    // The sensor went to the new experiment: recorded, not handled.
    EXPECT_EQ(w.Detection().KnownId(0, 0), 136);
    EXPECT_FALSE(w.IsVisible());
    EXPECT_TRUE(testsupport::ChildrenRunning(kQdTemperature).empty());
    // Veltrix reconnects the interface named there and takes the datalogger's new file: the marker goes.
    PlindoDriver link(false);
    ASSERT_TRUE(link.Open(0));
    EXPECT_TRUE(PumpUntil([&] { return !link.CheckNewFileMarker(false); }));
    EXPECT_EQ(testsupport::ChildrenRunning(kVeltrix), veltrix);
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(PlindowatchProgram, TheWindowShrinksGrowsHidesAndEndsOnlyWhenToldWithItsId) {
    PutWorkbook(0, "a.vx", {136});
    PlindowatchWnd& w = Open();
    gui::Window* list = Control(134u);
    const int listHeight = list->GetWindowRect().Height();
    auto bottomRule = [&] { return w.GetWindowRect().bottom == Control(1015u)->GetWindowRect().bottom + 10; };
    const platform::Rect fullScreenAt = Control(1000u)->GetWindowRect();

    const platform::Rect listAt = list->GetWindowRect();
    w.FillWorkbookList(999);  // nothing for that sensor
    EXPECT_FALSE(list->IsVisible());
    EXPECT_FALSE(Control(1010u)->GetStyle() & gui::WS_VISIBLE);
    EXPECT_EQ(Control(1000u)->GetWindowRect().top, fullScreenAt.top - listHeight);
    // No empty band at the top: the first row sits where the list began, as far below as it was below the
    // list.
    EXPECT_EQ(Control(1000u)->GetWindowRect().top, listAt.top + (fullScreenAt.top - listAt.bottom));
    EXPECT_TRUE(bottomRule());
    w.Show(gui::SW_SHOW);
    gt::RunUntilIdle();
    EXPECT_TRUE(gt::SaveWindowPng(&w, VX_TEST_PICTURES "/plindowatch_chooser_no_list.png"));
    w.Show(gui::SW_HIDE);
    // A double click on the tray icon lists every workbook and shows the window; the list grows once.
    ASSERT_TRUE(gui::ClickTrayIcon(w.Handle(), kTrayIconId, gui::WM_LBUTTONDBLCLK));
    gt::RunUntilIdle();
    EXPECT_TRUE(w.IsVisible());
    EXPECT_EQ(w.ListControl()->GetItemCount(), 1);
    EXPECT_EQ(Control(1000u)->GetWindowRect().top, fullScreenAt.top);
    EXPECT_TRUE(bottomRule());
    w.FillWorkbookList(0);
    EXPECT_EQ(Control(1000u)->GetWindowRect().top, fullScreenAt.top);

    // The tray menu: its items as the menu offers them; a rebuild finds a workbook added since.
    std::vector<uint32_t> items;
    uint32_t choice = 2001;
    gui::SetTrackMenuHook([&](gui::MenuTracker& tracker) {
        const gui::Menu menu = tracker.Current();
        items.clear();
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) items.push_back(menu.GetMenuItemID(i));
        tracker.Choose(choice);
    });
    PutWorkbook(0, "b.vx", {148});
    ASSERT_TRUE(gui::ClickTrayIcon(w.Handle(), kTrayIconId, gui::WM_RBUTTONUP));
    gt::RunUntilIdle();
    EXPECT_EQ(items, (std::vector<uint32_t>{2000, 2001, 0, 1002}));
    ASSERT_TRUE(PumpUntil([&] { return w.Map().FindWorkbooks(148) != nullptr; }));
    w.Show(gui::SW_HIDE);
    choice = 2000;
    ASSERT_TRUE(gui::ClickTrayIcon(w.Handle(), kTrayIconId, gui::WM_RBUTTONUP));
    gt::RunUntilIdle();
    gui::SetTrackMenuHook(nullptr);
    EXPECT_TRUE(w.IsVisible());

    // The close box hides.
    w.Send(gui::WM_SYSCOMMAND, gui::SC_CLOSE);
    EXPECT_FALSE(w.IsVisible());
    EXPECT_TRUE(w.IsWindow());

    // A second copy meets this one on the bus and ends at once.
    {
        platform::Process second;
        ASSERT_TRUE(platform::Process::Start(fs::path(VX_STAGE_DIR) / "bin" / "plindowatch", {}, {}, &second));
        int code = -1;
        ASSERT_TRUE(PumpUntil([&] { return second.Wait(0, &code); }));
        EXPECT_EQ(code, 0);
    }

    const uint32_t kill = ipc::RegisterMessage(ipc::kKillAppMessage);
    ipc::Broadcast(kill, kVeltrixAppId, 0);
    gt::RunFor(200);
    EXPECT_TRUE(w.IsWindow());
    ipc::Broadcast(kill, kPlindowatchAppId, 0);
    ASSERT_TRUE(PumpUntil([&] { return !w.IsWindow(); }));
    EXPECT_TRUE(gui::TrayIcons().empty());
}

// A running Veltrix busy with a question of its own holds the open request without answering in time: that
// is no failure (it opens the workbook once the person answered); a refusal is one.
TEST_F(PlindowatchProgram, AnOpenRequestABusyVeltrixHoldsIsNoFailure) {
    PlindowatchWnd& w = Open();
    w.openRequestAnswerMs = 50;
    // The stand-in answers the application query as Veltrix; the open service is this test's.
    platform::Process standin;
    ASSERT_TRUE(platform::Process::Start(bin_ / "veltrix", {}, {}, &standin));
    ASSERT_TRUE(PumpUntil([&] { return Logged("veltrix", "ready"); }));
    ASSERT_TRUE(PumpUntil([&] { return !w.FindRunningApp(kVeltrixAppId).empty(); }));
    const WString workbook(u"/lab/heart rate.vx");
    std::vector<std::u16string> commands;
    bool accept = true;
    auto veltrix = ipc::ExecuteServer::Open(u"veltrix", u"system", [&](std::u16string_view c) {
        commands.emplace_back(c);
        return accept;
    });
    ASSERT_TRUE(veltrix);

    EXPECT_EQ(w.StartVeltrix(workbook), 1);  // nobody dispatches meanwhile: delivered, not answered
    ASSERT_TRUE(testsupport::WaitForStepping(
        "the open command", [&] { return !commands.empty(); }, [&] { veltrix->WaitAndDispatch(50); }));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(*ipc::ParseOpenCommand(commands[0]), u"/lab/heart rate.vx");

    // Refused, answered from a thread of its own while Plindowatch waits.
    accept = false;
    w.openRequestAnswerMs = testsupport::kHangBoundMs;
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        while (!stop) veltrix->WaitAndDispatch(20);
    });
    EXPECT_EQ(w.StartVeltrix(workbook), 0);
    stop = true;
    serve.join();
    EXPECT_EQ(commands.size(), 2u);
    EXPECT_TRUE(boxes_.texts.empty());
}

// A link to "/" in the workbook folder: the window answers at once (the index is built off its thread and
// does not follow the link), and the index holds the folder's own workbook only.
TEST_F(PlindowatchProgram, ALinkToTheRootInTheWorkbookFolderDoesNotHoldTheWindow) {
    PutWorkbook(0, "lab.vx", {136});
    fs::create_directory_symlink("/", run_ / "workbooks" / "everything");
    PlindowatchWnd& w = Open(false);
    ASSERT_TRUE(gui::ClickTrayIcon(w.Handle(), kTrayIconId, gui::WM_LBUTTONDBLCLK));
    // At once: within two seconds of the program's own time (a walk through "/" takes far longer).
    ASSERT_TRUE(PumpUntil([&] { return w.IsVisible(); }, 2000));
    // The list shown before the index was loaded is filled once it is.
    ASSERT_TRUE(PumpUntil([&] { return w.MapReady() && w.ListControl()->GetItemCount() == 1; }));
    EXPECT_EQ(w.ListControl()->GetItemText(0, 0), u"lab.vx");
    ASSERT_NE(w.Map().FindWorkbooks(136), nullptr);
    EXPECT_EQ(w.Map().Lists().size(), 1u);
    EXPECT_EQ(w.Map().FindWorkbooks(136)->size(), 1u);
}

// A workbook folder whose list cannot be saved (a folder holds its name) is named in a message box once the
// index is built; the other folder's workbooks are offered. Once the name is free, the rebuild the tray
// menu asks for saves it and says nothing.
// A sensor is plugged while Plindowatch's warning (an index it could not save) waits for its OK: the sensor's
// offer comes up on top and takes the keys (it came up beneath the warning, which kept it waiting), and the
// warning comes back once the offer is answered.
TEST_F(PlindowatchProgram, ASensorsOfferComesUpOverTheWarningWhichComesBackAfterIt) {
    PutWorkbook(0, "lab.vx", {136});
    PutWorkbook(1, "heart.vx", {148});
    fs::create_directories(scratch_.path() / "workbooks1" / "sensormap.smp");
    StartDevices();
    gui::SetCommonDialogProvider(nullptr);  // the layer's own boxes, up until answered
    int warnings = 0;
    bool offerShown = false, warningGaveWay = false;
    gui::SetModalDialogHook([&](gui::Dialog& box) {
        ++warnings;
        EXPECT_EQ(box.GetOwner(), window_.get());
        if (warnings == 1) {
            PlugEmpty(0, 5, 2);
            Control(SensorLine(0, 0, 136));
            offerShown = PumpUntil([&] { return window_->IsVisible(); });
            warningGaveWay = !box.IsVisible();
        }
        if (box.IsVisible()) box.EndDialog(gui::IDOK);
    });
    PlindowatchWnd& w = Open();
    ASSERT_TRUE(PumpUntil([&] { return warnings == 1; }));
    gt::RunUntilIdle();
    EXPECT_TRUE(offerShown);
    EXPECT_TRUE(warningGaveWay);
    EXPECT_TRUE(w.IsVisible());
    EXPECT_TRUE(w.IsEnabled());
    EXPECT_EQ(gui::Window::GetActive(), &w);
    EXPECT_EQ(warnings, 1);

    // Answered ("Nothing"), the offer goes and the warning is back.
    w.Send(gui::WM_COMMAND, 1015, 0);
    EXPECT_FALSE(w.IsVisible());
    EXPECT_TRUE(PumpUntil([&] { return warnings == 2; }));
    gui::SetModalDialogHook(nullptr);
}

TEST_F(PlindowatchProgram, AWorkbookListThatCannotBeSavedIsReported) {
    PutWorkbook(0, "lab.vx", {136});
    PutWorkbook(1, "heart.vx", {148});
    const fs::path blocked = scratch_.path() / "workbooks1" / "sensormap.smp";
    fs::create_directories(blocked);
    PlindowatchWnd& w = Open();
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.texts.empty(); }));
    ASSERT_EQ(boxes_.texts.size(), 1u);
    std::u16string saved;
    ASSERT_TRUE(platform::modules::GetString(module_, 10002, &saved));
    EXPECT_EQ(boxes_.texts[0].rfind(saved + u"\n" + platform::FromHostPath(blocked) + u": ", 0), 0u)
        << platform::Utf16ToUtf8(boxes_.texts[0]);
    EXPECT_EQ(boxes_.texts[0].find(u'\n', saved.size() + 1), std::u16string::npos)
        << "the list is named once: " << platform::Utf16ToUtf8(boxes_.texts[0]);
    EXPECT_NE(w.Map().FindWorkbooks(136), nullptr);
    EXPECT_EQ(w.Map().FindWorkbooks(148), nullptr);

    fs::remove(blocked);
    gui::SetTrackMenuHook([&](gui::MenuTracker& tracker) { tracker.Choose(2001); });
    ASSERT_TRUE(gui::ClickTrayIcon(w.Handle(), kTrayIconId, gui::WM_RBUTTONUP));
    gt::RunUntilIdle();
    gui::SetTrackMenuHook(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return w.Map().FindWorkbooks(148) != nullptr; }));
    gt::RunUntilIdle();
    EXPECT_EQ(boxes_.texts.size(), 1u);
}

}  // namespace
