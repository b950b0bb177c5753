// Every display's help: each of the ten displays opened from Display > New Display..., then F1 in its
// window and the Help button of its settings dialog (opened from its Options button, or by a double click
// where the display has no tool bar). The pages go to the opener that VX_HELP_OPENER names, here a script
// that writes down the URL it is given; each URL must name a help page that exists, at the display's
// own topic.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ChildFrame.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/devices/sound.h"
#include "platform/gui/dialog.h"
#include "platform/gui/docview.h"
#include "platform/gui/shell.h"
#include "testsupport/TempFolder.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyDisplayHelp : public Journey {
protected:
    void SetUp() override {
        sim.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        sim.SetDevices(true, {{u"Microphone", 0xFFF, 1}});
        platform::devices::SetSoundBackend(&sim);
        Journey::SetUp();
    }
    void TearDown() override {
        Journey::TearDown();
        platform::devices::SetSoundBackend(nullptr);
    }
    // The URLs the opener was started with, one a line, as it wrote them.
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }
    // Waits (bounded by the opener's progress) until it has written `count` URLs.
    testing::AssertionResult OpenedReaches(size_t count) {
        return driver.WaitUntil([&] { return Opened().size() >= count; });
    }
    // The opener the program starts: a script that writes down its argument, one line a start.
    std::filesystem::path WriteRecordingOpener() {
        const std::filesystem::path opener = driver.Scratch() / "record-opener.sh";
        log = driver.Scratch() / "opened.txt";
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        script.close();
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        return opener;
    }
    platform::devices::SimulatedSound sim;
    std::filesystem::path log;
};

TEST_F(JourneyDisplayHelp, F1AndEverySettingsHelpButtonOpenAnExistingPageAtTheDisplaysTopic) {
    const std::filesystem::path opener = WriteRecordingOpener();
    testsupport::ScopedEnv env("VX_HELP_OPENER", opener.c_str());
    ASSERT_TRUE(StartPlain());
    gui::SetHelpOpener({});  // the program's own: VX_HELP_OPENER's

    struct Case {
        const char16_t* display;
        uint32_t helpButton;       // the settings dialog's Help button
        bool doubleClickSettings;  // no Options button: a double click on the display opens its settings
        const char* f1Page;        // page#anchor that F1 opens
        const char* settingsPage;  // and that the dialog's Help opens
    } cases[] = {
        {u"Digits", 273, false, "digits.html", "digits.html#settings"},
        {u"Table", 273, false, "table.html", "table.html#settings"},
        {u"Meter", 273, false, "meter.html", "meter.html#display"},
        {u"FFT", 273, false, "fft.html", "fft.html#data"},
        {u"Scope", 273, false, "scope.html", "scope.html#display"},
        {u"Histogram", 271, false, "histogram.html", "histogram.html#graph"},
        {u"XY Graph", 273, false, "graph.html", "graph.html#"},
        {u"Tonesmith", 202, true, "tonesmith.html", "tonesmith.html#display"},
        {u"Tonelens", 201, true, "tonelens.html", "tonelens.html#settings"},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        const std::string name = WString(c.display).ToUtf8();
        SCOPED_TRACE(name);
        gui::MDIChildWnd* window = OpenDisplay(c.display);
        ASSERT_NE(window, nullptr) << Shown();
        gui::Window* view = window->GetActiveView();
        ASSERT_NE(view, nullptr);
        const platform::Rect area = view->GetClientRect();
        driver.Pump();

        // F1 in the display's window.
        driver.Key(gui::VK_F1);
        ASSERT_TRUE(OpenedReaches(++expected)) << "F1 opened nothing; " << Shown();
        const std::string f1 = Opened()[expected - 1];

        // The settings dialog's Help button, pressed on its first page; then Cancel.
        bool dialogShown = false;
        driver.OnDialog<gui::Dialog>([&](gui::Dialog& d) {
            dialogShown = d.GetDlgItem(c.helpButton) != nullptr;
            if (dialogShown) JourneyDriver::ClickControl(&d, c.helpButton);
            JourneyDriver::ClickControl(&d, gui::IDCANCEL);
        });
        ASSERT_TRUE(OpenDisplaySettings(window, view, area, c.doubleClickSettings));
        driver.Pump();
        ASSERT_TRUE(dialogShown) << Shown();
        ASSERT_TRUE(OpenedReaches(++expected)) << "the dialog's Help opened nothing; " << Shown();
        const std::string settings = Opened()[expected - 1];

        for (const auto& [url, page] : {std::pair{f1, c.f1Page}, std::pair{settings, c.settingsPage}}) {
            // A file URL of an existing page (the pages' names are plain: only the scheme goes).
            ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
            const std::string path =
                url.substr(7, url.find('#') == std::string::npos ? std::string::npos : url.find('#') - 7);
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << url;
            const std::string shown = url.substr(url.rfind('/') + 1);
            EXPECT_EQ(shown.rfind(page, 0), 0u) << url << " is not " << page;
            // The anchor is on the page.
            if (const size_t hash = url.find('#'); hash != std::string::npos) {
                std::ifstream in(path);
                const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_NE(html.find("id=\"" + url.substr(hash + 1) + "\""), std::string::npos) << url;
            }
        }
    }
    // Help that could be shown was shown: no message blamed a browser or a missing page.
    for (const ShownMessage& m : driver.Messages()) ADD_FAILURE() << WString(m.text).ToUtf8();
    EXPECT_TRUE(WString(driver.HelpWindowText()).ToUtf8().find("help") == std::string::npos)
        << WString(driver.HelpWindowText()).ToUtf8();
}

// One F1, one page: F1 pressed once in each display's window opens its page exactly once, both with the
// display itself focused and after a click on a button of the window's tool bar (which keeps the focus
// there), counted by the opener's own starts.
TEST_F(JourneyDisplayHelp, OneF1OpensTheDisplaysPageOnce) {
    const std::filesystem::path opener = WriteRecordingOpener();
    testsupport::ScopedEnv env("VX_HELP_OPENER", opener.c_str());
    ASSERT_TRUE(StartPlain());
    gui::SetHelpOpener({});

    struct Case {
        const char16_t* display;
        bool doubleClickSettings;  // no Options button: a double click on the display opens its settings
        const char* page;
    } cases[] = {
        {u"Scope", false, "scope.html"},      {u"Digits", false, "digits.html"},
        {u"Table", false, "table.html"},      {u"Meter", false, "meter.html"},
        {u"FFT", false, "fft.html"},          {u"Histogram", false, "histogram.html"},
        {u"XY Graph", false, "graph.html"},   {u"Tonesmith", true, "tonesmith.html"},
        {u"Tonelens", true, "tonelens.html"},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.display).ToUtf8());
        gui::MDIChildWnd* window = OpenDisplay(c.display);
        ASSERT_NE(window, nullptr) << Shown();
        gui::Window* view = window->GetActiveView();
        ASSERT_NE(view, nullptr);
        const platform::Rect area = view->GetClientRect();
        driver.Pump();
        auto pressF1 = [&](const char* where) {
            SCOPED_TRACE(where);
            gui::ClearHelpRequests();
            driver.Key(gui::VK_F1);
            driver.Pump();
            // The program asked once; the opener started once and wrote the display's page.
            EXPECT_EQ(gui::HelpRequests().size(), 1u);
            ++expected;
            ASSERT_TRUE(OpenedReaches(expected)) << Shown();
            const std::string url = Opened()[expected - 1];
            EXPECT_NE(url.find(std::string("/") + c.page), std::string::npos) << url;
        };
        pressF1("the display focused");

        // The settings opened from the tool bar (or by a double click) and cancelled; F1 again.
        driver.OnDialog<gui::Dialog>([](gui::Dialog& d) { JourneyDriver::ClickControl(&d, gui::IDCANCEL); });
        ASSERT_TRUE(OpenDisplaySettings(window, view, area, c.doubleClickSettings));
        driver.Pump();
        pressF1("after the settings were cancelled");
    }
    // Every start of the opener is counted: no F1 started it a second time.
    EXPECT_TRUE(driver.WaitUntil([&] { return Opened().size() >= expected; }));
    EXPECT_EQ(Opened().size(), expected);
    for (const ShownMessage& m : driver.Messages()) ADD_FAILURE() << WString(m.text).ToUtf8();
}

}  // namespace
}  // namespace journeys
