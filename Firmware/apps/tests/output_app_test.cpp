// The Output app over the signal generator: the rows and soft keys of each route and their swap at the
// next repaint, the internal speaker's frequency floor, the DC voltage row, refused values shown as held,
// the step key and its commands, the one-shot key, edge navigation, the audio dialog's volume taken on
// return, the Graph key, and the state record (bytes, round trip, damaged records).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/output_app.h"
#include "fw/apps/settings.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/kernel.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/form_list.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/settings.h"
#include "output_fixture.h"
#include "record_io.h"

using namespace fw;

namespace {

using Steps = std::vector<std::function<void()>>;

// Drives the Output app through its own handlers and compares two sides: what the signal generator
// then holds and what the form and soft keys show. Most edits go through Commit, which writes the
// app's working field and then reports the row as changed, so a refused value has to be read back
// from the generator to pass. Row swaps wait for a repaint, so Handle must run before the new rows
// are looked up. The record tests save one app, compare the bytes with HandBuilt's, and load them
// into a second app created on the same generator.
class FwOutputApp : public fwtest::OutputTest {};

TEST_F(FwOutputApp, PowerAmplifierSwapsInItsRowsAndKeysAtTheNextRepaint) {
    OutputApp* app = OpenOutput();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(RowIds(app->settingsList), (std::vector<uint16_t>{7, 6, 8}));
    EXPECT_EQ(RowIds(app->channelLists[0]), (std::vector<uint16_t>{102, 103, 104}));
    EXPECT_EQ(RowIds(app->channelLists[1]), (std::vector<uint16_t>{202, 203, 204}));
    EXPECT_EQ(KeyTexts(), (std::vector<std::u16string>{u"On", u"1", u"On", u"1"}));
    EXPECT_EQ(Shown(app, 103), u"440.0");
    EXPECT_TRUE(Golden("output", "audio"));

    // "Power Amplifier" chosen from the device list: the rows change at the repaint that follows.
    RunModal(
        [] {
            // Enter on the route row opens the device list on the current route, 0. Three steps
            // down from there reach kRouteAmplifier, which is 3.
            Press(kKeyEnter);
            Handle();
        },
        {[] {
            for (int i = 0; i < 3; ++i) Press(kKeyDown);
            Press(kKeyEnter);
        }});
    EXPECT_EQ(generator().route(), kRouteAmplifier);
    EXPECT_EQ(Settings().audioRoute, kRouteAmplifier);
    // The generator and the stored setting have changed by now, but the form has not. The rows and
    // keys checked below exist after this repaint.
    Handle();
    EXPECT_EQ(app->channelLists[0], nullptr);
    EXPECT_EQ(RowIds(app->settingsList), (std::vector<uint16_t>{7, 2, 9, 10, 15, 3, 12, 13}));
    EXPECT_EQ(KeyTexts(), (std::vector<std::u16string>{u"On", u"", u"Graph"})) << "no step for the device row";
    EXPECT_EQ(app->settingsList->GetSelectedId(), 7) << "the selected row stays";
    EXPECT_EQ(app->focusId, OutputApp::kSettingsListId);
    EXPECT_TRUE(Golden("output", "amplifier"));

    Commit(app, app->route, int32_t(kRouteHeadphones), OutputApp::kRowRoute);
    Handle();
    EXPECT_EQ(RowIds(app->channelLists[1]), (std::vector<uint16_t>{202, 203, 204})) << "both channels back";
    EXPECT_EQ(KeyTexts().size(), 4u);
}

TEST_F(FwOutputApp, TheInternalSpeakerAcceptsNoFrequencyBelow250Hz) {
    // 100 Hz is legal on the headphones, whose minimum is 60, and lies below the speaker's 250.
    // The route change therefore has to raise a value that was accepted earlier.
    generator().SetChannelFrequency(0, 100);
    OutputApp* app = OpenOutput();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->FindRow(103)->minimum, 60);
    Commit(app, app->route, int32_t(kRouteSpeaker), OutputApp::kRowRoute);
    // Read with no Handle in between: the new minimum, the raised frequency and the mono row are
    // in place as soon as the commit returns, unlike a swap of rows.
    EXPECT_EQ(app->FindRow(103)->minimum, 250);
    EXPECT_EQ(Shown(app, 103), u"250.0") << "raised to what the generator holds";
    EXPECT_EQ(Shown(app, OutputApp::kRowMono), u"Mono") << "the internal speaker is mono";
    EXPECT_EQ(Settings().audioMono, 1);

    // A value the generator adjusts shows as held, for every kind of channel row.
    const struct {
        uint16_t row;
        double asked, held;
        std::u16string shown;
    } cases[] = {{103, 120, 250, u"250.0"}, {103, 440.74, 440.7, u"440.7"}, {204, 500, 360, u"360"}};
    // 120 is lifted to the speaker's floor of 250, 440.74 is rounded to a tenth, 440.7, and a
    // phase of 500 stops at 360.
    for (const auto& c : cases) {
        // Commit deduces one type from both the field and the value, so the double frequency and
        // the int32_t phase need separate calls, the second with a cast. The casts in the other
        // tests have the same reason.
        if (c.row == 103)
            Commit(app, app->channels[0].frequency, c.asked, c.row);
        else
            Commit(app, app->channels[1].phase, int32_t(c.asked), c.row);
        const double held = c.row == 103 ? generator().GetChannelFrequency(0) : generator().GetChannelPhase(1);
        // Compared with a tolerance because 440.7 has no exact double, so the held value may
        // differ in its last bits.
        EXPECT_NEAR(held, c.held, 1e-9) << c.asked;
        EXPECT_EQ(Shown(app, c.row), c.shown) << c.asked;
    }
    EXPECT_TRUE(app->modified);
}

TEST_F(FwOutputApp, DcVoltageShowsOneVoltageRowFromMinus10To10) {
    OutputApp* app = OpenOutput(kRouteAmplifier);
    ASSERT_NE(app, nullptr);
    // Waveform 4 is the DC voltage. The frequency, offset and other rows leave the form at the
    // repaint, and the amplitude row stays under a new label and range.
    Commit(app, app->amp.waveform, int32_t(4), OutputApp::kRowAmpWaveform);
    Handle();
    EXPECT_EQ(RowIds(app->settingsList), (std::vector<uint16_t>{7, 2, 9}));
    FormItem* voltage = app->FindRow(OutputApp::kRowAmplitude);
    ASSERT_NE(voltage, nullptr);
    EXPECT_EQ(std::u16string(voltage->label.c_str()), u"Voltage (V)");
    EXPECT_EQ(voltage->minimum, -10);
    EXPECT_EQ(voltage->maximum, 10);
    Commit(app, app->amp.amplitude, -7.5, OutputApp::kRowAmplitude);
    EXPECT_EQ(generator().amplifierAmplitude(), -7.5);
    Commit(app, app->amp.amplitude, -12.0, OutputApp::kRowAmplitude);
    // Commit wrote -12 into this field first, so finding -7.5 here proves that the handler copied
    // the generator's value back over the refused one.
    EXPECT_EQ(app->amp.amplitude, -7.5) << "refused: the row shows the held value";
    EXPECT_EQ(Shown(app, OutputApp::kRowAmplitude), u"-7.50");
}

TEST_F(FwOutputApp, TheStepKeyShowsTheStepAndOffersWideStepsForFrequencyRowsOnly) {
    OutputApp* app = OpenOutput();
    ASSERT_NE(app, nullptr);
    // The ids follow the order of the steps and not their numbers: 108 asks for a custom step, 102
    // is 0.1, and 107, 105 and 106 are 2, 10 and 100. The right channel's ids are the same plus
    // 100.
    EXPECT_EQ(SubmenuIds(app->menu, 110), (std::vector<uint16_t>{108, 102, 103, 104, 107, 105, 106}));
    EXPECT_EQ(SubmenuIds(app->menu, 210), (std::vector<uint16_t>{208, 202, 203, 204, 207, 205, 206, 12345}))
        << "the right channel's menu ends in Print";
    EXPECT_EQ(app->menu->FindItem(110)->icon, 1115);

    app->OnMenuCommand(205, false);  // 10 for the right channel
    EXPECT_EQ(app->channels[1].step, 10);
    EXPECT_EQ(app->channels[1].stepChosen, 1);
    // The row takes the new step within the command, with no repaint needed before it is read.
    EXPECT_EQ(app->FindRow(203)->step, 10);
    EXPECT_EQ(app->FindRow(203)->multiplicative, 1);
    EXPECT_EQ(KeyTexts()[3], u"10");
    EXPECT_EQ(app->focusId, 200) << "the channel's list takes the focus";

    // On the amplifier the focused row decides: number rows step, frequency rows also 2, 10, 100.
    Commit(app, app->route, int32_t(kRouteAmplifier), OutputApp::kRowRoute);
    Handle();
    const struct {
        uint16_t row;
        std::vector<uint16_t> items;
        std::u16string text;
        uint16_t icon;
    } rows[] = {{OutputApp::kRowAmplitude, {108, 102, 103, 104}, u"0.5", 1057},
                {OutputApp::kRowAmpFrequency, {108, 102, 103, 104, 107, 105, 106}, u"1", 1115},
                {OutputApp::kRowRepeatMode, {}, u"", 0}};
    // The icon follows the list of steps: 1115 where the wide steps are offered, 1057 where they
    // are not, and 0 where the submenu is empty.
    for (const auto& r : rows) {
        app->settingsList->SelectItem(app->FindRow(r.row), false);
        // Called by hand after the selection, since this handler is what refits the step submenu,
        // the key's text and its icon to the selected row.
        app->OnFormSelectionChanged(r.row);
        EXPECT_EQ(SubmenuIds(app->menu, 110), r.items) << r.row;
        EXPECT_EQ(KeyTexts()[1], r.text) << r.row;
        EXPECT_EQ(app->menu->FindItem(110)->icon, r.icon) << r.row;
    }
    // The loop ended on the repeat mode row, so the command finds no row that has a step. It must
    // not fall through to the frequency step, which stays 1.
    app->OnMenuCommand(102, false);
    EXPECT_EQ(app->frequencyStep, 1) << "no step for the repeat mode row";
}

// Three decimals are kept: 0.125 stays whole, while 0.0004 rounds down to 0. Zeros are trimmed
// after the point alone, so 1 loses its point but 10 and 100 keep their zeros.
TEST_F(FwOutputApp, FormatStepTrimsZerosAndThePoint) {
    const struct {
        double step;
        std::u16string text;
    } cases[] = {{0.5, u"0.5"}, {1, u"1"},      {100, u"100"}, {0.125, u"0.125"},
                 {2.5, u"2.5"}, {0.0004, u"0"}, {10, u"10"}};
    for (const auto& c : cases) EXPECT_EQ(std::u16string(OutputApp::FormatStep(c.step).c_str()), c.text) << c.step;
}

TEST_F(FwOutputApp, ACustomStepOfZeroOrCancelKeepsTheStep) {
    OutputApp* app = OpenOutput();
    ASSERT_NE(app, nullptr);
    // Builds a step that runs while the number popup is the current window: it replaces the
    // editor's text and posts OK, which ends the modal loop. The closure keeps just the pointer,
    // so pass string literals.
    auto type = [](const char16_t* text) {
        return [text] {
            auto* popup = dynamic_cast<NumberInputPopup*>(CurrentWindow());
            ASSERT_NE(popup, nullptr);
            popup->editor->SetText(text);
            Post(kEventMenuCommand, kButtonOk);
        };
    };
    RunModal([&] { app->OnMenuCommand(108, false); }, {type(u"0")});
    EXPECT_EQ(app->channels[0].step, 1);
    RunModal([&] { app->OnMenuCommand(108, false); }, {[] { Post(kEventMenuCommand, kButtonCancel); }});
    EXPECT_EQ(app->channels[0].step, 1);
    // Neither the refused 0 nor the cancel may mark the step as chosen, because this flag is saved
    // in the record beside the step.
    EXPECT_EQ(app->channels[0].stepChosen, 0);
    // The same command with a usable number, to show that the two cases above kept the step
    // because of their input and not because the command did nothing.
    RunModal([&] { app->OnMenuCommand(108, false); }, {type(u"2.5")});
    EXPECT_EQ(app->channels[0].step, 2.5);
    EXPECT_EQ(KeyTexts()[1], u"2.5");
}

TEST_F(FwOutputApp, TheOneShotKeyReturnsToNormalWhenTheShotEnds) {
    OutputApp* app = OpenOutput(kRouteAmplifier);
    ASSERT_NE(app, nullptr);
    // Repeat mode 1 is the single shot. The On key then has to follow the generator's output
    // instead of staying down until it is pressed again.
    Commit(app, app->amp.repeatMode, int32_t(1), OutputApp::kRowRepeatMode);
    Handle();
    app->OnMenuCommand(OutputApp::kCommandOn, false);
    EXPECT_TRUE(generator().outputOn());
    EXPECT_TRUE(Pressed(app, OutputApp::kCommandOn));
    app->OnIdle();
    EXPECT_TRUE(Pressed(app, OutputApp::kCommandOn)) << "still running";
    // Switching the output off behind the app's back imitates the end of the shot. The app learns
    // of it at its next OnIdle, which releases the key and clears oneShotRunning.
    generator().SetAmplifierOutputOn(false);  // the shot has ended
    app->OnIdle();
    EXPECT_FALSE(Pressed(app, OutputApp::kCommandOn));
    EXPECT_EQ(app->oneShotRunning, 0);

    // On an audio route the keys switch their channels.
    Commit(app, app->route, int32_t(kRouteHeadphones), OutputApp::kRowRoute);
    Handle();
    // 201 is the right channel's On key, which toggles: the first command switches channel 1 on
    // and leaves channel 0 alone, the second switches it off.
    app->OnMenuCommand(201, false);
    EXPECT_TRUE(generator().IsChannelOn(1));
    EXPECT_FALSE(generator().IsChannelOn(0));
    EXPECT_TRUE(Pressed(app, 201));
    app->OnMenuCommand(201, false);
    EXPECT_FALSE(generator().IsChannelOn(1));
}

TEST_F(FwOutputApp, EdgesMoveBetweenTheSettingsAndTheChannelLists) {
    OutputApp* app = OpenOutput();
    ASSERT_NE(app, nullptr);
    const struct {
        uint16_t key;
        uint16_t focus;
        // Starts on row 7 of the list 7, 6, 8. Down past 8 enters the left channel at its first
        // row, and Up past 7 enters it at its last, 104. Right keeps the position: 103 goes to
        // 203, then to 6, each the second row of its list, although the settings list was left on
        // 8.
        uint16_t selected;
    } moves[] = {
        {kKeyDown, 5, 6},      {kKeyDown, 5, 8},  {kKeyDown, 100, 102}, {kKeyDown, 100, 103},
        {kKeyRight, 200, 203}, {kKeyRight, 5, 6}, {kKeyUp, 5, 7},       {kKeyUp, 100, 104},
    };
    for (const auto& m : moves) {
        Press(m.key);
        Handle();
        EXPECT_EQ(app->focusId, m.focus) << m.key;
        auto* list = dynamic_cast<FormList*>(app->children.FindById(app->focusId));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetSelectedId(), m.selected) << m.key;
    }
}

TEST_F(FwOutputApp, AVolumeSetInTheAudioDialogIsAppliedOnReturn) {
    OutputApp* app = OpenOutput();
    ASSERT_NE(app, nullptr);
    Commit(app, app->channels[0].waveform, int32_t(1), 102);  // a changed app is kept while away
    RegisterSettingsApp();
    Open(kAppSettings);
    // The audio dialog's volume row (3), two steps up, OK.
    RunModal(
        [] {
            Post(kEventMenuCommand, kSettingsSetAudio);
            Handle();
        },
        {[] {
             // Each step runs against the window then on top: this one opens the volume row's list
             // from the dialog, the next picks in that list, and the last confirms the dialog.
             auto* list = dynamic_cast<FormDialog*>(CurrentWindow())->list;
             list->SelectRow(3, true);
             Press(kKeyEnter);
         },
         [] {
             // Down moves to higher volumes in this list, so two presses take the fixture's 5 to
             // 7.
             Press(kKeyDown);
             Press(kKeyDown);
             Press(kKeyEnter);
         },
         [] { Post(kEventMenuCommand, kButtonOk); }});
    EXPECT_EQ(Settings().outputVolume, 7);
    generator().SetVolume(2);  // anything since: the app's row decides again
    Open(kAppOutput);
    ASSERT_EQ(CurrentWindow(), app) << "the kept window";
    // Settings holds 7 and the generator 2 at this point. Showing 7 means that the returning app
    // read the setting, and the check below that it also passed it on to the generator.
    EXPECT_EQ(Shown(app, OutputApp::kRowVolume), u"7/10");
    EXPECT_EQ(generator().volume(), 7);
}

TEST_F(FwOutputApp, TheGraphKeyOpensTheGraphWithItsAmplifierPanelCommand) {
    OutputApp* app = OpenOutput(kRouteAmplifier);
    ASSERT_NE(app, nullptr);
    app->OnMenuCommand(OutputApp::kCommandGraph, false);
    Handle();
    ASSERT_EQ(ShownStandIn(), kAppGraph);
    auto* graph = dynamic_cast<fwtest::StandInApp*>(CurrentWindow());
    EXPECT_EQ(graph->menuCommands, (std::vector<uint16_t>{OutputApp::kGraphAmplifierPanel}));
}

TEST_F(FwOutputApp, LeavingSwitchesEveryOutputOffAndDeletesTheRecordings) {
    OutputApp* app = OpenOutput();
    ASSERT_NE(app, nullptr);
    app->OnMenuCommand(101, false);
    EXPECT_TRUE(generator().IsChannelOn(0));
    // The app holds the bare file name; the file itself lies in the sounds folder. Both are set up
    // by hand, so no recording has to be made.
    app->recordings[0] = u"DBGSoundX";
    FileStream f;
    ASSERT_TRUE(f.Create(u"sounds\\DBGSoundX", 100, 100, true));
    f.Close(false);
    Open(kAppHome);
    // An app that was left may be kept alive for its return. Dropping the kept windows makes sure
    // that this one is really closed before the outputs and the file are checked.
    App().DropKeptWindows();
    EXPECT_FALSE(generator().IsChannelOn(0));
    EXPECT_FALSE(PathExists(u"sounds\\DBGSoundX"));
}

// ---------------------------------------------------------------- the state record

std::vector<uint8_t> Bytes(RecordSink& sink) { return fwtest::StoreBytes(sink.GetStore()); }

// The record as written by hand through the tagged writer.
struct HandBuilt {
    int32_t volume, route, mono;
    struct {
        int32_t waveform;
        double frequency;
        int32_t phase;
        double step;
        bool chosen;
    } ch[2];
    double amplitude, frequency, offset, period;
    int32_t units, polarity, repeat, waveform;
    double amplitudeStep, offsetStep, frequencyStep;
    bool frequencyChosen;
    double periodStep;
    bool periodChosen;

    // With data false the nested records are still written, but empty, which is the form a
    // headers-only save must have.
    std::vector<uint8_t> Build(bool data = true) const {
        RecordSink sink;
        // The child record is filled completely before it is nested under its tag in the parent.
        // Tag 0 holds the settings, 1 and 2 the channels, 3 the amplifier.
        auto nest = [&](int16_t tag, auto write) {
            RecordSink child;
            if (data) write(*child.GetStore());
            sink.WriteNested(tag, child);
        };
        nest(0, [&](FirmwareTaggedFile& c) {
            c.WriteLong(0, volume);
            c.WriteLong(1, route);
            c.WriteLong(2, mono);
        });
        for (int i = 0; i < 2; ++i)
            nest(int16_t(1 + i), [&](FirmwareTaggedFile& c) {
                c.WriteLong(0, ch[i].waveform);
                c.WriteDouble(1, ch[i].frequency);
                c.WriteLong(2, ch[i].phase);
                c.WriteDouble(3, ch[i].step);
                c.WriteBool(4, ch[i].chosen);
            });
        // The tags are deliberately out of numeric order here (0, 2, 1, 3, 4, 6, 5, and 12 before
        // 11), and the choices use WriteInt where the other records use WriteLong. The result is
        // compared byte for byte, so keep both when editing.
        nest(3, [&](FirmwareTaggedFile& c) {
            c.WriteDouble(0, amplitude);
            c.WriteDouble(2, frequency);
            c.WriteDouble(1, offset);
            c.WriteDouble(3, period);
            c.WriteInt(4, units);
            c.WriteInt(6, polarity);
            c.WriteInt(5, repeat);
            c.WriteInt(7, waveform);
            c.WriteDouble(8, amplitudeStep);
            c.WriteDouble(9, offsetStep);
            c.WriteDouble(10, frequencyStep);
            c.WriteBool(12, frequencyChosen);
            c.WriteDouble(11, periodStep);
            c.WriteBool(13, periodChosen);
        });
        return Bytes(sink);
    }
};

TEST_F(FwOutputApp, RecordBytesEqualAHandBuiltRecordAndAFractionalFrequencyRoundTrips) {
    OutputApp* app = OpenOutput();
    ASSERT_NE(app, nullptr);
    Commit(app, app->channels[0].frequency, 440.7, 103);
    Commit(app, app->channels[1].waveform, int32_t(2), 202);
    Commit(app, app->channels[1].phase, int32_t(-45), 204);
    app->OnMenuCommand(207, false);  // step 2 on the right
    Commit(app, app->volume, int32_t(9), OutputApp::kRowVolume);

    RecordSink sink;
    EXPECT_EQ(app->SaveState(sink), 0);
    EXPECT_FALSE(app->modified);
    const std::vector<uint8_t> saved = Bytes(sink);
    // The values follow HandBuilt's field order. Those not committed above are the defaults:
    // amplitude 5, frequency 10, period 2, number steps 0.5. The right channel's step counts as
    // chosen because it came from a menu command.
    HandBuilt want{9,   0,    0,   {{0, 440.7, 0, 1.0, false}, {2, 440.0, -45, 2.0, true}},
                   5.0, 10.0, 0.0, 2.0,
                   0,   0,    0,   0,
                   0.5, 0.5,  1.0, false,
                   1.0, false};
    EXPECT_EQ(saved, want.Build());
    KeepSeed(saved, "audio");

    SetHeadersOnlySave(true);
    RecordSink headers;
    EXPECT_EQ(app->SaveState(headers), 0);
    // The switch must be off again before another save, which would otherwise be written without
    // its values.
    SetHeadersOnlySave(false);
    EXPECT_EQ(Bytes(headers), want.Build(false)) << "markers and empty records only";

    // Opened again on a generator that holds other values.
    generator().SetChannelFrequency(0, 1000);
    generator().SetChannelPhase(1, 0);
    generator().SetVolume(1);
    fwtest::RecordReader reader(saved);
    OutputApp reopened;
    ASSERT_TRUE(reopened.Create(AppClientRect(), false));
    EXPECT_EQ(reopened.LoadState(reader.sink), 0);
    EXPECT_NEAR(generator().GetChannelFrequency(0), 440.7, 1e-9) << "the tenth of a hertz is kept";
    EXPECT_EQ(generator().GetChannelWaveform(1), 2);
    EXPECT_EQ(generator().GetChannelPhase(1), -45);
    EXPECT_EQ(generator().volume(), 9);
    EXPECT_EQ(reopened.channels[1].step, 2);
    EXPECT_EQ(reopened.channels[1].stepChosen, 1);
    EXPECT_EQ(Shown(&reopened, 103), u"440.7");
    EXPECT_TRUE(reopened.saveState);
    // LoadState changes many values, yet loading is not an edit: the app comes back unmodified.
    EXPECT_FALSE(reopened.modified);
}

TEST_F(FwOutputApp, TheAmplifierRecordRoundTripsInItsOrder) {
    OutputApp* app = OpenOutput(kRouteAmplifier);
    ASSERT_NE(app, nullptr);
    Commit(app, app->amp.periodUnits, int32_t(1), OutputApp::kRowPeriodUnits);
    Commit(app, app->amp.period, 0.25, OutputApp::kRowPeriod);
    Commit(app, app->amp.offset, 1.5, OutputApp::kRowOffset);
    // The offset counts towards the amplifier's 10 V limit. 3.0 with the offset of 1.5 makes 4.5,
    // so the generator takes both values as asked.
    Commit(app, app->amp.amplitude, 3.0, OutputApp::kRowAmplitude);
    Commit(app, app->amp.polarity, int32_t(1), OutputApp::kRowPolarity);
    Commit(app, app->amp.waveform, int32_t(3), OutputApp::kRowAmpWaveform);
    // The period row replaces the frequency row at this repaint. Without it the FindRow below
    // would have no period row to select.
    Handle();
    app->settingsList->SelectItem(app->FindRow(OutputApp::kRowPeriod), false);
    app->OnMenuCommand(102, false);  // period step 0.1
    RecordSink sink;
    EXPECT_EQ(app->SaveState(sink), 0);
    const std::vector<uint8_t> saved = Bytes(sink);
    // The frequency, 10.0, is stored even though the period is in use. The step of 0.1 lands in
    // the period's own pair of fields, and the frequency's stays 1.0 and not chosen.
    HandBuilt want{5,   3,    0,   {{0, 440.0, 0, 1.0, false}, {0, 440.0, 0, 1.0, false}},
                   3.0, 10.0, 1.5, 0.25,
                   1,   1,    0,   3,
                   0.5, 0.5,  1.0, false,
                   0.1, true};
    EXPECT_EQ(saved, want.Build());
    KeepSeed(saved, "amplifier");

    app->OnMenuCommand(OutputApp::kCommandOn, false);
    Open(kAppHome);
    App().DropKeptWindows();
    EXPECT_FALSE(generator().outputOn()) << "leaving switched the amplifier off";
    // Waveform, period mode and polarity are set to other values, so the checks after the load
    // cannot pass on what the first app left behind.
    generator().SelectAmplifierWaveform(0);
    generator().SetAmplifierPeriodMode(0);
    generator().SetWavePolarity(0);
    fwtest::RecordReader reader(saved);
    OutputApp reopened;
    ASSERT_TRUE(reopened.Create(AppClientRect(), false));
    EXPECT_EQ(reopened.LoadState(reader.sink), 0);
    EXPECT_EQ(generator().amplifierWaveform(), 3);
    EXPECT_EQ(generator().periodMode(), 1);
    EXPECT_EQ(generator().amplifierPeriod(), 0.25);
    EXPECT_EQ(generator().amplifierOffset(), 1.5);
    EXPECT_EQ(generator().amplifierAmplitude(), 3.0);
    EXPECT_EQ(generator().wavePolarity(), 1);
    EXPECT_EQ(reopened.periodStep, 0.1);
    // Row 11 stands where the frequency's row 3 was. No Handle has run, so LoadState itself must
    // build the rows that fit the loaded units.
    EXPECT_EQ(RowIds(reopened.settingsList), (std::vector<uint16_t>{7, 2, 9, 10, 15, 11, 12, 13}));
}

TEST_F(FwOutputApp, DamagedRecordsKeepTheValuesTheyCannotGive) {
    OutputApp* app = OpenOutput(kRouteAmplifier);
    ASSERT_NE(app, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double step, frequency, period, channelFrequency;
        int32_t units;
    } cases[] = {
        {"zero step, zero frequency", 0, 0, 0, 0, 7},
        {"negative step and period", -1, -5, -1, -3, -1},
        {"not numbers", nan, nan, nan, nan, 2},
        {"beyond every range", 20000, 1e9, 1e9, inf, 1 << 20},
    };
    for (const auto& c : cases) {
        // One bad step goes into all six step fields, while the route, volume and amplitude stay
        // valid. The load therefore succeeds, and the bad values alone are replaced or ignored.
        HandBuilt damaged{
            5,       3,           0,      {{0, c.channelFrequency, 0, c.step, true}, {0, 440.0, 0, c.step, true}},
            5.0,     c.frequency, 0.0,    c.period,
            c.units, 0,           0,      0,
            c.step,  c.step,      c.step, true,
            c.step,  true};
        fwtest::RecordReader reader(damaged.Build());
        OutputApp reopened;
        ASSERT_TRUE(reopened.Create(AppClientRect(), false));
        EXPECT_EQ(reopened.LoadState(reader.sink), 0) << c.name;
        EXPECT_EQ(reopened.channels[0].step, 1.0) << c.name;
        EXPECT_EQ(reopened.amplitudeStep, 0.5) << c.name;
        EXPECT_EQ(reopened.frequencyStep, 1.0) << c.name;
        EXPECT_EQ(reopened.periodStep, 1.0) << c.name;
        EXPECT_EQ(generator().amplifierFrequency(), 10.0) << c.name;
        EXPECT_EQ(generator().amplifierPeriod(), 2.0) << c.name;
        EXPECT_EQ(generator().periodMode(), 0) << c.name;
        // Only finiteness is asked here, because the generator may adjust a channel frequency to
        // its own range; NaN and infinity must not get through.
        EXPECT_TRUE(std::isfinite(generator().GetChannelFrequency(0))) << c.name;
    }

    // A record with the settings only: the channels and the amplifier keep theirs.
    RecordSink partial;
    RecordSink settings;
    settings.GetStore()->WriteLong(0, 3);
    // Mono, tag 2, is left out as well, so even the settings record is incomplete.
    settings.GetStore()->WriteLong(1, kRouteHeadphones);
    partial.WriteNested(0, settings);
    fwtest::RecordReader reader(Bytes(partial));
    OutputApp reopened;
    ASSERT_TRUE(reopened.Create(AppClientRect(), false));
    EXPECT_EQ(reopened.LoadState(reader.sink), 0);
    EXPECT_EQ(generator().volume(), 3);
    EXPECT_EQ(generator().route(), kRouteHeadphones);
    // The right channel is the one to check: the damaged records gave it a valid 440.0 and put
    // their bad frequencies in the left one.
    EXPECT_NEAR(generator().GetChannelFrequency(1), 440.0, 1e-9);
}

TEST_F(FwOutputApp, WithoutAGeneratorNothingIsWrittenOrRead) {
    // The hooks are removed before the generator is destroyed, so that they do not point at a
    // deleted object.
    InstallSignalGeneratorHooks(nullptr);
    world.generator.reset();
    OutputApp app;
    RecordSink sink;
    EXPECT_EQ(app.SaveState(sink), -1);
    EXPECT_EQ(app.LoadState(sink), -1);
    // Compared with an untouched sink: the failed save must not leave even the markers of its
    // nested records.
    EXPECT_EQ(Bytes(sink), Bytes(*std::make_unique<RecordSink>()));
}

}  // namespace
