// The window-free framework: tick choice, durations, compound time texts, the notes' saved form and the
// saved-state field writers and readers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/NumberFormat.h"
#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

namespace {

AxisTicks Ticks(int length, double span, double start, int label, bool integerOnly = false, int unit = 0) {
    return ChooseAxisTicks(length, span, start, integerOnly, unit, [label](int, int) { return label; });
}

// A measurement's resolution holds unless five of its steps outweigh the values: 1e-8 values with the
// default resolution 0.01 of typed or imported data take steps of a thousandth of their decade.
TEST(ValuesResolution, TheMeasurementsUnlessItsStepsOutweighTheValues) {
    const struct {
        double resolution, low, high, expected;
    } rows[] = {
        {0.001, 2.5, 2.5, 0.001},   {0.01, 1, 16, 0.01},      {0.01, 0.9e-8, 2.1e-8, 1e-11},
        {0.01, -3e-8, 1e-9, 1e-11}, {0.01, 0, 0, 0.01},       {0, 0, 0, 0},
        {0, 5, 5, 0.001},           {0.01, 0.03, 0.04, 1e-5}, {0.01, NAN, 2e-8, 1e-11},
        {0.01, -INFINITY, 3, 0.01},
    };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(ValuesResolution(r.resolution, r.low, r.high), r.expected) << r.low << " " << r.high;
}

TEST(AxisTicks, ExamplesChooseStepCountAndFirstTick) {
    struct Case {
        int length;
        double span, start;
        int label;
        int major, minor;
        double step, first, decimals;
    } cases[] = {
        {600, 7.0, 0.3, 20, 15, 5, 0.5, 0.0, 1},  // m = 70, at most 15 ticks: multiplier 5
        {100, 7.0, 0.0, 30, 4, 4, 2.0, 0.0, 1},   // at most 3 intervals: multiplier 20
        {600, 1000.0, 12.0, 20, 11, 5, 100.0, 0.0, 0},
        {400, 0.5, -0.26, 20, 11, 5, 0.05, -0.3, 2},
    };
    for (const Case& c : cases) {
        AxisTicks t = Ticks(c.length, c.span, c.start, c.label);
        EXPECT_EQ(t.majorCount, c.major) << c.span;
        EXPECT_EQ(t.minorPerMajor, c.minor) << c.span;
        EXPECT_NEAR(t.step, c.step, 1e-12) << c.span;
        EXPECT_NEAR(t.firstTick, c.first, 1e-12) << c.span;
        EXPECT_EQ(t.decimals, c.decimals) << c.span;
    }
}

TEST(AxisTicks, ZeroSpanCountsAsSmallestDoubleAndFallsBackToFiftiethSteps) {
    int seenDecimals = -1, seenExponent = 0;
    AxisTicks t = ChooseAxisTicks(600, 0.0, 0.0, false, 0, [&](int d, int e) {
        seenDecimals = d, seenExponent = e;
        return 20;
    });
    EXPECT_EQ(seenExponent, -305);
    EXPECT_EQ(seenDecimals, 8);
    EXPECT_EQ(t.decimals, 8);
    // m = 100 with 15 ticks at most: multiplier 10 gives 11 major ticks.
    EXPECT_EQ(t.majorCount, 11);
}

TEST(AxisTicks, ZeroLabelWidthDoesNotDivideByZeroAndTimeUnitsConvert) {
    AxisTicks t = Ticks(600, 3.0, 0.0, 0);
    EXPECT_EQ(t.majorCount, 16);  // m = 30, at most 20 ticks: multiplier 2
    // 2 hours in seconds on an hour axis: the step comes back in seconds.
    AxisTicks h = Ticks(600, 7200.0, 0.0, 20, false, TimeUnit::Hours);
    EXPECT_NEAR(h.step, 0.2 * 3600.0, 1e-9);
}

TEST(AxisTicks, SpansBeyondTheLargestPowerReachAcrossTheAxis) {
    // The span of -5e306 .. 1.05e308: ticks count in the largest power taken, 1e306, and reach across the
    // axis as on any other (the first tick at most a step below its start, the last within two of its end).
    for (const double span : {1.1e308, 1.7e308}) {
        const double start = -5e306;
        AxisTicks t = Ticks(600, span, start, 20);
        EXPECT_LE(t.firstTick, start) << span;
        EXPECT_GT(t.firstTick, start - t.step) << span;
        EXPECT_GE(t.firstTick + (t.majorCount - 1) * t.step, start + span - 2 * t.step) << span;
        EXPECT_LE(t.majorCount, 16) << span;  // 600 pixels, labels 20 wide: at most 15 intervals
        EXPECT_TRUE(std::isfinite(t.step)) << span;
    }
    // -1e308 to 1e308: a span no double holds. The ticks reach 1e308 all the same.
    AxisTicks t = Ticks(600, HUGE_VAL, -1e308, 20);
    EXPECT_LE(t.firstTick, -1e308);
    EXPECT_GE(t.firstTick + (t.majorCount - 1) * t.step, 1e308 - t.step * 1e-9);
    EXPECT_TRUE(std::isfinite(t.step));
    // An axis starting so near -DBL_MAX that the tick below it is no number: the first tick is the one
    // above it (it was -inf, and every tick after it no number).
    for (const double start : {-1.75e308, -DBL_MAX}) {
        AxisTicks n = Ticks(600, HUGE_VAL, start, 20);
        EXPECT_TRUE(std::isfinite(n.firstTick)) << start;
        EXPECT_LT(n.firstTick, start + n.step) << start;
        EXPECT_GE(n.firstTick + (n.majorCount - 1) * n.step, 1.5e308) << start;
    }
}

TEST(AxisValueText, FixedBelowTenMillionScientificFromThere) {
    const struct {
        double value, decimals, step;
        const char16_t* text;
    } rows[] = {
        {3.25, 2, 0.05, u"3.25"},       {0, 1, 0.5, u"0.0"},
        {-9999999, 0, 1, u"-9999999"},  {1e7, 0, 1e6, u"1.0E+7"},
        {-1.5e8, 0, 5e7, u"-1.5E+8"},   {123456789, 0, 1, u"1.23456789E+8"},
        {1e308, 0, 1e307, u"1.0E+308"}, {2.5e307, 0, 5e306, u"2.5E+307"},
    };
    for (const auto& r : rows) EXPECT_EQ(AxisValueText(r.value, r.decimals, r.step), WString(r.text)) << r.value;
}

TEST(AxisValueText, TicksFinerThanOneHundredThousandthAreScientific) {
    // The tick layout gives such axes 8 decimals at most: fixed, every tick would read "0.00000000".
    const struct {
        double value, decimals, step;
        const char16_t* text;
    } rows[] = {
        {5e-9, 8, 5e-9, u"5.0E-9"}, {-1.5e-8, 8, 5e-9, u"-1.5E-8"}, {2e-6, 6, 2e-6, u"2.0E-6"},
        {0, 8, 5e-9, u"0"},         {1e-24, 8, 5e-9, u"0"},         {1e-5, 5, 1e-5, u"0.00001"},
    };
    for (const auto& r : rows) EXPECT_EQ(AxisValueText(r.value, r.decimals, r.step), WString(r.text)) << r.value;
}

TEST(TimeText, SplitDurationAndCompoundParsing) {
    DurationParts p;
    EXPECT_FALSE(SplitDuration(3725, p));
    EXPECT_EQ(p.hours, 1);
    EXPECT_EQ(p.minutes, 2);
    EXPECT_EQ(p.seconds, 5);
    EXPECT_TRUE(SplitDuration(-(kSecondsPerYear + 2 * kSecondsPerDay + 30), p));
    EXPECT_EQ(p.years, 1);
    EXPECT_EQ(p.days, 2);
    EXPECT_EQ(p.seconds, 30);

    struct Case {
        const char16_t* text;
        double seconds;
        bool extra;
    } cases[] = {
        {u"1:30", 90, false},
        {u"-1:30", -90, false},
        {u"2/0:0:10", 172810, false},
        {u"01:02:05", 3725, false},
        {u":05", 5, false},
        {u"", 0, false},
        {u"1/2/0:0:0", kSecondsPerYear + 2 * kSecondsPerDay, false},
        {u"9/1/2/0:0:0", kSecondsPerYear + 2 * kSecondsPerDay, true},
        {u"2/10", 2 * kSecondsPerDay + 10, false},
    };
    for (const Case& c : cases) {
        bool extra = false;
        EXPECT_DOUBLE_EQ(ParseCompoundTime(WString(c.text), &extra), c.seconds) << WString(c.text).ToUtf8();
        EXPECT_EQ(extra, c.extra) << WString(c.text).ToUtf8();
    }
}

std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return std::vector<uint8_t>(all.get(), all.get() + size);
}

void Field(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, std::vector<uint8_t> data) {
    uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    out.push_back(uint8_t(type)), out.push_back(uint8_t(type >> 8));
    out.push_back(uint8_t(tag)), out.push_back(uint8_t(tag >> 8));
    out.insert(out.end(), data.begin(), data.end());
}
std::vector<uint8_t> U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> F64(double v) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

TEST(GraphNoteRecord, SavedFieldsInTagOrderByteForByte) {
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    SavedNote n;
    n.text = u"Hi";
    n.selected = true;
    n.anchorX = 1.5;
    n.anchorY = -2.0;
    n.offsetX = -130;
    n.offsetY = 30;
    n.width = 90;
    n.height = 40;
    n.fill = false;
    n.alignment = 2;
    n.attachMode = 7;
    ASSERT_EQ(WriteSavedNote(f, n), 0);

    std::vector<uint8_t> want;
    Field(want, kTfBool, 14, U32(0));
    Field(want, kTfHandle, 0, U32(2));
    Field(want, kTfText, 1, {'H', 0, 'i', 0, 0, 0});
    Field(want, kTfBool, 3, U32(1));
    Field(want, kTfDouble, 4, F64(1.5));
    Field(want, kTfDouble, 5, F64(-2.0));
    Field(want, kTfLong, 6, U32(uint32_t(-130)));
    Field(want, kTfLong, 7, U32(30));
    Field(want, kTfInt, 8, U32(90));
    Field(want, kTfInt, 9, U32(40));
    Field(want, kTfBool, 10, U32(0));
    Field(want, kTfBool, 11, U32(1));
    Field(want, kTfInt, 13, U32(7));
    Field(want, kTfInt, 12, U32(2));
    std::vector<uint8_t> got = Bytes(f);
    ASSERT_GE(got.size(), want.size());
    // After the mark and the record header come exactly these fields.
    EXPECT_EQ(std::vector<uint8_t>(got.end() - want.size(), got.end()), want);
}

TEST(GraphNoteRecord, ReadsKthOccurrenceAndClampsUnreasonableValues) {
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    SavedNote a;
    a.text = u"first";
    a.width = 2000;
    a.height = -5;  // a negative size is as bad as a huge one
    a.offsetX = 5000;
    a.offsetY = 900;
    a.attachMode = 15;
    SavedNote b;
    b.text = u"second";
    b.alignment = 1;
    b.attachMode = 4;
    b.offsetX = -200;
    WriteSavedNote(f, a);
    WriteSavedNote(f, b);

    std::vector<SavedNote> notes = ReadSavedNotes(f);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text, u"first");
    EXPECT_EQ(notes[0].width, 100);
    EXPECT_EQ(notes[0].height, 50);
    EXPECT_EQ(notes[0].offsetX, 100);
    EXPECT_EQ(notes[0].offsetY, 50);
    EXPECT_EQ(notes[0].attachMode, 0);
    EXPECT_EQ(notes[0].alignment, 0);
    EXPECT_EQ(notes[1].text, u"second");
    EXPECT_EQ(notes[1].alignment, 1);
    EXPECT_EQ(notes[1].attachMode, 4);
    EXPECT_EQ(notes[1].offsetX, -200);
}

TEST(GraphNoteRecord, MissingFieldsTakeDefaultsAndFitNotesIgnoreTheirText) {
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    f.WriteHandle(NoteTag::TextLength, 0);
    f.WriteBool(NoteTag::IsFitNote, true);
    f.WriteString(NoteTag::Text, WString(u"ignored"));
    std::vector<SavedNote> notes = ReadSavedNotes(f);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].isFitNote);
    EXPECT_TRUE(notes[0].text.IsEmpty());
    EXPECT_EQ(notes[0].offsetX, 30);
    EXPECT_EQ(notes[0].width, 100);
    EXPECT_EQ(notes[0].height, 32);
    EXPECT_EQ(notes[0].attachMode, 10);
}

}  // namespace

namespace {

// The saved-state field readers: a value the field cannot hold leaves the target as it was, a missing field
// leaves only a soft error, which ClearSoftReadError forgets.
TEST(SavedFieldReaders, OutOfRangeOrMissingKeepsTheTargetAndReadingGoesOn) {
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    f.WriteBool(1, true);
    f.WriteInt(2, 5);
    f.WriteInt(3, 11);  // above the range read below
    f.WriteDouble(4, 2.5);
    f.WriteDouble(5, std::numeric_limits<double>::infinity());
    f.WriteDouble(6, std::nan(""));
    f.WriteHandle(7, 0xFFFFFFF0u);
    const double two[2] = {1, 2};
    f.WriteDoubleArray(8, 2, two);
    TaggedFile child;
    ASSERT_EQ(child.Create(0, true), 0);
    child.WriteInt(1, 42);
    f.WriteRecord(9, child);

    uint8_t flag = 0, missingFlag = 7;
    ReadSavedFlag(f, 1, flag);
    ReadSavedFlag(f, 100, missingFlag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(missingFlag, 7);
    struct IntCase {
        uint16_t tag;
        int32_t low, high, expected;
    } ints[] = {{2, 0, 10, 5}, {3, 0, 10, -1}, {2, 6, 10, -1}, {100, INT32_MIN, INT32_MAX, -1}};
    for (const IntCase& c : ints) {
        int32_t v = -1;
        ReadSavedInt(f, c.tag, v, c.low, c.high);
        EXPECT_EQ(v, c.expected) << "tag " << c.tag << " in [" << c.low << ", " << c.high << "]";
    }
    struct FiniteCase {
        uint16_t tag;
        double expected;
    } finite[] = {{4, 2.5}, {5, -1}, {6, -1}, {100, -1}};
    for (const FiniteCase& c : finite) {
        double v = -1;
        ReadSavedFinite(f, c.tag, v);
        EXPECT_EQ(v, c.expected) << "tag " << c.tag;
    }
    uint32_t row = 0;
    ReadSavedRow(f, 7, row);
    EXPECT_EQ(row, 0xFFFFFFF0u);
    double values[3] = {0, 0, 0};
    EXPECT_TRUE(ReadSavedDoubles(f, 8, values, 2));
    EXPECT_EQ(values[1], 2);
    EXPECT_FALSE(ReadSavedDoubles(f, 8, values, 3));  // another length is not the field meant
    ClearSoftReadError(f);
    EXPECT_EQ(f.GetError(), 0);

    std::unique_ptr<TaggedFile> nested = ReadSavedNested(f, 9, 1);
    ASSERT_NE(nested, nullptr);
    int32_t inner = 0;
    ReadSavedInt(*nested, 1, inner, 0, 100);
    EXPECT_EQ(inner, 42);
    EXPECT_EQ(ReadSavedNested(f, 9, 2), nullptr);
    EXPECT_EQ(ReadSavedNested(f, 100, 1), nullptr);
    EXPECT_EQ(f.GetError(), 0);  // the misses cleared

    // A sticky error stays.
    f.SetError(-3);
    ClearSoftReadError(f);
    EXPECT_EQ(f.GetError(), -3);
}

}  // namespace

namespace {

// A record of every kind of field the displays keep, in the order a display lists them: a flag, an int
// held to 1..3, a row, a finite double, a positive one, a non-negative one, then a run of flags and a run
// of doubles under neighbouring tags.
struct SampleRecord {
    uint8_t shown = 0;
    int32_t width = 0;
    uint32_t row = 0;
    double level = 0, interval = 0, rate = 0;
    uint8_t parts[3] = {};
    double low = 0, high = 0;
};
constexpr const char* kSampleNames[] = {"shown", "width",   "row",     "level", "interval", "rate",
                                        "parts", "parts+1", "parts+2", "low",   "high"};

void WriteSample(TaggedFile& f, const SampleRecord& s) {
    WriteSavedFields(f, {SavedOut(40, s.shown), SavedOut(41, s.width), SavedOut(42, s.row), SavedOut(43, s.level),
                         SavedOut(44, s.interval), SavedOut(45, s.rate)});
    WriteSavedFlags(f, 50, s.parts);
    WriteSavedDoubles(f, 60, {s.low, s.high});
}
void ReadSample(TaggedFile& f, SampleRecord& s) {
    ReadSavedFields(f,
                    {SavedIn(40, &s.shown), SavedIn(41, &s.width, 1, 3), SavedIn(42, &s.row), SavedIn(43, &s.level),
                     SavedIn(44, &s.interval, SavedCheck::kPositive), SavedIn(45, &s.rate, SavedCheck::kNotNegative)});
    ReadSavedFlags(f, 50, s.parts);
    ReadSavedFinites(f, 60, {&s.low, &s.high});
}
// The fields of `a` that still hold the values of `before`, by name.
std::vector<std::string> Kept(const SampleRecord& a, const SampleRecord& before) {
    const bool same[] = {a.shown == before.shown,       a.width == before.width,       a.row == before.row,
                         a.level == before.level,       a.interval == before.interval, a.rate == before.rate,
                         a.parts[0] == before.parts[0], a.parts[1] == before.parts[1], a.parts[2] == before.parts[2],
                         a.low == before.low,           a.high == before.high};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(same); ++i)
        if (same[i]) names.push_back(kSampleNames[i]);
    return names;
}

SampleRecord Written() {
    SampleRecord s;
    s.shown = 1, s.width = 2, s.row = 0xFFFFFFF0u, s.level = -1.5, s.interval = 0.25, s.rate = 0;
    s.parts[0] = 1, s.parts[2] = 1, s.low = -4, s.high = 8;
    return s;
}
// A record that differs from the written one in every field.
SampleRecord Other() {
    SampleRecord s;
    s.shown = 0, s.width = 3, s.row = 7, s.level = 99, s.interval = 99, s.rate = 99;
    s.parts[1] = 1, s.low = 99, s.high = 99;
    return s;
}

TEST(SavedFieldLists, WriteEachKindInListOrderByteForByteAndReadBack) {
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    WriteSample(f, Written());
    std::vector<uint8_t> want = {0, 0, 0, 0, 0};
    Field(want, kTfBool, 40, U32(1));
    Field(want, kTfInt, 41, U32(2));
    Field(want, kTfHandle, 42, U32(0xFFFFFFF0u));
    Field(want, kTfDouble, 43, F64(-1.5));
    Field(want, kTfDouble, 44, F64(0.25));
    Field(want, kTfDouble, 45, F64(0));
    Field(want, kTfBool, 50, U32(1));
    Field(want, kTfBool, 51, U32(0));
    Field(want, kTfBool, 52, U32(1));
    Field(want, kTfDouble, 60, F64(-4));
    Field(want, kTfDouble, 61, F64(8));
    const uint32_t total = uint32_t(want.size());
    std::memcpy(want.data(), &total, 4);
    const std::vector<uint8_t> bytes = Bytes(f);
    EXPECT_EQ(bytes, want);

    // Read into a record of other values: every field comes back, and writing it again gives the same bytes.
    SampleRecord back = Other();
    TaggedFile in;
    ASSERT_EQ(in.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    ReadSample(in, back);
    EXPECT_EQ(in.GetError(), 0);
    EXPECT_TRUE(Kept(back, Other()).empty());
    TaggedFile again;
    ASSERT_EQ(again.Create(0, false), 0);
    WriteSample(again, back);
    EXPECT_EQ(Bytes(again), bytes);
}

// A damaged or short record: the fields it cannot give keep their values; a field of another type stops
// the reading there (the record's error is sticky), a missing one only leaves a soft error.
TEST(SavedFieldLists, DamagedOrShortRecordsKeepTheNamedFields) {
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    WriteSample(f, Written());
    const std::vector<uint8_t> good = Bytes(f);
    // The byte offset of the n-th field (every field here has 4 or 8 bytes of data).
    auto at = [&good](int n) {
        size_t p = 5;
        for (int i = 0; i < n; ++i) p += 8 + good[p];
        return p;
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::vector<std::string> kept;
        bool sticky;
    } cases[] = {
        {"width out of its range", [&](auto& b) { b[at(1) + 8] = 7; }, {"width"}, false},
        {"interval not positive", [&](auto& b) { std::memset(&b[at(4) + 8], 0, 8); }, {"interval"}, false},
        {"rate negative",
         [&](auto& b) {
             const double v = -2;
             std::memcpy(&b[at(5) + 8], &v, 8);
         },
         {"rate"},
         false},
        {"level not a number", [&](auto& b) { std::memset(&b[at(3) + 8], 0xFF, 8); }, {"level"}, false},
        {"cut after the flag run", [&](auto& b) { b.resize(at(9)); }, {"low", "high"}, false},
        {"row stored as a double",
         [&](auto& b) { b[at(2) + 4] = kTfDouble; },
         {"row", "level", "interval", "rate", "parts", "parts+1", "parts+2", "low", "high"},
         true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const uint32_t total = uint32_t(bytes.size());
        std::memcpy(bytes.data(), &total, 4);
        TaggedFile in;
        ASSERT_EQ(in.OpenMemory(bytes.data(), total), 0) << c.what;
        SampleRecord s = Other();
        ReadSample(in, s);
        EXPECT_EQ(Kept(s, Other()), c.kept) << c.what;
        EXPECT_EQ(TaggedFile::IsSticky(in.GetError()), c.sticky) << c.what;
        ClearSoftReadError(in);
        EXPECT_EQ(in.GetError() == 0, !c.sticky) << c.what;
    }
}

TEST(SavedFieldLists, AChosenStatisticIsTheFirstSetOne) {
    struct Case {
        std::vector<int> stored;  // -1: not in the record
        std::vector<uint8_t> expected;
    } cases[] = {
        {{0, 1, 1, 0}, {0, 1, 0, 0}},
        {{-1, -1, -1, -1}, {1, 0, 1, 0}},  // none there: kept as they were
        {{0, -1, 0, -1}, {0, 0, 0, 0}},
        {{1, -1, -1, 1}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TaggedFile f;
        ASSERT_EQ(f.Create(0, false), 0);
        for (size_t i = 0; i < c.stored.size(); ++i)
            if (c.stored[i] >= 0) f.WriteBool(uint16_t(1001 + i), c.stored[i] != 0);
        std::vector<uint8_t> flags = {1, 0, 1, 0};
        ReadSavedChoice(f, 1001, flags);
        EXPECT_EQ(flags, c.expected);
    }
}

// Formats: a decimal count from an older record makes a fixed format; where there is none (or it is not a
// count) the measurement's own format record is loaded, and the readout displays take no places instead.
TEST(SavedFieldLists, FormatsFromDecimalCountsOrTheirOwnRecords) {
    NumberFormat scientific;
    scientific.SetNotation(NotationScientific);
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    const double decimals[kSavedFormatCount] = {-1, 3, 2.7, NAN, 500, 0, 1, 1, 1, 1};
    f.WriteDoubleArray(77, kSavedFormatCount, decimals);
    const NumberFormat own[5] = {scientific, scientific, scientific, scientific, scientific};
    WriteSavedFormats(f, own, 5);

    double read[kSavedFormatCount];
    ASSERT_TRUE(ReadSavedDecimals(f, 77, read));
    EXPECT_FALSE(ReadSavedDecimals(f, 78, read));
    NumberFormat formats[kSavedFormatCount];
    bool found[kSavedFormatCount] = {};
    ReadSavedFormats(f, read, formats, found, 5);
    const struct {
        NumberNotation notation;
        int places;
    } want[5] = {{NotationScientific, -1},
                 {NotationFixed, 3},
                 {NotationFixed, 2},
                 {NotationScientific, -1},
                 {NotationFixed, 15}};  // as many places as a format holds
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(found[i]) << i;
        EXPECT_EQ(formats[i].GetNotation(), want[i].notation) << i;
        if (want[i].places >= 0) {
            EXPECT_EQ(formats[i].GetDecimalPlaces(), want[i].places) << i;
        }
    }
    EXPECT_FALSE(found[5]);

    NumberFormat readout[kSavedFormatCount];
    bool readoutFound[kSavedFormatCount] = {};
    EXPECT_TRUE(ReadReadoutFormats(f, 77, readout, readoutFound));
    EXPECT_EQ(readout[0].GetNotation(), NotationFixed);
    EXPECT_EQ(readout[0].GetDecimalPlaces(), 0);
    EXPECT_EQ(readout[3].GetDecimalPlaces(), 0);
    EXPECT_TRUE(readoutFound[9]);
    EXPECT_EQ(f.GetError(), 0);
}

}  // namespace
