// The readouts' choosers on the application core with a real sensor: the data-source list with its
// "Clear Input" row, the same quantity in other units (each shown by its units, the current one marked), and
// printing, which runs the print job on the current window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/apps/readout_services.h"
#include "fw/apps/stopwatch_app.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/print_job.h"
#include "sensors_fixture.h"

namespace {

// Tests the chooser functions that ConnectReadoutServices places in the shared Readouts table,
// calling them as a readout would. A chooser opens a popup and returns after it closes, so the
// calls run inside RunModal, whose steps read the open list and choose from it. SetUp plugs in a
// temperature sensor and picks a quantity with a second unit, which the unit and source tests use
// as their current source.
class FwReadoutChoosers : public fwtest::SensorsTest {
protected:
    void SetUp() override {
        SensorsTest::SetUp();
        // The table outlives a single test, so it is emptied before the services are connected and
        // again in TearDown.
        fw::Readouts() = {};
        fw::ConnectReadoutServices();
        sensor = Plug(1, "Temperature");
        ASSERT_NE(sensor, nullptr);
        // Takes the first group whose head is not hidden, has another unit behind it and owns a
        // data source. Without such a group there would be no second row to choose, hence the
        // assert that follows.
        for (fw::SensorMeasurement* head = sensor->measurements; head && !group; head = head->nextGroup)
            if (!head->hidden && head->alternateNext && head->dataSource) group = head;
        ASSERT_NE(group, nullptr) << "the sheet has a quantity in two units";
    }
    void TearDown() override {
        fw::Readouts() = {};
        SensorsTest::TearDown();
    }
    // The open list's texts, "*" marking the checked row.
    static std::vector<std::string> Rows() {
        std::vector<std::string> out;
        auto* popup = dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow());
        if (!popup || !popup->list) return out;
        for (int i = 0; i < popup->list->GetCount(); ++i)
            out.push_back(fw::WString(popup->list->GetRowText(i)).ToUtf8() +
                          ((popup->list->GetRowValue(i, 2) & fw::kRowChecked) ? "*" : ""));
        return out;
    }
    static void Choose(int row) {
        auto* popup = dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow());
        ASSERT_NE(popup, nullptr);
        // A negative row counts from the end: with five rows, -1 chooses row 4.
        popup->Choose(row < 0 ? popup->rowCount + row : row);
    }

    fw::Sensor* sensor = nullptr;
    fw::SensorMeasurement* group = nullptr;
};

TEST_F(FwReadoutChoosers, OtherUnitsOfTheSameQuantity) {
    fw::SensorMeasurement* other = group->alternateNext;
    // Hidden first, so that the check for 1 below proves that choosing the unit made it visible.
    other->visible = 0;
    fw::LoggerDataSource* chosen = nullptr;
    std::vector<std::string> rows;
    RunModal([&] { chosen = fw::Readouts().chooseAlternativeUnit(0, group->dataSource); }, {[&] {
                 // The list is read inside the step because the popup is gone when RunModal
                 // returns. The result is assigned later still, when the chooser itself returns.
                 rows = Rows();
                 Choose(1);
             }});
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], group->dataSource->GetUnits().ToUtf8() + "*");
    EXPECT_EQ(rows[1], other->dataSource->GetUnits().ToUtf8());
    EXPECT_EQ(chosen, other->dataSource);
    EXPECT_EQ(other->visible, 1) << "the chosen measurement is made visible";

    // The marked row and a cancel choose nothing.
    RunModal([&] { chosen = fw::Readouts().chooseAlternativeUnit(0, group->dataSource); }, {[] { Choose(0); }});
    EXPECT_EQ(chosen, nullptr);
    RunModal([&] { chosen = fw::Readouts().chooseAlternativeUnit(0, group->dataSource); },
             {[] { Press(fw::kKeyEsc); }});
    EXPECT_EQ(chosen, nullptr);
    // Called without RunModal: with no source there is nothing to list, and the chooser must
    // return without opening a popup that would wait for a key.
    EXPECT_EQ(fw::Readouts().chooseAlternativeUnit(0, nullptr), nullptr);
}

TEST_F(FwReadoutChoosers, TheSourceListOffersClearInputOnlyForABoxWithASource) {
    fw::DataSourceChoice choice;
    std::vector<std::string> rows;
    RunModal([&] { choice = fw::Readouts().chooseDataSource(0, group->dataSource, true); }, {[&] {
                 rows = Rows();
                 // Chooses the last row, where "Clear Input" stands. The result is a kind of its
                 // own, so a caller can tell clearing the box from leaving it as it was.
                 Choose(-1);
             }});
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "Clear Input");
    EXPECT_EQ(choice.kind, fw::DataSourceChoice::kCleared);

    RunModal([&] { choice = fw::Readouts().chooseDataSource(0, nullptr, false); }, {[&] {
                 rows = Rows();
                 Choose(0);
             }});
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.back(), "Clear Input");
    EXPECT_EQ(choice.kind, fw::DataSourceChoice::kChosen);
    EXPECT_NE(choice.source, nullptr);

    RunModal([&] { choice = fw::Readouts().chooseDataSource(0, group->dataSource, true); },
             {[] { Press(fw::kKeyEsc); }});
    // Escape must not be reported as kCleared, or cancelling the list would empty the box.
    EXPECT_EQ(choice.kind, fw::DataSourceChoice::kDismissed);
}

TEST_F(FwReadoutChoosers, ThePrintKeyRunsThePrintJobOnTheShownWindow) {
    fw::RegisterStopwatchApp();
    Open(fw::kAppStopwatch);
    fw::GuiWindow* shown = fw::CurrentWindow();
    ASSERT_NE(dynamic_cast<fw::StopwatchApp*>(shown), nullptr);
    const fw::PrintJob* job = nullptr;
    // The posted command has to be dispatched inside this call, so the events are pumped at once;
    // the print job then runs its modal loop and the step below finds it on top.
    RunModal([] { Post(fw::kEventMenuCommand, fw::StopwatchApp::kCommandPrint), fw::App().PumpEvents(); }, {[&] {
                 job = dynamic_cast<fw::PrintJob*>(fw::CurrentWindow());
                 ASSERT_NE(job, nullptr);
                 EXPECT_EQ(job->window, shown);
                 EXPECT_TRUE(job->currentPageOnly);
                 Post(fw::kEventMenuCommand, fw::PrintJob::kKeyCancel);
             }});
    // The pointer is compared with null and not followed, since the job has ended by now. It shows
    // that the step ran and found a print job.
    EXPECT_NE(job, nullptr);
    EXPECT_EQ(fw::CurrentWindow(), shown);
}

}  // namespace
