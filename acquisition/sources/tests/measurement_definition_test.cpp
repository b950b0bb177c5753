/*
 * Checks how measurement definitions turn raw bytes or incoming samples into published values and
 * pass them on to the measurements computed from them. DecodeRaw walks the sampled chain, and
 * Publish applies the zero offset, stores the latest sample, hands it to the data services and
 * then drives the linked dependents, whose Compute rewrites a sample in place. Dependents must be
 * linked through LinkSources before samples flow, because linking fills the pointers on both
 * sides. RecordingServices captures what reaches the data model, so a case can check values, times
 * and also silence. Definitions keep history between samples, so the order of the feeds is part of
 * many cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "base/NumberFormat.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "testsupport/LanguageModule.h"

namespace {

// Data services that only record what was added.
class RecordingServices : public IZarvoDataServices {
public:
    // One delivered sample: t is taken from values[0] and v from values[1], so any further values
    // of a record are not kept.
    struct Added {
        int32_t index;
        double t, v;
    };
    std::vector<Added> added;

    // Always fails, as a negative HRESULT. AddRef and Release return a constant 1, so counting
    // never destroys the object; its lifetime is that of the test's own variable.
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override { return -1; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t AddMeasurement(int32_t, int32_t*) override { return 0; }
    // Copies the two numbers at once and keeps no pointer to the record, so the caller may reuse
    // or change it afterwards.
    int32_t AddSample(int32_t index, const SampleRecord* s) override {
        added.push_back({index, s->values[0], s->values[1]});
        return 0;
    }
    // The remaining callbacks report success, leave their out parameters untouched and record
    // nothing, so the list holds samples alone.
    int32_t UpdateMeasurement(int32_t) override { return 0; }
    int32_t RemoveMeasurement(int32_t) override { return 0; }
    int32_t ShowMessage(const char16_t*, int32_t, MessageOptions*, const void*) override { return 0; }
    int32_t SetMonitorOnly(int32_t, int32_t) override { return 0; }
    int32_t ShowHelp(const char16_t*, int32_t) override { return 0; }
    int32_t SetMeasurementEnabled(int32_t, int32_t) override { return 0; }
    int32_t IsMeasurementEnabled(int32_t, int32_t*) override { return 0; }
    int32_t SetMeasurementActive(int32_t, int32_t) override { return 0; }
    int32_t ShowMeasurement(int32_t, const char16_t*) override { return 0; }
    int32_t BeginDataSet(int32_t, int32_t*, const char16_t*, double) override { return 0; }
    int32_t MoveRunStart(int32_t, double) override { return 0; }
    int32_t SetRunStopTime(int32_t, double) override { return 0; }
    int32_t HasData(int32_t, int32_t*) override { return 0; }
    int32_t RemoteCommand(int32_t) override { return 0; }
    int32_t BeginProgress(const char16_t*, int32_t, int32_t, int32_t*) override { return 0; }
    int32_t StepProgress(int32_t, int32_t) override { return 0; }
    int32_t EndProgress() override { return 0; }
    int32_t HideHelpWindow() override { return 0; }
    int32_t GetRunInfo(int32_t, RunRecord*, int32_t*) override { return 0; }
    int32_t ReplaceMeasurement(int32_t, int32_t) override { return 0; }
    int32_t SetTimeOrigin(double) override { return 0; }
    int32_t ShowSetupWindow() override { return 0; }

    // Filters by registered index and keeps the order of arrival; an index that delivered nothing
    // gives an empty vector. In a Pair, 0 is the source and 1 the derived measurement.
    std::vector<double> Values(int32_t index) const {
        std::vector<double> out;
        for (const Added& a : added)
            if (a.index == index) out.push_back(a.v);
        return out;
    }
};

// The braces zero the whole record first, so nothing but the time, the value and a count of 2 is
// set.
SampleRecord Sample(double t, double v) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = t;
    s.values[1] = v;
    return s;
}

// A source definition and one dependent of the given function, linked.
struct Pair {
    // These two point at each other once linked, so a Pair must stay where it was constructed; a
    // copy would still refer to the first object's members.
    MeasurementDefinition source, derived;
    RecordingServices services;
    Pair(int function, std::initializer_list<double> constants) {
        source.id = 1;
        source.index = 0;
        derived.id = 2;
        derived.index = 1;
        derived.function = function;
        derived.sourceCount = 1;
        derived.sourceIds[0] = 1;
        size_t i = 0;
        // The list is copied without a bounds check, so it must not be longer than the constants
        // array. Constants that are not given keep their defaults.
        for (double c : constants) derived.constants[i++] = c;
        // LinkSources searches the list that starts at the given head and continues through next.
        // Source id 1 is found there at the head itself.
        source.next = &derived;
        derived.LinkSources(&source);
    }
    void Feed(double t, double v, double x = 0.1) {
        // Publish may change the record it is given, for example by the zero offset, so every feed
        // builds a new one.
        SampleRecord s = Sample(t, v);
        source.Publish(s, x, &services);
    }
};

TEST(MeasurementDefinitionDecode, ConversionTable) {
    // Raw bytes are little-endian. Conversion 1 is signed and scaled by width: one byte 0x40 gives
    // 64 × 2^21 / 107374182.4 = 1.25. Conversion 2 is unsigned for one and two bytes but signed
    // for four. Conversion 9 is signed at all three widths, and its two-byte form counts in steps
    // of 0.0001. Conversion 0 is 16.16 fixed point: 0xFFFF8000 is -32768, and -32768 / 65536 =
    // -0.5.
    struct Case {
        int conversion, size;
        std::vector<uint8_t> bytes;
        double value;
    } cases[] = {
        {1, 2, {0x00, 0x40}, 5.0},  // 0x4000 × 2^15 / 107374182.4
        {1, 2, {0x00, 0x80}, -10.0},
        {1, 4, {0x00, 0x00, 0x00, 0x80}, -20.0},
        {1, 1, {0x40}, 64 * 2097152.0 / 107374182.4},
        {2, 4, {0xFF, 0xFF, 0xFF, 0xFF}, -1.0},
        {2, 2, {0xFF, 0xFF}, 65535.0},
        {2, 1, {0xFF}, 255.0},
        {9, 1, {0xFF}, -1.0},
        {9, 2, {0xFF, 0xFF}, -0.0001},
        {9, 4, {0xFE, 0xFF, 0xFF, 0xFF}, -2.0},
        {0, 4, {0x00, 0x80, 0xFF, 0xFF}, -0.5},
    };
    for (const Case& k : cases) {
        MeasurementDefinition d;
        d.index = 3;
        d.conversion = k.conversion;
        d.rawSize = k.size;
        // Fresh for each row, so a size of exactly 1 proves that this row published once.
        RecordingServices services;
        d.DecodeRaw(k.bytes.data(), k.bytes.size(), 12.5, 0.1, &services);
        ASSERT_EQ(services.added.size(), 1u) << k.conversion << "/" << k.size;
        EXPECT_DOUBLE_EQ(services.added[0].v, k.value) << k.conversion << "/" << k.size;
        EXPECT_EQ(services.added[0].t, 12.5);
        EXPECT_EQ(d.latestSample.valueCount, 2);
    }
}

TEST(MeasurementDefinitionDecode, FollowsTheSampledChainAndStopsAtTheEnd) {
    MeasurementDefinition a, skipped, b, c;
    a.index = 0, a.conversion = 2, a.rawSize = 1;
    skipped.index = 1, skipped.conversion = 5, skipped.rawSize = 2;  // no value: its bytes are stepped over
    b.index = 2, b.conversion = 0, b.rawSize = 0;                    // conversion 0 always reads 4 bytes
    c.index = 3, c.conversion = 2, c.rawSize = 2;
    a.nextSampled = &skipped;
    skipped.nextSampled = &b;
    b.nextSampled = &c;
    // Byte 7 goes to a, 0xAA 0xBB to skipped, and the next four are 0x00020000 = 131072, which b
    // turns into 131072 / 65536 = 2.0. One byte is left where c needs two, so c publishes nothing.
    const uint8_t raw[] = {7, 0xAA, 0xBB, 0x00, 0x00, 0x02, 0x00, 0x01};  // c's second byte missing
    RecordingServices services;
    a.DecodeRaw(raw, sizeof raw, 1.0, 0.1, &services);
    ASSERT_EQ(services.added.size(), 2u);
    EXPECT_EQ(services.added[0].v, 7.0);
    EXPECT_EQ(services.added[1].index, 2);
    EXPECT_EQ(services.added[1].v, 2.0);

    // The flag is global, not part of a definition. While it is set, the same bytes that gave two
    // samples above give none. It is cleared before the check so that it cannot leak into later
    // tests.
    SetAcquisitionStopping(true);
    services.added.clear();
    a.DecodeRaw(raw, sizeof raw, 1.0, 0.1, &services);
    SetAcquisitionStopping(false);
    EXPECT_TRUE(services.added.empty());
}

TEST(MeasurementDefinitionPublish, ZeroOffsetIndexAndPublishing) {
    // Function 7 is c0 × v + c1, here simply 2 × v. The derived measurement sees the value after
    // the offset: 4 - 1 = 3, then 2 × 3 = 6.
    Pair p(7, {2, 0});
    p.source.zeroOffset = 1.0;
    SampleRecord s = Sample(0.5, 4.0);
    p.source.Publish(s, 0.1, &p.services);
    EXPECT_EQ(s.values[1], 3.0);  // the caller's record carries the offset
    EXPECT_EQ(p.services.Values(0), (std::vector<double>{3.0}));
    EXPECT_EQ(p.services.Values(1), (std::vector<double>{6.0}));

    // Publishing 0 keeps the value from the data model but still updates the latest sample and the
    // dependents; so does an unregistered index.
    p.services.added.clear();
    // Switching the source off also switches off its dependents, so the derived one has to be
    // turned on again by itself to show that it is still fed.
    p.source.SetPublishing(false);
    EXPECT_EQ(p.derived.publishing, 0);
    p.derived.SetPublishing(true);
    // The offset still applies: 5 - 1 = 4 is stored in the source, and the dependent publishes 8.
    p.Feed(1.0, 5.0);
    EXPECT_EQ(p.source.latestSample.values[1], 4.0);
    EXPECT_EQ(p.services.Values(0), std::vector<double>{});
    EXPECT_EQ(p.services.Values(1), (std::vector<double>{8.0}));
    EXPECT_EQ(p.derived.latestSample.values[1], 8.0);
    p.source.SetPublishing(true);
    p.source.index = -1;
    p.services.added.clear();
    p.Feed(2.0, 1.0);
    EXPECT_EQ(p.services.Values(1), (std::vector<double>{0.0}));
    // The single entry is the dependent's 0 = 2 × (1 - 1); the source with index -1 added nothing.
    EXPECT_EQ(p.services.added.size(), 1u);
}

TEST(MeasurementDefinitionCompute, SingleSourceFunctions) {
    // Function 0 takes its constants as two points (c0, c1) and (c2, c3): (0,1) and (1,3) give
    // slope 2 and intercept 1, so 3 becomes 7. Two points with the same x have no slope, and the
    // value is kept. Function 6 is 2 - log10(v) with v held between 0.1 and 100, so the result
    // stays between 0 and 3 and zero input never reaches the logarithm.
    struct Case {
        const char* what;
        int function;
        std::vector<double> constants;
        double in, out;
    } cases[] = {
        {"line through (0,0) and (1,2) doubles", 0, {0, 0, 1, 2}, 3.0, 6.0},
        {"line with an offset", 0, {0, 1, 1, 3}, 3.0, 7.0},
        {"two points of one x pass the value through", 0, {1, 0, 1, 5}, 3.0, 3.0},
        {"1 keeps the value", 1, {}, 3.0, 3.0},
        {"6: 100", 6, {}, 100.0, 0.0},
        {"6: 10", 6, {}, 10.0, 1.0},
        {"6: 0 is clamped to 0.1", 6, {}, 0.0, 3.0},
        {"6: 1000 is clamped to 100", 6, {}, 1000.0, 0.0},
        {"7", 7, {1.8, 32}, 100.0, 212.0},
        {"unknown code", 42, {}, 3.0, 3.0},
    };
    for (const Case& k : cases) {
        MeasurementDefinition d;
        d.function = k.function;
        for (size_t i = 0; i < k.constants.size(); ++i) d.constants[i] = k.constants[i];
        SampleRecord s = Sample(2.0, k.in);
        // Compute works without services: it overwrites the value in s and returns whether there
        // is something to publish.
        EXPECT_TRUE(d.Compute(nullptr, s, 0.1)) << k.what;
        EXPECT_NEAR(s.values[1], k.out, 1e-12) << k.what;
        EXPECT_EQ(s.values[0], 2.0) << k.what;
    }
    // A tiny intercept against the resolution is taken as 0.
    MeasurementDefinition d;
    d.function = 0;
    // The line has slope 1 and intercept 0.001. Against a resolution of 1.0 the intercept is
    // dropped, so 2.0 stays 2.0 instead of becoming 2.001.
    d.constants = {0, 0.001, 1, 1.001};
    d.yAxis.resolution = 1.0;
    SampleRecord s = Sample(0, 2.0);
    d.Compute(nullptr, s, 0.1);
    EXPECT_DOUBLE_EQ(s.values[1], 2.0);

    // 3: the time moves by v × 5e-7 and the value scales.
    d.function = 3;
    d.constants[0] = 4;
    s = Sample(1.0, 1000.0);
    // The time shift uses the incoming value, not the scaled one: 1.0 + 1000 × 5e-7 = 1.0005.
    d.Compute(nullptr, s, 0.1);
    EXPECT_DOUBLE_EQ(s.values[0], 1.0005);
    EXPECT_DOUBLE_EQ(s.values[1], 0.002);
}

TEST(MeasurementDefinitionCompute, RateOfChangePublishesTheSlopeAtTheMidTime) {
    Pair p(5, {1});
    p.Feed(1.0, 2.0);
    // The first sample has no predecessor, so there is no slope yet. The second gives (6 - 2) / (2
    // - 1) = 4, placed halfway between the two times.
    EXPECT_TRUE(p.services.Values(1).empty());
    p.Feed(2.0, 6.0);
    ASSERT_EQ(p.services.Values(1), (std::vector<double>{4.0}));
    EXPECT_EQ(p.services.added.back().t, 1.5);
    // A second sample of the same time gives no slope (nothing published) instead of an infinity.
    p.Feed(2.0, 9.0);
    EXPECT_EQ(p.services.Values(1).size(), 1u);
    p.Feed(3.0, 10.0);
    // The sample at the repeated time was not published but did replace the stored one: (10 - 9) /
    // (3 - 2) = 1, whereas keeping (2, 6) would have given 4.
    EXPECT_EQ(p.services.Values(1).back(), 1.0);  // from the stored (2, 9)
}

TEST(MeasurementDefinitionCompute, DelayAndSkipZerosOfTheDropCounter) {
    // The line through (0,0) and (1,1) leaves values unchanged, so the output shows the effect of
    // the delay alone. The first sample is only stored.
    Pair delayed(0, {0, 0, 1, 1});
    delayed.derived.computed = 1;
    delayed.derived.delay = 1;
    delayed.Feed(1.0, 10.0);
    delayed.Feed(2.0, 20.0);
    delayed.Feed(3.0, 30.0);
    ASSERT_EQ(delayed.services.Values(1), (std::vector<double>{10.0, 20.0}));
    EXPECT_EQ(delayed.services.added.back().t, 3.0);  // the previous value at the current time

    Pair counter(4, {1, 20});
    counter.derived.computed = 1;
    counter.derived.skipZeros = 1;
    // The function adds up its input and divides by 20: the sums 0, 20, 20 and 60 stand for 0, 1,
    // 1 and 3. The leading zero is published, but the zero reading after the first drops is
    // skipped.
    for (double drops : {0.0, 20.0, 0.0, 40.0}) counter.Feed(0, drops);
    EXPECT_EQ(counter.services.Values(1), (std::vector<double>{0.0, 1.0, 3.0}));
    counter.derived.computed = 0;  // a single reading outside a run publishes zeros too
    counter.Feed(0, 0.0);
    EXPECT_EQ(counter.services.Values(1).back(), 3.0);
}

// A sheet without constants: the heart rate and the drop count have no value and publish nothing.
TEST(MeasurementDefinitionCompute, WithoutConstantsTheCountingFunctionsPublishNothing) {
    const struct {
        int function;
        double x;
    } cases[] = {{2, 0.0}, {4, 0.1}};
    for (const auto& c : cases) {
        Pair p(c.function, {});
        for (double v : {4.0, 5.0}) p.Feed(0.1, v, c.x);
        EXPECT_TRUE(p.services.Values(1).empty()) << c.function;
    }
    // The drop count's sum is not spoilt by them.
    Pair counter(4, {});
    counter.Feed(0, 5.0);
    counter.derived.constants[0] = 1, counter.derived.constants[1] = 1;
    // The result is 2, not 7: the 5 fed while there was no value never entered the sum.
    counter.Feed(0, 2.0);
    EXPECT_EQ(counter.services.Values(1), (std::vector<double>{2.0}));
}

TEST(MeasurementDefinitionCompute, HeartRateWindow) {
    // A window of 0.3 at an interval of 0.1 holds three samples, so the first two feeds publish
    // nothing. With the sum 4 + 4 + 4 = 12 the expected rate is 0.3 × 60 / (0.01 × 12) = 150.
    Pair p(2, {0.3, 60});
    p.Feed(0.1, 4.0, 0.1);
    p.Feed(0.2, 4.0, 0.1);
    EXPECT_TRUE(p.services.Values(1).empty());
    p.Feed(0.3, 4.0, 0.1);
    ASSERT_EQ(p.services.Values(1).size(), 1u);
    EXPECT_NEAR(p.services.Values(1)[0], 0.3 * 60 / (0.01 * 12.0), 1e-9);
    p.Feed(0.4, 2.0, 0.1);  // a low value in the window gives 0
    p.Feed(0.5, 4.0, 0.1);
    p.Feed(0.6, 4.0, 0.1);
    EXPECT_EQ(p.services.Values(1).back(), 0.0);
}

TEST(MeasurementDefinitionCompute, SeveralSourcesNeedSamplesOfOneTime) {
    MeasurementDefinition x, y, product, magnitude;
    x.id = 1, y.id = 2, product.id = 3, magnitude.id = 4;
    // All four sit in one list, and both computed measurements search it from x to resolve the ids
    // 1 and 2.
    x.next = &y, y.next = &product, product.next = &magnitude;
    product.index = 3, magnitude.index = 4;
    product.function = 8;
    product.constants = {1, 0, 0, 0};
    magnitude.function = 9;
    for (MeasurementDefinition* d : {&product, &magnitude}) {
        d->sourceCount = 2;
        d->sourceIds[0] = 1;
        d->sourceIds[1] = 2;
        // When the sources are found, LinkSources returns the function code. Each call also adds
        // the caller to its sources' dependents, in the order of the calls.
        EXPECT_EQ(d->LinkSources(&x), d->function);
    }
    EXPECT_EQ(x.dependents[0], &product);
    EXPECT_EQ(x.dependents[1], &magnitude);
    RecordingServices services;
    SampleRecord s = Sample(1.0, 3.0);
    x.Publish(s, 0.1, &services);
    EXPECT_TRUE(services.added.empty());  // y has not delivered yet
    s = Sample(0.5, 4.0);
    y.Publish(s, 0.1, &services);
    EXPECT_TRUE(services.added.empty());  // different times
    s = Sample(1.0, 4.0);
    // The x sample of time 1.0 is still the latest one of x, so this y completes the pair: 3 × 4 =
    // 12 for function 8 and sqrt(9 + 16) = 5 for function 9.
    y.Publish(s, 0.1, &services);
    EXPECT_EQ(services.Values(3), (std::vector<double>{12.0}));
    EXPECT_EQ(services.Values(4), (std::vector<double>{5.0}));

    // The first constant weighs the product, the next two weigh x and y, and the last one switches
    // on the absolute value: 1 - 2 × 1 = -1 becomes 1.
    product.constants = {0, 1, -2, 1};  // |x - 2y|
    s = Sample(2.0, 1.0);
    x.Publish(s, 0.1, &services);
    s = Sample(2.0, 1.0);
    y.Publish(s, 0.1, &services);
    EXPECT_EQ(services.Values(3).back(), 1.0);
}

TEST(MeasurementDefinitionLink, SixteenDependentsAndNoEndlessLoops) {
    MeasurementDefinition source;
    source.id = 1;
    // Created at full size, because linking stores the addresses of the elements; growing the
    // vector later would leave the source with dangling dependents.
    std::vector<MeasurementDefinition> many(17);
    for (MeasurementDefinition& d : many) {
        d.function = 1;
        d.sourceCount = 1;
        d.sourceIds[0] = 1;
        d.LinkSources(&source);
    }
    EXPECT_EQ(source.dependents[15], &many[15]);
    EXPECT_EQ(many[16].sources[0], &source);  // resolved, but the full list did not take it
    MeasurementDefinition none;
    // A definition that names no sources links to nothing and returns -1.
    EXPECT_EQ(none.LinkSources(&source), -1);
    EXPECT_EQ(none.sources[0], nullptr);

    // Two measurements naming each other as source: publishing and switching end.
    MeasurementDefinition a, b;
    a.id = 1, b.id = 2, a.next = &b;
    a.function = b.function = 7;
    a.constants = b.constants = {1, 1};
    a.sourceCount = b.sourceCount = 1;
    a.sourceIds[0] = 2, b.sourceIds[0] = 1;
    a.LinkSources(&a);
    b.LinkSources(&a);
    a.index = 0, b.index = 1;
    RecordingServices services;
    SampleRecord s = Sample(0, 1.0);
    a.Publish(s, 0.1, &services);
    // One sample from each: a publishes 1, b computes 1 × 1 + 1 = 2, and the way back to a ends
    // there instead of starting another round.
    EXPECT_EQ(services.added.size(), 2u);
    a.SetPublishing(false);
    EXPECT_EQ(b.publishing, 0);
}

TEST(MeasurementDefinitionInit, FromADataSheetMeasurement) {
    testsupport::TextTable texts({{1028, u"Time"}, {1035, u"s"}, {4000, u"Sensor measurement"}});
    // Must come before InitFromDataSheet, since the time axis takes its name and units from these
    // texts.
    testsupport::InstallLanguageModule(texts, u"/nonexistent/lang");

    SensorDataSheet sheet;
    std::memcpy(sheet.version.data(), "2.00", 4);
    DataSheetMeasurement* m = sheet.AddMeasurement();
    m->id = 4;
    // Longer than the fixed name field on purpose: 127 characters remain.
    m->name = WString(std::u16string_view(std::u16string(200, u'n')));
    m->units = u"V";
    // The localized units win over the plain ones on the y axis.
    m->localizedUnits = u"Volt";
    m->type = 7;
    m->parameters.type = 7;
    m->parameters.sourceCount = 1;
    m->parameters.sourceIds[0] = 2;
    m->parameters.type7Flags = {1, 0, 0, 1};
    // Only four of the six values count; the two nines must not reach the definition.
    m->parameters.constantCount = 4;
    m->parameters.constants = {0, 0, 1, 2, 9, 9};
    // The two zeros, in the second and sixth place, turn up as hidden and preferredBit5 below,
    // which pins the order in which the flags are mapped.
    m->flags = {1, 0, 1, 1, 1, 0, 1, 1};
    m->resolution = 0.5;
    m->decimals = 3;
    m->displayKind = 4;
    m->lowerLimit = -2;
    m->upperLimit = 8;

    MeasurementDefinition d;
    d.InitFromDataSheet(*m);
    EXPECT_EQ(d.id, 4);
    EXPECT_EQ(d.displayKind, 4);
    EXPECT_EQ(std::u16string_view(d.description.name).size(), 127u);
    EXPECT_EQ(std::u16string_view(d.yAxis.units), u"Volt");
    EXPECT_EQ(d.function, 0);
    EXPECT_EQ(d.conversion, 7);
    EXPECT_EQ(d.sampled, 0);
    EXPECT_EQ(d.computed, 1);
    EXPECT_EQ(d.sourceCount, 1);
    EXPECT_EQ(d.sourceIds[0], 2);
    EXPECT_EQ(d.constants[3], 2.0);
    EXPECT_EQ(d.constants[4], 0.0);  // only the block's four constants
    EXPECT_EQ(d.type7Flags, (std::array<uint8_t, 4>{1, 0, 0, 1}));
    EXPECT_EQ(d.description.enabled, 1);
    EXPECT_EQ(d.description.dimensionCount, 2);
    EXPECT_EQ(std::u16string_view(d.description.description), u"Sensor measurement");
    EXPECT_EQ((std::array<int, 7>{d.hidden, d.shownByDefault, d.bit3, d.preferredBit5, d.preferredBit4, d.continueRuns,
                                  d.zeroAtStart}),
              (std::array<int, 7>{0, 1, 1, 0, 1, 1, 1}));
    EXPECT_EQ(std::u16string_view(d.xAxis.name), u"Time");
    EXPECT_EQ(std::u16string_view(d.xAxis.units), u"s");
    EXPECT_EQ(d.xAxis.kind, 1);
    EXPECT_EQ(d.xAxis.upperLimit, 10.0);
    EXPECT_EQ(d.xAxis.resolution, 0.0001);
    EXPECT_EQ(d.yAxis.kind, 0);
    ASSERT_NE(d.yAxis.numberFormat, nullptr);
    EXPECT_EQ(d.yAxis.numberFormat->GetNotation(), NotationFixed);
    EXPECT_EQ(d.yAxis.numberFormat->GetDigits(), 3);
    double lo = 0, hi = 0;
    d.yAxis.numberFormat->GetZeroBand(lo, hi);
    // With three decimals, ±0.0005 is half a unit of the last digit shown.
    EXPECT_DOUBLE_EQ(hi, 0.0005);
    EXPECT_DOUBLE_EQ(lo, -0.0005);
    EXPECT_TRUE(d.yAxis.numberFormat->GetZeroSnap());
    d.yAxis.numberFormat->GetLimits(lo, hi);
    EXPECT_EQ(lo, -2.0);
    EXPECT_EQ(hi, 8.0);

    // The counterpart of the computed entry: type 1 gives a sampled definition that reads two raw
    // bytes and has no function, shown as -1.
    DataSheetMeasurement raw;
    raw.type = 1;
    raw.parameters.rawSize = 2;
    raw.name = u"Raw";
    MeasurementDefinition r;
    r.InitFromDataSheet(raw);
    EXPECT_EQ(r.function, -1);
    EXPECT_EQ(r.sampled, 1);
    EXPECT_EQ(r.rawSize, 2);
    EXPECT_EQ(r.computed, 0);

    // Replaces the texts installed above, so that later tests do not pick them up.
    testsupport::TextTable empty;
    testsupport::InstallLanguageModule(empty, u"/nonexistent/lang");
}

}  // namespace
