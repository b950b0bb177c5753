// The timer sequence dialog teaching a user-defined timer (kind 9): a devicesim Voltvane with a photogate
// streams gate changes that become steps while the dialog records; the 100-step stop, Cancel, deleting a
// step, the owner-drawn list and the busy animation on the injected clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/PlindoTimer.h"
#include "acquisition/ui/TimerSequenceDialog.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "dmui_test_support.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"
#include "platform/resources.h"
#include "plindo_test_host.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/Waits.h"

namespace {

namespace fs = std::filesystem;
namespace gui = platform::gui;
namespace dev = platform::devices;
namespace vt = veltrix_texts;
using acquisition_ui::TimerSequenceDlg;

// Each test gets its own datasheet folder, a data manager wired to a fresh TestHost, and a
// simulator that runs only if the test starts it. A test builds a learning timer, installs a modal
// hook that plays the user, and then calls TimerSequenceDlg::Run, which returns once the hook has
// pressed OK or Cancel. Checks inside the hook see the live dialog, and checks after Run see what
// the timer kept.
class SequenceDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        const fs::path sheets = settings_.Root() / "datasheets";
        fs::create_directories(sheets);
        const std::u16string store = sheets.u16string() + u"/";
        // The store path goes into the registry before the host and its devices exist, so it is in
        // place by the time a sensor is looked up.
        RegistryWriteString(kPluginsKey, store.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        SetUiServices(&ui_);
        dm_.SetHost(&shell_);
        host_ = new plindotest::TestHost();
        dm_.SetDataSources(nullptr, host_, nullptr);
        dm_.SetSourceConnected(host_, true);
        SetAcquisitionStopping(false);
    }
    // The order matters: the simulator stops first, the data manager lets go of host_ before it is
    // deleted, and the link state is reset only after the host and the interfaces it owns are
    // gone.
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        sim_.Stop();
        dm_.SetDataSources(nullptr, nullptr, nullptr);
        delete host_;
        ResetLinkStateForTests();
        SetUiServices(nullptr);
    }
    // The simulator runs in stepped mode, so a test queues gate changes first and then moves the
    // device's time forward with a "step" command.
    void StartSimulator() {
        std::string error;
        ASSERT_TRUE(sim_.Start(
            VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(settings_.Root() / "dev", settings_.Root()), &error))
            << error;
    }
    // Sends one command to the simulator and fails with both the command and its answer, so a
    // refused command is not mistaken for a dialog error.
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    std::string EventSheet() {
        const std::string path =
            plindotest::PhotogateEventSheet(std::string(VX_DATASHEET_DIR) + "/Photogate.sds", settings_.Root());
        // An empty path means the sheet was not made. The check records that but lets the helper
        // return.
        EXPECT_FALSE(path.empty());
        return path;
    }
    // A devicesim Voltvane with a photogate on port 0 and a learning kind-9 timer on its gate.
    PlindoTimer* PhotogateTimer() {
        // The simulator, the plug and the sensor come before Initialize and DetectSensors, because
        // detection can only find what is already plugged in.
        StartSimulator();
        Control("plug 0 product=5");
        Control("sensor 0 0 image=" + EventSheet() + " size=8");
        auto device = std::make_unique<PlindoInterface>(host_, host_);
        EXPECT_TRUE(device->Initialize(0, kInvalidLinkHandle, 0));
        // The raw pointer is taken before the move, since the host owns the interface afterwards
        // and the unique_ptr is empty.
        PlindoInterface* d = device.get();
        host_->AddInterface(std::move(device));
        d->DetectSensors(false);
        EXPECT_FALSE(d->Sensors().empty());
        // Without a detected sensor there is no gate to build on; callers assert on the null
        // result before they use the timer.
        if (d->Sensors().empty()) return nullptr;
        PlindoSensor* gate = d->Sensors().front();
        gate->SetSamplePeriod(0.01);
        return LearningTimer(gate);
    }
    // Puts a kind-9 timer on the gate into learning and the host into timer setup mode before any
    // data set begins. One run variable is handed to every sensor and then to the timer, so they
    // all begin with the same run. With no sensors in the host the loop does nothing and only the
    // timer begins.
    PlindoTimer* LearningTimer(PlindoSensor* gate) {
        auto* timer = static_cast<PlindoTimer*>(host_->AddTimer(9, gate, 0, 0, 0));
        timer->SetLearning(true);
        host_->SetTimerSetupMode(true);
        int32_t run = 0;
        for (PlindoSensor* s = host_->NextSensor(nullptr); s; s = host_->NextSensor(s))
            s->BeginDataSets(&run, u"", 0.0);
        timer->BeginDataSets(&run, u"", 0.0);
        return timer;
    }
    // Builds a sequence from pairs of state and input index without naming a sensor. {0, 1}, for
    // example, is state 0 on input 1, which the list shows as gate 2.
    static TimingPattern Steps(std::initializer_list<std::pair<int, int>> stateAndInput) {
        TimingPattern p;
        for (auto [state, input] : stateAndInput) p.push_back({state, TimingStep::kGivenInput, nullptr, input});
        return p;
    }
    static int Items(gui::Dialog& d) { return int(d.SendDlgItemMessage(TimerSequenceDlg::kSteps, gui::LB_GETCOUNT)); }
    static std::u16string Status(gui::Dialog& d) { return d.GetDlgItemText(TimerSequenceDlg::kStatus); }
    // Expected texts are read from the loaded language module, so the checks compare which message
    // is shown and do not repeat its wording.
    static std::u16string Text(unsigned id) { return LoadResString(id).ToU16(); }
    static bool Enabled(gui::Dialog& d, uint32_t id) { return d.Item(id)->IsEnabled(); }
    static void Click(gui::Dialog& d, uint32_t id) { d.SendDlgItemMessage(id, gui::BM_CLICK); }
    // Selects a list item as a click would, with the list's notice.
    static void Select(gui::Dialog& d, int index) {
        d.SendDlgItemMessage(TimerSequenceDlg::kSteps, gui::LB_SETCURSEL, gui::WPARAM(index));
        // In Win32 LB_SETCURSEL sends no LBN_SELCHANGE, so the notice is passed to the dialog by
        // hand; without it the dialog would not learn of the selection.
        d.OnCommand(TimerSequenceDlg::kSteps, gui::LBN_SELCHANGE, d.Item(TimerSequenceDlg::kSteps));
    }
    // Lets the dialog's timers run until `done` holds (the reader thread brings the device's records in
    // real time); bounded only against a hang.
    template <typename Done>
    static ::testing::AssertionResult TickUntil(Done done) {
        return testsupport::WaitForStepping("the state the check waits for", done, [] {
            // Each round runs the window timers for one poll interval and then sleeps for 2 ms of
            // real time, which gives the reader thread a chance to deliver records.
            gui::testing::RunFor(TimerSequenceDlg::kPollMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }

    dmui_test::SettingsFolder settings_;
    testsupport::InstalledClock clock_{1000, 1593561600000};
    testsupport::ScriptedUi ui_;
    // Declared before dm_, which holds its address: members are destroyed in reverse order, so the
    // shell outlives the data manager.
    testsupport::RecordingHost shell_;
    DataManager dm_;
    plindotest::TestHost* host_ = nullptr;
    testsupport::DevicesimLauncher sim_;
};

TEST_F(SequenceDialog, StepsAppearAsTheGateChangesAndCancelRestoresTheSequence) {
    PlindoTimer* timer = PhotogateTimer();
    ASSERT_TRUE(timer);
    // This is the sequence that Cancel has to bring back, so it must differ from what is recorded
    // below.
    timer->SetLearnedSequence(Steps({{1, 0}, {0, 0}}));
    // Queues three gate changes at 1000, 1250 and 1500 ms. They take effect only when the device's
    // time is stepped past them.
    for (auto [ms, bits] : {std::pair{1000, 0}, {1250, 1}, {1500, 0}})
        Control("gates 0 0 " + std::to_string(ms) + " " + std::to_string(bits));
    bool shownAtStart = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        // The dialog opens on the stored sequence with its two steps. Stop is off because nothing
        // is recording, and Delete is off because nothing is selected.
        shownAtStart = Items(d) == 2 && Status(d) == Text(vt::kTextSequenceReady) &&
                       !Enabled(d, TimerSequenceDlg::kStop) && !Enabled(d, TimerSequenceDlg::kDeleteButton);
        // Start empties the timer's pattern and the list at once, before any gate change arrives,
        // so the old steps exist only in what the dialog kept for Cancel.
        Click(d, TimerSequenceDlg::kStart);
        EXPECT_TRUE(timer->PatternA().empty());
        EXPECT_EQ(Items(d), 0);
        EXPECT_EQ(Status(d), Text(vt::kTextSequenceWaiting));
        EXPECT_FALSE(Enabled(d, TimerSequenceDlg::kStart));
        EXPECT_TRUE(Enabled(d, TimerSequenceDlg::kStop));
        EXPECT_EQ(TimerSequenceDlg::CurrentState().recording, 1);
        // 2000 ms lies beyond the last queued change at 1500 ms, so one step releases all three.
        Control("step 2000");
        EXPECT_TRUE(TickUntil([&] { return Items(d) >= 2; }));
        // The list is compared with the pattern itself, because the wait above only promises at
        // least two steps.
        EXPECT_EQ(Items(d), int(timer->PatternA().size()));
        EXPECT_EQ(Status(d), Text(vt::kTextSequenceRecording));
        EXPECT_EQ(gui::GetListText(d.Item(TimerSequenceDlg::kSteps), 0).substr(0, 4), u"Gate");

        // While recording, a click into the list selects nothing.
        Select(d, 0);
        EXPECT_EQ(d.SendDlgItemMessage(TimerSequenceDlg::kSteps, gui::LB_GETCURSEL), -1);
        // Cancel comes while recording is still on, so closing has to end the recording as well as
        // restore the old steps.
        Click(d, gui::IDCANCEL);
    });
    EXPECT_FALSE(TimerSequenceDlg::Run(nullptr, host_, timer));
    EXPECT_TRUE(shownAtStart);
    EXPECT_EQ(TimerSequenceDlg::CurrentState().recording, 0);
    ASSERT_EQ(timer->PatternA().size(), 2u);
    EXPECT_EQ(timer->PatternA()[0].state, 1);
    EXPECT_EQ(timer->PatternA()[1].state, 0);
}

TEST_F(SequenceDialog, AHundredStepsStopRecordingAndOkKeepsThem) {
    PlindoTimer* timer = PhotogateTimer();
    ASSERT_TRUE(timer);
    // The 104 changes are 20 ms apart, from 1000 to 1000 + 20 * 103 = 3060 ms, so the step to 4000
    // covers them all. The bit alternates so that each entry is a change, and there are four more
    // than the 100 step limit.
    for (int i = 0; i < 104; ++i) Control("gates 0 0 " + std::to_string(1000 + 20 * i) + " " + std::to_string(i % 2));
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(d, TimerSequenceDlg::kStart);
        Control("step 4000");
        // Stop is not clicked here; the dialog has to leave recording by itself when the limit is
        // reached.
        EXPECT_TRUE(TickUntil([&] { return !TimerSequenceDlg::CurrentState().recording; }));
        // Checked as at least the limit and not as an exact count, both here and on the timer
        // after OK.
        EXPECT_GE(TimerSequenceDlg::CurrentState().stepsShown, TimerSequenceDlg::kMaxSteps);
        EXPECT_EQ(Status(d), Text(vt::kTextSequenceStopped));
        EXPECT_TRUE(Enabled(d, TimerSequenceDlg::kStart));
        EXPECT_FALSE(Enabled(d, TimerSequenceDlg::kStop));
        Click(d, gui::IDOK);
    });
    EXPECT_TRUE(TimerSequenceDlg::Run(nullptr, host_, timer));
    EXPECT_GE(timer->PatternA().size(), 100u);
}

TEST_F(SequenceDialog, DeletingTheFirstOfThreeStepsKeepsTheOtherTwoAndTheListIsOwnerDrawn) {
    // No simulator is needed: the gate has no interface, and the steps are set directly.
    PlindoSensor gate(nullptr, 0, 1001);
    PlindoTimer* timer = LearningTimer(&gate);
    timer->SetLearnedSequence(Steps({{1, 0}, {0, 1}, {1, 1}}));
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ASSERT_EQ(Items(d), 3);
        EXPECT_EQ(gui::GetListText(d.Item(TimerSequenceDlg::kSteps), 1), [] {
            WString s;
            // The sequence's input index 1 appears as gate 2, since the text counts gates from
            // one.
            s.Format(LoadResString(vt::kTextSequenceGateUnblocked).c_str(), 2);
            return s.ToU16();
        }());
        // The item data is the number of the icon to draw: 403 for a blocked gate (state 1) and
        // 404 for a clear one (state 0).
        EXPECT_EQ(d.SendDlgItemMessage(TimerSequenceDlg::kSteps, gui::LB_GETITEMDATA, 0), 403);
        EXPECT_EQ(d.SendDlgItemMessage(TimerSequenceDlg::kSteps, gui::LB_GETITEMDATA, 1), 404);
        EXPECT_EQ(d.SendDlgItemMessage(TimerSequenceDlg::kSteps, gui::LB_GETITEMHEIGHT, 0),
                  TimerSequenceDlg::kItemHeight);
        Select(d, 0);
        EXPECT_TRUE(Enabled(d, TimerSequenceDlg::kDeleteButton));
        // Lets pending painting finish, so that the pictures show the new selection.
        gui::testing::RunUntilIdle();
        const fs::path png = settings_.Root() / "timer_sequence.png";
        EXPECT_TRUE(gui::testing::SaveWindowPng(&d, png.string()));
        if (const char* out = std::getenv("VX_TEST_ARTIFACTS"))
            gui::testing::SaveWindowPng(&d, std::string(out) + "/timer_sequence.png");
        // The first item: white, the icon at (2, 2), a focus rectangle one pixel inside while selected.
        gui::Window* list = d.Item(TimerSequenceDlg::kSteps);
        const gui::Bitmap shot = list->GetBackingImage();
        gui::testing::SaveBitmapPng(shot, (settings_.Root() / "list.png").string());
        // Item rows are 20 pixels high, the 16 x 16 icon sits at (+2, +2): the blocked gate's red beam in the
        // first row, the clear gate's green beam in the second (the list's frame adds at most 2 pixels).
        auto spot = [&](gui::COLORREF colour, int top) {
            platform::Rect box{1000, 1000, -1, -1};
            for (int y = top; y < top + 20; ++y)
                for (int x = 0; x < 40; ++x)
                    if (shot.GetPixel(x, y) == colour)
                        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                               std::max(box.bottom, y)};
            return box;
        };
        const platform::Rect red = spot(gui::RGB(220, 0, 0), 0), green = spot(gui::RGB(0, 170, 0), 20);
        // The beam covers icon columns 5 to 10 and rows 6 to 9. With the offset of 2 and up to 2
        // pixels of list frame, the bounds for red are x 7 to 14 and y 8 to 13. Green lies one row
        // of 20 pixels lower, at y 28 to 33.
        EXPECT_GE(red.left, 2 + 5);
        EXPECT_LE(red.right, 2 + 10 + 2);
        EXPECT_GE(red.top, 2 + 6);
        EXPECT_LE(red.bottom, 2 + 9 + 2);
        EXPECT_GE(green.top, 20 + 2 + 6);
        EXPECT_LE(green.bottom, 20 + 2 + 9 + 2);
        // Deleting drops the selection together with the step, so the button goes off again until
        // another item is picked.
        Click(d, TimerSequenceDlg::kDeleteButton);
        EXPECT_EQ(Items(d), 2);
        EXPECT_FALSE(Enabled(d, TimerSequenceDlg::kDeleteButton));
        Click(d, gui::IDOK);
    });
    EXPECT_TRUE(TimerSequenceDlg::Run(nullptr, host_, timer));
    // The remaining steps are the former second and third, {0, 1} and {1, 1}, in their old order.
    ASSERT_EQ(timer->PatternA().size(), 2u);
    EXPECT_EQ(timer->PatternA()[0].state, 0);
    EXPECT_EQ(timer->PatternA()[0].inputIndex, 1);
    EXPECT_EQ(timer->PatternA()[1].state, 1);
}

TEST_F(SequenceDialog, TheAnimationTurnsThroughItsElevenIconsEvery500Milliseconds) {
    PlindoSensor gate(nullptr, 0, 1001);
    PlindoTimer* timer = LearningTimer(&gate);
    const platform::modules::Module* language = LanguageResources::Instance().GetLanguageModule();
    // Loads the expected icon straight from the language module, independently of the dialog.
    auto icon = [&](unsigned id) {
        return gui::Icon::ReadIco(platform::modules::LoadIconBytes(language, id), "icon", 32);
    };
    std::vector<int> frames;
    bool iconsMatch = true;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(d, TimerSequenceDlg::kStart);
        // Eleven icons need twelve ticks to show the wrap: the first tick moves on to 2001, the
        // tenth reaches 2010, the eleventh returns to 2000 and the twelfth shows 2001 again.
        for (int i = 0; i < 12; ++i) {
            gui::testing::RunFor(TimerSequenceDlg::kAnimationMs);
            const int frame = TimerSequenceDlg::CurrentState().animationFrame;
            frames.push_back(frame);
            const gui::Icon shown = gui::GetControlIcon(d.Item(TimerSequenceDlg::kAnimation));
            // The reported frame is itself the icon's resource number, so it can be used to load
            // the picture that should be on show.
            const gui::Icon expected = icon(unsigned(frame));
            // Two pixels stand for the whole picture, and one mismatch in any round keeps the flag
            // false.
            iconsMatch = iconsMatch && !shown.IsNull() &&
                         shown.color().GetPixel(16, 5) == expected.color().GetPixel(16, 5) &&
                         shown.color().GetPixel(26, 11) == expected.color().GetPixel(26, 11);
        }
        Click(d, gui::IDOK);
    });
    TimerSequenceDlg::Run(nullptr, host_, timer);
    EXPECT_EQ(frames, (std::vector<int>{2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2000, 2001}));
    EXPECT_TRUE(iconsMatch);
    // Shows that the compared pixel really differs between two neighbouring frames; if it were the
    // same in all of them, the match above would prove little.
    EXPECT_NE(icon(2000).color().GetPixel(16, 5), icon(2001).color().GetPixel(16, 5));
}

}  // namespace
