// The main tool bar's groups as a teacher meets them: an option set saved after an "Enter data" start hides
// Setup, Start and the clock; after loading it and choosing the classic box, Options > Tool Bar… brings them
// back by the boxes whose labels name them.
#include <filesystem>
#include <string>

#include "app/MainToolbar.h"
#include "journey_fixture.h"
#include "toolwindows/Preferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

constexpr uint32_t kLoadOptionSet = 32960, kToolBarGroups = 32967;
constexpr uint32_t kSetupButton = 32794, kStartButton = 32795, kClock = 1078;
constexpr uint32_t kOptionSetList = 1376;

class JourneyToolbarGroups : public SetupJourney {
protected:
    // Whether the tool bar shows the control with that id (a button's is its command).
    bool OnToolBar(uint32_t id) {
        gui::Window* w = driver.Frame()->toolbar.GetDlgItem(id);
        return w && w->IsVisible();
    }
};

TEST_F(JourneyToolbarGroups, AfterAnOptionSetAndTheClassicBoxTheToolBarDialogBringsBackSetupStartAndTheClock) {
    ASSERT_NO_FATAL_FAILURE(StartDevices({"dorvix usb0"}));
    ASSERT_TRUE(StartPlain());
    // The teacher's option set, saved while the tool bar had the groups of an "Enter data" start.
    bool entering[8] = {true, false, false, true, true, true, false, false};
    driver.Frame()->SetToolbarGroups(entering);
    const std::filesystem::path set = driver.UserFolder() / "Lab.opt";
    ASSERT_EQ(driver.Dm()->GetOptions()->SaveOptions(WString(set.u16string())), 0);
    bool defaults[8] = {true, true, true, false, false, true, false, true};
    driver.Frame()->SetToolbarGroups(defaults);
    ASSERT_TRUE(OnToolBar(kStartButton));

    // Options > Load Option Set…, "Lab"; then the classic box chosen in the setup window.
    driver.OnDialog<LoadDefaultPreference>([](LoadDefaultPreference& d) {
        ASSERT_TRUE(JourneyDriver::SelectLine(&d, kOptionSetList, u"Lab"));
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    ASSERT_TRUE(driver.Menu(kLoadOptionSet));
    EXPECT_FALSE(OnToolBar(kStartButton));
    ASSERT_TRUE(ShowSetup());
    ASSERT_TRUE(ChooseClassicBox(ChooseIfaceDlg::kDorvix)) << Shown();

    // Options > Tool Bar…: the boxes labelled Setup, Run and Clock ticked, as the person reads them.
    std::vector<std::string> labels;
    driver.OnDialog<ActivityOptionsDlg>([&](ActivityOptionsDlg& d) {
        for (uint32_t id : ActivityOptionsDlg::kIds) {
            std::u16string label;
            for (char16_t ch : d.GetDlgItem(id)->GetText())
                if (ch != u'&') label += ch;
            labels.push_back(WString(std::u16string_view(label)).ToUtf8());
            const bool wanted = label.starts_with(u"Setup") || label.starts_with(u"Run") || label.starts_with(u"Clock");
            if (wanted && d.IsDlgButtonChecked(id) != gui::BST_CHECKED) JourneyDriver::ClickControl(&d, id);
        }
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    ASSERT_TRUE(driver.Menu(kToolBarGroups));
    EXPECT_TRUE(OnToolBar(kSetupButton)) << ::testing::PrintToString(labels);
    EXPECT_TRUE(OnToolBar(kStartButton)) << ::testing::PrintToString(labels);
    EXPECT_TRUE(OnToolBar(kClock)) << ::testing::PrintToString(labels);
}

}  // namespace
}  // namespace journeys
