// What does not change the experiment leaves it unmodified, so that File > New asks no question for nothing:
// opening the interface chooser and cancelling it or choosing the interface already chosen, opening and
// cancelling each settings dialog, clicking a display's face in a file just opened.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "datamodel/manager/DataManager.h"
#include "journey_fixture.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"
#include "testsupport/TempFolder.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyUnmodified : public SetupJourney {
protected:
    // The tab controls inside a window, at any depth.
    static std::vector<gui::TabControl*> TabControlsOf(gui::Window* window) {
        std::vector<gui::TabControl*> found;
        for (gui::Window* child : window->GetChildren()) {
            if (auto* tabs = dynamic_cast<gui::TabControl*>(child)) found.push_back(tabs);
            for (gui::TabControl* inner : TabControlsOf(child)) found.push_back(inner);
        }
        return found;
    }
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

// Every display, a recorded run dropped on it, in a file just opened: a click on its face, then its settings
// dialog (from its Options button, or by a double click where the display has none) opened, each of its
// tabs visited by a click, and cancelled; the experiment stays unmodified after each, and File > New asks
// nothing.
TEST_F(JourneyUnmodified, ClickingEachDisplaysFaceAndCancellingItsSettingsLeaveAFileJustOpenedUnmodified) {
    // A recorded run on every display, so that each settings dialog shows its input's own settings.
    Publisher* sensor = nullptr;
    ASSERT_NE(StartAndRecord(3000, 5, &sensor), nullptr);
    struct Display {
        const char16_t* name;
        bool doubleClickSettings;
        int tabs;  // the tabs of its settings dialog (Digits and Table have one page)
    };
    const std::vector<Display> displays = {
        {u"Digits", false, 0},  {u"FFT", false, 3},      {u"Histogram", false, 6},
        {u"Meter", false, 3},   {u"Scope", false, 2},    {u"Table", false, 0},
        {u"Tonelens", true, 3}, {u"Tonesmith", true, 3}, {u"XY Graph", false, 6},
    };
    for (const Display& d : displays) {
        gui::MDIChildWnd* window = OpenDisplay(d.name);
        ASSERT_NE(window, nullptr) << WString(d.name).ToUtf8();
        EXPECT_TRUE(DropSensor(sensor, window->GetActiveView())) << WString(d.name).ToUtf8();
    }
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

        // Every tab of the dialog visited by a click on it, then Cancel.
        bool settingsShown = false;
        int tabsVisited = 0;
        driver.OnDialog<gui::Dialog>([&](gui::Dialog& dialog) {
            settingsShown = true;
            for (gui::TabControl* tabs : TabControlsOf(&dialog))
                for (int i = 0; i < tabs->GetItemCount(); ++i) {
                    platform::Rect r{};
                    ASSERT_TRUE(tabs->GetItemRect(i, &r));
                    JourneyDriver::Click(tabs, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
                    gui::testing::RunUntilIdle();
                    EXPECT_EQ(tabs->GetCurSel(), i);
                    ++tabsVisited;
                }
            JourneyDriver::ClickControl(&dialog, gui::IDCANCEL);
        });
        ASSERT_TRUE(OpenDisplaySettings(window, face, area, d.doubleClickSettings));
        driver.Pump();
        EXPECT_TRUE(settingsShown) << Shown();
        EXPECT_EQ(tabsVisited, d.tabs);
        EXPECT_FALSE(driver.Dm()->IsModified()) << "the settings cancelled after " << tabsVisited << " tabs";
        driver.Dm()->ClearModified();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNoQuestionAtNew("each display's face and settings"));
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

// File > Open of files that do not open (a named pipe, a file of another kind, an experiment file cut short
// before its first item, an empty file) over a new experiment: each is refused, and the experiment is as
// unmodified as before, so the next File > Open asks no question.
TEST_F(JourneyUnmodified, AFailedOpenLeavesTheExperimentUnmodified) {
    ASSERT_TRUE(StartPlain());
    ASSERT_FALSE(driver.Dm()->IsModified());
    // A saved experiment's first bytes: its header, without the items.
    const std::filesystem::path good = driver.UserFolder() / "good.vx";
    driver.ChooseFile(good);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(std::filesystem::exists(good));
    const std::string saved = testsupport::ReadFile(good);
    ASSERT_GT(saved.size(), 16u);
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    ASSERT_FALSE(driver.Dm()->IsModified());

    testsupport::TempFolder bad;
    const std::filesystem::path pipe = bad.path() / "pipe.vx";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::vector<std::filesystem::path> files = {
        pipe,
        bad.Put("other.vx", "This is a text file, not an experiment.\n"),
        bad.Put("cut.vx", saved.substr(0, 16)),
        bad.Put("empty.vx", ""),
    };
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::u16string before = driver.HelpWindowText();
        driver.ChooseFile(file);
        ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
        driver.Pump();
        // Told in the help window, where Veltrix shows its messages without buttons.
        EXPECT_NE(driver.HelpWindowText(), before) << "the failure was not told";
        EXPECT_FALSE(driver.HelpWindowText().empty());
        EXPECT_FALSE(driver.Dm()->IsModified()) << Shown();
        EXPECT_FALSE(driver.Asked(veltrix_texts::kTextSaveQuestion)) << Shown();
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
