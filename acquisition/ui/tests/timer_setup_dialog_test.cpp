// The classic interface's timer editor on scripted menus and keys: a new timer when there is none, events
// added from a plug's menu, selected events deleted with Delete and Backspace, choosing and deleting timers,
// help, and the plugs without a gate sensor left empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/sources/AcquisitionSourceFactory.h"
#include "acquisition/sources/DigitalTimer.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/SignalInterface.h"
#include "acquisition/ui/AcquisitionDialogs.h"
#include "acquisition/ui/LogRetrievalDialog.h"
#include "acquisition/ui/TimerSetupDialog.h"
#include "base/LanguageResources.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/MeasurementProperties.h"
#include "dmui_test_support.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/listview.h"
#include "platform/gui/menu.h"
#include "platform/gui/testing.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/ScriptedUi.h"

namespace {

namespace gui = platform::gui;
namespace vt = veltrix_texts;
using acquisition_ui::TimerSetupDlg;

// Records the help topics and the questions asked.
class HelpUi : public testsupport::ScriptedUi {
public:
    std::vector<std::pair<std::u16string, int>> help;
    std::vector<std::u16string> questions;
    int ShowHelp(const WString& file, int context) override {
        help.push_back({file.ToU16(), context});
        return 0;
    }
    bool AskSaveChanges(const WString& text) override {
        // The question is noted before the base class gives the scripted answer, so a question
        // answered with No is recorded too.
        questions.push_back(text.ToU16());
        return ScriptedUi::AskSaveChanges(text);
    }
};

// The measurement property sheet as the user fills it: a new name and display range.
class PropertiesHost : public testsupport::RecordingHost {
public:
    int edits = 0;
    bool EditMeasurementProperties(MeasurementProperties* p) override {
        ++edits;
        const std::u16string name = u"Swing time";
        std::copy(name.begin(), name.end() + 1, p->description.name);
        // Only the last dimension gets the new limit, and a measurement without dimensions is left
        // alone. The 42 is looked for again after the Properties button is pressed.
        if (p->dimensionCount > 0) p->dimensions[p->dimensionCount - 1].upperLimit = 42.0;
        return true;
    }
};

// The fixture holds a classic source and a sensor list with one usable gate. Run opens the editor
// on a timer, or on none, and hands the live dialog to the test's lambda, where ChooseFromMenu and
// Key act as the user. After Run returns, the test reads the timers back from source_ to see what
// was applied.
class TimerSetupDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        SetUiServices(&ui_);
        dm_.SetHost(&shell_);
        // User timers are numbered by a counter that outlives a source; without the reset the
        // names "Timer 1" and "Timer 2" would depend on which tests ran before.
        SignalInterface::ResetUserTimerCounter();
        source_ = std::make_unique<SignalInterface>();
        // A photogate on plug 1 (icons from the English module) and a sensor without gate events on plug 2.
        auto gate = std::make_unique<QXDigitalSensor>();
        gate->name = u"Photogate";
        gate->kind = kQXDigital;
        // Channels count from zero, so this plug is labelled "Ch 2" in the dialog.
        gate->channel = 1;
        gate->iconModule = WString(VELTRIX_ENU);
        gate->iconNumber = 1000;
        // These two texts become the entries of the plug's menu and the second line of each event
        // in the list. The motion sensor below sets neither them nor the event icons.
        gate->riseText = u"Gate opens";
        gate->fallText = u"Gate blocked";
        gate->riseIcon = 404;
        gate->fallIcon = 403;
        sensors_.Append(std::move(gate));
        auto motion = std::make_unique<QXDigitalSensor>();
        motion->name = u"Motion";
        motion->kind = kQXDigital;
        motion->channel = 2;
        motion->iconModule = WString(VELTRIX_ENU);
        motion->iconNumber = 1000;
        sensors_.Append(std::move(motion));
    }
    // The hooks go first, then the timers, then the source they belong to. The loop asks for the
    // first user timer again after each delete, so it relies on a deleted timer leaving the
    // source's list.
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        gui::SetTrackMenuHook(nullptr);
        while (Publisher* p = source_->NextUserTimer(nullptr)) delete p;
        source_.reset();
        SetUiServices(nullptr);
    }
    // Runs the editor modally with act as the user. A null timer leaves it to the editor to make
    // one. The hook has to be set before DoModal, which does not return until the dialog is
    // closed.
    void Run(Publisher* timer, const std::function<void(TimerSetupDlg&)>& act) {
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            auto* dlg = dynamic_cast<TimerSetupDlg*>(&d);
            ASSERT_NE(dlg, nullptr);
            act(*dlg);
            // If act has not closed the dialog, OK is pressed, so edits are applied unless the
            // test cancelled. Without this the modal loop would have nobody to end it.
            if (!dlg->IsEnded()) dlg->SendDlgItemMessage(gui::IDOK, gui::BM_CLICK);
        });
        TimerSetupDlg dialog(source_.get(), sensors_, timer);
        dialog.DoModal(nullptr);
    }
    // Clicks a button whose menu is answered with `command` (0: cancelled); the menu's texts come back.
    static std::vector<std::u16string> ChooseFromMenu(TimerSetupDlg& d, uint32_t button, uint32_t command) {
        std::vector<std::u16string> texts;
        // The hook must be in place before the click, because the menu is opened and answered
        // while the click is being handled.
        gui::SetTrackMenuHook([&](gui::MenuTracker& t) {
            const gui::Menu menu = t.Current();
            for (int i = 0; i < menu.GetMenuItemCount(); ++i)
                texts.push_back(menu.GetMenuString(uint32_t(i), gui::MF_BYPOSITION));
            // The texts are collected before the answer, since choosing or cancelling ends the
            // menu.
            if (command)
                t.Choose(command);
            else
                t.Cancel();
        });
        d.SendDlgItemMessage(button, gui::BM_CLICK);
        // The hook refers to the local texts, so it is removed before they go out of scope.
        gui::SetTrackMenuHook(nullptr);
        return texts;
    }
    static gui::ListView* List(TimerSetupDlg& d) {
        return dynamic_cast<gui::ListView*>(d.Item(TimerSetupDlg::kEvents));
    }
    static void Key(TimerSetupDlg& d, uint32_t vk) {
        // Delete and Backspace are meant for the event list, so it needs the focus before the key
        // is injected. The press and release are then worked off by RunUntilIdle before the caller
        // checks the result.
        d.Item(TimerSetupDlg::kEvents)->SetFocus();
        gui::testing::InjectKey(vk, true);
        gui::testing::InjectKey(vk, false);
        gui::testing::RunUntilIdle();
    }

    dmui_test::SettingsFolder settings_;
    HelpUi ui_;
    // Declared before dm_, which keeps its address, so that it is destroyed after the data
    // manager.
    PropertiesHost shell_;
    DataManager dm_;
    std::unique_ptr<SignalInterface> source_;
    QXSensorList sensors_;
};

TEST_F(TimerSetupDialog, WithoutATimerOneIsMadeAndThePlugMenuAddsItsEvents) {
    Run(nullptr, [&](TimerSetupDlg& d) {
        ASSERT_NE(d.Timer(), nullptr);
        // The new timer already belongs to the source while the dialog is open, still with an
        // empty definition.
        EXPECT_EQ(source_->NextUserTimer(nullptr), d.Timer());
        EXPECT_TRUE(d.Timer()->GetDefinition().IsEmpty());
        EXPECT_EQ(List(d)->GetItemCount(), 0);
        // Only plug 1 carries a gate sensor: its button, label and icon show; the others stay hidden.
        for (int plug = 0; plug < 4; ++plug) {
            const bool shown = plug == 1;
            EXPECT_EQ(d.Item(TimerSetupDlg::kPlugButtons[plug])->IsVisible(), shown) << plug;
            EXPECT_EQ(d.Item(TimerSetupDlg::kPlugLabels[plug])->IsVisible(), shown) << plug;
            EXPECT_EQ(d.Item(TimerSetupDlg::kPlugIcons[plug])->IsVisible(), shown) << plug;
        }
        EXPECT_EQ(d.GetDlgItemText(TimerSetupDlg::kPlugLabels[1]), u"Ch 2");
        EXPECT_FALSE(gui::GetControlIcon(d.Item(TimerSetupDlg::kPlugIcons[1])).IsNull());
        // Plug 2 does hold a sensor, but one without gate events, so the editor treats the plug as
        // empty.
        EXPECT_EQ(d.PlugSensor(2), nullptr);

        // The menu lists the falling event before the rising one, whichever is chosen. The choice
        // is made by command, not by position.
        EXPECT_EQ(ChooseFromMenu(d, TimerSetupDlg::kPlugButtons[1], TimerSetupDlg::kAddRiseEvent),
                  (std::vector<std::u16string>{u"Gate blocked", u"Gate opens"}));
        // An event is written as the channel digit followed by a slash for a rise or a backslash
        // for a fall, so "1/" is a rise on channel 1.
        EXPECT_EQ(d.EditedDefinition().ToU16(), u"1/");
        ASSERT_EQ(List(d)->GetItemCount(), 1);
        EXPECT_EQ(List(d)->GetItemText(0, 0), u"Ch 2\nGate opens");
        ChooseFromMenu(d, TimerSetupDlg::kPlugButtons[1], TimerSetupDlg::kAddFallEvent);
        // A new event goes to the end: "1/" followed by a fall on the same channel gives "1/1\".
        EXPECT_EQ(d.EditedDefinition().ToU16(), u"1/1\\");
        EXPECT_EQ(List(d)->GetItemCount(), 2);
        EXPECT_EQ(List(d)->GetImageList(gui::LVSIL_NORMAL).GetImageSize(), (platform::Size{32, 32}));

        // The name is only typed here; it reaches the timer when Run presses OK, which is checked
        // after the dialog has closed.
        d.SetDlgItemText(TimerSetupDlg::kName, u"Gate cycle");
        gui::testing::RunUntilIdle();
        const std::string png = (settings_.Root() / "timer_setup.png").string();
        EXPECT_TRUE(gui::testing::SaveWindowPng(&d, png));
        if (const char* out = std::getenv("VX_TEST_ARTIFACTS"))
            gui::testing::SaveWindowPng(&d, std::string(out) + "/timer_setup.png");
    });
    // OK applied the edits to the timer.
    auto* timer = dynamic_cast<DigitalTimer*>(source_->NextUserTimer(nullptr));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetDefinition().ToU16(), u"1/1\\");
    EXPECT_EQ(std::u16string(timer->Description().name), u"Gate cycle");
    // Nothing follows the timer, so the editor made exactly one.
    EXPECT_EQ(source_->NextUserTimer(timer), nullptr);
}

TEST_F(TimerSetupDialog, DeleteAndBackspaceRemoveTheSelectedEvents) {
    // Four events of two characters each: rise, fall, rise, fall.
    Publisher* timer = source_->CreateUserTimer(WString(u"1/1\\1/1\\"));
    Run(timer, [&](TimerSetupDlg& d) {
        ASSERT_EQ(List(d)->GetItemCount(), 4);
        // Both selected events have to go with a single key press. Taking out items 0 and 1 leaves
        // the second pair, "1/1\".
        List(d)->SetItemState(0, gui::LVIS_SELECTED, gui::LVIS_SELECTED);
        List(d)->SetItemState(1, gui::LVIS_SELECTED, gui::LVIS_SELECTED);
        Key(d, gui::VK_DELETE);
        EXPECT_EQ(d.EditedDefinition().ToU16(), u"1/1\\");
        ASSERT_EQ(List(d)->GetItemCount(), 2);
        // The list has been renumbered by the deletion, so index 1 is now the former fourth event,
        // a fall. Removing it leaves "1/".
        List(d)->SetItemState(1, gui::LVIS_SELECTED, gui::LVIS_SELECTED);
        Key(d, gui::VK_BACK);
        EXPECT_EQ(d.EditedDefinition().ToU16(), u"1/");
        EXPECT_EQ(List(d)->GetItemText(0, 0), u"Ch 2\nGate opens");
        // The dialog is ended here, so Run does not press OK and the edits are dropped.
        d.SendDlgItemMessage(gui::IDCANCEL, gui::BM_CLICK);
    });
    // Cancel leaves the timer as it was.
    EXPECT_EQ(dynamic_cast<DigitalTimer*>(timer)->GetDefinition().ToU16(), u"1/1\\1/1\\");
}

TEST_F(TimerSetupDialog, TheTimerMenuSwitchesAfterApplyingAndDeletingAsksFirst) {
    Publisher* first = source_->CreateUserTimer(WString(u"1/"));
    Publisher* second = source_->CreateUserTimer(WString(u"1\\"));
    ui_.answers = {0, 1};  // the first delete question: No, the second: Yes
    Run(first, [&](TimerSetupDlg& d) {
        // Leaves an unapplied edit on the first timer, "1/" grown to "1/1\", for the switch below
        // to save.
        ChooseFromMenu(d, TimerSetupDlg::kPlugButtons[1], TimerSetupDlg::kAddFallEvent);
        // The timers' commands run on from kFirstTimerCommand in list order, so adding 1 picks the
        // second timer.
        EXPECT_EQ(ChooseFromMenu(d, TimerSetupDlg::kTimerMenu, TimerSetupDlg::kFirstTimerCommand + 1),
                  (std::vector<std::u16string>{u"Timer 1", u"Timer 2"}));
        EXPECT_EQ(d.Timer(), second);
        EXPECT_EQ(dynamic_cast<DigitalTimer*>(first)->GetDefinition().ToU16(), u"1/1\\");  // applied on switching

        // The first answer is No, so the timer stays. The same button is pressed again for the
        // Yes, after which the editor falls back to the remaining timer.
        d.SendDlgItemMessage(TimerSetupDlg::kDeleteTimer, gui::BM_CLICK);
        EXPECT_EQ(d.Timer(), second);
        d.SendDlgItemMessage(TimerSetupDlg::kDeleteTimer, gui::BM_CLICK);
        // From here on second points to a deleted timer and must not be used.
        EXPECT_EQ(d.Timer(), first);
        EXPECT_EQ(d.GetDlgItemText(TimerSetupDlg::kName), u"Timer 1");

        d.SetDlgItemText(TimerSetupDlg::kName, u"Typed name");
        // The typed name and the sheet's name compete here. The sheet changes the timer's
        // properties, and the edit field has to be refilled from them, or OK would write the old
        // text back.
        d.SendDlgItemMessage(TimerSetupDlg::kProperties, gui::BM_CLICK);
        EXPECT_EQ(shell_.edits, 1);
        EXPECT_EQ(std::u16string(first->Description().name), u"Swing time");  // the sheet's name wins
        EXPECT_EQ(d.GetDlgItemText(TimerSetupDlg::kName), u"Swing time");
        const int last = first->GetDimensionCount() - 1;
        ASSERT_GE(last, 0);
        EXPECT_EQ(first->Dimension(last).upperLimit, 42.0);

        d.SendDlgItemMessage(TimerSetupDlg::kHelp, gui::BM_CLICK);
        // A new timer starts with an empty event list, and the editor moves to it without deleting
        // the first one.
        d.SendDlgItemMessage(TimerSetupDlg::kNewTimer, gui::BM_CLICK);
        EXPECT_NE(d.Timer(), first);
        EXPECT_EQ(List(d)->GetItemCount(), 0);
    });
    // Only the two delete clicks asked something; switching, the properties and the new timer did
    // not.
    ASSERT_EQ(ui_.questions.size(), 2u);
    EXPECT_EQ(ui_.questions[0], LoadResString(vt::kTextDeleteTimerQuestion).ToU16());
    // The first timer is still at the head of the source's list, ahead of the one made last.
    EXPECT_EQ(source_->NextUserTimer(nullptr), first);
    ASSERT_EQ(ui_.help.size(), 1u);
    EXPECT_EQ(ui_.help[0], (std::pair<std::u16string, int>{u"Veltrix.hlp", 191}));
}

}  // namespace

namespace {

// Here the dialogs are reached through the sources that the factory creates, not by building them
// directly. The fixture's own source_ plays no part, so what this test makes or installs has to be
// taken down by the test itself.
TEST_F(TimerSetupDialog, TheProgramsSourcesOpenTheDialogsThroughTheirSeams) {
    AcquisitionSourceFactory factory;
    acquisition_ui::InstallAcquisitionDialogs(factory);
    EXPECT_TRUE(factory.plindoServices.transferDialog);
    EXPECT_TRUE(factory.plindoServices.learnSequence);
    // The factory returns a general DataSource that the caller owns; the cast checks that it is
    // the classic interface and gives access to its timer calls.
    std::unique_ptr<DataSource> classic(factory.CreateClassicInterface());
    auto* source = dynamic_cast<SignalInterface*>(classic.get());
    ASSERT_NE(source, nullptr);
    int opened = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        // Counts only the timer editor. Another kind of dialog would still be closed by OK but
        // leave the count at 0.
        opened += dynamic_cast<TimerSetupDlg*>(&d) != nullptr;
        d.SendDlgItemMessage(gui::IDOK, gui::BM_CLICK);
    });
    source->ShowTimerSetup(nullptr);
    EXPECT_EQ(opened, 1);
    Publisher* made = source->NextUserTimer(nullptr);
    EXPECT_NE(made, nullptr);  // the editor made the first user timer
    // TearDown sweeps only source_, so this timer is deleted here, while its own source still
    // exists.
    delete made;

    // The plug-and-play source asks with the retrieval question and chooses timers.
    bool asked = false;
    // Replaces the hook that pressed OK. Cancel makes the question return false, and the cast
    // shows that the installed dialog was the one asked.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        asked = dynamic_cast<acquisition_ui::LogRetrievalDialog*>(&d) != nullptr;
        d.SendDlgItemMessage(gui::IDCANCEL, gui::BM_CLICK);
    });
    uint8_t options[3] = {};
    EXPECT_FALSE(::AskLogRetrieval(options));
    EXPECT_TRUE(asked);
    std::unique_ptr<DataSource> pnp(factory.CreatePlugAndPlay());
    auto* manager = dynamic_cast<PlindoManager*>(pnp.get());
    ASSERT_NE(manager, nullptr);
    // The service has to have reached the manager itself, not just the factory that made it.
    EXPECT_TRUE(manager->Services().chooseTimer);

    // The service chords read the window layer's key state.
    EXPECT_FALSE(ServiceChordHeld(0));
    // Control and Shift together make the chord. Key 0 asks for those two alone, while kKeyU must
    // be held as well for its own chord, so it fails until that key is injected.
    gui::testing::InjectKey(kKeyControl, true);
    gui::testing::InjectKey(kKeyShift, true);
    EXPECT_TRUE(ServiceChordHeld(0));
    EXPECT_FALSE(ServiceChordHeld(kKeyU));
    gui::testing::InjectKey(kKeyU, true);
    EXPECT_TRUE(ServiceChordHeld(kKeyU));
    // The injected key state is not tied to this test, so every key is released again and the last
    // check confirms it.
    for (int key : {kKeyU, kKeyShift, kKeyControl}) gui::testing::InjectKey(uint32_t(key), false);
    EXPECT_FALSE(ServiceChordHeld(0));
    // InstallAcquisitionDialogs has set the asker and the service keys for the whole process; both
    // are cleared so that later tests start without them.
    SetLogRetrievalAsker(nullptr);
    SetServiceKeys({});
}

}  // namespace
