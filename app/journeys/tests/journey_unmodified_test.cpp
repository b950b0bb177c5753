// What does not change the experiment leaves it unmodified, so that File > New asks no question for nothing:
// opening the interface chooser and cancelling it or choosing the interface already chosen, opening and
// cancelling each settings dialog, clicking a display's face in a file just opened.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "datamodel/manager/DataManager.h"
#include "journey_fixture.h"
#include "platform/gui/testing.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyUnmodified : public SetupJourney {
protected:
    // Every dialog that comes up is cancelled by its Cancel button, as the person does.
    void CancelDialogs(int count) {
        for (int i = 0; i < count; ++i)
            driver.OnDialog<gui::Dialog>([](gui::Dialog& d) {
                JourneyDriver::ClickControl(&d, gui::IDCANCEL);
                gui::testing::RunUntilIdle();
                if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
            });
    }
    // File > New asks nothing (the start-up dialog that follows is closed).
    void ExpectNoQuestionAtNew(const std::string& what) {
        EXPECT_FALSE(driver.Dm()->IsModified()) << what;
        const size_t asked = driver.Messages().size();
        CloseStartupDialog();
        ASSERT_TRUE(driver.Menu(cmd::kFileNew));
        EXPECT_EQ(driver.Messages().size(), asked) << what << ": " << Shown();
    }
};

TEST_F(JourneyUnmodified, DialogsOpenedAndCancelledLeaveTheExperimentUnmodified) {
    ASSERT_TRUE(StartPlain());
    struct Row {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Row> rows = {
        {"Setup > Interface... cancelled",
         [&] {
             ASSERT_TRUE(ShowSetup());
             driver.OnDialog<ChooseIfaceDlg>([](ChooseIfaceDlg& d) { JourneyDriver::ClickControl(&d, gui::IDCANCEL); });
             JourneyDriver::ClickControl(view, SetupWindowView::kChooseInterface);
         }},
        {"Setup > Interface... the current interface again",
         [&] {
             ASSERT_TRUE(ShowSetup());
             driver.OnDialog<ChooseIfaceDlg>([](ChooseIfaceDlg& d) { JourneyDriver::ClickControl(&d, gui::IDOK); });
             JourneyDriver::ClickControl(view, SetupWindowView::kChooseInterface);
         }},
        {"Options > Preferences... cancelled",
         [&] {
             CancelDialogs(1);
             driver.Menu(32834);
         }},
        {"Experiment > Sampling Options... cancelled",
         [&] {
             CancelDialogs(1);
             driver.Menu(32846);
         }},
        {"Options > Tool Bar... cancelled",
         [&] {
             CancelDialogs(1);
             driver.Menu(32967);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(driver.Dm()->IsModified());
        ASSERT_NO_FATAL_FAILURE(row.act());
        driver.Pump();
        ASSERT_NO_FATAL_FAILURE(ExpectNoQuestionAtNew(row.what));
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

// With the plug-and-play interface connected and its sensor found, the experiment saved: the interface
// chooser opened and cancelled, then opened and left on the connected interface.
TEST_F(JourneyUnmodified, TheConnectedInterfaceChosenAgainLeavesTheSavedExperimentUnmodified) {
    ASSERT_NE(StartWithSensor(), nullptr);
    driver.ChooseFile(driver.UserFolder() / "connected.vx");
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_FALSE(driver.Dm()->IsModified()) << Shown();
    ASSERT_TRUE(ShowSetup());
    for (const uint32_t button : {uint32_t(gui::IDCANCEL), uint32_t(gui::IDOK)}) {
        SCOPED_TRACE(button);
        bool pnpChecked = false;
        driver.OnDialog<ChooseIfaceDlg>([&](ChooseIfaceDlg& d) {
            pnpChecked = d.IsDlgButtonChecked(ChooseIfaceDlg::kPlugAndPlay) == gui::BST_CHECKED;
            JourneyDriver::ClickControl(&d, button);
        });
        JourneyDriver::ClickControl(view, SetupWindowView::kChooseInterface);
        driver.Advance(500);
        EXPECT_TRUE(pnpChecked);
        EXPECT_FALSE(driver.Dm()->IsModified());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNoQuestionAtNew("the connected interface chosen again"));
}

// Every display in a file just opened: a click on its face, then its settings dialog (from its Options button,
// or by a double click where the display has none) opened and cancelled; the experiment stays unmodified
// after each, and File > New asks nothing.
TEST_F(JourneyUnmodified, ClickingEachDisplaysFaceAndCancellingItsSettingsLeaveAFileJustOpenedUnmodified) {
    ASSERT_TRUE(StartPlain());
    struct Display {
        const char16_t* name;
        bool doubleClickSettings;
    };
    const std::vector<Display> displays = {
        {u"Digits", false}, {u"FFT", false},     {u"Histogram", false}, {u"Meter", false},    {u"Scope", false},
        {u"Table", false},  {u"Tonelens", true}, {u"Tonesmith", true},  {u"XY Graph", false},
    };
    for (const Display& d : displays) ASSERT_NE(OpenDisplay(d.name), nullptr) << WString(d.name).ToUtf8();
    const std::filesystem::path file = driver.UserFolder() / "faces.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(std::filesystem::exists(file));
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    driver.Pump();
    ASSERT_FALSE(driver.Dm()->IsModified()) << Shown();
    for (const Display& d : displays) {
        SCOPED_TRACE(WString(d.name).ToUtf8());
        gui::MDIChildWnd* window = WindowTitled(driver.Frame(), WString(d.name).ToUtf8().c_str());
        ASSERT_NE(window, nullptr);
        gui::Window* face = window->GetActiveView();
        ASSERT_NE(face, nullptr);
        const platform::Rect area = face->GetClientRect();
        JourneyDriver::Click(face, {area.Width() / 2, area.Height() / 2});
        driver.Pump();
        EXPECT_FALSE(driver.Dm()->IsModified()) << "the face clicked";
        driver.Dm()->ClearModified();  // each display on its own

        bool settingsShown = false;
        driver.OnDialog<gui::Dialog>([&](gui::Dialog& dialog) {
            settingsShown = true;
            JourneyDriver::ClickControl(&dialog, gui::IDCANCEL);
        });
        ASSERT_TRUE(OpenDisplaySettings(window, face, area, d.doubleClickSettings));
        driver.Pump();
        EXPECT_TRUE(settingsShown) << Shown();
        EXPECT_FALSE(driver.Dm()->IsModified()) << "the settings cancelled";
        driver.Dm()->ClearModified();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNoQuestionAtNew("each display's face and settings"));
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
