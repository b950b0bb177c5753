// An option set saved and loaded at once, from each choice of the start-up dialog: the tool bar shows what
// it showed before (Options > Preferences… > Save As… "Lab", Options > Load Option Set… "Lab"), and the
// set's Miscellaneous page ticks the groups the tool bar shows.
#include <filesystem>
#include <map>
#include <string>

#include "app/HelpWindow.h"
#include "app/StartupDialog.h"
#include "journey_fixture.h"
#include "toolwindows/Preferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

constexpr uint32_t kPreferences = 32834, kLoadSet = 32960;
constexpr uint32_t kSaveAsSet = 1054, kSetName = 1551, kSetList = 1376, kExperimentBar = 1381;

class JourneyOptionSets : public Journey {
protected:
    // Each control of the main tool bar (by id) and whether it shows.
    std::map<uint32_t, bool> ToolBarShows() {
        std::map<uint32_t, bool> shows;
        gui::Window* bar = &driver.Frame()->toolbar;
        for (gui::Window* w = bar->GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            shows[w->GetDlgCtrlID()] = w->IsVisible();
        return shows;
    }
    // Each visible child window's place in the main window's client area, by title (not the help window's,
    // which a load closes).
    std::map<std::string, platform::Rect> ChildPlaces() {
        std::map<std::string, platform::Rect> places;
        for (gui::MDIChildWnd* child : driver.Frame()->Children())
            if (child->IsVisible() && child != FindHelpWindowFrame(*driver.Frame()))
                driver.Frame()->GetChildRectInClient(child,
                                                     &places[WString(std::u16string_view(child->GetText())).ToUtf8()]);
        return places;
    }
    // The program started with the start-up dialog, `choice` clicked there; then the set saved and loaded.
    void SavedAndLoadedFrom(int choice) {
        ASSERT_NO_FATAL_FAILURE(StartDevices());
        driver.MarkStartedBefore();
        driver.SetStartupDialog(true, kStartNone);
        RegistryWriteString(kLastInterfaceKey, kPlugAndPlayInterface, nullptr, HKEY_CURRENT_USER);
        driver.OnDialog<StartupDialog>(
            [choice](StartupDialog& d) { JourneyDriver::ClickControl(&d, kStartupChoicePictures[choice]); });
        ASSERT_TRUE(driver.Start());
        driver.Pump();
        const std::map<uint32_t, bool> before = ToolBarShows();
        const bool barShown = driver.Frame()->experimentWindow.IsVisible();
        const std::map<std::string, platform::Rect> placed = ChildPlaces();
        driver.SavePng(driver.Frame(), "journey_option_set_choice" + std::to_string(choice));

        // Preferences… > Save As… "Lab".
        driver.OnDialog<PreferenceSheet>([](PreferenceSheet& s) { JourneyDriver::ClickControl(&s, kSaveAsSet); });
        driver.OnDialog<FileNameDlg>([this](FileNameDlg& d) {
            d.GetDlgItem(kSetName)->SetFocus();
            driver.Type(u"Lab");
            JourneyDriver::ClickControl(&d, gui::IDOK);
        });
        ASSERT_TRUE(driver.Menu(kPreferences));
        ASSERT_TRUE(std::filesystem::exists(driver.UserFolder() / "Lab.opt")) << Shown();

        // Load Option Set… "Lab".
        driver.OnDialog<LoadDefaultPreference>([](LoadDefaultPreference& d) {
            ASSERT_TRUE(JourneyDriver::SelectLine(&d, kSetList, u"Lab"));
            JourneyDriver::ClickControl(&d, gui::IDOK);
        });
        ASSERT_TRUE(driver.Menu(kLoadSet));
        EXPECT_EQ(ToolBarShows(), before);
        EXPECT_EQ(driver.Frame()->experimentWindow.IsVisible(), barShown) << "the experiment bar";
        EXPECT_EQ(ChildPlaces(), placed) << "the windows moved";

        // The Miscellaneous page of the preferences ticks what the tool bar shows.
        bool groups[8] = {};
        driver.Frame()->GetToolbarGroups(groups);
        std::map<uint32_t, bool> ticked, wanted;
        driver.OnDialog<PreferenceSheet>([&](PreferenceSheet& s) {
            s.SetActivePage(1);
            if (gui::PropertyPage* misc = s.GetActivePage()) {
                for (const ToolbarGroupCheck& c : kToolbarGroupChecks) {
                    ticked[c.id] = misc->IsDlgButtonChecked(c.id) == gui::BST_CHECKED;
                    wanted[c.id] = groups[c.group];
                }
                ticked[kExperimentBar] = misc->IsDlgButtonChecked(kExperimentBar) == gui::BST_CHECKED;
                wanted[kExperimentBar] = driver.Frame()->experimentWindow.IsVisible();
            }
            JourneyDriver::ClickControl(&s, gui::IDCANCEL);
        });
        ASSERT_TRUE(driver.Menu(kPreferences));
        EXPECT_EQ(ticked, wanted);
        EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
    }
};

TEST_F(JourneyOptionSets, FromOpenAnExperiment) { SavedAndLoadedFrom(0); }
TEST_F(JourneyOptionSets, FromConnectTheInterface) { SavedAndLoadedFrom(1); }
TEST_F(JourneyOptionSets, FromEnterData) { SavedAndLoadedFrom(2); }
TEST_F(JourneyOptionSets, FromStartACalculation) { SavedAndLoadedFrom(3); }

}  // namespace
}  // namespace journeys
