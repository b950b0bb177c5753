// A measurement handed over by a full-screen program: Quickdeck's session writes its hand-off file and asks
// the running Veltrix over the family bus to open it; Veltrix imports the runs, deletes the hand-off file
// and shows them on its graph page.
#include <filesystem>

#include "base/TaggedFile.h"
#include "journey_fixture.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckHandOff.h"
#include "quickdeck/QuickdeckSession.h"
#include "testsupport/Golden.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;

// Quickdeck's program kind, which its files carry.
constexpr int32_t kQuickdeckKind = 9000001;

class JourneyQuickdeckHandOff : public Journey {};

TEST_F(JourneyQuickdeckHandOff, TheRunningProgramImportsTheRunsAndShowsThemOnItsGraph) {
    ASSERT_TRUE(StartPlain());

    // Quickdeck's session with a temperature sensor's two runs, as its own writer saved them.
    QuickdeckSession session(nullptr, 136);
    {
        TaggedFile in;
        ASSERT_EQ(
            in.Open(WString(testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd").u16string()),
                    false),
            0);
        ASSERT_EQ(session.Load(in, kQuickdeckKind), 0);
    }

    // The hand-off waits for Veltrix's answer, which Veltrix gives from its own loop: the loop runs here
    // while the hand-off waits on a thread of its own.
    HandOffOutcome outcome;
    ASSERT_TRUE(BesideTheLoop([&] {
        outcome = HandOffToVeltrix([&](const WString& path) {
            return QuickdeckFile::SaveWith(path, [&](TaggedFile& root) { return session.Save(root, kQuickdeckKind); });
        });
    }));
    EXPECT_EQ(outcome.result, HandOffResult::kOpened);

    // The runs arrived as the temperature's data sets, and the hand-off file is gone.
    driver.Pump();
    const auto imported = Contents(driver.Dm());
    ASSERT_EQ(imported.count("Temperature"), 1u) << testing::PrintToString(imported);
    EXPECT_FALSE(imported.at("Temperature").empty());
    EXPECT_FALSE(fs::exists(fs::path(outcome.path.ToUtf8())));

    // The graph page shows them.
    platform::gui::MDIChildWnd* graph = WindowTitled(driver.Frame(), "Graph");
    ASSERT_NE(graph, nullptr);
    driver.SavePng(driver.Frame(), "journey_quickdeck_handoff");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
