// The Settings screen: its rows by language, each change applied at once (the language through its event),
// a value no choice matches, the battery disconnect on and off mains and the version lines; the date and
// time dialog keeping the day valid, its row order, 12-hour texts, Cancel and OK; the audio dialog driving
// the sound output at once and Restore after Cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fw/apps/settings.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/date_time.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/settings.h"
#include "fw/measurement/signal_generator.h"
#include "generator_world.h"
#include "home_fixture.h"

using namespace fw;

namespace {

// Reads root->children and not root itself, so the head row is left out. The ids come back in list
// order, and comparing the whole vector checks both which rows exist and their order.
std::vector<uint16_t> RowIds(FormList* list) {
    std::vector<uint16_t> out;
    for (FormItem* row : list->root->children) out.push_back(row->id);
    return out;
}

// A row by its id among the list's rows (row id 0 is also the list's empty head row).
FormItem* Row(FormList* list, uint16_t id) {
    for (FormItem* row : list->root->children)
        if (row->id == id) return row;
    // Null when no row has the id. Several callers use the result without a check, so they must
    // pass an id the list really has.
    return nullptr;
}

std::u16string Shown(FormList* list, uint16_t id) {
    FormItem* row = Row(list, id);
    return row && row->control ? std::u16string(row->control->GetText()) : u"<none>";
}

// Selects a row of the focused list and types into it.
void TypeInto(FormList* list, uint16_t id, const char16_t* typed) {
    // The row must be selected first, as the characters carry no target of their own. They are
    // only queued here: nothing has changed until the caller handles events or the modal loop runs
    // on.
    list->SelectItem(Row(list, id), true);
    for (; *typed; ++typed) Kernel().events.Post(kEventCharacter, uint16_t(*typed), 0);
}

// The form list of the current window.
FormList* CurrentList() {
    // Looked up anew on each call, because a step is built before its dialog exists and has to
    // find the list of whatever window is current when it runs.
    for (GuiControl* c : CurrentWindow()->children.items)
        if (auto* list = dynamic_cast<FormList*>(c)) return list;
    return nullptr;
}

using Steps = std::vector<std::function<void()>>;

void Key(uint16_t key) {
    Kernel().events.Post(kEventKeyDown, key, 0);
    Kernel().events.Post(kEventKeyUp, key, 0);
}

// Steps that open a row's choice list in the current dialog and move `moves` rows on (back when negative)
// before choosing.
Steps Choose(uint16_t row, int moves) {
    // Two steps and not one: the first opens the choice list, and the arrow keys belong to the
    // next step, when the list is there to take them. Both lambdas capture by value because they
    // outlive this call.
    return {[row] {
                CurrentList()->SelectItem(Row(CurrentList(), row), true);
                Key(kKeyEnter);
            },
            [moves] {
                // The sign picks the key and the size the number of presses, so 2 sends Down twice
                // and -1 sends Up once. With 0 the Enter below takes the choice already marked.
                for (int i = 0; i < std::abs(moves); ++i) Key(moves > 0 ? kKeyDown : kKeyUp);
                Key(kKeyEnter);
            }};
}

// Works on its own copy of the first list, so a shared sequence such as nextYear can start several
// runs without growing.
Steps Then(Steps steps, const Steps& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Widens char by char, which is right for ASCII only; it is used on digits from std::to_string.
std::u16string Text(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The Cancel and OK soft keys of a dialog (Esc and Enter may belong to the row being edited).
void Cancel() { Kernel().events.Post(kEventMenuCommand, kButtonCancel, 0); }
void Ok() { Kernel().events.Post(kEventMenuCommand, kButtonOk, 0); }

// Noon unless a test asks for another hour; the fields not set here keep the values DateTime
// starts with.
uint32_t SecondsOf(int year, int month, int day, int hour = 12) {
    DateTime t;
    t.year = uint16_t(year), t.month = uint16_t(month), t.day = uint16_t(day), t.hour = uint16_t(hour);
    return t.ToSeconds();
}

class FwSettingsApp : public fwtest::AppsTest {
protected:
    void SetUp() override {
        AppsTest::SetUp();
        RegisterSettingsApp();
        // SettingsBatteryCalls() hands out shared state that a test may overwrite, so the calls
        // found here are kept and TearDown puts them back for the tests that follow.
        calls = SettingsBatteryCalls();
    }
    void TearDown() override {
        SettingsBatteryCalls() = calls;
        AppsTest::TearDown();
    }
    SettingsApp* OpenSettings() {
        Open(kAppSettings);
        // Null when another window came up, which is why the tests assert on the result before
        // they use it.
        return dynamic_cast<SettingsApp*>(CurrentWindow());
    }
    // The text of the message popup that is current, and the popup answered with `key`.
    std::function<void()> Answer(std::u16string& seen, uint16_t key) {
        // The text is held by reference, so the string must outlive the modal run, while the key
        // is copied. If the current window is no message popup, seen keeps its earlier text and
        // the key is still pressed.
        return [&seen, key] {
            if (auto* box = dynamic_cast<MessagePopup*>(CurrentWindow())) seen = box->message.c_str();
            Press(key);
        };
    }
    BatteryCalls calls;
};

TEST_F(FwSettingsApp, RowsFollowTheLanguageAndANumberNoChoiceMatchesShowsPlainly) {
    Settings().autoPowerOffSeconds = 450;
    SettingsApp* app = OpenSettings();
    ASSERT_NE(app, nullptr);
    // Id 8 is not among the rows, and 11 joins them only under Arabic below.
    EXPECT_EQ(RowIds(app->list), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 9, 10}));
    EXPECT_EQ(Shown(app->list, 4), u"450");
    EXPECT_EQ(Shown(app->list, 1), u"WayvinOstro");
    EXPECT_TRUE(Golden("settings", "rows"));

    Settings().autoPowerOffSeconds = 600;
    Open(kAppHome);
    SetLanguageId(kLanguageArabic);
    app = OpenSettings();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(RowIds(app->list), (std::vector<uint16_t>{1, 2, 3, 11, 4, 5, 6, 7, 9, 10}))
        << "Number Format after the time format, in the rows' order";
    EXPECT_EQ(Shown(app->list, 4), u"10 Minutes");
}

TEST_F(FwSettingsApp, EachRowIsAppliedAtOnceAndTheLanguageThroughOneEvent) {
    LoggerApp& logger = App();
    SettingsApp* app = OpenSettings();
    ASSERT_NE(app, nullptr);
    const int contrast = Settings().contrast;
    // Each plus raises the contrast by one, so two of them must show both in the stored setting
    // and in the logger's own step count.
    TypeInto(app->list, 6, u"++");
    Handle();
    EXPECT_EQ(Settings().contrast, contrast + 2);
    EXPECT_EQ(logger.contrastSteps, contrast + 2) << "the display stepped at once";

    // Starts from a known choice that is also applied, so that one Down in the list leads to 2 and
    // the status flag checked afterwards reflects that change.
    Settings().backLight = 1;
    logger.ApplySetting(kSettingBackLight);
    // The Settings screen has no modal loop of its own, so the application's event loop is run
    // here. The last step must post the end event, or the loop would not return.
    RunModal([] { App().RunEventLoop(); }, {[&] {
                                                app->list->SelectItem(Row(app->list, 5), true);
                                                Press(kKeyEnter);
                                            },
                                            [] {
                                                Press(kKeyDown);
                                                Press(kKeyEnter);
                                            },
                                            [] { Post(kEventEndLoop, 0); }});
    EXPECT_EQ(Settings().backLight, 2) << "chosen from the list";
    EXPECT_EQ(GetStatusFlags() & kStatusBackLight, kStatusBackLight) << "the back light went on at once";

    app->list->SelectItem(Row(app->list, 3), true);
    const int timeFormat = Settings().timeFormat;
    Press(kKeyEnter);
    Handle();
    // The two formats are numbered 1 and 2, so 3 minus the old value is the other one: 1 gives 2
    // and 2 gives 1. Enter alone switches them, with no list to choose from.
    EXPECT_EQ(Settings().timeFormat, 3 - timeFormat) << "two choices toggle";

    // The language row as the list reports its change: one event, the language untouched until it is handled.
    Drain();
    const uint16_t before = LanguageId();
    // The stored setting and LanguageId() are separate values: writing the first, as the list
    // does, must leave the second alone until the event is handled.
    Settings().language = 1031;
    app->OnFormItemChanged(kSettingsLanguageRow);
    const std::vector<GuiEvent> posted = Drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].type, 16);
    EXPECT_EQ(posted[0].code, 0);
    EXPECT_EQ(posted[0].extra, 0);
    EXPECT_EQ(LanguageId(), before);
    // Drain took the event off the queue to inspect it, so it has to be posted again for the
    // application to act on it.
    Post(posted[0].type, 0);
    Handle();
    EXPECT_EQ(LanguageId(), 1031) << "the application object applies it";
    EXPECT_NE(dynamic_cast<HomeApp*>(CurrentWindow()), nullptr) << "and returns to Home";
}

TEST_F(FwSettingsApp, BatteryDisconnectAsksOnlyOffMainsAndSendsOnlyAfterOk) {
    // Static, so that the lambdas below can reach them without captures. They outlive the test
    // body, hence the clear before use.
    static std::vector<std::pair<int, uint16_t>> sent;
    static bool onMains;
    sent.clear();
    SettingsBatteryCalls() = {[] { return onMains; },
                              [](int c, uint16_t code) {
                                  sent.emplace_back(c, code);
                                  // The fake only records the request and cuts no power, so the
                                  // unit goes on running and the second message in the last run
                                  // must appear.
                                  return false;
                              }};
    SettingsApp* app = OpenSettings();
    ASSERT_NE(app, nullptr);
    auto disconnect = [] {
        Post(kEventMenuCommand, kSettingsDisconnectBattery);
        Handle();
    };
    std::u16string first, second;

    onMains = true;
    // On mains the popup only explains, so even Enter must not lead to a send.
    RunModal(disconnect, {Answer(first, kKeyEnter)});
    EXPECT_EQ(first, GetUiText(texts::kTextCannotDisconnectTheBattery));
    EXPECT_TRUE(sent.empty());

    onMains = false;
    RunModal(disconnect, {Answer(first, kKeyEsc)});
    EXPECT_EQ(first, GetUiText(texts::kTextThisOperationWillDelete));
    EXPECT_TRUE(sent.empty()) << "Cancel sends nothing";

    // The empty step takes up one turn between the two popups, so that the second answer runs once
    // the failure message is current. Exactly one request may have been sent by then.
    RunModal(disconnect, {Answer(first, kKeyEnter), [] {}, Answer(second, kKeyEnter)});
    EXPECT_EQ(sent, (std::vector<std::pair<int, uint16_t>>{{1000, 278}}));
    EXPECT_EQ(second, GetUiText(texts::kTextThisOstroDoesNot))
        << "a unit still running after the wait cannot disconnect";
    EXPECT_EQ(CurrentWindow(), app);

    // The version lines post nothing.
    GuiMenu* versions = app->menu->items[3].submenu;
    ASSERT_NE(versions, nullptr);
    ASSERT_EQ(versions->GetCount(), 3);
    EXPECT_EQ(versions->items[0].text, Startup().firmwareVersionText.c_str());
    for (const GuiMenuItem& line : versions->items) EXPECT_EQ(line.id, 0);
}

// The dialog run over the Settings screen, its owner.
class FwDateTimeDialog : public FwSettingsApp {
protected:
    void SetUp() override {
        FwSettingsApp::SetUp();
        OpenSettings();
    }
};

TEST_F(FwDateTimeDialog, TheDayStaysValidForItsMonthAndYear) {
    Settings().dateFormat = kDateMonthDayYear;
    const struct {
        int year, month, day;
        uint16_t row;
        int wantDay, wantMaximum;
    } cases[] = {
        {2024, 1, 31, 1, 29, 29},  // to February in a leap year
        {2023, 1, 31, 1, 28, 28},
        {2024, 2, 29, 3, 28, 28},  // February 29 into a year not divisible by 4
        {2024, 3, 15, 1, 15, 30},  // April keeps a valid day
    };
    for (const auto& c : cases) {
        // The dialog starts from the system clock, so the clock has to be set before the dialog is
        // constructed; each case builds a new one.
        Kernel().systemSeconds.store(SecondsOf(c.year, c.month, c.day));
        DateTimeDialog d(u"Set Date and Time");
        RunModal([&] { d.DoModal(); }, {[&] { TypeInto(d.list, c.row, u"+"); },
                                        [&] {
                                            // The day is held in several places: the number being
                                            // edited, the date to be stored, the row's upper limit
                                            // and the shown text. January 31, 2024 moved to
                                            // February must give 29 in all of them.
                                            EXPECT_EQ(d.day, c.wantDay) << c.year << "-" << c.month;
                                            EXPECT_EQ(d.dateTime->day, c.wantDay);
                                            EXPECT_EQ(Row(d.list, 2)->maximum, c.wantMaximum);
                                            EXPECT_EQ(Shown(d.list, 2), Text(std::to_string(c.wantDay)));
                                            Cancel();
                                        }});
    }
}

TEST_F(FwDateTimeDialog, RowsFollowTheDateFormatAndTheHourTheTimeFormat) {
    // Hour 0 is the case where the 12-hour text differs most from the number: it must read 12 AM.
    Kernel().systemSeconds.store(SecondsOf(2024, 5, 6, 0));
    // The date format only reorders rows 1 to 3, whose ids keep their meaning (1 month, 2 day, 3
    // year), and format 0 drops them. The rows from 4 on stay put.
    const struct {
        int dateFormat, timeFormat;
        std::vector<uint16_t> rows;
    } cases[] = {
        {kDateYearMonthDay, kTime12Hour, {3, 1, 2, 4, 5, 6, 7, 8}},
        {kDateDayMonthYear, kTime24Hour, {2, 1, 3, 4, 5, 6, 7, 8}},
        {0, kTime24Hour, {4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        Settings().dateFormat = c.dateFormat;
        Settings().timeFormat = c.timeFormat;
        DateTimeDialog d(u"Set Date and Time");
        RunModal([&] { d.DoModal(); }, {[&] {
                     EXPECT_EQ(RowIds(d.list), c.rows) << c.dateFormat;
                     if (c.dateFormat == kDateYearMonthDay) {
                         EXPECT_TRUE(Golden("settings", "date-time-dialog"));
                         EXPECT_EQ(Shown(d.list, 4), u"12 AM");
                     }
                     Cancel();
                 }});
        // Checked under both time formats: the 12-hour texts are there even when the 24-hour
        // format is set. Entry 0 is 12 AM and entry 12 is 12 PM, so noon and midnight are not
        // swapped.
        ASSERT_EQ(d.hourChoices.size(), 25u);
        EXPECT_EQ(std::u16string(d.hourChoices[0].text), u"12 AM");
        EXPECT_EQ(std::u16string(d.hourChoices[11].text), u"11 AM");
        EXPECT_EQ(std::u16string(d.hourChoices[12].text), u"12 PM");
        EXPECT_EQ(std::u16string(d.hourChoices[23].text), u"11 PM");
    }
}

TEST_F(FwDateTimeDialog, TheZoneListIsMadeOnceWithItsOffsetsAndNames) {
    const FormChoice* zones = TimeZoneChoices();
    // The list ends at an entry with null or empty text. The count leaves that entry out but
    // includes "Time Zone Not Set" at index 0.
    int n = 0;
    while (zones[n].text && zones[n].text[0]) ++n;
    EXPECT_EQ(n, 40);
    // A value is the seconds to add to local time to reach GMT, so its sign is opposite to the
    // label's: GMT+05:45 gives -(5 * 3600 + 45 * 60) = -20700. The -1 for not set cannot be
    // mistaken for an offset, as those listed are multiples of 900.
    const struct {
        int entry;
        const char16_t* text;
        int32_t value;
    } cases[] = {
        {0, u"Time Zone Not Set", -1}, {1, u"(GMT-12:00) ", 43200},   {3, u"(GMT-10:00) Hawaii", 36000},
        {4, u"(GMT-09:30) ", 34200},   {15, u"(GMT-00:00) ", 0},      {16, u"(GMT+01:00) ", -3600},
        {24, u"(GMT+05:45) ", -20700}, {39, u"(GMT+14:00) ", -50400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::u16string(zones[c.entry].text), c.text) << c.entry;
        EXPECT_EQ(zones[c.entry].value, c.value) << c.entry;
    }
    SetLanguageId(1031);
    SelectLanguage(1031);
    // Compares addresses, not contents: the same table must come back.
    EXPECT_EQ(TimeZoneChoices(), zones) << "not made again in another language";
    EXPECT_EQ(std::u16string(zones[0].text), u"Time Zone Not Set");
}

TEST_F(FwDateTimeDialog, CancelKeepsEverythingAndOkSetsTheClockZoneAndDaylightSaving) {
    Settings().dateFormat = kDateMonthDayYear;
    Settings().timeZone = -1;
    Settings().daylightSaving = 2;
    SettingsApp* app = OpenSettings();
    ASSERT_NE(app, nullptr);
    auto setDateTime = [] {
        Post(kEventMenuCommand, kSettingsSetDateTime);
        Handle();
    };
    Kernel().systemSeconds.store(SecondsOf(2024, 1, 31));
    const Steps nextYear = {[] { TypeInto(CurrentList(), 3, u"+"); }};
    // Changes both the year and the zone before Cancel, so the checks below cover the clock and
    // the settings alike.
    RunModal(setDateTime, Then(Then(nextYear, Choose(7, 1)), {Cancel}));
    EXPECT_EQ(DateTime(true).year, 2024) << "Cancel leaves the clock alone";
    EXPECT_EQ(Settings().timeZone, -1);

    // Starts again from 2024 and no zone, since the cancelled run left nothing behind. Two Downs
    // lead from entry 0 to entry 2, whose value is 11 * 3600 = 39600, and one Up takes daylight
    // saving from 2 to 1.
    RunModal(setDateTime, Then(Then(Then(nextYear, Choose(7, 2)), Choose(8, -1)), {Ok}));
    const DateTime now(true);
    EXPECT_EQ(now.year, 2025);
    EXPECT_EQ(now.month, 1);
    EXPECT_EQ(now.day, 31);
    EXPECT_EQ(Settings().timeZone, 39600) << "two zones on from not set";
    EXPECT_EQ(Settings().daylightSaving, 1) << "DST On, one above not set";
    EXPECT_EQ(CurrentWindow(), app) << "no failure message";
}

// The dialog over the signal generator on the simulated sound device.
class FwAudioSettings : public FwSettingsApp {
protected:
    void SetUp() override {
        FwSettingsApp::SetUp();
        ASSERT_TRUE(world.Start());
        InstallSignalGeneratorHooks(world.generator.get());
        // Settings and generator get the same route, mono state and volume, so any later
        // difference between them comes from the dialog.
        DeviceSettings& s = Settings();
        s.audioRoute = 0;
        s.audioMono = 0;
        s.outputVolume = 5;
        generator().SetOutputRoute(0);
        generator().SetMono(0);
        generator().SetVolume(5);
        OpenSettings();
    }
    void TearDown() override {
        // The reverse of SetUp: the windows' fixture is torn down while the generator still
        // exists, and only then does the sound world stop.
        FwSettingsApp::TearDown();
        world.Stop();
    }
    SignalGenerator& generator() { return *world.generator; }
    void RunAudio(std::vector<std::function<void()>> steps) {
        RunModal(
            [] {
                Post(kEventMenuCommand, kSettingsSetAudio);
                Handle();
            },
            std::move(steps));
    }
    // Valid only inside a step, while the dialog is the current window; otherwise the cast gives
    // null.
    static AudioSettingsDialog* Dialog() { return dynamic_cast<AudioSettingsDialog*>(CurrentWindow()); }
    fwtest::GeneratorWorld world;
};

TEST_F(FwAudioSettings, TheInternalSpeakerMakesItMonoAndStereoSnapsBack) {
    std::vector<std::function<void()>> steps = Choose(4, 1);
    steps.push_back([&] {
        EXPECT_EQ(Shown(Dialog()->list, 4), u"Internal Speaker");
        EXPECT_EQ(generator().route(), 1);
        EXPECT_EQ(Shown(Dialog()->list, 5), u"Mono") << "the configuration row follows at once";
        EXPECT_EQ(Settings().audioMono, 1);
        Dialog()->list->SelectItem(Row(Dialog()->list, 5), true);
        Press(kKeyEnter);  // two choices: Stereo
    });
    steps.push_back([&] {
        // After the refusal the row shows what the generator really does, while the setting holds
        // what was asked for. The two differ here on purpose, so neither can stand in for the
        // other.
        EXPECT_EQ(Shown(Dialog()->list, 5), u"Mono") << "Stereo refused";
        EXPECT_EQ(generator().mono(), 1);
        EXPECT_EQ(Settings().audioMono, 0) << "the request is kept";
        Ok();
    });
    RunAudio(steps);
    EXPECT_EQ(Settings().audioRoute, 1);
    EXPECT_EQ(generator().route(), 1) << "OK keeps it";
}

TEST_F(FwAudioSettings, AVolumeIsHeardAtOnceAndCancelPutsTheOldOneBack) {
    // Two Downs from the volume of 5 set in SetUp give 7, heard before OK or Cancel is pressed.
    std::vector<std::function<void()>> steps = Choose(3, 2);
    steps.push_back([&] {
        EXPECT_EQ(generator().volume(), 7) << "applied at once";
        EXPECT_EQ(Settings().outputVolume, 7);
    });
    // Adds a second, unrelated change to the same run, so that Cancel has to restore more than the
    // row edited first.
    for (auto& s : Choose(0, 1)) steps.push_back(s);
    steps.push_back([] {
        EXPECT_EQ(Settings().audioSampleRate, 22050);
        Cancel();
    });
    RunAudio(steps);
    EXPECT_EQ(generator().volume(), 5) << "Cancel applies the old volume";
    EXPECT_EQ(Settings().outputVolume, 5);
    EXPECT_EQ(Settings().audioSampleRate, 8000) << "the rate is put back too";

    // A generator whose volume differs from the settings shows whether Cancel touches it.
    generator().SetVolumeStep(3);
    RunAudio({[] { Cancel(); }});
    // The settings still say 5, so a Cancel that applied them regardless would bring the volume
    // back to 5.
    EXPECT_EQ(generator().volume(), 3) << "Cancel after no change calls no setter";
}

TEST_F(FwAudioSettings, TheStepListsEndInTheirWords) {
    RunAudio({[&] {
        EXPECT_TRUE(Golden("settings", "audio-dialog")) << "a label longer than its column ends in dots";
        FormList* list = Dialog()->list;
        const struct {
            uint16_t row;
            const char16_t *first, *last;
        } cases[] = {
            {2, u"Automatic", u"Max"}, {3, u"Low", u"Full"}, {0, u"8000Hz", u"44100Hz"}, {1, u"8 bits", u"16 bits"}};
        for (const auto& c : cases) {
            const std::vector<FormChoice>& ch = Row(list, c.row)->choices;
            ASSERT_GE(ch.size(), 2u);
            EXPECT_EQ(std::u16string(ch.front().text), c.first);
            EXPECT_EQ(std::u16string(ch.back().text), c.last);
        }
        EXPECT_EQ(Row(list, 2)->choices.size(), 11u);
        // The index is the step itself: entry 4 reads 4/10, and the words replace the fractions
        // only at the two ends.
        EXPECT_EQ(std::u16string(Row(list, 3)->choices[4].text), u"4/10");
        EXPECT_EQ(Row(list, 4)->choices.size(), 3u) << "no power amplifier route";
        Cancel();
    }});
}

}  // namespace
