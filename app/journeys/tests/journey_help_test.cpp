// Help: Help > Contents, Help > Search and F1 each open the program's help pages with the desktop's opener.
#include <filesystem>

#include "journey_fixture.h"
#include "platform/gui/messages.h"

namespace journeys {
namespace {

class JourneyHelp : public Journey {};

TEST_F(JourneyHelp, EveryHelpCommandOpensTheHelpPages) {
    ASSERT_TRUE(StartPlain());
    EXPECT_TRUE(driver.MenuEnabled(cmd::kHelpContents));
    EXPECT_TRUE(driver.MenuEnabled(cmd::kHelpSearch));
    for (uint32_t command : {cmd::kHelpContents, cmd::kHelpSearch}) {
        const size_t before = driver.OpenedByDesktop().size();
        ASSERT_TRUE(driver.Menu(command)) << command;
        ASSERT_EQ(driver.OpenedByDesktop().size(), before + 1) << command;
    }
    const size_t before = driver.OpenedByDesktop().size();
    driver.Key(platform::gui::VK_F1);
    EXPECT_EQ(driver.OpenedByDesktop().size(), before + 1);
    for (const std::string& url : driver.OpenedByDesktop()) {
        // The opener gets a file URL; the pages' names are plain, so only the scheme goes.
        ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
        const std::string page = url.substr(7);
        const std::string file = page.substr(0, page.find('#'));
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << page;
        EXPECT_NE(file.find(".htm"), std::string::npos) << page;
    }
}

}  // namespace
}  // namespace journeys
