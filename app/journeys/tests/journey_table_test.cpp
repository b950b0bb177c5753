// A table window given four runs opens wide enough for them. Data typed into a table: Display > New Display... lists
// Table, the sensor dragged onto it, a run recorded, the table's Edit button pressed (the run becomes an editable
// copy), a value typed over the first sample, the experiment saved, a new one started and the file opened again: the
// table comes back with the typed value in its data set.
#include <filesystem>

#include "app/ChildFrame.h"
#include "app/DisplayButtonSlots.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"
#include "platform/gui/messages.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

// The data set the window's table shows; null when there is none.
DataHandle* TableInput(gui::MDIChildWnd* window) {
    DisplayItem* item = FirstDisplayItem(window);
    return item ? item->NextSubscription(nullptr) : nullptr;
}

class JourneyTable : public Journey {};

TEST_F(JourneyTable, AValueTypedIntoARecordedRunComesBackFromTheSavedExperiment) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"Table");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    EXPECT_TRUE(DropSensor(sensor, view));
    DataStore* run = RecordRun(sensor, 5000, 9);
    ASSERT_NE(run, nullptr);
    driver.Pump();
    driver.SavePng(window, "journey_table_recorded");

    // Edit: the recorded run is copied into editable data, the cursor on its first row.
    const uint32_t edit = BarCommandOf(window, 13);
    ASSERT_NE(edit, 0u);
    driver.Command(edit);
    driver.Pump();
    DataHandle* input = TableInput(window);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->publisher->Description().editable) << Shown();
    const uint32_t rows = input->dataSet->GetSampleCount();
    ASSERT_GE(rows, 9u);
    view->SetFocus();
    driver.Key(gui::VK_TAB);  // from the time to the temperature
    driver.Type(u"42.5");
    driver.Key(gui::VK_RETURN);
    driver.Pump();
    SampleRecord first{};
    ASSERT_EQ(input->dataSet->GetSample(0, &first), 0);
    EXPECT_EQ(first.values[1], 42.5);
    view->Invalidate(false);
    driver.Pump();
    driver.SavePng(window, "journey_table_typed");

    const std::filesystem::path file = driver.UserFolder() / "table.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(std::filesystem::exists(file));
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    driver.Pump();
    EXPECT_EQ(WindowTitled(driver.Frame(), "Table"), nullptr);
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    driver.Pump();
    gui::MDIChildWnd* reopened = WindowTitled(driver.Frame(), "Table");
    ASSERT_NE(reopened, nullptr);
    DataHandle* back = TableInput(reopened);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->dataSet, nullptr);
    EXPECT_EQ(back->dataSet->GetSampleCount(), rows);
    SampleRecord again{};
    ASSERT_EQ(back->dataSet->GetSample(0, &again), 0);
    EXPECT_EQ(again.values[1], 42.5);
    reopened->GetActiveView()->Invalidate(false);
    driver.Pump();
    driver.SavePng(reopened, "journey_table_reopened");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// Four runs recorded, Display > New Display > Table, the sensor dragged onto it: the window grows wide enough
// for the four columns' names and numbers (the width its table asks for), within the main window.
TEST_F(JourneyTable, ATableWindowGivenFourRunsGrowsWideEnoughForItsColumns) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    for (int run = 0; run < 4; ++run) ASSERT_NE(RecordRun(sensor, 3000, 5), nullptr);
    gui::MDIChildWnd* window = OpenDisplay(u"Table");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    const int before = window->GetWindowRect().Width();
    EXPECT_TRUE(DropSensor(sensor, view));
    driver.Pump();
    auto* page = dynamic_cast<DisplayContainer*>(view);
    ASSERT_TRUE(page && page->pages[0] && page->pages[0]->count == 1);
    auto* item = dynamic_cast<DisplayItem*>(page->pages[0]->items[0]);
    ASSERT_NE(item, nullptr);
    int columns = 0;
    for (DataHandle* h = item->NextSubscription(nullptr); h; h = item->NextSubscription(h)) ++columns;
    EXPECT_EQ(columns, 4);
    platform::Rect preferred{}, minimum{};
    ASSERT_EQ(item->Plugin()->GetDefaultSize(&preferred, &minimum), 0);
    EXPECT_GT(preferred.Width(), 311);
    EXPECT_GT(window->GetWindowRect().Width(), before);
    EXPECT_GE(view->GetClientRect().Width(), preferred.Width());
    const platform::Rect inMain = driver.Frame()->MDIClient()->ScreenToClient(window->GetWindowRect());
    EXPECT_LE(inMain.right, driver.Frame()->MDIClient()->GetClientRect().right);
    driver.SavePng(window, "journey_table_four_runs");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

}  // namespace
}  // namespace journeys
