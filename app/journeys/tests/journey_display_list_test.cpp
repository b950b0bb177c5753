// Every display the suite delivers, as a person meets them: Display > New Display lists each of them, and
// each one chosen there opens its window. The stage tree is the one the run command builds.
#include <algorithm>
#include <string>
#include <vector>

#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "toolwindows/DisplayPreferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

// The lines of a list box, top to bottom, as they read on screen.
std::vector<std::string> ListLines(gui::Window* dialog, uint32_t id) {
    std::vector<std::string> lines;
    gui::Window* list = dialog->GetDlgItem(id);
    const auto count = list ? list->Send(gui::LB_GETCOUNT, 0, 0) : 0;
    for (int i = 0; i < int(count); ++i)
        lines.push_back(WString(std::u16string_view(gui::GetListText(list, i))).ToUtf8());
    return lines;
}

class JourneyDisplayList : public Journey {};

TEST_F(JourneyDisplayList, NewDisplayListsEveryDisplayAndEachOneOpens) {
    ASSERT_TRUE(StartPlain());
    std::vector<std::string> listed;
    driver.OnDialog<DisplayPluginDlg>([&](DisplayPluginDlg& d) {
        listed = ListLines(&d, kDisplayList);
        d.EndDialog(gui::IDCANCEL);
    });
    ASSERT_TRUE(driver.Menu(cmd::kNewDisplay));
    std::sort(listed.begin(), listed.end());
    const std::vector<std::string> every = {"Digits", "FFT",      "Histogram", "Meter",   "Scope",
                                            "Table",  "Tonelens", "Tonesmith", "XY Graph"};
    ASSERT_EQ(listed, every) << Shown();

    // Each line chosen and OK: the display's window opens, its title naming the display.
    for (const std::string& name : every) {
        SCOPED_TRACE(name);
        const std::u16string wide(name.begin(), name.end());
        EXPECT_NE(OpenDisplay(wide.c_str()), nullptr) << Shown();
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
