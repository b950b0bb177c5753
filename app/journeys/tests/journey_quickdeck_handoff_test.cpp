// A measurement handed over by a full-screen program: Quickdeck's session writes its hand-off file and asks
// the running Veltrix over the family bus to open it; Veltrix imports the runs, deletes the hand-off file
// and shows them on its graph page.
#include <cmath>
#include <filesystem>
#include <vector>

#include "VeltrixTexts.h"
#include "base/TaggedFile.h"
#include "dotqd_test_runs.h"
#include "journey_fixture.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckHandOff.h"
#include "quickdeck/QuickdeckSession.h"
#include "testsupport/Golden.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;

// Quickdeck's program kind, which its files carry, and QdHeartRate's.
constexpr int32_t kQuickdeckKind = 9000001, kHeartRateKind = 148001;

// QdHeartRate's run of `seconds` as it hands it over: the pulse signal (measurement 0), 50 samples a second,
// and the rate (measurement 2), a point every five seconds from the fifth on.
QuickdeckContent HeartRateRun(double seconds) {
    QuickdeckContent content;
    content.programKind = kHeartRateKind;
    QuickdeckSensor& sensor = content.sensors.emplace_back();
    sensor.sensorId = 148;
    qdtest::Samples pulse, rate;
    for (int i = 0; i * 0.02 <= seconds + 1e-9; ++i) pulse.push_back({i * 0.02, 100 + 80 * std::sin(i * 0.02 * 7.5)});
    for (double t = 5; t <= seconds + 1e-9; t += 5) rate.push_back({t, 72});
    sensor.measurements.emplace_back().measurementId = 0;
    sensor.measurements.back().runs.push_back(qdtest::MakeRun(u"Run 1", pulse));
    sensor.measurements.emplace_back().measurementId = 2;
    sensor.measurements.back().runs.push_back(qdtest::MakeRun(u"Run 1", rate));
    return content;
}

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

// QdHeartRate's runs of 8.5 s (one rate point, at 5 s) and of 15 s (three): the graph Veltrix shows them on
// draws both graphs whole, from the pulse's first sample to the run's end, on the time axis they share.
TEST_F(JourneyQuickdeckHandOff, AHandedHeartRateRunIsDrawnWholeOnTheTimeAxis) {
    ASSERT_TRUE(StartPlain());
    for (const double seconds : {8.5, 15.0}) {
        SCOPED_TRACE(seconds);
        const QuickdeckContent content = HeartRateRun(seconds);
        driver.AnswerMessage(veltrix_texts::kTextHandOffSaveQuestion, 2);  // the earlier run is not kept
        HandOffOutcome outcome;
        ASSERT_TRUE(BesideTheLoop([&] {
            outcome = HandOffToVeltrix([&](const WString& path) { return QuickdeckFile::Save(path, content); });
        }));
        ASSERT_EQ(outcome.result, HandOffResult::kOpened);
        driver.Pump();
        const std::vector<std::array<double, 4>> ranges = SavedGraphRanges(WindowTitled(driver.Frame(), "Graph"));
        ASSERT_EQ(ranges.size(), 2u);  // the pulse and the rate, one graph above the other
        for (const std::array<double, 4>& r : ranges) {
            EXPECT_LE(r[0], 0.0);
            EXPECT_GE(r[1], seconds);
            EXPECT_LT(r[1] - r[0], seconds * 1.5);  // the run fills the axis
        }
    }
    driver.SavePng(driver.Frame(), "journey_quickdeck_heart_rate_handoff");
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
