// A measurement handed over while Veltrix asks the person a question: the request reaches Veltrix, which
// cannot answer before the person does. Quickdeck is told the data were delivered (not that the hand-off
// failed); once the question is answered Veltrix takes the runs, once, and deletes the hand-off file, and
// the Quickdeck program, which said it waits for Veltrix, ends.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "base/TaggedFile.h"
#include "journey_fixture.h"
#include "platform/process.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckHandOff.h"
#include "quickdeck/QuickdeckSession.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/Golden.h"
#include "testsupport/VirtualDisplay.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kQuickdeckProgramKind = 9000001;

class JourneyQuickdeckBusyHandOff : public Journey {
protected:
    // Quickdeck's session with a temperature sensor's two runs, as its own writer saved them.
    void LoadRuns() {
        TaggedFile in;
        ASSERT_EQ(
            in.Open(WString(testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd").u16string()),
                    false),
            0);
        ASSERT_EQ(session.Load(in, kQuickdeckProgramKind), 0);
    }
    int SaveRuns(const WString& path) {
        return QuickdeckFile::SaveWith(path,
                                       [&](TaggedFile& root) { return session.Save(root, kQuickdeckProgramKind); });
    }
    // The hand-off files in Veltrix's temporary folder.
    static std::vector<fs::path> HandOffFiles() {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("_QDT_", 0) == 0) found.push_back(e.path());
        return found;
    }

    // A first hand-off, answered at once (Veltrix's loop runs here while the hand-off waits on a thread):
    // the experiment then holds the runs, in *held, and has changed.
    void HandOverOnce(std::map<std::string, std::vector<std::vector<double>>>* held) {
        HandOffOutcome first;
        ASSERT_TRUE(
            BesideTheLoop([&] { first = HandOffToVeltrix([&](const WString& path) { return SaveRuns(path); }); }));
        ASSERT_EQ(first.result, HandOffResult::kOpened);
        driver.Pump();
        *held = Contents(driver.Dm());
        ASSERT_EQ(held->count("Temperature"), 1u) << testing::PrintToString(*held);
        ASSERT_FALSE(held->at("Temperature").empty());
    }

    QuickdeckSession session{nullptr, 136};
};

TEST_F(JourneyQuickdeckBusyHandOff, AVeltrixAskingAQuestionTakesTheRunsOnceAfterTheAnswer) {
    ASSERT_TRUE(StartPlain());
    ASSERT_NO_FATAL_FAILURE(LoadRuns());

    std::map<std::string, std::vector<std::vector<double>>> once;
    ASSERT_NO_FATAL_FAILURE(HandOverOnce(&once));

    // File > New asks whether to save the changed experiment. While the question is open the runs are
    // handed over again: Veltrix holds the request but cannot answer it yet.
    HandOffOutcome busy;
    bool filesWhileAsking = false;
    driver.WhileAsking(veltrix_texts::kTextSaveQuestion, [&] {
        busy = HandOffToVeltrix([&](const WString& path) { return SaveRuns(path); }, 200);
        filesWhileAsking = !HandOffFiles().empty();
    });
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);  // not saved
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    ASSERT_TRUE(driver.Asked(veltrix_texts::kTextSaveQuestion));
    EXPECT_EQ(busy.result, HandOffResult::kDelivered);  // not a failure
    EXPECT_TRUE(filesWhileAsking);                      // the file waits for Veltrix

    // The question answered, Veltrix reads the waiting request: the new experiment holds the runs once,
    // and no hand-off file is left.
    ASSERT_TRUE(driver.WaitUntil([&] { return HandOffTaken(busy.path); }, 20000));
    driver.Pump();
    EXPECT_EQ(Contents(driver.Dm()), once);
    EXPECT_TRUE(HandOffFiles().empty());
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

// The Quickdeck program itself, on a display of the journey's own, with the two runs' file opened: its
// to-Veltrix button clicked while Veltrix asks its question. Quickdeck says that Veltrix has the data but
// is busy (no failure) and waits; once the question is answered Veltrix holds the runs once, and Quickdeck
// has ended by itself, its message still open.
TEST_F(JourneyQuickdeckBusyHandOff, TheQuickdeckProgramWaitsForTheAnswerAndThenEnds) {
    ASSERT_TRUE(StartPlain());
    ASSERT_NO_FATAL_FAILURE(LoadRuns());
    std::map<std::string, std::vector<std::vector<double>>> once;
    ASSERT_NO_FATAL_FAILURE(HandOverOnce(&once));

    testsupport::VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(&error)) << error;
    std::vector<std::string> env = display.Environment();
    env.push_back("ZARVO_SETTINGS_DIR=" + driver.SettingsFolder().string());
    platform::Process quickdeck;
    const fs::path runs = testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd");
    const platform::Result started =
        platform::Process::Start(JourneyDriver::StageFolder() / "bin" / "quickdeck", {runs.string()}, env, &quickdeck);
    ASSERT_TRUE(started) << started.message();
    // A journey that stops early leaves no Quickdeck behind (ended, it is only waited for).
    struct Ender {
        platform::Process& program;
        ~Ender() {
            program.Kill();
            program.Wait(5000);
        }
    } ender{quickdeck};
    // Its screen covers the display.
    using Shown = testsupport::VirtualDisplay::ShownWindow;
    auto shown = [&] { return display.Windows(quickdeck.Pid()); };
    ASSERT_TRUE(testsupport::WaitForChild(
        quickdeck, "quickdeck", [&] { return !shown().empty(); }, &error))
        << error;
    const Shown screen = shown()[0];
    ASSERT_GE(screen.width, testsupport::VirtualDisplay::kWidth);

    // While Veltrix asks, the to-Veltrix button (558-651 x 5-47 of the 800 x 600 area centred on the
    // screen) is clicked. Veltrix cannot answer: Quickdeck shows its message, a window of its own.
    std::vector<Shown> message;
    testsupport::VirtualDisplay::Picture picture;
    bool fileWhileAsking = false;
    driver.WhileAsking(veltrix_texts::kTextSaveQuestion, [&] {
        const int left = (testsupport::VirtualDisplay::kWidth - 800) / 2,
                  top = (testsupport::VirtualDisplay::kHeight - 600) / 2;
        ASSERT_TRUE(display.Click(left + (558 + 651) / 2, top + (5 + 47) / 2));
        auto boxes = [&] {
            std::vector<Shown> small;
            for (const Shown& w : shown())
                if (w.width < testsupport::VirtualDisplay::kWidth) small.push_back(w);
            return small;
        };
        ASSERT_TRUE(testsupport::WaitForChild(
            quickdeck, "quickdeck", [&] { return !(message = boxes()).empty(); }, &error))
            << error;
        picture = display.Capture(message[0].id);
        fileWhileAsking = HandOffFiles().size() == 1;
    });
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);  // not saved
    CloseStartupDialog();
    ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    ASSERT_TRUE(driver.Asked(veltrix_texts::kTextSaveQuestion));
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(message[0].title, screen.title);
    EXPECT_TRUE(fileWhileAsking);
    // The message read from Quickdeck's window: text 10076 of its language module, beside the information
    // picture (looked at).
    platform::gui::Bitmap shot = platform::gui::Bitmap::Create(picture.width, picture.height, 32);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t rgb = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            shot.SetPixel(x, y, platform::gui::RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
        }
    EXPECT_LT(driver.DifferenceFromReference(shot, "journey_quickdeck_waits_for_veltrix"), 0.002);

    // The question answered, Veltrix reads the waiting request: the new experiment holds the runs once,
    // no hand-off file is left, and Quickdeck ends by itself.
    ASSERT_TRUE(driver.WaitUntil([&] { return HandOffFiles().empty(); }, 20000));
    driver.Pump();
    EXPECT_EQ(Contents(driver.Dm()), once);
    int status = -1;
    // It looks at the file on its 100 ms timer: two seconds of its own processor time are many ticks.
    ASSERT_TRUE(testsupport::WaitForEndWithin(quickdeck, "quickdeck", 2000, &status, &error)) << error;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
