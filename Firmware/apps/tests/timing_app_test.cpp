// The Timing screen on the sensor manager's timing setups: the strip's order, port labels and hit cells,
// the type menus and the chooser the application core runs, the rows of a setup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/apps/sensors.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/timer_sensors.h"
#include "fw/ui/menu.h"
#include "sensors_fixture.h"

namespace fwtest {
namespace {

using fw::TimingApp;

// Drives the Timing screen against real setups of the sensor manager. Setups come either from
// MakeSetup, which goes straight to the manager, or from the screen's own Add command; a screen
// that is already open needs RefreshTimers to pick up the former. Posted commands and key presses
// take effect only when Handle runs the queue. Form rows are edited by writing through the item's
// target and then reporting the row to OnFormItemChanged.
class FwTimingApp : public SensorsTest {
protected:
    // A photogate-timing setup with inputs on (port, channel) pairs of the plugged sensors.
    fw::TimerSensor* MakeSetup(int type, std::vector<std::pair<fw::Sensor*, int>> inputs) {
        fw::TimerSensor* t = manager->CreateTimer(type, nullptr, -1, 0);
        EXPECT_NE(t, nullptr);
        // AddInput can refuse a sensor and channel pair, and a refused one would leave the setup
        // with fewer inputs than the test counts on.
        for (auto [s, channel] : inputs) EXPECT_TRUE(t->AddInput(s, channel));
        Handle();
        return t;
    }
    static std::vector<uint16_t> Ids(const fw::GuiMenu& m) {
        std::vector<uint16_t> out;
        for (const fw::GuiMenuItem& i : m.items) out.push_back(i.id);
        return out;
    }
};

TEST_F(FwTimingApp, WithoutSetupsTheStripAsksForATimingDevice) {
    TimingApp* app = OpenTiming();
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->timers.empty());
    // -1 stands for no selection, since 0 is the first setup.
    EXPECT_EQ(app->selected, -1);
    EXPECT_EQ(app->list->root->GetRowCount(), 1) << "an empty form";
    EXPECT_TRUE(Golden("timing", "no_setup"));
}

TEST_F(FwTimingApp, ConnectedSetupsComeFirstWithTheirPortLabels) {
    fw::Sensor* first = Plug(0, "Force");
    fw::Sensor* second = Plug(1, "Temperature");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    TimingApp* app = OpenTiming();
    ASSERT_NE(app, nullptr);
    fw::TimerSensor* a = MakeSetup(1, {});
    fw::TimerSensor* b = MakeSetup(8, {});
    fw::TimerSensor* connected = MakeSetup(7, {{first, 0}, {first, 1}, {second, 0}});
    // A setup without inputs is not active, and activity decides the order: `connected` is made
    // last but must be listed first, with `a` and `b` following in the order they were made.
    ASSERT_FALSE(a->IsActive());
    ASSERT_FALSE(b->IsActive());
    ASSERT_TRUE(connected->IsActive());
    app->RefreshTimers();
    EXPECT_EQ(app->timers, (std::vector<fw::TimerSensor*>{connected, a, b}));
    // Each port number is followed by its channels as subscripts, both counted from 1: port 0 with
    // channels 0 and 1 gives 1₁₂, and port 1 with channel 0 gives 2₁.
    EXPECT_EQ(TimingApp::PortLabel(*connected).View(), u"1\u2081\u20822\u2081");
    app->SelectTimer(0);
    EXPECT_TRUE(Golden("timing", "three_setups"));

    // The wide label widens its cell: a press on its right part selects it, not the cell beyond.
    ASSERT_EQ(app->cells.size(), 3u);
    const fw::GuiRect wide = app->cells[0];
    ASSERT_GT(wide.width, 24);
    // Each cell starts 8 pixels after the real end of the one before. With widths that vary by
    // label, a press has to be matched against the stored cells and not divided by a fixed pitch.
    EXPECT_EQ(app->cells[1].x, wide.x + wide.width + 8);
    // Another setup is selected first, so the press has to change the selection for the check to
    // pass.
    app->SelectTimer(2);
    EXPECT_TRUE(app->OnPointerDown(int16_t(wide.x + wide.width - 2), int16_t(app->strip.y + 10), 0));
    EXPECT_EQ(app->selected, 0);
    EXPECT_TRUE(app->OnPointerDown(int16_t(app->cells[1].x + 3), int16_t(app->strip.y + 10), 0));
    EXPECT_EQ(app->selected, 1);

    // Right on the last and Left on the first change nothing.
    app->SelectTimer(2);
    Press(fw::kKeyRight);
    Handle();
    EXPECT_EQ(app->selected, 2);
    app->SelectTimer(0);
    Press(fw::kKeyLeft);
    Handle();
    EXPECT_EQ(app->selected, 0);
}

TEST_F(FwTimingApp, TypeMenusListTheirTypesInOrder) {
    TimingApp* app = OpenTiming();
    ASSERT_NE(app, nullptr);
    // An id is 100 plus the timing type, so 101 makes type 1. The order is fixed by the list and
    // not by number: 111 comes before 110.
    EXPECT_EQ(Ids(*app->addMenu), (std::vector<uint16_t>{101, 102, 103, 104, 105, 106, 107, 108, 111, 110}));
    EXPECT_EQ(Ids(*app->chooserMenu),
              (std::vector<uint16_t>{112, 113, 101, 102, 103, 104, 105, 106, 107, 108, 111, 110, 114}));
    EXPECT_EQ(app->chooserMenu->items.front().text, std::u16string(fw::GetUiText(fw::texts::kTextMotionSensor)));
    EXPECT_EQ(app->chooserMenu->items.back().text, std::u16string(fw::GetUiText(fw::texts::kTextRelayControl)));
    EXPECT_EQ(Ids(*app->menu->FindSubmenu(TimingApp::kMenuAdd)), Ids(*app->addMenu));

    // The application core's timing set-up asks the chooser; the motion sensor's answer returns Home.
    int chosen = -1;
    // RunTimingSetup does not return until the chooser is answered, so the keys are handed to
    // RunModal to be pressed meanwhile. Enter takes the first entry, id 112, and the answer is the
    // id less 100.
    RunModal([&] { chosen = fw::App().RunTimingSetup(1); }, {[] { Press(fw::kKeyEnter); }});
    EXPECT_EQ(chosen, 12);
    EXPECT_EQ(fw::App().currentAppType, fw::kAppHome);
    // With 0 the list begins at 101 without the two entries before it: one Down reaches 102, which
    // gives the answer 2.
    RunModal([&] { chosen = fw::App().RunTimingSetup(0); }, {[] {
                 Press(fw::kKeyDown);
                 Press(fw::kKeyEnter);
             }});
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(fw::App().currentAppType, fw::kAppTiming);
}

TEST_F(FwTimingApp, AddCommandMakesASetupAndItsRowsEditIt) {
    TimingApp* app = OpenTiming();
    ASSERT_NE(app, nullptr);
    Post(fw::kEventMenuCommand, 101);
    Handle();
    ASSERT_EQ(app->timers.size(), 1u);
    fw::TimerSensor* t = app->timers[0];
    EXPECT_EQ(t->timingType, 1);
    EXPECT_EQ(app->selected, 0);
    ASSERT_FALSE(t->constants.empty());
    fw::FormItem* constant = app->list->FindItem(TimingApp::kRowFirstConstant);
    ASSERT_NE(constant, nullptr);
    // A constant's row shows its name, followed by the units in brackets only when it has some.
    const fw::TimingConstant& c = t->constants[0];
    const std::u16string label = c.units.IsEmpty()
                                     ? std::u16string(c.name.View())
                                     : std::u16string(c.name.View()) + u" (" + std::u16string(c.units.View()) + u")";
    EXPECT_EQ(constant->label.View(), label);

    // Cleared here so that the check below proves that the edit itself marks the experiment, not
    // the adding of the setup.
    fw::App().experimentModified = false;
    *static_cast<float*>(constant->target) = 0.025f;
    app->OnFormItemChanged(TimingApp::kRowFirstConstant);
    EXPECT_TRUE(fw::App().experimentModified);
    EXPECT_FLOAT_EQ(t->constants[0].value, 0.025f);

    ASSERT_FALSE(app->measurementRows.empty());
    const uint16_t row = TimingApp::kRowFirstMeasurement;
    *static_cast<int32_t*>(app->list->FindItem(row)->target) = 0;
    app->OnFormItemChanged(row);
    // Rows are numbered by position, while a row's key holds the measurement's id; the lookup in
    // the setup needs the key.
    EXPECT_FALSE(t->FindMeasurement(uint16_t(app->measurementRows[0].key))->visible);

    // Remove (no data): the setup goes without a question.
    Post(fw::kEventMenuCommand, TimingApp::kMenuRemove);
    Handle();
    EXPECT_TRUE(app->timers.empty());
    // The setup must be gone from the manager as well as from the strip. `t` is not to be used
    // after the removal.
    EXPECT_EQ(manager->NextTimer(nullptr), nullptr);
}

TEST_F(FwTimingApp, MoreThanTwentyMeasurementsKeepTheirRows) {
    fw::TimerSensor* t = MakeSetup(7, {});
    // Adds 25 measurements, ids 60 to 84, before the screen is opened, so the form is built with
    // all of them. The row count must exceed 25 because the setup has measurements of its own too.
    for (uint16_t id = 60; id < 85; ++id) {
        auto* m = new fw::SensorMeasurement(id);
        m->name.Format(u"Gate time %d", int(id));
        m->visible = 1;
        t->AddMeasurement(m);
    }
    TimingApp* app = OpenTiming();
    ASSERT_NE(app, nullptr);
    ASSERT_GT(app->measurementRows.size(), 25u);
    const size_t last = app->measurementRows.size() - 1;
    const uint16_t row = uint16_t(TimingApp::kRowFirstMeasurement + last);
    ASSERT_NE(app->list->FindItem(row), nullptr);
    EXPECT_EQ(app->measurementRows[last].key, 84);
    *static_cast<int32_t*>(app->list->FindItem(row)->target) = 0;
    app->OnFormItemChanged(row);
    EXPECT_FALSE(t->FindMeasurement(84)->visible);
    // The neighbour must stay visible; a row number off by one would hide 83 instead of 84.
    EXPECT_TRUE(t->FindMeasurement(83)->visible);
}

}  // namespace
}  // namespace fwtest
