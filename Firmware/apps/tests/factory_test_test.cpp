// The factory test: opened by its chord, pages on the soft keys only while no other key is held, Esc
// closing only when released alone; the LCD page's timed steps and what leaving it restores; the Output
// page's tones on the signal generator; the empty port's and the battery's texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fw/apps/register_apps.h"
#include "fw/apps/service.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/settings.h"
#include "output_fixture.h"

namespace fw {
namespace {

// The factory test window runs modally here while a script of steps plays against it. Each step
// checks the state left by the one before, then posts events or moves the millisecond counter to
// bring about the next. The window's pages are reached by menu commands counted from
// kFirstPageCommand, and the tests read the current page's fields directly. Device settings and
// the signal generator are shared with the pages, so they are checked during a page and again once
// the window has closed.
class FwServiceScreensFactory : public fwtest::OutputTest {
protected:
    // Gives null when some other window is current, which is how the tests see that the factory
    // test has closed.
    static FactoryTestWindow* Window() { return dynamic_cast<FactoryTestWindow*>(CurrentWindow()); }
    static int PageIndex() {
        FactoryTestWindow* w = Window();
        if (!w) return -1;
        // Compares the owned pages with the current pointer. The result is -1 both when the window
        // is gone and when no page matches.
        for (size_t i = 0; i < w->pages.size(); ++i)
            if (w->pages[i].get() == w->current) return int(i);
        return -1;
    }
    // Moves the clock without waiting, so the timed steps of a page pass at once.
    static void Later(uint32_t ms) { Kernel().millisecondCounter += ms; }
    static uint16_t D(int n) { return uint16_t(kKeyDigit0 + n); }
};

TEST_F(FwServiceScreensFactory, FactoryTestPagesAndEscOnlyWithoutAnotherKeyHeld) {
    // The chord esc,7,9 runs it (after storing the contrast, which waits on the flash).
    RegisterApps();
    using Run = void (*)();
    // target() gives null unless the stored callable is exactly a plain function pointer, so this
    // proves the chord leads to RunFactoryTest itself and not to a wrapper.
    const Run* chord = App().chordServices.factoryTest.target<Run>();
    ASSERT_NE(chord, nullptr);
    EXPECT_EQ(*chord, &RunFactoryTest);
    Open(kAppHome);
    RunModal(*chord, {[] {
                          ASSERT_NE(Window(), nullptr);
                          EXPECT_EQ(PageIndex(), 0);
                          EXPECT_EQ(Window()->title.ToUtf8(), "Ostro Test : General/Key");
                          EXPECT_EQ(Window()->height, kLcdHeight - SoftKeyBar::GetHeight())
                              << "asked; the bars bound it";
                          // No key-up is posted, so the 5 key stays held through the next two
                          // steps.
                          Post(kEventKeyDown, D(5));
                          Later(250);  // the page's next redraw
                      },
                      [] {
                          EXPECT_TRUE(Golden("service", "factory-general-key"));  // the 5 key's box filled
                          // A full press and release of Esc while 5 is down, then a page command;
                          // the next step shows that neither had an effect.
                          Post(kEventKeyDown, kKeyEsc);
                          Post(kEventKeyUp, kKeyEsc);
                          Post(kEventMenuCommand, FactoryTestWindow::kFirstPageCommand + 1);
                      },
                      [] {
                          ASSERT_NE(Window(), nullptr) << "Esc with another key held does not close";
                          EXPECT_EQ(PageIndex(), 0) << "no page change while a key is held";
                          // The release has to come before the command: the same command that was
                          // ignored a moment ago now changes the page.
                          Post(kEventKeyUp, D(5));
                          Post(kEventMenuCommand, FactoryTestWindow::kFirstPageCommand + 1);
                      },
                      [] {
                          EXPECT_EQ(PageIndex(), 1);
                          EXPECT_EQ(Window()->title.ToUtf8(), "Ostro Test : Sensors");
                          Press(kKeyEsc);
                      }});
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(FwServiceScreensFactory, TheLcdPageStepsAndLeavingMidContrastRestores) {
    DeviceSettings& s = Settings();
    // Contrast 3 is a value the page is not seen to set, and the back light is 1 when step 2 ends,
    // so finding 3 and 2 at the end shows that the old settings were put back.
    s.contrast = 3;
    s.backLight = 2;
    int contrastSeen = 0;
    RunModal(RunFactoryTest, {[] { Post(kEventMenuCommand, FactoryTestWindow::kFirstPageCommand + 2); },
                              [] {
                                  auto* lcd = dynamic_cast<LcdTestPage*>(Window()->current);
                                  ASSERT_NE(lcd, nullptr);
                                  EXPECT_EQ(lcd->step, 1);
                                  EXPECT_EQ(Settings().backLight, 1) << "back light off";
                                  // Each advance of 2000 ms moves the page on by one step, from 1
                                  // here to 5 four advances later.
                                  Later(2000);
                              },
                              [] {
                                  EXPECT_EQ(dynamic_cast<LcdTestPage*>(Window()->current)->step, 2);
                                  EXPECT_EQ(Settings().backLight, 2) << "back light on";
                                  Later(2000);
                              },
                              [] {
                                  EXPECT_EQ(Settings().backLight, 1) << "leaving step 2 turns it off";
                                  Later(2000);
                              },
                              [] { Later(2000); },
                              [&] {
                                  // Step 5 begins at contrast -10. The value is kept in a local
                                  // and checked after the modal run has ended.
                                  auto* lcd = dynamic_cast<LcdTestPage*>(Window()->current);
                                  EXPECT_EQ(lcd->step, 5);
                                  contrastSeen = Settings().contrast;
                                  Later(2000);
                              },
                              [&] {
                                  EXPECT_EQ(Settings().contrast, 10);
                                  EXPECT_TRUE(Golden("service", "factory-lcd-contrast"));
                                  // Leaves for the first page while the contrast still stands at
                                  // 10, so the old value has to come back from leaving the page
                                  // and not from the sequence reaching its end.
                                  Post(kEventMenuCommand, FactoryTestWindow::kFirstPageCommand);
                              },
                              [] { Post(kEventMenuCommand, kButtonCancel); }});
    EXPECT_EQ(contrastSeen, -10);
    EXPECT_EQ(Settings().contrast, 3);
    EXPECT_EQ(Settings().backLight, 2);
}

TEST_F(FwServiceScreensFactory, TheOutputPagePlaysItsStepsAndSwitchesOffOnLeaving) {
    struct Want {
        // Frequencies in Hz for the two channels, where 0 means that the channel must be off.
        double left, right;
        int route, mono;
    };
    // The first two steps use route 1 with mono on, the second adding 445 Hz on the right to 440
    // Hz on the left. The rest use route 2 with mono off: left alone, right alone, then silence.
    const Want steps[] = {{440, 0, 1, 1}, {440, 445, 1, 1}, {880, 0, 2, 0}, {0, 880, 2, 0}, {0, 0, 2, 0}};
    std::vector<std::function<void()>> script{
        [] { Post(kEventMenuCommand, FactoryTestWindow::kFirstPageCommand + 3); }};
    for (size_t i = 0; i < std::size(steps); ++i)
        script.push_back([this, i, w = steps[i]] {
            auto* page = dynamic_cast<OutputTestPage*>(Window()->current);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->step, int(i + 1));
            const double hz[2] = {w.left, w.right};
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(generator().IsChannelOn(ch), hz[ch] > 0) << "step " << i + 1 << " channel " << ch;
                // The frequency is compared for a sounding channel alone; for a silent one it is
                // enough that it is off.
                if (hz[ch] > 0) {
                    EXPECT_DOUBLE_EQ(generator().GetChannelFrequency(ch), hz[ch]);
                }
            }
            EXPECT_EQ(generator().route(), w.route);
            EXPECT_EQ(generator().mono(), w.mono);
            if (i == 0) {  // right: "******"
                EXPECT_TRUE(Golden("service", "factory-output-step1"));
            }
            // 3000 ms carry the page to its next step; after the fifth it is still the current
            // page but no longer active.
            Later(3000);
        });
    script.push_back([] {
        EXPECT_FALSE(dynamic_cast<OutputTestPage*>(Window()->current)->active);
        // Sends the command of the page already shown, which must start the sequence again from
        // step 1.
        Post(kEventMenuCommand, FactoryTestWindow::kFirstPageCommand + 3);
    });
    script.push_back([this] {
        EXPECT_TRUE(generator().IsChannelOn(0)) << "entering again starts over";
        // Closes the window while the first tone is playing, so the checks after the run show that
        // leaving the page silences it.
        Post(kEventMenuCommand, kButtonCancel);
    });
    RunModal(RunFactoryTest, script);
    EXPECT_FALSE(generator().IsChannelOn(0));
    EXPECT_FALSE(generator().IsChannelOn(1));
    EXPECT_EQ(generator().volume(), 8);
}

TEST_F(FwServiceScreensFactory, EmptyPortsAndBatteryTexts) {
    // Starts out non-empty so that the call can be seen to clear the units of an empty port.
    WString units(u"x");
    EXPECT_EQ(SensorsTestPage::PortText(0, &units).ToUtf8(), "********");
    EXPECT_TRUE(units.IsEmpty());
    const struct {
        int counts;
        const char* want;
    } cases[] = {{0, "0.000"}, {409, "1.000"}, {1636, "4.000"}, {1000, "2.444"}};
    for (const auto& c : cases)
        EXPECT_EQ(BatteryVoltageText(c.counts).ToUtf8(), std::string("Battery Voltage (V): ") + c.want) << c.counts;
}

}  // namespace
}  // namespace fw
