// The Meter app: the automatic scales, the dial, the needle's limits and the reading's decimal point,
// the choosers behind the labels, throttled readings on the stepped tick, and its state record.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/meter_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/ui/app_factory.h"
#include "readout_fixture.h"

namespace {

using fw::MeterApp;

// A sensor-like source whose run 0 answers a nominal range.
class RangedSource : public fwtest::FilledSource {
public:
    RangedSource(float lo, float hi) : FilledSource(u"Temperature", u"°C"), nominalLow(lo), nominalHigh(hi) {}
    // Only run 0 answers the pair given to the constructor; other runs pass to FilledSource. A
    // test can so set a nominal range of 0 to 100 beside measured values of 40 and 44 and tell
    // which of the two a scale came from.
    bool GetRange(uint16_t column, uint16_t run, float& min, float& max) override {
        if (run != 0) return FilledSource::GetRange(column, run, min, max);
        min = nominalLow;
        max = nominalHigh;
        return true;
    }
    float nominalLow, nominalHigh;
};

// Each test starts with a MeterApp that is created, active and drawn without a source. The fixture
// sets CurrentWindow itself, and sources are chosen through the name label's command, not by
// writing the app's field.
class FwMeterApp : public fwtest::ReadoutTest {
protected:
    void SetUp() override {
        ReadoutTest::SetUp();
        fw::Kernel().millisecondCounter = 1000;
        app = std::make_unique<MeterApp>();
        fw::CurrentWindow() = app.get();
        ASSERT_TRUE(app->Create(fw::AppClientRect(), false));
        app->OnActivate();
        app->Draw();
    }
    void TearDown() override {
        app.reset();
        fw::CurrentWindow() = &base;
        ReadoutTest::TearDown();
    }
    RangedSource* Source(float lo, float hi) {
        // The vector owns each source through a unique_ptr, so the raw pointer returned here stays
        // valid when later calls make the vector grow.
        sources.push_back(std::make_unique<RangedSource>(lo, hi));
        return sources.back().get();
    }
    // Shows `s` through the name label's chooser.
    void Choose(fw::LoggerDataSource* s) {
        // The static carries the source into a lambda that captures nothing. It is overwritten on
        // each call, so the chooser answers with the source given last.
        static fw::LoggerDataSource* answer;
        answer = s;
        fw::Readouts().chooseDataSource = [](uint16_t, fw::LoggerDataSource*, bool) {
            return fw::DataSourceChoice{fw::DataSourceChoice::kChosen, answer};
        };
        app->OnCommand(MeterApp::kNameLabel);
    }
    // The expected scales in these tests keep last = first + divisions x step, as in -10 + 5 x 5 =
    // 15 or 0 + 6 x 20 = 120.
    struct Scale {
        float first, last, step;
        int divisions, minor, decimals;
    };
    Scale ScaleOf(const MeterApp& m) const {
        return {m.firstTick, m.lastTick, m.step, m.divisions, m.minorDivisions, m.decimals};
    }
    static void ExpectScale(const Scale& got, const Scale& want, const std::string& what) {
        EXPECT_FLOAT_EQ(got.first, want.first) << what;
        EXPECT_FLOAT_EQ(got.last, want.last) << what;
        EXPECT_FLOAT_EQ(got.step, want.step) << what;
        EXPECT_EQ(got.divisions, want.divisions) << what;
        EXPECT_EQ(got.minor, want.minor) << what;
        EXPECT_EQ(got.decimals, want.decimals) << what;
    }
    static std::vector<uint8_t> Screen() { return {fw::FrameBuffer(), fw::FrameBuffer() + fw::kLcdBytes}; }

    std::vector<std::unique_ptr<RangedSource>> sources;
    std::unique_ptr<MeterApp> app;
};

TEST_F(FwMeterApp, WithoutASourceTheScaleRunsFromMinus10To15) {
    const fw::WString dashes(fw::GetUiText(fw::texts::kTextSymbol561));
    EXPECT_EQ(app->name, dashes);
    EXPECT_EQ(app->reading, dashes);
    EXPECT_NE(app->children.FindById(MeterApp::kNameLabel), nullptr);
    EXPECT_EQ(app->children.FindById(MeterApp::kUnitsLabel), nullptr);
    EXPECT_EQ(app->value, 0.0f);
    ExpectScale(ScaleOf(*app), {-10, 15, 5, 5, 5, 0}, "no source");
    EXPECT_TRUE(Matches("meter", "no_source"));
    ASSERT_NE(app->menu, nullptr);
    const uint16_t ids[] = {10, 11, 0, 12};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(app->menu->items[size_t(i)].id, ids[i]);
}

// In each listed case the last tick lies one whole step above the highest value: 100 + 20 = 120, 1
// + 0.5 = 1.5, 44 + 1 = 45, and for the equal ends 10 + 1 = 11.
TEST_F(FwMeterApp, AutomaticScales) {
    const struct {
        float lo, hi;
        Scale want;
    } cases[] = {
        {5, 5, {5, 11, 1, 6, 5, 1}},         // equal ends: the highest becomes twice the lowest
        {0, 100, {0, 120, 20, 6, 4, 0}},     // s = 10 at e = 1: ten is too many labels, five of 20 are not
        {-1, 1, {-1, 1.5f, 0.5f, 5, 5, 1}},  // s = 20 at e = -1
        {40, 44, {40, 45, 1, 5, 5, 1}},
    };
    for (const auto& c : cases) {
        // A new source is made for each case, because choosing the source already shown would
        // leave the scale as it was.
        Choose(Source(c.lo, c.hi));
        ExpectScale(ScaleOf(*app), c.want, std::to_string(c.lo) + ".." + std::to_string(c.hi));
        EXPECT_GT(app->lastTick, app->firstTick);
        EXPECT_LE(app->firstTick, app->lowest);
    }
    // Spans at the ends of the float range end their loops at the exponent limits.
    for (float hi : {3.0e38f, 1.0e-30f}) {
        // 3.0e38 is close to the largest float, about 3.4e38, so there is little room above it for
        // a further tick. No exact scale is expected here, only ascending ticks and 1 to 51
        // divisions.
        Choose(Source(0, hi));
        EXPECT_GT(app->lastTick, app->firstTick) << hi;
        EXPECT_GE(app->divisions, 1) << hi;
        EXPECT_LE(app->divisions, 51) << hi;
    }
    Choose(Source(5, 5));
    app->Draw();
    EXPECT_TRUE(Matches("meter", "five_to_eleven"));
}

TEST_F(FwMeterApp, TheNeedleStopsTwoDegreesPastEitherEnd) {
    Choose(Source(0, 10));
    // The inverse of degreesPerUnit is the value span of one degree, which lets the limits be
    // tested in degrees whatever the scale is.
    const float perDegree = 1.0f / app->degreesPerUnit;
    auto screenAt = [&](float v) {
        app->value = v;
        app->Draw();
        return Screen();
    };
    const std::vector<uint8_t> highEnd = screenAt(app->lastTick + 2 * perDegree);
    EXPECT_EQ(screenAt(app->lastTick + 50), highEnd);
    EXPECT_EQ(screenAt(1e30f), highEnd);
    // One degree past the end must still look different from the stopped position; without this
    // check a needle that stopped at the last tick itself would pass the comparisons above.
    EXPECT_NE(screenAt(app->lastTick + perDegree), highEnd);
    const std::vector<uint8_t> lowEnd = screenAt(app->firstTick - 2 * perDegree);
    EXPECT_EQ(screenAt(-1e30f), lowEnd);
    EXPECT_TRUE(Matches("meter", "past_the_low_end"));
}

TEST_F(FwMeterApp, TheReadingsDecimalPointSitsOnTheCentreLine) {
    RangedSource* s = Source(0, 20);
    s->Add(1, 0, 12.34f);
    Choose(s);
    EXPECT_EQ(app->reading.ToUtf8().find("12.34"), 0u) << app->reading.ToUtf8();
    EXPECT_FLOAT_EQ(app->value, 12.34f);
    EXPECT_TRUE(Matches("meter", "reading"));
}

TEST_F(FwMeterApp, ReadingsEvery200MsIdleLiveAnd100MsOnNotices) {
    // Run 1 holds 3 and the live run holds 7, so the value tells where a reading came from: OnIdle
    // takes the live run, while OnMeasurementsChanged reads the chosen run.
    RangedSource* s = Source(0, 20);
    s->Add(1, 0, 3);
    s->Add(fw::kLiveRun, 0, 7);
    static std::vector<bool> reads;
    reads.clear();
    fw::Readouts().readLiveValues = [](bool start) { reads.push_back(start); };
    Choose(s);
    app->OnActivate();
    for (int i = 0; i < 6; ++i) {
        Step(100);
        app->OnIdle();
    }
    // Six steps of 100 ms make 600 ms, room for three reads 200 ms apart; only the first of them
    // passes true for start.
    EXPECT_EQ(reads, (std::vector<bool>{true, false, false}));
    EXPECT_FLOAT_EQ(app->value, 7);
    EXPECT_EQ(app->run, 1) << "the live run only for the reading";
    app->OnMeasurementsChanged(0);
    EXPECT_FLOAT_EQ(app->value, 7) << "within 100 ms of the last reading";
    // With 101 ms gone, the same notice that was ignored above is past the limit and reads run 1.
    Step(101);
    app->OnMeasurementsChanged(0);
    EXPECT_FLOAT_EQ(app->value, 3);
}

TEST_F(FwMeterApp, ResetLeavesTheModifiedFlagAutoScaleSetsIt) {
    RangedSource* s = Source(0, 100);
    Choose(s);
    // The values go in after the source was chosen. Reset then returns to run 0's nominal 0 to
    // 100, while Auto Scale takes the measured 40 to 44 of run 1.
    s->Add(1, 0, 40);
    s->Add(1, 1, 44);
    app->modified = 0;
    app->saveState = 0;
    app->OnMenuCommand(MeterApp::kCommandReset, false);
    EXPECT_FALSE(app->modified);
    ExpectScale(ScaleOf(*app), {0, 120, 20, 6, 4, 0}, "reset: nominal range");
    app->OnMenuCommand(MeterApp::kCommandAutoScale, false);
    EXPECT_TRUE(app->modified);
    EXPECT_TRUE(app->saveState);
    ExpectScale(ScaleOf(*app), {40, 45, 1, 5, 5, 1}, "auto: the run's range");
    // The current source chosen again changes nothing.
    app->modified = 0;
    Choose(s);
    EXPECT_FALSE(app->modified);
    ExpectScale(ScaleOf(*app), {40, 45, 1, 5, 5, 1}, "chosen again");
}

TEST_F(FwMeterApp, RecordBytesAndReopeningWithTheSavedScale) {
    RangedSource* s = Source(0, 100);
    s->current = 2;
    s->Add(2, 0, 40);
    s->Add(2, 1, 44);
    Choose(s);
    app->OnMenuCommand(MeterApp::kCommandAutoScale, false);
    fw::RecordSink sink;
    EXPECT_EQ(app->SaveState(sink), 0);
    EXPECT_FALSE(app->modified);
    fw::RecordSink want;
    fw::FirmwareTaggedFile* w = want.GetStore();
    // The fields are, in order, the source, run, divisions, minor divisions, first tick, step and
    // decimals. The last tick is not stored, since 40 + 5 x 1 gives 45 back.
    w->WriteLong(0, int32_t(s->handle()));
    w->WriteLong(1, 2);
    w->WriteLong(2, 5);
    w->WriteLong(3, 5);
    w->WriteDouble(4, 40.0);
    w->WriteDouble(5, 1.0);
    w->WriteLong(6, 1);
    EXPECT_EQ(Bytes(sink.GetStore()), Bytes(w));

    s->current = 3;  // a newer run since: the reopened Meter shows it
    Reader reader(sink.GetStore());
    MeterApp reopened;
    ASSERT_TRUE(reopened.Create(fw::AppClientRect(), false));
    EXPECT_EQ(reopened.LoadState(reader.sink), 0);
    EXPECT_EQ(reopened.source, s);
    EXPECT_EQ(reopened.run, 3);
    EXPECT_TRUE(reopened.saveState);
    EXPECT_FALSE(reopened.modified);
    ExpectScale(ScaleOf(reopened), {40, 45, 1, 5, 5, 1}, "reopened");

    // In a headers-only save the Meter writes no fields and still returns 0, so its record matches
    // an untouched one.
    fw::SetHeadersOnlySave(true);
    fw::RecordSink headers;
    EXPECT_EQ(app->SaveState(headers), 0);
    fw::RecordSink empty;
    EXPECT_EQ(Bytes(headers.GetStore()), Bytes(empty.GetStore()));
}

// One bad value throws out the whole stored scale, not just its own field: with decimals of 9 the
// result has the six divisions of the 0 to 100 range, not the five stored. LoadState still returns
// 0 and the source is kept.
TEST_F(FwMeterApp, ADamagedScaleKeepsTheAutomaticOne) {
    RangedSource* s = Source(0, 100);
    // The record holds doubles, which may not fit a float: 1e300 overflows, 1e-300 becomes 0, and
    // 1e-45 rounds to the smallest subnormal, about 1.4e-45, which is still above 0. NAN fails
    // every ordered comparison, so a test for step <= 0 alone would not catch it.
    const struct {
        const char* name;
        int32_t divisions, minor, decimals;
        double first, step;
    } cases[] = {
        {"no divisions", 0, 5, 0, 0, 20},
        {"too many divisions", 51, 5, 0, 0, 20},
        {"no minor divisions", 5, 0, 0, 0, 20},
        {"too many minor", 5, 11, 0, 0, 20},
        {"zero step", 5, 5, 0, 0, 0},
        {"negative step", 5, 5, 0, 0, -2},
        {"endless step", 5, 5, 0, 0, INFINITY},
        {"no step", 5, 5, 0, 0, NAN},
        {"decimals", 5, 5, 9, 0, 20},
        {"negative decimals", 5, 5, -1, 0, 20},
        {"endless first", 5, 5, 0, INFINITY, 20},
        {"first beyond a float", 5, 5, 0, 1e300, 20},
        {"step below a float", 5, 5, 0, 0, 1e-300},
        {"subnormal span", 1, 5, 0, 0, 1e-45},
    };
    for (const auto& c : cases) {
        fw::RecordSink sink;
        fw::FirmwareTaggedFile* w = sink.GetStore();
        w->WriteLong(0, int32_t(s->handle()));
        w->WriteLong(2, c.divisions);
        w->WriteLong(3, c.minor);
        w->WriteDouble(4, c.first);
        w->WriteDouble(5, c.step);
        w->WriteLong(6, c.decimals);
        Reader reader(w);
        MeterApp loaded;
        ASSERT_TRUE(loaded.Create(fw::AppClientRect(), false));
        EXPECT_EQ(loaded.LoadState(reader.sink), 0) << c.name;
        ExpectScale(ScaleOf(loaded), {0, 120, 20, 6, 4, 0}, c.name);
    }
    // A source id nobody has loads as no source.
    fw::RecordSink sink;
    sink.GetStore()->WriteLong(0, 0x7FFFFFF0);
    Reader reader(sink.GetStore());
    MeterApp loaded;
    ASSERT_TRUE(loaded.Create(fw::AppClientRect(), false));
    EXPECT_EQ(loaded.LoadState(reader.sink), 0);
    EXPECT_EQ(loaded.source, nullptr);
    ExpectScale(ScaleOf(loaded), {-10, 15, 5, 5, 5, 0}, "unknown source");
}

TEST_F(FwMeterApp, TheFactoryMakesIt) {
    fw::RegisterMeterApp();
    const fw::AppWindowClass* cls = fw::FindAppWindowClass(fw::kAppMeter);
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<fw::GuiWindow> w(cls->create());
    EXPECT_NE(dynamic_cast<MeterApp*>(w.get()), nullptr);
    // The registration outlives the test, so an empty entry replaces it.
    fw::RegisterAppWindow(fw::kAppMeter, {});
}

}  // namespace
