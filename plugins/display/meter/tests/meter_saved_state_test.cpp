// The Meter display's saved state as plain records: the bytes of both records, older records' digits,
// and the reader's treatment of damaged values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "MeterSavedState.h"
#include "base/TaggedFile.h"

namespace {

// A failed read gives an empty vector, so the comparison fails instead of reading through a null
// pointer.
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// One field as the file holds it: length, type, tag, then the value's bytes.
void Field(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, const void* value, uint32_t length) {
    // Length takes four bytes and type and tag two each, low byte first. Only the lowest length
    // byte is filled, so a value must stay below 256 bytes; the largest here is ten doubles, 80
    // bytes.
    const uint8_t h[8] = {uint8_t(length), 0, 0, 0, uint8_t(type), uint8_t(type >> 8), uint8_t(tag), uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
    out.insert(out.end(), static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + length);
}
// Also used for kTfBool fields, which take four bytes like an integer; each such field is 8 + 4 =
// 12 bytes long.
void Int(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, int32_t v) { Field(out, type, tag, &v, 4); }
void Double(std::vector<uint8_t>& out, uint16_t tag, double v) { Field(out, kTfDouble, tag, &v, 8); }
// The total counts the whole record including its own four bytes, so this has to run after the
// last field is added.
void SetTotal(std::vector<uint8_t>& bytes) {
    const uint32_t total = uint32_t(bytes.size());
    std::memcpy(bytes.data(), &total, 4);
}

TEST(MeterStateRecord, DisplayAndInputBytesAreTheHandBuiltOnes) {
    SavedMeterDisplay d;
    d.buttonReadout = 1, d.buttonRemove = 0, d.stackVertically = 0, d.activePosition = 3;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteMeterDisplay(r, d), 0);
    // Room for the four-byte total, filled in later, and one more byte that stays 0.
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0};
    const int buttons[] = {1, 1, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) Int(expected, kTfBool, uint16_t(2 + i), buttons[i]);
    const int settings[] = {0, 1, 1, 1, 0};
    for (int i = 0; i < 5; ++i) Int(expected, kTfBool, uint16_t(100 + i), settings[i]);
    Int(expected, kTfInt, 105, 3);
    SetTotal(expected);
    // Twelve fields of 12 bytes after the 5 leading ones make 149 bytes. Comparing all of them
    // also fixes the order of the fields and the defaults of members not set above.
    EXPECT_EQ(Bytes(r), expected);

    SavedMeterInput in;
    in.statistic[1] = 1, in.showRun = 0, in.showReadout = 1, in.timeFormat = 2, in.dialStyle = 4;
    // Low above high is a valid state, as the vertical style stores it, so it must come back as 10
    // and 0 without being sorted.
    in.highEndAngle = 359.99, in.lowEndAngle = 0.01, in.low = 10, in.high = 0, in.labelX = 0.25;
    TaggedFile ir;
    ASSERT_EQ(ir.Create(0, false), 0);
    ASSERT_EQ(WriteMeterInput(ir, in, nullptr, 0), 0);
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) Int(bytes, kTfBool, uint16_t(1001 + i), i == 1);
    const int shows[] = {1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) Int(bytes, kTfBool, uint16_t(1005 + i), shows[i]);
    // Tag 1023 stands between 1010 and 1011: the fields follow the writer's order, not the order
    // of their tags.
    Int(bytes, kTfInt, 1023, 2);
    Int(bytes, kTfBool, 1011, 0);
    Int(bytes, kTfInt, 1012, 4);
    Double(bytes, 1013, 359.99);
    Double(bytes, 1014, 0.01);
    Int(bytes, kTfBool, 1015, 1);
    // Tags 1016 and 1017 hold the low and high limits, 1018 and 1019 the label's position; the
    // last two values are defaults.
    const double rest[] = {10, 0, 0.25, 0.95, 0.05, 0.95};
    for (int i = 0; i < 6; ++i) Double(bytes, uint16_t(1016 + i), rest[i]);
    SetTotal(bytes);
    EXPECT_EQ(Bytes(ir), bytes);

    // Read back: the same record.
    SavedMeterInput back;
    TaggedFile reread;
    ASSERT_EQ(reread.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    ReadMeterInput(reread, back);
    EXPECT_EQ(back.dialStyle, 4);
    EXPECT_EQ(back.low, 10);
    EXPECT_EQ(back.high, 0);
    EXPECT_EQ(back.statistic[1], 1);
    EXPECT_EQ(back.timeFormat, 2);
}

TEST(MeterStateRecord, DamagedValuesAreIgnoredAndEqualLimitsMovedApart) {
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0};
    // A value out of range leaves the record's default in place: style 2, time format 0, and 315
    // and 225 for the two angles.
    Int(bytes, kTfInt, 1012, 9);   // no such style
    Int(bytes, kTfInt, 1023, -1);  // no such time format
    Double(bytes, 1013, NAN);      // angles
    Double(bytes, 1014, INFINITY);
    Double(bytes, 1016, 5);  // equal limits
    Double(bytes, 1017, 5);
    Double(bytes, 1018, 7.5);  // positions beyond the cell
    Double(bytes, 1019, -3);
    const double digits[10] = {3, 2, 1, 0, 0, 0, 0, 0, 0, 0};
    Field(bytes, kTfDoubleArray, kMeterDigitsTag, digits, sizeof digits);  // older records: digits per measurement
    SetTotal(bytes);
    TaggedFile r;
    ASSERT_EQ(r.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    SavedMeterInput in;
    ReadMeterInput(r, in);
    EXPECT_EQ(in.dialStyle, 2);
    EXPECT_EQ(in.timeFormat, 0);
    EXPECT_EQ(in.highEndAngle, 315);
    EXPECT_EQ(in.lowEndAngle, 225);
    // Each limit gives way by 0.01, so 5 and 5 become 4.99 and 5.01 and the scale has a span to
    // divide by.
    EXPECT_DOUBLE_EQ(in.low, 4.99);
    EXPECT_DOUBLE_EQ(in.high, 5.01);
    // Positions are fractions of the cell and are limited rather than dropped: 7.5 becomes 1 and
    // -3 becomes 0.
    EXPECT_EQ(in.labelX, 1.0);
    EXPECT_EQ(in.labelY, 0.0);
    // Tells a caller that the formats were made from the old digit counts; the first count, 3,
    // becomes fixed notation with 3 digits.
    ASSERT_TRUE(in.fromDigits);
    EXPECT_EQ(in.formats[0].GetNotation(), NotationFixed);
    EXPECT_EQ(in.formats[0].GetDigits(), 3);
}

}  // namespace
