// The Output app's codec debug screen: the chord in and out (the monitor following), the sound menu's
// chord, its rows in order, register texts, the three recordings pushed out by newer ones, an empty slot,
// wave types the generator limits, and the AGC status lines replacing the clock lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fw/apps/output_app.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/note_marker.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "output_fixture.h"

using namespace fw;

namespace {

class FwCodecDebug : public fwtest::OutputTest {
protected:
    // The chord toggles, so this has to start from an app that is not yet on the debug screen. It
    // answers null when the app did not open, which each caller checks first.
    OutputApp* OpenDebug() {
        OutputApp* app = OpenOutput();
        if (!app) return nullptr;
        Chord(kKeyMultiply);
        return app;
    }
    // Esc held with "=", "." and the last key, as the keypad reports it.
    static void Chord(uint16_t last) {
        // Two of the keys share one parameter, the point in the high byte and the last key in the
        // low byte; the equals key travels in the next parameter.
        Post(kEventKeyChord, uint16_t(kKeyPoint << 8 | last), kKeyEquals);
        // The posted event is handled here, so the effect of the chord can be checked as soon as
        // Chord returns.
        Handle();
    }
    // Moves only the clock. Nothing is refreshed until the test calls OnIdle.
    static void Step(uint32_t ms) { Kernel().millisecondCounter += ms; }
};

TEST_F(FwCodecDebug, TheChordTogglesTheScreenAndTheMonitorFollows) {
    OutputApp* app = OpenDebug();
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->debugMode);
    EXPECT_TRUE(generator().monitor());
    // The list is in screen order, not in order of the ids: 116 to 119 stand between 103 and 104.
    EXPECT_EQ(RowIds(app->debugList), (std::vector<uint16_t>{100, 101, 102, 103, 116, 117, 118, 119, 104, 105,
                                                             106, 107, 108, 109, 110, 111, 112, 113, 114, 115}));
    // The two modes each have their own list, and only the list of the current mode exists. The
    // checks after the second chord show the reverse.
    EXPECT_EQ(app->settingsList, nullptr);
    EXPECT_EQ(KeyTexts(), (std::vector<std::u16string>{u"RW Reg", u"Control", u"Mic"}));
    EXPECT_TRUE(generator().IsChannelOn(0) && generator().IsChannelOn(1)) << "both outputs on";
    EXPECT_NEAR(generator().GetChannelFrequency(1), 4400, 1e-9) << "the NCO frequency";
    const GuiMenuItem* format = app->menu->FindItem(308);
    ASSERT_NE(format, nullptr);
    // Masking with both flags and comparing with both demands the two together: the item is of the
    // checkable kind and is checked now.
    EXPECT_EQ(format->flags & (kItemChecked | kItemCheckStyle), kItemChecked | kItemCheckStyle);
    EXPECT_EQ(app->recordRate, 44100u);
    EXPECT_EQ(app->recordBits, 16u);
    app->OnIdle();  // the first trace
    EXPECT_TRUE(Golden("output", "debug"));
    // Scrolled to the last row: the places past it are empty, and no label runs into its value.
    app->debugList->SelectItem(app->FindRow(115), true);
    Step(1000);
    app->OnIdle();  // the trace's next refresh
    EXPECT_TRUE(Golden("output", "debug-last-rows"));
    app->debugList->SelectItem(app->FindRow(100), true);

    Chord(kKeyMultiply);
    EXPECT_FALSE(app->debugMode);
    EXPECT_FALSE(generator().monitor());
    EXPECT_EQ(app->debugList, nullptr);
    EXPECT_EQ(RowIds(app->settingsList), (std::vector<uint16_t>{7, 6, 8}));
    // Sent while the mode is off, so a chord taken by mistake would switch it on and be seen.
    Chord(kKeyPlus);
    EXPECT_FALSE(app->debugMode) << "another chord is not the app's";

    // The other chord: the generator's sound menu, in either mode.
    InstallSignalGeneratorPopups();
    bool listed = false;
    // The menu runs its own modal loop inside the chord's handling, so it has to be seen and
    // closed with Esc from a step; only then does the call return.
    RunModal([] { Chord(kKeyDivide); }, {[&] {
                 listed = dynamic_cast<PopupMenuWindow*>(CurrentWindow()) != nullptr;
                 Press(kKeyEsc);
             }});
    EXPECT_TRUE(listed);
    EXPECT_EQ(CurrentWindow(), app);
    EXPECT_FALSE(app->debugMode);
}

TEST_F(FwCodecDebug, RegisterTextsAreCheckedAndAnswered) {
    OutputApp* app = OpenDebug();
    ASSERT_NE(app, nullptr);
    // Command 102 takes a register and appends the value it read; 101 takes a register and a value
    // and leaves the text as typed. Values have four hexadecimal digits, as CD05 shows, so 10000
    // is one digit too long.
    const struct {
        uint16_t command;
        const char16_t *typed, *shown;
    } cases[] = {{102, u"5", u"5 CD05"},      {102, u"50", u"ERROR"},   {102, u"zz", u"ERROR"},
                 {101, u"5 1234", u"5 1234"}, {101, u"50 1", u"ERROR"}, {101, u"5 10000", u"ERROR"}};
    for (const auto& c : cases) {
        std::u16string(c.typed).copy(app->registerText, OutputApp::kRegisterChars - 1);
        // copy() writes no terminator, so the end is set by hand; otherwise the tail of the
        // previous case's longer text would remain.
        app->registerText[std::u16string(c.typed).size()] = 0;
        app->OnMenuCommand(c.command, false);
        EXPECT_EQ(std::u16string(app->registerText), c.shown) << c.command;
        // The buffer and the row on the screen are checked separately, since the command has to
        // refresh the list as well.
        EXPECT_EQ(Shown(app, 100), c.shown) << c.command;
    }
}

TEST_F(FwCodecDebug, AFourthRecordingDeletesTheFirstAndAnEmptySlotSaysSo) {
    OutputApp* app = OpenDebug();
    ASSERT_NE(app, nullptr);
    std::u16string seen;
    // Nothing has been recorded yet, so this slot is empty and the command has to answer with a
    // message.
    RunModal([&] { app->OnMenuCommand(312, false); }, {[&] {
                 if (auto* box = dynamic_cast<MessagePopup*>(CurrentWindow())) seen = box->message.c_str();
                 Post(kEventMenuCommand, kButtonOk);
             }});
    EXPECT_EQ(seen, u"Empty file slot");

    std::vector<std::u16string> names;
    for (int i = 0; i < 4; ++i) {
        app->OnMenuCommand(310, false);
        EXPECT_TRUE(app->recording);
        EXPECT_TRUE(generator().IsRecording());
        // Slot 0 holds the newest recording while names grows from oldest to newest, so the two
        // run in opposite directions.
        names.push_back(app->recordings[0].c_str());
        Step(50);
        app->OnKeyDown(kKeyNote, 0);  // Note stops it
        EXPECT_FALSE(app->recording);
        EXPECT_FALSE(generator().IsRecording());
    }
    // If the fourth recording reused the first one's name, the check that the first file is gone
    // would prove nothing.
    EXPECT_NE(names[0], names[3]);
    EXPECT_EQ(names[0].substr(0, 8), u"DBGSound");
    auto exists = [](const std::u16string& name) { return PathExists((u"sounds\\" + name).c_str()); };
    EXPECT_FALSE(exists(names[0])) << "pushed out by the fourth";
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(exists(names[i])) << i;
    // After four recordings the slots hold names[3], names[2] and names[1], so the oldest one left
    // is in slot 2.
    EXPECT_EQ(std::u16string(app->recordings[2].c_str()), names[1]);

    app->OnMenuCommand(313, false);  // the second newest
    EXPECT_TRUE(generator().IsPlaying());
    generator().StopSound();

    // The window's end takes the three with it.
    Open(kAppHome);
    // Leaving for the home screen may only keep the window; dropping the kept windows ends it, and
    // its recordings have to go then.
    App().DropKeptWindows();
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(exists(names[i])) << i;
}

TEST_F(FwCodecDebug, WaveTypesOutsideTheGeneratorsAreHeldAsTriangle) {
    OutputApp* app = OpenDebug();
    ASSERT_NE(app, nullptr);
    // 5 and 6 are held at 3, while 1 and 0 pass through. The final 0 also shows that a held value
    // does not stick. Both channels are checked because one row sets the two together.
    const struct { int32_t type, held; } cases[] = {{1, 1}, {5, 3}, {6, 3}, {0, 0}};
    for (const auto& c : cases) {
        app->waveType = c.type;
        app->OnFormItemChanged(115);
        EXPECT_EQ(generator().GetChannelWaveform(0), c.held) << c.type;
        EXPECT_EQ(generator().GetChannelWaveform(1), c.held) << c.type;
    }
    app->debugOutput = 2;
    app->OnFormItemChanged(101);
    EXPECT_EQ(generator().route(), kRouteSpeaker);
}

TEST_F(FwCodecDebug, EnablingAgcReplacesTheClockLinesWithinOneRefresh) {
    OutputApp* app = OpenDebug();
    ASSERT_NE(app, nullptr);
    app->OnIdle();
    // "AGC Enable/Disable" has two choices: Enter toggles it.
    app->debugList->SelectItem(app->FindRow(116), true);
    Press(kKeyEnter);
    Handle();
    EXPECT_EQ(app->agcEnable, 1);
    EXPECT_FALSE(app->agcStatusOff);
    app->OnIdle();  // due at once
    EXPECT_TRUE(Golden("output", "agc"));
    // The deadline set by the refresh that just ran. At 99 ms it must not move; at exactly 100 ms
    // the refresh is due and the next deadline lies 100 ms further on.
    const uint32_t next = app->nextAgcTime;
    Step(99);
    app->OnIdle();
    EXPECT_EQ(app->nextAgcTime, next) << "not before 100 ms have passed";
    Step(1);
    app->OnIdle();
    EXPECT_EQ(app->nextAgcTime, next + 100);

    Press(kKeyEnter);
    Handle();
    // Switching off only marks the status lines as ended. They stay on the screen until the
    // trace's next refresh redraws that area, which is why the clock moves before the picture is
    // compared.
    EXPECT_TRUE(app->agcStatusOff);
    Step(200);  // the trace's next refresh
    app->OnIdle();
    EXPECT_TRUE(Golden("output", "agc-off")) << "the clock lines back at the redraw";
}

}  // namespace
