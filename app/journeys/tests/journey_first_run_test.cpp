// The first start of a new user: the welcome question, the start-up dialog, the interface connected, the
// temperature sensor in the experiment and in the XY graph it opens by itself, a live run, and the run saved, closed
// and opened again with the same samples and the same graph.
#include <filesystem>

#include "VeltrixTexts.h"
#include "widgets/DataDropRecords.h"
#include "app/ExperimentWindow.h"
#include "app/MainFrame.h"
#include "app/StartupDialog.h"
#include "app/TarvoldApp.h"
#include "datamodel/manager/DataManager.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "toolwindows/InterfaceChooser.h"
#include "toolwindows/DisplayPreferences.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

// The shown workbook windows of XY graphs.
std::vector<gui::MDIChildWnd*> GraphWindows(CMainFrame* frame) {
    std::vector<gui::MDIChildWnd*> graphs;
    for (gui::MDIChildWnd* child : frame->Children())
        if (child->IsVisible() &&
            WString(std::u16string_view(child->GetText())).ToUtf8().find("XY Graph") != std::string::npos)
            graphs.push_back(child);
    return graphs;
}

class JourneyFirstRun : public Journey {};

TEST_F(JourneyFirstRun, FirstStartLiveRunSaveNewOpen) {
    StartDevices();
    // Welcome: no option set now. The start-up dialog: the second picture, reconnect the interface; the
    // interface chooser: plug and play.
    driver.AnswerMessage(veltrix_texts::kTextFirstRunQuestion, 2);
    driver.OnDialog<StartupDialog>(
        [](StartupDialog& d) { JourneyDriver::ClickControl(&d, kStartupChoicePictures[1]); });
    driver.OnDialog<ChooseIfaceDlg>([](ChooseIfaceDlg& d) {
        JourneyDriver::ClickControl(&d, ChooseIfaceDlg::kPlugAndPlay);
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    ASSERT_TRUE(driver.Start());
    EXPECT_TRUE(driver.Asked(veltrix_texts::kTextFirstRunQuestion));
    CMainFrame* frame = driver.Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsVisible());

    // The plug-and-play manager finds the interface and its sensor on its scans.
    ASSERT_TRUE(driver.WaitUntil([&] { return FirstSensor(driver.Dm()) != nullptr; }))
        << "dialogs: " << testing::PrintToString(driver.DialogsShown())
        << " unexpected: " << testing::PrintToString(driver.UnexpectedDialogs());
    Publisher* sensor = FirstSensor(driver.Dm());
    EXPECT_NE(WString(sensor->Description().name).ToUtf8().find("Temperature"), std::string::npos)
        << WString(sensor->Description().name).ToUtf8();
    // The experiment window's data tree shows it.
    driver.Pump();
    ExpFrameWindow* experiment = frame->experimentWindow.frame.get();
    ASSERT_NE(experiment, nullptr);
    ExpWindowTreeCtrl* data = experiment->sections[0].tree;
    ASSERT_NE(data, nullptr);
    const std::u16string top = data->GetItemText(data->GetRootItem());
    EXPECT_NE(top.find(u"Temperature"), std::u16string::npos) << WString(top).ToUtf8();

    // The sensor asks for its default display: an XY graph opens by itself with it (the live picture
    // below shows its run there), and the help window says that no run was made yet.
    ASSERT_TRUE(driver.WaitUntil([&] { return GraphWindows(frame).size() == 1; }))
        << "windows open: " << frame->Children().size();
    EXPECT_TRUE(driver.HelpWindowShows(veltrix_texts::kTextNoRunNotice)) << WString(driver.HelpWindowText()).ToUtf8();

    // Start: the run clock runs while devicesim's sensor sends; Stop.
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    EXPECT_NE(driver.Dm()->GetRunState(), kRunStopped);
    driver.Advance(5000);
    ASSERT_TRUE(driver.WaitUntil([&] {
        DataStore* ds = sensor->GetCurrentDataSet();
        return ds && ds->GetSampleCount() >= 9;
    })) << "run state "
        << driver.Dm()->GetRunState() << ", samples "
        << (sensor->GetCurrentDataSet() ? sensor->GetCurrentDataSet()->GetSampleCount() : 0);
    // The run clock shows the time of the run so far.
    EXPECT_GT(frame->toolbar.clock.time, 3.0);
    driver.SavePng(&frame->toolbar, "journey_first_run_clock");
    ASSERT_TRUE(driver.Menu(cmd::kStop));
    EXPECT_EQ(driver.Dm()->GetRunState(), kRunStopped);
    DataStore* run = sensor->GetCurrentDataSet();
    ASSERT_NE(run, nullptr);
    const std::vector<double> samples = SamplesOf(run);
    ASSERT_GE(run->GetSampleCount(), 9u);
    // A ramp: the times climb by one period, the values by one step.
    const int dims = run->GetDimensionCount();
    ASSERT_GE(dims, 2);
    const double period = samples[dims] - samples[0];
    const double step = samples[dims + 1] - samples[1];
    EXPECT_GT(period, 0);
    EXPECT_NE(step, 0);
    // As many samples as devicesim's 5 s of sending hold, one either way for where the run began.
    EXPECT_NEAR(double(run->GetSampleCount()), 5.0 / period, 1.0);
    for (uint32_t i = 1; i < run->GetSampleCount(); ++i) {
        EXPECT_NEAR(samples[i * dims] - samples[(i - 1) * dims], period, 1e-9) << i;
        EXPECT_NEAR(samples[i * dims + 1] - samples[(i - 1) * dims + 1], step, 1e-6) << i;
    }
    // What the person sees: the data tree, the graph with the run, the stopped clock (loosely, so that the
    // glyphs of a font may change).
    EXPECT_LT(driver.DifferenceFromReference(frame, "journey_first_run_live"), 0.03);

    // Save As, New, Open: the same samples, the same graph.
    const std::filesystem::path file = driver.UserFolder() / "first.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(std::filesystem::exists(file));
    // The main window's title: the program's name, and the file's name while the experiment has one.
    EXPECT_EQ(WString(std::u16string_view(frame->GetText())).ToUtf8(), "Veltrix - first.vx");
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    driver.Pump();
    EXPECT_TRUE(GraphWindows(frame).empty());
    EXPECT_EQ(WString(std::u16string_view(frame->GetText())).ToUtf8(), "Veltrix");
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    EXPECT_EQ(WString(std::u16string_view(frame->GetText())).ToUtf8(), "Veltrix - first.vx");
    Publisher* reopened = FirstSensor(driver.Dm());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(SamplesOf(reopened->GetCurrentDataSet()), samples);
    ASSERT_EQ(GraphWindows(frame).size(), 1u);
    EXPECT_LT(driver.DifferenceFromReference(GraphWindows(frame).front(), "journey_first_run_reopened"), 0.03);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.DialogsShown());
}

}  // namespace
}  // namespace journeys
