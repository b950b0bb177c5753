// Quickdeck's generic screen with a devicesim interface and the temperature sensor: the sensor checks
// fill the panel, button 0 starts and stops a run whose samples move gauge, digits and graph, action 1
// steps through the runs, and a saved file opens again with its sensor, measurement and runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/Registry.h"
#include "datamodel/manager/PluginRegistry.h"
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
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/Sandbox.h"

namespace {

using namespace platform::gui;
namespace fs = std::filesystem;

std::string StagedSheet(const char* name) { return std::string(VX_DATASHEET_DIR) + "/" + name; }

class QuickdeckOnDevices : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qdf_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "datasheets");
        fs::copy_file(StagedSheet("Temperature.sds"), dir / "datasheets" / "Temperature.sds");
        platform::registry::SetStoreFolder(dir / "store");
        WString store((dir / "datasheets").u16string().c_str());
        store += u"/";
        RegistryWriteString(kPluginsKey, store.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        SetAcquisitionStopping(false);
        std::string error;
        ASSERT_TRUE(
            sim.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(dir / "devices", dir / "store"), &error))
            << error;
        qd.Start();
        ASSERT_TRUE(qd.started);
    }
    void TearDown() override {
        qd.Stop();
        sim.Stop();
        platform::registry::SetStoreFolder({});
        ResetLinkStateForTests();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    // One timer check a timer period later.
    void Tick() {
        clock.Advance(100);
        frame->OnTimer();
    }
    // Timer checks (the link's reader thread works in real time) until `done` holds; 5 s at most.
    bool TickUntil(const std::function<bool()>& done, int boundMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (std::chrono::steady_clock::now() < end) {
            frame->OnTimer();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // A run of n samples started and stopped by button 0.
    void RecordRun(int n) {
        frame->DoAction(QuickdeckFrame::kStartStop);
        ASSERT_TRUE(frame->Session().IsRunning());
        EXPECT_EQ(frame->BackBuffer().GetPixel(65, 35), RGB(200, 40, 40));  // button 0 shows stop
        RunSeries* run = frame->Session().CurrentRun();
        ASSERT_NE(run, nullptr);
        for (int steps = 0; run->Count() < n && steps < 3 * n; ++steps) {
            const int before = run->Count();
            Control("step 100");
            TickUntil([&] { return run->Count() > before; }, 1000);
        }
        ASSERT_EQ(run->Count(), n);
        frame->DoAction(QuickdeckFrame::kStartStop);
        ASSERT_FALSE(frame->Session().IsRunning());
        EXPECT_EQ(frame->BackBuffer().GetPixel(65, 35), RGB(40, 150, 70));  // and start again
    }

    fs::path dir;
    testsupport::InstalledClock clock{1000};
    testsupport::DevicesimLauncher sim;
    qdshelltest::RunningQuickdeck<QuickdeckGenericFrame> qd;
    qdshelltest::ScriptedDialogs& dialogs = qd.dialogs;
    QuickdeckGenericFrame*& frame = qd.frame;
};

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
    // The same measurement as before the save.
    EXPECT_EQ(frame->Graph().Title(), title);
    EXPECT_EQ(frame->Digits().Units(), units);
    ASSERT_NE(frame->Graph().Run(), nullptr);
    EXPECT_EQ(frame->Graph().Run(), frame->Session().CurrentRun());
    ASSERT_EQ(frame->Session().Records().size(), 1u);
    EXPECT_EQ(frame->Session().Records()[0]->measurements[0]->runs.size(), 2u);
}

}  // namespace
