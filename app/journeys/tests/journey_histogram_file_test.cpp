// A histogram kept in the experiment file: the sensor's run counted, the bins made wider from the options
// menu of the window's display bar, the experiment saved, a new one started and the file opened again: the
// histogram comes back with the wider bins.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/ChildFrame.h"
#include "widgets/DataDropRecords.h"
#include "app/DisplayContainer.h"
#include "app/DisplayButtonSlots.h"
#include "app/DisplayItem.h"
#include "app/MainFrame.h"
#include "journey_fixture.h"
#include "platform/gui/docview.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

// The bins as the window's histogram writes them out (edges and counts).
std::string BinsOf(gui::MDIChildWnd* window, const std::filesystem::path& out) {
    auto* page = dynamic_cast<DisplayContainer*>(window->GetActiveView());
    if (!page || !page->pages[0] || page->pages[0]->count < 1) return {};
    auto* item = dynamic_cast<DisplayItem*>(page->pages[0]->items[0]);
    if (!item || !item->Plugin() || item->Plugin()->ExportData(out.u16string().c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunInkOf(JourneyDriver& driver, gui::Window* view, DataStore* run) {
    view->Invalidate(false);
    driver.Pump();
    const gui::Bitmap picture = view->GetBackingImage();
    const platform::Rect area = view->GetClientRect();
    int ink = 0;
    for (int y = 0; y < area.Height(); ++y)
        for (int x = 0; x < area.Width(); ++x) ink += picture.GetPixel(x, y) == run->Style().colour;
    return ink;
}

class JourneyHistogramFile : public Journey {};

TEST_F(JourneyHistogramFile, WiderBinsComeBackFromTheSavedExperiment) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(NewDisplay(u"Histogram"));
    CMainFrame* frame = driver.Frame();
    gui::MDIChildWnd* window = WindowTitled(frame, "Histogram");
    ASSERT_NE(window, nullptr);
    gui::Window* view = window->GetActiveView();
    ASSERT_NE(view, nullptr);
    const platform::Rect area = view->GetClientRect();
    EXPECT_TRUE(DropSensor(sensor, view));
    DataStore* run = RecordRun(sensor, 5000, 9);
    ASSERT_NE(run, nullptr);
    driver.Pump();
    const int narrow = RunInkOf(driver, view, run);

    // Options > Double the Bin Width, twice, then Autoscale from the bar.
    const uint32_t wider = BarCommandOf(window, 1204), autoscale = BarCommandOf(window, 1);
    ASSERT_NE(wider, 0u);
    ASSERT_NE(autoscale, 0u);
    driver.Command(wider);
    driver.Command(wider);
    driver.Command(autoscale);
    driver.Pump();
    const int wide = RunInkOf(driver, view, run);
    EXPECT_NE(wide, narrow);
    driver.SavePng(window, "journey_histogram_wider_bins");
    const std::string bins = BinsOf(window, driver.Scratch() / "before.txt");
    ASSERT_FALSE(bins.empty());

    const std::filesystem::path file = driver.UserFolder() / "histogram.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(std::filesystem::exists(file));
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    driver.Pump();
    EXPECT_EQ(WindowTitled(frame, "Histogram"), nullptr);
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    driver.Pump();
    gui::MDIChildWnd* reopened = WindowTitled(frame, "Histogram");
    ASSERT_NE(reopened, nullptr);
    Publisher* again = FirstSensor(driver.Dm());
    ASSERT_NE(again, nullptr);
    DataStore* back = again->GetCurrentDataSet();
    ASSERT_NE(back, nullptr);
    driver.SavePng(reopened, "journey_histogram_reopened");
    // The same wide bins; the axes are scaled again to the opened data.
    EXPECT_GT(RunInkOf(driver, reopened->GetActiveView(), back), area.Width() * 3);
    EXPECT_EQ(BinsOf(reopened, driver.Scratch() / "after.txt"), bins);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
