// The main frame as the shell's bars and utilities see it, for their tests: an MDI frame that records
// what the bars tell it, with the English module, the appearance fonts and a data manager in place.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "app/ShellFrame.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "dmui_test_support.h"
#include "platform/clock.h"
#include "platform/gui/frame.h"
#include "platform/gui/testing.h"
#include "platform/gui/winapp.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/ScriptedUi.h"

namespace shell_test {

// Window and shell interface in one object: code that asks the ShellFrame for its window gets this
// same frame, a real one that can own controls and child frames.
class TestFrame : public platform::gui::MDIFrameWnd, public ShellFrame {
public:
    bool Make(const platform::Rect& rect = {0, 0, 1000, 700}) {
        if (!CreateFrameWindow(u"Veltrix", platform::gui::WS_OVERLAPPEDWINDOW, rect, nullptr)) return false;
        Show(platform::gui::SW_SHOW);
        return true;
    }
    platform::gui::MDIFrameWnd* GetShellFrameWindow() override { return this; }
    void SetSetupViewRunState(int running) override { setupRunStates.push_back(running); }
    int ShownExperimentWindowWidth() override { return experimentWidth; }

    // Kept in the order the calls came, repeats included, so a test can check the sequence as well
    // as the last state.
    std::vector<int> setupRunStates;
    // Set by a test before it calls the code under test; the fitting test uses 150 to narrow the
    // area at the right.
    int experimentWidth = 0;
};

// Counts the sampling options sheets asked for.
class CountingDialogs : public ToolWindowDialogs {
public:
    int samplingOptions = 0;
    bool ChooseDisplayPlugin(WString&, int&, WString&) override { return false; }
    bool ChooseInterface(const std::function<void()>&) override { return false; }
    // Counts the request, then answers false and leaves the options as they were. The other
    // dialogs here also answer false and fill in nothing.
    bool EditSamplingOptions(const WString&, int, SamplingOptions&) override {
        ++samplingOptions;
        return false;
    }
    bool EditMeasurementProperties(const WString&, int, MeasurementProperties&) override { return false; }
    bool ChoosePublisher(int, Publisher*, Publisher*&, DataStore*&) override { return false; }
    bool ChooseConstant(CalculatorConstant*&) override { return false; }
    bool KeyboardPrompt(Publisher*, double*, int) override { return false; }
};

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        GetAppearanceManager().Initialize();
        platform::SetClock(&clock);
        SetUiServices(&ui);
        dm.SetToolWindows(&dialogs);
        // The clock, the services and the dialogs are in place before the frame exists. The idle
        // run below handles what creating and showing the frame has queued, so a test starts with
        // an empty queue.
        ASSERT_TRUE(frame.Make());
        app.SetMainWnd(&frame);
        platform::gui::testing::RunUntilIdle();
    }
    void TearDown() override {
        app.SetMainWnd(nullptr);
        // Closes just the window; the frame object is a member and goes with the fixture. The idle
        // run follows while the services and the clock are still set, since they are taken away
        // last.
        frame.Destroy();
        platform::gui::testing::RunUntilIdle();
        SetUiServices(nullptr);
        platform::SetClock(nullptr);
    }
    // A live plug-and-play sensor with one measurement: its publisher.
    Publisher* LiveSensor() {
        auto* source = new testsupport::TestSource(1001);
        dm.SetDataSources(nullptr, source, nullptr);
        int32_t index = -1;
        // The index starts at -1 and is filled by the call, then used to fetch the publisher.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(source->AddMeasurement(1, &index), 0);
        return source->GetMeasurement(index);
    }

    // Members go in reverse order: the frame first, then app and dm, and the settings folder last,
    // after all that may still use it.
    dmui_test::SettingsFolder settings;
    platform::ManualClock clock{1000};
    testsupport::ScriptedUi ui;
    CountingDialogs dialogs;
    DataManager dm;
    platform::gui::WinApp app{u"Veltrix"};
    TestFrame frame;
};

}  // namespace shell_test
