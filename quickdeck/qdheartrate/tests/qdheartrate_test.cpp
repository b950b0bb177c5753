// QdHeartRate's screen in this process, offscreen: statuses, the rate's automatic range, the sweep
// graph's pages, the heart's beats with their sound on the simulated wave-out, the screen's drawing and
// the bus's application number; the WAVE reader on good and broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <optional>
#include <utility>
#include <vector>

#include "QdHeartRateTexts.h"
#include "datamodel/store/Records.h"
#include "platform/devices/sound.h"
#include "platform/gui/window.h"
#include "platform/ipc/bus.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "qdheartrate/BeatAnimation.h"
#include "qdheartrate/QdHeartRateFrame.h"
#include "qdheartrate/SweepGraph.h"
#include "qdheartrate/WaveSound.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"
#include "devicesim_screen_fixture.h"
#include "shell_test_support.h"

namespace {

using namespace platform::gui;
namespace dev = platform::devices;
namespace ipc = platform::ipc;
namespace ht = qdheartrate_texts;

WString Text(unsigned id) {
    WString t;
    t.LoadString(id);
    return t;
}

// One sample of a measurement, as the session hands it to the screen.
void Feed(QuickdeckFrame* frame, int measurementId, double time, double value) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = time;
    s.values[1] = value;
    frame->OnSample(measurementId, &s);
}

class QdHeartRateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev::SetSoundBackend(&sound);
        qd.Start();
        ASSERT_TRUE(qd.started);
    }
    void TearDown() override {
        qd.Stop();
        dev::SetSoundBackend(nullptr);
    }
    dev::SimulatedSound sound;
    qdshelltest::RunningQuickdeck<QdHeartRateFrame> qd;
    QdHeartRateFrame*& frame = qd.frame;
};

TEST_F(QdHeartRateTest, StatusesShowTheirMessagesAndThePicture) {
    const std::pair<int, WString> cases[] = {
        {-5, Text(ht::kTextNotAHeartRateSensor)}, {-4, Text(ht::kTextNoSensor)},
        {-3, Text(ht::kTextSensorUnreadable)},    {-2, Text(ht::kTextInterfaceSilent)},
        {-1, Text(ht::kTextNoInterface)},         {9, WString(u"The sensor check reported 9.")},
    };
    for (const auto& [status, text] : cases) {
        frame->OnSensorStatus(status);
        EXPECT_EQ(frame->Message().Text(), text) << status;
        EXPECT_FALSE(frame->Gauge().IsPictureHidden()) << status;
    }
    for (int status : {0, 1}) {
        frame->OnSensorStatus(-4);
        frame->OnSensorStatus(status);
        EXPECT_TRUE(frame->Message().Text().IsEmpty()) << status;
        EXPECT_TRUE(frame->Gauge().IsPictureHidden()) << status;
    }
}

TEST_F(QdHeartRateTest, ASampleBeyondFiveSecondsTurnsTheSweepToTheNextPage) {
    SweepGraph& sweep = frame->Sweep();
    RunSeries run(WString(u"Run 1"));
    sweep.SetRun(&run);
    struct Step {
        double time;
        double pageStart;
    };
    const Step steps[] = {{0.0, 0},  {2.5, 0},   {5.0, 0},  {5.01, 5},
                          {10.0, 5}, {17.3, 10}, {15.2, 15}};  // one page on, however far
    for (const Step& s : steps) {
        run.Add(s.time, 100);
        EXPECT_EQ(sweep.AddPoint(s.time, 100), 1);
        EXPECT_DOUBLE_EQ(sweep.PageStart(), s.pageStart) << s.time;
    }
    // 5.2 s across the plot from 5 px in; the page start at its left edge.
    EXPECT_EQ(sweep.PlotLeft(), sweep.PlotRect().left + 5);
    EXPECT_DOUBLE_EQ(sweep.XScale(), (sweep.PlotRect().right - sweep.PlotLeft()) / 5.2);
    EXPECT_EQ(sweep.PointOf(15.0, 0).x, sweep.PlotLeft() - 1);
    EXPECT_EQ(sweep.PlotRect().bottom, sweep.GetRect().bottom - 17);
    sweep.SetRun(&run);  // a new run or a stored one starts at the first page
    EXPECT_EQ(sweep.PageStart(), 0.0);
    sweep.SetRun(nullptr);
}

// Signal values, each 0.01 s after the last, and whether any of them starts a beat.
TEST_F(QdHeartRateTest, OnlyAStrictRiseThroughTheThresholdIsABeat) {
    struct Case {
        const char* name;
        std::vector<double> values;
        int beats;
    };
    const Case cases[] = {
        {"109 to 111", {109, 111}, 1},
        {"reaches 110 and falls", {109, 110, 100}, 0},
        {"through 110 exactly", {109, 110, 111}, 0},
        {"stays above", {111, 130, 120, 115}, 1},
        {"rises again after falling below", {100, 111, 109, 111}, 2},
        {"falls through", {120, 100}, 1},  // the first sample rises from the reset 0
    };
    for (const Case& c : cases) {
        BeatAnimation& beat = frame->Beat();
        frame->OnRunStarted();
        const int before = beat.BeatCount();
        double t = 0;
        for (double v : c.values) Feed(frame, QdHeartRateFrame::kSignal, t += 0.01, v);
        EXPECT_EQ(beat.BeatCount() - before, c.beats) << c.name;
        EXPECT_EQ(beat.IsAnimating(), c.beats > 0) << c.name;
        frame->OnRunStopped();
    }
}

TEST_F(QdHeartRateTest, ABeatStepsThroughTheEightFramesAndPlaysTheSound) {
    const std::span<const uint8_t> file = platform::modules::FindResourceData(
        platform::modules::ProgramModule(), platform::modules::ResourceType::RCData, QdHeartRateFrame::kBeatSound);
    WaveImage wave;
    ASSERT_TRUE(ParseWave(file, &wave));
    ASSERT_TRUE(frame->Sound().IsLoaded());

    BeatAnimation& beat = frame->Beat();
    frame->OnRunStarted();
    Feed(frame, QdHeartRateFrame::kSignal, 0.00, 109);
    Feed(frame, QdHeartRateFrame::kSignal, 0.01, 111);
    ASSERT_TRUE(beat.IsAnimating());
    sound.Advance(wave.samples.size() / wave.format.blockAlign + 100);
    const std::vector<uint8_t> played = sound.Played(0);
    EXPECT_EQ(played, std::vector<uint8_t>(wave.samples.begin(), wave.samples.end()));

    // A frame only when more than 0.04 s of sample time passed since the last one.
    struct Step {
        double time, value;
        int frame;
        bool animating;
    };
    const Step steps[] = {
        {0.04, 111, 0, true}, {0.05, 111, 1, true}, {0.09, 111, 1, true}, {0.0901, 111, 2, true}, {0.20, 100, 3, true},
        {0.25, 100, 4, true}, {0.26, 120, 4, true},  // a beat during the animation lets it run on
        {0.31, 120, 5, true}, {0.36, 120, 6, true}, {0.41, 120, 7, true}, {0.46, 120, 0, false},  {0.60, 120, 0, false},
    };
    for (const Step& s : steps) {
        Feed(frame, QdHeartRateFrame::kSignal, s.time, s.value);
        EXPECT_EQ(beat.FrameIndex(), s.frame) << s.time;
        EXPECT_EQ(beat.IsAnimating(), s.animating) << s.time;
    }
    EXPECT_EQ(beat.BeatCount(), 2);

    // A new run starts the heart still at its first frame.
    Feed(frame, QdHeartRateFrame::kSignal, 0.70, 100);
    Feed(frame, QdHeartRateFrame::kSignal, 0.71, 120);
    Feed(frame, QdHeartRateFrame::kSignal, 0.80, 120);
    EXPECT_EQ(beat.FrameIndex(), 1);
    frame->OnRunStarted();
    EXPECT_EQ(beat.FrameIndex(), 0);
    EXPECT_FALSE(beat.IsAnimating());
}

TEST_F(QdHeartRateTest, TheWaveReaderTakesPcmAndRefusesBrokenFiles) {
    auto wave = [](uint16_t tag, uint16_t bits, uint32_t dataBytes, uint32_t dataClaim) {
        std::vector<uint8_t> b;
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
        };
        auto tagOf = [&](const char* t) { b.insert(b.end(), t, t + 4); };
        tagOf("RIFF");
        put(36 + dataBytes + 10, 4);
        tagOf("WAVE");
        tagOf("LIST");  // a chunk to step over, odd-sized and padded
        put(1, 4);
        b.push_back(0);
        b.push_back(0);
        tagOf("fmt ");
        put(16, 4);
        put(tag, 2);
        put(1, 2);
        put(8000, 4);
        put(8000 * bits / 8, 4);
        put(bits / 8, 2);
        put(bits, 2);
        tagOf("data");
        put(dataClaim, 4);
        for (uint32_t i = 0; i < dataBytes; ++i) b.push_back(uint8_t(i));
        return b;
    };
    WaveImage image;
    const std::vector<uint8_t> good = wave(1, 16, 10, 10);
    ASSERT_TRUE(ParseWave(good, &image));
    EXPECT_EQ(image.format.samplesPerSec, 8000u);
    EXPECT_EQ(image.format.blockAlign, 2);
    EXPECT_EQ(image.samples.size(), 10u);
    EXPECT_EQ(image.samples.data(), good.data() + good.size() - 10);
    const std::vector<uint8_t> odd = wave(1, 16, 9, 9);  // half a frame at the end is left out
    ASSERT_TRUE(ParseWave(odd, &image));
    EXPECT_EQ(image.samples.size(), 8u);

    std::vector<uint8_t> notRiff = good;
    std::memcpy(notRiff.data(), "RIFX", 4);
    std::vector<uint8_t> riffTooLong = good;
    riffTooLong[4] += 1;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
        {"not RIFF", notRiff},
        {"RIFF size past the end", riffTooLong},
        {"data past the end", wave(1, 16, 10, 11)},
        {"not PCM", wave(3, 16, 10, 10)},
        {"12 bits", wave(1, 12, 10, 10)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : bad) EXPECT_FALSE(ParseWave(bytes, &image)) << name;
    WaveSound silent;
    EXPECT_FALSE(silent.Load(notRiff));
    EXPECT_FALSE(silent.Play());
}

TEST_F(QdHeartRateTest, TheScreenShowsRateSignalAndHeart) {
    RunSeries rate(WString(u"Run 1")), signal(WString(u"Run 1"));
    frame->SetRoundedValueRange(-10, 80);
    frame->Graph().SetRun(&rate);
    frame->Sweep().SetRun(&signal);
    for (int i = 0; i <= 12; ++i) rate.Add(i * 0.5, 70 + (i % 3));
    // Two seconds of a pulse: a sharp peak every 0.8 s on a low baseline.
    for (int i = 0; i <= 260; ++i) {
        const double t = i * 0.01, phase = t - 0.8 * int(t / 0.8);
        signal.Add(t, phase < 0.08 ? 40 + 2000 * phase : phase < 0.16 ? 200 - 2000 * (phase - 0.08) : 40);
    }
    frame->Digits().SetValue(71);
    frame->Gauge().SetValue(71);
    frame->Beat().Update(0, 0);
    frame->Beat().Update(120, 0.01);
    frame->Beat().Update(120, 0.1);
    frame->Beat().Update(120, 0.2);  // the third frame drawn, the fourth next
    frame->Invalidate(false);
    frame->Update();
    EXPECT_TRUE(qdshelltest::AreaMatchesGolden(*frame, "quickdeck/qdheartrate/tests/goldens/heartrate_screen.png"));
    frame->Graph().SetRun(nullptr);
    frame->Sweep().SetRun(nullptr);
}

TEST_F(QdHeartRateTest, AnswersTheBusWithItsNumber) {
    ASSERT_NE(qd.app->Bus(), nullptr);
    EXPECT_EQ(ipc::Send(qd.app->Bus()->Id(), ipc::RegisterMessage(ipc::kQueryAppIdMessage), 0, 0, 2000, {}),
              std::optional<int64_t>(0x3FA70094));
    EXPECT_EQ(frame->ProgramKind(), 148001);
}

using HeartRateOnDevices = qdshelltest::ScreenOnDevices<QdHeartRateFrame>;

TEST_F(HeartRateOnDevices, ARunShowsRateAndSignalAndTheFirstRateWidensTheRange) {
    std::filesystem::copy_file(qdshelltest::StagedSheet("HeartRate.sds"), dir / "datasheets" / "HeartRate.sds");
    Control("plug 0 product=5");
    Control("sensor 0 0 image=" + qdshelltest::StagedSheet("HeartRate.sds") + " size=2 values=list:100,120");
    Tick();  // status 1: the rate becomes the measurement shown
    Tick();
    ASSERT_EQ(frame->Session().CurrentMeasurementId(), QdHeartRateFrame::kRate);
    EXPECT_TRUE(frame->Message().Text().IsEmpty());
    // The rate comes from a run's five-second windows: before one, neither digits nor gauge show a rate.
    const auto noRateShown = [&] {
        EXPECT_TRUE(std::isnan(frame->Digits().Value())) << frame->Digits().Value();
        EXPECT_TRUE(std::isnan(frame->Gauge().Value())) << frame->Gauge().Value();
    };
    noRateShown();

    frame->DoAction(QuickdeckFrame::kStartStop);
    ASSERT_TRUE(frame->Session().IsRunning());
    EXPECT_TRUE(frame->Gauge().IsRunning());
    noRateShown();
    RunSeries* rate = frame->Session().CurrentRun();
    RunSeries* signal = frame->Session().RunOfMeasurement(QdHeartRateFrame::kSignal);
    ASSERT_TRUE(rate && signal);
    EXPECT_NE(rate, signal);
    EXPECT_EQ(frame->Graph().Run(), rate);
    EXPECT_EQ(frame->Sweep().Run(), signal);
    EXPECT_EQ(frame->Session().RunOfMeasurement(5), nullptr);

    // The first rate lies above the frame's initial maximum 10: gauge and graph leave 30 to 210 for
    // the rounded range from -10 to the rate plus a tenth; digits and sweep keep theirs.
    Feed(frame, QdHeartRateFrame::kRate, 0.5, 72);
    for (const auto& [min, max, step] :
         {std::tuple{frame->Gauge().Minimum(), frame->Gauge().Maximum(), frame->Gauge().Step()},
          std::tuple{frame->Graph().Minimum(), frame->Graph().Maximum(), frame->Graph().Step()}}) {
        EXPECT_DOUBLE_EQ(min, -10.2);
        EXPECT_DOUBLE_EQ(max, 80.784);
        EXPECT_DOUBLE_EQ(step, 10);
    }
    EXPECT_EQ(frame->Digits().Value(), 72.0);
    EXPECT_EQ(frame->Gauge().Value(), 72.0);
    EXPECT_DOUBLE_EQ(frame->Sweep().Maximum(), 264);
    // A signal sample or one of another measurement changes no range.
    Feed(frame, QdHeartRateFrame::kSignal, 0.6, 500);
    Feed(frame, 7, 0.6, 500);
    EXPECT_DOUBLE_EQ(frame->Gauge().Maximum(), 80.784);
    EXPECT_EQ(frame->Digits().Value(), 72.0);

    // The device's signal samples (raw counts 100, 120, 100, ...) reach the signal's run, and each rise
    // through 110 is a beat.
    const int before = signal->Count();
    const int beatsBefore = frame->Beat().BeatCount();
    Control("step 500");
    EXPECT_TRUE(TickUntil([&] { return signal->Count() > before + 2 && frame->Beat().BeatCount() > beatsBefore; }));
    frame->DoAction(QuickdeckFrame::kStartStop);
    EXPECT_FALSE(frame->Gauge().IsRunning());
    EXPECT_EQ(frame->Sweep().Run(), signal);
}

}  // namespace
