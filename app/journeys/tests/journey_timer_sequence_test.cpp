// Teaching a sequence timer in the program: the gate adapter on devicesim's interface reports a gate plugged
// in, the program asks which timer it is for, "Sequence" is chosen, and Learn Sequence in the setup window
// opens the sequence dialog. While it records, the main window's periodic service goes on inside its modal
// loop, but the device scan waits until the dialog ends: a box plugged meanwhile is taken only then.
// (The steps the gate changes make are the sequence dialog's own tests.) A sequence changed in the dialog and kept
// with OK is a change of the experiment: File > New asks to save it, and saved, the experiment opened again holds it.
#include <filesystem>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/sources/PlindoTimer.h"
#include "acquisition/ui/TimerSequenceDialog.h"
#include "journey_fixture.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
using acquisition_ui::TimerSequenceDlg;
constexpr int kSequenceTimer = 9;  // the user-defined timer taught by a gate sequence
constexpr uint32_t kFileSave = 32870;

class JourneyTimerSequence : public SetupJourney {
protected:
    PlindoManager* Manager() const { return dynamic_cast<PlindoManager*>(driver.Dm()->GetPlugAndPlay()); }
    PlindoTimer* SequenceTimer() const {
        PlindoManager* m = Manager();
        for (MeasurementManager* t = m ? m->NextTimer(nullptr) : nullptr; t; t = m->NextTimer(t))
            if (auto* timer = dynamic_cast<PlindoTimer*>(t); timer && timer->GetKind() == kSequenceTimer) return timer;
        return nullptr;
    }
    // The setup window's view when the program shows one; null otherwise.
    SetupWindowView* ShownSetupView() const {
        for (platform::gui::MDIChildWnd* child : driver.Frame()->Children())
            if (auto* setup = dynamic_cast<SetupWindowFrame*>(child); setup && setup->IsVisible())
                return dynamic_cast<SetupWindowView*>(setup->GetActiveView());
        return nullptr;
    }
    // The timer's item in the setup picture, selected as a click on it selects it.
    bool SelectTimerItem(const PlindoTimer* timer) {
        const SetupPictureList* entries = view->diagram.Entries();
        if (!entries) return false;
        for (SetupPicture* e : *entries)
            for (const SetupPictureItem& c : e->items)
                if (c.kind == 6 && c.sourceKey == timer->GetId()) {
                    JourneyDriver::Click(view->diagram.ListBox(),
                                         {(c.iconRect[0] + c.iconRect[2]) / 2, (c.iconRect[1] + c.iconRect[3]) / 2});
                    driver.Pump();
                    return view->diagram.Selected() != nullptr;
                }
        return false;
    }
    // The program started for the gate adapter's gate, taken by a "Sequence" timer; false when it was not.
    bool StartWithSequenceTimer() {
        StartDevices({"plug 0 product=5", "sensor 0 0 image=$STAGE/datasheets/DigitalAdapter.sds size=1 register=0x10",
                      "sensor 0 1 present=0"});
        driver.MarkStartedBefore();
        driver.SetStartupDialog(false, kStartNone);
        RegistryWriteString(kLastInterfaceKey, kPlugAndPlayInterface, nullptr, HKEY_CURRENT_USER);
        driver.OnDialog<AddSensorDlg>([&](AddSensorDlg& d) {
            const bool offered = JourneyDriver::SelectLine(&d, AddSensorDlg::kSensorList,
                                                           LoadResString(veltrix_texts::kTextTimerSequence).ToU16());
            JourneyDriver::ClickControl(&d, offered ? gui::IDOK : gui::IDCANCEL);
        });
        return driver.Start({u"/newexp"}) && driver.WaitUntil([&] { return SequenceTimer() != nullptr; });
    }
    std::string DeviceStatus() {
        bool ok = false;
        return driver.Devices().Send("status", &ok);
    }
};

TEST_F(JourneyTimerSequence, TheServiceGoesOnInsideTheSequenceDialogAndTheScanWaitsForIt) {
    // The gate adapter reports a gate plugged into its first input.
    StartDevices({"plug 0 product=5", "sensor 0 0 image=$STAGE/datasheets/DigitalAdapter.sds size=1 register=0x10",
                  "sensor 0 1 present=0"});
    driver.MarkStartedBefore();
    driver.SetStartupDialog(false, kStartNone);
    RegistryWriteString(kLastInterfaceKey, kPlugAndPlayInterface, nullptr, HKEY_CURRENT_USER);

    // The program asks what the gate times: "Sequence" among the adapter's timers.
    bool offered = false;
    driver.OnDialog<AddSensorDlg>([&](AddSensorDlg& d) {
        offered = JourneyDriver::SelectLine(&d, AddSensorDlg::kSensorList,
                                            LoadResString(veltrix_texts::kTextTimerSequence).ToU16());
        JourneyDriver::ClickControl(&d, offered ? gui::IDOK : gui::IDCANCEL);
    });
    ASSERT_TRUE(driver.Start({u"/newexp"}));
    ASSERT_TRUE(driver.WaitUntil([&] { return SequenceTimer() != nullptr; })) << Shown();
    EXPECT_TRUE(offered);
    PlindoTimer* timer = SequenceTimer();
    ASSERT_NE(timer->NextInput(nullptr), nullptr) << "the timer took the adapter's gate";
    // Choosing a sequence timer shows the setup window, where it is taught.
    view = ShownSetupView();
    ASSERT_NE(view, nullptr) << Shown();
    ASSERT_TRUE(SelectTimerItem(timer)) << Shown();

    PlindoManager* manager = Manager();
    const int interfacesBefore = manager->InterfaceCount();
    uint32_t servicesInDialog = 0;
    bool learning = false, secondTaken = true;
    std::string statusWhileRecording;
    driver.OnDialog<TimerSequenceDlg>([&](TimerSequenceDlg& d) {
        learning = timer->IsLearning();
        JourneyDriver::ClickControl(&d, TimerSequenceDlg::kStart);
        const uint32_t services = driver.Dm()->GetServiceCount();
        // A second interface, with the temperature sensor, plugged while the dialog records.
        const std::string temperature = (JourneyDriver::StageFolder() / "datasheets" / "Temperature.sds").string();
        for (const std::string& line : {std::string("plug 1 product=5"), "sensor 1 0 image=" + temperature + " size=2",
                                        std::string("sensor 1 1 present=0")}) {
            bool ok = false;
            const std::string answer = driver.Devices().Send(line, &ok);
            EXPECT_TRUE(ok) << line << ": " << answer;
        }
        driver.Advance(2000);
        statusWhileRecording = DeviceStatus();
        servicesInDialog = driver.Dm()->GetServiceCount() - services;
        secondTaken = manager->InterfaceCount() != interfacesBefore;
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    JourneyDriver::ClickControl(view, SetupWindowView::kTimerButton);
    driver.Pump();

    ASSERT_FALSE(driver.DialogsShown().empty());
    ASSERT_EQ(driver.DialogsShown().back(), typeid(TimerSequenceDlg).name()) << Shown();
    EXPECT_TRUE(learning);
    // Start in the dialog ran the adapter's interface.
    EXPECT_NE(statusWhileRecording.find("device 0 streaming"), std::string::npos) << statusWhileRecording;
    // Two seconds of the program's 63 ms service ran inside the dialog's loop.
    EXPECT_GE(servicesInDialog, 2000u / 63u - 2u);
    EXPECT_FALSE(secondTaken) << "the device scan waits while a sequence is taught";
    EXPECT_FALSE(timer->IsLearning());
    EXPECT_EQ(DeviceStatus().find("streaming"), std::string::npos) << "OK stopped the recording";

    // The scan goes on once the dialog ended: the second interface is taken.
    EXPECT_TRUE(driver.WaitUntil([&] {
        driver.Advance(JourneyDriver::kStepMs);
        return manager->InterfaceCount() == interfacesBefore + 1;
    })) << Shown();
}

// A timer whose sequence was learned before (two steps) and saved: in Learn Sequence, its first step deleted and
// OK: File > New asks to save; saved and opened again, the timer holds the one step left. OK with nothing
// changed, and Cancel after a change, ask nothing.
TEST_F(JourneyTimerSequence, ASequenceChangedAndKeptWithOkIsAskedAboutAndSaved) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(StartWithSequenceTimer()) << Shown();
    PlindoTimer* timer = SequenceTimer();
    TimingPattern learned;
    for (int state : {1, 0}) learned.push_back({state, TimingStep::kGivenInput, nullptr, 0});
    timer->SetLearnedSequence(learned);
    const fs::path file = driver.UserFolder() / "sequence.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_FALSE(driver.Dm()->IsModified());
    view = ShownSetupView();
    ASSERT_NE(view, nullptr) << Shown();
    ASSERT_TRUE(SelectTimerItem(timer)) << Shown();
    // Learn Sequence, and in its dialog the first step deleted (or not) before OK or Cancel.
    auto learn = [&](bool deleteFirst, uint32_t button) {
        driver.OnDialog<TimerSequenceDlg>([&](TimerSequenceDlg& d) {
            if (deleteFirst) {
                d.SendDlgItemMessage(TimerSequenceDlg::kSteps, gui::LB_SETCURSEL, 0);
                d.OnCommand(TimerSequenceDlg::kSteps, gui::LBN_SELCHANGE, d.Item(TimerSequenceDlg::kSteps));
                JourneyDriver::ClickControl(&d, TimerSequenceDlg::kDeleteButton);
            }
            JourneyDriver::ClickControl(&d, button);
        });
        JourneyDriver::ClickControl(view, SetupWindowView::kTimerButton);
        driver.Pump();
        ASSERT_FALSE(driver.DialogsShown().empty());
        ASSERT_EQ(driver.DialogsShown().back(), typeid(TimerSequenceDlg).name()) << Shown();
    };
    ASSERT_NO_FATAL_FAILURE(learn(false, gui::IDOK));
    EXPECT_FALSE(driver.Dm()->IsModified()) << "OK with the sequence as it was";
    ASSERT_NO_FATAL_FAILURE(learn(true, gui::IDCANCEL));
    EXPECT_EQ(timer->PatternA().size(), 2u);
    EXPECT_FALSE(driver.Dm()->IsModified()) << "Cancel keeps the sequence as it was";
    ASSERT_NO_FATAL_FAILURE(learn(true, gui::IDOK));
    ASSERT_EQ(timer->PatternA().size(), 1u);
    EXPECT_TRUE(driver.Dm()->IsModified()) << "the changed sequence is not counted";
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 3);  // Cancel
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    driver.Pump();
    EXPECT_TRUE(driver.Asked(veltrix_texts::kTextSaveQuestion)) << "File > New did not ask: " << Shown();
    ASSERT_TRUE(driver.Menu(kFileSave));
    ASSERT_FALSE(driver.Dm()->IsModified());
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    driver.Pump();
    ASSERT_NE(SequenceTimer(), nullptr) << Shown();
    EXPECT_EQ(SequenceTimer()->PatternA().size(), 1u) << "the sequence in the file opened again";
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

}  // namespace
}  // namespace journeys
