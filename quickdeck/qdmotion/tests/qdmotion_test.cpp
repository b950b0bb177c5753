// QdMotion's screen in this process, offscreen: statuses, the match and target buttons, deviation and
// score, the end of match runs, the distance arrow, the gauge's scale, the screen's drawing, the bus's
// application number; and a match run on a devicesim motion sensor counting down on the stepped clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QdMotionTexts.h"
#include "acquisition/link/RingBuffer.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "datamodel/store/Records.h"
#include "platform/gui/window.h"
#include "platform/ipc/bus.h"
#include "platform/text.h"
#include "qdmotion/MotionGraph.h"
#include "qdmotion/PositionGauge.h"
#include "qdmotion/QdMotionFrame.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"
#include "devicesim_screen_fixture.h"
#include "shell_test_support.h"

namespace {

using namespace platform::gui;
namespace ipc = platform::ipc;
namespace mt = qdmotion_texts;

WString Text(unsigned id) {
    WString t;
    t.LoadString(id);
    return t;
}

class QdMotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        qd.Start();
        ASSERT_TRUE(qd.started);
    }
    void TearDown() override {
        frame->Graph().SetRun(nullptr);
        qd.Stop();
    }
    qdshelltest::RunningQuickdeck<QdMotionFrame> qd;
    QdMotionFrame*& frame = qd.frame;
};

TEST_F(QdMotionTest, StatusesShowTheirMessagesAndTheNoSensorPicture) {
    const std::pair<int, WString> cases[] = {
        {-5, Text(mt::kTextNotAMotionSensor)}, {-4, Text(mt::kTextNoSensor)},
        {-3, Text(mt::kTextSensorUnreadable)}, {-2, Text(mt::kTextInterfaceSilent)},
        {-1, Text(mt::kTextNoInterface)},      {3, WString(u"The sensor check reported 3.")},
    };
    PositionGauge& gauge = frame->Gauge();
    for (const auto& [status, text] : cases) {
        frame->OnSensorStatus(0);
        frame->OnSensorStatus(status);
        EXPECT_EQ(frame->Message().Text(), text) << status;
        EXPECT_FALSE(gauge.IsSensorPresent()) << status;
    }
    // The no-sensor picture lies over the sensor picture; with a sensor, the object hovers instead.
    const Bitmap& shown = frame->BackBuffer();
    const platform::Rect area = frame->Area();
    const platform::Point inPicture{gauge.GetRect().left + 20 - area.left, gauge.ZeroY() - 5 - area.top};
    const COLORREF noSensor = shown.GetPixel(inPicture.x, inPicture.y);
    frame->OnSensorStatus(0);
    EXPECT_TRUE(gauge.IsSensorPresent());
    EXPECT_TRUE(frame->Message().Text().IsEmpty());
    EXPECT_NE(shown.GetPixel(inPicture.x, inPicture.y), noSensor);
}

TEST_F(QdMotionTest, TheMatchAndTargetButtonsSwitchModeDelayAndTarget) {
    struct Step {
        int action;
        bool match;
        int target;  // the latched target button's number
    };
    const Step steps[] = {
        {QdMotionFrame::kTarget2, true, 2},  // a target while the mode is off turns it on
        {QdMotionFrame::kTarget2, true, 2},  // latched already: nothing
        {QdMotionFrame::kMatchMode, false, 2}, {QdMotionFrame::kMatchMode, true, 2}, {QdMotionFrame::kTarget4, true, 4},
        {QdMotionFrame::kMatchMode, false, 4}, {QdMotionFrame::kTarget1, true, 1},
    };
    // At start: the mode off, target 1 latched, no delay.
    EXPECT_FALSE(frame->Graph().MatchMode());
    EXPECT_EQ(frame->Graph().Target(), 1);
    EXPECT_EQ(frame->StartDelay(), 0);
    EXPECT_TRUE(frame->ActionButton(QdMotionFrame::kTarget1)->latched);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        frame->DoAction(s.action);
        EXPECT_EQ(bool(frame->ActionButton(QdMotionFrame::kMatchMode)->latched), s.match);
        EXPECT_EQ(frame->Graph().MatchMode(), s.match);
        EXPECT_EQ(frame->StartDelay(), s.match ? 5000 : 0);
        EXPECT_EQ(frame->Graph().Target(), s.target);
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(bool(frame->ActionButton(QdMotionFrame::kMatchMode + k)->latched), k == s.target) << k;
    }
    for (int a = QdMotionFrame::kMatchMode; a <= QdMotionFrame::kTarget4; ++a)
        EXPECT_TRUE(frame->ActionButton(a)->latching) << a;
}

TEST_F(QdMotionTest, DeviationFollowsTheTargetAndTheScoreSumsIt) {
    MotionGraph& graph = frame->Graph();
    RunSeries run(WString(u"Run 1"));
    for (const auto& [t, v] :
         {std::pair{0.0, 0.5}, {1.0, 0.7}, {2.0, 0.4}, {5.0, 1.15}, {8.0, 2.0}, {9.5, 1.8}, {10.0, 1.0}, {10.5, 3.0}})
        run.Add(t, v);
    graph.SetMatchMode(true);
    graph.SelectTarget(1);
    graph.SetRun(&run);
    const double expected[] = {0, 0.2, -0.1, 0, 0.2, 0, -0.8, 0};  // beyond 10 s: 0
    for (int i = 0; i < run.Count(); ++i) EXPECT_NEAR(graph.Deviation(i), expected[i], 1e-12) << i;
    EXPECT_NEAR(graph.Score(), 100 - 1.3, 1e-12);
    // Another target: its points and count.
    graph.SelectTarget(3);
    EXPECT_EQ(graph.TargetCount(), 6);
    EXPECT_NEAR(graph.Deviation(3), 1.15 - 1.8, 1e-12);
    EXPECT_NEAR(graph.Deviation(4), 2.0 - 1.4, 1e-12);
    graph.SelectTarget(9);  // not a target: the selection stays
    EXPECT_EQ(graph.Target(), 3);

    // Scores of whole runs on target 2, which is level at 0.5 m from 0 to 2 s, 1.1 m from 4 to 6 s and
    // 1.8 m from 8 to 10 s: samples offset by d on the level parts score 100 - n * d.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> spans;  // from, to: every 0.1 s
        double offset;
        bool match;
        double score;
    };
    const Case cases[] = {
        {"offset 0.5 over 42 samples", {{0, 2}, {4, 6}}, 0.5, true, 100 - 42 * 0.5},
        {"below the target counts alike", {{0, 2}}, -0.25, true, 100 - 21 * 0.25},
        {"a 12 s run: its first 10 s", {{8, 12}}, 0.5, true, 100 - 21 * 0.5},
        {"summed beyond 100", {{0, 2}, {4, 6}}, 3.0, true, 0},
        {"no samples", {}, 0.5, true, 0},
        {"outside match mode", {{0, 2}}, 0.5, false, 0},
    };
    auto level = [](double t) { return t <= 2 ? 0.5 : t <= 6 ? 1.1 : 1.8; };
    for (const Case& c : cases) {
        graph.SetMatchMode(c.match);
        graph.SelectTarget(2);
        RunSeries offset(WString(u"Run 2"));
        for (const auto& [from, to] : c.spans)
            for (int k = 0; from + k * 0.1 <= to + 1e-9; ++k)
                offset.Add(from + k * 0.1, level(from + k * 0.1) + c.offset);
        graph.SetRun(&offset);
        EXPECT_NEAR(graph.Score(), c.score, 1e-9) << c.name;
        graph.SetRun(nullptr);
    }
}

TEST_F(QdMotionTest, AMatchRunEndsAtTenSecondsAndItsLiveScoreStopsAtZero) {
    MotionGraph& graph = frame->Graph();
    frame->DoAction(QdMotionFrame::kTarget1);
    RunSeries run(WString(u"Run 1"));
    graph.SetRun(&run);
    EXPECT_EQ(graph.Scale().span, 10);
    graph.ShowPositionArrow(0.5);
    graph.HidePositionArrow();  // the first sample after the delay: the score starts at 100
    EXPECT_EQ(graph.Score(), 100);
    // 0.75 off target 1's first 2 s: 100 - n * d, then never below 0.
    double t = 0;
    int n = 0;
    for (; n < 20; ++n, t += 0.1) {
        run.Add(t, 1.25);
        ASSERT_EQ(graph.AddPoint(t, 1.25), 1);
    }
    EXPECT_NEAR(graph.Score(), 100 - 20 * 0.75, 1e-9);
    for (; t < 9.95; t += 0.1) {
        run.Add(t, 3.0);
        ASSERT_EQ(graph.AddPoint(t, 3.0), 1) << t;
    }
    EXPECT_EQ(graph.Score(), 0);
    run.Add(10.0, 1.8);
    EXPECT_EQ(graph.AddPoint(10.0, 1.8), 0);  // at 10 s the run ends

    // Outside match mode the run goes on, the span widening.
    frame->DoAction(QdMotionFrame::kMatchMode);
    graph.SetRun(&run);
    run.Add(10.5, 1.0);
    EXPECT_EQ(graph.AddPoint(10.5, 1.0), 1);
    EXPECT_EQ(graph.Scale().span, 20);
    run.Add(7200.0, 1.0);
    EXPECT_EQ(graph.AddPoint(7200.0, 1.0), 1);
    run.Add(7200.5, 1.0);
    EXPECT_EQ(graph.AddPoint(7200.5, 1.0), 0);
}

TEST_F(QdMotionTest, TheArrowFollowsTheDistanceAndLeavesNoTrace) {
    MotionGraph& graph = frame->Graph();
    frame->DoAction(QdMotionFrame::kMatchMode);
    frame->Invalidate(false);
    frame->Update();
    const Bitmap before = frame->GetBackingImage();
    const platform::Rect r = graph.GetRect();
    auto same = [&](const Bitmap& a, const Bitmap& b) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
        return true;
    };
    EXPECT_EQ(graph.ArrowY(), MotionGraph::kNoArrow);
    graph.ShowPositionArrow(1.0);
    const int y1 = graph.YOfZero() + int(1.0 * graph.YScale());
    EXPECT_EQ(graph.ArrowY(), y1);
    const Bitmap shown = frame->GetBackingImage();
    EXPECT_FALSE(same(before, shown));
    EXPECT_NE(shown.GetPixel(graph.PlotLeft() - 10, y1), before.GetPixel(graph.PlotLeft() - 10, y1));  // its back
    graph.ShowPositionArrow(1.0);  // the same row: drawn once only
    EXPECT_TRUE(same(frame->GetBackingImage(), shown));
    graph.ShowPositionArrow(1.5);
    EXPECT_EQ(graph.ArrowY(), graph.YOfZero() + int(1.5 * graph.YScale()));
    // A full redraw keeps it shown, so that hiding it still takes it away.
    graph.Draw();
    graph.HidePositionArrow();
    EXPECT_EQ(graph.ArrowY(), MotionGraph::kNoArrow);
    EXPECT_EQ(graph.Score(), 100);
    EXPECT_TRUE(same(frame->GetBackingImage(), before));
}

TEST_F(QdMotionTest, TheGaugeScaleReadsTenthsUpToTwoMetres) {
    PositionGauge& gauge = frame->Gauge();
    EXPECT_EQ(gauge.ZeroY(), gauge.GetRect().bottom - 50);
    EXPECT_EQ(frame->Graph().YOfZero(), frame->Graph().GetRect().bottom - 34);
    const std::pair<double, const char16_t*> labels[] = {{0, u"0"}, {0.1, u"0.1"}, {1.0, u"1.0"}, {2.0, u"2.0"}};
    for (const auto& [d, text] : labels) EXPECT_EQ(PositionGauge::ScaleLabel(d), WString(text)) << d;
    // Marks from 0 by 0.1 while they lie on the column: 2.0 is the last.
    const platform::Rect column = gauge.ColumnRect();
    EXPECT_GE(gauge.YOf(0 + 20 * 0.1), column.top);
    EXPECT_LT(gauge.YOf(0 + 21 * 0.1), column.top);
    EXPECT_EQ(column.bottom, gauge.ZeroY());
    EXPECT_EQ(column.Width(), int(105 * 0.3));

    // Each redraw while running shows the next of ten waves.
    gauge.SetRunning(true);
    EXPECT_EQ(gauge.WaveStep(), 1);
    for (int k = 0; k < 9; ++k) gauge.SetValue(0.5);
    EXPECT_EQ(gauge.WaveStep(), 0);
    gauge.SetRunning(false);
}

// A distance beyond the gauge's scale is marked as the other full-screen gauges mark it: a white triangle
// inside the end of the column it lies beyond, black-edged at its tip. On the scale or with no reading, no mark.
TEST_F(QdMotionTest, TheGaugeMarksADistanceBeyondItsScale) {
    frame->OnSensorStatus(0);
    PositionGauge& gauge = frame->Gauge();
    const platform::Rect column = gauge.ColumnRect();
    const platform::Rect area = frame->Area();
    // Left of the middle, where no tick reaches, a few rows in from each end's tip.
    const int mid = (column.left + column.right) / 2;
    auto shown = [&](int y, int x) { return frame->BackBuffer().GetPixel(x - area.left, y - area.top); };
    const int top = column.top + 12, bottom = column.bottom - 13;
    const COLORREF white = RGB(255, 255, 255), wood = RGB(156, 117, 78);
    struct Case {
        double metres;
        int side;
    } cases[] = {{2.6, 1}, {2.05, 0}, {1.0, 0}, {0.0, 0}, {-0.3, -1}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metres);
        gauge.SetValue(c.metres);
        EXPECT_EQ(shown(top, mid - 2), c.side > 0 ? white : wood);
        EXPECT_EQ(shown(bottom, mid - 2), c.side < 0 ? white : wood);
        EXPECT_EQ(shown(column.top + 4, mid) == RGB(0, 0, 0), c.side > 0);
        EXPECT_EQ(shown(column.bottom - 5, mid) == RGB(0, 0, 0), c.side < 0);
    }
}

TEST_F(QdMotionTest, NoMarkerInMatchMode) {
    MotionGraph& graph = frame->Graph();
    RunSeries run(WString(u"Run 1"));
    for (const auto& [t, v] : {std::pair{0.0, 0.5}, {1.0, 1.0}, {2.0, 1.5}}) run.Add(t, v);
    graph.SetRun(&run);
    const platform::Point p = graph.PointOf(1.0, 1.0);
    frame->OnMouseMove(p.x, p.y);
    EXPECT_TRUE(frame->IsTracking());
    frame->OnMouseMove(p.x, p.y);
    ASSERT_TRUE(graph.markerShown);
    EXPECT_EQ(graph.markerSample, 1);
    EXPECT_EQ(graph.markerLabel, WString(u"1.0 s   Value 1.000 m   Slope 0.500"))
        << platform::Utf16ToUtf8(graph.markerLabel.View());
    frame->DoAction(QdMotionFrame::kMatchMode);  // hides it
    EXPECT_FALSE(graph.markerShown);
    frame->OnMouseMove(p.x + 1, p.y);
    frame->OnMouseMove(p.x, p.y);
    EXPECT_FALSE(graph.markerShown);
}

TEST_F(QdMotionTest, TheScreenShowsGaugeTargetAndRun) {
    frame->OnSensorStatus(0);
    frame->DoAction(QdMotionFrame::kTarget3);
    RunSeries run(WString(u"Run 1"));
    for (int i = 0; i <= 60; ++i) run.Add(i * 0.1, 0.55 + 0.2 * i * 0.1 + 0.05 * std::sin(i * 0.7));
    frame->Graph().SetRun(&run);
    frame->Gauge().SetRunning(true);
    for (int k = 0; k < 4; ++k) frame->Gauge().SetValue(1.2);  // the fifth wave
    frame->Digits().SetValue(1.2);
    frame->ScoreDigits().SetValue(frame->Graph().Score());
    frame->Invalidate(false);
    frame->Update();
    EXPECT_TRUE(qdshelltest::AreaMatchesGolden(*frame, "quickdeck/qdmotion/tests/goldens/motion_screen.png"));
    frame->Gauge().SetRunning(false);
}

TEST_F(QdMotionTest, AnswersTheBusWithItsNumber) {
    ASSERT_NE(qd.app->Bus(), nullptr);
    EXPECT_EQ(ipc::Send(qd.app->Bus()->Id(), ipc::RegisterMessage(ipc::kQueryAppIdMessage), 0, 0, 2000, {}),
              std::optional<int64_t>(0x3FA7046A));
    EXPECT_EQ(frame->ProgramKind(), 1130001);
}

using MotionOnDevices = qdshelltest::ScreenOnDevices<QdMotionFrame>;

// Before a start the gauge and the digits show the distance the sensor reads now, not its echo time: the
// way there and back at 343 m/s, halved, to the sensor's resolution (1 mm) over its whole range.
TEST_F(MotionOnDevices, BeforeAStartTheReadoutsShowTheDistance) {
    std::filesystem::copy_file(qdshelltest::StagedSheet("MotionSensor.sds"), dir / "datasheets" / "MotionSensor.sds");
    Control("plug 0 product=5");
    for (const int echoUs : {5831, 292, 11662, 17493, 23323}) {  // 1, 0.05, 2, 3 and 4 m
        SCOPED_TRACE(echoUs);
        const double metres = 343.0 * echoUs * 1e-6 / 2;
        Control("sensor 0 0 image=" + qdshelltest::StagedSheet("MotionSensor.sds") +
                " size=4 values=const:" + std::to_string(echoUs));
        Tick();
        Tick();
        ASSERT_TRUE(TimerTicksUntil([&] { return std::fabs(frame->Digits().Value() - metres) < 0.002; }))
            << frame->Digits().Value();
        EXPECT_NEAR(frame->Digits().Value(), metres, 0.0005);
        EXPECT_EQ(frame->Gauge().Value(), frame->Digits().Value());
        EXPECT_EQ(frame->Session().CurrentRun(), nullptr);
    }
}

TEST_F(MotionOnDevices, AMatchRunCountsDownRecordsTenSecondsAndStops) {
    std::filesystem::copy_file(qdshelltest::StagedSheet("MotionSensor.sds"), dir / "datasheets" / "MotionSensor.sds");
    Control("plug 0 product=5");
    // Echo times of about 1.00 m and 1.20 m in turn.
    Control("sensor 0 0 image=" + qdshelltest::StagedSheet("MotionSensor.sds") + " size=4 values=list:5831,6997");
    Tick();
    Tick();
    ASSERT_EQ(frame->Session().CurrentMeasurementId(), QdMotionFrame::kPosition);
    auto* sensor = dynamic_cast<PlindoSensor*>(frame->Session().CurrentSensor());
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.1);

    frame->DoAction(QdMotionFrame::kTarget2);
    ASSERT_TRUE(frame->Graph().MatchMode());
    frame->DoAction(QuickdeckFrame::kStartStop);
    ASSERT_TRUE(frame->Session().IsRunning());
    EXPECT_EQ(frame->Message().Text(), Text(mt::kTextFollowTheTarget));
    RunSeries* run = frame->Session().CurrentRun();
    ASSERT_NE(run, nullptr);

    // The start delay on the stepped clock: the label counts down by tenths, the arrow follows the
    // distance, nothing is kept. (The device streams from its second step on.)
    std::vector<std::string> countdown;
    std::vector<int> arrows;
    for (int k = 0; k < 60 && frame->Session().IsSettling(); ++k) {
        clock.Advance(100);
        Control("step 100");
        const WString before = frame->Message().Text();
        if (!TickUntil([&] { return frame->Message().Text() != before; }, kStepSampleMs)) continue;
        if (!frame->Session().IsSettling()) break;  // the first sample after the delay
        countdown.push_back(platform::Utf16ToUtf8(frame->Message().Text().View()));
        arrows.push_back(frame->Graph().ArrowY());
    }
    ASSERT_GE(countdown.size(), 40u);
    for (size_t i = 0; i < countdown.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "Get ready: %.1f s", 4.8 - 0.1 * double(i));
        EXPECT_EQ(countdown[i], expected) << i;
        EXPECT_NE(arrows[i], MotionGraph::kNoArrow) << i;
        if (i > 0) {
            EXPECT_NE(arrows[i], arrows[i - 1]) << i;  // 1.00 m and 1.20 m in turn
        }
    }
    // The first sample after the delay removes the arrow and starts the score from 100.
    EXPECT_EQ(frame->Graph().ArrowY(), MotionGraph::kNoArrow);
    ASSERT_EQ(run->Count(), 1);
    // A distance is stamped when the sound met the object: half the echo after the sample began at 0.
    EXPECT_TRUE(std::fabs(run->TimeAt(0) - 5831e-6 / 2) < 1e-9 || std::fabs(run->TimeAt(0) - 6997e-6 / 2) < 1e-9)
        << run->TimeAt(0);

    EXPECT_NEAR(frame->ScoreDigits().Value(), 100 - std::fabs(frame->Graph().Deviation(0)), 1e-9);

    // Past the delay: samples are kept from time 0, the arrow goes, the run stops itself at 10 s.
    for (int k = 0; k < 140 && frame->Session().IsRunning(); ++k) {
        clock.Advance(100);
        Control("step 100");
        const int before = run->Count();
        TickUntil([&] { return run->Count() > before || !frame->Session().IsRunning(); }, kStepSampleMs);
    }
    EXPECT_FALSE(frame->Session().IsRunning());
    EXPECT_EQ(frame->Graph().ArrowY(), MotionGraph::kNoArrow);
    ASSERT_GT(run->Count(), 90);
    EXPECT_GE(run->TimeAt(run->Count() - 1), 10.0);
    EXPECT_LT(run->TimeAt(run->Count() - 2), 10.0);
    // Each distance is one sent (1.000 m and 1.200 m in turn), to the sensor's resolution.
    for (int i = 0; i < run->Count(); ++i) {
        const double near = i % 2 == 0 ? run->ValueAt(0) : 343.0 * (5831e-6 + 6997e-6) / 2 - run->ValueAt(0);
        EXPECT_NEAR(run->ValueAt(i), near, 0.0005) << i;
        EXPECT_TRUE(std::fabs(near - 343.0 * 5831e-6 / 2) < 0.0005 || std::fabs(near - 343.0 * 6997e-6 / 2) < 0.0005)
            << near;
    }
    double sum = 0;
    for (int i = 0; i + 1 < run->Count(); ++i) sum += std::fabs(frame->Graph().Deviation(i));
    EXPECT_NEAR(frame->ScoreDigits().Value(), std::max(0.0, 100 - sum), 1e-6);
}

// The person's Stop between two timer checks: what the device sent since the last check (two echoes at
// 20 a second, already in the interface) is in the run, each distance the one sent, at its own time.
TEST_F(MotionOnDevices, StopKeepsEveryEchoSentBeforeIt) {
    std::filesystem::copy_file(qdshelltest::StagedSheet("MotionSensor.sds"), dir / "datasheets" / "MotionSensor.sds");
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + qdshelltest::StagedSheet("MotionSensor.sds") + " size=4 values=list:5831,6997");
    Tick();
    Tick();
    ASSERT_EQ(frame->Session().CurrentMeasurementId(), QdMotionFrame::kPosition);
    auto* sensor = dynamic_cast<PlindoSensor*>(frame->Session().CurrentSensor());
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.05);

    frame->DoAction(QuickdeckFrame::kStartStop);
    ASSERT_TRUE(frame->Session().IsRunning());
    ASSERT_FALSE(frame->Session().IsSettling());
    RunSeries* run = frame->Session().CurrentRun();
    ASSERT_NE(run, nullptr);
    StepUntil(*run, 6);
    ASSERT_GE(run->Count(), 6);
    // Everything sent so far taken in, then two more echoes that reach the interface and no timer check.
    ASSERT_TRUE(TickUntil([&] {
        testsupport::DevicesimRecord record;
        return sim.Record(&record) && int(record.LatestStream("usb0/0").size()) == run->Count();
    }));
    const int before = run->Count();
    Control("step 100");
    RingBuffer* held = frame->Session().CurrentInterface()->Driver().GetRingBuffer(sensor->GetPort());
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(testsupport::WaitFor("the two echoes in the interface", [&] { return held->GetCount() >= 8; }));
    EXPECT_EQ(run->Count(), before);
    frame->DoAction(QuickdeckFrame::kStartStop);
    ASSERT_FALSE(frame->Session().IsRunning());

    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(sim.Record(&record, &error)) << error;
    const std::vector<testsupport::RecordedLine> sent = record.LatestStream("usb0/0");
    ASSERT_EQ(sent.size(), size_t(before + 2));
    ASSERT_EQ(run->Count(), int(sent.size()));
    for (size_t i = 0; i < sent.size(); ++i) {
        const double echo = sent[i].value * 1e-6;
        EXPECT_NEAR(run->ValueAt(int(i)), 343.0 * echo / 2, 0.0005) << i;
        const double after = double(sent[i].timeUs - sent[0].timeUs) * 1e-6;
        EXPECT_NEAR(run->TimeAt(int(i)), run->TimeAt(0) - sent[0].value * 1e-6 / 2 + after + echo / 2, 1e-6) << i;
    }
}

}  // namespace
