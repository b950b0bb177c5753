// A newcomer's first hour, in pictures: the sensor found, a graph, a table and a meter of it, a run recorded,
// a linear fit, the graph printed, the experiment saved and opened again. Each stage's picture of the main
// window is compared with its reviewed reference; what was saved comes back, and opening it again asks nothing.
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "PlotSavedState.h"
#include "VeltrixTexts.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "app/HelpWindow.h"
#include "base/TaggedFile.h"
#include "datamodel/curvefit/CurveFit.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/treeview.h"
#include "toolwindows/CurveFitWindow.h"
#include "toolwindows/OptionSheets.h"

namespace journeys {
namespace {

namespace gui = platform::gui;
namespace fs = std::filesystem;

class JourneyNewcomer : public Journey {
protected:
    // The window's share of pixels that differ from the reference of that name.
    double Stage(const std::string& name) {
        driver.Pump();
        return driver.DifferenceFromReference(driver.Frame(), name);
    }
    // The graph window's first input's axis ranges as the graph saves them: x min, x max, y min, y max.
    static std::optional<std::array<double, 4>> SavedRanges(gui::MDIChildWnd* window) {
        const std::vector<std::array<double, 4>> ranges = SavedGraphRanges(window);
        if (ranges.empty()) return std::nullopt;
        return ranges.front();
    }
    static constexpr uint32_t kPublisherTree = 1050;
    static constexpr double kSame = 0.03;
};

TEST_F(JourneyNewcomer, SensorGraphTableMeterFitPrintSaveAndReopen) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);

    // The sensor's own XY graph opened by itself; a table and a meter of the sensor beside it, each window a
    // step below the one before.
    gui::MDIChildWnd* graph = DefaultGraph();
    ASSERT_NE(graph, nullptr);
    gui::MDIChildWnd* table = OpenDisplay(u"Table");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(DropSensor(sensor, table->GetActiveView()));
    gui::MDIChildWnd* meter = OpenDisplay(u"Meter");
    ASSERT_NE(meter, nullptr);
    ASSERT_TRUE(DropSensor(sensor, meter->GetActiveView()));
    gui::Window* client = driver.Frame()->MDIClient();
    const platform::Rect g = client->ScreenToClient(graph->GetWindowRect()),
                         t = client->ScreenToClient(table->GetWindowRect()),
                         m = client->ScreenToClient(meter->GetWindowRect());
    EXPECT_GT(t.top, g.top);
    EXPECT_GT(t.left, g.left);
    EXPECT_GT(m.top, t.top);
    EXPECT_GT(m.left, t.left);

    ASSERT_NE(RecordRun(sensor, 4000, 7), nullptr);
    EXPECT_LT(Stage("journey_newcomer_recorded"), kSame);

    // Tools > Curve Fit: the run, the linear model, Fit.
    ASSERT_TRUE(driver.Menu(cmd::kCurveFit));
    gui::FrameWnd* fitFrame = driver.Frame()->ShowCurveFit(false);
    ASSERT_NE(fitFrame, nullptr);
    auto* fits = dynamic_cast<CurveFitView*>(fitFrame->GetActiveView());
    ASSERT_NE(fits, nullptr);
    if (!fits->current) JourneyDriver::ClickControl(fits, CurveFitView::kNew);
    driver.Pump();
    ASSERT_NE(fits->current, nullptr);
    driver.OnDialog<PublisherListDlg>([sensor](PublisherListDlg& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(kPublisherTree));
        ASSERT_NE(tree, nullptr);
        for (gui::HTREEITEM top = tree->GetRootItem(); top; top = tree->GetNextSiblingItem(top))
            if (tree->GetItemData(top) == reinterpret_cast<gui::LPARAM>(sensor))
                tree->SelectItem(tree->GetChildItem(top));
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    JourneyDriver::ClickControl(fits, CurveFitView::kChooseInput);
    driver.Pump();
    ASSERT_TRUE(JourneyDriver::SelectLine(fits, CurveFitView::kModelList, u"Linear"));
    JourneyDriver::ClickControl(fits, CurveFitView::kFit);
    driver.Pump();
    EXPECT_EQ(fits->current->GetModel(), kModelLinear);
    EXPECT_LT(Stage("journey_newcomer_fit"), kSame);

    // The graph printed: clicked to the front, File > Print.
    gui::Window* graphView = graph->GetActiveView();
    const platform::Rect area = graphView->GetClientRect();
    JourneyDriver::Click(graphView, {area.Width() / 2, area.Height() / 2});
    driver.Pump();
    const fs::path pdf = driver.UserFolder() / "first-hour.pdf";
    driver.PrintToFile(pdf);
    ASSERT_TRUE(driver.Menu(cmd::kPrint));
    EXPECT_TRUE(fs::exists(pdf));
    ASSERT_FALSE(driver.FileDialogs().empty());
    EXPECT_EQ(fs::path(driver.FileDialogs().back().fileName).parent_path(), driver.UserFolder());

    // Saved, opened again: the run, the fit and the three windows come back, the graph with the ranges it had.
    const auto contents = Contents(driver.Dm());
    const auto ranges = SavedRanges(graph);
    ASSERT_TRUE(ranges.has_value());
    const fs::path saved = driver.UserFolder() / "first-hour.vx";
    driver.ChooseFile(saved);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(fs::exists(saved));
    driver.ChooseFile(saved);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    EXPECT_FALSE(driver.Asked(veltrix_texts::kTextSaveQuestion)) << Shown();
    EXPECT_EQ(Contents(driver.Dm()), contents);
    // Nothing went wrong, so the help window has nothing to tell.
    const HelpWindowFrame* help = FindHelpWindowFrame(*driver.Frame());
    EXPECT_FALSE(help && help->IsVisible()) << WString(driver.HelpWindowText()).ToUtf8();
    for (const char* name : {"XY Graph", "Table", "Meter"})
        EXPECT_NE(WindowTitled(driver.Frame(), name), nullptr) << name;
    driver.Pump();
    const auto reopened = SavedRanges(WindowTitled(driver.Frame(), "XY Graph"));
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(*reopened, *ranges);
    // Nothing was edited since: opening it once more asks nothing.
    driver.ChooseFile(saved);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    EXPECT_FALSE(driver.Asked(veltrix_texts::kTextSaveQuestion)) << Shown();

    // A new XY graph with no data dropped on it names no quantity of its own: a value against time.
    gui::MDIChildWnd* empty = OpenDisplay(u"XY Graph");
    ASSERT_NE(empty, nullptr);
    driver.Pump();
    EXPECT_LT(driver.DifferenceFromReference(empty->GetActiveView(), "journey_newcomer_empty_graph"), kSame);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

}  // namespace
}  // namespace journeys
