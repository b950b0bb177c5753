// Decoding sample records: every raw field decoder, every derivation, the delays of sensor 207, averaging,
// linear chains read through the root's run, incomplete links and the write window of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fw/graphics/uitext.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/run_file.h"
#include "sensor_fixture.h"

namespace {

using fw::Sensor;
using fw::SensorMeasurement;
using fwtest::Bytes;
using fwtest::SheetBuilder;
using Point = std::optional<std::pair<float, float>>;

// These tests build a data sheet in memory, configure a Sensor from it, feed it hand-made byte
// records and compare the results with values worked out by hand. Tests that look at stored points
// create the columns, start the sensor and open run 1 before decoding, then read rows back through
// a column. The others skip the run and look only at each measurement's latest sample. Series and
// Stored are the two ways of reading back: one point or gap per record, or the whole run at once.
// Linear measurements have no run of their own, so their columns lead back to the root's run.
class FwDecode : public fwtest::SensorTest {};

// Opens run 1 and decodes the records one at a time: the point each record stored for measurement `id`
// (read back through its column), or nothing.
std::vector<Point> Series(Sensor& s, uint16_t id, const std::vector<Bytes>& records, float period) {
    // Each record goes in by its own DecodeSamples call, so that a missing point can be pinned to
    // the record that gave none. Sample time has to carry on across these calls: at a period of
    // 0.25 the fourth record is expected at 0.75, not at 0.
    std::vector<Point> out;
    s.CreateDataSources();
    s.Start(false);
    EXPECT_TRUE(s.OpenRuns(1, 0));
    fw::SensorDataSource* source = s.GetMeasurementSource(id);
    for (const Bytes& r : records) {
        // The row count before and after the call is the only sign that a point was stored. A
        // derivation that yields nothing for a record leaves the count as it was.
        const int32_t before = source->GetCount(1);
        EXPECT_TRUE(s.DecodeSamples(r.v.data(), int32_t(r.v.size()), period));
        const int32_t after = source->GetCount(1);
        EXPECT_LE(after - before, 1);
        if (after == before) {
            out.emplace_back(std::nullopt);
            continue;
        }
        float row[2] = {};
        // Rows count from 0, so the old count is the index of the row just added.
        uint32_t position = uint32_t(before);
        uint16_t got = 0;
        EXPECT_TRUE(source->ReadPoints(position, 1, row, 1, got));
        out.emplace_back(std::make_pair(row[0], row[1]));
    }
    return out;
}

// Fits sheets whose only raw field is two bytes wide, where one value makes one whole record.
std::vector<Bytes> U16Records(const std::vector<uint16_t>& values) {
    std::vector<Bytes> out;
    for (uint16_t v : values) out.push_back(Bytes().U16(v));
    return out;
}

std::string Show(const std::vector<Point>& points) {
    std::string s;
    for (const Point& p : points)
        s += p ? "(" + std::to_string(p->first) + ", " + std::to_string(p->second) + ") " : "none ";
    return s;
}

// Size and presence are asserted before the values are touched, so neither an index nor an empty
// point is read out of turn. The value tolerance is relative above 1 and absolute below it: 343
// may be off by 0.00343, 0.5 by 0.00001.
void ExpectSeries(const std::vector<Point>& got, const std::vector<Point>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].has_value(), want[i].has_value()) << what << " record " << i << ": " << Show(got);
        if (!got[i]) continue;
        EXPECT_NEAR(got[i]->first, want[i]->first, 1e-6) << what << " time of record " << i;
        EXPECT_NEAR(got[i]->second, want[i]->second, 1e-5 * std::max(1.0f, std::fabs(want[i]->second)))
            << what << " value of record " << i << ": " << Show(got);
    }
}

Point At(float t, float v) { return std::make_pair(t, v); }

TEST_F(FwDecode, RawFieldsOfOneRecordReadAtTheirOffsets) {
    struct Field {
        uint8_t type;
        uint32_t size;
        uint32_t raw;
        float plain, sensor2001;  // value on any sensor, and on sensor 2001
    };
    // Type 0 is 16.16 fixed point: 0x00018000 / 65536 = 1.5. Type 1 moves narrow values up before
    // dividing by 107374184: one byte by 21 bits (0x80 gives 268435456), two bytes by 15 (0xFFFF
    // gives 2147450880), while four bytes are taken as signed and unshifted. Type 2 is a plain
    // integer, unsigned at one byte and signed at four. Its two-byte form is unsigned except on
    // sensor 2001, where 0xFFFF reads as -1.
    const Field fields[] = {
        {0, 4, 0x00018000, 1.5f, 1.5f},
        {0, 4, 0xFFFF8000, -0.5f, -0.5f},
        {1, 1, 0x80, 268435456.0f / 107374184.0f, 268435456.0f / 107374184.0f},
        {1, 2, 0xFFFF, 2147450880.0f / 107374184.0f, 2147450880.0f / 107374184.0f},
        {1, 4, 0xF0000000, -268435456.0f / 107374184.0f, -268435456.0f / 107374184.0f},
        {2, 1, 0xFF, 255, 255},
        {2, 2, 0xFFFF, 65535, -1},
        {2, 4, 0xFFFFFFFE, -2, -2},
    };
    for (uint16_t sensorId : {uint16_t(136), uint16_t(2001)}) {
        SheetBuilder b(sensorId);
        Bytes record;
        uint16_t id = 0;
        for (const Field& f : fields) {
            b.Raw(id++, f.type, f.size);
            // Fields are packed low byte first with no padding. The sizes 4, 4, 1, 2, 4, 1, 2, 4
            // give 22 bytes, and some fields start at odd offsets, such as the two-byte one at 9.
            for (uint32_t k = 0; k < f.size; ++k) record.U8(uint8_t(f.raw >> (8 * k)));
        }
        Sensor s(nullptr, 0, 1000);
        ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
        EXPECT_EQ(s.recordSize, int32_t(record.v.size()));
        // Two records: the second one's time is one period later.
        Bytes two = record;
        two.v.insert(two.v.end(), record.v.begin(), record.v.end());
        ASSERT_TRUE(s.DecodeSamples(two.v.data(), int32_t(two.v.size()), 0.25f));
        for (uint16_t i = 0; i < id; ++i) {
            const SensorMeasurement* m = s.FindMeasurement(i);
            const float want = sensorId == 2001 ? fields[i].sensor2001 : fields[i].plain;
            // The comparison is exact, so a change in how the decoder rounds to float shows up
            // here.
            EXPECT_EQ(m->latest.value, want) << "sensor " << sensorId << " field " << i;
            EXPECT_EQ(m->latest.time, 0.25f);
            EXPECT_EQ(m->latest.kind, fw::kSampleValid);
        }
    }
}

TEST_F(FwDecode, UnknownFieldsYieldNothingAndTakeNoBytes) {
    SheetBuilder b(136);
    // Field 1 has a type the decoder doesn't know and sits between two good ones. Configuring
    // still succeeds, and the record is 1 + 0 + 2 = 3 bytes. If the unknown field took up any
    // bytes, field 2 would be read from the wrong place and miss 0x1234.
    b.Raw(0, 2, 1).Raw(1, 9, 0).Raw(2, 2, 2);
    b.Derived(3, 4, 1, {0}, {}, u"code 1");  // no such derivation
    Sensor s(nullptr, 0, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    EXPECT_EQ(s.recordSize, 3);
    const Bytes r = Bytes().U8(7).U16(0x1234);
    ASSERT_TRUE(s.DecodeSamples(r.v.data(), 3, 1));
    EXPECT_EQ(s.FindMeasurement(0)->latest.value, 7);
    EXPECT_EQ(s.FindMeasurement(2)->latest.value, 0x1234);
    // The decoded flag is what tells a measurement that yields nothing from one whose value
    // happens to be 0.
    EXPECT_FALSE(s.FindMeasurement(1)->decoded);
    EXPECT_FALSE(s.FindMeasurement(3)->decoded);
    // Less than one record decodes nothing.
    EXPECT_FALSE(s.DecodeSamples(r.v.data(), 2, 1));
}

TEST_F(FwDecode, SingleSourceDerivations) {
    struct Case {
        const char* what;
        uint8_t type;
        uint32_t code;
        std::vector<double> constants;
        float period;
        std::vector<uint16_t> source;
        std::vector<Point> want;
    };
    // 9001 ticks of half a microsecond make 0.0045005 s. The case below expects this both as the
    // point's time and, times 343, as its value.
    const float echo = 9001 * 5e-7f;
    // Worked results: the line through (0, 10) and (100, 30) maps 50 to 20. The accumulated sum
    // adds source × 2 / 4, so 10, 20, 0 gives 5, 15, 15. The derivative needs two samples and sits
    // midway between them: (10 - 0) / 0.5 = 20 at 0.25. Absorbance is 2 - log10(source), held
    // between 0 and 3, so 1000 gives 0 and a source of 0 gives 3. The rate works on groups of four
    // and is stored at the fourth sample's time: 2 / (0.0625 × 20) = 1.6. One count below 3 makes
    // its group's rate 0, and the next group starts afresh.
    const std::vector<Case> cases = {
        {"two-point line", 3, 0, {0, 10, 100, 30}, 1, {50, 0}, {At(0, 20), At(1, 10)}},
        {"time of flight", 4, 3, {343}, 1, {9001}, {At(echo, 343 * echo)}},
        {"accumulated", 4, 4, {2, 4}, 1, {10, 20, 0}, {At(0, 5), At(1, 15), At(2, 15)}},
        {"derivative", 4, 5, {}, 0.5f, {0, 10, 30}, {std::nullopt, At(0.25f, 20), At(0.75f, 40)}},
        {"absorbance", 4, 6, {}, 1, {10, 1000, 0}, {At(0, 1), At(1, 0), At(2, 3)}},
        {"scaled", 4, 7, {2, 1}, 1, {5}, {At(0, 11)}},
        {"rate", 4, 2, {1, 2}, 0.25f, {5, 5, 5, 5}, {std::nullopt, std::nullopt, std::nullopt, At(0.75f, 1.6f)}},
        {"rate with a count below 3",
         4,
         2,
         {1, 2},
         0.25f,
         {5, 2, 5, 5, 4, 4, 4, 4},
         {std::nullopt, std::nullopt, std::nullopt, At(0.75f, 0), std::nullopt, std::nullopt, std::nullopt,
          At(1.75f, 2.0f / (0.0625f * 16))}},
        {"unknown code", 4, 12, {1}, 1, {5}, {std::nullopt}},
    };
    for (const Case& c : cases) {
        SheetBuilder b(136);
        b.Raw(0, 2, 2);
        b.Derived(1, c.type, c.code, {0}, {}, u"derived");
        DataSheetMeasurement& d = *b.sheet.MeasurementAt(1);
        for (size_t i = 0; i < c.constants.size(); ++i) d.parameters.constants[i] = c.constants[i];
        // A new sensor for each case keeps running sums, previous samples and half-filled groups
        // from leaking into the next one.
        Sensor s(nullptr, 0, 1000);
        ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0)) << c.what;
        ExpectSeries(Series(s, 1, U16Records(c.source), c.period), c.want, c.what);
    }
}

TEST_F(FwDecode, SeveralSourceDerivations) {
    struct Case {
        const char* what;
        uint32_t code;
        std::vector<double> constants;
        std::vector<int32_t> values;  // sources 0, 1, 2
        Point want;
    };
    // With sources a, b and constants 1, 2, 3 the product form is 1·a·b + 2·a + 3·b, here -6 - 4 +
    // 9 = -1. A fourth constant of 1 takes the absolute value of that total. The magnitude of two
    // ignores the third source, which is why it is set to 100: 3 and -4 must still give 5.
    const std::vector<Case> cases = {
        {"product", 8, {1, 2, 3, 0}, {-2, 3, 0}, At(0, -6 + 9 - 4)},
        {"product, absolute", 8, {1, 2, 3, 1}, {-2, 3, 0}, At(0, 1)},
        {"magnitude of two", 9, {}, {3, -4, 100}, At(0, 5)},
        {"magnitude of three", 10, {}, {2, 3, -6}, At(0, 7)},
    };
    for (const Case& c : cases) {
        SheetBuilder b(136);
        // The sources are four-byte integers because that width is read as signed, and these cases
        // need negative inputs.
        b.Raw(0, 2, 4).Raw(1, 2, 4).Raw(2, 2, 4);
        b.Derived(3, 8, c.code, {0, 1, 2}, {}, u"derived");
        for (size_t i = 0; i < c.constants.size(); ++i)
            b.sheet.MeasurementAt(3)->parameters.constants[i] = c.constants[i];
        Sensor s(nullptr, 0, 1000);
        ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0)) << c.what;
        Bytes r;
        for (int32_t v : c.values) r.U32(uint32_t(v));
        ExpectSeries(Series(s, 3, {r}, 1), {c.want}, c.what);
    }
}

// Sensor 207: linear measurements skip the first sample of a run, accumulating ones skip zero increments.
TEST_F(FwDecode, Sensor207DelaysItsDerivedMeasurements) {
    for (uint16_t sensorId : {uint16_t(136), uint16_t(207)}) {
        SheetBuilder b(sensorId);
        b.Raw(0, 2, 2).Derived(1, 3, 0, {0}, {0, 0, 1, 1}, u"linear").Derived(2, 4, 4, {0}, {1, 1}, u"sum");
        Sensor s(nullptr, 0, 1000);
        ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
        s.Start(false);
        std::vector<Point> linear, sum;
        SensorMeasurement* raw = s.FindMeasurement(0);
        for (int i = 0; i < 3; ++i) {
            // Clearing both latest samples first means that a non-zero kind afterwards was set by
            // this very sample and isn't left over from the one before.
            for (uint16_t id : {1, 2}) s.FindMeasurement(id)->latest = {};
            // The value is put straight into the raw measurement, which passes it on to its
            // dependents, so no run or record bytes are needed. The sources are 5, 0, 7: the zero
            // in the middle is the increment that separates the two sensors' sums.
            raw->PutValue({fw::kSampleValid, float(i), float(std::vector<int>{5, 0, 7}[size_t(i)])}, 0, 0);
            for (auto [id, out] : {std::pair{1, &linear}, std::pair{2, &sum}}) {
                const SensorMeasurement* m = s.FindMeasurement(uint16_t(id));
                out->push_back(m->latest.kind ? Point(At(m->latest.time, m->latest.value)) : std::nullopt);
            }
        }
        if (sensorId == 207) {
            // The linear measurement loses only its first sample; the later 0 is a real value and
            // is kept. The sum does the reverse: it takes the first 5, gives nothing for the 0 and
            // goes on to 12.
            ExpectSeries(linear, {std::nullopt, At(1, 0), At(2, 7)}, "207 linear");
            ExpectSeries(sum, {At(0, 5), std::nullopt, At(2, 12)}, "207 sum");
        } else {
            ExpectSeries(linear, {At(0, 5), At(1, 0), At(2, 7)}, "linear");
            ExpectSeries(sum, {At(0, 5), At(1, 5), At(2, 12)}, "sum");
        }
    }
}

// Reads a run of any length in blocks of up to 64 rows. ReadPoints moves position on and returns
// false once no rows are left, which is what ends the loop; 300 rows take four full blocks and one
// of 44.
std::vector<std::pair<float, float>> Stored(fw::SensorDataSource& source, uint16_t run) {
    std::vector<std::pair<float, float>> out;
    float rows[64][2];
    uint32_t position = 0;
    uint16_t got = 0;
    while (source.ReadPoints(position, run, &rows[0][0], 64, got))
        for (uint16_t i = 0; i < got; ++i) out.emplace_back(rows[i][0], rows[i][1]);
    return out;
}

TEST_F(FwDecode, AveragingThreeStoresMidpointTimes) {
    SheetBuilder b(136);
    b.Raw(0, 2, 2);
    Sensor s(nullptr, 0, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    s.CreateDataSources();
    s.averagingCount = 3;
    s.Start(false);
    ASSERT_TRUE(s.OpenRuns(1, 0));
    Bytes r;
    // At a period of 0.5 the first group covers times 0 to 1 and gives mean 2 at 0.5. The second
    // covers 1.5 to 2.5 and gives (10 + 20 + 60) / 3 = 30 at 2.
    for (uint16_t v : {1, 2, 3, 10, 20, 60, 7}) r.U16(v);
    ASSERT_TRUE(s.DecodeSamples(r.v.data(), int32_t(r.v.size()), 0.5f));
    const auto points = Stored(*s.GetMeasurementSource(0), 1);
    ASSERT_EQ(points.size(), 2u);  // the seventh sample waits for its group
    EXPECT_EQ(points[0], std::make_pair(0.5f, 2.0f));
    EXPECT_EQ(points[1], std::make_pair(2.0f, 30.0f));
}

TEST_F(FwDecode, ChainOfThreeLinearMapsMultipliesThem) {
    SheetBuilder b(136);
    b.Raw(0, 2, 2)
        .Derived(1, 4, 7, {0}, {2, 1}, u"first")
        .Derived(2, 4, 7, {1}, {3, -4}, u"second")
        .Derived(3, 3, 0, {2}, {0, 0, 2, 1}, u"third");
    Sensor s(nullptr, 0, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    const SensorMeasurement* last = s.FindMeasurement(3);
    EXPECT_EQ(last->linearRoot, s.FindMeasurement(0));
    // The maps fold into one from the root: 2x + 1, then 3(2x + 1) - 4 = 6x - 1, then half of
    // that, 3x - 0.5. A raw 10 therefore reads 29.5 in measurement 3 and 59 in measurement 2.
    EXPECT_FLOAT_EQ(last->scale, 2 * 3 * 0.5f);
    EXPECT_FLOAT_EQ(last->offset, 0.5f * (3 * 1 - 4));
    // Only the root is decoded; the children are read through its run's map.
    EXPECT_EQ(s.decodeOrder, std::vector<SensorMeasurement*>{s.FindMeasurement(0)});

    s.CreateDataSources();
    fw::SensorDataSource* root = s.GetMeasurementSource(0);
    fw::SensorDataSource* child = s.GetMeasurementSource(3);
    EXPECT_TRUE(root->ownsRunList());
    EXPECT_FALSE(child->ownsRunList());
    // Both columns point at the same run list, and only the root owns it. A linear child that kept
    // its own list would get out of step with the rows it is read from.
    EXPECT_EQ(child->runList(), root->runList());
    s.Start(false);
    ASSERT_TRUE(s.OpenRuns(1, 0));
    EXPECT_EQ(s.FindMeasurement(3)->run, nullptr);
    const Bytes r = Bytes().U16(10).U16(20);
    ASSERT_TRUE(s.DecodeSamples(r.v.data(), 4, 1));
    EXPECT_EQ(Stored(*child, 1), (std::vector<std::pair<float, float>>{{0, 29.5f}, {1, 59.5f}}));
    EXPECT_EQ(Stored(*s.GetMeasurementSource(2), 1), (std::vector<std::pair<float, float>>{{0, 59}, {1, 119}}));
    fw::GuiStringList rootRuns, childRuns;
    ASSERT_TRUE(root->ListRuns(rootRuns));
    ASSERT_TRUE(child->ListRuns(childRuns));
    ASSERT_EQ(childRuns.GetCount(), 1);
    EXPECT_EQ(std::u16string(childRuns.GetRowText(0)), u"Run #1");
    EXPECT_EQ(std::u16string(rootRuns.GetRowText(0)), u"Run #1");

    // While sampling, the child's live point follows the root's latest value through its map.
    fw::Hooks().isSampling = [] { return true; };
    float row[2] = {};
    EXPECT_TRUE(child->GetLastPoint(1, row));
    EXPECT_EQ(row[0], 1.0f);
    EXPECT_EQ(row[1], 59.5f);
    fw::Hooks().isSampling = nullptr;
}

// A linear child that feeds a measurement outside its chain is decoded (from its root) before it.
TEST_F(FwDecode, LinearChildFeedingADerivativeIsDecodedFirst) {
    SheetBuilder b(136);
    // The sheet lists the measurements in reverse, so the order 0, 1, 2 has to come from their
    // dependencies and not from their position in the sheet. Unlike in the plain chain above,
    // linear measurement 1 is part of the order, because the derivative needs its value for every
    // sample.
    b.Derived(2, 4, 5, {1}, {}, u"slope").Derived(1, 4, 7, {0}, {2, 1}, u"scaled").Raw(0, 2, 2);
    Sensor s(nullptr, 0, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    EXPECT_EQ(s.decodeOrder,
              (std::vector<SensorMeasurement*>{s.FindMeasurement(0), s.FindMeasurement(1), s.FindMeasurement(2)}));
    // The scaled values are 21, 61, 61, so the slope is 40 / 0.5 = 80 and then 0. Taken from the
    // raw field by mistake, the first slope would be 40.
    ExpectSeries(Series(s, 2, U16Records({10, 30, 30}), 0.5f), {std::nullopt, At(0.25f, 80), At(0.75f, 0)}, "slope");
}

TEST_F(FwDecode, MissingOrCircularSourcesLeaveTheOrderIncomplete) {
    struct Case {
        const char* what;
        void (*build)(SheetBuilder&);
    };
    // In each case measurement 1 can't be worked out, either because its source 9 doesn't exist or
    // because following the sources leads back to itself. Raw field 0 stands apart from the fault.
    const Case cases[] = {
        {"missing source", [](SheetBuilder& b) { b.Derived(1, 4, 5, {9}, {}, u"rate of nothing"); }},
        {"derived from each other",
         [](SheetBuilder& b) { b.Derived(1, 4, 5, {2}, {}, u"a").Derived(2, 4, 5, {1}, {}, u"b"); }},
        {"derived from itself", [](SheetBuilder& b) { b.Derived(1, 4, 6, {1}, {}, u"self"); }},
        {"linear cycle",
         [](SheetBuilder& b) {
             b.Derived(1, 4, 7, {2}, {1, 0}, u"a").Derived(2, 4, 7, {1}, {1, 0}, u"b");
         }},
    };
    for (const Case& c : cases) {
        SheetBuilder b(136);
        b.Raw(0, 2, 2);
        c.build(b);
        Sensor s(nullptr, 0, 1000);
        // False here reports an incomplete order, not an unusable sensor: the steps below go on to
        // create columns, open a run and decode with it.
        EXPECT_FALSE(s.ConfigureFromDataSheet(b.sheet, 0, 0)) << c.what;
        // What is in the order still decodes; the rest stores nothing.
        const auto raw = Series(s, 0, U16Records({4, 8}), 1);
        ExpectSeries(raw, {At(0, 4), At(1, 8)}, c.what);
        EXPECT_EQ(s.GetMeasurementSource(1)->GetCount(1), 0) << c.what;
        // Values put into a cycle of dependents come to an end.
        s.FindMeasurement(1)->PutValue({fw::kSampleValid, 0, 50}, 0, 0);
    }
}

TEST_F(FwDecode, RunGrowsWindowByWindowWithStatistics) {
    SheetBuilder b(136);
    b.Raw(0, 2, 2);
    Sensor s(nullptr, 0, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    s.CreateDataSources();
    s.Start(false);
    ASSERT_TRUE(s.OpenRuns(1, 0));
    // 300 points: three windows of 1024 bytes, decoded in blocks that end inside a window.
    constexpr int kPoints = 300;
    // A point is two floats, 8 bytes, so a window holds 128 of them. With blocks of 50, the first
    // window fills up partway through the third block, and a single DecodeSamples call has to
    // write on both sides of the boundary.
    for (int block = 0; block < kPoints / 50; ++block) {
        Bytes r;
        for (int i = 0; i < 50; ++i) r.U16(uint16_t(block * 50 + i));
        ASSERT_TRUE(s.DecodeSamples(r.v.data(), int32_t(r.v.size()), 0.5f));
    }
    fw::SensorDataSource& source = *s.GetMeasurementSource(0);
    const auto points = Stored(source, 1);
    ASSERT_EQ(points.size(), size_t(kPoints));
    // Times run on over all six blocks, so point 50, the first of the second block, must be at 25.
    // Multiples of 0.5 are exact in float, which allows a comparison without tolerance.
    for (int i = 0; i < kPoints; ++i) ASSERT_EQ(points[size_t(i)], std::make_pair(0.5f * i, float(i))) << i;
    EXPECT_EQ(source.GetCount(1), kPoints);
    const fw::RunStatistics& st = s.FindMeasurement(0)->run->Statistics();
    EXPECT_EQ(st.count, uint32_t(kPoints));
    EXPECT_EQ(st.minValue, 0);
    EXPECT_EQ(st.maxValue, kPoints - 1);
    EXPECT_EQ(st.maxTime, 0.5f * (kPoints - 1));
    EXPECT_FLOAT_EQ(st.sumValue, kPoints * (kPoints - 1) / 2.0f);
    // v = 2 t: the area under it up to the last time.
    EXPECT_FLOAT_EQ(st.area, st.maxTime * st.maxValue / 2);
    EXPECT_EQ(st.previousValue, kPoints - 1);
}

}  // namespace

namespace {

// The classic adapter's mode picks which of the raw fields 1, 2, 3 feeds measurement 4.
TEST_F(FwDecode, ClassicAdapterModeSelectsTheSourceOfMeasurement4) {
    // Modes 1, 10 and 100 choose raw fields 1, 2 and 3. Mode 7 is none of these and falls back to
    // field 1, though modeValue still keeps the 7.
    for (auto [mode, rawId] : {std::pair{1, 1}, std::pair{10, 2}, std::pair{100, 3}, std::pair{7, 1}}) {
        SheetBuilder b(221);
        b.Raw(1, 2, 1).Raw(2, 2, 1).Raw(3, 2, 1).Derived(4, 4, 7, {1}, {1, 0}, u"Output");
        Sensor s(nullptr, 0, 1000);
        s.SetPort(-1);  // nothing goes to a port
        ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
        // The sheet names field 1 as the source, and SetMode changes it on the configured sensor.
        // It therefore comes after configuring and before Series creates the columns, which read
        // through the root chosen here.
        ASSERT_TRUE(s.SetMode(mode, -1));
        EXPECT_EQ(s.modeValue, mode);
        EXPECT_EQ(s.FindMeasurement(4)->linearRoot, s.FindMeasurement(uint16_t(rawId))) << "mode " << mode;
        // The raw bytes 11, 22, 33 are 11 times their field's id, so the output shows which field
        // was read: mode 10 must give 22.
        ExpectSeries(Series(s, 4, {Bytes().U8(11).U8(22).U8(33)}, 1), {At(0, 11.0f * rawId)},
                     "mode " + std::to_string(mode));
    }
}

// Sensor 235: one range byte per channel chooses the output's source and which measurements show.
TEST_F(FwDecode, TwoChannelRangesSelectSourcesAndVisibility) {
    SheetBuilder b(235);
    // Both channels have the same layout, with the second one's ids 10 higher: three raw fields,
    // an output (4 or 14) fed by one of them, and three scaled forms of that output.
    for (uint16_t k : {0, 10}) {
        b.Raw(uint16_t(k + 1), 2, 1).Raw(uint16_t(k + 2), 2, 1).Raw(uint16_t(k + 3), 2, 1);
        b.Derived(uint16_t(k + 4), 4, 7, {k + 1}, {1, 0}, k ? u"B" : u"A");
        b.Derived(uint16_t(k + 5), 4, 7, {k + 4}, {2, 0}, k ? u"B2" : u"A2");
        b.Derived(uint16_t(k + 6), 4, 7, {k + 4}, {3, 0}, k ? u"B3" : u"A3");
        b.Derived(uint16_t(k + 7), 4, 7, {k + 4}, {4, 0}, k ? u"B4" : u"A4");
    }
    Sensor s(nullptr, 0, 1000);
    s.SetPort(-1);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    EXPECT_EQ(s.modeValue, 0x01010101);
    EXPECT_EQ(s.rangeFlag, 1);
    // Channel 0 range byte 3 (read as 32), channel 1 range byte 100.
    ASSERT_TRUE(s.SetMode(0x6403, -1));
    // Each channel is switched on its own: range 32 takes the second raw field of channel 0, range
    // 100 the third of channel 1, id 13.
    EXPECT_EQ(s.FindMeasurement(4)->linearRoot->id, 2);
    EXPECT_EQ(s.FindMeasurement(14)->linearRoot->id, 13);
    struct Shown {
        uint16_t id;
        bool visible;
    };
    // Range 32 shows the last two scaled forms and hides the output itself, while range 100 shows
    // the output and its first scaled form. The two channels have opposite results, so mixing them
    // up would fail.
    for (Shown e : {Shown{4, false}, Shown{5, false}, Shown{6, true}, Shown{7, true}, Shown{14, true}, Shown{15, true},
                    Shown{16, false}, Shown{17, false}}) {
        EXPECT_EQ(s.FindMeasurement(e.id)->visible, e.visible) << e.id;
        // visible and hidden are separate fields, and a range change has to keep them opposite to
        // each other.
        EXPECT_EQ(s.FindMeasurement(e.id)->hidden, !e.visible) << e.id;
    }
}

}  // namespace
