// The Stopwatch app on the stepped tick: the time text with its rounding and hours group, start, stop and
// reset by the soft keys, and redrawing only the digit groups that changed.
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/stopwatch_app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"
#include "readout_fixture.h"

namespace {

using fw::StopwatchApp;

class FwStopwatch : public fwtest::ReadoutTest {
protected:
    void SetUp() override {
        ReadoutTest::SetUp();
        // A start other than zero shows that the stopwatch counts from the moment it is started
        // and not from the raw counter.
        fw::Kernel().millisecondCounter = 1000;
        ASSERT_TRUE(app.Create(fw::AppClientRect(), false));
        app.Show();
        fw::App().PumpEvents();
    }
    void TearDown() override {
        app.Hide();
        // The app is a member of this fixture, so the current window must point back at base
        // before the base class cleans up, or it would still refer to the app.
        fw::CurrentWindow() = &base;
        ReadoutTest::TearDown();
    }
    // Runs for `ms` of the tick with the idle pass every 10 ms.
    void RunFor(uint32_t ms) {
        // Steps in whole tens, so a length that is no multiple of 10 is rounded up: 1230 makes 123
        // passes, 1235 would make 124.
        for (uint32_t t = 0; t < ms; t += 10) {
            Step(10);
            app.OnIdle();
        }
    }
    // Calls the handlers directly, in the order a real key press reaches them. The press itself
    // toggles and the command after it must not toggle again, so one call counts as one start or
    // stop.
    void PressF1() {
        app.OnSoftKeyDown(fw::kKeyMenu1);
        app.OnMenuCommand(StopwatchApp::kCommandStartStop, false);
    }
    std::string Text() const { return fw::WString(app.timeText.c_str()).ToUtf8(); }
    static std::vector<uint8_t> Screen() { return {fw::FrameBuffer(), fw::FrameBuffer() + fw::kLcdBytes}; }

    StopwatchApp app;
};

TEST_F(FwStopwatch, StartsAtZeroAndF1TogglesOnThePress) {
    EXPECT_EQ(Text(), "00:00.00");
    EXPECT_EQ(app.menu->FindItem(1)->text, fw::WString(u"Start").c_str());
    EXPECT_TRUE(Matches("stopwatch", "start"));
    // Press and release are pumped separately, so that the state in between can be seen.
    Post(fw::kEventKeyDown, fw::kKeyMenu1);
    fw::App().PumpEvents();
    EXPECT_TRUE(app.running) << "before the release";
    Post(fw::kEventKeyUp, fw::kKeyMenu1);
    fw::App().PumpEvents();
    EXPECT_EQ(app.menu->FindItem(1)->text, fw::WString(u"Stop").c_str());
    RunFor(1230);
    Press(fw::kKeyMenu1);
    fw::App().PumpEvents();
    EXPECT_FALSE(app.running);
    EXPECT_EQ(Text(), "00:01.23");
    EXPECT_EQ(app.menu->FindItem(1)->text, fw::WString(u"Start").c_str());
}

TEST_F(FwStopwatch, StoppedTimesAsShown) {
    // The time is rounded to hundredths before it is split into groups, so a carry runs through
    // all of them: 59996 ms is 6000 hundredths and reads 01:00.00. The hours group appears from
    // 3599995 ms, 5 ms short of the hour.
    const struct {
        uint32_t ms;
        const char* want;
    } cases[] = {
        {61234, "01:01.23"},      {195, "00:00.20"},        {194, "00:00.19"},
        {59996, "01:00.00"},      {3599994, "59:59.99"},    {3599995, "01:00:00.00"},
        {3600000, "01:00:00.00"}, {3661234, "01:01:01.23"}, {360000000, "100:00:00.00"},
    };
    for (const auto& c : cases) {
        app.Reset();
        PressF1();
        // One jump without an idle pass, so the text checked below is the one written by the stop.
        Step(c.ms);
        PressF1();
        EXPECT_EQ(Text(), c.want) << c.ms;
        // Rounding touches only the text; the accumulated time keeps every millisecond.
        EXPECT_EQ(app.accumulated, c.ms);
    }
}

TEST_F(FwStopwatch, ResetOnlyWhenStoppedAndStartContinues) {
    PressF1();
    RunFor(500);
    PressF1();
    // Time passing while stopped must not count: 500 + 250 gives the 750 checked below, not 4750.
    Step(4000);
    PressF1();
    RunFor(250);
    const uint32_t shown = app.accumulated;
    EXPECT_TRUE(app.OnMenuCommand(StopwatchApp::kCommandReset, false));
    EXPECT_EQ(app.accumulated, shown) << "Reset while running changes nothing";
    EXPECT_TRUE(app.running);
    PressF1();
    EXPECT_EQ(app.accumulated, 750u);
    EXPECT_EQ(Text(), "00:00.75");
    // The hours group goes with Reset.
    PressF1();
    Step(3600000);
    PressF1();
    EXPECT_EQ(Text(), "01:00:00.75");
    EXPECT_TRUE(Matches("stopwatch", "hours"));
    app.OnMenuCommand(StopwatchApp::kCommandReset, false);
    EXPECT_EQ(Text(), "00:00.00");
    EXPECT_EQ(app.accumulated, 0u);
    EXPECT_TRUE(Matches("stopwatch", "start"));
}

TEST_F(FwStopwatch, OnlyTheChangedDigitsAreDrawnAtMostEvery50Ms) {
    PressF1();
    // This pass sets the moment from which the 50 ms between updates are counted.
    app.OnIdle();
    Step(1000);
    app.OnIdle();
    ASSERT_EQ(Text(), "00:01.00");
    const std::vector<uint8_t> before = Screen();
    Step(30);
    app.OnIdle();
    EXPECT_EQ(Text(), "00:01.00") << "the next update is 50 ms after the last";
    Step(20);
    app.OnIdle();
    EXPECT_EQ(Text(), "00:01.05");
    const std::vector<uint8_t> after = Screen();
    // Only the hundredths' box differs.
    const fw::GuiRect& h = app.groupBox[StopwatchApp::kHundredths];
    int inside = 0, outside = 0;
    for (int y = 0; y < fw::kLcdHeight; ++y)
        for (int x = 0; x < fw::kLcdWidth; ++x) {
            // Four pixels share a byte, two bits each, with the leftmost in the top bits: x = 5 is
            // in byte 1 at shift 4.
            const size_t i = size_t(y * fw::kLcdStride + x / 4);
            const int shift = 6 - 2 * (x % 4);
            if (((before[i] >> shift) & 3) == ((after[i] >> shift) & 3)) continue;
            // The group boxes are relative to the client area, so the screen position is shifted
            // before the comparison.
            const int cx = x - app.client.x, cy = y - app.client.y;
            const bool in = cx >= h.x && cx < h.x + h.width && cy >= h.y && cy < h.y + h.height;
            ++(in ? inside : outside);
        }
    // Without this check a pass that drew nothing at all would also succeed.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(FwStopwatch, PrintGoesToThePrintJobAndTheFactoryMakesIt) {
    static int printed = 0;
    printed = 0;
    // The weights tell the calls apart: a total of 1 can only be a single call with currentOnly
    // true.
    fw::Readouts().createPrintJob = [](bool currentOnly) { printed += currentOnly ? 1 : 100; };
    EXPECT_TRUE(app.OnMenuCommand(StopwatchApp::kCommandPrint, false));
    EXPECT_EQ(printed, 1);
    fw::RegisterStopwatchApp();
    const fw::AppWindowClass* cls = fw::FindAppWindowClass(fw::kAppStopwatch);
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<fw::GuiWindow> w(cls->create());
    EXPECT_NE(dynamic_cast<StopwatchApp*>(w.get()), nullptr);
    // Replaces the registered class with an empty one, so it does not carry over into later tests.
    fw::RegisterAppWindow(fw::kAppStopwatch, {});
}

}  // namespace
