// The status bar: its date and time texts in every format, the layout that drops the date for a wide font,
// the drawn bar, the activity icon's frames and blinking, taps on its icons and the file menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fw/platform/date_time.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/status_bar.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Stands in for the rest of the device: the bar asks it for name, formats and activity, which the
// tests set as plain fields, and its calls back into the experiment are recorded here.
class Source : public StatusBarSource {
public:
    WString name{u"WayvinOstro"};
    int dateFormat = kDateMonthDayYear, timeFormat = kTime12Hour;
    bool hasGenerator = true;
    uint32_t generatorWord = 0;
    int samplingMode = 0;
    PowerCounters counters;
    int newFiles = 0;
    // One entry per save, holding the text that stood in place of the clock at that moment, so its
    // size also counts the saves.
    std::vector<std::u16string> clockWhileSaving;
    uint32_t savedAt = 0;
    // Not owned. The fixture sets it after making the bar, and SaveExperimentFromBar reads through
    // it, so it must be set before a save is chosen.
    StatusBar* bar = nullptr;

    WString DeviceName() override { return name; }
    int DateFormat() override { return dateFormat; }
    int TimeFormat() override { return timeFormat; }
    // The word is filled in even when the answer is false, so a caller has to go by the return
    // value.
    bool GeneratorState(uint32_t& word) override {
        word = generatorWord;
        return hasGenerator;
    }
    int SamplingMode() override { return samplingMode; }
    PowerCounters GetPowerCounters() override { return counters; }
    void NewExperimentFromBar() override { ++newFiles; }
    void SaveExperimentFromBar() override {
        // Taken on entry, so a test can measure how long the bar waited before it asked for the
        // save.
        savedAt = Now();
        clockWhileSaving.emplace_back(bar->overrideText.c_str());
    }
};

// Builds clock values from calendar fields, so the tests can name a date and time where the bar
// expects seconds.
uint32_t SecondsOf(int year, int month, int day, int hour, int minute, int second) {
    DateTime d;
    d.year = uint16_t(year);
    d.month = uint16_t(month);
    d.day = uint16_t(day);
    d.hour = uint16_t(hour);
    d.minute = uint16_t(minute);
    d.second = uint16_t(second);
    return d.ToSeconds();
}

// Cuts each character to one byte, which is enough for the ASCII digits, separators and AM or PM
// of these texts.
std::string Narrow(const WString& s) {
    std::string out;
    for (const char16_t* p = s.c_str(); *p; ++p) out += char(*p);
    return out;
}

// Gives each test a bar of its own across the top of the screen, fed by Source, with the kernel's
// clock set to a fixed moment so that drawn bars can be compared with stored pictures.
class FwStatusBar : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        bar = std::make_unique<StatusBar>(GuiRect{0, 0, 320, int16_t(StatusBar::GetHeight())}, source);
        source.bar = bar.get();
        Kernel().systemSeconds = SecondsOf(2026, 12, 14, 9, 41, 7);
    }
    // Undoes the setup in reverse: the bar goes first, then the disks a test may have created,
    // then the common fixture.
    void TearDown() override {
        bar.reset();
        FreeDisks();
        UiTest::TearDown();
    }
    // The pixels of the activity icon's square against the bitmap drawn alone on a blank screen.
    bool ActivityShows(uint16_t bitmap) {
        const GuiRect r = bar->iconRects[1];
        // The comparison needs the frame buffer for its own drawing, so the current screen is
        // copied first and put back before returning. The caller can go on refreshing the bar as
        // if nothing had happened.
        std::vector<uint8_t> shown(FrameBuffer(), FrameBuffer() + kLcdBytes);
        std::memset(FrameBuffer(), 0, kLcdBytes);
        GuiCanvas& screen = ScreenCanvas();
        // A clip left by earlier drawing could cut off the reference bitmap and make a correct
        // icon look wrong.
        screen.ResetClip();
        screen.DrawBitmap(bitmap, r.x, r.y, false, false, 3);
        bool same = true;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x / 4; x < (r.x + r.width) / 4; ++x)
                same = same && shown[size_t(y * kLcdStride + x)] == FrameBuffer()[y * kLcdStride + x];
        std::memcpy(FrameBuffer(), shown.data(), kLcdBytes);
        return same;
    }
    // Declared before bar, so that it also outlives the bar when the fixture is destroyed.
    Source source;
    std::unique_ptr<StatusBar> bar;
};

TEST_F(FwStatusBar, TimeTextsInBothFormats) {
    // The cases sit on the edges of the 12 hour clock: noon is 12 PM, the second before it is
    // still AM, and 13 becomes 1. A one-digit hour is padded with a space in both formats, while
    // minutes and seconds are padded with a zero.
    const struct {
        int hour, minute, second, format;
        const char* want;
    } cases[] = {
        {0, 30, 5, kTime12Hour, " 0:30:05 AM"},  // midnight's hour stays 0
        {12, 0, 0, kTime12Hour, "12:00:00 PM"}, {11, 59, 59, kTime12Hour, "11:59:59 AM"},
        {13, 5, 9, kTime12Hour, " 1:05:09 PM"}, {23, 0, 0, kTime12Hour, "11:00:00 PM"},
        {0, 30, 5, kTime24Hour, " 0:30:05"},    {23, 59, 1, kTime24Hour, "23:59:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(StatusBar::FormatTimeOf(SecondsOf(2026, 1, 2, c.hour, c.minute, c.second), c.format)), c.want)
            << c.hour << ":" << c.minute;
}

TEST_F(FwStatusBar, DateTextsStampAndDateTime) {
    // Day 7, month 3 and year 26 all differ, so two swapped parts would show in the text.
    const uint32_t t = SecondsOf(2026, 3, 7, 14, 30, 5);
    EXPECT_EQ(Narrow(StatusBar::FormatDateOf(t, kDateDayMonthYear)), "07/03/26");
    EXPECT_EQ(Narrow(StatusBar::FormatDateOf(t, kDateMonthDayYear)), "03/07/26");
    EXPECT_EQ(Narrow(StatusBar::FormatDateOf(t, kDateYearMonthDay)), "26/03/07");

    Kernel().systemSeconds = t;
    // The stamp takes no argument and reads the kernel's clock. It runs month, day, four-digit
    // year, hour, minute and second, then 000, and it ignores the source's formats.
    EXPECT_EQ(Narrow(StatusBar::FormatTimeStamp()), "03072026143005000");
    source.dateFormat = kDateDayMonthYear;
    EXPECT_EQ(Narrow(bar->FormatDate()), "07/03/26");
    EXPECT_EQ(Narrow(bar->FormatTime()), " 2:30:05 PM");
    // 34200 seconds are nine and a half hours, which takes 14:30:05 to 0:00:05 on the following
    // day. The half second does not show.
    EXPECT_EQ(Narrow(bar->FormatDateTime(t, 34200.5f)), "08/03/26  0:00:05 AM") << "offset into the next day";
    source.timeFormat = kTime24Hour;
    EXPECT_EQ(Narrow(bar->FormatDateTime(t, 0.0f)), "07/03/26 14:30:05");
    // An offset this large fits no integer count of seconds, so the low end must come out as the
    // earliest time instead of a chance value. For the high end only some text is required.
    EXPECT_EQ(Narrow(bar->FormatDateTime(t, -1e30f)), "01/01/00  0:00:00") << "an offset from a broken run";
    EXPECT_FALSE(bar->FormatDateTime(t, 1e30f).IsEmpty());
}

TEST_F(FwStatusBar, WideFontDropsTheDateButKeepsTheClock) {
    // The system font leaves the device name its room beside the clock and the date.
    bar->Relayout();
    EXPECT_EQ(bar->mode, kBarClockAndDate);
    EXPECT_GE(bar->titleRect.width, ScreenCanvas().TextWidth(u"WayvinOstro"));
    const GuiRect withDate = bar->clockRect;
    // The title starts two pixels after the clock and its width shrinks by what the clock takes,
    // so its right edge is at 246 whatever the clock's width.
    EXPECT_EQ(bar->titleRect.x, withDate.x + withDate.width + 2);
    EXPECT_EQ(bar->titleRect.width, 244 - withDate.width - withDate.x);
    EXPECT_EQ(bar->iconRects[3].x, 302);
    EXPECT_EQ(bar->iconRects[3].y, bar->rect.height / 2 - 7);

    GuiCanvas& screen = ScreenCanvas();
    // The bar measures with the font selected on the screen canvas, so choosing a wider one and
    // laying out again is all it takes to change the mode.
    screen.SelectFont(2);
    bar->Relayout();
    EXPECT_EQ(bar->mode, kBarClockOnly);
    EXPECT_EQ(bar->rect.height, screen.GetFontHeight() + 1);
    EXPECT_EQ(bar->clockRect.width, screen.TextWidth(u"12:00:00 AM")) << "measured from the time alone";
    // The screen canvas is shared, so the font is put back for whatever draws next.
    screen.SelectFont(1);
}

// Compares three looks with stored pictures: the full bar, one with a title of its own and another
// date format, and the debug display.
TEST_F(FwStatusBar, BarShowsClockDateAndDeviceName) {
    ASSERT_TRUE(CreateRamDisk());
    RamDisk()->Format();
    FileStream f;
    ASSERT_TRUE(f.Create(u"\\\\__ram\\fill", 0, 0, true));
    // Static keeps the 32 KB block off the stack. Written 100 times it makes 3,276,800 bytes,
    // which gives the memory gauge something to show.
    static const uint8_t block[0x8000] = {};
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(f.Write(block, sizeof block)) << i;
    f.Close();
    Kernel().battery.chargeState = 1;
    bar->Draw();
    EXPECT_TRUE(ScreenMatches("status-bar", 0, bar->rect.height)) << "mains icon, memory gauge, name";

    bar->SetTitle(WString(u"Pendulum"));
    source.dateFormat = kDateYearMonthDay;
    Kernel().battery.chargeState = 0;
    bar->Draw();
    EXPECT_TRUE(ScreenMatches("status-bar-title", 0, bar->rect.height));

    // The debug display is chosen by setting the mode directly, and the counters have to be in the
    // source before the bar is drawn.
    bar->mode = kBarDebug;
    source.counters = {12, 40, 3600, true};
    bar->Draw();
    EXPECT_TRUE(ScreenMatches("status-bar-debug", 0, bar->rect.height));
}

// Under a popup the clock goes on, and nothing else of the bar is drawn; a popup over the clock keeps it.
TEST_F(FwStatusBar, TheClockGoesOnUnderAPopupThatLeavesItFree) {
    bar->Draw();
    // The screen as drawn at 9:41:07 is the reference for the comparisons below, and it is put
    // back before each case.
    const std::vector<uint8_t> before(FrameBuffer(), FrameBuffer() + kLcdBytes);
    fwtest::RecordingWindow popup;
    popup.modal = 1;
    popup.visible = 1;
    CurrentWindow() = &popup;
    // Compares whole bytes of four pixels: the start is rounded down and the end up, so a range
    // ending at 61 is checked through pixel 63.
    const auto rowsDiffer = [&](int x0, int x1) {
        for (int y = 0; y < bar->rect.height; ++y)
            for (int x = x0 / 4; x < (x1 + 3) / 4; ++x)
                if (before[size_t(y * kLcdStride + x)] != FrameBuffer()[y * kLcdStride + x]) return true;
        return false;
    };
    const GuiRect clock = bar->clockRect;
    const struct {
        const char* name;
        GuiRect rect;
        bool ticks;
    } cases[] = {
        {"a box below the bar", {20, 40, 280, 120}, true},
        {"a menu over the memory icon", {250, 2, 60, 80}, true},
        {"a box over the clock", {0, 4, 200, 100}, false},
    };
    for (const auto& c : cases) {
        std::memcpy(FrameBuffer(), before.data(), kLcdBytes);
        popup.rect = c.rect;
        bar->activityIcon = 1080;  // whatever changed beside the clock stays as drawn
        // One second later than the reference, so a clock that is redrawn differs from it in its
        // last digit.
        Kernel().systemSeconds = SecondsOf(2026, 12, 14, 9, 41, 8);
        bar->Refresh(0);
        EXPECT_EQ(rowsDiffer(clock.x, clock.x + clock.width), c.ticks) << c.name;
        // The 3 makes up for rounding the start down: the first byte compared then lies wholly to
        // the right of the clock, and its ticking cannot count as a change here.
        EXPECT_FALSE(rowsDiffer(clock.x + clock.width + 3, kLcdWidth)) << c.name << ": the rest of the bar";
        // The icon and the time go back to what the reference shows, so the next case starts from
        // the same state.
        bar->activityIcon = 0;
        Kernel().systemSeconds = SecondsOf(2026, 12, 14, 9, 41, 7);
    }
    // The clock drawn under the popup is the one the bar draws whole.
    popup.rect = cases[0].rect;
    Kernel().systemSeconds = SecondsOf(2026, 12, 14, 9, 41, 8);
    bar->Refresh(0);
    const std::vector<uint8_t> underPopup(FrameBuffer(), FrameBuffer() + kLcdBytes);
    // Ends the popup's turn so that the bar is drawn whole, and keeps the current window from
    // pointing at a local object once the test returns.
    CurrentWindow() = nullptr;
    bar->Draw();
    EXPECT_EQ(std::memcmp(underPopup.data(), FrameBuffer(), size_t(bar->rect.height * kLcdStride)), 0);
}

TEST_F(FwStatusBar, SamplingAnimatesThroughEightFrames) {
    source.samplingMode = 1;
    std::vector<uint16_t> frames;
    // The bar starts without an icon, and the first refresh already gives 1101. After 1107 the
    // series wraps to 1100, so the ninth frame repeats the first.
    for (int i = 0; i < 9; ++i) {
        bar->Refresh(1);
        frames.push_back(bar->activityIcon);
        EXPECT_TRUE(ActivityShows(bar->activityIcon)) << i;
    }
    EXPECT_EQ(frames, (std::vector<uint16_t>{1101, 1102, 1103, 1104, 1105, 1106, 1107, 1100, 1101}));
    // The generator now runs too, yet the series goes on from 1101 to 1102. The same word and mode
    // starting from no icon give 1081 in the next test, so the result depends on the icon already
    // shown.
    source.generatorWord = 0x1;
    bar->Refresh(1);
    EXPECT_EQ(bar->activityIcon, 1102) << "the icon shown stays while something is active";
    source.generatorWord = 0;
    source.samplingMode = 0;
    bar->Refresh(1);
    EXPECT_EQ(bar->activityIcon, 0);
}

TEST_F(FwStatusBar, OtherActivitiesBlink) {
    // The order of precedence shows in the pairs: with the high bit set the icon is 1080 even
    // while sampling, without it a generator and sampling mode 1 together give 1081, and with the
    // word 0 sampling mode 3 gives 1059.
    const struct {
        uint32_t word;
        int mode;
        uint16_t icon;
    } cases[] = {{0x80000002u, 0, 1080}, {0x80000003u, 1, 1080}, {0x1, 1, 1081}, {0x2, 2, 1007}, {0, 3, 1059}};
    for (const auto& c : cases) {
        // An icon already shown influences the choice, so each case has to start from none.
        bar->activityIcon = 0;
        source.generatorWord = c.word;
        source.samplingMode = c.mode;
        std::vector<bool> visible;
        for (int i = 0; i < 8; ++i) {
            bar->Refresh(1);
            // The field holds the icon through the blank phase as well; only what is drawn
            // changes, to bitmap 1055.
            EXPECT_EQ(bar->activityIcon, c.icon) << c.word;
            visible.push_back(ActivityShows(c.icon));
            if (!visible.back()) {
                EXPECT_TRUE(ActivityShows(1055)) << "the blank phase";
            }
        }
        // Read as a cycle this is four refreshes on and four off, entered one step in. Eight
        // refreshes complete the cycle, so the next case meets the same phase.
        EXPECT_EQ(visible, (std::vector<bool>{true, true, true, false, false, false, false, true})) << c.icon;
    }
    bar->activityIcon = 1081;
    // GeneratorState now returns false, and the bar leaves the icon alone even though the word is
    // 0.
    source.hasGenerator = false;
    source.generatorWord = 0;
    bar->Refresh(1);
    EXPECT_EQ(bar->activityIcon, 1081) << "without a generator nothing changes";
}

TEST_F(FwStatusBar, TapsOnTheIcons) {
    const int y = bar->iconRects[0].y + 4;
    // The start/stop icon posts a key down and up like the real key, while the others post a
    // command. At x 100, left of the icons, the same command is posted as at 305, but the tap is
    // reported as not handled.
    const struct {
        int x;
        bool handled;
        std::vector<GuiEvent> posted;
    } cases[] = {
        {250, true, {{kEventMenuCommand, 0xFFEE, 0}}},
        {270, true, {{kEventKeyDown, kKeyStartStop, 0}, {kEventKeyUp, kKeyStartStop, 0}}},
        {305, true, {{kEventMenuCommand, 0xFFF5, 0}}},
        {100, false, {{kEventMenuCommand, 0xFFF5, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bar->OnPointerDown(c.x, y), c.handled) << c.x;
        // Draining after each tap empties the queue, so the next case sees only its own events.
        EXPECT_EQ(Drain(), c.posted) << c.x;
    }
    ShowBase();
    EXPECT_TRUE(bar->HitTest(10, 2));
    EXPECT_FALSE(bar->HitTest(10, bar->rect.height));
    // The hit test looks at the current window, so making the base window modal is enough to act
    // as a popup.
    base.modal = 1;
    EXPECT_FALSE(bar->HitTest(10, 2)) << "not while a popup is up";
    base.modal = 0;
}

// The rows act in different ways: the first posts a command, while the second and third call the
// source directly.
TEST_F(FwStatusBar, FileMenuRows) {
    ShowBase();
    const int x = bar->iconRects[2].x + 4, y = bar->iconRects[2].y + 4;
    // Rows are numbered: the digits 1..3 choose them.
    host.onIdle = [] {
        Post(kEventCharacter, u'1');
        return false;
    };
    // The menu runs inside this call, which returns only after a row is chosen. The digit
    // therefore has to be prepared in host.onIdle beforehand.
    bar->OnPointerDown(x, y);
    const std::vector<GuiEvent> posted = Drain();
    // Searches the queue for the command and does not compare it whole, so other events around it
    // do no harm.
    EXPECT_NE(std::find(posted.begin(), posted.end(), GuiEvent{kEventMenuCommand, 0xFFF8, 0}), posted.end())
        << "Data Files";

    host.onIdle = [] {
        Post(kEventCharacter, u'2');
        return false;
    };
    bar->OnPointerDown(x, y);
    EXPECT_EQ(source.newFiles, 1);

    host.onIdle = [] {
        Post(kEventCharacter, u'3');
        return false;
    };
    const uint32_t start = Now();
    bar->OnPointerDown(x, y);
    // Stops here if no save was made, since the next line reads the first entry.
    ASSERT_EQ(source.clockWhileSaving.size(), 1u);
    EXPECT_EQ(source.clockWhileSaving[0], u"Saving...");
    EXPECT_GE(source.savedAt - start, 700u) << "a pause of 750 ms; the tick moves in the timer's 100 ms steps";
    // The message is cleared once the save is done, so the clock shows the time again.
    EXPECT_TRUE(bar->overrideText.IsEmpty());
}

}  // namespace
