// A full-screen program in this process beside devicesim started as a process on a stepped clock, with
// the staged temperature datasheet in a settings sandbox: the fixture the screens' device tests share.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/Registry.h"
#include "base/WString.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/QuickdeckFrame.h"
#include "quickdeck/shell/TimeGraph.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "platform/gui/gdi.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shell_test_support.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace qdshelltest {

inline std::string StagedSheet(const char* name) { return std::string(VX_DATASHEET_DIR) + "/" + name; }

template <class Frame>
class ScreenOnDevices : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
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
        std::filesystem::remove_all(dir, ec);
    }
    // The temperature sensor plugged in and shown, sampling every 0.1 s.
    void ShowTheSensor() {
        Control("plug 0 product=5");
        Control("sensor 0 0 image=" + StagedSheet("Temperature.sds") + " size=2 values=ramp:100");
        Tick();
        Tick();
        auto* sensor = dynamic_cast<PlindoSensor*>(qd.frame->Session().CurrentSensor());
        ASSERT_NE(sensor, nullptr);
        sensor->SetSamplePeriod(0.1);
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    // One timer check a timer period later.
    void Tick() {
        clock.Advance(100);
        qd.frame->OnTimer();
    }
    // Timer checks (the link's reader thread works in real time) until `done` holds; fails once the program
    // had boundMs of its own time without it (by default only a hang gets there).
    ::testing::AssertionResult TickUntil(const std::function<bool()>& done,
                                         uint32_t boundMs = testsupport::kHangBoundMs) {
        return testsupport::WaitForStepping(
            "the state the check waits for", done,
            [&] {
                qd.frame->OnTimer();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            boundMs);
    }
    // The same, with the program's clock moving 100 ms a check as the timer's does: a sensor that did not
    // answer its id yet is tried again on later ticks, by the clock, never by waiting.
    ::testing::AssertionResult TimerTicksUntil(const std::function<bool()>& done,
                                               uint32_t boundMs = testsupport::kHangBoundMs) {
        return testsupport::WaitForStepping(
            "the state the check waits for", done,
            [&] {
                Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            boundMs);
    }
    // How long a step of the device's stepped clock may take to bring its sample through the reader thread,
    // in the program's own time: a step that brought none by then brought none at all (the stream starts).
    static constexpr uint32_t kStepSampleMs = 1000;

    // devicesim's clock stepped 100 ms at a time, each step's samples taken in by the timer checks, until
    // the run holds n samples (streaming starts a few steps after the start).
    void StepUntil(RunSeries& run, int n) {
        for (int steps = 0; run.Count() < n && steps < 10 * n; ++steps) {
            const int before = run.Count();
            Control("step 100");
            TickUntil([&] { return run.Count() > before; }, kStepSampleMs);
        }
    }

    // A run of n samples started and stopped by button 0.
    void RecordRun(int n) {
        qd.frame->DoAction(QuickdeckFrame::kStartStop);
        ASSERT_TRUE(qd.frame->Session().IsRunning());
        EXPECT_EQ(qd.frame->BackBuffer().GetPixel(65, 35), RGB(200, 40, 40));  // button 0 shows stop
        RunSeries* run = qd.frame->Session().CurrentRun();
        ASSERT_NE(run, nullptr);
        StepUntil(*run, n);
        ASSERT_EQ(run->Count(), n);
        qd.frame->DoAction(QuickdeckFrame::kStartStop);
        ASSERT_FALSE(qd.frame->Session().IsRunning());
        EXPECT_EQ(qd.frame->BackBuffer().GetPixel(65, 35), RGB(40, 150, 70));  // and start again
    }

    // A run of the sensor ShowTheSensor showed (at least `samples` samples), then the interface pulled and
    // plugged in again with a sensor that answers present but does not say which it is (devicesim's bare
    // port): checks on the program's clock until the run has stopped and the screen's check reports the
    // sensor not recognised (its message line says `told`). Answers the run (null after a failure).
    RunSeries* PullDuringARunAndPlugAnUnrecognisedSensor(int samples, const WString& told) {
        qd.frame->DoAction(QuickdeckFrame::kStartStop);
        EXPECT_TRUE(qd.frame->Session().IsRunning());
        RunSeries* run = qd.frame->Session().CurrentRun();
        if (!run) return nullptr;
        StepUntil(*run, samples);
        EXPECT_GE(run->Count(), samples);
        Control("unplug 0");
        // The stream ends with the device: the run stops by itself.
        EXPECT_TRUE(TickUntil([&] { return !qd.frame->Session().IsRunning(); }, 60000)) << "the run did not stop";
        // The screen says why (the stream broke off), as for a sensor that went.
        EXPECT_FALSE(qd.frame->Message().Text().IsEmpty()) << "the run stopped without a word";
        Control("plug 0 product=5");
        // The person acts (a key) on the stop's reason: the sensor check's texts may follow.
        qd.frame->Send(WM_KEYDOWN, kAnyKey, 0);
        EXPECT_TRUE(TimerTicksUntil([&] { return qd.frame->Message().Text() == told; }, 60000))
            << "the screen never said the sensor is not recognised; it says " << qd.frame->Message().Text().ToUtf8();
        return run;
    }

    // A run of the sensor ShowTheSensor showed, the sensor pulled: the run stops with its reason on the
    // message line, which stays through the checks that find the port empty until the person acts (a key),
    // when the screen's text for what the check found follows: `plugPrompt` for no sensor, `unreadable` for
    // one it cannot read (the empty port's bytes).
    void PulledSensorsReasonStaysUntilThePersonActs(const WString& plugPrompt, const WString& unreadable) {
        ASSERT_NO_FATAL_FAILURE(ShowTheSensor());
        qd.frame->DoAction(QuickdeckFrame::kStartStop);
        RunSeries* run = qd.frame->Session().CurrentRun();
        ASSERT_NE(run, nullptr);
        StepUntil(*run, 3);
        Control("sensor 0 0 present=0");
        Control("step 1000");
        ASSERT_TRUE(TickUntil([&] { return !qd.frame->Session().IsRunning(); }));
        const WString reason = qd.frame->Message().Text();
        EXPECT_FALSE(reason.IsEmpty());
        EXPECT_NE(reason, plugPrompt);
        ExpectTheMessageReadWhole();
        ASSERT_TRUE(TimerTicksUntil([&] { return qd.frame->LastSensorStatus() == -4; }, 60000))
            << "the check never found the port empty";
        for (int i = 0; i < 5; ++i) Tick();
        EXPECT_EQ(qd.frame->Message().Text().ToUtf8(), reason.ToUtf8())
            << "the reason gave way before the person acted";
        const auto found = [&] { return qd.frame->LastSensorStatus() == -4 ? plugPrompt : unreadable; };
        qd.frame->Send(WM_KEYDOWN, kAnyKey, 0);
        EXPECT_EQ(qd.frame->Message().Text().ToUtf8(), found().ToUtf8());
        Tick();
        EXPECT_EQ(qd.frame->Message().Text().ToUtf8(), found().ToUtf8());
    }
    // The message as drawn: its lines hold the whole text (none cut or left out), each shows ink on the
    // screen, and none lies under a button or the graph.
    void ExpectTheMessageReadWhole() {
        const MessageLabel& message = qd.frame->Message();
        const platform::Rect area = qd.frame->Area();
        std::u16string joined;
        for (const MessageLabel::Line& line : message.DrawnLines()) {
            SCOPED_TRACE(line.text.ToUtf8());
            if (!joined.empty()) joined += u' ';
            joined += line.text.View();
            EXPECT_LE(line.width, line.rect.Width()) << "the line is cut";
            for (int i = 0; i < QuickdeckFrame::kMaxButtons; ++i)
                if (const ScreenButton* b = qd.frame->Button(i)) {
                    EXPECT_TRUE(platform::Rect::Intersect(line.rect, b->GetRect()).IsEmpty()) << "button " << i;
                }
            EXPECT_TRUE(platform::Rect::Intersect(line.rect, qd.frame->Graph().GetRect()).IsEmpty());
            bool ink = false;
            for (int y = line.rect.top; y < line.rect.bottom && !ink; ++y)
                for (int x = line.rect.left; x < line.rect.right && !ink; ++x)
                    ink = qd.frame->BackBuffer().GetPixel(x - area.left, y - area.top) == RGB(0, 0, 0);
            EXPECT_TRUE(ink) << "the line shows nothing";
        }
        EXPECT_EQ(platform::Utf16ToUtf8(joined), message.Text().ToUtf8());
    }
    static constexpr platform::gui::WPARAM kAnyKey = 0x10;  // Shift: acts on nothing of the screen's

    // Temporary files and the family bus in a folder of the test's own, for the programs it starts too.
    testsupport::ScratchEnvironment scratch{"qdfs"};
    std::filesystem::path dir;
    testsupport::InstalledClock clock{1000};
    testsupport::DevicesimLauncher sim;
    RunningQuickdeck<Frame> qd;
    ScriptedDialogs& dialogs = qd.dialogs;
    Frame*& frame = qd.frame;
};

}  // namespace qdshelltest
