// Quickdeck's generic screen with a devicesim interface and the temperature sensor: the sensor checks
// fill the panel, button 0 starts and stops a run whose samples move gauge, digits and graph, action 1
// steps through the runs, and a saved file opens again with its sensor, measurement and runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuickdeckTexts.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/Registry.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/gui/loop.h"
#include "platform/ipc/execute.h"
#include "platform/process.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"
#include "platform/registry.h"
#include "quickdeck/shell/QuickdeckApp.h"
#include "quickdeck/shell/QuickdeckGenericFrame.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/SensorPanel.h"
#include "quickdeck/shell/TimeGraph.h"
#include "shell_test_support.h"
#include "devicesim_screen_fixture.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/Sandbox.h"
#include "testsupport/SetupStep.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

using namespace platform::gui;
namespace fs = std::filesystem;

using qdshelltest::StagedSheet;

using QuickdeckOnDevices = qdshelltest::ScreenOnDevices<QuickdeckGenericFrame>;

// The sensor panel as the window shows it now, compared with a golden picture.
::testing::AssertionResult PanelMatchesGolden(QuickdeckGenericFrame& frame, const std::string& relative) {
    const Bitmap screen = frame.GetBackingImage();
    const platform::Rect panel = frame.Panel().GetRect();
    std::vector<uint32_t> px;
    for (int y = panel.top; y < panel.bottom; ++y)
        for (int x = panel.left; x < panel.right; ++x) {
            const COLORREF c = screen.GetPixel(x, y);
            px.push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
        }
    return testsupport::MatchesGoldenRgb(px, panel.Width(), panel.Height(), relative);
}

TEST_F(QuickdeckOnDevices, TheSensorFillsThePanelAndRunsMoveTheReadouts) {
    // On a 1024 × 768 screen the 800 × 600 area sits in the middle.
    ASSERT_EQ(GetScreenSize().cx, 1024);
    ASSERT_EQ(GetScreenSize().cy, 768);
    EXPECT_EQ(frame->Area(), (platform::Rect{112, 84, 912, 684}));
    Tick();  // no interface
    EXPECT_FALSE(frame->Message().Text().IsEmpty());
    EXPECT_FALSE(frame->Gauge().IsPictureHidden());

    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + StagedSheet("Temperature.sds") + " size=2 values=ramp:100");
    Tick();  // status 1: the measurement and the sensor
    EXPECT_NE(frame->Panel().Name(), WString(u"No Sensor"));
    // The panel shows the sensor's picture from the datasheets' icons.
    frame->Update();
    EXPECT_TRUE(PanelMatchesGolden(*frame, "quickdeck/shell/tests/goldens/sensor_panel.png"));
    EXPECT_EQ(frame->Panel().Name(), frame->Session().SensorName());
    EXPECT_EQ(frame->Graph().Title(), frame->Session().MeasurementName());
    EXPECT_EQ(frame->Digits().Units(), frame->Session().MeasurementUnits());
    Tick();  // status 0: the message goes, the glass hides
    EXPECT_TRUE(frame->Message().Text().IsEmpty());
    EXPECT_TRUE(frame->Gauge().IsPictureHidden());
    auto* sensor = dynamic_cast<PlindoSensor*>(frame->Session().CurrentSensor());
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.1);

    frame->OnButtonCommand(33001);  // stop while idle: nothing
    EXPECT_FALSE(frame->Session().IsRunning());
    ASSERT_NO_FATAL_FAILURE(RecordRun(4));
    RunSeries* first = frame->Session().CurrentRun();
    ASSERT_NE(first, nullptr);
    const double last = first->ValueAt(first->Count() - 1);
    EXPECT_EQ(frame->Graph().Run(), first);
    EXPECT_EQ(frame->Gauge().Value(), last);
    EXPECT_EQ(frame->Digits().Value(), last);

    ASSERT_NO_FATAL_FAILURE(RecordRun(2));
    RunSeries* second = frame->Session().CurrentRun();
    EXPECT_NE(second, first);
    EXPECT_EQ(frame->Graph().Run(), second);
    // Action 1 steps to the other run.
    frame->DoAction(QuickdeckFrame::kNextRun);
    EXPECT_NE(frame->Graph().Run(), second);
    EXPECT_EQ(frame->Graph().Run(), frame->Session().CurrentRun());

    // A close over unsaved runs asks as the quit button does; Cancel keeps the program and its runs.
    ASSERT_TRUE(frame->Session().IsUnsaved());
    dialogs.answers = {IDCANCEL};
    frame->Send(WM_CLOSE);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(frame->IsVisible());
    EXPECT_TRUE(frame->Session().IsUnsaved());
    dialogs.boxes.clear();

    // Saved through the dialog, then opened again: the same sensor, measurement and runs, no message.
    const fs::path file = dir / "two runs.qd";
    dialogs.files = {file.u16string()};
    frame->DoAction(QuickdeckFrame::kSave);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(frame->Session().IsUnsaved());
    const WString name = frame->Panel().Name();
    const WString title = frame->Graph().Title();
    const WString units = frame->Digits().Units();
    dialogs.files = {file.u16string()};
    frame->DoAction(QuickdeckFrame::kOpen);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(frame->Panel().Name(), name);
    // The file's sensor is on no port: its picture carries the not-ready mark.
    frame->Update();
    EXPECT_TRUE(PanelMatchesGolden(*frame, "quickdeck/shell/tests/goldens/sensor_panel_not_ready.png"));
    // The same measurement as before the save.
    EXPECT_EQ(frame->Graph().Title(), title);
    EXPECT_EQ(frame->Digits().Units(), units);
    ASSERT_NE(frame->Graph().Run(), nullptr);
    EXPECT_EQ(frame->Graph().Run(), frame->Session().CurrentRun());
    ASSERT_EQ(frame->Session().Records().size(), 1u);
    EXPECT_EQ(frame->Session().Records()[0]->measurements[0]->runs.size(), 2u);
}

// Without a sensor the graph's title says that no interface is connected only while none is; with an
// interface and no sensor in its ports it is the plain title, and the message line asks for a sensor.
// The dark pixels of a rectangle of the window as it is shown: the ink of the text drawn there.
int InkIn(QuickdeckGenericFrame& frame, const platform::Rect& r) {
    frame.Update();
    const Bitmap screen = frame.GetBackingImage();
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const COLORREF c = screen.GetPixel(x, y);
            if (GetRValue(c) < 96 && GetGValue(c) < 96 && GetBValue(c) < 96) ++ink;
        }
    return ink;
}

// Without an interface, and with one but no sensor, the screen says so and shows no reading: the digits are
// empty until a sensor gives one.
TEST_F(QuickdeckOnDevices, TheTitleSaysNoInterfaceOnlyWhileThereIsNone) {
    namespace qt = quickdeck_texts;
    const auto text = [](unsigned id) {
        WString t;
        t.LoadString(id);
        return t;
    };
    Tick();
    EXPECT_EQ(frame->Graph().Title(), text(qt::kTextNoInterface));
    EXPECT_EQ(frame->Message().Text(), text(qt::kTextNoInterface));
    EXPECT_EQ(InkIn(*frame, frame->Digits().GetRect()), 0) << "no interface";
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Control("sensor 0 1 present=0");
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->LastSensorStatus() == QuickdeckSession::kNoSensorPlugged; }));
    EXPECT_EQ(frame->Graph().Title(), text(qt::kTextDefaultTitle));
    EXPECT_EQ(frame->Graph().Units(), text(qt::kTextDefaultUnits));
    EXPECT_EQ(frame->Message().Text(), text(qt::kTextNoSensor));
    EXPECT_TRUE(std::isnan(frame->Digits().Value())) << frame->Digits().Value();
    EXPECT_EQ(InkIn(*frame, frame->Digits().GetRect()), 0) << "no sensor";

    // The sensor plugged in: its reading, with its units.
    Control("sensor 0 0 image=" + StagedSheet("Temperature.sds") + " size=2 values=ramp:100");
    ASSERT_TRUE(TimerTicksUntil([&] { return !std::isnan(frame->Digits().Value()); }));
    EXPECT_GT(InkIn(*frame, frame->Digits().GetRect()), 0);
}

// The hand-off files waiting in the temporary folder.
std::vector<fs::path> HandOffFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().rfind("_QDT_", 0) == 0) files.push_back(entry.path());
    return files;
}

// Until the hand-off files are gone (the Veltrix process imported them); bounded only against a hang.
::testing::AssertionResult HandOffFilesTaken() {
    return testsupport::WaitFor("the hand-off files taken", [] { return HandOffFiles().empty(); });
}

// The staged program of this process's children, found by its executable.
std::vector<pid_t> ChildrenRunning(const fs::path& program) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) != fs::canonical(program, ec)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state != 'Z') found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// Before a start the gauge and the digits show what the sensor reads (0.88 V: 22.0 degrees), and a run
// started afterwards goes on from there.
TEST_F(QuickdeckOnDevices, BeforeAStartTheReadoutsShowTheSensorsReading) {
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + StagedSheet("Temperature.sds") + " size=2 values=const:2884");
    Tick();  // status 1
    Tick();  // status 0
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->Digits().Value() != 0; }));
    EXPECT_NEAR(frame->Digits().Value(), 22.0, 0.1);
    EXPECT_EQ(frame->Gauge().Value(), frame->Digits().Value());
    EXPECT_EQ(frame->Session().CurrentRun(), nullptr);  // nothing was recorded
    EXPECT_FALSE(frame->Session().IsUnsaved());
}

// The reading shown before a start and the run started right after it are one signal: the run's first sample
// differs from the reading shown by no more than the signal can change in the time between them, on
// devicesim's own clock, however long the sensor was read idle before. The sensor reads a room's temperature
// (run.sh's wave): 22 degrees around 22 over 2884 counts, a cycle of 600 steps of 0.5 s.
TEST_F(QuickdeckOnDevices, TheRunGoesOnFromTheReadingShownBeforeIt) {
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + StagedSheet("Temperature.sds") + " size=2 values=sine:2884:600 period=500");
    Tick();  // status 1
    Tick();  // status 0
    // A minute of the room: the signal is far from where it began (43 degrees).
    Control("step 60000");
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->Digits().Value() > 35; }, 60000)) << frame->Digits().Value();
    const double shown = frame->Digits().Value();

    frame->DoAction(QuickdeckFrame::kStartStop);
    ASSERT_TRUE(frame->Session().IsRunning());
    RunSeries* run = frame->Session().CurrentRun();
    ASSERT_NE(run, nullptr);
    StepUntil(*run, 1);
    ASSERT_GE(run->Count(), 1);
    const double first = run->ValueAt(0);
    frame->DoAction(QuickdeckFrame::kStartStop);

    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(sim.Record(&record, &error)) << error;
    const std::vector<testsupport::RecordedLine> readings = record.Of("usb0/0", "reading");
    const std::vector<testsupport::RecordedLine> samples = record.LatestStream("usb0/0");
    ASSERT_FALSE(readings.empty());
    ASSERT_FALSE(samples.empty());
    const double seconds = std::fabs(double(samples.front().timeUs) - double(readings.back().timeUs)) * 1e-6;
    const double fastest = 22.0 * 2 * M_PI / 300.0;  // degrees a second at the steepest
    EXPECT_LE(std::fabs(first - shown), fastest * seconds + 2 * frame->Session().Resolution())
        << "shown " << shown << ", the run's first sample " << first << ", " << seconds << " s apart";
}

// Action 5 with the staged Veltrix as a process of its own: without an App Paths entry a message and
// Quickdeck stays; with Veltrix just started, Yes, save, and it takes the open request and imports; with
// Veltrix stopped, it starts from the entry the setup step wrote, with the file, and imports.
TEST_F(QuickdeckOnDevices, ActionFiveHandsTheRunsToVeltrix) {
    const fs::path veltrix = fs::path(VX_STAGE_DIR) / "bin" / "veltrix";
    // Every Veltrix this test started ends with it, however it ends.
    struct EndVeltrix {
        const fs::path& program;
        ~EndVeltrix() {
            for (pid_t pid : ChildrenRunning(program)) ::kill(pid, SIGTERM);
        }
    } endVeltrix{veltrix};
    testsupport::ScopedEnv settings("ZARVO_SETTINGS_DIR", (dir / "store").c_str());
    // Veltrix has been started before (no first-run question), in the store the started Veltrix reads (the
    // test's own store, which ZARVO_SETTINGS_DIR hands to its children). It asks how to begin, as a returning
    // user's Veltrix does: "do not ask" takes a start action with it, and without one the dialog shows
    // again. A hand-off that comes while it asks is the answer.
    RegistryWriteString(kVeltrixKey, u"1", u"FirstRun", HKEY_CURRENT_USER);
    ASSERT_NO_FATAL_FAILURE(ShowTheSensor());
    ASSERT_NO_FATAL_FAILURE(RecordRun(3));

    // No entry: Yes to saving, the file saved, then the message; the program and its runs stay.
    dialogs.answers = {IDYES, IDOK};
    dialogs.files = {(dir / "first.qd").u16string()};
    frame->DoAction(QuickdeckFrame::kSendToVeltrix);
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_TRUE(fs::exists(dir / "first.qd"));
    EXPECT_TRUE(frame->IsVisible());
    EXPECT_NE(frame->Session().CurrentRun(), nullptr);
    EXPECT_TRUE(HandOffFiles().empty());  // the file nobody took is gone again
    dialogs.boxes.clear();

    // Veltrix just started: a new run, Yes, save, and Veltrix imports it, the request ending its start-up
    // dialog if it came while that was up.
    std::string error;
    ASSERT_TRUE(testsupport::RunVeltrixSetup(VX_STAGE_DIR, dir / "store", dir / "run", &error)) << error;
    platform::Process running;
    ASSERT_TRUE(platform::Process::Start(veltrix, {}, {}, &running));
    ASSERT_TRUE(TickUntil(
        [&] {
            return platform::ipc::Execute(u"veltrix", u"system", u"[none]", 1000) ==
                   platform::ipc::ExecuteResult::Refused;
        },
        30000));
    ASSERT_NO_FATAL_FAILURE(RecordRun(2));
    dialogs.answers = {IDYES};
    dialogs.files = {(dir / "second.qd").u16string()};
    frame->DoAction(QuickdeckFrame::kSendToVeltrix);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "second.qd"));
    EXPECT_FALSE(frame->IsVisible());
    EXPECT_TRUE(HandOffFilesTaken());
    EXPECT_TRUE(ChildrenRunning(veltrix) == std::vector<pid_t>{running.Pid()});
    running.Kill();
    ASSERT_TRUE(testsupport::Ended(running, "veltrix"));
    dialogs.boxes.clear();

    // Veltrix stopped: started from the entry with the file, which it imports.
    frame->DoAction(QuickdeckFrame::kSendToVeltrix);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(ChildrenRunning(veltrix).size(), 1u);
    EXPECT_TRUE(HandOffFilesTaken());

    // The quits the hand-offs posted are not this test's loop's.
    Msg quit;
    while (PeekMessage(&quit, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

}  // namespace
