// A measurement handed over while Veltrix asks the person a question: the request reaches Veltrix, which
// cannot answer before the person does. Quickdeck is told the data were delivered (not that the hand-off
// failed); once the question is answered Veltrix takes the runs, once, and deletes the hand-off file.
#include <atomic>
#include <filesystem>
#include <thread>

#include "VeltrixTexts.h"
#include "base/TaggedFile.h"
#include "journey_fixture.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckHandOff.h"
#include "quickdeck/QuickdeckSession.h"
#include "testsupport/Golden.h"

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

    QuickdeckSession session{nullptr, 136};
};

TEST_F(JourneyQuickdeckBusyHandOff, AVeltrixAskingAQuestionTakesTheRunsOnceAfterTheAnswer) {
    ASSERT_TRUE(StartPlain());
    ASSERT_NO_FATAL_FAILURE(LoadRuns());

    // A first hand-off, answered at once (Veltrix's loop runs here while the hand-off waits on a thread):
    // the experiment now holds the runs and has changed.
    std::atomic<bool> done{false};
    HandOffOutcome first;
    std::thread quickdeck([&] {
        first = HandOffToVeltrix([&](const WString& path) { return SaveRuns(path); });
        done = true;
    });
    const bool answered = driver.WaitUntil([&] { return done.load(); }, 20000);
    quickdeck.join();
    ASSERT_TRUE(answered);
    ASSERT_EQ(first.result, HandOffResult::kOpened);
    driver.Pump();
    const auto once = Contents(driver.Dm());
    ASSERT_EQ(once.count("Temperature"), 1u) << testing::PrintToString(once);
    ASSERT_FALSE(once.at("Temperature").empty());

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

}  // namespace
}  // namespace journeys
