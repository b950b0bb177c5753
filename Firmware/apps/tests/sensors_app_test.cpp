// The Sensors screen on simulated sensors: the strip's order and drawing, the rows a sensor gets and what
// a changed row does to the sensor, the soft-key commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/link/QXSensorDatabase.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/flash_volume.h"
#include "fw/ui/settings.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "sensors_fixture.h"

namespace fwtest {
namespace {

using fw::SensorsApp;

// A null row gives an empty list, so a row missing from the form fails the caller's comparison
// instead of crashing the test.
std::vector<int32_t> ChoiceValues(const fw::FormItem* row) {
    std::vector<int32_t> out;
    if (row)
        for (const fw::FormChoice& c : row->choices) out.push_back(c.value);
    return out;
}

// The ids of the rows below the list's row 0, which is skipped: with GetRowCount() at 4 it reads
// rows 1 to 3. An index into the result is therefore the index SelectRow takes. A list without a
// root gives an empty result.
std::vector<uint16_t> RowIds(fw::FormList* list) {
    std::vector<uint16_t> out;
    for (int i = 0; list->root && i < list->root->GetRowCount() - 1; ++i) out.push_back(list->root->RowAt(i + 1)->id);
    return out;
}

// The tests reach the screen in three ways: keys and menu commands that Handle then lets it
// process, Change for an edited row, and direct calls such as SelectSensor. Each checks both the
// screen's own fields and the sensor behind them, so a row that shows a value without applying it
// fails.
class FwSensorsApp : public SensorsTest {
protected:
    // Sets a row's bound value and tells the screen, as the form list does after an edit.
    static void Change(SensorsApp* app, uint16_t rowId, int32_t value) {
        // The row is looked up afresh on each call, because an earlier change may have rebuilt the
        // list.
        fw::FormItem* row = app->list->FindItem(rowId);
        // In this helper the assertion leaves only Change; the calling test is marked failed but
        // runs on.
        ASSERT_NE(row, nullptr) << "row " << rowId;
        *static_cast<int32_t*>(row->target) = value;
        // OnFormItemChanged receives only the id, so the new value has to be in the row's target
        // before the call.
        app->OnFormItemChanged(rowId);
        Handle();
    }
    // What it reads is the disabled flag of the item. An item missing from the menu gives false,
    // the same as an enabled one.
    static bool PropertiesHidden(SensorsApp* app) {
        const fw::GuiMenuItem* item = app->menu->FindItem(SensorsApp::kMenuProperties);
        return item && (item->flags & fw::kItemDisabled);
    }
};

TEST_F(FwSensorsApp, WithoutSensorsAskForOneAndHideProperties) {
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->sensors.empty());
    // -1 stands for no selection, and the arrow keys below must leave it so rather than step to an
    // index in the empty strip.
    EXPECT_EQ(app->selected, -1);
    EXPECT_TRUE(RowIds(app->list).empty());
    EXPECT_TRUE(PropertiesHidden(app));
    Press(fw::kKeyRight);
    Press(fw::kKeyLeft);
    Handle();
    EXPECT_EQ(app->selected, -1);
    EXPECT_TRUE(Golden("sensors", "no_sensor"));
}

TEST_F(FwSensorsApp, StripOrdersByPortWithPortlessSensorsLast) {
    // The adding order, portless then port 2 then port 0, is the reverse of the order expected, so
    // a strip that merely kept the order of arrival would fail.
    ASSERT_TRUE(manager->AddSensor(117));  // on no port, added first
    ASSERT_NE(Plug(2, "Temperature"), nullptr);
    ASSERT_NE(Plug(0, "Force"), nullptr);
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->sensors.size(), 3u);
    EXPECT_EQ(app->sensors[0]->port, 0);
    EXPECT_EQ(app->sensors[1]->port, 2);
    EXPECT_EQ(app->sensors[2]->port, -1);

    // The internal microphone comes in on port 7, before the portless sensor; its menu item is checked.
    Post(fw::kEventMenuCommand, SensorsApp::kMenuSoundSensor);
    // Three steps are needed: this Handle runs the posted command, Poll lets the manager find the
    // sensor it brought in, and the next Handle lets the screen take it up.
    Handle();
    manager->Poll();
    Handle();
    ASSERT_EQ(app->sensors.size(), 4u);
    EXPECT_EQ(app->sensors[2]->port, 7);
    EXPECT_EQ(app->sensors[2]->sensorId, fw::kSensorIdSoundSensor);
    // The selection goes to the end of the strip, not to the newcomer: the microphone is at index
    // 2 and the portless sensor at index 3.
    EXPECT_EQ(app->selected, 3) << "a new sensor selects the last one";
    fw::GuiMenu* microphone = app->menu->FindSubmenu(SensorsApp::kMenuMicrophone);
    EXPECT_TRUE(microphone->FindItem(SensorsApp::kMenuSoundSensor)->flags & fw::kItemChecked);
    EXPECT_FALSE(microphone->FindItem(SensorsApp::kMenuAudioNotes)->flags & fw::kItemChecked);

    // Left and Right stop at the ends.
    Press(fw::kKeyRight);
    Handle();
    EXPECT_EQ(app->selected, 3);
    // Three presses lead from index 3 to 0; the other two must be absorbed at the end of the
    // strip.
    for (int i = 0; i < 5; ++i) Press(fw::kKeyLeft);
    Handle();
    EXPECT_EQ(app->selected, 0);
    EXPECT_TRUE(Golden("sensors", "three_sensors_and_microphone"));
}

TEST_F(FwSensorsApp, ArabicMirrorsTheStrip) {
    // The language is set before the screen is opened, so that the strip is laid out mirrored from
    // the start.
    fw::SetLanguageId(fw::kArabicLanguage);
    fw::SelectLanguage(fw::kArabicLanguage);
    ASSERT_NE(Plug(0, "Force"), nullptr);
    ASSERT_NE(Plug(1, "Temperature"), nullptr);
    ASSERT_TRUE(manager->AddSensor(117));
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    // In the mirrored strip the first sensor is the rightmost box, while the indices keep their
    // port order.
    EXPECT_GT(app->BoxX(0), app->BoxX(1));
    // Left moves right to left's next sensor.
    app->SelectSensor(0);
    // Left adds one to the index here, from 0 to 1; in a strip running left to right it would
    // subtract one.
    Press(fw::kKeyLeft);
    Handle();
    EXPECT_EQ(app->selected, 1);
    EXPECT_TRUE(Golden("sensors", "arabic"));
}

TEST_F(FwSensorsApp, RateChoicesFollowTheSensorsFastestPeriod) {
    fw::Sensor* force = Plug(0, "Force");
    ASSERT_NE(force, nullptr);
    // Set before opening, so that the screen has to derive its rate from the sensor: 1 / 0.05 s
    // gives the 20 samples per second expected below.
    force->SetSamplePeriod(0.05);
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(ChoiceValues(app->list->FindItem(SensorsApp::kRowRate)),
              (std::vector<int32_t>{1, 2, 5, 10, 20, 25, 40, 50, 100, 200, 250, 500, 1000}))
        << "fastest period " << force->fastestPeriod;
    EXPECT_EQ(app->rateValue, 20);

    // The sound sensor offers its own list, from 1000 up to its fastest rate.
    Post(fw::kEventMenuCommand, SensorsApp::kMenuSoundSensor);
    Handle();
    manager->Poll();
    Handle();
    fw::Sensor* sound = manager->FindSensorByPort(7);
    ASSERT_NE(sound, nullptr);
    // No portless sensor is present in this test, so the sensor on port 7 is the last in the
    // strip.
    app->SelectSensor(int16_t(app->sensors.size() - 1));
    ASSERT_EQ(app->SelectedSensor(), sound);
    const std::vector<int32_t> rates = ChoiceValues(app->list->FindItem(SensorsApp::kRowRate));
    // Stops here on an empty list, since front() on an empty vector is undefined.
    ASSERT_FALSE(rates.empty()) << "fastest period " << sound->fastestPeriod;
    EXPECT_EQ(rates.front(), 1000);
    const std::vector<int32_t> soundList = {1000,  2000,  2500,  4000,  5000,  8000,  10000, 11025,
                                            20000, 22050, 25000, 40000, 44100, 48000, 50000};
    // Only as many entries as the row offers are compared, so the test does not fix the sensor's
    // top rate, but a gap or a changed order still fails.
    EXPECT_EQ(rates, std::vector<int32_t>(soundList.begin(), soundList.begin() + long(rates.size())));
}

TEST_F(FwSensorsApp, PeriodShowsInItsUnitAndAChangedUnitStartsAtOne) {
    fw::Sensor* s = Plug(1, "Temperature");
    ASSERT_NE(s, nullptr);
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    // Unit 0 counts samples per second, 1 seconds, 2 minutes and 3 hours per sample. A period
    // below one second turns into a rate, so 0.5 s reads as 2 in unit 0, while 7200 s reads as 2
    // in unit 3.
    const struct {
        double period;
        int32_t unit, value;
    } cases[] = {{1.0, 1, 1}, {0.5, 0, 2}, {7200.0, 3, 2}, {120.0, 2, 2}, {0.001, 0, 1000}};
    for (const auto& c : cases) {
        s->SetSamplePeriod(c.period);
        // Selecting the sensor again makes the screen read the period just set on it;
        // SetSamplePeriod alone is not relied on to refresh the rows.
        app->SelectSensor(0);
        EXPECT_EQ(app->rateUnit, c.unit) << c.period;
        EXPECT_EQ(app->rateValue, c.value) << c.period;
    }
    // Values just under the limits: 59.9 s still counts in seconds and 3599 s still in minutes,
    // with no rounding up to the next unit.
    EXPECT_EQ(fw::RateUnitForPeriod(59.9f), 1);
    EXPECT_EQ(fw::RateUnitForPeriod(3599.0f), 2);

    // Cleared first, so that the flag found set further down can only come from the edit of the
    // unit row.
    fw::App().experimentModified = false;
    // The last case left 1000 samples per second. The number is not carried into the new unit: it
    // restarts at 1, which in minutes makes the period 60 s.
    Change(app, SensorsApp::kRowRateUnit, 2);
    EXPECT_EQ(app->rateValue, 1);
    EXPECT_DOUBLE_EQ(s->GetSamplePeriod(), 60.0);
    EXPECT_EQ(ChoiceValues(app->list->FindItem(SensorsApp::kRowRate)), (std::vector<int32_t>{1, 2, 5, 10, 15, 30, 60}));
    EXPECT_TRUE(fw::App().experimentModified);
    // Five minutes per sample, so 5 * 60 = 300 s.
    Change(app, SensorsApp::kRowRate, 5);
    EXPECT_DOUBLE_EQ(s->GetSamplePeriod(), 300.0);
    // The unit has to change before the value: 10 then means ten samples per second, a period of
    // 0.1 s, where in minutes it would have been 600 s.
    Change(app, SensorsApp::kRowRateUnit, 0);
    Change(app, SensorsApp::kRowRate, 10);
    EXPECT_DOUBLE_EQ(s->GetSamplePeriod(), 0.1);
    Change(app, SensorsApp::kRowAveraging, 5);
    EXPECT_EQ(s->averagingCount, 5u);
}

TEST_F(FwSensorsApp, PositionScaleMatchesItsTableWithinAThousandth) {
    fw::Sensor* s = Plug(0, "RotaryMotion");
    ASSERT_NE(s, nullptr);
    fw::SensorMeasurement* m = s->FindMeasurement(7);
    ASSERT_NE(m, nullptr) << "the rotary sensor's position measurement";
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    // A scale matches a table entry when it is less than about 0.001 away: 0.0905 is 0.0005 from
    // 0.09 and gets index 2, while 0.0915 is 0.0015 away and falls back to index 0, as does 1.0,
    // which is near no entry.
    const struct {
        float scale;
        int32_t index;
    } cases[] = {{0.09f, 2}, {0.0905f, 2}, {0.0915f, 0}, {0.175f, 4}, {1.0f, 0}};
    for (const auto& c : cases) {
        m->scale = c.scale;
        app->SelectSensor(0);
        EXPECT_EQ(app->scaleIndex, c.index) << c.scale;
    }
    // The loop ended on a scale without a match, so a known one is put back before the row's text
    // is checked.
    m->scale = 0.09f;
    app->SelectSensor(0);
    const fw::FormItem* row = app->list->FindItem(SensorsApp::kRowScale);
    ASSERT_NE(row, nullptr);
    // Both sides become strings so that the characters are compared and not the addresses of the
    // texts.
    EXPECT_EQ(std::u16string(row->choices[size_t(row->currentChoice)].text),
              std::u16string(fw::GetUiText(fw::texts::kTextMedPulleyGroove)));
    // The other direction: choosing index 3 writes that entry's scale, 0.15, into the measurement.
    Change(app, SensorsApp::kRowScale, 3);
    EXPECT_FLOAT_EQ(m->scale, 0.15f);
}

TEST_F(FwSensorsApp, ChannelRangeRebuildsTheRowsWithoutMeasurementRows) {
    fw::Sensor* s = Plug(0, "FastVoltage");
    ASSERT_NE(s, nullptr);
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    std::vector<uint16_t> ids = RowIds(app->list);
    // Both channels' rows carry the same id, so the count tells that there are two of them;
    // FindItem with that id leads to channel 1's row, as the change below shows.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), SensorsApp::kRowChannel), 2);
    EXPECT_TRUE(std::none_of(ids.begin(), ids.end(), [](uint16_t id) { return id >= 100; }));

    Change(app, SensorsApp::kRowChannel, 32);  // channel 1: 750 mV
    // The low byte of the option word holds channel 1's range, so the mask keeps the other bits
    // out of the comparison.
    EXPECT_EQ(s->modeValue & 0xFF, 32);
    EXPECT_EQ(app->channelRanges[0], 32) << "the rebuilt row reads the sensor's option word";
    const fw::SensorMeasurement* low = s->FindMeasurement(4);
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(low->visible) << "750 mV shows the low-range measurement";
}

TEST_F(FwSensorsApp, MeasurementRowsSetTheGroupsVisibility) {
    fw::Sensor* s = Plug(1, "Temperature");
    ASSERT_NE(s, nullptr);
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    ASSERT_FALSE(app->measurementRows.empty());
    for (size_t k = 0; k < app->measurementRows.size(); ++k) {
        // An entry's id names the head of a group of measurements; the others in the group hang
        // from it through alternateNext.
        const auto& entry = app->measurementRows[k];
        const fw::SensorMeasurement* m = s->FindMeasurement(uint16_t(entry.id));
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->hidden) << "internal measurements get no row";
    }
    // Row ids count up from kRowFirstMeasurement in the order of measurementRows, so this row
    // belongs to entry 0.
    const uint16_t rowId = SensorsApp::kRowFirstMeasurement;
    const int32_t id = app->measurementRows[0].id;
    Change(app, rowId, 0);
    // Hiding has to reach the whole chain, because an alternate left visible would keep the group
    // on show.
    for (const fw::SensorMeasurement* m = s->FindMeasurement(uint16_t(id)); m; m = m->alternateNext)
        EXPECT_FALSE(m->visible);
    // For showing, only the group's head is checked; the test says nothing about its alternates.
    Change(app, rowId, 1);
    EXPECT_TRUE(s->FindMeasurement(uint16_t(id))->visible);

    // A measurement row shows "Properties".
    app->list->SelectRow(int(RowIds(app->list).size()) - 1, true);
    // The state of "Properties" depends on the selected row, so the menu is brought up to date by
    // hand after each direct SelectRow.
    app->UpdateMenu();
    EXPECT_FALSE(PropertiesHidden(app));
    app->list->SelectRow(0, true);
    app->UpdateMenu();
    EXPECT_TRUE(PropertiesHidden(app));
}

TEST_F(FwSensorsApp, RemovingASensorWithDataAsksFirst) {
    fw::Sensor* kept = Plug(0, "Force");
    ASSERT_NE(kept, nullptr);
    // An open run is enough to make HasData true, which is what brings up the question.
    ASSERT_TRUE(kept->OpenRuns(1, 0));
    ASSERT_TRUE(kept->HasData());
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    app->SelectSensor(0);
    // The first function opens the dialog and the listed steps act while it is up. PumpEvents is
    // called inside it so that the posted command, and with it the dialog, runs within RunModal.
    RunModal([] { Post(fw::kEventMenuCommand, SensorsApp::kMenuRemove), fw::App().PumpEvents(); },
             {[] { Post(fw::kEventMenuCommand, fw::kButtonCancel); }});
    EXPECT_EQ(manager->FindSensorByPort(0), kept) << "Cancel keeps it";
    RunModal([] { Post(fw::kEventMenuCommand, SensorsApp::kMenuRemove), fw::App().PumpEvents(); },
             {[] { Post(fw::kEventMenuCommand, fw::kButtonOk); }});
    // Looked up by id instead of through kept, since that pointer may no longer be valid once the
    // sensor is removed.
    EXPECT_EQ(manager->FindSensorById(124), nullptr);
    EXPECT_TRUE(app->sensors.empty());

    // A sensor without data goes at once.
    ASSERT_TRUE(manager->AddSensor(117));
    Handle();
    ASSERT_EQ(app->sensors.size(), 1u);
    // Backspace removes the selected sensor too. No modal step is supplied, so a question here
    // would leave the sensor in place and fail the test.
    Press(fw::kKeyBackspace);
    Handle();
    EXPECT_TRUE(app->sensors.empty());
}

TEST_F(FwSensorsApp, SelectingTheSameSensorKeepsTheRowAnotherStartsAtTheTop) {
    ASSERT_NE(Plug(0, "Force"), nullptr);
    ASSERT_NE(Plug(1, "Temperature"), nullptr);
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    app->SelectSensor(0);
    app->list->SelectRow(2, true);
    // Choosing the current sensor again refreshes the rows but must not move the user's place in
    // the list.
    app->SelectSensor(0);
    EXPECT_EQ(app->list->selectedRow, 2);
    app->SelectSensor(1);
    EXPECT_EQ(app->list->selectedRow, 0);
}

TEST_F(FwSensorsApp, PropertiesRenamesTheMeasurementRow) {
    fw::Sensor* s = Plug(1, "Temperature");
    ASSERT_NE(s, nullptr);
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    const std::vector<uint16_t> ids = RowIds(app->list);
    const auto row = std::find(ids.begin(), ids.end(), SensorsApp::kRowFirstMeasurement);
    ASSERT_NE(row, ids.end());
    // RowIds leaves out row 0, so the distance from the start of ids is already the index
    // SelectRow expects.
    app->list->SelectRow(int(row - ids.begin()), true);
    RunModal([] { Post(fw::kEventMenuCommand, SensorsApp::kMenuProperties), fw::App().PumpEvents(); },
             {[] {
                  // The first step writes the name straight into the values shared with the dialog
                  // in place of typing it; the second step's OK then applies them.
                  fw::DataPropertiesValues& v = fw::SharedDataProperties();
                  std::u16string name = u"Water";
                  std::copy(name.begin(), name.end(), v.name);
                  // std::copy brings no terminator along, so the zero is written after the five
                  // letters, at index 5.
                  v.name[name.size()] = 0;
              },
              [] { Post(fw::kEventMenuCommand, fw::kButtonOk); }});
    const fw::SensorDataSource* source = s->GetMeasurementSource(uint16_t(app->measurementRows[0].id));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetName().View(), u"Water");
    // The label is read from a row fetched after the dialog, as renaming may have rebuilt the
    // list.
    EXPECT_EQ(app->list->FindItem(SensorsApp::kRowFirstMeasurement)->label.View(), u"Water");
}

TEST_F(FwSensorsApp, ModeCommandsCheckTheirItemAndGiveModeItsIcon) {
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    fw::GuiMenu* modes = app->menu->FindSubmenu(SensorsApp::kMenuMode);
    ASSERT_NE(modes, nullptr);
    EXPECT_TRUE(modes->FindItem(SensorsApp::kMenuContinuous)->flags & fw::kItemChecked);
    // The Mode entry itself shows the value of the checked choice, so the two must agree before
    // any command and after each one.
    EXPECT_EQ(app->menu->GetItemValue(SensorsApp::kMenuMode), modes->GetItemValue(SensorsApp::kMenuContinuous));
    // Manual goes first because the screen starts in continuous mode; this way both passes are
    // real changes of mode.
    for (const uint16_t mode : {SensorsApp::kMenuManual, SensorsApp::kMenuContinuous}) {
        fw::App().experimentModified = false;
        bool askedForTheColumn = false;
        if (mode == SensorsApp::kMenuManual) {
            // Manual sampling first makes the "Keyboard Data" column, through the dialog with its extra keys.
            RunModal([] { Post(fw::kEventMenuCommand, SensorsApp::kMenuManual), fw::App().PumpEvents(); }, {[&] {
                         // The cast gives null if another window is in front, and
                         // askedForTheColumn then stays false without a crash.
                         auto* d = dynamic_cast<fw::DataPropertiesDialog*>(fw::CurrentWindow());
                         askedForTheColumn = d && d->extraKeys;
                         Post(fw::kEventMenuCommand, fw::kButtonOk);
                     }});
            EXPECT_TRUE(askedForTheColumn);
            // The column outlives the screen; the fixture's TearDown deletes it.
            EXPECT_NE(fw::App().keyboardSource, nullptr);
        } else {
            Post(fw::kEventMenuCommand, mode);
            Handle();
        }
        // The manager stores the menu command's id as its mode, so the two compare directly.
        EXPECT_EQ(manager->samplingMode, mode);
        const uint16_t other = mode == SensorsApp::kMenuManual ? SensorsApp::kMenuContinuous : SensorsApp::kMenuManual;
        EXPECT_TRUE(modes->FindItem(mode)->flags & fw::kItemChecked);
        EXPECT_FALSE(modes->FindItem(other)->flags & fw::kItemChecked);
        EXPECT_EQ(app->menu->GetItemValue(SensorsApp::kMenuMode), modes->GetItemValue(mode));
        EXPECT_TRUE(fw::App().experimentModified);
    }
}

TEST_F(FwSensorsApp, ZeroRowSetsZeroOnStartOrZeroesNow) {
    fw::Sensor* s = Plug(0, "Force");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->hasZeroMeasurements);
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->list->FindItem(SensorsApp::kRowZero), nullptr);
    // 1 is a lasting setting, kept on the sensor as keepZero, while kZeroNow is a single action:
    // after it the row falls back to 0.
    Change(app, SensorsApp::kRowZero, 1);
    EXPECT_TRUE(s->keepZero);
    Change(app, SensorsApp::kRowZero, SensorsApp::kZeroNow);
    EXPECT_FALSE(s->keepZero) << "zeroing now clears zero-on-start";
    EXPECT_EQ(app->zeroSetting, 0);
}

TEST_F(FwSensorsApp, MoreThanTwentyGroupsKeepTheirRows) {
    ASSERT_TRUE(manager->AddSensor(117));
    fw::Sensor* s = manager->FindSensorById(117);
    ASSERT_NE(s, nullptr);
    // Ids 40 to 64 make 25 groups, which together with the sensor's own pass the 25 that the size
    // check demands.
    for (uint16_t id = 40; id < 65; ++id) {
        auto* m = new fw::SensorMeasurement(id);
        m->name.Format(u"Extra %d", int(id));
        m->visible = 1;
        s->AddMeasurement(m);
    }
    // Link runs once all measurements are added and before the screen opens, so the rows are built
    // from the linked set.
    s->Link();
    SensorsApp* app = OpenSensors();
    ASSERT_NE(app, nullptr);
    ASSERT_GT(app->measurementRows.size(), 25u);
    for (size_t k = 0; k < app->measurementRows.size(); ++k)
        EXPECT_NE(app->list->FindItem(uint16_t(SensorsApp::kRowFirstMeasurement + k)), nullptr) << k;
    const size_t last = app->measurementRows.size() - 1;
    const uint16_t id = uint16_t(app->measurementRows[last].id);
    EXPECT_EQ(id, 64);
    // The row id is the first measurement row's plus the entry's index, so the last row must act
    // on id 64 and leave its neighbour 63 visible.
    Change(app, uint16_t(SensorsApp::kRowFirstMeasurement + last), 0);
    EXPECT_FALSE(s->FindMeasurement(id)->visible);
    EXPECT_TRUE(s->FindMeasurement(uint16_t(id - 1))->visible);
}

TEST_F(FwSensorsApp, ALanguageChangeReloadsTheClassicDatabase) {
    std::vector<QXSensorIndexEntry*> entries;
    fw::ListQXSensors(entries);
    ASSERT_FALSE(entries.empty()) << "the staged classic database";
    // The store loses the file: the next language change finds none for the language.
    ASSERT_TRUE(fw::FlashDisk()->DeletePath(u"\\datasheets\\QXSensors_enu.qkr", false));
    // 1033 is the Windows language id for US English, the language of the file just deleted.
    fw::Settings().language = 1033;
    EXPECT_TRUE(fw::App().ApplySetting(fw::kSettingLanguage));
    Handle();
    // Emptied before listing again, so that the entries found earlier cannot be taken for the
    // result.
    entries.clear();
    fw::ListQXSensors(entries);
    EXPECT_TRUE(entries.empty());
}

TEST_F(FwSensorsApp, AnUnknownClassicSensorIsChosenFromTheClassicList) {
    std::unique_ptr<QXSensor> chosen;
    int rows = 0;
    // OpenSensorsApp returns only after the list has closed, so the choice is made in the step,
    // and rows carries the list's length out for the check afterwards.
    RunModal([&] { chosen = fw::App().OpenSensorsApp(0); }, {[&] {
                 auto* list = dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow());
                 ASSERT_NE(list, nullptr) << "the classic-sensor list is open";
                 rows = list->rowCount;
                 Press(fw::kKeyEnter);
             }});
    EXPECT_EQ(fw::App().currentAppType, fw::kAppSensors);
    std::vector<QXSensorIndexEntry*> entries;
    fw::ListQXSensors(entries);
    ASSERT_FALSE(entries.empty()) << "the staged classic database";
    // One row for each entry of the database, with no heading or extra line counted.
    EXPECT_EQ(rows, int(entries.size()));
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(fw::LoadQXSensorEntry(*entries[0]), nullptr);

    // Nothing chosen: none.
    RunModal([&] { chosen = fw::App().OpenSensorsApp(0); }, {[] { Press(fw::kKeyEsc); }});
    EXPECT_EQ(chosen, nullptr);
}

}  // namespace
}  // namespace fwtest
