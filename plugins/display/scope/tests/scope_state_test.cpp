// The Scope's saved state as plain records: the bytes of a display and an input record with its sweep,
// the reader's treatment of missing and out-of-range values, and a saved sweep whose count does not
// match its values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ScopeSavedState.h"
#include "base/TaggedFile.h"

namespace {

// Copies the record out, so the buffer from ReadAll is freed on return. A null result becomes an
// empty vector, which then fails the comparison with the expected bytes.
std::vector<uint8_t> RecordBytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// Appends one field: four bytes of payload size, two of type, two of tag, each low byte first,
// then the payload as it lies in memory. The size leaves out the eight header bytes, so an Int
// with tag 1002 starts 4, 0, 0, 0, then its type, then 234, 3.
void Field(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, const void* data, uint32_t size) {
    const uint8_t h[8] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24),
                          uint8_t(type), uint8_t(type >> 8), uint8_t(tag),        uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
void Int(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, int32_t v) { Field(out, type, tag, &v, 4); }
void Real(std::vector<uint8_t>& out, uint16_t tag, double v) { Field(out, kTfDouble, tag, &v, 8); }
// Writes the total length over the first four bytes, counting those bytes too, so it must come
// after the last field. The display record below has 19 four-byte and 4 eight-byte fields: 5 + 19
// * 12 + 4 * 16 = 297.
void Finish(std::vector<uint8_t>& out) {
    const uint32_t total = uint32_t(out.size());
    std::memcpy(out.data(), &total, 4);
}

// Comparing whole records fixes the order of the fields as well as their values. That order is not
// by tag: 28 comes before 26, and 1017 between 1007 and 1008.
TEST(ScopeState, DisplayAndInputRecordsAreTheHandBuiltBytes) {
    ScopeSavedDisplay d;
    d.showButton[2] = 0, d.showSweepRate = 1, d.activeIndex = 1, d.timeBaseIndex = 7, d.rateIndex = 11;
    d.xEnd = 0.05, d.triggerLevel = 0.1, d.triggerSlope = 0, d.triggerOn = 1, d.horizontalScaleIndex = 4;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteScopeDisplay(r, d), 0);
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0};
    // Tag 4 is the one zero because it holds showButton[2], the button switched off above.
    for (uint16_t tag = 2; tag <= 7; ++tag) Int(expected, kTfBool, tag, tag == 4 ? 0 : 1);
    Int(expected, kTfBool, 8, 1), Int(expected, kTfBool, 9, 1), Int(expected, kTfBool, 11, 1);
    Int(expected, kTfBool, 14, 1), Int(expected, kTfBool, 15, 1);
    Int(expected, kTfInt, 17, 1), Int(expected, kTfInt, 18, 7), Int(expected, kTfInt, 19, 11);
    Int(expected, kTfBool, 20, 1);
    Real(expected, 21, 0), Real(expected, 22, 0.05), Real(expected, 23, 0.1);
    Int(expected, kTfInt, 24, 0), Int(expected, kTfBool, 25, 1), Int(expected, kTfBool, 28, 0);
    Int(expected, kTfInt, 26, 4), Real(expected, 27, 0);
    Finish(expected);
    EXPECT_EQ(RecordBytes(r), expected);

    ScopeSavedInput in;
    in.showRun = 1, in.lineWidth = 2, in.scaleIndex = 8, in.offset = -0.5, in.cursorsOn = 1, in.crossX = 0.01;
    // Time and value alternate, so six doubles are three samples. Field 1015 stores the 3, while
    // field 1016 takes all 48 bytes.
    const double sweep[6] = {0, 1, 0.001, 2, 0.002, 3};
    TaggedFile child;
    ASSERT_EQ(child.Create(0, false), 0);
    ASSERT_EQ(WriteScopeInput(child, in, sweep, 3), 0);
    std::vector<uint8_t> input = {0, 0, 0, 0, 0};
    Int(input, kTfBool, 1002, 1), Int(input, kTfBool, 1003, 1), Int(input, kTfBool, 1004, 0);
    Int(input, kTfBool, 1005, 1), Int(input, kTfInt, 1007, 2), Int(input, kTfInt, 1017, 8);
    Real(input, 1008, -0.5), Int(input, kTfBool, 1009, 1), Real(input, 1010, 0.01), Real(input, 1011, 0);
    Int(input, kTfBool, 1012, 0), Real(input, 1013, 0), Real(input, 1014, 0);
    Int(input, kTfULong, 1015, 3);
    Field(input, kTfDoubleArray, 1016, sweep, 48);
    Finish(input);
    EXPECT_EQ(RecordBytes(child), input);
    // Without samples the count and the values are left out.
    TaggedFile empty;
    ASSERT_EQ(empty.Create(0, false), 0);
    WriteScopeInput(empty, in, sweep, 0);
    EXPECT_EQ(empty.CountFields(1015) + empty.CountFields(1016), 0u);
}

// A refused value leaves the member as it was and sets no error on the file, so one bad field does
// not spoil the others.
TEST(ScopeState, ReaderKeepsValuesForMissingAndOutOfRangeFields) {
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    r.WriteInt(18, 15);                          // beyond the time bases
    // Index 21 is accepted, which fixes the upper end of the range, and it also sets rateRead.
    r.WriteInt(19, 21);                          // the last rate
    r.WriteInt(24, 2);                           // no such slope
    r.WriteDouble(23, NAN);                      // no level
    // Each bound is a finite number, but start equals end, so the pair is refused together.
    r.WriteDouble(21, 1), r.WriteDouble(22, 1);  // an empty window
    r.WriteInt(26, -1);
    r.WriteDouble(27, INFINITY);
    r.WriteBool(9, false);
    ScopeSavedDisplay d;
    // Values set beforehand show that the reader keeps what the caller had.
    d.timeBaseIndex = 3, d.triggerLevel = 0.25;
    bool rateRead = false;
    ReadScopeDisplay(r, d, &rateRead);
    EXPECT_EQ(d.timeBaseIndex, 3);
    EXPECT_EQ(d.rateIndex, 21);
    EXPECT_TRUE(rateRead);
    EXPECT_EQ(d.triggerSlope, 1);
    EXPECT_EQ(d.triggerLevel, 0.25);
    EXPECT_EQ(d.xStart, 0);
    EXPECT_EQ(d.xEnd, 2);
    EXPECT_EQ(d.horizontalScaleIndex, 9);
    EXPECT_EQ(d.horizontalOffset, 0);
    EXPECT_EQ(d.showStrip, 0);
    EXPECT_EQ(d.showGrid, 1);
    EXPECT_EQ(r.GetError(), 0);

    TaggedFile none;
    ASSERT_EQ(none.Create(0, false), 0);
    ScopeSavedDisplay same;
    // rateRead is still true from the first read, so the false expected next shows that the reader
    // clears it when no rate is stored.
    ReadScopeDisplay(none, same, &rateRead);
    EXPECT_FALSE(rateRead);
    EXPECT_EQ(same.rateIndex, 11);

    struct WidthCase {
        int32_t stored, read;
    };
    // The line width is clamped to 1 to 3 instead of being refused: 7 reads as 3, and both 0 and
    // -4 read as 1.
    for (WidthCase c : {WidthCase{0, 1}, WidthCase{2, 2}, WidthCase{7, 3}, WidthCase{-4, 1}}) {
        TaggedFile in;
        ASSERT_EQ(in.Create(0, false), 0);
        in.WriteInt(1007, c.stored);
        in.WriteInt(1017, 12);
        in.WriteDouble(1008, -INFINITY);
        ScopeSavedInput s;
        // Set beforehand so that the infinite offset in the file can be seen to leave it alone.
        s.offset = 1.5;
        ReadScopeInput(in, s);
        EXPECT_EQ(s.lineWidth, c.read) << c.stored;
        EXPECT_EQ(s.scaleIndex, 9);
        EXPECT_EQ(s.offset, 1.5);
    }
}

// A sweep counts only if field 1016 holds exactly two doubles for each sample in field 1015. Any
// mismatch gives a count of 0, and the caller then neither allocates nor reads.
TEST(ScopeState, ASweepIsReadOnlyWhenItsCountMatchesItsValues) {
    const double values[6] = {0, 1, 0.001, 2, 0.002, 3};
    struct Case {
        int64_t count;  // written as 1015 (negative: not written)
        // Doubles written from the start of values; 0 leaves field 1016 out.
        uint32_t doubles;
        uint32_t expected;
    };
    const Case cases[] = {
        {3, 6, 3},                       // whole
        {1000000000, 6, 0},              // a count far beyond its values: never allocated for
        {4, 6, 0},                       // more than there are
        {2, 6, 0},                       // fewer than there are
        {0, 0, 0},          {-1, 6, 0},  // values without a count
    };
    for (const Case& c : cases) {
        TaggedFile r;
        ASSERT_EQ(r.Create(0, false), 0);
        // The count is held in 64 bits so that -1 can mean a missing field; it is narrowed only
        // after that check.
        if (c.count >= 0) r.WriteULong(1015, uint32_t(c.count));
        if (c.doubles) r.WriteDoubleArray(1016, c.doubles, values);
        const uint32_t n = ReadScopeSweepCount(r);
        EXPECT_EQ(n, c.expected) << c.count;
        if (n) {
            // ReadScopeSweep fills two doubles a sample, so the buffer is sized from the checked
            // count.
            std::vector<double> out(2 * n);
            ASSERT_TRUE(ReadScopeSweep(r, n, out.data()));
            // Comparing with all six values works because the only case with a sweep has three
            // samples; a case of another length would need its own range.
            EXPECT_EQ(out, std::vector<double>(values, values + 6));
        }
        // A mismatched count is treated as no sweep, not as a file error.
        EXPECT_EQ(r.GetError(), 0);
    }
}

}  // namespace
