// Veltrix and Quickdeck as the run command starts them, side by side on a display of the journey's own with
// no window manager, used by clicks and keys. Veltrix holds changed runs and asks something when Quickdeck
// hands it a new run: its question (the question at File > Exit or File > New, or the File > Open chooser)
// comes to the front over Quickdeck's screen and stays there, whole: Quickdeck's message that Veltrix is busy
// lies beneath it (the stacking and the question's pixels are read back). Once it is answered, the question
// about the handed runs is the topmost window while Quickdeck waits, naming them. Cancel there sends the runs
// back: Quickdeck says they were not taken and offers to send them again; sent again, Veltrix takes them and
// Quickdeck ends. No hand-off file is left when both have ended.
#include <algorithm>
#include <cstdlib>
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
    // The ids of a program's boxes now: what a wait for the box an action brings up passes over (a help window
    // with a tip, a box still up).
    std::vector<uint64_t> BoxIds(const platform::Process& program) const {
        std::vector<uint64_t> ids;
        for (const OnScreen& w : Boxes(program)) ids.push_back(w.id);
        return ids;
    }
    // Waits (as long as `program` works, at most a hang's bound of the programs' own time) for a box of its
    // other than those in `skip`.
    OnScreen NextBox(platform::Process& program, const char* what, const std::vector<uint64_t>& skip = {}) {
        OnScreen found;
        std::string error;
        EXPECT_TRUE(testsupport::WaitForChild(
            program, what,
            [&] {
                for (const OnScreen& w : Boxes(program))
                    if (std::find(skip.begin(), skip.end(), w.id) == skip.end()) found = w;
                return found.id != 0;
            },
            &error))
            << error;
        return found;
    }
    // Whether a box is still shown.
    bool Shown(const platform::Process& program, uint64_t id) const {
        const std::vector<uint64_t> ids = BoxIds(program);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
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
    // A File menu item clicked in Veltrix's menu bar: File clicked, and once its menu is up, the item (0 New,
    // 1 Open..., -1 Exit, the last). Answers the boxes a wait for what the item brings up passes over: those up
    // before, and the menu last (none when the menu did not come).
    std::vector<uint64_t> FileItem(int item) {
        std::vector<uint64_t> skip = BoxIds(veltrix);
        EXPECT_TRUE(display.Click(17, 8));
        const OnScreen menu = NextBox(veltrix, "veltrix's File menu", skip);
        if (menu.id == 0) return {};
        ClickIn(menu, 32, item < 0 ? menu.height - 14 : 12 + 19 * item);
        skip.push_back(menu.id);
        return skip;
    }
    std::vector<uint64_t> FileExit() { return FileItem(-1); }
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

    // The share of pixels in which two pictures of a window differ (as pictures are compared with references);
    // 1 when their sizes differ.
    static double Apart(const testsupport::VirtualDisplay::Picture& a, const testsupport::VirtualDisplay::Picture& b) {
        if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
        size_t differing = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            for (const int shift : {0, 8, 16})
                if (std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)) > 64) {
                    ++differing;
                    break;
                }
        return double(differing) / double(a.pixels.size());
    }
    // A window's picture once its program has painted it: taken again while the program works until two in a
    // row are the same and not of one colour.
    testsupport::VirtualDisplay::Picture Painted(platform::Process& program, const OnScreen& w, const char* what) {
        testsupport::VirtualDisplay::Picture last, now;
        std::string error;
        EXPECT_TRUE(testsupport::WaitForChild(
            program, what,
            [&] {
                last = std::move(now);
                now = display.Capture(w.id);
                const bool plain =
                    now.pixels.empty() || std::all_of(now.pixels.begin(), now.pixels.end(),
                                                      [&](uint32_t p) { return p == now.pixels.front(); });
                return !plain && Apart(last, now) == 0.0;
            },
            &error))
            << error;
        return now;
    }
    // Veltrix with changed runs: two runs handed over on its command line (the file is taken).
    void StartVeltrixWithRuns() {
        const fs::path handed = fs::temp_directory_path() / "_QDT_00000001.qd";
        fs::copy_file(kRuns(), handed);
        ASSERT_NO_FATAL_FAILURE(Start("veltrix", {handed.string()}, &veltrix));
        std::string error;
        ASSERT_TRUE(testsupport::WaitForChild(
            veltrix, "veltrix's window, the handed file taken",
            [&] { return !display.Windows(veltrix.Pid()).empty() && !fs::exists(handed); }, &error))
            << error;
    }
    // Quickdeck over the whole screen with the two runs opened, its to-Veltrix button (558-651 x 5-47 of the
    // 800 x 600 area centred on the screen) clicked: Veltrix holds the request. Answers Quickdeck's message
    // that Veltrix is busy, once it is up.
    OnScreen HandOverFromQuickdeck() {
        EXPECT_NO_FATAL_FAILURE(Start("quickdeck", {kRuns().string()}, &quickdeck));
        std::string error;
        // As a person sees it: shown, with the keyboard.
        EXPECT_TRUE(testsupport::WaitForChild(
            quickdeck, "quickdeck's screen with the keyboard",
            [&] { return QuickdeckScreen() != 0 && display.Focus() == QuickdeckScreen(); }, &error))
            << error;
        const int left = (testsupport::VirtualDisplay::kWidth - 800) / 2,
                  top = (testsupport::VirtualDisplay::kHeight - 600) / 2;
        EXPECT_TRUE(display.Click(left + (558 + 651) / 2, top + (5 + 47) / 2));
        return NextBox(quickdeck, "quickdeck's busy message");
    }
    // Quickdeck's full-screen window.
    uint64_t QuickdeckScreen() const {
        for (const OnScreen& w : display.Windows(quickdeck.Pid()))
            if (w.width >= testsupport::VirtualDisplay::kWidth) return w.id;
        return 0;
    }
    // Whether Veltrix's question is the topmost window, with Quickdeck's busy message and screen beneath it, and
    // has the keyboard.
    bool AskedOnTop(const OnScreen& question, const OnScreen& busy) const {
        const int at = StackedAt(question.id), busyAt = StackedAt(busy.id), screenAt = StackedAt(QuickdeckScreen());
        return Topmost() == question.id && at >= 0 && busyAt > at && screenAt > at && display.Focus() == question.id;
    }
    // Waits (as long as Veltrix works) until its question is on top with the keyboard, as AskedOnTop says.
    ::testing::AssertionResult OnTopWithTheKeyboard(const OnScreen& question, const OnScreen& busy, const char* what) {
        std::string error;
        if (testsupport::WaitForChild(
                veltrix, what, [&] { return AskedOnTop(question, busy); }, &error))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << error << "; shown, topmost first: " << ShownStacking();
    }
    static fs::path kRuns() { return testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd"); }

    testsupport::VirtualDisplay display;
    platform::Process veltrix, quickdeck;
};

// Ends a program the journey started when the journey stops, early or not (one that ended is only waited for).
struct Ender {
    platform::Process& program;
    ~Ender() {
        program.Kill();
        program.Wait(5000);
    }
};

TEST_F(JourneyHandOffQuestion, TheQuestionAboutHandedRunsIsOnTopNamesThemAndCancelSendsThemBack) {
    ASSERT_NO_FATAL_FAILURE(StartVeltrixWithRuns());
    Ender endVeltrix{veltrix}, endQuickdeck{quickdeck};
    std::string error;
    // File > Exit: Veltrix asks about the changed experiment.
    const std::vector<uint64_t> menu = FileExit();
    ASSERT_FALSE(menu.empty());
    const OnScreen exitQuestion = NextBox(veltrix, "veltrix's exit question", menu);
    ASSERT_NE(exitQuestion.id, 0u);

    // Quickdeck hands over its runs. Veltrix's question comes to the front over Quickdeck's screen and stays
    // there, whole with its three buttons, while Quickdeck says that Veltrix is busy beneath it.
    const OnScreen busy = HandOverFromQuickdeck();
    ASSERT_NE(busy.id, 0u);
    EXPECT_EQ(HandOffFiles().size(), 1u);
    EXPECT_TRUE(OnTopWithTheKeyboard(exitQuestion, busy, "veltrix's question on top"));
    EXPECT_LT(Difference(veltrix, exitQuestion, "journey_save_question_whole"), 0.002);

    // No: Veltrix stays for the runs and asks about its changed experiment again, naming the handed runs;
    // that question is the topmost window, over Quickdeck's message, while Quickdeck waits.
    std::vector<uint64_t> skip = BoxIds(veltrix);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(exitQuestion, 2));
    const OnScreen handOffQuestion = NextBox(veltrix, "veltrix's hand-off question", skip);
    ASSERT_NE(handOffQuestion.id, 0u);
    EXPECT_TRUE(OnTopWithTheKeyboard(handOffQuestion, busy, "veltrix's hand-off question on top"));
    EXPECT_LT(Difference(veltrix, handOffQuestion, "journey_handoff_question_names_the_runs"), 0.002);
    EXPECT_EQ(HandOffFiles().size(), 1u);

    // Cancel: the runs go back, and the hand-off is over: Quickdeck's message that Veltrix is busy goes by
    // itself, and Quickdeck comes to the front with its question: the runs were not taken, send them again?
    // Its file is gone.
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(handOffQuestion, 3));
    const OnScreen notTaken = NextBox(quickdeck, "quickdeck's not-taken question", {busy.id});
    ASSERT_NE(notTaken.id, 0u);
    EXPECT_FALSE(Shown(quickdeck, busy.id)) << "shown, topmost first: " << ShownStacking();
    EXPECT_FALSE(Shown(veltrix, handOffQuestion.id));
    EXPECT_EQ(Topmost(), notTaken.id);
    EXPECT_LT(Difference(quickdeck, notTaken, "journey_quickdeck_runs_not_taken"), 0.002);
    EXPECT_TRUE(HandOffFiles().empty());

    // Yes: sent again. Veltrix, free now, asks about its changed experiment once more (No), takes the runs,
    // and Quickdeck ends by itself.
    skip = BoxIds(veltrix);
    ASSERT_NO_FATAL_FAILURE(ClickIn(notTaken, notTaken.width / 2 - 41, notTaken.height - 22));
    const OnScreen again = NextBox(veltrix, "veltrix's hand-off question, again", skip);
    ASSERT_NE(again.id, 0u);
    EXPECT_EQ(Topmost(), again.id);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(again, 2));
    int status = -1;
    ASSERT_TRUE(testsupport::WaitForEndWithin(quickdeck, "quickdeck", 4000, &status, &error)) << error;
    EXPECT_EQ(status, 0);

    // Veltrix ended too (File > Exit, No): no hand-off file is left behind.
    const std::vector<uint64_t> lastMenu = FileExit();
    ASSERT_FALSE(lastMenu.empty());
    const OnScreen last = NextBox(veltrix, "veltrix's last exit question", lastMenu);
    ASSERT_NE(last.id, 0u);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(last, 2));
    ASSERT_TRUE(testsupport::WaitForEndWithin(veltrix, "veltrix", 4000, &status, &error)) << error;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(HandOffFiles().empty());
}

// File > New asks the short question about the changed experiment when Quickdeck hands its runs
// over: the question stays on top and whole, its three buttons with it, and No starts the new experiment with
// the handed runs; Quickdeck then ends by itself.
TEST_F(JourneyHandOffQuestion, TheNewQuestionStaysOnTopAndWholeWhileQuickdeckWaits) {
    ASSERT_NO_FATAL_FAILURE(StartVeltrixWithRuns());
    Ender endVeltrix{veltrix}, endQuickdeck{quickdeck};
    std::string error;
    const std::vector<uint64_t> menu = FileItem(0);
    ASSERT_FALSE(menu.empty());
    const OnScreen question = NextBox(veltrix, "veltrix's question at File > New", menu);
    ASSERT_NE(question.id, 0u);
    const OnScreen busy = HandOverFromQuickdeck();
    ASSERT_NE(busy.id, 0u);
    EXPECT_TRUE(OnTopWithTheKeyboard(question, busy, "veltrix's question on top"));
    EXPECT_LT(Difference(veltrix, question, "journey_save_question_whole"), 0.002);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(question, 2));
    int status = -1;
    ASSERT_TRUE(testsupport::WaitForEndWithin(quickdeck, "quickdeck", 4000, &status, &error)) << error;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(HandOffFiles().empty());
    EXPECT_FALSE(Shown(veltrix, question.id));
}

// Veltrix's File > Open chooser is up, and Quickdeck, started after it, covers the screen when it hands its
// runs over: the chooser comes to the front, whole as it was, with the keyboard (a name typed shows in it), and
// Quickdeck's message lies beneath it. Escape closes it; Veltrix then asks about the handed runs on top, and No takes
// them.
TEST_F(JourneyHandOffQuestion, TheOpenChooserComesOverQuickdeckWhenTheRunsAreHandedOver) {
    ASSERT_NO_FATAL_FAILURE(StartVeltrixWithRuns());
    Ender endVeltrix{veltrix}, endQuickdeck{quickdeck};
    std::string error;
    // File > Open...: the changed experiment is not saved (No), and the chooser comes.
    const std::vector<uint64_t> menu = FileItem(1);
    ASSERT_FALSE(menu.empty());
    const OnScreen question = NextBox(veltrix, "veltrix's question at File > Open", menu);
    ASSERT_NE(question.id, 0u);
    std::vector<uint64_t> skip = BoxIds(veltrix);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(question, 2));
    const OnScreen chooser = NextBox(veltrix, "veltrix's file chooser", skip);
    ASSERT_NE(chooser.id, 0u);
    const testsupport::VirtualDisplay::Picture whole = Painted(veltrix, chooser, "the chooser painted");

    const OnScreen busy = HandOverFromQuickdeck();
    ASSERT_NE(busy.id, 0u);
    EXPECT_TRUE(OnTopWithTheKeyboard(chooser, busy, "the chooser on top"));
    double apart = 1.0;
    EXPECT_TRUE(testsupport::WaitForChild(
        veltrix, "the chooser whole", [&] { return (apart = Apart(display.Capture(chooser.id), whole)) < 0.002; },
        &error))
        << error << "; " << apart << " of its pixels differ";
    // The keys the person types reach it: a name typed shows in its file name field.
    ASSERT_TRUE(display.Keys({"w", "w", "w", "w", "w", "w"}));
    EXPECT_TRUE(testsupport::WaitForChild(
        veltrix, "the typed name in the chooser",
        [&] { return (apart = Apart(display.Capture(chooser.id), whole)) * whole.pixels.size() > 100; }, &error))
        << error << "; " << apart << " of its pixels differ";

    skip = BoxIds(veltrix);
    ASSERT_TRUE(display.Keys({"Escape"}));
    const OnScreen handOffQuestion = NextBox(veltrix, "veltrix's hand-off question", skip);
    ASSERT_NE(handOffQuestion.id, 0u);
    EXPECT_TRUE(OnTopWithTheKeyboard(handOffQuestion, busy, "veltrix's hand-off question on top"));
    EXPECT_LT(Difference(veltrix, handOffQuestion, "journey_handoff_question_names_the_runs"), 0.002);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(handOffQuestion, 2));
    int status = -1;
    ASSERT_TRUE(testsupport::WaitForEndWithin(quickdeck, "quickdeck", 4000, &status, &error)) << error;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(HandOffFiles().empty());
}

}  // namespace
// File > Open asks about the changed experiment, Quickdeck hands its runs over meanwhile, and the person answers
// No: the chooser that follows comes up over Quickdeck's message, with the keyboard (a name typed shows in it).
// Escape closes it; Veltrix then asks about the handed runs on top, and No takes them.
TEST_F(JourneyHandOffQuestion, TheOpenChooserAfterTheAnswerComesOverQuickdecksMessageWithTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(StartVeltrixWithRuns());
    Ender endVeltrix{veltrix}, endQuickdeck{quickdeck};
    std::string error;
    const std::vector<uint64_t> menu = FileItem(1);
    ASSERT_FALSE(menu.empty());
    const OnScreen question = NextBox(veltrix, "veltrix's question at File > Open", menu);
    ASSERT_NE(question.id, 0u);
    const OnScreen busy = HandOverFromQuickdeck();
    ASSERT_NE(busy.id, 0u);
    EXPECT_TRUE(OnTopWithTheKeyboard(question, busy, "veltrix's question on top"));
    std::vector<uint64_t> skip = BoxIds(veltrix);
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(question, 2));
    const OnScreen chooser = NextBox(veltrix, "veltrix's file chooser", skip);
    ASSERT_NE(chooser.id, 0u);
    EXPECT_TRUE(OnTopWithTheKeyboard(chooser, busy, "the chooser on top"));
    const testsupport::VirtualDisplay::Picture whole = Painted(veltrix, chooser, "the chooser painted");
    ASSERT_TRUE(display.Keys({"w", "w", "w", "w", "w", "w"}));
    double apart = 0;
    EXPECT_TRUE(testsupport::WaitForChild(
        veltrix, "the typed name in the chooser",
        [&] { return (apart = Apart(display.Capture(chooser.id), whole)) * whole.pixels.size() > 100; }, &error))
        << error << "; " << apart << " of its pixels differ";

    skip = BoxIds(veltrix);
    ASSERT_TRUE(display.Keys({"Escape"}));
    const OnScreen handOffQuestion = NextBox(veltrix, "veltrix's hand-off question", skip);
    ASSERT_NE(handOffQuestion.id, 0u);
    EXPECT_TRUE(OnTopWithTheKeyboard(handOffQuestion, busy, "veltrix's hand-off question on top"));
    ASSERT_NO_FATAL_FAILURE(ClickVeltrixButton(handOffQuestion, 2));
    int status = -1;
    ASSERT_TRUE(testsupport::WaitForEndWithin(quickdeck, "quickdeck", 4000, &status, &error)) << error;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(HandOffFiles().empty());
}

}  // namespace journeys
