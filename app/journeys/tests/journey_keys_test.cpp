// The keys a person presses: the main window's accelerators (F9, F10, Ctrl+S, Ctrl+N, Ctrl+O) work while a
// display window has the focus, and Enter at the save question saves the experiment instead of dropping it.
#include <filesystem>

#include "VeltrixTexts.h"
#include "journey_fixture.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

class JourneyKeys : public Journey {
protected:
    // The XY graph with the sensor dropped on it, clicked into as a person does before typing: the focus
    // lies inside the display window.
    gui::MDIChildWnd* FocusedGraph(Publisher* sensor) {
        gui::MDIChildWnd* graph = OpenDisplay(u"XY Graph");
        if (!graph) return nullptr;
        gui::Window* view = graph->GetActiveView();
        EXPECT_TRUE(DropSensor(sensor, view));
        ClickInto(graph);
        return graph;
    }
    void ClickInto(gui::MDIChildWnd* window) {
        gui::Window* view = window->GetActiveView();
        const platform::Rect area = view->GetClientRect();
        JourneyDriver::Click(view, {area.Width() / 2, area.Height() / 2});
        driver.Pump();
        gui::Window* focus = gui::Window::GetFocus();
        EXPECT_TRUE(focus && (focus == window || window->IsChild(focus))) << "the focus is not in the display";
    }
    // The samples of the sensor's data sets in the experiment now open.
    std::vector<std::vector<double>> SensorRuns() {
        Publisher* p = FirstSensor(driver.Dm());
        std::vector<std::vector<double>> runs;
        for (int i = 0; p && i < p->GetDataSetCount(); ++i) runs.push_back(SamplesOf(p->GetDataSet(i)));
        return runs;
    }
    static constexpr uint32_t kF9 = 0x78, kF10 = 0x79;
};

TEST_F(JourneyKeys, TheMainWindowsKeysWorkWhileADisplayWindowHasTheFocus) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* graph = FocusedGraph(sensor);
    ASSERT_NE(graph, nullptr);

    // F9 starts the run, F10 stops it.
    driver.Key(kF9);
    EXPECT_EQ(driver.Dm()->GetRunState(), kRunRecording) << Shown();
    driver.Advance(3000);
    EXPECT_TRUE(driver.WaitUntil([&] {
        DataStore* ds = sensor->GetCurrentDataSet();
        return ds && ds->GetSampleCount() >= 4;
    })) << Shown();
    driver.Key(kF10);
    EXPECT_EQ(driver.Dm()->GetRunState(), kRunStopped) << Shown();
    const std::vector<std::vector<double>> recorded = SensorRuns();
    ASSERT_FALSE(recorded.empty());
    ASSERT_FALSE(recorded.back().empty());

    // Ctrl+S saves (the new experiment asks for its name).
    const std::filesystem::path saved = driver.UserFolder() / "keys.vx";
    driver.ChooseFile(saved);
    ClickInto(graph);
    driver.KeyWith(gui::VK_CONTROL, 'S');
    ASSERT_TRUE(std::filesystem::exists(saved)) << Shown();
    EXPECT_FALSE(driver.Dm()->IsModified());

    // Ctrl+N starts a new experiment: the run is gone from the program.
    ClickInto(graph);
    driver.KeyWith(gui::VK_CONTROL, 'N');
    EXPECT_NE(SensorRuns(), recorded) << Shown();

    // Ctrl+O (with a display of the new experiment focused) brings the saved one back.
    gui::MDIChildWnd* other = OpenDisplay(u"XY Graph");
    ASSERT_NE(other, nullptr);
    ClickInto(other);
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);  // the new experiment's display is not kept
    driver.ChooseFile(saved);
    driver.KeyWith(gui::VK_CONTROL, 'O');
    EXPECT_EQ(SensorRuns(), recorded) << Shown();
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

TEST_F(JourneyKeys, EnterAtTheSaveQuestionSavesTheExperiment) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    gui::MDIChildWnd* graph = FocusedGraph(sensor);
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(RecordRun(sensor, 3000, 4), nullptr);
    const std::vector<std::vector<double>> recorded = SensorRuns();
    ASSERT_TRUE(driver.Dm()->IsModified());

    // Ctrl+N asks whether to save; Enter answers it, and the file dialog gets a name.
    const std::filesystem::path saved = driver.UserFolder() / "enter.vx";
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, JourneyDriver::kPressEnter);
    driver.ChooseFile(saved);
    ClickInto(graph);
    driver.KeyWith(gui::VK_CONTROL, 'N');
    ASSERT_TRUE(driver.Asked(veltrix_texts::kTextSaveQuestion)) << Shown();
    ASSERT_TRUE(std::filesystem::exists(saved)) << Shown();

    // The file holds the run: opened again, it comes back.
    driver.ChooseFile(saved);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    EXPECT_EQ(SensorRuns(), recorded) << Shown();
}

}  // namespace
}  // namespace journeys
