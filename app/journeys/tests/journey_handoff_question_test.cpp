// Veltrix and Quickdeck as the run command starts them, side by side on a display of the journey's own with
// no window manager, used by clicks at screen positions. Veltrix holds changed runs and asks about them at
// File > Exit when Quickdeck hands it a new run: the question comes to the front over Quickdeck's screen,
// and once it is answered, the question about the handed runs is the topmost window while Quickdeck waits,
// naming them. Cancel there sends the runs back: Quickdeck says they were not taken and offers to send them
// again; sent again, Veltrix takes them and Quickdeck ends. No hand-off file is left when both have ended.
#include <filesystem>
#include <string>
#include <vector>

#include "journey_fixture.h"
#include "platform/process.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/Golden.h"
#include "testsupport/VirtualDisplay.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;
using OnScreen = testsupport::VirtualDisplay::ShownWindow;

class JourneyHandOffQuestion : public Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        std::string error;
        ASSERT_TRUE(display.Start(&error)) << error;
        driver.MarkStartedBefore();
    }
    // A program of the stage tree on the display, with the journey's settings.
    void Start(const char* program, const std::vector<std::string>& args, platform::Process* process) {
        std::vector<std::string> env = display.Environment();
        env.push_back("ZARVO_SETTINGS_DIR=" + driver.SettingsFolder().string());
        const platform::Result started =
            platform::Process::Start(JourneyDriver::StageFolder() / "bin" / program, args, env, process);
        ASSERT_TRUE(started) << started.message();
    }
    // The hand-off files in the programs' temporary folder.
    static std::vector<fs::path> HandOffFiles() {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("_QDT_", 0) == 0) found.push_back(e.path());
        return found;
    }
    // A program's shown windows smaller than the screen (its questions and messages).
    std::vector<OnScreen> Boxes(const platform::Process& program) const {
        std::vector<OnScreen> small;
        for (const OnScreen& w : display.Windows(program.Pid()))
            if (w.width < testsupport::VirtualDisplay::kWidth) small.push_back(w);
        return small;
    }
    // Waits (as long as `program` works, at most a hang's bound of the programs' own time) for a box of its
    // other than `not`.
    OnScreen NextBox(platform::Process& program, const char* what, uint64_t notId = 0) {
        OnScreen found;
        std::string error;
        EXPECT_TRUE(testsupport::WaitForChild(
            program, what,
            [&] {
                for (const OnScreen& w : Boxes(program))
                    if (w.id != notId) found = w;
                return found.id != 0;
            },
            &error))
            << error;
        return found;
    }
    // The shown window on top of every other (of either program).
    uint64_t Topmost() const {
        std::vector<OnScreen> shown = display.Windows(veltrix.Pid());
        for (const OnScreen& w : display.Windows(quickdeck.Pid())) shown.push_back(w);
        for (const uint64_t id : display.Stacking())
            for (const OnScreen& w : shown)
                if (w.id == id) return id;
        return 0;
    }
    // A click at a point of a window.
    void ClickIn(const OnScreen& w, int x, int y) { ASSERT_TRUE(display.Click(w.x + x, w.y + y)); }
    // Veltrix's questions: Yes, No and Cancel along their bottom.
    void ClickVeltrixButton(const OnScreen& question, int button) {
        ClickIn(question, 107 + 85 * (button - 1), question.height - 17);
    }
    // File > Exit from Veltrix's menu bar: File clicked, and once its menu is up, Exit, its last item. Answers
    // the menu's window.
    uint64_t FileExit() {
        EXPECT_TRUE(display.Click(17, 8));
        const OnScreen menu = NextBox(veltrix, "veltrix's File menu");
        if (menu.id != 0) ClickIn(menu, 32, menu.height - 14);
        return menu.id;
    }
    // The stacking of both programs' shown windows, topmost first ("veltrix 360x95, quickdeck 1283x1027"):
    // what a failed wait on the stacking saw.
    std::string ShownStacking() const {
        std::string said;
        for (const uint64_t id : display.Stacking())
            for (const auto& [name, program] : {std::pair{"veltrix", &veltrix}, std::pair{"quickdeck", &quickdeck}})
                for (const OnScreen& w : display.Windows(program->Pid()))
                    if (w.id == id)
                        said += (said.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(w.width) + "x" +
                                std::to_string(w.height);
        return said;
    }
    // Where a window lies in the stacking, 0 for the topmost; -1 when it is not there.
    int StackedAt(uint64_t id) const {
        const std::vector<uint64_t> stacking = display.Stacking();
        for (size_t i = 0; i < stacking.size(); ++i)
            if (stacking[i] == id) return int(i);
        return -1;
    }
    // The picture of a window against a reference picture (looked at). A window is mapped before its
    // program has painted it: the picture is taken again while the program works, until it matches or the
    // program is stuck; the last difference is returned.
    double Difference(platform::Process& program, const OnScreen& w, const std::string& reference) {
        double difference = 1.0;
        std::string error;
        testsupport::WaitForChild(
            program, reference,
            [&] {
                difference = driver.DifferenceFromReference(PictureOf(display.Capture(w.id)), reference);
                return difference < 0.002;
            },
            &error);
        return difference;
    }

    testsupport::VirtualDisplay display;
    platform::Process veltrix, quickdeck;
};

TEST_F(JourneyHandOffQuestion, TheQuestionAboutHandedRunsIsOnTopNamesThemAndCancelSendsThemBack) {
    // Veltrix with changed runs: two runs handed over on its command line (the file is taken).
    const fs::path runs = testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd");
    const fs::path handed = fs::temp_directory_path() / "_QDT_00000001.qd";
    fs::copy_file(runs, handed);
    ASSERT_NO_FATAL_FAILURE(Start("veltrix", {handed.string()}, &veltrix));
    struct Ender {
        platform::Process& program;
        ~Ender() {
            program.Kill();
            program.Wait(5000);
        }
    } endVeltrix{veltrix}, endQuickdeck{quickdeck};
    std::string error;
    ASSERT_TRUE(testsupport::WaitForChild(
        veltrix, "veltrix's window, the handed file taken",
        [&] { return !display.Windows(veltrix.Pid()).empty() && !fs::exists(handed); }, &error))
        << error;
    // File > Exit: Veltrix asks about the changed experiment.
    const uint64_t menu = FileExit();
    ASSERT_NE(menu, 0u);
    const OnScreen exitQuestion = NextBox(veltrix, "veltrix's exit question", menu);
    ASSERT_NE(exitQuestion.id, 0u);

    // Quickdeck over the whole screen, the two runs opened; its to-Veltrix button (558-651 x 5-47 of the
    // 800 x 600 area centred on the screen) clicked. Veltrix holds the request, and its question comes to
    // the front.
    ASSERT_NO_FATAL_FAILURE(Start("quickdeck", {runs.string()}, &quickdeck));
    ASSERT_TRUE(testsupport::WaitForChild(
        quickdeck, "quickdeck's screen", [&] { return !display.Windows(quickdeck.Pid()).empty(); }, &error))
        << error;
    const int left = (testsupport::VirtualDisplay::kWidth - 800) / 2,
              top = (testsupport::VirtualDisplay::kHeight - 600) / 2;
    ASSERT_TRUE(display.Click(left + (558 + 651) / 2, top + (5 + 47) / 2));
    // Quickdeck says Veltrix has the data but is busy; by then the question lies over Quickdeck's screen. Its
    // OK clicked, Quickdeck waits.
    const OnScreen busy = NextBox(quickdeck, "quickdeck's busy message");
    ASSERT_NE(busy.id, 0u);
    EXPECT_EQ(HandOffFiles().size(), 1u);
    EXPECT_TRUE(testsupport::WaitForChild(
        veltrix, "veltrix's question over quickdeck's screen",
        [&] {
            for (const OnScreen& w : display.Windows(quickdeck.Pid())) {
                if (w.width < testsupport::VirtualDisplay::kWidth) continue;
                const int question = StackedAt(exitQuestion.id);
                return question >= 0 && question < StackedAt(w.id);
            }
            return false;
        },
        &error))
        << error << "; shown, topmost first: " << ShownStacking();
    ASSERT_NO_FATAL_FAILURE(ClickIn(busy, busy.width / 2, busy.height - 22));
    ASSERT_TRUE(testsupport::WaitForChild(
        quickdeck, "quickdeck's busy message gone", [&] { return Boxes(quickdeck).empty(); }, &error))
        << error;
    EXPECT_EQ(Topmost(), exitQuestion.id);

    // No: Veltrix stays for the runs and asks about its changed experiment again, naming the handed runs;
    // that question is the topmost window while Quickdeck waits.
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(exitQuestion, 2));
    const OnScreen handOffQuestion = NextBox(veltrix, "veltrix's hand-off question", exitQuestion.id);
    ASSERT_NE(handOffQuestion.id, 0u);
    EXPECT_EQ(Topmost(), handOffQuestion.id);
    EXPECT_LT(Difference(veltrix, handOffQuestion, "journey_handoff_question_names_the_runs"), 0.002);
    EXPECT_EQ(HandOffFiles().size(), 1u);

    // Cancel: the runs go back. Quickdeck comes to the front, says they were not taken and offers to send
    // them again; its file is gone.
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(handOffQuestion, 3));
    const OnScreen notTaken = NextBox(quickdeck, "quickdeck's not-taken question");
    ASSERT_NE(notTaken.id, 0u);
    EXPECT_EQ(Topmost(), notTaken.id);
    EXPECT_LT(Difference(quickdeck, notTaken, "journey_quickdeck_runs_not_taken"), 0.002);
    EXPECT_TRUE(HandOffFiles().empty());
    EXPECT_TRUE(testsupport::WaitForChild(
        veltrix, "veltrix's question gone", [&] { return Boxes(veltrix).empty(); }, &error))
        << error;

    // Yes: sent again. Veltrix, free now, asks about its changed experiment once more (No), takes the runs,
    // and Quickdeck ends by itself.
    ASSERT_NO_FATAL_FAILURE(ClickIn(notTaken, notTaken.width / 2 - 41, notTaken.height - 22));
    const OnScreen again = NextBox(veltrix, "veltrix's hand-off question, again");
    ASSERT_NE(again.id, 0u);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(again, 2));
    int status = -1;
    ASSERT_TRUE(testsupport::WaitForEndWithin(quickdeck, "quickdeck", 4000, &status, &error)) << error;
    EXPECT_EQ(status, 0);

    // Veltrix ended too (File > Exit, No): no hand-off file is left behind.
    const uint64_t lastMenu = FileExit();
    ASSERT_NE(lastMenu, 0u);
    const OnScreen last = NextBox(veltrix, "veltrix's last exit question", lastMenu);
    ASSERT_NE(last.id, 0u);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(last, 2));
    ASSERT_TRUE(testsupport::WaitForEndWithin(veltrix, "veltrix", 4000, &status, &error)) << error;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(HandOffFiles().empty());
}

}  // namespace
}  // namespace journeys
